// Tables: margins, column widths, fixed-width columns, the width type and
// the layout of every cell that follows a change of any of them.
//
// Every length here is in twips. The columns' geometry is read from row 0;
// the free columns share the available width by their fractional widths
// (units of 1/28800), the fixed ones keep theirs.
#include <algorithm>
#include <cstdint>
#include <functional>

#include "folio/ods.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvapi/richtext/tables/kvrttabl.h"

namespace {
// The width of a free cell by its share of the available width.
uint32_t Share(uint32_t fraction, uint32_t available) {
    // The product is taken in 64 bits, since a large share of a wide table would not fit 32. The
    // division rounds down: 7200 of 10000 twips gives 2500, and the shares of a row may add up to
    // a few twips less than the width.
    return static_cast<uint32_t>(uint64_t(fraction) * available / KVTABLE_MAX_FRACTIONAL_WIDTH);
}

// The share of the available width a free cell of the width takes; a
// table without available width leaves the share as it was.
uint32_t FractionOf(uint32_t width, uint32_t available, uint32_t old) {
    // Tested before the division below, where the available width is the divisor.
    if (available == 0)
        return old;
    // The inverse of Share: 2500 of 10000 twips gives 7200. A cell wider than the available width
    // gets a share above 28800, and the cap holds that at 0xFFFF.
    return static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t(KVTABLE_MAX_FRACTIONAL_WIDTH) * width / available, 0xFFFF));
}

uint32_t AtLeast(uint32_t value, uint32_t least) {
    return value < least ? least : value;
}

// A width rule of the cell layout walk: from the cell and its left margin,
// right margin and fractional width, the new width and fractional width.
using WidthRule = std::function<void(const KVTableCellBody *cell, uint32_t left, uint32_t right,
                                     uint32_t fraction, uint32_t *width, uint32_t *newFraction)>;

// Lays out every cell of the table from x0, each row anew, cells 2 × S
// apart. The margin updates are not looked at: the rules never give a cell
// under 180 twips.
KVSTATUS LayOutCells(KVTableBody *table, uint32_t x0, const WidthRule &rule) {
    // Positions are not read from the cells but built up from x0, so the walk relies on the
    // children coming row by row, with column 0 first in each row.
    const uint32_t spacing = table->GetColumnSpacing();
    uint32_t x = x0;
    for (uint32_t i = 0; i < table->GetChildCount(); ++i) {
        KVRTObjectBody *child = table->GetChild(i);
        if (!child->IsType(KVRTTYPE_TABLECELL))
            continue;
        auto *cell = static_cast<KVTableCellBody *>(child);
        if (cell->GetColumnIndex() == 0)
            x = x0;
        uint32_t left = 0, right = 0, fraction = 0;
        KVSTATUS status = cell->GetCellMarginData(&left, &right, &fraction, nullptr);
        // A cell without margin data ends the walk as a success; cells already passed keep their
        // new margins, later ones their old. Another failure is handed to the caller.
        if (status != KVNOERROR)
            return status == KVWARN_NOT_FOUND ? KVNOERROR : KVReturnError(status);
        uint32_t width = 0, newFraction = 0;
        // The rule sees the margins as they were before this walk touches the cell. That is how a
        // fixed column can keep its width: the width is the old right edge less the old left edge.
        rule(cell, left, right, fraction, &width, &newFraction);
        cell->UpdateMargins(x, x + width, newFraction);
        // Each cell brings one spacing on either side, hence twice the spacing between neighbours.
        // With x0 = 100, spacing 50 and widths of 1000, the cells run 100 to 1100 and 1200 to
        // 2200.
        x += width + 2 * spacing;
    }
    return KVNOERROR;
}

// The rule of the margin setters: fixed columns keep their widths, free
// ones take their share of the available width.
WidthRule MarginRule(const KVTableBody *table, uint32_t available) {
    // The rule holds the bare table pointer and asks it about each cell's column, so it must not
    // outlive the table. The available width is copied in, so changes made while cells move do not
    // alter the shares.
    return [table, available](const KVTableCellBody *cell, uint32_t left, uint32_t right, uint32_t fraction,
                              uint32_t *width, uint32_t *newFraction) {
        if (table->GetIsColumnWidthFixed(cell->GetColumnIndex())) {
            *width = AtLeast(right > left ? right - left : 0, KVTABLE_MIN_CELL_WIDTH);
            *newFraction = 0;
        } else {
            *width = AtLeast(Share(fraction, available), KVTABLE_MIN_CELL_WIDTH);
            *newFraction = fraction;
        }
    };
}

KVSTATUS ReadBegin(const KVTableBody *table, CDTABLEBEGIN *begin) {
    KVSTATUS status = table->GetCDTableBegin(begin);
    return status == KVNOERROR ? status : KVReturnError(status);
}

// The length written is the one in the record's own header, so the record must have been read from
// the table first; one built from zeros would carry a length of 0.
KVSTATUS WriteBegin(KVTableBody *table, const CDTABLEBEGIN &begin) {
    KVSTATUS status = table->WriteODS(ODS_CDTABLEBEGIN, &begin, 0, begin.Header.Length, 1);
    return status == KVNOERROR ? status : KVReturnError(status);
}

