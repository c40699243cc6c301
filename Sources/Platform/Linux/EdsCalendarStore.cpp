// GLib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>
#include <libical/ical.h>
#pragma pop_macro("signals")

#include "Platform/Linux/EdsCalendarComponents.h"
#include "Platform/Linux/EdsCalendarStore.h"

#include "Tessaline/Core/Logging.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QSet>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QUuid>
#include <QWaitCondition>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <climits>
#include <thread>
#include <vector>

TESSALINE_LOGGING_CATEGORY(lcEdsCalendars, "CalendarStore")

namespace Tessaline::Platform {

namespace {

using namespace EdsComponents;

} // namespace

// The registry and the opened calendars, on the store's own thread, and
// what that thread publishes for the others.
struct EdsCalendarStore::Backend
{
    // One enabled calendar source, on the store's thread.
    struct Opened
    {
        Ref<ESource> source;
        Ref<ECalClient> client;
        Ref<ECalClientView> view;
        Ref<GCancellable> cancellable = Ref<GCancellable>::adopt(g_cancellable_new());
        bool counted = false;
    };
    // What a callback of the store's thread names: the entry it was
    // started for, which a calendar closed and opened again under the same
    // UID does not stand in for.
    struct Pending
    {
        Backend *backend;
        std::weak_ptr<Opened> entry;
    };
    // What one of the registry's signal handlers passes on to the store's
    // thread (the closure owns it; see start()).
    struct Relay
    {
        GMainContext *context;
        Backend *backend;
    };

    GMainContext *context = g_main_context_new();
    GMainLoop *loop = g_main_loop_new(context, FALSE);
    std::thread thread;

    // The store's thread only.
    Ref<GDBusConnection> bus;
    Ref<ESourceRegistry> registry;
    QHash<QString, std::shared_ptr<Opened>> opened;
    int initialPending = 0;
    // The registry's handlers, and the end of the wait for the calendars
    // known at the start.
    std::vector<gulong> registryHandlers;
    GSource *openingLimit = nullptr;
    // Set as the store closes: what the registry still passes on opens
    // nothing any more.
    bool closing = false;
    // The operations under way, each with the data its callback takes back.
    QSet<Pending *> pendings;

    Pending *track(Pending *pending)
    {
        pendings.insert(pending);
        return pending;
    }

    // Shared, under `mutex`.
    mutable QMutex mutex;
    mutable QWaitCondition readyChanged;
    bool ready = false;
    QList<Calendar> calendars;
    QHash<QString, Ref<ECalClient>> clients;
    QString defaultUid;
    std::function<void()> changed;

    Backend()
    {
        thread = std::thread([this] { run(); });
    }

    ~Backend()
    {
        g_main_context_invoke(
            context,
            [](gpointer data) -> gboolean {
                auto *self = static_cast<Backend *>(data);
                self->closeAll();
                g_main_loop_quit(self->loop);
                return G_SOURCE_REMOVE;
            },
            this);
        thread.join();
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    void run()
    {
        g_main_context_push_thread_default(context);
        start();
        g_main_loop_run(loop);
        finishOperations();
        opened.clear();
        registry = {};
        bus = {};
        g_main_context_pop_thread_default(context);
    }

    void start()
    {
        Failure failure;
        // The shared session connection, which the registry and the
        // calendars use too: losing the bus must not end the program.
        bus = Ref<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, failure.out()));
        if (!bus) {
            qCWarning(lcEdsCalendars).noquote() << "no session bus for the desktop's calendars:" << failure.message();
            setReady();
            return;
        }
        g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
        Failure registryFailure;
        registry = Ref<ESourceRegistry>::adopt(e_source_registry_new_sync(nullptr, registryFailure.out()));
        if (!registry) {
            qCWarning(lcEdsCalendars).noquote() << "the calendar sources cannot be read:" << registryFailure.message();
            setReady();
            return;
        }
        // libedataserver hands every caller in the process the one registry
        // there is, and it emits its signals on the main context of whoever
        // made it first: another thread's when something there made one
        // before the store (as the tests' other calendar program does on
        // the main thread). What the store keeps is this thread's alone, so
        // each signal only asks this thread to reload.
        for (const char *signal : {"source-added", "source-removed", "source-changed", "source-enabled",
                                   "source-disabled", "notify::default-calendar"})
            registryHandlers.push_back(g_signal_connect_data(
                registry.get(), signal, G_CALLBACK(&Backend::relayReload),
                new Relay{g_main_context_ref(context), this},
                [](gpointer data, GClosure *) {
                    auto *relay = static_cast<Relay *>(data);
                    g_main_context_unref(relay->context);
                    delete relay;
                },
                G_CONNECT_SWAPPED));
        reload();
        if (initialPending == 0)
            setReady();
        else
            stopWaitingLater();
    }

