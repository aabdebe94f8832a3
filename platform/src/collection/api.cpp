// The collection functions of folio/vix.h: opening, updating and reading
// collections, finding by key, full-text results and special values.
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "acl/enforce.h"
#include "collection/handles.h"
#include "collection/index.h"
#include "collection/snapshot.h"
#include "folio/ft.h"
#include "folio/idtable.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "folio/vix.h"
#include "storage/api.h"
#include "storage/values.h"

using namespace folio::collection;
using folio::storage::Guarded;

namespace {

class Table {
public:
    STATUS Add(std::shared_ptr<Collection> c, HCOLLECTION *handle) {
        std::lock_guard<std::mutex> hold(mutex_);
        for (DWORD tries = 0; tries < 0xFFFF; ++tries) {
            next_ = next_ >= 0xFFFF ? 1 : next_ + 1;
            if (!slots_[next_]) {
                slots_[next_] = std::move(c);
                *handle = static_cast<HCOLLECTION>(next_);
                return NOERROR;
            }
        }
        return ERR_VIX_TOO_MANY_HANDLES;
    }
    std::shared_ptr<Collection> Find(HCOLLECTION handle) {
        std::lock_guard<std::mutex> hold(mutex_);
        return handle == 0 ? nullptr : slots_[handle];
    }
    std::shared_ptr<Collection> Remove(HCOLLECTION handle) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (handle == 0)
            return nullptr;
        return std::move(slots_[handle]);
    }

private:
    std::mutex mutex_;
    DWORD next_ = 0;
    std::vector<std::shared_ptr<Collection>> slots_ = std::vector<std::shared_ptr<Collection>>(0x10000);
};

Table &Handles() {
    static Table *table = new Table(); // lives as long as the process
    return *table;
}

// The design collection: every live design note the handle's user sees
// (other users' private ones left out), in note-ID order, with its summary
// items ("$TITLE" and "$Flags" always).
STATUS DesignRows(const folio::storage::DbEntry &entry, RowList *rows) {
    return ForEachLiveNote(entry, NOTE_CLASS_ALL & ~NOTE_CLASS_DOCUMENT,
                           [&](const folio::storage::NoteRow &note,
                               const std::vector<folio::storage::StoredItem> &items) -> STATUS {
                               std::vector<folio::storage::SummaryItem> summary;
                               for (const folio::storage::StoredItem &item : items) {
                                   if (!(item.flags & ITEM_SUMMARY) && !SameName(item.name, "$TITLE") &&
                                       !SameName(item.name, "$Flags"))
                                       continue;
                                   std::string value(reinterpret_cast<const char *>(&item.type), 2);
                                   summary.push_back({item.name, value.append(item.data)});
                               }
                               IndexRow row;
                               row.note = note.id;
                               row.noteClass = note.noteClass;
                               row.unid = folio::storage::UnidOf(note.oid);
                               row.summary = folio::storage::BuildSummary(summary);
                               rows->push_back(rows->Add(std::move(row)));
                               return NOERROR;
                           });
}

// The design of the collection's view or folder as it is stored now, and
// the view note's ID (a folder's members must be readable to its user).
STATUS DesignOf(const Collection &c, NOTEID *id, ViewDesign *design) {
    folio::storage::Database &viewDb = *c.viewDb->db;
    folio::storage::NoteRow row;
    std::vector<folio::storage::StoredItem> items;
    STATUS status = folio::storage::ResolveNoteID(viewDb, c.view, id);
    if (status == NOERROR)
        status = viewDb.LoadNote(*id, &row, &items);
    if (status == NOERROR)
        status = ReadDesign(row, items, design);
    if (status == NOERROR && design->folder)
        status = folio::acl::CheckReadFolder(c.viewDb->access, row.noteClass, items);
    return status;
}

