// The collection functions of folio/vix.h: opening, updating and reading
// collections, finding by key, full-text results and special values.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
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

std::atomic<size_t> wholeReadingThreshold{kWholeReadingEntries};

// Whether the tables can serve every read of a handle of the view on their
// own (see kWholeReadingEntries): the figures they keep count every
// document, and the totals of categories are read from a reading.
// Whether the design is categorised, and whether its categories show
// totals: the totals the tables keep are sums kept through updates, which
// may differ from a reading's in the last bit, so such categories are read
// from a reading.
bool Categorised(const ViewDesign &design, bool *totals) {
    bool categorised = false, totalled = false;
    for (const SortColumn &sort : design.sorts)
        categorised = categorised || sort.category;
    for (const WORD total : design.totals)
        totalled = totalled || total != 0;
    *totals = categorised && totalled;
    return categorised;
}

bool TablesAlone(const Collection &c, const ViewDesign &design, bool kept) {
    bool totals = false;
    Categorised(design, &totals);
    if (!kept || totals)
        return false;
    bool readable = false;
    return folio::acl::MayReadStoredFigures(c.dataDb->access, &readable) == NOERROR && readable;
}

// Brings the collection's stored index up to date (as flags ask) and reads
// it into the handle's snapshot; a large view the tables serve alone is not
// read, unless `whole` asks for its reading.
STATUS Load(Collection &c, WORD flags, bool whole = false) {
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
    const uint64_t readingBelow =
        !whole && TablesAlone(c, design, keep) ? uint64_t(wholeReadingThreshold.load()) : UINT64_MAX;
    uint64_t entries = 0;
    if (status == NOERROR)
        status = SyncAndLoad(viewDb, *c.dataDb->db, c.dataDb->access, id, design, flags, &rows, &info,
                             &change, keep, readingBelow, &entries);
    if (status != NOERROR)
        return status;
    if (!rows) {
        c.snapshot.reset();
        c.stored = info;
        c.storedEntries = entries;
        return NOERROR;
    }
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

// One entry's fields as a read returns them.
struct Fields {
    NOTEID id = 0;
    WORD noteClass = 0;
    DWORD siblings = 0, children = 0, descendants = 0;
    WORD indent = 0, score = 0;
    bool unread = false;
    COLLECTIONPOSITION position{};
};

// The fields in read-mask bit order; summary() is asked only when the
// mask wants it.
template <typename Summary> void Encode(const Fields &f, DWORD mask, Summary summary, std::string *out) {
    if (mask & READ_MASK_NOTEID)
        PutDword(out, f.id);
    if (mask & READ_MASK_NOTECLASS)
        PutWord(out, f.noteClass);
    if (mask & READ_MASK_INDEXSIBLINGS)
        PutDword(out, f.siblings);
    if (mask & READ_MASK_INDEXCHILDREN)
        PutDword(out, f.children);
    if (mask & READ_MASK_INDEXDESCENDANTS)
        PutDword(out, f.descendants);
    if (mask & READ_MASK_INDENTLEVELS)
        PutWord(out, f.indent);
    if (mask & READ_MASK_SCORE)
        PutWord(out, f.score);
    if (mask & READ_MASK_INDEXUNREAD)
        PutWord(out, f.unread ? 1 : 0);
    if (mask & READ_MASK_INDEXPOSITION)
        out->append(reinterpret_cast<const char *>(&f.position),
                    COLLECTIONPOSITION_STORED_SIZE(f.position.Level));
    if (mask & READ_MASK_SUMMARY)
        out->append(summary());
}

// A read over the handle's tree in memory.
class TreeSource {
public:
    TreeSource(const Snapshot &s, DHANDLE unread) : s_(s), unread_(unread) {}
    bool Failed() const { return false; }
    STATUS Locate(const COLLECTIONPOSITION &pos, int64_t *index) const { return s_.Locate(pos, index); }
    int64_t Step(int64_t cur, WORD navigation, const COLLECTIONPOSITION &bounds, int64_t start) const {
        return s_.Step(cur, navigation, bounds, start, unread_);
    }
    void PositionOf(int64_t index, const COLLECTIONPOSITION &bounds, COLLECTIONPOSITION *pos) const {
        s_.PositionOf(index, bounds, pos);
    }
    bool Encode(int64_t index, DWORD mask, const COLLECTIONPOSITION &bounds, std::string *out) const {
        const Entry &e = s_.At(size_t(index));
        Fields f;
        f.id = e.id;
        f.noteClass = e.noteClass;
        f.siblings = s_.Siblings(e);
        f.children = e.kidCount;
        f.descendants = e.descendants;
        f.indent = e.indent;
        f.score = e.score;
        f.unread = (mask & READ_MASK_INDEXUNREAD) && s_.Unread(e, unread_);
        if (mask & READ_MASK_INDEXPOSITION)
            s_.PositionOf(index, bounds, &f.position);
        ::Encode(
            f, mask, [&] { return s_.Summary(e); }, out);
        return true;
    }

private:
    const Snapshot &s_;
    DHANDLE unread_;
};

// How the codes the tables answer move among entries that are all
// documents at the top: to the next one, to the one before, nowhere else
// than where they are (or the first or last), or up (where there is
// nothing).
bool Forward(WORD navigation) {
    switch (navigation & NAVIGATE_MASK) {
    case NAVIGATE_NEXT:
    case NAVIGATE_NEXT_HIT:
    case NAVIGATE_NEXT_PEER:
    case NAVIGATE_NEXT_MAIN:
    case NAVIGATE_NEXT_NONCATEGORY:
        return true;
    default:
        return false;
    }
}
bool Backward(WORD navigation) {
    switch (navigation & NAVIGATE_MASK) {
    case NAVIGATE_PREV:
    case NAVIGATE_PREV_HIT:
    case NAVIGATE_PREV_PEER:
    case NAVIGATE_PREV_MAIN:
    case NAVIGATE_PREV_NONCATEGORY:
        return true;
    default:
        return false;
    }
}
bool Upward(WORD navigation) {
    switch (navigation & NAVIGATE_MASK) {
    case NAVIGATE_PARENT:
    case NAVIGATE_CHILD:
    case NAVIGATE_NEXT_PARENT:
    case NAVIGATE_PREV_PARENT:
    case NAVIGATE_NEXT_CATEGORY:
    case NAVIGATE_PREV_CATEGORY:
    case NAVIGATE_ALL_DESCENDANTS:
        return true;
    default:
        return false;
    }
}

// 1 for a move to the next unread entry, -1 to the one before, else 0.
int UnreadMove(WORD navigation) {
    switch (navigation & NAVIGATE_MASK) {
    case NAVIGATE_NEXT_UNREAD:
    case NAVIGATE_NEXT_UNREAD_MAIN:
    case NAVIGATE_NEXT_UNREAD_HIT:
        return 1;
    case NAVIGATE_PREV_UNREAD:
    case NAVIGATE_PREV_UNREAD_MAIN:
    case NAVIGATE_PREV_UNREAD_HIT:
        return -1;
    default:
        return 0;
    }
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

std::atomic<size_t> tableThreshold{kTableReadEntries}, categorisedThreshold{kCategorisedTableReadEntries};
std::atomic<size_t> tableReads{0};

// The navigation codes the tables answer (every known one); the tree
// answers the others (ERR_VIX_BAD_NAVIGATION).
bool TableCode(WORD navigation) {
    return Backward(navigation) || Stationary(navigation) || Forward(navigation) || Upward(navigation) ||
           UnreadMove(navigation) != 0;
}

bool SameState(const IndexInfo &a, const IndexInfo &b) {
    return a.applied == b.applied && std::memcmp(&a.built, &b.built, sizeof a.built) == 0;
}

// The state of the stored index a handle shows.
const IndexInfo &StateOf(const Collection &c) {
    return c.snapshot ? c.snapshot->Info() : c.stored;
}

// A read over the stored index's tables: entry i is the (i+1)-th of the
// categories and places in collection order, as in the tree (a response
// under each place of its parent, below its thread's main document). Entries are read by pages in
// collection order; a move that leaves the page (to a parent, a sibling, a
// position) takes its entry from the counted tree and the categories
// (ReadOrderAnchor), and a page read forward from an entry counts where
// each entry stands on from it. It serves only the state the handle's
// snapshot holds: a read from another state (the index updated or built
// again since), or anything the tables show that the tree could not
// (figures that do not add up, an entry where its parents' figures have
// none), marks the read failed, and the tree answers it.
class TableSource {
public:
    // Whether the tables can answer reads for the handle now: a large view
    // of the shape above, every document readable to the handle's user,
    // the stored index in the state of the handle's snapshot and of its
    // size.
    // Judged once per snapshot (the handle keeps the answer, with the
    // design and the counted tree's figures): every read after checks the
    // state of what it reads against the snapshot's.
    // A handle that holds no reading is served in the state it holds.
    //
    // A source kept on the handle between reads starts each here, with
    // what it holds in hand (see Locate).
    bool Open(Collection &c) {
        c_ = &c;
        failed_ = false;
        start_ = Snapshot::kNone;
        startDescendants_ = 0;
        backward_ = false;
        page_ = 1;
        const Snapshot *s = c.snapshot.get();
        if (c.view == NOTE_ID_DESIGN_COLLECTION || c.base || (s && s->FullText()) ||
            (s && s->Size() < std::min(tableThreshold.load(), categorisedThreshold.load())))
            return false;
        // The stored figures count every document.
        bool readable = false;
        if (folio::acl::MayReadStoredFigures(c.dataDb->access, &readable) != NOERROR || !readable)
            return false;
        if (!c.tables)
            c.tables = std::make_shared<TableReading>(*c.viewDb->db);
        TableReading &t = *c.tables;
        if (s ? t.judgedAlone || t.judged.lock() != c.snapshot
              : !t.judgedAlone || !SameState(t.judgedState, c.stored)) {
            // Statements prepared for the state before are not kept.
            t.context.Forget();
            ++t.judgings;
            t.judged = c.snapshot;
            t.judgedAlone = s == nullptr;
            t.judgedState = StateOf(c);
            t.usable = Judge(c, &t);
        }
        // Nor entries read in hand in it.
        if (heldFor_ != t.judgings) {
            Drop();
            heldFor_ = t.judgings;
        }
        if (!t.usable || (s && s->Size() < (t.categorised ? categorisedThreshold : tableThreshold).load()))
            return false;
        id_ = t.id;
        design_ = &t.design;
        context_ = &t.context;
        return true;
    }
    // Whether the tables can serve the handle's snapshot: a view of the
    // shape above whose counted tree, in the snapshot's state, holds as
    // many entries as the snapshot (kept in the context, per depth).
    static bool Judge(Collection &c, TableReading *t) {
        const Snapshot *s = c.snapshot.get();
        t->context.counted = false;
        t->context.depths.clear();
        if (DesignOf(c, &t->id, &t->design) != NOERROR)
            return false;
        // Categories that show totals are read from the tree (Categorised).
        bool totals = false;
        t->categorised = Categorised(t->design, &totals);
        if (totals)
            return false;
        uint64_t entries = 0;
        std::vector<uint64_t> depths;
        for (uint32_t depth = 0; depth < MAXTUMBLERLEVELS; ++depth) {
            Siblings level;
            IndexInfo info;
            if (ReadSiblings(*c.viewDb->db, *c.dataDb->db, t->id, t->design, depth, {}, {}, UINT64_MAX,
                             &level, &info, &t->context) != NOERROR ||
                !SameState(info, StateOf(c)))
                return false;
            if (level.count == 0)
                break;
            depths.push_back(level.count);
            entries += level.count;
        }
        // A reading's entries are the tree's. A handle without one trusts
        // the counted tree's, as its every read does, but for a tree short
        // of the index's places, which has lost entries: the index is built
        // again at the next open or update.
        if (s && entries != s->Size())
            return false;
        if (!s && entries < c.storedEntries) {
            ForgetStoredIndex(*c.viewDb->db, *c.dataDb->db, t->id, t->design);
            return false;
        }
        t->context.depths = std::move(depths);
        t->context.figured = StateOf(c);
        t->context.counted = true;
        return true;
    }

    // Reads go backwards (pages end at the entry asked for) or forwards,
    // up to `want` entries a page.
    void Plan(bool backward, DWORD want) {
        backward_ = backward;
        page_ = size_t(std::min<DWORD>(std::max<DWORD>(want, 1), kPage));
    }
    bool Failed() const { return failed_; }

    STATUS Locate(const COLLECTIONPOSITION &pos, int64_t *index) {
        *index = Snapshot::kNone;
        if (pos.Level >= MAXTUMBLERLEVELS)
            return ERR_VIX_BAD_POSITION;
        if (pos.Level == 0 && pos.EntryNumber[0] == 0) {
            *index = Snapshot::kBefore;
            return NOERROR;
        }
        // A read that starts where the last one ended (a walk, page after
        // page) finds its entry in hand.
        for (size_t n = 0; n < handedCount_ && *index < 0; ++n)
            if (!handed_[n].held && InPage(handed_[n].index) && At(handed_[n].index) != nullptr &&
                Stands(*At(handed_[n].index), pos))
                *index = handed_[n].index;
        std::string parent;
        for (WORD level = 0; *index < 0 && level <= pos.Level; ++level) {
            const DWORD n = pos.EntryNumber[level];
            Siblings at;
            if (n == 0 || !Sibling(level, parent, n - 1, &at) || !at.found)
                return NOERROR;
            parent = std::move(at.place);
        }
        if (*index < 0)
            *index = Anchor(parent);
        if (*index >= 0) {
            Remember(*index);
            start_ = *index;
            startDescendants_ = Descendants(*At(*index));
        }
        return NOERROR;
    }

    // Whether the entry stands at the position.
    template <typename Entry> static bool Stands(const Entry &e, const COLLECTIONPOSITION &pos) {
        const std::vector<uint32_t> &above = e.above->ordinals;
        if (pos.Level != above.size() || pos.EntryNumber[pos.Level] != e.ordinal)
            return false;
        for (size_t l = 0; l < above.size(); ++l)
            if (pos.EntryNumber[l] != above[l])
                return false;
        return true;
    }
    // Lets go of what the source holds in hand (the handle's state changed).
    void Drop() {
        page_entries_.Clear();
        first_ = 0;
        for (Handed &h : handed_)
            h.index = Snapshot::kNone;
        handedNext_ = handedCount_ = 0;
        forward_ = kPage;
    }

    // One step, as the tree takes it (Snapshot::Step).
    int64_t Step(int64_t cur, WORD navigation, const COLLECTIONPOSITION &bounds, int64_t start) {
        const int64_t to = Move(cur, navigation, bounds, start);
        if (to >= 0)
            Remember(to);
        return to;
    }
    // The position of the entries a read reaches stays at hand for the
    // read's end, whatever page the moves after them read.
    // A walk reaches each entry twice (its step, then its encoding): the
    // last one reached is not kept again. An entry is noted by its index
    // alone while it is in hand; its place and position are copied (into
    // the oldest kept one's buffers) only when it leaves the page (Hold).
    void Remember(int64_t index) {
        if (failed_ || !InPage(index) ||
            (handedCount_ != 0 && handed_[(handedNext_ + kHanded - 1) % kHanded].index == index))
            return;
        Handed &h = handed_[handedNext_];
        h.index = index;
        h.held = false;
        handedNext_ = (handedNext_ + 1) % kHanded;
        handedCount_ = std::min(handedCount_ + 1, kHanded);
    }
    int64_t Move(int64_t cur, WORD navigation, const COLLECTIONPOSITION &bounds, int64_t start) {
        if (cur >= 0 && At(cur) == nullptr)
            return Fail();
        return StepOver(*this, cur, navigation, bounds, start);
    }

    // The entries as StepOver asks for them (j in hand, or read for it).
    bool Has(int64_t j) { return At(j) != nullptr; }
    uint32_t Depth(int64_t j) { return At(j)->entry.depth; }
    bool Category(int64_t j) { return At(j)->entry.category; }
    WORD Indent(int64_t j) { return WORD(At(j)->entry.indent); }
    bool Unread(int64_t j) { return Unread(*At(j)); }
    uint64_t Ordinal(int64_t j) { return At(j)->ordinal; }
    uint64_t SiblingCount(int64_t j) { return At(j)->above->children.back(); }
    uint64_t Kids(int64_t j) { return Kids(*At(j)); }
    // The parent, placed from the counted tree (-1 at the top).
    int64_t Parent(int64_t j) {
        const Item &e = *At(j);
        if (e.entry.depth == 0)
            return -1;
        const std::string place = e.above->parents.back();
        return Anchor(place);
    }
    // The k-th sibling: the next one follows the entry's descendants (in
    // the page or just past it), the others are placed from the counted
    // tree.
    int64_t Sibling(int64_t j, uint64_t k) {
        const Item &e = *At(j);
        const uint32_t depth = e.entry.depth;
        if (k == e.ordinal) {
            const int64_t next = j + 1 + int64_t(Descendants(e));
            if (InPage(next) || InPage(next - 1))
                return next;
        }
        const std::string parent = depth == 0 ? std::string() : e.above->parents[depth - 1];
        Siblings at;
        if (!Sibling(depth, parent, k, &at) || !at.found)
            return Fail();
        return Anchor(at.place);
    }
    bool Descends(int64_t j, int64_t ancestor) const {
        return ancestor == Snapshot::kBefore ||
               (ancestor == start_ && j > ancestor && j <= ancestor + int64_t(startDescendants_));
    }

    void PositionOf(int64_t index, const COLLECTIONPOSITION &bounds, COLLECTIONPOSITION *pos) {
        *pos = COLLECTIONPOSITION{};
        pos->MinLevel = bounds.MinLevel;
        pos->MaxLevel = bounds.MaxLevel;
        if (index < 0)
            return;
        const std::vector<uint32_t> *ordinals = nullptr;
        if (InPage(index)) {
            const Item &e = *At(index);
            const std::vector<uint32_t> &above = e.above->ordinals;
            pos->Level = WORD(above.size());
            std::copy(above.begin(), above.end(), pos->EntryNumber);
            pos->EntryNumber[above.size()] = e.ordinal;
            return;
        }
        for (size_t n = 0; n < handedCount_ && ordinals == nullptr; ++n)
            if (handed_[n].held && handed_[n].index == index)
                ordinals = &handed_[n].ordinals;
        if (ordinals == nullptr) {
            Fail();
            return;
        }
        pos->Level = WORD(ordinals->size() - 1);
        for (size_t l = 0; l < ordinals->size(); ++l)
            pos->EntryNumber[l] = (*ordinals)[l];
    }
    bool Encode(int64_t index, DWORD mask, const COLLECTIONPOSITION &bounds, std::string *out) {
        const Item *e = At(index);
        if (e == nullptr)
            return false;
        Remember(index);
        Fields f;
        f.id = e->entry.category ? NOTEID_CATEGORY | NOTEID(index + 1) : e->entry.doc.row.note;
        f.noteClass = e->entry.category ? 0 : e->entry.doc.row.noteClass;
        f.siblings = DWORD(e->above->children.back());
        f.children = DWORD(Kids(*e));
        f.descendants = DWORD(Descendants(*e));
        f.indent = WORD(e->entry.indent);
        f.unread = (mask & READ_MASK_INDEXUNREAD) && Unread(*e);
        if (mask & READ_MASK_INDEXPOSITION)
            PositionOf(index, bounds, &f.position);
        std::string made;
        ::Encode(
            f, mask,
            [&]() -> const std::string & {
                const IndexRow &row = e->entry.doc.row;
                if (!e->entry.category)
                    return row.summary;
                made = CategorySummary(*design_, row.levels[e->entry.depth], nullptr, 0);
                return made;
            },
            out);
        return !failed_;
    }

    // Find by key through the key index: the rows in key order from the
    // bytes every match starts with, while they start with them, to the
    // first match; its index from the counted tree; the run of matching
    // siblings from it counted on the tree when the matches are one
    // interval of keys among siblings that are all documents, else row by
    // row. False when the tables cannot answer in the snapshot's state (the
    // tree answers then); *status is ERR_UNID_NOT_FOUND when nothing
    // matches.
    bool Find(const std::vector<std::string> &keys, WORD flags, int64_t *first, DWORD *count,
              STATUS *status) {
        if (keys.size() > design_->sorts.size()) {
            *status = ERR_TOO_MANY_FIND_KEYS;
            return true;
        }
        const Snapshot::Probe probe = Snapshot::MakeProbe(*design_, keys, flags);
        const std::string lead = probe.Lead();
        std::string firstKey;
        if (!Search(probe, 0, std::string(), 0, &firstKey))
            return false;
        *status = NOERROR;
        if (firstKey.empty()) {
            *status = ERR_UNID_NOT_FOUND;
            return true;
        }
        const int64_t at = Anchor(firstKey);
        const Item *e = at >= 0 ? At(at) : nullptr;
        if (e == nullptr)
            return false;
        const uint32_t depth = e->entry.depth;
        // At the deepest level responses may stand among the siblings,
        // which the tree's run passes in its own way.
        if (Hierarchy() && depth + 1 == MAXTUMBLERLEVELS)
            return false;
        const std::string parent = depth == 0 ? std::string() : e->above->parents[depth - 1];
        uint64_t run = 0;
        if (probe.interval && e->above->subcats.back() == 0) {
            // Every sibling is a document: the matches from the first are
            // the siblings before the end of the lead's keys (or of the
            // parent's, when it is the longer).
            const std::string end = PastPrefix(lead.size() > parent.size() ? lead : parent);
            Siblings past;
            if (!end.empty() && !Sibling(depth, parent, UINT64_MAX, &past, end))
                return false;
            const uint64_t stop = end.empty() ? e->above->children.back() : past.ordinal;
            if (stop < e->ordinal)
                return false;
            run = stop - (e->ordinal - 1);
        } else if (!Rows(firstKey, true, [&](const IndexRow &row, bool main) {
                       // A response's row stands elsewhere in collection
                       // order: the main documents' rows next to each
                       // other in key order are.
                       if (!main)
                           return true;
                       const uint32_t d = uint32_t(std::min<size_t>(row.levels.size(), MAXTUMBLERLEVELS - 1));
                       const bool sibling =
                           d == depth &&
                           (d == 0 || row.key.compare(0, row.levels[d - 1].prefix, parent) == 0);
                       if (!sibling || !Snapshot::RowMatches(*design_, row, probe))
                           return false;
                       ++run;
                       return true;
                   })) {
            return false;
        }
        *first = at;
        *count = DWORD(run);
        return true;
    }

    // What VIXGetCollectionData answers, from the counted tree and the
    // tables; false when they cannot give it in the handle's state.
    bool Data(COLLECTIONDATA *data) {
        uint64_t categories = 0, documents = 0;
        IndexInfo info;
        if (!Good(ReadStoredCounts(*c_->viewDb->db, *c_->dataDb->db, id_, *design_, &categories, &documents,
                                   &info),
                  info) ||
            !context_->counted)
            return false;
        uint64_t entries = 0;
        for (const uint64_t level : context_->depths)
            entries += level;
        auto word = [](uint64_t n) { return DWORD(std::min<uint64_t>(n, 0xFFFFFFFFu)); };
        *data = COLLECTIONDATA{};
        data->DocCount = word(documents);
        data->EntryCount = word(entries);
        data->CategoryCount = word(categories);
        data->TopLevelCount = word(context_->depths.empty() ? 0 : context_->depths.front());
        data->SortedColumns = WORD(design_->sorts.size());
        for (const SortColumn &sort : design_->sorts)
            data->CategoryLevels += sort.category ? 1 : 0;
        data->AppliedSequence = info.applied;
        data->LastBuilt = info.built;
        return true;
    }

private:
    static constexpr size_t kPage = 256;
    // Pages read forward one after another grow to this many entries.
    static constexpr size_t kLongPage = 4096;
    // Entries kept in hand: the page and the one before it.
    static constexpr size_t kKept = 2 * kLongPage;
    static constexpr size_t kHanded = 4;

    // Where the entries below one parent stand (shared by them).
    struct Above {
        std::vector<uint64_t> children; // per level: the children of the entry above
        std::vector<uint64_t> subcats;  // per level: how many of them are categories
        std::vector<std::string> parents;
        std::vector<uint32_t> ordinals; // per level above: the ordinal of the entry above
    };
    // An entry and where it stands (its ordinal among its siblings, from 1,
    // and what it shares with them).
    struct Item {
        OrderEntry entry;
        uint32_t ordinal = 0;
        std::shared_ptr<const Above> above;
    };
    static uint64_t Kids(const Item &e) {
        return e.entry.category ? e.entry.direct + e.entry.kids : e.entry.thread.children;
    }
    static uint64_t Descendants(const Item &e) {
        return e.entry.category ? e.entry.places + e.entry.cats : e.entry.thread.descendants;
    }
    bool Unread(const Item &e) const {
        return c_->unread != NULLHANDLE && !e.entry.category && IDIsPresent(c_->unread, e.entry.doc.row.note);
    }

    int64_t Fail() {
        failed_ = true;
        return Snapshot::kNone;
    }
    // Whether responses may hang under their parents: the reading's answer,
    // or the design's for a handle without one (a view with none reads the
    // same either way).
    bool Hierarchy() const { return c_->snapshot ? c_->snapshot->Hierarchy() : design_->Hierarchy(); }
    bool Good(STATUS status, const IndexInfo &info) {
        if (status != NOERROR || !SameState(info, StateOf(*c_)))
            failed_ = true;
        return !failed_;
    }
    bool InPage(int64_t i) const { return i >= first_ && i - first_ < int64_t(page_entries_.size()); }

    // The k-th of the entries at depth below parent (from 0), or with
    // place given how many of them come before it, in the snapshot's state.
    bool Sibling(uint32_t depth, const std::string &parent, uint64_t k, Siblings *out,
                 std::string_view place = {}) {
        IndexInfo info;
        return Good(ReadSiblings(*c_->viewDb->db, *c_->dataDb->db, id_, *design_, depth, parent, place, k,
                                 out, &info, context_),
                    info);
    }

    // The entry at place becomes the page; answers its index (kNone, and
    // the read failed, when the tables do not give it).
    int64_t Anchor(std::string_view place) {
        OrderAnchor anchor;
        IndexInfo info;
        if (!Good(ReadOrderAnchor(*c_->viewDb->db, *c_->dataDb->db, id_, *design_, place, &anchor, &info,
                                  context_),
                  info))
            return Snapshot::kNone;
        const uint32_t ordinal = anchor.ordinals.back();
        anchor.ordinals.pop_back();
        Item item{
            std::move(anchor.entry), ordinal,
            std::make_shared<const Above>(Above{std::move(anchor.children), std::move(anchor.subcats),
                                                std::move(anchor.parents), std::move(anchor.ordinals)})};
        for (const Handed &h : handed_)
            if (!h.held && InPage(h.index))
                Hold(h.index);
        page_entries_.Clear();
        std::swap(page_entries_.Push(), item);
        first_ = int64_t(anchor.index);
        forward_ = kPage;
        return first_;
    }

    // The entry after prev in collection order, where it stands counted
    // from prev's place; false for what the tree could not show. entry
    // goes into next by a swap (it gets what next held).
    static bool Follow(const Item &prev, OrderEntry &entry, Item *next) {
        const uint32_t depth = entry.depth, was = prev.entry.depth;
        if (depth > was + 1 || (depth == was + 1 && Kids(prev) == 0))
            return false;
        const size_t keep = depth == was + 1 ? size_t(depth) : size_t(depth) + 1;
        const Above &before = *prev.above;
        if (depth == was) {
            next->above = prev.above; // a sibling: the same parents
            next->ordinal = prev.ordinal + 1;
        } else {
            auto above = std::make_shared<Above>();
            above->children.assign(before.children.begin(), before.children.begin() + std::ptrdiff_t(keep));
            above->subcats.assign(before.subcats.begin(), before.subcats.begin() + std::ptrdiff_t(keep));
            above->parents.assign(before.parents.begin(),
                                  before.parents.begin() + std::ptrdiff_t(std::min(depth, was)));
            above->ordinals.assign(before.ordinals.begin(),
                                   before.ordinals.begin() + std::ptrdiff_t(std::min(depth, was)));
            if (depth == was + 1) {
                above->children.push_back(Kids(prev));
                above->subcats.push_back(prev.entry.kids);
                above->parents.push_back(prev.entry.place);
                above->ordinals.push_back(prev.ordinal);
                next->ordinal = 1;
            } else {
                next->ordinal = before.ordinals[depth] + 1;
            }
            next->above = std::move(above);
        }
        std::swap(next->entry, entry);
        const Above &above = *next->above;
        return next->ordinal <= above.children.back() &&
               (depth == 0 ||
                next->entry.place.compare(0, above.parents.back().size(), above.parents.back()) == 0);
    }

    // Appends up to n entries read forward after the last in hand (false,
    // and the read failed, when they do not follow it as the tree would).
    bool Extend(size_t n) {
        std::vector<OrderEntry> &page = read_; // its room kept from page to page
        IndexInfo info;
        if (!Good(ReadOrderPage(*c_->viewDb->db, *c_->dataDb->db, id_, *design_,
                                page_entries_.back().entry.place, false, n, &page, &info, context_),
                  info))
            return false;
        for (OrderEntry &entry : page) {
            Item next;
            if (!Follow(page_entries_.back(), entry, &next)) {
                Fail();
                return false;
            }
            // The slot taken holds an entry that left the hand: the
            // page's entry takes its room, for the next page to be read
            // into.
            Item &slot = page_entries_.Push();
            std::swap(slot, next);
            std::swap(entry, next.entry);
        }
        while (page_entries_.size() > kKept) {
            Hold(first_);
            page_entries_.PopFront();
            ++first_;
        }
        return true;
    }

    // Entry i (in hand) is about to leave it: where a kept reach of it
    // stands is copied now.
    void Hold(int64_t i) {
        for (size_t n = 0; n < handedCount_; ++n) {
            Handed &h = handed_[n];
            if (h.index != i || h.held)
                continue;
            const Item &e = page_entries_[size_t(i - first_)];
            h.place.assign(e.entry.place);
            h.ordinals.assign(e.above->ordinals.begin(), e.above->ordinals.end());
            h.ordinals.push_back(e.ordinal);
            h.held = true;
        }
    }

    // Entry i: in hand, or read for it (null at the ends; null, and the
    // read failed, when the tables do not give it in the snapshot's state).
    const Item *At(int64_t i) {
        if (failed_ || i < 0)
            return nullptr;
        if (InPage(i))
            return &page_entries_[size_t(i - first_)];
        if (i == 0) {
            // The first entry.
            std::vector<OrderEntry> page;
            IndexInfo info;
            if (!Good(ReadOrderPage(*c_->viewDb->db, *c_->dataDb->db, id_, *design_, {}, true, 1, &page,
                                    &info, context_),
                      info) ||
                page.empty())
                return nullptr;
            return Anchor(page[0].place) == 0 ? At(0) : (Fail(), nullptr);
        }
        if (!page_entries_.empty() && i == first_ + int64_t(page_entries_.size())) {
            const size_t n = backward_ ? page_ : forward_;
            forward_ = std::min(forward_ * 2, kLongPage);
            if (!Extend(n) || !InPage(i))
                return nullptr;
            return &page_entries_[size_t(i - first_)];
        }
        if (!page_entries_.empty() && i == first_ - 1) {
            // A page ending at the entry: the one page_ entries back is
            // placed from the tree, and the page read forward from it.
            const int64_t end = first_;
            std::string place;
            IndexInfo info;
            if (!Good(ReadOrderBack(*c_->viewDb->db, *c_->dataDb->db, id_, *design_,
                                    page_entries_.front().entry.place, backward_ ? page_ : 1, &place, &info,
                                    context_),
                      info) ||
                place.empty())
                return failed_ ? nullptr : (Fail(), nullptr);
            const int64_t from = Anchor(place);
            if (from < 0 || from >= end || (end - 1 > from && !Extend(size_t(end - 1 - from))) || !InPage(i))
                return failed_ ? nullptr : (Fail(), nullptr);
            return &page_entries_[size_t(i - first_)];
        }
        // An entry reached before the moves since read other pages.
        for (size_t n = 0; n < handedCount_; ++n)
            if (handed_[n].held && handed_[n].index == i) {
                const std::string place = handed_[n].place;
                return Anchor(place) == i ? At(i) : (Fail(), nullptr);
            }
        Fail();
        return nullptr;
    }

    // fn(row, main) for the rows in key order from `from` on (at it when
    // inclusive), by pages, while it answers true (main: whether the row is
    // a main document's, not a response's under its parent); false when a
    // page cannot be read in the snapshot's state.
    // The pages start at `first` rows and grow four times a page to kPage:
    // a find mostly needs the first few.
    // The last page of rows read by key serves a read that starts within
    // it in the same state: a find's seeks and its count of matches start
    // where the one before stood.
    template <typename Fn> bool Rows(const std::string &from, bool inclusive, Fn fn, size_t first = 4) {
        std::string at = from;
        const bool hierarchy = Hierarchy();
        if (const std::shared_ptr<const KeyPage> kept = keyPage_; kept && kept->Serves(at, inclusive, StateOf(*c_))) {
            const auto begin = std::find_if(kept->rows.begin(), kept->rows.end(), [&](const IndexRow &row) {
                return inclusive ? row.key >= at : row.key > at;
            });
            for (auto row = begin; row != kept->rows.end(); ++row)
                if (!fn(*row, !hierarchy || kept->mains[size_t(row - kept->rows.begin())]))
                    return true;
            if (kept->last)
                return true;
            at = kept->rows.back().key;
            inclusive = false;
        }
        for (size_t size = std::min(first, kPage);; size = std::min(size * 4, kPage)) {
            auto page = std::make_shared<KeyPage>();
            if (!Good(ReadKeyPage(*c_->viewDb->db, *c_->dataDb->db, id_, *design_, at, inclusive, size,
                                  &page->rows, &page->state, context_, hierarchy ? &page->mains : nullptr),
                      page->state))
                return false;
            page->from = at;
            page->inclusive = inclusive;
            page->last = page->rows.size() < size;
            keyPage_ = page;
            for (size_t i = 0; i < page->rows.size(); ++i)
                if (!fn(page->rows[i], !hierarchy || page->mains[i]))
                    return true;
            if (page->last)
                return true;
            at = page->rows.back().key;
            inclusive = false;
        }
    }

    // The first main document's key, in key order, among the rows whose
    // keys start with prefix (they match the probe's parts before k, whose
    // bytes end at `at`), that matches the probe (left empty when none
    // does); false when the tables cannot answer. As the tree's search: a
    // part whose bytes are the whole key part narrows the rows to those
    // that start with them; one that only starts it takes each value of the
    // part among the rows in turn (a seek to the first row of each), and
    // the next part narrows within it; past the bounded parts the rows are
    // compared one by one.
    bool Search(const Snapshot::Probe &probe, size_t k, const std::string &prefix, size_t at,
                std::string *firstKey) {
        if (k == probe.parts.size() || !probe.parts[k].bounded)
            return Rows(prefix, true, [&](const IndexRow &row, bool main) {
                if (row.key.compare(0, prefix.size(), prefix) != 0)
                    return false;
                // Only main documents are candidates: a response under a
                // parent never matches.
                if (!main || !Snapshot::RowMatches(*design_, row, probe))
                    return true;
                *firstKey = row.key;
                return false;
            });
        const Snapshot::Probe::Part &part = probe.parts[k];
        const std::string lead = prefix + part.bytes;
        if (part.exact)
            return Search(probe, k + 1, lead, at + part.bytes.size(), firstKey);
        // Each value of this key part among the rows, in turn.
        std::string from = lead;
        bool inclusive = true;
        for (;;) {
            std::string key;
            if (!Rows(from, inclusive, [&](const IndexRow &row, bool) {
                    key = row.key;
                    return false;
                }))
                return false;
            if (key.empty() || key.compare(0, lead.size(), lead) != 0)
                return true;
            const size_t end = KeyPartEnd(design_->sorts[k], key, at);
            if (end == std::string::npos) {
                from = key;
                inclusive = false;
                continue;
            }
            const std::string value = key.substr(0, end);
            if (!Search(probe, k + 1, value, end, firstKey))
                return false;
            if (!firstKey->empty())
                return true;
            from = PastPrefix(value);
            inclusive = true;
            if (from.empty())
                return true;
        }
    }

    Collection *c_ = nullptr;
    NOTEID id_ = 0;
    const ViewDesign *design_ = nullptr;
    ReadContext *context_ = nullptr;
    // A page of rows read by key: every row from `from` (at it when
    // inclusive) in key order, up to the last of the index when `last`.
    struct KeyPage {
        IndexInfo state;
        std::string from;
        bool inclusive = true, last = false;
        std::vector<IndexRow> rows;
        std::vector<bool> mains;
        // Whether it holds the rows from `at` on, in the state.
        bool Serves(const std::string &at, bool atInclusive, const IndexInfo &now) const {
            if (!SameState(state, now) || at < from || (at == from && atInclusive && !inclusive))
                return false;
            return last || (!rows.empty() && at <= rows.back().key);
        }
    };
    std::shared_ptr<const KeyPage> keyPage_;
    bool backward_ = false, failed_ = false;
    size_t page_ = 1, forward_ = kPage;
    // Entries in hand, oldest first, in a ring whose slots are made over
    // in place: an entry that leaves the hand keeps its slot, and the
    // strings of its slot are the room the next entries are read into.
    class Ring {
    public:
        size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        Item &operator[](size_t i) { return slots_[(head_ + i) % slots_.size()]; }
        Item &front() { return (*this)[0]; }
        Item &back() { return (*this)[size_ - 1]; }
        // The slot after the last (holding what it held before). The ring
        // doubles up to what a walk holds (kKept and a page read past
        // them), not past it.
        Item &Push() {
            if (size_ == slots_.size()) {
                std::rotate(slots_.begin(), slots_.begin() + std::ptrdiff_t(head_), slots_.end());
                head_ = 0;
                const size_t walk = kKept + kLongPage, grown = std::max<size_t>(2 * size_, 16);
                slots_.resize(size_ < walk && grown > walk ? walk : grown);
            }
            ++size_;
            return back();
        }
        void PopFront() {
            head_ = (head_ + 1) % slots_.size();
            --size_;
        }
        void Clear() { head_ = size_ = 0; }

    private:
        std::vector<Item> slots_;
        size_t head_ = 0, size_ = 0;
    };
    Ring page_entries_;            // entries first_, first_ + 1, ...
    std::vector<OrderEntry> read_; // a page as read, before its entries are placed
    int64_t first_ = 0;
    int64_t start_ = Snapshot::kNone; // the entry the read started at, and how many descend from it
    uint64_t startDescendants_ = 0;
    // The last entries reached: their places and positions.
    struct Handed {
        int64_t index = Snapshot::kNone;
        bool held = false; // place and ordinals copied (else the entry is in hand)
        std::string place;
        std::vector<uint32_t> ordinals;
    };
    Handed handed_[kHanded];
    size_t handedNext_ = 0, handedCount_ = 0;
    // The judging of the handle's tables the entries in hand were read in.
    uint64_t heldFor_ = 0;
};

} // namespace

// The sources of a handle's reads from the tables, kept between them (see
// ThroughTables): a read that starts where the last one ended finds its
// entry in hand.
struct folio::collection::KeptSource {
    TableSource head, walk;
};

namespace {

// The bytes a read gives back, gathered in runs that are not copied again
// as they grow (one string doubled through a read of a whole view copies
// what it holds at each doubling, into pages faulted in anew), then copied
// once into the caller's block. Each entry is encoded straight into the
// last run (Room, then Took or Drop). Runs double from 16 KB to 1 MB; one
// is begun when the last has less than 4 KB free (an entry larger than
// what is free grows its run).
class Gathered {
public:
    size_t size() const { return size_; }
    // The run the next entry is appended to.
    std::string &Room() {
        if (runs_.empty() || runs_.back().capacity() - runs_.back().size() < kFree) {
            const size_t run = runs_.empty() ? kFirstRun : std::min(2 * runs_.back().capacity(), kLastRun);
            runs_.emplace_back();
            runs_.back().reserve(run);
        }
        mark_ = runs_.back().size();
        return runs_.back();
    }
    // The bytes appended to the run since Room.
    size_t Added() const { return runs_.back().size() - mark_; }
    void Took() { size_ += Added(); }
    void Drop() { runs_.back().resize(mark_); }
    STATUS NewBlock(DHANDLE *handle) const {
        STATUS status = OSMemAlloc(0, static_cast<DWORD>(size_), handle);
        if (status != NOERROR)
            return status;
        if (size_ != 0) {
            char *to = static_cast<char *>(OSLockObject(*handle));
            for (const std::string &run : runs_) {
                std::memcpy(to, run.data(), run.size());
                to += run.size();
            }
            OSUnlockObject(*handle);
        }
        return NOERROR;
    }

private:
    static constexpr size_t kFirstRun = size_t(16) << 10, kLastRun = size_t(1) << 20, kFree = size_t(4) << 10;
    std::vector<std::string> runs_;
    size_t size_ = 0, mark_ = 0;
};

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

// The position a find answers from its first match and the run of
// matching siblings from it (a TableSource or a Snapshot): the first's, or
// with FIND_COMPARE_MASK the last of the run's.
template <typename Source>
void FoundAt(Source &s, int64_t first, DWORD count, WORD flags, COLLECTIONPOSITION *position) {
    COLLECTIONPOSITION bounds{};
    bounds.MaxLevel = MAXTUMBLERLEVELS - 1;
    int64_t chosen = first;
    if (flags & FIND_COMPARE_MASK) {
        COLLECTIONPOSITION at;
        s.PositionOf(first, bounds, &at);
        at.EntryNumber[at.Level] += count - 1;
        s.Locate(at, &chosen);
    }
    s.PositionOf(chosen, bounds, position);
}

// Whether the handle shows a full-text result.
bool ShowsFullText(const Collection &c) {
    return c.base || (c.snapshot && c.snapshot->FullText());
}

// Runs serve(tables) over the handle's tables when they can serve it;
// *served says whether they answered (serve answers false when they could
// not, leaving nothing of the caller's written). A handle that holds a
// reading leaves the rest to its tree. One that holds none takes the
// stored index as it is now (another handle brought it up to date or built
// it again since, or a check found it damaged, which builds it again) and
// tries once more; then it reads the view whole, and the tree answers.
//
// The handle keeps two sources (KeptSource): one for reads that start
// before the first entry (`fromStart`), one for the others, so that a walk
// page after page, which counts the entries from the first at every page,
// keeps both in hand.
template <typename Serve> STATUS ThroughTables(Collection &c, bool *served, Serve serve, bool fromStart = false) {
    *served = false;
    for (int round = 0; round < 2; ++round) {
        if (!c.tables)
            c.tables = std::make_shared<TableReading>(*c.viewDb->db);
        if (!c.tables->kept)
            c.tables->kept = std::make_shared<KeptSource>();
        TableSource &tables = fromStart ? c.tables->kept->head : c.tables->kept->walk;
        if (tables.Open(c) && serve(tables)) {
            *served = true;
            return NOERROR;
        }
        if (c.snapshot)
            return NOERROR;
        const WORD flags = WORD((c.openFlags & ~OPEN_REBUILD_INDEX) | OPEN_NOUPDATE);
        if (const STATUS status = Load(c, flags, round == 1))
            return status;
        if (c.snapshot)
            return NOERROR;
    }
    return NOERROR;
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

namespace {

// Runs read(collection, view ID, design) over the stored index's figures of
// a handle's view, which count every document: the rights decide whether
// the handle's user may have them (else, and for the design collection,
// ERR_NO_COLLECTION).
template <typename Read>
STATUS WithStoredFigures(HCOLLECTION hCollection, Read read) {
    return WithCollection(hCollection, [&](const std::shared_ptr<Collection> &c) -> STATUS {
        if (c->view == NOTE_ID_DESIGN_COLLECTION)
            return ERR_NO_COLLECTION;
        bool readable = false;
        STATUS status = folio::acl::MayReadStoredFigures(c->dataDb->access, &readable);
        if (status != NOERROR)
            return status;
        if (!readable)
            return ERR_NO_COLLECTION;
        NOTEID id = 0;
        ViewDesign design;
        status = DesignOf(*c, &id, &design);
        return status != NOERROR ? status : read(*c, id, design);
    });
}

} // namespace

STATUS folio::collection::ReadStoredSiblings(HCOLLECTION hCollection, uint32_t depth, std::string_view parent,
                                             std::string_view place, uint64_t k, Siblings *out) {
    *out = Siblings();
    return WithStoredFigures(hCollection, [&](Collection &c, NOTEID id, const ViewDesign &design) {
        return ReadSiblings(*c.viewDb->db, *c.dataDb->db, id, design, depth, parent, place, k, out, nullptr);
    });
}

STATUS folio::collection::ReadStoredThread(HCOLLECTION hCollection, std::string_view place, ThreadFigures *out) {
    *out = ThreadFigures();
    return WithStoredFigures(hCollection, [&](Collection &c, NOTEID id, const ViewDesign &design) {
        return ReadThread(*c.viewDb->db, *c.dataDb->db, id, design, place, out, nullptr);
    });
}

STATUS folio::collection::FindByKey(HCOLLECTION hCollection, const void *keyTable, WORD findFlags,
                                    COLLECTIONPOSITION *position, DWORD *retNumMatches, bool scan) {
    return WithCollection(hCollection, [&](const std::shared_ptr<Collection> &c) -> STATUS {
        STATUS status = NOERROR;
        if (position == nullptr)
            return ERR_BAD_PARAMETER;
        if (ShowsFullText(*c))
            return ERR_VIX_FULLTEXT_MODE;
        std::vector<std::string> keys;
        if ((status = KeyValues(keyTable, &keys)) != NOERROR)
            return status;
        int64_t first = 0;
        DWORD count = 0;
        // A large view is searched through the stored key index when the
        // tables can answer (as reads are); the tree answers otherwise. A
        // handle without a reading takes the positions from the tables too.
        bool served = false;
        COLLECTIONPOSITION found{};
        if (!scan) {
            const STATUS through = ThroughTables(*c, &served, [&](TableSource &tables) {
                STATUS answer = NOERROR;
                if (!tables.Find(keys, findFlags, &first, &count, &answer))
                    return false;
                status = answer;
                if (answer != NOERROR || c->snapshot)
                    return true;
                FoundAt(tables, first, count, findFlags, &found);
                return !tables.Failed();
            });
            if (through != NOERROR)
                return through;
            if (served)
                ++tableReads;
        }
        if (served && status != NOERROR)
            return status;
        if (served && !c->snapshot) {
            *position = found;
            if (retNumMatches)
                *retNumMatches = count;
            return NOERROR;
        }
        // The scan of every entry (the tests' reference) reads the view whole.
        if (!c->snapshot &&
            (status = Load(*c, WORD((c->openFlags & ~OPEN_REBUILD_INDEX) | OPEN_NOUPDATE), true)) != NOERROR)
            return status;
        const Snapshot &s = *c->snapshot;
        if (!served)
            status = s.Find(keys, findFlags, &first, &count, scan);
        if (status != NOERROR)
            return status;
        FoundAt(s, first, count, findFlags, position);
        if (retNumMatches)
            *retNumMatches = count;
        return NOERROR;
    });
}

namespace {

// A VIXReadEntries request.
struct Request {
    COLLECTIONPOSITION *position;
    WORD skipNavigator;
    DWORD skipCount;
    WORD returnNavigator;
    DWORD returnCount, returnMask;
    DHANDLE *rethBuffer;
    WORD *retBufferLength;
    DWORD *retNumEntriesSkipped, *retNumEntriesReturned;
    WORD *retSignalFlags;
};

// The skip-and-return rule over a source of entries (TreeSource or
// TableSource). A source whose Encode fails stops the read with nothing
// returned: the caller reads again from another source.
template <typename Source> STATUS ReadWith(Source &s, const Request &r) {
    STATUS status = NOERROR;
    const COLLECTIONPOSITION bounds = *r.position;
    int64_t cur;
    if ((status = s.Locate(bounds, &cur)) != NOERROR)
        return status;
    const int64_t start = cur;
    DWORD skipped = 0;
    if (r.skipCount > 0) {
        const bool stationary = Stationary(r.skipNavigator);
        for (DWORD k = 0; k < r.skipCount; ++k) {
            const int64_t next = s.Step(cur, r.skipNavigator, bounds, start);
            if (next == Snapshot::kBad)
                return ERR_VIX_BAD_NAVIGATION;
            if (next == Snapshot::kNone)
                break;
            cur = next;
            ++skipped;
            if (stationary)
                break;
        }
        // A source that could not go on writes nothing: the caller reads
        // again from the position it gave.
        if (s.Failed())
            return NOERROR;
        if (r.retNumEntriesSkipped)
            *r.retNumEntriesSkipped = skipped;
        const bool asFarAsPossible = r.skipCount == 0xFFFFFFFF || (r.skipNavigator & NAVIGATE_CONTINUE);
        const bool done = skipped == r.skipCount || (stationary && skipped == 1);
        if (!done && !asFarAsPossible) {
            // No such entry: nothing returned, the position at the last entry reached.
            if (cur >= 0)
                s.PositionOf(cur, bounds, r.position);
            return NOERROR;
        }
    }
    if (r.returnCount == 0) {
        if (cur >= 0)
            s.PositionOf(cur, bounds, r.position);
        return NOERROR;
    }
    if (cur < 0)
        return ERR_UNID_NOT_FOUND;
    Gathered buffer;
    DWORD returned = 0;
    bool more = false;
    int64_t last = cur;
    for (int64_t j = cur;;) {
        if (!s.Encode(j, r.returnMask, bounds, &buffer.Room()))
            return NOERROR;
        if (r.retBufferLength && buffer.size() + buffer.Added() > VIX_MAX_BUFFER) {
            if (returned == 0)
                return ERR_SUMMARY_TOO_BIG;
            buffer.Drop();
            more = true;
            break;
        }
        buffer.Took();
        last = j;
        if (++returned == r.returnCount)
            break;
        const int64_t next = s.Step(j, r.returnNavigator, bounds, start);
        if (next == Snapshot::kBad)
            return ERR_VIX_BAD_NAVIGATION;
        // A step that stays on the entry it left (the current entry or hit,
        // a first or last sibling, a main topic reached) would give it back
        // again at every step: the read ends there, as at the last entry.
        if (next == Snapshot::kNone || next == j)
            break;
        j = next;
    }
    if (s.Failed())
        return NOERROR;
    if (r.rethBuffer && (status = buffer.NewBlock(r.rethBuffer)) != NOERROR)
        return status;
    s.PositionOf(last, bounds, r.position);
    if (r.retBufferLength)
        *r.retBufferLength = static_cast<WORD>(buffer.size());
    if (r.retNumEntriesReturned)
        *r.retNumEntriesReturned = returned;
    if (r.retSignalFlags && more)
        *r.retSignalFlags = SIGNAL_MORE_TO_DO;
    return NOERROR;
}

} // namespace

size_t folio::collection::SetTableReadThreshold(size_t entries, size_t categorised) {
    categorisedThreshold = categorised;
    return tableThreshold.exchange(entries);
}

size_t folio::collection::SetWholeReadingThreshold(size_t entries) {
    return wholeReadingThreshold.exchange(entries);
}

size_t folio::collection::TableReads() {
    return tableReads.load();
}

size_t folio::collection::KeptTableStatements(HCOLLECTION hCollection) {
    std::shared_ptr<Collection> c;
    if (FindCollection(hCollection, &c) != NOERROR || !c->tables)
        return 0;
    return c->tables->context.Kept();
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
        c->stored = fresh.stored;
        c->storedEntries = fresh.storedEntries;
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
        if (position == nullptr)
            return ERR_BAD_PARAMETER;
        const Request request{
            position,      skipNavigator, skipCount,       returnNavigator,      returnCount,
            returnMask,    rethBuffer,    retBufferLength, retNumEntriesSkipped, retNumEntriesReturned,
            retSignalFlags};
        // A large view is read from the tables when they can answer the
        // request; the handle's tree answers the rest, and any read the
        // tables could not finish in the snapshot's state (nothing of the
        // caller's but the skip count is written before the entries are
        // in hand, and the tree writes it again).
        // A handle without a reading reads every request from the tables
        // (an unknown code fails there as in the tree).
        if (!c->snapshot || ((skipCount == 0 || TableCode(skipNavigator)) &&
                             (returnCount <= 1 || TableCode(returnNavigator)))) {
            STATUS status = NOERROR;
            bool served = false;
            const bool fromStart = position->Level == 0 && position->EntryNumber[0] == 0;
            const STATUS through = ThroughTables(
                *c, &served,
                [&](TableSource &tables) {
                    tables.Plan(Backward(returnNavigator) || UnreadMove(returnNavigator) < 0, returnCount);
                    status = ReadWith(tables, request);
                    return !tables.Failed();
                },
                fromStart);
            if (through != NOERROR)
                return through;
            if (served) {
                ++tableReads;
                return status;
            }
        }
        TreeSource tree(*c->snapshot, c->unread);
        return ReadWith(tree, request);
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
        if (!c->snapshot) {
            bool served = false;
            const STATUS through =
                ThroughTables(*c, &served, [&](TableSource &tables) { return tables.Data(data); });
            if (through != NOERROR || served)
                return through;
        }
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
        // The view's reading; none for a view the tables serve (also when a
        // result is shown over it).
        std::shared_ptr<const Snapshot> base = c->base ? c->base : c->snapshot;
        if (base && base->FullText())
            base.reset();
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
        std::vector<NOTEID> hitIDs;
        std::vector<WORD> hitScores;
        {
            const auto *bytes = static_cast<const unsigned char *>(OSLockObject(block));
            DWORD n;
            WORD flags;
            std::memcpy(&n, bytes, 4);
            std::memcpy(&flags, bytes + 4, 2);
            for (DWORD i = 0; i < n; ++i) {
                NOTEID id;
                std::memcpy(&id, bytes + 8 + 4 * i, 4);
                hitIDs.push_back(id);
                hitScores.push_back((flags & FT_RESULTS_SCORES) ? bytes[8 + 4 * n + i] : 0);
            }
            OSUnlockObject(block);
            OSMemFree(block);
        }
        std::vector<WORD> scores;
        RowList rows;
        if (base) {
            // Each document's row of its first entry.
            std::unordered_map<NOTEID, RowPtr> docs;
            for (size_t i = 0; i < base->Size(); ++i) {
                const Entry &e = base->At(i);
                if (!base->IsCategory(e))
                    docs.emplace(e.id, e.src);
            }
            rows = RowList::Sharing(base->Rows());
            for (size_t i = 0; i < hitIDs.size(); ++i) {
                auto found = docs.find(hitIDs[i]);
                if (found == docs.end())
                    continue;
                rows.push_back(found->second);
                scores.push_back(hitScores[i]);
            }
        } else {
            // Each document's first row in key order, which is its first
            // entry's, read by note from the stored index.
            NOTEID id = 0;
            ViewDesign design;
            std::deque<IndexRow> read;
            std::vector<bool> found;
            IndexInfo info;
            if ((status = DesignOf(*c, &id, &design)) != NOERROR ||
                (status = ReadNoteRows(*c->viewDb->db, *c->dataDb->db, id, design, hitIDs, &read, &found,
                                       &info)) != NOERROR)
                return status;
            for (size_t i = 0; i < hitIDs.size(); ++i)
                if (found[i])
                    scores.push_back(hitScores[i]);
            rows = RowList(std::move(read));
        }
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
