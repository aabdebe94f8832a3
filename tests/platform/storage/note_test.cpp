// Notes and items: identity, storing and reading back, item records and
// BLOCKIDs, appending by block, limits, deletion stubs and note information.
#include <thread>

#include "folio/security.h"
#include "storage_fixture.h"

using namespace storagetest;

namespace {

// Runs the note and item calls against a new database for each test and checks both the open note
// and what the file gives back. A typical test builds a note in memory, stores it with
// VDBNoteUpdate and opens it again under its ID, so that the second reading comes from storage.
// Items walks a note through VDBItemInfo and VDBItemInfoNext and hands each item to Query;
// SameBlock then tells whether an item or value kept its block or was copied. Values carry a
// leading type word, which is why lengths are two more than the data and texts are read from byte
// 2.
class NoteTest : public StorageTest {
protected:
    // The base class goes first, since it prepares the directory in which the database is then
    // created.
    void SetUp() override {
        StorageTest::SetUp();
        db_ = std::make_unique<Db>("notes.vdb");
    }
    // The reverse of SetUp: the database closes before the base class ends the test. Notes
    // declared in a test body are gone by then, as its locals are destroyed before TearDown runs.
    void TearDown() override {
        db_.reset();
        StorageTest::TearDown();
    }
    // Valid between SetUp and TearDown; outside them db_ is empty and must not be dereferenced.
    DBHANDLE db() const { return *db_; }

private:
    std::unique_ptr<Db> db_;
};

// One item as VDBItemQuery reports it. `item` names the item's record and `value` the separate
// block with its data. `length` counts the type word too, so an empty text has length 2.
struct ItemInfo {
    BLOCKID item{};
    WORD type = 0;
    BLOCKID value{};
    DWORD length = 0;
    WORD flags = 0;
    std::string name;
};

// The buffer of 256 bytes holds the longest name a note accepts, 255 bytes. The name is taken by
// its returned length, so it does not matter whether the call terminates it.
ItemInfo Query(NOTEHANDLE note, BLOCKID item) {
    ItemInfo info;
    info.item = item;
    char name[256];
    WORD nameLength = 0;
    EXPECT_EQ(VDBItemQuery(note, item, name, sizeof name, &nameLength, &info.flags, &info.type, &info.value,
                           &info.length),
              NOERROR);
    info.name.assign(name, nameLength);
    return info;
}

// A null name of length 0 matches every item, so this is the note's full order. Any status but
// NOERROR ends the walk, a real failure as well as the end, so callers check the count. `item` can
// be both input and output, because the current position is passed by value.
std::vector<ItemInfo> Items(NOTEHANDLE note) {
    std::vector<ItemInfo> items;
    BLOCKID item;
    for (STATUS s = VDBItemInfo(note, nullptr, 0, &item, nullptr, nullptr, nullptr); s == NOERROR;
         s = VDBItemInfoNext(note, item, nullptr, 0, &item, nullptr, nullptr, nullptr))
        items.push_back(Query(note, item));
    return items;
}

// Compares identity, not contents: two copies of one value are different blocks, and two places in
// one pool differ in `block`.
bool SameBlock(BLOCKID a, BLOCKID b) {
    return a.pool == b.pool && a.block == b.block;
}

// Note IDs go up in steps of four, here 4, 8 and 12, and are given out by the store, while the
// originator ID exists from creation on.
TEST_F(NoteTest, NewNotesGetIDsFromFourAndAnOriginatorIDAtOnce) {
    Note note = Note::Create(db());
    EXPECT_EQ(note.ID(), 0u) << "no note ID until first stored";
    ORIGINATORID oid{};
    ASSERT_EQ(VDBNoteGetInfo(note, NOTE_INFO_OID, &oid), NOERROR);
    EXPECT_NE(oid.Note.Innards[1], 0u) << "UNID bytes 8-15 hold the creation time";
    WORD noteClass = 0;
    EXPECT_EQ(VDBNoteGetInfo(note, NOTE_INFO_CLASS, &noteClass), NOERROR);
    EXPECT_EQ(noteClass, NOTE_CLASS_DOCUMENT);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    EXPECT_EQ(note.ID(), 4u);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    EXPECT_EQ(note.ID(), 4u) << "storing again keeps the ID";
    EXPECT_EQ(StoreDocument(db(), {}), 8u);
    EXPECT_EQ(StoreDocument(db(), {}), 12u);

    ORIGINATORID stored{};
    WORD storedClass = 0;
    ASSERT_EQ(VDBDbGetNoteInfo(db(), 4, &stored, nullptr, &storedClass), NOERROR);
    // Just the leading UNID part is compared. The whole ORIGINATORID would differ, because its
    // sequence number has moved on with the two updates.
    EXPECT_EQ(std::memcmp(&stored, &oid, sizeof(UNIVERSALNOTEID)), 0) << "the UNID is kept";
    EXPECT_EQ(stored.Sequence, 2u) << "each update counts";
    EXPECT_EQ(storedClass, NOTE_CLASS_DOCUMENT);
}

// Each row is appended, stored and read back at its own position. The table mixes flags, odd types
// and an empty value, so a store that normalised or reordered items would fail by name.
TEST_F(NoteTest, ItemsOfEveryDataTypeComeBackAsStored) {
    const double number = 3.25;
    const TIMEDATE time{{123456, 2461000}};
    // `data` is the value without its type word. Rows with zero bytes give their length, as a
    // string built from the bare literal would stop at the first zero. The lengths inside a value
    // must agree with it: in "Readers" the words are count 2, then 1 and 0x16 = 22, the sizes of
    // "a" and "CN=Test User/O=Example".
    struct Case {
        const char *name;
        WORD flags;
        WORD type;
        std::string data;
    } cases[] = {
        {"Body", 0, DATATYPE_COMPOSITE, std::string("\x0A\x00\x01\x02\x03\x04\x05\x06\x07\x08", 10)},
        // Object 0, which no file hands out: a note names only objects its
        // writer may read, or none.
        {"$FILE", ITEM_SIGN | ITEM_SUMMARY, DATATYPE_OBJECT, std::string("\x07\x00\x00\x00\x00\x00", 6)},
        {"$REF", ITEM_SUMMARY, DATATYPE_NOTEREF_LIST, std::string("\x01\x00", 2) + std::string(16, '\x11')},
        {"Total", ITEM_SUMMARY, DATATYPE_NUMBER, std::string(reinterpret_cast<const char *>(&number), 8)},
        {"Amounts", 0, DATATYPE_NUMBER_RANGE, std::string("\x01\x00\x00\x00", 4) + std::string(8, '\x40')},
        {"When", ITEM_SUMMARY, DATATYPE_TIME, std::string(reinterpret_cast<const char *>(&time), 8)},
        {"Dates", 0, DATATYPE_TIME_RANGE, std::string("\x00\x00\x01\x00", 4) + std::string(16, '\x02')},
        {"Subject", ITEM_SUMMARY, DATATYPE_TEXT, "Quarterly \x01\xE9t\x01\xE9 report"},
        // Readers naming the test's own user, who may then read the note.
        {"Readers", ITEM_READERS | ITEM_NAMES, DATATYPE_TEXT_LIST,
         std::string("\x02\x00\x01\x00\x16\x00", 6) + "aCN=Test User/O=Example"},
        // The compiled code of "1".
        {"$Formula", 0, DATATYPE_FORMULA,
         std::string("\x7C\xF0\x0E\x00\x00\x00\x00\x00\x01\x00\x01\x00"
                     "1\x00",
                     14)},
        {"$UserID", 0, DATATYPE_USERID, std::string(3, '\0')},
        {"Empty", ITEM_SUMMARY, DATATYPE_TEXT, ""},
        {"Odd", 0, 0x1234, "odd"},
    };
    // Kept outside the block below, so that the first note is closed before its ID is used to open
    // it again. What is checked then comes from the file.
    NOTEID id = 0;
    {
        Note note = Note::Create(db());
        for (const Case &c : cases)
            ASSERT_EQ(VDBItemAppend(note, c.flags, c.name, WORD(std::strlen(c.name)), c.type, c.data.data(),
                                    DWORD(c.data.size())),
                      NOERROR)
                << c.name;
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
        id = note.ID();
    }
    Note note;
    ASSERT_EQ(note.Open(db(), id), NOERROR);
    std::vector<ItemInfo> items = Items(note);
    ASSERT_EQ(items.size(), std::size(cases) + 1); // and "$UpdatedBy"
    // The item the store added stands last, so the first entries line up with the table index for
    // index.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(items[i].name, c.name);
        EXPECT_EQ(items[i].flags, c.flags) << c.name;
        EXPECT_EQ(items[i].type, c.type) << c.name;
        // The type word counts: "Empty" comes back with length 2 and "Odd" with length 5.
        EXPECT_EQ(items[i].length, c.data.size() + 2) << c.name;
        EXPECT_EQ(ValueBytes(items[i].value, items[i].length), TypeWord(c.type) + c.data) << c.name;
    }
}

TEST_F(NoteTest, ItemsOfOneNameKeepTheirOrderAndNamesMatchInAnyCase) {
    Note note = Note::Create(db());
    for (const char *text : {"one", "two"})
        ASSERT_EQ(AppendText(note, "Body", text), NOERROR);
    ASSERT_EQ(AppendText(note, "Other", "x"), NOERROR);
    // A number after an unrelated item: the walk by name has to step over "Other" and must not
    // stop at a change of type.
    ASSERT_EQ(AppendNumber(note, "Body", 3), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);

    std::vector<std::string> walked;
    BLOCKID item, value;
    DWORD length = 0;
    // The walk starts with "BODY" and goes on with "body", while the items are called "Body", so
    // both calls have to fold case. substr(2) drops the type word.
    for (STATUS s = VDBItemInfo(note, "BODY", 4, &item, nullptr, &value, &length); s == NOERROR;
         s = VDBItemInfoNext(note, item, "body", 4, &item, nullptr, &value, &length))
        walked.push_back(ValueBytes(value, length).substr(2));
    ASSERT_EQ(walked.size(), 3u);
    EXPECT_EQ(walked[0], "one");
    EXPECT_EQ(walked[1], "two");
    // The number's value is 10 bytes long, two of type and eight of double, which leaves 8 here.
    EXPECT_EQ(walked[2].size(), 8u) << "a later item of the name is found whatever its type";
    EXPECT_EQ(ItemNames(note), (std::vector<std::string>{"Body", "Body", "Other", "Body", "$UpdatedBy"}))
        << "names are kept as given";
    EXPECT_EQ(VDBItemInfo(note, "Missing", 7, &item, nullptr, nullptr, nullptr), ERR_ITEM_NOT_FOUND);
}

