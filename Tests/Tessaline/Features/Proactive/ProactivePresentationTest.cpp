// The card's presentation alone: what showing a card over one the user
// worked with leaves, that a result stops the countdown of the card before
// it, when the countdown may take the card away, and that a presentation is
// counted once.
#include "ManualClock.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Proactive/ProactivePresentation.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Tessaline;
using Testing::ManualClock;

namespace {

ProactiveCandidate cardOf(const QString &id, ProactiveKind kind)
{
    ProactiveCandidate card;
    card.id = id;
    card.kind = kind;
    card.source = QStringLiteral("Gmail");
    card.title = QStringLiteral("Ada Lovelace");
    card.detail = QStringLiteral("Notes on the engine");
    return card;
}

// A presentation over a countdown on a manual clock, and what its hooks
// and the countdown's were asked.
struct Stage
{
    ManualClock clock;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    int opened = 0;
    int chimed = 0;
    QStringList settled;
    QStringList expired;
    std::unique_ptr<ProactiveCardCountdown> countdown;
    std::unique_ptr<ProactivePresentation> presentation;

    Stage()
    {
        countdown = std::make_unique<ProactiveCardCountdown>(
            &clock, ProactiveCardCountdown::Hooks{
                        .shownCardID =
                            [this] {
                                const auto &card = presentation->current();
                                return card ? std::optional(card->id) : std::nullopt;
                            },
                        .holds = [this] { return presentation->result().has_value() || presentation->isLoading(); },
                        .paused = [this] { return presentation->hovered() || presentation->focused(); },
                        .settled = [this](const ProactiveCandidate &card) { settled.append(card.id); },
                        .expired = [this](const ProactiveCandidate &card) { expired.append(card.id); },
                        .changed = [] {}});
        presentation = std::make_unique<ProactivePresentation>(
            *countdown, &defaults, nullptr,
            ProactivePresentation::Hooks{.open = [this] { ++opened; }, .chime = [this] { ++chimed; }, .describe = {}});
    }
};

} // namespace

class ProactivePresentationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A new card takes the place of one with a draft, an error sentence and
    // a brief loading: none of it stays, the pointer and focus start off it,
    // the notch opens, the chime plays and the new card counts down.
    void presentOverWorkedCard()
    {
        Stage stage;
        stage.presentation->show(cardOf(QStringLiteral("mail:1"), ProactiveKind::email), QStringLiteral("Summary"), 0,
                                 ProactivePresentation::Work::kept);
        stage.presentation->setAgenda({ProactiveAgendaRow{}});
        stage.presentation->setReplyDraft(EmailComposePayload{});
        stage.presentation->setActionError(QStringLiteral("Reply cancelled."));
        stage.presentation->setDraftingReply(true);
        stage.presentation->setLoading(true);
        stage.presentation->setHovered(true);
        stage.presentation->setFocused(true);

        const ProactiveCandidate next = cardOf(QStringLiteral("meeting:2"), ProactiveKind::meeting);
        stage.presentation->present(next, 5);
        QCOMPARE(stage.presentation->current()->id, next.id);
        QCOMPARE(stage.presentation->result(), std::nullopt);
        QCOMPARE(stage.presentation->agenda().size(), 0);
        QVERIFY(!stage.presentation->replyDraft());
        QCOMPARE(stage.presentation->actionError(), std::nullopt);
        QVERIFY(!stage.presentation->isDraftingReply());
        QVERIFY(!stage.presentation->isLoading());
        QVERIFY(!stage.presentation->hovered());
        QVERIFY(!stage.presentation->focused());
        QCOMPARE(stage.opened, 1);
        QCOMPARE(stage.chimed, 1);
        QCOMPARE(stage.countdown->progress(), 1.0);
        QCOMPARE(stage.countdown->remaining(), 5.0);

        stage.clock.advance(std::chrono::milliseconds(700));
        QCOMPARE(stage.settled, QStringList{next.id});
        stage.clock.advance(std::chrono::seconds(6));
        QCOMPARE(stage.expired, QStringList{next.id});
    }

    // A result shown in place of a counting card: the draft of the card
    // before stays, its bar stands full with nothing left, no chime, and the
    // countdown of the card before never expires anything.
    void resultStopsTheCountdown()
    {
        Stage stage;
        stage.presentation->present(cardOf(QStringLiteral("mail:1"), ProactiveKind::email), 5);
        stage.presentation->setReplyDraft(EmailComposePayload{});
        const ProactiveCandidate selection = cardOf(QStringLiteral("selection:1"), ProactiveKind::selection);
        stage.presentation->presentResult(selection, QStringLiteral("Rewritten text"));
        QCOMPARE(stage.presentation->current()->id, selection.id);
        QCOMPARE(stage.presentation->result(), QStringLiteral("Rewritten text"));
        QVERIFY(stage.presentation->replyDraft().has_value());
        QVERIFY(stage.presentation->showsSelectionResult());
        QVERIFY(stage.presentation->showsRequestedResult());
        QCOMPARE(stage.opened, 2);
        QCOMPARE(stage.chimed, 1);
        QCOMPARE(stage.countdown->progress(), 1.0);
        QCOMPARE(stage.countdown->remaining(), 0.0);
        stage.clock.advance(std::chrono::seconds(20));
        QCOMPARE(stage.settled, QStringList());
        QCOMPARE(stage.expired, QStringList());

        stage.presentation->clear();
        QCOMPARE(stage.presentation->current(), std::nullopt);
        QCOMPARE(stage.presentation->result(), std::nullopt);
        QVERIFY(!stage.presentation->replyDraft());
        QVERIFY(!stage.presentation->showsRequestedResult());
    }

    void countdownOwnsDismissal_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("draft");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("owns");

        QTest::newRow("a plain card") << int(ProactiveKind::email) << false << false << false << true;
        QTest::newRow("the live meeting card") << int(ProactiveKind::notetakerLive) << false << false << false << false;
        QTest::newRow("a result") << int(ProactiveKind::meeting) << true << false << false << false;
        QTest::newRow("a reply draft") << int(ProactiveKind::email) << false << true << false << false;
        QTest::newRow("a brief loading") << int(ProactiveKind::morning) << false << false << true << false;
    }
    void countdownOwnsDismissal()
    {
        QFETCH(int, kind);
        QFETCH(bool, result);
        QFETCH(bool, draft);
        QFETCH(bool, loading);
        QFETCH(bool, owns);

        Stage stage;
        QVERIFY(!stage.presentation->countdownOwnsDismissal());
        stage.presentation->present(cardOf(QStringLiteral("card:1"), ProactiveKind(kind)), 15);
        if (result)
            stage.presentation->setResult(QStringLiteral("Brief"));
        if (draft)
            stage.presentation->setReplyDraft(EmailComposePayload{});
        stage.presentation->setLoading(loading);
        QCOMPARE(stage.presentation->countdownOwnsDismissal(), owns);
    }

    // A presentation counts once; the same card shown again counts again,
    // and a card changed in any field is news to the view while the same
    // one is not.
    void countedOncePerPresentation()
    {
        Stage stage;
        QSignalSpy currentChanged(stage.presentation.get(), &ProactivePresentation::currentChanged);
        ProactiveCandidate card = cardOf(QStringLiteral("mail:1"), ProactiveKind::email);
        stage.presentation->present(card, 15);
        QVERIFY(stage.presentation->countOnce(card.id));
        QVERIFY(!stage.presentation->countOnce(card.id));
        stage.presentation->setCurrent(card);
        QCOMPARE(currentChanged.size(), 1);
        card.detail = QStringLiteral("Notes on the engine, again");
        stage.presentation->present(card, 15);
        QCOMPARE(currentChanged.size(), 2);
        QVERIFY(stage.presentation->countOnce(card.id));
    }
};

QTEST_GUILESS_MAIN(ProactivePresentationTest)
#include "ProactivePresentationTest.moc"
