// Simple actions: the no-code steps (modify a field, copy or move documents,
// delete them, mark them, mail, run a formula or an agent) that agents,
// action-bar actions, action hotspots and buttons store as one record
// stream, and the list that reads and writes that stream.
//
// KVSimpleAction is the handle of one action. Copying a KVSimpleAction
// shares its body; the typed handles (KVSimpleRunFormulaAction, ...) copy
// the action instead, so a typed handle made from a list's slot is
// independent of the list. KVSimpleActions is the list: copying a list
// copies its slots, which keep sharing the actions.
//
// Every record is kept as read: bits and trailing bytes the library does not
// interpret are written back unchanged. Reading never goes past the bytes
// given; a record whose parts do not fit is refused with
// KVERR_INVALID_RICHTEXT. A change that would need a 16-bit length field
// above 65535 is refused with KVERR_SIZE_LIMIT_EXCEEDED before anything
// changes.
//
// Thread rule: like every library object, an action and a list belong to
// the thread that uses them.
#ifndef KVSACTIO_H
#define KVSACTIO_H

#include <cstdint>
#include <type_traits>

#include "folio/cdsimple.h"
#include "folio/global.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvbuffer.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvstring.h"

enum KVSIMPLEACTIONTYPE : uint32_t {
    KVSIMPLEACTIONTYPE_NONE = 0,
    KVSIMPLEACTIONTYPE_COPY_TO_DATABASE = 1,
    KVSIMPLEACTIONTYPE_COPY_TO_FOLDER = 2,
    KVSIMPLEACTIONTYPE_DELETE = 3,
    KVSIMPLEACTIONTYPE_FIELDS_IN_FORM = 4,
    KVSIMPLEACTIONTYPE_MARK_READ = 5,
    KVSIMPLEACTIONTYPE_MARK_UNREAD = 6,
    KVSIMPLEACTIONTYPE_MODIFY_FIELD = 7,
    KVSIMPLEACTIONTYPE_MOVE_TO_FOLDER = 8,
    KVSIMPLEACTIONTYPE_REMOVE_FROM_FOLDER = 9,
    KVSIMPLEACTIONTYPE_RUN_AGENT = 10,
    KVSIMPLEACTIONTYPE_RUN_FORMULA = 11,
    KVSIMPLEACTIONTYPE_RUN_JAVA = 12,
    KVSIMPLEACTIONTYPE_RUN_SCRIPT = 13,
    KVSIMPLEACTIONTYPE_SEND_DOCUMENT = 14,
    KVSIMPLEACTIONTYPE_SEND_MAIL = 15,
    KVSIMPLEACTIONTYPE_SEND_NEWSLETTER = 16,
    KVSIMPLEACTIONTYPE_SEND_REPLY = 17,
};

// The record signature of a new action of the type; 0 for none.
uint16_t KVSimpleActionSignature(KVSIMPLEACTIONTYPE type);

class KVSimpleActionBody;
class KVSimpleActionsBody;

// One simple action; copies share the body.
class KVSimpleAction : public KVSmartPtr {
public:
    KVSimpleAction() = default;
    // A delete, mark-read, mark-unread or send-document action; any other
    // type throws KVERR_INVALID_PARAMETER.
    explicit KVSimpleAction(KVSIMPLEACTIONTYPE type);
    KVSimpleAction(const KVSimpleAction &other) : KVSmartPtr(other) {}
    explicit KVSimpleAction(KVSimpleActionBody *body);
    ~KVSimpleAction() = default;
    KVSimpleAction &operator=(const KVSimpleAction &other);

    KVCLASSID GetClassID() const override { return KVCLASSID_SimpleAction; }
    KVSimpleActionBody *GetSimpleActionBody() const;
    KVSIMPLEACTIONTYPE GetSimpleActionType() const;
    virtual uint32_t GetSize() const;
    virtual KVSTATUS Update(void *dest, void **end) const;

    // Exchanges the bodies of two handles without touching their counts
    // (a list moving its slots).
    void SwapBody(KVSimpleAction &other) {
        KVBody *mine = body_;
        body_ = other.body_;
        other.body_ = mine;
    }
};

