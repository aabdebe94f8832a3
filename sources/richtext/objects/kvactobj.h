// Active objects in rich text (rich-text type 58): an embedded program
// object (an applet or the like) held as a hotspot of type 15 whose record
// carries where the object comes from (URL, code base), what it runs (code,
// object name), its drawn size, its parameters and its storage links (the
// note's attachments holding its files); an alternate-text record, up to
// two text runs and the hotspot end record follow.
//
// The record is the only state that is written: every setter rebuilds it
// at once. Nothing here runs the object.
//
// Parameters are handles with value semantics (copying always copies);
// storage links are plain values. The alternate text, text runs and the
// hotspot end are the body's children, in record order.
// Thread rule: a tree belongs to one thread.
#ifndef KVACTOBJ_H
#define KVACTOBJ_H

#include <vector>

#include "folio/cdole.h"
#include "folio/cdrec.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/notes/kvattach.h"
#include "kvapi/richtext/model/kvrtelem.h"

class KVActiveObjectBody;
class KVFontTable;
class KVActiveObjectParameterBody;
class KVActiveObjectParametersBody;

constexpr KVRTTYPE KVRTTYPE_ACTIVEOBJECT = 58;
constexpr KVRTTYPE KVRTTYPE_JAVAAPPLET = 59;
constexpr uint16_t KVACTIVEOBJECT_HOTSPOT_TYPE = 15;

// The unit of a width or height: stored as the codes 0 and 3.
enum KVACTIVEOBJECTUNITTYPE : uint32_t {
    KVACTIVEOBJECTUNITTYPE_0 = 0,
    KVACTIVEOBJECTUNITTYPE_1 = 1,
};

// --- Parameters --------------------------------------------------------------------------------

class KVActiveObjectParameter : public KVSmartPtr {
public:
    KVActiveObjectParameter() = default;
    explicit KVActiveObjectParameter(const KVString &name);
    KVActiveObjectParameter(const KVActiveObjectParameter &other);
    explicit KVActiveObjectParameter(KVActiveObjectParameterBody *body);
    KVActiveObjectParameter &operator=(const KVActiveObjectParameter &other);
    // A copy of the body (an empty parameter for null); nothing when the
    // handle already holds it. A body of another class:
    // KVERR_INVALID_CONVERSION.
    KVActiveObjectParameter &operator=(KVActiveObjectParameterBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_ActiveObjectParameter; }
    KVActiveObjectParameterBody *GetActiveObjectParameterBody() const;

    KVString GetParameterName() const;
    KVString GetValueString() const;
    unsigned long GetSize() const;
    int IsValueString() const;
    int IsValueFormula() const;
    KVSTATUS GetValueFormula(KVFormula *formula) const;
    KVSTATUS SetParameterName(const KVString &name);
    KVSTATUS SetValueString(const KVString &value);
    KVSTATUS SetValueFormula(const KVFormula &formula);
};

class KVActiveObjectParameters : public KVSmartPtr {
public:
    KVActiveObjectParameters();
    KVActiveObjectParameters(const KVActiveObjectParameters &other);
    KVActiveObjectParameters &operator=(const KVActiveObjectParameters &other);
    // A copy of the list body (an empty list for null); the assignment does
    // nothing when the handle already holds it. A body of another class:
    // KVERR_INVALID_CONVERSION.
    explicit KVActiveObjectParameters(KVActiveObjectParametersBody *body);
    KVActiveObjectParameters &operator=(KVActiveObjectParametersBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_ActiveObjectParameters; }
    KVActiveObjectParametersBody *GetActiveObjectParametersBody() const;
    KVActiveObjectParameter &operator[](unsigned long index);
    KVSTATUS Append(const KVActiveObjectParameter &parameter);
    KVSTATUS Insert(unsigned long index, const KVActiveObjectParameter &parameter);
    KVSTATUS CreateStringParameter(const KVString &name, const KVString &value);
    KVSTATUS CreateFormulaParameter(const KVString &name, const KVFormula &formula);
    KVSTATUS Delete(unsigned long index, unsigned long count);
    unsigned long GetCount() const;
    unsigned long GetSize() const;
};

// --- Storage links -----------------------------------------------------------------------------

// One storage link: the name of a note attachment holding a file of the
// object. The six bytes after the length are carried as read.
class KVActiveObjectInternalLink : public KVFolioClass {
public:
    KVActiveObjectInternalLink() = default;
    explicit KVActiveObjectInternalLink(const KVString &link);
    KVActiveObjectInternalLink(const KVActiveObjectInternalLink &other);
    KVActiveObjectInternalLink &operator=(const KVActiveObjectInternalLink &other);
    KVCLASSID GetClassID() const override { return KVCLASSID_ActiveObjectInternalLink; }
    KVString GetLinkString() const { return link_; }
    KVSTATUS SetLinkString(const KVString &link);
    uint32_t GetSize() const;
    KVSTATUS AppendTo(std::vector<uint8_t> *record) const;
    static KVSTATUS Read(const uint8_t *bytes, uint32_t size, uint32_t *offset,
                         KVActiveObjectInternalLink *into);

private:
    CDACTIVEOBJECTSTORAGELINK record_ = {};
    KVString link_;
};

