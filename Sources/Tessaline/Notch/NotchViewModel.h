#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Features/QuitFeedback/QuitFeedback.h"

#include <QObject>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Tessaline {

class Preferences;
class ProductAnalytics;

namespace Platform {
class Haptics;
}

// The one state object of the notch: how far it is unfolded, how large the
// camera housing is, how large the notch is drawn right now, when it last
// opened, and whether an onboarding moment or the quit-feedback card holds it.
// Main thread only.
//
// The root view reads the published properties and writes back two values
// that are deliberately not published (no NOTIFY): `drawnSize`, the size of
// the notch shape as drawn this frame, and `visibleClosedWidth`, the width
// the closed notch draws with its flank indicators. Views never bind to
// them; the panel's input region and the click monitors read them when they
// need them. drawnSizeUpdated() exists for the panel alone, so its input
// region follows the shape frame by frame.
class NotchViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The notch state is created by the application.")
    Q_PROPERTY(Stance stance READ stance WRITE setStance NOTIFY stanceChanged)
    Q_PROPERTY(Tessaline::QuitFeedback *quitFeedback READ quitFeedback CONSTANT)
    Q_PROPERTY(bool onboardingWelcomeGlowActive READ onboardingWelcomeGlowActive WRITE setOnboardingWelcomeGlowActive
                   NOTIFY onboardingWelcomeGlowActiveChanged)
    Q_PROPERTY(bool onboardingNarrationActive READ onboardingNarrationActive NOTIFY onboardingNarrationActiveChanged)
    Q_PROPERTY(bool onboardingAppCatalogActive READ onboardingAppCatalogActive WRITE setOnboardingAppCatalogActive
                   NOTIFY onboardingAppCatalogActiveChanged)
    Q_PROPERTY(QSizeF closedSize READ closedSize WRITE setClosedSize NOTIFY closedSizeChanged)
    Q_PROPERTY(qreal visibleClosedWidth READ visibleClosedWidth WRITE setVisibleClosedWidth)
    Q_PROPERTY(QSizeF drawnSize READ drawnSize WRITE setDrawnSize)
public:
    enum class Stance {
        resting, // closed, over the camera housing
        hinting, // closed, signalling that a click will open it
        open,
    };
    Q_ENUM(Stance)

    static constexpr QSizeF initialClosedSize{185, 32};
    // How far a reported size must move to be taken: a taken size stays
    // within this of what the view draws.
    static constexpr qreal reportThreshold = 0.5;

    NotchViewModel(Preferences &defaults, Clock &clock, ProductAnalytics &analytics, Platform::Haptics &haptics,
                   QObject *parent = nullptr);
    ~NotchViewModel() override;

    [[nodiscard]] Stance stance() const { return m_stance; }
    // For the root view's hint and its reset only; opening and closing go
    // through open() and close().
    void setStance(Stance stance);

    [[nodiscard]] QuitFeedback *quitFeedback() const { return m_quitFeedback; }

    [[nodiscard]] bool onboardingWelcomeGlowActive() const { return m_onboardingWelcomeGlowActive; }
    void setOnboardingWelcomeGlowActive(bool active);
    [[nodiscard]] bool onboardingNarrationActive() const { return m_onboardingNarrationActive; }
    // Sets the narration flag and opens (silently) or closes the notch with it.
    void setOnboardingNarrationActive(bool active);
    [[nodiscard]] bool onboardingAppCatalogActive() const { return m_onboardingAppCatalogActive; }
    void setOnboardingAppCatalogActive(bool active);

    [[nodiscard]] QSizeF closedSize() const { return m_closedSize; }
    void setClosedSize(QSizeF size);

    [[nodiscard]] qreal visibleClosedWidth() const { return m_visibleClosedWidth; }
    void setVisibleClosedWidth(qreal width) { m_visibleClosedWidth = width; }
    [[nodiscard]] QSizeF drawnSize() const { return m_drawnSize; }
    void setDrawnSize(QSizeF size);
    // The root view's reports: each value is taken only when it moved by more
    // than half a point, so layout jitter changes nothing.
    Q_INVOKABLE void reportDrawnSize(QSizeF size);
    Q_INVOKABLE void reportVisibleClosedWidth(qreal width);
    // The drawn size, or the closed size while the drawn size has a zero side.
    [[nodiscard]] QSizeF effectiveSize() const;

    // The moment (on the clock's continuous time) of the last transition into
    // `open`; nothing before the first one.
    [[nodiscard]] std::optional<Duration> openedAt() const { return m_openedAt; }

    // Unfolds the notch; `silently` suppresses the haptic tap.
    Q_INVOKABLE void open(bool silently);
    // Folds the notch back to resting, unless the onboarding narration, the
    // onboarding app catalogue or the quit-feedback card holds it.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void stanceChanged(Tessaline::NotchViewModel::Stance stance);
    void onboardingWelcomeGlowActiveChanged();
    void onboardingNarrationActiveChanged();
    void onboardingAppCatalogActiveChanged();
    void closedSizeChanged();
    // For the panel's input region only; see the class comment.
    void drawnSizeUpdated();

private:
    void assignStance(Stance stance);

    Preferences &m_defaults;
    Clock &m_clock;
    ProductAnalytics &m_analytics;
    Platform::Haptics &m_haptics;

    Stance m_stance = Stance::resting;
    QuitFeedback *m_quitFeedback;
    bool m_onboardingWelcomeGlowActive = false;
    bool m_onboardingNarrationActive = false;
    bool m_onboardingAppCatalogActive = false;
    QSizeF m_closedSize = initialClosedSize;
    qreal m_visibleClosedWidth = 0;
    QSizeF m_drawnSize{0, 0};
    std::optional<Duration> m_openedAt;
};

} // namespace Tessaline
