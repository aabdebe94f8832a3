// Item arrays: a snapshot of the item bodies of one open note, chosen by
// library item type or by body class, indexed like an array of KVItem
// handles.
//
// KVNoteBody::GetItems builds one over the note's item cache; the note's
// attachment and OLE-object arrays use the same body with a class filter.
// The array body holds one reference on every entry, so an entry stays
// usable through the array even after the note dropped it from its cache,
// until Refresh, Close or the array's end. The note body lists the array
// body among its dependent objects and closes it with the note.
//
// Thread rule: an array belongs to the session of its note's thread.
#ifndef KVITEMA_H
#define KVITEMA_H

#include <cstdint>

#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/notes/kvnote.h"

// The bodies behind the handles, declared at the end of this header.
class KVItemArrayBody;

class KVItemArray : public KVSmartPtr {
public:
    KVItemArray() = default;
    KVItemArray(const KVItemArray &other) : KVSmartPtr(other) {}
    KVItemArray &operator=(const KVItemArray &other) {
        KVSmartPtr::operator=(other);
        return *this;
    }

    KVCLASSID GetClassID() const override { return KVCLASSID_ItemArray; }

    // Shares body (asserted non-null).
    void Assign(KVNoteBody *note, KVItemArrayBody *body);
    // The entry at index as an item handle; a null handle throws
    // KVERR_OBJECT_NOT_INITIALIZED.
    KVItem operator[](uint32_t index) const;
    uint32_t GetCount() const;
    KVNote GetNote() const;
    KVItemArrayBody *GetItemArrayBody() const;

private:
    KVItemArrayBody *Array() const;
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

class KVItemArrayBody : public KVBody {
public:
    // The cached bodies of note whose library item type is type
    // (KVITEMTYPE_ALL: every one), in cache order. note is asserted.
    KVItemArrayBody(KVNoteBody *note, uint32_t type);
    // The cached bodies of note of one body class.
    KVItemArrayBody(KVNoteBody *note, KVCLASSID classFilter);
    ~KVItemArrayBody() override;
    KVItemArrayBody(const KVItemArrayBody &) = delete;
    KVItemArrayBody &operator=(const KVItemArrayBody &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_ItemArrayBody; }
    // Drops every entry and the note; KVWARN_NOT_OPEN (returned) when closed.
    KVSTATUS Close() override;

    // Takes the snapshot again from the note's item cache.
    KVSTATUS Refresh();
    // Drops the reference held on every entry; the array itself is kept.
    void Purge();
    // A new array of n entries (none for 0) when n differs from the count;
    // throws KVERR_NO_MEMORY.
    void ReallocArrayBuffer(uint32_t n);

    // A handle sharing the entry's body; throws KVERR_OBJECT_NOT_INITIALIZED
    // when closed and KVERR_SUBSCRIPT_OUT_OF_RANGE for a bad index.
    KVItem operator[](uint32_t index) const;
    // Throws KVERR_OBJECT_NOT_INITIALIZED when closed.
    uint32_t GetCount() const;
    KVNote GetNote() const { return note_; }

private:
    KVItemBody **entries_ = nullptr; // chosen bodies, one reference each; null when empty
    uint32_t count_ = 0;
    uint32_t typeFilter_ = 0;                // library item type; used when classFilter_ is 0
    KVCLASSID classFilter_ = KVCLASSID_NONE; // body class to choose, or 0
    KVNote note_;                            // the note whose items are listed
    KVObjectList *itemList_ = nullptr;       // the note's item cache; null once closed
};

// ---- Inline members of the handles above that need the bodies ----
inline KVItemArrayBody *KVItemArray::GetItemArrayBody() const {
    return static_cast<KVItemArrayBody *>(body_);
}

#endif
