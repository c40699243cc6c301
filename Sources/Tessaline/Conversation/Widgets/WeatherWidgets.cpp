#include "Tessaline/Conversation/Widgets/WeatherWidgets.h"

#include "Drawing/ReduceMotion.h"
#include "Drawing/Rounding.h"
#include "Tessaline/Core/IcuText.h"
#include "Tessaline/Kit/Glass.h"
#include "Tessaline/Kit/Palette.h"
#include "Tessaline/Kit/SymbolLayers.h"
#include "Tessaline/Turn/NotchWidget.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTimeZone>

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <memory>
#include <numbers>

namespace Tessaline {

namespace {

enum DayRole { shortNameRole, titleRole, tabSymbolRole, accessibleLabelRole };

constexpr double pi = std::numbers::pi;

icu::Locale icuLocale(const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale made = icu::Locale::forLanguageTag(locale.bcp47Name().toLatin1().constData(), status);
    return U_SUCCESS(status) ? made : icu::Locale::getRoot();
}

// The place's zone for ICU; a zone ICU does not know by its name (a fixed
// offset) becomes that offset.
std::unique_ptr<icu::TimeZone> icuZone(const QTimeZone &timeZone, const QDateTime &at)
{
    const QTimeZone zone = timeZone.isValid() ? timeZone : QTimeZone::systemTimeZone();
    const icu::UnicodeString id = toIcu(QString::fromLatin1(zone.id()));
    std::unique_ptr<icu::TimeZone> made(icu::TimeZone::createTimeZone(id));
    if (*made == icu::TimeZone::getUnknown())
        made = std::make_unique<icu::SimpleTimeZone>(int32_t(zone.offsetFromUtc(at)) * 1000, id);
    return made;
}

UDate icuDate(const QDateTime &date)
{
    return UDate(date.toMSecsSinceEpoch());
}

// The dates of one place: its Gregorian calendar and the user's day and
// time names, in its zone.
class PlaceCalendar
{
public:
    PlaceCalendar(const QTimeZone &zone, const QDateTime &now, const QLocale &locale)
        : m_locale(icuLocale(locale)), m_zone(icuZone(zone, now))
    {
        UErrorCode status = U_ZERO_ERROR;
        m_calendar = std::make_unique<icu::GregorianCalendar>(*m_zone, m_locale, status);
        if (U_FAILURE(status))
            m_calendar.reset();
        m_shortDay = fromSkeleton(u"EEE");
        m_longDay = fromSkeleton(u"EEEE");
        if (m_calendar) {
            m_time.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, m_locale));
            if (m_time)
                m_time->setCalendar(*m_calendar);
        }
    }

    [[nodiscard]] bool isValid() const { return m_calendar != nullptr; }

    [[nodiscard]] std::optional<UDate> startOfDay(UDate at) const
    {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> day(m_calendar->clone());
        day->setTime(at, status);
        day->set(UCAL_HOUR_OF_DAY, 0);
        day->set(UCAL_MINUTE, 0);
        day->set(UCAL_SECOND, 0);
        day->set(UCAL_MILLISECOND, 0);
        const UDate start = day->getTime(status);
        if (U_FAILURE(status))
            return std::nullopt;
        return start;
    }

    [[nodiscard]] bool sameDay(UDate a, UDate b) const
    {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> first(m_calendar->clone());
        std::unique_ptr<icu::Calendar> second(m_calendar->clone());
        first->setTime(a, status);
        second->setTime(b, status);
        const bool same = first->get(UCAL_EXTENDED_YEAR, status) == second->get(UCAL_EXTENDED_YEAR, status)
                       && first->get(UCAL_DAY_OF_YEAR, status) == second->get(UCAL_DAY_OF_YEAR, status);
        return U_SUCCESS(status) && same;
    }

