#include "Tessaline/Speech/DictationRecording.h"

#include "FileAccess/WriteLeftovers.h"

#include "Platform/SpeechDecoder.h"
#include "Tessaline/Speech/SpeechCaptureDriver.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessaline {

namespace {

// RIFF, "fmt " for IEEE float with its extension size, "fact", "data".
constexpr std::size_t headerSize = 12 + 8 + 18 + 8 + 4 + 8;
constexpr std::uint16_t ieeeFloat = 3;

void put16(QByteArray &bytes, std::size_t at, std::uint16_t value)
{
    qToLittleEndian(value, bytes.data() + at);
}

void put32(QByteArray &bytes, std::size_t at, std::uint32_t value)
{
    qToLittleEndian(value, bytes.data() + at);
}

QByteArray header(std::uint32_t sampleRate, std::uint64_t frames)
{
    QByteArray bytes(qsizetype(headerSize), '\0');
    const std::uint32_t dataBytes = std::uint32_t(std::min<std::uint64_t>(frames * 4, 0xFFFFFFFFu - headerSize));
    std::memcpy(bytes.data(), "RIFF", 4);
    put32(bytes, 4, std::uint32_t(headerSize - 8 + dataBytes));
    std::memcpy(bytes.data() + 8, "WAVE", 4);
    std::memcpy(bytes.data() + 12, "fmt ", 4);
    put32(bytes, 16, 18);
    put16(bytes, 20, ieeeFloat);
    put16(bytes, 22, 1);
    put32(bytes, 24, sampleRate);
    put32(bytes, 28, sampleRate * 4);
    put16(bytes, 32, 4);
    put16(bytes, 34, 32);
    put16(bytes, 36, 0);
    std::memcpy(bytes.data() + 38, "fact", 4);
    put32(bytes, 42, 4);
    put32(bytes, 46, std::uint32_t(std::min<std::uint64_t>(frames, 0xFFFFFFFFu)));
    std::memcpy(bytes.data() + 50, "data", 4);
    put32(bytes, 54, dataBytes);
    return bytes;
}

bool writeAll(int file, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(file, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

// The mono float samples and rate of a recording this class wrote.
std::expected<std::pair<std::vector<float>, double>, DictationRecordingError> readRecording(const QString &path)
{
    const DictationRecordingError unreadable{DictationRecording::couldNotRead};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(unreadable);
    const QByteArray bytes = file.readAll();
    if (bytes.size() < qsizetype(headerSize) || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::unexpected(unreadable);
    std::uint32_t sampleRate = 0;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const std::uint32_t size = qFromLittleEndian<std::uint32_t>(bytes.constData() + at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt ") {
            if (size < 16 || body + 16 > bytes.size()
                || qFromLittleEndian<std::uint16_t>(bytes.constData() + body) != ieeeFloat
                || qFromLittleEndian<std::uint16_t>(bytes.constData() + body + 2) != 1
                || qFromLittleEndian<std::uint16_t>(bytes.constData() + body + 14) != 32)
                return std::unexpected(unreadable);
            sampleRate = qFromLittleEndian<std::uint32_t>(bytes.constData() + body + 4);
        } else if (id == "data") {
            if (sampleRate == 0)
                return std::unexpected(unreadable);
            const qsizetype available = std::min<qsizetype>(qsizetype(size), bytes.size() - body) / 4;
            std::vector<float> samples(static_cast<std::size_t>(available));
            for (qsizetype i = 0; i < available; ++i)
                samples[std::size_t(i)] = qFromLittleEndian<float>(bytes.constData() + body + i * 4);
            return std::pair(std::move(samples), double(sampleRate));
        }
        at = body + qsizetype(size) + (size & 1);
    }
    return std::unexpected(unreadable);
}

} // namespace

QString DictationRecording::defaultFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    return QDir::tempPath();
}

int DictationRecording::removeLeftovers(const QString &folder)
{
    const QString pattern = QStringLiteral("brackwel-*.wav");
    return int(removeOwnStaleFiles(folder, [&pattern](const QString &name) { return QDir::match(pattern, name); },
                                   std::chrono::seconds(0))
                   .size());
}

DictationRecording::DictationRecording(const QString &folder)
    : m_path(folder + QStringLiteral("/brackwel-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
             + QStringLiteral(".wav"))
{
}

DictationRecording::~DictationRecording()
{
    close();
    ::unlink(QFile::encodeName(m_path).constData());
}

void DictationRecording::close()
{
    if (m_file >= 0)
        ::close(m_file);
    m_file = -1;
}

std::expected<void, DictationRecordingError> DictationRecording::append(const SpeechAudioChunk &chunk)
{
    return append(chunk.samples, chunk.time.sampleRate);
}

std::expected<void, DictationRecordingError> DictationRecording::append(std::span<const float> samples, double sampleRate)
{
    const DictationRecordingError failed{couldNotSave};
    const auto rate = std::uint32_t(std::lround(sampleRate));
    if (m_file < 0) {
        if (rate == 0)
            return std::unexpected(failed);
        // Created here, only for its owner, and never an existing file.
        m_file = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_file < 0)
            return std::unexpected(failed);
        m_sampleRate = rate;
        m_frames = 0;
        const QByteArray placeholder = header(rate, 0);
        if (!writeAll(m_file, placeholder.constData(), std::size_t(placeholder.size())))
            return std::unexpected(failed);
    } else if (rate != m_sampleRate) {
        return std::unexpected(failed);
    }
    std::vector<char> bytes(samples.size() * 4);
    for (std::size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian(samples[i], bytes.data() + i * 4);
    if (!writeAll(m_file, bytes.data(), bytes.size()))
        return std::unexpected(failed);
    m_frames += samples.size();
    return {};
}

std::expected<std::vector<float>, DictationRecordingError> DictationRecording::takeSamples()
{
    if (m_file < 0)
        return std::vector<float>();
    const QByteArray finished = header(m_sampleRate, m_frames);
    const bool written = ::pwrite(m_file, finished.constData(), std::size_t(finished.size()), 0) == finished.size();
    close();
    const QByteArray path = QFile::encodeName(m_path);
    std::expected<std::pair<std::vector<float>, double>, DictationRecordingError> recording =
        std::unexpected(DictationRecordingError{couldNotRead});
    if (written)
        recording = readRecording(m_path);
    ::unlink(path.constData());
    if (!recording)
        return std::unexpected(recording.error());
    return Platform::resampleForSpeech(recording->first, recording->second);
}

} // namespace Tessaline
