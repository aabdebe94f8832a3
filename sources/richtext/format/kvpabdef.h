// Paragraph definitions of rich text: KVPABDefinitionBody, the body of the
// paragraph definition record 0xFF82 (alignment, spacing, margins, tab stops,
// list style, pagination and hide flags), its handle KVPABDefinition and the
// tab-stop handle KVTabs, which shares the definition's body.
//
// The body keeps the record in host form (the 70-byte record proper, its six
// extension words and any trailing bytes, kept as read) and writes it back
// into its record storage when the tree is saved (Update). A definition read
// from rich text writes the bytes it was read from until it is changed (a
// 70-byte record, or old hide bits, would otherwise be written in today's
// form).
//
// Lengths are held in twips in 16-bit words; callers give them in a unit
// (KVUNITS: 0 inches, 1 centimetres, 2 twips, 3 the locale's default, which
// is resolved at once from the "Preferences" setting).
//
// Ownership: handles and KVTabs count the body; a definition in a table cell
// finds its cell through its tree links. Thread rule: a definition belongs to
// one thread.
#ifndef KVPABDEF_H
#define KVPABDEF_H
#include <cstdint>
#include <vector>

#include "folio/cdpara.h"
#include "kvapi/richtext/model/kvrtobj.h"

typedef uint32_t KVUNITS;        // 0 inches, 1 centimetres, 2 twips, 3 locale default
typedef uint32_t KVTABALIGNMENT; // 0..3, two bits per stop
typedef uint32_t KVLISTSTYLE;    // 0..10
typedef uint32_t KVINDENTATION;  // 0 none, 1 indented, 2 outdented

// Largest tab position and paragraph length in twips (22.75 inches).
constexpr uint16_t KVMAXTABVALUE = 32760;
// Mask of one stop's alignment bits in TabTypes.
constexpr uint32_t KVTABMASK = 3;

class KVTabs;
class KVPABDefinitionBody;
class KVTableCellBody;

// Converts value in units to twips, rounded half up. Answers TRUE (and leaves
// *twips alone) when the value cannot be used: below 0 or above 65535 twips.
int ConvertToTwips(double value, KVUNITS units, uint16_t *twips);

