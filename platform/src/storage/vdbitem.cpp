// The item functions of folio/vdb.h.
#include <algorithm>
#include <cstring>
#include <string>

#include "acl/enforce.h"
#include "folio/os.h"
#include "folio/vdb.h"
#include "storage/api.h"
#include "storage/values.h"

using namespace folio::storage;

namespace {

// A null name is refused before a string_view is made from it, with the status VDBItemDelete also
// gives for a missing name. Callers run this before building their own view of the name, so that
// view never starts from null.
STATUS CheckName(const char *name, size_t length) {
    return name == nullptr ? ERR_ITEM_NAME_TOO_LONG : CheckItemName(std::string_view(name, length));
}

// Undoes an OSLockBlock when the scope ends.
class BlockLock {
public:
    // The lock may fail, in which case Get() returns null. Callers must test it before reading,
    // and the destructor then has nothing to undo.
    explicit BlockLock(BLOCKID id) : id_(id), p_(static_cast<const char *>(OSLockBlock(id))) {}
    ~BlockLock() {
        if (p_)
            OSUnlockBlock(id_);
    }
    // Not copyable, because two objects holding the same lock would each unlock the block.
    BlockLock(const BlockLock &) = delete;
    BlockLock &operator=(const BlockLock &) = delete;
    const char *Get() const { return p_; }
    // Ends the lock early, for a block that is about to be handed to a note. Clearing p_ keeps the
    // destructor from unlocking a second time, and pointers taken from Get() must not be used
    // afterwards.
    void Release() {
        if (p_)
            OSUnlockBlock(id_);
        p_ = nullptr;
    }

private:
    // Needed for the unlock, which goes by block and not by address.
    BLOCKID id_;
    // Null when the lock failed or was released, so it also tells whether an unlock is still due.
    const char *p_;
};

// The item's outputs; a value BLOCKID asked for is read back first when the
// note does not hold the value.
STATUS FillInfo(const Note &note, const Item &item, BLOCKID *retItem, WORD *retType, BLOCKID *retValue,
                DWORD *retLength) {
    // Runs before any output is written, so a failed read leaves the caller with the outputs
    // ClearInfo has zeroed. When retValue is null the value is not read back, which keeps queries
    // for type or length from loading it.
    if (retValue) {
        if (const STATUS status = note.HoldValue(item))
            return status;
    }
    if (retItem)
        *retItem = BlockIDOf(item.record);
    if (retType)
        *retType = note.DataType(item);
    // Must come after HoldValue, since item.value is null while the note does not hold the value.
    if (retValue)
        *retValue = BlockIDOf(item.value);
    if (retLength)
        *retLength = item.length;
    return NOERROR;
}

// Zeroes the outputs up front so that every later error return leaves them defined. Outputs the
// caller did not ask for are null and skipped.
void ClearInfo(BLOCKID *retItem, WORD *retType, BLOCKID *retValue, DWORD *retLength) {
    if (retItem)
        *retItem = BLOCKID{};
    if (retType)
        *retType = 0;
    if (retValue)
        *retValue = BLOCKID{};
    if (retLength)
        *retLength = 0;
}

// Shared search of VDBItemInfo, which passes a null prev to start at the first item, and
// VDBItemInfoNext, which continues behind prev. Each step finds its place again from the BLOCKID
// alone, so prev must still be an item of this note, else the search ends with ERR_NOT_AN_ITEM.
STATUS FindFrom(NOTEHANDLE handle, const BLOCKID *prev, const char *name, WORD nameLength, BLOCKID *retItem,
                WORD *retType, BLOCKID *retValue, DWORD *retLength) {
    ClearInfo(retItem, retType, retValue, retLength);
    std::shared_ptr<Note> note;
    STATUS status = LookupNote(handle, &note);
    if (status != NOERROR)
        return status;
    size_t from = 0;
    if (prev) {
        const long index = note->IndexOf(*prev);
        if (index < 0)
            return ERR_NOT_AN_ITEM;
        // Find includes its start index, so the search begins one behind prev: with prev at index
        // 4 it starts at 5. Without the step it could return prev again and a caller's loop would
        // not end.
        from = static_cast<size_t>(index) + 1;
    }
    // A null or empty name matches every item, which lets a caller walk the whole note. The view
    // is then built empty, not from the null pointer.
    const bool anyName = name == nullptr || nameLength == 0;
    const long found =
        note->Find(anyName ? std::string_view() : std::string_view(name, nameLength), anyName, from);
    if (found < 0)
        return ERR_ITEM_NOT_FOUND;
    return FillInfo(*note, note->At(static_cast<size_t>(found)), retItem, retType, retValue, retLength);
}

// How an append treats the caller's value.
struct AppendMode {
    // The defaults are the mode of VDBItemAppendByBLOCKID; the other entry points change only what
    // differs.
    bool takeOver = true;     // the note may take the block over
    bool checkSummary = true; // refused past the summary limit
    bool writeAhead = false;  // a large value is written to the object file now
};

// Writes the value ahead for the item about to be appended, when the
// handle's user may add bytes to the database at all (the store checks
// the rest); a value that cannot be written ahead is left to the store.
AheadValue WriteAheadIfAllowed(const Note &note, WORD flags, std::string_view value) {
    AheadValue ahead;
    // The access check comes first, so nothing reaches the object file for a user who may not add
    // to it. A note without a database has nowhere to write. After a failed write the result is
    // reset to empty, and the caller goes on with an ordinary append.
    if (note.db && folio::acl::CheckNewObject(note.access) == NOERROR &&
        note.WriteAhead(flags, value, &ahead) != NOERROR)
        ahead = AheadValue();
    return ahead;
}

// Appends an item whose value lies in a caller's block: copied when the
// block belongs to an open note, starts inside its pool, or the mode does
// not take it over; otherwise the note takes the block over once the append
// succeeds.
STATUS AppendFromBlock(NOTEHANDLE handle, WORD flags, const char *name, WORD nameLength, BLOCKID value,
                       DWORD length, AppendMode mode, BLOCKID *retItem) {
    // Cleared before the first check, so each error return leaves an empty BLOCKID.
    if (retItem)
        *retItem = BLOCKID{};
    std::shared_ptr<Note> note;
    STATUS status = LookupNote(handle, &note);
    if (status != NOERROR)
        return status;
    status = CheckName(name, nameLength);
    if (status != NOERROR)
        return status;
    const std::string_view itemName(name, nameLength);
    Item *added = nullptr;
    // No block and no length stand for an item without data: it is stored as the bare two-byte
    // type word DATATYPE_COMPOSITE. A real block with a length below 2 is refused further down,
    // because a value must at least hold its type.
    if (value.pool == NULLHANDLE && length < 2) {
        const WORD empty = DATATYPE_COMPOSITE;
        status = note->AppendBytes(flags, itemName,
                                   std::string_view(reinterpret_cast<const char *>(&empty), 2), &added);
    } else {
        if (length < 2)
            return ERR_ITEM_VALUE_TOO_SHORT;
        if (length > MAXITEMVALUE)
            return ERR_VALUE_TOO_BIG;
        DWORD size = 0;
        status = OSMemGetSize(value.pool, &size);
        if (status != NOERROR)
            return status;
        // The start is tested first, so size - value.block cannot wrap below zero, and adding
        // block and length, which could overflow, is avoided. With a size of 100 and a start of
        // 40, a length of 60 passes and 61 is refused.
        if (value.block > size || length > size - value.block)
            return ERR_BAD_PARAMETER; // the value would reach beyond its block
        BlockLock lock(value);
        if (lock.Get() == nullptr)
            return ERR_BAD_HANDLE;
        WORD type;
        // Copied bytewise, since the value may start at any offset and need not be aligned for a
        // WORD.
        std::memcpy(&type, lock.Get(), sizeof type);
        // The data to check begins behind the type word: a length of 12 leaves 10 bytes, and a
        // length of 2 leaves none.
        status = CheckValue(type, lock.Get() + 2, length - 2);
        if (status != NOERROR)
            return status;
        if (mode.checkSummary && note->SummaryRefused(flags, type, length))
            return ERR_SUMMARY_TOO_BIG;
        // The write ahead has to happen while the block is still locked, as it reads the caller's
        // bytes directly. It stays empty when the mode does not ask for it or the write did not
        // succeed.
        AheadValue ahead;
        if (mode.writeAhead)
            ahead = WriteAheadIfAllowed(*note, flags, std::string_view(lock.Get(), length));
        // Append takes a pool and a length but no offset, so only a value at the very start of its
        // pool can be taken over. A block that an open note already owns must be copied too, or
        // two notes would own the same memory.
        const bool copy = !mode.takeOver || value.block != 0 || BlockOwner(value.pool) != NULLHANDLE;
        if (copy) {
            // The lock is kept until the scope ends, because the view points into the caller's
            // block.
            status = note->AppendBytes(flags, itemName, std::string_view(lock.Get(), length), &added);
        } else {
            // The note receives the block unlocked. Nothing below may use lock.Get() after this.
            lock.Release();
            status = note->Append(flags, itemName, value.pool, length, &added);
        }
        // A failed append leaves no item to refer to the bytes written ahead, so they are handed
        // back here.
        if (status != NOERROR) {
            ahead.GiveBack();
        } else if (ahead.db) {
            // The note reads the value back from the copy when it is next
            // needed, and holds none of its bytes until then.
            added->source.Set(ahead.db, ahead.reference);
            added->ahead = std::move(ahead);
            status = note->DropValue(*added, true); // the bytes just written ahead
            if (status == NOERROR && added->value != NULLHANDLE) {
                // Kept (somebody holds the block locked): the bytes are
                // hashed now, as a value the note holds always is.
                std::string_view held;
                // A locked block may still be changed by its holder, so the hash is taken from
                // what the block contains now. LockValue is paired with the unlock below, after
                // the view was last used.
                status = note->LockValue(*added, &held);
                if (status == NOERROR) {
                    added->source.hash = added->ahead.hash = ItemHash(held);
                    added->source.hashed = added->ahead.hashed = true;
                    OSUnlockObject(added->value);
                }
            }
        }
    }
    // Filled in only when every step succeeded; otherwise the caller keeps the empty BLOCKID set
    // at the start.
    if (status == NOERROR && retItem)
        retItem->pool = added->record;
    return status;
}

} // namespace

