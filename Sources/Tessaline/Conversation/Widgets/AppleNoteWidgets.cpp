#include "Tessaline/Conversation/Widgets/AppleNoteWidgets.h"

#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Turn/WidgetConversation.h"

#include <QQuickItem>

namespace Tessaline {

QQuickItem *AppleNoteDraftPayload::makeContent(QQuickItem *parent) const
{
    if (!parent)
        return nullptr;
    return WidgetDraftModel::makeView(parent, QStringLiteral("AppleNoteDraftWidget"),
                                      new AppleNoteDraftModel(*this, WidgetHost::enclosing(parent)));
}

AppleNoteDraftModel::AppleNoteDraftModel(AppleNoteDraftPayload payload, WidgetHost *host, QObject *parent)
    : WidgetDraftModel(payload.conversation, host, parent), m_payload(std::move(payload))
{
    connect(this, &WidgetDraftModel::statusChanged, this, &AppleNoteDraftModel::canSaveChanged);
    connect(this, &WidgetDraftModel::typingChanged, this, &AppleNoteDraftModel::canSaveChanged);
    QList<DraftTyping::Field> fields;
    // An addition has no title field: the payload's title names the note.
    if (!isAppend())
        fields << DraftTyping::Field{m_payload.title, [this] { return m_title; },
                                     [this](const QString &text) { setField(m_title, text); }};
    fields << DraftTyping::Field{m_payload.body, [this] { return m_text; },
                                 [this](const QString &text) { setField(m_text, text); }};
    setTypingFields(DraftTyping::Style::typing, std::move(fields));
}

QString AppleNoteDraftModel::heading() const
{
    return isAppend() ? QStringLiteral("Add to note") : QStringLiteral("New note");
}

QString AppleNoteDraftModel::place() const
{
    if (isAppend())
        return QStringLiteral("Adding to \u201C%1\u201D").arg(m_payload.mode.noteTitle);
    if (!m_payload.mode.folder)
        return QStringLiteral("Notes");
    return QStringLiteral("Notes \u00B7 ") + *m_payload.mode.folder;
}

QString AppleNoteDraftModel::textPlaceholder() const
{
    return isAppend() ? QStringLiteral("Text to add") : QStringLiteral("Note");
}

QString AppleNoteDraftModel::buttonTitle() const
{
    return isAppend() ? QStringLiteral("Add") : QStringLiteral("Save");
}

QColor AppleNoteDraftModel::notesYellow()
{
    static const QColor yellow = QColor::fromRgbF(0.98f, 0.78f, 0.2f, 1.0f);
    return yellow;
}

bool AppleNoteDraftModel::canSave() const
{
    if (isLocked() || isTyping())
        return false;
    if (isAppend())
        return !m_text.trimmed().isEmpty();
    return !m_title.trimmed().isEmpty() || !m_text.trimmed().isEmpty();
}

void AppleNoteDraftModel::setField(QString &field, const QString &text)
{
    if (field == text)
        return;
    field = text;
    Q_EMIT fieldsChanged();
    Q_EMIT canSaveChanged();
    markInteraction();
}

void AppleNoteDraftModel::save()
{
    if (!canSave() || !m_payload.save)
        return;
    markInteraction();
    Write call = [save = m_payload.save, title = m_title, text = m_text] { return save(title, text); };
    const QPointer<QObject> reportTo = conversationObject();
    beginWrite(isAppend() ? QStringLiteral("Adding") : QStringLiteral("Saving"), std::move(call),
               {{AppleNoteDraftPayload::createdPrefix, AppleNoteDraftPayload::addedPrefix},
                isAppend() ? QStringLiteral("Added") : QStringLiteral("Saved")},
               [reportTo](const QString &) {
                   if (auto *host = reportTo ? dynamic_cast<WidgetConversation *>(reportTo.data()) : nullptr)
                       host->markInteraction();
               });
}

} // namespace Tessaline