// Handle of a paragraph definition (type 64).
class KVPABDefinition : public KVRTObject {
public:
    KVPABDefinition() = default;
    // A new definition; before start-up throws KVERR_SESSION_NOT_INITIALIZED.
    KVPABDefinition(uint16_t pabid, KVUNITS units, uint16_t flags);
    explicit KVPABDefinition(const KVRTObject &object) : KVRTObject(object) { ValidateRTType(object); }
    KVPABDefinition(const KVPABDefinition &other) : KVRTObject(other) {}
    explicit KVPABDefinition(KVPABDefinitionBody *body);
    KVPABDefinition &operator=(const KVPABDefinition &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVPABDefinition &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_PABDefinition; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;
    // Layout equality of the two bodies (same body: equal).
    int operator==(const KVRTObject &other) const;
    int operator!=(const KVRTObject &other) const { return !(*this == other); }

    KVPABDefinitionBody *GetPABDefinitionBody() const;
    KVSTATUS GetTabs(KVTabs *tabs) const;

    uint16_t GetPABID() const;
    // An empty handle answers KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS SetPABID(uint16_t pabid);
    uint16_t GetAlignment() const;
    KVSTATUS SetAlignment(uint16_t v);
    uint16_t GetLineSpacing() const;
    KVSTATUS SetLineSpacing(uint16_t v);
    uint16_t GetSpacingAbove() const;
    KVSTATUS SetSpacingAbove(uint16_t v);
    uint16_t GetSpacingBelow() const;
    KVSTATUS SetSpacingBelow(uint16_t v);
    KVUNITS GetUnits() const;
    KVSTATUS SetUnits(KVUNITS v);
    KVLISTSTYLE GetListStyle() const;
    KVSTATUS SetListStyle(KVLISTSTYLE v);
    uint16_t GetCDPABDefinitionFlags() const;
    void SetCDPABDefinitionFlags(uint16_t v);
    uint16_t GetCDPABDefinitionFlags2() const;
    void SetCDPABDefinitionFlags2(uint16_t v);
    // An empty handle answers KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS GetCDPABDefinition(CDPABDEFINITION *record, uint16_t (*extension)[6]) const;
    // An empty handle gets a new body (which has the defaults); otherwise the
    // body's defaults, keeping the PAB ID.
    KVSTATUS SetDefaults();

    int GetPageBreakBefore() const;
    void SetPageBreakBefore(int on);
    int GetKeepParagraphsTogether() const;
    void SetKeepParagraphsTogether(int on);
    int GetKeepLinesTogether() const;
    void SetKeepLinesTogether(int on);
    int GetHideWhenReading() const;
    void SetHideWhenReading(int on);
    int GetHideWhenEditing() const;
    void SetHideWhenEditing(int on);
    int GetHideWhenPrinting() const;
    void SetHideWhenPrinting(int on);
    int GetHideWhenCopying() const;
    void SetHideWhenCopying(int on);
    int GetHideIfFormulaFlag() const;
    void SetHideIfFormulaFlag(int on);
    int GetHideWhenReadingPreview() const;
    void SetHideWhenReadingPreview(int on);
    int GetHideWhenEditingPreview() const;
    void SetHideWhenEditingPreview(int on);
    int GetHideFromClients() const;
    void SetHideFromClients(int on);
    int GetHideFromBrowsers() const;
    void SetHideFromBrowsers(int on);

    KVSTATUS SetLeftMargin(const double &v);
    KVSTATUS SetLeftMarginPercent(uint32_t v);
    KVSTATUS SetRightMargin(const double &v);
    KVSTATUS SetRightMarginPercent(uint32_t v);
    KVSTATUS SetFirstLineMargin(const double &v);
    KVSTATUS SetFirstLineIndentation(KVINDENTATION v);
    KVSTATUS SetFirstLineIndentationValue(const double &v);
    KVSTATUS SetTableLeftMarginPercent(uint32_t v);
    KVSTATUS SetTableCellMargins(uint32_t left, uint32_t right);
    double GetLeftMargin() const;
    double GetRightMargin() const;
    double GetFirstLineMargin() const;
    KVINDENTATION GetFirstLineIndentation() const;
    double GetFirstLineIndentationValue() const;
    int IsLeftMarginPercent() const;
    int IsRightMarginPercent() const;
    int GetInTableCell() const;
    // An empty handle throws KVERR_OBJECT_NOT_INITIALIZED.
    void SetInTableCell(int inCell, KVTableCellBody *cell);

private:
    // The body; an empty handle throws KVERR_OBJECT_NOT_INITIALIZED.
    KVPABDefinitionBody *Get() const;
    // The body, made first (free-standing, defaults) for an empty handle.
    KVPABDefinitionBody *Make();
};

// The tab stops of a paragraph definition: a handle on the definition's
// body.
class KVTabs : public KVSmartPtr {
public:
    KVTabs() = default;
    // An empty handle given the units (which makes a free-standing
    // definition); a failure is thrown.
    explicit KVTabs(KVUNITS units);
    KVTabs(const KVTabs &other) : KVSmartPtr(other) {}
    explicit KVTabs(KVPABDefinitionBody *body);
    KVTabs &operator=(const KVTabs &other) {
        KVSmartPtr::operator=(other);
        return *this;
    }
    KVTabs &operator=(KVPABDefinitionBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_Tabs; }
    KVPABDefinitionBody *GetPABDefinitionBody() const;

