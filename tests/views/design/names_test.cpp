// Names, aliases, the column list, formulas and events of a view design.
#include <gtest/gtest.h>

#include "../views_fixture.h"

namespace {

using namespace viewtest;

// Keeps one open view, stored anew for each test, with the name "Name", the alias "Alias" and
// three columns. body_ is a raw pointer obtained together with view_, so use it only while view_
// holds the view open.
class NamesTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        // A fatal gtest failure inside the base SetUp only returns from that function. Without
        // this check the code below would go on with a half-prepared fixture.
        if (HasFatalFailure())
            return;
        ViewFormat format;
        format.columns = {StoredColumn("A", "First"), StoredColumn("B", "Second"),
                          StoredColumn("C", "Third")};
        body_ = Open(StoreView("Name|Alias", format), &view_);
    }
    void TearDown() override {
        // Emptied before the base teardown runs, so view_ no longer holds a view while the base
        // fixture cleans up.
        view_ = KVViewFolder();
        ViewTest::TearDown();
    }
    KVViewFolder view_;
    KVViewFolderBody *body_ = nullptr;
};

// One SetName call and what must hold after it. For a refused argument, name and alias are the
// stored ones, because a failed call changes neither.
struct NameCase {
    const char *argument;
    KVSTATUS status;
    const char *name;
    const char *alias;
};

TEST_F(NamesTest, SetNameSplitsNameAndAlias) {
    // 63 bytes is the longest name accepted and 64 is refused. Both strings must outlive the
    // table, which keeps only their c_str() pointers.
    const std::string long63(63, 'n');
    const std::string long64(64, 'n');
    // The text splits at the first bar and both parts are trimmed, so "One|two|three" gives the
    // alias "two|three". A blank second part keeps the old alias, and with an empty first part the
    // second becomes the name.
    const NameCase cases[] = {
        {"New | other", KVNOERROR, "New", "other"},
        {"  Spaced  ", KVNOERROR, "Spaced", "Alias"},
        {"One|two|three", KVNOERROR, "One", "two|three"},
        {"|OnlyAfter", KVNOERROR, "OnlyAfter", "Alias"},
        {"Ends|", KVNOERROR, "Ends", "Alias"},
        {"Blank|   ", KVNOERROR, "Blank", "Alias"},
        {long63.c_str(), KVNOERROR, long63.c_str(), "Alias"},
        {long64.c_str(), KVERR_VIEW_FOLDER_NAME_TOO_LONG, "Name", "Alias"},
        {"", KVERR_NULL_STRING_PARAMETER, "Name", "Alias"},
        {"   ", KVERR_NULL_STRING_PARAMETER, "Name", "Alias"},
        {"|", KVERR_NULL_STRING_PARAMETER, "Name", "Alias"},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.argument);
        // A fresh view per case, so that a name set by one case cannot show up as the old name of
        // the next.
        NOTEID id = StoreView("Name|Alias", ViewFormat());
        KVViewFolder view;
        KVViewFolderBody *body = Open(id, &view);
        EXPECT_EQ(c.status, body->SetName(KVString(c.argument)));
        EXPECT_EQ(c.name, Str(body->GetName()));
        EXPECT_EQ(c.alias, Str(body->GetAlias()));
    }
}

TEST_F(NamesTest, NamePlusAliasLimitedTo255Bytes) {
    // "Name" takes 4 bytes, so 251 more reach exactly 255 and 252 would make 256. The refused call
    // leaves the 251-byte alias in place, which the SetName check below counts on.
    EXPECT_EQ(KVNOERROR, body_->SetAlias(KVString(std::string(251, 'a').c_str())));
    EXPECT_EQ(KVERR_VIEW_FOLDER_NAME_TOO_LONG, body_->SetAlias(KVString(std::string(252, 'a').c_str())));
    EXPECT_EQ(KVERR_VIEW_FOLDER_NAME_TOO_LONG, body_->SetName(KVString("Names"))); // 5 + 251 bytes
    // An empty string clears the alias here, whereas a blank alias part given to SetName leaves it
    // alone.
    EXPECT_EQ(KVNOERROR, body_->SetAlias(KVString("")));
    EXPECT_TRUE(body_->GetAlias().IsNull());
}