// Lookups by name must follow every add and delete, whatever the items
// before them do: a name is found at its current place, in note order.
TEST_F(NoteTest, ItemsAreFoundByNameInOrderAfterAddsAndDeletes) {
    Note note = Note::Create(db());
    // The names run from F0 to F299. With this many items before them, the duplicates added next
    // sit far from the front, and a lookup that kept stale positions would miss them.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(AppendText(note, ("F" + std::to_string(i)).c_str(), "x"), NOERROR);
    ASSERT_EQ(AppendText(note, "Dup", "first"), NOERROR);
    // "F7" now has one item near the front and one near the end, with hundreds of others between.
    // Deletions in that gap move the second but not the order of the two.
    ASSERT_EQ(AppendText(note, "F7", "later"), NOERROR);
    ASSERT_EQ(AppendText(note, "dup", "second"), NOERROR);
    // Deleting items before them moves every later item down.
    for (const char *gone : {"F0", "F1", "F150"})
        ASSERT_EQ(VDBItemDelete(note, gone, static_cast<WORD>(strlen(gone))), NOERROR);
    // Deleting the name a second time finds nothing, so the lookup has forgotten it together with
    // the item.
    EXPECT_EQ(VDBItemDelete(note, "F150", 4), ERR_ITEM_NOT_FOUND);

    // Collects the texts of a name in note order. A name without items gives an empty vector. The
    // note is captured by reference, so the same lambda serves after the note has been opened
    // again further down.
    auto walk = [&](const char *name) {
        std::vector<std::string> values;
        const WORD length = static_cast<WORD>(strlen(name));
        BLOCKID item, value;
        DWORD size = 0;
        for (STATUS s = VDBItemInfo(note, name, length, &item, nullptr, &value, &size); s == NOERROR;
             s = VDBItemInfoNext(note, item, name, length, &item, nullptr, &value, &size))
            values.push_back(ValueBytes(value, size).substr(2));
        return values;
    };
    EXPECT_EQ(walk("DUP"), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(walk("f7"), (std::vector<std::string>{"x", "later"}));
    EXPECT_EQ(walk("F299"), (std::vector<std::string>{"x"}));
    // Many deletes in a row, each followed by a lookup of a later item.
    for (int i = 10; i < 110; ++i) {
        const std::string gone = "F" + std::to_string(i);
        // The names F10 to F109 go one by one, 100 items. The loop starts at 10 so that F7 keeps
        // both its items, and F150 is already gone.
        ASSERT_EQ(VDBItemDelete(note, gone.data(), static_cast<WORD>(gone.size())), NOERROR) << gone;
        ASSERT_EQ(walk("F299"), (std::vector<std::string>{"x"})) << gone;
    }
    EXPECT_EQ(walk("F109"), std::vector<std::string>{});
    EXPECT_EQ(walk("f7"), (std::vector<std::string>{"x", "later"}));
    // 300 fields, less the three deleted first, plus "Dup", "F7" and "dup", less the 100 of the
    // loop: 200. There is no "$UpdatedBy" yet, because the note has not been stored.
    EXPECT_EQ(ItemNames(note).size(), 300u - 3 + 3 - 100);

    // Setting a name's text changes its first item only; a name deleted and
    // added again is found at the end only.
    ASSERT_EQ(VDBItemSetText(note, "dUp", "only", 0xFFFF), NOERROR);
    // The length 0xFFFF takes the text up to its terminator. The second item of the name is
    // untouched, and the lookup still finds both in order.
    EXPECT_EQ(walk("Dup"), (std::vector<std::string>{"only", "second"}));
    ASSERT_EQ(VDBItemDelete(note, "F2", 2), NOERROR);
    ASSERT_EQ(AppendText(note, "f2", "again"), NOERROR);
    EXPECT_EQ(walk("F2"), (std::vector<std::string>{"again"}));
    // The new item stands at the end and under the spelling it was added with, not that of the
    // deleted "F2".
    EXPECT_EQ(ItemNames(note).back(), "f2");

    // A stored note read again is found by name the same way.
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    // note.ID() is evaluated before Open runs, so the ID still comes from the note just stored.
    ASSERT_EQ(note.Open(db(), note.ID()), NOERROR);
    EXPECT_EQ(walk("f7"), (std::vector<std::string>{"x", "later"}));
    EXPECT_EQ(walk("F0"), std::vector<std::string>{});
}

// Covers both sides of each limit and then checks that the refused calls left no item behind. An
// empty name is answered with the same status as one that is too long.
TEST_F(NoteTest, NameAndValueLimits) {
    Note note = Note::Create(db());
    const std::string longest(255, 'n'), tooLong(256, 'n');
    EXPECT_EQ(AppendText(note, longest, "ok"), NOERROR);
    EXPECT_EQ(AppendText(note, tooLong, "no"), ERR_ITEM_NAME_TOO_LONG);
    EXPECT_EQ(AppendText(note, "", "no"), ERR_ITEM_NAME_TOO_LONG);
    EXPECT_EQ(VDBItemSetText(note, tooLong.c_str(), "no", 2), ERR_ITEM_NAME_TOO_LONG);
    // Four bytes in all: the type word and "no". The refusals below are measured against this
    // size.
    DHANDLE block = Block(TypeWord(DATATYPE_TEXT) + "no");
    EXPECT_EQ(VDBItemAppendByBLOCKID(note, 0, tooLong.data(), WORD(tooLong.size()), Bid(block), 4, nullptr),
              ERR_ITEM_NAME_TOO_LONG);
    // A length of 1 cannot hold the type word, so it is refused although the block itself is large
    // enough.
    EXPECT_EQ(VDBItemAppendByBLOCKID(note, 0, "Short", 5, Bid(block), 1, nullptr), ERR_ITEM_VALUE_TOO_SHORT);
    EXPECT_EQ(VDBItemAppendByBLOCKID(note, 0, "Short", 5, Bid(block), 5, nullptr), ERR_BAD_PARAMETER)
        << "the value may not reach beyond its block";
    // Offset 4 is the end of the four-byte block, so even the smallest value, two bytes, would lie
    // outside it.
    EXPECT_EQ(VDBItemAppendByBLOCKID(note, 0, "Short", 5, Bid(block, 4), 2, nullptr), ERR_BAD_PARAMETER);
    EXPECT_EQ(OSMemFree(block), NOERROR) << "refused blocks stay the caller's";
    BLOCKID item;
    // Looking up a name too long to exist is an ordinary miss. The length error belongs to the
    // calls that would create an item.
    EXPECT_EQ(VDBItemInfo(note, tooLong.data(), WORD(tooLong.size()), &item, nullptr, nullptr, nullptr),
              ERR_ITEM_NOT_FOUND);

    // MAXITEMVALUE includes the type word, so the longest text is two bytes shorter. One more
    // character in "Bigger" passes the limit.
    const std::string biggest(MAXITEMVALUE - 2, 'v');
    // Flags 0 keep the item out of the summary data, which has a much smaller limit of its own.
    EXPECT_EQ(AppendText(note, "Big", biggest, 0), NOERROR);
    EXPECT_EQ(AppendText(note, "Bigger", biggest + "v", 0), ERR_VALUE_TOO_BIG);
    // A null pointer with a length of 5 promises data that is not there, and is refused before any
    // item is made.
    EXPECT_EQ(VDBItemAppend(note, 0, "Null", 4, DATATYPE_TEXT, nullptr, 5), ERR_BAD_PARAMETER);
    EXPECT_EQ(ItemNames(note), (std::vector<std::string>{longest, "Big"}));

    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    Note again;
    ASSERT_EQ(again.Open(db(), note.ID()), NOERROR);
    EXPECT_EQ(Value(again, "Big"), TypeWord(DATATYPE_TEXT) + biggest);
}

// The form-copy code walks item records directly: the fields must sit at
// their offsets and the chain must follow the note's order.
// A caller that frees or shrinks a note's own blocks gets statuses, not a
// crash, and the note still closes cleanly.
TEST_F(NoteTest, DamageToANotesBlocksIsAStatus) {
    Note note = Note::Create(db());
    ASSERT_EQ(AppendText(note, "Freed", "soon gone"), NOERROR);
    ASSERT_EQ(AppendText(note, "Shrunk", "too short later"), NOERROR);
    const std::vector<ItemInfo> items = Items(note);
    // Frees the value behind the note's back. The item's record still names the block, so the
    // store meets a handle that no longer exists.
    ASSERT_EQ(OSMemFree(items[0].value.pool), NOERROR);
    EXPECT_EQ(VDBNoteUpdate(note, 0), ERR_BAD_HANDLE);
    // The item can be deleted although its value is already gone. This also clears the way for the
    // second kind of damage, as the store would otherwise stop at the first item again.
    ASSERT_EQ(VDBItemDeleteByBLOCKID(note, items[0].item), NOERROR);
    // The record still says 17 bytes, the type word and 15 characters, but the block now holds 3.
    // Three bytes would be enough for a value, so it is the mismatch that the store has to notice.
    ASSERT_EQ(OSMemRealloc(items[1].value.pool, 3), NOERROR);
    EXPECT_EQ(VDBNoteUpdate(note, 0), ERR_ITEM_VALUE_TOO_SHORT);
    EXPECT_EQ(note.ID(), 0u) << "nothing was stored";
    BLOCKID item;
    // The refused store leaves the damaged item in the note, where it can still be found.
    EXPECT_EQ(VDBItemInfo(note, "Shrunk", 6, &item, nullptr, nullptr, nullptr), NOERROR);
}

TEST_F(NoteTest, ItemRecordsAreLaidOutAndChainedAsDocumented) {
    Note note = Note::Create(db());
    ASSERT_EQ(AppendText(note, "First", "1", ITEM_SUMMARY | ITEM_SIGN), NOERROR);
    ASSERT_EQ(AppendNumber(note, "Second", 2, 0), NOERROR);
    ASSERT_EQ(AppendText(note, "Third", "333"), NOERROR);
    // Removing a middle item makes the chain close up around it: "First" has to point to "Third",
    // and "Fourth" is then linked after that.
    ASSERT_EQ(VDBItemDelete(note, "Second", 6), NOERROR);
    ASSERT_EQ(AppendText(note, "Fourth", "4444"), NOERROR);

    const std::vector<ItemInfo> items = Items(note);
    BLOCKID record{};
    // The chain is entered here and followed through the records alone. The list from Items serves
    // as the second opinion, reached through the lookup calls.
    ASSERT_EQ(VDBNoteGetInfo(note, NOTE_INFO_FIRST_ITEM, &record), NOERROR);
    size_t i = 0;
    for (; record.pool != NULLHANDLE; ++i) {
        // Stops a chain that is too long or runs in a circle before it reads past the end of
        // `items`.
        ASSERT_LT(i, items.size());
        const auto *p = static_cast<const unsigned char *>(OSLockBlock(record));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(SameBlock(record, items[i].item));
        WORD flags, nameLength;
        DWORD valueLength;
        BLOCKID value, next;
        // The next item's BLOCKID is at offset 0, the flags at 16, the value's length at 20, its
        // BLOCKID at 24 and the name's length at 32. memcpy reads them without asking for
        // alignment. Moving a field breaks any code that reads records this way.
        std::memcpy(&next, p, 8);
        std::memcpy(&flags, p + 16, 2);
        std::memcpy(&valueLength, p + 20, 4);
        std::memcpy(&value, p + 24, 8);
        std::memcpy(&nameLength, p + 32, 2);
        EXPECT_EQ(flags, items[i].flags);
        EXPECT_EQ(valueLength, items[i].length);
        EXPECT_TRUE(SameBlock(value, items[i].value));
        // The name follows the fixed part of the record at offset 84 and is measured by
        // nameLength, not by a terminator.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(p + 84), nameLength), items[i].name);
        // Each record is unlocked before the next is taken, so the walk leaves none locked.
        OSUnlockBlock(record);
        record = next;
    }
    // The loop alone would also pass on a chain that ends early; the count shows that all three
    // items were reached.
    EXPECT_EQ(i, 3u);
    Note empty = Note::Create(db());
    ASSERT_EQ(VDBNoteGetInfo(empty, NOTE_INFO_FIRST_ITEM, &record), NOERROR);
    // A note without items answers with a null BLOCKID and NOERROR, which is also how the last
    // record marks the end of the chain.
    EXPECT_EQ(record.pool, NULLHANDLE);
}

TEST_F(NoteTest, BlockIDsStayAcrossUpdatesAndWhileOtherItemsComeAndGo) {
    Note note = Note::Create(db());
    for (const char *name : {"A", "B", "C"})
        ASSERT_EQ(AppendText(note, name, std::string("value of ") + name), NOERROR);
    const std::vector<ItemInfo> before = Items(note);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    // The second store leaves out the commit, so the BLOCKIDs are checked across both ways of
    // storing.
    ASSERT_EQ(VDBNoteUpdate(note, UPDATE_NOCOMMIT), NOERROR);
    std::vector<ItemInfo> after = Items(note);
    ASSERT_EQ(after.size(), 4u); // and the "$UpdatedBy" the store added
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(SameBlock(before[i].item, after[i].item)) << before[i].name;
        EXPECT_TRUE(SameBlock(before[i].value, after[i].value)) << before[i].name;
    }
    // Takes "B" out of the middle. With "D" appended the order becomes A, C, "$UpdatedBy", D,
    // which is why before[2] is compared with after[1] below.
    ASSERT_EQ(VDBItemDeleteByBLOCKID(note, before[1].item), NOERROR);
    ASSERT_EQ(AppendText(note, "D", "value of D"), NOERROR);
    after = Items(note);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_TRUE(SameBlock(after[0].item, before[0].item));
    EXPECT_TRUE(SameBlock(after[1].item, before[2].item));
    EXPECT_EQ(after[2].name, "$UpdatedBy");
    EXPECT_EQ(after[3].name, "D") << "a new item is always the last";
    EXPECT_EQ(ValueBytes(after[1].value, after[1].length).substr(2), "value of C");
    // "D" was appended after "B" had gone, so this also shows that the new item did not take over
    // the old BLOCKID. A caller that kept it gets a status, not somebody else's item.
    EXPECT_EQ(VDBItemDeleteByBLOCKID(note, before[1].item), ERR_NOT_AN_ITEM) << "only its own BLOCKID dies";
    BLOCKID next;
    EXPECT_EQ(VDBItemInfoNext(note, before[1].item, nullptr, 0, &next, nullptr, nullptr, nullptr),
              ERR_NOT_AN_ITEM);
}

