// A long answer in the real program, as a user sees it: a typed question is
// answered by the loopback backend with 128 KB of text in 16-character
// pieces, all sent at once. Once its first words show in the open notch, a
// click beside the notch closes it within moments: taking the pieces does
// not hold the program up (it held it for minutes when every piece laid the
// whole answer out afresh). And the answer the notch shows is the one sent,
// to the character, whether it came in pieces or in one: the user selects
// it with the mouse from its first letter to its last and the X primary
// selection holds exactly the text sent. A 2 MiB piece of an answer in one
// delta, into the notch of a user who has the reveal on: the program's main
// thread answers pings throughout, Escape closes the notch while the piece
// is taken in, and once it has been shown and the notch has closed the
// program holds about what it held before it.
#include "FakeChat.h"
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"
#include "WindowPing.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <optional>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QColor backdropColour(90, 110, 140);

// How far down the notch covers the backdrop, 200 points left of the
// screen's centre line.
int notchDepth(const QImage &shot)
{
    int depth = 0;
    for (int y = 0; y < std::min(shot.height(), 700); ++y) {
        const QColor pixel = shot.pixelColor(960 - 200, y);
        if (std::abs(pixel.red() - backdropColour.red()) > 12 || std::abs(pixel.blue() - backdropColour.blue()) > 12)
            depth = y + 1;
    }
    return depth;
}

bool isBackdrop(const QColor &pixel)
{
    return std::abs(pixel.red() - backdropColour.red()) <= 12 && std::abs(pixel.blue() - backdropColour.blue()) <= 12;
}

// 128 KB of plain prose (no inline marks, so the text shown is the text
// sent) in paragraphs about `subject`, each sentence numbered so that a lost
// or doubled piece shows.
QString longAnswer(int paragraphs, const QString &subject = QStringLiteral("glaciers"))
{
    QString text;
    for (int paragraph = 0; paragraph < paragraphs; ++paragraph) {
        text += QStringLiteral("Paragraph %1. ").arg(paragraph);
        for (int sentence = 0; sentence < 9; ++sentence)
            text += QStringLiteral("The %1 of valley %2 still move a few metres every year, and the rivers "
                                   "below them run grey with fine stone. ")
                        .arg(subject)
                        .arg(paragraph * 9 + sentence);
        text += QStringLiteral("\n\n");
    }
    return text;
}

// The open notch's face: the columns between the backdrop on either side,
// halfway down, over the rows the notch covers.
QRect notchFace(const QImage &shot)
{
    const int depth = notchDepth(shot);
    const int y = depth / 2;
    int left = 960;
    int right = 960;
    while (left > 0 && !isBackdrop(shot.pixelColor(left - 1, y)))
        --left;
    while (right < shot.width() - 1 && !isBackdrop(shot.pixelColor(right + 1, y)))
        ++right;
    return QRect(QPoint(left, 0), QPoint(right, depth - 1));
}

// Where the answer shows in the open notch: the face's columns, from under
// the notch's top edge down to the question box below the answer (the first
// row that is mostly the box's dark grey, lighter than the notch's black and
// darker than the selection's highlight, under its lighter rim); empty while
// there is no box.
QRect answerArea(const QImage &shot)
{
    const QRect face = notchFace(shot).adjusted(8, 40, -8, 0);
    for (int y = face.top(); y <= face.bottom(); ++y) {
        int lit = 0;
        for (int x = face.left(); x <= face.right(); ++x)
            lit += qGray(shot.pixel(x, y)) > 30 && qGray(shot.pixel(x, y)) < 70;
        if (lit > face.width() * 4 / 5)
            return QRect(face.left(), face.top(), face.width(), y - 3 - face.top()); // above the box's lit rim
    }
    return {};
}

// A line of text on the screen: the rows and columns its lit pixels span.
struct ShownLine
{
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
};