// Reads (and first brings up to date) the collection's snapshot.
STATUS Load(Collection &c, WORD flags) {
    folio::storage::Database &viewDb = *c.viewDb->db;
    if (c.view == NOTE_ID_DESIGN_COLLECTION) {
        RowList rows;
        const STATUS status = DesignRows(*c.viewDb, &rows);
        if (status == NOERROR)
            c.snapshot = Snapshot::Flat(std::move(rows), nullptr);
        return status;
    }
    NOTEID id = 0;
    ViewDesign design;
    STATUS status = DesignOf(c, &id, &design);
    if (status != NOERROR)
        return status;
    std::shared_ptr<const RowList> rows;
    IndexInfo info;
    RowChange change;
    // Rows over another file are kept in the view's only for one who may
    // change the view there.
    bool keep = true;
    if (c.dataDb->db != c.viewDb->db)
        status = folio::acl::MayKeepRows(c.viewDb->access, viewDb, id, &keep);
    if (status == NOERROR)
        status = SyncAndLoad(viewDb, *c.dataDb->db, c.dataDb->access, id, design, flags, &rows, &info,
                             &change, keep);
    if (status != NOERROR)
        return status;
    rows = folio::acl::ReadableRows(*c.dataDb, std::move(rows));
    // An update starts from the handle's own reading of the view when the
    // new rows are its rows changed.
    const std::shared_ptr<const Snapshot> prior = c.base ? c.base : c.snapshot;
    if (prior && change.from && prior->SharesRows(change.from))
        c.snapshot = prior->Updated(design, std::move(rows), info, change);
    else
        c.snapshot = Snapshot::Shared(design, std::move(rows), info);
    return NOERROR;
}

void PutDword(std::string *out, DWORD v) {
    out->append(reinterpret_cast<const char *>(&v), 4);
}
void PutWord(std::string *out, WORD v) {
    out->append(reinterpret_cast<const char *>(&v), 2);
}

// One entry's fields, in read-mask bit order.
void Encode(const Snapshot &s, int64_t index, DWORD mask, const COLLECTIONPOSITION &bounds, DHANDLE unread,
            std::string *out) {
    const Entry &e = s.At(size_t(index));
    if (mask & READ_MASK_NOTEID)
        PutDword(out, e.id);
    if (mask & READ_MASK_NOTECLASS)
        PutWord(out, e.noteClass);
    if (mask & READ_MASK_INDEXSIBLINGS)
        PutDword(out, s.Siblings(e));
    if (mask & READ_MASK_INDEXCHILDREN)
        PutDword(out, e.kidCount);
    if (mask & READ_MASK_INDEXDESCENDANTS)
        PutDword(out, e.descendants);
    if (mask & READ_MASK_INDENTLEVELS)
        PutWord(out, e.indent);
    if (mask & READ_MASK_SCORE)
        PutWord(out, e.score);
    if (mask & READ_MASK_INDEXUNREAD)
        PutWord(out, s.Unread(e, unread) ? 1 : 0);
    if (mask & READ_MASK_INDEXPOSITION) {
        COLLECTIONPOSITION pos;
        s.PositionOf(index, bounds, &pos);
        out->append(reinterpret_cast<const char *>(&pos), COLLECTIONPOSITION_STORED_SIZE(pos.Level));
    }
    if (mask & READ_MASK_SUMMARY)
        out->append(s.Summary(e));
}

bool Stationary(WORD navigation) {
    switch (navigation & NAVIGATE_MASK) {
    case NAVIGATE_CURRENT:
    case NAVIGATE_CURRENT_HIT:
    case NAVIGATE_FIRST_PEER:
    case NAVIGATE_LAST_PEER:
    case NAVIGATE_CURRENT_MAIN:
        return true;
    default:
        return false;
    }
}

STATUS NewBlock(const std::string &bytes, DHANDLE *handle) {
    STATUS status = OSMemAlloc(0, static_cast<DWORD>(bytes.size()), handle);
    if (status != NOERROR)
        return status;
    if (!bytes.empty()) {
        std::memcpy(OSLockObject(*handle), bytes.data(), bytes.size());
        OSUnlockObject(*handle);
    }
    return NOERROR;
}

