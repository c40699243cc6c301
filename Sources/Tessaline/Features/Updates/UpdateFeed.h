#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/Updates/UpdateFramework.h"

#include <QByteArray>
#include <QUrl>

#include <expected>

namespace Tessaline {

class HttpSession;

// The update feed: a small JSON document ("version", "build" and the https
// "releasePage" of the newest release) at the feed address, and beside it,
// at the address plus ".sig", the Base64 of its detached Ed25519 signature.
// The signature is checked over the document's exact bytes before anything
// in the document is read.
namespace UpdateFeed {

inline constexpr Duration requestTimeout = std::chrono::seconds(30);

// The feed's document for a signature check: true when `signature` (the
// ".sig" file's text) signs `document` with `publicKey` (32 bytes).
[[nodiscard]] bool isSignedBy(const QByteArray &document, const QByteArray &signature, const QByteArray &publicKey);

// Reads a verified document; an unreadable or incomplete one is an error.
[[nodiscard]] std::expected<UpdateFramework::Item, UpdateFramework::Error> parse(const QByteArray &document);

// Fetches the document and its signature, checks the signature, then reads
// the document. Every release is information-only: an installed package
// cannot replace itself.
[[nodiscard]] QCoro::Task<std::expected<UpdateFramework::Item, UpdateFramework::Error>>
fetch(HttpSession &http, QUrl feed, QByteArray publicKey);

// Whether `item` is newer than the running build: by build number when
// both have one, else by version.
[[nodiscard]] bool isNewer(const UpdateFramework::Item &item, const std::optional<QString> &runningVersion,
                           const std::optional<QString> &runningBuild);

// The errors the feed reports, with their sentences.
[[nodiscard]] UpdateFramework::Error error(UpdateFramework::Error::Code code);

} // namespace UpdateFeed

} // namespace Tessaline
