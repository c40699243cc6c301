// A Gmail or Google Calendar reply of the proactive cards' source (relayed by
// the backend's read proxy): each of its strict models, the events and mails
// made of them, a message's bodies, and the stored records of the scan and
// the policies.

#include "FuzzSupport.h"

#include "Tessaline/Core/Characters.h"
#include "Tessaline/Features/Proactive/Model/ProactiveGoogleSource.h"
#include "Tessaline/Features/Proactive/Model/ProactivePolicies.h"

#include <QJsonDocument>

using namespace Tessaline;
using namespace Tessaline::GoogleReplies;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    const QTimeZone zone("Europe/Berlin");

    (void)decode<Profile>(bytes);
    (void)decode<HistoryPage>(bytes);
    (void)decode<MessagePage>(bytes);
    (void)decode<SentPage>(bytes);
    (void)decode<Thread>(bytes);
    (void)decode<CalendarPage>(bytes);
    if (const auto metadata = decode<Metadata>(bytes)) {
        const auto seconds = ProactiveGoogleSource::internalSeconds(metadata->internalDate);
        const ProactiveMail mail = ProactiveGoogleSource::mail(
            *metadata, seconds ? ProactiveTime::fromUnixSeconds(*seconds) : QDateTime(), true);
        FUZZ_CHECK(Characters::count(mail.snippet) <= 400 && Characters::count(mail.subject) <= 500);
        (void)mail.name();
        (void)mail.address();
    }
    if (const auto page = decode<EventPage>(bytes); page && page->items) {
        for (const Event &item : *page->items) {
            if (const auto event = ProactiveGoogleSource::event(item, QStringLiteral("c@x"), QStringLiteral("a"), zone)) {
                FUZZ_CHECK(Characters::count(event->title) <= 500 && event->attendeeEmails.size() <= 50);
                FUZZ_CHECK(!event->joinURL || event->joinURL->scheme() == QLatin1String("https"));
                (void)event->occurrenceID();
            }
        }
    }
    if (const auto message = decode<FullMessage>(bytes)) {
        const auto body = ProactiveGoogleSource::bodies(*message);
        (void)body;
    }
    const QString text = QString::fromUtf8(bytes);
    (void)ProactiveGoogleSource::base64URL(text);
    (void)ProactiveGoogleSource::eventTime(text, zone);
    (void)ProactiveGoogleSource::internalSeconds(text);

    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    if (const auto checkpoint = ProactiveMailCheckpoint::fromJson(object))
        FUZZ_CHECK(ProactiveMailCheckpoint::fromJson(checkpoint->toJson()).has_value());
    (void)UpdateReminderPolicy::fromJson(object);
    (void)FeedbackAskPolicy::fromJson(object);
    return 0;
}
