#include "Tessaline/Features/Notetaker/MeetingDetectionState.h"

#include <algorithm>
#include <utility>

namespace Tessaline {

namespace {

// The part of a window key before its code: "<browser>#<window>".
QString windowPart(const QString &key)
{
    return key.section(QLatin1Char(':'), 0, 0);
}

std::optional<QString> codeOf(const QString &key)
{
    const qsizetype colon = key.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    return key.mid(colon + 1);
}

} // namespace

QList<MeetingDetectionState::Event> MeetingDetectionState::update(const QList<AudioClient> &clients,
                                                                  const QList<AppWindow> &windows, double now)
{
    QMap<QString, MeetingApp> inputApps;
    QSet<QString> outputNames;
    for (const AudioClient &client : clients) {
        const std::optional<MeetingApp> app = MeetingApps::app(client.applicationID);
        if (!app)
            continue;
        if (client.input)
            inputApps.insert(app->name, *app);
        if (client.output)
            outputNames.insert(app->name);
    }
    for (const QString &name : inputApps.keys()) {
        lastInput.insert(name, now);
        lastAlive.insert(name, now);
    }
    for (const QString &name : std::as_const(outputNames))
        lastAlive.insert(name, now);

    QList<Event> events;
    QSet<QString> activeNames;
    for (const MeetingApp &app : std::as_const(active))
        activeNames.insert(app.name);
    for (const QString &name : std::as_const(activeNames)) {
        const double silence = now - lastAlive.value(name, now);
        const double withoutInput = now - lastInput.value(name, now);
        if (silence < endAfter && withoutInput < maxWithoutInput)
            continue;
        for (auto entry = active.begin(); entry != active.end();) {
            if (entry->name == name) {
                events.append({Event::Kind::ended, *entry});
                entry = active.erase(entry);
            } else {
                ++entry;
            }
        }
        adoptsWindow.remove(name);
    }

    QMap<QString, std::pair<MeetingApp, double>> candidates;
    for (auto input = inputApps.cbegin(); input != inputApps.cend(); ++input) {
        const QString &name = input.key();
        const MeetingApp &app = input.value();
        bool madeWindow = false;
        if (app.isBrowser) {
            for (const AppWindow &window : windows) {
                const std::optional<MeetingApp> owner = MeetingApps::app(window.applicationID);
                if (!owner || owner->name != name)
                    continue;
                const std::optional<QString> service = MeetingApps::service(window.title);
                if (!service)
                    continue;
                QString key = name + QLatin1Char('#') + QString::number(window.id);
                if (const std::optional<QString> code = MeetingApps::meetCode(window.title))
                    key += QLatin1Char(':') + *code;
                candidates.insert(key, {MeetingApp{key, name, true, service}, startAfter});
                madeWindow = true;
            }
        }
        const bool nameActive =
            std::ranges::any_of(active, [&name](const MeetingApp &meeting) { return meeting.name == name; });
        if (!madeWindow && !nameActive)
            candidates.insert(app.key, {app, app.isBrowser ? browserStartAfter : startAfter});
    }

    for (auto seen = seenSince.begin(); seen != seenSince.end();)
        seen = candidates.contains(seen.key()) ? std::next(seen) : seenSince.erase(seen);

    // QMap walks its keys in ascending order.
    for (auto candidate = candidates.cbegin(); candidate != candidates.cend(); ++candidate) {
        const QString &key = candidate.key();
        const auto &[meeting, wait] = candidate.value();
        if (active.contains(key))
            continue;
        const double first = seenSince.value(key, now);
        seenSince.insert(key, first);
        if (now - first < wait)
            continue;
        seenSince.remove(key);
        if (key.contains(QLatin1Char('#'))) {
            const QString window = windowPart(key);
            const QStringList keys = active.keys();
            const auto sameKey = std::ranges::find_if(keys, [&window](const QString &other) {
                return other.contains(QLatin1Char('#')) && windowPart(other) == window;
            });
            if (sameKey != keys.end()) {
                const std::optional<QString> mine = codeOf(key);
                const std::optional<QString> theirs = codeOf(*sameKey);
                if (!(mine && theirs && *mine != *theirs)) {
                    active.insert(key, meeting);
                    continue;
                }
            }
        }
        if (meeting.service && adoptsWindow.contains(meeting.name)) {
            adoptsWindow.remove(meeting.name);
            active.insert(key, meeting);
            continue;
        }
        active.insert(key, meeting);
        if (meeting.isBrowser && !meeting.service)
            adoptsWindow.insert(meeting.name);
        events.append({Event::Kind::started, meeting});
    }
    return events;
}

} // namespace Tessaline
