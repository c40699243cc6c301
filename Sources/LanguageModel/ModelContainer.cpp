#include "LanguageModel/ModelContainer.h"

#include <algorithm>

namespace Tessaline::LanguageModel {

namespace {

void addOnce(std::vector<int> &ids, int id)
{
    if (std::find(ids.begin(), ids.end(), id) == ids.end())
        ids.push_back(id);
}

// The special token a template closes an assistant turn with: what follows
// an assistant message's text when a short exchange is rendered, when that
// starts with a special token.
std::optional<int> templateEndOfTurn(const Tokenizer &tokenizer, const ChatTemplate &chatTemplate)
{
    static constexpr std::string_view probe = "Fine, thanks.";
    TemplateContext context;
    context.messages = TemplateValue::list({TemplateContext::message("user", "How are you?"),
                                            TemplateContext::message("assistant", probe)});
    const auto rendered = chatTemplate.render(context);
    if (!rendered)
        return std::nullopt;
    const std::size_t at = rendered->rfind(probe);
    if (at == std::string::npos)
        return std::nullopt;
    const std::vector<int> after = tokenizer.encode(std::string_view(*rendered).substr(at + probe.size()));
    if (after.empty() || !tokenizer.isSpecial(after.front()))
        return std::nullopt;
    return after.front();
}

} // namespace

ModelContainer::ModelContainer(std::shared_ptr<const Model> model, Tokenizer tokenizer, ChatTemplate chatTemplate)
    : m_model(std::move(model)), m_tokenizer(std::move(tokenizer)), m_template(std::move(chatTemplate))
{
    if (const auto eos = m_tokenizer.eosTokenId())
        addOnce(m_endOfTurn, *eos);
    if (const auto end = templateEndOfTurn(m_tokenizer, m_template))
        addOnce(m_endOfTurn, *end);
}

std::expected<std::shared_ptr<ModelContainer>, ChatError> ModelContainer::load(const QString &directory,
                                                                              const LoadOptions &options)
{
    auto model = Model::load(directory, options);
    if (!model)
        return std::unexpected(ChatError{ChatError::Kind::model, model.error().message});
    auto tokenizer = Tokenizer::load(directory);
    if (!tokenizer)
        return std::unexpected(ChatError{ChatError::Kind::tokenizer, QString::fromStdString(tokenizer.error().message)});
    auto chatTemplate = ChatTemplate::fromTokenizerConfig(directory);
    if (!chatTemplate)
        return std::unexpected(
            ChatError{ChatError::Kind::chatTemplate, QString::fromStdString(chatTemplate.error().message)});
    return std::shared_ptr<ModelContainer>(
        new ModelContainer(std::move(*model), std::move(*tokenizer), std::move(*chatTemplate)));
}

std::expected<std::shared_ptr<const KVState>, ChatError> ModelContainer::prefixState(const std::string &prefixText, int step)
{
    if (m_prefix && m_prefixText == prefixText)
        return m_prefix;
    const std::vector<int> tokens = m_tokenizer.encode(prefixText);
    KVState state = m_model->emptyState();
    if (!tokens.empty()) {
        auto computed = m_model->prefill(tokens, step);
        if (!computed)
            return std::unexpected(ChatError{ChatError::Kind::model, computed.error().message});
        state = std::move(*computed);
    }
    m_prefix = std::make_shared<const KVState>(std::move(state));
    m_prefixText = prefixText;
    return m_prefix;
}

} // namespace Tessaline::LanguageModel
