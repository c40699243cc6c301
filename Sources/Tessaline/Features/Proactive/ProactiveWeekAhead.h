#pragma once

#include "Platform/CalendarStore.h"
#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Core/CalendarDates.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Integrations/GoogleAPI.h"
#include "Tessaline/Features/Proactive/Model/ProactiveCandidate.h"
#include "Tessaline/Features/Proactive/Model/ProactiveEvent.h"
#include "Tessaline/Features/Proactive/Model/WeekAhead.h"
#include "Tessaline/Features/Proactive/ProactivePresentation.h"
#include "Tessaline/Features/Proactive/ProactiveTask.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

// The week-ahead card: built once after the first-run setup from the week's
// calendar and the inbox, each step shown working at least the step pace,
// the brief a moment after the last, then shown at the first check that
// finds the notch free. The card shows directly through the presentation
// with the arrival sound and nothing counting down; the sample brief of the
// settings preview builds the same way. The clock, the preferences, the
// calendar store and the presentation must outlive it. Main thread only.
class ProactiveWeekAhead : public QObject
{
    Q_OBJECT
public:
    static inline const QString offeredKey = QStringLiteral("Tessaline.weekAhead.offered");
    static constexpr Duration stepPace = std::chrono::milliseconds(1100);
    static constexpr Duration settle = std::chrono::milliseconds(450);
    static constexpr Duration retry = std::chrono::seconds(3);
    static constexpr int attempts = 600;

    // The week's events: none when no calendar answers, an error when the
    // read failed.
    using Events = std::expected<std::optional<QList<ProactiveEvent>>, QString>;
    struct Hooks
    {
        // Cards may run now; a card may be shown now.
        std::function<bool()> available;
        std::function<bool()> canPresent;
        std::function<CalendarDates()> calendar;
        // The account a toolkit's reads use and a Google client through the
        // read proxy.
        std::function<std::optional<ManagedIntegrations::Account>(const QString &toolkit)> selectedAccount;
        std::function<GoogleAPI(const QString &toolkit, const QString &accountID, const QString &feature)> googleAPI;
        // The events of the window from the local calendar, else Google
        // Calendar.
        std::function<QCoro::Task<Events>(QDateTime from, QDateTime to)> fetchEvents;
        // The engine's: the shown card's end, counting an outcome.
        std::function<void(bool closeNotch)> dismiss;
        std::function<void(ProactiveKind, const QString &outcome)> track;
        // The Gmail account the mail scans watch; none: the brief's own.
        std::function<std::optional<QString>()> mailAccount;
        std::function<void(const QUrl &)> openURL;
        std::function<void(const ProactiveEvent &)> openEvent;
    };

    ProactiveWeekAhead(Clock *clock, Preferences *defaults, Platform::CalendarStore *calendarStore,
                       ProactivePresentation &presentation, Hooks hooks, QObject *parent = nullptr);

    // See ProactiveCoordinator.
    [[nodiscard]] bool hasSources() const;
    void present();
    void presentPreview();
    [[nodiscard]] const QList<WeekAheadStep> &steps() const { return m_steps; }
    [[nodiscard]] const std::optional<WeekAheadBrief> &brief() const { return m_brief; }
    [[nodiscard]] bool isBuilding() const { return static_cast<bool>(m_task); }
    [[nodiscard]] const std::optional<QString> &account() const { return m_account; }
    void openMail(const ProactiveMail &mail);
    void openMail(const QString &mailID);
    void openEvent(const QString &occurrenceID);
    [[nodiscard]] QVariantList stepList() const;
    [[nodiscard]] QVariantMap briefMap() const;
    // The shown card went: a finished brief goes with its card; one being
    // built comes back when it is done.
    void dismissed(const ProactiveCandidate &card);

Q_SIGNALS:
    // The steps or the brief changed.
    void changed();
    // The brief changed (the card's height follows it).
    void briefChanged();

private:
    using Task = ProactiveTask;

    [[nodiscard]] QDateTime wallNow() const;
    // The local calendar is on for the brief and readable in full.
    [[nodiscard]] bool readsLocalCalendar() const;
    [[nodiscard]] const std::optional<ProactiveCandidate> &current() const { return m_presentation.current(); }
    void showCard();
    void setStep(WeekAheadStep::Kind kind, WeekAheadStep::State state);
    void setSteps(const QList<WeekAheadStep> &steps);
    void setBrief(const std::optional<WeekAheadBrief> &brief);
    // Returns once a step shown working since `since` has shown so for the
    // step pace.
    static QCoro::Task<void> pace(QPointer<ProactiveWeekAhead> self, Duration since);
    static QCoro::Task<void> build(QPointer<ProactiveWeekAhead> self, Task task,
                                   std::optional<ManagedIntegrations::Account> gmail, bool calendar);
    static QCoro::Task<void> sample(QPointer<ProactiveWeekAhead> self, Task task);

    Clock *m_clock;
    Preferences *m_defaults;
    Platform::CalendarStore *m_calendarStore;
    ProactivePresentation &m_presentation;
    Hooks m_hooks;
    QList<WeekAheadStep> m_steps;
    std::optional<WeekAheadBrief> m_brief;
    Task m_task;
    std::optional<QString> m_account;
};

} // namespace Tessaline
