// Tables: which rows they show (row display, rotation interval, row names
// and tab labels), their spacing, wrapping and row height, and the
// conversion of the handle's lengths.
#include <memory>

#include "folio/ods.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvapi/richtext/tables/kvrttabl.h"

namespace {
// Row display byte and flags of each display, 1 to 8.
struct RowDisplayForm {
    // Byte stored in the record's ViewerType. Displays 4 and 5 share the value 5 and differ only
    // in their flags.
    uint8_t viewer;
    uint32_t flags;
};
// Indexed by display minus 1, so the order of the rows matters. RowDisplayOf is the hand-written
// inverse and must change with this table: display 6 takes entry 5, {3, 0}, and case 3 there gives
// 6 back.
constexpr RowDisplayForm kRowDisplays[] = {
    {0, 0},
    {4, 0},
    {2, 0},
    {5, KVPRETABLE_FLAG_ROWDISPLAY},
    {5, KVPRETABLE_FLAG_ROWDISPLAY | KVPRETABLE_FLAG_ROWDISPLAY2},
    {3, 0},
    {6, 0},
    {1, 0},
};
constexpr KVTABLEROWDISPLAY kAllRows = 1;
constexpr KVTABLEROWDISPLAY kRotating = 3;

// Turns the stored viewer byte back into a display number. A byte outside 0 to 6 gives 0, a value
// SetRowDisplay refuses, so callers can tell it from a real display.
KVTABLEROWDISPLAY RowDisplayOf(const CDPRETABLEBEGIN &pre) {
    switch (pre.ViewerType) {
    case 0:
        return 1;
    case 1:
        return 8;
    case 2:
        return 3;
    case 3:
        return 6;
    case 4:
        return 2;
    case 5:
        // Viewer byte 5 stands for two displays; the second row-display flag alone tells 5 from 4.
        return (pre.Flags & KVPRETABLE_FLAG_ROWDISPLAY2) ? 5 : 4;
    case 6:
        return 7;
    default:
        return 0;
    }
}

// The row spacing word in force, by the flag that chooses between the
// pairs.
WORD &RowSpacingWord(CDTABLEBEGIN &begin) {
    // The result refers into the caller's structure, so it must not outlive that structure, and
    // assigning through it changes only the copy in memory until the record is written.
    return (begin.Flags & KVTABLE_FLAG_SPACING2) ? begin.V4VertInterCellSpace : begin.VertInterCellSpace;
}
} // namespace

// --- Pre-table begin record ------------------------------------------------------------------------

