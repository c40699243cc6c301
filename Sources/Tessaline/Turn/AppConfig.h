#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace Tessaline {

class Preferences;

// Where the backend is and which OAuth client the Google sign-in uses. Every
// lookup reads the environment and the preferences afresh, so a changed
// preference takes effect with the next request. There is no built-in Google
// client identifier or secret.
class AppConfig
{
public:
    // Reads one environment variable; nothing when it is not set.
    using Environment = std::function<std::optional<QString>(const QString &name)>;

    static inline const QString backendBaseURLKey = QStringLiteral("Tessaline.backendBaseURL");
    static inline const QString googleClientIDKey = QStringLiteral("Tessaline.googleClientID");
    static inline const QString googleClientSecretKey = QStringLiteral("Tessaline.googleClientSecret");
    static inline const QString googleClientIDVariable = QStringLiteral("GOOGLE_CLIENT_ID");
    static inline const QString googleClientSecretVariable = QStringLiteral("GOOGLE_CLIENT_SECRET");
    static inline const QString googleAPIHostKey = QStringLiteral("Tessaline.googleAPIHost");
    static inline const QString connectPageHostKey = QStringLiteral("Tessaline.managedConnectHost");
    static inline const QString googleOAuthBaseURLKey = QStringLiteral("Tessaline.googleOAuthBaseURL");

    explicit AppConfig(const Preferences &defaults, Environment environment = processEnvironment());

    // The preference "Tessaline.backendBaseURL", trimmed, when it is a usable
    // base address; otherwise the built-in default. Usable means https with a
    // host, or plain http to a loopback host only (anything else would carry
    // the session's tokens in the clear).
    [[nodiscard]] QUrl backendBaseURL() const;
    // "GOOGLE_CLIENT_ID", else "Tessaline.googleClientID"; blank counts as unset.
    [[nodiscard]] std::optional<QString> googleClientID() const;
    // "GOOGLE_CLIENT_SECRET", else "Tessaline.googleClientSecret".
    [[nodiscard]] std::optional<QString> googleClientSecret() const;

    // The host of Google's REST APIs: "Tessaline.googleAPIHost" when it is a
    // plain host name, else the built-in one. The Google clients address it
    // over https and the backend's read proxy carries requests to it only.
    [[nodiscard]] QString googleAPIHost() const;
    // "https://" and the Google API host.
    [[nodiscard]] QUrl googleAPIBaseURL() const;
    // The host of the integration platform's connect pages, the only one a
    // connect link may open: "Tessaline.managedConnectHost", else built in.
    [[nodiscard]] QString connectPageHost() const;

    // Where a development build finds a stand-in for Google's sign-in
    // ("Tessaline.googleOAuthBaseURL"): honoured only for an http or https
    // address on a loopback host, so that no stored value can send the
    // user's sign-in to another machine; nothing otherwise.
    [[nodiscard]] std::optional<QUrl> googleOAuthBaseURL() const;

    [[nodiscard]] static QString builtInGoogleAPIHost();
    [[nodiscard]] static QString builtInConnectPageHost();

    // The backend address this build was configured with.
    [[nodiscard]] static QUrl builtInBackendBaseURL();
    [[nodiscard]] static bool isUsableBaseURL(const QUrl &url);
    [[nodiscard]] static Environment processEnvironment();

private:
    [[nodiscard]] std::optional<QString> lookup(const QString &variable, const QString &key) const;
    [[nodiscard]] QString host(const QString &key, const QString &builtIn) const;

    const Preferences &m_defaults;
    Environment m_environment;
};

} // namespace Tessaline
