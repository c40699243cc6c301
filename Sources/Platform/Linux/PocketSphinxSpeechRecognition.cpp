#include "Platform/Linux/PocketSphinxSpeechRecognition.h"

#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/SerialQueue.h"

#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <optional>

namespace Tessaline::Platform {

TESSALINE_LOGGING_CATEGORY(lcRecognition, "SpeechService")

// The loaded recognisers no task is using, and how to load another.
struct PocketSphinxSpeechRecognition::Decoders
{
    SpeechDecoderConfiguration configuration;
    std::mutex lock;
    std::vector<std::unique_ptr<SpeechDecoder>> idle;

    std::expected<std::unique_ptr<SpeechDecoder>, SpeechDecoderError> take()
    {
        {
            const std::lock_guard guard(lock);
            if (!idle.empty()) {
                std::unique_ptr<SpeechDecoder> decoder = std::move(idle.back());
                idle.pop_back();
                return decoder;
            }
        }
        return SpeechDecoder::load(configuration);
    }

    void giveBack(std::unique_ptr<SpeechDecoder> decoder)
    {
        if (!decoder)
            return;
        const std::lock_guard guard(lock);
        idle.push_back(std::move(decoder));
    }

    [[nodiscard]] bool hasModel() const
    {
        return QFileInfo(configuration.acousticModel).isDir() && QFileInfo(configuration.languageModel).isFile()
               && QFileInfo(configuration.dictionary).isFile();
    }
};

namespace {

const QLocale unitedStatesEnglish(QLocale::English, QLocale::UnitedStates);

// One task: its own thread decodes the request's audio as it comes.
class PocketSphinxTask final : public SpeechRecognitionTask, public std::enable_shared_from_this<PocketSphinxTask>
{
public:
    PocketSphinxTask(std::shared_ptr<PocketSphinxSpeechRecognition::Decoders> decoders, bool partials,
                     SpeechRecognizer::ResultHandler handler)
        : m_decoders(std::move(decoders)), m_partials(partials), m_handler(std::move(handler)),
          m_queue(QStringLiteral("speech-recognition"))
    {
    }

    ~PocketSphinxTask() override { m_decoders->giveBack(std::move(m_decoder)); }

    void listen(SpeechAudioBufferRequest &request)
    {
        // The request holds the task until its audio has ended: a task
        // the caller lets go of still finishes its request.
        std::shared_ptr<PocketSphinxTask> self = shared_from_this();
        request.attach({
            .audio =
                [self](std::vector<float> samples, double sampleRate) {
                    self->m_queue.post([self, samples = std::move(samples), sampleRate] {
                        self->decode(samples, sampleRate);
                    });
                },
            .end = [self] { self->m_queue.post([self] { self->finish(); }); },
        });
    }

    void cancel() override
    {
        m_cancelled = true;
        m_queue.post([self = shared_from_this()] { self->abandon(); });
    }

private:
    bool ensureDecoder()
    {
        if (m_decoder)
            return true;
        auto decoder = m_decoders->take();
        if (decoder && (*decoder)->startUtterance()) {
            m_decoder = std::move(*decoder);
            return true;
        }
        TESSALINE_LOG_ERROR(lcRecognition, "the speech recogniser could not start");
        end(std::nullopt, true);
        return false;
    }

    void decode(const std::vector<float> &samples, double sampleRate)
    {
        if (m_done || m_cancelled || !ensureDecoder())
            return;
        if (!m_resampler || m_resampler->sampleRate() != sampleRate)
            m_resampler.emplace(sampleRate);
        std::vector<float> piece = m_resampler->process(samples);
        const auto limit = std::int64_t(PocketSphinxSpeechRecognition::segmentLimitSeconds * speechSampleRate);
        const bool reachesLimit = m_fed + std::int64_t(piece.size()) >= limit;
        if (reachesLimit)
            piece.resize(std::size_t(limit - m_fed));
        m_fed += std::int64_t(piece.size());
        const auto progress = m_decoder->continueUtterance(piece);
        if (!progress) {
            end(std::nullopt, true);
            return;
        }
        if (m_partials && !progress->hypothesis.isEmpty() && progress->hypothesis != m_hypothesis) {
            m_hypothesis = progress->hypothesis;
            m_handler(SpeechRecognitionResult{m_hypothesis, false}, false);
        }
        if (reachesLimit)
            finish();
    }

