// A whole day of the proactive cards' engine on a manual clock: 86,400 ticks
// over a calendar folder of a busy day (twelve meetings, an all-day event,
// tomorrow's first meeting) and a mailbox that receives a mail every 20
// minutes from 07:00 to 19:00 (some naming a dinner, some flight bookings),
// every card producer on, each card left to run out; against the same day
// with every producer off. The target for the whole day is under one second.
//
//   build/benchmarks/ProactiveDayBenchmark
//
// "vs_off" is the day's time as a multiple of the day with every producer
// off, measured in the same run; "cards" is how many cards were shown.
#include "ManualClock.h"

#include "Platform/Linux/IcsCalendarStore.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <chrono>

using namespace Tessaline;

namespace {

const QDate day(2026, 3, 2);

QByteArray stamp(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

QByteArray busyDay()
{
    QByteArray text("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nX-WR-CALNAME:Work\r\n");
    const auto event = [&](const QByteArray &uid, const QDateTime &start, int minutes, bool attendees) {
        text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20260301T000000Z\r\nDTSTART:" + stamp(start)
                + "\r\nDTEND:" + stamp(start.addSecs(minutes * 60)) + "\r\nSUMMARY:Meeting " + uid + "\r\n";
        if (attendees)
            text += "ATTENDEE;CN=Ann:mailto:ann@example.com\r\nATTENDEE;CN=Bo:mailto:bo@example.com\r\n";
        text += "END:VEVENT\r\n";
    };
    for (int i = 0; i < 12; ++i)
        event("m" + QByteArray::number(i), QDateTime(day, QTime(8 + i, i % 2 ? 30 : 0), QTimeZone::utc()), 40, i % 3 != 0);
    event("tomorrow", QDateTime(day.addDays(1), QTime(9, 0), QTimeZone::utc()), 60, true);
    text += "BEGIN:VEVENT\r\nUID:holiday\r\nDTSTAMP:20260301T000000Z\r\nDTSTART;VALUE=DATE:20260302\r\n"
            "DTEND;VALUE=DATE:20260303\r\nSUMMARY:Holiday\r\nEND:VEVENT\r\n";
    return text + "END:VCALENDAR\r\n";
}

// The day's mailbox as Gmail answers the engine's reads: a mail every 20
// minutes from 07:00 to 19:00 (history position 101 on), each shown once
// its time has come; every fifth names a dinner, every seventh is a flight
// booking with its reservation in the HTML body.
struct Mailbox
{
    Clock *clock = nullptr;
    static constexpr int count = 37;
    mutable QHash<int, QByteArray> madeMetadata;
    mutable QHash<int, QByteArray> madeBookings;

    static QDateTime received(int i) { return QDateTime(day, QTime(7, 0), QTimeZone::utc()).addSecs(i * 1200); }
    // How many mails have come by now (one every 20 minutes from 07:00).
    int delivered() const
    {
        const qint64 since = received(0).secsTo(clock->wallNow());
        return since < 0 ? 0 : int(std::min<qint64>(since / 1200 + 1, count));
    }
    static QJsonObject metadata(int i)
    {
        const QString subject = i % 7 == 3 ? QStringLiteral("Your flight booking")
                                : i % 5 == 0 ? QStringLiteral("Dinner on Friday at 7pm?")
                                             : QStringLiteral("Notes ") + QString::number(i);
        const QJsonArray headers{QJsonObject{{"name", "From"}, {"value", "Ann Lee <ann@example.com>"}},
                                 QJsonObject{{"name", "Subject"}, {"value", subject}}};
        return {{"id", "mail" + QString::number(i)},
                {"threadId", "thread" + QString::number(i)},
                {"labelIds", QJsonArray{"INBOX"}},
                {"internalDate", QString::number(received(i).toMSecsSinceEpoch())},
                {"snippet", subject},
                {"payload", QJsonObject{{"headers", headers}}}};
    }
    static QJsonObject booking(const QString &id)
    {
        const QString html = QStringLiteral(
            R"(<html><script type="application/ld+json">{"@type":"FlightReservation",)"
            R"("reservationFor":{"flightNumber":"117","airline":{"iataCode":"ZZ"},"departureTime":"2026-03-03T19:00:00Z",)"
            R"("departureAirport":{"iataCode":"AAA"},"arrivalAirport":{"iataCode":"BBB"}}}</script></html>)");
        const QByteArray data = html.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        return {{"id", id},
                {"payload", QJsonObject{{"mimeType", "text/html"}, {"body", QJsonObject{{"data", QString::fromLatin1(data)}}}}}};
    }

    QByteArray answer(const HttpRequest &request) const
    {
        const QString path = request.url.path();
        const QUrlQuery query(request.url);
        const int now = delivered();
        QJsonObject body;
        if (path.endsWith(QLatin1String("/profile"))) {
            body = {{"emailAddress", "me@example.com"}, {"historyId", QString::number(100 + now)}};
        } else if (path.endsWith(QLatin1String("/history"))) {
            const int start = query.queryItemValue(QStringLiteral("startHistoryId")).toInt();
            QJsonArray records;
            for (int i = std::max(0, start - 100); i < now; ++i)
                records.append(QJsonObject{{"messagesAdded", QJsonArray{QJsonObject{
                                                {"message", QJsonObject{{"id", "mail" + QString::number(i)}}}}}}});
            body = {{"history", records}, {"historyId", QString::number(100 + now)}};
        } else if (const qsizetype at = path.indexOf(QLatin1String("/messages/")); at >= 0) {
            const QString id = path.mid(at + 10);
            const int i = id.mid(4).toInt();
            // The server's replies are made once: their making is no part
            // of the engine's day.
            const bool asksMetadata = query.queryItemValue(QStringLiteral("format")) == QLatin1String("metadata");
            QHash<int, QByteArray> &made = asksMetadata ? madeMetadata : madeBookings;
            auto reply = made.constFind(i);
            if (reply == made.cend())
                reply = made.insert(i, QJsonDocument(asksMetadata ? metadata(i) : booking(id)).toJson(QJsonDocument::Compact));
            return *reply;
        } else {
            body = {{"messages", QJsonArray{}}};
        }
        return QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
};

// Runs one day; the number of cards shown.
int runDay(bool producers)
{
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("work.ics")));
    file.open(QIODevice::WriteOnly);
    file.write(busyDay());
    file.close();

    Testing::ManualClock clock(QDateTime(day, QTime(0, 0), QTimeZone::utc()));
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    defaults.setBool(Platform::IcsCalendarStore::accessGrantedKey, true);
    for (const QString &key : ProactivePreference::switches())
        defaults.setBool(key, producers);
    defaults.setBool(ProactiveCoordinator::feedbackSentKey, !producers);
    auto store = std::make_shared<Platform::IcsCalendarStore>(folder.path(), defaults, clock);
    ProactiveCoordinator::Services services;
    services.clock = &clock;
    services.defaults = &defaults;
    services.calendarStore = store;
    services.calendar = [] { return CalendarDates(QLocale(QStringLiteral("en_US")), QTimeZone::utc()); };
    Mailbox mailbox;
    mailbox.clock = &clock;
    services.selectedAccount = [](const QString &toolkit) -> std::optional<ManagedIntegrations::Account> {
        if (toolkit == QLatin1String("gmail"))
            return ManagedIntegrations::Account{QStringLiteral("g1"), QStringLiteral("ACTIVE"), QStringLiteral("me")};
        return std::nullopt;
    };
    services.googleAPI = [&mailbox](const QString &, const QString &, const QString &) {
        GoogleAPI api;
        api.baseURL = QUrl(QStringLiteral("https://www.googleapis.com"));
        api.send = [&mailbox](HttpRequest request) -> QCoro::Task<std::expected<QByteArray, GoogleAPI::Failure>> {
            co_return mailbox.answer(request);
        };
        return api;
    };
    ProactiveCoordinator cards(services, nullptr);
    bool open = false;
    int shown = 0;
    cards.isAvailable = [] { return true; };
    cards.canPresent = [&] { return !open; };
    cards.open = [&] {
        open = true;
        ++shown;
    };
    cards.close = [&] { open = false; };
    if (producers)
        cards.availableUpdate = [] { return std::optional(std::pair(QStringLiteral("2.0"), QDateTime(day, QTime(0, 0), QTimeZone::utc()))); };
    cards.start();
    clock.advance(std::chrono::hours(24));
    cards.stop();
    return shown;
}

void BM_ProactiveDayOff(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(runDay(false));
}

void BM_ProactiveDay(benchmark::State &state)
{
    const auto started = std::chrono::steady_clock::now();
    int cards = runDay(false);
    const double off = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    double total = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        cards = runDay(true);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    state.counters["cards"] = cards;
    state.counters["vs_off"] = off > 0 ? (total / double(state.iterations())) / off : 0;
}

} // namespace

BENCHMARK(BM_ProactiveDayOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProactiveDay)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
