// Colours and fonts of a view or folder design: the colour and font
// properties of the view records and of the calendar records, the web link
// colours of "$HTMLCode", and the text form of the view's "$Fonts".
#include <cstdlib>
#include <cstring>
#include <string>

#include "folio/cdfont.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/views/vdesign.h"

namespace {

// The bit in the view's flags that switches alternate row colouring; SetAlternateRowColor sets or
// clears it together with the colour.
constexpr WORD kAlternateRows = 0x0080;

// The colour values of a view record, as the view keeps them.
void StoreColor(COLOR_VALUE *field, const KVColor &color) {
    const COLOR_VALUE value = color.GetColorValue();
    // ODSWriteMemory moves the pointer it is given past what it wrote, so it gets a local copy. It
    // also takes an untyped address, which suits a field inside a packed record.
    void *p = field;
    ODSWriteMemory(&p, ODS_COLOR_VALUE, &value, 1);
}

// True only when every byte of the value is zero; one non-zero byte anywhere makes it count as
// set. SetFontField uses this to find out whether a view keeps font colours.
bool IsZero(const COLOR_VALUE &value) {
    static const COLOR_VALUE zero = {};
    return std::memcmp(&value, &zero, sizeof value) == 0;
}

} // namespace

// --- View colours -----------------------------------------------------------------------------

KVColor KVViewFolderBody::GetBackgroundColor() const {
    CheckLoaded();
    return KVColor(viewRecord3_.BackgroundColorValue);
}

// The background is held in three forms that must change together: the version 3 number, the
// release 4 number and the full colour value. GetBackgroundColor reads only the last, so a form
// left behind would not show up there.
KVSTATUS KVViewFolderBody::SetBackgroundColor(const KVColor &color) {
    if (KVSTATUS status = CheckLoadedStatus())
        return KVReturnError(status);
    // The version 3 number is mapped from the release 4 number, not from the full colour value, so
    // it can be no finer than that.
    viewRecord2_.BackgroundColorV3 = MapExtColorToV3Color(color.GetRelease4Color());
    viewRecord2_.BackgroundColor = color.GetRelease4Color();
    StoreColor(&viewRecord3_.BackgroundColorValue, color);
    MarkModified();
    return KVNOERROR;
}

KVColor KVViewFolderBody::GetAlternateRowColor() const {
    CheckNotCalendar();
    return KVColor(viewRecord3_.AlternateRowColorValue);
}

// Keeps the flag and both colour forms in step. A colour whose GetHasNoColor is true clears the
// flag, yet its values are still stored, so the flag and not the colour field tells whether rows
// alternate.
KVSTATUS KVViewFolderBody::SetAlternateRowColor(const KVColor &color) {
    if (KVSTATUS status = CheckNotCalendarStatus())
        return KVReturnError(status);
    SetViewFlag(kAlternateRows, !color.GetHasNoColor());
    viewRecord2_.AlternateRowColor = color.GetRelease4Color();
    StoreColor(&viewRecord3_.AlternateRowColorValue, color);
    MarkModified();
    return KVNOERROR;
}

// Shared by the three public link colour setters, each passing the address of its own member.
// Setting the colour already held succeeds without marking the view modified. A real change also
// raises a state bit of its own, because these colours live outside the view records.
KVSTATUS KVViewFolderBody::SetLinkColor(const KVColor &color, KVColor *member) {
    if (KVSTATUS status = CheckLoadedStatus())
        return KVReturnError(status);
    if (color != *member) {
        *member = color;
        state_ |= KVVFSTATE_LINK_COLORS_CHANGED;
        MarkModified();
    }
    return KVNOERROR;
}

KVColor KVViewFolderBody::GetActiveLinkColor() const {
    CheckLoaded();
    return activeLinkColor_;
}
KVSTATUS KVViewFolderBody::SetActiveLinkColor(const KVColor &color) {
    return SetLinkColor(color, &activeLinkColor_);
}
KVColor KVViewFolderBody::GetUnvisitedLinkColor() const {
    CheckLoaded();
    return unvisitedLinkColor_;
}
KVSTATUS KVViewFolderBody::SetUnvisitedLinkColor(const KVColor &color) {
    return SetLinkColor(color, &unvisitedLinkColor_);
}
KVColor KVViewFolderBody::GetVisitedLinkColor() const {
    CheckLoaded();
    return visitedLinkColor_;
}
KVSTATUS KVViewFolderBody::SetVisitedLinkColor(const KVColor &color) {
    return SetLinkColor(color, &visitedLinkColor_);
}

