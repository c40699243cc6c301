#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <expected>
#include <optional>

namespace Tessaline {

class Clock;

// One fact the user asked the assistant to remember.
struct MemoryFact
{
    QUuid id;
    QString text;
    QDateTime createdAt;

    friend bool operator==(const MemoryFact &, const MemoryFact &) = default;
};

// The remembered facts, kept in ".tessaline/memory.json" in the home folder
// and sent with every agent turn: no two texts equal ignoring case, none
// empty (a file written by hand may hold such; it is kept as read). Every
// change is saved at once. Main thread only.
//
// The file: a pretty-printed JSON array of objects with the keys, in this
// order, "createdAt" (seconds since 2001-01-01 UTC, with fraction), "id"
// (an upper-case UUID) and "text". It is written atomically, readable by
// the user alone, in a folder only the user may enter; where the file is a
// link (to a folder of dotfiles), through the link into the file it leads
// to, so the link stays. A file that does not decode is kept beside it as
// "memory.json.unreadable-<time>" before the first save writes the facts
// there are. Only a regular file of at most `maximumFileSize` bytes is
// read, there or wherever a link there leads; anything else in its place
// (a device, a FIFO, a folder, a larger file, also where a link leads) is
// logged once and left as it is: the store starts empty and never writes
// over it.
class MemoryStore : public QObject
{
    Q_OBJECT
public:
    // The home folder's ".tessaline/memory.json".
    [[nodiscard]] static QString defaultFilePath();

    static constexpr qint64 maximumFileSize = qint64(16) << 20;

    // Reads the file at once, after removing what interrupted saves left
    // beside it and beside the file a link leads to, once a minute old
    // ("memory.json.tessaline-save-<16 hexadecimal digits>"); a missing
    // file, one that is not read or one that does not decode leaves the
    // store empty (the last two are logged). `clock` dates new facts (the system's time when
    // absent).
    explicit MemoryStore(QString filePath = defaultFilePath(), const Clock *clock = nullptr, QObject *parent = nullptr);
    ~MemoryStore() override;

    [[nodiscard]] const QString &filePath() const { return m_filePath; }
    // Oldest first.
    [[nodiscard]] const QList<MemoryFact> &facts() const { return m_facts; }
    // The texts of the facts, in order.
    [[nodiscard]] QStringList texts() const;

    // Stores the trimmed text as a new fact at the end, replacing any fact
    // with the same text ignoring case; a blank text changes nothing.
    void remember(const QString &text);
    // Removes every fact whose text holds the trimmed needle, ignoring
    // case, and saves (even when none matched); gives how many went. A blank
    // needle changes nothing and gives 0.
    int forget(const QString &matching);

    // The file's form of a list of facts, and back: nothing when any part
    // is missing, of the wrong type or not a UUID.
    [[nodiscard]] static QByteArray encode(const QList<MemoryFact> &facts);
    [[nodiscard]] static std::optional<QList<MemoryFact>> decode(const QByteArray &bytes);
    // The facts of a file as the store reads it, within `maximumSize`
    // bytes: nothing for a missing file, the sentence of a file that is not
    // read or does not decode.
    [[nodiscard]] static std::expected<std::optional<QList<MemoryFact>>, QString>
    readFile(const QString &path, qint64 maximumSize = maximumFileSize);

Q_SIGNALS:
    void factsChanged();

private:
    void save();
    [[nodiscard]] QDateTime now() const;

    QString m_filePath;
    const Clock *m_clock;
    QList<MemoryFact> m_facts;
    // The file there failed to load and is still to be kept aside.
    bool m_keepAside = false;
    // The file there was not read: never written over (and said so once).
    bool m_leftAlone = false;
    bool m_refusalLogged = false;
};

} // namespace Tessaline
