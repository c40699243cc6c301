// What the card shows per kind and state: the footer's controls (as
// "action:role:width" and the titles), the header's badge, the footer and
// countdown rules, the mail menu's titles and the close button's value.
#include "Tessaline/Features/Proactive/Model/ProactiveEvent.h"
#include "Tessaline/Features/Proactive/ProactiveCardLayout.h"

#include <QtTest>

using namespace Tessaline;
namespace L = ProactiveCardLayout;
using K = ProactiveKind;

namespace {

using Setup = std::function<void(L::FooterState &)>;

// One control as "action:role[:width]", a gap as "gap", the transcript as "transcript".
QStringList described(const QList<L::Button> &buttons)
{
    QStringList out;
    for (const L::Button &b : buttons) {
        if (b.look == L::Button::Look::gap) {
            out << QStringLiteral("gap");
            continue;
        }
        if (b.look == L::Button::Look::transcript) {
            out << QStringLiteral("transcript");
            continue;
        }
        if (b.look == L::Button::Look::note) {
            out << QStringLiteral("note");
            continue;
        }
        QString text = b.action + QLatin1Char(':') + b.role.left(3);
        if (b.width > 0)
            text += QLatin1Char(':') + QString::number(b.width);
        if (!b.enabled)
            text += QStringLiteral(":off");
        out << text;
    }
    return out;
}

QStringList titles(const QList<L::Button> &buttons)
{
    QStringList out;
    for (const L::Button &b : buttons)
        if (b.look == L::Button::Look::titled)
            out << (b.gmail ? QStringLiteral("[gmail] ") : b.symbol + QLatin1Char(' ')) + b.title;
    return out;
}

Setup kind(K k, std::function<void(L::FooterState &)> more = {})
{
    return [k, more](L::FooterState &s) {
        s.kind = k;
        s.action = QStringLiteral("Act");
        s.primaryTitle = QStringLiteral("Act");
        if (more)
            more(s);
    };
}

const QUrl meet(QStringLiteral("https://meet.google.com/abc-defg-hij"));

} // namespace
Q_DECLARE_METATYPE(Setup)

class ProactiveCardLayoutTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void footer_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QStringList>("controls");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("meeting, no link") << kind(K::meeting) << QStringList{"primary:pri"} << QStringList{"sparkles Act"};
        QTest::newRow("meeting, a rejected link")
            << kind(K::meeting, [](L::FooterState &s) { s.firstJoinURL = QUrl(QStringLiteral("https://evil.example/x")); })
            << QStringList{"primary:pri"} << QStringList{"sparkles Act"};
        QTest::newRow("meeting, a join link")
            << kind(K::meeting, [](L::FooterState &s) { s.firstJoinURL = meet; })
            << QStringList{"primary:sec", "join:pri"} << QStringList{"sparkles Act", "video Join"};
        QTest::newRow("a meeting brief") << kind(K::meeting, [](L::FooterState &s) {
            s.firstJoinURL = meet;
            s.hasResult = true;
        }) << QStringList{} << QStringList{};
        QTest::newRow("notetaker") << kind(K::notetaker) << QStringList{"close:sec", "primary:pri"}
                                   << QStringList{"xmark Not now", "waveform Act"};
        QTest::newRow("feedback") << kind(K::feedback) << QStringList{"close:sec", "primary:pri"}
                                  << QStringList{"clock Maybe later", "bubble.left Act"};
        QTest::newRow("dated mail") << kind(K::dateFound) << QStringList{"openMail:sec", "primary:pri"}
                                    << QStringList{"arrow.up.right Open email", "calendar.badge.plus Act"};
        QTest::newRow("wrap-up shows the Gmail mark") << kind(K::wrapup) << QStringList{"primary:pri"}
                                                      << QStringList{"[gmail] Act"};
        QTest::newRow("nudge offer") << kind(K::nudge) << QStringList{"openThread:sec", "primary:pri"}
                                     << QStringList{"arrow.up.right Open thread", "[gmail] Act"};
        QTest::newRow("nudge result") << kind(K::nudge, [](L::FooterState &s) { s.hasResult = true; })
                                      << QStringList{"openThread:sec"} << QStringList{"arrow.up.right Open thread"};
        QTest::newRow("one mail, offer") << kind(K::email, [](L::FooterState &s) { s.mails = 1; })
                                         << QStringList{"suggestReply:sec", "primary:pri"}
                                         << QStringList{"[gmail] Suggested reply", "speaker.wave.2 Act"};
        QTest::newRow("three mails, summary") << kind(K::email, [](L::FooterState &s) {
            s.mails = 3;
            s.hasResult = true;
        }) << QStringList{"openMail:sec", "suggestReply:sec"}
            << QStringList{"arrow.up.right Open email\u2026", "[gmail] Suggested reply"};
        QTest::newRow("no mail, not a preview") << kind(K::email, [](L::FooterState &s) { s.hasResult = true; })
                                                << QStringList{"suggestReply:sec"}
                                                << QStringList{"[gmail] Suggested reply"};
        QTest::newRow("a preview mail summary") << kind(K::email, [](L::FooterState &s) {
            s.hasResult = true;
            s.preview = true;
        }) << QStringList{"openMail:sec", "suggestReply:sec"}
            << QStringList{"arrow.up.right Open email", "[gmail] Suggested reply"};
        QTest::newRow("live meeting, notetaker gone") << kind(K::notetakerLive) << QStringList{} << QStringList{};
        QTest::newRow("live meeting, recording") << kind(K::notetakerLive, [](L::FooterState &s) {
            s.hasNotetaker = true;
            s.notetakerRecording = true;
        }) << QStringList{"askNotetaker:sec:40", "catchUp:sec", "endRecording:pri"}
            << QStringList{"arrow.uturn.backward What did I miss?", "stop.fill End recording"};
        QTest::newRow("live meeting, catching up") << kind(K::notetakerLive, [](L::FooterState &s) {
            s.hasNotetaker = true;
            s.notetakerRecording = true;
            s.notetakerAnswering = true;
        }) << QStringList{"askNotetaker:sec:40", "catchUp:sec:off", "endRecording:pri"}
            << QStringList{"arrow.uturn.backward What did I miss?", "stop.fill End recording"};
        QTest::newRow("live meeting, an answer shown") << kind(K::notetakerLive, [](L::FooterState &s) {
            s.hasNotetaker = true;
            s.notetakerRecording = true;
            s.notetakerHasAnswer = true;
        }) << QStringList{"askNotetaker:sec:40", "clearAnswer:sec", "endRecording:pri"}
            << QStringList{"text.alignleft Transcript", "stop.fill End recording"};
        QTest::newRow("live meeting, a question heard") << kind(K::notetakerLive, [](L::FooterState &s) {
            s.hasNotetaker = true;
            s.notetakerRecording = true;
            s.isAskListening = true;
        }) << QStringList{"transcript", "askNotetaker:pri:40"} << QStringList{};
        QTest::newRow("live meeting, writing the notes") << kind(K::notetakerLive, [](L::FooterState &s) {
            s.hasNotetaker = true;
        }) << QStringList{"note"} << QStringList{};
        QTest::newRow("selection without a result") << kind(K::selection) << QStringList{"primary:pri"}
                                                    << QStringList{"sparkles Act"};
        QTest::newRow("a rewrite") << kind(K::selection, [](L::FooterState &s) {
            s.hasResult = true;
            s.canReplace = true;
            s.canReroll = true;
            s.rerollLabel = QStringLiteral("try again");
        }) << QStringList{"reroll:sec:40", "copy:sec:40", "gap", "replace:pri:190"}
            << QStringList{"arrow.left.arrow.right Replace text"};
        QTest::newRow("a rewrite being written again") << kind(K::selection, [](L::FooterState &s) {
            s.hasResult = true;
            s.canReplace = true;
            s.canReroll = true;
            s.isRerolling = true;
        }) << QStringList{"reroll:sec:40:off", "copy:sec:40", "gap", "replace:pri:190:off"}
            << QStringList{"arrow.left.arrow.right Replace text"};
        QTest::newRow("a rewrite being put in place") << kind(K::selection, [](L::FooterState &s) {
            s.hasResult = true;
            s.canReplace = true;
            s.isReplacing = true;
        }) << QStringList{"copy:sec:40", "gap", "replace:pri:190:off"}
            << QStringList{"arrow.left.arrow.right Replacing\u2026"};
        QTest::newRow("a summary to ask about") << kind(K::selection, [](L::FooterState &s) {
            s.hasResult = true;
            s.canAsk = true;
        }) << QStringList{"copy:sec:40", "gap", "ask:pri:190"} << QStringList{"mic.fill Ask"};
        QTest::newRow("a summary being asked about") << kind(K::selection, [](L::FooterState &s) {
            s.hasResult = true;
            s.canAsk = true;
            s.isAskListening = true;
        }) << QStringList{"transcript", "ask:pri:40"} << QStringList{};
        QTest::newRow("titled reroll without replace") << kind(K::selection, [](L::FooterState &s) {
            s.hasResult = true;
            s.canReroll = true;
            s.rerollLabel = QStringLiteral("nah..funnier");
            s.isRerolling = true;
        }) << QStringList{"copy:sec:40", "gap", "reroll:sec:off"} << QStringList{"arrow.clockwise Rewriting\u2026"};
        QTest::newRow("only copy") << kind(K::selection, [](L::FooterState &s) { s.hasResult = true; })
                                   << QStringList{"copy:sec:40", "gap"} << QStringList{};
    }

    void footer()
    {
        QFETCH(Setup, setup);
        QFETCH(QStringList, controls);
        QFETCH(QStringList, labels);
        L::FooterState state;
        setup(state);
        const QList<L::Button> buttons = L::footer(state);
        QCOMPARE(described(buttons), controls);
        QCOMPARE(titles(buttons), labels);
        // Only the primary action takes the primary focus.
        qsizetype primaries = 0;
        for (const L::Button &b : buttons)
            primaries += b.focus == QLatin1String("primary") ? 1 : 0;
        QVERIFY(primaries <= 1);
    }

    void copyTurnsIntoCopied()
    {
        L::FooterState state;
        state.kind = K::selection;
        state.hasResult = true;
        state.copied = true;
        const L::Button copy = L::footer(state).first();
        QCOMPARE(copy.symbol, QStringLiteral("checkmark"));
        QCOMPARE(copy.accessibleName, QStringLiteral("Copied"));
        QCOMPARE(copy.focus, QStringLiteral("copy"));
    }

    // The icons' sizes and weights, and the live card's texts for the
    // pointer and the screen reader.
    void iconsAndTexts()
    {
        L::FooterState state;
        state.kind = K::notetakerLive;
        state.hasNotetaker = true;
        state.notetakerRecording = true;
        L::Button ask = L::footer(state).first();
        QCOMPARE(ask.symbol, QStringLiteral("mic.fill"));
        QCOMPARE(ask.symbolSize, 13.0);
        QCOMPARE(ask.tooltip, QStringLiteral("Ask anything about this meeting"));
        QCOMPARE(ask.accessibleName, QStringLiteral("Ask about this meeting"));
        QCOMPARE(L::footer(state).last().hint, QStringLiteral("Stops recording and writes your meeting notes"));
        state.isAskListening = true;
        const L::Button now = L::footer(state).last();
        QCOMPARE(now.symbol, QStringLiteral("arrow.up"));
        QCOMPARE(now.symbolSize, 14.0);
        QCOMPARE(now.symbolWeight, QStringLiteral("semibold"));
        QCOMPARE(now.accessibleName, QStringLiteral("Ask now"));
        state.isAskListening = false;
        state.notetakerRecording = false;
        QCOMPARE(L::footer(state).first().title, QStringLiteral("Writing your notes\u2026"));

        state = {};
        state.kind = K::selection;
        state.hasResult = true;
        const L::Button copy = L::footer(state).first();
        QCOMPARE(copy.symbolSize, 14.0);
        QCOMPARE(copy.symbolWeight, QStringLiteral("medium"));
        state.kind = K::meeting;
        state.hasResult = false;
        QCOMPARE(L::footer(state).first().symbolSize, 12.5);
    }

    void badge_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("apple");
        QTest::addColumn<int>("badge");
        QTest::newRow("mail") << int(K::email) << "Google Calendar" << true << int(L::Badge::gmail);
        QTest::newRow("dated mail") << int(K::dateFound) << "Gmail" << false << int(L::Badge::gmail);
        QTest::newRow("meeting, Apple allowed") << int(K::meeting) << "Work" << true << int(L::Badge::appleCalendar);
        QTest::newRow("meeting, Apple not allowed") << int(K::meeting) << "Work" << false << int(L::Badge::googleCalendar);
        QTest::newRow("a calendar source in any case") << int(K::update) << "My CALENDAR" << false
                                                       << int(L::Badge::googleCalendar);
        QTest::newRow("feedback") << int(K::feedback) << "Tessaline" << false << int(L::Badge::symbol);
    }

    void badge()
    {
        QFETCH(int, kind);
        QFETCH(QString, source);
        QFETCH(bool, apple);
        QFETCH(int, badge);
        QCOMPARE(int(L::badge(K(kind), source, apple)), badge);
    }

    void rules()
    {
        QVERIFY(L::showsFooter(K::meeting, false, false));
        QVERIFY(!L::showsFooter(K::meeting, true, false));
        QVERIFY(L::showsFooter(K::email, true, false));
        QVERIFY(!L::showsFooter(K::email, true, true));
        QVERIFY(L::countsDown(K::meeting, false, false, false));
        QVERIFY(!L::countsDown(K::meeting, true, false, false));
        QVERIFY(!L::countsDown(K::meeting, false, false, true));
        QVERIFY(!L::countsDown(K::weekAhead, false, false, false));
        QCOMPARE(L::closeValue(4.2), QStringLiteral("Closes in 5 seconds"));
        QCOMPARE(L::closeValue(5.0), QStringLiteral("Closes in 5 seconds"));
        QCOMPARE(L::loadingLabel(K::email, false), QStringLiteral("Preparing your summary"));
        QCOMPARE(L::loadingLabel(K::email, true), QStringLiteral("Writing your reply"));
        QCOMPARE(L::loadingLabel(std::nullopt, false), QStringLiteral("Preparing your brief"));
        QCOMPARE(L::timeLabel(K::feedback, true), QStringLiteral("Preview"));
        QCOMPARE(L::timeLabel(K::update, false), QStringLiteral("Update"));
        QCOMPARE(L::sourceLabel(K::nudge, QStringLiteral("mail")), QStringLiteral("Gmail"));
    }

    void mailTitles()
    {
        ProactiveMail mail;
        mail.sender = QStringLiteral("\"Ann Lee\" <ann@example.com>");
        mail.subject = QStringLiteral("Lunch");
        QCOMPARE(L::mailTitle(mail), QStringLiteral("Ann Lee \u2014 Lunch"));
        // A long title is cut at 80 characters as seen: a flag is one.
        QString flags;
        for (int i = 0; i < 60; ++i)
            flags += QStringLiteral("\U0001F1EB\U0001F1F7");
        mail.subject = QString(30, QLatin1Char('a')) + flags;
        const QString cut = L::mailTitle(mail);
        QCOMPARE(cut.left(40), QStringLiteral("Ann Lee \u2014 ") + QString(30, QLatin1Char('a')));
        // 10 + 30 characters, then 40 flags of four code units.
        QCOMPARE(cut.size(), 40 + 40 * 4);
    }
};

QTEST_GUILESS_MAIN(ProactiveCardLayoutTest)
#include "ProactiveCardLayoutTest.moc"
