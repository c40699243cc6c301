#include "Tessaline/Features/Memory/MemoryStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <optional>

namespace Tessaline {

namespace {

// Seconds between 1970-01-01 and 2001-01-01, UTC.
constexpr double referenceDateOffset = 978307200.0;

std::optional<MemoryFact> decodeFact(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue createdAt = object.value(QLatin1StringView("createdAt"));
    const QJsonValue id = object.value(QLatin1StringView("id"));
    const QJsonValue text = object.value(QLatin1StringView("text"));
    if (!createdAt.isDouble() || !id.isString() || !text.isString() || !std::isfinite(createdAt.toDouble()))
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(id.toString());
    if (uuid.isNull() || id.toString().size() != 36)
        return std::nullopt;
    const double milliseconds = (createdAt.toDouble() + referenceDateOffset) * 1000.0;
    return MemoryFact{uuid, text.toString(), QDateTime::fromMSecsSinceEpoch(qint64(std::llround(milliseconds)), Qt::UTC)};
}

QList<MemoryFact> readFacts(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QList<MemoryFact> facts;
    for (const QJsonValue &value : document.array()) {
        auto fact = decodeFact(value);
        if (!fact)
            return {};
        facts << *fact;
    }
    return facts;
}

} // namespace

QString MemoryStore::defaultFilePath()
{
    return QDir::home().filePath(QStringLiteral(".tessaline/memory.json"));
}

MemoryStore::MemoryStore(QString filePath, QObject *parent)
    : QObject(parent), m_filePath(std::move(filePath)), m_facts(readFacts(m_filePath))
{
}

MemoryStore::~MemoryStore() = default;

QStringList MemoryStore::texts() const
{
    QStringList texts;
    for (const MemoryFact &fact : m_facts)
        texts << fact.text;
    return texts;
}

} // namespace Tessaline
