// The notch conversation driven through a scripted agent provider on a
// manual clock: a question becomes a turn, the turn's events build the
// answer, failures show their line, cancel and the idle reset clear what they
// should, the reveal paces the answer, spoken and pointing questions go out
// with what they carry, and every turn reports its end exactly once.
#include "ConversationParts.h"
#include "ManualClock.h"
#include "RecordingAnalyticsSink.h"
#include "ScriptedAgentProvider.h"
#include "SeededSession.h"
#include "TaskProbe.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Backend/ClientErrorReporter.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Conversation/TurnTools.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Calendar/AppleCalendarPreference.h"
#include "Tessaline/Features/Notes/AppleNotesPreference.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Log = RecordingAnalyticsSink::Log;

namespace {

struct Defaults
{
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    Defaults() { DefaultsKey::registerDefaults(defaults); }
};

std::unique_ptr<AnalyticsSink> recording(std::shared_ptr<Log> &log)
{
    auto sink = std::make_unique<RecordingAnalyticsSink>();
    log = sink->log;
    return sink;
}

// The conversation with its collaborators, a scripted provider and the
// callbacks it calls, written down in order.
struct Fixture : Defaults
{
    ManualClock clock;
    std::shared_ptr<Log> log;
    ProductAnalytics analytics{defaults, clock, ProductAnalytics::Services{}, recording(log)};
    ConversationParts parts{clock, defaults, analytics};
    FocusTimerManager focusTimer{clock};
    std::shared_ptr<ScriptedAgentProvider> provider = std::make_shared<ScriptedAgentProvider>();
    // The idle rule's clock, which tests may move on its own.
    QDateTime idleNow;
    bool idleNowFollowsClock = true;
    std::unique_ptr<ConversationViewModel> conversation;
    // Checks that every change of the transcript's rows is announced as the
    // view expects.
    std::unique_ptr<QAbstractItemModelTester> transcriptTester;
    QStringList calls;
    QList<ScreenHighlight> shown;

