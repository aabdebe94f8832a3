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

} // namespace folio::collection

#endif
