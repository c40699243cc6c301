#pragma once

#include "FakePrivacyAccess.h"
#include "VirtualAudioOutput.h"

#include "Platform/SpeechRecognizer.h"
#include "Tessaline/Speech/SpeechCaptureDriver.h"
#include "Tessaline/Speech/SpeechEngines.h"
#include "Tessaline/Speech/SpeechPhases.h"
#include "Tessaline/Speech/StreamingSpeechRecognizer.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"

#include <QList>
#include <QLocale>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Tessaline {
class ProductAnalytics;
class SpeechService;
} // namespace Tessaline

namespace Tessaline::Testing {

// A microphone the test speaks into: each speak() hands one chunk to the
// running capture's tap, on the calling thread. Starts succeed unless the
// test queued other results.
class ScriptedMicrophone final : public SpeechCaptureDriver
{
public:
    SpeechCaptureResult start(SpeechCaptureTap tap) override;
    void stop() override;

    // The results of the next starts, in order.
    void queueStartResults(const QList<SpeechCaptureResult> &results);
    [[nodiscard]] int starts() const { return m_starts.load(); }
    [[nodiscard]] bool isOpen() const;
    // While held, a start waits until released (the microphone is slow to
    // answer).
    void holdStarts();
    void releaseStarts();
    // One chunk of samples at `sampleRate`; false when the microphone is closed.
    bool speak(std::vector<float> samples, double sampleRate = 16000);
    // A chunk of a sine at the given RMS level.
    [[nodiscard]] static std::vector<float> tone(double rms, double seconds = 0.1, double sampleRate = 16000);

private:
    mutable std::mutex m_lock;
    SpeechCaptureTap m_tap;
    std::deque<SpeechCaptureResult> m_results;
    std::atomic<int> m_starts{0};
    std::mutex m_holdLock;
    std::condition_variable m_released;
    bool m_hold = false;
    std::int64_t m_sampleTime = 0;
};

// What the streaming recognisers of a rig do and what they were asked. Each
// buffer processed reveals one more of `words` as a partial text; with
// `endsUtterance` the buffer after the last word reports the end of the
// utterance. finish() gives `finishText` when set, else the words revealed.
struct StreamingScript
{
    mutable std::mutex lock;
    QStringList words;
    bool endsUtterance = false;
    std::optional<QString> finishText;
    std::optional<QString> failLoad;
    // The next buffer fails with this reason.
    std::optional<QString> failProcess;
    std::optional<QString> failFinish;

    int loads = 0;
    int resets = 0;
    int finishes = 0;
    std::size_t buffers = 0;
    std::size_t frames = 0;
    // The callbacks the runtime installed last.
    StreamingSpeechRecognizer::TextCallback partial;
    StreamingSpeechRecognizer::TextCallback endOfUtterance;

    // The recogniser reports a text, as it does while processing.
    void reportPartial(const QString &text);
    void reportEndOfUtterance(const QString &text);
    [[nodiscard]] std::size_t bufferCount() const;
    [[nodiscard]] int resetCount() const;
};

// What the accurate recogniser of a rig answers, and how often it ran.
struct AccurateScript
{
    std::mutex lock;
    QString text = QStringLiteral("accurate text");
    std::optional<QString> failure;
    int runs = 0;
};

// One recognition of the desktop recogniser of a rig: the request it got,
// with the audio that reached it, and its handler, which the test calls.
class ScriptedRecognitionTask final : public Platform::SpeechRecognitionTask
{
public:
    ScriptedRecognitionTask(std::shared_ptr<Platform::SpeechAudioBufferRequest> request,
                            Platform::SpeechRecognizer::ResultHandler handler);

    void cancel() override { m_cancelled = true; }
    [[nodiscard]] bool isCancelled() const { return m_cancelled.load(); }
    [[nodiscard]] std::size_t frames() const { return m_frames.load(); }
    [[nodiscard]] bool audioEnded() const { return m_ended.load(); }
    [[nodiscard]] const Platform::SpeechAudioBufferRequest &request() const { return *m_request; }

    // The recogniser reports (a partial or final text, or an error).
    void deliver(const std::optional<QString> &text, bool isFinal, bool hadError = false);

private:
    std::shared_ptr<Platform::SpeechAudioBufferRequest> m_request;
    Platform::SpeechRecognizer::ResultHandler m_handler;
    std::atomic<bool> m_cancelled{false};
    std::atomic<std::size_t> m_frames{0};
    std::atomic<bool> m_ended{false};
};

// The desktop recogniser of a rig: the locales it serves, whether it is
// available, and every recognition it started.
class ScriptedSpeechRecognition final : public Platform::SpeechRecognition
{
public:
    QList<QLocale> locales{QLocale(QLocale::English, QLocale::UnitedStates)};
    bool available = true;
    bool onDevice = true;

