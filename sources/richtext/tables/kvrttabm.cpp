// Tables: merging cells into one, splitting them again, and moving a
// cell's content into another.
#include "folio/ods.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvapi/richtext/tables/kvrttabl.h"

// Joins a rectangle of table cells into one and takes such a region apart again. The bottom-right
// cell stands for the region: it holds the row and column spans, while the others stay in the
// table and are only flagged as merged. Merging checks the rectangle first, then sets spans and
// margins, then flags the other cells and moves their content into the bottom-right one. Splitting
// undoes flags and spans and hands the content to the top-left cell. The KVTable methods check
// that a body exists and forward to it.
int KVTableBody::GetIsColumnWidthFixed(uint32_t column) const {
    if (preTable_ == nullptr || column >= KVTABLE_MAX_COLS)
        return 0;
    // A failed read throws here instead of returning a status, so callers need a catch for
    // KVSTATUS, as MergeCells has.
    CDPRETABLEBEGIN pre = {};
    KVRTThrowIfFailed(preTable_->ReadODS(ODS_CDPRETABLEBEGIN, &pre, 0, 1));
    // One bit per column over two words: column 35 is bit 3 of ColumnSizingBits2.
    const DWORD bits = column < 32 ? pre.ColumnSizingBits1 : pre.ColumnSizingBits2;
    return (bits >> (column % 32)) & 1;
}

