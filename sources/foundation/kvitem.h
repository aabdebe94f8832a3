// Items: one named value of a note, or a free value built by a program.
//
// KVItem is the handle a program holds; KVItemBody is the counted body that
// keeps the item's state: where the value lives (two BLOCKIDs), its size,
// data type, platform item flags, name, cached entry count and the dirty,
// expand-on-save, owned-value, open and deleted bits. The typed value
// classes (text, number and time lists, and the composite items of other
// parts of the library) derive from both.
//
// A body is either
//   - a note item: it sits in an open note's item cache; its value lives in
//     the note and is reached through the item's and the value's BLOCKIDs
//     and the VDBItem* calls, or
//   - a free value: it belongs to no note; its value is a platform memory
//     block (pool = memory handle, block offset 0) that the body allocated
//     and owns, or one it was given and never frees.
//
// Every item value, in a note or free, is a 16-bit data-type word followed by
// the data; value sizes count the type word, so a value holds 2 to 65535
// bytes. Number and time lists start with the list-and-range header (list
// count, range count: two unaligned 16-bit words) after the type word.
//
// Thread rule: a body belongs to one note body (or one program value) of one
// session and is used by that session's thread only. Handles copy by sharing
// the body: an edit through one handle is seen through every other handle on
// the same body. SetValue makes an independent copy of another item's value.
#ifndef KVITEM_H
#define KVITEM_H

#include <cstdint>
#include <string>

#include "folio/global.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvstring.h"

// The bodies behind the handles, declared at the end of this header.
class KVItemBody;
class KVItemValueLock;

class KVDatetime;
class KVItem;
class KVNote;
class KVNoteBody;

// Longest item name in bytes (the body keeps one more byte for a NUL).
constexpr uint32_t KVITEMNAMESIZE = 256;

// Largest item value in bytes, type word included (sizes pass as 16 bits).
constexpr uint32_t KVMAXITEMVALUESIZE = 65535;

// Platform data types the library distinguishes (the value's type word).
constexpr uint16_t TYPE_COMPOSITE = 0x0001;
constexpr uint16_t TYPE_OBJECT = 0x0003;
constexpr uint16_t TYPE_NOTELINK_LIST = 0x0007;
constexpr uint16_t TYPE_NUMBER = 0x0300;
constexpr uint16_t TYPE_NUMBER_RANGE = 0x0301;
constexpr uint16_t TYPE_TIME = 0x0400;
constexpr uint16_t TYPE_TIME_RANGE = 0x0401;
constexpr uint16_t TYPE_TEXT = 0x0500;
constexpr uint16_t TYPE_TEXT_LIST = 0x0501;

// Size of the list-and-range header that follows the type word of a number
// or time list.
constexpr uint32_t KVLISTHEADERSIZE = 4;

// The library item type (what KVItem::GetType answers) of a platform data
// type. The flags take no part; the body class only tells the composite
// items apart (OLE object 0xC0000001, font table 0x80000001, actions
// 0xA0000001, anything else 1).
uint32_t KVMapItemType(uint16_t datatype, uint16_t flags, KVCLASSID bodyclass);
// The reverse: the low 16 bits of type as the data type, 0 as the flags.
void KVUnmapItemType(uint32_t type, uint16_t *datatype, uint16_t *flags);

// Throws status when it is an error (the operators that report by throwing).
inline void KVThrowOnError(KVSTATUS status) {
    if (KVIsError(status))
        throw status;
}

// Handle over an item body of any type.
class KVItem : public KVSmartPtr {
public:
    KVItem() = default;
    KVItem(const KVItem &other) : KVSmartPtr(other) {}
    KVItem(KVNoteBody *note, KVItemBody *body);
    ~KVItem();

