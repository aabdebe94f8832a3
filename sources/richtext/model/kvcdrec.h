// Raw records: KVCompositeData, the handle of one record kept as bytes (a
// body of type 3), and KVCompositeDataArray, an ordered array of them that
// may belong to an owner object (writes through the array mark the owner
// modified). Design code also reads the records of a composite item into an
// array without building a rich-text object tree.
//
// A record read from an item refers to the loaded value until it is first
// written; then it holds its own copy. Ownership: the array's body holds
// its record handles; the owner is not counted and outlives the array.
// Thread rule: one thread.
#ifndef KVCDREC_H
#define KVCDREC_H
#include <vector>

#include "folio/cdrec.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/richtext/hotspots/kvlinks.h"
#include "kvapi/richtext/model/kvrtelem.h"
#include "kvapi/richtext/objects/kvnamed.h"

class KVItemBody;
class KVCompositeDataArrayBody;

class KVCompositeData : public KVRTElement {
public:
    KVCompositeData() = default;
    explicit KVCompositeData(const KVRTObject &object) : KVRTElement(object) { ValidateRTType(object); }
    KVCompositeData(const KVCompositeData &other) : KVRTElement(other), owner_(other.owner_) {}
    KVCompositeData &operator=(const KVRTObject &other);
    KVCompositeData &operator=(const KVCompositeData &other);

    KVCLASSID GetClassID() const override { return KVCLASSID_CompositeData; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;

    // Throws KVERR_OBJECT_NOT_INITIALIZED on a null handle.
    uint16_t GetCDSignature() const;
    // 0 on a null handle.
    uint32_t GetSize() const;
    KVSTATUS Read(uint32_t length, void *buffer, uint32_t offset) const;
    KVSTATUS ReadODS(uint16_t type, void *buffer, uint32_t offset) const;
    // An offset past the size is KVERR_INVALID_PARAMETER; a null handle
    // first gets a new raw-record body.
    KVSTATUS Write(uint32_t length, const void *buffer, uint32_t offset);
    KVSTATUS WriteODS(uint16_t type, const void *buffer, uint32_t offset);

    // Gives a null handle a new raw-record body without bytes.
    KVSTATUS Create();

    KVRTObjectBody *GetOwner() const { return owner_; }
    void SetOwner(KVRTObjectBody *owner) { owner_ = owner; }

private:
    void MarkOwner();
    KVRTObjectBody *owner_ = nullptr;
};

class KVCompositeDataArray : public KVSmartPtr {
public:
    KVCompositeDataArray() = default;
    KVCompositeDataArray(const KVCompositeDataArray &other) : KVSmartPtr(other) {}
    // Shares the body (the raw-record array of an object).
    explicit KVCompositeDataArray(KVCompositeDataArrayBody *body);
    // Copies of the container's children's own records (as the assignment
    // from a container below); a null container gives a null array.
    KVCompositeDataArray(const KVRTContainer &container) { operator=(container); }
    KVCompositeDataArray &operator=(const KVCompositeDataArray &other) {
        KVSmartPtr::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_CompositeDataArray; }

