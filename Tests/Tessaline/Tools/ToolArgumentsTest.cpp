// How the tools read the model's arguments: every accepted form of each
// reader, the numeric-text rule (other scripts' numerals, values no number
// holds), web addresses, the number texts of result sentences and the date
// of result lists under a pinned locale and zone.
#include "Tessaline/Tools/ToolRegistry.h"

#include <QTest>

#include <limits>

using namespace Tessaline;
using R = ToolRegistry;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

QByteArray value(const QByteArray &json)
{
    return QByteArrayLiteral("{\"v\":") + json + QByteArrayLiteral("}");
}

const QString v = QStringLiteral("v");

} // namespace

class ToolArgumentsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stringField_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("string, untrimmed") << value("\"  Hi \"") << std::optional(QStringLiteral("  Hi "));
        QTest::newRow("empty string") << value("\"\"") << std::optional(QString());
        QTest::newRow("number") << value("5") << std::optional<QString>();
        QTest::newRow("boolean") << value("true") << std::optional<QString>();
        QTest::newRow("null") << value("null") << std::optional<QString>();
        QTest::newRow("array") << value("[\"a\"]") << std::optional<QString>();
        QTest::newRow("absent") << QByteArray("{}") << std::optional<QString>();
        QTest::newRow("not JSON") << QByteArray("{\"v\": \"a\"") << std::optional<QString>();
        QTest::newRow("an array at the top") << QByteArray("[{\"v\": \"a\"}]") << std::optional<QString>();
        QTest::newRow("trailing comma") << QByteArray("{\"v\": \"a\",}") << std::optional<QString>();
    }
    void stringField()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(R::stringField(arguments, v), expected);
    }

    void doubleField_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<std::optional<double>>("expected");
        const auto some = [](double x) { return std::optional(x); };
        QTest::newRow("number") << value("2.5") << some(2.5);
        QTest::newRow("integer") << value("-7") << some(-7);
        QTest::newRow("true") << value("true") << some(1);
        QTest::newRow("false") << value("false") << some(0);
        QTest::newRow("price") << value("\"$1,299.50\"") << some(1299.5);
        QTest::newRow("grouped") << value("\"1,299.50\"") << some(1299.5);
        QTest::newRow("percent") << value("\"12%\"") << some(12);
        QTest::newRow("unit") << value("\"-3 °C\"") << some(-3);
        QTest::newRow("gigabytes") << value("\"45 GB\"") << some(45);
        QTest::newRow("exponent letter dropped") << value("\"1e3\"") << some(13);
        QTest::newRow("leading point") << value("\".5\"") << some(0.5);
        QTest::newRow("two points") << value("\"1.2.3\"") << std::optional<double>();
        QTest::newRow("range") << value("\"5-10\"") << std::optional<double>();
        QTest::newRow("no digits") << value("\"n/a\"") << std::optional<double>();
        QTest::newRow("a lone sign") << value("\"-\"") << std::optional<double>();
        QTest::newRow("empty") << value("\"\"") << std::optional<double>();
        QTest::newRow("Arabic-Indic three") << value("\"\u0663\"") << std::optional<double>();
        QTest::newRow("Devanagari digits beside ASCII ones") << value("\"1\u0968\"") << std::optional<double>();
        QTest::newRow("full-width one") << value("\"\uff11\"") << std::optional<double>();
        QTest::newRow("a vulgar fraction") << value("\"\u00bd\"") << std::optional<double>();
        QTest::newRow("Roman numeral") << value("\"\u2163\"") << std::optional<double>();
        QTest::newRow("four hundred digits") << value('"' + QByteArray(400, '9') + '"') << std::optional<double>();
        QTest::newRow("null") << value("null") << std::optional<double>();
        QTest::newRow("object") << value("{}") << std::optional<double>();
    }
    void doubleField()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(std::optional<double>, expected);
        QCOMPARE(R::doubleField(arguments, v), expected);
    }

    void intField_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<std::optional<qint64>>("expected");
        const auto some = [](qint64 x) { return std::optional(x); };
        const auto none = std::optional<qint64>();
        QTest::newRow("whole") << value("3") << some(3);
        QTest::newRow("fraction truncated") << value("3.7") << some(3);
        QTest::newRow("negative fraction truncated") << value("-3.7") << some(-3);
        QTest::newRow("2.9") << value("2.9") << some(2);
        QTest::newRow("-2.9") << value("-2.9") << some(-2);
        QTest::newRow("true") << value("true") << some(1);
        QTest::newRow("false") << value("false") << some(0);
        QTest::newRow("string") << value("\"3\"") << some(3);
        QTest::newRow("plus sign") << value("\"+3\"") << some(3);
        QTest::newRow("minus sign") << value("\"-42\"") << some(-42);
        QTest::newRow("decimal string") << value("\"3.0\"") << none;
        QTest::newRow("leading space") << value("\" 3\"") << none;
        QTest::newRow("empty string") << value("\"\"") << none;
        QTest::newRow("two signs") << value("\"+-3\"") << none;
        QTest::newRow("Arabic-Indic digits") << value("\"\u0663\"") << none;
        QTest::newRow("largest") << value("9223372036854775807") << some(std::numeric_limits<qint64>::max());
        QTest::newRow("smallest") << value("-9223372036854775808") << some(std::numeric_limits<qint64>::min());
        QTest::newRow("one past the largest") << value("9223372036854775808") << none;
        QTest::newRow("far beyond") << value("1e300") << none;
        QTest::newRow("far below") << value("-1e300") << none;
        QTest::newRow("string past the range") << value("\"9223372036854775808\"") << none;
        QTest::newRow("string at the end of the range")
            << value("\"-9223372036854775808\"") << some(std::numeric_limits<qint64>::min());
        QTest::newRow("null") << value("null") << none;
    }
    void intField()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(R::intField(arguments, v), expected);
    }

    void listReaders()
    {
        QCOMPARE(R::stringsField(value("[1, \"a\", true]"), v), (QStringList{"1", "a", "1"}));
        QCOMPARE(R::stringsField(value("[2.5, false, null, [1], {\"k\": 2}, -0.25, 3.0]"), v),
                 (QStringList{"2.5", "0", "null", "[1]", "{\"k\":2}", "-0.25", "3"}));
        QCOMPARE(R::stringsField(value("\"a\""), v), QStringList());
        QCOMPARE(R::stringsField(QByteArray("nonsense"), v), QStringList());
        QCOMPARE(R::doublesField(value("[1, \"x\", \"2 kg\", null]"), v), (QList<double>{1, 2}));
        QCOMPARE(R::doublesField(value("[true, false, \"\u0663\", 1e308, \"12%\"]"), v),
                 (QList<double>{1, 0, 1e308, 12}));
        QCOMPARE(R::doublesField(value("{}"), v), QList<double>());
    }

    void numberTexts_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("shortest");
        QTest::addColumn<QString>("rounded");
        QTest::newRow("forty-two") << 42.0 << "42.0" << "42";
        QTest::newRow("one half") << 0.5 << "0.5" << "1";
        QTest::newRow("minus one half") << -0.5 << "-0.5" << "-1";
        QTest::newRow("two and a half") << 2.5 << "2.5" << "3";
        QTest::newRow("a third") << 1.0 / 3.0 << "0.3333333333333333" << "0";
        QTest::newRow("a tenth plus a fifth") << 0.1 + 0.2 << "0.30000000000000004" << "0";
        QTest::newRow("twenty") << 20.0 << "20.0" << "20";
        QTest::newRow("a hundred thousand") << 100000.0 << "100000.0" << "100000";
        QTest::newRow("below the fixed range") << 0.00001 << "1e-05" << "0";
        QTest::newRow("at the exponent range") << 1e16 << "1e+16" << "10000000000000000";
        QTest::newRow("beyond 64 bits") << 1e30 << "1e+30" << "1e+30";
        QTest::newRow("largest double") << std::numeric_limits<double>::max() << "1.7976931348623157e+308"
                                         << "1.7976931348623157e+308";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "inf" << "inf";
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "-inf" << "-inf";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "nan" << "nan";
    }
    void numberTexts()
    {
        QFETCH(double, number);
        QFETCH(QString, shortest);
        QFETCH(QString, rounded);
        QCOMPARE(R::numberText(number), shortest);
        QCOMPARE(R::roundedText(number), rounded);
    }

    void webURL_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<QString>>("expected");
        const auto some = [](const char *text) { return std::optional(QString::fromUtf8(text)); };
        QTest::newRow("https, trimmed") << some("  https://example.com/a?b=1\t") << some("https://example.com/a?b=1");
        QTest::newRow("upper-case scheme") << some("HTTP://Example.com") << some("HTTP://Example.com");
        QTest::newRow("file transfer") << some("ftp://example.com/file") << std::optional<QString>();
        QTest::newRow("scheme without host") << some("https://") << std::optional<QString>();
        QTest::newRow("bare host") << some("example.com") << std::optional<QString>();
        QTest::newRow("relative path") << some("films/title/x") << std::optional<QString>();
        QTest::newRow("javascript") << some("javascript:alert(1)") << std::optional<QString>();
        QTest::newRow("line break kept, so refused") << some("https://example.com\n") << std::optional<QString>();
        QTest::newRow("blank") << some(" \t ") << std::optional<QString>();
        QTest::newRow("absent") << std::optional<QString>() << std::optional<QString>();
    }
    void webURL()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(R::webURL(text), expected);
    }

    void obsidianDate_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("expected");
        const QTimeZone zone("America/New_York");
        // The moment of "now" in every row: 14:00 in New York on 20 June 2026.
        QTest::newRow("earlier today") << "en_US" << QDateTime(QDate(2026, 6, 20), QTime(9, 5), zone) << "9:05 AM";
        QTest::newRow("just after midnight today")
            << "en_US" << QDateTime(QDate(2026, 6, 20), QTime(0, 1), zone) << "12:01 AM";
        QTest::newRow("late yesterday, today in UTC")
            << "en_US" << QDateTime(QDate(2026, 6, 19), QTime(23, 30), zone) << "19 Jun";
        QTest::newRow("this year") << "en_US" << QDateTime(QDate(2026, 3, 3), QTime(12, 0), zone) << "3 Mar";
        QTest::newRow("an earlier year") << "en_US" << QDateTime(QDate(2025, 3, 3), QTime(12, 0), zone)
                                         << "3 Mar 2025";
        QTest::newRow("German") << "de_DE" << QDateTime(QDate(2026, 3, 3), QTime(12, 0), zone) << "3 März";
    }
    void obsidianDate()
    {
        QFETCH(QString, locale);
        QFETCH(QDateTime, date);
        QFETCH(QString, expected);
        const QTimeZone zone("America/New_York");
        const QDateTime now(QDate(2026, 6, 20), QTime(14, 0), zone);
        QCOMPARE(R::obsidianDate(date, now, QLocale(locale), zone), expected);
    }
};

QTEST_GUILESS_MAIN(ToolArgumentsTest)
#include "ToolArgumentsTest.moc"
