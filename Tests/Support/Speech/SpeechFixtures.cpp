#include "SpeechFixtures.h"

#include "Platform/Linux/PocketSphinxSpeechRecognition.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>
#include <QtEndian>

#include <cmath>
#include <functional>
#include <cstring>

namespace Tessaline::Testing {

namespace {

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

QString scratchFolder()
{
    const QString scratch = qEnvironmentVariable("TESSALINE_TEST_SCRATCH");
    return scratch.isEmpty() ? QDir::tempPath() : scratch;
}

std::optional<AudioClip> speak(const QString &text, const QString &voice, int sampleRate, double padSeconds,
                               const QString &folder)
{
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString spoken = folder + QStringLiteral("/spoken-") + name + QStringLiteral(".wav");
    const QString converted = folder + QStringLiteral("/converted-") + name + QStringLiteral(".wav");
    if (!run(QStringLiteral("flite"), {QStringLiteral("-voice"), voice, QStringLiteral("-t"), text, QStringLiteral("-o"), spoken}))
        return std::nullopt;
    const QString pad = QString::number(padSeconds);
    if (!run(QStringLiteral("sox"), {spoken, QStringLiteral("-r"), QString::number(sampleRate), QStringLiteral("-c"),
                                     QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("32"), QStringLiteral("-e"),
                                     QStringLiteral("floating-point"), converted, QStringLiteral("pad"), pad, pad}))
        return std::nullopt;
    auto clip = readWav(converted);
    QFile::remove(spoken);
    QFile::remove(converted);
    return clip;
}

std::optional<AudioClip> readWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    int format = 0;
    int channels = 0;
    int bits = 0;
    AudioClip clip;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const auto size = qsizetype(qFromLittleEndian<quint32>(bytes.constData() + at + 4));
        const char *body = bytes.constData() + at + 8;
        if (id == "fmt ") {
            format = qFromLittleEndian<quint16>(body);
            channels = qFromLittleEndian<quint16>(body + 2);
            clip.sampleRate = int(qFromLittleEndian<quint32>(body + 4));
            bits = qFromLittleEndian<quint16>(body + 14);
            // The extensible form names the real format in its first field.
            if (format == 0xFFFE && size >= 26)
                format = qFromLittleEndian<quint16>(body + 24);
        } else if (id == "data") {
            if (channels <= 0 || !((format == 1 && bits == 16) || (format == 3 && bits == 32)))
                return std::nullopt;
            const qsizetype frameBytes = channels * bits / 8;
            const qsizetype frames = std::min(size, bytes.size() - at - 8) / frameBytes;
            clip.samples.resize(std::size_t(frames));
            for (qsizetype i = 0; i < frames; ++i) {
                const char *sample = body + i * frameBytes;
                clip.samples[std::size_t(i)] = format == 3 ? qFromLittleEndian<float>(sample)
                                                           : float(qFromLittleEndian<qint16>(sample)) / 32768.0f;
            }
            return clip;
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

bool writeWav(const QString &path, const AudioClip &clip)
{
    QByteArray bytes(44, '\0');
    const auto dataBytes = quint32(clip.samples.size() * 4);
    std::memcpy(bytes.data(), "RIFF", 4);
    qToLittleEndian<quint32>(36 + dataBytes, bytes.data() + 4);
    std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, bytes.data() + 16);
    qToLittleEndian<quint16>(3, bytes.data() + 20);
    qToLittleEndian<quint16>(1, bytes.data() + 22);
    qToLittleEndian<quint32>(quint32(clip.sampleRate), bytes.data() + 24);
    qToLittleEndian<quint32>(quint32(clip.sampleRate) * 4, bytes.data() + 28);
    qToLittleEndian<quint16>(4, bytes.data() + 32);
    qToLittleEndian<quint16>(32, bytes.data() + 34);
    std::memcpy(bytes.data() + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, bytes.data() + 40);
    for (const float sample : clip.samples) {
        char encoded[4];
        qToLittleEndian(sample, encoded);
        bytes.append(encoded, 4);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

double rootMeanSquare(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (const float sample : samples)
        sum += double(sample) * double(sample);
    return std::sqrt(sum / double(samples.size()));
}

namespace {

// `manifest`'s entries, each through `edit`, written to `path`; the path.
QString rewrittenManifest(const QString &manifest, const QString &path, const std::function<void(QJsonObject &)> &edit)
{
    QFile source(manifest);
    QJsonArray models;
    if (source.open(QIODevice::ReadOnly))
        models = QJsonDocument::fromJson(source.readAll()).array();
    QJsonArray rewritten;
    for (const QJsonValue model : models) {
        QJsonObject entry = model.toObject();
        edit(entry);
        rewritten.append(entry);
    }
    QFile target(path);
    if (target.open(QIODevice::WriteOnly))
        target.write(QJsonDocument(rewritten).toJson());
    return path;
}

} // namespace

void useDesktopRecogniserForDictation(LocalSpeechModels::Locations &locations, const QString &manifest,
                                      const QString &folder)
{
    const QString package = Platform::PocketSphinxSpeechRecognition::defaultModelDirectory();
    QJsonArray files;
    for (const QString &file : {QStringLiteral("en-us/feat.params"), QStringLiteral("en-us/mdef"),
                                QStringLiteral("en-us/means"), QStringLiteral("en-us/noisedict"),
                                QStringLiteral("en-us/sendump"), QStringLiteral("en-us/transition_matrices"),
                                QStringLiteral("en-us/variances"), QStringLiteral("en-us.lm.bin"),
                                QStringLiteral("cmudict-en-us.dict")})
        files.append(QJsonObject{{QStringLiteral("path"), file},
                                 {QStringLiteral("remotePath"), file},
                                 {QStringLiteral("bytes"), QFileInfo(QDir(package).filePath(file)).size()}});
    locations.manifest = rewrittenManifest(manifest, QDir(folder).filePath(QStringLiteral("desktop-recogniser-manifest.json")),
                                           [&files](QJsonObject &entry) {
                                               if (entry.value(QStringLiteral("role")).toString() != QLatin1String("dictation"))
                                                   return;
                                               entry.insert(QStringLiteral("repository"),
                                                            QStringLiteral("tessaline/pocketsphinx-en-us"));
                                               entry.insert(QStringLiteral("files"), files);
                                           });
    locations.packageFolder = [package](const QString &role) {
        return role == QLatin1String("dictation") ? package : QString();
    };
}

QString listenerSentence()
{
    return QStringLiteral(TESSALINE_TEST_LISTENER_SENTENCE);
}

QString dictationSentence()
{
    return QStringLiteral(TESSALINE_TEST_DICTATION_SENTENCE);
}

void useTestRecognisers(LocalSpeechModels::Locations &locations, const QString &manifest, const QString &folder,
                        const QString &listenerCheckpoint)
{
    const QHash<QString, QString> checkpoints{
        {QStringLiteral("listener"),
         listenerCheckpoint.isEmpty() ? QStringLiteral(TESSALINE_TEST_LISTENER_MODEL "/" TESSALINE_LISTENER_MODEL_FILE)
                                      : QFileInfo(listenerCheckpoint).absoluteFilePath()},
        {QStringLiteral("dictation"), QStringLiteral(TESSALINE_TEST_DICTATION_MODEL "/" TESSALINE_DICTATION_MODEL_FILE)},
    };
    locations.manifest = rewrittenManifest(
        manifest, QDir(folder).filePath(QStringLiteral("test-recognisers-manifest.json")), [&checkpoints](QJsonObject &entry) {
            const QString checkpoint = checkpoints.value(entry.value(QStringLiteral("role")).toString());
            if (checkpoint.isEmpty())
                return;
            const QString name = QFileInfo(checkpoint).fileName();
            entry.insert(QStringLiteral("files"),
                         QJsonArray{QJsonObject{{QStringLiteral("path"), name},
                                                {QStringLiteral("remotePath"), name},
                                                {QStringLiteral("bytes"), QFileInfo(checkpoint).size()}}});
        });
    locations.packageFolder = [checkpoints](const QString &role) {
        const QString checkpoint = checkpoints.value(role);
        return checkpoint.isEmpty() ? QString() : QFileInfo(checkpoint).absolutePath();
    };
}

} // namespace Tessaline::Testing
