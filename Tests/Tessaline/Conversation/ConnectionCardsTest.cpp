// The connection cards in the conversation: the service vocabulary, the
// app-connections tool's card maker, the moves between the catalogue and a
// service's card inside one answer, what connecting or leaving does to the
// transcript and the notch, and the onboarding's catalogue. The account is
// signed in at the loopback backend, which serves the managed integrations;
// turns are played by a scripted provider.
#include "BackendWorld.h"
#include "CalendarFolder.h"
#include "FakeNetworkPathMonitor.h"
#include "SpeechRig.h"
#include "ScriptedAgentProvider.h"
#include "TaskProbe.h"

#include "Tessaline/Backend/Connectivity.h"
#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Turn/ConnectableApp.h"
#include "Tessaline/Conversation/ConnectedAppIcon.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Conversation/Widgets/AppCatalogWidget.h"
#include "Tessaline/Conversation/Widgets/AppConnectionWidget.h"
#include "Platform/Linux/IcsCalendarStore.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Features/Memory/MemoryStore.h"
#include "Drawing/ReduceMotion.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

namespace {

const QString catalogPath = QStringLiteral("/v1/composio/catalog");

struct Exchange
{
    QUuid userID;
    QUuid assistantID;
};

// The conversation over the signed-in loopback account, a scripted provider
// whose turns stay open until the test ends them, and the card maker each
// turn hands the app-connections tool.
struct Cards
{
    BackendWorld world;
    Testing::SpeechRig speech{world.clock};
    FakeNetworkPathMonitor path;
    Connectivity connectivity{path};
    ReduceMotion reduceMotion;
    MemoryStore memory;
    CalendarFolder calendarFolder;
    CalendarService calendar{std::make_shared<Platform::IcsCalendarStore>(calendarFolder.path(), world.defaults, world.clock),
                             [] { return QTimeZone("Europe/London"); }};
    FocusTimerManager focusTimer{world.clock};
    std::shared_ptr<ScriptedAgentProvider> provider = std::make_shared<ScriptedAgentProvider>();
    std::unique_ptr<ConversationViewModel> conversation;
    decltype(ToolTurn::appConnectionsWidget) maker;
    QStringList calls;

    Cards()
    {
        DefaultsKey::registerDefaults(world.defaults);
        world.signIn(QStringLiteral("person@example.com"));
        world.backend.serveManagedIntegrations(
            {FakeBackend::managedIntegration(QStringLiteral("gmail"), QStringLiteral("Gmail")),
             FakeBackend::managedIntegration(QStringLiteral("slack"), QStringLiteral("Slack"))});
        conversation = std::make_unique<ConversationViewModel>(
            focusTimer, memory, calendar,
            ConversationViewModel::Services{world.clock, world.defaults, world.analytics, world.auth, world.http,
                                            connectivity, reduceMotion, speech.engines()},
            provider);
        ConversationViewModel &m = *conversation;
        m.tools().add(QStringLiteral("show_app_connections"), [this](const ToolTurn &turn) {
            maker = turn.appConnectionsWidget;
            return ToolSpec{};
        });
        m.onRequestAutoClose = [this] { calls << QStringLiteral("autoClose"); };
        m.onRequestReopen = [this] { calls << QStringLiteral("reopen"); };
        m.onAppCatalogPresented = [this] { calls << QStringLiteral("catalogPresented"); };
    }

    // A question whose turn stays open.
    Exchange ask(const QString &text = QStringLiteral("Connect my apps"))
    {
        provider->enqueue(ScriptedAgentProvider::Script{{}, std::nullopt, true});
        conversation->setInputText(text);
        conversation->send();
        const auto &list = conversation->messages();
        return {list.at(list.size() - 2).id, list.last().id};
    }

    // The tool's card as the turn shows it; the turn goes on streaming.
    std::optional<NotchWidget> showCard(std::optional<ConnectableApp> app)
    {
        TaskProbe<std::optional<NotchWidget>> made(maker(app));
        if (!QTest::qWaitFor([&] { return made.isDone(); }, 10000))
            return std::nullopt;
        if (made.value()) {
            provider->sink().yield(AgentEvent::widget(*made.value()));
            const QUuid shownIn = conversation->messages().last().id;
            const QUuid widgetID = made.value()->id;
            if (!QTest::qWaitFor(
                    [&] {
                        const auto shown = widgetsOf(shownIn);
                        return shown.size() == 1 && shown.first().id == widgetID;
                    },
                    10000))
                return std::nullopt;
        }
        return made.value();
    }

