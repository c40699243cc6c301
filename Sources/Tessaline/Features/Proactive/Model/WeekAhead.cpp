#include "Tessaline/Features/Proactive/Model/WeekAhead.h"

#include "Tessaline/Core/TextPattern.h"

#include <algorithm>

namespace Tessaline {

QString WeekAheadStep::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::schedule: return QStringLiteral("schedule");
    case Kind::inbox: return QStringLiteral("inbox");
    case Kind::brief: return QStringLiteral("brief");
    }
    return {};
}

std::optional<WeekAheadStep::Kind> WeekAheadStep::kindFromRawValue(const QString &text)
{
    for (const Kind kind : {Kind::schedule, Kind::inbox, Kind::brief}) {
        if (rawValue(kind) == text)
            return kind;
    }
    return std::nullopt;
}

namespace WeekAhead {

namespace {

const TextPattern &machineAddress()
{
    static const TextPattern pattern(
        QStringLiteral(R"((^|[^a-z])(no[-_.]?reply|do[-_.]?not[-_.]?reply|alerts?|notifications?|notify|mailer|bounces?|postmaster|daemon|otp|txn|transactions?|statements?|billing|receipts?|orders?|support|info|news(letter)?|updates?|digest|automated|system|bot)([^a-z]|$))"),
        TextPattern::Options::caseInsensitive);
    return pattern;
}

const TextPattern &machineName()
{
    static const TextPattern pattern(
        QStringLiteral(R"(\b(alerts?|insta ?alerts?|notifications?|no[- ]?reply|team|bot|automated|digest|newsletter)\b)"),
        TextPattern::Options::caseInsensitive);
    return pattern;
}

const TextPattern &transactional()
{
    static const TextPattern pattern(
        QStringLiteral(R"(\b(otp|one[- ]time (password|code)|verification code|security code|txn|transaction|debited|credited|upi|neft|imps|a/c|account (statement|balance)|e-?statement|statement|receipt|invoice (is )?(ready|available|attached)|payment (received|successful|failed|due|reminder)|order (confirmed|placed|shipped|delivered)|has shipped|out for delivery|delivered|password reset|reset your password|new sign[- ]?in|login alert|security alert|subscription|renewal|unsubscribe|verify your)\b)"),
        TextPattern::Options::caseInsensitive);
    return pattern;
}

const TextPattern &asking()
{
    static const TextPattern pattern(
        QStringLiteral(R"(\?|\b(can you|could you|would you|will you|are you|do you|please (let|send|share|review|confirm|check)|let me know|your thoughts|thoughts on|when (can|are|is) you|need your|waiting (on|for) you|get back to me|reply|respond)\b)"),
        TextPattern::Options::caseInsensitive);
    return pattern;
}

const QStringList &automatedFragments()
{
    static const QStringList fragments{QStringLiteral("no-reply"),       QStringLiteral("noreply"),
                                       QStringLiteral("donotreply"),     QStringLiteral("do-not-reply"),
                                       QStringLiteral("notifications@"), QStringLiteral("mailer-daemon")};
    return fragments;
}

QString localPart(const QString &address)
{
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    return at < 0 ? address : address.left(at);
}

QString plural(int count, const QString &noun)
{
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

const QSet<QString> &noiseLabels()
{
    static const QSet<QString> labels{QStringLiteral("CATEGORY_PROMOTIONS"), QStringLiteral("CATEGORY_SOCIAL"),
                                      QStringLiteral("CATEGORY_FORUMS"),     QStringLiteral("CATEGORY_UPDATES"),
                                      QStringLiteral("SPAM"),                QStringLiteral("TRASH")};
    return labels;
}

QList<ProactiveEvent> upcoming(const QList<ProactiveEvent> &events, const QDateTime &now)
{
    QList<ProactiveEvent> kept;
    for (const ProactiveEvent &event : events) {
        if (!event.allDay && event.end > now)
            kept << event;
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ProactiveEvent &a, const ProactiveEvent &b) { return a.start < b.start; });
    return kept;
}

QList<ProactiveMail> candidates(const QList<ProactiveMail> &mails)
{
    QList<ProactiveMail> sorted = mails;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ProactiveMail &a, const ProactiveMail &b) { return a.received > b.received; });
    QList<ProactiveMail> kept;
    QSet<QString> senders;
    for (const ProactiveMail &mail : std::as_const(sorted)) {
        const QString address = mail.address();
        if (mail.labels.intersects(noiseLabels()))
            continue;
        if (std::ranges::any_of(automatedFragments(), [&address](const QString &f) { return address.contains(f); }))
            continue;
        if (machineAddress().search(localPart(address)))
            continue;
        if (machineName().search(mail.name()))
            continue;
        if (!mail.labels.contains(QStringLiteral("UNREAD")) && !mail.labels.contains(QStringLiteral("IMPORTANT")))
            continue;
        if (senders.contains(address))
            continue;
        senders.insert(address);
        kept << mail;
    }
    return kept;
}

