// The workspace cards as the screen shows them, each made through a
// WidgetHost on a manual clock under Xvfb and used with real X input
// (xdotool): every draft idle, writing, written and failed; a title and a
// description of two lines drawn on one line with a space for the break,
// and typed into with the break kept; the event list;
// the pointer moving from row to row of the result and file lists; the file
// list striped, capped and built lazily; a meeting-note row reaching the
// note's hook and never the desktop; "Open" on a program reaching a
// stand-in file manager on the test's session bus; "Attach" adding the file
// to a real conversation. Screenshots go to build/test-artifacts.
#include "ConversationParts.h"
#include "ManualClock.h"
#include "QmlRenderHarness.h"
#include "RecordingAnalyticsSink.h"
#include "WorkspaceFixtures.h"

#include "Platform/Linux/FreedesktopFileManager.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Conversation/Widgets/AppleNoteWidgets.h"
#include "Tessaline/Conversation/Widgets/CalendarWidgets.h"
#include "Tessaline/Conversation/Widgets/DocumentWidgets.h"
#include "Tessaline/Conversation/Widgets/EmailWidgets.h"
#include "Tessaline/Conversation/Widgets/FileListWidgets.h"
#include "Tessaline/Conversation/Widgets/GoogleSurface.h"
#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Conversation/Widgets/WidgetOpener.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/FocusTimer/FocusTimerManager.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesLink.h"
#include "Tessaline/Kit/Fonts.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QDBusConnection>
#include <QFile>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_IconsPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_WidgetsPlugin)

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

// The file manager's D-Bus face, writing down what it is asked to show.
class StandInFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        shown.append(uris);
    }
};

namespace {

const QByteArray hostScene = R"(
import QtQuick
import Tessaline.Widgets
Rectangle {
    width: 600; height: 760; color: "black"
    WidgetHost { objectName: "host"; x: 20; y: 20; width: 560 }
}
)";

const QTimeZone london("Europe/London");

void collectReveals(QQuickItem *root, QList<QQuickItem *> &out)
{
    if (!root)
        return;
    if (QString::fromLatin1(root->metaObject()->className()).startsWith(QLatin1String("WidgetReveal")))
        out << root;
    for (QQuickItem *child : root->childItems())
        collectReveals(child, out);
}

bool revealsAreDone(QQuickItem *root)
{
    QList<QQuickItem *> reveals;
    collectReveals(root, reveals);
    return std::ranges::all_of(reveals, [](QQuickItem *r) { return !r->isVisible() || r->property("shown").toBool(); });
}

QColor pixel(const QImage &frame, QQuickItem *item, QPointF local)
{
    const QPointF at = item->mapToScene(local) * frame.devicePixelRatio();
    return frame.pixelColor(at.toPoint());
}

bool looksLike(const QColor &seen, const QColor &expected, int tolerance = 8)
{
    return std::abs(seen.red() - expected.red()) <= tolerance && std::abs(seen.green() - expected.green()) <= tolerance
        && std::abs(seen.blue() - expected.blue()) <= tolerance;
}

QString describe(const QColor &colour)
{
    return QStringLiteral("(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

int xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments);
}

// Moves the real pointer to the middle of `item` (or `offset` into it).
bool pointAt(QQuickItem *item, std::optional<QPointF> offset = std::nullopt)
{
    const QPointF local = offset.value_or(QPointF(item->width() / 2, item->height() / 2));
    const QPoint at = item->mapToGlobal(local).toPoint();
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}) == 0;
}

bool click(QQuickItem *item)
{
    return pointAt(item) && xdotool({QStringLiteral("click"), QStringLiteral("1")}) == 0;
}

// A shown scene with a host on a manual clock.
struct Stage
{
    ManualClock clock;
    QmlRenderHarness harness;
    WidgetHost *host = nullptr;
    RecordingConversation conversation;
    QStringList writes;

    bool load()
    {
        if (!harness.loadSource(hostScene))
            return false;
        host = qobject_cast<WidgetHost *>(findItem(qobject_cast<QQuickItem *>(harness.rootObject()), "host"));
        if (!host)
            return false;
        host->setClock(&clock);
        host->setReduceMotion(false);
        harness.view()->requestActivate();
        // The pointer starts away from every card.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("1900"), QStringLiteral("1000")});
        return QTest::qWaitForWindowExposed(harness.view());
    }

    template<typename Payload>
    QQuickItem *show(const Payload &payload)
    {
        host->setWidget(NotchWidget::make(payload));
        return host->content();
    }

    // The next frame once every element has entered.
    QImage frame(const QString &name)
    {
        if (!QTest::qWaitFor([&] { return revealsAreDone(host); }, 5000))
            qWarning() << "the card's elements did not finish entering";
        const QImage image = harness.grab();
        QmlRenderHarness::savePng(image, name);
        return image;
    }

