#include "Platform/SpeechDecoder.h"

#include "Tessaline/Core/Logging.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fsg_model.h>
#include <sphinxbase/jsgf.h>
#include <sphinxbase/ngram_model.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_set>

#include <sys/mman.h>
#include <unistd.h>

namespace Tessaline::Platform {

TESSALINE_LOGGING_CATEGORY(lcSpeechDecoder, "Parakeet")

namespace {

const char *const grammarSearch = "grammar";
const char *const languageSearch = "language";

// The recogniser's own log goes nowhere; ours says what matters.
void silenceLogging()
{
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

// A JSGF grammar as the decoder's search `name`: its public rule as a
// finite-state grammar. (ps_set_jsgf_string does the same but never frees
// the grammar it parses.)
int setGrammarSearch(ps_decoder_t *decoder, const char *name, const QByteArray &text)
{
    jsgf_t *grammar = jsgf_parse_string(text.constData(), nullptr);
    if (!grammar)
        return -1;
    int result = -1;
    if (jsgf_rule_t *rule = jsgf_get_public_rule(grammar)) {
        const float32 weight = cmd_ln_float32_r(ps_get_config(decoder), "-lw");
        if (fsg_model_t *fsg = jsgf_build_fsg(grammar, rule, ps_get_logmath(decoder), weight)) {
            // The decoder keeps its own reference.
            result = ps_set_fsg(decoder, name, fsg);
            fsg_model_free(fsg);
        }
    }
    jsgf_grammar_free(grammar);
    return result;
}

// The pronouncing dictionary cut to the words the language model knows (and
// their other pronunciations): the search never enters any other word, and
// the en-us dictionary holds 134,723 entries for the model's 72,547 words,
// 8 MB a recogniser. Written to `into` for the recognisers to read.
bool writeDictionaryOfModel(const QString &dictionary, ngram_model_t *model, QFile &into)
{
    std::unordered_set<std::string_view> words;
    const int32 count = int32(ngram_model_get_counts(model)[0]);
    words.reserve(std::size_t(count));
    for (int32 id = 0; id < count; ++id) {
        if (const char *word = ngram_word(model, id))
            words.insert(word);
    }
    QFile source(dictionary);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    while (!source.atEnd()) {
        const QByteArray line = source.readLine();
        qsizetype end = 0;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '(')
            ++end;
        if (end == 0 || !words.contains(std::string_view(line.constData(), std::size_t(end))))
            continue;
        if (into.write(line) != line.size())
            return false;
        if (!line.endsWith('\n') && !into.putChar('\n'))
            return false;
    }
    return into.flush();
}

// One language model, read once for every recogniser over the same file:
// it is the largest part of a recogniser (34 MB of the en-us model), and the
// streaming and the accurate recognisers of the dictation and the
// assistant's listener all read the same one. Loaded, the model is only
// read, but for a history cache of the last lookup that each score checks
// and refills, and for sphinxbase's reference counts, which are not atomic:
// the recognisers sharing it take turns through `lock` for every call that
// scores, retains or releases it.
class SharedLanguageModel
{
public:
    SharedLanguageModel(ngram_model_t *model, logmath_t *logMath) : m_model(model), m_logMath(logMath) {}
    ~SharedLanguageModel()
    {
        for (const auto &[source, descriptor] : m_dictionaries)
            ::close(descriptor);
        ngram_model_free(m_model);
        logmath_free(m_logMath);
    }
    SharedLanguageModel(const SharedLanguageModel &) = delete;
    SharedLanguageModel &operator=(const SharedLanguageModel &) = delete;

    [[nodiscard]] ngram_model_t *model() const { return m_model; }

    // `dictionary` cut to this model's words, written once for every
    // recogniser that reads it; empty when it could not be. Under `lock`.
    // It is an anonymous file in this process's memory, read through its
    // descriptor's name: however the process ends (killed, or gone with its
    // display), it leaves no file behind.
    QString trimmedDictionary(const QString &dictionary)
    {
        const QString source = QFileInfo(dictionary).canonicalFilePath();
        auto trimmed = m_dictionaries.find(source);
        if (trimmed == m_dictionaries.end()) {
            const int descriptor = ::memfd_create("tessaline-dictionary", MFD_CLOEXEC);
            if (descriptor < 0)
                return {};
            QFile written;
            const bool whole = written.open(descriptor, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)
                && writeDictionaryOfModel(dictionary, m_model, written);
            written.close();
            if (!whole) {
                ::close(descriptor);
                return {};
            }
            trimmed = m_dictionaries.emplace(source, descriptor).first;
        }
        return QStringLiteral("/proc/self/fd/%1").arg(trimmed->second);
    }

