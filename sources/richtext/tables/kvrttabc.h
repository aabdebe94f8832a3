// Table cells: KVTableCellBody (the cell record, the cell's position and
// the records only a cell carries) and its handle KVTableCell.
//
// A cell is a container that lives only inside a table; its children are
// its content (a new paragraph first). Its own record is CDTABLECELL, read
// and rewritten whole by every property. Its label, transition, colour,
// image and background records are held in slots of their own, never as
// children, and written after the content.
//
// KVTableCellBody is library internal; programs use KVTableCell. Thread
// rule: a tree belongs to one thread.
#ifndef KVRTTABC_H
#define KVRTTABC_H

#include "kvapi/richtext/format/color.h"
#include "kvapi/richtext/tables/kvrttabl.h"

class KVTableCellBody;

// Flags of the cell record.
constexpr uint8_t KVTABLECELL_FLAG_COLOR = 0x01;
constexpr uint8_t KVTABLECELL_FLAG_WIDTHS = 0x02;
constexpr uint8_t KVTABLECELL_FLAG_HMERGED = 0x04;
constexpr uint8_t KVTABLECELL_FLAG_VMERGED = 0x08;
constexpr uint8_t KVTABLECELL_FLAG_VALIGN1 = 0x20;
constexpr uint8_t KVTABLECELL_FLAG_VALIGN2 = 0x80;

// Vertical alignment of a cell's content: 0, 1 or 2.
typedef uint32_t KVCELLALIGNMENT;
// A cell's transition effect when its row comes up: 1 to 7; 0 is no
// transition.
typedef uint32_t KVTRANSITIONEFFECT;
constexpr KVTRANSITIONEFFECT KVTRANSITIONEFFECT_NONE = 0;
constexpr KVTRANSITIONEFFECT KVTRANSITIONEFFECT_LAST = 7;
// Border type of a cell side: 0 none, 1 single, 2 double.
typedef uint32_t KVCELLBORDERTYPE;
constexpr KVCELLBORDERTYPE KVCELLBORDERTYPE_NONE = 0;
constexpr KVCELLBORDERTYPE KVCELLBORDERTYPE_SINGLE = 1;
constexpr KVCELLBORDERTYPE KVCELLBORDERTYPE_DOUBLE = 2;
constexpr uint32_t KVTABLE_MIN_BORDERWIDTH = 0;
constexpr uint32_t KVTABLE_DEF_BORDERWIDTH = 1;
constexpr uint32_t KVTABLE_MAX_BORDERWIDTH = 10;
// Colour style of a cell: 0 solid, 1 and 2 the two gradients.
typedef uint32_t KVCELLCOLORSTYLE;
constexpr uint8_t KVTABLECELL_FLAG_GRADIENT = 0x10;
constexpr uint8_t KVTABLECELL_FLAG_GRADIENT1 = 0x40;
// Where a cell's background image goes: 1 to 6.
typedef uint32_t KVCELLIMAGEPLACEMENT;
class KVImageResource;
class KVResource;
// Longest row or tab label, in bytes of the platform character set.
constexpr uint32_t KVTABLELABEL_MAX_BYTES = 127;

