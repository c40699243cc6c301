#pragma once

#include <QDateTime>
#include <QString>

namespace Tessaline {

// One local file that the file index or the desktop's metadata index found.
struct IndexedFile
{
    // The name shown to the user (for a placeholder, the name of the file it
    // stands for).
    QString name;
    // Absolute path (for a placeholder, the path the downloaded file will have).
    QString path;
    // One of the FileCategory words.
    QString category;
    // 0 when unknown.
    qint64 sizeBytes = 0;
    // distantPast() when unknown.
    QDateTime modified = distantPast();
    QDateTime created = distantPast();

    // The date that stands for "unknown": the first day of year 1, UTC.
    [[nodiscard]] static QDateTime distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

    friend bool operator==(const IndexedFile &, const IndexedFile &) = default;
};

} // namespace Tessaline
