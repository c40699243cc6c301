#include "Tessaline/Kit/Symbols.h"

#include "Tessaline/Core/Logging.h"
#include "Tessaline/Kit/Fonts.h"

#include <QHash>
#include <QMutex>
#include <QSet>

TESSALINE_LOGGING_CATEGORY(lcSymbols, "Symbols")

namespace Tessaline {

namespace {

struct CodePoint
{
    const char *name;
    char32_t value;
};

// Generated at configure time from the icon font package's own code point table.
constexpr CodePoint materialCodePoints[] = {
#include "MaterialIconCodePoints.inc"
};

// Symbol name → Material icon name. Add a row when a view starts using a
// new symbol; the catalogue test checks that every row resolves to a glyph
// the installed font draws.
const QHash<QString, QString> &catalogue()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("sparkle"), QStringLiteral("auto_awesome")},
        {QStringLiteral("sparkles"), QStringLiteral("auto_awesome")},
        {QStringLiteral("bolt"), QStringLiteral("bolt")},
        {QStringLiteral("text.quote"), QStringLiteral("format_quote")},
        {QStringLiteral("calendar.badge.exclamationmark"), QStringLiteral("event_busy")},
        {QStringLiteral("calendar.badge.clock"), QStringLiteral("more_time")},
        {QStringLiteral("calendar.badge.plus"), QStringLiteral("edit_calendar")},
        {QStringLiteral("video.slash"), QStringLiteral("videocam_off")},
        {QStringLiteral("video"), QStringLiteral("videocam")},
        {QStringLiteral("scope"), QStringLiteral("gps_fixed")},
        {QStringLiteral("airplane"), QStringLiteral("flight")},
        {QStringLiteral("record.circle"), QStringLiteral("radio_button_checked")},
        {QStringLiteral("moon"), QStringLiteral("dark_mode")},
        {QStringLiteral("tray.and.arrow.down"), QStringLiteral("move_to_inbox")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("check_circle_outline")},
        {QStringLiteral("bubble.left"), QStringLiteral("chat_bubble_outline")},
        {QStringLiteral("lock"), QStringLiteral("lock_outline")},
        {QStringLiteral("arrow.left.arrow.right"), QStringLiteral("swap_horiz")},
        {QStringLiteral("gearshape"), QStringLiteral("settings")},
        {QStringLiteral("gearshape.fill"), QStringLiteral("settings")},
        {QStringLiteral("xmark"), QStringLiteral("close")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("cancel")},
        {QStringLiteral("checkmark"), QStringLiteral("check")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("check_circle")},
        {QStringLiteral("g.circle.fill"), QStringLiteral("account_circle")},
        {QStringLiteral("rectangle.dashed.badge.record"), QStringLiteral("screen_share")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help_outline")},
        {QStringLiteral("person"), QStringLiteral("person")},
        {QStringLiteral("character.bubble"), QStringLiteral("translate")},
        {QStringLiteral("checkmark.square.fill"), QStringLiteral("check_box")},
        {QStringLiteral("envelope.badge.fill"), QStringLiteral("mark_email_unread")},
        {QStringLiteral("calendar.badge.clock"), QStringLiteral("edit_calendar")},
        {QStringLiteral("arrow.up"), QStringLiteral("arrow_upward")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("undo")},
        {QStringLiteral("person.wave.2"), QStringLiteral("record_voice_over")},
        {QStringLiteral("arrow.down"), QStringLiteral("arrow_downward")},
        {QStringLiteral("arrow.right"), QStringLiteral("arrow_forward")},
        {QStringLiteral("arrow.left"), QStringLiteral("arrow_back")},
        {QStringLiteral("arrow.up.right"), QStringLiteral("north_east")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("refresh")},
        {QStringLiteral("chevron.right"), QStringLiteral("chevron_right")},
        {QStringLiteral("chevron.left"), QStringLiteral("chevron_left")},
        {QStringLiteral("chevron.down"), QStringLiteral("expand_more")},
        {QStringLiteral("chevron.up"), QStringLiteral("expand_less")},
        {QStringLiteral("mic"), QStringLiteral("mic_none")},
        {QStringLiteral("mic.fill"), QStringLiteral("mic")},
        {QStringLiteral("mic.slash.fill"), QStringLiteral("mic_off")},
        {QStringLiteral("stop.fill"), QStringLiteral("stop")},
        {QStringLiteral("play.fill"), QStringLiteral("play_arrow")},
        {QStringLiteral("pause.fill"), QStringLiteral("pause")},
        {QStringLiteral("forward.fill"), QStringLiteral("fast_forward")},
        {QStringLiteral("backward.fill"), QStringLiteral("fast_rewind")},
        {QStringLiteral("speaker.wave.1.fill"), QStringLiteral("volume_down")},
        {QStringLiteral("speaker.wave.2.fill"), QStringLiteral("volume_up")},
        {QStringLiteral("speaker.wave.2"), QStringLiteral("volume_up")},
        {QStringLiteral("wand.and.stars"), QStringLiteral("auto_fix_high")},
        {QStringLiteral("hand.point.up.left"), QStringLiteral("touch_app")},
        {QStringLiteral("eye"), QStringLiteral("visibility")},
        {QStringLiteral("speaker.wave.3.fill"), QStringLiteral("volume_up")},
        {QStringLiteral("speaker.slash.fill"), QStringLiteral("volume_off")},
        {QStringLiteral("sun.max.fill"), QStringLiteral("wb_sunny")},
        {QStringLiteral("paperclip"), QStringLiteral("attach_file")},
        {QStringLiteral("doc"), QStringLiteral("description")},
        {QStringLiteral("doc.text"), QStringLiteral("description")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("photo"), QStringLiteral("image")},
        {QStringLiteral("doc.richtext"), QStringLiteral("article")},
        {QStringLiteral("arrow.down.circle.fill"), QStringLiteral("arrow_circle_down")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("download")},
        {QStringLiteral("calendar"), QStringLiteral("event")},
        {QStringLiteral("envelope"), QStringLiteral("mail_outline")},
        {QStringLiteral("envelope.fill"), QStringLiteral("mail")},
        {QStringLiteral("note.text"), QStringLiteral("sticky_note_2")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("search")},
        {QStringLiteral("sparkle.magnifyingglass"), QStringLiteral("manage_search")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("content_copy")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("warning")},
        {QStringLiteral("info.circle"), QStringLiteral("info")},
        {QStringLiteral("wifi.slash"), QStringLiteral("wifi_off")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("account_circle")},
        {QStringLiteral("star.fill"), QStringLiteral("star")},
        {QStringLiteral("plus"), QStringLiteral("add")},
        {QStringLiteral("trash"), QStringLiteral("delete")},
        {QStringLiteral("square.and.pencil"), QStringLiteral("edit_note")},
        {QStringLiteral("pencil"), QStringLiteral("edit")},
        {QStringLiteral("link"), QStringLiteral("link")},
        {QStringLiteral("clock"), QStringLiteral("schedule")},
        {QStringLiteral("text.alignleft"), QStringLiteral("format_align_left")},
        {QStringLiteral("timer"), QStringLiteral("timer")},
        {QStringLiteral("music.note"), QStringLiteral("music_note")},
        {QStringLiteral("waveform"), QStringLiteral("graphic_eq")},
        {QStringLiteral("keyboard"), QStringLiteral("keyboard")},
        {QStringLiteral("cursorarrow.rays"), QStringLiteral("ads_click")},
        {QStringLiteral("cursorarrow"), QStringLiteral("near_me")},
        {QStringLiteral("text.cursor"), QStringLiteral("text_fields")},
        {QStringLiteral("lock.fill"), QStringLiteral("lock")},
        {QStringLiteral("power"), QStringLiteral("power_settings_new")},
        {QStringLiteral("ellipsis"), QStringLiteral("more_horiz")},
        // The fallbacks of the widget icons and the app placeholder.
        {QStringLiteral("number.square.fill"), QStringLiteral("tag")},
        {QStringLiteral("doc.text.fill"), QStringLiteral("description")},
        {QStringLiteral("checklist"), QStringLiteral("checklist")},
        {QStringLiteral("circle.dashed"), QStringLiteral("radio_button_unchecked")},
        {QStringLiteral("circle"), QStringLiteral("radio_button_unchecked")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code")},
        {QStringLiteral("folder.fill"), QStringLiteral("folder")},
        {QStringLiteral("app.fill"), QStringLiteral("square")},
        {QStringLiteral("heart.fill"), QStringLiteral("favorite")},
        {QStringLiteral("paperplane.fill"), QStringLiteral("send")},
        // The weather card's day tabs (its large symbols are SymbolLayers)
        // and the tiles' usual facts.
        {QStringLiteral("sun.max"), QStringLiteral("wb_sunny")},
        {QStringLiteral("moon.stars"), QStringLiteral("bedtime")},
        {QStringLiteral("cloud.sun"), QStringLiteral("filter_drama")},
        {QStringLiteral("cloud.moon"), QStringLiteral("nights_stay")},
        {QStringLiteral("cloud"), QStringLiteral("cloud")},
        {QStringLiteral("cloud.fog"), QStringLiteral("foggy")},
        {QStringLiteral("cloud.rain"), QStringLiteral("umbrella")},
        {QStringLiteral("cloud.bolt"), QStringLiteral("thunderstorm")},
        {QStringLiteral("snowflake"), QStringLiteral("ac_unit")},
        {QStringLiteral("star"), QStringLiteral("star_border")},
        {QStringLiteral("mappin"), QStringLiteral("place")},
        // The workspace cards: rows, file kinds and actions.
        {QStringLiteral("repeat"), QStringLiteral("repeat")},
        {QStringLiteral("arrow.up.forward"), QStringLiteral("north_east")},
        {QStringLiteral("arrow.up.forward.app"), QStringLiteral("open_in_new")},
        {QStringLiteral("doc.richtext"), QStringLiteral("picture_as_pdf")},
        {QStringLiteral("tablecells"), QStringLiteral("table_chart")},
        {QStringLiteral("doc.plaintext"), QStringLiteral("article")},
        {QStringLiteral("archivebox"), QStringLiteral("inventory_2")},
    };
    return table;
}

} // namespace

