// The hold keys in the real Tessaline program on a desktop, the user signed
// in on the loopback backend and a private sound server's microphone the
// test speaks into with flite. Keys are typed through XTest as a keyboard
// would: a tap of the assistant key (Left Ctrl) opens the notch for a typed
// question and asks the backend nothing; a hold of it while the user speaks
// and points just below the notch sends the spoken question with a picture
// of where the pointer was, in which the notch is not, while the notch stays
// on the screen from the release until the question goes; a hold of the
// dictation key (Menu) begins a dictation and its release ends it.
#include "PrivatePulseAudio.h"
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"
#include "SpeechFixtures.h"
#include "XTestDevices.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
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

// Spoken by flite's rms voice; the generated recognisers say their own
// sentences whatever they hear.
const QString phrase = QStringLiteral("what is the weather like in paris tomorrow");

// Inside the open notch (520 wide on a 1920-wide screen) beyond the
// hinting one.
const QPoint insideTheOpenNotchOnly(1160, 60);
// The middle of the camera housing, which the notch covers in every stance.
const QPoint housing(960, 16);
// The pixels of the drawn notch (the black box around the top centre, over
// the white backdrop) as bright as the listening line's words (white at
// 0.92), which its dimmed "Listening…" (white at 0.7) never is.
int brightPixels(const QImage &screen)
{
    int bottom = 0;
    while (bottom + 1 < screen.height() && !isWhite(screen.pixel(960, bottom + 1)))
        ++bottom;
    int left = 960;
    int right = 960;
    while (left > 0 && !isWhite(screen.pixel(left - 1, 4)))
        --left;
    while (right + 1 < screen.width() && !isWhite(screen.pixel(right + 1, 4)))
        ++right;
    int bright = 0;
    for (int y = 0; y < bottom - 6; ++y)
        for (int x = left + 12; x < right - 12; ++x) {
            const QRgb pixel = screen.pixel(x, y);
            bright += qRed(pixel) > 205 && qGreen(pixel) > 205 && qBlue(pixel) > 205;
        }
    return bright;
}

// Where the user points while asking: just below the notch, so the picture
// of the pointed area takes in the notch's place.
const QPoint belowTheNotch(960, 130);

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
        // The notch opens to listen while the key is held, also right after
        // a dictation that heard nothing (its late end leaves the notch be).
        QTest::qWait(1000);
        Tessaline::Testing::QmlRenderHarness::savePng(grabScreen(), QStringLiteral("assistant-key-held"));
        // The user speaks while holding the key, points just below the notch
        // and lets go after the last word. The streaming recogniser's words
        // show in the listening line while the phrase plays.
        m_pulse->play(QStringLiteral("internal_mic"), m_speech->samples);
        for (int step = 0; step <= 10; ++step) {
            m_devices.moveTo(700 + (belowTheNotch.x() - 700) * step / 10, 300 + (belowTheNotch.y() - 300) * step / 10);
            QTest::qWait(30);
        }
        QImage speaking;
        const bool wordsShown = QTest::qWaitFor([&speaking] { return speaking = grabScreen(), brightPixels(speaking) > 40; }, 10000);
        Tessaline::Testing::QmlRenderHarness::savePng(speaking, QStringLiteral("assistant-key-held-words"));
        QVERIFY2(wordsShown, qPrintable(tail()));
        QVERIFY2(m_app.log().indexOf("partial transcript: 6 words", from) >= 0, qPrintable(tail()));
        QVERIFY(m_app.log().indexOf("assistant key released", from) < 0);
        m_pulse->finishPlaying();
        QTest::qWait(500);
        m_devices.key(leftControl, false);
        // From the release until the question goes (its pointer context, a
        // grab of the screen, comes first) the notch stays drawn.
        const auto sent = [this] {
            return !m_desktop.backend().chatSessions().isEmpty()
                   && !m_desktop.backend().chatSessions().first()->receivedOfType(QStringLiteral("send")).isEmpty();
        };
        int looks = 0;
        int blank = 0;
        QElapsedTimer watched;
        watched.start();
        while (!sent() && watched.elapsed() < 30000) {
            const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1920, 40).toImage();
            ++looks;
            if (!isBlack(shot.pixel(housing)) && blank++ == 0)
                Tessaline::Testing::QmlRenderHarness::savePng(shot, QStringLiteral("assistant-key-released-blank"));
            QTest::qWait(1);
        }
        QVERIFY2(m_app.log().indexOf("assistant key released: a spoken question", from) >= 0, qPrintable(tail()));
        QVERIFY(sent());
        QVERIFY2(blank == 0, qPrintable(QStringLiteral("the notch was gone in %1 of %2 looks at the screen after the "
                                                       "release").arg(blank).arg(looks)));
        const QJsonObject question =
            m_desktop.backend().chatSessions().first()->receivedOfType(QStringLiteral("send")).first();
        const QString asked = question.value(QStringLiteral("message")).toString();
        // The picture of the pointed area is the screen without the notch:
        // the white application below it shows where the notch is drawn.
        QImage pointed;
        for (const QJsonValue &attachment : question.value(QStringLiteral("attachments")).toArray())
            if (attachment.toObject().value(QStringLiteral("filename")).toString() == QStringLiteral("pointed-area.jpg"))
                pointed = QImage::fromData(
                    QByteArray::fromBase64(attachment.toObject().value(QStringLiteral("data")).toString().toLatin1()),
                    "jpeg");
        QVERIFY2(!pointed.isNull(), qPrintable(QString::fromUtf8(QJsonDocument(question).toJson())));
        Tessaline::Testing::QmlRenderHarness::savePng(pointed, QStringLiteral("assistant-key-pointed-area"));
        // 640 by 400 around the pointer, at the top of the screen.
        QCOMPARE(pointed.size(), QSize(640, 400));
        const QPoint origin(belowTheNotch.x() - 320, 0);
        for (const QPoint &inTheNotch : {housing, QPoint(900, 40), QPoint(1020, 60)})
            QVERIFY2(isWhite(pointed.pixel(inTheNotch - origin)),
                     qPrintable(QStringLiteral("%1 at (%2, %3)")
                                    .arg(pointed.pixel(inTheNotch - origin), 8, 16)
                                    .arg(inTheNotch.x())
                                    .arg(inTheNotch.y())));
        // The accurate recogniser's text of the whole recording, not the
        // streaming one's ("will it rain in paris tomorrow").
        QCOMPARE(asked, SignedInDesktop::dictationSentence());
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
