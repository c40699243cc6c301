#include "Platform/SpeechDecoder.h"

#include "Tessaline/Core/Logging.h"

#include <QFileInfo>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fsg_model.h>
#include <sphinxbase/jsgf.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Tessaline::Platform {

TESSALINE_LOGGING_CATEGORY(lcSpeechDecoder, "Parakeet")

namespace {

const char *const grammarSearch = "grammar";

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

// pocketsphinx over the en-us model.
class PocketSphinxDecoder final : public SpeechDecoder
{
public:
    explicit PocketSphinxDecoder(ps_decoder_t *decoder) : m_decoder(decoder) {}
    ~PocketSphinxDecoder() override { ps_free(m_decoder); }

    std::expected<QString, SpeechDecoderError> transcribe(std::span<const float> samples) override
    {
        if (m_inUtterance) {
            ps_end_utt(m_decoder);
            m_inUtterance = false;
        }
        convert(samples);
        if (ps_start_utt(m_decoder) < 0)
            return std::unexpected(SpeechDecoderError{couldNotTranscribe});
        const bool processed = ps_process_raw(m_decoder, m_pcm.data(), m_pcm.size(), FALSE, TRUE) >= 0;
        if (ps_end_utt(m_decoder) < 0 || !processed)
            return std::unexpected(SpeechDecoderError{couldNotTranscribe});
        return hypothesis();
    }

    std::expected<void, SpeechDecoderError> startUtterance() override
    {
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
        if (!m_pcm.empty() && ps_process_raw(m_decoder, m_pcm.data(), m_pcm.size(), FALSE, FALSE) < 0)
            return std::unexpected(SpeechDecoderError{couldNotTranscribe});
        return SpeechDecoderProgress{hypothesis(), ps_get_in_speech(m_decoder) != 0};
    }

    std::expected<QString, SpeechDecoderError> endUtterance() override
    {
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
    const QByteArray language = QFile::encodeName(configuration.languageModel);
    const QByteArray dictionary = QFile::encodeName(configuration.dictionary);
    const bool accurate = configuration.tuning == SpeechDecoderConfiguration::Tuning::accurate;
    // The voice detector counts frames of 10 ms.
    const QByteArray postSpeech = configuration.postSpeechMilliseconds > 0
                                      ? QByteArray::number(std::max(1, configuration.postSpeechMilliseconds / 10))
                                      : QByteArray("50");
    // Wide beams keep more hypotheses alive for the final pass; streaming
    // keeps the defaults' narrow beams and skips the second passes, which
    // only run at the end of an utterance.
    cmd_ln_t *arguments = cmd_ln_init(nullptr, ps_args(), TRUE,
                                      "-hmm", acoustic.constData(),
                                      "-lm", language.constData(),
                                      "-dict", dictionary.constData(),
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
    if (!configuration.grammar.isEmpty()) {
        const QByteArray grammar = configuration.grammar.toUtf8();
        if (setGrammarSearch(decoder, grammarSearch, grammar) < 0
            || ps_set_search(decoder, grammarSearch) < 0) {
            ps_free(decoder);
            TESSALINE_LOG_ERROR(lcSpeechDecoder, "the grammar did not load");
            return std::unexpected(SpeechDecoderError{couldNotLoad});
        }
    }
    return std::make_unique<PocketSphinxDecoder>(decoder);
}

} // namespace Tessaline::Platform
