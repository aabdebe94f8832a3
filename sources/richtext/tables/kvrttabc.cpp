// Table cells: the cell record, the cell's own records, text and saving.
#include "kvapi/richtext/tables/kvrttabc.h"

#include <cstring>
#include <memory>
#include <string>

#include "folio/cdtable.h"
#include "folio/ods.h"
#include "folio/time.h"
#include "kvapi/design/resources/kvimage.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {
// Appends a new object to the cell; a failure is thrown.
void AppendNew(KVTableCellBody *cell, KVRTObject &object) {
    KVRTThrowIfFailed(cell->AppendChild(object.GetRTObjectBody()));
}

// The edges of a cell for the paragraph definitions in it: its record's
// margins. A cell of another class has no known geometry.
KVSTATUS CellGeometry(const KVRTObjectBody *cell, uint32_t *left, uint32_t *right) {
    // The cast also yields null for a null cell, which gets the same warning. Both margins are
    // written only when the record could be read.
    const auto *body = dynamic_cast<const KVTableCellBody *>(cell);
    if (body == nullptr)
        return KVWARN_NOT_FOUND;
    CDTABLECELL record = {};
    KVSTATUS status = body->GetCDTableCell(&record);
    if (status != KVNOERROR)
        return status;
    *left = record.LeftMargin;
    *right = record.RightMargin;
    return KVNOERROR;
}

// Paragraph definitions learn the edges of their cells from here.
struct CellGeometryReader {
    // The constructor of the file-level object below registers the function during static
    // initialization, so paragraph code can ask for a cell's edges without knowing this class.
    CellGeometryReader() { KVSetTableCellGeometryReader(CellGeometry); }
} installedCellGeometryReader;
} // namespace

// --- Construction -------------------------------------------------------------------------------

KVTableCellBody::KVTableCellBody() : KVRTContainerBody(SIG_CD_TABLECELL) {
    // Leaves a cell without position or record; Clone starts from one and fills both in.
    Init();
}

// Init runs first because it resets both indexes. No cell record is written here:
// AddTableCellRecord or the constructor below does that.
KVTableCellBody::KVTableCellBody(uint32_t row, uint32_t column) : KVRTContainerBody(SIG_CD_TABLECELL) {
    Init();
    KVAssert(row < KVTABLE_MAX_ROWS, "row >= 0 && row < KVTABLE_MAX_ROWS", "sources/kvrttabc", __LINE__);
    KVAssert(column < KVTABLE_MAX_COLS, "col >= 0 && col < KVTABLE_MAX_COLS", "sources/kvrttabc", __LINE__);
    row_ = row;
    column_ = column;
}

KVTableCellBody::KVTableCellBody(uint32_t row, uint32_t column, const CDTABLECELL &cell)
    : KVTableCellBody(row, column) {
    // The given record may come from another place in a table. SetCDRecord takes the position from
    // the record, so without this patch the cell would take over the old row and column.
    CDTABLECELL copy = cell;
    copy.Row = static_cast<BYTE>(row);
    copy.Column = static_cast<BYTE>(column);
    KVRTThrowIfFailed(SetCDRecord(copy));
}

KVTableCellBody::KVTableCellBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                 uint32_t length)
    : KVRTContainerBody(signature, value, offset, length) {
    // Init must come before the indexes are taken from the record, or it would overwrite them.
    Init();
    CDTABLECELL cell = {};
    // The length is tested first, so a record too short for the structure is never decoded. Both
    // failures throw the same status.
    if (length < ODSLength(ODS_CDTABLECELL) || ReadODS(ODS_CDTABLECELL, &cell, 0, 1) != KVNOERROR)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    row_ = cell.Row;
    column_ = cell.Column;
    // A stored cell holds at least its paragraph records and a run.
    ReserveChildren(4);
}

KVTableCellBody::~KVTableCellBody() {
    // The qualified call names the Close that runs: in a destructor, overrides of derived classes
    // are already out of reach. Its status is dropped.
    KVTableCellBody::Close();
}

void KVTableCellBody::Init() {
    // A value no byte of the record can hold, standing for a cell that has no place yet.
    row_ = column_ = 0xFFFFFFFFu;
    SetRTType(KVRTTYPE_TABLECELL);
}

KVSTATUS KVTableCellBody::Close() {
    // The loop takes the slot pointers by reference, so holding null empties the slots themselves
    // before the container closes.
    for (KVRTObjectBody *&extra : extras_)
        KVRTHoldRecord(&extra, nullptr);
    SetIDNameRecord(nullptr);
    return KVRTContainerBody::Close();
}

// Writes a fresh cell record and fills the cell with its first paragraph. The row and column must
// be set and the cell must already lie in its table, since the units or the shared paragraph
// definition come from there. Equal margins are refused too.
void KVTableCellBody::AddTableCellRecord(uint32_t left, uint32_t right, uint32_t fractionalWidth) {
    if (left >= right)
        throw KVSTATUS(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN);
    CDTABLECELL cell = {};
    cell.Header.Signature = SIG_CD_TABLECELL;
    // SetCDRecord writes as many bytes as this length says, so it must be set before the record is
    // stored.
    cell.Header.Length = static_cast<BYTE>(ODSLength(ODS_CDTABLECELL));
    cell.Row = static_cast<BYTE>(row_);
    cell.Column = static_cast<BYTE>(column_);
    cell.LeftMargin = static_cast<WORD>(left);
    cell.RightMargin = static_cast<WORD>(right);
    cell.FractionalWidth = static_cast<WORD>(fractionalWidth);
    // 0x55 is 01 four times: type 1 on each side. It agrees with the width word 0x1111 below, one
    // per side, which the flag puts in force.
    cell.Border = 0x55;
    cell.Flags = KVTABLECELL_FLAG_WIDTHS;
    cell.BorderWidth = 0x1111;
    cell.RowSpan = 1;
    cell.ColumnSpan = 1;
    // The record is stored before the children are made, so that CellGeometry can already answer
    // with these margins.
    KVRTThrowIfFailed(SetCDRecord(cell));

    KVRTObject definition;
    // The column's definition lives in its row-0 cell; its margins are set
    // once it lies in the cell.
    if (row_ == 0)
        definition = KVPABDefinition(GetNewPABID(), GetUnits(), 0);
    CreateTableCellBody(definition);
    if (!definition.IsNull())
        KVRTThrowIfFailed(KVPABDefinition(definition).SetTableCellMargins(cell.LeftMargin, cell.RightMargin));
}

// Appends a new paragraph, the definition if there is one, a reference to it and an empty text
// run, in that order. A row-0 cell thus gets four children and the others three. A failure is
// thrown and leaves the children appended so far.
void KVTableCellBody::CreateTableCellBody(const KVRTObject &definition) {
    KVNewParagraph paragraph;
    KVRTThrowIfFailed(paragraph.SetDefaults());
    AppendNew(this, paragraph);
    uint16_t id = 0;
    if (!definition.IsNull()) {
        // AppendNew takes a handle it may change, and the parameter is const, so a second handle
        // is used.
        KVRTObject own(definition);
        AppendNew(this, own);
        id = KVPABDefinition(definition).GetPABID();
    } else {
        // Cells below row 0 share the definition of their column. Cell (3, 2) takes the id from
        // the reference in cell (0, 2), so row 0 has to be filled before the other rows.
        KVTableBody *table = GetTableBody();
        if (table == nullptr)
            throw KVSTATUS(KVERR_TABLECELL_PARENT_NOT_TABLE);
        KVRTObject reference;
        KVRTThrowIfFailed(table->GetTableCell(0, column_)->FindFirst(KVRTTYPE_PAB_REFERENCE, reference));
        id = KVPABReference(reference).GetPABID();
    }
    KVPABReference reference(id);
    AppendNew(this, reference);
    // Gives the empty cell a text run after its paragraph records.
    KVRTObject run(KVNewEmptyStylizedTextBody());
    AppendNew(this, run);
}

