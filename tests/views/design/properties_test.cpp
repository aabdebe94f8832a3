// Design properties of views and folders: the checks of the setters, the
// calendar guard, and what a closed view answers.
#include <gtest/gtest.h>

#include "../views_fixture.h"

namespace {

using namespace viewtest;
using kvtest::ThrownBy;

// Opens nothing in SetUp: each test calls OpenView with the design letters and view flags it
// needs.
class PropertiesTest : public ViewTest {
protected:
    // Stores a view with these letters and flags and opens it into view_. The returned body is
    // reached through that handle, so it is good only as long as the view stays open, unless the
    // test takes its own reference.
    KVViewFolderBody *OpenView(const std::string &letters = "", WORD viewFlags = 0x0008) {
        ViewFormat format;
        format.view.ViewFlags = viewFlags;
        return Open(StoreView("Props", format, {}, letters), &view_);
    }
    void TearDown() override {
        view_ = KVViewFolder();
        ViewTest::TearDown();
    }
    KVViewFolder view_;
};

TEST_F(PropertiesTest, EnumeratedViewFlagsRefuseOtherValues) {
    // A stored note can carry both position bits at once, a combination the setter refuses.
    // Reading it still has to give one valid answer, and the refused call must leave the stored
    // bits alone.
    KVViewFolderBody *body = OpenView("", 0x0060);
    EXPECT_EQ(KVVFOPEN_TOP, body->GetOpenPosition()); // both bits: the first wins
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->SetOpenPosition(static_cast<KVVFOPENPOSITION>(0x0060)));
    EXPECT_EQ(0x0060, body->GetViewFlags() & 0x0060);
    EXPECT_EQ(KVNOERROR, body->SetRefreshOption(KVVFREFRESH_MANUAL));
    EXPECT_EQ(KVVFREFRESH_MANUAL, body->GetRefreshOption());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->SetRefreshOption(static_cast<KVVFREFRESHOPTION>(0x0800)));
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              body->SetUnreadMarkDisplay(static_cast<KVVFUNREADMARKDISPLAY>(0x0014)));
    // Each heading style has its own bit within 0x0500. The setter must clear the old bit before
    // it sets the new one, or BEVELED after SIMPLE would leave 0x0500 and not 0x0400.
    ASSERT_EQ(KVNOERROR, body->SetHeadingDisplay(KVVFHEADING_SIMPLE));
    ASSERT_EQ(KVNOERROR, body->SetHeadingDisplay(KVVFHEADING_BEVELED));
    EXPECT_EQ(0x0400, body->GetViewFlags() & 0x0500);
    ASSERT_EQ(KVNOERROR, body->SetHeadingDisplay(KVVFHEADING_NONE));
    EXPECT_EQ(0, body->GetViewFlags() & 0x0500);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->SetStyle(static_cast<KVVFSTYLE>(2)));
}

TEST_F(PropertiesTest, RowAndHeadingRanges) {
    KVViewFolderBody *body = OpenView();
    // Rows take 1 to 9 lines; both neighbours of that range are refused.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, body->SetLinesPerRow(0));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, body->SetLinesPerRow(10));
    EXPECT_EQ(KVNOERROR, body->SetLinesPerRow(9));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, body->SetLinesPerHeading(6));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, body->SetRowSpacing(static_cast<KVVFROWSPACING>(5)));
    EXPECT_EQ(KVNOERROR, body->SetComment(KVString(std::string(256, 'c').c_str())));
    // 256 bytes is the limit. The refused comment is not cut to fit: the earlier one stays, as the
    // byte count shows.
    EXPECT_EQ(KVERR_STRING_TOO_LONG, body->SetComment(KVString(std::string(257, 'c').c_str())));
    EXPECT_EQ(256u, body->GetComment().GetByteCount());
}

TEST_F(PropertiesTest, CalendarGuard) {
    // The letter "c" alone makes the view a calendar.
    KVViewFolderBody *body = OpenView("c");
    EXPECT_EQ(KVERR_NOT_SUPPORTED_FOR_CALENDAR, body->SetLinesPerHeading(3));
    // 7 is no heading value either, but the calendar check comes first and decides the status.
    EXPECT_EQ(KVERR_NOT_SUPPORTED_FOR_CALENDAR, body->SetHeadingDisplay(static_cast<KVVFHEADINGDISPLAY>(7)));
    // This setter returns nothing, so the refusal is thrown.
    EXPECT_EQ(KVSTATUS(KVERR_NOT_SUPPORTED_FOR_CALENDAR),
              ThrownBy([&] { body->SetUseAlternateRowColor(1); }));
    EXPECT_EQ(KVERR_NOT_SUPPORTED_FOR_CALENDAR, body->SetTotalsFontID(1));
    EXPECT_EQ(KVVFSTYLE_CALENDAR, body->GetStyle());
}

