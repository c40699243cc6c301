// A new user's first launch of the real program, as the user goes through
// it: a fresh profile opens the onboarding at its welcome stage, "Continue
// with Google" signs in through the desktop's browser (a stand-in over the
// loopback Google server) against the loopback backend, the stages are
// walked with real clicks and keys (the consent alerts allowed, the
// permission paragraph's buttons pressed), and after the last one a click on
// the top edge opens the notch, where a typed question gets the backend's
// answer. The next launch plays the launch splash instead of the
// onboarding. The session is kept by a real GNOME Keyring.
#include "FakeBackend.h"
#include "FakeChat.h"
#include "FakeGoogleOAuth.h"
#include "PrivatePulseAudio.h"
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"
#include "SpeechFixtures.h"

#include "Tessaline/Turn/AppConfig.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QString clientID = QStringLiteral("tessaline-test.apps.example");

// Dictated into the practice box: flite's rms voice, which the desktop's
// recogniser hears under its general language model.
const QString practicePhrase = QStringLiteral("what is the weather like in paris tomorrow");

QString binary(const QString &name)
{
    return QDir(qEnvironmentVariable("TESSALINE_BUILD_DIR")).filePath(QStringLiteral("bin/") + name);
}

bool clickAt(QPoint point)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())})
           && (QTest::qWait(150), xdotool({QStringLiteral("click"), QStringLiteral("1")}));
}

int lightPixels(const QImage &shot, const QRect &box)
{
    int count = 0;
    for (int y = std::max(0, box.top()); y <= std::min(shot.height() - 1, box.bottom()); ++y)
        for (int x = std::max(0, box.left()); x <= std::min(shot.width() - 1, box.right()); ++x)
            if (qGray(shot.pixel(x, y)) > 150)
                ++count;
    return count;
}

// Black, or the wallpaper under the presentation's dimming (which lets
// at most an eighth of its light through).
bool isDimmed(QRgb pixel)
{
    return qRed(pixel) < 40 && qGreen(pixel) < 40 && qBlue(pixel) < 40;
}

// The share of a box that is black or dimmed.
double blackShare(const QImage &shot, const QRect &box)
{
    int black = 0;
    int all = 0;
    for (int y = box.top(); y <= box.bottom(); y += 4)
        for (int x = box.left(); x <= box.right(); x += 4) {
            ++all;
            black += isDimmed(shot.pixel(x, y)) ? 1 : 0;
        }
    return all ? double(black) / all : 0;
}

// The onboarding's capsule buttons on its black backdrop: the filled white
// ones as the boxes of their white runs. The stage's buttons stand in the
// lower half of the screen: Continue (right) and Back (left) on one row.
QList<QRect> whiteCapsules(const QImage &shot, int top, int bottom)
{
    QList<QRect> boxes;
    for (int y = top; y < bottom; ++y) {
        int x = 0;
        while (x < shot.width()) {
            if (qGray(shot.pixel(x, y)) < 225) {
                ++x;
                continue;
            }
            int end = x;
            while (end < shot.width() && qGray(shot.pixel(end, y)) >= 225)
                ++end;
            if (end - x >= 120) {
                const QRect run(x, y, end - x, 1);
                bool merged = false;
                for (QRect &box : boxes)
                    if (box.bottom() >= y - 24 && box.left() < run.right() && run.left() < box.right()) {
                        box = box.united(run);
                        merged = true;
                    }
                if (!merged)
                    boxes << run;
            }
            x = end;
        }
    }
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [](const QRect &box) { return box.height() < 20; }),
                boxes.end());
    return boxes;
}

// The stage's navigation row: the lowest row of filled white capsules (the
// prominent buttons; Back is dark), Continue the rightmost.
QList<QRect> navigationRow(const QImage &shot)
{
    QList<QRect> boxes = whiteCapsules(shot, 120, 1060);
    int lowest = -1;
    for (const QRect &box : boxes)
        lowest = std::max(lowest, box.top());
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [lowest](const QRect &box) { return box.top() < lowest - 8; }),
                boxes.end());
    std::sort(boxes.begin(), boxes.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
    return boxes;
}

