// One reading of a collection, as a collection handle holds it between
// updates: the entries in collection order with their tree links, built in
// memory from the stored index rows (or from design notes, or from the hits
// of a full-text search), and the navigation over them.
//
// Library internal to the collection family. A snapshot never changes once
// built, so handles may share one. An update makes a new snapshot from the
// last one: the top-level entries the changed rows fall under are made
// again, the others copied as they stand (their rows are not read).
#ifndef FOLIO_COLLECTION_SNAPSHOT_H
#define FOLIO_COLLECTION_SNAPSHOT_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "collection/design.h"
#include "collection/index.h"
#include "folio/vix.h"

namespace folio::collection {

struct UnidHash {
    size_t operator()(const UNIVERSALNOTEID &u) const {
        uint64_t a, b;
        std::memcpy(&a, &u, 8);
        std::memcpy(&b, reinterpret_cast<const char *>(&u) + 8, 8);
        return size_t(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};
struct UnidEqual {
    bool operator()(const UNIVERSALNOTEID &a, const UNIVERSALNOTEID &b) const {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
};
using UnidSet = std::unordered_set<UNIVERSALNOTEID, UnidHash, UnidEqual>;

// The documents at which loops of responses are broken (rows in key order,
// present the UNIDs of the collection's documents): for each chain of
// parents present that comes back to a document already on it, the loop's
// first document in key order. The tree and the stored places both break
// loops there.
std::unordered_set<NOTEID> LoopBreaks(const RowList &rows, const UnidSet &present);

// A number (or the sum of a number list) of a summary item, as the totals
// of categories take it; false when the item is none.
bool NumberOf(std::string_view summary, const std::string &name, double *number);

// The summary of a category entry at `level` of a row: the summary items'
// names in order, its own column's value for its level, the totals of the
// columns that total (totals: one per summary item, or null for none; an
// average over `documents`, those below it) as numbers, and a bare text
// type word for the rest.
std::string CategorySummary(const ViewDesign &design, const CategoryLevel &level, const double *totals,
                            uint32_t documents);

struct Entry {
    NOTEID id = 0; // NOTEID_CATEGORY | n for a category
    WORD noteClass = 0;
    WORD depth = 0;       // Level of its position
    WORD indent = 0;      // response depth
    WORD score = 0;       // full-text score
    int32_t parent = -1;  // -1: top level
    uint32_t ordinal = 0; // 1-based among its siblings
    uint32_t kids = 0;    // first child in Snapshot::kids
    uint32_t kidCount = 0;
    uint32_t descendants = 0;
    uint32_t cat = 0;              // category: its index in the category figures
    const IndexRow *src = nullptr; // a document's row; a category: the row that names it
    WORD catLevel = 0;             // category: its level within that row's levels
};

class Snapshot {
public:
    Snapshot();
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;
    ~Snapshot();

    // Builds the tree of a view's or folder's rows (in key order).
    static std::shared_ptr<Snapshot> FromRows(const ViewDesign &design, std::shared_ptr<const RowList> rows,
                                              const IndexInfo &info);
    // The same, or a live snapshot already built of the same rows under the
    // same design: handles of one index share their reading (a snapshot
    // never changes), so many handles cost one tree.
    static std::shared_ptr<const Snapshot> Shared(const ViewDesign &design,
                                                  std::shared_ptr<const RowList> rows, const IndexInfo &info);
    // A flat list: the design collection, or full-text hits (scores given).
    static std::shared_ptr<Snapshot> Flat(RowList rows, const std::vector<WORD> *scores);
    // The snapshot of rows that are this one's with `change` applied
    // (change.from is this snapshot's rows); built afresh when the change
    // cannot be applied in place (responses, another design).
    std::shared_ptr<Snapshot> Updated(const ViewDesign &design, std::shared_ptr<const RowList> rows,
                                      const IndexInfo &info, const RowChange &change) const;
    bool SharesRows(const std::shared_ptr<const RowList> &rows) const { return rows && rows == rows_; }

    size_t Size() const { return entries_.size(); }
    const Entry &At(size_t i) const { return entries_[i]; }
    const IndexRow &R(size_t i) const { return *(*rows_)[i]; }
    const IndexRow &Row(const Entry &e) const { return *e.src; }
    bool IsCategory(const Entry &e) const { return (e.id & NOTEID_CATEGORY) != 0; }

    // The entry a position names; kBefore for "before the first entry",
    // kNone for no entry. ERR_VIX_BAD_POSITION for a level above 31.
    static constexpr int64_t kBefore = -1, kNone = -2, kBad = -3; // kBad: unknown code
    STATUS Locate(const COLLECTIONPOSITION &pos, int64_t *index) const;
    // The position of an entry, keeping the bounds of `bounds`.
    void PositionOf(int64_t index, const COLLECTIONPOSITION &bounds, COLLECTIONPOSITION *pos) const;
    // One navigation step from cur; kNone when there is no such entry.
    // start is the entry at the start of the call (NAVIGATE_ALL_DESCENDANTS).
    int64_t Step(int64_t cur, WORD navigation, const COLLECTIONPOSITION &bounds, int64_t start,
                 DHANDLE unread) const;
    uint32_t Siblings(const Entry &e) const;
    bool Unread(const Entry &e, DHANDLE unread) const;

    // The summary of an entry (a category's is made from its level).
    std::string Summary(const Entry &e) const;

    // Find by key: the first matching document entry and the number of
    // consecutive matching siblings from it, found by binary search on the
    // sorted keys; `scan` compares the values of every entry in collection
    // order instead, without narrowing by key bytes (same answers: the
    // tests' reference).
    STATUS Find(const std::vector<std::string> &keys, WORD flags, int64_t *first, DWORD *count,
                bool scan = false) const;

    // A find's keys with, per key, the bytes its column's key part starts
    // with in every row the key matches.
    struct Probe {
        struct Part {
            std::string bytes;
            bool bounded = false; // false: no bytes narrow the rows
            bool exact = false;   // bytes are the whole key part
            bool decides = false; // a row starting with bytes matches (primary prefix)
            bool settles = false; // decides, or bytes are the whole key part under the find's rules
        };
        const std::vector<std::string> *keys = nullptr;
        WORD flags = 0;
        std::vector<Part> parts;
        // The bytes alone decide every key part and all but the last are
        // whole: the matches are the documents whose keys start with the
        // parts' bytes, one interval in key order.
        bool interval = false;
        // The bytes every matching key starts with: the parts' bytes up to
        // and with the first that is not a whole key part.
        std::string Lead() const;
    };
    Probe MakeProbe(const std::vector<std::string> &keys, WORD flags) const {
        return MakeProbe(design_, keys, flags);
    }
    static Probe MakeProbe(const ViewDesign &design, const std::vector<std::string> &keys, WORD flags);
    // Whether a main document's row matches (as Matches does): finds over
    // rows read in key order elsewhere (the stored index) use it.
    bool RowMatches(const IndexRow &row, const Probe &probe, bool valuesOnly = false) const {
        return RowMatches(design_, row, probe, valuesOnly);
    }
    static bool RowMatches(const ViewDesign &design, const IndexRow &row, const Probe &probe,
                           bool valuesOnly = false);

    COLLECTIONDATA Data() const;
    const RowList &Rows() const { return *rows_; }
    bool FullText() const { return fullText_; }
    // Whether responses hang under their parents (entries not in key order).
    bool Hierarchy() const { return hierarchy_; }
    // The state of the stored index this reading was made from.
    const IndexInfo &Info() const { return info_; }

private:
    struct Open {
        std::string_view prefix;
        int32_t entry;
    };
    // Appends a main document's place: the categories it opens (after those
    // still open in stack) and its own entry; answers the entry's index.
    int32_t AddMain(const IndexRow &row, std::vector<Open> *stack);
    // Links, ordinals, counts and category figures of the entries from
    // `from` on, which hold whole top-level entries and follow those already
    // finished; their categories are all new.
    void Finish(size_t from);
    size_t TotalsWidth() const; // summary items per category in totals_, or 0
    // Whether entry j matches. Its key part starts with each key's bytes
    // (valuesOnly: only where the bytes decide a partial key) and its values
    // compare with the keys under the columns' rules (unless the bytes
    // settle the part and valuesOnly is not asked).
    bool Matches(int64_t j, const Probe &probe, bool valuesOnly = false) const;
    // The binary search looks at candidates in key order: the main
    // documents where responses hang under their parents, else every entry.
    int64_t Candidate(int64_t i) const { return hierarchy_ ? int64_t(mains_[size_t(i)]) : i; }
    // The first matching candidate among candidates [lo, hi), all in key
    // order and alike in their key bytes before `at`, where key part k
    // starts.
    int64_t Search(const Probe &probe, size_t k, int64_t lo, int64_t hi, size_t at) const;
    int64_t Scan(const Probe &probe, int64_t lo, int64_t hi) const;
    // How many of the siblings list[0, total) match from list[0], which
    // does: one by one, or, when the probe's matches are one interval, by
    // galloping and halving (as many comparisons as the log of the run).
    uint32_t Run(const Probe &probe, const uint32_t *list, uint32_t total, bool scan) const;
    bool Descends(int64_t j, int64_t ancestor) const;
    bool Main(const Entry &e) const { return !IsCategory(e) && e.indent == 0; }

    ViewDesign design_;
    std::shared_ptr<const RowList> rows_;
    std::vector<Entry> entries_;
    std::vector<uint32_t> kids_;  // children lists, each contiguous
    std::vector<uint32_t> roots_; // top-level entries
    // Per category (Entry::cat), per summary item when the view totals any
    // column; empty otherwise.
    std::vector<double> totals_;
    std::vector<uint32_t> docCount_; // per category: documents below
    IndexInfo info_;
    bool fullText_ = false;
    bool hierarchy_ = false;      // responses hang under their parents (entries not in key order)
    std::vector<uint32_t> mains_; // with hierarchy_: the main documents' entries, in key order
};

// One navigation step over the entries of a source in collection order
// (the tree in memory, or the stored index's tables), by the rules of the
// codes (see Snapshot::Step): the step's entry, Snapshot::kNone when there
// is none, Snapshot::kBad for an unknown code. cur may be
// Snapshot::kBefore; start is the entry the read started at. The source
// answers, for entries it has (Has(j): false past the ends and for one it
// cannot read, j < 0 included), Depth(j), Category(j), Indent(j),
// Unread(j), Parent(j) (-1 at the top), Ordinal(j) (from 1),
// SiblingCount(j), Kids(j), Sibling(j, k) (the index of its k-th sibling,
// from 0) and Descends(j, start).
template <typename Source>
int64_t StepOver(Source &s, int64_t cur, WORD navigation, const COLLECTIONPOSITION &bounds, int64_t start);

// Snapshots alive in the process (exported for the tests, which check
// that closing handles frees what they held).
FOLIO_API size_t LiveSnapshots();

template <typename Source>
int64_t StepOver(Source &s, int64_t cur, WORD navigation, const COLLECTIONPOSITION &bounds, int64_t start) {
    constexpr int64_t kBefore = Snapshot::kBefore, kNone = Snapshot::kNone;
    const WORD code = navigation & NAVIGATE_MASK;
    const bool minFlag = (navigation & NAVIGATE_MINLEVEL) != 0;
    const bool maxFlag = (navigation & NAVIGATE_MAXLEVEL) != 0;
    auto shallow = [&](int64_t j) { return minFlag && s.Depth(j) < bounds.MinLevel; };
    auto deep = [&](int64_t j) { return maxFlag && s.Depth(j) > bounds.MaxLevel; };
    auto check = [&](int64_t j) -> int64_t { return !s.Has(j) || shallow(j) || deep(j) ? kNone : j; };
    // Walks in collection order to the first entry that passes `want`.
    auto scan = [&](int dir, auto want) -> int64_t {
        if (cur == kNone || (cur == kBefore && dir < 0))
            return kNone;
        for (int64_t j = cur + dir; s.Has(j); j += dir) {
            if (shallow(j))
                return kNone;
            if (!deep(j) && want(j))
                return j;
        }
        return kNone;
    };
    auto any = [](int64_t) { return true; };
    auto main = [&](int64_t j) { return !s.Category(j) && s.Indent(j) == 0; };
    auto unread = [&](int64_t j) { return s.Unread(j); };
    switch (code) {
    case NAVIGATE_CURRENT:
    case NAVIGATE_CURRENT_HIT:
        return cur >= 0 ? check(cur) : kNone;
    case NAVIGATE_NEXT:
    case NAVIGATE_NEXT_HIT:
        return scan(+1, any);
    case NAVIGATE_PREV:
    case NAVIGATE_PREV_HIT:
        return scan(-1, any);
    case NAVIGATE_PARENT:
        return cur >= 0 && s.Has(cur) ? check(s.Parent(cur)) : kNone;
    case NAVIGATE_CHILD:
        // The first child follows its parent; the first entry heads the top.
        if (cur == kBefore)
            return check(0);
        return cur >= 0 && s.Has(cur) && s.Kids(cur) > 0 ? check(cur + 1) : kNone;
    case NAVIGATE_NEXT_PEER: {
        if (cur < 0 || !s.Has(cur))
            return kNone;
        const uint64_t at = s.Ordinal(cur);
        return at < s.SiblingCount(cur) ? check(s.Sibling(cur, at)) : kNone;
    }
    case NAVIGATE_PREV_PEER: {
        if (cur < 0 || !s.Has(cur))
            return kNone;
        const uint64_t at = s.Ordinal(cur);
        return at > 1 ? check(s.Sibling(cur, at - 2)) : kNone;
    }
    case NAVIGATE_FIRST_PEER:
    case NAVIGATE_LAST_PEER:
        if (cur < 0 || !s.Has(cur))
            return kNone;
        return check(s.Sibling(cur, code == NAVIGATE_FIRST_PEER ? 0 : s.SiblingCount(cur) - 1));
    case NAVIGATE_NEXT_UNREAD:
    case NAVIGATE_NEXT_UNREAD_HIT:
        return scan(+1, unread);
    case NAVIGATE_PREV_UNREAD:
    case NAVIGATE_PREV_UNREAD_HIT:
        return scan(-1, unread);
    case NAVIGATE_CURRENT_MAIN: {
        if (cur < 0 || !s.Has(cur) || s.Category(cur))
            return kNone;
        int64_t j = cur;
        while (j >= 0 && s.Has(j) && s.Indent(j) > 0)
            j = s.Parent(j);
        return check(j);
    }
    case NAVIGATE_NEXT_MAIN:
        return scan(+1, main);
    case NAVIGATE_PREV_MAIN:
        return scan(-1, main);
    case NAVIGATE_NEXT_UNREAD_MAIN:
        return scan(+1, [&](int64_t j) { return main(j) && unread(j); });
    case NAVIGATE_PREV_UNREAD_MAIN:
        return scan(-1, [&](int64_t j) { return main(j) && unread(j); });
    case NAVIGATE_ALL_DESCENDANTS: {
        if (cur == kNone || start == kNone)
            return kNone;
        for (int64_t j = cur + 1; s.Descends(j, start) && s.Has(j); ++j)
            if (!deep(j))
                return shallow(j) ? kNone : j;
        return kNone;
    }
    case NAVIGATE_NEXT_PARENT: {
        if (cur < 0 || !s.Has(cur))
            return kNone;
        const auto depth = s.Depth(cur);
        return scan(+1, [&](int64_t j) { return s.Depth(j) < depth; });
    }
    case NAVIGATE_PREV_PARENT: {
        if (cur < 0 || !s.Has(cur))
            return kNone;
        const int64_t p = s.Parent(cur);
        if (p < 0 || !s.Has(p))
            return kNone;
        const uint64_t at = s.Ordinal(p);
        return at > 1 ? check(s.Sibling(p, at - 2)) : kNone;
    }
    case NAVIGATE_NEXT_CATEGORY:
        return scan(+1, [&](int64_t j) { return s.Category(j); });
    case NAVIGATE_PREV_CATEGORY:
        return scan(-1, [&](int64_t j) { return s.Category(j); });
    case NAVIGATE_NEXT_NONCATEGORY:
        return scan(+1, [&](int64_t j) { return !s.Category(j); });
    case NAVIGATE_PREV_NONCATEGORY:
        return scan(-1, [&](int64_t j) { return !s.Category(j); });
    default:
        return Snapshot::kBad;
    }
}

} // namespace folio::collection

#endif