    void finish()
    {
        if (m_done || m_cancelled || !ensureDecoder())
            return;
        if (m_resampler) {
            const std::vector<float> tail = m_resampler->flush();
            if (!tail.empty() && !m_decoder->continueUtterance(tail)) {
                end(std::nullopt, true);
                return;
            }
        }
        const auto text = m_decoder->endUtterance();
        if (!text) {
            end(std::nullopt, true);
            return;
        }
        end(SpeechRecognitionResult{*text, true}, false);
    }

    void abandon()
    {
        if (m_done)
            return;
        if (m_decoder)
            (void)m_decoder->endUtterance();
        end(std::nullopt, true);
    }

    void end(std::optional<SpeechRecognitionResult> result, bool hadError)
    {
        m_done = true;
        m_decoders->giveBack(std::move(m_decoder));
        m_handler(std::move(result), hadError);
    }

    std::shared_ptr<PocketSphinxSpeechRecognition::Decoders> m_decoders;
    const bool m_partials;
    const SpeechRecognizer::ResultHandler m_handler;
    std::atomic<bool> m_cancelled{false};
    // Touched on the task's thread only.
    std::unique_ptr<SpeechDecoder> m_decoder;
    std::optional<SpeechResampler> m_resampler;
    QString m_hypothesis;
    std::int64_t m_fed = 0;
    bool m_done = false;
    // Last, so that it ends first: posted work uses the fields above.
    SerialQueue m_queue;
};

class PocketSphinxRecognizer final : public SpeechRecognizer
{
public:
    explicit PocketSphinxRecognizer(std::shared_ptr<PocketSphinxSpeechRecognition::Decoders> decoders)
        : m_decoders(std::move(decoders))
    {
    }

    [[nodiscard]] QLocale locale() const override { return unitedStatesEnglish; }
    [[nodiscard]] bool isAvailable() const override { return m_decoders->hasModel(); }
    [[nodiscard]] bool supportsOnDeviceRecognition() const override { return true; }

    std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechAudioBufferRequest> request,
                                                           ResultHandler handler) override
    {
        auto task = std::make_shared<PocketSphinxTask>(m_decoders, request->shouldReportPartialResults,
                                                       std::move(handler));
        task->listen(*request);
        return task;
    }

private:
    std::shared_ptr<PocketSphinxSpeechRecognition::Decoders> m_decoders;
};

} // namespace

PocketSphinxSpeechRecognition::PocketSphinxSpeechRecognition(const QString &modelDirectory, const QString &grammar)
    : m_decoders(std::make_shared<Decoders>())
{
    m_decoders->configuration = SpeechDecoderConfiguration::fromModelDirectory(
        modelDirectory, SpeechDecoderConfiguration::Tuning::streaming);
    m_decoders->configuration.grammar = grammar;
}

PocketSphinxSpeechRecognition::~PocketSphinxSpeechRecognition() = default;

QString PocketSphinxSpeechRecognition::defaultModelDirectory()
{
    return QStringLiteral(TESSALINE_SPEECH_PACKAGE_FOLDER);
}

QList<QLocale> PocketSphinxSpeechRecognition::supportedLocales() const
{
    return {unitedStatesEnglish};
}

std::shared_ptr<SpeechRecognizer> PocketSphinxSpeechRecognition::recognizer(const QLocale &locale)
{
    if (locale.name() != unitedStatesEnglish.name())
        return nullptr;
    return std::make_shared<PocketSphinxRecognizer>(m_decoders);
}

} // namespace Tessaline::Platform
