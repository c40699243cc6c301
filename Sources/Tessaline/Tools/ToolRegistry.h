#pragma once

#include "Platform/Workspace.h"
#include "Tessaline/Backend/ProfilePreferences.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Features/Notes/AppleNotesService.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNote.h"
#include "Tessaline/Turn/AgentTypes.h"
#include "Tessaline/Turn/ConnectableApp.h"
#include "Tessaline/Turn/NotchWidget.h"
#include "Tessaline/Features/ScreenAwareness/ScreenAccessIntent.h"
#include "Tessaline/Features/ScreenAwareness/ScreenCaptureService.h"
#include "Tessaline/Features/ScreenAwareness/ScreenVision.h"
#include "Tessaline/Tools/MemoryChangeIntent.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include "Tessaline/Core/Coroutines.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Tessaline {

class AuthStore;
class Clock;
struct CalendarReadPayload;
class FileIndex;
class FocusTimerManager;
class ImageGenerating;
class ManagedIntegrations;
class MemoryStore;
class ScreenToolGate;
class WeatherService;

// Made with each turn's tools and shared by its "open_url" calls: the turn
// opens at most one web page. Any thread.
class BrowserOpenGate
{
public:
    // True exactly once: the first call opens the turn's one page.
    bool claim();

private:
    std::mutex m_mutex;
    bool m_hasOpened = false;
};

// What the tools of one turn are bound to: the question, its screen intent
// with the turn's own screen gate, and the conversation's services.
struct ToolTurn
{
    QString question;
    ScreenAccessIntent screenIntent = ScreenAccessIntent::none;
    std::shared_ptr<ScreenToolGate> screenGate;
    FocusTimerManager *focusTimer = nullptr;
    MemoryStore *memory = nullptr;
    AuthStore *auth = nullptr;
    // The app-connections tool's card maker, bound to this turn's question
    // and answer: the catalogue without a service, else that service's
    // connection card; no widget once the turn is cancelled or no longer
    // the latest answer. Main thread.
    std::function<QCoro::Task<std::optional<NotchWidget>>(std::optional<ConnectableApp>)> appConnectionsWidget;
    // The conversation's backend-managed app connections, which the
    // connected drafts' cards write through.
    std::shared_ptr<ManagedIntegrations> managed;
    // The turn's one web page.
    std::shared_ptr<BrowserOpenGate> browserGate;
    // The music service the question names, else the stored preference,
    // read when called. Main thread.
    std::function<std::optional<PreferredMusicService>()> musicService;
};

// The local tools the assistant may call, and the one way their handlers
// read the model's arguments.
//
// An instance holds the builders by tool name: the conversation decides
// which tools a turn offers and in which order; a tool's builder gives it its
// definition (what the model reads) and its handler, bound to the turn. A
// tool whose builder is not wired is listed by name and label only: without
// a definition the backend client does not offer it, so the model never
// calls it. Main thread.
//
// The static builders make one tool each: its name, activity label,
// definition (the text of its file among the bundled tool definitions,
// handed over unchanged) and handler. A handler reads its arguments with the
// readers below, answers every refusal with a sentence for the model and
// emits nothing then; otherwise it emits at most one widget (or its other
// event) and only then returns its text. Handlers never fail. They run in
// the turn on the main thread; blocking work (PDF text, file reads) goes to
// a worker thread. Services are captured weakly where they are objects:
// a service that is gone makes the handler answer as if nothing happened.
class ToolRegistry
{
public:
    using Builder = std::function<ToolSpec(const ToolTurn &)>;

    // Wires the tool `name`; a later builder for the same name replaces it.
    void add(const QString &name, Builder builder);
    [[nodiscard]] bool isWired(const QString &name) const { return m_builders.contains(name); }

    // The tool as this turn offers it. The activity label is the one the
    // turn's table gives unless the builder sets its own.
    [[nodiscard]] ToolSpec make(const QString &name, const QString &activityLabel, const ToolTurn &turn) const;

    // Argument readers. Each parses the argument bytes afresh; bytes that are
    // not a JSON object read as an empty one. None reports an error: a
    // missing or mistyped value is absent.

