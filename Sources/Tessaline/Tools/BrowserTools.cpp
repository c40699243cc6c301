// The tools that send the user elsewhere: one web page per turn, an
// installed application by name, and music in the preferred or named
// service. The model's words pick an application's entry; they never
// become part of a command line.
#include "Tessaline/Tools/ToolRegistry.h"

#include "Platform/Workspace.h"
#include "Tessaline/Core/TextPattern.h"
#include "Tessaline/Features/ScreenAwareness/ScreenToolGate.h"
#include "Tessaline/Tools/ToolHandling.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace Tessaline {

namespace {

using R = ToolRegistry;

struct BrowserPatterns
{
    TextPattern refusal{QStringLiteral(R"(\b(?:don't|do not|never|without)\s+(?:open|opening|launch|launching)\b)")};
    TextPattern request{QStringLiteral(
        R"(^(?:(?:please|then|and)\s+|(?:can|could|would|will)\s+you\s+|i\s+want\s+you\s+to\s+)*(?:please\s+)?(?:open|visit|navigate\s+to|go\s+to|take\s+me\s+to|pull\s+up)\b)")};
    TextPattern search{QStringLiteral(
        R"(\b(?:search|look\s+up|find)\b.*\b(?:in|using|with)\s+(?:my\s+)?(?:browser|safari|chrome|firefox|edge)\b)")};
    TextPattern showPage{QStringLiteral(
        R"(^(?:(?:please|can\s+you|could\s+you|would\s+you)\s+)?show\s+me\s+(?:that|this|the|a)?\s*(?:page|website|site|link|url)\b)")};
};

const BrowserPatterns &browserPatterns()
{
    static const BrowserPatterns compiled;
    return compiled;
}

QString urlResult(const std::shared_ptr<BrowserOpenGate> &gate, Platform::Workspace *workspace,
                  const QByteArray &arguments)
{
    const auto asked = R::stringField(arguments, QStringLiteral("url"));
    if (!asked || asked->isEmpty())
        return QStringLiteral("Missing url.");
    const QString text = asked->contains(QLatin1String("://")) ? *asked : QStringLiteral("https://") + *asked;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QStringLiteral("That doesn't look like a valid URL.");
    if (!gate || !gate->claim())
        return QStringLiteral("A browser page was already opened this turn. Do not call open_url again.");
    if (!workspace || !workspace->openURL(url))
        return QStringLiteral("Couldn't open that URL.");
    return QStringLiteral("Opened ") + url.toString(QUrl::FullyEncoded) + QStringLiteral(" in the browser.");
}

QString appResult(Platform::Workspace *workspace, const QByteArray &arguments, const ToolContext &context)
{
    const auto name = R::stringField(arguments, QStringLiteral("name"));
    if (!name || name->isEmpty())
        return QStringLiteral("Missing app name.");
    const auto found = workspace ? R::findApplication(*name, workspace->applications()) : std::nullopt;
    if (!found)
        return QStringLiteral("Couldn't find an app named \"") + *name + QStringLiteral("\" installed on this computer.");
    if (!workspace->launch(*found))
        return QStringLiteral("Found ") + *name + QStringLiteral(" but couldn't open it.");
    context.emit(AgentEvent::requestAutoClose());
    return QStringLiteral("Opened ") + found->name + QLatin1Char('.');
}

struct MusicService
{
    QString displayName;
    std::optional<QString> bundleIdentifier;
};

MusicService musicService(PreferredMusicService service)
{
    switch (service) {
    case PreferredMusicService::spotify: return {QStringLiteral("Spotify"), QStringLiteral("com.spotify.client")};
    case PreferredMusicService::youtubeMusic: return {QStringLiteral("YouTube Music"), std::nullopt};
    case PreferredMusicService::appleMusic: return {QStringLiteral("Apple Music"), QStringLiteral("com.apple.Music")};
    }
    return {};
}

QCoro::Task<QString> musicCall(R::MusicTurn music, QByteArray arguments, ToolContext context)
{
    const std::optional<PreferredMusicService> chosen = music.service ? music.service() : std::nullopt;
    if (!chosen)
        co_return QStringLiteral("Ask which music service to use: Spotify, YouTube Music or Apple Music. No preference "
                                 "was selected.");
    const MusicService service = musicService(*chosen);
    const QString query = R::stringField(arguments, QStringLiteral("query")).value_or(QString()).trimmed();
    Platform::Workspace *workspace = music.workspace;
    if (!workspace)
        co_return QStringLiteral("Couldn't open ") + service.displayName + QLatin1Char('.');

    if (query.isEmpty() && service.bundleIdentifier && workspace->isInstalled(*service.bundleIdentifier)) {
        const std::optional<QString> state = co_await workspace->play(*service.bundleIdentifier);
        if (state == QStringLiteral("playing"))
            co_return QStringLiteral("Playback started on ") + service.displayName + QLatin1Char('.');
    }

    if (!workspace->openURL(destination(*chosen, query)))
        co_return QStringLiteral("Couldn't open ") + service.displayName + QLatin1Char('.');
    if (music.screenGate && music.screenGate->access() == ScreenAccessIntent::guide && music.guide) {
        const QString goal = query.isEmpty()
            ? QStringLiteral("Resume or start music on ") + service.displayName
                + QStringLiteral(", which has just been opened. Do not change accounts or subscribe.")
            : QStringLiteral("Play ") + query + QStringLiteral(" on ") + service.displayName
                + QStringLiteral(", which has just been opened. Do not change accounts or subscribe.");
        const QByteArray goalArguments =
            QJsonDocument(QJsonObject{{QStringLiteral("goal"), goal}}).toJson(QJsonDocument::Compact);
        co_return co_await music.guide(goalArguments, context);
    }
    co_return QStringLiteral("Opened ") + service.displayName
        + QStringLiteral(". Playback isn't confirmed. Start it there, or ask me to guide you on screen.");
}

} // namespace