    // A calendar whose opening never ends (a backend waiting on a service
    // that is not there, a network calendar that hangs) must not hold every
    // read up: after a few seconds the store reads without it, and it comes
    // in as a change once it opens.
    static constexpr guint openingLimitSeconds = 5;

    void stopWaitingLater()
    {
        openingLimit = g_timeout_source_new_seconds(openingLimitSeconds);
        g_source_set_callback(
            openingLimit,
            [](gpointer data) -> gboolean {
                static_cast<Backend *>(data)->stopWaiting();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(openingLimit, context);
    }

    void dropOpeningLimit()
    {
        if (!openingLimit)
            return;
        g_source_destroy(openingLimit);
        g_source_unref(openingLimit);
        openingLimit = nullptr;
    }

    void stopWaiting()
    {
        dropOpeningLimit();
        if (initialPending == 0)
            return;
        QStringList late;
        for (auto it = opened.cbegin(); it != opened.cend(); ++it) {
            if ((*it)->counted) {
                (*it)->counted = false;
                late << it.key();
            }
        }
        qCWarning(lcEdsCalendars).noquote() << "the calendars still opening after" << openingLimitSeconds
                                            << "s are read without them until they open"
                                            << (late.isEmpty() ? QString() : QStringLiteral("(") + late.join(QStringLiteral(", ")) + QStringLiteral(")"));
        initialPending = 0;
        setReady();
        notify();
    }

    void setReady()
    {
        dropOpeningLimit();
        const QMutexLocker lock(&mutex);
        ready = true;
        readyChanged.wakeAll();
    }

    // On whichever thread the registry emits: the store's thread reloads
    // (at once when this is it).
    static void relayReload(Relay *relay)
    {
        g_main_context_invoke(
            relay->context,
            [](gpointer data) -> gboolean {
                static_cast<Backend *>(data)->reload();
                return G_SOURCE_REMOVE;
            },
            relay->backend);
    }

    void reload()
    {
        if (closing)
            return;
        QSet<QString> wanted;
        GList *sources = e_source_registry_list_enabled(registry.get(), E_SOURCE_EXTENSION_CALENDAR);
        for (GList *item = sources; item; item = item->next) {
            auto *source = static_cast<ESource *>(item->data);
            const QString uid = textOf(e_source_get_uid(source));
            wanted.insert(uid);
            if (!opened.contains(uid))
                open(source, uid);
        }
        g_list_free_full(sources, g_object_unref);
        for (const QString &uid : opened.keys()) {
            if (!wanted.contains(uid))
                close(uid);
        }
        publish();
        notify();
    }

    void open(ESource *source, const QString &uid)
    {
        auto entry = std::make_shared<Opened>();
        entry->source = Ref<ESource>::share(source);
        {
            const QMutexLocker lock(&mutex);
            entry->counted = !ready;
        }
        if (entry->counted)
            ++initialPending;
        opened.insert(uid, entry);
        // Opened at once, from its cache for a remote calendar, which
        // catches up in the background (and tells through the view).
        e_cal_client_connect(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1), entry->cancellable.get(),
                             &Backend::connected, track(new Pending{this, entry}));
    }

    // The calendars known at the start have all been opened (or failed
    // to): what was read before without them is read again.
    void settle(Opened &entry)
    {
        if (!entry.counted)
            return;
        entry.counted = false;
        if (--initialPending == 0) {
            setReady();
            notify();
        }
    }

    void close(const QString &uid)
    {
        const auto entry = opened.take(uid);
        if (!entry)
            return;
        g_cancellable_cancel(entry->cancellable.get());
        if (entry->view) {
            g_signal_handlers_disconnect_by_data(entry->view.get(), this);
            Failure ignored;
            e_cal_client_view_stop(entry->view.get(), ignored.out());
        }
        if (entry->client)
            g_signal_handlers_disconnect_by_data(entry->client.get(), this);
        settle(*entry);
    }

    void closeAll()
    {
        closing = true;
        dropOpeningLimit();
        for (const gulong handler : registryHandlers)
            g_signal_handler_disconnect(registry.get(), handler);
        registryHandlers.clear();
        for (const QString &uid : opened.keys())
            close(uid);
        const QMutexLocker lock(&mutex);
        clients.clear();
        calendars.clear();
        changed = {};
    }

    // Each operation's callback comes once, on this thread (cancelled or
    // not), and takes back its data.
    std::shared_ptr<Opened> finish(Pending *pending)
    {
        pendings.remove(pending);
        auto entry = pending->entry.lock();
        delete pending;
        return entry;
    }

    // The operations cancelled as the store closes call back on this
    // context; it runs until they have, for a few seconds at most.
    void finishOperations()
    {
        bool late = false;
        GSource *limit = g_timeout_source_new_seconds(closingLimitSeconds);
        g_source_set_callback(
            limit,
            [](gpointer data) -> gboolean {
                *static_cast<bool *>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &late, nullptr);
        g_source_attach(limit, context);
        while (!pendings.isEmpty() && !late)
            g_main_context_iteration(context, TRUE);
        g_source_destroy(limit);
        g_source_unref(limit);
        while (g_main_context_pending(context))
            g_main_context_iteration(context, FALSE);
        if (!pendings.isEmpty()) {
            // Never to be called back: nothing runs this context any more.
            qCWarning(lcEdsCalendars) << pendings.size() << "calendar operations had not ended after"
                                      << closingLimitSeconds << "s as the store closed";
            qDeleteAll(pendings);
            pendings.clear();
        }
    }
    static constexpr guint closingLimitSeconds = 5;

    static void connected(GObject *, GAsyncResult *result, gpointer data)
    {
        auto *pending = static_cast<Pending *>(data);
        Backend *self = pending->backend;
        const auto entry = self->finish(pending);
        Failure failure;
        auto client = Ref<ECalClient>::adopt(E_CAL_CLIENT(e_cal_client_connect_finish(result, failure.out())));
        if (failure.isCancelled() || !entry)
            return;
        if (!client) {
            qCWarning(lcEdsCalendars).noquote() << "a calendar cannot be opened:" << failure.message();
            self->settle(*entry);
            return;
        }
        entry->client = client;
        g_signal_connect_swapped(client.get(), "notify::readonly", G_CALLBACK(+[](Backend *backend) {
                                     backend->publish();
                                     backend->notify();
                                 }),
                                 self);
        g_signal_connect(client.get(), "backend-died", G_CALLBACK(+[](ECalClient *died, Backend *backend) {
                             // Opened again when the factory is back.
                             const QString uid = textOf(e_source_get_uid(e_client_get_source(E_CLIENT(died))));
                             qCWarning(lcEdsCalendars) << "a calendar's backend ended";
                             backend->close(uid);
                             backend->reload();
                         }),
                         self);
        e_cal_client_get_view(client.get(), "#t", entry->cancellable.get(), &Backend::viewMade,
                              self->track(new Pending{self, entry}));
        self->publish();
        self->settle(*entry);
        self->notify();
    }

    static void viewMade(GObject *object, GAsyncResult *result, gpointer data)
    {
        auto *pending = static_cast<Pending *>(data);
        Backend *self = pending->backend;
        const auto entry = self->finish(pending);
        ECalClientView *made = nullptr;
        Failure failure;
        const bool ok = e_cal_client_get_view_finish(E_CAL_CLIENT(object), result, &made, failure.out());
        auto view = Ref<ECalClientView>::adopt(made);
        if (failure.isCancelled())
            return;
        if (!entry || !ok || !view) {
            if (!ok)
                qCWarning(lcEdsCalendars).noquote() << "a calendar cannot be watched:" << failure.message();
            return;
        }
        entry->view = view;
        // Only what changes after now: the objects there are already known.
        Failure flagged;
        e_cal_client_view_set_flags(view.get(), E_CAL_CLIENT_VIEW_FLAGS_NONE, flagged.out());
        for (const char *signal : {"objects-added", "objects-modified", "objects-removed"})
            g_signal_connect_swapped(view.get(), signal, G_CALLBACK(+[](Backend *backend) { backend->notify(); }), self);
        Failure started;
        e_cal_client_view_start(view.get(), started.out());
    }

    // What the other threads read, from what this thread has open now.
    void publish()
    {
        QList<Calendar> list;
        QHash<QString, Ref<ECalClient>> open;
        for (auto it = opened.cbegin(); it != opened.cend(); ++it) {
            const Opened &entry = **it;
            if (!entry.client)
                continue;
            ESource *source = entry.source.get();
            Calendar calendar;
            calendar.identifier = it.key();
            calendar.title = textOf(e_source_get_display_name(source));
            calendar.allowsContentModifications = !e_client_is_readonly(E_CLIENT(entry.client.get()));
            calendar.type = typeOf(source);
            if (const gchar *parent = e_source_get_parent(source); parent && registry) {
                if (auto account = Ref<ESource>::adopt(e_source_registry_ref_source(registry.get(), parent)))
                    calendar.sourceTitle = textOf(e_source_get_display_name(account.get()));
            }
            if (auto *selectable =
                    static_cast<ESourceSelectable *>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR))) {
                gchar *color = e_source_selectable_dup_color(selectable);
                calendar.color = textOf(color);
                g_free(color);
            }
            list << calendar;
            open.insert(it.key(), entry.client);
        }
        std::stable_sort(list.begin(), list.end(), [](const Calendar &a, const Calendar &b) {
            const int byTitle = a.title.compare(b.title, Qt::CaseInsensitive);
            return byTitle != 0 ? byTitle < 0 : a.identifier < b.identifier;
        });
        QString fallback;
        if (registry) {
            if (auto source = Ref<ESource>::adopt(e_source_registry_ref_default_calendar(registry.get())))
                fallback = textOf(e_source_get_uid(source.get()));
        }
        const QMutexLocker lock(&mutex);
        calendars = std::move(list);
        clients = std::move(open);
        defaultUid = fallback;
    }