// Takes out the first definition found and hands it to the caller; the handle is empty when the
// cell has none. Together with InsertParagraphDefinition this can move a column's definition to
// another cell.
KVRTObject KVTableCellBody::RemoveParagraphDefinition() {
    for (uint32_t i = 0; i < GetChildCount(); ++i)
        if (GetChild(i)->IsType(KVRTTYPE_PAB_DEFINITION)) {
            // The handle is made before the removal, so the definition is still held once the cell
            // lets go of it.
            KVRTObject definition(GetChild(i));
            KVRTThrowIfFailed(RemoveChild(definition.GetRTObjectBody()));
            return definition;
        }
    return KVRTObject();
}

// The definition belongs right behind the first new paragraph, where CreateTableCellBody also puts
// it: with a paragraph, a reference and a run it goes to index 1. A cell without a new paragraph
// gets it at index 0.
void KVTableCellBody::InsertParagraphDefinition(const KVRTObject &definition) {
    uint32_t at = 0;
    while (at < GetChildCount() && !GetChild(at)->IsType(KVRTTYPE_NEWPARAGRAPH))
        ++at;
    KVRTThrowIfFailed(InsertChild(at < GetChildCount() ? at + 1 : 0, definition.GetRTObjectBody()));
}

namespace {
// Sets one index of a cell in its field, then in its record; a failed read
// leaves the record as it was.
KVSTATUS ChangeIndex(KVTableCellBody *body, uint32_t *field, BYTE CDTABLECELL::*byte, uint32_t value) {
    *field = value;
    // The field has been changed by now and keeps the new value even if the read fails.
    CDTABLECELL cell = {};
    KVSTATUS status = body->GetCDTableCell(&cell);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The member pointer selects Row or Column. SetCDRecord then sets both fields again from the
    // record's bytes, so the index has to fit a byte.
    cell.*byte = static_cast<BYTE>(value);
    return body->SetCDRecord(cell);
}
} // namespace

KVSTATUS KVTableCellBody::ChangeRowIndex(uint32_t row) {
    return ChangeIndex(this, &row_, &CDTABLECELL::Row, row);
}

KVSTATUS KVTableCellBody::ChangeColumnIndex(uint32_t column) {
    return ChangeIndex(this, &column_, &CDTABLECELL::Column, column);
}

// Each output may be null when the caller does not want it. None is written if the record cannot
// be read.
KVSTATUS KVTableCellBody::GetCellMarginData(uint32_t *left, uint32_t *right, uint32_t *fractionalWidth,
                                            uint32_t *width) const {
    CDTABLECELL cell = {};
    KVSTATUS status = GetCDTableCell(&cell);
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (left != nullptr)
        *left = cell.LeftMargin;
    if (right != nullptr)
        *right = cell.RightMargin;
    if (fractionalWidth != nullptr)
        *fractionalWidth = cell.FractionalWidth;
    // Reversed margins give a width of 0. Left 500 and right 300 would otherwise turn -200 into a
    // huge unsigned number.
    if (width != nullptr)
        *width = cell.RightMargin > cell.LeftMargin ? cell.RightMargin - cell.LeftMargin : 0;
    return KVNOERROR;
}

KVSTATUS KVTableCellBody::UpdateMargins(uint32_t left, uint32_t right, uint32_t fractionalWidth) {
    // This test must come before the subtraction below. Left 300 and right 200 would wrap to
    // 4294967196 there and pass as wide enough.
    if (left > right)
        return KVReturnError(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN);
    if (right - left < KVTABLE_MIN_CELL_WIDTH)
        return KVReturnError(KVERR_COLWIDTH_TOO_SMALL);
    CDTABLECELL cell = {};
    KVSTATUS status = GetCDTableCell(&cell);
    if (status != KVNOERROR)
        return KVReturnError(status);
    cell.LeftMargin = static_cast<WORD>(left);
    cell.RightMargin = static_cast<WORD>(right);
    cell.FractionalWidth = static_cast<WORD>(fractionalWidth);
    if ((status = SetCDRecord(cell)) != KVNOERROR)
        return KVReturnError(status);
    // Row 0 holds the column's paragraph definition, which must follow the new margins. If that
    // update fails, the cell record already has them.
    if (row_ == 0 && (status = UpdateParagraphDefinition(cell)) != KVNOERROR)
        return KVReturnError(status);
    return KVNOERROR;
}

// An empty slot gives an empty handle and still counts as success.
KVSTATUS KVTableCellBody::GetTabLabelRecord(KVRTObject *record) const {
    *record = KVRTObject(extras_[kTabLabel]);
    return KVNOERROR;
}

// --- The record ----------------------------------------------------------------------------------

KVSTATUS KVTableCellBody::GetCDTableCell(CDTABLECELL *cell) const {
    // The record is decoded afresh on each call. Of its fields only the row and column are also
    // kept as members.
    return ReadODS(ODS_CDTABLECELL, cell, 0, 1);
}

// The one write that also sets the cached row and column. The record must be complete, header
// included, because its length decides how much is written: read it first, change a field, then
// pass it on.
KVSTATUS KVTableCellBody::SetCDRecord(const CDTABLECELL &cell) {
    row_ = cell.Row;
    column_ = cell.Column;
    return WriteODS(ODS_CDTABLECELL, &cell, 0, cell.Header.Length, 1);
}