// A rename by block leaves the note as deleting the item and appending its
// value under the new name would (the item last, its flags and value kept),
// but the value block goes with the item instead of being copied, and the
// item keeps its BLOCKID.
TEST_F(NoteTest, RenameByBlockMovesTheItemLastWithItsOwnValueBlock) {
    Note note = Note::Create(db());
    ASSERT_EQ(AppendText(note, "A", "value of A"), NOERROR);
    // The item to be renamed gets a second flag, so that flags reset to the plain summary flag
    // would show.
    ASSERT_EQ(AppendText(note, "B", "value of B", ITEM_SUMMARY | ITEM_NAMES), NOERROR);
    ASSERT_EQ(AppendNumber(note, "C", 3), NOERROR);
    // Taken before the rename: the BLOCKIDs in `before` are what the later comparisons measure
    // against.
    const std::vector<ItemInfo> before = Items(note);
    BLOCKID renamed{};
    ASSERT_EQ(VDBItemRenameByBLOCKID(note, before[1].item, "Bee", 3, &renamed), NOERROR);
    const std::vector<ItemInfo> after = Items(note);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].name, "A");
    EXPECT_EQ(after[1].name, "C");
    EXPECT_EQ(after[2].name, "Bee") << "a renamed item is the last, as an appended one";
    EXPECT_TRUE(SameBlock(after[0].item, before[0].item));
    EXPECT_TRUE(SameBlock(after[1].item, before[2].item));
    EXPECT_TRUE(SameBlock(after[2].item, renamed));
    EXPECT_TRUE(SameBlock(renamed, before[1].item)) << "the item keeps its BLOCKID";
    EXPECT_TRUE(SameBlock(after[2].value, before[1].value)) << "the value is not copied";
    EXPECT_EQ(after[2].flags, ITEM_SUMMARY | ITEM_NAMES);
    EXPECT_EQ(after[2].type, DATATYPE_TEXT);
    EXPECT_EQ(ValueBytes(after[2].value, after[2].length).substr(2), "value of B");
    // The old name is gone; the new name matches in any case, and the
    // BLOCKID names the item under it.
    char name[8] = {};
    WORD nameLength = 0;
    // Asks with the BLOCKID from before the rename. Results that are not wanted are passed as
    // null.
    ASSERT_EQ(VDBItemQuery(note, before[1].item, name, sizeof name, &nameLength, nullptr, nullptr, nullptr,
                           nullptr),
              NOERROR);
    EXPECT_EQ(std::string(name, nameLength), "Bee");
    // With no result pointers at all the call is a pure test of whether the name exists.
    EXPECT_EQ(VDBItemInfo(note, "B", 1, nullptr, nullptr, nullptr, nullptr), ERR_ITEM_NOT_FOUND);
    BLOCKID found{};
    ASSERT_EQ(VDBItemInfo(note, "bEE", 3, &found, nullptr, nullptr, nullptr), NOERROR);
    EXPECT_TRUE(SameBlock(found, renamed));

    // Refused: the item stays as it was.
    const std::string tooLong(MAXITEMNAME + 1, 'n');
    // Both refusals come before anything is changed: the list of names checked next still has
    // "Bee" at its old place.
    EXPECT_EQ(VDBItemRenameByBLOCKID(note, renamed, tooLong.data(), WORD(tooLong.size()), nullptr),
              ERR_ITEM_NAME_TOO_LONG);
    EXPECT_EQ(VDBItemRenameByBLOCKID(note, renamed, nullptr, 0, nullptr), ERR_ITEM_NAME_TOO_LONG);
    EXPECT_EQ(ItemNames(note), (std::vector<std::string>{"A", "C", "Bee"}));

    // An item whose record somebody holds locked is appended anew under the
    // new name and the old one deleted: a new BLOCKID, the old one dead.
    ASSERT_NE(OSLockObject(before[0].item.pool), nullptr);
    BLOCKID moved{};
    // The rename falls back to append and delete while the record is locked. The caller sees the
    // same order as after a rename in place, but must go on with the BLOCKID returned in `moved`,
    // as before[0].item is no longer an item.
    ASSERT_EQ(VDBItemRenameByBLOCKID(note, before[0].item, "Ay", 2, &moved), NOERROR);
    EXPECT_FALSE(SameBlock(moved, before[0].item));
    EXPECT_EQ(ItemNames(note), (std::vector<std::string>{"C", "Bee", "Ay"}));
    EXPECT_EQ(Value(note, "Ay"), TypeWord(DATATYPE_TEXT) + "value of A");
    EXPECT_EQ(VDBItemRenameByBLOCKID(note, before[0].item, "D", 1, nullptr), ERR_NOT_AN_ITEM);
    // `moved` is passed by value and also receives the result, so it stays current whichever way
    // the rename goes. The name "A" is free again since the rename to "Ay".
    ASSERT_EQ(VDBItemRenameByBLOCKID(note, moved, "A", 1, &moved), NOERROR);

    // Stored and read back under the new name; closing frees each block once
    // (the fixture counts them).
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    Note again;
    ASSERT_EQ(again.Open(db(), note.ID()), NOERROR);
    EXPECT_EQ(Value(again, "Bee"), TypeWord(DATATYPE_TEXT) + "value of B");
    // Each rename sent its item to the end. "A" was renamed last and so stands after "Bee",
    // followed by the item the store added.
    EXPECT_EQ(ItemNames(again), (std::vector<std::string>{"C", "Bee", "A", "$UpdatedBy"}));
}

