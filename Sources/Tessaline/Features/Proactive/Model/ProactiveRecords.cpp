#include "Tessaline/Features/Proactive/Model/ProactiveRecords.h"

#include "Tessaline/Features/Proactive/Model/ProactiveEvent.h"
#include "Tessaline/Features/Proactive/Model/ProactiveHosts.h"

#include <QRegularExpression>
#include <QJsonValue>

#include <cmath>
#include <QStringView>

namespace Tessaline {

namespace JoinLink {

QList<QUrl> links(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("https://[^\\s<>\"')\\]]+"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    QList<QUrl> found;
    if (!pattern.isValid())
        return found;
    const auto punctuation = [](QChar c) { return c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char(';'); };
    for (auto match = pattern.globalMatch(text); match.hasNext();) {
        QStringView link = match.next().capturedView();
        while (!link.isEmpty() && punctuation(link.front()))
            link = link.mid(1);
        while (!link.isEmpty() && punctuation(link.back()))
            link.chop(1);
        const QUrl url(link.toString(), QUrl::StrictMode);
        if (url.isValid() && !link.isEmpty())
            found.append(url);
    }
    return found;
}

bool allowed(const QUrl &url)
{
    if (url.scheme() != QLatin1String("https"))
        return false;
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty() || !url.userName().isEmpty())
        return false;
    const QString path = url.path(QUrl::FullyEncoded);
    for (const ProactiveHosts::JoinHost &row : ProactiveHosts::joinHosts) {
        if (host != row.host && !host.endsWith(QLatin1Char('.') + row.host))
            continue;
        if (!row.pathPrefix || path.startsWith(*row.pathPrefix))
            return true;
    }
    return false;
}

std::optional<QUrl> extract(const QList<std::optional<QString>> &texts)
{
    for (const auto &text : texts) {
        if (!text)
            continue;
        for (const QUrl &link : links(*text))
            if (allowed(link))
                return link;
    }
    return std::nullopt;
}

} // namespace JoinLink

namespace ReplyWatch {

QList<Recipient> recipients(const QString &header)
{
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    const auto nameEdge = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('"') || c == QLatin1Char('\'');
    };
    const auto trim = [](QStringView text, const auto &edge) {
        while (!text.isEmpty() && edge(text.front()))
            text = text.mid(1);
        while (!text.isEmpty() && edge(text.back()))
            text.chop(1);
        return text;
    };
    QList<Recipient> found;
    for (const QString &raw : header.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringView piece = trim(QStringView(raw), blank);
        const qsizetype open = piece.lastIndexOf(QLatin1Char('<'));
        const qsizetype close = piece.lastIndexOf(QLatin1Char('>'));
        if (open >= 0 && close >= 0 && open < close) {
            found.append({trim(piece.first(open), nameEdge).toString(),
                          piece.mid(open + 1, close - open - 1).toString().toLower()});
        } else if (piece.contains(QLatin1Char('@'))) {
            found.append({QString(), piece.toString().toLower()});
        }
    }
    return found;
}

} // namespace ReplyWatch

namespace ProactiveLinks {

QString percentEncoded(const QString &text, bool (*keep)(char32_t))
{
    QString encoded;
    for (const char32_t scalar : text.toUcs4()) {
        if (keep(scalar)) {
            encoded += QString::fromUcs4(&scalar, 1);
            continue;
        }
        for (const char byte : QString::fromUcs4(&scalar, 1).toUtf8())
            encoded += QStringLiteral("%%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0')).toUpper();
    }
    return encoded;
}

std::optional<QUrl> macCalendar(const QString &identifier)
{
    const QString encoded = percentEncoded(identifier, [](char32_t c) {
        if (c == U'-' || c == U':')
            return true;
        const auto category = QChar::category(c);
        return (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other)
               || (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other);
    });
    if (encoded.isEmpty())
        return std::nullopt;
    const QUrl link(QStringLiteral("ical://ekevent/") + encoded + QStringLiteral("?method=show&options=more"),
                    QUrl::StrictMode);
    return link.isValid() ? std::optional(link) : std::nullopt;
}

std::optional<QUrl> googleCalendar(const QUrl &link)
{
    if (link.scheme() != QLatin1String("https"))
        return std::nullopt;
    const QString host = link.host(QUrl::FullyEncoded).toLower();
    if (host != ProactiveHosts::googleCalendarWeb && host != ProactiveHosts::googleWeb)
        return std::nullopt;
    return link;
}

} // namespace ProactiveLinks

} // namespace Tessaline

namespace Tessaline {

QString ProactiveFlight::route() const
{
    if (from.isEmpty() || to.isEmpty())
        return number;
    return number + QStringLiteral(" \u00B7 ") + from + QStringLiteral(" \u2192 ") + to;
}

QString ProactiveFlight::key() const
{
    QString compact = number;
    compact.remove(QLatin1Char(' '));
    // Integer division truncates towards zero, before 1970 as well.
    return compact + QLatin1Char('@') + QString::number(departure.toMSecsSinceEpoch() / 1000);
}

QJsonObject ProactiveFlight::toJson() const
{
    QJsonObject object{
        {QStringLiteral("messageID"), messageID},
        {QStringLiteral("threadID"), threadID},
        {QStringLiteral("number"), number},
        {QStringLiteral("from"), from},
        {QStringLiteral("to"), to},
        {QStringLiteral("departure"), ProactiveTime::referenceSeconds(departure)},
    };
    if (terminal)
        object.insert(QStringLiteral("terminal"), *terminal);
    if (checkInURL)
        object.insert(QStringLiteral("checkInURL"), checkInURL->toString(QUrl::FullyEncoded));
    return object;
}

std::optional<ProactiveFlight> ProactiveFlight::fromJson(const QJsonObject &object)
{
    ProactiveFlight flight;
    for (const auto &[key, field] : {std::pair{"messageID", &flight.messageID}, std::pair{"threadID", &flight.threadID},
                                     std::pair{"number", &flight.number}, std::pair{"from", &flight.from},
                                     std::pair{"to", &flight.to}}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            return std::nullopt;
        *field = value.toString();
    }
    const QJsonValue departure = object.value(QLatin1String("departure"));
    if (!departure.isDouble() || std::fabs(departure.toDouble()) > 1e12)
        return std::nullopt;
    flight.departure = ProactiveTime::fromReferenceSeconds(departure.toDouble());
    if (!flight.departure.isValid())
        return std::nullopt;
    if (const QJsonValue terminal = object.value(QLatin1String("terminal")); !terminal.isUndefined()) {
        if (!terminal.isString())
            return std::nullopt;
        flight.terminal = terminal.toString();
    }
    if (const QJsonValue link = object.value(QLatin1String("checkInURL")); !link.isUndefined()) {
        const QUrl url(link.toString(), QUrl::StrictMode);
        if (!link.isString() || !url.isValid() || url.isRelative())
            return std::nullopt;
        flight.checkInURL = url;
    }
    return flight;
}

} // namespace Tessaline
