#pragma once

#include "Drawing/RasterItem.h"
#include "Mistglobe/OrbFrame.h"
#include "Mistglobe/OrbPainter.h"
#include "Mistglobe/OrbSpec.h"

#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Mistglobe {

// The thinking orb: a small square item that shows the animated figure of
// one state at one design size in grey ink, redrawn on every display frame.
// Every frame is a function of the time alone, so orbs of the same state and
// speed move in step whenever they were made.
//
//   ThinkingOrb { orbState: "weaving"; size: 20; theme: "dark" }
//
// `orbState` is the state's raw value ("working", …, "shaping"; Qt Quick's
// own `state` takes the plain name), `size` the design side (64 or 20),
// `theme` "auto", "dark" or "light". `speed` multiplies the preset's speed;
// `paused` shows a still frame; `displaySize` (absent: the design size) is the
// side it is shown at, the figure scaled to fill it; `frozenTime` (absent by
// default) draws exactly the frame of that time value. The item is one
// accessible image named by the state's label ("Weaving…"); a view that hides
// it from accessibility sets `Accessible.ignored`.
//
// The frame is computed when the time advances (the display timeline, or
// `time` set while not `live`) and when a setting changes, on the GUI thread;
// painting only consumes it.
class ThinkingOrb : public Tessaline::RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString orbState READ orbStateName WRITE setOrbStateName NOTIFY orbStateChanged)
    Q_PROPERTY(int size READ sizeValue WRITE setSizeValue NOTIFY sizeChanged)
    Q_PROPERTY(QString theme READ themeValue WRITE setThemeValue NOTIFY themeChanged)
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY speedChanged)
    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)
    Q_PROPERTY(QVariant displaySize READ displaySizeValue WRITE setDisplaySizeValue NOTIFY displaySizeChanged)
    Q_PROPERTY(QVariant frozenTime READ frozenTimeValue WRITE setFrozenTimeValue NOTIFY frozenTimeChanged)
public:
    explicit ThinkingOrb(QQuickItem *parent = nullptr);
    ~ThinkingOrb() override;

    [[nodiscard]] OrbState orbState() const { return m_state; }
    void setOrbState(OrbState state);
    [[nodiscard]] OrbSize orbSize() const { return m_size; }
    void setOrbSize(OrbSize size);
    [[nodiscard]] OrbTheme theme() const { return m_theme; }
    void setTheme(OrbTheme theme);
    [[nodiscard]] double speed() const { return m_speed; }
    void setSpeed(double speed);
    [[nodiscard]] bool paused() const { return m_paused; }
    void setPaused(bool paused);
    [[nodiscard]] std::optional<double> displaySize() const { return m_displaySize; }
    void setDisplaySize(std::optional<double> side);
    [[nodiscard]] std::optional<double> frozenTime() const { return m_frozenTime; }
    void setFrozenTime(std::optional<double> t);

    // The side the orb is shown at: `displaySize`, else the design size.
    [[nodiscard]] double side() const;
    // The state's label, the item's accessible name.
    [[nodiscard]] QString accessibleLabel() const;
    // The frame the item paints now.
    [[nodiscard]] const OrbFrame &frame() const { return m_frame; }
    // The time value of the frame painted now.
    [[nodiscard]] double frameTime() const { return m_frameTime; }

    // Which time an orb draws, first that applies: a frozen time as it is;
    // under reduce motion or while paused the still frame of 0.6 × v; else
    // v × `seconds` (seconds since 1 January 2001 UTC), animated. v is the
    // preset's speed times the orb's own.
    struct TimeSource
    {
        double t = 0;
        bool animated = false;
    };
    [[nodiscard]] static TimeSource timeSource(double presetSpeed, double speed, bool paused, bool reduceMotion,
                                               std::optional<double> frozenTime, double seconds);

Q_SIGNALS:
    void orbStateChanged();
    void sizeChanged();
    void themeChanged();
    void speedChanged();
    void pausedChanged();
    void displaySizeChanged();
    void frozenTimeChanged();

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] bool wantsFrames() const override;
    void timeAdvanced() override;
    void appeared() override;
    void reduceMotionDidChange() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] QString orbStateName() const;
    void setOrbStateName(const QString &raw);
    [[nodiscard]] int sizeValue() const { return rawValue(m_size); }
    void setSizeValue(int raw);
    [[nodiscard]] QString themeValue() const;
    void setThemeValue(const QString &name);
    [[nodiscard]] QVariant displaySizeValue() const;
    void setDisplaySizeValue(const QVariant &value);
    [[nodiscard]] QVariant frozenTimeValue() const;
    void setFrozenTimeValue(const QVariant &value);

    [[nodiscard]] TimeSource currentTimeSource() const;
    // Computes the frame for the current settings and time, and draws it.
    void refresh();
    void updateImplicitSize();
    void updateAccessibility();

    OrbState m_state = OrbState::working;
    OrbSize m_size = OrbSize::px64;
    OrbTheme m_theme = OrbTheme::automatic;
    double m_speed = 1;
    bool m_paused = false;
    std::optional<double> m_displaySize;
    std::optional<double> m_frozenTime;
    OrbFrame m_frame;
    double m_frameTime = 0;
    QObject *m_accessible = nullptr;
};

} // namespace Mistglobe
