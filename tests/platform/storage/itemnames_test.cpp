// A note's lookups by item name as its items come and go: a name of one
// item, of several, one that loses its items down to one and to none, names
// that differ only in case, and items renamed into and out of a name. Every
// walk by name answers what a walk over every item comparing names answers.
// Then a note of many items stored, changed and stored again, with values
// kept in their rows and stored apart: the stored note reads back as the
// open one held it.
#include <strings.h>

#include <algorithm>

#include "storage_fixture.h"

using namespace storagetest;

namespace {

// The values (type word first) of the note's items of the name, in note
// order, by the lookup by name (VDBItemInfo, then VDBItemInfoNext).
std::vector<std::string> ByLookup(NOTEHANDLE note, const std::string &name) {
    std::vector<std::string> values;
    BLOCKID item{}, value{};
    DWORD length = 0;
    STATUS status = VDBItemInfo(note, name.data(), WORD(name.size()), &item, nullptr, &value, &length);
    while (status == NOERROR) {
        values.push_back(ValueBytes(value, length));
        status = VDBItemInfoNext(note, item, name.data(), WORD(name.size()), &item, nullptr, &value, &length);
    }
    EXPECT_EQ(ERR(status), ERR_ITEM_NOT_FOUND) << name;
    return values;
}

// The same by walking every item and comparing names (ASCII letters
// without regard to case).
std::vector<std::string> ByWalk(NOTEHANDLE note, const std::string &name) {
    std::vector<std::string> values;
    for (const auto &[itemName, value] : Contents(note))
        if (itemName.size() == name.size() && strncasecmp(itemName.data(), name.data(), name.size()) == 0)
            values.push_back(value);
    return values;
}

// The item block of the note's first item of the name.
BLOCKID First(NOTEHANDLE note, const std::string &name) {
    BLOCKID item{};
    EXPECT_EQ(VDBItemInfo(note, name.data(), WORD(name.size()), &item, nullptr, nullptr, nullptr), NOERROR)
        << name;
    return item;
}

class ItemNamesTest : public StorageTest {};

TEST_F(ItemNamesTest, LookupsByNameFollowItemsAsTheyComeAndGo) {
    Db db("names.vdb");
    Note note = Note::Create(db);
    const std::vector<std::string> names = {"Alone", "Pair", "Three", "Gone", "Renamed"};
    int serial = 0;
    const auto append = [&](const std::string &name) {
        ASSERT_EQ(AppendText(note, name, name + " " + std::to_string(serial++)), NOERROR) << name;
    };
    const auto expectLookups = [&](const std::string &step) {
        for (const std::string &name : names) {
            EXPECT_EQ(ByLookup(note, name), ByWalk(note, name)) << step << ": " << name;
            std::string upper = name;
            for (char &c : upper)
                c = char(toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(ByLookup(note, upper), ByWalk(note, name)) << step << ": " << upper;
        }
    };
    // Many items of names of their own around the names under test, so that
    // the lookups go through the note's name index.
    for (int i = 0; i < 200; ++i)
        append("Field" + std::to_string(i));
    append("Alone");
    append("Pair");
    append("Three");
    append("Gone");
    append("pair");
    append("Three");
    append("THREE");
    expectLookups("appended");
    ASSERT_EQ(ByLookup(note, "Three").size(), 3u);

    // Three items of one name down to two, to one, to none.
    const struct {
        const char *name;
        size_t left;
    } deletes[] = {{"Three", 2}, {"Three", 1}, {"Pair", 1}, {"Gone", 0}, {"Three", 0}};
    for (const auto &step : deletes) {
        ASSERT_EQ(VDBItemDeleteByBLOCKID(note, First(note, step.name)), NOERROR) << step.name;
        EXPECT_EQ(ByLookup(note, step.name).size(), step.left) << step.name;
        expectLookups(std::string("deleted one ") + step.name);
    }
    // A name that had several items and has one left takes more again.
    append("Pair");
    append("PAIR");
    EXPECT_EQ(ByLookup(note, "Pair").size(), 3u);
    expectLookups("appended again");

    // Renamed into a name of one item (it then has two), out of it again,
    // and into a name that had none.
    BLOCKID renamed{};
    ASSERT_EQ(VDBItemRenameByBLOCKID(note, First(note, "Field7"), "Alone", 5, &renamed), NOERROR);
    EXPECT_EQ(ByLookup(note, "Alone").size(), 2u);
    expectLookups("renamed into Alone");
    ASSERT_EQ(VDBItemRenameByBLOCKID(note, renamed, "Renamed", 7, &renamed), NOERROR);
    EXPECT_EQ(ByLookup(note, "Alone").size(), 1u);
    EXPECT_EQ(ByLookup(note, "Renamed").size(), 1u);
    expectLookups("renamed out of Alone");
}

// A note of many items: small text kept in the rows, large values stored
// apart. Stored, one item of each kind changed, stored again: what reopens is what
// the open note holds, and the values the second store did not change are
// still those stored first.
TEST_F(ItemNamesTest, ANoteOfManyItemsStoredTwiceReadsBackAsHeld) {
    Db db("many.vdb");
    Note note = Note::Create(db);
    constexpr int kItems = 3000;
    for (int i = 0; i < kItems; ++i)
        ASSERT_EQ(AppendText(note, "Field" + std::to_string(i), "Value " + std::to_string(i), 0), NOERROR);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(AppendValue(note, "Large" + std::to_string(i),
                              TypeWord(DATATYPE_COMPOSITE) + Content(40000, uint32_t(i + 1))),
                  NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    const NOTEID id = note.ID();
    const Items first = Contents(note);

    // One small item and one large one replaced; the others unchanged.
    ASSERT_EQ(VDBItemDelete(note, "Field1500", 9), NOERROR);
    ASSERT_EQ(AppendText(note, "Field1500", "Value 1500 changed", 0), NOERROR);
    ASSERT_EQ(VDBItemDelete(note, "Large2", 6), NOERROR);
    ASSERT_EQ(AppendValue(note, "Large2", TypeWord(DATATYPE_COMPOSITE) + Content(40000, 99)), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    const Items held = Contents(note);
    ASSERT_EQ(held.size(), first.size());
    note.Close();

    Note again;
    ASSERT_EQ(again.Open(db, id), NOERROR);
    const Items stored = Contents(again);
    EXPECT_TRUE(stored == held);
    EXPECT_EQ(Value(again, "Field1500"), TypeWord(DATATYPE_TEXT) + "Value 1500 changed");
    EXPECT_EQ(Value(again, "Large2"), TypeWord(DATATYPE_COMPOSITE) + Content(40000, 99));
    for (const std::string name : {"Field0", "Field2999", "Large0", "Large3"})
        EXPECT_TRUE(Value(again, name) == std::find_if(first.begin(), first.end(),
                                                       [&](const auto &item) { return item.first == name; })
                                              ->second)
            << name;

    // Stored a third time unchanged from the reopened note: the values left
    // unread where they lie are named again, and still read back.
    ASSERT_EQ(VDBNoteUpdate(again, 0), NOERROR);
    again.Close();
    Note third;
    ASSERT_EQ(third.Open(db, id), NOERROR);
    EXPECT_TRUE(Contents(third) == held);
}

} // namespace
