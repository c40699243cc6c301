// The file tools: the user's own files in Documents, Downloads and Desktop,
// found by name and content, and one of them pulled into the conversation.
#include "Tessaline/Tools/ToolRegistry.h"

#include "Tessaline/Conversation/Widgets/FileListWidgets.h"
#include "Tessaline/Core/Characters.h"
#include "Tessaline/Core/IcuText.h"
#include "Tessaline/Features/Files/FileIndex.h"
#include "Tessaline/Features/Notes/ScriptRunner.h"
#include "Tessaline/Tools/ToolHandling.h"
#include "Tessaline/Turn/AttachmentLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <memory>

namespace Tessaline {

namespace {

using R = ToolRegistry;

constexpr qint64 secondsPerDay = 86400;
constexpr int defaultLimit = 15;
constexpr int largestLimit = 40;
constexpr qsizetype pdfTextLimit = 60000;

// The earliest modification time for files of the last `days` days; an
// amount of days no date can hold keeps every file (or, backwards, none).
QDateTime earliestModification(qint64 days, const QDateTime &now)
{
    qint64 seconds = 0;
    if (!__builtin_mul_overflow(days, secondsPerDay, &seconds)) {
        const QDateTime since = now.addSecs(-seconds);
        if (since.isValid() && (seconds >= 0 ? since <= now : since >= now))
            return since;
    }
    return days > 0 ? IndexedFile::distantPast() : QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
}

// The medium date style of the user's locale, without a time.
QString mediumDate(const QDateTime &date)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(QLocale().bcp47Name().toLatin1().constData(), status);
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, U_SUCCESS(status) ? locale : icu::Locale::getRoot()));
    if (!format)
        return date.date().toString(Qt::ISODate);
    format->adoptTimeZone(icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(QTimeZone::systemTimeZoneId()))));
    icu::UnicodeString out;
    format->format(UDate(date.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

// The model's list of what was found: compact JSON, with "/" written as
// "\/" (inside strings, the only place a slash occurs).
QString filesJSON(const QList<IndexedFile> &files)
{
    QJsonArray list;
    for (const IndexedFile &file : files) {
        list.append(QJsonObject{{QStringLiteral("name"), file.name},
                                {QStringLiteral("path"), file.path},
                                {QStringLiteral("type"), file.category},
                                {QStringLiteral("modified"), mediumDate(file.modified)},
                                {QStringLiteral("size_kb"), file.sizeBytes < 1024 ? 1 : file.sizeBytes / 1024}});
    }
    QString text = QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
    text.replace(QLatin1Char('/'), QStringLiteral("\\/"));
    return text;
}

QString deniedNames(const QStringList &denied)
{
    return denied.join(QStringLiteral(" and "));
}

QCoro::Task<QString> findFilesCall(QPointer<FileIndex> files, QPointer<Clock> clock, QPointer<QObject> conversation,
                                   QByteArray arguments, ToolContext context)
{
    const std::optional<QString> query = R::stringField(arguments, QStringLiteral("query"));
    const std::optional<QString> category = R::stringField(arguments, QStringLiteral("category"));
    const std::optional<qint64> askedLimit = R::intField(arguments, QStringLiteral("limit"));
    const int limit = askedLimit ? int(std::clamp<qint64>(*askedLimit, 1, largestLimit)) : defaultLimit;
    const QDateTime now = ToolHandling::now(clock).wall;
    std::optional<QDateTime> since;
    if (const auto days = R::intField(arguments, QStringLiteral("days")))
        since = earliestModification(*days, now);
    if (!files)
        co_return QStringLiteral("No matching files found in Documents, Downloads, or Desktop.");

    const QList<IndexedFile> found = co_await files->searchEverywhere(query, category, since, limit);
    if (!files)
        co_return QStringLiteral("No matching files found in Documents, Downloads, or Desktop.");
    const QStringList denied = files->deniedRoots();

    if (found.isEmpty()) {
        if (denied.isEmpty())
            co_return QStringLiteral("No matching files found in Documents, Downloads, or Desktop.");
        const QString names = deniedNames(denied);
        co_return QStringLiteral("I don't have permission to read your %1 folder yet, so I can't search it. Tell the "
                                 "user to grant access in the folder's permissions (let their account read %1), then "
                                 "ask again.")
            .arg(names);
    }

    FileListPayload payload;
    payload.title = query ? QStringLiteral("Files matching “") + *query + QStringLiteral("”") : QStringLiteral("Recent files");
    for (const IndexedFile &file : found)
        payload.items << FileListPayload::Item{QUuid::createUuid(), file.name,       file.path,
                                               file.category,       file.sizeBytes, file.modified};
    payload.createdAt = now;
    payload.conversation = conversation;
    context.emit(AgentEvent::widget(NotchWidget::make(std::move(payload))));

    QString text = filesJSON(found);
    if (!denied.isEmpty())
        text += QStringLiteral("\n\n(Note: the ") + deniedNames(denied)
                + QStringLiteral(" folder isn't readable — access not granted — so these results are from the other "
                                 "folder only.)");
    co_return text;
}

QCoro::Task<QString> attachFileCall(QPointer<FileIndex> files, QPointer<Clock> clock, QByteArray arguments,
                                    ToolContext context)
{
    const auto path = R::stringField(arguments, QStringLiteral("path"));
    if (!path || path->isEmpty())
        co_return QStringLiteral("Missing file path.");
    const QString notAllowed =
        QStringLiteral("That path isn't inside Documents, Downloads, or Desktop, so I can't open it.");
    // Resolved once: the path checked is the path read, so a link swapped
    // in between cannot lead outside the folders. A file that is not there
    // (renamed or deleted since it was found) is judged by where it was,
    // and nothing is read.
    const QString resolved = QFileInfo(*path).canonicalFilePath();
    if (!files || !files->isAllowed(resolved.isEmpty() ? *path : resolved))
        co_return notAllowed;
    const QString name = QFileInfo(*path).fileName();
    const QString unreadable = QStringLiteral("Couldn't read ") + name + QStringLiteral(" — the format may be unsupported.");
    if (resolved.isEmpty())
        co_return unreadable;

    QFuture<std::optional<Attachment>> loading =
        QtConcurrent::run([resolved] { return AttachmentLoader::load(QUrl::fromLocalFile(resolved)); });
    std::optional<Attachment> attachment = co_await loading;
    if (!attachment)
        co_return unreadable;
    attachment->filename = name;
    context.emit(AgentEvent::attachmentAdded(*attachment));

    switch (attachment->kind) {
    case Attachment::Kind::image:
        if (!attachment->base64)
            co_return QStringLiteral("Found ") + name + QStringLiteral(" but couldn't read its image data.");
        context.attachImage(*attachment->base64, attachment->mediaType);
        co_return QStringLiteral("Attached ") + name
            + QStringLiteral(" as an image below — look at it and answer based on what you see.");
    case Attachment::Kind::pdf: {
        QString text;
        if (clock) {
            QCoro::Task<QString> reading = ToolRegistry::extractPDFText(*clock, resolved);
            text = co_await reading;
        }
        if (text.isEmpty())
            co_return QStringLiteral("Attached ") + name
                + QStringLiteral(" (a PDF). It has no selectable text — it's likely scanned images. Ask the user to "
                                 "drag it onto the notch if they need it read visually.");
        co_return QStringLiteral("Attached ") + name + QStringLiteral(". Extracted text:\n\n")
            + Characters::prefix(text, pdfTextLimit);
    }
    case Attachment::Kind::text:
        break;
    }
    co_return QStringLiteral("Attached ") + name + QStringLiteral(". Its contents:\n\n")
        + attachment->text.value_or(QString());
}

} // namespace

ToolSpec ToolRegistry::findFiles(FileIndex &files, Clock &clock, QPointer<QObject> conversation)
{
    return ToolHandling::bundledTool(
        QStringLiteral("find_files"), QStringLiteral("Searching your files…"),
        [files = QPointer(&files), clock = QPointer(&clock), conversation](QByteArray arguments, ToolContext context) {
            return findFilesCall(files, clock, conversation, std::move(arguments), std::move(context));
        });
}

ToolSpec ToolRegistry::attachFile(FileIndex &files, Clock &clock)
{
    return ToolHandling::bundledTool(
        QStringLiteral("attach_file"), QStringLiteral("Opening the file…"),
        [files = QPointer(&files), clock = QPointer(&clock)](QByteArray arguments, ToolContext context) {
            return attachFileCall(files, clock, std::move(arguments), std::move(context));
        });
}

namespace {

// One run of the PDF program: its text, or nothing when it failed, did not
// start, or was stopped at the limit.
QCoro::Task<QString> readWithPdfReader(Clock &clock, QStringList arguments, QByteArray input, Duration limit)
{
    arguments.prepend(QStringLiteral("text"));
    ScriptRunner::Invocation invocation{ToolRegistry::pdfReader(), std::move(arguments), std::move(input), limit,
                                        ToolRegistry::pdfReaderEnvironment()};
    QCoro::Task<std::expected<QString, AppleNotesFailure>> running = ScriptRunner::run(clock, std::move(invocation));
    const std::expected<QString, AppleNotesFailure> read = co_await running;
    if (!read)
        co_return QString();
    co_return *read;
}

} // namespace

QProcessEnvironment ToolRegistry::pdfReaderEnvironment()
{
    static const QStringList names = {
        QStringLiteral("HOME"),         QStringLiteral("TMPDIR"),       QStringLiteral("LANG"),
        QStringLiteral("LC_ALL"),       QStringLiteral("LC_CTYPE"),     QStringLiteral("ASAN_OPTIONS"),
        QStringLiteral("LSAN_OPTIONS"), QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("LD_PRELOAD")};
    return ScriptRunner::environmentOf(names);
}

QString ToolRegistry::pdfReader()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/tessaline/tessaline-pdf"));
}

QCoro::Task<QString> ToolRegistry::extractPDFText(Clock &clock, QString path, Duration limit)
{
    // No path is no file; any other goes absolute, so the program never
    // takes it for an option.
    if (path.isEmpty())
        co_return QString();
    QStringList arguments(QFileInfo(path).absoluteFilePath());
    QCoro::Task<QString> reading = readWithPdfReader(clock, std::move(arguments), QByteArray(), limit);
    co_return co_await reading;
}

QCoro::Task<QString> ToolRegistry::extractPDFText(Clock &clock, QByteArray bytes, Duration limit)
{
    QCoro::Task<QString> reading = readWithPdfReader(clock, QStringList(), std::move(bytes), limit);
    co_return co_await reading;
}

} // namespace Tessaline