extern "C" {

FOLIO_API STATUS VDBItemInfo(NOTEHANDLE note, const char *name, WORD nameLength, BLOCKID *retItem,
                             WORD *retDataType, BLOCKID *retValue, DWORD *retValueLength) {
    return Guarded([&]() -> STATUS {
        return FindFrom(note, nullptr, name, nameLength, retItem, retDataType, retValue, retValueLength);
    });
}

FOLIO_API STATUS VDBItemInfoNext(NOTEHANDLE note, BLOCKID prev, const char *name, WORD nameLength,
                                 BLOCKID *retItem, WORD *retDataType, BLOCKID *retValue,
                                 DWORD *retValueLength) {
    return Guarded([&]() -> STATUS {
        // The address of prev is what tells FindFrom to continue, not start over; prev is a
        // by-value parameter, so the caller's BLOCKID is not changed.
        return FindFrom(note, &prev, name, nameLength, retItem, retDataType, retValue, retValueLength);
    });
}

FOLIO_API STATUS VDBItemQuery(NOTEHANDLE note, BLOCKID item, char *name, WORD nameSize, WORD *retNameLength,
                              WORD *retFlags, WORD *retDataType, BLOCKID *retValue, DWORD *retValueLength) {
    return Guarded([&]() -> STATUS {
        // The item itself is an input here, so there is no item output to clear.
        ClearInfo(nullptr, retDataType, retValue, retValueLength);
        if (retNameLength)
            *retNameLength = 0;
        if (retFlags)
            *retFlags = 0;
        std::shared_ptr<Note> n;
        size_t index = 0;
        STATUS status = LookupItem(note, item, &n, &index);
        if (status != NOERROR)
            return status;
        const Item &found = n->At(index);
        status = FillInfo(*n, found, nullptr, retDataType, retValue, retValueLength);
        if (status != NOERROR)
            return status;
        if (retFlags)
            *retFlags = found.flags;
        if (retNameLength)
            *retNameLength = static_cast<WORD>(found.name.size());
        // The name comes last, so on ERR_BUFFER_TOO_SMALL the length, flags and value outputs are
        // already filled in and the caller can retry with a buffer that fits. A null name asks for
        // no copy.
        if (name != nullptr) {
            if (nameSize < found.name.size())
                return ERR_BUFFER_TOO_SMALL;
            std::memcpy(name, found.name.data(), found.name.size());
            // The terminator is added only when there is room. For a name of 5 characters, a size
            // of 4 is refused, 5 gives the characters without a terminator, and 6 gives them with
            // one. Callers should go by retNameLength.
            if (nameSize > found.name.size())
                name[found.name.size()] = '\0';
        }
        return NOERROR;
    });
}

FOLIO_API STATUS VDBItemAppend(NOTEHANDLE note, WORD flags, const char *name, WORD nameLength, WORD dataType,
                               const void *value, DWORD valueLength) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Note> n;
        STATUS status = LookupNote(note, &n);
        if (status != NOERROR)
            return status;
        status = CheckName(name, nameLength);
        if (status != NOERROR)
            return status;
        // Two bytes of the limit are kept for the type word put in front of the value. The test
        // also has to precede valueLength + 2 below, which would wrap for a length near the top of
        // a DWORD.
        if (valueLength > MAXITEMVALUE - 2)
            return ERR_VALUE_TOO_BIG;
        if (value == nullptr && valueLength != 0)
            return ERR_BAD_PARAMETER;
        status = CheckValue(dataType, value, valueLength);
        if (status != NOERROR)
            return status;
        if (n->SummaryRefused(flags, dataType, valueLength + 2))
            return ERR_SUMMARY_TOO_BIG;
        // A stored value is the type word followed by the data, so 10 bytes of data become a value
        // of 12.
        std::string bytes(reinterpret_cast<const char *>(&dataType), sizeof dataType);
        if (valueLength != 0)
            bytes.append(static_cast<const char *>(value), valueLength);
        return n->AppendBytes(flags, std::string_view(name, nameLength), bytes, nullptr);
    });
}

