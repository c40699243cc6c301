#pragma once

#include "Tessaline/Motion/NotchAnim.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// What the quit-feedback card shows and how it is laid out, for C++ and for
// QML (`QuitFeedbackCardStyle`): its texts, symbols, sizes (points), colours
// and the close button's animations.
class QuitFeedbackCardStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Texts.
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString placeholder READ placeholder CONSTANT)
    Q_PROPERTY(QString skipTitle READ skipTitle CONSTANT)
    Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)
    Q_PROPERTY(QString fieldLabel READ fieldLabel CONSTANT)
    Q_PROPERTY(QString logoLabel READ logoLabel CONSTANT)
    // Symbols.
    Q_PROPERTY(QString titleSymbol READ titleSymbol CONSTANT)
    Q_PROPERTY(QString closeSymbol READ closeSymbol CONSTANT)
    Q_PROPERTY(QString skipSymbol READ skipSymbol CONSTANT)
    Q_PROPERTY(QString submitSymbol READ submitSymbol CONSTANT)
    // Layout, top to bottom.
    Q_PROPERTY(double horizontalPadding READ horizontalPadding CONSTANT)
    Q_PROPERTY(double verticalPadding READ verticalPadding CONSTANT)
    Q_PROPERTY(double headerHeight READ headerHeight CONSTANT)
    Q_PROPERTY(double headerSpacing READ headerSpacing CONSTANT)
    Q_PROPERTY(double logoHeight READ logoHeight CONSTANT)
    Q_PROPERTY(double titleRowHeight READ titleRowHeight CONSTANT)
    Q_PROPERTY(double titleRowSpacing READ titleRowSpacing CONSTANT)
    Q_PROPERTY(double titleSymbolSize READ titleSymbolSize CONSTANT)
    Q_PROPERTY(double titleSize READ titleSize CONSTANT)
    Q_PROPERTY(double titleTracking READ titleTracking CONSTANT)
    Q_PROPERTY(double sectionSpacing READ sectionSpacing CONSTANT)
    Q_PROPERTY(double fieldHeight READ fieldHeight CONSTANT)
    Q_PROPERTY(double fieldHorizontalInset READ fieldHorizontalInset CONSTANT)
    Q_PROPERTY(double fieldVerticalInset READ fieldVerticalInset CONSTANT)
    Q_PROPERTY(double fieldRadius READ fieldRadius CONSTANT)
    Q_PROPERTY(double fieldBorderWidth READ fieldBorderWidth CONSTANT)
    Q_PROPERTY(double fieldTextSize READ fieldTextSize CONSTANT)
    Q_PROPERTY(double placeholderInset READ placeholderInset CONSTANT)
    Q_PROPERTY(double buttonSpacing READ buttonSpacing CONSTANT)
    Q_PROPERTY(double buttonSymbolSize READ buttonSymbolSize CONSTANT)
    Q_PROPERTY(double buttonSymbolSpacing READ buttonSymbolSpacing CONSTANT)
    Q_PROPERTY(double closeSize READ closeSize CONSTANT)
    Q_PROPERTY(double closeSymbolSize READ closeSymbolSize CONSTANT)
    // Colours.
    Q_PROPERTY(QColor titleColor READ titleColor CONSTANT)
    Q_PROPERTY(QColor fieldFill READ fieldFill CONSTANT)
    Q_PROPERTY(QColor fieldTextColor READ fieldTextColor CONSTANT)
    Q_PROPERTY(QColor placeholderColor READ placeholderColor CONSTANT)
    Q_PROPERTY(QColor closeSymbolColor READ closeSymbolColor CONSTANT)
    // The close button's press spring and hover ease.
    Q_PROPERTY(Tessaline::SpringCurve closePress READ closePressCurve CONSTANT)
    Q_PROPERTY(int closeHoverDuration READ closeHoverDuration CONSTANT)
    Q_PROPERTY(int tooltipDelay READ tooltipDelay CONSTANT)
