#include "Tessaline/Core/LinkFinder.h"

#include <QTest>

using namespace Tessaline;

class LinkFinderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void links_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("links");
        QTest::newRow("scheme link") << "see https://example.com/a?b=c#d now" << QStringList{"https://example.com/a?b=c#d"};
        QTest::newRow("mail link") << "mailto:ann@example.com" << QStringList{"mailto:ann@example.com"};
        QTest::newRow("www form with any ending") << "www.example.zz" << QStringList{"www.example.zz"};
        QTest::newRow("bare domain with path") << "go to docs.example.org/guide." << QStringList{"docs.example.org/guide"};
        QTest::newRow("bare country domain") << "bbc.co.uk" << QStringList{"bbc.co.uk"};
        QTest::newRow("unknown ending is a file name") << "report.pdf notes.txt" << QStringList{};
        QTest::newRow("domain with port") << "localhost.dev:8080/x" << QStringList{"localhost.dev:8080/x"};
        QTest::newRow("sentence punctuation stays out") << "(see example.com)." << QStringList{"example.com"};
        QTest::newRow("bracket inside the link stays")
            << "https://en.wikipedia.org/wiki/Foo_(bar)" << QStringList{"https://en.wikipedia.org/wiki/Foo_(bar)"};
        QTest::newRow("an address's domain is no link") << "write to ann@example.com" << QStringList{};
        QTest::newRow("unknown scheme") << "note:something" << QStringList{};
        QTest::newRow("scheme with nothing after it") << "https://" << QStringList{};
        QTest::newRow("numbers and abbreviations") << "3.14 e.g. i.e. v1.2" << QStringList{};
        QTest::newRow("two links") << "a.com and http://b.org" << QStringList{"a.com", "http://b.org"};
        QTest::newRow("inside a word is not a link") << "xhttps://example.com" << QStringList{};
        QTest::newRow("capitals") << "Visit WWW.Example.COM" << QStringList{"WWW.Example.COM"};
        QTest::newRow("letters of other scripts") << "bücher.de" << QStringList{"bücher.de"};
    }
    void links()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, links);
        QStringList found;
        for (const TextRange &range : LinkFinder::links(text))
            found << text.sliced(range.location, range.length);
        QCOMPARE(found, links);
    }
};

QTEST_APPLESS_MAIN(LinkFinderTest)
#include "LinkFinderTest.moc"
