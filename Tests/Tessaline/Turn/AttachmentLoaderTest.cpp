#include "Tessaline/Turn/AttachmentLoader.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Tessaline;

namespace {

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

QByteArray encodedImage(QSize size, const char *format, QColor colour = Qt::darkCyan)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage decoded(const Attachment &attachment)
{
    return QImage::fromData(QByteArray::fromBase64(attachment.base64.value_or(QString()).toLatin1()), "JPEG");
}

} // namespace

class AttachmentLoaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void imagesAreRedrawnAsJpegWithinTheLongestSide_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("photo") << "photo.png" << QSize(4000, 3000) << QSize(1568, 1176);
        // Larger than Qt decodes by default (128 MB of pixels).
        QTest::newRow("48-megapixel photo") << "large.jpg" << QSize(8064, 6048) << QSize(1568, 1176);
        QTest::newRow("48-megapixel png") << "large.png" << QSize(8064, 6048) << QSize(1568, 1176);
        QTest::newRow("portrait") << "tall.png" << QSize(1000, 3000) << QSize(523, 1568);
        QTest::newRow("small keeps its size") << "small.png" << QSize(1000, 800) << QSize(1000, 800);
        QTest::newRow("capital extension") << "SHOT.PNG" << QSize(200, 100) << QSize(200, 100);
        QTest::newRow("bmp") << "scan.bmp" << QSize(2000, 2000) << QSize(1568, 1568);
        QTest::newRow("webp") << "sticker.webp" << QSize(1600, 400) << QSize(1568, 392);
        QTest::newRow("tiff") << "page.tiff" << QSize(300, 2000) << QSize(235, 1568);
    }
    void imagesAreRedrawnAsJpegWithinTheLongestSide()
    {
        QFETCH(QString, name);
        QFETCH(QSize, source);
        QFETCH(QSize, expected);
        QTemporaryDir dir;
        const QByteArray format = name.section(QLatin1Char('.'), -1).toLower().toLatin1();
        const QString path = writeFile(dir, name, encodedImage(source, format.constData()));

        const std::optional<Attachment> attachment = AttachmentLoader::load(QUrl::fromLocalFile(path));
        QVERIFY(attachment);
        QCOMPARE(attachment->kind, Attachment::Kind::image);
        QCOMPARE(attachment->mediaType, QStringLiteral("image/jpeg"));
        QCOMPARE(attachment->filename, name);
        QVERIFY(!attachment->text);
        const QByteArray jpeg = QByteArray::fromBase64(attachment->base64->toLatin1());
        QCOMPARE(attachment->byteSize, jpeg.size());
        QVERIFY(jpeg.startsWith("\xFF\xD8"));
        QCOMPARE(decoded(*attachment).size(), expected);
    }

    void imageAndPdfExtensionsIgnoreLetterCase_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("image");
        QTest::newRow("HEIC") << "HEIC" << true;
        QTest::newRow("Jpeg") << "Jpeg" << true;
        QTest::newRow("webp") << "webp" << true;
        QTest::newRow("pdf") << "pdf" << false;
        QTest::newRow("txt") << "txt" << false;
        QTest::newRow("svg") << "svg" << false;
    }
    void imageAndPdfExtensionsIgnoreLetterCase()
    {
        QFETCH(QString, extension);
        QFETCH(bool, image);
        QCOMPARE(AttachmentLoader::isImageExtension(extension), image);
    }

    void transparentPartsAreLaidOnWhite()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, "clear.png", encodedImage(QSize(64, 64), "png", Qt::transparent));
        const std::optional<Attachment> attachment = AttachmentLoader::load(QUrl::fromLocalFile(path));
        QVERIFY(attachment);
        const QColor pixel = decoded(*attachment).pixelColor(32, 32);
        QVERIFY2(pixel.lightness() > 245, qPrintable(pixel.name()));
    }

    void filesThatGiveNoAttachment_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("image that does not decode") << "broken.jpg" << QByteArray("not a picture at all");
        QTest::newRow("latin-1 text") << "menu.txt" << QByteArray("caf\xE9" " cr\xE8" "me br\xFB" "l\xE9" "e");
        QTest::newRow("binary bytes") << "blob.bin" << QByteArray("\x00\xFF\xFE\x80\x81", 5);
    }
    void filesThatGiveNoAttachment()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = writeFile(dir, name, bytes);
        QVERIFY(!AttachmentLoader::load(QUrl::fromLocalFile(path)));
    }

    void missingFilesAndFoldersGiveNoAttachment()
    {
        QTemporaryDir dir;
        QVERIFY(!AttachmentLoader::load(QUrl::fromLocalFile(dir.filePath("gone.txt"))));
        QVERIFY(!AttachmentLoader::load(QUrl::fromLocalFile(dir.path())));
        QVERIFY(!AttachmentLoader::load(QUrl(QStringLiteral("https://example.com/a.txt"))));
    }

    // Only a regular file is read, wherever a dropped link leads: a device
    // or a FIFO in its place gives no attachment at once, and so does an
    // image file past its cap, unread.
    void onlyRegularFilesWithinTheirCaps_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("attached");
        for (const char *name : {"photo.png", "scan.pdf", "notes.txt"}) {
            QTest::addRow("%s a link to /dev/zero", name) << name << "/dev/zero" << false;
            QTest::addRow("%s a FIFO", name) << name << "FIFO" << false;
            QTest::addRow("%s a link to a file elsewhere", name) << name << "link" << true;
        }
        QTest::newRow("an image past its cap") << "huge.png" << "past the cap" << false;
    }
    void onlyRegularFilesWithinTheirCaps()
    {
        QFETCH(QString, name);
        QFETCH(QString, form);
        QFETCH(bool, attached);
        QCOMPARE(AttachmentLoader::imageFileLimit, qint64(512) << 20);
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        const QString path = dir.filePath(name);
        if (form == QLatin1String("/dev/zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (form == QLatin1String("FIFO")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (form == QLatin1String("link")) {
            const QByteArray bytes = name.endsWith(QLatin1String(".png")) ? encodedImage(QSize(20, 10), "PNG")
                                   : name.endsWith(QLatin1String(".pdf")) ? QByteArray("%PDF-1.4\n%%EOF\n")
                                                                          : QByteArray("plain words");
            QVERIFY(QFile::link(writeFile(elsewhere, name, bytes), path));
        } else {
            // A valid picture, then holes up to one byte past the cap.
            writeFile(dir, name, encodedImage(QSize(20, 10), "PNG"));
            QFile file(path);
            QVERIFY(file.resize(AttachmentLoader::imageFileLimit + 1));
        }
        // A FIFO opened for reading would wait for a writer for ever.
        QCOMPARE(AttachmentLoader::load(QUrl::fromLocalFile(path)).has_value(), attached);
    }

    void pdfsGoWholeUpToTheLimit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("attached");
        QTest::newRow("small") << "paper.pdf" << qint64(2048) << true;
        QTest::newRow("capital extension") << "PAPER.PDF" << qint64(2048) << true;
        QTest::newRow("at the limit") << "big.pdf" << AttachmentLoader::pdfLimit << true;
        QTest::newRow("one byte over") << "bigger.pdf" << AttachmentLoader::pdfLimit + 1 << false;
    }
    void pdfsGoWholeUpToTheLimit()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(bool, attached);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("%PDF-1.4\n");
            QVERIFY(file.resize(size));
        }
        const std::optional<Attachment> attachment = AttachmentLoader::load(QUrl::fromLocalFile(path));
        QCOMPARE(bool(attachment), attached);
        if (!attached)
            return;
        QCOMPARE(attachment->kind, Attachment::Kind::pdf);
        QCOMPARE(attachment->mediaType, QStringLiteral("application/pdf"));
        QCOMPARE(attachment->byteSize, size);
        const QByteArray bytes = QByteArray::fromBase64(attachment->base64->toLatin1());
        QCOMPARE(bytes.size(), size);
        QVERIFY(bytes.startsWith("%PDF-1.4\n"));
    }

    void textIsReadUpToItsPrefix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("byteSize");

        const QByteArray mebibyte(1'048'576, 'a');
        QTest::newRow("long ascii") << "log.txt" << mebibyte << QString(409'600, QLatin1Char('a')) << qint64(1'048'576);
        QTest::newRow("unknown extension") << "notes.xyz" << QByteArray("Grüße, 東京") << QStringLiteral("Grüße, 東京")
                                           << qint64(QByteArray("Grüße, 東京").size());
        QTest::newRow("empty file") << "empty.dat" << QByteArray() << QString() << qint64(0);

        // A cut inside a three-byte character leaves that character out.
        QByteArray split(409'599, 'b');
        split += "\xE2\x82\xAC tail";
        QTest::newRow("cut inside a character") << "euro.txt" << split << QString(409'599, QLatin1Char('b'))
                                                << qint64(split.size());
        // A character that ends exactly at the cut stays.
        QByteArray whole(409'597, 'c');
        whole += "\xE2\x82\xAC more";
        QTest::newRow("character ending at the cut")
            << "euro2.txt" << whole << QString(409'597, QLatin1Char('c')) + QChar(0x20AC) << qint64(whole.size());
    }
    void textIsReadUpToItsPrefix()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(qint64, byteSize);
        QTemporaryDir dir;
        const QString path = writeFile(dir, name, bytes);
        const std::optional<Attachment> attachment = AttachmentLoader::load(QUrl::fromLocalFile(path));
        QVERIFY(attachment);
        QCOMPARE(attachment->kind, Attachment::Kind::text);
        QCOMPARE(attachment->mediaType, QStringLiteral("text/plain"));
        QCOMPARE(attachment->filename, name);
        QVERIFY(!attachment->base64);
        QCOMPARE(attachment->text.value_or(QStringLiteral("<none>")), text);
        QCOMPARE(attachment->byteSize, byteSize);
    }

    void everyLoadIsANewAttachment()
    {
        QTemporaryDir dir;
        const QUrl url = QUrl::fromLocalFile(writeFile(dir, "a.txt", "same"));
        const std::optional<Attachment> first = AttachmentLoader::load(url);
        const std::optional<Attachment> second = AttachmentLoader::load(url);
        QVERIFY(first && second);
        QVERIFY(!first->id.isNull());
        QVERIFY(first->id != second->id);
    }
};

QTEST_GUILESS_MAIN(AttachmentLoaderTest)
#include "AttachmentLoaderTest.moc"
