#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QWindow>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QQuickView;

namespace Tessaline {

namespace Platform {
class DesktopWindows;
class DisplayProbe;
class PrivacyAccess;
class PrivacyPanes;
} // namespace Platform

// The permissions the guide panel explains, in this order.
enum class PermissionSetupKind { inputMonitoring, accessibility, screenRecording };
inline constexpr std::array allPermissionSetupKinds{
    PermissionSetupKind::inputMonitoring, PermissionSetupKind::accessibility, PermissionSetupKind::screenRecording};

[[nodiscard]] QString rawValue(PermissionSetupKind kind);

// Where the guide panel stands beside the desktop's settings window. All
// rectangles are global logical pixels with the origin at the top left and
// y growing downward.
namespace PermissionHelperLayout {

inline constexpr double panelWidth = 280;
inline constexpr double panelHeight = 320;
// Between the panel and the settings window.
inline constexpr double gap = 14;
// The panel's centre this far below the settings window's top edge.
inline constexpr double belowSettingsTop = 210;
// Without a settings window, the panel's top this far below the top of the
// visible frame.
inline constexpr double belowVisibleTop = 60;

struct Placement
{
    QRectF frame;
    // The panel stands right of the settings window, so its arrow points left.
    bool pointsLeft = false;
    friend bool operator==(const Placement &, const Placement &) = default;
};

// The panel's frame beside `settings` (nothing: no settings window is shown)
// within the visible frame of its screen.
[[nodiscard]] Placement placement(const std::optional<QRectF> &settings, const QRectF &visible);

// The arrow's swing: a phase of sin(3 t) for t seconds since the reference
// date (0 under reduce motion), its opacity and its offset towards the
// settings window.
[[nodiscard]] double arrowPhase(double referenceSeconds, bool reduceMotion);
[[nodiscard]] double arrowOpacity(double phase);
[[nodiscard]] double arrowOffset(double phase, bool pointsLeft);

} // namespace PermissionHelperLayout

// What the guide panel shows; the panel's view reads it.
class PermissionHelperState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The guide panel's state belongs to its helper.")
    Q_PROPERTY(bool pointsLeft READ pointsLeft NOTIFY pointsLeftChanged)
    Q_PROPERTY(bool showsArrow READ showsArrow NOTIFY showsArrowChanged)
    Q_PROPERTY(QString permission READ permissionName NOTIFY permissionChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY permissionChanged)
    Q_PROPERTY(bool offersTurnOn READ offersTurnOn NOTIFY permissionChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString turnOnTitle READ turnOnTitle CONSTANT)
    Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)
    Q_PROPERTY(int arrowSwingMilliseconds READ arrowSwingMilliseconds CONSTANT)
public:
    static inline const QString titleText = QStringLiteral("Add Tessaline");
    static inline const QString turnOnText = QStringLiteral("Turn on");
    static inline const QString accessibilitySubtitle =
        QStringLiteral("Turn on assistive technologies so Tessaline can read and type into text fields.");
    static inline const QString x11SessionSubtitle =
        QStringLiteral("Tessaline needs an X11 session. Log out and choose an Xorg session at the login screen.");

    explicit PermissionHelperState(QObject *parent = nullptr);

    [[nodiscard]] bool pointsLeft() const { return m_pointsLeft; }
    void setPointsLeft(bool pointsLeft);
    // A settings window was found beside which the arrow points.
    [[nodiscard]] bool showsArrow() const { return m_showsArrow; }
    void setShowsArrow(bool shows);
    [[nodiscard]] PermissionSetupKind permission() const { return m_permission; }
    void setPermission(PermissionSetupKind permission);

    [[nodiscard]] QString permissionName() const { return rawValue(m_permission); }
    [[nodiscard]] static QString subtitle(PermissionSetupKind kind);
    [[nodiscard]] QString subtitle() const { return subtitle(m_permission); }
    // Accessibility has a step Tessaline can take itself.
    [[nodiscard]] bool offersTurnOn() const { return m_permission == PermissionSetupKind::accessibility; }
    [[nodiscard]] static QString title() { return titleText; }
    [[nodiscard]] static QString turnOnTitle() { return turnOnText; }
    [[nodiscard]] static QString closeLabel() { return QStringLiteral("Close"); }

    // One full swing of the arrow, 2π/3 seconds.
    [[nodiscard]] static int arrowSwingMilliseconds();
    // For the arrow's animation.
    Q_INVOKABLE [[nodiscard]] static double arrowPhase(double referenceSeconds, bool reduceMotion);
    Q_INVOKABLE [[nodiscard]] static double arrowOpacity(double phase);
    Q_INVOKABLE [[nodiscard]] static double arrowOffset(double phase, bool pointsLeft);