class KVActiveObjectInternalLinks : public KVFolioClass {
public:
    KVActiveObjectInternalLinks() = default;
    KVActiveObjectInternalLinks(const KVActiveObjectInternalLinks &other);
    KVActiveObjectInternalLinks &operator=(const KVActiveObjectInternalLinks &other);
    KVCLASSID GetClassID() const override { return KVCLASSID_ActiveObjectInternalLinks; }
    KVActiveObjectInternalLink &operator[](unsigned long index);
    KVSTATUS Append(const KVActiveObjectInternalLink &link);
    KVSTATUS Insert(unsigned long index, const KVActiveObjectInternalLink &link);
    KVSTATUS Delete(unsigned long index, unsigned long count);
    // The index of the first link of the name, else 0xFFFFFFFF.
    uint32_t FindName(const KVString &name) const;
    uint32_t GetCount() const { return static_cast<uint32_t>(links_.size()); }
    uint32_t GetSize() const;
    KVSTATUS Close() override;
    KVSTATUS AppendTo(std::vector<uint8_t> *record) const;
    // count links at *offset of the bytes (moved past them), appended to
    // into; a record too short: KVERR_INVALID_RICHTEXT.
    static KVSTATUS Read(const uint8_t *bytes, uint32_t size, uint32_t *offset, uint32_t count,
                         KVActiveObjectInternalLinks *into);

private:
    std::vector<KVActiveObjectInternalLink> links_;
};

// --- The object --------------------------------------------------------------------------------

class KVActiveObject : public KVRTElement {
public:
    KVActiveObject() = default;
    // A null other throws KVERR_OBJECT_NOT_INITIALIZED, another type
    // KVERR_INVALID_CONVERSION.
    KVActiveObject(const KVRTObject &other);
    KVActiveObject(const KVActiveObject &other);
    explicit KVActiveObject(KVActiveObjectBody *body);
    KVActiveObject &operator=(const KVRTObject &other);
    KVActiveObject &operator=(const KVActiveObject &other);
    // Refers to the body (type-tested; null makes a null handle).
    KVActiveObject &operator=(KVActiveObjectBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_ActiveObject; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    KVActiveObjectBody *GetActiveObjectBody() const;

    uint32_t GetActiveObjectType() const;
    KVString GetAlternateText() const;
    KVString GetCodeBase() const;
    KVString GetURL() const;
    unsigned long GetWidth() const;
    unsigned long GetHeight() const;
    KVACTIVEOBJECTUNITTYPE GetWidthUnits() const;
    KVACTIVEOBJECTUNITTYPE GetHeightUnits() const;
    KVSTATUS GetActiveObjectParameters(KVActiveObjectParameters *parameters) const;
    KVSTATUS SetActiveObjectParameters(const KVActiveObjectParameters &parameters);
    KVSTATUS SetAlternateText(const KVString &text);
    KVSTATUS SetCodeBase(const KVString &codeBase);
    KVSTATUS SetURL(const KVString &url);
    KVSTATUS SetWidth(unsigned long width);
    KVSTATUS SetHeight(unsigned long height);
    KVSTATUS SetWidthUnits(KVACTIVEOBJECTUNITTYPE units);
    KVSTATUS SetHeightUnits(KVACTIVEOBJECTUNITTYPE units);
};

// Reads a whole active object from the stored records at offset (a begin
// record bracketing 0xFFAD, or the hotspot record of type 15): the record,
// an alternate-text record, up to two text runs, the hotspot end and the
// end record. A Java applet for object type 1. Null when the records there
// are no active object; *end receives the offset after its last record. A
// text record no single run holds is read as its runs; *written then
// receives the object's records as a save writes them, else it is left
// empty (see KVStoredRunsRewrite).
KVRTObjectBody *KVNewActiveObjectFromRecords(const KVRTValueRef &value, uint32_t offset,
                                             const KVFontTable *fonts, uint32_t *end, std::vector<uint8_t> *written);

// ==== Library internal (not for programs) ====
// The bodies behind the active object handles. They stay in this header
// because the handles' inline members and the library's own sources need
// them; programs never name them.

// One parameter: a name with a text value or a formula. A parameter without
// a name is uninitialized.
class KVActiveObjectParameterBody : public KVBody {
public:
    KVActiveObjectParameterBody();
    explicit KVActiveObjectParameterBody(const KVString &name);
    // Copies; an uninitialized other throws KVERR_UNINITIALIZED_OBJECT_PARAMETER.
    KVActiveObjectParameterBody(const KVActiveObjectParameterBody &other);
    KVActiveObjectParameterBody &operator=(const KVActiveObjectParameterBody &other);
    KVCLASSID GetClassID() const override { return KVCLASSID_ActiveObjectParameterBody; }

