// Border information of rich-text tables.
#include "kvapi/richtext/format/bordinfo.h"

#include <cstring>

#include "kvapi/richtext/model/kvrtobj.h"

// Holds one border-information record and tracks changes to it. The setters check their argument,
// compare it with the stored value and call MarkDirty only on a real difference; SetCDBorderInfo
// alone replaces the record without comparing. The width setters share SetWidths, and MarkDirty
// passes each change on to the owner when one is set.
KVBorderInfo::KVBorderInfo() {
    record_.Header.Signature = SIG_CD_BORDERINFO;
    record_.Header.Length = ODSLength(ODS_CDBORDERINFO);
    record_.Color.Flags = COLOR_VALUE_FLAGS_ISRGB;
}

KVBorderInfo::KVBorderInfo(const KVBorderInfo &other) : record_(other.record_), dirty_(other.dirty_) {}

KVBorderInfo &KVBorderInfo::operator=(const KVBorderInfo &other) {
    record_ = other.record_;
    dirty_ = other.dirty_;
    return *this;
}

void KVBorderInfo::MarkDirty() {
    dirty_ = true;
    if (owner_ != nullptr)
        owner_->SetDirty(1);
}

KVSTATUS KVBorderInfo::SetCDBorderInfo(const CDBORDERINFO &record) {
    record_ = record;
    MarkDirty();
    return KVNOERROR;
}

int KVBorderInfo::IsDefault() const {
    const WORD words[] = {record_.BorderStyle,    record_.BorderFlags,      record_.InnerWidthTop,
                          record_.InnerWidthLeft, record_.InnerWidthBottom, record_.InnerWidthRight,
                          record_.OuterWidthTop,  record_.OuterWidthLeft,   record_.OuterWidthBottom,
                          record_.OuterWidthRight};
    for (WORD word : words)
        if (word != 0)
            return 0;
    return 1;
}

KVSTATUS KVBorderInfo::SetBorderColor(const KVColor &color) {
    // The compare covers the whole COLOR_VALUE, flags included, so the same components with
    // another RGB flag count as a change.
    const COLOR_VALUE value = color.GetColorValue();
    if (std::memcmp(&value, &record_.Color, sizeof value) != 0) {
        record_.Color = value;
        MarkDirty();
    }
    return KVNOERROR;
}

KVSTATUS KVBorderInfo::SetBorderStyle(KVBORDERSTYLE style) {
    if (style > KVBORDERSTYLE_DASHED)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (style == record_.BorderStyle)
        return KVNOERROR;
    // Only leaving style 0 with all four widths 0 fills in width 1. Going from style 0 to 1 with a
    // top width of 3 keeps 3, 0, 0, 0.
    const bool noWidths = record_.BorderWidthTop == 0 && record_.BorderWidthLeft == 0 &&
                          record_.BorderWidthBottom == 0 && record_.BorderWidthRight == 0;
    if (record_.BorderStyle == KVBORDERSTYLE_NONE && noWidths)
        record_.BorderWidthTop = record_.BorderWidthLeft = record_.BorderWidthBottom =
            record_.BorderWidthRight = 1;
    record_.BorderStyle = style;
    MarkDirty();
    return KVNOERROR;
}

void KVBorderInfo::SetDropShadow(int on) {
    WORD flags = record_.BorderFlags;
    if (on) {
        flags |= BORDER_FLAG_DROPSHADOW;
        if (record_.DropShadowWidth == 0) {
            record_.DropShadowWidth = KVDEFAULTDROPSHADOWWIDTH;
            MarkDirty();
        }
    } else {
        // The shadow width stays when the shadow goes off, so turning it on again brings the old
        // width back.
        flags = static_cast<WORD>(flags & ~BORDER_FLAG_DROPSHADOW);
    }
    if (flags != record_.BorderFlags) {
        record_.BorderFlags = flags;
        MarkDirty();
    }
}

KVSTATUS KVBorderInfo::SetDropShadowWidth(uint32_t width) {
    if (width > KVMAXDROPSHADOWWIDTH)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    // The first slot merely carries the field here. Width 0 is accepted and leaves the shadow flag
    // alone.
    return SetWidths(width, &record_.DropShadowWidth, nullptr, nullptr, nullptr);
}

KVSTATUS KVBorderInfo::SetWidths(uint32_t width, WORD *bottom, WORD *left, WORD *right, WORD *top) {
    // Checked before the loop, so a refused width leaves every field untouched.
    if (width > 0xFFFF)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    for (WORD *field : {bottom, left, right, top}) {
        if (field != nullptr && *field != width) {
            *field = static_cast<WORD>(width);
            MarkDirty();
        }
    }
    return KVNOERROR;
}
