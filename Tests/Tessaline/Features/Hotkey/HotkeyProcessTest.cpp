// The hold keys in the real Tessaline program on a desktop, the user signed
// in on the loopback backend and a private sound server's microphone the
// test speaks into with flite. Keys are typed through XTest as a keyboard
// would: a tap of the assistant key (Left Ctrl) opens the notch for a typed
// question and asks the backend nothing; a hold of it while the user speaks
// sends the spoken question; a hold of the dictation key (Menu) begins a
// dictation and its release ends it.
#include "PrivatePulseAudio.h"
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"
#include "SpeechFixtures.h"
#include "XTestDevices.h"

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

#include <memory>

using namespace Tessaline::Testing;

namespace {

constexpr std::uint32_t leftControl = 0xffe3;
constexpr std::uint32_t menu = 0xff67;
constexpr std::uint32_t escape = 0xff1b;

// Spoken by flite's rms voice, which the desktop's recogniser hears under
// its general language model.
const QString phrase = QStringLiteral("what is the weather like in paris tomorrow");

// Inside the open notch (520 wide on a 1920-wide screen) beyond the
// hinting one.
const QPoint insideTheOpenNotchOnly(1160, 60);

// The user allowed the microphone and speech recognition on an earlier run.
bool storeConsent()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(folder);
    QFile preferences(QDir(folder).filePath(QStringLiteral("com.marrowfinches.tessaline.json")));
    const QJsonObject values{{QStringLiteral("Tessaline.microphoneAccessGranted"), true},
                             {QStringLiteral("Tessaline.speechAccessGranted"), true}};
    return preferences.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && preferences.write(QJsonDocument(values).toJson()) > 0;
}

} // namespace

class HotkeyProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
        m_speech = Tessaline::Testing::speak(phrase, QStringLiteral("rms"), 48000, 0.6,
                                             Tessaline::Testing::scratchFolder());
        QVERIFY(m_speech);
        // The sound server comes first: the program inherits its address.
        m_pulse = std::make_unique<Tessaline::Testing::PrivatePulseAudio>(
            QList<Tessaline::Testing::PrivatePulseAudio::Source>{
                {QStringLiteral("internal_mic"), QStringLiteral("device.form_factor=internal"), 48000}});
        QVERIFY2(m_pulse->isRunning(), qPrintable(m_pulse->problem()));
        QVERIFY(m_pulse->setDefaultSource(QStringLiteral("internal_mic")));
        QVERIFY(storeConsent());
        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.why()));
        m_backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&m_backdrop));

        QProcessEnvironment env = RunningProgram::environment();
        // A tap is timed by the clock from its press to its confirmed
        // release, so the notch's opening must not keep the program busy
        // meanwhile: the user has motion reduced.
        QVERIFY(m_app.start(env));
        QVERIFY2(m_app.waitForLog("account session restored: signed in", 20000), qPrintable(tail()));
        QVERIFY2(m_app.waitForLog("launch splash ended", 20000), qPrintable(tail()));
        // Every speech service warms the streaming recogniser up at launch.
        QVERIFY2(m_app.waitForLog("Parakeet EOU model ready", 30000), qPrintable(tail()));
        // The dictation prepares the local models at launch (the clean-up
        // model from the loopback model hub); a dictation listens once they
        // are ready.
        QVERIFY2(m_app.waitForLog("the local voice models are ready", 90000), qPrintable(tail()));
        QTRY_VERIFY_WITH_TIMEOUT(isWhite(grabScreen().pixel(insideTheOpenNotchOnly)), 10000);
        // The user opens the notch once with a click and folds it with
        // Escape, so the open notch's first drawing (slow on a loaded
        // machine) does not fall inside a tap that is timed by the clock.
        QVERIFY(xdotool({"mousemove", "960", "10", "click", "1"}));
        if (!QTest::qWaitFor([this] { return isDark(grabScreen().pixel(insideTheOpenNotchOnly)); }, 20000)) {
            qInfo().noquote() << m_app.log().right(8000);
            QFAIL("a click on the notch did not open it");
        }
        QVERIFY(xdotool({"mousemove", "200", "900"}));
        m_devices.key(escape, true);
        m_devices.key(escape, false);
        QTRY_VERIFY_WITH_TIMEOUT(isWhite(grabScreen().pixel(insideTheOpenNotchOnly)), 10000);
    }

    void cleanupTestCase()
    {
        m_app.stop();
        if (m_pulse)
            m_pulse->finishPlaying();
    }

    void aTapOfTheAssistantKeyOpensTheNotchAndAsksNothing()
    {
        m_devices.key(leftControl, true);
        m_devices.key(leftControl, false);
        QVERIFY2(m_app.waitForLog("assistant key released: a tap", 10000), qPrintable(tail()));
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT((shot = grabScreen(), isDark(shot.pixel(insideTheOpenNotchOnly))), 5000);
        Tessaline::Testing::QmlRenderHarness::savePng(shot, QStringLiteral("assistant-key-tap"));
        QVERIFY(m_desktop.backend().chatSessions().isEmpty());
        // Escape folds it back.
        m_devices.key(escape, true);
        m_devices.key(escape, false);
        QTRY_VERIFY_WITH_TIMEOUT(isWhite(grabScreen().pixel(insideTheOpenNotchOnly)), 5000);
    }

    void theDictationKeyBeginsAndEndsADictation()
    {
        const qsizetype from = m_app.log().size();
        m_devices.key(menu, true);
        QVERIFY2(m_app.waitForLog("dictation key pressed", 10000, from), qPrintable(tail()));
        QVERIFY2(m_app.waitForLog("input activating → listening", 10000, from), qPrintable(tail()));
        m_devices.key(menu, false, 300);
        QVERIFY2(m_app.waitForLog("dictation key released: listening ends", 10000, from), qPrintable(tail()));
        QVERIFY2(m_app.waitForLog("input listening → idle", 10000, from), qPrintable(tail()));
        QVERIFY(m_desktop.backend().chatSessions().isEmpty());
    }

    void aHoldOfTheAssistantKeyAsksWhatWasSaid()
    {
        const qsizetype from = m_app.log().size();
        m_devices.key(leftControl, true);
        QVERIFY2(m_app.waitForLog("assistant key pressed", 10000, from), qPrintable(tail()));
        QVERIFY2(m_app.waitForLog("input activating → listening", 10000, from), qPrintable(tail()));
        // The notch opens to listen while the key is held.
        QTest::qWait(1000);
        Tessaline::Testing::QmlRenderHarness::savePng(grabScreen(), QStringLiteral("assistant-key-held"));
        // The user speaks while holding the key, and lets go after the last word.
        m_pulse->play(QStringLiteral("internal_mic"), m_speech->samples);
        m_pulse->finishPlaying();
        QTest::qWait(500);
        m_devices.key(leftControl, false);
        QVERIFY2(m_app.waitForLog("assistant key released: a spoken question", 10000, from), qPrintable(tail()));
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.backend().chatSessions().isEmpty()
                                     && !m_desktop.backend().chatSessions().first()
                                             ->receivedOfType(QStringLiteral("send"))
                                             .isEmpty(),
                                 30000);
        const QString asked = m_desktop.backend()
                                  .chatSessions()
                                  .first()
                                  ->receivedOfType(QStringLiteral("send"))
                                  .first()
                                  .value(QStringLiteral("message"))
                                  .toString();
        const QStringList words = asked.split(QLatin1Char(' '));
        for (const QString &word : {QStringLiteral("weather"), QStringLiteral("paris"), QStringLiteral("tomorrow")})
            QVERIFY2(words.contains(word), qPrintable(asked));
        QCOMPARE(m_desktop.backend().chatSessions().size(), 1);
    }

private:
    // The program's last lines of the delegate and the speech service, for
    // a failure's message.
    QString tail() { return m_app.tail({QStringLiteral("AppDelegate"), QStringLiteral("SpeechService"), QStringLiteral("NotchWindow")}, 12); }

    std::optional<Tessaline::Testing::AudioClip> m_speech;
    std::unique_ptr<Tessaline::Testing::PrivatePulseAudio> m_pulse;
    Tessaline::Testing::SignedInDesktop m_desktop;
    Tessaline::Testing::XTestDevices m_devices;
    Backdrop m_backdrop;
    RunningProgram m_app{QStringLiteral("hotkey-process")};
};

QTEST_MAIN(HotkeyProcessTest)
#include "HotkeyProcessTest.moc"
