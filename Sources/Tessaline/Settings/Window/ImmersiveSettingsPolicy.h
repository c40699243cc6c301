#pragma once

#include "Tessaline/Settings/SettingsStore.h"

#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace Tessaline {

class Preferences;

// The settings page names a setting by a short page name and sends a JSON
// value; this is the one place that validates such a value, converts it and
// writes it under the real preference key. Stateless; the tables are built
// once.
namespace ImmersiveSettingsPolicy {

struct BoolKey
{
    QString page;
    QString key;
};

struct NumericKey
{
    QString page;
    QString key;
    double minimum;
    double maximum;
};

// Page name → preference key of every switch (26).
[[nodiscard]] const std::vector<BoolKey> &boolKeys();
// Page name → preference key and closed range of every number (7).
[[nodiscard]] const std::vector<NumericKey> &numericKeys();
// The hold keys' page labels, in the triggers' order.
[[nodiscard]] const std::vector<std::pair<QString, HotkeyTrigger>> &triggers();
[[nodiscard]] std::optional<QString> label(HotkeyTrigger trigger);
[[nodiscard]] std::optional<HotkeyTrigger> trigger(const QString &label);

// The page's text of the proactive senders holds at most this many
// user-perceived characters.
inline constexpr qsizetype sendersLimit = 4000;

// Only a JSON boolean is a flag: 1, "true" and everything else are not.
[[nodiscard]] std::optional<bool> strictBool(const QJsonValue &value);
// A number of a numeric setting: a JSON number (not a boolean) or a text
// that is a decimal floating-point number as a whole (no spaces; exponents
// allowed). Nothing for anything else or a value that is not finite.
[[nodiscard]] std::optional<double> number(const QJsonValue &value);

// Validates `value` for the page name and writes it into `defaults`;
// whether something was written. A failure writes nothing.
bool write(const QString &page, const QJsonValue &value, Preferences &defaults);

// The MCP server form's argument line, split as a shell would: white space
// separates, single quotes keep everything, a backslash (outside single
// quotes) takes the next character as it is, touching pieces form one
// argument. Nothing for an open quote or a trailing backslash.
[[nodiscard]] std::optional<QStringList> arguments(const QString &line);
// "KEY=value" lines: blank lines skipped, spaces and tabs around a line
// dropped, the value everything after the first "=", a later key replacing
// an earlier one. Nothing when a line has no "=" or its key is not a name.
[[nodiscard]] std::optional<QMap<QString, QString>> environment(const QString &text);

} // namespace ImmersiveSettingsPolicy

} // namespace Tessaline