    // Empty handle: the getters throw KVERR_OBJECT_NOT_INITIALIZED, the
    // status operations answer it, Add and SetUnits first make a
    // free-standing definition.
    double operator[](uint32_t index) const;
    uint16_t GetCount() const;
    KVUNITS GetUnits() const;
    KVSTATUS GetAlignment(const double &position, KVTABALIGNMENT *alignment) const;
    KVSTATUS Add(const double &position, KVTABALIGNMENT alignment);
    KVSTATUS SetUnits(KVUNITS units);
    KVSTATUS Remove(const double &position);
    KVSTATUS RemoveAll();
    KVSTATUS SetAlignment(const double &position, KVTABALIGNMENT alignment);
    KVSTATUS SetInterval(const double &interval, KVTABALIGNMENT alignment);

private:
    KVPABDefinitionBody *Make();
};

// ==== Library internal (not for programs) ====
// The definition body and the cell geometry hook the tables code installs.
// They stay in this header because the paragraph handles and the other
// rich-text families need them; programs never name them.

// The geometry of a table cell: its left and right edges in twips, read from
// the cell object. The tables code installs the reader when the library is
// loaded; without one, or for a cell whose reader answers KVWARN_NOT_FOUND,
// a cell has no geometry and definitions in it are laid out as outside a
// cell. Answers the reader it replaces.
typedef KVSTATUS (*KVTableCellGeometryReader)(const KVRTObjectBody *cell, uint32_t *left, uint32_t *right);
KVTableCellGeometryReader KVSetTableCellGeometryReader(KVTableCellGeometryReader reader);

// Library internal: programs use KVPABDefinition and KVTabs.
class KVPABDefinitionBody : public KVRTObjectBody {
public:
    // A new definition with the defaults (signature always 0xFF82).
    explicit KVPABDefinitionBody(uint16_t signature);
    // Over a record read from rich text: 70 bytes (no extension) or at least
    // 82; any other length, or more than 20 tab stops, throws
    // KVERR_OBJECT_CORRUPTED. Failures are thrown.
    KVPABDefinitionBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    // A new definition with this PAB ID, units and Flags word (0x0080 marks
    // it as lying in a table cell). Failures are thrown.
    KVPABDefinitionBody(uint16_t pabid, KVUNITS units, uint16_t flags);
    ~KVPABDefinitionBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_PABDefinitionBody; }
    KVSTATUS Close() override;
    // The record's length rounded up to even (the stored size while the
    // bytes read are kept).
    uint32_t GetSize() const override;
    // Writes the record (proper, extension, trailing bytes) and then the
    // object's record as every object does; an unchanged definition read
    // from rich text writes the bytes it was read from.
    KVSTATUS Update(KVRTOutputStream &out) override;
    KVRTObjectBody *Clone() const override;

