#include "LogCapture.h"

#include <QLoggingCategory>
#include <QMutex>

namespace Tessaline::Testing {

namespace {
QMutex mutex;
QList<LogCapture::Line> captured;
QtMessageHandler previousHandler = nullptr;
QLoggingCategory::CategoryFilter previousFilter = nullptr;
int depth = 0;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        const QMutexLocker lock(&mutex);
        captured.append({type, QString::fromLatin1(context.category ? context.category : "default"), message});
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

void enableEverything(QLoggingCategory *category)
{
    category->setEnabled(QtDebugMsg, true);
    category->setEnabled(QtInfoMsg, true);
    category->setEnabled(QtWarningMsg, true);
    category->setEnabled(QtCriticalMsg, true);
}
} // namespace

LogCapture::LogCapture()
{
    const QMutexLocker lock(&mutex);
    if (depth++ == 0) {
        captured.clear();
        previousHandler = qInstallMessageHandler(handler);
        previousFilter = QLoggingCategory::installFilter(enableEverything);
    }
}

LogCapture::~LogCapture()
{
    const QMutexLocker lock(&mutex);
    if (--depth == 0) {
        qInstallMessageHandler(previousHandler);
        QLoggingCategory::installFilter(previousFilter);
    }
}

QList<LogCapture::Line> LogCapture::lines() const
{
    const QMutexLocker lock(&mutex);
    return captured;
}

QList<LogCapture::Line> LogCapture::linesIn(const QString &category) const
{
    QList<Line> result;
    for (const Line &line : lines())
        if (line.category == category)
            result.append(line);
    return result;
}

bool LogCapture::contains(const QString &category, const QString &fragment) const
{
    for (const Line &line : linesIn(category))
        if (line.message.contains(fragment))
            return true;
    return false;
}

QString LogCapture::allText() const
{
    QStringList texts;
    for (const Line &line : lines())
        texts << line.message;
    return texts.join(u'\n');
}

void LogCapture::clear()
{
    const QMutexLocker lock(&mutex);
    captured.clear();
}

} // namespace Tessaline::Testing
