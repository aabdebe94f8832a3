// Find keys of a sorted view (KVVFFindKey: one text, date-time or number
// value; KVVFFindKeys: the ordered keys, packed on demand into the key table
// that the platform's find takes).
//
// A key list owns its keys (library heap objects in its object list) and
// its packed table, which it keeps until the keys change.
//
// Thread rule: one session per thread; nothing here is shared.
#ifndef KVVFINDKEY_H
#define KVVFINDKEY_H

#include <cstdint>

#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/foundation/objlist.h"

constexpr uint32_t MAXKEYS = 65535;

class KVVFFindKey : public KVFolioClass {
public:
    // *status (asserted): 0, KVERR_STRING_TOO_LONG above 65533 bytes, or the
    // status of Assign (KVERR_PARAMETER_OUT_OF_RANGE for an empty text).
    KVVFFindKey(const KVString &text, KVSTATUS *status);
    KVVFFindKey(const KVDatetime &datetime, KVSTATUS *status);
    KVVFFindKey(const double &number, KVSTATUS *status);
    KVVFFindKey(const KVVFFindKey &other);
    KVVFFindKey &operator=(const KVVFFindKey &) = delete;
    ~KVVFFindKey() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_VFFindKey; }
    // The value becomes the type word followed by length bytes of data.
    KVSTATUS Assign(const void *data, uint16_t length, uint16_t type);
    operator KVString() const;
    operator KVDatetime() const;
    operator double() const;
    const unsigned char *GetValue() const { return value_; }
    uint16_t GetValueSize() const { return size_; }

private:
    // The bytes after the type word, checked against type (thrown).
    const unsigned char *Data(uint16_t type) const;
    void Release();

    unsigned char *value_ = nullptr; // type word, then the value; owned
    uint16_t size_ = 0;              // bytes of value_, type word included
};

class KVVFFindKeys : public KVFolioClass {
public:
    KVVFFindKeys() = default;
    KVVFFindKeys(const KVVFFindKeys &) = delete;
    ~KVVFFindKeys() override;
    KVVFFindKeys &operator=(const KVVFFindKeys &other);

    KVCLASSID GetClassID() const override { return KVCLASSID_VFFindKeys; }
    KVSTATUS Append(const KVString &text);
    KVSTATUS Append(const KVDatetime &datetime);
    KVSTATUS Append(const double &number);
    // Takes key (asserted, on the library heap) over.
    KVSTATUS Append(KVVFFindKey *key);
    // Throws KVERR_SUBSCRIPT_OUT_OF_RANGE.
    KVVFFindKey &operator[](uint32_t index) const;
    uint32_t GetCount() const { return keys_.GetCount(); }
    // The packed key table (kept by the list); throws KVERR_ITEM_TABLE_TOO_BIG
    // above 65535 bytes.
    const void *GetItemTable() const;
    uint32_t GetItemTableSize() const { return tableSize_; }
    void DeleteAllKeys();
    void Free();
    void Copy(const KVVFFindKeys &other);

private:
    KVSTATUS AppendNew(KVVFFindKey *key, KVSTATUS status);
    void DropTable() const;

    mutable unsigned char *table_ = nullptr; // packed on demand; owned
    mutable uint32_t tableSize_ = 0;
    KVObjectList keys_;
};

#endif
