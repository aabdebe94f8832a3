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

#include <string>
#include <vector>

#include "folio/cdtable.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/richtext/format/bordinfo.h"
#include "kvapi/richtext/format/color.h"
#include "kvapi/richtext/model/kvrtelem.h"

class KVRTCursor;
class KVTableCell;
class KVTableCellBody;
class KVTableBody;

// Rich-text types of the records of a table's prefix group that have no
// class of their own.
constexpr KVRTTYPE KVRTTYPE_BORDERINFO = 92;
constexpr KVRTTYPE KVRTTYPE_TABLEDATAEXTENSION = 103;
constexpr KVRTTYPE KVRTTYPE_TABLEDATAFLAGS = 104;
constexpr KVRTTYPE KVRTTYPE_BORDERIMAGE = 105;

constexpr uint32_t KVTABLE_MAX_ROWS = 255;
constexpr uint32_t KVTABLE_MAX_COLS = 64;
constexpr uint16_t KVTABLE_DEF_LEFTMARGIN = 1440;
constexpr uint32_t KVTABLE_MAX_FRACTIONAL_WIDTH = 28800;
// Header constants of the width family the library itself does not use.
constexpr uint32_t KVTABLE_DEF_TABLEWIDTH = 28800;
constexpr uint32_t KVTABLE_MARGIN_INSET = 15;
// Width a margin percentage of a table outside any cell refers to (12
// inches).
constexpr uint32_t KVTABLE_PERCENT_BASE = 17280;

// Flags of the table begin record.
constexpr uint16_t KVTABLE_FLAG_AUTOWIDTH = 0x0001;
constexpr uint16_t KVTABLE_FLAG_SPACING2 = 0x0002;
constexpr uint16_t KVTABLE_FLAG_WIDTHTYPE2 = 0x0020;
constexpr uint16_t KVTABLE_FLAG_WIDTHTYPE1 = 0x1000;
// Flags of the pre-table begin record.
constexpr uint32_t KVPRETABLE_FLAG_AUTOWIDTH = 0x01;
constexpr uint32_t KVPRETABLE_FLAG_WIDTHTYPE4 = 0x40;

// Whether a table keeps its width (0 to 2) or fits the window (3 and 4:
// the automatic width).
typedef uint32_t KVTABLEWIDTHTYPE;

// Row display, spacing and row height.
constexpr uint16_t KVTABLE_FLAG_WRAPBETWEENCELLS = 0x8000;
constexpr uint32_t KVPRETABLE_FLAG_WRAPAROUND = 0x02;
constexpr uint32_t KVPRETABLE_FLAG_ROWDISPLAY = 0x08;
constexpr uint32_t KVPRETABLE_FLAG_R4SPACING = 0x10;
constexpr uint32_t KVPRETABLE_FLAG_ROWDISPLAY2 = 0x80;
constexpr uint32_t KVTABLE_MIN_CELL_WIDTH = 180;
constexpr uint32_t KVTABLE_MAX_RIGHTMARGIN = 32760;
constexpr uint32_t KVTABLE_DEF_HORIZCELLSPACE = 0;
constexpr uint32_t KVTABLE_DEF_VERTCELLSPACE = 0;
constexpr uint32_t KVTABLE_MIN_HORIZCELLSPACE = 0;
constexpr uint32_t KVTABLE_MIN_VERTCELLSPACE = 0;
constexpr uint32_t KVTABLE_MAX_HORIZCELLSPACE = 32760;
constexpr uint32_t KVTABLE_MAX_VERTCELLSPACE = 32760;
// Minimum row height and height of text wrapped between cells: 6 inches.
constexpr uint32_t KVTABLE_MAX_ROWHEIGHT = 8640;
constexpr uint32_t KVTABLE_DEF_WRAPHEIGHT = 1440;

// Style of the cells' borders (1, 5 or 6) and colour style (0 to 8) of a
// table.
typedef uint32_t KVTABLEBORDERSTYLE;
typedef uint32_t KVTABLECOLORSTYLE;
constexpr uint32_t KVPRETABLE_FLAG_CELLBORDERCOLOR = 0x20;

// Which rows a table shows: 1 (all) to 8; 0 is read back for a stored
// display this library does not know.
typedef uint32_t KVTABLEROWDISPLAY;

// Handle of a table (type 36).
class KVTable : public KVRTContainer {
public:
    KVTable() = default;
    explicit KVTable(const KVRTObject &object) : KVRTContainer(object) { ValidateRTType(object); }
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
    // Type-tested: a body that is not a table throws
    // KVERR_INVALID_CONVERSION.
    KVTable &operator=(KVTableBody *body);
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
    // The body's column operations, likewise.
    KVSTATUS AppendColumns(uint32_t count);
    KVSTATUS InsertColumns(uint32_t column, uint32_t count);
    KVSTATUS DeleteColumns(uint32_t start, uint32_t count);

    // Margins, column widths and width type in the table's units (getters
    // throw on an empty handle, setters answer KVERR_OBJECT_NOT_INITIALIZED).
    // The margin setters give the paragraph definition before the table the
    // same margin and answer KVWARN_NOT_FOUND when there is none (the table
    // has changed all the same).
    double GetLeftMargin() const;
    KVSTATUS SetLeftMargin(const double &margin);
    KVSTATUS SetLeftMarginPercent(uint32_t percent);
    double GetRightMargin() const;
    KVSTATUS SetRightMargin(const double &margin);
    KVSTATUS SetRightMarginPercent(uint32_t percent);
    double GetColumnWidth(uint32_t column) const;
    KVSTATUS SetColumnWidth(uint32_t column, const double &width);
    int GetIsColumnWidthFixed(uint32_t column) const;
    KVSTATUS SetIsColumnWidthFixed(uint32_t column, int fixed);
    int GetAutomaticWidth() const;
    KVSTATUS SetAutomaticWidth(int automatic);
    KVTABLEWIDTHTYPE GetWidthType() const;
    // An empty handle throws KVERR_OBJECT_NOT_INITIALIZED.
    KVSTATUS SetWidthType(KVTABLEWIDTHTYPE type);
    KVSTATUS SetColumnSpacing(const double &spacing);