// Takes the three colours from a stored record. A failed read throws the status before a member is
// assigned, so the earlier colours stay. Neither the state bit nor MarkModified is touched, as
// loading is not a change.
void KVViewFolderBody::LoadLinkColors(const KVCompositeData &record) {
    LINK_COLOR_RECORD colors = {};
    KVSTATUS status = record.ReadODS(ODS_LINK_COLOR_RECORD, &colors, 0);
    if (status != KVNOERROR)
        throw status;
    unvisitedLinkColor_ = colors.UnvisitedLinkColorValue;
    activeLinkColor_ = colors.ActiveLinkColorValue;
    visitedLinkColor_ = colors.VisitedLinkColorValue;
}

// Gives an empty composite when the colours are exactly 4 (unvisited), 2 (active) and 5 (visited),
// so callers must expect one without a record. A single difference writes all three: 4, 3 and 5
// yield a full record.
KVCompositeData KVViewFolderBody::LinkColorRecord() const {
    KVCompositeData record;
    if (unvisitedLinkColor_ == KVColor(static_cast<uint16_t>(4)) &&
        activeLinkColor_ == KVColor(static_cast<uint16_t>(2)) &&
        visitedLinkColor_ == KVColor(static_cast<uint16_t>(5)))
        return record;
    LINK_COLOR_RECORD colors = {};
    colors.Signature = SIG_LINK_COLOR;
    // The length is that of the stored form, which can differ from sizeof where the compiler pads
    // the structure.
    colors.Length = ODSLength(ODS_LINK_COLOR_RECORD);
    colors.UnvisitedLinkColorValue = unvisitedLinkColor_.GetColorValue();
    colors.ActiveLinkColorValue = activeLinkColor_.GetColorValue();
    colors.VisitedLinkColorValue = visitedLinkColor_.GetColorValue();
    KVSTATUS status = record.WriteODS(ODS_LINK_COLOR_RECORD, &colors, 0);
    if (status != KVNOERROR)
        throw status;
    return record;
}

// --- View fonts --------------------------------------------------------------------------------

KVFontStyle KVViewFolderBody::FontStyleOf(DWORD fontID) const {
    // The style is tied to this view because the face number in a font ID means something only
    // with a font table. KVFontStyle wants a non-const body, hence the cast, which lets the const
    // getters use this helper.
    return KVFontStyle(fontID, const_cast<KVViewFolderBody *>(static_cast<const KVViewFolderBody *>(this)));
}

// Common path of the font setters. The caller passes the result of its own check, so each keeps
// its own precondition, and a field that can hold a DWORD. A null colour means that there is no
// colour value to store. Otherwise it is written if viewRecord3_ has a length and at least one of
// the unread and totals colours is non-zero: with both zero, both stay zero; with only totals set,
// the unread colour can be written too.
KVSTATUS KVViewFolderBody::SetFontField(KVSTATUS check, const KVFontStyle &style, void *field,
                                        COLOR_VALUE *colour) {
    if (check != KVNOERROR)
        return KVReturnError(check);
    if (style.GetFontStyleBody() == nullptr)
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    // UpdateFontTable needs a style it may change, so it works on a copy. The font ID and colour
    // must be read after the call, to pick up whatever it changed. If it fails, the view records
    // are still untouched.
    KVFontStyle copy(style);
    KVSTATUS status = UpdateFontTable(&copy);
    if (status != KVNOERROR)
        return status;
    // The field lies in a packed record: stored bytewise.
    const DWORD fontID = copy.GetFontID();
    std::memcpy(field, &fontID, sizeof fontID);
    MarkModified();
    // The colour values are written only by views that keep them.
    if (colour != nullptr && viewRecord3_.RecordLength != 0 &&
        !(IsZero(viewRecord3_.UnreadColorValue) && IsZero(viewRecord3_.TotalsColorValue)))
        StoreColor(colour, copy.GetColor());
    return KVNOERROR;
}

