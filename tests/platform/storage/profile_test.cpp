// Profile documents: made on first open with their "$Name", found again by
// profile and owner name, listed and deleted; and item values as text.
#include <string>
#include <tuple>
#include <vector>

#include "storage_fixture.h"

using namespace storagetest;

namespace {

// This name has 15 characters, which is the "015" expected in the stored "$Name" below; a
// different name here needs that literal changed too.
const std::string kCalendar = "CalendarProfile";
const std::string kAda = "CN=Ada Lovelace/O=Example";

// Both names go with explicit byte lengths, narrowed to WORD, so a name may hold multi-byte
// characters.
STATUS Open(DBHANDLE db, const std::string &profile, const std::string &owner, NOTEHANDLE *note) {
    return VDBProfileOpen(db, profile.data(), WORD(profile.size()), owner.data(), WORD(owner.size()), TRUE,
                          note);
}

// Uses EXPECT because ASSERT cannot return from a function with a result, so after a failed open
// the test goes on with whatever handle came back.
NOTEID OpenID(DBHANDLE db, const std::string &profile, const std::string &owner) {
    NOTEHANDLE h = NULLHANDLE;
    EXPECT_EQ(Open(db, profile, owner, &h), NOERROR) << profile << " / " << owner;
    Note note(h);
    return note.ID();
}

// The buffer starts full of '#', so the zero found at buf[n] must have been written by the call
// and is not left over. The returned length leaves out the terminator: "Hello" with room 3 gives n
// = 2 and buf[2] zero. The room must be at least 1, since buf[n] is read even for a missing item.
std::string ItemText(NOTEHANDLE note, const char *name, WORD room = 200) {
    std::vector<char> buf(room, '#');
    WORD n = VDBItemGetText(note, name, buf.data(), room);
    EXPECT_EQ(buf[n], '\0');
    return std::string(buf.data(), n);
}

using Listed = std::tuple<std::string, std::string, NOTEID>;

// Without a name, null and length 0 are passed and profiles of every name are listed.
std::vector<Listed> List(DBHANDLE db, const char *name = nullptr) {
    std::vector<Listed> listed;
    // Captures nothing, so that it converts to a plain function pointer; the result vector travels
    // through the context argument instead. The strings are built from pointer and length, not up
    // to a zero byte.
    auto collect = [](DBHANDLE, void *context, const char *profile, WORD profileLength, const char *owner,
                      WORD ownerLength, NOTEID id) -> STATUS {
        static_cast<std::vector<Listed> *>(context)->emplace_back(std::string(profile, profileLength),
                                                                  std::string(owner, ownerLength), id);
        return NOERROR;
    };
    EXPECT_EQ(VDBProfileEnum(db, name, name ? WORD(std::strlen(name)) : 0, collect, &listed, 0), NOERROR);
    return listed;
}

class ProfileTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        db_ = std::make_unique<Db>("mail.vdb");
    }
    void TearDown() override {
        // The database goes before the base fixture is torn down, the reverse of SetUp. Resetting
        // an already empty pointer does nothing, so a test may close the database early.
        db_.reset();
        StorageTest::TearDown();
    }
    // Dereferences db_, so it must not be called once a test has reset it.
    DBHANDLE db() const { return *db_; }

    std::unique_ptr<Db> db_;
};

TEST_F(ProfileTest, TheFirstOpenMakesTheProfileWithItsNameLaterOnesFindIt) {
    NOTEHANDLE h = NULLHANDLE;
    ASSERT_EQ(Open(db(), kCalendar, kAda, &h), NOERROR);
    Note note(h);
    const NOTEID id = note.ID();
    EXPECT_NE(id, 0u) << "stored at once";
    // After the type word the value is the prefix, the profile name's length in three digits, the
    // name, an underscore and the owner as it was given.
    EXPECT_EQ(Value(note, "$Name"), TypeWord(DATATYPE_TEXT) + "$profile_015CalendarProfile_" + kAda);
    WORD flags = 0;
    BLOCKID item;
    ASSERT_EQ(VDBItemInfo(note, "$Name", 5, &item, nullptr, nullptr, nullptr), NOERROR);
    VDBItemQuery(note, item, nullptr, 0, nullptr, &flags, nullptr, nullptr, nullptr);
    // Compared for equality, so any further flag on the item fails too.
    EXPECT_EQ(flags, ITEM_SUMMARY);
    note.Close();

    // The same profile: case of the profile name and form of the owner name
    // do not matter; another owner, or none, is another profile.
    EXPECT_EQ(OpenID(db(), kCalendar, kAda), id);
    EXPECT_EQ(OpenID(db(), "calendarprofile", "Ada Lovelace/Example"), id);
    EXPECT_EQ(OpenID(db(), kCalendar, "cn=ada lovelace/o=example"), id);
    const NOTEID none = OpenID(db(), kCalendar, "");
    const NOTEID bob = OpenID(db(), kCalendar, "Bob Builder/Example");
    EXPECT_NE(none, id);
    EXPECT_NE(bob, id);
    EXPECT_NE(bob, none);
    EXPECT_EQ(OpenID(db(), kCalendar, ""), none);

    // Stored: another handle finds them.
    db_.reset();
    // The first handle is closed by now, so the ID has to come from the file.
    Db again("mail.vdb", false);
    EXPECT_EQ(OpenID(again, kCalendar, kAda), id);
}

