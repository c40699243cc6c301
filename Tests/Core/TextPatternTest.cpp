// The text rules' regular expressions: ranges and groups in UTF-16 units,
// searches limited to a part of a text, literal replacement and quoting.
#include "Tessaline/Core/TextPattern.h"

#include <QTest>

using namespace Tessaline;

class TextPatternTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void matchesGiveRangesAndGroups()
    {
        const TextPattern pattern(QStringLiteral(R"((\d+)(?:\.(\d+))?)"));
        // The emoji takes two UTF-16 units, so the ranges after it move by two.
        const QString text = QStringLiteral("\U0001F600 12.5 and 7");
        const std::vector<TextMatch> found = pattern.matches(text);
        QCOMPARE(found.size(), std::size_t(2));
        QCOMPARE(found[0].range, (TextRange{3, 4}));
        QCOMPARE(found[0].group(1), std::optional(TextRange{3, 2}));
        QCOMPARE(found[0].group(2), std::optional(TextRange{6, 1}));
        QCOMPARE(found[1].range, (TextRange{12, 1}));
        QCOMPARE(found[1].group(2), std::optional<TextRange>());
        QCOMPARE(found[1].group(3), std::optional<TextRange>());
    }

    void aLimitedSearchSeesOnlyItsPart()
    {
        const QString text = QStringLiteral("chapter two and more");
        // Anchors hold at the part's ends, and nothing beyond is seen.
        const TextPattern endsWithLabel(QStringLiteral(R"(\bchapter\s+$)"));
        QVERIFY(endsWithLabel.search(text, {0, 8}));
        QVERIFY(!endsWithLabel.search(text));
        const TextPattern startsWithWord(QStringLiteral(R"(^\s*and\b)"));
        QVERIFY(startsWithWord.search(text, {11, 9}));
        // Word boundaries stop at the part's ends: "an" of "and" is a whole
        // word within the part that ends after it.
        const TextPattern an(QStringLiteral(R"(\ban\b)"));
        QVERIFY(an.search(text, {12, 2}));
        QVERIFY(!an.search(text));
        const std::optional<TextMatch> match = TextPattern(QStringLiteral(R"(\w+)")).firstMatch(text, {8, 3});
        QVERIFY(match);
        QCOMPARE(match->range, (TextRange{8, 3}));
    }

    void replacementIsLiteral()
    {
        const TextPattern pattern(QStringLiteral("cat"), TextPattern::Options::caseInsensitive);
        QCOMPARE(pattern.replacingMatches(QStringLiteral("Cat and cat"), QStringLiteral("$0\\1")),
                 QStringLiteral("$0\\1 and $0\\1"));
        QCOMPARE(pattern.replacingMatches(QStringLiteral("dog"), QStringLiteral("x")), QStringLiteral("dog"));
    }

    // Templates as ICU expands them: a group that took no part is empty.
    void templatesExpandGroups()
    {
        const TextPattern pattern(QStringLiteral("(^|[,.] )m, *"), TextPattern::Options::caseInsensitive);
        QCOMPARE(pattern.expandingMatches(QStringLiteral("M, so. m, yes"), QStringLiteral("$1")), QStringLiteral("so. yes"));
        const TextPattern optional(QStringLiteral("a(b)?"));
        QCOMPARE(optional.expandingMatches(QStringLiteral("ab a"), QStringLiteral("<$1>")), QStringLiteral("<b> <>"));
        QCOMPARE(TextPattern(QStringLiteral("(unclosed")).expandingMatches(QStringLiteral("x"), QStringLiteral("$1")),
                 QStringLiteral("x"));
    }

    void escapedMatchesItself()
    {
        const QString literal = QStringLiteral("a.b*c (d) [e] {f} $g ^h |i \\j? +k");
        const TextPattern pattern(QStringLiteral("^") + TextPattern::escaped(literal) + QStringLiteral("$"));
        QVERIFY(pattern.isValid());
        QVERIFY(pattern.search(literal));
        QVERIFY(!pattern.search(QStringLiteral("aXb*c (d) [e] {f} $g ^h |i \\j? +k")));
    }

    void anInvalidPatternMatchesNothing()
    {
        const TextPattern pattern(QStringLiteral("(unclosed"));
        QVERIFY(!pattern.isValid());
        QVERIFY(pattern.matches(QStringLiteral("(unclosed")).empty());
        QCOMPARE(pattern.replacingMatches(QStringLiteral("(unclosed"), QStringLiteral("x")), QStringLiteral("(unclosed"));
    }
};

QTEST_APPLESS_MAIN(TextPatternTest)
#include "TextPatternTest.moc"