    uint32_t GetCount() const;
    // Throws KVERR_OBJECT_NOT_INITIALIZED / KVERR_PARAMETER_OUT_OF_RANGE.
    KVCompositeData &operator[](uint32_t index);
    const KVCompositeData &operator[](uint32_t index) const;
    KVSTATUS Insert(uint32_t index, const KVCompositeData &record);
    // Insert at the end.
    KVSTATUS Append(const KVCompositeData &record) { return Insert(GetCount(), record); }
    KVCompositeDataArray &operator<<(const KVCompositeData &record);
    // Every record of the other array, in its order, from index on (the
    // records are shared, not copied); the owner is marked modified once.
    KVSTATUS Insert(uint32_t index, const KVCompositeDataArray &records);
    KVSTATUS Append(const KVCompositeDataArray &records) { return Insert(GetCount(), records); }
    KVCompositeDataArray &operator<<(const KVCompositeDataArray &records);
    // Signature of the record at index; throws KVERR_OBJECT_NOT_INITIALIZED
    // on a null handle, KVERR_PARAMETER_OUT_OF_RANGE past the end.
    uint16_t GetCDSignature(uint32_t index) const;
    // Replaces the records by copies of the source's (each its own body) and
    // takes the source's owner. A null source leaves an empty array.
    KVSTATUS Copy(const KVCompositeDataArray &source);
    // Reads the owner object back from the records: the first object of the
    // owner's type that the records hold replaces the owner's records and
    // children; the owner keeps its place in its tree and is marked
    // modified. No owner, or an owner outside a rich-text item:
    // KVERR_OBJECT_NOT_INITIALIZED; an owner that is not a base container:
    // KVERR_INVALID_CONVERSION; records holding no object of the type:
    // KVWARN_NOT_FOUND (the owner is left as it was).
    KVSTATUS RefreshObject();
    // A new free-standing container whose children are the records
    // themselves (not copies): a record that already sits in a container
    // throws KVERR_RTOBJECT_ALREADY_IN_CONTAINER and nothing is kept; a
    // null handle throws KVERR_OBJECT_NOT_INITIALIZED.
    operator KVRTContainer() const;
    KVRTObjectBody *GetOwner() const;
    // First record of the signature: KVWARN_NOT_FOUND with a null record
    // and index 0 when none.
    KVSTATUS FindEntry(uint16_t signature, KVCompositeData *record, uint32_t *index) const;
    KVSTATUS Delete(uint32_t index);
    // Every record (signature 0) or every record of the signature.
    KVSTATUS DeleteAll(uint16_t signature = 0);
    // Total of the records' sizes, each raised to even.
    uint32_t GetSize() const;
    // The records one after another at even offsets, pad bytes 0; valid
    // until the array changes. Null for an empty array.
    const uint8_t *GetCompositeBuffer(uint32_t *length);
    // Copies of the container's children's own records, in child order;
    // the container is not changed. A null container leaves the array.
    KVCompositeDataArray &operator=(const KVRTContainer &container);
    // Splits a record stream into raw records (each its own copy).
    KVSTATUS SetFromStream(const uint8_t *records, uint32_t length, KVRTObjectBody *owner);

private:
    KVCompositeDataArrayBody *Body() const;
    KVCompositeDataArrayBody *MakeBody();
};

// Resource record flags.
constexpr uint32_t KVRESOURCE_FORMULA = 0x1;   // the text part is compiled formula code
constexpr uint32_t KVRESOURCE_NOTELINK = 0x2;  // the link data is a whole note link
constexpr uint32_t KVRESOURCE_SPECIAL = 0x80;  // the element lives in a special database
constexpr uint32_t KVRESOURCE_VARIANT = 0x100; // the second kind of a shared class
// Resource types.
constexpr uint16_t KVRESOURCE_URL = 1;
constexpr uint16_t KVRESOURCE_LINK = 2;
constexpr uint16_t KVRESOURCE_NAMEDELEMENT = 3;

// A resource record in memory: the fixed part field by field and the
// variable part (server hint, file hint, then the part of the type) as
// owned bytes. Setters keep the record length at the fixed size plus the
// bytes held. Readers of stored records check every length against the
// bytes there (a damaged record is refused, never read past). A plain
// value: copies are deep; one thread.
class KVResource {
public:
    KVResource();
    explicit KVResource(uint16_t signature);

    // Signature 0xFFF6, record length the fixed size, every field 0, no
    // variable bytes.
    void Clear();
    uint16_t GetCDSignature() const { return fixed_.Header.Signature; }
    uint16_t GetResourceType() const { return fixed_.Type; }
    void SetResourceType(uint16_t type) { fixed_.Type = type; }
    uint32_t GetResourceFlags() const { return fixed_.Flags; }
    void SetResourceFlags(uint32_t flags) { fixed_.Flags = flags; }
    uint16_t GetResourceClass() const { return fixed_.ResourceClass; }
    void SetResourceClass(uint16_t resourceClass) { fixed_.ResourceClass = resourceClass; }
    int IsNull() const { return bytes_.empty(); }
    uint16_t GetNamedElementNameLength() const { return fixed_.Length1; }
    int IsNamedElementNameFormula() const { return (fixed_.Flags & KVRESOURCE_FORMULA) != 0; }
    // The record length raised to even: the room Update(char **) needs.
    uint32_t GetSize() const { return (fixed_.Header.Length + 1u) & ~1u; }

    // --- Hints (any type) ---
    KVString GetServerHint() const;
    KVString GetFileHint() const;
    void SetServerHint(const KVString &hint);
    void SetFileHint(const KVString &hint);

    // --- URL (type 1) ---
    // Another type, or a formula: KVERR_UNANTICIPATED_FUNCTION_CALLED; an
    // empty URL leaves the string as it was.
    KVSTATUS GetURL(KVString *url) const;
    int IsURLFormula() const;
    KVSTATUS GetURLFormula(KVFormula *formula) const;
    KVSTATUS SetURL(const KVString &url);
    KVSTATUS SetURLFormula(const KVFormula &formula);

