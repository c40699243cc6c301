#include "Tessaline/Core/Gzip.h"
#include "Tessaline/Core/MachineInfo.h"

#include <QProcess>
#include <QTest>

using namespace Tessaline;

class MachineInfoTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void osRelease_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("description");
        QTest::newRow("Debian") << QByteArray("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                                              "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n")
                                << "Debian GNU/Linux 12";
        QTest::newRow("unquoted, comments, blanks") << QByteArray("# os-release\n\nNAME=Fedora\n  VERSION_ID=40\n")
                                                    << "Fedora 40";
        QTest::newRow("single quotes and escapes")
            << QByteArray("NAME='Arch Linux'\nVERSION_ID=\"2024.05 \\\"rolling\\\"\"\n") << "Arch Linux 2024.05 \"rolling\"";
        QTest::newRow("a rolling release without version") << QByteArray("NAME=\"Arch Linux\"\n") << "Arch Linux";
        QTest::newRow("nothing") << QByteArray() << "Linux";
        QTest::newRow("a key that only begins like NAME") << QByteArray("NAMED=x\nVERSION_IDS=1\n") << "Linux";
    }

    void osRelease()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, description);
        QCOMPARE(MachineInfo::parseOsRelease(text).description(), description);
    }

    // What the gzip tool itself reads back.
    void gzipIsWhatGunzipReads()
    {
        const QByteArray data = QByteArray("[{\"event\":\"App Launched\"}]").repeated(200);
        const QByteArray compressed = Gzip::compress(data);
        QVERIFY(compressed.startsWith("\x1f\x8b"));
        QVERIFY(compressed.size() < data.size());
        QProcess gunzip;
        gunzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc")});
        QVERIFY(gunzip.waitForStarted());
        gunzip.write(compressed);
        gunzip.closeWriteChannel();
        QVERIFY(gunzip.waitForFinished());
        QCOMPARE(gunzip.exitCode(), 0);
        QCOMPARE(gunzip.readAllStandardOutput(), data);
        QCOMPARE(Gzip::decompress(compressed), std::optional(data));
        QCOMPARE(Gzip::decompress(compressed.left(compressed.size() - 4)), std::nullopt);
        QCOMPARE(Gzip::decompress(data), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(MachineInfoTest)
#include "MachineInfoTest.moc"