    // Lengths in the table's units. Twips to units; units to twips (a
    // negative value or one beyond 45 inches, 115 cm or 65535 twips throws
    // KVERR_INVALID_PARAMETER).
    double Convert(uint32_t twips) const;
    uint32_t Convert(const double &value) const;
    // Row display, row names and tab labels (the body's; getters throw on an
    // empty handle, setters answer KVERR_OBJECT_NOT_INITIALIZED).
    KVTABLEROWDISPLAY GetRowDisplay() const;
    KVSTATUS SetRowDisplay(KVTABLEROWDISPLAY display);
    uint32_t GetRowTimeInterval() const;
    KVSTATUS SetRowTimeInterval(uint32_t interval);
    KVString GetRowName(uint32_t row) const;
    KVSTATUS SetRowName(uint32_t row, KVString name);
    KVString GetRowTabLabel(uint32_t row) const;
    KVSTATUS SetRowTabLabel(uint32_t row, const KVString &label);
    // Spacing, wrapping and row height in the table's units.
    double GetColumnSpacing() const;
    double GetRowSpacing() const;
    KVSTATUS SetRowSpacing(const double &spacing);
    int GetUseR4Spacing() const;
    void SetUseR4Spacing(int on);
    int GetWrapTextAroundTable() const;
    void SetWrapTextAroundTable(int on);
    int GetWrapTextBetweenCells() const;
    void SetWrapTextBetweenCells(int on);
    double GetWrapTextBetweenCellsHeight() const;
    KVSTATUS SetWrapTextBetweenCellsHeight(const double &height);
    double GetMinimumRowHeight() const;
    KVSTATUS SetMinimumRowHeight(const double &height);
    // HTML attributes, table name and row selection (the body's).
    KVSTATUS GetHTMLTags(KVHTMLTags *tags) const;
    KVSTATUS SetHTMLTags(const KVHTMLTags &tags);
    KVString GetTableName() const;
    KVSTATUS SetTableName(const KVString &name);
    KVSTATUS GetRowSelectionFormula(KVFormula *formula) const;
    KVSTATUS SetRowSelectionFormula(const KVFormula &formula);
    int IsRowSelectionFormula() const;
    KVSTATUS GetRowSelectionString(KVString *string) const;
    KVSTATUS SetRowSelectionString(const KVString &string);
    int IsRowSelectionString() const;
    // Cell borders and colours of the whole table (the body's; the border
    // style is the cells' border style).
    KVTABLEBORDERSTYLE GetCellBorderStyle() const;
    KVTABLEBORDERSTYLE GetBorderStyle() const;
    KVSTATUS SetCellBorderStyle(KVTABLEBORDERSTYLE style);
    KVSTATUS SetBorderStyle(KVTABLEBORDERSTYLE style);
    KVSTATUS Outline(uint32_t type);
    KVSTATUS OutlineWithStyle(KVTABLEBORDERSTYLE style);
    KVColor GetCellBorderColor() const;
    KVSTATUS SetCellBorderColor(const KVColor &color);
    KVTABLECOLORSTYLE GetColorStyle() const;
    KVSTATUS SetColorStyle(KVTABLECOLORSTYLE style);
    KVColor GetColor() const;
    KVColor GetAlternateColor() const;
    KVSTATUS SetColor(const KVColor &color);
    KVSTATUS SetAlternateColor(const KVColor &color);
    KVSTATUS SetBackgroundColor(const KVColor &color);
    KVSTATUS SetTransparent(int transparent);
    // Merging and splitting cells (the body's).
    KVSTATUS MergeCells(uint32_t firstRow, uint32_t firstColumn, uint32_t lastRow, uint32_t lastColumn);
    KVSTATUS MergeCells(const KVTableCell &first, const KVTableCell &last);
    KVSTATUS SplitCells(uint32_t firstRow, uint32_t firstColumn, uint32_t lastRow, uint32_t lastColumn);
    KVSTATUS SplitCells(const KVTableCell &first, const KVTableCell &last);
    // The table's own border, its widths and drop shadow (the body's;
    // getters throw on an empty handle, setters answer
    // KVERR_OBJECT_NOT_INITIALIZED). Widths are plain numbers.
    int GetDropShadow() const;
    void SetDropShadow(int on);
    uint32_t GetDropShadowWidth() const;
    KVSTATUS SetDropShadowWidth(uint32_t width);
    KVTABLEBORDERSTYLE GetTableBorderStyle() const;
    KVSTATUS SetTableBorderStyle(KVTABLEBORDERSTYLE style);
    KVColor GetTableBorderColor() const;
    KVSTATUS SetTableBorderColor(const KVColor &color);
    uint32_t GetTopBorderWidth() const;
    uint32_t GetBottomBorderWidth() const;
    uint32_t GetLeftBorderWidth() const;
    uint32_t GetRightBorderWidth() const;
    uint32_t GetTopInsideBorderWidth() const;
    uint32_t GetBottomInsideBorderWidth() const;
    uint32_t GetLeftInsideBorderWidth() const;
    uint32_t GetRightInsideBorderWidth() const;
    uint32_t GetTopOutsideBorderWidth() const;
    uint32_t GetBottomOutsideBorderWidth() const;
    uint32_t GetLeftOutsideBorderWidth() const;
    uint32_t GetRightOutsideBorderWidth() const;
    KVSTATUS SetTopBorderWidth(uint32_t width);
    KVSTATUS SetBottomBorderWidth(uint32_t width);
    KVSTATUS SetLeftBorderWidth(uint32_t width);
    KVSTATUS SetRightBorderWidth(uint32_t width);
    KVSTATUS SetAllBorderWidths(uint32_t width);
    KVSTATUS SetTopInsideBorderWidth(uint32_t width);
    KVSTATUS SetBottomInsideBorderWidth(uint32_t width);
    KVSTATUS SetLeftInsideBorderWidth(uint32_t width);
    KVSTATUS SetRightInsideBorderWidth(uint32_t width);
    KVSTATUS SetAllInsideBorderWidths(uint32_t width);
    KVSTATUS SetTopOutsideBorderWidth(uint32_t width);
    KVSTATUS SetBottomOutsideBorderWidth(uint32_t width);
    KVSTATUS SetLeftOutsideBorderWidth(uint32_t width);
    KVSTATUS SetRightOutsideBorderWidth(uint32_t width);
    KVSTATUS SetAllOutsideBorderWidths(uint32_t width);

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

// Library internal: one piece of a table's or a cell's text, status being
// what the object gave it with. A piece that fits within KVRT_MAX_TEXT
// bytes is appended (KVNOERROR: go on). One that does not ends the text
// before it, the stop recorded at the object, with KVWARN_TOO_MUCH_TEXT. A
// piece the object itself stopped inside ends the text as well: before it
// when text was gathered (the next call goes on at the object), else with
// the object's part (its own stop kept). Another failure is returned.
KVSTATUS KVRTGatherTextPiece(const KVRTBaseContainerBody *container, const KVRTObjectBody *object,
                             KVSTATUS status, const KVString &piece, std::string *gathered);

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
    // The same, searched forwards from a cell of this table (the cells are
    // stored row by row); failures are thrown: KVERR_ROW_OUT_OF_RANGE and
    // KVERR_COLUMN_OUT_OF_RANGE as above, KVERR_TABLE_CELL_NOT_INITIALIZED
    // for an empty start, KVERR_TABLECELL_PARENT_NOT_TABLE for one in no
    // table, KVERR_TABLE_CELL_INPUT_INVALID for a cell of another table, an
    // assertion failure when no cell from start on is at the position.
    KVTableCellBody *GetTableCell(KVTableCell &start, uint32_t row, uint32_t column);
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