    KVItem &operator=(const KVItem &other);
    KVItem &operator=(KVItemBody *body);
    void Assign(KVNoteBody *note, KVItemBody *body);
    // Lets go of the body; an island body is closed first.
    void DeleteBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_Item; }

    // Gives the handle a value of size bytes for the library item type,
    // making a free body first when it has none.
    KVSTATUS Alloc(uint32_t size, uint32_t type);

    // Forwarded to the body; a handle without one answers
    // KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS Expand(uint32_t offset, uint32_t length);
    KVSTATUS Shorten(uint32_t offset, uint32_t length);
    KVSTATUS Read(uint32_t offset, uint32_t length, void *buffer);
    KVSTATUS ReadODS(uint32_t offset, uint16_t odstype, void *record);
    KVSTATUS Write(uint32_t offset, uint32_t length, void *buffer);
    KVSTATUS WriteODS(uint32_t offset, uint16_t odstype, void *record);

    // Forwarded to the body; a handle without one throws
    // KVERR_OBJECT_NOT_INITIALIZED.
    uint16_t GetFlags() const;
    KVString GetName() const;
    uint32_t GetType() const;
    int IsType(uint32_t type) const;
    uint32_t GetValueSize() const;
    KVDatetime GetLastModified() const;
    int IsDirty() const;
    int IsModified() const { return IsDirty(); }
    int IsDeleted() const;
    int GetExpandOnSave() const;
    void SetExpandOnSave(int expand);

    // A null note handle, and FALSE, for a handle without a body.
    KVNote GetNote() const;
    int IsNoteItem() const;
    KVItemBody *GetItemBody() const;

protected:
    // The body, after CheckBody (throws without one).
    KVItemBody *Item() const;
    // item's body as a Body (a typed handle's body class); null when item
    // has none; KVERR_ITEM_MISMATCH is thrown for a body of another class.
    template <class Body> static Body *BodyOfType(const KVItem &item);
    // SetValue of a typed handle from another handle of its type: other
    // without a body empties this handle; without a value answers
    // KVERR_UNDEFINED_ITEM; this handle without a body gets a new free Body
    // (made from other's data, data type and size) marked dirty; otherwise
    // the body copies other's whole value.
    template <class Body> KVSTATUS SetTypedValue(const KVItem &other);
    // Insert of a list handle: into the body (a Body) when there is one; a
    // handle without a body takes value as its whole value through setFirst,
    // at index 0 only.
    template <class Body, class Value, class SetFirst>
    KVSTATUS InsertEntries(uint32_t index, const Value &value, SetFirst setFirst) {
        if (body_ != nullptr)
            return static_cast<Body *>(body_)->Insert(index, value);
        if (index != 0)
            return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
        return setFirst();
    }
    // Delete of a list handle, forwarded to the body (a Body).
    template <class Body> KVSTATUS DeleteEntries(uint32_t index, uint32_t count) {
        if (KVSTATUS status = CheckBodyStatus())
            return status;
        return static_cast<Body *>(body_)->Delete(index, count);
    }
    // DeleteAll of a list handle; nothing to do without a body.
    KVSTATUS DeleteAllEntries();
    // The island rule: closes the current body before the handle lets go of
    // it, unless next is the same body.
    void CloseIsland(const KVBody *next);
};

