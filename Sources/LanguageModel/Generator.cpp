#include "LanguageModel/Generator.h"

#include <algorithm>

namespace Tessaline::LanguageModel {

Generator::Generator(std::shared_ptr<const Model> model) : m_state(model->emptyState()) {}

Generator::Generator(KVState state) : m_state(std::move(state)) {}

std::expected<Generator, ModelError> Generator::fromPrefix(const KVState &prefix, std::span<const int> moreTokens, int prefillStep)
{
    if (!prefix.model())
        return std::unexpected(ModelError{ModelErrorKind::invalidInput, QStringLiteral("The prefix state belongs to no model.")});
    Generator generator{KVState(prefix)};
    if (auto extended = generator.prefill(moreTokens, prefillStep); !extended)
        return std::unexpected(extended.error());
    return generator;
}

std::expected<Generator, ModelError> Generator::continuing(const KVState &cached, std::span<const int> prompt, int prefillStep)
{
    if (!cached.model())
        return std::unexpected(ModelError{ModelErrorKind::invalidInput, QStringLiteral("The cached state belongs to no model.")});
    const std::vector<int> &known = cached.tokens();
    const std::size_t reused = reusable(cached, prompt);
    Generator generator{KVState(cached)};
    if (reused < known.size())
        generator.m_state.truncate(static_cast<int>(reused));
    if (auto extended = generator.prefill(prompt.subspan(reused), prefillStep); !extended)
        return std::unexpected(extended.error());
    return generator;
}

std::size_t Generator::reusable(const KVState &cached, std::span<const int> prompt)
{
    const std::vector<int> &known = cached.tokens();
    const auto shared = static_cast<std::size_t>(
        std::mismatch(known.begin(), known.end(), prompt.begin(), prompt.end()).first - known.begin());
    return std::min(shared, prompt.empty() ? 0 : prompt.size() - 1);
}

std::expected<void, ModelError> Generator::prefill(std::span<const int> tokens, int step)
{
    return m_state.model()->extend(m_state, tokens, step);
}

std::expected<void, ModelError> Generator::step(int token)
{
    return m_state.model()->extend(m_state, std::span<const int>(&token, 1));
}

std::expected<Generation, ModelError> Generator::generate(std::span<const int> prompt, const GenerationParameters &parameters,
                                                          const TokenCallback &onToken, const std::atomic<bool> *cancel)
{
    const auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
    Generation result;
    if (cancelled()) {
        result.stopReason = StopReason::cancelled;
        return result;
    }
    if (auto prefilled = prefill(prompt, parameters.prefillStep); !prefilled)
        return std::unexpected(prefilled.error());
    if (logits().empty())
        return std::unexpected(ModelError{ModelErrorKind::invalidInput, QStringLiteral("There is no prompt to continue.")});

    const ModelConfig &config = m_state.model()->config();
    Sampler sampler(parameters.temperature, parameters.topP, parameters.seed);
    while (static_cast<int>(result.tokens.size()) < parameters.maxNewTokens) {
        if (cancelled()) {
            result.stopReason = StopReason::cancelled;
            return result;
        }
        const int token = sampler.next(logits());
        if (config.isEndOfSequence(token)
            || std::find(parameters.stopTokens.begin(), parameters.stopTokens.end(), token) != parameters.stopTokens.end()) {
            result.stopReason = StopReason::endOfSequence;
            return result;
        }
        result.tokens.push_back(token);
        if (onToken && !onToken(token)) {
            result.stopReason = StopReason::cancelled;
            return result;
        }
        // The logits after the last allowed token are never needed.
        if (static_cast<int>(result.tokens.size()) < parameters.maxNewTokens)
            if (auto stepped = step(token); !stepped)
                return std::unexpected(stepped.error());
    }
    result.stopReason = StopReason::maximumTokens;
    return result;
}

} // namespace Tessaline::LanguageModel
