// Notes as the formula engine sees them, and the hook that lets
// VDBComputeEvaluate evaluate on a note handle.
#include "storage/noteaccess.h"

#include <algorithm>
#include <cstring>

#include "core/ascii.h"
#include "folio/status.h"
#include "folio/vdb.h"

namespace folio::storage {

namespace {

// Lets a formula read, write and delete a note's items by name, over a search's stored items or
// over an open note. In both, an item's value travels as one run of bytes, a two-byte type word
// and then the data, and a write is checked before anything changes. The stored side shares the
// search's items until the first change, then works on its own copy through a name index that must
// follow every move of an item. The open side changes the note itself and keeps a running total of
// summary bytes beside it. A static initializer hands the formula engine the function that turns a
// note handle into such an access.
std::string ItemValue(const StoredItem &item) {
    std::string value(reinterpret_cast<const char *>(&item.type), sizeof item.type);
    value.append(item.data);
    return value;
}

STATUS CheckWrite(std::string_view name, size_t length) {
    if (CheckItemName(name) != NOERROR)
        return ERR_ITEM_NAME_TOO_LONG;
    // The type word alone is a valid value with empty data. Writers rely on this check: TypeOf
    // reads two bytes, and length - 2 would wrap round for a length of 1.
    if (length < 2)
        return ERR_ITEM_VALUE_TOO_SHORT;
    if (length > MAXITEMVALUE)
        return ERR_VALUE_TOO_BIG;
    return NOERROR;
}

// Copies the bytes out because the value need not be aligned for a WORD.
WORD TypeOf(const void *value) {
    WORD type;
    std::memcpy(&type, value, sizeof type);
    return type;
}

} // namespace

// ---- Stored notes (searches) ---------------------------------------------

namespace {

// The key has to treat names as equal exactly when SameItemName does, since the index and the
// scans are used for the same items.
std::string NameKey(std::string_view name) {
    std::string key(name);
    for (char &c : key)
        c = AsciiLower(c);
    return key;
}

} // namespace

// Changes go through here first. The copy is made once; later calls find items_ already pointing
// at own_ and keep the earlier writes.
std::vector<StoredItem> &StoredNoteAccess::Own() {
    if (items_ != &own_) {
        own_ = *items_;
        items_ = &own_;
        Index();
    }
    return own_;
}

// emplace leaves an existing key alone, so the lowest position wins. Names "A", "b", "a" give
// first_ a=0, b=1, and twice_ holds a.
void StoredNoteAccess::Index() {
    first_.clear();
    twice_.clear();
    for (size_t i = 0; i < own_.size(); ++i)
        if (!first_.emplace(NameKey(own_[i].name), i).second)
            twice_.insert(NameKey(own_[i].name));
}

bool StoredNoteAccess::ReadItem(std::string_view name, std::string *value) {
    if (items_ == &own_) {
        auto found = first_.find(NameKey(name));
        if (found == first_.end())
            return false;
        *value = ItemValue(own_[found->second]);
        return true;
    }
    // Nothing has been changed yet, so no index exists and the shared items are searched in order;
    // the first match wins here too.
    for (const StoredItem &item : *items_) {
        if (SameItemName(item.name, name)) {
            *value = ItemValue(item);
            return true;
        }
    }
    return false;
}

STATUS StoredNoteAccess::WriteItem(std::string_view name, const void *value, size_t length) {
    // Checked before Own(), so a refused write does not cost a copy of the items.
    const STATUS status = CheckWrite(name, length);
    if (status != NOERROR)
        return status;
    std::vector<StoredItem> &items = Own();
    const std::string key = NameKey(name);
    if (twice_.count(key)) {
        // The first keeps its place and takes the value; the others go.
        const size_t keep = first_[key];
        size_t at = keep + 1;
        for (size_t i = keep + 1; i < items.size(); ++i)
            if (!SameItemName(items[i].name, name))
                items[at++] = std::move(items[i]);
        items.resize(at);
        Index();
    }
    auto found = first_.find(key);
    if (found == first_.end()) {
        // The size before the append is the new item's position: with four items it is 4. The key
        // is lower case, while the item keeps the caller's spelling.
        found = first_.emplace(key, items.size()).first;
        items.emplace_back();
        items.back().name.assign(name);
        items.back().flags = ITEM_SUMMARY;
    }
    // An item that was already there keeps its name and flags; only type and data change. A length
    // of 10 stores 8 data bytes.
    StoredItem &item = items[found->second];
    item.type = TypeOf(value);
    item.data.assign(static_cast<const char *>(value) + 2, length - 2);
    return NOERROR;
}

STATUS StoredNoteAccess::DeleteItem(std::string_view name) {
    std::vector<StoredItem> &items = Own();
    const std::string key = NameKey(name);
    if (!first_.count(key))
        return NOERROR;
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const StoredItem &item) { return SameItemName(item.name, name); }),
                items.end());
    // Erasing shifts the later items, so the old positions in first_ would name wrong items.
    Index();
    return NOERROR;
}

bool StoredNoteAccess::GetTime(formula::NoteTime which, TIMEDATE *time) {
    switch (which) {
    case formula::NoteTime::Created:
        *time = row_.created;
        return true;
    case formula::NoteTime::Modified:
        *time = row_.modified;
        return true;
    case formula::NoteTime::Accessed:
        *time = row_.accessed;
        return true;
    }
    return false;
}

