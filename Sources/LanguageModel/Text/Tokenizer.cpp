#include "LanguageModel/Text/Tokenizer.h"

#include "FileAccess/BoundedFile.h"

#include "LanguageModel/Text/Utf8.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <queue>
#include <unordered_map>
#include <variant>

namespace Tessaline::LanguageModel {

namespace {

constexpr int32_t maximumId = 1 << 20; // published vocabularies stay far below
constexpr std::size_t cacheCapacity = 20000;
constexpr std::size_t longestCachedWord = 128;

// What a byte becomes in byte-level BPE: printable bytes stand for
// themselves, the others are shifted to U+0100 onwards, in byte order, so
// that every token is printable text without spaces.
struct ByteAlphabet
{
    std::array<std::string, 256> characterOfByte;
    std::array<int, 324> byteOfCharacter; // indexed by code point, -1 when none

    ByteAlphabet()
    {
        byteOfCharacter.fill(-1);
        char32_t shifted = 256;
        for (int b = 0; b < 256; ++b) {
            const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE);
            const char32_t c = printable ? char32_t(b) : shifted++;
            Utf8::append(characterOfByte[b], c);
            byteOfCharacter[c] = b;
        }
    }

    [[nodiscard]] int byteOf(char32_t c) const { return c < byteOfCharacter.size() ? byteOfCharacter[c] : -1; }
};

const ByteAlphabet &byteAlphabet()
{
    static const ByteAlphabet alphabet;
    return alphabet;
}

std::string toUtf8(const icu::UnicodeString &text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString toUnicode(std::string_view utf8)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
}

std::string toStd(const QString &text)
{
    return text.toStdString();
}

TokenizerError failure(TokenizerError::Kind kind, std::string message)
{
    return TokenizerError{kind, std::move(message)};
}

} // namespace

struct SplitStep
{
    std::shared_ptr<icu::RegexPattern> pattern;
    bool removeMatches = false; // "Removed"; otherwise "Isolated"
    bool invert = false;
};

struct ByteLevelStep
{
    bool addPrefixSpace = false;
    bool useRegex = true;
};

using PreTokenizerStep = std::variant<SplitStep, ByteLevelStep>;

struct AddedToken
{
    std::string content;
    int32_t id = 0;
    bool special = false;
};

struct Tokenizer::State
{
    // Model.
    std::unordered_map<std::string, int32_t> vocabulary;
    std::vector<std::string> tokenOfId;  // vocabulary and added tokens by id
    std::vector<signed char> kindOfId;   // 0 none, 1 vocabulary, 2 added, 3 added special
    std::unordered_map<uint64_t, std::pair<int32_t, int32_t>> merges; // (left, right) → (rank, merged)
    bool ignoreMerges = false;
    bool byteFallback = false;
    std::optional<int32_t> unknownId;

    // Pipeline.
    std::vector<const icu::Normalizer2 *> normalizers;
    std::vector<PreTokenizerStep> preTokenizer;
    std::shared_ptr<icu::RegexPattern> byteLevelPattern;
    bool byteLevelDecoder = true;

    // Added tokens, longest first within each leading byte.
    std::vector<AddedToken> addedTokens;
    std::array<std::vector<std::size_t>, 256> addedByLeadByte;
    std::unordered_map<std::string, int32_t> addedIds;

    // Special tokens around a sequence.
    std::optional<std::vector<int32_t>> templatePrefix;
    std::vector<int32_t> templateSuffix;
    std::string bosToken;
    std::string eosToken;
    bool addBos = false;
    bool addEos = false;

    mutable std::mutex cacheMutex;
    mutable std::unordered_map<std::string, std::vector<int32_t>> cache;

    void setToken(int32_t id, const std::string &text, signed char kind)
    {
        if (std::size_t(id) >= tokenOfId.size()) {
            tokenOfId.resize(std::size_t(id) + 1);
            kindOfId.resize(std::size_t(id) + 1, 0);
        }
        // An added token that repeats a vocabulary entry keeps the entry's text.
        if (kind == 1 || kindOfId[std::size_t(id)] == 0)
            tokenOfId[std::size_t(id)] = text;
        if (kind != 1 || kindOfId[std::size_t(id)] == 0)
            kindOfId[std::size_t(id)] = kind;
    }

