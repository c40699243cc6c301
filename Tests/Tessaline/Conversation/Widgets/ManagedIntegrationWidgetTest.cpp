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

// An item by objectName among the drawn items (a Repeater's delegates are
// items of the scene, not QObject children).
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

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

        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource("import QtQuick\nItem { width: 600; height: 200 }"), qPrintable(harness.errors()));
        auto *root = qobject_cast<QQuickItem *>(harness.rootObject());
        QPointer<QQuickItem> card = widget.build(root);
        QVERIFY(card);
        QCOMPARE(card->parentItem(), root);
        QCOMPARE(card->parent(), root); // the view goes with the item it was made for
        QCOMPARE(textOf(card, "title"), QStringLiteral("App connection"));
        QCOMPARE(textOf(card, "icon"), Symbols::glyph(QStringLiteral("link")));
        QVERIFY(!card->findChild<QQuickItem *>("endLine")->isVisible());

        QCoro::waitFor(model->cancel());
        QCOMPARE(textOf(card, "endLine"), QStringLiteral("Request handled"));
        QVERIFY(card->findChild<QQuickItem *>("endLine")->isVisible());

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
        QVERIFY(weak.expired());
    }

    void theConnectionCardsShowTheirServices()
    {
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
};

QTEST_MAIN(ManagedIntegrationWidgetTest)
#include "ManagedIntegrationWidgetTest.moc"
