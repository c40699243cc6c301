#pragma once

#include "Platform/SpeechDecoder.h"
#include "Platform/SpeechRecognizer.h"

#include <memory>

namespace Tessaline::Platform {

// The desktop's speech recognition on Linux: pocketsphinx on the device,
// over the Debian en-us model folder, for en_US only. Each task decodes its
// request's audio on a thread of its own, reports its text whenever the
// recogniser's best guess changes, and gives its final text when the audio
// ends, or by itself after a minute of audio. Loaded recognisers are kept
// and reused by later tasks. Contextual strings are accepted and not used.
class PocketSphinxSpeechRecognition final : public SpeechRecognition
{
public:
    // The most audio one task listens to.
    static constexpr double segmentLimitSeconds = 60;

    // With `grammar` (JSGF) only the phrases it allows are heard.
    explicit PocketSphinxSpeechRecognition(const QString &modelDirectory = defaultModelDirectory(),
                                           const QString &grammar = {});
    ~PocketSphinxSpeechRecognition() override;

    // The en-us folder of the installed pocketsphinx-en-us.
    [[nodiscard]] static QString defaultModelDirectory();

    [[nodiscard]] QList<QLocale> supportedLocales() const override;
    [[nodiscard]] std::shared_ptr<SpeechRecognizer> recognizer(const QLocale &locale) override;

    struct Decoders;

private:
    std::shared_ptr<Decoders> m_decoders;
};

} // namespace Tessaline::Platform
