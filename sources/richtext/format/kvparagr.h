// Paragraph companion records and paragraph styles:
//   - KVPABHide: the hide-when record 0xFFBB (a PAB ID and a compiled
//     formula), rich-text type 65;
//   - KVPABReference (0x83, type 62) and KVPABFormulaReference (0xBC, type
//     63), which select the definition the following paragraphs use, and
//     KVNewParagraph (0x81, type 34), a paragraph break;
//   - KVParagraphStyle over KVParagraphStyleBody: a paragraph definition and
//     an optional hide-when object held as one free-standing value.
//
// The record handles are plain object bodies (KVRTObjectBody) of their type.
// Paragraph styles own deep copies of their records; copying a style handle
// copies the value, only a body pointer is shared. Thread rule: one thread.
#ifndef KVPARAGR_H
#define KVPARAGR_H
#include <cstdint>

#include "kvapi/foundation/formula.h"
#include "kvapi/richtext/format/kvpabdef.h"

class KVPABStyleName;
class KVParagraphStyleBody;

// Handle of a hide-when record (type 65).
class KVPABHide : public KVRTObject {
public:
    KVPABHide() = default;
    // A new free-standing record for the PAB ID and the formula's code.
    // Before start-up throws KVERR_SESSION_NOT_INITIALIZED; a null formula
    // KVERR_OBJECT_NOT_INITIALIZED; a code too long for the record's 16-bit
    // length KVERR_INVALID_PARAMETER.
    KVPABHide(uint16_t pabid, const KVFormula &formula);
    explicit KVPABHide(const KVRTObject &object) : KVRTObject(object) { ValidateRTType(object); }
    KVPABHide(const KVPABHide &other) : KVRTObject(other) {}
    KVPABHide &operator=(const KVPABHide &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVPABHide &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_PABHide; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;

    // Equal PAB IDs and formulas whose codes have one length and whose texts
    // compare equal. Read failures are thrown.
    int operator==(const KVRTObject &other) const;
    int operator!=(const KVRTObject &other) const { return !(*this == other); }
    KVSTATUS GetHideIfFormula(KVFormula *formula) const;
    KVSTATUS SetHideIfFormula(const KVFormula &formula);
    // A null handle throws KVERR_OBJECT_NOT_INITIALIZED.
    uint16_t GetPABID() const;
    KVSTATUS SetPABID(uint16_t pabid);
};

// Handle of a paragraph reference (type 62, formula references included).
class KVPABReference : public KVRTObject {
public:
    KVPABReference() = default;
    // A new record {0x83, 4, pabid}; before start-up throws
    // KVERR_SESSION_NOT_INITIALIZED.
    explicit KVPABReference(uint16_t pabid);
    explicit KVPABReference(const KVRTObject &object) : KVRTObject(object) { ValidateRTType(object); }
    KVPABReference(const KVPABReference &other) : KVRTObject(other) {}
    KVPABReference &operator=(const KVPABReference &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVPABReference &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_PABReference; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;

    // The word at offset 2 of the record (for a formula reference held here:
    // its source PAB ID). A null handle throws KVERR_OBJECT_NOT_INITIALIZED.
    virtual uint16_t GetPABID() const;
    // Renumbers the reference; different IDs make it a formula reference.
    virtual KVSTATUS ResetPABIDs(uint16_t pabid, uint16_t sourcePABID);
    virtual KVSTATUS SetPABID(uint16_t pabid);
    // Whether the paragraph break this reference starts may be removed.
    // Search failures are thrown.
    int IsRemovable() const;

protected:
    // Makes the handle a new body of the type when it has none, gives the
    // body the type and writes the record over the old one.
    KVSTATUS WriteReference(KVRTTYPE type, uint16_t pabid, uint16_t sourcePABID);
};

// Handle of a paragraph formula reference (type 63).
class KVPABFormulaReference : public KVPABReference {
public:
    KVPABFormulaReference() = default;
    // A new record {0xBC, 6, sourcePABID, pabid}.
    KVPABFormulaReference(uint16_t pabid, uint16_t sourcePABID);
    explicit KVPABFormulaReference(const KVRTObject &object) : KVPABReference(object) {
        ValidateRTType(object);
    }
    KVPABFormulaReference(const KVPABFormulaReference &other) : KVPABReference(other) {}
    KVPABFormulaReference &operator=(const KVPABFormulaReference &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVPABFormulaReference &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_PABFormulaReference; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;

    uint16_t GetPABID() const override;
    KVSTATUS ResetPABIDs(uint16_t pabid, uint16_t sourcePABID) override;
    KVSTATUS SetPABID(uint16_t pabid) override;
    uint16_t GetSourcePABID() const;
    KVSTATUS SetSourcePABID(uint16_t pabid);

private:
    // Replaces one word of the record, or makes a new record with both IDs.
    KVSTATUS SetWord(uint16_t pabid, int source);
};

// Handle of a new-paragraph record (type 34).
class KVNewParagraph : public KVRTObject {
public:
    KVNewParagraph() = default;
    explicit KVNewParagraph(const KVRTObject &object) : KVRTObject(object) { ValidateRTType(object); }
    KVNewParagraph(const KVNewParagraph &other) : KVRTObject(other) {}
    KVNewParagraph &operator=(const KVNewParagraph &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVNewParagraph &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_NewParagraph; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    // Writes the record {0x81, 2}, making a body for an empty handle.
    KVSTATUS SetDefaults();
};

// A paragraph style: a value. Copies are independent; a body pointer given
// to a constructor or assignment is shared.
class KVParagraphStyle : public KVSmartPtr {
public:
    KVParagraphStyle() = default;
    explicit KVParagraphStyle(KVParagraphStyleBody *body);
    // An independent copy; a failing copy is thrown.
    KVParagraphStyle(const KVParagraphStyle &other);
    KVParagraphStyle &operator=(KVParagraphStyleBody *body);
    KVParagraphStyle &operator=(const KVParagraphStyle &other);

