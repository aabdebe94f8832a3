// Library internal (not installed): the body of a note array that holds a
// full-text result. It keeps the platform's result block locked for its
// whole life: the hit count, the note IDs in result order and, when the
// platform delivers them, one score (0-100) per hit. It is shared (counted)
// by the document arrays that hold it and cannot be changed: the note
// array's add and remove operations refuse it. It is not listed with the
// database body; the arrays that hold it keep the database alive.
//
// Thread rule: a result belongs to one session's thread.
#ifndef KVFTARR_H
#define KVFTARR_H

#include <cstdint>

#include "folio/global.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvidtab.h"

class KVFTArrayBody : public KVIDTable {
public:
    // Takes over the platform's result block (a handle of 0 throws
    // KVERR_NULL_POINTER_PARAMETER, a block that cannot be locked or is
    // shorter than its count says KVERR_INVALID_PARAMETER; the caller keeps
    // the block then).
    explicit KVFTArrayBody(DHANDLE results);
    // Unlocks and frees the block, destroys the ID table built from it.
    ~KVFTArrayBody() override;
    KVFTArrayBody(const KVFTArrayBody &) = delete;
    KVFTArrayBody &operator=(const KVFTArrayBody &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_FTArrayBody; }

    // Whether the note ID (asserted non-zero) is among the hits.
    int Contains(uint32_t noteID) override;
    // A platform ID table of the hits, built on first demand and kept (0
    // for an empty result); a failure to build it is thrown.
    DHANDLE GetIDTable() override;
    // The note ID of hit index in result order; KVERR_SUBSCRIPT_OUT_OF_RANGE
    // is thrown past the end.
    uint32_t operator[](uint32_t index) override;
    uint32_t GetCount() const override;
    // The score of hit index (0 when the result has no scores); past the end
    // KVERR_SUBSCRIPT_OUT_OF_RANGE is thrown.
    uint32_t GetFTSearchScore(uint32_t index) const;

private:
    void CheckIndex(uint32_t index) const;

    uint32_t count_ = 0;              // hits
    DHANDLE results_ = 0;             // the result block, owned and locked
    DHANDLE idTable_ = 0;             // the hits as an ID table, owned; 0 until asked for
    const uint8_t *buffer_ = nullptr; // the locked result block
};

#endif
