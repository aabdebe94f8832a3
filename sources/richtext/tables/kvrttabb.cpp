// Table cells: the border type and width of each side, the borders of a
// table's outline, and transparency.
#include "folio/ods.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/tables/kvrttabc.h"

namespace {
// Also the length of both shift tables below, which are indexed by the Side values, so the order
// left, right, top, bottom has to agree in all of them.
constexpr uint16_t kSides = 4;
// Per side (left, right, top, bottom): the shift of its border type and of
// its border width.
constexpr uint16_t kTypeShift[kSides] = {0, 2, 4, 6};
// A type takes two bits of the Border byte and a width four bits of the BorderWidth word, which is
// why these shifts are twice the type shifts.
constexpr uint16_t kWidthShift[kSides] = {0, 4, 8, 12};
enum Side : uint16_t { kLeft, kRight, kTop, kBottom };

// For getters that return a value and have no status to give back: a failed read is thrown.
CDTABLECELL ReadRecord(const KVTableCellBody *cell) {
    CDTABLECELL record = {};
    KVRTThrowIfFailed(cell->GetCDTableCell(&record));
    return record;
}

// Two bits can also hold 3, which is no border type, hence the assertion. Border 0x24 is 00 10 01
// 00 from bottom to left: bottom 0, top 2, right 1, left 0.
KVCELLBORDERTYPE TypeOf(const CDTABLECELL &record, Side side) {
    const KVCELLBORDERTYPE type = (record.Border >> kTypeShift[side]) & 0x03;
    KVAssert(type <= KVCELLBORDERTYPE_DOUBLE,
             "border >= KVCELLBORDERTYPE_NONE && border <= KVCELLBORDERTYPE_DOUBLE", "sources/kvrttabc",
             __LINE__);
    return type;
}

// The side of a width field, by its shift.
Side WidthSide(uint16_t shift) {
    switch (shift) {
    case 0:
        return kLeft;
    case 4:
        return kRight;
    case 12:
        return kBottom;
    default:
        return kTop;
    }
}

// Widths above 1 share one type, so the type alone cannot give back a width of, say, 3.
KVCELLBORDERTYPE TypeForWidth(uint32_t width) {
    return width == 0   ? KVCELLBORDERTYPE_NONE
           : width == 1 ? KVCELLBORDERTYPE_SINGLE
                        : KVCELLBORDERTYPE_DOUBLE;
}
// Reads the cell record, lets change edit it and writes it back unless
// change answers that nothing changed.
template <class Change> KVSTATUS Rewrite(KVTableCellBody *cell, Change change) {
    CDTABLECELL record = {};
    KVSTATUS status = cell->GetCDTableCell(&record);
    // The edit runs only on a record that was read. The write goes through SetCDRecord, which also
    // refreshes the cell's row and column from the record.
    if (status == KVNOERROR && change(record))
        status = cell->SetCDRecord(record);
    return status == KVNOERROR ? status : KVReturnError(status);
}
} // namespace

// The mask is in place, not shifted down: it is applied before the shift. For the right side that
// means shift 2 and mask 0x0C.
KVCELLBORDERTYPE KVTableCellBody::GetBorderType(uint16_t shift, uint16_t mask) const {
    const CDTABLECELL record = ReadRecord(this);
    const KVCELLBORDERTYPE type = (record.Border & mask) >> shift;
    KVAssert(type <= KVCELLBORDERTYPE_DOUBLE,
             "border >= KVCELLBORDERTYPE_NONE && border <= KVCELLBORDERTYPE_DOUBLE", "sources/kvrttabc",
             __LINE__);
    return type;
}

// The width word counts only while its flag is set. Without the flag the number of the side's
// border type serves as its width, and the mask is not used.
uint32_t KVTableCellBody::GetBorderWidth(uint16_t shift, uint16_t mask) const {
    const CDTABLECELL record = ReadRecord(this);
    if (record.Flags & KVTABLECELL_FLAG_WIDTHS)
        return (record.BorderWidth & mask) >> shift;
    return TypeOf(record, WidthSide(shift));
}

