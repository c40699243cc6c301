// The settings window in the real program, driven like a user with
// xdotool: "Settings…" in the tray menu of a signed-in user opens the
// window with its page; clicking "Show notch" off on the page writes the
// preference and the notch goes away; a stored meeting note opens on the
// notes page and is deleted from there.
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNote.h"

#include <algorithm>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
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

// The page's accent (#40adff), which a switch that is on fills with.
bool isAccent(QRgb pixel)
{
    return std::abs(qRed(pixel) - 0x40) < 24 && std::abs(qGreen(pixel) - 0xad) < 24 && std::abs(qBlue(pixel) - 0xff) < 24;
}

const QPoint insideTheNotch(960, 12);

// One pixel of the screen, grabbed alone (a check that repeats while the
// program draws asks the X server for no more than it needs).
QRgb pixelAt(QPoint point)
{
    return grabScreen(QRect(point, QSize(1, 1))).pixel(0, 0);
}

// Whether the image is all one colour (an empty stretch of the page).
bool isPlain(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
    return true;
}

} // namespace

class SettingsProcessTest : public QObject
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
        // A meeting the program finds in its notes folder at launch.
        QVERIFY(QDir().mkpath(notesFolder()));
        QFile stored(notePath());
        QVERIFY(stored.open(QIODevice::WriteOnly));
        stored.write(*storedMeeting().encoded());
        stored.close();
        m_backdrop.setGeometry(560, 0, 800, 60);
        m_backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_backdrop));
    }

    void cleanupTestCase()
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.terminate();
            if (!m_app.waitForFinished(10000)) {
                m_app.kill();
                m_app.waitForFinished();
            }
        }
        m_tray.terminate();
        m_tray.waitForFinished();
    }

    void settingsFromTheTrayAndTheNotchSwitch()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.marrowfinches.tessaline.*=true"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.start(programPath(), {});
        QVERIFY(m_app.waitForStarted());
        QTRY_VERIFY2_WITH_TIMEOUT(log().contains("account session restored: signed in"), log().constData(), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(log().contains("launch splash ended"), log().constData(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(isDark(pixelAt(insideTheNotch)), 10000);
        // The web engine comes with the settings window, not with the launch.
        QVERIFY2(!mapsWebEngine(), "the web engine is loaded before the settings open");

        // "Settings…" is the menu's first item, clicked once the menu is on
        // the screen: on a busy machine the menu may take seconds to come,
        // and keys sent before it has the keyboard go to another window.
        QTRY_VERIFY_WITH_TIMEOUT(trayIconAt(QPoint(16, 1064)), 10000);
        QElapsedTimer clicked;
        clicked.start();
        QVERIFY(xdotool({"mousemove", "16", "1064", "click", "3"}));
        QRect menu;
        QTRY_VERIFY2_WITH_TIMEOUT((menu = trayMenu()).isValid(), log().constData(), 20000);
        qInfo("tray menu at %d, %d, %d × %d, %lld ms after the click", menu.x(), menu.y(), menu.width(), menu.height(),
              clicked.elapsed());
        // Six items and a separator: the first item's middle lies within
        // the top twelfth of the menu.
        QVERIFY(xdotool({"mousemove", QString::number(menu.center().x()), QString::number(menu.top() + menu.height() / 12)}));
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY2_WITH_TIMEOUT(log().contains("settings window made"), log().constData(), 10000);
        QVERIFY(mapsWebEngine());

        // The window shows the page, drawn from the application's state.
        QRect frame;
        QTRY_VERIFY_WITH_TIMEOUT((frame = settingsWindow()).isValid(), 10000);
        QImage shot;
        QPoint notchSwitch;
        QTRY_VERIFY2_WITH_TIMEOUT(
            !(notchSwitch = firstSwitchOn(shot = grabScreen(frame), frame)).isNull(), log().constData(), 30000);
        qInfo("screenshot: %s", qPrintable(Tessaline::Testing::QmlRenderHarness::savePng(shot, "settings-window")));

        QVERIFY(xdotool({"mousemove", QString::number(notchSwitch.x()), QString::number(notchSwitch.y())}));
        QTest::qWait(150);
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY2_WITH_TIMEOUT(storedPreferences().value("Tessaline.notchEnabled") == QJsonValue(false),
                                  log().constData(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(isWhite(pixelAt(insideTheNotch)), 10000);
        // The push brought the change back: the switch is off now.
        QTRY_VERIFY_WITH_TIMEOUT(!isAccent(pixelAt(notchSwitch)), 10000);
        Tessaline::Testing::QmlRenderHarness::savePng(grabScreen().copy(frame), "settings-window-notch-off");
        QCOMPARE(m_app.state(), QProcess::Running);
    }

    // The same window: a feedback note written and sent with real input
    // reaches the loopback backend, which confirms it; a support message
    // gets the backend's answer into the page.
    void aFeedbackNoteAndASupportMessage()
    {
        QVERIFY(m_app.state() == QProcess::Running);
        QRect frame;
        QTRY_VERIFY_WITH_TIMEOUT((frame = settingsWindow()).isValid(), 10000);
        const auto at = [&frame](int x, int y) {
            return xdotool({"mousemove", QString::number(frame.x() + x), QString::number(frame.y() + y), "click", "1"});
        };
        QVERIFY(at(50, 432)); // "Feedback" in the sidebar
        // The page has switched once it tells the program so.
        QTRY_VERIFY2_WITH_TIMEOUT(storedPreferences().value("settings.selectedPane") == QJsonValue("feedback"),
                                  log().constData(), 10000);
        QVERIFY(at(365, 142));
        QVERIFY(xdotool({"type", "--delay", "20", "Hello"}));
        QVERIFY(at(585, 142));
        QVERIFY(xdotool({"type", "--delay", "20", "A note from the running program."}));
        QVERIFY(at(723, 142)); // Send
        QTRY_VERIFY2_WITH_TIMEOUT(storedPreferences().value("Tessaline.feedback.sent") == QJsonValue(true),
                                  log().constData(), 15000);
        const QJsonObject note = m_desktop.backend().requests("POST", "/v1/feedback").last().json();
        QCOMPARE(note.value("title").toString(), QStringLiteral("Hello"));
        QCOMPARE(note.value("message").toString(), QStringLiteral("A note from the running program."));
        QTest::qWait(300);
        qInfo("screenshot: %s", qPrintable(Tessaline::Testing::QmlRenderHarness::savePng(grabScreen().copy(frame), "settings-feedback-sent")));

        QVERIFY(at(50, 464)); // "Support"
        QTRY_VERIFY2_WITH_TIMEOUT(log().contains("support reply: ok=1 messages=0"), log().constData(), 15000);
        QVERIFY(at(355, 118));
        QVERIFY(xdotool({"type", "--delay", "20", "Where is my note?"}));
        QVERIFY(at(492, 118)); // Send
        QTRY_VERIFY2_WITH_TIMEOUT(log().contains("support reply: ok=1 messages=2"), log().constData(), 15000);
        QCOMPARE(m_desktop.backend().requests("POST", "/v1/support").last().json().value("text").toString(),
                 QStringLiteral("Where is my note?"));
        QTest::qWait(300);
        qInfo("screenshot: %s", qPrintable(Tessaline::Testing::QmlRenderHarness::savePng(grabScreen().copy(frame), "settings-support-reply")));
        QCOMPARE(m_app.state(), QProcess::Running);
    }

    // The notes page lists the stored meeting; opening it shows its notes
    // and transcript, and a second press of Delete removes its file.
    void aMeetingNoteOpenedAndDeleted()
    {
        QVERIFY(m_app.state() == QProcess::Running);
        QRect frame;
        QTRY_VERIFY_WITH_TIMEOUT((frame = settingsWindow()).isValid(), 10000);
        const auto at = [&frame](int x, int y) {
            return xdotool({"mousemove", QString::number(frame.x() + x), QString::number(frame.y() + y), "click", "1"});
        };
        QVERIFY(at(50, 368)); // "Meeting notes" in the sidebar
        QTRY_VERIFY2_WITH_TIMEOUT(storedPreferences().value("settings.selectedPane") == QJsonValue("notes"),
                                  log().constData(), 10000);
        // What the page draws right of the list: the note's details once
        // the program has sent them, the button's question once pressed.
        // Each press waits for what it needs on the screen.
        const QRect details(frame.x() + 550, frame.y() + 135, 500, 290);
        const QRect deleteButton(frame.x() + 875, frame.y() + 228, 200, 30);
        QTRY_VERIFY_WITH_TIMEOUT(isPlain(grabScreen(details)), 10000);
        QVERIFY(at(394, 167)); // the meeting's row
        QTRY_VERIFY2_WITH_TIMEOUT(log().contains("meeting notes action: notes-select"), log().constData(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!isPlain(grabScreen(details)), 10000);
        QTest::qWait(300); // the details' remaining frames, for the screenshot
        qInfo("screenshot: %s", qPrintable(Tessaline::Testing::QmlRenderHarness::savePng(grabScreen().copy(frame), "settings-meeting-note")));
        QVERIFY(QFile::exists(notePath()));
        const QImage unasked = grabScreen(deleteButton);
        QVERIFY(at(900, 243)); // Delete: it asks on the page
        QTRY_VERIFY_WITH_TIMEOUT(grabScreen(deleteButton) != unasked, 10000);
        QVERIFY(QFile::exists(notePath()));
        QVERIFY(at(900, 243)); // and goes
        QTRY_VERIFY2_WITH_TIMEOUT(!QFile::exists(notePath()), log().constData(), 10000);
        QTest::qWait(400);
        qInfo("screenshot: %s", qPrintable(Tessaline::Testing::QmlRenderHarness::savePng(grabScreen().copy(frame), "settings-meeting-note-deleted")));
        QCOMPARE(m_app.state(), QProcess::Running);
    }

private:
    static QString notesFolder()
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("Tessaline/Notes"));
    }

    static Tessaline::MeetingNote storedMeeting()
    {
        Tessaline::MeetingNote note;
        note.id = QUuid::fromString(QStringLiteral("0A6B3C2D-1E4F-4A5B-8C6D-7E8F9A0B1C2D"));
        note.title = QStringLiteral("Budget review");
        note.app = QStringLiteral("This computer");
        note.startedAt = QDateTime(QDate(2025, 3, 4), QTime(9, 30), Qt::UTC);
        note.endedAt = note.startedAt.addSecs(2700);
        note.status = Tessaline::MeetingNote::Status::ready;
        note.lines = {{Tessaline::MeetingNote::Speaker::me, 4, QStringLiteral("Shall we ship on Friday?")},
                      {Tessaline::MeetingNote::Speaker::others, 9, QStringLiteral("Friday works.")}};
        note.summary = QStringLiteral("The report is due on Friday.");
        return note;
    }

    static QString notePath()
    {
        return QDir(notesFolder()).filePath(Tessaline::MeetingNote::idText(storedMeeting().id) + QStringLiteral(".json"));
    }

    // The settings window's frame on the screen, found by its title.
    // Whether the program has the web engine's library mapped.
    bool mapsWebEngine() const
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(m_app.processId()));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore.so");
    }

    static QRect settingsWindow()
    {
        QByteArray ids;
        if (!runTool(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "Tessaline Settings"}, &ids))
            return {};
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
            const QRect rect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
            if (rect.width() >= 900)
                return rect;
        }
        return {};
    }

    // The middle of the topmost switch that is on in the page's content
    // (right of the sidebar), in screen coordinates: "Show notch" on a fresh
    // installation. `shot` is the window's `frame` of the screen.
    static QPoint firstSwitchOn(const QImage &shot, const QRect &frame)
    {
        for (int y = 40; y < shot.height() - 1; ++y) {
            for (int x = 260; x < shot.width() - 1; ++x) {
                if (!isAccent(shot.pixel(x, y)))
                    continue;
                // A switch is 38 wide and 22 high: find its extent.
                int right = x;
                while (right + 1 < shot.width() - 1 && isAccent(shot.pixel(right + 1, y)))
                    ++right;
                if (right - x < 10)
                    continue;
                return frame.topLeft() + QPoint((x + right) / 2, y + 10);
            }
        }
        return {};
    }

    // The frames of the program's windows that are on the screen.
    static QList<QRect> programWindows()
    {
        QList<QRect> frames;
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
            frames << QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
        }
        return frames;
    }

    static bool trayIconAt(QPoint point)
    {
        const QList<QRect> frames = programWindows();
        return std::any_of(frames.begin(), frames.end(),
                           [point](const QRect &frame) { return frame.width() < 100 && frame.contains(point); });
    }

    // The tray menu once it is on the screen: the program's window at the
    // screen's bottom left, wider than the icon and lower than the screen.
    static QRect trayMenu()
    {
        for (const QRect &frame : programWindows()) {
            if (frame.left() < 100 && frame.bottom() > 900 && frame.width() >= 100 && frame.width() < 800
                && frame.height() >= 60 && frame.height() < 800)
                return frame;
        }
        return {};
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

QTEST_MAIN(SettingsProcessTest)
#include "SettingsProcessTest.moc"
