#pragma once

#include "Tessaline/Notch/NotchContentModel.h"

#include <QPointer>
#include <QQuickView>

#include <functional>

namespace Tessaline {

class NotchViewModel;

// The panel that carries the notch: one transparent 1160 × 680 window hung
// from the top edge of the notch screen and centred on it, above every
// application window (an override-redirect window, kept above by the overlay
// space), hosting the root notch view `NotchContentView` (QML module
// Tessaline.Notch) at its top centre.
//
// Only the notch as drawn right now takes pointer input: the window's input
// region is the notch rectangle (the view model's drawn size, or its closed
// size before the view reports one), so clicks anywhere else reach the
// windows below. The region is re-applied after every change of either size,
// after the native window is created or shown, and when the window moves to
// a screen of another scale; it is empty while interaction is disabled.
//
// The root view gets the view model as its required property `shell` and
// its own model (NotchContentModel, built here over the observed objects
// of `environment`) as `content`; it writes the drawn size back through
// NotchViewModel::reportDrawnSize() (its model reports the visible closed
// width), and its settings shortcut runs `onOpenSettings`.
class NotchWindow : public QQuickView
{
    Q_OBJECT
public:
    NotchWindow(NotchViewModel &viewModel, const NotchEnvironment &environment,
                NotchContentModel::Collaborators collaborators, std::function<void()> onOpenSettings,
                QWindow *parent = nullptr);
    ~NotchWindow() override;

    // When false the panel lets every click through, even on the notch.
    [[nodiscard]] bool notchInteractionEnabled() const { return m_notchInteractionEnabled; }
    void setNotchInteractionEnabled(bool enabled);

    // Decides whether the panel may take the keyboard focus; unset: it may.
    std::function<bool()> allowsKey;
    // A right click on the closed notch (global position); true when it was
    // handled, otherwise the root view gets it.
    std::function<bool(QPoint globalPosition)> onSecondaryClick;

    [[nodiscard]] bool canBecomeKey() const;

    // Hangs the panel from the top edge of a screen, centred on it.
    void placeOn(const QRect &screenGeometry, const QString &screenName);
    // Shows the panel above everything, without taking the keyboard focus.
    void orderFrontRegardless();
    // Shows the panel and gives it the keyboard focus (when it may take it),
    // remembering the window that had it.
    void makeKeyAndOrderFront();
    // Hands the keyboard focus back to the window that had it before, while
    // the panel still has it.
    void resignKey();
    // Takes the panel off the screen.
    void orderOut();

    // The notch as drawn right now, in window coordinates and on the desktop.
    [[nodiscard]] QRectF notchRect() const;
    [[nodiscard]] QRectF notchRectOnDesktop() const;

    // Whether the root view draws the quit-feedback card while it is presented.
    [[nodiscard]] bool canShowQuitFeedback() const;

    // Re-applies the input region from the interaction flag and the sizes.
    void refreshMousePassThrough();

    [[nodiscard]] NotchViewModel *viewModel() const { return m_viewModel.data(); }
    [[nodiscard]] NotchContentModel &contentModel() const { return *m_content; }

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private Q_SLOTS:
    void openSettingsFromView();

private:
    QPointer<NotchViewModel> m_viewModel;
    Platform::DesktopWindows &m_desktop;
    NotchContentModel *m_content;
    std::function<void()> m_onOpenSettings;
    bool m_notchInteractionEnabled = true;
    WId m_previousFocus = 0;
};

} // namespace Tessaline
