#include "Tessaline/Features/Files/QueryIntent.h"

#include "Tessaline/Features/Files/FileCategory.h"
#include "Tessaline/Features/Files/FileText.h"

#include <algorithm>

namespace Tessaline::QueryIntents {

const QStringList &descriptive()
{
    static const QStringList words{
        QStringLiteral("about"),      QStringLiteral("regarding"),  QStringLiteral("mentioning"),
        QStringLiteral("containing"), QStringLiteral("contains"),   QStringLiteral("discussing"),
        QStringLiteral("explaining"), QStringLiteral("related"),    QStringLiteral("concerning"),
        QStringLiteral("referencing"),
    };
    return words;
}

const QStringList &documentWords()
{
    static const QStringList words{
        QStringLiteral("pdf"),   QStringLiteral("document"), QStringLiteral("doc"),   QStringLiteral("docs"),
        QStringLiteral("presentation"), QStringLiteral("deck"), QStringLiteral("slides"), QStringLiteral("spreadsheet"),
        QStringLiteral("sheet"), QStringLiteral("note"),     QStringLiteral("notes"), QStringLiteral("paper"),
        QStringLiteral("report"), QStringLiteral("file"),
    };
    return words;
}

bool looksLikeFilename(const QString &text)
{
    if (!text.contains(QLatin1Char(' ')) && text.contains(QLatin1Char('.'))) {
        const QString extension = FileCategory::pathExtension(text);
        if (!extension.isEmpty()) {
            const auto characters = FileText::characters(extension);
            if (characters.size() <= 5
                && std::all_of(characters.begin(), characters.end(), [](const auto &c) { return c.isLetter; }))
                return true;
        }
    }
    const auto characters = FileText::characters(text);
    const auto numbers = std::count_if(characters.begin(), characters.end(), [](const auto &c) { return c.isNumber; });
    const double length = std::max<double>(1.0, double(characters.size()));
    return numbers > 3 && double(numbers) / length > 0.25;
}

QueryIntent classify(const QString &query)
{
    const QString text = FileText::trimmed(query).toLower();
    if (text.isEmpty() || looksLikeFilename(text))
        return QueryIntent::filename;
    const QStringList words = FileText::words(text);
    const auto any = [&words](const QStringList &list) {
        return std::any_of(words.begin(), words.end(), [&list](const QString &word) { return list.contains(word); });
    };
    if (any(descriptive()))
        return QueryIntent::content;
    if (words.size() >= 3 && any(documentWords()))
        return QueryIntent::content;
    if (words.size() >= 4)
        return QueryIntent::content;
    return QueryIntent::filename;
}

} // namespace Tessaline::QueryIntents
