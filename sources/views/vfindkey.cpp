// Find keys and the packed key table.
#include "kvapi/views/vfindkey.h"

#include <cstring>
#include <new>

#include "kvapi/foundation/kverrors.h"

namespace {

// Builds find keys, each a buffer holding a two-byte type word followed by the raw value, and
// gathers them in a list that can be flattened into one packed table. A key is built from text, a
// time or a number and converts back only to the type it was stored with. The list owns the keys
// it accepts and builds its table on the first GetItemTable call, then caches it. Appending,
// deleting or assigning drops that cache, so a table pointer must be fetched again after such a
// change.
const char kSourceName[] = "sources/views/vfindkey.cpp";

constexpr uint16_t kTypeText = 0x0500;
constexpr uint16_t kTypeTime = 0x0400;
constexpr uint16_t kTypeNumber = 0x0300;
// With the two-byte type word added, the longest text gives 65535 bytes, the most a 16-bit size
// can hold.
constexpr uint32_t kMaxTextKey = 65533;
constexpr uint32_t kMaxTable = 65535;

void PutWord(unsigned char *p, uint16_t value) {
    std::memcpy(p, &value, sizeof(value));
}

} // namespace

// --- Keys -----------------------------------------------------------------------------------

KVVFFindKey::KVVFFindKey(const KVString &text, KVSTATUS *status) {
    KVAssert(status != nullptr, "error", kSourceName, __LINE__);
    uint32_t length = text.GetByteCount();
    // The check must come before the cast to 16 bits: a length of 65537 would otherwise be stored
    // as 1.
    if (length > kMaxTextKey) {
        *status = KVERR_STRING_TOO_LONG;
        return;
    }
    *status = Assign(text.GetBuf(), static_cast<uint16_t>(length), kTypeText);
}

KVVFFindKey::KVVFFindKey(const KVDatetime &datetime, KVSTATUS *status) {
    KVAssert(status != nullptr, "error", kSourceName, __LINE__);
    TIMEDATE stamp = *datetime.GetTIMEDATE();
    *status = Assign(&stamp, sizeof(stamp), kTypeTime);
}

KVVFFindKey::KVVFFindKey(const double &number, KVSTATUS *status) {
    KVAssert(status != nullptr, "error", kSourceName, __LINE__);
    double copy = number;
    *status = Assign(&copy, sizeof(copy), kTypeNumber);
}

KVVFFindKey::KVVFFindKey(const KVVFFindKey &other) : KVFolioClass(other) {
    // A key without a value copies as another key without one.
    if (other.value_ == nullptr)
        return;
    value_ = new (std::nothrow) unsigned char[other.size_];
    if (value_ == nullptr)
        throw KVSTATUS(KVERR_NO_MEMORY);
    std::memcpy(value_, other.value_, other.size_);
    size_ = other.size_;
}

KVVFFindKey::~KVVFFindKey() {
    Release();
}

void KVVFFindKey::Release() {
    delete[] value_;
    value_ = nullptr;
    size_ = 0;
}

// Any earlier value is released first, so a failed call leaves the key empty rather than with its
// old value. Zero length, such as an empty text, is refused.
KVSTATUS KVVFFindKey::Assign(const void *data, uint16_t length, uint16_t type) {
    KVAssert(data != nullptr, "data", kSourceName, __LINE__);
    Release();
    if (length == 0)
        return KVERR_PARAMETER_OUT_OF_RANGE;
    uint32_t size = static_cast<uint32_t>(length) + 2;
    value_ = new (std::nothrow) unsigned char[size];
    if (value_ == nullptr)
        return KVReturnError(KVERR_NO_MEMORY);
    PutWord(value_, type);
    std::memcpy(value_ + 2, data, length);
    size_ = static_cast<uint16_t>(size);
    return KVNOERROR;
}