namespace {
// The throwing counterpart of GetCDTableCell, used by getters that return plain values. A closed
// cell is told apart from a failed read by its own status.
CDTABLECELL ReadCell(const KVTableCellBody *body) {
    if (body->IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    CDTABLECELL cell = {};
    KVRTThrowIfFailed(body->GetCDTableCell(&cell));
    return cell;
}

// Rewrites one byte of the record straight into the body (the position
// fields stay as they are).
template <class Field> void RewriteByte(KVTableCellBody *body, Field field, uint8_t value) {
    CDTABLECELL cell = ReadCell(body);
    // An unchanged byte causes no write.
    if (cell.*field == value)
        return;
    cell.*field = value;
    // Writes directly instead of through SetCDRecord, so the cached row and column are not
    // assigned from the record.
    KVRTThrowIfFailed(body->WriteODS(ODS_CDTABLECELL, &cell, 0, cell.Header.Length, 1));
}
} // namespace

// Together with the column span this is what GetMergeBoundaries reads from the last cell of a
// merged region to find the region's first row and column.
uint8_t KVTableCellBody::GetCDTableCellRowSpan() const {
    return ReadCell(this).RowSpan;
}

uint8_t KVTableCellBody::GetCDTableCellColumnSpan() const {
    return ReadCell(this).ColumnSpan;
}

uint8_t KVTableCellBody::GetCDTableCellFlags() const {
    return ReadCell(this).Flags;
}

// Changes this cell alone. The merge flags of the other cells in the region are the caller's task,
// and GetMergeBoundaries needs both to agree.
void KVTableCellBody::SetCDTableCellRowSpan(uint8_t span) {
    RewriteByte(this, &CDTABLECELL::RowSpan, span);
}

void KVTableCellBody::SetCDTableCellColumnSpan(uint8_t span) {
    RewriteByte(this, &CDTABLECELL::ColumnSpan, span);
}

// Replaces the whole byte: colour, gradient, merge, alignment and width flags all share it, so a
// caller changing one has to pass the others along.
void KVTableCellBody::SetCDTableCellFlags(uint8_t flags) {
    RewriteByte(this, &CDTABLECELL::Flags, flags);
}

// The output keeps its old value when the read fails, and the status is passed on as it came.
KVSTATUS KVTableCellBody::GetLeftMargin(uint32_t &left) const {
    CDTABLECELL cell = {};
    KVSTATUS status = GetCDTableCell(&cell);
    if (status == KVNOERROR)
        left = cell.LeftMargin;
    return status;
}

KVSTATUS KVTableCellBody::GetRightMargin(uint32_t &right) const {
    CDTABLECELL cell = {};
    KVSTATUS status = GetCDTableCell(&cell);
    if (status == KVNOERROR)
        right = cell.RightMargin;
    return status;
}

KVSTATUS KVTableCellBody::GetCellWidth(uint32_t &width) const {
    CDTABLECELL cell = {};
    KVSTATUS status = GetCDTableCell(&cell);
    // Reversed margins count as no width, as in GetCellMarginData.
    if (status == KVNOERROR)
        width = cell.RightMargin > cell.LeftMargin ? cell.RightMargin - cell.LeftMargin : 0;
    return status;
}

uint32_t KVTableCellBody::GetFractionalWidth() const {
    return ReadCell(this).FractionalWidth;
}

KVSTATUS KVTableCellBody::SetFractionalWidth(uint32_t width) {
    // Checked before the value is narrowed to a word, where a larger one would lose its upper
    // bits.
    if (width > KVTABLE_MAX_FRACTIONAL_WIDTH)
        return KVReturnError(KVERR_FRACT_WIDTH_OUT_OF_RANGE);
    CDTABLECELL cell = {};
    KVSTATUS status = GetCDTableCell(&cell);
    if (status != KVNOERROR)
        return status;
    cell.FractionalWidth = static_cast<WORD>(width);
    return SetCDRecord(cell);
}

// --- Colour --------------------------------------------------------------------------------------

KVColor KVTableCellBody::GetBackgroundColor() const {
    // The colour record goes first. The colour in the cell record is used when the slot is empty
    // or its record cannot be read.
    COLOR_VALUE color = {};
    if (extras_[kColor] != nullptr && KVReadColorRecord(extras_[kColor], &color, nullptr) == KVNOERROR)
        return KVColor(color);
    return KVColor(ReadCell(this).BackgroundColor);
}

// Puts a whole new colour record in the slot, so a caller who wants to keep the old colour or
// gradient has to read it first and pass it in. A null gradient makes a record without one.
KVSTATUS KVTableCellBody::WriteColorRecord(const COLOR_VALUE &color, const COLOR_VALUE *gradient) {
    KVRTObject record;
    KVSTATUS status = KVNewColorRecord(SIG_CD_CELLCOLOR, color, gradient, &record);
    if (status != KVNOERROR)
        return status;
    // The old record is given up only after the new one has been made, so a failure above leaves
    // the cell's colour alone.
    KVRTHoldRecord(&extras_[kColor], record.GetRTObjectBody());
    // The slot is not part of the cell's own record, so the change has to be marked here.
    SetDirty(1);
    return KVNOERROR;
}

// The colour is stored twice: in the cell record, in the form GetRelease4Color gives, and in full
// in the colour record, which GetBackgroundColor prefers.
KVSTATUS KVTableCellBody::SetBackgroundColor(const KVColor &color) {
    CDTABLECELL cell = {};
    KVSTATUS status = GetCDTableCell(&cell);
    if (status != KVNOERROR)
        return status;
    cell.BackgroundColor = color.GetRelease4Color();
    // Setting a colour also ends transparency, as GetTransparent looks at this flag.
    cell.Flags |= KVTABLECELL_FLAG_COLOR;
    status = WriteODS(ODS_CDTABLECELL, &cell, 0, cell.Header.Length, 1);
    if (status != KVNOERROR)
        return status;
    COLOR_VALUE value = color.GetColorValue();
    COLOR_VALUE gradient = {};
    // An existing gradient is read before its record is replaced; WriteColorRecord would otherwise
    // drop it.
    const bool graded =
        extras_[kColor] != nullptr && KVReadColorRecord(extras_[kColor], nullptr, &gradient) == KVNOERROR;
    value.Flags = static_cast<WORD>(value.Flags | COLOR_VALUE_FLAGS_ISRGB);
    return WriteColorRecord(value, graded ? &gradient : nullptr);
}

KVSTATUS KVTableCellBody::GetGradientColor(KVColor *color) const {
    if (color == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    CDTABLECELL cell = {};
    KVSTATUS status = GetCDTableCell(&cell);
    if (status != KVNOERROR)
        return status;
    // Only a graded cell has a gradient colour, and only when its colour
    // record carries one behind its colour.
    if (!(cell.Flags & KVTABLECELL_FLAG_GRADIENT) || extras_[kColor] == nullptr)
        return KVReturnError(KVERR_NO_GRADIENT_COLOR);
    COLOR_VALUE gradient = {};
    status = KVReadColorRecord(extras_[kColor], nullptr, &gradient);
    // A colour record without a gradient is reported like a missing record. Other read failures
    // are passed on, and the output is written only on success.
    if (status == KVWARN_NOT_FOUND)
        return KVReturnError(KVERR_NO_GRADIENT_COLOR);
    if (status == KVNOERROR)
        *color = KVColor(gradient);
    return status;
}

KVSTATUS KVTableCellBody::SetGradientColor(const KVColor &color) {
    // White stands in as the first colour when the cell has no colour record.
    COLOR_VALUE value = {COLOR_VALUE_FLAGS_ISRGB, 255, 255, 255, 0};
    if (extras_[kColor] != nullptr) {
        // The present colour is carried over into the new record; if it cannot be read, nothing is
        // changed.
        KVSTATUS status = KVReadColorRecord(extras_[kColor], &value, nullptr);
        if (status != KVNOERROR)
            return status;
    }
    COLOR_VALUE gradient = color.GetColorValue();
    gradient.Flags = COLOR_VALUE_FLAGS_ISRGB;
    // The colour record comes before the flag. If a later step fails, the flag is still off and
    // GetGradientColor goes on reporting no gradient.
    KVSTATUS status = WriteColorRecord(value, &gradient);
    if (status != KVNOERROR)
        return status;
    // A gradient colour makes the cell graded (the second style unless it
    // has the first).
    CDTABLECELL cell = {};
    if ((status = GetCDTableCell(&cell)) != KVNOERROR)
        return KVReturnError(status);
    // A cell that is already graded keeps its style. Otherwise only the general gradient flag is
    // added, which GetColorStyle reads as style 2.
    if (cell.Flags & KVTABLECELL_FLAG_GRADIENT)
        return KVNOERROR;
    cell.Flags |= KVTABLECELL_FLAG_GRADIENT;
    return SetCDRecord(cell);
}

// Two flags encode three styles: 0 without the gradient flag, 1 with both flags, 2 with the
// gradient flag alone. The first-style flag means nothing by itself.
KVCELLCOLORSTYLE KVTableCellBody::GetColorStyle() const {
    const uint8_t flags = ReadCell(this).Flags;
    if (!(flags & KVTABLECELL_FLAG_GRADIENT))
        return 0;
    return (flags & KVTABLECELL_FLAG_GRADIENT1) ? 1 : 2;
}

// Styles 1 and 2 turn a gradient on; any other value turns it off. The colour record is adjusted
// first and the cell record written last, so a failure on the way leaves the old style flags in
// place.
KVSTATUS KVTableCellBody::SetColorStyle(KVCELLCOLORSTYLE style) {
    CDTABLECELL cell = {};
    KVSTATUS status = GetCDTableCell(&cell);
    if (status != KVNOERROR)
        return KVReturnError(status);
    COLOR_VALUE color = {COLOR_VALUE_FLAGS_ISRGB, 255, 255, 255, 0};
    COLOR_VALUE gradient = {COLOR_VALUE_FLAGS_ISRGB, 0, 0, 0, 0};
    const bool has = extras_[kColor] != nullptr;
    if (has && (status = KVReadColorRecord(extras_[kColor], &color, nullptr)) != KVNOERROR)
        return status;
    // The flags in the colour record tell whether it carries a gradient. Without a record the
    // default colour above is used.
    const bool graded = (color.Flags & KVCOLOR_FLAG_GRADIENT) != 0;
    // Both flags are cleared first, or a change from style 1 to 2 would leave the first-style flag
    // set and still read as 1.
    cell.Flags &= static_cast<uint8_t>(~(KVTABLECELL_FLAG_GRADIENT | KVTABLECELL_FLAG_GRADIENT1));
    if (style == 1 || style == 2) {
        cell.Flags |= KVTABLECELL_FLAG_GRADIENT | (style == 1 ? KVTABLECELL_FLAG_GRADIENT1 : 0);
        // A record without a gradient grades to black.
        if (!graded && (status = WriteColorRecord(color, &gradient)) != KVNOERROR)
            return status;
    } else if (has && graded) {
        // The flag must go together with the gradient, since it is what marks the record as graded
        // on the next call.
        color.Flags = static_cast<WORD>(color.Flags & ~KVCOLOR_FLAG_GRADIENT);
        if ((status = WriteColorRecord(color, nullptr)) != KVNOERROR)
            return status;
    }
    return SetCDRecord(cell);
}

// --- Own records and position in the table -------------------------------------------------------

KVSTATUS KVTableCellBody::SetExtraRecord(Slot slot, KVRTObjectBody *record) {
    // Null is refused, so a slot cannot be emptied this way; Close does that. A record already in
    // the slot is replaced.
    if (record == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (slot >= kSlots)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTHoldRecord(&extras_[slot], record);
    return KVNOERROR;
}

// The type test makes the cast valid. A cell without a parent, or inside something other than a
// table, gets null, and callers must expect that.
KVTableBody *KVTableCellBody::GetTableBody() const {
    KVRTBaseContainerBody *parent = GetParentBody();
    return parent != nullptr && parent->IsType(KVRTTYPE_TABLE) ? static_cast<KVTableBody *>(parent) : nullptr;
}

// Units belong to the table, so a cell outside one has no answer and throws.
KVUNITS KVTableCellBody::GetUnits() const {
    const KVTableBody *table = GetTableBody();
    if (table == nullptr)
        throw KVSTATUS(KVERR_TABLECELL_PARENT_NOT_TABLE);
    return table->GetUnits();
}

// Compares identity with the table's first child, not the row and column, so it holds even while
// indexes are being changed.
bool KVTableCellBody::IsFirstCell() const {
    const KVTableBody *table = GetTableBody();
    return table != nullptr && table->HasChildren() && table->GetChild(0) == this;
}

bool KVTableCellBody::IsLastCell() const {
    const KVTableBody *table = GetTableBody();
    if (table == nullptr)
        return false;
    // The last cell stands before the end object (or last, while the
    // reader still fills the table).
    for (uint32_t i = table->GetChildCount(); i-- > 0;) {
        const KVRTObjectBody *child = table->GetChild(i);
        if (child->IsType(KVRTTYPE_TABLECELL))
            return child == this;
    }
    return false;
}

// --- Text ----------------------------------------------------------------------------------------

KVSTATUS KVTableCellBody::GetText(KVString *text) const {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (text == nullptr)
        return KVReturnError(KVERR_ARGUMENT_CANNOT_BE_NULL);
    std::string gathered;
    KVSTATUS status = KVNOERROR;
    bool opened = false;
    // Joins the text of the children behind the first new paragraph. For paragraph, reference, run
    // "a", paragraph, run "b" the walk starts at the reference, and the second paragraph is asked
    // for its text as well. A cell without a new paragraph yields empty text.
    for (uint32_t i = 0; i < GetChildCount() && status == KVNOERROR; ++i) {
        const KVRTObjectBody *child = GetChild(i);
        // The first paragraph of a cell starts without a line feed.
        if (!opened) {
            opened = child->IsType(KVRTTYPE_NEWPARAGRAPH);
            // Skips the opening paragraph itself as well as anything before it.
            continue;
        }
        KVString piece;
        status = child->GetText(&piece);
        // A child that has no text is no failure; its empty piece is passed on. The status
        // returned here decides whether the loop goes on.
        status = KVRTGatherTextPiece(this, child, status == KVWARN_NOT_FOUND ? KVNOERROR : status, piece,
                                     &gathered);
    }
    // Too much text is only a warning: what was gathered so far is delivered along with it. On
    // other failures the caller's string is not assigned here.
    if (status != KVNOERROR && status != KVWARN_TOO_MUCH_TEXT)
        return status;
    *text = KVString(reinterpret_cast<const int *>(gathered.data()), static_cast<uint32_t>(gathered.size()));
    return status;
}

KVSTATUS KVTableCellBody::GetText(const KVRTCursor &start, const KVRTCursor &end, KVString *text) const {
    try {
        KVRTObject first, last;
        KVSTATUS status =
            KVTableBody::TextRange(this, start, end, text, KVERR_INVALID_PARAMETER, &first, &last);
        if (status != KVNOERROR)
            return status == KVWARN_NOT_FOUND ? KVNOERROR : KVReturnError(status);
        // The cell's content begins after its first new paragraph; a cell
        // without one has none (as its whole text).
        uint32_t content = 0;
        // Stops at the first new paragraph. The increment after the loop steps past it, so a
        // paragraph that is the last child and a missing paragraph both end as no content.
        while (content < GetChildCount() && !GetChild(content)->IsType(KVRTTYPE_NEWPARAGRAPH))
            ++content;
        if (++content >= GetChildCount())
            return KVNOERROR;
        const KVRTObject firstContent(GetChild(content));
        // A range starting inside the content needs no special care and goes to the container.
        if (!first.IsLeftOf(firstContent))
            return KVRTContainerBody::GetText(start, end, text);
        // The range begins before the cell's content: from its first element.
        if (!last.IsNull() && last.IsLeftOf(firstContent))
            return KVNOERROR;
        // Moves the start to the cell's own cursor, so the opening paragraph adds no line feed,
        // just as in the whole text.
        KVRTCursor from;
        status = GetCursor(&from);
        if (status != KVNOERROR)
            return status == KVWARN_NOT_FOUND ? status : KVReturnError(status);
        return KVRTContainerBody::GetText(from, end, text);
    } catch (KVSTATUS thrown) {
        // The cursor and child calls above may throw; callers of this method get a status instead.
        return KVReturnError(thrown);
    }
}

// --- Saving --------------------------------------------------------------------------------------

uint32_t KVTableCellBody::GetSize() const {
    // The sum is kept in 64 bits so that a total beyond 32 bits is seen and refused below instead
    // of wrapping to a small size.
    uint64_t size = KVRTContainerBody::GetSize();
    if (GetUseCDRecords())
        return static_cast<uint32_t>(size);
    for (const KVRTObjectBody *extra : extras_)
        if (extra != nullptr)
            size += extra->GetSize();
    // The table's row height and timer records are saved inside its cells, the first in the first
    // cell and the second in the last, so they count there. Update places them under the same
    // conditions.
    const KVTableBody *table = GetTableBody();
    if (table != nullptr && table->GetTableRowHeightRecord() != nullptr && IsFirstCell())
        size += table->GetTableRowHeightRecord()->GetSize();
    if (table != nullptr && table->GetTimerInfoRecord() != nullptr && IsLastCell())
        size += table->GetTimerInfoRecord()->GetSize();
    if (size > 0xFFFFFFFFu)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return static_cast<uint32_t>(size);
}

// Writes the cell's own record, its children, the row height record in the first cell, the slots
// in order, the name record and the timer record in the last cell. Each step runs only if the ones
// before it succeeded.
KVSTATUS KVTableCellBody::Update(KVRTOutputStream &out) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // In this state the base class writes the cell, and none of the pieces below are visited.
    if (GetUseCDRecords())
        return KVRTObjectBody::Update(out);
    KVSTATUS status = WriteOwnRecord(out);
    for (uint32_t i = 0; status == KVNOERROR && i < GetChildCount(); ++i)
        status = GetChild(i)->Update(out);
    KVTableBody *table = GetTableBody();
    if (status == KVNOERROR && table != nullptr && table->GetTableRowHeightRecord() != nullptr &&
        IsFirstCell())
        status = table->GetTableRowHeightRecord()->Update(out);
    for (uint32_t slot = 0; status == KVNOERROR && slot < kSlots; ++slot)
        if (extras_[slot] != nullptr)
            status = extras_[slot]->Update(out);
    if (status == KVNOERROR && GetIDNameRecord() != nullptr)
        status = GetIDNameRecord()->Update(out);
    if (status == KVNOERROR && table != nullptr && table->GetTimerInfoRecord() != nullptr && IsLastCell())
        status = table->GetTimerInfoRecord()->Update(out);
    // The mark is cleared only after everything was written, and not for a stream that keeps
    // marks. A failed save therefore leaves the cell dirty.
    if (status == KVNOERROR && !out.KeepsMarks())
        KVRTObjectBody::SetDirty(0);
    return status;
}

KVRTObjectBody *KVTableCellBody::Clone() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    // The pointer frees the half-made copy if one of the copying steps throws; on success it is
    // released to the caller.
    std::unique_ptr<KVTableCellBody> copy(new KVTableCellBody());
    CopyContentInto(copy.get());
    copy->CopyPlaceAndRecordsFrom(*this);
    return copy.release();
}

// Clones each record, so that the two cells do not share one. A slot that is empty in the source
// is skipped and keeps what it holds here.
void KVTableCellBody::CopyPlaceAndRecordsFrom(const KVTableCellBody &source) {
    row_ = source.row_;
    column_ = source.column_;
    for (uint32_t slot = 0; slot < kSlots; ++slot)
        if (source.extras_[slot] != nullptr) {
            // The handle holds the clone until the slot does.
            KVRTObject record(source.extras_[slot]->Clone());
            KVRTHoldRecord(&extras_[slot], record.GetRTObjectBody());
        }
}

KVSTATUS KVTableCellBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS option) {
    const auto *cell = dynamic_cast<const KVTableCellBody *>(source);
    if (cell == nullptr || !source->IsType(KVRTTYPE_TABLECELL))
        return KVReturnError(KVERR_OBJECT_IS_NOT_TABLECELL);
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // A cell cannot be copied onto itself.
    if (source == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        // Place and records are taken over before the content. If copying the content fails, they
        // have already changed.
        CopyPlaceAndRecordsFrom(*cell);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVRTContainerBody::CopyRTObject(source, option);
}

// --- Handle --------------------------------------------------------------------------------------

KVTableCell::KVTableCell(KVTableCellBody *body) : KVRTContainer(KVRTObject(body)) {}

void KVTableCell::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVTableCell::ValidateRTType(const KVRTObjectBody *body) const {
    // A null body passes, because an empty handle is allowed; its use is caught later by
    // GetTableCellBody.
    if (body != nullptr && !body->IsType(KVRTTYPE_TABLECELL))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

// Throws for an empty handle. Forwards that return a status therefore test the handle themselves
// first, while the others let this exception through. The cast relies on ValidateRTType keeping
// other types out.
KVTableCellBody *KVTableCell::GetTableCellBody() const {
    if (GetRTObjectBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return static_cast<KVTableCellBody *>(GetRTObjectBody());
}

KVSTATUS KVTableCell::GetTable(KVTable *table) const {
    if (table == nullptr)
        return KVReturnError(KVERR_ARGUMENT_CANNOT_BE_NULL);
    // The output is assigned before the test below, so a cell outside a table leaves the caller
    // with an empty table handle and an error.
    KVTableBody *body = GetTableCellBody()->GetTableBody();
    *table = KVTable(body);
    if (body == nullptr)
        return KVReturnError(KVERR_TABLECELL_PARENT_NOT_TABLE);
    return KVNOERROR;
}

KVTableCell &KVTableCell::operator=(KVTableCellBody *body) {
    KVRTObject::operator=(body);
    return *this;
}

// This and the next two setters return nothing, so an empty handle can only be reported by the
// exception from GetTableCellBody.
void KVTableCell::SetCDTableCellColumnSpan(uint8_t span) {
    GetTableCellBody()->SetCDTableCellColumnSpan(span);
}

void KVTableCell::SetCDTableCellRowSpan(uint8_t span) {
    GetTableCellBody()->SetCDTableCellRowSpan(span);
}

void KVTableCell::SetCDTableCellFlags(uint8_t flags) {
    GetTableCellBody()->SetCDTableCellFlags(flags);
}

KVSTATUS KVTableCell::GetHTMLTags(KVHTMLTags *tags) const {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableCellBody()->GetHTMLTags(tags);
}

KVSTATUS KVTableCell::SetHTMLTags(const KVHTMLTags &tags) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // The signature tells the shared tag code which kind of name record belongs to a cell.
    return GetTableCellBody()->SetHTMLTags(tags, SIG_CD_CELLIDNAME);
}

KVSTATUS KVTableCell::GetCDTableCell(CDTABLECELL *cell) const {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableCellBody()->GetCDTableCell(cell);
}

KVSTATUS KVTableCell::SetBackgroundColor(const KVColor &color) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableCellBody()->SetBackgroundColor(color);
}

KVSTATUS KVTableCell::GetGradientColor(KVColor *color) const {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableCellBody()->GetGradientColor(color);
}

KVSTATUS KVTableCell::SetGradientColor(const KVColor &color) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableCellBody()->SetGradientColor(color);
}

