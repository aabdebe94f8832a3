// Tables: the style and colour of the cells' borders, the outline, the
// colour style with its colours, and the background of every cell.
#include "folio/ods.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvapi/richtext/tables/kvrttabl.h"

namespace {
// Cleared as a whole before a new border style is set. It covers both style bits, so going from
// style 5 to 6 cannot leave 0x0008 behind.
constexpr uint16_t kBorderBits = 0x000E;
constexpr uint16_t kBorderStyle5 = 0x0008;
constexpr uint16_t kBorderStyle6 = 0x0004;
// The seven single bits of styles 2 to 8 ORed together, which is also the value of style 1. A new
// single-bit style has to be added here too, or its bit would survive a change of style.
constexpr uint16_t kColorBits = 0x6F80;
// Colour bits of the styles 1 to 8.
constexpr uint16_t kColorStyles[] = {0x6F80, 0x0800, 0x0400, 0x0080, 0x0200, 0x2000, 0x4000, 0x0100};
constexpr DWORD kDefaultColor = 0xC0C0C0;
constexpr DWORD kDefaultAlternate = 0x808080;
// A paragraph inside widened borders moves in by this much.
constexpr double kBorderIndent = 30;

// Red goes into the low byte: red 0x11, green 0x22 and blue 0x33 give 0x332211. Unpacked reads the
// same order, so the two must change together.
DWORD Packed(const KVColor &color) {
    return (color.GetBlueValue() & 0xFF) << 16 | (color.GetGreenValue() & 0xFF) << 8 |
           (color.GetRedValue() & 0xFF);
}
KVColor Unpacked(DWORD word) {
    return KVColor(word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF);
}
} // namespace

// --- Cell border style and outline ---------------------------------------------------------------

KVTABLEBORDERSTYLE KVTableBody::GetCellBorderStyle() const {
    CDTABLEBEGIN begin = {};
    KVRTThrowIfFailed(GetCDTableBegin(&begin));
    // Style 6 is tested first, so a record with both bits set reports 6. With neither bit set the
    // answer is 1, whatever the spacing flag says.
    if (begin.Flags & kBorderStyle6)
        return 6;
    return (begin.Flags & kBorderStyle5) ? 5 : 1;
}

