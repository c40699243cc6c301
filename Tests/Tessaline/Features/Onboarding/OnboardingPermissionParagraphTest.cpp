// The narrated permission paragraph's rules: the narration's cue windows,
// how far a word is lit, the buttons' states and the flow of words and
// buttons into lines.
#include "Tessaline/Features/Onboarding/OnboardingNarrationCues.h"
#include "Tessaline/Features/Onboarding/OnboardingPermissionParagraph.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace Tessaline;
namespace Cues = Tessaline::OnboardingNarrationCues;
namespace Paragraph = Tessaline::OnboardingPermissionParagraph;
using Access = ProductOnboardingAccess;
using State = ProductAccessState;

Q_DECLARE_METATYPE(std::optional<Tessaline::ProductOnboardingAccess>)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(Tessaline::OnboardingPermissionParagraph::Permission)
Q_DECLARE_METATYPE(Tessaline::OnboardingPermissionParagraph::AccessStates)

class OnboardingPermissionParagraphTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cueLookupsAtTheWindowEdges_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<double>("time");
        QTest::addColumn<std::optional<Access>>("highlighted");
        const QString clip = Cues::permissionsClip;
        QTest::newRow("before the first window") << clip << 3.339 << std::optional<Access>();
        QTest::newRow("microphone from its start") << clip << 3.34 << std::optional<Access>(Access::microphone);
        QTest::newRow("microphone inside") << clip << 4.0 << std::optional<Access>(Access::microphone);
        QTest::newRow("microphone's end is outside") << clip << 5.48 << std::optional<Access>();
        QTest::newRow("input monitoring") << clip << 6.09 << std::optional<Access>(Access::inputMonitoring);
        QTest::newRow("just before its end") << clip << 7.6399 << std::optional<Access>(Access::inputMonitoring);
        QTest::newRow("accessibility") << clip << 11.0 << std::optional<Access>(Access::accessibility);
        QTest::newRow("after the last") << clip << 12.24 << std::optional<Access>();
        QTest::newRow("not a number") << clip << std::numeric_limits<double>::quiet_NaN() << std::optional<Access>();
        QTest::newRow("infinity") << clip << std::numeric_limits<double>::infinity() << std::optional<Access>();
        QTest::newRow("another clip") << QStringLiteral("welcome") << 4.0 << std::optional<Access>();
    }

    void cueLookupsAtTheWindowEdges()
    {
        QFETCH(QString, clip);
        QFETCH(double, time);
        QFETCH(std::optional<Access>, highlighted);
        QCOMPARE(Cues::highlightedPermission(clip, time), highlighted);
    }

    // Every word falls between two windows, so the voice never speaks a
    // word of the text while it names a button.
    void theWordsKeepClearOfTheHighlightWindows()
    {
        QStringList spoken;
        for (const Cues::Passage passage : Cues::allPassages) {
            for (const Cues::WordCue &cue : Cues::words(passage)) {
                spoken << cue.text;
                QVERIFY2(cue.interval.start < cue.interval.end, qPrintable(cue.text));
                for (const Cues::HighlightWindow &window : Cues::permissions())
                    QVERIFY2(cue.interval.end <= window.interval.start || cue.interval.start >= window.interval.end,
                             qPrintable(cue.text));
            }
        }
        QCOMPARE(spoken.size(), 26);
        QCOMPARE(spoken.at(2), QStringLiteral("I\u2019ll"));
        QCOMPARE(Cues::voiceFullStop().text, QStringLiteral("."));
        QCOMPARE(Cues::voiceFullStop().interval, (Cues::Interval{4.83, 4.98}));
    }

    void wordProgress_data()
    {
        QTest::addColumn<std::optional<double>>("time");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<double>("progress");
        // "I’ll": 1.16 to 1.56.
        QTest::newRow("no time: fully lit") << std::optional<double>() << false << 1.0;
        QTest::newRow("no time under reduce motion") << std::optional<double>() << true << 1.0;
        QTest::newRow("0: dim") << std::optional<double>(0.0) << false << 0.0;
        QTest::newRow("at its start") << std::optional<double>(1.16) << false << 0.0;
        QTest::newRow("mid-word") << std::optional<double>(1.36) << false << 0.5;
        QTest::newRow("at its end") << std::optional<double>(1.56) << false << 1.0;
        QTest::newRow("past the end") << std::optional<double>(14.5) << false << 1.0;
        QTest::newRow("not finite") << std::optional<double>(std::numeric_limits<double>::infinity()) << false << 0.0;
        QTest::newRow("not a number") << std::optional<double>(std::numeric_limits<double>::quiet_NaN()) << false
                                      << 0.0;
        QTest::newRow("reduce motion: lit at once") << std::optional<double>(1.17) << true << 1.0;
        QTest::newRow("reduce motion: not started") << std::optional<double>(1.16) << true << 0.0;
    }

    void wordProgress()
    {
        QFETCH(std::optional<double>, time);
        QFETCH(bool, reduceMotion);
        QFETCH(double, progress);
        QCOMPARE(Paragraph::wordProgress(time, {1.16, 1.56}, reduceMotion), progress);
    }

    void theViewsReadProgressFromAnOptionalTime()
    {
        QCOMPARE(PermissionParagraphSupport::progress(QVariant(), 1.16, 1.56, false), 1.0);
        QCOMPARE(PermissionParagraphSupport::progress(QVariant::fromValue(nullptr), 1.16, 1.56, false), 1.0);
        QCOMPARE(PermissionParagraphSupport::progress(1.36, 1.16, 1.56, false), 0.5);
        QCOMPARE(PermissionParagraphSupport::progress(QStringLiteral("later"), 1.16, 1.56, false), 0.0);
    }

    void buttons_data()
    {
        QTest::addColumn<Paragraph::Permission>("permission");
        QTest::addColumn<Paragraph::AccessStates>("access");
        QTest::addColumn<std::optional<Access>>("highlighted");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("glows");

        using P = Paragraph::Permission;
        QTest::newRow("nothing read") << P::voice << Paragraph::AccessStates{} << std::optional<Access>() << false
                                      << QStringLiteral("Not enabled") << false;
        QTest::newRow("microphone alone is not enough")
            << P::voice << Paragraph::AccessStates{{Access::microphone, State::granted}, {Access::speech, State::unknown}}
            << std::optional<Access>() << false << QStringLiteral("Not enabled") << false;
        QTest::newRow("speech refused")
            << P::voice << Paragraph::AccessStates{{Access::microphone, State::granted}, {Access::speech, State::denied}}
            << std::optional<Access>() << false << QStringLiteral("Not allowed") << false;
        QTest::newRow("both granted")
            << P::voice << Paragraph::AccessStates{{Access::microphone, State::granted}, {Access::speech, State::granted}}
            << std::optional<Access>() << true << QStringLiteral("Allowed") << false;
        QTest::newRow("speech named: the voice button glows")
            << P::voice << Paragraph::AccessStates{} << std::optional<Access>(Access::speech) << false
            << QStringLiteral("Not enabled") << true;
        QTest::newRow("calendar named: nothing glows")
            << P::control << Paragraph::AccessStates{} << std::optional<Access>(Access::calendar) << false
            << QStringLiteral("Not enabled") << false;
        QTest::newRow("input monitoring granted")
            << P::shortcuts << Paragraph::AccessStates{{Access::inputMonitoring, State::granted}}
            << std::optional<Access>(Access::inputMonitoring) << true << QStringLiteral("Allowed") << true;
    }

    void buttons()
    {
        QFETCH(Paragraph::Permission, permission);
        QFETCH(Paragraph::AccessStates, access);
        QFETCH(std::optional<Access>, highlighted);
        QFETCH(bool, granted);
        QFETCH(QString, value);
        QFETCH(bool, glows);
        const Paragraph::Button &button = Paragraph::button(permission);
        QCOMPARE(Paragraph::isGranted(button, access), granted);
        QCOMPARE(Paragraph::accessibilityValue(granted, Paragraph::isDenied(button, access)), value);
        QCOMPARE(Paragraph::isHighlighted(button, highlighted), glows);
        QCOMPARE(Paragraph::tooltip(button, granted), granted ? QStringLiteral("Access allowed") : button.hint);
        QCOMPARE(Paragraph::accessibilityHint(button, granted).isEmpty(), granted);
        QCOMPARE(Paragraph::trailingSymbol(granted), granted ? QStringLiteral("checkmark") : QStringLiteral("arrow.up.right"));
    }

    void theVoiceButtonRequestsMicrophoneThenSpeech()
    {
        const QVariantMap voice = PermissionParagraphSupport::button(
            QStringLiteral("voice"), {{QStringLiteral("microphone"), QStringLiteral("granted")}}, QStringLiteral("speech"));
        QCOMPARE(voice.value(QStringLiteral("requests")).toStringList(), (QStringList{"microphone", "speech"}));
        QCOMPARE(voice.value(QStringLiteral("text")).toString(), QStringLiteral("Microphone & Speech"));
        QCOMPARE(voice.value(QStringLiteral("granted")).toBool(), false);
        QCOMPARE(voice.value(QStringLiteral("highlighted")).toBool(), true);
        QVERIFY(PermissionParagraphSupport::button(QStringLiteral("nothing"), {}, {}).isEmpty());
    }

    void flowLayout_data()
    {
        QTest::addColumn<std::optional<double>>("width");
        QTest::addColumn<QList<QSizeF>>("sizes");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QList<QPointF>>("origins");

        const QList<QSizeF> three{{30, 20}, {40, 20}, {50, 20}};
        QTest::newRow("no subviews") << std::optional<double>(100.0) << QList<QSizeF>{} << QSizeF(0, 0)
                                     << QList<QPointF>{};
        QTest::newRow("no width: one line") << std::optional<double>() << three << QSizeF(134, 20)
                                            << QList<QPointF>{{0, 0}, {37, 0}, {84, 0}};
        QTest::newRow("an exact fit stays") << std::optional<double>(134.0) << three << QSizeF(134, 20)
                                            << QList<QPointF>{{0, 0}, {37, 0}, {84, 0}};
        QTest::newRow("one point more breaks")
            << std::optional<double>(133.0) << three << QSizeF(77, 56) << QList<QPointF>{{0, 0}, {37, 0}, {0, 36}};
        QTest::newRow("an over-wide subview alone")
            << std::optional<double>(60.0) << QList<QSizeF>{{30, 20}, {200, 20}, {20, 20}} << QSizeF(200, 92)
            << QList<QPointF>{{0, 0}, {0, 36}, {0, 72}};
        QTest::newRow("mixed heights centre on the line")
            << std::optional<double>(1000.0) << QList<QSizeF>{{30, 20}, {100, 48}, {10, 20}} << QSizeF(154, 48)
            << QList<QPointF>{{0, 14}, {37, 0}, {144, 14}};
        QTest::newRow("a negative width is none")
            << std::optional<double>(-5.0) << QList<QSizeF>{{30, 20}, {40, 20}} << QSizeF(40, 56)
            << QList<QPointF>{{0, 0}, {0, 36}};
    }

    void flowLayout()
    {
        QFETCH(std::optional<double>, width);
        QFETCH(QList<QSizeF>, sizes);
        QFETCH(QSizeF, size);
        QFETCH(QList<QPointF>, origins);
        const Paragraph::Arrangement placed = Paragraph::arrangement(width, sizes);
        QCOMPARE(placed.size, size);
        QCOMPARE(placed.origins, origins);
    }
};

QTEST_MAIN(OnboardingPermissionParagraphTest)
#include "OnboardingPermissionParagraphTest.moc"
