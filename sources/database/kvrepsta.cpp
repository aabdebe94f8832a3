// Counts of a whole replication run.
#include "kvapi/database/kvrepsta.h"

#include <cstring>

// The explicit stats_() zeroes the plain record; without it the counts would be indeterminate.
KVReplicationStatistics::KVReplicationStatistics() : stats_() {}

// The record is zeroed before the pointer is looked at, which is what makes a null one read as all
// counts 0. A non-null pointer must refer to a whole REPLSERVSTATS.
KVReplicationStatistics::KVReplicationStatistics(const REPLSERVSTATS *stats) : stats_() {
    if (stats != nullptr)
        std::memcpy(&stats_, stats, sizeof stats_);
}

KVReplicationStatistics::KVReplicationStatistics(const KVReplicationStatistics &other)
    : KVFolioClass(other), stats_(other.stats_) {}

KVReplicationStatistics &KVReplicationStatistics::operator=(const KVReplicationStatistics &other) {
    if (this != &other) {
        KVFolioClass::operator=(other);
        stats_ = other.stats_;
    }
    return *this;
}

KVReplicationStatistics::~KVReplicationStatistics() = default;

KVReplicationFileStatistics KVReplicationStatistics::GetReceivedStatistics() const {
    return KVReplicationFileStatistics(&stats_.Received);
}

KVReplicationFileStatistics KVReplicationStatistics::GetSentStatistics() const {
    return KVReplicationFileStatistics(&stats_.Sent);
}
