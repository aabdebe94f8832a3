// Style names and named styles:
//   - KVPABStyleNameBody / KVPABStyleName: the style-name record 0xA6
//     (rich-text type 66): the PAB ID of the definition it names, the name,
//     flags, and optionally a font (FONTID) and a user name;
//   - KVNamedStyleBody / KVNamedStyle: a paragraph style that carries a
//     style name.
//
// The style-name record has a one-byte length, so a whole record is at most
// 254 bytes; changes that would make it longer are refused. Names are kept
// in the platform character set.
//
// Ownership: a style-name body owns a copy of its font style; a named style
// owns its definition, hide-when object and style name (deep copies).
// Thread rule: one thread.
#ifndef KVPARSTL_H
#define KVPARSTL_H
#include <cstdint>

#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/format/kvparagr.h"

class KVRichText;
class KVPABStyleNameBody;
class KVNamedStyleBody;

// Handle of a style-name record (type 66).
class KVPABStyleName : public KVRTObject {
public:
    KVPABStyleName() = default;
    // New records; before start-up throw KVERR_SESSION_NOT_INITIALIZED.
    KVPABStyleName(uint16_t pabid, const KVString &name);
    explicit KVPABStyleName(const CDSTYLENAME &record);
    KVPABStyleName(const CDSTYLENAME &record, const KVFontStyle &font);
    explicit KVPABStyleName(const KVRTObject &object) : KVRTObject(object) { ValidateRTType(object); }
    KVPABStyleName(const KVPABStyleName &other) : KVRTObject(other) {}
    explicit KVPABStyleName(KVPABStyleNameBody *body);
    KVPABStyleName &operator=(const KVPABStyleName &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVPABStyleName &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_PABStyleName; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    int operator==(const KVRTObject &other) const;
    int operator!=(const KVRTObject &other) const { return !(*this == other); }
    KVPABStyleNameBody *GetPABStyleNameBody() const;

    // Value getters throw KVERR_OBJECT_NOT_INITIALIZED on an empty handle,
    // status operations answer it.
    KVString GetName() const;
    KVString GetUserName() const;
    uint16_t GetPABID() const;
    int HasFontStyle() const;
    int IsOnCycleList() const;
    int GetIsAvailableToAllDocuments() const;
    KVSTATUS GetFontStyle(KVFontStyle *out) const;
    KVSTATUS SetPABID(uint16_t pabid);
    KVSTATUS SetDefaults();
    KVSTATUS AssignToCycleList();
    KVSTATUS RemoveFromCycleList();
    KVSTATUS SetIsAvailableToAllDocuments(int available);
    virtual KVSTATUS SetFontStyle(const KVFontStyle &font);
    // An empty handle gets a new record with PAB ID 0 and the name.
    KVSTATUS SetName(const KVString &name);

private:
    KVPABStyleNameBody *Get() const;
};

class KVNamedStyle;

// A named style: a paragraph style with a style name.
class KVNamedStyle : public KVParagraphStyle {
public:
    KVNamedStyle() = default;
    // Before start-up KVERR_SESSION_NOT_INITIALIZED; an empty name (or font)
    // KVERR_INVALID_PARAMETER; all thrown.
    explicit KVNamedStyle(const KVString &name);
    KVNamedStyle(const KVString &name, const KVParagraphStyle &style);
    KVNamedStyle(const KVString &name, const KVParagraphStyle &style, const KVFontStyle &font);
    // An independent copy; a plain, non-empty style throws
    // KVERR_INVALID_CONVERSION.
    explicit KVNamedStyle(const KVParagraphStyle &style);
    KVNamedStyle(const KVNamedStyle &other) : KVParagraphStyle(other) {}
    explicit KVNamedStyle(KVNamedStyleBody *body);
    KVNamedStyle &operator=(const KVNamedStyle &other) {
        KVParagraphStyle::operator=(other);
        return *this;
    }
    KVNamedStyle &operator=(const KVParagraphStyle &style);
    KVNamedStyle &operator=(KVNamedStyleBody *body);

