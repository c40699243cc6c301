// The quit card in the real program, driven like a user with xdotool: "Quit"
// in the tray menu of a signed-in user opens the notch on the card; a typed
// note and "Submit and quit" reach the loopback backend and the program
// ends; Escape and the close button keep it running with the notch closed;
// "Skip and quit" ends it without a request; "Quit" while the card shows
// ends it at once.
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

using namespace Tessaline::Testing;

namespace {

// Where the card's parts are on a 1920-wide screen: the open notch is 460
// wide at the top centre (x 730…1190); the card begins below the closed
// notch's 32 points.
const QPoint insideTheCard(960, 200);
const QPoint noteField(960, 176);
const QPoint skipButton(861, 256);
const QPoint submitButton(1058, 256);
const QPoint closeButton(1138, 60);

} // namespace

class QuitFeedbackProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.why()));
        const QString config = QDir(qEnvironmentVariable("TESSALINE_TEST_SCRATCH")).filePath(QStringLiteral("tint2rc"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(trayConfig);
        file.close();
        m_tray.start(QStringLiteral("tint2"), {QStringLiteral("-c"), config});
        QVERIFY(m_tray.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(runTool(QStringLiteral("xdotool"), {"search", "--class", "tint2"}), 10000);
        m_backdrop.setGeometry(560, 0, 800, 420);
        m_backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_backdrop));
    }

    void cleanupTestCase()
    {
        m_tray.terminate();
        m_tray.waitForFinished();
    }

    void cleanup()
    {
        reportProgramLogOnFailure(log());
        if (m_app.state() != QProcess::NotRunning) {
            m_app.terminate();
            if (!m_app.waitForFinished(10000)) {
                m_app.kill();
                m_app.waitForFinished();
            }
        }
        m_log.clear();
        m_desktop.backend().clearRequests();
    }

    void aTypedNoteIsSentAndTheProgramEnds()
    {
        startAndShowTheCard();
        const QImage shot = grabScreen();
        qInfo("screenshot: %s", qPrintable(Tessaline::Testing::QmlRenderHarness::savePng(shot, "quit-card-in-the-notch")));

        QVERIFY(xdotool({"mousemove", QString::number(noteField.x()), QString::number(noteField.y()), "click", "1"}));
        QVERIFY(xdotool({"type", "--delay", "20", "Love the notch"}));
        QTest::qWait(300);
        Tessaline::Testing::QmlRenderHarness::savePng(grabScreen(), "quit-card-with-a-note");
        click(submitButton);
        // The loopback backend answers from this process's event loop.
        QTRY_VERIFY2_WITH_TIMEOUT(m_app.state() == QProcess::NotRunning, log().constData(), 15000);
        QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app.exitCode(), 0);

        const auto notes = m_desktop.backend().requests("POST", "/v1/feedback");
        QCOMPARE(notes.size(), 1);
        const QJsonObject body = notes.first().json();
        QCOMPARE(body["title"].toString(), QStringLiteral("Before quitting"));
        QCOMPARE(body["message"].toString(), QStringLiteral("Love the notch"));
        QVERIFY(m_desktop.backend().acceptsAccessToken(notes.first().bearerToken()));
        QVERIFY(storedPreferences()["Tessaline.feedback.sent"].toBool());
    }

    void escapeAndTheCloseButtonKeepItRunning()
    {
        startAndShowTheCard();
        QVERIFY(xdotool({"key", "Escape"}));
        QTRY_VERIFY_WITH_TIMEOUT(isWhite(grabScreen().pixel(insideTheCard)), 5000);
        QTest::qWait(500);
        QCOMPARE(m_app.state(), QProcess::Running);

        // "Quit" again shows the card again, and its close button closes it.
        pickQuitFromTheTray();
        QTRY_VERIFY_WITH_TIMEOUT(isDark(grabScreen().pixel(insideTheCard)), 10000);
        QTest::qWait(600);
        click(closeButton);
        QTRY_VERIFY_WITH_TIMEOUT(isWhite(grabScreen().pixel(insideTheCard)), 5000);
        QTest::qWait(500);
        QCOMPARE(m_app.state(), QProcess::Running);
        QCOMPARE(m_desktop.backend().count("POST", "/v1/feedback"), 0);

        // "Quit" while the card shows ends the program at once.
        pickQuitFromTheTray();
        QTRY_VERIFY_WITH_TIMEOUT(isDark(grabScreen().pixel(insideTheCard)), 10000);
        pickQuitFromTheTray();
        // At once: well within the four seconds a note may take.
        QTRY_VERIFY2_WITH_TIMEOUT(m_app.state() == QProcess::NotRunning, log().constData(), 3000);
        QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app.exitCode(), 0);
        QCOMPARE(m_desktop.backend().count("POST", "/v1/feedback"), 0);
    }

    void skipEndsItWithoutARequest()
    {
        startAndShowTheCard();
        QVERIFY(xdotool({"type", "--delay", "20", "never sent"}));
        QTest::qWait(300);
        click(skipButton);
        QTRY_VERIFY2_WITH_TIMEOUT(m_app.state() == QProcess::NotRunning, log().constData(), 3000);
        QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app.exitCode(), 0);
        QCOMPARE(m_desktop.backend().count("POST", "/v1/feedback"), 0);
    }

