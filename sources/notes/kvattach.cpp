// File attachments as items: the body over a "$FILE" item, its handle and
// its array.
#include "kvapi/notes/kvattach.h"

#include <cstring>

#include "folio/ods.h"
#include "folio/os.h"
#include "folio/vdb.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/notes/kvstoele.h"

namespace {

// Handed to KVAssert together with a position number, to say where a failed assertion stands.
const char kSourceName[] = "sources/kvattach";

} // namespace

// --- Body ----------------------------------------------------------------------------------------

KVAttachmentBody::KVAttachmentBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags,
                                   BLOCKID value, uint32_t size)
    : KVItemBody(note, item, datatype, flags, value, size) {
    // The value must hold at least the 2-byte type word and the stored file object record. The
    // room computed below relies on this minimum, because its unsigned subtraction would wrap for
    // a shorter value.
    KVAssert(datatype == TYPE_OBJECT && size >= uint32_t(uint16_t(ODSLength(ODS_FILEOBJECT)) + 2),
             "itemtype == TYPE_OBJECT && valuesize >= (KVINT) (ODSLength(_FILEOBJECT) + 2)", kSourceName,
             259);
    {
        // The value stays locked while the record and name are read, and the lock ends with this
        // block. Reading starts behind the type word; ODSReadMemory converts the stored record
        // into fileObject_ and moves p past it, so p then stands at the name.
        KVItemValueLock lock(this);
        void *p = lock.Get() + sizeof(uint16_t);
        ODSReadMemory(&p, ODS_FILEOBJECT, &fileObject_, 1);
        // The name may not run past the value: a stored value is outside
        // data. A damaged name leaves the rest of the note usable; the
        // attachment answers its status when its name is asked for.
        uint32_t room = size - 2 - ODSLength(ODS_FILEOBJECT);
        // If the stored record took 60 bytes, a value of 100 would leave 100 - 2 - 60 = 38 bytes:
        // a NameLength of 38 is accepted, 39 marks the attachment damaged. A length of 0 leaves
        // the name empty without marking damage.
        if (fileObject_.NameLength > room)
            damaged_ = 1;
        else if (fileObject_.NameLength != 0)
            name_ = KVString(reinterpret_cast<const int *>(p), fileObject_.NameLength);
    }
    KVAssert((fileObject_.Header.ObjectType & OBJECT_TYPE_MASK) == OBJECT_FILE,
             "(FileObject.Header.ObjectType & OBJECT_TYPE_MASK) == OBJECT_FILE", kSourceName, 280);
}

KVAttachmentBody::~KVAttachmentBody() {
    Close();
}

// Empties the strings before the base class closes the item. The members below test IsOpen first,
// so a closed attachment answers a status instead of these emptied strings or the old record.
KVSTATUS KVAttachmentBody::Close() {
    name_ = KVString();
    filepath_ = KVString();
    return KVItemBody::Close();
}

// For members that answer a value and so can report a closed item only by throwing; those that
// return a KVSTATUS test IsOpen themselves and go through KVReturnError.
void KVAttachmentBody::CheckOpen() const {
    if (!IsOpen())
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
}

// Throws KVERR_NOT_NOTE_ITEM for an item that belongs to no note, as the database is reached only
// through the note. ReadData and WriteData catch this and return it as their status.
DHANDLE KVAttachmentBody::DbHandle() const {
    KVNoteBody *note = GetNoteBody();
    if (note == nullptr)
        throw KVSTATUS(KVERR_NOT_NOTE_ITEM);
    return note->GetDbHandle();
}

KVString KVAttachmentBody::GetAttachmentName() const {
    CheckOpen();
    if (damaged_)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return name_;
}

KVString KVAttachmentBody::GetFilepath() const {
    CheckOpen();
    return filepath_;
}

KVATTACHMENTTYPE KVAttachmentBody::GetAttachmentType() const {
    CheckOpen();
    // Keeps bits 8 to 11 alone: a stored 0x0312 answers 0x0300.
    return static_cast<KVATTACHMENTTYPE>(fileObject_.AttachmentType & 0x0F00);
}

uint32_t KVAttachmentBody::GetFileSize() const {
    CheckOpen();
    return fileObject_.FileSize;
}

KVDatetime KVAttachmentBody::GetFileLastModified() const {
    CheckOpen();
    return KVDatetime(fileObject_.LastModified);
}

KVDatetime KVAttachmentBody::GetAttachmentCreated() const {
    CheckOpen();
    return KVDatetime(fileObject_.Created);
}

