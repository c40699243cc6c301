// The card's words and heights over a measure with fixed numbers: a line of
// a font is 1.25 × its size rounded up, and a text takes one line for every
// `width` points of characters half its size wide.
#include "Tessaline/Features/Proactive/ProactiveCardText.h"

#include <QtTest>

#include <cmath>

using namespace Tessaline;
namespace T = ProactiveCardText;

namespace {

class FixedMeasure final : public CardTextMeasure
{
public:
    double lineHeight(const CardFont &font) const override
    {
        return std::ceil(font.size * 1.25) + (font.weight == QFont::Light ? 1 : 0);
    }
    double height(const QString &text, const CardFont &font, double width, double lineSpacing) const override
    {
        const double lines = std::max(1.0, std::ceil(double(text.size()) * font.size * 0.5 / width));
        return lines * lineHeight(font) + (lines - 1) * lineSpacing;
    }
};

ProactiveMail mailFrom(const QString &sender, const QString &subject)
{
    ProactiveMail mail;
    mail.id = sender + subject;
    mail.sender = sender;
    mail.subject = subject;
    return mail;
}

ProactiveCandidate cardOf(ProactiveKind kind)
{
    ProactiveCandidate card;
    card.id = QStringLiteral("c");
    card.kind = kind;
    card.title = QStringLiteral("Design sync");
    card.detail = QStringLiteral("Starts soon");
    return card;
}

// L12, L14, L20, L25 and L32 light of the fixed measure.
constexpr double L12 = 15, L14 = 18, L20 = 25, L25 = 32, L32light = 41;

using Setup = std::function<void(ProactiveCandidate &, T::State &, std::optional<QString> &)>;

} // namespace
Q_DECLARE_METATYPE(Setup)

class ProactiveCardTextTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void texts_data()
    {
        QTest::addColumn<QList<ProactiveMail>>("mails");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        const ProactiveMail quoted = mailFrom(QStringLiteral("\"Ann Lee\" <Ann@Example.com>"), QStringLiteral("Lunch?"));
        const ProactiveMail bare = mailFrom(QStringLiteral("ann@example.com"), QString());
        const ProactiveMail bracketed = mailFrom(QStringLiteral("<Ann@Example.COM>"), QStringLiteral("Hi"));
        QTest::newRow("no mail") << QList<ProactiveMail>{} << "New email" << "Starts soon";
        QTest::newRow("a quoted name") << QList{quoted} << "New email" << "Ann Lee \u00B7 Lunch?";
        QTest::newRow("a bare address without a subject")
            << QList{bare} << "New email" << "ann@example.com \u00B7 A quick summary is ready.";
        QTest::newRow("an address in brackets") << QList{bracketed} << "New email" << "ann@example.com \u00B7 Hi";
        QTest::newRow("two mails") << QList{quoted, bare} << "2 new emails" << "Starts soon";
        QTest::newRow("twelve mails") << QList<ProactiveMail>(12, quoted) << "12 new emails" << "Starts soon";
    }

    void texts()
    {
        QFETCH(QList<ProactiveMail>, mails);
        ProactiveCandidate card = cardOf(ProactiveKind::email);
        card.mails = mails;
        T::State state;
        state.card = &card;
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QCOMPARE(T::promptTitle(state), title);
        QCOMPARE(T::promptDetail(state), detail);
        QCOMPARE(T::primaryTitle(state), QStringLiteral("Read summary"));
        // Other kinds keep their own words; no card has none.
        card.kind = ProactiveKind::nudge;
        QCOMPARE(T::promptTitle(state), QStringLiteral("Design sync"));
        QCOMPARE(T::promptDetail(state), QStringLiteral("Starts soon"));
        card.actionTitle = QStringLiteral("Check in");
        QCOMPARE(T::primaryTitle(state), QStringLiteral("Check in"));
        state.card = nullptr;
        QVERIFY(T::promptTitle(state).isEmpty() && T::promptDetail(state).isEmpty() && T::primaryTitle(state).isEmpty());
    }

    void summaryFont_data()
    {
        QTest::addColumn<double>("setting");
        QTest::addColumn<QString>("design");
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("measuredDesign");
        QTest::newRow("none") << 0.0 << "" << 13.0 << int(CardFont::Design::standard);
        QTest::newRow("9") << 9.0 << "system" << 13.0 << int(CardFont::Design::standard);
        QTest::newRow("15 mono") << 15.0 << "mono" << 15.0 << int(CardFont::Design::mono);
        QTest::newRow("20 rounded") << 20.0 << "rounded" << 17.0 << int(CardFont::Design::rounded);
        QTest::newRow("30 serif") << 30.0 << "serif" << 17.0 << int(CardFont::Design::standard);
    }

    void summaryFont()
    {
        QFETCH(double, setting);
        QFETCH(QString, design);
        QFETCH(double, size);
        QFETCH(int, measuredDesign);
        const CardFont font = T::summaryFont(setting, design);
        QCOMPARE(font.size, size);
        QCOMPARE(int(font.design), measuredDesign);
    }

    void heights_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<double>("height");
        // A summary of one line at 13 points: max(17, 17) + 8 = 25.
        QTest::newRow("no card, no result") << Setup([](ProactiveCandidate &, T::State &s, std::optional<QString> &) { s.card = nullptr; })
                                            << L25 + 6 + L14 + 134.5;
        QTest::newRow("an offer of one line") << Setup([](ProactiveCandidate &, T::State &, std::optional<QString> &) {}) << L25 + 6 + L14 + 134.5;
        QTest::newRow("a long offer stops at two lines each") << Setup([](ProactiveCandidate &c, T::State &, std::optional<QString> &) {
            c.title = QString(400, QLatin1Char('x'));
            c.detail = QString(400, QLatin1Char('y'));
        }) << 2 * L25 + 6 + 2 * L14 + 134.5;
        QTest::newRow("an offer with a note") << Setup([](ProactiveCandidate &c, T::State &, std::optional<QString> &) { c.note = QStringLiteral("n"); })
                                              << L25 + 6 + L14 + L12 + 6 + 134.5;
        QTest::newRow("a recap") << Setup([](ProactiveCandidate &c, T::State &, std::optional<QString> &) { c.recap = ProactiveRecapStats{2340, 31}; })
                                 << L20 + 6 + L32light + 134.5;
        QTest::newRow("an action error on an offer") << Setup([](ProactiveCandidate &, T::State &s, std::optional<QString> &) { s.hasActionError = true; })
                                                     << 40 + L25 + 6 + L14 + 134.5;
        QTest::newRow("nine agenda rows") << Setup([](ProactiveCandidate &c, T::State &s, std::optional<QString> &r) {
            r = QStringLiteral("r");
            s.agendaRows = 9;
        }) << 6.0 * 42 + 68;
        QTest::newRow("nine agenda rows and an error") << Setup([](ProactiveCandidate &c, T::State &s, std::optional<QString> &r) {
            r = QStringLiteral("r");
            s.agendaRows = 9;
            s.hasActionError = true;
        }) << 360.0;
        QTest::newRow("a meeting brief with attendees") << Setup([](ProactiveCandidate &c, T::State &s, std::optional<QString> &r) {
            r = QStringLiteral("r");
            ProactiveEvent e;
            e.attendees = {QStringLiteral("Ann")};
            c.events = {e};
        }) << 25 + L25 + 6 + L14 + 94.5;
        QTest::newRow("a meeting brief alone") << Setup([](ProactiveCandidate &c, T::State &s, std::optional<QString> &r) {
            r = QStringLiteral("r");
            c.events = {ProactiveEvent{}};
        }) << 25 + L25 + 94.5;
        QTest::newRow("a selection result") << Setup([](ProactiveCandidate &c, T::State &s, std::optional<QString> &r) {
            r = QStringLiteral("r");
            c.kind = ProactiveKind::selection;
        }) << 25 + 94.5;
        QTest::newRow("a mail summary") << Setup([](ProactiveCandidate &c, T::State &s, std::optional<QString> &r) {
            r = QStringLiteral("r");
            c.kind = ProactiveKind::email;
        }) << 25 + 68 + 66.5;
        QTest::newRow("a very long summary stops at 270") << Setup([](ProactiveCandidate &c, T::State &s, std::optional<QString> &r) {
            r = QString(20000, QLatin1Char('w'));
            c.kind = ProactiveKind::nudge;
        }) << 270 + 68.0;
        QTest::newRow("a summary at 20 points is measured at 17") << Setup([](ProactiveCandidate &c, T::State &s, std::optional<QString> &r) {
            // 100 characters × 8.5 points = 850 points: three lines at 404 wide.
            r = QString(100, QLatin1Char('w'));
            c.kind = ProactiveKind::nudge;
            s.responseFontSize = 20;
        }) << (3 * 22 + 2 * 3 + 8) + 68.0;
        QTest::newRow("a rewrite is measured 444 wide") << Setup([](ProactiveCandidate &c, T::State &s, std::optional<QString> &r) {
            // 130 × 6.5 = 845 points: two lines at 444, three at 404.
            r = QString(130, QLatin1Char('w'));
            c.kind = ProactiveKind::selection;
            s.canRerollResult = true;
        }) << (2 * 17 + 3 + 8) + 94.5;
        QTest::newRow("loading") << Setup([](ProactiveCandidate &, T::State &s, std::optional<QString> &) { s.isLoading = true; }) << 112.0;
        QTest::newRow("drafting a reply") << Setup([](ProactiveCandidate &, T::State &s, std::optional<QString> &) {
            s.isLoading = true;
            s.isDraftingReply = true;
        }) << 170.0;
        QTest::newRow("a reply draft") << Setup([](ProactiveCandidate &, T::State &s, std::optional<QString> &) { s.hasReplyDraft = true; }) << 475.0;
        QTest::newRow("the week ahead being built") << Setup([](ProactiveCandidate &c, T::State &s, std::optional<QString> &) {
            c.kind = ProactiveKind::weekAhead;
            s.isLoading = true;
        }) << 88.0;
        QTest::newRow("the week ahead, 4 events and 2 mails") << Setup([](ProactiveCandidate &c, T::State &s, std::optional<QString> &) {
            c.kind = ProactiveKind::weekAhead;
            s.weekAhead = T::State::WeekAhead{false, 4, 2};
        }) << 228.0;
        QTest::newRow("the week ahead, 1 event and 3 mails") << Setup([](ProactiveCandidate &c, T::State &s, std::optional<QString> &) {
            c.kind = ProactiveKind::weekAhead;
            s.weekAhead = T::State::WeekAhead{false, 1, 3};
        }) << 198.0;
        QTest::newRow("a failed week ahead") << Setup([](ProactiveCandidate &c, T::State &s, std::optional<QString> &) {
            c.kind = ProactiveKind::weekAhead;
            s.weekAhead = T::State::WeekAhead{true, 4, 2};
        }) << 100.0;
        QTest::newRow("the live meeting card") << Setup([](ProactiveCandidate &c, T::State &s, std::optional<QString> &) {
            c.kind = ProactiveKind::notetakerLive;
            s.hasReplyDraft = true;
        }) << L12 + 76 + 134.5;
        QTest::newRow("the live meeting card with a long answer") << Setup([](ProactiveCandidate &c, T::State &s, std::optional<QString> &) {
            c.kind = ProactiveKind::notetakerLive;
            s.notetakerAnswer = QString(5000, QLatin1Char('a'));
        }) << L12 + 10 + 150 + 134.5;
    }

    void heights()
    {
        QFETCH(Setup, setup);
        ProactiveCandidate card = cardOf(ProactiveKind::meeting);
        T::State state;
        state.card = &card;
        QFETCH(double, height);
        std::optional<QString> result;
        state.result = &result;
        setup(card, state, result);
        const FixedMeasure measure;
        QCOMPARE(T::contentHeight(state, measure), height);
    }
};

QTEST_GUILESS_MAIN(ProactiveCardTextTest)
#include "ProactiveCardTextTest.moc"
