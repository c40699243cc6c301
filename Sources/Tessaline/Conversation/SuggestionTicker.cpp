#include "Tessaline/Conversation/SuggestionTicker.h"

#include <algorithm>
#include <optional>

namespace Tessaline {

namespace SuggestionCatalog {

namespace {

struct Suggestion
{
    QString text;
    std::optional<QString> toolkit;
    bool needsFiles = false;
    bool needsScreenGuidance = false;
};

const QList<Suggestion> &all()
{
    static const QList<Suggestion> rows{
        {QStringLiteral("summarize what's on my screen\u2026"), {}},
        {QStringLiteral("help me fix this error\u2026"), {}},
        {QStringLiteral("show me where to click\u2026"), {}, false, true},
        {QStringLiteral("turn these notes into a checklist\u2026"), {}},
        {QStringLiteral("compare these options\u2026"), {}},
        {QStringLiteral("find a file on my computer\u2026"), {}, true},
        {QStringLiteral("generate an image of\u2026"), {}},
        {QStringLiteral("search the web for\u2026"), {}},
        {QStringLiteral("play some music\u2026"), {}},
        {QStringLiteral("start a 25-minute focus timer\u2026"), {}},
        {QStringLiteral("remember that I prefer\u2026"), {}},
        {QStringLiteral("summarize my unread emails\u2026"), QStringLiteral("gmail")},
        {QStringLiteral("draft a reply to\u2026"), QStringLiteral("gmail")},
        {QStringLiteral("find a free slot tomorrow\u2026"), QStringLiteral("googlecalendar")},
        {QStringLiteral("move my meeting to\u2026"), QStringLiteral("googlecalendar")},
        {QStringLiteral("what's on my calendar today\u2026"), QStringLiteral("applecalendar")},
        {QStringLiteral("add a dentist visit on Friday\u2026"), QStringLiteral("applecalendar")},
        {QStringLiteral("find my packing list in Notes\u2026"), QStringLiteral("applenotes")},
        {QStringLiteral("save this to Local Notes\u2026"), QStringLiteral("applenotes")},
        {QStringLiteral("find the file about\u2026 in Google Drive"), QStringLiteral("googledrive")},
        {QStringLiteral("summarize my Google Doc about\u2026"), QStringLiteral("googledocs")},
        {QStringLiteral("create a Google Doc with\u2026"), QStringLiteral("googledocs")},
        {QStringLiteral("show totals from my spreadsheet\u2026"), QStringLiteral("googlesheets")},
        {QStringLiteral("add a row to my spreadsheet\u2026"), QStringLiteral("googlesheets")},
        {QStringLiteral("save these notes to Notion\u2026"), QStringLiteral("notion")},
        {QStringLiteral("find the Slack conversation about\u2026"), QStringLiteral("slack")},
        {QStringLiteral("add a task in Todoist\u2026"), QStringLiteral("todoist")},
        {QStringLiteral("show my overdue TickTick tasks\u2026"), QStringLiteral("ticktick")},
        {QStringLiteral("show my assigned Linear issues\u2026"), QStringLiteral("linear")},
        {QStringLiteral("show open pull requests in\u2026"), QStringLiteral("github")},
        {QStringLiteral("show comments on my Figma file\u2026"), QStringLiteral("figma")},
        {QStringLiteral("draft an Outlook reply to\u2026"), QStringLiteral("outlook")},
        {QStringLiteral("find a YouTube video about\u2026"), QStringLiteral("youtube")},
    };
    return rows;
}

} // namespace

QStringList available(bool fileAccess, bool screenGuidance, const QSet<QString> &connectedToolkits)
{
    QStringList texts;
    for (const Suggestion &row : all()) {
        if (row.needsFiles && !fileAccess)
            continue;
        if (row.needsScreenGuidance && !screenGuidance)
            continue;
        if (row.toolkit && !connectedToolkits.contains(*row.toolkit))
            continue;
        texts << row.text;
    }
    return texts;
}

} // namespace SuggestionCatalog

SuggestionTicker::SuggestionTicker(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    shuffle = [this](QStringList &list) { std::shuffle(list.begin(), list.end(), m_random); };
}

SuggestionTicker::~SuggestionTicker()
{
    m_tick.cancel();
}

QString SuggestionTicker::shown() const
{
    return m_usable.contains(m_current) ? m_current : QString();
}

void SuggestionTicker::setUsable(const QStringList &usable)
{
    if (m_usable == usable)
        return;
    const QString before = shown();
    m_usable = usable;
    if (m_isShown) {
        advance(true);
        m_tick.cancel();
        scheduleTick();
    } else if (shown() != before) {
        Q_EMIT currentChanged();
    }
}

void SuggestionTicker::setShown(bool shown)
{
    if (m_isShown == shown)
        return;
    m_isShown = shown;
    m_tick.cancel();
    if (!shown)
        return;
    advance(true);
    scheduleTick();
}

void SuggestionTicker::scheduleTick()
{
    m_tick = m_clock.schedule(tickInterval, this, [this] {
        advance(false);
        scheduleTick();
    });
}

void SuggestionTicker::advance(bool reset)
{
    const QString before = shown();
    if (reset)
        m_remaining.clear();
    if (m_remaining.isEmpty()) {
        m_remaining = m_usable;
        if (shuffle)
            shuffle(m_remaining);
        // A new cycle never begins with the prompt just shown.
        if (m_remaining.size() >= 2 && m_remaining.last() == m_current)
            m_remaining.swapItemsAt(0, m_remaining.size() - 1);
    }
    m_current = m_remaining.isEmpty() ? QString() : m_remaining.takeLast();
    if (shown() != before)
        Q_EMIT currentChanged();
}

} // namespace Tessaline
