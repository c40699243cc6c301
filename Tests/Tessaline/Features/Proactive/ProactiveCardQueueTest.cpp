// The card queue alone: which waiting card goes next under the day's budget
// as the preferences hold it, and the shown ids as they are stored.
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"
#include "Tessaline/Features/Proactive/ProactiveCardQueue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace Tessaline;

namespace {

const QString today = QStringLiteral("2026-3-2");
const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());

ProactiveCandidate card(const QString &id, ProactiveKind kind)
{
    ProactiveCandidate candidate;
    candidate.id = id;
    candidate.kind = kind;
    candidate.source = QStringLiteral("Gmail");
    candidate.expires = now.addSecs(3600);
    if (kind == ProactiveKind::email) {
        ProactiveMail mail;
        mail.id = id + QStringLiteral("-mail");
        mail.sender = QStringLiteral("Maya Chen <maya@example.com>");
        mail.subject = QStringLiteral("Subject of ") + id;
        candidate.mails = {mail};
    }
    return candidate;
}

struct World
{
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    ProactiveCardQueue queue{&defaults};

    World() { queue.setStorageKey(QStringLiteral("Tessaline.proactive.sync.key")); }
};

} // namespace

class ProactiveCardQueueTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The budget as a previous run stored it decides what may go: the best
    // ranked card while there is room, then only a meeting, then once a day
    // the waiting mail cards as one digest.
    void takesTheNextCard_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QStringList>("waiting");
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QStringList>("left");

        const QStringList mixed{QStringLiteral("recap:1"), QStringLiteral("email:a"), QStringLiteral("meeting:m"),
                                QStringLiteral("email:b")};
        const auto budget = [](const QString &day, int shown, bool digest) {
            return QJsonValue(QJsonObject{{"day", day}, {"shown", shown}, {"digestShown", digest}});
        };
        QTest::newRow("nothing stored: by rank, first come first") << QJsonValue() << mixed << "meeting:m"
                                                                   << QStringList{"email:a", "email:b", "recap:1"};
        QTest::newRow("room left today") << budget(today, 14, false) << mixed << "meeting:m"
                                         << QStringList{"email:a", "email:b", "recap:1"};
        QTest::newRow("spent yesterday: a new day")
            << budget(QStringLiteral("2026-3-1"), 15, true) << QStringList{"recap:1", "email:a"} << "email:a"
            << QStringList{"recap:1"};
        QTest::newRow("spent: a meeting still goes") << budget(today, 15, false) << mixed << "meeting:m"
                                                     << QStringList{"email:a", "email:b", "recap:1"};
        QTest::newRow("spent: the mail cards become a digest")
            << budget(today, 15, false) << QStringList{"recap:1", "email:a", "email:b"} << "digest:2026-3-2"
            << QStringList{"recap:1"};
        QTest::newRow("spent, digest shown: nothing") << budget(today, 15, true)
                                                      << QStringList{"recap:1", "email:a", "email:b"} << QString()
                                                      << QStringList{"email:a", "email:b", "recap:1"};
        QTest::newRow("spent, one mail: no digest") << budget(today, 15, false)
                                                    << QStringList{"recap:1", "email:a"} << QString()
                                                    << QStringList{"email:a", "recap:1"};
        QTest::newRow("unreadable budget counts as none")
            << QJsonValue(QJsonObject{{"day", today}, {"shown", "15"}}) << QStringList{"recap:1"} << "recap:1"
            << QStringList{};
    }
    void takesTheNextCard()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(QStringList, waiting);
        QFETCH(QString, taken);
        QFETCH(QStringList, left);
        World w;
        if (!stored.isUndefined())
            w.defaults.setValue(ProactiveCardQueue::budgetKey, stored);
        for (const QString &id : std::as_const(waiting))
            QVERIFY(w.queue.offer(card(id, ProactiveKinds::fromRawValue(id.section(u':', 0, 0)).value())));
        const std::optional<ProactiveCandidate> next = w.queue.takeNext(now, today);
        QCOMPARE(next ? next->id : QString(), taken);
        QStringList remaining;
        for (const ProactiveCandidate &queued : w.queue.cards())
            remaining.append(queued.id);
        QCOMPARE(remaining, left);
        if (taken.startsWith(QLatin1String("digest:"))) {
            QCOMPARE(next->title, QStringLiteral("2 new emails"));
            QCOMPARE(next->detail, QStringLiteral("Maya Chen: Subject of email:a"));
            QCOMPARE(next->mails.size(), 2);
        }
    }

    // The first offer of an id wins and a full queue takes no more.
    void offersOnce()
    {
        World w;
        QVERIFY(w.queue.offer(card(QStringLiteral("recap:0"), ProactiveKind::recap)));
        ProactiveCandidate again = card(QStringLiteral("recap:0"), ProactiveKind::recap);
        again.title = QStringLiteral("later");
        QVERIFY(!w.queue.offer(again));
        QCOMPARE(w.queue.cards().first().title, QString());
        for (int i = 1; i < ProactiveCardQueue::limit; ++i)
            QVERIFY(w.queue.offer(card(QStringLiteral("recap:%1").arg(i), ProactiveKind::recap)));
        QVERIFY(!w.queue.offer(card(QStringLiteral("recap:last"), ProactiveKind::recap)));
        QCOMPARE(w.queue.size(), ProactiveCardQueue::limit);
    }

    // Counting a shown card: a digest marks the day's digest, a meeting is
    // free, a new day starts from nothing.
    void countsShownCards()
    {
        World w;
        w.defaults.setValue(ProactiveCardQueue::budgetKey,
                            QJsonObject{{"day", "2026-3-1"}, {"shown", 9}, {"digestShown", true}});
        w.queue.countShown(card(QStringLiteral("meeting:m"), ProactiveKind::meeting), today);
        QCOMPARE(w.queue.budget(), (ProactiveBudget{today, 0, false}));
        w.queue.countShown(card(QStringLiteral("email:a"), ProactiveKind::email), today);
        w.queue.countShown(card(QStringLiteral("digest:") + today, ProactiveKind::email), today);
        QCOMPARE(w.queue.budget(), (ProactiveBudget{today, 1, true}));
        QCOMPARE(w.defaults.objectValue(ProactiveCardQueue::budgetKey).value(),
                 (QJsonObject{{"day", today}, {"shown", 1}, {"digestShown", true}}));
    }

    // The shown ids under the account's key: a list with anything but text
    // reads as empty; new ids go last, at most 500 are kept; the offered set
    // adds the waiting and the shown card.
    void remembersShownIds()
    {
        World w;
        const QString key = QStringLiteral("Tessaline.proactive.sync.key.shown");
        w.defaults.setValue(key, QJsonArray{"a", 7});
        QVERIFY(w.queue.shownList().isEmpty());
        QJsonArray stored;
        for (int i = 0; i < 500; ++i)
            stored.append(QStringLiteral("id%1").arg(i));
        w.defaults.setValue(key, stored);
        w.queue.addShown({QStringLiteral("id0"), QStringLiteral("new")});
        const QStringList shown = w.queue.shownList();
        QCOMPARE(shown.size(), 500);
        QCOMPARE(shown.first(), QStringLiteral("id2"));
        QCOMPARE(shown.mid(498), (QStringList{"id0", "new"}));
        QVERIFY(w.queue.offer(card(QStringLiteral("recap:w"), ProactiveKind::recap)));
        const QSet<QString> &offered = w.queue.offeredSet(QStringLiteral("meeting:m"));
        QCOMPARE(offered.size(), 502);
        QVERIFY(offered.contains(QStringLiteral("recap:w")) && offered.contains(QStringLiteral("meeting:m")));
        QVERIFY(!offered.contains(QStringLiteral("id1")));
    }
};

QTEST_GUILESS_MAIN(ProactiveCardQueueTest)
#include "ProactiveCardQueueTest.moc"