// Base of the element classes of the list items (KVTextElement,
// KVNumbersElement, KVDatetimesElement): one entry of a list body. The
// element holds a counted reference on the body, so that the body lives as
// long as any element taken from it.
template <class Body> class KVItemElement : public KVFolioClass {
public:
    KVItemElement(const KVItemElement &other)
        : KVFolioClass(other), body_(other.body_), index_(other.index_) {
        if (body_ != nullptr)
            body_->IncRef();
    }
    ~KVItemElement() override;

protected:
    KVItemElement(Body *body, uint32_t index) : body_(body), index_(index) {
        if (body_ != nullptr)
            body_->IncRef();
    }
    // Elements are assigned values, never rebound to another body.
    KVItemElement &operator=(const KVItemElement &) = delete;

    Body *body_;     // counted
    uint32_t index_; // entry of the body
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

class KVItemBody : public KVBody {
public:
    // Empty free body, no value.
    KVItemBody();
    // Free body over an existing value block that it does not own; the data
    // type comes from the library item type. Size below 2 throws
    // KVERR_INVALID_PARAMETER.
    KVItemBody(BLOCKID value, uint32_t type, uint32_t size);
    // Free body with a new owned value block of size bytes (type word
    // included), filled from data when data is not null. Size below 2 or
    // above 65535 throws KVERR_INVALID_PARAMETER; an allocation failure
    // throws the platform status.
    KVItemBody(void *data, uint32_t type, uint32_t size);
    // The same with the platform data type given directly (flags 0).
    KVItemBody(void *data, uint16_t datatype, uint16_t size);
    // A note item: records the item, its note and its value; reads the name
    // from the note when the note is open.
    KVItemBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
               uint32_t size);
    ~KVItemBody() override;

    KVItemBody(const KVItemBody &) = delete;
    KVItemBody &operator=(const KVItemBody &) = delete;

    // --- Overrides of the root classes ---
    // Unlocks and frees an owned value, empties the body and clears the open
    // bit; KVWARN_NOT_OPEN (not through KVReturnError) when not open.
    KVSTATUS Close() override;
    KVCLASSID GetClassID() const override { return KVCLASSID_ItemBody; }

    // --- Operations the typed bodies may override (in this order) ---
    // Empties a text, number or time list: a 2-byte value of the single form.
    virtual KVSTATUS DeleteAll();
    // Opens a gap of length uninitialized bytes at offset (free values only).
    virtual KVSTATUS Expand(uint32_t offset, uint32_t length);
    // Number of entries, cached (number and time bodies; text overrides).
    virtual uint32_t GetCount() const;
    // Platform item flags; 0 for a free value.
    virtual uint16_t GetFlags() const;
    // The item's name; the empty string for a free value. A note item whose
    // note is closed (also one closed with its note) throws KVERR_NOTE_CLOSED.
    virtual KVString GetName() const;
    virtual uint32_t GetValueSize() const { return valueSize_; }
    // Whether item names this body's item (pool and block offset compared).
    virtual int IsBlockID(BLOCKID item) const;
    virtual int IsDirty() const { return (state_ & kDirty) != 0; }
    // TRUE when only the body's own contents still hold it (rich text).
    virtual int IsIsland() const { return 0; }
    // Locks the value (nesting) and answers its address; throws
    // KVERR_UNDEFINED_ITEM when there is no value.
    virtual void *LockValuePtr();
    virtual KVSTATUS Read(uint32_t offset, uint32_t length, void *buffer);
    virtual KVSTATUS ReadODS(uint32_t offset, uint16_t odstype, void *record);
    // Resizes the value (in the note for a note item); contents up to the
    // smaller size are kept; sets dirty.
    virtual KVSTATUS ResizeValue(uint32_t size);
    // Clears the dirty bit (composite bodies write themselves here).
    virtual KVSTATUS Save(const char *unused);
    virtual void SetDirty(int dirty);
    // Removes length bytes at offset (free values only).
    virtual KVSTATUS Shorten(uint32_t offset, uint32_t length);
    // Undoes one lock, or every lock when all is TRUE.
    virtual void UnlockValuePtr(int all);
    // The note body moved the item: drops locks and an owned value and
    // records the new place.
    virtual void UpdateItemBody(BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                                uint32_t size);
    virtual KVSTATUS Write(uint32_t offset, uint32_t length, void *buffer);
    virtual KVSTATUS WriteODS(uint32_t offset, uint16_t odstype, void *record);
    // Single number or time to a one-entry list, and back.
    virtual KVSTATUS CompactList();
    virtual KVSTATUS ExpandToList();

    // --- State ---
    // Puts every field in its empty state: count unknown, open, no value.
    void Init();
    int IsOpen() const { return (state_ & kOpen) != 0; }
    void SetOpen(int open) { SetBit(kOpen, open); }
    int IsDeleted() const { return (state_ & kDeleted) != 0; }
    void SetDeleted(int deleted) { SetBit(kDeleted, deleted); }
    int IsUnused() const { return (state_ & kUnused) != 0; }
    void SetUnused(int unused) { SetBit(kUnused, unused); }
    int GetExpandOnSave() const { return (state_ & kExpandOnSave) != 0; }
    void SetExpandOnSave(int expand) { SetBit(kExpandOnSave, expand); }
    int GetFreeValueMem() const { return (state_ & kOwnsValue) != 0; }
    void SetFreeValueMem(int owns) { SetBit(kOwnsValue, owns); }
    // The next CompactOrExpand leaves the value in the form it has (and
    // clears this mark): set by an owner whose unchanged items must be
    // stored again as they were read.
    int GetKeepFormOnSave() const { return (state_ & kKeepForm) != 0; }
    void SetKeepFormOnSave(int keep) { SetBit(kKeepForm, keep); }
    // Whether the value changed (SetDirty) since the body was made from its
    // stored item or last put in its stored form by CompactOrExpand; a new
    // item of the library's counts as changed (MarkChanged).
    int IsChangedSinceRead() const { return (state_ & kChanged) != 0; }
    void MarkChanged() { SetBit(kChanged, 1); }
    int IsCountValid() const { return count_ != kCountUnknown; }
    // The note of this note item is closing (the note body marks its items
    // before it closes them): the closed body then answers KVERR_NOTE_CLOSED
    // for its name and modification time instead of passing for a free
    // value. The mark outlives Close.
    void MarkNoteClosed() { noteClosed_ = 1; }
    // The body's place in its note's cache, as the note's name index
    // numbers its bodies (later bodies higher).
    uint64_t GetCachePlace() const { return cachePlace_; }
    void SetCachePlace(uint64_t place) { cachePlace_ = place; }

    // --- The owning note (null for a free value) ---
    int IsNoteItem() const { return note_ != nullptr; }
    // A note item whose note is open.
    int IsNoteOpen() const;
    // Copy of the owning note's handle.
    KVNote GetNote() const;
    // The owning note's body, or null for a free value.
    KVNoteBody *GetNoteBody() const;
    // The open note's platform handle; 0 for a free value.
    DHANDLE GetNoteHandle() const;

    // --- Name, flags and type ---
    const char *GetNamePtr() const { return name_.c_str(); }
    uint16_t GetNameLength() const { return static_cast<uint16_t>(name_.size()); }
    // Stores the string's OMBCS bytes and a NUL; a name over KVITEMNAMESIZE
    // bytes answers KVERR_STRING_TOO_LONG and leaves the name unchanged.
    KVSTATUS SetName(const KVString &name);
    uint16_t GetVDBFlags() const { return flags_; }
    uint16_t GetVDBType() const { return dataType_; }
    void SetVDBType(uint16_t datatype) { dataType_ = datatype; }
    // KVMapItemType of the data type, flags and this body's class.
    uint32_t GetType() const;
    // TRUE for 0xFFFFFFFF (any type) or when type is GetType().
    int IsType(uint32_t type) const;
    // The data type is a text list or a number or time list or range.
    int IsList() const;

    // --- Where the value lives ---
    void SetValueSize(uint32_t size) { valueSize_ = size; }
    // Throws KVERR_UNDEFINED_ITEM when the value BLOCKID is null.
    BLOCKID GetValueBlockID() const;
    void SetValueBlockID(BLOCKID value) { value_ = value; }
    int IsValueBlockIDNull() const { return value_.pool == 0 && value_.block == 0; }
    BLOCKID GetItemBlockID() const { return item_; }
    void SetItemBlockID(BLOCKID item) { item_ = item; }

    // --- Layout of the value's bytes ---
    // Throws KVERR_INVALID_PARAMETER unless length bytes of data (after the
    // type word) are a well-formed value of datatype: counts and sizes that
    // fit the bytes (VDBValueCheck). Bytes handed in are checked before a
    // body keeps them.
    static void CheckLayout(uint16_t datatype, const void *data, uint32_t length);
    // Throws the platform's invalid-value status unless this body's own
    // value (of its data type) is well-formed; raw writes may have changed
    // it since it was last counted.
    void CheckOwnLayout() const;
    // The same for the value already locked at value (its type word), of
    // more than the type word.
    void CheckLockedLayout(const char *value) const;

    // --- List-and-range header (number and time lists) ---
    // Reads the list count (answered) and the range count (stored when
    // rangecount is not null) from an unaligned header.
    static uint32_t GetListEntryCount(const void *header, uint16_t *rangecount);
    // Writes the header; both counts must be at most 65535 (asserted).
    static void SetListEntryCount(void *header, uint32_t listcount, uint32_t rangecount);

    // Modification time of a note item (KVERR_NOT_NOTE_ITEM for a free
    // value, KVERR_NOTE_CLOSED for an item closed with its note).
    KVDatetime GetLastModified() const;

    // --- Whole-value operations ---
    // Free values: makes the value size bytes for the library item type,
    // filled from data when given; size 0 drops the value. Never shrinks an
    // existing block. A note item answers KVERR_NOTE_ITEM.
    KVSTATUS Assign(void *data, uint32_t type, uint32_t size);
    // A new block (owned by the caller, offset 0) holding a copy of the
    // whole value.
    KVSTATUS CopyValue(BLOCKID *copy);
    // Note items: replaces the item by a new one with the value the caller
    // built in value (type word included), a block of its own at offset 0
    // that this call takes: the note keeps it on success, and it is freed
    // when the new item cannot be appended.
    KVSTATUS SetNoteItemValue(const BLOCKID &value, uint32_t size);
    // Text, number and time bodies: makes the value a copy of other's whole
    // value, or an empty single value when other is null.
    KVSTATUS SetValue(const KVItem &other);
    // Before a note is saved: ExpandToList when expand-on-save is set or the
    // value is an empty single number or time, else CompactList; clears the
    // dirty bit on success.
    KVSTATUS CompactOrExpand();

    // Lets go of one reference taken on body with IncRef, deleting it at 0.
    // When that was the last outside hold on a note item, the note body that
    // only its own item cache still holds is closed (KVNoteBody::Release).
    static void Release(KVItemBody *body);

    // Append wrappers of the owning note body (summary-flag rule); answer the
    // platform status. A note that is not open throws KVERR_NOTE_CLOSED.
    STATUS VDBItemAppend(uint16_t flags, char *name, uint16_t namelength, uint16_t datatype, void *value,
                         uint32_t size);
    STATUS VDBItemAppendByBLOCKID(uint16_t flags, char *name, uint16_t namelength, BLOCKID value,
                                  uint32_t size, BLOCKID *item);

protected:
    // Value size of a typed body made from length bytes of data: asserts
    // that datatype is the single or list type of the class (file names the
    // caller for the assertion) and throws KVERR_INVALID_PARAMETER when the
    // value would not fit in 16 bits.
    static uint16_t TypedValueSize(uint16_t datatype, uint16_t single, uint16_t list, uint16_t length,
                                   const char *file);
    // Common first checks of the typed edits: KVERR_SESSION_NOT_INITIALIZED
    // when the library is not started, KVERR_UNDEFINED_ITEM without a value,
    // else 0 (not passed through KVReturnError).
    KVSTATUS CheckValue() const;
    // The checks Delete of a list body makes after check (the body's own
    // check of its value): count not 0 and entries index .. index + count - 1
    // within the list. Answers the entry count in *n (0 when check failed)
    // and the first failure through KVReturnError, or 0.
    KVSTATUS CheckDeleteRange(KVSTATUS check, uint32_t index, uint32_t count, uint32_t *n) const {
        KVSTATUS status = check;
        if (status == KVNOERROR && count == 0)
            status = KVERR_INVALID_PARAMETER;
        *n = status == KVNOERROR ? GetCount() : 0;
        if (status == KVNOERROR && (index >= *n || uint64_t(index) + count > *n))
            status = KVERR_PARAMETER_OUT_OF_RANGE;
        return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
    }
    // The cached count as stored (0xFFFFFFFF when not known).
    uint32_t GetCachedCount() const { return count_; }
    void SetCount(uint32_t count) const { count_ = count; }
    void InvalidateCount() { count_ = kCountUnknown; }
    // Resizes this value to other's size and copies other's whole value,
    // data type and cached count into it. other must have a value.
    KVSTATUS CopyValueFrom(KVItemBody &other);
    // Writes the data type into the body and into the value's type word.
    void SetDataTypeWord(uint16_t datatype);
    // Replaces a free value's block by one the body now owns (offset 0),
    // freeing the old block when owned; unlocks the value first.
    void AdoptValueBlock(DHANDLE block, uint32_t size);

private:
    static constexpr uint32_t kCountUnknown = 0xFFFFFFFFu;
    // Bits of state_.
    static constexpr uint16_t kDirty = 0x01;
    static constexpr uint16_t kExpandOnSave = 0x02;
    static constexpr uint16_t kOwnsValue = 0x04;
    static constexpr uint16_t kOpen = 0x08;
    static constexpr uint16_t kUnused = 0x10;
    static constexpr uint16_t kDeleted = 0x20;
    static constexpr uint16_t kKeepForm = 0x40;
    static constexpr uint16_t kChanged = 0x80;

    void SetBit(uint16_t bit, int on) {
        state_ = static_cast<uint16_t>(on ? (state_ | bit) : (state_ & ~bit));
    }
    // Checks shared by the raw accesses: 0 or the status to answer.
    KVSTATUS CheckReadable(uint32_t offset, uint32_t length) const;
    KVSTATUS CheckWritable() const;
    // Frees the value block when the body owns it and forgets it.
    void FreeOwnedValue();
    void ReleaseNote();

    // Narrow fields first, so that the body pays no padding between them: a
    // note of many items keeps one body for each.
    mutable uint32_t count_ = kCountUnknown; // entries; kCountUnknown until computed
    uint16_t state_ =
        kOpen; // kDirty | kExpandOnSave | kOwnsValue | kOpen | kUnused | kDeleted | kKeepForm | kChanged
    uint16_t flags_ = 0;        // platform item flags
    uint16_t dataType_ = 0;     // platform data type
    uint8_t noteClosed_ = 0;    // MarkNoteClosed: closed with its note (Init keeps it)
    BLOCKID item_ = {0, 0, 0};  // the item inside its note; null for a free value
    BLOCKID value_ = {0, 0, 0}; // pool and block offset of the value; both 0: no value
    uint32_t lockCount_ = 0;    // nesting of LockValuePtr
    uint32_t valueSize_ = 0;    // bytes, type word included
    // The owning note's body, with one counted reference while the item is
    // open; null for a free value. A plain counted pointer rather than a note
    // handle: the body is all an item needs, and GetNote makes a handle on
    // demand.
    KVNoteBody *note_ = nullptr;
    char *lockedPtr_ = nullptr; // address of the value while locked
    // OMBCS, at most KVITEMNAMESIZE bytes (Init empties it). Held at its own
    // length: a note of many items keeps one body per item, and the short
    // names most items have fit in the string itself.
    std::string name_;
    uint64_t cachePlace_ = 0; // SetCachePlace
};

