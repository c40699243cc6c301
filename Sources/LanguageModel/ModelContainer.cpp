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

std::expected<Generation, ChatError> ModelContainer::generate(const std::string &prefixText, std::span<const int> prompt,
                                                             const GenerationParameters &parameters)
{
    const auto modelError = [](const ModelError &error) { return std::unexpected(ChatError{ChatError::Kind::model, error.message}); };
    if (m_prefixLent) {
        auto generation = Generator(m_model).generate(prompt, parameters);
        if (!generation)
            return modelError(generation.error());
        return std::move(*generation);
    }
    // Room for the prompt and the reply (whose last token is never fed back).
    const auto needed = static_cast<std::int64_t>(prompt.size()) + std::max(parameters.maxNewTokens - 1, 0);
    if (!m_prefix || m_prefixText != prefixText) {
        m_prefix.reset();
        const std::vector<int> tokens = m_tokenizer.encode(prefixText);
        // With room for requests as long again as the prefix, so that the
        // state is not moved (its old rows and new ones held at once) when a
        // longer request comes: room that no position has reached takes no
        // memory.
        KVState computed = m_model->emptyState();
        m_model->reserve(computed, std::max(2 * static_cast<std::int64_t>(tokens.size()), needed));
        if (auto extended = m_model->extend(computed, tokens, parameters.prefillStep); !extended)
            return modelError(extended.error());
        m_prefix = std::move(computed);
        m_prefixText = prefixText;
    }

    // Lent to the request; should it end by an exception, the next request
    // computes the prefix again.
    KVState state = std::move(*m_prefix);
    m_prefix.reset();
    m_prefixLent = true;
    struct Return
    {
        bool &lent;
        ~Return() { lent = false; }
    } giveBack{m_prefixLent};
    const std::size_t reused = Generator::reusable(state, prompt);
    state.truncate(static_cast<int>(reused));
    m_model->reserve(state, needed);
    Generator generator(std::move(state));
    auto generation = generator.generate(prompt.subspan(reused), parameters);
    // The request's own positions are forgotten; their rows stay as room,
    // whose memory goes back until the next request writes it.
    KVState kept = generator.release();
    kept.truncate(static_cast<int>(reused));
    kept.releaseRoom();
    m_prefix = std::move(kept);
    if (!generation)
        return modelError(generation.error());
    return std::move(*generation);
}

} // namespace Tessaline::LanguageModel
