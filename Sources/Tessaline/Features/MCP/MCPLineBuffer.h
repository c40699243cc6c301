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
// is read as one JSON message. Line ends are looked for only in the bytes
// that arrived since the last look, and one line may be at most lineLimit
// bytes long: a server that writes more without a line feed has broken
// the protocol, and the buffer drops what it holds and takes no more.
class MCPLineBuffer
{
public:
    // Far above any reply a server means to send (a tool's result of a few
    // megabytes is one line).
    static constexpr qsizetype lineLimit = qsizetype(64) * 1024 * 1024;

    // `limit`: another cap than lineLimit, for the fuzz target.
    explicit MCPLineBuffer(qsizetype limit = lineLimit) : m_limit(limit) {}

    // One line: its JSON, or nothing when it is no JSON at all.
    struct Line
    {
        std::optional<QJsonDocument> message;
    };

    // The lines completed by `bytes`, in order; empty lines are skipped.
    // Nothing once the buffer has overflowed.
    [[nodiscard]] QList<Line> append(const QByteArray &bytes);
    // Bytes waiting for their line's end.
    [[nodiscard]] qsizetype pending() const { return m_buffer.size(); }
    // A line grew past the limit: the buffer is empty and stays so.
    [[nodiscard]] bool overflowed() const { return m_overflowed; }

    // A reply to request `id`: an object whose "id" is that integer. Its
    // result object (empty when "result" is missing or no object), or the
    // server's error message ("request failed" without a text one).
    struct Reply
    {
        std::variant<QJsonObject, QString> outcome;
    };
    [[nodiscard]] static std::optional<Reply> replyTo(const QJsonDocument &message, qint64 id);

private:
    void overflow();

    qsizetype m_limit;
    QByteArray m_buffer;
    // The first bytes of m_buffer, known to hold no line feed.
    qsizetype m_searched = 0;
    bool m_overflowed = false;
};

} // namespace Tessaline