    // --- Columns (kvrttabk.cpp): every cell is laid out again; free
    // columns share the available width, fixed ones keep theirs ---
    // KVERR_COUNT_CANNOT_BE_ZERO, KVERR_COUNT_EXCEEDS_MAXCOLUMNS past 64,
    // KVERR_TABLE_TOO_WIDE when the columns cannot fit at 180 twips.
    KVSTATUS AppendColumns(uint32_t count);
    // Before an existing column (KVERR_COLUMN_OUT_OF_RANGE, tested first);
    // at column 0 the rows' labels move to the new first cells.
    KVSTATUS InsertColumns(uint32_t column, uint32_t count);
    // KVERR_CANNOT_DELETE_ALL, KVERR_CANNOT_DELETE_PAST_END; deleting
    // column 0 moves the rows' labels to the new first cells.
    KVSTATUS DeleteColumns(uint32_t start, uint32_t count);

    // --- Margins and widths (kvrttabw.cpp), in twips in the coordinates
    // of the rich text holding the table (a nested table's include the
    // containing cell's left margin). Value getters throw failures ---
    uint32_t GetLeftMargin() const;
    // The position of the right edge: left margin plus table width.
    uint32_t GetRightMargin() const;
    // KVERR_TABLE_TOO_WIDE past 32760; with automatic width the right edge
    // stays and the free columns take the change, else the table moves.
    KVSTATUS SetLeftMargin(uint32_t margin);
    // Also KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN left of the left
    // margin; without automatic width the cells keep their widths.
    KVSTATUS SetRightMargin(uint32_t right);
    // Percentages of the containing cell's width, or of 12 inches.
    KVSTATUS SetLeftMarginPercent(uint32_t percent);
    KVSTATUS SetRightMarginPercent(uint32_t percent);
    // The table cell holding this table (null outside any cell) and its
    // left margin (0 outside a cell or when unreadable).
    KVTableCellBody *GetContainingTableCellBody() const;
    // The next (previous) table after (before) this one in its parent
    // container, stored in the argument when it is not null: 1 when there
    // is one, 0 when there is none or no parent; another failure of the
    // search is its status. The forms with a table answer for that table.
    KVSTATUS FindNextTable(KVTable *next) const;
    KVSTATUS FindPreviousTable(KVTable *previous) const;
    KVSTATUS FindNextTable(const KVTable &table, KVTable *next) const;
    KVSTATUS FindPreviousTable(const KVTable &table, KVTable *previous) const;
    uint32_t GetContainerMarginOffset() const;
    // The width the free columns share and their count; the second leaves
    // out columns start to start + count - 1 (their free widths too, without
    // automatic width) and sums the others' fractional widths.
    uint32_t ComputeAvailableWidth(uint32_t *freeCount) const;
    uint32_t RecomputeAvailableWidth(int automatic, uint32_t start, uint32_t count, uint32_t *freeCount,
                                     uint32_t *fractionSum) const;
    // The column's edges from its row-0 cell (a merged cell's left edge is
    // its left neighbour's right one).
    KVSTATUS GetColumnMarginData(uint32_t column, uint32_t *left, uint32_t *right) const;
    // 180 for a column whose edges are not in order.
    uint32_t GetColumnWidth(uint32_t column) const;
    // KVERR_COLUMN_OUT_OF_RANGE, KVERR_INVALID_CELL_SPACE above 32760,
    // KVERR_COLWIDTH_TOO_SMALL below 180, KVERR_TABLE_TOO_WIDE.
    KVSTATUS SetColumnWidth(uint32_t column, uint32_t width);
    // KVERR_COLWIDTH_EXCEEDS_TABLE_WIDTH for a column the table lacks;
    // makes the pre-table begin record when needed.
    KVSTATUS SetIsColumnWidthFixed(uint32_t column, int fixed, int updateMargins);
    int GetAutomaticWidth() const;
    KVSTATUS SetAutomaticWidth(int automatic);
    KVTABLEWIDTHTYPE GetWidthType() const;
    // 0 to 4 (KVERR_INVALID_PARAMETER); the current type writes nothing.
    KVSTATUS SetWidthType(KVTABLEWIDTHTYPE type);
    // Moves every cell's inner edges by the change of spacing and gives the
    // free columns their share of the available width again.
    KVSTATUS UpdateColumnMargins();
    // At least 180: the widest minimum display width of the column's cells.
    uint32_t GetMinimumColumnWidth(uint32_t column) const;
    // The columns' minimum widths together (the spacing left out).
    uint32_t GetMinimumDisplayWidth() const override;
    // Above GetMaxColumnSpacing: KVERR_INVALID_CELL_SPACE. The cells follow.
    KVSTATUS SetColumnSpacing(uint32_t spacing);