    Fixture()
    {
        conversation = std::make_unique<ConversationViewModel>(
            focusTimer, parts.memory, parts.calendar, parts.services(), provider, ConversationViewModel::defaultIdleTimeout,
            [this] { return idleNowFollowsClock ? clock.wallNow() : idleNow; });
        transcriptTester = std::make_unique<QAbstractItemModelTester>(
            conversation->transcript(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        ConversationViewModel &m = *conversation;
        m.onRequestAutoClose = [this] { calls << QStringLiteral("autoClose"); };
        m.onRequestCollapse = [this] { calls << QStringLiteral("collapse"); };
        m.onRequestReopen = [this] { calls << QStringLiteral("reopen"); };
        m.onEmptyVoiceTurn = [this] { calls << QStringLiteral("emptyVoiceTurn"); };
        m.onHighlightRegion = [this](const ScreenHighlight &) { calls << QStringLiteral("highlightRegion"); };
        m.onScreenReadingChanged = [this](bool on) { calls << QStringLiteral("screenReading:") + (on ? QLatin1Char('1') : QLatin1Char('0')); };
        m.onShowPointedHighlight = [this](const ScreenHighlight &highlight) {
            calls << QStringLiteral("showPointed");
            shown << highlight;
        };
        m.onHidePointedHighlight = [this] { calls << QStringLiteral("hidePointed"); };
        m.onSelectionContextUsed = [this](const QUuid &id) { calls << QStringLiteral("selection:") + id.toString(); };
        // Spoken questions go through the streaming recogniser alone, once
        // it has loaded.
        parts.speech.localDictationReady = false;
        (void)QTest::qWaitFor([this] { return parts.speech.streamingRuntime().isLoaded(); }, 5000);
    }

    ConversationViewModel &model() { return *conversation; }

    // The conversation's microphone.
    ScriptedMicrophone &microphone() { return *parts.speech.microphones().first(); }

    // Once the conversation listens, the user says `question`: every chunk
    // spoken into the microphone makes the recogniser hear one more word.
    void say(const QString &question)
    {
        SpeechService &speech = *model().speech();
        QVERIFY(QTest::qWaitFor([&speech] { return speech.inputPhase() == SpeechInputPhase::listening; }, 5000));
        const QStringList words = question.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        {
            const std::lock_guard lock(parts.speech.streaming->lock);
            parts.speech.streaming->words = words;
        }
        for (qsizetype i = 0; i < words.size(); ++i)
            QVERIFY(microphone().speak(ScriptedMicrophone::tone(0.1)));
        const QString heard = words.join(QLatin1Char(' '));
        QVERIFY(QTest::qWaitFor([&speech, &heard] { return speech.partialTranscript() == heard; }, 5000));
    }

    void ask(const QString &text)
    {
        model().setInputText(text);
        model().send();
    }

    // Lets queued deliveries (stream events, speech callbacks) run.
    static void settle()
    {
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    }

    void yield(AgentEvent event)
    {
        provider->sink().yield(std::move(event));
        settle();
    }
    void finish()
    {
        provider->sink().finish();
        settle();
    }

    [[nodiscard]] const ChatMessage &answer() const { return conversation->messages().last(); }

    [[nodiscard]] QList<RecordingAnalyticsSink::Call> tracked(const QString &name) const
    {
        QList<RecordingAnalyticsSink::Call> found;
        for (const auto &call : log->tracked())
            if (call.text == name)
                found << call;
        return found;
    }
    // The end events of turns: completed and failed.
    [[nodiscard]] QList<RecordingAnalyticsSink::Call> turnEnds() const
    {
        return tracked(QStringLiteral("Assistant Request Completed")) + tracked(QStringLiteral("Assistant Request Failed"));
    }
};

QString lowerID(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

NotchWidget widget(const QString &kind, bool replacesRepeats = false, bool hidesSearchInput = false)
{
    NotchWidget w;
    w.id = QUuid::createUuid();
    w.kind = kind;
    w.replacesRepeats = replacesRepeats;
    w.hidesSearchInput = hidesSearchInput;
    return w;
}

QStringList kinds(const ChatMessage &message)
{
    QStringList list;
    for (const NotchWidget &w : message.widgets)
        list << w.kind;
    return list;
}

QStringList filenames(const QList<Attachment> &attachments)
{
    QStringList names;
    for (const Attachment &a : attachments)
        names << a.filename;
    return names;
}

ScreenHighlight highlightOf(const QRectF &normalized)
{
    ScreenHighlight highlight;
    highlight.regions << ScreenHighlight::Region{normalized, std::nullopt, std::nullopt};
    highlight.displayFrame = QRectF(0, 0, 1000, 1000);
    highlight.displayBounds = QRectF(0, 0, 1000, 1000);
    return highlight;
}

PointerContext pointerAt(const QRectF &circled, bool moved = true)
{
    PointerContext context;
    context.image = QByteArray("jpeg");
    context.note = QStringLiteral("Pointing at a button labelled Send");
    context.moved = moved;
    context.circledHighlight = highlightOf(QRectF(circled.x() / 1000, circled.y() / 1000, circled.width() / 1000,
                                                  circled.height() / 1000));
    context.circledArea = PointerContext::CircledArea{circled, circled, QRectF(0, 0, 1000, 1000), QRectF(0, 0, 1000, 1000)};
    return context;
}

// The vision service as the test plays it: after `delay` on the clock, the
// given answer.
QCoro::Task<std::expected<ScreenAnalysis, QString>> playVision(Clock *clock, Duration delay,
                                                               std::expected<ScreenAnalysis, QString> answer)
{
    if (delay > Duration::zero())
        co_await clock->sleep(delay);
    co_return answer;
}

ClientError errorNamed(const QString &name)
{
    if (name == QLatin1String("connection failed"))
        return BackendError::connectionFailed(QStringLiteral("unreadable frame"));
    if (name == QLatin1String("server"))
        return BackendError::server(QStringLiteral("rate_limited"), QStringLiteral("Slow down."));
    if (name == QLatin1String("not signed in"))
        return BackendError::notSignedIn();
    if (name == QLatin1String("timed out"))
        return BackendError::timedOut();
    if (name == QLatin1String("not connected"))
        return TransportError{TransportError::notConnectedToInternet, QStringLiteral("The Internet connection appears to be offline.")};
    if (name == QLatin1String("refused upgrade"))
        return TransportError{TransportError::badServerResponse, QStringLiteral("bad response")};
    if (name == QLatin1String("cancelled"))
        return CancellationError{};
    return UnclassifiedError{QStringLiteral("Something odd.")};
}

} // namespace

class ConversationViewModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { qputenv(ReduceMotion::environmentVariable, "0"); }
    // A turn still streaming when its conversation went away wakes from the
    // event loop and ends: let it, so it does not outlive the test.
    void cleanup() { QCoreApplication::processEvents(); }

    void aTypedQuestionStreamsToItsFinalAnswer()
    {
        Fixture f;
        f.ask(QStringLiteral("  What’s on today?\n"));
        ConversationViewModel &m = f.model();
        QCOMPARE(m.messages().size(), 2);
        const ChatMessage question = m.messages().first();
        QCOMPARE(question.role, ChatRole::user);
        QCOMPARE(question.text, QStringLiteral("What’s on today?"));
        QVERIFY(!question.isStreaming);
        QCOMPARE(f.answer().role, ChatRole::assistant);
        QVERIFY(f.answer().text.isEmpty());
        QVERIFY(f.answer().isStreaming);
        QVERIFY(m.isStreaming());
        QVERIFY(m.inputText().isEmpty());
        QCOMPARE(m.displayMode(), ConversationDisplayMode::wave);
        QCOMPARE(m.motionState(), NotchMotionState::thinking);
        QCOMPARE(m.transcript()->rowCount(), 2);

        QCOMPARE(f.provider->requests.size(), 1);
        const TurnRequest &request = f.provider->requests.first();
        QCOMPARE(request.text, QStringLiteral("What’s on today?"));
        QCOMPARE(request.timezone, QStringLiteral("UTC"));
        QVERIFY(!request.conversationID);
        QCOMPARE(request.tools.size(), 18);
        const auto started = f.tracked(QStringLiteral("Assistant Request Started"));
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.first().properties.value("entry").toString(), QStringLiteral("keyboard"));
        QCOMPARE(started.first().properties.value("operation_id").toString(), lowerID(f.answer().id));

        f.yield(AgentEvent::conversationID(QStringLiteral("conv-7")));
        f.yield(AgentEvent::contextState(R"([{"role":"user"}])"));
        f.yield(AgentEvent::textDelta(QStringLiteral("Ten o’clock,")));
        f.yield(AgentEvent::textDelta(QStringLiteral(" the stand-up.")));
        QCOMPARE(f.answer().text, QStringLiteral("Ten o’clock, the stand-up."));
        QVERIFY(f.answer().isStreaming);
        QCOMPARE(m.displayMode(), ConversationDisplayMode::result);
        f.yield(AgentEvent::status(QStringLiteral("Looking it up…")));
        QCOMPARE(m.activityStatusText(), QStringLiteral("Looking it up…"));
        f.yield(AgentEvent::finalAnswer(QStringLiteral("At ten: the stand-up.")));
        QCOMPARE(f.answer().text, QStringLiteral("At ten: the stand-up."));
        f.yield(AgentEvent::status());
        QVERIFY(!m.activityStatus());
        f.clock.advance(seconds(1.5));
        f.finish();

        QVERIFY(!m.isStreaming());
        QVERIFY(!m.hasStreamTask());
        QVERIFY(!f.answer().isStreaming);
        QCOMPARE(f.answer().text, QStringLiteral("At ten: the stand-up."));
        QCOMPARE(m.displayMode(), ConversationDisplayMode::result);
        QCOMPARE(m.motionState(), NotchMotionState::idle);
        const auto ends = f.turnEnds();
        QCOMPARE(ends.size(), 1);
        QCOMPARE(ends.first().text, QStringLiteral("Assistant Request Completed"));
        QCOMPARE(ends.first().properties.value("outcome").toString(), QStringLiteral("completed"));
        QCOMPARE(ends.first().properties.value("latency_ms").toDouble(), 1500.0);
        QCOMPARE(ends.first().properties.value("operation_id").toString(), lowerID(f.answer().id));

        // The next turn continues the backend's conversation.
        f.ask(QStringLiteral("And tomorrow?"));
        QCOMPARE(f.provider->requests.size(), 2);
        QCOMPARE(f.provider->requests.last().conversationID.value_or(QString()), QStringLiteral("conv-7"));
        QCOMPARE(f.provider->requests.last().contextState.value_or(QByteArray()), QByteArray(R"([{"role":"user"}])"));
        QCOMPARE(m.messages().size(), 4);
    }

