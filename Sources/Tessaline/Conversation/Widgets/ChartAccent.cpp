#include "Tessaline/Conversation/Widgets/ChartAccent.h"

#include "Tessaline/Kit/Palette.h"

namespace Tessaline {

ChartAccent ChartAccents::fromWord(const std::optional<QString> &word)
{
    if (!word)
        return ChartAccent::neutral;
    const QString lower = word->toLower();
    if (lower == QLatin1String("green") || lower == QLatin1String("positive") || lower == QLatin1String("up"))
        return ChartAccent::positive;
    if (lower == QLatin1String("red") || lower == QLatin1String("negative") || lower == QLatin1String("down"))
        return ChartAccent::negative;
    if (lower == QLatin1String("amber") || lower == QLatin1String("orange") || lower == QLatin1String("yellow"))
        return ChartAccent::amber;
    if (lower == QLatin1String("violet") || lower == QLatin1String("purple"))
        return ChartAccent::violet;
    return ChartAccent::neutral;
}

std::optional<ChartAccent> ChartAccents::fromRawValue(const QString &raw)
{
    for (ChartAccent accent : {ChartAccent::positive, ChartAccent::negative, ChartAccent::neutral, ChartAccent::amber,
                               ChartAccent::violet})
        if (rawValue(accent) == raw)
            return accent;
    return std::nullopt;
}

QString ChartAccents::rawValue(ChartAccent accent)
{
    switch (accent) {
    case ChartAccent::positive: return QStringLiteral("positive");
    case ChartAccent::negative: return QStringLiteral("negative");
    case ChartAccent::neutral: return QStringLiteral("neutral");
    case ChartAccent::amber: return QStringLiteral("amber");
    case ChartAccent::violet: return QStringLiteral("violet");
    }
    return {};
}

ChartAccent ChartAccents::forSeries(qint64 position)
{
    static constexpr ChartAccent cycle[5] = {ChartAccent::neutral, ChartAccent::amber, ChartAccent::violet,
                                             ChartAccent::positive, ChartAccent::negative};
    const qint64 index = position % 5;
    return cycle[index < 0 ? index + 5 : index];
}

QColor ChartAccents::color(ChartAccent accent)
{
    switch (accent) {
    case ChartAccent::positive: return Palette::spring();
    case ChartAccent::negative: return QColor::fromRgbF(1.0f, 0.42f, 0.42f);
    case ChartAccent::neutral: return Palette::azure();
    case ChartAccent::amber: return QColor::fromRgbF(0.98f, 0.68f, 0.18f);
    case ChartAccent::violet: return QColor::fromRgbF(0.6f, 0.47f, 0.98f);
    }
    return Palette::azure();
}

} // namespace Tessaline
