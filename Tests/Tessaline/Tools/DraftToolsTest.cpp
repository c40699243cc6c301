// The connected drafts against the loopback backend's reviewed writes: the
// mail and event cards with their refusals, one request id per card (two
// presses of Send on one card carry the same id, two cards differ), and the
// app-connections tool over a scripted card maker.
#include "../Backend/BackendWorld.h"
#include "ToolCall.h"

#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Conversation/Widgets/CalendarWidgets.h"
#include "Tessaline/Conversation/Widgets/EmailComposePayload.h"
#include "Tessaline/Conversation/Widgets/StepWidgets.h"
#include "Tessaline/Tools/ToolRegistry.h"

#include <QJsonArray>
#include <QTest>

#include <unicode/locid.h>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QString reviewPath = QStringLiteral("/v1/composio/review");

struct Fixture
{
    BackendWorld w;
    std::shared_ptr<ManagedIntegrations> managed;

    Fixture()
    {
        w.signIn(QStringLiteral("ann@example.com"));
        w.backend.serveManagedIntegrations(
            {FakeBackend::managedIntegration(QStringLiteral("gmail"), QStringLiteral("Gmail")),
             FakeBackend::managedIntegration(QStringLiteral("googlecalendar"), QStringLiteral("Google Calendar"))},
            {{QStringLiteral("gmail"), QJsonArray{FakeBackend::managedAccount("g1")}},
             {QStringLiteral("googlecalendar"), QJsonArray{FakeBackend::managedAccount("c1")}}});
        w.backend.serveManagedWrites();
        managed = std::make_shared<ManagedIntegrations>(w.auth);
        managed->currentTimeZone = [] { return QTimeZone("Europe/London"); };
    }

    QStringList requestIDs()
    {
        QStringList ids;
        for (const auto &request : w.backend.requests("POST", reviewPath))
            ids << request.json().value("request_id").toString();
        return ids;
    }
};

const EmailComposePayload *mailCard(const ToolCall &call)
{
    return call.widget() ? call.widget()->payload<EmailComposePayload>() : nullptr;
}

// A card maker that records what it was asked for and makes a small
// widget, or none.
struct Maker
{
    QList<std::optional<ConnectableApp>> asked;
    bool gives = true;
    std::function<void()> whileMaking;

    ToolRegistry::AppConnectionsWidgetMaker function()
    {
        return [this](std::optional<ConnectableApp> app) { return make(this, app); };
    }
    static QCoro::Task<std::optional<NotchWidget>> make(Maker *self, std::optional<ConnectableApp> app)
    {
        self->asked << app;
        if (self->whileMaking)
            self->whileMaking();
        if (!self->gives)
            co_return std::nullopt;
        co_return NotchWidget::make(StepsPayload{});
    }
};

} // namespace

class DraftToolsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);
    }

    void aMailCardSendsOnceReviewedWithItsOwnRequestID()
    {
        Fixture f;
        const ToolSpec tool = ToolRegistry::draftConnectedEmail(f.managed);
        const ToolCall drafted = ToolCall::run(tool, {{"to", "bo@example.com"}, {"subject", "Lunch"}, {"body", "Noon?"}});
        QCOMPARE(drafted.text, QStringLiteral("Gmail draft shown for review. Nothing has been sent; the user can edit it "
                                              "and press Send."));
        const EmailComposePayload *card = mailCard(drafted);
        QVERIFY(card);
        QCOMPARE(card->recipientLine(), QStringLiteral("bo@example.com"));
        QCOMPARE(card->subject, QStringLiteral("Lunch"));
        QVERIFY(!card->isReply);
        QVERIFY(card->sendEnabled);
        QVERIFY(!drafted.widget()->replacesRepeats);
        // Nothing is sent before the user presses Send.
        QCOMPARE(f.w.backend.count("POST", reviewPath), 0);

        QCOMPARE(QCoro::waitFor(card->send(QStringLiteral("bo@example.com"), QStringLiteral("Lunch"), QStringLiteral("Noon?"))),
                 QStringLiteral("Sent to bo@example.com."));
        // Pressed again, the card repeats its request.
        QCoro::waitFor(card->send(QStringLiteral("bo@example.com"), QStringLiteral("Lunch"), QStringLiteral("Noon?")));
        const QJsonObject review = f.w.backend.requests("POST", reviewPath).first().json();
        QCOMPARE(review.value("tool"), QJsonValue("GMAIL_SEND_EMAIL"));
        QCOMPARE(review.value("arguments").toObject().value("recipient_email"), QJsonValue("bo@example.com"));

        // A second card with the same texts is a request of its own.
        const ToolCall second = ToolCall::run(tool, {{"to", "bo@example.com"}, {"subject", "Lunch"}, {"body", "Noon?"}});
        const EmailComposePayload *other = mailCard(second);
        QVERIFY(other);
        QCoro::waitFor(other->send(QStringLiteral("bo@example.com"), QStringLiteral("Lunch"), QStringLiteral("Noon?")));
        const QStringList ids = f.requestIDs();
        QCOMPARE(ids.size(), 3);
        QCOMPARE(ids.at(1), ids.at(0));
        QVERIFY(ids.at(2) != ids.at(0));
    }

    void mailDrafts_data()
    {
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("recipients");
        QTest::newRow("no recipient") << QJsonObject{{"subject", "S"}, {"body", "B"}} << true << QString();
        QTest::newRow("empty body") << QJsonObject{{"to", "a@x.com"}, {"subject", ""}, {"body", ""}} << true
                                    << QStringLiteral("a@x.com");
        QTest::newRow("no body") << QJsonObject{{"to", "a@x.com"}, {"subject", "S"}} << false << QString();
        QTest::newRow("subject not text") << QJsonObject{{"subject", 3}, {"body", "B"}} << false << QString();
    }

    void mailDrafts()
    {
        QFETCH(QJsonObject, arguments);
        QFETCH(bool, shown);
        QFETCH(QString, recipients);
        Fixture f;
        const ToolCall drafted = ToolCall::run(ToolRegistry::draftConnectedEmail(f.managed), arguments);
        if (!shown) {
            QCOMPARE(drafted.text, QStringLiteral("Missing subject or body."));
            QVERIFY(drafted.events.isEmpty());
            return;
        }
        QVERIFY(mailCard(drafted));
        QCOMPARE(mailCard(drafted)->recipientLine(), recipients);
    }

    void anEventDraftIsSavedToGoogleCalendar()
    {
        Fixture f;
        const ToolSpec tool = ToolRegistry::draftConnectedCalendarEvent(f.managed);
        const ToolCall drafted = ToolCall::run(tool, {{"title", "Run"}, {"start", "2026-10-26T06:00:00"}});
        QCOMPARE(drafted.text, QStringLiteral("Google Calendar draft shown for review: Mon 26 Oct 2026, 06:00 – Mon 26 "
                                              "Oct 2026, 07:00 (Europe/London). Use these exact local times in your "
                                              "reply. Nothing has been created; the user can edit it and press Save."));
        QVERIFY(drafted.widget());
        const auto *card = drafted.widget()->payload<CalendarComposePayload>();
        QVERIFY(card);
        QCOMPARE(card->icon, WidgetIcon::app(WidgetIcon::Mark::googleCalendar));
        QCOMPARE(card->calendarName, std::nullopt);
        QCOMPARE(card->successPrefix, QStringLiteral("Created \""));
        QCOMPARE(QCoro::waitFor(card->create(QStringLiteral("Run"), QStringLiteral("2026-10-26T06:00:00Z"),
                                             QStringLiteral("2026-10-26T07:00:00Z"), std::nullopt)),
                 QStringLiteral("Created \"Run\" in Google Calendar."));
        QCOMPARE(f.w.backend.requests("POST", reviewPath).first().json().value("tool"),
                 QJsonValue("GOOGLECALENDAR_CREATE_EVENT"));

        const ToolCall backwards = ToolCall::run(
            tool, {{"title", "Run"}, {"start", "2026-10-26T06:00:00"}, {"end", "2026-10-26T05:00:00"}});
        QCOMPARE(backwards.text, QStringLiteral("The event end must be after its start."));
        QVERIFY(backwards.events.isEmpty());
        const ToolCall untitled = ToolCall::run(tool, {{"start", "2026-10-26T06:00:00"}});
        QCOMPARE(untitled.text, QStringLiteral("Missing title or start time."));
        QVERIFY(untitled.events.isEmpty());
    }

    void theAppConnectionsTool_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("finalAnswer"); // empty: nothing emitted
        QTest::addColumn<QString>("asked");       // the app the maker got; "*" for the catalogue
        const QString shown = QStringLiteral(
            "Connection widget displayed. No account was connected. The user must click Connect to authorize access.");
        const QString unsupported = QStringLiteral("This app is not supported. Show the full catalog instead.");
        const QString invalid = QStringLiteral("Invalid connection widget request.");
        QTest::newRow("catalogue") << QByteArray("{}") << shown
                                   << QStringLiteral("Choose an app from the connection catalog.") << QStringLiteral("*");
        QTest::newRow("one app") << QByteArray(R"({"app":"notion"})") << shown
                                 << QStringLiteral("Review the app connection card.") << QStringLiteral("notion");
        QTest::newRow("wrong case") << QByteArray(R"({"app":"Notion"})") << unsupported << QString() << QString();
        QTest::newRow("empty id") << QByteArray(R"({"app":""})") << unsupported << QString() << QString();
        QTest::newRow("a number") << QByteArray(R"({"app":4})") << invalid << QString() << QString();
        QTest::newRow("not an object") << QByteArray("[]") << invalid << QString() << QString();
    }

    void theAppConnectionsTool()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QString, text);
        QFETCH(QString, finalAnswer);
        QFETCH(QString, asked);
        Maker maker;
        const ToolCall call = ToolCall::run(ToolRegistry::showAppConnections(maker.function()), arguments);
        QCOMPARE(call.text, text);
        if (finalAnswer.isEmpty()) {
            QVERIFY(call.events.isEmpty());
            QVERIFY(maker.asked.isEmpty());
            return;
        }
        QCOMPARE(call.events.size(), 2);
        QVERIFY(call.events.at(0).as<AgentEvent::Widget>());
        QCOMPARE(call.events.at(1).as<AgentEvent::FinalAnswer>()->text, finalAnswer);
        QCOMPARE(maker.asked.size(), 1);
        QCOMPARE(maker.asked.first() ? ConnectableApps::rawValue(*maker.asked.first()) : QStringLiteral("*"), asked);
    }

    void aCancelledTurnShowsNoConnections()
    {
        bool cancelled = false;
        Maker maker;
        maker.whileMaking = [&cancelled] { cancelled = true; };
        ToolContext context;
        QList<AgentEvent> events;
        context.emit = [&events](AgentEvent event) { events << std::move(event); };
        context.isCancelled = [&cancelled] { return cancelled; };
        const ToolSpec tool = ToolRegistry::showAppConnections(maker.function());
        QCOMPARE(QCoro::waitFor(tool.handler("{}", context)), QStringLiteral("Connection widget request was cancelled."));
        QVERIFY(events.isEmpty());
        // Cancelled before: the maker is not asked at all.
        QCOMPARE(QCoro::waitFor(tool.handler("{}", context)), QStringLiteral("Connection widget request was cancelled."));
        QCOMPARE(maker.asked.size(), 1);
        // A maker that can no longer give one.
        Maker gone;
        gone.gives = false;
        QCOMPARE(ToolCall::run(ToolRegistry::showAppConnections(gone.function()), QByteArray("{}")).text,
                 QStringLiteral("Connection widget request was cancelled."));
    }

    void theConnectionsDefinitionListsEveryApp()
    {
        const QJsonObject definition = QJsonDocument::fromJson(ToolRegistry::appConnectionsDefinition().toUtf8()).object();
        QCOMPARE(definition.value("name"), QJsonValue("show_app_connections"));
        const QJsonObject schema = definition.value("input_schema").toObject();
        QCOMPARE(schema.value("additionalProperties"), QJsonValue(false));
        QVERIFY(!schema.contains("required"));
        const QJsonObject app = schema.value("properties").toObject().value("app").toObject();
        QStringList ids;
        for (const QJsonValue id : app.value("enum").toArray())
            ids << id.toString();
        QCOMPARE(ids, (QStringList{"gmail", "googlecalendar", "googledrive", "googledocs", "googlesheets", "notion",
                                   "slack", "todoist", "ticktick", "linear", "github", "figma", "outlook", "youtube"}));
        QCOMPARE(app.value("description"),
                 QJsonValue("Only for connecting one named app. Omit for the full app catalog."));
        const QString description = definition.value("description").toString();
        for (const char *sentence :
             {"Display Tessaline's interactive app connection widget.",
              "Understand their intent from the full request and conversation; no special phrase is required.",
              "For an explicit request to connect one named supported app, set app to its ID to show that app's connection card.",
              "Use this dedicated widget instead of a prose app list, generic tiles/table, a refusal about missing connections, or directions to Settings.",
              "This only shows UI: it does not connect accounts, open a browser, or grant access.",
              "The user chooses an app and explicitly clicks Connect.",
              "Actual account-content tasks should use the connected-app discovery/action tools, which show a connection card when access is missing.",
              "Do not use for unrelated app instructions or when the user declines connecting.",
              "The widget is the complete answer; do not narrate or repeat its contents."})
            QVERIFY2(description.contains(QString::fromUtf8(sentence)), sentence);
    }
};

QTEST_GUILESS_MAIN(DraftToolsTest)
#include "DraftToolsTest.moc"
