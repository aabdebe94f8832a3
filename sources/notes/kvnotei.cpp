// Item creation, renaming and deletion on an open note, and the note
// handle's forwarders to them. Each operation changes the platform note and
// the item cache together and marks the note body modified.
//
// A creation that replaces the items of its name, and the renaming of an
// item, put the new item into the note first and delete the old ones only
// then; when the deletion fails the new item is taken out again. So a
// failed append never costs the value it was meant to replace.
//
// A rich text goes and comes as a whole: its continuation segments are
// deleted, copied and renamed with its first item, and a copy's font and
// link references are re-based on the note it lands in. A program that
// deletes the links table takes the links of the note's rich texts with it.
#include <cstring>
#include <vector>

#include "folio/list.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "kvapi/agents/actions/kvaction.h"
#include "kvapi/notes/kvattach.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/item/kvrt.h"

namespace {

const char kSourceName[] = "sources/kvnotei";

constexpr uint32_t kTypeRichText = 1;
constexpr uint32_t kTypeLinks = 7;
constexpr uint32_t kTypeFontTable = 0x80000001u;
constexpr uint32_t kTypeActions = 0xA0000001u;
constexpr uint32_t kTypeOleObject = 0xC0000001u;

// The library item types an empty item can be made for: those of the typed
// item handles.
bool IsEmptyItemType(uint32_t type) {
    switch (type) {
    case 0x501:
    case 0x301:
    case 0x401:
    case kTypeRichText:
    case kTypeLinks:
    case kTypeFontTable:
    case kTypeActions:
    case kTypeOleObject:
        return true;
    default:
        return false;
    }
}

// The body class a copied item must have to be bound to a handle of class
// handle: KVCLASSID_Item takes any (answered as itself), KVCLASSID_NONE
// marks a handle class that cannot be bound to a copy.
KVCLASSID SourceClassFor(KVCLASSID handle) {
    switch (handle) {
    case KVCLASSID_Item:
        return KVCLASSID_Item;
    case KVCLASSID_Text:
        return KVCLASSID_TextBody;
    case KVCLASSID_Numbers:
        return KVCLASSID_NumbersBody;
    case KVCLASSID_Datetimes:
        return KVCLASSID_DatetimesBody;
    case KVCLASSID_RichText:
        return KVCLASSID_RichTextBody;
    case KVCLASSID_FontTable:
        return KVCLASSID_FontTableBody;
    case KVCLASSID_OLEObject:
        return KVCLASSID_OLEObjectBody;
    case KVCLASSID_Links:
        return KVCLASSID_ItemBody;
    default:
        return KVCLASSID_NONE;
    }
}

// The byte count of an item name as the platform takes it (16 bits).
KVSTATUS NameLength(const KVString &name, WORD *length) {
    uint32_t bytes = name.GetByteCount();
    if (bytes > 0xFFFFu)
        return KVERR_STRING_TOO_LONG;
    *length = static_cast<WORD>(bytes);
    return KVNOERROR;
}

// The item blocks of every item of the name, in note order. No item at all
// answers the platform's status of the first lookup.
KVSTATUS ItemsOfName(DHANDLE note, const KVString &name, std::vector<BLOCKID> *items) {
    WORD length = 0;
    if (KVSTATUS status = NameLength(name, &length))
        return status;
    BLOCKID item = {};
    STATUS status = VDBItemInfo(note, name.GetTextPtr(), length, &item, nullptr, nullptr, nullptr);
    if (status != NOERROR)
        return KVMakeKVSTATUS(status);
    while (status == NOERROR) {
        items->push_back(item);
        BLOCKID previous = item;
        status = VDBItemInfoNext(note, previous, name.GetTextPtr(), length, &item, nullptr, nullptr, nullptr);
    }
    return ERR(status) == ERR_ITEM_NOT_FOUND ? KVNOERROR : KVMakeKVSTATUS(status);
}

// The items of the name, each of which a cached body answers for (a body may
// answer for several: the segments of a rich text). An item that no cached
// body answers for is KVERR_NOT_FOUND, before anything is changed.
KVSTATUS CachedItemsOfName(KVNoteBody *note, const KVString &name, std::vector<BLOCKID> *items) {
    KVSTATUS status = ItemsOfName(note->GetNoteHandle(), name, items);
    if (status != KVNOERROR)
        return status;
    for (const BLOCKID &item : *items) {
        if (note->GetItem(item, nullptr) == KVERR_NOT_FOUND)
            return KVERR_NOT_FOUND;
    }
    return KVNOERROR;
}

// Deletes the items through their cached bodies. An item that no body
// answers for any more went with an earlier body of the list. replacing:
// a new item of the name takes their place, so a links table that goes
// leaves the links of the rich texts (they are the new table's).
KVSTATUS DeleteCachedItems(KVNoteBody *note, const std::vector<BLOCKID> &items, bool replacing) {
    for (const BLOCKID &block : items) {
        KVItem item;
        KVSTATUS status = note->GetItem(block, &item);
        if (status == KVERR_NOT_FOUND)
            continue;
        if (status == KVNOERROR)
            status = replacing ? note->DeleteReplacedItem(&item) : note->DeleteItem(&item);
        if (status != KVNOERROR)
            return status;
    }
    return KVNOERROR;
}

// Whether an object item of the open note names the object; a note whose
// items cannot all be read counts as naming it, so that nothing is freed on
// a guess.
bool NoteNamesObject(DHANDLE note, DWORD objectID) {
    const WORD descriptor = ODSLength(ODS_OBJECT_DESCRIPTOR);
    BLOCKID item = {}, value = {};
    WORD datatype = 0;
    DWORD length = 0;
    STATUS status = VDBItemInfo(note, nullptr, 0, &item, &datatype, &value, &length);
    for (; status == NOERROR;
         status = VDBItemInfoNext(note, item, nullptr, 0, &item, &datatype, &value, &length)) {
        if (datatype != TYPE_OBJECT || length < 2u + descriptor)
            continue;
        char *bytes = static_cast<char *>(OSLockBlock(value));
        if (bytes == nullptr)
            return true;
        OBJECT_DESCRIPTOR object = {};
        void *p = bytes + 2;
        ODSReadMemory(&p, ODS_OBJECT_DESCRIPTOR, &object, 1);
        OSUnlockBlock(value);
        if (object.RRV == objectID)
            return true;
    }
    return ERR(status) != ERR_ITEM_NOT_FOUND;
}

// Whether another note of the database open in this session still names the
// attachment's object: a storage element given to several notes stays while
// any of them holds it, even one not stored yet, which the platform cannot
// see when the note detaching it is stored.
bool HeldByAnotherNote(const KVAttachmentBody *attachment) {
    const KVNoteBody *note = attachment->GetNoteBody();
    const KVElement *element = note != nullptr ? note->GetElement() : nullptr;
    const KVObjectList *notes = element != nullptr ? element->ObjectList : nullptr;
    if (notes == nullptr)
        return false;
    const DWORD objectID = attachment->GetFileObject().Header.RRV;
    for (KVFolioClass *object = notes->GetFirst(); object != nullptr; object = notes->GetNext(object)) {
        const auto *other = dynamic_cast<KVNoteBody *>(object);
        if (other != nullptr && other != note && other->IsOpen() &&
            NoteNamesObject(other->GetNoteHandle(), objectID))
            return true;
    }
    return false;
}

// Deletes the stored items a body answers for: an attachment through the
// platform's detach (which lets go of its object) unless another open note
// holds its object, a rich text with every continuation item of it,
// anything else by its item block.
STATUS DeleteStoredItems(DHANDLE note, KVItemBody *body) {
    if (body->GetClassID() == KVCLASSID_AttachmentBody)
        return HeldByAnotherNote(static_cast<KVAttachmentBody *>(body))
                   ? VDBItemDeleteByBLOCKID(note, body->GetItemBlockID())
                   : VDBNoteDetachFile(note, body->GetItemBlockID());
    if (body->GetClassID() != KVCLASSID_RichTextBody)
        return VDBItemDeleteByBLOCKID(note, body->GetItemBlockID());
    KVRichTextBody *richText = static_cast<KVRichTextBody *>(body);
    STATUS first = NOERROR;
    for (const BLOCKID &item : richText->GetAllItemBlockIDs()) {
        STATUS error = VDBItemDeleteByBLOCKID(note, item);
        if (error != NOERROR && first == NOERROR)
            first = error;
    }
    if (first == NOERROR)
        richText->SetAllItemBlockIDs(BLOCKID{}, {});
    return first;
}

// One creation under a name: the name rule before the append and, for a
// replacing creation, the deletion of the replaced items after it.
class NamedCreation {
public:
    NamedCreation(KVNoteBody *note, const KVString &name) : note_(note), name_(name) {}

