#include "Tessaline/Features/Selection/SelectionAssistModel.h"

#include "Tessaline/Core/Characters.h"
#include "Tessaline/Core/LinkFinder.h"
#include "Tessaline/Features/Selection/SelectedText.h"

namespace Tessaline {

namespace {

const QString keepsMeaning = QStringLiteral("Keep its meaning, facts, names, and language, and keep it about the same length.");

QString quoted(const QString &text, qsizetype characters)
{
    return QLatin1Char('"') + Characters::prefix(text, characters) + QLatin1Char('"');
}

bool isAlphanumeric(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

Attachment SelectedText::attachment() const
{
    const QString body = Characters::prefix(text, attachedCharacters);
    QString content;
    QString filename = QStringLiteral("Text the user selected in ") + appName;
    if (summary) {
        content = QStringLiteral("Summary shown to the user:\n") + *summary
                  + QStringLiteral("\n\nThe selected text it summarizes:\n") + body;
        filename += QStringLiteral(", with its summary");
    } else {
        content = body;
    }
    Attachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.kind = Attachment::Kind::text;
    attachment.filename = filename;
    attachment.mediaType = QString();
    attachment.byteSize = content.toUtf8().size();
    attachment.text = std::move(content);
    return attachment;
}

namespace RewriteTones {

QString rawValue(RewriteTone tone)
{
    switch (tone) {
    case RewriteTone::funny:
        return QStringLiteral("funny");
    case RewriteTone::professional:
        return QStringLiteral("professional");
    case RewriteTone::bro:
        return QStringLiteral("bro");
    }
    return {};
}

std::optional<RewriteTone> fromRawValue(const QString &value)
{
    for (const RewriteTone tone : allCases)
        if (rawValue(tone) == value)
            return tone;
    return std::nullopt;
}

QString instruction(RewriteTone tone)
{
    switch (tone) {
    case RewriteTone::funny:
        return QStringLiteral("Rewrite the selected text so it is light and funny. ") + keepsMeaning;
    case RewriteTone::professional:
        return QStringLiteral("Rewrite the selected text in a clear, professional tone. ") + keepsMeaning;
    case RewriteTone::bro:
        return QStringLiteral("Rewrite the selected text the way a Gen Z friend would text it: all lowercase, relaxed, "
                              "with a light Gen Z accent and common short forms where they fit naturally (u, ur, rn, "
                              "tbh, ngl, bc, fr, lowkey, w/, abt). Keep it readable and don't stack slang or add "
                              "emojis. ")
               + keepsMeaning;
    }
    return {};
}

QString againInstruction(RewriteTone tone, const QString &rejected)
{
    const QString ask = tone == RewriteTone::funny
                            ? QStringLiteral("Make this version funnier than, and clearly different from, an earlier "
                                             "attempt the user did not like")
                            : QStringLiteral("Make this version clearly different from an earlier attempt the user did "
                                             "not like");
    return instruction(tone) + QLatin1Char(' ') + ask + QStringLiteral(": ") + quoted(rejected, 4000);
}

} // namespace RewriteTones

std::optional<RewriteTone> RewriteStyle::toneValue() const
{
    if (const auto *tone = std::get_if<RewriteTone>(&value))
        return *tone;
    return std::nullopt;
}

std::optional<QString> RewriteStyle::customRequest() const
{
    if (const auto *request = std::get_if<QString>(&value))
        return *request;
    return std::nullopt;
}

QString RewriteStyle::instruction() const
{
    if (const auto tone = toneValue())
        return RewriteTones::instruction(*tone);
    return QStringLiteral("Rewrite the selected text as the user asked: ") + quoted(*customRequest(), 1000)
           + QStringLiteral(". Keep its meaning, facts, names, and language unless that request says otherwise. "
                            "Answer with the rewritten text only.");
}

QString RewriteStyle::logName() const
{
    if (const auto tone = toneValue())
        return RewriteTones::rawValue(*tone);
    return QStringLiteral("custom");
}

bool SelectionAssistPhase::allows(const SelectionAssistPhase &from, const SelectionAssistPhase &to)
{
    using enum SelectionAssistPhaseKind;
    const bool toSummary = to.kind == working && to.task && to.task->isSummarizing();
    const bool toRewrite = to.kind == working && to.task && !to.task->isSummarizing();
    if (to.kind == hidden)
        return true;
    switch (from.kind) {
    case hidden:
        return to.kind == actions;
    case actions:
        return to.kind == actions || to.kind == rewriteOptions || toSummary;
    case rewriteOptions:
        return to.kind == actions || to.kind == rewriteOptions || to.kind == voiceRewrite || toRewrite;
    case voiceRewrite:
        return to.kind == rewriteOptions || to.kind == voiceRewrite || toRewrite;
    case working:
        return to == from || to.kind == failed;
    case failed:
        return to.kind == actions || to == from;
    }
    return false;
}

QString SelectionAssistPhase::description() const
{
    switch (kind) {
    case SelectionAssistPhaseKind::hidden:
        return QStringLiteral("hidden");
    case SelectionAssistPhaseKind::actions:
        return QStringLiteral("actions");
    case SelectionAssistPhaseKind::rewriteOptions:
        return QStringLiteral("rewriteOptions");
    case SelectionAssistPhaseKind::voiceRewrite:
        return QStringLiteral("voiceRewrite");
    case SelectionAssistPhaseKind::failed:
        return QStringLiteral("failed");
    case SelectionAssistPhaseKind::working:
        if (!task || task->isSummarizing())
            return QStringLiteral("working(summary)");
        return QStringLiteral("working(rewrite ") + task->rewriting->logName() + QLatin1Char(')');
    }
    return {};
}

namespace SelectionPolicy {

bool offersActions(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (Characters::count(trimmed) < 3)
        return false;
    const QList<uint> scalars = trimmed.toUcs4();
    if (std::none_of(scalars.begin(), scalars.end(), [](uint scalar) { return isAlphanumeric(char32_t(scalar)); }))
        return false;
    if (std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); }))
        return true;
    for (const TextRange &link : LinkFinder::links(trimmed))
        if (link.location == 0 && link.length == trimmed.size())
            return false;
    return true;
}

} // namespace SelectionPolicy

} // namespace Tessaline
