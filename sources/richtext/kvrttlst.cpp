// The text search list and the cross-run text search of a container.
#include "kvapi/richtext/kvrttlst.h"

#include <string>

#include "folio/nls.h"
#include "kvapi/foundation/kverrors.h"

// Chains the text runs of a rich-text container into a doubly linked list and searches their
// joined text, so that a match may span several runs. Gathering walks the container and appends an
// entry for a run as it meets it. The joined string text_ must keep the order of the chain,
// because lookups turn a position in it back into a run by adding up entry lengths. The list owns
// its entries and deletes them. Trimming at either end removes entries first and rebuilds text_
// afterwards, while current_ serves as a cursor on the chain.
KVRTTextObjectList::KVRTTextObjectList(KVRTTextObject *entry) : first_(entry), last_(entry) {}

void KVRTTextObjectList::AppendObject(const KVStylizedText &run, const KVString &text) {
    AppendObject(new KVRTTextObject(run, text));
}

// Takes ownership of entry: DeleteFirst and DeleteLast delete it, so it must come from new and be
// in no other list.
void KVRTTextObjectList::AppendObject(KVRTTextObject *entry) {
    if (first_ == nullptr) {
        first_ = last_ = entry;
        text_ = entry->GetText();
        return;
    }
    entry->SetPrevious(last_);
    last_->SetNext(entry);
    last_ = entry;
    text_ += entry->GetText();
}

void KVRTTextObjectList::PrependObject(const KVStylizedText &run, const KVString &text) {
    PrependObject(new KVRTTextObject(run, text), text);
}

// The text passed in goes in front of text_ and has to equal the entry's own text, since
// CreateBaseString rebuilds the joined string from the entries alone.
void KVRTTextObjectList::PrependObject(KVRTTextObject *entry, const KVString &text) {
    if (first_ == nullptr) {
        first_ = last_ = entry;
        text_ = text;
        return;
    }
    entry->SetNext(first_);
    first_->SetPrevious(entry);
    first_ = entry;
    KVString joined(text);
    joined += text_;
    text_ = joined;
}

void KVRTTextObjectList::CreateBaseString() {
    text_ = KVString();
    for (KVRTTextObject *entry = first_; entry != nullptr; entry = entry->GetNext())
        text_ += entry->GetText();
}

// Adds up lengths until offset falls inside an entry. With runs of 3 and 4 characters, offset 4
// passes the first (4 < 3 fails) and lands in the second (4 < 7) with currentOffset_ 1. An offset
// past the end leaves the cursor alone and returns it as it stood.
KVRTTextObject *KVRTTextObjectList::GetCurrent(uint32_t offset) {
    uint32_t total = 0;
    for (KVRTTextObject *entry = first_; entry != nullptr; entry = entry->GetNext()) {
        uint32_t length = entry->GetLength();
        if (offset < total + length) {
            current_ = entry;
            currentOffset_ = offset - total;
            return entry;
        }
        total += length;
    }
    return current_;
}

void KVRTTextObjectList::Increment() {
    if (current_ != nullptr)
        current_ = current_->GetNext();
}

void KVRTTextObjectList::Decrement() {
    if (current_ != nullptr)
        current_ = current_->GetPrevious();
}

KVSTATUS KVRTTextObjectList::FindCharacter(const KVChar &character, uint32_t &offset) const {
    return FindCharacter(KVString(character), offset);
}

KVSTATUS KVRTTextObjectList::FindCharacter(const KVString &character, uint32_t &offset) const {
    uint32_t at = 0;
    KVSTATUS status = text_.FindChar(character, offset, &at);
    if (status != KVNOERROR)
        return KVWARN_NOT_FOUND;
    offset = at;
    return KVNOERROR;
}

// The start position comes in through offset, and the match goes back through it on success only.
// A failure of the string search, whatever its status, comes out as KVWARN_NOT_FOUND.
KVSTATUS KVRTTextObjectList::FindString(const KVString &text, uint32_t &offset) const {
    uint32_t at = 0;
    KVSTATUS status = text_.Find(text, offset, &at);
    if (status != KVNOERROR)
        return KVWARN_NOT_FOUND;
    offset = at;
    return KVNOERROR;
}