TEST_F(ProfileTest, NamesAreCountedInCharacters) {
    const std::string name = "Caf\x01\xE9"; // four characters, five bytes (OMBCS)
    NOTEHANDLE h = NULLHANDLE;
    ASSERT_EQ(Open(db(), name, "x", &h), NOERROR);
    Note note(h);
    // The length passed to the open was 5 bytes, yet the stored count is 004.
    EXPECT_EQ(ItemText(note, "$Name"), "$profile_004" + name + "_x");
    // The listing must split the name by the same count: cutting after four bytes would halve the
    // last character and leave its second byte outside the profile name.
    EXPECT_EQ(List(db()), (std::vector<Listed>{{name, "x", note.ID()}}));
}

TEST_F(ProfileTest, EnumerationListsProfilesInNoteOrderAndNothingElse) {
    // Notes with a "$Name" that is no profile's are not listed.
    StoreDocument(db(), {{"$Name", "$profile_9"}});
    // The note above has the prefix but no three-digit count; this one lacks the prefix
    // altogether.
    StoreDocument(db(), {{"$Name", "My folder"}}, NOTE_CLASS_VIEW);
    const NOTEID a = OpenID(db(), kCalendar, kAda);
    const NOTEID b = OpenID(db(), "Settings", "");
    const NOTEID c = OpenID(db(), kCalendar, "Bob");
    EXPECT_EQ(List(db()),
              (std::vector<Listed>{{kCalendar, kAda, a}, {"Settings", "", b}, {kCalendar, "Bob", c}}));
    EXPECT_EQ(List(db(), "CALENDARPROFILE"),
              (std::vector<Listed>{{kCalendar, kAda, a}, {kCalendar, "Bob", c}}));
    EXPECT_EQ(List(db(), "Nothing"), std::vector<Listed>{});

    // A callback's status ends the enumeration and is its answer.
    int calls = 0;
    auto stop = [](DBHANDLE, void *context, const char *, WORD, const char *, WORD, NOTEID) -> STATUS {
        ++*static_cast<int *>(context);
        return ERR_DB_BUSY;
    };
    // Three profiles exist at this point, so a single call shows that the enumeration stopped
    // early.
    EXPECT_EQ(VDBProfileEnum(db(), nullptr, 0, stop, &calls, 0), ERR_DB_BUSY);
    EXPECT_EQ(calls, 1);

    // The callback may delete what it is given.
    auto remove = [](DBHANDLE db, void *, const char *, WORD, const char *, WORD, NOTEID id) -> STATUS {
        return VDBNoteDelete(db, id, 0);
    };
    EXPECT_EQ(VDBProfileEnum(db(), nullptr, 0, remove, nullptr, 0), NOERROR);
    // An empty list shows that deleting the current note did not make the enumeration skip the
    // ones after it.
    EXPECT_EQ(List(db()), std::vector<Listed>{});
}

TEST_F(ProfileTest, DeleteRemovesTheProfileOnly) {
    const NOTEID ada = OpenID(db(), kCalendar, kAda);
    const NOTEID none = OpenID(db(), kCalendar, "");
    // Made under the full owner name and deleted under the short form, whose length is 20.
    EXPECT_EQ(VDBProfileDelete(db(), kCalendar.data(), WORD(kCalendar.size()), "Ada Lovelace/Example", 20),
              NOERROR);
    EXPECT_EQ(VDBDbGetNoteInfo(db(), ada, nullptr, nullptr, nullptr), ERR_NOTE_DELETED);
    EXPECT_EQ(VDBDbGetNoteInfo(db(), none, nullptr, nullptr, nullptr), NOERROR);
    EXPECT_EQ(
        VDBProfileDelete(db(), kCalendar.data(), WORD(kCalendar.size()), kAda.data(), WORD(kAda.size())),
        ERR_PROFILE_NOT_FOUND);
    char text[100];
    // The status must also have a message text; the call gives its length.
    EXPECT_GT(OSLoadString(0, ERR_PROFILE_NOT_FOUND, text, sizeof text), 0);
    // Opened again, it is a new note.
    EXPECT_NE(OpenID(db(), kCalendar, kAda), ada);
}