// Handle of a table cell (type 37).
class KVTableCell : public KVRTContainer {
public:
    KVTableCell() = default;
    explicit KVTableCell(const KVRTObject &object) : KVRTContainer(object) { ValidateRTType(object); }
    KVTableCell(const KVTableCell &other) : KVRTContainer(other) {}
    explicit KVTableCell(KVTableCellBody *body);
    KVTableCell &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVTableCell &operator=(const KVTableCell &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    // Type-tested: a body that is not a table cell throws
    // KVERR_INVALID_CONVERSION.
    KVTableCell &operator=(KVTableCellBody *body);
    KVCLASSID GetClassID() const override { return KVCLASSID_TableCell; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;

    // Throws KVERR_OBJECT_NOT_INITIALIZED for an empty handle.
    KVTableCellBody *GetTableCellBody() const;
    uint32_t GetRowIndex() const;
    uint32_t GetColumnIndex() const;
    // KVERR_ARGUMENT_CANNOT_BE_NULL for a null pointer,
    // KVERR_TABLECELL_PARENT_NOT_TABLE for a cell in no table.
    KVSTATUS GetTable(KVTable *table) const;
    KVSTATUS GetCDTableCell(CDTABLECELL *cell) const;
    KVSTATUS SetCDTableCell(const CDTABLECELL &cell);
    // The cell record's span and flag bytes (the body's; an empty handle
    // throws KVERR_OBJECT_NOT_INITIALIZED).
    void SetCDTableCellColumnSpan(uint8_t span);
    void SetCDTableCellRowSpan(uint8_t span);
    void SetCDTableCellFlags(uint8_t flags);
    // The cell's HTML attributes (its own ID-name record, signature
    // 0xFF7B); an empty handle answers KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS GetHTMLTags(KVHTMLTags *tags) const;
    KVSTATUS SetHTMLTags(const KVHTMLTags &tags);
    KVColor GetBackgroundColor() const;
    KVSTATUS SetBackgroundColor(const KVColor &color);
    KVSTATUS GetGradientColor(KVColor *color) const;
    KVSTATUS SetGradientColor(const KVColor &color);
    // Merging, transition and alignment (value members throw on an empty
    // handle, status members answer KVERR_OBJECT_NOT_INITIALIZED).
    int IsCellMerged() const;
    int IsCellMergedHorizontally() const;
    int IsCellMergedVertically() const;
    KVTRANSITIONEFFECT GetTransitionEffect() const;
    KVCELLALIGNMENT GetVerticalAlignment() const;
    KVSTATUS GetMergeBoundaries(uint32_t *startRow, uint32_t *startColumn, uint32_t *endRow,
                                uint32_t *endColumn) const;
    KVSTATUS SetTransitionEffect(KVTRANSITIONEFFECT effect);
    KVSTATUS SetVerticalAlignment(KVCELLALIGNMENT alignment);
    // Borders and transparency.
    KVCELLBORDERTYPE GetLeftBorderType() const;
    KVCELLBORDERTYPE GetRightBorderType() const;
    KVCELLBORDERTYPE GetTopBorderType() const;
    KVCELLBORDERTYPE GetBottomBorderType() const;
    uint32_t GetLeftBorderWidth() const;
    uint32_t GetRightBorderWidth() const;
    uint32_t GetTopBorderWidth() const;
    uint32_t GetBottomBorderWidth() const;
    int GetTransparent() const;
    KVCELLCOLORSTYLE GetColorStyle() const;
    KVSTATUS SetColorStyle(KVCELLCOLORSTYLE style);
    KVSTATUS SetLeftBorderType(KVCELLBORDERTYPE type);
    KVSTATUS SetRightBorderType(KVCELLBORDERTYPE type);
    KVSTATUS SetTopBorderType(KVCELLBORDERTYPE type);
    KVSTATUS SetBottomBorderType(KVCELLBORDERTYPE type);
    KVSTATUS SetLeftBorderWidth(uint32_t width);
    KVSTATUS SetRightBorderWidth(uint32_t width);
    KVSTATUS SetTopBorderWidth(uint32_t width);
    KVSTATUS SetBottomBorderWidth(uint32_t width);
    KVSTATUS SetTransparent(int transparent);
    // Background image (the body's; value members throw on an empty
    // handle, status members answer KVERR_OBJECT_NOT_INITIALIZED).
    int HasImage() const;
    int IsImageNameFormula() const;
    int IsImageNameString() const;
    KVSTATUS GetImageNameFormula(KVFormula *formula) const;
    KVSTATUS GetImageNameString(KVString *name) const;
    KVCELLIMAGEPLACEMENT GetImagePlacement() const;
    KVSTATUS SetImage(const KVImageResource &image);
    KVSTATUS SetImageNameFormula(const KVFormula &formula);
    KVSTATUS SetImageNameString(const KVString &name);
    KVSTATUS SetImagePlacement(KVCELLIMAGEPLACEMENT placement);

    // An empty handle throws KVERR_OBJECT_NOT_INITIALIZED (a cell handle
    // never makes a free-standing body).
    KVSTATUS Append(const KVString &text, int paragraphs) override;
    KVSTATUS Append(const KVRichText &richText) override;
    KVSTATUS Append(const KVRTObject &object, KVRTObject *inserted) override;
};

// ==== Library internal (not for programs) ====
// The body behind KVTableCell. It stays in this header because the handles'
// inline members and the library's own sources need it; programs never name
// it.

// Library internal.
class KVTableCellBody : public KVRTContainerBody {
public:
    // The slots of a cell's own records, in the order they are written.
    enum Slot : uint32_t { kTabLabel, kRowLabel, kTransition, kColor, kResource, kBackground, kSlots };

    // An empty cell (the target of a copy).
    KVTableCellBody();
    // A new cell at a position (row below 255, column below 64: asserted);
    // AddTableCellRecord writes its record.
    KVTableCellBody(uint32_t row, uint32_t column);
    // A new cell at a position taking another cell's record (its row and
    // column bytes replaced); CreateTableCellBody gives it content.
    KVTableCellBody(uint32_t row, uint32_t column, const CDTABLECELL &cell);
    // Over a cell record read from an item; its position from the record.
    // A record shorter than the cell record throws KVERR_OBJECT_CORRUPTED.
    KVTableCellBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    ~KVTableCellBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_TableCellBody; }
    KVSTATUS Close() override;

    // The default record (single borders of width 1, spans 1) with the
    // margins and fractional width, then a new paragraph, a definition of
    // the column (row 0 only), a reference to it and an empty run. Left
    // not below right throws KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN.
    void AddTableCellRecord(uint32_t left, uint32_t right, uint32_t fractionalWidth);

    // The content of a cell whose record exists: a new paragraph, the
    // definition when one is given and a reference to it (else to the
    // column's definition in its row-0 cell), an empty run. Failures are
    // thrown.
    void CreateTableCellBody(const KVRTObject &definition);
    // The first paragraph definition among the cell's children, taken out
    // (a null handle when the cell has none).
    KVRTObject RemoveParagraphDefinition();
    // Puts a definition in after the cell's first new paragraph.
    void InsertParagraphDefinition(const KVRTObject &definition);
    // Sets the row (column) index in the field and the record.
    KVSTATUS ChangeRowIndex(uint32_t row);
    KVSTATUS ChangeColumnIndex(uint32_t column);
    // The record's margins and fractional width (into each pointer that is
    // not null) and its width, right minus left margin.
    KVSTATUS GetCellMarginData(uint32_t *left, uint32_t *right, uint32_t *fractionalWidth,
                               uint32_t *width) const;
    // New margins and fractional width; the column's definition in a row-0
    // cell follows. KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN for left
    // beyond right, KVERR_COLWIDTH_TOO_SMALL below 180 twips.
    KVSTATUS UpdateMargins(uint32_t left, uint32_t right, uint32_t fractionalWidth);
    // The handle shares the tab-label record (null without one).
    KVSTATUS GetTabLabelRecord(KVRTObject *record) const;

    // --- The record ---
    KVSTATUS GetCDTableCell(CDTABLECELL *cell) const;
    // Writes the record; the position follows its row and column bytes.
    KVSTATUS SetCDRecord(const CDTABLECELL &cell);
    uint32_t GetRowIndex() const { return row_; }
    uint32_t GetColumnIndex() const { return column_; }
    int IsTableCell(uint32_t row, uint32_t column) const { return row_ == row && column_ == column; }
    // Read (thrown on failure) and rewritten straight into the record.
    uint8_t GetCDTableCellRowSpan() const;
    uint8_t GetCDTableCellColumnSpan() const;
    uint8_t GetCDTableCellFlags() const;
    void SetCDTableCellRowSpan(uint8_t span);
    void SetCDTableCellColumnSpan(uint8_t span);
    void SetCDTableCellFlags(uint8_t flags);
    KVSTATUS GetLeftMargin(uint32_t &left) const;
    KVSTATUS GetRightMargin(uint32_t &right) const;
    KVSTATUS GetCellWidth(uint32_t &width) const;
    uint32_t GetFractionalWidth() const;
    // Above 28,800: KVERR_FRACT_WIDTH_OUT_OF_RANGE.
    KVSTATUS SetFractionalWidth(uint32_t width);

    // --- Colour: the cell colour record (0xD3) ---
    // The background colour: the colour record's when the cell has one,
    // else the palette colour of the record's colour word.
    KVColor GetBackgroundColor() const;
    // Writes the colour record (a gradient record keeps its gradient),
    // the palette index and flag 0x01.
    KVSTATUS SetBackgroundColor(const KVColor &color);
    // The gradient colour; KVERR_NO_GRADIENT_COLOR when the cell has none
    // (it is not graded, or its colour record carries no gradient).
    KVSTATUS GetGradientColor(KVColor *color) const;
    // Gives the colour record a gradient value (a new record starts white).
    KVSTATUS SetGradientColor(const KVColor &color);

    // --- Records only a cell carries (parser hooks; null:
    // KVERR_NULL_POINTER_PARAMETER, the slot kept) ---
    KVSTATUS SetExtraRecord(Slot slot, KVRTObjectBody *record);
    KVRTObjectBody *GetExtraRecord(Slot slot) const { return slot < kSlots ? extras_[slot] : nullptr; }
    // Empties a slot (the record freed when that was its last reference).
    void DropExtraRecord(Slot slot) {
        if (slot < kSlots)
            KVRTHoldRecord(&extras_[slot], nullptr);
    }

    // The table holding the cell; null when it lies in none.
    KVTableBody *GetTableBody() const;
    // The units of the table (KVERR_TABLECELL_PARENT_NOT_TABLE thrown
    // outside a table).
    KVUNITS GetUnits() const;

    // Paragraphs without a line feed before the first (what stands before
    // the first new paragraph gives nothing); at most KVRT_MAX_TEXT bytes.
    KVSTATUS GetText(KVString *text) const override;
    // The part of the range that lies in the cell's content: from the
    // cell's first element when the range begins before it. An end before
    // the start: KVERR_INVALID_PARAMETER.
    KVSTATUS GetText(const KVRTCursor &start, const KVRTCursor &end, KVString *text) const override;
    // A cell is placed with its table: no sibling records.
    KVSTATUS InsertSiblingRecords(int, int, KVRTCursor *) override { return KVNOERROR; }
    // Any object may be inserted into a cell.
    int IsInsertableType(KVRTTYPE) const override { return 1; }

    // Record, content, the table's row-height record after the first cell's
    // content, the own records, the ID-name record, the table's timer-info
    // record after the last cell.
    uint32_t GetSize() const override;
    KVSTATUS Update(KVRTOutputStream &out) override;
    KVRTObjectBody *Clone() const override;
    // Another cell only (KVERR_OBJECT_IS_NOT_TABLECELL): its position and
    // copies of its own records, then the container by option.
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS option) override;