// Walks through the ways a value can be handed over by block. The rule to keep in mind is
// ownership: after a takeover the block is the note's and the caller must not free it; after a
// copy or a refusal it is still the caller's.
TEST_F(NoteTest, AppendByBlockTakesOverAFreeBlockAndCopiesAnyOther) {
    Note other = Note::Create(db());
    ASSERT_EQ(AppendText(other, "Source", "from another note"), NOERROR);
    const ItemInfo source = Items(other)[0];

    Note note = Note::Create(db());
    // A block of the caller's own, at offset 0: the note takes it over.
    DHANDLE mine = Block(TypeWord(DATATYPE_TEXT) + "taken over");
    BLOCKID item{};
    // The length 12 is the type word and the ten characters of "taken over", which is the whole
    // block.
    ASSERT_EQ(VDBItemAppendByBLOCKID(note, ITEM_SUMMARY, "Taken", 5, Bid(mine), 12, &item), NOERROR);
    EXPECT_TRUE(SameBlock(Query(note, item).value, Bid(mine))) << "the same BLOCKID serves as the value";

    // The value of another open note's item: copied, the source untouched.
    ASSERT_EQ(VDBItemAppendByBLOCKID(note, 0, "Copied", 6, source.value, source.length, &item), NOERROR);
    const ItemInfo copied = Query(note, item);
    EXPECT_FALSE(SameBlock(copied.value, source.value));
    // Equal bytes in a different block. A shared block would be freed twice when both notes close.
    EXPECT_EQ(ValueBytes(copied.value, copied.length), ValueBytes(source.value, source.length));
    EXPECT_EQ(Items(other).size(), 1u);

    // A value that starts inside its block: copied; the block stays the caller's.
    DHANDLE framed = Block("HEAD" + TypeWord(DATATYPE_TEXT) + "framed");
    // The block is "HEAD", a type word and "framed", 12 bytes. The value starts at offset 4 and is
    // 8 long, so it reaches exactly to the end.
    ASSERT_EQ(VDBItemAppendByBLOCKID(note, 0, "Framed", 6, Bid(framed, 4), 8, &item), NOERROR);
    EXPECT_EQ(ValueBytes(Query(note, item).value, 8), TypeWord(DATATYPE_TEXT) + "framed");
    // Freeing succeeds because the note took a copy; a block that had been taken over would
    // already belong to the note.
    EXPECT_EQ(OSMemFree(framed), NOERROR);

    // A null BLOCKID with a size below 2: an empty composite value.
    ASSERT_EQ(VDBItemAppendByBLOCKID(note, 0, "Empty", 5, BLOCKID{}, 0, &item), NOERROR);
    const ItemInfo empty = Query(note, item);
    EXPECT_EQ(empty.type, DATATYPE_COMPOSITE);
    EXPECT_EQ(empty.length, 2u);

    // Objects: own = 1 takes over, own = 0 copies.
    DHANDLE object = Block(TypeWord(DATATYPE_OBJECT) + std::string(6, '\0'));
    // Eight bytes: the type word and a descriptor of six zero bytes. The last argument decides who
    // owns the block afterwards.
    ASSERT_EQ(VDBItemAppendObject(note, ITEM_SUMMARY, "$FILE", 5, Bid(object), 8, TRUE), NOERROR);
    DHANDLE kept = Block(TypeWord(DATATYPE_OBJECT) + std::string(2, '\1') + std::string(4, '\0')); // object 0
    ASSERT_EQ(VDBItemAppendObject(note, 0, "$FILE", 5, Bid(kept), 8, FALSE), NOERROR);
    // The two objects are the fifth and sixth items, after "Taken", "Copied", "Framed" and
    // "Empty", hence the indexes 4 and 5.
    const std::vector<ItemInfo> items = Items(note);
    EXPECT_TRUE(SameBlock(items[4].value, Bid(object)));
    EXPECT_FALSE(SameBlock(items[5].value, Bid(kept)));
    EXPECT_EQ(OSMemFree(kept), NOERROR);

    // Stored and read back, the taken-over values are whole.
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    Note again;
    ASSERT_EQ(again.Open(db(), note.ID()), NOERROR);
    EXPECT_EQ(Value(again, "taken"), TypeWord(DATATYPE_TEXT) + "taken over");
    EXPECT_EQ(ItemNames(again), (std::vector<std::string>{"Taken", "Copied", "Framed", "Empty", "$FILE",
                                                          "$FILE", "$UpdatedBy"}));
    // Closing the notes frees the taken-over blocks (the fixture counts them).
}

// A well-formed value of the type whose data holds about `bytes` bytes.
std::string DataOfSize(WORD type, size_t bytes) {
    // Builds a 16-bit word, low byte first: 1996 = 0x07CC becomes CC 07. The sizes are unsigned,
    // so a list of fewer than 4 bytes or an object of fewer than 6 would wrap around in the
    // subtractions below.
    auto word = [](size_t value) { return std::string{char(value & 0xFF), char(value >> 8)}; };
    switch (type) {
    case DATATYPE_NUMBER:
        // A number has a fixed size, so `bytes` is ignored here.
        return std::string(8, '\x01');
    case DATATYPE_TEXT_LIST:
        // Count 1 and one length word take four bytes, and the text fills the rest, so the result
        // is exactly `bytes` long.
        return word(1) + word(bytes - 4) + std::string(bytes - 4, 'l');
    case DATATYPE_NUMBER_RANGE:
    case DATATYPE_TIME_RANGE:
        // The count is in entries of eight bytes: 2000 gives 250 entries and 2,004 bytes with the
        // two leading words. A size that is no multiple of eight is rounded down.
        return word(bytes / 8) + word(0) + std::string(bytes / 8 * 8, '\x02');
    case DATATYPE_OBJECT: // naming object 0, which no file hands out
        // The first six bytes form the descriptor, with the object number in the last four of
        // them. The rest is filler.
        return std::string(2, 'b') + std::string(4, '\0') + std::string(bytes - 6, 'b');
    default:
        return std::string(bytes, 'b');
    }
}

TEST_F(NoteTest, SummaryFlagIsRefusedOnlyForSummaryDataPastTheLimit) {
    Note note = Note::Create(db());
    // 31,892 + 102 bytes of summary values: 6 short of the limit.
    ASSERT_EQ(AppendText(note, "Fill", std::string(31890, 'f')), NOERROR);
    // The sum is now 31,994 of 32,000 bytes. Even the smallest case below, a number of 10 bytes
    // with its type word, would bring it to 32,004.
    ASSERT_EQ(AppendText(note, "Small", std::string(100, 's')), NOERROR) << "under the limit";
    const std::string big(2000, 'b');
    struct Case {
        const char *what;
        WORD flags;
        WORD type;
        STATUS expected;
    } cases[] = {
        {"text, summary", ITEM_SUMMARY, DATATYPE_TEXT, ERR_SUMMARY_TOO_BIG},
        {"number, summary", ITEM_SUMMARY, DATATYPE_NUMBER, ERR_SUMMARY_TOO_BIG},
        {"text list, summary", ITEM_SUMMARY, DATATYPE_TEXT_LIST, ERR_SUMMARY_TOO_BIG},
        {"number list, summary", ITEM_SUMMARY, DATATYPE_NUMBER_RANGE, ERR_SUMMARY_TOO_BIG},
        {"time list, summary", ITEM_SUMMARY, DATATYPE_TIME_RANGE, ERR_SUMMARY_TOO_BIG},
        {"text, not summary", 0, DATATYPE_TEXT, NOERROR},
        {"composite, summary", ITEM_SUMMARY, DATATYPE_COMPOSITE, NOERROR},
        {"object, summary", ITEM_SUMMARY, DATATYPE_OBJECT, NOERROR},
    };
    // Refused rows add nothing, so every row meets the same sum. The rows that pass do add an
    // item, but either without the flag or of a type that does not count towards the limit.
    for (const Case &c : cases) {
        const std::string data = DataOfSize(c.type, big.size());
        EXPECT_EQ(VDBItemAppend(note, c.flags, "Extra", 5, c.type, data.data(), DWORD(data.size())),
                  c.expected)
            << c.what;
    }

    // By block: refused, and the block stays the caller's.
    DHANDLE block = Block(TypeWord(DATATYPE_TEXT) + big);
    // The block is used again in the next call, which would fail if the refusal had freed it.
    // Without the summary flag the same value fits.
    EXPECT_EQ(
        VDBItemAppendByBLOCKID(note, ITEM_SUMMARY, "Extra", 5, Bid(block), DWORD(big.size() + 2), nullptr),
        ERR_SUMMARY_TOO_BIG);
    EXPECT_EQ(VDBItemAppendByBLOCKID(note, 0, "Extra", 5, Bid(block), DWORD(big.size() + 2), nullptr),
              NOERROR);
    // Object appends, copies and text replacement are never refused.
    DHANDLE text = Block(TypeWord(DATATYPE_TEXT) + big);
    EXPECT_EQ(VDBItemAppendObject(note, ITEM_SUMMARY, "Obj", 3, Bid(text), DWORD(big.size() + 2), FALSE),
              NOERROR);
    EXPECT_EQ(OSMemFree(text), NOERROR);
    BLOCKID fill;
    ASSERT_EQ(VDBItemInfo(note, "Fill", 4, &fill, nullptr, nullptr, nullptr), NOERROR);
    // The copy brings a second "Fill" of 31,892 bytes and its summary flag, so the note is far
    // past the limit without any call having refused.
    EXPECT_EQ(VDBItemCopy(note, fill), NOERROR);
    EXPECT_EQ(VDBItemSetText(note, "Small", big.c_str(), 0xFFFF), NOERROR);

    // But the note is not stored with its summary values past the limit,
    // however they got there; once they fit again, it is.
    EXPECT_EQ(VDBNoteUpdate(note, 0), ERR_SUMMARY_TOO_BIG);
    // Deleting by name removes both "Fill" items at once. Of the summary texts "Small" and "Obj"
    // remain, 2,002 bytes each, well within the limit.
    ASSERT_EQ(VDBItemDelete(note, "Fill", 4), NOERROR);
    EXPECT_EQ(VDBNoteUpdate(note, 0), NOERROR);
}

TEST_F(NoteTest, ValuesGrownInPlacePastTheSummaryLimitAreNotStored) {
    Note note = Note::Create(db());
    ASSERT_EQ(AppendText(note, "A", "a"), NOERROR);
    ASSERT_EQ(AppendText(note, "B", "b"), NOERROR);
    // Each item is resized and filled after it was appended.
    for (const char *name : {"A", "B"}) {
        BLOCKID item, value;
        ASSERT_EQ(VDBItemInfo(note, name, 1, &item, nullptr, nullptr, nullptr), NOERROR);
        // Each value alone is within the limit, but two of 20,002 bytes make 40,004. No append
        // sees this growth, so the store has to add up the lengths as they are now.
        ASSERT_EQ(VDBItemRealloc(item, &value, 20002), NOERROR);
    }
    EXPECT_EQ(VDBNoteUpdate(note, 0), ERR_SUMMARY_TOO_BIG);
}