    KVCLASSID GetClassID() const override { return KVCLASSID_NamedStyle; }
    KVNamedStyleBody *GetNamedStyleBody() const;
    KVSTATUS Copy(const KVParagraphStyle &style) override;
    KVSTATUS SetDefaults() override;
    KVSTATUS Redefine(const KVParagraphStyle &style);

    KVString GetName() const { return Name().GetName(); }
    KVString GetUserName() const { return Name().GetUserName(); }
    KVSTATUS SetName(const KVString &name);
    KVSTATUS GetFontStyle(KVFontStyle *font) const;
    KVSTATUS SetFontStyle(const KVFontStyle &font);
    int HasFontStyle() const { return Name().HasFontStyle(); }
    int IsOnCycleList() const { return Name().IsOnCycleList(); }
    KVSTATUS AssignToCycleList();
    KVSTATUS RemoveFromCycleList();
    int GetIsAvailableToAllDocuments() const { return Name().GetIsAvailableToAllDocuments(); }
    KVSTATUS SetIsAvailableToAllDocuments(int available);
    int IsEqual(const KVPABDefinition &definition, const KVPABStyleName &name) const;

private:
    // The style name; an empty handle throws KVERR_OBJECT_NOT_INITIALIZED.
    const KVPABStyleName &Name() const;
    // A body made with the placeholder name for an empty handle and a named
    // style; KVERR_OBJECT_NOT_INITIALIZED for a plain or empty one.
    KVSTATUS Prepare(const KVParagraphStyle &style);
};

// ==== Library internal (not for programs) ====
// The bodies behind KVPABStyleName and KVNamedStyle; they stay here for the
// handles' inline members and the library's own sources; programs never name
// them.

// Library internal: programs use KVPABStyleName.
class KVPABStyleNameBody : public KVRTObjectBody {
public:
    // Over a record read from rich text; a record that announces a FONTID it
    // does not carry is repaired (face 1, 10 points). A damaged record throws
    // KVERR_OBJECT_CORRUPTED.
    KVPABStyleNameBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length,
                       const KVFontTable &fonts);
    // A new record {0xA6, 44, flags 0, PAB ID 0, "NoName"}.
    explicit KVPABStyleNameBody(uint16_t signature);
    // A new record with the name; an empty name throws KVERR_INVALID_PARAMETER.
    KVPABStyleNameBody(uint16_t pabid, const KVString &name);
    // From a record image; a FONTID flag is dropped (the image carries no
    // font). A length outside 44..254 throws KVERR_INVALID_PARAMETER.
    explicit KVPABStyleNameBody(const CDSTYLENAME &record);
    // From a record image and a font (none when the font is empty).
    KVPABStyleNameBody(const CDSTYLENAME &record, const KVFontStyle &font);
    ~KVPABStyleNameBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_PABStyleNameBody; }
    KVSTATUS Close() override;
    KVSTATUS Update(KVRTOutputStream &out) override;
    KVRTObjectBody *Clone() const override;
    using KVRTObjectBody::CopyRTObject; // the copy with options stays reachable
    KVSTATUS CopyRTObject(KVRTObjectBody *source);
    // The same, then the object copy of the records by the options.
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;

    KVString GetName() const;
    // Stores the name's platform-character-set text, cut at a character
    // boundary to at most 35 bytes.
    KVSTATUS SetName(const KVString &name);
    uint16_t GetPABID() const;
    KVSTATUS SetPABID(uint16_t pabid);
    int HasFontStyle() const;
    KVSTATUS GetFontStyle(KVFontStyle *out) const;
    // Adds, replaces or (empty font) removes the font; a user name is kept
    // behind it.
    virtual KVSTATUS SetFontStyle(const KVFontStyle &font);
    int IsOnCycleList() const;
    KVSTATUS AssignToCycleList();
    KVSTATUS RemoveFromCycleList();
    int GetIsAvailableToAllDocuments() const;
    // The flag cannot be changed: KVERR_NOT_IMPLEMENTED.
    KVSTATUS SetIsAvailableToAllDocuments(int available);
    KVString GetUserName() const;
    KVSTATUS SetDefaults();
    int operator==(KVPABStyleNameBody *other) const;
    // Enters the font's face into the note's font table of the rich text.
    KVSTATUS ResetFonts(const KVRichText &richText) override;

