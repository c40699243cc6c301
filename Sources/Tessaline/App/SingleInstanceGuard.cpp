#include "Tessaline/App/SingleInstanceGuard.h"

#include "Tessaline/Core/Logging.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

TESSALINE_LOGGING_CATEGORY(lcSingleInstance, "SingleInstance")

namespace Tessaline {

namespace {
constexpr QByteArrayView reopenMessage = "reopen\n";
}

SingleInstanceGuard::SingleInstanceGuard(QString name, QString folder, QObject *parent)
    : QObject(parent), m_name(std::move(name)), m_folder(std::move(folder))
{
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (m_folder.isEmpty())
        m_folder = QDir::tempPath();
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    release();
}

QString SingleInstanceGuard::socketPath() const
{
    return QDir(m_folder).filePath(m_name + QStringLiteral(".socket"));
}

SingleInstanceGuard::Role SingleInstanceGuard::claim()
{
    QDir().mkpath(m_folder);
    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(m_name + QStringLiteral(".lock")));
    m_lock->setStaleLockTime(0); // only a dead owner makes the lock stale
    if (m_lock->tryLock(0)) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        QLocalServer::removeServer(socketPath());
        if (!m_server->listen(socketPath()))
            TESSALINE_LOG_ERROR(lcSingleInstance, "cannot listen for other launches: %1", m_server->errorString());
        connect(m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *socket = m_server->nextPendingConnection()) {
                // No more than a line is ever held for a client.
                socket->setReadBufferSize(maximumLineSize);
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readLines(socket); });
            }
        });
        return Role::primary;
    }
    m_lock.reset();

    // Another instance holds the lock; it may still be starting, so give it
    // a moment to listen.
    const QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(250)) {
            socket.write(reopenMessage.data(), reopenMessage.size());
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return Role::secondary;
        }
        QThread::msleep(50);
    }
    TESSALINE_LOG_ERROR(lcSingleInstance, "another instance holds the lock but does not answer");
    return Role::failed;
}

void SingleInstanceGuard::readLines(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        if (socket->readLine(maximumLineSize) == reopenMessage.toByteArray()) {
            qCInfo(lcSingleInstance) << "reopen requested by another launch";
            Q_EMIT reopenRequested();
        }
    }
    // A line longer than any message: the client is dropped with what it
    // sent.
    if (socket->bytesAvailable() >= maximumLineSize) {
        qCWarning(lcSingleInstance) << "a client sent a line longer than" << maximumLineSize << "bytes; dropped";
        socket->abort();
        socket->deleteLater();
    }
}

void SingleInstanceGuard::release()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
}

} // namespace Tessaline
