// Border information: defaults, the style and shadow rules, range checks and
// the dirty marks that reach the owning object.
#include <gtest/gtest.h>

#include "kvapi/richtext/format/bordinfo.h"
#include "kvapi/richtext/model/kvrtelem.h"
#include "kvtest.h"

namespace {

// KVBorderInfo is driven through its setters here, and the widths, flags and statuses are read
// back. A setter that really changes a value marks the record dirty and passes the mark on to the
// object given to SetContainer. Steps inside a test build on each other, and SetDirty(0) clears
// old marks so that the next check sees only the step before it.
class BorderTest : public kvtest::SessionTest {};

TEST_F(BorderTest, NewRecordIsDefaultAndClean) {
    KVBorderInfo info;
    EXPECT_TRUE(info.IsDefault());
    EXPECT_FALSE(info.IsDirty());
    EXPECT_EQ(SIG_CD_BORDERINFO, info.GetCDBorderInfo().Header.Signature);
    EXPECT_EQ(60, info.GetCDBorderInfo().Header.Length);
    EXPECT_TRUE(info.GetBorderColor() == KVColor(0, 0, 0));
}

TEST_F(BorderTest, StyleGivesWidthsOnlyFromNothing) {
    KVBorderInfo info;
    // All widths are still 0, so the style raises them to 1. Setting the same style again is no
    // change and leaves the record clean, and going back to no style keeps the widths at 1.
    EXPECT_EQ(KVNOERROR, info.SetBorderStyle(KVBORDERSTYLE_INSET));
    EXPECT_EQ(1, info.GetTopBorderWidth());
    EXPECT_EQ(1, info.GetRightBorderWidth());
    info.SetDirty(0);
    EXPECT_EQ(KVNOERROR, info.SetBorderStyle(KVBORDERSTYLE_INSET));
    EXPECT_FALSE(info.IsDirty());
    EXPECT_EQ(KVNOERROR, info.SetBorderStyle(KVBORDERSTYLE_NONE));
    EXPECT_EQ(1, info.GetLeftBorderWidth());

    KVBorderInfo wide;
    // One width that is not 0 is enough to stop the style from filling in the others, so the top
    // stays 0.
    wide.SetBottomBorderWidth(4);
    wide.SetBorderStyle(KVBORDERSTYLE_SOLID);
    EXPECT_EQ(0, wide.GetTopBorderWidth());
    EXPECT_EQ(4, wide.GetBottomBorderWidth());

    EXPECT_EQ(KVERR_INVALID_PARAMETER, info.SetBorderStyle(static_cast<KVBORDERSTYLE>(9)));
    EXPECT_EQ(KVBORDERSTYLE_NONE, info.GetBorderStyle());
}

TEST_F(BorderTest, DropShadowAndRanges) {
    KVBorderInfo info;
    info.SetDropShadow(1);
    EXPECT_EQ(12, info.GetDropShadowWidth());
    info.SetDropShadow(0);
    EXPECT_EQ(12, info.GetDropShadowWidth());
    EXPECT_FALSE(info.GetDropShadow());
    // A width set while the shadow is off survives: switching the shadow on again keeps 5 and does
    // not bring back 12.
    EXPECT_EQ(KVNOERROR, info.SetDropShadowWidth(5));
    info.SetDropShadow(1);
    EXPECT_EQ(5, info.GetDropShadowWidth());

    EXPECT_EQ(KVNOERROR, info.SetDropShadowWidth(96));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, info.SetDropShadowWidth(97));
    EXPECT_EQ(96, info.GetDropShadowWidth());
    EXPECT_EQ(KVNOERROR, info.SetTopBorderWidth(65535));
    // 65536 is one more than 16 bits hold. It is refused before any side is written, so the left
    // width is still 0.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, info.SetAllOutsideBorderWidths(65536));
    EXPECT_EQ(0, info.GetLeftOutsideBorderWidth());
    EXPECT_EQ(KVNOERROR, info.SetAllInsideBorderWidths(3));
    EXPECT_EQ(3, info.GetTopInsideBorderWidth());
    EXPECT_EQ(3, info.GetBottomInsideBorderWidth());
    EXPECT_FALSE(info.IsDefault());

    // Border widths alone do not make a record non-default.
    KVBorderInfo widths;
    widths.SetAllBorderWidths(7);
    EXPECT_TRUE(widths.IsDefault());
}

TEST_F(BorderTest, ChangesMarkTheOwner) {
    KVRTObject owner(new KVRTElementBody(0xFFFC));
    KVBorderInfo info;
    info.SetContainer(owner.GetRTObjectBody());
    // Cleared after attaching, so that a mark seen later can only come from a setter of info.
    owner.GetRTObjectBody()->SetDirty(0);
    info.SetTopBorderWidth(0);
    EXPECT_FALSE(owner.GetRTObjectBody()->IsDirty());
    EXPECT_FALSE(info.IsDirty());
    info.SetBorderColor(KVColor(0, 0, 0));
    EXPECT_FALSE(info.IsDirty());
    info.SetBorderColor(KVColor(1, 2, 3));
    EXPECT_TRUE(info.IsDirty());
    EXPECT_TRUE(owner.GetRTObjectBody()->IsDirty());

    // A copy has no owner; an assigned object keeps its own.
    KVBorderInfo copy(info);
    owner.GetRTObjectBody()->SetDirty(0);
    copy.SetLeftBorderWidth(9);
    EXPECT_FALSE(owner.GetRTObjectBody()->IsDirty());
    info = copy;
    EXPECT_EQ(9, info.GetLeftBorderWidth());
    // The value must differ from the 9 just assigned, since an equal width would leave no mark.
    info.SetLeftBorderWidth(10);
    EXPECT_TRUE(owner.GetRTObjectBody()->IsDirty());
}

} // namespace
