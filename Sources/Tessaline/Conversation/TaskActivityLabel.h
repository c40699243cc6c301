#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Tessaline {

// The progress line shown in the notch for a turn's status label. The
// backend's generic labels of a look through the connected apps ("Checking
// connected apps") become a line that names the task, worked out from the
// question and, for a short confirmation ("yes", "do it"), from the earlier
// questions; every other label is shown as it came. Pure; any thread.
namespace TaskActivityLabel {

// `previousRequests` oldest first. No label gives no line.
[[nodiscard]] std::optional<QString> display(const std::optional<QString> &label, const QString &request,
                                             const QStringList &previousRequests);

// The generic labels, lower-cased, without surrounding spaces, full stops
// and ellipses.
[[nodiscard]] bool isConnectionLabel(const QString &label);

inline const QString fallbackLine = QStringLiteral("Working on your request…");

} // namespace TaskActivityLabel

} // namespace Tessaline
