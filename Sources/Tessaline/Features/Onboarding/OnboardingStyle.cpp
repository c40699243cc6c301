#include "Tessaline/Features/Onboarding/OnboardingStyle.h"

#include "Drawing/ReduceMotion.h"
#include "Tessaline/Motion/NotchAnim.h"
#include "Tessaline/Settings/SettingsChrome.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

QColor srgb(double red, double green, double blue, double opacity = 1)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(opacity));
}

QColor white(double opacity)
{
    return srgb(1, 1, 1, opacity);
}

QColor black(double opacity)
{
    return srgb(0, 0, 0, opacity);
}

// A file under the resource folder, empty when there is none.
QUrl resourceFile(const QString &relativePath)
{
    const QString root = AppResources::root();
    if (root.isEmpty())
        return {};
    const QFileInfo file(QDir(root).filePath(relativePath));
    if (!file.isFile())
        return {};
    return QUrl::fromLocalFile(file.absoluteFilePath());
}

// A picture under the resource folder, empty when missing or unreadable.
QUrl resourceImage(const QString &relativePath)
{
    const QUrl url = resourceFile(relativePath);
    if (url.isEmpty())
        return {};
    QImageReader reader(url.toLocalFile());
    if (!reader.canRead() || reader.size().isEmpty())
        return {};
    return url;
}

QVariantMap lookMap(const OnboardingStyle::ButtonLook &look)
{
    return {
        {QStringLiteral("text"), look.text},
        {QStringLiteral("fill"), look.fill},
        {QStringLiteral("glassTint"), look.glassTint},
        {QStringLiteral("hasGlass"), look.glassTint >= 0},
        {QStringLiteral("outline"), look.outline},
        {QStringLiteral("outlineWidth"), look.outlineWidth},
        {QStringLiteral("glow"), look.glow},
        {QStringLiteral("glowRadius"), look.glowRadius},
        {QStringLiteral("scale"), look.scale},
        {QStringLiteral("opacity"), look.opacity},
        {QStringLiteral("pressDuration"), look.pressDuration},
    };
}

} // namespace

OnboardingStyle::OnboardingStyle(QObject *parent) : QObject(parent) {}

QColor OnboardingStyle::blue()
{
    static const QColor colour = srgb(0.10, 0.44, 0.96);
    return colour;
}

QColor OnboardingStyle::ink()
{
    static const QColor colour = srgb(0.04, 0.06, 0.11);
    return colour;
}

QColor OnboardingStyle::secondary()
{
    static const QColor colour = srgb(0.34, 0.38, 0.46);
    return colour;
}

QColor OnboardingStyle::alpha(const QColor &color, double opacity)
{
    QColor result = color;
    result.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return result;
}

QSizeF OnboardingStyle::demoVideoSize(double width, double aspectRatio)
{
    if (!(aspectRatio > 0))
        return {width, 0};
    return {width, width / aspectRatio};
}

double OnboardingStyle::progressFillWidth(double progress, double trackWidth)
{
    return std::max(progress * trackWidth, progressStub);
}

double OnboardingStyle::progressSheenWidth(double fillWidth)
{
    return std::clamp(fillWidth * 0.26, 72.0, 150.0);
}

double OnboardingStyle::progressSheenPhase(double seconds)
{
    double cycle = std::fmod(seconds, progressSheenPeriod);
    if (cycle < 0)
        cycle += progressSheenPeriod;
    return cycle / progressSheenPeriod;
}

double OnboardingStyle::progressSheenOffset(double fillWidth, double sheenWidth, double phase)
{
    return (sheenWidth + fillWidth) * phase - sheenWidth;
}

OnboardingStyle::ButtonLook OnboardingStyle::secondaryButton(bool pressed)
{
    ButtonLook look;
    look.text = ink();
    look.fill = white(pressed ? 0.08 : 0.02);
    look.glassTint = pressed ? 0.16 : 0.09;
    look.scale = pressed ? 0.985 : 1;
    return look;
}

