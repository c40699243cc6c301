#pragma once

#include "Tessaline/Turn/AgentTypes.h"
#include "Tessaline/Turn/ConnectableApp.h"
#include "Tessaline/Turn/NotchWidget.h"
#include "Tessaline/Features/ScreenAwareness/ScreenAccessIntent.h"
#include "Tessaline/Tools/MemoryChangeIntent.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include "Tessaline/Core/Coroutines.h"

#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

class AuthStore;
class Clock;
class FileIndex;
class FocusTimerManager;
class ImageGenerating;
class MemoryStore;
class ScreenToolGate;
class WeatherService;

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
    [[nodiscard]] static ToolSpec attachFile(FileIndex &files);
    // The text of every page of the PDF at `path`, trimmed; empty when it
    // cannot be opened or has none. Blocking.
    [[nodiscard]] static QString extractPDFText(const QString &path);

private:
    QHash<QString, Builder> m_builders;
};

// Whether a request asks outright to open a web page.
namespace BrowserOpenIntent {
// The pattern comes with the browser tool; until then no request asks.
[[nodiscard]] bool isExplicit(const QString &request);
} // namespace BrowserOpenIntent

} // namespace Tessaline
