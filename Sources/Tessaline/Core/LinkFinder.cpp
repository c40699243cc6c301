#include "Tessaline/Core/LinkFinder.h"

#include <QSet>
#include <QStringList>

namespace Tessaline::LinkFinder {

namespace {

// The generic and country top-level domains a bare domain may end in.
const QSet<QString> &knownTopLevelDomains()
{
    static const QSet<QString> domains = [] {
        const QStringList generic{
            QStringLiteral("com"), QStringLiteral("org"), QStringLiteral("net"), QStringLiteral("edu"),
            QStringLiteral("gov"), QStringLiteral("mil"), QStringLiteral("int"), QStringLiteral("info"),
            QStringLiteral("biz"), QStringLiteral("io"), QStringLiteral("ai"), QStringLiteral("app"),
            QStringLiteral("dev"), QStringLiteral("co"), QStringLiteral("me"), QStringLiteral("tv"),
            QStringLiteral("xyz"), QStringLiteral("online"), QStringLiteral("site"), QStringLiteral("tech"),
            QStringLiteral("store"), QStringLiteral("blog"), QStringLiteral("cloud"), QStringLiteral("page"),
            QStringLiteral("link"), QStringLiteral("news"), QStringLiteral("shop"), QStringLiteral("live"),
            QStringLiteral("email"), QStringLiteral("design"), QStringLiteral("art"), QStringLiteral("mobi"),
            QStringLiteral("name"), QStringLiteral("pro"), QStringLiteral("aero"), QStringLiteral("museum"),
            QStringLiteral("travel"), QStringLiteral("jobs"), QStringLiteral("top"), QStringLiteral("zone"),
            QStringLiteral("ly"), QStringLiteral("gg"), QStringLiteral("fm"), QStringLiteral("sh")};
        // Every two-letter country code in common use.
        const QStringList countries = QStringLiteral(
            "ac ad ae af ag al am ao ar as at au aw ax az ba bb bd be bf bg bh bi bj bm bn bo br bs bt bw by bz ca cc "
            "cd cf cg ch ci ck cl cm cn cr cu cv cw cx cy cz de dj dk dm do dz ec ee eg er es et eu fi fj fk fo fr "
            "ga gd ge gf gh gi gl gm gn gp gq gr gt gu gy hk hn hr ht hu id ie il im in iq ir is it je jm jo jp ke "
            "kg kh ki km kn kr kw ky kz la lb lc li lk lr ls lt lu lv ma mc md mg mk ml mm mn mo mr ms mt mu mv mw "
            "mx my mz na nc ne nf ng ni nl no np nr nu nz om pa pe pf pg ph pk pl pr ps pt pw py qa re ro rs ru rw "
            "sa sb sc sd se sg si sk sl sm sn so sr st su sv sy sz tc td tg th tj tk tl tm tn to tr tt tw tz ua ug "
            "uk us uy uz va vc ve vg vi vn vu ws ye za zm zw").split(QLatin1Char(' '));
        QSet<QString> all(generic.begin(), generic.end());
        for (const QString &code : countries)
            all.insert(code);
        return all;
    }();
    return domains;
}

// A link of the web's or mail's schemes, a "www." form or a dotted domain, each with an optional
// port and path; the candidates are checked and trimmed below. A link
// starts where no word, "@" or "." stands right before it, so the domain
// of an e-mail address is not a link of its own.
const TextPattern &candidates()
{
    static const TextPattern pattern(
        QStringLiteral("(?<![\\p{L}\\p{N}_@.\\-/])(?:"
                       "(?<scheme>(?:https?|ftp|file)://|(?:mailto|tel):)[^\\s<>\"]+"
                       "|(?<host>(?:[\\p{L}\\p{N}](?:[\\p{L}\\p{N}\\-]{0,61}[\\p{L}\\p{N}])?\\.)+"
                       "(?<tld>[\\p{L}]{2,24}))(?::\\d{1,5})?(?:[/?#][^\\s<>\"]*)?"
                       ")"),
        TextPattern::Options::caseInsensitive);
    return pattern;
}

// A link's end without the sentence punctuation after it, and without a
// closing bracket that has no opening one inside the link.
qsizetype trimmedEnd(const QString &text, qsizetype start, qsizetype end)
{
    while (end > start) {
        const QChar last = text.at(end - 1);
        if (QStringLiteral(".,;:!?'\u2019\u201D*").contains(last)) {
            --end;
            continue;
        }
        const qsizetype closer = QStringLiteral(")]}").indexOf(last);
        if (closer >= 0) {
            const QChar opener = QStringLiteral("([{").at(closer);
            const QStringView inside = QStringView(text).sliced(start, end - start);
            if (inside.count(opener) < inside.count(last)) {
                --end;
                continue;
            }
        }
        break;
    }
    return end;
}

} // namespace

std::vector<TextRange> links(const QString &text)
{
    std::vector<TextRange> found;
    for (const TextMatch &match : candidates().matches(text)) {
        const qsizetype start = match.range.location;
        qsizetype end = trimmedEnd(text, start, match.range.end());
        if (const std::optional<TextRange> scheme = match.group(1)) {
            // Something must follow the scheme.
            if (end <= scheme->end())
                continue;
        } else {
            const std::optional<TextRange> host = match.group(2);
            const std::optional<TextRange> tld = match.group(3);
            if (!host || !tld)
                continue;
            const QString hostText = text.sliced(host->location, host->length).toLower();
            const bool www = hostText.startsWith(QStringLiteral("www.")) && hostText.count(QLatin1Char('.')) >= 2;
            if (!www && !knownTopLevelDomains().contains(text.sliced(tld->location, tld->length).toLower()))
                continue;
            // The top-level domain itself is never cut by the trimming.
            end = std::max(end, host->end());
        }
        if (end > start)
            found.push_back(TextRange{start, end - start});
    }
    return found;
}

} // namespace Tessaline::LinkFinder
