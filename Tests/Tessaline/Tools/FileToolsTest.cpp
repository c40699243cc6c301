// The file tools over a temporary home with real files: the list the model
// reads and the card the user sees, a folder that cannot be read, and files
// pulled into the conversation (text, a PDF with text, a scanned PDF, an
// image, a PDF the PDF library never finishes), with the refusals of paths
// outside the three folders, through a link among them.
#include "ManualClock.h"
#include "PdfFixtures.h"
#include "TaskProbe.h"
#include "ToolCall.h"

#include "Tessaline/Features/Files/FileIndex.h"
#include "Tessaline/Tools/ToolRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QtTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

QJsonObject parsed(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

void writeFile(const QString &path, const QByteArray &contents, const QDateTime &modified)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(contents);
    // Written out first, so that closing the file does not touch its time.
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// A one-page PDF: its words as text, or only a picture of them (a scan).
void writePdf(const QString &path, const QString &words, bool scanned)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    QPainter painter(&writer);
    if (scanned) {
        QImage page(400, 100, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter ink(&page);
        ink.drawText(QRect(0, 0, 400, 100), Qt::AlignCenter, words);
        ink.end();
        painter.drawImage(QPoint(50, 50), page);
    } else {
        QFont font = painter.font();
        font.setPointSize(14);
        painter.setFont(font);
        painter.drawText(QPoint(72, 100), words);
    }
}

struct Home
{
    QTemporaryDir dir;
    QString documents = dir.filePath(QStringLiteral("Documents"));
    QString downloads = dir.filePath(QStringLiteral("Downloads"));
    QString desktop = dir.filePath(QStringLiteral("Desktop"));
    ManualClock clock;
    std::unique_ptr<FileIndex> index;

    Home()
    {
        for (const QString &folder : {documents, downloads, desktop})
            QDir().mkpath(folder);
        index = std::make_unique<FileIndex>(
            clock, nullptr, FileIndex::Limits{},
            [r = QStringList{documents, downloads, desktop}] { return r; }, std::nullopt);
    }

    [[nodiscard]] ToolSpec findFiles() { return ToolRegistry::findFiles(*index, clock, nullptr); }
    [[nodiscard]] ToolSpec attachFile() { return ToolRegistry::attachFile(*index, clock); }
};

QString escaped(QString path)
{
    return path.replace(QLatin1Char('/'), QStringLiteral("\\/"));
}

} // namespace

class FileToolsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }

    void findFilesListsWhatItFound()
    {
        Home home;
        // The manual clock stands at 5 January 2026, 09:00 UTC.
        const QDateTime monday(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC);
        const QDateTime earlier(QDate(2026, 1, 2), QTime(10, 0), Qt::UTC);
        writeFile(home.documents + QStringLiteral("/invoice-march.pdf"), QByteArray(2048, 'x'), earlier);
        writeFile(home.downloads + QStringLiteral("/invoice-april.pdf"), QByteArray(2047, 'x'), monday);
        writeFile(home.desktop + QStringLiteral("/holiday.txt"), QByteArray(500, 'x'), monday);

        const ToolSpec tool = home.findFiles();
        QCOMPARE(tool.activityLabel, QStringLiteral("Searching your files…"));
        QCOMPARE(tool.definitionJSON, ToolRegistry::definition(QStringLiteral("find_files")));

        const ToolCall recent = ToolCall::run(tool, parsed(R"({"query":"invoice","days":1})"));
        QCOMPARE(recent.text, QStringLiteral(R"([{"modified":"Jan 5, 2026","name":"invoice-april.pdf","path":")")
                                  + escaped(home.downloads) + QStringLiteral(R"(\/invoice-april.pdf","size_kb":1,"type":"pdf"}])"));
        QVERIFY(recent.widget());
        QCOMPARE(recent.widget()->kind, QStringLiteral("FileListPayload"));
        QCOMPARE(recent.widget()->preferredWidth, std::optional<double>(560));
        QCOMPARE(recent.widget()->preferredHeight, std::optional<double>(34 + 118));
        QVERIFY(recent.widget()->replacesRepeats);
        QVERIFY(!recent.widget()->hidesSearchInput);

        const ToolCall both = ToolCall::run(tool, parsed(R"({"query":"invoice"})"));
        QVERIFY2(both.text.contains(QStringLiteral(R"({"modified":"Jan 2, 2026","name":"invoice-march.pdf","path":")")
                                    + escaped(home.documents) + QStringLiteral(R"(\/invoice-march.pdf","size_kb":2,"type":"pdf"})")),
                 qPrintable(both.text));
        QCOMPARE(both.widget()->preferredHeight, std::optional<double>(2 * 34 + 118));

        const ToolCall all = ToolCall::run(tool, parsed(R"({"limit":0})"));
        QVERIFY2(all.text.startsWith(QLatin1Char('[')) && all.text.count(QStringLiteral("\"name\"")) == 1,
                 qPrintable(all.text));
        QString unescaped = all.text;
        unescaped.remove(QStringLiteral("\\/"));
        QVERIFY(all.text != unescaped && !unescaped.contains(QLatin1Char('/')));
        // Days no date can hold keep every file.
        for (const char *days : {R"({"limit":100,"days":9223372036854775807})", R"({"days":1e300})"})
            QCOMPARE(ToolCall::run(tool, parsed(days)).text.count(QStringLiteral("\"name\"")), 3);
        QCOMPARE(ToolCall::run(tool, parsed(R"({"days":-9223372036854775807})")).text,
                 QStringLiteral("No matching files found in Documents, Downloads, or Desktop."));

        const ToolCall none = ToolCall::run(tool, parsed(R"({"query":"passport"})"));
        QCOMPARE(none.text, QStringLiteral("No matching files found in Documents, Downloads, or Desktop."));
        QVERIFY(none.events.isEmpty());
    }

    void anUnreadableFolderIsNamed()
    {
        Home home;
        const QDateTime monday(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC);
        writeFile(home.desktop + QStringLiteral("/budget.csv"), "a,b\n", monday);
        // A file where the folder should be: no user can list it.
        QDir(home.downloads).removeRecursively();
        writeFile(home.downloads, "not a folder", monday);
        const ToolSpec tool = home.findFiles();

        const ToolCall found = ToolCall::run(tool, parsed(R"({"query":"budget"})"));
        QVERIFY(found.widget());
        QVERIFY2(found.text.endsWith(QStringLiteral("}]\n\n(Note: the Downloads folder isn't readable — access not "
                                                    "granted — so these results are from the other folder only.)")),
                 qPrintable(found.text));

        const ToolCall none = ToolCall::run(tool, parsed(R"({"query":"passport"})"));
        QCOMPARE(none.text, QStringLiteral("I don't have permission to read your Downloads folder yet, so I can't "
                                           "search it. Tell the user to grant access in the folder's permissions (let "
                                           "their account read Downloads), then ask again."));
        QVERIFY(none.events.isEmpty());
    }

    void theCardIsTitledByTheQuery()
    {
        Home home;
        writeFile(home.desktop + QStringLiteral("/notes.txt"), "x", QDateTime(QDate(2026, 1, 4), QTime(), Qt::UTC));
        const ToolSpec tool = home.findFiles();
        // The title shows only in the card's view; its presence is enough
        // here, an empty query listing everything like no query.
        QVERIFY(ToolCall::run(tool, parsed(R"({"query":""})")).widget());
        QVERIFY(ToolCall::run(tool, QJsonObject()).widget());
    }

    void attachFilePullsInAFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("image");
        QTest::newRow("text") << "Documents/packing.txt"
                              << "Attached packing.txt. Its contents:\n\npassport, charger\n" << "text" << false;
        QTest::newRow("a PDF with text") << "Downloads/letter.pdf"
                                         << "Attached letter.pdf. Extracted text:\n\nDear Ada, the boiler is fixed."
                                         << "pdf" << false;
        QTest::newRow("a scanned PDF") << "Downloads/scan.pdf"
                                       << "Attached scan.pdf (a PDF). It has no selectable text — it's likely scanned "
                                          "images. Ask the user to drag it onto the notch if they need it read visually."
                                       << "pdf" << false;
        QTest::newRow("an image") << "Desktop/photo.png"
                                  << "Attached photo.png as an image below — look at it and answer based on what you "
                                     "see."
                                  << "image" << true;
    }
    void attachFilePullsInAFile()
    {
        QFETCH(QString, file);
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(bool, image);
        Home home;
        const QDateTime monday(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC);
        writeFile(home.documents + QStringLiteral("/packing.txt"), "passport, charger\n", monday);
        writePdf(home.downloads + QStringLiteral("/letter.pdf"), QStringLiteral("Dear Ada, the boiler is fixed."), false);
        writePdf(home.downloads + QStringLiteral("/scan.pdf"), QStringLiteral("Dear Ada, the boiler is fixed."), true);
        QImage photo(40, 30, QImage::Format_RGB32);
        photo.fill(Qt::darkGreen);
        QVERIFY(photo.save(home.desktop + QStringLiteral("/photo.png")));

        const ToolCall call = ToolCall::run(home.attachFile(), QJsonObject{{"path", home.dir.filePath(file)}});
        QCOMPARE(call.text, text);
        QCOMPARE(call.events.size(), 1);
        const auto *added = call.events.first().as<AgentEvent::AttachmentAdded>();
        QVERIFY(added);
        QCOMPARE(added->attachment.filename, QFileInfo(file).fileName());
        const QString kinds[] = {"image", "pdf", "text"};
        QCOMPARE(kinds[int(added->attachment.kind)], kind);
        QCOMPARE(call.image.has_value(), image);
        if (image) {
            QCOMPARE(call.image->first, added->attachment.base64.value_or(QString()));
            QCOMPARE(call.image->second, QStringLiteral("image/jpeg"));
        }
    }

    void attachFileRefusesWhatIsNotAllowed()
    {
        Home home;
        const QDateTime monday(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC);
        const QString outside = home.dir.filePath(QStringLiteral("Private/secret.txt"));
        writeFile(outside, "the safe's code", monday);
        // A link among the folders that leads out of them.
        const QString link = home.documents + QStringLiteral("/shortcut.txt");
        QVERIFY(QFile::link(outside, link));
        writeFile(home.documents + QStringLiteral("/archive.bin"), QByteArray("\xff\xfe\x00\xc3", 4), monday);
        // A folder link that leads out, and links whose files have gone:
        // one that led out, one that led to a file among the folders.
        QVERIFY(QFile::link(QFileInfo(outside).absolutePath(), home.documents + QStringLiteral("/private")));
        QVERIFY(QFile::link(home.dir.filePath(QStringLiteral("Private/deleted.txt")),
                            home.documents + QStringLiteral("/gone-out.txt")));
        QVERIFY(QFile::link(home.downloads + QStringLiteral("/deleted.txt"), home.documents + QStringLiteral("/gone-in.txt")));
        const ToolSpec tool = home.attachFile();
        QCOMPARE(tool.activityLabel, QStringLiteral("Opening the file…"));

        const QString notAllowed =
            QStringLiteral("That path isn't inside Documents, Downloads, or Desktop, so I can't open it.");
        const QList<std::pair<QJsonObject, QString>> refusals{
            {QJsonObject(), QStringLiteral("Missing file path.")},
            {QJsonObject{{"path", ""}}, QStringLiteral("Missing file path.")},
            {QJsonObject{{"path", 42}}, QStringLiteral("Missing file path.")},
            {QJsonObject{{"path", outside}}, notAllowed},
            {QJsonObject{{"path", link}}, notAllowed},
            {QJsonObject{{"path", home.documents + QStringLiteral("/../Private/secret.txt")}}, notAllowed},
            {QJsonObject{{"path", home.documents + QStringLiteral("/archive.bin")}},
             QStringLiteral("Couldn't read archive.bin — the format may be unsupported.")},
            // A file that has gone is judged by where it was.
            {QJsonObject{{"path", home.documents + QStringLiteral("/nope.txt")}},
             QStringLiteral("Couldn't read nope.txt — the format may be unsupported.")},
            {QJsonObject{{"path", home.desktop + QStringLiteral("/Trips/2025/itinerary.pdf")}},
             QStringLiteral("Couldn't read itinerary.pdf — the format may be unsupported.")},
            {QJsonObject{{"path", home.documents + QStringLiteral("/gone-in.txt")}},
             QStringLiteral("Couldn't read gone-in.txt — the format may be unsupported.")},
            {QJsonObject{{"path", home.dir.filePath(QStringLiteral("Private/nope.txt"))}}, notAllowed},
            {QJsonObject{{"path", home.dir.filePath(QStringLiteral("Documents2/nope.txt"))}}, notAllowed},
            {QJsonObject{{"path", home.documents + QStringLiteral("/private/nope.txt")}}, notAllowed},
            {QJsonObject{{"path", home.documents + QStringLiteral("/gone-out.txt")}}, notAllowed},
            {QJsonObject{{"path", home.documents + QStringLiteral("/../Private/nope.txt")}}, notAllowed},
        };
        for (const auto &[arguments, text] : refusals) {
            const ToolCall call = ToolCall::run(tool, arguments);
            QVERIFY2(call.text == text, qPrintable(arguments.value(QStringLiteral("path")).toString() + QStringLiteral(": ") + call.text));
            QVERIFY(call.events.isEmpty());
            QVERIFY(!call.image);
        }
    }

    void pdfText()
    {
        ManualClock clock;
        QTemporaryDir dir;
        const auto read = [&clock](auto source) { return QCoro::waitFor(ToolRegistry::extractPDFText(clock, source)); };
        writePdf(dir.filePath(QStringLiteral("a.pdf")), QStringLiteral("  Hello there  "), false);
        QCOMPARE(read(dir.filePath(QStringLiteral("a.pdf"))), QStringLiteral("Hello there"));
        writeFile(dir.filePath(QStringLiteral("b.pdf")), "%PDF-1.4 nothing else", QDateTime::currentDateTimeUtc());
        QCOMPARE(read(dir.filePath(QStringLiteral("b.pdf"))), QString());
        QCOMPARE(read(dir.filePath(QStringLiteral("none.pdf"))), QString());
        QCOMPARE(read(QString()), QString());
        // The same from the bytes of a dropped PDF.
        QFile a(dir.filePath(QStringLiteral("a.pdf")));
        QVERIFY(a.open(QIODevice::ReadOnly));
        QCOMPARE(read(a.readAll()), QStringLiteral("Hello there"));
        QCOMPARE(read(QByteArray("%PDF-1.4 nothing else")), QString());
        QCOMPARE(read(QByteArray()), QString());
        QCOMPARE(pdfReadersRunning(), 0);
    }

    // A page tree that lists itself among its kids sends the PDF library
    // into a walk that never ends. Such a file, named to attach_file or
    // dropped as bytes, reads as a PDF without text once the time limit has
    // passed; its reader is stopped, and other PDFs read meanwhile.
    void aPdfTheLibraryNeverFinishesIsStoppedAtTheLimit()
    {
        Home home;
        const QDateTime monday(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC);
        const QByteArray loop = pdfWithKids("2 0 R", "Dear Ada, the boiler is fixed.");
        writeFile(home.downloads + QStringLiteral("/loop.pdf"), loop, monday);
        writeFile(home.downloads + QStringLiteral("/letter.pdf"), pdfWithKids("3 0 R", "Dear Ada, the boiler is fixed."),
                  monday);
        const ToolSpec tool = home.attachFile();
        ToolContext context;
        context.emit = [](AgentEvent) {};
        context.attachImage = [](QString, QString) {};
        TaskProbe<QString> named(tool.handler(
            QJsonDocument(QJsonObject{{"path", home.downloads + QStringLiteral("/loop.pdf")}}).toJson(), context));
        TaskProbe<QString> dropped(ToolRegistry::extractPDFText(home.clock, loop));

        QCOMPARE(ToolCall::run(tool, QJsonObject{{"path", home.downloads + QStringLiteral("/letter.pdf")}}).text,
                 QStringLiteral("Attached letter.pdf. Extracted text:\n\nDear Ada, the boiler is fixed."));
        QTRY_COMPARE(pdfReadersRunning(), 2);
        QVERIFY(!named.isDone());
        QVERIFY(!dropped.isDone());

        home.clock.advance(ToolRegistry::pdfReadingLimit);
        QTRY_VERIFY(named.isDone() && dropped.isDone());
        QCOMPARE(named.value(), QStringLiteral("Attached loop.pdf (a PDF). It has no selectable text — it's likely "
                                               "scanned images. Ask the user to drag it onto the notch if they need it "
                                               "read visually."));
        QCOMPARE(dropped.value(), QString());
        QTRY_COMPARE(pdfReadersRunning(), 0);
    }
};

QTEST_MAIN(FileToolsTest)
#include "FileToolsTest.moc"