    // The name rule for a new item of the library item type: 0 to go on,
    // else the refusal. When the name exists, KVITEMOPTION_REFUSE_SAME_NAME
    // refuses, KVITEMOPTION_ADD_SAME_NAME refuses only a second rich text,
    // and KVITEMOPTION_REPLACE_SAME_NAME notes the items to replace; a source
    // that would be among them (a copy onto itself) is refused.
    KVSTATUS Begin(uint32_t type, KVITEMOPTION option, const KVItemBody *source = nullptr) {
        if (KVSTATUS status = NameLength(name_, &length_))
            return status;
        if (!note_->HasItem(name_))
            return KVNOERROR;
        if (option == KVITEMOPTION_REFUSE_SAME_NAME)
            return KVERR_ITEM_ALREADY_EXISTS;
        if (option == KVITEMOPTION_ADD_SAME_NAME)
            return type == kTypeRichText ? KVERR_ITEM_ALREADY_EXISTS : KVNOERROR;
        KVSTATUS status = CachedItemsOfName(note_, name_, &replaced_);
        if (status != KVNOERROR)
            return status;
        if (source != nullptr && source->GetNoteBody() == note_) {
            for (const BLOCKID &item : replaced_) {
                if (source->IsBlockID(item))
                    return KVERR_INVALID_PARAMETER;
            }
        }
        return KVNOERROR;
    }

