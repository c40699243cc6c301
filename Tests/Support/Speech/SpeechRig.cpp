#include "SpeechRig.h"

#include "Tessaline/Speech/LocalSpeechModels.h"
#include "Tessaline/Speech/ParakeetRuntime.h"
#include "Tessaline/Speech/SpeechService.h"
#include "Tessaline/Speech/TdtRuntime.h"
#include "Tessaline/Core/PreferencesStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace Tessaline::Testing {

// The microphone.

SpeechCaptureResult ScriptedMicrophone::start(SpeechCaptureTap tap)
{
    {
        std::unique_lock hold(m_holdLock);
        m_released.wait(hold, [this] { return !m_hold; });
    }
    ++m_starts;
    const std::lock_guard lock(m_lock);
    SpeechCaptureResult result = SpeechCaptureResult::started();
    if (!m_results.empty()) {
        result = m_results.front();
        m_results.pop_front();
    }
    if (result.kind == SpeechCaptureResult::Kind::started) {
        m_tap = std::move(tap);
        m_sampleTime = 0;
    }
    return result;
}

void ScriptedMicrophone::holdStarts()
{
    const std::lock_guard hold(m_holdLock);
    m_hold = true;
}

void ScriptedMicrophone::releaseStarts()
{
    {
        const std::lock_guard hold(m_holdLock);
        m_hold = false;
    }
    m_released.notify_all();
}

void ScriptedMicrophone::stop()
{
    const std::lock_guard lock(m_lock);
    m_tap = nullptr;
}

void ScriptedMicrophone::queueStartResults(const QList<SpeechCaptureResult> &results)
{
    const std::lock_guard lock(m_lock);
    m_results.insert(m_results.end(), results.begin(), results.end());
}

bool ScriptedMicrophone::isOpen() const
{
    const std::lock_guard lock(m_lock);
    return bool(m_tap);
}

bool ScriptedMicrophone::speak(std::vector<float> samples, double sampleRate)
{
    SpeechCaptureTap tap;
    SpeechAudioChunk chunk;
    {
        const std::lock_guard lock(m_lock);
        if (!m_tap)
            return false;
        tap = m_tap;
        chunk.time = {Duration::zero(), m_sampleTime, sampleRate};
        m_sampleTime += std::int64_t(samples.size());
    }
    chunk.samples = std::move(samples);
    tap(chunk);
    return true;
}