    void endTurn()
    {
        provider->sink().finish();
        QVERIFY(QTest::qWaitFor([this] { return !conversation->isStreaming(); }, 10000));
    }

    [[nodiscard]] QList<NotchWidget> widgetsOf(const QUuid &id) const
    {
        for (const ChatMessage &message : conversation->messages())
            if (message.id == id)
                return message.widgets;
        return {};
    }

    [[nodiscard]] QString kindOf(const QUuid &id) const
    {
        const auto widgets = widgetsOf(id);
        return widgets.size() == 1 ? widgets.first().kind : QStringLiteral("<%1 widgets>").arg(widgets.size());
    }

    [[nodiscard]] QList<QUuid> messageIDs() const
    {
        QList<QUuid> ids;
        for (const ChatMessage &message : conversation->messages())
            ids << message.id;
        return ids;
    }

    // The card's own "connected" and "Not now", called the way the card
    // calls them (the card may be let go while they run).
    void connectPrompt()
    {
        const auto connected = conversation->activeConnectionPrompt()->onConnected;
        connected();
    }
    void leavePrompt() { conversation->activeConnectionPrompt()->dismiss(); }
};

} // namespace

class ConnectionCardsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void servicesAreNamedExactly_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("gmail") << "gmail" << true << "Gmail" << "Let Tessaline read and send email.";
        QTest::newRow("slack") << "slack" << true << "Slack" << "Let Tessaline read and send messages.";
        QTest::newRow("googledocs") << "googledocs" << true << "Google Docs"
                                    << "Let Tessaline read and update your documents.";
        QTest::newRow("googlesheets") << "googlesheets" << true << "Google Sheets"
                                      << "Let Tessaline read and update your spreadsheets.";
        QTest::newRow("github") << "github" << true << "GitHub" << "Let Tessaline read repositories and create issues.";
        QTest::newRow("other letter case") << "GMAIL" << false << "" << "";
        QTest::newRow("not a service") << "hubspot" << false << "" << "";
    }

    void servicesAreNamedExactly()
    {
        QFETCH(QString, raw);
        QFETCH(bool, known);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        const auto app = ConnectableApps::fromRawValue(raw);
        QCOMPARE(app.has_value(), known);
        // The activity line's mark follows the same vocabulary.
        const auto mark = ConnectedAppIcon::forStatusApp(raw);
        QCOMPARE(mark.has_value(), known);
        if (!known)
            return;
        QCOMPARE(ConnectableApps::rawValue(*app), raw);
        QCOMPARE(ConnectableApps::title(*app), title);
        QCOMPARE(ConnectableApps::subtitle(*app), subtitle);
        QCOMPARE(mark->kind, ConnectedAppIcon::App::Kind::connectable);
        QCOMPARE(mark->connectable, raw);
    }

    void everyServiceInOrder()
    {
        QStringList raw;
        for (ConnectableApp app : ConnectableApps::allCases()) {
            raw << ConnectableApps::rawValue(app);
            // Every service reads back from its own identifier.
            QCOMPARE(ConnectableApps::fromRawValue(raw.last()), std::optional(app));
        }
        QCOMPARE(raw, (QStringList{"gmail", "googlecalendar", "googledrive", "googledocs", "googlesheets", "notion",
                                   "slack", "todoist", "ticktick", "linear", "github", "figma", "outlook",
                                   "youtube"}));
    }

    void theToolWithoutAServiceShowsTheCatalogue()
    {
        Cards c;
        const Exchange e = c.ask();
        c.provider->sink().yield(AgentEvent::textDelta(QStringLiteral("Here are your apps")));
        QTRY_COMPARE(c.conversation->messages().last().text, QStringLiteral("Here are your apps"));
        c.calls.clear();
        const auto widget = c.showCard(std::nullopt);
        QVERIFY(widget);
        QCOMPARE(widget->kind, QStringLiteral("AppCatalogPayload"));
        QCOMPARE(widget->preferredWidth, std::optional<double>(580));
        QCOMPARE(widget->preferredHeight, std::optional<double>(440));
        QVERIFY(widget->replacesRepeats);
        QVERIFY(widget->hidesSearchInput);
        QCOMPARE(c.kindOf(e.assistantID), QStringLiteral("AppCatalogPayload"));
        QCOMPARE(c.conversation->messages().last().text, QString());
        QVERIFY(c.conversation->hidesSearchInput());
        QVERIFY(c.conversation->activeAppCatalog());
        QCOMPARE(c.calls, (QStringList{"reopen", "catalogPresented"}));
        // Every service until the store knows the backend's catalogue; then
        // only what it offers, in the catalogue's order.
        const auto catalog = c.conversation->activeAppCatalog();
        QCOMPARE(catalog->apps().size(), 14);
        QCOMPARE(catalog->visibleItems().size(), AppCatalogModel::collapsedCount);
        QVERIFY(catalog->showsMoreApps());
        QCoro::waitFor(c.conversation->managed()->refresh());
        QCOMPARE(catalog->apps(), (QList{ConnectableApp::gmail, ConnectableApp::slack}));
        QVERIFY(!catalog->showsMoreApps());
    }

    void theToolWithAServiceShowsItsCardAndConnectingEndsIt()
    {
        Cards c;
        const Exchange e = c.ask();
        const auto widget = c.showCard(ConnectableApp::gmail);
        QVERIFY(widget);
        QCOMPARE(widget->kind, QStringLiteral("AppConnectionPayload"));
        QCOMPARE(widget->preferredWidth, std::optional<double>(520));
        QVERIFY(!widget->preferredHeight);
        QVERIFY(widget->replacesRepeats && widget->hidesSearchInput);
        // The store was brought up to date before the card was made.
        QCOMPARE(c.world.backend.count("GET", catalogPath), 1);
        QVERIFY(c.conversation->managed()->available());
        QVERIFY(!c.conversation->activeAppCatalog());
        c.endTurn();

        c.calls.clear();
        c.connectPrompt();
        const ChatMessage answer = c.conversation->messages().last();
        QCOMPARE(answer.id, e.assistantID);
        QCOMPARE(answer.text, QStringLiteral("Gmail is connected."));
        QVERIFY(answer.widgets.isEmpty());
        QCOMPARE(c.conversation->revealHead(), ConversationViewModel::revealEverything);
        QCOMPARE(c.calls, QStringList{"reopen"});
        QVERIFY(!c.conversation->activeConnectionPrompt());
    }

    void aCardOpenedFromTheCatalogueReturnsToIt_data()
    {
        QTest::addColumn<bool>("connects");
        QTest::newRow("connected") << true;
        QTest::newRow("left") << false;
    }

    void aCardOpenedFromTheCatalogueReturnsToIt()
    {
        QFETCH(bool, connects);
        Cards c;
        const Exchange e = c.ask();
        QVERIFY(c.showCard(std::nullopt));
        c.endTurn();
        const std::shared_ptr<AppCatalogModel> catalog = c.conversation->activeAppCatalog();
        catalog->expand();

        catalog->select(ConnectableApp::slack);
        QCOMPARE(c.kindOf(e.assistantID), QStringLiteral("AppConnectionPayload"));
        QVERIFY(c.conversation->activeConnectionPrompt());
        QCOMPARE(c.conversation->activeConnectionPrompt()->app(), ConnectableApp::slack);
        QCOMPARE(c.conversation->activeAppCatalog(), catalog);

        c.calls.clear();
        if (connects)
            c.connectPrompt();
        else
            c.leavePrompt();
        QCOMPARE(c.kindOf(e.assistantID), QStringLiteral("AppCatalogPayload"));
        QCOMPARE(c.conversation->activeAppCatalog(), catalog);
        QVERIFY(catalog->expanded());
        QVERIFY(!catalog->stopped());
        QVERIFY(!c.conversation->activeConnectionPrompt());
        QCOMPARE(c.messageIDs(), (QList{e.userID, e.assistantID}));
        QCOMPARE(c.conversation->messages().last().text, QString());
        QVERIFY(c.calls.isEmpty());
    }

    void leavingOrDismissingTakesTheExchangeAway_data()
    {
        QTest::addColumn<bool>("fromCatalogue");
        QTest::newRow("card without return left") << false;
        QTest::newRow("catalogue dismissed") << true;
    }

    void leavingOrDismissingTakesTheExchangeAway()
    {
        QFETCH(bool, fromCatalogue);
        Cards c;
        const Exchange first = c.ask(QStringLiteral("What is on today?"));
        c.provider->sink().yield(AgentEvent::finalAnswer(QStringLiteral("Nothing.")));
        c.endTurn();
        const Exchange e = c.ask();
        QVERIFY(c.showCard(fromCatalogue ? std::nullopt : std::optional(ConnectableApp::gmail)));
        c.endTurn();
        std::shared_ptr<AppConnectionModel> prompt;
        if (fromCatalogue) {
            c.conversation->activeAppCatalog()->select(ConnectableApp::gmail);
            prompt = c.conversation->activeConnectionPrompt();
            QVERIFY(prompt);
        }

        c.calls.clear();
        if (fromCatalogue)
            c.conversation->activeAppCatalog()->dismiss();
        else
            c.leavePrompt();
        QCOMPARE(c.messageIDs(), (QList{first.userID, first.assistantID}));
        QCOMPARE(c.calls, QStringList{"autoClose"});
        QVERIFY(!c.conversation->activeAppCatalog());
        QVERIFY(!c.conversation->activeConnectionPrompt());
        if (prompt)
            QVERIFY(prompt->dismissed());
        Q_UNUSED(e);
    }

    void picksWhileStreamingAreIgnoredButDismissalIsNot()
    {
        Cards c;
        const Exchange e = c.ask();
        QVERIFY(c.showCard(std::nullopt));
        QVERIFY(c.conversation->isStreaming());
        const auto catalog = c.conversation->activeAppCatalog();
        catalog->select(ConnectableApp::gmail);
        QCOMPARE(c.kindOf(e.assistantID), QStringLiteral("AppCatalogPayload"));
        QVERIFY(!c.conversation->activeConnectionPrompt());

        catalog->dismiss();
        QVERIFY(c.conversation->messages().isEmpty());
        QVERIFY(!c.conversation->activeAppCatalog());
        // Dismissed once: a second press does nothing more.
        c.calls.clear();
        catalog->dismiss();
        QVERIFY(c.calls.isEmpty());
    }

    void aNewerCatalogueStopsTheOlderOne()
    {
        Cards c;
        const Exchange e = c.ask();
        QVERIFY(c.showCard(std::nullopt));
        const auto first = c.conversation->activeAppCatalog();
        QVERIFY(c.showCard(std::nullopt));
        c.endTurn();
        const auto second = c.conversation->activeAppCatalog();
        QVERIFY(second != first);
        QVERIFY(first->stopped());
        QCOMPARE(c.widgetsOf(e.assistantID).size(), 1);

        // Taps in the stopped one change nothing.
        first->select(ConnectableApp::gmail);
        QVERIFY(!c.conversation->activeConnectionPrompt());
        second->select(ConnectableApp::gmail);
        QVERIFY(c.conversation->activeConnectionPrompt());
    }

    void cardsOfAnOlderAnswerChangeNothing()
    {
        Cards c;
        const Exchange e = c.ask();
        QVERIFY(c.showCard(std::nullopt));
        c.endTurn();
        const auto catalog = c.conversation->activeAppCatalog();
        catalog->select(ConnectableApp::gmail);
        // A later answer (here put in place by hand) makes the card stale.
        ChatMessage later;
        later.id = QUuid::createUuid();
        later.role = ChatRole::assistant;
        later.text = QStringLiteral("Later");
        c.conversation->setMessages(c.conversation->messages() + QList{later});
        const auto before = c.messageIDs();
        c.calls.clear();

        c.connectPrompt();
        QCOMPARE(c.kindOf(e.assistantID), QStringLiteral("AppConnectionPayload"));
        c.leavePrompt();
        c.conversation->activeAppCatalog()->dismiss();
        QCOMPARE(c.messageIDs(), before);
        QVERIFY(c.calls.isEmpty());
    }

    void replacingTheWidgetOfAMessage()
    {
        Cards c;
        const Exchange e = c.ask();
        QVERIFY(c.showCard(std::nullopt));
        c.endTurn();
        QSignalSpy changed(c.conversation.get(), &ConversationViewModel::messagesChanged);
        c.conversation->replaceConnectionWidget(std::nullopt, QUuid::createUuid());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(c.kindOf(e.assistantID), QStringLiteral("AppCatalogPayload"));
        c.conversation->replaceConnectionWidget(std::nullopt, e.assistantID);
        QVERIFY(c.widgetsOf(e.assistantID).isEmpty());
        QCOMPARE(c.messageIDs(), (QList{e.userID, e.assistantID}));
    }

    void theOnboardingShowsOneCatalogue()
    {
        Cards c;
        c.ask(QStringLiteral("Earlier question"));
        c.endTurn();
        c.conversation->setOnboardingAppCatalogVisible(false);
        QCOMPARE(c.conversation->messages().size(), 2);
        QVERIFY(c.calls.isEmpty());

        c.conversation->setOnboardingAppCatalogVisible(true);
        c.conversation->setOnboardingAppCatalogVisible(true);
        QVERIFY(c.conversation->onboardingAppCatalogPresented());
        QCOMPARE(c.conversation->messages().size(), 1);
        const ChatMessage shown = c.conversation->messages().first();
        QCOMPARE(shown.role, ChatRole::assistant);
        QVERIFY(!shown.isStreaming);
        QCOMPARE(c.kindOf(shown.id), QStringLiteral("AppCatalogPayload"));
        QVERIFY(c.conversation->activeAppCatalog()->expanded());
        QCOMPARE(c.calls, QStringList{"reopen"});

        c.conversation->setOnboardingAppCatalogVisible(false);
        QVERIFY(!c.conversation->onboardingAppCatalogPresented());
        QVERIFY(c.conversation->messages().isEmpty());
        QVERIFY(!c.conversation->activeAppCatalog());
        QCOMPARE(c.calls, (QStringList{"reopen", "autoClose"}));
    }

    void noCardForATurnCancelledWhileTheStoreRefreshes()
    {
        Cards c;
        c.ask();
        c.world.backend.enqueue("GET", catalogPath,
                                FakeResponse::json(QJsonObject{{"available", true}, {"integrations", QJsonArray{}}})
                                    .after(5s));
        TaskProbe<std::optional<NotchWidget>> made(c.maker(ConnectableApp::gmail));
        QTRY_COMPARE(c.world.backend.count("GET", catalogPath), 1);
        QVERIFY(!made.isDone());
        c.conversation->cancel();
        c.world.clock.advance(5s);
        QTRY_VERIFY(made.isDone());
        QVERIFY(!made.value());
        QVERIFY(!c.conversation->activeConnectionPrompt());
        // And a cancelled turn gets no catalogue either.
        TaskProbe<std::optional<NotchWidget>> catalogue(c.maker(std::nullopt));
        QTRY_VERIFY(catalogue.isDone());
        QVERIFY(!catalogue.value());
    }

    void aNewQuestionAndCancelStopTheCards_data()
    {
        QTest::addColumn<bool>("bySending");
        QTest::newRow("send") << true;
        QTest::newRow("cancel") << false;
    }

    void aNewQuestionAndCancelStopTheCards()
    {
        QFETCH(bool, bySending);
        Cards c;
        c.ask();
        QVERIFY(c.showCard(std::nullopt));
        c.endTurn();
        const auto catalog = c.conversation->activeAppCatalog();
        catalog->select(ConnectableApp::gmail);
        const auto prompt = c.conversation->activeConnectionPrompt();
        QVERIFY(prompt);

        if (bySending)
            c.ask(QStringLiteral("Something else"));
        else
            c.conversation->cancel();
        QVERIFY(catalog->stopped());
        QVERIFY(prompt->dismissed());
        QVERIFY(!c.conversation->activeAppCatalog());
        QVERIFY(!c.conversation->activeConnectionPrompt());
        // The stopped cards take no more actions.
        c.calls.clear();
        catalog->dismiss();
        prompt->dismiss();
        QVERIFY(c.calls.isEmpty());
    }
};

QTEST_MAIN(ConnectionCardsTest)
#include "ConnectionCardsTest.moc"
