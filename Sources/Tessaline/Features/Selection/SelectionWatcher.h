#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Features/Selection/SelectedText.h"

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>

namespace Tessaline {

namespace Platform {
class DesktopWindows;
class GlobalInput;
struct ButtonEvent;
struct KeyEvent;
} // namespace Platform

// Notices the text the user selects in other applications and publishes
// it: after the gestures that end a selection (a left button released, a
// key released) and after another application came to the front, it waits
// a moment for that application to settle, reads its selection and hands it
// to `onChange`, with whether the bar may be offered for it now. Main thread
// only.
class SelectionWatcher : public QObject
{
    Q_OBJECT
public:
    // What one read of the front application's selection found.
    struct Reading
    {
        enum class Kind {
            // `selection` is set (its id is replaced by the watcher).
            selected,
            // Nothing is selected, this program is in front or the focus is
            // a password field.
            nothingSelected,
            // Accessibility is not granted, nothing is in front or its focus
            // cannot be read.
            unreadable,
        };
        Kind kind = Kind::unreadable;
        std::optional<SelectedText> selection;
        // The process holding the selection.
        qint64 pid = 0;
    };

    struct Services
    {
        Clock &clock;
        Platform::GlobalInput &input;
        Platform::DesktopWindows &windows;
        // This program's process.
        qint64 ownPid = 0;
        // Whether accessibility may be used (asked without prompting).
        std::function<bool()> isTrusted;
        // Reads the front application's selection now.
        std::function<Reading()> read;
    };

    static constexpr Duration releaseDelay = seconds(0.12);
    static constexpr Duration keyDelay = seconds(0.25);
    static constexpr Duration activationDelay = seconds(0.12);
    // How long after another application came to the front a selection is
    // not offered.
    static constexpr Duration activationQuiet = seconds(0.4);
    // A drag longer than this (logical pixels) made a selection.
    static constexpr double dragDistance = 3;
    // Presses this close (logical pixels) within the double-click interval
    // count as one multiple click.
    static constexpr double multiClickDistance = 4;

    explicit SelectionWatcher(Services services, QObject *parent = nullptr);
    ~SelectionWatcher() override;

    // The selection and whether the bar may be offered for it; no
    // selection when it went away.
    std::function<void(const std::optional<SelectedText> &selection, bool offer)> onChange;
    // Asked before every read.
    std::function<bool()> isEnabled = [] { return true; };

    // Starts watching; nothing when it already watches or accessibility is
    // not granted (the owner calls it again when it re-applies the setting).
    void start();
    // Stops watching and publishes no selection.
    void stop();
    [[nodiscard]] bool isStarted() const { return m_started; }

    [[nodiscard]] const std::optional<SelectedText> &current() const { return m_current; }

private:
    void buttonPressed(const Platform::ButtonEvent &event);
    void buttonReleased(const Platform::ButtonEvent &event);
    void keyReleased(const Platform::KeyEvent &event);
    void frontChanged();
    void scheduleRead(Duration delay, bool offer, bool deliberate);
    void read(bool offer, bool deliberate);
    void publish(const std::optional<SelectedText> &selection, bool offer);

    Services m_services;
    bool m_started = false;
    QList<QMetaObject::Connection> m_connections;
    std::optional<SelectedText> m_current;
    qint64 m_currentPid = 0;
    std::optional<QPointF> m_mouseDownAt;
    // The last left press and how many presses of one multiple click it
    // ends.
    std::optional<std::uint64_t> m_lastPressTime;
    QPointF m_lastPressAt;
    int m_clickCount = 0;
    qint64 m_frontPid = 0;
    std::optional<Duration> m_activatedAt;
    ScheduledWork m_readWork;
};

} // namespace Tessaline
