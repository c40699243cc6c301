#include "Tessaline/Features/Selection/SelectionAssistController.h"

#include "Tessaline/Core/Logging.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"

TESSALINE_LOGGING_CATEGORY(lcSelectionAssist, "SelectionAssist")

namespace Tessaline {

SelectionAssistController::SelectionAssistController(QObject *parent) : QObject(parent) {}

SelectionAssistController::~SelectionAssistController() = default;

void SelectionAssistController::setPhase(SelectionAssistPhase phase, const QString &failureText)
{
    const QString text = phase == SelectionAssistPhase::failed ? failureText : QString();
    if (m_phase == phase && m_failureText == text)
        return;
    m_phase = phase;
    m_failureText = text;
    Q_EMIT phaseChanged();
}

void SelectionAssistController::setWidth(double width)
{
    if (m_width == width)
        return;
    m_width = width;
    Q_EMIT widthChanged();
}

void SelectionAssistController::hide(bool closeNotch, const std::optional<QString> &reason)
{
    if (reason)
        qCInfo(lcSelectionAssist) << "bar hidden:" << *reason;
    setPhase(SelectionAssistPhase::hidden);
    if (closeNotch && close)
        close();
}

void SelectionAssistController::selectionChanged(const std::optional<SelectedText> &selection, bool offer)
{
    Q_UNUSED(offer);
    m_selection = selection;
    if (!selection && m_phase != SelectionAssistPhase::hidden)
        hide(false);
}

std::optional<SelectedText> SelectionAssistController::contextForQuestion()
{
    if (!m_selection || m_usedID == m_selection->id)
        return std::nullopt;
    m_usedID = m_selection->id;
    return m_selection;
}

} // namespace Tessaline