    // --- Merging, labels, transition and alignment ---
    // Flag 0x04 or 0x08, 0x04, 0x08 (a failed read thrown).
    int IsCellMerged() const;
    int IsCellMergedHorizontally() const;
    int IsCellMergedVertically() const;
    // The bounds of the merged region holding the cell (null pointers
    // skipped); KVWARN_CELL_NOT_MERGED with the cell's own position when it
    // lies in none.
    KVSTATUS GetMergeBoundaries(uint32_t *startRow, uint32_t *startColumn, uint32_t *endRow,
                                uint32_t *endColumn) const;
    // "" without the record; a failed read is thrown.
    KVString GetRowLabel() const;
    KVString GetTabLabel() const;
    // At most 127 bytes (KVERR_STRING_TOO_LONG). A tab label needs a table
    // (KVERR_INVALID_RICHTEXT) and gives it a pre-table begin record; a
    // table showing one row at a time by number then shows tabs.
    KVSTATUS SetRowLabel(const KVString &label);
    KVSTATUS SetTabLabel(const KVString &label);
    // 0 without a transition record; a stored effect outside 1 to 7 throws
    // KVERR_INVALID_TRANS_EFFECT.
    KVTRANSITIONEFFECT GetTransitionEffect() const;
    // 1 to 7 (KVERR_INVALID_TRANS_EFFECT otherwise); the table needs a
    // pre-table begin record (KVERR_INVALID_TABLE_FORMAT) and gets a row
    // time interval of 2000 when it has none.
    KVSTATUS SetTransitionEffect(KVTRANSITIONEFFECT effect);
    KVCELLALIGNMENT GetVerticalAlignment() const;
    // 1 and 2 set their flag; any other value clears both.
    KVSTATUS SetVerticalAlignment(KVCELLALIGNMENT alignment);

