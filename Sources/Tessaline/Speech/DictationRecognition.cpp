#include "Tessaline/Speech/DictationRecognition.h"

#include "Tessaline/Speech/SpeechServiceSupport.h"

#include "Platform/SpeechRecognizer.h"

#include <QCollator>
#include <QPointer>

#include <algorithm>

namespace Tessaline {

using namespace SpeechServiceSupport;

namespace {

// The C ("POSIX") locale speaks for no language: it counts as en_US.
QLocale speechLocale(const QLocale &locale)
{
    if (locale.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

} // namespace

DictationRecognition::DictationRecognition(Clock &clock, std::function<QStringList()> contextualStrings,
                                           QObject *parent)
    : QObject(parent), m_clock(clock), m_contextualStrings(std::move(contextualStrings))
{
}

DictationRecognition::~DictationRecognition()
{
    if (m_task)
        m_task->cancel();
    if (m_session)
        [[maybe_unused]] auto cancelling = cancelSession(std::exchange(m_session, nullptr));
}

std::shared_ptr<Platform::SpeechRecognizer>
DictationRecognition::makeRecognizer(Platform::SpeechRecognition &recognition, const QLocale &preferred)
{
    const std::optional<QLocale> chosen = preferredSpeechLocale(recognition.supportedLocales(), preferred);
    if (!chosen)
        return nullptr;
    return recognition.recognizer(*chosen);
}

std::optional<QLocale> DictationRecognition::preferredSpeechLocale(QList<QLocale> supported, const QLocale &preferred)
{
    QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(supported.begin(), supported.end(), [&collator](const QLocale &a, const QLocale &b) {
        return collator.compare(a.name(), b.name()) < 0;
    });
    const QLocale wanted = speechLocale(preferred);
    for (const QLocale &locale : supported)
        if (speechLocale(locale).name().compare(wanted.name(), Qt::CaseInsensitive) == 0)
            return locale;
    if (wanted.language() != QLocale::AnyLanguage)
        for (const QLocale &locale : supported)
            if (speechLocale(locale).language() == wanted.language())
                return locale;
    for (const QLocale &locale : supported)
        if (speechLocale(locale).name() == QLatin1String("en_US"))
            return locale;
    if (supported.isEmpty())
        return std::nullopt;
    return supported.first();
}

void DictationRecognition::reset()
{
    m_transcript = {};
    m_lastTranscriptUpdate.reset();
    m_segmentCount = 0;
    ++m_segment;
}

// The on-device recogniser.

QCoro::Task<void> DictationRecognition::finishSession(std::shared_ptr<ParakeetSession> session, QString partial,
                                                      FinalHandler finalHandler, ErrorHandler errorHandler,
                                                      std::shared_ptr<std::atomic<bool>> cancelled,
                                                      bool localDictation)
{
    const std::expected<QString, ParakeetError> text = co_await session->finish(cancelled);
    if (text) {
        if (cancelled->load() || !finalHandler)
            co_return;
        // A conversation or a voice falls back on what it showed live.
        finalHandler(!localDictation && text->isEmpty() ? partial : *text);
        co_return;
    }
    if (text.error().kind == ParakeetError::Kind::cancelled || text.error().kind == ParakeetError::Kind::superseded
        || cancelled->load())
        co_return;
    if (errorHandler)
        errorHandler(text.error().message);
    if (!localDictation && finalHandler)
        finalHandler(partial);
}

QCoro::Task<void> DictationRecognition::cancelSession(std::shared_ptr<ParakeetSession> session)
{
    co_await session->cancel();
}

// The desktop's recogniser.

void DictationRecognition::useRecognizer(std::shared_ptr<Platform::SpeechRecognizer> recognizer)
{
    m_recognizer = std::move(recognizer);
}

SpeechCaptureTap DictationRecognition::audioSink() const
{
    return [box = m_requestBox](const SpeechAudioChunk &chunk) {
        const std::lock_guard lock(box->lock);
        if (box->request)
            box->request->append(chunk.samples, chunk.time.sampleRate);
    };
}

void DictationRecognition::startSegment()
{
    if (!m_recognizer)
        return;
    ++m_segmentCount;
    const std::int64_t segment = ++m_segment;
    if (m_request)
        m_request->endAudio();
    auto request = std::make_shared<Platform::SpeechAudioBufferRequest>();
    request->shouldReportPartialResults = true;
    request->requiresOnDeviceRecognition = m_recognizer->supportsOnDeviceRecognition();
    request->taskHint = Platform::SpeechRecognitionTaskHint::dictation;
    if (m_contextualStrings)
        request->contextualStrings = m_contextualStrings();
    m_request = request;
    {
        const std::lock_guard lock(m_requestBox->lock);
        m_requestBox->request = request;
    }
    // The previous segment's task is let go, not cancelled: it finishes
    // with what it has. Its results hop to the main thread.
    const QPointer<DictationRecognition> self(this);
    m_task = m_recognizer->recognitionTask(
        request, [self, segment](std::optional<Platform::SpeechRecognitionResult> result, bool hadError) {
            std::optional<QString> text = result ? std::optional<QString>(result->formattedText) : std::nullopt;
            const bool isFinal = result && result->isFinal;
            onMainThread([self, segment, text = std::move(text), isFinal, hadError] {
                if (self)
                    self->deliver(segment, text, isFinal, hadError);
            });
        });
}

bool DictationRecognition::startNextSegment()
{
    if (m_segmentCount >= segmentLimit)
        return false;
    startSegment();
    return true;
}

void DictationRecognition::clearRequest()
{
    if (m_request)
        m_request->endAudio();
    m_request.reset();
    const std::lock_guard lock(m_requestBox->lock);
    m_requestBox->request.reset();
}

void DictationRecognition::cancelTask()
{
    if (!m_task)
        return;
    m_task->cancel();
    m_task.reset();
}

void DictationRecognition::releaseTask(const std::shared_ptr<Platform::SpeechRecognitionTask> &task)
{
    if (m_task == task)
        m_task.reset();
}

void DictationRecognition::deliver(std::int64_t segment, std::optional<QString> text, bool isFinal, bool hadError)
{
    if (segment != m_segment)
        return;
    const QString received = text ? text->trimmed() : QString();
    std::optional<QString> transcript;
    if (!received.isEmpty()) {
        if (isFinal || hadError) {
            transcript = m_transcript.commitCurrent(received);
        } else {
            bool afterPause = false;
            if (received != m_transcript.current) {
                const Duration now = m_clock.continuousNow();
                afterPause = m_lastTranscriptUpdate && now - *m_lastTranscriptUpdate >= transcriptPause;
                m_lastTranscriptUpdate = now;
            }
            transcript = m_transcript.updateCurrent(received, afterPause);
        }
    }
    Q_EMIT segmentResult(transcript, isFinal, hadError);
}

} // namespace Tessaline
