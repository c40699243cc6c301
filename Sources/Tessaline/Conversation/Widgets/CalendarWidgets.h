#pragma once

#include "Tessaline/Conversation/Widgets/WidgetDraftModel.h"
#include "Tessaline/Conversation/Widgets/WidgetRows.h"
#include "Tessaline/Features/Calendar/CalendarEventTiming.h"
#include "Tessaline/Turn/NotchWidget.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "Tessaline/Core/Coroutines.h"

#include <functional>
#include <optional>

class QQuickItem;

namespace Tessaline {

class WidgetHost;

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

// The name a calendar card shows for its calendar: the name when there is
// one, else the service's ("Google Calendar", or the local calendars').
[[nodiscard]] QString calendarLabel(const std::optional<QString> &calendarName, const WidgetIcon &icon);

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

// The model behind one compose card: the editable fields, typed in when the
// card is first shown (title, start, end, notes), the write's status and the
// Save action. Main thread.
class CalendarComposeModel : public WidgetDraftModel
{
    Q_OBJECT
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString iconName READ iconName CONSTANT)
    Q_PROPERTY(QString calendarLabel READ calendarLabel CONSTANT)
    Q_PROPERTY(QColor calendarColor READ calendarColor CONSTANT)
    Q_PROPERTY(QString saveTitle READ saveTitle CONSTANT)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY fieldsChanged)
    Q_PROPERTY(QString start READ start WRITE setStart NOTIFY fieldsChanged)
    Q_PROPERTY(QString end READ end WRITE setEnd NOTIFY fieldsChanged)
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY fieldsChanged)
    Q_PROPERTY(bool locked READ isLocked NOTIFY statusChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY canAddChanged)
    // The notes row shows while there are notes or the card is editable.
    Q_PROPERTY(bool showsNotes READ showsNotes NOTIFY canAddChanged)
public:
    // Reports to the payload's conversation; does nothing towards it once it
    // is gone. The host gives the typing-in its clock.
    explicit CalendarComposeModel(CalendarComposePayload payload, WidgetHost *host = nullptr,
                                  QObject *parent = nullptr);

    [[nodiscard]] const CalendarComposePayload &payload() const { return m_payload; }
    [[nodiscard]] QString heading() const { return m_payload.heading; }
    [[nodiscard]] QString iconName() const { return m_payload.icon.name(); }
    [[nodiscard]] QString calendarLabel() const;
    // The dot beside the calendar's name.
    [[nodiscard]] QColor calendarColor() const;
    [[nodiscard]] QString saveTitle() const { return m_payload.saveTitle; }

    [[nodiscard]] const QString &title() const { return m_title; }
    [[nodiscard]] const QString &start() const { return m_start; }
    [[nodiscard]] const QString &end() const { return m_end; }
    [[nodiscard]] const QString &notes() const { return m_notes; }
    void setTitle(const QString &text) { setField(m_title, text); }
    void setStart(const QString &text) { setField(m_start, text); }
    void setEnd(const QString &text) { setField(m_end, text); }
    void setNotes(const QString &text) { setField(m_notes, text); }

    [[nodiscard]] bool isLocked() const { return isWriting(); }
    // The timing the fields describe now.
    [[nodiscard]] std::optional<CalendarEventTiming> editedTiming() const;
    // A title other than blanks, a readable timing, not locked, and the
    // typing-in over (what is saved is what the card shows).
    [[nodiscard]] bool canAdd() const;
    [[nodiscard]] bool showsNotes() const { return !m_notes.isEmpty() || !isLocked(); }

    // The Save button.
    Q_INVOKABLE void add();

Q_SIGNALS:
    void fieldsChanged();
    void canAddChanged();

private:
    void setField(QString &field, const QString &text);

    CalendarComposePayload m_payload;
    QString m_title;
    QString m_start;
    QString m_end;
    QString m_notes;
};

// One event occurrence the assistant proposes to delete; the card deletes
// it only when the user presses its button.
struct CalendarDeletePayload
{
    // Deletes the occurrence → the outcome sentence; "Deleted \"" begins a
    // success.
    using Delete = std::function<QCoro::Task<QString>()>;

    QString title;
    // The occurrence's day and time, shown as it is.
    QString when;
    QString calendarName;
    // Only the shown occurrence of a repeating event is deleted.
    bool repeats = false;
    Delete deleteEvent;
    // The conversation the card reports to (a `WidgetConversation`).
    QPointer<QObject> conversation;

