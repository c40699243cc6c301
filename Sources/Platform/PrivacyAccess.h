#pragma once

#include "Tessaline/Core/Coroutines.h"

#include <QString>

#include <array>

namespace Tessaline::Platform {

// The privacy-guarded facilities Tessaline uses, and whether it may use
// them: read without ever asking the user, and requested, which may ask.
// Main thread only.
class PrivacyAccess
{
public:
    // In this order; the raw value is the case name.
    enum class Kind { microphone, speech, inputMonitoring, accessibility, screenRecording, calendar, files };
    static constexpr std::array allKinds{Kind::microphone,      Kind::speech,   Kind::inputMonitoring,
                                         Kind::accessibility,   Kind::screenRecording, Kind::calendar,
                                         Kind::files};

    // `notDetermined` also stands for a state the desktop cannot report as
    // refused (the kinds the desktop itself gates are only ever `granted`
    // or `notDetermined`); the files are never read and always read
    // `notDetermined`. `writeOnly` is the calendars' add-events-only access.
    enum class Status { notDetermined, restricted, denied, granted, writeOnly };

    virtual ~PrivacyAccess() = default;

    // What the desktop answers now; never asks the user anything.
    [[nodiscard]] virtual Status status(Kind kind) const = 0;
    // Asks for the kind and answers whether it is granted. A kind Tessaline
    // asks the user for is asked only while undecided; a kind the desktop
    // gates answers its check at once.
    [[nodiscard]] virtual QCoro::Task<bool> request(Kind kind) = 0;

    // Switches the desktop's assistive technologies on, the step that
    // grants `accessibility` where the desktop allows it; false when the
    // desktop refused or has no accessibility bus. Applications already
    // running may need a restart to take part.
    virtual bool turnOnAccessibility() = 0;

    [[nodiscard]] static QString rawValue(Kind kind)
    {
        switch (kind) {
        case Kind::microphone: return QStringLiteral("microphone");
        case Kind::speech: return QStringLiteral("speech");
        case Kind::inputMonitoring: return QStringLiteral("inputMonitoring");
        case Kind::accessibility: return QStringLiteral("accessibility");
        case Kind::screenRecording: return QStringLiteral("screenRecording");
        case Kind::calendar: return QStringLiteral("calendar");
        case Kind::files: return QStringLiteral("files");
        }
        return {};
    }
};

} // namespace Tessaline::Platform
