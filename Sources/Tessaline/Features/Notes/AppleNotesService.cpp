#include "Tessaline/Features/Notes/AppleNotesService.h"

#include "Tessaline/Features/Notes/UserCharacters.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

using namespace std::chrono_literals;

// Each operation's time limit.
constexpr Duration accessLimit = 60s;
constexpr Duration searchTimeLimit = 25s;
constexpr Duration readLimit = 20s;
constexpr Duration foldersLimit = 15s;
constexpr Duration writeLimit = 20s;

// Dates further than this from 1970 are no dates.
constexpr double farthestSeconds = 1e13;

const QString &recentlyDeleted()
{
    static const QString name = QStringLiteral("Recently Deleted");
    return name;
}

const QString &untitled()
{
    static const QString name = QStringLiteral("Untitled");
    return name;
}

// What the notes program needs of the environment: where home and the data
// folder are, the locale, the path. Nothing else of the application's.
QProcessEnvironment notesEnvironment()
{
    static const QStringList names = {QStringLiteral("HOME"),   QStringLiteral("XDG_DATA_HOME"),
                                      QStringLiteral("PATH"),   QStringLiteral("LANG"),
                                      QStringLiteral("LC_ALL"), QStringLiteral("LC_CTYPE"),
                                      QStringLiteral("TZ")};
    return ScriptRunner::environmentOf(names);
}