std::vector<float> ScriptedMicrophone::tone(double rms, double seconds, double sampleRate)
{
    std::vector<float> samples(std::size_t(seconds * sampleRate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(rms * std::sqrt(2.0) * std::sin(2 * M_PI * 440 * double(i) / sampleRate));
    return samples;
}

// The streaming recogniser.

void StreamingScript::reportPartial(const QString &text)
{
    StreamingSpeechRecognizer::TextCallback callback;
    {
        const std::lock_guard guard(lock);
        callback = partial;
    }
    if (callback)
        callback(text);
}

void StreamingScript::reportEndOfUtterance(const QString &text)
{
    StreamingSpeechRecognizer::TextCallback callback;
    {
        const std::lock_guard guard(lock);
        callback = endOfUtterance;
    }
    if (callback)
        callback(text);
}

std::size_t StreamingScript::bufferCount() const
{
    const std::lock_guard guard(lock);
    return buffers;
}

int StreamingScript::resetCount() const
{
    const std::lock_guard guard(lock);
    return resets;
}

namespace {

class ScriptedStreamingRecognizer final : public StreamingSpeechRecognizer
{
public:
    explicit ScriptedStreamingRecognizer(std::shared_ptr<StreamingScript> script) : m_script(std::move(script)) {}

    void reset() override
    {
        const std::lock_guard guard(m_script->lock);
        ++m_script->resets;
        m_revealed = 0;
        m_ended = false;
    }
    void setPartialCallback(TextCallback callback) override
    {
        const std::lock_guard guard(m_script->lock);
        m_script->partial = std::move(callback);
    }
    void setEndOfUtteranceCallback(TextCallback callback) override
    {
        const std::lock_guard guard(m_script->lock);
        m_script->endOfUtterance = std::move(callback);
    }
    std::expected<void, QString> process(const SpeechAudioChunk &buffer) override
    {
        TextCallback report;
        QString text;
        {
            const std::lock_guard guard(m_script->lock);
            ++m_script->buffers;
            m_script->frames += buffer.samples.size();
            if (m_script->failProcess)
                return std::unexpected(*std::exchange(m_script->failProcess, std::nullopt));
            if (m_revealed < m_script->words.size()) {
                ++m_revealed;
                text = m_script->words.mid(0, m_revealed).join(QLatin1Char(' '));
                report = m_script->partial;
            } else if (m_script->endsUtterance && !m_ended && !m_script->words.isEmpty()) {
                m_ended = true;
                text = m_script->words.join(QLatin1Char(' '));
                report = m_script->endOfUtterance;
            }
        }
        if (report)
            report(text);
        return {};
    }
    std::expected<QString, QString> finish() override
    {
        const std::lock_guard guard(m_script->lock);
        ++m_script->finishes;
        if (m_script->failFinish)
            return std::unexpected(*m_script->failFinish);
        if (m_script->finishText)
            return *m_script->finishText;
        return m_script->words.mid(0, m_revealed).join(QLatin1Char(' '));
    }

private:
    std::shared_ptr<StreamingScript> m_script;
    qsizetype m_revealed = 0;
    bool m_ended = false;
};

class ScriptedAccurateDecoder final : public Platform::SpeechDecoder
{
public:
    explicit ScriptedAccurateDecoder(std::shared_ptr<AccurateScript> script) : m_script(std::move(script)) {}

    std::expected<QString, Platform::SpeechDecoderError> transcribe(std::span<const float>) override
    {
        const std::lock_guard guard(m_script->lock);
        ++m_script->runs;
        if (m_script->failure)
            return std::unexpected(Platform::SpeechDecoderError{*m_script->failure});
        return m_script->text;
    }

private:
    std::shared_ptr<AccurateScript> m_script;
};

class ScriptedRecognizer final : public Platform::SpeechRecognizer
{
public:
    ScriptedRecognizer(ScriptedSpeechRecognition &recognition, QLocale locale)
        : m_recognition(recognition), m_locale(std::move(locale))
    {
    }

    [[nodiscard]] QLocale locale() const override { return m_locale; }
    [[nodiscard]] bool isAvailable() const override { return m_recognition.available; }
    [[nodiscard]] bool supportsOnDeviceRecognition() const override { return m_recognition.onDevice; }
    std::shared_ptr<Platform::SpeechRecognitionTask> recognitionTask(std::shared_ptr<Platform::SpeechAudioBufferRequest> request,
                                                                     ResultHandler handler) override
    {
        auto task = std::make_shared<ScriptedRecognitionTask>(std::move(request), std::move(handler));
        m_recognition.record(task);
        return task;
    }

private:
    ScriptedSpeechRecognition &m_recognition;
    QLocale m_locale;
};

} // namespace

// The desktop recogniser.

ScriptedRecognitionTask::ScriptedRecognitionTask(std::shared_ptr<Platform::SpeechAudioBufferRequest> request,
                                                 Platform::SpeechRecognizer::ResultHandler handler)
    : m_request(std::move(request)), m_handler(std::move(handler))
{
    m_request->attach({
        .audio = [this](std::vector<float> samples, double) { m_frames += samples.size(); },
        .end = [this] { m_ended = true; },
    });
}

void ScriptedRecognitionTask::deliver(const std::optional<QString> &text, bool isFinal, bool hadError)
{
    if (text)
        m_handler(Platform::SpeechRecognitionResult{*text, isFinal}, hadError);
    else
        m_handler(std::nullopt, hadError);
}

std::shared_ptr<Platform::SpeechRecognizer> ScriptedSpeechRecognition::recognizer(const QLocale &locale)
{
    for (const QLocale &served : locales)
        if (served.name() == locale.name())
            return std::make_shared<ScriptedRecognizer>(*this, locale);
    return nullptr;
}

QList<std::shared_ptr<ScriptedRecognitionTask>> ScriptedSpeechRecognition::tasks() const
{
    const std::lock_guard lock(m_lock);
    return m_tasks;
}

std::shared_ptr<ScriptedRecognitionTask> ScriptedSpeechRecognition::lastTask() const
{
    const std::lock_guard lock(m_lock);
    return m_tasks.isEmpty() ? nullptr : m_tasks.last();
}

void ScriptedSpeechRecognition::record(std::shared_ptr<ScriptedRecognitionTask> task)
{
    const std::lock_guard lock(m_lock);
    m_tasks << std::move(task);
}

// The rig.

SpeechRig::SpeechRig(Clock &clock)
    : clock(clock), m_http(clock),
      m_defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"))
{
    privacy.statuses.insert(Platform::PrivacyAccess::Kind::microphone, Platform::PrivacyAccess::Status::granted);
    privacy.statuses.insert(Platform::PrivacyAccess::Kind::speech, Platform::PrivacyAccess::Status::granted);
    // A tiny model for both recognisers' roles, installed from a package
    // folder of the rig's own.
    QDir().mkpath(m_folder.filePath(QStringLiteral("package")));
    QFile model(m_folder.filePath(QStringLiteral("package/model.bin")));
    if (model.open(QIODevice::WriteOnly))
        model.write("weights");
    QJsonArray roles;
    for (const QString &role : {QStringLiteral("listener"), QStringLiteral("dictation")})
        roles.append(QJsonObject{
            {QStringLiteral("role"), role},
            {QStringLiteral("repository"), QStringLiteral("tessaline/test")},
            {QStringLiteral("revision"), QStringLiteral("main")},
            {QStringLiteral("files"), QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("model.bin")},
                                                             {QStringLiteral("remotePath"), QStringLiteral("model.bin")},
                                                             {QStringLiteral("bytes"), 7}}}},
        });
    QFile manifest(m_folder.filePath(QStringLiteral("manifest.json")));
    if (manifest.open(QIODevice::WriteOnly))
        manifest.write(QJsonDocument(roles).toJson());
}

