// KVLinks: the handle of a note's links table, the item ("$Links", or
// "$FormLinks" in design notes) of data type 7 whose value is a type word,
// a count and that many 40-byte NOTELINK entries. Link records of the
// note's rich text name their target by its index in the table.
//
// Every change builds a whole new value and stores it: into the note for a
// note item, as the item's own block for a free value; a null handle that
// gets its first entry gets a new free item. Entries are copied as whole
// stored blocks, never sorted or merged.
//
// Ownership: the handle shares its item body (KVItem). One thread.
#ifndef KVLINKS_H
#define KVLINKS_H

#include <cstdint>
#include <memory>
#include <vector>

#include "folio/cdrec.h"
#include "kvapi/foundation/kvitem.h"

class KVLinks : public KVItem {
public:
    KVLinks() = default;
    KVLinks(const KVLinks &other) : KVItem(other) {}
    // Shares the item's body. Before the library starts:
    // KVERR_SESSION_NOT_INITIALIZED; a null item:
    // KVERR_OBJECT_NOT_INITIALIZED; an item of another type:
    // KVERR_INVALID_CONVERSION (all thrown).
    explicit KVLinks(const KVItem &item);
    // The same for a body; a null body gives a null handle.
    explicit KVLinks(KVItemBody *body);
    KVLinks &operator=(const KVLinks &other);
    // A non-null item or body of another type: KVERR_INVALID_CONVERSION.
    KVLinks &operator=(const KVItem &item);
    KVLinks &operator=(KVItemBody *body);

    KVCLASSID GetClassID() const override { return KVCLASSID_Links; }

    // Entries held; 0 for a null handle. A stored count larger than the
    // value holds counts only the whole entries present.
    uint32_t GetCount() const;
    // A copy of the entry; a null handle throws KVERR_OBJECT_NOT_INITIALIZED,
    // an index at or past the count KVERR_INVALID_PARAMETER.
    NOTELINK operator[](uint32_t index) const;

    // The link takes position index (0 to the count). A null handle takes
    // index 0 only (it becomes a free one-entry table). A table that would
    // not fit in an item value: KVERR_INVALID_PARAMETER.
    KVSTATUS Insert(uint32_t index, const NOTELINK &link);
    // Every entry of the other table, in order, from position index on; a
    // null other: KVERR_INVALID_PARAMETER.
    KVSTATUS Insert(uint32_t index, const KVLinks &links);
    KVSTATUS Append(const NOTELINK &link) { return Insert(GetCount(), link); }
    KVSTATUS Append(const KVLinks &links);
    // Removes count entries from start on; the whole table, or entries past
    // the end: KVERR_INVALID_PARAMETER; a null handle:
    // KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS Delete(uint32_t start, uint32_t count);
    // Removes the entries at the indexes, which must be strictly ascending
    // (tested first), below the count, and fewer than the count.
    KVSTATUS Delete(uint32_t count, const uint32_t *indexes);
    // The value becomes a table of the one link, or a copy of the other
    // table (a null other: KVERR_INVALID_PARAMETER).
    KVSTATUS SetValue(const NOTELINK &link);
    KVSTATUS SetValue(const KVLinks &links);
    // Append, throwing every failure.
    KVLinks &operator<<(const NOTELINK &link);
    KVLinks &operator<<(const KVLinks &links);

private:
    // The stored entries, 40 bytes each.
    std::vector<uint8_t> Entries() const;
    // Stores a table of the entries (stored form) as the new value.
    KVSTATUS Store(const std::vector<uint8_t> &entries);
};

// ==== Library internal (not for programs) ====
// The batch scope the rich-text copy code opens around its inserts; programs
// never name it.

// While one lives, the entries that links of rich text copied into a note
// take are gathered in memory and the note's table is written once, when
// the outermost scope of the thread ends: rewriting the whole table for
// every link made a copy of N links cost N squared. Finish answers the
// write's status; a scope that ends without it writes all the same, so no
// link is left naming an entry the table lacks.
struct KVLinksAppendBatch;
class KVLinksAppendScope {
public:
    KVLinksAppendScope();
    ~KVLinksAppendScope();
    KVLinksAppendScope(const KVLinksAppendScope &) = delete;
    KVLinksAppendScope &operator=(const KVLinksAppendScope &) = delete;
    KVSTATUS Finish();

private:
    std::unique_ptr<KVLinksAppendBatch> own_; // null in a nested scope
};

#endif