// The values of a find-key table (type word + data each).
STATUS KeyValues(const void *table, std::vector<std::string> *keys) {
    if (table == nullptr)
        return ERR_VIX_BAD_KEY;
    const auto *base = static_cast<const char *>(table);
    ITEM_TABLE head;
    std::memcpy(&head, base, sizeof head);
    size_t offset = sizeof head + size_t(head.Items) * sizeof(ITEM);
    if (head.Items == 0 || offset > head.Length)
        return ERR_VIX_BAD_KEY;
    for (WORD i = 0; i < head.Items; ++i) {
        ITEM item;
        std::memcpy(&item, base + sizeof head + i * sizeof(ITEM), sizeof item);
        if (item.ValueLength < 2 || offset + item.NameLength + item.ValueLength > head.Length)
            return ERR_VIX_BAD_KEY;
        keys->emplace_back(base + offset + item.NameLength, item.ValueLength);
        offset += item.NameLength + item.ValueLength;
    }
    return NOERROR;
}

// fn(collection) for the collection of the handle, inside the boundary.
template <typename Fn> STATUS WithCollection(HCOLLECTION handle, Fn fn) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Collection> c;
        const STATUS status = FindCollection(handle, &c);
        return status != NOERROR ? status : fn(c);
    });
}

} // namespace

STATUS folio::collection::FindCollection(HCOLLECTION handle, std::shared_ptr<Collection> *out) {
    *out = Handles().Find(handle);
    return *out ? NOERROR : ERR_BAD_HANDLE;
}

namespace {

// A page of the collection's stored index (see ReadStoredPage and
// ReadStoredPlaces): read reads it into rows and places (places left empty
// by a page in key order); only the rows the handle's user may read leave
// the engine, with their places.
template <typename Read>
STATUS ReadStored(HCOLLECTION hCollection, std::vector<IndexRow> *rows,
                  std::vector<std::pair<std::string, uint32_t>> *places, Read read) {
    return WithCollection(hCollection, [&](const std::shared_ptr<Collection> &c) -> STATUS {
        rows->clear();
        places->clear();
        if (c->view == NOTE_ID_DESIGN_COLLECTION)
            return ERR_NO_COLLECTION;
        NOTEID id = 0;
        ViewDesign design;
        STATUS status = DesignOf(*c, &id, &design);
        std::deque<IndexRow> made;
        std::vector<std::pair<std::string, uint32_t>> placed;
        if (status == NOERROR)
            status = read(*c, id, design, &made, &placed);
        if (status != NOERROR)
            return status;
        auto page = std::make_shared<const RowList>(std::move(made));
        const std::shared_ptr<const RowList> readable = folio::acl::ReadableRows(*c->dataDb, page);
        const std::unordered_set<RowPtr> kept(readable->begin(), readable->end());
        for (size_t i = 0; i < page->size(); ++i) {
            if (!kept.count((*page)[i]))
                continue;
            rows->push_back(*(*page)[i]);
            if (!placed.empty())
                places->push_back(std::move(placed[i]));
        }
        return NOERROR;
    });
}

} // namespace

