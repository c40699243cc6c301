#pragma once

#include "Tessaline/Conversation/Widgets/WidgetEntryClock.h"
#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Conversation/Widgets/WidgetRows.h"
#include "Tessaline/Features/Weather/WeatherService.h"
#include "Tessaline/Motion/NotchAnim.h"
#include "Drawing/RasterItem.h"

#include <QColor>
#include <QDateTime>
#include <QEasingCurve>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>

class QPainter;
class QQuickItem;

namespace Tessaline {

// The current conditions at a place and the next days, each day a tab of
// the weather card. Built on any thread; never changed once made.
struct WeatherPayload
{
    struct Day
    {
        // The tab's caption: "Today", else the short weekday.
        QString shortName;
        // The line under the place: "Today, " and the reading's time, else
        // the long weekday.
        QString title;
        int code = 0;
        bool isDay = true;
        double temperature = 0;
        double high = 0;
        double low = 0;

        friend bool operator==(const Day &, const Day &) = default;
    };

    QString place;
    // "F" or "C"; the card prints bare numbers with a degree sign.
    QString unit;
    // Today first, then at most six later days; never empty.
    QList<Day> days;
    WidgetStamp createdAt;

    // The card of a reading made `now` (which becomes `createdAt`): today,
    // then the forecast days that fall after the place's today, in the
    // place's calendar, named in `locale` (the user's unless given).
    [[nodiscard]] static WeatherPayload make(const WeatherReading &reading, const WidgetStamp &now,
                                             const QLocale &locale = QLocale());

    [[nodiscard]] static std::optional<double> preferredHeight() { return 276; }
    // A newer weather card of the same answer takes this one's place.
    [[nodiscard]] static bool replacesRepeats() { return true; }

    [[nodiscard]] static QString kindName() { return QStringLiteral("WeatherPayload"); }
    [[nodiscard]] QQuickItem *makeContent(QQuickItem *parent) const;
};

// The figures and sentences of the weather card.
namespace WeatherText {
// Rounded half away from zero, in plain decimal digits with a minus sign
// for negative values ("22", "-1"); "–" for a temperature that is not a
// finite number or no 64-bit integer holds.
[[nodiscard]] QString integer(double temperature);
// "Weather for " and the place.
[[nodiscard]] QString cardLabel(const QString &place);
// The spoken label of a day's tab: "Monday, Rain, high 18, low 9".
[[nodiscard]] QString tabLabel(const WeatherPayload::Day &day);
} // namespace WeatherText

// The weather card's colours and timings. QML: `WeatherStyle.settle.duration`.
class WeatherStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor sun READ sun CONSTANT)
    Q_PROPERTY(QColor muted READ muted CONSTANT)
    Q_PROPERTY(Tessaline::SpringCurve settle READ settle CONSTANT)
    Q_PROPERTY(Tessaline::SpringCurve arrive READ arrive CONSTANT)
    Q_PROPERTY(Tessaline::SpringCurve release READ release CONSTANT)
    Q_PROPERTY(Tessaline::SpringCurve skyFade READ skyFade CONSTANT)
    Q_PROPERTY(Tessaline::SpringCurve digits READ digits CONSTANT)
    Q_PROPERTY(Tessaline::SpringCurve textSwap READ textSwap CONSTANT)
    Q_PROPERTY(Tessaline::SpringCurve symbolSwap READ symbolSwap CONSTANT)
public:
    explicit WeatherStyle(QObject *parent = nullptr);

    // 1, 215/255, 94/255.
    [[nodiscard]] static QColor sun();
    // White at 80 %.
    [[nodiscard]] static QColor muted();
    // The tab change: a curve through (0.22, 1) and (0.36, 1) over 0.25 s.
    [[nodiscard]] static SpringCurve settle();
    // The card's entrance: the same curve over 0.5 s.
    [[nodiscard]] static SpringCurve arrive();
    // A pressed tab letting go: the same curve over 0.15 s.
    [[nodiscard]] static SpringCurve release();
    // The sky's cross-fade: ease-in-out over 0.7 s.
    [[nodiscard]] static SpringCurve skyFade();
    // The figures rolling: a spring of response 0.42 s, damping 0.62.
    [[nodiscard]] static SpringCurve digits();
    // A line of text changing: ease-in-out over 0.18 s.
    [[nodiscard]] static SpringCurve textSwap();
    // The symbol changing: ease-in-out over 0.25 s, also with reduce motion.
    [[nodiscard]] static SpringCurve symbolSwap();
};

