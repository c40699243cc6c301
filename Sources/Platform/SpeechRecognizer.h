#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace Tessaline::Platform {

// What a recognition is for; recognisers may tune themselves by it.
enum class SpeechRecognitionTaskHint { unspecified, dictation, search, confirmation };

// One recognition request fed with audio buffers as they are captured. The
// settings are made before its task starts; audio and its end may then come
// from any thread, before or after the recogniser has taken the request.
class SpeechAudioBufferRequest
{
public:
    bool shouldReportPartialResults = true;
    bool requiresOnDeviceRecognition = false;
    SpeechRecognitionTaskHint taskHint = SpeechRecognitionTaskHint::unspecified;
    // Words and phrases the recogniser may expect.
    QStringList contextualStrings;

    // Mono samples at `sampleRate`.
    void append(std::span<const float> samples, double sampleRate);
    // No more audio follows; the recogniser finishes with what it has.
    void endAudio();

    // The recogniser's side: receives, in order, every buffer appended so
    // far and then each one as it is appended, and the end of the audio
    // once. Called with the request's lock held, so it should only hand
    // the audio on. One consumer per request.
    struct Consumer
    {
        std::function<void(std::vector<float> samples, double sampleRate)> audio;
        std::function<void()> end;
    };
    void attach(Consumer consumer);

private:
    struct Buffer
    {
        std::vector<float> samples;
        double sampleRate = 0;
    };
    std::mutex m_lock;
    std::vector<Buffer> m_pending;
    bool m_ended = false;
    std::optional<Consumer> m_consumer;
};

// A result of a recognition: the best transcription so far, and whether it
// is the last one of its request.
struct SpeechRecognitionResult
{
    QString formattedText;
    bool isFinal = false;
};

// A running recognition; cancelling it ends it without a final result (its
// handler then hears of an error).
class SpeechRecognitionTask
{
public:
    virtual ~SpeechRecognitionTask() = default;
    virtual void cancel() = 0;
};

// The desktop's speech recogniser for one locale.
class SpeechRecognizer
{
public:
    // Called on a thread of the recogniser's choosing with a result, or
    // without one, and whether an error came (the task then ends).
    using ResultHandler = std::function<void(std::optional<SpeechRecognitionResult> result, bool hadError)>;

    virtual ~SpeechRecognizer() = default;

    [[nodiscard]] virtual QLocale locale() const = 0;
    // Whether it can recognise now.
    [[nodiscard]] virtual bool isAvailable() const = 0;
    // Whether it recognises without sending audio anywhere.
    [[nodiscard]] virtual bool supportsOnDeviceRecognition() const = 0;
    // Starts recognising the request's audio; results go to `handler` until
    // the final one, an error or a cancel.
    [[nodiscard]] virtual std::shared_ptr<SpeechRecognitionTask>
    recognitionTask(std::shared_ptr<SpeechAudioBufferRequest> request, ResultHandler handler) = 0;
};

// The desktop's speech recognition: the locales it serves and a recogniser
// for one of them.
class SpeechRecognition
{
public:
    virtual ~SpeechRecognition() = default;

    [[nodiscard]] virtual QList<QLocale> supportedLocales() const = 0;
    // None for a locale it does not serve.
    [[nodiscard]] virtual std::shared_ptr<SpeechRecognizer> recognizer(const QLocale &locale) = 0;
};

} // namespace Tessaline::Platform