    void splitOnAddedTokens(std::string_view text, std::vector<std::pair<std::string_view, int32_t>> &parts) const;
    void preTokenize(std::string_view text, std::vector<std::string> &words) const;
    void mergeWord(const std::string &word, std::vector<int32_t> &ids) const;
    void encodePlain(std::string_view text, std::vector<int32_t> &ids) const;
};

namespace {

using Kind = TokenizerError::Kind;

// A regular file of the model folder (a link only to a file inside it), of
// at most `maximumSize` bytes; nothing past that is read.
std::expected<QJsonObject, TokenizerError> readJsonObject(const QString &path, const std::string &name, qint64 maximumSize)
{
    const auto read = readBoundedFile(path, FileBounds{maximumSize, FileLinks::insideFolder, {}});
    if (!read) {
        switch (read.error().failure) {
        case FileReadError::Failure::tooLarge:
            return std::unexpected(failure(Kind::unreadable, name + " is larger than " + std::to_string(maximumSize)
                                                                 + " bytes, too large to be a tokenizer file."));
        case FileReadError::Failure::notAFile:
            return std::unexpected(failure(Kind::unreadable, name + " is not a regular file: it is "
                                                                 + read.error().detail.toStdString() + "."));
        case FileReadError::Failure::outsideFolder:
            return std::unexpected(failure(Kind::unreadable, name + " lies outside the model folder."));
        case FileReadError::Failure::missing:
        case FileReadError::Failure::unreadable:
            break;
        }
        return std::unexpected(failure(Kind::unreadable, name + " can't be opened."));
    }
    const QByteArray &bytes = *read;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(failure(Kind::unreadable,
            name + " is not valid JSON (" + toStd(error.errorString()) + " at byte " + std::to_string(error.offset) + ")."));
    if (!document.isObject())
        return std::unexpected(failure(Kind::malformed, name + " does not hold a JSON object."));
    return document.object();
}

std::expected<std::shared_ptr<icu::RegexPattern>, TokenizerError> compilePattern(const icu::UnicodeString &source, uint32_t flags)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    std::shared_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(source, flags, where, status));
    if (U_FAILURE(status) || !pattern)
        return std::unexpected(failure(Kind::malformed,
            "The tokenizer's split pattern is not a valid regular expression (" + std::string(u_errorName(status))
                + " at offset " + std::to_string(where.offset) + ")."));
    return pattern;
}

// The pattern that the ByteLevel pre-tokenizer splits with when "use_regex" is on.
const char16_t *const byteLevelSplit =
    u"'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+";

