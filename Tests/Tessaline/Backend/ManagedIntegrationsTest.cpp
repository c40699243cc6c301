// The backend-managed integrations store against the loopback backend: what
// its replies decode to, an unavailable service, one refresh at a time, a
// reset that wins over a refresh in flight, the accounts' fallback listing
// and the remembered-account rule.
#include "BackendWorld.h"
#include "TaskProbe.h"

#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Features/Calendar/AppleCalendarPreference.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QSignalSpy>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(Tessaline::Testing::FakeResponse)

namespace {

const QString catalogPath = QStringLiteral("/v1/composio/catalog");
const QString connectionsPath = QStringLiteral("/v1/composio/connections");
const QString email = QStringLiteral("Ada@Example.com");

using Accounts = ManagedIntegrations::AccountsByToolkit;

QStringList ids(const QList<ManagedIntegrations::Integration> &integrations)
{
    QStringList result;
    for (const auto &integration : integrations)
        result << integration.id;
    return result;
}

QJsonObject catalog(QJsonArray integrations)
{
    return {{QStringLiteral("available"), true}, {QStringLiteral("integrations"), integrations}};
}

QJsonObject gmailEntry()
{
    return FakeBackend::managedIntegration(QStringLiteral("gmail"), QStringLiteral("Gmail"));
}

void refreshNow(ManagedIntegrations &store)
{
    TaskProbe<void> refresh(store.refresh());
    QTRY_VERIFY(refresh.isDone());
}

ManagedValue json(const char *text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]");
    return ManagedValue::fromJson(document.array().at(0));
}

QJsonObject calendarEntry()
{
    return FakeBackend::managedIntegration(QStringLiteral("googlecalendar"), QStringLiteral("Google Calendar"));
}

// Steps a connect attempt's polls on the manual clock until `done`: each
// time the attempt has been asked and the wait before the next poll is
// armed, the clock moves on by that wait.
template<typename Done>
void pollUntil(BackendWorld &w, const QString &attempt, Done done)
{
    const QString path = QStringLiteral("/v1/composio/attempts/") + attempt;
    auto armed = [&w] {
        const auto next = w.clock.timeUntilNextDue();
        return next && *next <= ManagedIntegrations::pollInterval;
    };
    for (int poll = 1; !done(); ++poll) {
        QTRY_VERIFY2(done() || (w.backend.count("GET", path) >= poll && armed()),
                     qPrintable(QStringLiteral("poll %1, asked %2").arg(poll).arg(w.backend.count("GET", path))));
        if (done())
            return;
        w.clock.advance(*w.clock.timeUntilNextDue());
    }
}

} // namespace

class ManagedIntegrationsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void repliesDecodeExactly_data()
    {
        QTest::addColumn<QJsonObject>("catalogReply");
        QTest::addColumn<QJsonObject>("accountsReply");
        QTest::addColumn<QStringList>("integrations");
        QTest::addColumn<QStringList>("accountIDs");
        QTest::addColumn<QString>("error");

        const QString unreadable = QStringLiteral("Couldn't read the app connections reply.");
        const QJsonObject gmailAccounts{
            {QStringLiteral("accounts"),
             QJsonObject{{QStringLiteral("gmail"), QJsonArray{FakeBackend::managedAccount(QStringLiteral("a"))}}}}};

        QJsonObject extra = gmailEntry();
        extra.insert(QStringLiteral("logo"), QStringLiteral("ignored"));
        QTest::newRow("unknown keys are ignored") << catalog({extra}) << gmailAccounts << QStringList{"gmail"}
                                                  << QStringList{"a"} << QString();
        QTest::newRow("retired and business apps are left out, other cases stay")
            << catalog({FakeBackend::managedIntegration(QStringLiteral("salesforce"), QStringLiteral("Salesforce")),
                        FakeBackend::managedIntegration(QStringLiteral("notion"), QStringLiteral("Notion"),
                                                        QStringLiteral("Business apps")),
                        FakeBackend::managedIntegration(QStringLiteral("slack"), QStringLiteral("Slack"),
                                                        QStringLiteral("business apps")),
                        gmailEntry()})
            << gmailAccounts << QStringList{"slack", "gmail"} << QStringList{"a"} << QString();

        QJsonObject noEnabled = gmailEntry();
        noEnabled.remove(QStringLiteral("enabled"));
        QTest::newRow("an entry without enabled fails the whole catalogue")
            << catalog({gmailEntry(), noEnabled}) << gmailAccounts << QStringList{} << QStringList{} << unreadable;
        QJsonObject nullTitle = gmailEntry();
        nullTitle.insert(QStringLiteral("title"), QJsonValue::Null);
        QTest::newRow("null in a required key fails")
            << catalog({nullTitle}) << gmailAccounts << QStringList{} << QStringList{} << unreadable;
        QJsonObject numberEnabled = gmailEntry();
        numberEnabled.insert(QStringLiteral("enabled"), 1);
        QTest::newRow("a number is no flag")
            << catalog({numberEnabled}) << gmailAccounts << QStringList{} << QStringList{} << unreadable;
        QTest::newRow("a catalogue without available fails")
            << QJsonObject{{QStringLiteral("integrations"), QJsonArray{gmailEntry()}}} << gmailAccounts << QStringList{}
            << QStringList{} << unreadable;

        QJsonObject noLabel = FakeBackend::managedAccount(QStringLiteral("a"));
        noLabel.remove(QStringLiteral("label"));
        QTest::newRow("an account without label fails the accounts; the catalogue stays")
            << catalog({gmailEntry()})
            << QJsonObject{{QStringLiteral("accounts"), QJsonObject{{QStringLiteral("gmail"), QJsonArray{noLabel}}}}}
            << QStringList{"gmail"} << QStringList{} << unreadable;
        QTest::newRow("accounts of toolkits not enabled in the catalogue are dropped")
            << catalog({gmailEntry(), FakeBackend::managedIntegration(QStringLiteral("slack"), QStringLiteral("Slack"),
                                                                      QStringLiteral("Chat"), false)})
            << QJsonObject{{QStringLiteral("accounts"),
                            QJsonObject{{QStringLiteral("slack"), QJsonArray{FakeBackend::managedAccount("s")}},
                                        {QStringLiteral("todoist"), QJsonArray{FakeBackend::managedAccount("t")}},
                                        {QStringLiteral("gmail"), QJsonArray{FakeBackend::managedAccount("a")}}}}}
            << QStringList{"gmail", "slack"} << QStringList{"a"} << QString();
    }

    void repliesDecodeExactly()
    {
        QFETCH(QJsonObject, catalogReply);
        QFETCH(QJsonObject, accountsReply);
        QFETCH(QStringList, integrations);
        QFETCH(QStringList, accountIDs);
        QFETCH(QString, error);

        BackendWorld w;
        w.signIn(email);
        w.backend.serveManagedIntegrations({});
        w.backend.enqueue("GET", catalogPath, FakeResponse::json(catalogReply));
        w.backend.enqueue("GET", connectionsPath, FakeResponse::json(accountsReply));
        ManagedIntegrations store(w.auth);
        refreshNow(store);

        QCOMPARE(ids(store.integrations()), integrations);
        QStringList loaded;
        for (auto it = store.accounts().begin(); it != store.accounts().end(); ++it)
            for (const auto &account : it.value())
                loaded << account.id;
        QCOMPARE(loaded, accountIDs);
        QCOMPARE(store.errorText(), error);
        QVERIFY(!store.refreshing());
    }

    void requestsCarryTheSessionToken()
    {
        BackendWorld w;
        const auto tokens = w.signIn(email);
        w.backend.serveManagedIntegrations({gmailEntry()});
        ManagedIntegrations store(w.auth);
        refreshNow(store);
        QVERIFY(store.available());
        QVERIFY(!store.error());
        const auto sent = w.backend.requests("GET", catalogPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().bearerToken(), tokens.accessToken);
        QCOMPARE(sent.first().header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(w.backend.count("GET", connectionsPath), 1);

        // Signed out there is no token: nothing goes out and the session's
        // sentence is the error.
        QCoro::waitFor(w.auth.signOut());
        w.backend.clearRequests();
        ManagedIntegrations signedOut(w.auth);
        refreshNow(signedOut);
        QCOMPARE(w.backend.requests().size(), 0);
        QCOMPARE(signedOut.errorText(), AuthStore::AuthError::notSignedIn().description());
        QVERIFY(!signedOut.available());
    }

    void aMissingCatalogueMeansNotAvailable()
    {
        BackendWorld w;
        w.signIn(email);
        w.backend.serveManagedIntegrations({gmailEntry()},
                                           {{QStringLiteral("gmail"), QJsonArray{FakeBackend::managedAccount("a")}}});
        ManagedIntegrations store(w.auth);
        refreshNow(store);
        QVERIFY(store.available());
        QVERIFY(!store.accounts().isEmpty());

        w.backend.enqueue("GET", catalogPath,
                          FakeResponse::json(catalog({gmailEntry()}), 404)); // whatever its body says
        refreshNow(store);
        QVERIFY(!store.available());
        QVERIFY(store.integrations().isEmpty());
        QVERIFY(store.accounts().isEmpty());
        QVERIFY(!store.error());
        QVERIFY(!store.refreshing());
        QVERIFY(!store.selectedAccount(QStringLiteral("gmail")));
    }

    void refusalsCarryTheBackendsSentence_data()
    {
        QTest::addColumn<FakeResponse>("connections");
        QTest::addColumn<QString>("error");
        QTest::newRow("detail") << FakeResponse::json(QJsonObject{{QStringLiteral("detail"), QStringLiteral("Composio is down.")}}, 500)
                                << QStringLiteral("Composio is down.");
        QTest::newRow("no detail") << FakeResponse::text("oops", 500)
                                   << QStringLiteral("Couldn't update this app connection. Try again.");
        QTest::newRow("404 to another path is a refusal, not unavailability")
            << FakeResponse::json(QJsonObject{{QStringLiteral("detail"), QStringLiteral("Gone.")}}, 404)
            << QStringLiteral("Gone.");
    }

    void refusalsCarryTheBackendsSentence()
    {
        QFETCH(FakeResponse, connections);
        QFETCH(QString, error);
        BackendWorld w;
        w.signIn(email);
        w.backend.serveManagedIntegrations({gmailEntry()});
        ManagedIntegrations store(w.auth);
        if (connections.status == 404) {
            // The fallback then lists the toolkit alone, which is refused too.
            w.backend.enqueue("GET", connectionsPath, FakeResponse::json(QJsonObject{}, 405));
            w.backend.enqueue("GET", connectionsPath + QStringLiteral("/gmail"), connections);
        } else {
            w.backend.enqueue("GET", connectionsPath, connections);
        }
        refreshNow(store);
        QCOMPARE(store.errorText(), error);
        // The catalogue published before the failure stays.
        QCOMPARE(ids(store.integrations()), QStringList{"gmail"});
        // A refusal other than 404/405 is not followed by the one-by-one
        // listing.
        if (connections.status == 500)
            QCOMPARE(w.backend.count("GET", connectionsPath + QStringLiteral("/gmail")), 0);
    }

    void accountsAreListedOneByOneWhenTheBackendHasNoFullListing()
    {
        BackendWorld w;
        w.signIn(email);
        w.backend.serveManagedIntegrations(
            {FakeBackend::managedIntegration(QStringLiteral("slack"), QStringLiteral("Slack")),
             FakeBackend::managedIntegration(QStringLiteral("notion"), QStringLiteral("Notion"), QStringLiteral("Docs"),
                                             false),
             gmailEntry()},
            {{QStringLiteral("gmail"), QJsonArray{FakeBackend::managedAccount("a")}}});
        w.backend.enqueue("GET", connectionsPath, FakeResponse::json(QJsonObject{}, 405));
        ManagedIntegrations store(w.auth);
        refreshNow(store);
        QVERIFY(!store.error());
        QStringList order;
        for (const RecordedRequest &request : w.backend.requests())
            if (request.path.startsWith(connectionsPath + QLatin1Char('/')))
                order << request.path.section(QLatin1Char('/'), -1);
        QCOMPARE(order, (QStringList{"gmail", "slack"}));
        QCOMPARE(store.accounts().keys(), (QStringList{"gmail", "slack"}));
        QVERIFY(store.accounts().value(QStringLiteral("slack")).isEmpty());
    }

    // The example prompts name a service only while it is enabled in the
    // catalogue and has an active account; nothing while the service is
    // unavailable.
    void suggestionToolkitsAreTheConnectedServices()
    {
        BackendWorld w;
        w.signIn(email);
        w.backend.serveManagedIntegrations(
            {gmailEntry(), FakeBackend::managedIntegration(QStringLiteral("slack"), QStringLiteral("Slack")),
             FakeBackend::managedIntegration(QStringLiteral("notion"), QStringLiteral("Notion"), QStringLiteral("Docs"),
                                             false)},
            {{QStringLiteral("gmail"), QJsonArray{FakeBackend::managedAccount("a")}},
             {QStringLiteral("slack"), QJsonArray{FakeBackend::managedAccount("b", QStringLiteral("EXPIRED"))}},
             {QStringLiteral("notion"), QJsonArray{FakeBackend::managedAccount("c")}}});
        ManagedIntegrations store(w.auth);
        QVERIFY(store.suggestionToolkits().isEmpty());
        refreshNow(store);
        QCOMPARE(store.suggestionToolkits(), (QSet<QString>{"gmail"}));
    }

    void oneRefreshRunsAtATimeAndAResetWins()
    {
        BackendWorld w;
        w.signIn(email);
        w.backend.serveManagedIntegrations({gmailEntry()},
                                           {{QStringLiteral("gmail"), QJsonArray{FakeBackend::managedAccount("a")}}});
        w.backend.enqueue("GET", catalogPath, FakeResponse::json(catalog({gmailEntry()})).after(5s));
        ManagedIntegrations store(w.auth);
        QSignalSpy refreshing(&store, &ManagedIntegrations::refreshingChanged);

        TaskProbe<void> first(store.refresh());
        QTRY_COMPARE(w.backend.count("GET", catalogPath), 1);
        QVERIFY(store.refreshing());
        TaskProbe<void> second(store.refresh());
        QVERIFY(!second.isDone());

        store.reset();
        QCOMPARE(store.generation(), quint64(1));
        w.clock.advance(5s);
        QTRY_VERIFY(first.isDone());
        QTRY_VERIFY(second.isDone());
        // The reset made the answer stale: only `refreshing` moved.
        QVERIFY(!store.refreshing());
        QVERIFY(!store.available());
        QVERIFY(store.integrations().isEmpty());
        QCOMPARE(w.backend.count("GET", catalogPath), 1);
        QCOMPARE(w.backend.count("GET", connectionsPath), 0);
        QCOMPARE(refreshing.size(), 2);

        // The next one loads again.
        refreshNow(store);
        QVERIFY(store.available());
        QCOMPARE(store.selectedAccount(QStringLiteral("gmail"))->id, QStringLiteral("a"));
    }

    void aFailureAfterAResetIsStillShown()
    {
        BackendWorld w;
        w.signIn(email);
        w.backend.serveManagedIntegrations({gmailEntry()});
        w.backend.enqueue("GET", catalogPath,
                          FakeResponse::json(QJsonObject{{QStringLiteral("detail"), QStringLiteral("Busy.")}}, 503).after(1s));
        ManagedIntegrations store(w.auth);
        TaskProbe<void> refresh(store.refresh());
        QTRY_COMPARE(w.backend.count("GET", catalogPath), 1);
        store.reset();
        w.clock.advance(1s);
        QTRY_VERIFY(refresh.isDone());
        QCOMPARE(store.errorText(), QStringLiteral("Busy."));
    }

    void theRememberedAccountIsUsedWhileActive_data()
    {
        QTest::addColumn<QStringList>("statuses"); // of accounts a, b
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("selected");
        QTest::newRow("remembered b, only a active") << QStringList{"ACTIVE", "EXPIRED"} << "b" << "a";
        QTest::newRow("remembered b, both active") << QStringList{"ACTIVE", "ACTIVE"} << "b" << "b";
        QTest::newRow("none active") << QStringList{"INITIATED", "EXPIRED"} << "b" << "";
        QTest::newRow("lower-case active is not active") << QStringList{"active", "ACTIVE"} << "" << "b";
        QTest::newRow("nothing remembered") << QStringList{"ACTIVE", "ACTIVE"} << "" << "a";
    }

    void theRememberedAccountIsUsedWhileActive()
    {
        QFETCH(QStringList, statuses);
        QFETCH(QString, remembered);
        QFETCH(QString, selected);
        BackendWorld w;
        w.signIn(email);
        w.backend.serveManagedIntegrations(
            {gmailEntry()}, {{QStringLiteral("gmail"), QJsonArray{FakeBackend::managedAccount("a", statuses[0]),
                                                                  FakeBackend::managedAccount("b", statuses[1])}}});
        ManagedIntegrations store(w.auth);
        // Under the e-mail exactly as stored, hashed.
        const QString key = QStringLiteral("Tessaline.managed.primary.")
            + QString::fromLatin1(QCryptographicHash::hash(email.toUtf8(), QCryptographicHash::Sha256).toHex());
        QCOMPARE(store.selectionKey(), key);
        if (!remembered.isEmpty())
            w.defaults.setValue(key, QJsonObject{{QStringLiteral("gmail"), remembered}});
        refreshNow(store);
        const auto account = store.selectedAccount(QStringLiteral("gmail"));
        QCOMPARE(account ? account->id : QString(), selected);
        QVERIFY(!store.selectedAccount(QStringLiteral("slack")));
    }

    void rememberedAccountsBelongToOneIdentity()
    {
        BackendWorld w;
        ManagedIntegrations store(w.auth);
        const QString signedOut = store.selectionKey();
        QCOMPARE(store.identity(), QStringLiteral("not signed in"));
        w.signIn(email);
        const QString ada = store.selectionKey();
        QVERIFY(ada != signedOut);
        QCoro::waitFor(w.auth.signOut());
        w.signIn(email.toLower());
        QVERIFY(store.selectionKey() != ada);

        // A stored value of another shape counts as nothing remembered.
        w.backend.serveManagedIntegrations(
            {gmailEntry()}, {{QStringLiteral("gmail"), QJsonArray{FakeBackend::managedAccount("a"),
                                                                  FakeBackend::managedAccount("b")}}});
        w.defaults.setValue(store.selectionKey(), QJsonObject{{QStringLiteral("gmail"), 2}});
        refreshNow(store);
        QVERIFY(store.selections().isEmpty());
        QCOMPARE(store.selectedAccount(QStringLiteral("gmail"))->id, QStringLiteral("a"));
    }

    void managedValuesDecodeCompareAndDisplay()
    {
        QCOMPARE(json("1").kind(), ManagedValue::Case::number);
        QCOMPARE(json("true").kind(), ManagedValue::Case::boolean);
        QCOMPARE(json("\"1\"").kind(), ManagedValue::Case::string);
        QCOMPARE(json("null").kind(), ManagedValue::Case::null);
        QVERIFY(json("1") == json("1.0"));
        QVERIFY(!(json("1") == json("true")));
        QVERIFY(json("{\"a\":[1,\"x\"],\"b\":null}") == json("{\"b\":null,\"a\":[1.0,\"x\"]}"));
        // Canonically equivalent texts are equal.
        QVERIFY(ManagedValue(QString::fromUtf8("caf\u00E9")) == ManagedValue(QString::fromUtf8("cafe\u0301")));
        QCOMPARE(json("\"a/b\"").display(), QStringLiteral("a/b"));
        QCOMPARE(json("{\"k\":\"a/b\"}").display(), QStringLiteral("{\"k\":\"a\\/b\"}"));
        QCOMPARE(json("2.0").display(), QStringLiteral("2"));
        QCOMPARE(json("null").display(), QStringLiteral("null"));
        QCOMPARE(json("[\"\u00E9\", 0.5]").display(), QString::fromUtf8("[\"\u00E9\",0.5]"));

        // "result": null is no result; an argument's null is the null case.
        const auto result = ManagedIntegrations::Result::fromJson(
            QJsonObject{{"result", QJsonValue::Null}, {"prompt", "p"}, {"operation_id", "o"}});
        QVERIFY(result && !result->result);
        QCOMPARE(result->toolOutput(), QStringLiteral("{\"operation_id\":\"o\",\"prompt\":\"p\"}"));
        QVERIFY(!ManagedIntegrations::Result::fromJson(QJsonObject{{"prompt", "p"}, {"operation_id", "o"}, {"account_id", 1}}));
    }

    void reviewTitlesFollowTheRisk_data()
    {
        QTest::addColumn<QString>("toolkit");
        QTest::addColumn<QString>("risk");
        QTest::addColumn<QString>("title");
        QTest::newRow("read") << "gmail" << "READ" << "Continue with Fetch";
        QTest::newRow("deletion in gmail") << "gmail" << "DESTRUCTIVE" << "Review deletion";
        QTest::newRow("mail") << "gmail" << "EXTERNAL_COMMUNICATION" << "Review email";
        QTest::newRow("message elsewhere") << "slack" << "EXTERNAL_COMMUNICATION" << "Review Fetch action";
        QTest::newRow("write") << "notion" << "WRITE" << "Review Fetch action";
    }
    void reviewTitlesFollowTheRisk()
    {
        QFETCH(QString, toolkit);
        QFETCH(QString, risk);
        QFETCH(QString, title);
        ManagedIntegrations::Operation operation;
        operation.toolkit = toolkit;
        operation.risk = risk;
        operation.title = QStringLiteral("Fetch");
        QCOMPARE(operation.reviewTitle(), title);
    }

    void connectLinksMustBeThePlatformsPage_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("safe");
        QTest::newRow("the page") << "https://connect.example/link/1" << true;
        QTest::newRow("port 443") << "https://connect.example:443/link/1" << true;
        QTest::newRow("http") << "http://connect.example/link/1" << false;
        QTest::newRow("case") << "https://Connect.example/link/1" << false;
        QTest::newRow("sub-domain") << "https://evil.connect.example/link/1" << false;
        QTest::newRow("user") << "https://me@connect.example/link/1" << false;
        QTest::newRow("password") << "https://me:pw@connect.example/link/1" << false;
        QTest::newRow("port 8443") << "https://connect.example:8443/link/1" << false;
        QTest::newRow("no address") << "connect.example" << false;
    }
    void connectLinksMustBeThePlatformsPage()
    {
        QFETCH(QString, link);
        QFETCH(bool, safe);
        QCOMPARE(ManagedIntegrations::isSafeConnectURL(link, QStringLiteral("connect.example")), safe);
    }

    void connectingWaitsForTheAccount()
    {
        BackendWorld w;
        w.signIn(email);
        w.backend.serveManagedIntegrations(
            {gmailEntry(), calendarEntry()},
            {{QStringLiteral("gmail"), QJsonArray{FakeBackend::managedAccount("g1")}},
             {QStringLiteral("googlecalendar"), QJsonArray{FakeBackend::managedAccount("dead", QStringLiteral("EXPIRED"))}}});
        ManagedIntegrations store(w.auth);
        QList<QUrl> opened;
        store.openURL = [&](const QUrl &url) {
            opened << url;
            return true;
        };
        refreshNow(store);

        // Connected already: nothing is opened or asked.
        TaskProbe<void> again(store.connectAndWait(QStringLiteral("gmail")));
        QTRY_VERIFY(again.isDone());
        QVERIFY(opened.isEmpty());
        QCOMPARE(w.backend.count("POST", connectionsPath + QStringLiteral("/gmail")), 0);

        // A dead account is removed first; the new one is remembered and
        // switches the local calendar off.
        w.backend.connectScript.pollsBeforeEnd = 2;
        TaskProbe<void> connecting(store.connectAndWait(QStringLiteral("googlecalendar")));
        QTRY_COMPARE(opened.size(), 1);
        QVERIFY(store.connecting().contains(QStringLiteral("googlecalendar")));
        QCOMPARE(w.backend.count("DELETE", connectionsPath + QStringLiteral("/googlecalendar/dead")), 1);
        QCOMPARE(opened.first().host(), QStringLiteral("connect.composio.dev"));
        // A second connection of the same toolkit meanwhile does nothing.
        TaskProbe<void> second(store.connectAndWait(QStringLiteral("googlecalendar")));
        QVERIFY(second.isDone());
        pollUntil(w, QStringLiteral("attempt-1"), [&] { return connecting.isDone(); });
        QCOMPARE(w.backend.count("GET", QStringLiteral("/v1/composio/attempts/attempt-1")), 3);
        QVERIFY(!store.connecting().contains(QStringLiteral("googlecalendar")));
        QVERIFY(!store.error());
        QCOMPARE(store.selectedAccount(QStringLiteral("googlecalendar"))->id, QStringLiteral("googlecalendar-account-1"));
        QCOMPARE(store.selections().value(QStringLiteral("googlecalendar")), QStringLiteral("googlecalendar-account-1"));
        QCOMPARE(w.defaults.value(AppleCalendarPreference::enabledKey), QJsonValue(false));

        // Turning it off removes the account and the remembered choice.
        TaskProbe<void> off(store.turnOff(QStringLiteral("googlecalendar")));
        QTRY_VERIFY(off.isDone());
        QVERIFY(store.accounts().value(QStringLiteral("googlecalendar")).isEmpty());
        QVERIFY(!store.selections().contains(QStringLiteral("googlecalendar")));
        QVERIFY(!w.defaults.value(store.selectionKey()).toObject().contains(QStringLiteral("googlecalendar")));

        // The local calendar without a Google account asks nothing.
        const int asked = w.backend.requests().size();
        TaskProbe<void> local(store.chooseAppleCalendar());
        QTRY_VERIFY(local.isDone());
        QCOMPARE(w.backend.requests().size(), asked);
        QCOMPARE(w.defaults.value(AppleCalendarPreference::enabledKey), QJsonValue(true));
    }

    void connectionsThatDoNotCompleteAreReported_data()
    {
        QTest::addColumn<QString>("endState");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("polls");
        QTest::addColumn<QString>("error");
        QTest::newRow("failed") << "failed" << "FAILED" << 1 << "Connection wasn't completed. Try again.";
        QTest::newRow("revoked account") << "connected" << "REVOKED" << 0 << "Connection wasn't completed. Try again.";
        QTest::newRow("never done") << "connected" << "ACTIVE" << 500
                                    << "Connection timed out. You can continue from Connections in Settings.";
    }
    void connectionsThatDoNotCompleteAreReported()
    {
        QFETCH(QString, endState);
        QFETCH(QString, status);
        QFETCH(int, polls);
        QFETCH(QString, error);
        BackendWorld w;
        w.signIn(email);
        w.backend.serveManagedIntegrations({gmailEntry()});
        w.backend.connectScript = {polls, endState, status, {}};
        ManagedIntegrations store(w.auth);
        store.openURL = [](const QUrl &) { return true; };
        w.defaults.setBool(AppleCalendarPreference::enabledKey, true);
        TaskProbe<void> connecting(store.connectAndWait(QStringLiteral("gmail")));
        pollUntil(w, QStringLiteral("attempt-1"), [&] { return connecting.isDone(); });
        QCOMPARE(store.errorText(), error);
        QCOMPARE(w.backend.count("GET", QStringLiteral("/v1/composio/attempts/attempt-1")),
                 std::min(polls + 1, ManagedIntegrations::pollLimit));
        QVERIFY(store.connecting().isEmpty());
        QVERIFY(store.accounts().value(QStringLiteral("gmail")).isEmpty());

        // A page the link does not name is never opened.
        w.backend.connectHost = QStringLiteral("elsewhere.example");
        QList<QUrl> opened;
        store.openURL = [&](const QUrl &url) {
            opened << url;
            return true;
        };
        TaskProbe<void> refused(store.connectAndWait(QStringLiteral("gmail")));
        QTRY_VERIFY(refused.isDone());
        QVERIFY(opened.isEmpty());
        QCOMPARE(store.errorText(), QStringLiteral("Couldn't open the secure connection page."));
    }

    void pendingActionsAndTheCalendarSwitch()
    {
        BackendWorld w;
        w.signIn(email);
        w.backend.serveManagedIntegrations(
            {gmailEntry(), calendarEntry()},
            {{QStringLiteral("googlecalendar"), QJsonArray{FakeBackend::managedAccount("c1")}}});
        w.backend.pendingOperations = {
            QJsonObject{{"id", "1"}, {"title", "Send"}, {"toolkit", "gmail"}, {"state", "pending"}, {"tool", "T"}},
            QJsonObject{{"id", "2"}, {"title", "Old"}, {"toolkit", "salesforce"}, {"state", "pending"}, {"tool", "T"}}};
        ManagedIntegrations store(w.auth);
        refreshNow(store);
        QCOMPARE(store.pending().size(), 1);
        QCOMPARE(store.pending().first().id, QStringLiteral("1"));
        // An active Google Calendar switches the local calendar off.
        QCOMPARE(w.defaults.value(AppleCalendarPreference::enabledKey), QJsonValue(false));
    }

    void idsStayOnePathSegment()
    {
        BackendWorld w;
        w.signIn(email);
        w.backend.serveManagedIntegrations({gmailEntry()});
        ManagedIntegrations store(w.auth);
        w.backend.clearRequests();
        const auto dots = QCoro::waitFor(store.operation(QStringLiteral("..")));
        QVERIFY(!dots);
        QVERIFY(w.backend.requests().isEmpty());
        const auto slashed = QCoro::waitFor(store.operation(QStringLiteral("../catalog")));
        QVERIFY(!slashed);
        QCOMPARE(slashed.error().code, 404);
        QCOMPARE(w.backend.count("GET", catalogPath), 0);
        QCOMPARE(w.backend.requests().last().encodedPath, QStringLiteral("/v1/composio/operations/..%2Fcatalog"));
    }

    void googleReadsGoThroughTheProxy()
    {
        BackendWorld w;
        w.signIn(email);
        w.backend.serveManagedIntegrations({gmailEntry()});
        const QJsonObject gmailAnswer{
            {"threadId", "t9"},
            {"payload", QJsonObject{{"mimeType", "text/plain"},
                                    {"headers", QJsonArray{QJsonObject{{"name", "Subject"}, {"value", "Hello"}}}},
                                    {"body", QJsonObject{{"data", QString::fromLatin1(QByteArray("Hi there").toBase64(
                                                                      QByteArray::Base64UrlEncoding))}}}}}};
        w.backend.googleReads.insert(QStringLiteral("gmail/v1/users/me/messages/m%2F1"), gmailAnswer);
        w.backend.googleReads.insert(
            QStringLiteral("calendar/v3/calendars/primary/events"),
            QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "e1"}, {"summary", "Standup"},
                                                          {"start", QJsonObject{{"date", "2026-03-02"}}}}}}});
        ManagedIntegrations store(w.auth);
        const GmailService gmail{store.googleAPI(QStringLiteral("gmail"), QStringLiteral("acc-1"), QStringLiteral("week_ahead"))};
        const auto read = QCoro::waitFor(gmail.readMessage(QStringLiteral("m/1")));
        QVERIFY2(read, qPrintable(read ? QString() : read.error().message));
        QCOMPARE(read->subject, QStringLiteral("Hello"));
        QCOMPARE(read->body, QStringLiteral("Hi there"));
        const QJsonObject body = w.backend.requests("POST", QStringLiteral("/v1/composio/google-read")).last().json();
        QCOMPARE(body.value("toolkit"), QJsonValue("gmail"));
        QCOMPARE(body.value("account_id"), QJsonValue("acc-1"));
        QCOMPARE(body.value("feature"), QJsonValue("week_ahead"));
        QCOMPARE(body.value("query").toObject(), (QJsonObject{{"format", "full"}}));

        GoogleCalendarService calendar{store.googleAPI(QStringLiteral("googlecalendar"), QStringLiteral("c"), QStringLiteral("f")),
                                       [] { return QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC); },
                                       [] { return QTimeZone("Europe/London"); }};
        const auto events = QCoro::waitFor(calendar.upcomingEventsDetailed(45));
        QVERIFY(events);
        QCOMPARE(events->size(), 1);
        QCOMPARE(events->first().title, QStringLiteral("Standup"));
        const QJsonObject query = w.backend.requests("POST", QStringLiteral("/v1/composio/google-read")).last().json()
                                      .value("query").toObject();
        QCOMPARE(query.value("timeMax"), QJsonValue("2026-03-31T12:00:00Z"));
        QCOMPARE(query.value("maxResults"), QJsonValue("25"));

        // Writes never pass; neither does another host.
        const int proxied = w.backend.count("POST", QStringLiteral("/v1/composio/google-read"));
        QCOMPARE(QCoro::waitFor(calendar.createEvent(QStringLiteral("Lunch"), QStringLiteral("2026-03-02T12:00:00Z"),
                                                      std::nullopt, std::nullopt)),
                 QStringLiteral("Google request failed: Only Google reads are supported here."));
        HttpRequest elsewhere;
        elsewhere.url = QUrl(QStringLiteral("https://example.com/gmail/v1/users/me/messages"));
        QVERIFY(!QCoro::waitFor(store.googleRead(elsewhere, "gmail", "a", "f")));
        elsewhere.url = QUrl(QStringLiteral("http://www.googleapis.com/gmail/v1/users/me/messages"));
        QVERIFY(!QCoro::waitFor(store.googleRead(elsewhere, "gmail", "a", "f")));
        QCOMPARE(w.backend.count("POST", QStringLiteral("/v1/composio/google-read")), proxied);

        // The query's last value wins, a bare name is empty; a 404 is
        // Google's expired history.
        HttpRequest history;
        history.url = QUrl(QStringLiteral("https://www.googleapis.com/gmail/v1/users/me/history?a=1&b&a=2"));
        const auto missing = QCoro::waitFor(store.googleRead(history, "gmail", "a", "f"));
        QVERIFY(!missing);
        const auto *http = std::get_if<OAuthSession::AuthError>(&missing.error().reason);
        QVERIFY(http);
        QCOMPARE(http->status, 404);
        QCOMPARE(http->body, QStringLiteral("History expired"));
        const QJsonObject sent = w.backend.requests("POST", QStringLiteral("/v1/composio/google-read")).last().json();
        QCOMPARE(sent.value("path"), QJsonValue("gmail/v1/users/me/history"));
        QCOMPARE(sent.value("query").toObject(), (QJsonObject{{"a", "2"}, {"b", ""}}));
    }

    void mailIsSentAsReviewedActions()
    {
        BackendWorld w;
        w.signIn(email);
        w.backend.serveManagedIntegrations({gmailEntry()}, {{QStringLiteral("gmail"), QJsonArray{FakeBackend::managedAccount("g1")}}});
        w.backend.serveManagedWrites();
        ManagedIntegrations store(w.auth);
        const QUuid card = QUuid::createUuid();
        const QString reviewPath = QStringLiteral("/v1/composio/review");

        // Nothing to send: no request at all.
        QCOMPARE(QCoro::waitFor(store.sendEmail(card, QStringLiteral("a@x.com"), QStringLiteral("S"), QStringLiteral("   "))),
                 QStringLiteral("Add a recipient and message before sending."));
        QCOMPARE(QCoro::waitFor(store.sendEmail(card, QStringLiteral(" , ,"), QStringLiteral("S"), QStringLiteral("B"))),
                 QStringLiteral("Add a recipient and message before sending."));
        QCOMPARE(w.backend.count("POST", reviewPath), 0);

        QCOMPARE(QCoro::waitFor(store.sendEmail(card, QStringLiteral(" a@x.com ,, b@y.com "), QStringLiteral(" S "),
                                                 QStringLiteral("Body "))),
                 QStringLiteral("Sent to a@x.com, b@y.com."));
        const QJsonObject review = w.backend.requests("POST", reviewPath).last().json();
        QCOMPARE(review.value("tool"), QJsonValue("GMAIL_SEND_EMAIL"));
        QCOMPARE(review.value("account_id"), QJsonValue("g1"));
        QCOMPARE(review.value("arguments").toObject(),
                 (QJsonObject{{"recipient_email", "a@x.com"}, {"subject", " S "}, {"body", "Body "}, {"is_html", false},
                              {"extra_recipients", QJsonArray{"b@y.com"}}}));
        QCOMPARE(w.backend.managedOperation("op-1").value("state"), QJsonValue("completed"));

        // The same draft again asks with the same id; a changed one does not.
        QCoro::waitFor(store.sendEmail(card, QStringLiteral(" a@x.com ,, b@y.com "), QStringLiteral(" S "), QStringLiteral("Body ")));
        QCoro::waitFor(store.sendEmail(card, QStringLiteral(" a@x.com ,, b@y.com "), QStringLiteral(" S "), QStringLiteral("Body!")));
        const auto reviews = w.backend.requests("POST", reviewPath);
        QCOMPARE(reviews.at(1).json().value("request_id"), reviews.at(0).json().value("request_id"));
        QVERIFY(reviews.at(2).json().value("request_id") != reviews.at(0).json().value("request_id"));
        QVERIFY(!reviews.at(2).json().value("arguments").toObject().isEmpty());

        // A prepared action that differs from the draft is not run.
        w.backend.enqueue("GET", QStringLiteral("/v1/composio/operations/op-4"),
                          FakeResponse::json(FakeBackend::managedOperationRecord(
                              "op-4", "gmail", "GMAIL_SEND_EMAIL", "EXTERNAL_COMMUNICATION",
                              QJsonArray{FakeBackend::managedAccount("g1")}, "g1",
                              QJsonObject{{"recipient_email", "a@x.com"}, {"subject", "S"}, {"body", "B"}, {"is_html", true}})));
        QCOMPARE(QCoro::waitFor(store.sendEmail(card, QStringLiteral("a@x.com"), QStringLiteral("S"), QStringLiteral("B"))),
                 QStringLiteral("Action may already have completed. Check Gmail before trying again."));
        QCOMPARE(w.backend.count("POST", QStringLiteral("/v1/composio/operations/op-4/execute")), 0);

        // A refused review keeps the backend's sentence.
        w.backend.enqueue("POST", reviewPath, FakeResponse::json(QJsonObject{{"detail", "Gmail is busy"}}, 503));
        QCOMPARE(QCoro::waitFor(store.sendEmail(card, QStringLiteral("a@x.com"), QStringLiteral("S"), QStringLiteral("B2"))),
                 QStringLiteral("Couldn't confirm the action: Gmail is busy. Check Gmail before trying again."));

        // Replies go to the target's thread from the given account.
        GmailService::ReplyTarget target{QStringLiteral("ann@x.com"), QStringLiteral("Re: Hi"), QStringLiteral("t1"),
                                         QStringLiteral("<m@x.com>"), QStringLiteral("<m@x.com>")};
        QCOMPARE(QCoro::waitFor(store.sendReply(QStringLiteral("g1"), card, target, QStringLiteral("Thanks"))),
                 QStringLiteral("Sent to ann@x.com."));
        const QJsonObject reply = w.backend.requests("POST", reviewPath).last().json();
        QCOMPARE(reply.value("request_id"), QJsonValue(card.toString(QUuid::WithoutBraces).toUpper()));
        QCOMPARE(reply.value("tool"), QJsonValue("GMAIL_REPLY_TO_THREAD"));
        QCOMPARE(reply.value("arguments").toObject(),
                 (QJsonObject{{"thread_id", "t1"}, {"recipient_email", "ann@x.com"}, {"message_body", "Thanks"}, {"is_html", false}}));
        w.backend.enqueue("GET", QStringLiteral("/v1/composio/operations/op-6"),
                          FakeResponse::json(FakeBackend::managedOperationRecord(
                              "op-6", "gmail", "GMAIL_REPLY_TO_THREAD", "EXTERNAL_COMMUNICATION",
                              QJsonArray{FakeBackend::managedAccount("g1")}, "g1",
                              QJsonObject{{"thread_id", "t1"}, {"recipient_email", "eve@x.com"}, {"message_body", "Thanks"},
                                          {"is_html", false}})));
        QCOMPARE(QCoro::waitFor(store.sendReply(QStringLiteral("g1"), QUuid::createUuid(), target, QStringLiteral("Thanks"))),
                 QStringLiteral("Reply could not be confirmed: Reply changed. Review it again.. Check Gmail before retrying."));

        // Without a Gmail account there is nothing to send from.
        w.backend.serveManagedIntegrations({gmailEntry()}, {});
        ManagedIntegrations fresh(w.auth);
        QCOMPARE(QCoro::waitFor(fresh.sendEmail(card, QStringLiteral("a@x.com"), QStringLiteral("S"), QStringLiteral("B"))),
                 QStringLiteral("Connect or choose a Gmail account in Settings first."));
    }
};

QTEST_GUILESS_MAIN(ManagedIntegrationsTest)
#include "ManagedIntegrationsTest.moc"
