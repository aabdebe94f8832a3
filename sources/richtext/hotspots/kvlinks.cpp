// The links table of a note.
#include "kvapi/richtext/hotspots/kvlinks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "folio/ods.h"
#include "folio/os.h"
#include "kvapi/foundation/kverrors.h"

namespace {
// Two 16-bit words stand before the first entry, so entry i begins at byte 4 + i * 40. The reads,
// the copies and the size test in Store all count from here.
constexpr uint32_t kHeader = 4; // type word and count

// Asked of the ODS library rather than taken as sizeof(NOTELINK), since the stored form need not
// match the struct's layout in memory.
uint32_t EntrySize() {
    return ODSLength(ODS_NOTELINK);
}

// A body of the links table's type; anything else refused (thrown).
KVItemBody *Checked(KVItemBody *body) {
    // Null is let through ahead of the session test, so a null body passes whether or not the
    // library has started.
    if (body == nullptr)
        return nullptr;
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    if (body->GetVDBType() != TYPE_NOTELINK_LIST)
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    return body;
}

// The entry as it lies in a value, ready to be spliced into what Entries gives. ODSWriteMemory
// moves the pointer it is handed, hence the separate p.
std::vector<uint8_t> Stored(const NOTELINK &link) {
    std::vector<uint8_t> bytes(EntrySize());
    void *p = bytes.data();
    ODSWriteMemory(&p, ODS_NOTELINK, &link, 1);
    return bytes;
}
} // namespace

KVLinks::KVLinks(const KVItem &item) : KVItem() {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    if (item.GetType() != TYPE_NOTELINK_LIST) // a null item throws here
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
    KVItem::operator=(item);
}

// Checked runs while the base's arguments are made, so a refused body does not reach KVItem.
KVLinks::KVLinks(KVItemBody *body) : KVItem(nullptr, Checked(body)) {}

KVLinks &KVLinks::operator=(const KVLinks &other) {
    KVItem::operator=(other);
    return *this;
}

KVLinks &KVLinks::operator=(const KVItem &item) {
    // Assigning a handle to itself skips the type test as well and changes nothing.
    if (&item != this)
        KVItem::operator=(Checked(item.GetItemBody()));
    return *this;
}

KVLinks &KVLinks::operator=(KVItemBody *body) {
    KVItem::operator=(Checked(body));
    return *this;
}

namespace {
// The whole entries a value holds: its count word, but never more than its
// bytes hold, so that a damaged value is not read past its end.
uint32_t HeldCount(const char *value, uint32_t size) {
    // A value too short for its header holds no entries; the test also keeps size - kHeader below
    // from wrapping round.
    if (size < kHeader)
        return 0;
    void *p = const_cast<char *>(value + 2);
    WORD count = 0;
    ODSReadMemory(&p, ODS_WORD, &count, 1);
    // A count word of 5 over a value of 100 bytes gives min(5, 96 / 40) = 2; the 16 bytes left
    // over are not an entry.
    return std::min<uint32_t>(count, (size - kHeader) / EntrySize());
}

// Tested before a lock is taken: a body can exist without a value block, and the table then counts
// as empty.
bool HasValue(const KVItemBody *body) {
    return body != nullptr && !body->IsValueBlockIDNull();
}
} // namespace

std::vector<uint8_t> KVLinks::Entries() const {
    std::vector<uint8_t> entries;
    KVItemBody *body = GetItemBody();
    if (!HasValue(body))
        return entries;
    // The entries are copied out under the lock, which is gone when this returns, so Store can
    // replace the value afterwards.
    KVItemValueLock lock(body);
    const uint32_t held = HeldCount(lock.Get(), body->GetValueSize());
    entries.assign(lock.Get() + kHeader, lock.Get() + kHeader + held * EntrySize());
    return entries;
}

uint32_t KVLinks::GetCount() const {
    KVItemBody *body = GetItemBody();
    if (!HasValue(body))
        return 0;
    KVItemValueLock lock(body);
    return HeldCount(lock.Get(), body->GetValueSize());
}

