#include "Tessaline/Features/BrackwelDictation/BrackwelDictationViewModel.h"

#include "Tessaline/Speech/SpeechService.h"

namespace Tessaline {

BrackwelDictationViewModel::BrackwelDictationViewModel(const SpeechEngines &engines, QObject *parent)
    : QObject(parent), m_speech(new SpeechService(engines, true, false, this))
{
}

BrackwelDictationViewModel::~BrackwelDictationViewModel() = default;

void BrackwelDictationViewModel::setState(State state, const QString &errorText)
{
    const QString text = state == State::error ? errorText : QString();
    if (m_state == state && m_errorText == text)
        return;
    m_state = state;
    m_errorText = text;
    Q_EMIT stateChanged();
}

void BrackwelDictationViewModel::cancel(bool reset)
{
    if (!isActive() && !m_speech->isListeningOrActivating())
        return;
    m_speech->stopDictation(false);
    if (reset)
        setState(State::idle);
}

void BrackwelDictationViewModel::start(std::optional<DictationPasteTarget> target)
{
    m_target = std::move(target);
    m_speech->startDictation(false, true, {}, {});
    setState(State::listening);
}

void BrackwelDictationViewModel::stop()
{
    if (!m_speech->isListeningOrActivating())
        return;
    m_speech->stopDictation(false);
    m_target.reset();
    setState(State::idle);
}

void BrackwelDictationViewModel::setResultPanelHeight(double height)
{
    if (m_resultPanelHeight == height)
        return;
    m_resultPanelHeight = height;
    Q_EMIT resultPanelHeightChanged();
}

} // namespace Tessaline
