#include "ManualClock.h"
#include "ModelHub.h"
#include "PrivatePulseAudio.h"
#include "SpeechFixtures.h"
#include "TaskProbe.h"

#include "Platform/Linux/PulseAudioCapture.h"
#include "Tessaline/Speech/DictationAudioGate.h"
#include "Tessaline/Speech/DictationRecording.h"
#include "Tessaline/Speech/MicrophoneCaptureDriver.h"
#include "Tessaline/Speech/SpeechAudioCapture.h"
#include "Tessaline/Speech/TdtRuntime.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include <sys/stat.h>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

std::vector<float> windows(const std::vector<float> &levels, std::size_t tail = 0)
{
    // One 20 ms window per level, each sample at that level (so its mean
    // square is the level squared), then `tail` silent samples.
    std::vector<float> samples;
    for (const float level : levels)
        samples.insert(samples.end(), DictationAudioGate::windowSamples, level);
    samples.insert(samples.end(), tail, 0.0f);
    return samples;
}

mode_t modeOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 0777 : 0;
}

// A recogniser that stands where the platform's would: it notes when each
// job runs, how many run at once, and fails the jobs marked to fail.
struct Transcriptions
{
    std::mutex mutex;
    QStringList started;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> loads{0};
    std::atomic<int> failingLoads{0};
};

class ScriptedDecoder final : public Platform::SpeechDecoder
{
public:
    explicit ScriptedDecoder(std::shared_ptr<Transcriptions> log) : m_log(std::move(log)) {}

    // The first sample names the job: 0.25 "first", 0.5 "second" (which
    // fails), 0.75 "third".
    std::expected<QString, Platform::SpeechDecoderError> transcribe(std::span<const float> samples) override
    {
        const QString name = samples[0] < 0.3f ? "first" : samples[0] < 0.6f ? "second" : "third";
        {
            const std::lock_guard lock(m_log->mutex);
            m_log->started << name;
        }
        const int now = ++m_log->running;
        m_log->mostAtOnce = std::max(m_log->mostAtOnce.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        --m_log->running;
        if (name == QLatin1String("second"))
            return std::unexpected(Platform::SpeechDecoderError{"The recording couldn’t be transcribed."});
        return "  " + name + " words \n";
    }

private:
    std::shared_ptr<Transcriptions> m_log;
};

TdtRuntime::Loader scriptedLoader(std::shared_ptr<Transcriptions> log)
{
    return [log](const QString &) -> std::expected<std::unique_ptr<Platform::SpeechDecoder>, Platform::SpeechDecoderError> {
        ++log->loads;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (log->failingLoads > 0) {
            --log->failingLoads;
            return std::unexpected(Platform::SpeechDecoderError{Platform::SpeechDecoder::couldNotLoad});
        }
        return std::make_unique<ScriptedDecoder>(log);
    };
}

// The model store over a root of the test's own: a tiny "dictation" role
// from a package folder of the test's own, or the desktop's recogniser of
// the installed speech package in that role.
struct Models
{
    explicit Models(bool real)
    {
        LocalSpeechModels::Locations locations = LocalSpeechModels::defaultLocations();
        locations.root = folder.filePath("LocalModels");
        locations.temporary = folder.path();
        locations.hub = QUrl();
        if (real) {
            useDesktopRecogniserForDictation(
                locations, qEnvironmentVariable("TESSALINE_SOURCE_DIR") + "/Resources/Assets/LocalSpeechModels.json", folder.path());
        } else {
            QDir().mkpath(folder.filePath("package"));
            QFile model(folder.filePath("package/model.bin"));
            model.open(QIODevice::WriteOnly);
            model.write("weights");
            locations.packageFolder = [path = folder.filePath("package")](const QString &) { return path; };
            locations.manifest = folder.filePath("manifest.json");
            QFile manifest(locations.manifest);
            manifest.open(QIODevice::WriteOnly);
            manifest.write(QJsonDocument(QJsonArray{QJsonObject{
                                             {"role", "dictation"},
                                             {"repository", "tessaline/test"},
                                             {"revision", "main"},
                                             {"files", QJsonArray{QJsonObject{
                                                           {"path", "model.bin"}, {"remotePath", "model.bin"}, {"bytes", 7}}}},
                                         }})
                               .toJson());
        }
        store = std::make_unique<LocalSpeechModels>(http, defaults, locations,
                                                    [](const QString &) { return std::nullopt; });
    }

