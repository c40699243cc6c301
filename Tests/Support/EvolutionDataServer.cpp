// GLib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>
#pragma pop_macro("signals")

#include "EvolutionDataServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QHash>
#include <QProcessEnvironment>
#include <QSet>
#include <QTest>

#include <functional>

namespace Tessaline::Testing {

namespace {

const QString libexec = QStringLiteral("/usr/libexec/");

QString describe(GError *error)
{
    const QString text = error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    if (error)
        g_error_free(error);
    return text;
}

} // namespace

struct EvolutionDataServer::Clients
{
    ESourceRegistry *registry = nullptr;
    QHash<QString, ECalClient *> calendars;
    QString lastError;

    ~Clients()
    {
        for (ECalClient *client : std::as_const(calendars))
            g_object_unref(client);
        if (registry)
            g_object_unref(registry);
    }

    ECalClient *calendar(const QString &uid)
    {
        if (ECalClient *known = calendars.value(uid))
            return known;
        ESource *source = e_source_registry_ref_source(registry, uid.toUtf8().constData());
        if (!source) {
            lastError = QStringLiteral("no source ") + uid;
            return nullptr;
        }
        // The calendar factory learns of a new source from the registry in
        // its own time, and until then answers "No such source for UID":
        // connecting is tried again for a while, as a calendar program would.
        EClient *client = nullptr;
        const bool connected = QTest::qWaitFor([&] {
            GError *error = nullptr;
            client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1), nullptr, &error);
            if (!client)
                lastError = describe(error);
            return client != nullptr;
        }, 20000);
        g_object_unref(source);
        if (!connected)
            return nullptr;
        calendars.insert(uid, E_CAL_CLIENT(client));
        return E_CAL_CLIENT(client);
    }

    QString add(const QString &title, const char *backend, const char *parent,
                const std::function<void(ESource *)> &configure)
    {
        GError *error = nullptr;
        ESource *scratch = e_source_new(nullptr, nullptr, &error);
        if (!scratch) {
            lastError = describe(error);
            return {};
        }
        e_source_set_display_name(scratch, title.toUtf8().constData());
        e_source_set_parent(scratch, parent);
        auto *extension = static_cast<ESourceBackend *>(e_source_get_extension(scratch, E_SOURCE_EXTENSION_CALENDAR));
        e_source_backend_set_backend_name(extension, backend);
        if (configure)
            configure(scratch);
        const QString uid = QString::fromUtf8(e_source_get_uid(scratch));
        const bool committed = e_source_registry_commit_source_sync(registry, scratch, nullptr, &error);
        g_object_unref(scratch);
        if (!committed) {
            lastError = describe(error);
            return {};
        }
        // The registry's own copy has arrived once it can be looked up.
        if (!QTest::qWaitFor([&] {
                ESource *known = e_source_registry_ref_source(registry, uid.toUtf8().constData());
                if (known)
                    g_object_unref(known);
                return known != nullptr;
            }, 20000)) {
            lastError = QStringLiteral("the new source did not appear");
            return {};
        }
        return uid;
    }
};

EvolutionDataServer::EvolutionDataServer() = default;

EvolutionDataServer::~EvolutionDataServer()
{
    m_clients.reset();
    for (QProcess *process : {&m_factory, &m_registry}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished();
        }
    }
}

bool EvolutionDataServer::fail(QString why)
{
    m_why = std::move(why);
    return false;
}

bool EvolutionDataServer::startProgram(QProcess &process, const QString &program, const QStringList &arguments,
                                       const QString &name)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
    // Its settings in memory, not in the desktop's database.
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(libexec + program, arguments);
    if (!process.waitForStarted(10000))
        return fail(program + QStringLiteral(" did not start: ") + process.errorString());
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return fail(QStringLiteral("no session bus"));
    if (!QTest::qWaitFor([&] { return bus->isServiceRegistered(name).value(); }, 30000))
        return fail(program + QStringLiteral(" did not take ") + name);
    return true;
}

