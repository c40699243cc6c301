#pragma once

#include "Tessaline/Speech/LocalSpeechModels.h"

#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace Tessaline::Testing {

// Mono audio and its rate.
struct AudioClip
{
    std::vector<float> samples;
    int sampleRate = 0;
};

// A phrase spoken by flite in one of its voices ("slt", "rms", "awb"), with
// `padSeconds` of silence before and after, converted by sox to mono 32-bit
// float at `sampleRate`. Written under `folder`; none when a tool fails.
[[nodiscard]] std::optional<AudioClip> speak(const QString &text, const QString &voice, int sampleRate,
                                             double padSeconds, const QString &folder);

// Reads a WAV file of 16-bit PCM or 32-bit float samples; the first channel.
[[nodiscard]] std::optional<AudioClip> readWav(const QString &path);
// Writes mono 32-bit float samples as a WAV file.
bool writeWav(const QString &path, const AudioClip &clip);

// Root mean square of the samples (0 when empty).
[[nodiscard]] double rootMeanSquare(std::span<const float> samples);

// Points `locations` at a manifest written into `folder` from `manifest` (the
// application's) in which the accurate recogniser's role is the desktop's
// recogniser (the installed pocketsphinx-en-us, as the streaming role lists
// it) in place of the transducer checkpoint, both copied from the package:
// for tests that run the accurate runtime over a grammar.
void useDesktopRecogniserForDictation(LocalSpeechModels::Locations &locations, const QString &manifest,
                                      const QString &folder);

// The folder a test may write into (its scratch folder).
[[nodiscard]] QString scratchFolder();

} // namespace Tessaline::Testing
