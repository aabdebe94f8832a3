// Log entries written into log.vdb in the data directory.
#include "folio/log.h"
#include "storage_fixture.h"

using namespace storagetest;

namespace {

// Drives the log entry calls with good and bad arguments, then opens the log database to see what
// they left there. An entry is created first and named by its number in every later call. Items
// added under it gather until LogCompleteEntry turns them into one document, or LogCloseEntry
// drops them; after either call the number is dead. LogNotes then finds the documents, and the
// tests compare item values byte for byte, type word first.
class LogTest : public StorageTest {};

// The zero time as the start lists every live document, whenever it was stored. A failure and a
// log without documents both come back as an empty vector, so callers check the size or use at().
std::vector<NOTEID> LogNotes(DBHANDLE db) {
    DHANDLE table = NULLHANDLE;
    if (VDBDbGetModifiedNoteTable(db, NOTE_CLASS_DOCUMENT, TIMEDATE{}, nullptr, &table) != NOERROR)
        return {};
    std::vector<DWORD> ids = TableIDs(table);
    IDDestroyTable(table);
    return std::vector<NOTEID>(ids.begin(), ids.end());
}

TEST_F(LogTest, CompletedEntriesBecomeDocumentsOfTheLogDatabase) {
    EXPECT_FALSE(fs::exists(Dir().File(LOG_DATABASE)));
    WORD entry = 0;
    ASSERT_EQ(LogCreateEntry("Purge", &entry), NOERROR);
    ASSERT_NE(entry, 0);
    const double removed = 12, seconds = 0.5;
    const TIMEDATE when{{100, 2461000}};
    ASSERT_EQ(LogAddTextlistItem(entry, 0, "Database", "mail.vdb"), NOERROR);
    ASSERT_EQ(LogAddTextlistItem(entry, 1, "database", "names.vdb"), NOERROR) << "names match in any case";
    ASSERT_EQ(LogAddNumberItem(entry, 0, "Removed", &removed), NOERROR);
    ASSERT_EQ(LogAddNumberItem(entry, 0, "Removed", &seconds), NOERROR);
    ASSERT_EQ(LogAddTimeItem(entry, 0, "When", &when), NOERROR);
    // "Database" already holds text, so a number under that name is refused. The entry stays open
    // after the refusal, since completing it on the next line succeeds.
    EXPECT_EQ(LogAddNumberItem(entry, 0, "Database", &removed), ERR_LOG_ITEM_TYPE);
    ASSERT_EQ(LogCompleteEntry(entry), NOERROR);
    EXPECT_EQ(LogCompleteEntry(entry), ERR_LOG_NO_ENTRY) << "a completed entry is closed";

    // A discarded entry writes nothing.
    WORD discarded = 0;
    ASSERT_EQ(LogCreateEntry("Never", &discarded), NOERROR);
    ASSERT_EQ(LogAddTextlistItem(discarded, 0, "Text", "dropped"), NOERROR);
    ASSERT_EQ(LogCloseEntry(discarded), NOERROR);
    EXPECT_EQ(LogCloseEntry(discarded), ERR_LOG_NO_ENTRY);

    Db log(LOG_DATABASE, false);
    const std::vector<NOTEID> notes = LogNotes(log);
    ASSERT_EQ(notes.size(), 1u);
    Note note;
    ASSERT_EQ(note.Open(log, notes[0]), NOERROR);
    EXPECT_EQ(ItemNames(note),
              (std::vector<std::string>{"EntryName", "Database", "Removed", "When", "$UpdatedBy"}));
    // A list's bytes are its type word, a count word and one length word per entry, then the
    // texts. Here that is count 1, length 5, "Purge".
    EXPECT_EQ(Value(note, "EntryName"),
              TypeWord(DATATYPE_TEXT_LIST) + std::string("\x01\x00\x05\x00", 4) + "Purge");
    // Both spellings went into one list of two: lengths 8 and 9, then the texts joined with
    // nothing between them, so only the lengths tell where "mail.vdb" ends.
    EXPECT_EQ(Value(note, "Database"), TypeWord(DATATYPE_TEXT_LIST) +
                                           std::string("\x02\x00\x08\x00\x09\x00", 6) + "mail.vdbnames.vdb");
    EXPECT_EQ(Value(note, "Removed"), TypeWord(DATATYPE_NUMBER_RANGE) + std::string("\x02\x00\x00\x00", 4) +
                                          std::string(reinterpret_cast<const char *>(&removed), 8) +
                                          std::string(reinterpret_cast<const char *>(&seconds), 8));
    EXPECT_EQ(Value(note, "When"), TypeWord(DATATYPE_TIME_RANGE) + std::string("\x01\x00\x00\x00", 4) +
                                       std::string(reinterpret_cast<const char *>(&when), 8));
}

TEST_F(LogTest, BadArgumentsAnswerStatuses) {
    WORD entry = 0;
    EXPECT_EQ(LogCreateEntry("", &entry), ERR_BAD_PARAMETER);
    EXPECT_EQ(LogCreateEntry(nullptr, &entry), ERR_BAD_PARAMETER);
    EXPECT_EQ(LogCreateEntry("x", nullptr), ERR_BAD_PARAMETER);
    EXPECT_EQ(LogAddTextlistItem(999, 0, "Text", "x"), ERR_LOG_NO_ENTRY);
    ASSERT_EQ(LogCreateEntry("Big", &entry), NOERROR);
    EXPECT_EQ(LogAddTextlistItem(entry, 0, "", "x"), ERR_ITEM_NAME_TOO_LONG);
    EXPECT_EQ(LogAddNumberItem(entry, 0, "N", nullptr), ERR_BAD_PARAMETER);
    const std::string chunk(30000, 'c');
    EXPECT_EQ(LogAddTextlistItem(entry, 0, "Text", chunk.c_str()), NOERROR);
    EXPECT_EQ(LogAddTextlistItem(entry, 0, "Text", chunk.c_str()), NOERROR);
    // The two chunks held so far take 2 + 2 + 4 + 60,000 = 60,008 bytes. A third would make it
    // 90,010, past what a WORD can count.
    EXPECT_EQ(LogAddTextlistItem(entry, 0, "Text", chunk.c_str()), ERR_VALUE_TOO_BIG)
        << "a list never passes 65,535 bytes";
    ASSERT_EQ(LogCompleteEntry(entry), NOERROR);
    Db log(LOG_DATABASE, false);
    Note note;
    ASSERT_EQ(note.Open(log, LogNotes(log).at(0)), NOERROR);
    // Type word, count and two length words before the two chunks: the refused third chunk left no
    // trace in the list, and the entry could still be completed.
    EXPECT_EQ(Value(note, "Text").size(), 2u + 2 + 4 + 60000);
}

} // namespace
