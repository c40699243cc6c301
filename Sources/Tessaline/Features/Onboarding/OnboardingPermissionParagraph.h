#pragma once

#include "Tessaline/Features/Onboarding/OnboardingNarrationCues.h"
#include "Platform/ProductOnboardingAccess.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QQuickItem>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>

// What the narrated permission paragraph shows and how it lays itself out:
// its three permission buttons, how far each spoken word is lit, and the
// line breaking in which words and buttons wrap alike. The view is
// OnboardingPermissionParagraph.qml.
namespace Tessaline::OnboardingPermissionParagraph {

using AccessStates = QHash<ProductOnboardingAccess, ProductAccessState>;

// The buttons inside the running text, in the order they are shown.
enum class Permission { voice, shortcuts, control };

struct Button
{
    Permission permission;
    // Requested in this order when the button is pressed.
    QList<ProductOnboardingAccess> requests;
    QString text;
    // Shown before the text while not granted.
    QString leadingSymbol;
    // The tooltip and the accessibility hint while not granted.
    QString hint;
};

[[nodiscard]] const std::array<Button, 3> &buttons();
[[nodiscard]] const Button &button(Permission permission);
[[nodiscard]] std::optional<Permission> permissionNamed(const QString &name);
[[nodiscard]] QString rawValue(Permission permission);

// Every permission of the button is granted (a missing state is not).
[[nodiscard]] bool isGranted(const Button &button, const AccessStates &access);
// At least one permission of the button is refused.
[[nodiscard]] bool isDenied(const Button &button, const AccessStates &access);
// The narration is naming one of the button's permissions.
[[nodiscard]] bool isHighlighted(const Button &button, std::optional<ProductOnboardingAccess> highlighted);
// "Allowed", "Not allowed" or "Not enabled".
[[nodiscard]] QString accessibilityValue(bool granted, bool denied);
[[nodiscard]] QString accessibilityHint(const Button &button, bool granted);
[[nodiscard]] QString tooltip(const Button &button, bool granted);
[[nodiscard]] QString trailingSymbol(bool granted);
// The whole paragraph as one sentence, for assistive technologies.
[[nodiscard]] QString accessibilityLabel();

// How far a word is lit, 0 to 1: fully without a narration time, from its
// interval's start to its end while the clip plays; under reduce motion
// all at once when its interval starts.
[[nodiscard]] double wordProgress(std::optional<double> time, OnboardingNarrationCues::Interval interval,
                                  bool reduceMotion);

// The ink of all text: light on a dark backdrop, dark on a light one, and
// the share of it an unlit word is drawn with.
[[nodiscard]] QColor ink(bool darkBackground);
inline constexpr double unlitInkOpacity = 0.42;

inline constexpr double wordSpacing = 7;
inline constexpr double lineSpacing = 16;

// Lines of subviews of the given sizes, broken where the next one would
// make a line wider than `width` (nothing: no limit), each subview
// centred vertically in its line; a subview wider than the width stands
// alone on its line.
struct Arrangement
{
    QSizeF size;
    QList<QPointF> origins;
    friend bool operator==(const Arrangement &, const Arrangement &) = default;
};
[[nodiscard]] Arrangement arrangement(std::optional<double> width, const QList<QSizeF> &sizes,
                                      double spacing = wordSpacing, double lineGap = lineSpacing);

} // namespace Tessaline::OnboardingPermissionParagraph

namespace Tessaline {

// The paragraph's tables and rules for its QML views.
class PermissionParagraphSupport : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PermissionParagraph)
    QML_SINGLETON
    Q_PROPERTY(QString accessibilityLabel READ accessibilityLabel CONSTANT)
    Q_PROPERTY(QVariantMap fullStop READ fullStop CONSTANT)
    Q_PROPERTY(double wordSpacing READ wordSpacing CONSTANT)
    Q_PROPERTY(double lineSpacing READ lineSpacing CONSTANT)
    Q_PROPERTY(double unlitInkOpacity READ unlitInkOpacity CONSTANT)
    // Milliseconds of the word, press, granted and highlight animations.
    Q_PROPERTY(int wordMilliseconds READ wordMilliseconds CONSTANT)
    Q_PROPERTY(int pressMilliseconds READ pressMilliseconds CONSTANT)
    Q_PROPERTY(int grantedMilliseconds READ grantedMilliseconds CONSTANT)
    Q_PROPERTY(int highlightMilliseconds READ highlightMilliseconds CONSTANT)
public:
    explicit PermissionParagraphSupport(QObject *parent = nullptr);

    [[nodiscard]] static QString accessibilityLabel() { return OnboardingPermissionParagraph::accessibilityLabel(); }
    [[nodiscard]] static QVariantMap fullStop();
    [[nodiscard]] static double wordSpacing() { return OnboardingPermissionParagraph::wordSpacing; }
    [[nodiscard]] static double lineSpacing() { return OnboardingPermissionParagraph::lineSpacing; }
    [[nodiscard]] static double unlitInkOpacity() { return OnboardingPermissionParagraph::unlitInkOpacity; }
    [[nodiscard]] static int wordMilliseconds() { return 33; }
    [[nodiscard]] static int pressMilliseconds() { return 160; }
    [[nodiscard]] static int grantedMilliseconds() { return 200; }
    [[nodiscard]] static int highlightMilliseconds() { return 160; }

    // [{text, start, end}] of a passage by case name.
    Q_INVOKABLE [[nodiscard]] static QVariantList words(const QString &passage);
    // One button by case name, for the access states (raw value → case
    // name) and the highlighted permission (raw value, empty for none):
    // {text, leadingSymbol, trailingSymbol, requests, granted, denied,
    // highlighted, accessibilityValue, accessibilityHint, tooltip}.
    Q_INVOKABLE [[nodiscard]] static QVariantMap button(const QString &name, const QVariantMap &access,
                                                        const QString &highlighted);
    // `time` is a number of seconds, or undefined while the clip is not playing.
    Q_INVOKABLE [[nodiscard]] static double progress(const QVariant &time, double start, double end, bool reduceMotion);
    Q_INVOKABLE [[nodiscard]] static QColor ink(bool darkBackground);
};

// A flow of child items in lines, as OnboardingPermissionParagraph::arrangement
// places them, each at its implicit size. Its implicit width is the width of
// one unbroken line; its implicit height that of the lines for its width.
class PermissionParagraphLayout : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double wordSpacing READ wordSpacing WRITE setWordSpacing NOTIFY wordSpacingChanged)
    Q_PROPERTY(double lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY lineSpacingChanged)
public:
    explicit PermissionParagraphLayout(QQuickItem *parent = nullptr);

    [[nodiscard]] double wordSpacing() const { return m_wordSpacing; }
    void setWordSpacing(double spacing);
    [[nodiscard]] double lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(double spacing);

Q_SIGNALS:
    void wordSpacingChanged();
    void lineSpacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;
    void componentComplete() override;

private:
    [[nodiscard]] QList<QQuickItem *> arrangedItems() const;
    void watch(QQuickItem *child);

    double m_wordSpacing = OnboardingPermissionParagraph::wordSpacing;
    double m_lineSpacing = OnboardingPermissionParagraph::lineSpacing;
};

} // namespace Tessaline