TEST_F(ProfileTest, BadArgumentsAreRefusedBeforeAnythingIsMade) {
    NOTEHANDLE note = NULLHANDLE;
    const std::string tooLong(1000, 'p');
    // 999 is the largest count that three digits can hold, so 1000 is the first length refused.
    const std::string longest(999, 'p');
    const struct {
        const char *name;
        // The length counts past the zero byte in "a\0b", so that case tests a zero inside a name,
        // not the name "a".
        WORD length;
    } cases[] = {{nullptr, 0}, {"", 0}, {"a\0b", 3}, {tooLong.data(), WORD(tooLong.size())}};
    for (const auto &c : cases) {
        EXPECT_EQ(VDBProfileOpen(db(), c.name, c.length, "", 0, TRUE, &note), ERR_BAD_PARAMETER) << c.length;
        EXPECT_EQ(note, NULLHANDLE);
        EXPECT_EQ(VDBProfileDelete(db(), c.name, c.length, "", 0), ERR_BAD_PARAMETER) << c.length;
    }
    EXPECT_EQ(VDBProfileOpen(db(), "p", 1, nullptr, 3, TRUE, &note), ERR_BAD_PARAMETER);
    EXPECT_EQ(VDBProfileOpen(db(), "p", 1, "", 0, TRUE, nullptr), ERR_BAD_PARAMETER);
    // A valid callback, so that in the second call below only the last argument, 1, can be the
    // reason for refusal.
    auto none = [](DBHANDLE, void *, const char *, WORD, const char *, WORD, NOTEID) -> STATUS { return 0; };
    EXPECT_EQ(VDBProfileEnum(db(), nullptr, 0, nullptr, nullptr, 0), ERR_BAD_PARAMETER);
    EXPECT_EQ(VDBProfileEnum(db(), nullptr, 0, none, nullptr, 1), ERR_BAD_PARAMETER);
    EXPECT_EQ(VDBProfileOpen(NULLHANDLE, "p", 1, "", 0, TRUE, &note), ERR_BAD_HANDLE);
    // The opens above passed TRUE, so one that got through would have left a profile here.
    EXPECT_EQ(List(db()), std::vector<Listed>{});

    EXPECT_EQ(OpenID(db(), longest, "") != 0, true) << "999 characters are allowed";
    EXPECT_EQ(List(db()).size(), 1u);
}

TEST_F(ProfileTest, FilesMadeBeforeProfilesTakeThem) {
    // Works on a copy, because opening the profile writes a note into the file.
    fs::copy_file(std::string(KV_TEST_SOURCE_DIR) + "/platform/storage/version1.vdb",
                  Dir().File("earlier.vdb"));
    Db earlier("earlier.vdb", false);
    const NOTEID id = OpenID(earlier, kCalendar, kAda);
    EXPECT_EQ(List(earlier), (std::vector<Listed>{{kCalendar, kAda, id}}));
}

TEST_F(ProfileTest, ItemTextGivesEveryKindOfValueAsText) {
    Note note = Note::Create(db());
    ASSERT_EQ(AppendText(note, "Subject", "Hello"), NOERROR);
    // The value is a count of 2, the lengths 3 and 2 as little-endian words, then the texts with
    // no terminators. The explicit size 6 is needed because the bytes contain zeros, at the first
    // of which a plain conversion would stop.
    const std::string list = std::string("\x02\x00\x03\x00\x02\x00", 6) + "redok";
    ASSERT_EQ(VDBItemAppend(note, 0, "Tags", 4, DATATYPE_TEXT_LIST, list.data(), DWORD(list.size())),
              NOERROR);
    ASSERT_EQ(AppendNumber(note, "Count", 42), NOERROR);
    ASSERT_EQ(AppendText(note, "Accent", "ab\x01\xE9"), NOERROR);

    EXPECT_EQ(ItemText(note, "subject"), "Hello");
    EXPECT_EQ(ItemText(note, "Tags"), "red;ok");
    EXPECT_EQ(ItemText(note, "Count"), "42");
    EXPECT_EQ(ItemText(note, "Missing"), "");
    // Room includes the terminator, so 3 bytes hold two characters.
    EXPECT_EQ(ItemText(note, "Subject", 3), "He");
    // Room 4 leaves 3 bytes for text, but the accented character takes bytes 3 and 4, so it is
    // dropped whole.
    EXPECT_EQ(ItemText(note, "Accent", 4), "ab") << "cut at a character boundary";
    EXPECT_EQ(VDBItemGetText(note, "Subject", nullptr, 10), 0);
    EXPECT_EQ(VDBItemGetText(NULLHANDLE, "Subject", std::vector<char>(10).data(), 10), 0);
}

} // namespace