std::expected<void, TokenizerError> readNormalizer(const QJsonValue &value, Tokenizer::State &state)
{
    if (value.isNull() || value.isUndefined())
        return {};
    if (!value.isObject())
        return std::unexpected(failure(Kind::malformed, "The tokenizer's \"normalizer\" is not an object."));
    const QJsonObject object = value.toObject();
    const QString type = object.value(u"type").toString();
    if (type == u"Sequence") {
        for (const QJsonValue item : object.value(u"normalizers").toArray())
            if (auto result = readNormalizer(item, state); !result)
                return result;
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *normalizer = nullptr;
    if (type == u"NFC")
        normalizer = icu::Normalizer2::getNFCInstance(status);
    else if (type == u"NFD")
        normalizer = icu::Normalizer2::getNFDInstance(status);
    else if (type == u"NFKC")
        normalizer = icu::Normalizer2::getNFKCInstance(status);
    else if (type == u"NFKD")
        normalizer = icu::Normalizer2::getNFKDInstance(status);
    else
        return std::unexpected(failure(Kind::unsupported, "The tokenizer's normalizer \"" + toStd(type) + "\" is not supported."));
    if (U_FAILURE(status) || !normalizer)
        return std::unexpected(failure(Kind::unsupported, "Unicode normalisation is not available."));
    state.normalizers.push_back(normalizer);
    return {};
}

std::expected<void, TokenizerError> readPreTokenizer(const QJsonValue &value, Tokenizer::State &state, int depth = 0)
{
    if (value.isNull() || value.isUndefined())
        return {};
    if (!value.isObject() || depth > 8)
        return std::unexpected(failure(Kind::malformed, "The tokenizer's \"pre_tokenizer\" is not an object."));
    const QJsonObject object = value.toObject();
    const QString type = object.value(u"type").toString();
    if (type == u"Sequence") {
        const QJsonValue items = object.value(u"pretokenizers");
        if (!items.isArray())
            return std::unexpected(failure(Kind::malformed, "The tokenizer's pre-tokenizer sequence has no \"pretokenizers\" list."));
        for (const QJsonValue item : items.toArray())
            if (auto result = readPreTokenizer(item, state, depth + 1); !result)
                return result;
        return {};
    }
    if (type == u"Split") {
        const QJsonObject pattern = object.value(u"pattern").toObject();
        const QString behavior = object.value(u"behavior").toString();
        SplitStep step;
        step.invert = object.value(u"invert").toBool(false);
        if (behavior == u"Removed")
            step.removeMatches = true;
        else if (behavior != u"Isolated")
            return std::unexpected(failure(Kind::unsupported, "The split behaviour \"" + toStd(behavior) + "\" is not supported."));
        std::expected<std::shared_ptr<icu::RegexPattern>, TokenizerError> compiled;
        if (pattern.value(u"Regex").isString())
            compiled = compilePattern(pattern.value(u"Regex").toString().toStdU16String().c_str(), 0);
        else if (pattern.value(u"String").isString())
            compiled = compilePattern(pattern.value(u"String").toString().toStdU16String().c_str(), UREGEX_LITERAL);
        else
            return std::unexpected(failure(Kind::malformed, "A split pre-tokenizer has no \"Regex\" or \"String\" pattern."));
        if (!compiled)
            return std::unexpected(compiled.error());
        step.pattern = *compiled;
        state.preTokenizer.emplace_back(std::move(step));
        return {};
    }
    if (type == u"ByteLevel") {
        ByteLevelStep step;
        step.addPrefixSpace = object.value(u"add_prefix_space").toBool(true);
        step.useRegex = object.value(u"use_regex").toBool(true);
        if (step.useRegex && !state.byteLevelPattern) {
            auto compiled = compilePattern(byteLevelSplit, 0);
            if (!compiled)
                return std::unexpected(compiled.error());
            state.byteLevelPattern = *compiled;
        }
        state.preTokenizer.emplace_back(step);
        return {};
    }
    return std::unexpected(failure(Kind::unsupported, "The pre-tokenizer \"" + toStd(type) + "\" is not supported."));
}

std::expected<void, TokenizerError> readDecoder(const QJsonValue &value, Tokenizer::State &state)
{
    if (value.isNull() || value.isUndefined()) {
        state.byteLevelDecoder = false;
        return {};
    }
    const QString type = value.toObject().value(u"type").toString();
    if (type == u"ByteLevel")
        return {};
    if (type == u"Sequence") {
        const QJsonArray items = value.toObject().value(u"decoders").toArray();
        if (items.size() == 1)
            return readDecoder(items.first(), state);
    }
    return std::unexpected(failure(Kind::unsupported, "The decoder \"" + toStd(type) + "\" is not supported."));
}

std::expected<void, TokenizerError> readModel(const QJsonObject &model, Tokenizer::State &state)
{
    if (model.value(u"type").toString(QStringLiteral("BPE")) != u"BPE")
        return std::unexpected(failure(Kind::unsupported,
            "The tokenizer model \"" + toStd(model.value(u"type").toString()) + "\" is not supported; only BPE is."));
    const QJsonValue vocabulary = model.value(u"vocab");
    if (!vocabulary.isObject())
        return std::unexpected(failure(Kind::malformed, "The tokenizer's \"vocab\" is not an object."));
    const QJsonObject entries = vocabulary.toObject();
    state.vocabulary.reserve(std::size_t(entries.size()));
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.value().isDouble())
            return std::unexpected(failure(Kind::malformed, "A vocabulary entry's id is not a number."));
        const double number = it.value().toDouble();
        if (number < 0 || number >= maximumId || number != double(int32_t(number)))
            return std::unexpected(failure(Kind::malformed, "A vocabulary id is out of range."));
        const auto id = int32_t(number);
        std::string text = toStd(it.key());
        state.setToken(id, text, 1);
        state.vocabulary.emplace(std::move(text), id);
    }

    const QJsonValue merges = model.value(u"merges");
    if (!merges.isArray() && !merges.isUndefined() && !merges.isNull())
        return std::unexpected(failure(Kind::malformed, "The tokenizer's \"merges\" is not a list."));
    const QJsonArray list = merges.toArray();
    state.merges.reserve(std::size_t(list.size()));
    int32_t rank = 0;
    for (const QJsonValue merge : list) {
        std::string left, right;
        if (merge.isString()) {
            const std::string text = toStd(merge.toString());
            const auto space = text.find(' ');
            if (space == std::string::npos || text.find(' ', space + 1) != std::string::npos)
                return std::unexpected(failure(Kind::malformed, "Merge " + std::to_string(rank) + " is not two tokens separated by a space."));
            left = text.substr(0, space);
            right = text.substr(space + 1);
        } else if (merge.isArray() && merge.toArray().size() == 2 && merge.toArray().at(0).isString()
                   && merge.toArray().at(1).isString()) {
            left = toStd(merge.toArray().at(0).toString());
            right = toStd(merge.toArray().at(1).toString());
        } else {
            return std::unexpected(failure(Kind::malformed, "Merge " + std::to_string(rank) + " is neither \"a b\" nor a pair."));
        }
        const auto l = state.vocabulary.find(left);
        const auto r = state.vocabulary.find(right);
        const auto m = state.vocabulary.find(left + right);
        if (l == state.vocabulary.end() || r == state.vocabulary.end() || m == state.vocabulary.end())
            return std::unexpected(failure(Kind::malformed, "Merge " + std::to_string(rank) + " uses a token that is not in the vocabulary."));
        const uint64_t key = (uint64_t(uint32_t(l->second)) << 32) | uint32_t(r->second);
        state.merges.try_emplace(key, rank, m->second);
        ++rank;
    }

    const QJsonValue prefix = model.value(u"continuing_subword_prefix");
    const QJsonValue suffix = model.value(u"end_of_word_suffix");
    if ((prefix.isString() && !prefix.toString().isEmpty()) || (suffix.isString() && !suffix.toString().isEmpty()))
        return std::unexpected(failure(Kind::unsupported, "Subword prefixes and word suffixes are not supported in byte-level BPE."));
    state.ignoreMerges = model.value(u"ignore_merges").toBool(false);
    state.byteFallback = model.value(u"byte_fallback").toBool(false);
    if (model.value(u"unk_token").isString()) {
        const auto unknown = state.vocabulary.find(toStd(model.value(u"unk_token").toString()));
        if (unknown != state.vocabulary.end())
            state.unknownId = unknown->second;
    }
    return {};
}