    void notify()
    {
        const QMutexLocker lock(&mutex);
        if (ready && changed)
            changed();
    }

    // The calendars and their clients as they are now; off the main thread
    // once the calendars known at the start have been opened.
    struct Snapshot
    {
        QList<Calendar> calendars;
        QHash<QString, Ref<ECalClient>> clients;
        QString defaultUid;
    };
    Snapshot snapshot() const
    {
        QMutexLocker lock(&mutex);
        if (!isMainThread()) {
            while (!ready)
                readyChanged.wait(&mutex);
        }
        return Snapshot{calendars, clients, defaultUid};
    }

    QList<Event> events(const QDateTime &from, const QDateTime &to, const QTimeZone &localZone) const
    {
        const Snapshot now = snapshot();
        QList<Event> found;
        if (!from.isValid() || !to.isValid() || to <= from)
            return found;
        gchar *start = isodate_from_time_t(time_t(from.toSecsSinceEpoch()));
        gchar *end = isodate_from_time_t(time_t(to.toSecsSinceEpoch()));
        const QByteArray query = QByteArrayLiteral("(occur-in-time-range? (make-time \"") + start
            + QByteArrayLiteral("\") (make-time \"") + end + QByteArrayLiteral("\"))");
        g_free(start);
        g_free(end);
        for (const Calendar &calendar : now.calendars) {
            ECalClient *client = now.clients.value(calendar.identifier).get();
            // The events with an occurrence in the window, by UID; each
            // series is then read whole, with its detached occurrences as
            // they are now.
            GSList *matching = nullptr;
            Failure failure;
            if (!e_cal_client_get_object_list_sync(client, query.constData(), &matching, nullptr, failure.out())) {
                qCWarning(lcEdsCalendars).noquote() << "a calendar's events cannot be read:" << failure.message();
                continue;
            }
            QStringList uids;
            for (GSList *item = matching; item; item = item->next) {
                const QString uid = optionalText(nativeOf(static_cast<ICalComponent *>(item->data)), ICAL_UID_PROPERTY)
                                        .value_or(QString());
                if (!uid.isEmpty() && !uids.contains(uid))
                    uids << uid;
            }
            e_client_util_free_object_slist(matching);
            Expansion expansion{client, &calendar, localZone, {}, false, {}};
            for (const QString &uid : std::as_const(uids)) {
                Failure read;
                expandSeries(componentsOf(client, uid, read), from, to, expansion);
            }
            std::stable_sort(expansion.events.begin(), expansion.events.end(),
                             [](const Event &a, const Event &b) { return a.start < b.start; });
            for (const Event &event : std::as_const(expansion.events)) {
                const QDateTime last = event.end.value_or(event.start);
                // Ongoing ones included: what overlaps [from, to).
                if (event.start < to && (last > from || event.start >= from))
                    found << event;
            }
        }
        return found;
    }

