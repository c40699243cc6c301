#include "ManualClock.h"
#include "Platform/Linux/QtDisplayProbe.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace Tessaline;
using Platform::QtDisplayProbe;

class DisplayProbeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theScreenQtShowsCarriesTheHousing()
    {
        Testing::ManualClock clock;
        QtDisplayProbe probe(clock);
        const auto displays = probe.displays();
        QCOMPARE(displays.size(), std::size_t(QGuiApplication::screens().size()));
        QCOMPARE(displays.front().name, QGuiApplication::primaryScreen()->name());
        QVERIFY(displays.front().isPrimary);
        QVERIFY(displays.front().isBuiltIn);
        QCOMPARE(displays.front().topInset, 32.0);

        qputenv("TESSALINE_FORCE_NO_NOTCH", "1");
        QCOMPARE(probe.displays().front().topInset, 0.0);
        qunsetenv("TESSALINE_FORCE_NO_NOTCH");
    }

    void aBurstOfScreenChangesIsReportedOnceItSettles()
    {
        Testing::ManualClock clock;
        QtDisplayProbe probe(clock);
        QSignalSpy changed(&probe, &Platform::DisplayProbe::displaysChanged);
        QScreen *screen = QGuiApplication::primaryScreen();
        // What Qt emits while outputs are rearranged.
        Q_EMIT screen->geometryChanged(screen->geometry());
        clock.advance(seconds(0.3));
        Q_EMIT screen->availableGeometryChanged(screen->availableGeometry());
        clock.advance(seconds(0.3));
        Q_EMIT qGuiApp->primaryScreenChanged(screen);
        clock.advance(seconds(0.4));
        QCOMPARE(changed.count(), 0);
        clock.advance(seconds(0.2));
        QCOMPARE(changed.count(), 1);
        clock.advance(5s);
        QCOMPARE(changed.count(), 1);
    }
};

QTEST_MAIN(DisplayProbeTest)
#include "DisplayProbeTest.moc"
