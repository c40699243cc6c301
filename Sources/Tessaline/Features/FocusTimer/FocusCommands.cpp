#include "Tessaline/Features/FocusTimer/FocusCommands.h"

#include "Tessaline/Core/Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

TESSALINE_LOGGING_CATEGORY(lcFocusCommands, "FocusCommands")

namespace Tessaline {

namespace {

// The commands get the desktop session's environment (they talk to the
// desktop), without the application's secrets.
QProcessEnvironment commandEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *secret : {"GOOGLE_CLIENT_ID", "GOOGLE_CLIENT_SECRET", "MIXPANEL_PROJECT_TOKEN", "MIXPANEL_REGION"})
        environment.remove(QString::fromLatin1(secret));
    return environment;
}

} // namespace

QString FocusCommands::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Tessaline/Shortcuts");
}

FocusCommands::FocusCommands(Clock &clock, QString folder, QObject *parent)
    : QObject(parent), m_clock(clock), m_folder(std::move(folder))
{
}

FocusCommands::~FocusCommands()
{
    m_limit.cancel();
}

void FocusCommands::run(bool on)
{
    m_queue << (on ? onCommand : offCommand);
    if (!m_running)
        startNext();
}

void FocusCommands::startNext()
{
    if (m_running)
        return;
    QString path;
    while (!m_queue.isEmpty() && path.isEmpty()) {
        const QFileInfo command(QDir(m_folder).filePath(m_queue.takeFirst()));
        if (command.isFile() && command.isExecutable())
            path = command.filePath();
    }
    if (path.isEmpty())
        return;
    auto *process = new QProcess(this);
    process->setProgram(path);
    process->setProcessEnvironment(commandEnvironment());
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this, &FocusCommands::finished);
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finished();
    });
    m_running = process;
    qCInfo(lcFocusCommands) << "running a focus command";
    process->start();
    if (m_running != process)
        return; // it did not start
    m_limit = m_clock.schedule(commandLimit, process, [process] {
        TESSALINE_LOG_ERROR(lcFocusCommands, "a focus command ran too long and is killed");
        process->kill();
    });
}

void FocusCommands::finished()
{
    if (!m_running)
        return;
    m_limit.cancel();
    m_running->deleteLater();
    m_running = nullptr;
    // The next command starts from the event loop, not from inside the
    // ended one's signal.
    QMetaObject::invokeMethod(this, &FocusCommands::startNext, Qt::QueuedConnection);
}

} // namespace Tessaline
