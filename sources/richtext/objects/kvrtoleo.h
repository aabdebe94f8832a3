// OLE objects in rich text (rich-text type 57) and their end records (type
// 87). An element shows an OLE object that the note holding the rich text
// keeps at note level (KVOLEObject: the "$OLEOBJINFO" item and its "$FILE"
// storage); the first data string of the element's OLE begin record, the
// attachment name, is the only link between the two.
//
// On disk: a begin record (0xDD) naming 0xFFA7, the OLE begin record
// (0xFFA7, its three data strings after the fixed part), the text before the
// picture, the picture (a graphic), the text after it, the OLE end record
// (0xFFA8) and an end record (0xDE) naming 0xFFA7. The texts, the picture and
// the end record are members of the element, not children: searches and
// cursors never enter it.
//
// The bodies are library internal; KVRTOLEObject and KVRTOLEObjectEnd are
// their handles. Ownership: an element body holds its members (counted).
// OLE storage does not exist on this platform: detaching an object and
// copying its storage into another note answer
// KVERR_UNANTICIPATED_FUNCTION_CALLED. Thread rule: a tree belongs to one
// thread.
#ifndef KVRTOLEO_H
#define KVRTOLEO_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "folio/cdole.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/notes/kvoleobj.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/objects/kvgrphic.h"

class KVRichTextBody;
class KVRTContainerBody;
class KVRTOLEObjectEndBody;
class KVRTOLEObjectBody;

// The kind of OLE object, carried in the low four flag bits of the record.
enum KVOLEOBJECTTYPE : uint32_t {
    KVOLEOBJECTTYPE_NONE = 0,
    KVOLEOBJECTTYPE_1 = 1,
    KVOLEOBJECTTYPE_2 = 2,
    KVOLEOBJECTTYPE_3 = 3,
};

// Flag bits of the OLE begin record.
constexpr uint32_t KVRTOLEFLAG_NEW_OBJECT = 0x10;
constexpr uint32_t KVRTOLEFLAG_PASTED = 0x20;
constexpr uint32_t KVRTOLEFLAG_SAVE_WHEN_CHANGED = 0x40;
constexpr uint32_t KVRTOLEFLAG_NO_VISUALIZE = 0x80;
// The clipboard format that every new element carries.
constexpr KVOLECLIPBOARDFORMAT KVRTOLE_NEW_FORMAT = static_cast<KVOLECLIPBOARDFORMAT>(9);

