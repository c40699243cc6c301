#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <optional>
#include <variant>

namespace Tessaline {

// The bytes an MCP server writes, gathered into whole lines: a line is
// split only at "\n", so a reply cut over several reads (or inside one
// UTF-8 character) or larger than a pipe stays one line. Each whole line
// is read as one JSON message.
class MCPLineBuffer
{
public:
    // One line: its JSON, or nothing when it is no JSON at all.
    struct Line
    {
        std::optional<QJsonDocument> message;
    };

    // The lines completed by `bytes`, in order; empty lines are skipped.
    [[nodiscard]] QList<Line> append(const QByteArray &bytes);
    // Bytes waiting for their line's end.
    [[nodiscard]] qsizetype pending() const { return m_buffer.size(); }

    // A reply to request `id`: an object whose "id" is that integer. Its
    // result object (empty when "result" is missing or no object), or the
    // server's error message ("request failed" without a text one).
    struct Reply
    {
        std::variant<QJsonObject, QString> outcome;
    };
    [[nodiscard]] static std::optional<Reply> replyTo(const QJsonDocument &message, qint64 id);

private:
    QByteArray m_buffer;
};

} // namespace Tessaline
