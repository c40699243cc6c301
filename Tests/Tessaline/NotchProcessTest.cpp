// The real Tessaline program on a desktop: the black resting notch hangs at
// the top centre of the screen over the application below it, and a machine
// without a notch gets the refusal alert and the program ends.
#include "QmlRenderHarness.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

namespace {

QString program()
{
    return QDir(qEnvironmentVariable("TESSALINE_BUILD_DIR")).filePath(QStringLiteral("bin/Tessaline"));
}

QByteArray visibleWindowsNamed(const QString &name)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", name});
    xdotool.waitForFinished(10000);
    return xdotool.readAllStandardOutput().trimmed();
}

class Backdrop : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::white); }
};

bool isBlack(QRgb pixel)
{
    return qRed(pixel) < 16 && qGreen(pixel) < 16 && qBlue(pixel) < 16;
}

bool isWhite(QRgb pixel)
{
    return qRed(pixel) > 240 && qGreen(pixel) > 240 && qBlue(pixel) > 240;
}

// The program asks the backend for its analytics configuration at launch:
// a loopback address where nothing listens keeps that on this machine.
void keepTheBackendOnThisMachine()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(QStringLiteral("com.marrowfinches.tessaline.json")));
    if (file.exists() || !file.open(QIODevice::WriteOnly))
        return;
    file.write(R"({"Tessaline.backendBaseURL": "http://127.0.0.1:9"})");
}

} // namespace

class NotchProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFile::exists(program()), qPrintable(program())); }

    void cleanup()
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.terminate();
            if (!m_app.waitForFinished(10000)) {
                m_app.kill();
                m_app.waitForFinished();
            }
        }
        m_log.clear();
    }

    void showsTheBlackRestingNotchAtTheTopCentre()
    {
        // A white application filling the screen, below the notch.
        Backdrop backdrop;
        backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));

        start({});
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launched"), 20000);
        QScreen *screen = QGuiApplication::primaryScreen();
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT((shot = screen->grabWindow(0).toImage(), isBlack(shot.pixel(960, 16))), 10000);
        const QString saved = Tessaline::Testing::QmlRenderHarness::savePng(shot, QStringLiteral("resting-notch"));
        qInfo("screenshot: %s", qPrintable(saved));

        // 185 × 32 at the top centre: x 867.5 … 1052.5, y 0 … 32.
        for (const QPoint inside : {QPoint(960, 1), QPoint(870, 5), QPoint(1050, 5), QPoint(960, 30)})
            QVERIFY2(isBlack(shot.pixel(inside)), qPrintable(QStringLiteral("%1,%2").arg(inside.x()).arg(inside.y())));
        // Around it, the panel is transparent: the white application shows.
        for (const QPoint outside : {QPoint(860, 5), QPoint(1060, 5), QPoint(960, 34), QPoint(600, 300), QPoint(960, 600)})
            QVERIFY2(isWhite(shot.pixel(outside)), qPrintable(QStringLiteral("%1,%2").arg(outside.x()).arg(outside.y())));
    }

    void refusesAMachineWithoutANotch()
    {
        start({{QStringLiteral("TESSALINE_FORCE_NO_NOTCH"), QStringLiteral("1")}});
        QByteArray alert;
        QTRY_VERIFY_WITH_TIMEOUT(!(alert = visibleWindowsNamed(QStringLiteral("^Tessaline$"))).isEmpty(), 20000);
        QTRY_VERIFY(log().contains("no notched display"));
        Tessaline::Testing::QmlRenderHarness::savePng(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                                                      QStringLiteral("refusal-alert"));

        // "Quit" is the alert's one, default button.
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"),
                      {"windowactivate", "--sync", QString::fromLatin1(alert.split('\n').first()), "key", "Return"});
        QVERIFY(xdotool.waitForFinished(10000));
        QVERIFY2(m_app.waitForFinished(10000), log().constData());
        QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app.exitCode(), 0);
        QVERIFY(!log().contains("launched"));
    }

private:
    void start(const QList<std::pair<QString, QString>> &variables)
    {
        keepTheBackendOnThisMachine();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.marrowfinches.tessaline.*=true"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        for (const auto &[name, value] : variables)
            env.insert(name, value);
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.start(program(), {});
        QVERIFY(m_app.waitForStarted());
    }

    const QByteArray &log()
    {
        m_log += m_app.readAll();
        return m_log;
    }

    QProcess m_app;
    QByteArray m_log;
};

QTEST_MAIN(NotchProcessTest)
#include "NotchProcessTest.moc"