    // The JSON object of the arguments, or an empty one.
    [[nodiscard]] static QJsonObject argumentObject(const QByteArray &arguments);
    // A JSON string, unchanged (an empty string is a value).
    [[nodiscard]] static std::optional<QString> stringField(const QByteArray &arguments, const QString &key);
    // A number; a boolean (1 or 0); a string through numericText().
    [[nodiscard]] static std::optional<double> doubleField(const QByteArray &arguments, const QString &key);
    // A number's integer part (toward zero) when it lies within the 64-bit
    // range; a boolean (1 or 0); a string that is an optional sign and ASCII
    // digits, whole and within the range.
    [[nodiscard]] static std::optional<qint64> intField(const QByteArray &arguments, const QString &key);
    // Every element of an array in order: a string as it is, a number as its
    // plain decimal text, a boolean as "1" or "0", anything else as its
    // compact JSON text. Empty when the value is no array.
    [[nodiscard]] static QStringList stringsField(const QByteArray &arguments, const QString &key);
    // The numbers of an array: numbers and booleans as values, strings
    // through numericText(); other elements and unreadable strings dropped.
    [[nodiscard]] static QList<double> doublesField(const QByteArray &arguments, const QString &key);

    // The numeric-text rule: only the characters that count as numbers, the
    // full stop and the hyphen-minus are kept, in order, and what is left is
    // read whole as a C-locale decimal number ("$1,299.50" is 1299.5, "12%"
    // is 12, "1e5" is 15; "1.2.3", "5-10" and "n/a" are nothing). A numeral
    // of another script is kept and so is no C-locale number.
    [[nodiscard]] static std::optional<double> numericText(const QString &text);
    // The integer part of a JSON number or boolean, when it lies within the
    // 64-bit range; nothing for any other value.
    [[nodiscard]] static std::optional<qint64> integerPart(const QJsonValue &value);
    // A JSON number's plain decimal text as stringsField() writes it.
    [[nodiscard]] static QString plainNumber(const QJsonValue &number);

    // The text trimmed of spaces and tabs, when it reads as an http or https
    // address with a host; the trimmed text itself, not a normalised form.
    [[nodiscard]] static std::optional<QString> webURL(const std::optional<QString> &text);
    // A short date for result lists, in the locale's calendar and the zone:
    // "h:mm a" on the day of `now`, "d MMM" within its year, "d MMM yyyy"
    // before or after.
    [[nodiscard]] static QString obsidianDate(const QDateTime &date, const QDateTime &now,
                                              const QLocale &locale = QLocale(),
                                              const QTimeZone &timeZone = QTimeZone::systemTimeZone());

    // Numbers in result texts: the shortest decimal form that reads back as
    // the same value, a whole value keeping ".0" ("42.0", "0.5"); from 10^16
    // and below 10^-4 the shortest exponent form ("1e+16"); what is not
    // finite as "inf", "-inf" or "nan".
    [[nodiscard]] static QString numberText(double value);
    // Rounded half away from zero to a whole number in plain digits; a
    // value that is not finite, or too large for a 64-bit integer, is
    // written in its shortest form instead.
    [[nodiscard]] static QString roundedText(double value);

    // The bundled definition of the tool `name`, as its file holds it;
    // empty when there is none.
    [[nodiscard]] static QString definition(const QString &name);

    // Chart tools: numbers the model already knows, drawn under the answer.
    [[nodiscard]] static ToolSpec showChart(Clock &clock);
    [[nodiscard]] static ToolSpec showBars(Clock &clock);
    [[nodiscard]] static ToolSpec showPie(Clock &clock);
    [[nodiscard]] static ToolSpec showProgress(Clock &clock);
    [[nodiscard]] static ToolSpec showScore(Clock &clock);

    // Layout tools. The tiles report clicks to `conversation` (a
    // WidgetConversation).
    [[nodiscard]] static ToolSpec showTable(Clock &clock);
    [[nodiscard]] static ToolSpec showTiles(QPointer<QObject> conversation);
    [[nodiscard]] static ToolSpec showSteps(Clock &clock);
    [[nodiscard]] static ToolSpec showCalendarGrid(Clock &clock);
    [[nodiscard]] static ToolSpec showWeather(Clock &clock, std::shared_ptr<WeatherService> weather);

    // The remembered facts, the focus timer and generated pictures.
    [[nodiscard]] static ToolSpec rememberFact(MemoryStore &memory);
    [[nodiscard]] static ToolSpec forgetFact(MemoryStore &memory);
    [[nodiscard]] static ToolSpec startFocusTimer(FocusTimerManager &timer);
    [[nodiscard]] static ToolSpec cancelFocusTimer(FocusTimerManager &timer);
    [[nodiscard]] static ToolSpec focusTimerStatus(FocusTimerManager &timer);
    [[nodiscard]] static ToolSpec generateImage(std::shared_ptr<ImageGenerating> images);