// Moves by copying the source's elements to the cursor and then deleting them from the source. The
// cursor must lie in the destination.
KVSTATUS KVTableBody::MoveCellContents(KVTableCellBody *source, KVTableCellBody *destination,
                                       KVRTCursor *cursor) {
    if (source == nullptr || destination == nullptr || cursor == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVRTCursor start, end;
    KVSTATUS status = source->GetCursor(&start);
    if (status == KVNOERROR)
        status = source->GetEndCursor(&end);
    // KVWARN_NOT_FOUND goes back as it is, without passing through KVReturnError, so the caller
    // can tell it from a failure.
    if (status != KVNOERROR)
        return status == KVWARN_NOT_FOUND ? status : KVReturnError(status);
    // An empty source counts as success and leaves both cells untouched.
    if (!(start < end))
        return KVNOERROR;
    // A cursor after the destination's last element has no object at it:
    // the content goes to the end.
    KVRTObject before;
    KVRTCursor last;
    const bool atEnd = destination->GetEndCursor(&last) == KVNOERROR && last == *cursor;
    if (!atEnd && (status = cursor->GetObject(&before)) != KVNOERROR)
        return KVReturnError(status);
    // The cell's leading paragraph records stand before its first element:
    // they stay.
    KVRTSelection selection;
    if (!IsSelectionValid(start, end, 0, &selection))
        return KVReturnError(KVERR_INVALID_SELECTION);
    // Copying comes before deleting, so a failed paste returns with the source's content still in
    // place. A null position stands for the end of the destination.
    if ((status = destination->CopyAndPasteSelection(selection, KVRTObject(source),
                                                     atEnd ? nullptr : &before)) != KVNOERROR)
        return KVReturnError(status);
    if ((status = source->DeleteSelection(&selection)) != KVNOERROR)
        return KVReturnError(status);
    return KVNOERROR;
}

namespace {
// Gives a cell new margins, and the column's definition in a row-0 cell
// the same (the definition follows the cell).
KVSTATUS SetMargins(KVTableCellBody *cell, uint32_t left, uint32_t right) {
    // The record is read whole and written back, so fields other than the margins keep their
    // values.
    CDTABLECELL record = {};
    KVSTATUS status = cell->GetCDTableCell(&record);
    if (status != KVNOERROR)
        return status;
    record.LeftMargin = static_cast<WORD>(left);
    record.RightMargin = static_cast<WORD>(right);
    if ((status = cell->SetCDRecord(record)) != KVNOERROR || cell->GetRowIndex() != 0)
        return status;
    return cell->UpdateParagraphDefinition(record);
}
} // namespace

KVSTATUS KVTableBody::MergeCells(uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) {
    try {
        KVTableCellBody *merged = GetTableCell(r2, c2);
        // A reversed region would give spans that wrap around.
        if (r1 > r2 || c1 > c2)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        // The whole rectangle is checked before any cell is changed, so a fixed column or an
        // overlap refuses the merge with the table as it was.
        for (uint32_t row = r1; row <= r2; ++row)
            for (uint32_t column = c1; column <= c2; ++column) {
                if (GetIsColumnWidthFixed(column))
                    return KVReturnError(KVERR_TABLE_MERGE_COLUMN_FIXED);
                KVTableCellBody *cell = GetTableCell(row, column);
                if (cell == merged)
                    continue;
                // An earlier region may lie inside this one, not reach out
                // of it.
                const uint32_t rows = cell->GetCDTableCellRowSpan();
                const uint32_t columns = cell->GetCDTableCellColumnSpan();
                // The spans sit on the bottom-right cell of an earlier region, so that region
                // starts at row + 1 - rows. With r1 = 1, a cell in row 2 spanning 3 rows starts at
                // row 0, outside: 3 < 4 refuses it. Adding on both sides avoids an unsigned
                // subtraction that could wrap.
                if ((rows > 1 || columns > 1) && (row + 1 < r1 + rows || column + 1 < c1 + columns))
                    return KVReturnError(KVERR_TABLE_MERGE_OVERLAP);
            }
        // The merged cell runs from the left edge of the top-left cell to its own right edge. Both
        // margins are read before SetMargins overwrites the record.
        uint32_t left = 0, right = 0;
        KVSTATUS status = GetTableCell(r1, c1)->GetLeftMargin(left);
        if (status == KVNOERROR)
            status = merged->GetRightMargin(right);
        if (status != KVNOERROR)
            return KVReturnError(status);
        merged->SetCDTableCellRowSpan(static_cast<uint8_t>(r2 - r1 + 1));
        merged->SetCDTableCellColumnSpan(static_cast<uint8_t>(c2 - c1 + 1));
        if ((status = SetMargins(merged, left, right)) != KVNOERROR)
            return KVReturnError(status);
        // Starts at the merged cell's own first element, so moved content is put ahead of what the
        // cell already holds.
        KVRTCursor at;
        if ((status = merged->GetCursor(&at)) != KVNOERROR)
            return KVReturnError(status);
        for (uint32_t row = r1; row <= r2; ++row)
            for (uint32_t column = c1; column <= c2; ++column) {
                KVTableCellBody *cell = GetTableCell(row, column);
                if (cell == merged)
                    continue;
                // Cells above the last row get the vertical flag, those left of the merged cell in
                // the last row the horizontal one. For rows 0-1 and columns 0-1, (0,0) and (0,1)
                // are VMERGED and (1,0) is HMERGED.
                cell->SetCDTableCellFlags(
                    static_cast<uint8_t>(cell->GetCDTableCellFlags() |
                                         (row < r2 ? KVTABLECELL_FLAG_VMERGED : KVTABLECELL_FLAG_HMERGED)));
                // The paragraph is started even when the cell was empty and nothing moved.
                if ((status = MoveCellContents(cell, merged, &at)) != KVNOERROR ||
                    (status = merged->StartNewParagraph(&at)) != KVNOERROR)
                    return KVReturnError(status);
            }
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

KVSTATUS KVTableBody::SplitCells(uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2) {
    try {
        KVTableCellBody *merged = GetTableCell(r2, c2);
        CDTABLECELL record = {};
        KVSTATUS status = merged->GetCDTableCell(&record);
        if (status != KVNOERROR)
            return KVReturnError(status);
        // The rectangle must match the stored region exactly. A cell at (3,4) with spans 2 and 3
        // is split only with r1 = 2 and c1 = 2, as 2 + 2 = 3 + 1 and 3 + 2 = 4 + 1.
        if (r1 > r2 || c1 > c2 || record.RowSpan + r1 != r2 + 1 || record.ColumnSpan + c1 != c2 + 1)
            return KVReturnError(KVERR_TABLE_MERGE_OVERLAP);
        for (uint32_t row = r1; row <= r2; ++row)
            for (uint32_t column = c1; column <= c2; ++column) {
                KVTableCellBody *cell = GetTableCell(row, column);
                if (cell != merged)
                    cell->SetCDTableCellFlags(
                        static_cast<uint8_t>(cell->GetCDTableCellFlags() &
                                             ~(KVTABLECELL_FLAG_HMERGED | KVTABLECELL_FLAG_VMERGED)));
            }
        // The loop skipped the merged cell, so this copy of its record is still current and can be
        // written back in one go.
        record.Flags &= static_cast<uint8_t>(~(KVTABLECELL_FLAG_HMERGED | KVTABLECELL_FLAG_VMERGED));
        record.RowSpan = 1;
        record.ColumnSpan = 1;
        if ((status = merged->SetCDRecord(record)) != KVNOERROR)
            return KVReturnError(status);
        // Content is not shared out among the cells again: all of it is appended to the top-left
        // one. In a region of one cell, first and merged are the same and nothing moves.
        KVTableCellBody *first = GetTableCell(r1, c1);
        KVRTCursor at;
        if ((status = first->GetEndCursor(&at)) != KVNOERROR)
            return KVReturnError(status);
        if (first != merged && (status = MoveCellContents(merged, first, &at)) != KVNOERROR)
            return KVReturnError(status);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

// The corners are not put in order: a first cell below or to the right of the last is refused by
// the overload taking indexes.
KVSTATUS KVTableBody::MergeCells(const KVTableCell &first, const KVTableCell &last) {
    try {
        return MergeCells(first.GetRowIndex(), first.GetColumnIndex(), last.GetRowIndex(),
                          last.GetColumnIndex());
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVTableBody::SplitCells(const KVTableCell &first, const KVTableCell &last) {
    try {
        return SplitCells(first.GetRowIndex(), first.GetColumnIndex(), last.GetRowIndex(),
                          last.GetColumnIndex());
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVTable::MergeCells(uint32_t firstRow, uint32_t firstColumn, uint32_t lastRow, uint32_t lastColumn) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->MergeCells(firstRow, firstColumn, lastRow, lastColumn);
}

KVSTATUS KVTable::MergeCells(const KVTableCell &first, const KVTableCell &last) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->MergeCells(first, last);
}

KVSTATUS KVTable::SplitCells(uint32_t firstRow, uint32_t firstColumn, uint32_t lastRow, uint32_t lastColumn) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->SplitCells(firstRow, firstColumn, lastRow, lastColumn);
}

KVSTATUS KVTable::SplitCells(const KVTableCell &first, const KVTableCell &last) {
    if (GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetTableBody()->SplitCells(first, last);
}
