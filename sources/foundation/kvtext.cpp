// Text items: single texts and text lists, their entries, and the list forms
// a text item takes when its note is saved.
#include "kvapi/foundation/kvtext.h"
#include "kvapi/foundation/internal/listjoin.h"

#include <cstring>
#include <string>

#include "folio/list.h"
#include "folio/os.h"
#include "folio/status.h"

namespace {

// Keeps a text value as one block that starts with a type word, followed either by bare text or by
// a counted list, and edits it entry by entry. Handles forward to a body; a null handle is given a
// body when a value is set. Body edits share one path: check value and range, turn a single text
// into a list, open a working block, run the list function, then commit or abandon. Block, size,
// type word and cached entry count must move together, because later reads rely on all four.
// Elements hold only a body and an index, and go back through the body for each read or write.
const char kSourceName[] = "sources/kvtext";

// Bytes of a list's entry-length word.
constexpr uint32_t kEntryLengthSize = 2;
// Bytes of a list's prefix (type word) and count word.
constexpr uint32_t kListHeaderSize = 4;

// Works on counted bytes in place, so the length stays the same and NULs already in the text don't
// stop it.
void LineFeedsToNul(char *text, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i)
        if (text[i] == '\n')
            text[i] = '\0';
}

// The cast only selects the KVString constructor for an int pointer; the data is still bytes and
// length counts bytes. The length is needed because stored text may contain NULs as line
// separators.
KVString StoredText(const char *text, uint32_t length) {
    return KVString(reinterpret_cast<const int *>(text), length);
}

} // namespace

// --- Body ---------------------------------------------------------------------------------

KVTextBody::KVTextBody(void *data, uint16_t datatype, uint16_t length)
    : KVItemBody(nullptr, datatype,
                 TypedValueSize(datatype, TYPE_TEXT, TYPE_TEXT_LIST, length, kSourceName)) {
    uint32_t count = 0;
    // Null data is accepted only with length 0, which is how operator[] makes its detached empty
    // text.
    KVAssert(length == 0 || data != nullptr, "data", kSourceName, __LINE__);
    // Entries are later found through the list's own counts.
    CheckLayout(datatype, data, length);
    {
        // The value is the type word at offset 0 and the caller's bytes from offset 2. With length
        // 0 just the type word is written and the count stays 0, for a list too.
        KVItemValueLock lock(this);
        memcpy(lock.Get(), &datatype, sizeof datatype);
        if (length != 0) {
            memcpy(lock.Get() + 2, data, length);
            // FALSE because the caller's data has no type word in front; calls on a stored value
            // pass TRUE.
            count = datatype == TYPE_TEXT ? 1 : ListGetNumEntries(data, FALSE);
        }
    }
    SetCount(count);
}

KVTextBody::KVTextBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                       uint32_t size)
    : KVItemBody(note, item, datatype, flags, value, size) {}

// 0x501 is the text list type. No count is recorded here; GetCount works it out from the block.
KVTextBody::KVTextBody(BLOCKID value, uint32_t size) : KVItemBody(value, uint32_t(0x501), size) {}

uint32_t KVTextBody::GetCount() const {
    // A cached count is returned before the session check, so the session matters only when the
    // value has to be read.
    if (IsCountValid())
        return GetCachedCount();
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    uint32_t count;
    // Two bytes or fewer hold at most the type word, so there is no text and no count word to
    // read.
    if (IsValueBlockIDNull() || GetValueSize() <= 2) {
        count = 0;
    } else {
        // Entries are found through the list's own counts: they must fit
        // it. Checked and counted under one lock.
        KVItemValueLock lock(const_cast<KVTextBody *>(this));
        CheckLockedLayout(lock.Get());
        count = GetVDBType() == TYPE_TEXT_LIST ? ListGetNumEntries(lock.Get(), TRUE) : 1;
    }
    SetCount(count);
    return count;
}

// Lets callers test the size limit before a single text is really expanded. For "abc" the value is
// 5 bytes and the result 4 + 2 + 3 = 9; for an empty text it is 4, a list without entries.
uint32_t KVTextBody::ListSize() {
    uint32_t size = GetValueSize();
    if (GetVDBType() == TYPE_TEXT_LIST)
        return size;
    // Type word, count word, one length word when there is text, the text.
    uint32_t text = size - 2;
    return kListHeaderSize + (text != 0 ? kEntryLengthSize : 0) + text;
}

