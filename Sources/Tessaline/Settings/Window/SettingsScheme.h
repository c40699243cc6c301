#pragma once

#include <QByteArray>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

#include <optional>

namespace Tessaline {

// The settings page's own URL scheme: "tessaline-settings://settings/…"
// serves the files of the page's folder and the web channel's script, and
// nothing else.
class SettingsScheme : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    static inline const QByteArray name = QByteArrayLiteral("tessaline-settings");
    static inline const QString host = QStringLiteral("settings");
    // Where the web channel's script is served.
    static inline const QString channelScriptPath = QStringLiteral("/qwebchannel.js");

    // Registers the scheme with the web engine: before the application
    // object exists, once per process.
    static void registerScheme();
    // Whether registerScheme() ran in this process: without it the page
    // cannot load, and no settings window is made.
    [[nodiscard]] static bool isRegistered();

    // `folder`: the page's folder (the resources' "SettingsDesign").
    explicit SettingsScheme(QString folder, QObject *parent = nullptr);

    // The file a request path names: a regular file inside `folder` once
    // every link and "." or ".." is resolved; nothing otherwise.
    [[nodiscard]] static std::optional<QString> resolve(const QString &folder, const QString &path);
    // The content type a file is served with; nothing for a kind the page
    // does not use.
    [[nodiscard]] static std::optional<QByteArray> contentType(const QString &file);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    QString m_folder;
};

} // namespace Tessaline