std::expected<void, TokenizerError> readAddedTokens(const QJsonValue &value, Tokenizer::State &state)
{
    if (value.isNull() || value.isUndefined())
        return {};
    if (!value.isArray())
        return std::unexpected(failure(Kind::malformed, "The tokenizer's \"added_tokens\" is not a list."));
    for (const QJsonValue item : value.toArray()) {
        const QJsonObject object = item.toObject();
        const double number = object.value(u"id").toDouble(-1);
        if (!object.value(u"content").isString() || object.value(u"content").toString().isEmpty() || number < 0
            || number >= maximumId || number != double(int32_t(number)))
            return std::unexpected(failure(Kind::malformed, "An added token has no text or no valid id."));
        AddedToken token{toStd(object.value(u"content").toString()), int32_t(number), object.value(u"special").toBool(false)};
        state.setToken(token.id, token.content, token.special ? 3 : 2);
        state.addedIds[token.content] = token.id;
        state.addedTokens.push_back(std::move(token));
    }
    for (std::size_t i = 0; i < state.addedTokens.size(); ++i)
        state.addedByLeadByte[static_cast<unsigned char>(state.addedTokens[i].content[0])].push_back(i);
    for (auto &candidates : state.addedByLeadByte)
        std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
            return state.addedTokens[a].content.size() > state.addedTokens[b].content.size();
        });
    return {};
}

