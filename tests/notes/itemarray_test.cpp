// Item arrays: snapshots of a note's item cache by item type or body class.
#include "notes_fixture.h"

namespace notetest {
namespace {

// Supplies a note with known items and reads an array back as item names, so that tests can
// compare contents and order in one step.
class ItemArrayTest : public NotesTest {
protected:
    NOTEID ThreeItems() {
        // Three different data types let each type filter pick out a known item. The stored note
        // also gets a text item $UpdatedBy, which the expected lists below include.
        return StoreNote(NOTE_CLASS_DOCUMENT, {{"A", DATATYPE_NUMBER, Number(1)},
                                               {"B", DATATYPE_TEXT, "b"},
                                               {"C", DATATYPE_TIME, Stamp(5, 2460000)}});
    }
    static std::vector<std::string> Names(const KVItemArray &array) {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < array.GetCount(); ++i)
            names.push_back(Str(array[i].GetName()));
        return names;
    }
};

TEST_F(ItemArrayTest, ChoosesBodiesByItemTypeInCacheOrder) {
    KVNote note = OpenNote(ThreeItems());
    struct {
        uint32_t type;
        std::vector<std::string> names;
    } cases[] = {
        {KVITEMTYPE_ALL, {"A", "B", "C", "$UpdatedBy"}},
        {0x501, {"B", "$UpdatedBy"}},
        {0x301, {"A"}},
        {0x401, {"C"}},
    };
    for (const auto &c : cases) {
        KVItemArray array;
        ASSERT_EQ(KVNOERROR, note.GetItems(&array, c.type)) << std::hex << c.type;
        EXPECT_EQ(c.names, Names(array)) << std::hex << c.type;
        // The array leads back to the very body it was taken from, not to another one for the same
        // note.
        EXPECT_EQ(note.GetNoteBody(), array.GetNote().GetNoteBody());
    }
    // By body class.
    KVItemArrayBody *byClass = new KVItemArrayBody(note.GetNoteBody(), KVCLASSID_NumbersBody);
    KVItemArray numbers;
    // Assign ties a body made by hand to the handle. The class KVCLASSID_NumbersBody selects A,
    // the one number among the items.
    numbers.Assign(note.GetNoteBody(), byClass);
    EXPECT_EQ((std::vector<std::string>{"A"}), Names(numbers));
}

TEST_F(ItemArrayTest, AnEmptySelectionIsAWarningAndHasNoEntries) {
    KVNote note = OpenNote(ThreeItems());
    KVItemArray array;
    // The warning still leaves an initialized array behind, which is why the count below answers 0
    // instead of throwing.
    EXPECT_EQ(KVWARN_NOT_FOUND, note.GetItems(&array, 1));
    EXPECT_EQ(0u, array.GetCount());
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, ThrownBy([&] { array[0]; }));
    KVItemArray some;
    ASSERT_EQ(KVNOERROR, note.GetItems(&some, KVITEMTYPE_ALL));
    // The note has four items, the three stored ones and $UpdatedBy, so 4 is the first index past
    // the end.
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, ThrownBy([&] { some[4]; }));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, note.GetItems(nullptr, KVITEMTYPE_ALL));
    KVItemArray null;
    // Unlike a default-made KVNoteArray, whose count is 0, a null item array throws even for its
    // count.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { null.GetCount(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { null[0]; }));
}

TEST_F(ItemArrayTest, EntriesOutliveTheirRemovalFromTheCacheUntilRefresh) {
    KVNote note = OpenNote(ThreeItems());
    KVItemArray array;
    ASSERT_EQ(KVNOERROR, note.GetItems(&array, 0x501));
    // The raw pointer is kept to show later that the array still holds this same body and no
    // replacement.
    KVItemBody *b = array[0].GetItemBody();
    // The item goes from the note; the cache drops its body.
    Check(VDBItemDelete(note.GetNoteBody()->GetNoteHandle(), "B", 1), "VDBItemDelete");
    // The deletion went through the note handle, past the item cache, so the cache must be
    // refreshed before the count drops from 4 to 3.
    ASSERT_EQ(KVNOERROR, note.RefreshObjectFromNoteHandle());
    EXPECT_EQ(3u, note.GetItemCount());
    ASSERT_EQ(2u, array.GetCount());
    // The snapshot keeps both its positions: entry 0 is still the old body, now marked deleted.
    // Callers that hold an array over a refresh have to test IsDeleted.
    EXPECT_EQ(b, array[0].GetItemBody());
    EXPECT_TRUE(array[0].IsDeleted());
    // A new snapshot no longer has it.
    ASSERT_EQ(KVNOERROR, array.GetItemArrayBody()->Refresh());
    EXPECT_EQ((std::vector<std::string>{"$UpdatedBy"}), Names(array));
}

TEST_F(ItemArrayTest, ClosesWithItsNote) {
    KVNote note = OpenNote(ThreeItems());
    KVItemArray array;
    ASSERT_EQ(KVNOERROR, note.GetItems(&array, KVITEMTYPE_ALL));
    // Taken before the note closes, because the array can no longer be indexed afterwards.
    KVItem first = array[0];
    ASSERT_EQ(KVNOERROR, note.Close());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { array.GetCount(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, array.GetItemArrayBody()->Refresh());
    // Closing the note has already closed the array, so a second close is a mere warning, while
    // Refresh is an error.
    EXPECT_EQ(KVWARN_NOT_OPEN, array.GetItemArrayBody()->Close());
    EXPECT_FALSE(first.GetItemBody()->IsOpen());
}

} // namespace
} // namespace notetest