    QTemporaryDir folder;
    ManualClock clock;
    HttpSession http{clock};
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    std::unique_ptr<LocalSpeechModels> store;
};

} // namespace

class TdtRuntimeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void audioGate_data()
    {
        QTest::addColumn<std::vector<float>>("samples");
        QTest::addColumn<bool>("voice");
        const float above = std::sqrt(DictationAudioGate::loudMeanSquare) * 1.01f;
        const float below = std::sqrt(DictationAudioGate::loudMeanSquare) * 0.99f;
        QTest::newRow("nothing") << std::vector<float>{} << false;
        QTest::newRow("1599 loud samples") << std::vector<float>(1599, 0.5f) << false;
        QTest::newRow("1600 silent samples") << std::vector<float>(1600, 0.0f) << false;
        QTest::newRow("five windows just above") << windows({above, above, above, above, above}) << true;
        QTest::newRow("five windows just below") << windows({below, below, below, below, below}) << false;
        QTest::newRow("four loud windows, spread")
            << windows({0.1f, 0, 0, 0.1f, 0, 0, 0, 0.1f, 0, 0.1f, 0, 0, 0, 0}) << false;
        QTest::newRow("five loud windows, spread")
            << windows({0.1f, 0, 0, 0.1f, 0, 0, 0, 0.1f, 0, 0.1f, 0, 0, 0.1f, 0}) << true;
        std::vector<float> broken = windows({0.1f, 0.1f, 0.1f, 0.1f, 0.1f});
        std::fill(broken.begin() + 320, broken.begin() + 640, std::numeric_limits<float>::infinity());
        QTest::newRow("a window that is not finite is not loud") << broken << false;
        // The last window is 10 samples long and judged on its own length.
        std::vector<float> shortTail = windows({0.1f, 0.1f, 0.1f, 0.1f, 0, 0});
        shortTail.insert(shortTail.end(), 10, 0.1f);
        QTest::newRow("a short last window counts") << shortTail << true;
    }
    void audioGate()
    {
        QFETCH(std::vector<float>, samples);
        QFETCH(bool, voice);
        QCOMPARE(DictationAudioGate::hasVoiceEnergy(samples), voice);
    }

    // The recording is a file only between the first append and the
    // taking (or the recording's end), and only its owner may open it; its
    // samples come back at 16 kHz.
    void recordingLifetime()
    {
        QTemporaryDir folder;
        std::vector<float> tone(48000);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = float(0.3 * std::sin(2 * M_PI * 440 * double(i) / 48000));
        QString path;
        {
            DictationRecording recording(folder.path());
            path = recording.path();
            QVERIFY(QFileInfo(path).fileName().startsWith("brackwel-"));
            QVERIFY(path.endsWith(".wav"));
            QVERIFY(!QFile::exists(path));
            QVERIFY(recording.takeSamples().value().empty());
            QVERIFY(recording.append(std::span(tone).first(24000), 48000));
            QVERIFY(QFile::exists(path));
            QCOMPARE(modeOf(path), mode_t(0600));
            QVERIFY(recording.append(std::span(tone).subspan(24000), 48000));
            QVERIFY(!recording.append(std::span(tone).first(10), 44100));

            const auto samples = recording.takeSamples();
            QVERIFY(samples);
            QVERIFY(!QFile::exists(path));
            QVERIFY(std::abs(double(samples->size()) - 16000) <= 16);
            QVERIFY(std::abs(rootMeanSquare(*samples) - 0.3 / std::sqrt(2.0)) < 0.01);
            QVERIFY(recording.takeSamples().value().empty());

            QVERIFY(recording.append(std::span(tone).first(100), 48000));
            QVERIFY(QFile::exists(path));
        }
        QVERIFY(!QFile::exists(path));

        // A file planted at the name is neither followed nor reused.
        DictationRecording planted(folder.path());
        QVERIFY(QFile::link(folder.filePath("elsewhere"), planted.path()));
        QVERIFY(!planted.append(std::span(tone).first(100), 48000));
        QVERIFY(!QFile::exists(folder.filePath("elsewhere")));
    }

    // Recordings a crash left are removed at launch: this user's own files
    // of that name, never a link or another name.
    void leftoverRecordings()
    {
        QTemporaryDir folder;
        for (const QString name : {"brackwel-A.wav", "brackwel-B.wav", "brackwel-model-C", "notes.wav"}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(folder.filePath("notes.wav"), folder.filePath("brackwel-link.wav")));
        QCOMPARE(DictationRecording::removeLeftovers(folder.path()), 2);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::System, QDir::Name),
                 (QStringList{"brackwel-link.wav", "brackwel-model-C", "notes.wav"}));
    }

    // A silent recording never loads the recogniser or asks for the models.
    void silenceLoadsNothing()
    {
        Models models(false);
        auto log = std::make_shared<Transcriptions>();
        TdtRuntime runtime(*models.store, scriptedLoader(log));
        QCOMPARE(QCoro::waitFor(runtime.transcribe(std::vector<float>(32000, 0.0f))), QString());
        QCOMPARE(QCoro::waitFor(runtime.transcribe({})), QString());
        QCOMPARE(log->loads.load(), 0);
        QVERIFY(!QDir(models.folder.filePath("LocalModels")).exists());
    }

    // Callers that ask while the recogniser loads share one load; a failed
    // load is tried again by the next caller.
    void oneLoadForEveryCaller()
    {
        Models models(false);
        auto log = std::make_shared<Transcriptions>();
        log->failingLoads = 1;
        TdtRuntime runtime(*models.store, scriptedLoader(log));
        TaskProbe first(runtime.readyManager());
        TaskProbe second(runtime.readyManager());
        QTRY_VERIFY(first.isDone() && second.isDone());
        QCOMPARE(first.value().error().message, Platform::SpeechDecoder::couldNotLoad);
        QCOMPARE(second.value().error().message, Platform::SpeechDecoder::couldNotLoad);
        QCOMPARE(log->loads.load(), 1);

        TaskProbe third(runtime.readyManager());
        TaskProbe fourth(runtime.readyManager());
        QTRY_VERIFY(third.isDone() && fourth.isDone());
        QVERIFY(third.value() && fourth.value());
        QCOMPARE(log->loads.load(), 2);
        QVERIFY(QCoro::waitFor(runtime.readyManager()));
        QCOMPARE(log->loads.load(), 2);
    }

    // Transcriptions asked for at once run one after another in that order,
    // also after one fails, and each caller gets its own text.
    void transcriptionsRunInTurn()
    {
        Models models(false);
        auto log = std::make_shared<Transcriptions>();
        TdtRuntime runtime(*models.store, scriptedLoader(log));
        auto loud = [](float mark) {
            std::vector<float> samples(3200, 0.1f);
            samples[0] = mark;
            return samples;
        };
        TaskProbe first(runtime.transcribe(loud(0.25f)));
        TaskProbe second(runtime.transcribe(loud(0.5f)));
        TaskProbe third(runtime.transcribe(loud(0.75f)));
        QTRY_VERIFY(first.isDone() && second.isDone() && third.isDone());
        QCOMPARE(first.value().value(), QStringLiteral("first words"));
        QCOMPARE(second.value().error().kind, TdtError::Kind::transcription);
        QCOMPARE(third.value().value(), QStringLiteral("third words"));
        QCOMPARE(log->started, (QStringList{"first", "second", "third"}));
        QCOMPARE(log->mostAtOnce.load(), 1);
        QCOMPARE(log->loads.load(), 1);
    }

    // The application's own manifest entry for the accurate recogniser,
    // published by a hub on loopback as the public hub serves NVIDIA's
    // checkpoint: it is downloaded and verified, made into its weight cache
    // in the role's folder once, and transcribes speech into the text an
    // independent pass over the same weights finds.
    void theTransducerHearsWhatTheReferenceHears()
    {
        QTemporaryDir folder;
        const QString published = folder.filePath(QStringLiteral("published"));
        const auto speech = speak(QStringLiteral("what is the weather like in paris tomorrow"), QStringLiteral("slt"), 16000,
                                  0.3, folder.path());
        QVERIFY(speech);
        // 16-bit samples, as the reference reads them; the runtime hears the same.
        std::vector<float> samples;
        QByteArray pcm;
        for (const float sample : speech->samples) {
            const auto value = static_cast<std::int16_t>(std::clamp(std::lround(sample * 32768.0f), -32768L, 32767L));
            samples.push_back(float(value) / 32768.0f);
            pcm.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
        }
        const QString wave = folder.filePath(QStringLiteral("question.wav"));
        QFile waveFile(wave);
        QVERIFY(waveFile.open(QIODevice::WriteOnly));
        const auto word = [](quint32 value, int bytes) {
            QByteArray out;
            for (int i = 0; i < bytes; ++i)
                out.append(char((value >> (8 * i)) & 0xff));
            return out;
        };
        waveFile.write("RIFF" + word(quint32(36 + pcm.size()), 4) + "WAVEfmt " + word(16, 4) + word(1, 2) + word(1, 2)
                       + word(16000, 4) + word(32000, 4) + word(2, 2) + word(16, 2) + "data" + word(quint32(pcm.size()), 4) + pcm);
        waveFile.close();
        QProcess generator;
        generator.start(qEnvironmentVariable("TESSALINE_PYTHON3", QStringLiteral("/usr/bin/python3")),
                        {qEnvironmentVariable("TESSALINE_SOURCE_DIR") + QStringLiteral("/Tests/Support/SpeechModel/make_nemo.py"),
                         QStringLiteral("--out"), published, QStringLiteral("--shape"), QStringLiteral("tiny"),
                         QStringLiteral("--audio"), QStringLiteral("question=") + wave});
        QVERIFY(generator.waitForFinished(120000));
        QVERIFY2(generator.exitCode() == 0, generator.readAllStandardError().constData());
        QFile referenceFile(QDir(published).filePath(QStringLiteral("reference.json")));
        QVERIFY(referenceFile.open(QIODevice::ReadOnly));
        const QJsonObject reference = QJsonDocument::fromJson(referenceFile.readAll())
                                          .object()
                                          .value(QStringLiteral("cases"))
                                          .toObject()
                                          .value(QStringLiteral("question"))
                                          .toObject();

        // Published under the name the manifest gives it.
        const QString manifestPath = qEnvironmentVariable("TESSALINE_SOURCE_DIR") + "/Resources/Assets/LocalSpeechModels.json";
        QFile manifestFile(manifestPath);
        QVERIFY(manifestFile.open(QIODevice::ReadOnly));
        QJsonObject entry;
        for (const QJsonValue model : QJsonDocument::fromJson(manifestFile.readAll()).array())
            if (model.toObject().value(QStringLiteral("role")).toString() == QLatin1String("dictation"))
                entry = model.toObject();
        const QString repository = entry.value(QStringLiteral("repository")).toString();
        const QString file = entry.value(QStringLiteral("files")).toArray().first().toObject().value(QStringLiteral("path")).toString();
        QCOMPARE(repository, QStringLiteral("nvidia/parakeet-tdt-0.6b-v2"));
        QVERIFY(QFile::rename(QDir(published).filePath(QStringLiteral("model.nemo")), QDir(published).filePath(file)));

        ManualClock clock;
        HttpSession http(clock);
        Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
        ModelHub hub(clock);
        QVERIFY(hub.listening);
        hub.publish(repository, published, {file});
        LocalSpeechModels::Locations locations = LocalSpeechModels::defaultLocations();
        locations.manifest = manifestPath;
        locations.root = folder.filePath(QStringLiteral("LocalModels"));
        locations.temporary = folder.path();
        locations.hub = QUrl(hub.baseURL());
        LocalSpeechModels models(http, defaults, locations, [](const QString &) { return std::nullopt; });
        // The reference computes in full precision; so does this load.
        SpeechModel::LoadOptions fullPrecision;
        fullPrecision.precision = SpeechModel::WeightPrecision::f32;
        TdtRuntime runtime(models, TdtRuntime::transducerLoader(fullPrecision));
        const auto text = QCoro::waitFor(runtime.transcribe(samples));
        QVERIFY2(text, text ? "" : qPrintable(text.error().message));
        QVERIFY(!text->isEmpty());
        QCOMPARE(*text, reference.value(QStringLiteral("text")).toString().trimmed());
        // One checkpoint, one cache beside it, and a second transcription
        // from the same load.
        const QDir role(locations.root + QLatin1Char('/') + QStringLiteral("dictation-") + entry.value(QStringLiteral("revision")).toString());
        QCOMPARE(role.entryList({QStringLiteral("*.weights")}, QDir::Files).size(), 1);
        QCOMPARE(QCoro::waitFor(runtime.transcribe(samples)).value(), *text);
    }

    // Speech spoken into the microphone of a private sound server, captured
    // through the real driver, kept in a recording and transcribed by the
    // accurate recogniser over the installed model: the exact phrase under
    // a grammar, its key words under the language model.
    void hearsWhatWasSaid_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QString>("grammar");
        QTest::addColumn<QStringList>("heard");
        const QString grammar = QStringLiteral("#JSGF V1.0; grammar question; public <question> = what is the weather "
                                               "like in (paris | london | berlin) (today | tomorrow);");
        QTest::newRow("grammar") << "slt" << grammar
                                 << QStringList{"what is the weather like in paris tomorrow"};
        QTest::newRow("language model") << "rms" << QString() << QStringList{"weather", "paris", "tomorrow"};
    }
    void hearsWhatWasSaid()
    {
        QFETCH(QString, voice);
        QFETCH(QString, grammar);
        QFETCH(QStringList, heard);
        const auto speech = speak(QStringLiteral("what is the weather like in paris tomorrow"), voice, 48000, 0.6,
                                  scratchFolder());
        QVERIFY(speech);
        PrivatePulseAudio pulse({{QStringLiteral("internal_mic"), QStringLiteral("device.form_factor=internal"), 48000}});
        QVERIFY2(pulse.isRunning(), qPrintable(pulse.problem()));
        QVERIFY(pulse.setDefaultSource(QStringLiteral("internal_mic")));

        Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
        DefaultsKey::registerDefaults(defaults);
        Platform::PulseAudioCapture platform(std::make_shared<Platform::PulseAudioContext>());
        SpeechAudioCapture capture(std::make_shared<MicrophoneCaptureDriver>(platform, defaults));
        QTemporaryDir folder;
        auto recording = std::make_shared<DictationRecording>(folder.path());
        // The recording is appended to from the delivery thread, one chunk
        // at a time; the test reads it only after the last chunk.
        auto frames = std::make_shared<std::atomic<std::size_t>>(0);
        auto modeSeen = std::make_shared<std::atomic<int>>(0);
        QVERIFY(!QFile::exists(recording->path()));
        QCOMPARE(QCoro::waitFor(capture.start([recording, frames, modeSeen](const SpeechAudioChunk &chunk) {
                     if (recording->append(chunk) && frames->fetch_add(chunk.samples.size()) == 0)
                         *modeSeen = int(modeOf(recording->path()));
                 })),
                 SpeechCaptureResult::started());
        pulse.play(QStringLiteral("internal_mic"), speech->samples);
        const std::size_t expected = speech->samples.size() / 4800 * 4800;
        QTRY_VERIFY_WITH_TIMEOUT(frames->load() >= expected, 30000);
        capture.stop();
        // Chunks may still be on their way after the stop; once the capture
        // has let its tap go, none is.
        QTRY_COMPARE(recording.use_count(), 1);
        QCOMPARE(*modeSeen, 0600);

        const auto samples = recording->takeSamples();
        QVERIFY(samples);
        QVERIFY(!QFile::exists(recording->path()));
        QVERIFY(std::abs(double(samples->size()) - double(expected) / 3) <= 16);

        Models models(true);
        TdtRuntime runtime(*models.store, TdtRuntime::accurateLoader(grammar));
        const auto text = QCoro::waitFor(runtime.transcribe(*samples));
        QVERIFY2(text, text ? "" : qPrintable(text.error().message));
        if (!grammar.isEmpty()) {
            QCOMPARE(*text, heard.first());
        } else {
            for (const QString &word : heard)
                QVERIFY2(text->split(' ').contains(word), qPrintable(*text));
        }
    }
};

QTEST_GUILESS_MAIN(TdtRuntimeTest)
#include "TdtRuntimeTest.moc"
