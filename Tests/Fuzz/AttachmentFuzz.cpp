// A dropped file of any content, named as an image, a PDF or a text file
// (the input's first byte picks the name): it becomes an attachment of its
// kind or none, never a crash; a text attachment holds the file's text
// exactly, a PDF its bytes, an image a JPEG within the size limit.

#include "FuzzSupport.h"

#include "Tessaline/Turn/AttachmentLoader.h"

#include <QGuiApplication>
#include <QImage>
#include <QUrl>

#include <array>

using namespace Tessaline;

namespace {

Fuzz::Scratch *scratch = nullptr;

const std::array<const char *, 12> names{"photo.png", "photo.jpg", "photo.gif", "photo.webp", "photo.bmp",
                                         "photo.tiff", "scan.pdf", "notes.txt", "notes.md", "data.json",
                                         "photo.heic", "unnamed"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::silenceLogging();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);
    scratch = new Fuzz::Scratch;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    scratch->clear();
    const QString name = QString::fromLatin1(names[data[0] % names.size()]);
    const QByteArray contents = Fuzz::bytes(data + 1, size - 1);
    scratch->write(name, contents);

    const std::optional<Attachment> attachment = AttachmentLoader::load(QUrl::fromLocalFile(scratch->filePath(name)));
    if (!attachment)
        return 0;
    FUZZ_CHECK(attachment->filename == name);
    switch (attachment->kind) {
    case Attachment::Kind::image: {
        FUZZ_CHECK(attachment->base64.has_value());
        const QImage image = QImage::fromData(QByteArray::fromBase64(attachment->base64->toLatin1()), "JPEG");
        FUZZ_CHECK(!image.isNull());
        FUZZ_CHECK(std::max(image.width(), image.height()) <= AttachmentLoader::longestImageSide);
        break;
    }
    case Attachment::Kind::pdf:
        FUZZ_CHECK(attachment->base64 && QByteArray::fromBase64(attachment->base64->toLatin1()) == contents);
        break;
    case Attachment::Kind::text: {
        FUZZ_CHECK(attachment->text.has_value());
        // The whole text, byte for byte (a byte-order mark included).
        FUZZ_CHECK(attachment->text->toUtf8() == contents);
        break;
    }
    }

    // The text reader on its own, as if the file went on past what was read.
    if (const auto prefix = AttachmentLoader::decodeTextPrefix(contents, true)) {
        // At most the one character the cut split is left out.
        FUZZ_CHECK(contents.startsWith(prefix->toUtf8()));
        FUZZ_CHECK(contents.size() - prefix->toUtf8().size() <= 3);
    }
    return 0;
}
