#pragma once

#include "Platform/Linux/ConsentingCalendarStore.h"

#include "Tessaline/Core/Clock.h"

#include <QString>

#include <functional>
#include <memory>

namespace Tessaline::Platform {

// The desktop's own calendars: the calendar sources of Evolution Data
// Server (the store GNOME Calendar, Evolution and the desktop's online
// accounts share), read and written through libecal.
//
// A calendar is an enabled calendar source whose calendar could be opened:
// its identifier is the source's UID, its title the source's name, its
// account title the name of the source it belongs to ("On This Computer",
// an account's address), its colour the source's; it can be changed unless
// its backend is read-only. Subscriptions ("webcal", "weather") and the
// birthdays of the address books ("contacts") are of their types. The
// calendars come in title order. New events go to the desktop's default
// calendar, else to the first writable one. An event's identifier is its
// calendar's UID, "/" and its UID.
//
// Occurrences come from EDS's own expansion of the recurrences
// (e_cal_client_generate_instances_sync), floating times and dates read in
// the caller's zone. A change or removal of one occurrence of a series goes
// to EDS with E_CAL_OBJ_MOD_THIS: EDS keeps the rest of the series. Times
// are written as ICalEvents writes them (a change in the event's own zones,
// a new event in the user's), and the calendar is given the definition of
// every zone they name before the event, as calendar programs do.
//
// The opened calendars and their views live on the store's own thread,
// which runs their GLib main context; they tell that thread of changes made
// by any program. The registry is the process's one (libedataserver hands
// every caller the same) and tells on the thread of whoever made it first;
// what it tells is passed on to the store's thread. The reading and writing calls block the
// thread they are called on while EDS answers, so the calendar service
// makes them on worker threads (and waits there, at first, until the
// calendars known at the start have been opened); on the main thread only
// calendars() and defaultCalendarForNewEvents(), which answer from what the
// store's thread last saw, and eventsAsync().
//
// Access is Tessaline's own consent (ConsentingCalendarStore).
class EdsCalendarStore final : public ConsentingCalendarStore
{
public:
    // EDS's source registry on the session bus.
    static inline const QString registryService = QStringLiteral("org.gnome.evolution.dataserver.Sources5");
    // How long the launch waits for the session bus to say whether the
    // registry is there.
    static constexpr int registryQueryTimeoutMs = 2000;
    // Changes within half a second of each other are told once.
    static constexpr Duration changeCoalescing = std::chrono::milliseconds(500);

    // Whether the registry answers on the session bus: it runs, or the bus
    // starts it on the first call (D-Bus activation).
    [[nodiscard]] static bool registryAnswers();

    EdsCalendarStore(Preferences &defaults, Clock &clock);
    ~EdsCalendarStore() override;

    [[nodiscard]] QList<Calendar> calendars() const override;
    [[nodiscard]] std::optional<Calendar> defaultCalendarForNewEvents() const override;
    [[nodiscard]] std::expected<void, QString> save(const NewEvent &event, const QString &calendarIdentifier) override;
    [[nodiscard]] QList<Event> events(const QDateTime &from, const QDateTime &to,
                                      const QTimeZone &localZone) const override;
    [[nodiscard]] QCoro::Task<QList<Event>> eventsAsync(QDateTime from, QDateTime to,
                                                        QTimeZone localZone) const override;
    [[nodiscard]] std::optional<Event> event(const QString &identifier, const QTimeZone &localZone) const override;
    [[nodiscard]] std::expected<void, QString> save(const Event &occurrence, const EventChange &change,
                                                    const QTimeZone &localZone) override;
    [[nodiscard]] std::expected<void, QString> remove(const Event &occurrence, const QTimeZone &localZone) override;
    // Watches the sources and every calendar's objects, whoever changes
    // them.
    void watchChanges(std::function<void()> handler) override;

    // The reason given when the event named is no longer in its calendar.
    [[nodiscard]] static QString missingEventReason();
    // The reason given for a time outside the years a calendar holds (1 to
    // 3000).
    [[nodiscard]] static QString unstorableDateReason();

    struct Backend;

private:
    void changed();

    Clock &m_clock;
    std::shared_ptr<Backend> m_backend;
    std::unique_ptr<QObject> m_context;
    std::function<void()> m_changeHandler;
    ScheduledWork m_pendingChange;
};

} // namespace Tessaline::Platform