// Edits only the type bits of one side. The width word and its flag stay as they are.
KVSTATUS KVTableCellBody::SetBorderType(uint16_t shift, uint16_t mask, KVCELLBORDERTYPE type) {
    KVAssert(type <= KVCELLBORDERTYPE_DOUBLE,
             "borderType >= KVCELLBORDERTYPE_NONE && borderType <= KVCELLBORDERTYPE_DOUBLE",
             "sources/kvrttabc", __LINE__);
    return Rewrite(this, [&](CDTABLECELL &record) {
        const uint32_t current = (record.Border & mask) >> shift;
        KVAssert(current <= KVCELLBORDERTYPE_DOUBLE,
                 "border >= KVCELLBORDERTYPE_NONE && border <= KVCELLBORDERTYPE_DOUBLE", "sources/kvrttabc",
                 __LINE__);
        if (current == type)
            return false;
        // Clears the side's two bits before putting in the new ones. Border 0x55 with shift 2,
        // mask 0x0C and type 2 becomes 0x51, then 0x59.
        record.Border = static_cast<BYTE>((record.Border & ~mask) | ((type << shift) & mask));
        return true;
    });
}

// Stores one side's width and brings that side's type in line with it. A width out of range is
// refused before the record is read.
KVSTATUS KVTableCellBody::SetBorderWidth(uint16_t shift, uint16_t mask, uint32_t width) {
    if (width > KVTABLE_MAX_BORDERWIDTH)
        return KVReturnError(KVERR_TABLE_INVALID_CELL_WIDTH);
    return Rewrite(this, [&](CDTABLECELL &record) {
        const bool inForce = (record.Flags & KVTABLECELL_FLAG_WIDTHS) != 0;
        // An equal width may be skipped only while the word is in force; otherwise the stored bits
        // mean nothing yet and must be built first.
        if (inForce && uint32_t((record.BorderWidth & mask) >> shift) == width)
            return false;
        // A width stored while the word is not in force would never show:
        // the word comes in force, the other sides keeping the widths their
        // types gave them.
        if (!inForce) {
            WORD widths = 0;
            // Border 0x24 (right 1, top 2) gives 0x0010 and 0x0200, so the word starts as 0x0210.
            for (uint16_t side = 0; side < kSides; ++side)
                widths = static_cast<WORD>(widths |
                                           (TypeOf(record, static_cast<Side>(side)) << kWidthShift[side]));
            record.BorderWidth = widths;
            record.Flags |= KVTABLECELL_FLAG_WIDTHS;
        }
        record.BorderWidth = static_cast<WORD>((record.BorderWidth & ~mask) | ((width << shift) & mask));
        // The type has to follow the width, since GetBorderType reads only the Border byte. A
        // width of 0 removes the side's border type.
        const Side side = WidthSide(shift);
        const uint16_t typeMask = static_cast<uint16_t>(0x03 << kTypeShift[side]);
        record.Border =
            static_cast<BYTE>((record.Border & ~typeMask) | (TypeForWidth(width) << kTypeShift[side]));
        return true;
    });
}

KVSTATUS KVTableCellBody::SetAllBorderWidths(uint32_t width) {
    if (width > KVTABLE_MAX_BORDERWIDTH)
        return KVReturnError(KVERR_TABLE_INVALID_CELL_WIDTH);
    return Rewrite(this, [width](CDTABLECELL &record) {
        // Repeats the width in all four nibbles: 2 becomes 0x2222. Neither the border types nor
        // the flags are edited here.
        record.BorderWidth = static_cast<WORD>(width | width << 4 | width << 8 | width << 12);
        return true;
    });
}