    [[nodiscard]] QString shortDay(UDate at) const { return format(m_shortDay.get(), at); }
    [[nodiscard]] QString longDay(UDate at) const { return format(m_longDay.get(), at); }
    [[nodiscard]] QString time(UDate at) const { return format(m_time.get(), at); }

private:
    std::unique_ptr<icu::DateFormat> fromSkeleton(const char16_t *skeleton) const
    {
        if (!m_calendar)
            return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(m_locale, status));
        if (U_FAILURE(status))
            return nullptr;
        const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
        if (U_FAILURE(status))
            return nullptr;
        auto format = std::make_unique<icu::SimpleDateFormat>(pattern, m_locale, status);
        if (U_FAILURE(status))
            return nullptr;
        format->setCalendar(*m_calendar);
        return format;
    }

    static QString format(const icu::DateFormat *format, UDate at)
    {
        if (!format)
            return {};
        icu::UnicodeString text;
        format->format(at, text);
        return fromIcu(text);
    }

    icu::Locale m_locale;
    std::unique_ptr<icu::TimeZone> m_zone;
    std::unique_ptr<icu::Calendar> m_calendar;
    std::unique_ptr<icu::DateFormat> m_shortDay;
    std::unique_ptr<icu::DateFormat> m_longDay;
    std::unique_ptr<icu::DateFormat> m_time;
};

QColor rgb255(int red, int green, int blue)
{
    return QColor(red, green, blue);
}

QColor whiteAt(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(std::clamp(opacity, 0.0, 1.0)));
}

SpringCurve timed(double seconds, QEasingCurve easing)
{
    SpringCurve curve;
    curve.duration = NotchAnim::milliseconds(seconds);
    curve.easing = std::move(easing);
    return curve;
}

QEasingCurve settleEasing()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.22, 1), QPointF(0.36, 1), QPointF(1, 1));
    return curve;
}

qreal digitsEasing(qreal progress)
{
    if (!(progress > 0))
        return 0;
    if (progress >= 1)
        return 1;
    static const Spring spring = Spring::fromResponse(0.42, 0.62);
    return spring.unitResponse(progress * spring.settlingDuration());
}

bool inRange(int code, int low, int high)
{
    return code >= low && code <= high;
}

bool isRain(int code)
{
    return inRange(code, 51, 67) || inRange(code, 80, 82);
}

bool isSnow(int code)
{
    return inRange(code, 71, 77) || code == 85 || code == 86;
}

bool isStorm(int code)
{
    return inRange(code, 95, 99);
}

QList<QVariantList> dayRows(const WeatherPayload &payload)
{
    QList<QVariantList> rows;
    for (const WeatherPayload::Day &day : payload.days)
        rows << QVariantList{day.shortName, day.title,
                             WeatherSymbols::tabName(WeatherSymbols::of(day.code, day.isDay)),
                             WeatherText::tabLabel(day)};
    return rows;
}

} // namespace

WeatherPayload WeatherPayload::make(const WeatherReading &reading, const WidgetStamp &now, const QLocale &locale)
{
    WeatherPayload payload;
    payload.createdAt = now;
    payload.place = reading.place;
    payload.unit = reading.unit;

    const QDateTime wallNow = now.wall.isValid() ? now.wall : QDateTime::currentDateTimeUtc();
    const PlaceCalendar calendar(reading.timeZone, wallNow, locale);
    const QDateTime observed = reading.observedAt.isValid() ? reading.observedAt : wallNow;

    Day today;
    today.shortName = QStringLiteral("Today");
    today.title = QStringLiteral("Today, ") + (calendar.isValid() ? calendar.time(icuDate(observed)) : QString());
    today.code = reading.code;
    today.isDay = reading.isDay;
    today.temperature = reading.temperature;
    today.high = reading.high;
    today.low = reading.low;
    payload.days << today;

    if (!calendar.isValid())
        return payload;
    const UDate at = icuDate(wallNow);
    const std::optional<UDate> start = calendar.startOfDay(at);
    if (!start)
        return payload;
    for (const WeatherDay &forecast : reading.days) {
        if (payload.days.size() >= 7)
            break;
        if (!forecast.date.isValid())
            continue;
        const UDate date = icuDate(forecast.date);
        if (!(date > *start) || calendar.sameDay(date, at))
            continue;
        Day day;
        day.shortName = calendar.shortDay(date);
        day.title = calendar.longDay(date);
        day.code = forecast.code;
        day.isDay = true;
        day.temperature = forecast.high;
        day.high = forecast.high;
        day.low = forecast.low;
        payload.days << day;
    }
    return payload;
}

QQuickItem *WeatherPayload::makeContent(QQuickItem *parent) const
{
    if (!parent)
        return nullptr;
    auto *model = new WeatherModel(*this, WidgetHost::enclosing(parent));
    QQuickItem *item = makeWidgetView(parent, QStringLiteral("WeatherWidget"), model);
    if (!item) {
        delete model;
        return nullptr;
    }
    model->setParent(item);
    return item;
}

