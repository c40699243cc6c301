#include "Tessaline/Diagnostics/CrashRecords.h"

#include "FileAccess/AtomicWrite.h"
#include "FileAccess/BoundedFile.h"
#include "FileAccess/WriteLeftovers.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Diagnostics/CrashReport.h"
#include "Tessaline/Diagnostics/CrashWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>

TESSALINE_LOGGING_CATEGORY(lcCrashRecords, "Diagnostics")

namespace Tessaline::CrashRecords {

namespace {

const QByteArray firstLine = QByteArrayLiteral("Tessaline crash record 1");

struct Frame
{
    QString image;
    QString symbol;
    QString offset;
    bool imageRelative = false;
    QString address;
};

struct Record
{
    QHash<QString, QString> fields;
    QList<Frame> frames;
};

QString demangled(const QString &symbol)
{
    const QByteArray mangled = symbol.toUtf8();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status),
                                                     &std::free);
    if (status != 0 || !name)
        return symbol;
    return QString::fromUtf8(name.get());
}

// One line of backtrace_symbols_fd: "image(symbol+0x1f) [0x…]",
// "image(+0x1f) [0x…]" or "[0x…]".
std::optional<Frame> readFrame(const QString &line)
{
    if (!line.endsWith(QLatin1Char(']')))
        return std::nullopt;
    const qsizetype bracket = line.lastIndexOf(QLatin1Char('['));
    if (bracket < 0)
        return std::nullopt;
    Frame frame;
    frame.address = line.mid(bracket + 1, line.size() - bracket - 2);
    const QString place = line.left(bracket).trimmed();
    if (place.isEmpty())
        return frame;
    if (!place.endsWith(QLatin1Char(')'))) {
        frame.image = place;
        return frame;
    }
    const qsizetype open = place.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return frame;
    frame.image = place.left(open);
    const QString inner = place.mid(open + 1, place.size() - open - 2);
    qsizetype sign = inner.lastIndexOf(QLatin1Char('+'));
    if (sign < 0)
        sign = inner.lastIndexOf(QLatin1Char('-'));
    if (sign < 0) {
        if (!inner.isEmpty())
            frame.symbol = demangled(inner);
        return frame;
    }
    frame.offset = inner.mid(sign);
    if (sign == 0)
        frame.imageRelative = true;
    else
        frame.symbol = demangled(inner.left(sign));
    return frame;
}

std::optional<Record> readRecord(const QByteArray &bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty() || lines.first() != firstLine)
        return std::nullopt;
    Record record;
    qsizetype index = 1;
    for (; index < lines.size(); ++index) {
        const QString line = QString::fromUtf8(lines[index]);
        if (line == QLatin1String("frames")) {
            ++index;
            break;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            record.fields.insert(line.left(equals), line.mid(equals + 1));
    }
    for (; index < lines.size(); ++index)
        if (const auto frame = readFrame(QString::fromUtf8(lines[index]).trimmed()))
            record.frames.append(*frame);
    return record;
}

std::optional<qint64> number(const Record &record, const QString &key)
{
    bool ok = false;
    const qint64 value = record.fields.value(key).toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// "1714558830.123456789" as a moment.
std::optional<QDateTime> moment(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    bool ok = false;
    const qint64 seconds = parts.value(0).toLongLong(&ok);
    if (!ok || parts.size() > 2)
        return std::nullopt;
    qint64 milliseconds = 0;
    if (parts.size() == 2) {
        const QString fraction = (parts[1] + QStringLiteral("000")).left(3);
        milliseconds = fraction.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + milliseconds, Qt::UTC);
}

QString fileDate(const QDateTime &moment, const QTimeZone &zone)
{
    return moment.toTimeZone(zone.isValid() ? zone : QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
}

} // namespace

QString signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return QStringLiteral("SIGSEGV");
    case SIGBUS: return QStringLiteral("SIGBUS");
    case SIGILL: return QStringLiteral("SIGILL");
    case SIGFPE: return QStringLiteral("SIGFPE");
    case SIGABRT: return QStringLiteral("SIGABRT");
    default: return QStringLiteral("SIG%1").arg(signal);
    }
}

QString terminationIndicator(int signal)
{
    QString description;
    switch (signal) {
    case SIGSEGV: description = QStringLiteral("Segmentation fault"); break;
    case SIGBUS: description = QStringLiteral("Bus error"); break;
    case SIGILL: description = QStringLiteral("Illegal instruction"); break;
    case SIGFPE: description = QStringLiteral("Floating point exception"); break;
    case SIGABRT: description = QStringLiteral("Aborted"); break;
    default: description = QStringLiteral("Signal"); break;
    }
    return QStringLiteral("%1: %2").arg(description).arg(signal);
}

