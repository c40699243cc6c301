// The notes tools through the real notes program on a temporary notebook:
// search and read, a new note saved by its card (into a folder named in
// other letter case), an addition added by its card, and the refusals,
// which show no card.
#include "ManualClock.h"
#include "ToolCall.h"

#include "Tessaline/Conversation/Widgets/AppleNoteWidgets.h"
#include "Tessaline/Features/Notes/AppleNotesService.h"
#include "Tessaline/Tools/ToolRegistry.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <unicode/locid.h>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Summary = AppleNotesService::NoteSummary;

namespace {

struct Fixture
{
    ManualClock clock;
    QTemporaryDir data;
    std::shared_ptr<AppleNotesService> notes = std::make_shared<AppleNotesService>(
        AppleNotesService::programRunner(clock, QStringLiteral(TESSALINE_NOTES_PROGRAM)));

    Fixture()
    {
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        // The user's folders besides the default one.
        QDir().mkpath(data.filePath(QStringLiteral("Tessaline/Notebook/Recipes")));
    }

    QString create(const QString &title, const QString &body, const std::optional<QString> &folder = std::nullopt)
    {
        const auto created = QCoro::waitFor(notes->create(title, body, folder));
        return created ? *created : QString();
    }
};

const AppleNoteDraftPayload *noteCard(const ToolCall &call)
{
    return call.widget() ? call.widget()->payload<AppleNoteDraftPayload>() : nullptr;
}

} // namespace

class NotesToolsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);
    }

    void describeNotes_data()
    {
        QTest::addColumn<QList<Summary>>("notes");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("text");
        const QDateTime edited(QDate(2026, 3, 4), QTime(23, 30), QTimeZone::utc());
        const QList<Summary> two{{"n1", "Groceries", "Notes", edited}, {"n2", "Ideas", "Work", std::nullopt}};
        QTest::newRow("recent") << two << QString()
                                << QStringLiteral("Most recently edited Apple Notes:\n"
                                                  "- Groceries (Notes, edited 5 Mar 2026) [id: n1]\n"
                                                  "- Ideas (Work) [id: n2]\n"
                                                  "Call read_apple_note with an id for the full text.");
        QTest::newRow("matching") << two.mid(1) << QStringLiteral("idea")
                                  << QStringLiteral("Apple Notes matching \"idea\":\n- Ideas (Work) [id: n2]\n"
                                                    "Call read_apple_note with an id for the full text.");
        QTest::newRow("no notes") << QList<Summary>() << QString() << QStringLiteral("Apple Notes has no notes.");
        QTest::newRow("no match") << QList<Summary>() << QStringLiteral("tax")
                                  << QStringLiteral("No Apple Notes match \"tax\". Try other words.");
    }

    void describeNotes()
    {
        QFETCH(QList<Summary>, notes);
        QFETCH(QString, query);
        QFETCH(QString, text);
        // The edit date is written in the user's zone.
        QCOMPARE(ToolRegistry::describeNotes(notes, query, QTimeZone("Europe/Berlin")), text);
    }

    void searchThenRead()
    {
        Fixture f;
        const QString id = f.create(QStringLiteral("Packing"), QStringLiteral("passport\ncharger"));
        QVERIFY(!id.isEmpty());
        const ToolCall found = ToolCall::run(ToolRegistry::searchAppleNotes(f.notes), {{"query", "charger"}});
        QVERIFY(found.events.isEmpty());
        QVERIFY2(found.text.startsWith(QStringLiteral("Apple Notes matching \"charger\":\n- Packing (")), qPrintable(found.text));
        QVERIFY(found.text.contains(QStringLiteral("[id: ") + id + QLatin1Char(']')));

        const ToolCall read = ToolCall::run(ToolRegistry::readAppleNote(f.notes), {{"id", id}});
        QVERIFY(read.events.isEmpty());
        QVERIFY2(read.text.startsWith(QStringLiteral("Apple Note \"Packing\" in ")), qPrintable(read.text));
        QVERIFY(read.text.contains(QStringLiteral("passport")));
        QVERIFY(!read.text.contains(QStringLiteral("[The note continues")));

        const QString longID = f.create(QStringLiteral("Long"), QString(25000, QLatin1Char('x')));
        const ToolCall cut = ToolCall::run(ToolRegistry::readAppleNote(f.notes), {{"id", longID}});
        QVERIFY(cut.text.endsWith(QStringLiteral("\n[The note continues; only the first part is shown.]")));

        QCOMPARE(ToolCall::run(ToolRegistry::readAppleNote(f.notes), QJsonObject()).text,
                 QStringLiteral("Missing id. Call search_apple_notes first."));
        QCOMPARE(ToolCall::run(ToolRegistry::searchAppleNotes(f.notes), {{"query", "nothing like it"}}).text,
                 QStringLiteral("No Apple Notes match \"nothing like it\". Try other words."));
    }

    void aNewNoteIsSavedByItsCard()
    {
        Fixture f;
        f.create(QStringLiteral("Seed"), QStringLiteral("x"), QStringLiteral("Recipes"));
        const ToolCall drafted = ToolCall::run(ToolRegistry::createAppleNote(f.notes),
                                               {{"title", "Soup"}, {"body", "- leeks\n- stock"}, {"folder", " recipes "}});
        QCOMPARE(drafted.text, QStringLiteral("Note draft shown for review (folder Recipes). It has NOT been saved; the "
                                              "user can edit it and press Save."));
        const AppleNoteDraftPayload *card = noteCard(drafted);
        QVERIFY(card);
        QCOMPARE(card->mode, AppleNoteDraftPayload::Mode::create(QStringLiteral("Recipes")));
        QCOMPARE(card->title, QStringLiteral("Soup"));
        QCOMPARE(card->body, QStringLiteral("- leeks\n- stock"));
        QVERIFY(!drafted.widget()->replacesRepeats);

        QCOMPARE(QCoro::waitFor(card->save(QStringLiteral("Leek soup"), QStringLiteral("- leeks\n- stock\n- salt"))),
                 QStringLiteral("Created \"Leek soup\" in Local Notes."));
        const auto found = QCoro::waitFor(f.notes->search(QStringLiteral("salt")));
        QVERIFY(found);
        QCOMPARE(found->size(), 1);
        QCOMPARE(found->first().title, QStringLiteral("Leek soup"));
        QCOMPARE(found->first().folder, QStringLiteral("Recipes"));

        // A title the user cleared is saved as a new note without a name.
        QCOMPARE(QCoro::waitFor(card->save(QString(), QStringLiteral("only text"))),
                 QStringLiteral("Created \"New note\" in Local Notes."));
    }

    void anAdditionIsAddedByItsCard()
    {
        Fixture f;
        const QString id = f.create(QStringLiteral("Packing"), QStringLiteral("passport"));
        const ToolCall drafted = ToolCall::run(ToolRegistry::appendAppleNote(f.notes), {{"note_id", id}, {"text", "  "}});
        QCOMPARE(drafted.text, QStringLiteral("Addition to \"Packing\" shown for review. It has NOT been saved; the "
                                              "user can edit it and press Add."));
        const AppleNoteDraftPayload *card = noteCard(drafted);
        QVERIFY(card);
        QCOMPARE(card->mode, AppleNoteDraftPayload::Mode::append(QStringLiteral("Packing")));
        QCOMPARE(QCoro::waitFor(card->save(QStringLiteral("ignored"), QStringLiteral("sunglasses"))),
                 QStringLiteral("Added to \"Packing\"."));
        const auto note = QCoro::waitFor(f.notes->read(id));
        QVERIFY(note);
        QVERIFY(note->text.contains(QStringLiteral("passport")));
        QVERIFY(note->text.contains(QStringLiteral("sunglasses")));
    }

    void refusalsShowNoCard_data()
    {
        QTest::addColumn<bool>("append");
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QString>("answer");
        QTest::newRow("nothing to write") << false << QJsonObject{{"title", ""}}
                                          << QStringLiteral("Nothing to write: pass a title or body.");
        QTest::newRow("no such folder") << false << QJsonObject{{"title", "A"}, {"folder", "Taxes"}}
                                        << QStringLiteral("There's no Notes folder called \"Taxes\". Folders: Notes, Recipes.");
        QTest::newRow("append without text") << true << QJsonObject{{"note_id", "x"}, {"text", ""}}
                                             << QStringLiteral("Missing note_id or text.");
        QTest::newRow("append without id") << true << QJsonObject{{"text", "more"}}
                                           << QStringLiteral("Missing note_id or text.");
        QTest::newRow("append to a stale id")
            << true << QJsonObject{{"note_id", "0F0F0F0F-0000-0000-0000-000000000000"}, {"text", "more"}}
            << QStringLiteral("That note or folder isn't in Local Notes.");
    }

    void refusalsShowNoCard()
    {
        QFETCH(bool, append);
        QFETCH(QJsonObject, arguments);
        QFETCH(QString, answer);
        Fixture f;
        f.create(QStringLiteral("Seed"), QStringLiteral("x"));
        f.create(QStringLiteral("Seed"), QStringLiteral("x"), QStringLiteral("Recipes"));
        const ToolCall refused = ToolCall::run(
            append ? ToolRegistry::appendAppleNote(f.notes) : ToolRegistry::createAppleNote(f.notes), arguments);
        QCOMPARE(refused.text, answer);
        QVERIFY(refused.events.isEmpty());
    }
};

QTEST_GUILESS_MAIN(NotesToolsTest)
#include "NotesToolsTest.moc"
