#include "Tessaline/Features/Files/FileCategory.h"

#include <QHash>
#include <QMimeDatabase>
#include <QMimeType>
#include <QSet>

#include <array>

namespace Tessaline::FileCategory {

namespace {

// The types each test accepts, by name or alias. Office documents that are
// zip files underneath inherit application/zip in the MIME database, so the
// archive test takes the archive types themselves only; and application/json
// inherits application/javascript, so the source-code test takes no
// ancestors either.
const QSet<QString> &spreadsheetTypes()
{
    static const QSet<QString> types{
        QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
        QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.template"),
        QStringLiteral("application/vnd.ms-excel"),
        QStringLiteral("application/vnd.ms-excel.sheet.macroenabled.12"),
        QStringLiteral("application/vnd.ms-excel.sheet.binary.macroenabled.12"),
        QStringLiteral("application/vnd.oasis.opendocument.spreadsheet"),
        QStringLiteral("application/vnd.oasis.opendocument.spreadsheet-template"),
        QStringLiteral("application/vnd.apple.numbers"),
        QStringLiteral("application/x-gnumeric"),
    };
    return types;
}

const QSet<QString> &sourceCodeTypes()
{
    static const QSet<QString> types{
        QStringLiteral("text/x-csrc"),        QStringLiteral("text/x-chdr"),       QStringLiteral("text/x-c++src"),
        QStringLiteral("text/x-c++hdr"),      QStringLiteral("text/x-objcsrc"),    QStringLiteral("text/x-objc++src"),
        QStringLiteral("text/x-java"),        QStringLiteral("text/x-swift"),      QStringLiteral("text/x-csharp"),
        QStringLiteral("text/x-go"),          QStringLiteral("text/rust"),         QStringLiteral("text/x-kotlin"),
        QStringLiteral("text/x-scala"),       QStringLiteral("text/x-python"),     QStringLiteral("text/x-python3"),
        QStringLiteral("application/x-ruby"), QStringLiteral("application/x-perl"), QStringLiteral("application/x-php"),
        QStringLiteral("application/x-shellscript"), QStringLiteral("application/javascript"),
        QStringLiteral("application/x-typescript"), QStringLiteral("text/x-lua"), QStringLiteral("text/x-makefile"),
        QStringLiteral("text/x-asm"),         QStringLiteral("text/x-pascal"),     QStringLiteral("text/x-fortran"),
        QStringLiteral("text/x-haskell"),     QStringLiteral("text/x-dsrc"),       QStringLiteral("text/x-vala"),
    };
    return types;
}

const QSet<QString> &archiveTypes()
{
    static const QSet<QString> types{
        QStringLiteral("application/zip"),          QStringLiteral("application/x-tar"),
        QStringLiteral("application/gzip"),         QStringLiteral("application/x-compressed-tar"),
        QStringLiteral("application/x-bzip"),       QStringLiteral("application/x-bzip-compressed-tar"),
        QStringLiteral("application/x-xz"),         QStringLiteral("application/x-xz-compressed-tar"),
        QStringLiteral("application/zstd"),         QStringLiteral("application/x-zstd-compressed-tar"),
        QStringLiteral("application/x-lzma"),       QStringLiteral("application/x-lz4"),
        QStringLiteral("application/x-7z-compressed"), QStringLiteral("application/vnd.rar"),
        QStringLiteral("application/x-apple-diskimage"), QStringLiteral("application/x-cpio"),
        QStringLiteral("application/x-java-archive"),
    };
    return types;
}

bool namedIn(const QMimeType &type, const QSet<QString> &names)
{
    if (names.contains(type.name().toLower()))
        return true;
    for (const QString &alias : type.aliases())
        if (names.contains(alias.toLower()))
            return true;
    return false;
}

// The category the content type's tests give, in their order; nothing when
// none applies.
std::optional<QString> fromType(const QString &typeName)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(typeName);
    if (!type.isValid())
        return std::nullopt;
    const QString name = type.name();
    if (name == QLatin1String("application/pdf"))
        return pdf;
    if (name.startsWith(QLatin1String("image/")))
        return image;
    if (namedIn(type, spreadsheetTypes()))
        return sheet;
    if (name == QLatin1String("text/csv"))
        return sheet;
    if (namedIn(type, sourceCodeTypes()))
        return code;
    if (namedIn(type, archiveTypes()))
        return archive;
    if (type.inherits(QStringLiteral("text/plain")))
        return text;
    if (name.startsWith(QLatin1String("text/")))
        return text;
    return std::nullopt;
}

const QHash<QString, QString> &extensionTable()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> result;
        const auto add = [&result](const QString &category, std::initializer_list<const char *> extensions) {
            for (const char *extension : extensions)
                result.insert(QString::fromLatin1(extension), category);
        };
        add(pdf, {"pdf"});
        add(image, {"png", "jpg", "jpeg", "gif", "webp", "heic", "tiff", "bmp"});
        add(sheet, {"csv", "xlsx", "xls", "numbers"});
        add(doc, {"doc", "docx", "pages", "rtf", "key", "ppt", "pptx"});
        add(text, {"txt", "md", "markdown"});
        add(code, {"swift", "js", "ts", "py", "java", "c", "cpp", "h", "rb", "go", "rs", "json", "yaml", "yml", "sh"});
        add(archive, {"zip", "tar", "gz", "dmg"});
        return result;
    }();
    return table;
}

} // namespace

QString pathExtension(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QStringView component = QStringView(path).mid(slash + 1);
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    return component.mid(dot + 1).toString();
}

std::optional<QString> contentType(const QString &path)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    return type.name();
}

QString of(const QString &path)
{
    return of(path, contentType(path));
}

QString of(const QString &path, const std::optional<QString> &type)
{
    if (type) {
        // The same few types come back for almost every file of a walk.
        thread_local QHash<QString, std::optional<QString>> known;
        auto found = known.constFind(*type);
        if (found == known.constEnd())
            found = known.insert(*type, fromType(*type));
        if (*found)
            return **found;
    }
    return extensionTable().value(pathExtension(path).toLower(), other);
}

} // namespace Tessaline::FileCategory
