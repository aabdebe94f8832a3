// Text items: one text (data type 0x0500) or a text list (0x0501), seen by
// the program as a list of entries (a single text is a list of one entry).
//
// KVText is the handle, KVTextBody the body, KVTextElement a reference to one
// entry (handed out by operator[]) that holds its own count on the body, so it
// stays valid after the handle lets go. Text is OMBCS; a line feed given by
// the program is stored as a NUL byte inside an entry (the platform's line
// separator) and reads back as a line feed. Text lists are read and changed
// only through the platform's list functions (folio/list.h); a whole value,
// list or single text, is at most 65535 bytes.
//
// A free value is edited in its own memory block. A note item's list is
// edited on a working copy that then replaces the item in the note.
//
// Thread rule: as for every item, one session's thread only.
#ifndef KVTEXT_H
#define KVTEXT_H

#include "kvapi/foundation/kvitem.h"

// The bodies behind the handles, declared at the end of this header.
class KVTextBody;

class KVText;
class KVTextElement;

// One entry of a text list.
class KVTextElement : public KVItemElement<KVTextBody> {
public:
    KVTextElement(KVTextBody *body, uint32_t index);

    KVCLASSID GetClassID() const override { return KVCLASSID_TextElement; }

    // The entry's text; line feeds as the program wrote them.
    operator KVString() const;
    // Replaces the entry; a failure is thrown.
    KVTextElement &operator=(const KVString &text);
    KVTextElement &operator=(const KVTextElement &other);
};

class KVText : public KVItem {
public:
    KVText() = default;
    KVText(const KVText &other) : KVItem(other) {}
    // Shares the item's body, which must be a text body (else
    // KVERR_ITEM_MISMATCH is thrown); an item without a body gives a null
    // handle.
    KVText(const KVItem &item);

    KVText &operator=(const KVText &other);
    KVText &operator=(const KVItem &item);
    void Assign(KVNoteBody *note, KVTextBody *body);

    KVCLASSID GetClassID() const override { return KVCLASSID_Text; }
    KVTextBody *GetTextBody() const;

    // Number of entries; 0 for a null handle.
    uint32_t GetCount() const;
    // Entry index; KVERR_SUBSCRIPT_OUT_OF_RANGE is thrown for a bad index.
    // Index 0 is always accepted (a null handle gives a detached empty text).
    KVTextElement operator[](uint32_t index) const;

    KVSTATUS Append(const KVString &text) { return Insert(GetCount(), text); }
    KVSTATUS Append(const KVText &other) { return Insert(GetCount(), other); }
    KVSTATUS Append(const KVTextElement &element) { return Insert(GetCount(), KVString(element)); }
    // Append, throwing any failure.
    KVText &operator<<(const KVString &text);
    KVText &operator<<(const KVText &other);
    KVText &operator<<(const KVTextElement &element);

    KVSTATUS Insert(uint32_t index, const KVString &text);
    KVSTATUS Insert(uint32_t index, const KVText &other);
    KVSTATUS Delete(uint32_t index, uint32_t count);
    KVSTATUS DeleteAll();
    KVSTATUS FindEntry(const KVString &text, uint32_t *index);
    // All entries joined with separator between them into *result.
    KVSTATUS GetText(KVString *result, const KVString &separator) const;

    KVSTATUS SetValue(const KVString &text, int convert);
    KVSTATUS SetValue(const KVTextElement &element) { return SetValue(KVString(element), 1); }
    KVSTATUS SetValue(const KVText &other);
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

class KVTextBody : public KVItemBody {
public:
    // A free body from data (length bytes after the type word) of data type
    // TYPE_TEXT or TYPE_TEXT_LIST (asserted). A length of 65534 or more
    // throws KVERR_INVALID_PARAMETER.
    KVTextBody(void *data, uint16_t datatype, uint16_t length);
    // A note item (see KVItemBody).
    KVTextBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
               uint32_t size);
    // A free body over a text list in a block it does not own.
    KVTextBody(BLOCKID value, uint32_t size);

    KVCLASSID GetClassID() const override { return KVCLASSID_TextBody; }
    uint32_t GetCount() const override;
    // A list of at most one entry becomes a single text.
    KVSTATUS CompactList() override;
    // A single text becomes a list of one entry (none for an empty text).
    KVSTATUS ExpandToList() override;

    // Inserts text before entry index (appends at GetCount()); line feeds
    // are stored as NUL bytes.
    KVSTATUS Insert(uint32_t index, const KVString &text);
    // Inserts other's entries, as stored, before entry index.
    KVSTATUS Insert(uint32_t index, const KVText &other);
    // Removes count entries from index on.
    KVSTATUS Delete(uint32_t index, uint32_t count);
    // Replaces entry index by text.
    KVSTATUS Replace(uint32_t index, const KVString &text);
    // The index of the first entry equal to text (KVStringCompare, flags 0);
    // KVWARN_NOT_FOUND, returned as it is, when none.
    KVSTATUS FindEntry(const KVString &text, uint32_t *index);
    // Makes the value the one text; convert turns line feeds into NUL bytes.
    KVSTATUS SetValue(const KVString &text, int convert);
    // Makes the value a copy of other's whole value.
    KVSTATUS SetValue(const KVText &other);

    // The text of entry index (the whole text of a single value, whatever
    // the index); a bad index throws the list function's status.
    KVString GetEntry(uint32_t index);

private:
    // Working block of a list edit: the value's own block for a free value,
    // a duplicate for a note item.
    KVSTATUS OpenWorkingBlock(DHANDLE *block);
    // Puts an edited working block in place and records size and count.
    KVSTATUS CommitWorkingBlock(DHANDLE block, uint16_t size, uint32_t count);
    // After a failed list function: frees a note item's copy; a free value
    // keeps what the platform changed and records it when the count moved.
    void AbandonWorkingBlock(DHANDLE block, uint16_t size, uint32_t count, uint32_t oldCount);
    // Size the value would have as a list (what ExpandToList makes of a
    // single text).
    uint32_t ListSize();
};

// ---- Inline members of the handles above that need the bodies ----
inline KVTextBody *KVText::GetTextBody() const {
    return static_cast<KVTextBody *>(body_);
}

inline void KVText::Assign(KVNoteBody *note, KVTextBody *body) {
    KVItem::Assign(note, body);
}

#endif
