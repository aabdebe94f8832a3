// The "$Flags" letters of design notes: reading into the five words, the
// characters kept as they were, the order they are written back in, and the
// modified mark.
#include <string>
#include <vector>

#include "../../notes/notes_fixture.h"
#include "kvapi/design/flags/desflags.h"

namespace notetest {
namespace {

// Stores notes with chosen "$Flags" texts, loads them through KVDesignFlags and compares the five
// words, the kept characters and the modified mark with worked values. Saving goes back into the
// same open note, where Stored reads the items through the platform's own calls, so a mistake made
// alike by Load and Save still shows. Other tests cover items that cannot be read, setters,
// copying and closed notes.
class DesignFlagsTest : public NotesTest {
protected:
    // The value is encoded as a text list whatever type is passed, so a caller giving another type
    // puts that label on list bytes.
    KVNote FormWithFlags(const std::vector<std::string> &entries, WORD type = DATATYPE_TEXT_LIST) {
        return OpenNote(StoreNote(KVNOTECLASS_FORM, {{"$Flags", type, TextList(entries)}}));
    }
    // The note's "$Flags" items as the platform holds them.
    static std::vector<std::string> Stored(KVNote &note) {
        NOTEHANDLE handle = note.GetNoteHandle(1);
        std::vector<std::string> out;
        BLOCKID item = {}, value = {};
        WORD type = 0;
        DWORD length = 0;
        // The 6 is the length of "$Flags". Items of that name are all collected, so a Save that
        // added an item instead of replacing the old one would show as two entries.
        STATUS status = VDBItemInfo(handle, "$Flags", 6, &item, &type, &value, &length);
        while (status == NOERROR) {
            const char *p = static_cast<const char *>(OSLockBlock(value));
            // The length counts the two-byte type word in front of the text, so an empty text has
            // length 2 and gives "". An item that is not plain text becomes "?", which no expected
            // value matches.
            out.push_back(type == TYPE_TEXT ? std::string(p + 2, length - 2) : "?");
            OSUnlockBlock(value);
            // The next call overwrites item while it still needs the current position, so that
            // position is copied first.
            BLOCKID previous = item;
            status = VDBItemInfoNext(handle, previous, "$Flags", 6, &item, &type, &value, &length);
        }
        return out;
    }
};

TEST_F(DesignFlagsTest, LettersFillTheirWordsAndOtherCharactersAreKeptInOrder) {
    struct {
        std::vector<std::string> stored;
        // A word is the union of its letters' bits: "UA" gives 0x0020 | 0x0001 = 0x0021, and "UU"
        // is still 0x0020.
        uint16_t agent, form, viewFolder, other, hideFrom;
        // For {"W", "x"} this is empty and "x" is not written back either: just the first entry of
        // a list counts.
        const char *preserved;
        // Recognised letters come first in a fixed order, then the preserved characters: "Z3K" is
        // written as "3" followed by "ZK".
        const char *saved;
    } cases[] = {
        {{""}, 0, 0, 0, 0, 0, "", ""},
        {{"Z3K"}, 0, 0, 0, 0, 0x0004, "ZK", "3ZK"},
        {{"UU"}, 0, 0x0020, 0, 0, 0, "", "U"},
        {{"UA"}, 0, 0x0021, 0, 0, 0, "", "AU"},
        {{"W", "x"}, 0, 0x0080, 0, 0, 0, "", "W"},
        {{"pP"}, 0, 0, 0x0010, 0x0010, 0, "", "pP"},
        {{"y#z!$\""}, 0, 0x0900, 0, 0, 0, "z!$\"", "#yz!$\""},
        {{"mjJLB"}, 0x3061, 0, 0, 0, 0, "", "BJjLm"},
        {{"9n4w"}, 0, 0, 0, 0, 0x010B, "", "nw49"},
        // One character of two bytes (U+00E9) between letters stays whole.
        {{"a\x01\xE9"
          "Fc"},
         0,
         0,
         0x0003,
         0,
         0,
         "a\x01\xE9",
         "cFa\x01\xE9"},
    };
    for (const auto &c : cases) {
        KVNote note = FormWithFlags(c.stored);
        KVDesignFlags flags;
        // Gives Load something to clear: the row with an empty item expects a form word of 0 and
        // no modified mark.
        flags.SetIsPage(1);
        ASSERT_EQ(KVNOERROR, flags.Load(note.GetNoteBody())) << c.stored[0];
        EXPECT_EQ(c.agent, flags.GetAgentFlags()) << c.stored[0];
        EXPECT_EQ(c.form, flags.GetFormFlags()) << c.stored[0];
        EXPECT_EQ(c.viewFolder, flags.GetViewFolderFlags()) << c.stored[0];
        EXPECT_EQ(c.other, flags.GetOtherFlags()) << c.stored[0];
        EXPECT_EQ(c.hideFrom, flags.GetHideFromFlags()) << c.stored[0];
        EXPECT_EQ(c.preserved, Str(flags.GetPreserved())) << c.stored[0];
        EXPECT_FALSE(flags.IsModified()) << c.stored[0];
        ASSERT_EQ(KVNOERROR, flags.Save(note.GetNoteBody()));
        EXPECT_EQ(std::vector<std::string>{c.saved}, Stored(note)) << c.stored[0];
    }
}

// Another program may write more characters than the letters and a few
// kept ones; every one of them is written back.
TEST_F(DesignFlagsTest, ALongItemIsWrittenBackWhole) {
    const std::string kept(300, 'K');
    KVNote note = FormWithFlags({"W" + kept + "3"});
    KVDesignFlags flags;
    ASSERT_EQ(KVNOERROR, flags.Load(note.GetNoteBody()));
    flags.SetHideFromR4AndLaterMenus(1);
    ASSERT_EQ(KVNOERROR, flags.Save(note.GetNoteBody()));
    // The loaded W and 3, then 4 to 9 from the setter, then the 300 kept characters: 308 in all.
    EXPECT_EQ(std::vector<std::string>{"W3456789" + kept}, Stored(note));
}

TEST_F(DesignFlagsTest, AMissingOrNumberItemLeavesTheFlagsAsTheyWere) {
    KVNote bare = OpenNote(StoreNote(KVNOTECLASS_FORM, {{"$TITLE", DATATYPE_TEXT, "F"}}));
    KVNote number = NewNote(KVNOTETYPE_FORM);
    const double three = 3;
    Check(number.GetNoteBody()->CreateItem(KVString("$Flags"), TYPE_NUMBER, &three, sizeof three, 0,
                                           KVITEMOPTION_REPLACE_SAME_NAME, nullptr),
          "CreateItem");
    for (KVNote *note : {&bare, &number}) {
        KVDesignFlags flags;
        flags.SetIsFolder(1);
        // An absent item and one of number type give the same warning, so Load must not reset the
        // flags before it knows it has a text.
        EXPECT_EQ(KVWARN_NOT_FOUND, flags.Load(note->GetNoteBody()));
        EXPECT_TRUE(flags.GetIsFolder());
        EXPECT_TRUE(flags.IsModified());
    }
}

TEST_F(DesignFlagsTest, EverySetterAndCopyMarkTheFlagsModified) {
    KVDesignFlags flags;
    EXPECT_FALSE(flags.IsModified());
    // Setting 0 where nothing was set still counts: the mark follows the call, not a change of
    // value.
    flags.SetIsPage(0);
    EXPECT_TRUE(flags.IsModified());
    flags.Init();
    EXPECT_FALSE(flags.IsModified());

    KVDesignFlags source;
    source.SetIsCategorized(1);
    source.Init();
    source.SetIsCategorized(1);
    KVNote note = NewNote(KVNOTETYPE_FORM);
    ASSERT_EQ(KVNOERROR, source.Save(note.GetNoteBody()));
    ASSERT_FALSE(source.IsModified());
    KVDesignFlags copy;
    // The mark is not taken over from the source, which was just saved and is unmodified; the copy
    // gets its own.
    copy.Copy(source);
    EXPECT_TRUE(copy.IsModified());
    EXPECT_TRUE(copy.GetIsCategorized());
}

TEST_F(DesignFlagsTest, MenusOfLaterClientsAreAllSixLettersTogether) {
    KVDesignFlags flags;
    flags.SetHideFromR4AndLaterMenus(1);
    EXPECT_EQ(0x01F8, flags.GetHideFromFlags());
    EXPECT_TRUE(flags.GetHideFromR4AndLaterMenus());
    // One letter fewer makes the combined getter false: 0x01F8 becomes 0x01B8, and clearing 0x0008
    // for R4 clients below leaves 0x01B0.
    flags.SetHideFromFlag(0x0040, 0);
    EXPECT_FALSE(flags.GetHideFromR4AndLaterMenus());
    flags.SetHideFromR4Clients(0);
    EXPECT_EQ(0x01B0, flags.GetHideFromFlags());
}

// A closed note is refused by both: Save keeps the modified mark, and Load
// answers the closed note rather than a note without letters, leaving the
// flags as they were.
TEST_F(DesignFlagsTest, AClosedNoteIsRefusedAndTheFlagsStayAsTheyWere) {
    KVNote note = FormWithFlags({"C"});
    KVDesignFlags flags;
    ASSERT_EQ(KVNOERROR, flags.Load(note.GetNoteBody()));
    flags.SetIsPage(1);
    KVNoteBody *body = note.GetNoteBody();
    ASSERT_EQ(KVNOERROR, body->Close());
    EXPECT_EQ(KVERR_NOTE_CLOSED, flags.Save(body));
    EXPECT_TRUE(flags.IsModified());
    EXPECT_EQ(KVERR_NOTE_CLOSED, flags.Load(body));
    // The loaded C and the page bit set afterwards are both still there, 0x0002 | 0x0080.
    EXPECT_EQ(0x0082, flags.GetFormFlags());
    EXPECT_TRUE(flags.IsModified());
    // A null body is thrown as a failed assertion, while a closed note comes back as a status.
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { flags.Save(nullptr); }));
}

} // namespace
} // namespace notetest
