#pragma once

#include <QString>

#include <expected>
#include <functional>
#include <memory>

namespace Tessaline {

struct SpeechAudioChunk;

// The on-device streaming recogniser with end-of-utterance detection, as
// the streaming runtime drives it: reset to a new stream, fed microphone
// audio in its own format, reporting the text so far and each end of an
// utterance through the callbacks installed last, finished into the text
// of the stream. Used by one thread at a time (the runtime's); callbacks
// are called on that thread, from within process() or finish().
class StreamingSpeechRecognizer
{
public:
    using TextCallback = std::function<void(const QString &text)>;

    virtual ~StreamingSpeechRecognizer() = default;

    // Forgets all audio and text fed so far and starts a new stream.
    virtual void reset() = 0;
    virtual void setPartialCallback(TextCallback callback) = 0;
    virtual void setEndOfUtteranceCallback(TextCallback callback) = 0;
    // One microphone buffer; fails with the reason.
    virtual std::expected<void, QString> process(const SpeechAudioChunk &buffer) = 0;
    // The text of the audio fed since the last reset.
    virtual std::expected<QString, QString> finish() = 0;
};

} // namespace Tessaline
