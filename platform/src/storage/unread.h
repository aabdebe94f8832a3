// Unread marks per user, for the storage family's own functions (the C
// functions are in folio/vdb.h).
#ifndef FOLIO_STORAGE_UNREAD_H
#define FOLIO_STORAGE_UNREAD_H

#include "folio/global.h"
#include "storage/note.h"

namespace folio::storage {

// After VDBNoteUpdate stored the note: a document stays read for the user
// who stored it (the user its database handle was opened for) when that
// user has an unread list. For everybody else the store has made it unread.
// The note is stored whatever happens here, so a failure is not reported:
// at worst the writer finds the document unread.
void KeepReadByWriter(const Note &note, WORD updateFlags);

} // namespace folio::storage

#endif
