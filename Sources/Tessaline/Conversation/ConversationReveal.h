#pragma once

#include "Tessaline/Conversation/ResponseReveal.h"
#include "Tessaline/Core/Clock.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace Tessaline {

class ReduceMotion;

// The word-by-word reveal of the answer being streamed: a head, in words,
// that runs after the answer's text and lets the view show the answer up to
// it. Each step closes part of the gap to a target a few words ahead of the
// text; the reveal ends once the turn has stopped and the head has reached
// the target. With reduce motion the whole answer shows at once. Main
// thread; its steps run on the injected clock.
class ConversationReveal : public QObject
{
    Q_OBJECT
public:
    // The target runs this many words ahead of the answer; each step closes
    // 1/34 of the gap, at least 0.11 words, every 0.014 s.
    static constexpr double lead = 5;
    static constexpr double catchUpDivisor = 34;
    static constexpr double minimumStep = 0.11;
    static constexpr Duration stepInterval = std::chrono::milliseconds(14);
    // The head when everything shows.
    static constexpr double everything = std::numeric_limits<double>::max();

    ConversationReveal(Clock &clock, ReduceMotion &reduceMotion, QObject *parent = nullptr);
    ~ConversationReveal() override;

    [[nodiscard]] double head() const { return m_head; }
    void setHead(double head);

    // Starts revealing the message from its first word.
    void start(const QUuid &messageID);
    // Stops revealing and shows everything.
    void showEverything();

    // What the transcript tells of the text: `added` appended to a message
    // that held `from` characters, or any other change of the messages. The
    // words are counted as the text grows, at most `countStep` characters
    // of it per step (a long piece is counted over a few steps), not afresh
    // on every step.
    void noteAppended(const QUuid &messageID, qsizetype from, const QString &added);
    void noteMessagesReplaced();
    static constexpr qsizetype countStep = 64 * 1024;

    // The text of a message of the transcript; nothing once it is gone.
    std::function<std::optional<QString>(const QUuid &messageID)> messageText;
    // Whether the answer is still streaming.
    std::function<bool()> isStreaming;

Q_SIGNALS:
    void headChanged();

private:
    struct Task;

    void step(const QUuid &messageID, std::shared_ptr<Task> task);
    void stop();
    // The words counted so far of the message's text, counting on by at
    // most `countStep` characters; `complete` tells whether that was all of it.
    [[nodiscard]] int wordCount(const QUuid &messageID, const QString &text, bool &complete);

    Clock &m_clock;
    ReduceMotion &m_reduceMotion;
    double m_head = 0;
    std::shared_ptr<Task> m_task;
    // The words of the message being revealed, counted as it grows.
    QUuid m_countedID;
    ResponseReveal::StyledStream m_countedText;
};

} // namespace Tessaline
