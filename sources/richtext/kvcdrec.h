// Raw Composite Data records and arrays of them: one rich-text record as
// bytes (KVCompositeData) and an ordered list of records
// (KVCompositeDataArray), as design code reads the records of a composite
// item without building a rich-text object tree.
//
// Both are handles over shared bodies: assignment shares; a record's body
// owns a copy of the record's bytes, an array's body holds a reference on
// each record body it lists.
//
// Thread rule: records and arrays belong to one session's thread.
#ifndef KVCDREC_H
#define KVCDREC_H

#include <cstdint>
#include <string>
#include <vector>

#include "kvapi/foundation/kvcommon.h"

class KVCompositeData;

// Library internal: programs reach this body only through its handle class;
// it is declared here because the handle's inline members use it.
class KVCompositeDataBody : public KVBody {
public:
    KVCLASSID GetClassID() const override { return KVCLASSID_RTElementBody; }
    std::string bytes; // the whole record, header included
};

class KVCompositeData : public KVSmartPtr {
public:
    KVCompositeData() = default;
    KVCompositeData(const KVCompositeData &other) : KVSmartPtr(other) {}
    KVCompositeData &operator=(const KVCompositeData &other) {
        KVSmartPtr::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_CompositeData; }
    KVCompositeDataBody *GetCompositeDataBody() const { return static_cast<KVCompositeDataBody *>(body_); }

    // The record's signature (0 for an empty handle or a record too short
    // to hold one).
    uint16_t GetCDSignature() const;
    // The record's size in bytes.
    uint32_t GetSize() const;
    // count bytes from offset into buffer; KVERR_PARAMETER_OUT_OF_RANGE when
    // they are not all in the record.
    KVSTATUS Read(uint32_t count, void *buffer, uint32_t offset) const;
    // count bytes at offset, growing the record as needed; an empty handle
    // first gets a body of its own.
    KVSTATUS Write(uint32_t count, const void *bytes, uint32_t offset);
};

// Library internal: see KVCompositeData.
class KVCompositeDataArrayBody : public KVBody {
public:
    KVCLASSID GetClassID() const override { return KVCLASSID_CompositeDataArrayBody; }
    std::vector<KVCompositeData> records;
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
    // The record at index; KVERR_SUBSCRIPT_OUT_OF_RANGE is thrown past the end.
    KVCompositeData operator[](uint32_t index) const;
    // Appends (an empty handle first gets a body); failures thrown by <<.
    KVSTATUS Append(const KVCompositeData &record);
    KVCompositeDataArray &operator<<(const KVCompositeData &record);
    KVSTATUS Insert(uint32_t index, const KVCompositeData &record);
    // The first record with the signature and its index; KVWARN_NOT_FOUND
    // (returned as it is) when none has it. Outputs may be null.
    KVSTATUS FindEntry(uint16_t signature, KVCompositeData *record, uint32_t *index) const;

private:
    KVCompositeDataArrayBody *Body() const { return static_cast<KVCompositeDataArrayBody *>(body_); }
    KVCompositeDataArrayBody *MakeBody();
};

#endif
