// The ordered columns of one view or folder design (KVVFColumnBodyArray).
// Library internal: a member of the view body, not on the library heap by
// itself. It holds one reference on each column, keeps every column's number
// equal to its position, and keeps secondary sort columns pointing at the
// same columns when others are inserted or removed.
//
// Thread rule: one session per thread; nothing here is shared.
#ifndef KVVCOLBARR_H
#define KVVCOLBARR_H

#include <cstdint>

#include "kvapi/foundation/kvcommon.h"

class KVVFColumnBody;
class KVViewFolderBody;

class KVVFColumnBodyArray {
public:
    KVVFColumnBodyArray() = default;
    ~KVVFColumnBodyArray();
    KVVFColumnBodyArray(const KVVFColumnBodyArray &) = delete;
    KVVFColumnBodyArray &operator=(const KVVFColumnBodyArray &) = delete;

    // Room for at least n columns, in steps of 32 slots; throws KVERR_NO_MEMORY.
    void Allocate(uint32_t n);
    // Puts column (one more reference) at index (0 to count).
    KVSTATUS Insert(uint32_t index, KVVFColumnBody *column);
    // n new default columns of the array's view at index.
    KVSTATUS Insert(uint32_t index, uint32_t n);
    KVSTATUS Append(KVVFColumnBody *column) { return Insert(count_, column); }
    // Removes n columns from first on.
    KVSTATUS Delete(uint32_t first, uint32_t n);
    // Removes every column and frees the slots.
    void DeleteAll();
    // Moves the columns from source to the end so that they start at
    // destination; renumbers them and their secondary sort columns.
    void MoveEntries(uint32_t source, uint32_t destination);

    uint32_t GetCount() const { return count_; }
    uint32_t GetCapacity() const { return capacity_; }
    // The column at index, null at or past the count.
    KVVFColumnBody *operator[](uint32_t index) const { return index < count_ ? entries_[index] : nullptr; }
    void SetViewFolder(const KVViewFolderBody *view) { view_ = view; }

private:
    uint32_t capacity_ = 0; // 0 or a multiple of 32
    uint32_t count_ = 0;    // at most MAXVFCOLS
    KVVFColumnBody **entries_ = nullptr;
    const KVViewFolderBody *view_ = nullptr;
};

#endif