std::optional<int32_t> lookUp(const Tokenizer::State &state, std::string_view text)
{
    const std::string key(text);
    if (const auto added = state.addedIds.find(key); added != state.addedIds.end())
        return added->second;
    if (const auto entry = state.vocabulary.find(key); entry != state.vocabulary.end())
        return entry->second;
    return std::nullopt;
}

std::expected<void, TokenizerError> readPostProcessor(const QJsonValue &value, Tokenizer::State &state, int depth = 0)
{
    const QJsonObject object = value.toObject();
    const QString type = object.value(u"type").toString();
    if (type == u"Sequence" && depth < 4) {
        for (const QJsonValue item : object.value(u"processors").toArray())
            if (auto result = readPostProcessor(item, state, depth + 1); !result)
                return result;
        return {};
    }
    if (type != u"TemplateProcessing")
        return {};
    const QJsonObject specials = object.value(u"special_tokens").toObject();
    std::vector<int32_t> prefix;
    bool seenSequence = false;
    for (const QJsonValue piece : object.value(u"single").toArray()) {
        const QJsonObject item = piece.toObject();
        if (item.contains(u"Sequence")) {
            seenSequence = true;
            continue;
        }
        const QString name = item.value(u"SpecialToken").toObject().value(u"id").toString();
        const QJsonValue ids = specials.value(name).toObject().value(u"ids");
        if (name.isEmpty() || !ids.isArray())
            return std::unexpected(failure(Kind::malformed, "The post-processor names a special token it does not define."));
        for (const QJsonValue id : ids.toArray()) {
            // An id that names no token of the vocabulary or the added
            // tokens would reach the model as a row it does not have.
            const double number = id.toDouble(-1);
            if (number < 0 || number >= maximumId || number != double(int32_t(number))
                || std::size_t(number) >= state.kindOfId.size() || state.kindOfId[std::size_t(number)] == 0)
                return std::unexpected(failure(Kind::malformed, "The post-processor gives an invalid token id."));
            (seenSequence ? state.templateSuffix : prefix).push_back(int32_t(number));
        }
    }
    state.templatePrefix = std::move(prefix);
    return {};
}

std::string tokenText(const QJsonValue &value)
{
    if (value.isString())
        return toStd(value.toString());
    if (value.isObject() && value.toObject().value(u"content").isString())
        return toStd(value.toObject().value(u"content").toString());
    return {};
}

} // namespace

void Tokenizer::State::splitOnAddedTokens(std::string_view text, std::vector<std::pair<std::string_view, int32_t>> &parts) const
{
    std::size_t plainStart = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto &candidates = addedByLeadByte[static_cast<unsigned char>(text[i])];
        const AddedToken *hit = nullptr;
        for (const std::size_t index : candidates) {
            const std::string &content = addedTokens[index].content;
            if (text.compare(i, content.size(), content) == 0) {
                hit = &addedTokens[index];
                break;
            }
        }
        if (!hit) {
            ++i;
            continue;
        }
        if (i > plainStart)
            parts.emplace_back(text.substr(plainStart, i - plainStart), -1);
        parts.emplace_back(text.substr(i, hit->content.size()), hit->id);
        i += hit->content.size();
        plainStart = i;
    }
    if (plainStart < text.size())
        parts.emplace_back(text.substr(plainStart), -1);
}

