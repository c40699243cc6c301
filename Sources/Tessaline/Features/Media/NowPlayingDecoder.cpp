#include "Tessaline/Features/Media/NowPlayingDecoder.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cctype>
#include <cmath>

namespace Tessaline {

namespace {

// A present key sets its field; a value of the wrong type sets the fallback.
template<typename Apply>
void apply(const QJsonObject &payload, QLatin1StringView key, Apply &&set)
{
    const auto found = payload.constFind(key);
    if (found != payload.constEnd())
        set(found.value());
}

QString text(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

double nonNegativeSeconds(const QJsonValue &micros)
{
    if (!micros.isDouble())
        return 0;
    const double seconds = micros.toDouble() / 1'000'000.0;
    return seconds > 0 ? seconds : 0;
}

// The integer a JSON number stands for, when it is one.
std::optional<double> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != std::trunc(number))
        return std::nullopt;
    return number;
}

} // namespace

std::optional<NowPlayingSnapshot> NowPlayingDecoder::decode(const QByteArray &line, NowPlayingSnapshot::WallTime receivedAt)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject message = document.object();
    if (message.value(QLatin1StringView("type")) != QJsonValue(QStringLiteral("data")))
        return std::nullopt;
    const QJsonValue payloadValue = message.value(QLatin1StringView("payload"));
    if (!payloadValue.isObject())
        return std::nullopt;
    const QJsonObject payload = payloadValue.toObject();

    const QJsonValue diff = message.value(QLatin1StringView("diff"));
    if (!(diff.isBool() && diff.toBool())) {
        snapshot = {};
        app.clear();
        parentApp.clear();
    }
    const NowPlayingSnapshot before = snapshot;

    apply(payload, QLatin1StringView("title"), [this](const QJsonValue &v) { snapshot.title = text(v); });
    apply(payload, QLatin1StringView("artist"), [this](const QJsonValue &v) { snapshot.artist = text(v); });
    apply(payload, QLatin1StringView("bundleIdentifier"), [this](const QJsonValue &v) { app = text(v); });
    apply(payload, QLatin1StringView("parentApplicationBundleIdentifier"), [this](const QJsonValue &v) { parentApp = text(v); });
    snapshot.sourceApp = parentApp.isEmpty() ? app : parentApp;

    apply(payload, QLatin1StringView("artworkData"), [this](const QJsonValue &v) {
        snapshot.artwork.reset();
        if (!v.isString())
            return;
        // Characters outside the alphabet are skipped; what still does not
        // decode is no artwork.
        auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            QByteArray cleaned;
            for (const char c : v.toString().toLatin1())
                if (std::isalnum(uchar(c)) || c == '+' || c == '/' || c == '=')
                    cleaned.append(c);
            decoded = QByteArray::fromBase64Encoding(cleaned, QByteArray::AbortOnBase64DecodingErrors);
        }
        // A lone sixth of a byte decodes to nothing: no artwork either.
        if (decoded && !(decoded.decoded.isEmpty() && !v.toString().isEmpty()))
            snapshot.artwork = *decoded;
    });
    apply(payload, QLatin1StringView("playing"), [this](const QJsonValue &v) { snapshot.isPlaying = v.isBool() && v.toBool(); });
    apply(payload, QLatin1StringView("playbackRate"), [this](const QJsonValue &v) { snapshot.rate = v.isDouble() ? v.toDouble() : 1.0; });
    apply(payload, QLatin1StringView("durationMicros"), [this](const QJsonValue &v) { snapshot.duration = nonNegativeSeconds(v); });
    apply(payload, QLatin1StringView("shuffleMode"), [this](const QJsonValue &v) {
        const auto mode = integer(v);
        snapshot.isShuffling = mode && *mode >= 2;
    });
    apply(payload, QLatin1StringView("repeatMode"), [this](const QJsonValue &v) {
        const auto mode = integer(v);
        using Mode = NowPlayingSnapshot::RepeatMode;
        snapshot.repeatMode = !mode ? Mode::off : *mode == 3 ? Mode::playlist : *mode == 2 ? Mode::track : Mode::off;
    });
    applyTiming(payload, before, receivedAt);
    return snapshot;
}

void NowPlayingDecoder::applyTiming(const QJsonObject &payload, const NowPlayingSnapshot &before,
                                    NowPlayingSnapshot::WallTime receivedAt)
{
    const QLatin1StringView elapsedKey("elapsedTimeMicros");
    const QLatin1StringView timestampKey("timestampEpochMicros");
    if (payload.contains(elapsedKey) || payload.contains(timestampKey)) {
        if (payload.contains(elapsedKey))
            snapshot.position = nonNegativeSeconds(payload.value(elapsedKey));
        const QJsonValue timestamp = payload.value(timestampKey);
        snapshot.measuredAt = timestamp.isDouble() ? timestamp.toDouble() / 1'000'000.0 : receivedAt;
        return;
    }
    if (snapshot.isPlaying == before.isPlaying && snapshot.rate == before.rate) {
        if (!snapshot.measuredAt && !payload.isEmpty())
            snapshot.measuredAt = receivedAt;
        return;
    }
    snapshot.position = before.positionAt(receivedAt);
    snapshot.measuredAt = receivedAt;
}

} // namespace Tessaline
