#pragma once

#include "Tessaline/Features/Selection/SelectedText.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace Tessaline {


namespace Selection {
Q_NAMESPACE
QML_NAMED_ELEMENT(SelectionAssistPhases)

// Where the selection-assist bar stands. `working` runs a task on the
// selection, `failed` carries its sentence (SelectionAssistController::failureText()).
enum class SelectionAssistPhase { working, failed, hidden, actions, rewriteOptions, voiceRewrite };
Q_ENUM_NS(SelectionAssistPhase)

} // namespace Selection

using Selection::SelectionAssistPhase;

// The small bar that acts on text selected in another application, shown as
// the open notch's face. Main thread only.
class SelectionAssistController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The selection assistant is created by the application.")
    Q_PROPERTY(Tessaline::Selection::SelectionAssistPhase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString failureText READ failureText NOTIFY phaseChanged)
    Q_PROPERTY(double width READ width NOTIFY widthChanged)
public:
    explicit SelectionAssistController(QObject *parent = nullptr);
    ~SelectionAssistController() override;

    [[nodiscard]] SelectionAssistPhase phase() const { return m_phase; }
    [[nodiscard]] const QString &failureText() const { return m_failureText; }
    void setPhase(SelectionAssistPhase phase, const QString &failureText = {});

    // The width in points the bar needs for the current selection and phase.
    [[nodiscard]] double width() const { return m_width; }
    void setWidth(double width);

    // The levels of the speech service used for spoken rewrites; the
    // controller holds no monitor of its own.
    [[nodiscard]] AudioLevelMonitor *voiceLevels() const { return m_voiceLevels; }
    void setVoiceLevels(AudioLevelMonitor *levels) { m_voiceLevels = levels; }

    // Whether the bar opened the notch itself; the notch clears it when it
    // closes, so the bar never closes a notch it no longer owns.
    bool openedNotch = false;

    // Closes the notch; filled by the application delegate.
    std::function<void()> close;

    // Hides the bar (a running spoken rewrite stops, the selection is let
    // go) and, only with `closeNotch`, closes the notch. `reason` is for the
    // log.
    void hide(bool closeNotch, const std::optional<QString> &reason = std::nullopt);

    // A new selection in another application, or none when it was cleared.
    // (Offering the bar for it plugs in here.)
    void selectionChanged(const std::optional<SelectedText> &selection, bool offer);
    // The latest selection not attached to a question yet, which it now is;
    // none when there is none.
    [[nodiscard]] std::optional<SelectedText> contextForQuestion();
    // The last selection attached to a question.
    [[nodiscard]] const std::optional<QUuid> &usedID() const { return m_usedID; }

Q_SIGNALS:
    void phaseChanged();
    void widthChanged();

private:
    SelectionAssistPhase m_phase = SelectionAssistPhase::hidden;
    QString m_failureText;
    double m_width = 0;
    QPointer<AudioLevelMonitor> m_voiceLevels;
    std::optional<SelectedText> m_selection;
    std::optional<QUuid> m_usedID;
};

} // namespace Tessaline
