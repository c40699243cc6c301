#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace Tessaline::Testing {

// Captures every log line written while it lives (all categories, all
// levels, whatever the logging rules say), then restores the previous sink.
class LogCapture
{
public:
    struct Line
    {
        QtMsgType type;
        QString category;
        QString message;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    [[nodiscard]] QList<Line> lines() const;
    [[nodiscard]] QList<Line> linesIn(const QString &category) const;
    [[nodiscard]] bool contains(const QString &category, const QString &fragment) const;
    // Every message text, for checks that nothing secret was written.
    [[nodiscard]] QString allText() const;
    void clear();
};

} // namespace Tessaline::Testing
