#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// The media player's numbers: the time texts and the scrubber's mapping
// between a position and the bar.
class MediaScrubber : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // "m:ss" with the minutes unwrapped (3725 s is "62:05"); a negative or
    // non-finite time is "0:00", and a time past any clock is held at the
    // largest whole second.
    Q_INVOKABLE [[nodiscard]] static QString timeString(double seconds);
    // The length the bar stands for: the duration when above a second, else 1.
    Q_INVOKABLE [[nodiscard]] static double barSpan(double duration);
    // The filled share of the bar, 0…1.
    Q_INVOKABLE [[nodiscard]] static double progress(double displayedTime, double duration);
    // The position under the pointer at `x` of a bar `width` wide.
    Q_INVOKABLE [[nodiscard]] static double scrubValue(double x, double width, double duration);
    // The bar's height, taller while scrubbing.
    Q_INVOKABLE [[nodiscard]] static double barHeight(bool scrubbing) { return scrubbing ? 9 : 6; }
};

} // namespace Tessaline