OnboardingStyle::ButtonLook OnboardingStyle::glassButton(bool prominent, bool enabled, bool pressed)
{
    ButtonLook look;
    const bool lit = prominent && enabled;
    look.text = lit ? white(1) : alpha(ink(), 0.66);
    look.fill = lit ? alpha(blue(), pressed ? 0.78 : 0.96) : white(pressed ? 0.28 : 0.18);
    look.glassTint = lit ? 0.06 : (pressed ? 0.16 : 0.09);
    look.scale = pressed ? 0.985 : 1;
    look.opacity = enabled ? 1 : 0.7;
    return look;
}

OnboardingStyle::ButtonLook OnboardingStyle::presetTwoButton(bool selected, bool prominent, bool enabled, bool pressed)
{
    ButtonLook look;
    if (prominent) {
        look.text = black(enabled ? 0.90 : 0.38);
        look.fill = white(enabled ? (pressed ? 0.68 : 0.88) : 0.32);
    } else {
        look.text = white(enabled ? 0.88 : 0.36);
        look.fill = black(pressed ? 0.42 : 0.22);
    }
    look.outline = white(selected ? 1.0 : (prominent ? 0.72 : 0.28));
    look.outlineWidth = selected ? 1.5 : 1;
    look.glow = white(prominent && enabled ? 0.13 : 0);
    look.glowRadius = 18;
    look.scale = pressed ? 0.975 : 1;
    look.opacity = enabled ? 1 : 0.64;
    look.pressDuration = 140;
    return look;
}

QVariantMap OnboardingStyle::secondaryButtonLook(bool pressed)
{
    return lookMap(secondaryButton(pressed));
}

QVariantMap OnboardingStyle::glassButtonLook(bool prominent, bool enabled, bool pressed)
{
    return lookMap(glassButton(prominent, enabled, pressed));
}

QVariantMap OnboardingStyle::presetTwoButtonLook(bool selected, bool prominent, bool enabled, bool pressed)
{
    return lookMap(presetTwoButton(selected, prominent, enabled, pressed));
}

OnboardingStyle::WallpaperTransform OnboardingStyle::wallpaperTransform(QSizeF size, double drift)
{
    const double w = size.width();
    const double h = size.height();
    // The start scales by 1.1 and then moves by (−0.018 W, −0.012 H) in the
    // scaled, y-up frame; the end by 1.16 and (+0.018 W, +0.012 H). On a
    // y-down screen the vertical shift changes sign.
    const WallpaperTransform start{1.1, -1.1 * 0.018 * w, 1.1 * 0.012 * h};
    const WallpaperTransform end{1.16, 1.16 * 0.018 * w, -1.16 * 0.012 * h};
    const auto mix = [drift](double from, double to) { return from + (to - from) * drift; };
    return {mix(start.scale, end.scale), mix(start.dx, end.dx), mix(start.dy, end.dy)};
}

QVariantMap OnboardingStyle::wallpaperTransformMap(double width, double height, double drift)
{
    const WallpaperTransform transform = wallpaperTransform({width, height}, drift);
    return {{QStringLiteral("scale"), transform.scale},
            {QStringLiteral("dx"), transform.dx},
            {QStringLiteral("dy"), transform.dy}};
}

double OnboardingStyle::wallpaperDrift(double elapsed)
{
    return Ease::repeating(std::max(0.0, elapsed), wallpaperLeg, true, Ease::inOut);
}

QVariantMap OnboardingStyle::card()
{
    return {
        {QStringLiteral("fill"), white(0.44)},
        {QStringLiteral("radius"), 18},
        {QStringLiteral("stroke"), white(0.82)},
        {QStringLiteral("shadow"), alpha(blue(), 0.08)},
        {QStringLiteral("shadowRadius"), 18},
        {QStringLiteral("shadowY"), 9},
    };
}

QVariantMap OnboardingStyle::split()
{
    const SplitColumns columns = splitColumns();
    return {
        {QStringLiteral("leading"), columns.leading},
        {QStringLiteral("trailing"), columns.trailing},
        {QStringLiteral("spacing"), columns.spacing},
        {QStringLiteral("padding"), columns.padding},
        {QStringLiteral("requiredWidth"), columns.requiredWidth()},
    };
}