STATUS folio::collection::ReadStoredPage(HCOLLECTION hCollection, std::string_view from, bool inclusive,
                                         size_t limit, std::vector<IndexRow> *rows) {
    std::vector<std::pair<std::string, uint32_t>> none;
    return ReadStored(
        hCollection, rows, &none,
        [&](Collection &c, NOTEID id, const ViewDesign &design, std::deque<IndexRow> *made,
            std::vector<std::pair<std::string, uint32_t>> *) {
            std::vector<IndexRow> page;
            const STATUS status =
                ReadKeyPage(*c.viewDb->db, *c.dataDb->db, id, design, from, inclusive, limit, &page, nullptr);
            made->assign(std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
            return status;
        });
}

STATUS folio::collection::ReadStoredPlaces(HCOLLECTION hCollection, std::string_view from, bool inclusive,
                                           size_t limit, std::vector<PlacedRow> *entries) {
    entries->clear();
    std::vector<IndexRow> rows;
    std::vector<std::pair<std::string, uint32_t>> places;
    const STATUS status =
        ReadStored(hCollection, &rows, &places,
                   [&](Collection &c, NOTEID id, const ViewDesign &design, std::deque<IndexRow> *made,
                       std::vector<std::pair<std::string, uint32_t>> *placed) {
                       std::vector<PlacedRow> page;
                       const STATUS s = ReadPlacePage(*c.viewDb->db, *c.dataDb->db, id, design, from,
                                                      inclusive, limit, &page, nullptr);
                       for (PlacedRow &entry : page) {
                           placed->emplace_back(std::move(entry.place), entry.level);
                           made->push_back(std::move(entry.row));
                       }
                       return s;
                   });
    for (size_t i = 0; i < rows.size(); ++i)
        entries->push_back({std::move(places[i].first), places[i].second, std::move(rows[i])});
    return status;
}

STATUS folio::collection::ReadStoredSiblings(HCOLLECTION hCollection, uint32_t depth, std::string_view parent,
                                             std::string_view place, uint64_t k, Siblings *out) {
    *out = Siblings();
    return WithCollection(hCollection, [&](const std::shared_ptr<Collection> &c) -> STATUS {
        if (c->view == NOTE_ID_DESIGN_COLLECTION)
            return ERR_NO_COLLECTION;
        // The stored figures count every document: they are served only to
        // a user the rights hide no document from.
        folio::acl::Filter filter;
        STATUS status = folio::acl::FilterFor(c->dataDb->access, &filter);
        if (status != NOERROR)
            return status;
        if (!filter.HidesNothing())
            return ERR_NO_COLLECTION;
        NOTEID id = 0;
        ViewDesign design;
        status = DesignOf(*c, &id, &design);
        return status != NOERROR ? status
                                 : ReadSiblings(*c->viewDb->db, *c->dataDb->db, id, design, depth, parent,
                                                place, k, out, nullptr);
    });
}

STATUS folio::collection::FindByKey(HCOLLECTION hCollection, const void *keyTable, WORD findFlags,
                                    COLLECTIONPOSITION *position, DWORD *retNumMatches, bool scan) {
    return WithCollection(hCollection, [&](const std::shared_ptr<Collection> &c) -> STATUS {
        STATUS status = NOERROR;
        if (position == nullptr)
            return ERR_BAD_PARAMETER;
        if (c->base)
            return ERR_VIX_FULLTEXT_MODE;
        std::vector<std::string> keys;
        if ((status = KeyValues(keyTable, &keys)) != NOERROR)
            return status;
        const Snapshot &s = *c->snapshot;
        int64_t first = 0;
        DWORD count = 0;
        if ((status = s.Find(keys, findFlags, &first, &count, scan)) != NOERROR)
            return status;
        int64_t chosen = first;
        if (findFlags & FIND_COMPARE_MASK) {
            // The last of the run of matching siblings.
            COLLECTIONPOSITION at;
            COLLECTIONPOSITION bounds{};
            bounds.MaxLevel = MAXTUMBLERLEVELS - 1;
            s.PositionOf(first, bounds, &at);
            at.EntryNumber[at.Level] += count - 1;
            s.Locate(at, &chosen);
        }
        COLLECTIONPOSITION bounds{};
        bounds.MaxLevel = MAXTUMBLERLEVELS - 1;
        s.PositionOf(chosen, bounds, position);
        if (retNumMatches)
            *retNumMatches = count;
        return NOERROR;
    });
}

extern "C" {

FOLIO_API STATUS VIXOpenCollection(DBHANDLE hViewDb, DBHANDLE hDataDb, NOTEID viewNoteID, WORD openFlags,
                                   DHANDLE hUnreadTable, HCOLLECTION *rethCollection, void *, void *, void *,
                                   void *) {
    return Guarded([&]() -> STATUS {
        if (rethCollection == nullptr)
            return ERR_BAD_PARAMETER;
        *rethCollection = 0;
        auto c = std::make_shared<Collection>();
        STATUS status = folio::storage::LookupDb(hViewDb, true, &c->viewDb);
        if (status == NOERROR)
            status = folio::storage::LookupDb(hDataDb == NULLHANDLE ? hViewDb : hDataDb, true, &c->dataDb);
        if (status != NOERROR)
            return status;
        c->view = viewNoteID;
        c->openFlags = openFlags;
        c->unread = hUnreadTable;
        if ((status = Load(*c, openFlags)) != NOERROR)
            return status;
        return Handles().Add(std::move(c), rethCollection);
    });
}

FOLIO_API STATUS VIXUpdateCollection(HCOLLECTION hCollection) {
    return WithCollection(hCollection, [&](const std::shared_ptr<Collection> &c) -> STATUS {
        STATUS status = NOERROR;
        // A new snapshot replaces the old one only when it could be read.
        Collection fresh = *c;
        status = Load(fresh, static_cast<WORD>(c->openFlags & ~(OPEN_REBUILD_INDEX | OPEN_NOUPDATE)));
        if (status != NOERROR)
            return status;
        c->snapshot = std::move(fresh.snapshot);
        c->base.reset();
        return NOERROR;
    });
}

FOLIO_API STATUS VIXCloseCollection(HCOLLECTION hCollection) {
    return Handles().Remove(hCollection) ? NOERROR : ERR_BAD_HANDLE;
}

FOLIO_API STATUS VIXReadEntries(HCOLLECTION hCollection, COLLECTIONPOSITION *position, WORD skipNavigator,
                                DWORD skipCount, WORD returnNavigator, DWORD returnCount, DWORD returnMask,
                                DHANDLE *rethBuffer, WORD *retBufferLength, DWORD *retNumEntriesSkipped,
                                DWORD *retNumEntriesReturned, WORD *retSignalFlags) {
    if (rethBuffer)
        *rethBuffer = NULLHANDLE;
    if (retBufferLength)
        *retBufferLength = 0;
    if (retNumEntriesSkipped)
        *retNumEntriesSkipped = 0;
    if (retNumEntriesReturned)
        *retNumEntriesReturned = 0;
    if (retSignalFlags)
        *retSignalFlags = 0;
    return WithCollection(hCollection, [&](const std::shared_ptr<Collection> &c) -> STATUS {
        STATUS status = NOERROR;
        if (position == nullptr)
            return ERR_BAD_PARAMETER;
        const Snapshot &s = *c->snapshot;
        const COLLECTIONPOSITION bounds = *position;
        int64_t cur;
        if ((status = s.Locate(bounds, &cur)) != NOERROR)
            return status;
        const int64_t start = cur;
        DWORD skipped = 0;
        if (skipCount > 0) {
            const bool stationary = Stationary(skipNavigator);
            for (DWORD k = 0; k < skipCount; ++k) {
                const int64_t next = s.Step(cur, skipNavigator, bounds, start, c->unread);
                if (next == Snapshot::kBad)
                    return ERR_VIX_BAD_NAVIGATION;
                if (next == Snapshot::kNone)
                    break;
                cur = next;
                ++skipped;
                if (stationary)
                    break;
            }
            if (retNumEntriesSkipped)
                *retNumEntriesSkipped = skipped;
            const bool asFarAsPossible = skipCount == 0xFFFFFFFF || (skipNavigator & NAVIGATE_CONTINUE);
            const bool done = skipped == skipCount || (stationary && skipped == 1);
            if (!done && !asFarAsPossible) {
                // No such entry: nothing returned, the position at the last entry reached.
                if (cur >= 0)
                    s.PositionOf(cur, bounds, position);
                return NOERROR;
            }
        }
        if (returnCount == 0) {
            if (cur >= 0)
                s.PositionOf(cur, bounds, position);
            return NOERROR;
        }
        if (cur < 0)
            return ERR_UNID_NOT_FOUND;
        std::string buffer, record;
        DWORD returned = 0;
        bool more = false;
        int64_t last = cur;
        for (int64_t j = cur;;) {
            record.clear();
            Encode(s, j, returnMask, bounds, c->unread, &record);
            if (retBufferLength && buffer.size() + record.size() > VIX_MAX_BUFFER) {
                if (returned == 0)
                    return ERR_SUMMARY_TOO_BIG;
                more = true;
                break;
            }
            buffer += record;
            last = j;
            if (++returned == returnCount)
                break;
            const int64_t next = s.Step(j, returnNavigator, bounds, start, c->unread);
            if (next == Snapshot::kBad)
                return ERR_VIX_BAD_NAVIGATION;
            if (next == Snapshot::kNone)
                break;
            j = next;
        }
        if (rethBuffer && (status = NewBlock(buffer, rethBuffer)) != NOERROR)
            return status;
        s.PositionOf(last, bounds, position);
        if (retBufferLength)
            *retBufferLength = static_cast<WORD>(buffer.size());
        if (retNumEntriesReturned)
            *retNumEntriesReturned = returned;
        if (retSignalFlags && more)
            *retSignalFlags = SIGNAL_MORE_TO_DO;
        return NOERROR;
    });
}

FOLIO_API STATUS VIXFindByKey(HCOLLECTION hCollection, const void *keyTable, WORD findFlags,
                              COLLECTIONPOSITION *position, DWORD *retNumMatches) {
    return FindByKey(hCollection, keyTable, findFlags, position, retNumMatches, false);
}

FOLIO_API STATUS VIXGetCollectionData(HCOLLECTION hCollection, COLLECTIONDATA *data) {
    return WithCollection(hCollection, [&](const std::shared_ptr<Collection> &c) -> STATUS {
        if (data == nullptr)
            return ERR_BAD_PARAMETER;
        *data = c->snapshot->Data();
        return NOERROR;
    });
}

FOLIO_API STATUS FTSearchExt(DBHANDLE hDb, DHANDLE *hSearch, HCOLLECTION hCollection, const char *query,
                             DWORD options, WORD limit, DHANDLE hRefineTable, DWORD *retNumDocs, void *,
                             DHANDLE *rethResults, void *, void *, void *, void *, void *) {
    if (retNumDocs)
        *retNumDocs = 0;
    if (rethResults)
        *rethResults = NULLHANDLE;
    return WithCollection(hCollection, [&](const std::shared_ptr<Collection> &c) -> STATUS {
        STATUS status = NOERROR;
        std::shared_ptr<const Snapshot> base = c->base ? c->base : c->snapshot;
        if ((status = FTIndex(hDb, 0, nullptr, nullptr)) != NOERROR)
            return status;
        // Only the options the database search knows pass on.
        const DWORD known = FT_SEARCH_REFINE | FT_SEARCH_SCORES | FT_SEARCH_SORT_DATE |
                            FT_SEARCH_SORT_ASCEND | FT_SEARCH_TOP_SCORES | FT_SEARCH_STEM_WORDS |
                            FT_SEARCH_THESAURUS | FT_SEARCH_FUZZY | FT_SEARCH_URL;
        DWORD hits = 0;
        DHANDLE block = NULLHANDLE;
        status =
            FTSearch(hDb, hSearch, 0, query, options & known, limit, hRefineTable, &hits, nullptr, &block);
        if (status != NOERROR)
            return status;
        // The hits that are documents of the collection, in result order.
        std::unordered_map<NOTEID, RowPtr> docs;
        for (size_t i = 0; i < base->Size(); ++i) {
            const Entry &e = base->At(i);
            if (!base->IsCategory(e))
                docs.emplace(e.id, e.src);
        }
        RowList rows = RowList::Sharing(base->Rows());
        std::vector<WORD> scores;
        const auto *bytes = static_cast<const unsigned char *>(OSLockObject(block));
        DWORD n;
        WORD flags;
        std::memcpy(&n, bytes, 4);
        std::memcpy(&flags, bytes + 4, 2);
        for (DWORD i = 0; i < n; ++i) {
            NOTEID id;
            std::memcpy(&id, bytes + 8 + 4 * i, 4);
            auto found = docs.find(id);
            if (found == docs.end())
                continue;
            rows.push_back(found->second);
            scores.push_back((flags & FT_RESULTS_SCORES) ? bytes[8 + 4 * n + i] : 0);
        }
        OSUnlockObject(block);
        OSMemFree(block);
        if (rows.empty())
            return ERR_FT_NO_MATCH;
        DHANDLE table = NULLHANDLE;
        if (rethResults) {
            if ((status = IDCreateTable(4, &table)) != NOERROR)
                return status;
            for (RowPtr row : rows)
                IDInsert(table, row->note, nullptr);
            *rethResults = table;
        }
        if (retNumDocs)
            *retNumDocs = static_cast<DWORD>(rows.size());
        c->base = base;
        c->snapshot = Snapshot::Flat(std::move(rows), &scores);
        return NOERROR;
    });
}

FOLIO_API STATUS VDBTranslateSpecial(const char *text, WORD textLength, char *out, WORD outSize,
                                     NOTEID noteID, const COLLECTIONPOSITION *position, const void *counts,
                                     DHANDLE hUnread, DHANDLE hCollapsed, const char *dbTitle,
                                     const char *viewTitle, WORD *retLength) {
    if (retLength)
        *retLength = 0;
    return Guarded([&]() -> STATUS {
        if ((text == nullptr && textLength > 0) || (out == nullptr && outSize > 0))
            return ERR_BAD_PARAMETER;
        DWORD siblings = 0, children = 0, descendants = 0;
        WORD unread = 0;
        if (counts) {
            const auto *c = static_cast<const char *>(counts);
            std::memcpy(&siblings, c, 4);
            std::memcpy(&children, c + 4, 4);
            std::memcpy(&descendants, c + 8, 4);
            std::memcpy(&unread, c + 12, 2);
        }
        std::string result;
        for (WORD i = 0; i < textLength; ++i) {
            if (text[i] != 0x7F || i + 1 == textLength) {
                result.push_back(text[i]);
                continue;
            }
            const char code = text[++i];
            switch (code) {
            case 'D':
                result += dbTitle ? dbTitle : "";
                break;
            case 'V':
                result += viewTitle ? viewTitle : "";
                break;
            case 'N': {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%X", noteID);
                result += hex;
                break;
            }
            case 'P':
                if (position && position->Level < MAXTUMBLERLEVELS)
                    for (WORD l = 0; l <= position->Level; ++l) {
                        if (l)
                            result.push_back('.');
                        result += std::to_string(position->EntryNumber[l]);
                    }
                break;
            case 'S':
                result += std::to_string(siblings);
                break;
            case 'C':
                result += std::to_string(children);
                break;
            case 'A':
                result += std::to_string(descendants);
                break;
            case 'U':
                result += (unread || (hUnread && IDIsPresent(hUnread, noteID))) ? "1" : "0";
                break;
            case 'E':
                result += hCollapsed && IDIsPresent(hCollapsed, noteID) ? "1" : "0";
                break;
            case 0x7F:
                result.push_back(0x7F);
                break;
            default:
                result.push_back(0x7F);
                result.push_back(code);
                break;
            }
        }
        if (result.size() > outSize)
            return ERR_VIX_SPECIAL_TOO_BIG;
        if (!result.empty())
            std::memcpy(out, result.data(), result.size());
        if (retLength)
            *retLength = static_cast<WORD>(result.size());
        return NOERROR;
    });
}

} // extern "C"
