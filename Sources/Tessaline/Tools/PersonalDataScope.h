#pragma once

#include <QString>

#include <optional>
#include <set>

namespace Tessaline {

// The user's personal sources a request may be about; only the read tools of
// the sources a question names are offered in its turn.
enum class PersonalDataSource {
    localFiles,
    drive,
    email,
    notion,
    slack,
    obsidian,
    appleNotes,
    meetings,
};

using PersonalDataSources = std::set<PersonalDataSource>;

// Which personal sources a request names, and whether a short request only
// continues the previous one (so that its sources may be kept).
//
// The pattern tables that recognise the sources come with the tool registry;
// until they are in place no request names a source and none continues one.
namespace PersonalDataScope {

// Never an empty set: nothing when the request names no source.
[[nodiscard]] std::optional<PersonalDataSources> requestedSources(const QString &request);
[[nodiscard]] bool isContextualFollowUp(const QString &request);

} // namespace PersonalDataScope

} // namespace Tessaline