QString WeatherText::integer(double temperature)
{
    constexpr double limit = 9223372036854775808.0; // 2^63
    const double rounded = roundHalfAway(temperature);
    if (!std::isfinite(rounded) || rounded >= limit || rounded < -limit)
        return QStringLiteral("–");
    return QString::asprintf("%" PRId64, saturatingInt64(rounded));
}

QString WeatherText::cardLabel(const QString &place)
{
    return QStringLiteral("Weather for ") + place;
}

QString WeatherText::tabLabel(const WeatherPayload::Day &day)
{
    return day.title + QStringLiteral(", ") + WeatherLook::label(day.code) + QStringLiteral(", high ")
         + integer(day.high) + QStringLiteral(", low ") + integer(day.low);
}

WeatherStyle::WeatherStyle(QObject *parent) : QObject(parent) {}

QColor WeatherStyle::sun()
{
    static const QColor colour = QColor::fromRgbF(1, 215.0f / 255, 94.0f / 255);
    return colour;
}

QColor WeatherStyle::muted()
{
    return whiteAt(0.8);
}

SpringCurve WeatherStyle::settle()
{
    return timed(0.25, settleEasing());
}

SpringCurve WeatherStyle::arrive()
{
    return timed(0.5, settleEasing());
}

SpringCurve WeatherStyle::release()
{
    return timed(0.15, settleEasing());
}

SpringCurve WeatherStyle::skyFade()
{
    return timed(0.7, NotchAnim::easeInOutCurve());
}

SpringCurve WeatherStyle::digits()
{
    static const Spring spring = Spring::fromResponse(0.42, 0.62);
    SpringCurve curve;
    curve.response = spring.response();
    curve.dampingFraction = spring.dampingFraction();
    curve.duration = NotchAnim::milliseconds(spring.settlingDuration());
    curve.easing.setCustomType(digitsEasing);
    return curve;
}

SpringCurve WeatherStyle::textSwap()
{
    return timed(0.18, NotchAnim::easeInOutCurve());
}

SpringCurve WeatherStyle::symbolSwap()
{
    return timed(0.25, NotchAnim::easeInOutCurve());
}

WeatherSymbol WeatherSymbols::of(int code, bool isDay)
{
    if (code == 0 || code == 1)
        return isDay ? WeatherSymbol::sun : WeatherSymbol::moon;
    if (code == 2)
        return isDay ? WeatherSymbol::partlyDay : WeatherSymbol::partlyNight;
    if (code == 3)
        return WeatherSymbol::cloud;
    if (code == 45 || code == 48)
        return WeatherSymbol::fog;
    if (isRain(code))
        return WeatherSymbol::rain;
    if (isSnow(code))
        return WeatherSymbol::snow;
    if (isStorm(code))
        return WeatherSymbol::storm;
    return WeatherSymbol::cloud;
}

QString WeatherSymbols::name(WeatherSymbol symbol)
{
    switch (symbol) {
    case WeatherSymbol::sun: return QStringLiteral("sun");
    case WeatherSymbol::moon: return QStringLiteral("moon");
    case WeatherSymbol::partlyDay: return QStringLiteral("partlyDay");
    case WeatherSymbol::partlyNight: return QStringLiteral("partlyNight");
    case WeatherSymbol::cloud: return QStringLiteral("cloud");
    case WeatherSymbol::fog: return QStringLiteral("fog");
    case WeatherSymbol::rain: return QStringLiteral("rain");
    case WeatherSymbol::storm: return QStringLiteral("storm");
    case WeatherSymbol::snow: return QStringLiteral("snow");
    }
    return {};
}

std::optional<WeatherSymbol> WeatherSymbols::fromName(const QString &name)
{
    for (int i = int(WeatherSymbol::sun); i <= int(WeatherSymbol::snow); ++i)
        if (WeatherSymbols::name(WeatherSymbol(i)) == name)
            return WeatherSymbol(i);
    return std::nullopt;
}

