// Tables: records, creation, cells, counts, saving and copying.
#include "kvapi/richtext/tables/kvrttabl.h"

#include <algorithm>
#include <memory>

#include "folio/ods.h"
#include "kvapi/foundation/kvinter.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "kvapi/richtext/tables/kvrttabc.h"

namespace {
// Signatures of a table's own records at top level and inside a cell.
uint8_t BeginSignature(int inCell) {
    return inCell ? SIG_CD_NESTEDTABLEBEGIN : SIG_CD_TABLEBEGIN;
}
uint8_t EndSignature(int inCell) {
    return inCell ? SIG_CD_NESTEDTABLEEND : SIG_CD_TABLEEND;
}
uint8_t CellSignature(int inCell) {
    return inCell ? SIG_CD_NESTEDTABLECELL : SIG_CD_TABLECELL;
}

// A record object of the type holding one structure.
KVRTObjectBody *NewRecord(uint16_t signature, KVRTTYPE type, uint16_t ods, const void *record) {
    // The unique_ptr owns the body until the write has succeeded, since KVRTThrowIfFailed leaves
    // by a throw. The released pointer belongs to the caller, and callers here wrap it in a
    // KVRTObject at once.
    std::unique_ptr<KVRTObjectBody> body(new KVRTObjectBody(signature));
    body->SetRTType(type);
    KVRTThrowIfFailed(body->WriteODS(ods, record, 0, 0, 1));
    return body.release();
}

// The object is constructed with signature 0; the top-level or nested signature stands in the
// record header that is written into it. Fixup passes the nesting of the begin record,
// CreateTableBody passes 0, and AdjustTableSignatures corrects the record later if the table ends
// up inside a cell.
KVRTObjectBody *NewTableEnd(int inCell) {
    CDTABLEEND end = {};
    end.Header.Signature = EndSignature(inCell);
    end.Header.Length = static_cast<BYTE>(ODSLength(ODS_CDTABLEEND));
    return NewRecord(0, KVRTTYPE_TABLEEND, ODS_CDTABLEEND, &end);
}

// Units as the locale measures.
KVUNITS LocaleUnits() {
    return KVInternational().GetUseMetricMeasurements() ? KVUNITS_CENTIMETERS : KVUNITS_INCHES;
}

// Climbs through every ancestor, not just the direct parent, so a table that sits in some other
// container within a cell still counts as nested. The object itself is not tested.
bool InsideCell(const KVRTObjectBody *object) {
    for (const KVRTBaseContainerBody *at = object->GetParentBody(); at != nullptr; at = at->GetParentBody())
        if (at->IsType(KVRTTYPE_TABLECELL))
            return true;
    return false;
}
} // namespace

// Puts a record into a slot that owns one reference; a null record empties the slot. The new
// reference is taken before the old one is dropped: if the slot already holds this same record
// with a count of 1, the count goes 1, 2, 1. The other order would go 1, 0 and delete the record
// while the slot still points at it.
void KVRTHoldRecord(KVRTObjectBody **slot, KVRTObjectBody *record) {
    if (record != nullptr)
        record->IncRef();
    KVRTObjectBody *old = *slot;
    *slot = record;
    if (old != nullptr && old->DecRef() == 0)
        delete old;
}

// --- Construction -------------------------------------------------------------------------------

KVTableBody::KVTableBody() : KVRTContainerBody(SIG_CD_TABLEBEGIN) {
    Init(0, 0, KVUNITS_DEFAULT);
}

// Takes the counts but makes no record and no cell; CreateTableBody does that as a second step.
// Counts above the limits throw. Zero passes here, so the KVTable constructor refuses it before
// CreateTableBody divides by the column count.
KVTableBody::KVTableBody(uint32_t rows, uint32_t columns, KVUNITS units) : KVRTContainerBody(0) {
    Init(rows, columns, units);
    if (rows > KVTABLE_MAX_ROWS)
        throw KVSTATUS(KVERR_TABLE_TOO_MANY_ROWS);
    if (columns > KVTABLE_MAX_COLS)
        throw KVSTATUS(KVERR_TABLE_TOO_MANY_COLUMNS);
}

KVTableBody::KVTableBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset, uint32_t length)
    : KVRTContainerBody(signature, value, offset, length) {
    // The counts stay 0 until the cells have been read; Fixup then has SetTableInfo derive them
    // from the cells.
    Init(0, 0, KVUNITS_DEFAULT);
    // Room for a few cells before the reader knows the counts.
    ReserveChildren(16);
}

KVTableBody::~KVTableBody() {
    // An explicit Close may have come before this. The slots are null by then, so letting go of
    // them again does nothing.
    KVTableBody::Close();
}

void KVTableBody::Init(uint32_t rows, uint32_t columns, KVUNITS units) {
    // The members are set directly, not through SetRowCount and SetColumnCount, because no
    // pre-table record is attached yet that could take the counts.
    rows_ = rows;
    columns_ = columns;
    // The locale's units are looked up when first asked for: a stored item
    // holding many tables would otherwise read the settings once per table.
    if (units == KVUNITS_DEFAULT)
        units_ = units;
    else
        SetUnits(units);
    SetRTType(KVRTTYPE_TABLE);
}

KVSTATUS KVTableBody::Close() {
    // These records are held beside the child list, so the table has to let go of them itself.
    // prefix_ and preTable_ can point at the same object (see SetTablePrefix); each slot owns its
    // own reference, so both must be emptied.
    KVRTHoldRecord(&prefix_, nullptr);
    KVRTHoldRecord(&preTable_, nullptr);
    KVRTHoldRecord(&rowHeight_, nullptr);
    KVRTHoldRecord(&timer_, nullptr);
    return KVRTContainerBody::Close();
}

// Writes the table's own record, which is the container's record and not a child. It must come
// first when a table is built: the pre-table record copies its automatic-width flag, and
// GetColumnSpacing reads the spacing from it.
void KVTableBody::AddTableBeginRecord() {
    CDTABLEBEGIN begin = {};
    begin.Header.Signature = SIG_CD_TABLEBEGIN;
    begin.Header.Length = static_cast<BYTE>(ODSLength(ODS_CDTABLEBEGIN));
    begin.LeftMargin = KVTABLE_DEF_LEFTMARGIN;
    begin.HorizInterCellSpace = 40;
    begin.VertInterCellSpace = 60;
    begin.Flags = KVTABLE_FLAG_AUTOWIDTH | KVTABLE_FLAG_SPACING2;
    KVRTThrowIfFailed(WriteODS(ODS_CDTABLEBEGIN, &begin, 0, begin.Header.Length, 1));
}

