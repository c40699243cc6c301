#include "Tessaline/App/MenuBarExtra.h"

#include "Tessaline/Core/Logging.h"
#include "Tessaline/Settings/SettingsChrome.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QSystemTrayIcon>

TESSALINE_LOGGING_CATEGORY(lcMenuBar, "MenuBar")

namespace Tessaline {

namespace MenuBarIcon {

namespace {
constexpr int iconSize = 18;

QPixmap renderAt(QSvgRenderer &renderer, int scale)
{
    QPixmap pixmap(iconSize * scale, iconSize * scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}
} // namespace

QIcon fallbackImage()
{
    // A single four-pointed star, the tray's stand-in for the artwork.
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap(iconSize * scale, iconSize * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        const QPointF c(iconSize / 2.0, iconSize / 2.0);
        const double outer = 8.0, inner = 2.2;
        QPainterPath star;
        star.moveTo(c.x(), c.y() - outer);
        star.quadTo(c.x() + inner * 0.4, c.y() - inner * 0.4, c.x() + outer, c.y());
        star.quadTo(c.x() + inner * 0.4, c.y() + inner * 0.4, c.x(), c.y() + outer);
        star.quadTo(c.x() - inner * 0.4, c.y() + inner * 0.4, c.x() - outer, c.y());
        star.quadTo(c.x() - inner * 0.4, c.y() - inner * 0.4, c.x(), c.y() - outer);
        painter.fillPath(star, Qt::white);
        painter.end();
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    icon.setIsMask(true);
    return icon;
}

const QIcon &image()
{
    static const QIcon icon = [] {
        const QString resources = AppResources::root();
        if (!resources.isEmpty()) {
            const QString path = QDir(resources).filePath(QStringLiteral("MenuBar/menuBarIcon.svg"));
            QSvgRenderer renderer(path);
            if (QFileInfo::exists(path) && renderer.isValid()) {
                QIcon loaded;
                loaded.addPixmap(renderAt(renderer, 1));
                loaded.addPixmap(renderAt(renderer, 2));
                loaded.setIsMask(true); // drawn in the panel's own colour where the desktop supports it
                return loaded;
            }
        }
        return fallbackImage();
    }();
    return icon;
}

} // namespace MenuBarIcon

MenuBarExtra::MenuBarExtra(Actions actions, QObject *parent) : QObject(parent), m_menu(std::make_unique<QMenu>())
{
    // Command shortcuts are Ctrl shortcuts on Linux.
    addItem(QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), std::move(actions.openSettings));
    addItem(QStringLiteral("What’s Happening…"), {}, std::move(actions.showProductTour));
    addItem(QStringLiteral("Check for Updates…"), {}, std::move(actions.checkForUpdates));
    addItem(QStringLiteral("Toggle Notch"), QKeySequence(Qt::CTRL | Qt::Key_T), std::move(actions.toggleNotch));
    addItem(QStringLiteral("Relaunch"), QKeySequence(Qt::CTRL | Qt::Key_R), std::move(actions.relaunch));
    m_menu->addSeparator();
    addItem(QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), std::move(actions.requestQuit));
}

MenuBarExtra::~MenuBarExtra() = default;

QAction *MenuBarExtra::addItem(const QString &title, const QKeySequence &shortcut, std::function<void()> action)
{
    QAction *item = m_menu->addAction(title);
    item->setShortcut(shortcut);
    item->setShortcutVisibleInContextMenu(true);
    // Queued, so that the menu has closed before the action runs (the
    // action may end the process or open a window).
    connect(item, &QAction::triggered, this, [action = std::move(action)] {
        if (action)
            action();
    }, Qt::QueuedConnection);
    return item;
}

void MenuBarExtra::show()
{
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(MenuBarIcon::image(), this);
        m_tray->setToolTip(QStringLiteral("Tessaline"));
        m_tray->setContextMenu(m_menu.get());
        // A left click opens the same menu, as a menu-bar extra does.
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                m_menu->popup(m_tray->geometry().bottomLeft());
        });
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qCInfo(lcMenuBar) << "the desktop has no tray; the menu opens from the notch";
    m_tray->show();
}

bool MenuBarExtra::isInTray() const
{
    return m_tray && m_tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace Tessaline
