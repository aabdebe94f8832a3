// Object lists and sorted object lists.
#include "kvapi/foundation/objlist.h"

#include <new>

namespace {
// Keeps objects on a doubly linked chain of elements. Membership is decided through the object's
// own element pointer, not by a search, and that pointer is set and cleared by the element's
// constructor and destructor. Both list kinds change the chain through LinkElement and
// UnlinkElement, which keep First, Last and Count in step; the sorted kind chooses the insertion
// place and reads the keys. CheckObject has to run before an element is made, since constructing
// one overwrites the object's element pointer. Look-ups by key depend on the ascending order that
// the keyed AddObject and SetKey maintain.
const char kFile[] = "sources/objlist";
const char kInvariant[] = "(Count && First && Last) || (Count == 0 && First == 0 && Last == 0)";

// The downcast is unchecked. It holds because the keyless AddObject of a sorted list refuses, so
// the elements linked there carry a key.
KVSortedElement *Sorted(KVElement *element) {
    return static_cast<KVSortedElement *>(element);
}
} // namespace

KVElement::KVElement(KVFolioClass *obj, KVObjectList *list) : object(obj), ObjectList(list) {
    object->SetElement(this);
}

// Clearing the object's pointer is what lets CheckObject accept it for another list after a
// removal.
KVElement::~KVElement() {
    if (object != nullptr)
        object->SetElement(nullptr);
}

KVObjectList::~KVObjectList() {
    // A status thrown by one object's Close must not stop the others from
    // being released: the failing object is already unlisted, so each round
    // makes progress.
    while (Count != 0) {
        uint32_t before = Count;
        try {
            DeleteAllObjects();
        } catch (KVSTATUS) {
            // Nothing was unlinked in this round, so another would fail the same way; stopping
            // here avoids an endless loop.
            if (Count == before)
                break;
        }
    }
}

void KVObjectList::CheckInvariant(int line) const {
    KVAssert((Count && First && Last) || (Count == 0 && First == nullptr && Last == nullptr), kInvariant,
             kFile, line);
}

// Relies on the null links of a fresh element: appending leaves element->next as the constructor
// set it.
void KVObjectList::LinkElement(KVElement *element, KVElement *before) {
    if (before == nullptr) {
        element->previous = Last;
        if (Last != nullptr)
            Last->next = element;
        else
            First = element;
        Last = element;
    } else {
        element->next = before;
        element->previous = before->previous;
        if (before->previous != nullptr) {
            before->previous->next = element;
        } else {
            KVAssert(First == before, "First == p", kFile, 782);
            First = element;
        }
        before->previous = element;
    }
    ++Count;
    CheckInvariant(330);
}

void KVObjectList::UnlinkElement(KVElement *element) {
    KVAssert(element && element->ObjectList == this, "element && element->ObjectList == this", kFile, 398);
    // Checked on entry because links and Count disagree further down: unlinking a sole element
    // leaves First null while Count is still 1.
    CheckInvariant(400);
    if (element->next != nullptr)
        element->next->previous = element->previous;
    else
        Last = element->previous;
    if (element->previous != nullptr)
        element->previous->next = element->next;
    else
        First = element->next;
    // The element's links are read above, so the delete must follow the joining of its neighbours.
    delete element;
    --Count;
}

KVSTATUS KVObjectList::CheckObject(const KVFolioClass *obj) const {
    if (obj == nullptr)
        return KVERR_NULL_POINTER_PARAMETER;
    if (obj->GetElement() != nullptr)
        return KVERR_OBJECT_ALREADY_IN_LIST;
    if (!obj->IsOnHeap())
        return KVERR_OBJECT_NOT_ON_HEAP;
    return KVNOERROR;
}

KVSTATUS KVObjectList::AddObject(KVFolioClass *obj) {
    KVSTATUS status = CheckObject(obj);
    if (status != KVNOERROR)
        return KVReturnError(status);
    auto *element = new (std::nothrow) KVElement(obj, this);
    if (element == nullptr)
        return KVReturnError(KVERR_NO_MEMORY);
    LinkElement(element, nullptr);
    return KVNOERROR;
}

// Gives its statuses back without KVReturnError, so GetNext and GetPrevious can treat an unlisted
// object as the end of the walk. Callers that report the failure wrap it themselves.
KVSTATUS KVObjectList::GetElement(const KVFolioClass *obj, KVElement **out) const {
    if (obj == nullptr || out == nullptr)
        return KVERR_NULL_POINTER_PARAMETER;
    KVElement *element = obj->GetElement();
    if (element == nullptr || element->ObjectList != this)
        return KVERR_OBJECT_NOT_IN_LIST;
    *out = element;
    return KVNOERROR;
}

KVSTATUS KVObjectList::RemoveObject(KVFolioClass *obj) {
    KVElement *element = nullptr;
    KVSTATUS status = GetElement(obj, &element);
    if (status != KVNOERROR)
        return KVReturnError(status);
    UnlinkElement(element);
    return KVNOERROR;
}

