#pragma once

#include "LanguageModel/Generator.h"
#include "LanguageModel/ModelContainer.h"
#include "LanguageModel/Text/TemplateValue.h"

#include <QString>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tessaline::LanguageModel {

struct ChatMessage
{
    enum class Role { user, assistant };
    Role role;
    QString text;

    static ChatMessage user(QString text) { return {Role::user, std::move(text)}; }
    static ChatMessage assistant(QString text) { return {Role::assistant, std::move(text)}; }
};

// A conversation on a loaded model: instructions (the system message), a
// history, the generation settings and extra chat-template variables (for
// example "enable_thinking"). Sessions share nothing but their container,
// and use it one at a time.
//
// respond() renders the instructions, the history and the new user message
// through the model's chat template with the generation prompt, and
// generates the assistant's reply until an end of sequence or end of turn,
// or until the maximum of new tokens. The exchange is not added to the
// history: every reply continues the same conversation.
//
// The part of the prompt before the new message is the same for every
// reply; its state is computed once per container and each reply starts
// from it.
class ChatSession
{
public:
    ChatSession(std::shared_ptr<ModelContainer> container, QString instructions, std::vector<ChatMessage> history,
                GenerationParameters parameters, TemplateValue::Dict extraContext = {});

    // The reply to `message`, decoded.
    std::expected<QString, ChatError> respond(const QString &message);
    // The reply's tokens (without the token that ended it) and why it ended.
    std::expected<Generation, ChatError> generate(const QString &message);

    // The prompt the model is given for `message`, as rendered text.
    [[nodiscard]] std::expected<std::string, ChatError> prompt(const QString &message) const;

    [[nodiscard]] const GenerationParameters &parameters() const { return m_parameters; }

private:
    [[nodiscard]] std::expected<std::string, ChatError> render(std::string_view message) const;
    // The rendered text that every prompt of this session starts with.
    [[nodiscard]] std::string fixedPrefix() const;

    std::shared_ptr<ModelContainer> m_container;
    QString m_instructions;
    std::vector<ChatMessage> m_history;
    GenerationParameters m_parameters;
    TemplateValue::Dict m_extraContext;
    mutable std::optional<std::string> m_fixedPrefix;
};

} // namespace Tessaline::LanguageModel
