#pragma once

#include <QObject>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QWindow>

#include <cstdint>
#include <optional>
#include <vector>

namespace Tessaline::Platform {

// The desktop's managed windows from bottom to top: for full-screen
// detection, and (read from the top) for what lies under the pointer.
struct WindowStackSnapshot
{
    struct Client
    {
        // The virtual desktop the window is on; nothing when it is on all of
        // them (or the desktop does not say).
        std::optional<std::uint32_t> desktop;
        bool isFullScreen = false;
        // Minimised or otherwise not shown.
        bool isHidden = false;
        WId window = 0;
        // The owner's process (_NET_WM_PID); nothing when it does not say.
        std::optional<qint64> pid;
        // WM_CLASS's class ("XTerm") and the title (_NET_WM_NAME, else
        // WM_NAME), as they stand.
        QString windowClass;
        QString title;
        // Where it is drawn with the window manager's decoration
        // (_NET_FRAME_EXTENTS), global logical pixels; nothing when it is not
        // viewable.
        std::optional<QRectF> frame;

        friend bool operator==(const Client &, const Client &) = default;
    };

    // Nothing when the desktop has no virtual desktops.
    std::optional<std::uint32_t> currentDesktop;
    std::vector<Client> bottomToTop;
};

// The application whose window is the desktop's active one.
struct DesktopApplication
{
    qint64 pid = 0;
    // Who it is: its application id where it declares one (GTK's
    // _GTK_APPLICATION_ID), else its window class (WM_CLASS class),
    // lower-cased.
    QString identity;
    // Its name from its desktop entry, else the window class as it stands.
    QString name;
    // The window class, lower-cased ("xterm").
    QString windowClass;
    WId window = 0;

    friend bool operator==(const DesktopApplication &, const DesktopApplication &) = default;
};

// What the application needs of the desktop's window system beyond what Qt
// offers: input regions, keeping a window above the others, the window stack,
// the keyboard focus of other applications' windows and the application in
// front.
class DesktopWindows : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~DesktopWindows() override = default;

    // Only `region` (window-local, logical pixels) of `window` takes pointer
    // input; elsewhere clicks go to the windows below. An empty region lets
    // every click through. The window must have been created.
    virtual void setInputRegion(QWindow &window, const QRectF &region) = 0;

    // Whether a compositing manager draws the desktop: without one, the
    // transparent pixels of a window show black.
    [[nodiscard]] virtual bool isCompositing() const = 0;
    // Only `region` (window-local, logical pixels) of `window` is drawn at
    // all; the rest of its rectangle shows what lies below, with or without
    // a compositor. The window must have been created.
    virtual void setBoundingRegion(QWindow &window, const QRegion &region) = 0;

    // Whether windows can be kept above the others; false leaves each window
    // at the place its own flags give it.
    [[nodiscard]] virtual bool canKeepAbove() const = 0;
    // Keeps the window above every ordinary and full-screen window of the
    // desktop (menus and tooltips of other applications may still cover it),
    // raising it again whenever another window is raised over it.
    virtual void keepAbove(WId window) = 0;
    virtual void stopKeepingAbove(WId window) = 0;

    [[nodiscard]] virtual WindowStackSnapshot windowStack() const = 0;

    // The frame (the window manager's decoration included) of the front-most
    // shown window of the desktop's settings tool (GNOME's "gnome-control-center"
    // or KDE's "systemsettings") that is at least 400 by 300, in global
    // logical pixels; nothing when none is shown.
    [[nodiscard]] virtual std::optional<QRectF> settingsToolWindow() const = 0;
    // Shows the window on every virtual desktop. Call it each time the
    // window is shown (a window manager forgets it when a window is hidden).
    virtual void setOnAllDesktops(QWindow &window) = 0;

    // The window that has the keyboard focus (0 for none), and handing the
    // focus to a window of any application.
    [[nodiscard]] virtual WId inputFocus() const = 0;
    virtual void setInputFocus(WId window) = 0;

    // The application of the desktop's active window; nothing when no window
    // is active or it names no process.
    [[nodiscard]] virtual std::optional<DesktopApplication> frontmostApplication() const = 0;
    // Asks the window manager to activate the front-most window of process
    // `pid`; false when it has none.
    virtual bool activateApplication(qint64 pid) = 0;
    // Asks the window manager to activate the front-most shown window of
    // the application `desktopId` whose title contains `title` (any of its
    // windows when `title` is empty). A window is the application's when its
    // GTK application id, or the instance or class of its WM_CLASS, is the
    // id, or (for a reverse-DNS id such as "org.chromium.Chromium") the id's
    // last part, compared without case. False when no window fits.
    virtual bool activateApplicationWindow(const QString &desktopId, const QString &title)
    {
        Q_UNUSED(desktopId);
        Q_UNUSED(title);
        return false;
    }

Q_SIGNALS:
    // The active window, the window stack or the current virtual desktop
    // changed: full-screen state may have changed with it.
    void activeSpaceChanged();
};

} // namespace Tessaline::Platform
