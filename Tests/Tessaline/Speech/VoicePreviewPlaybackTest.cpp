// Voice previews on their own, without a speech service: the streamed
// sample at the rate its answer announces, and a preview whose player goes
// away while it waits, over the loopback backend and an output whose time
// the test moves.
#include "FakeBackend.h"
#include "ManualClock.h"
#include "TaskProbe.h"
#include "VirtualAudioOutput.h"

#include "Tessaline/Speech/VoicePreviewPlayback.h"

#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QString streamPath = QStringLiteral("/v1/tts/stream");
const QString samplePath = QStringLiteral("/v1/tts");

struct Previews
{
    ManualClock clock;
    FakeBackend backend{clock};
    HttpSession http{clock};
    VirtualAudioOutput output;
    std::unique_ptr<VoicePreviewPlayback> previews = std::make_unique<VoicePreviewPlayback>(clock, &output);

    Previews() { QVERIFY(backend.listen()); }

    [[nodiscard]] SpeechBackend speechBackend()
    {
        SpeechBackend speech;
        speech.http = &http;
        speech.accessToken = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("token"); };
        const QUrl base = backend.baseURL();
        speech.streamAddress = [base] { return base.resolved(QUrl(streamPath)); };
        speech.sampleAddress = [base] { return base.resolved(QUrl(samplePath)); };
        return speech;
    }
};

} // namespace

class VoicePreviewPlaybackTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void streamsTheSentenceAtTheAnnouncedRate()
    {
        Previews p;
        p.backend.route("POST", streamPath, [](const RecordedRequest &) {
            return FakeResponse::inBlocks(FakeBackend::blocks(FakeBackend::sine(440, 0.5, 0.5, 16000), 4000),
                                          Duration::zero(), 200, "audio/l16")
                .withHeader("X-Audio-Sample-Rate", "16000");
        });
        TaskProbe preview(p.previews->play(TTSVoice::onyx, p.speechBackend()));
        QTRY_VERIFY(preview.isDone());
        QVERIFY(preview.value());
        const QList<RecordedRequest> asked = p.backend.requests("POST", streamPath);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().json().value("text").toString(), VoicePreviewPlayback::sentence);
        QCOMPARE(asked.first().json().value("voice").toString(), QStringLiteral("Algenib"));
        QCOMPARE(asked.first().header("Authorization"), QByteArrayLiteral("Bearer token"));
        QCOMPARE(p.output.opens(), 1);
        QCOMPARE(p.output.last().format.sampleRate, 16000);
        QCOMPARE(p.output.last().written.size(), std::size_t(8000));
        p.output.drain();
        QTRY_VERIFY(!p.output.last().open);
        QCOMPARE(p.output.last().played.size(), std::size_t(8000));
        QVERIFY(!p.previews->filePlayer());
        QCOMPARE(p.backend.count("POST", samplePath), 0);
    }

    void aPreviewWhosePlayerGoesAwayGivesUp()
    {
        Previews p;
        // Less than the 0.35 s that start playback, and the rest never comes.
        p.backend.enqueue("POST", streamPath,
                          FakeResponse::inBlocks({QByteArray(1000, '\x10')}, Duration::zero(), 200, "audio/l16")
                              .withHeader("X-Audio-Sample-Rate", "24000")
                              .endingWith(FakeResponse::Ending::heldOpen, 48000));
        TaskProbe preview(p.previews->play(TTSVoice::coral, p.speechBackend()));
        QTRY_COMPARE(p.backend.count("POST", streamPath), 1);
        QTest::qWait(100);
        QVERIFY(!preview.isDone());
        p.previews.reset();
        QTRY_VERIFY(preview.isDone());
        QVERIFY(!preview.value());
        QCOMPARE(p.output.opens(), 0);
        // No fallback to the file.
        QTest::qWait(100);
        QCOMPARE(p.backend.count("POST", samplePath), 0);
    }
};

QTEST_GUILESS_MAIN(VoicePreviewPlaybackTest)
#include "VoicePreviewPlaybackTest.moc"