private:
    void startAndShowTheCard()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.marrowfinches.tessaline.*=true"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.start(programPath(), {});
        QVERIFY(m_app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("account session restored: signed in"), 20000);
        // The launch splash holds the notch (and makes "Quit" end the program
        // at once) until it has ended.
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash ended"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows() == 2, 10000);
        QVERIFY(isWhite(grabScreen().pixel(insideTheCard)));
        pickQuitFromTheTray();
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("notch panel became key"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(isDark(grabScreen().pixel(insideTheCard)), 10000);
        // The notch has come to rest and the field has the keyboard.
        QTest::qWait(700);
        QCOMPARE(m_app.state(), QProcess::Running);
    }

    void pickQuitFromTheTray()
    {
        // The tray docks the icon some time after it is shown: click it once
        // it sits where the tray puts it.
        QTRY_VERIFY_WITH_TIMEOUT(trayIconAt(QPoint(16, 1064)), 10000);
        QVERIFY(xdotool({"mousemove", "16", "1064", "click", "3"}));
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows() >= 3, 10000);
        QTest::qWait(300); // let the menu take the keyboard
        QVERIFY(xdotool({"key", "Up", "Return"}));
    }

    static void click(QPoint at)
    {
        QVERIFY(xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}));
        QTest::qWait(150);
        QVERIFY(xdotool({"click", "1"}));
    }

    // Whether one of the program's windows (the docked icon) covers `point`.
    static bool trayIconAt(QPoint point)
    {
        QByteArray ids;
        runTool(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--class", "Tessaline"}, &ids);
        for (const QByteArray &id : ids.trimmed().split('\n')) {
            QByteArray shape;
            if (id.isEmpty() || !runTool(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", QString::fromLatin1(id)}, &shape))
                continue;
            QHash<QByteArray, int> values;
            for (const QByteArray &line : shape.split('\n')) {
                const qsizetype equals = line.indexOf('=');
                if (equals > 0)
                    values.insert(line.left(equals), line.mid(equals + 1).toInt());
            }
            const QRect frame(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
            if (frame.width() < 100 && frame.contains(point))
                return true;
        }
        return false;
    }

    static int visibleWindows()
    {
        QByteArray ids;
        runTool(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--class", "Tessaline"}, &ids);
        const QByteArray lines = ids.trimmed();
        return lines.isEmpty() ? 0 : int(lines.count('\n')) + 1;
    }

    static QJsonObject storedPreferences()
    {
        QFile file(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                       .filePath(QStringLiteral("com.marrowfinches.tessaline.json")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    const QByteArray &log()
    {
        m_log += m_app.readAll();
        return m_log;
    }

    Tessaline::Testing::SignedInDesktop m_desktop;
    QProcess m_tray;
    Backdrop m_backdrop;
    QProcess m_app;
    QByteArray m_log;
};

QTEST_MAIN(QuitFeedbackProcessTest)
#include "QuitFeedbackProcessTest.moc"
