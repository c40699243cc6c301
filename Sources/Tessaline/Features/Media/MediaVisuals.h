#pragma once

#include "Drawing/RasterItem.h"
#include "Tessaline/Core/Clock.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>

namespace Tessaline {

// The cover of what is playing decoded for drawing (with the artwork
// allocation limit); a null image for no bytes or bytes that are no image.
[[nodiscard]] QImage decodeArtwork(const QByteArray &data);

// A cover as given and as decoded, for the items that draw one: bytes are
// decoded once, when they are new.
class DecodedArtwork
{
public:
    // Takes the bytes; false (nothing done) when they are the ones held.
    bool set(const QByteArray &data);
    [[nodiscard]] const QByteArray &data() const { return m_data; }
    [[nodiscard]] const QImage &image() const { return m_image; }

private:
    QByteArray m_data;
    QImage m_image;
};

// The encoded cover is `artwork` (QQuickItem keeps `data` for its children).
//
// The artwork as a rounded tile of corner radius `corner`, scaled to fill;
// without artwork (or with bytes that are no image) the rounded rectangle in
// white at 12 % with the note in white at 60 % over it.
class AlbumArtView : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray artwork READ artwork WRITE setArtwork NOTIFY artworkChanged)
    Q_PROPERTY(double corner READ corner WRITE setCorner NOTIFY cornerChanged)
    Q_PROPERTY(bool showsPlaceholder READ showsPlaceholder NOTIFY artworkChanged)
public:
    explicit AlbumArtView(QQuickItem *parent = nullptr);

    [[nodiscard]] const QByteArray &artwork() const { return m_artwork.data(); }
    void setArtwork(const QByteArray &data);
    [[nodiscard]] double corner() const { return m_corner; }
    void setCorner(double corner);
    [[nodiscard]] bool showsPlaceholder() const { return m_artwork.image().isNull(); }

Q_SIGNALS:
    void artworkChanged();
    void cornerChanged();

protected:
    void paint(QPainter &painter) const override;

private:
    DecodedArtwork m_artwork;
    double m_corner = 4;
};

// The artwork as a record of diameter `size`: while playing (and motion is
// allowed) it turns once every 14 s, stepped every 1/30 s on the
// application's `clock` by the time passed since the previous step, so a
// pause keeps its angle and playing again goes on from there without a
// jump. Without a clock it stands still. The black centre hole and the rim
// stay still.
class SpinningDiscArt : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray artwork READ artwork WRITE setArtwork NOTIFY artworkChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying WRITE setPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double size READ diameter WRITE setDiameter NOTIFY sizeChanged)
    Q_PROPERTY(double angle READ angle NOTIFY angleChanged)
    Q_PROPERTY(QObject *clock READ clock WRITE setClock NOTIFY clockChanged)
    Q_PROPERTY(bool showsPlaceholder READ showsPlaceholder NOTIFY artworkChanged)
public:
    // Seconds a full turn takes, and the shortest step between two angles.
    static constexpr double turnDuration = 14;
    static constexpr double stepInterval = 1.0 / 30;
    // The centre hole's diameter as a share of the disc's.
    static constexpr double holeShare = 0.26;

    explicit SpinningDiscArt(QQuickItem *parent = nullptr);

    [[nodiscard]] const QByteArray &artwork() const { return m_artwork.data(); }
    void setArtwork(const QByteArray &data);
    [[nodiscard]] bool isPlaying() const { return m_playing; }
    void setPlaying(bool playing);
    // The disc's `size`: its diameter, in points.
    [[nodiscard]] double diameter() const { return m_size; }
    void setDiameter(double size);
    // Degrees, clockwise on screen, 0 up to 360.
    [[nodiscard]] double angle() const { return m_angle; }
    [[nodiscard]] bool showsPlaceholder() const { return m_artwork.image().isNull(); }
    [[nodiscard]] Clock *clock() const { return m_clock; }
    void setClock(QObject *clock);
    // Whether a step is scheduled.
    [[nodiscard]] bool isTurning() const { return m_tick.isPending(); }

    // The angle `dt` seconds of turning after `angle`.
    [[nodiscard]] static double turned(double angle, double dt);

Q_SIGNALS:
    void artworkChanged();
    void isPlayingChanged();
    void sizeChanged();
    void angleChanged();
    void clockChanged();

protected:
    void paint(QPainter &painter) const override;
    void reduceMotionDidChange() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    [[nodiscard]] bool shouldTurn() const;
    [[nodiscard]] double clockSeconds() const;
    // Starts the steps anew from now, or ends them.
    void restartSpin();
    void scheduleStep();

    DecodedArtwork m_artwork;
    bool m_playing = false;
    double m_size = 60;
    double m_angle = 0;
    double m_lastTick = 0;
    QPointer<Clock> m_clock;
    ScheduledWork m_tick;
};

// A few bars in `color` that signal playback, filling the frame they are
// given: 2 points apart, each max((W − 2 (n − 1)) / n, 2) wide and
// vertically centred. While playing (motion allowed) bar i swings between
// 28 % and all of the height as H × (0.28 + 0.72 × (sin(1.7 i + t (0.6 i + 4))
// + 1) / 2), t the seconds since the reference date, so every spectrum on
// screen moves in step; otherwise every bar rests at 28 %. The heights
// follow time alone, never the sound.
class MediaSpectrum : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isPlaying READ isPlaying WRITE setPlaying NOTIFY spectrumChanged)
    Q_PROPERTY(int barCount READ barCount WRITE setBarCount NOTIFY spectrumChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY spectrumChanged)
public:
    static constexpr double spacing = 2;
    static constexpr double minimumBarWidth = 2;
    static constexpr double restShare = 0.28;
    static constexpr double frameInterval = 1.0 / 30;

    explicit MediaSpectrum(QQuickItem *parent = nullptr);

    [[nodiscard]] bool isPlaying() const { return m_playing; }
    void setPlaying(bool playing);
    [[nodiscard]] int barCount() const { return m_barCount; }
    void setBarCount(int count);
    [[nodiscard]] const QColor &color() const { return m_color; }
    void setColor(const QColor &color);

    [[nodiscard]] static double barWidth(double width, int barCount);
    // Each bar's height in a frame `height` high at `t`; none for a count
    // of 0 or below.
    [[nodiscard]] static QList<double> barHeights(double height, int barCount, bool moving, double t);
    // The heights drawn now.
    [[nodiscard]] QList<double> heights() const;

Q_SIGNALS:
    void spectrumChanged();

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] bool wantsFrames() const override { return moving(); }
    [[nodiscard]] double minimumFrameInterval() const override { return frameInterval; }
    void reduceMotionDidChange() override;

private:
    [[nodiscard]] bool moving() const { return m_playing && !reduceMotion(); }

    bool m_playing = false;
    int m_barCount = 4;
    QColor m_color = Qt::white;
};

} // namespace Tessaline
