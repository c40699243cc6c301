#pragma once

#include <QDateTime>
#include <QDebug>
#include <QLoggingCategory>
#include <QString>

#include <concepts>
#include <type_traits>
#include <vector>

// Every component logs under its own category "com.marrowfinches.tessaline.<Category>",
// so that QT_LOGGING_RULES can switch a single room on:
//
//   TESSALINE_LOGGING_CATEGORY(lcNotchWindow, "NotchWindow")   // in the .cpp
//
// User text is logged only as its length; tokens, codes and secrets never.
#define TESSALINE_LOG_DOMAIN "com.marrowfinches.tessaline"
#define TESSALINE_LOGGING_CATEGORY(name, category) Q_LOGGING_CATEGORY(name, TESSALINE_LOG_DOMAIN "." category)
#define TESSALINE_DECLARE_LOGGING_CATEGORY(name) Q_DECLARE_LOGGING_CATEGORY(name)

// Errors and faults go through these two, never through qCWarning or
// qCCritical: a template with QString::arg placeholders and its values,
//
//   TESSALINE_LOG_ERROR(lcKeychain, "reading %1 failed with status %2", account, status);
//   TESSALINE_LOG_FAULT(lcNotchWindow, "the notch view did not load: %1", error);
//
// The filled line is written through the category (an error as a warning, a
// fault as critical) and the template alone is recorded for the diagnostics
// tally, so the values never leave the machine.
#define TESSALINE_LOG_ERROR(category, format, ...)                                                                     \
    ::Tessaline::Logging::write(category(), ::Tessaline::Logging::Level::error, QT_MESSAGELOG_FILE,                  \
                                QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC, format __VA_OPT__(, ) __VA_ARGS__)
#define TESSALINE_LOG_FAULT(category, format, ...)                                                                     \
    ::Tessaline::Logging::write(category(), ::Tessaline::Logging::Level::fault, QT_MESSAGELOG_FILE,                  \
                                QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC, format __VA_OPT__(, ) __VA_ARGS__)

namespace Tessaline::Logging {

enum class Level {
    error,
    fault,
};

// One error or fault as the recorder keeps it: when, under which category
// (without the domain prefix: "Backend"), the template before its values
// were filled in, and the level.
struct Entry
{
    QDateTime at;
    QString category;
    QString format;
    Level level = Level::error;

    friend bool operator==(const Entry &, const Entry &) = default;
};

// The process-wide record of the errors and faults logged through the
// facade: the newest `capacity` entries, oldest first. Any thread may record
// and read.
class Recorder
{
public:
    static constexpr qsizetype capacity = 4000;

    static void record(Entry entry);
    // The entries recorded at or after `since`, oldest first.
    [[nodiscard]] static std::vector<Entry> entries(const QDateTime &since);
    // Forgets everything (tests).
    static void clear();
};

// The category as the recorder names it: the part after
// "com.marrowfinches.tessaline.", or the whole name of another domain.
[[nodiscard]] QString shortCategory(const char *categoryName);

// One value as it appears in a logged line.
template<typename T>
[[nodiscard]] QString argumentText(const T &value)
{
    if constexpr (std::is_same_v<T, bool>)
        return value ? QStringLiteral("true") : QStringLiteral("false");
    else if constexpr (std::is_convertible_v<const T &, QString>)
        return QString(value);
    else if constexpr (std::is_same_v<T, QByteArray>)
        return QString::fromUtf8(value);
    else if constexpr (std::is_enum_v<T>)
        return QString::number(static_cast<std::underlying_type_t<T>>(value));
    else if constexpr (std::is_arithmetic_v<T>)
        return QString::number(value);
    else {
        QString text;
        QDebug(&text).noquote().nospace() << value;
        return text;
    }
}

void writeLine(const QLoggingCategory &category, Level level, const char *file, int line, const char *function,
               const char *format, const QString &text);

template<typename... Args>
void write(const QLoggingCategory &category, Level level, const char *file, int line, const char *function,
           const char *format, const Args &...args)
{
    QString text = QString::fromUtf8(format);
    if constexpr (sizeof...(Args) > 0)
        text = text.arg(argumentText(args)...);
    writeLine(category, level, file, line, function, format, text);
}

} // namespace Tessaline::Logging
