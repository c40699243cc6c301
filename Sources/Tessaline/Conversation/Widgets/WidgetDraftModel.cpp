#include "Tessaline/Conversation/Widgets/WidgetDraftModel.h"

#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Turn/WidgetConversation.h"

#include "Drawing/ReduceMotion.h"

#include <QQuickItem>

#include <algorithm>

TESSALINE_LOGGING_CATEGORY(lcWidgetDrafts, "WidgetDrafts")

namespace Tessaline {

QString trimmedOfBlanks(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

WidgetDraftModel::WidgetDraftModel(QPointer<QObject> conversation, WidgetHost *host, QObject *parent)
    : QObject(parent), m_conversation(std::move(conversation)), m_clock(host ? host->clock() : nullptr),
      m_reduceMotion(host ? host->reduceMotion() : ReduceMotion::shared()->enabled())
{
    if (m_conversation && !dynamic_cast<WidgetConversation *>(m_conversation.data()))
        TESSALINE_LOG_ERROR(lcWidgetDrafts, "the card's conversation does not take widget calls");
    // Read again as each field starts: the switch may change meanwhile.
    const QPointer<WidgetHost> watched(host);
    m_readReduceMotion = [watched] { return watched ? watched->reduceMotion() : ReduceMotion::shared()->enabled(); };
}

WidgetConversation *WidgetDraftModel::conversation() const
{
    return m_conversation ? dynamic_cast<WidgetConversation *>(m_conversation.data()) : nullptr;
}

void WidgetDraftModel::markInteraction()
{
    if (WidgetConversation *host = conversation())
        host->markInteraction();
}

bool WidgetDraftModel::isWriting() const
{
    return m_status.kind == WidgetStatus::Kind::working || m_status.kind == WidgetStatus::Kind::done;
}

bool WidgetDraftModel::isTyping() const
{
    return m_typing && !m_typing->isFinished();
}

void WidgetDraftModel::setStatus(WidgetStatus status)
{
    if (m_status == status)
        return;
    m_status = std::move(status);
    Q_EMIT statusChanged();
}

void WidgetDraftModel::setTypingFields(DraftTyping::Style style, QList<DraftTyping::Field> fields)
{
    delete m_typing;
    m_typing = new DraftTyping(style, std::move(fields), m_clock, m_readReduceMotion, this);
    connect(m_typing, &DraftTyping::finished, this, &WidgetDraftModel::typingChanged);
}

void WidgetDraftModel::setShown(bool shown)
{
    if (!m_typing)
        return;
    if (shown)
        m_typing->start();
    else
        m_typing->cancel();
}

QQuickItem *WidgetDraftModel::makeView(QQuickItem *parent, const QString &viewName, WidgetDraftModel *model)
{
    if (!parent || !model) {
        delete model;
        return nullptr;
    }
    QQuickItem *item = makeWidgetView(parent, viewName, model);
    if (!item) {
        delete model;
        return nullptr;
    }
    model->setParent(item);
    const QPointer<QQuickItem> view(item);
    connect(item, &QQuickItem::visibleChanged, model, [model, view] { model->setShown(view && view->isVisible()); });
    model->setShown(item->isVisible());
    return item;
}

WidgetStatus WidgetDraftModel::Outcome::of(const QString &sentence) const
{
    if (succeeded(sentence))
        return {WidgetStatus::Kind::done, doneLabel};
    return {WidgetStatus::Kind::failed, sentence};
}

bool WidgetDraftModel::Outcome::succeeded(const QString &sentence) const
{
    return std::ranges::any_of(successPrefixes, [&](const QString &prefix) { return sentence.startsWith(prefix); });
}

void WidgetDraftModel::beginWrite(const QString &workingLabel, Write call, Outcome outcome,
                                  std::function<void(const QString &sentence)> after)
{
    // Locked before anything else, so a second press cannot start a second write.
    setStatus({WidgetStatus::Kind::working, workingLabel});
    write(this, std::move(call), std::move(outcome), std::move(after));
}

QCoro::Task<void> WidgetDraftModel::write(QPointer<WidgetDraftModel> card, Write call, Outcome outcome,
                                          std::function<void(const QString &sentence)> after)
{
    const QString sentence = co_await call();
    // The outcome is applied even when the card has left the view meanwhile.
    if (card)
        card->setStatus(outcome.of(sentence));
    if (after)
        after(sentence);
}

} // namespace Tessaline