// The Append forwards do not test the handle: an empty one throws here although they return a
// status.
KVSTATUS KVTableCell::Append(const KVString &text, int paragraphs) {
    return GetTableCellBody()->Append(text, paragraphs);
}

KVSTATUS KVTableCell::Append(const KVRichText &richText) {
    return GetTableCellBody()->Append(richText);
}

KVSTATUS KVTableCell::Append(const KVRTObject &object, KVRTObject *inserted) {
    return GetTableCellBody()->Append(object, inserted);
}

// --- Merging, labels, transition and alignment ---------------------------------------------------

namespace {
// These two type numbers are given to label and transition records when SlotRecord makes them.
constexpr KVRTTYPE kTableLabelType = 94;
constexpr KVRTTYPE kTransitionType = 96;
// Row and tab labels use the same record layout; this number in its flags tells them apart.
constexpr WORD kRowLabelKind = 1;
constexpr WORD kTabLabelKind = 2;
// Used by SetTransitionEffect for a table that has no row interval yet.
constexpr uint32_t kDefaultTransitionInterval = 2000;

// A record object of a cell slot, made when the slot is empty.
KVRTObjectBody *SlotRecord(KVRTObjectBody **slot, uint16_t signature, KVRTTYPE type) {
    // A record already in the slot is returned as it is, and the signature and type are then not
    // used. The slot holds the record, so the pointer is good only while the slot keeps it.
    if (*slot == nullptr) {
        KVRTObject record(new KVRTObjectBody(signature));
        record.GetRTObjectBody()->SetRTType(type);
        KVRTHoldRecord(slot, record.GetRTObjectBody());
    }
    return *slot;
}
} // namespace

