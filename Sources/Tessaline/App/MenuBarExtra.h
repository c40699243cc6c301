#pragma once

#include <QIcon>
#include <QObject>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace Tessaline {

// The menu-bar icon: "MenuBar/menuBarIcon.svg" of the resource folder at 18
// by 18, drawn in the panel's own colour; a four-pointed star when the file is
// missing or unreadable. Computed once.
namespace MenuBarIcon {
[[nodiscard]] const QIcon &image();
[[nodiscard]] QIcon fallbackImage();
} // namespace MenuBarIcon

// The status-bar icon with its short menu. On desktops without a tray the
// same menu is opened by a right-click on the closed notch (menu()).
class MenuBarExtra : public QObject
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> openSettings;
        std::function<void()> showProductTour;
        std::function<void()> checkForUpdates;
        std::function<void()> toggleNotch;
        std::function<void()> relaunch;
        std::function<void()> requestQuit;
    };

    explicit MenuBarExtra(Actions actions, QObject *parent = nullptr);
    ~MenuBarExtra() override;

    // Shows the icon in the tray when the desktop has one.
    void show();
    [[nodiscard]] bool isInTray() const;

    [[nodiscard]] QMenu *menu() const { return m_menu.get(); }
    [[nodiscard]] QSystemTrayIcon *trayIcon() const { return m_tray; }

private:
    QAction *addItem(const QString &title, const QKeySequence &shortcut, std::function<void()> action);

    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_tray = nullptr;
};

} // namespace Tessaline
