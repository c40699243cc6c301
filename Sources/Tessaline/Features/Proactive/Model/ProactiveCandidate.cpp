#include "Tessaline/Features/Proactive/Model/ProactiveCandidate.h"

#include <QMetaEnum>

namespace Tessaline {

namespace ProactiveKinds {

QString rawValue(ProactiveKind kind)
{
    return QString::fromLatin1(QMetaEnum::fromType<ProactiveKind>().valueToKey(int(kind)));
}

std::optional<ProactiveKind> fromRawValue(const QString &text)
{
    for (const ProactiveKind kind : all)
        if (rawValue(kind) == text)
            return kind;
    return std::nullopt;
}

QString defaultAction(ProactiveKind kind)
{
    switch (kind) {
    case ProactiveKind::meeting: return QStringLiteral("Prepare brief");
    case ProactiveKind::email: return QStringLiteral("Read summary");
    case ProactiveKind::morning: return QStringLiteral("Review day");
    case ProactiveKind::update: return QStringLiteral("Update now");
    case ProactiveKind::wrapup: return QStringLiteral("Draft follow-up");
    case ProactiveKind::nudge: return QStringLiteral("Draft a nudge");
    case ProactiveKind::evening: return QStringLiteral("Review tomorrow");
    case ProactiveKind::recap: return QStringLiteral("Got it");
    case ProactiveKind::feedback: return QStringLiteral("Share feedback");
    case ProactiveKind::selection: return QStringLiteral("Review day");
    case ProactiveKind::notetaker: return QStringLiteral("Take notes");
    case ProactiveKind::notetakerLive: return QStringLiteral("Stop");
    case ProactiveKind::notesReady: return QStringLiteral("View notes");
    case ProactiveKind::conflict: return QStringLiteral("Open calendar");
    case ProactiveKind::invite: return QStringLiteral("Reply to invite");
    case ProactiveKind::noVideo: return QStringLiteral("Open meeting");
    case ProactiveKind::focus: return QStringLiteral("Block it");
    case ProactiveKind::dateFound: return QStringLiteral("Add to calendar");
    case ProactiveKind::flight: return QStringLiteral("Open booking");
    case ProactiveKind::weekAhead: return QStringLiteral("Got it");
    }
    return {};
}

} // namespace ProactiveKinds

QString ProactiveCandidate::action() const
{
    return actionTitle ? *actionTitle : ProactiveKinds::defaultAction(kind);
}

} // namespace Tessaline