// Holds one nested lock of a body's value for the length of a scope.
class KVItemValueLock {
public:
    explicit KVItemValueLock(KVItemBody *body)
        : body_(body), ptr_(static_cast<char *>(body->LockValuePtr())) {}
    ~KVItemValueLock() { body_->UnlockValuePtr(0); }
    KVItemValueLock(const KVItemValueLock &) = delete;
    KVItemValueLock &operator=(const KVItemValueLock &) = delete;

    // Address of the value's type word.
    char *Get() const { return ptr_; }

private:
    KVItemBody *body_;
    char *ptr_;
};

// ---- Inline members of the handles above that need the bodies ----
inline KVItemBody *KVItem::GetItemBody() const {
    return static_cast<KVItemBody *>(body_);
}

inline KVSTATUS KVItem::DeleteAllEntries() {
    return body_ ? GetItemBody()->DeleteAll() : KVNOERROR;
}

template <class Body> inline Body *KVItem::BodyOfType(const KVItem &item) {
    KVItemBody *body = item.GetItemBody();
    if (body == nullptr)
        return nullptr;
    Body *typed = dynamic_cast<Body *>(body);
    if (typed == nullptr)
        throw KVSTATUS(KVERR_ITEM_MISMATCH);
    return typed;
}

template <class Body> inline KVSTATUS KVItem::SetTypedValue(const KVItem &other) {
    if (!KVIsFolioInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    KVItemBody *source = other.GetItemBody();
    if (source == nullptr) {
        DeleteBody();
        return KVNOERROR;
    }
    if (source->IsValueBlockIDNull())
        return KVReturnError(KVERR_UNDEFINED_ITEM);
    if (body_ != nullptr)
        return GetItemBody()->SetValue(other);
    Body *body;
    try {
        KVItemValueLock lock(source);
        body =
            new Body(lock.Get() + 2, source->GetVDBType(), static_cast<uint16_t>(source->GetValueSize() - 2));
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    KVItem::operator=(body);
    body->SetDirty(1);
    return KVNOERROR;
}

template <class Body> KVItemElement<Body>::~KVItemElement() {
    if (body_ != nullptr)
        KVItemBody::Release(body_);
}

#endif
