#pragma once

#include "Tessaline/Features/ImageGeneration/ImageGenerating.h"

#include <QPointer>

namespace Tessaline {

// Image generation through the backend, which runs the Gemini image model
// for the signed-in account: POST "/v1/images" with the prompt (and the
// style when one is given), the picture back as the body, re-encoded as PNG.
// Never retries; calls may overlap.
class GeminiImageProvider final : public ImageGenerating
{
public:
    // The most body bytes read; a longer answer is unreadable.
    static constexpr qint64 maxImageBytes = 12'582'912;
    // The largest bitmap decoded (4-byte pixels); a picture that declares a
    // bigger one is unreadable, however small its file.
    static constexpr qint64 maxDecodedBytes = qint64(128) * 1024 * 1024;

    // Without an account store nothing can be generated.
    explicit GeminiImageProvider(AuthStore *auth);

    [[nodiscard]] QCoro::Task<std::expected<QByteArray, ImageGenFailure>>
    generate(QString prompt, std::optional<QString> style) override;

    // The request body.
    [[nodiscard]] static QByteArray body(const QString &prompt, const std::optional<QString> &style);
    // The picture in any format the image readers know, as PNG; nothing
    // when it cannot be read within the limits.
    [[nodiscard]] static std::optional<QByteArray> toPng(const QByteArray &image);
    // The sentence of a refusal: "error"."message" when it is text that is
    // not blank, else the generic one.
    [[nodiscard]] static ImageGenError refusal(const QByteArray &body);

private:
    QPointer<AuthStore> m_auth;
};

} // namespace Tessaline