TEST_F(PropertiesTest, FormulaShapingFlagsMarkOnlyOnChange) {
    KVViewFolderBody *body = OpenView();
    body->SetShowResponseHierarchy(1); // already shown
    EXPECT_EQ(0u, body->GetDesignStateFlags() & (KVVFSTATE_MODIFIED | KVVFSTATE_REBUILD_FORMULAS));
    // A real change raises both flags, since this property also shapes the formulas and they have
    // to be built again on save.
    body->SetShowResponseHierarchy(0);
    EXPECT_EQ(KVVFSTATE_MODIFIED | KVVFSTATE_REBUILD_FORMULAS,
              body->GetDesignStateFlags() & (KVVFSTATE_MODIFIED | KVVFSTATE_REBUILD_FORMULAS));
}

TEST_F(PropertiesTest, DesignLettersAndTheirQuirks) {
    KVViewFolderBody *body = OpenView("r");
    // The two setters treat values other than 0 and 1 differently: 2 reads back as false here,
    // while 5 reads back as true below.
    body->SetPropagateAllowDesignChange(2);
    EXPECT_FALSE(body->GetPropagateAllowDesignChange());
    body->SetAllowDesignRefreshToModify(5);
    EXPECT_TRUE(body->GetAllowDesignRefreshToModify());
    // The style is kept in the design letters, so the modified flag stays clear. IsModified has to
    // look at the letters as well, or the change would go unnoticed.
    ASSERT_EQ(KVNOERROR, body->SetStyle(KVVFSTYLE_CALENDAR));
    EXPECT_FALSE(body->GetDesignStateFlags() & KVVFSTATE_MODIFIED);
    EXPECT_TRUE(body->IsModified()); // through the design letters
    ASSERT_EQ(KVNOERROR, view_.Save());
    std::string flags;
    ASSERT_TRUE(StoredItem(view_.GetNoteID(), "$Flags", &flags));
    EXPECT_NE(std::string::npos, flags.find('c'));
    EXPECT_EQ(std::string::npos, flags.find('r'));
}

TEST_F(PropertiesTest, ReadersAndAuthors) {
    KVViewFolderBody *body = OpenView();
    // Authors belong to folders only. The getter throws the status and the setter returns it.
    EXPECT_EQ(KVSTATUS(KVERR_NOT_FOLDER), ThrownBy([&] { body->GetAuthors(); }));
    EXPECT_EQ(KVERR_NOT_FOLDER, body->SetAuthors(KVText()));
    KVText readers;
    readers << KVString("CN=A/O=B");
    ASSERT_EQ(KVNOERROR, body->SetReaders(readers));
    EXPECT_EQ(1u, body->GetReaders().GetCount());
    // An empty list is accepted and clears the readers.
    ASSERT_EQ(KVNOERROR, body->SetReaders(KVText()));
    EXPECT_EQ(0u, body->GetReaders().GetCount());
    EXPECT_TRUE(body->GetAllowAllReaders()); // independent of the list
}

TEST_F(PropertiesTest, ClosedViewAnswersTheDesignStatus) {
    KVViewFolderBody *body = OpenView();
    body->IncRef(); // keep the body to ask it after the close
    view_.Close();
    // Read once and compared below: value getters and void setters throw this status, the others
    // return it.
    KVSTATUS closed = body->GetDesignStatus();
    EXPECT_NE(KVNOERROR, closed);
    EXPECT_EQ(closed, ThrownBy([&] { body->GetLinesPerRow(); }));
    EXPECT_EQ(closed, body->SetLinesPerRow(2));
    EXPECT_EQ(closed, ThrownBy([&] { body->SetShrinkRows(1); }));
    EXPECT_EQ(closed, body->RefreshObjectFromNoteHandle());
    // The handle lets go first, so the reference taken above is the last one this test holds.
    view_ = KVViewFolder();
    body->DecRef(); // the database, which lists the body, deletes it
}

} // namespace