// A store reads the values where the note holds them: none stays locked
// after it, whether it was stored or refused, and a large value comes back
// whole.
TEST_F(NoteTest, StoringLeavesEveryValueMovable) {
    Note note = Note::Create(db());
    std::string body(60000, '\0');
    // The bytes run 7, 38, 69 and so on through all 256 values before they repeat, so a zeroed
    // stretch or one shifted by a few bytes would show in the comparison at the end.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 31 + 7);
    ASSERT_EQ(VDBItemAppend(note, 0, "Body", 4, DATATYPE_COMPOSITE, body.data(), DWORD(body.size())),
              NOERROR);
    ASSERT_EQ(AppendText(note, "A", "a"), NOERROR);
    // Works as a probe for locks: a locked value cannot be resized and is answered with
    // ERR_BLOCK_LOCKED, so NOERROR shows that the store let go of it.
    auto resize = [&](const char *name, DWORD length) {
        BLOCKID item, value;
        EXPECT_EQ(VDBItemInfo(note, name, WORD(std::strlen(name)), &item, nullptr, nullptr, nullptr),
                  NOERROR);
        return VDBItemRealloc(item, &value, length);
    };
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    EXPECT_EQ(resize("A", 20), NOERROR);
    // Two bytes more and then back to the real length of 60,002, type word included. The contents
    // survive the pair, and the value is probed twice.
    EXPECT_EQ(resize("Body", DWORD(body.size() + 4)), NOERROR);
    EXPECT_EQ(resize("Body", DWORD(body.size() + 2)), NOERROR);
    // 32,002 bytes in one summary value are past the limit of 32,000, which sets up a store that
    // is refused after the note already held good values.
    EXPECT_EQ(resize("A", 32002), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), ERR_SUMMARY_TOO_BIG);
    // Back to the type word and one letter, so the note can be stored again below.
    EXPECT_EQ(resize("A", 3), NOERROR) << "a refused store unlocks what it read";
    EXPECT_EQ(resize("Body", DWORD(body.size() + 4)), NOERROR);
    EXPECT_EQ(resize("Body", DWORD(body.size() + 2)), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);

    Note again;
    ASSERT_EQ(again.Open(db(), note.ID()), NOERROR);
    EXPECT_EQ(Value(again, "Body"), TypeWord(DATATYPE_COMPOSITE) + body);
}

TEST_F(NoteTest, SetTextDeleteReallocAndCopy) {
    Note note = Note::Create(db());
    // Two items share the name, and the first has a flag that the replacement has to keep.
    ASSERT_EQ(AppendText(note, "Title", "old", ITEM_SUMMARY | ITEM_SIGN), NOERROR);
    ASSERT_EQ(AppendText(note, "Title", "second"), NOERROR);
    const ItemInfo before = Items(note)[0];
    ASSERT_EQ(VDBItemSetText(note, "TITLE", "new title", 0xFFFF), NOERROR);
    const ItemInfo after = Items(note)[0];
    // The item's record stays where it is while its value moves. A BLOCKID of the value kept from
    // before the call is therefore out of date.
    EXPECT_TRUE(SameBlock(after.item, before.item));
    EXPECT_FALSE(SameBlock(after.value, before.value)) << "a replaced value gets a new block";
    EXPECT_EQ(after.flags, ITEM_SUMMARY | ITEM_SIGN);
    EXPECT_EQ(ValueBytes(after.value, after.length).substr(2), "new title");
    // No item has this name, so the call appends one, with the summary flag. The length 3 cuts the
    // text to "abc".
    ASSERT_EQ(VDBItemSetText(note, "Fresh", "abcdef", 3), NOERROR);
    EXPECT_EQ(Value(note, "Fresh"), TypeWord(DATATYPE_TEXT) + "abc");
    EXPECT_EQ(Query(note, Items(note).back().item).flags, ITEM_SUMMARY);

    EXPECT_EQ(VDBItemDelete(note, "title", 5), NOERROR) << "every item of the name goes";
    EXPECT_EQ(VDBItemDelete(note, "title", 5), ERR_ITEM_NOT_FOUND);
    EXPECT_EQ(ItemNames(note), (std::vector<std::string>{"Fresh"}));

    // Resizing keeps the contents up to the smaller size and the record current.
    BLOCKID item, value;
    ASSERT_EQ(VDBItemInfo(note, "Fresh", 5, &item, nullptr, &value, nullptr), NOERROR);
    BLOCKID moved{};
    ASSERT_EQ(VDBItemRealloc(item, &moved, 40), NOERROR);
    // The first five bytes, type word and "abc", come through the growth to 40. The bytes beyond
    // them are not checked.
    EXPECT_EQ(ValueBytes(moved, 5), TypeWord(DATATYPE_TEXT) + "abc");
    // The item's record must carry the new length, because later readers of the item go by it.
    EXPECT_EQ(Query(note, item).length, 40u);
    void *locked = OSLockBlock(moved);
    // The refusal must leave `moved` as it was: the next line still uses it to unlock the value.
    EXPECT_EQ(VDBItemRealloc(item, &moved, 10), ERR_BLOCK_LOCKED) << "a locked value never moves";
    OSUnlockBlock(moved);
    ASSERT_EQ(VDBItemRealloc(item, &moved, 3), NOERROR);
    // Shrinking cuts the value to the type word and "a", and this is what the copy into another
    // note finds below.
    EXPECT_EQ(ValueBytes(moved, 3), TypeWord(DATATYPE_TEXT) + "a");
    // The limits of an append hold for a resize as well: at least the type word, at most
    // MAXITEMVALUE.
    EXPECT_EQ(VDBItemRealloc(item, &moved, 1), ERR_ITEM_VALUE_TOO_SHORT);
    EXPECT_EQ(VDBItemRealloc(item, &moved, MAXITEMVALUE + 1), ERR_VALUE_TOO_BIG);
    // Passes the BLOCKID of the value where that of the item belongs. The two are easily mixed up,
    // and the call has to tell them apart.
    EXPECT_EQ(VDBItemRealloc(moved, &moved, 8), ERR_NOT_AN_ITEM) << "a value is no item";
    (void)locked;

    // Copying an item of another note appends it there.
    Note other = Note::Create(db());
    // The source note is not named: the item's BLOCKID is enough to reach its name and value.
    ASSERT_EQ(VDBItemCopy(other, item), NOERROR);
    const ItemInfo copy = Items(other)[0];
    EXPECT_EQ(copy.name, "Fresh");
    EXPECT_EQ(ValueBytes(copy.value, copy.length), TypeWord(DATATYPE_TEXT) + "a");
    EXPECT_EQ(VDBItemCopy(other, BLOCKID{}), ERR_NOT_AN_ITEM);
}

TEST_F(NoteTest, ItemTimesChangeOnlyWithTheItem) {
    Note note = Note::Create(db());
    ASSERT_EQ(AppendText(note, "Kept", "same"), NOERROR);
    ASSERT_EQ(AppendText(note, "Changed", "before"), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    TIMEDATE firstStored{};
    ASSERT_EQ(VDBNoteGetInfo(note, NOTE_INFO_MODIFIED, &firstStored), NOERROR);
    // Gives the time as raw bytes, so that it can be compared with the note's stamp in one
    // EXPECT_EQ.
    auto itemTime = [&](const char *name) {
        BLOCKID item;
        TIMEDATE time{};
        EXPECT_EQ(VDBItemInfo(note, name, WORD(std::strlen(name)), &item, nullptr, nullptr, nullptr),
                  NOERROR);
        EXPECT_EQ(VDBItemGetModifiedTimeByBLOCKID(note, item, 0, &time), NOERROR);
        return std::string(reinterpret_cast<const char *>(&time), sizeof time);
    };
    const std::string stamp(reinterpret_cast<const char *>(&firstStored), sizeof firstStored);
    // Items new to the file carry the time of the store that first wrote them, the same as the
    // note's.
    EXPECT_EQ(itemTime("Kept"), stamp);
    EXPECT_EQ(itemTime("Changed"), stamp);

    // Stamps count in hundredths of a second, so 30 ms put the second store into a later one.
    // Without the pause both stamps could be equal and the test would prove nothing.
    usleep(30000);
    // A change written in place into the value is noticed too.
    BLOCKID value;
    DWORD length = 0;
    ASSERT_EQ(VDBItemInfo(note, "Changed", 7, nullptr, nullptr, &value, &length), NOERROR);
    char *p = static_cast<char *>(OSLockBlock(value));
    // "before" and "AFTER!" are both six letters, so neither the length nor the record changes. No
    // item call is made either; the store can find the change by the bytes alone. Offset 2 keeps
    // the type word.
    std::memcpy(p + 2, "AFTER!", 6);
    OSUnlockBlock(value);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    TIMEDATE secondStored{};
    ASSERT_EQ(VDBNoteGetInfo(note, NOTE_INFO_MODIFIED, &secondStored), NOERROR);
    // The note was stored again, but this item was not changed, so it keeps the stamp of the first
    // store.
    EXPECT_EQ(itemTime("Kept"), stamp);
    EXPECT_EQ(itemTime("Changed"),
              std::string(reinterpret_cast<const char *>(&secondStored), sizeof secondStored));
    EXPECT_NE(std::memcmp(&firstStored, &secondStored, sizeof firstStored), 0);

    Note again;
    ASSERT_EQ(again.Open(db(), note.ID()), NOERROR);
    EXPECT_EQ(Value(again, "Changed").substr(2), "AFTER!");
}

TEST_F(NoteTest, DeletedNotesLeaveStubs) {
    const NOTEID kept = StoreDocument(db(), {{"Subject", "kept"}});
    const NOTEID gone = StoreDocument(db(), {{"Subject", "gone"}});
    ORIGINATORID before{};
    // The originator ID is read while the note is still live, as the reference for what the stub
    // must keep.
    ASSERT_EQ(VDBDbGetNoteInfo(db(), gone, &before, nullptr, nullptr), NOERROR);
    ASSERT_EQ(VDBNoteDelete(db(), gone, 0), NOERROR);

    ORIGINATORID oid{};
    TIMEDATE modified{};
    WORD noteClass = 0;
    // The status says deleted, and yet the results are filled in. Callers that need a stub's data
    // have to read them in spite of the error.
    EXPECT_EQ(VDBDbGetNoteInfo(db(), gone, &oid, &modified, &noteClass), ERR_NOTE_DELETED);
    EXPECT_EQ(std::memcmp(&oid, &before, sizeof(UNIVERSALNOTEID)), 0) << "the stub keeps its originator ID";
    // The deletion counts as a change of its own, so the stub ranks after the last live state of
    // the note.
    EXPECT_GT(oid.Sequence, before.Sequence);
    EXPECT_NE(modified.Innards[1], 0u);
    EXPECT_EQ(noteClass, NOTE_CLASS_DOCUMENT);

    Note note;
    EXPECT_EQ(note.Open(db(), gone), ERR_NOTE_DELETED);
    EXPECT_EQ(note.Open(db(), gone | 0x80000000u), ERR_NOTE_DELETED) << "as the library marks a stub";
    // With the top bit set the ID asks for a stub. A live note is not one, so it is answered as
    // not found, not as deleted.
    EXPECT_EQ(note.Open(db(), kept | 0x80000000u), ERR_NOTE_NOT_FOUND);
    EXPECT_EQ(VDBNoteDelete(db(), gone, 0), ERR_NOTE_DELETED);
    NOTEID byUnid = 0;
    EXPECT_EQ(VDBDbGetNoteInfoByUNID(db(), reinterpret_cast<UNIVERSALNOTEID *>(&before), &byUnid, nullptr,
                                     nullptr, nullptr),
              ERR_NOTE_DELETED);
    // The ID is returned along with the status, so a caller can go from a UNID to the stub.
    EXPECT_EQ(byUnid, gone);

    // Zero, a number that is no multiple of four, and two well-formed IDs that were not given out.
    // They must not be taken for deleted notes.
    for (NOTEID unknown : {NOTEID(0), NOTEID(2), NOTEID(400), NOTEID(0x7FFFFFFC)}) {
        EXPECT_EQ(VDBDbGetNoteInfo(db(), unknown, nullptr, nullptr, nullptr), ERR_NOTE_NOT_FOUND) << unknown;
        EXPECT_EQ(note.Open(db(), unknown), ERR_NOTE_NOT_FOUND) << unknown;
    }
    EXPECT_EQ(StoreDocument(db(), {}), gone + 4) << "note IDs are never reused";
    EXPECT_EQ(note.Open(db(), kept), NOERROR);
}

TEST_F(NoteTest, UniversalIDsAreFoundAndNeverHandedOutTwice) {
    const NOTEID id = StoreDocument(db(), {{"Subject", "a"}});
    ORIGINATORID oid{};
    ASSERT_EQ(VDBDbGetNoteInfo(db(), id, &oid, nullptr, nullptr), NOERROR);
    NOTEID found = 0;
    WORD noteClass = 0;
    EXPECT_EQ(VDBDbGetNoteInfoByUNID(db(), reinterpret_cast<UNIVERSALNOTEID *>(&oid), &found, nullptr,
                                     nullptr, &noteClass),
              NOERROR);
    EXPECT_EQ(found, id);
    UNIVERSALNOTEID unknown = *reinterpret_cast<UNIVERSALNOTEID *>(&oid);
    // One flipped bit is enough for a different UNID, which shows that the lookup compares the
    // whole of it, not a part.
    unknown.File.Innards[0] ^= 1;
    EXPECT_EQ(VDBDbGetNoteInfoByUNID(db(), &unknown, &found, nullptr, nullptr, nullptr), ERR_UNID_NOT_FOUND);

    std::vector<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        ORIGINATORID fresh{};
        ASSERT_EQ(VDBDbGenerateOID(db(), &fresh), NOERROR);
        // Keeps the 16 bytes of the UNID and leaves out the sequence part, which would not tell
        // two notes apart.
        seen.emplace_back(reinterpret_cast<const char *>(&fresh), sizeof(UNIVERSALNOTEID));
    }
    // One connection hands them out in byte order (so the unique index grows
    // at one place), but for the one wrap of its counter.
    size_t descents = 0;
    for (size_t i = 1; i < seen.size(); ++i)
        descents += seen[i] < seen[i - 1];
    EXPECT_LE(descents, 1u);
    // unique drops only neighbours that are equal, so the sort has to come first. If it returns
    // end(), there was no duplicate.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());

    // A new note that claims a UNID the database already has is refused.
    Note copy = Note::Create(db());
    ASSERT_EQ(VDBNoteSetInfo(copy, NOTE_INFO_OID, &oid), NOERROR);
    EXPECT_EQ(VDBNoteUpdate(copy, 0), ERR_UNID_IN_USE);
    // The refused store gave out no note ID, so the note is still a new one.
    EXPECT_EQ(copy.ID(), 0u);
}