QVariantMap OnboardingStyle::backdrop()
{
    return {
        {QStringLiteral("opaqueBase"), srgb(0.94, 0.97, 1.0)},
        {QStringLiteral("translucentBase"), white(0.48)},
        {QStringLiteral("glowWidth"), 900},
        {QStringLiteral("glowHeight"), 520},
        {QStringLiteral("glowFrom"), alpha(blue(), 0.13)},
        {QStringLiteral("glowTo"), white(0.02)},
        {QStringLiteral("glowRotation"), 19},
        {QStringLiteral("glowX"), -430},
        {QStringLiteral("glowY"), -190},
        {QStringLiteral("glowBlur"), 1},
        {QStringLiteral("ringWidth"), 920},
        {QStringLiteral("ringHeight"), 440},
        {QStringLiteral("ringFill"), alpha(blue(), 0.055)},
        {QStringLiteral("ringStroke"), white(0.56)},
        {QStringLiteral("ringRotation"), -18},
        {QStringLiteral("ringX"), 420},
        {QStringLiteral("ringY"), 270},
    };
}

QVariantMap OnboardingStyle::iconPlate()
{
    return {
        {QStringLiteral("symbolSize"), 21},
        {QStringLiteral("size"), 52},
        {QStringLiteral("radius"), 15},
        {QStringLiteral("fill"), alpha(blue(), 0.09)},
        {QStringLiteral("stroke"), white(0.65)},
    };
}

QVariantMap OnboardingStyle::bullet()
{
    return {
        {QStringLiteral("spacing"), 14},
        {QStringLiteral("symbolSize"), 17},
        {QStringLiteral("tile"), 44},
        {QStringLiteral("radius"), 13},
        {QStringLiteral("fill"), alpha(blue(), 0.075)},
        {QStringLiteral("textSpacing"), 3},
        {QStringLiteral("titleSize"), 14},
        {QStringLiteral("detailSize"), 12.5},
    };
}

QVariantMap OnboardingStyle::mediaCard()
{
    return {
        {QStringLiteral("videoShadow"), alpha(blue(), 0.16)},
        {QStringLiteral("videoShadowRadius"), 24},
        {QStringLiteral("videoShadowY"), 12},
        {QStringLiteral("videoRadius"), 22},
        {QStringLiteral("calloutSymbol"), QStringLiteral("waveform")},
        {QStringLiteral("calloutSize"), 11.5},
        {QStringLiteral("calloutPadding"), 14},
        {QStringLiteral("calloutHeight"), 48},
        {QStringLiteral("calloutFill"), white(0.76)},
        {QStringLiteral("calloutRadius"), 15},
        {QStringLiteral("calloutStroke"), white(0.90)},
        {QStringLiteral("calloutShadow"), alpha(blue(), 0.12)},
        {QStringLiteral("calloutShadowRadius"), 14},
        {QStringLiteral("calloutShadowY"), 7},
        {QStringLiteral("calloutOverhang"), 18},
    };
}

QVariantMap OnboardingStyle::logo()
{
    return {
        {QStringLiteral("resourceName"), QStringLiteral("onboarding-logo")},
        {QStringLiteral("fileExtension"), QStringLiteral("mp4")},
        {QStringLiteral("width"), 420},
        {QStringLiteral("height"), 420.0 * 19.0 / 61.0},
        {QStringLiteral("accessibilityLabel"), QStringLiteral("Tessaline")},
    };
}

QVariantMap OnboardingStyle::textField()
{
    return {
        {QStringLiteral("spacing"), 7},
        {QStringLiteral("captionSize"), 13},
        {QStringLiteral("fieldSize"), 16},
        {QStringLiteral("padding"), 14},
        {QStringLiteral("height"), 46},
        {QStringLiteral("fill"), white(0.38)},
        {QStringLiteral("radius"), 10},
        {QStringLiteral("stroke"), white(0.86)},
    };
}