    // --- Borders, transparency and colour style ---
    // A side's field by its shift and mask in the border-type byte or the
    // border-width word. A stored type 3 fails an assertion.
    KVCELLBORDERTYPE GetBorderType(uint16_t shift, uint16_t mask) const;
    // Widths come from the width word while flag 0x02 is set, else from the
    // side's type.
    uint32_t GetBorderWidth(uint16_t shift, uint16_t mask) const;
    // A type above 2 fails an assertion.
    KVSTATUS SetBorderType(uint16_t shift, uint16_t mask, KVCELLBORDERTYPE type);
    // Above 10: KVERR_TABLE_INVALID_CELL_WIDTH. The side's type follows the
    // width, and the width word comes in force (the other sides keeping
    // the widths they showed).
    KVSTATUS SetBorderWidth(uint16_t shift, uint16_t mask, uint32_t width);
    KVCELLBORDERTYPE GetLeftBorderType() const { return GetBorderType(0, 0x03); }
    KVCELLBORDERTYPE GetRightBorderType() const { return GetBorderType(2, 0x0C); }
    KVCELLBORDERTYPE GetTopBorderType() const { return GetBorderType(4, 0x30); }
    KVCELLBORDERTYPE GetBottomBorderType() const { return GetBorderType(6, 0xC0); }
    uint32_t GetLeftBorderWidth() const { return GetBorderWidth(0, 0x000F); }
    uint32_t GetRightBorderWidth() const { return GetBorderWidth(4, 0x00F0); }
    uint32_t GetTopBorderWidth() const { return GetBorderWidth(8, 0x0F00); }
    uint32_t GetBottomBorderWidth() const { return GetBorderWidth(12, 0xF000); }
    KVSTATUS SetLeftBorderType(KVCELLBORDERTYPE type) { return SetBorderType(0, 0x03, type); }
    KVSTATUS SetRightBorderType(KVCELLBORDERTYPE type) { return SetBorderType(2, 0x0C, type); }
    KVSTATUS SetTopBorderType(KVCELLBORDERTYPE type) { return SetBorderType(4, 0x30, type); }
    KVSTATUS SetBottomBorderType(KVCELLBORDERTYPE type) { return SetBorderType(6, 0xC0, type); }
    KVSTATUS SetLeftBorderWidth(uint32_t width) { return SetBorderWidth(0, 0x000F, width); }
    KVSTATUS SetRightBorderWidth(uint32_t width) { return SetBorderWidth(4, 0x00F0, width); }
    KVSTATUS SetTopBorderWidth(uint32_t width) { return SetBorderWidth(8, 0x0F00, width); }
    KVSTATUS SetBottomBorderWidth(uint32_t width) { return SetBorderWidth(12, 0xF000, width); }
    // Every side's width; types and flags stay.
    KVSTATUS SetAllBorderWidths(uint32_t width);
    // The sides on the table's outline get the type, the others none (top
    // and bottom, left and right judged apart: a one-row table has both).
    KVSTATUS SetBorderForTableOutline(uint32_t lastColumn, uint32_t lastRow, KVCELLBORDERTYPE type);
    // The outline sides keep their widths, the others get 0.
    KVSTATUS SetBorderForTableOutline(uint32_t lastColumn, uint32_t lastRow);
    // 0 while flag 0x10 is clear, else 1 with flag 0x40 and 2 without.
    KVCELLCOLORSTYLE GetColorStyle() const;
    // A gradient style gives the colour record a gradient (white to black
    // when new); a solid one (any other value) drops it.
    KVSTATUS SetColorStyle(KVCELLCOLORSTYLE style);
    // TRUE while flag 0x01 (background colour in force) is clear.
    int GetTransparent() const;
    KVSTATUS SetTransparent(int transparent);

