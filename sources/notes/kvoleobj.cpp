// OLE objects kept at note level: the body over a "$OLEOBJINFO" item, its
// handle and its array.
#include "kvapi/notes/kvoleobj.h"

#include <cstring>
#include <vector>

#include "folio/ods.h"
#include "folio/os.h"
#include "kvapi/notes/kvnote.h"

// --- Body ----------------------------------------------------------------------------------------

KVOLEObjectBody::KVOLEObjectBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags,
                                 BLOCKID value, uint32_t size)
    : KVItemBody(note, item, datatype, flags, value, size) {
    // The value is a type word, the fixed record and then four strings back to back. `position`
    // starts past the type word and from then on marks the next unread byte. A composite value too
    // short for the word and the record is rejected before anything is read.
    const uint16_t fixed = ODSLength(ODS_OLEOBJINFO);
    uint32_t position = sizeof(uint16_t);
    if (datatype == TYPE_COMPOSITE && size < uint32_t(fixed) + 2)
        throw KVSTATUS(KVERR_INVALID_OLE_OBJECT);
    if (KVSTATUS status = ReadODS(position, ODS_OLEOBJINFO, &record_))
        throw status;
    position += fixed;
    // No offsets are stored, so each string starts where the one before it ends, and this order
    // must match `names` below and the write order in Save. With lengths 5, 0, 4 and 3, the
    // strings start at fixed + 2, (skipped), fixed + 7 and fixed + 11.
    const uint16_t lengths[4] = {record_.AttachmentNameLength, record_.UserTypeLength,
                                 record_.FieldNameLength, record_.FullTextIndexObjectNameLength};
    uint16_t longest = 0;
    for (uint16_t length : lengths)
        longest = length > longest ? length : longest;
    if (longest == 0)
        return;
    std::vector<char> buffer(longest);
    KVString *names[4] = {&attachmentName_, &userType_, &fieldName_, &ftIndexName_};
    // The first failed read ends the loop and is thrown afterwards, since a constructor has no
    // status to return. The destructor below does not run for an object whose constructor throws.
    KVSTATUS failed = KVNOERROR;
    for (int i = 0; i < 4 && failed == KVNOERROR; ++i) {
        if (lengths[i] == 0)
            continue;
        failed = Read(position, lengths[i], buffer.data());
        if (failed == KVNOERROR) {
            position += lengths[i];
            *names[i] = KVString(reinterpret_cast<const int *>(buffer.data()), lengths[i]);
        }
    }
    if (failed != KVNOERROR)
        throw failed;
}

KVOLEObjectBody::~KVOLEObjectBody() {
    Close();
}

// Any nonzero `on` sets every bit of the mask, zero clears them, and other bits stay as they were:
// flags 5 with mask 2 on become 7, with mask 4 off become 1. The change reaches the note item only
// through Save.
KVSTATUS KVOLEObjectBody::SetOneFlag(int on, uint32_t mask) {
    record_.Flags = on ? (record_.Flags | mask) : (record_.Flags & ~mask);
    SetDirty(1);
    return KVNOERROR;
}