TEST_F(NamesTest, SameNameDoesNotMarkTheDesign) {
    // Setting the current name succeeds but raises no flag; only a real change marks the design.
    EXPECT_EQ(KVNOERROR, body_->SetName(KVString("Name")));
    EXPECT_FALSE(body_->GetDesignStateFlags() & KVVFSTATE_MODIFIED);
    EXPECT_EQ(KVNOERROR, body_->SetName(KVString("Other")));
    EXPECT_TRUE(body_->GetDesignStateFlags() & KVVFSTATE_MODIFIED);
    EXPECT_TRUE(body_->GetDesignStateFlags() & KVVFSTATE_NAME_CHANGED);
}

TEST_F(NamesTest, ColumnsByPositionAndTitle) {
    KVVFColumn column;
    // The three columns have positions 0 to 2, so 3 is the first one outside.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, body_->GetColumn(3, &column));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, body_->GetColumn(0, nullptr));
    EXPECT_EQ(KVWARN_NOT_FOUND, body_->GetColumn(KVString("second"), &column)); // case counts
    ASSERT_EQ(KVNOERROR, body_->GetColumn(KVString("Second"), &column));
    EXPECT_EQ(1u, column.GetColumnNumber());
    EXPECT_EQ(KVWARN_NOT_FOUND, body_->GetColumn(KVString("Fourth"), &column));
    EXPECT_EQ(1u, column.GetColumnNumber()); // untouched
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, body_->GetColumn(KVString(""), &column));
    // GetColumnTitle has no status to return, so its error arrives as an exception that ThrownBy
    // turns back into a status.
    EXPECT_EQ(KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE), kvtest::ThrownBy([&] { body_->GetColumnTitle(3); }));
}

TEST_F(NamesTest, InsertAndDeleteColumns) {
    KVVFColumn added;
    // With three columns, positions 0 to 3 can be inserted at; 4 would leave a gap and must not
    // change the count.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, body_->InsertColumn(4, &added));
    EXPECT_EQ(3u, body_->GetColumnCount());
    EXPECT_EQ(KVNOERROR, body_->InsertColumn(3, &added)); // appends
    EXPECT_EQ(3u, added.GetColumnNumber());
    // A copy of another view's column.
    KVViewFolder other;
    KVViewFolderBody *otherBody = Open(StoreView("Other", ViewFormat()), &other);
    KVVFColumn source, copy;
    ASSERT_EQ(KVNOERROR, body_->GetColumn(1, &source));
    ASSERT_EQ(KVNOERROR, otherBody->InsertColumn(0, source, &copy));
    EXPECT_EQ("Second", Str(copy.GetTitle()));
    EXPECT_EQ("B", Str(copy.GetFieldName()));
    // Deleting another view's column is refused; deleting one's own empties the handle.
    EXPECT_EQ(KVERR_WRONG_VIEW_FOLDER, body_->DeleteColumn(&copy));
    KVVFColumn first;
    ASSERT_EQ(KVNOERROR, body_->GetColumn(0, &first));
    // A second handle on the same column. DeleteColumn empties only the handle it is given, so
    // this one is left pointing at a closed column.
    KVVFColumn kept = first;
    EXPECT_EQ(KVNOERROR, body_->DeleteColumn(&first));
    EXPECT_TRUE(first.IsNull());
    EXPECT_EQ(3u, body_->GetColumnCount());
    // A handle that outlived its column sees a closed column.
    EXPECT_EQ(KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED), kvtest::ThrownBy([&] { kept.GetTitle(); }));
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, body_->DeleteColumn(&kept));
    // The later columns moved down by one, so the former position 1 is now 0.
    EXPECT_EQ("Second", Str(body_->GetColumnTitle(0)));
}

