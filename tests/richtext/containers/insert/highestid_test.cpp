// The highest paragraph-definition ID along a chain of containers: new IDs
// come from the outermost container, and raising an inner container raises
// the chain above it and takes the largest value of the chain.
#include <gtest/gtest.h>

#include "../../../notes/notes_fixture.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvapi/richtext/tables/kvrttabl.h"

namespace {

using notetest::NotesTest;

class HighestIDTest : public NotesTest {
protected:
    void SetUp() override {
        NotesTest::SetUp();
        ASSERT_EQ(KVNOERROR, rt_.Append(KVString("x"), 0));
        KVTable table;
        ASSERT_EQ(KVNOERROR, rt_.CreateTable(1, 1, nullptr, &table));
        cell_ = table(0, 0).GetRTContainerBody();
        table_ = table.GetRTContainerBody();
        top_ = rt_.GetRTContainer().GetRTContainerBody();
    }
    void TearDown() override {
        rt_ = KVRichText();
        NotesTest::TearDown();
    }
    KVRichText rt_;
    KVRTContainerBody *top_ = nullptr, *table_ = nullptr, *cell_ = nullptr;
};

TEST_F(HighestIDTest, RaisingAnInnerContainerLeavesEveryWordOfTheChainAtTheLargest) {
    const struct {
        uint16_t cell, table, top, raisedTo, expected;
    } cases[] = {
        {3, 0, 9, 5, 9},   // the top's word is the largest
        {3, 0, 4, 12, 12}, // the given ID is
        {7, 8, 2, 1, 8},   // the table's word is
    };
    for (const auto &c : cases) {
        top_->GetHighestPABID(); // the words count the records read first
        cell_->SetHighestPABID(c.cell);
        table_->SetHighestPABID(c.table);
        top_->SetHighestPABID(c.top);
        EXPECT_EQ(c.expected, cell_->SetRTContainerPABID(c.raisedTo)) << c.raisedTo;
        EXPECT_EQ(c.expected, cell_->GetOwnHighestPABID());
        EXPECT_EQ(c.expected, table_->GetOwnHighestPABID());
        EXPECT_EQ(c.expected, top_->GetOwnHighestPABID());
    }
}

TEST_F(HighestIDTest, NewIDsComeFromTheOutermostContainerOnly) {
    cell_->SetHighestPABID(0);
    top_->SetHighestPABID(12);
    EXPECT_EQ(12, cell_->GetHighestPABID());
    EXPECT_EQ(13, cell_->GetNewPABID());
    EXPECT_EQ(14, KVRTContainer(top_).GetNewPABID());
    EXPECT_EQ(0, cell_->GetOwnHighestPABID());
    EXPECT_EQ(14, top_->GetOwnHighestPABID());
}

} // namespace