    // The instances of one component in [from, to], by EDS's expansion of
    // its recurrences; floating times and dates in the expansion's zone.
    static void expand(ICalComponent *component, const QDateTime &from, const QDateTime &to, Expansion &expansion)
    {
        ICalTimezone *utc = i_cal_timezone_get_utc_timezone();
        const auto start = Ref<ICalTime>::adopt(i_cal_time_new_from_timet_with_zone(time_t(from.toSecsSinceEpoch()), 0, utc));
        const auto end = Ref<ICalTime>::adopt(i_cal_time_new_from_timet_with_zone(time_t(to.toSecsSinceEpoch()), 0, utc));
        Failure failure;
        e_cal_recur_generate_instances_sync(component, start.get(), end.get(), &takeInstance, &expansion,
                                            &e_cal_client_tzlookup_cb, expansion.client,
                                            icalZoneOf(expansion.localZone), nullptr, failure.out());
    }

    // A series' instances less those its detached occurrences stand for,
    // and the detached occurrences.
    static void expandSeries(const QList<Ref<ICalComponent>> &components, const QDateTime &from, const QDateTime &to,
                             Expansion &expansion)
    {
        noteDetached(components, expansion);
        for (const auto &component : components)
            expand(component.get(), from, to, expansion);
    }

    static void noteDetached(const QList<Ref<ICalComponent>> &components, Expansion &expansion)
    {
        expansion.detached.clear();
        for (const auto &component : components) {
            icalcomponent *native = nativeOf(component.get());
            if (!isInstance(native))
                continue;
            if (const auto place = propertyInstant(native, ICAL_RECURRENCEID_PROPERTY, expansion.client,
                                                   expansion.localZone))
                expansion.detached << place->toSecsSinceEpoch();
        }
    }

