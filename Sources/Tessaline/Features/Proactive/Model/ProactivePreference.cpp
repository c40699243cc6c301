#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"

#include "Tessaline/Core/Preferences.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace Tessaline::ProactivePreference {

const QStringList &switches()
{
    static const QStringList keys{email, meetings, morning, evening, replyNudges,
                                  recapEnabled, calendarTidy, focus, emailDates, flights};
    return keys;
}

void registerDefaults(Preferences &defaults)
{
    for (const QString &key : switches())
        if (!defaults.contains(key))
            defaults.setBool(key, true);
    defaults.registerDefaults({{senders, QString()},
                               {duration, 15.0},
                               {quiet, false},
                               {quietStart, 22},
                               {quietEnd, 6},
                               {morningHour, 6},
                               {emailCap, 50},
                               {dailyLimit, 15},
                               {eveningHour, 18}});
}

QSet<QString> senderAddresses(const QString &text)
{
    static const QRegularExpression address(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-z0-9-]+(?:\\.[a-z0-9-]+)+")));
    QSet<QString> found;
    QString piece;
    const auto flush = [&] {
        if (!piece.isEmpty() && address.match(piece).hasMatch())
            found.insert(piece);
        piece.clear();
    };
    for (const QChar c : text.toLower()) {
        if (c == QLatin1Char(',') || c == QLatin1Char(';') || c.isSpace())
            flush();
        else
            piece += c;
    }
    flush();
    return found;
}

} // namespace Tessaline::ProactivePreference
