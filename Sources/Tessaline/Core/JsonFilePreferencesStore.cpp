#include "Tessaline/Core/JsonFilePreferencesStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include "Tessaline/Core/Logging.h"
#include <QSaveFile>
#include <QStandardPaths>

TESSALINE_LOGGING_CATEGORY(lcPreferencesStore, "Preferences")

namespace Tessaline {

JsonFilePreferencesStore::JsonFilePreferencesStore(QString folder) : m_folder(std::move(folder))
{
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString JsonFilePreferencesStore::pathForDomain(const QString &domain) const
{
    return QDir(m_folder).filePath(domain + QStringLiteral(".json"));
}

std::optional<QJsonObject> JsonFilePreferencesStore::load(const QString &domain)
{
    const QString path = pathForDomain(domain);
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        TESSALINE_LOG_ERROR(lcPreferencesStore, "cannot read preferences file %1: %2", path, file.errorString());
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // A name of its own: a file kept aside earlier in the same second
        // stays, and so does this one (a rename never replaces a file).
        const QString stamped = path + QStringLiteral(".unreadable-")
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        QString aside = stamped;
        for (int n = 2; QFileInfo::exists(aside); ++n)
            aside = stamped + QLatin1Char('-') + QString::number(n);
        if (QFile::rename(path, aside))
            TESSALINE_LOG_ERROR(lcPreferencesStore, "preferences file %1 is not a JSON object; kept as %2", path, aside);
        else
            TESSALINE_LOG_ERROR(lcPreferencesStore, "preferences file %1 is not a JSON object and cannot be moved aside", path);
        return std::nullopt;
    }
    return document.object();
}

std::expected<void, PreferencesStoreError> JsonFilePreferencesStore::save(const QString &domain, const QJsonObject &values)
{
    QDir().mkpath(m_folder);
    QSaveFile file(pathForDomain(domain));
    if (!file.open(QIODevice::WriteOnly)) {
        TESSALINE_LOG_ERROR(lcPreferencesStore, "cannot write preferences for %1: %2", domain, file.errorString());
        return std::unexpected(PreferencesStoreError::writeFailed);
    }
    file.write(QJsonDocument(values).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        TESSALINE_LOG_ERROR(lcPreferencesStore, "cannot write preferences for %1: %2", domain, file.errorString());
        return std::unexpected(PreferencesStoreError::writeFailed);
    }
    return {};
}

void JsonFilePreferencesStore::erase(const QString &domain)
{
    QFile::remove(pathForDomain(domain));
}

} // namespace Tessaline
