// The text search list: entries of runs, their concatenation and offsets.
#include "kvapi/richtext/model/kvrttlst.h"

#include "kvapi/foundation/kverrors.h"

// Only the two chain ends are set here. The searches read text_, which CreateBaseString builds
// from the chain.
KVRTTextObjectList::KVRTTextObjectList(KVRTTextObject *entry) : first_(entry), last_(entry) {}

void KVRTTextObjectList::AppendObject(const KVStylizedText &run, const KVString &text) {
    AppendObject(new KVRTTextObject(run, text));
}

// The list takes ownership: DeleteFirst and DeleteLast free entries with delete, so an entry must
// come from new and belong to no other list.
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

// The text must equal the entry's own, since CreateBaseString later rebuilds text_ from the
// entries. Offsets a caller holds into text_ shift by the length of the new text.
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

// Maps an offset in the joined text to its entry. With lengths 3 and 4, offset 5 gives the second
// entry and currentOffset_ 2. Empty entries are passed over. An offset at or past the end changes
// nothing and returns the earlier current_, possibly null.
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

// Stepping past the last entry leaves current_ null, and then neither Increment nor Decrement
// moves it; GetCurrent sets it again. currentOffset_ stays as it was.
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

// The offset is the start of the search on entry and the match on return; a miss leaves it
// unchanged. Every failure of Find is reported as KVWARN_NOT_FOUND.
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
        // Tested before the decrement, because the unsigned offset would wrap below 0. A miss
        // therefore leaves offset at 0.
        if (offset == 0)
            return KVWARN_NOT_FOUND;
        --offset;
    }
}

// Compares at offset alone and does not step back; moving to an earlier position is left to the
// caller.
KVSTATUS KVRTTextObjectList::FindStringPrevious(const KVString &text, uint32_t &offset) const {
    uint32_t length = text.GetCharacterCount();
    // The sum is taken in 64 bits so that a large offset cannot wrap and pass the test.
    if (static_cast<uint64_t>(GetLength()) < static_cast<uint64_t>(length) + offset)
        return KVWARN_NOT_FOUND;
    KVString part;
    KVSTATUS status = text_.GetSubString(offset, length, &part);
    if (status != KVNOERROR)
        return status;
    return part == text ? KVNOERROR : KVWARN_NOT_FOUND;
}

// Drops leading entries while the rest still holds keep characters. With lengths 5, 4, 3 and keep
// 6, the walk from the end stops at the 4, the 5 is deleted, and offset becomes 7 - 6 = 1. At
// least one entry of a non-empty list stays, even for keep 0.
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

// The mirror of UpdateNext: trailing entries go. Lengths 5, 4, 3 with keep 6 leave 5 and 4, and
// offset 9 - 6 = 3, the last place where keep characters still fit.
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

// Leaves text_ as it was, so the caller must rebuild or clear it afterwards.
void KVRTTextObjectList::DeleteFirst() {
    KVRTTextObject *entry = first_;
    if (entry == nullptr)
        return;
    first_ = entry->GetNext();
    if (first_ != nullptr)
        first_->SetPrevious(nullptr);
    else
        last_ = nullptr;
    // Cleared before the delete so that current_ never points to a freed entry.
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
