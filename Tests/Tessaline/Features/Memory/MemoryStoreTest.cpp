#include "Tessaline/Features/Memory/MemoryStore.h"

#include "ManualClock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

// A memory store over "<home>/.tessaline/memory.json" in a temporary home,
// on a manual clock at 2026-01-05 09:00 UTC (789296400 s after 2001).
struct Fixture
{
    QTemporaryDir home;
    ManualClock clock{QDateTime(QDate(2026, 1, 5), QTime(9, 0), QTimeZone::utc())};

    [[nodiscard]] QString folder() const { return home.filePath(QStringLiteral(".tessaline")); }
    [[nodiscard]] QString path() const { return folder() + QStringLiteral("/memory.json"); }

    void writeFile(const QByteArray &bytes) const
    {
        QDir().mkpath(folder());
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    [[nodiscard]] QByteArray readFile(const QString &name = QString()) const
    {
        QFile file(name.isEmpty() ? path() : name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// The mode bits of owner, group and others.
QFileDevice::Permissions modeOf(const QString &path)
{
    const QFileDevice::Permissions everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return QFileInfo(path).permissions() & everyone;
}

// The file as it must read: four spaces of indentation, one member a line.
QByteArray expectedFile(const QList<MemoryFact> &facts, const QStringList &createdAt)
{
    if (facts.isEmpty())
        return "[\n]\n";
    QByteArray text = "[\n";
    for (qsizetype i = 0; i < facts.size(); ++i) {
        text += "    {\n        \"createdAt\": " + createdAt[i].toUtf8() + ",\n        \"id\": \""
            + facts[i].id.toString(QUuid::WithoutBraces).toUpper().toUtf8() + "\",\n        \"text\": \""
            + facts[i].text.toUtf8() + "\"\n    }";
        text += i + 1 < facts.size() ? ",\n" : "\n";
    }
    return text + "]\n";
}

} // namespace

class MemoryStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rememberAndForgetWriteTheExactFile()
    {
        Fixture f;
        MemoryStore store(f.path(), &f.clock);
        QSignalSpy changes(&store, &MemoryStore::factsChanged);
        store.remember(QStringLiteral("  Likes green tea  "));
        QCOMPARE(store.texts(), QStringList{QStringLiteral("Likes green tea")});
        QCOMPARE(f.readFile(), expectedFile(store.facts(), {"789296400"}));
        // The folder is the user's alone, and so is the file.
        QCOMPARE(modeOf(f.folder()), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(modeOf(f.path()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        f.clock.advance(seconds(1.5));
        store.remember(QStringLiteral("Tea time is 4pm"));
        const QUuid firstId = store.facts()[0].id;
        f.clock.advance(seconds(0.25));
        // The same text in other letters replaces the first, at the end.
        store.remember(QStringLiteral("likes GREEN tea"));
        QCOMPARE(store.texts(), (QStringList{"Tea time is 4pm", "likes GREEN tea"}));
        QVERIFY(store.facts()[1].id != firstId);
        QCOMPARE(f.readFile(), expectedFile(store.facts(), {"789296401.5", "789296401.75"}));
        QCOMPARE(changes.size(), 3);

        QCOMPARE(store.forget(QStringLiteral(" TEA ")), 2);
        QCOMPARE(f.readFile(), QByteArray("[\n]\n"));
        QCOMPARE(changes.size(), 4);

        // Forgetting what is not there still writes the file.
        QFile::remove(f.path());
        QCOMPARE(store.forget(QStringLiteral("coffee")), 0);
        QCOMPARE(f.readFile(), QByteArray("[\n]\n"));
        QCOMPARE(changes.size(), 4);

        // And a new store reads it all back.
        store.remember(QStringLiteral("Prefers metric units"));
        MemoryStore again(f.path(), &f.clock);
        QCOMPARE(again.facts(), store.facts());
    }

    void blankTextsChangeNothing()
    {
        Fixture f;
        MemoryStore store(f.path(), &f.clock);
        store.remember(QStringLiteral(" \n\t "));
        QCOMPARE(store.forget(QStringLiteral("  ")), 0);
        QCOMPARE(store.forget(QString()), 0);
        QVERIFY(store.facts().isEmpty());
        QVERIFY(!QFileInfo::exists(f.folder()));
    }

    void filesAreRead_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("keptAside");
        QTest::newRow("an empty array") << QByteArray("[]") << QStringList() << false;
        QTest::newRow("an extra key") << QByteArray(R"([{"createdAt": 1.5, "id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
                                                         "text": "Likes tea", "mood": "calm"}])")
                                      << QStringList{"Likes tea"} << false;
        QTest::newRow("duplicates as written") << QByteArray(R"([{"createdAt": 0, "id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "text": "a"},
                                                                  {"createdAt": 0, "id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "text": "A"}])")
                                               << QStringList{"a", "A"} << false;
        QTest::newRow("no createdAt") << QByteArray(R"([{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "text": "a"}])")
                                      << QStringList() << true;
        QTest::newRow("a malformed UUID") << QByteArray(R"([{"createdAt": 0, "id": "E621E1F8", "text": "a"}])")
                                          << QStringList() << true;
        QTest::newRow("text of the wrong type") << QByteArray(R"([{"createdAt": 0, "id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "text": 3}])")
                                                << QStringList() << true;
        QTest::newRow("not an array") << QByteArray(R"({"facts": []})") << QStringList() << true;
        QTest::newRow("not JSON") << QByteArray("[{\"createdAt\": 0,") << QStringList() << true;
    }

