#pragma once

#include "Platform/AudioCapture.h"
#include "Platform/Linux/PulseAudioContext.h"

#include <QByteArray>

#include <pulse/def.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct pa_mainloop_api;
struct pa_operation;
struct pa_proplist;
struct pa_sink_info;
struct pa_sink_input_info;
struct pa_stream;
struct pa_time_event;
struct timeval;

namespace Tessaline::Platform {

// What the other programs play, recorded on a connection of its own (whose
// subscription it takes; the shared context's belongs to the activity
// watch). Every sink input that is not this process's own is recorded alone
// from its sink's monitor (a monitor stream of that input) from when it
// appears until it ends or moves, where it is taken up again. A timer on the
// main loop mixes what each has delivered into one block for the time that
// passed since the last, silence where nothing came, so the recording keeps
// pace with the clock whether anything plays or not. A stream joins the mix
// once `lead` of it has arrived (again after it ran dry), so that its reads,
// which come in bursts, play without holes; one that runs more than
// `mostBehind` ahead of the mix loses its oldest samples.
//
// This process's own streams carry the application id of its contexts, or
// its process id on this host (those it makes through other libraries: the
// event sounds, the media player).
class PulseAudioOthersRecording final : public AudioInputStream
{
public:
    static constexpr std::chrono::milliseconds mixInterval{20};
    static constexpr std::chrono::milliseconds lead{60};
    static constexpr std::chrono::milliseconds mostBehind{500};

    PulseAudioOthersRecording(std::shared_ptr<PulseAudioContext> context, int sampleRate,
                              AudioCapture::ReadHandler onRead);
    ~PulseAudioOthersRecording() override;
    PulseAudioOthersRecording(const PulseAudioOthersRecording &) = delete;
    PulseAudioOthersRecording &operator=(const PulseAudioOthersRecording &) = delete;

    // Follows the sink inputs and starts the mix; with the lock held, on a
    // connected context.
    [[nodiscard]] std::expected<void, AudioCaptureError> open();

private:
    struct Input;

    [[nodiscard]] bool isOwn(const pa_proplist *properties) const;
    [[nodiscard]] Input *following(std::uint32_t index) const;
    void follow(const pa_sink_input_info &info);
    void record(std::uint32_t index, std::uint32_t sink);
    void end(Input &input);
    void track(pa_operation *operation);
    void mix();
    void release();
    static void releaseStream(Input &input);

    static void eventArrived(pa_context *context, pa_subscription_event_type_t type, std::uint32_t index,
                             void *userdata);
    static void sinkArrived(pa_context *, const pa_sink_info *info, int end, void *userdata);
    static void inputArrived(pa_context *, const pa_sink_input_info *info, int end, void *userdata);
    static void streamChanged(pa_stream *stream, void *userdata);
    static void readable(pa_stream *stream, std::size_t, void *userdata);
    static void timerFired(pa_mainloop_api *, pa_time_event *, const timeval *, void *userdata);

    std::shared_ptr<PulseAudioContext> m_context;
    int m_sampleRate;
    AudioCapture::ReadHandler m_onRead;
    // This process as its streams name it.
    QByteArray m_processID;
    QByteArray m_host;
    // Each sink's monitor source.
    std::map<std::uint32_t, std::uint32_t> m_monitors;
    std::vector<std::unique_ptr<Input>> m_inputs;
    // Queries the server has not answered yet.
    std::vector<pa_operation *> m_operations;
    pa_time_event *m_timer = nullptr;
    bool m_subscribed = false;
    // When the recording began (the server library's monotonic clock, in
    // microseconds) and the frames mixed since.
    std::uint64_t m_start = 0;
    std::int64_t m_mixed = 0;
    std::vector<float> m_block;
};

} // namespace Tessaline::Platform
