#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace Tessaline {

class Preferences;

// The proactive cards' settings under "Tessaline.proactive.".
namespace ProactivePreference {

inline const QString email = QStringLiteral("Tessaline.proactive.email");
inline const QString meetings = QStringLiteral("Tessaline.proactive.meetings");
inline const QString morning = QStringLiteral("Tessaline.proactive.morning");
inline const QString evening = QStringLiteral("Tessaline.proactive.evening");
inline const QString replyNudges = QStringLiteral("Tessaline.proactive.replyNudges");
inline const QString recapEnabled = QStringLiteral("Tessaline.proactive.recap.enabled");
inline const QString calendarTidy = QStringLiteral("Tessaline.proactive.calendarTidy");
inline const QString focus = QStringLiteral("Tessaline.proactive.focus");
inline const QString emailDates = QStringLiteral("Tessaline.proactive.emailDates");
inline const QString flights = QStringLiteral("Tessaline.proactive.flights");

inline const QString senders = QStringLiteral("Tessaline.proactive.senders");
inline const QString duration = QStringLiteral("Tessaline.proactive.duration");
inline const QString quiet = QStringLiteral("Tessaline.proactive.quiet");
inline const QString quietStart = QStringLiteral("Tessaline.proactive.quietStart");
inline const QString quietEnd = QStringLiteral("Tessaline.proactive.quietEnd");
inline const QString morningHour = QStringLiteral("Tessaline.proactive.morningHour");
inline const QString emailCap = QStringLiteral("Tessaline.proactive.emailCap");
inline const QString dailyLimit = QStringLiteral("Tessaline.proactive.dailyLimit");
inline const QString eveningHour = QStringLiteral("Tessaline.proactive.eveningHour");

// The ten switches of card families, in order.
[[nodiscard]] const QStringList &switches();

// Stores true for every switch the store has no value for, and registers
// the defaults of the other nine settings. Stored values stay as they are:
// the settings page writes them and they are the user's.
void registerDefaults(Preferences &defaults);

// The lower-case addresses of a sender filter: pieces between commas,
// semicolons and white space that are whole addresses; the rest is dropped.
[[nodiscard]] QSet<QString> senderAddresses(const QString &text);

} // namespace ProactivePreference

} // namespace Tessaline
