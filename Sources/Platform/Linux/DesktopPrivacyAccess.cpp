// GLib's headers use "signals" as a field name; keep Qt's macro away from them.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "Platform/Linux/DesktopPrivacyAccess.h"

#include "Platform/Linux/ConsentingCalendarStore.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>

TESSALINE_LOGGING_CATEGORY(lcPrivacyAccess, "PrivacyAccess")

namespace Tessaline::Platform {

namespace {

const QString a11yService = QStringLiteral("org.a11y.Bus");
const QString a11yPath = QStringLiteral("/org/a11y/bus");
const QString a11yStatus = QStringLiteral("org.a11y.Status");
const QString a11yEnabled = QStringLiteral("IsEnabled");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// The accessibility bus answers at once; a bus that does not is treated as off.
constexpr int a11yReadTimeoutMs = 1000;
constexpr int a11ySetTimeoutMs = 3000;

// A short-lived connection to the X server of the session, for one check.
class X11Connection
{
public:
    X11Connection()
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (screens.rem)
            m_root = screens.data->root;
    }
    ~X11Connection()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    X11Connection(const X11Connection &) = delete;
    X11Connection &operator=(const X11Connection &) = delete;

    [[nodiscard]] bool isOpen() const { return m_root != 0; }
    [[nodiscard]] xcb_connection_t *get() const { return m_connection; }
    [[nodiscard]] xcb_window_t root() const { return m_root; }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
};

// Whether raw key events of every keyboard can be selected on the root
// window: what the global hotkeys need.
bool rawKeysSelectable()
{
    const X11Connection x11;
    if (!x11.isOpen())
        return false;
    const xcb_query_extension_reply_t *input = xcb_get_extension_data(x11.get(), &xcb_input_id);
    if (!input || !input->present)
        return false;
    xcb_input_xi_query_version_reply_t *version =
        xcb_input_xi_query_version_reply(x11.get(), xcb_input_xi_query_version(x11.get(), 2, 0), nullptr);
    const bool two = version && version->major_version >= 2;
    std::free(version);
    if (!two)
        return false;
    struct
    {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    xcb_generic_error_t *error =
        xcb_request_check(x11.get(), xcb_input_xi_select_events_checked(x11.get(), x11.root(), 1, &mask.head));
    std::free(error);
    return error == nullptr;
}

bool hasXTest()
{
    const X11Connection x11;
    if (!x11.isOpen())
        return false;
    static constexpr char name[] = "XTEST";
    xcb_query_extension_reply_t *reply =
        xcb_query_extension_reply(x11.get(), xcb_query_extension(x11.get(), sizeof name - 1, name), nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    return present;
}

bool rootPixelReadable()
{
    const X11Connection x11;
    if (!x11.isOpen())
        return false;
    xcb_get_image_reply_t *image = xcb_get_image_reply(
        x11.get(), xcb_get_image(x11.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x11.root(), 0, 0, 1, 1, ~0u), nullptr);
    const bool read = image != nullptr;
    std::free(image);
    return read;
}

// The accessibility bus's own switch; false without the bus.
bool assistiveTechnologiesEnabled()
{
    QDBusMessage get = QDBusMessage::createMethodCall(a11yService, a11yPath, propertiesInterface, QStringLiteral("Get"));
    get << a11yStatus << a11yEnabled;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, a11yReadTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    return value.typeId() == QMetaType::Bool && value.toBool();
}

bool onGnome()
{
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &desktop : desktops)
        if (desktop.compare(u"GNOME", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// GNOME's own switch for assistive technologies, which its applications read
// at start.
void setGnomeToolkitAccessibility()
{
    static constexpr char schemaName[] = "org.gnome.desktop.interface";
    static constexpr char key[] = "toolkit-accessibility";
    GSettingsSchemaSource *schemas = g_settings_schema_source_get_default();
    GSettingsSchema *schema = schemas ? g_settings_schema_source_lookup(schemas, schemaName, TRUE) : nullptr;
    if (!schema)
        return;
    if (g_settings_schema_has_key(schema, key)) {
        GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
        g_settings_set_boolean(settings, key, TRUE);
        g_settings_sync();
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
}

// Lists one folder's entries to the end.
bool listable(const QString &path)
{
    DIR *folder = ::opendir(QFile::encodeName(path).constData());
    if (!folder)
        return false;
    errno = 0;
    while (::readdir(folder)) {
    }
    const bool complete = errno == 0;
    ::closedir(folder);
    return complete;
}

const QString *consentKey(PrivacyAccess::Kind kind)
{
    switch (kind) {
    case PrivacyAccess::Kind::microphone: return &DesktopPrivacyAccess::microphoneAccessGrantedKey;
    case PrivacyAccess::Kind::speech: return &DesktopPrivacyAccess::speechAccessGrantedKey;
    default: return nullptr;
    }
}

} // namespace

DesktopPrivacyAccess::DesktopPrivacyAccess(Preferences &defaults, std::shared_ptr<ConsentingCalendarStore> calendars)
    : m_defaults(defaults), m_calendars(std::move(calendars))
{
}

DesktopPrivacyAccess::~DesktopPrivacyAccess() = default;

bool DesktopPrivacyAccess::isX11Session()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE").compare(u"wayland", Qt::CaseInsensitive) != 0;
}

QStringList DesktopPrivacyAccess::userFolders()
{
    return {QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
            QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
            QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)};
}

bool DesktopPrivacyAccess::canListFolders()
{
    // A folder the user does not have is nothing to ask for; one that is
    // there but cannot be listed is a refusal.
    for (const QString &folder : userFolders()) {
        if (folder.isEmpty() || !QFileInfo::exists(folder))
            continue;
        if (!listable(folder)) {
            qCInfo(lcPrivacyAccess) << "a user folder cannot be listed";
            return false;
        }
    }
    return true;
}

PrivacyAccess::Status DesktopPrivacyAccess::status(Kind kind) const
{
    switch (kind) {
    case Kind::microphone:
    case Kind::speech: {
        const QJsonValue stored = m_defaults.value(*consentKey(kind));
        if (!stored.isBool())
            return Status::notDetermined;
        return stored.toBool() ? Status::granted : Status::denied;
    }
    case Kind::inputMonitoring:
        return isX11Session() && rawKeysSelectable() ? Status::granted : Status::notDetermined;
    case Kind::accessibility:
        return isX11Session() && hasXTest() && assistiveTechnologiesEnabled() ? Status::granted
                                                                               : Status::notDetermined;
    case Kind::screenRecording:
        return isX11Session() && rootPixelReadable() ? Status::granted : Status::notDetermined;
    case Kind::calendar:
        if (!m_calendars)
            return Status::notDetermined;
        switch (m_calendars->authorizationStatus()) {
        case CalendarStore::AuthorizationStatus::notDetermined: return Status::notDetermined;
        case CalendarStore::AuthorizationStatus::restricted: return Status::restricted;
        case CalendarStore::AuthorizationStatus::denied: return Status::denied;
        case CalendarStore::AuthorizationStatus::fullAccess: return Status::granted;
        case CalendarStore::AuthorizationStatus::writeOnly: return Status::writeOnly;
        }
        return Status::notDetermined;
    case Kind::files:
        return Status::notDetermined;
    }
    return Status::notDetermined;
}

QCoro::Task<bool> DesktopPrivacyAccess::request(Kind kind)
{
    switch (kind) {
    case Kind::microphone:
    case Kind::speech: {
        const Status now = status(kind);
        if (now != Status::notDetermined)
            co_return now == Status::granted;
        if (!askConsent)
            co_return false;
        const bool granted = co_await askConsent(kind);
        m_defaults.setBool(*consentKey(kind), granted);
        co_return granted;
    }
    case Kind::calendar: {
        if (!m_calendars)
            co_return false;
        const Status now = status(kind);
        if (now == Status::granted || now == Status::writeOnly)
            co_return true;
        co_return co_await m_calendars->requestFullAccess();
    }
    case Kind::files:
        co_return canListFolders();
    case Kind::inputMonitoring:
    case Kind::accessibility:
    case Kind::screenRecording:
        // Nothing to ask: the desktop's own state is the answer.
        co_return status(kind) == Status::granted;
    }
    co_return false;
}

QCoro::Task<bool> DesktopPrivacyAccess::askAgain(Kind kind)
{
    switch (kind) {
    case Kind::microphone:
    case Kind::speech: {
        if (!askConsent)
            co_return status(kind) == Status::granted;
        const bool granted = co_await askConsent(kind);
        m_defaults.setBool(*consentKey(kind), granted);
        co_return granted;
    }
    case Kind::calendar:
        if (!m_calendars)
            co_return false;
        co_return co_await m_calendars->askAgain();
    default:
        co_return status(kind) == Status::granted;
    }
}

bool DesktopPrivacyAccess::turnOnAccessibility()
{
    QDBusMessage set = QDBusMessage::createMethodCall(a11yService, a11yPath, propertiesInterface, QStringLiteral("Set"));
    set << a11yStatus << a11yEnabled << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(set, QDBus::Block, a11ySetTimeoutMs);
    const bool switched = reply.type() == QDBusMessage::ReplyMessage;
    if (!switched)
        TESSALINE_LOG_ERROR(lcPrivacyAccess, "the accessibility bus did not switch on: %1", reply.errorName());
    if (onGnome())
        setGnomeToolkitAccessibility();
    return switched;
}

} // namespace Tessaline::Platform