QVariantMap OnboardingStyle::hotkeyStage()
{
    return {
        {QStringLiteral("spacing"), 14},
        {QStringLiteral("titleSize"), 29},
        {QStringLiteral("cardSpacing"), 20},
        {QStringLiteral("cardPadding"), 24},
        {QStringLiteral("cardWidth"), 610},
        {QStringLiteral("questionSize"), 17},
        {QStringLiteral("keyAreaHeight"), 150},
        {QStringLiteral("keyAreaRadius"), 18},
        {QStringLiteral("keyAreaFill"), alpha(blue(), 0.045)},
        {QStringLiteral("keycapForeground"), black(0.72)},
        {QStringLiteral("keycapScale"), 1.35},
        {QStringLiteral("glow"), alpha(blue(), 0.55)},
        {QStringLiteral("glowRadius"), 22},
        {QStringLiteral("starSymbol"), QStringLiteral("sparkle")},
        {QStringLiteral("starSize"), 18},
        {QStringLiteral("starInset"), 125},
        {QStringLiteral("rowSpacing"), 18},
        {QStringLiteral("reassignLabel"), QStringLiteral("Reassign to another button")},
        {QStringLiteral("continueLabel"), QStringLiteral("Continue")},
        {QStringLiteral("continueSize"), 13},
        {QStringLiteral("continueWidth"), 145},
        {QStringLiteral("continueHeight"), 42},
        {QStringLiteral("continueRadius"), 11},
        {QStringLiteral("hint"), QStringLiteral("Press and hold the key on your keyboard. It should light up blue.")},
        {QStringLiteral("hintSize"), 14},
    };
}

QVariantMap OnboardingStyle::connections()
{
    return {
        {QStringLiteral("spacing"), 10},
        {QStringLiteral("titleSize"), 36},
        {QStringLiteral("subtitleSize"), 17},
        {QStringLiteral("rowTop"), 24},
        {QStringLiteral("cardSpacing"), 16},
        {QStringLiteral("cardPadding"), 22},
        {QStringLiteral("cardWidth"), 230},
        {QStringLiteral("cardHeight"), 185},
        {QStringLiteral("iconSize"), 38},
        {QStringLiteral("checkSize"), 13},
        {QStringLiteral("nameSize"), 16},
        {QStringLiteral("statusSize"), 12},
        {QStringLiteral("radius"), 22},
        {QStringLiteral("selectedFill"), alpha(blue(), 0.08)},
        {QStringLiteral("glassTint"), 0.08},
        {QStringLiteral("disabledOpacity"), 0.55},
    };
}

QVariantMap OnboardingStyle::instruction()
{
    return {
        {QStringLiteral("spacing"), 14},
        {QStringLiteral("numberSize"), 13},
        {QStringLiteral("badge"), 30},
        {QStringLiteral("badgeFill"), alpha(blue(), 0.10)},
        {QStringLiteral("contentSize"), 17},
    };
}

QVariantMap OnboardingStyle::speedCard()
{
    return {
        {QStringLiteral("spacing"), 14},
        {QStringLiteral("labelSize"), 10},
        {QStringLiteral("tracking"), 2},
        {QStringLiteral("rowSpacing"), 8},
        {QStringLiteral("valueSize"), 43},
        {QStringLiteral("unitSize"), 12},
        {QStringLiteral("padding"), 26},
        {QStringLiteral("accentFill"), alpha(blue(), 0.09)},
        {QStringLiteral("plainFill"), white(0.46)},
        {QStringLiteral("radius"), 24},
        {QStringLiteral("stroke"), white(0.90)},
        {QStringLiteral("shadow"), black(0.05)},
        {QStringLiteral("shadowRadius"), 16},
        {QStringLiteral("shadowY"), 8},
    };
}

QVariantMap OnboardingStyle::primaryButton()
{
    return {
        {QStringLiteral("spacing"), 8},
        {QStringLiteral("fontSize"), 14},
        {QStringLiteral("height"), 48},
        {QStringLiteral("radius"), 12},
        {QStringLiteral("secondaryFontSize"), 13},
        {QStringLiteral("secondaryPadding"), 20},
        {QStringLiteral("secondaryHeight"), 42},
        {QStringLiteral("secondaryRadius"), 11},
    };
}

