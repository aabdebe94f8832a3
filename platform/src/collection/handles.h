// Collection handles and what each holds (library internal to the
// collection family). A handle is used by one thread at a time; the table
// itself is guarded.
#ifndef FOLIO_COLLECTION_HANDLES_H
#define FOLIO_COLLECTION_HANDLES_H

#include <memory>

#include "collection/design.h"
#include "collection/snapshot.h"
#include "storage/note.h"

namespace folio::collection {

struct Collection {
    std::shared_ptr<storage::DbEntry> viewDb, dataDb;
    NOTEID view = 0;
    WORD openFlags = 0;
    DHANDLE unread = NULLHANDLE; // the caller's
    std::shared_ptr<const Snapshot> snapshot;
    std::shared_ptr<const Snapshot> base; // the view's own snapshot while a full-text result is shown
};

STATUS FindCollection(HCOLLECTION handle, std::shared_ptr<Collection> *out);

// VIXFindByKey; `scan` compares every entry in collection order instead of
// searching the sorted keys (exported for the tests, which check that both
// give the same answers).
FOLIO_API STATUS FindByKey(HCOLLECTION hCollection, const void *keyTable, WORD findFlags,
                           COLLECTIONPOSITION *position, DWORD *retNumMatches, bool scan);

} // namespace folio::collection

#endif
