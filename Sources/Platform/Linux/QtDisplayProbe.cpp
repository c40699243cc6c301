#include "Platform/Linux/QtDisplayProbe.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace Tessaline::Platform {

QtDisplayProbe::QtDisplayProbe(Clock &clock, QString powerSupplyFolder, QObject *parent)
    : DisplayProbe(parent), m_clock(clock), m_powerSupplyFolder(std::move(powerSupplyFolder))
{
    if (!qGuiApp)
        return;
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watch(screen);
        screensMoved();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &QtDisplayProbe::screensMoved);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &QtDisplayProbe::screensMoved);
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
}

QtDisplayProbe::~QtDisplayProbe()
{
    m_settle.cancel();
}

void QtDisplayProbe::watch(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &QtDisplayProbe::screensMoved);
    connect(screen, &QScreen::availableGeometryChanged, this, &QtDisplayProbe::screensMoved);
    connect(screen, &QScreen::physicalDotsPerInchChanged, this, &QtDisplayProbe::screensMoved);
}

void QtDisplayProbe::screensMoved()
{
    m_outputIDs.reset();
    m_settle.cancel();
    m_settle = m_clock.schedule(settleDelay, this, [this] { Q_EMIT displaysChanged(); });
}

namespace {

// The RandR output ids of the X server's outputs by name.
QHash<QString, quint32> randrOutputs()
{
    QHash<QString, quint32> outputs;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return outputs;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto resources = xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root),
                                                                  nullptr);
    if (!resources)
        return outputs;
    const xcb_randr_output_t *ids = xcb_randr_get_screen_resources_current_outputs(resources);
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources);
    for (int i = 0; i < count; ++i) {
        auto info = xcb_randr_get_output_info_reply(
            c, xcb_randr_get_output_info(c, ids[i], resources->config_timestamp), nullptr);
        if (!info)
            continue;
        const QString name = QString::fromUtf8(reinterpret_cast<const char *>(xcb_randr_get_output_info_name(info)),
                                               xcb_randr_get_output_info_name_length(info));
        outputs.insert(name, ids[i]);
        std::free(info);
    }
    std::free(resources);
    return outputs;
}

} // namespace

std::vector<DisplayInfo> QtDisplayProbe::displays() const
{
    std::vector<ScreenFacts> facts;
    if (qGuiApp) {
        const QScreen *primary = QGuiApplication::primaryScreen();
        QList<QScreen *> screens = QGuiApplication::screens();
        // The primary screen first, as the notch's rules expect.
        std::stable_partition(screens.begin(), screens.end(), [primary](QScreen *s) { return s == primary; });
        for (const QScreen *screen : std::as_const(screens))
            facts.push_back({screen->name(), screen->geometry(), screen->availableGeometry(),
                             screen->devicePixelRatio(), screen == primary});
    }
    std::vector<DisplayInfo> described =
        describe(facts, qEnvironmentVariable("TESSALINE_FORCE_NO_NOTCH") == QLatin1String("1"));
    if (qGuiApp && !described.empty()) {
        if (!m_outputIDs)
            m_outputIDs = randrOutputs();
        for (DisplayInfo &display : described)
            display.displayID = m_outputIDs->value(display.name);
    }
    return described;
}

std::vector<DisplayInfo> QtDisplayProbe::describe(const std::vector<ScreenFacts> &screens, bool forceNoNotch)
{
    std::vector<DisplayInfo> displays;
    if (screens.empty())
        return displays;
    auto host = std::find_if(screens.begin(), screens.end(),
                             [](const ScreenFacts &s) { return isBuiltInOutput(s.name); });
    if (host == screens.end())
        host = std::find_if(screens.begin(), screens.end(), [](const ScreenFacts &s) { return s.isPrimary; });
    if (host == screens.end())
        host = screens.begin();
    for (auto it = screens.begin(); it != screens.end(); ++it) {
        DisplayInfo info;
        info.name = it->name;
        info.geometry = it->geometry;
        info.availableGeometry = it->availableGeometry;
        info.devicePixelRatio = it->devicePixelRatio;
        info.isPrimary = it->isPrimary;
        info.isBuiltIn = it == host;
        if (it == host && !forceNoNotch) {
            const int topPanel = it->availableGeometry.top() - it->geometry.top();
            info.topInset = topPanel > 0 ? topPanel : defaultHousingHeight;
        }
        displays.push_back(std::move(info));
    }
    return displays;
}

bool QtDisplayProbe::isBuiltInOutput(const QString &name)
{
    for (const char *prefix : {"eDP", "LVDS", "DSI"})
        if (name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    return false;
}

bool QtDisplayProbe::hasInternalBattery() const
{
    return hasBatteryIn(m_powerSupplyFolder);
}

bool QtDisplayProbe::hasBatteryIn(const QString &powerSupplyFolder)
{
    const QDir folder(powerSupplyFolder);
    for (const QString &entry : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        auto read = [&](const char *file) {
            QFile f(folder.filePath(entry + u'/' + QLatin1String(file)));
            return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
        };
        // Peripherals (mice, keyboards, headsets) report the scope "Device".
        if (read("type") == QLatin1String("Battery") && read("scope") != QLatin1String("Device"))
            return true;
    }
    return false;
}

} // namespace Tessaline::Platform