KVSTATUS KVTextBody::OpenWorkingBlock(DHANDLE *block) {
    if (IsNoteItem()) {
        // The lock is needed while the list is duplicated. From here on the edit touches just the
        // duplicate, so the note's item stays as it was until the commit. The status is returned
        // raw and the callers pass it through KVReturnError.
        KVItemValueLock lock(this);
        STATUS error = ListDuplicate(lock.Get(), TRUE, block);
        return error == NOERROR ? KVNOERROR : KVMakeKVSTATUS(error);
    }
    // The list functions may grow the block, which they cannot do while it
    // is locked.
    UnlockValuePtr(1);
    *block = GetValueBlockID().pool;
    return KVNOERROR;
}

KVSTATUS KVTextBody::CommitWorkingBlock(DHANDLE block, uint16_t size, uint32_t count) {
    // SetNoteItemValue takes over the block even when it fails, so it must not be freed here. On
    // failure the old count stays, matching the item that was not replaced.
    if (IsNoteItem()) {
        KVSTATUS status = SetNoteItemValue({block, 0, 0}, size);
        if (status != KVNOERROR)
            return status;
    } else {
        // A free value was edited in its own block, so only its new size has to be recorded.
        SetValueSize(size);
    }
    SetCount(count);
    SetDirty(1);
    return KVNOERROR;
}

void KVTextBody::AbandonWorkingBlock(DHANDLE block, uint16_t size, uint32_t count, uint32_t oldCount) {
    if (IsNoteItem()) {
        OSMemFree(block);
        return;
    }
    // The free value's block has already been changed and can't be rolled back. If 2 of 3 entries
    // went into a list of 4 before a failure, the count becomes 6 and the size is the one the list
    // function last reported.
    if (count != oldCount) {
        SetValueSize(size);
        SetCount(count);
        SetDirty(1);
    }
}

KVSTATUS KVTextBody::Insert(uint32_t index, const KVString &text) {
    KVSTATUS status = CheckValue();
    if (status != KVNOERROR)
        return KVReturnError(status);
    uint32_t n = GetCount();
    if (index > n)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    // Checked before ExpandToList, so a text that can't fit leaves a single text unexpanded. The
    // sum is 64-bit so that a huge length can't wrap, and passing it means the later casts to WORD
    // lose nothing. Adding "de" to the single text "abc" gives 9 + 2 + 2 = 13.
    uint32_t length = text.GetByteCount();
    if (uint64_t(ListSize()) + kEntryLengthSize + length > KVMAXITEMVALUESIZE)
        return KVReturnError(KVERR_SIZE_LIMIT_EXCEEDED);
    status = ExpandToList();
    if (status != KVNOERROR)
        return status;

    // The entry is stored with the platform's line separator (NUL) in place of
    // each line feed; only a text that has line feeds needs a converted copy.
    const char *bytes = text.GetTextPtr();
    // Declared outside the if because bytes may point into it until ListAddEntry has run.
    std::string converted;
    if (length != 0 && std::memchr(bytes, '\n', length) != nullptr) {
        converted.assign(bytes, length);
        LineFeedsToNul(&converted[0], length);
        bytes = converted.data();
    }

    DHANDLE block = 0;
    status = OpenWorkingBlock(&block);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Read after ExpandToList, which changes the size. ListAddEntry updates it to the new list
    // size, and the commit records that.
    WORD size = static_cast<WORD>(GetValueSize());
    STATUS error = ListAddEntry(block, TRUE, &size, index, bytes, static_cast<WORD>(length));
    if (error != NOERROR) {
        // Equal counts tell AbandonWorkingBlock that no entry was added, so a free value records
        // nothing.
        AbandonWorkingBlock(block, size, n, n);
        return KVReturnError(KVMakeKVSTATUS(error));
    }
    return CommitWorkingBlock(block, size, n + 1);
}

