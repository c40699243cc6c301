// The vision client against the loopback backend: the request's body and
// token, the box rule over replies, the error sentences, a signed-out
// account that sends nothing, and a transport failure passed on.
#include "../../Backend/BackendWorld.h"
#include "TaskProbe.h"

#include "Tessaline/Features/ScreenAwareness/ScreenVision.h"

#include <QJsonArray>
#include <QtTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

Q_DECLARE_METATYPE(Tessaline::Testing::FakeResponse)

namespace {

const QString visionPath = QStringLiteral("/v1/vision");

struct VisionWorld : BackendWorld
{
    std::expected<ScreenAnalysis, ScreenVision::Failure> analyze(const QByteArray &image, const QString &question,
                                                                 bool gathering)
    {
        TaskProbe probe(ScreenVision::analyze(image, question, &auth, gathering));
        if (!QTest::qWaitFor([&] { return probe.isDone(); }, 20000))
            qFatal("the vision request did not finish");
        return probe.value();
    }
};

QJsonObject box(QJsonArray corners, std::optional<QJsonValue> label = {}, std::optional<QJsonValue> step = {})
{
    QJsonObject object{{"box", corners}};
    if (label)
        object.insert("label", *label);
    if (step)
        object.insert("step", *step);
    return object;
}

bool near(const QRectF &a, const QRectF &b)
{
    return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9 && std::abs(a.width() - b.width()) < 1e-9
           && std::abs(a.height() - b.height()) < 1e-9;
}

} // namespace

class ScreenVisionTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void postsTheScreenshotAndReadsTheAnswer()
    {
        VisionWorld world;
        const auto tokens = world.signIn(QStringLiteral("ada@example.com"));
        world.backend.enqueue(
            "POST", visionPath,
            FakeResponse::json(QJsonObject{{"answer", "The Save button."},
                                           {"highlights", QJsonArray{box({100, 200, 300, 400}, "Save", 2)}}}));
        const QByteArray image = QByteArray("\xff\xd8\xff\xe0") + " not really a jpeg";
        const auto result = world.analyze(image, QStringLiteral("where is save?"), true);
        QVERIFY2(result, qPrintable(result ? QString() : ScreenVision::describe(result.error())));
        QCOMPARE(result->answer, QStringLiteral("The Save button."));
        QCOMPARE(result->highlights.size(), 1);
        QVERIFY(near(result->highlights[0].normalizedRect, QRectF(0.2, 0.1, 0.2, 0.2)));
        QCOMPARE(result->highlights[0].label, QStringLiteral("Save"));
        QCOMPARE(result->highlights[0].step, 2);

        const auto request = world.backend.requests("POST", visionPath).first();
        QCOMPARE(request.bearerToken(), tokens.accessToken);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.json(), (QJsonObject{{"image_b64", QString::fromLatin1(image.toBase64())},
                                              {"question", "where is save?"},
                                              {"media_type", "image/jpeg"},
                                              {"mode", "gather"}}));

        world.backend.enqueue("POST", visionPath, FakeResponse::json(QJsonObject{{"answer", "ok"}}));
        const auto answered = world.analyze(image, QStringLiteral("q"), false);
        QVERIFY(answered);
        QVERIFY(answered->highlights.isEmpty());
        QCOMPARE(world.backend.requests("POST", visionPath).last().json().value("mode"), QJsonValue("answer"));
    }

    void boxRule_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::addColumn<QRectF>("region");
        QTest::newRow("plain") << box({100, 200, 300, 400}) << QRectF(0.2, 0.1, 0.2, 0.2);
        QTest::newRow("corners swapped") << box({300, 400, 100, 200}) << QRectF(0.2, 0.1, 0.2, 0.2);
        QTest::newRow("clamped at both edges") << box({-50, 900, 200, 1200}) << QRectF(0.9, 0, 0.1, 0.2);
        QTest::newRow("zero height") << box({500, 500, 500, 600}) << QRectF();
        QTest::newRow("three numbers") << box({1, 2, 3}) << QRectF();
        QTest::newRow("a text element") << box({100, 200, "300", 400}) << QRectF();
        QTest::newRow("wholly off the picture") << box({-300, -300, -100, -100}) << QRectF();
        QTest::newRow("no box") << QJsonObject{{"label", "x"}} << QRectF();
    }
    void boxRule()
    {
        QFETCH(QJsonObject, object);
        QFETCH(QRectF, region);
        const auto highlight = ScreenVision::highlight(object);
        QCOMPARE(highlight.has_value(), !region.isNull());
        if (highlight)
            QVERIFY(near(highlight->normalizedRect, region));
    }

    void labelsAndStepsOfOtherTypesAreDropped()
    {
        const auto highlight = ScreenVision::highlight(box({0, 0, 10, 10}, 7, "two"));
        QVERIFY(highlight);
        QVERIFY(!highlight->label);
        QVERIFY(!highlight->step);
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("highlights");
        QTest::newRow("bad boxes are skipped, the rest stay")
            << QJsonDocument(QJsonObject{{"answer", "a"},
                                         {"highlights", QJsonArray{box({500, 500, 500, 600}), box({0, 0, 10, 10}),
                                                                   box({1, 2, 3})}}})
                   .toJson()
            << true << 1;
        QTest::newRow("one element not an object drops them all")
            << QJsonDocument(QJsonObject{{"answer", "a"}, {"highlights", QJsonArray{box({0, 0, 10, 10}), 3}}}).toJson()
            << true << 0;
        QTest::newRow("highlights not a list") << QByteArray(R"({"answer":"a","highlights":{}})") << true << 0;
        QTest::newRow("no answer") << QByteArray(R"({"highlights":[]})") << false << 0;
        QTest::newRow("a number for the answer") << QByteArray(R"({"answer":3})") << false << 0;
        QTest::newRow("not JSON") << QByteArray("<html>") << false << 0;
        QTest::newRow("a list") << QByteArray(R"([{"answer":"a"}])") << false << 0;
    }
    void replies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, readable);
        QFETCH(int, highlights);
        const auto analysis = ScreenVision::readReply(body);
        QCOMPARE(analysis.has_value(), readable);
        if (analysis)
            QCOMPARE(analysis->highlights.size(), highlights);
    }

    void refusals_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<QString>("sentence");
        const QString limit = QStringLiteral("Tessaline has hit its AI usage limit — try again shortly.");
        QTest::newRow("503") << FakeResponse::text("down", 503) << "screen reading isn't available right now";
        QTest::newRow("429 with an error message")
            << FakeResponse::json(QJsonObject{{"error", QJsonObject{{"message", "Slow down."}}}, {"detail", "d"}}, 429)
            << "Slow down.";
        QTest::newRow("429 with a detail") << FakeResponse::json(QJsonObject{{"detail", "Daily cap."}}, 429)
                                           << "Daily cap.";
        QTest::newRow("429 with a detail object")
            << FakeResponse::json(QJsonObject{{"detail", QJsonObject{{"message", "Nested."}}}}, 429) << "Nested.";
        QTest::newRow("429 with an empty detail")
            << FakeResponse::json(QJsonObject{{"error", QJsonObject{{"message", ""}}}, {"detail", ""}}, 429) << limit;
        QTest::newRow("429 not JSON") << FakeResponse::text("busy", 429) << limit;
        QTest::newRow("500 cut at 140") << FakeResponse::text(QByteArray(300, 'x'), 500)
                                        << QStringLiteral("screen reading failed (500): ") + QString(140, u'x');
        QTest::newRow("success without an answer") << FakeResponse::json(QJsonObject{{"text", "a"}}, 200)
                                                    << "unexpected response";
    }
    void refusals()
    {
        QFETCH(FakeResponse, response);
        QFETCH(QString, sentence);
        VisionWorld world;
        world.signIn(QStringLiteral("ada@example.com"));
        world.backend.enqueue("POST", visionPath, response);
        const auto result = world.analyze("jpeg", QStringLiteral("q"), false);
        QVERIFY(!result);
        QVERIFY(std::holds_alternative<ScreenVision::VisionError>(result.error()));
        QCOMPARE(ScreenVision::describe(result.error()), sentence);
    }

    void notFoundStatusIsHttpWithTheBody()
    {
        QCOMPARE(ScreenVision::VisionError::http(0, QStringLiteral("gone")).description(),
                 QStringLiteral("screen reading failed (0): gone"));
    }

    void signedOutSendsNothing()
    {
        VisionWorld world;
        const auto result = world.analyze("jpeg", QStringLiteral("q"), false);
        QVERIFY(!result);
        QCOMPARE(std::get<ScreenVision::VisionError>(result.error()), ScreenVision::VisionError::notSignedIn());
        QCOMPARE(ScreenVision::describe(result.error()), QStringLiteral("sign in to Tessaline to read the screen"));
        QCOMPARE(world.backend.count("POST", visionPath), 0);
    }

    void transportFailurePassesOn()
    {
        VisionWorld world;
        world.signIn(QStringLiteral("ada@example.com"));
        // Nothing listens on the discard port of loopback.
        world.defaults.setString(AppConfig::backendBaseURLKey, QStringLiteral("http://127.0.0.1:9"));
        const auto result = world.analyze("jpeg", QStringLiteral("q"), false);
        QVERIFY(!result);
        QVERIFY(std::holds_alternative<TransportError>(result.error()));
    }
};

QTEST_MAIN(ScreenVisionTest)
#include "ScreenVisionTest.moc"
