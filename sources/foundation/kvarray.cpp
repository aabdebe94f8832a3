// KVArray: growable array of untyped pointers.
#include "kvapi/foundation/kvarray.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Zeroed memory is needed here, not just any memory: the slots past the count must start out null,
// and Reallocate and Reindex keep them that way.
void **AllocateEntries(uint32_t entries) {
    void **storage = static_cast<void **>(std::calloc(entries, sizeof(void *)));
    if (!storage)
        throw KVSTATUS(KVERR_NO_MEMORY);
    return storage;
}

} // namespace

KVArray::KVArray() : storage_(AllocateEntries(kStep)), capacity_(kStep) {}

// Takes over the full capacity of other, not just its count, so copying capacity_ slots also
// brings along the null tail. Both arrays then hold the same pointers.
KVArray::KVArray(const KVArray &other)
    : storage_(AllocateEntries(other.capacity_)), count_(other.count_), capacity_(other.capacity_) {
    std::memcpy(storage_, other.storage_, capacity_ * sizeof(void *));
}

KVArray &KVArray::operator=(const KVArray &other) {
    if (this != &other) {
        // The copy is made before anything here changes, so a failed allocation leaves this array
        // intact. After the swap, the destructor of copy frees the old storage.
        KVArray copy(other);
        Swap(copy);
    }
    return *this;
}

KVArray::~KVArray() {
    std::free(storage_);
}

void KVArray::Swap(KVArray &other) {
    std::swap(storage_, other.storage_);
    std::swap(count_, other.count_);
    std::swap(capacity_, other.capacity_);
}

void KVArray::CheckIndex(uint32_t index) const {
    if (!storage_)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    if (index >= count_)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
}

// An empty array fails for any first. A last beyond the end passes, because ClearRunAndCompact
// clamps it.
void KVArray::CheckRange(uint32_t first, uint32_t last) const {
    if (first >= count_ || first > last)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
}

// The reference points into the storage, so it must not be kept across a call that grows the array
// or moves its entries.
void *&KVArray::operator[](uint32_t index) {
    CheckIndex(index);
    return storage_[index];
}

void *KVArray::operator[](uint32_t index) const {
    CheckIndex(index);
    return storage_[index];
}

void KVArray::Reallocate(uint32_t entries) {
    if (capacity_ >= entries)
        return;
    // Adds whole steps and always at least one: from capacity 100, a request for 101 gives 1/100 +
    // 1 = 1 step (200), and a request for 200 gives 100/100 + 1 = 2 steps (300). The 64-bit
    // product lets the limit be tested before it is narrowed.
    const uint64_t steps = (entries - capacity_) / kStep + 1;
    const uint64_t capacity = capacity_ + kStep * steps;
    if (capacity > UINT32_MAX)
        throw KVSTATUS(KVERR_NO_MEMORY);
    // The result goes to a local first: when realloc fails the old block is still valid and
    // storage_ must go on pointing to it.
    void **storage = static_cast<void **>(std::realloc(storage_, capacity * sizeof(void *)));
    if (!storage)
        throw KVSTATUS(KVERR_NO_MEMORY);
    // realloc leaves the added slots undefined, so they are nulled here.
    std::memset(storage + capacity_, 0, (capacity - capacity_) * sizeof(void *));
    storage_ = storage;
    capacity_ = static_cast<uint32_t>(capacity);
}

void KVArray::Reserve(uint64_t entries) {
    // Callers add counts in 64 bits, so a sum too large for 32 bits is caught here and does not
    // wrap to a small size.
    if (entries > UINT32_MAX)
        throw KVSTATUS(KVERR_NO_MEMORY);
    Reallocate(static_cast<uint32_t>(entries));
}

void *KVArray::operator<<(void *p) {
    if (!p)
        return nullptr;
    Reserve(uint64_t(count_) + 1);
    storage_[count_++] = p;
    return p;
}

void *KVArray::operator<<(const KVArray &other) {
    Insert(count_, other);
    // When other adds nothing, this is an entry that was already there.
    return count_ ? storage_[count_ - 1] : nullptr;
}

