// Moves through a find result read the collection a batch at a time, as the
// moves of every other navigator do: a walk through a large view's find
// result must not cost one collection read per entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include "../navigate/nav_fixture.h"
#include "collection/handles.h"

namespace {

using namespace navtest;
using folio::collection::SetTableReadThreshold;
using folio::collection::TableReads;

class ResultReadsTest : public NavTest {
protected:
    void TearDown() override {
        SetTableReadThreshold(folio::collection::kTableReadEntries);
        NavTest::TearDown();
    }
    // A flat view sorted by "Subject" over 300 documents s000 to s299.
    NOTEID FlatView() {
        for (int i = 0; i < 300; ++i) {
            char subject[8];
            std::snprintf(subject, sizeof subject, "s%03d", i);
            StoreNote(0x0001, {Text("Subject", subject)});
        }
        return StoreSortedView("Flat", {"Subject"});
    }
    // Collection reads the tables answered for a walk forward and back.
    size_t WalkReads(KVVFNavigator &navigator, uint32_t *entries) {
        const size_t before = TableReads();
        KVVFEntry entry;
        *entries = 0;
        for (KVSTATUS s = navigator.Goto(KVNAV_FIRST, &entry); s == KVNOERROR;
             s = navigator.Goto(KVNAV_NEXT, &entry))
            ++*entries;
        for (KVSTATUS s = navigator.Goto(KVNAV_LAST, &entry); s == KVNOERROR;
             s = navigator.Goto(KVNAV_PREVIOUS, &entry))
            ++*entries;
        return TableReads() - before;
    }
};

TEST_F(ResultReadsTest, AFindResultIsWalkedABatchAtATime) {
    // Every view is read from the tables, as one of 10,000 entries is.
    SetTableReadThreshold(0);
    ASSERT_EQ(KVNOERROR, OpenWith(FlatView(), 0));
    KVVFNavigator all;
    ASSERT_EQ(KVNOERROR, view_.GetEntries(&all));
    uint32_t walked = 0;
    const size_t allReads = WalkReads(all, &walked);
    EXPECT_EQ(600u, walked);
    ASSERT_GT(allReads, 0u); // the tables served the view
    KVVFNavigator result;
    uint32_t count = 0;
    ASSERT_EQ(KVNOERROR, all.Find(KVString("s"), nullptr, &count, &result));
    ASSERT_EQ(300u, count);
    const size_t resultReads = WalkReads(result, &walked);
    EXPECT_EQ(600u, walked);
    // The default read-ahead is 100 entries: a few reads each way, as for
    // the navigator over all entries, not one per entry.
    EXPECT_LE(resultReads, allReads + 4);
}

} // namespace