int KVAttachmentBody::IsCompressed() const {
    CheckOpen();
    // Compares the masked method with the one value for ZLIB, so any other method answers 0 as
    // well.
    return (fileObject_.Compression & FILEOBJECT_COMPRESS_MASK) == FILEOBJECT_COMPRESS_ZLIB;
}

int KVAttachmentBody::IsFilePrivate() const {
    CheckOpen();
    return (fileObject_.FileFlags & FILEFLAG_PRIVATE) != 0;
}

int KVAttachmentBody::IsFileReadOnly() const {
    CheckOpen();
    return (fileObject_.FileFlags & FILEFLAG_READONLY) != 0;
}

int KVAttachmentBody::IsInRichText() const {
    CheckOpen();
    // Read from the unpacked copy of the record, which SetInRichText keeps in step with the item
    // value.
    return (fileObject_.AttachmentFlags & ATTACHFLAG_RICHTEXT) != 0;
}

int KVAttachmentBody::IsSigned() const {
    CheckOpen();
    return (fileObject_.AttachmentFlags & ATTACHFLAG_SIGNED) != 0;
}

KVStorageElement KVAttachmentBody::GetStorageElement() const {
    KVNoteBody *note = GetNoteBody();
    if (note == nullptr)
        throw KVSTATUS(KVERR_NOT_NOTE_ITEM);
    // The file's contents are a separate database object; the record holds only its RRV, which has
    // meaning together with the note's database.
    return KVStorageElement(note->GetDatabaseBody(), fileObject_.Header.RRV);
}

