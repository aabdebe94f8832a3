// Object lists: how owners hold the objects they hand out. The session lists
// the database and message-queue bodies it makes, a database body its notes
// and arrays, a note body its item bodies; an owner empties its list (newest
// first) before it closes itself.
//
// Every listed object is on the library heap and in at most one list; it
// points back at its element, so unlinking is constant time, and destroying
// an object takes it out of its list. KVObjectList keeps the order in which
// objects were added (First oldest, Last newest); KVSortedObjectList keeps
// ascending unsigned 32-bit keys, equal keys in the order described at
// AddObject.
//
// Thread rule: a list belongs to one owner and is used by one thread.
#ifndef KVOBJLIST_H
#define KVOBJLIST_H

#include "kvapi/foundation/kvcommon.h"

// One link of a list; process memory, not the library heap. Creating an
// element for an object sets the object's element field, destroying it
// clears the field.
class KVElement {
public:
    KVElement(KVFolioClass *obj, KVObjectList *list);
    virtual ~KVElement();
    KVElement(const KVElement &) = delete;
    KVElement &operator=(const KVElement &) = delete;

    KVElement *next = nullptr;     // added after this one (towards Last)
    KVElement *previous = nullptr; // added before this one (towards First)
    KVFolioClass *object;          // the listed object; null once it was destroyed unlisted
    KVObjectList *ObjectList;      // the list holding the element
};

class KVSortedElement : public KVElement {
public:
    KVSortedElement(KVFolioClass *obj, KVObjectList *list, uint32_t k) : KVElement(obj, list), key(k) {}
    uint32_t key;
};

class KVObjectList : public KVFolioClass {
public:
    KVObjectList() = default;
    // Deletes every object still listed (DeleteAllObjects).
    ~KVObjectList() override;
    KVObjectList(const KVObjectList &) = delete;
    KVObjectList &operator=(const KVObjectList &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_ObjectList; }

    // Appends obj after Last; CheckObject's failure through KVReturnError.
    virtual KVSTATUS AddObject(KVFolioClass *obj);
    // Null, already in a list, or not on the library heap: the status; else 0.
    KVSTATUS CheckObject(const KVFolioClass *obj) const;
    // obj's element when it is in this list.
    KVSTATUS GetElement(const KVFolioClass *obj, KVElement **out) const;
    // Unlinks obj without touching it.
    KVSTATUS RemoveObject(KVFolioClass *obj);
    // Unlinks obj, then DelObj: a body still held by handles is left to them.
    KVSTATUS DeleteObject(KVFolioClass *obj);
    // Empties the list newest first: each object is deleted, or, a body still
    // held by handles, closed and left unlisted to them.
    void DeleteAllObjects();

    KVFolioClass *GetFirst() const { return First ? First->object : nullptr; }
    KVFolioClass *GetLast() const { return Last ? Last->object : nullptr; }
    // The object added after obj (null obj: the first); null at the end or
    // when obj is not in this list.
    KVFolioClass *GetNext(const KVFolioClass *obj) const;
    // The object added before obj (null obj: the last).
    KVFolioClass *GetPrevious(const KVFolioClass *obj) const;
    uint32_t GetCount() const { return Count; }

protected:
    // Links a new element after Last (before null), or just before `before`.
    void LinkElement(KVElement *element, KVElement *before);
    void UnlinkElement(KVElement *element);
    void CheckInvariant(int line) const;

    uint32_t Count = 0;
    KVElement *First = nullptr; // oldest (sorted: smallest key)
    KVElement *Last = nullptr;  // newest (sorted: largest key)
};

class KVSortedObjectList : public KVObjectList {
public:
    KVCLASSID GetClassID() const override { return KVCLASSID_SortedObjectList; }

    using KVObjectList::DeleteObject;
    using KVObjectList::GetElement;
    using KVObjectList::RemoveObject;

    // Always KVERR_NO_SORT_KEY (through KVReturnError): a sorted list needs a key.
    KVSTATUS AddObject(KVFolioClass *obj) override;
    // Inserts obj by key: after every element with a key not greater than
    // key when key is at least the last key, else before the first element
    // whose key is greater than or equal to key.
    KVSTATUS AddObject(KVFolioClass *obj, uint32_t key);
    KVFolioClass *FindObject(uint32_t key) const;
    // The first element with the key, or null.
    KVSortedElement *GetElement(uint32_t key) const;
    // KVWARN_NOT_FOUND (returned, never thrown) when no element has the key.
    KVSTATUS RemoveObject(uint32_t key);
    KVSTATUS DeleteObject(uint32_t key);
    KVSTATUS GetKey(const KVFolioClass *obj, uint32_t *key) const;
    // Changes obj's key in place; KVERR_PARAMETER_OUT_OF_RANGE when the new
    // key would break the order with its neighbours.
    KVSTATUS SetKey(const KVFolioClass *obj, uint32_t key);
    uint32_t GetMaxKey() const;
};

#endif
