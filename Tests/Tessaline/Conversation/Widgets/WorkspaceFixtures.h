#pragma once

// What the workspace cards' tests share: a conversation that writes down
// what the cards tell it, a reply voice the test scripts, and write
// functions that answer on the test's clock.

#include "Tessaline/Conversation/Widgets/EmailComposePayload.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Turn/WidgetConversation.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

namespace Tessaline::Testing {

// The conversation a card reports to, writing every call down.
class RecordingConversation : public QObject, public WidgetConversation
{
public:
    int interactions = 0;
    std::optional<QUuid> current = QUuid::createUuid();
    QList<std::pair<QString, QUuid>> saves;
    QList<QList<QUrl>> dropped;

    void markInteraction() override { ++interactions; }
    [[nodiscard]] std::optional<QUuid> currentResultID() const override { return current; }
    void finishCalendarSave(const QString &result, const QUuid &messageID) override { saves.append({result, messageID}); }
    void addDroppedFiles(const QList<QUrl> &urls) override { dropped.append(urls); }
};

// A reply voice whose state the test sets; the card's calls are written
// down ("start hold", "start tap", "stop", "cancel", "editable 0/1",
// "body <text>").
class ScriptedReplyVoice : public QObject
{
    Q_OBJECT
public:
    QString body;
    QString transcript;
    bool listening = false;
    bool working = false;
    std::optional<QString> error;
    bool editable = true;
    QStringList calls;

    void set(bool isListening, bool isWorking, const QString &heard = {}, const std::optional<QString> &failure = {})
    {
        listening = isListening;
        working = isWorking;
        transcript = heard;
        error = failure;
        Q_EMIT changed();
    }
    void setBody(const QString &text)
    {
        body = text;
        Q_EMIT changed();
    }

    [[nodiscard]] EmailReplyVoice hooks()
    {
        const QPointer<ScriptedReplyVoice> self(this);
        EmailReplyVoice voice;
        voice.body = [self] { return self ? self->body : QString(); };
        voice.setBody = [self](const QString &text) {
            if (!self)
                return;
            self->calls << QStringLiteral("body ") + text;
            self->setBody(text);
        };
        voice.transcript = [self] { return self ? self->transcript : QString(); };
        voice.isListening = [self] { return self && self->listening; };
        voice.isWorking = [self] { return self && self->working; };
        voice.error = [self] { return self ? self->error : std::nullopt; };
        voice.setEditable = [self](bool value) {
            if (!self)
                return;
            self->editable = value;
            self->calls << QStringLiteral("editable %1").arg(int(value));
        };
        voice.start = [self](bool holdToTalk) {
            if (self)
                self->calls << (holdToTalk ? QStringLiteral("start hold") : QStringLiteral("start tap"));
        };
        voice.stop = [self] {
            if (self)
                self->calls << QStringLiteral("stop");
        };
        voice.cancel = [self] {
            if (self)
                self->calls << QStringLiteral("cancel");
        };
        voice.observe = [self](QObject *context, std::function<void()> changed) {
            if (self)
                QObject::connect(self, &ScriptedReplyVoice::changed, context, std::move(changed));
        };
        return voice;
    }

Q_SIGNALS:
    void changed();
};

// A write that answers `sentence` `delay` later on `clock`.
inline QCoro::Task<QString> answerLater(QPointer<Clock> clock, Duration delay, QString sentence)
{
    if (clock)
        co_await clock->sleep(delay);
    co_return sentence;
}

} // namespace Tessaline::Testing