KVSTATUS KVRTTextObjectList::FindCharacterPrevious(const KVString &character, uint32_t &offset) const {
    return FindCharacterPrevious(character[0u], offset);
}

KVSTATUS KVRTTextObjectList::FindCharacterPrevious(const KVChar &character, uint32_t &offset) const {
    for (;;) {
        if (text_[offset] == character)
            return KVNOERROR;
        // Position 0 has been compared by now; stopping here keeps the unsigned offset from
        // wrapping below zero.
        if (offset == 0)
            return KVWARN_NOT_FOUND;
        --offset;
    }
}

// Tests the one position given: the stretch of text_ at offset, as long as text, must equal it. It
// does not move offset, so stepping backwards is up to the caller.
KVSTATUS KVRTTextObjectList::FindStringPrevious(const KVString &text, uint32_t &offset) const {
    uint32_t length = text.GetCharacterCount();
    if (static_cast<uint64_t>(GetLength()) < static_cast<uint64_t>(length) + offset)
        return KVWARN_NOT_FOUND;
    KVString part;
    KVSTATUS status = text_.GetSubString(offset, length, &part);
    if (status != KVNOERROR)
        return status;
    return part == text ? KVNOERROR : KVWARN_NOT_FOUND;
}

// Drops leading entries while the rest still cover keep characters. With lengths 5, 4, 3 and keep
// 6, the walk passes the 3, stops at the 4 and deletes the 5; the joined length is then 7 and
// offset becomes 1, the last position with 6 characters from it to the end.
void KVRTTextObjectList::UpdateNext(uint32_t keep, uint32_t &offset) {
    uint32_t total = 0;
    KVRTTextObject *entry = last_;
    while (entry != nullptr && entry->GetPrevious() != nullptr && total + entry->GetLength() < keep) {
        total += entry->GetLength();
        entry = entry->GetPrevious();
    }
    current_ = entry;
    while (first_ != nullptr && first_ != entry)
        DeleteFirst();
    CreateBaseString();
    offset = GetLength() >= keep ? GetLength() - keep : 0;
}

// The mirror of UpdateNext, dropping entries from the tail. Lengths 5, 4, 3 with keep 6 lose the
// 3, which leaves 9 characters and offset 3.
void KVRTTextObjectList::UpdatePrevious(uint32_t keep, uint32_t &offset) {
    uint32_t total = 0;
    KVRTTextObject *entry = first_;
    while (entry != nullptr && entry->GetNext() != nullptr && total + entry->GetLength() < keep) {
        total += entry->GetLength();
        entry = entry->GetNext();
    }
    while (last_ != nullptr && last_ != entry)
        DeleteLast();
    current_ = first_;
    CreateBaseString();
    offset = GetLength() >= keep ? GetLength() - keep : 0;
}

// Leaves text_ untouched, so the caller must rebuild or clear it once its deletions are done. A
// cursor on the deleted entry is nulled rather than left dangling.
void KVRTTextObjectList::DeleteFirst() {
    KVRTTextObject *entry = first_;
    if (entry == nullptr)
        return;
    first_ = entry->GetNext();
    if (first_ != nullptr)
        first_->SetPrevious(nullptr);
    else
        last_ = nullptr;
    if (current_ == entry)
        current_ = nullptr;
    delete entry;
}

void KVRTTextObjectList::DeleteLast() {
    KVRTTextObject *entry = last_;
    if (entry == nullptr)
        return;
    last_ = entry->GetPrevious();
    if (last_ != nullptr)
        last_->SetNext(nullptr);
    else
        first_ = nullptr;
    if (current_ == entry)
        current_ = nullptr;
    delete entry;
}

void KVRTTextObjectList::DeleteAll() {
    while (first_ != nullptr)
        DeleteFirst();
    text_ = KVString();
    currentOffset_ = 0;
    current_ = nullptr;
    first_ = last_ = nullptr;
}

// --- Searching a container ---------------------------------------------------------------------

