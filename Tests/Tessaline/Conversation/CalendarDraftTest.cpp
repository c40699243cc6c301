// The conversation's calendar draft card: which calendar a draft goes to,
// the card's payload and message, how a save ends the conversation, and the
// card itself drawn and pressed.

#include "BackendWorld.h"
#include "CalendarFolder.h"
#include "FakeNetworkPathMonitor.h"
#include "SpeechRig.h"
#include "QmlRenderHarness.h"
#include "TaskProbe.h"

#include "Platform/Linux/IcsCalendarStore.h"
#include "Tessaline/Backend/Connectivity.h"
#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Conversation/Widgets/CalendarWidgets.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Features/Memory/MemoryStore.h"
#include "Drawing/ReduceMotion.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <unicode/locid.h>

Q_IMPORT_QML_PLUGIN(Tessaline_WidgetsPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QTimeZone london("Europe/London");

// A signed-in conversation against the loopback backend, with a calendars
// folder, the user's zone London and the callbacks it calls written down.
struct World
{
    BackendWorld world;
    Testing::SpeechRig speech{world.clock};
    FakeNetworkPathMonitor path;
    Connectivity connectivity{path};
    ReduceMotion reduceMotion;
    MemoryStore memory;
    FocusTimerManager focusTimer{world.clock};
    CalendarFolder calendars;
    CalendarService calendar{std::make_shared<Platform::IcsCalendarStore>(calendars.path(), world.defaults, world.clock),
                             [] { return london; }};
    std::unique_ptr<ConversationViewModel> conversation;
    QStringList calls;

    World()
    {
        DefaultsKey::registerDefaults(world.defaults);
        world.defaults.setBool(Platform::IcsCalendarStore::accessGrantedKey, true);
        world.signIn(QStringLiteral("person@example.com"));
        conversation = std::make_unique<ConversationViewModel>(
            focusTimer, memory, calendar,
            ConversationViewModel::Services{world.clock, world.defaults, world.analytics, world.auth, world.http,
                                            connectivity, reduceMotion, speech.engines()});
        conversation->onRequestReopen = [this] { calls << QStringLiteral("reopen"); };
        conversation->onRequestAutoClose = [this] { calls << QStringLiteral("autoClose"); };
    }

    // A connected Google Calendar account, known to the conversation's store.
    void connectGoogleCalendar()
    {
        world.backend.serveManagedIntegrations(
            {FakeBackend::managedIntegration(QStringLiteral("googlecalendar"), QStringLiteral("Google Calendar"))},
            QJsonObject{{QStringLiteral("googlecalendar"), QJsonArray{FakeBackend::managedAccount(QStringLiteral("ca-1"))}}});
        world.backend.serveManagedWrites();
        QCoro::waitFor(conversation->managed()->refresh());
        QVERIFY(conversation->managed()->selectedAccount(QStringLiteral("googlecalendar")));
    }

    // An answer in the transcript, as a turn would leave it.
    void answerWith(const QString &text)
    {
        ChatMessage answer;
        answer.id = QUuid::createUuid();
        answer.text = text;
        conversation->setMessages(conversation->messages() + QList<ChatMessage>{answer});
    }

    [[nodiscard]] const CalendarComposePayload *draft() const
    {
        if (conversation->messages().isEmpty())
            return nullptr;
        const ChatMessage &message = conversation->messages().last();
        if (message.widgets.size() != 1)
            return nullptr;
        return payloadOf(message.widgets[0]);
    }

    // The payload a widget was made from: its view's model carries it.
    static const CalendarComposePayload *payloadOf(const NotchWidget &widget);

    QString save(const CalendarComposePayload &payload, const QString &title)
    {
        TaskProbe<QString> probe(payload.create(title, CalendarEventTiming::internetDateTime(payload.timing.start, london),
                                                CalendarEventTiming::internetDateTime(payload.timing.end, london),
                                                std::nullopt));
        if (!QTest::qWaitFor([&] { return probe.isDone(); }))
            return QStringLiteral("(no answer)");
        return probe.value();
    }
};

// Widgets are views; the test makes each in a bare engine once and keeps
// its model.
struct WidgetViews
{
    QQmlEngine engine;
    QQuickItem root;
    WidgetViews()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlEngine::setContextForObject(&root, engine.rootContext());
    }
    CalendarComposeModel *model(const NotchWidget &widget)
    {
        QQuickItem *item = widget.build(&root);
        return item ? item->findChild<CalendarComposeModel *>() : nullptr;
    }
    // The views belong to the root; they go while the application is still
    // there, not with the static root at exit.
    void clear() { qDeleteAll(root.childItems()); }
};

WidgetViews &views()
{
    static WidgetViews shared;
    return shared;
}

