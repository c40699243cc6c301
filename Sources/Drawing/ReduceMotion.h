#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace Tessaline {

// The application's reduce-motion switch. Views honour it: repeating pulses,
// sweeps and drifts are not started and a still form is drawn, hover changes
// are not animated, level bars jump to their new heights.
//
// Where it comes from, first that applies:
//  1. the environment variable TESSALINE_REDUCE_MOTION ("1"/"true"/"yes"/"on"
//     or "0"/"false"/"no"/"off"), for tests and for users of desktops without
//     the setting;
//  2. the desktop's own setting: GNOME's org.gnome.desktop.interface
//     enable-animations (reduce motion = animations disabled), read through
//     GSettings where that schema is installed, followed as it changes;
//  3. off.
//
// There is one instance per process (shared()); it mirrors a desktop-wide
// setting, as Qt's own style hints do. QML reads it as `ReduceMotion.enabled`
// (registered by Tessaline.Motion).
class ReduceMotion : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
public:
    enum class Source { environment, desktop, none };
    Q_ENUM(Source)

    static constexpr const char *environmentVariable = "TESSALINE_REDUCE_MOTION";

    // Reads the environment and the desktop at construction; tests make
    // their own instances.
    explicit ReduceMotion(QObject *parent = nullptr);
    ~ReduceMotion() override;

    // The instance of the process, made on first use.
    [[nodiscard]] static ReduceMotion *shared();

    [[nodiscard]] bool enabled() const { return m_enabled; }
    [[nodiscard]] Source source() const { return m_source; }

    // Parses the environment variable's value; none for anything else.
    [[nodiscard]] static std::optional<bool> parseOverride(const QString &value);

Q_SIGNALS:
    void changed();

private:
    struct Desktop;
    void setEnabled(bool enabled);
    void desktopChanged();

    bool m_enabled = false;
    Source m_source = Source::none;
    std::unique_ptr<Desktop> m_desktop;
};

} // namespace Tessaline