    // --- Records ---
    KVSTATUS GetCDTableBegin(CDTABLEBEGIN *record) const;
    KVSTATUS GetCDTableEnd(CDTABLEEND *record) const;
    KVCompositeContainerBody *GetPrefixGroup() const {
        return static_cast<KVCompositeContainerBody *>(prefix_);
    }
    KVRTObjectBody *GetPreTableBeginRecord() const { return preTable_; }
    KVRTObjectBody *GetTableRowHeightRecord() const { return rowHeight_; }
    KVRTObjectBody *GetTimerInfoRecord() const { return timer_; }
    // Brackets the prefix group (made when the table has none) with BEGIN
    // and END records naming the pre-table begin record; once present they
    // stay.
    KVSTATUS AddBeginEndRecords();
    // Puts a record into the prefix group at the place of its kind: the
    // pre-table begin record first (into an empty group only, else
    // KVERR_INVALID_PARAMETER), then the data-extension, data-flags,
    // border-info, border-image and ID-name records, any other record last.
    // A second record of one of those kinds: KVERR_RTOBJECT_ALREADY_IN_CONTAINER;
    // a record of another kind into a group without its pre-table begin
    // record: KVERR_INVALID_PARAMETER. The group is then unchanged.
    KVSTATUS InsertPrefixRecord(KVRTObject &record);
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
    // object of the table's own nesting, the counts from its cells, and,
    // when the last cell closes a row, the records of the paragraph after
    // it (a new paragraph, a reference to PAB ID 1, an empty run).
    KVSTATUS Fixup();

    // --- Refusals: content goes into cells (KVERR_CANNOT_APPEND_TO_TABLE) ---
    KVSTATUS Append(const KVString &text, int paragraphs) override;
    KVSTATUS Append(const KVRichText &richText) override;
    KVSTATUS Append(const KVRTObject &object, KVRTObject *result) override;
    // Refused before anything is taken out: the table stays whole.
    KVSTATUS SetValue(const KVString &text, int paragraphs) override;

    // --- Text: cells separated by tabs, rows by line feeds; at most
    // KVRT_MAX_TEXT bytes (KVWARN_TOO_MUCH_TEXT, the item's text cursor at
    // the cell that did not fit) ---
    KVSTATUS GetText(KVString *text) const override;
    // The part between two cursors: each cell gives its part of the range,
    // the cell the range ends in takes no separator. An end before the
    // start: KVERR_CURSOR_ARGS_INCORRECT.
    KVSTATUS GetText(const KVRTCursor &start, const KVRTCursor &end, KVString *text) const override;
    // The first step of the text of a table or a cell (object) between two
    // cursors: the text emptied and the objects the range starts and ends
    // at, the first after start and the last before end. A closed object:
    // KVERR_OBJECT_CLOSED; a null text: KVERR_ARGUMENT_CANNOT_BE_NULL; a
    // missing object: KVERR_OBJECT_CORRUPTED; an end before the start:
    // reversed; equal cursors, or a range wholly before or after the object
    // (its text is empty): KVWARN_NOT_FOUND. All returned as they are.
    static KVSTATUS TextRange(const KVRTObjectBody *object, const KVRTCursor &start, const KVRTCursor &end,
                              KVString *text, KVSTATUS reversed, KVRTObject *first, KVRTObject *last);

    // Paragraph records around a table just placed: before it a new
    // paragraph, a copy of the definition in force under a new PAB ID and a
    // reference to it; after it a new paragraph, a reference to PAB ID 1 and
    // an empty run. A table placed inside a cell takes nested signatures.
    KVSTATUS InsertSiblingRecords(int before, int after, KVRTCursor *cursor) override;
    // A table takes objects of every type (as cells hold them).
    int IsInsertableType(KVRTTYPE) const override { return 1; }

