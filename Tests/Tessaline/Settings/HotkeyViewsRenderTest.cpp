// The hold keys' views drawn under Xvfb: the keyboard preview's five rows at
// rest, pressed, badged and scaled; the recorder's square and pill looks,
// recording and not, and a key recorded into it; the single keycap.
// Screenshots go to build/test-artifacts.
#include "FakeGlobalInput.h"
#include "QmlRenderHarness.h"
#include "Tessaline/Kit/Fonts.h"
#include "Tessaline/Kit/Palette.h"
#include "Tessaline/Settings/HotkeyRecorder.h"
#include "Tessaline/Settings/SettingsChrome.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tessaline_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)

using namespace Tessaline;

using namespace Tessaline::Testing;

namespace {

QColor pixel(const QImage &frame, QQuickItem *item, QPointF local)
{
    const QPointF at = item->mapToScene(local) * frame.devicePixelRatio();
    return frame.pixelColor(at.toPoint());
}

bool looksLike(const QColor &seen, const QColor &expected, int tolerance = 28)
{
    return std::abs(seen.red() - expected.red()) <= tolerance && std::abs(seen.green() - expected.green()) <= tolerance
           && std::abs(seen.blue() - expected.blue()) <= tolerance;
}

QString describe(const QColor &colour)
{
    return QStringLiteral("(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

bool isDark(const QColor &c)
{
    return c.red() < 90 && c.green() < 90 && c.blue() < 90;
}

// The views on the dark background of the presentations that show them.
QByteArray scene(const QByteArray &view)
{
    return "import QtQuick\nimport Tessaline.Kit\nimport Tessaline.Settings\n"
           "Rectangle { color: '#16161a'; width: shown.width + 80; height: shown.height + 80\n"
           + view + "\n}";
}

} // namespace

class HotkeyViewsRenderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(Fonts::ensureLoaded(), QStringList());
    }

