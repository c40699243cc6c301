#include "Tessaline/Features/BrackwelDictation/DictationWritingStyle.h"

#include <QHash>
#include <QStringList>

#include <utility>

namespace Tessaline {

namespace {

using Style = DictationWritingStyle;

// Known applications by their lower-cased identity. The Linux identities
// come first: desktop ids (also Flatpak's) and window classes of the
// applications below that run on Linux, with the desktop's mail programs
// and terminals standing for Mail and Terminal; then the macOS bundle
// identifiers.
constexpr std::pair<const char16_t *, Style> exactRows[] = {
    // chat
    {u"slack", Style::chat},
    {u"com.slack.slack", Style::chat},
    {u"discord", Style::chat},
    {u"com.discordapp.discord", Style::chat},
    {u"telegramdesktop", Style::chat},
    {u"org.telegram.desktop", Style::chat},
    // mail
    {u"org.gnome.evolution", Style::email},
    {u"evolution", Style::email},
    {u"thunderbird", Style::email},
    {u"org.mozilla.thunderbird", Style::email},
    {u"net.thunderbird.thunderbird", Style::email},
    {u"org.gnome.geary", Style::email},
    {u"geary", Style::email},
    {u"org.kde.kmail2", Style::email},
    {u"kmail", Style::email},
    // notes
    {u"obsidian", Style::notes},
    {u"md.obsidian.obsidian", Style::notes},
    // terminals and code editors
    {u"org.gnome.terminal", Style::literal},
    {u"gnome-terminal-server", Style::literal},
    {u"org.gnome.console", Style::literal},
    {u"kgx", Style::literal},
    {u"org.gnome.ptyxis", Style::literal},
    {u"org.kde.konsole", Style::literal},
    {u"konsole", Style::literal},
    {u"xfce4-terminal", Style::literal},
    {u"xterm", Style::literal},
    {u"com.gexperts.tilix", Style::literal},
    {u"tilix", Style::literal},
    {u"alacritty", Style::literal},
    {u"kitty", Style::literal},
    {u"com.mitchellh.ghostty", Style::literal},
    {u"dev.warp.warp", Style::literal},
    {u"org.wezfurlong.wezterm", Style::literal},
    {u"code", Style::literal},
    {u"com.visualstudio.code", Style::literal},
    {u"cursor", Style::literal},
    {u"zed", Style::literal},
    // macOS
    {u"com.tinyspeck.slackmacgap", Style::chat},
    {u"com.hnc.discord", Style::chat},
    {u"com.apple.mobilesms", Style::chat},
    {u"net.whatsapp.whatsapp", Style::chat},
    {u"ru.keepcoder.telegram", Style::chat},
    {u"com.microsoft.teams", Style::chat},
    {u"com.microsoft.teams2", Style::chat},
    {u"com.apple.mail", Style::email},
    {u"com.microsoft.outlook", Style::email},
    {u"com.readdle.smartemail-mac", Style::email},
    {u"com.readdle.sparkdesktop", Style::email},
    {u"com.apple.notes", Style::notes},
    {u"notion.id", Style::notes},
    {u"md.obsidian", Style::notes},
    {u"net.shinyfrog.bear", Style::notes},
    {u"com.lukilabs.lukiapp", Style::notes},
    {u"com.apple.terminal", Style::literal},
    {u"com.googlecode.iterm2", Style::literal},
    {u"dev.warp.warp-stable", Style::literal},
    {u"com.github.wez.wezterm", Style::literal},
    {u"com.apple.dt.xcode", Style::literal},
    {u"com.microsoft.vscode", Style::literal},
    {u"com.todesktop.230313mzl4w4u92", Style::literal},
    {u"dev.zed.zed", Style::literal},
};

const QHash<QString, Style> &exactBundleStyles()
{
    static const QHash<QString, Style> table = [] {
        QHash<QString, Style> styles;
        for (const auto &[identity, style] : exactRows)
            styles.insert(QString::fromUtf16(identity), style);
        return styles;
    }();
    return table;
}

struct KeywordList
{
    Style style;
    QStringList keywords;
};

const QList<KeywordList> &keywordLists()
{
    static const QList<KeywordList> lists{
        {Style::chat,
         {QStringLiteral("slack"), QStringLiteral("discord"), QStringLiteral("messages"), QStringLiteral("whatsapp"),
          QStringLiteral("telegram"), QStringLiteral("teams")}},
        {Style::email, {QStringLiteral("mail"), QStringLiteral("outlook"), QStringLiteral("spark")}},
        {Style::notes,
         {QStringLiteral("notes"), QStringLiteral("notion"), QStringLiteral("obsidian"), QStringLiteral("bear"),
          QStringLiteral("craft")}},
        {Style::literal,
         {QStringLiteral("terminal"), QStringLiteral("iterm"), QStringLiteral("warp"), QStringLiteral("wezterm"),
          QStringLiteral("xcode"), QStringLiteral("cursor"), QStringLiteral("visual studio code"), QStringLiteral("zed")}},
    };
    return lists;
}

bool matches(const QString &text, const QStringList &keywords)
{
    for (const QString &keyword : keywords)
        if (text.contains(keyword))
            return true;
    return false;
}

} // namespace

QString rawValue(DictationWritingStyle style)
{
    switch (style) {
    case DictationWritingStyle::standard: return QStringLiteral("standard");
    case DictationWritingStyle::chat: return QStringLiteral("chat");
    case DictationWritingStyle::email: return QStringLiteral("email");
    case DictationWritingStyle::notes: return QStringLiteral("notes");
    case DictationWritingStyle::literal: return QStringLiteral("literal");
    }
    return {};
}

std::optional<DictationWritingStyle> dictationWritingStyle(const QString &raw)
{
    for (const DictationWritingStyle style : allDictationWritingStyles)
        if (rawValue(style) == raw)
            return style;
    return std::nullopt;
}

DictationWritingStyle detectWritingStyle(const std::optional<QString> &bundleIdentifier,
                                         const std::optional<QString> &appName)
{
    const QString identity = bundleIdentifier.value_or(QString()).toLower();
    if (const auto exact = exactBundleStyles().constFind(identity); exact != exactBundleStyles().cend())
        return *exact;
    const QString name = appName.value_or(QString()).toLower();
    for (const KeywordList &list : keywordLists())
        if (matches(name, list.keywords))
            return list.style;
    return DictationWritingStyle::standard;
}

} // namespace Tessaline
