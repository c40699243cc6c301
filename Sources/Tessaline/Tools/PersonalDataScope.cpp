#include "Tessaline/Tools/PersonalDataScope.h"

#include "Tessaline/Core/TextPattern.h"

#include <QStringList>

#include <initializer_list>
#include <vector>

namespace Tessaline::PersonalDataScope {

namespace {

// One table: true when any of its patterns is found, tried in order.
class PatternTable
{
public:
    PatternTable(std::initializer_list<const char16_t *> sources)
    {
        m_patterns.reserve(sources.size());
        for (const char16_t *source : sources)
            m_patterns.emplace_back(QString::fromUtf16(source));
    }

    [[nodiscard]] bool matches(const QString &text) const
    {
        for (const TextPattern &pattern : m_patterns) {
            if (pattern.search(text))
                return true;
        }
        return false;
    }

private:
    std::vector<TextPattern> m_patterns;
};

struct Tables
{
    PatternTable action{
        uR"(\b(?:search|find|show|list|check|fetch|get|read|open|locate|summarize)\b)",
        uR"(\blook (?:up|in|through)\b)",
        uR"(\bwhat did\b)",
        uR"(\breply to\b)",
    };
    PatternTable possessive{uR"(\bmy\b)", uR"(\bmine\b)", uR"(\bour\b)", uR"(\bours\b)"};
    PatternTable allApps{
        uR"(\b(?:search|find|look|check) (?:in |through |across )?(?:my )?connected apps?\b)",
        uR"(\b(?:search|find|look|check) across (?:my )?(?:apps|sources)\b)",
    };
    PatternTable driveRequest{
        uR"(\b(?:search|check|read|open) (?:my )?(?:google )?drive\b)",
        uR"(\b(?:find|show|list|locate|summarize|read|open)\b.*\b(?:in|on|from) (?:my )?(?:google )?drive\b)",
        uR"(\b(?:find|open|read)\b.*\bgoogle (?:docs?|sheets?)\b)",
    };
    PatternTable driveWord{uR"(\bgoogle drive\b)", uR"(\bdrive\b)", uR"(\bgoogle docs?\b)", uR"(\bgoogle sheets?\b)"};
    PatternTable emailRequest{
        uR"(\b(?:check|search|read|open) (?:my )?(?:gmail|inbox|mailbox|e-?mails?)\b)",
        uR"(\b(?:find|show|list|summarize|read|open)\b.*\b(?:e-?mails?|e-?mail attachments?) (?:from|about|in)\b)",
        uR"(\b(?:e-?mails?|mail) from\b)",
    };
    PatternTable emailWord{uR"(\bgmail\b)", uR"(\be-?mails?\b)", uR"(\binbox\b)", uR"(\bmailbox\b)"};
    PatternTable notionRequest{
        uR"(\b(?:search|check|read|open) (?:my )?notion\b)",
        uR"(\b(?:find|show|list|locate|summarize|read|open)\b.*\b(?:in|on|from) (?:my )?notion\b)",
        uR"(\b(?:find|show|list|summarize|read|open)\b.*\bnotion (?:pages?|databases?|notes?)\b)",
    };
    PatternTable notionWord{uR"(\bnotion\b)"};
    PatternTable slackRequest{
        uR"(\b(?:search|check|read|open) (?:my )?slack\b)",
        uR"(\b(?:find|show|list|locate|summarize|read|open)\b.*\b(?:in|on|from) (?:my )?slack\b)",
        uR"(\b(?:find|show|list|summarize|read|open)\b.*\bslack (?:messages?|channels?|dms?)\b)",
    };
    PatternTable slackWord{uR"(\bslack\b)"};
    PatternTable obsidianRequest{
        uR"(\b(?:search|check|read|open) (?:my )?(?:obsidian|vault)\b)",
        uR"(\b(?:find|show|list|locate|summarize|read|open)\b.*\b(?:in|on|from) (?:my )?(?:obsidian|vault)\b)",
    };
    PatternTable obsidianWord{uR"(\bobsidian\b)", uR"(\bvault\b)"};
    PatternTable appleNotes{
        uR"(\bapple notes?\b)",
        uR"(\bnotes app\b)",
        uR"(\b(?:search|check|read|open|find|look (?:in|through)) (?:my |the )?notes\b)",
        uR"(\b(?:in|from) (?:my |the )?notes\b)",
        uR"(\b(?:wrote|jotted|noted|put|saved) (?:it |that |this )?(?:down )?in (?:my |a |the )?notes?\b)",
    };
    PatternTable meetingWord{
        uR"(\b(?:meetings?|standups?|stand-ups?|syncs?|1:1s?|one[- ]on[- ]ones?|transcripts?|interviews?|huddles?)\b)",
        uR"(\b(?:the|my|our|last|that|this|today's|yesterday's|earlier|previous|recorded) calls?\b)",
        uR"(\bmeeting notes\b)",
    };
    PatternTable meetingCue{
        uR"(\b(?:last|latest|recent|previous|earlier|yesterday|today|this morning)\b)",
        uR"(\b(?:said|say|says|mention(?:ed)?|discuss(?:ed)?|decided?|agreed?|happen(?:ed)?|recap|recorded|talk(?:ed)?|promised?|commit(?:ted)?|asked)\b)",
        uR"(\b(?:action items?|follow[- ]ups?|next steps|takeaways?|summary|summari[sz]e)\b)",
    };
    PatternTable localRequest{
        uR"(\bon (?:this|my) mac\b)",
        uR"(\b(?:local|locally)\b)",
        uR"(\b(?:desktop|downloads?)\b)",
        uR"(\b(?:from|in|through) (?:my )?(?:files?|folders?)\b)",
        uR"(\b(?:find|locate|open|read) (?:a |the )?(?:file|pdf|document) (?:named|called)\b)",
    };
    PatternTable fileWord{uR"(\b(?:files?|folders?|pdfs?|docs?|documents?|spreadsheets?)\b)"};
    PatternTable implicitEmail{
        uR"(\bsent me\b)",
        uR"(\bsend me\b)",
        uR"(\bsent us\b)",
        uR"(\bwrote to me\b)",
        uR"(\be-?mailed me\b)",
        uR"(\breceived from\b)",
        uR"(\bunread (?:e-?mails?|mail|messages?)\b)",
        uR"(\breply from\b)",
        uR"(\b(?:did i (?:miss|get)|have i (?:missed|got)|do i have) (?:any |some |new |unread )*(?:e-?mails?|mail)\b)",
    };
    PatternTable ownDocument{uR"(\b(?:my|our) (?:doc|document|spreadsheet|attachment)s?\b)"};
    PatternTable lookupVerb{uR"(\b(?:find|search|locate|open|read)\b)"};
    PatternTable followUp{
        uR"(^(?:yes|no|do it|go ahead|confirm|continue|please do)(?:\b|$))",
        uR"(^(?:only|also|and|what about)\b)",
        uR"(\b(?:it|that|those|them|one|ones)\b)",
        uR"(\b(?:first|second|third|fourth|fifth) one\b)",
    };
};

const Tables &tables()
{
    static const Tables made;
    return made;
}

} // namespace

std::optional<PersonalDataSources> requestedSources(const QString &request)
{
    const QString text = request.toLower();
    const Tables &t = tables();
    const bool action = t.action.matches(text);
    const bool possessive = t.possessive.matches(text);
    if (t.allApps.matches(text)) {
        return PersonalDataSources{PersonalDataSource::drive,      PersonalDataSource::email,
                                   PersonalDataSource::notion,     PersonalDataSource::slack,
                                   PersonalDataSource::obsidian,   PersonalDataSource::appleNotes,
                                   PersonalDataSource::meetings};
    }

    PersonalDataSources sources;
    const auto named = [&](PersonalDataSource source, const PatternTable &asked, const PatternTable &word) {
        if (asked.matches(text) || (possessive && word.matches(text)))
            sources.insert(source);
    };
    named(PersonalDataSource::drive, t.driveRequest, t.driveWord);
    named(PersonalDataSource::email, t.emailRequest, t.emailWord);
    named(PersonalDataSource::notion, t.notionRequest, t.notionWord);
    named(PersonalDataSource::slack, t.slackRequest, t.slackWord);
    named(PersonalDataSource::obsidian, t.obsidianRequest, t.obsidianWord);
    if (t.appleNotes.matches(text))
        sources.insert(PersonalDataSource::appleNotes);
    if (t.meetingWord.matches(text) && (action || possessive || t.meetingCue.matches(text)))
        sources.insert(PersonalDataSource::meetings);
    if (!sources.empty())
        return sources;

    if (t.localRequest.matches(text) || (t.fileWord.matches(text) && action && possessive))
        return PersonalDataSources{PersonalDataSource::localFiles};
    if (t.implicitEmail.matches(text))
        return PersonalDataSources{PersonalDataSource::email};
    if (t.ownDocument.matches(text) && t.lookupVerb.matches(text))
        return PersonalDataSources{PersonalDataSource::localFiles};
    return std::nullopt;
}

bool isContextualFollowUp(const QString &request)
{
    // Words split at every white-space character, joined by single spaces.
    const QString text = request.toLower().simplified();
    if (text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() > 12)
        return false;
    return tables().followUp.matches(text);
}

} // namespace Tessaline::PersonalDataScope
