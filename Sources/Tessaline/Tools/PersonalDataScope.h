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
// continues the previous one (so that its sources may be kept). Both read the
// lower-cased request through fixed tables of ICU patterns, compiled once;
// pure and callable from any thread.
//
// A service's name ("drive", "gmail", "slack") counts together with a
// possessive ("my drive"), a request phrased as an action on it ("check my
// inbox", "search slack") by itself; local files are chosen only when no
// other source is named, and mail is also inferred from phrasings about
// received messages.
namespace PersonalDataScope {

// Never an empty set: nothing when the request names no source.
[[nodiscard]] std::optional<PersonalDataSources> requestedSources(const QString &request);
[[nodiscard]] bool isContextualFollowUp(const QString &request);

} // namespace PersonalDataScope

} // namespace Tessaline
