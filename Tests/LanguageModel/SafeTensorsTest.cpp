#include "LanguageModel/SafeTensors.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

using namespace Tessaline::LanguageModel;

namespace {

// A safetensors file as the format lays it out: the header's length as 8
// little-endian bytes, the header, then `dataBytes` bytes of data (0, 1, 2, …).
QByteArray fileBytes(const QByteArray &header, int dataBytes, std::uint64_t claimedLength = 0)
{
    QByteArray bytes(8, '\0');
    std::uint64_t length = claimedLength ? claimedLength : static_cast<std::uint64_t>(header.size());
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>((length >> (8 * i)) & 0xff);
    bytes += header;
    for (int i = 0; i < dataBytes; ++i)
        bytes += static_cast<char>(i & 0xff);
    return bytes;
}

} // namespace

class SafeTensorsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("model.safetensors"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        file.write(bytes);
        return path;
    }

private Q_SLOTS:
    void readsTensorsAndMetadata()
    {
        const QByteArray header = R"({"__metadata__":{"format":"mlx"},)"
                                  R"("a":{"dtype":"F32","shape":[2,3],"data_offsets":[0,24]},)"
                                  R"("b":{"dtype":"BF16","shape":[4],"data_offsets":[24,32]},)"
                                  R"("c":{"dtype":"U32","shape":[1,2],"data_offsets":[32,40]},)"
                                  R"("d":{"dtype":"U8","shape":[0],"data_offsets":[40,40]}})";
        const auto file = SafeTensorsFile::open(write(fileBytes(header, 40)));
        QVERIFY2(file, file ? "" : qPrintable(file.error().message));
        QCOMPARE((*file)->tensors().size(), std::size_t{4});
        QCOMPARE((*file)->metadata().value(QStringLiteral("format")).toString(), QStringLiteral("mlx"));
        const TensorView *b = (*file)->find(QStringLiteral("b"));
        QVERIFY(b);
        QCOMPARE(b->dtype, DType::bf16);
        QCOMPARE(b->shape, (std::vector<std::int64_t>{4}));
        QCOMPARE(b->byteLength, std::size_t{8});
        QCOMPARE(std::to_integer<int>(b->data[0]), 24); // the data section's 25th byte
        QCOMPARE((*file)->find(QStringLiteral("a"))->elementCount(), 6);
        QVERIFY(!(*file)->find(QStringLiteral("__metadata__")));
        QVERIFY(!(*file)->find(QStringLiteral("e")));
    }

    void rejectsMalformedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("phrase");
        const QByteArray one = R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]}})";
        QTest::newRow("shorter than the length field") << QByteArray("\x05\0\0", 3) << "shorter than the 8-byte header length";
        QTest::newRow("header length beyond the file") << fileBytes(one, 8, 4096) << "runs past the end of the file";
        QTest::newRow("header length near 2^64") << fileBytes(one, 8, ~std::uint64_t{0}) << "runs past the end of the file";
        QTest::newRow("truncated data") << fileBytes(one, 5) << "ends at byte 8 of a data section of 5 bytes";
        QTest::newRow("offsets outside the data")
            << fileBytes(R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[1000,1008]}})", 8) << "ends at byte 1008";
        QTest::newRow("offsets reversed")
            << fileBytes(R"({"a":{"dtype":"F32","shape":[0],"data_offsets":[8,0]}})", 8) << "no valid pair of data offsets";
        QTest::newRow("shape and size disagree")
            << fileBytes(R"({"a":{"dtype":"F32","shape":[3],"data_offsets":[0,8]}})", 8) << "has 8 bytes but its shape and dtype need 12";
        QTest::newRow("shape overflows")
            << fileBytes(R"({"a":{"dtype":"F32","shape":[4294967296,4294967296],"data_offsets":[0,8]}})", 8)
            << "more than can be addressed";
        QTest::newRow("negative extent")
            << fileBytes(R"({"a":{"dtype":"F32","shape":[-2],"data_offsets":[0,8]}})", 8) << "not a non-negative integer";
        QTest::newRow("fractional offset")
            << fileBytes(R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0.5,8]}})", 8) << "no valid pair of data offsets";
        QTest::newRow("unknown dtype")
            << fileBytes(R"({"a":{"dtype":"F8_E4M3","shape":[2],"data_offsets":[0,2]}})", 2) << "unsupported dtype “F8_E4M3”";
        QTest::newRow("overlapping tensors")
            << fileBytes(R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},"b":{"dtype":"F32","shape":[1],"data_offsets":[4,8]}})", 8)
            << "overlap";
        QTest::newRow("bad JSON") << fileBytes(R"({"a":{"dtype":"F32",)", 8) << "not valid JSON";
        QTest::newRow("header not an object") << fileBytes("[1,2]", 0) << "not a JSON object";
        QTest::newRow("entry not an object") << fileBytes(R"({"a":7})", 0) << "entry of tensor “a” is not an object";
    }

    void rejectsMalformedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, phrase);
        const auto file = SafeTensorsFile::open(write(bytes));
        QVERIFY(!file);
        QCOMPARE(file.error().kind, ModelErrorKind::malformedTensors);
        QVERIFY2(file.error().message.contains(phrase), qPrintable(file.error().message));
        QVERIFY(file.error().message.contains(QStringLiteral("“model.safetensors”")));
    }

    void reportsMissingFile()
    {
        const auto file = SafeTensorsFile::open(m_dir.filePath(QStringLiteral("absent.safetensors")));
        QVERIFY(!file);
        QCOMPARE(file.error().kind, ModelErrorKind::missingFile);
    }
};

QTEST_GUILESS_MAIN(SafeTensorsTest)
#include "SafeTensorsTest.moc"