namespace {
// Appends runs depth first, in document order. A base container that is not of type
// KVRTTYPE_CONTAINER is passed over with its children. On a failed read the runs appended so far
// stay in the list.
KVSTATUS GatherInto(KVRTTextObjectList *list, const KVRTObjectBody *body) {
    if (body->IsType(KVRTTYPE_STYLIZEDTEXT)) {
        auto *run = const_cast<KVStylizedTextBody *>(static_cast<const KVStylizedTextBody *>(body));
        KVString text;
        KVSTATUS status = run->GetText(&text);
        if (status != KVNOERROR)
            return status;
        list->AppendObject(KVStylizedText(run), text);
        return KVNOERROR;
    }
    if (!body->IsBaseContainer() || !body->IsType(KVRTTYPE_CONTAINER))
        return KVNOERROR;
    auto *container = static_cast<const KVRTBaseContainerBody *>(body);
    for (uint32_t i = 0; i < container->GetChildCount(); ++i) {
        KVSTATUS status = GatherInto(list, container->GetChild(i));
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}
} // namespace

KVSTATUS KVRTTextObjectList::Gather(const KVRTObjectBody *container) {
    if (container == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return GatherInto(this, container);
}

// Undoes the offset that Find reports, which counts from 1 within the run. For runs of 3 and 4
// characters, offset 2 in the second gives 3 + 1 = 4. A run not in the list gives 0, just as the
// very start does.
uint32_t KVRTTextObjectList::GetPosition(const KVStylizedTextBody *run, uint32_t offset) const {
    uint32_t total = 0;
    for (KVRTTextObject *entry = first_; entry != nullptr; entry = entry->GetNext()) {
        if (entry->GetStylizedText().GetRTObjectBody() == run)
            return total + (offset > 0 ? offset - 1 : 0);
        total += entry->GetLength();
    }
    return 0;
}

// Direction 0 searches forward from the start, 1 forward from the position given, 2 backward from
// the end, and a negative value backward from the position given. A start past the end finds
// nothing when going forward and is pulled back to the end when going backward.
KVSTATUS KVRTTextObjectList::Find(const KVString &text, uint32_t options, int direction, uint32_t from,
                                  KVStylizedTextBody **run, uint32_t *offset) {
    if (run == nullptr || offset == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    *run = nullptr;
    *offset = 0;
    if (text.GetCharacterCount() == 0 || GetLength() == 0)
        return KVWARN_NOT_FOUND;
    if (direction == 0)
        from = 0;
    if (direction == 2)
        from = GetLength();
    if (from > GetLength()) {
        if (direction == 1)
            return KVWARN_NOT_FOUND;
        from = GetLength();
    }
    // The concatenation stores line breaks as line feeds; the search sees the
    // text as the runs hold it.
    const char *start = text_.GetTextPtr();
    WORD textBytes = static_cast<WORD>(text_.GetByteCount());
    WORD fromBytes = 0;
    if (from != 0 && NLS_string_bytes(start, static_cast<WORD>(from), &fromBytes, OSGetOMBCSCLS()) != NOERROR)
        return KVReturnError(KVERR_CANNOT_GET_STRING_SIZE);
    // The collation call works in bytes while positions count characters, so the start is
    // converted here and the match is converted back below; the two differ once a character takes
    // several bytes.
    const char *p = start + fromBytes;
    DWORD flags = options & (INTL_ACCENT_SENSITIVE | INTL_CASE_SENSITIVE);
    if (direction < 0 || direction == 2)
        flags |= NLS_FIND_BACKWARD;
    STATUS status =
        NLS_find_substr_collated(&p, start, textBytes, text.GetTextPtr(),
                                 static_cast<WORD>(text.GetByteCount()), flags, nullptr, OSGetOMBCSCLS());
    if (status == ERR_NLS_NOT_FOUND)
        return KVWARN_NOT_FOUND;
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    WORD chars = 0;
    if (p != start &&
        NLS_string_chars(start, static_cast<WORD>(p - start), &chars, OSGetOMBCSCLS()) != NOERROR)
        return KVReturnError(KVERR_CANNOT_GET_STRING_SIZE);
    KVRTTextObject *entry = GetCurrent(chars);
    if (entry == nullptr)
        return KVWARN_NOT_FOUND;
    *run = entry->GetStylizedText().GetStylizedTextBody();
    *offset = currentOffset_ + 1;
    return KVNOERROR;
}
