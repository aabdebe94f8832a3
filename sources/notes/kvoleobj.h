// OLE objects kept at note level: the "$OLEOBJINFO" item (KVOLEObjectBody,
// one per item in the note's item cache), its handle KVOLEObject and the
// array KVOLEObjectArray. The item holds the OLE object information record
// and four names; the object's storage lives in a "$FILE" attachment of the
// same note whose name the record carries.
//
// The body reads the item once, when the note's item-body factory makes it;
// setters change only the body, and Save writes the whole item back. There
// is no OLE on this platform: activating, extracting or copying an object's
// storage answers KVERR_UNANTICIPATED_FUNCTION_CALLED.
//
// Ownership and threads: the body lives in its note body's item cache and
// is closed with the note; handles share it by reference count. Everything
// belongs to the session of one thread.
#ifndef KVOLEOBJ_H
#define KVOLEOBJ_H

#include <cstdint>

#include "folio/vdb.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/foundation/kvitema.h"

// The bodies behind the handles, declared at the end of this header.
class KVOLEObjectBody;

class KVExtendableFile;

// An OLE class identifier: 16 bytes, copied as they stand.
struct KVOLEGUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(KVOLEGUID) == 16, "an OLE class identifier is 16 bytes");

// The clipboard format of an OLE object's presentation.
enum KVOLECLIPBOARDFORMAT : uint32_t {
    KVOLECLIPBOARDFORMAT_NONE = 0,
    KVOLECLIPBOARDFORMAT_TEXT = 1,
    KVOLECLIPBOARDFORMAT_METAFILE = 2,
    KVOLECLIPBOARDFORMAT_BITMAP = 3,
    KVOLECLIPBOARDFORMAT_RTF = 4,
    KVOLECLIPBOARDFORMAT_HTML = 5,
};

// Bits of the record's Flags word.
constexpr uint32_t KVOLEFLAG_SCRIPTED = 0x01;
constexpr uint32_t KVOLEFLAG_RUN_READONLY = 0x02;
constexpr uint32_t KVOLEFLAG_CONTROL = 0x04;
constexpr uint32_t KVOLEFLAG_FIT_TO_WINDOW = 0x08;
constexpr uint32_t KVOLEFLAG_FIT_BELOW_FIELDS = 0x10;
constexpr uint32_t KVOLEFLAG_UPDATE_FROM_DOCUMENT = 0x20;
constexpr uint32_t KVOLEFLAG_INCLUDE_RICHTEXT = 0x40;

class KVOLEObject : public KVItem {
public:
    KVOLEObject() = default;
    KVOLEObject(const KVOLEObject &other) : KVItem(other) {}
    // Shares the item's body: an OLE object or plain item handle over an
    // OLE object body (or no body), else KVERR_ITEM_MISMATCH.
    KVOLEObject(const KVItem &item);
    ~KVOLEObject() = default;
    KVOLEObject &operator=(const KVOLEObject &other);
    KVOLEObject &operator=(const KVItem &item);

    KVCLASSID GetClassID() const override { return KVCLASSID_OLEObject; }
    // Throws KVERR_OBJECT_NOT_INITIALIZED for a null handle; every operation
    // below goes through it.
    KVOLEObjectBody *GetOLEObjectBody() const;

    int GetScriptedFlag() const;
    KVSTATUS SetScriptedFlag(int on);
    int GetRunReadOnlyFlag() const;
    KVSTATUS SetRunReadOnlyFlag(int on);
    int GetIsOLEControlFlag() const;
    KVSTATUS SetIsOLEControlFlag(int on);
    int GetFitToWindowFlag() const;
    KVSTATUS SetFitToWindowFlag(int on);
    int GetFitBelowFieldsFlag() const;
    KVSTATUS SetFitBelowFieldsFlag(int on);
    int GetUpdateFromDocumentFlag() const;
    KVSTATUS SetUpdateFromDocumentFlag(int on);
    int GetIncludeRichTextFlag() const;
    KVSTATUS SetIncludeRichTextFlag(int on);

