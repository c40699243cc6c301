#include "Tessaline/Conversation/VoiceTurns.h"

#include "Tessaline/Backend/ClientErrorReporter.h"
#include "Tessaline/Backend/Connectivity.h"
#include "Tessaline/Conversation/PointedHighlight.h"
#include "Tessaline/Speech/SpeechService.h"
#include "Tessaline/Core/Logging.h"

#include <QCoreApplication>
#include <QPointer>

#include <utility>

TESSALINE_LOGGING_CATEGORY(lcSelectionContext, "SelectionContext")

namespace Tessaline {

VoiceTurns::VoiceTurns(Services services, QObject *parent)
    : QObject(parent), m_clock(services.clock), m_speech(services.speech), m_auth(services.auth),
      m_errorReporter(services.errorReporter), m_connectivity(services.connectivity), m_pointing(services.pointing)
{
}

VoiceTurns::~VoiceTurns()
{
    if (m_pointerContext)
        m_pointerContext->cancel();
}

void VoiceTurns::setAwaiting(bool awaiting)
{
    if (m_awaiting == awaiting)
        return;
    m_awaiting = awaiting;
    Q_EMIT awaitingChanged();
}

void VoiceTurns::beginAwaiting()
{
    setAwaiting(true);
    m_awaitingTimeout.cancel();
    m_awaitingTimeout = m_clock.schedule(awaitingLimit, this, [this] { endAwaiting(); });
}

void VoiceTurns::endAwaiting()
{
    m_awaitingTimeout.cancel();
    m_awaitingTimeout = {};
    setAwaiting(false);
}

void VoiceTurns::startDictation(bool holdToTalk)
{
    const QPointer<VoiceTurns> self(this);
    // Either may come from any thread: each hops to the main thread first.
    auto onFinal = [self](QString transcript) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, transcript] {
            if (self)
                self->acceptTranscript(transcript);
        }, Qt::QueuedConnection);
    };
    auto onError = [self](QString) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
            if (self)
                self->failed();
        }, Qt::QueuedConnection);
    };
    m_speech.startDictation(true, holdToTalk, std::move(onFinal), std::move(onError));
}

void VoiceTurns::cancelPointerContext()
{
    if (m_pointerContext)
        m_pointerContext->cancel();
    m_pointerContext.reset();
}

void VoiceTurns::toggleMic()
{
    conversation.markInteraction();
    if (m_speech.inputPhase() == SpeechInputPhase::listening) {
        beginAwaiting();
        m_speech.stopDictation(true);
        return;
    }
    startDictation(false);
}

void VoiceTurns::startPushToTalk(const std::optional<SelectedText> &selection)
{
    if (m_speech.inputPhase() == SpeechInputPhase::listening || conversation.isStreaming())
        return;
    conversation.markInteraction();
    cancelPointerContext();
    m_selection = selection;
    if (selection)
        qCInfo(lcSelectionContext).noquote() << "hold-to-talk started with selected text from" << selection->appName
                                           << QStringLiteral("(%1 chars)").arg(selection->text.size());
    startDictation(true);
}

void VoiceTurns::stopPushToTalk()
{
    if (m_speech.inputPhase() != SpeechInputPhase::listening)
        return;
    const QString partial = m_speech.partialTranscript().trimmed();
    if (m_speech.heardVoiceActivity() || !partial.isEmpty()) {
        beginAwaiting();
        m_speech.stopDictation(true);
        return;
    }
    rejectListening();
    if (conversation.onEmptyTurn)
        conversation.onEmptyTurn();
}

void VoiceTurns::rejectListening()
{
    conversation.markInteraction();
    cancelPointerContext();
    m_selection.reset();
    endAwaiting();
    m_speech.stopDictation(false);
}

void VoiceTurns::acceptTranscript(const QString &transcript)
{
    endAwaiting();
    const std::optional<SelectedText> selection = std::exchange(m_selection, std::nullopt);
    const QString question = transcript.trimmed();
    if (question.isEmpty()) {
        m_speech.inputLevels()->stopIdleSwell();
        conversation.setInputText({});
        conversation.markInteraction();
        if (conversation.onEmptyTurn)
            conversation.onEmptyTurn();
        return;
    }
    conversation.setInputText(question);
    conversation.markInteraction();
    QList<Attachment> attachments;
    if (selection) {
        attachments << selection->attachment();
        qCInfo(lcSelectionContext).noquote()
            << QStringLiteral("voice question sent with selected text attached (%1 chars, question %2 chars)")
                   .arg(selection->text.size())
                   .arg(question.size());
        if (conversation.onSelectionContextUsed)
            conversation.onSelectionContextUsed(selection->id);
    }
    if (m_pointerContext) {
        sendPointing(std::exchange(m_pointerContext, nullptr), question, attachments);
        return;
    }
    conversation.send(attachments, std::nullopt, nullptr);
}

QCoro::Task<void> VoiceTurns::sendPointing(std::shared_ptr<PendingValue<PointerContext>> pending, QString question,
                                           QList<Attachment> attachments)
{
    const QPointer<VoiceTurns> self(this);
    const std::optional<PointerContext> context = co_await pending->wait();
    if (!self)
        co_return;
    // The question points when the pointer moved or its words point.
    std::optional<ScreenHighlight> highlight;
    std::shared_ptr<PendingValue<ScreenHighlight>> focus;
    if (context && (context->moved || PointerContext::refersToSomethingShown(question))) {
        attachments << context->attachments();
        highlight = context->circledHighlight;
        if (highlight)
            focus = m_pointing.narrowCircle(*context, question);
    }
    conversation.send(attachments, highlight, std::move(focus));
}

void VoiceTurns::askAboutSelection(const SelectedText &selection)
{
    if (m_speech.isListeningOrActivating() || conversation.isStreaming())
        return;
    cancelPointerContext();
    m_selection = selection;
    qCInfo(lcSelectionContext).noquote() << "ask button started listening with selected text from" << selection.appName
                                       << QStringLiteral("(%1 chars)").arg(selection.text.size());
    toggleMic();
}

void VoiceTurns::ask(const QString &question, const SelectedText &selection)
{
    const QString trimmed = question.trimmed();
    if (trimmed.isEmpty() || conversation.isStreaming())
        return;
    cancelPointerContext();
    conversation.setInputText(trimmed);
    conversation.markInteraction();
    qCInfo(lcSelectionContext).noquote()
        << QStringLiteral("summary card question sent with selected text attached (%1 chars, question %2 chars)")
               .arg(selection.text.size())
               .arg(trimmed.size());
    if (conversation.onSelectionContextUsed)
        conversation.onSelectionContextUsed(selection.id);
    conversation.send({selection.attachment()}, std::nullopt, nullptr);
}

void VoiceTurns::failed()
{
    endAwaiting();
    cancelPointerContext();
    m_selection.reset();
    m_errorReporter.report(m_auth, QStringLiteral("speech"), std::nullopt);
    conversation.showFailure(!m_connectivity.isOnline());
}

} // namespace Tessaline