QVariantMap OnboardingStyle::plant()
{
    return {
        {QStringLiteral("aqua"), srgb(0, 0.86, 1)},
        {QStringLiteral("hoverBorder"), srgb(0, 0.86, 1, 0.9)},
        {QStringLiteral("hoverBorderWidth"), 2},
        {QStringLiteral("restBorder"), white(0.88)},
        {QStringLiteral("restBorderWidth"), 1},
        {QStringLiteral("hoverGlow"), srgb(0, 0.86, 1, 0.5)},
        {QStringLiteral("hoverGlowRadius"), 26},
        {QStringLiteral("restGlow"), white(0.16)},
        {QStringLiteral("restGlowRadius"), 16},
        {QStringLiteral("guideFade"), 250},
        {QStringLiteral("hoverSpring"), QVariant::fromValue(NotchAnim::spring(0.35, 0.85))},
        {QStringLiteral("accessibilityLabel"), QStringLiteral("A potted fiddle-leaf fig to point at")},
    };
}

QVariantMap OnboardingStyle::wallpaper()
{
    return {
        {QStringLiteral("background"), srgb(0.72, 0.84, 0.94)},
        {QStringLiteral("legDuration"), int(wallpaperLeg * 1000)},
    };
}

QVariantMap OnboardingStyle::progressCard()
{
    return {
        {QStringLiteral("spacing"), 14},
        {QStringLiteral("textSpacing"), 6},
        {QStringLiteral("titleSize"), 16},
        {QStringLiteral("titleOpacity"), 0.92},
        {QStringLiteral("detailSize"), 12},
        {QStringLiteral("detailOpacity"), 0.62},
        {QStringLiteral("figureSize"), 26},
        {QStringLiteral("spinnerHeight"), 31},
        {QStringLiteral("figureRoll"), 200},
        {QStringLiteral("barHeight"), 2},
        {QStringLiteral("trackOpacity"), 0.14},
        {QStringLiteral("fillOpacity"), 0.90},
        {QStringLiteral("retrySize"), 13},
        {QStringLiteral("retryOpacity"), 0.80},
        {QStringLiteral("retryTop"), 4},
        {QStringLiteral("maximumWidth"), 360},
        {QStringLiteral("inset"), 30},
        {QStringLiteral("lightForeground"), black(0.80)},
        {QStringLiteral("darkForeground"), white(1)},
    };
}

QVariantMap OnboardingStyle::appConnections()
{
    return {
        {QStringLiteral("navy"), ink()},
        {QStringLiteral("spacing"), 12},
        {QStringLiteral("maximumWidth"), 760},
        {QStringLiteral("faintOpacity"), 0.65},
        {QStringLiteral("title"), QStringLiteral("Your apps, one conversation.")},
        {QStringLiteral("titleSize"), 38},
        {QStringLiteral("prompt"),
         QStringLiteral("Say \u201CConnect to Google Drive\u201D or ask \u201CWhat apps can I connect to?\u201D")},
        {QStringLiteral("promptSize"), 20},
        {QStringLiteral("later"), QStringLiteral("Connect an app above, or continue and set it up later.")},
        {QStringLiteral("laterSize"), 18},
    };
}

QVariantMap OnboardingStyle::preferences()
{
    return {
        {QStringLiteral("spacing"), 22},
        {QStringLiteral("maximumWidth"), 660},
        {QStringLiteral("gap"), 12},
        {QStringLiteral("minimumColumn"), 10},
        {QStringLiteral("animation"), 160},
        {QStringLiteral("rowSpacing"), 10},
        {QStringLiteral("labelSize"), 15},
        {QStringLiteral("minimumScale"), 0.8},
        {QStringLiteral("checkSize"), 19},
        {QStringLiteral("padding"), 18},
        {QStringLiteral("height"), 54},
        {QStringLiteral("iconSize"), 32},
        {QStringLiteral("iconRadius"), 7},
        {QStringLiteral("iconFallbackPadding"), 6},
        {QStringLiteral("selectedSymbol"), QStringLiteral("checkmark.circle.fill")},
        {QStringLiteral("unselectedSymbol"), QStringLiteral("circle")},
        {QStringLiteral("fallbackSymbol"), QStringLiteral("music.note")},
    };
}

QVariantMap OnboardingStyle::editor()
{
    return {
        {QStringLiteral("background"), white(0.34)},
        {QStringLiteral("fontSize"), 17},
        {QStringLiteral("inset"), 12},
        {QStringLiteral("placeholderX"), 17},
        {QStringLiteral("placeholderY"), 12},
        // The desktop's secondary label colour (black at 50 %) at 70 %.
        {QStringLiteral("placeholderColor"), black(0.5 * 0.7)},
        // The desktop has no system accent: the kit's system blue.
        {QStringLiteral("selection"), srgb(0.04, 0.52, 1)},
        {QStringLiteral("selectedText"), white(1)},
    };
}

