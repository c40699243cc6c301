#pragma once

#include "LanguageModel/Generator.h"
#include "LanguageModel/Model.h"
#include "LanguageModel/Text/ChatTemplate.h"
#include "LanguageModel/Text/Tokenizer.h"

#include <QString>

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Tessaline::LanguageModel {

// Why a model directory could not be used for chat, or a reply could not be
// made: the part that failed and its own sentence.
struct ChatError
{
    enum class Kind {
        model,        // the weights or configuration (load or run)
        tokenizer,    // tokenizer.json and tokenizer_config.json
        chatTemplate, // the chat template is missing, invalid, or failed to render
    };
    Kind kind;
    QString message;
};

// Everything one model directory holds for chat: the decoder, its tokenizer
// and its chat template, loaded once and used by any number of chat
// sessions, one request at a time.
//
// It also keeps the state of the one fixed prompt prefix sessions asked for
// last (their instructions and examples), so that sessions with the same
// prefix compute it once and each request pays only for its own tokens.
// A request continues that state itself rather than a copy of it, and the
// state keeps the room the largest request took.
class ModelContainer
{
public:
    static std::expected<std::shared_ptr<ModelContainer>, ChatError> load(const QString &directory,
                                                                          const LoadOptions &options = {});

    [[nodiscard]] const std::shared_ptr<const Model> &model() const { return m_model; }
    [[nodiscard]] const Tokenizer &tokenizer() const { return m_tokenizer; }
    [[nodiscard]] const ChatTemplate &chatTemplate() const { return m_template; }

    // Ids that end an assistant turn besides the model's end-of-sequence
    // ids: the tokenizer's end token, and the special token the chat
    // template writes right after an assistant message (ChatML's
    // "<|im_end|>", Llama 3's "<|eot_id|>"), which published configurations
    // do not always list.
    [[nodiscard]] const std::vector<int> &endOfTurnTokens() const { return m_endOfTurn; }

    // The reply to `prompt` (a prompt's tokens) that starts with the text
    // `prefixText`, generated with `parameters`. It starts from the kept
    // state of that text when it is the one asked for last, otherwise from
    // one computed (parameters.prefillStep tokens at a time) and kept in its
    // place; the positions the two share are reused, and the state is kept
    // afterwards as far as the prompt shared it, with the room the request
    // took. A request made while another has the kept state starts from
    // nothing.
    std::expected<Generation, ChatError> generate(const std::string &prefixText, std::span<const int> prompt,
                                                  const GenerationParameters &parameters);

private:
    ModelContainer(std::shared_ptr<const Model> model, Tokenizer tokenizer, ChatTemplate chatTemplate);

    std::shared_ptr<const Model> m_model;
    Tokenizer m_tokenizer;
    ChatTemplate m_template;
    std::vector<int> m_endOfTurn;
    std::string m_prefixText;
    // Empty while a request has it, or before the first.
    std::optional<KVState> m_prefix;
    bool m_prefixLent = false;
};

} // namespace Tessaline::LanguageModel
