#pragma once

#include "Tessaline/Core/Clock.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace Tessaline {

// What the build says about itself and its update feed: the version and
// build number, the feed's address and the Ed25519 public key its signature
// is checked with (both build settings, empty by default), and the update
// defaults.
struct UpdateBundle
{
    std::optional<QString> shortVersion;
    std::optional<QString> build;
    QString feedURL;
    // 44 characters of Base64: a 32-byte Ed25519 public key.
    QString publicKey;
    bool automaticChecks = false;
    bool automaticDownload = false;
    Duration checkInterval = std::chrono::seconds(86400);

    // The running program's.
    [[nodiscard]] static UpdateBundle current();

    // A feed counts only when its address is https (or http to a loopback
    // host) and its key is 44 Base64 characters of 32 bytes; anything else
    // is no feed, and is logged.
    [[nodiscard]] bool isConfigured() const;
    [[nodiscard]] std::optional<QUrl> feed() const;
    [[nodiscard]] std::optional<QByteArray> key() const;
};

} // namespace Tessaline