    // The user's own files in Documents, Downloads and Desktop. The file
    // list's Attach reaches `conversation` (a WidgetConversation).
    [[nodiscard]] static ToolSpec findFiles(FileIndex &files, Clock &clock, QPointer<QObject> conversation);
    [[nodiscard]] static ToolSpec attachFile(FileIndex &files, Clock &clock);
    // The text of every page of the PDF at `path`, trimmed; empty when it
    // cannot be opened, has none, or is still being read when `limit` (whole
    // seconds, on the clock) has passed. The PDF library reads it in a child
    // process (`pdfReader()`), so no document can keep a thread of ours, or
    // the library's one lock, busy for ever. Main thread.
    [[nodiscard]] static QCoro::Task<QString> extractPDFText(Clock &clock, QString path,
                                                             Duration limit = pdfReadingLimit);
    // The same for a PDF's bytes.
    [[nodiscard]] static QCoro::Task<QString> extractPDFText(Clock &clock, QByteArray bytes,
                                                             Duration limit = pdfReadingLimit);
    // Long enough for the text of a book-length PDF on a slow computer.
    static constexpr Duration pdfReadingLimit = std::chrono::seconds(20);
    // The PDF program: tessaline-pdf in ../libexec/tessaline/ from this
    // program's folder.
    [[nodiscard]] static QString pdfReader();
    // What the PDF program needs of our environment: the locale, a home and
    // a scratch folder, and the sanitizers' settings of a sanitized build (so
    // that the child reports and suppresses like its parent). Nothing else,
    // no secret.
    [[nodiscard]] static QProcessEnvironment pdfReaderEnvironment();

    // The calendar tools over the application's calendar service, which
    // outlives every card. The cards report to `conversation` (a
    // WidgetConversation).
    [[nodiscard]] static ToolSpec getCalendarEvents(CalendarService &calendar, QPointer<QObject> conversation = {});
    [[nodiscard]] static ToolSpec createCalendarEvent(CalendarService &calendar, QPointer<QObject> conversation = {});
    [[nodiscard]] static ToolSpec editCalendarEvent(CalendarService &calendar, QPointer<QObject> conversation = {});
    [[nodiscard]] static ToolSpec deleteCalendarEvent(CalendarService &calendar, QPointer<QObject> conversation = {});
    // Earliest first (equal starts keep their order), each title (ignoring
    // case) at one start minute once: the first stays.
    [[nodiscard]] static QList<CalendarService::EventSummary> mergeCalendarEvents(QList<CalendarService::EventSummary> events);
    // The event list: "Next 24 hours" for one day, else "Next N days".
    [[nodiscard]] static CalendarReadPayload calendarReadPayload(const QList<CalendarService::EventSummary> &events,
                                                                 int days, const WidgetIcon &icon);
    // "Mon 26 Oct, 06:00–07:00", or "Mon 26 Oct, all day", in the user's
    // language and the zone.
    [[nodiscard]] static QString calendarWhen(const CalendarService::EventDetails &event, const QTimeZone &timeZone);

    // The notes tools. The cards report to `conversation`.
    [[nodiscard]] static ToolSpec searchAppleNotes(std::shared_ptr<AppleNotesService> notes);
    [[nodiscard]] static ToolSpec readAppleNote(std::shared_ptr<AppleNotesService> notes);
    [[nodiscard]] static ToolSpec createAppleNote(std::shared_ptr<AppleNotesService> notes,
                                                  QPointer<QObject> conversation = {});
    [[nodiscard]] static ToolSpec appendAppleNote(std::shared_ptr<AppleNotesService> notes,
                                                  QPointer<QObject> conversation = {});
    // The search's result text: one line per note with its "[id: …]", the
    // edit date as "d MMM yyyy" in the user's language and the zone.
    [[nodiscard]] static QString describeNotes(const QList<AppleNotesService::NoteSummary> &notes, const QString &query,
                                               const QTimeZone &timeZone = QTimeZone::systemTimeZone());
    // The note cards' writes: the sentence each card shows.
    [[nodiscard]] static QCoro::Task<QString> saveNewNote(std::shared_ptr<AppleNotesService> notes, QString title,
                                                          QString body, std::optional<QString> folder);
    [[nodiscard]] static QCoro::Task<QString> saveAddition(std::shared_ptr<AppleNotesService> notes, QString noteID,
                                                           QString noteTitle, QString text);

