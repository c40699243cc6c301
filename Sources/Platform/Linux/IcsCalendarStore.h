#pragma once

#include "Platform/Linux/ConsentingCalendarStore.h"

#include "FileAccess/BoundedFile.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QString>

#include "Tessaline/Core/Clock.h"

#include <functional>
#include <memory>

class QFileSystemWatcher;

namespace Tessaline {
class Preferences;
} // namespace Tessaline

namespace Tessaline::Platform {

class IcsCalendarFile;

// The calendars as a folder of iCalendar files, one calendar per ".ics" file
// (its "X-WR-CALNAME" is the title, else the file's base name), read and
// written through libical (IcsCalendarFile). A file that does not parse as
// one VCALENDAR is not a calendar: it is left as it is and never written. A
// calendar is writable when its file is. New events go to the first
// writable calendar in file-name order. An event's identifier is its file's
// name, "/" and its UID.
//
// Every write reads its file afresh (so what another program wrote
// meanwhile stays) and replaces it atomically. Reads and writes of the
// files are serialised, so the store may be used from several threads.
// Only regular files of at most `maximumFileSize` bytes are read, in the
// folder or wherever a link there leads (a write goes through the link into
// the file it leads to, so the link stays); anything else with a
// calendar's name (a device, a FIFO, a folder, a larger file, also where a
// link leads) is no calendar either, said once in the log while it stays
// so. Making the store removes what interrupted writes left beside the
// calendars and the files their links lead to, once a minute old
// ("<file>.ics.tessaline-save-<16 hexadecimal digits>").
//
// Access is Tessaline's own consent (ConsentingCalendarStore).
class IcsCalendarStore final : public ConsentingCalendarStore
{
public:
    // Far above years of a busy calendar.
    static constexpr qint64 maximumFileSize = qint64(64) << 20;

    // "Tessaline/Calendars" in the XDG data folder.
    [[nodiscard]] static QString defaultFolder();

    IcsCalendarStore(QString folder, Preferences &defaults, Clock &clock, qint64 maximumSize = maximumFileSize);
    ~IcsCalendarStore() override;

    [[nodiscard]] const QString &folder() const { return m_folder; }

    [[nodiscard]] QList<Calendar> calendars() const override;
    [[nodiscard]] std::optional<Calendar> defaultCalendarForNewEvents() const override;
    [[nodiscard]] std::expected<void, QString> save(const NewEvent &event, const QString &calendarIdentifier) override;
    [[nodiscard]] QList<Event> events(const QDateTime &from, const QDateTime &to,
                                      const QTimeZone &localZone) const override;
    [[nodiscard]] std::optional<Event> event(const QString &identifier, const QTimeZone &localZone) const override;
    [[nodiscard]] std::expected<void, QString> save(const Event &occurrence, const EventChange &change,
                                                    const QTimeZone &localZone) override;
    [[nodiscard]] std::expected<void, QString> remove(const Event &occurrence, const QTimeZone &localZone) override;
    // Watches the folder and its calendar files; changes within half a
    // second of each other are told once.
    void watchChanges(std::function<void()> handler) override;
    static constexpr Duration changeCoalescing = std::chrono::milliseconds(500);

private:
    void folderChanged();
    [[nodiscard]] QFileInfoList calendarFiles() const;
    // What a calendar file is read within.
    [[nodiscard]] FileBounds bounds() const;
    // The path of a calendar of the folder itself; empty for anything else.
    [[nodiscard]] QString pathOf(const QString &calendarIdentifier) const;

    QString m_folder;
    qint64 m_maximumSize;
    Clock &m_clock;
    mutable QMutex m_files;
    // The last reading of each calendar file: its bytes and what they
    // parsed to (nothing when they did not), or why it was not read. A
    // file whose bytes are the same is not parsed again, and a failure
    // that stays the same is logged once.
    struct Parsed
    {
        QByteArray bytes;
        std::shared_ptr<const IcsCalendarFile> file;
        QString refused;
    };
    mutable QHash<QString, Parsed> m_parsed;
    // The calendar of a file as it is now (through m_parsed); nothing when
    // it cannot be read or does not parse. m_files is held.
    [[nodiscard]] std::shared_ptr<const IcsCalendarFile> parsedFile(const QFileInfo &info) const;
    std::function<void()> m_changeHandler;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    ScheduledWork m_pendingChange;
};

} // namespace Tessaline::Platform