KVSTATUS KVTextBody::Insert(uint32_t index, const KVText &other) {
    // The checks are chained so that the first failure is the one reported and later ones don't
    // touch a missing body.
    KVSTATUS status = CheckValue();
    if (status == KVNOERROR && index > GetCount())
        status = KVERR_PARAMETER_OUT_OF_RANGE;
    KVTextBody *source = other.GetTextBody();
    if (status == KVNOERROR && source == nullptr)
        status = KVERR_UNINITIALIZED_OBJECT_PARAMETER;
    if (status == KVNOERROR && source->IsValueBlockIDNull())
        status = KVERR_INVALID_PARAMETER;
    if (status != KVNOERROR)
        return KVReturnError(status);
    uint32_t m = source->GetCount();
    if (m == 0)
        return KVNOERROR;
    uint32_t n = GetCount();
    // With no entries here, index can only be 0, so other's whole value is copied, type word
    // included. A single text therefore stays a single text instead of becoming a list.
    if (n == 0) {
        status = CopyValueFrom(*source);
        if (status == KVNOERROR)
            SetCount(m);
        return status;
    }
    // Size check before anything changes: the other's entries as they will
    // be stored in this list.
    uint32_t added = source->ListSize() - kListHeaderSize;
    // A source "abc" would be 9 bytes as a list; less the 4 header bytes it adds 5, its length
    // word and its text.
    if (uint64_t(ListSize()) + added > KVMAXITEMVALUESIZE)
        return KVReturnError(KVERR_SIZE_LIMIT_EXCEEDED);

    // Inserting a list into itself reads from a copy taken before anything
    // changes, since the entries move while they are added.
    BLOCKID copy = {0, 0, 0};
    // Taken before ExpandToList, because on a self-insert the expansion changes this very size:
    // "abc" goes from 5 to 9 bytes while the copy keeps 5.
    uint32_t sourceSize = source->GetValueSize();
    // Compares bodies, not handles, so two handles sharing one body are recognised as a
    // self-insert too.
    if (source == this) {
        status = CopyValue(&copy);
        if (status != KVNOERROR)
            return status;
    }
    DHANDLE block = 0;
    status = ExpandToList();
    if (status == KVNOERROR)
        status = KVReturnError(OpenWorkingBlock(&block));
    if (status != KVNOERROR) {
        if (copy.pool != 0)
            OSMemFree(copy.pool);
        return status;
    }

    WORD size = static_cast<WORD>(GetValueSize());
    STATUS error = NOERROR;
    // Serves both as the source index and as the number of entries added so far, which the failure
    // path needs.
    uint32_t done = 0;
    const char *value = copy.pool != 0 ? static_cast<const char *>(OSLockObject(copy.pool))
                                       : static_cast<const char *>(source->LockValuePtr());
    uint16_t sourceType;
    // The type is read from the bytes being copied, not from the body: after a self-insert the
    // body may already be a list while its copy is still a single text.
    memcpy(&sourceType, value, sizeof sourceType);
    // The target index advances with the source index to keep the order: inserting X, Y at 1 into
    // A, B puts X at 1 and Y at 2, giving A, X, Y, B.
    for (; done < m; ++done) {
        // These defaults describe a single text, everything after the type word; for a list,
        // ListGetText replaces both.
        char *text = const_cast<char *>(value) + 2;
        WORD length = static_cast<WORD>(sourceSize - 2);
        if (sourceType == TYPE_TEXT_LIST)
            error = ListGetText(value, TRUE, done, &text, &length);
        if (error == NOERROR)
            error = ListAddEntry(block, TRUE, &size, index + done, text, length);
        if (error != NOERROR)
            break;
    }
    // The copy belongs to this call and is freed, while the source's own block is only unlocked.
    // This happens before the error check so that both outcomes release it.
    if (copy.pool != 0) {
        OSUnlockObject(copy.pool);
        OSMemFree(copy.pool);
    } else {
        source->UnlockValuePtr(0);
    }
    if (error != NOERROR) {
        // A free value keeps the entries already added, hence n + done; a note item drops its
        // working copy and with it all of them.
        AbandonWorkingBlock(block, size, n + done, n);
        return KVReturnError(KVMakeKVSTATUS(error));
    }
    return CommitWorkingBlock(block, size, n + m);
}