// The handle pattern of every typed action: copies and conversions make a
// new body that copies the source; a null handle's setters make a default
// body when the kind allows it.
template <class Body, KVCLASSID kHandleID> class KVSimpleActionOf : public KVSimpleAction {
public:
    KVSimpleActionOf() = default;
    explicit KVSimpleActionOf(Body *body);
    KVSimpleActionOf(const KVSimpleActionOf &other);
    // From a generic handle (a list's slot, for example).
    KVSimpleActionOf(const KVSimpleAction &other);
    KVSimpleActionOf &operator=(const KVSimpleActionOf &other);

    KVCLASSID GetClassID() const override { return kHandleID; }

    // Holds a new body, a copy of source when given; a source of another
    // kind throws KVERR_INVALID_CONVERSION before anything changes.
    void CreateBody(Body *source = nullptr);
    // A new default body; a kind without one (the folder kinds need a type)
    // throws KVERR_OBJECT_NOT_INITIALIZED.
    static Body *NewDefault();
    Body *GetTypedBody() const;

protected:
    // The body for a setter: a null handle gets a default body when the kind
    // allows it, else KVERR_OBJECT_NOT_INITIALIZED is answered.
    KVSTATUS Prepare();
    static Body *Checked(KVBody *body);
};

// The body of a typed handle setter: Prepare, then the body operation.
#define KV_SIMPLE_SET(call)                                                                                  \
    if (KVSTATUS status = Prepare())                                                                         \
        return status;                                                                                       \
    return GetTypedBody()->call

// The list of simple actions and its record stream.
class KVSimpleActions : public KVSmartPtr {
public:
    KVSimpleActions() = default;
    // A new list whose slots share the other's actions; a null source throws
    // KVERR_OBJECT_NOT_INITIALIZED.
    KVSimpleActions(const KVSimpleActions &other);
    explicit KVSimpleActions(KVSimpleActionsBody *body);
    ~KVSimpleActions() = default;
    KVSimpleActions &operator=(const KVSimpleActions &other);

    KVCLASSID GetClassID() const override { return KVCLASSID_SimpleActions; }
    void CreateBody(KVSimpleActionsBody *source = nullptr);
    KVSimpleActionsBody *GetSimpleActionsBody() const;

    KVSimpleAction operator[](uint32_t index) const;
    KVSTATUS Append(const KVSimpleAction &action);
    KVSTATUS Insert(uint32_t index, const KVSimpleAction &action);
    KVSTATUS Delete(uint32_t index, uint32_t count);
    uint32_t GetCount() const;
    virtual uint32_t GetSize() const;
    virtual KVSTATUS Update(void *dest, void **end) const;

    // Reads a record stream: into a null list it must start with the list
    // header; into a list with a body its actions are appended.
    KVSTATUS ParseSimpleActions(char *buffer, uint32_t length);
    // The same over length bytes offset bytes into a platform memory block.
    KVSTATUS ParseSimpleActions(DHANDLE memory, uint32_t offset, uint32_t length);
};

// ==== Library internal (not for programs) ====

// How one variable part of a record is stored after the fixed part.
struct KVSimpleActionPart {
    enum Kind : uint8_t {
        TEXT = 1, // text bytes, no terminator
        CODE = 2, // compiled formula code
        MAIL = 3, // formula code when formulaFlag is set, else text, NUL, NUL when even
    };
    Kind kind;
    uint8_t lengthOffset; // of the part's 16-bit length in the fixed part
    uint8_t evenLength;   // a setter stores the even record size in the length word
    uint32_t formulaFlag;
};

// The record layout of one kind of action.
struct KVSimpleActionLayout {
    uint16_t odsType;
    uint8_t partCount;
    KVSimpleActionPart parts[6];
};

// The body of every simple action: the fixed part in host form, the
// variable parts, and the bytes kept from a stored record.
class KVSimpleActionBody : public KVBody {
public:
    // A new delete, mark-read, mark-unread or send-document record; any other
    // type throws KVERR_INVALID_PARAMETER.
    explicit KVSimpleActionBody(KVSIMPLEACTIONTYPE type);
    // Reads a stored delete, mark-read, mark-unread or send-document record
    // of at most length bytes.
    KVSimpleActionBody(unsigned short signature, void *record, uint32_t length);
    // The base part of a typed body: no record yet.
    KVSimpleActionBody(unsigned short signature, KVSIMPLEACTIONTYPE type);
    ~KVSimpleActionBody() override;
    KVSimpleActionBody(const KVSimpleActionBody &) = delete;
    KVSimpleActionBody &operator=(const KVSimpleActionBody &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_SimpleActionBody; }

