#pragma once

#include "Platform/SpeechDecoder.h"

#include "SpeechModel/TransducerModel.h"

#include <QString>

#include <expected>
#include <memory>

namespace Tessaline {

// The one `.nemo` checkpoint of a role's directory, loaded, with its time and
// mapped weights logged as "the <what> loaded …"; the reason when it can't
// be (empty: the directory holds no checkpoint).
[[nodiscard]] std::expected<std::unique_ptr<SpeechModel::TransducerModel>, QString>
loadTransducerIn(const QString &modelDirectory, const SpeechModel::LoadOptions &options, const char *what);

// The accurate recogniser over a transducer checkpoint of the role's
// directory (the one `.nemo` file there): each transcription a fresh
// utterance through the whole network. One thread at a time (the accurate
// runtime's).
class TransducerSpeechDecoder : public Platform::SpeechDecoder
{
public:
    [[nodiscard]] static std::expected<std::unique_ptr<Platform::SpeechDecoder>, Platform::SpeechDecoderError>
    load(const QString &modelDirectory, const SpeechModel::LoadOptions &options = {});

    [[nodiscard]] std::expected<QString, Platform::SpeechDecoderError> transcribe(std::span<const float> samples) override;

    [[nodiscard]] SpeechModel::TransducerModel &model() { return *m_model; }

private:
    explicit TransducerSpeechDecoder(std::unique_ptr<SpeechModel::TransducerModel> model);
    std::unique_ptr<SpeechModel::TransducerModel> m_model;
};

} // namespace Tessaline
