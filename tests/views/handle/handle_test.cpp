// The view handle's design properties and the column handle: the checks a
// handle makes before it forwards, and values that travel through.
#include <gtest/gtest.h>

#include "../navigate/nav_fixture.h"

namespace {

using namespace navtest;
using kvtest::ThrownBy;

// Asks getters and setters on an empty and a closed handle, then sets values on an open design.
// SetShrinkRows gives no status, so its failure is thrown.
TEST_F(NavTest, PropertiesForwardAfterTheHandleChecks) {
    KVViewFolder empty;
    EXPECT_EQ(KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED), ThrownBy([&] { empty.GetCollapseOnOpen(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.SetLinesPerRow(2));
    NOTEID id = MakeView();
    KVViewFolder named(Db(), id);
    EXPECT_EQ(KVSTATUS(KVERR_VIEW_FOLDER_CLOSED), ThrownBy([&] { named.GetLinesPerRow(); }));
    EXPECT_EQ(KVERR_VIEW_FOLDER_CLOSED, named.SetComment(KVString("x")));
    EXPECT_EQ(KVSTATUS(KVERR_VIEW_FOLDER_CLOSED), ThrownBy([&] { named.SetShrinkRows(1); }));

    ASSERT_EQ(KVNOERROR, OpenWith(id, KVVFOPENFLAGS_DESIGN_ONLY));
    view_.SetCollapseOnOpen(1);
    EXPECT_NE(0, view_.GetCollapseOnOpen());
    ASSERT_EQ(KVNOERROR, view_.SetLinesPerRow(3));
    // A refused value does not replace the stored one: the 3 set just before is what the reopened
    // view reports.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, view_.SetLinesPerRow(10));
    ASSERT_EQ(KVNOERROR, view_.SetOpenPosition(KVVFOPEN_BOTTOM));
    ASSERT_EQ(KVNOERROR, view_.SetComment(KVString("About topics")));
    // These two properties depend on the kind of view, and this one is neither a calendar nor a
    // folder.
    EXPECT_EQ(KVERR_NOT_CALENDAR, view_.SetTimeSlotDuration(KVVFTIMESLOT_30));
    EXPECT_EQ(KVERR_NOT_FOLDER, view_.SetAuthors(KVText()));
    // Saving and closing first means the values below are read from the stored note, not from the
    // body that was just changed.
    ASSERT_EQ(KVNOERROR, view_.Save());
    view_.Close();
    ASSERT_EQ(KVNOERROR, OpenWith(id, 0));
    EXPECT_NE(0, view_.GetCollapseOnOpen());
    EXPECT_EQ(3u, view_.GetLinesPerRow());
    EXPECT_EQ(KVVFOPEN_BOTTOM, view_.GetOpenPosition());
    EXPECT_EQ("About topics", Str(view_.GetComment()));
}

TEST_F(NavTest, ColumnHandle) {
    KVVFColumn empty;
    EXPECT_EQ(KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED), ThrownBy([&] { empty.GetTitle(); }));
    EXPECT_EQ(KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED), ThrownBy([&] { empty.SetHideColumn(1); }));
    ASSERT_EQ(KVNOERROR, OpenWith(MakeView(), KVVFOPENFLAGS_DESIGN_ONLY));
    KVVFColumn column;
    ASSERT_EQ(KVNOERROR, view_.GetColumn(1, &column));
    ASSERT_EQ(KVNOERROR, column.SetWidthInCharacters(10));
    // A character is 8 units wide: 10 characters give 80. Going back rounds down, so 87 / 8 =
    // 10.875 is reported as 10.
    EXPECT_EQ(80u, column.GetExactWidth());
    ASSERT_EQ(KVNOERROR, column.SetExactWidth(87));
    EXPECT_EQ(10u, column.GetWidthInCharacters());
    column.SetShowTwistie(1);
    EXPECT_NE(0, column.GetShowTwistie());
    KVViewFolder owner;
    ASSERT_EQ(KVNOERROR, column.GetViewFolder(&owner));
    EXPECT_EQ(view_.GetNoteID(), owner.GetNoteID());
    // A column deleted from its view leaves its handles detached.
    ASSERT_EQ(KVNOERROR, view_.DeleteColumns(1, 1));
    // The handle still exists, but its column is gone, so it answers as one that never had a
    // column.
    EXPECT_EQ(KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED), ThrownBy([&] { column.GetShowTwistie(); }));
}

} // namespace