// Needs the begin record to be written already, because the automatic-width flag is copied from
// it. The new record is held twice: as the first child of the prefix group, and in preTable_,
// where WriteCount finds it when the counts change.
void KVTableBody::AddPreTableBeginRecord() {
    if (prefix_ == nullptr) {
        KVRTHoldRecord(&prefix_, new KVCompositeContainerBody());
    }
    CDTABLEBEGIN begin = {};
    KVRTThrowIfFailed(GetCDTableBegin(&begin));
    CDPRETABLEBEGIN pre = {};
    pre.Header.Signature = SIG_CD_PRETABLEBEGIN;
    pre.Header.Length = ODSLength(ODS_CDPRETABLEBEGIN);
    pre.Flags = (begin.Flags & KVTABLE_FLAG_AUTOWIDTH) ? KVPRETABLE_FLAG_AUTOWIDTH : 0;
    pre.Rows = static_cast<BYTE>(rows_);
    pre.Columns = static_cast<BYTE>(columns_);
    pre.InnerBorderColor.Flags = COLOR_VALUE_FLAGS_ISRGB;
    KVRTObject record(NewRecord(SIG_CD_PRETABLEBEGIN, KVRTTYPE_PRETABLEBEGIN, ODS_CDPRETABLEBEGIN, &pre));
    KVRTHoldRecord(&preTable_, record.GetRTObjectBody());
    KVRTThrowIfFailed(InsertPrefixRecord(record));
}

namespace {
// The place of a record in a prefix group: the pre-table begin record, the
// data-extension, data-flags, border-info, border-image and ID-name
// records, then any other (kPrefixOther). A record read keeps the type the
// reader gave it: its signature tells its kind.
constexpr uint32_t kPrefixOther = 6;
uint32_t PrefixRank(const KVRTObjectBody *record) {
    static const struct {
        KVRTTYPE type;
        uint16_t signature;
    } kinds[kPrefixOther] = {{KVRTTYPE_PRETABLEBEGIN, SIG_CD_PRETABLEBEGIN},
                             {KVRTTYPE_TABLEDATAEXTENSION, SIG_CD_TABLEDATAEXTENSION},
                             {KVRTTYPE_TABLEDATAFLAGS, SIG_CD_TABLEDATAFLAGS},
                             {KVRTTYPE_BORDERINFO, SIG_CD_BORDERINFO},
                             {KVRTTYPE_BORDERIMAGE, SIG_CD_BORDERIMAGE},
                             {KVRTTYPE_IDNAME, SIG_CD_IDNAME}};
    // A match on either the type or the signature is enough, and the first matching row of the
    // table decides. A record with the SIG_CD_TABLEDATAFLAGS signature, for example, ranks 2 even
    // if the reader gave it some other type, provided that type is not one of the first two kinds.
    for (uint32_t rank = 0; rank < kPrefixOther; ++rank)
        if (record->GetType() == kinds[rank].type || record->GetCDSignature() == kinds[rank].signature)
            return rank;
    return kPrefixOther;
}
} // namespace

