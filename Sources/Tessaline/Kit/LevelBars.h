#pragma once

#include "Drawing/RasterItem.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"

#include <QColor>
#include <QList>
#include <QPointer>

namespace Tessaline {



// Bars drawn from an AudioLevelMonitor's history. Each bar keeps its place
// and eases to its new height linearly when the history changes; under
// reduce motion it takes the new height at once.
class LevelBarsItem : public RasterItem
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(Tessaline::AudioLevelMonitor *levels READ levels WRITE setLevels NOTIFY levelsChanged)
public:
    explicit LevelBarsItem(QQuickItem *parent = nullptr);

    [[nodiscard]] AudioLevelMonitor *levels() const { return m_levels; }
    void setLevels(AudioLevelMonitor *levels);
    // The heights shown now (points), oldest bar first.
    [[nodiscard]] QList<double> shownHeights() const;

Q_SIGNALS:
    void levelsChanged();

protected:
    // The heights the bars settle at for `history`.
    [[nodiscard]] virtual QList<double> targetHeights(const QList<double> &history) const = 0;
    // Seconds a change of the history takes to show.
    [[nodiscard]] virtual double heightDuration() const = 0;
    [[nodiscard]] bool wantsFrames() const override;
    void appeared() override;
    // Recomputes the target heights (after a change of the history or of
    // what turns levels into heights).
    void retarget();

private:
    QPointer<AudioLevelMonitor> m_levels;
    QList<double> m_from;
    QList<double> m_to;
    double m_start = -1e300;
};

// The four-bar meter of the closed notch's strips: the four newest levels,
// 2.5 points wide, 2 apart, 3 + 10 × level tall, in the wave gradient, in a
// 16 × 13 frame; heights ease over 0.08 s.
class LiveMiniBars : public LevelBarsItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    static constexpr int barCount = 4;
    static constexpr double barWidth = 2.5;
    static constexpr double spacing = 2;
    static constexpr double frameHeight = 13;
    [[nodiscard]] static QList<double> barHeights(const QList<double> &history);

    explicit LiveMiniBars(QQuickItem *parent = nullptr);

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] QList<double> targetHeights(const QList<double> &history) const override { return barHeights(history); }
    [[nodiscard]] double heightDuration() const override { return 0.08; }
};

// The live waveform of a listening microphone: one bar per level (ten),
// 3 points wide and 3 apart, 4 + 34 × min(level × gain, 1) tall, shading from
// `color` at the top to `secondaryColor` (or `color`) at the bottom, each
// with a two-shadow glow of `glowColor`; heights ease over 0.06 s. The row is
// centred in the width it is given.
class ListeningBars : public LevelBarsItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double gain READ gain WRITE setGain NOTIFY styleChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY styleChanged)
    Q_PROPERTY(QColor secondaryColor READ secondaryColor WRITE setSecondaryColor RESET resetSecondaryColor NOTIFY styleChanged)
    Q_PROPERTY(QColor glowColor READ glowColor WRITE setGlowColor NOTIFY styleChanged)
    Q_PROPERTY(double glowRadius READ glowRadius WRITE setGlowRadius NOTIFY styleChanged)
public:
    static constexpr double barWidth = 3;
    static constexpr double spacing = 3;
    static constexpr double minimumHeight = 4;
    static constexpr double levelHeight = 34;
    static constexpr double innerGlowOpacity = 0.72;
    static constexpr double outerGlowOpacity = 0.34;
    static constexpr double outerGlowScale = 2.2;
    [[nodiscard]] static double barHeight(double level, double gain);
    [[nodiscard]] static double rowWidth(int bars);

    explicit ListeningBars(QQuickItem *parent = nullptr);

    [[nodiscard]] double gain() const { return m_gain; }
    void setGain(double gain);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);
    [[nodiscard]] QColor secondaryColor() const { return m_secondaryColor; }
    void setSecondaryColor(const QColor &color);
    void resetSecondaryColor();
    [[nodiscard]] QColor glowColor() const { return m_glowColor; }
    void setGlowColor(const QColor &color);
    [[nodiscard]] double glowRadius() const { return m_glowRadius; }
    void setGlowRadius(double radius);

Q_SIGNALS:
    void styleChanged();

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] double bleed() const override;
    [[nodiscard]] QList<double> targetHeights(const QList<double> &history) const override;
    [[nodiscard]] double heightDuration() const override { return 0.06; }
    // The bar shapes of the row, centred in the item.
    [[nodiscard]] QPainterPath barsPath(const QList<double> &heights) const;
    void paintBar(QPainter &painter, const QRectF &bar) const;
    // The two glow shadows of `picture` (covering paintRect()), under it.
    [[nodiscard]] QImage withGlow(const QImage &picture) const;

private:
    void styleDidChange();

    double m_gain = 1;
    QColor m_color = Qt::white;
    QColor m_secondaryColor;
    QColor m_glowColor = Qt::white;
    double m_glowRadius = 0;
};

// The same row while the captured speech is being worked on: the glow lies
// on the whole row, and a band of light (clear, glow, colour, glow, clear;
// max(0.45 × row width, 30) wide) crosses the bars from the leading to the
// trailing edge every 1.15 s, added to them and shown only inside them.
// Under reduce motion the light never starts.
class ProcessingBars : public ListeningBars
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double sweep READ sweep NOTIFY styleChanged)
public:
    static constexpr double sweepPeriod = 1.15;
    [[nodiscard]] static double lightWidth(double rowWidth);
    // The light's left edge, relative to the row's leading edge, at sweep
    // progress p: from −w (just before the row) to the row width (just past it).
    [[nodiscard]] static double lightOffset(double progress, double rowWidth);

    explicit ProcessingBars(QQuickItem *parent = nullptr);

    // How far the light has travelled (0…1); 0 when it never started.
    [[nodiscard]] double sweep() const;

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] bool wantsFrames() const override;
    void appeared() override;

private:
    bool m_sweeping = false;
    double m_sweepStart = 0;
};

} // namespace Tessaline