    // --- Saving and copying ---
    // Prefix group, begin record, cells, end object.
    uint32_t GetSize() const override;
    KVSTATUS Update(KVRTOutputStream &out) override;
    KVRTObjectBody *Clone() const override;
    // Another table only (KVERR_OBJECT_IS_NOT_TABLE): counts, units, prefix
    // group and row-height and timer records, then the container by option.
    KVSTATUS CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS option) override;

    // --- Row display, row names and tab labels ---
    // A table without a pre-table begin record shows all rows (1); reading
    // creates nothing. A failed read is thrown.
    KVTABLEROWDISPLAY GetRowDisplay() const;
    // 1 to 8 (KVERR_INVALID_PARAMETER, nothing written).
    KVSTATUS SetRowDisplay(KVTABLEROWDISPLAY display);
    // 0 without a timer-info record.
    uint32_t GetRowTimeInterval() const;
    // Tables showing all rows or tabs start rotating their rows.
    KVSTATUS SetRowTimeInterval(uint32_t interval);
    // The labels of the row's first cell; a row past the last throws
    // (getters) or answers KVERR_ROW_OUT_OF_RANGE.
    KVString GetRowName(uint32_t row) const;
    KVSTATUS SetRowName(uint32_t row, KVString name);
    KVString GetRowTabLabel(uint32_t row) const;
    // An empty label: KVERR_NULL_POINTER_PARAMETER.
    KVSTATUS SetRowTabLabel(uint32_t row, const KVString &label);
    // The pre-table begin record, made when the table has none.
    KVSTATUS RequirePreTableBeginRecord();

    // --- Spacing, wrapping and row height (twips) ---
    // Room for every column at the narrowest width within the widest table.
    uint32_t GetMaxColumnSpacing() const;
    uint32_t GetRowSpacing() const;
    // Above 32760: KVERR_INVALID_CELL_SPACE. The cells are not touched.
    KVSTATUS SetRowSpacing(uint32_t spacing);
    // Switches: getters and setters throw a failure as the bare status.
    int GetUseR4Spacing() const;
    void SetUseR4Spacing(int on);
    int GetWrapTextAroundTable() const;
    void SetWrapTextAroundTable(int on);
    int GetWrapTextBetweenCells() const;
    // On: the row-height record holds the wrapping height (1440); off: the
    // minimum row height kept in the pre-table begin record comes back.
    void SetWrapTextBetweenCells(int on);
    // 0 while text does not wrap between cells.
    uint32_t GetWrapTextBetweenCellsHeight() const;
    // Above 8640: KVERR_PARAMETER_OUT_OF_RANGE; turns wrapping on.
    KVSTATUS SetWrapTextBetweenCellsHeight(uint32_t height);
    // 0 while text wraps between cells.
    uint32_t GetMinimumRowHeight() const;
    // Above 8640: KVERR_PARAMETER_OUT_OF_RANGE; turns wrapping off; 0 drops
    // the row-height record.
    KVSTATUS SetMinimumRowHeight(uint32_t height);

    // --- HTML attributes, table name and row selection ---
    // The attributes of the prefix group's ID-name record (cleared without
    // one); they stand in for the container's own.
    KVSTATUS GetHTMLTags(KVHTMLTags *tags) const;
    // Signature 0xFF7A only (an assertion). The ID is also kept after the
    // pre-table begin record's fixed part; empty attributes drop the record.
    KVSTATUS SetHTMLTags(const KVHTMLTags &tags, uint16_t signature);
    // The ID of the attributes ("" when unnamed); unreadable attributes
    // throw KVERR_TABLE_NOT_NAMED.
    KVString GetTableName() const;
    // Renames the row selection item of the note with the table.
    KVSTATUS SetTableName(const KVString &name);
    // The row selection lives in the note's item "$" + table name.
    KVSTATUS GetRowSelectionFormula(KVFormula *formula) const;
    KVSTATUS SetRowSelectionFormula(const KVFormula &formula);
    int IsRowSelectionFormula() const;
    KVSTATUS GetRowSelectionString(KVString *string) const;
    KVSTATUS SetRowSelectionString(const KVString &string);
    int IsRowSelectionString() const;

    // --- Merging and splitting cells ---
    // The bottom-right cell of the region takes its spans, its left margin
    // and the content of every other cell (covered cells are flagged).
    // KVERR_TABLE_MERGE_COLUMN_FIXED for a fixed-width column,
    // KVERR_TABLE_MERGE_OVERLAP for an earlier region reaching out of it,
    // KVERR_INVALID_PARAMETER for a reversed region.
    KVSTATUS MergeCells(uint32_t firstRow, uint32_t firstColumn, uint32_t lastRow, uint32_t lastColumn);
    KVSTATUS MergeCells(const KVTableCell &first, const KVTableCell &last);
    // Exactly a merged region (KVERR_TABLE_MERGE_OVERLAP otherwise): flags
    // and spans cleared, the content to the top-left cell.
    KVSTATUS SplitCells(uint32_t firstRow, uint32_t firstColumn, uint32_t lastRow, uint32_t lastColumn);
    KVSTATUS SplitCells(const KVTableCell &first, const KVTableCell &last);
    // The source cell's elements into the destination before the object at
    // the cursor.
    KVSTATUS MoveCellContents(KVTableCellBody *source, KVTableCellBody *destination, KVRTCursor *cursor);
    // The fixed-width bit of the column in the pre-table begin record.
    int GetIsColumnWidthFixed(uint32_t column) const;

    // --- Cell borders and colours of the whole table ---
    // 1 (bits 0x0002), 5 (0x000A) or 6 (0x0006); another style:
    // KVERR_INVALID_PARAMETER. Moves the spacing to the second pair and the
    // first cell's paragraph definition by 30 twips as the borders widen.
    KVTABLEBORDERSTYLE GetCellBorderStyle() const;
    KVSTATUS SetCellBorderStyle(KVTABLEBORDERSTYLE style);
    // Every cell's outline sides take the type (others none), or after
    // the style keep their widths (others 0). KVWARN_NOT_FOUND without
    // cells.
    KVSTATUS Outline(uint32_t type);
    KVSTATUS OutlineWithStyle(KVTABLEBORDERSTYLE style);
    // Black without a pre-table begin record.
    KVColor GetCellBorderColor() const;
    KVSTATUS SetCellBorderColor(const KVColor &color);
    // Above 8 sets no colour bit (style 0).
    KVTABLECOLORSTYLE GetColorStyle() const;
    KVSTATUS SetColorStyle(KVTABLECOLORSTYLE style);
    KVColor GetColor() const;
    KVColor GetAlternateColor() const;
    // A table of colour style 0 takes style 1.
    KVSTATUS SetColor(const KVColor &color);
    KVSTATUS SetAlternateColor(const KVColor &color);
    // Every cell's background colour or transparency.
    KVSTATUS SetBackgroundColor(const KVColor &color);
    KVSTATUS SetTransparent(int transparent);

    // --- Column paragraph definitions shared between tables (kvrttabp.cpp) ---
    // A column's definition cell is its first cell from row 0 down that
    // spans one column (else its bottom cell).
    // Before the column definitions change: definitions this table borrows
    // from an earlier table of its container are copied in, later tables
    // get copies of those they borrow from it, and then the table is
    // renumbered. 0 for a table in no rich-text item.
    KVSTATUS CheckTablePABDefinitions();
    // The definition cell's GetCellPABDefinition; FALSE for a column the
    // table does not have.
    int GetColumnPABDefinition(uint32_t column, uint32_t *pabid, KVPABDefinition *definition) const;
    // TRUE when the column's definition cell holds a definition of the ID.
    int GetPABDef(uint32_t column, uint32_t pabid, KVPABDefinition *definition) const;
    // The first column whose row-0 cell's first reference has the ID (low
    // 16 bits).
    int ContainsPABRef(uint32_t pabid, uint32_t *column) const;
    // A deep copy of the definition (same ID) into the row-0 cell of the
    // column; KVERR_INVALID_RICHTEXT when it cannot go in.
    KVSTATUS CopyPABDef(uint32_t column, KVPABDefinition &definition);
    // The first reference of the first cell (a table without cells throws
    // KVERR_INVALID_RICHTEXT).
    KVSTATUS GetFirstPABReference(uint16_t &pabid);
    // New IDs from the item for every definition; the cells below row 0
    // without one take their column's. KVERR_INVALID_RICHTEXT outside an
    // item.
    KVSTATUS ResetAllTablePABIDs();
    // New IDs for every row-0 cell and every definition below it.
    KVSTATUS ResetPABIDs();
    // A table is not searched for a style: KVWARN_NOT_FOUND for an empty
    // style, else KVERR_NOT_IMPLEMENTED; a table's references are reset by
    // its cells (KVERR_ILLEGAL_OPERATION).
    KVSTATUS FindSameParagraphStyle(const KVParagraphStyle &style, KVPABDefinition *definition,
                                    KVPABStyleName *name, KVPABHide *hide) const override;
    KVSTATUS ResetPABReferences(KVPABReference *start, KVPABReference *end, uint16_t pabid,
                                uint16_t sourcePABID) override;

    // --- The table's own border (kvrttabr.cpp): the border-info record of
    // the prefix group, the default border without one ---
    KVBorderInfo GetBorderInfo() const;
    // The pre-table begin record carries the shadow's flag as well (made
    // when switching on); failures are thrown.
    void SetDropShadow(int on);
    int GetDropShadow() const { return GetBorderInfo().GetDropShadow(); }
    uint32_t GetDropShadowWidth() const { return GetBorderInfo().GetDropShadowWidth(); }
    // Above 96: KVERR_PARAMETER_OUT_OF_RANGE.
    KVSTATUS SetDropShadowWidth(uint32_t width) {
        return ChangeBorder(&KVBorderInfo::SetDropShadowWidth, width);
    }
    KVTABLEBORDERSTYLE GetTableBorderStyle() const { return GetBorderInfo().GetBorderStyle(); }
    // 0 to 8 (KVERR_INVALID_PARAMETER); leaving style 0 without widths
    // gives the border widths 1.
    KVSTATUS SetTableBorderStyle(KVTABLEBORDERSTYLE style);
    KVColor GetTableBorderColor() const { return GetBorderInfo().GetBorderColor(); }
    KVSTATUS SetTableBorderColor(const KVColor &color);
    // Widths above 65535: KVERR_PARAMETER_OUT_OF_RANGE.
    uint32_t GetTopBorderWidth() const { return GetBorderInfo().GetTopBorderWidth(); }
    uint32_t GetBottomBorderWidth() const { return GetBorderInfo().GetBottomBorderWidth(); }
    uint32_t GetLeftBorderWidth() const { return GetBorderInfo().GetLeftBorderWidth(); }
    uint32_t GetRightBorderWidth() const { return GetBorderInfo().GetRightBorderWidth(); }
    uint32_t GetTopInsideBorderWidth() const { return GetBorderInfo().GetTopInsideBorderWidth(); }
    uint32_t GetBottomInsideBorderWidth() const { return GetBorderInfo().GetBottomInsideBorderWidth(); }
    uint32_t GetLeftInsideBorderWidth() const { return GetBorderInfo().GetLeftInsideBorderWidth(); }
    uint32_t GetRightInsideBorderWidth() const { return GetBorderInfo().GetRightInsideBorderWidth(); }
    uint32_t GetTopOutsideBorderWidth() const { return GetBorderInfo().GetTopOutsideBorderWidth(); }
    uint32_t GetBottomOutsideBorderWidth() const { return GetBorderInfo().GetBottomOutsideBorderWidth(); }
    uint32_t GetLeftOutsideBorderWidth() const { return GetBorderInfo().GetLeftOutsideBorderWidth(); }
    uint32_t GetRightOutsideBorderWidth() const { return GetBorderInfo().GetRightOutsideBorderWidth(); }
    KVSTATUS SetTopBorderWidth(uint32_t width) {
        return ChangeBorder(&KVBorderInfo::SetTopBorderWidth, width);
    }
    KVSTATUS SetBottomBorderWidth(uint32_t width) {
        return ChangeBorder(&KVBorderInfo::SetBottomBorderWidth, width);
    }
    KVSTATUS SetLeftBorderWidth(uint32_t width) {
        return ChangeBorder(&KVBorderInfo::SetLeftBorderWidth, width);
    }
    KVSTATUS SetRightBorderWidth(uint32_t width) {
        return ChangeBorder(&KVBorderInfo::SetRightBorderWidth, width);
    }
    KVSTATUS SetAllBorderWidths(uint32_t width) {
        return ChangeBorder(&KVBorderInfo::SetAllBorderWidths, width);
    }
    KVSTATUS SetTopInsideBorderWidth(uint32_t width) {
        return ChangeBorder(&KVBorderInfo::SetTopInsideBorderWidth, width);
    }
    KVSTATUS SetBottomInsideBorderWidth(uint32_t width) {
        return ChangeBorder(&KVBorderInfo::SetBottomInsideBorderWidth, width);
    }
    KVSTATUS SetLeftInsideBorderWidth(uint32_t width) {
        return ChangeBorder(&KVBorderInfo::SetLeftInsideBorderWidth, width);
    }
    KVSTATUS SetRightInsideBorderWidth(uint32_t width) {
        return ChangeBorder(&KVBorderInfo::SetRightInsideBorderWidth, width);
    }
    KVSTATUS SetAllInsideBorderWidths(uint32_t width) {
        return ChangeBorder(&KVBorderInfo::SetAllInsideBorderWidths, width);
    }
    KVSTATUS SetTopOutsideBorderWidth(uint32_t width) {
        return ChangeBorder(&KVBorderInfo::SetTopOutsideBorderWidth, width);
    }
    KVSTATUS SetBottomOutsideBorderWidth(uint32_t width) {
        return ChangeBorder(&KVBorderInfo::SetBottomOutsideBorderWidth, width);
    }
    KVSTATUS SetLeftOutsideBorderWidth(uint32_t width) {
        return ChangeBorder(&KVBorderInfo::SetLeftOutsideBorderWidth, width);
    }
    KVSTATUS SetRightOutsideBorderWidth(uint32_t width) {
        return ChangeBorder(&KVBorderInfo::SetRightOutsideBorderWidth, width);
    }
    KVSTATUS SetAllOutsideBorderWidths(uint32_t width) {
        return ChangeBorder(&KVBorderInfo::SetAllOutsideBorderWidths, width);
    }