// The permission paragraph's buttons that still ask: capsules filled with a
// faint white (about 52 of 255 over the dimmed wallpaper, which stays under
// 36), found as long runs of that grey.
QList<QRect> askingPills(const QImage &shot)
{
    QList<QRect> boxes;
    for (int y = 150; y < 760; ++y) {
        int x = 200;
        while (x < 1720) {
            const int grey = qGray(shot.pixel(x, y));
            if (grey < 40 || grey > 80 || qAbs(qRed(shot.pixel(x, y)) - qBlue(shot.pixel(x, y))) > 8) {
                ++x;
                continue;
            }
            int end = x;
            while (end < 1720 && qAbs(qGray(shot.pixel(end, y)) - grey) <= 3)
                ++end;
            if (end - x >= 30) {
                const QRect run(x, y, end - x, 1);
                bool merged = false;
                for (QRect &box : boxes)
                    if (box.bottom() >= y - 2 && box.left() < run.right() + 10 && run.left() < box.right() + 10) {
                        box = box.united(run);
                        merged = true;
                        break;
                    }
                if (!merged)
                    boxes << run;
            }
            x = end + 1;
        }
    }
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [](const QRect &box) { return box.height() < 12; }),
                boxes.end());
    std::sort(boxes.begin(), boxes.end(), [](const QRect &a, const QRect &b) {
        return a.top() / 30 != b.top() / 30 ? a.top() < b.top() : a.left() < b.left();
    });
    return boxes;
}

// The guide panel's "Turn on": the one button in the system blue.
std::optional<QPoint> blueButton(const QImage &shot)
{
    QRect box;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2) {
            const QRgb pixel = shot.pixel(x, y);
            if (qRed(pixel) < 20 && qAbs(qGreen(pixel) - 122) < 16 && qBlue(pixel) > 235)
                box = box.united(QRect(x, y, 1, 1));
        }
    if (box.width() < 40 || box.height() < 16)
        return std::nullopt;
    return box.center();
}

} // namespace

class FirstRunProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(binary(QStringLiteral("Tessaline"))), qPrintable(binary(QStringLiteral("Tessaline"))));
        QVERIFY(QFile::exists(binary(QStringLiteral("tessaline-test-browser"))));
        const QByteArray password = qgetenv("TESSALINE_TEST_KEYRING_PASSWORD");
        QVERIFY(!password.isEmpty());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        m_keyring.setProgram(QStringLiteral("gnome-keyring-daemon"));
        m_keyring.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                QStringLiteral("--components=secrets")});
        m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_keyring.start();
        QVERIFY(m_keyring.waitForStarted(10000));
        m_keyring.write(password);
        m_keyring.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::sessionBus()
                                     .interface()
                                     ->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))
                                     .value(),
                                 10000);
        // The accessibility bus, which the desktop's accessibility access
        // goes through.
        m_accessibilityBus.setProgram(QStringLiteral("/usr/libexec/at-spi-bus-launcher"));
        m_accessibilityBus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_accessibilityBus.start();

        // The microphone the new user dictates into: a private sound
        // server's, which the program inherits.
        m_speech = speak(practicePhrase, QStringLiteral("rms"), 48000, 0.6, scratchFolder());
        QVERIFY(m_speech);
        m_pulse = std::make_unique<PrivatePulseAudio>(QList<PrivatePulseAudio::Source>{
            {QStringLiteral("internal_mic"), QStringLiteral("device.form_factor=internal"), 48000}});
        QVERIFY2(m_pulse->isRunning(), qPrintable(m_pulse->problem()));
        QVERIFY(m_pulse->setDefaultSource(QStringLiteral("internal_mic")));
        // The dictation practice waits for the local voice models.
        const QString hubWhy = SignedInDesktop::serveLocalModels(m_modelHub);
        QVERIFY2(hubWhy.isEmpty(), qPrintable(hubWhy));
        m_backend.serveStandardAccount({});
        QVERIFY(m_backend.listen());
        m_google.setEmail(QStringLiteral("dev@example.com"));
        QVERIFY(m_google.listen());

        // A profile as a new user has it: only where the backend and the
        // sign-in are.
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QDir().mkpath(folder);
        QFile preferences(QDir(folder).filePath(QStringLiteral("com.marrowfinches.tessaline.json")));
        QVERIFY(!preferences.exists());
        QVERIFY(preferences.open(QIODevice::WriteOnly));
        const QJsonObject values{{AppConfig::backendBaseURLKey, m_backend.baseURL().toString()},
                                 {AppConfig::googleOAuthBaseURLKey, m_google.baseURL().toString()},
                                 {AppConfig::googleClientIDKey, clientID}};
        preferences.write(QJsonDocument(values).toJson());
        preferences.close();

        // xdg-open asks the desktop's default handler of http before it
        // reads BROWSER: where a browser is installed it would win, so the
        // test browser is made the profile's handler.
        const QString applications =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("applications"));
        QDir().mkpath(applications);
        QFile entry(QDir(applications).filePath(QStringLiteral("tessaline-test-browser.desktop")));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + binary(QStringLiteral("tessaline-test-browser")).toUtf8()
                    + " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        entry.close();
        QFile handlers(QDir(folder).filePath(QStringLiteral("mimeapps.list")));
        QVERIFY(handlers.open(QIODevice::WriteOnly));
        handlers.write("[Default Applications]\nx-scheme-handler/http=tessaline-test-browser.desktop\n"
                       "x-scheme-handler/https=tessaline-test-browser.desktop\n");
        handlers.close();
    }

    void cleanupTestCase()
    {
        stopApp();
        if (m_pulse)
            m_pulse->finishPlaying();
        for (QProcess *process : {&m_accessibilityBus, &m_keyring}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    void aNewUserSignsInWalksTheOnboardingAndAsksInTheNotch()
    {
        Backdrop backdrop{QColor(90, 110, 140)};
        backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        start();

        // The welcome stage covers the screen in black with the sign-in,
        // its logo's light in the middle (1120 × 630 around the centre).
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("onboarding window shown"), 30000);
        QImage shot;
        QList<QRect> buttons;
        const QRect left(0, 200, 400, 600);
        const QRect right(1520, 200, 400, 600);
        // "Continue with Google" rests 92 points above the bottom.
        const auto welcome = [&] {
            shot = grabScreen();
            buttons = whiteCapsules(shot, 860, 1040);
            return blackShare(shot, left) > 0.9 && blackShare(shot, right) > 0.9 && buttons.size() == 1;
        };
        if (!QTest::qWaitFor(welcome, 30000)) {
            QStringList seen;
            for (const QRect &box : buttons)
                seen << QStringLiteral("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
            return fail(shot, QStringLiteral("firstrun-no-welcome"),
                        QStringLiteral("no welcome stage with its sign-in (black %1 and %2, buttons %3)")
                            .arg(blackShare(shot, left))
                            .arg(blackShare(shot, right))
                            .arg(seen.join(u' ')));
        }
        QVERIFY2(buttons.first().bottom() > 940 && qAbs(buttons.first().center().x() - 960) < 4,
                 "the sign-in stands low in the middle");
        // The logo's star grows out of the middle of the screen.
        if (!QTest::qWaitFor([&shot] {
                shot = grabScreen();
                return lightPixels(shot, QRect(860, 440, 200, 200)) > 4000;
            }, 10000))
            return fail(shot, QStringLiteral("firstrun-no-logo"), QStringLiteral("no logo on the welcome stage"));
        artifact(shot, QStringLiteral("firstrun-welcome"));

        // "Continue with Google": the browser signs in, the account is
        // restored into the onboarding, and Continue appears.
        QVERIFY(clickAt(buttons.first().center()));
        if (!QTest::qWaitFor([&] { return log().contains(".Auth: signed in"); }, 30000)) {
            QFile saved(QDir(qEnvironmentVariable("TESSALINE_TEST_ARTIFACTS")).filePath(QStringLiteral("firstrun-sign-in.log")));
            if (saved.open(QIODevice::WriteOnly))
                saved.write(log());
            QFAIL("the account was not signed in; the program's log is firstrun-sign-in.log");
        }
        QCOMPARE(m_google.tokenRequests(QStringLiteral("authorization_code")), 1);
        walkTheStages();
        const QList<QString> &stagesWalked = m_stagesSeen;
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(stagesWalked.contains(QStringLiteral("access")), qPrintable(stagesWalked.join(u',')));
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("Onboarding: finished at"), 10000);

        // The finished setup brings the week ahead into the notch; the user
        // reads it and puts it away with its pill (Return) before asking.
        if (QTest::qWaitFor([&] { return log().contains("week ahead: ready"); }, 15000)) {
            QTest::qWait(800);
            QVERIFY(xdotool({"mousemove", "960", "10"}));
            QVERIFY(xdotool({"click", "1"}));
            QTest::qWait(600);
            QVERIFY(xdotool({"key", "Return"}));
            if (!QTest::qWaitFor([&] { return log().contains("card dismissed: weekAhead"); }, 5000))
                QVERIFY(xdotool({"key", "Escape"}));
            QTRY_VERIFY_WITH_TIMEOUT(log().contains("card dismissed: weekAhead"), 10000);
            // The pointer leaves the closed notch, to come back to it.
            QVERIFY(xdotool({"mousemove", "960", "400"}));
        }

        // The notch is unlocked: a click on the top edge opens it and the
        // question typed goes to the backend, whose answer shows.
        QTest::qWait(1500);
        QVERIFY(xdotool({"mousemove", "960", "10"}));
        if (!QTest::qWaitFor([] { return isBlack(grabScreen().pixel(960, 40)); }, 20000))
            return fail(grabScreen(), QStringLiteral("firstrun-no-hint"),
                        QStringLiteral("the notch does not answer the pointer"));
        QVERIFY(xdotool({"click", "1"}));
        QTest::qWait(1200);
        QVERIFY(xdotool({"type", "--delay", "20", "what is on today"}));
        QVERIFY(xdotool({"key", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(!m_backend.chatSessions().isEmpty(), 20000);
        FakeChatSession *chat = m_backend.chatSessions().first();
        QTRY_VERIFY_WITH_TIMEOUT(!chat->receivedOfType(QStringLiteral("send")).isEmpty(), 20000);
        QCOMPARE(chat->receivedOfType(QStringLiteral("send")).first().value(QStringLiteral("message")).toString(),
                 QStringLiteral("what is on today"));
        const auto answered = [&shot] {
            shot = grabScreen();
            return lightPixels(shot, QRect(700, 60, 520, 300)) > 300;
        };
        if (!QTest::qWaitFor(answered, 30000))
            return fail(shot, QStringLiteral("firstrun-no-answer"), QStringLiteral("no answer in the open notch"));
        artifact(shot, QStringLiteral("firstrun-open-notch"));

        // The next launch is a signed-in user's: the splash, no onboarding.
        stopApp();
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        start();
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("account session restored: signed in"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash shown"), 10000);
        QVERIFY(!log().contains("onboarding window shown"));
        // The star of the splash's clip in the open notch.
        const auto logoShown = [&shot] {
            shot = grabScreen();
            return lightPixels(shot, QRect(860, 30, 200, 80)) > 150;
        };
        if (!QTest::qWaitFor(logoShown, 8000))
            return fail(shot, QStringLiteral("firstrun-no-splash"), QStringLiteral("no logo in the splash"));
        artifact(shot, QStringLiteral("firstrun-splash"));
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash ended"), 10000);
    }

private:
    // Continue on every stage until the last one's; the stages' own asks
    // on the way: the name, the permission paragraph's buttons with the
    // consent alerts, the hold-keys held through XTest, the local calendar
    // with its consent, the practice box, the rewrite's nudge. The stages
    // seen, in order.
    void walkTheStages()
    {
        QList<QString> &seen = m_stagesSeen;
        for (int step = 0; step < 40; ++step) {
            QImage shot;
            QList<QRect> row;
            // Continue stands alone on the welcome stage, right of Back on
            // the others: the new stage is drawn once it has moved there
            // (the stage changes before the window shows it).
            const bool first = currentStage() == u"welcome";
            // The row moves with the stage's content: it is taken once two
            // grabs a moment apart agree.
            const auto navigation = [&] {
                QTest::qWait(250);
                const QList<QRect> before = navigationRow(grabScreen());
                QTest::qWait(250);
                shot = grabScreen();
                row = navigationRow(shot);
                return !row.isEmpty() && row == before && (first || row.last().center().x() > 1000);
            };
            const QString stage = currentStage();
            const bool waitsForTheUser = stage == u"name" || stage == u"access" || stage == u"calendar"
                                         || stage == u"assistantHotkey" || stage == u"brackwelHotkey"
                                         || stage == u"brackwelPractice";
            // A stage whose Continue waits for the user shows Back alone.
            if (waitsForTheUser) {
                QTest::qWait(1200);
                shot = grabScreen();
            } else if (!QTest::qWaitFor(navigation, 20000)) {
                fail(shot, QStringLiteral("firstrun-no-continue"), QStringLiteral("no Continue button on %1").arg(stage));
                return;
            }
            seen << stage;
            if (stage == u"name") {
                artifact(shot, QStringLiteral("firstrun-name"));
                // The two fields are 12 apart, so their runs merge: the
                // first is the top 56.
                const QList<QRect> fields = whiteCapsules(shot, 120, 1060);
                QVERIFY2(!fields.isEmpty() && clickAt(QPoint(fields.first().center().x(), fields.first().top() + 28)),
                         "the first name");
                xdotool({"type", "--delay", "20", "Ada"});
            } else if (stage == u"access") {
                artifact(shot, QStringLiteral("firstrun-access"));
                askForTheCorePermissions();
                if (QTest::currentTestFailed())
                    return;
            } else if (stage == u"assistantHotkey" || stage == u"brackwelHotkey") {
                // Held until the key lights up in the drawing, then let go.
                const char *key = stage == u"assistantHotkey" ? "Control_L" : "Menu";
                QVERIFY(xdotool({"keydown", key}));
                QTest::qWait(900);
                artifact(grabScreen(), QStringLiteral("firstrun-%1-held").arg(stage));
                QVERIFY(xdotool({"keyup", key}));
            } else if (stage == u"calendar") {
                // The local calendar: Tessaline's consent alert, allowed.
                const QList<QRect> pills = whiteCapsules(shot, 120, 1060);
                QVERIFY2(!pills.isEmpty() && clickAt(QPoint(pills.first().center().x(), pills.first().top() + 29)),
                         "the local calendar");
                QTest::qWait(1500);
                xdotool({"key", "Return"});
                QTest::qWait(1000);
                artifact(grabScreen(), QStringLiteral("firstrun-calendar"));
            } else if (stage == u"brackwelPractice") {
                if (!practiseDictation(shot))
                    return;
            }
            if (waitsForTheUser && !QTest::qWaitFor(navigation, 30000)) {
                fail(shot, QStringLiteral("firstrun-no-continue"), QStringLiteral("Continue stays off on %1").arg(stage));
                return;
            }
            if (stage == u"brackwelPractice")
                artifact(shot, QStringLiteral("firstrun-practice"));
            if (stage == u"selectionRewrite") {
                // Continue without a rewrite: the nudge, then its skip (the
                // dark button right of "Try").
                artifact(shot, QStringLiteral("firstrun-rewrite"));
                QVERIFY2(clickAt(row.last().center()), "Continue");
                QList<QRect> nudge;
                const bool nudged = QTest::qWaitFor([&] {
                    shot = grabScreen();
                    nudge = navigationRow(shot);
                    return nudge.size() == 1 && nudge.first().center().x() < 960;
                }, 10000);
                if (!nudged) {
                    fail(shot, QStringLiteral("firstrun-no-nudge"), QStringLiteral("no rewrite nudge"));
                    return;
                }
                artifact(shot, QStringLiteral("firstrun-rewrite-nudge"));
                row = {QRect(nudge.first().right() + 12 + 20, nudge.first().top(), 40, nudge.first().height())};
            }
            const QByteArray lastStage = stageLine();
            // A stage's Continue waits for what the stage needs (the screen
            // access probe answers late on a loaded machine): like a user
            // facing a dim button, press again after a while.
            bool moved = false;
            for (int press = 0; press < 3 && !moved; ++press) {
                QVERIFY2(clickAt(row.last().center()), "Continue");
                if (log().contains("Onboarding: finished at"))
                    return;
                moved = QTest::qWaitFor([&] {
                    return stageLine() != lastStage || log().contains("Onboarding: finished at");
                }, 6000);
            }
            if (!moved) {
                fail(grabScreen(), QStringLiteral("firstrun-stuck"),
                     QStringLiteral("Continue did not leave the stage %1").arg(stage));
                return;
            }
            if (log().contains("Onboarding: finished at"))
                return;
        }
        QFAIL("the onboarding never ended");
    }

    // The practice: the dictation key held through XTest while the sentence
    // plays into the microphone; what the recogniser heard lands in the
    // practice box.
    bool practiseDictation(const QImage &shot)
    {
        if (!QTest::qWaitFor([this] { return log().contains("the local voice models are ready"); }, 90000)) {
            fail(shot, QStringLiteral("firstrun-no-voice-models"), QStringLiteral("the voice models never got ready"));
            return false;
        }
        const qsizetype from = m_log.size();
        xdotool({"keydown", "Menu"});
        if (!QTest::qWaitFor([this, from] { return log().indexOf("input activating → listening", from) >= 0; }, 10000)) {
            xdotool({"keyup", "Menu"});
            fail(grabScreen(), QStringLiteral("firstrun-no-dictation"), QStringLiteral("the dictation key started nothing"));
            return false;
        }
        QTest::qWait(400);
        artifact(grabScreen(), QStringLiteral("firstrun-practice-listening"));
        m_pulse->play(QStringLiteral("internal_mic"), m_speech->samples);
        m_pulse->finishPlaying();
        QTest::qWait(500);
        xdotool({"keyup", "Menu"});
        // The dictation ends; what it heard goes into the practice box,
        // whose words let Continue on (the walk waits for that).
        const bool dictated = QTest::qWaitFor([this, from] {
            return log().indexOf("input listening → idle", from) >= 0;
        }, 60000);
        if (!dictated) {
            fail(grabScreen(), QStringLiteral("firstrun-no-practice"), QStringLiteral("the dictation never ended"));
            return false;
        }
        return true;
    }

    // The voice button (microphone and speech, each with its consent
    // alert, allowed with Return), then the others that still ask, until
    // Continue moves on.
    void askForTheCorePermissions()
    {
        for (int round = 0; round < 4; ++round) {
            QTest::qWait(800);
            const QImage shot = grabScreen();
            const QList<QRect> pills = askingPills(shot);
            if (pills.isEmpty())
                return;
            artifact(shot, QStringLiteral("firstrun-access-%1").arg(round));
            QVERIFY(clickAt(pills.first().center()));
            // Each consent alert takes the keyboard and Return allows; a
            // permission the desktop gates opens the guide panel, whose
            // "Turn on" switches it on.
            for (int answer = 0; answer < 2; ++answer) {
                QTest::qWait(1500);
                const QImage now = grabScreen();
                const std::optional<QPoint> turnOn = blueButton(now);
                if (turnOn) {
                    artifact(now, QStringLiteral("firstrun-guide-panel"));
                    QVERIFY(clickAt(*turnOn));
                    QTest::qWait(1000);
                    break;
                }
                xdotool({"key", "Return"});
            }
            QTest::qWait(1200);
        }
    }

    // The stage the onboarding shows, from its last "stage" line.
    QString currentStage()
    {
        const QByteArray line = stageLine();
        const qsizetype at = line.indexOf("stage ");
        if (at < 0)
            return QStringLiteral("welcome");
        return QString::fromUtf8(line.mid(at + 6)).trimmed();
    }

    QByteArray stageLine()
    {
        const QByteArray &text = log();
        const qsizetype at = text.lastIndexOf("Onboarding: stage ");
        if (at < 0)
            return {};
        const qsizetype end = text.indexOf('\n', at);
        return text.mid(at, end < 0 ? -1 : end - at);
    }

    void artifact(const QImage &shot, const QString &name)
    {
        qInfo("screenshot: %s", qPrintable(QmlRenderHarness::savePng(shot, name)));
    }

    void fail(const QImage &shot, const QString &name, const QString &why)
    {
        QFAIL(qPrintable(QStringLiteral("%1 (%2); log:\n%3")
                             .arg(why, QmlRenderHarness::savePng(shot, name), QString::fromUtf8(log().right(6000)))));
    }

    // A desktop entry of the test browser in the user's applications, and
    // the user's choice of it for http and https addresses.
    bool makeTestBrowserTheDefault()
    {
        const QString applications = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                         .filePath(QStringLiteral("applications"));
        if (!QDir().mkpath(applications))
            return false;
        QFile entry(QDir(applications).filePath(QStringLiteral("tessaline-test-browser.desktop")));
        if (!entry.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        entry.write("[Desktop Entry]\nType=Application\nName=Test Browser\nExec="
                    + binary(QStringLiteral("tessaline-test-browser")).toUtf8()
                    + " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        entry.close();
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        if (!QDir().mkpath(config))
            return false;
        QFile choices(QDir(config).filePath(QStringLiteral("mimeapps.list")));
        if (!choices.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        choices.write("[Default Applications]\nx-scheme-handler/http=tessaline-test-browser.desktop\n"
                      "x-scheme-handler/https=tessaline-test-browser.desktop\n");
        return true;
    }

    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.marrowfinches.tessaline.*=true"));
        env.insert(QStringLiteral("TESSALINE_REDUCE_MOTION"), QStringLiteral("1"));
        // The desktop's browser: $BROWSER, and the handler of web addresses
        // too, which xdg-open asks first (an installed browser, chromium
        // among them, registers itself for them).
        env.insert(QStringLiteral("BROWSER"), binary(QStringLiteral("tessaline-test-browser")));
        QVERIFY(makeTestBrowserTheDefault());
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_log.clear();
        m_app.start(binary(QStringLiteral("Tessaline")), {});
        QVERIFY(m_app.waitForStarted());
    }

    void stopApp()
    {
        if (m_app.state() == QProcess::NotRunning)
            return;
        m_app.terminate();
        if (!m_app.waitForFinished(10000)) {
            m_app.kill();
            m_app.waitForFinished();
        }
    }

    const QByteArray &log()
    {
        m_log += m_app.readAll();
        return m_log;
    }

    SystemClock m_clock;
    FakeBackend m_backend{m_clock};
    ModelHub m_modelHub{m_clock};
    FakeGoogleOAuth m_google{m_clock, clientID};
    std::optional<AudioClip> m_speech;
    std::unique_ptr<PrivatePulseAudio> m_pulse;
    QProcess m_keyring;
    QProcess m_accessibilityBus;
    QProcess m_app;
    QByteArray m_log;
    QList<QString> m_stagesSeen;
};

QTEST_MAIN(FirstRunProcessTest)
#include "FirstRunProcessTest.moc"
