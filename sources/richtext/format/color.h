// KVColor: a colour as the platform's colour record (COLOR_VALUE: flags, red,
// green, blue) together with the nearest entry of the 240-colour palette
// that older records and font IDs carry (the "Release 4" palette,
// KVColorTable). Setting red, green and blue recomputes the palette index;
// setting a palette index takes the components from the palette.
//
// A plain value class: no base, owns nothing, reports no errors. Thread
// rule: a value belongs to the thread that uses it; KVColorTable is constant
// and may be read from any thread.
#ifndef KVCOLOR_H
#define KVCOLOR_H

#include <cstdint>

#include "folio/cdfont.h"
#include "kvapi/foundation/kvclassid.h"
#include "kvapi/foundation/kverrors.h"

// Number of palette entries.
constexpr uint16_t KVCOLORTABLESIZE = 240;

// The palette: 0x00RRGGBB per entry. It holds duplicates (black at 0 and
// 239, white at 1, 16 and 31 ...); lookups answer the lowest index.
// It is the platform's own palette (FolioColorPalette), not a copy.
extern const uint32_t (&KVColorTable)[KVCOLORTABLESIZE];

// Hue, saturation and luminance of a colour, each on a scale of 0..240 (a
// grey has saturation 0 and hue 160).
void KVMapRGBToHSL(uint32_t red, uint32_t green, uint32_t blue, uint32_t *hue, uint32_t *saturation,
                   uint32_t *luminance);

class KVColor {
public:
    // A palette colour: flags 0, components from the palette; the index is
    // kept as given, also when it is 240 or more (black components).
    KVColor(uint16_t index = 0);
    // The record's flags and components; the palette index is the nearest
    // entry, whatever the flags say.
    KVColor(const COLOR_VALUE &value);
    // An RGB colour: each component is the low byte of its argument; the
    // palette index is computed from the full arguments.
    KVColor(uint32_t red, uint32_t green, uint32_t blue);
    KVColor(const KVColor &other);
    KVColor &operator=(const KVColor &other);
    KVColor &operator=(uint16_t index);
    KVColor &operator=(const COLOR_VALUE &value);

    virtual KVCLASSID GetClassID() const { return KVCLASSID_Color; }

    // No colour, system default, equal RGB components, or (neither RGB)
    // equal palette indexes; an RGB colour never equals a palette colour.
    int operator==(const KVColor &other) const;
    int operator!=(const KVColor &other) const { return !(*this == other); }
    // The palette index alone.
    int operator==(uint16_t index) const { return index_ == index; }
    int operator!=(uint16_t index) const { return index_ != index; }

    COLOR_VALUE GetColorValue() const { return value_; }
    operator COLOR_VALUE() const { return value_; }
    uint16_t GetRelease4Color() const { return index_; }
    operator uint16_t() const { return index_; }
    uint32_t GetRedValue() const { return value_.Component1; }
    uint32_t GetGreenValue() const { return value_.Component2; }
    uint32_t GetBlueValue() const { return value_.Component3; }
    // red << 16 | green << 8 | blue.
    uint32_t GetRGBColor() const;
    int GetIsRGB() const { return HasFlag(COLOR_VALUE_FLAGS_ISRGB); }
    int GetHasNoColor() const { return HasFlag(COLOR_VALUE_FLAGS_NOCOLOR); }
    int GetUseSystemDefaultColor() const { return HasFlag(COLOR_VALUE_FLAGS_SYSTEMCOLOR); }
    int GetApplicationFlag1() const { return HasFlag(0x8000); }
    int GetApplicationFlag2() const { return HasFlag(0x4000); }
    int GetApplicationFlag3() const { return HasFlag(0x2000); }
    int GetApplicationFlag4() const { return HasFlag(0x1000); }

    // A palette colour: clears only the RGB flag (the others stay).
    void SetColor(uint16_t index);
    // An RGB colour: sets the RGB flag (the others stay).
    void SetColor(uint32_t red, uint32_t green, uint32_t blue);
    void SetColor(const COLOR_VALUE &value) { *this = value; }
    void SetRGBColor(uint32_t rgb);
    // Each sets the RGB flag and replaces one component by the low byte.
    void SetRedValue(uint32_t red);
    void SetGreenValue(uint32_t green);
    void SetBlueValue(uint32_t blue);
    // Flag setters: nothing else changes (the palette index stays).
    void SetIsRGB(int on) { SetFlag(COLOR_VALUE_FLAGS_ISRGB, on); }
    void SetHasNoColor(int on) { SetFlag(COLOR_VALUE_FLAGS_NOCOLOR, on); }
    void SetUseSystemDefaultColor(int on) { SetFlag(COLOR_VALUE_FLAGS_SYSTEMCOLOR, on); }
    void SetApplicationFlag1(int on) { SetFlag(0x8000, on); }
    void SetApplicationFlag2(int on) { SetFlag(0x4000, on); }
    void SetApplicationFlag3(int on) { SetFlag(0x2000, on); }
    void SetApplicationFlag4(int on) { SetFlag(0x1000, on); }

    // The palette entry (0x00RRGGBB); 0 for an index of 240 or more.
    static uint32_t MapR4ColorToRGB(uint16_t index);
    // The nearest palette index: an exact match first, a grey among the grey
    // entries, else by distance in RGB and hue-luminance space.
    uint16_t MapRGBToR4Color(uint32_t red, uint32_t green, uint32_t blue) const;

private:
    int HasFlag(uint16_t flag) const { return (value_.Flags & flag) != 0; }
    void SetFlag(uint16_t flag, int on);
    // Components from the palette entry of index, index kept.
    void SetFromPalette(uint16_t index);
    // Components from the low bytes, index from the full values.
    void SetComponents(uint32_t red, uint32_t green, uint32_t blue);

    COLOR_VALUE value_{}; // flags and components; Component4 always 0
    uint16_t index_ = 0;  // palette index, 0..239 (larger values kept as set)
};

// --- Colour records of cells, sections and rules ---------------------------------------------
//
// A colour record (signature 0xD3 for a cell, 0xD2 for a section or a
// rule) holds a COLOR_VALUE; with flag 0x0010 set and a length that covers
// it, a gradient COLOR_VALUE follows the fixed part.
class KVRTObject;
class KVRTObjectBody;

constexpr uint16_t KVCOLOR_FLAG_GRADIENT = 0x0010;

// A new record object (type 90) holding the colour, and the gradient when
// one is given (flag 0x0010 then set, the length covering both values).
KVSTATUS KVNewColorRecord(uint8_t signature, const COLOR_VALUE &color, const COLOR_VALUE *gradient,
                          KVRTObject *record);

// ==== Library internal (not for programs) ====
// The colour record reader the cell, section and rule bodies share.

// The colour and the gradient of a record (either pointer may be null).
// KVERR_OBJECT_CORRUPTED for a record shorter than its fixed part; with a
// gradient pointer, KVWARN_NOT_FOUND when the record holds no gradient
// (flag clear, or a length that stops before it).
KVSTATUS KVReadColorRecord(const KVRTObjectBody *record, COLOR_VALUE *color, COLOR_VALUE *gradient);

#endif