KVSTATUS KVTextBody::Delete(uint32_t index, uint32_t count) {
    uint32_t n = 0;
    KVSTATUS status = CheckDeleteRange(CheckValue(), index, count, &n);
    if (status != KVNOERROR)
        return status;

    // A single text has no list structure to edit. Cutting the value to its type word gives the
    // empty text, whose count is 0.
    if (GetVDBType() != TYPE_TEXT_LIST) {
        status = ResizeValue(2);
        if (status != KVNOERROR)
            return status;
        SetCount(0);
        return KVNOERROR;
    }
    WORD size;
    {
        // The size comes from the list itself and is read in its own scope, so this lock is gone
        // before OpenWorkingBlock, whose block must be free to change size.
        KVItemValueLock lock(this);
        size = ListGetSize(lock.Get(), TRUE);
    }
    DHANDLE block = 0;
    status = OpenWorkingBlock(&block);
    if (status != KVNOERROR)
        return KVReturnError(status);
    STATUS error = NOERROR;
    // Follows the removals one by one, so that a failure halfway can record how many entries
    // really remain.
    uint32_t left = n;
    if (count == n) {
        error = ListRemoveAllEntries(block, TRUE, &size);
        if (error == NOERROR)
            left = 0;
    } else {
        // The index stays fixed because later entries move down after each removal: taking two
        // from index 1 of A, B, C, D removes B, then C, and leaves A, D.
        for (uint32_t i = 0; i < count && error == NOERROR; ++i) {
            error = ListRemoveEntry(block, TRUE, &size, index);
            if (error == NOERROR)
                --left;
        }
    }
    if (error != NOERROR) {
        AbandonWorkingBlock(block, size, left, n);
        return KVReturnError(KVMakeKVSTATUS(error));
    }
    return CommitWorkingBlock(block, size, left);
}

KVSTATUS KVTextBody::Replace(uint32_t index, const KVString &text) {
    KVSTATUS status = CheckValue();
    if (status == KVNOERROR && index >= GetCount())
        status = KVERR_PARAMETER_OUT_OF_RANGE;
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The index check has left only index 0 here, so replacing the entry means replacing the whole
    // value.
    if (GetVDBType() != TYPE_TEXT_LIST)
        return SetValue(text, 1);
    // The new entry goes in first, so a failed insert loses nothing. Replacing entry 0 of A, B by
    // X gives X, A, B, and deleting index 1 then leaves X, B. Old and new entry must fit the size
    // limit together for that moment.
    status = Insert(index, text);
    if (status != KVNOERROR)
        return status;
    // A failed delete leaves the old entry after the new one: report it.
    return Delete(index + 1, 1);
}

