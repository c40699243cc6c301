#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <optional>

namespace Tessaline {

namespace Proactive {
Q_NAMESPACE

// The kind of a proactive card; the case name is its stored text (what the
// brief endpoint reads).
enum class ProactiveKind {
    meeting,
    email,
    morning,
    update,
    wrapup,
    nudge,
    evening,
    recap,
    feedback,
    selection,
    notetaker,
    notetakerLive,
    notesReady,
    conflict,
    invite,
    noVideo,
    focus,
    dateFound,
    flight,
    weekAhead,
};
Q_ENUM_NS(ProactiveKind)

} // namespace Proactive

using Proactive::ProactiveKind;

namespace ProactiveKinds {

// Every kind, in declaration order.
inline constexpr std::array<ProactiveKind, 20> all{
    ProactiveKind::meeting,   ProactiveKind::email,      ProactiveKind::morning,       ProactiveKind::update,
    ProactiveKind::wrapup,    ProactiveKind::nudge,      ProactiveKind::evening,       ProactiveKind::recap,
    ProactiveKind::feedback,  ProactiveKind::selection,  ProactiveKind::notetaker,     ProactiveKind::notetakerLive,
    ProactiveKind::notesReady, ProactiveKind::conflict,  ProactiveKind::invite,        ProactiveKind::noVideo,
    ProactiveKind::focus,     ProactiveKind::dateFound,  ProactiveKind::flight,        ProactiveKind::weekAhead,
};

// The case name.
[[nodiscard]] QString rawValue(ProactiveKind kind);
// The kind whose name is exactly the text (letter case counts).
[[nodiscard]] std::optional<ProactiveKind> fromRawValue(const QString &text);
// The primary button of a card of the kind when the card names none.
[[nodiscard]] QString defaultAction(ProactiveKind kind);

} // namespace ProactiveKinds

} // namespace Tessaline