    template<typename... Args>
    auto writeAnswering(const QString &sentence)
    {
        return [this, sentence](Args...) {
            writes << sentence;
            return answerLater(&clock, 1s, sentence);
        };
    }
};

// Where text is drawn along a line of a frame: the columns of `box` holding
// a pixel whose grey stands more than 60 from the box's ground (the grey
// most of its pixels have).
QList<bool> inkColumns(const QImage &frame, const QRect &box)
{
    const QRect inside = box.intersected(frame.rect());
    QMap<int, int> greys;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++greys[qGray(frame.pixel(x, y))];
    int ground = 0;
    for (auto it = greys.cbegin(); it != greys.cend(); ++it)
        if (it.value() > greys.value(ground))
            ground = it.key();
    QList<bool> columns;
    for (int x = inside.left(); x <= inside.right(); ++x) {
        bool ink = false;
        for (int y = inside.top(); y <= inside.bottom() && !ink; ++y)
            ink = std::abs(qGray(frame.pixel(x, y)) - ground) > 60;
        columns << ink;
    }
    return columns;
}

// A drawn line of words: from its first inked column to its last, and the
// gaps of 4 or more blank columns inside it (the spaces between words).
struct InkedLine
{
    int width = 0;
    int gaps = 0;

    explicit InkedLine(const QList<bool> &columns)
    {
        const qsizetype first = columns.indexOf(true);
        const qsizetype last = columns.lastIndexOf(true);
        if (first < 0)
            return;
        width = int(last - first + 1);
        int blank = 0;
        for (qsizetype x = first; x <= last; ++x) {
            if (!columns[x]) {
                ++blank;
                continue;
            }
            gaps += blank >= 4;
            blank = 0;
        }
    }
    [[nodiscard]] QString toString() const { return QStringLiteral("%1 wide, %2 gaps").arg(width).arg(gaps); }
};

// `words` drawn on one line in `font`, white on black, as a reference; at
// the fractions of a pixel `at` has, so that it lands on the pixel grid as
// the text it stands for.
InkedLine referenceLine(const QString &words, const QFont &font, QPointF at)
{
    QmlRenderHarness harness;
    harness.setContextValue(QStringLiteral("words"), words);
    harness.setContextValue(QStringLiteral("lineFont"), font);
    harness.setContextValue(QStringLiteral("at"), QPointF(10 + at.x() - std::floor(at.x()), 10 + at.y() - std::floor(at.y())));
    const bool loaded = harness.loadSource(R"(
import QtQuick
Rectangle {
    width: 700; height: 60; color: "black"
    Text { x: at.x; y: at.y; text: words; font: lineFont; color: "white" }
}
)");
    if (!loaded)
        return InkedLine({});
    const QImage image = harness.grab();
    return InkedLine(inkColumns(image, image.rect()));
}

// A title and a description of two lines each, as a calendar stores them.
const QString twoLineTitle = QStringLiteral("plan\nbring the slides");
const QString twoLineNotes = QStringLiteral("Room 4\nbring the clicker");

} // namespace

class WorkspaceWidgetRenderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(Fonts::ensureLoaded(), QStringList());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void init()
    {
        WidgetOpener::setOpener({});
        WidgetOpener::setRevealer({});
        MeetingNotesLink::open() = {};
    }

    void eachDraftShowsItsWrite_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("working");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("event added") << "event" << "Created \"Dentist\"." << "saveButton" << "Adding" << "Added";
        QTest::newRow("event failed") << "event" << "Calendar access is not granted, so the event was not created."
                                      << "saveButton" << "Adding" << "";
        QTest::newRow("delete done") << "delete" << "Deleted \"Standup\"." << "deleteButton" << "Deleting"
                                     << "Deleted";
        QTest::newRow("delete failed") << "delete" << "That event isn't in Calendar any more." << "deleteButton"
                                       << "Deleting" << "";
        QTest::newRow("mail sent") << "mail" << "Sent to ada@example.com" << "sendButton" << "Sending" << "Sent";
        QTest::newRow("mail failed") << "mail" << "Gmail isn't connected, so nothing was sent." << "sendButton"
                                     << "Sending" << "";
        QTest::newRow("note saved") << "note" << "Created \"Groceries\"." << "saveButton" << "Saving" << "Saved";
        QTest::newRow("note failed") << "note" << "Local Notes couldn't be reached." << "saveButton" << "Saving"
                                     << "";
    }
    void eachDraftShowsItsWrite()
    {
        QFETCH(QString, card);
        QFETCH(QString, answer);
        QFETCH(QString, button);
        QFETCH(QString, working);
        QFETCH(QString, outcome);
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        QQuickItem *view = nullptr;
        if (card == QLatin1String("event")) {
            CalendarComposePayload payload;
            payload.icon = WidgetIcon::app(WidgetIcon::Mark::appleCalendar);
            payload.title = QStringLiteral("Dentist");
            payload.timing = *CalendarEventTiming::make(QStringLiteral("2026-10-26T09:00:00Z"),
                                                        QStringLiteral("2026-10-26T09:45:00Z"), london);
            payload.heading = QStringLiteral("New event");
            payload.calendarName = QStringLiteral("Home");
            payload.saveTitle = QStringLiteral("Save");
            payload.workingLabel = QStringLiteral("Adding");
            payload.doneLabel = QStringLiteral("Added");
            payload.successPrefix = QStringLiteral("Created \"");
            payload.create = stage.writeAnswering<QString, QString, std::optional<QString>, std::optional<QString>>(answer);
            payload.conversation = &stage.conversation;
            view = stage.show(payload);
        } else if (card == QLatin1String("delete")) {
            CalendarDeletePayload payload;
            payload.title = QStringLiteral("Standup");
            payload.when = QStringLiteral("Tue 3 Mar, 09:00 – 09:15");
            payload.calendarName = QStringLiteral("Work");
            payload.repeats = true;
            payload.deleteEvent = stage.writeAnswering<>(answer);
            payload.conversation = &stage.conversation;
            view = stage.show(payload);
        } else if (card == QLatin1String("mail")) {
            EmailComposePayload payload;
            payload.to = {QStringLiteral("ada@example.com")};
            payload.subject = QStringLiteral("Lunch");
            payload.body = QStringLiteral("Shall we meet at noon?");
            payload.send = stage.writeAnswering<QString, QString, QString>(answer);
            payload.conversation = &stage.conversation;
            view = stage.show(payload);
        } else {
            AppleNoteDraftPayload payload;
            payload.mode = AppleNoteDraftPayload::Mode::create(QStringLiteral("Home"));
            payload.title = QStringLiteral("Groceries");
            payload.body = QStringLiteral("Milk, eggs, bread");
            payload.save = stage.writeAnswering<QString, QString>(answer);
            payload.conversation = &stage.conversation;
            view = stage.show(payload);
        }
        QVERIFY(view);
        QQuickItem *pressed = findItem(view, button);
        QVERIFY(pressed);
        // A draft's button waits for its typing-in; the delete card has none.
        QCOMPARE(pressed->isEnabled(), card == QLatin1String("delete"));
        stage.clock.advance(3s);
        QTRY_VERIFY(pressed->isEnabled());

        // Idle: the header on the raised grey, the fields on the sheet.
        QImage frame = stage.frame(QStringLiteral("workspace-%1-idle").arg(card));
        QQuickItem *header = findItem(view, QStringLiteral("heading"))->parentItem();
        const QColor raised = pixel(frame, header, {header->width() / 2, 3});
        QVERIFY2(looksLike(raised, GSurface::raised()), qPrintable(describe(raised)));
        const QColor sheet = pixel(frame, header, {8, header->height() + 6});
        QVERIFY2(looksLike(sheet, GSurface::base()), qPrintable(describe(sheet)));
        QQuickItem *status = findItem(view, QStringLiteral("status"));
        QVERIFY(!status->isVisible());

        QVERIFY(click(pressed));
        QTRY_COMPARE(findItem(view, QStringLiteral("statusText"))->property("text").toString(), working);
        QVERIFY(status->isVisible());
        QVERIFY(!pressed->isEnabled());
        stage.frame(QStringLiteral("workspace-%1-working").arg(card));
        QCOMPARE(stage.writes, QStringList{answer});

        stage.clock.advance(1s);
        const bool done = !outcome.isEmpty();
        QTRY_COMPARE(findItem(view, QStringLiteral("statusText"))->property("text").toString(), done ? outcome : answer);
        QCOMPARE(pressed->isVisible(), !done);
        QCOMPARE(pressed->isEnabled(), !done);
        // Done, the buttons give way to a 15-point gap.
        QQuickItem *row = findItem(view, card == QLatin1String("mail") ? QStringLiteral("actionRow")
                                                                        : QStringLiteral("buttonRow"));
        if (done)
            QTRY_COMPARE(row->height(), 15.0);
        stage.frame(QStringLiteral("workspace-%1-%2").arg(card, done ? QStringLiteral("done") : QStringLiteral("failed")));
        QVERIFY(stage.conversation.interactions >= 2);
    }

    // A title or a description that holds a line break is drawn with a
    // space in its place wherever the card shows it on one line: the edit
    // card's fields, its description once saved, the event list's row and
    // a mail's subject. Once saved, the title shows its two lines.
    void aLineBreakIsDrawnAsASpace_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("words");
        QTest::newRow("edit card title") << "edit" << "titleField/titleInput" << "plan bring the slides";
        QTest::newRow("edit card description") << "edit" << "notesField/inlineInput" << "Room 4 bring the clicker";
        QTest::newRow("saved description") << "saved" << "notesField/inlineText" << "Room 4 bring the clicker";
        QTest::newRow("event list title") << "list" << "event_e1/eventTitle" << "plan bring the slides";
        QTest::newRow("event list calendar") << "list" << "event_e1/calendarName" << "Work Shared";
        QTest::newRow("mail subject") << "mail" << "subjectField/fieldInput" << "plan bring the slides";
        QTest::newRow("sent mail subject") << "sent" << "subjectField/fieldText" << "plan bring the slides";
    }
    void aLineBreakIsDrawnAsASpace()
    {
        QFETCH(QString, card);
        QFETCH(QString, field);
        QFETCH(QString, words);
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        QQuickItem *view = nullptr;
        QString button;
        if (card == QLatin1String("edit") || card == QLatin1String("saved")) {
            CalendarComposePayload payload;
            payload.icon = WidgetIcon::app(WidgetIcon::Mark::appleCalendar);
            payload.title = twoLineTitle;
            payload.notes = twoLineNotes;
            payload.timing = *CalendarEventTiming::make(QStringLiteral("2026-10-26T09:00:00Z"),
                                                        QStringLiteral("2026-10-26T09:45:00Z"), london);
            payload.heading = QStringLiteral("Edit event");
            payload.calendarName = QStringLiteral("Work");
            payload.saveTitle = QStringLiteral("Save");
            payload.workingLabel = QStringLiteral("Saving");
            payload.doneLabel = QStringLiteral("Saved");
            payload.successPrefix = QStringLiteral("Updated \"");
            payload.create = stage.writeAnswering<QString, QString, std::optional<QString>, std::optional<QString>>(
                QStringLiteral("Updated \"plan\" to Mon 26 Oct, 09:00."));
            payload.conversation = &stage.conversation;
            view = stage.show(payload);
            button = QStringLiteral("saveButton");
        } else if (card == QLatin1String("list")) {
            CalendarReadPayload payload;
            payload.icon = WidgetIcon::app(WidgetIcon::Mark::appleCalendar);
            payload.heading = QStringLiteral("Next 7 days");
            payload.events = {{QStringLiteral("e1"), twoLineTitle, QStringLiteral("Mon 26 Oct"),
                               QStringLiteral("09:00 – 09:45"), QStringLiteral("Work\nShared")}};
            view = stage.show(payload);
        } else {
            EmailComposePayload payload;
            payload.to = {QStringLiteral("ada@example.com")};
            payload.subject = twoLineTitle;
            payload.body = QStringLiteral("See you there.");
            payload.send = stage.writeAnswering<QString, QString, QString>(QStringLiteral("Sent to ada@example.com"));
            payload.conversation = &stage.conversation;
            view = stage.show(payload);
            button = QStringLiteral("sendButton");
        }
        QVERIFY(view);
        stage.clock.advance(3s);
        if (!button.isEmpty())
            QTRY_VERIFY(findItem(view, button)->isEnabled());
        if (card == QLatin1String("saved") || card == QLatin1String("sent")) {
            QVERIFY(click(findItem(view, button)));
            QTRY_VERIFY(!stage.writes.isEmpty());
            stage.clock.advance(1s);
            QTRY_VERIFY(!findItem(view, button)->isVisible());
        }
        QQuickItem *drawn = findItem(findItem(view, field.section(u'/', 0, 0)), field.section(u'/', 1));
        QVERIFY(drawn && drawn->isVisible());
        const QImage frame = stage.frame(QStringLiteral("workspace-line-break-%1").arg(QString(QTest::currentDataTag()).replace(u' ', u'-')));

        const QRect box = drawn->mapRectToScene(QRectF(0, 0, drawn->width(), drawn->height())).toAlignedRect();
        const InkedLine seen(inkColumns(frame, box));
        const InkedLine expected = referenceLine(words, drawn->property("font").value<QFont>(), drawn->mapToScene({}));
        QVERIFY(expected.width > 40);
        QVERIFY2(std::abs(seen.width - expected.width) <= 1 && seen.gaps == expected.gaps,
                 qPrintable(QStringLiteral("drawn %1, \"%2\" %3").arg(seen.toString(), words, expected.toString())));
        if (card == QLatin1String("saved")) {
            QQuickItem *title = findItem(findItem(view, QStringLiteral("titleField")), QStringLiteral("titleText"));
            QVERIFY(title->isVisible());
            QCOMPARE(title->property("lineCount").toInt(), 2);
        }
    }

    // Typing into a title whose text holds a line break keeps the break:
    // what is saved is the stored title with the typed words added.
    void anEditKeepsTheLineBreaksAroundIt()
    {
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        QStringList saved;
        CalendarComposePayload payload;
        payload.icon = WidgetIcon::app(WidgetIcon::Mark::appleCalendar);
        payload.title = twoLineTitle;
        payload.notes = twoLineNotes;
        payload.timing = *CalendarEventTiming::make(QStringLiteral("2026-10-26T09:00:00Z"),
                                                    QStringLiteral("2026-10-26T09:45:00Z"), london);
        payload.heading = QStringLiteral("Edit event");
        payload.calendarName = QStringLiteral("Work");
        payload.saveTitle = QStringLiteral("Save");
        payload.workingLabel = QStringLiteral("Saving");
        payload.doneLabel = QStringLiteral("Saved");
        payload.successPrefix = QStringLiteral("Updated \"");
        payload.create = [&saved, &stage](QString title, QString, std::optional<QString>, std::optional<QString> notes) {
            saved << title << notes.value_or(QString());
            return answerLater(&stage.clock, 1s, QStringLiteral("Updated \"plan\" to Mon 26 Oct, 09:00."));
        };
        payload.conversation = &stage.conversation;
        QQuickItem *view = stage.show(payload);
        stage.clock.advance(3s);
        QQuickItem *save = findItem(view, QStringLiteral("saveButton"));
        QTRY_VERIFY(save->isEnabled());
        QQuickItem *title = findItem(view, QStringLiteral("titleInput"));
        QTRY_VERIFY(stage.harness.view()->isActive());
        QVERIFY(click(title));
        QTRY_VERIFY(title->hasActiveFocus());
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("End")}) == 0);
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral(" now")}) == 0);
        QObject *model = view->property("model").value<QObject *>();
        QTRY_COMPARE(model->property("title").toString(), QStringLiteral("plan\nbring the slides now"));
        QVERIFY(click(save));
        QTRY_COMPARE(saved, (QStringList{QStringLiteral("plan\nbring the slides now"), twoLineNotes}));
        // The save's answer comes on the test's clock; the card ends done.
        stage.clock.advance(2s);
        QTRY_VERIFY(model->property("isDone").toBool());
    }

    void aReplyIsChangedByVoice()
    {
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        ScriptedReplyVoice voice;
        voice.body = QStringLiteral("Thanks, Thursday works for me.");
        EmailComposePayload payload;
        payload.to = {QStringLiteral("grace@example.com")};
        payload.subject = QStringLiteral("Re: Thursday");
        payload.body = voice.body;
        payload.isReply = true;
        payload.send = stage.writeAnswering<QString, QString, QString>(QStringLiteral("Sent to grace@example.com"));
        payload.replyVoice = voice.hooks();
        payload.conversation = &stage.conversation;
        QQuickItem *view = stage.show(payload);
        QQuickItem *voiceButton = findItem(view, QStringLiteral("voiceButton"));
        QQuickItem *send = findItem(view, QStringLiteral("sendButton"));
        QVERIFY(voiceButton->isVisible());
        // Both wait for the reveal.
        QVERIFY(!voiceButton->isEnabled() && !send->isEnabled());
        stage.clock.advance(3s);
        QTRY_VERIFY(voiceButton->isEnabled() && send->isEnabled());
        QCOMPARE(findItem(view, QStringLiteral("heading"))->property("text").toString(), QStringLiteral("Reply"));
        QVERIFY(click(voiceButton));
        QTRY_COMPARE(voice.calls, QStringList{QStringLiteral("start tap")});
        voice.set(true, false, QStringLiteral("say Friday instead"));
        QCOMPARE(findItem(view, QStringLiteral("voiceTitle"))->property("text").toString(), QStringLiteral("Done"));
        QCOMPARE(findItem(view, QStringLiteral("voiceStatusLine"))->property("text").toString(),
                 QStringLiteral("say Friday instead"));
        QVERIFY(!send->isEnabled());
        stage.frame(QStringLiteral("workspace-reply-listening"));
        QVERIFY(click(voiceButton));
        QTRY_COMPARE(voice.calls.last(), QStringLiteral("stop"));
        voice.set(false, true, QStringLiteral("say Friday instead"));
        QCOMPARE(findItem(view, QStringLiteral("voiceTitle"))->property("text").toString(), QStringLiteral("Writing\u2026"));
        QVERIFY(!voiceButton->isEnabled());
        voice.setBody(QStringLiteral("Thanks, Friday works for me."));
        voice.set(false, false);
        QTRY_COMPARE(findItem(findItem(view, QStringLiteral("bodyField")), QStringLiteral("bodyText"))->property("text").toString(),
                     QStringLiteral("Thanks, Friday works for me."));
        QVERIFY(!findItem(view, QStringLiteral("voiceStatusLine"))->isVisible());
        stage.frame(QStringLiteral("workspace-reply-changed"));
    }

    void theEventListShowsItsCalendars()
    {
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        CalendarReadPayload payload;
        payload.icon = WidgetIcon::app(WidgetIcon::Mark::googleCalendar);
        payload.heading = QStringLiteral("Next 7 days");
        for (int i = 0; i < 9; ++i)
            payload.events << CalendarReadPayload::Event{QStringLiteral("e%1").arg(i), QStringLiteral("Standup %1").arg(i),
                                                         QStringLiteral("Tue 3 Mar"), QStringLiteral("09:00 – 09:15"),
                                                         i % 2 ? std::optional<QString>(QStringLiteral("Work"))
                                                               : std::optional<QString>()};
        QQuickItem *view = stage.show(payload);
        QVERIFY(view);
        const QImage frame = stage.frame(QStringLiteral("workspace-event-list"));
        QCOMPARE(findItem(view, QStringLiteral("countLine"))->property("text").toString(), QStringLiteral("9 events"));
        // Nine rows scroll inside 210 points.
        QQuickItem *list = findItem(view, QStringLiteral("eventList"));
        QCOMPARE(list->height(), 210.0);
        QVERIFY(list->property("contentHeight").toDouble() > 210);
        QQuickItem *work = findItem(view, QStringLiteral("event_e1"));
        QQuickItem *bar = findItem(work, QStringLiteral("bar"));
        const QColor barColour = pixel(frame, bar, {1.5, work->height() / 2});
        QVERIFY2(looksLike(barColour, GSurface::eventColor(QStringLiteral("Work")), 12), qPrintable(describe(barColour)));
        QVERIFY(findItem(work, QStringLiteral("calendarName"))->isVisible());
        QVERIFY(!findItem(findItem(view, QStringLiteral("event_e0")), QStringLiteral("calendarName"))->isVisible());

        stage.show(CalendarReadPayload{payload.icon, payload.heading, {}});
        view = stage.host->content();
        stage.frame(QStringLiteral("workspace-event-list-empty"));
        QVERIFY(findItem(view, QStringLiteral("nothingScheduled"))->isVisible());
        QVERIFY(!findItem(view, QStringLiteral("eventList"))->isVisible());
        QCOMPARE(findItem(view, QStringLiteral("countLine"))->property("text").toString(), QStringLiteral("No events"));
    }

    void movingFromRowToRowHighlightsTheSecond_data()
    {
        QTest::addColumn<bool>("files");
        QTest::newRow("meeting results") << false;
        QTest::newRow("file list") << true;
    }
    void movingFromRowToRowHighlightsTheSecond()
    {
        QFETCH(bool, files);
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        QQuickItem *view = nullptr;
        QString first;
        QString second;
        if (files) {
            FileListPayload payload;
            payload.title = QStringLiteral("Files about taxes");
            for (int i = 0; i < 3; ++i)
                payload.items << FileListPayload::Item{QUuid::createUuid(), QStringLiteral("taxes-%1.pdf").arg(i),
                                                       QStringLiteral("/tmp/taxes-%1.pdf").arg(i), QStringLiteral("pdf"),
                                                       120'000, stage.clock.wallNow()};
            first = QStringLiteral("file_") + payload.items[0].id.toString(QUuid::WithoutBraces);
            second = QStringLiteral("file_") + payload.items[1].id.toString(QUuid::WithoutBraces);
            view = stage.show(payload);
        } else {
            DriveResultsPayload payload;
            payload.heading = QStringLiteral("Your meetings");
            payload.icon = WidgetIcon::symbol(QStringLiteral("waveform"));
            payload.noun = QStringLiteral("meeting");
            for (int i = 0; i < 3; ++i)
                payload.files << DriveResultsPayload::File{QStringLiteral("m%1").arg(i), QStringLiteral("Planning %1").arg(i),
                                                           QStringLiteral("Zoom"), QStringLiteral("9:05 AM"),
                                                           QStringLiteral("https://example.com/%1").arg(i),
                                                           WidgetIcon::symbol(QStringLiteral("waveform"))};
            first = QStringLiteral("result_m0");
            second = QStringLiteral("result_m1");
            view = stage.show(payload);
        }
        QVERIFY(view);
        stage.frame(QStringLiteral("workspace-rows-%1").arg(files ? QStringLiteral("files") : QStringLiteral("results")));
        QQuickItem *rowA = findItem(view, first);
        QQuickItem *rowB = findItem(view, second);
        QVERIFY(rowA && rowB);
        QObject *model = view->property("model").value<QObject *>();
        QVERIFY(pointAt(rowA, QPointF(60, rowA->height() / 2)));
        QTRY_COMPARE(model->property("hovered").toString(), first.section(QLatin1Char('_'), 1));
        QVERIFY(pointAt(rowB, QPointF(60, rowB->height() / 2)));
        QTRY_COMPARE(model->property("hovered").toString(), second.section(QLatin1Char('_'), 1));
        QTest::qWait(200);
        const QImage frame = stage.frame(QStringLiteral("workspace-rows-%1-hovered").arg(files ? QStringLiteral("files")
                                                                                              : QStringLiteral("results")));
        // The second row is washed lighter than the first.
        const QColor a = pixel(frame, rowA, {rowA->width() - 40, 3});
        const QColor b = pixel(frame, rowB, {rowB->width() - 40, 3});
        QVERIFY2(b.red() > a.red() + 8, qPrintable(describe(a) + describe(b)));
        if (files) {
            QVERIFY(findItem(rowB, QStringLiteral("actions"))->isVisible());
            QTRY_VERIFY(!findItem(rowA, QStringLiteral("actions"))->isVisible());
        }
        // Off the card, nothing is highlighted.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("1900"), QStringLiteral("1000")});
        QTRY_VERIFY(model->property("hovered").toString().isEmpty());
    }

    void theFileListIsStripedCappedAndLazy()
    {
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        FileListPayload payload;
        payload.title = QStringLiteral("Recent files");
        for (int i = 0; i < 30; ++i)
            payload.items << FileListPayload::Item{QUuid::createUuid(), QStringLiteral("notes-%1.txt").arg(i),
                                                   QStringLiteral("/tmp/notes-%1.txt").arg(i), QStringLiteral("text"),
                                                   2'400, stage.clock.wallNow().addSecs(-3600)};
        QQuickItem *view = stage.show(payload);
        QVERIFY(view);
        const QImage frame = stage.frame(QStringLiteral("workspace-file-list"));
        QQuickItem *list = findItem(view, QStringLiteral("fileList"));
        QCOMPARE(list->height(), 272.0);
        QCOMPARE(list->property("contentHeight").toDouble(), 30 * 34.0);
        QCOMPARE(findItem(view, QStringLiteral("countLabel"))->property("text").toString(), QStringLiteral("\u2014 30 items"));
        // Rows far below the visible eight are not built.
        QVERIFY(!findItem(view, QStringLiteral("file_") + payload.items.last().id.toString(QUuid::WithoutBraces)));
        QQuickItem *rowA = findItem(view, QStringLiteral("file_") + payload.items[0].id.toString(QUuid::WithoutBraces));
        QQuickItem *rowB = findItem(view, QStringLiteral("file_") + payload.items[1].id.toString(QUuid::WithoutBraces));
        const QColor striped = pixel(frame, rowA, {rowA->width() / 2, 3});
        const QColor plain = pixel(frame, rowB, {rowB->width() / 2, 3});
        QVERIFY2(looksLike(striped, QColor(7, 7, 7), 3) && looksLike(plain, Qt::black, 3),
                 qPrintable(describe(striped) + describe(plain)));
        QCOMPARE(findItem(rowA, QStringLiteral("sizeText"))->property("text").toString(), QStringLiteral("2 KB"));
        QCOMPARE(findItem(rowA, QStringLiteral("dateText"))->property("text").toString(), QStringLiteral("8:00 AM"));
    }

    void aMeetingRowOpensItsNoteNotTheDesktop()
    {
        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        QList<QUuid> notes;
        MeetingNotesLink::open() = [&](const QUuid &note) { notes << note; };
        QList<QUrl> desktop;
        WidgetOpener::setOpener([&](const QUrl &link) {
            desktop << link;
            return true;
        });
        const QUuid note = QUuid::createUuid();
        DriveResultsPayload payload;
        payload.heading = QStringLiteral("Meetings about \u201Cbudget\u201D");
        payload.icon = WidgetIcon::symbol(QStringLiteral("waveform"));
        payload.noun = QStringLiteral("meeting");
        payload.files = {{QStringLiteral("note"), QStringLiteral("Budget review"), QStringLiteral("Zoom"),
                          QStringLiteral("9:05 AM"), MeetingNotesLink::link(note).toString(),
                          WidgetIcon::symbol(QStringLiteral("waveform"))},
                         {QStringLiteral("web"), QStringLiteral("Budget sheet"), QStringLiteral("Sheets"),
                          QStringLiteral("3 Mar"), QStringLiteral("https://example.com/budget"),
                          WidgetIcon::app(WidgetIcon::Mark::googleSheets)}};
        payload.handleLink = [](const QUrl &link) { return MeetingNotesLink::handle(link); };
        payload.conversation = &stage.conversation;
        QQuickItem *view = stage.show(payload);
        stage.frame(QStringLiteral("workspace-meeting-results"));
        QVERIFY(click(findItem(view, QStringLiteral("result_note"))));
        QTRY_COMPARE(notes, QList<QUuid>{note});
        QVERIFY(click(findItem(view, QStringLiteral("result_web"))));
        QTRY_COMPARE(desktop, QList<QUrl>{QUrl(QStringLiteral("https://example.com/budget"))});
        QCOMPARE(notes.size(), 1);
        QCOMPARE(stage.conversation.interactions, 2);
    }

    void openShowsAProgramInTheFileManager_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<bool>("revealed");
        QTest::newRow("an executable") << "setup" << true << true;
        QTest::newRow("a desktop entry") << "launcher.desktop" << false << true;
        QTest::newRow("a document") << "letter.txt" << false << false;
    }
    void openShowsAProgramInTheFileManager()
    {
        QFETCH(QString, name);
        QFETCH(bool, executable);
        QFETCH(bool, revealed);
        StandInFileManager fileManager;
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerService(Platform::FreedesktopFileManager::service));
        QVERIFY(bus.registerObject(Platform::FreedesktopFileManager::objectPath, &fileManager,
                                   QDBusConnection::ExportAllSlots));
        const auto unregister = qScopeGuard([&bus] {
            bus.unregisterObject(Platform::FreedesktopFileManager::objectPath);
            bus.unregisterService(Platform::FreedesktopFileManager::service);
        });
        QList<QUrl> desktop;
        WidgetOpener::setOpener([&](const QUrl &link) {
            desktop << link;
            return true;
        });
        QTemporaryDir folder;
        const QString path = folder.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(executable ? "#!/bin/sh\ntouch ran\n" : "[Desktop Entry]\nExec=touch ran\n");
        file.close();
        if (executable)
            QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));

        Stage stage;
        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        FileListPayload payload;
        payload.title = QStringLiteral("Files");
        const QUuid id = QUuid::createUuid();
        payload.items = {{id, name, path, QStringLiteral("other"), 30, stage.clock.wallNow()}};
        payload.conversation = &stage.conversation;
        QQuickItem *view = stage.show(payload);
        stage.frame(QStringLiteral("workspace-open-%1").arg(QString(name).replace(QLatin1Char('.'), QLatin1Char('-'))));
        QQuickItem *row = findItem(view, QStringLiteral("file_") + id.toString(QUuid::WithoutBraces));
        QVERIFY(pointAt(row, QPointF(40, 17)));
        QQuickItem *open = findItem(row, QStringLiteral("openAction"));
        QTRY_VERIFY(open->isVisible() && open->opacity() == 1.0);
        QVERIFY(click(open));
        if (revealed) {
            QTRY_COMPARE(fileManager.shown, QList<QStringList>{{QUrl::fromLocalFile(path).toString()}});
        } else {
            QTRY_COMPARE(desktop, QList<QUrl>{QUrl::fromLocalFile(path)});
            QTest::qWait(100);
            QVERIFY(fileManager.shown.isEmpty());
        }
        if (revealed)
            QVERIFY(desktop.isEmpty());
        QCOMPARE(stage.conversation.interactions, 1);
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("ran"))));
    }

    void attachAddsTheFileToTheConversation()
    {
        Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
        DefaultsKey::registerDefaults(defaults);
        Stage stage;
        ProductAnalytics analytics{defaults, stage.clock, ProductAnalytics::Services{},
                                   std::make_unique<RecordingAnalyticsSink>()};
        ConversationParts parts{stage.clock, defaults, analytics};
        FocusTimerManager focusTimer{stage.clock};
        ConversationViewModel conversation(focusTimer, parts.memory, parts.calendar, parts.services());

        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("agenda.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("1. Budget\n2. Hiring\n");
        file.close();

        QVERIFY2(stage.load(), qPrintable(stage.harness.errors()));
        FileListPayload payload;
        payload.title = QStringLiteral("Files about the agenda");
        const QUuid id = QUuid::createUuid();
        payload.items = {{id, QStringLiteral("agenda.txt"), path, QStringLiteral("text"), 20, stage.clock.wallNow()}};
        payload.conversation = &conversation;
        QQuickItem *view = stage.show(payload);
        stage.frame(QStringLiteral("workspace-attach"));
        QQuickItem *row = findItem(view, QStringLiteral("file_") + id.toString(QUuid::WithoutBraces));
        QVERIFY(pointAt(row, QPointF(40, 17)));
        QQuickItem *attach = findItem(row, QStringLiteral("attachAction"));
        QTRY_VERIFY(attach->isVisible() && attach->opacity() == 1.0);
        QVERIFY(click(attach));
        QTRY_COMPARE(conversation.pendingAttachments().size(), 1);
        const Attachment &added = conversation.pendingAttachments().first();
        QCOMPARE(added.filename, QStringLiteral("agenda.txt"));
        QCOMPARE(added.text, std::optional<QString>(QStringLiteral("1. Budget\n2. Hiring\n")));
        stage.frame(QStringLiteral("workspace-attached"));
    }
};

QTEST_MAIN(WorkspaceWidgetRenderTest)
#include "WorkspaceWidgetRenderTest.moc"