int KVTableCellBody::IsCellMerged() const {
    // The cell at the lower right of a region, which carries the spans, has neither flag and so
    // answers no here. GetMergeBoundaries recognizes it by its spans.
    return (ReadCell(this).Flags & (KVTABLECELL_FLAG_HMERGED | KVTABLECELL_FLAG_VMERGED)) != 0;
}

int KVTableCellBody::IsCellMergedHorizontally() const {
    return (ReadCell(this).Flags & KVTABLECELL_FLAG_HMERGED) != 0;
}

int KVTableCellBody::IsCellMergedVertically() const {
    return (ReadCell(this).Flags & KVTABLECELL_FLAG_VMERGED) != 0;
}

KVSTATUS KVTableCellBody::GetMergeBoundaries(uint32_t *startRow, uint32_t *startColumn, uint32_t *endRow,
                                             uint32_t *endColumn) const {
    // A cell that lies nowhere gets a warning, one inside something other than a table an error.
    if (GetParentBody() == nullptr)
        return KVWARN_NOT_FOUND;
    const KVTableBody *table = GetTableBody();
    if (table == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // Down the column while the cells lie above the region's last row, then
    // right along that row while they lie left of the merge cell.
    CDTABLECELL cell = {};
    // Example: rows 1 to 2 and columns 0 to 1 are merged, with spans of 2 in cell (2, 1). From
    // cell (1, 0) the vertical flag leads to row 2, and the horizontal flag of (2, 0) then leads
    // to column 1.
    uint32_t row = row_;
    for (; row < table->GetRowCount(); ++row) {
        KVSTATUS status = table->GetTableCell(row, column_)->GetCDTableCell(&cell);
        if (status != KVNOERROR)
            return KVReturnError(status);
        if (!(cell.Flags & KVTABLECELL_FLAG_VMERGED))
            break;
    }
    // Flags running past the last row describe no region a merge writes.
    if (row >= table->GetRowCount())
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    uint32_t column = column_;
    for (; column < table->GetColumnCount(); ++column) {
        KVSTATUS status = table->GetTableCell(row, column)->GetCDTableCell(&cell);
        if (status != KVNOERROR)
            return KVReturnError(status);
        if (!(cell.Flags & KVTABLECELL_FLAG_HMERGED))
            break;
    }
    if (column >= table->GetColumnCount())
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    // The last cell read is the merge cell, so its spans count back from the end: row 2 with span
    // 2 gives 2 + 1 - 2 = 1. A span reaching above the table is cut off at 0.
    const uint32_t firstRow = row + 1 > cell.RowSpan ? row + 1 - cell.RowSpan : 0;
    const uint32_t firstColumn = column + 1 > cell.ColumnSpan ? column + 1 - cell.ColumnSpan : 0;
    if (startRow != nullptr)
        *startRow = firstRow;
    if (startColumn != nullptr)
        *startColumn = firstColumn;
    if (endRow != nullptr)
        *endRow = row;
    if (endColumn != nullptr)
        *endColumn = column;
    // The outputs are filled in this case too: a region of one cell reports its own row and column
    // with the warning.
    return firstRow == row && firstColumn == column ? KVWARN_CELL_NOT_MERGED : KVNOERROR;
}

KVString KVTableCellBody::ReadLabel(Slot slot) const {
    // A label never set reads as empty text; a label record that cannot be read throws.
    if (extras_[slot] == nullptr)
        return KVString("");
    CDTABLELABEL label = {};
    KVRTThrowIfFailed(extras_[slot]->ReadODS(ODS_CDTABLELABEL, &label, 0, 1));
    // A stored label need not end inside its field.
    uint32_t length = 0;
    while (length < sizeof(label.Label) && label.Label[length] != '\0')
        ++length;
    return KVString(label.Label, length);
}

KVString KVTableCellBody::GetRowLabel() const {
    return ReadLabel(kRowLabel);
}

KVString KVTableCellBody::GetTabLabel() const {
    return ReadLabel(kTabLabel);
}

// The text must already be known to fit the label field: the copy below has no limit of its own,
// and both public setters check the length first.
KVSTATUS KVTableCellBody::WriteLabel(Slot slot, const KVString &text) {
    // Zeroing the structure pads a short label with zero bytes, which is where ReadLabel stops.
    CDTABLELABEL label = {};
    label.Header.Signature = SIG_CD_TABLELABEL;
    label.Header.Length = static_cast<WORD>(ODSLength(ODS_CDTABLELABEL));
    memcpy(label.Label, text.GetTextPtr(), text.GetByteCount());
    label.Flags = slot == kTabLabel ? kTabLabelKind : kRowLabelKind;
    KVRTObjectBody *record = SlotRecord(&extras_[slot], SIG_CD_TABLELABEL, kTableLabelType);
    KVSTATUS status = record->WriteODS(ODS_CDTABLELABEL, &label, 0, label.Header.Length, 1);
    if (status != KVNOERROR)
        return KVReturnError(status);
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVTableCellBody::SetRowLabel(const KVString &label) {
    // Counts bytes, not characters, because the field has a fixed size in bytes.
    if (label.GetByteCount() > KVTABLELABEL_MAX_BYTES)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    return WriteLabel(kRowLabel, label);
}

KVSTATUS KVTableCellBody::SetTabLabel(const KVString &label) {
    if (label.GetByteCount() > KVTABLELABEL_MAX_BYTES)
        return KVReturnError(KVERR_STRING_TOO_LONG);
    // The row label needs no table, but tabs are a setting of the whole table, so the cell must
    // lie in one.
    if (GetParentBody() == nullptr)
        return KVWARN_NOT_FOUND;
    KVTableBody *table = GetTableBody();
    if (table == nullptr)
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    // The setting lives in the record before the table's begin, which has to be there before it
    // can be read below.
    KVSTATUS status = table->RequirePreTableBeginRecord();
    if (status != KVNOERROR)
        return status;
    KVRTObjectBody *preTable = table->GetPreTableBeginRecord();
    if (preTable == nullptr)
        return KVReturnError(KVERR_INVALID_TABLE_FORMAT);
    // A table showing one row at a time by number shows tabs once a row
    // has a label.
    CDPRETABLEBEGIN pre = {};
    if ((status = preTable->ReadODS(ODS_CDPRETABLEBEGIN, &pre, 0, 1)) != KVNOERROR)
        return KVReturnError(status);
    // Only type 1 is turned into 4; tables with another viewer type keep it. This happens before
    // the label is written, so a failure there leaves the table already changed.
    if (pre.ViewerType == 1) {
        pre.ViewerType = 4;
        if ((status = preTable->WriteODS(ODS_CDPRETABLEBEGIN, &pre, 0, pre.Header.Length, 1)) != KVNOERROR)
            return KVReturnError(status);
    }
    return WriteLabel(kTabLabel, label);
}

KVTRANSITIONEFFECT KVTableCellBody::GetTransitionEffect() const {
    // A cell without a transition record simply has no effect. A record with a value out of range
    // throws, so callers never receive an unknown effect.
    if (extras_[kTransition] == nullptr)
        return KVTRANSITIONEFFECT_NONE;
    CDTRANSITION transition = {};
    KVRTThrowIfFailed(extras_[kTransition]->ReadODS(ODS_CDTRANSITION, &transition, 0, 1));
    if (transition.Transition < 1 || transition.Transition > KVTRANSITIONEFFECT_LAST)
        throw KVSTATUS(KVERR_INVALID_TRANS_EFFECT);
    return transition.Transition;
}

KVSTATUS KVTableCellBody::SetTransitionEffect(KVTRANSITIONEFFECT effect) {
    // An effect the getter would refuse is not stored.
    if (effect < 1 || effect > KVTRANSITIONEFFECT_LAST)
        return KVReturnError(KVERR_INVALID_TRANS_EFFECT);
    if (GetParentBody() == nullptr)
        return KVWARN_NOT_FOUND;
    KVTableBody *table = GetTableBody();
    if (table == nullptr || table->GetPreTableBeginRecord() == nullptr)
        return KVReturnError(KVERR_INVALID_TABLE_FORMAT);
    // Transitions play as the rows rotate: a table without a rotation gets
    // one.
    if (table->GetTimerInfoRecord() == nullptr)
        table->SetRowTimeInterval(kDefaultTransitionInterval);
    // Built from zero each time, so an earlier transition in this cell is replaced in full and not
    // merged with the new one.
    CDTRANSITION transition = {};
    transition.Header.Signature = SIG_CD_TRANSITION;
    transition.Header.Length = static_cast<WORD>(ODSLength(ODS_CDTRANSITION));
    transition.Transition = static_cast<WORD>(effect);
    KVRTObjectBody *record = SlotRecord(&extras_[kTransition], SIG_CD_TRANSITION, kTransitionType);
    KVSTATUS status = record->WriteODS(ODS_CDTRANSITION, &transition, 0, transition.Header.Length, 1);
    if (status != KVNOERROR)
        return KVReturnError(status);
    SetDirty(1);
    return KVNOERROR;
}

KVCELLALIGNMENT KVTableCellBody::GetVerticalAlignment() const {
    const uint8_t flags = ReadCell(this).Flags;
    // The first flag wins should both be set; neither means alignment 0.
    if (flags & KVTABLECELL_FLAG_VALIGN1)
        return 1;
    return (flags & KVTABLECELL_FLAG_VALIGN2) ? 2 : 0;
}

KVSTATUS KVTableCellBody::SetVerticalAlignment(KVCELLALIGNMENT alignment) {
    CDTABLECELL cell = {};
    KVSTATUS status = GetCDTableCell(&cell);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Both flags are cleared before one is set, or the getter could go on reporting the old
    // alignment. A value other than 1 and 2 leaves both off and is stored as 0.
    cell.Flags &= static_cast<uint8_t>(~(KVTABLECELL_FLAG_VALIGN1 | KVTABLECELL_FLAG_VALIGN2));
    if (alignment == 1)
        cell.Flags |= KVTABLECELL_FLAG_VALIGN1;
    else if (alignment == 2)
        cell.Flags |= KVTABLECELL_FLAG_VALIGN2;
    return SetCDRecord(cell);
}

// This and the three forwards below turn an empty handle into a status before the body is asked.
KVSTATUS KVTableCell::GetMergeBoundaries(uint32_t *startRow, uint32_t *startColumn, uint32_t *endRow,
                                         uint32_t *endColumn) const {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableCellBody()->GetMergeBoundaries(startRow, startColumn, endRow, endColumn);
}

KVSTATUS KVTableCell::SetTransitionEffect(KVTRANSITIONEFFECT effect) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableCellBody()->SetTransitionEffect(effect);
}

KVSTATUS KVTableCell::SetColorStyle(KVCELLCOLORSTYLE style) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableCellBody()->SetColorStyle(style);
}

