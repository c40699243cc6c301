#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Features/Updates/UpdateBundle.h"
#include "Tessaline/Features/Updates/UpdateFramework.h"
#include "Tessaline/Features/Updates/UpdateWindow.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

namespace Tessaline {

class HttpSession;
class Preferences;

// The update framework of this system: the signed feed of the build's
// settings (UpdateFeed), read on request and, when the user turned
// automatic checks on, every checkInterval on the clock. An installed
// package cannot replace itself, so every release it finds is information
// only: nothing is downloaded or installed, and the framework's window for
// a check the user asked for offers the release page.
//
// Its automatic-check setting and the date of the last check are kept in
// the preferences under its own keys.
class FeedUpdateFramework final : public QObject, public UpdateFramework
{
    Q_OBJECT
public:
    static inline const QString automaticChecksKey = QStringLiteral("Tessaline.updates.automaticallyChecks");
    static inline const QString lastCheckDateKey = QStringLiteral("Tessaline.updates.lastCheckDate");

    struct Services
    {
        HttpSession &http;
        Clock &clock;
        Preferences &defaults;
        // The window of a check the user asked for; unset: the desktop's.
        std::function<std::unique_ptr<UpdateWindow>()> makeWindow;
        // Opens a release page in the browser; unset: the desktop's.
        std::function<void(const QUrl &)> openURL;
    };

    FeedUpdateFramework(UpdateBundle bundle, Services services, QObject *parent = nullptr);
    ~FeedUpdateFramework() override;

    [[nodiscard]] const UpdateBundle &bundle() const override { return m_bundle; }
    [[nodiscard]] std::unique_ptr<StandardUpdaterController>
    makeStandardUpdaterController(Delegate &delegate, StandardUserDriverDelegate &driverDelegate) override;
    [[nodiscard]] std::unique_ptr<Updater> makeUpdater(UserDriver &driver, Delegate &delegate) override;

private:
    friend class FeedUpdater;
    friend class FeedStandardUserDriver;

    UpdateBundle m_bundle;
    Services m_services;
};

} // namespace Tessaline
