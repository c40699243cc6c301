#pragma once

#include <QString>

namespace Tessaline::LanguageModel {

// Why a model could not be loaded or run. Model files come from outside, so
// every way they can be wrong ends here, with a sentence that names the file
// and what is wrong with it.
enum class ModelErrorKind {
    missingFile,       // a file the directory must hold is not there
    unreadableFile,    // a file exists but cannot be opened or mapped
    malformedTensors,  // a safetensors file breaks its own format
    malformedConfig,   // config.json, generation_config.json or the index is not what it must be
    unsupportedModel,  // a well-formed model this decoder does not run
    missingTensor,     // a weight the architecture needs is absent
    tensorMismatch,    // a weight has the wrong shape or type for the configuration
    invalidInput,      // a token id outside the vocabulary, or an empty input
};

struct ModelError
{
    ModelErrorKind kind;
    QString message;
};

} // namespace Tessaline::LanguageModel