TEST_F(NoteTest, SpecialNotesAreFoundByClass) {
    NOTEID special = 0;
    EXPECT_EQ(VDBDbGetSpecialNoteID(db(), NOTE_CLASS_DEFAULT | NOTE_CLASS_ICON, &special),
              ERR_SPECIAL_NOTE_NOT_FOUND);
    Note none;
    EXPECT_EQ(none.Open(db(), NOTE_ID_SPECIAL | NOTE_CLASS_ICON), ERR_SPECIAL_NOTE_NOT_FOUND);
    // A form without the default bit. The lookup of the default form must pass over it, although
    // it is of the same class and was stored first.
    StoreDocument(db(), {{"$TITLE", "plain form"}}, NOTE_CLASS_FORM);
    const NOTEID icon = StoreDocument(db(), {{"$TITLE", "icon"}}, NOTE_CLASS_DEFAULT | NOTE_CLASS_ICON);
    const NOTEID form =
        StoreDocument(db(), {{"$TITLE", "default form"}}, NOTE_CLASS_DEFAULT | NOTE_CLASS_FORM);

    EXPECT_EQ(VDBDbGetSpecialNoteID(db(), NOTE_CLASS_DEFAULT | NOTE_CLASS_ICON, &special), NOERROR);
    EXPECT_EQ(special, icon);
    EXPECT_EQ(VDBDbGetSpecialNoteID(db(), NOTE_CLASS_DEFAULT | NOTE_CLASS_FORM, &special), NOERROR);
    EXPECT_EQ(special, form);
    Note note;
    // The special ID stands in for a note ID, and once the note is open it reports its real one.
    ASSERT_EQ(note.Open(db(), NOTE_ID_SPECIAL | NOTE_CLASS_ICON), NOERROR);
    EXPECT_EQ(note.ID(), icon);
    EXPECT_EQ(Value(note, "$TITLE").substr(2), "icon");
    EXPECT_EQ(note.Open(db(), NOTE_ID_DESIGN_COLLECTION), ERR_NOTE_NOT_FOUND)
        << "the design collection is no note";
    // The special ID works for deleting too. The stub that remains keeps its class but must not be
    // found as the icon any longer.
    ASSERT_EQ(VDBNoteDelete(db(), NOTE_ID_SPECIAL | NOTE_CLASS_ICON, 0), NOERROR);
    EXPECT_EQ(VDBDbGetSpecialNoteID(db(), NOTE_CLASS_DEFAULT | NOTE_CLASS_ICON, &special),
              ERR_SPECIAL_NOTE_NOT_FOUND);
}

