// Counts of one direction of a replication run.
#include "kvapi/database/kvrepfst.h"

#include <cstring>

// Holds a replication count record by value: it starts zeroed or copied from another object, and a
// platform record is copied over the zeros, so no pointer to the caller's record is kept.
KVReplicationFileStatistics::KVReplicationFileStatistics() : stats_() {}

KVReplicationFileStatistics::KVReplicationFileStatistics(const REPLFILESTATS *stats) : stats_() {
    // A null record skips the copy and leaves the zeros.
    if (stats != nullptr)
        std::memcpy(&stats_, stats, sizeof stats_);
}

KVReplicationFileStatistics::KVReplicationFileStatistics(const KVReplicationFileStatistics &other)
    : KVFolioClass(other), stats_(other.stats_) {}

KVReplicationFileStatistics &
KVReplicationFileStatistics::operator=(const KVReplicationFileStatistics &other) {
    if (this != &other) {
        KVFolioClass::operator=(other);
        stats_ = other.stats_;
    }
    return *this;
}

KVReplicationFileStatistics::~KVReplicationFileStatistics() = default;
