#pragma once

#include "Platform/MetadataSearch.h"

#include <memory>

namespace Tessaline::Platform {

// The desktop's metadata index on Linux: tracker3's file miner
// ("org.freedesktop.Tracker3.Miner.Files" on the session bus), asked through
// libtracker-sparql. Only a miner that is already running answers: the
// search never starts one, and without one every query settles with
// nothing. Queries run on a worker thread; every value of the user's goes
// into the statement as a bound parameter.
class TrackerMetadataSearch final : public MetadataSearch
{
public:
    static inline const char *const minerService = "org.freedesktop.Tracker3.Miner.Files";

    TrackerMetadataSearch();
    ~TrackerMetadataSearch() override;

    [[nodiscard]] std::shared_ptr<PendingValue<QList<MetadataItem>>> start(MetadataQuery query) override;

    // The statement's text for a query of this shape (no values in it).
    [[nodiscard]] static QByteArray statement(const MetadataQuery &query);

    struct Connection;

private:
    std::shared_ptr<Connection> m_connection;
};

} // namespace Tessaline::Platform