FOLIO_API STATUS VDBItemAppendByBLOCKID(NOTEHANDLE note, WORD flags, const char *name, WORD nameLength,
                                        BLOCKID value, DWORD valueLength, BLOCKID *retItem) {
    return Guarded([&]() -> STATUS {
        return AppendFromBlock(note, flags, name, nameLength, value, valueLength, AppendMode(), retItem);
    });
}

FOLIO_API STATUS VDBItemAppendWrittenAhead(NOTEHANDLE note, WORD flags, const char *name, WORD nameLength,
                                           BLOCKID value, DWORD valueLength, BLOCKID *retItem) {
    return Guarded([&]() -> STATUS {
        AppendMode mode;
        mode.writeAhead = true;
        return AppendFromBlock(note, flags, name, nameLength, value, valueLength, mode, retItem);
    });
}

FOLIO_API STATUS VDBItemAppendObject(NOTEHANDLE note, WORD flags, const char *name, WORD nameLength,
                                     BLOCKID value, DWORD valueLength, BOOL own) {
    return Guarded([&]() -> STATUS {
        AppendMode mode;
        // Without own the value is copied and the block stays the caller's. With own the block may
        // still be copied, under the conditions in AppendFromBlock, and the caller then still has
        // it.
        mode.takeOver = own != FALSE;
        mode.checkSummary = false;
        return AppendFromBlock(note, flags, name, nameLength, value, valueLength, mode, nullptr);
    });
}

