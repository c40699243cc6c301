// A typed question in the real program, as a user asks it: one click opens
// the notch, the keys go straight into the question field, Return sends it,
// the loopback backend streams its answer and calls the bar chart, and the
// answer shows in the open notch with the bars at the planned size; Escape
// closes the notch and the next opening starts afresh. A question spoken
// into the microphone (a private sound server, flite's voice) while the
// question key is held shows its words in the open notch's listening line.
// An answer that starts
// the focus timer leaves the closed notch showing the timer. An answer that
// lists the calendar and drafts an event shows the draft card, whose Save,
// clicked, writes the event into the calendar file; an answer with a table
// shows the table; a question about the screen sends a picture of it and
// spotlights what the reply marks. Where the desktop keeps the calendars (a
// private Evolution Data Server, started by the last cases), the calendar
// tools list what another calendar program put there, and the cards' Save
// changes one occurrence of a series or adds an event, which that program
// then reads back. The user is signed in through a real GNOME Keyring.
#include "EvolutionDataServer.h"
#include "FakeChat.h"
#include "PdfFixtures.h"
#include "PrivatePulseAudio.h"
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"
#include "SpeechFixtures.h"

#include <QDir>
#include <QStandardPaths>
#include <QDrag>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTimeZone>
#include <QMimeData>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QScopeGuard>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace Tessaline::Testing;

namespace {

const QColor backdropColour(90, 110, 140);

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
// The white pixels in the notch's top 200 rows (its attachment row among
// them).
int whiteInNotch(const QImage &shot)
{
    int count = 0;
    for (int y = 0; y < std::min(shot.height(), 200); ++y)
        for (int x = 960 - 320; x < 960 + 320; ++x)
            count += shot.pixelColor(x, y).lightness() > 245;
    return count;
}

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

// The glass of a draft card's Save button, tinted with the accent blue
// (sRGB 0.541, 0.706, 0.972) over the card.
bool isSaveBlue(QRgb pixel)
{
    return qRed(pixel) >= 70 && qBlue(pixel) >= 125 && qBlue(pixel) - qRed(pixel) >= 40;
}

bool isBackdrop(QRgb pixel)
{
    return std::abs(qRed(pixel) - backdropColour.red()) <= 12 && std::abs(qGreen(pixel) - backdropColour.green()) <= 12
        && std::abs(qBlue(pixel) - backdropColour.blue()) <= 12;
}

// The centre of the draft card's Save button in the open notch: rows that
// cross it hold a stretch of its blue 40 to 110 pixels long with the card's
// dark ground on either side; the lowest 15 such rows within 40 make the
// button. Nothing when there is none.
std::optional<QPoint> saveButton(const QImage &shot, int depth)
{
    int right = 960;
    while (right + 1 < shot.width() && !isBackdrop(shot.pixel(right + 1, 60)))
        ++right;
    const auto dark = [&shot](int x, int y) {
        return x >= 0 && x < shot.width() && qGray(shot.pixel(x, y)) < 60;
    };
    QList<std::pair<int, int>> rows; // y, centre x
    for (int y = 40; y < std::min(depth, shot.height()); ++y) {
        int first = -1;
        int last = -1;
        const auto close = [&] {
            if (first >= 0 && last - first + 1 >= 40 && last - first + 1 <= 110 && dark(first - 20, y)
                && dark(last + 20, y))
                rows << std::pair(y, (first + last) / 2);
            first = last = -1;
        };
        for (int x = 960; x < right; ++x) {
            if (!isSaveBlue(shot.pixel(x, y)))
                continue;
            if (first >= 0 && x - last > 12)
                close();
            if (first < 0)
                first = x;
            last = x;
        }
        close();
    }
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        QList<std::pair<int, int>> button;
        for (const auto &row : std::as_const(rows))
            if (row.first <= rows[i].first && row.first > rows[i].first - 40)
                button << row;
        if (button.size() < 15)
            continue;
        qint64 sumX = 0;
        qint64 sumY = 0;
        for (const auto &[y, x] : std::as_const(button)) {
            sumX += x;
            sumY += y;
        }
        return QPoint(int(sumX / button.size()), int(sumY / button.size()));
    }
    return std::nullopt;
}

// How much white a pixel holds: the listening glow under the line is
// coloured and holds little.
int white(QRgb pixel)
{
    return std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)});
}

// The box around the white-ish pixels (text) of a part of the screen; an
// empty box when there are none.
QRect whiteInk(const QImage &shot, const QRect &area, int threshold)
{
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (white(shot.pixel(x, y)) > threshold)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// The user's calendars folder as the program keeps it.
QString calendarsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tessaline/Calendars");
}

} // namespace

class ConversationProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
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
        for (const QString &calendar : std::exchange(m_desktopCalendars, {}))
            m_eds->removeCalendar(calendar);
        m_backdrop.reset();
    }

    void aTypedQuestionIsAnsweredInTheNotch()
    {
        Backdrop backdrop{backdropColour};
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
        if (!QTest::qWaitFor([] { return isBlack(grabScreen().pixel(960, 40)); }, 20000))
            QFAIL(qPrintable(QStringLiteral("no hint; log:\n%1").arg(QString::fromUtf8(log().right(6000)))));
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(notchDepth(grabScreen()) > 90, 20000);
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
            shot = grabScreen();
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
        QTRY_VERIFY_WITH_TIMEOUT(notchDepth(grabScreen()) < 40, 20000);
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        QTest::qWait(400);
        QVERIFY(xdotool({"mousemove", "960", "10"}));
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(grabScreen().pixel(960, 40)), 20000);
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(notchDepth(grabScreen()) > 90, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(notchDepth(grabScreen()) < 220, 20000);
        qInfo("screenshot: %s", qPrintable(QmlRenderHarness::savePng(grabScreen(), QStringLiteral("conversation-afresh"))));
    }

    // A spoken question: the user holds Left Ctrl, the key for a spoken
    // question, and speaks. The open notch shows the listening line: first
    // "Listening…" alone, centred; then, as the words are heard, the words
    // at its right, where nothing was drawn before, with the label moved
    // out of their way.
    void theWordsOfASpokenQuestionShowInTheListeningLine()
    {
        const auto speech = speak(QStringLiteral("what is the weather like in paris tomorrow"), QStringLiteral("rms"),
                                  48000, 0.6, scratchFolder());
        QVERIFY(speech);
        PrivatePulseAudio pulse({{QStringLiteral("internal_mic"), QStringLiteral("device.form_factor=internal"), 48000}});
        QVERIFY2(pulse.isRunning(), qPrintable(pulse.problem()));
        QVERIFY(pulse.setDefaultSource(QStringLiteral("internal_mic")));
        QVERIFY(mergePreferences({{"Tessaline.microphoneAccessGranted", true}, {"Tessaline.speechAccessGranted", true}}));
        Backdrop backdrop{backdropColour};
        backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        start();
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("account session restored: signed in"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash ended"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("Parakeet EOU model ready"), 30000);
        waitForTheRestingNotch();
        if (QTest::currentTestFailed())
            return;

        const qsizetype from = log().size();
        QVERIFY(xdotool({"keydown", "Control_L"}));
        const auto release = qScopeGuard([] { xdotool({"keyup", "Control_L"}); });
        if (!QTest::qWaitFor([&] { return log().indexOf("input activating → listening", from) >= 0; }, 20000))
            QFAIL(qPrintable(QStringLiteral("no listening; log:\n%1").arg(QString::fromUtf8(log().right(6000)))));
        // The label alone, centred in the open notch. Its type is thin:
        // the ink of its strokes is faint.
        QImage shot;
        QRect label;
        const auto labelled = [&] {
            shot = grabScreen();
            const auto [left, right] = notchRow(shot, 40);
            if (right - left < 150)
                return false;
            label = whiteInk(shot, QRect(left + 4, 32, right - left - 8, 100), 100);
            return !label.isEmpty() && std::abs(label.center().x() - 960) <= 6 && label.width() > 30;
        };
        if (!QTest::qWaitFor(labelled, 20000))
            QFAIL(qPrintable(QStringLiteral("no centred label (%1: %2); log:\n%3")
                                 .arg(QmlRenderHarness::savePng(shot, QStringLiteral("conversation-no-listening-label")))
                                 .arg(QStringLiteral("%1,%2 %3×%4").arg(label.x()).arg(label.y()).arg(label.width()).arg(label.height()))
                                 .arg(QString::fromUtf8(log().right(4000)))));
        qInfo("screenshot: %s", qPrintable(QmlRenderHarness::savePng(shot, QStringLiteral("conversation-listening"))));

        // The question is spoken: words are drawn right of where the label
        // stood, along its line, and the label moves left of the centre.
        pulse.play(QStringLiteral("internal_mic"), speech->samples);
        QRect words;
        QRect moved;
        const auto heard = [&] {
            shot = grabScreen();
            const auto [left, right] = notchRow(shot, 40);
            const QRect line(left + 4, label.top() - 4, right - left - 8, label.height() + 8);
            words = whiteInk(shot, QRect(label.right() + 12, line.top(), line.right() - label.right() - 12, line.height()), 100);
            moved = whiteInk(shot, QRect(line.left(), line.top(), 960 - line.left(), line.height()), 60);
            return words.width() > 60 && !moved.isEmpty() && moved.left() < label.left() - 20;
        };
        const bool shown = QTest::qWaitFor(heard, 30000);
        pulse.finishPlaying();
        if (!shown)
            QFAIL(qPrintable(QStringLiteral("no words in the listening line (%1: ink %2 wide from %3, the label from %4); log:\n%5")
                                 .arg(QmlRenderHarness::savePng(shot, QStringLiteral("conversation-no-heard-words")))
                                 .arg(words.width())
                                 .arg(words.left())
                                 .arg(moved.left())
                                 .arg(QString::fromUtf8(log().right(4000)))));
        qInfo("screenshot: %s", qPrintable(QmlRenderHarness::savePng(shot, QStringLiteral("conversation-heard-words"))));
        // The words stand on the label's line.
        QVERIFY2(std::abs(words.center().y() - label.center().y()) <= 3,
                 qPrintable(QStringLiteral("words at %1, the label at %2").arg(words.center().y()).arg(label.center().y())));
    }

    // An answer that starts the focus timer: once the notch closes, the
    // closed notch shows the timer beside the housing.
    void aStartedTimerShowsInTheClosedNotch()
    {
        // A desktop that shows no full-screen window, where the closed notch
        // has room for the timer's flanks.
        Backdrop backdrop{backdropColour};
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
        QTRY_VERIFY_WITH_TIMEOUT(spans(notchRow(grabScreen(), 16), 960 - 87, 960 + 85), 20000);

        QVERIFY(xdotool({"mousemove", "960", "10"}));
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(grabScreen().pixel(960, 40)), 20000);
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(notchDepth(grabScreen()) > 90, 20000);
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
            shot = grabScreen();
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
    // waits as an attachment; the question sent next carries it, a PDF with
    // its text (read by the PDF program).
    void aDroppedFileGoesWithTheNextQuestion_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("a text file") << QStringLiteral("notes.txt") << QByteArray("the packing list: passport, charger\n");
        QTest::newRow("a PDF") << QStringLiteral("packing.pdf")
                               << pdfWithKids("3 0 R", "the packing list: passport, charger");
    }
    void aDroppedFileGoesWithTheNextQuestion()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, contents);
        Backdrop backdrop{backdropColour};
        backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        const QString path = QDir(qEnvironmentVariable("HOME")).filePath(fileName);
        QFile notes(path);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write(contents);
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
        QTRY_VERIFY_WITH_TIMEOUT(notchDepth(grabScreen()) > 180, 20000);
        // A PDF's card shows its first page, on white paper (some
        // thousand pixels; the remove button's cross is a few dozen).
        if (fileName.endsWith(QLatin1String(".pdf")))
            QTRY_VERIFY_WITH_TIMEOUT(whiteInNotch(grabScreen()) > 1000, 20000);
        qInfo("screenshot: %s", qPrintable(QmlRenderHarness::savePng(
                                    grabScreen(), QStringLiteral("conversation-dropped-") + QFileInfo(fileName).suffix())));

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
        const QByteArray attachment = QJsonDocument(attachments.first().toObject()).toJson();
        QVERIFY2(attachment.contains(fileName.toUtf8()), attachment.constData());
        QVERIFY2(attachment.contains("passport, charger"), attachment.constData());
    }

    // A question about the calendar: the backend lists the coming days and
    // drafts an event; the draft card shows in the open notch, and its
    // Save, clicked, writes the event into the calendar's .ics file.
    void anEventDraftIsShownAndSavedToTheCalendar()
    {
        Backdrop backdrop{backdropColour};
        backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        // The local calendars are on, Tessaline may use them, and the user
        // has one calendar. The day's first launch with a calendar would
        // bring the morning card up in the notch this test opens itself.
        // (Nor would tomorrow's calendar in the evening.)
        QVERIFY(mergePreferences({{"Tessaline.calendarAccessGranted", true},
                                  {"Tessaline.appleCalendar.enabled", true},
                                  {"Tessaline.proactive.morning", false},
                                  {"Tessaline.proactive.evening", false}}));
        QDir().mkpath(calendarsFolder());
        const QString calendarFile = QDir(calendarsFolder()).filePath(QStringLiteral("home.ics"));
        // Lunch in three days, its title escaped as other calendar programs
        // write a comma and a semicolon.
        const QDateTime lunch(QDateTime::currentDateTimeUtc().date().addDays(3), QTime(12, 0), QTimeZone::utc());
        const QByteArray calendarBytes =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tests//Calendar//EN\r\nX-WR-CALNAME:Home\r\n"
            "BEGIN:VEVENT\r\nUID:lunch\r\nDTSTAMP:20251201T000000Z\r\nDTSTART:"
            + lunch.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1() + "\r\nDURATION:PT1H\r\n"
            "SUMMARY:Lunch\\, Bob\\; 1:1\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        QFile calendar(calendarFile);
        QVERIFY(calendar.open(QIODevice::WriteOnly | QIODevice::Truncate));
        calendar.write(calendarBytes);
        calendar.close();
        m_desktop.backend().enqueueChat(
            ChatScript::asked()
                .send(ChatFrames::toolCall(QStringLiteral("cal-1"), QStringLiteral("get_calendar_events"), QJsonObject{}))
                .expect(QStringLiteral("tool_result"))
                .send(ChatFrames::toolCall(QStringLiteral("cal-2"), QStringLiteral("compose_calendar_event"),
                                           QJsonObject{{"title", "Dentist"}, {"start", "2026-10-26T06:00:00"}}))
                .expect(QStringLiteral("tool_result"))
                .send(ChatFrames::finalAnswer(QStringLiteral("Here is the appointment for you to save.")))
                .send(ChatFrames::turnDone()));
        start();
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("account session restored: signed in"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash ended"), 20000);
        QVERIFY(log().contains("calendars: the calendar folder"));
        waitForTheRestingNotch();
        if (QTest::currentTestFailed())
            return;

        QVERIFY(xdotool({"mousemove", "960", "10"}));
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(grabScreen().pixel(960, 40)), 20000);
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(notchDepth(grabScreen()) > 90, 20000);
        QTest::qWait(300);
        const qsizetype earlier = m_desktop.backend().chatSessions().size();
        QVERIFY(xdotool({"type", "--delay", "20", "book the dentist on Monday morning"}));
        QVERIFY(xdotool({"key", "Return"}));

        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.backend().chatSessions().size() > earlier, 20000);
        FakeChatSession *chat = m_desktop.backend().chatSessions().last();
        QTRY_VERIFY_WITH_TIMEOUT(chat->receivedOfType(QStringLiteral("tool_result")).size() == 2, 20000);
        const QList<QJsonObject> results = chat->receivedOfType(QStringLiteral("tool_result"));
        QCOMPARE(results.at(0).value(QStringLiteral("content")).toString(),
                 QStringLiteral("Events in the next 7 day(s):\n- ")
                     + QLocale(QLocale::English).toString(lunch.date(), QStringLiteral("ddd d MMM"))
                     + QStringLiteral(", 12:00–13:00 · Lunch, Bob; 1:1 (Home) [id: home.ics/lunch|")
                     + QString::number(lunch.toSecsSinceEpoch())
                     + QStringLiteral("]\nCalendars new events can go into (default first): Home"));
        QCOMPARE(results.at(1).value(QStringLiteral("content")).toString(),
                 QStringLiteral("Event draft shown for review: Mon 26 Oct 2026, 06:00 – Mon 26 Oct 2026, 07:00 (UTC). Use "
                                "these exact local times in your reply. It has NOT been created; the user can edit it "
                                "and press Save."));

        // The draft's Save shows in the open notch; a real click saves.
        QImage shot;
        std::optional<QPoint> save;
        if (!QTest::qWaitFor([&] {
                shot = grabScreen();
                save = saveButton(shot, notchDepth(shot));
                return save.has_value();
            }, 30000))
            QFAIL(qPrintable(QStringLiteral("no draft card with its Save button (%1); log:\n%2")
                                 .arg(QmlRenderHarness::savePng(shot, QStringLiteral("conversation-no-draft")),
                                      QString::fromUtf8(log().right(4000)))));
        qInfo("screenshot: %s", qPrintable(QmlRenderHarness::savePng(shot, QStringLiteral("conversation-event-draft"))));
        const auto written = [&calendarFile] {
            QFile file(calendarFile);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("SUMMARY:Dentist");
        };
        // Nothing is written before the user presses Save: listing left
        // the file as it was.
        QVERIFY(!written());
        {
            QFile file(calendarFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), calendarBytes);
        }
        // The card is typed in first; its button takes the click once it
        // is ready.
        QPoint clicked(-1, -1);
        for (int attempt = 0; attempt < 5 && !written(); ++attempt) {
            QTest::qWait(1500);
            save = saveButton(grabScreen(), notchDepth(grabScreen()));
            if (!save)
                break;
            clicked = *save;
            QVERIFY(xdotool({"mousemove", QString::number(save->x()), QString::number(save->y())}));
            QVERIFY(xdotool({"click", "1"}));
            QTest::qWait(1000);
        }
        if (!QTest::qWaitFor(written, 20000))
            QFAIL(qPrintable(QStringLiteral("the event was not saved (clicked at %1, %2: %3); log:\n%4")
                                 .arg(clicked.x())
                                 .arg(clicked.y())
                                 .arg(QmlRenderHarness::savePng(grabScreen(), QStringLiteral("conversation-not-saved")),
                                      QString::fromUtf8(log().right(3000)))));
        QFile file(calendarFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray ics = file.readAll();
        QVERIFY2(ics.contains("20261026T060000"), ics.constData());
        // The lunch keeps its title, escaped once.
        QVERIFY2(ics.split('\n').contains("SUMMARY:Lunch\\, Bob\\; 1:1\r"), ics.constData());
        qInfo("screenshot: %s", qPrintable(QmlRenderHarness::savePng(grabScreen(), QStringLiteral("conversation-event-saved"))));
    }

    // An answer drawn as a table shows the table in the open notch.
    void aTableAnswerShowsItsTable()
    {
        Backdrop backdrop{backdropColour};
        backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        const QJsonArray rows{QJsonObject{{"cells", QJsonArray{"Display", "6.1 in", "6.7 in"}}},
                              QJsonObject{{"cells", QJsonArray{"Battery", "20 h", "29 h"}}},
                              QJsonObject{{"cells", QJsonArray{"Weight", "171 g", "221 g"}}},
                              QJsonObject{{"cells", QJsonArray{"Price", "$799", "$1,199"}}}};
        m_desktop.backend().enqueueChat(
            ChatScript::asked()
                .send(ChatFrames::toolCall(QStringLiteral("table-1"), QStringLiteral("show_table"),
                                           QJsonObject{{"title", "Phones"},
                                                       {"columns", QJsonArray{"", "Small", "Large"}},
                                                       {"rows", rows}}))
                .expect(QStringLiteral("tool_result"))
                .send(ChatFrames::finalAnswer(QStringLiteral("The large one lasts longer.")))
                .send(ChatFrames::turnDone()));
        start();
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("account session restored: signed in"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash ended"), 20000);
        waitForTheRestingNotch();
        if (QTest::currentTestFailed())
            return;

        QVERIFY(xdotool({"mousemove", "960", "10"}));
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(grabScreen().pixel(960, 40)), 20000);
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(notchDepth(grabScreen()) > 90, 20000);
        QTest::qWait(300);
        const qsizetype earlier = m_desktop.backend().chatSessions().size();
        QVERIFY(xdotool({"type", "--delay", "20", "compare the two phones"}));
        QVERIFY(xdotool({"key", "Return"}));

        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.backend().chatSessions().size() > earlier, 20000);
        FakeChatSession *chat = m_desktop.backend().chatSessions().last();
        QTRY_VERIFY_WITH_TIMEOUT(!chat->receivedOfType(QStringLiteral("tool_result")).isEmpty(), 20000);
        QVERIFY(chat->receivedOfType(QStringLiteral("tool_result"))
                    .first()
                    .value(QStringLiteral("content"))
                    .toString()
                    .startsWith(QStringLiteral("Showing a 4×3 table to the user.")));

        // The open notch grows to hold the table: four rows of text in
        // three columns, and the answer's text.
        QImage shot;
        QString seen;
        const auto shown = [&shot, &seen] {
            shot = grabScreen();
            const int depth = notchDepth(shot);
            int litRows = 0;
            bool inRun = false;
            for (int y = 40; y < depth; ++y) {
                const bool lit = lightPixels(shot, QRect(960 - 230, y, 460, 1)) > 3;
                if (lit && !inRun)
                    ++litRows;
                inRun = lit;
            }
            const int left = lightPixels(shot, QRect(960 - 230, 60, 150, std::max(1, depth - 100)));
            const int right = lightPixels(shot, QRect(960 + 80, 60, 150, std::max(1, depth - 100)));
            seen = QStringLiteral("depth %1, %2 lit rows, %3 left and %4 right").arg(depth).arg(litRows).arg(left).arg(right);
            return depth > 32 + 200 && litRows >= 6 && left > 100 && right > 100;
        };
        if (!QTest::qWaitFor(shown, 30000))
            QFAIL(qPrintable(QStringLiteral("no table on the screen (%1: %2); log:\n%3")
                                 .arg(QmlRenderHarness::savePng(shot, QStringLiteral("conversation-no-table")), seen,
                                      QString::fromUtf8(log().right(4000)))));
        qInfo("screenshot: %s", qPrintable(QmlRenderHarness::savePng(shot, QStringLiteral("conversation-table"))));
    }

    // A question about the screen: the program sends a JPEG of the screen,
    // without its own notch, to the vision route, shows the answer and
    // spotlights the region the reply marks, which goes after a while.
    void aScreenQuestionSpotlightsWhatTheReplyMarks()
    {
        Backdrop backdrop{backdropColour};
        backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        start();
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("account session restored: signed in"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash ended"), 20000);
        waitForTheRestingNotch();
        if (QTest::currentTestFailed())
            return;

        QVERIFY(xdotool({"mousemove", "960", "10"}));
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(grabScreen().pixel(960, 40)), 20000);
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(notchDepth(grabScreen()) > 90, 20000);
        QTest::qWait(300);
        QVERIFY(xdotool({"type", "--delay", "20", "what is on my screen"}));
        QVERIFY(xdotool({"key", "Return"}));

        const QString vision = QStringLiteral("/v1/vision");
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.backend().requests("POST", vision).isEmpty(), 20000);
        const QJsonObject body = m_desktop.backend().requests("POST", vision).first().json();
        QCOMPARE(body.value(QStringLiteral("media_type")).toString(), QStringLiteral("image/jpeg"));
        QCOMPARE(body.value(QStringLiteral("mode")).toString(), QStringLiteral("answer"));
        QCOMPARE(body.value(QStringLiteral("question")).toString(), QStringLiteral("what is on my screen"));
        const QByteArray jpeg = QByteArray::fromBase64(body.value(QStringLiteral("image_b64")).toString().toLatin1());
        QVERIFY(jpeg.startsWith("\xff\xd8"));
        const QImage picture = QImage::fromData(jpeg, "JPEG");
        QCOMPARE(picture.size(), QSize(1200, 675));
        // The picture is of the desktop, not of the open notch over it.
        const QColor top = picture.pixelColor(600, 8);
        QVERIFY2(std::abs(top.red() - backdropColour.red()) < 16 && std::abs(top.blue() - backdropColour.blue()) < 16,
                 qPrintable(top.name()));

        // The reply marks the middle fifth of the screen: around it the
        // screen is dimmed, inside it the desktop shows as it is.
        const auto dimmed = [](const QColor &pixel) {
            return pixel.blue() < backdropColour.blue() - 30 && pixel.red() < backdropColour.red() - 20;
        };
        const auto asItIs = [](const QColor &pixel) {
            return std::abs(pixel.red() - backdropColour.red()) < 10 && std::abs(pixel.blue() - backdropColour.blue()) < 10;
        };
        QImage shot;
        const auto spotlit = [&] {
            shot = grabScreen();
            return dimmed(shot.pixelColor(300, 800)) && dimmed(shot.pixelColor(1600, 300))
                && asItIs(shot.pixelColor(800, 460)) && asItIs(shot.pixelColor(1120, 620));
        };
        if (!QTest::qWaitFor(spotlit, 20000))
            QFAIL(qPrintable(QStringLiteral("no spotlight (%1); log:\n%2")
                                 .arg(QmlRenderHarness::savePng(shot, QStringLiteral("conversation-no-spotlight")),
                                      QString::fromUtf8(log().right(4000)))));
        qInfo("screenshot: %s", qPrintable(QmlRenderHarness::savePng(shot, QStringLiteral("conversation-spotlight"))));
        // The reply's answer shows in the notch, which stayed open under the
        // pointer while the screen was read.
        const auto answered = [&shot] {
            shot = grabScreen();
            return lightPixels(shot, QRect(700, 40, 520, 120)) > 200;
        };
        if (!QTest::qWaitFor(answered, 10000))
            QFAIL(qPrintable(QStringLiteral("no answer in the notch (%1); log:\n%2")
                                 .arg(QmlRenderHarness::savePng(shot, QStringLiteral("conversation-no-screen-answer")),
                                      QString::fromUtf8(log().right(4000)))));
        QTRY_VERIFY_WITH_TIMEOUT(asItIs(grabScreen().pixelColor(300, 800)), 20000);
    }

    // The last cases: once the desktop's calendars answer on the bus, the
    // program takes them. Another calendar program's weekly stand-up (three
    // weeks from tomorrow, 09:00) is listed by get_calendar_events; the edit
    // card of its second week, saved, moves that week alone.
    void theDesktopsEventsAreListedAndOneOccurrenceChanges()
    {
        const QString work = desktopCalendar();
        if (work.isEmpty())
            return;
        const QDate first = QDateTime::currentDateTimeUtc().date().addDays(1);
        const auto at = [](const QDate &day, int hour, int minute = 0) {
            return QDateTime(day, QTime(hour, minute), QTimeZone::utc());
        };
        const auto stamp = [](const QDateTime &time) { return time.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toUtf8(); };
        QVERIFY2(m_eds->receive(work, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tests//Calendar//EN\r\nBEGIN:VEVENT\r\n"
                                      "UID:standup\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:"
                                          + stamp(at(first, 9)) + "\r\nDTEND:" + stamp(at(first, 9, 30))
                                          + "\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nSUMMARY:Stand-up\r\n"
                                            "END:VEVENT\r\nEND:VCALENDAR\r\n"),
                 qPrintable(m_eds->why()));
        const auto id = [&](const QDate &day) {
            return work + QStringLiteral("/standup|") + QString::number(at(day, 9).toSecsSinceEpoch());
        };
        const QDate second = first.addDays(7);
        m_desktop.backend().enqueueChat(
            ChatScript::asked()
                .send(ChatFrames::toolCall(QStringLiteral("cal-1"), QStringLiteral("get_calendar_events"),
                                           QJsonObject{{"days_ahead", 30}}))
                .expect(QStringLiteral("tool_result"))
                .send(ChatFrames::toolCall(QStringLiteral("cal-2"), QStringLiteral("edit_calendar_event"),
                                           QJsonObject{{"event_id", id(second)},
                                                       {"title", QStringLiteral("Stand-up (moved)")},
                                                       {"start", at(second, 11).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))}}))
                .expect(QStringLiteral("tool_result"))
                .send(ChatFrames::finalAnswer(QStringLiteral("Here is the change for you to save.")))
                .send(ChatFrames::turnDone()));
        const QList<QJsonObject> results = askInTheNotch(QStringLiteral("move next week's stand-up to eleven"), 2);
        if (QTest::currentTestFailed())
            return;
        const auto line = [&](const QDate &day) {
            return QStringLiteral("- ") + QLocale::c().toString(day, QStringLiteral("ddd d MMM"))
                + QStringLiteral(", 09:00–09:30 · Stand-up (Work) [id: ") + id(day) + QLatin1Char(']');
        };
        // The desktop's own "Personal" calendar is where new events go first.
        QCOMPARE(results.at(0).value(QStringLiteral("content")).toString(),
                 QStringLiteral("Events in the next 30 day(s):\n") + line(first) + QLatin1Char('\n') + line(second)
                     + QLatin1Char('\n') + line(second.addDays(7))
                     + QStringLiteral("\nCalendars new events can go into (default first): Personal, Work"));
        const auto reviewed = [](const QDateTime &time) {
            return QLocale::c().toString(time, QStringLiteral("ddd d MMM yyyy, HH:mm"));
        };
        QCOMPARE(results.at(1).value(QStringLiteral("content")).toString(),
                 QStringLiteral("Edit shown for review: ") + reviewed(at(second, 11)) + QStringLiteral(" – ")
                     + reviewed(at(second, 11, 30))
                     + QStringLiteral(" (UTC). It has NOT been saved; the user can adjust it and press Save."));

        const auto moved = [&] {
            for (const auto &event : m_eds->events(work)) {
                if (event.recurrenceId == at(second, 9))
                    return event.summary == QStringLiteral("Stand-up (moved)") && event.start == at(second, 11);
            }
            return false;
        };
        pressSaveUntil(moved, QStringLiteral("desktop-calendar-change"));
        // The other weeks stay as the series gives them.
        const auto held = m_eds->events(work);
        QCOMPARE(held.size(), 2);
        QVERIFY(held[0].hasRule);
        QCOMPARE(held[0].start, at(first, 9));
        QCOMPARE(held[0].summary, QStringLiteral("Stand-up"));
    }

    // An event drafted by the assistant and saved from its card goes into
    // the desktop's calendar named.
    void aDraftedEventIsSavedIntoTheDesktopsCalendar()
    {
        const QString work = desktopCalendar();
        if (work.isEmpty())
            return;
        const QDateTime start(QDateTime::currentDateTimeUtc().date().addDays(3), QTime(6, 0), QTimeZone::utc());
        m_desktop.backend().enqueueChat(
            ChatScript::asked()
                .send(ChatFrames::toolCall(QStringLiteral("cal-1"), QStringLiteral("compose_calendar_event"),
                                           QJsonObject{{"title", QStringLiteral("Dentist")},
                                                       {"start", start.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))},
                                                       {"calendar", QStringLiteral("work")}}))
                .expect(QStringLiteral("tool_result"))
                .send(ChatFrames::finalAnswer(QStringLiteral("Here is the appointment for you to save.")))
                .send(ChatFrames::turnDone()));
        const QList<QJsonObject> results = askInTheNotch(QStringLiteral("book the dentist"), 1);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(results.at(0).value(QStringLiteral("content")).toString().startsWith(
            QStringLiteral("Event draft shown for review: ")));
        const auto saved = [&] {
            for (const auto &event : m_eds->events(work)) {
                if (event.summary == QStringLiteral("Dentist"))
                    return event.start == start && event.end == start.addSecs(3600);
            }
            return false;
        };
        pressSaveUntil(saved, QStringLiteral("desktop-calendar-draft"));
    }