bool EvolutionDataServer::start()
{
    if (!m_home.isValid())
        return fail(QStringLiteral("no temporary folder"));
    // The factory stays between clients, as none could start it again.
    if (!startProgram(m_registry, QStringLiteral("evolution-source-registry"), {},
                      QStringLiteral("org.gnome.evolution.dataserver.Sources5"))
        || !startProgram(m_factory, QStringLiteral("evolution-calendar-factory"), {QStringLiteral("--keep-running")},
                         QStringLiteral("org.gnome.evolution.dataserver.Calendar8")))
        return false;
    // This process's own connection too must outlive the bus's end quietly.
    if (GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);
    }
    GError *error = nullptr;
    ESourceRegistry *registry = e_source_registry_new_sync(nullptr, &error);
    if (!registry)
        return fail(QStringLiteral("the registry does not answer: ") + describe(error));
    m_clients = std::make_unique<Clients>();
    m_clients->registry = registry;
    return true;
}

QString EvolutionDataServer::addCalendar(const QString &title, const QString &color)
{
    const QString uid = m_clients->add(title, "local", "local-stub", [&color](ESource *source) {
        if (color.isEmpty())
            return;
        auto *selectable = static_cast<ESourceSelectable *>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
        e_source_selectable_set_color(selectable, color.toUtf8().constData());
    });
    if (uid.isEmpty())
        m_why = m_clients->lastError;
    return uid;
}

QString EvolutionDataServer::addSubscription(const QString &title, const QUrl &address)
{
    const QString uid = m_clients->add(title, "webcal", "webcal-stub", [&address](ESource *source) {
        auto *webdav = static_cast<ESourceWebdav *>(e_source_get_extension(source, E_SOURCE_EXTENSION_WEBDAV_BACKEND));
        GUri *uri = g_uri_parse(address.toString().toUtf8().constData(), G_URI_FLAGS_NONE, nullptr);
        e_source_webdav_set_uri(webdav, uri);
        g_uri_unref(uri);
    });
    if (uid.isEmpty())
        m_why = m_clients->lastError;
    return uid;
}

bool EvolutionDataServer::removeCalendar(const QString &calendar)
{
    // The source goes before this program's calendar closes: the factory
    // writes a closing calendar's state into its source, and the registry
    // can crash on such a write while it removes that source.
    ECalClient *client = m_clients->calendars.take(calendar);
    ESource *source = e_source_registry_ref_source(m_clients->registry, calendar.toUtf8().constData());
    if (!source) {
        if (client)
            g_object_unref(client);
        return fail(QStringLiteral("no source ") + calendar);
    }
    GError *error = nullptr;
    const bool removed = e_source_remove_sync(source, nullptr, &error);
    g_object_unref(source);
    if (client)
        g_object_unref(client);
    return removed || fail(describe(error));
}

bool EvolutionDataServer::setEnabled(const QString &calendar, bool enabled)
{
    ESource *source = e_source_registry_ref_source(m_clients->registry, calendar.toUtf8().constData());
    if (!source)
        return fail(QStringLiteral("no source ") + calendar);
    e_source_set_enabled(source, enabled);
    GError *error = nullptr;
    const bool written = e_source_write_sync(source, nullptr, &error);
    g_object_unref(source);
    return written || fail(describe(error));
}

bool EvolutionDataServer::receive(const QString &calendar, const QByteArray &vcalendar)
{
    ECalClient *client = m_clients->calendar(calendar);
    if (!client)
        return fail(m_clients->lastError);
    ICalComponent *component = i_cal_component_new_from_string(vcalendar.constData());
    if (!component)
        return fail(QStringLiteral("the calendar text does not parse"));
    GError *error = nullptr;
    const bool received =
        e_cal_client_receive_objects_sync(client, component, E_CAL_OPERATION_FLAG_NONE, nullptr, &error);
    g_object_unref(component);
    return received || fail(describe(error));
}