    KVCLASSID GetClassID() const override { return KVCLASSID_ParagraphStyle; }
    KVParagraphStyleBody *GetParagraphStyleBody() const;

    // Copies other's value into this style (a null style first gets a body
    // of other's kind); a null other answers KVERR_OBJECT_NOT_INITIALIZED.
    virtual KVSTATUS Copy(const KVParagraphStyle &other);
    // A null style only gets its body.
    virtual KVSTATUS SetDefaults();
    virtual int operator==(const KVParagraphStyle &other) const;
    virtual int operator!=(const KVParagraphStyle &other) const { return !(*this == other); }
    int IsEqual(const KVPABDefinition &definition, const KVPABHide &hide) const;
    int IsNamed() const;

    // Properties of the definition: getters throw on a null style, setters
    // give it a body first.
    uint16_t GetAlignment() const { return Def()->GetAlignment(); }
    KVSTATUS SetAlignment(uint16_t v) { return MakeDef()->SetAlignment(v); }
    uint16_t GetLineSpacing() const { return Def()->GetLineSpacing(); }
    KVSTATUS SetLineSpacing(uint16_t v) { return MakeDef()->SetLineSpacing(v); }
    uint16_t GetSpacingAbove() const { return Def()->GetSpacingAbove(); }
    KVSTATUS SetSpacingAbove(uint16_t v) { return MakeDef()->SetSpacingAbove(v); }
    uint16_t GetSpacingBelow() const { return Def()->GetSpacingBelow(); }
    KVSTATUS SetSpacingBelow(uint16_t v) { return MakeDef()->SetSpacingBelow(v); }
    double GetLeftMargin() const { return Def()->GetLeftMargin(); }
    KVSTATUS SetLeftMargin(const double &v) { return MakeDef()->SetLeftMargin(v); }
    int IsLeftMarginPercent() const { return Def()->IsLeftMarginPercent(); }
    KVSTATUS SetLeftMarginPercent(uint32_t v) { return MakeDef()->SetLeftMarginPercent(v); }
    double GetRightMargin() const { return Def()->GetRightMargin(); }
    KVSTATUS SetRightMargin(const double &v) { return MakeDef()->SetRightMargin(v); }
    int IsRightMarginPercent() const { return Def()->IsRightMarginPercent(); }
    KVSTATUS SetRightMarginPercent(uint32_t v) { return MakeDef()->SetRightMarginPercent(v); }
    double GetFirstLineMargin() const { return Def()->GetFirstLineMargin(); }
    KVSTATUS SetFirstLineMargin(const double &v) { return MakeDef()->SetFirstLineMargin(v); }
    KVINDENTATION GetFirstLineIndentation() const { return Def()->GetFirstLineIndentation(); }
    KVSTATUS SetFirstLineIndentation(KVINDENTATION v) { return MakeDef()->SetFirstLineIndentation(v); }
    double GetFirstLineIndentationValue() const { return Def()->GetFirstLineIndentationValue(); }
    KVSTATUS SetFirstLineIndentationValue(const double &v) {
        return MakeDef()->SetFirstLineIndentationValue(v);
    }
    KVSTATUS SetTableCellMargins(uint32_t left, uint32_t right) {
        return MakeDef()->SetTableCellMargins(left, right);
    }
    KVUNITS GetUnits() const { return Def()->GetUnits(); }
    KVSTATUS SetUnits(KVUNITS v) { return MakeDef()->SetUnits(v); }
    KVLISTSTYLE GetListStyle() const { return Def()->GetListStyle(); }
    KVSTATUS SetListStyle(KVLISTSTYLE v) { return MakeDef()->SetListStyle(v); }
    KVSTATUS GetTabs(KVTabs *tabs) const;
    KVSTATUS GetCDPABDefinition(CDPABDEFINITION *record, uint16_t (*extension)[6]) const;
    uint16_t GetCDPABDefinitionFlags() const { return Def()->GetCDPABDefinitionFlags(); }
    void SetCDPABDefinitionFlags(uint16_t v) { MakeDef()->SetCDPABDefinitionFlags(v); }
    uint16_t GetCDPABDefinitionFlags2() const { return Def()->GetCDPABDefinitionFlags2(); }
    void SetCDPABDefinitionFlags2(uint16_t v) { MakeDef()->SetCDPABDefinitionFlags2(v); }
    int GetPageBreakBefore() const { return Def()->GetPageBreakBefore(); }
    void SetPageBreakBefore(int on) { MakeDef()->SetPageBreakBefore(on); }
    int GetKeepLinesTogether() const { return Def()->GetKeepLinesTogether(); }
    void SetKeepLinesTogether(int on) { MakeDef()->SetKeepLinesTogether(on); }
    int GetKeepParagraphsTogether() const { return Def()->GetKeepParagraphsTogether(); }
    void SetKeepParagraphsTogether(int on) { MakeDef()->SetKeepParagraphsTogether(on); }
    int GetHideWhenReading() const { return Def()->GetHideWhenReading(); }
    void SetHideWhenReading(int on) { MakeDef()->SetHideWhenReading(on); }
    int GetHideWhenEditing() const { return Def()->GetHideWhenEditing(); }
    void SetHideWhenEditing(int on) { MakeDef()->SetHideWhenEditing(on); }
    int GetHideWhenPrinting() const { return Def()->GetHideWhenPrinting(); }
    void SetHideWhenPrinting(int on) { MakeDef()->SetHideWhenPrinting(on); }
    int GetHideWhenCopying() const { return Def()->GetHideWhenCopying(); }
    void SetHideWhenCopying(int on) { MakeDef()->SetHideWhenCopying(on); }
    int GetHideWhenReadingPreview() const { return Def()->GetHideWhenReadingPreview(); }
    void SetHideWhenReadingPreview(int on) { MakeDef()->SetHideWhenReadingPreview(on); }
    int GetHideWhenEditingPreview() const { return Def()->GetHideWhenEditingPreview(); }
    void SetHideWhenEditingPreview(int on) { MakeDef()->SetHideWhenEditingPreview(on); }
    int GetHideFromClients() const { return Def()->GetHideFromClients(); }
    void SetHideFromClients(int on) { MakeDef()->SetHideFromClients(on); }
    int GetHideFromFolio46() const { return GetHideFromClients(); }
    void SetHideFromFolio46(int on) { SetHideFromClients(on); }
    int GetHideFromBrowsers() const { return Def()->GetHideFromBrowsers(); }
    void SetHideFromBrowsers(int on) { MakeDef()->SetHideFromBrowsers(on); }
    int GetHideFromWebBrowsers() const { return GetHideFromBrowsers(); }
    void SetHideFromWebBrowsers(int on) { SetHideFromBrowsers(on); }
    KVSTATUS GetHideIfFormula(KVFormula *formula) const;
    KVSTATUS SetHideIfFormula(const KVFormula &formula);

protected:
    // The style's definition body; a null style throws
    // KVERR_OBJECT_NOT_INITIALIZED.
    KVPABDefinitionBody *Def() const;
    // Gives a null style a new body (PAB ID 0, locale units) first.
    KVPABDefinitionBody *MakeDef();
    // A new body of other's kind for a null handle.
    void MakeBodyLike(const KVParagraphStyle &other);
};

// The paragraph style in force at an object of a rich-text tree, as the
// outermost container around it answers it (KVRTContainerBody::
// FindParagraphStyle): deep copies of the definition that the paragraph
// reference in force selects and of its hide-when record or style name; a
// style name gives a named style. Outside any container, or without a
// reference or definition in force, the defaults; a named style handle
// then answers KVERR_INVALID_PARAMETER. The cursor's paragraph style is
// this function for the cursor's element.
KVSTATUS KVFindParagraphStyle(const KVRTObject &object, KVParagraphStyle &style);

// ==== Library internal (not for programs) ====
// The body behind KVParagraphStyle; it stays here because the named style
// body derives from it; programs never name it.

// Library internal: a paragraph style's value.
class KVParagraphStyleBody : public KVBody {
public:
    // Shares the definition and the hide-when object (which may be null) and
    // sets the definition's hide-if-formula flag exactly when there is one.
    // A null or empty definition throws KVERR_INVALID_PARAMETER.
    KVParagraphStyleBody(KVPABDefinition *definition, KVPABHide *hide);
    // A new definition (Flags 0x0100) and no hide-when object.
    KVParagraphStyleBody(uint16_t pabid, KVUNITS units);
    ~KVParagraphStyleBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_ParagraphStyleBody; }
    KVSTATUS Close() override;

