#pragma once

#include "Tessaline/Turn/NotchWidget.h"

#include <QFont>
#include <QList>
#include <QRectF>

#include <optional>

namespace Tessaline {

// The planned answer panel of the current result: its width, the most height
// its content may take, and the distance between stacked widget rows. The
// notch opens to it; the answer area lays widgets out by it.
struct ResponseLayout
{
    double width = 0;
    double height = 0;
    double widgetSpacing = 0;

    // The width a widget's content may take outside an answer.
    static constexpr double defaultWidgetContentWidth = 440;

    // The plan for an answer with these widgets, with or without a generated
    // image; a text-only answer gets room for ten lines of `answerFont`.
    // `screen` is the visible frame of the main screen (without panels), or
    // nothing when there is none.
    [[nodiscard]] static ResponseLayout plan(const QList<NotchWidget> &widgets, bool hasImage, const QFont &answerFont,
                                             const std::optional<QRectF> &screen);
    // The same on the application's primary screen as it is now.
    [[nodiscard]] static ResponseLayout plan(const QList<NotchWidget> &widgets, bool hasImage, const QFont &answerFont);

    friend bool operator==(const ResponseLayout &, const ResponseLayout &) = default;
};

} // namespace Tessaline
