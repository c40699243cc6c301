#include "Tessaline/Core/JsonFilePreferencesStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include "FileAccess/AtomicWrite.h"
#include "FileAccess/BoundedFile.h"
#include "FileAccess/WriteLeftovers.h"
#include "Tessaline/Core/Logging.h"

TESSALINE_LOGGING_CATEGORY(lcPreferencesStore, "Preferences")

namespace Tessaline {

namespace {

// Qt reads a text that begins with U+FEFF (a byte order mark) without the
// mark or with it, depending on how the file spelled the rest, and writes
// it back with the mark: such a key or text would not read back as it was
// read. The marks at the start of every key and text are dropped, so the
// values read are the ones a save writes and the next load reads again.
QString withoutMarks(QString text)
{
    qsizetype marks = 0;
    while (marks < text.size() && text.at(marks) == QChar(0xFEFF))
        ++marks;
    return marks ? text.mid(marks) : text;
}

QJsonValue asGiven(const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QJsonObject rebuilt;
        for (auto it = object.begin(); it != object.end(); ++it)
            rebuilt.insert(withoutMarks(it.key()), asGiven(it.value()));
        return rebuilt;
    }
    if (value.isArray()) {
        QJsonArray rebuilt;
        for (const QJsonValue &element : value.toArray())
            rebuilt.append(asGiven(element));
        return rebuilt;
    }
    if (value.isString())
        return withoutMarks(value.toString());
    return value;
}

} // namespace

JsonFilePreferencesStore::JsonFilePreferencesStore(QString folder, qint64 maximumSize)
    : m_folder(std::move(folder)), m_maximumSize(maximumSize)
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
    if (!m_swept.contains(domain)) {
        m_swept.insert(domain);
        for (const QString &leftover : removeWriteLeftoversOf(path))
            qCInfo(lcPreferencesStore, "removed what an interrupted save left: %s", qUtf8Printable(leftover));
    }
    // The user's file wherever a link leads (a folder of dotfiles).
    const auto read = readBoundedFile(path, FileBounds{m_maximumSize, FileLinks::followed, {}});
    if (!read && read.error().failure != FileReadError::Failure::missing) {
        // Said once, however often the domain is loaded while it stays so.
        const QString why = read.error().message();
        if (m_leftAlone.value(domain) != why)
            TESSALINE_LOG_ERROR(lcPreferencesStore, "preferences file not read and left as it is: %1", why);
        m_leftAlone.insert(domain, why);
        return std::nullopt;
    }
    m_leftAlone.remove(domain);
    if (!read)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*read, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // A name of its own: a file kept aside earlier in the same second
        // stays, and so does this one (a rename never replaces a file). The
        // file itself moves, beside where it is: a link to it stays, and
        // the next save writes where it leads.
        const QString file = writtenPath(path);
        const QString stamped = file + QStringLiteral(".unreadable-")
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        QString aside = stamped;
        for (int n = 2; QFileInfo::exists(aside); ++n)
            aside = stamped + QLatin1Char('-') + QString::number(n);
        if (QFile::rename(file, aside))
            TESSALINE_LOG_ERROR(lcPreferencesStore, "preferences file %1 is not a JSON object; kept as %2", path, aside);
        else
            TESSALINE_LOG_ERROR(lcPreferencesStore, "preferences file %1 is not a JSON object and cannot be moved aside", path);
        return std::nullopt;
    }
    return asGiven(document.object()).toObject();
}

std::expected<void, PreferencesStoreError> JsonFilePreferencesStore::save(const QString &domain, const QJsonObject &values)
{
    if (m_leftAlone.contains(domain)) {
        if (!m_refusalLogged.contains(domain)) {
            m_refusalLogged.insert(domain);
            TESSALINE_LOG_ERROR(lcPreferencesStore, "preferences for %1 are not saved: their file was not read", domain);
        }
        return std::unexpected(PreferencesStoreError::leftAlone);
    }
    QDir().mkpath(m_folder);
    // Through a link, into the file it leads to: the link stays.
    if (const auto written = writeFileAtomically(pathForDomain(domain), QJsonDocument(values).toJson(QJsonDocument::Indented));
        !written) {
        TESSALINE_LOG_ERROR(lcPreferencesStore, "cannot write preferences for %1: %2", domain, written.error().detail);
        return std::unexpected(PreferencesStoreError::writeFailed);
    }
    return {};
}

void JsonFilePreferencesStore::erase(const QString &domain)
{
    QFile::remove(pathForDomain(domain));
}

} // namespace Tessaline
