#pragma once

#include "Tessaline/Features/Integrations/MacAppConnector.h"
#include "Tessaline/Turn/ChatModels.h"
#include "Tessaline/Turn/ConnectableApp.h"
#include "Tessaline/Turn/NotchWidget.h"

#include "Tessaline/Core/Coroutines.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

class AppCatalogModel;
class AppConnectionModel;
class AuthStore;
class CalendarService;
class ManagedIntegrations;
class TranscriptModel;

// The cards the conversation makes itself: the app catalogue, the
// connection card of one service (both the app-connections tool's and the
// onboarding's), and the editable new-event card. At most one catalogue and
// one connection card take taps at a time; a card acts only while its answer
// is still the latest one. Main thread.
class ConversationCards : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        AuthStore &auth;
        CalendarService &calendar;
        TranscriptModel &transcript;
        // The conversation the calendar card reports its saves to (a
        // WidgetConversation), which outlives the cards.
        QObject &widgetConversation;
    };

    explicit ConversationCards(Services services, QObject *parent = nullptr);
    ~ConversationCards() override;

    // The managed integrations' store the cards and the turns' tools that
    // act through it share; made on first use.
    [[nodiscard]] std::shared_ptr<ManagedIntegrations> managed();

    [[nodiscard]] bool onboardingAppCatalogPresented() const { return m_onboardingAppCatalogPresented; }
    // Shows the onboarding's catalogue in a fresh conversation, or takes it
    // away again (and the conversation with it).
    void setOnboardingAppCatalogVisible(bool visible);

    // The catalogue and the connection card on screen, if any.
    [[nodiscard]] const std::shared_ptr<AppCatalogModel> &activeAppCatalog() const { return m_activeAppCatalog; }
    [[nodiscard]] const std::shared_ptr<AppConnectionModel> &activeConnectionPrompt() const
    {
        return m_activeConnectionPrompt;
    }

    // A new catalogue for the exchange of the two messages, now the active
    // one (the previous one stops taking taps).
    [[nodiscard]] NotchWidget makeAppCatalog(const QUuid &userMessageID, const QUuid &assistantID);
    // A new connection card for the service, now the active prompt; leaving
    // it leads back to `returnToCatalog` when one is given.
    [[nodiscard]] NotchWidget makeConnectionWidget(ConnectableApp app, const QUuid &userMessageID,
                                                   const QUuid &assistantID,
                                                   std::shared_ptr<AppCatalogModel> returnToCatalog);
    // The widget in place of every widget of the message (none when absent);
    // nothing when no message has that id.
    void replaceConnectionWidget(const std::optional<NotchWidget> &widget, const QUuid &assistantID);
    // Stops the connection card and the catalogue and lets both go.
    void stop();

    // The widget maker of the app-connections tool for one turn of the two
    // messages: the catalogue, or the connection card of `app` once the
    // store has been refreshed; nothing once the turn has ended or the
    // answer is no longer the latest.
    static QCoro::Task<std::optional<NotchWidget>> appConnectionsWidget(QPointer<ConversationCards> cards,
                                                                        QUuid userMessageID, QUuid assistantID,
                                                                        std::function<bool()> turnRunning,
                                                                        std::optional<ConnectableApp> app);

    // An editable new-event card, in a fresh conversation, for the event from
    // `start` to `end`; nothing when the end is not after the start. The
    // event goes to the selected Google Calendar account, else to the
    // default local calendar.
    void showCalendarDraft(const QString &title, const QDateTime &start, const QDateTime &end, const QString &notes);
    // After a save of a calendar card whose conversation was at `messageID`:
    // a created or updated event ends the conversation and asks the notch to
    // close; a failure, or a conversation that moved on, changes nothing.
    void finishCalendarSave(const QString &result, const QUuid &messageID);

    // What the cards do to the conversation; filled by its owner.
    struct Conversation
    {
        std::function<void(const QList<ChatMessage> &)> setMessages;
        std::function<std::optional<QUuid>()> currentResultID;
        std::function<bool()> isStreaming;
        // The answer's text, shown in full.
        std::function<void(const QString &text, const QUuid &messageID)> showAnswer;
        std::function<void()> newConversation;
        std::function<void()> requestReopen;
        std::function<void()> requestAutoClose;
    };
    Conversation conversation;

    // Opens the place of one privacy anchor for the local apps.
    std::function<void(const QString &anchor)> openPrivacyPane;

Q_SIGNALS:
    void onboardingAppCatalogPresentedChanged();

private:
    [[nodiscard]] bool isStillCurrent(const QUuid &assistantID) const;
    [[nodiscard]] static NotchWidget catalogWidget(std::shared_ptr<AppCatalogModel> catalog);
    void catalogSelected(ConnectableApp app, QUuid userMessageID, QUuid assistantID);
    void catalogDismissed(QUuid userMessageID, QUuid assistantID);
    void connectionConnected(ConnectableApp app, QUuid assistantID, std::shared_ptr<AppCatalogModel> returnToCatalog);
    void connectionLeft(QUuid userMessageID, QUuid assistantID, std::shared_ptr<AppCatalogModel> returnToCatalog);
    // Back in the catalogue the card came from, when it still stands.
    bool returnToCatalog(const std::shared_ptr<AppCatalogModel> &catalog, const QUuid &assistantID);
    void removeExchange(const QUuid &userMessageID, const QUuid &assistantID);
    // The catalogue's local apps: their connected state and connection.
    void configureLocalApps(AppCatalogModel &catalog);
    static QCoro::Task<std::optional<QString>> connectLocalApp(QPointer<ConversationCards> cards,
                                                              std::shared_ptr<ManagedIntegrations> store, MacApp app);

    AuthStore &m_auth;
    CalendarService &m_calendar;
    TranscriptModel &m_transcript;
    QObject &m_widgetConversation;
    bool m_onboardingAppCatalogPresented = false;
    std::shared_ptr<ManagedIntegrations> m_managed;
    std::shared_ptr<AppCatalogModel> m_activeAppCatalog;
    std::shared_ptr<AppConnectionModel> m_activeConnectionPrompt;
};

} // namespace Tessaline
