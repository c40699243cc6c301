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
// application's) in which the two recognisers' roles are the generated test
// checkpoints, copied from the build's folders instead of downloaded: the
// streaming one says `listenerSentence()` and then ends its utterance, the
// accurate one says `dictationSentence()`, whatever they hear. With
// `listenerCheckpoint`, that checkpoint is the streaming one.
void useTestRecognisers(LocalSpeechModels::Locations &locations, const QString &manifest, const QString &folder,
                        const QString &listenerCheckpoint = {});
[[nodiscard]] QString listenerSentence();
[[nodiscard]] QString dictationSentence();

// Points `locations` at a manifest written into `folder` from `manifest` (the
// application's) in which the accurate recogniser's role is the desktop's
// recogniser (the installed pocketsphinx-en-us) in place of the transducer
// checkpoint, copied from the package: for tests that run the accurate
// runtime over a grammar.
void useDesktopRecogniserForDictation(LocalSpeechModels::Locations &locations, const QString &manifest,
                                      const QString &folder);

// The folder a test may write into (its scratch folder).
[[nodiscard]] QString scratchFolder();

} // namespace Tessaline::Testing
