// The onboarding kit's computations: the flowing progress bar's fill and
// sheen, the guide cursor's path and trail, the wallpaper's drift, the two
// progress cards, the preference grid's labels and selection, the clip
// lookup with its exact extensions.
#include "Tessaline/Backend/ProfilePreferences.h"
#include "Tessaline/Features/Onboarding/OnboardingPreferenceChoices.h"
#include "Tessaline/Features/Onboarding/OnboardingProgressCards.h"
#include "Tessaline/Features/Onboarding/OnboardingStyle.h"
#include "Tessaline/Features/Onboarding/PointAndAskPractice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace Tessaline;
using Phase = OnboardingUpdater::Phase;

Q_DECLARE_METATYPE(Tessaline::OnboardingUpdater::Phase)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

bool near(double a, double b, double tolerance = 1e-6)
{
    return std::abs(a - b) <= tolerance;
}

bool near(QPointF a, QPointF b, double tolerance = 1e-3)
{
    return near(a.x(), b.x(), tolerance) && near(a.y(), b.y(), tolerance);
}

} // namespace

class OnboardingKitTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void progressFillAndSheen_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("track");
        QTest::addColumn<double>("fill");
        QTest::addColumn<double>("sheen");
        QTest::newRow("empty bar keeps its shortest fill") << 0.0 << 400.0 << 9.0 << 72.0;
        QTest::newRow("a sliver below the shortest fill") << 0.01 << 400.0 << 9.0 << 72.0;
        QTest::newRow("full bar spans the track") << 1.0 << 400.0 << 400.0 << 104.0;
        QTest::newRow("200 wide: sheen raised to 72") << 0.5 << 400.0 << 200.0 << 72.0;
        QTest::newRow("1000 wide: sheen capped at 150") << 1.0 << 1000.0 << 1000.0 << 150.0;
        QTest::newRow("unclamped above 1") << 1.5 << 200.0 << 300.0 << 78.0;
        QTest::newRow("negative progress still shows the shortest fill") << -0.5 << 300.0 << 9.0 << 72.0;
    }
    void progressFillAndSheen()
    {
        QFETCH(double, progress);
        QFETCH(double, track);
        QFETCH(double, fill);
        QFETCH(double, sheen);
        const double f = OnboardingStyle::progressFillWidth(progress, track);
        QVERIFY2(near(f, fill), qPrintable(QString::number(f)));
        QVERIFY(near(OnboardingStyle::progressSheenWidth(f), sheen));
    }

    void progressSheenSweep_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("phase");
        QTest::newRow("reference date") << 0.0 << 0.0;
        QTest::newRow("half a sweep") << 0.85 << 0.5;
        QTest::newRow("whole sweeps start again") << 1.7 * 1000 << 0.0;
        QTest::newRow("a late date") << 788000000.0 + 0.425 << std::fmod(788000000.425, 1.7) / 1.7;
        QTest::newRow("before the reference date") << -0.425 << 0.75;
    }
    void progressSheenSweep()
    {
        QFETCH(double, seconds);
        QFETCH(double, phase);
        const double shown = OnboardingStyle::progressSheenPhase(seconds);
        QVERIFY2(near(shown, phase, 1e-6) || (near(phase, 0) && near(shown, 1, 1e-6)), qPrintable(QString::number(shown)));
        // The band starts wholly before the fill and ends wholly after it.
        QCOMPARE(OnboardingStyle::progressSheenOffset(200, 72, 0), -72.0);
        QCOMPARE(OnboardingStyle::progressSheenOffset(200, 72, 1), 200.0);
    }

    void guidePath_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<QPointF>("share");
        // The start and resting point, just right of the ellipse's top.
        const QPointF start(0.5 + 0.26 * std::cos(-M_PI / 2 + 0.35), 0.4 + 0.28 * std::sin(-M_PI / 2 + 0.35));
        const QPointF halfway(0.5 + 0.26 * std::cos(M_PI - M_PI / 2 + 0.35), 0.4 + 0.28 * std::sin(M_PI / 2 + 0.35));
        QTest::newRow("start") << 0.0 << start;
        QTest::newRow("halfway through the motion") << 1.2 << halfway;
        QTest::newRow("end of the motion") << 2.4 << start;
        QTest::newRow("at rest") << 3.0 << start;
        QTest::newRow("whole cycles") << 3.5 * 7 << start;
        QTest::newRow("a quarter in: eased, not yet a quarter round")
            << 0.6 << QPointF(0.5 + 0.26 * std::cos(M_PI / 4 - M_PI / 2 + 0.35), 0.4 + 0.28 * std::sin(M_PI / 4 - M_PI / 2 + 0.35));
        QTest::newRow("the display timeline's dates") << 3.5 * 225000000 + 1.2 << halfway;
    }
    void guidePath()
    {
        QFETCH(double, time);
        QFETCH(QPointF, share);
        const QSizeF size(400, 300);
        const QPointF point = PointAndAskGuideCursor::position(time, size);
        QVERIFY2(near(point, QPointF(share.x() * 400, share.y() * 300), 0.01),
                 qPrintable(QStringLiteral("%1, %2").arg(point.x()).arg(point.y())));
    }

    void guidePathRunsClockwise()
    {
        // Starting near the top and moving right then down, as on a clock.
        const QSizeF size(100, 100);
        const QPointF start = PointAndAskGuideCursor::position(0, size);
        const QPointF soon = PointAndAskGuideCursor::position(0.5, size);
        QVERIFY(near(start, {58.915, 13.698}, 0.01));
        QVERIFY(soon.x() > start.x() && soon.y() > start.y());
    }

    void guideTrail_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<bool>("hasLength");
        QTest::newRow("moving") << 1.0 << true;
        QTest::newRow("just arrived") << 2.6 << true;
        QTest::newRow("from 2.9 s every sample rests") << 2.9 << false;
        QTest::newRow("late in the rest") << 3.4 << false;
        QTest::newRow("a new loop begins") << 3.5 * 3 + 0.3 << true;
    }
    void guideTrail()
    {
        QFETCH(double, time);
        QFETCH(bool, hasLength);
        const QSizeF size(360, 360);
        const QList<QPointF> trail = PointAndAskGuideCursor::trail(time, size);
        QCOMPARE(trail.size(), 31);
        // Oldest first, the newest on the cursor.
        QVERIFY(near(trail.first(), PointAndAskGuideCursor::position(time - 0.5, size)));
        QVERIFY(near(trail.last(), PointAndAskGuideCursor::position(time, size)));
        double length = 0;
        for (int i = 1; i < trail.size(); ++i)
            length += QLineF(trail.at(i - 1), trail.at(i)).length();
        QCOMPARE(length > 1e-6, hasLength);
    }

    void guideTrailColours_data()
    {
        QTest::addColumn<int>("segment");
        QTest::addColumn<double>("green");
        QTest::addColumn<double>("opacity");
        QTest::newRow("oldest") << 1 << 0.525 + 0.157 * (1.0 / 15) << (1.0 / 900) * (3 - 2.0 / 30);
        QTest::newRow("middle") << 15 << 0.682 << 0.5;
        QTest::newRow("three quarters") << 22 << 0.682 + 0.318 * (22.0 / 30 - 0.5) / 0.5
                                        << std::pow(22.0 / 30, 2) * (3 - 2 * 22.0 / 30);
        QTest::newRow("newest") << 30 << 1.0 << 1.0;
    }
    void guideTrailColours()
    {
        QFETCH(int, segment);
        QFETCH(double, green);
        QFETCH(double, opacity);
        const GuideTrail::Segment shown = GuideTrail::segment(segment);
        QVERIFY(near(shown.color.redF(), 0, 1e-3));
        QVERIFY2(near(shown.color.greenF(), green, 2e-3), qPrintable(QString::number(shown.color.greenF())));
        QVERIFY(near(shown.color.blueF(), 1, 1e-3));
        QVERIFY2(near(shown.opacity, opacity, 1e-6), qPrintable(QString::number(shown.opacity)));
    }

    void guideCursorSitsOnItsHotSpot()
    {
        const QRectF rect = PointAndAskGuideCursor::cursorRect({100, 50});
        const QPointF hot = PointAndAskGuideCursor::hotSpot();
        QCOMPARE(rect.topLeft(), QPointF(100 - 1.35 * hot.x(), 50 - 1.35 * hot.y()));
        QCOMPARE(rect.size(), QSizeF(PointAndAskGuideCursor::cursorImage().size()) * 1.35);
        QVERIFY(!PointAndAskGuideCursor::cursorImage().isNull());
    }

    void wallpaperTransforms_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<double>("drift");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        // y grows downwards: the start moves the picture left and down, the end right and up.
        QTest::newRow("start") << QSizeF(1000, 500) << 0.0 << 1.1 << -19.8 << 6.6;
        QTest::newRow("end") << QSizeF(1000, 500) << 1.0 << 1.16 << 20.88 << -6.96;
        QTest::newRow("midway") << QSizeF(1000, 500) << 0.5 << 1.13 << 0.54 << -0.18;
        QTest::newRow("another size") << QSizeF(1920, 1080) << 1.0 << 1.16 << 0.02088 * 1920 << -0.01392 * 1080;
    }
    void wallpaperTransforms()
    {
        QFETCH(QSizeF, size);
        QFETCH(double, drift);
        QFETCH(double, scale);
        QFETCH(double, dx);
        QFETCH(double, dy);
        const auto shown = OnboardingStyle::wallpaperTransform(size, drift);
        QVERIFY(near(shown.scale, scale));
        QVERIFY2(near(shown.dx, dx, 1e-6), qPrintable(QString::number(shown.dx)));
        QVERIFY2(near(shown.dy, dy, 1e-6), qPrintable(QString::number(shown.dy)));
        // The enlargement always covers the shift: no edge comes into view.
        QVERIFY((shown.scale - 1) * size.width() / 2 > std::abs(shown.dx));
        QVERIFY((shown.scale - 1) * size.height() / 2 > std::abs(shown.dy));
    }

    void wallpaperDrift_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<double>("drift");
        QTest::newRow("starts at the start") << 0.0 << 0.0;
        QTest::newRow("eased: slow at first") << 3.4 << -1.0;
        QTest::newRow("halfway there") << 17.0 << 0.5;
        QTest::newRow("there") << 34.0 << 1.0;
        QTest::newRow("halfway back") << 51.0 << 0.5;
        QTest::newRow("back again") << 68.0 << 0.0;
        QTest::newRow("and on") << 68.0 * 5 + 34 << 1.0;
    }
    void wallpaperDrift()
    {
        QFETCH(double, elapsed);
        QFETCH(double, drift);
        const double shown = OnboardingStyle::wallpaperDrift(elapsed);
        if (drift < 0)
            QVERIFY2(shown > 0 && shown < 0.1 * 0.5, qPrintable(QString::number(shown)));
        else
            QVERIFY2(near(shown, drift, 1e-3), qPrintable(QString::number(shown)));
    }

    void updateCard_data()
    {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<std::optional<QString>>("version");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("figure");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("value");
        const QString sentence = QStringLiteral("Tessaline restarts on its own and picks up right here.");
        const QString getting = QStringLiteral("Getting the newest Tessaline");
        const std::optional<QString> version = QStringLiteral("2.4.1");
        QTest::newRow("downloading 42.7 %") << Phase(OnboardingUpdater::Downloading{0.427}) << version << getting
                                            << "42%" << 0.427 << "Version 2.4.1. " + sentence << "42 percent";
        QTest::newRow("downloading 99.9 %") << Phase(OnboardingUpdater::Downloading{0.999}) << version << getting
                                            << "99%" << 0.999 << "Version 2.4.1. " + sentence << "99 percent";
        QTest::newRow("downloaded") << Phase(OnboardingUpdater::Downloading{1.0}) << version << getting << "100%"
                                    << 1.0 << "Version 2.4.1. " + sentence << "100 percent";
        QTest::newRow("29 % is not 28") << Phase(OnboardingUpdater::Downloading{0.29}) << version << getting << "29%"
                                        << 0.29 << "Version 2.4.1. " + sentence << "29 percent";
        QTest::newRow("no length yet") << Phase(OnboardingUpdater::Downloading{}) << version << getting << "0%" << 0.0
                                       << "Version 2.4.1. " + sentence << "0 percent";
        QTest::newRow("checking, no version") << Phase(OnboardingUpdater::Checking{}) << std::optional<QString>()
                                              << getting << "0%" << 0.0 << sentence << "0 percent";
        QTest::newRow("idle") << Phase(OnboardingUpdater::Idle{}) << std::optional<QString>() << getting << "0%"
                              << 0.0 << sentence << "0 percent";
        QTest::newRow("done with a version") << Phase(OnboardingUpdater::Done{}) << version << getting << "0%" << 0.0
                                             << "Version 2.4.1. " + sentence << "0 percent";
        QTest::newRow("installing: spinner, no version") << Phase(OnboardingUpdater::Installing{}) << version
                                                         << "Installing the update" << "" << 1.0 << sentence
                                                         << "Installing";
    }
    void updateCard()
    {
        QFETCH(Phase, phase);
        QFETCH(std::optional<QString>, version);
        QFETCH(QString, title);
        QFETCH(QString, figure);
        QFETCH(double, fraction);
        QFETCH(QString, detail);
        QFETCH(QString, value);
        const OnboardingProgressCard card = OnboardingProgressCards::update(phase, version);
        QCOMPARE(card.title, title);
        QCOMPARE(card.accessibilityLabel, title);
        QCOMPARE(card.figure, figure);
        QCOMPARE(card.spinner, figure.isEmpty());
        QCOMPARE(card.fraction, fraction);
        QCOMPARE(card.detail, detail);
        QCOMPARE(card.accessibilityValue, value);
        QVERIFY(!card.retry);
    }

    void downloadCard_data()
    {
        QTest::addColumn<qint64>("downloaded");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("figure");
        QTest::addColumn<double>("fraction");
        const QString downloading = QStringLiteral("Downloading your model to this computer");
        const QString paused = QStringLiteral("Your model download is paused");
        QTest::newRow("no total") << qint64(500) << qint64(0) << false << downloading << "0%" << 0.0;
        QTest::newRow("negative total") << qint64(500) << qint64(-1) << false << downloading << "0%" << 0.0;
        QTest::newRow("a third") << qint64(1) << qint64(3) << false << downloading << "33%" << 1.0 / 3;
        QTest::newRow("more than the total") << qint64(1500) << qint64(1000) << false << downloading << "100%" << 1.0;
        QTest::newRow("stopped, with retry") << qint64(250) << qint64(1000) << true << paused << "25%" << 0.25;
    }
    void downloadCard()
    {
        QFETCH(qint64, downloaded);
        QFETCH(qint64, total);
        QFETCH(bool, retry);
        QFETCH(QString, title);
        QFETCH(QString, figure);
        QFETCH(double, fraction);
        const OnboardingProgressCard card = OnboardingProgressCards::voiceDownload({downloaded, total}, retry);
        QCOMPARE(card.title, title);
        QCOMPARE(card.detail, QStringLiteral("Your voice is transcribed locally on your computer."));
        QCOMPARE(card.figure, figure);
        QVERIFY(near(card.fraction, fraction));
        QCOMPARE(card.accessibilityLabel, QStringLiteral("Voice model download"));
        QCOMPARE(card.accessibilityValue, figure.chopped(1) + QStringLiteral(" percent"));
        QCOMPARE(card.retry, retry);
        QVERIFY(!card.spinner);
    }

    void preferenceLabels_data()
    {
        QTest::addColumn<QString>("wire");
        QTest::addColumn<QString>("label");
        QTest::newRow("fixed: CEO") << "ceo" << "CEO";
        QTest::newRow("fixed: product manager") << "product_manager" << "Product manager";
        QTest::newRow("fixed: YouTube Music") << "youtube_music" << "YouTube Music";
        QTest::newRow("fixed: Apple Music") << "apple_music" << "Apple Music";
        QTest::newRow("fixed: Spotify") << "spotify" << "Spotify";
        QTest::newRow("fixed: Formula 1") << "f1" << "Formula 1";
        QTest::newRow("capitalised") << "student" << "Student";
        QTest::newRow("esports") << "esports" << "Esports";
        QTest::newRow("each word") << "ice hockey" << "Ice Hockey";
    }
    void preferenceLabels()
    {
        QFETCH(QString, wire);
        QFETCH(QString, label);
        QCOMPARE(OnboardingPreferenceChoicesModel::label(wire), label);
    }

    void preferenceSelection_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QStringList>("selected");
        QTest::newRow("occupation") << "occupation" << 12 << 3 << QStringList{"founder"};
        QTest::newRow("music") << "musicPreference" << 3 << 1 << QStringList{"youtube_music"};
        QTest::newRow("sports") << "sportsPreference" << 11 << 3 << QStringList{"f1", "golf"};
        QTest::newRow("another stage shows nothing") << "speed" << 0 << 3 << QStringList{};
    }
    void preferenceSelection()
    {
        QFETCH(QString, stage);
        QFETCH(int, count);
        QFETCH(int, columns);
        QFETCH(QStringList, selected);
        ProfilePreferences preferences;
        preferences.occupation = ProfileOccupation::founder;
        preferences.musicService = PreferredMusicService::youtubeMusic;
        preferences.favoriteSports = QList{FavoriteSport::f1, FavoriteSport::golf};
        const auto choices = OnboardingPreferenceChoicesModel::choices(stage, preferences);
        QCOMPARE(choices.size(), count);
        QCOMPARE(OnboardingPreferenceChoicesModel::columns(stage), columns);
        QStringList shown;
        for (const auto &choice : choices)
            if (choice.selected)
                shown << choice.value;
        QCOMPARE(shown, selected);
        // Nothing stored selects nothing.
        for (const auto &choice : OnboardingPreferenceChoicesModel::choices(stage, {}))
            QVERIFY(!choice.selected);
    }

    void clipsAreLookedUpByTheirExactName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("found");
        QTest::newRow("mp4") << "demo" << "mp4" << true;
        QTest::newRow("upper-case extension is another file") << "demo" << "MP4" << false;
        QTest::newRow("missing") << "absent" << "mp4" << false;
        QTest::newRow("outside the folder") << "../secret" << "mp4" << false;
    }
    void clipsAreLookedUpByTheirExactName()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(bool, found);
        QTemporaryDir resources;
        QVERIFY(QDir(resources.path()).mkpath(QStringLiteral("OnboardingVideos")));
        QFile clip(resources.filePath(QStringLiteral("OnboardingVideos/demo.mp4")));
        QVERIFY(clip.open(QIODevice::WriteOnly));
        clip.close();
        QFile outside(resources.filePath(QStringLiteral("secret.mp4")));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.close();
        qputenv("TESSALINE_RESOURCES_DIR", resources.path().toLocal8Bit());
        const QUrl url = OnboardingStyle::videoUrl(name, extension);
        qunsetenv("TESSALINE_RESOURCES_DIR");
        QCOMPARE(!url.isEmpty(), found);
        // Only exactly "mov" carries transparency.
        QVERIFY(OnboardingStyle::isTransparentClip(QStringLiteral("mov")));
        QVERIFY(!OnboardingStyle::isTransparentClip(QStringLiteral("MOV")));
        QVERIFY(!OnboardingStyle::isTransparentClip(QStringLiteral("mp4")));
    }

    void demoVideoSize()
    {
        QCOMPARE(OnboardingStyle::demoVideoSize(400, 16.0 / 9.0), QSizeF(400, 225));
        QCOMPARE(OnboardingStyle::splitColumns().requiredWidth(), 1112.0);
    }

    void buttonLooks()
    {
        // A disabled Continue is drawn non-prominent at 70 %; enabled it is blue with white text.
        const auto off = OnboardingStyle::glassButton(true, false, false);
        QCOMPARE(off.opacity, 0.7);
        QCOMPARE(off.text, OnboardingStyle::alpha(OnboardingStyle::ink(), 0.66));
        const auto on = OnboardingStyle::glassButton(true, true, false);
        QCOMPARE(on.text, QColor(Qt::white));
        QCOMPARE(on.fill, OnboardingStyle::alpha(OnboardingStyle::blue(), 0.96));
        // On a dark stage an unselected choice is dark, a selected one light with a full outline.
        const auto dark = OnboardingStyle::presetTwoButton(false, false, true, false);
        const auto chosen = OnboardingStyle::presetTwoButton(true, true, true, false);
        QCOMPARE(dark.fill.lightness(), 0);
        QCOMPARE(chosen.outlineWidth, 1.5);
        QCOMPARE(chosen.outline.alphaF(), 1.0f);
        QVERIFY(chosen.glow.alphaF() > 0);
        QCOMPARE(OnboardingStyle::presetTwoButton(false, true, false, false).glow.alphaF(), 0.0f);
    }
};

QTEST_GUILESS_MAIN(OnboardingKitTest)
#include "OnboardingKitTest.moc"
