#pragma once

#include "LanguageModel/Kernels.h"
#include "LanguageModel/ModelConfig.h"
#include "LanguageModel/ModelError.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace Tessaline::LanguageModel {

class Model;

// Prompts are processed this many tokens per step.
inline constexpr int defaultPrefillStep = 512;

struct LoadOptions
{
    // Threads for the kernels, the calling thread included; 0 or less: one per core.
    int threads = 0;
    KernelChoice kernels = KernelChoice::best;
};

// The keys and values a model has computed for a run of tokens, and the
// logits after the last of them. A plain value: copying it is a snapshot
// that can be extended independently of the original, which is how a fixed
// prefix is computed once and every request starts from a copy of it.
class KVState
{
public:
    KVState() = default;
    // A copy keeps room for a stretch of further positions, as a computed
    // state does, so that extending it does not copy the cache once more; the
    // model's threads copy the layers.
    KVState(const KVState &other);
    KVState &operator=(const KVState &other);
    KVState(KVState &&) noexcept = default;
    KVState &operator=(KVState &&) noexcept = default;

    [[nodiscard]] int length() const { return static_cast<int>(m_tokens.size()); }
    [[nodiscard]] const std::vector<int> &tokens() const { return m_tokens; }
    // Next-token logits after the last token; empty while no token was processed.
    [[nodiscard]] std::span<const float> logits() const { return m_logits; }
    [[nodiscard]] const std::shared_ptr<const Model> &model() const { return m_model; }
    // Forgets every position from `length` on, and the logits. The room
    // stays, for the positions that come next.
    void truncate(int length);
    // Gives the memory of the room past the last position back to the
    // system: the room stays, and the pages a later position writes come
    // back then. A kept prefix holds no more than its own rows between
    // requests this way.
    void releaseRoom();

private:
    friend class Model;
    friend class Generator;

    // Leaves the elements a resize adds uninitialised: a chunk's rows are
    // written right after room is made for them, by the threads that compute
    // them, so that neither a serial fill nor the page faults of a new block
    // hold the others up.
    template <typename T>
    struct UninitializedAllocator : std::allocator<T>
    {
        template <typename U>
        struct rebind
        {
            using other = UninitializedAllocator<U>;
        };
        UninitializedAllocator() = default;
        template <typename U>
        UninitializedAllocator(const UninitializedAllocator<U> &) noexcept
        {
        }
        template <typename U>
        void construct(U *p) noexcept
        {
            ::new (static_cast<void *>(p)) U;
        }
        template <typename U, typename... Arguments>
        void construct(U *p, Arguments &&...arguments)
        {
            ::new (static_cast<void *>(p)) U(std::forward<Arguments>(arguments)...);
        }
    };
    using Rows = std::vector<float, UninitializedAllocator<float>>;
    // Each key-value head's positions one after another, so that a query
    // streams them: [head][position < m_capacity][head size].
    struct Layer
    {
        Rows keys; // after rotation
        Rows values;
    };
    std::shared_ptr<const Model> m_model;
    std::vector<Layer> m_layers;
    // Positions every layer has room for.
    std::int64_t m_capacity = 0;
    std::vector<int> m_tokens;
    std::vector<float> m_logits;
};

// A Llama- or Qwen-family decoder loaded from a model directory: config.json,
// generation_config.json (optional) and the weights in one or several
// .safetensors files (with model.safetensors.index.json when several), in
// f32, f16, bf16 or group-wise 4-bit / 8-bit quantised form. The weights stay
// in the mapped files in the form they are stored. A model computes one
// request at a time; callers on several threads take turns.
class Model : public std::enable_shared_from_this<Model>
{
public:
    static std::expected<std::shared_ptr<Model>, ModelError> load(const QString &directory, const LoadOptions &options = {});
    ~Model();

    [[nodiscard]] const ModelConfig &config() const;
    [[nodiscard]] int threadCount() const;
    [[nodiscard]] std::int64_t parameterCount() const;

    // An empty state of this model, to extend.
    [[nodiscard]] KVState emptyState() const;
    // Makes room in `state` for `positions` in all, at once: a request whose
    // size is known holds what it needs and never moves its cache.
    void reserve(KVState &state, std::int64_t positions) const;
    // Runs `tokens` from an empty state, `step` tokens at a time.
    std::expected<KVState, ModelError> prefill(std::span<const int> tokens, int step = defaultPrefillStep) const;
    // Appends `tokens` to `state`, `step` at a time; afterwards state.logits()
    // belong to the last of them. On failure the state is left unchanged.
    std::expected<void, ModelError> extend(KVState &state, std::span<const int> tokens, int step = defaultPrefillStep) const;

    struct Parts;

private:
    friend class KVState;
    explicit Model(std::unique_ptr<Parts> parts);
    // Makes `to` a copy of `from` (a state of this model), with spare room.
    void copyState(const KVState &from, KVState &to) const;
    // Gives `to` room for `capacity` positions, holding the positions of
    // `from` (which may be `to` itself), copied by the pool's threads; the
    // caller holds the lock that lets it run them.
    void moveCache(const KVState &from, KVState &to, std::int64_t capacity) const;
    void runChunk(KVState &state, std::span<const int> tokens, bool wantLogits) const;

    std::unique_ptr<Parts> m_parts;
};

} // namespace Tessaline::LanguageModel
