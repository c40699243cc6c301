#pragma once

#include "Tessaline/Conversation/ConversationViewState.h"
#include "Tessaline/Features/Media/MusicManager.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Features/QuitFeedback/QuitFeedback.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"
#include "Tessaline/Notch/NotchContentLayout.h"

#include "Tessaline/Core/Coroutines.h"

#include <functional>
#include <QColor>
#include <QEasingCurve>
#include <QObject>
#include <QVariantMap>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace Tessaline {

class Preferences;
class ProductAnalytics;

namespace Platform {
class DesktopWindows;
class FileManager;
}

// The application's long-lived objects that the root notch view observes,
// handed to the panel by the application delegate. None may be missing.
struct NotchEnvironment
{
    ConversationViewModel *conversation = nullptr;
    MusicManager *music = nullptr;
    PermissionsOnboarding *onboarding = nullptr;
    BrackwelDictationViewModel *brackwel = nullptr;
    SystemHUDMonitor *hud = nullptr;
    ProactiveCoordinator *proactive = nullptr;
    SelectionAssistController *selectionAssist = nullptr;
    Notetaker *notetaker = nullptr;
    // The onboarding narration's levels.
    AudioLevelMonitor *narrationLevels = nullptr;
};

// The model behind the root notch view, NotchContentView.qml: it observes
// the notch state and its neighbours, publishes what the view draws (the
// face, the sizes, the strip and flanks, surface, backdrop and glows, the
// settings shortcut, the shadow and which animation carries a change of
// geometry), and runs the view's behaviour on the injected clock: hovering
// hints or opens, leaving closes, a click toggles, a drag opens, an open
// notch closes itself after a quiet spell, and opening and closing tidy up
// the proactive card, the selection bar and the notetaker. It reports the
// visible closed width to the notch state; the view reports the drawn size.
// Main thread only.
class NotchContentModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The root view's model is created by the notch panel.")

    // The observed objects, for the faces.
    Q_PROPERTY(Tessaline::NotchViewModel *shell READ shell CONSTANT)
    Q_PROPERTY(Tessaline::ConversationViewModel *conversation READ conversation CONSTANT)
    Q_PROPERTY(Tessaline::ConversationViewState *conversationView READ conversationView CONSTANT)
    Q_PROPERTY(Tessaline::FocusTimerManager *focusTimer READ focusTimer CONSTANT)
    Q_PROPERTY(Tessaline::MusicManager *music READ music CONSTANT)
    Q_PROPERTY(Tessaline::PermissionsOnboarding *onboarding READ onboarding CONSTANT)
    Q_PROPERTY(Tessaline::BrackwelDictationViewModel *brackwel READ brackwel CONSTANT)
    Q_PROPERTY(Tessaline::SystemHUDMonitor *hud READ hud CONSTANT)
    Q_PROPERTY(Tessaline::ProactiveCoordinator *proactive READ proactive CONSTANT)
    Q_PROPERTY(Tessaline::SelectionAssistController *selectionAssist READ selectionAssist CONSTANT)
    Q_PROPERTY(Tessaline::Notetaker *notetaker READ notetaker CONSTANT)
    Q_PROPERTY(Tessaline::QuitFeedback *quitFeedback READ quitFeedback CONSTANT)
    Q_PROPERTY(Tessaline::AudioLevelMonitor *inputLevels READ inputLevels CONSTANT)
    Q_PROPERTY(Tessaline::AudioLevelMonitor *narrationLevels READ narrationLevels CONSTANT)

    // The view's own state.
    Q_PROPERTY(bool isPointerInside READ isPointerInside NOTIFY pointerChanged)
    Q_PROPERTY(bool isHovering READ isHovering NOTIFY pointerChanged)
    Q_PROPERTY(bool isFullScreen READ isFullScreen NOTIFY layoutChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)

    // Which animation carries the latest change of geometry; announced before
    // the geometry itself.
    Q_PROPERTY(Animation geometryAnimation READ geometryAnimation NOTIFY geometryAnimationChanged)
    // The same as a NumberAnimation takes it: the glide or the hover spring,
    // or none (hover changes are not animated under reduce motion).
    Q_PROPERTY(int moveDuration READ moveDuration NOTIFY geometryAnimationChanged)
    Q_PROPERTY(QEasingCurve moveEasing READ moveEasing NOTIFY geometryAnimationChanged)
    Q_PROPERTY(int glideDuration READ glideDuration CONSTANT)
    Q_PROPERTY(QEasingCurve glideEasing READ glideEasing CONSTANT)

    // What the view draws.
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY layoutChanged)
    Q_PROPERTY(bool isHinting READ isHinting NOTIFY layoutChanged)
    Q_PROPERTY(double width READ width NOTIFY layoutChanged)
    Q_PROPERTY(double height READ height NOTIFY layoutChanged)
    Q_PROPERTY(double closedWidth READ closedWidth NOTIFY layoutChanged)
    Q_PROPERTY(double closedHeight READ closedHeight NOTIFY layoutChanged)
    Q_PROPERTY(bool showsOpenFace READ showsOpenFace NOTIFY layoutChanged)
    Q_PROPERTY(Tessaline::NotchContentLayout::Face face READ face NOTIFY layoutChanged)
    Q_PROPERTY(QString faceName READ faceName NOTIFY layoutChanged)
    Q_PROPERTY(Tessaline::NotchContentLayout::Strip strip READ strip NOTIFY layoutChanged)
    Q_PROPERTY(QString stripName READ stripName NOTIFY layoutChanged)
    Q_PROPERTY(double flankWidth READ flankWidth NOTIFY layoutChanged)
    Q_PROPERTY(double flankBoxWidth READ flankBoxWidth CONSTANT)
    Q_PROPERTY(double flankOuterInset READ flankOuterInset CONSTANT)
    Q_PROPERTY(QString speakingServiceName READ speakingServiceName NOTIFY layoutChanged)
    Q_PROPERTY(Tessaline::AudioLevelMonitor *speakingLevels READ speakingLevels NOTIFY layoutChanged)
    Q_PROPERTY(QString timerText READ timerText NOTIFY layoutChanged)
    Q_PROPERTY(double timerRingProgress READ timerRingProgress NOTIFY layoutChanged)
    Q_PROPERTY(bool recordingActive READ recordingActive NOTIFY layoutChanged)
    Q_PROPERTY(QString recordingLabel READ recordingLabel NOTIFY layoutChanged)
    Q_PROPERTY(bool plainBlackBackground READ plainBlackBackground NOTIFY layoutChanged)
    Q_PROPERTY(Tessaline::NotchSurface::Fill surfaceFill READ surfaceFill NOTIFY layoutChanged)
    Q_PROPERTY(Tessaline::Accents::ProactiveAccent surfaceAccent READ surfaceAccent NOTIFY layoutChanged)
    Q_PROPERTY(QString voiceBackdropName READ voiceBackdropName NOTIFY layoutChanged)
    Q_PROPERTY(bool voiceBackdropFades READ voiceBackdropFades NOTIFY layoutChanged)
    Q_PROPERTY(Tessaline::VoiceGlowBackdrop::Mode voiceBackdropMode READ voiceBackdropMode NOTIFY layoutChanged)
    Q_PROPERTY(Tessaline::AudioLevelMonitor *backdropInput READ backdropInput NOTIFY layoutChanged)
    Q_PROPERTY(Tessaline::AudioLevelMonitor *backdropOutput READ backdropOutput NOTIFY layoutChanged)
    Q_PROPERTY(Tessaline::SpeechService *proactiveSpeech READ proactiveSpeech CONSTANT)
    Q_PROPERTY(double voiceBackdropIntensity READ voiceBackdropIntensity CONSTANT)
    Q_PROPERTY(double voiceBackdropSaturation READ voiceBackdropSaturation CONSTANT)
    Q_PROPERTY(double glowIntensity READ glowIntensity NOTIFY layoutChanged)
    Q_PROPERTY(double glowPeriod READ glowPeriod NOTIFY layoutChanged)
    Q_PROPERTY(bool glowAnimated READ glowAnimated NOTIFY layoutChanged)
    Q_PROPERTY(bool glowTintIsSpring READ glowTintIsSpring NOTIFY layoutChanged)
    Q_PROPERTY(QColor glowTint READ glowTint NOTIFY layoutChanged)
    Q_PROPERTY(QString glowIdentity READ glowIdentity NOTIFY layoutChanged)
    Q_PROPERTY(double peekGlowOffset READ peekGlowOffset NOTIFY layoutChanged)
    Q_PROPERTY(double peekGlowHeight READ peekGlowHeight NOTIFY layoutChanged)
    Q_PROPERTY(bool showsSettingsShortcut READ showsSettingsShortcut NOTIFY layoutChanged)
    Q_PROPERTY(double settingsTopPadding READ settingsTopPadding NOTIFY layoutChanged)
    Q_PROPERTY(double settingsTrailingPadding READ settingsTrailingPadding CONSTANT)
    Q_PROPERTY(double shadowOpacity READ shadowOpacity NOTIFY layoutChanged)
    Q_PROPERTY(bool proactiveSpeechSpeaking READ proactiveSpeechSpeaking NOTIFY layoutChanged)
    Q_PROPERTY(bool recordingProcessing READ recordingProcessing NOTIFY layoutChanged)
    Q_PROPERTY(QVariantMap look READ look CONSTANT)