Q_SIGNALS:
    void pointsLeftChanged();
    void showsArrowChanged();
    void permissionChanged();

private:
    bool m_pointsLeft = false;
    bool m_showsArrow = false;
    PermissionSetupKind m_permission = PermissionSetupKind::inputMonitoring;
};

// The guide panel: a small floating window beside the desktop's settings
// tool that says how to give Tessaline one of the three permissions the
// desktop itself gates, follows the settings window while it moves and
// hides as soon as the permission is granted. One helper, owned by the
// application delegate, serves the whole process; everything but offer()
// belongs to the main thread.
class PermissionSetupHelper : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The guide panel's helper is created by the application.")
    Q_PROPERTY(Tessaline::PermissionHelperState *state READ state CONSTANT)
public:
    struct Services
    {
        Clock &clock;
        Platform::PrivacyAccess &privacy;
        Platform::PrivacyPanes &panes;
        Platform::DesktopWindows &windows;
        Platform::DisplayProbe &displays;
    };

    // The pause between two passes of the panel's tracking.
    static constexpr Duration trackingInterval = seconds(0.75);
    static inline const QString panelTitle = QStringLiteral("Allow Tessaline");

    explicit PermissionSetupHelper(Services services, QObject *parent = nullptr);
    ~PermissionSetupHelper() override;

    [[nodiscard]] PermissionHelperState *state() const { return m_state; }

    // From any thread: opens the kind's settings and shows the panel from
    // the main thread's event loop. Returns at once.
    void offer(PermissionSetupKind kind);
    // Opens the kind's privacy place and shows the panel, unless the kind
    // is granted.
    void openSettings(PermissionSetupKind kind);
    // Shows or re-labels the panel for the kind and (re)starts tracking,
    // unless the kind is granted.
    void show(PermissionSetupKind kind);
    // Hides the panel when the kind it explains is granted by now.
    void dismissIfGranted();
    // Stops tracking and hides the panel; the panel is kept for the next show.
    void dismiss();
    // A full-screen window of ours that the panel must stand above (the
    // onboarding's), or none.
    void setPresentingWindow(QWindow *window) { m_presentingWindow = window; }
    // The panel's close button: stops tracking and hides the panel.
    Q_INVOKABLE void windowWillClose();
    // The panel's "Turn on": switches the desktop's assistive technologies on.
    Q_INVOKABLE void turnOn();

    // The desktop's own test, which never asks the user.
    [[nodiscard]] bool isGranted(PermissionSetupKind kind) const;

    [[nodiscard]] QQuickView *panel() const { return m_panel.get(); }
    [[nodiscard]] bool isPanelVisible() const;
    [[nodiscard]] bool isTracking() const { return m_isTracking; }
    // The frame of the last placement; nothing before the first.
    [[nodiscard]] std::optional<QRectF> panelFrame() const { return m_frame; }

private:
    void position(bool force);
    void createPanel();
    void stopTracking();
    static QCoro::Task<void> track(QPointer<PermissionSetupHelper> helper, std::uint64_t generation);

    Services m_services;
    PermissionHelperState *m_state;
    std::unique_ptr<QQuickView> m_panel;
    QPointer<QWindow> m_presentingWindow;
    std::uint64_t m_trackingGeneration = 0;
    bool m_isTracking = false;
    // What the last placement used: the settings window (nothing: none was
    // found) and the screen's visible frame (nothing: never placed).
    std::optional<QRectF> m_lastSettingsFrame;
    std::optional<QRectF> m_lastVisibleFrame;
    std::optional<QRectF> m_frame;
};

} // namespace Tessaline