// The lines of text in a box of the screen, top to bottom: runs of rows
// holding pixels lighter than `threshold` (the faded edges of the answer
// are dimmer than its middle, the selection's highlight dimmer still).
QList<ShownLine> shownLines(const QImage &shot, const QRect &box, int threshold)
{
    QList<ShownLine> lines;
    bool inLine = false;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        int left = -1;
        int right = -1;
        for (int x = box.left(); x <= box.right(); ++x) {
            if (qGray(shot.pixel(x, y)) > threshold) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        if (left < 0) {
            inLine = false;
            continue;
        }
        if (!inLine)
            lines.append(ShownLine{y, y, left, right});
        ShownLine &line = lines.last();
        line.bottom = y;
        line.left = std::min(line.left, left);
        line.right = std::max(line.right, right);
        inLine = true;
    }
    return lines;
}

// Where two texts first differ, with a few characters of each from there.
QString firstDifference(const QString &shown, const QString &sent)
{
    qsizetype at = 0;
    while (at < shown.size() && at < sent.size() && shown.at(at) == sent.at(at))
        ++at;
    return QStringLiteral("%1 characters shown, %2 sent; from character %3 shown \"%4\", sent \"%5\"")
        .arg(shown.size())
        .arg(sent.size())
        .arg(at)
        .arg(shown.mid(at, 40), sent.mid(at, 40));
}

// Light pixels (text) in a box of the screen.
int lightPixels(const QImage &shot, const QRect &box)
{
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            count += qGray(shot.pixel(x, y)) > 150;
    return count;
}

QStringList pieces(const QString &text, int size)
{
    QStringList list;
    for (qsizetype at = 0; at < text.size(); at += size)
        list << text.mid(at, size);
    return list;
}

} // namespace

class LongAnswerProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.why()));
    }

    void aClickClosesTheNotchWhileALongAnswerStreams()
    {
        Backdrop backdrop{backdropColour};
        backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        m_desktop.backend().enqueueChat(ChatScript::asked());
        QVERIFY(m_app.start());
        QVERIFY(m_app.waitForLog("launch splash ended", 30000));
        QTRY_VERIFY_WITH_TIMEOUT(notchDepth(grabScreen()) < 40, 30000);

        // The whole answer arrives at once; its first words show in the open
        // notch.
        const QString answer = longAnswer(170).left(128 * 1024);
        FakeChatSession *chat = ask(QStringLiteral("tell me about the alps"), 0);
        QVERIFY(chat);
        for (const QString &piece : pieces(answer, 16))
            chat->send(ChatFrames::textDelta(piece));
        chat->send(ChatFrames::turnDone());
        QImage shot;
        const auto showsWords = [&shot] {
            shot = grabScreen();
            return notchDepth(shot) > 150 && lightPixels(shot, QRect(960 - 200, 50, 400, 100)) > 500;
        };
        QVERIFY2(QTest::qWaitFor(showsWords, 30000),
                 qPrintable(QmlRenderHarness::savePng(shot, QStringLiteral("long-answer-not-shown"))));

        // A click beside the notch closes it once the turn has taken its
        // pieces (while it streams the click is meant to be ignored): the
        // user clicks until it does, and it does within moments, not after
        // the many seconds a piece-by-piece rebuild of the answer took.
        QElapsedTimer clicked;
        clicked.start();
        bool closed = false;
        while (!closed && clicked.elapsed() < 20000) {
            QVERIFY(xdotool({"click", "1"}));
            closed = QTest::qWaitFor([&shot] { return notchDepth(shot = grabScreen()) < 40; }, 250);
        }
        const qint64 took = clicked.elapsed();
        QVERIFY2(closed, qPrintable(QmlRenderHarness::savePng(shot, QStringLiteral("long-answer-not-closed"))));
        qInfo("the notch closed %lld ms after the first click", took);
        // Under a second on a quiet machine; with every core busy (the whole
        // suite, or the sanitized build) up to a few. The rebuild this
        // guards against took many seconds more for every piece.
        QVERIFY2(took < 5000, qPrintable(QStringLiteral("the notch closed %1 ms after the first click").arg(took)));
    }

    // A second long answer streams into the notch; once it has all arrived
    // the user selects it with the mouse, pressing before its first letter,
    // rolling the wheel to its end and shift-clicking after its last letter.
    // The selection, as another program on the display reads it, is the
    // answer sent.
    void theAnswerShownIsTheAnswerSent_data()
    {
        QTest::addColumn<int>("piece");
        QTest::newRow("in pieces of 16") << 16;
        QTest::newRow("in one piece") << 128 * 1024;
    }

    void theAnswerShownIsTheAnswerSent()
    {
        QFETCH(int, piece);
        Backdrop backdrop{backdropColour};
        backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        QTRY_VERIFY_WITH_TIMEOUT(notchDepth(grabScreen()) < 40, 30000);
        m_desktop.backend().enqueueChat(ChatScript::asked());
        const QString answer = longAnswer(170, QStringLiteral("lakes")).left(128 * 1024);
        FakeChatSession *chat = ask(QStringLiteral("and the lakes?"), m_desktop.backend().chatSessions().size());
        QVERIFY(chat);
        for (const QString &part : pieces(answer, piece))
            chat->send(ChatFrames::textDelta(part));
        chat->send(ChatFrames::turnDone());

        // The answer's first line, once it is laid out whole (lines below it
        // and standing still), and its first letter. On a busy machine the
        // program may be held up for longer than the test looks: a screen it
        // has not drawn anew says nothing, so each look waits until the
        // program has caught up with what happened before it.
        WindowPing ping(m_app.process().processId());
        QVERIFY2(ping.start(), "no window of the program answers a ping");
        const auto caughtUp = [&ping] {
            // A ping sent after now answered, and a frame's time to draw.
            const int answered = ping.answered();
            (void)QTest::qWaitFor([&] { return ping.answered() >= answered + 2; }, 60000);
            QTest::qWait(100);
        };
        QImage shot;
        QRect area;
        QList<ShownLine> lines;
        std::optional<std::pair<int, int>> firstLine;
        const auto showsLines = [&] {
            caughtUp();
            shot = grabScreen();
            area = notchDepth(shot) > 150 ? answerArea(shot) : QRect();
            lines = area.isEmpty() ? QList<ShownLine>() : shownLines(shot, area, 110);
            if (lines.size() < 5)
                return false;
            const std::pair<int, int> line{lines.first().left, lines.first().top};
            const bool still = firstLine == line;
            firstLine = line;
            QTest::qWait(300);
            return still;
        };
        QVERIFY2(QTest::qWaitFor(showsLines, 30000),
                 qPrintable(QmlRenderHarness::savePng(shot, QStringLiteral("long-answer-no-lines"))));
        const ShownLine first = lines.first();
        QVERIFY(xdotool({"mousemove", QString::number(first.left + 1), QString::number((first.top + first.bottom) / 2)}));
        QVERIFY(xdotool({"click", "1"}));

        // Down to the end with the wheel and a shift-click after the last
        // letter (dimmed by the bottom fade), until the selection holds the
        // whole answer: it grows while the pieces still arrive.
        QClipboard *clipboard = QGuiApplication::clipboard();
        QString selected;
        QElapsedTimer selecting;
        selecting.start();
        while (selecting.elapsed() < 60000) {
            QVERIFY(xdotool({"mousemove", "960", QString::number(area.center().y())}));
            QImage before;
            do {
                caughtUp();
                before = grabScreen();
                QVERIFY(xdotool({"click", "--repeat", "40", "--delay", "5", "5"}));
                QTest::qWait(400);
                caughtUp();
                shot = grabScreen();
                area = answerArea(shot);
            } while (shot.copy(area) != before.copy(area));
            lines = area.isEmpty() ? QList<ShownLine>() : shownLines(shot, area, 110);
            if (lines.isEmpty())
                break; // the notch is gone: what was selected last is what it showed
            // Right of the last line's end (past its trailing space), as far
            // right as the widest line reaches, so still on the answer.
            const ShownLine last = lines.last();
            const int right = std::max_element(lines.cbegin(), lines.cend(), [](const ShownLine &a, const ShownLine &b) {
                                  return a.right < b.right;
                              })->right;
            QVERIFY(xdotool({"mousemove", QString::number(right), QString::number((last.top + last.bottom) / 2)}));
            // Apart from the last click by more than a double click's time,
            // so it only extends the selection.
            QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
            QVERIFY(xdotool({"keydown", "Shift_L", "click", "1", "keyup", "Shift_L"}));
            QTest::qWait(200);
            caughtUp();
            selected = clipboard->text(QClipboard::Selection);
            if (selected == answer)
                break;
            qInfo() << "selected so far:" << firstDifference(selected, answer);
        }
        QVERIFY2(selected == answer,
                 qPrintable(firstDifference(selected, answer) + QStringLiteral(" (")
                            + QmlRenderHarness::savePng(shot, QStringLiteral("long-answer-end")) + QStringLiteral(")")));
        QVERIFY(xdotool({"key", "Escape"}));
    }

    // The user has the reveal on (reduced motion off, as it is unless the
    // desktop asks otherwise), and a 2 MiB piece of an answer arrives in one
    // delta. Throughout, the program's main thread answers a window ping
    // within half a second (it held it for more than ten at a time), and
    // Escape, pressed once the piece's first words show, closes the notch
    // within half a second. Then the piece arrives again into the open notch, is
    // shown, and is replaced by a short final answer; the notch is closed:
    // a few seconds later the program holds about what it held before the
    // answers (it kept more than a gigabyte of the answer's laid out document
    // and its drawing).
    void aLongPieceLeavesTheNotchResponsive()
    {
        Backdrop backdrop{backdropColour};
        backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QVERIFY(xdotool({"mousemove", "200", "700"}));
        m_app.stop();
        QProcessEnvironment environment = RunningProgram::environment();
        environment.insert(QStringLiteral("TESSALINE_REDUCE_MOTION"), QStringLiteral("0"));
        const qsizetype from = m_app.log().size();
        QVERIFY(m_app.start(environment));
        QVERIFY(m_app.waitForLog("launch splash ended", 30000, from));
        QTRY_VERIFY_WITH_TIMEOUT(notchDepth(grabScreen()) < 40, 30000);
        QTest::qWait(3000);
        const std::optional<double> before = m_app.residentMegabytes();
        QVERIFY(before);
        WindowPing ping(m_app.process().processId());
        QVERIFY2(ping.start(), "no window of the program answers a ping");
        const QString answer = longAnswer(hugeAnswerLength / 950).left(hugeAnswerLength);
        QCOMPARE(answer.size(), hugeAnswerLength);
        const auto heldAtMost = [&ping](const char *while_) {
            const qint64 held = ping.longest().count();
            qInfo("the main thread was held at most %lld ms %s (%d pings answered)", held, while_, ping.answered());
            return held <= responsiveness.count();
        };
        QImage shot;
        const auto closesWithin = [&shot](std::chrono::milliseconds limit) {
            QElapsedTimer pressed;
            pressed.start();
            if (!xdotool({"key", "Escape"}))
                return false;
            while (notchDepth(shot = grabScreen()) >= 40) {
                if (pressed.elapsed() > 10 * limit.count())
                    return false;
            }
            qInfo("the notch closed %lld ms after Escape", pressed.elapsed());
            return pressed.elapsed() <= limit.count();
        };

        const auto showsWords = [&shot] {
            shot = grabScreen();
            return notchDepth(shot) > 150 && lightPixels(shot, QRect(960 - 200, 50, 400, 100)) > 500;
        };

        // Escape as soon as the piece's first words show in the open notch,
        // while the rest of it is taken in.
        m_desktop.backend().enqueueChat(ChatScript::asked());
        FakeChatSession *chat = ask(QStringLiteral("tell me everything about the glaciers"),
                                    m_desktop.backend().chatSessions().size());
        QVERIFY(chat);
        ping.reset();
        chat->send(ChatFrames::textDelta(answer));
        chat->send(ChatFrames::turnDone());
        QVERIFY2(QTest::qWaitFor(showsWords, 60000),
                 qPrintable(QmlRenderHarness::savePng(shot, QStringLiteral("long-piece-not-shown"))));
        QVERIFY2(closesWithin(responsiveness),
                 qPrintable(QmlRenderHarness::savePng(shot, QStringLiteral("long-piece-not-closed"))));
        QTest::qWait(3000);
        QVERIFY(heldAtMost("while the piece was taken in"));

        // The piece shown in the open notch, then the final answer in its
        // place.
        m_desktop.backend().enqueueChat(ChatScript::asked());
        chat = ask(QStringLiteral("and once more, please"), m_desktop.backend().chatSessions().size());
        QVERIFY(chat);
        ping.reset();
        chat->send(ChatFrames::textDelta(answer));
        QVERIFY2(QTest::qWaitFor(showsWords, 60000),
                 qPrintable(QmlRenderHarness::savePng(shot, QStringLiteral("long-piece-not-shown-again"))));
        QTest::qWait(5000);
        const std::optional<double> shown = m_app.residentMegabytes();
        chat->send(ChatFrames::finalAnswer(QStringLiteral("That is all there is to say about the glaciers.")));
        chat->send(ChatFrames::turnDone());
        QTest::qWait(2000);
        QVERIFY(heldAtMost("while the piece was shown"));
        QVERIFY2(closesWithin(responsiveness),
                 qPrintable(QmlRenderHarness::savePng(shot, QStringLiteral("long-piece-shown-not-closed"))));
        QTest::qWait(4000);
        const std::optional<double> after = m_app.residentMegabytes();
        QVERIFY(shown && after);
        qInfo("resident: %.0f MB before the answers, %.0f MB while one was shown, %.0f MB after the notch closed",
              *before, *shown, *after);
#ifndef __SANITIZE_ADDRESS__
        QVERIFY2(*after < *before + 100, qPrintable(QStringLiteral("%1 MB after, %2 MB before").arg(*after).arg(*before)));
#else
        // A program built with AddressSanitizer keeps what it frees in the
        // sanitizer's quarantine (256 MB) instead of giving it back.
        Q_UNUSED(before);
#endif
    }

