#pragma once

#include "Platform/ProductOnboardingAccess.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/Onboarding/OnboardingNarrationCues.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

namespace Platform {
class AudioOutput;
} // namespace Platform

// One clip being played: started once, read while it sounds.
class OnboardingAudioClip
{
public:
    virtual ~OnboardingAudioClip() = default;
    // Starts playing from the beginning; false when it cannot.
    virtual bool play() = 0;
    virtual void stop() = 0;
    // Still sounding: started and not yet played to its end.
    [[nodiscard]] virtual bool isPlaying() const = 0;
    // Seconds from the clip's start at the play head.
    [[nodiscard]] virtual double currentTime() const = 0;
    // The loudness at the play head, in decibels (-160 for silence).
    [[nodiscard]] virtual double averagePower() const = 0;
    // Linear volume, 0 to 1; changes ramp over `ramp`.
    virtual void setVolume(double volume, Duration ramp) = 0;
    // Plays again from the start at the end, without end.
    virtual void setLooping(bool looping) = 0;
};

// Where the onboarding's clips come from: "<folder>/<name>.mp3", decoded
// and played through the audio output. Missing or undecodable clips give
// nothing.
class OnboardingAudioLibrary
{
public:
    OnboardingAudioLibrary(Clock &clock, Platform::AudioOutput *output, QString folder = defaultFolder());

    // The "OnboardingAudio" folder of the application's resources.
    [[nodiscard]] static QString defaultFolder();
    [[nodiscard]] std::unique_ptr<OnboardingAudioClip> load(const QString &name) const;

private:
    Clock &m_clock;
    Platform::AudioOutput *m_output;
    QString m_folder;
};

// The player of the onboarding's narration: a stage's clips one after
// another, their loudness into the level monitor that the notch's
// narration glow follows (reset whenever playback stops), and, during the
// "permissions" clip, the permission being named and the clip's time.
// Main thread only.
class OnboardingNarrationPlayer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(QString highlightedPermission READ highlightedPermissionName NOTIFY highlightChanged)
    Q_PROPERTY(double permissionNarrationTime READ permissionNarrationTimeValue NOTIFY highlightChanged)
public:
    using MakePlayer = std::function<std::unique_ptr<OnboardingAudioClip>(const QString &name)>;

    static constexpr Duration monitorInterval = std::chrono::milliseconds(33);

    // Without a loader nothing plays.
    OnboardingNarrationPlayer(Clock &clock, MakePlayer makePlayer = {}, QObject *parent = nullptr);
    ~OnboardingNarrationPlayer() override;

    [[nodiscard]] AudioLevelMonitor *levels() const { return m_levels; }
    [[nodiscard]] bool isPlaying() const { return m_isPlaying; }
    [[nodiscard]] const std::optional<ProductOnboardingAccess> &highlightedPermission() const
    {
        return m_highlightedPermission;
    }
    [[nodiscard]] QString highlightedPermissionName() const;
    [[nodiscard]] const std::optional<double> &permissionNarrationTime() const { return m_permissionNarrationTime; }
    // -1 when there is none.
    [[nodiscard]] double permissionNarrationTimeValue() const { return m_permissionNarrationTime.value_or(-1); }
    [[nodiscard]] const QStringList &resources() const { return m_resources; }

    // Plays the clips from the first.
    Q_INVOKABLE void play(const QStringList &resources);
    Q_INVOKABLE void stop();

    // Told every change of isPlaying().
    std::function<void(bool playing)> onPlaybackChange;

Q_SIGNALS:
    void isPlayingChanged();
    void highlightChanged();

private:
    void stopPlayback(bool clearResources);
    void playCurrentResource();
    void setPlaying(bool playing);
    void setHighlight(std::optional<ProductOnboardingAccess> permission, std::optional<double> time);
    static QCoro::Task<void> monitor(QPointer<OnboardingNarrationPlayer> self, OnboardingAudioClip *clip,
                                     std::uint64_t generation);

    Clock &m_clock;
    MakePlayer m_makePlayer;
    AudioLevelMonitor *m_levels;
    std::unique_ptr<OnboardingAudioClip> m_player;
    std::uint64_t m_generation = 0;
    QStringList m_resources;
    qsizetype m_resourceIndex = 0;
    bool m_isPlaying = false;
    std::optional<ProductOnboardingAccess> m_highlightedPermission;
    std::optional<double> m_permissionNarrationTime;
};

// The quiet music under the narration: looped, muted on request, ducked
// while the user tries a hold key. Main thread only.
class OnboardingMusicPlayer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The music is created with the onboarding window.")
    Q_PROPERTY(bool isMuted READ isMuted NOTIFY isMutedChanged)
public:
    static constexpr double activeVolume = 0.1;
    static constexpr double duckedVolume = 0.02;
    static constexpr Duration fade = std::chrono::milliseconds(160);
    static inline const QString musicClip = QStringLiteral("background-music");

    explicit OnboardingMusicPlayer(OnboardingNarrationPlayer::MakePlayer makePlayer, QObject *parent = nullptr);
    ~OnboardingMusicPlayer() override;

    [[nodiscard]] bool isMuted() const { return m_isMuted; }
    [[nodiscard]] bool isDucked() const { return m_isDucked; }
    [[nodiscard]] bool hasPlayer() const { return m_player != nullptr; }
    // The volume for the state: 0 muted, else ducked or active.
    [[nodiscard]] double targetVolume() const;

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void setDucked(bool ducked);
    Q_INVOKABLE void toggleMute();

Q_SIGNALS:
    void isMutedChanged();

private:
    OnboardingNarrationPlayer::MakePlayer m_makePlayer;
    std::unique_ptr<OnboardingAudioClip> m_player;
    bool m_isMuted = false;
    bool m_isDucked = false;
};

} // namespace Tessaline