SpeechRig::~SpeechRig() = default;

QList<std::shared_ptr<ScriptedMicrophone>> SpeechRig::microphones() const
{
    const std::lock_guard lock(m_microphonesLock);
    return m_microphones;
}

std::shared_ptr<ScriptedMicrophone> SpeechRig::lastMicrophone() const
{
    const std::lock_guard lock(m_microphonesLock);
    return m_microphones.isEmpty() ? nullptr : m_microphones.last();
}

SpeechPlatform SpeechRig::platform()
{
    SpeechPlatform speech;
    speech.microphone = [this]() -> std::shared_ptr<SpeechCaptureDriver> {
        auto microphone = std::make_shared<ScriptedMicrophone>();
        if (m_holdNewStarts)
            microphone->holdStarts();
        const std::lock_guard lock(m_microphonesLock);
        m_microphones << microphone;
        return microphone;
    };
    speech.recognition = recognition;
    speech.streamingLoader = [script = streaming](const QString &)
        -> std::expected<std::unique_ptr<StreamingSpeechRecognizer>, QString> {
        const std::lock_guard guard(script->lock);
        ++script->loads;
        if (script->failLoad)
            return std::unexpected(*script->failLoad);
        return std::make_unique<ScriptedStreamingRecognizer>(script);
    };
    speech.accurateLoader = [script = accurate](const QString &)
        -> std::expected<std::unique_ptr<Platform::SpeechDecoder>, Platform::SpeechDecoderError> {
        return std::make_unique<ScriptedAccurateDecoder>(script);
    };
    speech.modelLocations.manifest = m_folder.filePath(QStringLiteral("manifest.json"));
    speech.modelLocations.root = m_folder.filePath(QStringLiteral("LocalModels"));
    speech.modelLocations.temporary = m_folder.path();
    speech.modelLocations.packageFolder = [path = m_folder.filePath(QStringLiteral("package"))](const QString &) {
        return path;
    };
    speech.modelLocations.hub = QUrl();
    speech.locale = [this] { return locale; };
    return speech;
}

void SpeechRig::build()
{
    if (m_engines)
        return;
    SpeechPlatform speech = platform();
    m_models = std::make_unique<LocalSpeechModels>(m_http, m_defaults, speech.modelLocations,
                                                   [](const QString &) { return std::nullopt; });
    m_accurate = std::make_unique<TdtRuntime>(*m_models, speech.accurateLoader);
    m_streaming = std::make_unique<ParakeetRuntime>(*m_models, *m_accurate, speech.locale, speech.streamingLoader);
    m_engines = std::make_unique<SpeechEngines>(SpeechEngines{
        .clock = clock,
        .streaming = *m_streaming,
        .accurate = *m_accurate,
        .models = *m_models,
        .microphone = speech.microphone,
        .recognition = *recognition,
        .privacy = privacy,
        .locale = speech.locale,
        .localDictation =
            {
                .isReady = [this] { return localDictationReady; },
                .prepare = [this] { ++localDictationPreparations; },
                .message = [this] { return localDictationMessage; },
            },
        .contextualStrings = [this] { return contextualStrings; },
        .speaking = {.output = audio ? audio : output.get(), .defaults = defaults ? defaults : &m_defaults, .analytics = analytics},
    });
}

const SpeechEngines &SpeechRig::engines()
{
    build();
    return *m_engines;
}

ParakeetRuntime &SpeechRig::streamingRuntime()
{
    build();
    return *m_streaming;
}

TdtRuntime &SpeechRig::accurateRuntime()
{
    build();
    return *m_accurate;
}

LocalSpeechModels &SpeechRig::models()
{
    build();
    return *m_models;
}

void SpeechRig::stageOutput(SpeechService &service, SpeechOutputPhase phase)
{
    service.moveOutput(phase, "staged by a test");
}

void SpeechRig::moveInput(SpeechService &service, SpeechInputState phase, const char *reason)
{
    service.moveInput(phase, reason);
}

} // namespace Tessaline::Testing