    void rememberedFactsGoWithEveryTurn()
    {
        QDir().mkpath(QDir::home().filePath(QStringLiteral(".tessaline")));
        QFile file(QDir::home().filePath(QStringLiteral(".tessaline/memory.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"([{"createdAt": 790000000.5, "id": "6F1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13", "text": "Prefers metric units"},
                      {"createdAt": 790000100, "id": "7A1C2A4E-9B7D-4E21-8C3A-2D5B7E9F0A13", "text": "Lives in Leeds"}])");
        file.close();
        const auto removeFile = qScopeGuard([&file] { file.remove(); });
        Fixture f;
        f.ask(QStringLiteral("How warm is it?"));
        QCOMPARE(f.provider->requests.first().memoryFacts, (QStringList{"Prefers metric units", "Lives in Leeds"}));
    }

    void sendingNeedsTextOrAnAttachmentAndNoRunningTurn()
    {
        Fixture f;
        ConversationViewModel &m = f.model();
        Attachment extra;
        extra.id = QUuid::createUuid();
        extra.filename = QStringLiteral("Where the user is pointing");
        extra.text = QStringLiteral("here");
        auto focus = std::make_shared<PendingValue<ScreenHighlight>>();
        m.setInputText(QStringLiteral("  \n "));
        m.send(true, {extra}, highlightOf(QRectF(0, 0, 0.1, 0.1)), focus);
        QVERIFY(m.messages().isEmpty());
        QVERIFY(f.provider->requests.isEmpty());
        QVERIFY(f.log->tracked().isEmpty());
        QVERIFY(focus->isCancelled());
        QCOMPARE(m.inputText(), QStringLiteral("  \n "));

        // A pending attachment alone is a question.
        Attachment file;
        file.id = QUuid::createUuid();
        file.filename = QStringLiteral("agenda.txt");
        file.text = QStringLiteral("Ten: planning");
        m.setPendingAttachments({file});
        m.setInputText({});
        m.send();
        QCOMPARE(f.provider->requests.size(), 1);
        QVERIFY(f.provider->requests.first().text.isEmpty());
        QCOMPARE(filenames(f.provider->requests.first().attachments), QStringList{"agenda.txt"});
        QCOMPARE(filenames(m.messages().first().attachments), QStringList{"agenda.txt"});
        QVERIFY(m.pendingAttachments().isEmpty());

        // Nothing while a turn streams; the typed text stays.
        f.ask(QStringLiteral("And another thing"));
        QCOMPARE(f.provider->requests.size(), 1);
        QCOMPARE(m.inputText(), QStringLiteral("And another thing"));
        QCOMPARE(m.messages().size(), 2);
    }

    void compactVoiceCollapsesTheNotchUntilTheAnswer()
    {
        Fixture f;
        f.defaults.setBool(DefaultsKey::compactVoice, true);
        f.ask(QStringLiteral("What time is it in Tokyo?"));
        QCOMPARE(f.calls, QStringList{"collapse"});
        QVERIFY(f.model().collapsedWhileThinking());
        f.yield(AgentEvent::textDelta(QStringLiteral("It is")));
        f.yield(AgentEvent::textDelta(QStringLiteral(" nine.")));
        QCOMPARE(f.calls, (QStringList{"collapse", "reopen"}));
    }

    void theTurnsToolsFollowTheSettings_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("notes");
        QTest::addColumn<bool>("calendar");
        QTest::addColumn<bool>("calendarAccess");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");

        const QStringList calendarTools{"get_calendar_events", "compose_calendar_event", "edit_calendar_event",
                                        "delete_calendar_event"};
        const QStringList noteTools{"create_apple_note", "append_to_apple_note"};
        QTest::newRow("the defaults") << "What’s new?" << false << true << false << "open_app" << QStringList()
                                      << calendarTools + noteTools;
        QTest::newRow("notes switched on") << "What’s new?" << true << true << false << "open_app" << noteTools
                                           << calendarTools;
        QTest::newRow("calendar with full access") << "What’s new?" << false << true << true << "open_app"
                                                   << calendarTools << noteTools;
        QTest::newRow("calendar switched off") << "What’s new?" << false << false << true << "open_app"
                                               << QStringList() << calendarTools;
        QTest::newRow("asking for music") << "Play some jazz" << false << true << false << "play_music"
                                          << QStringList{"play_music"} << QStringList();
        QTest::newRow("not asking for music") << "Don't play anything" << false << true << false << "open_app"
                                              << QStringList() << QStringList{"play_music"};
    }

    void theTurnsToolsFollowTheSettings()
    {
        QFETCH(QString, question);
        QFETCH(bool, notes);
        QFETCH(bool, calendar);
        QFETCH(bool, calendarAccess);
        QFETCH(QString, first);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        Fixture f;
        if (notes)
            f.defaults.setBool(AppleNotesPreference::enabledKey, true);
        if (!calendar)
            f.defaults.setBool(AppleCalendarPreference::enabledKey, false);
        // Calendar access is the user's answer as the calendar store keeps it.
        f.defaults.setBool(Platform::IcsCalendarStore::accessGrantedKey, calendarAccess);
        ToolSpec mcp;
        mcp.name = QStringLiteral("list_repositories");
        f.model().mcpToolSpecs = [mcp] { return QList{mcp}; };
        f.ask(question);
        const QStringList names = TurnTools::names(f.provider->requests.first().tools);
        QCOMPARE(names.first(), first);
        QCOMPARE(names.last(), QStringLiteral("list_repositories"));
        for (const QString &name : present)
            QVERIFY2(names.contains(name), qPrintable(name));
        for (const QString &name : absent)
            QVERIFY2(!names.contains(name), qPrintable(name));
    }

    void widgetsGoUnderTheAnswerUpToFour()
    {
        Fixture f;
        f.ask(QStringLiteral("Show me my week"));
        for (const QString &kind : QStringList{"ChartPayload", "TablePayload", "PiePayload", "BarsPayload", "TilesPayload"})
            f.yield(AgentEvent::widget(widget(kind)));
        QCOMPARE(kinds(f.answer()), (QStringList{"ChartPayload", "TablePayload", "PiePayload", "BarsPayload"}));
        // A widget that replaces its repeats takes the place of its kind, even
        // at four.
        const NotchWidget newer = widget(QStringLiteral("TablePayload"), true);
        f.yield(AgentEvent::widget(newer));
        QCOMPARE(kinds(f.answer()), (QStringList{"ChartPayload", "TablePayload", "PiePayload", "BarsPayload"}));
        QCOMPARE(f.answer().widgets.at(1).id, newer.id);
        f.finish();
        // Widgets are an answer: no "Done.".
        QVERIFY(f.answer().text.isEmpty());
        QCOMPARE(f.model().displayMode(), ConversationDisplayMode::result);
        QCOMPARE(f.model().transcript()->data(f.model().transcript()->index(1), TranscriptModel::WidgetKindsRole).toStringList(),
                 kinds(f.answer()));
        // The answer panel is planned for stacked widgets.
        QCOMPARE(f.model().responseLayout().widgetSpacing, 14.0);
        QCOMPARE(f.model().responseLayout().width, 900.0);
    }

    void aWidgetThatHidesTheFieldSilencesTheRestOfTheAnswer()
    {
        Fixture f;
        f.ask(QStringLiteral("Draft a note"));
        f.yield(AgentEvent::textDelta(QStringLiteral("Here:")));
        f.yield(AgentEvent::widget(widget(QStringLiteral("AppleNoteDraftPayload"), false, true)));
        QVERIFY(f.model().hidesSearchInput());
        f.yield(AgentEvent::textDelta(QStringLiteral(" more")));
        f.yield(AgentEvent::finalAnswer(QStringLiteral("Replaced")));
        QCOMPARE(f.answer().text, QStringLiteral("Here:"));
    }

    void imagesAndContextFiles()
    {
        Fixture f;
        f.ask(QStringLiteral("Draw two cats"));
        f.yield(AgentEvent::imageGenerated("first"));
        f.yield(AgentEvent::imageGenerated("second"));
        Attachment file;
        file.id = QUuid::createUuid();
        file.filename = QStringLiteral("budget.pdf");
        f.yield(AgentEvent::attachmentAdded(file));
        file.id = QUuid::createUuid();
        f.yield(AgentEvent::attachmentAdded(file));
        f.finish();
        const QList<ChatMessage> &messages = f.model().messages();
        QCOMPARE(messages.size(), 3);
        QCOMPARE(messages.at(1).imageData.value_or(QByteArray()), QByteArray("first"));
        QCOMPARE(messages.at(2).imageData.value_or(QByteArray()), QByteArray("second"));
        QCOMPARE(messages.at(2).role, ChatRole::assistant);
        QVERIFY(!messages.at(2).isStreaming);
        // An image is an answer: no "Done." on either.
        QVERIFY(messages.at(1).text.isEmpty());
        QCOMPARE(f.model().contextFiles().size(), 1);
        // Context files are the conversation's, not the next question's.
        f.ask(QStringLiteral("Thanks"));
        QVERIFY(f.provider->requests.last().attachments.isEmpty());
    }

    void droppedFilesJoinTheNextQuestionInTheirOrder()
    {
        Fixture f;
        QTemporaryDir dir;
        const auto write = [&dir](const QString &name, const QByteArray &bytes) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                qFatal("cannot write the fixture");
            return QUrl::fromLocalFile(file.fileName());
        };
        const QUrl first = write(QStringLiteral("first.txt"), "one");
        const QUrl missing = QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.txt")));
        const QUrl third = write(QStringLiteral("third.md"), "three");

        f.model().addDroppedFiles({first, missing, third});
        QTRY_COMPARE(f.model().pendingAttachmentCount(), 2);
        QCOMPARE(f.model().pendingAttachments().at(0).filename, QStringLiteral("first.txt"));
        QCOMPARE(f.model().pendingAttachments().at(1).filename, QStringLiteral("third.md"));
        QCOMPARE(f.model().pendingAttachments().at(1).text.value_or(QString()), QStringLiteral("three"));

        // A question of attachments alone is sent, and takes them along.
        f.model().send();
        QCOMPARE(f.provider->requests.size(), 1);
        QCOMPARE(f.provider->requests.last().attachments.size(), 2);
        QCOMPARE(f.model().pendingAttachmentCount(), 0);
    }

    void anEmptyAnswerSaysDone()
    {
        Fixture f;
        f.provider->enqueue(QList<AgentEvent>{});
        f.ask(QStringLiteral("Start a focus timer"));
        Fixture::settle();
        QCOMPARE(f.answer().text, QStringLiteral("Done."));
        QCOMPARE(f.turnEnds().first().properties.value("outcome").toString(), QStringLiteral("completed"));
    }

    void theActivityLineAndItsMark()
    {
        Fixture f;
        ConversationViewModel &m = f.model();
        f.ask(QStringLiteral("what’s on my calendar tomorrow"));
        f.yield(AgentEvent::status(QStringLiteral("Checking connected apps…"), QStringLiteral("calendar")));
        QCOMPARE(m.activityStatusText(), QStringLiteral("Checking your calendar…"));
        QCOMPARE(m.activityAppName(), QStringLiteral("calendar"));
        // The same line without an app keeps the mark; another line drops it.
        f.yield(AgentEvent::status(QStringLiteral("Checking your calendar…")));
        QCOMPARE(m.activityAppName(), QStringLiteral("calendar"));
        f.yield(AgentEvent::status(QStringLiteral("Reading the note…"), QStringLiteral("nothing-known")));
        QCOMPARE(m.activityStatusText(), QStringLiteral("Reading the note…"));
        QVERIFY(!m.activityApp());
        f.yield(AgentEvent::status(QStringLiteral("Searching your vault…"), QStringLiteral("obsidian")));
        QCOMPARE(m.activityAppName(), QStringLiteral("obsidian"));
        f.yield(AgentEvent::textDelta(QStringLiteral("Two meetings.")));
        QVERIFY(!m.activityStatus());
        QVERIFY(!m.activityApp());
    }

    void toolSignalsReachTheOwner()
    {
        Fixture f;
        f.ask(QStringLiteral("Read my screen"));
        f.yield(AgentEvent::screenReadingActive(true));
        f.yield(AgentEvent::screenReadingActive(true));
        f.yield(AgentEvent::highlightRegion(highlightOf(QRectF(0.1, 0.1, 0.2, 0.2))));
        f.yield(AgentEvent::requestAutoClose());
        f.clock.advance(seconds(2));
        f.yield(AgentEvent::requestAutoClose());
        f.yield(AgentEvent::guideFinished(QStringLiteral("All three steps are done.")));
        QCOMPARE(f.answer().text, QStringLiteral("All three steps are done."));
        f.finish();
        QCOMPARE(f.calls, (QStringList{"screenReading:1", "highlightRegion", "reopen", "screenReading:0"}));
        // The guide's end cancelled the pending self-close.
        f.clock.advance(seconds(5));
        QVERIFY(!f.calls.contains(QStringLiteral("autoClose")));

        // Two requests: only the second closes, 2.5 seconds after it.
        f.ask(QStringLiteral("Set a timer"));
        f.yield(AgentEvent::requestAutoClose());
        f.clock.advance(seconds(2));
        f.yield(AgentEvent::requestAutoClose());
        f.finish();
        f.clock.advance(seconds(2.4));
        QVERIFY(!f.calls.contains(QStringLiteral("autoClose")));
        f.clock.advance(seconds(0.1));
        QCOMPARE(f.calls.count(QStringLiteral("autoClose")), 1);
    }

    void aFailedTurnShowsOneOfTwoLines_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("partial");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("outcome");
        const QString offline = ConversationViewModel::offlineErrorText;
        const QString generic = ConversationViewModel::genericErrorText;
        QTest::newRow("the connection failed") << "connection failed" << true << false << generic << "failed";
        QTest::newRow("a server error") << "server" << true << false << generic << "failed";
        QTest::newRow("not signed in") << "not signed in" << true << false << generic << "failed";
        QTest::newRow("no answer in time") << "timed out" << true << false << generic << "failed";
        QTest::newRow("not connected to the internet") << "not connected" << true << false << offline << "failed";
        QTest::newRow("a refused upgrade is not offline") << "refused upgrade" << true << false << generic << "failed";
        QTest::newRow("any error while the machine is offline") << "server" << false << false << offline << "failed";
        QTest::newRow("another error") << "other" << true << false << generic << "failed";
        QTest::newRow("after some text") << "connection failed" << true << true << generic << "failed";
        QTest::newRow("a cancellation is silent") << "cancelled" << true << false << "" << "cancelled";
    }