private:
    // The fixed-width bits of columns 0 to 63 (0 without a pre-table begin
    // record) and their rewrite (the record made when bits are set).
    uint64_t GetFixedColumnBits() const;
    KVSTATUS SetFixedColumnBits(uint64_t bits);
    // The column's definition cell.
    KVTableCellBody *GetColumnDefinitionCell(uint32_t column) const;
    // Applies one change to the border and stores the record.
    KVSTATUS ChangeBorder(KVSTATUS (KVBorderInfo::*change)(uint32_t), uint32_t value);
    KVSTATUS StoreBorderInfo(const KVBorderInfo &border);
    KVSTATUS AddTableRowHeightRecord(uint16_t height);
    // After the table: an empty run (unless a run follows; a given cursor
    // goes to its end), a reference to PAB ID 1 and a new paragraph.
    KVSTATUS AddRecordsAfter(KVRTCursor *cursor);
    // Whether the cell is the last of a row: the row-0 cell of its column
    // is followed by the first cell of row 1.
    bool ClosesRow(const KVTableCellBody *cell) const;
    // Reads the pre-table begin record, made first when the table has none;
    // failures through KVReturnError.
    KVSTATUS OpenPreTable(CDPRETABLEBEGIN *pre);
    KVSTATUS WritePreTable(const CDPRETABLEBEGIN &pre);
    void SetPreTableFlag(uint32_t flag, int on);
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
    // KVUNITS_DEFAULT until first read (resolved then).
    mutable KVUNITS units_ = KVUNITS_INCHES;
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

