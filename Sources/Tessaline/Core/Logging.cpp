#include "Tessaline/Core/Logging.h"

#include <deque>
#include <mutex>

namespace Tessaline::Logging {

namespace {

struct Store
{
    std::mutex mutex;
    std::deque<Entry> entries;
};

// Made on first use, so a line logged while static objects are built still
// finds it; never destroyed, so one logged while they are torn down does too.
Store &store()
{
    static Store *const instance = new Store;
    return *instance;
}

} // namespace

void Recorder::record(Entry entry)
{
    Store &s = store();
    const std::lock_guard lock(s.mutex);
    s.entries.push_back(std::move(entry));
    while (qsizetype(s.entries.size()) > capacity)
        s.entries.pop_front();
}

std::vector<Entry> Recorder::entries(const QDateTime &since)
{
    Store &s = store();
    const std::lock_guard lock(s.mutex);
    std::vector<Entry> result;
    for (const Entry &entry : s.entries)
        if (!since.isValid() || entry.at >= since)
            result.push_back(entry);
    return result;
}

void Recorder::clear()
{
    Store &s = store();
    const std::lock_guard lock(s.mutex);
    s.entries.clear();
}

QString shortCategory(const char *categoryName)
{
    static const QByteArray prefix = QByteArrayLiteral(TESSALINE_LOG_DOMAIN ".");
    const QByteArray name(categoryName ? categoryName : "");
    if (name.startsWith(prefix) && name.size() > prefix.size())
        return QString::fromUtf8(name.mid(prefix.size()));
    return QString::fromUtf8(name);
}

void writeLine(const QLoggingCategory &category, Level level, const char *file, int line, const char *function,
               const char *format, const QString &text)
{
    Recorder::record({QDateTime::currentDateTimeUtc(), shortCategory(category.categoryName()), QString::fromUtf8(format),
                      level});
    const QMessageLogger logger(file, line, function, category.categoryName());
    if (level == Level::fault) {
        if (category.isCriticalEnabled())
            logger.critical("%s", qUtf8Printable(text));
    } else if (category.isWarningEnabled()) {
        logger.warning("%s", qUtf8Printable(text));
    }
}

} // namespace Tessaline::Logging
