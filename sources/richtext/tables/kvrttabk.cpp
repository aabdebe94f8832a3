// Tables: appending, inserting and deleting columns.
//
// The cells are one flat sequence, row by row; a column change edits each
// row in place and lays every cell out again in one pass: fixed columns
// keep their widths, free columns take their new share of the available
// width, no column narrower than its contents need (at least 180 twips).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "folio/ods.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvapi/richtext/tables/kvrttabl.h"

namespace {
// A column as it stood before the change.
struct ColumnGeometry {
    uint32_t left;
    uint32_t right;
    uint32_t minimum; // the widest minimum display width of its cells, >= 180
    bool fixed;
};

std::vector<ColumnGeometry> Geometry(const KVTableBody *table) {
    std::vector<ColumnGeometry> columns(table->GetColumnCount());
    for (uint32_t c = 0; c < columns.size(); ++c) {
        ColumnGeometry &column = columns[c];
        KVRTThrowIfFailed(table->GetColumnMarginData(c, &column.left, &column.right));
        column.minimum = table->GetMinimumColumnWidth(c);
        column.fixed = table->GetIsColumnWidthFixed(c) != 0;
    }
    return columns;
}

// Lays out the cells of each row from its start position, cells 2 × S
// apart. A merged cell reaches back over the columns its region covers.
class WidthPass {
public:
    WidthPass() = default;
    WidthPass(uint32_t available, uint32_t spacing, std::function<uint32_t(uint32_t)> rule)
        : available_(available), spacing_(spacing), rule_(std::move(rule)) {}

    void StartRow(uint32_t start) {
        position_ = start;
        widths_.clear();
    }
    uint32_t Position() const { return position_; }

