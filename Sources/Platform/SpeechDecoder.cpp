#include "Platform/SpeechDecoder.h"

namespace Tessaline::Platform {

std::expected<void, SpeechDecoderError> SpeechDecoder::startUtterance()
{
    return std::unexpected(SpeechDecoderError{couldNotTranscribe});
}

std::expected<SpeechDecoderProgress, SpeechDecoderError> SpeechDecoder::continueUtterance(std::span<const float>)
{
    return std::unexpected(SpeechDecoderError{couldNotTranscribe});
}

std::expected<QString, SpeechDecoderError> SpeechDecoder::endUtterance()
{
    return std::unexpected(SpeechDecoderError{couldNotTranscribe});
}

} // namespace Tessaline::Platform
