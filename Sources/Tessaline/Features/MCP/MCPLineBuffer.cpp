#include "Tessaline/Features/MCP/MCPLineBuffer.h"

#include <QJsonParseError>

#include <cmath>

namespace Tessaline {

QList<MCPLineBuffer::Line> MCPLineBuffer::append(const QByteArray &bytes)
{
    m_buffer.append(bytes);
    QList<Line> lines;
    qsizetype start = 0;
    for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n', start)) {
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
    m_buffer.remove(0, start);
    return lines;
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