    KVString GetParameterName() const { return name_; }
    int IsValueString() const { return !formula_; }
    int IsValueFormula() const { return formula_; }
    uint32_t GetSize() const;
    KVString GetValueString() const;
    KVSTATUS GetValueFormula(KVFormula *formula) const;
    KVSTATUS SetParameterName(const KVString &name);
    KVSTATUS SetValueString(const KVString &value);
    KVSTATUS SetValueFormula(const KVFormula &formula);
    // The stored form: fixed part, then "name=value" or name and code.
    KVSTATUS AppendTo(std::vector<uint8_t> *record) const;
    // One parameter at *offset of the bytes (moved past it); a record too
    // short: KVERR_INVALID_RICHTEXT.
    static KVSTATUS Read(const uint8_t *bytes, uint32_t size, uint32_t *offset,
                         KVActiveObjectParameterBody *into);

private:
    void Check() const;
    uint16_t nameLength_ = 0; // 0: uninitialized
    KVString name_;
    int formula_ = 0;
    KVString value_;
    KVFormula code_;
};

// The parameter list; every copy is a deep copy.
class KVActiveObjectParametersBody : public KVBody {
public:
    KVActiveObjectParametersBody() = default;
    KVActiveObjectParametersBody(const KVActiveObjectParametersBody &other);
    KVCLASSID GetClassID() const override { return KVCLASSID_ActiveObjectParametersBody; }
    KVActiveObjectParameter &operator[](unsigned long index);
    KVSTATUS Append(const KVActiveObjectParameter &parameter);
    KVSTATUS Insert(unsigned long index, const KVActiveObjectParameter &parameter);
    KVSTATUS CreateStringParameter(const KVString &name, const KVString &value);
    KVSTATUS CreateFormulaParameter(const KVString &name, const KVFormula &formula);
    KVSTATUS Delete(unsigned long index, unsigned long count);
    uint32_t GetCount() const { return static_cast<uint32_t>(entries_.size()); }
    uint32_t GetSize() const;
    KVSTATUS AppendTo(std::vector<uint8_t> *record) const;
    // count parameters at *offset of the bytes (moved past them), appended
    // to into; a record too short, or a parameter without a name:
    // KVERR_INVALID_RICHTEXT.
    static KVSTATUS Read(const uint8_t *bytes, uint32_t size, uint32_t *offset, uint32_t count,
                         KVActiveObjectParametersBody *into);

private:
    std::vector<KVActiveObjectParameter> entries_;
};

class KVActiveObjectBody : public KVRTElementBody {
public:
    // A new object of the signature: brackets, an empty hotspot end; a
    // derived class fills the object record and rebuilds.
    explicit KVActiveObjectBody(uint16_t signature);
    // Over the stored hotspot record (the reader's form); a record that does
    // not hold together is thrown as KVERR_INVALID_RICHTEXT.
    KVActiveObjectBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    KVCLASSID GetClassID() const override { return KVCLASSID_ActiveObjectBody; }
    // Lets go of the attachments a copy came from, then closes as an element.
    KVSTATUS Close() override;
    KVRTObjectBody *Clone() const override;
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;

    // Throws KVERR_ACTIVEOBJECTTYPE_UNKNOWN for a type other than 1 to 3.
    uint32_t GetActiveObjectType() const;
    KVString GetAlternateText() const;
    KVString GetURL() const { return url_; }
    KVString GetCodeBase() const { return codeBase_; }
    unsigned long GetWidth() const { return object_.Width; }
    unsigned long GetHeight() const { return object_.Height; }
    // Throw KVERR_UNKNOWN_FIELD_VALUE for a code other than 0 and 3.
    KVACTIVEOBJECTUNITTYPE GetWidthUnits() const;
    KVACTIVEOBJECTUNITTYPE GetHeightUnits() const;
    uint32_t GetParameterCount() const { return object_.ParamCount; }
    uint32_t GetLinkCount() const { return object_.StorageLinkCount; }
    KVSTATUS GetActiveObjectParameters(KVActiveObjectParameters *parameters) const;