    KVString GetAttachmentName() const;
    KVString GetOLEUserType() const;
    KVString GetFieldName() const;
    KVSTATUS SetOLEUserType(const KVString &userType);
    KVSTATUS SetFieldName(const KVString &fieldName);
    KVSTATUS GetOLEClassID(KVOLEGUID *classID) const;
    KVSTATUS SetOLEClassID(KVOLEGUID *classID);
    KVOLECLIPBOARDFORMAT GetOLEClipboardFormat() const;
    int IsInRichText() const;
    KVSTATUS Detach(const KVString &path);
    KVSTATUS GetOLEILockBytes(void **lockBytes);
    KVSTATUS GetOLEIStorage(uint32_t mode, void **storage);

private:
    static KVOLEObjectBody *Checked(const KVItem &item);
};

class KVOLEObjectArray : public KVItemArray {
public:
    KVOLEObjectArray() = default;
    ~KVOLEObjectArray() = default;
    KVCLASSID GetClassID() const override { return KVCLASSID_OLEObjectArray; }
    // The element as an OLE object; KVERR_ITEM_MISMATCH for any other item.
    KVOLEObject operator[](uint32_t index) const;
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

// Library internal: programs reach this body only through KVOLEObject.
class KVOLEObjectBody : public KVItemBody {
public:
    // Reads the record and the four names; a composite value too short for
    // the record throws KVERR_INVALID_OLE_OBJECT.
    KVOLEObjectBody(KVNoteBody *note, BLOCKID item, uint16_t datatype, uint16_t flags, BLOCKID value,
                    uint32_t size);
    ~KVOLEObjectBody() override;
    KVCLASSID GetClassID() const override { return KVCLASSID_OLEObjectBody; }
    // Writes the record and the names back when the body is dirty, making
    // the user type unique in the note first (once).
    KVSTATUS Save(const char *unused) override;

    uint32_t GetOleObjectFlags() const { return record_.Flags; }
    KVSTATUS SetOneFlag(int on, uint32_t mask);
    int GetFlag(uint32_t mask) const { return (record_.Flags & mask) != 0; }
    // The seven flags by name; each setter marks the body dirty.
    int GetScriptedFlag() const { return GetFlag(KVOLEFLAG_SCRIPTED); }
    KVSTATUS SetScriptedFlag(int on) { return SetOneFlag(on, KVOLEFLAG_SCRIPTED); }
    int GetRunReadOnlyFlag() const { return GetFlag(KVOLEFLAG_RUN_READONLY); }
    KVSTATUS SetRunReadOnlyFlag(int on) { return SetOneFlag(on, KVOLEFLAG_RUN_READONLY); }
    int GetIsOLEControlFlag() const { return GetFlag(KVOLEFLAG_CONTROL); }
    KVSTATUS SetIsOLEControlFlag(int on) { return SetOneFlag(on, KVOLEFLAG_CONTROL); }
    int GetFitToWindowFlag() const { return GetFlag(KVOLEFLAG_FIT_TO_WINDOW); }
    KVSTATUS SetFitToWindowFlag(int on) { return SetOneFlag(on, KVOLEFLAG_FIT_TO_WINDOW); }
    int GetFitBelowFieldsFlag() const { return GetFlag(KVOLEFLAG_FIT_BELOW_FIELDS); }
    KVSTATUS SetFitBelowFieldsFlag(int on) { return SetOneFlag(on, KVOLEFLAG_FIT_BELOW_FIELDS); }
    int GetUpdateFromDocumentFlag() const { return GetFlag(KVOLEFLAG_UPDATE_FROM_DOCUMENT); }
    KVSTATUS SetUpdateFromDocumentFlag(int on) { return SetOneFlag(on, KVOLEFLAG_UPDATE_FROM_DOCUMENT); }
    int GetIncludeRichTextFlag() const { return GetFlag(KVOLEFLAG_INCLUDE_RICHTEXT); }
    KVSTATUS SetIncludeRichTextFlag(int on) { return SetOneFlag(on, KVOLEFLAG_INCLUDE_RICHTEXT); }

    KVString GetAttachmentName() const { return attachmentName_; }
    KVString GetOLEUserType() const { return userType_; }
    KVString GetFieldName() const { return fieldName_; }
    KVString GetFullTextIndexObjectName() const { return ftIndexName_; }
    KVSTATUS SetOLEUserType(const KVString &userType);
    KVSTATUS SetFieldName(const KVString &fieldName);
    KVSTATUS SetFullTextIndexObjectName(const KVString &name);
    KVSTATUS GetOLEClassID(KVOLEGUID *classID) const;
    KVSTATUS SetOLEClassID(KVOLEGUID *classID);
    KVOLECLIPBOARDFORMAT GetOLEClipboardFormat() const {
        return static_cast<KVOLECLIPBOARDFORMAT>(record_.ClipboardFormat);
    }
    // 1 when the record's field-name length is not 0.
    int IsInRichText() const { return record_.FieldNameLength != 0; }

