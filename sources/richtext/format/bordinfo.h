// KVBorderInfo: the border settings of a rich-text table (style, widths of
// the border and of the space inside and outside it, drop shadow, colour) as
// one host image of the border-information record (CDBORDERINFO). It checks
// the values it is given and remembers whether it was changed; every change
// also marks the owning rich-text object modified. The owner reads the
// record into it (SetCDBorderInfo, then SetDirty(0)) and writes
// GetCDBorderInfo back when IsDirty says so.
//
// A plain value class: no base, the owner is not counted (it outlives the
// value it holds). Thread rule: one thread.
#ifndef KVBORDINFO_H
#define KVBORDINFO_H

#include <cstdint>

#include "folio/cdfont.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/richtext/format/color.h"

class KVRTObjectBody;

enum KVBORDERSTYLE : uint16_t {
    KVBORDERSTYLE_NONE = 0,
    KVBORDERSTYLE_SOLID = 1,
    KVBORDERSTYLE_DOUBLE = 2,
    KVBORDERSTYLE_INSET = 3,
    KVBORDERSTYLE_OUTSET = 4,
    KVBORDERSTYLE_RIDGE = 5,
    KVBORDERSTYLE_GROOVE = 6,
    KVBORDERSTYLE_DOTTED = 7,
    KVBORDERSTYLE_DASHED = 8
};

// Widest drop shadow, and the width a drop shadow is given when it has none.
constexpr uint32_t KVMAXDROPSHADOWWIDTH = 96;
constexpr uint16_t KVDEFAULTDROPSHADOWWIDTH = 12;

class KVBorderInfo {
public:
    // Style 0, all widths 0, an RGB black colour, no owner, not dirty.
    KVBorderInfo();
    // Copies the record and the dirty flag; no owner.
    KVBorderInfo(const KVBorderInfo &other);
    // Copies the record and the dirty flag; the owner stays.
    KVBorderInfo &operator=(const KVBorderInfo &other);

    void SetContainer(KVRTObjectBody *owner) { owner_ = owner; }
    // The flag only; the owner is not told.
    void SetDirty(int dirty) { dirty_ = dirty != 0; }
    int IsDirty() const { return dirty_; }

    const CDBORDERINFO &GetCDBorderInfo() const { return record_; }
    // Replaces the whole record and marks it dirty.
    KVSTATUS SetCDBorderInfo(const CDBORDERINFO &record);
    // Style, flags and the inside and outside widths all 0.
    int IsDefault() const;

    KVColor GetBorderColor() const { return KVColor(record_.Color); }
    KVSTATUS SetBorderColor(const KVColor &color);
    KVBORDERSTYLE GetBorderStyle() const { return static_cast<KVBORDERSTYLE>(record_.BorderStyle); }
    // 0..8, else KVERR_INVALID_PARAMETER. Leaving style 0 with no border
    // widths gives every border width 1.
    KVSTATUS SetBorderStyle(KVBORDERSTYLE style);
    int GetDropShadow() const { return (record_.BorderFlags & BORDER_FLAG_DROPSHADOW) != 0; }
    // Turning the shadow on gives a shadow of width 0 the width 12.
    void SetDropShadow(int on);
    uint16_t GetDropShadowWidth() const { return record_.DropShadowWidth; }
    // 0..96, else KVERR_PARAMETER_OUT_OF_RANGE.
    KVSTATUS SetDropShadowWidth(uint32_t width);

