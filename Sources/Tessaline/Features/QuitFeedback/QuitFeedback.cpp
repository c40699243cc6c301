#include "Tessaline/Features/QuitFeedback/QuitFeedback.h"

namespace Tessaline {

QuitFeedback::QuitFeedback(QObject *parent) : QObject(parent) {}

void QuitFeedback::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT textChanged();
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

} // namespace Tessaline
