#include "Tessaline/Conversation/Widgets/ScoreWidgets.h"

#include "Tessaline/Core/IcuText.h"
#include "Tessaline/Kit/DigitText.h"
#include "Tessaline/Kit/Glass.h"
#include "Tessaline/Kit/Palette.h"

#include <QLinearGradient>
#include <QPainter>

#include <unicode/locid.h>

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

enum StatRole { statLabelRole, statValueRole, statColorRole, statOpacityRole };
enum PeriodRole { periodLabelRole, periodHomeRole, periodAwayRole, periodOpacityRole };

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool present(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

} // namespace

ScorePayload::State ScorePayload::stateFrom(const std::optional<QString> &word)
{
    if (!word)
        return State::final;
    icu::UnicodeString lowered = toIcu(*word);
    lowered.toLower(icu::Locale::getRoot());
    const QString text = fromIcu(lowered);
    for (const char16_t *scheduled : {u"scheduled", u"upcoming", u"fixture", u"future"})
        if (text == QStringView(scheduled))
            return State::scheduled;
    return State::final;
}

QQuickItem *ScorePayload::makeContent(QQuickItem *parent) const
{
    return makeEntryView<ScoreModel>(parent, QStringLiteral("ScoreWidget"), *this);
}

QColor ScoreColors::home()
{
    static const QColor colour = QColor::fromRgbF(0.55f, 0.36f, 0.96f);
    return colour;
}

QColor ScoreColors::away()
{
    static const QColor colour = QColor::fromRgbF(0.2f, 0.55f, 0.95f);
    return colour;
}

std::optional<int> ScoreResult::plainInteger(const QString &score)
{
    qsizetype begin = 0;
    qsizetype end = score.size();
    while (begin < end && isBlank(score[begin]))
        ++begin;
    while (end > begin && isBlank(score[end - 1]))
        --end;
    const qsizetype length = end - begin;
    if (length < 1 || length > 3)
        return std::nullopt;
    int value = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = score[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return value;
}

std::optional<ScoreResult::Leader> ScoreResult::leader(const ScorePayload &payload)
{
    if (payload.state == ScorePayload::State::scheduled)
        return std::nullopt;
    const std::optional<int> home = plainInteger(payload.home.score);
    const std::optional<int> away = plainInteger(payload.away.score);
    if (!home || !away)
        return std::nullopt;
    if (*home > *away)
        return Leader::home;
    if (*away > *home)
        return Leader::away;
    return Leader::level;
}

bool ScoreResult::dimmed(const ScorePayload &payload, bool isHome)
{
    const std::optional<Leader> ahead = leader(payload);
    return ahead == (isHome ? Leader::away : Leader::home);
}

QColor ScoreResult::noteColor(const ScorePayload &payload)
{
    if (payload.noteSide)
        return ScoreColors::of(*payload.noteSide);
    switch (leader(payload).value_or(Leader::level)) {
    case Leader::home: return ScoreColors::home();
    case Leader::away: return ScoreColors::away();
    case Leader::level: break;
    }
    return Palette::withOpacity(Qt::white, 0.5);
}

QString ScoreResult::scoreText(const ScorePayload &payload, bool isHome)
{
    if (payload.state == ScorePayload::State::scheduled)
        return QStringLiteral("–");
    return isHome ? payload.home.score : payload.away.score;
}

QString ScoreResult::stateText(ScorePayload::State state)
{
    return state == ScorePayload::State::scheduled ? QStringLiteral("SCHEDULED") : QStringLiteral("FULL TIME");
}

ScoreTimetable::Stage ScoreTimetable::stat(qint64 index)
{
    return {1.2 + 0.06 * double(index), 0.35};
}

ScoreTimetable::Stage ScoreTimetable::period(qint64 index, qint64 statCount)
{
    return {1.2 + 0.06 * double(statCount) + 0.07 * double(index), 0.35};
}

double ScoreTimetable::endTime(qint64 statCount, qint64 periodCount)
{
    return 1.7 + 0.06 * double(statCount) + 0.07 * double(periodCount);
}

double ScoreTimetable::progress(double elapsed, Stage stage)
{
    if (!std::isfinite(elapsed))
        return 1;
    const double t = std::clamp((elapsed - stage.start) / stage.length, 0.0, 1.0);
    return 1 - std::pow(1 - t, 3);
}

ScoreModel::ScoreModel(ScorePayload payload, WidgetHost *host, QObject *parent)
    : WidgetEntryModel(host, payload.createdAt, ScoreTimetable::endTime(payload.stats.size(), payload.periods.size()),
                       parent),
      m_payload(std::move(payload)), m_stats(new WidgetRows({"label", "value", "tint", "reveal"}, this)),
      m_periods(new WidgetRows({"label", "home", "away", "reveal"}, this))
{
    QList<QVariantList> stats;
    for (const ScorePayload::Stat &stat : std::as_const(m_payload.stats))
        stats << QVariantList{stat.label, stat.value, ScoreColors::of(stat.isHome), 0.0};
    m_stats->reset(std::move(stats));
    QList<QVariantList> periods;
    for (const ScorePayload::Period &period : std::as_const(m_payload.periods))
        periods << QVariantList{period.label, period.home, period.away, 0.0};
    m_periods->reset(std::move(periods));
    frameAdvanced();
}

bool ScoreModel::hasDetails() const
{
    return present(m_payload.home.detail) || present(m_payload.away.detail);
}

double ScoreModel::columnWidth(double available)
{
    if (std::isnan(available))
        return 380;
    return std::clamp(available, 380.0, 620.0);
}

double ScoreModel::scoreFontPixels(const QString &text, double width)
{
    const double natural = TextMeasurer::width(text, TextMeasurer::font(scorePixels, QFont::DemiBold));
    if (!(natural > 0) || !(width > 0) || natural <= width)
        return scorePixels;
    return scorePixels * std::max(width / natural, scoreMinimumScale);
}

void ScoreModel::frameAdvanced()
{
    const double at = elapsed();
    for (int i = 0; i < m_stats->count(); ++i)
        m_stats->set(i, statOpacityRole, ScoreTimetable::progress(at, ScoreTimetable::stat(i)));
    const qint64 statCount = m_payload.stats.size();
    for (int j = 0; j < m_periods->count(); ++j)
        m_periods->set(j, periodOpacityRole, ScoreTimetable::progress(at, ScoreTimetable::period(j, statCount)));
}

ScoreTilePlate::ScoreTilePlate(QQuickItem *parent) : RasterItem(parent) {}

void ScoreTilePlate::setHome(bool isHome)
{
    if (m_isHome == isHome)
        return;
    m_isHome = isHome;
    Q_EMIT isHomeChanged();
    repaint();
}

void ScoreTilePlate::paint(QPainter &painter) const
{
    const QColor colour = ScoreColors::of(m_isHome);
    const QRectF frame(0, 0, width(), height());
    QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
    gradient.setColorAt(0, Palette::withOpacity(colour, 0.34));
    gradient.setColorAt(1, Palette::withOpacity(colour, 0.08));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(GlassStyle::continuousRoundedRect(frame, radius));
    // The outline inside the edge.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Palette::withOpacity(colour, 0.55), 1));
    painter.drawPath(GlassStyle::continuousRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
}

} // namespace Tessaline