namespace {

// Splits each piece at the pattern's matches; with removeMatches the matched
// text is dropped, otherwise it becomes a piece of its own.
void splitPieces(std::vector<std::string> &pieces, const icu::RegexPattern &pattern, bool removeMatches, bool invert)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
    if (U_FAILURE(status))
        return;
    // A pattern that backtracks without end stops splitting instead of hanging.
    matcher->setTimeLimit(2000, status);
    std::vector<std::string> out;
    out.reserve(pieces.size() * 2);
    for (const std::string &piece : pieces) {
        const icu::UnicodeString text = toUnicode(piece);
        matcher->reset(text);
        int32_t previous = 0;
        const auto keep = [&](int32_t start, int32_t end, bool isMatch) {
            if (end <= start)
                return;
            if (invert)
                isMatch = !isMatch;
            if (isMatch && removeMatches)
                return;
            out.push_back(toUtf8(text.tempSubStringBetween(start, end)));
        };
        while (matcher->find(status) && U_SUCCESS(status)) {
            const int32_t start = matcher->start(status);
            const int32_t end = matcher->end(status);
            if (end == start)
                continue;
            keep(previous, start, false);
            keep(start, end, true);
            previous = end;
        }
        keep(previous, text.length(), false);
        status = U_ZERO_ERROR;
    }
    pieces = std::move(out);
}

} // namespace

void Tokenizer::State::preTokenize(std::string_view text, std::vector<std::string> &words) const
{
    std::vector<std::string> pieces;
    if (normalizers.empty()) {
        pieces.emplace_back(text);
    } else {
        icu::UnicodeString unicode = toUnicode(text);
        for (const icu::Normalizer2 *normalizer : normalizers) {
            UErrorCode status = U_ZERO_ERROR;
            unicode = normalizer->normalize(unicode, status);
        }
        pieces.push_back(toUtf8(unicode));
    }
    const ByteAlphabet &alphabet = byteAlphabet();
    for (const PreTokenizerStep &step : preTokenizer) {
        if (const auto *split = std::get_if<SplitStep>(&step)) {
            splitPieces(pieces, *split->pattern, split->removeMatches, split->invert);
            continue;
        }
        const auto &byteLevel = std::get<ByteLevelStep>(step);
        if (byteLevel.addPrefixSpace)
            for (std::string &piece : pieces)
                if (!piece.starts_with(' '))
                    piece.insert(piece.begin(), ' ');
        if (byteLevel.useRegex)
            splitPieces(pieces, *byteLevelPattern, false, false);
        for (std::string &piece : pieces) {
            std::string mapped;
            mapped.reserve(piece.size() * 2);
            for (const char c : piece)
                mapped += alphabet.characterOfByte[static_cast<unsigned char>(c)];
            piece = std::move(mapped);
        }
    }
    for (std::string &piece : pieces)
        if (!piece.empty())
            words.push_back(std::move(piece));
}