private:
    static constexpr qsizetype hugeAnswerLength = 2 * 1024 * 1024;
    // How long the program may keep the user waiting, an Escape's closing of
    // the notch included.
    static constexpr std::chrono::milliseconds responsiveness{500};

    // Opens the notch with a click, types the question and sends it; the
    // chat session that takes it, once the question arrived.
    FakeChatSession *ask(const QString &question, qsizetype earlier)
    {
        if (notchDepth(grabScreen()) < 40) {
            if (!xdotool({"mousemove", "960", "10"})
                || !QTest::qWaitFor([] { return isBlack(grabScreen().pixel(960, 40)); }, 20000)
                || !xdotool({"click", "1"}) || !QTest::qWaitFor([] { return notchDepth(grabScreen()) > 90; }, 20000))
                return nullptr;
            QTest::qWait(300);
        }
        // The pointer leaves for beside the notch, where the clicks go, with
        // the Return key: an open notch the pointer leaves long after the
        // last key closes.
        if (!xdotool({"type", "--delay", "20", question}) || !xdotool({"key", "Return", "mousemove", "200", "700"}))
            return nullptr;
        FakeBackend &backend = m_desktop.backend();
        if (!QTest::qWaitFor([&] { return backend.chatSessions().size() > earlier; }, 20000)) {
            qWarning() << "no connection for the question";
            return nullptr;
        }
        FakeChatSession *chat = backend.chatSessions().at(earlier);
        if (!QTest::qWaitFor([chat] { return !chat->receivedOfType(QStringLiteral("send")).isEmpty(); }, 20000)) {
            qWarning() << "the backend heard" << chat->receivedTypes() << "on" << backend.chatSessions().size()
                       << "connections";
            return nullptr;
        }
        return chat;
    }

    SignedInDesktop m_desktop;
    RunningProgram m_app{QStringLiteral("long-answer")};
};

QTEST_MAIN(LongAnswerProcessTest)
#include "LongAnswerProcessTest.moc"
