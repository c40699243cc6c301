#include "Tessaline/Tools/MemoryChangeIntent.h"

#include "Tessaline/Core/TextPattern.h"

namespace Tessaline::MemoryChangeIntent {

namespace {

struct Patterns
{
    TextPattern rememberVeto{QStringLiteral(
        R"(\b(?:don't|do not|never)\s+(?:remember|memorise|memorize|save|store|keep)\b)")};
    TextPattern rememberWord{QStringLiteral(R"(\b(?:remember|memorise|memorize)\b)")};
    TextPattern rememberPhrase{QStringLiteral(
        R"(\b(?:save|store|keep)\s+(?:this|that|it|the following)\s+(?:in\s+(?:your\s+)?memory|for\s+later|in\s+mind)\b)")};
    TextPattern forgetWord{QStringLiteral(R"(\bforget\b)")};
    TextPattern forgetNegatedRemember{QStringLiteral(R"(\b(?:don't|do not|never)\s+(?:remember|save|store|keep)\b)")};
    TextPattern forgetPhrase{QStringLiteral(
        R"(\b(?:remove|delete)\s+(?:this|that|it|the following)\s+from\s+(?:(?:your|my)\s+)?memory\b)")};
};

const Patterns &patterns()
{
    static const Patterns table;
    return table;
}

// Trimmed of white space and line breaks and lower-cased, as the patterns
// are written.
QString prepared(const QString &request)
{
    return request.trimmed().toLower();
}

} // namespace

bool requestsRemember(const QString &request)
{
    const QString text = prepared(request);
    if (text.isEmpty())
        return false;
    const Patterns &p = patterns();
    if (p.rememberVeto.search(text))
        return false;
    return p.rememberWord.search(text) || p.rememberPhrase.search(text);
}

bool requestsForget(const QString &request)
{
    const QString text = prepared(request);
    if (text.isEmpty())
        return false;
    const Patterns &p = patterns();
    return p.forgetWord.search(text) || p.forgetNegatedRemember.search(text) || p.forgetPhrase.search(text);
}

} // namespace Tessaline::MemoryChangeIntent
