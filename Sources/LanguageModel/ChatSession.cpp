#include "LanguageModel/ChatSession.h"

#include <algorithm>

namespace Tessaline::LanguageModel {

ChatSession::ChatSession(std::shared_ptr<ModelContainer> container, QString instructions, std::vector<ChatMessage> history,
                         GenerationParameters parameters, TemplateValue::Dict extraContext)
    : m_container(std::move(container)), m_instructions(std::move(instructions)), m_history(std::move(history)),
      m_parameters(std::move(parameters)), m_extraContext(std::move(extraContext))
{
    for (const int id : m_container->endOfTurnTokens())
        if (std::find(m_parameters.stopTokens.begin(), m_parameters.stopTokens.end(), id) == m_parameters.stopTokens.end())
            m_parameters.stopTokens.push_back(id);
}

std::expected<std::string, ChatError> ChatSession::render(std::string_view message) const
{
    TemplateValue::List messages;
    messages.reserve(m_history.size() + 2);
    if (!m_instructions.isEmpty())
        messages.push_back(TemplateContext::message("system", m_instructions.toStdString()));
    for (const ChatMessage &entry : m_history)
        messages.push_back(TemplateContext::message(entry.role == ChatMessage::Role::user ? "user" : "assistant",
                                                    entry.text.toStdString()));
    messages.push_back(TemplateContext::message("user", message));

    TemplateContext context;
    context.messages = TemplateValue::list(std::move(messages));
    context.addGenerationPrompt = true;
    context.extra = m_extraContext;
    auto rendered = m_container->chatTemplate().render(context);
    if (!rendered)
        return std::unexpected(ChatError{ChatError::Kind::chatTemplate, QString::fromStdString(rendered.error().message)});
    return std::move(*rendered);
}

std::string ChatSession::fixedPrefix() const
{
    if (!m_fixedPrefix) {
        // Where two prompts that differ only in the new message part ways.
        const auto first = render("A");
        const auto second = render("B");
        if (first && second)
            m_fixedPrefix = std::string(first->begin(), std::mismatch(first->begin(), first->end(), second->begin(), second->end()).first);
        else
            m_fixedPrefix = std::string();
    }
    return *m_fixedPrefix;
}

std::expected<std::string, ChatError> ChatSession::prompt(const QString &message) const
{
    return render(message.toStdString());
}

std::expected<Generation, ChatError> ChatSession::generate(const QString &message)
{
    const auto text = prompt(message);
    if (!text)
        return std::unexpected(text.error());
    const std::vector<int> tokens = m_container->tokenizer().encode(*text);
    // The kept prefix may tokenise a little differently where it ends; the
    // container reuses only what the two really share.
    return m_container->generate(fixedPrefix(), tokens, m_parameters);
}

std::expected<QString, ChatError> ChatSession::respond(const QString &message)
{
    const auto generation = generate(message);
    if (!generation)
        return std::unexpected(generation.error());
    return QString::fromStdString(m_container->tokenizer().decode(generation->tokens));
}

} // namespace Tessaline::LanguageModel