QString faultKind(int signal, int code)
{
    switch (code) {
    case SI_USER: return QStringLiteral("SI_USER");
    case SI_QUEUE: return QStringLiteral("SI_QUEUE");
    case SI_TKILL: return QStringLiteral("SI_TKILL");
    case SI_KERNEL: return QStringLiteral("SI_KERNEL");
    default: break;
    }
    switch (signal) {
    case SIGSEGV:
        switch (code) {
        case SEGV_MAPERR: return QStringLiteral("SEGV_MAPERR");
        case SEGV_ACCERR: return QStringLiteral("SEGV_ACCERR");
        default: break;
        }
        break;
    case SIGBUS:
        switch (code) {
        case BUS_ADRALN: return QStringLiteral("BUS_ADRALN");
        case BUS_ADRERR: return QStringLiteral("BUS_ADRERR");
        case BUS_OBJERR: return QStringLiteral("BUS_OBJERR");
        default: break;
        }
        break;
    case SIGILL:
        switch (code) {
        case ILL_ILLOPC: return QStringLiteral("ILL_ILLOPC");
        case ILL_ILLOPN: return QStringLiteral("ILL_ILLOPN");
        case ILL_ILLADR: return QStringLiteral("ILL_ILLADR");
        case ILL_ILLTRP: return QStringLiteral("ILL_ILLTRP");
        case ILL_PRVOPC: return QStringLiteral("ILL_PRVOPC");
        case ILL_PRVREG: return QStringLiteral("ILL_PRVREG");
        case ILL_COPROC: return QStringLiteral("ILL_COPROC");
        case ILL_BADSTK: return QStringLiteral("ILL_BADSTK");
        default: break;
        }
        break;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: return QStringLiteral("FPE_INTDIV");
        case FPE_INTOVF: return QStringLiteral("FPE_INTOVF");
        case FPE_FLTDIV: return QStringLiteral("FPE_FLTDIV");
        case FPE_FLTOVF: return QStringLiteral("FPE_FLTOVF");
        case FPE_FLTUND: return QStringLiteral("FPE_FLTUND");
        case FPE_FLTRES: return QStringLiteral("FPE_FLTRES");
        case FPE_FLTINV: return QStringLiteral("FPE_FLTINV");
        case FPE_FLTSUB: return QStringLiteral("FPE_FLTSUB");
        default: break;
        }
        break;
    default:
        break;
    }
    return QStringLiteral("%1 code %2").arg(signalName(signal)).arg(code);
}

std::optional<Converted> convert(const QByteArray &bytes, const QTimeZone &zone)
{
    const auto record = readRecord(bytes);
    if (!record)
        return std::nullopt;
    const QString incident = record->fields.value(QStringLiteral("incident"));
    const QString bundle = record->fields.value(QStringLiteral("bundle"));
    const auto signal = number(*record, QStringLiteral("signal"));
    const auto crashedAt = moment(record->fields.value(QStringLiteral("time")));
    if (incident.isEmpty() || bundle.isEmpty() || !signal || !crashedAt)
        return std::nullopt;
    const int code = int(number(*record, QStringLiteral("code")).value_or(0));
    const QString process = record->fields.value(QStringLiteral("process"), QStringLiteral("Tessaline"));
    const QString address = record->fields.value(QStringLiteral("address"));

    QJsonArray images;
    QHash<QString, int> imageIndex;
    QJsonArray frames;
    for (const Frame &frame : record->frames) {
        QJsonObject entry;
        if (!frame.image.isEmpty()) {
            auto found = imageIndex.constFind(frame.image);
            if (found == imageIndex.cend()) {
                found = imageIndex.insert(frame.image, int(images.size()));
                images.append(QJsonObject{{QStringLiteral("name"), QFileInfo(frame.image).fileName()},
                                          {QStringLiteral("path"), frame.image}});
            }
            entry.insert(QStringLiteral("imageIndex"), *found);
        }
        if (!frame.symbol.isEmpty()) {
            entry.insert(QStringLiteral("symbol"), frame.symbol);
            if (!frame.offset.isEmpty())
                entry.insert(QStringLiteral("symbolLocation"), frame.offset);
        } else if (frame.imageRelative) {
            entry.insert(QStringLiteral("imageOffset"), frame.offset);
        }
        entry.insert(QStringLiteral("address"), frame.address);
        frames.append(entry);
    }

    QJsonObject thread{
        {QStringLiteral("triggered"), true},
        {QStringLiteral("name"), record->fields.value(QStringLiteral("thread"))},
        {QStringLiteral("frames"), frames},
    };
    if (const auto id = number(*record, QStringLiteral("thread_id")))
        thread.insert(QStringLiteral("id"), *id);

    const QString timestamp = CrashReport::formatTimestamp(*crashedAt, zone);
    const QJsonObject header{
        {QStringLiteral("app_name"), process},
        {QStringLiteral("name"), process},
        {QStringLiteral("timestamp"), timestamp},
        {QStringLiteral("app_version"), record->fields.value(QStringLiteral("app_version"))},
        {QStringLiteral("build_version"), record->fields.value(QStringLiteral("build"))},
        {QStringLiteral("bug_type"), CrashReport::crashBugType},
        {QStringLiteral("os_version"), record->fields.value(QStringLiteral("os_version"))},
        {QStringLiteral("bundleID"), bundle},
        {QStringLiteral("incident_id"), incident},
    };
    QJsonObject body{
        {QStringLiteral("procName"), process},
        {QStringLiteral("incident"), incident},
        {QStringLiteral("captureTime"), timestamp},
        {QStringLiteral("exception"),
         QJsonObject{{QStringLiteral("type"), faultKind(int(*signal), code)},
                     {QStringLiteral("signal"), signalName(int(*signal))},
                     {QStringLiteral("codes"), address},
                     {QStringLiteral("subtype"), QStringLiteral("at ") + address}}},
        {QStringLiteral("termination"),
         QJsonObject{{QStringLiteral("namespace"), QStringLiteral("SIGNAL")},
                     {QStringLiteral("code"), *signal},
                     {QStringLiteral("indicator"), terminationIndicator(int(*signal))}}},
        {QStringLiteral("faultingThread"), 0},
        {QStringLiteral("threads"), QJsonArray{thread}},
        {QStringLiteral("usedImages"), images},
    };
    if (const auto pid = number(*record, QStringLiteral("pid")))
        body.insert(QStringLiteral("pid"), *pid);
    if (const auto launched = number(*record, QStringLiteral("launched")))
        body.insert(QStringLiteral("procLaunch"),
                    CrashReport::formatTimestamp(QDateTime::fromSecsSinceEpoch(*launched, Qt::UTC), zone));

    Converted converted;
    converted.file = QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n'
                     + QJsonDocument(body).toJson(QJsonDocument::Indented);
    converted.crashedAt = *crashedAt;
    converted.processName = process;
    return converted;
}