    // --- Background image: the resource record naming an image resource
    // and the background-data record holding its placement ---
    // TRUE for a readable resource record naming an image element.
    int HasImage() const;
    // Whether the resource record names the image by formula (by name).
    int IsImageNameFormula() const;
    int IsImageNameString() const;
    // KVERR_TABLECELL_NO_IMAGE without a resource record; a name of the
    // other kind answers KVERR_TABLECELL_IMAGE_NAME_STRING (_FORMULA).
    KVSTATUS GetImageNameFormula(KVFormula *formula) const;
    KVSTATUS GetImageNameString(KVString *name) const;
    // KVERR_TABLECELL_NO_IMAGE_PLACEMENT (thrown) without the record; a
    // stored code this library does not know reads as 0.
    KVCELLIMAGEPLACEMENT GetImagePlacement() const;
    // The image by its resource's file name, by name or by formula; each
    // resets the placement to 2.
    KVSTATUS SetImage(const KVImageResource &image);
    KVSTATUS SetImageNameString(const KVString &name);
    KVSTATUS SetImageNameFormula(const KVFormula &formula);
    // 1 to 6 (KVERR_INVALID_PARAMETER otherwise); a cell without an image
    // gets an unnamed image resource record.
    KVSTATUS SetImagePlacement(KVCELLIMAGEPLACEMENT placement);
    // Stores the resource record (when given) and the stored placement code
    // (when not 0).
    KVSTATUS SetCellResourceData(KVResource *resource, uint32_t code);

