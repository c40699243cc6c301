#include "BackendWorld.h"
#include "QmlRenderHarness.h"
#include "TaskProbe.h"

#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Conversation/Widgets/AppCatalogWidget.h"
#include "Tessaline/Conversation/Widgets/AppConnectionWidget.h"
#include "Tessaline/Conversation/Widgets/ManagedIntegrationWidget.h"
#include "Tessaline/Turn/NotchWidget.h"
#include "Tessaline/Kit/Symbols.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_WidgetsPlugin)

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

namespace {

const QString operationID = QStringLiteral("6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13");

QString textOf(QObject *root, const char *name)
{
    QObject *item = root ? root->findChild<QObject *>(QString::fromLatin1(name)) : nullptr;
    return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

QJsonObject operationRecord(const QString &toolkit, const QString &risk, const QJsonArray &accounts,
                            const QString &accountID, const QJsonObject &arguments = {})
{
    return FakeBackend::managedOperationRecord(operationID, toolkit, QStringLiteral("Send mail"), risk, accounts,
                                               accountID, arguments);
}

// A signed-in backend with Gmail and Slack and the given operation.
struct ActionWorld
{
    BackendWorld w;
    std::shared_ptr<ManagedIntegrations> store;
    QList<QUrl> opened;
    QString operationPath = QStringLiteral("/v1/composio/operations/") + operationID;

    explicit ActionWorld(QJsonObject operation, QJsonObject accounts = {})
    {
        w.signIn(QStringLiteral("person@example.com"));
        w.backend.serveManagedIntegrations({FakeBackend::managedIntegration(QStringLiteral("gmail"), QStringLiteral("Gmail")),
                                            FakeBackend::managedIntegration(QStringLiteral("slack"), QStringLiteral("Slack"))},
                                           accounts);
        w.backend.addManagedOperation(operation);
        store = std::make_shared<ManagedIntegrations>(w.auth);
        store->openURL = [this](const QUrl &url) {
            opened << url;
            return true;
        };
    }

    int count(const QString &suffix) const { return w.backend.count("POST", operationPath + suffix); }
};

} // namespace

// The review card of an agent action held by the backend, as far as it
// stands: it waits, ends once, and shows itself.
class ManagedIntegrationWidgetTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theWaitEndsWhenTheCardExpires()
    {
        BackendWorld w;
        auto store = std::make_shared<ManagedIntegrations>(w.auth);
        ManagedActionModel model(store, operationID, w.clock);
        TaskProbe<QString> wait(model.wait());
        w.clock.advance(ManagedActionModel::expiryDelay - 1s);
        QCoreApplication::processEvents();
        QVERIFY(!wait.isDone());
        QVERIFY(!model.isFinished());
        w.clock.advance(1s);
        QTRY_VERIFY(wait.isDone());
        QCOMPARE(wait.value(), QStringLiteral("User cancelled the pending app action. Do not retry it."));
        QVERIFY(model.isFinished());
        QCOMPARE(w.clock.pendingCount(), 0);

        // The first outcome stays; a later wait returns it at once.
        QCoro::waitFor(model.cancel());
        TaskProbe<QString> again(model.wait());
        QVERIFY(again.isDone());
        QCOMPARE(again.value(), wait.value());
    }

    void theCardShowsTheActionAndHowItEnded()
    {
        BackendWorld w;
        auto store = std::make_shared<ManagedIntegrations>(w.auth);
        auto model = std::make_shared<ManagedActionModel>(store, operationID, w.clock);
        const NotchWidget widget = NotchWidget::make(ManagedActionPayload{model});
        QCOMPARE(widget.kind, QStringLiteral("ManagedActionPayload"));
        QCOMPARE(model->title(), QStringLiteral("App connection"));
        QCOMPARE(model->icon(), WidgetIcon::symbol(QStringLiteral("link")));

        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource("import QtQuick\nItem { width: 600; height: 200 }"), qPrintable(harness.errors()));
        auto *root = qobject_cast<QQuickItem *>(harness.rootObject());
        QPointer<QQuickItem> card = widget.build(root);
        QVERIFY(card);
        QCOMPARE(card->parentItem(), root);
        QCOMPARE(card->parent(), root); // the view goes with the item it was made for
        // Shown, the card loads: signed out, the action is unavailable.
        QTRY_VERIFY(model->isFinished());
        QCOMPARE(textOf(card, "endLine"), QStringLiteral("Request ended"));
        TaskProbe<QString> wait(model->wait());
        QVERIFY(wait.isDone());
        QVERIFY(wait.value().startsWith(QStringLiteral("Action unavailable: ")));