bool EvolutionDataServer::modify(const QString &calendar, const QByteArray &vevent)
{
    ECalClient *client = m_clients->calendar(calendar);
    if (!client)
        return fail(m_clients->lastError);
    ICalComponent *component = i_cal_component_new_from_string(vevent.constData());
    if (!component)
        return fail(QStringLiteral("the event text does not parse"));
    const bool instance = i_cal_component_get_first_property(component, I_CAL_RECURRENCEID_PROPERTY) != nullptr;
    GError *error = nullptr;
    const bool modified = e_cal_client_modify_object_sync(client, component, instance ? E_CAL_OBJ_MOD_THIS : E_CAL_OBJ_MOD_ALL,
                                                          E_CAL_OPERATION_FLAG_NONE, nullptr, &error);
    g_object_unref(component);
    return modified || fail(describe(error));
}

bool EvolutionDataServer::remove(const QString &calendar, const QString &uid, const QByteArray &rid)
{
    ECalClient *client = m_clients->calendar(calendar);
    if (!client)
        return fail(m_clients->lastError);
    GError *error = nullptr;
    const bool removed = e_cal_client_remove_object_sync(client, uid.toUtf8().constData(),
                                                         rid.isEmpty() ? nullptr : rid.constData(),
                                                         rid.isEmpty() ? E_CAL_OBJ_MOD_ALL : E_CAL_OBJ_MOD_THIS,
                                                         E_CAL_OPERATION_FLAG_NONE, nullptr, &error);
    return removed || fail(describe(error));
}

QList<CalendarFolder::Event> EvolutionDataServer::events(const QString &calendar)
{
    ECalClient *client = m_clients->calendar(calendar);
    if (!client) {
        m_why = m_clients->lastError;
        return {};
    }
    GSList *components = nullptr;
    GError *error = nullptr;
    if (!e_cal_client_get_object_list_sync(client, "#t", &components, nullptr, &error)) {
        m_why = describe(error);
        return {};
    }
    QList<CalendarFolder::Event> masters;
    QList<CalendarFolder::Event> detached;
    for (GSList *item = components; item; item = item->next) {
        auto *component = static_cast<ICalComponent *>(item->data);
        gchar *text = i_cal_component_as_ical_string(component);
        QByteArray wrapped = QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tests//Calendar//EN\r\n");
        // The zones its times name, as the calendar defines them.
        QSet<QByteArray> named;
        for (ICalPropertyKind kind : {I_CAL_DTSTART_PROPERTY, I_CAL_DTEND_PROPERTY, I_CAL_RECURRENCEID_PROPERTY,
                                      I_CAL_EXDATE_PROPERTY}) {
            for (ICalProperty *property = i_cal_component_get_first_property(component, kind); property;
                 property = i_cal_component_get_next_property(component, kind)) {
                if (ICalParameter *tzid = i_cal_property_get_first_parameter(property, I_CAL_TZID_PARAMETER)) {
                    named.insert(QByteArray(i_cal_parameter_get_tzid(tzid)));
                    g_object_unref(tzid);
                }
                g_object_unref(property);
            }
        }
        for (const QByteArray &tzid : std::as_const(named)) {
            ICalTimezone *zone = nullptr;
            GError *missing = nullptr;
            if (!e_cal_client_get_timezone_sync(client, tzid.constData(), &zone, nullptr, &missing) || !zone) {
                describe(missing);
                continue;
            }
            if (ICalComponent *definition = i_cal_timezone_get_component(zone)) {
                gchar *zoneText = i_cal_component_as_ical_string(definition);
                wrapped += zoneText;
                g_free(zoneText);
                g_object_unref(definition);
            }
        }
        wrapped += text;
        wrapped += "END:VCALENDAR\r\n";
        g_free(text);
        for (const CalendarFolder::Event &event : CalendarFolder::eventsOf(wrapped))
            (event.recurrenceId ? detached : masters) << event;
    }
    e_client_util_free_object_slist(components);
    return masters + detached;
}

QStringList EvolutionDataServer::timeZones(const QString &calendar) const
{
    QFile file(m_home.filePath(QStringLiteral("data/evolution/calendar/") + calendar + QStringLiteral("/calendar.ics")));
    return file.open(QIODevice::ReadOnly) ? CalendarFolder::timeZonesOf(file.readAll()) : QStringList();
}

} // namespace Tessaline::Testing