    // After the new item was appended (the last item of the name): finds it
    // and deletes the replaced items. When that fails the new item is taken
    // out of the note again and the failure is answered.
    KVSTATUS Finish(BLOCKID *item, uint16_t *datatype, BLOCKID *value, uint32_t *size) {
        KVSTATUS status = note_->FindLastItem(Name(), length_, item, datatype, value, size);
        if (status != KVNOERROR)
            return status;
        try {
            status = DeleteCachedItems(note_, replaced_, true);
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
        if (status != KVNOERROR)
            VDBItemDeleteByBLOCKID(note_->GetNoteHandle(), *item);
        return status;
    }

    const char *Name() const { return name_.GetTextPtr(); }
    WORD Length() const { return length_; }

private:
    KVNoteBody *note_;
    const KVString &name_;
    WORD length_ = 0;
    std::vector<BLOCKID> replaced_; // items a replacing creation deletes
};

// The last step of a creation: the body the factory make gives is bound to
// item (when given) and the note is marked modified.
template <class Make> KVSTATUS TakeNewBody(KVNoteBody *note, KVItem *item, Make make) {
    KVItemBody *body;
    try {
        body = make();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    // A new item is stored in the form its value takes on saving.
    body->MarkChanged();
    if (item != nullptr)
        item->KVItem::Assign(note, body);
    note->SetModified(1);
    return KVNOERROR;
}

} // namespace

int IsItemOptionValid(KVITEMOPTION option) {
    return option == KVITEMOPTION_ADD_SAME_NAME || option == KVITEMOPTION_REPLACE_SAME_NAME ||
           option == KVITEMOPTION_REFUSE_SAME_NAME;
}

int IsItemFlagsValid(uint16_t) {
    return 1;
}

// --- Creation --------------------------------------------------------------------------------

KVSTATUS KVNoteBody::CreateNullItem(const KVString &name, uint16_t datatype, uint16_t flags) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    WORD length = 0;
    if (KVSTATUS status = NameLength(name, &length))
        return KVReturnError(status);
    DHANDLE note = GetNoteHandle();
    STATUS status;
    switch (datatype) {
    case TYPE_TEXT:
    case TYPE_NUMBER:
    case TYPE_TIME:
    case TYPE_COMPOSITE:
        status = VDBItemAppend(note, flags, name.GetTextPtr(), length, datatype, nullptr, 0);
        break;
    case TYPE_NUMBER_RANGE:
    case TYPE_TIME_RANGE: {
        // List count 0, range count 0.
        const uint8_t header[KVLISTHEADERSIZE] = {};
        status = VDBItemAppend(note, flags, name.GetTextPtr(), length, datatype, header, sizeof header);
        break;
    }
    case TYPE_TEXT_LIST: {
        DHANDLE block = 0;
        void *list = nullptr;
        WORD size = 0;
        status = ListAllocate(0, 0, FALSE, &block, &list, &size);
        if (status != NOERROR)
            break;
        status = VDBItemAppend(note, flags, name.GetTextPtr(), length, datatype, list, size);
        OSUnlockObject(block);
        OSMemFree(block);
        break;
    }
    default:
        return KVReturnError(KVERR_INVALID_PARAMETER);
    }
    return KVReturnError(KVMakeKVSTATUS(status));
}

KVSTATUS KVNoteBody::CreateItem(const KVString &name, KVItem *item, uint16_t flags, KVITEMOPTION option) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (item == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    uint32_t type = 0;
    uint16_t datatype = 0;
    MapClassToType(item->GetClassID(), &type, &datatype);
    if (!IsItemFlagsValid(flags) || !IsItemOptionValid(option) || !IsEmptyItemType(type))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    NamedCreation creation(this, name);
    KVSTATUS status = creation.Begin(type, option);
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (type == kTypeRichText) {
        // An empty rich text is its records, not an empty value.
        const std::vector<uint8_t> &records = KVEmptyRichTextRecords();
        status = KVReturnError(KVMakeKVSTATUS(VDBItemAppend(GetNoteHandle(), flags, creation.Name(),
                                                            creation.Length(), TYPE_COMPOSITE, records.data(),
                                                            static_cast<DWORD>(records.size()))));
    } else {
        status = CreateNullItem(name, datatype, flags);
    }
    if (status != KVNOERROR)
        return status;
    BLOCKID block = {}, value = {};
    uint16_t stored = 0;
    uint32_t size = 0;
    status = creation.Finish(&block, &stored, &value, &size);
    if (status != KVNOERROR)
        return KVReturnError(status);
    return TakeNewBody(this, item,
                       [&] { return CreateNewItemBody(type, block, datatype, flags, value, size); });
}

KVSTATUS KVNoteBody::CreateItem(const KVString &name, uint32_t type, const void *value, uint32_t size,
                                uint16_t flags, KVITEMOPTION option, KVItem *item) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (!IsItemOptionValid(option) || !IsItemFlagsValid(flags))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (value == nullptr && size != 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (item != nullptr && item->GetClassID() != KVCLASSID_Item) {
        uint32_t handleType = 0;
        MapClassToType(item->GetClassID(), &handleType, nullptr);
        if (handleType == 0)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        if (handleType != type)
            return KVReturnError(KVERR_ITEM_MISMATCH);
    }
    NamedCreation creation(this, name);
    KVSTATUS status = creation.Begin(type, option);
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (type == kTypeRichText && size == 0) {
        // An empty rich text is its records, not an empty value.
        value = KVEmptyRichTextRecords().data();
        size = static_cast<uint32_t>(KVEmptyRichTextRecords().size());
    }
    STATUS error = VDBItemAppend(GetNoteHandle(), flags, creation.Name(), creation.Length(),
                                 static_cast<uint16_t>(type & 0xFFFFu), value, size);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    BLOCKID block = {}, valueBlock = {};
    uint16_t datatype = 0;
    uint32_t valueSize = 0;
    status = creation.Finish(&block, &datatype, &valueBlock, &valueSize);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // A single-value data type stands for the item type of its list form:
    // the body class follows the item type, as for items read, so that a
    // typed handle later given this body finds the body it expects.
    const uint32_t itemType = type == TYPE_TEXT || type == TYPE_NUMBER || type == TYPE_TIME
                                  ? KVMapItemType(static_cast<uint16_t>(type), flags, KVCLASSID_ItemBody)
                                  : type;
    return TakeNewBody(this, item, [&] {
        return CreateNewItemBody(itemType, block, datatype, flags, valueBlock, valueSize);
    });
}

KVSTATUS KVNoteBody::CreateItem(const KVItem &source, KVITEMOPTION option, KVItem *item) {
    if (source.GetItemBody() == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    if (!source.IsNoteItem())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVString name;
    uint16_t flags = 0;
    try {
        name = source.GetName();
        flags = source.GetFlags();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return CreateItem(name, source, flags, option, item);
}

KVSTATUS KVNoteBody::CreateItem(const KVString &name, const KVItem &source, uint16_t flags,
                                KVITEMOPTION option, KVItem *item) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    KVItemBody *from = source.GetItemBody();
    if (from == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    if (!from->IsOpen() || from->IsDeleted() || !IsItemFlagsValid(flags) || !IsItemOptionValid(option))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVSTATUS status;
    if (from->IsDirty()) {
        status = from->Save(nullptr);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    if (item != nullptr) {
        KVCLASSID wanted = SourceClassFor(item->GetClassID());
        if (wanted == KVCLASSID_NONE)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        if (wanted != KVCLASSID_Item && from->GetClassID() != wanted)
            return KVReturnError(KVERR_ITEM_MISMATCH);
    }
    NamedCreation creation(this, name);
    status = creation.Begin(from->GetType(), option, from);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The value as it stands; a rich text's continuation segments follow it
    // as items of the same name.
    STATUS error;
    try {
        KVItemValueLock lock(from);
        WORD datatype = 0;
        void *p = lock.Get();
        ODSReadMemory(&p, ODS_WORD, &datatype, 1);
        error = VDBItemAppend(GetNoteHandle(), flags, creation.Name(), creation.Length(), datatype, p,
                              from->KVItemBody::GetValueSize() - 2);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    BLOCKID block = {}, value = {};
    uint16_t datatype = 0;
    uint32_t size = 0;
    status = FindLastItem(creation.Name(), creation.Length(), &block, &datatype, &value, &size);
    if (status == KVNOERROR && from->GetClassID() == KVCLASSID_RichTextBody)
        status = AppendContinuationItems(static_cast<KVRichTextBody *>(from), flags, creation.Name(),
                                         creation.Length(), block);
    if (status == KVNOERROR) {
        BLOCKID last = {};
        status = creation.Finish(&last, &datatype, &value, &size);
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    status = QueryStoredItem(block, &datatype, &value, &size);
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVItemBody *made = nullptr;
    status =
        TakeNewBody(this, item, [&] { return made = CreateItemBody(block, datatype, flags, value, size); });
    if (status != KVNOERROR)
        return status;
    // A rich-text copy re-bases its font and link references (and the
    // objects it embeds) on this note; a failure leaves the new item in place.
    if (from->GetClassID() == KVCLASSID_RichTextBody && made != nullptr &&
        made->GetClassID() == KVCLASSID_RichTextBody)
        return KVRTFixupReferences(static_cast<KVRichTextBody *>(made), static_cast<KVRichTextBody *>(from));
    return KVNOERROR;
}

KVSTATUS KVNoteBody::AppendContinuationItems(KVRichTextBody *from, uint16_t flags, const char *name,
                                             WORD length, BLOCKID first) {
    DHANDLE note = GetNoteHandle();
    STATUS error = NOERROR;
    // Each continuation value is read as it is copied and let go after.
    KVSTATUS status = from->VisitValues(1, [&](const uint8_t *p, uint32_t size) {
        error = VDBItemAppend(note, flags, name, length, TYPE_COMPOSITE, p + 2, size - 2);
        return error == NOERROR;
    });
    if (status == KVNOERROR && error == NOERROR)
        return KVNOERROR;
    // Take back every item of the copy, the first one included.
    BLOCKID item = first;
    for (;;) {
        BLOCKID next = {};
        STATUS found = VDBItemInfoNext(note, item, name, length, &next, nullptr, nullptr, nullptr);
        VDBItemDeleteByBLOCKID(note, item);
        if (found != NOERROR)
            break;
        item = next;
    }
    return error != NOERROR ? KVMakeKVSTATUS(error) : status;
}

KVSTATUS KVNoteBody::QueryStoredItem(BLOCKID item, uint16_t *datatype, BLOCKID *value, uint32_t *size) {
    WORD type = 0;
    DWORD bytes = 0;
    STATUS error = VDBItemQuery(GetNoteHandle(), item, nullptr, 0, nullptr, nullptr, &type, value, &bytes);
    if (error != NOERROR)
        return KVMakeKVSTATUS(error);
    *datatype = type;
    *size = bytes;
    return KVNOERROR;
}

KVSTATUS KVNoteBody::CopyValueBlock(const BLOCKID &source, uint32_t size, BLOCKID *copy) {
    KVAssert(size > 0 && copy != nullptr, "size > 0 && dest", kSourceName, __LINE__);
    DHANDLE handle = 0;
    KVSTATUS status = KVOSMemAlloc(0, size, &handle);
    if (status != KVNOERROR)
        return KVReturnError(status);
    const BLOCKID target = {handle, 0, 0};
    const void *from = OSLockBlock(source);
    void *to = OSLockBlock(target);
    if (from != nullptr && to != nullptr)
        memcpy(to, from, size);
    if (from != nullptr)
        OSUnlockBlock(source);
    if (to != nullptr)
        OSUnlockBlock(target);
    if (from == nullptr || to == nullptr) {
        OSMemFree(handle);
        return KVReturnError(KVMakeKVSTATUS(ERR_BAD_HANDLE));
    }
    *copy = target;
    return KVNOERROR;
}

// --- Deletion --------------------------------------------------------------------------------

KVSTATUS KVNoteBody::DeleteItem(KVItem *item) {
    const KVItemBody *body = item != nullptr ? item->GetItemBody() : nullptr;
    const bool linksTable = body != nullptr && body->GetType() == kTypeLinks;
    KVSTATUS status = DeleteReplacedItem(item);
    if (status != KVNOERROR || !linksTable)
        return status;
    // The links of the rich texts named entries of the table that is gone.
    for (KVFolioClass *object = GetItemListPtr()->GetFirst(); object != nullptr;
         object = GetItemListPtr()->GetNext(object)) {
        if (object->GetClassID() != KVCLASSID_RichTextBody)
            continue;
        status = static_cast<KVRichTextBody *>(object)->DeleteAllLinks();
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    return KVNOERROR;
}

KVSTATUS KVNoteBody::DeleteReplacedItem(KVItem *item) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    KVItemBody *body = item != nullptr ? item->GetItemBody() : nullptr;
    if (body == nullptr || !body->IsNoteItem() || !body->IsOpen() || body->GetNoteBody() != this ||
        body->IsDeleted())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Attachment items go through the platform's detach, which lets go of
    // their object with them.
    STATUS error = DeleteStoredItems(GetNoteHandle(), body);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    body->SetItemBlockID({0, 0, 0});
    SetModified(1);
    KVSTATUS status = RemoveItem(body);
    body->SetDeleted(1);
    item->DeleteBody();
    return KVReturnError(status);
}

KVSTATUS KVNoteBody::DeleteItem(const KVString &name, int ignoreMissing) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (name.IsNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    std::vector<BLOCKID> items;
    KVSTATUS status = CachedItemsOfName(this, name, &items);
    if (items.empty() && KVIsSTATUS(status) && ERR(static_cast<STATUS>(status)) == ERR_ITEM_NOT_FOUND)
        return ignoreMissing ? KVNOERROR : KVReturnError(status);
    if (status == KVNOERROR)
        status = DeleteCachedItems(this, items, false);
    return KVReturnError(status);
}

KVSTATUS KVNoteBody::DeleteAllItems() {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    DHANDLE note = GetNoteHandle();
    KVObjectList *cache = GetItemListPtr();
    KVFolioClass *object = cache->GetFirst();
    while (object != nullptr) {
        KVItemBody *body = static_cast<KVItemBody *>(object);
        // Attachments let go of their object with them.
        STATUS error = DeleteStoredItems(note, body);
        if (error != NOERROR)
            return KVReturnError(KVMakeKVSTATUS(error));
        body->SetItemBlockID({0, 0, 0});
        KVFolioClass *next = cache->GetNext(object);
        KVSTATUS status = RemoveItem(body);
        if (status != KVNOERROR)
            return KVReturnError(status);
        object = next;
    }
    SetModified(1);
    return KVNOERROR;
}

// --- Renaming --------------------------------------------------------------------------------

KVSTATUS KVNoteBody::RenameItem(KVItemBody *body, const KVString &newName) {
    KVAssert(body != nullptr, "itembody", kSourceName, __LINE__);
    WORD length = 0;
    if (KVSTATUS status = NameLength(newName, &length))
        return KVReturnError(status);
    KVSTATUS status = body->Save(newName.GetTextPtr());
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (body->GetClassID() == KVCLASSID_RichTextBody) {
        // Its Save wrote the whole value out under the new name.
        status = body->SetName(newName);
        if (status == KVNOERROR)
            SetModified(1);
        return KVReturnError(status);
    }
    return RenameItemAsStored(body, newName);
}

KVSTATUS KVNoteBody::RenameItemAsStored(KVItemBody *body, const KVString &newName) {
    KVAssert(body != nullptr && body->GetClassID() != KVCLASSID_RichTextBody, "itembody", kSourceName,
             __LINE__);
    WORD length = 0;
    if (KVSTATUS status = NameLength(newName, &length))
        return KVReturnError(status);
    DHANDLE note = GetNoteHandle();
    if (!body->GetFreeValueMem()) {
        // The body reads the note item's own value: the item takes the new
        // name and comes last with that value, and nothing is copied.
        BLOCKID renamed = {};
        STATUS error =
            VDBItemRenameByBLOCKID(note, body->GetItemBlockID(), newName.GetTextPtr(), length, &renamed);
        if (error != NOERROR)
            return KVReturnError(KVMakeKVSTATUS(error));
        body->UpdateItemBody(renamed, body->GetVDBType(), body->GetVDBFlags(), body->GetValueBlockID(),
                             body->GetValueSize());
        KVSTATUS status = body->SetName(newName);
        SetModified(1);
        return KVReturnError(status);
    }
    // A value of the body's own goes into the note under the new name.
    BLOCKID copy = {};
    KVSTATUS status = body->CopyValue(&copy);
    if (status != KVNOERROR)
        return KVReturnError(status);
    BLOCKID added = {};
    STATUS error = VDBItemAppendByBLOCKID(note, body->GetVDBFlags(), newName.GetTextPtr(), length, copy,
                                          body->GetValueSize(), &added);
    if (error != NOERROR) {
        // A refused block stays with the caller.
        OSMemFree(copy.pool);
        return KVReturnError(KVMakeKVSTATUS(error));
    }
    error = VDBItemDeleteByBLOCKID(note, body->GetItemBlockID());
    if (error != NOERROR) {
        VDBItemDeleteByBLOCKID(note, added);
        return KVReturnError(KVMakeKVSTATUS(error));
    }
    WORD flags = 0, datatype = 0;
    BLOCKID value = {};
    DWORD size = 0;
    error = VDBItemQuery(note, added, nullptr, 0, nullptr, &flags, &datatype, &value, &size);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    body->UpdateItemBody(added, datatype, flags, value, size);
    status = body->SetName(newName);
    SetModified(1);
    return KVReturnError(status);
}

KVSTATUS KVNoteBody::RenameItem(KVItem &item, const KVString &newName) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    KVItemBody *body = item.GetItemBody();
    if (body == nullptr || !body->IsNoteItem() || newName.IsNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!body->IsOpen() || body->GetNoteBody() != this || body->IsDeleted())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (HasItem(newName))
        return KVReturnError(KVERR_ITEM_ALREADY_EXISTS);
    return RenameItem(body, newName);
}

KVSTATUS KVNoteBody::RenameItem(const KVString &oldName, const KVString &newName) {
    return RenameItemsOfName(oldName, newName, true);
}

KVSTATUS KVNoteBody::RenameItemIfPresent(const KVString &oldName, const KVString &newName) {
    return RenameItemsOfName(oldName, newName, false);
}

KVSTATUS KVNoteBody::RenameItemsOfName(const KVString &oldName, const KVString &newName, bool newNameFirst) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (oldName.IsNull() || newName.IsNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (newNameFirst && HasItem(newName))
        return KVReturnError(KVERR_ITEM_ALREADY_EXISTS);
    WORD length = 0;
    if (KVSTATUS status = NameLength(oldName, &length))
        return KVReturnError(status);
    DHANDLE note = GetNoteHandle();
    BLOCKID block = {};
    STATUS error = VDBItemInfo(note, oldName.GetTextPtr(), length, &block, nullptr, nullptr, nullptr);
    if (ERR(error) == ERR_ITEM_NOT_FOUND)
        return KVWARN_NOT_FOUND;
    if (error == NOERROR && !newNameFirst && HasItem(newName))
        return KVReturnError(KVERR_ITEM_ALREADY_EXISTS);
    while (error == NOERROR) {
        KVItem item;
        KVSTATUS status = GetItem(block, &item);
        if (status == KVNOERROR)
            status = RenameItem(item.GetItemBody(), newName);
        if (status != KVNOERROR)
            return KVReturnError(status);
        error = VDBItemInfo(note, oldName.GetTextPtr(), length, &block, nullptr, nullptr, nullptr);
    }
    if (ERR(error) == ERR_ITEM_NOT_FOUND)
        return KVNOERROR;
    return KVReturnError(KVMakeKVSTATUS(error));
}

// --- The note handle's forwarders --------------------------------------------------------------

KVSTATUS KVNote::CreateItem(const KVString &name, KVItem *item, uint16_t flags, KVITEMOPTION option) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->CreateItem(name, item, flags, option);
}

KVSTATUS KVNote::CreateItem(const KVString &name, uint32_t type, const void *value, uint32_t size,
                            uint16_t flags, KVITEMOPTION option, KVItem *item) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->CreateItem(name, type, value, size, flags, option, item);
}

KVSTATUS KVNote::CreateItem(const KVItem &source, KVITEMOPTION option, KVItem *item) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->CreateItem(source, option, item);
}

KVSTATUS KVNote::CreateItem(const KVString &name, const KVItem &source, uint16_t flags, KVITEMOPTION option,
                            KVItem *item) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->CreateItem(name, source, flags, option, item);
}

KVSTATUS KVNote::DeleteItem(const KVString &name) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->DeleteItem(name, 0);
}

