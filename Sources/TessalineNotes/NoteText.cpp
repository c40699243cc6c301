#include "TessalineNotes/NoteText.h"

#include <QHash>
#include <QStringView>

namespace Tessaline::Notebook {

namespace {

// References longer than this are not read as one.
constexpr qsizetype longestReference = 12;

bool isBlock(QStringView name)
{
    static const QStringList blocks = {
        QStringLiteral("div"), QStringLiteral("p"),  QStringLiteral("h1"),         QStringLiteral("h2"),
        QStringLiteral("h3"),  QStringLiteral("h4"), QStringLiteral("h5"),         QStringLiteral("h6"),
        QStringLiteral("li"),  QStringLiteral("ul"), QStringLiteral("ol"),         QStringLiteral("blockquote"),
        QStringLiteral("pre"), QStringLiteral("tr"), QStringLiteral("table"),      QStringLiteral("hr"),
    };
    for (const QString &block : blocks) {
        if (name.compare(block, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The character a reference names ("amp", "#38", "#x26"), or nothing.
QString referenced(QStringView name)
{
    static const QHash<QString, QString> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},   {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},    {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},  {QStringLiteral("nbsp"), QString(QChar(0x00A0))},
    };
    if (name.startsWith(u'#')) {
        const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
        bool ok = false;
        const uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return {};
        const char32_t character = code;
        return QString::fromUcs4(&character, 1);
    }
    return named.value(name.toString());
}

} // namespace

QString plainText(const QString &html)
{
    QString text;
    auto endLine = [&text] {
        if (!text.isEmpty() && !text.endsWith(u'\n'))
            text += u'\n';
    };
    const qsizetype size = html.size();
    qsizetype at = 0;
    while (at < size) {
        const QChar c = html[at];
        if (c == u'<') {
            if (QStringView(html).mid(at, 4) == u"<!--") {
                const qsizetype end = html.indexOf(QStringLiteral("-->"), at + 4);
                at = end < 0 ? size : end + 3;
                continue;
            }
            const qsizetype close = html.indexOf(u'>', at + 1);
            if (close < 0) { // a "<" that opens no tag is text
                text += QStringView(html).mid(at);
                break;
            }
            QStringView tag = QStringView(html).mid(at + 1, close - at - 1);
            if (tag.startsWith(u'/'))
                tag = tag.mid(1);
            qsizetype nameLength = 0;
            while (nameLength < tag.size() && tag[nameLength].isLetterOrNumber())
                ++nameLength;
            const QStringView name = tag.left(nameLength);
            if (name.compare(u"br", Qt::CaseInsensitive) == 0)
                text += u'\n';
            else if (isBlock(name))
                endLine();
            at = close + 1;
            continue;
        }
        if (c == u'&') {
            const qsizetype semicolon = html.indexOf(u';', at + 1);
            if (semicolon > at + 1 && semicolon - at <= longestReference) {
                const QString character = referenced(QStringView(html).mid(at + 1, semicolon - at - 1));
                if (!character.isEmpty()) {
                    text += character;
                    at = semicolon + 1;
                    continue;
                }
            }
        }
        text += c;
        ++at;
    }
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

QString nameOf(const QString &plainText)
{
    return plainText.section(u'\n', 0, 0);
}

} // namespace Tessaline::Notebook