    // The meeting tools over the stored meeting notes, which the provider
    // gives afresh on each call (main thread). The result list reports to
    // `conversation` (a WidgetConversation); its rows are meeting-note links.
    using MeetingNotesProvider = std::function<QCoro::Task<QList<MeetingNote>>()>;
    [[nodiscard]] static ToolSpec searchMeetingNotes(MeetingNotesProvider notes, QPointer<Clock> clock,
                                                     QPointer<QObject> conversation = {});
    [[nodiscard]] static ToolSpec readMeetingNotes(MeetingNotesProvider notes, QPointer<Clock> clock);

    // The connected drafts: a Gmail message and a Google Calendar event on
    // editable cards, written by the card through `managed` (which the card
    // keeps alive), one request id per card. Nothing without a store.
    [[nodiscard]] static ToolSpec draftConnectedEmail(std::shared_ptr<ManagedIntegrations> managed,
                                                      QPointer<QObject> conversation = {});
    [[nodiscard]] static ToolSpec draftConnectedCalendarEvent(std::shared_ptr<ManagedIntegrations> managed,
                                                              QPointer<QObject> conversation = {});

    // The app catalogue or one app's connection card as the answer, made by
    // the turn's maker on the main thread.
    using AppConnectionsWidgetMaker =
        std::function<QCoro::Task<std::optional<NotchWidget>>(std::optional<ConnectableApp>)>;
    [[nodiscard]] static ToolSpec showAppConnections(AppConnectionsWidgetMaker makeWidget);
    // Built at run time: its "enum" lists every connectable app's id in
    // order; compact JSON.
    [[nodiscard]] static QString appConnectionsDefinition();

    // One web page per turn in the default browser.
    [[nodiscard]] static ToolSpec openURL(std::shared_ptr<BrowserOpenGate> gate, Platform::Workspace &workspace);
    // An installed application by name, started from its own entry.
    [[nodiscard]] static ToolSpec openApp(Platform::Workspace &workspace);
    // The first application whose lower-cased name equals the trimmed,
    // lower-cased name, else the first it begins, else the first that
    // contains it, in the order given; nothing for a blank name.
    [[nodiscard]] static std::optional<Platform::Workspace::Application>
    findApplication(const QString &name, const QList<Platform::Workspace::Application> &applications);
    // What "play_music" works with in a turn.
    struct MusicTurn
    {
        Platform::Workspace *workspace = nullptr;
        // The service to use (see ToolTurn::musicService).
        std::function<std::optional<PreferredMusicService>()> service;
        std::shared_ptr<ScreenToolGate> screenGate;
        // The on-screen guide's handler, for a turn that asked for one.
        ToolSpec::Handler guide;
    };
    [[nodiscard]] static ToolSpec playMusic(MusicTurn music);

    // What the screen tools work with: the account for the vision service
    // and the guide, the clock of the settle pause, the screenshot, the
    // vision service and the screen-recording check.
    struct ScreenServices
    {
        AuthStore *auth = nullptr;
        QPointer<Clock> clock;
        std::function<QCoro::Task<std::optional<ScreenCapture>>(int maxLongEdge)> capture;
        std::function<QCoro::Task<std::expected<ScreenAnalysis, QString>>(QByteArray png, QString question,
                                                                          AuthStore *auth, bool gathering)>
            analyze;
        std::function<bool()> screenRecordingGranted;

        // The display under the pointer through the application's capture
        // service (none when `capture` gives none), the backend's vision
        // service.
        [[nodiscard]] static ScreenServices standard(AuthStore *auth, Clock *clock,
                                                     std::function<ScreenCaptureService *()> capture);
    };
    // One read of the screen per turn resolved for reading; its activity
    // label is drawn at random when the tool is made.
    [[nodiscard]] static ToolSpec readScreen(ScreenServices services, std::shared_ptr<ScreenToolGate> gate);
    // One on-screen guide per turn resolved for guidance.
    [[nodiscard]] static ToolSpec guideScreenTask(ScreenServices services, std::shared_ptr<ScreenToolGate> gate);
    // The guide's handler, which "play_music" also calls for its turn.
    [[nodiscard]] static QCoro::Task<QString> guideCall(ScreenServices services, std::shared_ptr<ScreenToolGate> gate,
                                                        QByteArray arguments, ToolContext context);

private:
    QHash<QString, Builder> m_builders;
};

// Whether a request asks outright to open a web page ("open GitHub", "find
// flights in my browser", "show me the website"), unless it says not to.
namespace BrowserOpenIntent {
[[nodiscard]] bool isExplicit(const QString &request);
} // namespace BrowserOpenIntent

} // namespace Tessaline
