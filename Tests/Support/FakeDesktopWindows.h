#pragma once

#include "Platform/DesktopWindows.h"

#include <QHash>
#include <QList>

namespace Tessaline::Testing {

// Remembers what the application asked of the desktop's windows.
class FakeDesktopWindows final : public Platform::DesktopWindows
{
public:
    bool keepsAbove = true;
    // The last input region set on each window, and how often one was set.
    QHash<const QWindow *, QRectF> regions;
    int regionUpdates = 0;
    QList<WId> keepAboveCalls;
    QList<WId> stopKeepingAboveCalls;
    Platform::WindowStackSnapshot stack;
    WId focus = 0;
    QList<WId> focusHandedTo;
    // The desktop settings tool's window, where one is shown.
    std::optional<QRectF> settingsWindow;
    mutable int settingsWindowQueries = 0;
    QList<const QWindow *> onAllDesktops;
    bool compositing = true;
    // The last bounding region set on each window.
    QHash<const QWindow *, QRegion> boundingRegions;
    // The application in front; activating a process brings it there when
    // it is one of `applications`.
    std::optional<Platform::DesktopApplication> frontmost;
    QList<Platform::DesktopApplication> applications;
    QList<qint64> activated;

    void setInputRegion(QWindow &window, const QRectF &region) override
    {
        regions.insert(&window, region);
        ++regionUpdates;
    }
    [[nodiscard]] bool isCompositing() const override { return compositing; }
    void setBoundingRegion(QWindow &window, const QRegion &region) override { boundingRegions.insert(&window, region); }
    [[nodiscard]] bool canKeepAbove() const override { return keepsAbove; }
    void keepAbove(WId window) override { keepAboveCalls << window; }
    void stopKeepingAbove(WId window) override { stopKeepingAboveCalls << window; }
    [[nodiscard]] Platform::WindowStackSnapshot windowStack() const override { return stack; }
    [[nodiscard]] std::optional<QRectF> settingsToolWindow() const override
    {
        ++settingsWindowQueries;
        return settingsWindow;
    }
    void setOnAllDesktops(QWindow &window) override { onAllDesktops << &window; }
    [[nodiscard]] WId inputFocus() const override { return focus; }
    void setInputFocus(WId window) override
    {
        focusHandedTo << window;
        focus = window;
    }
    [[nodiscard]] std::optional<Platform::DesktopApplication> frontmostApplication() const override
    {
        return frontmost;
    }
    // Windows of other applications by desktop id and title, the front-most
    // last, and those activated by activateApplicationWindow.
    struct TitledWindow
    {
        QString desktopId;
        QString title;
        friend bool operator==(const TitledWindow &, const TitledWindow &) = default;
    };
    QList<TitledWindow> titledWindows;
    QList<TitledWindow> activatedWindows;
    bool activateApplicationWindow(const QString &desktopId, const QString &title) override
    {
        for (auto it = titledWindows.crbegin(); it != titledWindows.crend(); ++it) {
            if (it->desktopId == desktopId && it->title.contains(title)) {
                activatedWindows << *it;
                return true;
            }
        }
        return false;
    }
    bool activateApplication(qint64 pid) override
    {
        activated << pid;
        for (const Platform::DesktopApplication &application : std::as_const(applications)) {
            if (application.pid == pid) {
                frontmost = application;
                return true;
            }
        }
        return false;
    }
};

} // namespace Tessaline::Testing