// The pointer returned lies inside the key's own buffer, past the type word, and dies with it. An
// empty key and a mismatched type throw different statuses; reading a text key as a number gives
// KVERR_INVALID_CONVERSION.
const unsigned char *KVVFFindKey::Data(uint16_t type) const {
    if (value_ == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    uint16_t stored = 0;
    std::memcpy(&stored, value_, sizeof(stored));
    if (stored != type)
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    return value_ + 2;
}

KVVFFindKey::operator KVString() const {
    const unsigned char *data = Data(kTypeText);
    return KVString(reinterpret_cast<const int *>(data), static_cast<uint32_t>(size_ - 2));
}

KVVFFindKey::operator KVDatetime() const {
    TIMEDATE stamp;
    // Copied bytewise because the value starts two bytes into the buffer and may not be aligned
    // for its type.
    std::memcpy(&stamp, Data(kTypeTime), sizeof(stamp));
    return KVDatetime(stamp);
}

KVVFFindKey::operator double() const {
    double number = 0;
    std::memcpy(&number, Data(kTypeNumber), sizeof(number));
    return number;
}

// --- Key lists ------------------------------------------------------------------------------

KVVFFindKeys::~KVVFFindKeys() {
    Free();
}

KVVFFindKeys &KVVFFindKeys::operator=(const KVVFFindKeys &other) {
    // Without this test Free would destroy the very keys about to be copied.
    if (this == &other)
        return *this;
    Free();
    Copy(other);
    return *this;
}

// Constructors report failure through a status, so the key object exists even then and has to be
// deleted here. Otherwise Append takes over its ownership.
KVSTATUS KVVFFindKeys::AppendNew(KVVFFindKey *key, KVSTATUS status) {
    if (status != KVNOERROR) {
        delete key;
        return KVReturnError(status);
    }
    return Append(key);
}

KVSTATUS KVVFFindKeys::Append(const KVString &text) {
    KVSTATUS status = KVNOERROR;
    KVVFFindKey *key = new KVVFFindKey(text, &status);
    return AppendNew(key, status);
}

KVSTATUS KVVFFindKeys::Append(const KVDatetime &datetime) {
    KVSTATUS status = KVNOERROR;
    KVVFFindKey *key = new KVVFFindKey(datetime, &status);
    return AppendNew(key, status);
}

KVSTATUS KVVFFindKeys::Append(const double &number) {
    KVSTATUS status = KVNOERROR;
    KVVFFindKey *key = new KVVFFindKey(number, &status);
    return AppendNew(key, status);
}

// On success the list owns the key, and the caller must not delete it.
KVSTATUS KVVFFindKeys::Append(KVVFFindKey *key) {
    KVAssert(key != nullptr, "key", kSourceName, __LINE__);
    KVSTATUS status = KVERR_TOO_MANY_KEYS;
    if (keys_.GetCount() < MAXKEYS)
        status = keys_.AddObject(key);
    if (status != KVNOERROR) {
        // A key the list cannot take is not the list's to delete when it
        // sits in another list already.
        if (status != KVERR_OBJECT_ALREADY_IN_LIST && status != KVERR_OBJECT_NOT_ON_HEAP)
            delete key;
        return KVReturnError(status);
    }
    DropTable();
    return KVNOERROR;
}

// Walks the list from its head, so the cost grows with the index.
KVVFFindKey &KVVFFindKeys::operator[](uint32_t index) const {
    if (index >= keys_.GetCount())
        throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    KVFolioClass *object = keys_.GetFirst();
    for (uint32_t i = 0; i < index; ++i)
        object = keys_.GetNext(object);
    return *static_cast<KVVFFindKey *>(object);
}

void KVVFFindKeys::DropTable() const {
    delete[] table_;
    table_ = nullptr;
    tableSize_ = 0;
}

// The list keeps ownership of the returned table. For a number key (8 + 2 bytes) and the text
// "abc" (3 + 2), the total is 4 + 14 + 9 = 27: descriptors at offsets 4 and 8, values at 12 and
// 22. An empty list gives just the 4-byte header.
const void *KVVFFindKeys::GetItemTable() const {
    if (table_ != nullptr)
        return table_;
    uint32_t total = 4;
    for (KVFolioClass *o = keys_.GetFirst(); o != nullptr; o = keys_.GetNext(o))
        total += 4 + static_cast<KVVFFindKey *>(o)->GetValueSize();
    // The total must fit the 16-bit word at the start of the table. A lone text key can therefore
    // have at most 65525 bytes here, fewer than the key itself accepts.
    if (total > kMaxTable)
        throw KVSTATUS(KVERR_ITEM_TABLE_TOO_BIG);
    unsigned char *table = new (std::nothrow) unsigned char[total];
    if (table == nullptr)
        throw KVSTATUS(KVERR_NO_MEMORY);
    PutWord(table, static_cast<uint16_t>(total));
    PutWord(table + 2, static_cast<uint16_t>(keys_.GetCount()));
    unsigned char *descriptor = table + 4;
    // Values start after the last descriptor and follow in list order, so a value's offset is
    // found by summing the sizes before it.
    unsigned char *value = table + 4 + 4 * keys_.GetCount();
    for (KVFolioClass *o = keys_.GetFirst(); o != nullptr; o = keys_.GetNext(o)) {
        const KVVFFindKey *key = static_cast<KVVFFindKey *>(o);
        PutWord(descriptor, 0);
        PutWord(descriptor + 2, key->GetValueSize());
        descriptor += 4;
        if (key->GetValueSize() != 0)
            std::memcpy(value, key->GetValue(), key->GetValueSize());
        value += key->GetValueSize();
    }
    table_ = table;
    tableSize_ = total;
    return table_;
}

void KVVFFindKeys::DeleteAllKeys() {
    keys_.DeleteAllObjects();
    DropTable();
}

void KVVFFindKeys::Free() {
    DeleteAllKeys();
}

// Adds to whatever the list already holds, which is why assignment calls Free first. If a key
// cannot be added, the list is emptied before the status is thrown.
void KVVFFindKeys::Copy(const KVVFFindKeys &other) {
    for (KVFolioClass *o = other.keys_.GetFirst(); o != nullptr; o = other.keys_.GetNext(o)) {
        KVVFFindKey *copy = new KVVFFindKey(*static_cast<KVVFFindKey *>(o));
        KVSTATUS status = keys_.AddObject(copy);
        if (status != KVNOERROR) {
            delete copy;
            DeleteAllKeys();
            throw status;
        }
    }
    DropTable();
    // A table the source has already built is duplicated byte for byte; otherwise this list builds
    // its own when asked.
    if (other.table_ != nullptr) {
        table_ = new (std::nothrow) unsigned char[other.tableSize_];
        if (table_ == nullptr)
            throw KVSTATUS(KVERR_NO_MEMORY);
        std::memcpy(table_, other.table_, other.tableSize_);
        tableSize_ = other.tableSize_;
    }
}
