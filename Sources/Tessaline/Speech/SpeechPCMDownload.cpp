#include "Tessaline/Speech/SpeechPCMDownload.h"

namespace Tessaline {

std::unique_ptr<SpeechPCMDownload> SpeechPCMDownload::open(HttpSession &http, const HttpRequest &request)
{
    return std::unique_ptr<SpeechPCMDownload>(new SpeechPCMDownload(http.open(request)));
}

QCoro::Task<std::expected<QByteArray, TransportError>> SpeechPCMDownload::next()
{
    if (!m_accepted && m_stream) {
        const auto head = co_await m_stream->head();
        if (!head)
            co_return std::unexpected(head.error());
        if (head->status != 200 || head->header(sampleRateHeader) != acceptedSampleRate) {
            // Letting the stream go abandons the request; no body is read.
            m_refusal = TransportError{TransportError::badServerResponse,
                                       QStringLiteral("The speech endpoint answered %1 at a sample rate of \"%2\".")
                                           .arg(head->status)
                                           .arg(QString::fromLatin1(head->header(sampleRateHeader)))};
            m_stream.reset();
        } else {
            m_accepted = true;
        }
    }
    if (!m_stream)
        co_return std::unexpected(m_refusal.value_or(
            TransportError{TransportError::cancelled, QStringLiteral("The request was cancelled.")}));
    co_return co_await m_stream->next();
}

void SpeechPCMDownload::cancel()
{
    if (m_stream)
        m_stream->cancel();
}

} // namespace Tessaline
