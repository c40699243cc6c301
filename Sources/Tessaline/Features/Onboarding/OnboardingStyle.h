#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Tessaline {

// The onboarding kit's look: its three colours, every length, opacity and
// timing its views draw with, and the pure functions behind the views that
// compute something (the flowing progress bar, the wallpaper's drift, the
// button looks). QML reads it as the `OnboardingStyle` singleton; the maps
// group the numbers of one view (`OnboardingStyle.card.radius`).
class OnboardingStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor blue READ blue CONSTANT)
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor secondary READ secondary CONSTANT)
    Q_PROPERTY(QString serifFamily READ serifFamily CONSTANT)
    Q_PROPERTY(QVariantMap card READ card CONSTANT)
    Q_PROPERTY(QVariantMap split READ split CONSTANT)
    Q_PROPERTY(QVariantMap backdrop READ backdrop CONSTANT)
    Q_PROPERTY(QVariantMap iconPlate READ iconPlate CONSTANT)
    Q_PROPERTY(QVariantMap bullet READ bullet CONSTANT)
    Q_PROPERTY(QVariantMap mediaCard READ mediaCard CONSTANT)
    Q_PROPERTY(QVariantMap logo READ logo CONSTANT)
    Q_PROPERTY(QVariantMap textField READ textField CONSTANT)
    Q_PROPERTY(QVariantMap hotkeyStage READ hotkeyStage CONSTANT)
    Q_PROPERTY(QVariantMap connections READ connections CONSTANT)
    Q_PROPERTY(QVariantMap instruction READ instruction CONSTANT)
    Q_PROPERTY(QVariantMap speedCard READ speedCard CONSTANT)
    Q_PROPERTY(QVariantMap primaryButton READ primaryButton CONSTANT)
    Q_PROPERTY(QVariantMap plant READ plant CONSTANT)
    Q_PROPERTY(QVariantMap wallpaper READ wallpaper CONSTANT)
    Q_PROPERTY(QVariantMap progressCard READ progressCard CONSTANT)
    Q_PROPERTY(QVariantMap appConnections READ appConnections CONSTANT)
    Q_PROPERTY(QVariantMap preferences READ preferences CONSTANT)
    Q_PROPERTY(QVariantMap editor READ editor CONSTANT)
    Q_PROPERTY(QVariantMap notchSignIn READ notchSignIn CONSTANT)