KVSTATUS KVTableCell::SetVerticalAlignment(KVCELLALIGNMENT alignment) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableCellBody()->SetVerticalAlignment(alignment);
}

// --- Background image ----------------------------------------------------------------------------

namespace {
// Used for the resource and for the slot record that stores it, so the two agree.
constexpr uint16_t kCellResourceSignature = 0xFF78;
// HasImage compares with this class, so a resource written with another one would not count as an
// image.
constexpr uint16_t kImageResourceClass = 19;
constexpr KVRTTYPE kBackgroundDataType = 99;
// The stored code of each placement (by placement value, 1 to 6).
constexpr uint8_t kPlacementCodes[7] = {0, 6, 1, 2, 3, 5, 4};

// A resource record naming an image element, without its name yet.
KVResource ImageResource() {
    // Sets the type and class that HasImage looks for. The name stays empty until a setter fills
    // it.
    KVResource resource(kCellResourceSignature);
    resource.SetResourceType(KVRESOURCE_NAMEDELEMENT);
    resource.SetResourceClass(kImageResourceClass);
    TIMEDATE replica = {};
    TimeConstant(TIMEDATE_MINIMUM, &replica);
    resource.SetNamedElementReplicaID(replica);
    return resource;
}

// The cell's resource record loaded; FALSE without one or when it cannot
// be read.
bool LoadImage(KVRTObjectBody *record, KVResource *resource) {
    // The yes-or-no getters use this, so a damaged record reads as no image instead of throwing.
    // LoadImageName reports such failures.
    if (record == nullptr)
        return false;
    try {
        return resource->Load(KVRTObject(record)) == KVNOERROR;
    } catch (KVSTATUS) {
        return false;
    }
}
} // namespace

