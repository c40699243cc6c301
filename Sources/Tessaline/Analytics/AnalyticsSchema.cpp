#include "Tessaline/Analytics/AnalyticsSchema.h"

#include "Platform/ProductOnboardingAccess.h"
#include "Tessaline/Settings/ProductOnboardingStage.h"

#include <QHash>

#include <array>
#include <cmath>

namespace Tessaline::AnalyticsSchema {

namespace {

QSet<QString> words(std::initializer_list<const char16_t *> list)
{
    QSet<QString> set;
    for (const char16_t *word : list)
        set.insert(QString::fromUtf16(word));
    return set;
}

template<typename Enum, std::size_t N>
QSet<QString> rawValues(const std::array<Enum, N> &cases)
{
    QSet<QString> set;
    for (const Enum value : cases)
        set.insert(rawValue(value));
    return set;
}

QHash<AnalyticsField, QSet<QString>> makeTable()
{
    return {
        {AnalyticsField::feature, words({u"dictation", u"agent", u"assistant", u"meeting", u"email", u"morning"})},
        {AnalyticsField::outcome,
         words({u"shown", u"dismissed", u"expired", u"action", u"started", u"complete", u"completed", u"failed", u"cancelled",
                u"inserted", u"fallback", u"copied", u"granted", u"denied", u"unknown", u"available", u"up_to_date"})},
        {AnalyticsField::entry, words({u"interactive", u"automatic", u"settings", u"onboarding", u"voice", u"keyboard",
                                       u"launch", u"timer", u"wake", u"unlock"})},
        {AnalyticsField::provider,
         words({u"google", u"slack", u"notion", u"todoist", u"linear", u"github", u"obsidian", u"gemini_live",
                u"gemini_tts", u"apple", u"applenotes", u"applecalendar"})},
        {AnalyticsField::surface, words({u"notch", u"settings", u"onboarding", u"background"})},
        {AnalyticsField::step, rawValues(allProductOnboardingStages)},
        {AnalyticsField::preset, rawValues(allProductOnboardingPresets)},
        {AnalyticsField::permission, rawValues(allProductOnboardingAccess)},
        {AnalyticsField::action, words({u"copy", u"search", u"open", u"confirm", u"insert"})},
        {AnalyticsField::transport, words({u"stdio"})},
        {AnalyticsField::recognizer, words({u"parakeet", u"parakeet_tdt", u"apple"})},
        {AnalyticsField::cleanup, words({u"qwen_local"})},
        {AnalyticsField::stopReason, words({u"auto", u"key", u"escape"})},
    };
}

const QHash<AnalyticsField, QSet<QString>> &table()
{
    static const QHash<AnalyticsField, QSet<QString>> allowed = makeTable();
    return allowed;
}

bool takesNumber(AnalyticsField field)
{
    return field == AnalyticsField::words || field == AnalyticsField::duration || field == AnalyticsField::latency;
}

bool takesFlag(AnalyticsField field)
{
    return field == AnalyticsField::selection || field == AnalyticsField::replay
        || field == AnalyticsField::recentInteraction;
}

} // namespace

std::optional<QSet<QString>> allowedValues(AnalyticsField field)
{
    const auto found = table().constFind(field);
    if (found == table().cend())
        return std::nullopt;
    return *found;
}

QJsonObject properties(const AnalyticsProperties &input)
{
    QJsonObject result;
    for (auto it = input.cbegin(); it != input.cend(); ++it) {
        const AnalyticsField field = it.key();
        const AnalyticsValue &value = it.value();
        switch (value.kind()) {
        case AnalyticsValue::Kind::category:
            if (const auto allowed = table().constFind(field);
                allowed != table().cend() && allowed->contains(value.categoryValue()))
                result.insert(rawValue(field), value.categoryValue());
            break;
        case AnalyticsValue::Kind::number:
            // -0 passes as zero; NaN fails every comparison.
            if (const double number = value.numberValue();
                takesNumber(field) && std::isfinite(number) && number >= 0.0 && number <= largestNumber)
                result.insert(rawValue(field), number);
            break;
        case AnalyticsValue::Kind::flag:
            if (takesFlag(field))
                result.insert(rawValue(field), value.flagValue());
            break;
        case AnalyticsValue::Kind::id:
            if (field == AnalyticsField::operation)
                result.insert(rawValue(field), value.idValue().toString(QUuid::WithoutBraces).toLower());
            break;
        }
    }
    return result;
}

} // namespace Tessaline::AnalyticsSchema
