#include "Tessaline/Conversation/TaskActivityLabel.h"

#include <QSet>

#include "Tessaline/Core/TextPattern.h"

#include <array>

namespace Tessaline::TaskActivityLabel {

namespace {

// The host of the web office suite whose spreadsheet and document links the
// topics recognise, escaped for a pattern.
const QString documentsHost = QStringLiteral("docs\\.google\\.com");

// Every pattern here is searched without regard to letter case.
TextPattern caseless(const QString &source)
{
    return TextPattern(source, TextPattern::Options::caseInsensitive);
}

struct Flags
{
    bool create = false;
    bool edit = false;
    bool read = false;
    bool count = false;
};

enum class Topic {
    spreadsheets,
    calendar,
    mail,
    tasks,
    pullRequests,
    repositories,
    issues,
    design,
    messages,
    documents,
    files,
    videos,
};

struct Patterns
{
    TextPattern create = caseless(QStringLiteral(
        R"(\b(?:create|make|write|draft|compose|prepare|generate|send|reply|post|forward)\b)"));
    TextPattern edit = caseless(QStringLiteral(
        R"(\b(?:edit|update|change|replace|append|add|insert|move|reschedule|cancel|delete|remove|complete|close|mark)\b)"));
    TextPattern read = caseless(QStringLiteral(R"(\b(?:summari[sz]e|read|explain|review|compare|analy[sz]e|catch me up)\b)"));
    TextPattern count = caseless(QStringLiteral(R"(\b(?:how many|count|number of)\b)"));

    TextPattern followUp = caseless(QStringLiteral(
        R"(^\s*(?:yes|no|ok(?:ay)?|continue|go ahead|do (?:it|that)|summari[sz]e (?:it|that)|read (?:it|that)|add (?:it|that)|update (?:it|that)|send (?:it|that)|save (?:it|that))\b)"));
    TextPattern bareConfirmation = caseless(QStringLiteral(R"(^\s*(?:yes|no|ok(?:ay)?|continue|go ahead|do (?:it|that))\b)"));

    // In the order they are tried.
    std::array<std::pair<Topic, TextPattern>, 12> topics{{
        {Topic::spreadsheets,
         caseless(QStringLiteral(R"(\b(?:spreadsheets?|worksheets?|google sheets?|cells?|columns?|rows?)\b|)")
                 + documentsHost + QStringLiteral("/spreadsheets/"))},
        {Topic::calendar,
         caseless(QStringLiteral(R"(\b(?:calendar|schedule|meetings?|events?|free slots?|free time|availability)\b)"))},
        {Topic::mail, caseless(QStringLiteral(R"(\b(?:gmail|outlook|e-?mails?|inbox|mailbox|reply)\b)"))},
        {Topic::tasks, caseless(QStringLiteral(R"(\b(?:todoist|tick\s?tick|tasks?|checklists?|reminders?)\b)"))},
        {Topic::pullRequests, caseless(QStringLiteral(R"(\bpull requests?\b)"))},
        {Topic::repositories, caseless(QStringLiteral(R"(\b(?:repositories|repository)\b)"))},
        {Topic::issues, caseless(QStringLiteral(R"(\b(?:linear|github|issues?)\b)"))},
        {Topic::design, caseless(QStringLiteral(R"(\b(?:figma|design|comments?)\b)"))},
        {Topic::messages, caseless(QStringLiteral(R"(\b(?:slack|threads?|messages?)\b)"))},
        {Topic::documents,
         caseless(QStringLiteral(R"(\b(?:notion|google\s?docs?|documents?|notes?|pages?)\b|)") + documentsHost
                 + QStringLiteral("/document/"))},
        {Topic::files, caseless(QStringLiteral(R"(\b(?:drive|files?|folders?)\b)"))},
        {Topic::videos, caseless(QStringLiteral(R"(\b(?:youtube|videos?|playlists?)\b)"))},
    }};

