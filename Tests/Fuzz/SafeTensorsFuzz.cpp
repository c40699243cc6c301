// A safetensors file with a fuzzed header: the input up to its first 0x1E
// byte is the JSON header, the rest is the data after it (an input that
// starts with "~" is the whole file as it is). Whatever the header says, the
// file opens with every tensor inside the data, its bytes matching its shape
// and no two tensors overlapping, or it does not open and says why.

#include "FuzzSupport.h"

#include "LanguageModel/SafeTensors.h"

#include <QtEndian>

#include <algorithm>
#include <vector>

using namespace Tessaline;
using namespace Tessaline::LanguageModel;

namespace {

Fuzz::Scratch *scratch = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::silenceLogging();
    scratch = new Fuzz::Scratch;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray input = Fuzz::bytes(data, size);
    QByteArray file;
    if (input.startsWith('~')) {
        file = input.mid(1);
    } else {
        Fuzz::Fields fields(input);
        const QByteArray header = fields.next();
        const QByteArray payload = fields.rest();
        char length[8];
        qToLittleEndian<quint64>(quint64(header.size()), length);
        file = QByteArray(length, 8) + header + payload;
    }
    const QString path = scratch->filePath(QStringLiteral("model.safetensors"));
    scratch->write(QStringLiteral("model.safetensors"), file);

    // A header over the cap (here a small one, so inputs cross it) is not read.
    constexpr std::uint64_t cap = 4096;
    const auto opened = SafeTensorsFile::open(path, cap);
    if (file.size() >= 8 && qFromLittleEndian<quint64>(file.constData()) > cap
        && qFromLittleEndian<quint64>(file.constData()) <= quint64(file.size() - 8)) {
        FUZZ_CHECK(!opened && opened.error().message
                                  == QStringLiteral("The weights file “model.safetensors” is malformed: its header is larger than 4096 bytes."));
        return 0;
    }
    if (!opened) {
        FUZZ_CHECK(!opened.error().message.isEmpty());
        return 0;
    }
    const SafeTensorsFile &tensors = **opened;
    if (tensors.tensors().empty())
        return 0;
    // The tensors, in the order of their bytes, follow one another without
    // overlapping, and all of them fit in the data after the header.
    const auto byStart = [](const TensorView *a, const TensorView *b) { return a->data < b->data; };
    std::vector<const TensorView *> ordered;
    // An empty tensor takes no bytes, wherever its offset points.
    for (const TensorView &tensor : tensors.tensors())
        if (tensor.byteLength > 0)
            ordered.push_back(&tensor);
    if (ordered.empty())
        return 0;
    std::sort(ordered.begin(), ordered.end(), byStart);
    const quint64 headerLength = qFromLittleEndian<quint64>(file.constData());
    const std::byte *firstByte = ordered.front()->data;
    const std::size_t dataLength = std::size_t(file.size()) - 8 - std::size_t(headerLength);
    std::size_t covered = 0;
    for (const TensorView &tensor : tensors.tensors()) {
        FUZZ_CHECK(std::size_t(tensor.elementCount()) * dtypeSize(tensor.dtype) == tensor.byteLength);
        FUZZ_CHECK(tensors.find(tensor.name) != nullptr);
    }
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const TensorView &tensor = *ordered[i];
        if (i + 1 < ordered.size())
            FUZZ_CHECK(tensor.data + tensor.byteLength <= ordered[i + 1]->data);
        covered = std::size_t(tensor.data + tensor.byteLength - firstByte);
        // Every byte is there to be read.
        unsigned sum = 0;
        for (std::size_t b = 0; b < tensor.byteLength; ++b)
            sum += unsigned(tensor.data[b]);
        (void)sum;
    }
    FUZZ_CHECK(covered <= dataLength);
    return 0;
}
