#include "Tessaline/Core/CalendarDates.h"
#include "Tessaline/Features/Proactive/Model/DateMentionDetector.h"
#include "Tessaline/Features/Proactive/Model/ProactiveSmartCards.h"

#include <QJsonDocument>
#include <QtTest>

using namespace Tessaline;

namespace {

const QTimeZone utc = QTimeZone::utc();
const QTimeZone london("Europe/London");
const CalendarDates american(QLocale(QStringLiteral("en_US")), utc);
const CalendarDates british(QLocale(QStringLiteral("en_GB")), london);

// Wednesday 4 March 2026, 09:00 UTC.
const QDateTime wednesday(QDate(2026, 3, 4), QTime(9, 0), utc);

// A detector that reports what the test scripts.
class ScriptedDetector final : public DateDetector
{
public:
    explicit ScriptedDetector(std::vector<DateMention> mentions) : m_mentions(std::move(mentions)) {}
    std::vector<DateMention> mentions(const QString &, const QDateTime &) const override { return m_mentions; }

private:
    std::vector<DateMention> m_mentions;
};

// The range of `words` in `text`.
TextRange rangeOf(const QString &text, const QString &words)
{
    return TextRange{text.indexOf(words), words.size()};
}

ProactiveMail mail(const QString &id = QStringLiteral("m1"))
{
    ProactiveMail m;
    m.id = id;
    m.threadID = QStringLiteral("t1");
    m.sender = QStringLiteral("Ada Lovelace <ada@example.com>");
    m.subject = QStringLiteral("Dinner");
    return m;
}

QString ld(const QByteArray &json, const QByteArray &type = "application/ld+json")
{
    return QStringLiteral("<html><body><p>Your trip</p><script type=\"%1\">%2</script></body></html>")
        .arg(QString::fromLatin1(type), QString::fromUtf8(json));
}

QByteArray reservation(const QByteArray &number = "117", const QByteArray &departure = "2026-03-06T09:40:00Z",
                       const QByteArray &extra = R"("airline":{"iataCode":"ZZ"},)", const QByteArray &outer = "")
{
    return R"({"@type":"FlightReservation",)" + outer + R"("reservationFor":{)" + extra + R"("flightNumber":")"
           + number + R"(","departureTime":")" + departure + R"(","departureAirport":{"iataCode":"AAA"},)"
           + R"("arrivalAirport":{"iataCode":"BBB"}}})";
}

ProactiveFlight flight(const QDateTime &departure, std::optional<QString> terminal = std::nullopt)
{
    ProactiveFlight f;
    f.messageID = QStringLiteral("m1");
    f.threadID = QStringLiteral("t1");
    f.number = QStringLiteral("ZZ 117");
    f.from = QStringLiteral("AAA");
    f.to = QStringLiteral("BBB");
    f.departure = departure;
    f.terminal = std::move(terminal);
    return f;
}

} // namespace

class ProactiveMailCardsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Phrase → the words taken → the local date and time, under en_US in
    // UTC on Wednesday 4 March 2026 at 09:00.
    void detectorReadsPhrases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QDateTime>("date");
        const auto at = [](int month, int day, int hour = 12, int minute = 0, int year = 2026) {
            return QDateTime(QDate(year, month, day), QTime(hour, minute), utc);
        };
        QTest::newRow("weekday") << "Dinner on Friday?" << "Friday" << at(3, 6);
        QTest::newRow("weekday at time") << "Dinner Friday at 7pm" << "Friday at 7pm" << at(3, 6, 19);
        QTest::newRow("time on weekday") << "call 10:30 a.m. on Monday" << "10:30 a.m. on Monday" << at(3, 9, 10, 30);
        QTest::newRow("same weekday is today") << "Wednesday at noon" << "Wednesday at noon" << at(3, 4, 12);
        QTest::newRow("next same weekday") << "next Wednesday" << "next Wednesday" << at(3, 11);
        QTest::newRow("abbreviated weekday") << "Thurs 14:00 works" << "Thurs 14:00" << at(3, 5, 14);
        QTest::newRow("sun the star") << "the sun rises" << "" << QDateTime();
        QTest::newRow("today") << "lunch today 1pm" << "today 1pm" << at(3, 4, 13);
        QTest::newRow("tonight") << "party tonight at 8:15 pm" << "tonight at 8:15 pm" << at(3, 4, 20, 15);
        QTest::newRow("tomorrow midnight") << "due tomorrow at midnight" << "tomorrow at midnight" << at(3, 5, 0);
        QTest::newRow("day after tomorrow") << "the day after tomorrow" << "the day after tomorrow" << at(3, 6);
        QTest::newRow("in days") << "in 3 days" << "in 3 days" << at(3, 7);
        QTest::newRow("in a week") << "visit in a week" << "in a week" << at(3, 11);
        QTest::newRow("in words") << "in two weeks, at 9am" << "in two weeks, at 9am" << at(3, 18, 9);
        QTest::newRow("from now") << "ten days from now" << "ten days from now" << at(3, 14);
        QTest::newRow("next week") << "next week" << "next week" << at(3, 11);
        QTest::newRow("month day") << "on March 20th at 6:30pm" << "March 20th at 6:30pm" << at(3, 20, 18, 30);
        QTest::newRow("month day year") << "Sept. 3, 2027" << "Sept. 3, 2027" << at(9, 3, 12, 0, 2027);
        QTest::newRow("day of month") << "the 2nd of April" << "the 2nd of April" << at(4, 2);
        QTest::newRow("weekday and date") << "Friday, March 6 at 9 AM" << "Friday, March 6 at 9 AM" << at(3, 6, 9);
        QTest::newRow("past date is next year") << "March 1" << "March 1" << at(3, 1, 12, 0, 2027);
        QTest::newRow("no such day") << "February 30" << "" << QDateTime();
        QTest::newRow("numeric month first") << "4/5" << "4/5" << at(4, 5);
        QTest::newRow("numeric short year") << "12/24/26" << "12/24/26" << at(12, 24);
        QTest::newRow("iso") << "2026-05-01" << "2026-05-01" << at(5, 1);
        QTest::newRow("iso with time") << "2026-05-01T08:05" << "2026-05-01T08:05" << at(5, 1, 8, 5);
        QTest::newRow("time alone is today") << "at 5 pm" << "5 pm" << at(3, 4, 17);
        QTest::newRow("24-hour") << "starts 23:59" << "23:59" << at(3, 4, 23, 59);
        QTest::newRow("no hour 25") << "25:00" << "" << QDateTime();
        QTest::newRow("no hour 13 pm") << "13pm" << "" << QDateTime();
        QTest::newRow("other language") << "mardi prochain à 15 heures" << "" << QDateTime();
    }
    void detectorReadsPhrases()
    {
        QFETCH(QString, text);
        QFETCH(QString, words);
        QFETCH(QDateTime, date);
        const DateMentionDetector detector(american);
        const std::vector<DateMention> found = detector.mentions(text, wednesday);
        if (words.isEmpty()) {
            QVERIFY2(found.empty(), qPrintable(text));
            return;
        }
        QCOMPARE(found.size(), std::size_t(1));
        QCOMPARE(text.mid(found[0].range.location, found[0].range.length), words);
        QCOMPARE(found[0].date, date);
    }

    // Day-first numbers and the clock change: London goes to summer time on
    // Sunday 29 March 2026 at 01:00 UTC.
    void detectorFollowsLocaleAndZone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("date");
        QTest::newRow("day first") << "4/5" << QDateTime(QDate(2026, 5, 4), QTime(12, 0), london);
        QTest::newRow("iso still parses") << "2026-04-05" << QDateTime(QDate(2026, 4, 5), QTime(12, 0), london);
        QTest::newRow("after the change")
            << "Sunday at 10am" << QDateTime(QDate(2026, 3, 29), QTime(9, 0), utc);
        QTest::newRow("in the gap moves on")
            << "Sunday 1:30am" << QDateTime(QDate(2026, 3, 29), QTime(1, 30), utc);
        QTest::newRow("days across the change")
            << "in 3 days at 08:00" << QDateTime(QDate(2026, 3, 30), QTime(7, 0), utc);
    }
    void detectorFollowsLocaleAndZone()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, date);
        const DateMentionDetector detector(british);
        const auto found = detector.mentions(text, QDateTime(QDate(2026, 3, 27), QTime(9, 0), london));
        QCOMPARE(found.size(), std::size_t(1));
        QCOMPARE(found[0].date.toUTC(), date.toUTC());
    }

    void detectorReportsMentionsInOrder()
    {
        const DateMentionDetector detector(american);
        const QString text = QStringLiteral("Moved from Friday to Monday 3pm, see 2026-03-20.");
        const auto found = detector.mentions(text, wednesday);
        QCOMPARE(found.size(), std::size_t(3));
        QCOMPARE(found[0].range, rangeOf(text, QStringLiteral("Friday")));
        QCOMPARE(found[1].range, rangeOf(text, QStringLiteral("Monday 3pm")));
        QCOMPARE(found[2].range, rangeOf(text, QStringLiteral("2026-03-20")));
    }

    // EmailDates over a scripted detector: which mention decides, and how.
    void findTakesTheFirstUsableMention_data()
    {
        QTest::addColumn<QString>("snippet");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QList<qint64>>("leads");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<bool>("allDay");
        QTest::newRow("first decides, all day")
            << "Friday, then at 7pm" << QStringList{"Friday", "7pm"} << QList<qint64>{86400 * 2, 86400 * 2 + 3600} << 0
            << true;
        QTest::newRow("timed words")
            << "Friday 7:30 p.m." << QStringList{"Friday 7:30 p.m."} << QList<qint64>{86400 * 2} << 0 << false;
        QTest::newRow("one hour is too soon")
            << "at 10am or Friday" << QStringList{"10am", "Friday"} << QList<qint64>{3600, 86400} << 1 << true;
        QTest::newRow("a year is too far")
            << "2027-03-04 or 19:00" << QStringList{"2027-03-04", "19:00"} << QList<qint64>{31536000, 7200} << 1
            << false;
        QTest::newRow("past skipped") << "yesterday, 8pm" << QStringList{"yesterday", "8pm"}
                                      << QList<qint64>{-86400, 3601} << 1 << false;
        QTest::newRow("nothing usable") << "now" << QStringList{"now"} << QList<qint64>{0} << -1 << false;
        QTest::newRow("marketing") << "SALE ends Friday" << QStringList{"Friday"} << QList<qint64>{86400} << -1 << false;
        QTest::newRow("percent off") << "20% off Friday" << QStringList{"Friday"} << QList<qint64>{86400} << -1 << false;
        QTest::newRow("newsletter") << "Newsletter: Friday" << QStringList{"Friday"} << QList<qint64>{86400} << -1
                                    << false;
    }
    void findTakesTheFirstUsableMention()
    {
        QFETCH(QString, snippet);
        QFETCH(QStringList, words);
        QFETCH(QList<qint64>, leads);
        QFETCH(int, chosen);
        QFETCH(bool, allDay);
        const QString subject = QStringLiteral("Dinner");
        const QString text = subject + QStringLiteral(". ") + snippet;
        std::vector<DateMention> mentions;
        for (qsizetype i = 0; i < words.size(); ++i)
            mentions.push_back(DateMention{rangeOf(text, words[i]), wednesday.addSecs(leads[i])});
        const ScriptedDetector detector(mentions);
        const auto found = EmailDates::find(subject, snippet, wednesday, &detector, american);
        QCOMPARE(found.has_value(), chosen >= 0);
        if (!found)
            return;
        const QDateTime date = wednesday.addSecs(leads[chosen]);
        QCOMPARE(found->allDay, allDay);
        QCOMPARE(found->start, allDay ? american.startOfDay(date) : date);
        QCOMPARE(found->title, subject);
    }

    void findWithoutDetectorFindsNothing()
    {
        QVERIFY(!EmailDates::find(QStringLiteral("Dinner"), QStringLiteral("Friday"), wednesday, nullptr, american));
    }

    void titleDropsPrefixesAndCuts_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("title");
        QTest::newRow("stacked") << "Re: FWD:fw :  Dinner plans " << "Dinner plans";
        QTest::newRow("only prefixes") << "  re: Re:  " << "Event from email";
        QTest::newRow("empty") << "" << "Event from email";
        QTest::newRow("prefix inside stays") << "Lunch re: budget" << "Lunch re: budget";
        QTest::newRow("long") << QString(300, QLatin1Char('a')) << QString(120, QLatin1Char('a'));
        // 119 letters and then a flag: the flag is one character, kept whole.
        QTest::newRow("grapheme cut") << QString(119, QLatin1Char('b')) + QStringLiteral("\U0001F1EC\U0001F1E7x")
                                      << QString(119, QLatin1Char('b')) + QStringLiteral("\U0001F1EC\U0001F1E7");
    }
    void titleDropsPrefixesAndCuts()
    {
        QFETCH(QString, subject);
        QFETCH(QString, title);
        const QString text = subject + QStringLiteral(". Friday");
        const ScriptedDetector detector({DateMention{rangeOf(text, QStringLiteral("Friday")), wednesday.addDays(2)}});
        const auto found = EmailDates::find(subject, QStringLiteral("Friday"), wednesday, &detector, american);
        QVERIFY(found);
        QCOMPARE(found->title, title);
    }

    void cardTextsAndExpiry_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QDateTime>("expires");
        const QString tail = QStringLiteral(" \u00B7 from Ada Lovelace. Add it to your calendar?");
        QTest::newRow("timed three hours ahead")
            << wednesday.addSecs(3 * 3600) << false << QStringLiteral("Wed, Mar 4, 12:00 PM") + tail
            << wednesday.addSecs(3 * 3600);
        QTest::newRow("timed two days ahead") << wednesday.addDays(2).addSecs(3600) << false
                                              << QStringLiteral("Fri, Mar 6, 10:00 AM") + tail
                                              << wednesday.addSecs(43200);
        QTest::newRow("all day today has passed")
            << american.startOfDay(wednesday) << true << QStringLiteral("Wed, Mar 4") + tail
            << american.startOfDay(wednesday);
    }
    void cardTextsAndExpiry()
    {
        QFETCH(QDateTime, start);
        QFETCH(bool, allDay);
        QFETCH(QString, detail);
        QFETCH(QDateTime, expires);
        const ProactiveCardSpec card
            = EmailDates::card(EmailDates::Found{QStringLiteral("Dinner"), start, allDay}, mail(), wednesday, american);
        QCOMPARE(card.id, QStringLiteral("date:m1"));
        QCOMPARE(card.kind, ProactiveKind::dateFound);
        QCOMPARE(card.title, QStringLiteral("Dinner"));
        QCOMPARE(card.detail, detail);
        QCOMPARE(card.expires, expires);
        QVERIFY(card.events.isEmpty() && card.covers.isEmpty());
    }

    void mailFilters()
    {
        QVERIFY(EmailDates::plans().search(QStringLiteral("Re: Save the Date")));
        QVERIFY(EmailDates::plans().search(QStringLiteral("DINNER")));
        QVERIFY(!EmailDates::plans().search(QStringLiteral("dinners")));
        QVERIFY(EmailDates::noiseLabels().contains(QStringLiteral("CATEGORY_PROMOTIONS")));
        QVERIFY(!EmailDates::noiseLabels().contains(QStringLiteral("IMPORTANT")));
    }

    void bookingSubjects_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("booking");
        QTest::newRow("e-ticket itinerary") << "Your e-ticket and itinerary" << true;
        QTest::newRow("capital FLIGHT") << "FLIGHT ZZ117 confirmed" << true;
        QTest::newRow("booking is confirmed") << "Booking is confirmed" << true;
        QTest::newRow("web checkin") << "Web checkin now open" << true;
        QTest::newRow("sale wins") << "Flight sale: fares from 29" << false;
        QTest::newRow("plural flights") << "flights" << false;
        QTest::newRow("pnrs") << "pnrs" << false;
    }
    void bookingSubjects()
    {
        QFETCH(QString, subject);
        QFETCH(bool, booking);
        QCOMPARE(FlightBooking::isBooking(subject), booking);
    }

    void internetDateTimes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("instant");
        const QDateTime nine40(QDate(2025, 3, 4), QTime(9, 40), utc);
        QTest::newRow("Z") << "2025-03-04T09:40:00Z" << nine40;
        QTest::newRow("fraction and offset") << "2025-03-04T09:40:00.000+01:00" << nine40.addSecs(-3600);
        QTest::newRow("negative offset") << "2025-03-04T09:40:00-05:30" << nine40.addSecs(5 * 3600 + 1800);
        QTest::newRow("half second") << "2025-03-04T09:40:00.5Z" << nine40.addMSecs(500);
        QTest::newRow("no zone") << "2025-03-04T09:40:00" << QDateTime();
        QTest::newRow("space, no seconds") << "2025-03-04 09:40" << QDateTime();
        QTest::newRow("no seconds") << "2025-03-04T09:40Z" << QDateTime();
        QTest::newRow("bad day") << "2025-02-30T09:40:00Z" << QDateTime();
        QTest::newRow("bad offset") << "2025-03-04T09:40:00+24:00" << QDateTime();
        QTest::newRow("trailing") << "2025-03-04T09:40:00Zx" << QDateTime();
    }
    void internetDateTimes()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, instant);
        const auto parsed = FlightBooking::internetDateTime(text);
        QCOMPARE(parsed.has_value(), instant.isValid());
        if (parsed)
            QCOMPARE(parsed->toMSecsSinceEpoch(), instant.toMSecsSinceEpoch());
    }

    // The reader over whole mails: numbers, cuts, script blocks, shapes.
    void readsReservations_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("numbers");
        const QByteArray one = reservation();
        QTest::newRow("object") << ld(one) << QStringList{"ZZ 117"};
        QTest::newRow("array") << ld("[" + one + "]") << QStringList{"ZZ 117"};
        QTest::newRow("single quotes, other attributes")
            << QStringLiteral("<script id=x type = 'application/ld+json' nonce=1>%1</SCRIPT>").arg(QString::fromUtf8(one))
            << QStringList{"ZZ 117"};
        QTest::newRow("plain json type") << ld(one, "application/json") << QStringList{};
        QTest::newRow("no script") << QStringLiteral("<p>Flight ZZ 117</p>") << QStringList{};
        QTest::newRow("invalid then valid")
            << ld("{nope") + ld(reservation("9")) << QStringList{"ZZ 9"};
        QTest::newRow("top-level string") << ld("\"FlightReservation\"") << QStringList{};
        QTest::newRow("type as array")
            << ld(QByteArray(one).replace(R"("FlightReservation")", R"(["FlightReservation"])")) << QStringList{};
        QTest::newRow("already prefixed") << ld(reservation("ZZ117")) << QStringList{"ZZ117"};
        QTest::newRow("no airline") << ld(reservation(" \\t117 ", "2026-03-06T09:40:00Z", "")) << QStringList{"117"};
        QTest::newRow("blank number") << ld(reservation("  ")) << QStringList{};
        QTest::newRow("long number") << ld(reservation("1234567890123456")) << QStringList{"ZZ 123456789"};
        QTest::newRow("no zone") << ld(reservation("117", "2026-03-06T09:40:00")) << QStringList{};
        QTest::newRow("departed") << ld(reservation("117", "2026-03-04T09:00:00Z")) << QStringList{};
        QTest::newRow("same flight twice")
            << ld("[" + one + "," + reservation("ZZ117", "2026-03-06T10:40:00.400+01:00", "") + "]")
            << QStringList{"ZZ 117"};
        QTest::newRow("sorted by departure")
            << ld("[" + reservation("2", "2026-03-07T09:40:00Z") + "," + reservation("1") + "]")
            << QStringList{"ZZ 1", "ZZ 2"};
        QTest::newRow("graph at level five")
            << ld(R"([[[[{"@graph":)" + one + "}]]]]") << QStringList{"ZZ 117"};
        QTest::newRow("graph at level six")
            << ld(R"([[[[[{"@graph":)" + one + "}]]]]]") << QStringList{};
        QByteArray many = "[";
        for (int i = 0; i < 25; ++i)
            many += (i ? "," : "") + reservation(QByteArray::number(i + 1), "2026-03-06T09:" + QByteArray::number(10 + i) + ":00Z");
        many += "]";
        QStringList first20;
        for (int i = 0; i < 20; ++i)
            first20 << QStringLiteral("ZZ %1").arg(i + 1);
        QTest::newRow("twenty of an array") << ld(many) << first20;
    }
    void readsReservations()
    {
        QFETCH(QString, html);
        QFETCH(QStringList, numbers);
        QStringList read;
        for (const ProactiveFlight &f : FlightBooking::parse(html, QStringLiteral("m1"), QStringLiteral("t1"), wednesday))
            read << f.number;
        QCOMPARE(read, numbers);
    }

    void readsFlightFields()
    {
        const QByteArray json = reservation(
            "117", "2026-03-06T09:40:00Z",
            R"("airline":{"iataCode":"ZZ"},"departureTerminal":"North Terminal 5",)",
            "\"checkinUrl\":\"https:/" "/check.example/in?x=1\",");
        const auto flights = FlightBooking::parse(ld(QByteArray(json).replace(R"({"iataCode":"BBB"})", R"({"iataCode":"BBBBB"})")),
                                                  QStringLiteral("m1"), QStringLiteral("t1"), wednesday);
        QCOMPARE(flights.size(), 1);
        const ProactiveFlight &f = flights.first();
        QCOMPARE(f.messageID, QStringLiteral("m1"));
        QCOMPARE(f.threadID, QStringLiteral("t1"));
        QCOMPARE(f.from, QStringLiteral("AAA"));
        QCOMPARE(f.to, QStringLiteral("BBBB"));
        QCOMPARE(f.terminal, std::optional<QString>(QStringLiteral("North Te")));
        QCOMPARE(f.checkInURL, std::optional<QUrl>(QUrl(QStringLiteral("https://check.example/in?x=1"))));
        QCOMPARE(f.departure, QDateTime(QDate(2026, 3, 6), QTime(9, 40), utc));
        QCOMPARE(f.key(), QStringLiteral("ZZ117@1772790000"));
        QCOMPARE(f.route(), QStringLiteral("ZZ 117 \u00B7 AAA \u2192 BBBB"));

        const auto plain = FlightBooking::parse(
            ld(reservation("117", "2026-03-06T09:40:00Z", R"("departureAirport":"AAA",)",
                           "\"checkinUrl\":\"http:/" "/check.example/in\",").replace(R"("departureAirport":{"iataCode":"AAA"},)", "")),
            QStringLiteral("m1"), QStringLiteral("t1"), wednesday);
        QCOMPARE(plain.size(), 1);
        QVERIFY(!plain.first().checkInURL);
        QCOMPARE(plain.first().from, QString());
        QCOMPARE(plain.first().route(), QStringLiteral("117"));
    }

    void flightKeyBefore1970()
    {
        ProactiveFlight f = flight(QDateTime::fromMSecsSinceEpoch(-1500, utc));
        QCOMPARE(f.key(), QStringLiteral("ZZ117@-1"));
    }

    void flightCodecRoundTrip()
    {
        ProactiveFlight full = flight(QDateTime::fromMSecsSinceEpoch(1772790000250, utc), QStringLiteral("5"));
        full.checkInURL = QUrl(QStringLiteral("https://check.example/in?x=1"));
        for (const ProactiveFlight &f : {full, flight(wednesday)}) {
            const QJsonObject object = f.toJson();
            QCOMPARE(object.contains(QStringLiteral("terminal")), f.terminal.has_value());
            QCOMPARE(ProactiveFlight::fromJson(object), std::optional<ProactiveFlight>(f));
        }
        QCOMPARE(full.toJson().value(QStringLiteral("departure")).toDouble(), 1772790000.25 - 978307200.0);
        for (const char *key : {"messageID", "threadID", "number", "from", "to", "departure"}) {
            QJsonObject object = full.toJson();
            object.remove(QLatin1String(key));
            QVERIFY2(!ProactiveFlight::fromJson(object), key);
        }
        QJsonObject wrong = full.toJson();
        wrong.insert(QStringLiteral("terminal"), 5);
        QVERIFY(!ProactiveFlight::fromJson(wrong));
    }

    void flightCardWindows_data()
    {
        QTest::addColumn<qint64>("lead");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("25 hours") << qint64(25 * 3600) << QString();
        QTest::newRow("24 hours") << qint64(24 * 3600) << QStringLiteral("flight-checkin:");
        QTest::newRow("3 hours") << qint64(3 * 3600) << QStringLiteral("flight-checkin:");
        QTest::newRow("2:59") << qint64(3 * 3600 - 60) << QStringLiteral("flight-day:");
        QTest::newRow("30 minutes") << qint64(1800) << QStringLiteral("flight-day:");
        QTest::newRow("29 minutes") << qint64(29 * 60) << QString();
        QTest::newRow("departed") << qint64(-60) << QString();
    }
    void flightCardWindows()
    {
        QFETCH(qint64, lead);
        QFETCH(QString, prefix);
        const ProactiveFlight f = flight(wednesday.addSecs(lead));
        const auto card = FlightBooking::card(f, wednesday, {}, american);
        QCOMPARE(card.has_value(), !prefix.isEmpty());
        if (!card)
            return;
        QCOMPARE(card->id, prefix + f.key());
        QCOMPARE(card->kind, ProactiveKind::flight);
        QVERIFY(!FlightBooking::card(f, wednesday, {card->id}, american));
    }

    void flightCardTexts()
    {
        const ProactiveFlight f = flight(QDateTime(QDate(2026, 3, 5), QTime(9, 40), utc));
        const auto checkIn = FlightBooking::card(f, f.departure.addSecs(-20 * 3600), {}, american);
        QVERIFY(checkIn);
        QCOMPARE(checkIn->title, QStringLiteral("Check-in is open"));
        QCOMPARE(checkIn->detail, QStringLiteral("ZZ 117 \u00B7 AAA \u2192 BBB, Thu, Mar 5 at 9:40 AM."));
        QCOMPARE(checkIn->expires, f.departure.addSecs(-10800));

        const QDateTime late = f.departure.addSecs(-3600);
        const auto day = FlightBooking::card(f, late, {}, american);
        QVERIFY(day);
        QCOMPARE(day->title, QStringLiteral("Flight at 9:40 AM"));
        QCOMPARE(day->detail, QStringLiteral("ZZ 117 \u00B7 AAA \u2192 BBB. Have a good trip."));
        QCOMPARE(day->expires, f.departure.addSecs(-1800));
        const auto terminal = FlightBooking::card(flight(f.departure, QStringLiteral("2")), late, {}, american);
        QCOMPARE(terminal->detail, QStringLiteral("ZZ 117 \u00B7 AAA \u2192 BBB \u00B7 Terminal 2. Have a good trip."));
    }
};

QTEST_GUILESS_MAIN(ProactiveMailCardsTest)
#include "ProactiveMailCardsTest.moc"
