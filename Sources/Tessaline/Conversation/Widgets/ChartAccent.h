#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace Tessaline {

// The accent colours the chart widgets draw with: a line series, the bars, a
// progress bar, the marked days of a month. Stored by value in the records.
enum class ChartAccent { positive, negative, neutral, amber, violet };

namespace ChartAccents {

// The accent a colour word names, compared whole after lower-casing: green,
// positive, up; red, negative, down; amber, orange, yellow; violet, purple;
// anything else (and no word) is neutral.
[[nodiscard]] ChartAccent fromWord(const std::optional<QString> &word);
// The accent of a raw value ("positive", …), exactly; nothing otherwise.
[[nodiscard]] std::optional<ChartAccent> fromRawValue(const QString &raw);
[[nodiscard]] QString rawValue(ChartAccent accent);
// The accent of the series at `position` that names no colour: neutral,
// amber, violet, positive, negative, round again.
[[nodiscard]] ChartAccent forSeries(qint64 position);
// sRGB at full opacity: the palette's spring green and azure for positive
// and neutral, fixed colours for the others.
[[nodiscard]] QColor color(ChartAccent accent);

} // namespace ChartAccents

} // namespace Tessaline