    // The cell standing in column `column` after the change, whose own
    // column was `own` before it.
    KVSTATUS Place(KVTableCellBody *cell, uint32_t column, const ColumnGeometry &own) {
        uint32_t fraction = 0;
        KVSTATUS status = cell->GetCellMarginData(nullptr, nullptr, &fraction, nullptr);
        if (status != KVNOERROR)
            return status;
        uint32_t width = 0;
        if (own.fixed) {
            width = std::max(own.right > own.left ? own.right - own.left : 0, own.minimum);
            fraction = 0;
        } else {
            fraction = std::min(rule_(fraction), KVTABLE_MAX_FRACTIONAL_WIDTH);
            width = std::max(
                static_cast<uint32_t>(uint64_t(fraction) * available_ / KVTABLE_MAX_FRACTIONAL_WIDTH),
                own.minimum);
        }
        uint32_t left = position_, extent = width;
        const uint32_t span = std::min<uint32_t>(cell->GetCDTableCellColumnSpan(), column + 1);
        for (uint32_t k = column; k + span > column + 1 && k-- > 0;) {
            if (k >= widths_.size())
                continue;
            const uint32_t covered = widths_[k] + 2 * spacing_;
            left = left > covered ? left - covered : 0;
            extent += covered;
        }
        status = cell->UpdateMargins(left, left + extent, fraction);
        Advance(width);
        return status;
    }
    // A cell of the width just laid out at Position().
    void Advance(uint32_t width) {
        widths_.push_back(width);
        position_ += width + 2 * spacing_;
    }

private:
    uint32_t available_ = 0;
    uint32_t spacing_ = 0;
    std::function<uint32_t(uint32_t)> rule_;
    uint32_t position_ = 0;
    std::vector<uint32_t> widths_; // of this row's cells, by new column
};

// The labels of a row live in its first cell: they move with that place.
void MoveRowLabels(KVTableCellBody *from, KVTableCellBody *to) {
    for (auto slot : {KVTableCellBody::kTabLabel, KVTableCellBody::kRowLabel}) {
        KVRTObjectBody *label = from->GetExtraRecord(slot);
        if (label == nullptr)
            continue;
        KVRTThrowIfFailed(to->SetExtraRecord(slot, label));
        from->DropExtraRecord(slot);
    }
}

// After columns came or went inside merged regions: every cell a merged
// cell's region covers carries a covered flag (vertical above the merged
// cell's row, horizontal in it), and a flagged cell no region covers any
// longer is freed.
void CoverMergedRegions(KVTableBody *table) {
    constexpr uint8_t kCovered = KVTABLECELL_FLAG_HMERGED | KVTABLECELL_FLAG_VMERGED;
    const uint32_t rows = table->GetRowCount(), columns = table->GetColumnCount();
    std::vector<uint8_t> want(size_t(rows) * columns, 0);
    std::vector<KVTableCellBody *> cells;
    for (uint32_t i = 0; i < table->GetChildCount(); ++i)
        if (table->GetChild(i)->IsType(KVRTTYPE_TABLECELL))
            cells.push_back(static_cast<KVTableCellBody *>(table->GetChild(i)));
    for (const KVTableCellBody *cell : cells) {
        const uint32_t row = cell->GetRowIndex(), column = cell->GetColumnIndex();
        const uint32_t rowSpan = std::min<uint32_t>(cell->GetCDTableCellRowSpan(), row + 1);
        const uint32_t columnSpan = std::min<uint32_t>(cell->GetCDTableCellColumnSpan(), column + 1);
        for (uint32_t r = row + 1 - std::max<uint32_t>(rowSpan, 1); r <= row && r < rows; ++r)
            for (uint32_t c = column + 1 - std::max<uint32_t>(columnSpan, 1); c <= column && c < columns; ++c)
                if (r != row || c != column)
                    want[size_t(r) * columns + c] =
                        r < row ? KVTABLECELL_FLAG_VMERGED : KVTABLECELL_FLAG_HMERGED;
    }
    for (KVTableCellBody *cell : cells) {
        if (cell->GetRowIndex() >= rows || cell->GetColumnIndex() >= columns)
            continue;
        const uint8_t flags = cell->GetCDTableCellFlags();
        const uint8_t covered = want[size_t(cell->GetRowIndex()) * columns + cell->GetColumnIndex()];
        if (covered != 0 && (flags & kCovered) == 0)
            cell->SetCDTableCellFlags(static_cast<uint8_t>(flags | covered));
        else if (covered == 0 && (flags & kCovered) != 0)
            cell->SetCDTableCellFlags(static_cast<uint8_t>(flags & ~kCovered));
    }
}

// The column span of a merged cell whose region [first, last] (old
// columns) gains count columns before `at` or loses [at, at + count).
void WidenSpan(KVTableCellBody *cell, uint32_t last, uint32_t at, uint32_t count) {
    const uint32_t span = cell->GetCDTableCellColumnSpan();
    const uint32_t first = last + 1 >= span ? last + 1 - span : 0;
    if (span > 1 && first < at && at <= last)
        cell->SetCDTableCellColumnSpan(
            static_cast<uint8_t>(std::min<uint32_t>(span + count, KVTABLE_MAX_COLS)));
}
void NarrowSpan(KVTableCellBody *cell, uint32_t last, uint32_t at, uint32_t count) {
    const uint32_t span = cell->GetCDTableCellColumnSpan();
    if (span <= 1)
        return;
    const uint32_t first = last + 1 >= span ? last + 1 - span : 0;
    const uint32_t from = std::max(first, at), to = std::min(last + 1, at + count);
    if (from < to)
        cell->SetCDTableCellColumnSpan(static_cast<uint8_t>(span - (to - from)));
}

// New columns' share of the available width and their width.
void NewColumnShare(uint32_t available, uint32_t free, uint32_t count, uint32_t *fraction, uint32_t *width) {
    *fraction = KVTABLE_MAX_FRACTIONAL_WIDTH / (free + count);
    *width = std::max(static_cast<uint32_t>(uint64_t(*fraction) * available / KVTABLE_MAX_FRACTIONAL_WIDTH),
                      KVTABLE_MIN_CELL_WIDTH);
}

// The fixed-width bits with count zero bits put in at column `at`
// (columns pushed past 63 lose theirs) or count bits taken out there.
uint64_t LowBits(uint64_t bits, uint32_t below) {
    return below >= 64 ? bits : bits & ((uint64_t(1) << below) - 1);
}
uint64_t InsertBits(uint64_t bits, uint32_t at, uint32_t count) {
    const uint64_t high = at + count >= 64 ? 0 : (bits >> at) << (at + count);
    return LowBits(bits, at) | high;
}
uint64_t RemoveBits(uint64_t bits, uint32_t at, uint32_t count) {
    const uint64_t high = at + count >= 64 ? 0 : (bits >> (at + count)) << at;
    return LowBits(bits, at) | high;
}
} // namespace

