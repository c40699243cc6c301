#pragma once

#include <QString>

namespace Tessaline {

// A failure of a calendar or mail read: the one sentence callers show
// unchanged.
struct ServiceFailure
{
    QString message;
    friend bool operator==(const ServiceFailure &, const ServiceFailure &) = default;
};

} // namespace Tessaline
