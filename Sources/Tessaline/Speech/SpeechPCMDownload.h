#pragma once

#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Speech/OrderedSpeechAudioQueue.h"

#include <QByteArray>

#include <memory>
#include <optional>

namespace Tessaline {

// The transport of one spoken phrase: a streamed request whose body (raw
// 16-bit mono samples at 24,000 Hz) is handed out block by block as it
// arrives, unchanged and unaligned. Only an HTTP 200 whose
// "X-Audio-Sample-Rate" is exactly "24000" is accepted; any other answer is
// TransportError::badServerResponse before a byte of its body is read. The
// request's time-out is an inactivity limit on the session's clock; replies
// are never cached. Destroying the download, or cancel(), abandons it.
class SpeechPCMDownload final : public SpeechAudioStream
{
public:
    static inline const QByteArray sampleRateHeader = QByteArrayLiteral("X-Audio-Sample-Rate");
    static inline const QByteArray acceptedSampleRate = QByteArrayLiteral("24000");

    // Starts the request at once.
    [[nodiscard]] static std::unique_ptr<SpeechPCMDownload> open(HttpSession &http, const HttpRequest &request);

    [[nodiscard]] QCoro::Task<std::expected<QByteArray, TransportError>> next() override;
    void cancel() override;

private:
    explicit SpeechPCMDownload(std::unique_ptr<HttpStream> stream) : m_stream(std::move(stream)) {}

    std::unique_ptr<HttpStream> m_stream;
    bool m_accepted = false;
    std::optional<TransportError> m_refusal;
};

} // namespace Tessaline
