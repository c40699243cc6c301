#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

class ManagedActionModel;

// Where a message of the page came from: whether the sending frame is the
// page's main frame, and the address that frame shows (none when unknown).
struct SettingsFrameFacts
{
    bool isMainFrame = true;
    std::optional<QUrl> url;
};

// A question the native side puts to the user before an action the page
// asked for: a title, the details, and the label of the button that goes
// ahead (the other one cancels).
struct SettingsConfirmation
{
    QString title;
    QString details;
    QString acceptLabel;
};

// What the settings controller needs of the browser that shows its page and
// of the window around it. The real one is the QtWebEngine page of the
// settings window; tests record the calls. Main thread only.
class SettingsWebHost
{
public:
    virtual ~SettingsWebHost() = default;

    // Loads `url` in the page, with `startScript` run in the main frame
    // before any script of the page.
    virtual void load(const QUrl &url, const QString &startScript) = 0;
    // Runs a script in the page's main frame; the result is dropped.
    virtual void evaluate(const QString &script) = 0;
    // Runs a script and hands its result over once it is known.
    virtual void evaluate(const QString &script, std::function<void(const QVariant &)> result) = 0;
    // Stops the page for good: no further message arrives, no script runs.
    virtual void tearDown() = 0;

    // The window around the page: whether there is one now, and its
    // buttons, which the page draws itself.
    [[nodiscard]] virtual bool hasWindow() const = 0;
    virtual void closeWindow() = 0;
    virtual void minimizeWindow() = 0;
    virtual void zoomWindow() = 0;
    // Hides the window without closing it; showing settings brings it back.
    virtual void hideWindow() = 0;
    virtual void setLightAppearance(bool light) = 0;
    // The window is visible, has the keyboard, is not minimised and the
    // application is active.
    [[nodiscard]] virtual bool isWindowLive() const = 0;
    // The window has the keyboard.
    [[nodiscard]] virtual bool isWindowKey() const = 0;
    // Asks the user in an alert on the window, without blocking; `answer`
    // gets whether they went ahead (false when the alert was closed, or at
    // once when there is no window). Called at most once per question.
    virtual void confirm(const SettingsConfirmation &question, std::function<void(bool accepted)> answer) = 0;

    // The review of one connected-app action in its own window, "Review app
    // action", modal on the settings window: the action's card over
    // `model`. Closing that window from the window manager cancels the
    // action. One at a time; endReviewSheet() takes it away (nothing when
    // none shows).
    virtual void presentReviewSheet(std::shared_ptr<ManagedActionModel> model) = 0;
    virtual void endReviewSheet() = 0;
};

} // namespace Tessaline