const CalendarComposePayload *World::payloadOf(const NotchWidget &widget)
{
    CalendarComposeModel *model = views().model(widget);
    return model ? &model->payload() : nullptr;
}

QDateTime at(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), london);
}

} // namespace

class CalendarDraftTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);
    }
    void cleanupTestCase() { views().clear(); }

    void appleDraftReplacesTheOpenConversation_data()
    {
        QTest::addColumn<QString>("calendarTitle"); // empty: no calendar file
        QTest::addColumn<std::optional<QString>>("calendarName");
        QTest::newRow("default calendar") << "Home" << std::optional<QString>("Home");
        QTest::newRow("no calendar") << QString() << std::optional<QString>();
    }

    void appleDraftReplacesTheOpenConversation()
    {
        QFETCH(QString, calendarTitle);
        QFETCH(std::optional<QString>, calendarName);
        World w;
        if (!calendarTitle.isEmpty())
            w.calendars.addCalendar(QStringLiteral("home.ics"), calendarTitle);
        w.answerWith(QStringLiteral("An earlier answer"));

        w.conversation->showCalendarDraft(QStringLiteral("Dentist"), at(10, 26, 9, 0), at(10, 26, 9, 45),
                                          QStringLiteral("Bring the form"));

        QCOMPARE(w.conversation->messages().size(), 1);
        const ChatMessage &message = w.conversation->messages().first();
        QCOMPARE(message.role, ChatRole::assistant);
        QVERIFY(message.text.isEmpty());
        QVERIFY(!message.isStreaming && !message.imageData && message.attachments.isEmpty());
        QCOMPARE(message.widgets.size(), 1);
        const NotchWidget &widget = message.widgets.first();
        QCOMPARE(widget.kind, QStringLiteral("CalendarComposePayload"));
        QVERIFY(!widget.preferredWidth && !widget.preferredHeight && !widget.replacesRepeats && !widget.hidesSearchInput);
        QVERIFY(!widget.id.isNull() && widget.id != message.id);

        const CalendarComposePayload *payload = w.draft();
        QVERIFY(payload);
        QCOMPARE(payload->icon, WidgetIcon::app(WidgetIcon::Mark::appleCalendar));
        QCOMPARE(payload->calendarName, calendarName);
        QCOMPARE(payload->title, QStringLiteral("Dentist"));
        QCOMPARE(payload->notes, QStringLiteral("Bring the form"));
        QCOMPARE(payload->timing.start, at(10, 26, 9, 0));
        QCOMPARE(payload->timing.end, at(10, 26, 9, 45));
        QCOMPARE(payload->timing.timeZone, london);
        QCOMPARE(payload->heading, QStringLiteral("New event"));
        QCOMPARE(payload->saveTitle, QStringLiteral("Save"));
        QCOMPARE(payload->workingLabel, QStringLiteral("Adding"));
        QCOMPARE(payload->doneLabel, QStringLiteral("Added"));
        QCOMPARE(payload->successPrefix, QStringLiteral("Created \""));
        QCOMPARE(w.calls, QStringList{QStringLiteral("reopen")});

        // Its write goes to the default calendar through the calendar service.
        if (calendarName) {
            QCOMPARE(w.save(*payload, QStringLiteral("Dentist")),
                     QStringLiteral("Created \"Dentist\" on Mon 26 Oct, 09:00."));
            QCOMPARE(w.calendars.events(QStringLiteral("home.ics")).size(), 1);
        } else {
            QCOMPARE(w.save(*payload, QStringLiteral("Dentist")),
                     QStringLiteral("There's no default calendar to add events to. Pick one in the Calendar app's settings."));
        }
    }

    void anEndNotAfterTheStartShowsNothing()
    {
        World w;
        w.answerWith(QStringLiteral("Still here"));
        const QList<ChatMessage> before = w.conversation->messages();
        w.conversation->showCalendarDraft(QStringLiteral("Dentist"), at(10, 26, 9, 0), at(10, 26, 9, 0), QString());
        QCOMPARE(w.conversation->messages().size(), 1);
        QCOMPARE(w.conversation->messages().first().id, before.first().id);
        QVERIFY(w.calls.isEmpty());
    }

    void googleDraftRepeatsItsRequestOnEverySave()
    {
        World w;
        w.calendars.addCalendar(QStringLiteral("home.ics"), QStringLiteral("Home"));
        w.connectGoogleCalendar();

        w.conversation->showCalendarDraft(QStringLiteral(" Planning "), at(7, 1, 14, 0), at(7, 1, 15, 0), QString());
        const CalendarComposePayload *payload = w.draft();
        QVERIFY(payload);
        QCOMPARE(payload->icon, WidgetIcon::app(WidgetIcon::Mark::googleCalendar));
        QCOMPARE(payload->calendarName, std::nullopt);

        const QString created = QStringLiteral("Created \"Planning\" in Google Calendar.");
        QCOMPARE(w.save(*payload, QStringLiteral(" Planning ")), created);
        // The backend has run it; the second press asks again under the same id.
        QCOMPARE(w.save(*payload, QStringLiteral(" Planning ")), created);

        const auto reviews = w.world.backend.requests("POST", QStringLiteral("/v1/composio/review"));
        QCOMPARE(reviews.size(), 2);
        const QJsonObject first = reviews[0].json();
        QCOMPARE(reviews[1].json().value(QStringLiteral("request_id")), first.value(QStringLiteral("request_id")));
        QCOMPARE(first.value(QStringLiteral("request_id")).toString().size(), 36);
        QCOMPARE(first.value(QStringLiteral("tool")), QJsonValue(QStringLiteral("GOOGLECALENDAR_CREATE_EVENT")));
        QCOMPARE(first.value(QStringLiteral("account_id")), QJsonValue(QStringLiteral("ca-1")));
        QCOMPARE(first.value(QStringLiteral("arguments")).toObject(),
                 (QJsonObject{{QStringLiteral("summary"), QStringLiteral("Planning")},
                              {QStringLiteral("start_datetime"), QStringLiteral("2026-07-01T14:00:00+01:00")},
                              {QStringLiteral("end_datetime"), QStringLiteral("2026-07-01T15:00:00+01:00")},
                              {QStringLiteral("timezone"), QStringLiteral("Europe/London")},
                              {QStringLiteral("calendar_id"), QStringLiteral("primary")},
                              {QStringLiteral("create_meeting_room"), false}}));
        QCOMPARE(w.world.backend.count("POST", QStringLiteral("/v1/composio/operations/op-1/execute")), 1);
        QCOMPARE(w.world.backend.count("POST", QStringLiteral("/v1/composio/operations/op-2/execute")), 1);
        // A different draft of a different card asks under another id.
        w.conversation->showCalendarDraft(QStringLiteral("Planning"), at(7, 1, 14, 0), at(7, 1, 15, 0), QString());
        QCOMPARE(w.save(*w.draft(), QStringLiteral("Planning")), created);
        const auto all = w.world.backend.requests("POST", QStringLiteral("/v1/composio/review"));
        QVERIFY(all.last().json().value(QStringLiteral("request_id")) != first.value(QStringLiteral("request_id")));
        // Nothing went to the local calendar.
        QVERIFY(w.calendars.events(QStringLiteral("home.ics")).isEmpty());
    }

    void googleWriteRefusesBeforeAskingTheBackend_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("answer");
        QTest::newRow("blank title") << " \n" << "2026-07-01T14:00" << "Add an event title and start time.";
        QTest::newRow("unreadable start")
            << "Planning" << "2026-07-01"
            << "Couldn't read the event start time. Use a date and time such as 2026-10-26T06:00:00.";
    }

    void googleWriteRefusesBeforeAskingTheBackend()
    {
        QFETCH(QString, title);
        QFETCH(QString, start);
        QFETCH(QString, answer);
        World w;
        w.connectGoogleCalendar();
        TaskProbe<QString> probe(
            w.conversation->managed()->createCalendarEvent(QUuid::createUuid(), title, start, std::nullopt, std::nullopt));
        QVERIFY(QTest::qWaitFor([&] { return probe.isDone(); }));
        QCOMPARE(probe.value(), answer);
        QCOMPARE(w.world.backend.count("POST", QStringLiteral("/v1/composio/review")), 0);
    }

    void finishCalendarSave_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("forCurrent");
        QTest::addColumn<bool>("ends");
        QTest::newRow("created, current") << "Created \"Dentist\" on Mon 26 Oct, 09:00." << true << true;
        QTest::newRow("updated, current") << "Updated \"Dentist\" to Mon 26 Oct, 10:00." << true << true;
        QTest::newRow("created, older message") << "Created \"Dentist\" on Mon 26 Oct, 09:00." << false << false;
        QTest::newRow("failure") << "Calendar access is not granted, so the event was not created." << true << false;
        QTest::newRow("created without quote") << "Created Dentist." << true << false;
        QTest::newRow("partial update") << "Updated \"Dentist\" but its calendar wasn't updated: read-only." << true
                                        << false;
    }

    void finishCalendarSave()
    {
        QFETCH(QString, result);
        QFETCH(bool, forCurrent);
        QFETCH(bool, ends);
        World w;
        w.conversation->showCalendarDraft(QStringLiteral("Dentist"), at(10, 26, 9, 0), at(10, 26, 9, 45), QString());
        const QUuid draftID = w.conversation->messages().last().id;
        if (!forCurrent)
            w.answerWith(QStringLiteral("A later answer"));
        w.calls.clear();
        const qsizetype before = w.conversation->messages().size();

        w.conversation->finishCalendarSave(result, draftID);

        QCOMPARE(w.conversation->messages().isEmpty(), ends);
        if (!ends)
            QCOMPARE(w.conversation->messages().size(), before);
        QCOMPARE(w.calls, ends ? QStringList{QStringLiteral("autoClose")} : QStringList());
    }

    void composeCardSavesAndShowsItsOutcome()
    {
        World w;
        w.calendars.addCalendar(QStringLiteral("home.ics"), QStringLiteral("Home"));
        w.conversation->showCalendarDraft(QStringLiteral("Dentist"), at(10, 26, 9, 0), at(10, 26, 9, 45),
                                          QStringLiteral("Bring the form"));
        const NotchWidget widget = w.conversation->messages().last().widgets.first();
        w.calls.clear();

        // The draft knows its conversation: the hosting view gives it none.
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(QByteArrayLiteral("import QtQuick\nRectangle { width: 480; height: 320; color: \"black\" }")),
                 qPrintable(harness.errors()));
        auto *root = qobject_cast<QQuickItem *>(harness.rootObject());
        QVERIFY(root);
        QQuickItem *card = widget.build(root);
        QVERIFY(card);
        card->setWidth(460);
        auto *model = card->findChild<CalendarComposeModel *>();
        QVERIFY(model);
        QCOMPARE(model->calendarLabel(), QStringLiteral("Home"));
        QCOMPARE(model->start(), QStringLiteral("Mon 26 Oct, 09:00"));
        QCOMPARE(model->end(), QStringLiteral("Mon 26 Oct, 09:45"));
        QVERIFY(model->canAdd());

        // The user edits the end in its display form and presses Save.
        auto *endField = card->findChild<QQuickItem *>(QStringLiteral("endField"));
        QVERIFY(endField);
        model->setEnd(QStringLiteral("Mon 26 Oct, 10:15"));
        QCOMPARE(endField->property("text").toString(), QStringLiteral("Mon 26 Oct, 10:15"));
        auto *button = card->findChild<QQuickItem *>(QStringLiteral("saveButton"));
        QVERIFY(button && button->isEnabled());
        QVERIFY(!harness.grab().isNull());
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(harness.view(), Qt::LeftButton, {}, centre.toPoint());

        QTRY_COMPARE(model->statusKind(), QStringLiteral("done"));
        QCOMPARE(model->statusText(), QStringLiteral("Added"));
        const auto events = w.calendars.events(QStringLiteral("home.ics"));
        QCOMPARE(events.size(), 1);
        // London is back on GMT on 26 October.
        QCOMPARE(events[0].end, QDateTime(QDate(2026, 10, 26), QTime(10, 15), QTimeZone::utc()));
        QCOMPARE(events[0].description, std::optional<QString>(QStringLiteral("Bring the form")));
        // The save was for the current card: the conversation ends.
        QVERIFY(w.conversation->messages().isEmpty());
        QCOMPARE(w.calls, QStringList{QStringLiteral("autoClose")});
        QmlRenderHarness::savePng(harness.grab(), QStringLiteral("calendar-compose-card-added"));
        auto *status = card->findChild<QQuickItem *>(QStringLiteral("status"));
        QVERIFY(status && status->isVisible());
        QVERIFY(!button->isVisible());
    }

    void composeCardShowsAFailureAndStaysEditable()
    {
        World w;
        w.world.defaults.setBool(Platform::IcsCalendarStore::accessGrantedKey, false);
        w.conversation->showCalendarDraft(QStringLiteral("Dentist"), at(10, 26, 9, 0), at(10, 26, 9, 45), QString());
        CalendarComposeModel *model =
            views().model(w.conversation->messages().last().widgets.first());
        QVERIFY(model);
        // A weekday that does not fit the date disables the button.
        model->setStart(QStringLiteral("Tue 26 Oct, 09:00"));
        QVERIFY(!model->canAdd());
        model->setStart(QStringLiteral("2026-10-26 09:00"));
        QVERIFY(model->canAdd());
        model->add();
        QTRY_COMPARE(model->statusKind(), QStringLiteral("failed"));
        QCOMPARE(model->statusText(), QStringLiteral("Calendar access is not granted, so the event was not created."));
        QVERIFY(model->canAdd());
        QCOMPARE(w.conversation->messages().size(), 1);
    }
};

QTEST_MAIN(CalendarDraftTest)
#include "CalendarDraftTest.moc"