    void aFailedTurnShowsOneOfTwoLines()
    {
        QFETCH(QString, error);
        QFETCH(bool, online);
        QFETCH(bool, partial);
        QFETCH(QString, line);
        QFETCH(QString, outcome);
        Fixture f;
        if (!online) {
            f.parts.path.update(Platform::NetworkPathStatus::unsatisfied);
            Fixture::settle();
            QVERIFY(!f.parts.connectivity.isOnline());
        }
        f.ask(QStringLiteral("What’s the weather?"));
        if (partial)
            f.yield(AgentEvent::textDelta(QStringLiteral("It is")));
        f.provider->sink().fail(errorNamed(error));
        Fixture::settle();

        ConversationViewModel &m = f.model();
        QCOMPARE(m.errorTextOrEmpty(), line);
        QVERIFY(m.errorTextOrEmpty() != describe(errorNamed(error)));
        QVERIFY(!m.isStreaming());
        if (partial) {
            QCOMPARE(m.messages().size(), 2);
            QCOMPARE(f.answer().text, QStringLiteral("It is"));
            QVERIFY(!f.answer().isStreaming);
        } else {
            // No empty bubble is left behind.
            QCOMPARE(m.messages().size(), 1);
            QCOMPARE(m.messages().first().role, ChatRole::user);
        }
        const auto ends = f.turnEnds();
        QCOMPARE(ends.size(), 1);
        QCOMPARE(ends.first().text, QStringLiteral("Assistant Request Failed"));
        QCOMPARE(ends.first().properties.value("outcome").toString(), outcome);
    }

