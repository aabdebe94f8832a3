// In-memory notes, their item records, and the handle tables.
#include "storage/note.h"
#include "core/ascii.h"
#include "core/memory.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>

#include <openssl/crypto.h>

#include "folio/idtable.h"
#include "folio/os.h"
#include "folio/status.h"
#include "storage/values.h"

namespace folio::storage {

static_assert(sizeof(ITEM_RECORD) == 84, "item names start at byte 84 of the record");
static_assert(offsetof(ITEM_RECORD, Flags) == 16 && offsetof(ITEM_RECORD, ValueLength) == 20 &&
                  offsetof(ITEM_RECORD, Value) == 24 && offsetof(ITEM_RECORD, NameLength) == 32,
              "the record layout is the one callers walk");
static_assert(sizeof(BLOCKID) == 8, "a BLOCKID is stored in 8 bytes");

namespace {

constexpr DWORD kRecordMagic = 0x4D455449; // "ITEM"
// Room made for a note's items at its first append.
constexpr size_t kItemsReserved = 16;

// std::hash promises equal results for equal input only within one run of the program, so these
// hashes are for comparing in memory and must not be written to storage.
size_t HashBytes(std::string_view bytes) {
    return std::hash<std::string_view>()(bytes);
}

} // namespace

bool SameItemName(std::string_view a, std::string_view b) {
    return EqualsIgnoringAsciiCase(a, b);
}

STATUS CheckItemName(std::string_view name) {
    return name.empty() || name.size() > MAXITEMNAME ? ERR_ITEM_NAME_TOO_LONG : NOERROR;
}

STATUS NewBlock(std::string_view bytes, DHANDLE *block) {
    *block = NULLHANDLE;
    DHANDLE handle = NULLHANDLE;
    STATUS status = OSMemAlloc(0, static_cast<DWORD>(bytes.size()), &handle);
    if (status != NOERROR)
        return status;
    // With nothing to copy the lock is skipped, so an empty value answers with whatever OSMemAlloc
    // gave for size 0.
    if (!bytes.empty()) {
        void *p = OSLockObject(handle);
        if (p == nullptr) {
            OSMemFree(handle);
            return ERR_BAD_HANDLE;
        }
        std::memcpy(p, bytes.data(), bytes.size());
        OSUnlockObject(handle);
    }
    *block = handle;
    // From here the block is the caller's to free; on the failing paths above *block has stayed
    // NULLHANDLE.
    return NOERROR;
}

// FreeItem takes the table mutex through UnregisterBlocks, so the last reference to a note must
// not be dropped by code that holds that mutex.
Note::~Note() {
    for (auto &item : items_)
        FreeItem(*item);
    if (responses != NULLHANDLE)
        OSMemFree(responses);
    // A plain memset of memory about to be freed may be optimised away; OPENSSL_cleanse is not.
    OPENSSL_cleanse(sealAttachmentKey.data(), sealAttachmentKey.size());
}

// A non-null db marks that there is a copy to give back. It is reset here, so a second call does
// nothing more to the database.
void AheadValue::GiveBack() {
    if (db)
        db->GiveBackAhead(reference);
    db.reset();
    reference.clear();
    hashed = false;
    hash = 0;
}

// The hold on the bytes moves along with named_, without HoldApart or LetGoApart being called for
// it. The other source is left naming nothing, so its destructor lets go of nothing.
ValueSource &ValueSource::operator=(ValueSource &&other) noexcept {
    if (this != &other) {
        Clear();
        named_ = std::move(other.named_);
        hashed = other.hashed;
        hash = other.hash;
        other.hashed = false;
        other.hash = 0;
    }
    return *this;
}

// The reference points into named_ and is good until the next Set, Clear or move of this source;
// copy the pointer to keep the database longer. Reference() below follows the same rule.
const std::shared_ptr<Database> &ValueSource::Db() const {
    static const std::shared_ptr<Database> none;
    return named_ ? named_->db : none;
}

const std::string &ValueSource::Reference() const {
    static const std::string none;
    return named_ ? named_->reference : none;
}

void ValueSource::Set(const std::shared_ptr<Database> &db, const std::string &reference) {
    // Made before anything changes, so that a failure leaves the source as
    // it was.
    std::unique_ptr<Named> named = db ? std::make_unique<Named>(Named{db, reference}) : nullptr;
    // Held anew before the old hold goes, so the same bytes are never left
    // unheld in between.
    if (db)
        db->HoldApart(reference);
    if (named_)
        named_->db->LetGoApart(named_->reference);
    named_ = std::move(named);
}

void ValueSource::Clear() {
    if (named_)
        named_->db->LetGoApart(named_->reference);
    named_.reset();
    hashed = false;
    hash = 0;
}

void Note::FreeItem(Item &item) {
    item.ahead.GiveBack();
    item.source.Clear();
    // Taken out of the registry before the memory is freed, so BlockOwner stops naming this note
    // for these handles first. A NULLHANDLE value is harmless here, since RegisterBlocks files
    // none.
    UnregisterBlocks({item.record, item.value});
    OSMemFree(item.record);
    if (item.value != NULLHANDLE)
        OSMemFree(item.value);
    item.record = item.value = NULLHANDLE;
}

// Item BLOCKIDs have block 0, so any other block number cannot name an item. The record handle
// leads to the Item, and PositionOf turns that into its current index.
long Note::IndexOf(BLOCKID item) const {
    if (item.block != 0)
        return -1;
    auto found = byRecord_.find(item.pool);
    return found == byRecord_.end() ? -1 : static_cast<long>(PositionOf(*found->second));
}

// Starts at stale_, since positions below it are right; when nothing is stale, kNoneStale lies
// past the end and the loop does not run. It is const because positions are a cache: the order of
// the items does not change.
void Note::Renumber() const {
    for (size_t i = stale_; i < items_.size(); ++i)
        items_[i]->position = i;
    stale_ = kNoneStale;
    deletedSince_ = 0;
}

// Example: of ten items the one at index 2 is deleted, so stale_ is 2 and deletedSince_ is 1. An
// item that still carries position 7 is looked for at 7, then found at 6.
size_t Note::PositionOf(const Item &item) const {
    const size_t kept = item.position;
    if (kept < stale_)
        return kept;
    // Each delete since the positions were last right moved the item down
    // by at most one place.
    if (!items_.empty()) {
        for (size_t i = std::min(kept, items_.size() - 1);; --i) {
            if (items_[i].get() == &item)
                return i;
            // The walk stops at kept - deletedSince_, the lowest place the item can have moved to.
            // The test for 0 comes first because i is unsigned and would wrap.
            if (i == 0 || i + deletedSince_ == kept)
                break;
        }
    }
    // Reached when the walk did not meet the item. After renumbering, the position is exact for an
    // item that is in items_.
    Renumber();
    return item.position;
}

void NamedItems::PushBack(Item *item) {
    if (many_) {
        many_->push_back(item);
    } else if (one_ == nullptr) {
        one_ = item;
    } else {
        // The list is completed before many_ takes it and one_ is cleared. Only the allocations
        // can throw, and at that point one_ still holds the first item.
        auto many = std::make_unique<std::vector<Item *>>();
        many->reserve(2);
        many->push_back(one_);
        many->push_back(item);
        many_ = std::move(many);
        one_ = nullptr;
    }
}

// Keeps the rule that begin() and end() rest on: one_ counts only while many_ is null, and many_
// holds two or more. Erasing from a list of two therefore goes back to one_.
void NamedItems::Erase(const Item *item) {
    if (!many_) {
        if (one_ == item)
            one_ = nullptr;
        return;
    }
    many_->erase(std::remove(many_->begin(), many_->end(), item), many_->end());
    // Back in place once one is left, as if it had been filed alone.
    if (many_->size() == 1) {
        one_ = many_->front();
        many_.reset();
    } else if (many_->empty()) {
        many_.reset();
    }
}

// Letters are raised to upper case before they are mixed in, so "Subject" and "SUBJECT" get the
// same hash, as SameItemName needs. The cast keeps bytes above 127 from being sign-extended.
// Different names may still collide, which is why Find compares the names again.
size_t Note::NameHash(std::string_view name) {
    size_t hash = 14695981039346656037ull;
    for (char c : name)
        hash = (hash ^ static_cast<unsigned char>(AsciiUpper(c))) * 1099511628211ull;
    return hash;
}

// With anyName the answer is from itself while it is a valid index. Otherwise byName_ narrows the
// search to items whose names share the hash, and both ways give -1 when nothing is left.
long Note::Find(std::string_view name, bool anyName, size_t from) const {
    if (anyName)
        return from < items_.size() ? static_cast<long>(from) : -1;
    auto found = byName_.find(NameHash(name));
    if (found == byName_.end())
        return -1;
    // Kept in note order: the first at or after from that has the name.
    const NamedItems &named = found->second;
    // The binary search relies on the list being in note order. For items at 1, 4 and 9 and from 5
    // it lands on 9. PositionOf may renumber during the search, but that changes no item's true
    // index, so the order still holds.
    auto at = std::lower_bound(named.begin(), named.end(), from,
                               [this](const Item *item, size_t index) { return PositionOf(*item) < index; });
    // Items of another name under the same hash are stepped over here.
    for (; at != named.end(); ++at)
        if (SameItemName((*at)->name, name))
            return static_cast<long>(PositionOf(**at));
    return -1;
}

// Recomputes the hash from item.name, so it must run before the name changes. An item that was not
// filed is accepted, which the undo in Append depends on.
void Note::Unname(const Item &item) {
    auto found = byName_.find(NameHash(item.name));
    if (found == byName_.end())
        return;
    NamedItems &named = found->second;
    named.Erase(&item);
    if (named.empty())
        byName_.erase(found);
}

STATUS Note::NewRecord(std::string_view name, WORD itemFlags, DHANDLE value, DWORD length, DHANDLE *record) {
    // Room for the record head, the name and one byte after it: 84 + 7 + 1 = 92 bytes for
    // "Subject".
    STATUS status = OSMemAlloc(0, static_cast<DWORD>(sizeof(ITEM_RECORD) + name.size() + 1), record);
    if (status != NOERROR)
        return status;
    auto *p = static_cast<unsigned char *>(OSLockObject(*record));
    if (p == nullptr) {
        OSMemFree(*record);
        *record = NULLHANDLE;
        return ERR_BAD_HANDLE;
    }
    // Zeroed first, so Next ends the chain until WriteRecord links a following item.
    ITEM_RECORD head{};
    // The handle is copied as it stands now and WriteRecord does not refresh it, so a handle given
    // to the note later would not reach this record.
    head.Note = handle;
    head.Magic = kRecordMagic;
    head.Flags = itemFlags;
    head.ValueLength = length;
    head.Value = BlockIDOf(value);
    head.NameLength = static_cast<WORD>(name.size());
    std::memcpy(p, &head, sizeof head);
    std::memcpy(p + sizeof head, name.data(), name.size());
    OSUnlockObject(*record);
    return NOERROR;
}

// Rewrites the record fields that can change: Next, ValueLength, Value.
void Note::WriteRecord(size_t index) {
    Item &item = *items_[index];
    auto *p = static_cast<unsigned char *>(OSLockObject(item.record));
    if (p == nullptr)
        return; // a caller freed the record: nothing to keep current
    // The head is read back first so that the fields not set here, such as Flags and NameLength,
    // are written out unchanged.
    ITEM_RECORD head;
    std::memcpy(&head, p, sizeof head);
    // For the last item this is the BLOCKID of NULLHANDLE, which ends the chain.
    head.Next = BlockIDOf(index + 1 < items_.size() ? items_[index + 1]->record : NULLHANDLE);
    head.ValueLength = item.length;
    head.Value = BlockIDOf(item.value);
    std::memcpy(p, &head, sizeof head);
    OSUnlockObject(item.record);
}

STATUS Note::Append(WORD itemFlags, std::string_view name, DHANDLE value, DWORD length, Item **added,
                    const TIMEDATE *modified) {
    auto item = std::make_unique<Item>();
    STATUS status = NewRecord(name, itemFlags, value, length, &item->record);
    if (status != NOERROR)
        return status;
    item->value = value;
    item->length = length;
    item->flags = itemFlags;
    item->name.assign(name);
    item->modified = modified ? *modified : Now();
    // Right even while earlier positions are stale: PositionOf starts its walk at this index and
    // meets the new item at once.
    item->position = items_.size();
    // The two indexes are filled before items_ takes ownership. A push_back that throws while
    // growing has not moved from item, so the catch block can still use it.
    try {
        if (items_.empty()) {
            items_.reserve(kItemsReserved);
            byRecord_.reserve(kItemsReserved);
        }
        byRecord_.emplace(item->record, item.get());
        // Appended last, so it is last of its name too.
        byName_[NameHash(item->name)].PushBack(item.get());
        items_.push_back(std::move(item));
    } catch (...) {
        // Undoes whatever part was done; erase and Unname both accept an item not filed yet. The
        // value block is not freed, as it is still the caller's.
        byRecord_.erase(item->record);
        Unname(*item);
        OSMemFree(item->record);
        throw;
    }
    Item &last = *items_.back();
    RegisterBlocks({last.record, last.value}, handle);
    // With three items present, the fourth goes to index 3 and the record at index 2 is rewritten
    // to point to it.
    if (items_.size() > 1)
        WriteRecord(items_.size() - 2); // the previous last record now leads here
    if (added)
        *added = &last;
    return NOERROR;
}

STATUS Note::AppendBytes(WORD itemFlags, std::string_view name, std::string_view bytes, Item **added,
                         const TIMEDATE *modified) {
    DHANDLE value = NULLHANDLE;
    STATUS status = NewBlock(bytes, &value);
    if (status != NOERROR)
        return status;
    status = Append(itemFlags, name, value, static_cast<DWORD>(bytes.size()), added, modified);
    // Append leaves the block with its caller on failure, and here that caller is this method.
    if (status != NOERROR)
        OSMemFree(value);
    return status;
}

// The indexes are cleared first because they need the record handle and the name: FreeItem resets
// the record to NULLHANDLE, and the erase from items_ destroys the Item, after which the item
// reference must not be used.
STATUS Note::Delete(size_t index) {
    if (index >= items_.size())
        return ERR_NOT_AN_ITEM;
    Item &item = *items_[index];
    byRecord_.erase(item.record);
    Unname(item);
    FreeItem(item);
    items_.erase(items_.begin() + static_cast<long>(index));
    // The items after it are numbered again only when asked for, or once
    // enough deletes make finding them slow.
    stale_ = std::min(stale_, index);
    // The 65th delete since the last numbering brings the count past 64 and renumbers, which
    // bounds how far PositionOf has to walk.
    if (++deletedSince_ > kDeletesBeforeRenumber)
        Renumber();
    // The record before the gap still points to the freed one; it is led on to the item now at
    // index, or ends the chain if the last item was deleted.
    if (index > 0)
        WriteRecord(index - 1);
    return NOERROR;
}

STATUS Note::Rename(size_t index, std::string_view name) {
    if (index >= items_.size())
        return ERR_NOT_AN_ITEM;
    Item &item = *items_[index];
    // Resized before anything else, so a refusal, such as for a locked record, leaves the item as
    // it was. The handle stays the same, so byRecord_ and BLOCKIDs given out remain valid.
    STATUS status = OSMemRealloc(item.record, static_cast<DWORD>(sizeof(ITEM_RECORD) + name.size() + 1));
    if (status != NOERROR)
        return status;
    auto *p = static_cast<unsigned char *>(OSLockObject(item.record));
    if (p == nullptr)
        return ERR_BAD_HANDLE;
    ITEM_RECORD head;
    std::memcpy(&head, p, sizeof head);
    head.NameLength = static_cast<WORD>(name.size());
    std::memcpy(p, &head, sizeof head);
    std::memcpy(p + sizeof head, name.data(), name.size());
    // Ends the new name: for "To" this is byte 86, right after the 84-byte head and two letters.
    p[sizeof head + name.size()] = 0;
    OSUnlockObject(item.record);
    Unname(item);
    item.name.assign(name);
    item.modified = Now();
    // Last of its new name too, as it is now last of the note.
    byName_[NameHash(item.name)].PushBack(&item);
    // The items after it move down one place, as after a delete.
    std::rotate(items_.begin() + static_cast<long>(index), items_.begin() + static_cast<long>(index) + 1,
                items_.end());
    stale_ = std::min(stale_, index);
    if (++deletedSince_ > kDeletesBeforeRenumber)
        Renumber();
    // PositionOf walks only downwards from the kept position, so the item that moved up to the end
    // must be given its new index here.
    item.position = items_.size() - 1;
    // Renaming B in A B C D gives A C D B. Three records then change: A leads to C, D leads to B,
    // and B ends the chain. C already leads to D. Renaming the last item just writes its
    // predecessor twice.
    if (index > 0)
        WriteRecord(index - 1);
    if (items_.size() > 1)
        WriteRecord(items_.size() - 2);
    WriteRecord(items_.size() - 1);
    return NOERROR;
}

// The index must be below Count(). The new block is made before the old one goes, so a failure
// keeps the old value, and bytes may even point into the old block.
STATUS Note::ReplaceValue(size_t index, std::string_view bytes) {
    DHANDLE value = NULLHANDLE;
    STATUS status = NewBlock(bytes, &value);
    if (status != NOERROR)
        return status;
    Item &item = *items_[index];
    // Both the copy written ahead and the source name the old bytes, so neither may outlive them.
    item.ahead.GiveBack();
    item.source.Clear();
    UnregisterBlocks({item.value});
    if (item.value != NULLHANDLE)
        OSMemFree(item.value);
    item.value = value;
    item.length = static_cast<DWORD>(bytes.size());
    item.modified = Now();
    RegisterBlocks({value}, handle);
    WriteRecord(index);
    return NOERROR;
}

STATUS Note::WriteAhead(WORD itemFlags, std::string_view value, AheadValue *ahead) const {
    *ahead = AheadValue();
    WORD type;
    if (!db || value.size() < sizeof type)
        return NOERROR;
    std::memcpy(&type, value.data(), sizeof type);
    // The type word is not part of what is stored apart, so a value of 1002 bytes is judged as
    // 1000 bytes of data.
    if (!Database::GoesApart(itemFlags, type, value.size() - sizeof type))
        return NOERROR;
    const STATUS status = db->WriteAheadValue(value.substr(sizeof type), &ahead->reference);
    if (status != NOERROR)
        return status;
    // Set last, because a non-null db is what tells that a copy exists to be given back.
    ahead->db = db;
    return NOERROR;
}

STATUS Note::Resize(size_t index, DWORD length) {
    Item &item = *items_[index];
    // The value must be in a block before its source is cleared below, since afterwards it could
    // no longer be read back.
    STATUS status = HoldValue(item);
    if (status != NOERROR)
        return status;
    DWORD allocated = 0;
    status = OSMemGetSize(item.value, &allocated);
    if (status != NOERROR)
        return status;
    item.ahead.GiveBack();
    item.source.Clear();
    // Compared with the block's real size, not item.length, because a caller may have resized the
    // block already; then only the new length needs recording.
    if (length != allocated) {
        status = OSMemRealloc(item.value, length);
        if (status != NOERROR)
            return status;
    }
    item.length = length;
    item.modified = Now();
    WriteRecord(index);
    return NOERROR;
}

STATUS Note::LockValue(const Item &item, std::string_view *bytes) const {
    STATUS status = HoldValue(item);
    if (status != NOERROR)
        return status;
    DWORD allocated = 0;
    status = OSMemGetSize(item.value, &allocated);
    if (status != NOERROR)
        return status;
    // The block may have been resized through its handle. With an item length of 10, a block of 6
    // bytes is refused, while one of 16 gives a view of its first 10.
    if (allocated < item.length)
        return ERR_ITEM_VALUE_TOO_SHORT;
    const void *p = OSLockObject(item.value);
    if (p == nullptr)
        return ERR_BAD_HANDLE;
    *bytes = std::string_view(static_cast<const char *>(p), item.length);
    return NOERROR;
}

STATUS Note::ReadValue(const Item &item, std::string *bytes) const {
    // The bytes go straight to the caller without a block being made, so reading does not make the
    // note hold the value.
    if (item.value == NULLHANDLE)
        return ReadSource(item, bytes);
    std::string_view value;
    const STATUS status = LockValue(item, &value);
    if (status != NOERROR)
        return status;
    bytes->assign(value);
    OSUnlockObject(item.value);
    return NOERROR;
}

STATUS Note::ReadSource(const Item &item, std::string *bytes) const {
    bytes->clear();
    // A damaged row must not make us allocate what it claims.
    if (item.source.Db() &&
        (item.length < sizeof item.type ||
         Database::ApartLength(item.source.Reference()) != item.length - sizeof item.type))
        return ERR_FILE_CORRUPT;
    bytes->resize(item.length);
    const STATUS status = ReadSourceInto(item, bytes->data());
    if (status != NOERROR)
        bytes->clear();
    return status;
}

STATUS Note::ReadSourceInto(const Item &item, char *bytes) const {
    if (!item.source.Db())
        return ERR_BAD_HANDLE;
    if (item.length < sizeof item.type)
        return ERR_FILE_CORRUPT;
    // Storage keeps the data without its type word. An item of length 1002 has its 1000 data bytes
    // read to offset 2, and the type from the item is put in front once they have passed the
    // checks.
    char *data = bytes + sizeof item.type;
    const size_t size = item.length - sizeof item.type;
    // The bytes must be the item's length and pass their CRC-32; their form
    // is checked too.
    if (Database::ApartLength(item.source.Reference()) != size)
        return ERR_FILE_CORRUPT;
    const STATUS status = item.source.Db()->ReadApartInto(item.source.Reference(), id, data, size);
    if (status != NOERROR)
        return status;
    // Any complaint about the form is reported as a corrupt file, since these bytes came from
    // storage and not from the caller.
    if (CheckValue(item.type, data, size) != NOERROR)
        return ERR_FILE_CORRUPT;
    std::memcpy(bytes, &item.type, sizeof item.type);
    return NOERROR;
}

STATUS Note::HoldValue(const Item &held) const {
    if (held.value != NULLHANDLE)
        return NOERROR;
    // Reading a value back is no change of the note: the item is the
    // note's own (never a const object), only the form it is kept in moves.
    Item &item = const_cast<Item &>(held);
    Note &self = const_cast<Note &>(*this);
    std::string bytes;
    STATUS status = ReadSource(item, &bytes);
    DHANDLE block = NULLHANDLE;
    if (status == NOERROR)
        status = NewBlock(bytes, &block);
    if (status != NOERROR)
        return status;
    item.value = block;
    // The source is kept along with the hash of the bytes as read, so DropValue can tell later
    // whether somebody has written into the block.
    item.source.hash = ItemHash(bytes);
    item.source.hashed = true;
    if (item.stored)
        item.storedHash = item.source.hash; // the stored value is the one read
    if (item.ahead.db && item.ahead.db == item.source.Db() &&
        item.ahead.reference == item.source.Reference()) {
        item.ahead.hash = item.source.hash; // the copy written ahead is the bytes read
        item.ahead.hashed = true;
    }
    RegisterBlocks({block}, handle);
    // The record's Value read 0 until now; it must name the new block.
    self.WriteRecord(PositionOf(item));
    return NOERROR;
}

STATUS Note::DropValue(Item &item, bool unchanged) {
    // The value stays when it cannot be read back, when there is no hash to compare with and the
    // caller does not vouch for it, or when it is too short for a type word.
    if (item.value == NULLHANDLE || !item.source.Db() || (!unchanged && !item.source.hashed) ||
        item.length < sizeof item.type)
        return NOERROR;
    std::string_view bytes;
    if (LockValue(item, &bytes) != NOERROR)
        return NOERROR;
    const bool same = unchanged || ItemHash(bytes) == item.source.hash;
    WORD type;
    std::memcpy(&type, bytes.data(), sizeof type);
    // The lock taken by LockValue must be released first, or MemFreeUnlessLocked would find the
    // block locked. The type was copied out before, because the item is its only holder once the
    // block is gone.
    OSUnlockObject(item.value);
    // A value written into in place since it was read or written is kept.
    if (!same)
        return NOERROR;
    const DHANDLE block = item.value;
    if (!MemFreeUnlessLocked(block))
        return NOERROR;
    UnregisterBlocks({block});
    item.value = NULLHANDLE;
    item.type = type;
    WriteRecord(PositionOf(item));
    return NOERROR;
}

WORD Note::DataType(const Item &item) const {
    if (item.length < 2)
        return 0;
    // A value not held answers from the item, so asking for the type does not read storage.
    if (item.value == NULLHANDLE)
        return item.type;
    const void *p = OSLockObject(item.value);
    if (p == nullptr)
        return 0;
    WORD type;
    std::memcpy(&type, p, sizeof type);
    OSUnlockObject(item.value);
    return type;
}

bool HeldToSummaryLimit(WORD type) {
    switch (type) {
    case DATATYPE_TEXT:
    case DATATYPE_TEXT_LIST:
    case DATATYPE_NUMBER:
    case DATATYPE_NUMBER_RANGE:
    case DATATYPE_TIME:
    case DATATYPE_TIME_RANGE:
        return true;
    default:
        return false;
    }
}

// The sum takes in summary items of all types, though only a new value of a limited type can be
// refused. A total of exactly MAXSUMMARYVALUES is accepted.
bool Note::SummaryRefused(WORD itemFlags, WORD type, DWORD length) const {
    if (!HeldToSummaryLimit(type) || !(itemFlags & ITEM_SUMMARY))
        return false;
    DWORD total = length;
    for (const auto &item : items_)
        if (item->flags & ITEM_SUMMARY)
            total += item->length;
    return total > MAXSUMMARYVALUES;
}

// Appends to whatever the note already holds, so a note without items is needed to end up with
// just the stored ones. A failure returns at once and leaves the items loaded before it in place.
STATUS Note::Load(std::vector<StoredItem> &stored) {
    for (StoredItem &s : stored) {
        if (s.unread) {
            // Held as its reference only, read when asked for.
            const size_t size = Database::ApartLength(s.apart);
            // Without a database or a length above 0 from the reference, the value could not be
            // read back later, so the row is refused now.
            if (!db || size == 0)
                return ERR_FILE_CORRUPT;
            Item *item = nullptr;
            STATUS status = Append(s.flags, s.name, NULLHANDLE, static_cast<DWORD>(sizeof s.type + size),
                                   &item, &s.modified);
            if (status != NOERROR)
                return status;
            item->type = s.type;
            item->source.Set(db, s.apart);
            // storedHash is not known yet; HoldValue fills it in when it reads the value.
            item->stored = true;
            continue;
        }
        // The block is the type word and the data, written straight in.
        const DWORD length = static_cast<DWORD>(sizeof s.type + s.data.size());
        DHANDLE value = NULLHANDLE;
        STATUS status = OSMemAlloc(0, length, &value);
        if (status != NOERROR)
            return status;
        char *p = static_cast<char *>(OSLockObject(value));
        if (p == nullptr) {
            OSMemFree(value);
            return ERR_BAD_HANDLE;
        }
        std::memcpy(p, &s.type, sizeof s.type);
        std::memcpy(p + sizeof s.type, s.data.data(), s.data.size());
        // Hashed before the block is appended, so storedHash describes the bytes as stored and not
        // what a caller writes into the block later.
        const size_t hash = HashBytes(std::string_view(p, length));
        OSUnlockObject(value);
        // Swapping with an empty string frees the buffer, whereas clear() may keep its capacity.
        std::string().swap(s.data);
        Item *item = nullptr;
        status = Append(s.flags, s.name, value, length, &item, &s.modified);
        if (status != NOERROR) {
            OSMemFree(value);
            return status;
        }
        item->stored = true;
        item->storedHash = hash;
    }
    return NOERROR;
}

// The source must be another note: appending to the list being walked would invalidate the loop.
// Each copy gets a block of its own and no source, even if the original was not held.
STATUS Note::CopyItems(const Note &from, const ValueRewrite &rewrite) {
    std::string read, rewritten;
    for (const auto &source : from.items_) {
        // A held value is copied straight from its block; one the source
        // does not hold is read back (and was read as stored).
        const bool held = source->value != NULLHANDLE;
        std::string_view bytes;
        STATUS status = held ? from.LockValue(*source, &bytes) : from.ReadValue(*source, &read);
        if (status != NOERROR)
            return status;
        if (!held)
            bytes = read;
        bool replaced = false;
        if (rewrite)
            status = rewrite(*source, bytes, &rewritten, &replaced);
        Item *item = nullptr;
        // A null time makes Append stamp a rewritten value with the present, while an unchanged
        // one keeps the time of its original.
        if (status == NOERROR)
            status = AppendBytes(source->flags, source->name, replaced ? std::string_view(rewritten) : bytes,
                                 &item, replaced ? nullptr : &source->modified);
        if (status == NOERROR) {
            // The copy stands for the same stored value: a rewritten one
            // differs from it, as any value changed after the copy would.
            item->stored = source->stored;
            // An item not held may have no storedHash yet, so it is taken from the bytes just
            // read. For a held one the block may have been changed, so the source's storedHash is
            // used instead.
            item->storedHash = held ? source->storedHash : ItemHash(bytes);
        }
        // The lock lasts until here because bytes points into the block during the rewrite and the
        // append. It is released before status is looked at, so failures release it too.
        if (held)
            OSUnlockObject(source->value);
        if (status != NOERROR)
            return status;
    }
    return NOERROR;
}

bool ParentUNID(const Note &note, UNIVERSALNOTEID *parent) {
    const long index = note.Find("$REF", false, 0);
    if (index < 0)
        return false;
    std::string bytes;
    if (note.ReadValue(note.At(static_cast<size_t>(index)), &bytes) != NOERROR)
        return false;
    WORD type, count;
    // The value is laid out as type (2 bytes), count (2 bytes), then the entries, so the first
    // entry starts at byte 4 and must be there in full.
    if (bytes.size() < 4 + sizeof *parent)
        return false;
    std::memcpy(&type, bytes.data(), sizeof type);
    std::memcpy(&count, bytes.data() + 2, sizeof count);
    if (type != DATATYPE_NOTEREF_LIST || count == 0)
        return false;
    std::memcpy(parent, bytes.data() + 4, sizeof *parent);
    return true;
}

size_t ItemHash(std::string_view bytes) {
    return HashBytes(bytes);
}

// ---- Handle tables -------------------------------------------------------

namespace {

struct Tables {
    std::mutex mutex;
    DWORD next = 0x60000001;
    std::unordered_map<DWORD, std::shared_ptr<DbEntry>> dbs;
    std::unordered_map<DWORD, std::shared_ptr<Note>> notes;
    std::unordered_map<DHANDLE, NOTEHANDLE> blocks;