        // A shown card keeps its model alive, and only while it exists.
        std::weak_ptr<ManagedActionModel> weak;
        QPointer<QQuickItem> shown;
        {
            auto held = std::make_shared<ManagedActionModel>(store, operationID, w.clock);
            weak = held;
            shown = ManagedActionPayload{held}.makeContent(root);
        }
        QVERIFY(shown);
        QVERIFY(!weak.expired());
        delete shown.data();
        QTRY_VERIFY(weak.expired());
    }

    void theConnectionCardsShowTheirServices()
    {
        // A binding the cards cannot evaluate is a fault, not a warning.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^qrc:/qt/qml/")));
        BackendWorld w;
        w.signIn(QStringLiteral("person@example.com"));
        w.backend.serveManagedIntegrations(
            {FakeBackend::managedIntegration(QStringLiteral("gmail"), QStringLiteral("Gmail")),
             FakeBackend::managedIntegration(QStringLiteral("slack"), QStringLiteral("Slack"))},
            {{QStringLiteral("gmail"), QJsonArray{FakeBackend::managedAccount(QStringLiteral("a"))}}});
        auto store = std::make_shared<ManagedIntegrations>(w.auth);
        QList<ConnectableApp> picked;
        int dismissed = 0;
        auto catalog = std::make_shared<AppCatalogModel>(
            store, [&](ConnectableApp app) { picked << app; }, [&] { ++dismissed; });

        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource("import QtQuick\nItem { width: 700; height: 600 }"), qPrintable(harness.errors()));
        auto *root = qobject_cast<QQuickItem *>(harness.rootObject());
        const NotchWidget widget = NotchWidget::make(AppCatalogPayload{catalog});
        QCOMPARE(widget.kind, QStringLiteral("AppCatalogPayload"));
        QPointer<QQuickItem> card = widget.build(root);
        QVERIFY(card);
        QCOMPARE(textOf(card, "title"), QStringLiteral("Talk to your favorite apps"));
        QCOMPARE(textOf(card, "subtitle"), QStringLiteral("Link your favorite apps to Tessaline."));
        // Shown, the card brings the store up to date: then only the
        // backend's services are listed, Gmail as connected.
        QTRY_VERIFY(findItem(card, QStringLiteral("tile_slack")));
        QTRY_VERIFY(!findItem(card, QStringLiteral("tile_googledrive")));
        QVERIFY(findItem(card, QStringLiteral("tile_gmail")));
        QVERIFY(!card->findChild<QQuickItem *>("moreApps")->isVisible());
        QTRY_VERIFY(catalog->isConnected(ConnectableApp::gmail));
        QVERIFY(findItem(card, QStringLiteral("tile_applecalendar")));
        // Gmail wears its drawn mark; the notes, which have no image, their
        // symbol.
        const QImage shot = harness.grab();
        QVERIFY(!QmlRenderHarness::savePng(shot, QStringLiteral("app-catalog")).isNull());
        QQuickItem *gmailIcon = findItem(card, QStringLiteral("tile_gmail"))->findChild<QQuickItem *>("appIcon");
        QVERIFY(gmailIcon && gmailIcon->isVisible());
        QVERIFY(!findItem(card, QStringLiteral("tile_applenotes"))->findChild<QQuickItem *>("appIcon")->isVisible());
        const QRectF markBox = gmailIcon->mapRectToScene(QRectF(0, 0, gmailIcon->width(), gmailIcon->height()));
        int red = 0;
        for (int y = int(markBox.top()); y < int(markBox.bottom()); ++y)
            for (int x = int(markBox.left()); x < int(markBox.right()); ++x)
                if (const QColor c = shot.pixelColor(x, y); c.red() > 180 && c.green() < 90 && c.blue() < 90)
                    ++red;
        QVERIFY2(red > 30, qPrintable(QString::number(red)));
        catalog->select(ConnectableApp::gmail); // connected: nothing to do
        catalog->select(QStringLiteral("slack"));
        QCOMPARE(picked, QList{ConnectableApp::slack});
        catalog->dismiss();
        catalog->dismiss();
        QCOMPARE(dismissed, 1);
        catalog->select(ConnectableApp::slack);
        QCOMPARE(picked.size(), 1);

        int left = 0;
        auto prompt = std::make_shared<AppConnectionModel>(ConnectableApp::slack, store, [] {}, [&] { ++left; });
        QPointer<QQuickItem> connection = NotchWidget::make(AppConnectionPayload{prompt}).build(root);
        QVERIFY(connection);
        QCOMPARE(textOf(connection, "title"), QStringLiteral("Connect Slack"));
        QCOMPARE(textOf(connection, "subtitle"), QStringLiteral("Let Tessaline read and send messages."));
        QCOMPARE(textOf(connection, "scope"), QStringLiteral("Read and send messages"));
        QCOMPARE(textOf(connection, "notNow"), QStringLiteral("Not now"));
        QVERIFY(!connection->findChild<QQuickItem *>("error")->isVisible());
        prompt->dismiss();
        prompt->dismiss();
        QCOMPARE(left, 1);
        QVERIFY(prompt->dismissed());
        QVERIFY(!QmlRenderHarness::savePng(harness.grab(), QStringLiteral("connection-cards")).isNull());
    }

    void argumentLabels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::newRow("snake") << "recipient_email" << "Recipient Email";
        QTest::newRow("camel") << "startTime" << "Starttime";
        QTest::newRow("short") << "cc" << "Cc";
    }
    void argumentLabels()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QCOMPARE(ManagedActionModel::argumentLabel(name), label);
    }

    void anApprovedActionRunsWithItsToken()
    {
        const QJsonArray accounts{FakeBackend::managedAccount(QStringLiteral("a"), QStringLiteral("ACTIVE"), QStringLiteral("ann@x.com"))};
        ActionWorld a(operationRecord(QStringLiteral("gmail"), QStringLiteral("EXTERNAL_COMMUNICATION"), accounts,
                                      QStringLiteral("a"),
                                      QJsonObject{{"recipient_email", "bo@x.com"}, {"_meta", 1}, {"Body", "Hi/there"}}));
        auto shared = std::make_shared<ManagedActionModel>(a.store, operationID, a.w.clock);
        ManagedActionModel &model = *shared;
        TaskProbe<QString> wait(model.wait());
        // Shown, the card loads and draws the action with its arguments.
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource("import QtQuick\nRectangle { width: 600; height: 420; color: \"black\" }"),
                 qPrintable(harness.errors()));
        auto *root = qobject_cast<QQuickItem *>(harness.rootObject());
        QPointer<QQuickItem> card = ManagedActionPayload{shared}.makeContent(root);
        QVERIFY(card);
        card->setWidth(540);
        QTRY_VERIFY(model.loaded());
        QObject *primary = card->findChild<QObject *>(QStringLiteral("primaryButton"));
        QVERIFY(primary);
        QTRY_COMPARE(textOf(primary, "buttonTitle"), QStringLiteral("Approve"));
        QVERIFY(findItem(card, QStringLiteral("argument_recipient_email")));
        QVERIFY(!QmlRenderHarness::savePng(harness.grab(), QStringLiteral("approval-card")).isNull());
        QCOMPARE(model.title(), QStringLiteral("Review email"));
        QCOMPARE(model.subtitle(), QStringLiteral("Send mail"));
        QCOMPARE(model.iconName(), QStringLiteral("gmail"));
        QCOMPARE(model.accountLine(), QStringLiteral("ann@x.com"));
        QCOMPARE(model.primaryTitle(), QStringLiteral("Approve"));
        QStringList labels;
        for (const QVariant &row : model.argumentRows())
            labels << row.toMap().value(QStringLiteral("label")).toString() + QLatin1Char('=')
                    + row.toMap().value(QStringLiteral("value")).toString();
        QCOMPARE(labels, (QStringList{QStringLiteral("Body=Hi/there"), QStringLiteral(" Meta=1"),
                                      QStringLiteral("Recipient Email=bo@x.com")}));
        QVERIFY(!wait.isDone());

        QCoro::waitFor(model.execute());
        QTRY_VERIFY(wait.isDone());
        const QJsonObject output = QJsonDocument::fromJson(wait.value().toUtf8()).object();
        QCOMPARE(output.value(QStringLiteral("operation_id")), QJsonValue(operationID));
        QCOMPARE(output.value(QStringLiteral("result")).toObject().value(QStringLiteral("ok")), QJsonValue(true));
        const auto runs = a.w.backend.requests("POST", a.operationPath + QStringLiteral("/execute"));
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().json().value(QStringLiteral("approval_token")), QJsonValue(QStringLiteral("approval-") + operationID));
        QCOMPARE(model.endLine(), QStringLiteral("Request handled"));
        QCOMPARE(a.w.clock.pendingCount(), 0);
    }

    void theAutomaticSteps()
    {
        // Two active accounts, none chosen: the remembered one is chosen.
        const QJsonArray two{FakeBackend::managedAccount(QStringLiteral("a")), FakeBackend::managedAccount(QStringLiteral("b"))};
        {
            ActionWorld a(operationRecord(QStringLiteral("gmail"), QStringLiteral("EXTERNAL_COMMUNICATION"), two, {}),
                          {{QStringLiteral("gmail"), two}});
            TaskProbe<void> refresh(a.store->refresh());
            QTRY_VERIFY(refresh.isDone());
            a.store->remember(QStringLiteral("gmail"), QStringLiteral("b"));
            ManagedActionModel model(a.store, operationID, a.w.clock);
            QCoro::waitFor(model.load());
            QCOMPARE(a.count(QStringLiteral("/account")), 1);
            QCOMPARE(a.w.backend.requests("POST", a.operationPath + QStringLiteral("/account")).first().json()
                         .value(QStringLiteral("account_id")),
                     QJsonValue(QStringLiteral("b")));
            QCOMPARE(model.operation()->accountID, QStringLiteral("b"));
            QVERIFY(!model.isFinished());
        }
        // Automatic approval runs without a press.
        {
            QJsonObject record = operationRecord(QStringLiteral("gmail"), QStringLiteral("WRITE"),
                                                 {FakeBackend::managedAccount(QStringLiteral("a"))}, QStringLiteral("a"));
            record.insert(QStringLiteral("auto_approve"), true);
            ActionWorld a(record);
            ManagedActionModel model(a.store, operationID, a.w.clock);
            TaskProbe<QString> wait(model.wait());
            QCoro::waitFor(model.load());
            QTRY_VERIFY(wait.isDone());
            QVERIFY(wait.value().contains(QStringLiteral("\"prompt\":\"Done.\"")));
            QCOMPARE(a.count(QStringLiteral("/execute")), 1);
        }
    }

    void aReadRunsOnceItsAppIsConnected()
    {
        ActionWorld a(operationRecord(QStringLiteral("slack"), QStringLiteral("READ"), {}, {}, QJsonObject{{"q", "x"}}),
                      {{QStringLiteral("slack"), QJsonArray{}}});
        ManagedActionModel model(a.store, operationID, a.w.clock);
        TaskProbe<QString> wait(model.wait());
        QCoro::waitFor(model.load());
        QVERIFY(model.showsConnectionCard());
        QCOMPARE(model.connectionTitle(), QStringLiteral("Connect Slack"));
        QVERIFY(model.argumentRows().isEmpty());
        TaskProbe<void> connecting(model.connect());
        QTRY_COMPARE(a.opened.size(), 1);
        QVERIFY(model.busy());
        // The first poll answered "initiated" and the wait before the next
        // one is armed.
        QTRY_VERIFY(a.w.backend.count("GET", QStringLiteral("/v1/composio/attempts/attempt-1")) >= 1
                    && a.w.clock.timeUntilNextDue().value_or(Duration::max()) <= ManagedIntegrations::pollInterval);
        a.w.clock.advance(ManagedIntegrations::pollInterval);
        QTRY_VERIFY(connecting.isDone());
        QTRY_VERIFY(wait.isDone());
        QVERIFY(wait.value().contains(QStringLiteral("\"operation_id\"")));
        QCOMPARE(a.count(QStringLiteral("/execute")), 1);
        QVERIFY(!model.busy());
    }

    void expiryAndCancellation()
    {
        const QJsonArray accounts{FakeBackend::managedAccount(QStringLiteral("a"))};
        // The expiry while the approval is on its way: no cancel is sent and
        // the late result changes nothing.
        {
            ActionWorld a(operationRecord(QStringLiteral("gmail"), QStringLiteral("WRITE"), accounts, QStringLiteral("a")));
            ManagedActionModel model(a.store, operationID, a.w.clock);
            TaskProbe<QString> wait(model.wait());
            QCoro::waitFor(model.load());
            // The approval goes out a second before the expiry; its answer
            // comes 20 seconds later, within the request's time-out.
            a.w.clock.advance(ManagedActionModel::expiryDelay - 1s);
            a.w.backend.enqueue("POST", a.operationPath + QStringLiteral("/execute"),
                                FakeResponse::json(QJsonObject{{"prompt", "Done."}, {"operation_id", operationID}}).after(20s));
            TaskProbe<void> approving(model.execute());
            QTRY_VERIFY(a.count(QStringLiteral("/execute")) == 1);
            QVERIFY(model.executing());
            a.w.clock.advance(1s);
            QTRY_VERIFY(wait.isDone());
            QCOMPARE(wait.value(), QStringLiteral("Action was already approved and may have completed. Check the connected app before retrying."));
            a.w.clock.advance(25s);
            QTRY_VERIFY(approving.isDone());
            QCOMPARE(a.count(QStringLiteral("/cancel")), 0);
            TaskProbe<QString> again(model.wait());
            QCOMPARE(again.value(), wait.value());
        }
        // Cancelled otherwise, the action is cancelled at the backend.
        {
            ActionWorld a(operationRecord(QStringLiteral("gmail"), QStringLiteral("WRITE"), accounts, QStringLiteral("a")));
            ManagedActionModel model(a.store, operationID, a.w.clock);
            TaskProbe<QString> wait(model.wait());
            a.w.clock.advance(ManagedActionModel::expiryDelay);
            QTRY_VERIFY(wait.isDone());
            QCOMPARE(wait.value(), QStringLiteral("User cancelled the pending app action. Do not retry it."));
            QTRY_COMPARE(a.count(QStringLiteral("/cancel")), 1);
            QCOMPARE(model.endLine(), QStringLiteral("Request handled"));
        }
    }

    void actionsNoLongerPending_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("output");
        QTest::newRow("executing") << "executing"
                                   << "This action was interrupted and may have completed. Check Send mail before trying again.";
        QTest::newRow("unknown") << "unknown"
                                 << "This action was interrupted and may have completed. Check Send mail before trying again.";
        QTest::newRow("completed") << "completed" << "This request is no longer pending. Ask again to start a new request.";
    }
    void actionsNoLongerPending()
    {
        QFETCH(QString, state);
        QFETCH(QString, output);
        QJsonObject record = operationRecord(QStringLiteral("gmail"), QStringLiteral("WRITE"),
                                             {FakeBackend::managedAccount(QStringLiteral("a"))}, QStringLiteral("a"));
        record.insert(QStringLiteral("state"), state);
        ActionWorld a(record);
        ManagedActionModel model(a.store, operationID, a.w.clock);
        QCoro::waitFor(model.load());
        TaskProbe<QString> wait(model.wait());
        QVERIFY(wait.isDone());
        QCOMPARE(wait.value(), output);
        QCOMPARE(model.endLine(), QStringLiteral("Request ended"));
        QCOMPARE(model.errorText(), output);
    }
};

QTEST_MAIN(ManagedIntegrationWidgetTest)
#include "ManagedIntegrationWidgetTest.moc"
