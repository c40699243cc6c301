#include "Platform/PrivacyPanes.h"

namespace Tessaline::Platform {

std::optional<QString> PrivacyPanes::anchor(const QUrl &address)
{
    static const QUrl pane(securityAddress);
    if (!address.isValid() || address.scheme() != pane.scheme() || address.path() != pane.path()
        || !address.hasQuery() || address.hasFragment() || !address.host().isEmpty())
        return std::nullopt;
    const QString query = address.query(QUrl::FullyDecoded);
    if (query.isEmpty())
        return std::nullopt;
    return query;
}

PrivacyPanes::Target PrivacyPanes::target(const QUrl &address)
{
    using Kind = PrivacyAccess::Kind;
    const std::optional<QString> name = anchor(address);
    if (!name)
        return {};
    if (*name == u"Privacy_Microphone")
        return {Target::Action::consent, Kind::microphone};
    if (*name == u"Privacy_SpeechRecognition")
        return {Target::Action::consent, Kind::speech};
    if (*name == u"Privacy_Calendars")
        return {Target::Action::consent, Kind::calendar};
    if (*name == u"Privacy_FilesAndFolders")
        return {Target::Action::folder, std::nullopt};
    // Input monitoring, accessibility, screen capture and automation have no
    // settings place of their own here; the guide panel says what to do.
    return {};
}

} // namespace Tessaline::Platform