KVSTATUS KVNote::DeleteItem(KVItem *item) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->DeleteItem(item);
}

KVSTATUS KVNote::DeleteAllItems() {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->DeleteAllItems();
}

KVSTATUS KVNote::RenameItem(const KVString &oldName, const KVString &newName) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->RenameItem(oldName, newName);
}

KVSTATUS KVNote::RenameItem(KVItem &item, const KVString &newName) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    return GetNoteBody()->RenameItem(item, newName);
}

// ---- Action-bar items ----

namespace {

// The shared steps of both CreateActionsItem: append the empty item, make
// its body (a copy of source when given), mark it by design type and name.
KVSTATUS MakeActionsItem(KVNoteBody *note, const KVString &name, const KVActions *source, uint16_t flags,
                         KVITEMOPTION option, KVActions *out) {
    NamedCreation creation(note, name);
    KVSTATUS status = creation.Begin(kTypeActions, option);
    if (status != KVNOERROR)
        return KVReturnError(status);
    STATUS error = KVNoteBody::VDBItemAppend(note->GetNoteHandle(), flags, creation.Name(), creation.Length(),
                                             TYPE_COMPOSITE, nullptr, 0);
    if (error != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(error));
    BLOCKID block = {}, value = {};
    uint16_t datatype = 0;
    uint32_t size = 0;
    status = creation.Finish(&block, &datatype, &value, &size);
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVActionsBody *body = nullptr;
    try {
        body = static_cast<KVActionsBody *>(
            note->CreateNewItemBody(kTypeActions, block, TYPE_COMPOSITE, flags, value, size));
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    KVActions made(note, body);
    note->SetModified(1);
    // The appended value is only the type word: the body writes a readable
    // bar when the note is saved.
    body->SetDirty(1);
    if (source != nullptr) {
        status = body->CopyActionsBody(source->GetItemBody() != nullptr ? source->GetActionsBody() : nullptr);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    switch (note->GetNoteType() >> 16) {
    case 1:
    case 3:
    case 14:
        body->SetOmitSystemActions(0);
        break;
    case 2:
    case 7:
        body->SetOmitSystemActions(1);
        break;
    default:
        return KVReturnError(KVERR_NOTE_MISMATCH);
    }
    if (name == KVString("$ACTIONS"))
        body->SetV5Item(0);
    else if (name == KVString("$V5ACTIONS"))
        body->SetV5Item(1);
    else
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (out != nullptr)
        *out = made;
    return KVNOERROR;
}

} // namespace

KVSTATUS KVNoteBody::CreateActionsItem(const KVString &name, uint16_t flags, KVITEMOPTION option,
                                       KVActions *out) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (name.IsNull() || name.GetByteCount() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (out == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (out->GetClassID() != KVCLASSID_Actions)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return MakeActionsItem(this, name, nullptr, flags, option, out);
}

KVSTATUS KVNoteBody::CreateActionsItem(const KVString &name, const KVActions &source, uint16_t flags,
                                       KVITEMOPTION option, KVActions *out) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (name.IsNull() || name.GetByteCount() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (source.GetClassID() != KVCLASSID_Actions ||
        (out != nullptr && out->GetClassID() != KVCLASSID_Actions))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return MakeActionsItem(this, name, &source, flags, option, out);
}

KVItemBody *KVNoteBody::NewActionsBody(const char *name, BLOCKID item, uint16_t flags, BLOCKID value,
                                       uint32_t size) {
    return new KVActionsBody(this, name, static_cast<uint32_t>(std::strlen(name)), item, TYPE_COMPOSITE,
                             flags, value, size);
}

// ---- end of action-bar items ----