// What a day's weather is drawn as: its symbol and its sky.
enum class WeatherSymbol { sun, moon, partlyDay, partlyNight, cloud, fog, rain, storm, snow };
enum class WeatherSky { clear, night, cloudy, rain, storm, snow };

namespace WeatherSymbols {
// Every integer has a symbol: cloud for a code the table does not name.
[[nodiscard]] WeatherSymbol of(int code, bool isDay);
[[nodiscard]] QString name(WeatherSymbol symbol);
[[nodiscard]] std::optional<WeatherSymbol> fromName(const QString &name);
// The symbol of a day's tab (a `Symbols` name).
[[nodiscard]] QString tabName(WeatherSymbol symbol);
// The large symbol's two-colour glyphs (a `SymbolLayers` name).
[[nodiscard]] QString iconName(WeatherSymbol symbol);
// The large symbol's primary colour: the sun's for the sun and the bolt,
// else white; its secondary colour is always the sun's.
[[nodiscard]] QColor primaryColor(WeatherSymbol symbol);
} // namespace WeatherSymbols

namespace WeatherSkies {
// Every integer has a sky: overcast by day and night at night for a code
// the table does not name.
[[nodiscard]] WeatherSky of(int code, bool isDay);
[[nodiscard]] QString name(WeatherSky sky);
[[nodiscard]] std::optional<WeatherSky> fromName(const QString &name);
[[nodiscard]] QList<WeatherSky> all();
// The sky's colours from the top edge to the bottom edge, evenly spaced.
[[nodiscard]] QList<QColor> gradient(WeatherSky sky);
} // namespace WeatherSkies

// The fractional part of `x`, keeping its sign (x minus x truncated).
[[nodiscard]] double weatherFraction(double x);

// One soft patch of light in a sky, breathing and drifting over a cycle of
// twice |period| seconds; a negative period runs in the opposite phase.
struct SkyLight
{
    // In fractions of the sky's width and height.
    QPointF centre;
    QSizeF size;
    QColor color;
    double opacity = 0;
    double period = 1;

    // Where a patch stands at time `t` on a canvas of `canvas` points.
    struct Placement
    {
        QPointF centre;
        QSizeF size;
        // The radial gradient's outer radius (it is clear from 0.68 of it).
        double radius = 0;
    };

    // The sky's patches in drawing order.
    [[nodiscard]] static QList<SkyLight> lights(WeatherSky sky);
    // 0 at rest, 1 at the patch's drifted, enlarged end.
    [[nodiscard]] double swell(double t) const;
    [[nodiscard]] Placement at(const QSizeF &canvas, double t) const;
};

// Falling rain: streaks 8 degrees from the vertical, each falling from 24
// points above the sky to 36 below every 0.8 s.
namespace Streaks {
struct Streak
{
    // The transparent end and the 42 % end.
    QPointF head;
    QPointF tail;
};
[[nodiscard]] Streak at(int index, const QSizeF &canvas, double t);
void draw(QPainter &painter, const QSizeF &canvas, double t, int count);
} // namespace Streaks

// A storm's flash, once every 7 s.
namespace Lightning {
constexpr double period = 7;
// The flash's strength over the cycle's phase 0…1: two flickers near its
// end, peaking at 0.4.
[[nodiscard]] double brightness(double phase);
// The brightness at time `t`.
[[nodiscard]] double at(double t);
void draw(QPainter &painter, const QSizeF &canvas, double t);
} // namespace Lightning

