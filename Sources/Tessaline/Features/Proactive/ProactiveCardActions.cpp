// The card's buttons: the primary action of each kind, joining a meeting,
// opening a mail or an event, the smart cards' actions.
#include "Tessaline/Features/Proactive/ProactiveCardActions.h"

#include "Tessaline/Features/Proactive/Model/ProactiveHosts.h"
#include "Tessaline/Features/Proactive/Model/ProactivePolicies.h"

#include <cmath>

namespace Tessaline {

ProactiveCardActions::ProactiveCardActions(const ProactivePresentation &presentation, Hooks hooks)
    : m_presentation(presentation), m_hooks(std::move(hooks))
{
}

void ProactiveCardActions::openURL(const QUrl &url) const
{
    if (m_hooks.openURL)
        m_hooks.openURL(url);
}

void ProactiveCardActions::close() const
{
    if (m_hooks.close)
        m_hooks.close();
}

QString ProactiveCardActions::conciseSpokenBrief(const QString &text)
{
    const QString trimmed = text.trimmed();
    QStringList words;
    qsizetype i = 0;
    while (i < trimmed.size()) {
        while (i < trimmed.size() && trimmed.at(i).isSpace())
            ++i;
        const qsizetype begin = i;
        while (i < trimmed.size() && !trimmed.at(i).isSpace())
            ++i;
        if (i > begin)
            words.append(trimmed.mid(begin, i - begin));
    }
    if (words.size() < 56)
        return trimmed;
    QString cut = words.mid(0, 55).join(QLatin1Char(' '));
    qsizetype from = 0;
    qsizetype to = cut.size();
    while (from < to && cut.at(from).isPunct())
        ++from;
    while (to > from && cut.at(to - 1).isPunct())
        --to;
    return cut.mid(from, to - from) + QLatin1Char('.');
}

std::optional<QUrl> ProactiveCardActions::gmailThreadURL(const QString &threadID, const std::optional<QString> &account)
{
    if (threadID.isEmpty())
        return std::nullopt;
    for (const QChar c : threadID) {
        if (!c.isLetterOrNumber())
            return std::nullopt;
    }
    if (!account)
        return std::nullopt;
    const QString encoded = ProactiveLinks::percentEncoded(*account, [](char32_t c) {
        const QChar::Category category = QChar::category(c);
        const bool letterMarkNumber = (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other)
                                      || (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other);
        return letterMarkNumber || c == U'@' || c == U'.' || c == U'_' || c == U'-' || c == U'+';
    });
    if (encoded.isEmpty())
        return std::nullopt;
    const QUrl url(QStringLiteral("https://") + ProactiveHosts::gmailWeb + QStringLiteral("/mail/?authuser=") + encoded
                       + QStringLiteral("#all/") + threadID,
                   QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<ProactiveEvent> ProactiveCardActions::focusEvent(const ProactiveCandidate &card)
{
    const QStringList pieces = card.id.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double seconds = pieces.last().toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return std::nullopt;
    ProactiveEvent event;
    event.id = card.id;
    event.title = QStringLiteral("Focus time");
    event.start = ProactiveTime::fromUnixSeconds(seconds);
    event.end = event.start.addSecs(7200);
    return event;
}

void ProactiveCardActions::performAction()
{
    if (!m_presentation.current() || m_presentation.current()->kind == ProactiveKind::selection || m_presentation.isLoading())
        return;
    const ProactiveCandidate card = *m_presentation.current();
    switch (card.kind) {
    case ProactiveKind::meeting:
    case ProactiveKind::email:
    case ProactiveKind::morning:
    case ProactiveKind::evening:
        m_hooks.startBrief(card);
        return;
    case ProactiveKind::update:
        m_hooks.recordShown(card);
        m_hooks.track(card.kind, QStringLiteral("action"));
        m_hooks.dismiss(true);
        if (!card.preview && m_hooks.installUpdate)
            m_hooks.installUpdate();
        return;
    case ProactiveKind::feedback:
        m_hooks.recordShown(card);
        if (!card.preview)
            m_hooks.feedbackGiven();
        m_hooks.track(card.kind, QStringLiteral("action"));
        m_hooks.dismiss(true);
        if (m_hooks.openFeedback)
            m_hooks.openFeedback();
        return;
    case ProactiveKind::recap:
        m_hooks.recordShown(card);
        m_hooks.track(card.kind, QStringLiteral("action"));
        m_hooks.dismiss(true);
        return;
    case ProactiveKind::wrapup:
        m_hooks.draftFollowUp();
        return;
    case ProactiveKind::nudge:
        m_hooks.suggestReply();
        return;
    case ProactiveKind::notetaker: {
        m_hooks.track(card.kind, QStringLiteral("action"));
        const std::optional<MeetingApp> meeting = m_hooks.detectedMeeting();
        const std::optional<QString> title = m_hooks.detectedTitle();
        m_hooks.dismiss(false);
        if (card.preview || !meeting || !m_hooks.takeNotes || !m_hooks.takeNotes(*meeting, title))
            close();
        return;
    }
    case ProactiveKind::notetakerLive:
        m_hooks.endRecording();
        return;
    case ProactiveKind::notesReady: {
        m_hooks.track(card.kind, QStringLiteral("action"));
        const std::optional<QUuid> note = m_hooks.notesReadyID();
        m_hooks.dismiss(true);
        if (m_hooks.openNotes)
            m_hooks.openNotes(card.preview ? std::nullopt : note);
        return;
    }
    case ProactiveKind::conflict:
    case ProactiveKind::invite:
    case ProactiveKind::noVideo:
    case ProactiveKind::focus:
    case ProactiveKind::dateFound:
    case ProactiveKind::flight:
        performSmartAction(card);
        return;
    case ProactiveKind::weekAhead:
        m_hooks.dismiss(true);
        return;
    case ProactiveKind::selection:
        return;
    }
}

void ProactiveCardActions::joinMeeting()
{
    if (!m_presentation.current() || m_presentation.current()->kind != ProactiveKind::meeting || m_presentation.current()->events.isEmpty())
        return;
    const ProactiveCandidate card = *m_presentation.current();
    const std::optional<QUrl> link = card.events.first().joinURL;
    if (!link || !JoinLink::allowed(*link))
        return;
    if (!card.preview) {
        m_hooks.recordShown(card);
        openURL(*link);
    }
    m_hooks.track(ProactiveKind::meeting, QStringLiteral("join"));
    m_hooks.dismiss(true);
}

void ProactiveCardActions::openMail(const std::optional<ProactiveMail> &mail)
{
    if (!m_presentation.current() || (m_presentation.current()->kind != ProactiveKind::email && m_presentation.current()->kind != ProactiveKind::dateFound))
        return;
    const ProactiveCandidate card = *m_presentation.current();
    std::optional<ProactiveMail> chosen;
    if (mail) {
        for (const ProactiveMail &held : card.mails) {
            if (held.id == mail->id) {
                chosen = held;
                break;
            }
        }
    }
    if (!chosen && card.mails.size() == 1)
        chosen = card.mails.first();
    if (!chosen)
        return;
    m_hooks.track(ProactiveKind::email, QStringLiteral("open"));
    if (card.preview)
        return;
    const auto link = gmailThreadURL(chosen->threadID, m_hooks.mailAccount());
    if (!link)
        return;
    m_hooks.recordShown(card);
    openURL(*link);
}

void ProactiveCardActions::openAwaitingThread()
{
    const std::optional<ProactiveCandidate> &card = m_presentation.current();
    const std::optional<QString> account = m_hooks.mailAccount();
    if (!card || card->kind != ProactiveKind::nudge || !card->awaiting || !account)
        return;
    const auto link = gmailThreadURL(card->awaiting->threadID, account);
    if (!link)
        return;
    openURL(*link);
    m_hooks.track(ProactiveKind::nudge, QStringLiteral("open"));
}

void ProactiveCardActions::openEvent(const std::optional<ProactiveEvent> &event)
{
    const QUrl fallback = event && event->source.startsWith(QLatin1String("Google"))
                              ? QUrl(QStringLiteral("https://") + ProactiveHosts::googleCalendarWeb
                                     + QStringLiteral("/calendar/r"))
                              : QUrl(QStringLiteral("ical://"));
    const QUrl link = event && event->link ? *event->link : fallback;
    // A local event opens in the desktop's calendar application.
    if (link.scheme() == QLatin1String("ical")) {
        if (m_hooks.openCalendarApplication)
            m_hooks.openCalendarApplication();
        return;
    }
    openURL(link);
}

void ProactiveCardActions::performSmartAction(const ProactiveCandidate &card)
{
    m_hooks.track(card.kind, QStringLiteral("action"));
    m_hooks.recordShown(card);
    if (!card.preview) {
        switch (card.kind) {
        case ProactiveKind::conflict:
        case ProactiveKind::invite:
        case ProactiveKind::noVideo:
            openEvent(card.events.isEmpty() ? std::nullopt : std::optional(card.events.first()));
            break;
        case ProactiveKind::focus: {
            const auto event = card.events.isEmpty() ? focusEvent(card) : std::optional(card.events.first());
            if (event) {
                m_hooks.dismiss(false);
                if (m_hooks.composeEvent)
                    m_hooks.composeEvent(QStringLiteral("Focus time"), event->start, event->end, QString());
                return;
            }
            break;
        }
        case ProactiveKind::dateFound:
            if (card.found) {
                QDateTime start = card.found->start;
                if (card.found->allDay) {
                    const CalendarDates dates = m_hooks.calendar();
                    start = dates.atTime(card.found->start, 9).value_or(card.found->start);
                }
                const QString notes = card.mails.isEmpty()
                                          ? QString()
                                          : QStringLiteral("From an email by ") + card.mails.first().name()
                                                + QLatin1Char('.');
                m_hooks.dismiss(false);
                if (m_hooks.composeEvent)
                    m_hooks.composeEvent(card.found->title, start, start.addSecs(3600), notes);
                return;
            }
            break;
        case ProactiveKind::flight:
            if (card.flight) {
                if (card.actionTitle == QStringLiteral("Check in") && card.flight->checkInURL) {
                    openURL(*card.flight->checkInURL);
                } else if (const auto link = gmailThreadURL(
                               card.flight->threadID, m_hooks.mailAccount())) {
                    openURL(*link);
                }
            }
            break;
        default:
            break;
        }
    }
    m_hooks.dismiss(true);
}

} // namespace Tessaline
