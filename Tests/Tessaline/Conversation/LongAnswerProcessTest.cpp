// A long answer in the real program, as a user sees it: a typed question is
// answered by the loopback backend with 128 KB of text in 16-character
// pieces, all sent at once. Once its first words show in the open notch, a
// click beside the notch closes it within moments: taking the pieces does
// not hold the program up (it held it for minutes when every piece laid the
// whole answer out afresh).
#include "FakeChat.h"
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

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

// 128 KB of plain prose (no inline marks, so the text shown is the text
// sent) in paragraphs, each piece numbered so that a lost or doubled piece
// shows.
QString longAnswer(int paragraphs)
{
    QString text;
    for (int paragraph = 0; paragraph < paragraphs; ++paragraph) {
        text += QStringLiteral("Paragraph %1. ").arg(paragraph);
        for (int sentence = 0; sentence < 9; ++sentence)
            text += QStringLiteral("The glaciers of valley %1 still move a few metres every year, and the rivers "
                                   "below them run grey with fine stone. ")
                        .arg(paragraph * 9 + sentence);
        text += QStringLiteral("\n\n");
    }
    return text;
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
        QVERIFY2(took < 2000, qPrintable(QStringLiteral("the notch closed %1 ms after the first click").arg(took)));
    }

private:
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
        if (!xdotool({"type", "--delay", "20", question}) || !xdotool({"key", "Return"}))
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
        // The pointer waits beside the notch, where the click goes.
        return xdotool({"mousemove", "200", "700"}) ? chat : nullptr;
    }

    SignedInDesktop m_desktop;
    RunningProgram m_app{QStringLiteral("long-answer")};
};

QTEST_MAIN(LongAnswerProcessTest)
#include "LongAnswerProcessTest.moc"
