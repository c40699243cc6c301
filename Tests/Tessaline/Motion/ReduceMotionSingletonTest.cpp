#include "Drawing/ReduceMotion.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)

using namespace Tessaline;

// QML's `ReduceMotion` must be the process's one switch, not an instance of
// its own: the views and the drawn items below them have to agree. The test
// runs with TESSALINE_REDUCE_MOTION=1 (see CMakeLists.txt), so the switch is
// on from the environment while the default would be off.
class ReduceMotionSingletonTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void qmlReadsTheSharedSwitch()
    {
        const QPointer<ReduceMotion> shared = ReduceMotion::shared();
        QCOMPARE(shared->source(), ReduceMotion::Source::environment);
        QVERIFY(shared->enabled());

        for (int round = 0; round < 2; ++round) {
            // Each engine gets the same object, and letting an engine go
            // leaves it in place.
            QQmlEngine engine;
            QQmlComponent component(&engine);
            component.setData("import QtQml\n"
                              "import Tessaline.Motion\n"
                              "QtObject {\n"
                              "    readonly property QtObject singleton: ReduceMotion\n"
                              "    readonly property bool enabled: ReduceMotion.enabled\n"
                              "}\n",
                              QUrl(QStringLiteral("qrc:/ReduceMotionProbe.qml")));
            QVERIFY2(component.isReady(), qPrintable(component.errorString()));
            const std::unique_ptr<QObject> probe(component.create());
            QVERIFY2(probe, qPrintable(component.errorString()));
            QCOMPARE(probe->property("singleton").value<QObject *>(), shared.data());
            QCOMPARE(probe->property("enabled").toBool(), true);
        }
        QVERIFY(shared);
        QCOMPARE(shared.data(), ReduceMotion::shared());
    }
};

QTEST_GUILESS_MAIN(ReduceMotionSingletonTest)
#include "ReduceMotionSingletonTest.moc"
