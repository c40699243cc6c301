#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

namespace Tessaline {

// One fact the user asked the assistant to remember.
struct MemoryFact
{
    QUuid id;
    QString text;
    QDateTime createdAt;

    friend bool operator==(const MemoryFact &, const MemoryFact &) = default;
};

// The remembered facts, kept in ".tessaline/memory.json" in the home folder
// and sent with every agent turn. Main thread only.
//
// It reads the file once, when it is made; remembering and forgetting come
// with the memory tools.
class MemoryStore : public QObject
{
    Q_OBJECT
public:
    // The home folder's ".tessaline/memory.json".
    [[nodiscard]] static QString defaultFilePath();

    // Reads the file at once: a JSON array of facts ("createdAt" seconds
    // since 2001-01-01 UTC, "id" a UUID, "text"). A missing or unreadable
    // file, or one that does not decode, leaves the store empty, silently.
    explicit MemoryStore(QString filePath = defaultFilePath(), QObject *parent = nullptr);
    ~MemoryStore() override;

    [[nodiscard]] const QString &filePath() const { return m_filePath; }
    // Oldest first.
    [[nodiscard]] const QList<MemoryFact> &facts() const { return m_facts; }
    // The texts of the facts, in order.
    [[nodiscard]] QStringList texts() const;

Q_SIGNALS:
    void factsChanged();

private:
    QString m_filePath;
    QList<MemoryFact> m_facts;
};

} // namespace Tessaline