    [[nodiscard]] QList<QLocale> supportedLocales() const override { return locales; }
    [[nodiscard]] std::shared_ptr<Platform::SpeechRecognizer> recognizer(const QLocale &locale) override;

    [[nodiscard]] QList<std::shared_ptr<ScriptedRecognitionTask>> tasks() const;
    [[nodiscard]] std::shared_ptr<ScriptedRecognitionTask> lastTask() const;
    void record(std::shared_ptr<ScriptedRecognitionTask> task);

private:
    mutable std::mutex m_lock;
    QList<std::shared_ptr<ScriptedRecognitionTask>> m_tasks;
};

// Everything a speech service runs on, scripted: microphones the test speaks
// into, streaming and accurate recognisers that answer from scripts, the
// desktop recogniser whose results the test delivers, consent that the test
// sets (microphone and speech granted), the locale (en_US), and the local
// dictation set-up (ready), and a virtual audio output. The model store is real, over a tiny manifest of
// its own, so nothing large is installed or loaded.
class SpeechRig
{
public:
    explicit SpeechRig(Clock &clock);
    ~SpeechRig();
    SpeechRig(const SpeechRig &) = delete;
    SpeechRig &operator=(const SpeechRig &) = delete;

    Clock &clock;
    FakePrivacyAccess privacy;
    QLocale locale{QLocale::English, QLocale::UnitedStates};
    bool localDictationReady = true;
    int localDictationPreparations = 0;
    QString localDictationMessage = QStringLiteral("Preparing local voice models. Keep Tessaline open…");
    QStringList contextualStrings;
    const std::shared_ptr<ScriptedSpeechRecognition> recognition = std::make_shared<ScriptedSpeechRecognition>();
    const std::shared_ptr<StreamingScript> streaming = std::make_shared<StreamingScript>();
    const std::shared_ptr<AccurateScript> accurate = std::make_shared<AccurateScript>();
    // Where answers and previews play: an output the test moves on, unless
    // `audio` names another before the engines are made.
    const std::shared_ptr<VirtualAudioOutput> output = std::make_shared<VirtualAudioOutput>();
    Platform::AudioOutput *audio = nullptr;
    // Where the voice is read and the playback events go, when set before
    // the engines are made (else the rig's own preferences, and nowhere).
    Preferences *defaults = nullptr;
    ProductAnalytics *analytics = nullptr;

    // Every microphone made so far, oldest first (one per speech service).
    [[nodiscard]] QList<std::shared_ptr<ScriptedMicrophone>> microphones() const;
    [[nodiscard]] std::shared_ptr<ScriptedMicrophone> lastMicrophone() const;
    // Microphones made from now on hold their starts (see
    // ScriptedMicrophone::holdStarts) from the moment they are made, so a
    // start cannot slip through before the test holds it.
    void holdNewMicrophoneStarts(bool hold) { m_holdNewStarts = hold; }

    // The scripted side, for engines made elsewhere (the delegate's).
    [[nodiscard]] SpeechPlatform platform();
    // The rig's own engines over it (made on first use).
    [[nodiscard]] const SpeechEngines &engines();
    [[nodiscard]] ParakeetRuntime &streamingRuntime();
    [[nodiscard]] TdtRuntime &accurateRuntime();
    [[nodiscard]] LocalSpeechModels &models();

    // Stands in for the speaking side, which moves the output phase once
    // answers play: moves the service's output phase as playback would.
    static void stageOutput(SpeechService &service, SpeechOutputPhase phase);
    // Moves the input phase through the service's own writer, for the
    // tests of the writer itself.
    static void moveInput(SpeechService &service, SpeechInputState phase, const char *reason);

private:
    void build();

    QTemporaryDir m_folder;
    HttpSession m_http;
    Preferences m_defaults;
    mutable std::mutex m_microphonesLock;
    QList<std::shared_ptr<ScriptedMicrophone>> m_microphones;
    std::atomic<bool> m_holdNewStarts{false};
    std::unique_ptr<LocalSpeechModels> m_models;
    std::unique_ptr<TdtRuntime> m_accurate;
    std::unique_ptr<ParakeetRuntime> m_streaming;
    std::unique_ptr<SpeechEngines> m_engines;
};

} // namespace Tessaline::Testing
