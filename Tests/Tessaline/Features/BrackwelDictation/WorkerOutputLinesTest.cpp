#include "Tessaline/Features/BrackwelDictation/WorkerOutputLines.h"

#include <QTest>

using namespace Tessaline;
using namespace Qt::StringLiterals;

class WorkerOutputLinesTest : public QObject
{
    Q_OBJECT

    // Every way of cutting the bytes into two pieces gives the same lines.
    static QStringList read(const QByteArray &bytes)
    {
        QStringList whole;
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
            WorkerOutputLines reader;
            QStringList lines = reader.append(bytes.left(cut));
            lines += reader.append(bytes.mid(cut));
            if (const auto last = reader.finish())
                lines << *last;
            if (cut == 0)
                whole = lines;
            else if (lines != whole)
                return {u"(differs when cut at %1)"_s.arg(cut)};
        }
        return whole;
    }

private Q_SLOTS:
    void lines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("line feeds") << QByteArray("a\nb\n") << QStringList{"a", "b"};
        QTest::newRow("CR, CR LF, and an unended last line") << QByteArray("a\rb\r\nc") << QStringList{"a", "b", "c"};
        QTest::newRow("empty lines skipped") << QByteArray("\n\n\r\na\n\n") << QStringList{"a"};
        QTest::newRow("Unicode separators") << QByteArray("a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d")
                                            << QStringList{"a", "b", "c", "d"};
        QTest::newRow("other characters of those leads") << QByteArray("\xC2\xA9 \xE2\x82\xAC \xE2\x80\x94\n")
                                                         << QStringList{u"\u00A9 \u20AC \u2014"_s};
        QTest::newRow("a lead before a separator") << QByteArray("\xE2\xE2\x80\xA8x\xC2\xC2\x85")
                                                   << QStringList{u"\uFFFD"_s, u"x\uFFFD"_s};
        QTest::newRow("broken bytes") << QByteArray("a\xFF" "b\n") << QStringList{u"a\uFFFDb"_s};
    }
    void lines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QCOMPARE(read(bytes), lines);
    }

    // 999,999 bytes are read, 1,000,000 are not; what goes past the kept
    // 1,000,000 is dropped, and the next line reads as usual.
    void longLines()
    {
        WorkerOutputLines reader;
        QCOMPARE(reader.append(QByteArray(999'999, 'a') + '\n'), QStringList{QString(999'999, u'a')});
        QCOMPARE(reader.append(QByteArray(1'000'000, 'b') + '\n'), QStringList{});
        for (int i = 0; i < 10; ++i)
            QCOMPARE(reader.append(QByteArray(500'000, 'c')), QStringList{});
        QCOMPARE(reader.append("\nnext\n"), QStringList{"next"});
        // Bytes that are not UTF-8 count as the U+FFFD they read as.
        QCOMPARE(reader.append(QByteArray(999'997, 'd') + "\xFF\n"), QStringList{});
        QCOMPARE(reader.append(QByteArray(999'996, 'd') + "\xFF\n").size(), 1);
        QCOMPARE(reader.append(QByteArray(2'000'000, 'e')), QStringList{});
        QCOMPARE(reader.finish(), std::nullopt);
    }
};

QTEST_APPLESS_MAIN(WorkerOutputLinesTest)
#include "WorkerOutputLinesTest.moc"