QString fileNamePart(const QString &text)
{
    QString part;
    for (const QChar c : text) {
        if (part.size() == maximumNamePart)
            break;
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
            || c == u'-';
        part += plain ? c : QChar(u'_');
    }
    return part.isEmpty() ? QStringLiteral("Tessaline") : part;
}

int convertPending(const QString &folder, const QTimeZone &zone)
{
    const QDir directory(folder);
    for (const QString &leftover : removeWriteLeftovers(folder, [](const QString &name) {
             return name.endsWith(QLatin1String(".ips"));
         }))
        qCInfo(lcCrashRecords, "removed what an interrupted write left: %s", qUtf8Printable(leftover));
    // Every entry with a record's name, whatever it is: a link, a device, a
    // FIFO or a folder in its place is said and left as it is.
    const QStringList records = directory.entryList({QStringLiteral("*.") + CrashWriter::recordSuffix},
                                                    QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    const QString inside = QFileInfo(folder).canonicalFilePath();
    int written = 0;
    for (const QString &name : records) {
        const QString path = directory.filePath(name);
        if (path == CrashWriter::recordPath())
            continue;
        const auto read = readBoundedFile(path, FileBounds{maximumRecordSize, FileLinks::insideFolder, folder});
        if (!read) {
            if (read.error().failure != FileReadError::Failure::missing)
                TESSALINE_LOG_ERROR(lcCrashRecords, "a crash record is skipped and left as it is: %1", read.error().message());
            continue;
        }
        const QByteArray &bytes = *read;
        const auto converted = convert(bytes, zone);
        if (!converted) {
            TESSALINE_LOG_ERROR(lcCrashRecords, "a crash record does not read and is kept aside: %1", name);
            QFile::rename(path, path + QStringLiteral(".unreadable"));
            continue;
        }
        // The process's name comes from the record: only a plain part of it
        // goes into the name, and the file lands in the folder or nowhere.
        const QString stem = fileNamePart(converted->processName) + QLatin1Char('-') + fileDate(converted->crashedAt, zone);
        QString target = directory.filePath(stem + QStringLiteral(".ips"));
        for (int suffix = 2; QFileInfo(target).exists() || QFileInfo(target).isSymLink(); ++suffix)
            target = directory.filePath(stem + QStringLiteral("-%1.ips").arg(suffix));
        if (inside.isEmpty() || QFileInfo(QFileInfo(target).absolutePath()).canonicalFilePath() != inside) {
            TESSALINE_LOG_ERROR(lcCrashRecords, "a crash file would land outside the crash folder; not written: %1", name);
            continue;
        }
        // A name of the folder that nothing had: should a link take it
        // meanwhile, the link is replaced, never followed.
        if (const auto saved = writeFileAtomically(target, converted->file, {.links = WriteLinks::replaced}); !saved) {
            TESSALINE_LOG_ERROR(lcCrashRecords, "a crash file could not be written: %1", saved.error().detail);
            continue;
        }
        // The file's age is the crash's.
        QFile dated(target);
        if (dated.open(QIODevice::ReadWrite))
            dated.setFileTime(converted->crashedAt, QFileDevice::FileModificationTime);
        QFile::remove(path);
        ++written;
    }
    return written;
}

} // namespace Tessaline::CrashRecords
