#pragma once

#include <QString>
#include <QStringList>

namespace Tessaline {

// An editable mail draft: recipients, subject and body.
struct EmailComposePayload
{
    QStringList to;
    QString subject;
    QString body;

    friend bool operator==(const EmailComposePayload &, const EmailComposePayload &) = default;
};

} // namespace Tessaline
