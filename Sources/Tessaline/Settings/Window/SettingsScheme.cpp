#include "Tessaline/Settings/Window/SettingsScheme.h"

#include "Tessaline/Core/Logging.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

TESSALINE_LOGGING_CATEGORY(lcSettingsScheme, "SettingsWindow")

namespace Tessaline {

namespace {
bool registered = false;
} // namespace

bool SettingsScheme::isRegistered()
{
    return registered;
}

void SettingsScheme::registerScheme()
{
    if (registered)
        return;
    registered = true;
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure (a secure context), and fetched with CORS so that the page's
    // script modules load.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

SettingsScheme::SettingsScheme(QString folder, QObject *parent) : QWebEngineUrlSchemeHandler(parent), m_folder(std::move(folder))
{
}

std::optional<QString> SettingsScheme::resolve(const QString &folder, const QString &path)
{
    if (folder.isEmpty() || path.isEmpty() || path.contains(QChar(0)))
        return std::nullopt;
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return std::nullopt;
    const QFileInfo file(root + QLatin1Char('/') + path);
    const QString resolved = file.canonicalFilePath();
    if (resolved.isEmpty() || !resolved.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    const QFileInfo target(resolved);
    if (!target.isFile() || !target.isReadable())
        return std::nullopt;
    return resolved;
}

std::optional<QByteArray> SettingsScheme::contentType(const QString &file)
{
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix == QLatin1String("html"))
        return QByteArrayLiteral("text/html");
    if (suffix == QLatin1String("js") || suffix == QLatin1String("mjs"))
        return QByteArrayLiteral("text/javascript");
    if (suffix == QLatin1String("css"))
        return QByteArrayLiteral("text/css");
    if (suffix == QLatin1String("json"))
        return QByteArrayLiteral("application/json");
    if (suffix == QLatin1String("png"))
        return QByteArrayLiteral("image/png");
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return QByteArrayLiteral("image/jpeg");
    if (suffix == QLatin1String("svg"))
        return QByteArrayLiteral("image/svg+xml");
    if (suffix == QLatin1String("webp"))
        return QByteArrayLiteral("image/webp");
    if (suffix == QLatin1String("woff2"))
        return QByteArrayLiteral("font/woff2");
    return std::nullopt;
}

void SettingsScheme::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    if (job->requestMethod() != QByteArrayLiteral("GET") || url.host() != host) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString path = url.path(QUrl::FullyDecoded);
    QByteArray body;
    QByteArray type;
    if (path == channelScriptPath) {
        QFile script(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        if (!script.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        body = script.readAll();
        type = QByteArrayLiteral("text/javascript");
    } else {
        const auto file = resolve(m_folder, path);
        const auto kind = file ? contentType(*file) : std::nullopt;
        if (!file || !kind) {
            qCInfo(lcSettingsScheme) << "refused a request of the settings page, path length" << path.size();
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        QFile content(*file);
        if (!content.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        body = content.readAll();
        type = *kind;
    }
    auto *buffer = new QBuffer(job);
    buffer->setData(body);
    buffer->open(QIODevice::ReadOnly);
    job->reply(type, buffer);
}

} // namespace Tessaline
