#pragma once

#include "Tessaline/Core/CalendarDates.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Proactive/Model/ProactiveCandidate.h"
#include "Tessaline/Features/Proactive/Model/ProactiveEvent.h"
#include "Tessaline/Features/Proactive/Model/ProactiveSmartCards.h"
#include "Tessaline/Features/Proactive/ProactiveCardQueue.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace Tessaline {

// The calendar's cards made from the events read: a meeting about to start,
// the wrap-up of one just ended, tomorrow's calendar in the evening, the
// day's calendar in the morning, and the smart cards (the calendar tidy and
// a focus block). Each card goes to `enqueue` unless its id waits, shows or
// was shown. The tidy's and the focus finder's offers are kept until their
// events, the shown ids, the calendar or their time window change. The
// preference store and the queue must outlive it.
class ProactiveCalendarCards
{
public:
    struct Hooks
    {
        // A card of the id waits or shows.
        std::function<bool(const QString &id)> isQueuedOrShown;
        // The day key of a date.
        std::function<QString(const QDateTime &)> dayKey;
        std::function<void(const ProactiveCandidate &)> enqueue;
    };
    // What one pass offers from.
    struct Pass
    {
        const QList<ProactiveEvent> &events;
        QDateTime now;
        CalendarDates dates;
        // The account's storage key, under which the day's briefs are noted.
        QString storageKey;
        // A calendar read is under way: only the smart cards wait for it.
        bool reading = false;
        bool morningPending = false;
        bool meetings = false;
        bool evening = false;
        bool morning = false;
        bool calendarTidy = false;
        bool focus = false;
    };

    ProactiveCalendarCards(Preferences *defaults, const ProactiveCardQueue &queue, Hooks hooks);

    // Offers the calendar cards due in the pass.
    void offer(const Pass &pass);

    // The agenda text of a morning or evening brief: one event a paragraph,
    // earliest first, with its times (or "All day") and overlaps marked.
    [[nodiscard]] static QString agendaText(const QList<ProactiveEvent> &events, const CalendarDates &calendar);

private:
    void offerSmart(const Pass &pass);

    Preferences *m_defaults;
    const ProactiveCardQueue &m_queue;
    Hooks m_hooks;
    struct TidyOffers
    {
        QList<ProactiveEvent> events;
        quint64 shown = 0;
        QLocale locale;
        QTimeZone zone;
        QDateTime madeAt;
        QDateTime until;
        QList<ProactiveCardSpec> offers;
    };
    std::optional<TidyOffers> m_tidyOffers;
    struct FocusOffer
    {
        QList<ProactiveEvent> events;
        QLocale locale;
        QTimeZone zone;
        QDateTime madeAt;
        QDateTime until;
        std::optional<ProactiveCardSpec> offer;
    };
    std::optional<FocusOffer> m_focusOffer;
};

} // namespace Tessaline
