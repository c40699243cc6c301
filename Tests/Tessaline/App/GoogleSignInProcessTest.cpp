// A returning user whose session is gone signs in again from the notch, in
// the real program: the launch opens the notch at its Google sign-in, a
// real click on "Continue with Google" runs the Google connection through
// the desktop's browser (a stand-in over the loopback Google server), and
// the account then signs in through that connection, without a second trip
// to the browser, against the loopback backend. The notch folds away, and
// the unlocked notch takes a typed question. The session is kept by a real
// GNOME Keyring.
#include "FakeBackend.h"
#include "FakeChat.h"
#include "FakeGoogleOAuth.h"
#include "ModelHub.h"
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"

#include "Tessaline/Turn/AppConfig.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <optional>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QString clientID = QStringLiteral("tessaline-test.apps.example");

QString binary(const QString &name)
{
    return QDir(qEnvironmentVariable("TESSALINE_BUILD_DIR")).filePath(QStringLiteral("bin/") + name);
}

// The widest run of white in the open notch's lower part (the stage's
// button is the one white capsule there), as a box of its rows.
std::optional<QRect> whiteButton(const QImage &shot, const QRect &area)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int x = area.left();
        while (x <= area.right()) {
            if (qGray(shot.pixel(x, y)) < 235) {
                ++x;
                continue;
            }
            int end = x;
            while (end <= area.right() && qGray(shot.pixel(end, y)) >= 235)
                ++end;
            if (end - x >= 200)
                box = box.united(QRect(x, y, end - x, 1));
            x = end;
        }
    }
    if (box.width() < 200 || box.height() < 20)
        return std::nullopt;
    return box;
}

// A desktop entry of the test browser in the user's applications, and the
// user's choice of it for web addresses (xdg-open asks the handler first).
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

} // namespace

class GoogleSignInProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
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
        // The local models the launch prepares come from loopback.
        const QString hubWhy = SignedInDesktop::serveLocalModels(m_modelHub);
        QVERIFY2(hubWhy.isEmpty(), qPrintable(hubWhy));
        m_backend.serveStandardAccount({});
        QVERIFY(m_backend.listen());
        m_google.setEmail(QStringLiteral("back@example.com"));
        QVERIFY(m_google.listen());

        // A user who finished the onboarding on an earlier run and whose
        // session has gone since: nothing in the keychain.
        QVERIFY(mergePreferences({{AppConfig::backendBaseURLKey, m_backend.baseURL().toString()},
                                  {AppConfig::googleOAuthBaseURLKey, m_google.baseURL().toString()},
                                  {AppConfig::googleClientIDKey, clientID},
                                  {QStringLiteral("Tessaline.onboardingCompleted"), true}}));
        QVERIFY(makeTestBrowserTheDefault());
    }

    void cleanup() { reportProgramLogOnFailure(m_app.log()); }

    void cleanupTestCase()
    {
        m_app.stop();
        if (m_keyring.state() != QProcess::NotRunning) {
            m_keyring.terminate();
            if (!m_keyring.waitForFinished(5000)) {
                m_keyring.kill();
                m_keyring.waitForFinished(5000);
            }
        }
    }

    void aReturningUserSignsInThroughTheGoogleConnectionFromTheNotch()
    {
        Backdrop backdrop{QColor(90, 110, 140)};
        backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        QProcessEnvironment env = RunningProgram::environment();
        // The desktop's browser, also for xdg-open's fallback.
        env.insert(QStringLiteral("BROWSER"), binary(QStringLiteral("tessaline-test-browser")));
        QVERIFY(m_app.start(env));

        // The launch finds no session and asks in the notch, not in the
        // onboarding's window.
        QVERIFY2(m_app.waitForLog("account session restored: signed out", 30000), "the launch never got there");
        if (!m_app.waitForLog("Google sign-in shown in the notch", 10000))
            QFAIL(qPrintable(QStringLiteral("the notch never showed the Google sign-in (the onboarding's window %1)")
                                 .arg(m_app.log().contains("onboarding window shown") ? "was shown instead"
                                                                                      : "was not shown either")));
        QVERIFY(!m_app.log().contains("onboarding window shown"));

        // The open notch hangs from the top centre, 470 wide; the stage's
        // button stands at the bottom of its 214 points below the housing.
        const QRect lower(725, 130, 470, 120);
        QImage shot;
        std::optional<QRect> button;
        const bool shown = QTest::qWaitFor([&] {
            shot = grabScreen();
            button = whiteButton(shot, lower);
            return button.has_value();
        }, 10000);
        artifact(shot, QStringLiteral("google-sign-in-stage"));
        QVERIFY2(shown, "no button in the open notch");
        QVERIFY2(qAbs(button->center().x() - 960) < 6, "the button stands in the middle of the notch");

        // "Continue with Google": the browser goes through the stand-in
        // Google once, for the connection's scopes.
        const qsizetype beforeClick = m_app.log().size();
        QVERIFY(xdotool({"mousemove", QString::number(button->center().x()), QString::number(button->center().y())}));
        QTest::qWait(200);
        QVERIFY(xdotool({"click", "1"}));
        QVERIFY2(m_app.waitForLog("GoogleConnection: state connecting", 10000, beforeClick), "the click started nothing");
        QVERIFY2(m_app.waitForLog("GoogleConnection: state connected", 30000, beforeClick),
                 "the Google connection did not connect");
        const QList<RecordedRequest> consents = m_google.requests("GET", FakeGoogleOAuth::authorizationPath);
        QCOMPARE(consents.size(), 1);
        QCOMPARE(consents.first().query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded).split(u' ').size(), 8);

        // The account signs in through the connection: an automatic sign-in,
        // one exchange at the backend, no second consent.
        QVERIFY2(m_app.waitForLog(".Auth: sign-in started (automatic)", 10000, beforeClick),
                 "the account did not sign in through the connection");
        QVERIFY2(m_app.waitForLog(".Auth: signed in", 20000, beforeClick), "the account's sign-in did not end");
        QVERIFY(!m_app.log().mid(beforeClick).contains("(interactive)"));
        QCOMPARE(m_backend.count("POST", QStringLiteral("/v1/auth/google")), 1);
        QCOMPARE(m_google.tokenRequests(QStringLiteral("authorization_code")), 1);
        QCOMPARE(m_google.requests("GET", FakeGoogleOAuth::authorizationPath).size(), 1);

        // The stage says so and folds away with the notch.
        QVERIFY2(m_app.waitForLog("Google sign-in in the notch ended", 10000, beforeClick), "the stage stayed");
        const bool folded = QTest::qWaitFor([&shot] {
            shot = grabScreen();
            return !isDark(shot.pixel(960, 150));
        }, 10000);
        artifact(shot, QStringLiteral("google-sign-in-done"));
        QVERIFY2(folded, "the notch stayed open");

        // The notch is the signed-in user's again: a click on the top edge
        // opens it and a typed question reaches the backend.
        QVERIFY(xdotool({"mousemove", "960", "10"}));
        QVERIFY2(QTest::qWaitFor([] { return isBlack(grabScreen().pixel(960, 40)); }, 20000),
                 "the notch does not answer the pointer");
        QVERIFY(xdotool({"click", "1"}));
        QTest::qWait(1200);
        QVERIFY(xdotool({"type", "--delay", "20", "what is on today"}));
        QVERIFY(xdotool({"key", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(!m_backend.chatSessions().isEmpty(), 20000);
        FakeChatSession *chat = m_backend.chatSessions().first();
        QTRY_VERIFY_WITH_TIMEOUT(!chat->receivedOfType(QStringLiteral("send")).isEmpty(), 20000);
        QCOMPARE(chat->receivedOfType(QStringLiteral("send")).first().value(QStringLiteral("message")).toString(),
                 QStringLiteral("what is on today"));
    }

private:
    void artifact(const QImage &shot, const QString &name)
    {
        qInfo("screenshot: %s", qPrintable(QmlRenderHarness::savePng(shot, name)));
    }

    SystemClock m_clock;
    FakeBackend m_backend{m_clock};
    ModelHub m_modelHub{m_clock};
    FakeGoogleOAuth m_google{m_clock, clientID};
    QProcess m_keyring;
    RunningProgram m_app{QStringLiteral("google-sign-in")};
};

QTEST_MAIN(GoogleSignInProcessTest)
#include "GoogleSignInProcessTest.moc"