    void thePreviewDrawsEveryRow_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("unlitKey");
        QTest::addColumn<QString>("state");
        const QList<std::tuple<const char *, const char *, const char *>> rows{
            {"fn", "Menu", "Super"},  {"rightCommand", "Super", "→"}, {"rightControl", "Ctrl", "Super"},
            {"rightShift", "⇧", "M"}, {"leftShift", "⇧", "V"},
        };
        for (const auto &[trigger, key, unlit] : rows)
            for (const char *state : {"rest", "pressed", "badged", "scaled"})
                QTest::addRow("%s %s", trigger, state) << trigger << QString::fromUtf8(key)
                                                       << QString::fromUtf8(unlit) << state;
    }

    void thePreviewDrawsEveryRow()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, key);
        QFETCH(QString, unlitKey);
        QFETCH(QString, state);
        const bool pressed = state == QLatin1String("pressed");
        const bool badged = state == QLatin1String("badged");
        const bool scaled = state == QLatin1String("scaled");
        Testing::QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(scene(QStringLiteral("KeyboardShortcutPreview { id: shown; objectName: 'preview';"
                                                         " x: 40; y: 40; trigger: '%1'; isHeld: %2;"
                                                         " showsDoubleTap: %3; maximumWidth: %4 }")
                                              .arg(trigger, pressed ? "true" : "false", badged ? "true" : "false",
                                                   scaled ? "520" : "-1")
                                              .toUtf8())),
                 qPrintable(harness.errors()));
        auto *root = qobject_cast<QQuickItem *>(harness.rootObject());
        QQuickItem *preview = findItem(root, QStringLiteral("preview"));
        QVERIFY(preview);
        auto *model = preview->property("model").value<QObject *>();
        QVERIFY(model);
        const double natural = model->property("naturalWidth").toDouble();
        QCOMPARE(preview->width(), scaled ? 520.0 : natural);
        QCOMPARE(preview->height(), scaled ? 114 * 520.0 / natural : 114.0);

        const QImage frame = harness.grab();
        Testing::QmlRenderHarness::savePng(frame, QStringLiteral("keyboard-preview-%1-%2").arg(trigger, state));
        // The keyboard fills the view exactly, scaled about its centre.
        QQuickItem *keyboard = findItem(root, QStringLiteral("keyboard"));
        QVERIFY(keyboard);
        const QRectF drawn(keyboard->mapToScene(QPointF(0, 0)), keyboard->mapToScene(QPointF(natural, 114)));
        QCOMPARE(drawn.width(), preview->width());
        QCOMPARE(drawn.topLeft(), preview->mapToScene(QPointF(0, 0)));

        // Near the lit key's top-left corner, inside it: white at rest, the
        // system blue while held; an unlit key out of the lit one's glow
        // stays dark.
        QQuickItem *lit = findItem(root, QStringLiteral("key-") + key);
        QQuickItem *dark = findItem(root, QStringLiteral("key-") + unlitKey);
        QVERIFY(lit && dark);
        const QColor litFill = pixel(frame, lit, {8, 8});
        const QColor expected = pressed ? Palette::systemBlue() : QColor(242, 242, 242);
        QVERIFY2(looksLike(litFill, expected), qPrintable(describe(litFill)));
        const QColor darkFill = pixel(frame, dark, {8, 8});
        QVERIFY2(isDark(darkFill), qPrintable(describe(darkFill)));

        // The badge sits on the lit key only, over its top-right corner.
        QQuickItem *badge = findItem(lit, QStringLiteral("badge"));
        QVERIFY(badge);
        QCOMPARE(badge->isVisible(), badged);
        QVERIFY(!findItem(dark, QStringLiteral("badge"))->isVisible());
        if (badged) {
            const QColor badgeFill = pixel(frame, badge, {4, badge->height() / 2});
            QVERIFY2(looksLike(badgeFill, Palette::systemBlue()), qPrintable(describe(badgeFill)));
            QCOMPARE(badge->mapToItem(lit, QPointF(badge->width(), 0)), QPointF(lit->width() + 5, -5));
        }
    }

    void theRecorderShowsItsTwoLooksAndRecords_data()
    {
        QTest::addColumn<bool>("square");
        QTest::addColumn<bool>("glass");
        QTest::newRow("square") << true << false;
        QTest::newRow("pill") << false << false;
        QTest::newRow("glass pill") << false << true;
    }

    void theRecorderShowsItsTwoLooksAndRecords()
    {
        QFETCH(bool, square);
        QFETCH(bool, glass);
        Testing::FakeGlobalInput input;
        Testing::QmlRenderHarness harness;
        harness.setContextObject(QStringLiteral("globalInput"), &input);
        QVERIFY2(harness.loadSource(scene(QStringLiteral("SettingsHotkeyRecorder { id: shown; objectName: 'recorder';"
                                                         " x: 40; y: 40; input: globalInput; selection: 'rightShift';"
                                                         " squareKeycap: %1; usesLiquidGlass: %2 }")
                                              .arg(square ? "true" : "false", glass ? "true" : "false")
                                              .toUtf8())),
                 qPrintable(harness.errors()));
        auto *root = qobject_cast<QQuickItem *>(harness.rootObject());
        QQuickItem *control = findItem(root, QStringLiteral("recorder"));
        QVERIFY(control);
        auto *recorder = control->property("recorder").value<HotkeyRecorderModel *>();
        QVERIFY(recorder);
        const QString name = square ? QStringLiteral("square") : glass ? QStringLiteral("glass-pill")
                                                                          : QStringLiteral("pill");
        if (square)
            QCOMPARE(control->size(), QSizeF(62, 62));
        else
            QCOMPARE(control->height(), glass ? 42.0 : 30.0);

        const QImage idle = harness.grab();
        Testing::QmlRenderHarness::savePng(idle, QStringLiteral("hotkey-recorder-%1").arg(name));
        // Not recording: no accent anywhere in the control.
        const auto hasAccent = [&](const QImage &frame) {
            for (int y = 0; y < int(control->height()); ++y)
                for (int x = 0; x < int(control->width()); ++x)
                    if (looksLike(pixel(frame, control, {x + 0.5, y + 0.5}), SettingsTheme::accent(), 20))
                        return true;
            return false;
        };
        QVERIFY(!hasAccent(idle));

        // A click begins recording: the accent dot shows.
        harness.view()->requestActivate();
        QTRY_VERIFY(QGuiApplication::focusWindow() == harness.view());
        QMetaObject::invokeMethod(control, "clicked");
        QVERIFY(recorder->isRecording());
        QTRY_VERIFY(hasAccent(harness.grab()));
        const QImage recording = harness.grab();
        Testing::QmlRenderHarness::savePng(recording, QStringLiteral("hotkey-recorder-%1-recording").arg(name));

        // Right Alt goes down: it is recorded and the control shows it.
        input.pressModifier(Platform::ModifierKey::rightAlt, 1000);
        QVERIFY(!recorder->isRecording());
        QCOMPARE(control->property("selection").toString(), QStringLiteral("rightOption"));
        QCOMPARE(recorder->look().value(square ? "glyph" : "text").toString(),
                 square ? QStringLiteral("Alt") : QStringLiteral("Right Alt"));
        const QImage recorded = harness.grab();
        Testing::QmlRenderHarness::savePng(recorded, QStringLiteral("hotkey-recorder-%1-recorded").arg(name));
    }

    void theKeycapLightsWhileActive()
    {
        Testing::QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(scene("Row { id: shown; x: 40; y: 40; spacing: 40\n"
                                          " HotkeyPreviewKeycap { objectName: 'rest'; trigger: 'leftOption' }\n"
                                          " HotkeyPreviewKeycap { objectName: 'active'; trigger: 'leftOption';"
                                          " active: true }\n"
                                          " HotkeyPreviewKeycap { objectName: 'menu'; trigger: 'fn'; active: true } }")),
                 qPrintable(harness.errors()));
        auto *root = qobject_cast<QQuickItem *>(harness.rootObject());
        QQuickItem *rest = findItem(root, QStringLiteral("rest"));
        QQuickItem *active = findItem(root, QStringLiteral("active"));
        QVERIFY(rest && active);
        QCOMPARE(rest->size(), QSizeF(68, 68));
        const QImage frame = harness.grab();
        Testing::QmlRenderHarness::savePng(frame, QStringLiteral("hotkey-keycap"));
        // The active keycap is filled with the accent; the one at rest is glass.
        const QColor lit = pixel(frame, active, {10, 10});
        const QColor unlit = pixel(frame, rest, {10, 10});
        QVERIFY2(lit.blue() > lit.red() + 60, qPrintable(describe(lit)));
        QVERIFY2(isDark(unlit), qPrintable(describe(unlit)));
    }
};

QTEST_MAIN(HotkeyViewsRenderTest)
#include "HotkeyViewsRenderTest.moc"