    // The components of one UID: its master first (when there is one),
    // then its detached occurrences.
    static QList<Ref<ICalComponent>> componentsOf(ECalClient *client, const QString &uid, Failure &failure)
    {
        QList<Ref<ICalComponent>> found;
        GSList *components = nullptr;
        if (!e_cal_client_get_objects_for_uid_sync(client, uid.toUtf8().constData(), &components, nullptr,
                                                   failure.out()))
            return found;
        for (GSList *item = components; item; item = item->next) {
            auto component = Ref<ICalComponent>::share(
                e_cal_component_get_icalcomponent(static_cast<ECalComponent *>(item->data)));
            if (isInstance(nativeOf(component.get())))
                found.append(component);
            else
                found.prepend(component);
        }
        e_client_util_free_object_slist(components);
        return found;
    }

    std::optional<Event> firstOccurrence(const QString &identifier, const QTimeZone &localZone) const
    {
        const auto parts = splitIdentifier(identifier);
        if (!parts)
            return std::nullopt;
        const Snapshot now = snapshot();
        const auto calendar = std::ranges::find(now.calendars, parts->first, &Calendar::identifier);
        if (calendar == now.calendars.end())
            return std::nullopt;
        ECalClient *client = now.clients.value(calendar->identifier).get();
        Failure failure;
        const QList<Ref<ICalComponent>> components = componentsOf(client, parts->second, failure);
        if (components.isEmpty())
            return std::nullopt;
        // Each component's first instance that no detached occurrence
        // takes the place of; the earliest of them.
        Expansion expansion{client, &*calendar, localZone, {}, true, {}};
        noteDetached(components, expansion);
        QList<Event> candidates;
        for (const auto &component : components) {
            const auto start = propertyInstant(nativeOf(component.get()), ICAL_DTSTART_PROPERTY, client, localZone);
            if (!start)
                continue;
            expansion.events.clear();
            expand(component.get(), start->addDays(-2), start->addYears(200), expansion);
            candidates << expansion.events;
        }
        if (candidates.isEmpty())
            return std::nullopt;
        return *std::ranges::min_element(candidates, {}, &Event::start);
    }
};