    void theOfflineLineGoesWhenTheConnectionReturns()
    {
        Fixture f;
        f.parts.path.update(Platform::NetworkPathStatus::unsatisfied);
        Fixture::settle();
        f.ask(QStringLiteral("What’s the weather?"));
        f.provider->sink().fail(errorNamed(QStringLiteral("connection failed")));
        Fixture::settle();
        QCOMPARE(f.model().errorTextOrEmpty(), ConversationViewModel::offlineErrorText);
        f.parts.path.update(Platform::NetworkPathStatus::satisfied);
        Fixture::settle();
        f.clock.advance(seconds(1.5));
        QCOMPARE(f.model().errorTextOrEmpty(), ConversationViewModel::offlineErrorText);
        f.clock.advance(seconds(0.1));
        QVERIFY(!f.model().errorText());

        // Any other line stays when the connection returns.
        f.ask(QStringLiteral("And now?"));
        f.provider->sink().fail(errorNamed(QStringLiteral("server")));
        Fixture::settle();
        f.parts.path.update(Platform::NetworkPathStatus::unsatisfied);
        Fixture::settle();
        f.parts.path.update(Platform::NetworkPathStatus::satisfied);
        Fixture::settle();
        f.clock.advance(seconds(2));
        QCOMPARE(f.model().errorTextOrEmpty(), ConversationViewModel::genericErrorText);
        // The next question clears it.
        f.ask(QStringLiteral("Once more"));
        QVERIFY(!f.model().errorText());
    }

    void cancelMidTurnKeepsThePartialAnswer()
    {
        Fixture f;
        ConversationViewModel &m = f.model();
        f.ask(QStringLiteral("Tell me a long story"));
        f.yield(AgentEvent::status(QStringLiteral("Writing…")));
        f.yield(AgentEvent::textDelta(QStringLiteral("Once upon")));
        f.yield(AgentEvent::requestAutoClose());
        m.cancel();
        QVERIFY(!m.isStreaming());
        QVERIFY(!m.hasStreamTask());
        QCOMPARE(f.answer().text, QStringLiteral("Once upon"));
        QVERIFY(!f.answer().isStreaming);
        QVERIFY(!m.errorText());
        QVERIFY(!m.activityStatus());
        QCOMPARE(m.revealHead(), ConversationViewModel::revealEverything);
        QVERIFY(f.provider->sink().isCancelled());
        f.yield(AgentEvent::textDelta(QStringLiteral(" a time")));
        QCOMPARE(f.answer().text, QStringLiteral("Once upon"));
        f.clock.advance(seconds(3));
        QVERIFY(!f.calls.contains(QStringLiteral("autoClose")));
        const auto ends = f.turnEnds();
        QCOMPARE(ends.size(), 1);
        QCOMPARE(ends.first().properties.value("outcome").toString(), QStringLiteral("cancelled"));
        QCOMPARE(m.messages().size(), 2);
    }

    void everyTurnReportsItsEndOnce_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("completed") << "finish" << "Assistant Request Completed" << "completed";
        QTest::newRow("failed") << "fail" << "Assistant Request Failed" << "failed";
        QTest::newRow("cancelled by the user") << "cancel" << "Assistant Request Failed" << "cancelled";
        QTest::newRow("a cancelled guide") << "guide" << "Assistant Request Failed" << "cancelled";
        QTest::newRow("a cancellation error") << "cancellation" << "Assistant Request Failed" << "cancelled";
        QTest::newRow("the conversation went away") << "gone" << "Assistant Request Failed" << "cancelled";
        QTest::newRow("a new conversation") << "new" << "Assistant Request Failed" << "cancelled";
    }

    void everyTurnReportsItsEndOnce()
    {
        QFETCH(QString, path);
        QFETCH(QString, event);
        QFETCH(QString, outcome);
        Fixture f;
        f.ask(QStringLiteral("Help me plan the week"));
        const QString operation = lowerID(f.answer().id);
        f.yield(AgentEvent::textDelta(QStringLiteral("Sure.")));
        if (path == QLatin1String("finish"))
            f.provider->sink().finish();
        else if (path == QLatin1String("fail"))
            f.provider->sink().fail(errorNamed(QStringLiteral("server")));
        else if (path == QLatin1String("cancel"))
            f.model().cancel();
        else if (path == QLatin1String("guide"))
            f.provider->sink().yield(AgentEvent::guideCancelled());
        else if (path == QLatin1String("cancellation"))
            f.provider->sink().fail(CancellationError{});
        else if (path == QLatin1String("gone")) {
            f.transcriptTester.reset();
            f.conversation.reset();
        }
        else if (path == QLatin1String("new"))
            f.model().newConversation();
        Fixture::settle();
        // Whatever comes after the end changes nothing.
        f.provider->sink().finish();
        Fixture::settle();

        const auto ends = f.turnEnds();
        QCOMPARE(ends.size(), 1);
        QCOMPARE(ends.first().text, event);
        QCOMPARE(ends.first().properties.value("outcome").toString(), outcome);
        QCOMPARE(ends.first().properties.value("operation_id").toString(), operation);
        QVERIFY(ends.first().properties.contains("latency_ms"));
        if (path == QLatin1String("guide")) {
            QCOMPARE(f.calls, QStringList{"autoClose"});
            QCOMPARE(f.answer().text, QStringLiteral("Sure."));
            QVERIFY(!f.model().isStreaming());
        }
    }