QString WeatherSymbols::tabName(WeatherSymbol symbol)
{
    switch (symbol) {
    case WeatherSymbol::sun: return QStringLiteral("sun.max");
    case WeatherSymbol::moon: return QStringLiteral("moon.stars");
    case WeatherSymbol::partlyDay: return QStringLiteral("cloud.sun");
    case WeatherSymbol::partlyNight: return QStringLiteral("cloud.moon");
    case WeatherSymbol::cloud: return QStringLiteral("cloud");
    case WeatherSymbol::fog: return QStringLiteral("cloud.fog");
    case WeatherSymbol::rain: return QStringLiteral("cloud.rain");
    case WeatherSymbol::storm: return QStringLiteral("cloud.bolt");
    case WeatherSymbol::snow: return QStringLiteral("snowflake");
    }
    return {};
}

QString WeatherSymbols::iconName(WeatherSymbol symbol)
{
    switch (symbol) {
    case WeatherSymbol::rain: return QStringLiteral("cloud");
    case WeatherSymbol::storm: return QStringLiteral("bolt");
    default: return tabName(symbol);
    }
}

QColor WeatherSymbols::primaryColor(WeatherSymbol symbol)
{
    return symbol == WeatherSymbol::sun || symbol == WeatherSymbol::storm ? WeatherStyle::sun() : QColor(Qt::white);
}

WeatherSky WeatherSkies::of(int code, bool isDay)
{
    if (code == 0 || code == 1 || code == 2)
        return isDay ? WeatherSky::clear : WeatherSky::night;
    if (code == 3 || code == 45 || code == 48)
        return WeatherSky::cloudy;
    if (isRain(code))
        return WeatherSky::rain;
    if (isSnow(code))
        return WeatherSky::snow;
    if (isStorm(code))
        return WeatherSky::storm;
    return isDay ? WeatherSky::cloudy : WeatherSky::night;
}

QString WeatherSkies::name(WeatherSky sky)
{
    switch (sky) {
    case WeatherSky::clear: return QStringLiteral("clear");
    case WeatherSky::night: return QStringLiteral("night");
    case WeatherSky::cloudy: return QStringLiteral("cloudy");
    case WeatherSky::rain: return QStringLiteral("rain");
    case WeatherSky::storm: return QStringLiteral("storm");
    case WeatherSky::snow: return QStringLiteral("snow");
    }
    return {};
}

std::optional<WeatherSky> WeatherSkies::fromName(const QString &name)
{
    for (WeatherSky sky : all())
        if (WeatherSkies::name(sky) == name)
            return sky;
    return std::nullopt;
}

QList<WeatherSky> WeatherSkies::all()
{
    return {WeatherSky::clear, WeatherSky::night, WeatherSky::cloudy,
            WeatherSky::rain,  WeatherSky::storm, WeatherSky::snow};
}

QList<QColor> WeatherSkies::gradient(WeatherSky sky)
{
    switch (sky) {
    case WeatherSky::clear: return {rgb255(31, 111, 209), rgb255(47, 127, 219), rgb255(59, 138, 224)};
    case WeatherSky::night: return {rgb255(13, 27, 58), rgb255(26, 45, 87)};
    case WeatherSky::cloudy: return {rgb255(78, 106, 133), rgb255(122, 145, 168)};
    case WeatherSky::rain: return {rgb255(63, 82, 102), rgb255(95, 115, 136)};
    case WeatherSky::storm: return {rgb255(50, 59, 71), rgb255(86, 97, 110)};
    case WeatherSky::snow: return {rgb255(91, 120, 150), rgb255(154, 176, 198)};
    }
    return {};
}

double weatherFraction(double x)
{
    if (!std::isfinite(x))
        return 0;
    return x - std::trunc(x);
}

QList<SkyLight> SkyLight::lights(WeatherSky sky)
{
    const QColor white(Qt::white);
    switch (sky) {
    case WeatherSky::clear:
        return {{{0.04, 0.78}, {300, 300}, rgb255(110, 190, 255), 0.32, -20.8},
                {{0.98, 1.02}, {260, 260}, rgb255(255, 200, 120), 0.34, 16}};
    case WeatherSky::night: return {{{0.1, 0.85}, {300, 300}, rgb255(90, 130, 220), 0.22, -20.8}};
    case WeatherSky::cloudy:
        return {{{0.16, 0.72}, {320, 180}, white, 0.2, 16}, {{0.92, 0.82}, {260, 160}, white, 0.16, -20}};
    case WeatherSky::rain: return {{{0.3, 0.98}, {340, 210}, rgb255(170, 200, 230), 0.22, 16}};
    case WeatherSky::storm: return {{{0.95, 0.5}, {320, 210}, rgb255(140, 160, 190), 0.2, 16}};
    case WeatherSky::snow: return {{{0.25, 0.95}, {340, 210}, white, 0.22, 16}};
    }
    return {};
}

