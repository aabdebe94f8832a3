// Colours and the 240-colour palette.
#include "kvapi/richtext/format/color.h"

#include <cstdlib>
#include <memory>

#include "folio/cdtable.h"
#include "kvapi/richtext/model/kvrtobj.h"

// Converts between RGB components and the 240-entry palette and stores colours in records. In
// KVColor, changes by palette index end in SetFromPalette and changes by components end in
// SetComponents; each writes the components and the index together, while the flag setters touch
// neither. The nearest-entry search compares hue and luminance from KVMapRGBToHSL as well as the
// components. KVNewColorRecord and KVReadColorRecord share one layout: a fixed CDCOLOR, then an
// optional gradient value.
static_assert(KVCOLORTABLESIZE == FOLIO_PALETTE_SIZE, "one palette for the library and the platform");
const uint32_t (&KVColorTable)[KVCOLORTABLESIZE] = FolioColorPalette;

namespace {

uint32_t Red(uint32_t rgb) {
    return (rgb >> 16) & 0xFF;
}
uint32_t Green(uint32_t rgb) {
    return (rgb >> 8) & 0xFF;
}
uint32_t Blue(uint32_t rgb) {
    return rgb & 0xFF;
}

// Subtracts the smaller from the larger, as a plain unsigned difference would wrap below 0.
uint32_t Absolute(uint32_t a, uint32_t b) {
    return a > b ? a - b : b - a;
}

int32_t Min(int32_t a, int32_t b) {
    return a < b ? a : b;
}

} // namespace

// Works in rounded integers: half the divisor is added before each division. Pure red (255, 0, 0)
// has sum 255, giving luminance 61455 / 510 = 120, saturation 240 and hue 40 - 40 = 0; pure green
// gives hue 80 and pure blue 160. Each output pointer may be null.
void KVMapRGBToHSL(uint32_t red, uint32_t green, uint32_t blue, uint32_t *hue, uint32_t *saturation,
                   uint32_t *luminance) {
    uint32_t max = red > green ? red : green;
    max = max > blue ? max : blue;
    uint32_t min = red < green ? red : green;
    min = min < blue ? min : blue;
    const uint32_t sum = max + min;
    const uint32_t l = (sum * 240 + 255) / 510;
    uint32_t s = 0;
    int32_t h = 160;
    if (max != min) {
        const uint32_t d = max - min;
        // Components above 255 (the mapping takes full arguments) can make
        // the second divisor 0; such a colour counts as unsaturated.
        const uint32_t divisor = l <= 120 ? sum : 510 - sum;
        if (divisor != 0)
            s = (d * 240 + divisor / 2) / divisor;
        const int32_t rd = static_cast<int32_t>(((max - red) * 40 + d / 2) / d);
        const int32_t gd = static_cast<int32_t>(((max - green) * 40 + d / 2) / d);
        const int32_t bd = static_cast<int32_t>(((max - blue) * 40 + d / 2) / d);
        // The largest component picks the base hue 0, 80 or 160, and red wins a tie: (255, 255, 0)
        // gives 40 - 0 = 40.
        if (red == max)
            h = bd - gd;
        else if (green == max)
            h = 80 + rd - bd;
        else
            h = 160 + gd - rd;
        // Only the red case can start below its base of 0: (255, 0, 128) gives 20 - 40 = -20,
        // which wraps to 220.
        if (h < 0)
            h += 240;
        else
            h %= 240;
    }
    if (hue != nullptr)
        *hue = static_cast<uint32_t>(h);
    if (saturation != nullptr)
        *saturation = s;
    if (luminance != nullptr)
        *luminance = l;
}

KVColor::KVColor(uint16_t index) {
    SetFromPalette(index);
}

KVColor::KVColor(const COLOR_VALUE &value) {
    *this = value;
}

KVColor::KVColor(uint32_t red, uint32_t green, uint32_t blue) {
    value_.Flags = COLOR_VALUE_FLAGS_ISRGB;
    SetComponents(red, green, blue);
}

KVColor::KVColor(const KVColor &other) : value_(other.value_), index_(other.index_) {
    value_.Component4 = 0;
}

KVColor &KVColor::operator=(const KVColor &other) {
    value_ = other.value_;
    value_.Component4 = 0;
    index_ = other.index_;
    return *this;
}

// Assigning an index drops all flags, where SetColor with an index clears the RGB flag alone.
KVColor &KVColor::operator=(uint16_t index) {
    value_.Flags = 0;
    SetFromPalette(index);
    return *this;
}

