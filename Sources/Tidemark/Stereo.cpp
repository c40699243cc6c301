#include "Tidemark/Stereo.h"

#include <QJsonValue>

namespace Tidemark {

QJsonObject DirectionCues::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("level"), level);
    object.insert(QStringLiteral("phase"), phase);
    return object;
}

std::expected<DirectionCues, QString> DirectionCues::fromJson(const QJsonObject &object)
{
    DirectionCues cues;
    for (const auto &[key, field] : {std::pair{QStringLiteral("level"), &cues.level},
                                     std::pair{QStringLiteral("phase"), &cues.phase}}) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined())
            return std::unexpected(QStringLiteral("The direction cues have no \"%1\".").arg(key));
        if (!value.isDouble())
            return std::unexpected(QStringLiteral("The direction cues' \"%1\" is not a number.").arg(key));
        *field = value.toDouble();
    }
    return cues;
}

void StereoFrame::mirror()
{
    cues.level = -cues.level;
    cues.phase = -cues.phase;
    for (std::size_t i = 0; i < features.size(); ++i)
        if (i < 13 || (i >= 14 && i % 2 == 0))
            features[i] = -features[i];
}

} // namespace Tidemark