double SkyLight::swell(double t) const
{
    const double half = std::abs(period);
    if (!(half > 0) || !std::isfinite(t))
        return period < 0 ? 1 : 0;
    // The cosine of a phase wrapped into one cycle keeps its precision for
    // the large times of the display timeline.
    const double phase = weatherFraction(t / (2 * half));
    const double s = 0.5 - 0.5 * std::cos(2 * pi * phase);
    return period < 0 ? 1 - s : s;
}

SkyLight::Placement SkyLight::at(const QSizeF &canvas, double t) const
{
    const double s = swell(t);
    const double grow = 1 + 0.08 * s;
    Placement placed;
    placed.size = QSizeF(size.width() * grow, size.height() * grow);
    placed.centre = QPointF(canvas.width() * centre.x() + 18 * s, canvas.height() * centre.y() - 10.8 * s);
    placed.radius = 0.5 * std::max(placed.size.width(), placed.size.height());
    return placed;
}

Streaks::Streak Streaks::at(int i, const QSizeF &canvas, double t)
{
    const double w = canvas.width();
    const double h = canvas.height();
    const double xf = std::min((37 * i) % 100 + 2 * (i % 3), 112) / 100.0;
    const double p = weatherFraction(t / 0.8 + weatherFraction(0.618 * i));
    const double length = 12 + (7 * i) % 10;
    Streak streak;
    streak.head = QPointF(w * xf - 50 * p * h / 300, (h + 60) * p - 24);
    streak.tail = QPointF(streak.head.x() - 0.13917310096006544 * length,
                          streak.head.y() + 0.9902680687415704 * length);
    return streak;
}

void Streaks::draw(QPainter &painter, const QSizeF &canvas, double t, int count)
{
    for (int i = 0; i < count; ++i) {
        const Streak streak = at(i, canvas, t);
        QLinearGradient shade(streak.head, streak.tail);
        shade.setColorAt(0, whiteAt(0));
        shade.setColorAt(1, whiteAt(0.42));
        QPen pen(QBrush(shade), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.drawLine(streak.head, streak.tail);
    }
}

double Lightning::brightness(double phase)
{
    static constexpr std::array<std::pair<double, double>, 5> keys{
        {{0.86, 0}, {0.88, 0.4}, {0.89, 0.08}, {0.91, 0.3}, {1.0, 0}}};
    if (!(phase > keys.front().first) || phase > keys.back().first)
        return 0;
    for (size_t i = 1; i < keys.size(); ++i) {
        const auto [x0, y0] = keys[i - 1];
        const auto [x1, y1] = keys[i];
        if (phase <= x1)
            return y0 + (y1 - y0) * (phase - x0) / (x1 - x0);
    }
    return 0;
}

double Lightning::at(double t)
{
    return brightness(weatherFraction(t / period));
}

void Lightning::draw(QPainter &painter, const QSizeF &canvas, double t)
{
    const double b = at(t);
    if (!(b > 0.001))
        return;
    const double w = canvas.width();
    QRadialGradient flash(QPointF(0.7 * w, 0), 0.8 * w);
    flash.setColorAt(0, whiteAt(b * 0.5 / 0.4));
    flash.setColorAt(1, whiteAt(0));
    painter.fillRect(QRectF(QPointF(0, 0), canvas), flash);
}

Flakes::Flake Flakes::at(int i, const QSizeF &canvas, double t)
{
    const double xf = ((41 * i) % 100) / 100.0;
    const double p = weatherFraction(weatherFraction(0.618 * i) + t / (3.6 + 0.5 * (i % 4)));
    Flake flake;
    flake.radius = 1.2 + 0.6 * (i % 3);
    flake.centre = QPointF(8 * std::sin(1.4 * t + i) + canvas.width() * xf, (canvas.height() + 16) * p - 8);
    return flake;
}

void Flakes::draw(QPainter &painter, const QSizeF &canvas, double t)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(whiteAt(0.75));
    for (int i = 0; i < count; ++i) {
        const Flake flake = at(i, canvas, t);
        painter.drawEllipse(flake.centre, flake.radius, flake.radius);
    }
}