KVColor &KVColor::operator=(const COLOR_VALUE &value) {
    value_.Flags = value.Flags;
    SetComponents(value.Component1, value.Component2, value.Component3);
    return *this;
}

// The tests run in order of strength: two values without colour are equal whatever their
// components, and two system defaults likewise. A flag set on one side only decides nothing, and
// the compare goes on to the components or the index.
int KVColor::operator==(const KVColor &other) const {
    if (GetHasNoColor() && other.GetHasNoColor())
        return 1;
    if (GetUseSystemDefaultColor() && other.GetUseSystemDefaultColor())
        return 1;
    if (GetIsRGB() && other.GetIsRGB())
        return GetRGBColor() == other.GetRGBColor();
    if (!GetIsRGB() && !other.GetIsRGB())
        return index_ == other.index_;
    return 0;
}

uint32_t KVColor::GetRGBColor() const {
    return uint32_t(value_.Component1) << 16 | uint32_t(value_.Component2) << 8 | value_.Component3;
}

void KVColor::SetColor(uint16_t index) {
    value_.Flags = static_cast<WORD>(value_.Flags & ~COLOR_VALUE_FLAGS_ISRGB);
    SetFromPalette(index);
}

void KVColor::SetColor(uint32_t red, uint32_t green, uint32_t blue) {
    value_.Flags |= COLOR_VALUE_FLAGS_ISRGB;
    SetComponents(red, green, blue);
}

// Bits above the low 24 are dropped.
void KVColor::SetRGBColor(uint32_t rgb) {
    SetColor(Red(rgb), Green(rgb), Blue(rgb));
}

// The other two components are taken as they stand, so a palette colour turns into an RGB colour
// that starts from its palette entry.
void KVColor::SetRedValue(uint32_t red) {
    SetColor(red & 0xFF, value_.Component2, value_.Component3);
}

void KVColor::SetGreenValue(uint32_t green) {
    SetColor(value_.Component1, green & 0xFF, value_.Component3);
}

void KVColor::SetBlueValue(uint32_t blue) {
    SetColor(value_.Component1, value_.Component2, blue & 0xFF);
}

void KVColor::SetFlag(uint16_t flag, int on) {
    value_.Flags = static_cast<WORD>(on ? (value_.Flags | flag) : (value_.Flags & ~flag));
}

void KVColor::SetFromPalette(uint16_t index) {
    const uint32_t rgb = MapR4ColorToRGB(index);
    value_.Component1 = static_cast<BYTE>(Red(rgb));
    value_.Component2 = static_cast<BYTE>(Green(rgb));
    value_.Component3 = static_cast<BYTE>(Blue(rgb));
    value_.Component4 = 0;
    index_ = index;
}

void KVColor::SetComponents(uint32_t red, uint32_t green, uint32_t blue) {
    value_.Component1 = static_cast<BYTE>(red & 0xFF);
    value_.Component2 = static_cast<BYTE>(green & 0xFF);
    value_.Component3 = static_cast<BYTE>(blue & 0xFF);
    value_.Component4 = 0;
    index_ = MapRGBToR4Color(red, green, blue);
}

uint32_t KVColor::MapR4ColorToRGB(uint16_t index) {
    return index < KVCOLORTABLESIZE ? KVColorTable[index] : 0;
}

