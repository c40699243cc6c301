#pragma once

#include "Tessaline/Features/Updates/UpdateFramework.h"

#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

// The update framework's own window for a check the user asked for: the
// check under way, then its outcome. On this system every release is
// information only, so a found release offers its release page.
class UpdateWindow
{
public:
    virtual ~UpdateWindow() = default;

    virtual void showChecking(std::function<void()> cancel) = 0;
    virtual void showUpdateFound(const UpdateFramework::Item &item, const std::optional<QString> &runningVersion,
                                 std::function<void()> openReleasePage, std::function<void()> dismissed) = 0;
    virtual void showUpToDate(const std::optional<QString> &runningVersion, std::function<void()> dismissed) = 0;
    virtual void showError(const UpdateFramework::Error &error, std::function<void()> dismissed) = 0;
    virtual void close() = 0;

    // The window of the running desktop (a message box).
    [[nodiscard]] static std::unique_ptr<UpdateWindow> makeDesktopWindow();

    // The window's texts.
    static inline const QString title = QStringLiteral("Software Update");
    static inline const QString checkingText = QStringLiteral("Checking for updates…");
    static inline const QString openReleasePageButton = QStringLiteral("Open Release Page");
    static inline const QString closeButton = QStringLiteral("Close");
    static inline const QString cancelButton = QStringLiteral("Cancel");
    [[nodiscard]] static QString foundText(const UpdateFramework::Item &item);
    [[nodiscard]] static QString foundDetail(const std::optional<QString> &runningVersion);
    static inline const QString upToDateText = QStringLiteral("You’re up to date!");
    [[nodiscard]] static QString upToDateDetail(const std::optional<QString> &runningVersion);
    static inline const QString errorText = QStringLiteral("Update Error!");
};

} // namespace Tessaline
