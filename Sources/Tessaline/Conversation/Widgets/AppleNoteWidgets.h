#pragma once

#include "Tessaline/Conversation/Widgets/WidgetDraftModel.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QQuickItem;

namespace Tessaline {

// A proposed write to the notes: a new note or text added to a note. The
// card writes it only when the user presses its button.
struct AppleNoteDraftPayload
{
    struct Mode
    {
        enum class Kind { create, append };
        Kind kind = Kind::create;
        // create: the folder the note goes into (none: the default place);
        // append: the title of the note the text is added to.
        std::optional<QString> folder;
        QString noteTitle;

        [[nodiscard]] static Mode create(std::optional<QString> folder) { return {Kind::create, std::move(folder), {}}; }
        [[nodiscard]] static Mode append(QString title) { return {Kind::append, std::nullopt, std::move(title)}; }
        friend bool operator==(const Mode &, const Mode &) = default;
    };

    // Title, text → the outcome sentence: "Created \"" or "Added to \""
    // begins a success. Never fails otherwise; callable from any thread.
    using Save = std::function<QCoro::Task<QString>(QString title, QString text)>;

    Mode mode;
    // create: the proposed title (may be empty); append: the note's title.
    QString title;
    // create: the note's text; append: the text to add.
    QString body;
    Save save;
    // The conversation the card reports to (a `WidgetConversation`).
    QPointer<QObject> conversation;

    static inline const QString createdPrefix = QStringLiteral("Created \"");
    static inline const QString addedPrefix = QStringLiteral("Added to \"");

    [[nodiscard]] static QString kindName() { return QStringLiteral("AppleNoteDraftPayload"); }
    [[nodiscard]] QQuickItem *makeContent(QQuickItem *parent) const;
};

// The model behind one note draft: the editable title (new notes only) and
// text, typed in when first shown, the write's status and the button. Main
// thread.
class AppleNoteDraftModel : public WidgetDraftModel
{
    Q_OBJECT
    Q_PROPERTY(bool isAppend READ isAppend CONSTANT)
    // "New note" or "Add to note".
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString place READ place CONSTANT)
    Q_PROPERTY(QString textPlaceholder READ textPlaceholder CONSTANT)
    Q_PROPERTY(QString buttonTitle READ buttonTitle CONSTANT)
    // The button's tint: sRGB 0.98, 0.78, 0.2.
    Q_PROPERTY(QColor notesYellow READ notesYellow CONSTANT)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY fieldsChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY fieldsChanged)
    Q_PROPERTY(bool locked READ isLocked NOTIFY statusChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
public:
    explicit AppleNoteDraftModel(AppleNoteDraftPayload payload, WidgetHost *host = nullptr,
                                 QObject *parent = nullptr);

    [[nodiscard]] bool isAppend() const { return m_payload.mode.kind == AppleNoteDraftPayload::Mode::Kind::append; }
    [[nodiscard]] QString heading() const;
    // Where the text goes: "Adding to “Title”", "Notes" or "Notes · Folder".
    [[nodiscard]] QString place() const;
    [[nodiscard]] QString textPlaceholder() const;
    [[nodiscard]] QString buttonTitle() const;
    [[nodiscard]] static QColor notesYellow();

    [[nodiscard]] const QString &title() const { return m_title; }
    [[nodiscard]] const QString &text() const { return m_text; }
    void setTitle(const QString &text) { setField(m_title, text); }
    void setText(const QString &text) { setField(m_text, text); }

    [[nodiscard]] bool isLocked() const { return isWriting(); }
    // Not locked, the typing-in over, and text to add (append) or a title
    // or text other than white space (create).
    [[nodiscard]] bool canSave() const;

    // The Save / Add button.
    Q_INVOKABLE void save();

Q_SIGNALS:
    void fieldsChanged();
    void canSaveChanged();

private:
    void setField(QString &field, const QString &text);

    AppleNoteDraftPayload m_payload;
    QString m_title;
    QString m_text;
};

} // namespace Tessaline
