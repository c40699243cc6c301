#include "Tessaline/Conversation/ConversationCards.h"

#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Conversation/TranscriptModel.h"
#include "Tessaline/Conversation/Widgets/AppCatalogWidget.h"
#include "Tessaline/Conversation/Widgets/AppConnectionWidget.h"
#include "Tessaline/Conversation/Widgets/CalendarWidgets.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Features/Calendar/AppleCalendarPreference.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Features/Notes/AppleNotesPreference.h"
#include "Tessaline/Features/Notes/AppleNotesService.h"

#include <QTimeZone>

#include <algorithm>
#include <utility>

TESSALINE_LOGGING_CATEGORY(lcConversationCards, "Conversation")

namespace Tessaline {

namespace {

QCoro::Task<void> chooseAppleCalendarOf(QPointer<ManagedIntegrations> store)
{
    if (store)
        co_await store->chooseAppleCalendar();
}

} // namespace

ConversationCards::ConversationCards(Services services, QObject *parent)
    : QObject(parent), m_auth(services.auth), m_calendar(services.calendar), m_transcript(services.transcript),
      m_widgetConversation(services.widgetConversation)
{
}

ConversationCards::~ConversationCards() = default;

std::shared_ptr<ManagedIntegrations> ConversationCards::managed()
{
    if (!m_managed) {
        m_managed = std::shared_ptr<ManagedIntegrations>(new ManagedIntegrations(m_auth),
                                                         [](ManagedIntegrations *store) { store->deleteLater(); });
        // Widget writes read times in the same zone as the local calendar.
        m_managed->currentTimeZone = [calendar = &m_calendar] { return calendar->currentTimeZone(); };
    }
    return m_managed;
}

bool ConversationCards::isStillCurrent(const QUuid &assistantID) const
{
    return conversation.currentResultID() == assistantID;
}

// The app catalogue and the connection card.

NotchWidget ConversationCards::catalogWidget(std::shared_ptr<AppCatalogModel> catalog)
{
    return NotchWidget::make(AppCatalogPayload{std::move(catalog)});
}

NotchWidget ConversationCards::makeAppCatalog(const QUuid &userMessageID, const QUuid &assistantID)
{
    if (m_activeAppCatalog)
        m_activeAppCatalog->stop();
    const QPointer<ConversationCards> self(this);
    auto onSelect = [self, userMessageID, assistantID](ConnectableApp app) {
        if (self)
            self->catalogSelected(app, userMessageID, assistantID);
    };
    auto onDismiss = [self, userMessageID, assistantID] {
        if (self)
            self->catalogDismissed(userMessageID, assistantID);
    };
    m_activeAppCatalog = std::shared_ptr<AppCatalogModel>(new AppCatalogModel(managed(), onSelect, onDismiss),
                                                          [](AppCatalogModel *model) { model->deleteLater(); });
    configureLocalApps(*m_activeAppCatalog);
    return catalogWidget(m_activeAppCatalog);
}

void ConversationCards::configureLocalApps(AppCatalogModel &catalog)
{
    const QPointer<ConversationCards> self(this);
    catalog.macConnected = [self](MacApp app) {
        if (!self)
            return false;
        if (app == MacApp::applenotes)
            return self->m_auth.defaults().boolValue(AppleNotesPreference::enabledKey);
        return AppleCalendarPreference::isOn(self->m_auth.defaults())
            && self->m_calendar.store().authorizationStatus() == Platform::CalendarStore::AuthorizationStatus::fullAccess;
    };
    // The connection holds the store for as long as it runs.
    catalog.connectMac = [self, store = managed()](MacApp app) { return connectLocalApp(self, store, app); };
}

QCoro::Task<std::optional<QString>> ConversationCards::connectLocalApp(QPointer<ConversationCards> cards,
                                                                      std::shared_ptr<ManagedIntegrations> store,
                                                                      MacApp app)
{
    if (!cards)
        co_return std::nullopt;
    AppleNotesService notes(cards->m_auth.http().clock());
    const QPointer<ManagedIntegrations> managedStore(store.get());
    MacAppConnector::Services services{
        cards->m_auth.defaults(), cards->m_calendar, notes,
        [managedStore]() -> QCoro::Task<void> { return chooseAppleCalendarOf(managedStore); },
        cards->openPrivacyPane};
    co_return co_await MacAppConnector::connect(app, services);
}

NotchWidget ConversationCards::makeConnectionWidget(ConnectableApp app, const QUuid &userMessageID,
                                                    const QUuid &assistantID,
                                                    std::shared_ptr<AppCatalogModel> returnToCatalog)
{
    const QPointer<ConversationCards> self(this);
    auto onConnected = [self, app, assistantID, returnToCatalog] {
        if (self)
            self->connectionConnected(app, assistantID, returnToCatalog);
    };
    auto onDismiss = [self, userMessageID, assistantID, returnToCatalog] {
        if (self)
            self->connectionLeft(userMessageID, assistantID, returnToCatalog);
    };
    m_activeConnectionPrompt = std::shared_ptr<AppConnectionModel>(
        new AppConnectionModel(app, managed(), onConnected, onDismiss),
        [](AppConnectionModel *model) { model->deleteLater(); });
    return NotchWidget::make(AppConnectionPayload{m_activeConnectionPrompt});
}

void ConversationCards::replaceConnectionWidget(const std::optional<NotchWidget> &widget, const QUuid &assistantID)
{
    QList<ChatMessage> list = m_transcript.messages();
    const auto it = std::ranges::find(list, assistantID, &ChatMessage::id);
    if (it == list.end())
        return;
    it->widgets.clear();
    if (widget)
        it->widgets << *widget;
    conversation.setMessages(list);
}

void ConversationCards::catalogSelected(ConnectableApp app, QUuid userMessageID, QUuid assistantID)
{
    if (!isStillCurrent(assistantID) || conversation.isStreaming() || !m_activeAppCatalog
        || m_activeAppCatalog->stopped())
        return;
    replaceConnectionWidget(makeConnectionWidget(app, userMessageID, assistantID, m_activeAppCatalog), assistantID);
}

void ConversationCards::catalogDismissed(QUuid userMessageID, QUuid assistantID)
{
    if (!isStillCurrent(assistantID))
        return;
    if (const auto prompt = std::exchange(m_activeConnectionPrompt, nullptr))
        prompt->stop();
    m_activeAppCatalog.reset();
    removeExchange(userMessageID, assistantID);
    conversation.requestAutoClose();
}

bool ConversationCards::returnToCatalog(const std::shared_ptr<AppCatalogModel> &catalog, const QUuid &assistantID)
{
    if (!catalog || catalog != m_activeAppCatalog || catalog->stopped())
        return false;
    replaceConnectionWidget(catalogWidget(catalog), assistantID);
    return true;
}

void ConversationCards::connectionConnected(ConnectableApp app, QUuid assistantID,
                                            std::shared_ptr<AppCatalogModel> returnToCatalog)
{
    if (!isStillCurrent(assistantID) || conversation.isStreaming())
        return;
    m_activeConnectionPrompt.reset();
    if (this->returnToCatalog(returnToCatalog, assistantID))
        return;
    replaceConnectionWidget(std::nullopt, assistantID);
    conversation.showAnswer(ConnectableApps::title(app) + QStringLiteral(" is connected."), assistantID);
    conversation.requestReopen();
}

void ConversationCards::connectionLeft(QUuid userMessageID, QUuid assistantID,
                                       std::shared_ptr<AppCatalogModel> returnToCatalog)
{
    if (!isStillCurrent(assistantID))
        return;
    m_activeConnectionPrompt.reset();
    if (this->returnToCatalog(returnToCatalog, assistantID))
        return;
    removeExchange(userMessageID, assistantID);
    conversation.requestAutoClose();
}

void ConversationCards::removeExchange(const QUuid &userMessageID, const QUuid &assistantID)
{
    QList<ChatMessage> list = m_transcript.messages();
    list.removeIf([&](const ChatMessage &message) { return message.id == userMessageID || message.id == assistantID; });
    conversation.setMessages(list);
}

void ConversationCards::stop()
{
    if (const auto prompt = std::exchange(m_activeConnectionPrompt, nullptr))
        prompt->stop();
    if (const auto catalog = std::exchange(m_activeAppCatalog, nullptr))
        catalog->stop();
}

void ConversationCards::setOnboardingAppCatalogVisible(bool visible)
{
    if (visible) {
        if (m_onboardingAppCatalogPresented)
            return;
        conversation.newConversation();
        m_onboardingAppCatalogPresented = true;
        Q_EMIT onboardingAppCatalogPresentedChanged();
        const ChatMessage shown = ChatMessage::make(ChatRole::assistant);
        conversation.setMessages(m_transcript.messages() + QList{shown});
        // The user message id names no message: there was no question.
        const NotchWidget widget = makeAppCatalog(QUuid::createUuid(), shown.id);
        if (m_activeAppCatalog && !m_activeAppCatalog->stopped())
            m_activeAppCatalog->setExpanded(true);
        replaceConnectionWidget(widget, shown.id);
        conversation.requestReopen();
        return;
    }
    if (!m_onboardingAppCatalogPresented)
        return;
    m_onboardingAppCatalogPresented = false;
    Q_EMIT onboardingAppCatalogPresentedChanged();
    conversation.newConversation();
    conversation.requestAutoClose();
}

QCoro::Task<std::optional<NotchWidget>>
ConversationCards::appConnectionsWidget(QPointer<ConversationCards> cards, QUuid userMessageID, QUuid assistantID,
                                        std::function<bool()> turnRunning, std::optional<ConnectableApp> app)
{
    // A turn that has ended is as good as cancelled.
    const auto stillWanted = [&] { return cards && turnRunning() && cards->isStillCurrent(assistantID); };
    if (!stillWanted())
        co_return std::nullopt;
    if (!app)
        co_return cards->makeAppCatalog(userMessageID, assistantID);
    const std::shared_ptr<ManagedIntegrations> store = cards->managed();
    co_await store->refresh();
    if (!stillWanted())
        co_return std::nullopt;
    co_return cards->makeConnectionWidget(*app, userMessageID, assistantID, nullptr);
}

// The calendar draft card.

namespace {

const QString createdPrefix = QStringLiteral("Created \"");
const QString updatedPrefix = QStringLiteral("Updated \"");
const QString partialUpdateMark = QStringLiteral("wasn't updated:");

// What every draft of this card shares, whichever calendar receives it.
CalendarComposePayload draftPayload(const QString &title, const CalendarEventTiming &timing, const QString &notes)
{
    CalendarComposePayload payload;
    payload.title = title;
    payload.timing = timing;
    payload.notes = notes;
    payload.heading = QStringLiteral("New event");
    payload.saveTitle = QStringLiteral("Save");
    payload.workingLabel = QStringLiteral("Adding");
    payload.doneLabel = QStringLiteral("Added");
    payload.successPrefix = createdPrefix;
    return payload;
}

} // namespace

void ConversationCards::showCalendarDraft(const QString &title, const QDateTime &start, const QDateTime &end,
                                          const QString &notes)
{
    const QTimeZone zone = m_calendar.currentTimeZone();
    const auto timing = CalendarEventTiming::make(CalendarEventTiming::internetDateTime(start, zone),
                                                  CalendarEventTiming::internetDateTime(end, zone), zone);
    if (!timing)
        return;

    CalendarComposePayload payload = draftPayload(title, *timing, notes);
    // The draft reports its saves to this conversation.
    payload.conversation = &m_widgetConversation;
    const std::shared_ptr<ManagedIntegrations> managedStore = managed();
    if (managedStore->selectedAccount(QStringLiteral("googlecalendar"))) {
        // One request id for the card: every save of it repeats the request.
        const QUuid requestID = QUuid::createUuid();
        payload.icon = WidgetIcon::app(WidgetIcon::Mark::googleCalendar);
        // The card's write keeps the store alive while it runs.
        payload.create = [store = managedStore, requestID](QString eventTitle, QString eventStart,
                                                        std::optional<QString> eventEnd,
                                                        std::optional<QString> eventNotes) {
            return store->createCalendarEvent(requestID, std::move(eventTitle), std::move(eventStart),
                                              std::move(eventEnd), std::move(eventNotes));
        };
    } else {
        payload.icon = WidgetIcon::app(WidgetIcon::Mark::appleCalendar);
        payload.calendarName = m_calendar.defaultCalendarName();
        CalendarService *calendar = &m_calendar;
        payload.create = [calendar](QString eventTitle, QString eventStart, std::optional<QString> eventEnd,
                                    std::optional<QString> eventNotes) {
            return calendar->createEvent(std::move(eventTitle), std::move(eventStart), std::move(eventEnd),
                                         std::move(eventNotes), std::nullopt);
        };
    }

    NotchWidget widget = NotchWidget::make(std::move(payload));
    ChatMessage message = ChatMessage::make(ChatRole::assistant);
    message.widgets = {widget};

    conversation.newConversation();
    QList<ChatMessage> list = m_transcript.messages();
    list.append(message);
    conversation.setMessages(list);
    qCInfo(lcConversationCards) << "showing a calendar draft";
    conversation.requestReopen();
}

void ConversationCards::finishCalendarSave(const QString &result, const QUuid &messageID)
{
    if (conversation.currentResultID() != messageID)
        return;
    if (!result.startsWith(createdPrefix) && !result.startsWith(updatedPrefix))
        return;
    if (result.contains(partialUpdateMark))
        return;
    conversation.newConversation();
    conversation.requestAutoClose();
}

} // namespace Tessaline