QVariantMap OnboardingStyle::notchSignIn()
{
    // 200 under the notch's housing for the sign-in (214 less the open
    // face's 8 above and 6 below), 78 for the account that signed in.
    return {
        {QStringLiteral("stageHeight"), 200},
        {QStringLiteral("doneHeight"), 78},
        {QStringLiteral("title"), QStringLiteral("Sign in with Google")},
        {QStringLiteral("detail"),
         QStringLiteral("Signing in also connects your Google calendar, mail, Drive, Docs and Sheets.")},
        {QStringLiteral("rowTitle"), QStringLiteral("Google")},
        {QStringLiteral("doneTitle"), QStringLiteral("Signed in")},
        {QStringLiteral("titleHeight"), 24},
        {QStringLiteral("titleSpacing"), 10},
        {QStringLiteral("titleMark"), 20},
        {QStringLiteral("titleSize"), 15},
        {QStringLiteral("detailSpacing"), 6},
        {QStringLiteral("detailHeight"), 34},
        {QStringLiteral("detailSize"), 12},
        {QStringLiteral("secondaryOpacity"), 0.62},
        {QStringLiteral("rowSpacing"), 10},
        {QStringLiteral("rowHeight"), 44},
        {QStringLiteral("rowRadius"), 12},
        {QStringLiteral("rowFillOpacity"), 0.1},
        {QStringLiteral("rowInset"), 12},
        {QStringLiteral("rowMark"), 18},
        {QStringLiteral("rowSpacingInside"), 10},
        {QStringLiteral("rowTitleSize"), 13},
        {QStringLiteral("statusSize"), 12},
        {QStringLiteral("failureSpacing"), 6},
        {QStringLiteral("failureHeight"), 30},
        {QStringLiteral("failureSize"), 11},
        {QStringLiteral("failureColor"), srgb(1, 0.45, 0.42)},
        {QStringLiteral("buttonSpacing"), 6},
        {QStringLiteral("buttonHeight"), 40},
        {QStringLiteral("buttonTitleSize"), 14},
        {QStringLiteral("buttonInk"), ink()},
        {QStringLiteral("busyButtonOpacity"), 0.55},
        {QStringLiteral("doneSpacing"), 12},
        {QStringLiteral("badgeSize"), 30},
        {QStringLiteral("badgeSymbolSize"), 13},
        {QStringLiteral("doneTitleSize"), 14},
    };
}

QUrl OnboardingStyle::videoUrl(const QString &resourceName, const QString &fileExtension)
{
    if (resourceName.isEmpty() || resourceName.contains(u'/') || fileExtension.contains(u'/'))
        return {};
    const QString root = AppResources::root();
    if (root.isEmpty())
        return {};
    const QString wanted = fileExtension.isEmpty() ? resourceName : resourceName + u'.' + fileExtension;
    // Matched exactly, whatever the file system's case rules.
    const QDir folder(QDir(root).filePath(QStringLiteral("OnboardingVideos")));
    if (!folder.entryList(QDir::Files).contains(wanted, Qt::CaseSensitive))
        return {};
    return QUrl::fromLocalFile(folder.absoluteFilePath(wanted));
}

bool OnboardingStyle::isTransparentClip(const QString &fileExtension)
{
    return fileExtension == u"mov";
}

QUrl OnboardingStyle::plantImage()
{
    static const QUrl url = resourceImage(QStringLiteral("OnboardingBackground/point-and-ask-plant.jpg"));
    return url;
}

QUrl OnboardingStyle::wallpaperImage()
{
    static const QUrl url = resourceImage(QStringLiteral("OnboardingBackground/wallpaper.jpg"));
    return url;
}

ReduceTransparency::ReduceTransparency(QObject *parent) : QObject(parent)
{
    m_enabled = ReduceMotion::parseOverride(qEnvironmentVariable(environmentVariable)).value_or(false);
}

void ReduceTransparency::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    Q_EMIT changed();
}

} // namespace Tessaline
