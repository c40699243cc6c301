#pragma once

#include <QString>

namespace Tessaline {

// Whether a request asks outright for music to play ("play some jazz",
// "can you put on my focus playlist"), as opposed to mentioning music or
// asking for a video, a game or a podcast.
namespace MusicPlaybackIntent {

[[nodiscard]] bool isExplicit(const QString &request);

} // namespace MusicPlaybackIntent

} // namespace Tessaline