bool BrowserOpenGate::claim()
{
    std::scoped_lock lock(m_mutex);
    if (m_hasOpened)
        return false;
    m_hasOpened = true;
    return true;
}

bool BrowserOpenIntent::isExplicit(const QString &request)
{
    const QString text = request.trimmed().toLower();
    if (text.isEmpty())
        return false;
    const BrowserPatterns &p = browserPatterns();
    if (p.refusal.search(text))
        return false;
    return p.request.search(text) || p.search.search(text) || p.showPage.search(text);
}

std::optional<Platform::Workspace::Application>
ToolRegistry::findApplication(const QString &name, const QList<Platform::Workspace::Application> &applications)
{
    const QString needle = name.trimmed().toLower();
    if (needle.isEmpty())
        return std::nullopt;
    const auto pass = [&applications](auto &&hit) -> std::optional<Platform::Workspace::Application> {
        for (const Platform::Workspace::Application &application : applications)
            if (hit(application.name.toLower()))
                return application;
        return std::nullopt;
    };
    if (auto exact = pass([&needle](const QString &display) { return display == needle; }))
        return exact;
    if (auto prefix = pass([&needle](const QString &display) { return display.startsWith(needle); }))
        return prefix;
    return pass([&needle](const QString &display) { return display.contains(needle); });
}

ToolSpec ToolRegistry::openURL(std::shared_ptr<BrowserOpenGate> gate, Platform::Workspace &workspace)
{
    return ToolHandling::bundledTool(QStringLiteral("open_url"), QStringLiteral("Opening in your browser…"),
                                     [gate, workspace = &workspace](QByteArray arguments, ToolContext) {
                                         return ToolHandling::ready(urlResult(gate, workspace, arguments));
                                     });
}

ToolSpec ToolRegistry::openApp(Platform::Workspace &workspace)
{
    return ToolHandling::bundledTool(QStringLiteral("open_app"), QStringLiteral("Opening the app…"),
                                     [workspace = &workspace](QByteArray arguments, ToolContext context) {
                                         return ToolHandling::ready(appResult(workspace, arguments, context));
                                     });
}

ToolSpec ToolRegistry::playMusic(MusicTurn music)
{
    return ToolHandling::bundledTool(QStringLiteral("play_music"), QStringLiteral("Opening your music…"),
                                     [music = std::move(music)](QByteArray arguments, ToolContext context) {
                                         return musicCall(music, std::move(arguments), std::move(context));
                                     });
}

} // namespace Tessaline