namespace {
// The available width A and the free-column count N for count new columns,
// after the width check: with automatic width the free columns make room,
// without it the table grows by the new columns' share, never past 32760.
KVSTATUS WidenFor(KVTableBody *table, uint32_t count, bool appending, uint32_t *available, uint32_t *free) {
    const uint32_t spacing = table->GetColumnSpacing();
    uint32_t a = table->ComputeAvailableWidth(free);
    // Appended columns need their boundaries out of the width.
    if (appending) {
        const uint64_t boundaries = uint64_t(2) * count * spacing;
        a = a > boundaries ? static_cast<uint32_t>(a - boundaries) : 0;
    }
    a = std::max(a, KVTABLE_MIN_CELL_WIDTH * *free);
    const int64_t left = table->GetLeftMargin();
    const int64_t width = table->GetTableWidth();
    if (left + width - a + int64_t(KVTABLE_MIN_CELL_WIDTH) * (count + *free) > KVTABLE_MAX_RIGHTMARGIN)
        return KVERR_TABLE_TOO_WIDE;
    if (!table->GetAutomaticWidth()) {
        // A table without free columns gives the new ones the least width.
        int64_t added = KVTABLE_MIN_CELL_WIDTH * int64_t(count);
        if (*free != 0)
            added = appending ? int64_t(count) * a / *free : int64_t(a / *free) * count;
        if (left + width + added > KVTABLE_MAX_RIGHTMARGIN)
            added = std::max<int64_t>(KVTABLE_MAX_RIGHTMARGIN - width - left, 0);
        a += static_cast<uint32_t>(added);
    }
    *available = a;
    return KVNOERROR;
}

KVSTATUS FirstCellLeft(const KVTableBody *table, uint32_t *left) {
    KVRTObject first;
    KVSTATUS status = table->FindFirst(KVRTTYPE_TABLECELL, first);
    if (status != KVNOERROR)
        return status;
    return static_cast<KVTableCellBody *>(first.GetRTObjectBody())->GetLeftMargin(*left);
}

// A new cell at (row, column) with its record and content, inserted into
// the table before child `index`; it takes the nesting of its neighbour.
KVTableCellBody *AddCell(KVTableBody *table, uint32_t index, uint32_t row, uint32_t column,
                         const KVTableCellBody *neighbour, uint32_t left, uint32_t width, uint32_t fraction) {
    KVRTObject hold(new KVTableCellBody(row, column));
    auto *cell = static_cast<KVTableCellBody *>(hold.GetRTObjectBody());
    KVRTThrowIfFailed(table->InsertChild(index, cell));
    cell->AddTableCellRecord(left, left + width, fraction);
    CDTABLECELL record = {}, other = {};
    KVRTThrowIfFailed(neighbour->GetCDTableCell(&other));
    KVRTThrowIfFailed(cell->GetCDTableCell(&record));
    if (record.Header.Signature != other.Header.Signature) {
        record.Header.Signature = other.Header.Signature;
        KVRTThrowIfFailed(cell->SetCDRecord(record));
    }
    return cell;
}

// What appending and inserting share once the counts are checked.
struct Growth {
    std::vector<ColumnGeometry> geometry; // the columns as they were
    uint32_t start = 0;                   // every row's start position
    uint32_t fraction = 0;                // of each new column
    uint32_t width = 0;                   // of each new column
    WidthPass pass;                       // the old columns give up their share
};

// The column definitions made the table's own, the width check, then the
// column count raised before any cell changes. Failures are thrown.
void Grow(KVTableBody *table, uint32_t count, bool appending, Growth *growth) {
    KVRTThrowIfFailed(table->CheckTablePABDefinitions());
    uint32_t available = 0, free = 0;
    KVRTThrowIfFailed(WidenFor(table, count, appending, &available, &free));
    KVRTThrowIfFailed(FirstCellLeft(table, &growth->start));
    growth->geometry = Geometry(table);
    table->SetColumnCount(table->GetColumnCount() + count);
    NewColumnShare(available, free, count, &growth->fraction, &growth->width);
    growth->pass = WidthPass(available, table->GetColumnSpacing(), [free, count](uint32_t f) {
        return uint32_t(uint64_t(f) * free / (free + count));
    });
}
} // namespace

