// A position in a view's or folder's collection (KVVFPosition): a private
// copy of the platform's COLLECTIONPOSITION record, ordered the way the
// collection orders its entries and rendered as text ("1.2.3").
//
// A plain value: copied, never shared, in no object list. A position made
// from a null record pointer is a null position, which most operations
// refuse with KVERR_OBJECT_NOT_INITIALIZED. Every failure is thrown.
//
// Thread rule: one session per thread; nothing here is shared.
#ifndef KVVIEWPOS_H
#define KVVIEWPOS_H

#include <cstdint>

#include "folio/vix.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvstring.h"

constexpr uint32_t MAXVFLEVEL = 31;

class KVVFPosition : public KVFolioClass {
public:
    // The first entry of the collection.
    KVVFPosition();
    // A copy of the meaningful part of pos ((Level + 2) x 4 bytes); null pos
    // gives the first entry. A Level above 31 throws KVERR_INVALID_PARAMETER.
    explicit KVVFPosition(const COLLECTIONPOSITION *pos);
    KVVFPosition(const KVVFPosition &other);
    ~KVVFPosition() override;
    KVVFPosition &operator=(const KVVFPosition &other);
    // Null pos makes the position null; a Level above 31 throws
    // KVERR_INVALID_PARAMETER and leaves the position as it was.
    KVVFPosition &operator=(const COLLECTIONPOSITION *pos);

    KVCLASSID GetClassID() const override { return KVCLASSID_VFPosition; }

    void Reset();
    // The record (null for a null position); the platform updates it in place.
    COLLECTIONPOSITION *GetCollectionPosition() const { return position_; }
    // -1, 0 or 1 as this position lies before, at or after pos.
    int Compare(const COLLECTIONPOSITION *pos) const;
    int operator==(const COLLECTIONPOSITION *pos) const;
    int operator!=(const COLLECTIONPOSITION *pos) const { return !(*this == pos); }
    int operator<(const COLLECTIONPOSITION *pos) const { return Compare(pos) < 0; }
    int operator>(const COLLECTIONPOSITION *pos) const { return Compare(pos) > 0; }
    int operator<=(const COLLECTIONPOSITION *pos) const { return Compare(pos) <= 0; }
    int operator>=(const COLLECTIONPOSITION *pos) const { return Compare(pos) >= 0; }
    int operator==(const KVVFPosition &other) const;
    int operator!=(const KVVFPosition &other) const { return !(*this == other); }
    int operator<(const KVVFPosition &other) const;
    int operator>(const KVVFPosition &other) const;
    int operator<=(const KVVFPosition &other) const { return !(*this > other); }
    int operator>=(const KVVFPosition &other) const { return !(*this < other); }

    uint32_t GetDocLevel() const;
    KVString GetDocNumber(const KVString &separator) const;
    KVString GetDocNumber(char separator) const;

private:
    // The record, allocating it when there is none (KVERR_NO_MEMORY).
    COLLECTIONPOSITION *Record();
    // The record; KVERR_OBJECT_NOT_INITIALIZED for a null position.
    const COLLECTIONPOSITION *Checked() const;

    COLLECTIONPOSITION *position_ = nullptr; // owned; null for a null position
};

#endif