    std::mutex lock;

private:
    ngram_model_t *m_model;
    logmath_t *m_logMath;
    // The descriptors of the cut dictionaries, by the dictionary they were
    // cut from.
    std::map<QString, int> m_dictionaries;
};

// The file's contents name a model: the model roles keep their own copies
// of the same files. Each copy is read for its digest once in a process (a
// recogniser loads again only when none holds its model, and the desktop's
// recogniser makes one for each request running at once).
std::optional<QByteArray> languageModelKey(const QString &path)
{
    const QFileInfo info(path);
    const QString identity = info.canonicalFilePath() + QLatin1Char('\n') + QString::number(info.size())
                             + QLatin1Char('\n') + QString::number(info.lastModified().toMSecsSinceEpoch());
    static std::mutex digestsLock;
    static QHash<QString, QByteArray> digests;
    {
        const std::scoped_lock locked(digestsLock);
        if (const auto known = digests.constFind(identity); known != digests.constEnd())
            return *known;
    }
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return std::nullopt;
    const QByteArray digest = hash.result().toHex();
    const std::scoped_lock locked(digestsLock);
    digests.insert(identity, digest);
    return digest;
}

// The loaded model of `path`, read now if no recogniser holds it yet.
std::shared_ptr<SharedLanguageModel> languageModel(const QString &path, cmd_ln_t *config)
{
    const std::optional<QByteArray> key = languageModelKey(path);
    if (!key)
        return nullptr;
    static std::mutex registryLock;
    static std::map<QByteArray, std::weak_ptr<SharedLanguageModel>> registry;
    const std::scoped_lock locked(registryLock);
    std::erase_if(registry, [](const auto &entry) { return entry.second.expired(); });
    if (auto known = registry[*key].lock())
        return known;
    logmath_t *logMath = logmath_init(float64(cmd_ln_float32_r(config, "-logbase")), 0, FALSE);
    ngram_model_t *model = ngram_model_read(config, QFile::encodeName(path).constData(), NGRAM_AUTO, logMath);
    if (!model) {
        logmath_free(logMath);
        return nullptr;
    }
    auto loaded = std::make_shared<SharedLanguageModel>(model, logMath);
    registry[*key] = loaded;
    return loaded;
}

// pocketsphinx over the en-us model.
class PocketSphinxDecoder final : public SpeechDecoder
{
public:
    PocketSphinxDecoder(ps_decoder_t *decoder, std::shared_ptr<SharedLanguageModel> languageModel)
        : m_decoder(decoder), m_languageModel(std::move(languageModel))
    {
    }
    ~PocketSphinxDecoder() override
    {
        const std::scoped_lock turn(m_languageModel->lock);
        ps_free(m_decoder);
    }

    std::expected<QString, SpeechDecoderError> transcribe(std::span<const float> samples) override
    {
        convert(samples);
        const std::scoped_lock turn(m_languageModel->lock);
        if (m_inUtterance) {
            ps_end_utt(m_decoder);
            m_inUtterance = false;
        }
        if (ps_start_utt(m_decoder) < 0)
            return std::unexpected(SpeechDecoderError{couldNotTranscribe});
        const bool processed = ps_process_raw(m_decoder, m_pcm.data(), m_pcm.size(), FALSE, TRUE) >= 0;
        if (ps_end_utt(m_decoder) < 0 || !processed)
            return std::unexpected(SpeechDecoderError{couldNotTranscribe});
        return hypothesis();
    }

    std::expected<void, SpeechDecoderError> startUtterance() override
    {
        const std::scoped_lock turn(m_languageModel->lock);
        if (m_inUtterance)
            ps_end_utt(m_decoder);
        m_inUtterance = ps_start_utt(m_decoder) >= 0;
        if (!m_inUtterance)
            return std::unexpected(SpeechDecoderError{couldNotTranscribe});
        return {};
    }

    std::expected<SpeechDecoderProgress, SpeechDecoderError> continueUtterance(std::span<const float> samples) override
    {
        if (!m_inUtterance)
            return std::unexpected(SpeechDecoderError{couldNotTranscribe});
        convert(samples);
        const std::scoped_lock turn(m_languageModel->lock);
        if (!m_pcm.empty() && ps_process_raw(m_decoder, m_pcm.data(), m_pcm.size(), FALSE, FALSE) < 0)
            return std::unexpected(SpeechDecoderError{couldNotTranscribe});
        return SpeechDecoderProgress{hypothesis(), ps_get_in_speech(m_decoder) != 0};
    }

    std::expected<QString, SpeechDecoderError> endUtterance() override
    {
        const std::scoped_lock turn(m_languageModel->lock);
        if (!m_inUtterance)
            return std::unexpected(SpeechDecoderError{couldNotTranscribe});
        m_inUtterance = false;
        if (ps_end_utt(m_decoder) < 0)
            return std::unexpected(SpeechDecoderError{couldNotTranscribe});
        return hypothesis();
    }

private:
    void convert(std::span<const float> samples)
    {
        m_pcm.resize(samples.size());
        std::transform(samples.begin(), samples.end(), m_pcm.begin(), [](float sample) {
            const float clamped = std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f) : 0.0f;
            return int16(std::lround(clamped * 32767.0f));
        });
    }

    QString hypothesis()
    {
        int32 score = 0;
        const char *text = ps_get_hyp(m_decoder, &score);
        return QString::fromUtf8(text ? text : "").trimmed();
    }

    bool m_inUtterance = false;
    ps_decoder_t *m_decoder;
    std::shared_ptr<SharedLanguageModel> m_languageModel;
    std::vector<int16> m_pcm;
};

} // namespace

