#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace Tessaline {

// Keeps one Tessaline per user. The first instance holds a lock file and
// listens on a local socket in the runtime folder; a later launch finds the
// lock taken, asks the running instance to reopen, and exits.
class SingleInstanceGuard : public QObject
{
    Q_OBJECT
public:
    // `name` identifies the application; the lock and the socket live in
    // `folder` (the XDG runtime folder when empty).
    explicit SingleInstanceGuard(QString name, QString folder = {}, QObject *parent = nullptr);
    ~SingleInstanceGuard() override;

    enum class Role { primary, secondary, failed };

    // Becomes the running instance, or hands over to the one that runs.
    // secondary: the running instance was asked to reopen; exit now.
    // failed: neither was possible (the running instance does not answer).
    Role claim();

    // Gives up the lock and the socket so that a new instance can take over
    // while this one is still ending (relaunch).
    void release();

    [[nodiscard]] QString socketPath() const;

    // The longest line a launch may send ("reopen" and its newline are
    // seven bytes); a client whose line runs past it is dropped.
    static constexpr qint64 maximumLineSize = 4096;

Q_SIGNALS:
    // Another launch asked the running instance to reopen.
    void reopenRequested();

private:
    void readLines(QLocalSocket *socket);

    QString m_name;
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace Tessaline
