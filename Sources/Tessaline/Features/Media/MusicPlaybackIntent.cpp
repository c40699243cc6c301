#include "Tessaline/Features/Media/MusicPlaybackIntent.h"

#include "Tessaline/Core/TextPattern.h"

namespace Tessaline::MusicPlaybackIntent {

namespace {

struct Patterns
{
    TextPattern refusal{QStringLiteral(R"(\b(?:don't|do not|never|without)\s+(?:play|playing|start|starting|resume)\b)")};
    TextPattern otherMedia{QStringLiteral(R"(\b(?:video|movie|game|podcast|audio file)\b)")};
    TextPattern request{
        QStringLiteral(R"(^(?:(?:please|can you|could you|would you)\s+)*(?:play|put on|resume|start playing|listen to)\b)")};
};

const Patterns &patterns()
{
    static const Patterns compiled;
    return compiled;
}

} // namespace

bool isExplicit(const QString &request)
{
    const QString text = request.toLower().trimmed();
    const Patterns &p = patterns();
    if (p.refusal.search(text) || p.otherMedia.search(text))
        return false;
    return p.request.search(text);
}

std::optional<PreferredMusicService> service(const QString &request, std::optional<PreferredMusicService> preferred)
{
    const QString text = request.toLower();
    if (text.contains(QLatin1StringView("youtube music")) || text.contains(QLatin1StringView("you tube music")))
        return PreferredMusicService::youtubeMusic;
    if (text.contains(QLatin1StringView("spotify")))
        return PreferredMusicService::spotify;
    if (text.contains(QLatin1StringView("apple music")))
        return PreferredMusicService::appleMusic;
    return preferred;
}

} // namespace Tessaline::MusicPlaybackIntent