NOTELINK KVLinks::operator[](uint32_t index) const {
    KVItemBody *body = GetItemBody();
    if (body == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    NOTELINK link = {};
    // A body without a value is an empty table, where any index is past the end; hence another
    // error than for a null handle.
    if (!HasValue(body))
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    KVItemValueLock lock(body);
    if (index >= HeldCount(lock.Get(), body->GetValueSize()))
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    void *p = lock.Get() + kHeader + index * EntrySize();
    ODSReadMemory(&p, ODS_NOTELINK, &link, 1);
    return link;
}

KVSTATUS KVLinks::Store(const std::vector<uint8_t> &entries) {
    // Kept in 64 bits until tested: 65536 entries cast to a WORD would be stored as a count of 0.
    const uint64_t count = entries.size() / EntrySize();
    const uint64_t size = kHeader + entries.size();
    // The count is a word and the value must fit in an item.
    if (count > 0xFFFF || size > KVMAXITEMVALUESIZE)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    std::vector<uint8_t> value(size);
    const WORD header[2] = {TYPE_NOTELINK_LIST, static_cast<WORD>(count)};
    void *at = value.data();
    ODSWriteMemory(&at, ODS_WORD, header, 2);
    std::copy(entries.begin(), entries.end(), value.begin() + kHeader);

    KVItemBody *body = GetItemBody();
    if (body != nullptr && body->IsNoteItem()) {
        // The note takes a block of the new value as the item's.
        DHANDLE block = 0;
        STATUS error = OSMemAlloc(0, static_cast<DWORD>(size), &block);
        if (error != NOERROR)
            return KVReturnError(KVMakeKVSTATUS(error));
        std::memcpy(OSLockObject(block), value.data(), size);
        OSUnlockObject(block);
        return body->SetNoteItemValue(BLOCKID{block, 0, 0}, static_cast<uint32_t>(size));
    }
    // The body itself takes the value, so other handles that share it see the new table too.
    if (body != nullptr)
        return body->Assign(value.data(), TYPE_NOTELINK_LIST, static_cast<uint32_t>(size));
    try {
        KVItem::operator=(
            new KVItemBody(value.data(), uint32_t(TYPE_NOTELINK_LIST), static_cast<uint32_t>(size)));
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

KVSTATUS KVLinks::Insert(uint32_t index, const NOTELINK &link) {
    if (GetItemBody() == nullptr && index != 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    std::vector<uint8_t> entries = Entries();
    // An index equal to the count is allowed and puts the link last.
    if (index > entries.size() / EntrySize())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    const std::vector<uint8_t> added = Stored(link);
    entries.insert(entries.begin() + index * EntrySize(), added.begin(), added.end());
    return Store(entries);
}

KVSTATUS KVLinks::Insert(uint32_t index, const KVLinks &links) {
    if (links.GetItemBody() == nullptr || (GetItemBody() == nullptr && index != 0))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    std::vector<uint8_t> entries = Entries();
    if (index > entries.size() / EntrySize())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Both lists are copies, so a table can be inserted into itself: [a, b] at index 1 becomes [a,
    // a, b, b].
    const std::vector<uint8_t> added = links.Entries();
    entries.insert(entries.begin() + index * EntrySize(), added.begin(), added.end());
    return Store(entries);
}

KVSTATUS KVLinks::Append(const KVLinks &links) {
    if (links.GetItemBody() == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return Insert(GetCount(), links);
}

KVSTATUS KVLinks::Delete(uint32_t start, uint32_t count) {
    if (GetItemBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    std::vector<uint8_t> entries = Entries();
    const uint64_t held = entries.size() / EntrySize();
    // The sum is made in 64 bits so that a large start cannot wrap back below held. A count of 0
    // on an empty table is refused too, since it equals held.
    if (uint64_t(start) + count > held || count == held)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    entries.erase(entries.begin() + start * EntrySize(),
                  entries.begin() + (uint64_t(start) + count) * EntrySize());
    return Store(entries);
}

KVSTATUS KVLinks::Delete(uint32_t count, const uint32_t *indexes) {
    if (count != 0 && indexes == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // Strict ascent rules out duplicates, lets the loop below use one cursor, and lets the last
    // index stand for the range test of them all.
    for (uint32_t i = 1; i < count; ++i)
        if (indexes[i] <= indexes[i - 1])
            return KVReturnError(KVERR_INVALID_PARAMETER);
    if (GetItemBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    const std::vector<uint8_t> entries = Entries();
    const uint32_t held = static_cast<uint32_t>(entries.size() / EntrySize());
    if (count >= held || (count != 0 && indexes[count - 1] >= held))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    std::vector<uint8_t> kept;
    // With four entries and indexes {1, 3}, entry 0 is kept, 1 is skipped and next moves on to 3,
    // 2 is kept and 3 is skipped.
    for (uint32_t i = 0, next = 0; i < held; ++i) {
        if (next < count && indexes[next] == i) {
            ++next;
            continue;
        }
        kept.insert(kept.end(), entries.begin() + i * EntrySize(), entries.begin() + (i + 1) * EntrySize());
    }
    return Store(kept);
}

KVSTATUS KVLinks::SetValue(const NOTELINK &link) {
    // The old entries are not read, so this works on a null handle too, which then gets a free
    // table.
    return Store(Stored(link));
}

KVSTATUS KVLinks::SetValue(const KVLinks &links) {
    if (links.GetItemBody() == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // A table that is not null but has no entries is accepted: the stored value is then the bare
    // header with count 0.
    return Store(links.Entries());
}

KVLinks &KVLinks::operator<<(const NOTELINK &link) {
    KVThrowOnError(Append(link));
    return *this;
}

KVLinks &KVLinks::operator<<(const KVLinks &links) {
    KVThrowOnError(Append(links));
    return *this;
}
