#include "Tessaline/Features/Onboarding/OnboardingNarrationPlayer.h"

#include "Platform/AudioOutput.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Settings/SettingsChrome.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QAudioFormat>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

TESSALINE_LOGGING_CATEGORY(lcOnboardingAudio, "OnboardingAudio")

namespace Tessaline {

namespace {

constexpr int decodedRate = 44100;
// The level is read from this many frames at the play head.
constexpr int meterFrames = 1024;

// A clip decoded from its file while it plays: the decoder's samples go to
// a playback stream as they come; the stream's tap keeps the loudness of
// the samples at the play head.
class DecodedClip final : public OnboardingAudioClip
{
public:
    DecodedClip(Clock &clock, Platform::AudioOutput &output, QString path)
        : m_clock(clock), m_output(output), m_path(std::move(path))
    {
    }

    ~DecodedClip() override { stop(); }

    bool play() override
    {
        stop();
        Platform::PlaybackFormat format;
        format.sampleRate = decodedRate;
        format.volume = m_volume;
        format.name = QStringLiteral("Onboarding");
        format.tapFrames = meterFrames;
        format.tap = [power = m_power](std::span<const float> block) {
            double sum = 0;
            for (const float sample : block)
                sum += double(sample) * double(sample);
            const double rms = block.empty() ? 0.0 : std::sqrt(sum / double(block.size()));
            power->store(rms > 1e-8 ? 20.0 * std::log10(rms) : -160.0);
        };
        auto opened = m_output.open(format);
        if (!opened) {
            qCInfo(lcOnboardingAudio).noquote() << "no stream for the clip:" << opened.error().description();
            return false;
        }
        m_stream = std::move(*opened);
        m_power->store(-160.0);
        m_decoder = std::make_unique<QAudioDecoder>();
        QAudioFormat pcm;
        pcm.setSampleRate(decodedRate);
        pcm.setChannelCount(1);
        pcm.setSampleFormat(QAudioFormat::Float);
        m_decoder->setAudioFormat(pcm);
        m_decoder->setSource(QUrl::fromLocalFile(m_path));
        QObject::connect(m_decoder.get(), &QAudioDecoder::bufferReady, m_decoder.get(), [this] { takeBuffers(); });
        QObject::connect(m_decoder.get(), &QAudioDecoder::finished, m_decoder.get(), [this] {
            takeBuffers();
            m_decoded = true;
            if (m_looping && !m_loop.empty())
                topUpLoop();
        });
        QObject::connect(m_decoder.get(), qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), m_decoder.get(),
                         [this](QAudioDecoder::Error) {
                             qCInfo(lcOnboardingAudio).noquote()
                                 << "the clip could not be decoded:" << m_decoder->errorString();
                             m_decoded = true;
                         });
        m_decoded = false;
        m_started = true;
        m_decoder->start();
        return true;
    }

    void stop() override
    {
        if (m_decoder) {
            m_decoder->disconnect();
            m_decoder->stop();
            m_decoder.reset();
        }
        m_stream.reset();
        m_started = false;
        m_decoded = false;
        m_power->store(-160.0);
    }

    [[nodiscard]] bool isPlaying() const override
    {
        if (!m_started || !m_stream)
            return false;
        if (!m_decoded)
            return true;
        return m_stream->playedFrames() < m_stream->writtenFrames();
    }

    [[nodiscard]] double currentTime() const override
    {
        return m_stream ? double(m_stream->playedFrames()) / decodedRate : 0.0;
    }

    [[nodiscard]] double averagePower() const override { return isPlaying() ? m_power->load() : -160.0; }

    void setVolume(double volume, Duration ramp) override
    {
        m_volume = std::clamp(volume, 0.0, 1.0);
        if (m_stream)
            m_stream->setVolume(m_volume, ramp);
    }

    void setLooping(bool looping) override { m_looping = looping; }

private:
    void takeBuffers()
    {
        while (m_decoder && m_decoder->bufferAvailable()) {
            const QAudioBuffer buffer = m_decoder->read();
            if (!buffer.isValid() || !m_stream)
                continue;
            const float *data = buffer.constData<float>();
            const qsizetype count = buffer.sampleCount();
            if (m_looping)
                m_loop.insert(m_loop.end(), data, data + count);
            m_stream->write(std::span<const float>(data, std::size_t(count)));
        }
    }

    void topUpLoop()
    {
        if (!m_stream)
            return;
        while (m_stream->writtenFrames() - m_stream->playedFrames() < 2 * decodedRate)
            m_stream->write(m_loop);
        m_loopCheck = m_clock.schedule(std::chrono::milliseconds(500), m_decoder.get(), [this] { topUpLoop(); });
    }

    Clock &m_clock;
    Platform::AudioOutput &m_output;
    QString m_path;
    std::unique_ptr<QAudioDecoder> m_decoder;
    std::unique_ptr<Platform::AudioPlaybackStream> m_stream;
    std::shared_ptr<std::atomic<double>> m_power = std::make_shared<std::atomic<double>>(-160.0);
    std::vector<float> m_loop;
    ScheduledWork m_loopCheck;
    double m_volume = 1.0;
    bool m_looping = false;
    bool m_started = false;
    bool m_decoded = false;
};

} // namespace

OnboardingAudioLibrary::OnboardingAudioLibrary(Clock &clock, Platform::AudioOutput *output, QString folder)
    : m_clock(clock), m_output(output), m_folder(std::move(folder))
{
}

QString OnboardingAudioLibrary::defaultFolder()
{
    const QString root = AppResources::root();
    return root.isEmpty() ? QString() : QDir(root).filePath(QStringLiteral("OnboardingAudio"));
}

