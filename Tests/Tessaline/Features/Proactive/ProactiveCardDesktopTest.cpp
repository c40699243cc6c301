// The proactive card in the real notch panel on the test's own X server,
// pressed with real X input: a nudge's "Open thread" opens the unanswered
// thread in Gmail on the web, and a drafted reply shows on the card as the
// mail draft whose Send hands the edited mail to the draft's send function.
#include "ConversationParts.h"
#include "FakeDesktopWindows.h"
#include "FakeHaptics.h"
#include "ManualClock.h"
#include "QmlRenderHarness.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/App/NotchViews.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Onboarding/OnboardingNarrationPlayer.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Notch/NotchWindow.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QProcess>
#include <QQuickItem>
#include <QTest>

using namespace Tessaline;

namespace {

struct PanelDefaults
{
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    PanelDefaults() { DefaultsKey::registerDefaults(defaults); }
};

// The notch panel with every surface's model, and a card engine on a manual
// clock whose Gmail account is "g1"; its first tick's mail scan takes the
// account's address.
struct CardPanel : PanelDefaults
{
    Testing::ManualClock clock;
    ProductAnalytics analytics{defaults, clock};
    Testing::FakeHaptics haptics;
    NotchViewModel shell{defaults, clock, analytics, haptics};
    FocusTimerManager focusTimer{clock};
    Testing::ConversationParts parts{clock, defaults, analytics};
    ConversationViewModel conversation{focusTimer, parts.memory, parts.calendar, parts.services()};
    MusicManager music{defaults, clock};
    PermissionsOnboarding onboarding{clock};
    BrackwelDictationViewModel brackwel{
        BrackwelDictationViewModel::Services{.clock = clock, .engines = parts.speech.engines(), .defaults = defaults}};
    SystemHUDMonitor hud;
    SpeechService cardVoice{parts.speech.engines()};
    ProactiveCoordinator proactive{
        ProactiveCoordinator::Services{
            .clock = &clock,
            .defaults = &defaults,
            .auth = nullptr,
            .managed = nullptr,
            .analytics = nullptr,
            .systemEvents = nullptr,
            .inputIdle = nullptr,
            .calendarStore = nullptr,
            .calendar = [] { return CalendarDates(QLocale(QStringLiteral("en_US")), QTimeZone::utc()); },
            .selectedAccount = [](const QString &toolkit) -> std::optional<ManagedIntegrations::Account> {
                if (toolkit == QLatin1String("gmail"))
                    return ManagedIntegrations::Account{QStringLiteral("g1"), QStringLiteral("ACTIVE"), QStringLiteral("me")};
                return std::nullopt;
            },
            // A Gmail that knows its address and has no mail.
            .googleAPI =
                [](const QString &, const QString &, const QString &) {
                    GoogleAPI api;
                    api.baseURL = QUrl(QStringLiteral("https://www.googleapis.com"));
                    api.send = [](HttpRequest) -> QCoro::Task<std::expected<QByteArray, GoogleAPI::Failure>> {
                        co_return QByteArray(R"({"emailAddress":"Me@Example.com","historyId":"100"})");
                    };
                    return api;
                },
            .measure = {}},
        &cardVoice};
    SelectionAssistController selection{clock};
    Notetaker notetaker{clock};
    OnboardingNarrationPlayer narration{clock};
    Testing::FakeDesktopWindows desktop;
    NotchWindow window{shell,
                       NotchEnvironment{&conversation, &music, &onboarding, &brackwel, &hud, &proactive, &selection,
                                        &notetaker, narration.levels()},
                       NotchContentModel::Collaborators{clock, defaults, analytics, desktop},
                       [] {}};
    QList<QUrl> opened;

    CardPanel()
    {
        const QDateTime now(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc());
        clock.setWallNow(now);
        proactive.setNotetaker(&notetaker);
        proactive.isAvailable = [] { return true; };
        proactive.canPresent = [] { return false; };
        proactive.open = [this] { shell.open(true); };
        proactive.close = [this] { shell.close(); };
        proactive.openURL = [this](const QUrl &url) {
            opened << url;
            return true;
        };
        proactive.tick(now);
        QCoreApplication::processEvents();
    }

    QQuickItem *item(const char *name) const { return find(window.rootObject(), name); }

    // The item of that name under `from` in the drawn tree (the card's
    // buttons come from a repeater), a shown one first.
    static QQuickItem *find(QQuickItem *from, const char *name)
    {
        QList<QQuickItem *> pending{from};
        QQuickItem *hidden = nullptr;
        while (!pending.isEmpty()) {
            QQuickItem *at = pending.takeFirst();
            if (!at)
                continue;
            if (at->objectName() == QLatin1String(name)) {
                if (at->isVisible())
                    return at;
                hidden = hidden ? hidden : at;
            }
            pending << at->childItems();
        }
        return hidden;
    }

    // A real click in the middle of the item, once it shows and the notch
    // stopped moving.
    static bool click(QQuickItem *target)
    {
        if (!target || !QTest::qWaitFor([&] { return target->isVisible() && target->width() > 0; }, 10000))
            return false;
        QPointF last(-1, -1);
        int steady = 0;
        const bool rested = QTest::qWaitFor([&] {
            const QPointF now = target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2));
            steady = now == last ? steady + 1 : 0;
            last = now;
            return steady >= 20;
        }, 10000);
        if (!rested)
            return false;
        const QPoint at = last.toPoint();
        return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                                             QString::number(at.y()), QStringLiteral("click"),
                                                             QStringLiteral("1")})
               == 0;
    }
};

} // namespace

class ProactiveCardDesktopTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { importNotchViews(); }

    void openThreadOpensTheUnansweredThread()
    {
        CardPanel p;
        p.window.orderFrontRegardless();
        QVERIFY(QTest::qWaitForWindowExposed(&p.window));
        const AwaitingReply reply{QStringLiteral("18c2ab"), QStringLiteral("mine"), QStringLiteral("Bo"),
                                  QStringLiteral("bo@example.com"), QStringLiteral("Budget"),
                                  p.clock.wallNow().addDays(-4)};
        p.proactive.present(ProactiveCoordinator::nudgeCard(reply, p.clock.wallNow()));
        QVERIFY(p.proactive.opensAwaitingThread());
        QVERIFY(CardPanel::click(p.item("proactiveButton_openThread")));
        QTRY_COMPARE(p.opened.size(), 1);
        QCOMPARE(p.opened.first(), *ProactiveCoordinator::gmailThreadURL(QStringLiteral("18c2ab"),
                                                                          QStringLiteral("me@example.com")));
        Testing::QmlRenderHarness::savePng(p.window.grabWindow(), QStringLiteral("proactive-nudge-card"));
        // Other cards have no such button.
        p.proactive.dismiss(false);
        ProactiveCandidate meeting;
        meeting.id = QStringLiteral("meeting:x");
        meeting.kind = ProactiveKind::meeting;
        meeting.title = QStringLiteral("Sync");
        p.proactive.present(meeting);
        QTRY_VERIFY(!p.item("proactiveButton_openThread") || !p.item("proactiveButton_openThread")->isVisible());
    }

    void aDraftedReplyShowsOnTheCardAndSends()
    {
        CardPanel p;
        p.window.orderFrontRegardless();
        QVERIFY(QTest::qWaitForWindowExposed(&p.window));
        ProactiveCandidate card;
        card.id = QStringLiteral("mail:m1");
        card.kind = ProactiveKind::email;
        card.title = QStringLiteral("New mail from Ann");
        p.proactive.present(card);
        QTRY_VERIFY(p.proactive.contentHeight() > 0);
        const double bare = p.proactive.contentHeight();

        QStringList sent;
        EmailComposePayload draft;
        draft.to = {QStringLiteral("ann@example.com")};
        draft.subject = QStringLiteral("Re: Lunch");
        draft.body = QStringLiteral("Happy to.");
        draft.isReply = true;
        draft.send = [&sent](QString to, QString subject, QString body) -> QCoro::Task<QString> {
            sent << to << subject << body;
            co_return QStringLiteral("Sent to ann@example.com.");
        };
        // As the engine does: the reply voice holds the draft's text.
        p.proactive.replyVoice()->configure(draft.body, {});
        p.proactive.setReplyDraft(draft);
        QQuickItem *host = p.item("proactiveReplyDraft");
        QVERIFY(host);
        QTRY_VERIFY(host->isVisible() && CardPanel::find(host, "sendButton"));
        QTRY_VERIFY(p.proactive.contentHeight() > bare + 40);
        QVERIFY(CardPanel::click(CardPanel::find(host, "sendButton")));
        QTRY_COMPARE(sent, (QStringList{"ann@example.com", "Re: Lunch", "Happy to."}));
        Testing::QmlRenderHarness::savePng(p.window.grabWindow(), QStringLiteral("proactive-reply-draft"));
        // The draft leaves with its card.
        p.proactive.dismiss(false);
        QTRY_VERIFY(!host || !host->property("content").value<QQuickItem *>());
    }

    // The notch shows the week-ahead card without taking the keyboard; a
    // click on the card gives it the keyboard, and Return then is the
    // pill's: it turns to the next page.
    void returnTurnsTheWeekAheadPageOnceTheCardIsClicked()
    {
        CardPanel p;
        p.window.orderFrontRegardless();
        QVERIFY(QTest::qWaitForWindowExposed(&p.window));
        p.proactive.presentWeekAheadPreview();
        QTRY_VERIFY(p.proactive.hasCard());
        for (int i = 0; i < 50 && !p.proactive.weekAheadBrief(); ++i) {
            p.clock.advance(std::chrono::milliseconds(200));
            QCoreApplication::processEvents();
        }
        QVERIFY(p.proactive.weekAheadBrief());
        const auto title = [&p] {
            QList<QQuickItem *> pending{p.window.rootObject()};
            while (!pending.isEmpty()) {
                QQuickItem *at = pending.takeFirst();
                if (at->objectName() == QLatin1String("weekAheadTitle") && at->isVisible() && at->opacity() > 0.99
                    && at->property("text").toString() != QLatin1String("Getting your week ready"))
                    return at;
                pending << at->childItems();
            }
            return static_cast<QQuickItem *>(nullptr);
        };
        QTRY_VERIFY(title() && title()->property("text").toString().endsWith(QLatin1String("meetings this week")));
        QVERIFY(!p.window.isActive());
        QVERIFY(CardPanel::click(title()));
        QTRY_VERIFY(p.window.isActive());
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}), 0);
        QTRY_VERIFY(title() && title()->property("text").toString().endsWith(QLatin1String("worth a reply")));
        Testing::QmlRenderHarness::savePng(p.window.grabWindow(), QStringLiteral("week-ahead-in-the-notch"));
        // On the last page Return closes the card.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}), 0);
        QTRY_VERIFY(!p.proactive.hasCard());
    }
};

QTEST_MAIN(ProactiveCardDesktopTest)
#include "ProactiveCardDesktopTest.moc"
