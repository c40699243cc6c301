#pragma once

#include "Tessaline/Core/Preferences.h"

#include <QString>

#include <optional>

namespace Tessaline {

// A stored record of the engine's with the preferences' revision it was
// decoded at.
template <typename Record> struct ProactiveDecodedRecord
{
    quint64 revision = 0;
    Record record;
};

// A record stored as a JSON object under `key`, the default record when it is
// missing or unreadable; decoded again only after the preferences changed.
template <typename Memo>
auto proactiveStoredRecord(const Preferences *defaults, const QString &key, std::optional<Memo> &memo)
{
    using Record = decltype(Memo::record);
    if (!defaults)
        return Record();
    if (memo && memo->revision == defaults->revision())
        return memo->record;
    Record record;
    if (const auto stored = defaults->objectValue(key)) {
        if (auto decoded = Record::fromJson(*stored))
            record = *decoded;
    }
    memo = Memo{defaults->revision(), record};
    return record;
}

} // namespace Tessaline