std::unique_ptr<OnboardingAudioClip> OnboardingAudioLibrary::load(const QString &name) const
{
    if (!m_output || m_folder.isEmpty())
        return nullptr;
    const QString path = QDir(m_folder).filePath(name + QStringLiteral(".mp3"));
    if (!QFileInfo(path).isFile())
        return nullptr;
    return std::make_unique<DecodedClip>(m_clock, *m_output, path);
}

// The narration.

OnboardingNarrationPlayer::OnboardingNarrationPlayer(Clock &clock, MakePlayer makePlayer, QObject *parent)
    : QObject(parent), m_clock(clock), m_makePlayer(std::move(makePlayer)), m_levels(new AudioLevelMonitor(clock, this))
{
}

OnboardingNarrationPlayer::~OnboardingNarrationPlayer()
{
    onPlaybackChange = {};
    stopPlayback(true);
}

QString OnboardingNarrationPlayer::highlightedPermissionName() const
{
    return m_highlightedPermission ? rawValue(*m_highlightedPermission) : QString();
}

void OnboardingNarrationPlayer::play(const QStringList &resources)
{
    stopPlayback(false);
    m_resources = resources;
    m_resourceIndex = 0;
    playCurrentResource();
}

void OnboardingNarrationPlayer::stop()
{
    stopPlayback(true);
    setPlaying(false);
}

void OnboardingNarrationPlayer::stopPlayback(bool clearResources)
{
    ++m_generation;
    if (m_player)
        m_player->stop();
    m_player.reset();
    if (clearResources)
        m_resources.clear();
    m_resourceIndex = 0;
    setHighlight(std::nullopt, std::nullopt);
}

void OnboardingNarrationPlayer::setHighlight(std::optional<ProductOnboardingAccess> permission,
                                             std::optional<double> time)
{
    if (m_highlightedPermission == permission && m_permissionNarrationTime == time)
        return;
    m_highlightedPermission = permission;
    m_permissionNarrationTime = time;
    Q_EMIT highlightChanged();
}

void OnboardingNarrationPlayer::setPlaying(bool playing)
{
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    if (!playing)
        m_levels->reset();
    Q_EMIT isPlayingChanged();
    if (onPlaybackChange)
        onPlaybackChange(playing);
}

void OnboardingNarrationPlayer::playCurrentResource()
{
    ++m_generation;
    setHighlight(std::nullopt, std::nullopt);
    if (m_player)
        m_player->stop();
    m_player.reset();
    if (m_resourceIndex < 0 || m_resourceIndex >= m_resources.size()) {
        setPlaying(false);
        return;
    }
    const QString name = m_resources.at(m_resourceIndex);
    std::unique_ptr<OnboardingAudioClip> clip = m_makePlayer ? m_makePlayer(name) : nullptr;
    if (!clip) {
        setPlaying(false);
        return;
    }
    m_player = std::move(clip);
    if (!m_player->play()) {
        m_player.reset();
        setPlaying(false);
        return;
    }
    if (!m_isPlaying)
        setPlaying(true);
    if (name == OnboardingNarrationCues::permissionsClip)
        setHighlight(std::nullopt, 0.0);
    monitor(QPointer(this), m_player.get(), m_generation);
}

QCoro::Task<void> OnboardingNarrationPlayer::monitor(QPointer<OnboardingNarrationPlayer> self,
                                                     OnboardingAudioClip *clip, std::uint64_t generation)
{
    while (self && self->m_generation == generation && self->m_player.get() == clip) {
        if (!clip->isPlaying()) {
            ++self->m_resourceIndex;
            self->playCurrentResource();
            co_return;
        }
        const QString name = self->m_resources.value(self->m_resourceIndex);
        const double time = clip->currentTime();
        const std::optional<ProductOnboardingAccess> named =
            OnboardingNarrationCues::highlightedPermission(name, time);
        self->setHighlight(named, name == OnboardingNarrationCues::permissionsClip ? std::optional(time)
                                                                                   : std::nullopt);
        const double amplitude = std::pow(10.0, clip->averagePower() / 20.0) * 3.0;
        self->m_levels->push(std::isfinite(amplitude) ? std::clamp(amplitude, 0.0, 1.0) : 0.0);
        Clock &clock = self->m_clock;
        co_await clock.sleep(monitorInterval, self.data());
    }
}

// The music.

OnboardingMusicPlayer::OnboardingMusicPlayer(OnboardingNarrationPlayer::MakePlayer makePlayer, QObject *parent)
    : QObject(parent), m_makePlayer(std::move(makePlayer))
{
}

OnboardingMusicPlayer::~OnboardingMusicPlayer()
{
    stop();
}

double OnboardingMusicPlayer::targetVolume() const
{
    if (m_isMuted)
        return 0;
    return m_isDucked ? duckedVolume : activeVolume;
}

void OnboardingMusicPlayer::start()
{
    if (m_player)
        return;
    std::unique_ptr<OnboardingAudioClip> clip = m_makePlayer ? m_makePlayer(musicClip) : nullptr;
    if (!clip)
        return;
    clip->setLooping(true);
    clip->setVolume(targetVolume(), Duration::zero());
    if (!clip->play())
        return;
    m_player = std::move(clip);
}

void OnboardingMusicPlayer::stop()
{
    if (m_player)
        m_player->stop();
    m_player.reset();
    m_isDucked = false;
}

void OnboardingMusicPlayer::setDucked(bool ducked)
{
    if (m_isDucked == ducked)
        return;
    m_isDucked = ducked;
    if (m_player)
        m_player->setVolume(targetVolume(), fade);
}

void OnboardingMusicPlayer::toggleMute()
{
    m_isMuted = !m_isMuted;
    Q_EMIT isMutedChanged();
    if (m_player)
        m_player->setVolume(targetVolume(), fade);
}

} // namespace Tessaline
