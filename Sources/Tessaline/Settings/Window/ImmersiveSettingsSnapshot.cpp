// The page's state snapshot and the texts it is written with.
#include "Tessaline/Settings/Window/ImmersiveSettingsController.h"

#include "Platform/Pasteboard.h"
#include "Platform/PrivacyAccess.h"
#include "Platform/PrivacyPanes.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Conversation/Widgets/ManagedIntegrationWidget.h"
#include "Tessaline/Core/Characters.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Outcome.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Diagnostics/DiagnosticsReporter.h"
#include "Tessaline/Features/BrackwelDictation/DictationVocabulary.h"
#include "Tessaline/Features/BrackwelDictation/LocalDictationSetup.h"
#include "Tessaline/Features/Calendar/AppleCalendarPreference.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Features/Integrations/MacAppConnector.h"
#include "Tessaline/Features/MCP/MCPManager.h"
#include "Tessaline/Features/MCP/MCPServerConfig.h"
#include "Tessaline/Features/Notes/AppleNotesPreference.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesStore.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"
#include "Tessaline/Features/Proactive/Model/ProactiveKind.h"
#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Features/Updates/UpdateController.h"
#include "Tessaline/Settings/Feedback/FeedbackSubmission.h"
#include "Tessaline/Settings/SettingsPrivacy.h"
#include "Tessaline/Settings/SettingsShortcutInput.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsPolicy.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsSupport.h"
#include "Tessaline/Settings/Window/SettingsMessage.h"
#include "Tessaline/Speech/SpeechService.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QJsonArray>
#include <QPainter>
#include <QJsonDocument>
#include <cmath>
#include <cstdio>

#include <cmath>
#include <cstdio>

namespace Tessaline {

using namespace SettingsWindowSupport;

// The meeting notes as the page lists them.

QString ImmersiveSettingsController::duration(double seconds)
{
    const double minutes = std::isfinite(seconds) ? std::round(seconds / 60) : 0;
    if (minutes < 1)
        return QStringLiteral("Under a minute");
    const qint64 whole = static_cast<qint64>(std::min(minutes, 9.0e15));
    if (whole < 60)
        return QString::number(whole) + QStringLiteral(" min");
    return QString::number(whole / 60) + QStringLiteral(" h ") + QString::number(whole % 60) + QStringLiteral(" min");
}

namespace {

// The locale's long date without its weekday and year, months abbreviated:
// "Mar 4, 2025" in English.
QString abbreviatedDateFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.\\s]*")));
    format.replace(QRegularExpression(QStringLiteral("M{4}")), QStringLiteral("MMM"));
    return format.trimmed();
}

// The weekday, the month and the day of the locale's long date, without
// its year: "Tuesday, March 4" in English.
QString dayFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("[,.\\s]*y+[.\\s]*")));
    return format.trimmed();
}

QJsonArray texts(const QStringList &items)
{
    return QJsonArray::fromStringList(items);
}

} // namespace

QJsonObject ImmersiveSettingsController::noteSummary(const MeetingNote &note, const QDateTime &now,
                                                     const QLocale &locale, const QTimeZone &zone)
{
    const QDateTime start = note.startedAt.toTimeZone(zone);
    const QDateTime end = note.endedAt.value_or(now);
    const double span = double(note.startedAt.msecsTo(end)) / 1000;
    return {
        {QStringLiteral("id"), MeetingNote::idText(note.id)},
        {QStringLiteral("title"), note.title},
        {QStringLiteral("app"), note.app},
        {QStringLiteral("date"), locale.toString(start, abbreviatedDateFormat(locale)) + QStringLiteral(", ")
                                     + locale.toString(start.time(), QLocale::ShortFormat)},
        {QStringLiteral("day"), locale.toString(start, dayFormat(locale))},
        {QStringLiteral("duration"), duration(span)},
        {QStringLiteral("status"), MeetingNote::rawValue(note.status)},
        {QStringLiteral("summary"), note.summary},
        {QStringLiteral("decisions"), texts(note.decisions)},
        {QStringLiteral("actionItems"), texts(note.actionItems)},
        {QStringLiteral("keyDates"), texts(note.keyDates)},
        {QStringLiteral("error"), note.error.value_or(QString())},
        {QStringLiteral("lines"), int(note.lines.size())},
    };
}

