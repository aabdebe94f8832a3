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

#include "kvapi/richtext/kvrtelem.h"

class KVCompositeData : public KVRTElement {
public:
    KVCompositeData() = default;
    explicit KVCompositeData(const KVRTObject &object) : KVRTElement(object) {}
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

// Library internal.
class KVCompositeDataArrayBody : public KVBody {
public:
    KVCLASSID GetClassID() const override { return KVCLASSID_CompositeDataArrayBody; }
    std::vector<KVCompositeData> records;
    std::vector<uint8_t> buffer;
    KVRTObjectBody *owner = nullptr;
};

class KVCompositeDataArray : public KVSmartPtr {
public:
    KVCompositeDataArray() = default;
    KVCompositeDataArray(const KVCompositeDataArray &other) : KVSmartPtr(other) {}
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
    KVRTObjectBody *GetOwner() const { return Body() ? Body()->owner : nullptr; }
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
    KVCompositeDataArrayBody *Body() const { return static_cast<KVCompositeDataArrayBody *>(GetBody()); }
    KVCompositeDataArrayBody *MakeBody();
};

// Writes the object's records as they would be saved into a scratch stream
// (the tree's dirty marks are kept: the choice is made for this call alone,
// not by a process-wide flag) and makes records hold them as raw records
// owned by the object.
KVSTATUS KVGetCDRecords(KVRTObjectBody *object, KVCompositeDataArray *records);

#endif
