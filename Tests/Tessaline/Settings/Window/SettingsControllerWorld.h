#pragma once

// The settings controller over a recording web host, a manual clock,
// preferences in memory and the loopback backend.
#include "../../Backend/BackendWorld.h"
#include "FakeGlobalInput.h"
#include "Tessaline/Diagnostics/DiagnosticsReporter.h"
#include "Tessaline/Features/MCP/MCPManager.h"
#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsController.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <utility>

namespace Tessaline::Testing {

inline namespace SettingsControllerWorld {

// Records what the controller asks of the page and its window.
struct FakeWebHost final : SettingsWebHost
{
    QUrl loaded;
    QString startScript;
    QStringList scripts;
    int tearDowns = 0;
    bool window = true;
    bool live = false;
    bool key = false;
    int closes = 0;
    int minimizes = 0;
    int zooms = 0;
    std::optional<bool> light;
    // What a script run for its result answers (an invalid value: a script
    // error), and whether it answers at all.
    QVariant scriptResult;
    bool answersScripts = true;
    // The questions put to the user, and the answer still owed to the last.
    QList<SettingsConfirmation> questions;
    std::function<void(bool)> pendingAnswer;

    void load(const QUrl &url, const QString &start) override
    {
        loaded = url;
        startScript = start;
    }
    void evaluate(const QString &script) override { scripts << script; }
    void evaluate(const QString &script, std::function<void(const QVariant &)> result) override
    {
        scripts << script;
        if (result && answersScripts)
            result(scriptResult);
    }
    void confirm(const SettingsConfirmation &question, std::function<void(bool)> answer) override
    {
        questions << question;
        pendingAnswer = std::move(answer);
    }
    void answer(bool accepted)
    {
        auto pending = std::exchange(pendingAnswer, nullptr);
        QVERIFY(pending);
        pending(accepted);
    }
    // The arguments of the scripts that call `function`, as JSON.
    [[nodiscard]] QList<QJsonObject> calls(const QString &function) const
    {
        QList<QJsonObject> found;
        const QString prefix = function + QStringLiteral("(");
        for (const QString &script : scripts)
            if (script.startsWith(prefix) && script.endsWith(QLatin1Char(')')))
                found << QJsonDocument::fromJson(script.mid(prefix.size(), script.size() - prefix.size() - 1).toUtf8()).object();
        return found;
    }
    void tearDown() override { ++tearDowns; }
    [[nodiscard]] bool hasWindow() const override { return window; }
    void closeWindow() override { ++closes; }
    void minimizeWindow() override { ++minimizes; }
    void zoomWindow() override { ++zooms; }
    int hides = 0;
    void hideWindow() override { ++hides; }
    void setLightAppearance(bool value) override { light = value; }
    // The review sheets asked for, and how often the one on show was ended.
    QList<std::shared_ptr<ManagedActionModel>> sheets;
    int sheetEnds = 0;
    void presentReviewSheet(std::shared_ptr<ManagedActionModel> model) override { sheets << std::move(model); }
    void endReviewSheet() override { ++sheetEnds; }
    [[nodiscard]] bool isWindowLive() const override { return live; }
    [[nodiscard]] bool isWindowKey() const override { return key; }

    [[nodiscard]] int count(const QString &prefix) const
    {
        return int(std::count_if(scripts.cbegin(), scripts.cend(), [&](const QString &s) { return s.startsWith(prefix); }));
    }
};

inline const QDateTime longAgo = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
inline const QString pushPrefix = QStringLiteral("window.receiveSettings(");
inline const QString readyMessage = QStringLiteral(R"({"action":"ready"})");

struct World : BackendWorld
{
    FakeGlobalInput input;
    std::unique_ptr<DiagnosticsReporter> reporter;
    FakeWebHost host;
    QList<QUrl> opened;
    QList<bool> loginItem;
    MCPManager servers{defaults, clock, nullptr};
    // Adds collaborators before the controller is made.
    std::function<void(ImmersiveSettingsController::Collaborators &)> configure;
    std::unique_ptr<ImmersiveSettingsController> controller;

    World()
    {
        DefaultsKey::registerDefaults(defaults);
        ProactivePreference::registerDefaults(defaults);
        reporter = std::make_unique<DiagnosticsReporter>(
            defaults, DiagnosticsReporter::Services{.clock = clock,
                                                    .http = http,
                                                    .config = AppConfig(defaults),
                                                    .bundleIdentifier = std::nullopt,
                                                    .crashFolder = std::nullopt,
                                                    .osVersion = QString()});
        make(nullptr);
    }

    // (Re)makes the controller, with its own speech service when given, on
    // a host that heard nothing yet.
    void make(SpeechService *speech)
    {
        controller.reset();
        host.scripts.clear();
        ImmersiveSettingsController::Collaborators collaborators{
            .defaults = defaults,
            .clock = clock,
            .input = input,
            .auth = &auth,
            .analytics = &analytics,
            .diagnostics = reporter.get(),
            .mcp = &servers,
            .speech = speech,
            .proactive = {},
            .launchesAtLogin = {},
            .setLaunchAtLogin = [this](bool enabled) { loginItem << enabled; },
            .openExternally = [this](const QUrl &url) { opened << url; },
            .calendarIcon = {},
        };
        if (configure)
            configure(collaborators);
        controller = std::make_unique<ImmersiveSettingsController>(std::move(collaborators));
        controller->attach(host);
    }

    void goLive(bool value = true)
    {
        host.live = value;
        host.key = value;
        controller->updateWindowActivity();
    }

    void post(const QString &json) { controller->receive(json, {true, ImmersiveSettingsController::pageURL()}); }
    void post(const QJsonObject &message)
    {
        post(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }

    // A live page that said "ready", with what it heard so far forgotten.
    void readyAndLive()
    {
        goLive();
        post(readyMessage);
        settle();
        host.scripts.clear();
    }

    void settle()
    {
        QCoreApplication::processEvents();
        clock.advance(seconds(1));
        QCoreApplication::processEvents();
    }
};

inline QJsonObject parsePush(const QString &script)
{
    const qsizetype start = pushPrefix.size();
    const qsizetype end = script.indexOf(QStringLiteral("); window.settingsPreview("));
    return QJsonDocument::fromJson(script.mid(start, end - start).toUtf8()).object();
}

// The last state the page was sent.
inline QJsonObject lastPush(const FakeWebHost &host)
{
    for (qsizetype index = host.scripts.size() - 1; index >= 0; --index)
        if (host.scripts.at(index).startsWith(pushPrefix))
            return parsePush(host.scripts.at(index));
    return {};
}

inline QString resourcesFolder()
{
    return QStringLiteral(TESSALINE_SOURCE_DIR "/Resources");
}

} // namespace SettingsControllerWorld

} // namespace Tessaline::Testing
