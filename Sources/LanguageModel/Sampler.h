#pragma once

#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace Tessaline::LanguageModel {

// Picks the next token from logits. Temperature 0 is greedy: the most likely
// token, the lowest id on a tie. Above 0 the logits are divided by the
// temperature, and when topP < 1 only the most likely tokens whose
// probabilities together first reach topP are kept (always at least one).
// The same seed gives the same choices.
class Sampler
{
public:
    Sampler(float temperature, float topP, std::uint64_t seed);

    [[nodiscard]] int next(std::span<const float> logits);

private:
    float m_temperature;
    float m_topP;
    std::mt19937_64 m_random;
    std::vector<std::pair<float, int>> m_candidates;
};

} // namespace Tessaline::LanguageModel
