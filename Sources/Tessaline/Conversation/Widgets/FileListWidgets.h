#pragma once

#include "Tessaline/Conversation/Widgets/WidgetRows.h"
#include "Tessaline/Turn/NotchWidget.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

class QQuickItem;

namespace Tessaline {

class Clock;
class WidgetHost;

// Local files a search found, as a compact table under an answer: name,
// size and date per row, and on the hovered row Open and Attach.
struct FileListPayload
{
    struct Item
    {
        QUuid id;
        QString name;
        // Absolute path; Open and Attach make a file link of it.
        QString path;
        // "pdf", "image", "doc", "sheet", "code", "text", "archive", or
        // another word (the generic document icon).
        QString category;
        qint64 sizeBytes = 0;
        QDateTime modified;
    };

    static constexpr double rowHeight = 34;
    // The rows' area before it scrolls: eight rows.
    static constexpr double listCap = 272;

    QString title;
    QList<Item> items;
    // When the list was made; kept, not shown.
    QDateTime createdAt;
    // The conversation the card reports to (a `WidgetConversation`); Attach
    // adds to its pending attachments.
    QPointer<QObject> conversation;

    [[nodiscard]] static QString kindName() { return QStringLiteral("FileListPayload"); }
    [[nodiscard]] std::optional<double> preferredWidth() const { return 560; }
    // min(count, 8) × 34 + 118.
    [[nodiscard]] std::optional<double> preferredHeight() const;
    [[nodiscard]] bool replacesRepeats() const { return true; }
    [[nodiscard]] QQuickItem *makeContent(QQuickItem *parent) const;
};

// The texts of a file row.
namespace FileRowText {

// The symbol of a category word (compared exactly).
[[nodiscard]] QString glyph(const QString &category);
// The date as the row shows it, in the user's locale and time zone: "h:mm a"
// on the day of `now`, "d MMM" within its year, "d MMM yyyy" before.
[[nodiscard]] QString date(const QDateTime &modified, const QDateTime &now);
// Decimal sizes in KB, MB or GB: "Zero KB"; below a megabyte whole
// kilobytes, at least "1 KB"; megabytes with one decimal, gigabytes with
// two, trailing zero decimals dropped; the locale's separators.
[[nodiscard]] QString size(qint64 bytes);
// "— 1 item", "— 12 items".
[[nodiscard]] QString count(qsizetype items);

} // namespace FileRowText

// The model behind a file list: the header, the rows with their texts,
// stripes and the hovered row, and the two row actions. Main thread.
class FileListModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString countLabel READ countLabel CONSTANT)
    // Rows: itemId, name, glyph, sizeText, dateText, striped, hovered, entryStep.
    Q_PROPERTY(QAbstractListModel *rows READ rows CONSTANT)
    Q_PROPERTY(QString hovered READ hovered NOTIFY hoveredChanged)
    Q_PROPERTY(double rowHeight READ rowHeight CONSTANT)
    Q_PROPERTY(double listCap READ listCap CONSTANT)
    Q_PROPERTY(bool reduceMotion READ reduceMotion CONSTANT)
public:
    // `host` gives the clock whose wall time the dates are told against.
    explicit FileListModel(FileListPayload payload, WidgetHost *host = nullptr, QObject *parent = nullptr);

    [[nodiscard]] QString title() const { return m_payload.title; }
    [[nodiscard]] QString countLabel() const { return FileRowText::count(m_payload.items.size()); }
    [[nodiscard]] QAbstractListModel *rows() const { return m_rows; }
    [[nodiscard]] const QString &hovered() const { return m_hovered; }
    [[nodiscard]] static double rowHeight() { return FileListPayload::rowHeight; }
    [[nodiscard]] static double listCap() { return FileListPayload::listCap; }
    [[nodiscard]] bool reduceMotion() const { return m_reduceMotion; }

    // The pointer entered or left a row; leaving clears only its own
    // highlight.
    Q_INVOKABLE void hover(const QString &itemId, bool inside);
    // Opens the file with its default application; a program (an
    // executable file, a .desktop entry) is shown in the file manager
    // instead, never started. Counts as an interaction.
    Q_INVOKABLE void open(const QString &itemId);
    // Adds the file to the conversation's pending attachments.
    Q_INVOKABLE void attach(const QString &itemId);

    // Whether opening the file would start a program.
    [[nodiscard]] static bool isLaunchable(const QString &path);

Q_SIGNALS:
    void hoveredChanged();

private:
    [[nodiscard]] const FileListPayload::Item *item(const QString &itemId) const;
    void setHovered(const QString &itemId);

    FileListPayload m_payload;
    QPointer<Clock> m_clock;
    WidgetRows *m_rows;
    bool m_reduceMotion;
    QString m_hovered;
};

} // namespace Tessaline