    void filesAreRead()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, texts);
        QFETCH(bool, keptAside);
        Fixture f;
        f.writeFile(file);
        MemoryStore store(f.path(), &f.clock);
        QCOMPARE(store.texts(), texts);
        // Nothing is touched until a change.
        QCOMPARE(f.readFile(), file);
        store.remember(QStringLiteral("New"));
        const QString aside = f.path() + QStringLiteral(".unreadable-20260105T090000Z");
        QCOMPARE(QFileInfo::exists(aside), keptAside);
        if (keptAside)
            QCOMPARE(f.readFile(aside), file);
        // What is saved is what the store holds, in its own form.
        QCOMPARE(f.readFile(), MemoryStore::encode(store.facts()));
        QCOMPARE(store.texts().last(), QStringLiteral("New"));
        QVERIFY(!f.readFile().contains("mood"));
        QVERIFY(!f.readFile().contains("e621e1f8"));
    }

    // A save killed in its middle leaves an owner-only copy of the facts
    // beside the file; the next launch removes it once a minute old, keeps
    // the user's own copies, and reads the file itself.
    void leftoversOfInterruptedSavesAreRemoved()
    {
        Fixture f;
        f.writeFile(R"([{"createdAt": 0, "id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "text": "Likes tea"}])");
        for (const char *name : {"memory.json.tessaline-save-5e884898da280471", "memory.json.tessaline-save-0b14d501a594442a",
                                 "notes.json.tessaline-save-5e884898da280471", "memory.json.backup", "memory.json.3Fq9Zk"}) {
            QFile copy(f.folder() + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(copy.open(QIODevice::ReadWrite));
            copy.write(R"([{"createdAt": 0, "id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "text": "Likes coffee"}])");
            QVERIFY(copy.flush());
            QVERIFY(copy.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
        }
        MemoryStore store(f.path(), &f.clock);
        QCOMPARE(store.texts(), QStringList{"Likes tea"});
        QCOMPARE(QDir(f.folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{"memory.json", "memory.json.3Fq9Zk", "memory.json.backup",
                              "notes.json.tessaline-save-5e884898da280471"}));
    }
};

QTEST_GUILESS_MAIN(MemoryStoreTest)
#include "MemoryStoreTest.moc"