class KVRTOLEObjectEnd : public KVRTObject {
public:
    // 0: a null handle; else a new end record (KVERR_SESSION_NOT_INITIALIZED
    // thrown before the library is started).
    explicit KVRTOLEObjectEnd(int create = 0);
    KVRTOLEObjectEnd(const KVRTObject &other) : KVRTObject(other) { ValidateRTType(other); }
    KVRTOLEObjectEnd(const KVRTOLEObjectEnd &other) : KVRTObject(other) {}
    ~KVRTOLEObjectEnd() = default;
    KVRTOLEObjectEnd &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVRTOLEObjectEnd &operator=(const KVRTOLEObjectEnd &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_RTOLEObjectEnd; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    // Throws KVERR_OBJECT_NOT_INITIALIZED for a null handle.
    KVRTOLEObjectEndBody *GetOLEObjectEndBody() const;
};

class KVRTOLEObject : public KVRTElement {
public:
    KVRTOLEObject() = default;
    KVRTOLEObject(const KVRTObject &other) : KVRTElement(other) { ValidateRTType(other); }
    KVRTOLEObject(const KVRTOLEObject &other) : KVRTElement(other) {}
    explicit KVRTOLEObject(KVRTOLEObjectBody *body);
    // A new free-standing element for the note: format (1 to 4 or 9; the
    // record carries 9), class name, attachment name (empty: a new one,
    // stored back). Failures are thrown.
    KVRTOLEObject(const KVNote &note, KVOLECLIPBOARDFORMAT format, const KVString &className,
                  KVString *attachmentName);
    ~KVRTOLEObject() = default;
    KVRTOLEObject &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVRTOLEObject &operator=(const KVRTOLEObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_RTOLEObject; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    // Throws KVERR_OBJECT_NOT_INITIALIZED for a null handle.
    KVRTOLEObjectBody *GetRTOLEObjectBody() const;

    KVString GetAttachmentName() const;
    KVString GetOLEClassName() const;
    KVSTATUS SetOLEClassName(const KVString &name);
    KVOLECLIPBOARDFORMAT GetOLEClipboardFormat() const;
    KVSTATUS SetOLEClipboardFormat(KVOLECLIPBOARDFORMAT format);
    KVOLEOBJECTTYPE GetOLEObjectType() const;
    KVSTATUS SetOLEObjectType(KVOLEOBJECTTYPE type);
    int GetNewObjectFlag() const;
    int GetPastedFlag() const;
    int GetSaveWhenChangedFlag() const;
    int GetNoVisualizeFlag() const;
    KVSTATUS SetNewObjectFlag(int on);
    KVSTATUS SetPastedFlag(int on);
    KVSTATUS SetSaveWhenChangedFlag(int on);
    KVSTATUS SetNoVisualizeFlag(int on);
    KVSTATUS GetGraphic(KVGraphic *graphic) const;
    KVSTATUS SetGraphic(const KVGraphic &graphic);
    KVSTATUS GetOLEObject(KVOLEObject *object) const;
    KVSTATUS SetOLEObject(const KVOLEObject &object);
    KVSTATUS Detach(const KVString &path, int unused);
    KVSTATUS DeleteThis();
};

// For the reader: the OLE element whose records start at offset of the
// value (a begin record naming 0xFFA7, or the OLE begin record itself, then
// text runs, one graphic with the records it holds, and the OLE end record);
// *end then receives the offset after its last record. Null for anything
// else. A text record no single run holds is read as the runs it is read
// as anywhere else; *written then receives the element's records as a save
// writes them (those runs in the word form), else it is left empty. The
// reader keeps the element only when it writes back exactly the bytes it
// covers (or *written); otherwise the records stay raw.
KVRTObjectBody *KVNewRTOLEObjectFromRecords(const KVRTValueRef &value, uint32_t offset,
                                            const KVFontTable *fonts, uint32_t *end, std::vector<uint8_t> *written);

// ==== Library internal (not for programs) ====
// The bodies behind the OLE object handles. They stay in this header because
// the handles' inline members and the library's own sources need them;
// programs never name them.

// The default picture of new elements: eight records in their stored form.
extern const std::array<uint8_t, 28> KVRTOLEObjectGraphic;
extern const std::array<uint8_t, 22> KVRTOLEObjectWinMetaHeader;
extern const std::array<uint8_t, 3760> KVRTOLEObjectWinMetaSegment;
extern const std::array<uint8_t, 38> KVRTOLEObjectBitmapHeader;
extern const std::array<uint8_t, 1126> KVRTOLEObjectBitmapSegment1;
extern const std::array<uint8_t, 78> KVRTOLEObjectBitmapSegment2;
extern const std::array<uint8_t, 774> KVRTOLEObjectColorTable;
extern const std::array<uint8_t, 102> KVRTOLEObjectPatternTable;

// Library internal.
class KVRTOLEObjectEndBody : public KVRTObjectBody {
public:
    // An empty end body (no record yet).
    KVRTOLEObjectEndBody();
    // Over an end record of a loaded value (the reader's form).
    KVRTOLEObjectEndBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    ~KVRTOLEObjectEndBody() override = default;
    KVCLASSID GetClassID() const override { return KVCLASSID_RTOLEObjectEndBody; }
    // Writes the end record: signature, length, flags 0; a failure is thrown.
    void CreateOLEObjectEndBody();
    KVRTObjectBody *Clone() const override;
    // KVERR_OBJECT_MISMATCH unless the source is of type 87,
    // KVERR_OBJECT_CLOSED for a closed body; else the record copy.
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;
};

// Library internal.
class KVRTOLEObjectBody : public KVRTElementBody {
public:
    // A new complete element with empty texts, a new end record and the
    // default picture; its begin record is written by CreateOLEObjectBody.
    KVRTOLEObjectBody();
    // The reader's form over an OLE begin record: members empty, reading
    // state 0, new bracket records naming the signature.
    KVRTOLEObjectBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    // A copy of source for the note under a new attachment name (returned in
    // newName): the source's texts and picture shared, its class name and
    // clipboard format. Failures are thrown.
    KVRTOLEObjectBody(const KVNote &note, KVRTOLEObjectBody *source, KVString *newName);
    ~KVRTOLEObjectBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_RTOLEObjectBody; }
    KVSTATUS Close() override;