KVSTATUS KVTableBody::AddBeginEndRecords() {
    // Unlike InsertPrefixRecord, which refuses a table without a prefix group, this makes the
    // group when there is none. A group that already has its begin record is left alone, so
    // repeated calls do no harm.
    if (prefix_ == nullptr)
        KVRTHoldRecord(&prefix_, new KVCompositeContainerBody());
    KVCompositeContainerBody *group = GetPrefixGroup();
    if (group->GetBeginRecord() != nullptr)
        return KVNOERROR;
    // Both records are built and written before either is attached, so a failed write leaves the
    // group without half a pair. One structure fills both, since begin and end carry the same
    // fields; Signature names the record kind that the pair encloses.
    KVRTObject records[2];
    const uint8_t signatures[2] = {SIG_CD_BEGIN, SIG_CD_END};
    const uint16_t types[2] = {ODS_CDBEGINRECORD, ODS_CDENDRECORD};
    for (int i = 0; i < 2; ++i) {
        CDBEGINRECORD record = {};
        record.Header.Signature = signatures[i];
        record.Header.Length = static_cast<BYTE>(ODSLength(types[i]));
        record.Version = 1;
        record.Signature = SIG_CD_PRETABLEBEGIN;
        records[i] = KVRTObject(new KVRTObjectBody(signatures[i]));
        records[i].GetRTObjectBody()->SetRTType(i == 0 ? KVRTTYPE_BEGINRECORD : KVRTTYPE_ENDRECORD);
        KVSTATUS status = records[i].GetRTObjectBody()->WriteODS(types[i], &record, 0, 0, 1);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    group->SetBeginRecord(records[0].GetRTObjectBody());
    group->SetEndRecord(records[1].GetRTObjectBody());
    return KVNOERROR;
}

KVSTATUS KVTableBody::InsertPrefixRecord(KVRTObject &record) {
    KVCompositeContainerBody *group = GetPrefixGroup();
    KVRTObjectBody *body = record.GetRTObjectBody();
    if (group == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    if (body == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    const uint32_t rank = PrefixRank(body);
    // A group read holds its pre-table begin record as its own record, in
    // front of every child.
    const bool ownPreTable = preTable_ == group;
    // The pre-table begin record has to lead the group. It is accepted only while the group is
    // empty and does not itself carry that record; a second one, or one that comes late, is
    // refused.
    if (rank == 0) {
        if (ownPreTable || group->HasChildren())
            return KVReturnError(KVERR_INVALID_PARAMETER);
        const KVSTATUS status = group->AppendChild(body);
        return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
    }
    // From the last child back to the first record of a kind that goes
    // before this one; a record of the same kind on the way refuses it.
    uint32_t place = group->GetChildCount();
    // With children of ranks 0, 1 and 3, a record of rank 2 passes the 3, stops at the 1 and goes
    // in at index 2. Records of kind kPrefixOther skip the search and go to the end, so several of
    // them may stand in one group.
    if (rank != kPrefixOther) {
        for (place = group->GetChildCount(); place > 0; --place) {
            const uint32_t held = PrefixRank(group->GetChild(place - 1));
            if (held == rank)
                return KVReturnError(KVERR_RTOBJECT_ALREADY_IN_CONTAINER);
            if (held < rank)
                break;
        }
    }
    // Place 0 means that no record of a lower rank stands in front. That is allowed only if the
    // group carries the pre-table begin record itself, which is written ahead of all children;
    // otherwise this record would take the leading place.
    if (place == 0 && !ownPreTable)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    const KVSTATUS status = group->InsertChild(place, body);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

void KVTableBody::CreateTableBody() {
    // The order matters: the begin record supplies the flag for the pre-table record and the
    // spacing used below. The column count must not be 0, as the width is divided by it.
    AddTableBeginRecord();
    AddPreTableBeginRecord();
    const uint32_t fraction = KVTABLE_MAX_FRACTIONAL_WIDTH / columns_;
    const uint32_t spacing = GetColumnSpacing();
    // Each column gives up one spacing on either side. With a share of 5000 and a spacing of 50,
    // cells are 4900 wide; counted from the table's left margin, two columns cover 50 to 4950 and
    // 5050 to 9950. GetTableWidth adds the two outer spacings back: 9900 + 100 = 10000.
    const uint32_t width = fraction - 2 * spacing;
    for (uint32_t row = 0; row < rows_; ++row) {
        uint32_t left = KVTABLE_DEF_LEFTMARGIN + spacing;
        for (uint32_t column = 0; column < columns_; ++column) {
            const uint32_t right = left + width;
            KVRTObject cell(new KVTableCellBody(row, column));
            // The cell joins the table before its record is added, the same order AddCell keeps
            // for new columns. Appending row by row gives the flat sequence that row and column
            // changes rely on.
            KVRTThrowIfFailed(AppendChild(cell.GetRTObjectBody()));
            static_cast<KVTableCellBody *>(cell.GetRTObjectBody())->AddTableCellRecord(left, right, fraction);
            left = right + 2 * spacing;
        }
    }
    // The end record must be the last child, because GetCDTableEnd looks for it there and nowhere
    // else. The table is built as a top-level one; InsertSiblingRecords sets the signatures once
    // its place is known.
    KVRTObject end(NewTableEnd(0));
    KVRTThrowIfFailed(AppendChild(end.GetRTObjectBody()));
}

// --- Counts, units, width ------------------------------------------------------------------------

void KVTableBody::WriteCount(int row, uint32_t value) {
    // A stored record too short to hold the counts is left as it is; one
    // that holds them already is not rewritten.
    if (preTable_ == nullptr || preTable_->GetRecordSize() < ODSLength(ODS_CDPRETABLEBEGIN))
        return;
    // The whole record is read and written back so that its other fields survive the change of one
    // count.
    CDPRETABLEBEGIN pre = {};
    KVRTThrowIfFailed(preTable_->ReadODS(ODS_CDPRETABLEBEGIN, &pre, 0, 1));
    BYTE &count = row ? pre.Rows : pre.Columns;
    // The record keeps each count in a single byte, so the comparison is made on the value as it
    // would be stored.
    if (count == static_cast<BYTE>(value))
        return;
    count = static_cast<BYTE>(value);
    KVRTThrowIfFailed(preTable_->WriteODS(ODS_CDPRETABLEBEGIN, &pre, 0, pre.Header.Length, 1));
}

// Keeps the member and the stored pre-table record in step; code that changes the number of rows
// should come through here and not set rows_ alone. The write can throw, and the member already
// has the new value by then.
void KVTableBody::SetRowCount(uint32_t rows) {
    rows_ = rows;
    WriteCount(1, rows);
}

void KVTableBody::SetColumnCount(uint32_t columns) {
    columns_ = columns;
    WriteCount(0, columns);
}

void KVTableBody::SetUnits(KVUNITS units) {
    // KVUNITS_DEFAULT is the highest value accepted. It is replaced by the locale's units right
    // here, whereas Init leaves it in place for GetUnits to settle on first use.
    if (units > KVUNITS_DEFAULT)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    units_ = units == KVUNITS_DEFAULT ? LocaleUnits() : units;
}

// Although const, this settles units_ on the first call and keeps the answer, so later calls do
// not ask the locale again. The width is worked out only if asked for, in whole hundreds rounded
// down: 9350 gives 93. Working it out can throw, as GetTableWidth does.
KVUNITS KVTableBody::GetUnits(uint32_t *width) const {
    if (width != nullptr)
        *width = GetTableWidth() / 100;
    if (units_ == KVUNITS_DEFAULT)
        units_ = LocaleUnits();
    return units_;
}

KVSTATUS KVTableBody::GetCDTableBegin(CDTABLEBEGIN *record) const {
    return ReadODS(ODS_CDTABLEBEGIN, record, 0, 1);
}

KVSTATUS KVTableBody::GetCDTableEnd(CDTABLEEND *record) const {
    // The end record counts only as the last child. Anything else in that place, or a table with
    // no children, is reported as corrupted, so insertions have to go in front of it.
    if (!HasChildren() || !GetChild(GetChildCount() - 1)->IsType(KVRTTYPE_TABLEEND))
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    return GetChild(GetChildCount() - 1)->ReadODS(ODS_CDTABLEEND, record, 0, 1);
}

uint32_t KVTableBody::GetColumnSpacing() const {
    CDTABLEBEGIN begin = {};
    KVRTThrowIfFailed(GetCDTableBegin(&begin));
    // The record has two spacing fields, and the flag tells which one holds. Layout code should
    // ask here and not read either field directly.
    return (begin.Flags & KVTABLE_FLAG_SPACING2) ? begin.V4HorizInterCellSpace : begin.HorizInterCellSpace;
}

// Measured on row 0 alone: from the left edge of its first cell to the right edge of its last,
// plus one spacing on each side. A table with no rows or columns gives 0 before GetTableCell could
// throw on it, and so do margins that are equal or reversed.
uint32_t KVTableBody::GetTableWidth() const {
    if (rows_ == 0 || columns_ == 0)
        return 0;
    uint32_t left = 0, right = 0;
    KVRTThrowIfFailed(GetTableCell(0, 0)->GetLeftMargin(left));
    KVRTThrowIfFailed(GetTableCell(0, columns_ - 1)->GetRightMargin(right));
    return right > left ? right - left + 2 * GetColumnSpacing() : 0;
}

// --- Cells ---------------------------------------------------------------------------------------

KVTableCellBody *KVTableBody::GetTableCell(uint32_t row, uint32_t column) const {
    // A cell is found by the row and column it names, not by computing row × columns, so children
    // that are not cells do not shift the result. Failure is thrown and null is not returned,
    // which lets callers use the result directly.
    if (row >= rows_)
        throw KVSTATUS(KVERR_ROW_OUT_OF_RANGE);
    if (column >= columns_)
        throw KVSTATUS(KVERR_COLUMN_OUT_OF_RANGE);
    const uint32_t count = GetChildCount();
    // Rows in the first half are nearer the first cell.
    if (row < rows_ / 2) {
        for (uint32_t i = 0; i < count; ++i) {
            KVRTObjectBody *child = GetChild(i);
            if (child->IsType(KVRTTYPE_TABLECELL) &&
                static_cast<KVTableCellBody *>(child)->IsTableCell(row, column))
                return static_cast<KVTableCellBody *>(child);
        }
    } else {
        for (uint32_t i = count; i-- > 0;) {
            KVRTObjectBody *child = GetChild(i);
            if (child->IsType(KVRTTYPE_TABLECELL) &&
                static_cast<KVTableCellBody *>(child)->IsTableCell(row, column))
                return static_cast<KVTableCellBody *>(child);
        }
    }
    // A table whose cells do not cover its counts is damaged: no other
    // cell stands in for the one asked for.
    throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
}

// Looks from a known cell onwards, which saves searching from the table's edge when cells are
// visited in order. The start cell must belong to this table. Unlike the other overload, it
// returns null when no match follows, also when the wanted cell stands before the start, so
// callers must test the result.
KVTableCellBody *KVTableBody::GetTableCell(KVTableCell &start, uint32_t row, uint32_t column) {
    if (row >= rows_)
        throw KVSTATUS(KVERR_ROW_OUT_OF_RANGE);
    if (column >= columns_)
        throw KVSTATUS(KVERR_COLUMN_OUT_OF_RANGE);
    if (start.IsNull())
        throw KVSTATUS(KVERR_TABLE_CELL_NOT_INITIALIZED);
    KVTable table;
    KVRTThrowIfFailed(start.GetTable(&table));
    if (table.GetRTObjectBody() != this)
        throw KVSTATUS(KVERR_TABLE_CELL_INPUT_INVALID);
    for (uint32_t i = static_cast<uint32_t>(FindChild(start.GetRTObjectBody())); i < GetChildCount(); ++i) {
        KVRTObjectBody *child = GetChild(i);
        if (child->IsType(KVRTTYPE_TABLECELL) &&
            static_cast<KVTableCellBody *>(child)->IsTableCell(row, column))
            return static_cast<KVTableCellBody *>(child);
    }
    // The cells after start do not reach the position.
    KVAssert(0, "kvstatus != KVWARN_NOT_FOUND", "sources/kvrttabl", __LINE__);
    return nullptr;
}

KVSTATUS KVTableBody::SetTableInfo() {
    // The last row and column any cell names: cells stored out of order
    // (the last one read need not be the last cell) size the table alike.
    uint32_t rows = 0, columns = 0;
    // The counts are the highest index plus one: cells naming (2, 0) and (0, 3) give 3 rows and 4
    // columns.
    for (uint32_t i = 0; i < GetChildCount(); ++i) {
        KVRTObjectBody *child = GetChild(i);
        if (!child->IsType(KVRTTYPE_TABLECELL))
            continue;
        auto *cell = static_cast<KVTableCellBody *>(child);
        rows = std::max(rows, cell->GetRowIndex() + 1);
        columns = std::max(columns, cell->GetColumnIndex() + 1);
    }
    // Any cell makes rows at least 1, so 0 means there was no cell. The counts held so far are
    // then left as they are.
    if (rows == 0)
        return KVWARN_NOT_FOUND;
    try {
        SetRowCount(rows);
        SetColumnCount(columns);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

// --- Rows ----------------------------------------------------------------------------------------

std::vector<CDTABLECELL> KVTableBody::RowTemplates() const {
    // Copies of row 0's cell records, one for each column in order; AddRows models new cells on
    // them. As they are copies, InsertRows may renumber the cells afterwards without disturbing
    // them.
    std::vector<CDTABLECELL> templates(columns_);
    for (uint32_t c = 0; c < columns_; ++c)
        KVRTThrowIfFailed(GetTableCell(0, c)->GetCDTableCell(&templates[c]));
    return templates;
}

// Puts count rows in as children from index on, numbered from row up. The index moves on with each
// cell, which keeps the flat row order: 2 rows of 3 columns fill index to index + 5. Given
// definitions go to the cells of row 0 alone; other new cells get an empty handle. Needs one
// template per column, and leaves the row count and the renumbering of later rows to the caller.
void KVTableBody::AddRows(const std::vector<CDTABLECELL> &templates, uint32_t index, uint32_t row,
                          uint32_t count, std::vector<KVRTObject> *definitions) {
    for (uint32_t r = row; r < row + count; ++r)
        for (uint32_t c = 0; c < columns_; ++c) {
            KVRTObject cell(new KVTableCellBody(r, c, templates[c]));
            KVRTThrowIfFailed(InsertChild(index++, cell.GetRTObjectBody()));
            const bool own = definitions != nullptr && r == 0;
            static_cast<KVTableCellBody *>(cell.GetRTObjectBody())
                ->CreateTableCellBody(own ? (*definitions)[c] : KVRTObject());
        }
}

KVSTATUS KVTableBody::AppendRows(uint32_t count) {
    if (count == 0)
        return KVReturnError(KVERR_COUNT_CANNOT_BE_ZERO);
    if (rows_ + count > KVTABLE_MAX_ROWS)
        return KVReturnError(KVERR_COUNT_EXCEEDS_MAXROWS);
    try {
        // After the last cell: the end object stays last.
        uint32_t index = GetChildCount();
        while (index > 0 && !GetChild(index - 1)->IsType(KVRTTYPE_TABLECELL))
            --index;
        AddRows(RowTemplates(), index, rows_, count, nullptr);
        // The count follows the cells: until they stand in the table, GetTableCell would accept
        // row numbers it cannot find.
        SetRowCount(rows_ + count);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

KVSTATUS KVTableBody::InsertRows(uint32_t row, uint32_t count) {
    if (count == 0)
        return KVReturnError(KVERR_COUNT_CANNOT_BE_ZERO);
    if (rows_ + count > KVTABLE_MAX_ROWS)
        return KVReturnError(KVERR_COUNT_EXCEEDS_MAXROWS);
    // The row must exist, as the new rows go in front of it. Adding rows after the last one is the
    // work of AppendRows.
    if (row >= rows_)
        return KVReturnError(KVERR_ROW_OUT_OF_RANGE);
    try {
        // The cell in front of which to insert, the templates and the definitions are all looked
        // up by row number, so they must be fetched before the loop below renumbers anything. With
        // row 0 renumbered and not yet replaced, GetTableCell(0, c) would find nothing and throw.
        KVTableCellBody *before = GetTableCell(row, 0);
        const std::vector<CDTABLECELL> templates = RowTemplates();
        // New rows at the top take over the columns' definitions.
        std::vector<KVRTObject> definitions;
        if (row == 0)
            for (uint32_t c = 0; c < columns_; ++c)
                definitions.push_back(GetTableCell(0, c)->RemoveParagraphDefinition());
        const uint32_t index = static_cast<uint32_t>(FindChild(before));
        // Renumbering comes before inserting, so the loop meets old cells alone. Putting 2 rows in
        // front of row 1 of a 3-row table turns rows 1 and 2 into 3 and 4, and the new rows take 1
        // and 2.
        for (uint32_t i = index; i < GetChildCount(); ++i)
            if (GetChild(i)->IsType(KVRTTYPE_TABLECELL)) {
                auto *cell = static_cast<KVTableCellBody *>(GetChild(i));
                KVRTThrowIfFailed(cell->ChangeRowIndex(cell->GetRowIndex() + count));
            }
        AddRows(templates, index, row, count, row == 0 ? &definitions : nullptr);
        SetRowCount(rows_ + count);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

KVSTATUS KVTableBody::DeleteRows(uint32_t start, uint32_t count) {
    if (count == 0)
        return KVReturnError(KVERR_COUNT_CANNOT_BE_ZERO);
    if (start >= rows_)
        return KVReturnError(KVERR_ROW_OUT_OF_RANGE);
    // At least one row must survive, which also leaves a row 0 to receive the paragraph
    // definitions.
    if (start == 0 && count >= rows_)
        return KVReturnError(KVERR_CANNOT_DELETE_ALL);
    if (start + count > rows_)
        return KVReturnError(KVERR_CANNOT_DELETE_PAST_END);
    try {
        // The definitions of a deleted row 0 go to the row that becomes row
        // 0; a cell that holds none (its column's definition stands in an
        // earlier table) has none to move.
        std::vector<KVRTObject> definitions;
        if (start == 0)
            for (uint32_t c = 0; c < columns_; ++c)
                definitions.push_back(GetTableCell(0, c)->RemoveParagraphDefinition());
        // Each removal moves the following children down, so the same index serves every time.
        // This counts on the doomed cells standing together, count × columns_ children from the
        // first cell of the start row.
        const uint32_t index = static_cast<uint32_t>(FindChild(GetTableCell(start, 0)));
        for (uint32_t removed = 0; removed < count * columns_; ++removed) {
            KVRTObject cell(GetChild(index));
            KVRTThrowIfFailed(RemoveChild(cell.GetRTObjectBody()));
        }
        for (uint32_t i = index; i < GetChildCount(); ++i)
            if (GetChild(i)->IsType(KVRTTYPE_TABLECELL)) {
                auto *cell = static_cast<KVTableCellBody *>(GetChild(i));
                // Deleting rows 1 and 2 of 5 makes rows 3 and 4 into rows 1 and 2. A cell can
                // become row 0 here only if start is 0: otherwise its new number is at least
                // start. That is why the definitions vector, empty unless start is 0, can be
                // indexed below.
                KVRTThrowIfFailed(cell->ChangeRowIndex(cell->GetRowIndex() - count));
                if (cell->GetRowIndex() == 0 && !definitions[cell->GetColumnIndex()].IsNull())
                    cell->InsertParagraphDefinition(definitions[cell->GetColumnIndex()]);
            }
        SetRowCount(rows_ - count);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

// --- Records of the reader -----------------------------------------------------------------------

KVSTATUS KVTableBody::SetTablePrefix(KVCompositeContainerBody *group) {
    // The type must be set before the call; CopyExtrasFrom does so on its clone. The group may be
    // passed again after it has been filled, in which case just the pre-table record is looked up
    // anew.
    if (group == nullptr || !group->IsType(KVRTTYPE_PRETABLE))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The group stands outside the table's children: the table writes it.
    if (group != prefix_)
        KVRTHoldRecord(&prefix_, group);
    // The pre-table begin record is the group's own record as read, or its
    // first child as built.
    if (group->GetCDSignature() == SIG_CD_PRETABLEBEGIN)
        KVRTHoldRecord(&preTable_, group);
    // A child with the pre-table signature takes over from the group itself. It is also given the
    // matching type, since the reader may have left another one. A group with no such record
    // leaves preTable_ unchanged, so a caller replacing the group has to clear it first.
    for (uint32_t i = 0; i < group->GetChildCount(); ++i) {
        KVRTObjectBody *child = group->GetChild(i);
        if (child->GetCDSignature() == SIG_CD_PRETABLEBEGIN) {
            child->SetRTType(KVRTTYPE_PRETABLEBEGIN);
            KVRTHoldRecord(&preTable_, child);
        }
    }
    return KVNOERROR;
}

KVSTATUS KVTableBody::SetTableRowHeightRecord(KVRTObjectBody *record) {
    if (record == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // The table takes its own reference and lets go of any record held before.
    KVRTHoldRecord(&rowHeight_, record);
    return KVNOERROR;
}

KVSTATUS KVTableBody::SetTimerInfoRecord(KVRTObjectBody *record) {
    if (record == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVRTHoldRecord(&timer_, record);
    return KVNOERROR;
}

// Rewrites the signatures of the begin record, the end record and all cell records for a table at
// top level or inside a cell. The three kinds must agree on the nesting. Only direct children are
// visited, so tables standing inside the cells keep their nested signatures. A table that lacks
// its end record is refused.
KVSTATUS KVTableBody::AdjustTableSignatures(int inCell) {
    try {
        CDTABLEBEGIN begin = {};
        KVRTThrowIfFailed(GetCDTableBegin(&begin));
        begin.Header.Signature = BeginSignature(inCell);
        KVRTThrowIfFailed(WriteODS(ODS_CDTABLEBEGIN, &begin, 0, begin.Header.Length, 1));
        CDTABLEEND end = {};
        KVRTThrowIfFailed(GetCDTableEnd(&end));
        end.Header.Signature = EndSignature(inCell);
        KVRTThrowIfFailed(
            GetChild(GetChildCount() - 1)->WriteODS(ODS_CDTABLEEND, &end, 0, end.Header.Length, 1));
        for (uint32_t i = 0; i < GetChildCount(); ++i) {
            KVRTObjectBody *child = GetChild(i);
            if (!child->IsType(KVRTTYPE_TABLECELL))
                continue;
            auto *cell = static_cast<KVTableCellBody *>(child);
            CDTABLECELL record = {};
            KVRTThrowIfFailed(cell->GetCDTableCell(&record));
            record.Header.Signature = CellSignature(inCell);
            KVRTThrowIfFailed(cell->SetCDRecord(record));
        }
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

KVSTATUS KVTableBody::Fixup() {
    // The end record takes the nesting of the begin record: a nested table
    // closed with a top-level end record would close its outer table when
    // read again.
    CDTABLEBEGIN begin = {};
    // Completes a table once its cells are in: end record, counts, then the records after it. Each
    // call appends an end record, so it is meant for a table that does not have one yet.
    KVSTATUS status = GetCDTableBegin(&begin);
    if (status != KVNOERROR)
        return status;
    try {
        KVRTObject end(NewTableEnd(begin.Header.Signature == SIG_CD_NESTEDTABLEBEGIN));
        status = AppendChild(end.GetRTObjectBody());
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    // With no cell in the table this changes nothing; the search below then leaves last null and
    // no records are added after the table.
    SetTableInfo();
    // A table whose last cell closes a row (or lies in row 0) is whole: the
    // paragraph after it gets its records, as after a table placed by a
    // program. A table cut inside a row stays as read.
    const KVTableCellBody *last = nullptr;
    // Searched from the back, because the end record just appended, and possibly other children,
    // follow the last cell.
    for (uint32_t i = GetChildCount(); i-- > 0 && last == nullptr;)
        if (GetChild(i)->IsType(KVRTTYPE_TABLECELL))
            last = static_cast<const KVTableCellBody *>(GetChild(i));
    if (last == nullptr || (last->GetRowIndex() != 0 && !ClosesRow(last)))
        return KVNOERROR;
    try {
        KVRTThrowIfFailed(AddRecordsAfter(nullptr));
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

bool KVTableBody::ClosesRow(const KVTableCellBody *cell) const {
    // The cell of row 0 in its column is followed by the first cell of row 1.
    for (uint32_t i = 0; i + 1 < GetChildCount(); ++i) {
        // The row width is judged from the cells, not from columns_. With 3 columns, a last cell
        // at (1, 2) looks at (0, 2), which is followed by (1, 0): the row is closed. A last cell
        // at (1, 1) looks at (0, 1), followed by (0, 2): it is not. A one-row table gives false,
        // so Fixup tests for row 0 first.
        const KVRTObjectBody *child = GetChild(i);
        if (child->IsType(KVRTTYPE_TABLECELL) &&
            static_cast<const KVTableCellBody *>(child)->IsTableCell(0, cell->GetColumnIndex())) {
            const KVRTObjectBody *next = GetChild(i + 1);
            return next->IsType(KVRTTYPE_TABLECELL) &&
                   static_cast<const KVTableCellBody *>(next)->GetRowIndex() == 1;
        }
    }
    return false;
}

// --- Refusals and text ---------------------------------------------------------------------------

KVSTATUS KVTableBody::Append(const KVString &, int) {
    // A table's children are its cells and its end record, so text and objects go into a cell
    // instead. The other forms of Append, SetValue and the handle's own Append refuse for the same
    // reason.
    return KVReturnError(KVERR_CANNOT_APPEND_TO_TABLE);
}

KVSTATUS KVTableBody::Append(const KVRichText &) {
    return KVReturnError(KVERR_CANNOT_APPEND_TO_TABLE);
}

KVSTATUS KVTableBody::Append(const KVRTObject &, KVRTObject *) {
    return KVReturnError(KVERR_CANNOT_APPEND_TO_TABLE);
}

KVSTATUS KVTableBody::SetValue(const KVString &, int) {
    return KVReturnError(KVERR_CANNOT_APPEND_TO_TABLE);
}

// Adds one object's text to what its container has gathered so far, keeping the total within
// KVRT_MAX_TEXT. KVWARN_TOO_MUCH_TEXT tells the caller to stop, with the text gathered up to then
// still good to use.
KVSTATUS KVRTGatherTextPiece(const KVRTBaseContainerBody *container, const KVRTObjectBody *object,
                             KVSTATUS status, const KVString &piece, std::string *gathered) {
    if (status == KVWARN_TOO_MUCH_TEXT) {
        // The piece was itself cut short. If other text comes before it, the part is dropped and
        // the stop is recorded at this object, so that the object is not split. If it is the first
        // piece, the part is kept, as the result would otherwise be empty.
        if (!gathered->empty())
            KVRTRecordTextStop(container, object);
        else
            gathered->assign(piece.GetBuf(), piece.GetByteCount());
        return status;
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    // A whole piece that no longer fits is left out entirely: with room for 10 bytes and a piece
    // of 20, nothing is added and the stop is recorded at its object.
    if (gathered->size() + piece.GetByteCount() > KVRT_MAX_TEXT) {
        KVRTRecordTextStop(container, object);
        return KVWARN_TOO_MUCH_TEXT;
    }
    gathered->append(piece.GetBuf(), piece.GetByteCount());
    return KVNOERROR;
}

namespace {
// The text of a table's cells from the child at index on, whole (no start)
// or each cell's part of the range. A tab follows a cell of any column but
// the last, a line feed the last cell of any row but the last; with a
// range, the cell the range ends in (last lies in it) takes none, and the
// cells after it are not read.
KVSTATUS TableText(const KVTableBody *table, uint32_t from, const KVRTCursor *start, const KVRTCursor *end,
                   const KVRTObject &last, KVString *text) {
    std::string gathered;
    KVSTATUS status = KVNOERROR;
    for (uint32_t i = from; i < table->GetChildCount() && status == KVNOERROR; ++i) {
        const KVRTObjectBody *child = table->GetChild(i);
        if (!child->IsType(KVRTTYPE_TABLECELL))
            continue;
        const KVRTObject here(const_cast<KVRTObjectBody *>(child));
        // The cell where reading begins is exempt from this test; any later cell that lies wholly
        // behind the end of the range finishes the loop.
        if (start != nullptr && !last.IsNull() && i > from && last.IsLeftOf(here))
            break;
        const auto *cell = static_cast<const KVTableCellBody *>(child);
        KVString piece;
        status = start == nullptr ? cell->GetText(&piece) : cell->GetText(*start, *end, &piece);
        status = KVRTGatherTextPiece(table, child, status, piece, &gathered);
        // No separator follows a cell whose text was refused or failed, nor the cell that the
        // range ends in. In the second case the loop goes on, and the next cell ends it.
        if (status != KVNOERROR || (start != nullptr && !last.IsNull() && !here.IsLeftOf(last)))
            continue;
        // A 2 × 2 table of a, b, c and d comes out as a, tab, b, line feed, c, tab, d, with
        // nothing after the d.
        if (cell->GetColumnIndex() + 1 < table->GetColumnCount())
            gathered += '\t';
        else if (cell->GetRowIndex() + 1 < table->GetRowCount())
            gathered += '\n';
    }
    // Too much text is a warning and not a failure: the caller gets what was gathered together
    // with the warning. After a real error the caller's string is not assigned here.
    if (status != KVNOERROR && status != KVWARN_TOO_MUCH_TEXT)
        return status;
    *text = KVString(reinterpret_cast<const int *>(gathered.data()), static_cast<uint32_t>(gathered.size()));
    return status;
}
} // namespace

KVSTATUS KVTableBody::GetText(KVString *text) const {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    if (text == nullptr)
        return KVReturnError(KVERR_ARGUMENT_CANNOT_BE_NULL);
    // The first cell found starts the gathering. A table without cells answers KVWARN_NOT_FOUND
    // and leaves the string alone.
    for (uint32_t i = 0; i < GetChildCount(); ++i)
        if (GetChild(i)->IsType(KVRTTYPE_TABLECELL))
            return TableText(this, i, nullptr, nullptr, KVRTObject(), text);
    return KVWARN_NOT_FOUND;
}

KVSTATUS KVTableBody::TextRange(const KVRTObjectBody *object, const KVRTCursor &start, const KVRTCursor &end,
                                KVString *text, KVSTATUS reversed, KVRTObject *first, KVRTObject *last) {
    // Checks shared by readers of a text range, giving back the first and last objects of the
    // range. The string is emptied before the cursors are compared, so KVWARN_NOT_FOUND, meaning
    // that the range holds nothing of this object, comes with an empty text. Statuses are returned
    // bare; GetText passes the errors through KVReturnError. The caller chooses the error for a
    // reversed range.
    if (object->IsClosed())
        return KVERR_OBJECT_CLOSED;
    if (text == nullptr)
        return KVERR_ARGUMENT_CANNOT_BE_NULL;
    *text = "";
    if (start == end)
        return KVWARN_NOT_FOUND;
    KVSTATUS status = RangeObjects(start, end, first, last);
    if (status != KVNOERROR)
        return status;
    const KVRTObject self(const_cast<KVRTObjectBody *>(object));
    // The reversed test must precede the one below, or a range with its ends swapped could pass
    // for one that merely misses the object. A null last object skips the comparisons that need
    // it.
    if (!last->IsNull() && last->IsLeftOf(*first))
        return reversed;
    if ((!last->IsNull() && last->IsLeftOf(self)) || self.IsLeftOf(*first))
        return KVWARN_NOT_FOUND;
    return KVNOERROR;
}

KVSTATUS KVTableBody::GetText(const KVRTCursor &start, const KVRTCursor &end, KVString *text) const {
    try {
        KVRTObject first, last;
        KVSTATUS status = TextRange(this, start, end, text, KVERR_CURSOR_ARGS_INCORRECT, &first, &last);
        // A range that misses the table is no error: the text has been emptied by now, and the
        // caller gets success.
        if (status != KVNOERROR)
            return status == KVWARN_NOT_FOUND ? KVNOERROR : KVReturnError(status);
        const KVRTObject self(const_cast<KVTableBody *>(this));
        // The cell the range begins in, or the first cell.
        uint32_t from = 0;
        if (!first.IsLeftOf(self)) {
            const KVRTObjectBody *at = first.GetRTObjectBody();
            // Climbs from the object the range begins in to the child directly under this table.
            // If the range begins in a table nested in a cell, this yields the outer cell, which
            // then takes its own part of the range.
            while (at->GetParentBody() != this) {
                at = at->GetParentBody();
                if (at == nullptr)
                    return KVReturnError(KVERR_CURSOR_HAS_NO_PARENT);
            }
            if (!at->IsType(KVRTTYPE_TABLECELL))
                return KVReturnError(KVERR_CHILD_MUST_BE_TABLE_CELL);
            from = static_cast<uint32_t>(FindChild(at));
        }
        return TableText(this, from, &start, &end, last, text);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

// --- Placing -------------------------------------------------------------------------------------

KVSTATUS KVTableBody::InsertSiblingRecords(int before, int after, KVRTCursor *cursor) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // The signatures depend on where the table now stands, so this must run after the table has
    // been put into its container.
    KVSTATUS status = AdjustTableSignatures(InsideCell(this) ? 1 : 0);
    if (status != KVNOERROR)
        return status;
    try {
        if (before) {
            KVRTObject previous;
            GetPreviousSibling(&previous);
            // The table has to begin on a new paragraph. If none stands directly before it, one is
            // added, and an empty run goes in front of that paragraph unless it opens the
            // container or already follows a run or an element.
            if (previous.IsNull() || !previous.IsType(KVRTTYPE_NEWPARAGRAPH)) {
                KVNewParagraph paragraph;
                KVRTThrowIfFailed(paragraph.SetDefaults());
                KVRTThrowIfFailed(InsertPreviousSibling(&paragraph));
                KVRTObject beforeParagraph;
                paragraph.GetRTObjectBody()->GetPreviousSibling(&beforeParagraph);
                if (!beforeParagraph.IsNull() && !beforeParagraph.IsType(KVRTTYPE_ELEMENT) &&
                    !beforeParagraph.IsType(KVRTTYPE_STYLIZEDTEXT)) {
                    KVRTObject run(KVNewEmptyStylizedTextBody());
                    KVRTThrowIfFailed(paragraph.GetRTObjectBody()->InsertPreviousSibling(&run));
                }
            }
            // The table's own paragraph definition: a copy of the one in
            // force before it, under a new ID.
            KVRTInsertParagraphInForceBefore(this, GetUnits());
        }
        if (after)
            KVRTThrowIfFailed(AddRecordsAfter(cursor));
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

// Each insertion goes directly after the table and pushes the earlier ones back, so the code runs
// in reverse of the result: table, new paragraph, paragraph reference, text run. A run that
// already follows the table is used as it is, and the cursor is then not passed on. After the
// first failure the remaining steps are skipped and its status is returned.
KVSTATUS KVTableBody::AddRecordsAfter(KVRTCursor *cursor) {
    KVRTObject next;
    GetNextSibling(&next);
    KVSTATUS status = KVNOERROR;
    if (next.IsNull() || !next.IsType(KVRTTYPE_STYLIZEDTEXT))
        status = KVRTInsertEmptyRunAfter(this, cursor);
    KVPABReference reference(static_cast<uint16_t>(1));
    if (status == KVNOERROR)
        status = InsertNextSibling(&reference);
    KVNewParagraph paragraph;
    if (status == KVNOERROR)
        status = paragraph.SetDefaults();
    if (status == KVNOERROR)
        status = InsertNextSibling(&paragraph);
    return status;
}

// --- Saving and copying --------------------------------------------------------------------------

uint32_t KVTableBody::GetSize() const {
    // Added up in 64 bits so that a total beyond 32 bits is noticed and thrown instead of wrapping
    // round. The prefix group counts under the same condition as in Update; the two must change
    // together, or the size would not match what is written.
    uint64_t size = KVRTContainerBody::GetSize();
    if (!GetUseCDRecords() && prefix_ != nullptr)
        size += prefix_->GetSize();
    if (size > 0xFFFFFFFFu)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return static_cast<uint32_t>(size);
}

KVSTATUS KVTableBody::Update(KVRTOutputStream &out) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // The prefix group is not a child, so the base class would not write it. It goes out ahead of
    // the table's begin record.
    if (!GetUseCDRecords() && prefix_ != nullptr) {
        KVSTATUS status = prefix_->Update(out);
        if (status != KVNOERROR)
            return status;
    }
    return KVRTContainerBody::Update(out);
}

// Copies what stands outside the child list: counts, units and the held records. The counts are
// assigned directly because the cloned pre-table record brings its own; SetRowCount would write
// into the record about to be replaced.
void KVTableBody::CopyExtrasFrom(const KVTableBody &source) {
    rows_ = source.rows_;
    columns_ = source.columns_;
    units_ = source.units_;
    if (source.prefix_ != nullptr) {
        // The records are cloned, not shared, so a later count change in one table does not reach
        // the other. The type is set because SetTablePrefix accepts no other, and preTable_ is
        // emptied first so that it cannot go on pointing into the old group.
        KVRTObject group(source.prefix_->Clone());
        auto *copy = static_cast<KVCompositeContainerBody *>(group.GetRTObjectBody());
        copy->SetRTType(KVRTTYPE_PRETABLE);
        KVRTHoldRecord(&preTable_, nullptr);
        KVRTThrowIfFailed(SetTablePrefix(copy));
    }
    if (source.rowHeight_ != nullptr) {
        KVRTObject record(source.rowHeight_->Clone());
        KVRTHoldRecord(&rowHeight_, record.GetRTObjectBody());
    }
    if (source.timer_ != nullptr) {
        KVRTObject record(source.timer_->Clone());
        KVRTHoldRecord(&timer_, record.GetRTObjectBody());
    }
}

KVRTObjectBody *KVTableBody::Clone() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    // The unique_ptr frees the half-made copy if a step throws. The children and the extras are
    // copied separately, as CopyContentInto belongs to the container and knows nothing of this
    // class's members.
    std::unique_ptr<KVTableBody> copy(new KVTableBody());
    CopyContentInto(copy.get());
    copy->CopyExtrasFrom(*this);
    return copy.release();
}

KVSTATUS KVTableBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS option) {
    // The type tag alone is not enough: the static_cast below needs the source to be a KVTableBody
    // in fact, which the dynamic_cast establishes.
    if (source == nullptr || !source->IsType(KVRTTYPE_TABLE) ||
        dynamic_cast<const KVTableBody *>(source) == nullptr)
        return KVReturnError(KVERR_OBJECT_IS_NOT_TABLE);
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // Copying a table onto itself is refused, as the copy replaces the very records it reads from.
    if (source == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    try {
        CopyExtrasFrom(*static_cast<const KVTableBody *>(source));
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVRTContainerBody::CopyRTObject(source, option);
}

// --- Handle --------------------------------------------------------------------------------------

KVTable::KVTable(KVTableBody *body) : KVRTContainer(KVRTObject(body)) {}

KVTable::KVTable(uint32_t rows, uint32_t columns) {
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    // Zero is refused here because CreateTableBody divides by the column count; counts above the
    // limits are thrown by the body's constructor.
    if (rows == 0 || columns == 0)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    // The local handle keeps the body while it is being filled. This handle takes it over at the
    // end, so a throw on the way leaves no half-built table behind.
    KVRTObject hold(new KVTableBody(rows, columns, KVUNITS_DEFAULT));
    static_cast<KVTableBody *>(hold.GetRTObjectBody())->CreateTableBody();
    KVRTObject::operator=(hold);
}

void KVTable::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVTable::ValidateRTType(const KVRTObjectBody *body) const {
    // A null body passes, so an empty KVTable is allowed; its use is stopped later by
    // GetTableBody.
    if (body != nullptr && !body->IsType(KVRTTYPE_TABLE))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

// The cast relies on ValidateRTType having admitted only table objects. An empty handle throws
// here, which is why the methods that return a status test for null themselves before calling
// this.
KVTableBody *KVTable::GetTableBody() const {
    if (GetRTObjectBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return static_cast<KVTableBody *>(GetRTObjectBody());
}

// Throws on an empty handle, an index out of range or a missing cell, since there is no status to
// return.
KVTableCell KVTable::operator()(uint32_t row, uint32_t column) const {
    return KVTableCell(GetTableBody()->GetTableCell(row, column));
}

KVSTATUS KVTable::GetCDTableBegin(CDTABLEBEGIN *record) const {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->GetCDTableBegin(record);
}

KVSTATUS KVTable::GetCDTableEnd(CDTABLEEND *record) const {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->GetCDTableEnd(record);
}

KVTable &KVTable::operator=(KVTableBody *body) {
    KVRTObject::operator=(body);
    return *this;
}

namespace {
// The table beside the given one in its parent container (forward: after
// it); see KVTableBody::FindNextTable.
KVSTATUS FindTableBeside(const KVRTObjectBody *table, KVTable *found, bool forward) {
    // The answer is 1 for found and 0 for none, with an error status for anything else, so callers
    // must not read 0 as success. A null table or one without a parent gives 0. The search stays
    // in the parent container, and a null found merely asks whether there is such a table.
    const KVRTBaseContainerBody *parent = table == nullptr ? nullptr : table->GetParentBody();
    if (parent == nullptr)
        return 0;
    KVRTObject at(const_cast<KVRTObjectBody *>(table));
    KVRTObject result;
    KVSTATUS status = forward ? parent->FindNext(at, KVRTTYPE_TABLE, result)
                              : parent->FindPrevious(at, KVRTTYPE_TABLE, result);
    if (status == KVWARN_NOT_FOUND)
        return 0;
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (found != nullptr)
        *found = result;
    return 1;
}
} // namespace

KVSTATUS KVTableBody::FindNextTable(KVTable *next) const {
    return FindTableBeside(this, next, true);
}

KVSTATUS KVTableBody::FindPreviousTable(KVTable *previous) const {
    return FindTableBeside(this, previous, false);
}

// Starts from the table passed in; this object plays no part in the search. An empty handle gives
// 0.
KVSTATUS KVTableBody::FindNextTable(const KVTable &table, KVTable *next) const {
    return FindTableBeside(table.GetRTObjectBody(), next, true);
}

KVSTATUS KVTableBody::FindPreviousTable(const KVTable &table, KVTable *previous) const {
    return FindTableBeside(table.GetRTObjectBody(), previous, false);
}

KVSTATUS KVTable::AppendRows(uint32_t count) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->AppendRows(count);
}

KVSTATUS KVTable::InsertRows(uint32_t row, uint32_t count) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->InsertRows(row, count);
}

KVSTATUS KVTable::DeleteRows(uint32_t start, uint32_t count) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->DeleteRows(start, count);
}

KVSTATUS KVTable::Append(const KVString &, int) {
    return KVReturnError(KVERR_CANNOT_APPEND_TO_TABLE);
}

KVSTATUS KVTable::Append(const KVRichText &) {
    return KVReturnError(KVERR_CANNOT_APPEND_TO_TABLE);
}

KVSTATUS KVTable::Append(const KVRTObject &, KVRTObject *) {
    return KVReturnError(KVERR_CANNOT_APPEND_TO_TABLE);
}
