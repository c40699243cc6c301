#pragma once

#include "Tessaline/Backend/ProfilePreferences.h"

#include <QString>

#include <optional>

namespace Tessaline {

// Whether a request asks outright for music to play ("play some jazz",
// "can you put on my focus playlist"), as opposed to mentioning music or
// asking for a video, a game or a podcast.
namespace MusicPlaybackIntent {

[[nodiscard]] bool isExplicit(const QString &request);

// The music service a request names ("youtube music" or "you tube music",
// then "spotify", then "apple music", in that order of tests), else the
// user's preferred one.
[[nodiscard]] std::optional<PreferredMusicService> service(const QString &request,
                                                           std::optional<PreferredMusicService> preferred);

} // namespace MusicPlaybackIntent

} // namespace Tessaline
