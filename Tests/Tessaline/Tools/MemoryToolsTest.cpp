// The remembered facts (a real memory file in the test's home), the focus
// timer on a manual clock and generated pictures from the loopback backend,
// as the backend calls their tools: the sentences, what changed, and that
// none of them shows a widget.
#include "../Backend/BackendWorld.h"
#include "ToolCall.h"

#include "Tessaline/Features/FocusTimer/FocusTimerManager.h"
#include "Tessaline/Features/ImageGeneration/GeminiImageProvider.h"
#include "Tessaline/Features/Memory/MemoryStore.h"
#include "Tessaline/Tools/ToolRegistry.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

namespace {

QJsonObject parsed(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

QByteArray png()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class MemoryToolsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void factsAreRememberedAndForgotten()
    {
        QTemporaryDir home;
        const QString file = home.filePath(QStringLiteral(".tessaline/memory.json"));
        ManualClock clock;
        MemoryStore memory(file, &clock);
        const ToolSpec remember = ToolRegistry::rememberFact(memory);
        const ToolSpec forget = ToolRegistry::forgetFact(memory);
        QCOMPARE(remember.activityLabel, QStringLiteral("Saving to memory…"));
        QCOMPARE(forget.activityLabel, QStringLiteral("Updating memory…"));

        QCOMPARE(ToolCall::run(remember, parsed(R"({"fact":7})")).text, QStringLiteral("Missing fact."));
        QVERIFY(!QFile::exists(file));
        for (const char *fact : {"Prefers metric units", "Lives in Leeds", "  prefers METRIC units ", "   "}) {
            const ToolCall call = ToolCall::run(remember, QJsonObject{{"fact", QString::fromUtf8(fact)}});
            QCOMPARE(call.text, QStringLiteral("Remembered."));
            QVERIFY(call.events.isEmpty());
        }
        // The equal fact replaced the first, the blank one changed nothing;
        // the file holds what the store holds.
        QCOMPARE(memory.texts(), (QStringList{"Lives in Leeds", "prefers METRIC units"}));
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(MemoryStore::decode(saved.readAll()).value_or(QList<MemoryFact>()), memory.facts());

        QCOMPARE(ToolCall::run(forget, QJsonObject()).text, QStringLiteral("Missing text to match."));
        QCOMPARE(ToolCall::run(forget, parsed(R"({"matching":"paris"})")).text,
                 QStringLiteral("No stored facts matched."));
        ToolCall::run(remember, parsed(R"({"fact":"Likes Leeds United"})"));
        QCOMPARE(ToolCall::run(forget, parsed(R"({"matching":"LEEDS"})")).text, QStringLiteral("Forgot 2 fact(s)."));
        QCOMPARE(memory.texts(), QStringList{"prefers METRIC units"});
        QCOMPARE(MemoryStore(file).texts(), QStringList{"prefers METRIC units"});
    }

    void timerTools_data()
    {
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("minutes");
        QTest::newRow("as asked") << parsed(R"({"minutes":50,"label":"Deep work"})")
                                  << "Started a 50-minute Deep work timer. It shows in the notch." << 50;
        QTest::newRow("no minutes, no label") << QJsonObject() << "Started a 25-minute Focus timer. It shows in the notch."
                                              << 25;
        QTest::newRow("zero is one") << parsed(R"({"minutes":0})")
                                     << "Started a 1-minute Focus timer. It shows in the notch." << 1;
        QTest::newRow("over the longest") << parsed(R"({"minutes":500})")
                                          << "Started a 240-minute Focus timer. It shows in the notch." << 240;
        QTest::newRow("beyond every integer") << parsed(R"({"minutes":1e300})")
                                              << "Started a 25-minute Focus timer. It shows in the notch." << 25;
        QTest::newRow("the largest integer") << parsed(R"({"minutes":9223372036854775807})")
                                             << "Started a 240-minute Focus timer. It shows in the notch." << 240;
        QTest::newRow("minutes as text, an empty label") << parsed(R"({"minutes":"10","label":""})")
                                                         << "Started a 10-minute Focus timer. It shows in the notch."
                                                         << 10;
        QTest::newRow("a label of the wrong type") << parsed(R"({"minutes":5.9,"label":3})")
                                                   << "Started a 5-minute Focus timer. It shows in the notch." << 5;
    }
    void timerTools()
    {
        QFETCH(QJsonObject, arguments);
        QFETCH(QString, text);
        QFETCH(int, minutes);
        ManualClock clock;
        QTemporaryDir commands;
        FocusTimerManager timer(clock, nullptr, commands.path());
        const ToolSpec start = ToolRegistry::startFocusTimer(timer);
        const ToolSpec cancel = ToolRegistry::cancelFocusTimer(timer);
        const ToolSpec status = ToolRegistry::focusTimerStatus(timer);

        QCOMPARE(ToolCall::run(cancel, QJsonObject()).text, QStringLiteral("There was no timer running."));
        QCOMPARE(timer.phase(), FocusTimerManager::Phase::idle);
        QCOMPARE(ToolCall::run(status, QJsonObject()).text, QStringLiteral("No focus timer is running."));

        const ToolCall started = ToolCall::run(start, arguments);
        QCOMPARE(started.text, text);
        QVERIFY(started.events.isEmpty());
        QCOMPARE(timer.phase(), FocusTimerManager::Phase::running);
        QCOMPARE(timer.total(), Duration(std::chrono::minutes(minutes)));
        clock.advance(30s);
        QCOMPARE(ToolCall::run(status, QJsonObject()).text, timer.statusDescription());
        QVERIFY(timer.statusDescription().contains(QStringLiteral(" timer running — ")));

        QCOMPARE(ToolCall::run(cancel, QJsonObject()).text, QStringLiteral("Timer cancelled."));
        QCOMPARE(timer.phase(), FocusTimerManager::Phase::idle);
    }

    void picturesFromTheBackend()
    {
        BackendWorld world;
        world.signIn(QStringLiteral("ada@example.com"));
        auto provider = std::make_shared<GeminiImageProvider>(&world.auth);
        const ToolSpec tool = ToolRegistry::generateImage(provider);
        QCOMPARE(tool.activityLabel, QStringLiteral("Generating an image…"));

        QCOMPARE(ToolCall::run(tool, parsed(R"({"style":"sketch"})")).text, QStringLiteral("Missing prompt."));
        QCOMPARE(world.backend.count("POST", QStringLiteral("/v1/images")), 0);

        world.backend.enqueue("POST", QStringLiteral("/v1/images"), FakeResponse::text(png(), 200, "image/png"));
        const ToolCall made = ToolCall::run(tool, parsed(R"({"prompt":"a lighthouse","style":"watercolour"})"));
        QCOMPARE(made.text,
                 QStringLiteral("Image generated and shown to the user. Add at most one short sentence about it."));
        QCOMPARE(made.events.size(), 1);
        const auto *image = made.events.first().as<AgentEvent::ImageGenerated>();
        QVERIFY(image);
        QCOMPARE(QImage::fromData(image->data, "PNG").size(), QSize(4, 3));
        // A style outside the definition's list goes on unchanged.
        QCOMPARE(world.backend.requests("POST", QStringLiteral("/v1/images")).last().json(),
                 (QJsonObject{{"prompt", "a lighthouse"}, {"style", "watercolour"}}));

        world.backend.enqueue("POST", QStringLiteral("/v1/images"),
                              FakeResponse::json(QJsonObject{{"error", QJsonObject{{"message", "Quota used up."}}}}, 429));
        const ToolCall refused = ToolCall::run(tool, parsed(R"({"prompt":"again"})"));
        QCOMPARE(refused.text, QStringLiteral("Image generation failed: Quota used up."));
        QVERIFY(refused.events.isEmpty());
        QCOMPARE(world.backend.requests("POST", QStringLiteral("/v1/images")).last().json(),
                 (QJsonObject{{"prompt", "again"}}));

        QCoro::waitFor(world.auth.signOut());
        const ToolCall signedOut = ToolCall::run(tool, parsed(R"({"prompt":"again"})"));
        QVERIFY2(signedOut.text.startsWith(QStringLiteral("Image generation failed: ")), qPrintable(signedOut.text));
        QVERIFY(signedOut.events.isEmpty());
    }
};

QTEST_MAIN(MemoryToolsTest)
#include "MemoryToolsTest.moc"
