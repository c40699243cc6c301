#pragma once

#include "Tessaline/Core/CalendarDates.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Proactive/Model/ProactiveCandidate.h"
#include "Tessaline/Features/Proactive/Model/ProactiveEvent.h"
#include "Tessaline/Features/Proactive/ProactivePresentation.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace Tessaline {

// The shown card's buttons: the primary action of each kind, joining a
// meeting, opening a mail or an event, and the smart cards' actions (open
// the event, block a focus time, add a found date, check in or open a
// flight's mail). What a button starts elsewhere (a brief, a draft, the end
// of a recording) and what it leaves (counted, tracked, dismissed) goes
// through `Hooks`; the shown card comes from the presentation, which must
// outlive it. A preview card's buttons change nothing outside the card.
// Main thread only.
class ProactiveCardActions
{
public:
    struct Hooks
    {
        // The engine's.
        std::function<void(const ProactiveCandidate &)> recordShown;
        std::function<void(ProactiveKind, const QString &outcome)> track;
        std::function<void(bool closeNotch)> dismiss;
        // The meeting, mail, morning and evening cards' brief.
        std::function<void(const ProactiveCandidate &)> startBrief;
        std::function<void()> draftFollowUp;
        std::function<void()> suggestReply;
        std::function<void()> endRecording;
        // The feedback was given: it is not asked again.
        std::function<void()> feedbackGiven;
        // The call a take-notes offer is for, with its title; the note a
        // notes card opens.
        std::function<std::optional<MeetingApp>()> detectedMeeting;
        std::function<std::optional<QString>()> detectedTitle;
        std::function<std::optional<QUuid>()> notesReadyID;
        // The Gmail account mail links open in; none: no link.
        std::function<std::optional<QString>()> mailAccount;
        std::function<CalendarDates()> calendar;
        // The delegate's (each may be unset).
        std::function<void()> close;
        std::function<void()> installUpdate;
        std::function<void()> openFeedback;
        // Starts taking notes; false when nothing takes them.
        std::function<bool(const MeetingApp &, const std::optional<QString> &)> takeNotes;
        std::function<void(const std::optional<QUuid> &)> openNotes;
        std::function<void(const QString &title, const QDateTime &start, const QDateTime &end, const QString &notes)>
            composeEvent;
        std::function<void(const QUrl &)> openURL;
        std::function<void()> openCalendarApplication;
    };

    ProactiveCardActions(const ProactivePresentation &presentation, Hooks hooks);

    // The primary button of the shown card; nothing without a card, on a
    // selection card or while a brief loads.
    void performAction();
    void joinMeeting();
    void openMail(const std::optional<ProactiveMail> &mail);
    // A nudge card's thread in Gmail on the web; nothing without a mail
    // account.
    void openAwaitingThread();
    // A web link in the browser, a local event in the calendar application.
    void openEvent(const std::optional<ProactiveEvent> &event);

    // See ProactiveCoordinator.
    [[nodiscard]] static QString conciseSpokenBrief(const QString &text);
    [[nodiscard]] static std::optional<QUrl> gmailThreadURL(const QString &threadID,
                                                            const std::optional<QString> &account);
    [[nodiscard]] static std::optional<ProactiveEvent> focusEvent(const ProactiveCandidate &card);

private:
    void performSmartAction(const ProactiveCandidate &card);
    void openURL(const QUrl &url) const;
    void close() const;

    const ProactivePresentation &m_presentation;
    Hooks m_hooks;
};

} // namespace Tessaline
