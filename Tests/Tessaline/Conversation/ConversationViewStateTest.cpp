// The conversation view's state over a real conversation on a manual clock:
// Escape, the measured heights stored after the layout pass, the keyboard
// focus, typing folding the media player, the example prompts' cycles, the
// live transcript's words, the offline card, the ask pill's entrance and the
// attachment thumbnails (a PDF's drawn by the PDF program, one that never
// finishes stopped at the limit).
#include "ConversationParts.h"
#include "ManualClock.h"
#include "PdfFixtures.h"
#include "RecordingAnalyticsSink.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Conversation/AttachmentThumbnail.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Conversation/ConversationViewState.h"
#include "Tessaline/Conversation/EntranceDelay.h"
#include "Tessaline/Conversation/NotchNotice.h"
#include "Tessaline/Conversation/SuggestionTicker.h"
#include "Tessaline/Conversation/TranscriptWordModel.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Media/MusicManager.h"
#include "Tessaline/Features/Notes/AppleNotesPreference.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Speech/SpeechService.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

struct Defaults
{
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    Defaults() { DefaultsKey::registerDefaults(defaults); }
};

struct Fixture : Defaults
{
    ManualClock clock;
    ProductAnalytics analytics{defaults, clock, ProductAnalytics::Services{}, std::make_unique<RecordingAnalyticsSink>()};
    ConversationParts parts{clock, defaults, analytics};
    FocusTimerManager focusTimer{clock};
    ConversationViewModel conversation{focusTimer, parts.memory, parts.calendar, parts.services()};
    MusicManager music{defaults, clock};
    ConversationViewState state{conversation, music, clock};
    int closed = 0;

    Fixture() { state.closeNotch = [this] { ++closed; }; }
};

