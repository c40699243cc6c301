// The model directory's files as their readers take them: each is read only
// as a regular file of the directory within its cap; a file past the cap, a
// link to /dev/zero, a FIFO, a folder or a link out of the directory in its
// place fails at once with a sentence naming the file, never waiting on it
// nor reading without end.

#include "LanguageModel/ModelConfig.h"
#include "LanguageModel/SafeTensors.h"
#include "LanguageModel/Text/ChatTemplate.h"
#include "LanguageModel/Text/Tokenizer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>

using namespace Tessaline::LanguageModel;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 smallCap = 4096;

// What the reader of `name` says about the directory, or "read" when it
// read it; with `capped`, it reads with the small cap.
QString readerSays(const QString &name, const QString &directory, bool capped)
{
    if (name == QLatin1String("config.json") || name == QLatin1String("generation_config.json")) {
        const auto config = capped ? ModelConfig::read(directory, smallCap) : ModelConfig::read(directory);
        return config ? QStringLiteral("read") : config.error().message;
    }
    if (name == QLatin1String("tokenizer.json")) {
        const auto tokenizer = capped ? Tokenizer::load(directory, smallCap) : Tokenizer::load(directory);
        return tokenizer ? QStringLiteral("read") : QString::fromStdString(tokenizer.error().message);
    }
    if (name == QLatin1String("model.safetensors")) {
        const QString path = QDir(directory).filePath(name);
        const auto tensors = capped ? SafeTensorsFile::open(path, smallCap) : SafeTensorsFile::open(path);
        return tensors ? QStringLiteral("read") : tensors.error().message;
    }
    const auto chat = capped ? ChatTemplate::fromTokenizerConfig(directory, smallCap)
                             : ChatTemplate::fromTokenizerConfig(directory);
    return chat ? QStringLiteral("read") : QString::fromStdString(chat.error().message);
}

// Contents of `size` bytes that the reader of `name` would take whole (for
// the weights, a header of `size` bytes: the cap is the header's).
QByteArray contentsOf(const QString &name, qint64 size)
{
    if (name == QLatin1String("model.safetensors")) {
        // An empty object padded with spaces.
        QByteArray header = "{}";
        header.append(QByteArray(size - header.size(), ' '));
        char length[8];
        qToLittleEndian<quint64>(quint64(header.size()), length);
        return QByteArray(length, 8) + header;
    }
    if (name == QLatin1String("chat_template.jinja"))
        return QByteArray(size, 'x');
    QByteArray json = "{}";
    json.append(QByteArray(size - json.size(), ' '));
    return json;
}

} // namespace

class ModelFilesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(QFile::exists(QStringLiteral("/dev/zero"))); }

    void eachFileWithinItsBounds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("said");

        struct Reader
        {
            const char *name;
            // How each reader words a refusal, with %1 for what was found.
            QString tooLarge, notAFile, outside;
        };
        const QList<Reader> readers{
            {"config.json", u"“config.json” is larger than 4096 bytes."_s,
             u"“config.json” is not a regular file: it is %1."_s, u"“config.json” lies outside the model directory."_s},
            {"generation_config.json", u"“generation_config.json” is larger than 4096 bytes."_s,
             u"“generation_config.json” is not a regular file: it is %1."_s,
             u"“generation_config.json” lies outside the model directory."_s},
            {"tokenizer.json", u"tokenizer.json is larger than 4096 bytes, too large to be a tokenizer file."_s,
             u"tokenizer.json is not a regular file: it is %1."_s, u"tokenizer.json lies outside the model folder."_s},
            {"tokenizer_config.json", u"tokenizer_config.json is larger than 4096 bytes."_s,
             u"tokenizer_config.json is not a regular file: it is %1."_s,
             u"tokenizer_config.json lies outside the model folder."_s},
            {"chat_template.jinja", u"chat_template.jinja is larger than 4096 bytes."_s,
             u"chat_template.jinja is not a regular file: it is %1."_s, u"chat_template.jinja lies outside the model folder."_s},
            {"model.safetensors",
             u"The weights file “model.safetensors” is malformed: its header is larger than 4096 bytes."_s,
             u"The weights file “model.safetensors” is not a regular file: it is %1."_s,
             u"The weights file “model.safetensors” lies outside the model directory."_s},
        };
        for (const Reader &reader : readers) {
            const QString name = QString::fromLatin1(reader.name);
            QTest::addRow("%s at the cap", reader.name) << name << u"at the cap"_s << u"read"_s;
            QTest::addRow("%s past the cap", reader.name) << name << u"past the cap"_s << reader.tooLarge;
            QTest::addRow("%s a link to /dev/zero", reader.name) << name << u"/dev/zero"_s << reader.outside;
            QTest::addRow("%s a link out of the folder", reader.name) << name << u"link out"_s << reader.outside;
            QTest::addRow("%s a FIFO", reader.name) << name << u"FIFO"_s << reader.notAFile.arg(u"a FIFO"_s);
            QTest::addRow("%s a folder", reader.name) << name << u"folder"_s << reader.notAFile.arg(u"a folder"_s);
        }
    }
    void eachFileWithinItsBounds()
    {
        QFETCH(QString, name);
        QFETCH(QString, form);
        QFETCH(QString, said);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString directory = root.filePath(u"model"_s);
        QVERIFY(QDir().mkpath(directory));
        const QString path = QDir(directory).filePath(name);
        // The files read before it, well formed.
        const auto write = [](const QString &where, const QByteArray &bytes) {
            QFile file(where);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        if (name == QLatin1String("generation_config.json"))
            QVERIFY(write(QDir(directory).filePath(u"config.json"_s), "{}"));

        bool capped = false;
        if (form == QLatin1String("at the cap") || form == QLatin1String("past the cap")) {
            capped = true;
            QVERIFY(write(path, contentsOf(name, form == QLatin1String("at the cap") ? smallCap : smallCap + 1)));
        } else if (form == QLatin1String("/dev/zero")) {
            QVERIFY(QFile::link(u"/dev/zero"_s, path));
        } else if (form == QLatin1String("link out")) {
            const QString outside = root.filePath(name);
            QVERIFY(write(outside, contentsOf(name, 64)));
            QVERIFY(QFile::link(outside, path));
        } else if (form == QLatin1String("FIFO")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QVERIFY(QDir().mkpath(path));
        }

        QString says = readerSays(name, directory, capped);
        // At the cap the file is read whole: what the reader says after
        // that is about its contents (a padded header, an empty config).
        if (form == QLatin1String("at the cap")) {
            QVERIFY2(!says.contains(u"larger than"_s) && !says.contains(u"can't be opened"_s)
                         && !says.contains(u"cannot be read"_s),
                     qPrintable(says));
            return;
        }
        QCOMPARE(says, said);
    }

    // The caps the application reads with.
    void theCaps()
    {
        QCOMPARE(ModelConfig::maximumFileSize, qint64(16) << 20);
        QCOMPARE(Tokenizer::maximumFileSize, qint64(512) << 20);
        QCOMPARE(ChatTemplate::maximumFileSize, qint64(64) << 20);
        QCOMPARE(SafeTensorsFile::maximumHeaderLength, std::uint64_t(100) << 20);
    }
};

QTEST_GUILESS_MAIN(ModelFilesTest)
#include "ModelFilesTest.moc"
