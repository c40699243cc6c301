#pragma once

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Core/TransportError.h"

#include <QByteArray>
#include <QString>

#include "Tessaline/Core/Coroutines.h"

#include <expected>
#include <optional>
#include <variant>

namespace Tessaline {

// A failed image generation of its own; the message is its sentence.
struct ImageGenError
{
    enum class Kind {
        // Nothing to generate with (no account session).
        unavailable,
        // The backend refused or sent something unusable.
        failed,
    };
    Kind kind = Kind::failed;
    QString message;

    [[nodiscard]] static ImageGenError unavailable()
    {
        return {Kind::unavailable, QStringLiteral("Sign in to use Gemini image generation.")};
    }
    [[nodiscard]] static ImageGenError failed(QString message) { return {Kind::failed, std::move(message)}; }
    [[nodiscard]] static ImageGenError unreadable() { return failed(QStringLiteral("Gemini returned an unreadable image.")); }
    [[nodiscard]] static ImageGenError generic()
    {
        return failed(QStringLiteral("Gemini image generation failed. Try again."));
    }
    friend bool operator==(const ImageGenError &, const ImageGenError &) = default;
};

// Why no image came: the generator's own failure, or the session's or the
// transport's error, passed on unchanged.
using ImageGenFailure = std::variant<ImageGenError, AuthStore::AuthError, TransportError>;
[[nodiscard]] QString describe(const ImageGenFailure &failure);

// Turns a prompt (and a style) into a picture: PNG bytes.
class ImageGenerating
{
public:
    virtual ~ImageGenerating() = default;

    [[nodiscard]] virtual QCoro::Task<std::expected<QByteArray, ImageGenFailure>>
    generate(QString prompt, std::optional<QString> style) = 0;
};

} // namespace Tessaline
