// What a view's lookups answer when they find nothing: a column by title and
// a find by key are warnings.
#include <gtest/gtest.h>

#include "kvdbtest.h"
#include "lookuptable.h"

namespace {

// Stores a view with one sorted column, reopens it and runs lookups that match nothing, each
// expected to return a not-found warning.
class ViewLookupTest : public kvtest::OpenDatabaseTest {
protected:
    ViewLookupTest() : OpenDatabaseTest("lookups.vdb") {}
};

TEST_F(ViewLookupTest, MissingElementsAnswerAsTheirMembersSay) {
    KVViewFolder view;
    ASSERT_EQ(KVNOERROR, db_.CreateView("By City", &view));
    KVVFColumn city;
    // The newly created view already has a column at index 0, so the test reshapes that one
    // instead of inserting another.
    ASSERT_EQ(KVNOERROR, view.GetColumn(0, &city));
    city.SetFieldName("City");
    city.SetSortOption(KVVFSORTOPTION_ASCENDING);
    ASSERT_EQ(KVNOERROR, view.Save());
    ASSERT_EQ(KVNOERROR, view.Close());
    // Flags of 0 open the entries as well as the design; the finds need them.
    ASSERT_EQ(KVNOERROR, view.Open(0));

    KVVFColumn column;
    KVVFEntry entry;
    uint32_t count = 7;
    KVVFFindKeys keys;
    keys.Append(KVString("Nowhere"));
    // The test stores no documents, so any key misses.
    kvtest::ExpectMissingLookups({
        {"KVViewFolder::GetColumn by title", KVWARN_NOT_FOUND,
         [&] { return view.GetColumn(KVString("No such title"), &column); }},
        {"KVViewFolder::Find by key", KVWARN_NOT_FOUND,
         [&] { return view.Find(KVString("Nowhere"), &entry, &count, nullptr); }},
        {"KVViewFolder::Find by keys", KVWARN_NOT_FOUND,
         [&] { return view.Find(keys, &entry, &count, nullptr); }},
    });
    // The handle started empty, so the failed title lookup must have put nothing in it.
    EXPECT_TRUE(column.IsNull());
}

} // namespace