    void aQuietConversationIsDroppedAfterItsTimeout()
    {
        Fixture f;
        ConversationViewModel &m = f.model();
        f.provider->enqueue({AgentEvent::conversationID(QStringLiteral("conv-1")),
                             AgentEvent::finalAnswer(QStringLiteral("Noted."))});
        f.ask(QStringLiteral("Remember the milk"));
        Fixture::settle();
        QVERIFY(!m.isStreaming());
        m.setInputText(QStringLiteral("half typed"));

        f.clock.advance(seconds(299));
        QCOMPARE(m.messages().size(), 2);
        f.clock.advance(seconds(2));
        QVERIFY(m.messages().isEmpty());
        QVERIFY(!m.conversationID());
        QVERIFY(!m.isConversationResetPending());
        // What the user is typing survives.
        QCOMPARE(m.inputText(), QStringLiteral("half typed"));

        // A spoken answer at the deadline keeps it; the next check is a whole
        // time-out later.
        f.provider->enqueue({AgentEvent::finalAnswer(QStringLiteral("Sure."))});
        f.ask(QStringLiteral("Read me a poem"));
        Fixture::settle();
        SpeechRig::stageOutput(*m.speech(), SpeechOutputPhase::speaking);
        f.clock.advance(seconds(301));
        QCOMPARE(m.messages().size(), 2);
        SpeechRig::stageOutput(*m.speech(), SpeechOutputPhase::idle);
        f.clock.advance(seconds(298));
        QCOMPARE(m.messages().size(), 2);
        f.clock.advance(seconds(2));
        QVERIFY(m.messages().isEmpty());
    }

    void anInteractionAfterTheTimeoutStartsAfresh_data()
    {
        QTest::addColumn<double>("after");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("299 seconds on") << 299.0 << false;
        QTest::newRow("301 seconds on") << 301.0 << true;
    }

    void anInteractionAfterTheTimeoutStartsAfresh()
    {
        QFETCH(double, after);
        QFETCH(bool, dropped);
        Fixture f;
        ConversationViewModel &m = f.model();
        f.provider->enqueue({AgentEvent::finalAnswer(QStringLiteral("Noted."))});
        f.ask(QStringLiteral("Remember the milk"));
        Fixture::settle();
        // Only the idle rule's clock moves, so no scheduled check fires.
        f.idleNow = f.clock.wallNow().addMSecs(qint64(after * 1000));
        f.idleNowFollowsClock = false;
        m.markInteraction();
        QCOMPARE(m.messages().isEmpty(), dropped);
        QCOMPARE(m.lastConversationActivityAt(), f.idleNow);
    }

    void newConversationClearsTheFieldAndSleepSparesABusyOne()
    {
        Fixture f;
        ConversationViewModel &m = f.model();
        f.ask(QStringLiteral("Plan my day"));
        m.setInputText(QStringLiteral("draft"));
        // Busy: sleep changes nothing.
        m.resetForSleep();
        QCOMPARE(m.messages().size(), 2);
        QVERIFY(m.isStreaming());
        f.finish();
        Attachment file;
        file.id = QUuid::createUuid();
        file.filename = QStringLiteral("notes.txt");
        m.setPendingAttachments({file});
        m.setAttachmentsRowHeight(28);
        m.resetForSleep();
        QVERIFY(m.messages().isEmpty());
        QVERIFY(m.inputText().isEmpty());
        QVERIFY(m.pendingAttachments().isEmpty());
        QCOMPARE(m.attachmentsRowHeight(), 0.0);
    }