KVFontStyle KVViewFolderBody::GetBorderFontStyle() const {
    CheckLoaded();
    return FontStyleOf(viewRecord2_.BorderFontID);
}
// No colour value goes with the border font, so only the font ID is stored.
KVSTATUS KVViewFolderBody::SetBorderFontStyle(const KVFontStyle &style) {
    return SetFontField(CheckLoadedStatus(), style, &viewRecord2_.BorderFontID, nullptr);
}
KVFontStyle KVViewFolderBody::GetUnreadFontStyle() const {
    CheckLoaded();
    return FontStyleOf(viewRecord2_.UnreadFontID);
}
KVSTATUS KVViewFolderBody::SetUnreadFontStyle(const KVFontStyle &style) {
    return SetFontField(CheckLoadedStatus(), style, &viewRecord2_.UnreadFontID,
                        &viewRecord3_.UnreadColorValue);
}
KVFontStyle KVViewFolderBody::GetTotalsFontStyle() const {
    CheckNotCalendar();
    return FontStyleOf(viewRecord2_.TotalsFontID);
}
// Refused for calendars, as is the getter, while the border and unread fonts need only a loaded
// design.
KVSTATUS KVViewFolderBody::SetTotalsFontStyle(const KVFontStyle &style) {
    return SetFontField(CheckNotCalendarStatus(), style, &viewRecord2_.TotalsFontID,
                        &viewRecord3_.TotalsColorValue);
}

// Rebuilds the font table from a flat text list of three entries per face: number, family, name.
// Without a "$Fonts" item the table is cleared.
void KVViewFolderBody::LoadViewFonts() {
    KVText list;
    if (!GetTextItem("$Fonts", 6, &list)) {
        // A composite "$Fonts" is the note's table already.
        if (!HasItem(KVString("$Fonts")))
            ReplaceFontTable(nullptr);
        return;
    }
    // Filled separately and handed over only at the end, so an AddFace failure throws with the
    // former table still in place.
    KVFontTable table(new KVFontTableBody());
    // Integer division drops an incomplete last group: 7 entries give 2 faces, and the seventh is
    // ignored.
    const uint32_t faces = list.GetCount() / 3;
    // Family text that is not a number reads as 0, and a larger number keeps its low eight bits:
    // "300" becomes 44.
    for (uint32_t i = 0; i < faces; ++i) {
        // The stored face number is not kept: faces are numbered anew.
        const uint8_t family =
            static_cast<uint8_t>(std::strtol(KVString(list[3 * i + 1]).GetBuf(), nullptr, 10));
        uint8_t face = 0;
        KVSTATUS status = table.AddFace(family, KVString(list[3 * i + 2]).GetBuf(), &face);
        if (status != KVNOERROR)
            throw status;
    }
    ReplaceFontTable(table.GetFontTableBody());
}

// Counterpart of LoadViewFonts, writing the same groups of three. If no font table can be had, it
// returns quietly and leaves the item as it was.
void KVViewFolderBody::WriteViewFonts() {
    KVFontTable table;
    if (GetFontTable(&table) != KVNOERROR)
        return;
    KVText list;
    for (uint32_t i = 0; i < table.GetCount(); ++i) {
        uint8_t face = 0, family = 0;
        KVString name;
        KVSTATUS status = table.GetFaceByPosition(i, &face, nullptr, &family, &name, nullptr, nullptr);
        if (status != KVNOERROR)
            throw status;
        // The order must match what LoadViewFonts reads: face 5 of family 2 becomes "5", "2" and
        // its name. The casts matter because uint8_t is a character type and the list needs
        // decimal text.
        list << KVString(uint32_t(face)) << KVString(uint32_t(family)) << name;
    }
    WriteList("$Fonts", list, 0x0004);
}

// --- Calendar fonts and colours -------------------------------------------------------------

