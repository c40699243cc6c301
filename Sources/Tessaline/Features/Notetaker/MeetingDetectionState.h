#pragma once

#include "Tessaline/Features/Notetaker/MeetingApps.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <variant>

namespace Tessaline {

// Another process that uses audio now, by its application id.
struct AudioClient
{
    QString applicationID;
    bool input = false;
    bool output = false;
    friend bool operator==(const AudioClient &, const AudioClient &) = default;
};

// An ordinary, titled window of another application.
struct AppWindow
{
    quint64 id = 0;
    QString applicationID;
    QString title;
    friend bool operator==(const AppWindow &, const AppWindow &) = default;
};

// The meetings in progress, from once-a-second observations of which
// applications capture and play audio and, for browsers, their window
// titles: a meeting starts when its application has captured input for its
// wait without a break, and ends when its application falls silent. Pure;
// times in seconds on any steady scale.
struct MeetingDetectionState
{
    struct Event
    {
        enum class Kind { started, ended };
        Kind kind = Kind::started;
        MeetingApp app;
        friend bool operator==(const Event &, const Event &) = default;
    };

    double startAfter = 1;
    double browserStartAfter = 5;
    double endAfter = 45;
    double maxWithoutInput = 900;

    QMap<QString, MeetingApp> active;
    QMap<QString, double> seenSince;
    QMap<QString, double> lastAlive;
    QMap<QString, double> lastInput;
    QSet<QString> adoptsWindow;

    // The events of one observation: every end before every start, starts
    // in key order.
    QList<Event> update(const QList<AudioClient> &clients, const QList<AppWindow> &windows, double now);
};

} // namespace Tessaline
