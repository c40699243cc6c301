#include "LanguageModel/Text/ChatTemplate.h"

#include "LanguageModel/Text/JinjaSyntax.h"

#include "FileAccess/BoundedFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Tessaline::LanguageModel {

namespace {

using Kind = TemplateError::Kind;

// A regular file of the model folder (a link only to a file inside it), of
// at most `maximumSize` bytes; nothing past that is read.
std::expected<QByteArray, TemplateError> readFile(const QString &path, const std::string &name, qint64 maximumSize)
{
    auto read = readBoundedFile(path, FileBounds{maximumSize, FileLinks::insideFolder, {}});
    if (read)
        return std::move(*read);
    switch (read.error().failure) {
    case FileReadError::Failure::tooLarge:
        return std::unexpected(
            TemplateError{Kind::unreadable, name + " is larger than " + std::to_string(maximumSize) + " bytes."});
    case FileReadError::Failure::notAFile:
        return std::unexpected(
            TemplateError{Kind::unreadable, name + " is not a regular file: it is " + read.error().detail.toStdString() + "."});
    case FileReadError::Failure::outsideFolder:
        return std::unexpected(TemplateError{Kind::unreadable, name + " lies outside the model folder."});
    case FileReadError::Failure::missing:
    case FileReadError::Failure::unreadable:
        break;
    }
    return std::unexpected(TemplateError{Kind::unreadable, name + " can't be opened."});
}

std::expected<QJsonObject, TemplateError> readObject(const QString &path, const std::string &name, qint64 maximumSize)
{
    auto bytes = readFile(path, name, maximumSize);
    if (!bytes)
        return std::unexpected(bytes.error());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(TemplateError{Kind::unreadable, name + " is not a valid JSON object."});
    return document.object();
}

// "chat_template" as text, or the "default" entry of a list of named templates.
std::optional<std::string> templateText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString().toStdString();
    if (value.isArray()) {
        for (const QJsonValue entry : value.toArray()) {
            const QJsonObject object = entry.toObject();
            if (object.value(u"name").toString() == u"default" && object.value(u"template").isString())
                return object.value(u"template").toString().toStdString();
        }
    }
    return std::nullopt;
}

} // namespace

struct ChatTemplate::Program
{
    Jinja::Body body;
};

TemplateValue TemplateContext::message(std::string_view role, std::string_view content)
{
    return TemplateValue::dict({{"role", TemplateValue(role)}, {"content", TemplateValue(content)}});
}

ChatTemplate::ChatTemplate(std::unique_ptr<Program> program, TemplateValue::Dict specialTokens)
    : m_program(std::move(program))
    , m_specialTokens(std::move(specialTokens))
{
}

ChatTemplate::ChatTemplate(ChatTemplate &&) noexcept = default;
ChatTemplate &ChatTemplate::operator=(ChatTemplate &&) noexcept = default;
ChatTemplate::~ChatTemplate() = default;

std::expected<ChatTemplate, TemplateError> ChatTemplate::fromSource(std::string_view source, TemplateValue::Dict specialTokens)
{
    auto body = Jinja::parse(source);
    if (!body)
        return std::unexpected(body.error());
    auto program = std::make_unique<Program>();
    program->body = std::move(*body);
    return ChatTemplate(std::move(program), std::move(specialTokens));
}

std::expected<ChatTemplate, TemplateError> ChatTemplate::fromTokenizerConfig(const QString &modelDirectory,
                                                                            qint64 maximumSize)
{
    const QDir folder(modelDirectory);
    TemplateValue::Dict specialTokens;
    std::optional<std::string> source;

    const QString configPath = folder.filePath(QStringLiteral("tokenizer_config.json"));
    if (QFile::exists(configPath)) {
        auto config = readObject(configPath, "tokenizer_config.json", maximumSize);
        if (!config)
            return std::unexpected(config.error());
        for (const char *name : {"bos_token", "eos_token", "unk_token", "pad_token"}) {
            const QJsonValue token = config->value(QLatin1String(name));
            if (token.isString())
                specialTokens.emplace_back(name, token.toString().toStdString());
            else if (token.isObject() && token.toObject().value(u"content").isString())
                specialTokens.emplace_back(name, token.toObject().value(u"content").toString().toStdString());
        }
        source = templateText(config->value(u"chat_template"));
    }
    const QString jsonPath = folder.filePath(QStringLiteral("chat_template.json"));
    if (QFile::exists(jsonPath)) {
        auto object = readObject(jsonPath, "chat_template.json", maximumSize);
        if (!object)
            return std::unexpected(object.error());
        if (auto text = templateText(object->value(u"chat_template")))
            source = std::move(text);
    }
    const QString jinjaPath = folder.filePath(QStringLiteral("chat_template.jinja"));
    if (QFile::exists(jinjaPath)) {
        auto bytes = readFile(jinjaPath, "chat_template.jinja", maximumSize);
        if (!bytes)
            return std::unexpected(bytes.error());
        source = bytes->toStdString();
    }
    if (!source)
        return std::unexpected(TemplateError{Kind::missingTemplate, "The model folder has no chat template."});
    return fromSource(*source, std::move(specialTokens));
}

std::expected<std::string, TemplateError> ChatTemplate::render(const TemplateContext &context, const TemplateLimits &limits) const
{
    TemplateValue::Dict variables = m_specialTokens;
    variables.emplace_back("messages", context.messages);
    variables.emplace_back("tools", context.tools);
    variables.emplace_back("documents", TemplateValue::none());
    variables.emplace_back("add_generation_prompt", context.addGenerationPrompt);
    for (const auto &entry : context.extra)
        variables.push_back(entry);
    return Jinja::render(m_program->body, TemplateValue::dict(std::move(variables)).asDict(), limits);
}

const TemplateValue::Dict &ChatTemplate::specialTokens() const
{
    return m_specialTokens;
}

} // namespace Tessaline::LanguageModel
