#pragma once

#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/BrackwelDictation/DictationPasteTarget.h"
#include "Tessaline/Speech/SpeechService.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace Tessaline {

class AuthStore;

// The dictate-anywhere controller: the state of the current session, the
// height its result panel measures, and the speech service it listens with.
// Main thread only.
class BrackwelDictationViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The dictation model is created by the application.")
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY stateChanged)
    Q_PROPERTY(double resultPanelHeight READ resultPanelHeight WRITE setResultPanelHeight NOTIFY resultPanelHeightChanged)
    Q_PROPERTY(Tessaline::SpeechService *speech READ speech CONSTANT)
public:
    // `error` carries its sentence (errorText()).
    enum class State { error, idle, listening, processing, result, copied };
    Q_ENUM(State)

    // Listens with a dictation instance of the speech service over `engines`.
    explicit BrackwelDictationViewModel(const SpeechEngines &engines, QObject *parent = nullptr);
    ~BrackwelDictationViewModel() override;

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] const QString &errorText() const { return m_errorText; }
    void setState(State state, const QString &errorText = {});
    // A session listens, activates, processes or shows a result or an error.
    [[nodiscard]] bool isActive() const { return m_state != State::idle; }
    // Abandons the session: listening stops and nothing is delivered; with
    // `reset` the state returns to idle. Nothing when no session runs.
    void cancel(bool reset);
    // Starts a session that will paste into `target` (none: the text is
    // shown instead). Listening begins on the dictation's speech service.
    void start(std::optional<DictationPasteTarget> target);
    // The key went up: listening ends and the session is handed over for
    // finishing. (Finishing, the rules and the paste plug in here; until
    // then the session ends.)
    void stop();
    // The speech input is activating or listening.
    [[nodiscard]] bool isListeningOrActivating() const { return m_speech->isListeningOrActivating(); }
    // Where the current session pastes.
    [[nodiscard]] const std::optional<DictationPasteTarget> &target() const { return m_target; }

    // Measured by the dictation panel.
    [[nodiscard]] double resultPanelHeight() const { return m_resultPanelHeight; }
    void setResultPanelHeight(double height);

    [[nodiscard]] SpeechService *speech() const { return m_speech; }

    // The account session the dictation's backend calls go out under; set by
    // the application delegate at launch.
    AuthStore *auth = nullptr;

    // Filled by the application delegate; an absent one is skipped (one
    // with a result then answers false). All are called on the main thread.
    // Show and hide the notch for the session; the listening has ended.
    std::function<void()> onRequestShow;
    std::function<void()> onRequestHide;
    std::function<void()> onListeningEnded;
    // Offers the dictated text to the onboarding's practice field and to
    // the settings page's feedback note; true when it took the text.
    std::function<bool(const QString &text)> onInsertOnboardingPractice;
    std::function<QCoro::Task<bool>(QString text)> onInsertSettingsFeedback;
    // The settings page's feedback note is on screen.
    std::function<bool()> isSettingsFeedbackActive;
    // Asks the assistant the dictated text.
    std::function<void(const QString &text)> onSearch;

Q_SIGNALS:
    void stateChanged();
    void resultPanelHeightChanged();

private:
    State m_state = State::idle;
    QString m_errorText;
    std::optional<DictationPasteTarget> m_target;
    double m_resultPanelHeight = 0;
    SpeechService *m_speech;
};

} // namespace Tessaline