bool EdsCalendarStore::registryAnswers()
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return false;
    const auto ask = [&session](const char *method, const QVariantList &arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
        call.setArguments(arguments);
        return session.call(call, QDBus::Block, registryQueryTimeoutMs);
    };
    const QDBusMessage owned = ask("NameHasOwner", {registryService});
    if (owned.type() == QDBusMessage::ReplyMessage && !owned.arguments().isEmpty() && owned.arguments().first().toBool())
        return true;
    const QDBusMessage activatable = ask("ListActivatableNames", {});
    return activatable.type() == QDBusMessage::ReplyMessage && !activatable.arguments().isEmpty()
        && activatable.arguments().first().toStringList().contains(registryService);
}

EdsCalendarStore::EdsCalendarStore(Preferences &defaults, Clock &clock)
    : ConsentingCalendarStore(defaults), m_clock(clock), m_backend(std::make_shared<Backend>()),
      m_context(std::make_unique<QObject>())
{
}

EdsCalendarStore::~EdsCalendarStore()
{
    {
        const QMutexLocker lock(&m_backend->mutex);
        m_backend->changed = {};
    }
    m_pendingChange.cancel();
}

QString EdsCalendarStore::missingEventReason()
{
    return QStringLiteral("The event isn't in its calendar any more.");
}

QString EdsCalendarStore::unstorableDateReason()
{
    return QStringLiteral("A calendar can't hold a date that far away.");
}

void EdsCalendarStore::watchChanges(std::function<void()> handler)
{
    m_pendingChange.cancel();
    m_changeHandler = std::move(handler);
    std::function<void()> tell;
    if (m_changeHandler) {
        // Called on the store's thread; the notice goes to the main thread.
        tell = [context = m_context.get(), this] {
            QMetaObject::invokeMethod(context, [this] { changed(); }, Qt::QueuedConnection);
        };
    }
    const QMutexLocker lock(&m_backend->mutex);
    m_backend->changed = std::move(tell);
}

void EdsCalendarStore::changed()
{
    if (m_pendingChange.isPending() || !m_changeHandler)
        return;
    m_pendingChange = m_clock.schedule(changeCoalescing, m_context.get(), [this] {
        if (const auto handler = m_changeHandler)
            handler();
    });
}

QList<CalendarStore::Calendar> EdsCalendarStore::calendars() const
{
    return m_backend->snapshot().calendars;
}

std::optional<CalendarStore::Calendar> EdsCalendarStore::defaultCalendarForNewEvents() const
{
    const Backend::Snapshot now = m_backend->snapshot();
    const auto writable = [](const Calendar &calendar) { return calendar.allowsContentModifications; };
    for (const Calendar &calendar : now.calendars) {
        if (calendar.identifier == now.defaultUid && writable(calendar))
            return calendar;
    }
    for (const Calendar &calendar : now.calendars) {
        if (writable(calendar))
            return calendar;
    }
    return std::nullopt;
}

QList<CalendarStore::Event> EdsCalendarStore::events(const QDateTime &from, const QDateTime &to,
                                                     const QTimeZone &localZone) const
{
    return m_backend->events(from, to, localZone);
}

namespace {

QList<CalendarStore::Event> readEvents(std::shared_ptr<EdsCalendarStore::Backend> backend, QDateTime from, QDateTime to,
                                       QTimeZone localZone)
{
    return backend->events(from, to, localZone);
}

} // namespace

QCoro::Task<QList<CalendarStore::Event>> EdsCalendarStore::eventsAsync(QDateTime from, QDateTime to,
                                                                      QTimeZone localZone) const
{
    co_return co_await QtConcurrent::run(readEvents, m_backend, from, to, localZone);
}

std::optional<CalendarStore::Event> EdsCalendarStore::event(const QString &identifier, const QTimeZone &localZone) const
{
    return m_backend->firstOccurrence(identifier, localZone);
}

std::expected<void, QString> EdsCalendarStore::save(const NewEvent &event, const QString &calendarIdentifier)
{
    if (!isStorable(event.start) || !isStorable(event.end))
        return std::unexpected(unstorableDateReason());
    const Backend::Snapshot now = m_backend->snapshot();
    const Ref<ECalClient> client = now.clients.value(calendarIdentifier);
    if (!client)
        return std::unexpected(QStringLiteral("That calendar isn't there."));
    icalcomponent *vevent = newEvent(newUid(), event, usersZoneIn(client.get(), event.timeZone), m_clock.wallNow());
    const auto defined = defineZones(client.get(), vevent, client.get());
    const Ref<ICalComponent> component = wrapped(vevent);
    icalcomponent_free(vevent);
    if (!defined)
        return std::unexpected(defined.error());
    Failure failure;
    gchar *uid = nullptr;
    const bool created = e_cal_client_create_object_sync(client.get(), component.get(), E_CAL_OPERATION_FLAG_NONE, &uid,
                                                         nullptr, failure.out());
    g_free(uid);
    if (!created)
        return std::unexpected(failure.message());
    qCInfo(lcEdsCalendars) << "event saved";
    return {};
}

