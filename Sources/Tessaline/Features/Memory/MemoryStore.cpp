#include "Tessaline/Features/Memory/MemoryStore.h"

#include "FileAccess/AtomicWrite.h"
#include "FileAccess/BoundedFile.h"
#include "FileAccess/WriteLeftovers.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

TESSALINE_LOGGING_CATEGORY(lcMemory, "Memory")

namespace Tessaline {

namespace {

// Seconds between 1970-01-01 and 2001-01-01, UTC.
constexpr double referenceDateOffset = 978307200.0;
// Dates further than this from 2001 (some three thousand years) are not
// read: within it a date keeps its milliseconds through a save.
constexpr double farthestSeconds = 1e11;

constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions ownerOnlyFolder = ownerOnlyFile | QFileDevice::ExeOwner;

std::optional<MemoryFact> decodeFact(const QJsonValue &value)
{
    static const QRegularExpression uuidForm(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue createdAt = object.value(QLatin1StringView("createdAt"));
    const QJsonValue id = object.value(QLatin1StringView("id"));
    const QJsonValue text = object.value(QLatin1StringView("text"));
    if (!createdAt.isDouble() || !id.isString() || !text.isString())
        return std::nullopt;
    const double seconds = createdAt.toDouble();
    if (!std::isfinite(seconds) || std::abs(seconds) > farthestSeconds || !uuidForm.match(id.toString()).hasMatch())
        return std::nullopt;
    const double milliseconds = (seconds + referenceDateOffset) * 1000.0;
    return MemoryFact{QUuid::fromString(id.toString()), text.toString(),
                      QDateTime::fromMSecsSinceEpoch(qint64(std::llround(milliseconds)), QTimeZone::utc())};
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QString MemoryStore::defaultFilePath()
{
    return QDir::home().filePath(QStringLiteral(".tessaline/memory.json"));
}

MemoryStore::MemoryStore(QString filePath, const Clock *clock, QObject *parent)
    : QObject(parent), m_filePath(std::move(filePath)), m_clock(clock)
{
    for (const QString &leftover : removeWriteLeftoversOf(m_filePath))
        qCInfo(lcMemory, "removed what an interrupted save left: %s", qUtf8Printable(leftover));
    // The user's file wherever a link leads (a folder of dotfiles).
    const auto read = readBoundedFile(m_filePath, FileBounds{maximumFileSize, FileLinks::followed, {}});
    if (!read) {
        if (read.error().failure == FileReadError::Failure::missing)
            return;
        TESSALINE_LOG_ERROR(lcMemory, "the remembered facts are not read and their file is left as it is: %1",
                            read.error().message());
        m_leftAlone = true;
        return;
    }
    const auto facts = decode(*read);
    if (!facts) {
        // Left as it is until the first save moves it aside.
        TESSALINE_LOG_ERROR(lcMemory, "the remembered facts could not be read; the file is kept aside at the next change");
        m_keepAside = true;
        return;
    }
    m_facts = *facts;
}

std::expected<std::optional<QList<MemoryFact>>, QString> MemoryStore::readFile(const QString &path, qint64 maximumSize)
{
    const auto read = readBoundedFile(path, FileBounds{maximumSize, FileLinks::followed, {}});
    if (!read) {
        if (read.error().failure == FileReadError::Failure::missing)
            return std::nullopt;
        return std::unexpected(read.error().message());
    }
    auto facts = decode(*read);
    if (!facts)
        return std::unexpected(QStringLiteral("%1 does not hold remembered facts.").arg(path));
    return facts;
}

MemoryStore::~MemoryStore() = default;

QDateTime MemoryStore::now() const
{
    return m_clock ? m_clock->wallNow() : QDateTime::currentDateTimeUtc();
}

QStringList MemoryStore::texts() const
{
    QStringList texts;
    for (const MemoryFact &fact : m_facts)
        texts << fact.text;
    return texts;
}

void MemoryStore::remember(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    m_facts.removeIf([&trimmed](const MemoryFact &fact) { return fact.text.compare(trimmed, Qt::CaseInsensitive) == 0; });
    m_facts << MemoryFact{QUuid::createUuid(), trimmed, now()};
    save();
    Q_EMIT factsChanged();
}

int MemoryStore::forget(const QString &matching)
{
    const QString needle = matching.trimmed().toLower();
    if (needle.isEmpty())
        return 0;
    const qsizetype before = m_facts.size();
    m_facts.removeIf([&needle](const MemoryFact &fact) { return fact.text.toLower().contains(needle); });
    save();
    const int removed = int(before - m_facts.size());
    if (removed > 0)
        Q_EMIT factsChanged();
    return removed;
}

QByteArray MemoryStore::encode(const QList<MemoryFact> &facts)
{
    QJsonArray array;
    for (const MemoryFact &fact : facts) {
        // QJsonObject keeps its keys sorted: createdAt, id, text.
        QJsonObject object;
        object.insert(QLatin1StringView("createdAt"), double(fact.createdAt.toMSecsSinceEpoch()) / 1000.0 - referenceDateOffset);
        object.insert(QLatin1StringView("id"), uuidText(fact.id));
        object.insert(QLatin1StringView("text"), fact.text);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

std::optional<QList<MemoryFact>> MemoryStore::decode(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<MemoryFact> facts;
    for (const QJsonValue &value : document.array()) {
        auto fact = decodeFact(value);
        if (!fact)
            return std::nullopt;
        facts << *fact;
    }
    return facts;
}

void MemoryStore::save()
{
    if (m_leftAlone) {
        if (!m_refusalLogged)
            TESSALINE_LOG_ERROR(lcMemory, "the remembered facts are not saved: their file was not read");
        m_refusalLogged = true;
        return;
    }
    // The folder only the user may enter; its own parents as they come.
    const QFileInfo info(m_filePath);
    const QString folder = info.absolutePath();
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        if (!QDir().mkdir(folder, ownerOnlyFolder))
            TESSALINE_LOG_ERROR(lcMemory, "the folder of the remembered facts could not be made");
    }
    if (m_keepAside) {
        // The file itself moves, beside where it is: a link to it stays.
        const QString file = writtenPath(m_filePath);
        const QString aside = file + QStringLiteral(".unreadable-")
            + now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        if (!QFile::rename(file, aside) && QFile::exists(file)) {
            // Never written over: the facts stay in memory until it moves.
            TESSALINE_LOG_ERROR(lcMemory, "the unreadable file of remembered facts could not be kept aside; not saved");
            return;
        }
        m_keepAside = false;
    }
    if (const auto written = writeFileAtomically(m_filePath, encode(m_facts), {.permissions = ownerOnlyFile}); !written)
        TESSALINE_LOG_ERROR(lcMemory, "the remembered facts could not be saved: %1", written.error().detail);
}

} // namespace Tessaline