inline KVTABLEROWDISPLAY KVTable::GetRowDisplay() const {
    return GetTableBody()->GetRowDisplay();
}

inline uint32_t KVTable::GetRowTimeInterval() const {
    return GetTableBody()->GetRowTimeInterval();
}

inline double KVTable::GetColumnSpacing() const {
    return Convert(GetTableBody()->GetColumnSpacing());
}

inline double KVTable::GetRowSpacing() const {
    return Convert(GetTableBody()->GetRowSpacing());
}

inline int KVTable::GetUseR4Spacing() const {
    return GetTableBody()->GetUseR4Spacing();
}

inline void KVTable::SetUseR4Spacing(int on) {
    GetTableBody()->SetUseR4Spacing(on);
}

inline int KVTable::GetWrapTextAroundTable() const {
    return GetTableBody()->GetWrapTextAroundTable();
}

inline void KVTable::SetWrapTextAroundTable(int on) {
    GetTableBody()->SetWrapTextAroundTable(on);
}

inline int KVTable::GetWrapTextBetweenCells() const {
    return GetTableBody()->GetWrapTextBetweenCells();
}

inline void KVTable::SetWrapTextBetweenCells(int on) {
    GetTableBody()->SetWrapTextBetweenCells(on);
}

inline double KVTable::GetWrapTextBetweenCellsHeight() const {
    return Convert(GetTableBody()->GetWrapTextBetweenCellsHeight());
}

inline double KVTable::GetMinimumRowHeight() const {
    return Convert(GetTableBody()->GetMinimumRowHeight());
}

inline KVString KVTable::GetTableName() const {
    return GetTableBody()->GetTableName();
}

inline int KVTable::IsRowSelectionFormula() const {
    return GetTableBody()->IsRowSelectionFormula();
}

inline int KVTable::IsRowSelectionString() const {
    return GetTableBody()->IsRowSelectionString();
}

inline KVTABLEBORDERSTYLE KVTable::GetCellBorderStyle() const {
    return GetTableBody()->GetCellBorderStyle();
}

inline KVTABLEBORDERSTYLE KVTable::GetBorderStyle() const {
    return GetCellBorderStyle();
}

inline KVSTATUS KVTable::SetBorderStyle(KVTABLEBORDERSTYLE style) {
    return SetCellBorderStyle(style);
}

inline KVColor KVTable::GetCellBorderColor() const {
    return GetTableBody()->GetCellBorderColor();
}

inline KVTABLECOLORSTYLE KVTable::GetColorStyle() const {
    return GetTableBody()->GetColorStyle();
}

inline KVColor KVTable::GetColor() const {
    return GetTableBody()->GetColor();
}

inline KVColor KVTable::GetAlternateColor() const {
    return GetTableBody()->GetAlternateColor();
}

// The table's own border.

// Library internal: a handle's change of its table's border, or
// KVERR_OBJECT_NOT_INITIALIZED for an empty handle.
inline KVSTATUS KVRTTableChange(const KVTable &table, KVSTATUS (KVTableBody::*change)(uint32_t),
                                uint32_t value) {
    return table.GetRTObjectBody() == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                                              : (table.GetTableBody()->*change)(value);
}