namespace {

// What one change or removal of an occurrence acts on, as EDS has it now.
struct Target
{
    Ref<ICalComponent> master;
    // The occurrence as a component of its own: the plain event, the
    // detached occurrence, or the master's instance made detached.
    Ref<ICalComponent> occurrence;
    bool isSeries = false;
    // The RECURRENCE-ID as EDS names it (series only).
    QByteArray rid;
};

std::expected<Target, QString> targetOf(ECalClient *client, const QString &uid,
                                        const std::optional<QDateTime> &occurrenceDate, const QTimeZone &localZone)
{
    Failure failure;
    const QList<Ref<ICalComponent>> components = EdsCalendarStore::Backend::componentsOf(client, uid, failure);
    if (components.isEmpty()) {
        if (failure.isMissingObject() || !failure.failed())
            return std::unexpected(EdsCalendarStore::missingEventReason());
        return std::unexpected(failure.message());
    }
    Target target;
    icalcomponent *first = nativeOf(components.first().get());
    const bool hasMaster = !isInstance(first);
    target.isSeries = hasMaster && hasRules(first);
    if (!target.isSeries) {
        target.occurrence = components.first();
        return target;
    }
    target.master = components.first();
    const QDateTime place = occurrenceDate.value_or(
        propertyInstant(first, ICAL_DTSTART_PROPERTY, client, localZone).value_or(QDateTime()));
    if (!place.isValid())
        return std::unexpected(EdsCalendarStore::missingEventReason());
    for (const auto &component : components) {
        icalcomponent *native = nativeOf(component.get());
        const auto recurrence = propertyInstant(native, ICAL_RECURRENCEID_PROPERTY, client, localZone);
        if (isInstance(native) && recurrence && recurrence->toSecsSinceEpoch() == place.toSecsSinceEpoch()) {
            target.occurrence = component;
            break;
        }
    }
    if (!target.occurrence) {
        // The master's instance, made an occurrence of its own.
        icalcomponent *instance = icalcomponent_new_clone(first);
        stripRecurrence(instance);
        icalcomponent_add_property(instance, recurrenceIdFor(first, place, client, localZone));
        target.occurrence = wrapped(instance);
        icalcomponent_free(instance);
    }
    gchar *rid = e_cal_util_component_get_recurid_as_string(target.occurrence.get());
    target.rid = rid ? QByteArray(rid) : QByteArray();
    g_free(rid);
    return target;
}

std::expected<void, QString> removeOccurrence(ECalClient *client, const QString &uid, const Target &target)
{
    Failure failure;
    const bool removed =
        target.isSeries
            ? e_cal_client_remove_object_sync(client, uid.toUtf8().constData(), target.rid.constData(),
                                              E_CAL_OBJ_MOD_THIS, E_CAL_OPERATION_FLAG_NONE, nullptr, failure.out())
            : e_cal_client_remove_object_sync(client, uid.toUtf8().constData(), nullptr, E_CAL_OBJ_MOD_ALL,
                                              E_CAL_OPERATION_FLAG_NONE, nullptr, failure.out());
    if (removed)
        return {};
    if (failure.isMissingObject())
        return std::unexpected(EdsCalendarStore::missingEventReason());
    return std::unexpected(failure.message());
}

} // namespace