// Either half can be left out: a null resource keeps the stored image, a code of 0 keeps the
// stored placement.
KVSTATUS KVTableCellBody::SetCellResourceData(KVResource *resource, uint32_t code) {
    KVSTATUS status = KVNOERROR;
    if (resource != nullptr) {
        KVRTObject record(SlotRecord(&extras_[kResource], kCellResourceSignature, KVRTTYPE_RESOURCE));
        if ((status = resource->Update(&record)) != KVNOERROR)
            return status;
    }
    if (code != 0) {
        CDBACKGROUNDDATA data = {};
        KVRTObjectBody *stored = extras_[kBackground];
        // An existing record is read first so that its other fields survive; only the repeat code
        // is replaced.
        if (stored != nullptr && (status = stored->ReadODS(ODS_CDBACKGROUNDDATA, &data, 0, 1)) != KVNOERROR)
            return KVReturnError(status);
        if (stored == nullptr) {
            data.Header.Signature = SIG_CD_BACKGROUNDDATA;
            data.Header.Length = static_cast<WORD>(ODSLength(ODS_CDBACKGROUNDDATA));
        }
        data.Repeat = static_cast<BYTE>(code);
        KVRTObject record(stored != nullptr ? stored : new KVRTObjectBody(SIG_CD_BACKGROUNDDATA));
        if (stored == nullptr)
            record.GetRTObjectBody()->SetRTType(kBackgroundDataType);
        if ((status = record.GetRTObjectBody()->WriteODS(ODS_CDBACKGROUNDDATA, &data, 0, 0, 1)) != KVNOERROR)
            return KVReturnError(status);
        // A new record enters the slot only after it has been written without error.
        KVRTHoldRecord(&extras_[kBackground], record.GetRTObjectBody());
    }
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVTableCellBody::SetImage(const KVImageResource &image) {
    KVString name;
    try {
        // Only the file name is taken from the image; the cell stores a reference by name, not the
        // picture.
        name = image.GetImageFilename();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return SetImageNameString(name);
}

// A new image resource named by the setter, stored with the placement
// back at 2.
template <class Name> KVSTATUS KVTableCellBody::StoreImage(Name name) {
    try {
        KVResource resource = ImageResource();
        // The name is set before any slot is touched, so an exception from the setter leaves the
        // cell as it was.
        name(resource);
        // Placement 2 is stored as code 1. An earlier placement is lost, so SetImagePlacement has
        // to be called after the image is set.
        KVSTATUS status = SetCellResourceData(&resource, kPlacementCodes[2]);
        return status == KVNOERROR ? status : KVReturnError(status);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

KVSTATUS KVTableCellBody::SetImageNameString(const KVString &name) {
    return StoreImage([&](KVResource &resource) { resource.SetNamedElementName(name); });
}

KVSTATUS KVTableCellBody::SetImageNameFormula(const KVFormula &formula) {
    return StoreImage([&](KVResource &resource) { resource.SetNamedElementFormula(formula); });
}

KVSTATUS KVTableCellBody::SetImagePlacement(KVCELLIMAGEPLACEMENT placement) {
    // Placement 0 has no code of its own; the bounds also keep the index inside the code table.
    if (placement == 0 || placement > 6)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        KVResource resource = ImageResource();
        // A placement may be set before the image. The cell then gets a resource without a name,
        // while an existing one is left alone so that its name is kept. Placement 6 is stored as
        // code 4.
        KVSTATUS status = SetCellResourceData(extras_[kResource] == nullptr ? &resource : nullptr,
                                              kPlacementCodes[placement]);
        return status == KVNOERROR ? status : KVReturnError(status);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

KVCELLIMAGEPLACEMENT KVTableCellBody::GetImagePlacement() const {
    if (extras_[kBackground] == nullptr)
        throw KVSTATUS(KVERR_TABLECELL_NO_IMAGE_PLACEMENT);
    CDBACKGROUNDDATA data = {};
    KVRTThrowIfFailed(extras_[kBackground]->ReadODS(ODS_CDBACKGROUNDDATA, &data, 0, 1));
    // Searches the table backwards from code to placement: code 4 gives 6, code 6 gives 1. A code
    // that is not in the table gives 0.
    for (KVCELLIMAGEPLACEMENT placement = 1; placement <= 6; ++placement)
        if (kPlacementCodes[placement] == data.Repeat)
            return placement;
    return 0;
}

int KVTableCellBody::HasImage() const {
    KVResource resource;
    // Type and class decide; the name is not looked at, so this alone does not prove that a name
    // was set.
    return LoadImage(extras_[kResource], &resource) &&
           resource.GetResourceType() == KVRESOURCE_NAMEDELEMENT &&
           resource.GetResourceClass() == kImageResourceClass;
}

int KVTableCellBody::IsImageNameFormula() const {
    KVResource resource;
    // A resource without a name answers no both here and in IsImageNameString, so one being false
    // does not make the other true.
    return LoadImage(extras_[kResource], &resource) && resource.GetNamedElementNameLength() != 0 &&
           resource.IsNamedElementNameFormula();
}

int KVTableCellBody::IsImageNameString() const {
    KVResource resource;
    return LoadImage(extras_[kResource], &resource) && resource.GetNamedElementNameLength() != 0 &&
           !resource.IsNamedElementNameFormula();
}

// Shared by both name getters. The output pointer is only tested for null, which is why it can be
// untyped; the callers fill it from the loaded resource.
KVSTATUS KVTableCellBody::LoadImageName(const void *out, int formula, KVResource *resource) const {
    if (out == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (extras_[kResource] == nullptr)
        return KVReturnError(KVERR_TABLECELL_NO_IMAGE);
    try {
        KVSTATUS status = resource->Load(KVRTObject(extras_[kResource]));
        if (status != KVNOERROR)
            return KVReturnError(status);
        // A name of the other kind is an answer about the cell, not a
        // failure: it is returned as it is and never thrown.
        if (!resource->IsNamedElementNameFormula() != !formula)
            return formula ? KVERR_TABLECELL_IMAGE_NAME_STRING : KVERR_TABLECELL_IMAGE_NAME_FORMULA;
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

KVSTATUS KVTableCellBody::GetImageNameFormula(KVFormula *formula) const {
    KVResource resource;
    // The 1 asks for a formula. The caller's object is assigned only on success, so a cell named
    // by a string leaves it unchanged.
    KVSTATUS status = LoadImageName(formula, 1, &resource);
    if (status == KVNOERROR)
        *formula = resource.GetNamedElementFormula();
    return status;
}

KVSTATUS KVTableCellBody::GetImageNameString(KVString *name) const {
    KVResource resource;
    // The 0 asks for a plain string; a name given by a formula comes back as its own status.
    KVSTATUS status = LoadImageName(name, 0, &resource);
    if (status == KVNOERROR)
        *name = resource.GetNamedElementName();
    return status;
}

// Handle forwards that answer KVERR_OBJECT_NOT_INITIALIZED for an empty
// handle.
KVSTATUS KVTableCell::GetImageNameFormula(KVFormula *formula) const {
    // The body is reached only when the handle is filled, so these forwards do not run into the
    // exception from GetTableCellBody.
    return GetRTObjectBody() == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                                        : GetTableCellBody()->GetImageNameFormula(formula);
}

KVSTATUS KVTableCell::GetImageNameString(KVString *name) const {
    return GetRTObjectBody() == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                                        : GetTableCellBody()->GetImageNameString(name);
}

KVSTATUS KVTableCell::SetImage(const KVImageResource &image) {
    return GetRTObjectBody() == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                                        : GetTableCellBody()->SetImage(image);
}

KVSTATUS KVTableCell::SetImageNameFormula(const KVFormula &formula) {
    return GetRTObjectBody() == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                                        : GetTableCellBody()->SetImageNameFormula(formula);
}

KVSTATUS KVTableCell::SetImageNameString(const KVString &name) {
    return GetRTObjectBody() == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                                        : GetTableCellBody()->SetImageNameString(name);
}

KVSTATUS KVTableCell::SetImagePlacement(KVCELLIMAGEPLACEMENT placement) {
    return GetRTObjectBody() == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                                        : GetTableCellBody()->SetImagePlacement(placement);
}
