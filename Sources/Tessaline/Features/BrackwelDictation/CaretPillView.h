#pragma once

#include "Drawing/RasterItem.h"

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace Tessaline {

// The caret pill as drawn: a dark capsule holding one to three lines of the
// live transcript (the newest words kept, an ellipsis before them when the
// text is longer), and while `working` a band of light that sweeps across it
// once a second. The pill is always dark, whatever the desktop's theme;
// under reduce motion nothing moves and the band stays out of sight.
//
// Every size, colour and timing is here; DictationCaretPill.qml only places
// the item and animates its size when the text changes.
class CaretPillView : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool working READ working WRITE setWorking NOTIFY workingChanged)
    Q_PROPERTY(QString shownText READ shownText NOTIFY textChanged)
    Q_PROPERTY(bool showsPlaceholder READ showsPlaceholder NOTIFY textChanged)
    Q_PROPERTY(double windowMargin READ windowMargin CONSTANT)
    Q_PROPERTY(int textAnimationMilliseconds READ textAnimationMilliseconds CONSTANT)
public:
    static inline const QString placeholder = QStringLiteral("Listening…");
    static constexpr double fontPixels = 13;
    static constexpr double placeholderOpacity = 0.55;
    static constexpr int lineLimit = 3;
    static constexpr double horizontalPadding = 14;
    static constexpr double verticalPadding = 8;
    static constexpr double maximumWidth = 480;
    static constexpr double fillOpacity = 0.62;
    static constexpr double rimTopOpacity = 0.30;
    static constexpr double rimBottomOpacity = 0.06;
    static constexpr double shadowOpacity = 0.35;
    static constexpr double shadowRadius = 12;
    static constexpr double shadowOffsetY = 4;
    static constexpr double bandShare = 0.45;
    static constexpr double minimumBandWidth = 40;
    static constexpr double bandOpacity = 0.45;
    static constexpr double shimmerPeriod = 1;
    static constexpr int textAnimationMs = 120;

    struct Line
    {
        QString text;
        double top = 0;      // from the top of the text
        double baseline = 0; // from the top of the text
        double width = 0;
        double height = 0;
    };
    // How a text is laid out in the pill.
    struct Layout
    {
        // What the pill shows: the text, or the placeholder for a blank one;
        // cut at its head with an ellipsis when it needs more lines.
        QString shown;
        bool placeholder = false;
        std::vector<Line> lines;
        // The capsule: the text's width (at most maximumWidth with the
        // padding) by its lines' height, padding included.
        QSizeF pillSize;
    };

    explicit CaretPillView(QQuickItem *parent = nullptr);

    [[nodiscard]] static QFont font();
    [[nodiscard]] static Layout layout(const QString &text);
    // Where the band's leading edge stands, `elapsed` seconds into the
    // sweep, in a pill `width` wide: from one band's width left of the pill
    // to its right edge, once a second; left of the pill under reduce motion.
    [[nodiscard]] static double bandOffset(double width, double elapsed, bool reduceMotion);
    [[nodiscard]] static double bandWidth(double width);

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] bool working() const { return m_working; }
    void setWorking(bool working);
    [[nodiscard]] QString shownText() const { return m_layout.shown; }
    [[nodiscard]] bool showsPlaceholder() const { return m_layout.placeholder; }
    // Room the window keeps around the pill for its shadow.
    [[nodiscard]] static double windowMargin();
    [[nodiscard]] static int textAnimationMilliseconds() { return textAnimationMs; }

Q_SIGNALS:
    void textChanged();
    void workingChanged();

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] double bleed() const override { return windowMargin(); }
    [[nodiscard]] bool wantsFrames() const override { return m_working && !reduceMotion(); }
    void reduceMotionDidChange() override;

private:
    QString m_text;
    bool m_working = false;
    double m_sweepStart = 0;
    Layout m_layout;
};

} // namespace Tessaline