namespace {
// Rewrites the cell record knowing which sides lie on the table's outline;
// a one-row table has its top and bottom there, a one-column table its
// left and right.
template <class Change>
KVSTATUS RewriteOutline(KVTableCellBody *cell, uint32_t lastColumn, uint32_t lastRow, Change change) {
    // An inner cell keeps all four false. In a table with last column 1 and last row 2, cell (2,
    // 1) has its bottom and right sides on the outline.
    bool sides[kSides] = {};
    sides[kTop] = cell->GetRowIndex() == 0;
    sides[kBottom] = cell->GetRowIndex() == lastRow;
    sides[kLeft] = cell->GetColumnIndex() == 0;
    sides[kRight] = cell->GetColumnIndex() == lastColumn;
    return Rewrite(cell, [&](CDTABLECELL &record) {
        change(record, sides);
        return true;
    });
}
} // namespace

// Builds the types from zero, so sides inside the table lose theirs. With type 1 the top left cell
// of a larger table gets 0x01 for the left and 0x10 for the top, together 0x11.
KVSTATUS KVTableCellBody::SetBorderForTableOutline(uint32_t lastColumn, uint32_t lastRow,
                                                   KVCELLBORDERTYPE type) {
    return RewriteOutline(this, lastColumn, lastRow, [type](CDTABLECELL &record, const bool *sides) {
        BYTE border = 0;
        for (uint16_t side = 0; side < kSides; ++side)
            if (sides[side])
                border = static_cast<BYTE>(border | ((type & 0x03) << kTypeShift[side]));
        record.Border = border;
    });
}

// Keeps the widths of the outline sides and clears the others. A word of 0x1111 in the top left
// cell of a larger table becomes 0x0101. The border types are not touched.
KVSTATUS KVTableCellBody::SetBorderForTableOutline(uint32_t lastColumn, uint32_t lastRow) {
    return RewriteOutline(this, lastColumn, lastRow, [](CDTABLECELL &record, const bool *sides) {
        WORD widths = 0;
        for (uint16_t side = 0; side < kSides; ++side)
            if (sides[side])
                widths = static_cast<WORD>(widths | (record.BorderWidth & (0x0F << kWidthShift[side])));
        record.BorderWidth = widths;
    });
}

// Transparent means that the colour flag is off, whatever colour the record still holds.
int KVTableCellBody::GetTransparent() const {
    return (ReadRecord(this).Flags & KVTABLECELL_FLAG_COLOR) == 0;
}

KVSTATUS KVTableCellBody::SetTransparent(int transparent) {
    return Rewrite(this, [transparent](CDTABLECELL &record) {
        const bool opaque = (record.Flags & KVTABLECELL_FLAG_COLOR) != 0;
        // The negation brings any non-zero argument down to one truth value before comparing, so a
        // repeated setting causes no write.
        if (opaque == !transparent)
            return false;
        // Only the flag moves; the background colour in the record is kept.
        record.Flags = static_cast<BYTE>(transparent ? (record.Flags & ~KVTABLECELL_FLAG_COLOR)
                                                     : (record.Flags | KVTABLECELL_FLAG_COLOR));
        return true;
    });
}

// --- Handle --------------------------------------------------------------------------------------

#define KVTABLECELL_FORWARD(Name, Type)                                                                      \
    KVSTATUS KVTableCell::Name(Type value) {                                                                 \
        if (GetRTObjectBody() == nullptr)                                                                    \
            return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);                                              \
        return GetTableCellBody()->Name(value);                                                              \
    }
// The generated methods answer an empty handle with a status. Without their test GetTableCellBody
// would throw instead.
KVTABLECELL_FORWARD(SetLeftBorderType, KVCELLBORDERTYPE)
KVTABLECELL_FORWARD(SetRightBorderType, KVCELLBORDERTYPE)
KVTABLECELL_FORWARD(SetTopBorderType, KVCELLBORDERTYPE)
KVTABLECELL_FORWARD(SetBottomBorderType, KVCELLBORDERTYPE)
KVTABLECELL_FORWARD(SetLeftBorderWidth, uint32_t)
KVTABLECELL_FORWARD(SetRightBorderWidth, uint32_t)
KVTABLECELL_FORWARD(SetTopBorderWidth, uint32_t)
KVTABLECELL_FORWARD(SetBottomBorderWidth, uint32_t)
KVTABLECELL_FORWARD(SetTransparent, int)
#undef KVTABLECELL_FORWARD