    // --- Note link (type 2); another type throws
    // KVERR_UNANTICIPATED_FUNCTION_CALLED ---
    uint32_t GetLinkIndex() const;
    void GetLink(NOTELINK *link) const;
    KVString GetLinkAnchorName() const;
    // Stores the low 16 bits of the index.
    void SetLinkIndex(uint32_t index);
    void SetLink(const NOTELINK &link);
    // Needs the link data already there (KVERR_ASSERT_FAILED otherwise).
    void SetLinkAnchorName(const KVString &name);
    // The whole note link as a new free links table of that one entry.
    KVLinks GetLink() const;
    // Stores the table's entry at index as the whole note link; the
    // table's index errors are thrown.
    void SetLink(const KVLinks &links, uint32_t index);

    // --- Named element (type 3); the wrong type or form throws
    // KVERR_UNANTICIPATED_FUNCTION_CALLED ---
    KVString GetNamedElementName() const;
    KVFormula GetNamedElementFormula() const;
    TIMEDATE GetNamedElementReplicaID() const;
    void SetNamedElementName(const KVString &name);
    void SetNamedElementFormula(const KVFormula &formula);
    void SetNamedElementReplicaID(const TIMEDATE &replicaID);
    // Name (or formula), kind and replica ID or database code; a class with
    // no kind gives KVERR_INVALID_PARAMETER after the name has been set.
    KVSTATUS GetNamedElement(KVString *name, KVNAMEDELEMENT *kind, TIMEDATE *replicaID) const;
    KVSTATUS GetNamedElementFormula(KVFormula *formula, KVNAMEDELEMENT *kind, TIMEDATE *replicaID) const;
    KVSTATUS GetNamedElementSpecial(KVString *name, KVNAMEDELEMENT *kind, KVNAMEDELEMENTDB *database) const;
    KVSTATUS GetNamedElementSpecialFormula(KVFormula *formula, KVNAMEDELEMENT *kind,
                                           KVNAMEDELEMENTDB *database) const;
    // A kind above 7 or a database code above 5: KVERR_INVALID_PARAMETER.
    KVSTATUS SetNamedElement(const KVString &name, KVNAMEDELEMENT kind, const TIMEDATE *replicaID);
    KVSTATUS SetNamedElementFormula(const KVFormula &formula, KVNAMEDELEMENT kind, const TIMEDATE *replicaID);
    KVSTATUS SetNamedElementSpecial(const KVString &name, KVNAMEDELEMENT kind, KVNAMEDELEMENTDB database);
    KVSTATUS SetNamedElementSpecialFormula(const KVFormula &formula, KVNAMEDELEMENT kind,
                                           KVNAMEDELEMENTDB database);
    // The named element as a value (name or formula, kind, replica ID);
    // another type: KVERR_UNANTICIPATED_FUNCTION_CALLED; a null out:
    // KVERR_NULL_POINTER_PARAMETER.
    KVSTATUS GetNamedElement(KVNamedElement *element) const;
    // Makes the record name the element: its name or formula, kind and
    // replica ID; an element in a special database marks the record so.
    KVSTATUS SetNamedElement(const KVNamedElement &element);

    // --- The whole record ---
    // At *position (left where it was); a wrong signature:
    // KVERR_OBJECT_CORRUPTED.
    KVSTATUS Load(char **position);
    // Writes GetSize() bytes at *position (a zero pad byte after an odd
    // length) and moves the position past them.
    KVSTATUS Update(char **position) const;
    // At offset of a plain composite item value; *next receives the offset
    // after the record (raised to even). A wrong signature:
    // KVERR_EXPECTED_DATA_NOT_FOUND. Statuses are returned, never thrown.
    KVSTATUS Load(KVItemBody *item, uint32_t offset, uint32_t *next);
    KVSTATUS Update(KVItemBody *item, uint32_t offset, uint32_t *next) const;
    // The record of a resource-record object (type 83 or 98).
    KVSTATUS Load(const KVRTObject &object);
    KVSTATUS Update(KVRTObject *object) const;

private:
    // The fixed part as read, checked: signature, a length not below the
    // fixed size, and parts that the variable bytes cover.
    static KVSTATUS CheckFixed(const CDRESOURCE &fixed, KVSTATUS wrongSignature);
    uint32_t HintsLength() const { return uint32_t(fixed_.ServerHintLength) + fixed_.FileHintLength; }
    uint32_t LinkDataSize() const;
    void Need(uint16_t type, int formula) const;
    void Replace(uint32_t at, uint32_t oldLength, const void *bytes, uint32_t length);
    void SetTextPart(uint32_t at, const void *bytes, uint32_t length);
    KVString PartText(uint32_t at, uint32_t length) const;
    const uint8_t *Covered(uint32_t at, uint32_t length) const;
    KVSTATUS StoreURL(const char *bytes, uint32_t length, int formula);
    KVSTATUS StoreNamedElement(const char *bytes, uint32_t length, int formula, KVNAMEDELEMENT kind,
                               const TIMEDATE *replicaID);
    KVSTATUS StoreSpecial(KVSTATUS stored, KVNAMEDELEMENTDB database);
    KVSTATUS ReadNamedElement(KVNAMEDELEMENT *kind, TIMEDATE *replicaID) const;