public:
    explicit QuitFeedbackCardStyle(QObject *parent = nullptr);

    [[nodiscard]] static QString title() { return QStringLiteral("What's your view?"); }
    [[nodiscard]] static QString placeholder() { return QStringLiteral("Love it, miss something, anything…"); }
    [[nodiscard]] static QString skipTitle() { return QStringLiteral("Skip and quit"); }
    // "Submit and quit"; "Sending…" while the note is sent.
    Q_INVOKABLE [[nodiscard]] static QString submitTitle(bool sending);
    [[nodiscard]] static QString closeLabel() { return QStringLiteral("Keep Tessaline running"); }
    [[nodiscard]] static QString fieldLabel() { return QStringLiteral("Your view of Tessaline"); }
    [[nodiscard]] static QString logoLabel() { return QStringLiteral("Tessaline"); }

    [[nodiscard]] static QString titleSymbol() { return QStringLiteral("heart.fill"); }
    [[nodiscard]] static QString closeSymbol() { return QStringLiteral("xmark"); }
    [[nodiscard]] static QString skipSymbol() { return QStringLiteral("power"); }
    [[nodiscard]] static QString submitSymbol() { return QStringLiteral("paperplane.fill"); }

    [[nodiscard]] static double horizontalPadding() { return 38; }
    [[nodiscard]] static double verticalPadding() { return 14; }
    [[nodiscard]] static double headerHeight() { return 28; }
    [[nodiscard]] static double headerSpacing() { return 12; }
    [[nodiscard]] static double logoHeight() { return 17; }
    [[nodiscard]] static double titleRowHeight() { return 30; }
    [[nodiscard]] static double titleRowSpacing() { return 9; }
    [[nodiscard]] static double titleSymbolSize() { return 19; }
    [[nodiscard]] static double titleSize() { return 25; }
    [[nodiscard]] static double titleTracking() { return -0.4; }
    // Between the title row, the field and the button row.
    [[nodiscard]] static double sectionSpacing() { return 14; }
    [[nodiscard]] static double fieldHeight() { return 92; }
    [[nodiscard]] static double fieldHorizontalInset() { return 9; }
    [[nodiscard]] static double fieldVerticalInset() { return 10; }
    [[nodiscard]] static double fieldRadius() { return 14; }
    [[nodiscard]] static double fieldBorderWidth() { return 0.75; }
    [[nodiscard]] static double fieldTextSize() { return 14; }
    [[nodiscard]] static double placeholderInset() { return 5; }
    [[nodiscard]] static double buttonSpacing() { return 10; }
    [[nodiscard]] static double buttonSymbolSize() { return 12.5; }
    [[nodiscard]] static double buttonSymbolSpacing() { return 7; }
    [[nodiscard]] static double closeSize() { return 28; }
    [[nodiscard]] static double closeSymbolSize() { return 11; }
    // The height the card's content takes: padding, header, title row, field
    // and buttons (40 high) with the spaces between them.
    [[nodiscard]] static double contentHeight();

    [[nodiscard]] static QColor titleColor() { return Qt::white; }
    // sRGB (0.06, 0.07, 0.10) at 0.72.
    [[nodiscard]] static QColor fieldFill();
    // White at 0.22 while the field has the keyboard, 0.10 otherwise.
    Q_INVOKABLE [[nodiscard]] static QColor fieldBorder(bool focused);
    [[nodiscard]] static QColor fieldTextColor();
    [[nodiscard]] static QColor placeholderColor();
    [[nodiscard]] static QColor closeSymbolColor();
    // White at 0.12, 0.2 while hovered.
    Q_INVOKABLE [[nodiscard]] static QColor closeFill(bool hovered);
    // Shrinks to 0.9 while pressed, unless reduce motion is on.
    Q_INVOKABLE [[nodiscard]] static double closeScale(bool pressed, bool reduceMotion);

    // Response 0.24 s, damping fraction 0.65.
    [[nodiscard]] static const Spring &closePressSpring();
    [[nodiscard]] static SpringCurve closePressCurve();
    // 0.15 s, in milliseconds.
    [[nodiscard]] static int closeHoverDuration() { return 150; }
    // The close button's tooltip waits the desktop's usual half second.
    [[nodiscard]] static int tooltipDelay() { return 500; }
};

} // namespace Tessaline