// The width of the cell holding the table, or of 12 inches outside any.
KVSTATUS PercentBase(const KVTableBody *table, uint32_t *base) {
    const KVTableCellBody *cell = table->GetContainingTableCellBody();
    // Only a table outside any cell gets the constant; a nested one is measured against the
    // nearest cell around it.
    if (cell == nullptr) {
        *base = KVTABLE_PERCENT_BASE;
        return KVNOERROR;
    }
    return cell->GetCellMarginData(nullptr, nullptr, nullptr, base);
}

// A 50 percent margin of 12 inches (17280 twips) is 8640. The cap matters because a plain cast
// would wrap a huge percentage round to a small width that could pass the later check.
uint32_t PercentOf(uint32_t base, uint32_t percent) {
    // A percentage past every table width is refused by the width check.
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t(base) * percent / 100, 0xFFFFFFFFu));
}
} // namespace

// --- Edges, widths and available width -------------------------------------------------------------

uint32_t KVTableBody::GetLeftMargin() const {
    // The margin comes from the table begin record and already includes the left edge of a
    // containing cell, which SetLeftMargin adds before it stores the value. A failed read is
    // thrown as a KVSTATUS, so callers that return a status must catch it.
    CDTABLEBEGIN begin = {};
    KVRTThrowIfFailed(GetCDTableBegin(&begin));
    return begin.LeftMargin;
}

// The right edge is not stored with the table but derived, so it moves with the left margin as
// well as with the width.
uint32_t KVTableBody::GetRightMargin() const {
    return GetLeftMargin() + GetTableWidth();
}

// The climb starts at the parent and stops at the first cell met, so a table nested several levels
// deep gets its innermost cell. Null means that the table stands in no cell.
KVTableCellBody *KVTableBody::GetContainingTableCellBody() const {
    for (KVRTBaseContainerBody *at = GetParentBody(); at != nullptr; at = at->GetParentBody())
        if (at->IsType(KVRTTYPE_TABLECELL))
            return static_cast<KVTableCellBody *>(at);
    return nullptr;
}

// What the margin setters add to turn a margin counted from the containing cell into one on the
// scale of the stored margins. A cell whose left margin cannot be read counts as no offset,
// without an error.
uint32_t KVTableBody::GetContainerMarginOffset() const {
    const KVTableCellBody *cell = GetContainingTableCellBody();
    uint32_t left = 0;
    if (cell == nullptr || cell->GetLeftMargin(left) != KVNOERROR)
        return 0;
    return left;
}

namespace {
// The width row 0 spans from the left edge of its first cell to the right
// edge of its last, and what its inner boundaries take of it.
void RowZeroSpan(const KVTableBody *table, uint32_t *span, uint32_t *spacing) {
    // Needs at least one row and one column: with no columns, the subtraction of 1 would wrap
    // round. Both callers test rows_ and columns_ first. Three columns at spacing 50 have two
    // inner boundaries, which take 2 × 50 × 2 = 200 twips.
    const uint32_t columns = table->GetColumnCount();
    *spacing = 2 * table->GetColumnSpacing() * (columns - 1);
    uint32_t left = 0, right = 0;
    KVRTThrowIfFailed(table->GetTableCell(0, 0)->GetLeftMargin(left));
    KVRTThrowIfFailed(table->GetTableCell(0, columns - 1)->GetRightMargin(right));
    *span = right > left ? right - left : 0;
}
} // namespace

// Gets the width the free columns share by taking from row 0 its spacing and the widths that are
// not up for sharing. Columns from start on, count of them, are set aside: they are left out of
// freeCount and fractionSum, and their width is taken off only when the column is free and the
// table not automatic. Take widths 1000 (fixed), 2000 and 3000 (free) with the second column
// aside: the result is 5000 for an automatic table and 3000 otherwise, with one free column in
// both cases.
uint32_t KVTableBody::RecomputeAvailableWidth(int automatic, uint32_t start, uint32_t count,
                                              uint32_t *freeCount, uint32_t *fractionSum) const {
    uint32_t free = 0, sum = 0, available = 0;
    if (rows_ > 0 && columns_ > 0) {
        uint32_t span = 0, spacing = 0;
        RowZeroSpan(this, &span, &spacing);
        available = span > spacing ? span - spacing : 0;
        const uint64_t fixed = GetFixedColumnBits();
        for (uint32_t c = 0; c < columns_; ++c) {
            const bool isFixed = (fixed >> c) & 1;
            // Written as a difference so that start + count cannot overflow; the first test keeps
            // the difference from going below zero.
            const bool aside = c >= start && c - start < count;
            if (aside) {
                // The width of such a column stays in the result, and SetColumnWidth deals with it
                // there.
                if (automatic || isFixed)
                    continue;
            } else if (!isFixed) {
                ++free;
                // A free column takes nothing off the available width, since its width is part of
                // what is shared out.
                sum += GetTableCell(0, c)->GetFractionalWidth();
                continue;
            }
            // Taken off one by one with a floor of 0, so fixed columns wider than the row leave no
            // width instead of wrapping round.
            const uint32_t width = GetColumnWidth(c);
            available = available > width ? available - width : 0;
        }
    }
    // Either output may be null when the caller has no use for it. Both are 0 for a table without
    // rows or columns.
    if (freeCount != nullptr)
        *freeCount = free;
    if (fractionSum != nullptr)
        *fractionSum = sum;
    return available;
}

