// Notes carried from one database file into another: what copies of single
// notes and replication share.
#ifndef FOLIO_STORAGE_COPY_H
#define FOLIO_STORAGE_COPY_H

#include "folio/global.h"
#include "storage/database.h"

namespace folio::storage {

// The stored note id of db (live) as an image ready to be stored into
// another file: its originator ID, class, flags, privileges and parent, its
// items with their times, and the objects its object items name. *row
// receives the header as read.
STATUS ReadNoteImage(Database &db, NOTEID id, NoteRow *row, NoteImage *image);

} // namespace folio::storage

#endif