public:
    enum class Animation { none, glide, hover };
    Q_ENUM(Animation)

    struct Collaborators
    {
        Clock &clock;
        Preferences &defaults;
        ProductAnalytics &analytics;
        Platform::DesktopWindows &desktop;
        // Where a saved picture is shown.
        Platform::FileManager *fileManager = nullptr;
    };

    NotchContentModel(NotchViewModel &shell, const NotchEnvironment &environment, Collaborators collaborators,
                      NotchContentLayout::Constants constants = {}, QObject *parent = nullptr);
    ~NotchContentModel() override;

    [[nodiscard]] NotchViewModel *shell() const { return &m_shell; }
    [[nodiscard]] ConversationViewModel *conversation() const { return m_env.conversation; }
    // What the conversation's view draws, with the other features' surfaces
    // that take its content area's place.
    [[nodiscard]] ConversationViewState *conversationView() const { return m_conversationView; }
    [[nodiscard]] FocusTimerManager *focusTimer() const;
    [[nodiscard]] MusicManager *music() const { return m_env.music; }
    [[nodiscard]] PermissionsOnboarding *onboarding() const { return m_env.onboarding; }
    [[nodiscard]] BrackwelDictationViewModel *brackwel() const { return m_env.brackwel; }
    [[nodiscard]] SystemHUDMonitor *hud() const { return m_env.hud; }
    [[nodiscard]] ProactiveCoordinator *proactive() const { return m_env.proactive; }
    [[nodiscard]] SelectionAssistController *selectionAssist() const { return m_env.selectionAssist; }
    [[nodiscard]] Notetaker *notetaker() const { return m_env.notetaker; }
    [[nodiscard]] QuitFeedback *quitFeedback() const;
    [[nodiscard]] AudioLevelMonitor *inputLevels() const;
    [[nodiscard]] AudioLevelMonitor *narrationLevels() const { return m_env.narrationLevels; }

    // The snapshot everything is computed from, and the constants.
    [[nodiscard]] const NotchContentLayout::State &state() const { return m_state; }
    [[nodiscard]] const NotchContentLayout::Constants &constants() const { return m_constants; }
    [[nodiscard]] NotchContentLayout::GlideTriggers glideTriggers() const;

    [[nodiscard]] bool isPointerInside() const { return m_isPointerInside; }
    [[nodiscard]] bool isHovering() const { return m_isHovering; }
    [[nodiscard]] bool isFullScreen() const { return m_isFullScreen; }
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduceMotion);
    [[nodiscard]] Animation geometryAnimation() const { return m_geometryAnimation; }
    [[nodiscard]] int moveDuration() const;
    [[nodiscard]] QEasingCurve moveEasing() const;
    [[nodiscard]] int glideDuration() const;
    [[nodiscard]] QEasingCurve glideEasing() const;
    [[nodiscard]] QColor glowTint() const;
    [[nodiscard]] bool proactiveSpeechSpeaking() const;
    [[nodiscard]] bool recordingProcessing() const;
    // The fixed numbers of the view's look, by name (peekGlowBlobWidth,
    // shadowRadius, unfoldScale, quitFeedbackWarm, …).
    [[nodiscard]] static QVariantMap look();
    // Whether the idle-close watch runs.
    [[nodiscard]] bool isIdleCloseWatchRunning() const { return m_idleWatchRunning; }

    [[nodiscard]] bool isOpen() const { return m_state.isOpen(); }
    [[nodiscard]] bool isHinting() const { return m_state.isHinting(); }
    [[nodiscard]] double width() const { return m_drawnSize.width(); }
    [[nodiscard]] double height() const { return m_drawnSize.height(); }
    [[nodiscard]] double closedWidth() const;
    [[nodiscard]] double closedHeight() const { return m_state.closedSize.height(); }
    [[nodiscard]] bool showsOpenFace() const;
    [[nodiscard]] NotchContentLayout::Face face() const;
    [[nodiscard]] QString faceName() const;
    [[nodiscard]] NotchContentLayout::Strip strip() const;
    [[nodiscard]] QString stripName() const;
    [[nodiscard]] double flankWidth() const;
    [[nodiscard]] double flankBoxWidth() const { return m_constants.flankWidth; }
    [[nodiscard]] double flankOuterInset() const { return m_constants.flankOuterInset; }
    [[nodiscard]] QString speakingServiceName() const;
    [[nodiscard]] AudioLevelMonitor *speakingLevels() const;
    [[nodiscard]] QString timerText() const;
    [[nodiscard]] double timerRingProgress() const;
    [[nodiscard]] bool recordingActive() const;
    [[nodiscard]] QString recordingLabel() const;
    [[nodiscard]] bool plainBlackBackground() const;
    [[nodiscard]] NotchSurface::Fill surfaceFill() const;
    [[nodiscard]] ProactiveAccent surfaceAccent() const;
    [[nodiscard]] NotchContentLayout::VoiceBackdrop voiceBackdrop() const;
    [[nodiscard]] QString voiceBackdropName() const;
    [[nodiscard]] bool voiceBackdropFades() const;
    // The mode of the VoiceGlowBackdrop the backdrop draws.
    [[nodiscard]] VoiceGlowBackdrop::Mode voiceBackdropMode() const;
    [[nodiscard]] AudioLevelMonitor *backdropInput() const;
    [[nodiscard]] AudioLevelMonitor *backdropOutput() const;
    [[nodiscard]] SpeechService *proactiveSpeech() const;
    [[nodiscard]] double voiceBackdropIntensity() const { return NotchContentLayout::voiceBackdropIntensity; }
    [[nodiscard]] double voiceBackdropSaturation() const { return NotchContentLayout::voiceBackdropSaturation; }
    [[nodiscard]] double glowIntensity() const;
    [[nodiscard]] double glowPeriod() const;
    [[nodiscard]] bool glowAnimated() const;
    [[nodiscard]] bool glowTintIsSpring() const;
    [[nodiscard]] QString glowIdentity() const;
    [[nodiscard]] double peekGlowOffset() const;
    [[nodiscard]] double peekGlowHeight() const;
    [[nodiscard]] bool showsSettingsShortcut() const;
    [[nodiscard]] double settingsTopPadding() const;
    [[nodiscard]] double settingsTrailingPadding() const { return NotchContentLayout::settingsShortcutTrailingPadding; }
    [[nodiscard]] double shadowOpacity() const;

    // The view came on screen: the full-screen state is read now and then
    // every 0.8 seconds and on every change of the active desktop.
    Q_INVOKABLE void viewAppeared();
    // The view's pointer-hover handler.
    Q_INVOKABLE void setPointerInside(bool hovering);
    // Whether the pointer is over the drawn notch, read from where it is on
    // the desktop. The window system also reports a leave when the window
    // stops covering the pointer without the pointer moving (a screen
    // capture on a desktop without a compositor takes the notch off the
    // screen for a moment); a leave is only acted on once this says the
    // pointer is elsewhere. None: every leave counts.
    std::function<bool()> pointerOverNotch;
    // A single click on the notch.
    Q_INVOKABLE void toggle();
    // A drag of files entered the notch.
    Q_INVOKABLE void dragEntered();
    // Files were dropped on the notch.
    Q_INVOKABLE void dropFiles(const QList<QUrl> &urls);
    // The settings shortcut was used.
    Q_INVOKABLE void openSettingsShortcut();
    // Taps on the flanks of the recording and the media strips.
    Q_INVOKABLE void openRecordingCard();
    Q_INVOKABLE void toggleMedia();

    // Refreshes the full-screen state from the desktop.
    void updateFullScreenState();
    // (Re)starts the idle-close watch.
    void startIdleCloseWatch();
    [[nodiscard]] bool staysOpenWithoutPointer() const;

