// KVReplicationStatistics: what a replication run did, a copy of the
// platform's 80-byte record: the counts of what was received and of what
// was sent, stubs made, unread-mark exchanges, errors and the last error.
// A plain value owned by its creator.
//
// Thread rule: as every library object, one session's thread only.
#ifndef KVREPSTA_H
#define KVREPSTA_H

#include <cstdint>

#include "folio/vdb.h"
#include "kvapi/database/kvrepfst.h"
#include "kvapi/foundation/kvcommon.h"

class KVReplicationStatistics : public KVFolioClass {
public:
    // All counts 0.
    KVReplicationStatistics();
    // A copy of the platform's record (a null one gives all counts 0).
    explicit KVReplicationStatistics(const REPLSERVSTATS *stats);
    KVReplicationStatistics(const KVReplicationStatistics &other);
    KVReplicationStatistics &operator=(const KVReplicationStatistics &other);
    ~KVReplicationStatistics() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_ReplicationStatistics; }

    // What came into the local databases (the record's first part) and what
    // went out of them (its second part).
    KVReplicationFileStatistics GetReceivedStatistics() const;
    KVReplicationFileStatistics GetSentStatistics() const;
    uint32_t GetStubsInitialized() const { return stats_.StubsInitialized; }
    uint32_t GetTotalUnreadExchanges() const { return stats_.UnreadExchanges; }
    uint32_t GetNumberOfErrors() const { return stats_.NumberErrors; }
    // The platform status of the last error, zero-extended.
    uint32_t GetLastError() const { return stats_.LastError; }

private:
    REPLSERVSTATS stats_;
};

#endif
