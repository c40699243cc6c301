#pragma once

// What every fuzz target shares: the entry points libFuzzer calls, a check
// that stops the run loudly, a reader that cuts one input into fields, and a
// scratch folder for readers that take files.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

// A broken promise of the reader: the input is reported like a crash, by
// libFuzzer and by the corpus replay alike.
#define FUZZ_CHECK(condition)                                                                        \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);       \
            std::abort();                                                                            \
        }                                                                                            \
    } while (false)

namespace Tessaline::Fuzz {

// Readers log what they refuse; a fuzzer would only drown in it.
inline void silenceLogging()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

inline QByteArray bytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// One input read as fields separated by the byte 0x1E (ASCII's record
// separator), so seeds stay readable text. A field asked for past the end is
// empty; the last field asked for with rest() takes everything left.
class Fields
{
public:
    explicit Fields(QByteArray input) : m_input(std::move(input)) {}

    QByteArray next()
    {
        if (m_position > m_input.size())
            return {};
        qsizetype end = m_input.indexOf(separator, m_position);
        if (end < 0)
            end = m_input.size();
        QByteArray field = m_input.mid(m_position, end - m_position);
        m_position = end + 1;
        return field;
    }
    QString text() { return QString::fromUtf8(next()); }
    // The first byte of the next field (0 when it is empty).
    std::uint8_t choice()
    {
        const QByteArray field = next();
        return field.isEmpty() ? 0 : std::uint8_t(field.at(0));
    }
    QByteArray rest()
    {
        if (m_position > m_input.size())
            return {};
        QByteArray field = m_input.mid(m_position);
        m_position = m_input.size() + 1;
        return field;
    }
    [[nodiscard]] bool atEnd() const { return m_position > m_input.size(); }

    static constexpr char separator = '\x1e';

private:
    QByteArray m_input;
    qsizetype m_position = 0;
};

// A folder that lives as long as the fuzzer; each input empties it first.
// A fuzzer keeps its scratch to the end and leaves through exit(), so the
// folder is removed then rather than by a destructor that never runs.
class Scratch
{
public:
    Scratch()
    {
        FUZZ_CHECK(m_dir.isValid());
        removeAtExit(m_dir.path());
    }
    [[nodiscard]] QString path() const { return m_dir.path(); }
    [[nodiscard]] QString filePath(const QString &name) const { return m_dir.filePath(name); }
    void clear()
    {
        QDir dir(m_dir.path());
        for (const QString &entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            QFile::setPermissions(dir.filePath(entry), QFile::ReadOwner | QFile::WriteOwner);
            if (!QFile::remove(dir.filePath(entry)))
                QDir(dir.filePath(entry)).removeRecursively();
        }
    }
    void write(const QString &name, const QByteArray &contents) const
    {
        QFile file(filePath(name));
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(contents) == contents.size());
    }
    [[nodiscard]] QByteArray read(const QString &name) const
    {
        QFile file(filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

private:
    static void removeAtExit(const QString &path)
    {
        // Made before the handler is registered, so gone only after it ran.
        static std::vector<QString> folders;
        folders.push_back(path);
        static const bool registered = std::atexit([] {
            for (const QString &folder : folders)
                QDir(folder).removeRecursively();
        }) == 0;
        FUZZ_CHECK(registered);
    }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/tessaline-fuzz-XXXXXX")};
};

} // namespace Tessaline::Fuzz