uint16_t KVColor::MapRGBToR4Color(uint32_t red, uint32_t green, uint32_t blue) const {
    // The exact match uses the low bytes only: (256, 0, 0) has key 0 and finds black at index 0,
    // although the distance search below would use 256.
    const uint32_t key = (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
    for (uint16_t i = 0; i < KVCOLORTABLESIZE; ++i)
        if (KVColorTable[i] == key)
            return i;
    uint32_t best = 0xFFFFFFFFu;
    uint16_t winner = 0;
    if (red == green && green == blue) {
        // A grey is matched among the grey entries only.
        for (uint16_t i = 0; i < KVCOLORTABLESIZE; ++i) {
            const uint32_t rgb = KVColorTable[i];
            if (Red(rgb) != Green(rgb) || Green(rgb) != Blue(rgb))
                continue;
            // Entry and colour are both grey here, so the sum is three times the difference of one
            // component.
            const uint32_t distance =
                Absolute(Red(rgb), red) + Absolute(Green(rgb), green) + Absolute(Blue(rgb), blue);
            if (distance < best) {
                best = distance;
                winner = i;
            }
        }
        return winner;
    }
    uint32_t h0 = 0, l0 = 0;
    KVMapRGBToHSL(red, green, blue, &h0, nullptr, &l0);
    for (uint16_t i = 0; i < KVCOLORTABLESIZE; ++i) {
        const uint32_t rgb = KVColorTable[i];
        uint32_t hp = 0, lp = 0;
        KVMapRGBToHSL(Red(rgb), Green(rgb), Blue(rgb), &hp, nullptr, &lp);
        const int32_t dh = std::abs(static_cast<int32_t>(hp) - static_cast<int32_t>(h0));
        // Hue is a circle of 240 steps, so a gap of 120 or more is measured the other way round,
        // through 0. Hues 10 and 230 differ by 220 directly, but by 10 + 10 = 20 across 0.
        const int32_t h = dh <= 119 ? dh
                                    : Min(static_cast<int32_t>(hp), 240 - static_cast<int32_t>(hp)) +
                                          Min(static_cast<int32_t>(h0), 240 - static_cast<int32_t>(h0));
        // The unsigned difference wraps and the cast turns it back into a signed one: 10 - 20
        // becomes -10.
        const int32_t dr = static_cast<int32_t>(red - Red(rgb));
        const int32_t dg = static_cast<int32_t>(green - Green(rgb));
        const int32_t db = static_cast<int32_t>(blue - Blue(rgb));
        const int32_t dl = static_cast<int32_t>(lp - l0);
        const int32_t hh = h / 2;
        // Squares and the sum are taken in 32 bits as unsigned values.
        const uint32_t distance = uint32_t(dr) * uint32_t(dr) + uint32_t(dg) * uint32_t(dg) +
                                  uint32_t(db) * uint32_t(db) + uint32_t(dl) * uint32_t(dl) +
                                  uint32_t(hh) * uint32_t(hh);
        // The strict compare keeps the lowest index when two entries are equally near, as
        // duplicates in the palette are.
        if (distance < best) {
            best = distance;
            winner = i;
        }
    }
    return winner;
}

// --- Colour records ------------------------------------------------------------------------------

KVSTATUS KVNewColorRecord(uint8_t signature, const COLOR_VALUE &color, const COLOR_VALUE *gradient,
                          KVRTObject *record) {
    if (record == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    CDCOLOR fixed = {};
    fixed.Header.Signature = signature;
    const uint32_t size = ODSLength(ODS_CDCOLOR) + (gradient != nullptr ? ODSLength(ODS_COLOR_VALUE) : 0);
    fixed.Header.Length = static_cast<BYTE>(size);
    fixed.Color = color;
    // The gradient bit follows the gradient argument, not the caller's flags: a colour that
    // arrives with the bit set but without a gradient is stored with it cleared.
    fixed.Color.Flags = static_cast<WORD>(gradient != nullptr ? (color.Flags | KVCOLOR_FLAG_GRADIENT)
                                                              : (color.Flags & ~KVCOLOR_FLAG_GRADIENT));
    // The pointer owns the new body until it is released into the caller's handle, so a failed
    // write frees it and leaves the handle as it was.
    std::unique_ptr<KVRTObjectBody> body(new KVRTObjectBody(signature));
    body->SetRTType(KVRTTYPE_COLORRECORD);
    KVSTATUS status = body->WriteODS(ODS_CDCOLOR, &fixed, 0, size, 1);
    if (status == KVNOERROR && gradient != nullptr)
        status = body->WriteODS(ODS_COLOR_VALUE, gradient, ODSLength(ODS_CDCOLOR), 0, 1);
    if (status != KVNOERROR)
        return status;
    *record = body.release();
    return KVNOERROR;
}

KVSTATUS KVReadColorRecord(const KVRTObjectBody *record, COLOR_VALUE *color, COLOR_VALUE *gradient) {
    if (record == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    const uint32_t fixedSize = ODSLength(ODS_CDCOLOR), both = fixedSize + ODSLength(ODS_COLOR_VALUE);
    CDCOLOR fixed = {};
    // A stored record may be shorter than it claims: only what it holds is
    // read.
    if (record->GetRecordSize() < fixedSize || record->ReadODS(ODS_CDCOLOR, &fixed, 0, 1) != KVNOERROR)
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    // The colour is handed over before the gradient is looked for, so it is valid even when the
    // result is KVWARN_NOT_FOUND.
    if (color != nullptr)
        *color = fixed.Color;
    if (gradient == nullptr)
        return KVNOERROR;
    // The flag, the length the record states and the bytes it really holds must all agree before
    // the gradient is read.
    if (!(fixed.Color.Flags & KVCOLOR_FLAG_GRADIENT) || fixed.Header.Length < both ||
        record->GetRecordSize() < both)
        return KVWARN_NOT_FOUND;
    return record->ReadODS(ODS_COLOR_VALUE, gradient, fixedSize, 1);
}
