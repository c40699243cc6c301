#include "Platform/Linux/IcsCalendarStore.h"

#include "Platform/Linux/IcsCalendarFile.h"

#include "FileAccess/AtomicWrite.h"
#include "FileAccess/BoundedFile.h"
#include "FileAccess/WriteLeftovers.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStandardPaths>
#include <QSet>
#include <QUuid>

TESSALINE_LOGGING_CATEGORY(lcCalendarStore, "CalendarStore")

namespace Tessaline::Platform {

namespace {

std::expected<IcsCalendarFile, QString> readFile(const QString &path, const FileBounds &bounds)
{
    const auto bytes = readBoundedFile(path, bounds);
    if (!bytes)
        return std::unexpected(bytes.error().message());
    auto calendar = IcsCalendarFile::parse(*bytes);
    if (!calendar)
        return std::unexpected(QStringLiteral("The calendar file %1 couldn't be read.").arg(QFileInfo(path).fileName()));
    return std::move(*calendar);
}

std::expected<void, QString> writeFile(const QString &path, const IcsCalendarFile &calendar)
{
    const QByteArray bytes = calendar.serialize();
    // Never a file that would no longer read as a calendar, nor one that
    // libical would read back as another (it writes some values it read
    // differently from how they were written: the calendar's name, or a
    // component, can be lost on the way).
    const auto written = IcsCalendarFile::parse(bytes);
    if (!written || written->title() != calendar.title() || written->componentCount() != calendar.componentCount()) {
        TESSALINE_LOG_ERROR(lcCalendarStore, "a change would leave a calendar file unreadable or read back otherwise; not written");
        return std::unexpected(QStringLiteral("The change can't be written into the calendar file."));
    }
    // Through a link, into the file it leads to: the link stays.
    if (const auto saved = writeFileAtomically(path, bytes); !saved)
        return std::unexpected(saved.error().detail);
    return {};
}

// A calendar the user may change: a file that can be written and that
// someone may write (the bits count too, for a user such as root whom no
// permission stops).
bool isWritableCalendar(const QFileInfo &info)
{
    return info.isWritable()
        && (info.permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

struct ReadCalendar
{
    std::shared_ptr<const IcsCalendarFile> file;
    CalendarStore::Calendar calendar;
};

// The calendar of a file that parsed.
ReadCalendar describe(const QFileInfo &info, std::shared_ptr<const IcsCalendarFile> file)
{
    QString title = file->title();
    if (title.isEmpty())
        title = info.completeBaseName();
    CalendarStore::Calendar calendar{info.fileName(), title, isWritableCalendar(info), CalendarStore::Calendar::Type::local,
                                     {}, {}};
    return ReadCalendar{std::move(file), std::move(calendar)};
}

// "<file>/<UID>": the calendar file and the UID; the first "/" parts them
// (a file name has none).
std::optional<std::pair<QString, QString>> splitIdentifier(const std::optional<QString> &identifier)
{
    if (!identifier)
        return std::nullopt;
    const qsizetype slash = identifier->indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return std::nullopt;
    return std::pair{identifier->left(slash), identifier->mid(slash + 1)};
}

QString newUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QString IcsCalendarStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tessaline/Calendars");
}

IcsCalendarStore::~IcsCalendarStore()
{
    m_pendingChange.cancel();
}

void IcsCalendarStore::watchChanges(std::function<void()> handler)
{
    m_pendingChange.cancel();
    m_changeHandler = std::move(handler);
    m_watcher.reset();
    if (!m_changeHandler)
        return;
    QDir().mkpath(m_folder);
    m_watcher = std::make_unique<QFileSystemWatcher>();
    m_watcher->addPath(m_folder);
    for (const QFileInfo &file : calendarFiles()) {
        if (file.isFile())
            m_watcher->addPath(file.absoluteFilePath());
    }
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, m_watcher.get(),
                     [this](const QString &) { folderChanged(); });
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, m_watcher.get(),
                     [this](const QString &) { folderChanged(); });
}

void IcsCalendarStore::folderChanged()
{
    // Files replaced whole (a new inode) leave the watch: watch what is there now.
    const QStringList watched = m_watcher->files();
    for (const QFileInfo &file : calendarFiles()) {
        if (file.isFile() && !watched.contains(file.absoluteFilePath()))
            m_watcher->addPath(file.absoluteFilePath());
    }
    if (m_pendingChange.isPending())
        return;
    m_pendingChange = m_clock.schedule(changeCoalescing, m_watcher.get(), [this] {
        if (const auto handler = m_changeHandler)
            handler();
    });
}

IcsCalendarStore::IcsCalendarStore(QString folder, Preferences &defaults, Clock &clock, qint64 maximumSize)
    : ConsentingCalendarStore(defaults), m_folder(std::move(folder)), m_maximumSize(maximumSize), m_clock(clock)
{
    for (const QString &leftover : removeWriteLeftovers(m_folder, [](const QString &name) {
             return name.endsWith(QLatin1String(".ics"));
         }))
        qCInfo(lcCalendarStore, "removed what an interrupted write left: %s", qUtf8Printable(leftover));
    // A linked calendar's writes land beside the file the link leads to.
    for (const QFileInfo &file : calendarFiles()) {
        if (!file.isSymLink())
            continue;
        for (const QString &leftover : removeWriteLeftoversOf(file.filePath()))
            qCInfo(lcCalendarStore, "removed what an interrupted write left: %s", qUtf8Printable(leftover));
    }
}

std::shared_ptr<const IcsCalendarFile> IcsCalendarStore::parsedFile(const QFileInfo &info) const
{
    const QString path = info.filePath();
    const auto bytes = readBoundedFile(path, bounds());
    if (!bytes) {
        // Said once while the file stays as it is.
        const QString why = bytes.error().message();
        if (const auto found = m_parsed.constFind(path); found == m_parsed.cend() || found->refused != why)
            TESSALINE_LOG_ERROR(lcCalendarStore, "a calendar file is skipped: %1", why);
        m_parsed.insert(path, Parsed{{}, nullptr, why});
        return nullptr;
    }
    if (const auto found = m_parsed.constFind(path);
        found != m_parsed.cend() && found->refused.isEmpty() && found->bytes == *bytes)
        return found->file;
    std::shared_ptr<const IcsCalendarFile> parsed;
    if (auto calendar = IcsCalendarFile::parse(*bytes))
        parsed = std::make_shared<const IcsCalendarFile>(std::move(*calendar));
    else
        TESSALINE_LOG_ERROR(lcCalendarStore, "a calendar file does not parse and is left alone: %1", info.fileName());
    m_parsed.insert(path, Parsed{*bytes, parsed, {}});
    return parsed;
}

FileBounds IcsCalendarStore::bounds() const
{
    // The user's calendars wherever a link leads: only a file of the
    // folder's own name is ever looked at (pathOf).
    return FileBounds{m_maximumSize, FileLinks::followed, {}};
}

QFileInfoList IcsCalendarStore::calendarFiles() const
{
    // Every entry with a calendar's name: what cannot be read is said once
    // and passed over when it is read.
    return QDir(m_folder).entryInfoList({QStringLiteral("*.ics")},
                                        QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString IcsCalendarStore::pathOf(const QString &calendarIdentifier) const
{
    // Only a calendar file of the folder itself.
    if (calendarIdentifier.isEmpty() || QFileInfo(calendarIdentifier).fileName() != calendarIdentifier
        || calendarIdentifier == QLatin1String("..") || !calendarIdentifier.endsWith(QLatin1String(".ics")))
        return {};
    return QDir(m_folder).filePath(calendarIdentifier);
}

QList<CalendarStore::Calendar> IcsCalendarStore::calendars() const
{
    const QMutexLocker lock(&m_files);
    QList<Calendar> found;
    for (const QFileInfo &info : calendarFiles()) {
        if (auto file = parsedFile(info))
            found << describe(info, std::move(file)).calendar;
    }
    return found;
}

std::optional<CalendarStore::Calendar> IcsCalendarStore::defaultCalendarForNewEvents() const
{
    const QMutexLocker lock(&m_files);
    // The first writable calendar: files that cannot be written are not read.
    for (const QFileInfo &info : calendarFiles()) {
        if (!isWritableCalendar(info))
            continue;
        if (auto file = parsedFile(info))
            return describe(info, std::move(file)).calendar;
    }
    return std::nullopt;
}

std::expected<void, QString> IcsCalendarStore::save(const NewEvent &event, const QString &calendarIdentifier)
{
    const QMutexLocker lock(&m_files);
    const QString path = pathOf(calendarIdentifier);
    if (path.isEmpty())
        return std::unexpected(QStringLiteral("That calendar isn't there."));
    // Read afresh, so nothing written meanwhile by another program is lost.
    auto calendar = readFile(path, bounds());
    if (!calendar)
        return std::unexpected(calendar.error());
    if (auto added = calendar->addEvent(newUid(), event, m_clock.wallNow()); !added)
        return added;
    if (auto written = writeFile(path, *calendar); !written)
        return written;
    qCInfo(lcCalendarStore) << "event saved";
    return {};
}

QList<CalendarStore::Event> IcsCalendarStore::events(const QDateTime &from, const QDateTime &to,
                                                     const QTimeZone &localZone) const
{
    const QMutexLocker lock(&m_files);
    QList<Event> found;
    const QFileInfoList files = calendarFiles();
    QSet<QString> present;
    for (const QFileInfo &info : files) {
        present.insert(info.filePath());
        if (auto file = parsedFile(info)) {
            const ReadCalendar calendar = describe(info, std::move(file));
            found << calendar.file->occurrences(from, to, localZone, calendar.calendar);
        }
    }
    // Files gone from the folder leave the readings too.
    m_parsed.removeIf([&present](const auto &entry) { return !present.contains(entry.key()); });
    return found;
}

std::optional<CalendarStore::Event> IcsCalendarStore::event(const QString &identifier, const QTimeZone &localZone) const
{
    const auto parts = splitIdentifier(identifier);
    if (!parts)
        return std::nullopt;
    const QString path = pathOf(parts->first);
    if (path.isEmpty())
        return std::nullopt;
    const QMutexLocker lock(&m_files);
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    auto file = parsedFile(info);
    if (!file)
        return std::nullopt;
    const ReadCalendar calendar = describe(info, std::move(file));
    return calendar.file->firstOccurrence(parts->second, localZone, calendar.calendar);
}

std::expected<void, QString> IcsCalendarStore::save(const Event &occurrence, const EventChange &change,
                                                    const QTimeZone &localZone)
{
    const auto parts = splitIdentifier(occurrence.identifier);
    const QString sourcePath = parts ? pathOf(parts->first) : QString();
    if (sourcePath.isEmpty())
        return std::unexpected(IcsCalendarFile::missingEventReason());
    const QMutexLocker lock(&m_files);
    auto source = readFile(sourcePath, bounds());
    if (!source)
        return std::unexpected(source.error());
    const QDateTime now = m_clock.wallNow();
    const auto &[calendarFile, uid] = *parts;
    if (!change.calendarIdentifier || *change.calendarIdentifier == calendarFile) {
        if (auto changed = source->change(uid, occurrence.occurrenceDate, change, localZone, now); !changed)
            return changed;
        if (auto written = writeFile(sourcePath, *source); !written)
            return written;
        qCInfo(lcCalendarStore) << "event changed";
        return {};
    }
    // A move: the event is written into its new calendar first, so that a
    // failure on the way leaves it in one place at least.
    const QString targetPath = pathOf(*change.calendarIdentifier);
    if (targetPath.isEmpty())
        return std::unexpected(QStringLiteral("That calendar isn't there."));
    auto target = readFile(targetPath, bounds());
    if (!target)
        return std::unexpected(target.error());
    if (auto copied = source->copyInto(*target, uid, occurrence.occurrenceDate, change, newUid(), localZone, now);
        !copied)
        return copied;
    if (auto written = writeFile(targetPath, *target); !written)
        return written;
    if (auto removed = source->remove(uid, occurrence.occurrenceDate, localZone); !removed)
        return removed;
    if (auto written = writeFile(sourcePath, *source); !written) {
        TESSALINE_LOG_ERROR(lcCalendarStore, "a moved event was written to its new calendar but stays in its old one");
        return written;
    }
    qCInfo(lcCalendarStore) << "event moved to another calendar";
    return {};
}

std::expected<void, QString> IcsCalendarStore::remove(const Event &occurrence, const QTimeZone &localZone)
{
    const auto parts = splitIdentifier(occurrence.identifier);
    const QString path = parts ? pathOf(parts->first) : QString();
    if (path.isEmpty())
        return std::unexpected(IcsCalendarFile::missingEventReason());
    const QMutexLocker lock(&m_files);
    auto calendar = readFile(path, bounds());
    if (!calendar)
        return std::unexpected(calendar.error());
    if (auto removed = calendar->remove(parts->second, occurrence.occurrenceDate, localZone); !removed)
        return removed;
    if (auto written = writeFile(path, *calendar); !written)
        return written;
    qCInfo(lcCalendarStore) << "event removed";
    return {};
}

} // namespace Tessaline::Platform