KVSTATUS KVTextBody::FindEntry(const KVString &text, uint32_t *index) {
    if (text.IsNull() || index == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Entries are compared in order and the search stops at the first match, so duplicates give
    // the lowest index. When nothing matches, *index is not written. Failures from GetCount and
    // GetEntry are thrown, not returned.
    uint32_t n = GetCount();
    for (uint32_t i = 0; i < n; ++i) {
        if (KVStringCompare(text, GetEntry(i), 0) == 0) {
            *index = i;
            return KVNOERROR;
        }
    }
    return KVWARN_NOT_FOUND;
}

KVSTATUS KVTextBody::SetValue(const KVString &text, int convert) {
    KVSTATUS status = CheckValue();
    if (status != KVNOERROR)
        return KVReturnError(status);
    uint32_t length = text.GetByteCount();
    // The value is resized before it is locked, and the bytes go in before the type word changes.
    // Whatever was there before, a list included, ends as a single text.
    status = ResizeValue(length + 2);
    if (status != KVNOERROR)
        return status;
    {
        KVItemValueLock lock(this);
        char *value = lock.Get();
        memcpy(value + 2, text.GetTextPtr(), length);
        if (convert)
            LineFeedsToNul(value + 2, length);
    }
    SetDataTypeWord(TYPE_TEXT);
    // An empty text counts as no entries, the same rule GetCount applies to a value of just the
    // type word.
    SetCount(length != 0 ? 1 : 0);
    return KVNOERROR;
}

KVSTATUS KVTextBody::SetValue(const KVText &other) {
    return KVItemBody::SetValue(other);
}

KVString KVTextBody::GetEntry(uint32_t index) {
    // Checks the list's layout once, before its entries are read; an entry
    // the count does not hold is never looked for in the list's bytes (a
    // value of the type word alone has no count to look in).
    const uint32_t count = GetCount();
    KVItemValueLock lock(this);
    const char *value = lock.Get();
    if (GetVDBType() != TYPE_TEXT_LIST) {
        KVAssert(GetVDBType() == TYPE_TEXT, "GetVDBType() == TYPE_TEXT_LIST", kSourceName, __LINE__);
        return StoredText(value + 2, GetValueSize() - 2);
    }
    // Uses the list function's own status, so callers see the same error whichever check catches
    // the index.
    if (index >= count)
        throw KVMakeKVSTATUS(ERR_LIST_NO_ENTRY);
    char *text = nullptr;
    WORD length = 0;
    STATUS error = ListGetText(value, TRUE, index, &text, &length);
    if (error != NOERROR)
        throw KVMakeKVSTATUS(error);
    return StoredText(text, length);
}

// The number of entries doesn't change: text becomes one entry and an empty text a list of none,
// so a cached count remains right. Values that are not single texts are left alone.
KVSTATUS KVTextBody::ExpandToList() {
    if (GetVDBType() != TYPE_TEXT)
        return KVNOERROR;
    uint32_t size = GetValueSize();
    KVAssert(size >= 2, "GetValueSize() >= 2", kSourceName, __LINE__);
    if (ListSize() > KVMAXITEMVALUESIZE)
        return KVReturnError(KVERR_SIZE_LIMIT_EXCEEDED);
    // Fits a WORD because of the check above: with a limit of 65535 and 6 bytes of list overhead,
    // the text is at most 65529 bytes.
    WORD n = static_cast<WORD>(size - 2);
    DHANDLE block = 0;
    void *list = nullptr;
    WORD listSize = 0;
    STATUS error = ListAllocate(n != 0 ? 1 : 0, n, TRUE, &block, &list, &listSize);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    if (n != 0) {
        KVItemValueLock lock(this);
        error = ListAddText(list, TRUE, 0, lock.Get() + 2, n);
    }
    // ListAllocate hands the block back locked, with list pointing into it, so it is unlocked on
    // both outcomes before being freed or handed over.
    OSUnlockObject(block);
    if (error != NOERROR) {
        OSMemFree(block);
        return KVReturnError(KVMakeKVSTATUS(error));
    }
    UnlockValuePtr(1);
    if (IsNoteItem()) {
        // The replacement takes the block, on failure too.
        return SetNoteItemValue({block, 0, 0}, listSize);
    }
    // The block and the type must change together, since readers choose how to parse the bytes by
    // the type.
    AdoptValueBlock(block, listSize);
    SetVDBType(TYPE_TEXT_LIST);
    return KVNOERROR;
}

KVSTATUS KVTextBody::CompactList() {
    uint32_t count = 0;
    // GetCount reports by throwing, while this method returns a status, so the exception is
    // converted here.
    try {
        count = GetCount();
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    if (GetVDBType() != TYPE_TEXT_LIST || count > 1)
        return KVNOERROR;
    // Stays 0 for a list without entries, which then shrinks to the bare type word.
    WORD length = 0;
    {
        KVItemValueLock lock(this);
        char *value = lock.Get();
        if (GetCount() == 1) {
            char *text = nullptr;
            STATUS error = ListGetText(value, TRUE, 0, &text, &length);
            if (error != NOERROR)
                return KVReturnError(KVMakeKVSTATUS(error));
            // In a one-entry list the text starts at offset 6, after type, count and length words,
            // and moves to offset 2. The ranges can overlap, hence memmove. The resize comes last,
            // as shrinking first would cut off text not yet moved.
            memmove(value + 2, text, length);
        }
    }
    SetDataTypeWord(TYPE_TEXT);
    return ResizeValue(uint32_t(length) + 2);
}

// --- Element ------------------------------------------------------------------------------

// The body an element is made over, checked before the element takes its
// reference.
static KVTextBody *CheckedElementBody(KVTextBody *body, uint32_t index) {
    KVAssert(body != nullptr, "body", kSourceName, __LINE__);
    // Index 0 passes even for a body without entries, to match operator[].
    KVAssert(index == 0 || index < body->GetCount(), "index == 0 || index < body->GetCount()", kSourceName,
             __LINE__);
    return body;
}

KVTextElement::KVTextElement(KVTextBody *body, uint32_t index)
    : KVItemElement(CheckedElementBody(body, index), index) {}

// The index is looked up afresh at each read, so after an insert or delete in front of it the
// element names a different entry.
KVTextElement::operator KVString() const {
    return body_->GetEntry(index_);
}

KVTextElement &KVTextElement::operator=(const KVString &text) {
    KVThrowOnError(body_->Replace(index_, text));
    return *this;
}

// Copies the other entry's text into this entry; it does not make this element refer to the other
// one. The text is taken into a KVString first, so both may belong to the same body.
KVTextElement &KVTextElement::operator=(const KVTextElement &other) {
    return *this = KVString(other);
}

// --- Handle -------------------------------------------------------------------------------

KVText::KVText(const KVItem &item) : KVItem(nullptr, BodyOfType<KVTextBody>(item)) {}

KVText &KVText::operator=(const KVText &other) {
    KVItem::operator=(other);
    return *this;
}

KVText &KVText::operator=(const KVItem &item) {
    // The type check runs before the assignment, so a mismatch throws while this handle still has
    // its old body.
    KVItem::operator=(BodyOfType<KVTextBody>(item));
    return *this;
}

uint32_t KVText::GetCount() const {
    return body_ ? GetTextBody()->GetCount() : 0;
}

KVTextElement KVText::operator[](uint32_t index) const {
    if (body_ == nullptr) {
        if (index != 0)
            throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
        // The empty body is made for the element alone, and the handle itself stays null.
        return KVTextElement(new KVTextBody(nullptr, TYPE_TEXT, 0), 0);
    }
    // Index 0 skips GetCount, so it is accepted without reading the value.
    if (index != 0 && index >= GetCount())
        throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    return KVTextElement(GetTextBody(), index);
}

KVText &KVText::operator<<(const KVString &text) {
    KVThrowOnError(Append(text));
    return *this;
}

KVText &KVText::operator<<(const KVText &other) {
    KVThrowOnError(Append(other));
    return *this;
}

KVText &KVText::operator<<(const KVTextElement &element) {
    KVThrowOnError(Append(element));
    return *this;
}

KVSTATUS KVText::Insert(uint32_t index, const KVString &text) {
    // The callback builds a value from the text alone. For an empty text, SetValue leaves 2 bytes
    // and no entries; the body's Insert then makes a 4-byte list and adds a length word, giving 6
    // bytes and a count of 1.
    return InsertEntries<KVTextBody>(index, text, [&] {
        KVSTATUS status = SetValue(text, 1);
        // An empty single text is a value of no entries: the empty entry is
        // inserted into it, so that the list holds it like any other.
        if (status == KVNOERROR && text.GetByteCount() == 0)
            status = GetTextBody()->Insert(0, text);
        return status;
    });
}

KVSTATUS KVText::Insert(uint32_t index, const KVText &other) {
    return InsertEntries<KVTextBody>(index, other, [&] { return SetValue(other); });
}

KVSTATUS KVText::Delete(uint32_t index, uint32_t count) {
    return DeleteEntries<KVTextBody>(index, count);
}

KVSTATUS KVText::DeleteAll() {
    return DeleteAllEntries();
}

KVSTATUS KVText::FindEntry(const KVString &text, uint32_t *index) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetTextBody()->FindEntry(text, index);
}

KVSTATUS KVText::GetText(KVString *result, const KVString &separator) const {
    if (result == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Entries are fetched by index through GetEntry, so a list error leaves the callback as an
    // exception, not as a status.
    return KVJoinEntryTexts(GetCount(), separator, result, [this](uint32_t i, KVString *text) {
        *text = GetTextBody()->GetEntry(i);
        return KVSTATUS(KVNOERROR);
    });
}

KVSTATUS KVText::SetValue(const KVString &text, int convert) {
    if (!KVIsFolioInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    // An existing body is changed in place, so other handles sharing it see the new text as well.
    if (body_ != nullptr)
        return GetTextBody()->SetValue(text, convert);
    uint32_t length = text.GetByteCount();
    KVTextBody *body;
    try {
        // Clamped, not just cast: 65536 would wrap to 0 and store an empty text, whereas 65535 is
        // refused by the constructor's length limit.
        body = new KVTextBody(const_cast<char *>(text.GetTextPtr()), TYPE_TEXT,
                              static_cast<uint16_t>(length > 0xFFFFu ? 0xFFFFu : length));
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    KVItem::operator=(body);
    // The constructor copies the bytes as they are, so line feeds are converted in the stored copy
    // and the caller's text is untouched.
    if (convert && length != 0) {
        KVItemValueLock lock(body);
        LineFeedsToNul(lock.Get() + 2, length);
    }
    return KVNOERROR;
}

KVSTATUS KVText::SetValue(const KVText &other) {
    return SetTypedValue<KVTextBody>(other);
}