TEST_F(NamesTest, FirstResponseColumnIsCachedUntilColumnsChange) {
    // All bits set means that no column shows responses only. This answer is cached too, so the
    // setter on the next line has to drop it.
    EXPECT_EQ(0xFFFFFFFFu, body_->GetFirstResponseColumn());
    body_->GetColumnBody(1)->SetShowResponsesOnly(1);
    EXPECT_EQ(1u, body_->GetFirstResponseColumn());
    // The insertion in front moves the marked column from 1 to 2; a stale cache would still answer
    // 1.
    ASSERT_EQ(KVNOERROR, body_->InsertColumns(0, 1));
    EXPECT_EQ(2u, body_->GetFirstResponseColumn());
}

TEST_F(NamesTest, EventFormulasDispatch) {
    KVFormula formula;
    EXPECT_EQ(KVERR_UNSUPPORTED_EVENT, body_->GetEventFormula(17, &formula));
    EXPECT_EQ(KVERR_UNSUPPORTED_EVENT, body_->GetEventFormula(31, &formula));
    // Event 20 is supported but has no formula, which is a warning and not the error given for 17
    // and 31.
    EXPECT_EQ(KVWARN_NOT_FOUND, body_->GetEventFormula(20, &formula));
    KVFormula set("@True");
    EXPECT_EQ(KVNOERROR, body_->SetEventFormula(set, 30));
    EXPECT_EQ(KVNOERROR, body_->GetEventFormula(30, &formula));
    EXPECT_EQ(set.GetFormulaBody(), formula.GetFormulaBody()); // shared
    // Event 8 and the form formula are the same slot: what is set through one is read through the
    // other.
    EXPECT_EQ(KVNOERROR, body_->SetEventFormula(KVFormula("\"f\""), 8));
    EXPECT_EQ(KVNOERROR, body_->GetFormFormula(&formula));
    EXPECT_EQ("\"f\"", Str(formula.GetText()));
    EXPECT_EQ(12u, KVViewFolderBody::MapFormulaEventToVFFormulaEvent(11));
    EXPECT_EQ(9u, KVViewFolderBody::MapFormulaEventToVFFormulaEvent(27));
}

TEST_F(NamesTest, FolderRefusesSelectionFormula) {
    KVViewFolder folder;
    KVViewFolderBody *body = Open(StoreView("Folder", ViewFormat(), {}, "F"), &folder);
    KVFormula formula;
    EXPECT_EQ(KVERR_NOT_SUPPORTED_FOR_FOLDER, body->GetSelectionFormula(&formula));
    EXPECT_EQ(KVERR_NOT_SUPPORTED_FOR_FOLDER, body->SetSelectionFormula(KVFormula("@True")));
    // Event 7 is answered as unsupported, not with the folder status of the two direct calls.
    EXPECT_EQ(KVERR_UNSUPPORTED_EVENT, body->GetEventFormula(7, &formula));
}

TEST_F(NamesTest, CategorizedLetterTrustedOnlyUntilColumnsChange) {
    KVViewFolder view;
    // The view has the letter "T" but no columns, so the answer can come only from the letter.
    // Once a column is inserted the columns decide, and the new one is not categorized.
    KVViewFolderBody *body = Open(StoreView("Cat", ViewFormat(), {}, "T"), &view);
    EXPECT_TRUE(body->IsCategorized());
    ASSERT_EQ(KVNOERROR, body->InsertColumns(0, 1));
    EXPECT_FALSE(body->IsCategorized());
    body->GetColumnBody(0)->SetIsCategorized(1);
    EXPECT_TRUE(body->IsCategorized());
}

TEST_F(NamesTest, ClosedViewAnswersItsDesignStatus) {
    KVVFColumn column;
    ASSERT_EQ(KVNOERROR, body_->GetColumn(0, &column));
    // From here on body_ must not be used; the test asks only through the two handles, which
    // answer with different statuses.
    ASSERT_EQ(KVNOERROR, view_.Close());
    // The column went with the design.
    EXPECT_EQ(KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED), kvtest::ThrownBy([&] { column.GetTitle(); }));
    EXPECT_EQ(KVSTATUS(KVERR_VIEW_FOLDER_CLOSED), kvtest::ThrownBy([&] { view_.GetName(); }));
}

} // namespace