SpeechDecoderConfiguration SpeechDecoderConfiguration::fromModelDirectory(const QString &directory, Tuning tuning)
{
    SpeechDecoderConfiguration configuration;
    configuration.acousticModel = directory + QStringLiteral("/en-us");
    configuration.languageModel = directory + QStringLiteral("/en-us.lm.bin");
    configuration.dictionary = directory + QStringLiteral("/cmudict-en-us.dict");
    configuration.tuning = tuning;
    return configuration;
}

std::expected<std::unique_ptr<SpeechDecoder>, SpeechDecoderError>
SpeechDecoder::load(const SpeechDecoderConfiguration &configuration)
{
    silenceLogging();
    if (!QFileInfo(configuration.acousticModel).isDir() || !QFileInfo(configuration.languageModel).isFile()
        || !QFileInfo(configuration.dictionary).isFile()) {
        TESSALINE_LOG_ERROR(lcSpeechDecoder, "the voice model directory is incomplete");
        return std::unexpected(SpeechDecoderError{couldNotLoad});
    }
    const QByteArray acoustic = QFile::encodeName(configuration.acousticModel);
    const QByteArray dictionary = QFile::encodeName(configuration.dictionary);
    const bool accurate = configuration.tuning == SpeechDecoderConfiguration::Tuning::accurate;
    // The voice detector counts frames of 10 ms.
    const QByteArray postSpeech = configuration.postSpeechMilliseconds > 0
                                      ? QByteArray::number(std::max(1, configuration.postSpeechMilliseconds / 10))
                                      : QByteArray("50");
    // The weights and the log base the language model is read with are the
    // same for every tuning.
    cmd_ln_t *defaults = cmd_ln_init(nullptr, ps_args(), TRUE, "-logfn", "/dev/null", nullptr);
    if (!defaults)
        return std::unexpected(SpeechDecoderError{couldNotLoad});
    std::shared_ptr<SharedLanguageModel> model = languageModel(configuration.languageModel, defaults);
    cmd_ln_free_r(defaults);
    if (!model) {
        TESSALINE_LOG_ERROR(lcSpeechDecoder, "the recogniser did not load its language model");
        return std::unexpected(SpeechDecoderError{couldNotLoad});
    }
    // A grammar may name any word of the whole dictionary.
    QByteArray words = dictionary;
    if (configuration.grammar.isEmpty()) {
        const std::scoped_lock turn(model->lock);
        const QString trimmed = model->trimmedDictionary(configuration.dictionary);
        if (trimmed.isEmpty()) {
            TESSALINE_LOG_ERROR(lcSpeechDecoder, "the pronouncing dictionary could not be written for the recogniser");
            return std::unexpected(SpeechDecoderError{couldNotLoad});
        }
        words = QFile::encodeName(trimmed);
    }
    // Wide beams keep more hypotheses alive for the final pass; streaming
    // keeps the defaults' narrow beams and skips the second passes, which
    // only run at the end of an utterance. The language model comes shared,
    // after the decoder is made.
    cmd_ln_t *arguments = cmd_ln_init(nullptr, ps_args(), TRUE,
                                      "-hmm", acoustic.constData(),
                                      "-dict", words.constData(),
                                      "-logfn", "/dev/null",
                                      "-beam", accurate ? "1e-80" : "1e-48",
                                      "-wbeam", accurate ? "1e-60" : "7e-29",
                                      "-pbeam", accurate ? "1e-80" : "1e-48",
                                      "-fwdflat", accurate ? "yes" : "no",
                                      "-bestpath", accurate ? "yes" : "no",
                                      "-vad_postspeech", postSpeech.constData(),
                                      nullptr);
    if (!arguments)
        return std::unexpected(SpeechDecoderError{couldNotLoad});
    ps_decoder_t *decoder = ps_init(arguments);
    cmd_ln_free_r(arguments);
    if (!decoder) {
        TESSALINE_LOG_ERROR(lcSpeechDecoder, "the recogniser did not load its model");
        return std::unexpected(SpeechDecoderError{couldNotLoad});
    }
    const std::scoped_lock turn(model->lock);
    if (ps_set_lm(decoder, languageSearch, model->model()) < 0 || ps_set_search(decoder, languageSearch) < 0) {
        ps_free(decoder);
        TESSALINE_LOG_ERROR(lcSpeechDecoder, "the recogniser did not take its language model");
        return std::unexpected(SpeechDecoderError{couldNotLoad});
    }
    if (!configuration.grammar.isEmpty()) {
        const QByteArray grammar = configuration.grammar.toUtf8();
        if (setGrammarSearch(decoder, grammarSearch, grammar) < 0 || ps_set_search(decoder, grammarSearch) < 0) {
            ps_free(decoder);
            TESSALINE_LOG_ERROR(lcSpeechDecoder, "the grammar did not load");
            return std::unexpected(SpeechDecoderError{couldNotLoad});
        }
    }
    return std::make_unique<PocketSphinxDecoder>(decoder, std::move(model));
}

} // namespace Tessaline::Platform
