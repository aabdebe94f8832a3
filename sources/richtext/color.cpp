// Colours and the 240-colour palette.
#include "kvapi/richtext/color.h"

#include <cstdlib>

// Each entry is 0xRRGGBB and the comment after a row gives the index of its first entry. Some
// colours occur more than once, for example red at 2 and 145 and black at 0 and 239, so a colour
// does not always lead back to the index it came from. Order matters: searches prefer the lowest
// index.
const uint32_t KVColorTable[KVCOLORTABLESIZE] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF00FF, 0xFFFF00, 0x00FFFF, // 0
    0x800000, 0x008000, 0x000080, 0x800080, 0x808000, 0x008080, 0x808080, 0xC0C0C0, // 8
    0xFFFFFF, 0xFFEFCE, 0xFFFFC2, 0xFFFFD0, 0xE0FFBF, 0xE0FFDF, 0xE0FFFF, 0xC2EFFF, // 16
    0xE0F1FF, 0xE0E0FF, 0xE8E0FF, 0xF1E0FF, 0xFFE0FF, 0xFFE0F5, 0xFFE0E6, 0xFFFFFF, // 24
    0xFFE1DC, 0xFFE1B0, 0xFFFF7F, 0xF1F1B4, 0xC2FF91, 0xC1FFD5, 0xA4FFFF, 0xA1E2FF, // 32
    0xC0E1FF, 0xBFBFFF, 0xD2BFFF, 0xE1BFFF, 0xFFC1FD, 0xFFC0E4, 0xFFC0CE, 0xF7F7F7, // 40
    0xFFC0B6, 0xFFC281, 0xFFFF35, 0xF1F180, 0x7FFF7F, 0x82FFCA, 0x7FFFFF, 0x82E0FF, // 48
    0x82C0FF, 0x9F9FFF, 0xC29FFF, 0xE29FFF, 0xFF9FFF, 0xFF9FCF, 0xFF9FA9, 0xEFEFEF, // 56
    0xFF9F9F, 0xFF9F71, 0xFFFF00, 0xE0E074, 0x41FF32, 0x42FFC7, 0x42FFFF, 0x00BFFF, // 64
    0x5291EF, 0x8080FF, 0xC082FF, 0xE081FF, 0xFF7FFF, 0xFF82C2, 0xFF82A0, 0xE1E1E1, // 72
    0xFF8080, 0xFF8141, 0xFFE118, 0xE1E140, 0x00FF00, 0x00FFB2, 0x00FFFF, 0x00A1E0, // 80
    0x2181FF, 0x6181FF, 0xA160FF, 0xC062FF, 0xFF5FFF, 0xFF60AF, 0xFF6088, 0xD2D2D2, // 88
    0xFF4040, 0xFF421E, 0xFFBF18, 0xE1E100, 0x00E100, 0x00E1AD, 0x00E0E0, 0x0082BF, // 96
    0x0080FF, 0x4181FF, 0x8242FF, 0xC140FF, 0xFF42F9, 0xFF40A0, 0xFF4070, 0xC0C0C0, // 104
    0xFF1F35, 0xFF1F10, 0xFF8100, 0xBFBF00, 0x00C200, 0x00C196, 0x00C1C2, 0x4181C0, // 112
    0x0062E1, 0x4141FF, 0x4200FF, 0xC200FF, 0xFF22FF, 0xF52B97, 0xFF2259, 0xB2B2B2, // 120
    0xE01F25, 0xE12000, 0xE26200, 0xA1A100, 0x00A000, 0x009F82, 0x3F8080, 0x0060A0, // 128
    0x0041C2, 0x0021BF, 0x4100C2, 0x8100FF, 0xFF00FF, 0xFF0080, 0xFF0041, 0xA2A2A2, // 136
    0xC20000, 0xFF0000, 0xBF4100, 0x80803F, 0x3F803F, 0x008250, 0x006062, 0x004080, // 144
    0x001FE2, 0x4040C2, 0x4000A2, 0x6000A1, 0xE000E0, 0xDF007F, 0xC20041, 0x8F8F8F, // 152
    0xA00000, 0xE10000, 0xA13F00, 0x626200, 0x006000, 0x00603C, 0x004041, 0x002F80, // 160
    0x0000FF, 0x2020A0, 0x2200A1, 0x400080, 0xA1009F, 0xC0007F, 0x9F000F, 0x808080, // 168
    0x600000, 0xC21212, 0x824200, 0x424200, 0x004200, 0x004023, 0x00323F, 0x002060, // 176
    0x0020C2, 0x2222C0, 0x000080, 0x1F007F, 0x800080, 0x820040, 0x800000, 0x5F5F5F, // 184
    0x400000, 0xA11F12, 0x604200, 0x212100, 0x002100, 0x00201F, 0x002041, 0x00204F, // 192
    0x0000E0, 0x0000A1, 0x000061, 0x1F0062, 0x40005F, 0x620042, 0x620012, 0x4F4F4F, // 200
    0xD0B1A1, 0xE0A175, 0xD2B06A, 0xC0C27C, 0x82C168, 0x81C097, 0x7FC2BC, 0x71B2CF, // 208
    0xB1B1D2, 0x9F9FE0, 0xC0A1E0, 0xE29FDE, 0xEF91EB, 0xE29FC8, 0xF18FBC, 0x2F2F2F, // 216
    0x7F604F, 0xA16252, 0x806210, 0x82823F, 0x3F621F, 0x3C613E, 0x37605E, 0x104160, // 224
    0x424282, 0x6260A1, 0x624181, 0x603181, 0x602162, 0x622152, 0x813F62, 0x000000, // 232
};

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