FOLIO_API STATUS VDBItemDropValue(NOTEHANDLE note, BLOCKID item) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Note> n;
        size_t index = 0;
        STATUS status = LookupItem(note, item, &n, &index);
        return status != NOERROR ? status : n->DropValue(n->At(index));
    });
}

FOLIO_API STATUS VDBItemCopyValue(NOTEHANDLE note, BLOCKID item, void *buffer, DWORD bufferSize,
                                  DWORD *retLength) {
    return Guarded([&]() -> STATUS {
        if (retLength)
            *retLength = 0;
        std::shared_ptr<Note> n;
        size_t index = 0;
        STATUS status = LookupItem(note, item, &n, &index);
        if (status != NOERROR)
            return status;
        // The length is reported before the size test, so a caller can pass a bufferSize of 0 to
        // learn how much room is needed. It counts the type word as well.
        const Item &found = n->At(index);
        if (retLength)
            *retLength = found.length;
        if (found.length > bufferSize)
            return ERR_BUFFER_TOO_SMALL;
        // An empty value succeeds even with a null buffer, which is why this test precedes the one
        // on buffer.
        if (found.length == 0)
            return NOERROR;
        if (buffer == nullptr)
            return ERR_BAD_PARAMETER;
        // A value the note does not hold is read straight into the buffer.
        if (found.value == NULLHANDLE)
            return n->ReadSourceInto(found, static_cast<char *>(buffer));
        std::string bytes;
        status = n->ReadValue(found, &bytes);
        if (status != NOERROR)
            return status;
        // Bounded by found.length, the figure that was compared with bufferSize, in case the bytes
        // read are of another length.
        std::memcpy(buffer, bytes.data(), std::min<size_t>(bytes.size(), found.length));
        return NOERROR;
    });
}

