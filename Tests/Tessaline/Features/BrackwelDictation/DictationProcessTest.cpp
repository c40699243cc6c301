// A held dictation key in the real Tessaline program on a desktop: the user
// signed in on the loopback backend, the local voice models prepared at
// launch (the recognisers from the speech package, a generated clean-up
// model from the loopback model hub, cleaned by the real worker), a private
// sound server's microphone the test speaks into with flite, the desktop's
// accessibility bus switched on, and another application (DictationTextPeer)
// whose line edit has the focus. The dictation key (Menu) is held with xdotool (the
// peer runs with --no-context-menu: the key would open the field's menu); the dictated
// text lands in the field and the user's clipboard comes back. With no text
// field in front, the text shows in the notch's result panel instead.
#include "DesktopPeers.h"
#include "DictationTextPeerClient.h"
#include "PrivatePulseAudio.h"
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"
#include "SpeechFixtures.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

using Tessaline::Testing::DictationTextPeerClient;

using namespace Tessaline::Testing;

namespace {

// Spoken by flite's rms voice.
// What the user says. The accurate recogniser's test checkpoint says its
// own sentence (SignedInDesktop::dictationSentence()) whatever it hears, so
// its words in the field show that the dictation went through it.
const QString phrase = QStringLiteral("please call me back later this afternoon");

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

// The caret pill's window on screen (its capsule and shadow), while it is
// shown.
std::optional<QRect> pillWindow()
{
    QByteArray found;
    if (!runTool(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QStringLiteral("^Tessaline Dictation$")},
                 &found))
        return std::nullopt;
    const QByteArray window = found.trimmed().split('\n').value(0);
    QByteArray geometry;
    if (window.isEmpty()
        || !runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(window)},
                    &geometry))
        return std::nullopt;
    QMap<QByteArray, int> values;
    for (const QByteArray &line : geometry.split('\n'))
        if (const qsizetype equals = line.indexOf('='); equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1).toInt());
    return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
}

QRect rectOf(const QJsonValue &value)
{
    const QJsonArray array = value.toArray();
    return QRect(array.at(0).toInt(), array.at(1).toInt(), array.at(2).toInt(), array.at(3).toInt());
}

QJsonArray plainClipboard(const QByteArray &text)
{
    return QJsonArray{QJsonArray{QStringLiteral("text/plain"), QString::fromLatin1(text.toBase64())}};
}

} // namespace

class DictationProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
        m_speech = Tessaline::Testing::speak(phrase, QStringLiteral("rms"), 48000, 0.6,
                                             Tessaline::Testing::scratchFolder());
        QVERIFY(m_speech);
        m_pulse = std::make_unique<Tessaline::Testing::PrivatePulseAudio>(
            QList<Tessaline::Testing::PrivatePulseAudio::Source>{
                {QStringLiteral("internal_mic"), QStringLiteral("device.form_factor=internal"), 48000}});
        QVERIFY2(m_pulse->isRunning(), qPrintable(m_pulse->problem()));
        QVERIFY(m_pulse->setDefaultSource(QStringLiteral("internal_mic")));
        QVERIFY(storeConsent());
        QVERIFY(m_bus.start());
        QVERIFY(switchOnAccessibility());
        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.why()));
        // A white background that never takes the focus.
        m_backdrop.setFlag(Qt::WindowDoesNotAcceptFocus);
        m_backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&m_backdrop));
        QVERIFY(m_editor.start({QStringLiteral("--no-context-menu")}));
        m_editor.move(300, 400);

        QProcessEnvironment env = RunningProgram::environment();
        QVERIFY(m_app.start(env));
        QVERIFY2(m_app.waitForLog("account session restored: signed in", 20000), qPrintable(tail()));
        QVERIFY2(m_app.waitForLog("launch splash ended", 20000), qPrintable(tail()));
        // The dictation prepared the local models at launch, the clean-up
        // model from the loopback hub.
        QVERIFY2(m_app.waitForLog("the local voice models are ready", 90000), qPrintable(tail()));
        QCOMPARE(m_desktop.modelHub().server.count(
                     "GET", QStringLiteral("/blobs/%1/model.safetensors")
                                .arg(Tessaline::Testing::SignedInDesktop::cleanupModelRepository())),
                 1);
        // The accurate recogniser's checkpoint came from the hub too, and the
        // transducer runtime loaded it.
        QCOMPARE(m_desktop.modelHub().server.count(
                     "GET", QStringLiteral("/blobs/nvidia/parakeet-tdt-0.6b-v2/parakeet-tdt-0.6b-v2.nemo")),
                 1);
        QVERIFY2(m_app.waitForLog("the transducer loaded", 1000), qPrintable(tail()));
        // So did the streaming recogniser's, NVIDIA's end-of-utterance
        // transducer, which the streaming runtime loaded.
        QCOMPARE(m_desktop.modelHub().server.count(
                     "GET", QStringLiteral("/blobs/nvidia/parakeet_realtime_eou_120m-v1/parakeet_realtime_eou_120m-v1.nemo")),
                 1);
        QVERIFY2(m_app.waitForLog("the streaming transducer loaded", 1000), qPrintable(tail()));
    }

    void cleanupTestCase()
    {
        m_app.stop();
        if (m_pulse)
            m_pulse->finishPlaying();
    }

    // The held key pastes the dictation into the focused field of the
    // application in front, and the user's clipboard is theirs again.
    void aHeldKeyPastesIntoTheFocusedField()
    {
        m_editor.set(QStringLiteral("line"), QString());
        m_editor.send({{QStringLiteral("do"), QStringLiteral("setClipboard")},
                       {QStringLiteral("items"), plainClipboard("mine")}});
        m_editor.activate();
        m_editor.focus(QStringLiteral("line"));
        QTRY_VERIFY_WITH_TIMEOUT(m_editor.state().value(QStringLiteral("active")).toBool(), 10000);

        // The pill below the empty field, where it stays while the key is
        // held (the hold takes the keyboard, and the field its focus).
        const QRect field = rectOf(m_editor.state().value(QStringLiteral("lineFrame")));
        std::optional<QRect> placed;
        QStringList away;
        const auto watchThePill = [&] {
            const std::optional<QRect> pill = pillWindow();
            if (!placed) {
                placed = pill;
                return;
            }
            if (!pill || pill->topLeft() != placed->topLeft())
                away << (pill ? QStringLiteral("%1,%2").arg(pill->x()).arg(pill->y()) : QStringLiteral("hidden"));
        };
        const qsizetype from = m_app.log().size();
        dictate(from, watchThePill);
        QVERIFY2(placed, "no caret pill while the key was held");
        QVERIFY2(placed->top() >= field.bottom() - 20 && placed->top() <= field.bottom() + 40
                     && std::abs(placed->left() - field.left()) <= 40,
                 qPrintable(QStringLiteral("pill at %1,%2 below a field at %3,%4")
                                .arg(placed->x()).arg(placed->y()).arg(field.x()).arg(field.bottom())));
        QVERIFY2(away.isEmpty(), qPrintable(QStringLiteral("placed at %1,%2, then ").arg(placed->x()).arg(placed->y())
                                            + away.join(QStringLiteral(", "))));
        QVERIFY2(m_app.waitForLog("dictation delivered: pasted", 60000, from), qPrintable(tail()));
        QString pasted;
        QJsonObject editor;
        const bool landed = QTest::qWaitFor([&] {
            editor = m_editor.state();
            pasted = editor.value(QStringLiteral("line")).toString();
            return !pasted.isEmpty();
        }, 10000);
        QVERIFY2(landed, QJsonDocument(editor).toJson(QJsonDocument::Compact).constData());
        // The accurate pass's words, not the streaming recogniser's.
        QVERIFY2(m_app.log().indexOf("the transducer transcribed", from) >= 0, qPrintable(tail()));
        const QStringList words = pasted.toLower().remove(QRegularExpression(QStringLiteral("[^a-z ]"))).split(u' ');
        for (const QString &word : {QStringLiteral("weather"), QStringLiteral("paris"), QStringLiteral("tomorrow")})
            QVERIFY2(words.contains(word), qPrintable(pasted));
        Tessaline::Testing::QmlRenderHarness::savePng(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                                                      QStringLiteral("dictation-pasted"));
        // The clipboard holds what the user had put there.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_editor.send({{QStringLiteral("do"), QStringLiteral("readClipboard")}}).value(QStringLiteral("items")).toArray(),
            plainClipboard("mine"), 10000);
    }

    // No application in front: the text shows in the result panel.
    void withNoTextFieldTheResultPanelShowsIt()
    {
        QVERIFY(xdotool({QStringLiteral("getactivewindow"), QStringLiteral("windowminimize")}));
        QTRY_VERIFY_WITH_TIMEOUT(!m_editor.state().value(QStringLiteral("active")).toBool(), 10000);
        const QString before = m_editor.state().value(QStringLiteral("line")).toString();
        const qsizetype from = m_app.log().size();
        dictate(from);
        QVERIFY2(m_app.waitForLog("dictation delivered: shown in the result panel", 60000, from), qPrintable(tail()));
        // The notch widens into the panel: dark beside where the closed one
        // ends, once its spring has settled.
        QImage shot;
        QRgb inside = 0;
        const bool widened = QTest::qWaitFor([&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            inside = shot.pixel(1120, 20);
            return qRed(inside) < 80 && qGreen(inside) < 80 && qBlue(inside) < 80;
        }, 3000);
        Tessaline::Testing::QmlRenderHarness::savePng(shot, QStringLiteral("dictation-result-panel"));
        QVERIFY2(widened, qPrintable(QString::number(inside, 16)));
        QCOMPARE(m_editor.state().value(QStringLiteral("line")).toString(), before);
    }

