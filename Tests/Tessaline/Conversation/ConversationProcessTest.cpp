// A typed question in the real program, as a user asks it: one click opens
// the notch, the keys go straight into the question field, Return sends it,
// the loopback backend streams its answer and calls the bar chart, and the
// answer shows in the open notch with the bars at the planned size; Escape
// closes the notch and the next opening starts afresh. An answer that starts
// the focus timer leaves the closed notch showing the timer. The user is
// signed in through a real GNOME Keyring.
#include "FakeChat.h"
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"

#include <QDir>
#include <QDrag>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cstdlib>

using namespace Tessaline::Testing;

namespace {

QString program()
{
    return QDir(qEnvironmentVariable("TESSALINE_BUILD_DIR")).filePath(QStringLiteral("bin/Tessaline"));
}

const QColor backdropColour(90, 110, 140);

class Backdrop : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), backdropColour); }
};

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

QImage screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

bool isBlack(QRgb pixel)
{
    return qRed(pixel) < 16 && qGreen(pixel) < 16 && qBlue(pixel) < 16;
}

// Light pixels (text) in a box of the screen.
int lightPixels(const QImage &shot, const QRect &box)
{
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (qGray(shot.pixel(x, y)) > 150)
                ++count;
    return count;
}

// How far down the notch (with its shadow) covers the backdrop, 200 points
// left of the screen's centre line.
int notchDepth(const QImage &shot)
{
    int depth = 0;
    for (int y = 0; y < std::min(shot.height(), 600); ++y) {
        const QColor pixel = shot.pixelColor(960 - 200, y);
        if (std::abs(pixel.red() - backdropColour.red()) > 12 || std::abs(pixel.blue() - backdropColour.blue()) > 12)
            depth = y + 1;
    }
    return depth;
}

// The black body of the notch on one row: its first and last black column
// within 320 points of the centre (what it shows inside may be lit).
std::pair<int, int> notchRow(const QImage &shot, int y)
{
    int left = 960 - 320;
    int right = 960 + 320;
    while (left < 960 && !isBlack(shot.pixel(left, y)))
        ++left;
    while (right > 960 && !isBlack(shot.pixel(right, y)))
        --right;
    return {left, right};
}

// Whether a row's body spans these columns, give or take a column of
// antialiasing at either end.
bool spans(const std::pair<int, int> &row, int left, int right)
{
    return std::abs(row.first - left) <= 1 && std::abs(row.second - right) <= 1;
}

// The chart's blue, from the top of a bar to its darker foot.
bool isBarBlue(QRgb pixel)
{
    return qBlue(pixel) > 120 && qRed(pixel) < 40 && qGreen(pixel) > 70 && qBlue(pixel) - qGreen(pixel) > 40;
}

// The bars of a bar chart between two rows: runs of columns that hold at
// least 50 pixels of the chart's blue, as first and last column.

QList<std::pair<int, int>> barRuns(const QImage &shot, int top, int bottom)
{
    QList<std::pair<int, int>> runs;
    for (int x = 0; x < shot.width(); ++x) {
        int count = 0;
        for (int y = top; y <= bottom; ++y)
            count += isBarBlue(shot.pixel(x, y)) ? 1 : 0;
        if (count < 50)
            continue;
        if (!runs.isEmpty() && runs.last().second == x - 1)
            runs.last().second = x;
        else
            runs << std::pair(x, x);
    }
    return runs;
}

// A window of another application whose content can be dragged out as a
// file: a press starts the drag of `file`.
class DragSource : public QRasterWindow
{
public:
    QUrl file;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::white); }
    void mousePressEvent(QMouseEvent *) override
    {
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setUrls({file});
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }
};

} // namespace

class ConversationProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.why()));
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

    void aTypedQuestionIsAnsweredInTheNotch()
    {
        Backdrop backdrop;
        backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        start();
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("account session restored: signed in"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash ended"), 20000);
        waitForTheRestingNotch();
        if (QTest::currentTestFailed())
            return;

        // The pointer on the notch makes it hint; one click opens it, and the
        // keys go to the question field at once.
        QVERIFY(xdotool({"mousemove", "960", "10"}));
        if (!QTest::qWaitFor([] { return isBlack(screen().pixel(960, 40)); }, 20000))
            QFAIL(qPrintable(QStringLiteral("no hint; log:\n%1").arg(QString::fromUtf8(log().right(6000)))));
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(notchDepth(screen()) > 90, 20000);
        QTest::qWait(300);
        QVERIFY(xdotool({"type", "--delay", "20", "chart the rainfall in London"}));
        QVERIFY(xdotool({"key", "Return"}));

        // The question reaches the backend as typed; the backend's chart
        // call is answered by the bars.
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.backend().chatSessions().isEmpty(), 20000);
        FakeChatSession *chat = m_desktop.backend().chatSessions().first();
        QTRY_VERIFY_WITH_TIMEOUT(!chat->receivedOfType(QStringLiteral("send")).isEmpty(), 20000);
        QCOMPARE(chat->receivedOfType(QStringLiteral("send")).first().value(QStringLiteral("message")).toString(),
                 QStringLiteral("chart the rainfall in London"));
        QTRY_VERIFY_WITH_TIMEOUT(!chat->receivedOfType(QStringLiteral("tool_result")).isEmpty(), 20000);
        QVERIFY(chat->receivedOfType(QStringLiteral("tool_result"))
                    .first()
                    .value(QStringLiteral("content"))
                    .toString()
                    .startsWith(QStringLiteral("Showing 6 bars to the user, highest is Jan.")));

        // The answer shows at the planned size of an answer with one widget:
        // a panel 560 wide (its body stands 19 points in from each side, the
        // open flares) whose content takes its full 360 points, the six bars
        // inside the widget's 460-point content width, and the answer's
        // text under them.
        QImage shot;
        QString seen;
        const auto answered = [&shot, &seen] {
            shot = screen();
            const auto [left, right] = notchRow(shot, 100);
            const int depth = notchDepth(shot);
            const QList<std::pair<int, int>> bars = barRuns(shot, 40, std::max(41, depth - 1));
            int textBelowBars = 0;
            if (!bars.isEmpty()) {
                int lowest = 0;
                const int middle = (bars.first().first + bars.first().second) / 2;
                for (int y = 40; y < depth; ++y)
                    if (isBarBlue(shot.pixel(middle, y)))
                        lowest = y;
                textBelowBars = lightPixels(shot, QRect(700, lowest + 20, 520, 40));
            }
            seen = QStringLiteral("body %1…%2, depth %3, %4 bars from %5 to %6, %7 light pixels under them")
                       .arg(left)
                       .arg(right)
                       .arg(depth)
                       .arg(bars.size())
                       .arg(bars.isEmpty() ? 0 : bars.first().first)
                       .arg(bars.isEmpty() ? 0 : bars.last().second)
                       .arg(textBelowBars);
            return std::abs((right - left + 1) - (560 - 2 * 19)) <= 2 && std::abs(left + right - 2 * 960) <= 3
                   && depth > 32 + 360 && bars.size() == 6 && bars.first().first >= 960 - 230
                   && bars.last().second <= 960 + 230 && bars.last().second - bars.first().first > 360
                   && textBelowBars > 300;
        };
        if (!QTest::qWaitFor(answered, 30000))
            QFAIL(qPrintable(QStringLiteral("no answer with its bars on the screen (%1: %2); log:\n%3")
                                 .arg(QmlRenderHarness::savePng(shot, QStringLiteral("conversation-no-answer")), seen,
                                      QString::fromUtf8(log().right(4000)))));
        qInfo("screenshot: %s", qPrintable(QmlRenderHarness::savePng(shot, QStringLiteral("conversation-answer"))));

        // Escape closes the notch; opened again, it shows an empty field.
        QVERIFY(xdotool({"key", "Escape"}));
        QTRY_VERIFY_WITH_TIMEOUT(notchDepth(screen()) < 40, 20000);
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        QTest::qWait(400);
        QVERIFY(xdotool({"mousemove", "960", "10"}));
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(screen().pixel(960, 40)), 20000);
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(notchDepth(screen()) > 90, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(notchDepth(screen()) < 220, 20000);
        qInfo("screenshot: %s", qPrintable(QmlRenderHarness::savePng(screen(), QStringLiteral("conversation-afresh"))));
    }

    // An answer that starts the focus timer: once the notch closes, the
    // closed notch shows the timer beside the housing.
    void aStartedTimerShowsInTheClosedNotch()
    {
        // A desktop that shows no full-screen window, where the closed notch
        // has room for the timer's flanks.
        Backdrop backdrop;
        backdrop.setFlags(Qt::FramelessWindowHint);
        backdrop.setGeometry(0, 0, 1920, 1080);
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        m_desktop.backend().enqueueChat(
            ChatScript::asked()
                .send(ChatFrames::toolCall(QStringLiteral("timer-1"), QStringLiteral("start_focus_timer"),
                                           QJsonObject{{"minutes", 25}, {"label", "Focus"}}))
                .expect(QStringLiteral("tool_result"))
                .send(ChatFrames::finalAnswer(QStringLiteral("Your 25-minute focus timer is running.")))
                .send(ChatFrames::turnDone()));
        start();
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("account session restored: signed in"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash ended"), 20000);
        waitForTheRestingNotch();
        if (QTest::currentTestFailed())
            return;
        // The resting notch: the housing alone, 185 wide (its body 173).
        QTRY_VERIFY_WITH_TIMEOUT(spans(notchRow(screen(), 16), 960 - 87, 960 + 85), 20000);

        QVERIFY(xdotool({"mousemove", "960", "10"}));
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(screen().pixel(960, 40)), 20000);
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(notchDepth(screen()) > 90, 20000);
        QTest::qWait(300);
        const qsizetype earlier = m_desktop.backend().chatSessions().size();
        QVERIFY(xdotool({"type", "--delay", "20", "start a focus timer"}));
        QVERIFY(xdotool({"key", "Return"}));

        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.backend().chatSessions().size() > earlier, 20000);
        FakeChatSession *chat = m_desktop.backend().chatSessions().last();
        QTRY_VERIFY_WITH_TIMEOUT(!chat->receivedOfType(QStringLiteral("tool_result")).isEmpty(), 20000);
        QCOMPARE(chat->receivedOfType(QStringLiteral("tool_result")).first().value(QStringLiteral("content")).toString(),
                 QStringLiteral("Started a 25-minute Focus timer. It shows in the notch."));

        // Closed, the notch is wider by the timer's two 56-point flanks,
        // with the remaining time lit in the left one.
        QVERIFY(xdotool({"key", "Escape"}));
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        QImage shot;
        const auto showsTimer = [&shot] {
            shot = screen();
            return notchDepth(shot) < 40 && spans(notchRow(shot, 16), 960 - 87 - 56, 960 + 85 + 56)
                   && lightPixels(shot, QRect(960 - 87 - 56, 4, 56, 24)) > 20;
        };
        if (!QTest::qWaitFor(showsTimer, 20000))
            QFAIL(qPrintable(QStringLiteral("no timer in the closed notch (%1); log:\n%2")
                                 .arg(QmlRenderHarness::savePng(shot, QStringLiteral("conversation-no-timer")),
                                      QString::fromUtf8(log().right(4000)))));
        qInfo("screenshot: %s", qPrintable(QmlRenderHarness::savePng(shot, QStringLiteral("conversation-timer-strip"))));
    }

    // A file dragged from another window onto the notch (XDND) opens it and
    // waits as an attachment; the question sent next carries it.
    void aDroppedFileGoesWithTheNextQuestion()
    {
        Backdrop backdrop;
        backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        const QString path = QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral("notes.txt"));
        QFile notes(path);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("the packing list: passport, charger\n");
        notes.close();
        DragSource source;
        source.file = QUrl::fromLocalFile(path);
        source.setGeometry(1300, 600, 200, 150);
        source.show();
        QVERIFY(QTest::qWaitForWindowExposed(&source));
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        start();
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("account session restored: signed in"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash ended"), 20000);
        waitForTheRestingNotch();
        if (QTest::currentTestFailed())
            return;

        // One xdotool run for the whole gesture, so that this process keeps
        // serving the drag it starts while the pointer moves.
        QStringList gesture{"mousemove", "1400", "675", "mousedown", "1"};
        for (int step = 1; step <= 15; ++step)
            gesture << "sleep" << "0.05" << "mousemove" << QString::number(1400 - step * 29)
                    << QString::number(675 - step * 44);
        // Over the closed notch the drag opens it; then down into it.
        gesture << "sleep" << "0.1" << "mousemove" << "960" << "16" << "sleep" << "0.9" << "mousemove" << "960" << "90"
                << "sleep" << "0.4" << "mouseup" << "1";
        QProcess drag;
        drag.start(QStringLiteral("xdotool"), gesture);
        QTRY_VERIFY_WITH_TIMEOUT(drag.state() == QProcess::NotRunning, 20000);
        QCOMPARE(drag.exitCode(), 0);
        // The card shows in the open notch.
        QTRY_VERIFY_WITH_TIMEOUT(notchDepth(screen()) > 180, 20000);
        qInfo("screenshot: %s", qPrintable(QmlRenderHarness::savePng(screen(), QStringLiteral("conversation-dropped-file"))));

        const qsizetype earlier = m_desktop.backend().chatSessions().size();
        QVERIFY(xdotool({"type", "--delay", "20", "what should I pack"}));
        QVERIFY(xdotool({"key", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.backend().chatSessions().size() > earlier, 20000);
        FakeChatSession *chat = m_desktop.backend().chatSessions().last();
        QTRY_VERIFY_WITH_TIMEOUT(!chat->receivedOfType(QStringLiteral("send")).isEmpty(), 20000);
        const QJsonObject sent = chat->receivedOfType(QStringLiteral("send")).first();
        QCOMPARE(sent.value(QStringLiteral("message")).toString(), QStringLiteral("what should I pack"));
        const QJsonArray attachments = sent.value(QStringLiteral("attachments")).toArray();
        QCOMPARE(attachments.size(), 1);
        QVERIFY2(QJsonDocument(attachments.first().toObject()).toJson().contains("notes.txt"),
                 QJsonDocument(attachments.first().toObject()).toJson().constData());
    }

private:
    // The notch at rest after the launch splash: the housing alone, 185 wide
    // (its body 173); the screen and the program's log when it does not
    // come to rest.
    void waitForTheRestingNotch()
    {
        QImage shot;
        const auto resting = [&shot] {
            shot = screen();
            return notchDepth(shot) < 40 && spans(notchRow(shot, 16), 960 - 87, 960 + 85);
        };
        if (!QTest::qWaitFor(resting, 30000))
            QFAIL(qPrintable(QStringLiteral("the notch did not come to rest (%1); log:\n%2")
                                 .arg(QmlRenderHarness::savePng(shot, QStringLiteral("conversation-not-resting")),
                                      QString::fromUtf8(log().right(6000)))));
    }

    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.marrowfinches.tessaline.*=true"));
        env.insert(QStringLiteral("TESSALINE_REDUCE_MOTION"), QStringLiteral("1"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_log.clear();
        m_app.start(program(), {});
        QVERIFY(m_app.waitForStarted());
    }

    const QByteArray &log()
    {
        m_log += m_app.readAll();
        return m_log;
    }

    SignedInDesktop m_desktop;
    QProcess m_app;
    QByteArray m_log;
};

QTEST_MAIN(ConversationProcessTest)
#include "ConversationProcessTest.moc"