// Subtracts the smaller from the larger, as a plain unsigned difference would wrap round when b is
// the greater.
uint32_t Absolute(uint32_t a, uint32_t b) {
    return a > b ? a - b : b - a;
}

int32_t Min(int32_t a, int32_t b) {
    return a < b ? a : b;
}

} // namespace

// Works in integers on a scale of 240: hue runs from 0 to 239, and for components up to 255
// saturation and luminance run from 0 to 240. Half the divisor is added before each division to
// round to nearest. Pure red gives hue 0, saturation 240, luminance 120. Output pointers may be
// null.
void KVMapRGBToHSL(uint32_t red, uint32_t green, uint32_t blue, uint32_t *hue, uint32_t *saturation,
                   uint32_t *luminance) {
    uint32_t max = red > green ? red : green;
    max = max > blue ? max : blue;
    uint32_t min = red < green ? red : green;
    min = min < blue ? min : blue;
    const uint32_t sum = max + min;
    const uint32_t l = (sum * 240 + 255) / 510;
    uint32_t s = 0;
    // Greys have no hue of their own and keep 160, the same value as pure blue, with saturation 0.
    int32_t h = 160;
    if (max != min) {
        const uint32_t d = max - min;
        // Components above 255 (the mapping takes full arguments) can make
        // the second divisor 0; such a colour counts as unsaturated.
        const uint32_t divisor = l <= 120 ? sum : 510 - sum;
        if (divisor != 0)
            s = (d * 240 + divisor / 2) / divisor;
        // Each value says how far a component lies below the maximum, scaled to 0 to 40. The
        // largest component picks the base of the hue (red 0, green 80, blue 160) and the other
        // two shift it by up to 40 either way. Red is tested first when components tie.
        const int32_t rd = static_cast<int32_t>(((max - red) * 40 + d / 2) / d);
        const int32_t gd = static_cast<int32_t>(((max - green) * 40 + d / 2) / d);
        const int32_t bd = static_cast<int32_t>(((max - blue) * 40 + d / 2) / d);
        if (red == max)
            h = bd - gd;
        else if (green == max)
            h = 80 + rd - bd;
        else
            h = 160 + gd - rd;
        // Only the red branch can go below 0. Magenta has bd 0 and gd 40, so h is -40 and wraps to
        // 200.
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
    // Component4 is zeroed on every way into a colour, here even when the source already holds 0.
    value_.Component4 = 0;
}

KVColor &KVColor::operator=(const KVColor &other) {
    value_ = other.value_;
    value_.Component4 = 0;
    index_ = other.index_;
    return *this;
}

KVColor &KVColor::operator=(uint16_t index) {
    // Clears every flag, including those for no colour and the system default. SetColor with an
    // index drops only the RGB flag and keeps the others.
    value_.Flags = 0;
    SetFromPalette(index);
    return *this;
}

KVColor &KVColor::operator=(const COLOR_VALUE &value) {
    value_.Flags = value.Flags;
    // The palette index is worked out again from the components, whatever the flags say. A value
    // holding pure red gets index 2, even if it was taken from entry 145.
    SetComponents(value.Component1, value.Component2, value.Component3);
    return *this;
}

// Two colours without colour, or two system defaults, are equal whatever their components.
// Otherwise RGB colours compare by components and palette colours by index, so entries 2 and 145
// differ although both are red. An RGB colour never equals a palette colour here.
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
    // Adds the RGB flag and leaves the others as they were, unlike the constructor from three
    // components, which starts with this flag alone.
    value_.Flags |= COLOR_VALUE_FLAGS_ISRGB;
    SetComponents(red, green, blue);
}

