// GLib's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libtracker-sparql/tracker-sparql.h>
#pragma pop_macro("signals")

#include "Platform/Linux/TrackerMetadataSearch.h"

#include "Tessaline/Core/Logging.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <mutex>

TESSALINE_LOGGING_CATEGORY(lcMetadataSearch, "MetadataSearch")

namespace Tessaline::Platform {

namespace {

struct ErrorGuard
{
    GError *error = nullptr;
    ~ErrorGuard()
    {
        if (error)
            g_error_free(error);
    }
    GError **out()
    {
        if (error)
            g_clear_error(&error);
        return &error;
    }
};

QString fromUtf8(const gchar *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

std::optional<QDateTime> dateValue(TrackerSparqlCursor *cursor, int column)
{
    const gchar *text = tracker_sparql_cursor_get_string(cursor, column, nullptr);
    if (!text)
        return std::nullopt;
    QDateTime date = QDateTime::fromString(QString::fromUtf8(text), Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

// One private connection to the session bus (which never ends the process
// when the bus goes away) and the miner's endpoint over it, made on first
// use and shared by the queries of one search object.
struct TrackerMetadataSearch::Connection
{
    std::mutex mutex;
    GDBusConnection *bus = nullptr;
    TrackerSparqlConnection *miner = nullptr;

    ~Connection()
    {
        if (miner)
            g_object_unref(miner);
        if (bus)
            g_object_unref(bus);
    }

    // Whether the miner owns its name now; it is never started from here.
    bool minerIsRunning(GCancellable *cancellable)
    {
        ErrorGuard error;
        GVariant *reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", minerService), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, cancellable,
            error.out());
        if (!reply)
            return false;
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned;
    }

    // The miner's endpoint (a new reference), or nothing.
    TrackerSparqlConnection *endpoint(GCancellable *cancellable)
    {
        std::lock_guard lock(mutex);
        ErrorGuard error;
        if (!bus) {
            gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable, error.out());
            if (!address)
                return nullptr;
            bus = g_dbus_connection_new_for_address_sync(
                address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                     | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, cancellable, error.out());
            g_free(address);
            if (!bus)
                return nullptr;
            g_dbus_connection_set_exit_on_close(bus, FALSE);
        }
        if (g_dbus_connection_is_closed(bus)) {
            g_clear_object(&miner);
            g_clear_object(&bus);
            return nullptr;
        }
        if (!minerIsRunning(cancellable))
            return nullptr;
        if (!miner) {
            miner = tracker_sparql_connection_bus_new(minerService, nullptr, bus, error.out());
            if (!miner)
                return nullptr;
        }
        return TRACKER_SPARQL_CONNECTION(g_object_ref(miner));
    }

    void forgetEndpoint()
    {
        std::lock_guard lock(mutex);
        g_clear_object(&miner);
    }
};

TrackerMetadataSearch::TrackerMetadataSearch() : m_connection(std::make_shared<Connection>()) {}

TrackerMetadataSearch::~TrackerMetadataSearch() = default;

QByteArray TrackerMetadataSearch::statement(const MetadataQuery &query)
{
    // Files only (a folder's information element is an nfo:Folder), below
    // one of the scopes, every word in the folded name or, for content, in
    // the file's full text. Values are the parameters ~scopeN and ~wordN.
    QByteArray text =
        "SELECT DISTINCT ?url ?name ?size ?modified ?created WHERE {\n"
        "  GRAPH tracker:FileSystem {\n"
        "    ?file a nfo:FileDataObject ; nie:url ?url ; nfo:fileName ?name .\n"
        "    OPTIONAL { ?file nfo:fileSize ?size }\n"
        "    OPTIONAL { ?file nfo:fileLastModified ?modified }\n"
        "    OPTIONAL { ?file nfo:fileCreated ?created }\n"
        "  }\n"
        "  FILTER NOT EXISTS { ?folder nie:isStoredAs ?file ; a nfo:Folder }\n";
    QByteArrayList scopes;
    for (qsizetype i = 0; i < query.scopes.size(); ++i)
        scopes.append("STRSTARTS(?url, ~scope" + QByteArray::number(i) + ")");
    text += "  FILTER (" + (scopes.isEmpty() ? QByteArray("false") : scopes.join(" || ")) + ")\n";
    for (qsizetype i = 0; i < query.words.size(); ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray nameTest = "CONTAINS(tracker:case-fold(tracker:unaccent(?name" + n
                                    + ")), tracker:case-fold(tracker:unaccent(~word" + n + ")))";
        if (query.matchesContent)
            text += "  { ?file nfo:fileName ?name" + n + " . FILTER (" + nameTest + ") }\n"
                    "  UNION { ?text" + n + " nie:isStoredAs ?file ; fts:match ~phrase" + n + " }\n";
        else
            text += "  ?file nfo:fileName ?name" + n + " . FILTER (" + nameTest + ")\n";
    }
    text += "}\nORDER BY DESC(?modified)";
    return text;
}

std::shared_ptr<PendingValue<QList<MetadataItem>>> TrackerMetadataSearch::start(MetadataQuery query)
{
    auto pending = std::make_shared<PendingValue<QList<MetadataItem>>>();
    const std::shared_ptr<GCancellable> stop(g_cancellable_new(), g_object_unref);
    pending->onCancel([stop] { g_cancellable_cancel(stop.get()); });
    std::weak_ptr<PendingValue<QList<MetadataItem>>> handle = pending;
    QPointer<QCoreApplication> application(QCoreApplication::instance());

    QThreadPool::globalInstance()->start([connection = m_connection, query = std::move(query), stop, handle,
                                          application] {
        GCancellable *cancellable = stop.get();
        std::optional<QList<MetadataItem>> result;
        if (TrackerSparqlConnection *miner = connection->endpoint(cancellable)) {
            ErrorGuard error;
            TrackerSparqlStatement *statement = tracker_sparql_connection_query_statement(
                miner, TrackerMetadataSearch::statement(query).constData(), cancellable, error.out());
            if (statement) {
                for (qsizetype i = 0; i < query.scopes.size(); ++i) {
                    gchar *uri = g_filename_to_uri(QFile::encodeName(query.scopes[i]).constData(), nullptr, nullptr);
                    const QByteArray prefix = uri ? QByteArray(uri) + "/" : QByteArray("\x01");
                    g_free(uri);
                    tracker_sparql_statement_bind_string(statement, ("scope" + QByteArray::number(i)).constData(),
                                                         prefix.constData());
                }
                for (qsizetype i = 0; i < query.words.size(); ++i) {
                    const QByteArray n = QByteArray::number(i);
                    const QByteArray word = query.words[i].toUtf8();
                    tracker_sparql_statement_bind_string(statement, ("word" + n).constData(), word.constData());
                    if (query.matchesContent) {
                        // One quoted term: the full-text syntax reads nothing
                        // of the word as an operator.
                        const QByteArray phrase = '"' + word + '"';
                        tracker_sparql_statement_bind_string(statement, ("phrase" + n).constData(), phrase.constData());
                    }
                }
                TrackerSparqlCursor *cursor = tracker_sparql_statement_execute(statement, cancellable, error.out());
                if (cursor) {
                    QList<MetadataItem> items;
                    while (items.size() < query.limit && tracker_sparql_cursor_next(cursor, cancellable, error.out())) {
                        gchar *path = g_filename_from_uri(tracker_sparql_cursor_get_string(cursor, 0, nullptr), nullptr,
                                                          nullptr);
                        if (!path)
                            continue;
                        MetadataItem item;
                        item.path = QFile::decodeName(path);
                        g_free(path);
                        if (query.isExcluded && query.isExcluded(item.path))
                            continue;
                        if (const gchar *name = tracker_sparql_cursor_get_string(cursor, 1, nullptr))
                            item.name = fromUtf8(name);
                        if (tracker_sparql_cursor_is_bound(cursor, 2))
                            item.sizeBytes = tracker_sparql_cursor_get_integer(cursor, 2);
                        item.contentChanged = dateValue(cursor, 3);
                        item.created = dateValue(cursor, 4);
                        items.append(std::move(item));
                    }
                    if (!error.error)
                        result = std::move(items);
                    tracker_sparql_cursor_close(cursor);
                    g_object_unref(cursor);
                }
                g_object_unref(statement);
            }
            if (error.error) {
                qCDebug(lcMetadataSearch) << "metadata query failed:" << error.error->message;
                if (!g_cancellable_is_cancelled(cancellable))
                    connection->forgetEndpoint();
            }
            g_object_unref(miner);
        }
        if (!application)
            return;
        QMetaObject::invokeMethod(
            application.data(),
            [handle, result = std::move(result)]() mutable {
                if (const auto waiting = handle.lock())
                    waiting->settle(std::move(result));
            },
            Qt::QueuedConnection);
    });
    return pending;
}

} // namespace Tessaline::Platform
