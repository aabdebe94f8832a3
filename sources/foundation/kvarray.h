// KVArray: a growable array of untyped pointers, in order. The library keeps
// lists of element pointers, file names and frames in it. The array owns its
// storage only, never what the entries point to.
//
// Storage grows in steps of 100 entries and shrinks only through RemoveAll;
// entries from the count up to the capacity are always null. Appending skips
// null pointers; inserting in the middle and Replace may store one, and
// Remove, RemoveRange and Reindex drop every null entry of the array.
//
// Failures are thrown as KVSTATUS values: KVERR_PARAMETER_OUT_OF_RANGE for a
// bad index, KVERR_NO_MEMORY when the storage cannot grow. An operation that
// throws has left the array as it was.
//
// Thread rule: an array belongs to one thread.
#ifndef KVARRAY_H
#define KVARRAY_H

#include <cstdint>

#include "kvapi/foundation/kvcommon.h"

class KVArray {
public:
    KVArray();
    KVArray(const KVArray &other);
    KVArray &operator=(const KVArray &other);
    ~KVArray();

    uint32_t GetCount() const { return count_; }

    // The entry at index (below the count).
    void *&operator[](uint32_t index);
    void *operator[](uint32_t index) const;

    // Appends p unless it is null; returns p.
    void *operator<<(void *p);
    // Appends every non-null entry of other; returns the last entry of the
    // array afterwards (null when it is empty).
    void *operator<<(const KVArray &other);

    // Inserts p before index; at index == count it appends (a null p is then
    // not added). Returns p.
    void *Insert(uint32_t index, void *p);
    // Inserts the entries of other before index, in order (at the end, null
    // entries are skipped as by operator<<). Returns the last entry inserted,
    // null when none was.
    void *Insert(uint32_t index, const KVArray &other);

    // Takes the entry at index out, compacts the array and returns the entry.
    void *Remove(uint32_t index);
    // Removes the entries first to last inclusive (last is clamped to the
    // final entry) and compacts the array.
    void RemoveRange(uint32_t first, uint32_t last);
    // Back to an empty array of capacity 100.
    void RemoveAll();

    // Overwrites the entry at index (p may be null); returns p.
    void *Replace(uint32_t index, void *p);
    // Replaces the entries first to last (as RemoveRange) by the entries of
    // other, at the place the removed run held. Returns what Insert returns.
    void *Replace(uint32_t first, uint32_t last, const KVArray &other);

    // Removes every null entry, keeping the order of the others.
    void Reindex();
    // Grows the storage to hold at least entries entries.
    void Reallocate(uint32_t entries);

private:
    static constexpr uint32_t kStep = 100; // growth step and initial capacity

    // Reallocate for a count that may not fit 32 bits (KVERR_NO_MEMORY then).
    void Reserve(uint64_t entries);
    void CheckIndex(uint32_t index) const;
    void CheckRange(uint32_t first, uint32_t last) const;
    // Inserts n entries from run before index, which is at most the count;
    // the caller has made room for them. Returns the last entry inserted.
    void *InsertRun(uint32_t index, void *const *run, uint32_t n);
    // Nulls the entries first..last and compacts; returns where the run
    // started once the nulls before it are gone.
    uint32_t ClearRunAndCompact(uint32_t first, uint32_t last);
    void Swap(KVArray &other);

    void **storage_ = nullptr; // capacity_ entries, malloc'd; null only after a failed construction
    uint32_t count_ = 0;       // entries in use
    uint32_t capacity_ = 0;    // entries the storage holds
};

#endif
