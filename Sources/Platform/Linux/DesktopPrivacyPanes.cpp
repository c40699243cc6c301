#include "Platform/Linux/DesktopPrivacyPanes.h"

#include "Platform/Linux/DesktopPrivacyAccess.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QTimer>

namespace Tessaline::Platform {

DesktopPrivacyPanes::DesktopPrivacyPanes(DesktopPrivacyAccess &access)
    : openFolder([](const QUrl &folder) { return QDesktopServices::openUrl(folder); }), m_access(access)
{
}

void DesktopPrivacyPanes::open(const QUrl &address, const QString &folder)
{
    const Target target = PrivacyPanes::target(address);
    switch (target.action) {
    case Target::Action::nothing:
        return;
    case Target::Action::consent: {
        DesktopPrivacyAccess *access = &m_access;
        const PrivacyAccess::Kind kind = *target.kind;
        QTimer::singleShot(0, QCoreApplication::instance(), [access, kind] { access->askAgain(kind); });
        return;
    }
    case Target::Action::folder:
        if (openFolder)
            openFolder(QUrl::fromLocalFile(folder.isEmpty() ? QDir::homePath() : folder));
        return;
    }
}

} // namespace Tessaline::Platform