    CDRESOURCE fixed_;
    std::vector<uint8_t> bytes_;
};

// An ID-name record in memory: the signature it is written with and its six
// strings (the ID first). Readers check the six lengths against the bytes
// stored. A value; one thread.
class KVHTMLTags : public KVFolioClass {
public:
    KVHTMLTags() = default;
    explicit KVHTMLTags(uint16_t signature) : signature_(signature) {}
    KVHTMLTags(const KVHTMLTags &other) : KVFolioClass(other), signature_(other.signature_) {
        for (int i = 0; i < 6; ++i)
            strings_[i] = other.strings_[i];
    }
    KVHTMLTags &operator=(const KVHTMLTags &other);
    KVCLASSID GetClassID() const override { return KVCLASSID_HTMLTags; }

    // Signature 0xFF7A and six empty strings.
    void Clear();
    uint16_t GetCDSignature() const { return signature_; }
    void SetCDSignature(uint16_t signature) { signature_ = signature; }
    KVString GetIdTag() const { return strings_[0]; }
    void SetIdTag(const KVString &id) { strings_[0] = id; }
    // The strings by position, 0 (the ID) to 5; another index throws
    // KVERR_PARAMETER_OUT_OF_RANGE.
    KVString GetString(uint32_t index) const;
    void SetString(uint32_t index, const KVString &text);
    // Fixed size plus the six byte lengths, raised to even.
    uint32_t GetSize() const;
    int IsNull() const;
    // The fixed part of the value (null: throws KVERR_OBJECT_NOT_INITIALIZED).
    void UpdateRecordData(CDIDNAME *fixed) const;
    // At offset of a plain composite item value; *next receives the offset
    // after it. A wrong signature: KVERR_EXPECTED_DATA_NOT_FOUND, returned
    // as it is.
    KVSTATUS Load(KVItemBody *item, uint32_t offset, uint32_t *next);
    KVSTATUS Update(KVItemBody *item, uint32_t offset, uint32_t *next) const;
    // The record of an object; a wrong signature: KVERR_OBJECT_CORRUPTED.
    KVSTATUS Load(const KVRTObject &object);
    // Gives the handle a new record object (type 81) holding the value.
    KVSTATUS Update(KVRTObject *object) const;

private:
    // Six strings from the variable bytes of a checked fixed part.
    void LoadVariableData(const CDIDNAME &fixed, const uint8_t *bytes);
    std::vector<uint8_t> VariableData(const CDIDNAME &fixed) const;

    uint16_t signature_ = SIG_CD_IDNAME;
    KVString strings_[6];
};

// ==== Library internal (not for programs) ====
// The body behind KVCompositeDataArray and the record helper the library's
// sources share; programs never name them.

// Library internal.
class KVCompositeDataArrayBody : public KVBody {
public:
    KVCLASSID GetClassID() const override { return KVCLASSID_CompositeDataArrayBody; }
    // Lets go of one record handle the array holds (its body and owner);
    // the entry stays in records, for the caller to clear or compact. A
    // null pointer: KVERR_NULL_POINTER_PARAMETER.
    KVSTATUS DeleteEntry(KVCompositeData *entry);
    std::vector<KVCompositeData> records;
    std::vector<uint8_t> buffer;
    KVRTObjectBody *owner = nullptr;
};

// Writes the object's records as they would be saved into a scratch stream
// (the tree's dirty marks are kept: the choice is made for this call alone,
// not by a process-wide flag) and makes records hold them as raw records
// owned by the object.
KVSTATUS KVGetCDRecords(KVRTObjectBody *object, KVCompositeDataArray *records);

// ---- Inline members of the handles above that need the bodies ----

inline KVCompositeDataArray::KVCompositeDataArray(KVCompositeDataArrayBody *body) : KVSmartPtr(body) {}

inline KVRTObjectBody *KVCompositeDataArray::GetOwner() const {
    return Body() ? Body()->owner : nullptr;
}

inline KVCompositeDataArrayBody *KVCompositeDataArray::Body() const {
    return static_cast<KVCompositeDataArrayBody *>(GetBody());
}

#endif
