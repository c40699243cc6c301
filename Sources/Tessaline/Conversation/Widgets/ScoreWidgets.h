#pragma once

#include "Tessaline/Conversation/Widgets/WidgetEntryClock.h"
#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Conversation/Widgets/WidgetRows.h"
#include "Drawing/RasterItem.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class QQuickItem;

namespace Tessaline {

// A match between two sides: the state, the two sides around the
// scoreline, an optional note, a strip of figures and a breakdown by
// period. Built on any thread; never changed once made.
struct ScorePayload
{
    enum class State { final, scheduled };

    struct Side
    {
        QString name;
        std::optional<QString> abbreviation;
        // As the sport writes it ("3", "245/7", "6-4"); empty when not given.
        QString score;
        std::optional<QString> detail;
    };

    struct Period
    {
        QUuid id;
        QString label;
        QString home;
        QString away;
    };

    struct Stat
    {
        QUuid id;
        QString label;
        // Shown as it is, never read as a number.
        QString value;
        bool isHome = true;
    };

    QString title;
    std::optional<QString> subtitle;
    State state = State::final;
    Side home;
    Side away;
    QList<Period> periods;
    QList<Stat> stats;
    std::optional<QString> note;
    // Whom the note is about: true the home side, false the away side,
    // nothing for a neutral note.
    std::optional<bool> noteSide;
    WidgetStamp createdAt;

    // The state a word names: "scheduled", "upcoming", "fixture" and
    // "future" after full lower-casing (no trimming) give scheduled; any
    // other word, and no word, final.
    [[nodiscard]] static State stateFrom(const std::optional<QString> &word);

    [[nodiscard]] static QString kindName() { return QStringLiteral("ScorePayload"); }
    [[nodiscard]] QQuickItem *makeContent(QQuickItem *parent) const;
};

// The two side colours, sRGB at full opacity.
namespace ScoreColors {
[[nodiscard]] QColor home(); // 0.55, 0.36, 0.96
[[nodiscard]] QColor away(); // 0.2, 0.55, 0.95
[[nodiscard]] inline QColor of(bool isHome) { return isHome ? home() : away(); }
} // namespace ScoreColors

namespace ScoreResult {

enum class Leader { home, away, level };

// A score that is a plain count: one to three ASCII digits once spaces
// and tabs are trimmed from both ends ("7", " 12 ", "007"); nothing for
// anything else ("1000", "+3", "2.5", "245/7", digits of other scripts).
[[nodiscard]] std::optional<int> plainInteger(const QString &score);
// Who leads a final match whose scores are both plain integers; nothing
// for a scheduled match or any other score.
[[nodiscard]] std::optional<Leader> leader(const ScorePayload &payload);
// Whether a side's score is drawn dimmed: only the trailing side's is.
[[nodiscard]] bool dimmed(const ScorePayload &payload, bool isHome);
// The note's colour: the side it is about, else the leader's, else white
// at 50 %.
[[nodiscard]] QColor noteColor(const ScorePayload &payload);
// The score text of a side: an en dash for both sides of a scheduled match.
[[nodiscard]] QString scoreText(const ScorePayload &payload, bool isHome);
// "FULL TIME" or "SCHEDULED".
[[nodiscard]] QString stateText(ScorePayload::State state);

} // namespace ScoreResult

// When each part of the scoreboard enters, in seconds after the record was
// made, and how far it has come at an entry time: 1 − (1 − t)³ over the
// part's length, 1 once the time is not finite.
namespace ScoreTimetable {

struct Stage
{
    double start = 0;
    double length = 1;
};

inline constexpr Stage pill{0.2, 0.35};
inline constexpr Stage tiles{0.4, 0.4};
inline constexpr Stage centre{0.7, 0.45};
inline constexpr Stage note{1.1, 0.4};
inline constexpr Stage rule{1.1, 0.4};
[[nodiscard]] Stage stat(qint64 index);
[[nodiscard]] Stage period(qint64 index, qint64 statCount);
// 1.7 + 0.06 × stats + 0.07 × periods.
[[nodiscard]] double endTime(qint64 statCount, qint64 periodCount);
[[nodiscard]] double progress(double elapsed, Stage stage);

} // namespace ScoreTimetable

// The model behind one scoreboard, from the record and the entry's time.
class ScoreModel : public WidgetEntryModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString stateText READ stateText CONSTANT)
    Q_PROPERTY(QString homeName READ homeName CONSTANT)
    Q_PROPERTY(QString awayName READ awayName CONSTANT)
    Q_PROPERTY(QString homeAbbreviation READ homeAbbreviation CONSTANT)
    Q_PROPERTY(QString awayAbbreviation READ awayAbbreviation CONSTANT)
    Q_PROPERTY(QString homeScore READ homeScore CONSTANT)
    Q_PROPERTY(QString awayScore READ awayScore CONSTANT)
    Q_PROPERTY(bool homeDimmed READ homeDimmed CONSTANT)
    Q_PROPERTY(bool awayDimmed READ awayDimmed CONSTANT)
    Q_PROPERTY(bool hasDetails READ hasDetails CONSTANT)
    Q_PROPERTY(QString homeDetail READ homeDetail CONSTANT)
    Q_PROPERTY(QString awayDetail READ awayDetail CONSTANT)
    Q_PROPERTY(QString note READ note CONSTANT)
    Q_PROPERTY(QColor noteColor READ noteColor CONSTANT)
    Q_PROPERTY(QColor homeColor READ homeColor CONSTANT)
    Q_PROPERTY(QColor awayColor READ awayColor CONSTANT)
    // label, value, tint, reveal.
    Q_PROPERTY(QAbstractListModel *stats READ stats CONSTANT)
    // label, home, away, reveal.
    Q_PROPERTY(QAbstractListModel *periods READ periods CONSTANT)
    Q_PROPERTY(double pillOpacity READ pillOpacity NOTIFY frameChanged)
    Q_PROPERTY(double tileOpacity READ tileOpacity NOTIFY frameChanged)
    Q_PROPERTY(double centreOpacity READ centreOpacity NOTIFY frameChanged)
    Q_PROPERTY(double centreScale READ centreScale NOTIFY frameChanged)
    Q_PROPERTY(double noteOpacity READ noteOpacity NOTIFY frameChanged)
    Q_PROPERTY(double ruleOpacity READ ruleOpacity NOTIFY frameChanged)
    Q_PROPERTY(double columnWidth READ columnWidth NOTIFY availableChanged)