    // Resets everything to the defaults; a non-zero flag takes a new PAB ID
    // from the container the definition sits in.
    virtual KVSTATUS SetDefaults(int newPABID);
    // Copies other's layout; keep != 0 keeps this body's PAB ID.
    KVSTATUS CopyPABDef(const KVPABDefinitionBody &other, int keep);
    // CopyPABDef from a definition; KVERR_ILLEGAL_OPERATION for another kind
    // of object.
    using KVRTObjectBody::CopyRTObject; // the copy with options stays reachable
    KVSTATUS CopyRTObject(KVRTObjectBody *other);
    // The same, then the object copy of the records by the options.
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) override;
    // Layout equality (PAB ID included, record margin words, units and
    // trailing bytes not).
    int operator==(const KVPABDefinitionBody *other) const;
    // Sets the preview hide bits from the hide bits of records written
    // before the preview bits existed.
    void UpdateV4Flags();

    // --- Properties (value getters throw KVERR_OBJECT_CLOSED on a closed
    // body; status setters answer it) ---
    uint16_t GetPABID() const;
    KVSTATUS SetPABID(uint16_t pabid);
    uint16_t GetAlignment() const;
    KVSTATUS SetAlignment(uint16_t alignment);
    uint16_t GetLineSpacing() const;
    KVSTATUS SetLineSpacing(uint16_t spacing);
    uint16_t GetSpacingAbove() const;
    KVSTATUS SetSpacingAbove(uint16_t spacing);
    uint16_t GetSpacingBelow() const;
    KVSTATUS SetSpacingBelow(uint16_t spacing);
    KVUNITS GetUnits() const;
    KVSTATUS SetUnits(KVUNITS units);
    KVLISTSTYLE GetListStyle() const;
    KVSTATUS SetListStyle(KVLISTSTYLE style);
    uint16_t GetCDPABDefinitionFlags() const;
    void SetCDPABDefinitionFlags(uint16_t flags);
    uint16_t GetCDPABDefinitionFlags2() const;
    // Sets every bit but the margin bits 0x0004..0x0400, which stay.
    void SetCDPABDefinitionFlags2(uint16_t flags2);
    // Copies of the record proper and the extension words. Without an
    // extension output the copy is a plain 70-byte record (Flags2 & 0x7803);
    // the body itself is left as it is.
    KVSTATUS GetCDPABDefinition(CDPABDEFINITION *record, uint16_t (*extension)[6]) const;

    int GetPageBreakBefore() const { return GetFlag(PABFLAG_PAGEBREAK); }
    void SetPageBreakBefore(int on) { SetFlag(PABFLAG_PAGEBREAK, on); }
    int GetKeepParagraphsTogether() const { return GetFlag(PABFLAG_KEEP_WITH_NEXT); }
    void SetKeepParagraphsTogether(int on) { SetFlag(PABFLAG_KEEP_WITH_NEXT, on); }
    int GetKeepLinesTogether() const { return GetFlag(PABFLAG_KEEP_TOGETHER); }
    void SetKeepLinesTogether(int on) { SetFlag(PABFLAG_KEEP_TOGETHER, on); }
    int GetHideWhenReading() const { return GetFlag(PABFLAG_HIDE_RO); }
    void SetHideWhenReading(int on) { SetFlag(PABFLAG_HIDE_RO, on); }
    int GetHideWhenEditing() const { return GetFlag(PABFLAG_HIDE_RW); }
    void SetHideWhenEditing(int on) { SetFlag(PABFLAG_HIDE_RW, on); }
    // Hidden when reading counts as hidden when printing.
    int GetHideWhenPrinting() const { return GetFlag(PABFLAG_HIDE_PR | PABFLAG_HIDE_RO); }
    void SetHideWhenPrinting(int on) { SetFlag(PABFLAG_HIDE_PR, on); }
    int GetHideWhenCopying() const { return GetFlag(PABFLAG_HIDE_CO); }
    void SetHideWhenCopying(int on) { SetFlag(PABFLAG_HIDE_CO, on); }
    int GetHideIfFormulaFlag() const { return GetFlag(PABFLAG_HIDE_IF); }
    void SetHideIfFormulaFlag(int on) { SetFlag(PABFLAG_HIDE_IF, on); }
    int GetHideWhenReadingPreview() const { return GetFlag(PABFLAG_HIDE_PV); }
    void SetHideWhenReadingPreview(int on) { SetFlag(PABFLAG_HIDE_PV, on); }
    int GetHideWhenEditingPreview() const { return GetFlag(PABFLAG_HIDE_PVE); }
    void SetHideWhenEditingPreview(int on) { SetFlag(PABFLAG_HIDE_PVE, on); }
    int GetHideFromClients() const { return GetFlag(PABFLAG_HIDE_NOTES); }
    void SetHideFromClients(int on) { SetFlag(PABFLAG_HIDE_NOTES, on); }
    int GetHideFromBrowsers() const;
    void SetHideFromBrowsers(int on);

    // --- Tab stops (positions in the tab unit) ---
    KVSTATUS AddTab(const double &position, KVTABALIGNMENT alignment);
    KVSTATUS RemoveTab(const double &position);
    KVSTATUS RemoveAllTabs();
    // Throws KVERR_SUBSCRIPT_OUT_OF_RANGE at or above the count.
    double GetNthTab(uint32_t index) const;
    uint16_t GetTabCount() const;
    KVSTATUS GetTabAlignment(const double &position, KVTABALIGNMENT *alignment) const;
    // Stops from the 17th on have no alignment bits: they keep alignment 0
    // and a non-zero alignment for them is refused (KVERR_INVALID_PARAMETER).
    KVSTATUS SetTabAlignment(const double &position, KVTABALIGNMENT alignment);
    KVSTATUS SetTabInterval(const double &interval, KVTABALIGNMENT alignment);
    KVUNITS GetTabUnits() const;
    KVSTATUS SetTabUnits(KVUNITS units);

    // --- Margins, indentation and table cells ---
    KVSTATUS SetLeftMargin(const double &length);
    KVSTATUS SetLeftMarginPercent(uint32_t percent);
    KVSTATUS SetRightMargin(const double &length);
    KVSTATUS SetRightMarginPercent(uint32_t percent);
    KVSTATUS SetFirstLineMargin(const double &value);
    KVSTATUS SetFirstLineIndentation(KVINDENTATION kind);
    KVSTATUS SetFirstLineIndentationValue(const double &value);
    KVSTATUS SetTableLeftMarginPercent(uint32_t percent);
    KVSTATUS SetTableCellMargins(uint32_t left, uint32_t right);
    double GetLeftMargin() const;
    double GetRightMargin() const;
    double GetFirstLineMargin() const;
    KVINDENTATION GetFirstLineIndentation() const;
    double GetFirstLineIndentationValue() const;
    int IsLeftMarginPercent() const;
    int IsRightMarginPercent() const;
    int GetInTableCell() const;
    // Marks (inCell != 0) or unmarks the definition as lying in a table cell;
    // a given cell is held (counted) until the mark is dropped. The record
    // is then written from the fields.
    void SetInTableCell(int inCell, KVRTObjectBody *cell);

    KVSTATUS SetLMOffset(uint32_t twips);
    KVSTATUS SetLMPercent(uint32_t percent);
    KVSTATUS SetRMOffset(uint32_t twips);
    KVSTATUS SetRMPercent(uint32_t percent);
    KVSTATUS UpdateFirstLineMargin(int32_t indentation);
    // Re-bases the record's margin words when the definition entered or left
    // a table cell since they were computed.
    KVSTATUS NormalizeMargins();
    // The enclosing table cell (the held one, else found by climbing the
    // tree); null when there is none. Sets or clears the in-cell marks.
    KVRTObjectBody *GetTableCell() const;
    void FreeTableCell();

    // The record as held (host form), for the paragraph code.
    const CDPABDEFINITION &GetRecord() const { return pab_; }
    const uint16_t *GetExtension() const { return ext_; }
    const std::vector<uint8_t> &GetTrailingBytes() const { return extra_; }
    int32_t GetIndentationValue() const { return indentation_; }
    uint16_t GetMarginState() const { return marginState_; }