    KVSTATUS SetActiveObjectParameters(const KVActiveObjectParameters &parameters);
    KVSTATUS SetAlternateText(const KVString &text);
    KVSTATUS SetURL(const KVString &url);
    KVSTATUS SetCodeBase(const KVString &codeBase);
    KVSTATUS SetWidth(unsigned long width);
    KVSTATUS SetHeight(unsigned long height);
    KVSTATUS SetWidthUnits(KVACTIVEOBJECTUNITTYPE units);
    KVSTATUS SetHeightUnits(KVACTIVEOBJECTUNITTYPE units);

    // The note the object came from: for a copy, the note its files were
    // found in when it was copied; else the note of the rich text it lies
    // in. KVWARN_NOT_FOUND (a null note) when there is none; a failure of
    // the rich-text look-up is returned.
    virtual KVSTATUS GetOriginalNote(KVNote &note);

    // Reads every field from the record.
    KVSTATUS ParseODSData();
    // The record's length words from the fields: the four string lengths,
    // the data length (object record, strings, parameters and links) and
    // the record length; a record past 65535 bytes: KVERR_INVALID_RICHTEXT,
    // nothing changed.
    KVSTATUS ComputeHeaderLengths();
    // Writes the record from the fields; lists out of step with the count
    // words, or a record past 65535 bytes: KVERR_INVALID_RICHTEXT, nothing
    // written.
    KVSTATUS RewriteHotspotRecord();

protected:
    struct Empty {};
    KVActiveObjectBody(Empty, uint16_t signature);
    void CopyFieldsFrom(const KVActiveObjectBody &other);
    // A string that a 16-bit length word can hold, else KVERR_INVALID_PARAMETER.
    static KVSTATUS CheckLength(const KVString &text);
    // Sets the string and rebuilds the record; a refused rebuild restores it.
    KVSTATUS SetStringField(KVString *field, const KVString &text);

    CDHOTSPOTBEGIN hotspot_ = {};
    CDACTIVEOBJECT object_ = {};
    KVString url_, codeBase_, code_, objectName_;
    KVActiveObjectParameters parameters_;
    KVActiveObjectInternalLinks links_;
    // A copy keeps the attachments its files were in (the source note's),
    // not that note itself: the object may come to lie in that very note,
    // which must not end up holding itself.
    std::vector<KVAttachment> origin_;
    // Takes the source's origin, or the attachments of the source's note
    // that its storage links name.
    void KeepOriginOf(const KVActiveObjectBody &source);

private:
    KVRTObjectBody *AlternateTextRecord() const;
};

// ---- Inline members of the handles above that need the bodies ----

inline KVString KVActiveObjectParameter::GetParameterName() const {
    return GetActiveObjectParameterBody()->GetParameterName();
}

inline KVString KVActiveObjectParameter::GetValueString() const {
    return GetActiveObjectParameterBody()->GetValueString();
}

inline unsigned long KVActiveObjectParameter::GetSize() const {
    return GetActiveObjectParameterBody()->GetSize();
}

inline int KVActiveObjectParameter::IsValueString() const {
    return GetActiveObjectParameterBody()->IsValueString();
}

inline int KVActiveObjectParameter::IsValueFormula() const {
    return GetActiveObjectParameterBody()->IsValueFormula();
}

inline KVActiveObjectParameter &KVActiveObjectParameters::operator[](unsigned long index) {
    return (*GetActiveObjectParametersBody())[index];
}

inline unsigned long KVActiveObjectParameters::GetCount() const {
    return GetActiveObjectParametersBody()->GetCount();
}

inline unsigned long KVActiveObjectParameters::GetSize() const {
    return GetActiveObjectParametersBody()->GetSize();
}

inline KVActiveObject::KVActiveObject(KVActiveObjectBody *body) : KVRTElement(KVRTObject(body)) {}

inline uint32_t KVActiveObject::GetActiveObjectType() const {
    return GetActiveObjectBody()->GetActiveObjectType();
}

inline KVString KVActiveObject::GetAlternateText() const {
    return GetActiveObjectBody()->GetAlternateText();
}

inline KVString KVActiveObject::GetCodeBase() const {
    return GetActiveObjectBody()->GetCodeBase();
}

inline KVString KVActiveObject::GetURL() const {
    return GetActiveObjectBody()->GetURL();
}

inline unsigned long KVActiveObject::GetWidth() const {
    return GetActiveObjectBody()->GetWidth();
}

inline unsigned long KVActiveObject::GetHeight() const {
    return GetActiveObjectBody()->GetHeight();
}

inline KVACTIVEOBJECTUNITTYPE KVActiveObject::GetWidthUnits() const {
    return GetActiveObjectBody()->GetWidthUnits();
}

inline KVACTIVEOBJECTUNITTYPE KVActiveObject::GetHeightUnits() const {
    return GetActiveObjectBody()->GetHeightUnits();
}

#endif