// Eighteen falling, swaying snow flakes.
namespace Flakes {
constexpr int count = 18;
struct Flake
{
    QPointF centre;
    double radius = 0;
};
[[nodiscard]] Flake at(int index, const QSizeF &canvas, double t);
void draw(QPainter &painter, const QSizeF &canvas, double t);
} // namespace Flakes

// Sixteen twinkling stars in the upper part of a night sky.
namespace Stars {
constexpr int count = 16;
struct Star
{
    QPointF centre;
    double radius = 0;
    double opacity = 0;
};
[[nodiscard]] Star at(int index, const QSizeF &canvas, double t);
void draw(QPainter &painter, const QSizeF &canvas, double t);
} // namespace Stars

// A sky at time `t`: its gradient, its lights, then its rain, lightning,
// snow or stars.
namespace WeatherSkyPainter {
void paint(QPainter &painter, WeatherSky sky, const QSizeF &canvas, double t);
}

// How the large symbol moves by itself at time `t`, about its centre: the
// sun turns, the snowflake turns and bobs, the bolt flickers, the others
// bob.
namespace IdleMotion {
struct Pose
{
    // Degrees, clockwise.
    double rotation = 0;
    // Points downwards, after the rotation.
    double offset = 0;
    double opacity = 1;
    double scale = 1;

    friend bool operator==(const Pose &, const Pose &) = default;
};
struct Flicker
{
    double opacity = 1;
    double scale = 1;
};
// The bolt's flicker over its 6 s cycle's phase 0…1.
[[nodiscard]] Flicker flicker(double phase);
[[nodiscard]] Pose at(WeatherSymbol symbol, double t);
} // namespace IdleMotion

// The three drops under the rain symbol, falling every 1.1 s.
namespace RainDrops {
struct Drop
{
    // Points downwards from the drops' row.
    double offset = 0;
    double opacity = 0;
};
[[nodiscard]] std::array<Drop, 3> at(double t);
} // namespace RainDrops

// The large symbol at time `t`, centred in `frame`: its glyphs 44 pixels
// high in its colours, the rain's drops under it, moved as IdleMotion says.
namespace WeatherIconPainter {
constexpr double pixels = 44;
void paint(QPainter &painter, WeatherSymbol symbol, const QRectF &frame, double t);
} // namespace WeatherIconPainter

// The animated sky behind the weather card, on the display timeline at most
// 30 times a second, clipped to its rounded corners; paused, it shows its
// frame at time 0 and asks for no frames.
class WeatherSkyView : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString sky READ skyName WRITE setSkyName NOTIFY skyChanged)
    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY skyChanged)
public:
    explicit WeatherSkyView(QQuickItem *parent = nullptr);

    [[nodiscard]] WeatherSky sky() const { return m_sky; }
    [[nodiscard]] QString skyName() const { return WeatherSkies::name(m_sky); }
    void setSkyName(const QString &name);
    [[nodiscard]] bool paused() const { return m_paused; }
    void setPaused(bool paused);
    [[nodiscard]] double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    // The time the picture is drawn at: 0 while paused.
    [[nodiscard]] double drawnTime() const { return m_paused ? 0 : time(); }

Q_SIGNALS:
    void skyChanged();
    void pausedChanged();

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] bool wantsFrames() const override { return !m_paused; }
    [[nodiscard]] double minimumFrameInterval() const override { return 1.0 / 30; }

private:
    WeatherSky m_sky = WeatherSky::clear;
    bool m_paused = false;
    double m_cornerRadius = 0;
};

// The large weather symbol, on the display timeline at most 30 times a
// second; paused, it stands at its time-0 pose.
class WeatherIcon : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString symbol READ symbolName WRITE setSymbolName NOTIFY symbolChanged)
    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)
public:
    explicit WeatherIcon(QQuickItem *parent = nullptr);

    [[nodiscard]] WeatherSymbol symbol() const { return m_symbol; }
    [[nodiscard]] QString symbolName() const { return WeatherSymbols::name(m_symbol); }
    void setSymbolName(const QString &name);
    [[nodiscard]] bool paused() const { return m_paused; }
    void setPaused(bool paused);
    [[nodiscard]] double drawnTime() const { return m_paused ? 0 : time(); }

