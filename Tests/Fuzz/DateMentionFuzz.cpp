// A mail's subject and snippet as the date detector and the mail date card
// read them.

#include "FuzzSupport.h"

#include "Tessaline/Core/Characters.h"
#include "Tessaline/Features/Proactive/Model/DateMentionDetector.h"
#include "Tessaline/Features/Proactive/Model/ProactiveSmartCards.h"

using namespace Tessaline;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Fields fields(Fuzz::bytes(data, size));
    const QString subject = QString::fromUtf8(fields.next());
    const QString snippet = QString::fromUtf8(fields.rest());
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1772700000, QTimeZone::utc());
    static const CalendarDates american(QLocale(QStringLiteral("en_US")), QTimeZone("America/New_York"));
    static const CalendarDates british(QLocale(QStringLiteral("en_GB")), QTimeZone("Europe/London"));

    for (const CalendarDates *calendar : {&american, &british}) {
        const DateMentionDetector detector(*calendar);
        const QString text = subject + QStringLiteral(". ") + snippet;
        qsizetype end = 0;
        for (const DateMention &mention : detector.mentions(text, now)) {
            FUZZ_CHECK(mention.range.location >= end && mention.range.length > 0);
            FUZZ_CHECK(mention.range.end() <= text.size());
            end = mention.range.end();
        }
        if (const auto found = EmailDates::find(subject, snippet, now, &detector, *calendar)) {
            FUZZ_CHECK(!found->title.isEmpty() && Characters::count(found->title) <= 120);
            FUZZ_CHECK(found->start.isValid());
            ProactiveMail mail;
            mail.id = QStringLiteral("m");
            mail.sender = subject;
            const ProactiveCardSpec card = EmailDates::card(*found, mail, now, *calendar);
            FUZZ_CHECK(card.id == QLatin1String("date:m") && card.expires <= now.addSecs(43200));
        }
    }
    return 0;
}