Symbols::Symbols(QObject *parent) : QObject(parent) {}

QString Symbols::family()
{
    return Fonts::symbolFamily();
}

std::optional<QString> Symbols::materialName(const QString &symbolName)
{
    const auto it = catalogue().constFind(symbolName);
    if (it == catalogue().cend())
        return std::nullopt;
    return *it;
}

std::optional<char32_t> Symbols::codePoint(const QString &materialName)
{
    static const QHash<QString, char32_t> byName = [] {
        QHash<QString, char32_t> map;
        for (const CodePoint &entry : materialCodePoints)
            map.insert(QString::fromLatin1(entry.name), entry.value);
        return map;
    }();
    const auto it = byName.constFind(materialName);
    if (it == byName.cend())
        return std::nullopt;
    return *it;
}

QString Symbols::glyph(const QString &symbolName)
{
    const std::optional<QString> material = materialName(symbolName);
    const std::optional<char32_t> point = material ? codePoint(*material) : std::nullopt;
    if (!point) {
        static QMutex mutex;
        static QSet<QString> warned;
        const QMutexLocker lock(&mutex);
        if (!warned.contains(symbolName)) {
            warned.insert(symbolName);
            TESSALINE_LOG_ERROR(lcSymbols, "no glyph for symbol %1", symbolName);
        }
        return {};
    }
    const char32_t value = *point;
    return QString::fromUcs4(&value, 1);
}

QStringList Symbols::symbolNames()
{
    QStringList names = catalogue().keys();
    names.sort();
    return names;
}

} // namespace Tessaline
