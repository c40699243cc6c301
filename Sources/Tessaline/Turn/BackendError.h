#pragma once

#include <QString>

namespace Tessaline {

// The failures of an agent turn, each with the sentence it is shown with.
struct BackendError
{
    enum class Kind {
        connectionFailed,
        server,
        notSignedIn,
        timedOut,
    };

    Kind kind = Kind::connectionFailed;
    // connectionFailed: what went wrong.
    QString detail;
    // server: the code and message of the server's "error" frame.
    QString code;
    QString message;

    [[nodiscard]] static BackendError connectionFailed(QString detail) { return {Kind::connectionFailed, std::move(detail), {}, {}}; }
    [[nodiscard]] static BackendError server(QString code, QString message) { return {Kind::server, {}, std::move(code), std::move(message)}; }
    [[nodiscard]] static BackendError notSignedIn() { return {Kind::notSignedIn, {}, {}, {}}; }
    [[nodiscard]] static BackendError timedOut() { return {Kind::timedOut, {}, {}, {}}; }

    // The user-facing sentence.
    [[nodiscard]] QString description() const;

    friend bool operator==(const BackendError &, const BackendError &) = default;
};

} // namespace Tessaline