    // The signature of the type as a double; -1.0 for none.
    double GetActionSignature() const;
    KVSIMPLEACTIONTYPE GetSimpleActionType() const { return type_; }
    KVSTATUS SetSimpleActionType(KVSIMPLEACTIONTYPE type);

    uint32_t GetSizeInternal() const;
    // The same without the part at skip (a part about to be replaced).
    uint32_t SizeWithout(uint32_t skip) const;
    virtual uint32_t GetSize() const;
    virtual KVSTATUS Update(void *dest, void **end);

    KVSTATUS SaveExtraData(uint32_t recordLength, uint32_t known, const char *after);
    KVSTATUS CopyExtraData(const KVSimpleActionBody *source);

    // The fixed part in host form (null when none) and its stored size.
    const unsigned char *GetRecord() const { return record_; }
    uint32_t GetRecordSize() const { return recordSize_; }
    const KVBuffer &GetExtraData() const { return extra_; }
    // The record's own length (header), 0 without a record.
    uint32_t GetRecordLength() const;

    // Fixed-part flags at offset 4 of a word-header record. GetFlag throws
    // and SetFlag answers KVERR_OBJECT_NOT_INITIALIZED without a record.
    int GetFlag(uint32_t flag) const;
    KVSTATUS SetFlag(uint32_t flag, int on);

protected:
    // Bounded walk over the bytes of a record being read.
    struct Cursor {
        const unsigned char *at;
        uint32_t left;
        uint32_t used;
        // The next n bytes; throws KVERR_INVALID_RICHTEXT when they are not
        // there.
        const unsigned char *Take(uint32_t n);
    };

    // A new fixed part of the layout with the signature and every other
    // field 0.
    void NewRecord(const KVSimpleActionLayout *layout, uint16_t signature);
    // Reads the fixed part, the entries and the parts, then the kept bytes;
    // throws on failure (the body is then left without a record).
    void ReadRecord(const KVSimpleActionLayout *layout, const void *record, uint32_t length);
    // The part's bytes as stored; throws KVERR_OBJECT_NOT_INITIALIZED for a
    // code part without a formula.
    uint32_t PartBytes(uint32_t index) const;
    KVSTATUS SetPartText(uint32_t index, const KVString &text);
    KVSTATUS SetPartFormula(uint32_t index, const KVFormula &formula);
    KVSTATUS GetPartFormula(uint32_t index, KVFormula *formula) const;
    KVString GetPartText(uint32_t index) const;
    // Copies the record, the parts and the kept bytes of source.
    KVSTATUS CopyFrom(const KVSimpleActionBody *source);
    // Stores size in the record's length word, or answers
    // KVERR_SIZE_LIMIT_EXCEEDED when it does not fit.
    KVSTATUS CheckedSize(uint64_t size) const;
    void StoreLength(int even);

    uint16_t Word(uint32_t offset) const;
    void SetWord(uint32_t offset, uint16_t value);
    uint32_t Dword(uint32_t offset) const;
    void SetDword(uint32_t offset, uint32_t value);
    // Throws KVERR_OBJECT_NOT_INITIALIZED without a record.
    void RequireRecord() const;

    // Field entries between the fixed part and the parts (one kind only).
    virtual void ReadEntries(Cursor *) {}
    virtual uint32_t EntriesSize() const { return 0; }
    virtual KVSTATUS WriteEntries(unsigned char **) { return KVNOERROR; }
    virtual KVSTATUS CopyEntries(const KVSimpleActionBody *) { return KVNOERROR; }

    const KVSimpleActionLayout *layout_ = nullptr;
    unsigned char *record_ = nullptr;
    uint32_t recordSize_ = 0;
    KVBuffer extra_;
    KVSIMPLEACTIONTYPE type_ = KVSIMPLEACTIONTYPE_NONE;
    KVString texts_[6];
    KVFormula formulas_[6];

private:
    void FreeRecord();
};