std::expected<void, QString> EdsCalendarStore::save(const Event &occurrence, const EventChange &change,
                                                    const QTimeZone &localZone)
{
    const auto parts = splitIdentifier(occurrence.identifier);
    if (!parts)
        return std::unexpected(missingEventReason());
    if (!isStorable(change.start) || !isStorable(change.end))
        return std::unexpected(unstorableDateReason());
    const Backend::Snapshot now = m_backend->snapshot();
    const auto &[calendarUid, uid] = *parts;
    const Ref<ECalClient> client = now.clients.value(calendarUid);
    if (!client)
        return std::unexpected(missingEventReason());
    const auto target = targetOf(client.get(), uid, occurrence.occurrenceDate, localZone);
    if (!target)
        return std::unexpected(target.error());
    const QDateTime stamped = m_clock.wallNow();
    if (!change.calendarIdentifier || *change.calendarIdentifier == calendarUid) {
        const Ref<ICalComponent> changed = Ref<ICalComponent>::adopt(i_cal_component_clone(target->occurrence.get()));
        icalcomponent *native = nativeOf(changed.get());
        applyChange(native, change, zonesOf(native, client.get()), usersZoneIn(client.get(), localZone), localZone,
                    stamped);
        if (auto defined = defineZones(client.get(), native, client.get()); !defined)
            return defined;
        Failure failure;
        if (!e_cal_client_modify_object_sync(client.get(), changed.get(),
                                             target->isSeries ? E_CAL_OBJ_MOD_THIS : E_CAL_OBJ_MOD_ALL,
                                             E_CAL_OPERATION_FLAG_NONE, nullptr, failure.out()))
            return std::unexpected(failure.isMissingObject() ? missingEventReason() : failure.message());
        qCInfo(lcEdsCalendars) << "event changed";
        return {};
    }
    // A move: the event is written into its new calendar first, so that a
    // failure on the way leaves it in one place at least.
    const Ref<ECalClient> destination = now.clients.value(*change.calendarIdentifier);
    if (!destination)
        return std::unexpected(QStringLiteral("That calendar isn't there."));
    icalcomponent *copy = icalcomponent_new_clone(nativeOf(target->occurrence.get()));
    stripRecurrence(copy);
    // The times keep their zone, with the rules the new calendar will read
    // them with where it has its own.
    EventZones zones = zonesOf(copy, client.get());
    for (std::optional<WrittenZone> *zone : {&zones.start, &zones.end}) {
        if (*zone && (*zone)->kind == WrittenZone::Kind::named) {
            if (icaltimezone *theirs = zoneNamed(destination.get(), (*zone)->tzid))
                (*zone)->definition = theirs;
        }
    }
    applyChange(copy, change, zones, usersZoneIn(destination.get(), localZone), localZone, stamped);
    if (auto defined = defineZones(destination.get(), copy, client.get()); !defined) {
        icalcomponent_free(copy);
        return defined;
    }
    // A plain event keeps its UID unless the other calendar has it; one
    // occurrence of a series leaves as an event of its own.
    bool fresh = target->isSeries;
    if (!fresh) {
        Failure lookup;
        ICalComponent *existing = nullptr;
        if (e_cal_client_get_object_sync(destination.get(), uid.toUtf8().constData(), nullptr, &existing, nullptr,
                                         lookup.out())) {
            g_object_unref(existing);
            fresh = true;
        }
    }
    if (fresh) {
        removeProperties(copy, ICAL_UID_PROPERTY);
        icalcomponent_add_property(copy, icalproperty_new_uid(newUid().toUtf8().constData()));
    }
    const Ref<ICalComponent> moved = wrapped(copy);
    icalcomponent_free(copy);
    Failure failure;
    gchar *newUidText = nullptr;
    const bool created = e_cal_client_create_object_sync(destination.get(), moved.get(), E_CAL_OPERATION_FLAG_NONE,
                                                         &newUidText, nullptr, failure.out());
    g_free(newUidText);
    if (!created)
        return std::unexpected(failure.message());
    if (auto removed = removeOccurrence(client.get(), uid, *target); !removed) {
        TESSALINE_LOG_ERROR(lcEdsCalendars, "a moved event was written to its new calendar but stays in its old one");
        return removed;
    }
    qCInfo(lcEdsCalendars) << "event moved to another calendar";
    return {};
}

std::expected<void, QString> EdsCalendarStore::remove(const Event &occurrence, const QTimeZone &localZone)
{
    const auto parts = splitIdentifier(occurrence.identifier);
    if (!parts)
        return std::unexpected(missingEventReason());
    const Backend::Snapshot now = m_backend->snapshot();
    const Ref<ECalClient> client = now.clients.value(parts->first);
    if (!client)
        return std::unexpected(missingEventReason());
    const auto target = targetOf(client.get(), parts->second, occurrence.occurrenceDate, localZone);
    if (!target)
        return std::unexpected(target.error());
    if (auto removed = removeOccurrence(client.get(), parts->second, *target); !removed)
        return removed;
    qCInfo(lcEdsCalendars) << "event removed";
    return {};
}

} // namespace Tessaline::Platform
