#include "Tessaline/Features/QuitFeedback/QuitFeedback.h"

#include "Tessaline/Core/Characters.h"

#include <QCoreApplication>

namespace Tessaline {

namespace {

QCoro::Task<void> sendNothing(QString, CancellationHandle)
{
    co_return;
}

void quitApplication()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

} // namespace

QuitFeedback::QuitFeedback(Clock &clock, QObject *parent)
    : QObject(parent), send(sendNothing), terminate(quitApplication), m_clock(clock)
{
}

QuitFeedback::~QuitFeedback()
{
    m_focus.cancel();
}

void QuitFeedback::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT textChanged();
    updateCanSubmit();
}

bool QuitFeedback::canSubmit() const
{
    return !m_isSending && !m_text.trimmed().isEmpty();
}

void QuitFeedback::updateCanSubmit()
{
    const bool now = canSubmit();
    if (m_canSubmit == now)
        return;
    m_canSubmit = now;
    Q_EMIT canSubmitChanged();
}

void QuitFeedback::setPresented(bool presented)
{
    if (m_isPresented == presented)
        return;
    m_isPresented = presented;
    Q_EMIT isPresentedChanged();
}

void QuitFeedback::setSending(bool sending)
{
    if (m_isSending == sending)
        return;
    m_isSending = sending;
    Q_EMIT isSendingChanged();
    updateCanSubmit();
}

void QuitFeedback::present()
{
    setText(QString());
    setSending(false);
    setPresented(true);
}

void QuitFeedback::cancel()
{
    if (!m_isPresented || m_isSending)
        return;
    setPresented(false);
    if (onCancel)
        onCancel();
}

void QuitFeedback::submitAndQuit()
{
    if (!canSubmit())
        return;
    setSending(true);
    submit(QPointer<QuitFeedback>(this), noteToSend(m_text));
}

QCoro::Task<void> QuitFeedback::submit(QPointer<QuitFeedback> self, QString note)
{
    const CancellationHandle cancel = CancellationHandle::create();
    ScheduledWork limit = self->m_clock.schedule(sendTimeLimit, [cancel] { cancel.cancel(); }, self.data());
    // A copy: the delegate may replace the operation while it runs.
    const Send operation = self->send;
    if (operation)
        co_await operation(note, cancel);
    limit.cancel();
    if (!self)
        co_return;
    self->setPresented(false);
    if (self->terminate)
        self->terminate();
}

void QuitFeedback::skipAndQuit()
{
    if (m_isSending)
        return;
    setPresented(false);
    if (terminate)
        terminate();
}

void QuitFeedback::cardAppeared()
{
    m_focus.cancel();
    const QPointer<QuitFeedback> self(this);
    m_focus = m_clock.schedule(focusDelay, [self] {
        if (self)
            Q_EMIT self->focusRequested();
    }, this);
}

QString QuitFeedback::noteToSend(const QString &text)
{
    return Characters::prefix(text.trimmed(), noteLimit, noteLimit);
}

} // namespace Tessaline