private:
    // The record's length as the next write gives it.
    uint16_t WrittenLength() const;
    // The cell's edges when the definition lies in a cell with a known
    // geometry; *inCell 0 otherwise.
    struct Geometry {
        int inCell = 0;
        uint32_t left = 0, right = 0, width = 0;
    };
    KVSTATUS TakeGeometry(Geometry *geometry) const;
    void InitDefaults();
    void CheckOpen() const;
    int GetFlag(uint16_t bits) const;
    void SetFlag(uint16_t bit, int on);
    void SetBit(uint16_t *word, uint16_t bit, int on);
    KVSTATUS StoreUnits(KVUNITS *field, KVUNITS units);
    KVSTATUS SetSpacingField(uint16_t *field, uint16_t value, uint16_t highest);
    KVUNITS ResolveUnits(KVUNITS units) const;
    // The first stop matching position (within one twip); -1 when none or
    // the position does not convert.
    int FindTab(const double &position) const;
    KVTABALIGNMENT GetStopAlignment(uint32_t index) const;
    void SetTabTypes(const KVTABALIGNMENT *alignments, uint32_t count);
    uint32_t LeftLength() const;
    uint32_t FirstLineLength() const;
    uint32_t LeftPercent() const;
    uint32_t FirstLinePercent() const;
    int RightLengthSet() const;
    int RightPercentSet() const;
    void StoreLeftLength(const Geometry &g, uint32_t twips);
    void StoreFirstLength(const Geometry &g, uint32_t twips);
    void StoreLeftPercent(const Geometry &g, uint32_t percent);
    void StoreFirstPercent(const Geometry &g, uint32_t percent);
    uint32_t PercentPosition(const Geometry &g, uint32_t percent) const;

    int32_t indentation_ = 0;
    KVUNITS units_ = 0;
    KVUNITS tabUnits_ = 0;
    mutable uint16_t marginState_ = 0;
    uint16_t ext_[6] = {};
    std::vector<uint8_t> extra_;
    mutable CDPABDEFINITION pab_ = {};
    KVRTObject heldCell_; // a cell given by SetInTableCell
};