private:
    // The fixed part and its checks; failures answered.
    KVSTATUS ReadFixed(CDSTYLENAME *record) const;
    // The fixed part for a value getter: a closed body, a wrong signature or
    // a failed read is thrown.
    CDSTYLENAME CheckedFixed() const;
    KVSTATUS WriteFixed(const CDSTYLENAME &record);
    // The user name's length word and bytes (n 0 when none).
    KVSTATUS ReadUserName(const CDSTYLENAME &record, std::vector<uint8_t> *name) const;
    KVSTATUS SetFlag(uint32_t flag, int on);
    void CheckOpen() const;
    void AssertSignature() const;
    void InitRecord(uint16_t pabid);

    KVFontStyle fontStyle_; // empty exactly when the FONTID flag is clear
};

// Library internal: a named style's value.
class KVNamedStyleBody : public KVParagraphStyleBody {
public:
    // A new definition (PAB ID 0, locale units) and a style name; failures
    // are thrown.
    explicit KVNamedStyleBody(const KVString &name);
    // A copy of the style's paragraph part and a new style name.
    KVNamedStyleBody(const KVString &name, const KVParagraphStyle &style);
    // Shares the definition and the style name (which must not be empty:
    // KVERR_INVALID_PARAMETER).
    KVNamedStyleBody(KVPABDefinition *definition, KVPABStyleName *styleName);
    ~KVNamedStyleBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_NamedStyleBody; }
    KVSTATUS Close() override;
    KVSTATUS Copy(KVParagraphStyleBody *other) override;
    // Errors of the paragraph part pass; only "no formula" answers 0.
    KVSTATUS GetHideIfFormula(KVFormula *formula) const override;
    KVSTATUS GetPABStyleName(KVPABStyleName *name) const override;
    // A named style never equals a plain style's records.
    int IsEqual(const KVPABDefinition &, const KVPABHide &) const override { return 0; }
    int IsNamed() const override { return 1; }
    KVSTATUS SetDefaults() override;
    KVSTATUS SetHideIfFormula(const KVFormula &formula) override;
    KVSTATUS SetPABID(uint16_t pabid) override;
    // Whether this style equals a definition and a style name, PAB IDs not
    // counting (and this style holding no hide-when object).
    virtual int IsEqual(const KVPABDefinition &definition, const KVPABStyleName &name) const;
    int operator==(KVNamedStyleBody *other) const;
    // Takes the style's paragraph part; name and font stay.
    KVSTATUS Redefine(const KVParagraphStyle &style);

    const KVPABStyleName &StyleName() const { return styleName_; }
    KVPABStyleName &StyleName() { return styleName_; }

private:
    KVPABStyleName styleName_;
};

// ---- Inline members of the handles above that need the bodies ----

inline KVPABStyleName::KVPABStyleName(KVPABStyleNameBody *body) : KVRTObject(body) {}

inline KVPABStyleNameBody *KVPABStyleName::GetPABStyleNameBody() const {
    return static_cast<KVPABStyleNameBody *>(GetBody());
}

inline KVString KVPABStyleName::GetName() const {
    return Get()->GetName();
}

inline KVString KVPABStyleName::GetUserName() const {
    return Get()->GetUserName();
}

inline uint16_t KVPABStyleName::GetPABID() const {
    return Get()->GetPABID();
}

inline int KVPABStyleName::HasFontStyle() const {
    return Get()->HasFontStyle();
}

inline int KVPABStyleName::IsOnCycleList() const {
    return Get()->IsOnCycleList();
}

inline int KVPABStyleName::GetIsAvailableToAllDocuments() const {
    return Get()->GetIsAvailableToAllDocuments();
}

inline KVNamedStyle::KVNamedStyle(KVNamedStyleBody *body) : KVParagraphStyle(body) {}

inline KVNamedStyle &KVNamedStyle::operator=(KVNamedStyleBody *body) {
    KVSmartPtr::operator=(body);
    return *this;
}

inline KVNamedStyleBody *KVNamedStyle::GetNamedStyleBody() const {
    return static_cast<KVNamedStyleBody *>(GetBody());
}

#endif