void Tokenizer::State::mergeWord(const std::string &word, std::vector<int32_t> &ids) const
{
    if (ignoreMerges) {
        if (const auto whole = vocabulary.find(word); whole != vocabulary.end()) {
            ids.push_back(whole->second);
            return;
        }
    }
    if (word.size() <= longestCachedWord) {
        std::lock_guard lock(cacheMutex);
        if (const auto cached = cache.find(word); cached != cache.end()) {
            ids.insert(ids.end(), cached->second.begin(), cached->second.end());
            return;
        }
    }

    // One symbol per character (or per byte when a character is missing and
    // byte fallback is on), linked so that merged symbols drop out.
    struct Symbol
    {
        int32_t id;
        int32_t previous;
        int32_t next;
    };
    std::vector<Symbol> symbols;
    symbols.reserve(word.size());
    for (std::size_t i = 0; i < word.size();) {
        const std::size_t start = i;
        Utf8::next(word, i);
        const auto found = vocabulary.find(word.substr(start, i - start));
        if (found != vocabulary.end()) {
            symbols.push_back({found->second, 0, 0});
            continue;
        }
        bool fellBack = false;
        if (byteFallback) {
            std::vector<int32_t> bytes;
            for (std::size_t b = start; b < i; ++b) {
                char name[8];
                std::snprintf(name, sizeof name, "<0x%02X>", static_cast<unsigned char>(word[b]));
                const auto byteToken = vocabulary.find(name);
                if (byteToken == vocabulary.end())
                    break;
                bytes.push_back(byteToken->second);
            }
            if (bytes.size() == i - start) {
                for (const int32_t id : bytes)
                    symbols.push_back({id, 0, 0});
                fellBack = true;
            }
        }
        if (!fellBack && unknownId)
            symbols.push_back({*unknownId, 0, 0});
    }
    for (std::size_t s = 0; s < symbols.size(); ++s) {
        symbols[s].previous = int32_t(s) - 1;
        symbols[s].next = s + 1 < symbols.size() ? int32_t(s + 1) : -1;
    }

    // Candidate merges by (rank, position): the lowest rank goes first, and
    // of equal ranks the leftmost. An entry is stale when either side has
    // changed since it was queued.
    struct Candidate
    {
        int32_t rank;
        int32_t position;
        int32_t left;
        int32_t right;
        bool operator>(const Candidate &other) const
        {
            return rank != other.rank ? rank > other.rank : position > other.position;
        }
    };
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
    const auto consider = [&](int32_t position) {
        if (position < 0)
            return;
        const int32_t next = symbols[std::size_t(position)].next;
        if (next < 0)
            return;
        const int32_t left = symbols[std::size_t(position)].id;
        const int32_t right = symbols[std::size_t(next)].id;
        const auto merge = merges.find((uint64_t(uint32_t(left)) << 32) | uint32_t(right));
        if (merge != merges.end())
            queue.push({merge->second.first, position, left, right});
    };
    for (std::size_t s = 0; s + 1 < symbols.size(); ++s)
        consider(int32_t(s));
    while (!queue.empty()) {
        const Candidate top = queue.top();
        queue.pop();
        Symbol &left = symbols[std::size_t(top.position)];
        if (left.id != top.left || left.next < 0 || symbols[std::size_t(left.next)].id != top.right)
            continue;
        const auto merge = merges.find((uint64_t(uint32_t(top.left)) << 32) | uint32_t(top.right));
        Symbol &right = symbols[std::size_t(left.next)];
        left.id = merge->second.second;
        right.id = -1;
        left.next = right.next;
        if (right.next >= 0)
            symbols[std::size_t(right.next)].previous = top.position;
        consider(left.previous);
        consider(top.position);
    }

    std::vector<int32_t> result;
    for (int32_t s = symbols.empty() ? -1 : 0; s >= 0; s = symbols[std::size_t(s)].next)
        result.push_back(symbols[std::size_t(s)].id);
    ids.insert(ids.end(), result.begin(), result.end());
    if (word.size() <= longestCachedWord) {
        std::lock_guard lock(cacheMutex);
        if (cache.size() < cacheCapacity)
            cache.emplace(word, std::move(result));
    }
}

void Tokenizer::State::encodePlain(std::string_view text, std::vector<int32_t> &ids) const
{
    std::vector<std::string> words;
    preTokenize(text, words);
    for (const std::string &word : words)
        mergeWord(word, ids);
}

