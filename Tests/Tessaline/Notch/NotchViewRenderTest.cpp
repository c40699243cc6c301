// The root notch view in its real panel, drawn by Qt Quick on the test's own
// X server and read back: the resting, hinting and open notch at their
// sizes, black inside the outline and transparent around it, the hinting
// glows and the open notch's shadow where they belong, and the drawn size
// and the panel's input region following what is drawn.
#include "LogCapture.h"
#include "NotchPanel.h"
#include "QmlRenderHarness.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/App/NotchViews.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Halcyon/VoiceRing.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include <cmath>

using namespace Tessaline;
using Stance = NotchViewModel::Stance;
using Testing::QmlRenderHarness;

namespace {

using Panel = Testing::NotchPanel;

// The panel is 1160 wide; the notch is centred on x = 580.
constexpr int centre = 580;

bool isOpaqueBlack(QRgb pixel)
{
    return qAlpha(pixel) == 255 && qRed(pixel) < 12 && qGreen(pixel) < 12 && qBlue(pixel) < 12;
}

int alphaAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

bool isLit(QRgb pixel)
{
    return std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) > 40;
}

// The speaking strip of the closed notch while the proactive card's voice
// speaks at `level` (pushed through its level monitor), its ring drawn
// through the same 90 frames of its own time: the panel's picture and the
// ring's footprint and overhang in it.
struct SpeakingRing
{
    QImage frame;
    QRectF footprint;
    QRectF overhang;
    double drawnLevel = -1;
};

SpeakingRing speakingRingAt(double level)
{
    Panel p;
    p.window.orderFrontRegardless();
    if (!QTest::qWaitForWindowExposed(&p.window))
        return {};
    Testing::SpeechRig::stageOutput(p.cardVoice, SpeechOutputPhase::speaking);
    p.cardVoice.outputLevels()->push(level);
    // The strip comes with the phase; its ring is taken off the wall clock
    // before its first frame, so that every run draws the same frames.
    auto *ring = p.window.rootObject()->findChild<Halcyon::VoiceRing *>(QStringLiteral("speakingVoiceRing"));
    if (!ring) {
        qWarning() << "the speaking ring did not come with the phase";
        return {};
    }
    ring->setLive(false);
    ring->setTime(820000000 - 1);
    if (p.settleAt(QSizeF(297, 32)).isNull())
        return {};
    SpeakingRing result;
    for (int i = 0; i < 90; ++i) {
        ring->setTime(820000000 + i / 60.0);
        QCoreApplication::processEvents();
        result.frame = p.window.grabWindow();
    }
    result.footprint = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
    const Tidemark::VoiceCanvas::Overhang pads = ring->currentOverhang();
    result.overhang = result.footprint.adjusted(-pads.padLeft, 0, pads.padRight, 0);
    result.drawnLevel = ring->level();
    return result;
}

} // namespace

class NotchViewRenderTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { importNotchViews(); }

    void restingHintingAndOpenNotch()
    {
        Panel p;
        QVERIFY2(p.window.status() == QQuickView::Ready, "the root view did not load");
        p.window.orderFrontRegardless();
        QVERIFY(QTest::qWaitForWindowExposed(&p.window));

        // Resting: the black 185 × 32 housing and nothing around it.
        const QImage resting = p.settleAt(QSizeF(185, 32));
        QVERIFY(!resting.isNull());
        QmlRenderHarness::savePng(resting, QStringLiteral("notch-view-resting"));
        QCOMPARE(resting.width(), 1160);
        for (const QPoint inside : {QPoint(centre, 2), QPoint(centre - 80, 16), QPoint(centre + 80, 16), QPoint(centre, 30)})
            QVERIFY2(isOpaqueBlack(resting.pixel(inside)), qPrintable(QStringLiteral("%1,%2").arg(inside.x()).arg(inside.y())));
        for (const QPoint outside : {QPoint(centre - 100, 16), QPoint(centre + 100, 16), QPoint(centre, 36),
                                     QPoint(centre - 116, 24), QPoint(100, 400)})
            QCOMPARE(alphaAt(resting, outside.x(), outside.y()), 0);
        QVERIFY(p.inputRegionIs(QRectF(centre - 92.5, 0, 185, 32)));

        // Hinting: 44 wider and 16 taller, and glowing just past its sides.
        p.shell.setStance(Stance::hinting);
        const QImage hinting = p.settleAt(QSizeF(229, 48));
        QVERIFY(!hinting.isNull());
        QmlRenderHarness::savePng(hinting, QStringLiteral("notch-view-hinting"));
        QVERIFY(isOpaqueBlack(hinting.pixel(centre, 44)));
        QVERIFY(isOpaqueBlack(hinting.pixel(centre - 105, 24)));
        QCOMPARE(alphaAt(hinting, centre, 80), 0);
        for (const int side : {-1, 1}) {
            const QRgb glow = hinting.pixel(centre + side * 118, 24);
            QVERIFY2(qAlpha(glow) > 0, "no glow beside the hinting notch");
            QVERIFY(qBlue(glow) > qRed(glow)); // the azure glow
        }
        QVERIFY(p.inputRegionIs(QRectF(centre - 114.5, 0, 229, 48)));

        // Open on the question field: 520 wide, the housing plus the
        // measured field, 30 and the line of example prompts tall, with a
        // shadow below it.
        p.window.contentModel().toggle();
        QTRY_VERIFY(p.conversation.searchBoxHeight() > 30 && p.conversation.suggestionHeight() > 0);
        const double openHeight = 32 + p.conversation.searchBoxHeight() + 30 + p.conversation.suggestionHeight();
        const QImage open = p.settleAt(QSizeF(520, openHeight));
        QVERIFY(!open.isNull());
        QmlRenderHarness::savePng(open, QStringLiteral("notch-view-open"));
        const int bottom = int(openHeight);
        QVERIFY(isOpaqueBlack(open.pixel(centre, 10)));
        QVERIFY(isOpaqueBlack(open.pixel(centre - 240, 10)));
        const QRgb lower = open.pixel(centre - 200, bottom - 8);
        QVERIFY(qAlpha(lower) > 200 && qRed(lower) < 60 && qGreen(lower) < 60);
        // Beside the open notch, nothing; below it, the shadow.
        QCOMPARE(alphaAt(open, centre - 266, 50), 0);
        QVERIFY(alphaAt(open, centre, bottom + 4) > 0);
        QCOMPARE(alphaAt(open, centre, bottom + 42), 0);
        QVERIFY(p.inputRegionIs(QRectF(centre - 260, 0, 520, openHeight)));

        // Closed again: back to the housing, the shadow and glow gone.
        p.shell.close();
        const QImage closed = p.settleAt(QSizeF(185, 32));
        QVERIFY(!closed.isNull());
        QCOMPARE(alphaAt(closed, centre, 40), 0);
        QCOMPARE(alphaAt(closed, centre - 118, 24), 0);
    }

    void flanksWidenTheClosedNotch()
    {
        Panel p;
        NowPlayingSnapshot song;
        song.title = QStringLiteral("Song");
        song.isPlaying = true;
        song.measuredAt = 0;
        p.music.setNow(song);
        p.window.orderFrontRegardless();
        QVERIFY(QTest::qWaitForWindowExposed(&p.window));
        const QImage playing = p.settleAt(QSizeF(297, 32));
        QVERIFY(!playing.isNull());
        QmlRenderHarness::savePng(playing, QStringLiteral("notch-view-media-strip"));
        QCOMPARE(p.shell.visibleClosedWidth(), 297.0); // at once, not animated
        QVERIFY(isOpaqueBlack(playing.pixel(centre - 140, 4)));
        QCOMPARE(alphaAt(playing, centre - 152, 16), 0);
        // The artwork placeholder shows in the left flank box (10 … 66 in).
        bool lit = false;
        for (int x = centre - 148 + 10; x < centre - 148 + 66; ++x)
            lit = lit || qGreen(playing.pixel(x, 16)) > 20;
        QVERIFY2(lit, "the left flank is empty");
    }

    // The speaking strip's voice ring hears the level its monitor is given:
    // it draws inside its footprint and overhang (the flank, nothing
    // around it), and a louder voice draws a visibly different ring.
    void speakingRingFollowsItsLevel()
    {
        const SpeakingRing quiet = speakingRingAt(0.05), loud = speakingRingAt(1), quietAgain = speakingRingAt(0.05);
        QVERIFY(!quiet.frame.isNull() && !loud.frame.isNull() && !quietAgain.frame.isNull());
        QCOMPARE(quiet.footprint.size(), QSizeF(28, 28));
        QCOMPARE(loud.drawnLevel, 0.65); // the monitor's smoothing of one push
        // In the left flank box (10 … 66 into the 297-wide notch).
        const double notchLeft = centre - 148.5;
        QVERIFY(quiet.footprint.left() >= notchLeft + 10 && quiet.footprint.right() <= notchLeft + 66);

        const QRect ringArea = quiet.footprint.toAlignedRect();
        const auto crop = [&](const QImage &frame) { return frame.copy(ringArea.adjusted(-4, -2, 4, 2)); };
        QmlRenderHarness::savePng(crop(loud.frame).scaled(ringArea.size() * 10), QStringLiteral("notch-view-speaking-ring"));
        for (const SpeakingRing *shot : {&quiet, &loud}) {
            int lit = 0;
            const QRect searched = shot->overhang.toAlignedRect().adjusted(0, -2, 0, 0) & shot->frame.rect();
            for (int y = searched.top(); y <= searched.bottom(); ++y)
                for (int x = searched.left(); x <= searched.right(); ++x) {
                    if (!isLit(shot->frame.pixel(x, y)))
                        continue;
                    QVERIFY2(shot->overhang.adjusted(-1, -1, 1, 1).contains(QPointF(x, y)),
                             qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                    lit += 1;
                }
            QVERIFY2(lit > 30, qPrintable(QString::number(lit)));
        }

        int changed = 0, unchanged = 0;
        for (int y = ringArea.top(); y <= ringArea.bottom(); ++y)
            for (int x = ringArea.left(); x <= ringArea.right(); ++x) {
                changed += quiet.frame.pixel(x, y) != loud.frame.pixel(x, y) ? 1 : 0;
                unchanged += quiet.frame.pixel(x, y) != quietAgain.frame.pixel(x, y) ? 1 : 0;
            }
        QCOMPARE(unchanged, 0);
        QVERIFY2(changed > 40, qPrintable(QString::number(changed)));
    }

    // Every strip, face and backdrop the view can show is drawn once, with
    // the notch at the size its tables give and without a QML complaint.
    void everyStripFaceAndBackdropDraws()
    {
        Panel p;
        p.window.orderFrontRegardless();
        QVERIFY(QTest::qWaitForWindowExposed(&p.window));
        QVERIFY(!p.settleAt(QSizeF(185, 32)).isNull());
        Testing::LogCapture log;
        const auto drawn = [&](const char *what, QSizeF size) {
            const QImage frame = p.settleAt(size);
            QVERIFY2(!frame.isNull(), what);
            QmlRenderHarness::savePng(frame, QStringLiteral("notch-view-") + QLatin1String(what));
            QVERIFY2(isOpaqueBlack(frame.pixel(centre, 2)), what);
            QStringList complaints;
            for (const Testing::LogCapture::Line &line : log.lines())
                if (line.type != QtDebugMsg && line.type != QtInfoMsg)
                    complaints << line.message;
            log.clear();
            QVERIFY2(complaints.isEmpty(), qPrintable(QString::fromLatin1(what) + QStringLiteral(": ") + complaints.join(QLatin1Char(10))));
        };

        p.defaults.setBool(DefaultsKey::compactVoice, true);
        QTRY_COMPARE(p.window.contentModel().state().compactVoice, true);
        p.conversation.toggleMic();
        QTRY_COMPARE(p.conversation.speech()->inputPhase(), SpeechInputPhase::listening);
        p.conversation.speech()->inputLevels()->push(1);
        drawn("listening", QSizeF(185 + 2 * 76.0, 32)); // the smoothed level 0.65 gives four steps
        p.conversation.rejectListening();
        p.conversation.setStreaming(true);
        drawn("thinking", QSizeF(297, 32));
        p.conversation.setStreaming(false);
        Testing::SpeechRig::stageOutput(p.cardVoice, SpeechOutputPhase::speaking);
        p.cardVoice.outputLevels()->push(0.8);
        drawn("speaking", QSizeF(297, 32));
        Testing::SpeechRig::stageOutput(p.cardVoice, SpeechOutputPhase::idle);
        p.notetaker.setPhase(Notetaker::Phase::recording);
        drawn("recording", QSizeF(297, 32));
        p.notetaker.setPhase(Notetaker::Phase::processing);
        drawn("writing-notes", QSizeF(297, 32));
        p.notetaker.setPhase(Notetaker::Phase::idle);
        p.focusTimer.start(5, QString());
        drawn("timer", QSizeF(297, 32));

        // Open, the timer strip stays in the top row of each face.
        p.shell.open(true);
        QTRY_VERIFY(p.conversation.searchBoxHeight() > 30 && p.conversation.suggestionHeight() > 0);
        drawn("timer-open",
              QSizeF(520, 32 + p.conversation.searchBoxHeight() + 30 + p.conversation.suggestionHeight()));
        p.hud.setReading(SystemHUDMonitor::Reading{});
        drawn("system-display", QSizeF(250, 76));
        p.hud.setReading(std::nullopt);
        ProactiveCandidate card;
        card.id = QStringLiteral("card");
        card.kind = ProactiveKind::notesReady;
        card.title = QStringLiteral("Notes are ready");
        p.proactive.present(card);
        QTRY_VERIFY(p.proactive.contentHeight() > 0);
        drawn("card", QSizeF(420, 32 + p.proactive.contentHeight()));
        p.proactive.setLoading(true);
        drawn("card-loading", QSizeF(420, 32 + p.proactive.contentHeight()));
        p.proactive.dismiss(false);
        p.selection.setPhase(SelectionAssistPhaseKind::failed, QStringLiteral("That didn’t work."));
        drawn("selection-bar", QSizeF(490, 92));
        p.selection.setPhase(SelectionAssistPhaseKind::hidden);
        p.shell.quitFeedback()->present();
        drawn("quit-feedback", QSizeF(460, 290));
        p.shell.quitFeedback()->cancel();
        p.shell.setOnboardingNarrationActive(true);
        p.narration.levels()->push(0.5);
        drawn("narration", QSizeF(250, 76));
        p.shell.setOnboardingWelcomeGlowActive(true);
        drawn("welcome", QSizeF(250, 76));
    }
};

QTEST_MAIN(NotchViewRenderTest)
#include "NotchViewRenderTest.moc"