    // Writes the begin record of a new element; failures are thrown.
    void CreateOLEObjectBody(const KVNote &note, KVOLECLIPBOARDFORMAT format, const KVString &className,
                             KVString *attachmentName);
    // Builds the default picture into the picture member.
    KVSTATUS CreateDefaultGraphic();
    // "EXT" and a random number of at least five digits that the note uses
    // for no OLE object.
    KVSTATUS GetNewAttachmentName(const KVNote &note, KVString *name) const;

    // The three data strings (each output may be null). A record whose
    // lengths do not fit it: KVERR_INVALID_RICHTEXT.
    KVSTATUS ReadDataStrings(std::string *attachment, std::string *className, std::string *third) const;
    // Rewrites the three strings, keeping the bytes that follow them. A
    // string or record past 65,535 bytes: KVERR_INVALID_PARAMETER, nothing
    // written.
    KVSTATUS WriteDataStrings(const std::string &attachment, const std::string &className,
                              const std::string &third);

    // Getters throw a failing read.
    KVString GetAttachmentName() const;
    KVString GetOLEClassName() const;
    KVSTATUS SetOLEClassName(const KVString &className);
    KVOLECLIPBOARDFORMAT GetOLEClipboardFormat() const;
    KVSTATUS SetOLEClipboardFormat(KVOLECLIPBOARDFORMAT format);
    KVOLEOBJECTTYPE GetOLEObjectType() const;
    KVSTATUS SetOLEObjectType(KVOLEOBJECTTYPE type);
    uint32_t GetFlags() const;
    int GetFlag(uint32_t bit) const { return (GetFlags() & bit) != 0; }
    KVSTATUS SetFlag(uint32_t bit, int on);

    KVSTATUS GetGraphic(KVGraphic *graphic) const;
    // The graphic (a deep copy when copy is non-zero) becomes the picture;
    // a null graphic: KVERR_INVALID_PARAMETER.
    KVSTATUS SetGraphic(const KVGraphic &graphic, int copy);
    KVSTATUS SetTextBeforeGraphic(const KVStylizedText &text);
    KVSTATUS SetTextAfterGraphic(const KVStylizedText &text);
    // The reader's entry for a run inside the element.
    KVSTATUS StoreMemberText(const KVStylizedText &text);
    KVSTATUS SetRTOLEObjectEnd(const KVRTOLEObjectEnd &end);
    uint32_t GetReadingState() const { return state_; }
    const KVStylizedText &GetTextBefore() const { return before_; }
    const KVStylizedText &GetTextAfter() const { return after_; }

    // The note's OLE object the element names: the one held, else looked up
    // by attachment name in the note of the element's rich text (then
    // held). KVWARN_NOT_FOUND (as is) for an element in no rich text.
    KVSTATUS GetOLEObject(KVOLEObject *object);
    KVSTATUS SetOLEObject(const KVOLEObject &object);
    KVSTATUS Detach(const KVString &path, int unused);
    // Deletes the note's object, then takes the element out of its tree.
    // Kept where it is when the object is not found: KVWARN_NOT_FOUND for
    // an element in no rich text, the note's KVERR_NOT_FOUND when the note
    // lacks the object.
    KVSTATUS DeleteThis() override;

    int IsInsertableType(KVRTTYPE) const { return 0; }
    void UpdateRTType() { SetRTType(57); }
    // Nothing is found in or at an OLE element by these two, whatever the
    // type: a null result and KVWARN_NOT_FOUND.
    KVSTATUS FindFirst(KVRTTYPE type, KVRTObject &result) const override;
    KVSTATUS FindLast(KVRTTYPE type, KVRTObject &result) const override;

    uint32_t GetSize() const override;
    KVSTATUS Update(KVRTOutputStream &out) override;
    KVRTObjectBody *Clone() const override;
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;
    KVSTATUS CopyEmbeddedObjects(KVNoteBody *source, const KVRichText &to) override;

private:
    struct Empty {};
    explicit KVRTOLEObjectBody(Empty);
    // The lookup without KVReturnError.
    KVSTATUS LookUpOLEObject(KVOLEObject *object);
    KVSTATUS ReadFixed(CDOLEBEGIN *fixed) const;
    KVSTATUS WriteFixed(const CDOLEBEGIN &fixed);
    void WriteNewRecord(KVOLECLIPBOARDFORMAT format, const std::string &attachment,
                        const std::string &className);
    void CopyMembersFrom(const KVRTOLEObjectBody *source);

