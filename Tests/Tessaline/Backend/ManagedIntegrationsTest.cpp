// The backend-managed integrations store against the loopback backend: what
// its replies decode to, an unavailable service, one refresh at a time, a
// reset that wins over a refresh in flight, the accounts' fallback listing
// and the remembered-account rule.
#include "BackendWorld.h"
#include "TaskProbe.h"

#include "Tessaline/Backend/ManagedIntegrations.h"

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
};

QTEST_GUILESS_MAIN(ManagedIntegrationsTest)
#include "ManagedIntegrationsTest.moc"
