// What replication with this machine's own server (ReplicateWithServerExt,
// replicate.cpp) shows of itself to tests.
#ifndef FOLIO_STORAGE_REPLICATE_H
#define FOLIO_STORAGE_REPLICATE_H

#include <cstdint>
#include <string>

#include "folio/global.h"

namespace folio::storage {

// The notes the process's replication runs have compared so far (a note
// compared in both directions counts twice).
FOLIO_API uint64_t ReplicationComparisons();

// Called after each note a run writes into a file (its absolute path and
// the note's ID there), before the run reads anything of it again; it may
// write the file itself. A status other than NOERROR stops that exchange
// with it. Null for none.
using ReplicationWriteHook = STATUS (*)(const std::string &path, NOTEID id);
FOLIO_API void SetReplicationWriteHook(ReplicationWriteHook hook);

} // namespace folio::storage

#endif