public:
    explicit OnboardingStyle(QObject *parent = nullptr);

    // sRGB, fully opaque: blue (0.10, 0.44, 0.96), ink (0.04, 0.06, 0.11),
    // secondary (0.34, 0.38, 0.46).
    [[nodiscard]] static QColor blue();
    [[nodiscard]] static QColor ink();
    [[nodiscard]] static QColor secondary();
    // The weight of a line the design sets thin in the secondary colour on
    // the wizard's light page, by its size in points: Inter's thin strokes
    // wash that grey out to under 3 : 1 against the page, so it is set light
    // (QFont::Light), and regular below 13 points, where light strokes
    // still fall short of 4.5 : 1.
    Q_INVOKABLE [[nodiscard]] static int lightPageThinWeight(double points) { return points < 13 ? 400 : 300; }
    // The desktop's serif family (fontconfig's alias).
    [[nodiscard]] static QString serifFamily() { return QStringLiteral("serif"); }
    // `color` at `opacity` times its own opacity.
    Q_INVOKABLE [[nodiscard]] static QColor alpha(const QColor &color, double opacity);

    // The two columns: 470 and 400 wide, 78 apart, 82 of padding on either
    // side; they never shrink, so the layout needs 1112.
    struct SplitColumns
    {
        double leading = 470;
        double trailing = 400;
        double spacing = 78;
        double padding = 82;
        [[nodiscard]] double requiredWidth() const { return padding + leading + spacing + trailing + padding; }
    };
    [[nodiscard]] static SplitColumns splitColumns() { return {}; }

    // A demonstration clip's frame: `width` × `width` ÷ `aspectRatio`.
    Q_INVOKABLE [[nodiscard]] static QSizeF demoVideoSize(double width, double aspectRatio);

    // The flowing progress bar. The fill is `progress` × the track's width,
    // at least 9 (an empty bar still shows a short rounded segment); the bar
    // does not clamp.
    Q_INVOKABLE [[nodiscard]] static double progressFillWidth(double progress, double trackWidth);
    // The sheen: a quarter of the fill (0.26), kept between 72 and 150.
    Q_INVOKABLE [[nodiscard]] static double progressSheenWidth(double fillWidth);
    // Where the sheen's sweep stands, 0…1, at `seconds` since the reference
    // date: one sweep every 1.7 s, so every bar on screen moves in step.
    Q_INVOKABLE [[nodiscard]] static double progressSheenPhase(double seconds);
    // The sheen's leading edge from the fill's: (S + F) × phase − S, so it
    // sweeps from just before the fill to just past it.
    Q_INVOKABLE [[nodiscard]] static double progressSheenOffset(double fillWidth, double sheenWidth, double phase);
    static constexpr double progressStub = 9;
    static constexpr double progressSheenPeriod = 1.7;
    static constexpr double progressFrameInterval = 1.0 / 30;

    // The button looks: text colour, fill, glass tint (negative: no glass),
    // outline, glow, scale and opacity of a button in its state.
    struct ButtonLook
    {
        QColor text;
        QColor fill;
        double glassTint = -1;
        QColor outline = Qt::transparent;
        double outlineWidth = 0;
        QColor glow = Qt::transparent;
        double glowRadius = 0;
        double scale = 1;
        double opacity = 1;
        int pressDuration = 120; // milliseconds, ease-out on the pressed state
    };
    [[nodiscard]] static ButtonLook secondaryButton(bool pressed);
    [[nodiscard]] static ButtonLook glassButton(bool prominent, bool enabled, bool pressed);
    [[nodiscard]] static ButtonLook presetTwoButton(bool selected, bool prominent, bool enabled, bool pressed);
    Q_INVOKABLE [[nodiscard]] static QVariantMap secondaryButtonLook(bool pressed);
    Q_INVOKABLE [[nodiscard]] static QVariantMap glassButtonLook(bool prominent, bool enabled, bool pressed);
    Q_INVOKABLE [[nodiscard]] static QVariantMap presetTwoButtonLook(bool selected, bool prominent, bool enabled,
                                                                     bool pressed);

    // The wallpaper's drift. A transform in the view's own (y-down) frame,
    // about the centre: the picture scaled by `scale`, then moved by
    // (`dx`, `dy`) on screen.
    struct WallpaperTransform
    {
        double scale = 1;
        double dx = 0;
        double dy = 0;
        friend bool operator==(const WallpaperTransform &, const WallpaperTransform &) = default;
    };
    // At `drift` 0 the start (110 %, shifted left by 0.0198 W and down by
    // 0.0132 H), at 1 the end (116 %, right by 0.02088 W and up by
    // 0.01392 H), scale and shift moving linearly in between.
    [[nodiscard]] static WallpaperTransform wallpaperTransform(QSizeF size, double drift);
    Q_INVOKABLE [[nodiscard]] static QVariantMap wallpaperTransformMap(double width, double height, double drift);
    // The eased drift `elapsed` seconds after it started: 34 s from start to
    // end, ease-in-out, and back again, without end.
    Q_INVOKABLE [[nodiscard]] static double wallpaperDrift(double elapsed);
    static constexpr double wallpaperLeg = 34;

    // The numbers of each view.
    static QVariantMap card();
    static QVariantMap split();
    static QVariantMap backdrop();
    static QVariantMap iconPlate();
    static QVariantMap bullet();
    static QVariantMap mediaCard();
    static QVariantMap logo();
    static QVariantMap textField();
    static QVariantMap hotkeyStage();
    static QVariantMap connections();
    static QVariantMap instruction();
    static QVariantMap speedCard();
    static QVariantMap primaryButton();
    static QVariantMap plant();
    static QVariantMap wallpaper();
    static QVariantMap progressCard();
    static QVariantMap appConnections();
    static QVariantMap preferences();
    static QVariantMap editor();
    // The notch's Google sign-in: its fixed words, and the lengths of its
    // two faces inside the open notch (white on the notch's glass).
    static QVariantMap notchSignIn();

    // The onboarding's clips: "OnboardingVideos/<name>.<extension>" under
    // the application's resources, the extension matched exactly; an empty
    // address when the clip is missing (or there are no resources).
    Q_INVOKABLE [[nodiscard]] static QUrl videoUrl(const QString &resourceName, const QString &fileExtension);
    // Whether a clip of this extension carries transparency: exactly "mov".
    // Qt's video output draws no alpha, so the project's clips are made on
    // the background they are shown over; the rule is kept for the clips.
    [[nodiscard]] static bool isTransparentClip(const QString &fileExtension);
    // The practice photograph, the wallpaper: "OnboardingBackground/<file>",
    // empty when missing or unreadable; read once per process.
    Q_INVOKABLE [[nodiscard]] static QUrl plantImage();
    Q_INVOKABLE [[nodiscard]] static QUrl wallpaperImage();
};

// Reduce transparency: with it on, the backdrop's translucent base becomes
// opaque. Linux desktops offer no such setting, so it comes from the
// environment variable TESSALINE_REDUCE_TRANSPARENCY (the values
// ReduceMotion reads) and is off otherwise. QML: `ReduceTransparency.enabled`.
class ReduceTransparency : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
public:
    static constexpr const char *environmentVariable = "TESSALINE_REDUCE_TRANSPARENCY";

    explicit ReduceTransparency(QObject *parent = nullptr);
    [[nodiscard]] bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

Q_SIGNALS:
    void changed();

private:
    bool m_enabled = false;
};

} // namespace Tessaline
