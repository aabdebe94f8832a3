// Damaged pages that nothing in the file uses any more.
//
// A derived index (the full-text index, a view's stored index) whose pages
// are damaged leaves the schema without being read, since dropping a table
// reads every page of it: its pages stay in the file, in no table. They are
// never read again but by a compaction, whose rewrite reads every page of
// the file it overwrites. Before that, each damaged page that no table or
// index holds and that is no trunk of the free list is written anew as a
// page of zeros with its sums: its bytes belonged to nothing.
#ifndef FOLIO_STORAGE_UNUSEDPAGES_H
#define FOLIO_STORAGE_UNUSEDPAGES_H

#include <cstdint>
#include <vector>

#include "folio/global.h"

namespace folio::storage {

class Database;

// The pages of the file (from 1) whose checksums fail, read where they lie
// in the file once the log has been copied into it; none for a file whose
// pages carry no sums.
STATUS FindDamagedPages(Database &db, std::vector<int64_t> *pages);

// Writes each of the damaged pages that nothing uses (no table or index
// holds it, nor is it a trunk of the free list) as zeros with its sums.
// Answers NOERROR and writes nothing when the file cannot be read whole
// apart (a page in use is damaged): the file is then damaged, as its next
// reading of that page says.
STATUS ClearUnusedDamagedPages(Database &db, const std::vector<int64_t> &pages);

} // namespace folio::storage

#endif
