#include "Tessaline/Features/MCP/MCPLineBuffer.h"

#include <QJsonParseError>

#include <cmath>

namespace Tessaline {

QList<MCPLineBuffer::Line> MCPLineBuffer::append(const QByteArray &bytes)
{
    if (m_overflowed)
        return {};
    m_buffer.append(bytes);
    QList<Line> lines;
    qsizetype start = 0;
    for (qsizetype end = m_buffer.indexOf('\n', m_searched); end >= 0; end = m_buffer.indexOf('\n', start)) {
        if (end - start > m_limit) {
            overflow();
            return lines;
        }
        QByteArray line = m_buffer.mid(start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        lines << Line{error.error == QJsonParseError::NoError ? std::optional(document) : std::nullopt};
    }
    if (start > 0)
        m_buffer.remove(0, start);
    m_searched = m_buffer.size();
    if (m_buffer.size() > m_limit)
        overflow();
    return lines;
}

void MCPLineBuffer::overflow()
{
    m_overflowed = true;
    m_buffer = QByteArray();
    m_searched = 0;
}

std::optional<MCPLineBuffer::Reply> MCPLineBuffer::replyTo(const QJsonDocument &message, qint64 id)
{
    if (!message.isObject())
        return std::nullopt;
    const QJsonObject object = message.object();
    const QJsonValue replyID = object.value(QStringLiteral("id"));
    if (!replyID.isDouble())
        return std::nullopt;
    const double number = replyID.toDouble();
    if (number != std::trunc(number) || number != double(id))
        return std::nullopt;
    const QJsonValue error = object.value(QStringLiteral("error"));
    if (error.isObject()) {
        const QJsonValue text = error.toObject().value(QStringLiteral("message"));
        return Reply{text.isString() ? text.toString() : QStringLiteral("request failed")};
    }
    const QJsonValue result = object.value(QStringLiteral("result"));
    return Reply{result.isObject() ? result.toObject() : QJsonObject()};
}

} // namespace Tessaline
