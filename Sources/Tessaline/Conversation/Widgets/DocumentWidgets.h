#pragma once

#include "Tessaline/Conversation/Widgets/WidgetRows.h"
#include "Tessaline/Turn/NotchWidget.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QQuickItem;

namespace Tessaline {

class WidgetHost;

// Search results as a list of rows under an answer (the meeting-note
// search's meetings); a click on a row opens its link.
struct DriveResultsPayload
{
    struct File
    {
        // The row's identity, unique within the list.
        QString id;
        QString name;
        // The two parts of the subtitle: "kind · modified".
        QString kind;
        QString modified;
        // The link a click opens.
        QString url;
        WidgetIcon icon;
    };

    QString heading;
    QList<File> files;
    WidgetIcon icon;
    // The singular noun of the count line ("meeting").
    QString noun;
    // Offered every clicked link first; true when it took the link (the
    // meeting-note links: MeetingNotesLink::handle, set by the producer).
    std::function<bool(const QUrl &)> handleLink;
    // The conversation the card reports to (a `WidgetConversation`).
    QPointer<QObject> conversation;

    [[nodiscard]] static QString kindName() { return QStringLiteral("DriveResultsPayload"); }
    // A newer result list in the same answer takes this one's place.
    [[nodiscard]] bool replacesRepeats() const { return true; }
    [[nodiscard]] QQuickItem *makeContent(QQuickItem *parent) const;
};

// The model behind a result list: the head line, the rows, the row under
// the pointer and the click. Main thread.
class DriveResultsModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString iconName READ iconName CONSTANT)
    Q_PROPERTY(QString iconSymbol READ iconSymbol CONSTANT)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString countLine READ countLine CONSTANT)
    Q_PROPERTY(bool isEmpty READ isEmpty CONSTANT)
    // Rows: fileId, name, subtitle, iconName, iconSymbol, hovered, entryStep.
    Q_PROPERTY(QAbstractListModel *rows READ rows CONSTANT)
    Q_PROPERTY(QString hovered READ hovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion CONSTANT)
public:
    // The list's height before it scrolls.
    static constexpr double listCap = 200;

    explicit DriveResultsModel(DriveResultsPayload payload, WidgetHost *host = nullptr, QObject *parent = nullptr);

    [[nodiscard]] QString iconName() const { return m_payload.icon.name(); }
    [[nodiscard]] QString iconSymbol() const { return m_payload.icon.symbolName; }
    [[nodiscard]] QString heading() const { return m_payload.heading; }
    // "3 meetings", or "No matches".
    [[nodiscard]] QString countLine() const;
    [[nodiscard]] bool isEmpty() const { return m_payload.files.isEmpty(); }
    [[nodiscard]] QAbstractListModel *rows() const { return m_rows; }
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }
    // The id of the row under the pointer; empty for none.
    [[nodiscard]] const QString &hovered() const { return m_hovered; }

    // The pointer entered or left a row. Leaving clears only the row's own
    // highlight, so the order of one row's exit and the next one's entry
    // does not matter.
    Q_INVOKABLE void hover(const QString &fileId, bool inside);
    // A click on a row: counts as an interaction; a link that reads goes to
    // the payload's handler first, then, when it is an http or https link,
    // to the desktop. Other schemes open nothing.
    Q_INVOKABLE void open(const QString &fileId);

Q_SIGNALS:
    void hoveredChanged();

private:
    void setHovered(const QString &fileId);

    DriveResultsPayload m_payload;
    WidgetRows *m_rows;
    bool m_reduceMotion;
    QString m_hovered;
};

} // namespace Tessaline