void *KVArray::InsertRun(uint32_t index, void *const *run, uint32_t n) {
    void *last = nullptr;
    if (index == count_) {
        // At the end the entries are appended, and appending skips nulls.
        for (uint32_t i = 0; i < n; ++i) {
            if (run[i])
                last = storage_[count_++] = run[i];
        }
        return last;
    }
    // Opens the gap before filling it; the ranges may overlap, hence memmove. With 5 entries,
    // index 2 and n 3, entries 2 to 4 move to 5 to 7 and the run fills 2 to 4.
    std::memmove(storage_ + index + n, storage_ + index, (count_ - index) * sizeof(void *));
    std::memcpy(storage_ + index, run, n * sizeof(void *));
    count_ += n;
    return n ? run[n - 1] : nullptr;
}

void *KVArray::Insert(uint32_t index, void *p) {
    if (index > count_)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    if (index == count_)
        return *this << p;
    Reserve(uint64_t(count_) + 1);
    InsertRun(index, &p, 1);
    return p;
}

void *KVArray::Insert(uint32_t index, const KVArray &other) {
    if (index > count_)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);
    // The copy is a different object, so the nested call does not come back into this branch.
    if (&other == this) {
        // Growing would move the entries being read: insert from a copy.
        const KVArray copy(other);
        return Insert(index, copy);
    }
    Reserve(uint64_t(count_) + other.count_);
    return InsertRun(index, other.storage_, other.count_);
}

void KVArray::Reindex() {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count_; ++i) {
        // kept never passes i, so a write only hits a slot already read. A, null, B, null becomes
        // A, B with a count of 2.
        if (storage_[i])
            storage_[kept++] = storage_[i];
    }
    std::memset(storage_ + kept, 0, (count_ - kept) * sizeof(void *));
    count_ = kept;
}

void *KVArray::Remove(uint32_t index) {
    CheckIndex(index);
    void *p = storage_[index];
    // The null marks the slot for Reindex, which also drops nulls left elsewhere, so later entries
    // may move down by more than one place.
    storage_[index] = nullptr;
    Reindex();
    return p;
}

uint32_t KVArray::ClearRunAndCompact(uint32_t first, uint32_t last) {
    // The count is at least 1 here because the callers have run CheckRange first; with 0 the
    // subtraction would wrap.
    if (last >= count_)
        last = count_ - 1;
    uint32_t nullsBefore = 0;
    for (uint32_t i = 0; i < first; ++i)
        nullsBefore += storage_[i] == nullptr;
    std::memset(storage_ + first, 0, (last - first + 1) * sizeof(void *));
    Reindex();
    // For A, null, B, C, D with first 2 and last 3, one null lies before the run; A, D remain and
    // the result is 1, the place between them.
    return first - nullsBefore;
}

void KVArray::RemoveRange(uint32_t first, uint32_t last) {
    CheckRange(first, last);
    ClearRunAndCompact(first, last);
}

void KVArray::RemoveAll() {
    if (capacity_ != kStep) {
        // Shrinking cannot really fail; if it does, the larger storage stays.
        if (void **storage = static_cast<void **>(std::realloc(storage_, kStep * sizeof(void *)))) {
            storage_ = storage;
            capacity_ = kStep;
        }
    }
    // A shrunk block still holds its first 100 old entries, so the clearing is needed on both
    // paths.
    std::memset(storage_, 0, capacity_ * sizeof(void *));
    count_ = 0;
}

void *KVArray::Replace(uint32_t index, void *p) {
    CheckIndex(index);
    storage_[index] = p;
    return p;
}

void *KVArray::Replace(uint32_t first, uint32_t last, const KVArray &other) {
    CheckRange(first, last);
    // Work on a copy so that a failure leaves this array as it was.
    KVArray work(*this);
    const uint32_t at = work.ClearRunAndCompact(first, last);
    // other may be this array itself: it is still unchanged here, since only work has been edited.
    void *result = work.Insert(at, other);
    Swap(work);
    return result;
}
