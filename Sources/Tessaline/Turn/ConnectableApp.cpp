#include "Tessaline/Turn/ConnectableApp.h"

#include <QtGlobal>

#include <array>

namespace Tessaline::ConnectableApps {

namespace {

struct Row
{
    ConnectableApp app;
    const char *raw;
    const char *title;
    const char *scope;
};

constexpr std::array<Row, 14> rows{{
    {ConnectableApp::gmail, "gmail", "Gmail", "Read and send email"},
    {ConnectableApp::googlecalendar, "googlecalendar", "Google Calendar", "Read and manage calendar events"},
    {ConnectableApp::googledrive, "googledrive", "Google Drive", "Read and organize files"},
    {ConnectableApp::googledocs, "googledocs", "Google Docs", "Read and edit documents"},
    {ConnectableApp::googlesheets, "googlesheets", "Google Sheets", "Read and edit spreadsheets"},
    {ConnectableApp::notion, "notion", "Notion", "Read and update pages"},
    {ConnectableApp::slack, "slack", "Slack", "Read and send messages"},
    {ConnectableApp::todoist, "todoist", "Todoist", "Read and manage tasks"},
    {ConnectableApp::ticktick, "ticktick", "TickTick", "Read and manage tasks"},
    {ConnectableApp::linear, "linear", "Linear", "Read and update issues"},
    {ConnectableApp::github, "github", "GitHub", "Read repositories and create issues"},
    {ConnectableApp::figma, "figma", "Figma", "Read designs and post comments"},
    {ConnectableApp::outlook, "outlook", "Outlook", "Read email and manage calendar events"},
    {ConnectableApp::youtube, "youtube", "YouTube", "Read videos and manage playlists"},
}};

// The table is in declaration order: a case is its own row's index.
const Row &row(ConnectableApp app)
{
    const Row &entry = rows.at(std::size_t(app));
    Q_ASSERT(entry.app == app);
    return entry;
}

} // namespace

const QList<ConnectableApp> &allCases()
{
    static const QList<ConnectableApp> cases = [] {
        QList<ConnectableApp> list;
        for (const Row &entry : rows)
            list << entry.app;
        return list;
    }();
    return cases;
}

QString rawValue(ConnectableApp app)
{
    return QString::fromLatin1(row(app).raw);
}

std::optional<ConnectableApp> fromRawValue(const QString &text)
{
    for (const Row &entry : rows)
        if (text == QLatin1String(entry.raw))
            return entry.app;
    return std::nullopt;
}

QString title(ConnectableApp app)
{
    return QString::fromLatin1(row(app).title);
}

QString scope(ConnectableApp app)
{
    return QString::fromLatin1(row(app).scope);
}

QString subtitle(ConnectableApp app)
{
    switch (app) {
    case ConnectableApp::googledocs: return QStringLiteral("Let Tessaline read and update your documents.");
    case ConnectableApp::googlesheets: return QStringLiteral("Let Tessaline read and update your spreadsheets.");
    default: break;
    }
    QString line = scope(app);
    if (!line.isEmpty())
        line[0] = line[0].toLower();
    return QStringLiteral("Let Tessaline ") + line + QLatin1Char('.');
}

} // namespace Tessaline::ConnectableApps
