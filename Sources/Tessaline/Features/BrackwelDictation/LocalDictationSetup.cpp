#include "Tessaline/Features/BrackwelDictation/LocalDictationSetup.h"

#include "Tessaline/Speech/ParakeetRuntime.h"

namespace Tessaline {

LocalDictationSetup::LocalDictationSetup(ParakeetRuntime &streaming, QObject *parent)
    : QObject(parent), m_streaming(streaming), m_ready(streaming.isLoaded())
{
    // The recogniser is shared: a warm-up of any of its users makes
    // dictation ready too.
    connect(&m_streaming, &ParakeetRuntime::loaded, this, [this] { setReady(true); });
}

LocalDictationSetup::~LocalDictationSetup() = default;

void LocalDictationSetup::setReady(bool ready)
{
    if (m_ready == ready)
        return;
    m_ready = ready;
    Q_EMIT isReadyChanged();
}

void LocalDictationSetup::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
}

void LocalDictationSetup::prepare()
{
    if (m_ready || m_preparing)
        return;
    m_preparing = true;
    setMessage(preparingMessage);
    [[maybe_unused]] auto preparation = runPreparation();
}

QCoro::Task<void> LocalDictationSetup::runPreparation()
{
    const QPointer<LocalDictationSetup> self(this);
    co_await m_streaming.warmUp();
    if (!self)
        co_return;
    m_preparing = false;
    if (m_streaming.isLoaded()) {
        setReady(true);
        setMessage({});
    } else {
        setMessage(m_streaming.loadFailure());
    }
}

} // namespace Tessaline
