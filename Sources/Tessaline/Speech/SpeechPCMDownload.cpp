#include "Tessaline/Speech/SpeechPCMDownload.h"

namespace Tessaline {

std::unique_ptr<SpeechPCMDownload> SpeechPCMDownload::open(HttpSession &http, const HttpRequest &request)
{
    return std::unique_ptr<SpeechPCMDownload>(new SpeechPCMDownload(http.open(request)));
}

QCoro::Task<std::expected<QByteArray, TransportError>> SpeechPCMDownload::next()
{
    if (!m_accepted) {
        const auto head = co_await m_stream->head();
        if (!head)
            co_return std::unexpected(head.error());
        if (head->status != 200 || head->header(sampleRateHeader) != acceptedSampleRate) {
            m_stream->cancel();
            co_return std::unexpected(TransportError{
                TransportError::badServerResponse,
                QStringLiteral("The speech endpoint answered %1 at a sample rate of \"%2\".")
                    .arg(head->status)
                    .arg(QString::fromLatin1(head->header(sampleRateHeader)))});
        }
        m_accepted = true;
    }
    co_return co_await m_stream->next();
}

void SpeechPCMDownload::cancel()
{
    m_stream->cancel();
}

} // namespace Tessaline