    static inline const QString successPrefix = QStringLiteral("Deleted \"");

    [[nodiscard]] static QString kindName() { return QStringLiteral("CalendarDeletePayload"); }
    [[nodiscard]] QQuickItem *makeContent(QQuickItem *parent) const;
};

// The model behind one delete confirmation: the event, the deletion's
// status and the Delete action. Main thread.
class CalendarDeleteModel : public WidgetDraftModel
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString when READ when CONSTANT)
    Q_PROPERTY(QString calendarName READ calendarName CONSTANT)
    Q_PROPERTY(QColor calendarColor READ calendarColor CONSTANT)
    Q_PROPERTY(bool repeats READ repeats CONSTANT)
    Q_PROPERTY(bool canDelete READ canDelete NOTIFY statusChanged)
    // The button's tint: sRGB 0.85, 0.25, 0.22.
    Q_PROPERTY(QColor deleteTint READ deleteTint CONSTANT)
public:
    explicit CalendarDeleteModel(CalendarDeletePayload payload, WidgetHost *host = nullptr, QObject *parent = nullptr);

    [[nodiscard]] QString title() const { return m_payload.title; }
    [[nodiscard]] QString when() const { return m_payload.when; }
    [[nodiscard]] QString calendarName() const { return m_payload.calendarName; }
    [[nodiscard]] QColor calendarColor() const;
    [[nodiscard]] bool repeats() const { return m_payload.repeats; }
    // Not while the deletion runs (and there is no button once done).
    [[nodiscard]] bool canDelete() const { return !isWriting(); }
    [[nodiscard]] static QColor deleteTint();

    // The Delete button.
    Q_INVOKABLE void remove();

private:
    CalendarDeletePayload m_payload;
};

// The user's coming events as a read-only list under an answer.
struct CalendarReadPayload
{
    struct Event
    {
        // The occurrence's id: the row's identity.
        QString id;
        QString title;
        // The day and time labels as the calendar service wrote them.
        QString day;
        QString time;
        // The calendar holding it; also the key of its colour.
        std::optional<QString> calendar;
    };

    WidgetIcon icon;
    QString heading;
    QList<Event> events;

    [[nodiscard]] static QString kindName() { return QStringLiteral("CalendarReadPayload"); }
    // A newer event list in the same answer takes this one's place.
    [[nodiscard]] bool replacesRepeats() const { return true; }
    [[nodiscard]] QQuickItem *makeContent(QQuickItem *parent) const;
};

// The model behind an event list: the head line and the rows with their
// colours and entry steps. Main thread.
class CalendarReadModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString iconName READ iconName CONSTANT)
    Q_PROPERTY(QString iconSymbol READ iconSymbol CONSTANT)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString countLine READ countLine CONSTANT)
    Q_PROPERTY(bool isEmpty READ isEmpty CONSTANT)
    // Rows: eventId, title, day, time, calendar (the name when shown, else
    // empty), accent (a colour), entryStep.
    Q_PROPERTY(QAbstractListModel *rows READ rows CONSTANT)
    Q_PROPERTY(bool reduceMotion READ reduceMotion CONSTANT)
public:
    // The list's height before it scrolls.
    static constexpr double listCap = 210;

    explicit CalendarReadModel(CalendarReadPayload payload, WidgetHost *host = nullptr, QObject *parent = nullptr);

    [[nodiscard]] QString iconName() const { return m_payload.icon.name(); }
    [[nodiscard]] QString iconSymbol() const { return m_payload.icon.symbolName; }
    [[nodiscard]] QString heading() const { return m_payload.heading; }
    // "3 events", or "No events".
    [[nodiscard]] QString countLine() const;
    [[nodiscard]] bool isEmpty() const { return m_payload.events.isEmpty(); }
    [[nodiscard]] QAbstractListModel *rows() const { return m_rows; }
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }

    // The colour of an event's row: its calendar's, or its title's when it
    // has no calendar.
    [[nodiscard]] static QColor accent(const CalendarReadPayload::Event &event);

private:
    CalendarReadPayload m_payload;
    WidgetRows *m_rows;
    bool m_reduceMotion;
};

} // namespace Tessaline