    // --- The column's paragraph definitions (kvrttabp.cpp) ---
    // "First" is the first of the type in the cell, depth first (a table
    // nested in the cell counts); a reference search finds formula
    // references too.
    // TRUE when the first definition (reference) has the ID; a failed
    // search other than KVWARN_NOT_FOUND is thrown.
    int ContainsPABDef(uint16_t pabid) const;
    int ContainsPABRef(uint16_t pabid) const;
    // TRUE with the first definition and its ID, else FALSE with the first
    // reference's ID; neither throws KVERR_TABLECELL_REQUIRES_PABREF.
    int GetCellPABDefinition(uint32_t *pabid, KVPABDefinition *definition) const;
    // KVERR_TABLECELL_REQUIRES_PABREF without a reference.
    KVSTATUS GetPABReferencePABID(uint16_t &pabid) const;
    // Row 0 only (an assertion): the definition before the first reference
    // (null: KVERR_INVALID_PARAMETER).
    KVSTATUS InsertParagraphDefinition(KVPABDefinition *definition);
    // A new definition (new PAB ID, the record's margins, in-cell flag)
    // behind the first new paragraph; the reference behind it takes the ID.
    // The definition argument takes no part.
    KVSTATUS InsertParagraphDefinition(const CDTABLECELL &cell, KVPABDefinition &definition);
    // The definition behind the first new paragraph; FALSE, the cell
    // unchanged, when it has none.
    int InsertPABDef(KVPABDefinition &definition);
    // Row 0 only (an assertion): the first definition taken out into the
    // handle (null: KVERR_ARGUMENT_CANNOT_BE_NULL).
    KVSTATUS RemoveParagraphDefinition(KVPABDefinition *definition);
    // The first definition (when there is one) and the first reference.
    KVSTATUS SetPABID(uint16_t pabid);
    // The first definition takes the record's margins; without one a new
    // definition is inserted.
    KVSTATUS UpdateParagraphDefinition(const CDTABLECELL &cell);
    // Every reference from start to end, those of nested tables included.
    KVSTATUS ResetPABReferences(KVPABReference *start, KVPABReference *end, uint16_t pabid,
                                uint16_t sourcePABID) override;
    // The style with the cell's margins, and the cell's own alignment for
    // alignment 4.
    KVSTATUS AdjustParagraphStyle(const KVParagraphStyle &style, KVParagraphStyle *adjusted) const override;
    // The first definition of the cell equal to the style with the hide-when
    // record behind it; a definition with nothing behind it is never
    // matched. Style names are not compared.
    KVSTATUS FindSameParagraphStyle(const KVParagraphStyle &style, KVPABDefinition *definition,
                                    KVPABStyleName *name, KVPABHide *hide) const override;

private:
    // The step both image-name getters share: the argument (out) checked,
    // the resource record loaded, and the name's kind (formula or string)
    // checked against the one asked for; every refusal goes through
    // KVReturnError.
    KVSTATUS LoadImageName(const void *out, int formula, KVResource *resource) const;
    template <class Name> KVSTATUS StoreImage(Name name);
    KVSTATUS WriteLabel(Slot slot, const KVString &label);
    KVString ReadLabel(Slot slot) const;
    void Init();
    // The source's position and copies of the own records it holds.
    void CopyPlaceAndRecordsFrom(const KVTableCellBody &source);
    // Whether this is the first (last) cell of its table.
    bool IsFirstCell() const;
    bool IsLastCell() const;
    KVSTATUS WriteColorRecord(const COLOR_VALUE &color, const COLOR_VALUE *gradient);
    uint32_t row_ = 0xFFFFFFFFu;
    uint32_t column_ = 0xFFFFFFFFu;
    KVRTObjectBody *extras_[kSlots] = {};
};

