#pragma once

#include <QString>

namespace Tessaline::SpeechModel {

// Why a voice model could not be read or run. A `.nemo` file comes from
// outside, so every way it can be wrong ends here, with one sentence for the
// user that says what is wrong with it; callers show it unchanged.
enum class SpeechModelErrorKind {
    missingFile,       // the model file (or a member the model needs) is not there
    unreadableFile,    // the file exists but cannot be opened, mapped or unpacked
    malformedArchive,  // the tar archive around the model breaks its format or is cut short
    malformedWeights,  // the weights (a PyTorch checkpoint) break their format or hold more than tensors
    malformedConfig,   // model_config.yaml is not what it must be
    unsupportedModel,  // a well-formed model this runtime does not run
    missingTensor,     // a weight the architecture needs is absent
    tensorMismatch,    // a weight has the wrong shape or type for the configuration
    invalidInput,      // audio or tokens the model cannot take
};

struct SpeechModelError
{
    SpeechModelErrorKind kind;
    QString message;
};

} // namespace Tessaline::SpeechModel
