// The metadata search against a real tracker3 file miner on the test's own
// session bus, indexing folders of the test's temporary home: content and
// name queries, folding, scopes, order, exclusions, values that stay values,
// and no answer (and no miner started) while none runs.
#include "Platform/Linux/TrackerMetadataSearch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include "Tessaline/Core/Coroutines.h"

using namespace Tessaline;
using namespace Tessaline::Platform;

namespace {

const QString minerProgram = QStringLiteral("/usr/libexec/tracker-miner-fs-3");

QString home(const QString &relative)
{
    return QDir::homePath() + QLatin1Char('/') + relative;
}

void writeFile(const QString &path, const QByteArray &contents, const QDateTime &modified)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.flush();
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

QDateTime day(int d)
{
    return QDateTime(QDate(2024, 6, d), QTime(9, 0), Qt::UTC);
}

std::optional<QList<MetadataItem>> ask(TrackerMetadataSearch &search, MetadataQuery query)
{
    auto pending = search.start(std::move(query));
    std::optional<std::optional<QList<MetadataItem>>> result;
    [](std::shared_ptr<PendingValue<QList<MetadataItem>>> value, auto *out) -> QCoro::Task<void> {
        *out = co_await value->wait();
    }(pending, &result);
    if (!QTest::qWaitFor([&result] { return result.has_value(); }, 20000))
        qFatal("the metadata search did not settle");
    return result.value_or(std::nullopt);
}

MetadataQuery query(QStringList words, bool content, int limit = 50)
{
    MetadataQuery q;
    q.words = std::move(words);
    q.matchesContent = content;
    q.scopes = {home(QStringLiteral("Documents")), home(QStringLiteral("Downloads")), home(QStringLiteral("Desktop"))};
    q.limit = limit;
    return q;
}

QStringList names(const std::optional<QList<MetadataItem>> &items)
{
    QStringList result;
    for (const auto &item : items.value_or(QList<MetadataItem>()))
        result << QFileInfo(item.path).fileName();
    return result;
}

bool minerOwnsItsName()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QString::fromLatin1(TrackerMetadataSearch::minerService));
}

} // namespace

class TrackerMetadataSearchTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(minerProgram).isExecutable(), "tracker-miner-fs is not installed (scripts/setup)");
        QCOMPARE(qEnvironmentVariable("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        writeFile(home(QStringLiteral("Documents/minutes.txt")), "The quarterly zephyrine budget was approved.\n", day(3));
        writeFile(home(QStringLiteral("Documents/plans/zephyrine-plan.txt")), "Nothing to see.\n", day(5));
        writeFile(home(QStringLiteral("Downloads/Café Menu.txt")), "Soup.\n", day(1));
        writeFile(home(QStringLiteral("Desktop/zephyrine-notes.txt")), "A budget line.\n", day(4));
        writeFile(home(QStringLiteral("Other/zephyrine-elsewhere.txt")), "zephyrine budget\n", day(6));
        QDir().mkpath(home(QStringLiteral("Documents/zephyrine-folder")));

        // The miner indexes the folders named here; everything else keeps its
        // defaults. The folders below the test's home live under the system's
        // temporary folder, which the miner never indexes, so the miner gets
        // a temporary folder of its own.
        const QString folders = QStringLiteral("['%1', '%2', '%3', '%4']")
                                    .arg(home(QStringLiteral("Documents")), home(QStringLiteral("Downloads")),
                                         home(QStringLiteral("Desktop")), home(QStringLiteral("Other")));
        const QString keyfile = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/glib-2.0/settings/keyfile");
        QDir().mkpath(QFileInfo(keyfile).absolutePath());
        QFile settings(keyfile);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[org/freedesktop/tracker/miner/files]\n"
                       "index-recursive-directories=" + folders.toUtf8() + "\n"
                       "index-single-directories=@as []\n"
                       "index-applications=false\n"
                       "initial-sleep=0\n");
        settings.close();
    }

    void nothingAnswersWithoutARunningMiner()
    {
        QVERIFY(!minerOwnsItsName());
        TrackerMetadataSearch search;
        QCOMPARE(ask(search, query({QStringLiteral("zephyrine")}, true)), std::nullopt);
        // Asking did not start one.
        QVERIFY(!minerOwnsItsName());
    }

    void queriesAgainstARunningMiner()
    {
        QProcess miner;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString minerTemporary = home(QStringLiteral(".miner-tmp"));
        QDir().mkpath(minerTemporary);
        environment.insert(QStringLiteral("TMPDIR"), minerTemporary);
        miner.setProcessEnvironment(environment);
        miner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        miner.setStandardOutputFile(QProcess::nullDevice());
        miner.start(minerProgram, {QStringLiteral("--initial-sleep"), QStringLiteral("0")});
        QVERIFY(miner.waitForStarted());
        const auto stop = qScopeGuard([&miner] {
            miner.terminate();
            if (!miner.waitForFinished(10000)) {
                miner.kill();
                miner.waitForFinished();
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(minerOwnsItsName(), 20000);

        TrackerMetadataSearch search;
        // The text of a file is indexed after its name: wait for both.
        QTRY_VERIFY_WITH_TIMEOUT(names(ask(search, query({QStringLiteral("zephyrine")}, true))).contains("minutes.txt"),
                                 60000);

        // Content: by name or by the text inside, newest first, within the
        // scopes only, files only.
        QCOMPARE(names(ask(search, query({QStringLiteral("zephyrine")}, true))),
                 (QStringList{"zephyrine-plan.txt", "zephyrine-notes.txt", "minutes.txt"}));
        // A name query does not look inside files.
        QCOMPARE(names(ask(search, query({QStringLiteral("zephyrine")}, false))),
                 (QStringList{"zephyrine-plan.txt", "zephyrine-notes.txt"}));
        // Every word must match.
        QCOMPARE(names(ask(search, query({QStringLiteral("zephyrine"), QStringLiteral("budget")}, true))),
                 (QStringList{"zephyrine-notes.txt", "minutes.txt"}));
        // Case and accents are folded on both sides.
        QCOMPARE(names(ask(search, query({QStringLiteral("CAFE")}, false))), QStringList{"Café Menu.txt"});
        QCOMPARE(names(ask(search, query({QStringLiteral("menú")}, false))), QStringList{"Café Menu.txt"});

        // The limit counts the items kept; excluded ones are skipped.
        auto limited = query({QStringLiteral("zephyrine")}, true, 1);
        limited.isExcluded = [](const QString &path) { return path.contains(QStringLiteral("/plans/")); };
        const auto first = ask(search, limited);
        QCOMPARE(names(first), QStringList{"zephyrine-notes.txt"});
        QCOMPARE(first->first().path, home(QStringLiteral("Desktop/zephyrine-notes.txt")));
        QCOMPARE(first->first().contentChanged, day(4));
        QCOMPARE(first->first().sizeBytes, qint64(15));

        // Values are values: text that would be query syntax matches nothing
        // and breaks nothing; a full-text operator is just a word.
        QCOMPARE(names(ask(search, query({QStringLiteral("a\")) } UNION { ?file nie:url ?url } #")}, true))),
                 QStringList());
        QCOMPARE(names(ask(search, query({QStringLiteral("OR")}, true))), QStringList());
        QCOMPARE(names(ask(search, query({QStringLiteral("zephyrine")}, false, 50))).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TrackerMetadataSearchTest)
#include "TrackerMetadataSearchTest.moc"
