#pragma once

#include "Tessaline/Conversation/Widgets/ChartAccent.h"
#include "Tessaline/Conversation/Widgets/WidgetEntryClock.h"
#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Conversation/Widgets/WidgetPlotItem.h"

#include <QColor>
#include <QString>

#include <optional>

class QQuickItem;

namespace Tessaline {

// One amount measured against a target: a reading line, a capsule bar
// filled to the share and a footer; amber with a mark at the target once the
// amount is over it. Built on any thread; never changed once made.
struct ProgressPayload
{
    QString title;
    std::optional<QString> subtitle;
    double value = 0;
    // The tools never send 0.
    double target = 0;
    QString unit;
    ChartAccent accent = ChartAccent::neutral;
    std::optional<QString> caption;
    WidgetStamp createdAt;

    [[nodiscard]] static QString kindName() { return QStringLiteral("ProgressPayload"); }
    [[nodiscard]] QQuickItem *makeContent(QQuickItem *parent) const;
};

// The model behind one progress card, from the record and the entry's time.
class ProgressModel : public WidgetEntryModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString amountText READ amountText NOTIFY frameChanged)
    Q_PROPERTY(QString targetText READ targetText CONSTANT)
    Q_PROPERTY(QString percentText READ percentText NOTIFY frameChanged)
    Q_PROPERTY(QString caption READ caption CONSTANT)
    Q_PROPERTY(bool over READ isOver CONSTANT)
    Q_PROPERTY(QColor barColor READ barColor CONSTANT)
    Q_PROPERTY(double readingOpacity READ readingOpacity NOTIFY frameChanged)
    Q_PROPERTY(double barOpacity READ barOpacity NOTIFY frameChanged)
    Q_PROPERTY(double footerOpacity READ footerOpacity NOTIFY frameChanged)
    Q_PROPERTY(double contentWidth READ contentWidth NOTIFY availableChanged)
public:
    static constexpr double endTime = 1.85;
    static constexpr double trackHeight = 12;

    ProgressModel(ProgressPayload payload, WidgetHost *host, QObject *parent = nullptr);

    [[nodiscard]] const ProgressPayload &payload() const { return m_payload; }
    [[nodiscard]] QString title() const { return m_payload.title; }
    [[nodiscard]] QString subtitle() const { return m_payload.subtitle.value_or(QString()); }
    // value / target (amounts as counted), 0 for a target of 0.
    [[nodiscard]] double ratio() const;
    // Over once the ratio passes 1.0001.
    [[nodiscard]] bool isOver() const;
    // The count-up: from 0.25 s for 1.3 s, easing out.
    [[nodiscard]] static double ease(double elapsed);
    [[nodiscard]] double ease() const { return ease(elapsed()); }
    // The filled share of the track now.
    [[nodiscard]] double drawn() const;
    [[nodiscard]] QColor barColor() const;
    [[nodiscard]] QString amountText() const;
    [[nodiscard]] QString targetText() const;
    [[nodiscard]] QString percentText() const;
    [[nodiscard]] QString caption() const { return m_payload.caption.value_or(QString()); }
    [[nodiscard]] double readingOpacity() const;
    [[nodiscard]] double barOpacity() const;
    [[nodiscard]] double footerOpacity() const;
    // The fill's width on a track `trackWidth` wide: at least 3 while any
    // is drawn.
    [[nodiscard]] double fillWidth(double trackWidth) const;
    // Where the 2-point target mark starts when over; its opacity.
    [[nodiscard]] double targetMarkX(double trackWidth) const;
    [[nodiscard]] double targetMarkOpacity() const { return ease(); }
    // The content's largest width: the available width held to 340…520.
    [[nodiscard]] static double contentWidth(double available);
    [[nodiscard]] double contentWidth() const { return contentWidth(available()); }

private:
    ProgressPayload m_payload;
};

// The progress track: the groove, the fill and, when over, the target mark.
class ProgressTrack : public WidgetPlotItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit ProgressTrack(QQuickItem *parent = nullptr);

protected:
    void paint(QPainter &painter) const override;
};

} // namespace Tessaline
