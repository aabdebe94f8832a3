// Collection handles and what each holds (library internal to the
// collection family). A handle is used by one thread at a time; the table
// itself is guarded.
#ifndef FOLIO_COLLECTION_HANDLES_H
#define FOLIO_COLLECTION_HANDLES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "collection/design.h"
#include "collection/snapshot.h"
#include "storage/note.h"

namespace folio::collection {

// What a handle keeps for its reads from the stored index's tables (the
// engine's README, "Reads from the tables"): whether the tables can serve
// the snapshot it was judged for, and the view note and design they are
// read with, judged once per snapshot; and the read context (statements
// kept prepared, the counted tree's figures in the snapshot's state).
struct KeptSource;
struct TableReading {
    explicit TableReading(storage::Database &viewDb) : context(viewDb) {}
    std::weak_ptr<const Snapshot> judged;
    // Judged for a handle that holds no reading: in this state.
    bool judgedAlone = false;
    IndexInfo judgedState;
    uint64_t judgings = 0; // how many times the tables were judged
    bool usable = false, categorised = false;
    NOTEID id = 0;
    ViewDesign design;
    ReadContext context;
    // The source of the handle's reads (api.cpp), with what it holds in
    // hand; goes before the context does.
    std::shared_ptr<KeptSource> kept;
};

struct Collection {
    std::shared_ptr<storage::DbEntry> viewDb, dataDb;
    NOTEID view = 0;
    WORD openFlags = 0;
    DHANDLE unread = NULLHANDLE; // the caller's
    // The handle's reading of the collection; null for a large view the
    // stored index's tables serve (kWholeReadingEntries), whose state and
    // number of places are then `stored` and `storedEntries`.
    std::shared_ptr<const Snapshot> snapshot;
    IndexInfo stored;
    uint64_t storedEntries = 0;
    // The view's own snapshot while a full-text result is shown (null when
    // the view's handle held no reading).
    std::shared_ptr<const Snapshot> base;
    // Made at the first read from the tables; goes before viewDb does.
    std::shared_ptr<TableReading> tables;
};

STATUS FindCollection(HCOLLECTION handle, std::shared_ptr<Collection> *out);

// VIXFindByKey; `scan` compares every entry in collection order instead of
// searching the sorted keys (exported for the tests, which check that both
// give the same answers).
FOLIO_API STATUS FindByKey(HCOLLECTION hCollection, const void *keyTable, WORD findFlags,
                           COLLECTIONPOSITION *position, DWORD *retNumMatches, bool scan);

// A page of the collection's stored index in key order, read from the file
// without the whole index (see ReadKeyPage): up to limit rows from the key
// `from` on (at it when inclusive, else after it), less those the handle's
// user may not read. ERR_NO_COLLECTION for the design collection, or while
// the stored index is not of the view's present design (an update of the
// handle builds it). Exported for the tests.
FOLIO_API STATUS ReadStoredPage(HCOLLECTION hCollection, std::string_view from, bool inclusive, size_t limit,
                                std::vector<IndexRow> *rows);

// A page of the collection's stored index in collection order (see
// ReadPlacePage): up to limit document entries from the place `from` on,
// less those the handle's user may not read (their responses keep the
// places they have under them). Statuses as ReadStoredPage's. Exported for
// the tests.
FOLIO_API STATUS ReadStoredPlaces(HCOLLECTION hCollection, std::string_view from, bool inclusive,
                                  size_t limit, std::vector<PlacedRow> *entries);

// The siblings of an entry in the collection's stored index, from its
// counted tree (see ReadSiblings). The figures are the whole view's, every
// document's: a handle whose user the rights hide any document from gets
// ERR_NO_COLLECTION (readers filtering of the figures is still to come, see
// the engine's README); so does the design collection. No vix.h call
// serves them yet. Exported for the tests.
FOLIO_API STATUS ReadStoredSiblings(HCOLLECTION hCollection, uint32_t depth, std::string_view parent,
                                    std::string_view place, uint64_t k, Siblings *out);

// The figures of a document's thread in the collection's stored index (see
// ReadThread), as the places count them; given as ReadStoredSiblings gives
// its figures. Exported for the tests.
FOLIO_API STATUS ReadStoredThread(HCOLLECTION hCollection, std::string_view place, ThreadFigures *out);

// VIXReadEntries reads a view of at least this many entries from the
// stored index's tables instead of the handle's tree in memory, when the
// tables can answer the request (see the engine's README, "Reads from the
// tables"): none yet, flat or categorised. While a handle still holds its
// whole reading in memory, a read through the tables' pages costs several
// times what the tree costs (a first entry read in a call of its own a
// tenth of a millisecond or two on a view of 100,000 entries, against
// microseconds; a whole walk several times a sorted scan) and saves nothing;
// a handle that holds no reading (kWholeReadingEntries, below) reads every
// request from them whatever these say. The tests lower both to read views
// both ways; answers the threshold it replaces. The threshold of each is
// set together.
constexpr size_t kTableReadEntries = SIZE_MAX;
// A handle of a view whose stored index holds this many document entries
// or more holds no reading of it: every read, find and count comes from
// the tables, when they can serve the handle (a view whose categories show
// no totals, every document readable to the handle's user, an index kept
// in the file); others read the view whole. The tests lower it; answers
// the threshold it replaces.
constexpr size_t kWholeReadingEntries = 250000;
FOLIO_API size_t SetWholeReadingThreshold(size_t entries);
constexpr size_t kCategorisedTableReadEntries = SIZE_MAX;
FOLIO_API size_t SetTableReadThreshold(size_t entries, size_t categorised = kCategorisedTableReadEntries);
// How many VIXReadEntries calls the tables answered (for the tests).
FOLIO_API size_t TableReads();
// How many statements the handle's reads from the tables keep prepared
// (for the tests).
FOLIO_API size_t KeptTableStatements(HCOLLECTION hCollection);

} // namespace folio::collection

#endif