    // The user type, or the first of it followed by 0, 1, ... that no other
    // OLE object of the note carries, into *userType.
    KVSTATUS MakeUserTypeUnique(KVString *userType);
    // Makes this body describe a copy of source under the names given.
    KVSTATUS CopyOleObjectBody(KVOLEObjectBody *source, const KVString &fieldName,
                               const KVString &attachmentName);

    // No OLE on this platform: KVERR_UNANTICIPATED_FUNCTION_CALLED.
    KVSTATUS CopyIStorage(KVOLEObjectBody *source);
    KVSTATUS Detach(const KVString &path, int unused);
    KVSTATUS GetOLEILockBytes(void **lockBytes);
    KVSTATUS GetOLEIStorage(uint32_t mode, void **storage);
    // KVERR_NOT_IMPLEMENTED.
    KVSTATUS GetExtendableFile(KVExtendableFile *file);

    const OLEOBJINFO &GetRecord() const { return record_; }

private:
    OLEOBJINFO record_ = {};
    KVString attachmentName_;
    KVString userType_;
    KVString fieldName_;
    KVString ftIndexName_;
    int madeUnique_ = 0;
};

// ---- Inline members of the handles above that need the bodies ----
#define KV_OLE_OBJECT_FLAG(Name)                                                                             \
    inline int KVOLEObject::Get##Name##Flag() const {                                                        \
        return GetOLEObjectBody()->Get##Name##Flag();                                                        \
    }                                                                                                        \
    inline KVSTATUS KVOLEObject::Set##Name##Flag(int on) {                                                   \
        return GetOLEObjectBody()->Set##Name##Flag(on);                                                      \
    }
KV_OLE_OBJECT_FLAG(Scripted)
KV_OLE_OBJECT_FLAG(RunReadOnly)
KV_OLE_OBJECT_FLAG(IsOLEControl)
KV_OLE_OBJECT_FLAG(FitToWindow)
KV_OLE_OBJECT_FLAG(FitBelowFields)
KV_OLE_OBJECT_FLAG(UpdateFromDocument)
KV_OLE_OBJECT_FLAG(IncludeRichText)
#undef KV_OLE_OBJECT_FLAG
inline KVString KVOLEObject::GetAttachmentName() const {
    return GetOLEObjectBody()->GetAttachmentName();
}
inline KVString KVOLEObject::GetOLEUserType() const {
    return GetOLEObjectBody()->GetOLEUserType();
}
inline KVString KVOLEObject::GetFieldName() const {
    return GetOLEObjectBody()->GetFieldName();
}
inline KVSTATUS KVOLEObject::SetOLEUserType(const KVString &userType) {
    return GetOLEObjectBody()->SetOLEUserType(userType);
}
inline KVSTATUS KVOLEObject::SetFieldName(const KVString &fieldName) {
    return GetOLEObjectBody()->SetFieldName(fieldName);
}
inline KVSTATUS KVOLEObject::GetOLEClassID(KVOLEGUID *classID) const {
    return GetOLEObjectBody()->GetOLEClassID(classID);
}
inline KVSTATUS KVOLEObject::SetOLEClassID(KVOLEGUID *classID) {
    return GetOLEObjectBody()->SetOLEClassID(classID);
}
inline KVOLECLIPBOARDFORMAT KVOLEObject::GetOLEClipboardFormat() const {
    return GetOLEObjectBody()->GetOLEClipboardFormat();
}
inline int KVOLEObject::IsInRichText() const {
    return GetOLEObjectBody()->IsInRichText();
}
inline KVSTATUS KVOLEObject::Detach(const KVString &path) {
    return GetOLEObjectBody()->Detach(path, 1);
}
inline KVSTATUS KVOLEObject::GetOLEILockBytes(void **lockBytes) {
    return GetOLEObjectBody()->GetOLEILockBytes(lockBytes);
}
inline KVSTATUS KVOLEObject::GetOLEIStorage(uint32_t mode, void **storage) {
    return GetOLEObjectBody()->GetOLEIStorage(mode, storage);
}

#endif
