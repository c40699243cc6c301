#include "Tessaline/Conversation/ConversationReveal.h"

#include "Tessaline/Conversation/ResponseReveal.h"
#include "Drawing/ReduceMotion.h"

#include <algorithm>

namespace Tessaline {

// The running reveal: each step schedules the next.
struct ConversationReveal::Task
{
    bool cancelled = false;
    ScheduledWork step;

    void cancel()
    {
        cancelled = true;
        step.cancel();
    }
};

ConversationReveal::ConversationReveal(Clock &clock, ReduceMotion &reduceMotion, QObject *parent)
    : QObject(parent), m_clock(clock), m_reduceMotion(reduceMotion)
{
}

ConversationReveal::~ConversationReveal()
{
    stop();
}

void ConversationReveal::setHead(double head)
{
    if (m_head == head)
        return;
    m_head = head;
    Q_EMIT headChanged();
}

void ConversationReveal::stop()
{
    if (m_task)
        m_task->cancel();
}

void ConversationReveal::showEverything()
{
    stop();
    setHead(everything);
}

void ConversationReveal::start(const QUuid &messageID)
{
    stop();
    setHead(0);
    auto task = std::make_shared<Task>();
    m_task = task;
    task->step = m_clock.schedule(Duration::zero(), this, [this, messageID, task] {
        if (task->cancelled)
            return;
        if (m_reduceMotion.enabled()) {
            setHead(everything);
            return;
        }
        step(messageID, task);
    });
}

void ConversationReveal::step(const QUuid &messageID, std::shared_ptr<Task> task)
{
    if (task->cancelled)
        return;
    const std::optional<QString> text = messageText ? messageText(messageID) : std::nullopt;
    if (!text)
        return;
    bool counted = false;
    const double target = wordCount(messageID, *text, counted) + lead;
    if (m_head < target)
        setHead(m_head + std::max((target - m_head) / catchUpDivisor, minimumStep));
    const bool streaming = isStreaming && isStreaming();
    if (!streaming && counted && target <= m_head)
        return;
    task->step = m_clock.schedule(stepInterval, this, [this, messageID, task] { step(messageID, task); });
}

int ConversationReveal::wordCount(const QUuid &messageID, const QString &text, bool &complete)
{
    if (m_countedID != messageID || m_countedText.length() > text.size()) {
        m_countedText.clear();
        m_countedID = messageID;
    }
    if (const qsizetype from = m_countedText.length(); from < text.size()) {
        qsizetype length = std::min(countStep, text.size() - from);
        // Never half of a surrogate pair.
        if (from + length < text.size() && text.at(from + length - 1).isHighSurrogate())
            ++length;
        (void)m_countedText.append(text.mid(from, length));
    }
    complete = m_countedText.length() == text.size();
    return m_countedText.wordCount();
}

void ConversationReveal::noteAppended(const QUuid &messageID, qsizetype from, const QString &)
{
    // Counted at the next steps; text that did not grow at its end is
    // counted afresh.
    if (m_countedID == messageID && m_countedText.length() > from)
        noteMessagesReplaced();
}

void ConversationReveal::noteMessagesReplaced()
{
    m_countedID = QUuid();
    m_countedText.clear();
}

} // namespace Tessaline
