#pragma once

#include <QString>

#include <expected>
#include <mutex>

struct pa_context;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;

namespace Tessaline::Platform {

// The application's one connection to the sound server (PulseAudio, or
// PipeWire speaking its protocol): a threaded main loop of its own and one
// context, shared by capture, playback and the output volume. The context
// connects on first use and again after the server went away. No daemon is
// started on the user's behalf.
class PulseAudioContext
{
public:
    // The application id every stream of the context carries.
    static constexpr const char *applicationID = "com.marrowfinches.tessaline";

    explicit PulseAudioContext(const QString &applicationName = QStringLiteral("Tessaline"));
    ~PulseAudioContext();
    PulseAudioContext(const PulseAudioContext &) = delete;
    PulseAudioContext &operator=(const PulseAudioContext &) = delete;

    // Connects unless connected; the server's error number when no server
    // answers. Not with the lock held, and not on the main loop's thread.
    [[nodiscard]] std::expected<void, int> connect();

    // Held while touching the context or its streams from another thread.
    class Lock
    {
    public:
        explicit Lock(const PulseAudioContext &context);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        pa_threaded_mainloop *m_mainloop;
    };

    [[nodiscard]] const QString &applicationName() const { return m_applicationName; }
    [[nodiscard]] pa_threaded_mainloop *mainloop() const { return m_mainloop; }
    // The connected context (with the lock held); null before connect().
    [[nodiscard]] pa_context *context() const { return m_context; }
    // The server's last error number (with the lock held).
    [[nodiscard]] int lastError() const;
    // Waits, with the lock held, until the operation has ended, and lets it go.
    void finish(pa_operation *operation) const;
    // Wakes whoever waits on the main loop; for callbacks.
    static void signal(pa_threaded_mainloop *mainloop);
    // Lets a stream go, with the lock held: its callbacks cleared first, so
    // none reaches its owner afterwards, disconnected if it was connected,
    // and the pointer nulled. A null stream is left as it is.
    static void endStream(pa_stream *&stream);

private:
    void dropContext();

    std::mutex m_connecting;
    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr;
    QString m_applicationName;
};

} // namespace Tessaline::Platform