class KVSimpleActionsBody : public KVBody {
public:
    KVSimpleActionsBody();
    // Over a stored list header (signature 0x81) of length bytes.
    KVSimpleActionsBody(unsigned short signature, void *record, uint32_t length);
    ~KVSimpleActionsBody() override;
    KVSimpleActionsBody(const KVSimpleActionsBody &) = delete;
    KVSimpleActionsBody &operator=(const KVSimpleActionsBody &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_SimpleActionsBody; }

    KVSimpleAction &operator[](uint32_t index);
    KVSTATUS Append(const KVSimpleAction &action);
    KVSTATUS Insert(uint32_t index, const KVSimpleAction &action);
    KVSTATUS Delete(uint32_t index, uint32_t count);
    uint32_t GetCount() const { return count_; }
    uint32_t GetCapacity() const { return capacity_; }
    double GetFirstActionSignature() const;
    virtual uint32_t GetSize() const;
    virtual KVSTATUS Update(void *dest, void **end);
    virtual KVSTATUS CopyBody(const KVSimpleActionsBody *source);
    // Reads action records (no list header) and appends them.
    KVSTATUS ParseSimpleActions(char *buffer, uint32_t length);
    KVSTATUS ReallocateArray(uint32_t needed);
    const KVBuffer &GetHeader() const { return header_; }

private:
    KVBuffer header_;
    KVSimpleAction *slots_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};

// The members of the typed handle pattern.
template <class Body, KVCLASSID kHandleID>
inline KVSimpleActionOf<Body, kHandleID>::KVSimpleActionOf(Body *body) : KVSimpleAction(body) {}

template <class Body, KVCLASSID kHandleID>
inline KVSimpleActionOf<Body, kHandleID>::KVSimpleActionOf(const KVSimpleActionOf &other) : KVSimpleAction() {
    if (other.IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    CreateBody(static_cast<Body *>(other.GetBody()));
}

template <class Body, KVCLASSID kHandleID>
inline KVSimpleActionOf<Body, kHandleID>::KVSimpleActionOf(const KVSimpleAction &other) : KVSimpleAction() {
    if (other.GetClassID() != KVCLASSID_SimpleAction && other.GetClassID() != kHandleID)
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    if (other.IsNull()) {
        if (!Body::kNullSourceGivesDefault)
            throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
        KVSmartPtr::operator=(NewDefault());
        return;
    }
    CreateBody(Checked(other.GetBody()));
}

template <class Body, KVCLASSID kHandleID>
inline KVSimpleActionOf<Body, kHandleID> &
KVSimpleActionOf<Body, kHandleID>::operator=(const KVSimpleActionOf &other) {
    if (&other == this)
        return *this;
    if (other.GetClassID() != KVCLASSID_SimpleAction && other.GetClassID() != kHandleID)
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    if (other.IsNull())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    CreateBody(static_cast<Body *>(other.GetBody()));
    return *this;
}

template <class Body, KVCLASSID kHandleID>
inline void KVSimpleActionOf<Body, kHandleID>::CreateBody(Body *source) {
    if (source != nullptr)
        Checked(source);
    Body *body = source != nullptr ? Body::NewLike(source) : NewDefault();
    KVSmartPtr::operator=(body);
    if (source != nullptr)
        if (KVSTATUS status = body->CopyBody(source))
            throw status;
}

template <class Body, KVCLASSID kHandleID> inline Body *KVSimpleActionOf<Body, kHandleID>::NewDefault() {
    if constexpr (std::is_default_constructible<Body>::value)
        return new Body();
    else
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
}

template <class Body, KVCLASSID kHandleID>
inline Body *KVSimpleActionOf<Body, kHandleID>::GetTypedBody() const {
    CheckBody();
    return static_cast<Body *>(body_);
}

template <class Body, KVCLASSID kHandleID> inline KVSTATUS KVSimpleActionOf<Body, kHandleID>::Prepare() {
    if (body_ != nullptr)
        return KVNOERROR;
    if (!Body::kSettersCreate)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVSmartPtr::operator=(NewDefault());
    return KVNOERROR;
}

template <class Body, KVCLASSID kHandleID>
inline Body *KVSimpleActionOf<Body, kHandleID>::Checked(KVBody *body) {
    auto *simple = static_cast<KVSimpleActionBody *>(body);
    if (body == nullptr || body->GetClassID() != Body::kClassID ||
        !Body::AcceptsType(simple->GetSimpleActionType()))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    return static_cast<Body *>(body);
}

#endif