Stars::Star Stars::at(int i, const QSizeF &canvas, double t)
{
    Star star;
    star.centre = QPointF(canvas.width() * ((53 * i + 11) % 100) / 100.0,
                          canvas.height() * ((29 * i + 7) % 60) / 100.0);
    star.radius = i % 4 == 0 ? 1.3 : 0.8;
    const double k = 0.5 + 0.5 * std::sin(1.2 * t + 1.7 * i);
    star.opacity = 0.25 + 0.55 * k;
    return star;
}

void Stars::draw(QPainter &painter, const QSizeF &canvas, double t)
{
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const Star star = at(i, canvas, t);
        painter.setBrush(whiteAt(star.opacity));
        painter.drawEllipse(star.centre, star.radius, star.radius);
    }
}

void WeatherSkyPainter::paint(QPainter &painter, WeatherSky sky, const QSizeF &canvas, double t)
{
    const double w = canvas.width();
    const double h = canvas.height();
    const QList<QColor> colours = WeatherSkies::gradient(sky);
    QLinearGradient ground(QPointF(0, 0), QPointF(0, h));
    for (qsizetype i = 0; i < colours.size(); ++i)
        ground.setColorAt(colours.size() > 1 ? double(i) / double(colours.size() - 1) : 0, colours[i]);
    painter.fillRect(QRectF(0, 0, w, h), ground);

    painter.setPen(Qt::NoPen);
    for (const SkyLight &light : SkyLight::lights(sky)) {
        const SkyLight::Placement placed = light.at(canvas, t);
        QRadialGradient glow(placed.centre, placed.radius);
        glow.setColorAt(0, Palette::withOpacity(light.color, light.opacity));
        glow.setColorAt(0.68, Palette::withOpacity(light.color, 0));
        glow.setColorAt(1, Palette::withOpacity(light.color, 0));
        painter.setBrush(glow);
        painter.drawEllipse(placed.centre, placed.size.width() / 2, placed.size.height() / 2);
    }

    switch (sky) {
    case WeatherSky::night: Stars::draw(painter, canvas, t); break;
    case WeatherSky::rain: Streaks::draw(painter, canvas, t, 14); break;
    case WeatherSky::storm:
        Streaks::draw(painter, canvas, t, 20);
        Lightning::draw(painter, canvas, t);
        break;
    case WeatherSky::snow: Flakes::draw(painter, canvas, t); break;
    case WeatherSky::clear:
    case WeatherSky::cloudy: break;
    }
}

IdleMotion::Flicker IdleMotion::flicker(double x)
{
    if (!(x >= 0.7))
        return {1, 1};
    if (x < 0.74) {
        const double k = (x - 0.7) / 0.04;
        return {1 - 0.45 * k, 1 - 0.03 * k};
    }
    if (x < 0.78) {
        const double k = (x - 0.74) / 0.04;
        return {0.55 + 0.45 * k, 0.97 + 0.05 * k};
    }
    return {1, 1.02 - 0.02 * (x - 0.78) / 0.22};
}

IdleMotion::Pose IdleMotion::at(WeatherSymbol symbol, double t)
{
    if (!std::isfinite(t))
        t = 0;
    // A bob of 3 points, once every 8 s.
    const double bob = 3 * std::sin(2 * pi * weatherFraction(t / 8));
    Pose pose;
    switch (symbol) {
    case WeatherSymbol::sun: pose.rotation = weatherFraction(t / 30) * 360; break;
    case WeatherSymbol::snow:
        pose.rotation = weatherFraction(t / 40) * 360;
        pose.offset = bob;
        break;
    case WeatherSymbol::storm: {
        const Flicker f = flicker(weatherFraction(t / 6));
        pose.opacity = f.opacity;
        pose.scale = f.scale;
        break;
    }
    default: pose.offset = bob; break;
    }
    return pose;
}

std::array<RainDrops::Drop, 3> RainDrops::at(double t)
{
    if (!std::isfinite(t))
        t = 0;
    std::array<Drop, 3> drops;
    for (int i = 0; i < 3; ++i) {
        double p = weatherFraction(t / 1.1 - 0.35 * i);
        if (p < 0)
            p += 1;
        drops[i].offset = 12 * p * p - 2;
        drops[i].opacity = p < 0.3 ? p / 0.3 : 1 - (p - 0.3) / 0.7;
    }
    return drops;
}

