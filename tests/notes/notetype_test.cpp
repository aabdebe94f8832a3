// Design types from "$Flags" letters, the note type word, and reading one
// item of a closed note.
#include "kvapi/foundation/kvbuffer.h"
#include "notes_fixture.h"

namespace notetest {
namespace {

// One row: the letters and class word given, and the design type that must come back. A null
// `letters` and an empty string are kept apart because the call takes a pointer, so both forms of
// "no letters" have to be covered.
struct LetterCase {
    const char *letters; // null: no string at all
    uint16_t noteClass;
    KVNOTETYPEEXT expected;
};

// Adds nothing to the base, which supplies the open database; it only gives these tests a suite
// name. GoogleTest does not let TEST and TEST_F share a suite name, so the plain TESTs below use
// names of their own.
class NoteTypeTest : public NotesTest {};

TEST_F(NoteTypeTest, LettersChooseTheDesignTypeInTheirOrderOfPrecedence) {
    // Where a letter stands in the string does not decide. "UW" gives a page although "U" alone
    // gives a subform, and "sX" gives FILTER_X although "s" alone gives a script library. Letters
    // that mean nothing for the class fall back to the class default, as "P" does for 0x0008.
    const LetterCase cases[] = {
        // No letters: the class default, filter class tested first.
        {nullptr, 0x0004, KVNOTETYPEEXT_FORM},
        {"", 0x0004, KVNOTETYPEEXT_FORM},
        {nullptr, 0x0200, KVNOTETYPEEXT_AGENT},
        {nullptr, 0x0008, KVNOTETYPEEXT_VIEWFOLDER},
        {nullptr, 0x0001, KVNOTETYPEEXT_NONE},
        {nullptr, 0x0204, KVNOTETYPEEXT_AGENT},
        // With letters the form class is tested first.
        {"W", 0x0204, KVNOTETYPEEXT_PAGE},
        {"U@", 0x0004, KVNOTETYPEEXT_APPLETRESOURCE},
        {"UW", 0x0004, KVNOTETYPEEXT_PAGE},
        {"#i", 0x0004, KVNOTETYPEEXT_FRAMESET},
        {"y", 0x0004, KVNOTETYPEEXT_SHAREDACTIONS},
        {"U", 0x0004, KVNOTETYPEEXT_SUBFORM},
        {"u", 0x0004, KVNOTETYPEEXT_FORM}, // letters are case-sensitive
        {"3P", 0x0004, KVNOTETYPEEXT_FORM},
        {"abGc", 0x0008, KVNOTETYPEEXT_NAVIGATOR},
        {"P", 0x0008, KVNOTETYPEEXT_VIEWFOLDER},
        {"sX", 0x0200, KVNOTETYPEEXT_FILTER_X},
        {"s", 0x0200, KVNOTETYPEEXT_SCRIPTLIBRARY},
        {"mt", 0x0200, KVNOTETYPEEXT_FILTER_T},
        {"Om", 0x0200, KVNOTETYPEEXT_OUTLINE},
        {"O", 0x0200, KVNOTETYPEEXT_FILTER_O},
        {"f", 0x0200, KVNOTETYPEEXT_AGENT},
        {"W", 0x0001, KVNOTETYPEEXT_NONE},
    };
    for (const LetterCase &c : cases) {
        KVString letters(c.letters ? c.letters : "");
        // The string object is built for a null row too, but its address is passed only when the
        // row has letters, so a null row really reaches the function as a null pointer.
        KVNOTETYPEEXT got = _GetNoteTypeExt(c.letters ? &letters : nullptr, c.noteClass);
        EXPECT_EQ(c.expected, got) << (c.letters ? c.letters : "(null)") << " class " << std::hex
                                   << c.noteClass;
    }
}

// Types are plain numbers here, and a class with several design bits is judged by one of them.
// Type 8 fits 0x0200 but not 0x0204, where the form bit 0x0004 is met first and type 3 fits
// instead. The 0x8000 bit plays no part: type 1 fits 0x8004.
TEST(NoteTypeLetters, ValidateMatchesTypesToClassesByTheFirstDesignBit) {
    struct {
        uint32_t type;
        uint16_t noteClass;
        int fits;
    } cases[] = {
        {0, 0, 1},       {1, 0, 0},       {0, 0x0001, 1},  {1, 0x0001, 0},  {7, 0x0004, 1}, {8, 0x0004, 0},
        {0, 0x0004, 0},  {14, 0x0008, 1}, {15, 0x0008, 1}, {13, 0x0008, 0}, {8, 0x0200, 1}, {13, 0x0200, 1},
        {14, 0x0200, 0}, {3, 0x0204, 1},  {8, 0x0204, 0},  {14, 0x0208, 1}, {1, 0x8004, 1}, {16, 0x0004, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.fits, KVValidateNoteTypes(KVNOTETYPEEXT(c.type), c.noteClass))
            << "type " << c.type << " class " << std::hex << c.noteClass;
}

TEST(NoteTypeWord, IsBuiltWithoutTheNoteWhenTheDesignTypeFits) {
    // The design type fills the high 16 bits and the class the low 16: form is 1, so class 0x8004
    // gives 0x00018004.
    EXPECT_EQ(0x00018004u, KVBuildNoteType(0x8004, KVNOTETYPEEXT_FORM, 0, 0, 0));
    EXPECT_EQ(0x000E8008u, KVBuildNoteType(0x8008, KVNOTETYPEEXT_VIEWFOLDER, 0, 0, 0));
    // Forms and views keep the 0x8000 bit, but here 0x8001 comes out as 0x0001, and the agent's
    // 0x8200 below as 0x0200.
    EXPECT_EQ(0x00000001u, KVBuildNoteType(0x8001, KVNOTETYPEEXT_NONE, 0, 0, 0));
    EXPECT_EQ(0x00080200u, KVBuildNoteType(0x8200, KVNOTETYPEEXT_AGENT, 0, 0, 0));
    // Class 0x0400 carries no design type, so the subform given is dropped and the high half is 0.
    EXPECT_EQ(0x00000400u, KVBuildNoteType(0x0400, KVNOTETYPEEXT_SUBFORM, 0, 0, 0));
    // A design class with a type that does not fit and no way to open the note.
    EXPECT_EQ(0u, KVBuildNoteType(0x0004, KVNOTETYPEEXT_NONE, 0, 0, 5));
}

TEST_F(NoteTypeTest, DesignTypeIsReadFromTheFlagsItemOfAnOpenNote) {
    // `hasFlags` tells a note without the item from one whose item is empty; both must give the
    // class default. A number in place of text is the one row that reports an error.
    struct {
        WORD noteClass;
        bool hasFlags;
        WORD type;
        std::string data;
        KVNOTETYPEEXT expected;
        KVSTATUS error;
    } cases[] = {
        {NOTE_CLASS_FORM, false, 0, "", KVNOTETYPEEXT_FORM, KVNOERROR},
        {NOTE_CLASS_FILTER, false, 0, "", KVNOTETYPEEXT_AGENT, KVNOERROR},
        {NOTE_CLASS_VIEW, false, 0, "", KVNOTETYPEEXT_VIEWFOLDER, KVNOERROR},
        {NOTE_CLASS_FORM, true, DATATYPE_TEXT, "", KVNOTETYPEEXT_FORM, KVNOERROR},
        {NOTE_CLASS_FILTER, true, DATATYPE_TEXT, "", KVNOTETYPEEXT_AGENT, KVNOERROR},
        {NOTE_CLASS_FORM, true, DATATYPE_TEXT, "W3", KVNOTETYPEEXT_PAGE, KVNOERROR},
        {NOTE_CLASS_VIEW, true, DATATYPE_TEXT_LIST, TextList({"G"}), KVNOTETYPEEXT_NAVIGATOR, KVNOERROR},
        {NOTE_CLASS_FORM, true, DATATYPE_NUMBER, Number(3), KVNOTETYPEEXT_NONE, KVERR_OBJECT_CORRUPTED},
    };
    for (const auto &c : cases) {
        std::vector<RawItem> items;
        if (c.hasFlags)
            items.push_back({"$Flags", c.type, c.data});
        NOTEID id = StoreNote(c.noteClass, items);
        NOTEHANDLE note = 0;
        Check(VDBNoteOpen(DbHandle(), id, 0, &note), "VDBNoteOpen");
        // Starts at a value no row expects, so a call that succeeds without writing KVNOERROR
        // fails the check too.
        KVSTATUS error = 0xFFFFFFFF;
        EXPECT_EQ(c.expected, KVGetNoteTypeExt(note, c.noteClass, &error)) << c.data;
        EXPECT_EQ(c.error, error) << c.data;
        // Without an error argument nothing is written and the answer is the same.
        EXPECT_EQ(c.expected, KVGetNoteTypeExt(note, c.noteClass, nullptr));
        // The handle was opened directly through the platform, so no library object closes it;
        // each round must do so itself.
        VDBNoteClose(note);
    }
}

TEST_F(NoteTypeTest, NoNoteHandleIsAnInvalidParameter) {
    KVSTATUS error = 0;
    // Without a note the answer is NONE, not the form default that a note lacking the item would
    // give.
    EXPECT_EQ(KVNOTETYPEEXT_NONE, KVGetNoteTypeExt(0, NOTE_CLASS_FORM, &error));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, error);
}

TEST_F(NoteTypeTest, BuildOpensTheNoteOnlyWhenTheGivenTypeDoesNotFit) {
    NOTEID page = StoreNote(NOTE_CLASS_FORM, {{"$Flags", DATATYPE_TEXT, "W"}});
    NOTEID form = StoreNote(NOTE_CLASS_FORM | NOTE_CLASS_DEFAULT, {});
    NOTEID document = StoreNote(NOTE_CLASS_DOCUMENT, {{"$Flags", DATATYPE_TEXT, "W"}});
    NOTEID corrupt = StoreNote(NOTE_CLASS_FORM, {{"$Flags", DATATYPE_NUMBER, Number(1)}});
    // NONE does not fit a form, so the note is opened by its ID and its "W" makes it a page: 3 in
    // the high half, 0x0004 in the low.
    EXPECT_EQ(0x00030004u, KVBuildNoteType(NOTE_CLASS_FORM, KVNOTETYPEEXT_NONE, 0, DbHandle(), page));
    // The class word read from the note is used, with its default bit.
    EXPECT_EQ(0x00018004u, KVBuildNoteType(NOTE_CLASS_FORM, KVNOTETYPEEXT_NONE, 0, DbHandle(), form));
    // A document is never opened: its letters do not matter.
    EXPECT_EQ(0x00000001u, KVBuildNoteType(NOTE_CLASS_DOCUMENT, KVNOTETYPEEXT_NONE, 0, DbHandle(), document));
    // The function has no status argument, so a corrupt flags item and an ID that names no note
    // both show only as 0.
    EXPECT_EQ(0u, KVBuildNoteType(NOTE_CLASS_FORM, KVNOTETYPEEXT_NONE, 0, DbHandle(), corrupt));
    EXPECT_EQ(0u, KVBuildNoteType(NOTE_CLASS_FORM, KVNOTETYPEEXT_NONE, 0, DbHandle(), 0x7FFFFFFC));

    // A note handle given stays open.
    NOTEHANDLE note = 0;
    Check(VDBNoteOpen(DbHandle(), page, 0, &note), "VDBNoteOpen");
    // Database and note ID are 0, so the page type can only have come from the handle. The agent
    // type given does not fit a form and is replaced.
    EXPECT_EQ(0x00030004u, KVBuildNoteType(NOTE_CLASS_FORM, KVNOTETYPEEXT_AGENT, note, 0, 0));
    WORD noteClass = 0;
    // Succeeds only while the note is open, which shows that the call did not close the caller's
    // handle.
    EXPECT_EQ(NOERROR, VDBNoteGetInfo(note, NOTE_INFO_CLASS, &noteClass));
    EXPECT_EQ(NOERROR, VDBNoteClose(note));
}

TEST_F(NoteTypeTest, ReadSummaryItemCopiesTheValueAfterItsTypeWord) {
    NOTEID id =
        StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "hello"}, {"Empty", DATATYPE_TEXT, ""}});
    KVBuffer value;
    uint16_t type = 0;
    ASSERT_EQ(KVNOERROR, KVReadSummaryItem(DbHandle(), id, KVString("Subject"), &type, &value));
    EXPECT_EQ(DATATYPE_TEXT, type);
    EXPECT_EQ("hello", Bytes(value.GetBufferPtr(), value.GetByteCount()));

    // The buffer still holds "hello" from the read before, so a count of 0 shows that an empty
    // value replaces old content.
    ASSERT_EQ(KVNOERROR, KVReadSummaryItem(DbHandle(), id, KVString("Empty"), &type, &value));
    EXPECT_EQ(0u, value.GetByteCount());

    // A missing item answers the platform's status and leaves the buffer as it was.
    value.Reallocate(3, 0);
    // Known bytes go in first, so that a failed read which cleared or overwrote the buffer would
    // be noticed.
    memcpy(value.GetBufferPtr(), "abc", 3);
    KVSTATUS status = KVReadSummaryItem(DbHandle(), id, KVString("Missing"), &type, &value);
    // Only the low 14 bits are compared, so bits set above them in the status do not matter.
    EXPECT_EQ(ERR_ITEM_NOT_FOUND, status & 0x3FFF);
    EXPECT_EQ("abc", Bytes(value.GetBufferPtr(), value.GetByteCount()));

    EXPECT_EQ(ERR_NOTE_NOT_FOUND,
              KVReadSummaryItem(DbHandle(), 0x7FFFFFFC, KVString("Subject"), &type, &value));
}

} // namespace
} // namespace notetest