    KVOLEObject noteObject_;
    KVStylizedText before_;
    KVGraphic picture_;
    KVStylizedText after_;
    KVRTOLEObjectEnd end_;
    uint32_t state_ = 0;
    KVOLEObject copySource_;
};

// ---- Inline members of the handles above that need the bodies ----

inline KVRTOLEObject::KVRTOLEObject(KVRTOLEObjectBody *body) : KVRTElement(KVRTObject(body)) {}

inline KVString KVRTOLEObject::GetAttachmentName() const {
    return GetRTOLEObjectBody()->GetAttachmentName();
}

inline KVString KVRTOLEObject::GetOLEClassName() const {
    return GetRTOLEObjectBody()->GetOLEClassName();
}

inline KVSTATUS KVRTOLEObject::SetOLEClassName(const KVString &name) {
    return GetRTOLEObjectBody()->SetOLEClassName(name);
}

inline KVOLECLIPBOARDFORMAT KVRTOLEObject::GetOLEClipboardFormat() const {
    return GetRTOLEObjectBody()->GetOLEClipboardFormat();
}

inline KVSTATUS KVRTOLEObject::SetOLEClipboardFormat(KVOLECLIPBOARDFORMAT format) {
    return GetRTOLEObjectBody()->SetOLEClipboardFormat(format);
}

inline KVOLEOBJECTTYPE KVRTOLEObject::GetOLEObjectType() const {
    return GetRTOLEObjectBody()->GetOLEObjectType();
}

inline KVSTATUS KVRTOLEObject::SetOLEObjectType(KVOLEOBJECTTYPE type) {
    return GetRTOLEObjectBody()->SetOLEObjectType(type);
}

inline int KVRTOLEObject::GetNewObjectFlag() const {
    return GetRTOLEObjectBody()->GetFlag(KVRTOLEFLAG_NEW_OBJECT);
}

inline int KVRTOLEObject::GetPastedFlag() const {
    return GetRTOLEObjectBody()->GetFlag(KVRTOLEFLAG_PASTED);
}

inline int KVRTOLEObject::GetSaveWhenChangedFlag() const {
    return GetRTOLEObjectBody()->GetFlag(KVRTOLEFLAG_SAVE_WHEN_CHANGED);
}

inline int KVRTOLEObject::GetNoVisualizeFlag() const {
    return GetRTOLEObjectBody()->GetFlag(KVRTOLEFLAG_NO_VISUALIZE);
}

inline KVSTATUS KVRTOLEObject::SetNewObjectFlag(int on) {
    return GetRTOLEObjectBody()->SetFlag(KVRTOLEFLAG_NEW_OBJECT, on);
}

inline KVSTATUS KVRTOLEObject::SetPastedFlag(int on) {
    return GetRTOLEObjectBody()->SetFlag(KVRTOLEFLAG_PASTED, on);
}

inline KVSTATUS KVRTOLEObject::SetSaveWhenChangedFlag(int on) {
    return GetRTOLEObjectBody()->SetFlag(KVRTOLEFLAG_SAVE_WHEN_CHANGED, on);
}

inline KVSTATUS KVRTOLEObject::SetNoVisualizeFlag(int on) {
    return GetRTOLEObjectBody()->SetFlag(KVRTOLEFLAG_NO_VISUALIZE, on);
}

inline KVSTATUS KVRTOLEObject::GetGraphic(KVGraphic *graphic) const {
    return GetRTOLEObjectBody()->GetGraphic(graphic);
}

inline KVSTATUS KVRTOLEObject::SetGraphic(const KVGraphic &graphic) {
    return GetRTOLEObjectBody()->SetGraphic(graphic, 1);
}

inline KVSTATUS KVRTOLEObject::GetOLEObject(KVOLEObject *object) const {
    return GetRTOLEObjectBody()->GetOLEObject(object);
}

inline KVSTATUS KVRTOLEObject::SetOLEObject(const KVOLEObject &object) {
    return GetRTOLEObjectBody()->SetOLEObject(object);
}

inline KVSTATUS KVRTOLEObject::Detach(const KVString &path, int unused) {
    return GetRTOLEObjectBody()->Detach(path, unused);
}

inline KVSTATUS KVRTOLEObject::DeleteThis() {
    return GetRTOLEObjectBody()->DeleteThis();
}

#endif