Q_SIGNALS:
    void symbolChanged();
    void pausedChanged();

protected:
    void paint(QPainter &painter) const override;
    // Room for a turning glyph's corners and the falling drops.
    [[nodiscard]] double bleed() const override { return 16; }
    [[nodiscard]] bool wantsFrames() const override { return !m_paused; }
    [[nodiscard]] double minimumFrameInterval() const override { return 1.0 / 30; }

private:
    WeatherSymbol m_symbol = WeatherSymbol::sun;
    bool m_paused = false;
};

// The model behind one weather card: the chosen day and what it shows.
// Main thread.
class WeatherModel : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString place READ place CONSTANT)
    Q_PROPERTY(QString accessibleName READ accessibleName CONSTANT)
    Q_PROPERTY(bool reduceMotion READ reduceMotion CONSTANT)
    Q_PROPERTY(bool arrived READ arrived CONSTANT)
    // shortName, title, tabSymbol, accessibleLabel.
    Q_PROPERTY(QAbstractListModel *days READ days CONSTANT)
    Q_PROPERTY(int selected READ selected NOTIFY selectedChanged)
    Q_PROPERTY(QString dayTitle READ dayTitle NOTIFY selectedChanged)
    Q_PROPERTY(QString condition READ condition NOTIFY selectedChanged)
    Q_PROPERTY(QString temperatureText READ temperatureText NOTIFY selectedChanged)
    Q_PROPERTY(QString highText READ highText NOTIFY selectedChanged)
    Q_PROPERTY(QString lowText READ lowText NOTIFY selectedChanged)
    Q_PROPERTY(QString sky READ skyName NOTIFY selectedChanged)
    Q_PROPERTY(QString symbol READ symbolName NOTIFY selectedChanged)
public:
    // A card made at least this long after its record stands at once.
    static constexpr double entranceWindow = 1.0;

    WeatherModel(WeatherPayload payload, WidgetHost *host, QObject *parent = nullptr);

    [[nodiscard]] const WeatherPayload &payload() const { return m_payload; }
    [[nodiscard]] QString place() const { return m_payload.place; }
    [[nodiscard]] QString accessibleName() const { return WeatherText::cardLabel(m_payload.place); }
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    // The entrance has run (or need not): the record is a second old or more.
    [[nodiscard]] bool arrived() const { return m_arrived; }
    [[nodiscard]] QAbstractListModel *days() const { return m_days; }
    [[nodiscard]] int selected() const { return m_selected; }
    // The day at `index`, else the first.
    [[nodiscard]] static const WeatherPayload::Day &day(const WeatherPayload &payload, qsizetype index);
    [[nodiscard]] const WeatherPayload::Day &day() const { return day(m_payload, m_selected); }
    [[nodiscard]] QString dayTitle() const { return day().title; }
    [[nodiscard]] QString condition() const { return WeatherLook::label(day().code); }
    [[nodiscard]] QString temperatureText() const { return WeatherText::integer(day().temperature); }
    [[nodiscard]] QString highText() const { return WeatherText::integer(day().high); }
    [[nodiscard]] QString lowText() const { return WeatherText::integer(day().low); }
    [[nodiscard]] WeatherSky sky() const { return WeatherSkies::of(day().code, day().isDay); }
    [[nodiscard]] QString skyName() const { return WeatherSkies::name(sky()); }
    [[nodiscard]] WeatherSymbol symbol() const { return WeatherSymbols::of(day().code, day().isDay); }
    [[nodiscard]] QString symbolName() const { return WeatherSymbols::name(symbol()); }

    // A tab: chooses its day; the chosen tab, or one that does not exist,
    // changes nothing.
    Q_INVOKABLE void select(int index);

Q_SIGNALS:
    void selectedChanged();

private:
    WeatherPayload m_payload;
    bool m_reduceMotion;
    bool m_arrived;
    WidgetRows *m_days;
    int m_selected = 0;
};

} // namespace Tessaline