// ---- Inline members of the handles above that need the bodies ----

inline KVPABDefinition::KVPABDefinition(KVPABDefinitionBody *body) : KVRTObject(body) {}

inline KVPABDefinitionBody *KVPABDefinition::GetPABDefinitionBody() const {
    return static_cast<KVPABDefinitionBody *>(GetBody());
}

inline uint16_t KVPABDefinition::GetPABID() const {
    return Get()->GetPABID();
}

inline uint16_t KVPABDefinition::GetAlignment() const {
    return Get()->GetAlignment();
}

inline KVSTATUS KVPABDefinition::SetAlignment(uint16_t v) {
    return Make()->SetAlignment(v);
}

inline uint16_t KVPABDefinition::GetLineSpacing() const {
    return Get()->GetLineSpacing();
}

inline KVSTATUS KVPABDefinition::SetLineSpacing(uint16_t v) {
    return Make()->SetLineSpacing(v);
}

inline uint16_t KVPABDefinition::GetSpacingAbove() const {
    return Get()->GetSpacingAbove();
}

inline KVSTATUS KVPABDefinition::SetSpacingAbove(uint16_t v) {
    return Make()->SetSpacingAbove(v);
}

inline uint16_t KVPABDefinition::GetSpacingBelow() const {
    return Get()->GetSpacingBelow();
}

inline KVSTATUS KVPABDefinition::SetSpacingBelow(uint16_t v) {
    return Make()->SetSpacingBelow(v);
}

inline KVUNITS KVPABDefinition::GetUnits() const {
    return Get()->GetUnits();
}

inline KVSTATUS KVPABDefinition::SetUnits(KVUNITS v) {
    return Make()->SetUnits(v);
}

inline KVLISTSTYLE KVPABDefinition::GetListStyle() const {
    return Get()->GetListStyle();
}

inline KVSTATUS KVPABDefinition::SetListStyle(KVLISTSTYLE v) {
    return Make()->SetListStyle(v);
}

inline uint16_t KVPABDefinition::GetCDPABDefinitionFlags() const {
    return Get()->GetCDPABDefinitionFlags();
}

inline void KVPABDefinition::SetCDPABDefinitionFlags(uint16_t v) {
    Make()->SetCDPABDefinitionFlags(v);
}

inline uint16_t KVPABDefinition::GetCDPABDefinitionFlags2() const {
    return Get()->GetCDPABDefinitionFlags2();
}

inline void KVPABDefinition::SetCDPABDefinitionFlags2(uint16_t v) {
    Make()->SetCDPABDefinitionFlags2(v);
}

inline int KVPABDefinition::GetPageBreakBefore() const {
    return Get()->GetPageBreakBefore();
}

inline void KVPABDefinition::SetPageBreakBefore(int on) {
    Make()->SetPageBreakBefore(on);
}

inline int KVPABDefinition::GetKeepParagraphsTogether() const {
    return Get()->GetKeepParagraphsTogether();
}

inline void KVPABDefinition::SetKeepParagraphsTogether(int on) {
    Make()->SetKeepParagraphsTogether(on);
}

inline int KVPABDefinition::GetKeepLinesTogether() const {
    return Get()->GetKeepLinesTogether();
}

inline void KVPABDefinition::SetKeepLinesTogether(int on) {
    Make()->SetKeepLinesTogether(on);
}

inline int KVPABDefinition::GetHideWhenReading() const {
    return Get()->GetHideWhenReading();
}

inline void KVPABDefinition::SetHideWhenReading(int on) {
    Make()->SetHideWhenReading(on);
}

inline int KVPABDefinition::GetHideWhenEditing() const {
    return Get()->GetHideWhenEditing();
}

inline void KVPABDefinition::SetHideWhenEditing(int on) {
    Make()->SetHideWhenEditing(on);
}

inline int KVPABDefinition::GetHideWhenPrinting() const {
    return Get()->GetHideWhenPrinting();
}

inline void KVPABDefinition::SetHideWhenPrinting(int on) {
    Make()->SetHideWhenPrinting(on);
}

inline int KVPABDefinition::GetHideWhenCopying() const {
    return Get()->GetHideWhenCopying();
}