// ---- Inline members of the handles above that need the bodies ----

inline uint32_t KVTableCell::GetRowIndex() const {
    return GetTableCellBody()->GetRowIndex();
}

inline uint32_t KVTableCell::GetColumnIndex() const {
    return GetTableCellBody()->GetColumnIndex();
}

inline KVSTATUS KVTableCell::SetCDTableCell(const CDTABLECELL &cell) {
    return GetTableCellBody()->SetCDRecord(cell);
}

inline KVColor KVTableCell::GetBackgroundColor() const {
    return GetTableCellBody()->GetBackgroundColor();
}

inline int KVTableCell::IsCellMerged() const {
    return GetTableCellBody()->IsCellMerged();
}

inline int KVTableCell::IsCellMergedHorizontally() const {
    return GetTableCellBody()->IsCellMergedHorizontally();
}

inline int KVTableCell::IsCellMergedVertically() const {
    return GetTableCellBody()->IsCellMergedVertically();
}

inline KVTRANSITIONEFFECT KVTableCell::GetTransitionEffect() const {
    return GetTableCellBody()->GetTransitionEffect();
}

inline KVCELLALIGNMENT KVTableCell::GetVerticalAlignment() const {
    return GetTableCellBody()->GetVerticalAlignment();
}

inline KVCELLBORDERTYPE KVTableCell::GetLeftBorderType() const {
    return GetTableCellBody()->GetLeftBorderType();
}

inline KVCELLBORDERTYPE KVTableCell::GetRightBorderType() const {
    return GetTableCellBody()->GetRightBorderType();
}

inline KVCELLBORDERTYPE KVTableCell::GetTopBorderType() const {
    return GetTableCellBody()->GetTopBorderType();
}

inline KVCELLBORDERTYPE KVTableCell::GetBottomBorderType() const {
    return GetTableCellBody()->GetBottomBorderType();
}

inline uint32_t KVTableCell::GetLeftBorderWidth() const {
    return GetTableCellBody()->GetLeftBorderWidth();
}

inline uint32_t KVTableCell::GetRightBorderWidth() const {
    return GetTableCellBody()->GetRightBorderWidth();
}

inline uint32_t KVTableCell::GetTopBorderWidth() const {
    return GetTableCellBody()->GetTopBorderWidth();
}

inline uint32_t KVTableCell::GetBottomBorderWidth() const {
    return GetTableCellBody()->GetBottomBorderWidth();
}

inline int KVTableCell::GetTransparent() const {
    return GetTableCellBody()->GetTransparent();
}

inline KVCELLCOLORSTYLE KVTableCell::GetColorStyle() const {
    return GetTableCellBody()->GetColorStyle();
}

inline int KVTableCell::HasImage() const {
    return GetTableCellBody()->HasImage();
}

inline int KVTableCell::IsImageNameFormula() const {
    return GetTableCellBody()->IsImageNameFormula();
}

inline int KVTableCell::IsImageNameString() const {
    return GetTableCellBody()->IsImageNameString();
}

inline KVCELLIMAGEPLACEMENT KVTableCell::GetImagePlacement() const {
    return GetTableCellBody()->GetImagePlacement();
}

#endif