bool isNewline(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

QString trimmedOfNewlines(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isNewline(text[begin]))
        ++begin;
    while (end > begin && isNewline(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

AppleNotesFailure noteGone()
{
    return {AppleNotesFailure::Kind::notFound,
            QStringLiteral("That note isn't in Local Notes any more. Search again for a current id.")};
}

// The notes program's operations.
const QString accessOperation = QStringLiteral("access");
const QString searchOperation = QStringLiteral("search");
const QString readOperation = QStringLiteral("read");
const QString foldersOperation = QStringLiteral("folders");
const QString createOperation = QStringLiteral("create");
const QString appendOperation = QStringLiteral("append");

// (Argument lists are built outside the coroutines: GCC 12 rejects some
// braced lists inside them.)
QStringList argumentsOf(const QString &first, const QString &second = QString(), bool two = false)
{
    QStringList arguments{first};
    if (two)
        arguments << second;
    return arguments;
}

QStringList pair(const QString &first, const QString &second)
{
    return argumentsOf(first, second, true);
}

} // namespace

QString AppleNotesService::notesProgram()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/tessaline/tessaline-notes"));
}

AppleNotesService::Runner AppleNotesService::programRunner(Clock &clock, QString program)
{
    return [&clock, program](QString operation, QStringList arguments, QByteArray input, Duration limit) {
        arguments.prepend(operation);
        return ScriptRunner::run(clock, {program, arguments, std::move(input), limit, notesEnvironment()});
    };
}

AppleNotesService::AppleNotesService(Clock &clock) : m_run(programRunner(clock)) {}

AppleNotesService::AppleNotesService(Runner run) : m_run(std::move(run)) {}

QCoro::Task<std::expected<void, AppleNotesFailure>> AppleNotesService::checkAccess()
{
    const auto ran = co_await m_run(accessOperation, QStringList(), QByteArray(), accessLimit);
    if (!ran)
        co_return std::unexpected(ran.error());
    co_return {};
}

QCoro::Task<std::expected<QList<AppleNotesService::NoteSummary>, AppleNotesFailure>>
AppleNotesService::search(QString query)
{
    const auto ran = co_await m_run(searchOperation, pair(query.trimmed(), QString::number(searchLimit)), QByteArray(),
                                    searchTimeLimit);
    if (!ran)
        co_return std::unexpected(ran.error());
    QList<NoteSummary> found = parseSummaries(*ran);
    // Newest first; notes without a date last; equal dates keep their order.
    std::stable_sort(found.begin(), found.end(), [](const NoteSummary &a, const NoteSummary &b) {
        if (!a.modified || !b.modified)
            return a.modified.has_value() && !b.modified.has_value();
        return *a.modified > *b.modified;
    });
    if (found.size() > searchLimit)
        found.resize(searchLimit);
    co_return found;
}

QCoro::Task<std::expected<AppleNotesService::Note, AppleNotesFailure>> AppleNotesService::read(QString id)
{
    const auto ran = co_await m_run(readOperation, argumentsOf(id), QByteArray(), readLimit);
    if (!ran)
        co_return std::unexpected(ran.error());
    auto note = parseNote(*ran);
    if (!note)
        co_return std::unexpected(noteGone());
    co_return std::move(*note);
}

QCoro::Task<QStringList> AppleNotesService::folders()
{
    const auto ran = co_await m_run(foldersOperation, QStringList(), QByteArray(), foldersLimit);
    if (!ran)
        co_return QStringList();
    QStringList names;
    QSet<QString> seen;
    for (const QString &piece : ran->split(record)) {
        const QString name = piece.trimmed();
        if (name.isEmpty() || name == recentlyDeleted() || seen.contains(name.toLower()))
            continue;
        seen.insert(name.toLower());
        names << name;
    }
    co_return names;
}

QCoro::Task<std::expected<QString, AppleNotesFailure>> AppleNotesService::create(QString title, QString body,
                                                                                 std::optional<QString> folder)
{
    const auto ran =
        co_await m_run(createOperation, argumentsOf(folder.value_or(QString())), html(title, body).toUtf8(), writeLimit);
    if (!ran)
        co_return std::unexpected(ran.error());
    co_return ran->trimmed();
}

QCoro::Task<std::expected<QString, AppleNotesFailure>> AppleNotesService::append(QString id, QString text)
{
    const auto ran = co_await m_run(appendOperation, argumentsOf(id), htmlParagraphs(text).toUtf8(), writeLimit);
    if (!ran)
        co_return std::unexpected(ran.error());
    co_return ran->trimmed();
}

QList<AppleNotesService::NoteSummary> AppleNotesService::parseSummaries(const QString &output)
{
    QList<NoteSummary> found;
    for (const QString &piece : output.split(record)) {
        const QStringList fields = piece.split(field);
        if (fields.size() < 4)
            continue;
        const QString id = fields[0].trimmed();
        // Notes in the trash never reach a caller.
        if (id.isEmpty() || fields[2] == recentlyDeleted())
            continue;
        found << NoteSummary{id, fields[1].isEmpty() ? untitled() : fields[1], fields[2], parseDate(fields[3])};
    }
    return found;
}

std::optional<AppleNotesService::Note> AppleNotesService::parseNote(const QString &output)
{
    const QStringList pieces = output.split(field);
    if (pieces.size() < 5)
        return std::nullopt;
    const QString id = pieces[0].trimmed();
    if (id.isEmpty())
        return std::nullopt;
    // The text may hold the field separator itself.
    const QString text = pieces.mid(4).join(field);
    return Note{id, pieces[1].isEmpty() ? untitled() : pieces[1], pieces[2], parseDate(pieces[3]),
                leftCharacters(text, noteTextLength)};
}

std::optional<QDateTime> AppleNotesService::parseDate(const QString &text)
{
    // Spaces and tabs go, nothing else; then a number in the C locale's
    // notation, the whole of it.
    static const QRegularExpression edges(QStringLiteral("^[ \\t]+|[ \\t]+\\z"));
    static const QRegularExpression number(QStringLiteral("^[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?\\z"));
    const QString trimmed = QString(text).remove(edges);
    if (!number.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double seconds = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || std::abs(seconds) > farthestSeconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), QTimeZone::utc());
}

QString AppleNotesService::escaped(const QString &text)
{
    QString result = text;
    result.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    result.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    result.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    result.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return result;
}

QString AppleNotesService::htmlParagraphs(const QString &text)
{
    QString joined = text;
    joined.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QString paragraphs;
    for (const QString &line : joined.split(QLatin1Char('\n'))) {
        if (line.isEmpty())
            paragraphs += QStringLiteral("<div><br></div>");
        else
            paragraphs += QStringLiteral("<div>") + escaped(line) + QStringLiteral("</div>");
    }
    return paragraphs;
}

QString AppleNotesService::html(const QString &title, const QString &body)
{
    QString heading = title.trimmed();
    if (heading.isEmpty())
        heading = QStringLiteral("New note");
    const QString text = trimmedOfNewlines(body);
    QString result = QStringLiteral("<div><h1>") + escaped(heading) + QStringLiteral("</h1></div>");
    if (!text.isEmpty())
        result += htmlParagraphs(text);
    return result;
}

} // namespace Tessaline
