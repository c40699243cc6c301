#pragma once

#include <QString>

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace Tessaline {

struct SpeechAudioChunk;

struct DictationRecordingError
{
    QString message;
};

// Every microphone chunk of one dictation, kept in a temporary file for the
// accurate final pass: a 32-bit float WAV at the microphone's own rate,
// "brackwel-<UUID>.wav" in the user's runtime folder ($XDG_RUNTIME_DIR, else
// the temporary folder). The file is the owner's alone from its first byte,
// exists only from the first append until the samples are taken or the
// recording is let go, and is gone after either. One caller at a time.
class DictationRecording
{
public:
    static inline const QString couldNotSave = QStringLiteral("The recording couldn’t be saved.");
    static inline const QString couldNotRead = QStringLiteral("The recording couldn’t be read.");

    // Chooses the file's name; creates nothing yet.
    explicit DictationRecording(const QString &folder = defaultFolder());
    // Deletes the file if it is still there.
    ~DictationRecording();
    DictationRecording(const DictationRecording &) = delete;
    DictationRecording &operator=(const DictationRecording &) = delete;

    [[nodiscard]] const QString &path() const { return m_path; }

    // Adds mono samples; the first append creates the file at their rate,
    // and every later one must have the same rate.
    std::expected<void, DictationRecordingError> append(std::span<const float> samples, double sampleRate);
    std::expected<void, DictationRecordingError> append(const SpeechAudioChunk &chunk);

    // The whole recording as 16 kHz mono samples; deletes the file, also
    // when it can't be read. Empty when nothing was appended or the samples
    // were already taken.
    [[nodiscard]] std::expected<std::vector<float>, DictationRecordingError> takeSamples();

    // Where recordings go: $XDG_RUNTIME_DIR when set, else the temporary folder.
    [[nodiscard]] static QString defaultFolder();
    // Removes the recordings of this user that a crash left behind; returns
    // how many.
    static int removeLeftovers(const QString &folder = defaultFolder());

private:
    void close();

    QString m_path;
    int m_file = -1;
    std::uint32_t m_sampleRate = 0;
    std::uint64_t m_frames = 0;
};

} // namespace Tessaline
