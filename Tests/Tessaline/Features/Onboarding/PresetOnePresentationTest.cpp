// The windowed wizard's frame over the real onboarding: progress per
// stage, which buttons the navigation row holds and when Continue is
// enabled, the slide direction after Back and Continue, the music button,
// and the endings. The sound output records volumes; the desktop's
// permissions are faked. Every script of the language names has a font.
#include "FakeGlobalInput.h"
#include "FakePrivacyAccess.h"
#include "ManualClock.h"
#include "QmlRenderHarness.h"
#include "RecordingAnalyticsSink.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Onboarding/PresetOnePresentation.h"
#include "Tessaline/Kit/Fonts.h"

#include <QFontDatabase>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Stage = ProductOnboardingStage;
using Kind = Platform::PrivacyAccess::Kind;
using Status = Platform::PrivacyAccess::Status;

Q_DECLARE_METATYPE(Tessaline::ProductOnboardingStage)
Q_DECLARE_METATYPE(Tessaline::ProductAccessState)

namespace {

struct Volumes
{
    QList<double> set;
};

struct Clip final : OnboardingAudioClip
{
    explicit Clip(std::shared_ptr<Volumes> log) : log(std::move(log)) {}
    bool play() override { return playing = true; }
    void stop() override { playing = false; }
    [[nodiscard]] bool isPlaying() const override { return playing; }
    [[nodiscard]] double currentTime() const override { return 0; }
    [[nodiscard]] double averagePower() const override { return -160; }
    void setVolume(double volume, Duration) override { log->set << volume; }
    void setLooping(bool) override {}
    std::shared_ptr<Volumes> log;
    bool playing = false;
};

struct Fixture
{
    ManualClock clock;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    std::unique_ptr<ProductAnalytics> analytics;
    FakePrivacyAccess privacy;
    FakePrivacyPanes panes;
    std::shared_ptr<Volumes> volumes = std::make_shared<Volumes>();
    std::unique_ptr<OnboardingNarrationPlayer> narration;
    std::unique_ptr<OnboardingMusicPlayer> music;
    std::unique_ptr<ProductOnboarding> onboarding;
    FakeGlobalInput input;
    PresetOnePresentation wizard;
    int completions = 0;

    explicit Fixture(bool replay = false)
    {
        defaults.setString(ProductOnboarding::presetKey, QStringLiteral("preset-1"));
        analytics = std::make_unique<ProductAnalytics>(defaults, clock, ProductAnalytics::Services{},
                                                       std::make_unique<RecordingAnalyticsSink>());
        const auto load = [log = volumes](const QString &) -> std::unique_ptr<OnboardingAudioClip> {
            return std::make_unique<Clip>(log);
        };
        narration = std::make_unique<OnboardingNarrationPlayer>(clock, load);
        music = std::make_unique<OnboardingMusicPlayer>(load);
        ProductOnboarding::Services services{clock, defaults, *analytics, privacy, panes, nullptr};
        services.narration = narration.get();
        onboarding = std::make_unique<ProductOnboarding>(std::move(services));
        onboarding->onCompletion = [this] { ++completions; };
        if (replay) {
            defaults.setBool(ProductOnboarding::completedKey, true);
            onboarding->replay(Stage::welcome);
        } else {
            onboarding->prepareForLaunch(true);
        }
        wizard.setOnboarding(onboarding.get());
        wizard.setMusic(music.get());
        wizard.setInput(&input);
    }
};

} // namespace

class PresetOnePresentationTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyStageHasItsProgressAndButtons_data()
    {
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("rows");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<bool>("continues");
        QTest::addColumn<QString>("view");

        QTest::newRow("welcome") << Stage::welcome << 0 << false << false << true << "welcome";
        QTest::newRow("name") << Stage::name << 1 << true << false << true << "name";
        QTest::newRow("occupation") << Stage::occupation << 1 << true << false << true << "preference";
        QTest::newRow("language") << Stage::language << 1 << true << false << true << "language";
        QTest::newRow("access") << Stage::access << 2 << true << false << true << "access";
        QTest::newRow("assistant hotkey") << Stage::assistantHotkey << 3 << true << false << false
                                          << "assistantHotkey";
        QTest::newRow("email") << Stage::email << 3 << true << true << true << "email";
        QTest::newRow("calendar") << Stage::calendar << 3 << true << true << true << "calendar";
        QTest::newRow("app connections") << Stage::appConnections << 3 << true << false << true << "appConnections";
        QTest::newRow("dictation intro") << Stage::brackwelIntro << 4 << true << false << true << "brackwelIntro";
        QTest::newRow("dictation hotkey") << Stage::brackwelHotkey << 4 << true << false << false
                                          << "brackwelHotkey";
        QTest::newRow("speed") << Stage::speed << 5 << true << false << true << "speed";
        QTest::newRow("rewrite after speed") << Stage::selectionRewrite << 4 << true << false << true
                                             << "selectionRewrite";
    }
    void everyStageHasItsProgressAndButtons()
    {
        QFETCH(Stage, stage);
        QFETCH(int, step);
        QFETCH(bool, rows);
        QFETCH(bool, skip);
        QFETCH(bool, continues);
        QFETCH(QString, view);
        Fixture f;
        f.onboarding->setStage(stage);
        QCOMPARE(f.wizard.step(), step);
        QCOMPARE(f.wizard.progress(), step / 5.0);
        QCOMPARE(f.wizard.progressLabel(), QStringLiteral("%1 of 5").arg(step));
        QCOMPARE(f.wizard.progressAccessibleValue(), QStringLiteral("Step %1 of 5").arg(step));
        QCOMPARE(f.wizard.showsFrameRows(), rows);
        QCOMPARE(f.wizard.showsSkip(), skip);
        QCOMPARE(f.wizard.showsContinue(), continues);
        QCOMPARE(f.wizard.stageView(), view);
    }

    // The language search: not trimmed, any case, either name.
    void theLanguageSearchFilters_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("empty") << "" << QStringList{"English", "Hindi", "Spanish", "French", "German", "Japanese",
                                                     "Korean", "Portuguese", "Arabic"};
        QTest::newRow("span") << "span" << QStringList{"Spanish"};
        QTest::newRow("native name, upper case") << "ESPA" << QStringList{"Spanish"};
        QTest::newRow("native script") << "日本" << QStringList{"Japanese"};
        QTest::newRow("leading space") << " English" << QStringList{};
        QTest::newRow("nothing") << "xyz" << QStringList{};
    }
    void theLanguageSearchFilters()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, found);
        QStringList names;
        for (const PresetOnePresentation::Language &language : PresetOnePresentation::filteredLanguages(search))
            names << language.name;
        QCOMPARE(names, found);
    }

    // Every language name, in English and in its own script, has a font
    // on this computer that writes its script, so that the list draws it
    // and not boxes; the list's rows are drawn to the test's artifacts.
    void everyLanguageNameHasAFont()
    {
        const auto writingSystem = [](char32_t character) {
            switch (QChar::script(character)) {
            case QChar::Script_Devanagari: return QFontDatabase::Devanagari;
            case QChar::Script_Arabic: return QFontDatabase::Arabic;
            case QChar::Script_Han:
            case QChar::Script_Hiragana:
            case QChar::Script_Katakana: return QFontDatabase::Japanese;
            case QChar::Script_Hangul: return QFontDatabase::Korean;
            default: return QFontDatabase::Latin;
            }
        };
        const QFont nameFont = Fonts::font(Fonts::defaultFamily(), 14, QFont::DemiBold);
        const QFont nativeFont = Fonts::font(Fonts::defaultFamily(), 12, QFont::Thin);
        QImage list(360, 40 * int(PresetOnePresentation::languages.size()), QImage::Format_RGB32);
        list.fill(Qt::white);
        QPainter painter(&list);
        int y = 0;
        for (const PresetOnePresentation::Language &language : PresetOnePresentation::languages) {
            for (const QString &text : {language.name, language.native}) {
                for (const char32_t character : text.toUcs4()) {
                    if (QChar::isLetter(character))
                        QVERIFY2(!QFontDatabase::families(writingSystem(character)).isEmpty(),
                                 qPrintable(QStringLiteral("%1 (U+%2)").arg(text).arg(uint(character), 4, 16, QLatin1Char('0'))));
                }
            }
            painter.setFont(nameFont);
            painter.drawText(QPointF(10, y + 26), language.name);
            painter.setFont(nativeFont);
            painter.drawText(QPointF(180, y + 26), language.native);
            y += 40;
        }
        painter.end();
        QVERIFY(!QmlRenderHarness::savePng(list, QStringLiteral("onboarding-language-names")).isNull());
    }

    // The tiles without a catalogue: Outlook is dimmed, the others can be
    // pressed; nothing is selected until pressed, except the local calendar
    // with its access granted; its status follows the access.
    void theConnectionChoicesAndTheirSelection()
    {
        Fixture f;
        f.onboarding->setStage(Stage::calendar);
        const auto field = [](const QVariantList &choices, const QString &id, const char *key) {
            for (const QVariant &choice : choices)
                if (choice.toMap().value(QStringLiteral("id")) == id)
                    return choice.toMap().value(QString::fromLatin1(key));
            return QVariant();
        };
        QVariantList mail = f.wizard.mailChoices();
        QCOMPARE(mail.size(), 2);
        QCOMPARE(field(mail, QStringLiteral("gmail"), "enabled").toBool(), true);
        QCOMPARE(field(mail, QStringLiteral("gmail"), "status").toString(), QStringLiteral("Connect"));
        QCOMPARE(field(mail, QStringLiteral("outlook"), "enabled").toBool(), false);
        QCOMPARE(field(mail, QStringLiteral("gmail"), "selected").toBool(), false);
        QVariantList calendars = f.wizard.calendarChoices();
        QCOMPARE(field(calendars, QStringLiteral("appleCalendar"), "title").toString(), QStringLiteral("Local Calendar"));
        QCOMPARE(field(calendars, QStringLiteral("appleCalendar"), "status").toString(), QStringLiteral("Allow access"));
        QCOMPARE(field(calendars, QStringLiteral("appleCalendar"), "selected").toBool(), false);
        QCOMPARE(field(calendars, QStringLiteral("googleCalendar"), "enabled").toBool(), true);
        QCOMPARE(field(calendars, QStringLiteral("outlookCalendar"), "enabled").toBool(), false);

        f.privacy.statuses.insert(Kind::calendar, Status::granted);
        f.onboarding->refreshAccess();
        calendars = f.wizard.calendarChoices();
        QCOMPARE(field(calendars, QStringLiteral("appleCalendar"), "status").toString(), QStringLiteral("On this computer"));
        QCOMPARE(field(calendars, QStringLiteral("appleCalendar"), "selected").toBool(), true);

        // A press selects only the pressed tile.
        f.wizard.selectCalendar(QStringLiteral("googleCalendar"));
        calendars = f.wizard.calendarChoices();
        QCOMPARE(field(calendars, QStringLiteral("googleCalendar"), "selected").toBool(), true);
        QCOMPARE(field(calendars, QStringLiteral("appleCalendar"), "selected").toBool(), false);
        f.wizard.selectMail(QStringLiteral("gmail"));
        QCOMPARE(field(f.wizard.mailChoices(), QStringLiteral("gmail"), "selected").toBool(), true);
    }

    void theLocalCalendarStatusFollowsItsAccess_data()
    {
        QTest::addColumn<ProductAccessState>("state");
        QTest::addColumn<QString>("status");
        QTest::newRow("granted") << ProductAccessState::granted << "Your desktop's calendars";
        QTest::newRow("denied") << ProductAccessState::denied << "Allow again";
        QTest::newRow("unknown") << ProductAccessState::unknown << "Allow access";
    }
    void theLocalCalendarStatusFollowsItsAccess()
    {
        QFETCH(ProductAccessState, state);
        QFETCH(QString, status);
        QCOMPARE(PresetOnePresentation::calendarStatus(state, QStringLiteral("Your desktop's calendars")), status);
    }

    void theStageItDoesNotListCountsAsTheLastStep()
    {
        QCOMPARE(PresetOnePresentation::step(Stage::screenGuide), 5);
        QCOMPARE(PresetOnePresentation::step(Stage::speed), 5);
        QCOMPARE(PresetOnePresentation::step(Stage::selectionRewrite), 4);
    }

    void continueWaitsForWhatTheStageNeeds_data()
    {
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");

        QTest::newRow("name of spaces, then a letter") << Stage::name << "  \n " << " a ";
        QTest::newRow("language emptied, then spaces") << Stage::language << "" << " ";
        QTest::newRow("three of four, then all") << Stage::access << "mic speech ax" << "mic speech ax input";
        QTest::newRow("screen recording") << Stage::screenAccess << "" << "screen";
        QTest::newRow("practice without the voice model") << Stage::brackwelPractice << "text" << "text voice";
        QTest::newRow("practice text of spaces") << Stage::brackwelPractice << "voice" << "text voice";
        QTest::newRow("rewrite not yet done") << Stage::selectionRewrite << "" << "rewrite";
        QTest::newRow("speed always") << Stage::speed << "*" << "*";
    }
    void continueWaitsForWhatTheStageNeeds()
    {
        QFETCH(Stage, stage);
        QFETCH(QString, before);
        QFETCH(QString, after);
        Fixture f;
        f.onboarding->setStage(stage);
        const auto apply = [&f, stage](const QString &state) {
            const QStringList words = state.split(u' ', Qt::SkipEmptyParts);
            if (stage == Stage::name)
                f.onboarding->setFirstName(state);
            if (stage == Stage::language)
                f.onboarding->setSelectedLanguage(state);
            f.privacy.statuses.clear();
            for (const auto &[word, kind] : {std::pair{"mic", Kind::microphone}, {"speech", Kind::speech},
                                             {"ax", Kind::accessibility}, {"input", Kind::inputMonitoring},
                                             {"screen", Kind::screenRecording}})
                if (words.contains(QLatin1String(word)))
                    f.privacy.statuses.insert(kind, Status::granted);
            f.onboarding->refreshAccess();
            f.wizard.setVoiceReady(words.contains(u"voice"));
            f.onboarding->updatePracticeText(words.contains(u"text") ? QStringLiteral("Hello") : QStringLiteral("  "));
            if (words.contains(u"rewrite"))
                f.onboarding->insertCompletedLab(Stage::selectionRewrite);
        };
        apply(before);
        QCOMPARE(f.wizard.canAdvance(), before == u"*");
        QSignalSpy changes(&f.wizard, &PresetOnePresentation::canAdvanceChanged);
        apply(after);
        QVERIFY(f.wizard.canAdvance());
        if (before != u"*")
            QVERIFY(!changes.isEmpty());
    }

    void backThenContinueSlideFromEitherSide()
    {
        Fixture f;
        f.onboarding->setStage(Stage::musicPreference);
        QCOMPARE(f.wizard.slideDirection(), 1);
        f.wizard.back();
        QCOMPARE(f.onboarding->stage(), Stage::occupation);
        QVERIFY(!f.wizard.movingForward());
        QCOMPARE(f.wizard.slideDirection(), -1);
        f.wizard.advance();
        QCOMPARE(f.onboarding->stage(), Stage::musicPreference);
        QCOMPARE(f.wizard.slideDirection(), 1);
        f.wizard.setReduceMotion(true);
        QCOMPARE(f.wizard.slideDirection(), 0);
        QCOMPARE(f.wizard.stageChangeDuration(), 0.0);
    }

    void skipMovesOnFromMailAndCalendar()
    {
        Fixture f;
        f.onboarding->setStage(Stage::email);
        f.wizard.back();
        f.wizard.skip();
        QCOMPARE(f.onboarding->stage(), Stage::email);
        QVERIFY(f.wizard.movingForward());
    }

    void theMusicButtonMutesAndFollowsTheDucking()
    {
        Fixture f;
        // Before the music plays only the flag and the symbol change.
        f.wizard.toggleMusic();
        QCOMPARE(f.wizard.musicSymbol(), QStringLiteral("speaker.slash.fill"));
        QCOMPARE(f.wizard.musicLabel(), QStringLiteral("Unmute background music"));
        QVERIFY(f.volumes->set.isEmpty());
        f.wizard.toggleMusic();
        f.wizard.appear();
        f.music->setDucked(true);
        f.wizard.toggleMusic();
        f.wizard.toggleMusic();
        QCOMPARE(f.volumes->set, (QList<double>{0.1, 0.02, 0.0, 0.02}));
        QCOMPARE(f.wizard.musicSymbol(), QStringLiteral("speaker.wave.2.fill"));
        QCOMPARE(f.wizard.musicLabel(), QStringLiteral("Mute background music"));
    }

    void continueOnTheRewriteEndsTheOnboarding_data()
    {
        QTest::addColumn<bool>("replay");
        QTest::newRow("first run") << false;
        QTest::newRow("replay") << true;
    }
    void continueOnTheRewriteEndsTheOnboarding()
    {
        QFETCH(bool, replay);
        Fixture f(replay);
        QCOMPARE(f.wizard.showsCancelButton(), replay);
        QCOMPARE(f.wizard.progressTrailingPadding(), replay ? 220.0 : 72.0);
        f.wizard.appear();
        f.onboarding->setStage(Stage::selectionRewrite);
        f.onboarding->insertCompletedLab(Stage::selectionRewrite);
        f.wizard.advance();
        QVERIFY(!f.onboarding->isPresented());
        QCOMPARE(f.completions, 1);
        QVERIFY(f.defaults.boolValue(ProductOnboarding::completedKey));
        QVERIFY(!f.music->hasPlayer());
        QVERIFY(!f.wizard.keyProbe()->expected());
    }
};

QTEST_MAIN(PresetOnePresentationTest)
#include "PresetOnePresentationTest.moc"
