// Rich-text tables: KVTableBody (the table's records, counts and cells) and
// its handle KVTable.
//
// A table is a container whose children are its cells in row order, each
// column from 0 up, followed by the table end object. Its own record is the
// table begin record; the table-wide records in front of it (pre-table
// begin, border, data and ID-name records) live in its prefix group, a
// composite container the table holds outside its children. The row-height
// and timer-info records belong to no container: the first and the last
// cell write them. Record signatures take their nested form inside a cell.
//
// Ownership: the body holds its prefix group and record slots (counted).
// KVTableBody is library internal; programs use KVTable. Thread rule: a
// tree belongs to one thread.
#ifndef KVRTTABL_H
#define KVRTTABL_H

#include <vector>

#include "folio/cdtable.h"
#include "kvapi/richtext/model/kvrtelem.h"

class KVTableCell;
class KVTableCellBody;
class KVTableBody;

constexpr uint32_t KVTABLE_MAX_ROWS = 255;
constexpr uint32_t KVTABLE_MAX_COLS = 64;
constexpr uint16_t KVTABLE_DEF_LEFTMARGIN = 1440;
constexpr uint32_t KVTABLE_MAX_FRACTIONAL_WIDTH = 28800;

// Flags of the table begin record.
constexpr uint16_t KVTABLE_FLAG_AUTOWIDTH = 0x0001;
constexpr uint16_t KVTABLE_FLAG_SPACING2 = 0x0002;
// Flags of the pre-table begin record.
constexpr uint32_t KVPRETABLE_FLAG_AUTOWIDTH = 0x01;

// Handle of a table (type 36).
class KVTable : public KVRTContainer {
public:
    KVTable() = default;
    explicit KVTable(const KVRTObject &object) : KVRTContainer(object) {}
    KVTable(const KVTable &other) : KVRTContainer(other) {}
    explicit KVTable(KVTableBody *body);
    // A new free-standing table: KVERR_SESSION_NOT_INITIALIZED before the
    // library starts, KVERR_INVALID_PARAMETER for 0 rows or columns, the
    // body's limits; all thrown.
    KVTable(uint32_t rows, uint32_t columns);
    KVTable &operator=(const KVRTObject &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVTable &operator=(const KVTable &other) {
        KVRTObject::operator=(other);
        return *this;
    }
    KVCLASSID GetClassID() const override { return KVCLASSID_Table; }
    void ValidateRTType(const KVRTObject &object) const override;
    void ValidateRTType(const KVRTObjectBody *body) const override;

    // Throws KVERR_OBJECT_NOT_INITIALIZED for an empty handle.
    KVTableBody *GetTableBody() const;
    uint32_t GetRowCount() const;
    uint32_t GetColumnCount() const;
    KVUNITS GetUnits() const;
    void SetUnits(KVUNITS units);
    // The cell at a position (throws as the body's GetTableCell).
    KVTableCell operator()(uint32_t row, uint32_t column) const;
    KVSTATUS GetCDTableBegin(CDTABLEBEGIN *record) const;
    KVSTATUS GetCDTableEnd(CDTABLEEND *record) const;
    // The body's row operations; an empty handle answers
    // KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS AppendRows(uint32_t count);
    KVSTATUS InsertRows(uint32_t row, uint32_t count);
    KVSTATUS DeleteRows(uint32_t start, uint32_t count);

    // Content goes into cells: KVERR_CANNOT_APPEND_TO_TABLE, with or
    // without a body.
    KVSTATUS Append(const KVString &text, int paragraphs) override;
    KVSTATUS Append(const KVRichText &richText) override;
    KVSTATUS Append(const KVRTObject &object, KVRTObject *inserted) override;
};

// ==== Library internal (not for programs) ====
// The body behind KVTable and its record helper. They stay in this header
// because the handles' inline members and the library's own sources need
// them; programs never name them.

// Library internal: points a record slot at record (counted; null
// empties it), freeing the record it held when that was its last
// reference.
void KVRTHoldRecord(KVRTObjectBody **slot, KVRTObjectBody *record);

// Library internal.
class KVTableBody : public KVRTContainerBody {
public:
    // An empty table (the target of a copy).
    KVTableBody();
    // A new table before its records exist: rows above 255 throw
    // KVERR_TABLE_TOO_MANY_ROWS, then columns above 64
    // KVERR_TABLE_TOO_MANY_COLUMNS. CreateTableBody builds the records.
    KVTableBody(uint32_t rows, uint32_t columns, KVUNITS units);
    // Over a table begin record read from an item; the counts are set when
    // the table end record is reached.
    KVTableBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length);
    ~KVTableBody() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_TableBody; }
    KVSTATUS Close() override;

    // The begin record, the pre-table begin record (and with it the prefix
    // group), the cells of every row with their default content and the end
    // object. Failures are thrown.
    void CreateTableBody();

    // --- Counts and units ---
    uint32_t GetRowCount() const { return rows_; }
    uint32_t GetColumnCount() const { return columns_; }
    // Also rewrites the count byte of the pre-table begin record; a failed
    // read or write is thrown.
    void SetRowCount(uint32_t rows);
    void SetColumnCount(uint32_t columns);
    // 3 resolves to centimetres where the locale measures metric, else
    // inches; a value above 3 throws KVERR_INVALID_PARAMETER (every length
    // would convert to nothing).
    void SetUnits(KVUNITS units);
    // With a pointer, also the table width / 100.
    KVUNITS GetUnits(uint32_t *width = nullptr) const;
    // Right edge of the last row-0 cell minus left edge of the first, plus
    // twice the column spacing (twips); throws a failed read.
    uint32_t GetTableWidth() const;
    // The second horizontal spacing word when flag 0x0002 is set, else the
    // first; throws a failed read.
    uint32_t GetColumnSpacing() const;

    // --- Cells ---
    // The cell at a position: KVERR_ROW_OUT_OF_RANGE / KVERR_COLUMN_OUT_OF_RANGE
    // (thrown) outside the counts, KVERR_OBJECT_CORRUPTED (thrown) when no
    // cell of the table stands there.
    KVTableCellBody *GetTableCell(uint32_t row, uint32_t column) const;
    // The counts from the last cell; KVWARN_NOT_FOUND without cells.
    KVSTATUS SetTableInfo();

    // --- Rows: new cells copy the records of the row-0 cells of their
    // columns and hold a paragraph referring to the column's definition ---
    // KVERR_COUNT_CANNOT_BE_ZERO, KVERR_COUNT_EXCEEDS_MAXROWS past 255.
    KVSTATUS AppendRows(uint32_t count);
    // Before an existing row (KVERR_ROW_OUT_OF_RANGE otherwise); the rows
    // after it are renumbered. New rows at 0 take over the column
    // definitions.
    KVSTATUS InsertRows(uint32_t row, uint32_t count);
    // KVERR_CANNOT_DELETE_ALL for every row, KVERR_CANNOT_DELETE_PAST_END
    // past the last; the definitions of deleted row-0 cells move to the new
    // row 0 (a cell that borrows its column's definition has none to move).
    KVSTATUS DeleteRows(uint32_t start, uint32_t count);

    // --- Records ---
    KVSTATUS GetCDTableBegin(CDTABLEBEGIN *record) const;
    KVSTATUS GetCDTableEnd(CDTABLEEND *record) const;
    KVCompositeContainerBody *GetPrefixGroup() const {
        return static_cast<KVCompositeContainerBody *>(prefix_);
    }
    KVRTObjectBody *GetPreTableBeginRecord() const { return preTable_; }
    KVRTObjectBody *GetTableRowHeightRecord() const { return rowHeight_; }
    KVRTObjectBody *GetTimerInfoRecord() const { return timer_; }
    // Parser hooks: a null record gives KVERR_NULL_POINTER_PARAMETER.
    // SetTablePrefix takes a group of type 106 (KVERR_INVALID_PARAMETER
    // otherwise) and files the records it holds by type.
    KVSTATUS SetTablePrefix(KVCompositeContainerBody *group);
    KVSTATUS SetTableRowHeightRecord(KVRTObjectBody *record);
    KVSTATUS SetTimerInfoRecord(KVRTObjectBody *record);
    // Switches the begin, end and cell signatures to the nested form
    // (inCell) or the top-level form.
    KVSTATUS AdjustTableSignatures(int inCell);
    // Completes a table whose records ended inside its last cell: an end
    // object of the table's own nesting, the counts from the last cell.
    KVSTATUS Fixup();

    // --- Refusals: content goes into cells (KVERR_CANNOT_APPEND_TO_TABLE) ---
    KVSTATUS Append(const KVString &text, int paragraphs) override;
    KVSTATUS Append(const KVRichText &richText) override;
    KVSTATUS Append(const KVRTObject &object, KVRTObject *result) override;

    // --- Text: cells separated by tabs, rows by line feeds ---
    using KVRTContainerBody::GetText;
    KVSTATUS GetText(KVString *text) const override;

    // Paragraph records around a table just placed: before it a new
    // paragraph, a copy of the definition in force under a new PAB ID and a
    // reference to it; after it a new paragraph, a reference to PAB ID 1 and
    // an empty run. A table placed inside a cell takes nested signatures.
    KVSTATUS InsertSiblingRecords(int before, int after, KVRTCursor *cursor) override;

    // --- Saving and copying ---
    // Prefix group, begin record, cells, end object.
    uint32_t GetSize() const override;
    KVSTATUS Update(KVRTOutputStream &out) override;
    KVRTObjectBody *Clone() const override;
    // Another table only (KVERR_OBJECT_IS_NOT_TABLE): counts, units, prefix
    // group and row-height and timer records, then the container by option.
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS option) override;

