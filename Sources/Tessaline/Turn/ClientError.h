#pragma once

#include "Tessaline/Turn/BackendError.h"
#include "Tessaline/Core/TransportError.h"

#include <QString>

#include <variant>

namespace Tessaline {

// The work was cancelled (the consumer stopped listening, a newer request
// replaced it). Callers stay silent about it.
struct CancellationError
{
    friend bool operator==(const CancellationError &, const CancellationError &) = default;
};

// Any other failure, by its description.
struct UnclassifiedError
{
    QString description;
};

// An error as the clients of the backend hand it on: what ended an agent
// turn, what a speech or dictation request failed with. ClientFailure
// classifies it for reports and for the offline line.
using ClientError = std::variant<TransportError, BackendError, CancellationError, UnclassifiedError>;

[[nodiscard]] inline bool isCancellation(const ClientError &error)
{
    return std::holds_alternative<CancellationError>(error);
}

[[nodiscard]] inline QString describe(const ClientError &error)
{
    struct Visitor
    {
        QString operator()(const TransportError &e) const { return e.description; }
        QString operator()(const BackendError &e) const { return e.description(); }
        QString operator()(const CancellationError &) const { return QStringLiteral("The request was cancelled."); }
        QString operator()(const UnclassifiedError &e) const { return e.description; }
    };
    return std::visit(Visitor{}, error);
}

} // namespace Tessaline