Q_SIGNALS:
    void pointerChanged();
    void reduceMotionChanged();
    void geometryAnimationChanged();
    void layoutChanged();
    // The settings shortcut asks for the settings window.
    void settingsRequested();

private Q_SLOTS:
    // Takes a new snapshot, publishes what changed and runs the change handlers.
    void refresh();

private:
    [[nodiscard]] NotchContentLayout::State snapshot() const;
    void observe(QObject *source);
    void noteInteraction();
    [[nodiscard]] Duration sinceInteraction() const;
    void handleChanges(const NotchContentLayout::State &before, const NotchContentLayout::State &after);
    void dismissForOtherActivity();
    void hideSelectionBar();
    void notchBecameOpen();
    void notchStoppedBeingOpen();
    void cancelIdleCloseWatch();
    void scheduleFullScreenPoll();
    // The display's line folds away with the notch once its reading ended;
    // it gives way once the notch has folded or stays open.
    void followHUDLine();
    void hudReadingEndHandled();
    void endHUDFoldWhenDone();
    QCoro::Task<void> pointerSettled(std::uint64_t generation);
    QCoro::Task<void> idleCloseWatch(std::uint64_t generation);

    NotchViewModel &m_shell;
    NotchEnvironment m_env;
    Clock &m_clock;
    Preferences &m_defaults;
    ProductAnalytics &m_analytics;
    Platform::DesktopWindows &m_desktop;
    NotchContentLayout::Constants m_constants;

    NotchContentLayout::State m_state;
    QSizeF m_drawnSize;
    Animation m_geometryAnimation = Animation::none;
    ConversationViewState *m_conversationView = nullptr;
    bool m_refreshing = false;
    bool m_refreshAgain = false;

    bool m_isPointerInside = false;
    bool m_isHovering = false;
    bool m_isFullScreen = false;
    bool m_reduceMotion = false;
    std::uint64_t m_settleGeneration = 0;
    std::uint64_t m_idleWatchGeneration = 0;
    bool m_idleWatchRunning = false;
    bool m_appeared = false;
    ScheduledWork m_fullScreenPoll;
    bool m_hudFolding = false;
    // The end of the reading is still being handled: whether the notch closes
    // with it is not known yet.
    bool m_hudEndPending = false;
};

} // namespace Tessaline