// On success the caller owns *block and releases it with OSMemFree, as the buffer overload does.
// *block is zeroed before the database is looked up, so a failure there leaves no stale handle
// behind.
KVSTATUS KVAttachmentBody::ReadData(uint32_t offset, uint32_t length, DHANDLE *block) {
    if (!IsOpen())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (block == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *block = 0;
    DHANDLE db;
    try {
        db = DbHandle();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    STATUS error = VDBDbReadObject(db, fileObject_.Header.RRV, offset, length, block);
    return error != NOERROR ? KVReturnError(KVMakeKVSTATUS(error)) : KVNOERROR;
}

// Reads through the block overload, then copies length bytes, so buffer must have room for that
// many.
KVSTATUS KVAttachmentBody::ReadData(uint32_t offset, uint32_t length, char *buffer) {
    if (!IsOpen())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (buffer == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    DHANDLE block = 0;
    KVSTATUS status = ReadData(offset, length, &block);
    if (status != KVNOERROR)
        return status;
    const void *p = OSLockObject(block);
    if (p != nullptr && length != 0)
        std::memcpy(buffer, p, length);
    // Unlocks only what was locked, but frees the block either way. A failed lock counts as an
    // error only when there were bytes to copy.
    if (p != nullptr)
        OSUnlockObject(block);
    OSMemFree(block);
    return p == nullptr && length != 0 ? KVReturnError(KVERR_NO_MEMORY) : KVNOERROR;
}

// The block remains the caller's, whether or not the write succeeds. The range is not compared
// with the recorded file size here, and that size is not changed.
KVSTATUS KVAttachmentBody::WriteData(uint32_t offset, uint32_t length, DHANDLE block) {
    if (!IsOpen())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    DHANDLE db;
    try {
        db = DbHandle();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    STATUS error = VDBDbWriteObject(db, fileObject_.Header.RRV, block, offset, length);
    return error != NOERROR ? KVReturnError(KVMakeKVSTATUS(error)) : KVNOERROR;
}

KVSTATUS KVAttachmentBody::WriteData(uint32_t offset, uint32_t length, char *data) {
    if (!IsOpen())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // Null data is accepted only with length 0.
    if (data == nullptr && length != 0)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    uint32_t block = 0;
    // A length of 0 still allocates 1 byte, so that there is a block to lock and pass on; the
    // write itself is given the true length 0.
    KVSTATUS status = KVOSMemAlloc(0, length != 0 ? length : 1, &block);
    if (status != KVNOERROR)
        return KVReturnError(status);
    void *p = OSLockObject(block);
    if (p == nullptr) {
        OSMemFree(block);
        return KVReturnError(KVERR_NO_MEMORY);
    }
    if (length != 0)
        std::memcpy(p, data, length);
    OSUnlockObject(block);
    status = WriteData(offset, length, static_cast<DHANDLE>(block));
    OSMemFree(block);
    return status;
}

// Changes the flag in the unpacked record and writes the whole record back over the stored one,
// behind the type word; the name that follows it is untouched. This alters the item value in the
// open note and does not save the note.
KVSTATUS KVAttachmentBody::SetInRichText(int on) {
    if (!IsOpen())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    try {
        // Locked before the flag changes, so a lock that throws leaves the unpacked record and the
        // stored value in agreement.
        KVItemValueLock lock(this);
        if (on)
            fileObject_.AttachmentFlags |= ATTACHFLAG_RICHTEXT;
        else
            fileObject_.AttachmentFlags &= static_cast<WORD>(~ATTACHFLAG_RICHTEXT);
        void *p = lock.Get() + sizeof(uint16_t);
        ODSWriteMemory(&p, ODS_FILEOBJECT, &fileObject_, 1);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

// Extracts through the note handle and the item's block ID, so the note must still be open. The
// stored name is not used, which lets an attachment with a damaged name be detached too.
KVSTATUS KVAttachmentBody::Detach(const KVString &path) const {
    if (!IsOpen())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVNoteBody *note = GetNoteBody();
    if (note == nullptr || !note->IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (path.IsNull() || path.GetByteCount() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    STATUS error = VDBNoteExtractFile(note->GetNoteHandle(), GetItemBlockID(), path.GetTextPtr(),
                                      note->GetAttachmentDecryptionKey());
    return error != NOERROR ? KVReturnError(KVMakeKVSTATUS(error)) : KVNOERROR;
}

// --- Handle --------------------------------------------------------------------------------------

KVAttachmentBody *KVAttachment::Checked(const KVItem &item, int constructing) {
    if (constructing && !KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    KVCLASSID cls = item.GetClassID();
    KVItemBody *body = item.GetItemBody();
    if ((cls != KVCLASSID_Attachment && cls != KVCLASSID_Item) ||
        (body != nullptr && body->GetClassID() != KVCLASSID_AttachmentBody))
        throw KVSTATUS(KVERR_ITEM_MISMATCH);
    return static_cast<KVAttachmentBody *>(body);
}

// Checked runs while the base's arguments are evaluated, so a mismatch throws before any part of
// the handle is built.
KVAttachment::KVAttachment(const KVItem &item) : KVItem(nullptr, Checked(item, 1)) {}

KVAttachment &KVAttachment::operator=(const KVAttachment &other) {
    KVItem::operator=(other);
    return *this;
}

KVAttachment &KVAttachment::operator=(const KVItem &item) {
    // The item may be this same object seen as its base class, which needs no work. Otherwise
    // Checked runs before the assignment, so a mismatch leaves the handle with its former body.
    if (&item != this)
        KVItem::operator=(Checked(item, 0));
    return *this;
}

// The forwarding getters below dereference the result without a test of their own, so the body
// check has to come first.
KVAttachmentBody *KVAttachment::Attachment() const {
    CheckBody();
    return GetAttachmentBody();
}

KVString KVAttachment::GetAttachmentName() const {
    return Attachment()->GetAttachmentName();
}

KVString KVAttachment::GetFilepath() const {
    return Attachment()->GetFilepath();
}

KVATTACHMENTTYPE KVAttachment::GetAttachmentType() const {
    return Attachment()->GetAttachmentType();
}

uint32_t KVAttachment::GetFileSize() const {
    return Attachment()->GetFileSize();
}

KVDatetime KVAttachment::GetFileLastModified() const {
    return Attachment()->GetFileLastModified();
}

int KVAttachment::IsCompressed() const {
    return Attachment()->IsCompressed();
}

int KVAttachment::IsFilePrivate() const {
    return Attachment()->IsFilePrivate();
}

int KVAttachment::IsFileReadOnly() const {
    return Attachment()->IsFileReadOnly();
}

int KVAttachment::IsInRichText() const {
    return Attachment()->IsInRichText();
}

int KVAttachment::IsSigned() const {
    return Attachment()->IsSigned();
}

KVSTATUS KVAttachment::Detach(const KVString &path) const {
    // Uses the status form of the body check, because Detach returns its failures where the
    // getters throw them.
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetAttachmentBody()->Detach(path);
}

// --- Array ---------------------------------------------------------------------------------------

KVAttachment KVAttachmentArray::operator[](uint32_t index) const {
    // Each access builds a handle through the checking constructor, so an entry whose body is not
    // an attachment body throws KVERR_ITEM_MISMATCH.
    return KVAttachment(KVItemArray::operator[](index));
}
