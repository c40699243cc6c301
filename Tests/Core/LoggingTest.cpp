#include "LogCapture.h"

#include "Tessaline/Core/Logging.h"

#include <QTest>
#include <QThread>
#include <QUrl>

#include <vector>

using namespace Tessaline;
using namespace Tessaline::Testing;

TESSALINE_LOGGING_CATEGORY(lcLoggingTest, "LoggingTest")

namespace {

enum class Colour { red = 3 };

} // namespace

// The facade for errors and faults: the filled line goes through the
// component's category at the level it maps to, the recorder keeps the
// template with the time, the short category and the level.
class LoggingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { Logging::Recorder::clear(); }

    void writesTheFilledLineAndRecordsTheTemplate()
    {
        LogCapture log;
        const QDateTime before = QDateTime::currentDateTimeUtc();
        TESSALINE_LOG_ERROR(lcLoggingTest, "reading %1 failed with status %2 (%3, %4, %5)", QStringLiteral("account"), -25300,
                            true, QUrl(QStringLiteral("https://example.com/a")), Colour::red);
        TESSALINE_LOG_FAULT(lcLoggingTest, "the view did not load");

        const auto lines = log.linesIn(QStringLiteral("com.marrowfinches.tessaline.LoggingTest"));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].type, QtWarningMsg);
        QCOMPARE(lines[0].message,
                 QStringLiteral("reading account failed with status -25300 (true, QUrl(https://example.com/a), 3)"));
        QCOMPARE(lines[1].type, QtCriticalMsg);
        QCOMPARE(lines[1].message, QStringLiteral("the view did not load"));

        const auto entries = Logging::Recorder::entries(before);
        QCOMPARE(entries.size(), size_t(2));
        QCOMPARE(entries[0].category, QStringLiteral("LoggingTest"));
        QCOMPARE(entries[0].format, QStringLiteral("reading %1 failed with status %2 (%3, %4, %5)"));
        QCOMPARE(entries[0].level, Logging::Level::error);
        QVERIFY(entries[0].at >= before && entries[0].at <= QDateTime::currentDateTimeUtc());
        QCOMPARE(entries[1].level, Logging::Level::fault);
    }

    // A value that holds a placeholder is not filled again.
    void valuesAreFilledInOnePass()
    {
        LogCapture log;
        TESSALINE_LOG_ERROR(lcLoggingTest, "%1 then %2", QStringLiteral("%2"), QStringLiteral("second"));
        QCOMPARE(log.linesIn(QStringLiteral("com.marrowfinches.tessaline.LoggingTest")).value(0).message,
                 QStringLiteral("%2 then second"));
    }

    // Switched off by the logging rules, an error is still recorded.
    void recordsWhatTheRulesSilence()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("com.marrowfinches.tessaline.LoggingTest.warning=false"));
        TESSALINE_LOG_ERROR(lcLoggingTest, "silenced");
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(Logging::Recorder::entries({}).size(), size_t(1));
    }

    void namesCategoriesWithoutTheDomain_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ours") << QByteArray("com.marrowfinches.tessaline.NotchWindow") << QStringLiteral("NotchWindow");
        QTest::newRow("another domain") << QByteArray("org.example.Other") << QStringLiteral("org.example.Other");
        QTest::newRow("the domain alone") << QByteArray("com.marrowfinches.tessaline.")
                                          << QStringLiteral("com.marrowfinches.tessaline.");
    }
    void namesCategoriesWithoutTheDomain()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, expected);
        QCOMPARE(Logging::shortCategory(name.constData()), expected);
    }

    void keepsTheNewestAndFiltersByTime()
    {
        const QDateTime start(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
        for (qsizetype index = 0; index < Logging::Recorder::capacity + 10; ++index)
            Logging::Recorder::record({start.addSecs(index), QStringLiteral("A"), QString::number(index), Logging::Level::error});
        const auto all = Logging::Recorder::entries({});
        QCOMPARE(qsizetype(all.size()), Logging::Recorder::capacity);
        QCOMPARE(all.front().format, QStringLiteral("10"));
        const auto late = Logging::Recorder::entries(start.addSecs(Logging::Recorder::capacity + 8));
        QCOMPARE(late.size(), size_t(2));
        QCOMPARE(late.front().format, QString::number(Logging::Recorder::capacity + 8));
    }

    void recordsFromManyThreads()
    {
        constexpr int threads = 8;
        constexpr int each = 200;
        std::vector<std::unique_ptr<QThread>> workers;
        QLoggingCategory::setFilterRules(QStringLiteral("com.marrowfinches.tessaline.LoggingTest.warning=false"));
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back(QThread::create([] {
                for (int i = 0; i < each; ++i)
                    TESSALINE_LOG_ERROR(lcLoggingTest, "worker %1", i);
            }));
            workers.back()->start();
        }
        for (auto &worker : workers)
            QVERIFY(worker->wait(10000));
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(Logging::Recorder::entries({}).size(), size_t(threads * each));
    }
};

QTEST_GUILESS_MAIN(LoggingTest)
#include "LoggingTest.moc"