FOLIO_API STATUS VDBItemDeleteByBLOCKID(NOTEHANDLE note, BLOCKID item) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Note> n;
        STATUS status = LookupNote(note, &n);
        if (status != NOERROR)
            return status;
        const long index = n->IndexOf(item);
        return index < 0 ? ERR_NOT_AN_ITEM : n->Delete(static_cast<size_t>(index));
    });
}

FOLIO_API STATUS VDBItemRenameByBLOCKID(NOTEHANDLE note, BLOCKID item, const char *name, WORD nameLength,
                                        BLOCKID *retItem) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Note> n;
        size_t index = 0;
        STATUS status = LookupItem(note, item, &n, &index);
        if (status != NOERROR)
            return status;
        if (retItem)
            *retItem = BLOCKID{};
        status = CheckName(name, nameLength);
        if (status != NOERROR)
            return status;
        // The item comes last under its new name, as an append would place
        // it, and its value block goes with it: nothing is copied. A record
        // somebody holds locked cannot take the new name where it is: the
        // item is then appended anew and the old one deleted.
        status = n->Rename(index, std::string_view(name, nameLength));
        if (status == NOERROR) {
            // Rename has moved the item to the end, so its old index no longer names it and the
            // last item is the one to return.
            if (retItem)
                retItem->pool = n->At(n->Count() - 1).record;
            return NOERROR;
        }
        if (status != ERR_BLOCK_LOCKED)
            return status;
        // The append goes to the end, so index still names the old item for the delete below. Both
        // old and renamed are used after the list has changed, so items must keep their address
        // when others are added or deleted.
        Item &old = n->At(index);
        Item *renamed = nullptr;
        status = n->Append(old.flags, std::string_view(name, nameLength), old.value, old.length, &renamed);
        if (status != NOERROR)
            return status;
        old.value = NULLHANDLE; // now the renamed item's: the delete leaves it alone
        renamed->type = old.type;
        // The written-ahead copy follows the value, and the old item is left with an empty one so
        // that its delete finds nothing to give back.
        renamed->ahead = std::move(old.ahead);
        old.ahead = AheadValue();
        // When the note does not hold the value, old.value was null and the source is the only way
        // to the bytes, so it must move before the old item is deleted.
        renamed->source = std::move(old.source);
        status = n->Delete(index);
        if (status != NOERROR)
            return status;
        if (retItem)
            retItem->pool = renamed->record;
        return NOERROR;
    });
}

FOLIO_API STATUS VDBItemDelete(NOTEHANDLE note, const char *name, WORD nameLength) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Note> n;
        STATUS status = LookupNote(note, &n);
        if (status != NOERROR)
            return status;
        // An empty name means any item in the searches above, but here it is refused, so a missing
        // name cannot delete the whole note.
        if (name == nullptr || nameLength == 0)
            return ERR_ITEM_NAME_TOO_LONG;
        const std::string_view itemName(name, nameLength);
        bool deleted = false;
        // The search resumes at the index just deleted, not behind it, because the next item may
        // have moved into that place. Going on at index + 1 would skip the second of two
        // neighbours with the same name.
        for (long index = n->Find(itemName, false, 0); index >= 0; index = n->Find(itemName, false, index)) {
            status = n->Delete(static_cast<size_t>(index));
            if (status != NOERROR)
                return status;
            deleted = true;
        }
        return deleted ? NOERROR : ERR_ITEM_NOT_FOUND;
    });
}

