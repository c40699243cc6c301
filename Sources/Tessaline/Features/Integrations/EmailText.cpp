#include "Tessaline/Features/Integrations/EmailText.h"

#include "Tessaline/Core/TextPattern.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <array>
#include <utility>

namespace Tessaline::EmailText {

namespace {

// The first `count` grapheme clusters of a text.
QString leadingCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count) {
        if (finder.toNextBoundary() < 0)
            return text;
        ++seen;
    }
    return text.left(finder.position());
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimBlanks(const QString &line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isBlank(line.at(start)))
        ++start;
    while (end > start && isBlank(line.at(end - 1)))
        --end;
    return line.mid(start, end - start);
}

// Numeric references of one base, from the last match to the first.
QString decodeNumeric(QString text, const TextPattern &pattern, int base)
{
    const std::vector<TextMatch> found = pattern.matches(text);
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        const auto digits = it->group(1);
        if (!digits)
            continue;
        bool ok = false;
        const uint value = text.mid(digits->location, digits->length).toUInt(&ok, base);
        if (!ok || value >= 0x110000 || (value >= 0xD800 && value <= 0xDFFF))
            continue;
        const char32_t scalar = value;
        text.replace(it->range.location, it->range.length, QString::fromUcs4(&scalar, 1));
    }
    return text;
}

} // namespace

bool looksLikeHTML(const QString &text)
{
    const QString head = leadingCharacters(text, 2000).toLower();
    for (const char *marker : {"<!doctype html", "<html", "<body", "<div", "<table", "<br", "<p ", "<style"})
        if (head.contains(QLatin1String(marker)))
            return true;
    return false;
}

QString decodeEntities(const QString &input)
{
    static const std::array<std::pair<const char *, const char16_t *>, 18> entities{{
        {"&nbsp;", u" "},      {"&amp;", u"&"},       {"&lt;", u"<"},       {"&gt;", u">"},
        {"&quot;", u"\""},     {"&#39;", u"'"},       {"&apos;", u"'"},     {"&mdash;", u"\u2014"},
        {"&ndash;", u"\u2013"}, {"&hellip;", u"\u2026"}, {"&rsquo;", u"\u2019"}, {"&lsquo;", u"\u2018"},
        {"&ldquo;", u"\u201C"}, {"&rdquo;", u"\u201D"}, {"&trade;", u"\u2122"}, {"&copy;", u"\u00A9"},
        {"&reg;", u"\u00AE"},  {"&zwnj;", u""},
    }};
    QString text = input;
    for (const auto &[entity, replacement] : entities)
        text.replace(QLatin1String(entity), QString::fromUtf16(replacement), Qt::CaseInsensitive);
    static const TextPattern decimal(QStringLiteral("&#([0-9]{1,6});"));
    static const TextPattern hexadecimal(QStringLiteral("&#[xX]([0-9a-fA-F]{1,5});"));
    text = decodeNumeric(std::move(text), decimal, 10);
    return decodeNumeric(std::move(text), hexadecimal, 16);
}

QString tidy(const QString &input)
{
    QString text = input;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const char16_t invisible : {u'\u200B', u'\u200C', u'\u200D', u'\uFEFF', u'\u00AD'})
        text.remove(QChar(invisible));
    static const TextPattern blanks(QStringLiteral("[ \\t]+"));
    text = blanks.replacingMatches(text, QStringLiteral(" "));
    QStringList kept;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = trimBlanks(line);
        if (!trimmed.isEmpty() || (!kept.isEmpty() && !kept.last().isEmpty()))
            kept << trimmed;
    }
    return kept.join(QLatin1Char('\n')).trimmed();
}

QString plain(const QString &body)
{
    if (!looksLikeHTML(body))
        return tidy(body);
    using Options = TextPattern::Options;
    QString text = body;
    for (const char *tag : {"script", "style", "head", "title"}) {
        const QString name = QLatin1String(tag);
        const TextPattern element(QStringLiteral("<") + name + QStringLiteral("[^>]*>[\\s\\S]*?</") + name
                                      + QStringLiteral(">"),
                                  Options::caseInsensitive);
        text = element.replacingMatches(text, QStringLiteral(" "));
    }
    static const TextPattern comments(QStringLiteral("<!--[\\s\\S]*?-->"));
    static const TextPattern doctype(QStringLiteral("<!doctype[^>]*>"), Options::caseInsensitive);
    static const TextPattern breaks(QStringLiteral("<(br|/p|/div|/tr|/li|/h[1-6])[^>]*>"), Options::caseInsensitive);
    static const TextPattern tags(QStringLiteral("<[^>]+>"));
    text = comments.replacingMatches(text, QStringLiteral(" "));
    text = doctype.replacingMatches(text, QStringLiteral(" "));
    text = breaks.replacingMatches(text, QStringLiteral("\n"));
    text = tags.replacingMatches(text, QString());
    return tidy(decodeEntities(text));
}

} // namespace Tessaline::EmailText
