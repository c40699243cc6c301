#pragma once

#include <QJsonObject>
#include <QString>

namespace Tessaline::Testing {

// JWT-shaped test tokens: "header.payload.signature" with the claims given,
// no real signature. Good for every reader that only looks at the claims.
namespace TestTokens {

[[nodiscard]] QString make(const QJsonObject &claims);
// The claims of a token made by make() (or any JWT); empty when unreadable.
[[nodiscard]] QJsonObject claims(const QString &token);

} // namespace TestTokens

} // namespace Tessaline::Testing
