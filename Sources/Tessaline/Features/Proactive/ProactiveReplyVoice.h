#pragma once

#include "Tessaline/Core/Coroutines.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

class SpeechService;

// Editing a drafted mail reply by voice: the user speaks an instruction,
// its words appear while heard, and once it is complete the draft and the
// instruction go to the refine function, whose answer replaces the draft.
// Results of a superseded capture or refine are dropped by a generation.
// Main thread.
class ProactiveReplyVoice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The reply voice belongs to the proactive coordinator.")
    Q_PROPERTY(bool isListening READ isListening NOTIFY changed)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString transcript READ transcript NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
public:
    explicit ProactiveReplyVoice(QObject *parent = nullptr);
    ~ProactiveReplyVoice() override;

    // Rewrites the draft from its text and the spoken instruction (the
    // whole new draft, or the failure's sentence).
    using Refine = std::function<QCoro::Task<std::expected<QString, QString>>(QString body, QString instruction)>;

    [[nodiscard]] const QString &body() const { return m_body; }
    [[nodiscard]] const QString &transcript() const { return m_transcript; }
    [[nodiscard]] bool isListening() const { return m_isListening; }
    [[nodiscard]] bool isWorking() const { return m_isWorking; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
    [[nodiscard]] QString errorText() const { return m_error.value_or(QString()); }
    // The shown reply draft takes dictation.
    bool isEditable = true;

    // Cancels any capture or rewrite, then holds `body` as an editable
    // draft with the function that rewrites it.
    void configure(const QString &body, Refine refine);
    // The function that rewrites the held draft; none without a draft.
    [[nodiscard]] const Refine &refine() const { return m_refine; }
    // Drops the rewrite function and empties the text (a card left).
    void reset();
    // The user's own edit of the draft in its editor.
    void setBody(const QString &body);
    // Starts listening for an instruction: with `holdToTalk` while the
    // caller holds its key, else until the user falls silent. Nothing
    // without a rewrite function, when not editable, or while listening or
    // working.
    Q_INVOKABLE void start(bool holdToTalk);
    // Ends listening and applies what was heard (nothing while the
    // microphone is still starting).
    Q_INVOKABLE void stop();
    // Drops the capture and any rewrite in flight.
    Q_INVOKABLE void cancel();

    // Told true when listening starts and false when it ends.
    std::function<void(bool starting)> onCaptureChanged;
    // Makes the voice's speech service on first start; unset: no voice.
    std::function<std::unique_ptr<SpeechService>()> makeSpeech;

    // The end of a rewrite, from its task.
    void finishRefine(const QUuid &generation, const std::expected<QString, QString> &written);

Q_SIGNALS:
    void changed();

private:
    void apply(const QString &text);
    void setListening(bool listening);
    void update(const std::function<void()> &change);

    QString m_body;
    QString m_transcript;
    bool m_isListening = false;
    bool m_isWorking = false;
    std::optional<QString> m_error;
    Refine m_refine;
    std::unique_ptr<SpeechService> m_speech;
    QMetaObject::Connection m_partials;
    std::shared_ptr<bool> m_task;
    QUuid m_generation = QUuid::createUuid();
};

} // namespace Tessaline