TEST_F(NoteTest, ModifiedNoteTablesListLiveNotesChangedSinceATime) {
    const NOTEID doc1 = StoreDocument(db(), {{"Subject", "1"}});
    const NOTEID form = StoreDocument(db(), {{"$TITLE", "f"}}, NOTE_CLASS_FORM);
    const NOTEID doc2 = StoreDocument(db(), {{"Subject", "2"}});
    const NOTEID gone = StoreDocument(db(), {{"Subject", "3"}});
    ASSERT_EQ(VDBNoteDelete(db(), gone, 0), NOERROR);
    usleep(20000); // a listing covers changes up to the hundredth before it

    // Both ends of the range serve as "from the beginning": the zero time and the one with all
    // bits set give the same lists in the cases below.
    TIMEDATE minimum{}, wildcard{{0xFFFFFFFF, 0xFFFFFFFF}}, until{};
    // `expected` is in ascending ID order, the order in which the table gives its entries back.
    // The deleted note is in none of the lists, though its deletion is a recent change.
    struct Case {
        WORD mask;
        TIMEDATE since;
        std::vector<DWORD> expected;
    } cases[] = {
        {NOTE_CLASS_DOCUMENT, minimum, {doc1, doc2}},
        {NOTE_CLASS_ALL, minimum, {doc1, form, doc2}},
        {NOTE_CLASS_ALL, wildcard, {doc1, form, doc2}},
        {NOTE_CLASS_FORM, wildcard, {form}},
    };
    for (const Case &c : cases) {
        DHANDLE table = NULLHANDLE;
        ASSERT_EQ(VDBDbGetModifiedNoteTable(db(), c.mask, c.since, &until, &table), NOERROR);
        EXPECT_EQ(TableIDs(table), c.expected) << std::hex << c.mask;
        IDDestroyTable(table);
    }
    DHANDLE table = NULLHANDLE;
    EXPECT_EQ(VDBDbGetModifiedNoteTable(db(), NOTE_CLASS_VIEW, minimum, &until, &table),
              ERR_NO_MODIFIED_NOTES);
    // An empty result is a status of its own and leaves no table behind, so there is nothing to
    // destroy on this path.
    EXPECT_EQ(table, NULLHANDLE);

    // The returned time, passed back, lists only what changed after it.
    usleep(20000);
    Note note;
    ASSERT_EQ(note.Open(db(), doc1), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    // `until` goes in by value as the start and comes back as the new end, so repeated calls with
    // one variable follow on from each other. The form and the second document are absent, as they
    // have not changed since.
    ASSERT_EQ(VDBDbGetModifiedNoteTable(db(), NOTE_CLASS_ALL, until, &until, &table), NOERROR);
    EXPECT_EQ(TableIDs(table), (std::vector<DWORD>{doc1}));
    IDDestroyTable(table);
}

TEST_F(NoteTest, DeleteNotesIsAllOrNothing) {
    const NOTEID a = StoreDocument(db(), {}), b = StoreDocument(db(), {}), c = StoreDocument(db(), {});
    ASSERT_EQ(VDBNoteDelete(db(), c, 0), NOERROR);
    DHANDLE table = NULLHANDLE;
    ASSERT_EQ(IDCreateTable(4, &table), NOERROR);
    // `a` is a live note and `c` already a stub. Both go in together, so that `a` would be lost if
    // notes were deleted one by one up to the failure.
    IDInsert(table, a, nullptr);
    IDInsert(table, c, nullptr);
    EXPECT_EQ(VDBDbDeleteNotes(db(), table, nullptr), ERR_NOTE_DELETED);
    EXPECT_EQ(VDBDbGetNoteInfo(db(), a, nullptr, nullptr, nullptr), NOERROR) << "nothing was deleted";
    IDDelete(table, c, nullptr);
    IDInsert(table, b, nullptr);
    EXPECT_EQ(VDBDbDeleteNotes(db(), table, nullptr), NOERROR);
    EXPECT_EQ(VDBDbGetNoteInfo(db(), a, nullptr, nullptr, nullptr), ERR_NOTE_DELETED);
    EXPECT_EQ(VDBDbGetNoteInfo(db(), b, nullptr, nullptr, nullptr), ERR_NOTE_DELETED);
    IDDestroyTable(table);
    // Not a table at all: the call answers with a status and does not try to read it.
    EXPECT_EQ(VDBDbDeleteNotes(db(), 12345, nullptr), ERR_BAD_HANDLE);
}

TEST_F(NoteTest, ObjectsHoldBytesOfAnySize) {
    DWORD id = 0;
    ASSERT_EQ(VDBDbAllocObject(db(), 200000, 0x0001, 0x0002, &id), NOERROR);
    DWORD size = 0;
    WORD objectClass = 0, privileges = 0;
    ASSERT_EQ(VDBDbGetObjectSize(db(), id, 0xFFFF, &size, &objectClass, &privileges), NOERROR);
    EXPECT_EQ(size, 200000u);
    EXPECT_EQ(objectClass, 0x0001);
    EXPECT_EQ(privileges, 0x0002);

    DHANDLE chunk = Block(std::string(65535, 'q'));
    // Four writes at offsets 0, 65535, 131070 and 196605. The last is cut to the remaining 3,395
    // bytes, because a write past the end is refused, not shortened.
    for (DWORD offset = 0; offset < size; offset += 65535)
        ASSERT_EQ(VDBDbWriteObject(db(), id, chunk, offset, std::min<DWORD>(65535, size - offset)), NOERROR);
    // Ten bytes are left from this offset and eleven are asked for, so the write is one byte too
    // long.
    EXPECT_EQ(VDBDbWriteObject(db(), id, chunk, size - 10, 11), ERR_OBJECT_RANGE) << "objects do not grow";
    DHANDLE read = NULLHANDLE;
    // A null handle on entry makes the call allocate the block, which the caller then has to free.
    ASSERT_EQ(VDBDbReadObject(db(), id, size - 5, 5, &read), NOERROR);
    EXPECT_EQ(std::string(static_cast<char *>(OSLockObject(read)), 5), "qqqqq");
    OSUnlockObject(read);
    // A block given is filled in place.
    DHANDLE given = chunk;
    ASSERT_EQ(VDBDbReadObject(db(), id, 10, 3, &given), NOERROR);
    EXPECT_EQ(given, chunk);
    // The given block holds 65,535 bytes, so 70,000 do not fit. It is not enlarged, although the
    // object has that much to give.
    EXPECT_EQ(VDBDbReadObject(db(), id, 0, 70000, &given), ERR_BUFFER_TOO_SMALL);
    // An offset equal to the size is already outside the object when a byte is asked for.
    EXPECT_EQ(VDBDbReadObject(db(), id, size, 1, &read), ERR_OBJECT_RANGE);
    EXPECT_EQ(VDBDbReadObject(db(), id + 1000, 0, 1, &read), ERR_OBJECT_NOT_FOUND);

    ASSERT_EQ(VDBDbFreeObject(db(), id), NOERROR);
    EXPECT_EQ(VDBDbFreeObject(db(), id), ERR_OBJECT_NOT_FOUND);
    DWORD next = 0;
    ASSERT_EQ(VDBDbAllocObject(db(), 1, 0, 0, &next), NOERROR);
    EXPECT_NE(next, id) << "object IDs are not reused";
    // `given` is the same handle as `chunk`, so freeing the two blocks here covers all three
    // variables.
    OSMemFree(chunk);
    OSMemFree(read);
}

TEST_F(NoteTest, NotesStoredIntoAnotherDatabaseTakeTheirObjectsAlong) {
    // Declared before the notes, so it is destroyed after them and is still open when the copy
    // stored into it closes.
    Db target("target.vdb");
    DWORD object = 0;
    ASSERT_EQ(VDBDbAllocObject(db(), 4, 0x0001, 0, &object), NOERROR);
    DHANDLE content = Block("DATA");
    ASSERT_EQ(VDBDbWriteObject(db(), object, content, 0, 4), NOERROR);
    OSMemFree(content);

    Note source = Note::Create(db());
    OBJECT_DESCRIPTOR descriptor{0, object};
    // An object item's data is the six-byte descriptor, then the file's name. The store has to
    // replace the object number in it and carry the rest along.
    std::string value(reinterpret_cast<const char *>(&descriptor), sizeof descriptor);
    value += "file.txt";
    ASSERT_EQ(
        VDBItemAppend(source, ITEM_SUMMARY, "$FILE", 5, DATATYPE_OBJECT, value.data(), DWORD(value.size())),
        NOERROR);
    ASSERT_EQ(AppendText(source, "Subject", "moving"), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(source, 0), NOERROR);

    // As the library copies a note: a copy, a new originator ID, no note ID,
    // the target database.
    NOTEHANDLE copyHandle = NULLHANDLE;
    ASSERT_EQ(VDBNoteCopy(source, &copyHandle), NOERROR);
    Note copy(copyHandle);
    ORIGINATORID oid{};
    ASSERT_EQ(VDBDbGenerateOID(target, &oid), NOERROR);
    // The copy starts out with the identity of its source. It gets a UNID of its own, then loses
    // its note ID so that the target assigns one, and last is pointed at the target database; all
    // three have to be set before the store.
    ASSERT_EQ(VDBNoteSetInfo(copy, NOTE_INFO_OID, &oid), NOERROR);
    ASSERT_EQ(VDBNoteSetInfo(copy, NOTE_INFO_ID, nullptr), NOERROR);
    DBHANDLE targetHandle = target;
    ASSERT_EQ(VDBNoteSetInfo(copy, NOTE_INFO_DB, &targetHandle), NOERROR);
    const BLOCKID before = Items(copy)[0].value;
    ASSERT_EQ(VDBNoteUpdate(copy, 0), NOERROR);
    EXPECT_EQ(copy.ID(), 4u);

    const ItemInfo file = Items(copy)[0];
    EXPECT_FALSE(SameBlock(file.value, before)) << "the rewritten value is a new block";
    OBJECT_DESCRIPTOR moved;
    // The descriptor starts after the type word. It now holds the object number in the target,
    // which need not be the one the source uses.
    std::memcpy(&moved, ValueBytes(file.value, file.length).data() + 2, sizeof moved);
    DHANDLE read = NULLHANDLE;
    ASSERT_EQ(VDBDbReadObject(target, moved.RRV, 0, 4, &read), NOERROR);
    EXPECT_EQ(std::string(static_cast<char *>(OSLockObject(read)), 4), "DATA");
    OSUnlockObject(read);
    OSMemFree(read);
    // Two bytes of type and six of descriptor come before the file name, which must be unchanged.
    EXPECT_EQ(ValueBytes(file.value, file.length).substr(8), "file.txt");
    EXPECT_EQ(Value(source, "$FILE").substr(2, 6),
              std::string(reinterpret_cast<const char *>(&descriptor), 6))
        << "the source keeps its own object";
    // Stored again in the same database, nothing is copied a second time.
    ASSERT_EQ(VDBNoteUpdate(copy, 0), NOERROR);
    // The value block is the one from the first store, so the descriptor was not rewritten. A
    // second copy would leave the first object behind with no note naming it.
    EXPECT_TRUE(SameBlock(Items(copy)[0].value, file.value));
}

TEST_F(NoteTest, NoteInformationMembers) {
    const NOTEID parent = StoreDocument(db(), {{"Subject", "parent"}});
    ORIGINATORID parentOid{};
    ASSERT_EQ(VDBDbGetNoteInfo(db(), parent, &parentOid, nullptr, nullptr), NOERROR);
    // The value of "$REF": a count of 1 and the parent's UNID, the first 16 bytes of its
    // originator ID.
    std::string ref =
        std::string("\x01\x00", 2) + std::string(reinterpret_cast<const char *>(&parentOid), 16);
    NOTEID children[2] = {};
    for (NOTEID &child : children) {
        Note note = Note::Create(db());
        ASSERT_EQ(VDBItemAppend(note, ITEM_SUMMARY, "$REF", 4, DATATYPE_NOTEREF_LIST, ref.data(),
                                DWORD(ref.size())),
                  NOERROR);
        NOTEID parentID = 0;
        // Asked before the update, while the response has no ID of its own. The parent's ID is
        // found from the UNID in "$REF".
        ASSERT_EQ(VDBNoteGetInfo(note, NOTE_INFO_PARENT_NOTEID, &parentID), NOERROR);
        EXPECT_EQ(parentID, parent) << "the parent is known before the response is stored";
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
        child = note.ID();
    }
    ASSERT_EQ(VDBNoteDelete(db(), children[1], 0), NOERROR);

    Note note;
    // The open option asks for the table of responses, which the two members below then report
    // from.
    ASSERT_EQ(note.Open(db(), parent, OPEN_RESPONSE_ID_TABLE), NOERROR);
    DWORD count = 0;
    ASSERT_EQ(VDBNoteGetInfo(note, NOTE_INFO_RESPONSE_COUNT, &count), NOERROR);
    EXPECT_EQ(count, 1u) << "deleted responses do not count";
    DHANDLE responses = NULLHANDLE;
    ASSERT_EQ(VDBNoteGetInfo(note, NOTE_INFO_RESPONSES, &responses), NOERROR);
    EXPECT_EQ(TableIDs(responses), (std::vector<DWORD>{children[0]}));
    // Asking twice must not leave a table behind for the caller to free: the note owns the one it
    // hands out, and a handle from an earlier call should not be used again.
    ASSERT_EQ(VDBNoteGetInfo(note, NOTE_INFO_RESPONSES, &responses), NOERROR)
        << "the note frees the last one";

    TIMEDATE modified{}, added{}, accessed{};
    EXPECT_EQ(VDBNoteGetInfo(note, NOTE_INFO_MODIFIED, &modified), NOERROR);
    EXPECT_EQ(VDBNoteGetInfo(note, NOTE_INFO_ADDED_TO_FILE, &added), NOERROR);
    EXPECT_EQ(VDBNoteGetInfo(note, NOTE_INFO_ACCESSED, &accessed), NOERROR);
    EXPECT_EQ(std::memcmp(&added, &modified, sizeof added), 0) << "stored once: added when first stored";
    EXPECT_NE(accessed.Innards[1], 0u);
    DBHANDLE owner = NULLHANDLE;
    EXPECT_EQ(VDBNoteGetInfo(note, NOTE_INFO_DB, &owner), NOERROR);
    EXPECT_EQ(owner, db());
    WORD word = 0;
    EXPECT_EQ(VDBNoteGetInfo(note, NOTE_INFO_FLAGS, &word), NOERROR);
    // No member has the number 9, and a null result pointer is refused in the same way on the next
    // line.
    EXPECT_EQ(VDBNoteGetInfo(note, 9, &word), ERR_BAD_PARAMETER);
    EXPECT_EQ(VDBNoteGetInfo(note, NOTE_INFO_ID, nullptr), ERR_BAD_PARAMETER);
    // Note IDs are multiples of four, so 6 cannot be one, and the call refuses it before anything
    // is stored.
    const NOTEID odd = 6;
    EXPECT_EQ(VDBNoteSetInfo(note, NOTE_INFO_ID, &odd), ERR_BAD_PARAMETER);
    const DBHANDLE bogus = 99;
    EXPECT_EQ(VDBNoteSetInfo(note, NOTE_INFO_DB, &bogus), ERR_BAD_HANDLE);
    const WORD newClass = NOTE_CLASS_DEFAULT | NOTE_CLASS_ABOUT;
    ASSERT_EQ(VDBNoteSetInfo(note, NOTE_INFO_CLASS, &newClass), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    NOTEID about = 0;
    // The class is given without the default bit here, and the note stored with both bits is still
    // found. The new class takes effect for this lookup through the store.
    EXPECT_EQ(VDBDbGetSpecialNoteID(db(), NOTE_CLASS_ABOUT, &about), NOERROR);
    EXPECT_EQ(about, parent);
}

TEST_F(NoteTest, CopiesAreIndependentAndStoreOverTheirOriginal) {
    Note original = Note::Create(db());
    ASSERT_EQ(AppendText(original, "Subject", "first"), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(original, 0), NOERROR);
    NOTEHANDLE handle = NULLHANDLE;
    ASSERT_EQ(VDBNoteCopy(original, &handle), NOERROR);
    Note copy(handle);
    // A copy keeps the note ID, and this is what makes the update below write over the stored
    // original instead of adding a note.
    EXPECT_EQ(copy.ID(), original.ID());
    ASSERT_EQ(VDBItemSetText(copy, "Subject", "second", 0xFFFF), NOERROR);
    // The change to the copy does not reach the note it came from, so the two do not share their
    // value blocks.
    EXPECT_EQ(Value(original, "Subject").substr(2), "first");
    ASSERT_EQ(VDBNoteUpdate(copy, 0), NOERROR);
    Note stored;
    ASSERT_EQ(stored.Open(db(), original.ID()), NOERROR);
    EXPECT_EQ(Value(stored, "Subject").substr(2), "second");

    // A copy made new by clearing its ID (and given its own UNID) is a second note.
    ASSERT_EQ(VDBNoteSetInfo(copy, NOTE_INFO_ID, nullptr), NOERROR);
    ORIGINATORID oid{};
    ASSERT_EQ(VDBDbGenerateOID(db(), &oid), NOERROR);
    // Without a UNID of its own the copy would claim the original's and be refused with
    // ERR_UNID_IN_USE.
    ASSERT_EQ(VDBNoteSetInfo(copy, NOTE_INFO_OID, &oid), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(copy, 0), NOERROR);
    EXPECT_NE(copy.ID(), original.ID());
}

TEST_F(NoteTest, SecurityCallsNeedAnIdentity) {
    Note note = Note::Create(db());
    // Both start as TRUE, so the FALSE expected below has to come from the call.
    BOOL isSigned = TRUE, sealed = TRUE;
    EXPECT_EQ(VDBNoteIsSignedOrSealed(note, &isSigned, &sealed), NOERROR);
    EXPECT_FALSE(isSigned);
    EXPECT_FALSE(sealed);
    // No KeyFileName: nothing can be signed or sealed, and nothing changes.
    EXPECT_EQ(VDBNoteSign(note), ERR_NO_KEY_FILE);
    EXPECT_EQ(VDBNoteUnsign(note), NOERROR);
    // Any value but null serves here: it shows that the failed call clears the handle, so a caller
    // cannot go on with a leftover one.
    NOTEHANDLE copy = 5;
    EXPECT_EQ(VDBNoteCopyAndEncrypt(note, 0, &copy), ERR_NO_KEY_FILE);
    EXPECT_EQ(copy, NULLHANDLE);
    EXPECT_EQ(VDBNoteIsSignedOrSealed(note, &isSigned, &sealed), NOERROR);
    EXPECT_FALSE(isSigned);
    EXPECT_FALSE(sealed);
    EXPECT_EQ(VDBNoteSign(0), ERR_BAD_HANDLE);
    isSigned = sealed = TRUE;
    EXPECT_EQ(VDBNoteIsSignedOrSealed(0, &isSigned, &sealed), ERR_BAD_HANDLE);
    // Even for a bad handle both answers are cleared, so a caller that overlooks the status does
    // not take the note for signed or sealed.
    EXPECT_FALSE(isSigned);
    EXPECT_FALSE(sealed);
}

TEST_F(NoteTest, NotesOfOneDatabaseAreWrittenFromSeveralThreads) {
    constexpr int kThreads = 4, kNotes = 40;
    std::vector<std::thread> threads;
    // One slot per thread, so the threads write without a lock. The results are judged after the
    // joins, in the main thread.
    std::vector<STATUS> failures(kThreads, NOERROR);
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop goes on changing it while the threads run;
        // everything else is shared by reference and outlives them.
        threads.emplace_back([&, t] {
            DBHANDLE own = NULLHANDLE;
            if (VDBDbOpen("notes.vdb", &own) != NOERROR) {
                failures[t] = 1;
                return;
            }
            for (int i = 0; i < kNotes && failures[t] == NOERROR; ++i) {
                NOTEHANDLE note = NULLHANDLE;
                // Odd turns use the thread's own connection and even turns the one all threads
                // share, so notes are written side by side both between connections and within
                // one.
                failures[t] = VDBNoteCreate(i % 2 ? own : db(), &note);
                if (failures[t] == NOERROR)
                    failures[t] = AppendText(note, "Writer", std::to_string(t));
                // Every third turn commits and the others leave it to later, so both kinds of
                // store are mixed across the threads. The first failure is kept and ends the
                // thread's loop.
                if (failures[t] == NOERROR)
                    failures[t] = VDBNoteUpdate(note, i % 3 ? UPDATE_NOCOMMIT : 0);
                VDBNoteClose(note);
            }
            VDBDbClose(own);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (STATUS failure : failures)
        EXPECT_EQ(failure, NOERROR);
    DHANDLE table = NULLHANDLE;
    ASSERT_EQ(VDBDbGetModifiedNoteTable(db(), NOTE_CLASS_ALL, TIMEDATE{}, nullptr, &table), NOERROR);
    // 4 threads with 40 notes each make 160. Two notes given the same ID, or a store that was
    // lost, would lower the count.
    EXPECT_EQ(IDEntries(table), DWORD(kThreads * kNotes));
    IDDestroyTable(table);
}

// Note information is read before nearly every open, and walks in note-ID
// order read it in ranges; whatever any connection commits (another one to
// the same file, or this one) shows at once.
TEST_F(NoteTest, NoteInformationFollowsEveryCommit) {
    std::vector<NOTEID> ids;
    // Enough notes for reading in ranges; the IDs run from 4 to 2400, as ids[i] is 4 * (i + 1) in
    // a new database.
    for (int i = 0; i < 600; ++i)
        ids.push_back(
            StoreDocument(db(), {{"Subject", std::to_string(i)}}, NOTE_CLASS_DOCUMENT, UPDATE_NOCOMMIT));
    // The walk in ID order comes before any change, so whatever the connection holds on to from it
    // is out of date as soon as the other connection writes.
    for (NOTEID id : ids)
        ASSERT_EQ(VDBDbGetNoteInfo(db(), id, nullptr, nullptr, nullptr), NOERROR) << id;

    Db other("notes.vdb", false);
    ORIGINATORID before{};
    ASSERT_EQ(VDBDbGetNoteInfo(db(), ids[300], &before, nullptr, nullptr), NOERROR);
    {
        Note note;
        ASSERT_EQ(note.Open(other, ids[300]), NOERROR);
        ASSERT_EQ(AppendText(note, "More", "x"), NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    }
    ORIGINATORID seen{};
    EXPECT_EQ(VDBDbGetNoteInfo(db(), ids[300], &seen, nullptr, nullptr), NOERROR);
    EXPECT_EQ(seen.Sequence, before.Sequence + 1) << "another connection's update";
    // Deleted without asking for a commit at once; the first connection must see it all the same.
    ASSERT_EQ(VDBNoteDelete(other, ids[301], UPDATE_NOCOMMIT), NOERROR);
    EXPECT_EQ(VDBDbGetNoteInfo(db(), ids[301], nullptr, nullptr, nullptr), ERR_NOTE_DELETED)
        << "another connection's deletion";
    // This ID lies just past the range walked before, where the first connection could have
    // remembered that there was nothing.
    const NOTEID added = StoreDocument(other, {{"Subject", "new"}});
    EXPECT_EQ(VDBDbGetNoteInfo(db(), added, nullptr, nullptr, nullptr), NOERROR)
        << "another connection's note";

    // Walks the first hundred again, so that the note deleted next lies in the middle of what was
    // read last.
    for (size_t i = 0; i < 100; ++i)
        ASSERT_EQ(VDBDbGetNoteInfo(db(), ids[i], nullptr, nullptr, nullptr), NOERROR);
    ASSERT_EQ(VDBNoteDelete(db(), ids[50], 0), NOERROR);
    EXPECT_EQ(VDBDbGetNoteInfo(db(), ids[50], nullptr, nullptr, nullptr), ERR_NOTE_DELETED)
        << "this connection's deletion";
    // The neighbour of the deleted note is still live: the change to one note must not spoil the
    // answers for those read along with it.
    EXPECT_EQ(VDBDbGetNoteInfo(db(), ids[51], nullptr, nullptr, nullptr), NOERROR);
    // The next ID that would be given out does not exist yet, and the first connection still has
    // to say so after all these changes.
    EXPECT_EQ(VDBDbGetNoteInfo(db(), added + 4, nullptr, nullptr, nullptr), ERR_NOTE_NOT_FOUND);
    EXPECT_EQ(VDBDbGetNoteInfo(db(), ids[599], nullptr, nullptr, nullptr), NOERROR);
}

// A database opened through a symbolic link: the changes of a connection
// that opened the file itself still show, also when a stray file lies
// where the link's own log index would be.
TEST_F(NoteTest, NoteInformationThroughALinkFollowsCommits) {
    const NOTEID id = StoreDocument(db(), {{"Subject", "linked"}});
    fs::create_symlink(Dir().File("notes.vdb"), Dir().File("link.vdb"));
    // 32,768 zero bytes under the name that belongs to the link, not to the file. The temporary
    // stream closes at the end of this line, so the file is complete before the link is opened.
    std::ofstream(Dir().File("link.vdb-shm"), std::ios::binary) << std::string(32768, '\0');
    Db linked("link.vdb", false);
    ORIGINATORID before{};
    // Read through the link before the change, so that an answer kept from here would show up as
    // an old sequence number below.
    ASSERT_EQ(VDBDbGetNoteInfo(linked, id, &before, nullptr, nullptr), NOERROR);
    {
        Note note;
        // This update goes through the connection that opened the file under its own name, not
        // through the link.
        ASSERT_EQ(note.Open(db(), id), NOERROR);
        ASSERT_EQ(AppendText(note, "More", "x"), NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    }
    ORIGINATORID after{};
    EXPECT_EQ(VDBDbGetNoteInfo(linked, id, &after, nullptr, nullptr), NOERROR);
    EXPECT_EQ(after.Sequence, before.Sequence + 1);
}

} // namespace
