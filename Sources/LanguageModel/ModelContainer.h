#pragma once

#include "LanguageModel/Model.h"
#include "LanguageModel/Text/ChatTemplate.h"
#include "LanguageModel/Text/Tokenizer.h"

#include <QString>

#include <expected>
#include <memory>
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

    // The state after the tokens of `prefixText`: the kept one when the
    // text is the one asked for last, otherwise computed (`step` tokens at
    // a time) and kept in its place.
    std::expected<std::shared_ptr<const KVState>, ChatError> prefixState(const std::string &prefixText,
                                                                        int step = defaultPrefillStep);

private:
    ModelContainer(std::shared_ptr<const Model> model, Tokenizer tokenizer, ChatTemplate chatTemplate);

    std::shared_ptr<const Model> m_model;
    Tokenizer m_tokenizer;
    ChatTemplate m_template;
    std::vector<int> m_endOfTurn;
    std::string m_prefixText;
    std::shared_ptr<const KVState> m_prefix;
};

} // namespace Tessaline::LanguageModel
