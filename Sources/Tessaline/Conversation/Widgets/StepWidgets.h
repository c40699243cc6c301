#pragma once

#include "Tessaline/Conversation/Widgets/WidgetEntryClock.h"
#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Conversation/Widgets/WidgetRows.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class QQuickItem;

namespace Tessaline {

// An ordered list of steps, one of which may be the current one. Built on
// any thread; never changed once made.
struct StepsPayload
{
    struct Step
    {
        QUuid id;
        QString title;
        std::optional<QString> detail;
    };

    QString title;
    std::optional<QString> subtitle;
    QList<Step> steps;
    // The number of the step to highlight, from 1; one that matches no step
    // highlights none.
    std::optional<qint64> current;
    WidgetStamp createdAt;

    [[nodiscard]] static QString kindName() { return QStringLiteral("StepsPayload"); }
    [[nodiscard]] QQuickItem *makeContent(QQuickItem *parent) const;
};

// The steps' arrival, `elapsed` seconds after the record was made: each
// step begins one stagger after the one before (2.4 s shared by the steps,
// held to 0.07…0.18 s), 0.25 s after the record, and takes 0.45 s.
struct StepFill
{
    double elapsed = 0;
    qint64 count = 0;

    static constexpr double delay = 0.25;
    static constexpr double length = 0.45;

    [[nodiscard]] double stagger() const;
    // The arrival of step `index` (from 0), 0 to 1; 1 once the time is not
    // finite.
    [[nodiscard]] double arrived(qint64 index) const;
    // When the last step is in place.
    [[nodiscard]] double endTime() const;
};

// The model behind one steps card, from the record and the entry's time.
class StepsModel : public WidgetEntryModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(bool isEmpty READ isEmpty CONSTANT)
    // number, title, detail, isCurrent, isLast, arrived.
    Q_PROPERTY(QAbstractListModel *steps READ steps CONSTANT)
    Q_PROPERTY(double contentWidth READ contentWidth NOTIFY availableChanged)
public:
    static constexpr double markerSize = 22;

    StepsModel(StepsPayload payload, WidgetHost *host, QObject *parent = nullptr);

    [[nodiscard]] const StepsPayload &payload() const { return m_payload; }
    [[nodiscard]] QString title() const { return m_payload.title; }
    [[nodiscard]] QString subtitle() const { return m_payload.subtitle.value_or(QString()); }
    [[nodiscard]] bool isEmpty() const { return m_payload.steps.isEmpty(); }
    [[nodiscard]] QAbstractListModel *steps() const { return m_steps; }
    [[nodiscard]] StepFill fill() const { return {elapsed(), m_payload.steps.size()}; }
    // Whether step `index` (from 0) is the current one.
    [[nodiscard]] bool isCurrent(qint64 index) const;
    // The content's largest width: the available width held to 380…560
    // (380 for a width that is not a number).
    [[nodiscard]] static double contentWidth(double available);
    [[nodiscard]] double contentWidth() const { return contentWidth(available()); }

protected:
    void frameAdvanced() override;

private:
    StepsPayload m_payload;
    WidgetRows *m_steps;
};

} // namespace Tessaline
