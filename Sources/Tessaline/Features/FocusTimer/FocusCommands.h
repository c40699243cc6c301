#pragma once

#include "Tessaline/Core/Clock.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

namespace Tessaline {

// The user's own Focus commands: the executables "Tessaline Focus On" and
// "Tessaline Focus Off" in "Tessaline/Shortcuts" of the XDG config folder,
// which the user writes to switch the desktop's do-not-disturb mode.
// Commands run one after another, each when the one before has ended, so
// an Off always runs before the On that follows it. Their output goes to
// the null device and their status is never read; a missing command is
// nothing. Main thread.
class FocusCommands : public QObject
{
    Q_OBJECT
public:
    static inline const QString onCommand = QStringLiteral("Tessaline Focus On");
    static inline const QString offCommand = QStringLiteral("Tessaline Focus Off");
    // A command still running after this long is killed, so the ones after
    // it are not held up for good.
    static constexpr Duration commandLimit = std::chrono::seconds(30);

    // "Tessaline/Shortcuts" in the XDG config folder.
    [[nodiscard]] static QString defaultFolder();

    explicit FocusCommands(Clock &clock, QString folder = defaultFolder(), QObject *parent = nullptr);
    ~FocusCommands() override;

    // Queues the On (true) or Off (false) command.
    void run(bool on);

    [[nodiscard]] const QString &folder() const { return m_folder; }

private:
    void startNext();
    void finished();

    Clock &m_clock;
    QString m_folder;
    QStringList m_queue;
    QProcess *m_running = nullptr;
    ScheduledWork m_limit;
};

} // namespace Tessaline
