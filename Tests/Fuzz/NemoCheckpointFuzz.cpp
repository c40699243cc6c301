// A voice model's `.nemo` file with fuzzed parts. The input is
// model_config.yaml, 0x1E, then data.pkl and the storages "0", "1", … of the
// weights, each as a 32-bit little-endian length and its bytes; the
// target builds the zip PyTorch
// writes around them and the tar NeMo writes around that (gzip-compressed
// when a first field "z" comes before them). An input that starts with "~"
// is the whole .nemo file as it is; one that starts with "!" is the whole
// weights zip, put into a tar. Whatever the bytes, the archive opens with
// safe, distinct member names or says why; the settings parse or say why;
// the weights read with every tensor a view of exactly its elements inside
// the weights, or say why; and nothing runs.

#include "FuzzSupport.h"

#include "SpeechModel/NemoArchive.h"
#include "SpeechModel/NemoConfig.h"
#include "SpeechModel/TorchCheckpoint.h"

#include <QSet>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>

using namespace Tessaline;
using namespace Tessaline::SpeechModel;

namespace {

Fuzz::Scratch *scratch = nullptr;

// The caps the target reads with: small, so that inputs cross them.
constexpr qint64 cap = 4096;

void little(QByteArray &out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// A zip of stored entries, as PyTorch writes its checkpoints.
QByteArray zipOf(const QList<std::pair<QByteArray, QByteArray>> &entries)
{
    QByteArray zip;
    QByteArray directory;
    for (const auto &[name, data] : entries) {
        const auto crc = quint32(::crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
        const auto offset = quint64(zip.size());
        little(zip, 0x04034b50, 4);
        little(zip, 20, 2);
        little(zip, 0, 2);
        little(zip, 0, 2);
        little(zip, 0, 4);
        little(zip, crc, 4);
        little(zip, quint64(data.size()), 4);
        little(zip, quint64(data.size()), 4);
        little(zip, quint64(name.size()), 2);
        little(zip, 0, 2);
        zip += name + data;
        little(directory, 0x02014b50, 4);
        little(directory, 20, 2);
        little(directory, 20, 2);
        little(directory, 0, 2);
        little(directory, 0, 2);
        little(directory, 0, 4);
        little(directory, crc, 4);
        little(directory, quint64(data.size()), 4);
        little(directory, quint64(data.size()), 4);
        little(directory, quint64(name.size()), 2);
        little(directory, 0, 2); // extra field
        little(directory, 0, 2); // comment
        little(directory, 0, 2); // disk
        little(directory, 0, 2); // internal attributes
        little(directory, 0, 4); // external attributes
        little(directory, offset, 4);
        directory += name;
    }
    const auto directoryOffset = quint64(zip.size());
    zip += directory;
    little(zip, 0x06054b50, 4);
    little(zip, 0, 4);
    little(zip, quint64(entries.size()), 2);
    little(zip, quint64(entries.size()), 2);
    little(zip, quint64(directory.size()), 4);
    little(zip, directoryOffset, 4);
    little(zip, 0, 2);
    return zip;
}

// A ustar tar of regular files (and folders, named with a final "/"), as
// Python's tarfile writes NeMo's.
QByteArray tarOf(const QList<std::pair<QByteArray, QByteArray>> &members)
{
    QByteArray tar;
    for (const auto &[name, data] : members) {
        QByteArray header(512, '\0');
        const auto field = [&](int at, const QByteArray &value) { header.replace(at, value.size(), value); };
        field(0, name.left(99));
        field(100, "0000644");
        field(108, "0000000");
        field(116, "0000000");
        field(124, QByteArray::number(data.size(), 8).rightJustified(11, '0'));
        field(136, "00000000000");
        field(148, "        ");
        header[156] = name.endsWith('/') ? '5' : '0';
        field(257, QByteArray("ustar\0" "00", 8));
        unsigned sum = 0;
        for (const char c : header)
            sum += static_cast<unsigned char>(c);
        field(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
        tar += header + data + QByteArray((512 - data.size() % 512) % 512, '\0');
    }
    return tar + QByteArray(1024, '\0');
}

QByteArray gzipOf(const QByteArray &bytes)
{
    z_stream stream{};
    QByteArray out(qsizetype(::compressBound(uLong(bytes.size())) + 64), '\0');
    FUZZ_CHECK(::deflateInit2(&stream, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) == Z_OK);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    FUZZ_CHECK(::deflate(&stream, Z_FINISH) == Z_STREAM_END);
    out.resize(qsizetype(stream.total_out));
    ::deflateEnd(&stream);
    return out;
}

QList<std::pair<QByteArray, QByteArray>> nemoMembers(const QByteArray &yaml, const QByteArray &weights)
{
    return {{"./", {}}, {"./model_config.yaml", yaml}, {"./model_weights.ckpt", weights}};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::silenceLogging();
    scratch = new Fuzz::Scratch;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    scratch->clear();
    const QByteArray input = Fuzz::bytes(data, size);
    QByteArray file;
    std::optional<qsizetype> pickleSize;
    if (input.startsWith('~')) {
        file = input.mid(1);
    } else if (input.startsWith('!')) {
        file = tarOf(nemoMembers("{}", input.mid(1)));
    } else {
        Fuzz::Fields fields(input);
        QByteArray yaml = fields.next();
        const bool compressed = yaml == "z";
        if (compressed)
            yaml = fields.next();
        // The binary parts, each a 32-bit little-endian length and its
        // bytes (the last one cut at the end of the input).
        const QByteArray rest = fields.rest();
        QList<QByteArray> parts;
        for (qsizetype at = 0; at < rest.size() && parts.size() < 65;) {
            const qsizetype left = rest.size() - at;
            const qsizetype length = left < 4 ? 0 : std::min<qsizetype>(qFromLittleEndian<quint32>(rest.constData() + at), left - 4);
            parts.append(rest.mid(at + 4, length));
            at += 4 + length;
        }
        const QByteArray pickle = parts.value(0);
        pickleSize = pickle.size();
        QList<std::pair<QByteArray, QByteArray>> entries{{"archive/data.pkl", pickle}};
        for (qsizetype key = 1; key < parts.size(); ++key)
            entries.append(std::pair<QByteArray, QByteArray>("archive/data/" + QByteArray::number(key - 1), parts[key]));
        entries.append(std::pair<QByteArray, QByteArray>("archive/version", "3\n"));
        file = tarOf(nemoMembers(yaml, zipOf(entries)));
        if (compressed)
            file = gzipOf(file);
    }
    scratch->write(QStringLiteral("model.nemo"), file);

    auto archive = NemoArchive::open(scratch->filePath(QStringLiteral("model.nemo")), scratch->path());
    if (!archive) {
        FUZZ_CHECK(!archive.error().message.isEmpty());
        return 0;
    }
    QSet<QString> names;
    for (const QString &name : archive->members()) {
        FUZZ_CHECK(!name.isEmpty() && !name.startsWith(u'/') && !name.startsWith(QLatin1String("./")));
        FUZZ_CHECK(!name.split(u'/').contains(QStringLiteral("..")));
        FUZZ_CHECK(!names.contains(name));
        names.insert(name);
        FUZZ_CHECK(archive->memberSize(name) >= 0);
    }

    const auto yaml = archive->readMember(NemoArchive::configMember, cap);
    if (yaml) {
        FUZZ_CHECK(yaml->size() == archive->memberSize(NemoArchive::configMember) && yaml->size() <= cap);
        const auto config = NemoModelConfig::parse(*yaml);
        if (config) {
            FUZZ_CHECK(config->encoder.dModel % config->encoder.nHeads == 0);
            FUZZ_CHECK(config->preprocessor.windowLength >= 1 && config->preprocessor.nFft >= config->preprocessor.windowLength);
        } else {
            FUZZ_CHECK(!config.error().message.isEmpty());
        }
    } else if (archive->memberSize(NemoArchive::configMember) > cap) {
        FUZZ_CHECK(yaml.error().message
                   == QStringLiteral("The voice model’s “model_config.yaml” is larger than 4096 bytes, more than it ever is."));
    } else {
        FUZZ_CHECK(!yaml.error().message.isEmpty());
    }

    const auto weights = archive->weights();
    if (!weights) {
        FUZZ_CHECK(!weights.error().message.isEmpty());
        return 0;
    }
    FUZZ_CHECK(qint64(weights->size()) == archive->memberSize(NemoArchive::weightsMember));
    // A compressed archive's unpacked weights leave no file behind.
    FUZZ_CHECK(QDir(scratch->path()).entryList(QDir::Files | QDir::Hidden).size() == 1);

    TorchCheckpointLimits limits;
    limits.maximumPickleBytes = std::size_t(cap);
    const auto checkpoint = TorchCheckpoint::read(*weights, limits);
    if (pickleSize && *pickleSize > cap) {
        FUZZ_CHECK(!checkpoint
                   && checkpoint.error().message
                          == QStringLiteral("The voice model’s weights describe their tensors in more than 4096 bytes, "
                                            "more than a model ever needs."));
        return 0;
    }
    if (!checkpoint) {
        FUZZ_CHECK(!checkpoint.error().message.isEmpty());
        return 0;
    }
    std::vector<std::string> seen;
    for (const TorchTensor &tensor : checkpoint->tensors()) {
        FUZZ_CHECK(checkpoint->find(tensor.name) != nullptr);
        seen.push_back(tensor.name);
        FUZZ_CHECK(tensor.shape.size() == tensor.strides.size());
        FUZZ_CHECK(std::all_of(tensor.shape.begin(), tensor.shape.end(), [](std::int64_t e) { return e >= 0; }));
        FUZZ_CHECK(tensor.data.size() == std::size_t(tensor.elementCount()) * torchDTypeSize(tensor.dtype));
        if (tensor.data.empty())
            continue;
        FUZZ_CHECK(tensor.data.data() >= weights->data());
        FUZZ_CHECK(tensor.data.data() + tensor.data.size() <= weights->data() + weights->size());
        unsigned sum = 0;
        for (const std::byte b : tensor.data)
            sum += unsigned(b);
        (void)sum;
    }
    std::sort(seen.begin(), seen.end());
    FUZZ_CHECK(std::adjacent_find(seen.begin(), seen.end()) == seen.end());
    return 0;
}