private:
    // The desktop's calendars on the test's bus (started once) with a
    // calendar "Work" of their own for the case; the program started over
    // them, its notch at rest. Empty when any of it failed.
    QString desktopCalendar()
    {
        if (!m_eds) {
            m_eds = std::make_unique<EvolutionDataServer>();
            if (!m_eds->start()) {
                QTest::qFail(qPrintable(m_eds->why()), __FILE__, __LINE__);
                return {};
            }
        }
        const QString work = m_eds->addCalendar(QStringLiteral("Work"));
        if (work.isEmpty()) {
            QTest::qFail(qPrintable(m_eds->why()), __FILE__, __LINE__);
            return {};
        }
        m_desktopCalendars << work;
        if (!mergePreferences({{"Tessaline.calendarAccessGranted", true},
                               {"Tessaline.appleCalendar.enabled", true},
                               {"Tessaline.proactive.morning", false}})) {
            QTest::qFail("the preferences were not written", __FILE__, __LINE__);
            return {};
        }
        m_backdrop = std::make_unique<Backdrop>(backdropColour);
        m_backdrop->showFullScreen();
        if (!QTest::qWaitForWindowExposed(m_backdrop.get()) || !xdotool({"mousemove", "200", "700"})) {
            QTest::qFail("no backdrop", __FILE__, __LINE__);
            return {};
        }
        start();
        if (!QTest::qWaitFor([this] { return log().contains("launch splash ended"); }, 30000)) {
            QTest::qFail("the program did not finish launching", __FILE__, __LINE__);
            return {};
        }
        if (!log().contains("calendars: the desktop's (Evolution Data Server)")) {
            QTest::qFail("the program did not take the desktop's calendars", __FILE__, __LINE__);
            return {};
        }
        waitForTheRestingNotch();
        return QTest::currentTestFailed() ? QString() : work;
    }

    // Opens the notch with a click, types the question, and returns the
    // tool results once `count` have come.
    QList<QJsonObject> askInTheNotch(const QString &question, qsizetype count)
    {
        const qsizetype earlier = m_desktop.backend().chatSessions().size();
        xdotool({"mousemove", "960", "10"});
        if (!QTest::qWaitFor([] { return isBlack(grabScreen().pixel(960, 40)); }, 20000)) {
            QTest::qFail("no hint", __FILE__, __LINE__);
            return {};
        }
        xdotool({"click", "1"});
        if (!QTest::qWaitFor([] { return notchDepth(grabScreen()) > 90; }, 20000)) {
            QTest::qFail("the notch did not open", __FILE__, __LINE__);
            return {};
        }
        QTest::qWait(300);
        xdotool({"type", "--delay", "20", question});
        xdotool({"key", "Return"});
        if (!QTest::qWaitFor([&] { return m_desktop.backend().chatSessions().size() > earlier; }, 20000)) {
            QTest::qFail("the question did not reach the backend", __FILE__, __LINE__);
            return {};
        }
        FakeChatSession *chat = m_desktop.backend().chatSessions().last();
        if (!QTest::qWaitFor([&] { return chat->receivedOfType(QStringLiteral("tool_result")).size() == count; }, 30000)) {
            QTest::qFail(qPrintable(QString::fromUtf8(log().right(4000))), __FILE__, __LINE__);
            return {};
        }
        return chat->receivedOfType(QStringLiteral("tool_result"));
    }

    // Presses the card's Save in the open notch until `done` holds (the
    // card takes the click once it is ready).
    void pressSaveUntil(const std::function<bool()> &done, const QString &shotName)
    {
        QImage shot;
        std::optional<QPoint> save;
        if (!QTest::qWaitFor([&] {
                shot = grabScreen();
                save = saveButton(shot, notchDepth(shot));
                return save.has_value();
            }, 30000))
            QFAIL(qPrintable(QStringLiteral("no card with its Save button (%1); log:\n%2")
                                 .arg(QmlRenderHarness::savePng(shot, shotName + QStringLiteral("-no-card")),
                                      QString::fromUtf8(log().right(4000)))));
        qInfo("screenshot: %s", qPrintable(QmlRenderHarness::savePng(shot, shotName)));
        // Nothing is written before the user presses Save.
        QVERIFY(!done());
        for (int attempt = 0; attempt < 5 && !done(); ++attempt) {
            QTest::qWait(1500);
            save = saveButton(grabScreen(), notchDepth(grabScreen()));
            if (!save)
                break;
            QVERIFY(xdotool({"mousemove", QString::number(save->x()), QString::number(save->y())}));
            QVERIFY(xdotool({"click", "1"}));
            QTest::qWait(1000);
        }
        if (!QTest::qWaitFor(done, 20000))
            QFAIL(qPrintable(QStringLiteral("not saved (%1); log:\n%2")
                                 .arg(QmlRenderHarness::savePng(grabScreen(), shotName + QStringLiteral("-not-saved")),
                                      QString::fromUtf8(log().right(3000)))));
    }

    // The notch at rest after the launch splash: the housing alone, 185 wide
    // (its body 173); the screen and the program's log when it does not
    // come to rest.
    void waitForTheRestingNotch()
    {
        QImage shot;
        const auto resting = [&shot] {
            shot = grabScreen();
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
        m_app.start(programPath(), {});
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
    std::unique_ptr<Backdrop> m_backdrop;
    std::unique_ptr<EvolutionDataServer> m_eds;
    QStringList m_desktopCalendars;
};

QTEST_MAIN(ConversationProcessTest)
#include "ConversationProcessTest.moc"