QList<ProactiveMail> worthAnswering(const QList<ProactiveMail> &mails, const QSet<QString> &knownContacts, int limit)
{
    struct Kept
    {
        ProactiveMail mail;
        bool known;
    };
    QList<Kept> kept;
    for (const ProactiveMail &mail : candidates(mails)) {
        const QString text = mail.subject + QLatin1Char(' ') + mail.snippet;
        const bool known = knownContacts.contains(mail.address());
        if (mail.bulk)
            continue;
        if (known || (!transactional().search(text) && asking().search(text)))
            kept << Kept{mail, known};
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Kept &a, const Kept &b) {
        if (a.known != b.known)
            return a.known;
        return a.mail.received > b.mail.received;
    });
    QList<ProactiveMail> result;
    for (const Kept &k : std::as_const(kept)) {
        if (result.size() >= limit)
            break;
        result << k.mail;
    }
    return result;
}

QString summary(const WeekAheadBrief &brief)
{
    if (brief.failed)
        return QStringLiteral("Couldn't reach your accounts just now. Cards will still show up as things happen.");
    QStringList parts;
    if (brief.meetingCount >= 1) {
        QString meetings = plural(brief.meetingCount, QStringLiteral("meeting")) + QStringLiteral(" this week");
        if (brief.overlaps >= 1)
            meetings += QStringLiteral(", ") + plural(brief.overlaps, QStringLiteral("overlap"));
        parts << meetings;
    }
    if (!brief.mails.isEmpty())
        parts << plural(int(brief.mails.size()), QStringLiteral("email")) + QStringLiteral(" worth a reply");
    if (parts.isEmpty())
        return QStringLiteral("A clear week. Nothing needs you right now.");
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString dayLabel(const QDateTime &date, const QDateTime &now, const CalendarDates &calendar)
{
    if (calendar.sameDay(date, now))
        return QStringLiteral("Today");
    if (const std::optional<QDateTime> tomorrow = calendar.addingDays(now, 1); tomorrow && calendar.sameDay(date, *tomorrow))
        return QStringLiteral("Tomorrow");
    // ICU's English puts the day first in the United States (and the C
    // locale) alone: "15 Wed". Every English reads the weekday first here,
    // "Wed 15"; other languages arrange the two as they do.
    const QLocale::Language language = calendar.locale().language();
    if (language == QLocale::English || language == QLocale::C)
        return calendar.shortWeekday(date) + QLatin1Char(' ') + QString::number(calendar.local(date).date().day());
    return calendar.skeleton(date, QStringLiteral("EEEd"));
}

} // namespace WeekAhead

QList<WeekAheadPage> WeekAheadLayout::pages(const WeekAheadBrief &brief)
{
    if (brief.failed)
        return {};
    QList<WeekAheadPage> pages;
    if (!brief.events.isEmpty())
        pages << WeekAheadPage::meetings;
    if (!brief.mails.isEmpty())
        pages << WeekAheadPage::mail;
    return pages;
}

} // namespace Tessaline