// With a count of 0 no column is set aside, so the automatic flag passed on has no effect. When
// row 0 has no width to share, the free count stays 0 too, and the minimum that callers build from
// it is then 0 as well.
uint32_t KVTableBody::ComputeAvailableWidth(uint32_t *freeCount) const {
    uint32_t free = 0, available = 0;
    if (rows_ > 0 && columns_ > 0) {
        uint32_t span = 0, spacing = 0;
        RowZeroSpan(this, &span, &spacing);
        // Row 0 no wider than its spacing leaves nothing to share out.
        if (span > spacing)
            available = RecomputeAvailableWidth(1, 0, 0, &free, nullptr);
    }
    if (freeCount != nullptr)
        *freeCount = free;
    return available;
}

// Either output may be null. Failures inside are thrown and turned into a returned status here, so
// this method does not throw a KVSTATUS itself.
KVSTATUS KVTableBody::GetColumnMarginData(uint32_t column, uint32_t *left, uint32_t *right) const {
    try {
        const KVTableCellBody *cell = GetTableCell(0, column);
        KVRTThrowIfFailed(cell->GetCellMarginData(left, right, nullptr, nullptr));
        // The merged cell at the right end of a region starts where its
        // left neighbour ends.
        const uint32_t span = std::min<uint32_t>(cell->GetCDTableCellColumnSpan(), column + 1);
        // The span is capped at column + 1, so column 0 has a span of at most 1 and column - 1 is
        // not formed for it. For column 2 with a span of 3 the left edge becomes the right edge of
        // column 1.
        if (span > 1 && left != nullptr)
            KVRTThrowIfFailed(GetTableCell(0, column - 1)->GetRightMargin(*left));
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

// Only a cell whose edges meet or cross gets the minimum width; a narrow one with a positive width
// is reported as it is.
uint32_t KVTableBody::GetColumnWidth(uint32_t column) const {
    uint32_t left = 0, right = 0;
    // A failure is thrown rather than read as a width.
    KVRTThrowIfFailed(GetColumnMarginData(column, &left, &right));
    return right > left ? right - left : KVTABLE_MIN_CELL_WIDTH;
}

// Looks at the cells of every row, unlike the geometry methods, which read row 0, since the widest
// content may stand in any row. A column with no such cell still gets the minimum cell width.
uint32_t KVTableBody::GetMinimumColumnWidth(uint32_t column) const {
    uint32_t widest = KVTABLE_MIN_CELL_WIDTH;
    for (uint32_t i = 0; i < GetChildCount(); ++i) {
        const KVRTObjectBody *child = GetChild(i);
        if (child->IsType(KVRTTYPE_TABLECELL) &&
            static_cast<const KVTableCellBody *>(child)->GetColumnIndex() == column)
            widest = std::max(widest, static_cast<const KVTableCellBody *>(child)->GetMinimumDisplayWidth());
    }
    return widest;
}

// The sum of the columns alone: neither the spacing between them nor the table's left margin is in
// it. Each column walks all children again, so the cost grows with columns times cells.
uint32_t KVTableBody::GetMinimumDisplayWidth() const {
    uint32_t total = 0;
    for (uint32_t c = 0; c < columns_; ++c)
        total += GetMinimumColumnWidth(c);
    return total;
}

// --- Fixed-width columns and width type ----------------------------------------------------------

uint64_t KVTableBody::GetFixedColumnBits() const {
    // Bit c stands for column c; the first word holds columns 0 to 31 and the second 32 to 63, so
    // column 35 is bit 3 of the second word. A table without the pre-table begin record has no
    // fixed columns.
    if (preTable_ == nullptr)
        return 0;
    CDPRETABLEBEGIN pre = {};
    KVRTThrowIfFailed(preTable_->ReadODS(ODS_CDPRETABLEBEGIN, &pre, 0, 1));
    return (uint64_t(pre.ColumnSizingBits2) << 32) | pre.ColumnSizingBits1;
}

// Clearing the bits of a table that has no pre-table begin record is already done, so it returns
// before a record is opened for it.
KVSTATUS KVTableBody::SetFixedColumnBits(uint64_t bits) {
    if (preTable_ == nullptr && bits == 0)
        return KVNOERROR;
    CDPRETABLEBEGIN pre = {};
    KVSTATUS status = OpenPreTable(&pre);
    if (status != KVNOERROR)
        return status;
    const uint64_t old = (uint64_t(pre.ColumnSizingBits2) << 32) | pre.ColumnSizingBits1;
    // Equal bits are not written back, so the record stays untouched when nothing changes.
    if (old == bits)
        return KVNOERROR;
    // The cast keeps the low 32 bits, and the shift brings the high ones down: the reverse of
    // GetFixedColumnBits.
    pre.ColumnSizingBits1 = static_cast<DWORD>(bits);
    pre.ColumnSizingBits2 = static_cast<DWORD>(bits >> 32);
    if ((status = WritePreTable(pre)) != KVNOERROR)
        return KVReturnError(status);
    return KVNOERROR;
}

KVSTATUS KVTableBody::SetIsColumnWidthFixed(uint32_t column, int fixed, int updateMargins) {
    if (column >= columns_)
        return KVReturnError(KVERR_COLWIDTH_EXCEEDS_TABLE_WIDTH);
    KVSTATUS status = RequirePreTableBeginRecord();
    if (status != KVNOERROR)
        return status;
    uint64_t bits = 0;
    try {
        bits = GetFixedColumnBits();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    // The one is widened before the shift, as a 32-bit one could not reach columns from 32 on. The
    // other columns' bits are carried over from the value just read.
    const uint64_t bit = uint64_t(1) << column;
    if ((status = SetFixedColumnBits(fixed ? bits | bit : bits & ~bit)) != KVNOERROR)
        return status;
    // The update turns the cells' present widths into shares: a column made fixed gets share 0,
    // one made free gets the share its width amounts to. With updateMargins 0 the cells keep their
    // old shares until a later layout.
    return updateMargins ? UpdateColumnMargins() : KVNOERROR;
}

// The pre-table begin record decides alone when there is one; the flag of the table begin record
// counts only without it. SetWidthType relies on this when it leaves that flag off for a table
// with fixed columns.
int KVTableBody::GetAutomaticWidth() const {
    if (preTable_ != nullptr) {
        CDPRETABLEBEGIN pre = {};
        KVRTThrowIfFailed(preTable_->ReadODS(ODS_CDPRETABLEBEGIN, &pre, 0, 1));
        return (pre.Flags & KVPRETABLE_FLAG_AUTOWIDTH) != 0;
    }
    CDTABLEBEGIN begin = {};
    KVRTThrowIfFailed(GetCDTableBegin(&begin));
    return (begin.Flags & KVTABLE_FLAG_AUTOWIDTH) != 0;
}

// Goes by width types, so it also replaces the finer ones: switching on turns type 4 into 3,
// switching off turns 1 or 2 into 0.
KVSTATUS KVTableBody::SetAutomaticWidth(int automatic) {
    return SetWidthType(automatic ? 3 : 0);
}

// Reads back what SetWidthType spreads over two records. The pre-table record comes first, as
// types 3 and 4 differ only there; its type 4 bit means nothing without the automatic bit.
KVTABLEWIDTHTYPE KVTableBody::GetWidthType() const {
    if (preTable_ != nullptr) {
        CDPRETABLEBEGIN pre = {};
        KVRTThrowIfFailed(preTable_->ReadODS(ODS_CDPRETABLEBEGIN, &pre, 0, 1));
        if (pre.Flags & KVPRETABLE_FLAG_AUTOWIDTH)
            return (pre.Flags & KVPRETABLE_FLAG_WIDTHTYPE4) ? 4 : 3;
    }
    CDTABLEBEGIN begin = {};
    KVRTThrowIfFailed(GetCDTableBegin(&begin));
    // Without a pre-table begin record the table begin record's bit is the
    // automatic width, as GetAutomaticWidth reads it.
    if (preTable_ == nullptr && (begin.Flags & KVTABLE_FLAG_AUTOWIDTH))
        return 3;
    // Type 1 wins should both bits be set. SetWidthType sets at most one of them.
    if (begin.Flags & KVTABLE_FLAG_WIDTHTYPE1)
        return 1;
    return (begin.Flags & KVTABLE_FLAG_WIDTHTYPE2) ? 2 : 0;
}

KVSTATUS KVTableBody::SetWidthType(KVTABLEWIDTHTYPE type) {
    // These masks name the bits this method owns. The writes below clear and set only those, so
    // the other flags of both records survive.
    constexpr uint16_t kBeginBits =
        KVTABLE_FLAG_AUTOWIDTH | KVTABLE_FLAG_WIDTHTYPE2 | KVTABLE_FLAG_WIDTHTYPE1;
    constexpr uint32_t kPreBits = KVPRETABLE_FLAG_AUTOWIDTH | KVPRETABLE_FLAG_WIDTHTYPE4;
    // The row number is the width type, so the order of the rows must not change. The range check
    // below has to come before the table is read.
    static const struct {
        uint16_t begin;
        uint32_t pre;
    } kTypes[] = {
        {0, 0},
        {KVTABLE_FLAG_WIDTHTYPE1, 0},
        {KVTABLE_FLAG_WIDTHTYPE2, 0},
        {KVTABLE_FLAG_AUTOWIDTH, KVPRETABLE_FLAG_AUTOWIDTH},
        {KVTABLE_FLAG_AUTOWIDTH, KVPRETABLE_FLAG_AUTOWIDTH | KVPRETABLE_FLAG_WIDTHTYPE4},
    };
    if (type > 4)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    uint16_t begin = kTypes[type].begin;
    const uint32_t pre = kTypes[type].pre;
    CDTABLEBEGIN record = {};
    KVSTATUS status = ReadBegin(this, &record);
    if (status != KVNOERROR)
        return status;
    // A table without a pre-table begin record keeps none for the types
    // that set no bit of it: its flags read as 0.
    CDPRETABLEBEGIN preRecord = {};
    if (pre != 0 || preTable_ != nullptr) {
        if ((status = OpenPreTable(&preRecord)) != KVNOERROR)
            return status;
    }
    uint64_t fixed = 0;
    try {
        fixed = GetFixedColumnBits();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    // With fixed columns, an automatic width is noted only in the pre-table begin record. For type
    // 3 with column 2 fixed, the table begin record gets no automatic flag, yet GetWidthType still
    // answers 3, because it asks the pre-table record first.
    if (pre != 0 && fixed != 0)
        begin &= ~KVTABLE_FLAG_AUTOWIDTH;
    const bool beginSame = begin == (record.Flags & kBeginBits);
    const bool preSame = pre == (preRecord.Flags & kPreBits);
    // Setting the type the records already hold neither writes them nor lays out the cells.
    if (beginSame && preSame)
        return KVNOERROR;
    if (!beginSame) {
        record.Flags = static_cast<WORD>((record.Flags & ~kBeginBits) | begin);
        if ((status = WriteBegin(this, record)) != KVNOERROR)
            return status;
    }
    if (!preSame) {
        preRecord.Flags = (preRecord.Flags & ~kPreBits) | pre;
        if ((status = WritePreTable(preRecord)) != KVNOERROR)
            return KVReturnError(status);
    }
    return UpdateColumnMargins();
}

// --- Layout after a change -------------------------------------------------------------------------

KVSTATUS KVTableBody::UpdateColumnMargins() {
    // Moves each cell's edges from where they are, instead of laying the row out anew as
    // LayOutCells does, and then derives the shares from the resulting widths. Callers write the
    // changed records first, because the spacing, the fixed bits and the left margin are read back
    // from the table here.
    uint32_t free = 0, available = 0, spacing = 0, tableLeft = 0;
    try {
        available = ComputeAvailableWidth(&free);
        available = AtLeast(available, KVTABLE_MIN_CELL_WIDTH * free);
        spacing = GetColumnSpacing();
        tableLeft = GetLeftMargin();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    KVRTObject first;
    KVSTATUS status = FindFirst(KVRTTYPE_TABLECELL, first);
    // The first cell is the yardstick for the old spacing, so a table without cells ends here with
    // the status of the search.
    if (status != KVNOERROR)
        return KVReturnError(status);
    uint32_t firstLeft = 0;
    if ((status = static_cast<KVTableCellBody *>(first.GetRTObjectBody())->GetLeftMargin(firstLeft)) !=
        KVNOERROR)
        return KVReturnError(status);
    // How far the spacing has grown since the cells were laid out. The
    // first and last edges move in by as much: the shares are taken of the
    // width left once they have, so that they still add up to the whole.
    const int64_t shift = int64_t(spacing) - (int64_t(firstLeft) - int64_t(tableLeft));
    // Take two free cells at 1050 to 2050 and 2150 to 3150, table left 1000, and spacing raised
    // from 50 to 80. The shift is 80 - 50 = 30. The row spans 2100, less 160 for the inner
    // boundary is 1940, less 2 × 30 is 1880. The cells become 1080 to 2020 and 2180 to 3120, each
    // 940 wide with a share of 14400, and the gap is 160.
    available = static_cast<uint32_t>(
        std::max<int64_t>(int64_t(available) - 2 * shift, int64_t(KVTABLE_MIN_CELL_WIDTH) * free));
    try {
        const uint64_t fixed = GetFixedColumnBits();
        for (uint32_t i = 0; i < GetChildCount(); ++i) {
            KVRTObjectBody *child = GetChild(i);
            if (!child->IsType(KVRTTYPE_TABLECELL))
                continue;
            auto *cell = static_cast<KVTableCellBody *>(child);
            uint32_t left = 0, right = 0, fraction = 0;
            if (cell->GetCellMarginData(&left, &right, &fraction, nullptr) != KVNOERROR)
                break;
            // A smaller spacing makes the shift negative, which widens the cells. The sums are
            // signed, and the left edge stops at 0 so that the cast below cannot wrap.
            const int64_t newLeft = std::max<int64_t>(int64_t(left) + shift, 0);
            int64_t newRight = int64_t(right) - shift;
            // A cell no wider than twice the shift would have its edges meet or cross; it gets the
            // minimum width from its new left edge instead.
            if (newRight <= newLeft)
                newRight = newLeft + KVTABLE_MIN_CELL_WIDTH;
            const uint32_t width = AtLeast(static_cast<uint32_t>(newRight - newLeft), KVTABLE_MIN_CELL_WIDTH);
            const uint32_t at = static_cast<uint32_t>(newLeft);
            // The test against 64 comes first, as a shift by the full width of the word or more is
            // undefined.
            const bool isFixed = cell->GetColumnIndex() < 64 && ((fixed >> cell->GetColumnIndex()) & 1);
            cell->UpdateMargins(at, at + width, isFixed ? 0 : FractionOf(width, available, fraction));
        }
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

// --- Margins -------------------------------------------------------------------------------------

KVSTATUS KVTableBody::SetLeftMargin(uint32_t margin) {
    try {
        uint32_t free = 0;
        uint32_t available = ComputeAvailableWidth(&free);
        // The width and the available width are taken before the record is written, because the
        // checks and the adjustment below compare the new margin with the old layout.
        const uint64_t width = GetTableWidth();
        const uint64_t at = uint64_t(margin) + GetContainerMarginOffset();
        const bool automatic = GetAutomaticWidth();
        // An automatic table may shrink its free columns to the minimum, so only the rest of its
        // width counts against the limit. A width of 10000 with 8000 available and two free
        // columns needs 2000 + 360 = 2360 twips right of the margin. The available width stands on
        // the other side of the comparison so that no unsigned difference can go below zero.
        const uint64_t least = uint64_t(KVTABLE_MIN_CELL_WIDTH) * free;
        if (automatic ? width + at + least > uint64_t(KVTABLE_MAX_RIGHTMARGIN) + available
                      : width + at > KVTABLE_MAX_RIGHTMARGIN)
            return KVReturnError(KVERR_TABLE_TOO_WIDE);
        CDTABLEBEGIN begin = {};
        KVRTThrowIfFailed(GetCDTableBegin(&begin));
        const uint32_t old = begin.LeftMargin;
        begin.LeftMargin = static_cast<WORD>(at);
        KVRTThrowIfFailed(WriteODS(ODS_CDTABLEBEGIN, &begin, 0, begin.Header.Length, 1));
        // With automatic width the right edge stays where it is.
        if (automatic) {
            // Moving the margin from 1000 to 1500 turns 8000 available twips into 7500; moving it
            // from 1000 to 800 makes them 8200. Without automatic width the figure stays, and the
            // whole table moves along.
            if (at > old)
                available = available > at - old ? available - static_cast<uint32_t>(at - old) : 0;
            else
                available += old - static_cast<uint32_t>(at);
        }
        // Holds the minimum for the free columns together; the rule applies it again to each one,
        // since a small share may still fall below it.
        available = AtLeast(available, KVTABLE_MIN_CELL_WIDTH * free);
        return LayOutCells(this, static_cast<uint32_t>(at) + GetColumnSpacing(), MarginRule(this, available));
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

KVSTATUS KVTableBody::SetRightMargin(uint32_t right) {
    try {
        // No record of the table takes the right margin: it shows only in the widths of the cells.
        // Without automatic width the limits are checked and the cells laid out with the available
        // width they had, so the right edge does not follow the value.
        uint32_t free = 0;
        uint32_t available = ComputeAvailableWidth(&free);
        const uint64_t at = uint64_t(right) + GetContainerMarginOffset();
        if (at > KVTABLE_MAX_RIGHTMARGIN)
            return KVReturnError(KVERR_TABLE_TOO_WIDE);
        CDTABLEBEGIN begin = {};
        KVRTThrowIfFailed(GetCDTableBegin(&begin));
        const uint32_t left = begin.LeftMargin;
        const uint32_t old = left + GetTableWidth();
        // Both edges include the containing cell's offset, so they compare directly. Equal edges
        // pass, and the minimum widths then decide how wide the table is.
        if (left > at)
            return KVReturnError(KVERR_TABLE_LEFTMARGIN_EXCEEDS_RIGHTMARGIN);
        if (GetAutomaticWidth()) {
            // Bringing the right edge from 9000 to 8000 turns 6000 available twips into 5000. A
            // cut larger than the available width leaves 0, which the minimum below raises again.
            if (at < old)
                available = available > old - at ? available - static_cast<uint32_t>(old - at) : 0;
            else
                available += static_cast<uint32_t>(at) - old;
        }
        available = AtLeast(available, KVTABLE_MIN_CELL_WIDTH * free);
        return LayOutCells(this, left + GetColumnSpacing(), MarginRule(this, available));
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

// The percentage becomes twips once, here, and SetLeftMargin then adds the containing cell's
// offset. 10 percent in a cell with a base of 4000 puts the table 400 twips from the cell's left
// edge.
KVSTATUS KVTableBody::SetLeftMarginPercent(uint32_t percent) {
    uint32_t base = 0;
    KVSTATUS status = PercentBase(this, &base);
    return status != KVNOERROR ? status : SetLeftMargin(PercentOf(base, percent));
}

KVSTATUS KVTableBody::SetRightMarginPercent(uint32_t percent) {
    uint32_t base = 0;
    KVSTATUS status = PercentBase(this, &base);
    return status != KVNOERROR ? status : SetRightMargin(PercentOf(base, percent));
}

// --- Column width and spacing ----------------------------------------------------------------------

KVSTATUS KVTableBody::SetColumnWidth(uint32_t column, uint32_t width) {
    // The argument checks come before any cell is touched, so a refused column or width leaves the
    // table as it was.
    if (column >= columns_)
        return KVReturnError(KVERR_COLUMN_OUT_OF_RANGE);
    if (width > KVTABLE_MAX_RIGHTMARGIN)
        return KVReturnError(KVERR_INVALID_CELL_SPACE);
    if (width < KVTABLE_MIN_CELL_WIDTH)
        return KVReturnError(KVERR_COLWIDTH_TOO_SMALL);
    KVSTATUS status = CheckTablePABDefinitions();
    if (status != KVNOERROR)
        return KVReturnError(status);
    try {
        const bool fixed = GetIsColumnWidthFixed(column);
        const bool automatic = GetAutomaticWidth();
        const int64_t tableWidth = GetTableWidth();
        const int64_t left = GetLeftMargin();
        uint32_t others = 0, sum = 0;
        // The column is set aside, so others and sum describe the remaining free columns only. Its
        // own width is still in the result if the table is automatic or the column fixed, and
        // already taken off if it is free in a table that is not automatic.
        const uint32_t base = RecomputeAvailableWidth(automatic, column, 1, &others, &sum);
        const uint32_t leastOthers = KVTABLE_MIN_CELL_WIDTH * others;
        // A free column needs room for its own minimum besides that of the others; a fixed one
        // takes no share.
        uint32_t available = AtLeast(base, fixed ? leastOthers : leastOthers + KVTABLE_MIN_CELL_WIDTH);
        uint32_t old = 0;
        KVRTThrowIfFailed(GetTableCell(0, column)->GetCellWidth(old));
        uint32_t rest = 0;
        if (automatic) {
            // Adds up what cannot be shared, the least the other free columns need, and the new
            // width. The 64-bit signed margin comes first in the sum, so the subtraction is signed
            // as well.
            if (left + tableWidth - available + leastOthers + width > KVTABLE_MAX_RIGHTMARGIN)
                return KVReturnError(KVERR_TABLE_TOO_WIDE);
            // The free columns give up what the column gains: the table
            // keeps its width (the fixed column's own width stands outside
            // the available width).
            if (fixed) {
                // With 8000 available, the fixed column included, a new width of 3000 leaves 5000
                // for the free columns. Their shares then refer to that whole, hence the full
                // 28800 as the sum: a share of 14400 gets 2500.
                available = AtLeast(width < available ? available - width : 0, leastOthers);
                rest = available;
                sum = KVTABLE_MAX_FRACTIONAL_WIDTH;
            } else {
                // Here the column keeps a share of its own, so available stays whole. With 8000
                // available and a new width of 3000, two others of share 10800 each split 5000
                // into 2500 and 2500. The new shares are 10800, 9000 and 9000, together 28800
                // again.
                rest = AtLeast(width < available ? available - width : 0, leastOthers);
            }
        } else {
            // Without automatic width the other columns keep their widths and the table changes by
            // the difference, so that difference is what the limit is tested with.
            if (left + tableWidth + width - GetColumnWidth(column) > KVTABLE_MAX_RIGHTMARGIN)
                return KVReturnError(KVERR_TABLE_TOO_WIDE);
            if (fixed) {
                // The fixed column's old width was still in the available width; without it, what
                // is left is the width of the free columns.
                available = available > old ? available - old : 0;
                rest = available;
                sum = KVTABLE_MAX_FRACTIONAL_WIDTH;
            } else {
                // The column's old width is already out, so the new one is added. Of two free
                // columns of 4000, setting one to 2000 gives rest 4000 and available 6000; the
                // shares become 9600 and 19200. The rest must be taken before available grows.
                rest = AtLeast(available, leastOthers);
                available = AtLeast(available + width, leastOthers + KVTABLE_MIN_CELL_WIDTH);
            }
        }
        const uint64_t fixedBits = GetFixedColumnBits();
        // Captures the locals by reference, which holds because LayOutCells runs the rule to the
        // end before this method returns.
        auto rule = [&](const KVTableCellBody *cell, uint32_t cellLeft, uint32_t cellRight, uint32_t fraction,
                        uint32_t *newWidth, uint32_t *newFraction) {
            const uint32_t c = cell->GetColumnIndex();
            if (c == column) {
                *newWidth = width;
                *newFraction = fixed ? 0 : FractionOf(width, available, 0);
            } else if (c < 64 && ((fixedBits >> c) & 1)) {
                *newWidth = AtLeast(cellRight > cellLeft ? cellRight - cellLeft : 0, KVTABLE_MIN_CELL_WIDTH);
                *newFraction = 0;
            } else {
                // Free columns whose shares add up to nothing share alike.
                const uint32_t share = sum != 0 ? static_cast<uint32_t>(uint64_t(fraction) * rest / sum)
                                                : (others != 0 ? rest / others : rest);
                *newWidth = AtLeast(share, KVTABLE_MIN_CELL_WIDTH);
                *newFraction = FractionOf(*newWidth, available, fraction);
            }
        };
        // The left margin is the one read at the start; a new column width does not move the
        // table's left edge.
        return LayOutCells(this, static_cast<uint32_t>(left) + GetColumnSpacing(), rule);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
}

KVSTATUS KVTableBody::SetColumnSpacing(uint32_t spacing) {
    uint32_t most = 0;
    try {
        most = GetMaxColumnSpacing();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    if (spacing > most)
        return KVReturnError(KVERR_INVALID_CELL_SPACE);
    CDTABLEBEGIN begin = {};
    KVSTATUS status = ReadBegin(this, &begin);
    if (status != KVNOERROR)
        return status;
    // A reference into the local record: the assignment further down changes the very field the
    // flag picks, and WriteBegin then stores it with the rest.
    WORD &inForce =
        (begin.Flags & KVTABLE_FLAG_SPACING2) ? begin.V4HorizInterCellSpace : begin.HorizInterCellSpace;
    // An unchanged spacing returns before the paragraph definitions are checked or a cell is
    // moved.
    if (inForce == spacing)
        return KVNOERROR;
    if ((status = CheckTablePABDefinitions()) != KVNOERROR)
        return KVReturnError(status);
    inForce = static_cast<WORD>(spacing);
    // The first word carries at least 40 for readers of the older pair.
    if (begin.Flags & KVTABLE_FLAG_SPACING2)
        begin.HorizInterCellSpace = static_cast<WORD>(AtLeast(spacing, 40));
    // The record must be written before the layout. UpdateColumnMargins compares the new spacing
    // with the cells' old positions to find how far their edges move.
    if ((status = WriteBegin(this, begin)) != KVNOERROR)
        return status;
    return UpdateColumnMargins();
}

// --- Handle --------------------------------------------------------------------------------------

namespace {
// The handle's change of its table, or KVERR_OBJECT_NOT_INITIALIZED for an
// empty handle.
KVSTATUS Change(const KVTable &table, const std::function<KVSTATUS(KVTableBody *)> &change) {
    // Tested before the callback runs, so the callbacks may use the body without a check of their
    // own.
    if (table.GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return change(table.GetTableBody());
}

// After a margin of the table changed: the nearest paragraph definition
// before it takes the same margin. KVWARN_NOT_FOUND when there is none.
KVSTATUS FollowBefore(KVTableBody *table, const std::function<void(KVPABDefinition &)> &apply) {
    // The search has to run from the outermost container, because the definition lies before the
    // table and so not among the table's own children. A table that is its own root has nothing
    // before it.
    KVRTBaseContainerBody *root = table;
    while (root->GetParentBody() != nullptr)
        root = root->GetParentBody();
    if (root == table)
        return KVWARN_NOT_FOUND;
    KVRTObject found;
    KVSTATUS status = root->FindPrevious(KVRTObject(table), KVRTTYPE_PAB_DEFINITION, found);
    // The not-found warning is returned as it is, while real failures pass through KVReturnError.
    if (status != KVNOERROR)
        return status == KVWARN_NOT_FOUND ? status : KVReturnError(status);
    KVPABDefinition definition(found);
    apply(definition);
    return KVNOERROR;
}

// The definition's margin in twips, its units kept.
void SetInTwips(KVPABDefinition &definition, KVSTATUS (KVPABDefinition::*set)(const double &),
                uint32_t twips) {
    // The caller's value is in twips whatever units the definition uses, so the units are switched
    // for the one call and put back afterwards.
    const KVUNITS units = definition.GetUnits();
    definition.SetUnits(KVUNITS_TWIPS);
    (definition.*set)(double(twips));
    definition.SetUnits(units);
}
} // namespace

// The body counts in twips; Convert gives the value in the handle's units. The getters use the
// body without a test, so they need a handle that is not empty.
double KVTable::GetLeftMargin() const {
    return Convert(GetTableBody()->GetLeftMargin());
}

double KVTable::GetRightMargin() const {
    return Convert(GetTableBody()->GetRightMargin());
}

namespace {
// A margin the body has set passes to the definition before the table.
KVSTATUS Followed(KVSTATUS status, KVTableBody *table, const std::function<void(KVPABDefinition &)> &apply) {
    // The body's setter has already run when this is called, as its status is the argument.
    // KVWARN_NOT_FOUND from here therefore means that the table did change and only the definition
    // to follow was absent.
    return status != KVNOERROR ? status : FollowBefore(table, apply);
}
} // namespace

// The definition receives the margin as the caller gave it, converted to twips but without the
// containing cell's offset, which only the body adds.
KVSTATUS KVTable::SetLeftMargin(const double &margin) {
    return Change(*this, [&](KVTableBody *body) {
        const uint32_t twips = Convert(margin);
        return Followed(body->SetLeftMargin(twips), body,
                        [&](KVPABDefinition &d) { SetInTwips(d, &KVPABDefinition::SetLeftMargin, twips); });
    });
}

KVSTATUS KVTable::SetRightMargin(const double &margin) {
    return Change(*this, [&](KVTableBody *body) {
        const uint32_t twips = Convert(margin);
        return Followed(body->SetRightMargin(twips), body,
                        [&](KVPABDefinition &d) { SetInTwips(d, &KVPABDefinition::SetRightMargin, twips); });
    });
}

// The definition is given the percentage itself, not the twips the body worked out from it.
KVSTATUS KVTable::SetLeftMarginPercent(uint32_t percent) {
    return Change(*this, [&](KVTableBody *body) {
        return Followed(body->SetLeftMarginPercent(percent), body,
                        [&](KVPABDefinition &d) { d.SetTableLeftMarginPercent(percent); });
    });
}

KVSTATUS KVTable::SetRightMarginPercent(uint32_t percent) {
    return Change(*this, [&](KVTableBody *body) {
        return Followed(body->SetRightMarginPercent(percent), body,
                        [&](KVPABDefinition &d) { d.SetRightMarginPercent(percent); });
    });
}

double KVTable::GetColumnWidth(uint32_t column) const {
    return Convert(GetTableBody()->GetColumnWidth(column));
}

KVSTATUS KVTable::SetColumnWidth(uint32_t column, const double &width) {
    return Change(*this, [&](KVTableBody *body) { return body->SetColumnWidth(column, Convert(width)); });
}

int KVTable::GetIsColumnWidthFixed(uint32_t column) const {
    return GetTableBody()->GetIsColumnWidthFixed(column);
}

// Asks for the margins to be updated at once, so the shares of the cells match the new fixed
// columns when the call returns.
KVSTATUS KVTable::SetIsColumnWidthFixed(uint32_t column, int fixed) {
    return Change(*this, [&](KVTableBody *body) { return body->SetIsColumnWidthFixed(column, fixed, 1); });
}

int KVTable::GetAutomaticWidth() const {
    return GetTableBody()->GetAutomaticWidth();
}

KVSTATUS KVTable::SetAutomaticWidth(int automatic) {
    return Change(*this, [&](KVTableBody *body) { return body->SetAutomaticWidth(automatic); });
}

KVTABLEWIDTHTYPE KVTable::GetWidthType() const {
    return GetTableBody()->GetWidthType();
}

KVSTATUS KVTable::SetWidthType(KVTABLEWIDTHTYPE type) {
    return GetTableBody()->SetWidthType(type);
}

KVSTATUS KVTable::SetColumnSpacing(const double &spacing) {
    return Change(*this, [&](KVTableBody *body) { return body->SetColumnSpacing(Convert(spacing)); });
}

// Column numbers and counts are not lengths, so this call and the two after it pass them on
// without Convert.
KVSTATUS KVTable::AppendColumns(uint32_t count) {
    return Change(*this, [&](KVTableBody *body) { return body->AppendColumns(count); });
}

KVSTATUS KVTable::InsertColumns(uint32_t column, uint32_t count) {
    return Change(*this, [&](KVTableBody *body) { return body->InsertColumns(column, count); });
}

KVSTATUS KVTable::DeleteColumns(uint32_t start, uint32_t count) {
    return Change(*this, [&](KVTableBody *body) { return body->DeleteColumns(start, count); });
}
