// Image generation against the loopback backend: the request, another
// format in and PNG out, the body size limit at its boundary, a picture that
// declares a huge bitmap, refusals and their sentences, no account and a
// signed-out account.
#include "../../Backend/BackendWorld.h"
#include "TaskProbe.h"

#include "Tessaline/Features/ImageGeneration/GeminiImageProvider.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QtTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

Q_DECLARE_METATYPE(Tessaline::Testing::FakeResponse)

namespace {

const QString imagesPath = QStringLiteral("/v1/images");

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

QImage picture(int width = 8, int height = 6)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    image.setPixelColor(0, 0, QColor(10, 200, 30));
    return image;
}

// A BMP header that declares a bitmap of the given size, with no pixels.
QByteArray hugeBitmapHeader(qint32 width, qint32 height)
{
    QByteArray header(54, '\0');
    const auto put32 = [&header](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = char((value >> (8 * i)) & 0xff);
    };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(width));
    put32(22, quint32(height));
    header[26] = 1;
    header[28] = 24;
    return header;
}

struct ImageWorld : BackendWorld
{
    GeminiImageProvider provider{&auth};

    std::expected<QByteArray, ImageGenFailure> generate(const QString &prompt, std::optional<QString> style = {})
    {
        TaskProbe probe(provider.generate(prompt, std::move(style)));
        if (!QTest::qWaitFor([&] { return probe.isDone(); }, 20000))
            qFatal("image generation did not finish");
        return probe.value();
    }
};

QString sentence(const std::expected<QByteArray, ImageGenFailure> &result)
{
    return result ? QString() : describe(result.error());
}

} // namespace

class GeminiImageProviderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void anotherFormatComesBackAsPng()
    {
        ImageWorld world;
        const auto tokens = world.signIn(QStringLiteral("ada@example.com"));
        world.backend.enqueue("POST", imagesPath, FakeResponse::text(encoded(picture(), "jpeg"), 200, "image/jpeg"));
        const auto result = world.generate(QStringLiteral("a red square"), QStringLiteral("watercolor"));
        QVERIFY2(result, qPrintable(sentence(result)));
        QVERIFY(result->startsWith("\x89PNG\r\n\x1a\n"));
        const QImage decoded = QImage::fromData(*result, "png");
        QCOMPARE(decoded.size(), QSize(8, 6));

        const auto request = world.backend.requests("POST", imagesPath).first();
        QCOMPARE(request.bearerToken(), tokens.accessToken);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.json(), (QJsonObject{{"prompt", "a red square"}, {"style", "watercolor"}}));
    }

    void styleIsSentOnlyWhenGiven()
    {
        ImageWorld world;
        world.signIn(QStringLiteral("ada@example.com"));
        world.backend.route("POST", imagesPath, [](const RecordedRequest &) {
            return FakeResponse::text(encoded(picture(), "png"), 200, "image/png");
        });
        QVERIFY(world.generate(QStringLiteral("plain")));
        QVERIFY(world.generate(QStringLiteral("empty style"), QString()));
        const auto requests = world.backend.requests("POST", imagesPath);
        QCOMPARE(requests[0].json(), (QJsonObject{{"prompt", "plain"}}));
        QCOMPARE(requests[1].json(), (QJsonObject{{"prompt", "empty style"}, {"style", ""}}));
    }

    void bodySizeLimitAtItsBoundary()
    {
        ImageWorld world;
        world.signIn(QStringLiteral("ada@example.com"));
        // A PNG padded after its end to exactly the limit still decodes.
        QByteArray atLimit = encoded(picture(), "png");
        atLimit.append(QByteArray(GeminiImageProvider::maxImageBytes - atLimit.size(), '\0'));
        QCOMPARE(atLimit.size(), GeminiImageProvider::maxImageBytes);
        world.backend.enqueue("POST", imagesPath, FakeResponse::text(atLimit, 200, "image/png"));
        QVERIFY(world.generate(QStringLiteral("at the limit")));

        world.backend.enqueue("POST", imagesPath, FakeResponse::text(atLimit + '\0', 200, "image/png"));
        const auto over = world.generate(QStringLiteral("one byte over"));
        QVERIFY(!over);
        QCOMPARE(sentence(over), QStringLiteral("Gemini returned an unreadable image."));
    }

    // A picture without end is read one byte past the limit, no further.
    void endlessPictureStopsAtTheLimit()
    {
        ImageWorld world;
        world.signIn(QStringLiteral("ada@example.com"));
        world.backend.enqueue("POST", imagesPath, FakeResponse::endless(200, "image/png"));
        const auto endless = world.generate(QStringLiteral("endless"));
        QVERIFY(!endless);
        QCOMPARE(sentence(endless), QStringLiteral("Gemini returned an unreadable image."));
        QTest::qWait(100);
        QVERIFY2(world.backend.endlessBytesSent() < GeminiImageProvider::maxImageBytes + (qint64(24) << 20),
                 qPrintable(QString::number(world.backend.endlessBytesSent())));
    }

    void unreadablePictures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not a picture") << QByteArray("definitely not an image");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("a small file declaring a huge bitmap") << hugeBitmapHeader(60000, 60000);
        QTest::newRow("a cut picture") << encoded(picture(64, 64), "png").left(60);
    }
    void unreadablePictures()
    {
        QFETCH(QByteArray, body);
        ImageWorld world;
        world.signIn(QStringLiteral("ada@example.com"));
        world.backend.enqueue("POST", imagesPath, FakeResponse::text(body, 200, "image/png"));
        const auto result = world.generate(QStringLiteral("anything"));
        QVERIFY(!result);
        QCOMPARE(std::get<ImageGenError>(result.error()), ImageGenError::unreadable());
    }

    void refusals_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<QString>("sentence");
        const QString generic = QStringLiteral("Gemini image generation failed. Try again.");
        QTest::newRow("message") << FakeResponse::json(QJsonObject{{"error", QJsonObject{{"message", "Quota used up."}}}}, 429)
                                 << "Quota used up.";
        QTest::newRow("an empty message")
            << FakeResponse::json(QJsonObject{{"error", QJsonObject{{"message", ""}}}}, 400) << generic;
        QTest::newRow("a blank message")
            << FakeResponse::json(QJsonObject{{"error", QJsonObject{{"message", " \n"}}}}, 400) << generic;
        QTest::newRow("message of the wrong type")
            << FakeResponse::json(QJsonObject{{"error", QJsonObject{{"message", 42}}}}, 400) << generic;
        QTest::newRow("error not an object") << FakeResponse::json(QJsonObject{{"error", "nope"}}, 500) << generic;
        QTest::newRow("not JSON") << FakeResponse::text("Bad Gateway", 502) << generic;
        QTest::newRow("root not an object") << FakeResponse::json(QJsonArray{1}, 400) << generic;
        QTest::newRow("a picture with 201 is no success")
            << FakeResponse::text(encoded(picture(), "png"), 201, "image/png") << generic;
        QTest::newRow("201 with an error body")
            << FakeResponse::json(QJsonObject{{"error", QJsonObject{{"message", "Created nothing."}}}}, 201)
            << "Created nothing.";
    }
    void refusals()
    {
        QFETCH(FakeResponse, response);
        QFETCH(QString, sentence);
        ImageWorld world;
        world.signIn(QStringLiteral("ada@example.com"));
        world.backend.enqueue("POST", imagesPath, response);
        const auto result = world.generate(QStringLiteral("anything"));
        QVERIFY(!result);
        QCOMPARE(std::get<ImageGenError>(result.error()).kind, ImageGenError::Kind::failed);
        QCOMPARE(::sentence(result), sentence);
    }

    void noAccountAndSignedOut()
    {
        GeminiImageProvider alone(nullptr);
        const auto none = QCoro::waitFor(alone.generate(QStringLiteral("x"), std::nullopt));
        QVERIFY(!none);
        QCOMPARE(std::get<ImageGenError>(none.error()), ImageGenError::unavailable());
        QCOMPARE(describe(none.error()), QStringLiteral("Sign in to use Gemini image generation."));

        ImageWorld world;
        const auto signedOut = world.generate(QStringLiteral("x"));
        QVERIFY(!signedOut);
        QCOMPARE(std::get<AuthStore::AuthError>(signedOut.error()), AuthStore::AuthError::notSignedIn());
        QCOMPARE(::sentence(signedOut), QStringLiteral("Not signed in to Tessaline."));
        QCOMPARE(world.backend.count("POST", imagesPath), 0);
    }

    void transportFailurePassesOn()
    {
        ImageWorld world;
        world.signIn(QStringLiteral("ada@example.com"));
        // Nothing listens on the discard port of loopback.
        world.defaults.setString(AppConfig::backendBaseURLKey, QStringLiteral("http://127.0.0.1:9"));
        const auto result = world.generate(QStringLiteral("x"));
        QVERIFY(!result);
        QVERIFY(std::holds_alternative<TransportError>(result.error()));
        QCOMPARE(std::get<TransportError>(result.error()).code, int(TransportError::cannotConnectToHost));
    }
};

QTEST_MAIN(GeminiImageProviderTest)
#include "GeminiImageProviderTest.moc"