KVSTATUS KVTableBody::SetCellBorderStyle(KVTABLEBORDERSTYLE style) {
    uint16_t bits = 0;
    switch (style) {
    case 1:
        bits = KVTABLE_FLAG_SPACING2;
        break;
    case 5:
        bits = KVTABLE_FLAG_SPACING2 | kBorderStyle5;
        break;
    case 6:
        bits = KVTABLE_FLAG_SPACING2 | kBorderStyle6;
        break;
    default:
        return KVReturnError(KVERR_INVALID_PARAMETER);
    }
    // The first paragraph moves with the borders: another table's
    // paragraphs must not move with it.
    KVSTATUS status = CheckTablePABDefinitions();
    if (status != KVNOERROR)
        return KVReturnError(status);
    CDTABLEBEGIN begin = {};
    status = GetCDTableBegin(&begin);
    if (status != KVNOERROR)
        return KVReturnError(status);
    const uint16_t old = begin.Flags;
    // When the masked bits already match, nothing is written and the margin stays put. Falling
    // through with style 1 would indent the first paragraph by another 30.
    if ((old & kBorderBits) == bits)
        return KVNOERROR;
    // The borders take the second pair of spacing words.
    if (!(old & KVTABLE_FLAG_SPACING2)) {
        // The old spacing is saved before it is raised to at least 40 and 60: a horizontal 20 is
        // kept as 20 in the V4 word and becomes 40, while 90 stays 90 in both. The flag test above
        // keeps a later style change from saving the widened values over the original ones.
        begin.V4HorizInterCellSpace = begin.HorizInterCellSpace;
        begin.V4VertInterCellSpace = begin.VertInterCellSpace;
        begin.HorizInterCellSpace = begin.V4HorizInterCellSpace < 40 ? 40 : begin.V4HorizInterCellSpace;
        begin.VertInterCellSpace = begin.V4VertInterCellSpace < 60 ? 60 : begin.V4VertInterCellSpace;
    }
    begin.Flags = static_cast<WORD>((old & ~kBorderBits) | bits);
    if ((status = WriteODS(ODS_CDTABLEBEGIN, &begin, 0, begin.Header.Length, 1)) != KVNOERROR)
        return KVReturnError(status);
    // Wide borders (5 and 6) move the first paragraph in.
    const bool wasWide = (old & (kBorderStyle5 | kBorderStyle6)) != 0;
    // Only crossing between narrow and wide moves the margin: from 1 to 5 adds 30, from 5 to 1
    // takes 30 away, and from 5 to 6 leaves it alone.
    const double shift = !wasWide ? kBorderIndent : style == 1 ? -kBorderIndent : 0;
    if (shift != 0) {
        KVRTObject found;
        try {
            status = GetTableCell(0, 0)->FindFirst(KVRTTYPE_PAB_DEFINITION, found);
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
        // CheckTablePABDefinitions has already tried to give column 0 a definition of its own, so
        // finding none here is an error and not just a warning.
        if (status == KVWARN_NOT_FOUND)
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        if (status != KVNOERROR)
            return KVReturnError(status);
        KVPABDefinition definition(found);
        const KVUNITS units = definition.GetUnits();
        // The shift is in twips, so the definition is switched to twips for the sum and then back
        // to its own units.
        if ((status = definition.SetUnits(KVUNITS_TWIPS)) == KVNOERROR) {
            const double margin = definition.GetLeftMargin() + shift;
            // Taking the indent away stops at the edge: a margin of 10 less 30 is stored as 0, not
            // -20.
            status = definition.SetLeftMargin(margin < 0 ? 0 : margin);
            // The units are restored even when setting the margin failed, and the earlier failure
            // is the one reported.
            const KVSTATUS restored = definition.SetUnits(units);
            if (status == KVNOERROR)
                status = restored;
        }
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    SetDirty(1);
    return KVNOERROR;
}

namespace {
// Calls each of the table's cells in order; the first failure ends it.
template <class Each> KVSTATUS ForEachCell(KVTableBody *table, Each each) {
    // Tells a table without cells, which gives KVWARN_NOT_FOUND, from one whose cells all
    // succeeded. The callers decide whether an empty table is a failure.
    bool any = false;
    for (uint32_t i = 0; i < table->GetChildCount(); ++i) {
        KVRTObjectBody *child = table->GetChild(i);
        // The children are not all cells, and the static_cast below relies on this test.
        if (!child->IsType(KVRTTYPE_TABLECELL))
            continue;
        any = true;
        KVSTATUS status = each(static_cast<KVTableCellBody *>(child));
        if (status != KVNOERROR)
            return status;
    }
    return any ? KVNOERROR : KVWARN_NOT_FOUND;
}
} // namespace

KVSTATUS KVTableBody::Outline(uint32_t type) {
    if (type > KVCELLBORDERTYPE_DOUBLE)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Zero-based indexes of the last column and row: 3 columns and 2 rows give 2 and 1. Each cell
    // gets the same pair. An empty table comes back as KVWARN_NOT_FOUND.
    const uint32_t lastColumn = columns_ - 1, lastRow = rows_ - 1;
    return ForEachCell(this, [&](KVTableCellBody *cell) {
        return cell->SetBorderForTableOutline(lastColumn, lastRow, type);
    });
}

KVSTATUS KVTableBody::OutlineWithStyle(KVTABLEBORDERSTYLE style) {
    // The style goes first because it is also the check of the argument: an unsupported style
    // returns before any cell is outlined. A style the table already has returns KVNOERROR, so the
    // outline is still drawn.
    KVSTATUS status = SetCellBorderStyle(style);
    if (status != KVNOERROR)
        return status;
    const uint32_t lastColumn = columns_ - 1, lastRow = rows_ - 1;
    return ForEachCell(
        this, [&](KVTableCellBody *cell) { return cell->SetBorderForTableOutline(lastColumn, lastRow); });
}

KVSTATUS KVTableBody::SetBackgroundColor(const KVColor &color) {
    KVSTATUS status =
        ForEachCell(this, [&](KVTableCellBody *cell) { return cell->SetBackgroundColor(color); });
    // A table without cells counts as success here. Any other failure stops at the cell that
    // raised it, with the cells before it already coloured.
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return status;
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVTableBody::SetTransparent(int transparent) {
    KVSTATUS status =
        ForEachCell(this, [&](KVTableCellBody *cell) { return cell->SetTransparent(transparent); });
    return status == KVWARN_NOT_FOUND ? KVNOERROR : status;
}

// --- Colours -------------------------------------------------------------------------------------

KVColor KVTableBody::GetCellBorderColor() const {
    // Without a pre-table record no border colour has been stored, and black is the answer. A
    // failed read throws, since the return value has no room for a status.
    if (preTable_ == nullptr)
        return KVColor(0u, 0u, 0u);
    CDPRETABLEBEGIN pre = {};
    KVRTThrowIfFailed(preTable_->ReadODS(ODS_CDPRETABLEBEGIN, &pre, 0, 1));
    return KVColor(pre.InnerBorderColor);
}

KVSTATUS KVTableBody::SetCellBorderColor(const KVColor &color) {
    CDPRETABLEBEGIN pre = {};
    // The whole record is read, changed and written back, so the style colours that share it
    // survive.
    KVSTATUS status = OpenPreTable(&pre);
    if (status != KVNOERROR)
        return status;
    pre.Flags |= KVPRETABLE_FLAG_CELLBORDERCOLOR;
    pre.InnerBorderColor = color.GetColorValue();
    // This has to follow the assignment, which replaces the whole colour value, flags included,
    // and could bring the bit back.
    pre.InnerBorderColor.Flags = static_cast<WORD>(pre.InnerBorderColor.Flags & ~0x0010);
    if ((status = WritePreTable(pre)) != KVNOERROR)
        return KVReturnError(status);
    SetDirty(1);
    return KVNOERROR;
}

KVTABLECOLORSTYLE KVTableBody::GetColorStyle() const {
    CDTABLEBEGIN begin = {};
    KVRTThrowIfFailed(GetCDTableBegin(&begin));
    const uint16_t bits = begin.Flags & kColorBits;
    if (bits == 0)
        return 0;
    // Must come before the search below, which would report all seven bits as style 3.
    if (bits == kColorBits)
        return 1;
    // A single bit names its style; with several, the first in this order.
    static const uint16_t kOrder[] = {0x0400, 0x0800, 0x0080, 0x0100, 0x2000, 0x4000, 0x0200};
    static const KVTABLECOLORSTYLE kStyles[] = {3, 2, 4, 8, 6, 7, 5};
    // The two arrays pair up by index. Bits 0x0400 and 0x0200 together give 3, because 0x0400
    // comes first in the order.
    for (size_t i = 0; i < sizeof kOrder / sizeof kOrder[0]; ++i)
        if (bits & kOrder[i])
            return kStyles[i];
    return 0;
}

KVSTATUS KVTableBody::SetColorStyle(KVTABLECOLORSTYLE style) {
    CDTABLEBEGIN begin = {};
    KVSTATUS status = GetCDTableBegin(&begin);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // A style outside 1 to 8 is not refused: it clears the colour bits, so 0 turns the colour
    // style off.
    const bool styled = style >= 1 && style <= 8;
    // The table starts at style 1, hence the minus one: style 3 reads index 2, which is 0x0400.
    begin.Flags = static_cast<WORD>((begin.Flags & ~kColorBits) | (styled ? kColorStyles[style - 1] : 0));
    // Clearing the style of a table that has no pre-table record does not open one for it.
    if (styled || preTable_ != nullptr) {
        CDPRETABLEBEGIN pre = {};
        if ((status = OpenPreTable(&pre)) != KVNOERROR)
            return status;
        // A style without colours of its own starts from greys.
        if (styled && pre.StyleColor1 == 0 && pre.StyleColor2 == 0) {
            pre.StyleColor1 = kDefaultColor;
            pre.StyleColor2 = kDefaultAlternate;
        }
        // The colours are written before the style bits, so a failure here leaves the old style in
        // place.
        if ((status = WritePreTable(pre)) != KVNOERROR)
            return KVReturnError(status);
    }
    if ((status = WriteODS(ODS_CDTABLEBEGIN, &begin, 0, begin.Header.Length, 1)) != KVNOERROR)
        return KVReturnError(status);
    SetDirty(1);
    return KVNOERROR;
}

KVColor KVTableBody::GetColor() const {
    // The stored colour is reported only while a style is on. After SetColorStyle(0) the answer is
    // black, even though the record still holds the colour.
    if (preTable_ == nullptr || GetColorStyle() == 0)
        return KVColor(0u, 0u, 0u);
    CDPRETABLEBEGIN pre = {};
    KVRTThrowIfFailed(preTable_->ReadODS(ODS_CDPRETABLEBEGIN, &pre, 0, 1));
    return Unpacked(pre.StyleColor1);
}

KVColor KVTableBody::GetAlternateColor() const {
    // Style 1 sets every colour bit and has no alternate colour to report, so it is treated like
    // no style at all.
    if (preTable_ == nullptr || GetColorStyle() <= 1)
        return KVColor(0u, 0u, 0u);
    CDPRETABLEBEGIN pre = {};
    KVRTThrowIfFailed(preTable_->ReadODS(ODS_CDPRETABLEBEGIN, &pre, 0, 1));
    return Unpacked(pre.StyleColor2);
}

KVSTATUS KVTableBody::SetColor(const KVColor &color) {
    KVSTATUS status = RequirePreTableBeginRecord();
    // A colour without a style would read back as black, so style 1 is switched on first. On a
    // table with no colours this also fills in both greys; the record is opened after that, so the
    // alternate grey stays and only the first colour is replaced.
    if (status == KVNOERROR && GetColorStyle() == 0)
        status = SetColorStyle(1);
    CDPRETABLEBEGIN pre = {};
    if (status != KVNOERROR || (status = OpenPreTable(&pre)) != KVNOERROR)
        return status;
    pre.StyleColor1 = Packed(color);
    if ((status = WritePreTable(pre)) != KVNOERROR)
        return KVReturnError(status);
    SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVTableBody::SetAlternateColor(const KVColor &color) {
    CDPRETABLEBEGIN pre = {};
    // No style is switched on here. Until a style above 1 is set, GetAlternateColor goes on
    // returning black.
    KVSTATUS status = OpenPreTable(&pre);
    if (status != KVNOERROR)
        return status;
    pre.StyleColor2 = Packed(color);
    if ((status = WritePreTable(pre)) != KVNOERROR)
        return KVReturnError(status);
    SetDirty(1);
    return KVNOERROR;
}

// --- Handle --------------------------------------------------------------------------------------

#define KVTABLE_FORWARD(Name, Type)                                                                          \
    KVSTATUS KVTable::Name(Type value) {                                                                     \
        if (GetRTObjectBody() == nullptr)                                                                    \
            return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);                                              \
        return GetTableBody()->Name(value);                                                                  \
    }
// Each line makes a KVTable setter that passes its argument to the table body. The handle checks
// only that it has a body; ranges are checked in the body's method.
KVTABLE_FORWARD(SetCellBorderStyle, KVTABLEBORDERSTYLE)
KVTABLE_FORWARD(Outline, uint32_t)
KVTABLE_FORWARD(OutlineWithStyle, KVTABLEBORDERSTYLE)
KVTABLE_FORWARD(SetCellBorderColor, const KVColor &)
KVTABLE_FORWARD(SetColorStyle, KVTABLECOLORSTYLE)
KVTABLE_FORWARD(SetColor, const KVColor &)
KVTABLE_FORWARD(SetAlternateColor, const KVColor &)
KVTABLE_FORWARD(SetBackgroundColor, const KVColor &)
KVTABLE_FORWARD(SetTransparent, int)
#undef KVTABLE_FORWARD
