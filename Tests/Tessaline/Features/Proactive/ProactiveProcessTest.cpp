// The real Tessaline program on a desktop with the user signed in and the
// calendar allowed: a meeting written into the calendar folder four minutes
// ahead opens the notch with its card, which stays until its countdown ends
// and then folds the notch away.
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

namespace {

QString program()
{
    return QDir(qEnvironmentVariable("TESSALINE_BUILD_DIR")).filePath(QStringLiteral("bin/Tessaline"));
}

bool isDark(QRgb pixel)
{
    return qRed(pixel) < 60 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

QImage screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// Inside the notch opened on a card (380 wide on a 1920-wide screen), beyond
// the hinting one (229 × 48).
const QPoint insideTheOpenNotchOnly(1110, 60);

QByteArray stamp(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

bool mergePreferences(const QJsonObject &extra)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QFile file(QDir(folder).filePath(QStringLiteral("com.marrowfinches.tessaline.json")));
    QJsonObject values;
    if (file.open(QIODevice::ReadOnly))
        values = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        values.insert(it.key(), it.value());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(values).toJson()) > 0;
}

} // namespace

class ProactiveProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.why()));
        // Calendar consent given; only the meeting cards on, so that no
        // morning or evening overview takes the notch first.
        QVERIFY(mergePreferences(QJsonObject{{"Tessaline.calendarAccessGranted", true},
                                             {"Tessaline.proactive.morning", false},
                                             {"Tessaline.proactive.evening", false},
                                             {"Tessaline.proactive.calendarTidy", false},
                                             {"Tessaline.proactive.focus", false},
                                             {"Tessaline.proactive.recap.enabled", false}}));
    }

    void cleanup()
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.terminate();
            if (!m_app.waitForFinished(10000)) {
                m_app.kill();
                m_app.waitForFinished();
            }
        }
    }

    void aMeetingInTheCalendarFolderOpensTheNotchWithItsCard()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.marrowfinches.tessaline.*=true"));
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.start(program(), {});
        QVERIFY(m_app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash ended"), 30000);
        // The pointer stays away from the notch.
        QProcess::execute(QStringLiteral("xdotool"), {"mousemove", "200", "700"});
        // Once the notch has folded back from the splash.
        QTRY_VERIFY_WITH_TIMEOUT(!isDark(screen().pixel(insideTheOpenNotchOnly)), 15000);
        QVERIFY2(!log().contains("card shown:"), log().constData());

        const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                   .filePath(QStringLiteral("Tessaline/Calendars"));
        QDir().mkpath(folder);
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(240);
        QSaveFile file(QDir(folder).filePath(QStringLiteral("work.ics")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nX-WR-CALNAME:Work\r\nBEGIN:VEVENT\r\n"
                   "UID:design-sync\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:"
                   + stamp(start) + "\r\nDTEND:" + stamp(start.addSecs(1800))
                   + "\r\nSUMMARY:Design sync\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        QVERIFY(file.commit());

        // The folder watch makes the calendar read again within a tick or two.
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("card shown: meeting"), 20000);
        QElapsedTimer shown;
        shown.start();
        QTRY_VERIFY_WITH_TIMEOUT(isDark(screen().pixel(insideTheOpenNotchOnly)), 10000);
        const QImage open = screen();
        qInfo("screenshot: %s", qPrintable(Tessaline::Testing::QmlRenderHarness::savePng(open, QStringLiteral("meeting-card"))));
        // The card's countdown (15 s) keeps it; then the notch folds away.
        QTest::qWait(8000);
        QVERIFY2(isDark(screen().pixel(insideTheOpenNotchOnly)), log().constData());
        QVERIFY(!log().contains("card dismissed: meeting"));
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("card dismissed: meeting closing the notch"), 20000);
        QVERIFY(shown.elapsed() > 12000);
        QTRY_VERIFY_WITH_TIMEOUT(!isDark(screen().pixel(insideTheOpenNotchOnly)), 10000);
    }

private:
    const QByteArray &log()
    {
        m_log += m_app.readAll();
        return m_log;
    }

    Tessaline::Testing::SignedInDesktop m_desktop;
    QProcess m_app;
    QByteArray m_log;
};

QTEST_MAIN(ProactiveProcessTest)
#include "ProactiveProcessTest.moc"
