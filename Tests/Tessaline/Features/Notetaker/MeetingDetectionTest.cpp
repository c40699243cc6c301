// The meeting applications' tables, the detection state on virtual time,
// the echo rule and the recording lanes' levels.
#include "Tessaline/Features/Notetaker/MeetingAudioLane.h"
#include "Tessaline/Features/Notetaker/MeetingDetectionState.h"

#include <QTest>

#include <cmath>

using namespace Tessaline;
using Event = MeetingDetectionState::Event;
using Kind = Event::Kind;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

AudioClient input(const QString &id)
{
    return {id, true, false};
}

AudioClient output(const QString &id)
{
    return {id, false, true};
}

MeetingApp native(const QString &name)
{
    return {name, name, false, std::nullopt};
}

QStringList keys(const QList<Event> &events)
{
    QStringList out;
    for (const Event &event : events)
        out << (event.kind == Kind::started ? QStringLiteral("+") : QStringLiteral("-")) + event.app.key;
    return out;
}

} // namespace

class MeetingDetectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void applications_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("browser");
        QTest::newRow("zoom family") << "us.zoom.xos" << "Zoom" << false;
        QTest::newRow("teams continued") << "com.microsoft.teams2" << "Microsoft Teams" << false;
        QTest::newRow("arc family") << "company.thebrowser.Browser" << "Arc" << true;
        QTest::newRow("webkit media") << "com.apple.WebKit.GPU" << "Safari" << true;
        QTest::newRow("flatpak zoom") << "us.zoom.Zoom" << "Zoom" << false;
        QTest::newRow("flatpak chromium") << "org.chromium.Chromium" << "Chromium" << true;
        QTest::newRow("flatpak firefox") << "org.mozilla.Firefox" << "Firefox" << true;
        QTest::newRow("flatpak slack") << "com.slack.Slack" << "Slack" << false;
        QTest::newRow("executable") << "firefox-esr" << "Firefox" << true;
        QTest::newRow("chrome executable") << "chrome" << "Google Chrome" << true;
        QTest::newRow("executable only whole") << "zoomer" << "" << false;
        QTest::newRow("case matters") << "US.ZOOM.xos" << "" << false;
        QTest::newRow("unlisted") << "org.gnome.Nautilus" << "" << false;
    }
    void applications()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(bool, browser);
        const std::optional<MeetingApp> app = MeetingApps::app(id);
        QCOMPARE(app.has_value(), !name.isEmpty());
        if (app)
            QCOMPARE(*app, (MeetingApp{name, name, browser, std::nullopt}));
    }

    void titles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<QString>>("service");
        QTest::addColumn<std::optional<QString>>("code");
        using S = std::optional<QString>;
        QTest::newRow("meet with code") << "Meet - abc-defg-hij" << S("Google Meet") << S("abc-defg-hij");
        QTest::newRow("capitals: service, no code") << "MEET - ABC-DEFG-HIJ" << S("Google Meet") << S();
        QTest::newRow("en dash") << QStringLiteral("Meet \u2013 Weekly") << S("Google Meet") << S();
        QTest::newRow("host name") << "meet.google.com/abc-defg-hij" << S("Google Meet") << S("abc-defg-hij");
        QTest::newRow("inside a word") << "Walkaround notes" << S("Around") << S();
        QTest::newRow("first row wins") << "Zoom and Microsoft Teams" << S("Zoom") << S();
        QTest::newRow("code not a word") << "xabc-defg-hij" << S() << S();
        QTest::newRow("empty") << "" << S() << S();
    }
    void titles()
    {
        QFETCH(QString, title);
        QFETCH(std::optional<QString>, service);
        QFETCH(std::optional<QString>, code);
        QCOMPARE(MeetingApps::service(title), service);
        QCOMPARE(MeetingApps::meetCode(title), code);
    }

    void nativeApplication()
    {
        MeetingDetectionState state;
        QVERIFY(state.update({input("us.zoom.xos")}, {}, 0).isEmpty());
        // Missing one observation starts the wait again.
        QVERIFY(state.update({}, {}, 0.5).isEmpty());
        QVERIFY(state.update({input("us.zoom.xos")}, {}, 1).isEmpty());
        const QList<Event> started = state.update({input("us.zoom.xos")}, {}, 2);
        QCOMPARE(started, (QList<Event>{{Kind::started, native("Zoom")}}));
        QVERIFY(state.update({input("us.zoom.xos")}, {}, 3).isEmpty());
        // Silent for 45 seconds: it ends.
        QVERIFY(state.update({}, {}, 47.9).isEmpty());
        QCOMPARE(state.update({}, {}, 48), (QList<Event>{{Kind::ended, native("Zoom")}}));
    }

    void outputOnly()
    {
        MeetingDetectionState state;
        for (double t = 0; t < 10; t += 1)
            QVERIFY(state.update({output("us.zoom.xos")}, {}, t).isEmpty());
        // Started, then only playing: ends 900 seconds after its last input.
        QVERIFY(state.update({input("us.zoom.xos")}, {}, 10).isEmpty());
        QCOMPARE(keys(state.update({input("us.zoom.xos")}, {}, 11)), QStringList{"+Zoom"});
        QVERIFY(state.update({output("us.zoom.xos")}, {}, 910).isEmpty());
        QCOMPARE(keys(state.update({output("us.zoom.xos")}, {}, 911)), QStringList{"-Zoom"});
    }

    void twoIdsOneApplication()
    {
        MeetingDetectionState state;
        (void)state.update({input("com.apple.FaceTime"), input("com.apple.avconferenced")}, {}, 0);
        const QList<Event> events = state.update({input("com.apple.avconferenced")}, {}, 1);
        QCOMPARE(keys(events), QStringList{"+FaceTime"});
    }

    void browserWindows()
    {
        const QString chrome = QStringLiteral("google-chrome");
        MeetingDetectionState state;
        const QList<AppWindow> meet{{7, chrome, QStringLiteral("Meet - abc-defg-hij")}};
        (void)state.update({input(chrome)}, meet, 0);
        const QList<Event> started = state.update({input(chrome)}, meet, 1);
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.first().app,
                 (MeetingApp{"Google Chrome#7:abc-defg-hij", "Google Chrome", true, QStringLiteral("Google Meet")}));
        // Another code in the same window is another meeting.
        const QList<AppWindow> other{{7, chrome, QStringLiteral("Meet - xyz-abcd-efg")}};
        (void)state.update({input(chrome)}, other, 2);
        QCOMPARE(keys(state.update({input(chrome)}, other, 3)), QStringList{"+Google Chrome#7:xyz-abcd-efg"});
        // Losing its code: the same window, no event.
        const QList<AppWindow> noCode{{7, chrome, QStringLiteral("Meet - Weekly")}};
        (void)state.update({input(chrome)}, noCode, 4);
        QVERIFY(state.update({input(chrome)}, noCode, 5).isEmpty());
        QVERIFY(state.active.contains("Google Chrome#7"));
        // All of one browser's meetings end together.
        QCOMPARE(state.update({}, {}, 50).size(), 3);
        QVERIFY(state.active.isEmpty());
    }

    void browserWithoutWindowAdoptsOne()
    {
        const QString firefox = QStringLiteral("firefox");
        MeetingDetectionState state;
        for (double t = 0; t < 5; t += 1)
            QVERIFY(state.update({input(firefox)}, {}, t).isEmpty());
        const QList<Event> started = state.update({input(firefox)}, {}, 5);
        QCOMPARE(started, (QList<Event>{{Kind::started, {"Firefox", "Firefox", true, std::nullopt}}}));
        QVERIFY(state.adoptsWindow.contains("Firefox"));
        // The first identified meeting window is adopted silently; a later
        // one of another window starts.
        const QList<AppWindow> jitsi{{3, firefox, QStringLiteral("Jitsi Meet")}};
        (void)state.update({input(firefox)}, jitsi, 6);
        QVERIFY(state.update({input(firefox)}, jitsi, 7).isEmpty());
        QVERIFY(!state.adoptsWindow.contains("Firefox"));
        const QList<AppWindow> both{jitsi.first(), {4, firefox, QStringLiteral("Zoom meeting")}};
        (void)state.update({input(firefox)}, both, 8);
        QCOMPARE(keys(state.update({input(firefox)}, both, 9)), QStringList{"+Firefox#4"});
    }

    void windowsOfOtherApplicationsDoNotCount()
    {
        MeetingDetectionState state;
        const QList<AppWindow> windows{{9, QStringLiteral("gedit"), QStringLiteral("Google Meet notes")}};
        for (double t = 0; t < 5; t += 1)
            QVERIFY(state.update({input("chromium")}, windows, t).isEmpty());
        QCOMPARE(keys(state.update({input("chromium")}, windows, 5)), QStringList{"+Chromium"});
    }

    void echo_data()
    {
        QTest::addColumn<QString>("microphone");
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("echo");
        QTest::newRow("one word said by the call") << "yes" << "Yes, exactly" << true;
        QTest::newRow("three of four pairs") << "I think we should ship it" << "we should ship it on Friday" << true;
        QTest::newRow("one of two pairs") << "we should wait" << "we should ship it on Friday" << false;
        QTest::newRow("single letters only") << "a b c" << "a b c" << false;
        QTest::newRow("no call") << "hello there" << "" << false;
        QTest::newRow("same words") << "Let's ship it" << "let's ship it" << true;
    }
    void echo()
    {
        QFETCH(QString, microphone);
        QFETCH(QString, call);
        QFETCH(bool, echo);
        QCOMPARE(MeetingEcho::isEcho(microphone, call), echo);
    }

    void levels_data()
    {
        QTest::addColumn<float>("amplitude");
        QTest::addColumn<float>("level");
        QTest::newRow("silence") << 0.0f << 0.0f;
        QTest::newRow("full scale") << 1.0f << 1.0f;
        // A square wave's mean square is its amplitude squared: −30 dB.
        QTest::newRow("minus thirty") << float(std::sqrt(1e-3)) << 0.5f;
    }
    void levels()
    {
        QFETCH(float, amplitude);
        QFETCH(float, level);
        std::vector<float> block(4096);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = i % 2 ? amplitude : -amplitude;
        QVERIFY(std::abs(MeetingAudioLane::level(block) - level) < 1e-4f);
    }

    void lane()
    {
        MeetingAudioLane lane;
        QVERIFY(lane.take().empty());
        const auto block = [](float level) {
            // The amplitude whose square wave has this level.
            const float amplitude = std::sqrt(std::pow(10.0f, (level * 40.0f - 50.0f) / 10.0f));
            return std::vector<float>(160, amplitude);
        };
        lane.append(block(0.2f));
        lane.append(block(0.7f));
        lane.append(block(0.4f));
        lane.append({});
        QVERIFY(std::abs(lane.takePeak() - 0.7f) < 1e-4f);
        QCOMPARE(lane.takePeak(), 0.0f);
        QCOMPARE(lane.take().size(), size_t(480));
        QVERIFY(lane.take().empty());
    }
};

QTEST_GUILESS_MAIN(MeetingDetectionTest)
#include "MeetingDetectionTest.moc"
