#pragma once

#include "Tessaline/Motion/AudioLevelMonitor.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

class SpeechService;

// One short spoken question on a card: the words appear while they are
// heard, and the finished question goes to the caller once, trimmed. Late
// callbacks of an ended capture are dropped by a generation. Main thread.
class ProactiveAskVoice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The ask voice belongs to the proactive coordinator.")
    Q_PROPERTY(bool isListening READ isListening NOTIFY changed)
    Q_PROPERTY(QString transcript READ transcript NOTIFY changed)
public:
    // Where the question is heard. Every member is called on the main
    // thread, and so are the callbacks given to `start`.
    struct Capture
    {
        using Text = std::function<void(const QString &)>;
        std::function<void(Text partial, Text final, std::function<void()> cancelled)> start;
        // With `deliver` the source reports what it heard as final text;
        // without it the source is abandoned.
        std::function<void(bool deliver)> stop;
        // The source is still starting and hears nothing yet.
        std::function<bool()> isStarting;
        // The microphone's levels, carried for the views.
        std::function<AudioLevelMonitor *()> levels;
    };

    // Without a capture the voice makes its own on first start, over a
    // speech service of its own (made by `makeSpeech`).
    explicit ProactiveAskVoice(std::optional<Capture> capture = std::nullopt, QObject *parent = nullptr);
    explicit ProactiveAskVoice(QObject *parent) : ProactiveAskVoice(std::nullopt, parent) {}
    ~ProactiveAskVoice() override;

    // Hears the next questions through `capture` (the owner's choice for a
    // voice it did not make); a running capture is ended first.
    void setCapture(Capture capture);

    [[nodiscard]] bool isListening() const { return m_isListening; }
    [[nodiscard]] const QString &transcript() const { return m_transcript; }
    // The running capture's levels; none while not listening.
    [[nodiscard]] AudioLevelMonitor *captureLevels() const;

    // Starts listening; `onQuestion` gets the trimmed question at most once.
    // Ignored while listening.
    void start(std::function<void(const QString &question)> onQuestion);
    // Ends listening and has the question delivered (dropped while the
    // source is still starting).
    void stop();
    // Ends listening and delivers nothing.
    Q_INVOKABLE void cancel();

    // Told true when listening starts and false when it ends.
    std::function<void(bool listening)> onCaptureChanged;
    // Makes the built-in capture's speech service; unset: no capture.
    std::function<std::unique_ptr<SpeechService>()> makeSpeech;

Q_SIGNALS:
    void changed();

private:
    void finish(const QString &text);
    void setListening(bool listening);
    void setTranscript(const QString &text);
    [[nodiscard]] std::optional<Capture> builtInCapture();

    bool m_isListening = false;
    QString m_transcript;
    std::function<void(const QString &)> m_onQuestion;
    std::optional<Capture> m_capture;
    QUuid m_generation = QUuid::createUuid();
    std::unique_ptr<SpeechService> m_speech;
    QMetaObject::Connection m_partials;
};

} // namespace Tessaline
