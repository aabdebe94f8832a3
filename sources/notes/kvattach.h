// File attachments as items: the "$FILE" item of a note (KVAttachmentBody,
// one per item in the note's item cache), its handle KVAttachment and the
// array KVAttachmentArray of a note's attachments.
//
// The body reads the item's file-object record once, when the note's
// item-body factory makes it, and answers every property from that copy;
// the file's bytes live in a database object that the record names. The
// note body creates, finds and deletes attachments (kvnoteb.cpp); the body
// here reads and writes the object's bytes, writes the file to disk and
// marks the attachment as shown in rich text.
//
// Ownership and threads: the body lives in its note body's item cache and
// is closed with the note; handles share it by reference count. Everything
// belongs to the session of one thread.
#ifndef KVATTACH_H
#define KVATTACH_H

#include <cstdint>

#include "folio/global.h"
#include "folio/vdb.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/foundation/kvitema.h"

// The bodies behind the handles, declared at the end of this header.
class KVAttachmentBody;

class KVStorageElement;

// The attachment type: bits 8 to 11 of the record's AttachmentType word.
enum KVATTACHMENTTYPE : uint32_t {
    KVATTACHMENTTYPE_FILE = 0x0000, // an ordinary file
    KVATTACHMENTTYPE_JAVA = 0x0900, // a Java code file
};

class KVAttachment : public KVItem {
public:
    KVAttachment() = default;
    KVAttachment(const KVAttachment &other) : KVItem(other) {}
    // Shares the item's body: the item must be an attachment or a plain item
    // handle over an attachment body (or no body), else KVERR_ITEM_MISMATCH.
    KVAttachment(const KVItem &item);
    ~KVAttachment() = default;
    KVAttachment &operator=(const KVAttachment &other);
    KVAttachment &operator=(const KVItem &item);

    KVCLASSID GetClassID() const override { return KVCLASSID_Attachment; }
    KVAttachmentBody *GetAttachmentBody() const;

    // Each throws KVERR_OBJECT_NOT_INITIALIZED for a null handle.
    KVString GetAttachmentName() const;
    KVString GetFilepath() const;
    KVATTACHMENTTYPE GetAttachmentType() const;
    uint32_t GetFileSize() const;
    KVDatetime GetFileLastModified() const;
    int IsCompressed() const;
    int IsFilePrivate() const;
    int IsFileReadOnly() const;
    int IsInRichText() const;
    int IsSigned() const;
    // KVERR_OBJECT_NOT_INITIALIZED through KVReturnError for a null handle.
    KVSTATUS Detach(const KVString &path) const;

private:
    // The attachment check: the body a handle of this class may share.
    static KVAttachmentBody *Checked(const KVItem &item, int constructing);
    KVAttachmentBody *Attachment() const;
};

class KVAttachmentArray : public KVItemArray {
public:
    KVAttachmentArray() = default;
    ~KVAttachmentArray() = default;
    KVCLASSID GetClassID() const override { return KVCLASSID_AttachmentArray; }
    // The element as an attachment; KVERR_ITEM_MISMATCH for any other item.
    KVAttachment operator[](uint32_t index) const;
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

// Library internal: programs reach this body only through KVAttachment.
class KVAttachmentBody : public KVItemBody {
public:
    // A body for a "$FILE" item of the note: asserts data type 3, a value
    // that holds the record, and a file object.
    KVAttachmentBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                     uint32_t size);
    ~KVAttachmentBody() override;
    KVSTATUS Close() override;
    KVCLASSID GetClassID() const override { return KVCLASSID_AttachmentBody; }

    // Getters: KVERR_OBJECT_NOT_INITIALIZED (thrown) when the body is closed.
    KVString GetAttachmentName() const;
    KVString GetFilepath() const;
    KVATTACHMENTTYPE GetAttachmentType() const;
    uint32_t GetFileSize() const;
    KVDatetime GetFileLastModified() const;
    KVDatetime GetAttachmentCreated() const;
    int IsCompressed() const;
    int IsFilePrivate() const;
    int IsFileReadOnly() const;
    int IsInRichText() const;
    int IsSigned() const;
    // The database object that holds the file's bytes.
    KVStorageElement GetStorageElement() const;
    // The host-form record as read (for the note body's copy).
    const FILEOBJECT &GetFileObject() const { return fileObject_; }
    // Whether the stored name runs past the item's value; such an item has
    // no name to find it by, but its file can still be read.
    int IsDamaged() const { return damaged_; }

    // The object's bytes at offset: into a new platform block (*block, the
    // caller frees it) or into the caller's buffer of length bytes.
    KVSTATUS ReadData(uint32_t offset, uint32_t length, DHANDLE *block);
    KVSTATUS ReadData(uint32_t offset, uint32_t length, char *buffer);
    // Writes length bytes at offset of the object from a platform block (the
    // caller keeps it) or from the caller's bytes.
    KVSTATUS WriteData(uint32_t offset, uint32_t length, DHANDLE block);
    KVSTATUS WriteData(uint32_t offset, uint32_t length, char *data);
    // Sets or clears the shown-in-rich-text flag in the item value in place;
    // the note must be saved for it to reach the database.
    KVSTATUS SetInRichText(int on);
    // Writes the file to path, decrypting with the note's attachment key.
    KVSTATUS Detach(const KVString &path) const;
    // Records the path of the disk file the attachment was made from.
    void SetFilepath(const KVString &path) { filepath_ = path; }

private:
    void CheckOpen() const;
    DHANDLE DbHandle() const;

    KVString name_;     // the attachment name, OMBCS
    KVString filepath_; // empty unless made from a disk file in this note body
    FILEOBJECT fileObject_ = {};
    int damaged_ = 0; // the stored name runs past the value
};

// ---- Inline members of the handles above that need the bodies ----
inline KVAttachmentBody *KVAttachment::GetAttachmentBody() const {
    return static_cast<KVAttachmentBody *>(body_);
}

#endif
