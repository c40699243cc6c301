// GLib's headers use "signals" as a field name; keep Qt's macro away from them.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "Drawing/ReduceMotion.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcReduceMotion, "com.marrowfinches.tessaline.ReduceMotion")

namespace Tessaline {

namespace {
constexpr const char *interfaceSchema = "org.gnome.desktop.interface";
constexpr const char *animationsKey = "enable-animations";
} // namespace

// The GNOME interface settings, while the schema is installed.
struct ReduceMotion::Desktop
{
    GSettings *settings = nullptr;
    gulong handler = 0;

    ~Desktop()
    {
        if (settings) {
            if (handler)
                g_signal_handler_disconnect(settings, handler);
            g_object_unref(settings);
        }
    }

    [[nodiscard]] bool reduceMotion() const { return !g_settings_get_boolean(settings, animationsKey); }
};

ReduceMotion::ReduceMotion(QObject *parent) : QObject(parent)
{
    if (const auto forced = parseOverride(qEnvironmentVariable(environmentVariable))) {
        m_source = Source::environment;
        m_enabled = *forced;
        return;
    }
    GSettingsSchemaSource *schemas = g_settings_schema_source_get_default();
    GSettingsSchema *schema = schemas ? g_settings_schema_source_lookup(schemas, interfaceSchema, TRUE) : nullptr;
    if (!schema) {
        qCDebug(lcReduceMotion) << "no desktop animation setting; motion stays on";
        return;
    }
    const bool hasKey = g_settings_schema_has_key(schema, animationsKey);
    if (hasKey) {
        m_desktop = std::make_unique<Desktop>();
        m_desktop->settings = g_settings_new_full(schema, nullptr, nullptr);
        m_desktop->handler = g_signal_connect_swapped(
            m_desktop->settings, "changed::enable-animations",
            G_CALLBACK(+[](ReduceMotion *self) { self->desktopChanged(); }), this);
        m_source = Source::desktop;
        m_enabled = m_desktop->reduceMotion();
    }
    g_settings_schema_unref(schema);
}

ReduceMotion::~ReduceMotion() = default;

ReduceMotion *ReduceMotion::shared()
{
    static ReduceMotion *instance = new ReduceMotion;
    return instance;
}

std::optional<bool> ReduceMotion::parseOverride(const QString &value)
{
    const QString text = value.trimmed().toLower();
    if (text == u"1" || text == u"true" || text == u"yes" || text == u"on")
        return true;
    if (text == u"0" || text == u"false" || text == u"no" || text == u"off")
        return false;
    return std::nullopt;
}

void ReduceMotion::desktopChanged()
{
    if (m_desktop)
        setEnabled(m_desktop->reduceMotion());
}

void ReduceMotion::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    qCInfo(lcReduceMotion) << "reduce motion" << (enabled ? "on" : "off");
    Q_EMIT changed();
}

} // namespace Tessaline