inline void KVPABDefinition::SetHideWhenCopying(int on) {
    Make()->SetHideWhenCopying(on);
}

inline int KVPABDefinition::GetHideIfFormulaFlag() const {
    return Get()->GetHideIfFormulaFlag();
}

inline void KVPABDefinition::SetHideIfFormulaFlag(int on) {
    Make()->SetHideIfFormulaFlag(on);
}

inline int KVPABDefinition::GetHideWhenReadingPreview() const {
    return Get()->GetHideWhenReadingPreview();
}

inline void KVPABDefinition::SetHideWhenReadingPreview(int on) {
    Make()->SetHideWhenReadingPreview(on);
}

inline int KVPABDefinition::GetHideWhenEditingPreview() const {
    return Get()->GetHideWhenEditingPreview();
}

inline void KVPABDefinition::SetHideWhenEditingPreview(int on) {
    Make()->SetHideWhenEditingPreview(on);
}

inline int KVPABDefinition::GetHideFromClients() const {
    return Get()->GetHideFromClients();
}

inline void KVPABDefinition::SetHideFromClients(int on) {
    Make()->SetHideFromClients(on);
}

inline int KVPABDefinition::GetHideFromBrowsers() const {
    return Get()->GetHideFromBrowsers();
}

inline void KVPABDefinition::SetHideFromBrowsers(int on) {
    Make()->SetHideFromBrowsers(on);
}

inline KVSTATUS KVPABDefinition::SetLeftMargin(const double &v) {
    return Make()->SetLeftMargin(v);
}

inline KVSTATUS KVPABDefinition::SetLeftMarginPercent(uint32_t v) {
    return Make()->SetLeftMarginPercent(v);
}

inline KVSTATUS KVPABDefinition::SetRightMargin(const double &v) {
    return Make()->SetRightMargin(v);
}

inline KVSTATUS KVPABDefinition::SetRightMarginPercent(uint32_t v) {
    return Make()->SetRightMarginPercent(v);
}

inline KVSTATUS KVPABDefinition::SetFirstLineMargin(const double &v) {
    return Make()->SetFirstLineMargin(v);
}

inline KVSTATUS KVPABDefinition::SetFirstLineIndentation(KVINDENTATION v) {
    return Make()->SetFirstLineIndentation(v);
}

inline KVSTATUS KVPABDefinition::SetFirstLineIndentationValue(const double &v) {
    return Make()->SetFirstLineIndentationValue(v);
}

inline KVSTATUS KVPABDefinition::SetTableLeftMarginPercent(uint32_t v) {
    return Make()->SetTableLeftMarginPercent(v);
}

inline KVSTATUS KVPABDefinition::SetTableCellMargins(uint32_t left, uint32_t right) {
    return Make()->SetTableCellMargins(left, right);
}

inline double KVPABDefinition::GetLeftMargin() const {
    return Get()->GetLeftMargin();
}

inline double KVPABDefinition::GetRightMargin() const {
    return Get()->GetRightMargin();
}

inline double KVPABDefinition::GetFirstLineMargin() const {
    return Get()->GetFirstLineMargin();
}

inline KVINDENTATION KVPABDefinition::GetFirstLineIndentation() const {
    return Get()->GetFirstLineIndentation();
}

inline double KVPABDefinition::GetFirstLineIndentationValue() const {
    return Get()->GetFirstLineIndentationValue();
}

inline int KVPABDefinition::IsLeftMarginPercent() const {
    return Get()->IsLeftMarginPercent();
}

inline int KVPABDefinition::IsRightMarginPercent() const {
    return Get()->IsRightMarginPercent();
}

inline int KVPABDefinition::GetInTableCell() const {
    return Get()->GetInTableCell();
}

inline KVTabs::KVTabs(KVPABDefinitionBody *body) : KVSmartPtr(body) {}

inline KVTabs &KVTabs::operator=(KVPABDefinitionBody *body) {
    KVSmartPtr::operator=(body);
    return *this;
}

inline KVPABDefinitionBody *KVTabs::GetPABDefinitionBody() const {
    return static_cast<KVPABDefinitionBody *>(GetBody());
}

#endif