// Only the string changes here. The matching length in `record_` keeps its old value until Save
// recomputes it from the string, and the same goes for the next two setters.
KVSTATUS KVOLEObjectBody::SetOLEUserType(const KVString &userType) {
    userType_ = userType;
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVOLEObjectBody::SetFieldName(const KVString &fieldName) {
    fieldName_ = fieldName;
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVOLEObjectBody::SetFullTextIndexObjectName(const KVString &name) {
    ftIndexName_ = name;
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVOLEObjectBody::GetOLEClassID(KVOLEGUID *classID) const {
    if (classID == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    std::memcpy(classID, record_.ClassID, sizeof record_.ClassID);
    return KVNOERROR;
}

KVSTATUS KVOLEObjectBody::SetOLEClassID(KVOLEGUID *classID) {
    if (classID == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    std::memcpy(record_.ClassID, classID, sizeof record_.ClassID);
    SetDirty(1);
    return KVNOERROR;
}

// Tries the given name first, then the given name followed by a counter from 0. The suffix goes on
// the original name each time, so after counter 0 comes the name with 1, not with both. With n
// other bodies, at most n + 1 distinct candidates are needed, so the loop ends.
KVSTATUS KVOLEObjectBody::MakeUserTypeUnique(KVString *userType) {
    KVNoteBody *note = GetNoteBody();
    if (note == nullptr)
        return KVReturnError(KVERR_NOT_NOTE_ITEM);
    // The other OLE object bodies of the note's item cache.
    std::vector<KVOLEObjectBody *> others;
    KVObjectList *items = note->GetItemListPtr();
    // This body is left out so that its own current name does not count as taken. The class ID
    // test is what makes the downcast valid.
    for (KVFolioClass *object = items->GetFirst(); object != nullptr; object = items->GetNext(object))
        if (object != this && object->GetClassID() == KVCLASSID_OLEObjectBody)
            others.push_back(static_cast<KVOLEObjectBody *>(object));
    const KVString given = *userType;
    KVString candidate = given;
    for (uint32_t counter = 0;; ++counter) {
        bool taken = false;
        for (KVOLEObjectBody *other : others)
            if (other->userType_ == candidate) {
                taken = true;
                break;
            }
        if (!taken)
            break;
        candidate = given;
        candidate += KVString(counter);
    }
    *userType = candidate;
    // Save tests this flag and then skips its own uniqueness pass, so a name settled here is not
    // suffixed again.
    madeUnique_ = 1;
    return KVNOERROR;
}

// The field and attachment names come from the caller, the rest from the source. The result is
// only in memory and marked dirty until Save.
KVSTATUS KVOLEObjectBody::CopyOleObjectBody(KVOLEObjectBody *source, const KVString &fieldName,
                                            const KVString &attachmentName) {
    if (source == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // Works on a local copy, so the source keeps its user type and a failure below returns before
    // this body's record or names change.
    KVString userType = source->userType_;
    const KVString ftIndexName = source->ftIndexName_;
    // Without a note there are no siblings to compare with; the flag then stays as it was and Save
    // can do the check later.
    if (IsNoteItem()) {
        KVSTATUS status = MakeUserTypeUnique(&userType);
        if (status != KVNOERROR)
            return status;
    }
    const OLEOBJINFO &from = source->record_;
    record_.Signature = from.Signature;
    record_.Length = from.Length;
    // Three lengths follow the strings being stored here, while the index name is copied unchanged
    // and takes the source's length. Save recomputes all four, and `Length` too.
    record_.AttachmentNameLength = static_cast<WORD>(attachmentName.GetByteCount());
    record_.UserTypeLength = static_cast<WORD>(userType.GetByteCount());
    record_.FieldNameLength = static_cast<WORD>(fieldName.GetByteCount());
    record_.FullTextIndexObjectNameLength = from.FullTextIndexObjectNameLength;
    std::memcpy(record_.ClassID, from.ClassID, sizeof record_.ClassID);
    record_.AuxWord1 = from.AuxWord1;
    record_.ClipboardFormat = from.ClipboardFormat;
    record_.Flags = from.Flags;
    record_.AuxWord2 = from.AuxWord2;
    std::memset(record_.Reserved1, 0, sizeof record_.Reserved1);
    record_.Reserved2 = 0;
    attachmentName_ = attachmentName;
    userType_ = userType;
    fieldName_ = fieldName;
    ftIndexName_ = ftIndexName;
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVOLEObjectBody::Save(const char *) {
    if (!IsDirty())
        return KVNOERROR;
    if (!IsNoteItem())
        return KVReturnError(KVERR_NOT_NOTE_ITEM);
    // This must come before the sizes are added up, because a suffix makes the user type longer.
    if (!madeUnique_) {
        KVSTATUS status = MakeUserTypeUnique(&userType_);
        if (status != KVNOERROR)
            return status;
    }
    const KVString *names[4] = {&attachmentName_, &userType_, &fieldName_, &ftIndexName_};
    uint32_t total = 0;
    for (const KVString *name : names)
        total += name->IsNull() ? 0 : name->GetByteCount();
    const uint16_t fixed = ODSLength(ODS_OLEOBJINFO);
    uint32_t recordLength = fixed + total;
    // The record is padded to an even length: a sum of 73 becomes 74, and the value is 76 bytes
    // with its type word.
    const int pad = recordLength & 1;
    recordLength += pad;
    // The size is checked before `record_` is updated or memory is allocated, so an oversized
    // value leaves both alone.
    if (recordLength + 2 > KVMAXITEMVALUESIZE)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    record_.AttachmentNameLength =
        static_cast<WORD>(attachmentName_.IsNull() ? 0 : attachmentName_.GetByteCount());
    record_.UserTypeLength = static_cast<WORD>(userType_.IsNull() ? 0 : userType_.GetByteCount());
    record_.FieldNameLength = static_cast<WORD>(fieldName_.IsNull() ? 0 : fieldName_.GetByteCount());
    record_.FullTextIndexObjectNameLength =
        static_cast<WORD>(ftIndexName_.IsNull() ? 0 : ftIndexName_.GetByteCount());
    // `Length` includes the pad byte but the string lengths do not, so a reader walking the
    // strings stops before it.
    record_.Length = static_cast<WORD>(recordLength);
    const uint32_t valueSize = recordLength + 2;
    uint32_t block = 0;
    KVSTATUS status = KVOSMemAlloc(0xC000, valueSize, &block);
    if (status != KVNOERROR)
        return KVReturnError(status);
    char *p = static_cast<char *>(OSLockObject(block));
    if (p == nullptr) {
        OSMemFree(block);
        return KVReturnError(KVERR_NO_MEMORY);
    }
    const uint16_t type = TYPE_COMPOSITE;
    std::memcpy(p, &type, sizeof type);
    void *at = p + sizeof type;
    // The call moves `at` past the record it wrote, which is where the strings begin.
    ODSWriteMemory(&at, ODS_OLEOBJINFO, &record_, 1);
    char *q = static_cast<char *>(at);
    for (const KVString *name : names) {
        if (name->IsNull() || name->GetByteCount() == 0)
            continue;
        std::memcpy(q, name->GetTextPtr(), name->GetByteCount());
        q += name->GetByteCount();
    }
    // No other write covers this last byte, so it is set explicitly instead of keeping whatever
    // the block held.
    if (pad)
        p[valueSize - 1] = 0;
    OSUnlockObject(block);
    BLOCKID value = {static_cast<DHANDLE>(block), 0, 0};
    status = SetNoteItemValue(value, valueSize);
    // On failure the body stays dirty, so a later Save tries again instead of returning early.
    if (status != KVNOERROR)
        return status;
    SetDirty(0);
    return KVNOERROR;
}

KVSTATUS KVOLEObjectBody::CopyIStorage(KVOLEObjectBody *) {
    return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
}

KVSTATUS KVOLEObjectBody::Detach(const KVString &, int) {
    return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
}

// The output pointer is not written, so callers must test the status before using it. The next
// method behaves the same way.
KVSTATUS KVOLEObjectBody::GetOLEILockBytes(void **) {
    return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
}

KVSTATUS KVOLEObjectBody::GetOLEIStorage(uint32_t, void **) {
    return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
}

KVSTATUS KVOLEObjectBody::GetExtendableFile(KVExtendableFile *) {
    return KVReturnError(KVERR_NOT_IMPLEMENTED);
}

// --- Handle --------------------------------------------------------------------------------------

KVOLEObjectBody *KVOLEObject::Checked(const KVItem &item) {
    // A generic item handle is accepted as well as an OLE one, but a body, if present, must be an
    // OLE object body. A null body passes and gives an empty handle.
    KVCLASSID cls = item.GetClassID();
    KVItemBody *body = item.GetItemBody();
    if ((cls != KVCLASSID_OLEObject && cls != KVCLASSID_Item) ||
        (body != nullptr && body->GetClassID() != KVCLASSID_OLEObjectBody))
        throw KVSTATUS(KVERR_ITEM_MISMATCH);
    return static_cast<KVOLEObjectBody *>(body);
}

// The check runs before the base is built, so a mismatch throws out of the constructor.
KVOLEObject::KVOLEObject(const KVItem &item) : KVItem(nullptr, Checked(item)) {}

KVOLEObject &KVOLEObject::operator=(const KVOLEObject &other) {
    KVItem::operator=(other);
    return *this;
}

// The check comes before the assignment, so a mismatch throws and leaves this handle on its old
// body.
KVOLEObject &KVOLEObject::operator=(const KVItem &item) {
    if (&item != this)
        KVItem::operator=(Checked(item));
    return *this;
}

// The downcast relies on construction and assignment from a plain item having gone through
// Checked.
KVOLEObjectBody *KVOLEObject::GetOLEObjectBody() const {
    CheckBody();
    return static_cast<KVOLEObjectBody *>(body_);
}

// --- Array ---------------------------------------------------------------------------------------

KVOLEObject KVOLEObjectArray::operator[](uint32_t index) const {
    // The element is converted through the checking constructor, so one with a different kind of
    // body throws instead of being returned.
    return KVOLEObject(KVItemArray::operator[](index));
}