    TextPattern freeTime = caseless(QStringLiteral(R"(\b(?:free|available|availability)\b)"));
    TextPattern reply = caseless(QStringLiteral(R"(\breply\b)"));
    TextPattern comments = caseless(QStringLiteral(R"(\bcomments?\b)"));
};

// Made once, safely against concurrent first use; matching only reads them.
const Patterns &patterns()
{
    static const Patterns compiled;
    return compiled;
}

const QSet<QString> &connectionLabels()
{
    static const QSet<QString> labels{
        QStringLiteral("finding app actions"),      QStringLiteral("checking connected app"),
        QStringLiteral("checking connected apps"),  QStringLiteral("finding app connections"),
        QStringLiteral("finding app connection"),   QStringLiteral("checking app connections"),
        QStringLiteral("checking app connection"),  QStringLiteral("finding connected apps"),
        QStringLiteral("checking connections"),
    };
    return labels;
}

bool isTrimmed(QChar c)
{
    return c.isSpace() || c == QLatin1Char('.') || c == QChar(0x2026);
}

QString normalized(const QString &label)
{
    const QString lower = label.toLower();
    qsizetype begin = 0;
    qsizetype end = lower.size();
    while (begin < end && isTrimmed(lower.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(lower.at(end - 1)))
        --end;
    return lower.mid(begin, end - begin);
}

QString line(Topic topic, const Flags &f, const QString &subject)
{
    const Patterns &p = patterns();
    switch (topic) {
    case Topic::spreadsheets:
        if (f.edit) return QStringLiteral("Preparing your spreadsheet changes…");
        if (f.create) return QStringLiteral("Preparing your spreadsheet…");
        if (f.read) return QStringLiteral("Reading your spreadsheet…");
        return QStringLiteral("Finding your spreadsheet…");
    case Topic::calendar:
        if (f.edit) return QStringLiteral("Preparing your calendar changes…");
        if (f.create) return QStringLiteral("Preparing your event…");
        if (p.freeTime.search(subject)) return QStringLiteral("Finding a free time…");
        return QStringLiteral("Checking your calendar…");
    case Topic::mail:
        if (f.create || f.edit)
            return p.reply.search(subject) ? QStringLiteral("Preparing your reply…") : QStringLiteral("Preparing your email…");
        if (f.count) return QStringLiteral("Counting your emails…");
        if (f.read) return QStringLiteral("Reading your emails…");
        return QStringLiteral("Finding your emails…");
    case Topic::tasks:
        if (f.create || f.edit) return QStringLiteral("Preparing your tasks…");
        if (f.read) return QStringLiteral("Reviewing your tasks…");
        return QStringLiteral("Finding your tasks…");
    case Topic::pullRequests:
        if (f.read) return QStringLiteral("Reading your pull requests…");
        return QStringLiteral("Finding your pull requests…");
    case Topic::repositories:
        if (f.read) return QStringLiteral("Reading your repositories…");
        return QStringLiteral("Finding your repositories…");
    case Topic::issues:
        if (f.create || f.edit) return QStringLiteral("Preparing your issue changes…");
        if (f.read) return QStringLiteral("Reading your issues…");
        return QStringLiteral("Finding your issues…");
    case Topic::design:
        if (f.create || f.edit) return QStringLiteral("Preparing your design feedback…");
        if (p.comments.search(subject)) return QStringLiteral("Reading your design comments…");
        return QStringLiteral("Reading your design…");
    case Topic::messages:
        if (f.create || f.edit) return QStringLiteral("Preparing your message…");
        if (f.read) return QStringLiteral("Reading your conversation…");
        return QStringLiteral("Finding your conversation…");
    case Topic::documents:
        if (f.create || f.edit) return QStringLiteral("Preparing your document…");
        if (f.read) return QStringLiteral("Reading your document…");
        return QStringLiteral("Finding your document…");
    case Topic::files:
        if (f.create || f.edit) return QStringLiteral("Preparing your file changes…");
        if (f.read) return QStringLiteral("Reading your files…");
        return QStringLiteral("Finding your files…");
    case Topic::videos:
        if (f.create || f.edit) return QStringLiteral("Preparing your playlist…");
        if (f.read) return QStringLiteral("Reading video details…");
        return QStringLiteral("Finding your video…");
    }
    return {};
}

// The line of the first topic the subject names, with the verbs of the
// intent (the subject itself when no intent is given).
std::optional<QString> task(const QString &subject, const std::optional<QString> &intent)
{
    const Patterns &p = patterns();
    const QString &intentText = intent ? *intent : subject;
    const Flags flags{p.create.search(intentText), p.edit.search(intentText), p.read.search(intentText),
                      p.count.search(intentText)};
    for (const auto &[topic, pattern] : p.topics) {
        if (pattern.search(subject))
            return line(topic, flags, subject);
    }
    return std::nullopt;
}

} // namespace

bool isConnectionLabel(const QString &label)
{
    return connectionLabels().contains(normalized(label));
}

std::optional<QString> display(const std::optional<QString> &label, const QString &request,
                               const QStringList &previousRequests)
{
    if (!label)
        return std::nullopt;
    if (!isConnectionLabel(*label))
        return label;
    if (auto found = task(request, std::nullopt))
        return found;
    const Patterns &p = patterns();
    if (p.followUp.search(request)) {
        const bool bare = p.bareConfirmation.search(request);
        for (auto earlier = previousRequests.crbegin(); earlier != previousRequests.crend(); ++earlier) {
            const QString subject = request + QLatin1Char(' ') + *earlier;
            if (auto found = task(subject, bare ? *earlier : request))
                return found;
        }
    }
    return fallbackLine;
}

} // namespace Tessaline::TaskActivityLabel