Tokenizer::Tokenizer(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

Tokenizer::Tokenizer(Tokenizer &&) noexcept = default;
Tokenizer &Tokenizer::operator=(Tokenizer &&) noexcept = default;
Tokenizer::~Tokenizer() = default;

std::expected<Tokenizer, TokenizerError> Tokenizer::load(const QString &modelDirectory, qint64 maximumSize)
{
    const QDir folder(modelDirectory);
    const QString tokenizerPath = folder.filePath(QStringLiteral("tokenizer.json"));
    if (!QFile::exists(tokenizerPath))
        return std::unexpected(failure(Kind::missingFile, "The model folder has no tokenizer.json."));
    auto root = readJsonObject(tokenizerPath, "tokenizer.json", maximumSize);
    if (!root)
        return std::unexpected(root.error());

    auto state = std::make_unique<State>();
    if (!root->value(u"model").isObject())
        return std::unexpected(failure(Kind::malformed, "tokenizer.json has no \"model\" object."));
    for (auto result : {readModel(root->value(u"model").toObject(), *state),
                        readAddedTokens(root->value(u"added_tokens"), *state),
                        readNormalizer(root->value(u"normalizer"), *state),
                        readPreTokenizer(root->value(u"pre_tokenizer"), *state),
                        readDecoder(root->value(u"decoder"), *state),
                        readPostProcessor(root->value(u"post_processor"), *state)})
        if (!result)
            return std::unexpected(result.error());

    const QString configPath = folder.filePath(QStringLiteral("tokenizer_config.json"));
    if (QFile::exists(configPath)) {
        auto config = readJsonObject(configPath, "tokenizer_config.json", maximumSize);
        if (!config)
            return std::unexpected(config.error());
        state->bosToken = tokenText(config->value(u"bos_token"));
        state->eosToken = tokenText(config->value(u"eos_token"));
        state->addBos = config->value(u"add_bos_token").toBool(false);
        state->addEos = config->value(u"add_eos_token").toBool(false);
    }
    return Tokenizer(std::move(state));
}

std::vector<int32_t> Tokenizer::encode(std::string_view utf8, bool addSpecial) const
{
    const std::string text = Utf8::sanitized(utf8);
    std::vector<int32_t> ids;
    ids.reserve(text.size() / 3 + 4);
    if (addSpecial) {
        if (m_state->templatePrefix)
            ids.insert(ids.end(), m_state->templatePrefix->begin(), m_state->templatePrefix->end());
        else if (m_state->addBos)
            if (const auto bos = bosTokenId())
                ids.push_back(*bos);
    }
    std::vector<std::pair<std::string_view, int32_t>> parts;
    m_state->splitOnAddedTokens(text, parts);
    for (const auto &[part, id] : parts) {
        if (id >= 0)
            ids.push_back(id);
        else
            m_state->encodePlain(part, ids);
    }
    if (addSpecial) {
        if (m_state->templatePrefix)
            ids.insert(ids.end(), m_state->templateSuffix.begin(), m_state->templateSuffix.end());
        else if (m_state->addEos)
            if (const auto eos = eosTokenId())
                ids.push_back(*eos);
    }
    return ids;
}

std::string Tokenizer::decode(std::span<const int32_t> ids, bool skipSpecial) const
{
    const ByteAlphabet &alphabet = byteAlphabet();
    std::string bytes;
    bool first = true;
    for (const int32_t id : ids) {
        if (id < 0 || std::size_t(id) >= m_state->tokenOfId.size())
            continue;
        const signed char kind = m_state->kindOfId[std::size_t(id)];
        if (kind == 0 || (skipSpecial && kind == 3))
            continue;
        const std::string &text = m_state->tokenOfId[std::size_t(id)];
        if (!m_state->byteLevelDecoder) {
            if (!first)
                bytes.push_back(' ');
            bytes += text;
            first = false;
            continue;
        }
        // A token whose every character is a byte-level character stands for
        // those bytes; any other token (an added token with a space, say)
        // stands for its own text.
        std::string mapped;
        bool allBytes = true;
        for (std::size_t i = 0; i < text.size();) {
            const int byte = alphabet.byteOf(Utf8::next(text, i));
            if (byte < 0) {
                allBytes = false;
                break;
            }
            mapped.push_back(static_cast<char>(byte));
        }
        bytes += allBytes ? mapped : text;
    }
    return Utf8::sanitized(bytes);
}

std::optional<int32_t> Tokenizer::tokenId(std::string_view token) const
{
    return lookUp(*m_state, token);
}

std::optional<std::string> Tokenizer::token(int32_t id) const
{
    if (id < 0 || std::size_t(id) >= m_state->tokenOfId.size() || m_state->kindOfId[std::size_t(id)] == 0)
        return std::nullopt;
    return m_state->tokenOfId[std::size_t(id)];
}

bool Tokenizer::isSpecial(int32_t id) const
{
    return id >= 0 && std::size_t(id) < m_state->kindOfId.size() && m_state->kindOfId[std::size_t(id)] == 3;
}

int32_t Tokenizer::vocabularySize() const
{
    return int32_t(m_state->tokenOfId.size());
}

const std::string &Tokenizer::bosToken() const
{
    return m_state->bosToken;
}

const std::string &Tokenizer::eosToken() const
{
    return m_state->eosToken;
}

std::optional<int32_t> Tokenizer::bosTokenId() const
{
    return m_state->bosToken.empty() ? std::nullopt : tokenId(m_state->bosToken);
}

std::optional<int32_t> Tokenizer::eosTokenId() const
{
    return m_state->eosToken.empty() ? std::nullopt : tokenId(m_state->eosToken);
}

} // namespace Tessaline::LanguageModel