    void theRevealPacesTheAnswer_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("with motion") << false;
        QTest::newRow("reduce motion") << true;
    }

    void theRevealPacesTheAnswer()
    {
        QFETCH(bool, reduceMotion);
        qputenv(ReduceMotion::environmentVariable, reduceMotion ? "1" : "0");
        Fixture f;
        ConversationViewModel &m = f.model();
        f.provider->enqueue({AgentEvent::finalAnswer(QStringLiteral("one two **three** four five six seven eight nine ten"))});
        f.ask(QStringLiteral("Count to ten"));
        Fixture::settle();
        QVERIFY(!m.isStreaming());
        QCOMPARE(m.revealHead(), 0.0);
        f.clock.runPending();
        if (reduceMotion) {
            QCOMPARE(m.revealHead(), ConversationViewModel::revealEverything);
            f.clock.advance(seconds(1));
            QCOMPARE(m.revealHead(), ConversationViewModel::revealEverything);
            return;
        }
        // Ten words and the lead: a target of 15, closed 1/34 of the gap per
        // step, at least 0.11 words.
        const double target = 15;
        double expected = target / 34;
        QCOMPARE(m.revealHead(), expected);
        int steps = 1;
        while (m.revealHead() < target && steps < 1000) {
            f.clock.advance(ConversationViewModel::revealStepInterval);
            expected += std::max((target - expected) / 34, 0.11);
            QCOMPARE(m.revealHead(), expected);
            ++steps;
        }
        QVERIFY(m.revealHead() >= target);
        QVERIFY(m.revealHead() < target + 0.11);
        // Complete and revealed: the loop has stopped.
        const double last = m.revealHead();
        f.clock.advance(seconds(1));
        QCOMPARE(m.revealHead(), last);
    }

    void theRevealFollowsAStreamingAnswer()
    {
        Fixture f;
        ConversationViewModel &m = f.model();
        f.ask(QStringLiteral("Count to three"));
        f.clock.runPending();
        // Nothing yet: the head runs up to the lead and waits there.
        f.clock.advance(seconds(2));
        QVERIFY(m.revealHead() >= 5 && m.revealHead() < 5.11);
        f.yield(AgentEvent::textDelta(QStringLiteral("one two three")));
        f.clock.advance(seconds(2));
        const double caughtUp = m.revealHead();
        QVERIFY(caughtUp >= 8 && caughtUp < 8.11);
        // A shorter final answer shows at once: the head stays, the loop ends.
        f.yield(AgentEvent::finalAnswer(QStringLiteral("three")));
        f.finish();
        f.clock.advance(seconds(1));
        QCOMPARE(m.revealHead(), caughtUp);
    }

    // Streamed text is appended to the answer in place: the first piece is
    // a change of the current result (it shows the result face), every later
    // one is announced as the piece alone, with the length it follows, and
    // the reveal counts the words as they come, styles split across pieces
    // included.
    void streamedTextIsAppendedToTheAnswer()
    {
        Fixture f;
        ConversationViewModel &m = f.model();
        f.ask(QStringLiteral("Say something"));
        f.clock.runPending();
        QSignalSpy changed(&m, &ConversationViewModel::currentResultChanged);
        QSignalSpy appended(&m, &ConversationViewModel::currentResultTextAppended);
        QSignalSpy messages(&m, &ConversationViewModel::messagesChanged);
        QSignalSpy rows(m.transcript(), &QAbstractItemModel::dataChanged);
        const QStringList pieces{QStringLiteral("One **bo"), QStringLiteral("ld** word"), QStringLiteral(", then "),
                                 QStringLiteral("`a b` c")};
        for (const QString &piece : pieces)
            f.yield(AgentEvent::textDelta(piece));
        QCOMPARE(f.answer().text, QStringLiteral("One **bold** word, then `a b` c"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(messages.size(), 4);
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.last().at(0).toModelIndex().row(), 1);
        QCOMPARE(appended.size(), 3);
        QCOMPARE(appended.at(0), (QVariantList{qsizetype(8), pieces.at(1)}));
        QCOMPARE(appended.at(1), (QVariantList{qsizetype(17), pieces.at(2)}));
        QCOMPARE(appended.at(2), (QVariantList{qsizetype(24), pieces.at(3)}));
        QCOMPARE(m.displayMode(), ConversationDisplayMode::result);

        // Seven words and the lead.
        f.finish();
        for (int step = 0; step < 1000; ++step)
            f.clock.advance(ConversationViewModel::revealStepInterval);
        QVERIFY2(m.revealHead() >= 12 && m.revealHead() < 12.11, qPrintable(QString::number(m.revealHead())));
    }

    void holdingTheHotkeyAsksAboutTheSelection()
    {
        Fixture f;
        // A signed-in user, whose answers the loopback backend speaks.
        FakeBackend backend(f.clock);
        QVERIFY(backend.listen());
        backend.serveStandardAccount({});
        f.defaults.setString(AppConfig::backendBaseURLKey, backend.baseURL().toString());
        seedSession(f.parts.keychain, backend, QStringLiteral("dev@example.com"), f.clock.wallNow().addSecs(3600));
        TaskProbe restored(f.parts.auth.restore());
        QTRY_VERIFY(restored.isDone());
        ConversationViewModel &m = f.model();
        SpeechService &speech = *m.speech();
        f.provider->enqueue({AgentEvent::textDelta(QStringLiteral("It says hello")),
                             AgentEvent::finalAnswer(QStringLiteral("It says “hello world”."))});
        const SelectedText selection{QUuid::createUuid(), QStringLiteral("Hallo Welt"), QStringLiteral("Safari"), false,
                                     std::nullopt, nullptr};
        m.startPushToTalk(selection);
        // The microphone may already have answered when the model is ready
        // before the press returns.
        QVERIFY(speech.isListeningOrActivating());
        QVERIFY(speech.isHoldToTalk());
        QCOMPARE(m.displayMode(), ConversationDisplayMode::wave);
        f.say(QStringLiteral(" what does this say \n"));
        QCOMPARE(m.motionState(), NotchMotionState::listening);
        m.stopPushToTalk();
        QVERIFY(m.isAwaitingVoiceTurn());
        QCOMPARE(m.motionState(), NotchMotionState::thinking);
        QTRY_COMPARE(f.provider->requests.size(), 1);
        Fixture::settle();

        QVERIFY(!m.isAwaitingVoiceTurn());
        QCOMPARE(speech.recognitionBackend(), QStringLiteral("parakeet"));
        const TurnRequest &request = f.provider->requests.first();
        QCOMPARE(request.text, QStringLiteral("what does this say"));
        QCOMPARE(filenames(request.attachments), QStringList{"Text the user selected in Safari"});
        QVERIFY(request.attachments.first().text->contains(QStringLiteral("Hallo Welt")));
        QCOMPARE(f.calls, QStringList{QStringLiteral("selection:") + selection.id.toString()});
        QVERIFY(!m.voiceSelection());
        QCOMPARE(f.tracked(QStringLiteral("Assistant Request Started")).first().properties.value("entry").toString(),
                 QStringLiteral("voice"));
        // The answer is spoken, restarted with the final text, which goes
        // out as one phrase once the turn has ended.
        QTRY_COMPARE(backend.count("POST", QStringLiteral("/v1/tts/stream")), 1);
        const QJsonObject phrase = backend.requests("POST", QStringLiteral("/v1/tts/stream")).first().json();
        QCOMPARE(phrase.value("text").toString(), QStringLiteral("It says “hello world”."));
        QCOMPARE(phrase.value("voice").toString(), QStringLiteral("Sulafat"));
    }

    void aSpokenAnswerStaysQuietWhenSpeakingIsOff()
    {
        Fixture f;
        f.defaults.setBool(DefaultsKey::speakResponses, false);
        SpeechService &speech = *f.model().speech();
        f.model().toggleMic();
        f.say(QStringLiteral("what time is it"));
        f.model().toggleMic();
        QTRY_COMPARE(f.provider->requests.size(), 1);
        Fixture::settle();
        f.yield(AgentEvent::textDelta(QStringLiteral("Nine. ")));
        f.finish();
        f.clock.advance(seconds(1));
        QCOMPARE(speech.outputPhase(), SpeechOutputPhase::idle);
        QVERIFY(f.tracked(QStringLiteral("Speech Playback Result")).isEmpty());
        QCOMPARE(f.provider->requests.size(), 1);
    }

    void aVoiceTurnWithNothingSaidAsksNothing()
    {
        Fixture f;
        ConversationViewModel &m = f.model();
        SpeechService &speech = *m.speech();
        QSignalSpy awaiting(&m, &ConversationViewModel::isAwaitingVoiceTurnChanged);
        // A released hotkey with nothing heard.
        m.startPushToTalk(std::nullopt);
        f.say(QStringLiteral("  \n"));
        m.stopPushToTalk();
        Fixture::settle();
        QCOMPARE(awaiting.count(), 0);
        QCOMPARE(speech.inputPhase(), SpeechInputPhase::idle);
        QCOMPARE(f.calls, QStringList{"emptyVoiceTurn"});

        // The microphone button always waits for the transcript; a blank one
        // clears the field.
        m.setInputText(QStringLiteral("typed"));
        m.toggleMic();
        f.say({});
        m.toggleMic();
        QVERIFY(m.isAwaitingVoiceTurn());
        QTRY_VERIFY(!m.isAwaitingVoiceTurn());
        QVERIFY(m.inputText().isEmpty());
        QCOMPARE(f.calls, (QStringList{"emptyVoiceTurn", "emptyVoiceTurn"}));
        QVERIFY(f.provider->requests.isEmpty());

        // While a turn streams the hotkey is ignored.
        f.ask(QStringLiteral("What’s new?"));
        m.startPushToTalk(SelectedText{QUuid::createUuid(), QStringLiteral("x"), QStringLiteral("Mail"), false, std::nullopt, nullptr});
        QCOMPARE(speech.inputPhase(), SpeechInputPhase::idle);
        QVERIFY(!m.voiceSelection());
    }

    void aVoiceFailureShowsItsLine_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("line");
        QTest::newRow("online") << true << ConversationViewModel::genericErrorText;
        QTest::newRow("offline") << false << ConversationViewModel::offlineErrorText;
    }

    void aVoiceFailureShowsItsLine()
    {
        QFETCH(bool, online);
        QFETCH(QString, line);
        Fixture f;
        if (!online) {
            f.parts.path.update(Platform::NetworkPathStatus::unsatisfied);
            Fixture::settle();
        }
        ConversationViewModel &m = f.model();
        f.microphone().queueStartResults({SpeechCaptureResult::failed(QStringLiteral("The microphone is gone."))});
        m.startPushToTalk(SelectedText{QUuid::createUuid(), QStringLiteral("x"), QStringLiteral("Mail"), false, std::nullopt, nullptr});
        m.setPointerContext(std::make_shared<PendingValue<PointerContext>>());
        QTRY_COMPARE(m.errorTextOrEmpty(), line);
        QCOMPARE(m.speech()->inputPhase(), SpeechInputPhase::idle);
        QVERIFY(!m.voiceSelection());
        QVERIFY(!m.pointerContext());
        QVERIFY(!m.isAwaitingVoiceTurn());
        QVERIFY(f.provider->requests.isEmpty());
    }

    void aPointingQuestionCarriesThePointerAndShowsTheCircle_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<bool>("points");
        QTest::newRow("the pointer moved") << "what is the weather" << true << true;
        QTest::newRow("a pointing word") << "what does this button do" << false << true;
        QTest::newRow("neither") << "what is the weather" << false << false;
    }

    void aPointingQuestionCarriesThePointerAndShowsTheCircle()
    {
        QFETCH(QString, question);
        QFETCH(bool, moved);
        QFETCH(bool, points);
        Fixture f;
        ConversationViewModel &m = f.model();
        int visionRequests = 0;
        m.analyzeScreen = [&visionRequests, &f](QByteArray, QString) {
            ++visionRequests;
            return playVision(&f.clock, Duration::zero(), std::unexpected(QStringLiteral("not used")));
        };
        // A small circle (150 × 200 points) is shown as drawn.
        const PointerContext pointer = pointerAt(QRectF(100, 100, 150, 200), moved);
        m.startPushToTalk(std::nullopt);
        m.setPointerContext(PendingValue<PointerContext>::ready(pointer));
        f.say(question);
        m.stopPushToTalk();
        QTRY_COMPARE(f.provider->requests.size(), 1);
        Fixture::settle();

        QCOMPARE(f.provider->requests.size(), 1);
        const QStringList sent = filenames(f.provider->requests.first().attachments);
        QCOMPARE(sent, points ? QStringList({"pointed-area.jpg", "Where the user is pointing"}) : QStringList());
        QVERIFY(f.shown.isEmpty());
        f.yield(AgentEvent::textDelta(QStringLiteral("It sends")));
        f.yield(AgentEvent::textDelta(QStringLiteral(" the mail.")));
        QCOMPARE(visionRequests, 0);
        if (!points) {
            f.finish();
            QVERIFY(f.shown.isEmpty());
            return;
        }
        QCOMPARE(f.calls, QStringList{"showPointed"});
        QCOMPARE(f.shown.first().regions.first().normalizedRect, QRectF(0.1, 0.1, 0.15, 0.2));
        f.finish();
        f.clock.advance(seconds(2.9));
        QCOMPARE(f.calls, QStringList{"showPointed"});
        f.clock.advance(seconds(0.1));
        QCOMPARE(f.calls, (QStringList{"showPointed", "hidePointed"}));
        QVERIFY(!m.pointedHighlight());
    }

    void aLargeCircleIsNarrowedFirst_data()
    {
        QTest::addColumn<QString>("vision");
        QTest::addColumn<double>("delay");
        QTest::addColumn<bool>("narrowed");
        QTest::newRow("narrowed in time") << "parts" << 1.0 << true;
        QTest::newRow("too slow: the circle as drawn") << "parts" << 10.0 << false;
        QTest::newRow("refused: the circle as drawn") << "error" << 0.0 << false;
        QTest::newRow("about the whole circle") << "whole" << 0.0 << false;
    }

    void aLargeCircleIsNarrowedFirst()
    {
        QFETCH(QString, vision);
        QFETCH(double, delay);
        QFETCH(bool, narrowed);
        Fixture f;
        ConversationViewModel &m = f.model();
        ScreenAnalysis analysis;
        analysis.answer = QStringLiteral("ok");
        if (vision == QLatin1String("parts")) {
            // One part the answer is about, one too small to show.
            analysis.highlights << ScreenAnalysis::Highlight{QRectF(0.25, 0.25, 0.5, 0.5), std::nullopt, std::nullopt}
                                << ScreenAnalysis::Highlight{QRectF(0.9, 0.9, 0.01, 0.01), std::nullopt, std::nullopt};
        } else if (vision == QLatin1String("whole")) {
            analysis.highlights << ScreenAnalysis::Highlight{QRectF(0, 0, 1, 1), std::nullopt, std::nullopt};
        }
        const std::expected<ScreenAnalysis, QString> answer =
            vision == QLatin1String("error") ? std::expected<ScreenAnalysis, QString>(std::unexpected(QStringLiteral("refused")))
                                             : std::expected<ScreenAnalysis, QString>(analysis);
        QStringList asked;
        m.analyzeScreen = [&f, &asked, delay, answer](QByteArray image, QString question) {
            asked << QString::fromLatin1(image) + QLatin1Char('|') + question;
            return playVision(&f.clock, seconds(delay), answer);
        };
        // 240 × 160 points: large enough to narrow.
        m.startPushToTalk(std::nullopt);
        m.setPointerContext(PendingValue<PointerContext>::ready(pointerAt(QRectF(100, 100, 240, 160))));
        f.say(QStringLiteral("what does this say"));
        m.stopPushToTalk();
        QTRY_COMPARE(f.provider->requests.size(), 1);
        Fixture::settle();
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked.first().startsWith(QStringLiteral("jpeg|")));
        QVERIFY(asked.first().contains(QStringLiteral("what does this say")));

        f.yield(AgentEvent::textDelta(QStringLiteral("It says")));
        const QRectF drawn(0.1, 0.1, 0.24, 0.16);
        if (delay > 0) {
            QVERIFY(f.shown.isEmpty());
            f.clock.advance(seconds(std::min(delay, 2.5)));
            Fixture::settle();
        }
        QCOMPARE(f.shown.size(), 1);
        const ScreenHighlight &highlight = f.shown.first();
        if (narrowed) {
            QCOMPARE(highlight.regions.size(), 1);
            QCOMPARE(highlight.regions.first().normalizedRect, QRectF(0.16, 0.14, 0.12, 0.08));
        } else {
            QCOMPARE(highlight.regions.first().normalizedRect, drawn);
        }
        // Shown once, hidden 3 seconds later, whatever the slow request does.
        f.finish();
        f.clock.advance(seconds(10));
        Fixture::settle();
        QCOMPARE(f.calls, (QStringList{"showPointed", "hidePointed"}));
    }

    void aNewQuestionHidesTheShownCircle()
    {
        Fixture f;
        ConversationViewModel &m = f.model();
        m.startPushToTalk(std::nullopt);
        m.setPointerContext(PendingValue<PointerContext>::ready(pointerAt(QRectF(100, 100, 150, 200))));
        f.say(QStringLiteral("what is this"));
        m.stopPushToTalk();
        QTRY_COMPARE(f.provider->requests.size(), 1);
        Fixture::settle();
        f.finish();
        QCOMPARE(f.calls, QStringList{"showPointed"});
        f.ask(QStringLiteral("And the weather?"));
        QCOMPARE(f.calls, (QStringList{"showPointed", "hidePointed"}));
        f.clock.advance(seconds(5));
        QCOMPARE(f.calls.count(QStringLiteral("hidePointed")), 1);
    }
};

QTEST_GUILESS_MAIN(ConversationViewModelTest)
#include "ConversationViewModelTest.moc"