KVFontStyle KVViewFolderBody::GetDateFontStyle() const {
    CheckCalendar();
    return FontStyleOf(calendar_.DateFontID);
}
// The calendar font setters store a font ID only, passing null for the colour value.
KVSTATUS KVViewFolderBody::SetDateFontStyle(const KVFontStyle &style) {
    return SetFontField(CheckCalendarStatus(), style, &calendar_.DateFontID, nullptr);
}
KVFontStyle KVViewFolderBody::GetTimeSlotFontStyle() const {
    CheckCalendar();
    return FontStyleOf(calendar_.TimeSlotFontID);
}
KVSTATUS KVViewFolderBody::SetTimeSlotFontStyle(const KVFontStyle &style) {
    return SetFontField(CheckCalendarStatus(), style, &calendar_.TimeSlotFontID, nullptr);
}
KVFontStyle KVViewFolderBody::GetCalendarHeaderFontStyle() const {
    CheckCalendar();
    return FontStyleOf(calendar_.HeaderFontID);
}
KVSTATUS KVViewFolderBody::SetCalendarHeaderFontStyle(const KVFontStyle &style) {
    return SetFontField(CheckCalendarStatus(), style, &calendar_.HeaderFontID, nullptr);
}

KVColor KVViewFolderBody::GetDaySeparatorColor() const {
    CheckCalendar();
    return KVColor(calendar_.DaySeparatorColorValue);
}
// Both the release 4 number and the full value are written; the getter reads the full one.
KVSTATUS KVViewFolderBody::SetDaySeparatorColor(const KVColor &color) {
    if (KVSTATUS status = CheckCalendarStatus())
        return KVReturnError(status);
    calendar_.DaySeparatorColor = color.GetRelease4Color();
    StoreColor(&calendar_.DaySeparatorColorValue, color);
    MarkModified();
    return KVNOERROR;
}
KVColor KVViewFolderBody::GetBusyRowColor() const {
    CheckCalendar();
    return KVColor(calendar_.BusyColorValue);
}
KVSTATUS KVViewFolderBody::SetBusyRowColor(const KVColor &color) {
    if (KVSTATUS status = CheckCalendarStatus())
        return KVReturnError(status);
    calendar_.BusyColor = color.GetRelease4Color();
    StoreColor(&calendar_.BusyColorValue, color);
    MarkModified();
    return KVNOERROR;
}
// Unlike the separator and busy colours, this one is held only as a release 4 number, so a colour
// set here reads back as its release 4 equivalent.
KVColor KVViewFolderBody::GetTodayColor() const {
    CheckCalendar();
    return KVColor(static_cast<uint16_t>(calendar_.TodayColor));
}
KVSTATUS KVViewFolderBody::SetTodayColor(const KVColor &color) {
    if (KVSTATUS status = CheckCalendarStatus())
        return KVReturnError(status);
    calendar_.TodayColor = color.GetRelease4Color();
    MarkModified();
    return KVNOERROR;
}

// Defines a getter and a setter for one colour of the second calendar record, where just the full
// value is written. The name is pasted into both method names, so it must match the class
// declaration.
#define KV_CALENDAR2_COLOR(Name, field)                                                                      \
    KVColor KVViewFolderBody::Get##Name() const {                                                            \
        CheckCalendar();                                                                                     \
        return KVColor(calendar2_.field);                                                                    \
    }                                                                                                        \
    KVSTATUS KVViewFolderBody::Set##Name(const KVColor &color) {                                             \
        if (KVSTATUS status = CheckCalendarStatus())                                                         \
            return KVReturnError(status);                                                                    \
        StoreColor(&calendar2_.field, color);                                                                \
        MarkModified();                                                                                      \
        return KVNOERROR;                                                                                    \
    }
// Expands to GetDateBackgroundColor and SetDateBackgroundColor, both working on
// calendar2_.DateBackgroundColorValue.
KV_CALENDAR2_COLOR(DateBackgroundColor, DateBackgroundColorValue)
KV_CALENDAR2_COLOR(NonMonthBackgroundColor, NonMonthBackgroundColorValue)
KV_CALENDAR2_COLOR(NonMonthTextColor, NonMonthTextColorValue)
#undef KV_CALENDAR2_COLOR