bool StoredNoteAccess::GetUNID(UNIVERSALNOTEID *unid) {
    *unid = UnidOf(row_.oid);
    return true;
}

// ---- Open notes ----------------------------------------------------------

bool OpenNoteAccess::ReadItem(std::string_view name, std::string *value) {
    const long index = note_->Find(name, false, 0);
    // A value that cannot be read is answered like a missing item.
    return index >= 0 && note_->ReadValue(note_->At(static_cast<size_t>(index)), value) == NOERROR;
}

size_t &OpenNoteAccess::SummaryBytes() {
    // Only a different item count causes a recount, so code that changes an item's length must
    // adjust the total itself.
    if (countedItems_ != note_->Count()) {
        summaryBytes_ = 0;
        for (size_t i = 0; i < note_->Count(); ++i)
            if (note_->At(i).flags & ITEM_SUMMARY)
                summaryBytes_ += note_->At(i).length;
        countedItems_ = note_->Count();
    }
    return summaryBytes_;
}

// Takes the item out of the count (before it goes or changes).
void OpenNoteAccess::Uncount(size_t index) {
    const Item &item = note_->At(index);
    if (item.flags & ITEM_SUMMARY)
        SummaryBytes() -= item.length;
}

STATUS OpenNoteAccess::WriteItem(std::string_view name, const void *value, size_t length) {
    STATUS status = CheckWrite(name, length);
    if (status != NOERROR)
        return status;
    const std::string_view bytes(static_cast<const char *>(value), length);
    size_t &summary = SummaryBytes();
    const long first = note_->Find(name, false, 0);
    if (first < 0) {
        // A written field is a summary item unless that would pass the
        // limit (as Note::SummaryRefused judges it).
        const bool refused = HeldToSummaryLimit(TypeOf(value)) && summary + length > MAXSUMMARYVALUES;
        // Passing the limit does not fail the write: the item is added without the summary flag
        // and stays out of the total.
        const WORD flags = refused ? 0 : ITEM_SUMMARY;
        status = note_->AppendBytes(flags, name, bytes, nullptr);
        if (status == NOERROR && flags)
            summary += length;
        // Keeps the count in step with the appended item; after a failure the impossible count
        // forces a recount.
        countedItems_ = status == NOERROR ? countedItems_ + 1 : ~size_t(0);
        return status;
    }
    // The old length must leave the total before ReplaceValue changes it; the new one is read back
    // afterwards.
    Uncount(static_cast<size_t>(first));
    status = note_->ReplaceValue(static_cast<size_t>(first), bytes);
    if (note_->At(static_cast<size_t>(first)).flags & ITEM_SUMMARY)
        summary += note_->At(static_cast<size_t>(first)).length;
    // Removes the later items of the same name. The search resumes at the deleted index because
    // the next item has moved into it: with matches at 5 and 7, deleting 5 puts the other at 6.
    for (long index = note_->Find(name, false, first + 1); status == NOERROR && index >= 0;
         index = note_->Find(name, false, index)) {
        Uncount(static_cast<size_t>(index));
        status = note_->Delete(static_cast<size_t>(index));
        // Without this the next Uncount could see a different count and walk all the items again.
        --countedItems_;
    }
    if (status != NOERROR)
        countedItems_ = ~size_t(0); // counted again at the next write
    return status;
}

// Deleting a name the note lacks succeeds. A failure part way leaves the earlier matches deleted.
STATUS OpenNoteAccess::DeleteItem(std::string_view name) {
    for (long index = note_->Find(name, false, 0); index >= 0; index = note_->Find(name, false, index)) {
        Uncount(static_cast<size_t>(index));
        const STATUS status = note_->Delete(static_cast<size_t>(index));
        if (status != NOERROR) {
            countedItems_ = ~size_t(0);
            return status;
        }
        --countedItems_;
    }
    return NOERROR;
}

bool OpenNoteAccess::GetTime(formula::NoteTime which, TIMEDATE *time) {
    switch (which) {
    case formula::NoteTime::Created:
        *time = note_->created;
        return true;
    case formula::NoteTime::Modified:
        *time = note_->modified;
        // With a note id of 0 the time is filled in but reported as not available; only the
        // creation time is given regardless.
        return note_->id != 0;
    case formula::NoteTime::Accessed:
        *time = note_->accessed;
        return note_->id != 0;
    }
    return false;
}

bool OpenNoteAccess::GetUNID(UNIVERSALNOTEID *unid) {
    *unid = UnidOf(note_->oid);
    return true;
}

bool OpenNoteAccess::IsResponse() {
    UNIVERSALNOTEID parent;
    return ParentUNID(*note_, &parent);
}

namespace {

STATUS OpenForFormula(NOTEHANDLE handle, std::unique_ptr<formula::NoteAccess> *access) {
    try {
        // The access shares ownership, so the Note object lives at least as long as the access
        // does.
        std::shared_ptr<Note> note = FindNote(handle);
        if (!note)
            return ERR_BAD_HANDLE;
        *access = std::make_unique<OpenNoteAccess>(std::move(note));
        return NOERROR;
    } catch (const std::bad_alloc &) {
        return ERR_MEMORY;
    }
}

// The formula engine keeps the opener in a constant-initialised atomic, so
// setting it from a static initializer is safe in any order.
[[maybe_unused]] const bool kOpenerSet = (formula::SetNoteOpener(&OpenForFormula), true);

} // namespace

} // namespace folio::storage