private:
    void Init(uint32_t rows, uint32_t columns, KVUNITS units);
    void WriteCount(int row, uint32_t value);
    void AddTableBeginRecord();
    void AddPreTableBeginRecord();
    void CopyExtrasFrom(const KVTableBody &source);
    // Cells for count new rows numbered from row, each taking its column's
    // template record (and in row 0, with definitions, that definition),
    // inserted before the child at index.
    void AddRows(const std::vector<CDTABLECELL> &templates, uint32_t index, uint32_t row, uint32_t count,
                 std::vector<KVRTObject> *definitions);
    // The records of the row-0 cells, by column (a failed read thrown).
    std::vector<CDTABLECELL> RowTemplates() const;
    uint32_t rows_ = 0;
    uint32_t columns_ = 0;
    KVUNITS units_ = KVUNITS_INCHES;
    KVRTObjectBody *prefix_ = nullptr; // a composite container
    KVRTObjectBody *preTable_ = nullptr;
    KVRTObjectBody *rowHeight_ = nullptr;
    KVRTObjectBody *timer_ = nullptr;
};

// ---- Inline members of the handles above that need the bodies ----

inline uint32_t KVTable::GetRowCount() const {
    return GetTableBody()->GetRowCount();
}

inline uint32_t KVTable::GetColumnCount() const {
    return GetTableBody()->GetColumnCount();
}

inline KVUNITS KVTable::GetUnits() const {
    return GetTableBody()->GetUnits();
}

inline void KVTable::SetUnits(KVUNITS units) {
    GetTableBody()->SetUnits(units);
}

#endif
