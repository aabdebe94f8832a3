// One reading of a collection, as a collection handle holds it between
// updates: the entries in collection order with their tree links, built in
// memory from the stored index rows (or from design notes, or from the hits
// of a full-text search), and the navigation over them.
//
// Library internal to the collection family. A snapshot never changes once
// built, so handles may share one.
#ifndef FOLIO_COLLECTION_SNAPSHOT_H
#define FOLIO_COLLECTION_SNAPSHOT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "collection/design.h"
#include "collection/index.h"
#include "folio/vix.h"

namespace folio::collection {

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
    int32_t row = -1;   // the index row of a document
    int32_t level = -1; // category: the index row that names it
    WORD catLevel = 0;  // category: its level within that row's levels
};

class Snapshot {
public:
    // Builds the tree of a view's or folder's rows (in key order).
    static std::shared_ptr<Snapshot> FromRows(const ViewDesign &design, std::shared_ptr<const RowList> rows,
                                              const IndexInfo &info);
    // A flat list: the design collection, or full-text hits (scores given).
    static std::shared_ptr<Snapshot> Flat(RowList rows, const std::vector<WORD> *scores);

    size_t Size() const { return entries_.size(); }
    const Entry &At(size_t i) const { return entries_[i]; }
    const IndexRow &R(size_t i) const { return *(*rows_)[i]; }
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
    // consecutive matching siblings from it.
    STATUS Find(const std::vector<std::string> &keys, WORD flags, int64_t *first, DWORD *count) const;

    COLLECTIONDATA Data() const;
    const RowList &Rows() const { return *rows_; }
    bool FullText() const { return fullText_; }

private:
    bool Descends(int64_t j, int64_t ancestor) const;
    bool Main(const Entry &e) const { return !IsCategory(e) && e.indent == 0; }

    ViewDesign design_;
    std::shared_ptr<const RowList> rows_;
    std::vector<Entry> entries_;
    std::vector<uint32_t> kids_;  // children lists, each contiguous
    std::vector<uint32_t> roots_; // top-level entries
    std::vector<std::vector<double>>
        totals_;                         // per category entry (indexed by categoryIndex_), per summary item
    std::vector<uint32_t> docCount_;     // per category: documents below
    std::vector<int32_t> categoryIndex_; // entry -> index into totals_, -1
    IndexInfo info_;
    bool fullText_ = false;
};

} // namespace folio::collection

#endif
