// A model manifest or a ".verified" marker from anywhere: the manifest
// decodes or fails whole, with safe paths judged as such; a marker with
// sizes writes back as itself.

#include "Tessaline/Speech/LocalSpeechModels.h"

#include <cstdint>
#include <cstdlib>

using Tessaline::LocalSpeechModel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto models = LocalSpeechModel::decodeManifest(bytes)) {
        for (const LocalSpeechModel &model : *models)
            for (const LocalSpeechModel::File &file : model.files) {
                if (file.bytes && *file.bytes < 0)
                    std::abort();
                if (LocalSpeechModel::safeRelativePath(file.path) && file.path.split(u'/').contains(QStringLiteral("..")))
                    std::abort();
            }
    }
    const auto marker = LocalSpeechModel::Marker::decode(bytes);
    for (const qint64 bytesOfFile : marker.sizes)
        if (bytesOfFile < 0)
            std::abort();
    if (!marker.sizes.isEmpty()) {
        const auto again = LocalSpeechModel::Marker::decode(marker.encoded());
        if (again.commit != marker.commit || again.sizes != marker.sizes)
            std::abort();
    }
    return 0;
}
