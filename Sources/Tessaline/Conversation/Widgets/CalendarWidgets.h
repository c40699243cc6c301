#pragma once

#include "Tessaline/Turn/NotchWidget.h"
#include "Tessaline/Features/Calendar/CalendarEventTiming.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include "Tessaline/Core/Coroutines.h"

#include <functional>
#include <optional>

class QQuickItem;

namespace Tessaline {

class WidgetConversation;

// The card's two forms of a time, both in the event's zone: the display form
// "Tue 4 Mar, 14:30" that the user edits, and the wire form (ISO 8601 with
// offset) that the write gets.
namespace CalendarWidgetFormat {

inline const QString displayPattern = QStringLiteral("EEE d MMM, HH:mm");

// The wire form of an edited text, or nothing when it names no usable time:
// any text the timing reads, the untouched display form of `reference`
// (seconds kept), or a display form read in the reference's year.
[[nodiscard]] std::optional<QString> iso(const QString &text, const QDateTime &reference, const QTimeZone &timeZone);
// The display form of a wire-form text; the text itself when unreadable.
[[nodiscard]] QString friendly(const QString &wire, const QTimeZone &timeZone);

} // namespace CalendarWidgetFormat

// An editable new (or changed) event: the card shows it and writes it only
// when the user presses its button.
struct CalendarComposePayload
{
    // Title, wire-form start and end, notes (nothing when empty) → the
    // outcome sentence.
    using Create = std::function<QCoro::Task<QString>(QString title, QString start, std::optional<QString> end,
                                                      std::optional<QString> notes)>;

    WidgetIcon icon;
    QString title;
    CalendarEventTiming timing;
    QString notes;
    QString heading;
    std::optional<QString> calendarName;
    QString saveTitle;
    QString workingLabel;
    QString doneLabel;
    // The write succeeded when its sentence begins with this.
    QString successPrefix;
    Create create;
    // The conversation the card reports to (a `WidgetConversation`), set by
    // whoever makes the card.
    QPointer<QObject> conversation;

    [[nodiscard]] static QString kindName() { return QStringLiteral("CalendarComposePayload"); }
    // CalendarComposeWidget (module Tessaline.Widgets) over a new card model,
    // under `parent`, reporting to `conversation`.
    [[nodiscard]] QQuickItem *makeContent(QQuickItem *parent) const;
};

// The model behind one compose card: the editable fields, the write's
// status and the Save action. Main thread.
class CalendarComposeModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString iconName READ iconName CONSTANT)
    Q_PROPERTY(QString calendarLabel READ calendarLabel CONSTANT)
    Q_PROPERTY(QString saveTitle READ saveTitle CONSTANT)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY fieldsChanged)
    Q_PROPERTY(QString start READ start WRITE setStart NOTIFY fieldsChanged)
    Q_PROPERTY(QString end READ end WRITE setEnd NOTIFY fieldsChanged)
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY fieldsChanged)
    // "idle", "working", "done" or "failed".
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool locked READ isLocked NOTIFY statusChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY canAddChanged)
    // The notes row shows while there are notes or the card is editable.
    Q_PROPERTY(bool showsNotes READ showsNotes NOTIFY canAddChanged)
public:
    // Reports to the payload's conversation; does nothing towards it once it
    // is gone.
    explicit CalendarComposeModel(CalendarComposePayload payload, QObject *parent = nullptr);

    [[nodiscard]] const CalendarComposePayload &payload() const { return m_payload; }
    [[nodiscard]] QString heading() const { return m_payload.heading; }
    [[nodiscard]] QString iconName() const { return m_payload.icon.name(); }
    // The calendar's name, else the service's.
    [[nodiscard]] QString calendarLabel() const;
    [[nodiscard]] QString saveTitle() const { return m_payload.saveTitle; }

    [[nodiscard]] const QString &title() const { return m_title; }
    [[nodiscard]] const QString &start() const { return m_start; }
    [[nodiscard]] const QString &end() const { return m_end; }
    [[nodiscard]] const QString &notes() const { return m_notes; }
    void setTitle(const QString &text) { setField(m_title, text); }
    void setStart(const QString &text) { setField(m_start, text); }
    void setEnd(const QString &text) { setField(m_end, text); }
    void setNotes(const QString &text) { setField(m_notes, text); }

    [[nodiscard]] const WidgetStatus &status() const { return m_status; }
    [[nodiscard]] QString statusKind() const { return m_status.kindName(); }
    [[nodiscard]] QString statusText() const { return m_status.text; }
    [[nodiscard]] bool isLocked() const;
    // The timing the fields describe now.
    [[nodiscard]] std::optional<CalendarEventTiming> editedTiming() const;
    [[nodiscard]] bool canAdd() const;
    [[nodiscard]] bool showsNotes() const { return !m_notes.isEmpty() || !isLocked(); }

    // The Save button.
    Q_INVOKABLE void add();

Q_SIGNALS:
    void fieldsChanged();
    void statusChanged();
    void canAddChanged();

private:
    static QCoro::Task<void> write(QPointer<CalendarComposeModel> card, CalendarComposePayload payload,
                                   QPointer<QObject> conversation, QString title, QString start, QString end,
                                   std::optional<QString> notes, std::optional<QUuid> messageID);
    void setField(QString &field, const QString &text);
    void setStatus(WidgetStatus status);
    [[nodiscard]] WidgetConversation *conversation() const;

    CalendarComposePayload m_payload;
    QString m_title;
    QString m_start;
    QString m_end;
    QString m_notes;
    WidgetStatus m_status;
};

} // namespace Tessaline