FOLIO_API STATUS VDBItemRealloc(BLOCKID item, BLOCKID *value, DWORD newLength) {
    return Guarded([&]() -> STATUS {
        // There is no note handle here: the note is found as the owner of the item's pool, and
        // IndexOf then confirms that the BLOCKID names one of its items.
        std::shared_ptr<Note> note = FindNote(BlockOwner(item.pool));
        if (!note)
            return ERR_NOT_AN_ITEM;
        const long index = note->IndexOf(item);
        if (index < 0)
            return ERR_NOT_AN_ITEM;
        // The length includes the type word, so 2 is the smallest value, one with a type and no
        // data.
        if (newLength < 2)
            return ERR_ITEM_VALUE_TOO_SHORT;
        if (newLength > MAXITEMVALUE)
            return ERR_VALUE_TOO_BIG;
        STATUS status = note->Resize(static_cast<size_t>(index), newLength);
        if (status != NOERROR)
            return status;
        // Read again after the resize, since the value's block may be a different one now. Callers
        // must go on with this BLOCKID and not an earlier one.
        if (value)
            *value = BlockIDOf(note->At(static_cast<size_t>(index)).value);
        return NOERROR;
    });
}

FOLIO_API STATUS VDBItemGetModifiedTimeByBLOCKID(NOTEHANDLE note, BLOCKID item, DWORD flags,
                                                 TIMEDATE *retTime) {
    (void)flags;
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Note> n;
        STATUS status = LookupNote(note, &n);
        if (status != NOERROR)
            return status;
        if (retTime == nullptr)
            return ERR_BAD_PARAMETER;
        // retTime is written only once the item is found, so on an error the caller's time is
        // unchanged.
        const long index = n->IndexOf(item);
        if (index < 0)
            return ERR_NOT_AN_ITEM;
        *retTime = n->At(static_cast<size_t>(index)).modified;
        return NOERROR;
    });
}

FOLIO_API STATUS VDBItemSetText(NOTEHANDLE note, const char *name, const char *text, WORD textLength) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Note> n;
        STATUS status = LookupNote(note, &n);
        if (status != NOERROR)
            return status;
        // Reading stops one character past the limit, which is enough to show that a name is too
        // long without running through an unterminated one. A null name counts as 0 and is refused
        // by CheckName.
        const size_t nameLength = name ? strnlen(name, MAXITEMNAME + 1) : 0;
        status = CheckName(name, nameLength);
        if (status != NOERROR)
            return status;
        if (text == nullptr && textLength != 0)
            return ERR_BAD_PARAMETER;
        // A textLength of 0xFFFF asks for the text to be measured up to its terminator. The
        // measuring stops at MAXITEMVALUE - 1, one more than the test below allows, so an overlong
        // text is refused and not cut short.
        const size_t length = textLength == 0xFFFF ? strnlen(text, MAXITEMVALUE - 1) : textLength;
        if (length > MAXITEMVALUE - 2)
            return ERR_VALUE_TOO_BIG;
        const WORD type = DATATYPE_TEXT;
        std::string bytes(reinterpret_cast<const char *>(&type), sizeof type);
        if (length)
            bytes.append(text, length);
        const std::string_view itemName(name, nameLength);
        // Only the first item of this name gets the new text; others of the same name stay as they
        // are. ITEM_SUMMARY is applied just when no such item exists and one is appended.
        const long index = n->Find(itemName, false, 0);
        if (index >= 0)
            return n->ReplaceValue(static_cast<size_t>(index), bytes);
        return n->AppendBytes(ITEM_SUMMARY, itemName, bytes, nullptr);
    });
}

FOLIO_API STATUS VDBItemCopy(NOTEHANDLE note, BLOCKID item) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<Note> target;
        STATUS status = LookupNote(note, &target);
        if (status != NOERROR)
            return status;
        // The source note is found through the owner of the item's pool, so the item may come from
        // any open note, including the target itself.
        std::shared_ptr<Note> source = FindNote(BlockOwner(item.pool));
        if (!source)
            return ERR_NOT_AN_ITEM;
        const long index = source->IndexOf(item);
        if (index < 0)
            return ERR_NOT_AN_ITEM;
        const Item &from = source->At(static_cast<size_t>(index));
        std::string bytes;
        // The value is read into a separate string, so the copy shares no block with the source
        // item and the two can change independently.
        status = source->ReadValue(from, &bytes);
        if (status == NOERROR)
            status = CheckTypedValue(bytes); // the source may have been written in place
        if (status != NOERROR)
            return status;
        const std::string name = from.name; // the source may be the target: copy before appending
        return target->AppendBytes(from.flags, name, bytes, nullptr);
    });
}

} // extern "C"