void WeatherIconPainter::paint(QPainter &painter, WeatherSymbol symbol, const QRectF &frame, double t)
{
    const IdleMotion::Pose pose = IdleMotion::at(symbol, t);
    painter.save();
    painter.setOpacity(painter.opacity() * pose.opacity);
    painter.translate(frame.center() + QPointF(0, pose.offset));
    painter.rotate(pose.rotation);
    painter.scale(pose.scale, pose.scale);
    SymbolLayers::draw(painter, WeatherSymbols::iconName(symbol), QPointF(0, 0), pixels,
                       WeatherSymbols::primaryColor(symbol), WeatherStyle::sun());
    if (symbol == WeatherSymbol::rain) {
        constexpr double dropWidth = 2.5;
        constexpr double dropHeight = 7;
        constexpr double gap = 8;
        const std::array<RainDrops::Drop, 3> drops = RainDrops::at(t);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            const double x = (i - 1) * (dropWidth + gap) - dropWidth / 2;
            const double y = 22 + drops[i].offset - dropHeight / 2;
            painter.setBrush(whiteAt(drops[i].opacity));
            painter.drawPath(GlassStyle::capsule(QRectF(x, y, dropWidth, dropHeight)));
        }
    }
    painter.restore();
}

WeatherSkyView::WeatherSkyView(QQuickItem *parent) : RasterItem(parent) {}

void WeatherSkyView::setSkyName(const QString &name)
{
    const WeatherSky sky = WeatherSkies::fromName(name).value_or(WeatherSky::cloudy);
    if (m_sky == sky)
        return;
    m_sky = sky;
    Q_EMIT skyChanged();
    repaint();
}

void WeatherSkyView::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    Q_EMIT pausedChanged();
    updateTimeline();
    repaint();
}

void WeatherSkyView::setCornerRadius(double radius)
{
    if (m_cornerRadius == radius)
        return;
    m_cornerRadius = radius;
    Q_EMIT skyChanged();
    repaint();
}

void WeatherSkyView::paint(QPainter &painter) const
{
    const QSizeF canvas(width(), height());
    if (m_cornerRadius > 0)
        painter.setClipPath(GlassStyle::continuousRoundedRect(QRectF(QPointF(0, 0), canvas), m_cornerRadius));
    WeatherSkyPainter::paint(painter, m_sky, canvas, drawnTime());
}

WeatherIcon::WeatherIcon(QQuickItem *parent) : RasterItem(parent)
{
    setImplicitSize(64, 64);
}

void WeatherIcon::setSymbolName(const QString &name)
{
    const WeatherSymbol symbol = WeatherSymbols::fromName(name).value_or(WeatherSymbol::cloud);
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    Q_EMIT symbolChanged();
    repaint();
}

void WeatherIcon::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    Q_EMIT pausedChanged();
    updateTimeline();
    repaint();
}

void WeatherIcon::paint(QPainter &painter) const
{
    WeatherIconPainter::paint(painter, m_symbol, QRectF(0, 0, width(), height()), drawnTime());
}

WeatherModel::WeatherModel(WeatherPayload payload, WidgetHost *host, QObject *parent)
    : QObject(parent), m_payload(std::move(payload)),
      m_reduceMotion(host ? host->reduceMotion() : ReduceMotion::shared()->enabled()),
      m_arrived(!host || !host->clock()
                || toSeconds(host->clock()->continuousNow() - m_payload.createdAt.continuous) >= entranceWindow),
      m_days(new WidgetRows({"shortName", "title", "tabSymbol", "accessibleLabel"}, this))
{
    m_days->reset(dayRows(m_payload));
}

const WeatherPayload::Day &WeatherModel::day(const WeatherPayload &payload, qsizetype index)
{
    static const WeatherPayload::Day none;
    if (payload.days.isEmpty())
        return none;
    if (index < 0 || index >= payload.days.size())
        return payload.days.first();
    return payload.days[index];
}

void WeatherModel::select(int index)
{
    if (index == m_selected || index < 0 || index >= m_payload.days.size())
        return;
    m_selected = index;
    Q_EMIT selectedChanged();
}

} // namespace Tessaline