void KVColor::SetRGBColor(uint32_t rgb) {
    SetColor(Red(rgb), Green(rgb), Blue(rgb));
}

void KVColor::SetRedValue(uint32_t red) {
    // Going through SetColor turns a palette colour into an RGB one and refreshes the index. The
    // mask matters for that index, because the nearest-colour search works with the full arguments
    // and not with their low bytes.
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

// Keeps the index exactly as given and derives the components from it. An index outside the table
// is stored too, with black as its colour.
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
    // Has to follow each change of the components, so that index_ names the nearest palette entry.
    // The arguments are passed on uncut.
    index_ = MapRGBToR4Color(red, green, blue);
}

uint32_t KVColor::MapR4ColorToRGB(uint16_t index) {
    return index < KVCOLORTABLESIZE ? KVColorTable[index] : 0;
}

// Looks for an exact match first, comparing low bytes, and returns the lowest index that has it.
// Otherwise the entry with the smallest distance wins, and the strict comparison leaves ties with
// the lower index.
uint16_t KVColor::MapRGBToR4Color(uint32_t red, uint32_t green, uint32_t blue) const {
    const uint32_t key = (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
    for (uint16_t i = 0; i < KVCOLORTABLESIZE; ++i)
        if (KVColorTable[i] == key)
            return i;
    uint32_t best = 0xFFFFFFFFu;
    uint16_t winner = 0;
    // Without this branch a tinted entry of similar brightness could win over a true grey. For
    // 0x909090 the closest grey is 0x8F8F8F at index 159, with distance 3.
    if (red == green && green == blue) {
        // A grey is matched among the grey entries only.
        for (uint16_t i = 0; i < KVCOLORTABLESIZE; ++i) {
            const uint32_t rgb = KVColorTable[i];
            if (Red(rgb) != Green(rgb) || Green(rgb) != Blue(rgb))
                continue;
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
        // Hue is a circle of 240, so differences of 120 or more are measured through 0. Hues 230
        // and 10 are 220 apart directly, but 10 + 10 = 20 this way. The result is at most 120.
        const int32_t h = dh <= 119 ? dh
                                    : Min(static_cast<int32_t>(hp), 240 - static_cast<int32_t>(hp)) +
                                          Min(static_cast<int32_t>(h0), 240 - static_cast<int32_t>(h0));
        // The unsigned subtraction may wrap, and the cast turns it back into a signed difference:
        // 10 against 20 becomes -10.
        const int32_t dr = static_cast<int32_t>(red - Red(rgb));
        const int32_t dg = static_cast<int32_t>(green - Green(rgb));
        const int32_t db = static_cast<int32_t>(blue - Blue(rgb));
        const int32_t dl = static_cast<int32_t>(lp - l0);
        // Halving the hue difference limits its square to 3600, against 65025 for one component,
        // so hue mostly decides between entries of similar RGB distance. Saturation takes no part.
        // 0xFE0000 is at distance 1 from entry 2, which therefore wins.
        const int32_t hh = h / 2;
        // Squares and the sum are taken in 32 bits as unsigned values.
        const uint32_t distance = uint32_t(dr) * uint32_t(dr) + uint32_t(dg) * uint32_t(dg) +
                                  uint32_t(db) * uint32_t(db) + uint32_t(dl) * uint32_t(dl) +
                                  uint32_t(hh) * uint32_t(hh);
        if (distance < best) {
            best = distance;
            winner = i;
        }
    }
    return winner;
}
