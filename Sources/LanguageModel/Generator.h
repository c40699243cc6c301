#pragma once

#include "LanguageModel/Model.h"
#include "LanguageModel/Sampler.h"

#include <atomic>
#include <functional>

namespace Tessaline::LanguageModel {

struct GenerationParameters
{
    int maxNewTokens = 256;
    float temperature = 0; // 0: greedy
    float topP = 1;
    int prefillStep = defaultPrefillStep;
    std::uint64_t seed = 0;
    // Ids that end the reply besides the model's own end-of-sequence ids
    // (an end-of-turn token of a chat template, for example).
    std::vector<int> stopTokens;
};

enum class StopReason {
    endOfSequence, // an end-of-sequence or stop id came; it is not part of the reply
    maximumTokens,
    cancelled,
};

struct Generation
{
    std::vector<int> tokens;
    StopReason stopReason = StopReason::maximumTokens;
};

// Returning false stops the generation after this token.
using TokenCallback = std::function<bool(int token)>;

// One request on a loaded model: its own key-value state, fed token ids and
// giving token ids back.
class Generator
{
public:
    explicit Generator(std::shared_ptr<const Model> model);
    // Continues `state` itself, moved in (no copy is made); release() hands
    // it back.
    explicit Generator(KVState state);
    // Starts from a copy of a computed prefix and processes `moreTokens` after
    // it, so that only those are paid for.
    static std::expected<Generator, ModelError> fromPrefix(const KVState &prefix, std::span<const int> moreTokens,
                                                           int prefillStep = defaultPrefillStep);
    // Starts a request for the whole of `prompt`, reusing as much of `cached`
    // as the two have in common (a rendered prompt may tokenise a little
    // differently where the fixed part ends) and processing the rest; at
    // least the last prompt token is processed, for its logits.
    static std::expected<Generator, ModelError> continuing(const KVState &cached, std::span<const int> prompt,
                                                           int prefillStep = defaultPrefillStep);
    // How many of the positions of `cached` a request for `prompt` keeps:
    // those the two share, short of the prompt's last token.
    [[nodiscard]] static std::size_t reusable(const KVState &cached, std::span<const int> prompt);

    std::expected<void, ModelError> prefill(std::span<const int> tokens, int step = defaultPrefillStep);
    // Feeds one token; afterwards logits() are those of the token after it.
    std::expected<void, ModelError> step(int token);
    [[nodiscard]] std::span<const float> logits() const { return m_state.logits(); }
    [[nodiscard]] const KVState &state() const { return m_state; }
    // The state, moved out; the generator is left without one.
    [[nodiscard]] KVState release() { return std::move(m_state); }

    // Processes `prompt` (which may be empty when the state already ends in
    // logits), then samples up to maxNewTokens tokens, stopping early at an
    // end-of-sequence id, when onToken returns false or when `cancel` is set.
    std::expected<Generation, ModelError> generate(std::span<const int> prompt, const GenerationParameters &parameters,
                                                   const TokenCallback &onToken = {},
                                                   const std::atomic<bool> *cancel = nullptr);

private:
    KVState m_state;
};

} // namespace Tessaline::LanguageModel
