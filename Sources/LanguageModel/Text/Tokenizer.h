#pragma once

#include <QString>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Tessaline::LanguageModel {

struct TokenizerError
{
    enum class Kind {
        missingFile,   // tokenizer.json is not in the model folder
        unreadable,    // a file exists but cannot be read or is not JSON
        malformed,     // the JSON does not describe a usable tokenizer
        unsupported,   // a valid tokenizer of a kind this stack does not run
    };
    Kind kind;
    std::string message; // one English sentence naming the file and the fault
};

// The byte-level BPE tokenizer of a model folder, read from tokenizer.json
// (and tokenizer_config.json beside it), as the Llama 3 and Qwen families
// publish it:
//
// - added tokens ("added_tokens", special or not) are found in the raw text
//   first, leftmost and longest first, and always become their own id; the
//   text between them goes through the rest of the pipeline;
// - the normalizer: none, or NFC/NFD/NFKC/NFKD, alone or in a "Sequence";
// - the pre-tokenizer: "Split" (a regex or string pattern; behaviours
//   "Isolated", "Removed", "MergedWithPrevious", "MergedWithNext",
//   "Contiguous"; "invert"), "ByteLevel" (add_prefix_space, use_regex) and
//   "Sequence" of those; patterns run through ICU, so \p{L}, (?i:…), (?!\S)
//   and possessive forms mean what they mean for the published files;
// - the model: "BPE" with "vocab" and "merges" (either "a b" strings or
//   ["a", "b"] pairs), "ignore_merges", "byte_fallback" and "unk_token";
// - the decoder: "ByteLevel" (or none, which joins the tokens with spaces).
//
// The added tokens' "lstrip", "rstrip", "single_word" and "normalized" flags
// are not applied: the families above publish them all false.
//
// The tokenizer is immutable once loaded and can be shared between threads;
// encode() keeps a bounded cache of the words it has merged.
class Tokenizer
{
public:
    // Reads <modelDirectory>/tokenizer.json and, when present,
    // <modelDirectory>/tokenizer_config.json ("bos_token", "eos_token",
    // "add_bos_token", "add_eos_token"; a token is a string or an object
    // with "content").
    // Each is a regular file of the folder (a link only to a file inside
    // it) of at most `maximumSize` bytes; a larger one is not read.
    static std::expected<Tokenizer, TokenizerError> load(const QString &modelDirectory,
                                                         qint64 maximumSize = maximumFileSize);
    static constexpr qint64 maximumFileSize = qint64(512) << 20;

    // The token ids of UTF-8 text. With addSpecial the post-processor's
    // "TemplateProcessing" single-sequence template is applied when the file
    // has one; otherwise the beginning token is put in front when
    // "add_bos_token" is true and the end token after when "add_eos_token" is
    // true. Chat prompts are rendered with their tokens in the text and are
    // encoded without addSpecial. Invalid UTF-8 is read as U+FFFD.
    [[nodiscard]] std::vector<int32_t> encode(std::string_view utf8, bool addSpecial = false) const;

    // The text of token ids. skipSpecial leaves out added tokens marked
    // special; unknown ids are left out. Byte sequences that are not valid
    // UTF-8 (a character cut between tokens) become U+FFFD.
    [[nodiscard]] std::string decode(std::span<const int32_t> ids, bool skipSpecial = false) const;

    // The id of a token as written in the vocabulary or among the added
    // tokens (byte-level form, so " the" is "Ġthe").
    [[nodiscard]] std::optional<int32_t> tokenId(std::string_view token) const;
    // The vocabulary or added-token text of an id.
    [[nodiscard]] std::optional<std::string> token(int32_t id) const;
    [[nodiscard]] bool isSpecial(int32_t id) const;
    // One more than the largest id.
    [[nodiscard]] int32_t vocabularySize() const;

    // From tokenizer_config.json; empty / nothing when not configured.
    [[nodiscard]] const std::string &bosToken() const;
    [[nodiscard]] const std::string &eosToken() const;
    [[nodiscard]] std::optional<int32_t> bosTokenId() const;
    [[nodiscard]] std::optional<int32_t> eosTokenId() const;

    Tokenizer(Tokenizer &&) noexcept;
    Tokenizer &operator=(Tokenizer &&) noexcept;
    Tokenizer(const Tokenizer &) = delete;
    Tokenizer &operator=(const Tokenizer &) = delete;
    ~Tokenizer();

    struct State;

private:
    explicit Tokenizer(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace Tessaline::LanguageModel
