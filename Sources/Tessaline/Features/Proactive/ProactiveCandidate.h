#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

namespace Proactive {
Q_NAMESPACE
QML_NAMED_ELEMENT(ProactiveKinds)

// The kind of a proactive card; the case name is its stored text.
enum class ProactiveKind { meeting, mail, notetaker, notetakerLive, notesReady, weekAhead, selection };
Q_ENUM_NS(ProactiveKind)

} // namespace Proactive

using Proactive::ProactiveKind;

// One proactive card.
struct ProactiveCandidate
{
    QString id;
    ProactiveKind kind = ProactiveKind::meeting;
    QString source;
    QString title;
    QString detail;
    QDateTime expires;

    friend bool operator==(const ProactiveCandidate &, const ProactiveCandidate &) = default;
};

} // namespace Tessaline