    // Deep copies of the other's definition and hide-when object.
    virtual KVSTATUS Copy(KVParagraphStyleBody *other);
    virtual KVSTATUS GetHideIfFormula(KVFormula *formula) const;
    virtual KVSTATUS GetPABHide(KVPABHide *hide) const;
    // A plain style has no style name: the handle is emptied,
    // KVWARN_NOT_FOUND.
    virtual KVSTATUS GetPABStyleName(KVPABStyleName *name) const;
    // Whether this style equals the records, PAB IDs not counting.
    virtual int IsEqual(const KVPABDefinition &definition, const KVPABHide &hide) const;
    virtual int IsNamed() const { return 0; }
    virtual KVSTATUS SetDefaults();
    virtual KVSTATUS SetHideIfFormula(const KVFormula &formula);
    virtual KVSTATUS SetPABID(uint16_t pabid);
    int operator==(KVParagraphStyleBody *other) const;

    KVSTATUS GetPABDefinition(KVPABDefinition *definition) const;
    // The definition's table-cell mark.
    void SetInTableCell(int inCell, KVRTObjectBody *cell) {
        GetPABDefinitionBody()->SetInTableCell(inCell, cell);
    }
    int GetInTableCell() const { return GetPABDefinitionBody()->GetInTableCell(); }
    KVPABDefinitionBody *GetPABDefinitionBody() const { return definition_.GetPABDefinitionBody(); }
    const KVPABDefinition &Definition() const { return definition_; }
    const KVPABHide &Hide() const { return hide_; }

protected:
    KVPABHide hide_;
    KVPABDefinition definition_;
};

// ---- Inline members of the handles above that need the bodies ----

inline KVParagraphStyle::KVParagraphStyle(KVParagraphStyleBody *body) : KVSmartPtr(body) {}

inline KVParagraphStyle &KVParagraphStyle::operator=(KVParagraphStyleBody *body) {
    KVSmartPtr::operator=(body);
    return *this;
}

inline KVParagraphStyleBody *KVParagraphStyle::GetParagraphStyleBody() const {
    return static_cast<KVParagraphStyleBody *>(GetBody());
}

#endif