QString ImmersiveSettingsController::uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString ImmersiveSettingsController::iconDataURL(const QImage &icon)
{
    if (icon.isNull())
        return {};
    QImage canvas(64, 64, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    const QImage scaled = icon.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&canvas);
    painter.drawImage(QPoint((64 - scaled.width()) / 2, (64 - scaled.height()) / 2), scaled);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    canvas.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

QString ImmersiveSettingsController::savedTimeText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 60)
        return seconds > 0 ? QStringLiteral("<1 min") : QStringLiteral("0 min");
    if (seconds < 3600)
        return QString::number(static_cast<qint64>(seconds / 60)) + QStringLiteral(" min");
    char text[64];
    std::snprintf(text, sizeof text, "%.1f hrs", seconds / 3600);
    return QString::fromLatin1(text);
}

QString ImmersiveSettingsController::transcriptTime(double offset)
{
    const qint64 whole = std::isfinite(offset) && offset > 0 ? static_cast<qint64>(std::min(offset, 1e12)) : 0;
    char text[64];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                      static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(whole / 60),
                      static_cast<long long>(whole % 60));
    return QString::fromLatin1(text);
}

bool ImmersiveSettingsController::sidebarVisible(const Preferences &defaults)
{
    const QJsonValue stored = defaults.value(DefaultsKey::settingsSidebarVisible);
    return stored.isBool() ? stored.toBool() : true;
}

