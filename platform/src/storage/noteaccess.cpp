// Notes as the formula engine sees them, and the hook that lets
// VDBComputeEvaluate evaluate on a note handle.
#include "storage/noteaccess.h"

#include <cstring>

#include "folio/status.h"
#include "folio/vdb.h"

namespace folio::storage {

namespace {

std::string ItemValue(const StoredItem &item) {
    std::string value(reinterpret_cast<const char *>(&item.type), sizeof item.type);
    value.append(item.data);
    return value;
}

STATUS CheckWrite(std::string_view name, size_t length) {
    if (CheckItemName(name) != NOERROR)
        return ERR_ITEM_NAME_TOO_LONG;
    if (length < 2)
        return ERR_ITEM_VALUE_TOO_SHORT;
    if (length > MAXITEMVALUE)
        return ERR_VALUE_TOO_BIG;
    return NOERROR;
}

WORD TypeOf(const void *value) {
    WORD type;
    std::memcpy(&type, value, sizeof type);
    return type;
}

} // namespace

// ---- Stored notes (searches) ---------------------------------------------

std::vector<StoredItem> &StoredNoteAccess::Own() {
    if (items_ != &own_) {
        own_ = *items_;
        items_ = &own_;
    }
    return own_;
}

bool StoredNoteAccess::ReadItem(std::string_view name, std::string *value) {
    for (const StoredItem &item : *items_) {
        if (SameItemName(item.name, name)) {
            *value = ItemValue(item);
            return true;
        }
    }
    return false;
}

STATUS StoredNoteAccess::WriteItem(std::string_view name, const void *value, size_t length) {
    const STATUS status = CheckWrite(name, length);
    if (status != NOERROR)
        return status;
    std::vector<StoredItem> &items = Own();
    StoredItem *first = nullptr;
    for (auto it = items.begin(); it != items.end();) {
        if (!SameItemName(it->name, name)) {
            ++it;
        } else if (first == nullptr) {
            first = &*it;
            ++it;
        } else {
            it = items.erase(it);
        }
    }
    if (first == nullptr) {
        items.emplace_back();
        first = &items.back();
        first->name.assign(name);
        first->flags = ITEM_SUMMARY;
    }
    first->type = TypeOf(value);
    first->data.assign(static_cast<const char *>(value) + 2, length - 2);
    return NOERROR;
}

STATUS StoredNoteAccess::DeleteItem(std::string_view name) {
    std::vector<StoredItem> &items = Own();
    for (auto it = items.begin(); it != items.end();)
        it = SameItemName(it->name, name) ? items.erase(it) : it + 1;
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
    return index >= 0 && note_->ReadValue(note_->At(static_cast<size_t>(index)), value) == NOERROR;
}

STATUS OpenNoteAccess::WriteItem(std::string_view name, const void *value, size_t length) {
    STATUS status = CheckWrite(name, length);
    if (status != NOERROR)
        return status;
    const std::string_view bytes(static_cast<const char *>(value), length);
    const long first = note_->Find(name, false, 0);
    if (first < 0) {
        // A written field is a summary item unless that would pass the limit.
        const WORD flags =
            note_->SummaryRefused(ITEM_SUMMARY, TypeOf(value), static_cast<DWORD>(length)) ? 0 : ITEM_SUMMARY;
        return note_->AppendBytes(flags, name, bytes, nullptr);
    }
    status = note_->ReplaceValue(static_cast<size_t>(first), bytes);
    for (long index = note_->Find(name, false, first + 1); status == NOERROR && index >= 0;
         index = note_->Find(name, false, index))
        status = note_->Delete(static_cast<size_t>(index));
    return status;
}

STATUS OpenNoteAccess::DeleteItem(std::string_view name) {
    for (long index = note_->Find(name, false, 0); index >= 0; index = note_->Find(name, false, index)) {
        const STATUS status = note_->Delete(static_cast<size_t>(index));
        if (status != NOERROR)
            return status;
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
