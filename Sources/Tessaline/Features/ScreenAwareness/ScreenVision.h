#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>

#include "Tessaline/Core/Coroutines.h"

#include <expected>
#include <optional>

namespace Tessaline {

class AuthStore;

// The vision service's answer about one screenshot.
struct ScreenAnalysis
{
    struct Highlight
    {
        // Normalised to the image that was sent.
        QRectF normalizedRect;
        std::optional<QString> label;
        std::optional<int> step;
    };

    QString answer;
    QList<Highlight> highlights;
};

namespace ScreenVision {

// Asks the backend's vision service about a screenshot ("gather" or
// "answer"), with the account's bearer token. Fails with a short lower-case
// phrase naming the problem, or the service's own message. The request
// itself comes with the screen tools; until then every question fails
// plainly, and callers fall back as they do for any failure.
[[nodiscard]] QCoro::Task<std::expected<ScreenAnalysis, QString>> analyze(QByteArray pngData, QString question,
                                                                          AuthStore *auth, bool gathering);

} // namespace ScreenVision

} // namespace Tessaline