public:
    static constexpr double tileWidth = 96;
    static constexpr double tileHeight = 78;
    static constexpr double boardSpacing = 12;
    static constexpr double scorePixels = 27;
    static constexpr double scoreMinimumScale = 0.6;

    ScoreModel(ScorePayload payload, WidgetHost *host, QObject *parent = nullptr);

    [[nodiscard]] const ScorePayload &payload() const { return m_payload; }
    [[nodiscard]] QString title() const { return m_payload.title; }
    [[nodiscard]] QString subtitle() const { return m_payload.subtitle.value_or(QString()); }
    [[nodiscard]] QString stateText() const { return ScoreResult::stateText(m_payload.state); }
    [[nodiscard]] QString homeName() const { return m_payload.home.name; }
    [[nodiscard]] QString awayName() const { return m_payload.away.name; }
    [[nodiscard]] QString homeAbbreviation() const { return m_payload.home.abbreviation.value_or(QString()); }
    [[nodiscard]] QString awayAbbreviation() const { return m_payload.away.abbreviation.value_or(QString()); }
    [[nodiscard]] QString homeScore() const { return ScoreResult::scoreText(m_payload, true); }
    [[nodiscard]] QString awayScore() const { return ScoreResult::scoreText(m_payload, false); }
    [[nodiscard]] bool homeDimmed() const { return ScoreResult::dimmed(m_payload, true); }
    [[nodiscard]] bool awayDimmed() const { return ScoreResult::dimmed(m_payload, false); }
    // The detail row shows when either side has a detail.
    [[nodiscard]] bool hasDetails() const;
    [[nodiscard]] QString homeDetail() const { return m_payload.home.detail.value_or(QString()); }
    [[nodiscard]] QString awayDetail() const { return m_payload.away.detail.value_or(QString()); }
    [[nodiscard]] QString note() const { return m_payload.note.value_or(QString()); }
    [[nodiscard]] QColor noteColor() const { return ScoreResult::noteColor(m_payload); }
    [[nodiscard]] static QColor homeColor() { return ScoreColors::home(); }
    [[nodiscard]] static QColor awayColor() { return ScoreColors::away(); }
    [[nodiscard]] QAbstractListModel *stats() const { return m_stats; }
    [[nodiscard]] QAbstractListModel *periods() const { return m_periods; }

    [[nodiscard]] double pillOpacity() const { return ScoreTimetable::progress(elapsed(), ScoreTimetable::pill); }
    [[nodiscard]] double tileOpacity() const { return ScoreTimetable::progress(elapsed(), ScoreTimetable::tiles); }
    [[nodiscard]] double centreOpacity() const { return ScoreTimetable::progress(elapsed(), ScoreTimetable::centre); }
    // 0.96 growing to 1 with the centre's entry.
    [[nodiscard]] double centreScale() const { return 0.96 + 0.04 * centreOpacity(); }
    [[nodiscard]] double noteOpacity() const { return ScoreTimetable::progress(elapsed(), ScoreTimetable::note); }
    [[nodiscard]] double ruleOpacity() const { return ScoreTimetable::progress(elapsed(), ScoreTimetable::rule); }

    // The scoreboard's largest width: the available width held to 380…620
    // (380 for a width that is not a number).
    [[nodiscard]] static double columnWidth(double available);
    [[nodiscard]] double columnWidth() const { return columnWidth(available()); }

    // The pixel size a score is drawn at to fit `width`: 27, shrunk down
    // to 60 % of it; below that the text is cut.
    Q_INVOKABLE [[nodiscard]] static double scoreFontPixels(const QString &text, double width);

protected:
    void frameAdvanced() override;

private:
    ScorePayload m_payload;
    WidgetRows *m_stats;
    WidgetRows *m_periods;
};

// The ground of a side's tile: a rounded rectangle shading diagonally from
// the side's colour at 34 % to 8 %, edged with it at 55 %.
class ScoreTilePlate : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isHome READ isHome WRITE setHome NOTIFY isHomeChanged)
public:
    static constexpr double radius = 14;

    explicit ScoreTilePlate(QQuickItem *parent = nullptr);

    [[nodiscard]] bool isHome() const { return m_isHome; }
    void setHome(bool isHome);

Q_SIGNALS:
    void isHomeChanged();

protected:
    void paint(QPainter &painter) const override;

private:
    bool m_isHome = true;
};

} // namespace Tessaline
