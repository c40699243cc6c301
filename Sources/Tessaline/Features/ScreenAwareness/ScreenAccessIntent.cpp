#include "Tessaline/Features/ScreenAwareness/ScreenAccessIntent.h"

#include "Tessaline/Core/TextPattern.h"

#include <algorithm>
#include <array>

namespace Tessaline::ScreenAccessIntents {

namespace {

struct Rules
{
    TextPattern quoted{QStringLiteral(R"("[^"]*"|“[^”]*”|‘[^’]*’|(?<!\w)'[^'\n]+'(?!\w))")};
    TextPattern contraction{QStringLiteral(R"(\b(what|who|how)(?:'s|s)\b)")};

    TextPattern refusal{QStringLiteral(
        R"(\b(?:don't|do not|dont|never|stop|avoid)\s+(?:\w+\s+){0,3}(?:look\w*|read\w*|check\w*|view\w*|inspect\w*|captur\w*|us(?:e|ing)|access\w*)\b[^.!?]{0,50}\b(?:screen|display)\b|\bwithout\b[^.!?]{0,35}\b(?:screen|screenshots?)\b|\b(?:if|when|only if)\s+(?:necessary|needed|required)\b)")};
    TextPattern permissionQuestion{QStringLiteral(
        R"(^(?:why|how|what)\b.*\b(?:screen (?:access|recording|sharing|permission)|share my screen)\b)")};
    TextPattern whyLooking{QStringLiteral(R"(^why\b.*\b(?:you|tessaline|app)\b.*\b(?:screen|display)\b)")};
    TextPattern explicitScreen{QStringLiteral(
        R"(\b(?:(?:my|the|current|this)\s+screen|on[- ]screen|on\s+(?:(?:this|my|the|current)\s+)?screen|in front of me|what am i looking at|current (?:window|app)|(?:visible|displayed) (?:window|page|app|dialog|form|error))\b)")};
    TextPattern attachmentReference{QStringLiteral(
        R"(\b(?:attached|uploaded|pasted|provided)\b[^.!?]{0,45}\b(?:file|text|image|photo|screenshot|spreadsheet|document)\b|\b(?:file|text|image|photo|screenshot|spreadsheet|document)\b[^.!?]{0,25}\b(?:attached|uploaded|pasted|provided)\b|\b(?:this|the) screenshot\b)")};
    std::array<TextPattern, 8> deictic{
        TextPattern(QStringLiteral(
            R"(^(?:(?:please|can you|could you|would you)\s+)*(?:(?:what|who|how) is|explain|describe|identify|review|rate)\s+(?:this|that)(?:\s+thing)?\s*[?.!]*$)")),
        TextPattern(QStringLiteral(
            R"(^(?:(?:please|can you|could you|would you)\s+)*(?:what do you think (?:of|about)|how (?:does|do))\s+(?:this|that)(?:\s+(?:look|sound))?\s*[?.!]*$)")),
        TextPattern(QStringLiteral(
            R"(^(?:(?:please|can you|could you|would you)\s+)*is\s+(?:this|that)\s+(?:good|okay|ok|clear|readable)\s*[?.!]*$)")),
        TextPattern(QStringLiteral(
            R"(^(?:who is|who's)\s+(?:this|that)\s+(?:player|person|athlete|footballer|cricketer|actor|artist|musician)(?:\s+in\s+(?:this|the)\s+(?:photo|picture|image))?\s*[?.!]*$)")),
        TextPattern(QStringLiteral(
            R"(^(?:(?:can you|could you|please)\s+)?(?:tell me who|identify)\s+(?:this|that)\s+(?:player|person|athlete|footballer|cricketer|actor|artist|musician)(?:\s+is)?\s*[?.!]*$)")),
        TextPattern(QStringLiteral(
            R"(^do you know who\s+(?:this|that)\s+(?:player|person|athlete|footballer|cricketer|actor|artist|musician)\s+is\s*[?.!]*$)")),
        TextPattern(QStringLiteral(
            R"(^(?:which|what)\s+(?:player|athlete|footballer|cricketer|actor|artist|musician)\s+is\s+(?:this|that)\s*[?.!]*$)")),
        TextPattern(QStringLiteral(
            R"(^(?:what is|what's|describe|explain)\s+(?:this|that)\s+(?:photo|picture|image)\s*(?:of)?\s*[?.!]*$)")),
    };
    TextPattern helpWithThis{QStringLiteral(
        R"(^(?:(?:please|can you|could you)\s+)?help me\s+(?:with|do)\s+(?:this|that)\s*[?.!]*$)")};
    TextPattern imageAdjustment{QStringLiteral(
        R"(^(?:(?:please|can you|could you|would you)\s+)*(?:increase|decrease|adjust|change|fix)\s+(?:the\s+)?(?:contrast|brightness|saturation|exposure|color|colour)\s+(?:in|on|of)\s+(?:this|that)\s*[?.!]*$)")};
    TextPattern howToInThis{QStringLiteral(
        R"(^(?:(?:please|can you|could you)\s+)*(?:how\s+(?:(?:do|can|should)\s+i|to)|show me how to)\s+(?:\w+[ -]){0,8}(?:add|apply|put|make|change|adjust|set|create|draw|remove|edit|find|fix)\b[^.!?]{0,90}\b(?:in|on|to)\s+(?:this|that)(?:\s+(?:app|window|screen|page|design|frame|shape))?\s*[?.!]*$)")};
    TextPattern questionWord{QStringLiteral(R"(^(?:what|why|where|which|who|explain|describe|tell me about)\b)")};
    TextPattern clickRequest{QStringLiteral(
        R"(^(?:(?:please|can you|could you|would you)\s+)*(?:click|double[- ]click|right[- ]click|press|tap|scroll|drag)\b)")};
    TextPattern selectRequest{QStringLiteral(
        R"(^(?:(?:please|can you|could you|would you)\s+)*(?:select|choose|check|uncheck|toggle|go to|navigate to)\b)")};
    TextPattern controlNoun{QStringLiteral(
        R"(\b(?:button|menu|tab|checkbox|check box|box|dropdown|drop-down|panel|toolbar|system settings)\b)")};
    TextPattern fillRequest{QStringLiteral(
        R"(^(?:(?:please|can you|could you|would you)\s+)*(?:fill(?: in| out)?|type|enter)\b)")};
    TextPattern formNoun{QStringLiteral(R"(\b(?:form|input|field|text box)\b)")};
    TextPattern actionVerb{QStringLiteral(
        R"(\b(?:click|press|tap|scroll|drag|fill|type|enter|edit|update|change|set|configure|enable|disable|turn on|turn off|increase|decrease|add|remove|create|navigate)\b)")};
    TextPattern guidancePhrase{QStringLiteral(R"(\b(?:guide me|walk me through|show me how|help me)\b)")};
    TextPattern settingsRequest{QStringLiteral(
        R"(^(?:(?:please|can you|could you|would you)\s+)*(?:change|set|enable|disable|turn on|turn off|increase|decrease|adjust)\b)")};
    TextPattern systemContext{QStringLiteral(R"(\b(?:mac|macos|system settings|current app)\b)")};
    TextPattern systemSetting{QStringLiteral(
        R"(\b(?:brightness|volume|dark mode|light mode|bluetooth|wi-fi|wallpaper|notifications|contrast)\b)")};
    TextPattern pointOut{QStringLiteral(
        R"(^(?:(?:please|can you|could you|would you)\s+)*(?:highlight|point out|show me where|where is)\b)")};
    TextPattern pointableNoun{QStringLiteral(R"(\b(?:button|menu|toolbar|icon|checkbox|field|tab)\b)")};
};

const Rules &rules()
{
    static const Rules compiled;
    return compiled;
}

} // namespace

QString rawValue(ScreenAccessIntent intent)
{
    switch (intent) {
    case ScreenAccessIntent::none: return QStringLiteral("none");
    case ScreenAccessIntent::read: return QStringLiteral("read");
    case ScreenAccessIntent::guide: return QStringLiteral("guide");
    }
    return {};
}

std::optional<ScreenAccessIntent> fromRawValue(const QString &raw)
{
    for (ScreenAccessIntent intent : {ScreenAccessIntent::none, ScreenAccessIntent::read, ScreenAccessIntent::guide})
        if (rawValue(intent) == raw)
            return intent;
    return std::nullopt;
}

QString normalized(const QString &question)
{
    const Rules &r = rules();
    QString text = r.quoted.replacingMatches(question, QStringLiteral(" "));
    text = text.toLower();
    text.replace(QChar(0x2019), QLatin1Char('\''));
    text = text.simplified();
    return r.contraction.expandingMatches(text, QStringLiteral("$1 is"));
}

ScreenAccessIntent resolve(const QString &question, bool hasAttachments)
{
    const Rules &r = rules();
    const QString text = normalized(question);
    const auto has = [&text](const TextPattern &pattern) { return pattern.search(text); };

    if (has(r.refusal) || has(r.permissionQuestion) || has(r.whyLooking))
        return ScreenAccessIntent::none;

    const bool explicitScreen = has(r.explicitScreen);
    if ((has(r.attachmentReference) || hasAttachments) && !explicitScreen)
        return ScreenAccessIntent::none;

    const bool deictic = std::ranges::any_of(r.deictic, has);

    const bool helpWithThis = has(r.helpWithThis);
    const bool imageAdjustment = has(r.imageAdjustment);
    const bool howToInThis = has(r.howToInThis);
    if (helpWithThis || imageAdjustment || howToInThis)
        return ScreenAccessIntent::guide;
    if (deictic)
        return ScreenAccessIntent::read;

    const bool questionWord = has(r.questionWord);
    const bool clickRequest = has(r.clickRequest);
    const bool select = has(r.selectRequest) && has(r.controlNoun);
    const bool fill = has(r.fillRequest) && has(r.formNoun);
    const bool actionVerb = has(r.actionVerb);
    const bool guidance = has(r.guidancePhrase);
    const bool settings = has(r.settingsRequest) && has(r.systemContext) && has(r.systemSetting);

    if (clickRequest || select || fill || settings)
        return ScreenAccessIntent::guide;
    if (explicitScreen && !questionWord && (actionVerb || guidance))
        return ScreenAccessIntent::guide;
    if (explicitScreen)
        return ScreenAccessIntent::read;
    if (has(r.pointOut) && has(r.pointableNoun))
        return ScreenAccessIntent::read;
    return ScreenAccessIntent::none;
}

} // namespace Tessaline::ScreenAccessIntents