KVSTATUS KVObjectList::DeleteObject(KVFolioClass *obj) {
    KVSTATUS status = RemoveObject(obj);
    // RemoveObject has already put the failure through KVReturnError.
    if (status != KVNOERROR)
        return status;
    DelObj(obj);
    return KVNOERROR;
}

void KVObjectList::DeleteAllObjects() {
    while (Last != nullptr) {
        // Read out before UnlinkElement deletes the element holding the pointer. Unlinking comes
        // before the close, so a status thrown there leaves a consistent list that is one shorter.
        KVFolioClass *obj = Last->object;
        UnlinkElement(Last);
        if (obj != nullptr)
            KVCloseOrDeleteObject(obj);
    }
    KVAssert(Count == 0 && First == nullptr, "Count == 0 && First == 0", kFile, 365);
}

KVFolioClass *KVObjectList::GetNext(const KVFolioClass *obj) const {
    if (obj == nullptr)
        return GetFirst();
    KVElement *element = nullptr;
    if (GetElement(obj, &element) != KVNOERROR || element->next == nullptr)
        return nullptr;
    return element->next->object;
}

KVFolioClass *KVObjectList::GetPrevious(const KVFolioClass *obj) const {
    if (obj == nullptr)
        return GetLast();
    KVElement *element = nullptr;
    if (GetElement(obj, &element) != KVNOERROR || element->previous == nullptr)
        return nullptr;
    return element->previous->object;
}

KVSTATUS KVSortedObjectList::AddObject(KVFolioClass *) {
    return KVReturnError(KVERR_NO_SORT_KEY);
}

KVSTATUS KVSortedObjectList::AddObject(KVFolioClass *obj, uint32_t key) {
    KVSTATUS status = CheckObject(obj);
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVElement *before = nullptr;
    // With keys 10, 20, 20, 30 a new 20 goes before the first 20, while a new 30 is not below the
    // last key and is appended after the old 30. Keys arriving in ascending order thus need no
    // walk. Inside the branch the last key is greater than the new one, so the walk finds a place.
    if (Last != nullptr && key < Sorted(Last)->key) {
        // Before the first element whose key is not smaller: among equal
        // keys the new element goes first.
        before = First;
        while (before != nullptr && Sorted(before)->key < key)
            before = before->next;
        KVAssert(before != nullptr, "p != 0", kFile, 772);
    }
    auto *element = new (std::nothrow) KVSortedElement(obj, this, key);
    if (element == nullptr)
        return KVReturnError(KVERR_NO_MEMORY);
    LinkElement(element, before);
    return KVNOERROR;
}

KVSortedElement *KVSortedObjectList::GetElement(uint32_t key) const {
    if (Last == nullptr || key > Sorted(Last)->key)
        return nullptr;
    // Ascending order lets the walk stop early: looking for 15 among 10, 20, 30 ends at 20.
    for (KVElement *p = First; p != nullptr && Sorted(p)->key <= key; p = p->next) {
        if (Sorted(p)->key == key)
            return Sorted(p);
    }
    return nullptr;
}

KVFolioClass *KVSortedObjectList::FindObject(uint32_t key) const {
    KVSortedElement *element = GetElement(key);
    return element ? element->object : nullptr;
}

KVSTATUS KVSortedObjectList::RemoveObject(uint32_t key) {
    KVSortedElement *element = GetElement(key);
    if (element == nullptr)
        return KVWARN_NOT_FOUND;
    UnlinkElement(element);
    return KVNOERROR;
}

KVSTATUS KVSortedObjectList::DeleteObject(uint32_t key) {
    KVSortedElement *element = GetElement(key);
    if (element == nullptr)
        return KVWARN_NOT_FOUND;
    // Saved first, because the element is gone after UnlinkElement.
    KVFolioClass *obj = element->object;
    UnlinkElement(element);
    DelObj(obj);
    return KVNOERROR;
}

KVSTATUS KVSortedObjectList::GetKey(const KVFolioClass *obj, uint32_t *key) const {
    if (key == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVElement *element = nullptr;
    KVSTATUS status = KVObjectList::GetElement(obj, &element);
    if (status != KVNOERROR)
        return KVReturnError(status);
    *key = Sorted(element)->key;
    return KVNOERROR;
}

KVSTATUS KVSortedObjectList::SetKey(const KVFolioClass *obj, uint32_t key) {
    KVElement *element = nullptr;
    KVSTATUS status = KVObjectList::GetElement(obj, &element);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Equality with a neighbour passes: in 10, 20, 30 the middle key may become 10 to 30, but 31
    // is refused. To move an object past its neighbour, remove it and add it again.
    if ((element->next != nullptr && Sorted(element->next)->key < key) ||
        (element->previous != nullptr && Sorted(element->previous)->key > key))
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    Sorted(element)->key = key;
    return KVNOERROR;
}

// An empty list answers 0, just like a list whose largest key is 0; GetCount tells them apart.
uint32_t KVSortedObjectList::GetMaxKey() const {
    return Last ? Sorted(Last)->key : 0;
}