inline int KVTable::GetDropShadow() const {
    return GetTableBody()->GetDropShadow();
}

inline void KVTable::SetDropShadow(int on) {
    GetTableBody()->SetDropShadow(on);
}

inline uint32_t KVTable::GetDropShadowWidth() const {
    return GetTableBody()->GetDropShadowWidth();
}

inline KVTABLEBORDERSTYLE KVTable::GetTableBorderStyle() const {
    return GetTableBody()->GetTableBorderStyle();
}

inline KVColor KVTable::GetTableBorderColor() const {
    return GetTableBody()->GetTableBorderColor();
}

inline KVSTATUS KVTable::SetDropShadowWidth(uint32_t width) {
    return KVRTTableChange(*this, &KVTableBody::SetDropShadowWidth, width);
}

inline KVSTATUS KVTable::SetTableBorderStyle(KVTABLEBORDERSTYLE style) {
    return KVRTTableChange(*this, &KVTableBody::SetTableBorderStyle, style);
}

inline KVSTATUS KVTable::SetTableBorderColor(const KVColor &color) {
    return GetRTObjectBody() == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                                        : GetTableBody()->SetTableBorderColor(color);
}

inline uint32_t KVTable::GetTopBorderWidth() const {
    return GetTableBody()->GetTopBorderWidth();
}

inline uint32_t KVTable::GetBottomBorderWidth() const {
    return GetTableBody()->GetBottomBorderWidth();
}

inline uint32_t KVTable::GetLeftBorderWidth() const {
    return GetTableBody()->GetLeftBorderWidth();
}

inline uint32_t KVTable::GetRightBorderWidth() const {
    return GetTableBody()->GetRightBorderWidth();
}

inline uint32_t KVTable::GetTopInsideBorderWidth() const {
    return GetTableBody()->GetTopInsideBorderWidth();
}

inline uint32_t KVTable::GetBottomInsideBorderWidth() const {
    return GetTableBody()->GetBottomInsideBorderWidth();
}

inline uint32_t KVTable::GetLeftInsideBorderWidth() const {
    return GetTableBody()->GetLeftInsideBorderWidth();
}

inline uint32_t KVTable::GetRightInsideBorderWidth() const {
    return GetTableBody()->GetRightInsideBorderWidth();
}

inline uint32_t KVTable::GetTopOutsideBorderWidth() const {
    return GetTableBody()->GetTopOutsideBorderWidth();
}

inline uint32_t KVTable::GetBottomOutsideBorderWidth() const {
    return GetTableBody()->GetBottomOutsideBorderWidth();
}

inline uint32_t KVTable::GetLeftOutsideBorderWidth() const {
    return GetTableBody()->GetLeftOutsideBorderWidth();
}

inline uint32_t KVTable::GetRightOutsideBorderWidth() const {
    return GetTableBody()->GetRightOutsideBorderWidth();
}

inline KVSTATUS KVTable::SetTopBorderWidth(uint32_t width) {
    return KVRTTableChange(*this, &KVTableBody::SetTopBorderWidth, width);
}

inline KVSTATUS KVTable::SetBottomBorderWidth(uint32_t width) {
    return KVRTTableChange(*this, &KVTableBody::SetBottomBorderWidth, width);
}

inline KVSTATUS KVTable::SetLeftBorderWidth(uint32_t width) {
    return KVRTTableChange(*this, &KVTableBody::SetLeftBorderWidth, width);
}

inline KVSTATUS KVTable::SetRightBorderWidth(uint32_t width) {
    return KVRTTableChange(*this, &KVTableBody::SetRightBorderWidth, width);
}

inline KVSTATUS KVTable::SetAllBorderWidths(uint32_t width) {
    return KVRTTableChange(*this, &KVTableBody::SetAllBorderWidths, width);
}

inline KVSTATUS KVTable::SetTopInsideBorderWidth(uint32_t width) {
    return KVRTTableChange(*this, &KVTableBody::SetTopInsideBorderWidth, width);
}

inline KVSTATUS KVTable::SetBottomInsideBorderWidth(uint32_t width) {
    return KVRTTableChange(*this, &KVTableBody::SetBottomInsideBorderWidth, width);
}

inline KVSTATUS KVTable::SetLeftInsideBorderWidth(uint32_t width) {
    return KVRTTableChange(*this, &KVTableBody::SetLeftInsideBorderWidth, width);
}

inline KVSTATUS KVTable::SetRightInsideBorderWidth(uint32_t width) {
    return KVRTTableChange(*this, &KVTableBody::SetRightInsideBorderWidth, width);
}

inline KVSTATUS KVTable::SetAllInsideBorderWidths(uint32_t width) {
    return KVRTTableChange(*this, &KVTableBody::SetAllInsideBorderWidths, width);
}

inline KVSTATUS KVTable::SetTopOutsideBorderWidth(uint32_t width) {
    return KVRTTableChange(*this, &KVTableBody::SetTopOutsideBorderWidth, width);
}

inline KVSTATUS KVTable::SetBottomOutsideBorderWidth(uint32_t width) {
    return KVRTTableChange(*this, &KVTableBody::SetBottomOutsideBorderWidth, width);
}

inline KVSTATUS KVTable::SetLeftOutsideBorderWidth(uint32_t width) {
    return KVRTTableChange(*this, &KVTableBody::SetLeftOutsideBorderWidth, width);
}

inline KVSTATUS KVTable::SetRightOutsideBorderWidth(uint32_t width) {
    return KVRTTableChange(*this, &KVTableBody::SetRightOutsideBorderWidth, width);
}

inline KVSTATUS KVTable::SetAllOutsideBorderWidths(uint32_t width) {
    return KVRTTableChange(*this, &KVTableBody::SetAllOutsideBorderWidths, width);
}

#endif
