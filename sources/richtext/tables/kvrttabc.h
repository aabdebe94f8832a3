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

// Handle of a table cell (type 37).
class KVTableCell : public KVRTContainer {
public:
    KVTableCell() = default;
    explicit KVTableCell(const KVRTObject &object) : KVRTContainer(object) {}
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
    KVColor GetBackgroundColor() const;
    KVSTATUS SetBackgroundColor(const KVColor &color);
    KVSTATUS GetGradientColor(KVColor *color) const;
    KVSTATUS SetGradientColor(const KVColor &color);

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
    // Sets the row index in the field and the record.
    KVSTATUS ChangeRowIndex(uint32_t row);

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
    // The gradient colour; KVWARN_NOT_FOUND when the cell has none.
    KVSTATUS GetGradientColor(KVColor *color) const;
    // Gives the colour record a gradient value (a new record starts white).
    KVSTATUS SetGradientColor(const KVColor &color);

    // --- Records only a cell carries (parser hooks; null:
    // KVERR_NULL_POINTER_PARAMETER, the slot kept) ---
    KVSTATUS SetExtraRecord(Slot slot, KVRTObjectBody *record);
    KVRTObjectBody *GetExtraRecord(Slot slot) const { return slot < kSlots ? extras_[slot] : nullptr; }

    // The table holding the cell; null when it lies in none.
    KVTableBody *GetTableBody() const;
    // The units of the table (KVERR_TABLECELL_PARENT_NOT_TABLE thrown
    // outside a table).
    KVUNITS GetUnits() const;

    // Paragraphs without a line feed before the first.
    using KVRTContainerBody::GetText;
    KVSTATUS GetText(KVString *text) const override;
    // A cell is placed with its table: no sibling records.
    KVSTATUS InsertSiblingRecords(int, int, KVRTCursor *) override { return KVNOERROR; }

    // Record, content, the table's row-height record after the first cell's
    // content, the own records, the ID-name record, the table's timer-info
    // record after the last cell.
    uint32_t GetSize() const override;
    KVSTATUS Update(KVRTOutputStream &out) override;
    KVRTObjectBody *Clone() const override;

private:
    void Init();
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

#endif