private:
    // The user holds the dictation key, speaks, and lets go; `whileHeld`
    // runs again and again while the key is down and the words are heard.
    void dictate(qsizetype from, const std::function<void()> &whileHeld = {})
    {
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("Menu")}));
        QVERIFY2(m_app.waitForLog("dictation key pressed", 10000, from), qPrintable(tail()));
        QVERIFY2(m_app.waitForLog("input activating → listening", 10000, from), qPrintable(tail()));
        m_pulse->play(QStringLiteral("internal_mic"), m_speech->samples);
        QElapsedTimer held;
        held.start();
        const qint64 spoken = qint64(m_speech->samples.size()) * 1000 / m_speech->sampleRate + 800;
        while (held.elapsed() < spoken) {
            if (whileHeld)
                whileHeld();
            QTest::qWait(50);
        }
        m_pulse->finishPlaying();
        // The streaming recogniser's words ("will it rain in paris
        // tomorrow") came while the key was down.
        QVERIFY2(m_app.log().indexOf("partial transcript: 6 words", from) >= 0, qPrintable(tail()));
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("Menu")}));
        QVERIFY2(m_app.waitForLog("dictation key released: listening ends", 10000, from), qPrintable(tail()));
    }

    QString tail() { return m_app.tail({QStringLiteral("AppDelegate"), QStringLiteral("SpeechService"), QStringLiteral("Dictation"), QStringLiteral("PasteTarget"), QStringLiteral("Cleanup"), QStringLiteral("Speech"), QStringLiteral("Parakeet"), QStringLiteral("Tdt"), QStringLiteral("Setup")}, 30); }

    std::optional<Tessaline::Testing::AudioClip> m_speech;
    std::unique_ptr<Tessaline::Testing::PrivatePulseAudio> m_pulse;
    Tessaline::Testing::AccessibilityBus m_bus;
    Tessaline::Testing::SignedInDesktop m_desktop;
    Backdrop m_backdrop;
    DictationTextPeerClient m_editor;
    RunningProgram m_app{QStringLiteral("dictation-process")};
};

QTEST_MAIN(DictationProcessTest)
#include "DictationProcessTest.moc"