    // The caller must hold mutex. Both tables are checked, so no open database and open note share
    // a handle. When the counter wraps, 0 is skipped because it stands for no handle.
    DWORD NewHandle() {
        while (next == 0 || dbs.count(next) || notes.count(next))
            ++next;
        return next++;
    }
};

// Built on first use and never destroyed, so notes closed while the process
// exits still find their tables.
Tables &TheTables() {
    // The language makes the first call initialise this once even when threads race for it.
    static Tables *tables = new Tables;
    return *tables;
}

// The entry of handle in one of the tables, or null; with take, the entry
// also leaves the table.
template <class Map> typename Map::mapped_type Lookup(Map Tables::*map, DWORD handle, bool take) {
    Tables &t = TheTables();
    std::lock_guard<std::mutex> hold(t.mutex);
    Map &entries = t.*map;
    auto found = entries.find(handle);
    if (found == entries.end())
        return nullptr;
    // A reference is taken before the erase, so the table's is not the last one. Otherwise ~Note
    // would run under the lock and UnregisterBlocks would lock the same non-recursive mutex again.
    auto entry = found->second;
    if (take)
        entries.erase(found);
    return entry;
}

} // namespace

DBHANDLE AddDb(std::shared_ptr<DbEntry> entry) {
    Tables &t = TheTables();
    std::lock_guard<std::mutex> hold(t.mutex);
    const DWORD handle = t.NewHandle();
    t.dbs.emplace(handle, std::move(entry));
    return handle;
}

std::shared_ptr<DbEntry> FindDb(DBHANDLE handle) {
    return Lookup(&Tables::dbs, handle, false);
}

std::shared_ptr<DbEntry> RemoveDb(DBHANDLE handle) {
    return Lookup(&Tables::dbs, handle, true);
}

// Paths are compared as plain strings, so both must be spelled alike.
bool IsDbOpen(const std::string &path) {
    Tables &t = TheTables();
    std::lock_guard<std::mutex> hold(t.mutex);
    for (const auto &[handle, entry] : t.dbs)
        if (!entry->directory && entry->path == path)
            return true;
    // An open note keeps its database in use even after the database handle has been removed.
    for (const auto &[handle, note] : t.notes)
        if (note->db && note->db->Path() == path)
            return true;
    return false;
}

NOTEHANDLE AddNote(std::shared_ptr<Note> note) {
    Tables &t = TheTables();
    std::lock_guard<std::mutex> hold(t.mutex);
    const DWORD handle = t.NewHandle();
    // Set under the lock and before the note enters the table, so no thread can find it without
    // its handle.
    note->handle = handle;
    t.notes.emplace(handle, std::move(note));
    return handle;
}

std::shared_ptr<Note> FindNote(NOTEHANDLE handle) {
    return Lookup(&Tables::notes, handle, false);
}

// The note is destroyed when the last shared_ptr goes, so a caller that got it from FindNote can
// finish with it.
std::shared_ptr<Note> RemoveNote(NOTEHANDLE handle) {
    return Lookup(&Tables::notes, handle, true);
}

STATUS CopyNote(const Note &source, const Note::ValueRewrite &rewrite, NOTEHANDLE *copyHandle) {
    *copyHandle = NULLHANDLE;
    // The responses handle is left out on purpose: both destructors would free the same block. The
    // releasedObjects stay with the source as well.
    auto copy = std::make_shared<Note>();
    copy->dbHandle = source.dbHandle;
    copy->access = source.access;
    copy->db = source.db;
    copy->objectsDb = source.objectsDb;
    copy->id = source.id;
    copy->oid = source.oid;
    copy->noteClass = source.noteClass;
    copy->flags = source.flags;
    copy->privileges = source.privileges;
    copy->created = source.created;
    copy->modified = source.modified;
    copy->added = source.added;
    copy->accessed = source.accessed;
    copy->unstoredObjects = source.unstoredObjects;
    // A copy of a note opened from its seal is as open as the note: it is
    // stored only sealed again, and reads the sealed files as the note does.
    copy->sealAttachmentKey = source.sealAttachmentKey;
    // Registered first, so that the copy's blocks are owned by its handle.
    const NOTEHANDLE handle = AddNote(copy);
    const STATUS status = copy->CopyItems(source, rewrite);
    if (status != NOERROR) {
        // Drops the table's reference; the local one goes on return, and the destructor then frees
        // the items copied so far.
        RemoveNote(handle);
        return status;
    }
    *copyHandle = handle;
    return NOERROR;
}

// Null handles are passed over, so callers can hand in an item's value without checking whether it
// is held. A block already filed gets the new owner.
void RegisterBlocks(std::initializer_list<DHANDLE> blocks, NOTEHANDLE owner) {
    Tables &t = TheTables();
    std::lock_guard<std::mutex> hold(t.mutex);
    for (DHANDLE block : blocks)
        if (block != NULLHANDLE)
            t.blocks[block] = owner;
}

void UnregisterBlocks(std::initializer_list<DHANDLE> blocks) {
    Tables &t = TheTables();
    std::lock_guard<std::mutex> hold(t.mutex);
    for (DHANDLE block : blocks)
        t.blocks.erase(block);
}

NOTEHANDLE BlockOwner(DHANDLE block) {
    Tables &t = TheTables();
    std::lock_guard<std::mutex> hold(t.mutex);
    auto found = t.blocks.find(block);
    return found == t.blocks.end() ? NULLHANDLE : found->second;
}

} // namespace folio::storage
