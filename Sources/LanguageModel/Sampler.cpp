#include "LanguageModel/Sampler.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tessaline::LanguageModel {

Sampler::Sampler(float temperature, float topP, std::uint64_t seed)
    : m_temperature(temperature), m_topP(topP), m_random(seed)
{
}

int Sampler::next(std::span<const float> logits)
{
    if (logits.empty())
        return 0;
    // Greedy; a NaN never wins, and the first of equal logits does.
    int best = 0;
    for (std::size_t i = 1; i < logits.size(); ++i)
        if (logits[i] > logits[static_cast<std::size_t>(best)] || std::isnan(logits[static_cast<std::size_t>(best)]))
            best = static_cast<int>(i);
    if (!(m_temperature > 0))
        return best;

    const float largest = logits[static_cast<std::size_t>(best)];
    m_candidates.clear();
    double total = 0;
    for (std::size_t i = 0; i < logits.size(); ++i) {
        const float weight = std::exp((logits[i] - largest) / m_temperature);
        if (weight > 0) {
            m_candidates.emplace_back(weight, static_cast<int>(i));
            total += weight;
        }
    }
    if (m_candidates.empty() || !(total > 0) || !std::isfinite(total))
        return best;
    std::size_t kept = m_candidates.size();
    if (m_topP < 1) {
        // Most likely first (equal weights by id, so that the order never
        // depends on the sort), sorting only as far as the nucleus reaches.
        const auto moreLikely = [](const auto &a, const auto &b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        };
        for (std::size_t sorted = std::min<std::size_t>(64, kept);; sorted = std::min(2 * sorted, m_candidates.size())) {
            std::partial_sort(m_candidates.begin(), m_candidates.begin() + static_cast<std::ptrdiff_t>(sorted),
                              m_candidates.end(), moreLikely);
            double cumulative = 0;
            std::size_t reached = 0;
            for (std::size_t i = 0; i < sorted && reached == 0; ++i) {
                cumulative += m_candidates[i].first / total;
                if (cumulative >= m_topP)
                    reached = i + 1;
            }
            if (reached != 0 || sorted == m_candidates.size()) {
                kept = reached != 0 ? reached : sorted;
                break;
            }
        }
    }
    double keptTotal = 0;
    for (std::size_t i = 0; i < kept; ++i)
        keptTotal += m_candidates[i].first;
    // 53 random bits give a uniform double in [0, 1).
    const double target = static_cast<double>(m_random() >> 11) * 0x1.0p-53 * keptTotal;
    double cumulative = 0;
    for (std::size_t i = 0; i < kept; ++i) {
        cumulative += m_candidates[i].first;
        if (target < cumulative)
            return m_candidates[i].second;
    }
    return m_candidates[kept - 1].second;
}

} // namespace Tessaline::LanguageModel
