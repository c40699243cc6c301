// The keyboard preview's decisions as tables: the five rows and their
// sizes, which keys light and press for the primary and the secondary
// trigger, the scale under a maximum width, the description, the key looks
// and the cropped space bar.
#include "Tessaline/Kit/Palette.h"
#include "Tessaline/Settings/KeyboardShortcutPreview.h"

#include <QTest>

using namespace Tessaline;
namespace Preview = KeyboardShortcutPreview;
using T = HotkeyTrigger;

Q_DECLARE_METATYPE(Tessaline::HotkeyTrigger)
Q_DECLARE_METATYPE(std::optional<Tessaline::HotkeyTrigger>)

namespace {

// "Menu[fn]", "Ctrl", "space", … : each shape of the row by its label and
// the trigger that lights it.
QStringList rowOf(HotkeyTrigger trigger)
{
    QStringList row;
    for (const Preview::Shape &shape : Preview::layout(trigger)) {
        if (shape.kind == Preview::Shape::Kind::spacebar) {
            row << QStringLiteral("space %1 %2")
                       .arg(shape.frame.width())
                       .arg(shape.croppedEdge == Preview::CroppedEdge::leading ? "cut left" : "cut right");
            continue;
        }
        QString item = shape.label;
        if (!shape.detail.isEmpty())
            item += QLatin1Char('/') + shape.detail;
        if (shape.trigger)
            item += QLatin1Char('[') + HotkeyTriggers::rawValue(*shape.trigger) + QLatin1Char(']');
        row << item;
    }
    return row;
}

} // namespace

class KeyboardShortcutPreviewTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layouts_data()
    {
        QTest::addColumn<HotkeyTrigger>("trigger");
        QTest::addColumn<QStringList>("row");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("paddedOnRight");
        const QStringList left{"Menu/menu[fn]", "Ctrl/control[leftControl]", "Alt/alt[leftOption]",
                               "Super/super[leftCommand]", "space 260 cut right"};
        const QStringList arrows{"←", "↑", "↓", "→"};
        const QStringList rightCommand = QStringList{"space 290 cut left", "Super/super[rightCommand]",
                                                     "Alt/alt[rightOption]"} + arrows;
        QTest::newRow("fn") << T::fn << left << 634.0 << false;
        QTest::newRow("left control") << T::leftControl << left << 634.0 << false;
        QTest::newRow("left option") << T::leftOption << left << 634.0 << false;
        QTest::newRow("left command") << T::leftCommand << left << 634.0 << false;
        QTest::newRow("right command") << T::rightCommand << rightCommand << 637.0 << true;
        QTest::newRow("right option") << T::rightOption << rightCommand << 637.0 << true;
        QTest::newRow("right control")
            << T::rightControl
            << QStringList{"space 260 cut left", "Super/super", "Alt/alt", "Ctrl/control[rightControl]"} + arrows
            << 690.0 << true;
        QTest::newRow("right shift") << T::rightShift
                                     << QStringList{"space 260 cut left", "M", ",", ".", "⇧/shift[rightShift]"}
                                     << 618.0 << true;
        QTest::newRow("left shift") << T::leftShift
                                    << QStringList{"⇧/shift[leftShift]", "Z", "X", "C", "V", "space 260 cut right"}
                                    << 687.0 << false;
    }

    void layouts()
    {
        QFETCH(HotkeyTrigger, trigger);
        QFETCH(QStringList, row);
        QFETCH(double, width);
        QFETCH(bool, paddedOnRight);
        QCOMPARE(rowOf(trigger), row);
        QCOMPARE(Preview::naturalWidth(trigger), width);
        QCOMPARE(Preview::isPaddedOnRight(trigger), paddedOnRight);

        // The fixed width is the row laid out: 7 points between items, 18 on
        // the padded side, the straight cut on the other edge; every item
        // sits on the bottom line 18 points above the edge. The arrow cluster
        // counts as one item of 140 × 77.
        QList<QRectF> items;
        QRectF cluster;
        for (const Preview::Shape &shape : Preview::layout(trigger)) {
            QCOMPARE(shape.labelSize, shape.label == QLatin1String("Menu") ? 21.0 : 24.0);
            if (QStringList{"←", "↑", "↓", "→"}.contains(shape.label))
                cluster = cluster.united(shape.frame);
            else
                items << shape.frame;
        }
        if (!cluster.isNull()) {
            QCOMPARE(cluster.size(), Preview::arrowClusterSize);
            items << cluster;
        }
        QCOMPARE(items.first().left(), paddedOnRight ? 0.0 : 18.0);
        QCOMPARE(items.last().right(), width - (paddedOnRight ? 18.0 : 0.0));
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(items[i].bottom(), 96.0);
            if (i > 0)
                QCOMPARE(items[i].left() - items[i - 1].right(), 7.0);
        }
    }

    void theArrowCluster()
    {
        QList<QRectF> arrows;
        for (const Preview::Shape &shape : Preview::layout(T::rightOption))
            if (!shape.trigger && shape.kind == Preview::Shape::Kind::key)
                arrows << shape.frame;
        // Left, up over down, right: 4 apart, bottom-aligned, the column 3 apart.
        QCOMPARE(arrows.size(), 4);
        const double left = arrows[0].left();
        QCOMPARE(arrows[0], QRectF(left, 57, 44, 39));
        QCOMPARE(arrows[1], QRectF(left + 48, 19, 44, 37));
        QCOMPARE(arrows[2], QRectF(left + 48, 59, 44, 37));
        QCOMPARE(arrows[3], QRectF(left + 96, 57, 44, 39));
    }

    void keysLightAndPress_data()
    {
        QTest::addColumn<HotkeyTrigger>("trigger");
        QTest::addColumn<bool>("held");
        QTest::addColumn<std::optional<HotkeyTrigger>>("secondary");
        QTest::addColumn<bool>("secondaryHeld");
        // The row's keys that are lit, and those pressed, by label.
        QTest::addColumn<QStringList>("lit");
        QTest::addColumn<QStringList>("pressed");
        using Opt = std::optional<HotkeyTrigger>;
        QTest::newRow("fn at rest") << T::fn << false << Opt() << false << QStringList{"Menu"} << QStringList{};
        QTest::newRow("fn held") << T::fn << true << Opt() << false << QStringList{"Menu"} << QStringList{"Menu"};
        QTest::newRow("right command with right option")
            << T::rightCommand << false << Opt(T::rightOption) << false << QStringList{"Super", "Alt"}
            << QStringList{};
        QTest::newRow("only the secondary held")
            << T::rightCommand << false << Opt(T::rightOption) << true << QStringList{"Super", "Alt"}
            << QStringList{"Alt"};
        QTest::newRow("both held") << T::rightCommand << true << Opt(T::rightOption) << true
                                   << QStringList{"Super", "Alt"} << QStringList{"Super", "Alt"};
        // The right-control row's Super and Alt keys light for nothing.
        QTest::newRow("right control with right command")
            << T::rightControl << false << Opt(T::rightCommand) << true << QStringList{"Ctrl"} << QStringList{};
        QTest::newRow("fn with a key it does not show")
            << T::fn << false << Opt(T::rightOption) << true << QStringList{"Menu"} << QStringList{};
        QTest::newRow("secondary equal to the trigger, only it held")
            << T::leftShift << false << Opt(T::leftShift) << true << QStringList{"⇧"} << QStringList{"⇧"};
        QTest::newRow("secondary held without a secondary")
            << T::leftControl << false << Opt() << true << QStringList{"Ctrl"} << QStringList{};
        QTest::newRow("left shift held: the letters never light")
            << T::leftShift << true << Opt() << false << QStringList{"⇧"} << QStringList{"⇧"};
    }

    void keysLightAndPress()
    {
        QFETCH(HotkeyTrigger, trigger);
        QFETCH(bool, held);
        QFETCH(std::optional<HotkeyTrigger>, secondary);
        QFETCH(bool, secondaryHeld);
        QFETCH(QStringList, lit);
        QFETCH(QStringList, pressed);
        const Preview::Input input{trigger, held, secondary, secondaryHeld, false, std::nullopt};
        QStringList litKeys;
        QStringList pressedKeys;
        for (const Preview::Shape &shape : Preview::layout(trigger)) {
            const bool isLit = Preview::isLit(input, shape.trigger);
            const bool isPressed = Preview::isPressed(input, shape.trigger);
            QVERIFY(!isPressed || isLit);
            if (isLit)
                litKeys << shape.label;
            if (isPressed)
                pressedKeys << shape.label;
        }
        QCOMPARE(litKeys, lit);
        QCOMPARE(pressedKeys, pressed);
    }

    void descriptions_data()
    {
        QTest::addColumn<HotkeyTrigger>("trigger");
        QTest::addColumn<bool>("held");
        QTest::addColumn<std::optional<HotkeyTrigger>>("secondary");
        QTest::addColumn<bool>("secondaryHeld");
        QTest::addColumn<QString>("description");
        using Opt = std::optional<HotkeyTrigger>;
        QTest::newRow("fn") << T::fn << false << Opt() << false << "Keyboard location for Menu";
        QTest::newRow("fn held") << T::fn << true << Opt() << false << "Keyboard location for Menu, pressed";
        QTest::newRow("two keys") << T::rightCommand << false << Opt(T::rightOption) << false
                                  << "Keyboard location for Right Super and Right Alt";
        QTest::newRow("the second held") << T::rightCommand << false << Opt(T::rightOption) << true
                                         << "Keyboard location for Right Super and Right Alt, pressed";
        // A secondary key the row does not show is still named.
        QTest::newRow("a key not shown") << T::rightControl << false << Opt(T::rightCommand) << false
                                         << "Keyboard location for Right Ctrl and Right Super";
        QTest::newRow("the same key twice") << T::leftShift << true << Opt(T::leftShift) << false
                                            << "Keyboard location for Left Shift, pressed and Left Shift, pressed";
    }

    void descriptions()
    {
        QFETCH(HotkeyTrigger, trigger);
        QFETCH(bool, held);
        QFETCH(std::optional<HotkeyTrigger>, secondary);
        QFETCH(bool, secondaryHeld);
        QFETCH(QString, description);
        QCOMPARE(Preview::accessibilityDescription({trigger, held, secondary, secondaryHeld, false, std::nullopt}),
                 description);
    }

    void sizes_data()
    {
        QTest::addColumn<HotkeyTrigger>("trigger");
        QTest::addColumn<double>("maximumWidth");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("fn, natural") << T::fn << -1.0 << 1.0 << QSizeF(634, 114);
        QTest::newRow("fn in 520") << T::fn << 520.0 << 520.0 / 634 << QSizeF(520, 114 * 520.0 / 634);
        QTest::newRow("right control in 520")
            << T::rightControl << 520.0 << 520.0 / 690 << QSizeF(520, 114 * 520.0 / 690);
        QTest::newRow("never enlarged") << T::leftShift << 1000.0 << 1.0 << QSizeF(687, 114);
        QTest::newRow("exactly the natural width") << T::rightShift << 618.0 << 1.0 << QSizeF(618, 114);
    }

    void sizes()
    {
        QFETCH(HotkeyTrigger, trigger);
        QFETCH(double, maximumWidth);
        QFETCH(double, scale);
        QFETCH(QSizeF, size);
        Preview::Input input;
        input.trigger = trigger;
        if (maximumWidth >= 0)
            input.maximumWidth = maximumWidth;
        QCOMPARE(Preview::scale(input), scale);
        QCOMPARE(Preview::size(input), size);
        // As the design gives them, to two decimals.
        if (trigger == T::fn && maximumWidth == 520)
            QCOMPARE(QString::number(Preview::size(input).height(), 'f', 2), QStringLiteral("93.50"));
        if (trigger == T::rightControl)
            QCOMPARE(QString::number(Preview::size(input).height(), 'f', 2), QStringLiteral("85.91"));
    }

    void keyLooks()
    {
        const Preview::KeyLook unlit = Preview::keyLook(false, false);
        QCOMPARE(unlit.content, QColor::fromRgbF(1, 1, 1, 0.76f));
        QCOMPARE(unlit.fill, QColor::fromRgbF(1, 1, 1, 0.10f));
        QCOMPARE(unlit.strokeWidth, 1.0);
        QCOMPARE(unlit.shadowRadius, 0.0);
        // An unlit key is never drawn pressed.
        QCOMPARE(Preview::keyLook(false, true), unlit);
        const Preview::KeyLook lit = Preview::keyLook(true, false);
        QCOMPARE(lit.content, QColor(Qt::black));
        QCOMPARE(lit.fill, QColor::fromRgbF(1, 1, 1, 0.95f));
        QCOMPARE(lit.strokeWidth, 1.4);
        QCOMPARE(lit.shadow, Palette::withOpacity(Palette::systemBlue(), 0.46));
        QCOMPARE(lit.shadowRadius, 20.0);
        QCOMPARE(lit.scale, 1.0);
        const Preview::KeyLook pressed = Preview::keyLook(true, true);
        QCOMPARE(pressed.content, QColor(Qt::white));
        QCOMPARE(pressed.fill, Palette::systemBlue());
        QCOMPARE(pressed.shadow, Palette::withOpacity(Palette::systemBlue(), 0.85));
        QCOMPARE(pressed.shadowRadius, 30.0);
        QCOMPARE(pressed.scale, 1.06);
    }

    void theSpaceBarIsCutStraightOnOneSide()
    {
        const QRectF rect(0, 0, 260, 78);
        const QPainterPath left = Preview::croppedSpacebarPath(rect, Preview::CroppedEdge::leading);
        const QPainterPath right = Preview::croppedSpacebarPath(rect, Preview::CroppedEdge::trailing);
        // The straight side reaches its corners; the rounded ones do not.
        QVERIFY(left.contains(QPointF(0.5, 0.5)) && left.contains(QPointF(0.5, 77.5)));
        QVERIFY(!left.contains(QPointF(259.5, 0.5)) && !left.contains(QPointF(259.5, 77.5)));
        QVERIFY(right.contains(QPointF(259.5, 0.5)) && right.contains(QPointF(259.5, 77.5)));
        QVERIFY(!right.contains(QPointF(0.5, 0.5)));
        // 12-point quadratic corners: the curve passes (3, 3) from the corner.
        QVERIFY(right.contains(QPointF(5, 5)));
        QVERIFY(!right.contains(QPointF(2, 2)));
        QCOMPARE(left.boundingRect(), rect);
        // As the view draws it: each quadratic corner as its cubic.
        QCOMPARE(Preview::svgPath(left).left(19), QStringLiteral("M 0 0 L 248 0 C 256"));
        QVERIFY(Preview::svgPath(left).endsWith(QStringLiteral("L 0 78 L 0 0 Z")));
    }

    void theModelKeepsItsShapesWhileKeysArePressed()
    {
        KeyboardShortcutPreviewModel model;
        model.setTrigger(QStringLiteral("rightCommand"));
        model.setSecondaryTrigger(QStringLiteral("rightOption"));
        const QVariantList shapes = model.shapes();
        QCOMPARE(model.litKeys(), (QStringList{"rightCommand", "rightOption"}));
        model.setIsSecondaryHeld(true);
        QCOMPARE(model.pressedKeys(), QStringList{"rightOption"});
        QCOMPARE(model.shapes(), shapes);
        model.setMaximumWidth(318.5);
        QCOMPARE(model.scale(), 0.5);
        QCOMPARE(model.width(), 318.5);
        QCOMPARE(model.height(), 57.0);
        model.setMaximumWidth(-1);
        QCOMPARE(model.width(), 637.0);
        model.setTrigger(QStringLiteral("leftShift"));
        QVERIFY(model.shapes() != shapes);
        QCOMPARE(model.shapes().first().toMap().value("label").toString(), QStringLiteral("⇧"));
        model.setSecondaryTrigger(QString());
        QCOMPARE(model.accessibilityDescription(), QStringLiteral("Keyboard location for Left Shift"));
    }
};

QTEST_GUILESS_MAIN(KeyboardShortcutPreviewTest)
#include "KeyboardShortcutPreviewTest.moc"
