// Characters of text runs: KVRTChar, the handle that stands for one
// character of a text run (the run's body and a 1-based character offset,
// with an after flag), and KVRTCharArray, the list in which a run keeps the
// character handles that point into it so that it can move or release them
// when its text changes.
//
// Ownership: a KVRTChar shares the run's body like any handle; while it has
// an offset it is listed by that run (it registers and unregisters itself).
// The array holds plain pointers and owns nothing. Thread rule: a tree
// belongs to one thread.
#ifndef KVRTCHAR_H
#define KVRTCHAR_H
#include <cstdint>

#include "kvapi/richtext/model/kvrtelem.h"

class KVStylizedTextBody;

// Handle of a character (rich-text type 5), or, with offset 0, of an
// ordinary element (cursors hold either kind in one handle).
class KVRTChar : public KVRTElement {
public:
    KVRTChar() = default;
    // Shares the body, copies offset and after flag and registers with the
    // run. Throws KVERR_SESSION_NOT_INITIALIZED before the library starts.
    KVRTChar(const KVRTChar &other);
    // Character offset of a run (registers when offset is not 0).
    KVRTChar(KVStylizedTextBody *run, uint32_t offset);
    ~KVRTChar();

    // The other is type-tested (ValidateRTType): this handle leaves its old
    // run, takes the other's body, offset and after flag, and registers.
    KVRTChar &operator=(const KVRTChar &other);
    // Same as above for any handle; the other has no character offset.
    KVRTChar &operator=(const KVRTObject &other);
    // Only a null body: releases the handle (unlisted, no body, offset 0).
    // A non-null body throws KVERR_OBJECT_CORRUPTED.
    KVRTChar &operator=(KVRTElementBody *body);

    KVCLASSID GetClassID() const override { return KVCLASSID_RTChar; }
    // A null other passes; else it must stand for a character.
    void ValidateRTType(const KVRTObject &other) const override;
    // A null body passes; else it must be an element body (type 2 or below).
    void ValidateRTType(const KVRTObjectBody *body) const override;
    // A character cannot be copied as an object: KVERR_NOT_IMPLEMENTED.
    KVSTATUS CopyRTObject(const KVRTObject &source, uint32_t options);

    // --- Position word ---
    // The offset and the after flag are the object handle's own position
    // word (GetRawOffset, HasOffset, GetNormalizedOffset, IsAfterElement),
    // so that the handle is a character to everything that takes it as a
    // plain object, and copies of it stand for the same character.
    // Replaces the offset, keeping the flag (registration follows).
    void SetOffset(uint32_t offset);
    // Stands for the character at offset of the run. A non-null run with
    // offset 0 throws KVERR_OBJECT_CORRUPTED; a null run with offset 0
    // empties the handle. The after flag stays.
    void SetRTChar(KVStylizedTextBody *run, uint32_t offset) override;
    // Takes the other's body, offset and after flag without a type test
    // (a cursor's element may be a character or any element).
    void CopyFrom(const KVRTChar &other);
    // Refers to the element, or to the character a handle stands for (a
    // character handle or a plain position on a run); the after flag stays.
    void SetElement(const KVRTObject &element);
    // The text run when this is a character, else null.
    KVStylizedTextBody *GetStylizedTextBody() const;
    // 5 for a character, else the body's type (KVERR_OBJECT_NOT_INITIALIZED
    // on a null handle).
    KVRTTYPE GetType() const;
    // Same body and normalized offset (the after flag of an ordinary element
    // does not count).
    int IsSameElement(const KVRTChar &other) const;
    // Valid object; a character needs an open text-run body.
    int IsValid() const;

    // A plain object handle on the same body whose position word carries
    // this handle's offset and after flag: the form in which selection
    // records hold characters. It is not listed by the run.
    KVRTObject GetPositionObject() const;

    // The run moves or releases its handles (no registration change).
    void MoveTo(uint32_t offset) { KVRTObject::SetOffset(offset); }

private:
    void Unregister();
    void Register();
};

// The character handles of one run: room for 30 made at the first handle
// (most runs never get one, and a loaded item holds many runs), then
// doubling as it grows (never shrinking while handles remain).
class KVRTCharArray {
public:
    KVRTCharArray() = default;
    ~KVRTCharArray() {
        Close();
        FreeHeap();
    }
    KVRTCharArray(const KVRTCharArray &) = delete;
    KVRTCharArray &operator=(const KVRTCharArray &) = delete;

    // Appends; a null handle fails an assertion.
    void Add(KVRTChar *handle);
    // The handle at index; at or beyond the count throws
    // KVERR_SUBSCRIPT_OUT_OF_RANGE.
    KVRTChar *Get(uint32_t index) const;
    uint32_t GetCount() const { return count_; }
    // Removes a listed handle (assertion when null or not listed).
    void Remove(KVRTChar *handle);
    // Removes the entry at index (assertion beyond the count).
    void Remove(uint32_t index);
    int UseSmallArray() const { return capacity_ < 31; }
    uint32_t GetCapacity() const { return capacity_; }
    // Releases every listed handle (last first), frees the heap slots and
    // returns to the inline slots; 0. A list of more than 400,000 handles
    // is taken for a damaged one and left alone (answer 0).
    virtual KVSTATUS Close();

    static constexpr uint32_t kMaxReleased = 400000;

private:
    static constexpr uint32_t kFirstSlots = 30;
    KVRTChar **Slots() { return heap_; }
    KVRTChar *const *Slots() const { return heap_; }
    void FreeHeap();
    uint32_t count_ = 0;
    uint32_t capacity_ = kFirstSlots; // of the slots made, or of the first ones to be made
    KVRTChar **heap_ = nullptr;       // null until the first handle; only the first count_ are ever read
};

#endif