KVSTATUS KVTableBody::AppendColumns(uint32_t count) {
    if (count == 0)
        return KVReturnError(KVERR_COUNT_CANNOT_BE_ZERO);
    if (columns_ + count > KVTABLE_MAX_COLS)
        return KVReturnError(KVERR_COUNT_EXCEEDS_MAXCOLUMNS);
    try {
        const uint32_t last = columns_ - 1;
        Growth grow;
        Grow(this, count, true, &grow);
        for (uint32_t i = 0; i < GetChildCount(); ++i) {
            if (!GetChild(i)->IsType(KVRTTYPE_TABLECELL))
                continue;
            auto *cell = static_cast<KVTableCellBody *>(GetChild(i));
            const uint32_t column = cell->GetColumnIndex();
            if (column == 0)
                grow.pass.StartRow(grow.start);
            grow.pass.Place(cell, column, grow.geometry[column]);
            if (column != last)
                continue;
            for (uint32_t k = 0; k < count; ++k) {
                AddCell(this, ++i, cell->GetRowIndex(), last + 1 + k, cell, grow.pass.Position(), grow.width,
                        grow.fraction);
                grow.pass.Advance(grow.width);
            }
        }
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

KVSTATUS KVTableBody::InsertColumns(uint32_t column, uint32_t count) {
    if (column >= columns_)
        return KVReturnError(KVERR_COLUMN_OUT_OF_RANGE);
    if (count == 0)
        return KVReturnError(KVERR_COUNT_CANNOT_BE_ZERO);
    if (columns_ + count > KVTABLE_MAX_COLS)
        return KVReturnError(KVERR_COUNT_EXCEEDS_MAXCOLUMNS);
    try {
        Growth grow;
        Grow(this, count, false, &grow);
        KVSTATUS status = SetFixedColumnBits(InsertBits(GetFixedColumnBits(), column, count));
        if (status != KVNOERROR)
            return status;
        for (uint32_t i = 0; i < GetChildCount(); ++i) {
            if (!GetChild(i)->IsType(KVRTTYPE_TABLECELL))
                continue;
            auto *cell = static_cast<KVTableCellBody *>(GetChild(i));
            const uint32_t old = cell->GetColumnIndex();
            if (old == 0)
                grow.pass.StartRow(grow.start);
            if (old == column) {
                for (uint32_t k = 0; k < count; ++k) {
                    KVTableCellBody *added = AddCell(this, i++, cell->GetRowIndex(), column + k, cell,
                                                     grow.pass.Position(), grow.width, grow.fraction);
                    grow.pass.Advance(grow.width);
                    if (column == 0 && k == 0)
                        MoveRowLabels(cell, added);
                }
            }
            const uint32_t now = old < column ? old : old + count;
            if (old >= column && (status = cell->ChangeColumnIndex(now)) != KVNOERROR)
                return status;
            // Columns put inside a merged region widen it.
            WidenSpan(cell, old, column, count);
            grow.pass.Place(cell, now, grow.geometry[old]);
        }
        CoverMergedRegions(this);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

KVSTATUS KVTableBody::DeleteColumns(uint32_t start, uint32_t count) {
    if (count == 0)
        return KVReturnError(KVERR_COUNT_CANNOT_BE_ZERO);
    if (start >= columns_)
        return KVReturnError(KVERR_COLUMN_OUT_OF_RANGE);
    if (start == 0 && count >= columns_)
        return KVReturnError(KVERR_CANNOT_DELETE_ALL);
    if (start + count > columns_)
        return KVReturnError(KVERR_CANNOT_DELETE_PAST_END);
    KVSTATUS status = CheckTablePABDefinitions();
    if (status != KVNOERROR)
        return KVReturnError(status);
    try {
        uint32_t free = 0, sum = 0;
        uint32_t available = RecomputeAvailableWidth(GetAutomaticWidth(), start, count, &free, &sum);
        available = std::max(available, KVTABLE_MIN_CELL_WIDTH * free);
        const std::vector<ColumnGeometry> geometry = Geometry(this);
        const uint64_t bits = GetFixedColumnBits();
        // Free columns whose shares add up to nothing share alike.
        WidthPass pass(available, GetColumnSpacing(), [free, sum](uint32_t f) {
            return sum != 0 ? uint32_t(uint64_t(f) * KVTABLE_MAX_FRACTIONAL_WIDTH / sum)
                            : KVTABLE_MAX_FRACTIONAL_WIDTH / std::max<uint32_t>(free, 1);
        });
        for (uint32_t i = 0; i < GetChildCount(); ++i) {
            if (!GetChild(i)->IsType(KVRTTYPE_TABLECELL))
                continue;
            auto *cell = static_cast<KVTableCellBody *>(GetChild(i));
            const uint32_t old = cell->GetColumnIndex();
            if (old == 0) {
                uint32_t left = 0;
                KVRTThrowIfFailed(cell->GetLeftMargin(left));
                pass.StartRow(left);
                if (start == 0)
                    MoveRowLabels(cell, GetTableCell(cell->GetRowIndex(), count));
            }
            if (old >= start && old < start + count) {
                KVRTObject gone(cell);
                KVRTThrowIfFailed(RemoveChild(cell));
                --i;
                continue;
            }
            const uint32_t now = old < start ? old : old - count;
            NarrowSpan(cell, old, start, count);
            if ((status = pass.Place(cell, now, geometry[old])) != KVNOERROR)
                return KVReturnError(status);
            if (now != old && (status = cell->ChangeColumnIndex(now)) != KVNOERROR)
                return status;
        }
        if ((status = SetFixedColumnBits(RemoveBits(bits, start, count))) != KVNOERROR)
            return status;
        SetColumnCount(columns_ - count);
        CoverMergedRegions(this);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}