KVSTATUS KVTableBody::RequirePreTableBeginRecord() {
    if (preTable_ != nullptr)
        return KVNOERROR;
    // AddPreTableBeginRecord reports failure by throwing a status; it is turned into a returned
    // one here for the setters that answer with KVSTATUS.
    try {
        AddPreTableBeginRecord();
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

namespace {
// Needs a record: callers test preTable_ for null or go through OpenPreTable first.
KVSTATUS ReadPreTable(const KVRTObjectBody *preTable, CDPRETABLEBEGIN *pre) {
    return preTable->ReadODS(ODS_CDPRETABLEBEGIN, pre, 0, 1);
}
} // namespace

// First step of the setters that change the pre-table begin record: creates the record when the
// table has none, then reads it whole, so that WritePreTable can put it back with the untouched
// fields kept.
KVSTATUS KVTableBody::OpenPreTable(CDPRETABLEBEGIN *pre) {
    KVSTATUS status = RequirePreTableBeginRecord();
    if (status == KVNOERROR && (status = ReadPreTable(preTable_, pre)) != KVNOERROR)
        return KVReturnError(status);
    return status;
}

// The length comes from the structure's own header, so pre must have been filled by a read such as
// OpenPreTable's, not built from zeros.
KVSTATUS KVTableBody::WritePreTable(const CDPRETABLEBEGIN &pre) {
    return preTable_->WriteODS(ODS_CDPRETABLEBEGIN, &pre, 0, pre.Header.Length, 1);
}

// --- Row display ---------------------------------------------------------------------------------

KVTABLEROWDISPLAY KVTableBody::GetRowDisplay() const {
    // A table without the record shows all its rows. Reading does not create the record.
    if (preTable_ == nullptr)
        return kAllRows;
    CDPRETABLEBEGIN pre = {};
    KVRTThrowIfFailed(ReadPreTable(preTable_, &pre));
    return RowDisplayOf(pre);
}

KVSTATUS KVTableBody::SetRowDisplay(KVTABLEROWDISPLAY display) {
    CDPRETABLEBEGIN pre = {};
    KVSTATUS status = OpenPreTable(&pre);
    if (status != KVNOERROR)
        return status;
    // The range must hold before the table lookup below, which subtracts 1 from an unsigned
    // number: 0 would wrap far past the end.
    if (display < 1 || display > 8)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    const RowDisplayForm &form = kRowDisplays[display - 1];
    // Both row-display flags are cleared before the new ones go in, so a change from display 5 to
    // 4 loses the second flag. The other flags of the record stay as they were.
    pre.Flags = (pre.Flags & ~(KVPRETABLE_FLAG_ROWDISPLAY | KVPRETABLE_FLAG_ROWDISPLAY2)) | form.flags;
    pre.ViewerType = form.viewer;
    if ((status = WritePreTable(pre)) != KVNOERROR)
        return KVReturnError(status);
    SetDirty(1);
    return KVNOERROR;
}

uint32_t KVTableBody::GetRowTimeInterval() const {
    // No timer record reads as interval 0.
    if (timer_ == nullptr)
        return 0;
    CDTIMERINFO timer = {};
    KVRTThrowIfFailed(timer_->ReadODS(ODS_CDTIMERINFO, &timer, 0, 1));
    return timer.Interval;
}

// Sets the interval in the timer record and, for displays 1 and 2, changes the table to display 3.
// Displays 3 to 8 keep their display and only gain a timer record if they have none.
KVSTATUS KVTableBody::SetRowTimeInterval(uint32_t interval) {
    CDPRETABLEBEGIN pre = {};
    KVSTATUS status = OpenPreTable(&pre);
    if (status != KVNOERROR)
        return status;
    const KVTABLEROWDISPLAY display = RowDisplayOf(pre);
    CDTIMERINFO timer = {};
    // Tables showing all rows or tabs start rotating them; a rotating table
    // keeps the rest of its timer record.
    const bool fresh = display == 1 || display == 2 || timer_ == nullptr;
    if (display == 1 || display == 2) {
        // Only the viewer byte changes. For a table showing tabs it goes from 4 to 2, which
        // RowDisplayOf then reads as 3.
        pre.ViewerType = kRowDisplays[kRotating - 1].viewer;
        if ((status = WritePreTable(pre)) != KVNOERROR)
            return KVReturnError(status);
    }
    if (fresh) {
        timer.Header.Signature = SIG_CD_TIMERINFO;
        timer.Header.Length = static_cast<BYTE>(ODSLength(ODS_CDTIMERINFO));
        // The handle holds the new body until KVRTHoldRecord puts it in the timer_ slot, where it
        // takes the place of an earlier timer record.
        KVRTObject record(new KVRTObjectBody(SIG_CD_TIMERINFO));
        record.GetRTObjectBody()->SetRTType(KVRTTYPE_TIMERINFO);
        KVRTHoldRecord(&timer_, record.GetRTObjectBody());
    } else if ((status = timer_->ReadODS(ODS_CDTIMERINFO, &timer, 0, 1)) != KVNOERROR) {
        return KVReturnError(status);
    }
    timer.Interval = interval;
    // Serves both paths: it fills a new record for the first time or rewrites an existing one with
    // only the interval changed. The header length was set above or came with the read.
    if ((status = timer_->WriteODS(ODS_CDTIMERINFO, &timer, 0, timer.Header.Length, 1)) != KVNOERROR)
        return KVReturnError(status);
    SetDirty(1);
    return KVNOERROR;
}

KVString KVTableBody::GetRowName(uint32_t row) const {
    if (row >= rows_)
        throw KVSTATUS(KVERR_ROW_OUT_OF_RANGE);
    // A row's name is the row label of its cell in column 0. The row is checked first because the
    // lookup result is used without a test.
    return GetTableCell(row, 0)->GetRowLabel();
}

KVSTATUS KVTableBody::SetRowName(uint32_t row, KVString name) {
    if (row >= rows_)
        return KVReturnError(KVERR_ROW_OUT_OF_RANGE);
    return GetTableCell(row, 0)->SetRowLabel(name);
}

KVString KVTableBody::GetRowTabLabel(uint32_t row) const {
    if (row >= rows_)
        throw KVSTATUS(KVERR_ROW_OUT_OF_RANGE);
    return GetTableCell(row, 0)->GetTabLabel();
}

KVSTATUS KVTableBody::SetRowTabLabel(uint32_t row, const KVString &label) {
    if (row >= rows_)
        return KVReturnError(KVERR_ROW_OUT_OF_RANGE);
    if (label.IsNull())
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // The label is kept in the row's first cell, and that cell's method may also change the
    // table's pre-table begin record and row display.
    return GetTableCell(row, 0)->SetTabLabel(label);
}

// --- Spacing -------------------------------------------------------------------------------------

uint32_t KVTableBody::GetMaxColumnSpacing() const {
    // Keeps the division below from dividing by zero.
    if (columns_ == 0)
        return KVTABLE_MAX_HORIZCELLSPACE;
    const uint32_t least = KVTABLE_MIN_CELL_WIDTH * columns_;
    // What remains after giving each column its least width is shared out over two spacings per
    // column, rounded down: with 4 columns the remainder is divided by 8. The comparison comes
    // first because the unsigned subtraction would wrap when the columns alone use up the full
    // width.
    return least >= KVTABLE_MAX_RIGHTMARGIN ? 0 : (KVTABLE_MAX_RIGHTMARGIN - least) / (2 * columns_);
}

uint32_t KVTableBody::GetRowSpacing() const {
    CDTABLEBEGIN begin = {};
    KVRTThrowIfFailed(GetCDTableBegin(&begin));
    return RowSpacingWord(begin);
}

KVSTATUS KVTableBody::SetRowSpacing(uint32_t spacing) {
    // Checked before the value is narrowed to a WORD below.
    if (spacing > KVTABLE_MAX_VERTCELLSPACE)
        return KVReturnError(KVERR_INVALID_CELL_SPACE);
    CDTABLEBEGIN begin = {};
    KVSTATUS status = GetCDTableBegin(&begin);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Compares with the word in force, the one GetRowSpacing reports. An equal value writes
    // nothing and does not mark the table dirty.
    if (RowSpacingWord(begin) == spacing)
        return KVNOERROR;
    // The first word carries at least 60 for readers of the older pair.
    if (begin.Flags & KVTABLE_FLAG_SPACING2) {
        begin.V4VertInterCellSpace = static_cast<WORD>(spacing);
        // A spacing of 20 is stored as 20 in the V4 word and 60 here, and GetRowSpacing still
        // answers 20; a spacing of 100 is stored as 100 in both.
        begin.VertInterCellSpace = static_cast<WORD>(spacing < 60 ? 60 : spacing);
    } else {
        begin.VertInterCellSpace = static_cast<WORD>(spacing);
    }
    if ((status = WriteODS(ODS_CDTABLEBEGIN, &begin, 0, begin.Header.Length, 1)) != KVNOERROR)
        return KVReturnError(status);
    SetDirty(1);
    return KVNOERROR;
}

// --- Switches ------------------------------------------------------------------------------------

void KVTableBody::SetPreTableFlag(uint32_t flag, int on) {
    // Switching a flag off in a table without the record changes nothing, so no record is made for
    // it. Switching it on needs the record first.
    if (preTable_ == nullptr) {
        if (!on)
            return;
        AddPreTableBeginRecord();
    }
    CDPRETABLEBEGIN pre = {};
    KVRTThrowIfFailed(ReadPreTable(preTable_, &pre));
    const uint32_t flags = on ? (pre.Flags | flag) : (pre.Flags & ~flag);
    if (flags != pre.Flags) {
        pre.Flags = flags;
        KVRTThrowIfFailed(WritePreTable(pre));
    }
    SetDirty(1);
}

namespace {
// Answers 0 or 1 whatever the flag's bit is; a missing record counts as the flag being off, and a
// failed read is thrown.
int PreTableFlag(const KVRTObjectBody *preTable, uint32_t flag) {
    if (preTable == nullptr)
        return 0;
    CDPRETABLEBEGIN pre = {};
    KVRTThrowIfFailed(ReadPreTable(preTable, &pre));
    return (pre.Flags & flag) != 0;
}
} // namespace

int KVTableBody::GetUseR4Spacing() const {
    return PreTableFlag(preTable_, KVPRETABLE_FLAG_R4SPACING);
}

void KVTableBody::SetUseR4Spacing(int on) {
    SetPreTableFlag(KVPRETABLE_FLAG_R4SPACING, on);
}

int KVTableBody::GetWrapTextAroundTable() const {
    return PreTableFlag(preTable_, KVPRETABLE_FLAG_WRAPAROUND);
}

void KVTableBody::SetWrapTextAroundTable(int on) {
    SetPreTableFlag(KVPRETABLE_FLAG_WRAPAROUND, on);
}

// --- Wrapping between cells and row height -------------------------------------------------------

namespace {
uint16_t RowHeightOf(const KVRTObjectBody *record) {
    CDTABLEROWHEIGHT height = {};
    KVRTThrowIfFailed(record->ReadODS(ODS_CDTABLEROWHEIGHT, &height, 0, 1));
    return height.RowHeight;
}

// Rewrites the height of the record when it differs.
KVSTATUS WriteRowHeight(KVRTObjectBody *record, uint32_t height) {
    // Reads the record first so that its header and other fields survive the rewrite. An equal
    // height returns KVNOERROR without writing. Marking the table dirty is left to the callers,
    // which also keep the height within a WORD.
    CDTABLEROWHEIGHT value = {};
    KVSTATUS status = record->ReadODS(ODS_CDTABLEROWHEIGHT, &value, 0, 1);
    if (status != KVNOERROR || value.RowHeight == height)
        return status;
    value.RowHeight = static_cast<WORD>(height);
    return record->WriteODS(ODS_CDTABLEROWHEIGHT, &value, 0, 0, 1);
}
} // namespace

KVSTATUS KVTableBody::AddTableRowHeightRecord(uint16_t height) {
    CDTABLEROWHEIGHT record = {};
    record.Header.Signature = SIG_CD_TABLEROWHEIGHT;
    record.Header.Length = static_cast<BYTE>(ODSLength(ODS_CDTABLEROWHEIGHT));
    record.RowHeight = height;
    KVRTObject object(new KVRTObjectBody(SIG_CD_TABLEROWHEIGHT));
    object.GetRTObjectBody()->SetRTType(KVRTTYPE_TABLEROWHEIGHT);
    KVSTATUS status = object.GetRTObjectBody()->WriteODS(ODS_CDTABLEROWHEIGHT, &record, 0, 0, 1);
    // The slot is filled only after the write succeeded, so a failure leaves the table's earlier
    // row-height record in place.
    if (status == KVNOERROR) {
        KVRTHoldRecord(&rowHeight_, object.GetRTObjectBody());
        SetDirty(1);
    }
    return status;
}

int KVTableBody::GetWrapTextBetweenCells() const {
    CDTABLEBEGIN begin = {};
    KVRTThrowIfFailed(GetCDTableBegin(&begin));
    return (begin.Flags & KVTABLE_FLAG_WRAPBETWEENCELLS) != 0;
}

void KVTableBody::SetWrapTextBetweenCells(int on) {
    CDTABLEBEGIN begin = {};
    KVRTThrowIfFailed(GetCDTableBegin(&begin));
    const WORD flags = static_cast<WORD>(on ? (begin.Flags | KVTABLE_FLAG_WRAPBETWEENCELLS)
                                            : (begin.Flags & ~KVTABLE_FLAG_WRAPBETWEENCELLS));
    if (flags == begin.Flags)
        return;
    begin.Flags = flags;
    // The flag must be stored before the steps below: SetMinimumRowHeight reads the begin record
    // again and drops the row-height record for a minimum of 0 only when it finds wrapping off.
    KVRTThrowIfFailed(WriteODS(ODS_CDTABLEBEGIN, &begin, 0, begin.Header.Length, 1));
    if (on) {
        // The row-height record holds the wrapping height while wrapping
        // is on; the minimum stays in the pre-table begin record.
        if (rowHeight_ == nullptr)
            KVRTThrowIfFailed(AddTableRowHeightRecord(KVTABLE_DEF_WRAPHEIGHT));
        else
            KVRTThrowIfFailed(WriteRowHeight(rowHeight_, KVTABLE_DEF_WRAPHEIGHT));
    } else {
        // Without a pre-table begin record no minimum was kept: none.
        uint32_t minimum = 0;
        if (preTable_ != nullptr) {
            CDPRETABLEBEGIN pre = {};
            KVRTThrowIfFailed(ReadPreTable(preTable_, &pre));
            minimum = pre.MinRowHeight;
        }
        // Gives the row-height record back to the minimum. With 300 kept in the pre-table begin
        // record it is rewritten from the wrapping height to 300; with 0 it is removed.
        KVSTATUS status = SetMinimumRowHeight(minimum);
        if (status != KVNOERROR)
            throw status;
    }
    SetDirty(1);
}

uint32_t KVTableBody::GetWrapTextBetweenCellsHeight() const {
    if (!GetWrapTextBetweenCells())
        return 0;
    return rowHeight_ == nullptr ? KVTABLE_DEF_WRAPHEIGHT : RowHeightOf(rowHeight_);
}

// Setting a wrapping height also turns wrapping on. The minimum in the pre-table begin record is
// not touched, so it can return when wrapping is switched off.
KVSTATUS KVTableBody::SetWrapTextBetweenCellsHeight(uint32_t height) {
    if (height > KVTABLE_MAX_ROWHEIGHT)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    CDTABLEBEGIN begin = {};
    KVSTATUS status = GetCDTableBegin(&begin);
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (!(begin.Flags & KVTABLE_FLAG_WRAPBETWEENCELLS)) {
        begin.Flags |= KVTABLE_FLAG_WRAPBETWEENCELLS;
        if ((status = WriteODS(ODS_CDTABLEBEGIN, &begin, 0, begin.Header.Length, 1)) != KVNOERROR)
            return KVReturnError(status);
    }
    if (rowHeight_ == nullptr)
        return AddTableRowHeightRecord(static_cast<uint16_t>(height));
    status = WriteRowHeight(rowHeight_, height);
    // AddTableRowHeightRecord marks the table dirty itself; WriteRowHeight does not, so this path
    // has to.
    if (status == KVNOERROR)
        SetDirty(1);
    return status;
}

uint32_t KVTableBody::GetMinimumRowHeight() const {
    // While wrapping is on, the row-height record holds the wrapping height and must not be
    // reported as a minimum.
    if (GetWrapTextBetweenCells())
        return 0;
    if (rowHeight_ != nullptr)
        return RowHeightOf(rowHeight_);
    if (preTable_ == nullptr)
        return 0;
    CDPRETABLEBEGIN pre = {};
    KVRTThrowIfFailed(ReadPreTable(preTable_, &pre));
    return pre.MinRowHeight;
}

// Stores the minimum in the pre-table begin record and, unless wrapping keeps it, in the
// row-height record. A height other than 0 switches wrapping off; 0 leaves wrapping as it is.
KVSTATUS KVTableBody::SetMinimumRowHeight(uint32_t height) {
    if (height > KVTABLE_MAX_ROWHEIGHT)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    CDPRETABLEBEGIN pre = {};
    KVSTATUS status = OpenPreTable(&pre);
    if (status != KVNOERROR)
        return status;
    if (pre.MinRowHeight != height) {
        pre.MinRowHeight = static_cast<WORD>(height);
        if ((status = WritePreTable(pre)) != KVNOERROR)
            return KVReturnError(status);
    }
    CDTABLEBEGIN begin = {};
    if ((status = GetCDTableBegin(&begin)) != KVNOERROR)
        return KVReturnError(status);
    SetDirty(1);
    if (height == 0) {
        // With wrapping on, the record holds the wrapping height and stays. The 0 stored above
        // then makes SetWrapTextBetweenCells remove it when wrapping is switched off.
        if (!(begin.Flags & KVTABLE_FLAG_WRAPBETWEENCELLS))
            KVRTHoldRecord(&rowHeight_, nullptr);
        return KVNOERROR;
    }
    // The two uses share one record, so the flag has to go before the minimum is written there;
    // otherwise the getters would take it for a wrapping height.
    if (begin.Flags & KVTABLE_FLAG_WRAPBETWEENCELLS) {
        begin.Flags &= static_cast<WORD>(~KVTABLE_FLAG_WRAPBETWEENCELLS);
        if ((status = WriteODS(ODS_CDTABLEBEGIN, &begin, 0, begin.Header.Length, 1)) != KVNOERROR)
            return KVReturnError(status);
    }
    if (rowHeight_ == nullptr)
        return AddTableRowHeightRecord(static_cast<uint16_t>(height));
    return WriteRowHeight(rowHeight_, height);
}

// --- Handle --------------------------------------------------------------------------------------

namespace {
// The largest length of each unit, and what one unit is in twips.
struct UnitForm {
    // Inclusive. The bounds keep the result within 16 bits: 45 inches are 64,800 twips and 115
    // centimetres come to 65,197.
    double bound;
    double twips;
};
bool UnitOf(KVUNITS units, UnitForm *form) {
    switch (units) {
    case KVUNITS_INCHES:
        *form = {45.0, 1440.0};
        return true;
    case KVUNITS_CENTIMETERS:
        *form = {115.0, 1440.0 / 2.54};
        return true;
    case KVUNITS_TWIPS:
        *form = {65535.0, 1.0};
        return true;
    default:
        return false;
    }
}
} // namespace

double KVTable::Convert(uint32_t twips) const {
    UnitForm form = {};
    if (!UnitOf(GetTableBody()->GetUnits(), &form))
        return 0.0;
    // In a table measured in inches 720 twips give 0.5, in one measured in centimetres 1.27. The
    // result is not rounded.
    return twips / form.twips;
}

uint32_t KVTable::Convert(const double &value) const {
    UnitForm form = {};
    const KVUNITS units = GetTableBody()->GetUnits();
    // Written as a negated test so that NaN, which fails every ordered comparison, is refused
    // along with negative values.
    if (!(value >= 0.0))
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    if (!UnitOf(units, &form))
        return 0;
    // Has to precede the casts below: converting a double too large for uint32_t is undefined.
    if (value > form.bound)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    // Twips are counted, not measured: no rounding.
    if (units == KVUNITS_TWIPS)
        return static_cast<uint32_t>(value);
    // Adding 0.5 before the cast rounds to the nearest twip: 1 centimetre is 566.93 twips and
    // becomes 567.
    if (units == KVUNITS_CENTIMETERS)
        return static_cast<uint32_t>(value / 2.54 * 1440.0 + 0.5);
    return static_cast<uint32_t>(value * 1440.0 + 0.5);
}

// The handle's setters test for an empty handle themselves so that they can answer with a status;
// the work and the other checks are the body's.
KVSTATUS KVTable::SetRowDisplay(KVTABLEROWDISPLAY display) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->SetRowDisplay(display);
}

KVSTATUS KVTable::SetRowTimeInterval(uint32_t interval) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->SetRowTimeInterval(interval);
}

KVString KVTable::GetRowName(uint32_t row) const {
    return GetTableBody()->GetRowName(row);
}

KVSTATUS KVTable::SetRowName(uint32_t row, KVString name) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->SetRowName(row, name);
}

KVString KVTable::GetRowTabLabel(uint32_t row) const {
    return GetTableBody()->GetRowTabLabel(row);
}

KVSTATUS KVTable::SetRowTabLabel(uint32_t row, const KVString &label) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->SetRowTabLabel(row, label);
}

KVSTATUS KVTable::SetRowSpacing(const double &spacing) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // Convert throws its refusal of a negative or too long value, so callers can meet a thrown
    // status as well as a returned one. In inches, 0.1 reaches the body as 144 twips, where the
    // spacing limit is checked.
    return GetTableBody()->SetRowSpacing(Convert(spacing));
}

KVSTATUS KVTable::SetWrapTextBetweenCellsHeight(const double &height) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->SetWrapTextBetweenCellsHeight(Convert(height));
}

KVSTATUS KVTable::SetMinimumRowHeight(const double &height) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    // A length of 0 converts to 0 twips in each unit, which the body takes as no minimum.
    return GetTableBody()->SetMinimumRowHeight(Convert(height));
}
