#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Proactive/Model/ProactiveCandidate.h"
#include "Tessaline/Features/Proactive/Model/ProactiveEvent.h"
#include "Tessaline/Features/Proactive/ProactiveAskVoice.h"
#include "Tessaline/Features/Proactive/ProactivePresentation.h"
#include "Tessaline/Features/Proactive/ProactiveTask.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

struct MeetingNote;

// The meeting notetaker's cards: the take-notes offer of a detected call
// (titled by the calendar event under way), the live card of a recording
// with what it shows of the notetaker and its hiding after a delay, and the
// outcome of finished notes. The offer and the outcome are presented
// through `present`; the live card shows directly through the presentation
// (no countdown, no sound, not counted). The clock, the presentation and
// the ask voice must outlive it. Main thread only.
class ProactiveNotetakerCards : public QObject
{
    Q_OBJECT
public:
    static inline const QString liveTitle = QStringLiteral("Meeting recording");
    static constexpr Duration liveHideDelay = std::chrono::seconds(6);
    static inline const QString takeNotesDetail =
        QStringLiteral("Recorded and transcribed on this computer. No bot joins the call.");

    struct Hooks
    {
        // The engine's: a card shown with its countdown, the shown card's end.
        std::function<void(const ProactiveCandidate &)> present;
        std::function<void(bool closeNotch)> dismiss;
        // The calendar events last read.
        std::function<const QList<ProactiveEvent> &()> events;
    };

    ProactiveNotetakerCards(Clock *clock, ProactivePresentation &presentation, ProactiveAskVoice *askVoice, Hooks hooks,
                            QObject *parent = nullptr);
    ~ProactiveNotetakerCards() override;

    // Observed weakly; the live card follows its changes.
    void setNotetaker(Notetaker *notetaker);
    [[nodiscard]] Notetaker *notetaker() const { return m_notetaker; }

    // See ProactiveCoordinator.
    [[nodiscard]] std::optional<QString> currentEventTitle(const QDateTime &at) const;
    void presentMeetingDetected(const MeetingApp &app, const std::optional<QString> &title);
    void meetingEnded();
    void presentNotetakerLive(bool autoHide);
    void presentNotesReady(const MeetingNote &note);
    void askNotetaker();
    void endRecording();
    // The shown card went: a live card's hiding stops and its answer goes.
    void dismissed(const ProactiveCandidate &card);

    [[nodiscard]] static QString notetakerTitle(const std::optional<QString> &title);
    [[nodiscard]] const std::optional<MeetingApp> &detectedMeeting() const { return m_detectedMeeting; }
    [[nodiscard]] const std::optional<QString> &detectedTitle() const { return m_detectedTitle; }
    [[nodiscard]] const std::optional<QUuid> &notesReadyID() const { return m_notesReadyID; }
    [[nodiscard]] QString notetakerPhase() const;
    [[nodiscard]] QString notetakerConsent() const;
    [[nodiscard]] QVariantList liveTranscript() const;
    [[nodiscard]] QString liveElapsed() const;

Q_SIGNALS:
    // The notetaker was set, or the live card came.
    void notetakerChanged();
    // What the shown live card reads of the notetaker changed.
    void liveChanged();

private:
    using Task = ProactiveTask;
    [[nodiscard]] const std::optional<ProactiveCandidate> &current() const { return m_presentation.current(); }
    [[nodiscard]] QDateTime wallNow() const;
    static QCoro::Task<void> liveHide(QPointer<ProactiveNotetakerCards> self, Task task, QString id);

    Clock *m_clock;
    ProactivePresentation &m_presentation;
    ProactiveAskVoice *m_askVoice;
    Hooks m_hooks;
    QPointer<Notetaker> m_notetaker;
    QList<QMetaObject::Connection> m_observation;
    std::optional<MeetingApp> m_detectedMeeting;
    std::optional<QString> m_detectedTitle;
    std::optional<QUuid> m_notesReadyID;
    Task m_liveHideTask;
};

} // namespace Tessaline