QString base64Png(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

class ConversationViewStateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void escapeAbandonsTheSpokenQuestionStartsAfreshAndCloses()
    {
        Fixture f;
        f.conversation.setInputText(QStringLiteral("half a question"));
        f.conversation.toggleMic();
        Testing::SpeechRig::moveInput(*f.conversation.speech(), SpeechInputPhase::listening, "test");
        f.state.escapePressed();
        QCOMPARE(f.conversation.speech()->inputPhase(), SpeechInputPhase::idle);
        QVERIFY(f.conversation.inputText().isEmpty());
        QCOMPARE(f.closed, 1);

        // While onboarding holds the notch, Escape does nothing.
        f.conversation.setInputText(QStringLiteral("kept"));
        f.state.setOnboardingActive(true);
        f.state.escapePressed();
        QCOMPARE(f.conversation.inputText(), QStringLiteral("kept"));
        QCOMPARE(f.closed, 1);
    }

    // Another feature's surface takes the content area, and gives it back,
    // the moment its flag changes.
    void anotherSurfaceTakesTheContentArea_data()
    {
        QTest::addColumn<QString>("surface");
        QTest::newRow("launch splash") << "onboarding";
        QTest::newRow("dictation") << "dictation";
        QTest::newRow("volume display") << "systemHUD";
    }

    void anotherSurfaceTakesTheContentArea()
    {
        QFETCH(QString, surface);
        Fixture f;
        QVERIFY(f.state.showsSearchBox());
        const auto set = [&f, &surface](bool on) {
            if (surface == u"onboarding")
                f.state.setOnboardingActive(on);
            else if (surface == u"dictation")
                f.state.setDictationActive(on);
            else
                f.state.setSystemHUDReading(on);
        };
        QSignalSpy changes(&f.state, &ConversationViewState::layoutChanged);
        set(true);
        QCOMPARE(f.state.surfaceName(), surface);
        QVERIFY(!f.state.showsSearchBox());
        QCOMPARE(changes.size(), 1);
        set(true);
        QCOMPARE(changes.size(), 1);
        set(false);
        QVERIFY(f.state.surfaceName() != surface);
        QVERIFY(f.state.showsSearchBox());
    }

    // Heights reach the conversation after the layout pass, the largest
    // report of a key winning; a part that goes reports 0.
    void heightsAreStoredAfterTheLayoutPass()
    {
        Fixture f;
        f.state.reportHeight(ConversationViewState::searchBoxKey, 40);
        f.state.reportHeight(ConversationViewState::searchBoxKey, 52);
        f.state.reportHeight(ConversationViewState::searchBoxKey, 47);
        f.state.reportHeight(ConversationViewState::suggestionKey, 35);
        QCOMPARE(f.conversation.searchBoxHeight(), 0.0);
        QTRY_COMPARE(f.conversation.searchBoxHeight(), 52.0);
        QCOMPARE(f.conversation.suggestionHeight(), 35.0);
        f.state.reportHeight(ConversationViewState::suggestionKey, 0);
        QTRY_COMPARE(f.conversation.suggestionHeight(), 0.0);
        QCOMPARE(f.conversation.searchBoxHeight(), 52.0);
    }

    void focusFollowsTheField()
    {
        Fixture f;
        QSignalSpy requests(&f.state, &ConversationViewState::focusRequested);
        f.state.viewAppeared();
        QVERIFY(requests.isEmpty()); // on the next turn of the event loop
        QTRY_COMPARE(requests.size(), 1);
        QCOMPARE(requests.last().at(0).toBool(), true);
        QVERIFY(f.state.fieldFocused());

        // A spoken question leaves the focus alone; the answer face brings
        // it back on the next turn.
        Testing::SpeechRig::moveInput(*f.conversation.speech(), SpeechInputPhase::listening, "test");
        QCoreApplication::processEvents();
        QCOMPARE(requests.size(), 1);
        Testing::SpeechRig::moveInput(*f.conversation.speech(), SpeechInputPhase::idle, "test");
        QTRY_COMPARE(requests.size(), 2);
        QCOMPARE(requests.last().at(0).toBool(), true);
    }

    void otherFeaturesTakeTheContentArea()
    {
        Fixture f;
        QCOMPARE(f.state.surfaceName(), QStringLiteral("suggestions"));
        // Each switch alone changes the face, and going back restores it.
        f.state.setSystemHUDReading(true);
        QCOMPARE(f.state.surfaceName(), QStringLiteral("systemHUD"));
        f.state.setSystemHUDReading(false);
        f.state.setDictationActive(true);
        QCOMPARE(f.state.surfaceName(), QStringLiteral("dictation"));
        f.state.setDictationActive(false);
        f.state.setOnboardingActive(true);
        QCOMPARE(f.state.surfaceName(), QStringLiteral("onboarding"));
        f.state.setOnboardingActive(false);
        QCOMPARE(f.state.surfaceName(), QStringLiteral("suggestions"));
    }

    void typingFoldsTheMediaPlayer()
    {
        Fixture f;
        f.music.setExpanded(true);
        f.conversation.setInputText(QStringLiteral(" "));
        QVERIFY(!f.music.isExpanded());
        f.music.setExpanded(true);
        f.conversation.setInputText(QString());
        QVERIFY(f.music.isExpanded());
    }

    void promptsFollowWhatIsConnected()
    {
        Fixture f;
        // Nothing connected, file context off: rows 1–5 and 7–11.
        f.defaults.setBool(DefaultsKey::fileContextEnabled, false);
        QCOMPARE(f.state.usableSuggestions().size(), 10);
        QVERIFY(f.state.usableSuggestions().contains(QStringLiteral("show me where to click\u2026")));
        f.defaults.setBool(DefaultsKey::fileContextEnabled, true);
        QCOMPARE(f.state.usableSuggestions().size(), 11);
        QVERIFY(f.state.usableSuggestions().contains(QStringLiteral("find a file on my computer\u2026")));
        f.defaults.setBool(AppleNotesPreference::enabledKey, true);
        QCOMPARE(f.state.usableSuggestions().size(), 13);
        QVERIFY(f.state.usableSuggestions().contains(QStringLiteral("save this to Local Notes\u2026")));
        // The calendar is on by default, but its access is not full.
        QVERIFY(!f.state.usableSuggestions().contains(QStringLiteral("what's on my calendar today\u2026")));
    }

    void tickerCyclesEachPromptOnceWithoutRepeatingAcrossCycles()
    {
        ManualClock clock;
        SuggestionTicker ticker(clock);
        const QStringList prompts{"a", "b", "c", "d"};
        ticker.setUsable(prompts);
        QVERIFY(ticker.shown().isEmpty()); // not on screen yet
        ticker.setShown(true);
        QStringList seen{ticker.shown()};
        for (int tick = 0; tick < 11; ++tick) {
            clock.advance(SuggestionTicker::tickInterval);
            seen << ticker.shown();
        }
        for (int cycle = 0; cycle < 3; ++cycle) {
            QStringList one = seen.mid(cycle * 4, 4);
            one.sort();
            QCOMPARE(one, prompts);
        }
        for (int i = 1; i < seen.size(); ++i)
            QVERIFY2(seen.at(i) != seen.at(i - 1), "a prompt shown twice in a row");

        // A change of the list starts a fresh cycle at once and the ticks
        // count from there.
        clock.advance(std::chrono::seconds(1));
        ticker.setUsable({"x", "y"});
        QVERIFY(ticker.shown() == "x" || ticker.shown() == "y");
        const QString first = ticker.shown();
        clock.advance(std::chrono::milliseconds(1500));
        QCOMPARE(ticker.shown(), first);
        clock.advance(std::chrono::milliseconds(500));
        QVERIFY(ticker.shown() != first);

        // One prompt stays; none leaves the line blank; hidden, it ticks no more.
        ticker.setUsable({"only"});
        clock.advance(std::chrono::seconds(10));
        QCOMPARE(ticker.shown(), QStringLiteral("only"));
        ticker.setUsable({});
        QVERIFY(ticker.shown().isEmpty());
        ticker.setUsable({"p", "q"});
        ticker.setShown(false);
        const QString shown = ticker.shown();
        clock.advance(std::chrono::seconds(10));
        QCOMPARE(ticker.shown(), shown);
    }

    void transcriptWords()
    {
        TranscriptWordModel words;
        QAbstractItemModelTester tester(&words, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(!words.hasWords());
        QCOMPARE(words.accessibleText(), QStringLiteral("Listening"));
        words.setTranscript(QStringLiteral("   \n\t "));
        QVERIFY(!words.hasWords());

        QStringList thirty;
        for (int i = 1; i <= 30; ++i)
            thirty << QStringLiteral("w%1").arg(i);
        words.setTranscript(thirty.join(u' '));
        QCOMPARE(words.rowCount(), 24);
        QCOMPARE(words.words().first(), (TranscriptWordModel::Word{6, "w7"}));
        QCOMPARE(words.lastWordId(), 29);
        words.setTranscript(thirty.join(u' ') + QStringLiteral(" w31"));
        QCOMPARE(words.words().first().id, 7);
        QCOMPARE(words.lastWordId(), 30);

        // A revision of the same length changes texts in place.
        words.setTranscript(QStringLiteral("one two"));
        QSignalSpy changed(&words, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&words, &QAbstractItemModel::rowsInserted);
        words.setTranscript(QStringLiteral("one too"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(words.words().last(), (TranscriptWordModel::Word{1, "too"}));
        QCOMPARE(words.accessibleText(), QStringLiteral("one too"));
    }

    void theLineReportsFullOncePerChange()
    {
        TranscriptWordModel words;
        QSignalSpy full(&words, &TranscriptWordModel::becameFull);
        // The label centred without words, 10 left of them, never right of
        // the centre.
        QCOMPARE(TranscriptWordModel::labelX(300, 100, 0, false), 100.0);
        QCOMPARE(TranscriptWordModel::labelX(300, 100, 50, true), 100.0);
        QCOMPARE(TranscriptWordModel::labelX(300, 100, 150, true), 40.0);
        // Narrower than the label alone, without words: never full.
        words.noteLayout(50, 100, 0);
        words.noteLayout(40, 100, 0);
        QCOMPARE(full.size(), 0);

        words.restartLine();
        words.setTranscript(QStringLiteral("some words"));
        words.noteLayout(300, 100, 250); // the first layout is where it starts
        QCOMPARE(full.size(), 0);
        words.noteLayout(300, 100, 100);
        words.noteLayout(300, 100, 250);
        QCOMPARE(full.size(), 1);
        words.noteLayout(300, 100, 260);
        QCOMPARE(full.size(), 1);
        words.noteLayout(300, 100, 100);
        words.noteLayout(300, 100, 260);
        QCOMPARE(full.size(), 2);
    }

    void offlineCard_data()
    {
        QTest::addColumn<bool>("onlineWhenShown");
        QTest::addColumn<QList<bool>>("changes");
        QTest::addColumn<QList<bool>>("backOnline");
        QTest::newRow("shown offline, back, down again") << false << QList<bool>{true, false, true}
                                                         << QList<bool>{true, false, true};
        QTest::newRow("shown online: waits until the network drops and returns")
            << true << QList<bool>{false, true} << QList<bool>{false, true};
    }

    void offlineCard()
    {
        QFETCH(bool, onlineWhenShown);
        QFETCH(QList<bool>, changes);
        QFETCH(QList<bool>, backOnline);
        OfflineCardState card;
        card.setOnline(onlineWhenShown);
        card.componentComplete();
        QVERIFY(!card.backOnline());
        QCOMPARE(card.title(), QStringLiteral("You're offline"));
        QCOMPARE(card.subtitle(), QStringLiteral("Looking for a connection\u2026"));
        for (int i = 0; i < changes.size(); ++i) {
            card.setOnline(changes.at(i));
            QCOMPARE(card.backOnline(), backOnline.at(i));
        }
        QCOMPARE(card.title(), backOnline.last() ? QStringLiteral("Back online") : QStringLiteral("You're offline"));
        QVERIFY(NotchNotice::isOfflineCard(QStringLiteral("You're offline")));
        for (const QString &other : {QStringLiteral("you're offline"), QStringLiteral("You\u2019re offline"),
                                     QStringLiteral("You're offline."), QString()})
            QVERIFY(!NotchNotice::isOfflineCard(other));
    }

    void askPillEntersAfterTwentyMilliseconds()
    {
        Fixture f;
        {
            EntranceDelay delay;
            delay.setViewState(&f.state);
            delay.setDelay(0.02);
            delay.componentComplete();
            f.clock.advance(std::chrono::milliseconds(19));
            QVERIFY(!delay.elapsed());
            f.clock.advance(std::chrono::milliseconds(1));
            QVERIFY(delay.elapsed());
        }
        // A pill that goes first never enters (and nothing runs late).
        auto early = std::make_unique<EntranceDelay>();
        early->setViewState(&f.state);
        early->setDelay(0.02);
        early->componentComplete();
        early.reset();
        f.clock.advance(std::chrono::milliseconds(50));
    }

    void thumbnails_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("base64");
        QTest::addColumn<bool>("made");

        QByteArray pdf;
        {
            QBuffer buffer(&pdf);
            buffer.open(QIODevice::WriteOnly);
            QPdfWriter writer(&buffer);
            writer.setPageSize(QPageSize(QPageSize::A4));
            QPainter painter(&writer);
            painter.fillRect(QRect(0, 0, 2000, 2000), Qt::blue);
        }
        QTest::newRow("a picture") << int(Attachment::Kind::image) << base64Png(QSize(40, 20), Qt::red) << true;
        QTest::newRow("a PDF's first page") << int(Attachment::Kind::pdf) << QString::fromLatin1(pdf.toBase64()) << true;
        QTest::newRow("bad Base64") << int(Attachment::Kind::image) << "not*base64!" << false;
        QTest::newRow("Base64 with a line break") << int(Attachment::Kind::image)
                                                  << base64Png(QSize(4, 4), Qt::red).insert(8, u'\n') << false;
        QTest::newRow("not a picture") << int(Attachment::Kind::image) << QString::fromLatin1(QByteArray("hello").toBase64())
                                       << false;
        QTest::newRow("not a PDF") << int(Attachment::Kind::pdf) << base64Png(QSize(4, 4), Qt::red) << false;
        QTest::newRow("text never") << int(Attachment::Kind::text) << base64Png(QSize(4, 4), Qt::red) << false;
    }

    void thumbnails()
    {
        QFETCH(int, kind);
        QFETCH(QString, base64);
        QFETCH(bool, made);
        const std::optional<QImage> thumbnail = AttachmentThumbnails::make(Attachment::Kind(kind), base64, 96);
        QCOMPARE(thumbnail.has_value(), made);
        if (made)
            QCOMPARE(thumbnail->size(), QSize(96, 96));
    }

    // A picture fills its square: the middle stays, the long side is cut.
    void aPictureIsCroppedToFill()
    {
        QImage wide(60, 20, QImage::Format_ARGB32);
        wide.fill(Qt::green);
        QPainter(&wide).fillRect(QRect(0, 0, 20, 20), Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        wide.save(&buffer, "PNG");
        const auto thumbnail =
            AttachmentThumbnails::make(Attachment::Kind::image, QString::fromLatin1(bytes.toBase64()), 30);
        QVERIFY(thumbnail);
        QCOMPARE(thumbnail->pixelColor(15, 15), QColor(Qt::green));
        QCOMPARE(thumbnail->pixelColor(1, 15), QColor(Qt::green));
    }

    // A PDF whose page tree lists itself among its kids keeps the PDF
    // library loading for ever: the program drawing it is stopped at the
    // limit and leaves no thumbnail, as bytes that are no PDF do, and no
    // child behind. Its twin with the page among the kids gets its first
    // page: its words in dark ink on white paper, which the card's dark
    // ground does not show through.
    void aPdfTheLibraryNeverFinishesHasNoThumbnail()
    {
        const QByteArray loop = pdfWithKids("2 0 R", "Dear Ada, the boiler is fixed.");
        QCOMPARE(AttachmentThumbnails::make(Attachment::Kind::pdf, QString::fromLatin1(loop.toBase64()), 96,
                                            std::chrono::milliseconds(300)),
                 std::nullopt);
        QCOMPARE(pdfReadersRunning(), 0);

        const QByteArray sound = pdfWithKids("3 0 R", "Dear Ada, the boiler is fixed.");
        const std::optional<QImage> thumbnail =
            AttachmentThumbnails::make(Attachment::Kind::pdf, QString::fromLatin1(sound.toBase64()), 300);
        QVERIFY(thumbnail);
        QCOMPARE(thumbnail->size(), QSize(300, 300));
        QCOMPARE(thumbnail->pixelColor(2, 2), QColor(Qt::white));
        bool inked = false;
        for (int y = 0; y < thumbnail->height() && !inked; ++y) {
            for (int x = 0; x < thumbnail->width() && !inked; ++x) {
                const QColor pixel = thumbnail->pixelColor(x, y);
                inked = pixel.alpha() == 255 && pixel.lightness() < 100;
            }
        }
        QVERIFY(inked);
        QCOMPARE(pdfReadersRunning(), 0);
    }

    // Quitting while that PDF's thumbnail is being drawn stops the PDF
    // program at once, where the closing application, which waits for the
    // thread pool, would otherwise wait out the limit. The test runs itself
    // with TESSALINE_DRAWING_WHEN_QUITTING set: that run asks for the
    // thumbnail and returns (and so quits) as soon as the program runs.
    void quittingStopsAThumbnailBeingDrawn()
    {
        const char *drawing = "TESSALINE_DRAWING_WHEN_QUITTING";
        if (qEnvironmentVariableIsSet(drawing)) {
            const QByteArray loop = pdfWithKids("2 0 R", "Dear Ada, the boiler is fixed.");
            AttachmentThumbnails::shared().request(QStringLiteral("loop/96"), Attachment::Kind::pdf,
                                                   QString::fromLatin1(loop.toBase64()), 96);
            QTRY_COMPARE(pdfReadersRunning(), 1);
            return;
        }
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(drawing), QStringLiteral("1"));
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("quittingStopsAThumbnailBeingDrawn")});
        QVERIFY(run.waitForStarted());
        // Well inside the limit it would wait out.
        const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(AttachmentThumbnails::pdfDrawingLimit);
        QVERIFY2(run.waitForFinished(int(limit.count() / 2)), "the run waited for the PDF program as it quit");
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
    }
};

QTEST_MAIN(ConversationViewStateTest)
#include "ConversationViewStateTest.moc"
