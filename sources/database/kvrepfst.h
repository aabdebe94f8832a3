// KVReplicationFileStatistics: what one direction of a replication run did,
// a copy of the platform's per-direction record (eight 32-bit counts). A
// plain value owned by its creator.
//
// Thread rule: as every library object, one session's thread only.
#ifndef KVREPFST_H
#define KVREPFST_H

#include <cstdint>

#include "folio/vdb.h"
#include "kvapi/foundation/kvcommon.h"

class KVReplicationFileStatistics : public KVFolioClass {
public:
    // All counts 0.
    KVReplicationFileStatistics();
    // A copy of the platform's record (a null one gives all counts 0).
    explicit KVReplicationFileStatistics(const REPLFILESTATS *stats);
    KVReplicationFileStatistics(const KVReplicationFileStatistics &other);
    KVReplicationFileStatistics &operator=(const KVReplicationFileStatistics &other);
    ~KVReplicationFileStatistics() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_ReplicationFileStatistics; }

    uint32_t GetTotalFiles() const { return stats_.TotalFiles; }
    uint32_t GetFilesCompleted() const { return stats_.FilesCompleted; }
    uint32_t GetNotesAdded() const { return stats_.NotesAdded; }
    uint32_t GetNotesDeleted() const { return stats_.NotesDeleted; }
    uint32_t GetNotesUpdated() const { return stats_.NotesUpdated; }
    uint32_t GetSuccesses() const { return stats_.Successful; }
    uint32_t GetFailures() const { return stats_.Failed; }
    uint32_t GetNumberOfErrors() const { return stats_.NumberErrors; }

private:
    REPLFILESTATS stats_;
};

#endif
