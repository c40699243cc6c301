#include "Tessaline/Settings/Window/ImmersiveSettingsPolicy.h"

#include "Tessaline/Core/Characters.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Settings/SettingsShortcutInput.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

namespace Tessaline::ImmersiveSettingsPolicy {

const std::vector<BoolKey> &boolKeys()
{
    static const std::vector<BoolKey> table{
        {QStringLiteral("showNotch"), DefaultsKey::notchEnabled},
        {QStringLiteral("clickToOpen"), DefaultsKey::clickToOpen},
        {QStringLiteral("selectionActions"), DefaultsKey::selectionActions},
        {QStringLiteral("compactVoice"), DefaultsKey::compactVoice},
        {QStringLiteral("nowPlaying"), DefaultsKey::mediaEnabled},
        {QStringLiteral("volumeBar"), DefaultsKey::volumeHUDEnabled},
        {QStringLiteral("brightnessBar"), DefaultsKey::brightnessHUDEnabled},
        {QStringLiteral("fileAccess"), DefaultsKey::fileContextEnabled},
        {QStringLiteral("voiceShortcuts"), DefaultsKey::hotkeyEnabled},
        {QStringLiteral("speakResponses"), DefaultsKey::speakResponses},
        {QStringLiteral("sendEmail"), DefaultsKey::gmailSendEnabled},
        {QStringLiteral("slackSend"), DefaultsKey::slackSendEnabled},
        {QStringLiteral("appAware"), DefaultsKey::appAwareWritingStyle},
        {QStringLiteral("builtInMic"), DefaultsKey::preferBuiltInMicrophone},
        {QStringLiteral("proactiveEmail"), ProactivePreference::email},
        {QStringLiteral("proactiveMeetings"), ProactivePreference::meetings},
        {QStringLiteral("proactiveMorning"), ProactivePreference::morning},
        {QStringLiteral("proactiveEvening"), ProactivePreference::evening},
        {QStringLiteral("proactiveReplies"), ProactivePreference::replyNudges},
        {QStringLiteral("proactiveRecap"), ProactivePreference::recapEnabled},
        {QStringLiteral("proactiveCalendarTidy"), ProactivePreference::calendarTidy},
        {QStringLiteral("proactiveFocus"), ProactivePreference::focus},
        {QStringLiteral("proactiveEmailDates"), ProactivePreference::emailDates},
        {QStringLiteral("proactiveFlights"), ProactivePreference::flights},
        {QStringLiteral("proactiveQuiet"), ProactivePreference::quiet},
        {QStringLiteral("notetakerDetect"), Notetaker::detectKey},
    };
    return table;
}

const std::vector<NumericKey> &numericKeys()
{
    static const std::vector<NumericKey> table{
        {QStringLiteral("responseSize"), DefaultsKey::responseFontSize, 12, 28},
        {QStringLiteral("proactiveDuration"), ProactivePreference::duration, 5, 60},
        {QStringLiteral("quietStart"), ProactivePreference::quietStart, 0, 23},
        {QStringLiteral("quietEnd"), ProactivePreference::quietEnd, 0, 23},
        {QStringLiteral("morningHour"), ProactivePreference::morningHour, 0, 12},
        {QStringLiteral("emailCap"), ProactivePreference::emailCap, 1, 200},
        {QStringLiteral("dailyLimit"), ProactivePreference::dailyLimit, 0, 100},
    };
    return table;
}

const std::vector<std::pair<QString, HotkeyTrigger>> &triggers()
{
    static const std::vector<std::pair<QString, HotkeyTrigger>> table{
        {QStringLiteral("Fn"), HotkeyTrigger::fn},
        {QStringLiteral("Right Command"), HotkeyTrigger::rightCommand},
        {QStringLiteral("Left Command"), HotkeyTrigger::leftCommand},
        {QStringLiteral("Right Option"), HotkeyTrigger::rightOption},
        {QStringLiteral("Left Option"), HotkeyTrigger::leftOption},
        {QStringLiteral("Right Control"), HotkeyTrigger::rightControl},
        {QStringLiteral("Left Control"), HotkeyTrigger::leftControl},
        {QStringLiteral("Right Shift"), HotkeyTrigger::rightShift},
        {QStringLiteral("Left Shift"), HotkeyTrigger::leftShift},
    };
    return table;
}

std::optional<QString> label(HotkeyTrigger trigger)
{
    for (const auto &[text, candidate] : triggers())
        if (candidate == trigger)
            return text;
    return std::nullopt;
}

std::optional<HotkeyTrigger> trigger(const QString &text)
{
    for (const auto &[candidateLabel, candidate] : triggers())
        if (candidateLabel == text)
            return candidate;
    return std::nullopt;
}

std::optional<bool> strictBool(const QJsonValue &value)
{
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<double> number(const QJsonValue &value)
{
    double result = 0;
    if (value.isDouble()) {
        result = value.toDouble();
    } else if (value.isString()) {
        const std::string text = value.toString().toStdString();
        if (text.empty())
            return std::nullopt;
        const char *begin = text.data();
        const char *end = begin + text.size();
        // from_chars takes no leading '+', which a decimal number may have.
        if (*begin == '+') {
            ++begin;
            if (begin == end || *begin == '-')
                return std::nullopt;
        }
        const auto [stop, error] = std::from_chars(begin, end, result, std::chars_format::general);
        if (error != std::errc() || stop != end)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(result))
        return std::nullopt;
    return result;
}

namespace {

bool writeTrigger(const QString &ownKey, const QString &otherKey, HotkeyTrigger otherDefault, HotkeyTrigger chosen,
                  Preferences &defaults)
{
    defaults.setString(ownKey, HotkeyTriggers::rawValue(chosen));
    HotkeyTrigger other = otherDefault;
    if (const auto stored = defaults.stringValue(otherKey))
        other = HotkeyTriggers::fromRawValue(*stored).value_or(otherDefault);
    if (other == chosen)
        defaults.setString(otherKey, chosen == HotkeyTrigger::rightCommand
                                         ? HotkeyTriggers::rawValue(HotkeyTrigger::leftControl)
                                         : HotkeyTriggers::rawValue(HotkeyTrigger::rightCommand));
    return true;
}

} // namespace

bool write(const QString &page, const QJsonValue &value, Preferences &defaults)
{
    for (const BoolKey &entry : boolKeys()) {
        if (entry.page != page)
            continue;
        const auto flag = strictBool(value);
        if (!flag)
            return false;
        defaults.setBool(entry.key, *flag);
        return true;
    }
    for (const NumericKey &entry : numericKeys()) {
        if (entry.page != page)
            continue;
        const auto amount = number(value);
        if (!amount || *amount < entry.minimum || *amount > entry.maximum || std::trunc(*amount) != *amount)
            return false;
        defaults.setDouble(entry.key, *amount);
        return true;
    }
    if (!value.isString())
        return false;
    const QString text = value.toString();
    if (page == SettingsShortcutState::dictationKey || page == SettingsShortcutState::assistantKey) {
        const auto chosen = trigger(text);
        if (!chosen)
            return false;
        if (page == SettingsShortcutState::dictationKey)
            return writeTrigger(DefaultsKey::dictationTrigger, DefaultsKey::voiceSearchTrigger,
                                HotkeyTrigger::leftControl, *chosen, defaults);
        return writeTrigger(DefaultsKey::voiceSearchTrigger, DefaultsKey::dictationTrigger, HotkeyTrigger::fn,
                            *chosen, defaults);
    }
    if (page == QLatin1String("imageModel")) {
        if (text != QLatin1String("gemini"))
            return false;
        defaults.setString(DefaultsKey::imageProvider, text);
        return true;
    }
    if (page == QLatin1String("responseFont")) {
        if (!ResponseFontStyles::fromRawValue(text))
            return false;
        defaults.setString(DefaultsKey::responseFont, text);
        return true;
    }
    if (page == QLatin1String("voice")) {
        for (const TTSVoice voice : {TTSVoice::azure, TTSVoice::coral, TTSVoice::onyx}) {
            if (TTSVoices::caseName(voice) == text) {
                defaults.setString(DefaultsKey::ttsVoice, TTSVoices::rawValue(voice));
                return true;
            }
        }
        return false;
    }
    if (page == QLatin1String("senders")) {
        if (Characters::count(text) > sendersLimit)
            return false;
        defaults.setString(ProactivePreference::senders, text);
        return true;
    }
    return false;
}

std::optional<QStringList> arguments(const QString &line)
{
    QStringList result;
    QString current;
    bool started = false;
    QChar quote;
    bool escaped = false;
    for (const QChar c : line) {
        if (escaped) {
            current += c;
            started = true;
            escaped = false;
        } else if (c == QLatin1Char('\\') && quote != QLatin1Char('\'')) {
            escaped = true;
            started = true;
        } else if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                current += c;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            started = true;
        } else if (c.isSpace()) {
            if (started)
                result << std::exchange(current, QString());
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (!quote.isNull() || escaped)
        return std::nullopt;
    if (started)
        result << current;
    return result;
}

std::optional<QMap<QString, QString>> environment(const QString &text)
{
    static const QRegularExpression key(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QMap<QString, QString> result;
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    for (const QString &raw : text.split(lineBreak)) {
        qsizetype start = 0;
        qsizetype stop = raw.size();
        while (start < stop && (raw.at(start) == QLatin1Char(' ') || raw.at(start) == QLatin1Char('\t')))
            ++start;
        while (stop > start && (raw.at(stop - 1) == QLatin1Char(' ') || raw.at(stop - 1) == QLatin1Char('\t')))
            --stop;
        const QString line = raw.mid(start, stop - start);
        if (line.isEmpty())
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            return std::nullopt;
        const QString name = line.left(equals);
        if (!key.match(name).hasMatch())
            return std::nullopt;
        result.insert(name, line.mid(equals + 1));
    }
    return result;
}

} // namespace Tessaline::ImmersiveSettingsPolicy