    // Widths: a value above 0xFFFF gives KVERR_PARAMETER_OUT_OF_RANGE and
    // changes nothing.
    uint16_t GetTopBorderWidth() const { return record_.BorderWidthTop; }
    uint16_t GetLeftBorderWidth() const { return record_.BorderWidthLeft; }
    uint16_t GetBottomBorderWidth() const { return record_.BorderWidthBottom; }
    uint16_t GetRightBorderWidth() const { return record_.BorderWidthRight; }
    KVSTATUS SetTopBorderWidth(uint32_t width) {
        return SetWidths(width, nullptr, nullptr, nullptr, &record_.BorderWidthTop);
    }
    KVSTATUS SetLeftBorderWidth(uint32_t width) {
        return SetWidths(width, nullptr, &record_.BorderWidthLeft, nullptr, nullptr);
    }
    KVSTATUS SetBottomBorderWidth(uint32_t width) {
        return SetWidths(width, &record_.BorderWidthBottom, nullptr, nullptr, nullptr);
    }
    KVSTATUS SetRightBorderWidth(uint32_t width) {
        return SetWidths(width, nullptr, nullptr, &record_.BorderWidthRight, nullptr);
    }
    KVSTATUS SetAllBorderWidths(uint32_t width) {
        return SetWidths(width, &record_.BorderWidthBottom, &record_.BorderWidthLeft,
                         &record_.BorderWidthRight, &record_.BorderWidthTop);
    }
    uint16_t GetTopInsideBorderWidth() const { return record_.InnerWidthTop; }
    uint16_t GetLeftInsideBorderWidth() const { return record_.InnerWidthLeft; }
    uint16_t GetBottomInsideBorderWidth() const { return record_.InnerWidthBottom; }
    uint16_t GetRightInsideBorderWidth() const { return record_.InnerWidthRight; }
    KVSTATUS SetTopInsideBorderWidth(uint32_t width) {
        return SetWidths(width, nullptr, nullptr, nullptr, &record_.InnerWidthTop);
    }
    KVSTATUS SetLeftInsideBorderWidth(uint32_t width) {
        return SetWidths(width, nullptr, &record_.InnerWidthLeft, nullptr, nullptr);
    }
    KVSTATUS SetBottomInsideBorderWidth(uint32_t width) {
        return SetWidths(width, &record_.InnerWidthBottom, nullptr, nullptr, nullptr);
    }
    KVSTATUS SetRightInsideBorderWidth(uint32_t width) {
        return SetWidths(width, nullptr, nullptr, &record_.InnerWidthRight, nullptr);
    }
    KVSTATUS SetAllInsideBorderWidths(uint32_t width) {
        return SetWidths(width, &record_.InnerWidthBottom, &record_.InnerWidthLeft, &record_.InnerWidthRight,
                         &record_.InnerWidthTop);
    }
    uint16_t GetTopOutsideBorderWidth() const { return record_.OuterWidthTop; }
    uint16_t GetLeftOutsideBorderWidth() const { return record_.OuterWidthLeft; }
    uint16_t GetBottomOutsideBorderWidth() const { return record_.OuterWidthBottom; }
    uint16_t GetRightOutsideBorderWidth() const { return record_.OuterWidthRight; }
    KVSTATUS SetTopOutsideBorderWidth(uint32_t width) {
        return SetWidths(width, nullptr, nullptr, nullptr, &record_.OuterWidthTop);
    }
    KVSTATUS SetLeftOutsideBorderWidth(uint32_t width) {
        return SetWidths(width, nullptr, &record_.OuterWidthLeft, nullptr, nullptr);
    }
    KVSTATUS SetBottomOutsideBorderWidth(uint32_t width) {
        return SetWidths(width, &record_.OuterWidthBottom, nullptr, nullptr, nullptr);
    }
    KVSTATUS SetRightOutsideBorderWidth(uint32_t width) {
        return SetWidths(width, nullptr, nullptr, &record_.OuterWidthRight, nullptr);
    }
    KVSTATUS SetAllOutsideBorderWidths(uint32_t width) {
        return SetWidths(width, &record_.OuterWidthBottom, &record_.OuterWidthLeft, &record_.OuterWidthRight,
                         &record_.OuterWidthTop);
    }

private:
    // Marks the record and the owner modified.
    void MarkDirty();
    // Stores width in each given field (bottom, left, right, top order).
    KVSTATUS SetWidths(uint32_t width, WORD *bottom, WORD *left, WORD *right, WORD *top);

    CDBORDERINFO record_{};
    KVRTObjectBody *owner_ = nullptr; // the object whose record this is; not counted
    bool dirty_ = false;
};

#endif