QJsonObject ImmersiveSettingsController::snapshot() const
{
    const Preferences &d = m_c.defaults;
    QJsonObject s;
    for (const auto &entry : ImmersiveSettingsPolicy::boolKeys())
        s.insert(entry.page, d.boolValue(entry.key));
    for (const auto &entry : ImmersiveSettingsPolicy::numericKeys())
        s.insert(entry.page, d.doubleValue(entry.key));

    // The system and the updates.
    s.insert(QStringLiteral("openAtLogin"), m_c.launchesAtLogin ? m_c.launchesAtLogin() : false);
    UpdateFramework::StandardUpdaterController *updater = m_c.updates ? m_c.updates->controller() : nullptr;
    s.insert(QStringLiteral("autoUpdates"), updater ? updater->updater().automaticallyChecksForUpdates() : false);
    const QJsonValue analytics = d.value(ProductAnalytics::enabledKey);
    s.insert(QStringLiteral("analytics"), analytics.isBool() ? analytics.toBool() : true);
    const Preferences &reporterDefaults = m_c.diagnostics ? m_c.diagnostics->defaults() : d;
    s.insert(QStringLiteral("crashReports"), reporterDefaults.boolValue(DiagnosticsReporter::shareKey));
    s.insert(QStringLiteral("permissions"),
             m_c.privacy ? SettingsPrivacyPermission::snapshot(*m_c.privacy) : QJsonObject());
    s.insert(QStringLiteral("version"), m_c.updates ? m_c.updates->currentVersion() : UpdateController::missingValue);
    const bool checking = m_c.updates && std::holds_alternative<UpdateController::Checking>(m_c.updates->status());
    s.insert(QStringLiteral("checkingUpdate"), checking);
    s.insert(QStringLiteral("canCheckUpdate"),
             updater && updater->updater().canCheckForUpdates() && m_c.updates->isConfigured());
    s.insert(QStringLiteral("updateStatus"),
             m_c.updates ? updateStatusText(*m_c.updates) : QStringLiteral("No update feed configured."));

    // The window.
    s.insert(QStringLiteral("page"), pageName(selectedPane()));
    s.insert(QStringLiteral("sidebarVisible"), sidebarVisible(d));
    s.insert(QStringLiteral("appearance"),
             d.stringValue(DefaultsKey::settingsAppearance).value_or(QStringLiteral("dark")));

    // The account and the feedback note.
    QStringList names;
    for (const QString &key : {ProductOnboarding::firstNameKey, ProductOnboarding::lastNameKey}) {
        const QString name = d.stringValue(key).value_or(QString());
        if (!name.isEmpty())
            names << name;
    }
    s.insert(QStringLiteral("accountName"), names.isEmpty() ? QStringLiteral("Tessaline Account") : names.join(' '));
    const AuthStore::State state = m_c.auth ? m_c.auth->state() : AuthStore::State::signedOut();
    QString email;
    switch (state.kind) {
    case AuthStore::State::Case::signedOut:
        email = QStringLiteral("not signed in");
        break;
    case AuthStore::State::Case::signingIn:
        email = QStringLiteral("signing in…");
        break;
    case AuthStore::State::Case::signedIn:
        email = state.email.value_or(QStringLiteral("signed in"));
        break;
    case AuthStore::State::Case::failed:
        email = state.message;
        break;
    }
    s.insert(QStringLiteral("accountEmail"), email);
    s.insert(QStringLiteral("feedbackSignedIn"), state.isSignedIn());
    QJsonObject draft;
    if (const auto account = state.account()) {
        const auto stored = d.objectValue(feedbackDraftPrefix + *account);
        if (stored && stored->value(QLatin1String("id")).isString() && stored->value(QLatin1String("title")).isString()
            && stored->value(QLatin1String("message")).isString()) {
            const QUuid id(stored->value(QLatin1String("id")).toString());
            if (!id.isNull())
                draft = QJsonObject{{QStringLiteral("id"), uuidText(id)},
                                    {QStringLiteral("title"), stored->value(QLatin1String("title"))},
                                    {QStringLiteral("message"), stored->value(QLatin1String("message"))}};
        }
    }
    s.insert(QStringLiteral("feedbackDraft"), draft);

    // The hold keys, the voice and the assistant.
    const auto storedTrigger = [&d](const QString &key, HotkeyTrigger fallback) {
        const auto raw = d.stringValue(key);
        const HotkeyTrigger trigger = raw ? HotkeyTriggers::fromRawValue(*raw).value_or(fallback) : fallback;
        return ImmersiveSettingsPolicy::label(trigger).value_or(QString());
    };
    s.insert(QStringLiteral("assistantKey"), storedTrigger(DefaultsKey::voiceSearchTrigger, HotkeyTrigger::leftControl));
    s.insert(QStringLiteral("brackwelKey"), storedTrigger(DefaultsKey::dictationTrigger, HotkeyTrigger::fn));
    s.insert(QStringLiteral("imageModel"), QStringLiteral("gemini"));
    s.insert(QStringLiteral("responseFont"), d.stringValue(DefaultsKey::responseFont).value_or(QStringLiteral("system")));
    const auto voice = TTSVoices::fromRawValue(d.stringValue(DefaultsKey::ttsVoice).value_or(QString()));
    s.insert(QStringLiteral("voice"), TTSVoices::caseName(voice.value_or(TTSVoice::coral)));

    // Dictation.
    s.insert(QStringLiteral("cleanup"), QStringLiteral("onDevice"));
    s.insert(QStringLiteral("localVoiceStatus"), m_c.dictationSetup ? m_c.dictationSetup->message() : QString());
    s.insert(QStringLiteral("localVoiceReady"), m_c.dictationSetup && m_c.dictationSetup->isReady());
    s.insert(QStringLiteral("localVoicePreparing"), m_c.dictationSetup && m_c.dictationSetup->isPreparing());
    s.insert(QStringLiteral("dictatedWords"), d.integerValue(DefaultsKey::brackwelDictatedWords));
    s.insert(QStringLiteral("savedTime"), savedTimeText(d.doubleValue(DefaultsKey::brackwelSavedSeconds)));
    QJsonArray dictionary;
    for (const PersonalDictionaryTerm &term :
         DictationVocabulary::decode<PersonalDictionaryTerm>(DictationVocabulary::personalDictionaryKey, d)
             .value_or(std::vector<PersonalDictionaryTerm>{}))
        dictionary.append(QJsonObject{{QStringLiteral("id"), uuidText(term.id)}, {QStringLiteral("phrase"), term.phrase}});
    s.insert(QStringLiteral("dictionary"), dictionary);
    QJsonArray replacements;
    for (const DictationReplacement &replacement :
         DictationVocabulary::decode<DictationReplacement>(DictationVocabulary::replacementsKey, d)
             .value_or(std::vector<DictationReplacement>{}))
        replacements.append(QJsonObject{{QStringLiteral("id"), uuidText(replacement.id)},
                                        {QStringLiteral("spoken"), replacement.spoken},
                                        {QStringLiteral("written"), replacement.written}});
    s.insert(QStringLiteral("replacements"), replacements);

    // The proactive cards and the MCP servers.
    s.insert(QStringLiteral("senders"), d.stringValue(ProactivePreference::senders).value_or(QString()));
    QJsonArray servers;
    for (const QJsonValue &stored : d.arrayValue(MCPManager::serversKey).value_or(QJsonArray())) {
        const auto server = MCPServerConfig::fromJson(stored);
        if (!server)
            continue;
        servers.append(QJsonObject{{QStringLiteral("id"), uuidText(server->id)},
                                   {QStringLiteral("name"), server->name},
                                   {QStringLiteral("command"), server->command},
                                   {QStringLiteral("args"), server->arguments.join(' ')},
                                   {QStringLiteral("status"), server->enabled ? QStringLiteral("Enabled")
                                                                              : QStringLiteral("Disabled")}});
    }
    s.insert(QStringLiteral("servers"), servers);

    // Meeting notes.
    QJsonArray notes;
    QJsonArray transcript;
    if (m_c.notes) {
        const QDateTime now = m_c.clock.wallNow();
        for (const MeetingNote &note : m_c.notes->notes())
            notes.append(noteSummary(note, now));
        if (const auto selected = m_selectedNote ? m_c.notes->note(*m_selectedNote) : std::nullopt)
            for (const MeetingNote::Line &line : selected->lines)
                transcript.append(QJsonObject{
                    {QStringLiteral("time"), transcriptTime(line.offset)},
                    {QStringLiteral("speaker"),
                     line.speaker == MeetingNote::Speaker::me ? QStringLiteral("You") : QStringLiteral("Others")},
                    {QStringLiteral("text"), line.text}});
    }
    s.insert(QStringLiteral("notes"), notes);
    s.insert(QStringLiteral("notesSelected"), m_selectedNote ? uuidText(*m_selectedNote) : QString());
    s.insert(QStringLiteral("notesTranscript"), transcript);
    s.insert(QStringLiteral("notesSignedIn"), state.isSignedIn());

    // Connections.
    const QString calendarAccess =
        m_c.privacy ? accessText(m_c.privacy->status(Platform::PrivacyAccess::Kind::calendar))
                    : QStringLiteral("notDetermined");
    s.insert(QStringLiteral("appleCalendar"), QJsonObject{{QStringLiteral("access"), calendarAccess},
                                                          {QStringLiteral("enabled"), AppleCalendarPreference::isOn(d)}});
    s.insert(QStringLiteral("appleNotes"), QJsonObject{{QStringLiteral("enabled"), d.boolValue(AppleNotesPreference::enabledKey)},
                                                       {QStringLiteral("connecting"), m_appleNotesConnecting}});
    s.insert(QStringLiteral("appIcons"), QJsonObject{{QStringLiteral("calendar"), m_c.calendarIcon ? m_c.calendarIcon() : QString()},
                                                     {QStringLiteral("notes"), QString()}});
    QJsonObject managed{{QStringLiteral("available"), false},
                        {QStringLiteral("integrations"), QJsonArray()},
                        {QStringLiteral("accounts"), QJsonObject()},
                        {QStringLiteral("pending"), QJsonArray()},
                        {QStringLiteral("selected"), QJsonObject()},
                        {QStringLiteral("connecting"), QJsonArray()},
                        {QStringLiteral("error"), QString()}};
    if (m_c.managed) {
        const ManagedIntegrations &store = *m_c.managed;
        managed.insert(QStringLiteral("available"), store.available());
        QJsonArray integrations;
        for (const auto &entry : store.integrations())
            integrations.append(QJsonObject{{QStringLiteral("id"), entry.id},
                                            {QStringLiteral("title"), entry.title},
                                            {QStringLiteral("category"), entry.category},
                                            {QStringLiteral("description"), entry.description},
                                            {QStringLiteral("enabled"), entry.enabled}});
        managed.insert(QStringLiteral("integrations"), integrations);
        QJsonObject accounts;
        for (auto it = store.accounts().constBegin(); it != store.accounts().constEnd(); ++it) {
            QJsonArray list;
            for (const auto &account : it.value())
                list.append(QJsonObject{{QStringLiteral("id"), account.id},
                                        {QStringLiteral("status"), account.status},
                                        {QStringLiteral("label"), account.label}});
            accounts.insert(it.key(), list);
        }
        managed.insert(QStringLiteral("accounts"), accounts);
        QJsonArray pending;
        for (const auto &action : store.pending())
            pending.append(action.toJson());
        managed.insert(QStringLiteral("pending"), pending);
        QJsonObject selected;
        for (auto it = store.selections().constBegin(); it != store.selections().constEnd(); ++it)
            selected.insert(it.key(), it.value());
        managed.insert(QStringLiteral("selected"), selected);
        QStringList connecting(store.connecting().cbegin(), store.connecting().cend());
        connecting.sort();
        managed.insert(QStringLiteral("connecting"), QJsonArray::fromStringList(connecting));
        managed.insert(QStringLiteral("error"), store.errorText());
    }
    s.insert(QStringLiteral("managed"), managed);
    return s;
}

QString ImmersiveSettingsController::snapshotJSON() const
{
    return json(snapshot());
}

} // namespace Tessaline
