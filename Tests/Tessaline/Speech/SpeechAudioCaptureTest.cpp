#include "FileCaptureDriver.h"
#include "SpeechFixtures.h"

#include "Tessaline/Speech/MicrophoneCaptureDriver.h"
#include "Tessaline/Speech/MicrophoneSelection.h"
#include "Tessaline/Speech/SpeechAudioCapture.h"
#include "Tessaline/Core/SerialQueue.h"

#include <QTest>

#include <QCoro/QCoroTask>

#include <condition_variable>
#include <mutex>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Platform::AudioInputRoute;
using Platform::AudioInputSource;

Q_DECLARE_METATYPE(Tessaline::Platform::AudioInputRoute)

namespace {

// Chunks as the tap received them, from the delivery thread; the tap keeps
// the log alive, since chunks may still arrive after a stop.
struct ChunkLog : std::enable_shared_from_this<ChunkLog>
{
    std::mutex mutex;
    std::vector<SpeechAudioChunk> chunks;

    SpeechCaptureTap tap()
    {
        return [self = shared_from_this()](const SpeechAudioChunk &chunk) {
            const std::lock_guard lock(self->mutex);
            self->chunks.push_back(chunk);
        };
    }
    std::size_t count()
    {
        const std::lock_guard lock(mutex);
        return chunks.size();
    }
};

// Holds the shared start/stop thread until released, so that starts and
// stops can be issued before any of them runs.
class QueueGate
{
public:
    QueueGate()
    {
        SpeechAudioCapture::queue().post([this] {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_open; });
        });
    }
    ~QueueGate() { open(); }
    void open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_wake.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_open = false;
};

AudioInputSource source(QString name, QString bus, QString formFactor = {},
                        AudioInputSource::PortAvailability port = AudioInputSource::PortAvailability::unknown,
                        bool monitor = false, int rate = 48000)
{
    AudioInputSource device;
    device.name = std::move(name);
    device.bus = std::move(bus);
    device.formFactor = std::move(formFactor);
    device.activePort = port;
    device.isMonitor = monitor;
    device.sampleRate = rate;
    device.channels = 2;
    return device;
}

// The platform's capture as a scripted server.
class ScriptedCapture final : public Platform::AudioCapture
{
public:
    std::expected<AudioInputRoute, Platform::AudioCaptureError> route;
    std::optional<Platform::AudioCaptureError> recordFailure;
    QString recorded;

    std::expected<AudioInputRoute, Platform::AudioCaptureError> inputRoute() override { return route; }
    std::expected<std::unique_ptr<Platform::AudioInputStream>, Platform::AudioCaptureError>
    record(const QString &name, int, ReadHandler) override
    {
        if (recordFailure)
            return std::unexpected(*recordFailure);
        recorded = name;
        return std::make_unique<Platform::AudioInputStream>();
    }
};

} // namespace

class SpeechAudioCaptureTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void chunkSizes_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<uint>("frames");
        QTest::newRow("48 kHz") << 48000.0 << 4800u;
        QTest::newRow("44.1 kHz") << 44100.0 << 4410u;
        QTest::newRow("24 kHz") << 24000.0 << 2400u;
        QTest::newRow("16 kHz") << 16000.0 << 1600u;
        QTest::newRow("8 kHz") << 8000.0 << 800u;
        QTest::newRow("half a frame rounds away from zero") << 11025.0 << 1103u;
        QTest::newRow("never fewer than 256") << 2000.0 << 256u;
    }
    void chunkSizes()
    {
        QFETCH(double, rate);
        QFETCH(uint, frames);
        QCOMPARE(SpeechCaptureDelivery::chunkFrames(rate), frames);
    }

    void microphoneChoice_data()
    {
        using Port = AudioInputSource::PortAvailability;
        QTest::addColumn<bool>("preferBuiltIn");
        QTest::addColumn<AudioInputRoute>("route");
        QTest::addColumn<QString>("chosen");
        const AudioInputSource headset = source("bluez_input.00_1B_66.0", "");
        const AudioInputSource taggedHeadset = source("headset", "bluetooth");
        const AudioInputSource internal = source("alsa_input.pci-0000_00_1f.3.analog-stereo", "pci", "internal");
        const AudioInputSource usb = source("alsa_input.usb-Blue_Yeti", "usb", "microphone");
        const AudioInputSource monitor = source("alsa_output.pci.monitor", "pci", "internal", Port::unknown, true);
        const AudioInputSource unplugged = source("alsa_input.pci.mic", "pci", "", Port::unavailable);
        const AudioInputSource socMic = source("alsa_input.platform-sound", "platform");
        QTest::newRow("Bluetooth default, built-in present")
            << true << AudioInputRoute{headset.name, {headset, internal}} << internal.name;
        QTest::newRow("bus says Bluetooth") << true << AudioInputRoute{taggedHeadset.name, {internal, taggedHeadset}}
                                            << internal.name;
        QTest::newRow("preference off") << false << AudioInputRoute{headset.name, {headset, internal}} << headset.name;
        QTest::newRow("USB default stays") << true << AudioInputRoute{usb.name, {usb, internal}} << usb.name;
        QTest::newRow("no live built-in microphone")
            << true << AudioInputRoute{headset.name, {headset, unplugged}} << headset.name;
        QTest::newRow("monitors never count") << true << AudioInputRoute{headset.name, {monitor, headset}} << headset.name;
        QTest::newRow("platform bus without a form factor")
            << true << AudioInputRoute{headset.name, {usb, socMic, headset}} << socMic.name;
        QTest::newRow("a USB headset is not built in")
            << true << AudioInputRoute{headset.name, {usb, headset}} << headset.name;
        QTest::newRow("no default") << true << AudioInputRoute{QString(), {internal}} << QString();
    }
    void microphoneChoice()
    {
        QFETCH(bool, preferBuiltIn);
        QFETCH(AudioInputRoute, route);
        QFETCH(QString, chosen);
        QCOMPARE(MicrophoneSelection::inputSource(preferBuiltIn, route).value_or(QString()), chosen);
    }

    // What the driver makes of the server's answers, with the sentences the
    // user sees.
    void driverOutcomes_data()
    {
        using Kind = Platform::AudioCaptureError::Kind;
        QTest::addColumn<AudioInputRoute>("route");
        QTest::addColumn<int>("routeFailure");
        QTest::addColumn<int>("recordFailure");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        const AudioInputSource mic = source("mic", "pci", "internal");
        const AudioInputRoute working{mic.name, {mic}};
        using Result = SpeechCaptureResult::Kind;
        QTest::newRow("started") << working << -1 << -1 << 0 << int(Result::started) << QString();
        QTest::newRow("no server") << working << int(Kind::noServer) << -1 << 6 << int(Result::failed)
                                   << "No audio input component";
        QTest::newRow("no stream") << working << -1 << int(Kind::noStream) << 3 << int(Result::failed)
                                   << "Couldn't create the audio input";
        QTest::newRow("connect fails") << working << -1 << int(Kind::connectFailed) << 5 << int(Result::failed)
                                       << "Couldn't open the microphone (5)";
        QTest::newRow("fails before running") << working << -1 << int(Kind::startFailed) << 7 << int(Result::failed)
                                              << "Couldn't start the microphone (7)";
        QTest::newRow("no default source") << AudioInputRoute{QString(), {mic}} << -1 << -1 << 0
                                           << int(Result::routeUnavailable) << QString();
        QTest::newRow("default not listed") << AudioInputRoute{"gone", {mic}} << -1 << -1 << 0
                                            << int(Result::routeUnavailable) << QString();
        QTest::newRow("no rate") << AudioInputRoute{"silent", {source("silent", "pci", "internal", {}, false, 0)}} << -1
                                 << -1 << 0 << int(Result::routeUnavailable) << QString();
    }
    void driverOutcomes()
    {
        QFETCH(AudioInputRoute, route);
        QFETCH(int, routeFailure);
        QFETCH(int, recordFailure);
        QFETCH(int, code);
        QFETCH(int, kind);
        QFETCH(QString, message);
        ScriptedCapture capture;
        capture.route = route;
        if (routeFailure >= 0)
            capture.route = std::unexpected(Platform::AudioCaptureError{Platform::AudioCaptureError::Kind(routeFailure), code});
        if (recordFailure >= 0)
            capture.recordFailure = Platform::AudioCaptureError{Platform::AudioCaptureError::Kind(recordFailure), code};
        MicrophoneCaptureDriver driver(capture, [](const AudioInputRoute &r) {
            return MicrophoneSelection::inputSource(true, r);
        });
        const SpeechCaptureResult result = driver.start({});
        QCOMPARE(int(result.kind), kind);
        QCOMPARE(result.message, message);
        QCOMPARE(capture.recorded, kind == int(SpeechCaptureResult::Kind::started) ? route.defaultSource : QString());
    }

    // 512-frame hardware buffers at 48 kHz: a chunk completes every 9.375
    // buffers; each chunk holds exactly 4800 frames in order and carries
    // the time of the buffer its first frame came in; the part-filled
    // chunk at the end never arrives.
    void chunksFollowTheHardwareBuffers()
    {
        const int rate = 48000;
        const std::size_t total = 4800 * 5 + 1234;
        AudioClip ramp{std::vector<float>(total), rate};
        for (std::size_t i = 0; i < total; ++i)
            ramp.samples[i] = float(i) / float(total);
        const QString path = scratchFolder() + QStringLiteral("/ramp.wav");
        QVERIFY(writeWav(path, ramp));

        auto driver = std::make_shared<FileCaptureDriver>(path, 512);
        SpeechAudioCapture capture(driver);
        const auto log = std::make_shared<ChunkLog>();
        const SpeechCaptureResult result = QCoro::waitFor(capture.start(log->tap()));
        QCOMPARE(result, SpeechCaptureResult::started());
        QTRY_COMPARE(log->count(), std::size_t(5));
        QTest::qWait(50);
        QCOMPARE(log->count(), std::size_t(5));
        for (std::size_t k = 0; k < 5; ++k) {
            const SpeechAudioChunk &chunk = log->chunks[k];
            QCOMPARE(chunk.samples.size(), std::size_t(4800));
            QCOMPARE(chunk.samples.front(), ramp.samples[k * 4800]);
            QCOMPARE(chunk.samples.back(), ramp.samples[k * 4800 + 4799]);
            const std::int64_t buffer = std::int64_t(k * 4800 / 512) * 512;
            QCOMPARE(chunk.time.sampleTime, buffer);
            QCOMPARE(chunk.time.sampleRate, double(rate));
            QCOMPARE(chunk.time.hostTime, FileCaptureDriver::firstReadTime + seconds(double(buffer) / rate));
        }
        capture.stop();
    }

    // A start that a stop or a second start overtakes before it runs opens
    // nothing; one overtaken while it opens the device closes it again.
    void overtakenStartsAreCancelled()
    {
        const AudioClip tone{std::vector<float>(4800, 0.25f), 48000};
        const QString path = scratchFolder() + QStringLiteral("/tone.wav");
        QVERIFY(writeWav(path, tone));
        auto driver = std::make_shared<FileCaptureDriver>(path, 480);
        SpeechAudioCapture capture(driver);
        const auto log = std::make_shared<ChunkLog>();
        {
            QueueGate gate;
            auto stopped = capture.start(log->tap());
            capture.stop();
            auto first = capture.start(log->tap());
            auto second = capture.start(log->tap());
            gate.open();
            QCOMPARE(QCoro::waitFor(std::move(stopped)), SpeechCaptureResult::cancelled());
            QCOMPARE(QCoro::waitFor(std::move(first)), SpeechCaptureResult::cancelled());
            QCOMPARE(QCoro::waitFor(std::move(second)), SpeechCaptureResult::started());
        }
        QCOMPARE(driver->opens(), 1);
        QVERIFY(driver->isOpen());

        driver->holdStarts();
        auto building = capture.start(log->tap());
        QTRY_VERIFY(driver->startIsHeld());
        capture.stop();
        driver->releaseStarts();
        QCOMPARE(QCoro::waitFor(std::move(building)), SpeechCaptureResult::cancelled());
        QCOMPARE(driver->opens(), 2);
        QTRY_VERIFY(!driver->isOpen());
    }
};

QTEST_GUILESS_MAIN(SpeechAudioCaptureTest)
#include "SpeechAudioCaptureTest.moc"
