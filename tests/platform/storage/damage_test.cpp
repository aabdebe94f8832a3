// Values that do not fit their own layout, damaged files and logs left
// behind: every one answers a status, none is read past its bytes, none is
// answered as good data.
#include <sqlite3.h>

#include <random>

#include "malformed.h"
#include "storage/database.h"
#include "storage_fixture.h"

using namespace storagetest;

namespace {

class DamageTest : public StorageTest {};

// Stores a new document; the first failure's status.
STATUS StoreDocumentStatus(DBHANDLE db) {
    NOTEHANDLE handle = NULLHANDLE;
    if (const STATUS status = VDBNoteCreate(db, &handle))
        return status;
    Note note(handle);
    if (const STATUS status = AppendText(note, "Subject", "after the damage"))
        return status;
    return VDBNoteUpdate(note, 0);
}

using kvtest::Word;

struct LayoutCase {
    const char *what;
    WORD type;
    std::string data; // after the type word
};

// The same types, well-formed.
const LayoutCase kWellFormed[] = {
    {"number list", DATATYPE_NUMBER_RANGE, Word(1) + Word(1) + std::string(24, '\x01')},
    {"text list", DATATYPE_TEXT_LIST, Word(2) + Word(1) + Word(2) + "abc"},
    {"empty text list", DATATYPE_TEXT_LIST, Word(0)},
    {"time list", DATATYPE_TIME_RANGE, Word(2) + Word(0) + std::string(16, '\x02')},
    {"number", DATATYPE_NUMBER, std::string(8, '\x01')},
    {"time", DATATYPE_TIME, std::string(8, '\x02')},
    {"note references", DATATYPE_NOTEREF_LIST, Word(1) + std::string(16, '\x11')},
    {"note links", DATATYPE_NOTELINK_LIST, Word(1) + std::string(40, '\x22')},
    // Object 0, which no file ever hands out: a note may name only objects
    // its writer may read, or none at all.
    {"object", DATATYPE_OBJECT, Word(0x0303) + std::string(4, '\0')},
    {"type word alone", DATATYPE_NUMBER_RANGE, ""},
    {"text", DATATYPE_TEXT, "\x01"},
};

TEST_F(DamageTest, MalformedValuesAreRefusedByEveryItemCall) {
    Db db("values.vdb");
    Note note = Note::Create(db);
    for (const kvtest::MalformedValue &c : kvtest::MalformedValues()) {
        EXPECT_EQ(VDBValueCheck(c.type, c.data.data(), DWORD(c.data.size())), ERR_INVALID_VALUE) << c.what;
        EXPECT_EQ(VDBItemAppend(note, ITEM_SUMMARY, "Bad", 3, c.type, c.data.data(), DWORD(c.data.size())),
                  ERR_INVALID_VALUE)
            << c.what;
        // Refused by block too; the block stays the caller's.
        DHANDLE block = Block(TypeWord(c.type) + c.data);
        EXPECT_EQ(VDBItemAppendByBLOCKID(note, 0, "Bad", 3, Bid(block), DWORD(c.data.size() + 2), nullptr),
                  ERR_INVALID_VALUE)
            << c.what;
        EXPECT_EQ(VDBItemAppendObject(note, 0, "Bad", 3, Bid(block), DWORD(c.data.size() + 2), TRUE),
                  ERR_INVALID_VALUE)
            << c.what;
        EXPECT_EQ(OSMemFree(block), NOERROR) << c.what;
    }
    EXPECT_TRUE(ItemNames(note).empty());
    for (const LayoutCase &c : kWellFormed) {
        EXPECT_EQ(VDBValueCheck(c.type, c.data.data(), DWORD(c.data.size())), NOERROR) << c.what;
        EXPECT_EQ(
            VDBItemAppend(note, 0, c.what, WORD(strlen(c.what)), c.type, c.data.data(), DWORD(c.data.size())),
            NOERROR)
            << c.what;
    }
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    Note again;
    ASSERT_EQ(again.Open(db, note.ID()), NOERROR);
    EXPECT_EQ(Contents(again), Contents(note));
}

// A value written in place into a malformed one is neither stored nor copied.
TEST_F(DamageTest, ValuesMadeMalformedInPlaceAreNotStored) {
    Db db("inplace.vdb");
    Note note = Note::Create(db);
    const std::string list = Word(2) + Word(1) + Word(2) + "abc";
    ASSERT_EQ(VDBItemAppend(note, 0, "List", 4, DATATYPE_TEXT_LIST, list.data(), DWORD(list.size())),
              NOERROR);
    BLOCKID item, value;
    ASSERT_EQ(VDBItemInfo(note, "List", 4, &item, nullptr, &value, nullptr), NOERROR);
    auto *bytes = static_cast<unsigned char *>(OSLockBlock(value));
    bytes[2] = 0xE8; // 1,000 entries
    bytes[3] = 0x03;
    OSUnlockBlock(value);
    EXPECT_EQ(VDBNoteUpdate(note, 0), ERR_INVALID_VALUE);
    EXPECT_EQ(note.ID(), 0u) << "nothing was stored";
    Note other = Note::Create(db);
    EXPECT_EQ(VDBItemCopy(other, item), ERR_INVALID_VALUE);
    EXPECT_TRUE(ItemNames(other).empty());
}

TEST_F(DamageTest, SummaryBuffersAnswerNoMalformedValue) {
    const std::string name = "Tags";
    const std::string value = TypeWord(DATATYPE_TEXT_LIST) + Word(1000) + Word(3) + "abc";
    const ITEM_TABLE head{WORD(sizeof(ITEM_TABLE) + sizeof(ITEM) + name.size() + value.size()), 1};
    const ITEM entry{WORD(name.size()), WORD(value.size())};
    std::string table(reinterpret_cast<const char *>(&head), sizeof head);
    table.append(reinterpret_cast<const char *>(&entry), sizeof entry).append(name).append(value);
    void *found = nullptr;
    EXPECT_FALSE(VDBLocateSummaryValue(table.data(), "Tags", &found, nullptr, nullptr));
    char text[64];
    EXPECT_FALSE(VDBGetSummaryValue(table.data(), "Tags", text, sizeof text));
}

// Damage written into a file with SQLite itself, as a damaged disk or
// another program might leave it.
class StoredDamageTest : public DamageTest {
protected:
    void Damage(const std::string &sql) {
        sqlite3 *conn = nullptr;
        ASSERT_EQ(sqlite3_open(Dir().File("stored.vdb").c_str(), &conn), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(conn);
        sqlite3_close(conn);
    }
    // The damaged notes listed for the database.
    std::vector<DWORD> DamagedNotes(DBHANDLE db) {
        DWORD count = 0;
        DHANDLE table = NULLHANDLE;
        EXPECT_EQ(VDBDbGetDamagedNoteTable(db, &count, &table), NOERROR);
        std::vector<DWORD> ids = TableIDs(table);
        EXPECT_EQ(count, ids.size());
        IDDestroyTable(table);
        return ids;
    }
};

// The malformed values of the table, stored by changing a file: with the
// row's checksum left as it was, and as a row of a file written before
// checksums (none to compare), which only its layout check stops.
TEST_F(StoredDamageTest, MalformedStoredValuesAnswerFileDamaged) {
    for (bool legacy : {false, true}) {
        std::vector<NOTEID> ids;
        ASSERT_EQ(VDBDbCreateExtended("stored.vdb", 0, TRUE, 0, 0, 0), NOERROR);
        {
            Db db("stored.vdb", false);
            for (const kvtest::MalformedValue &c : kvtest::MalformedValues()) {
                (void)c;
                ids.push_back(StoreDocument(db, {{"Subject", "fine"}}));
            }
        }
        std::string sql = legacy ? "PRAGMA user_version = 2;" : "";
        for (size_t i = 0; i < ids.size(); ++i) {
            const kvtest::MalformedValue &c = kvtest::MalformedValues()[i];
            std::string hex;
            for (unsigned char ch : c.data) {
                char two[3];
                snprintf(two, sizeof two, "%02X", ch);
                hex += two;
            }
            sql += "UPDATE items SET type = " + std::to_string(c.type) + ", value = x'" + hex + "'" +
                   (legacy ? ", crc = NULL" : "") + " WHERE note = " + std::to_string(ids[i]) + ";";
        }
        Damage(sql);
        {
            Db db("stored.vdb", false);
            for (size_t i = 0; i < ids.size(); ++i) {
                Note note;
                EXPECT_EQ(note.Open(db, ids[i]), ERR_FILE_CORRUPT)
                    << kvtest::MalformedValues()[i].what << (legacy ? ", legacy" : "");
            }
            EXPECT_EQ(DamagedNotes(db), std::vector<DWORD>(ids.begin(), ids.end()));
            // A deleted note is no longer damaged.
            EXPECT_EQ(VDBNoteDelete(db, ids[0], 0), NOERROR);
            EXPECT_EQ(DamagedNotes(db).size(), ids.size() - 1);
        }
    }
}

TEST_F(StoredDamageTest, ChangedRowsAnswerFileDamagedForTheirNoteOnly) {
    std::vector<NOTEID> ids;
    {
        Db db("stored.vdb");
        for (int i = 0; i < 6; ++i)
            ids.push_back(StoreDocument(db, {{"Subject", "note " + std::to_string(i)}, {"Body", "text"}}));
    }
    const std::string note[] = {std::to_string(ids[0]), std::to_string(ids[1]), std::to_string(ids[2]),
                                std::to_string(ids[3]), std::to_string(ids[4])};
    Damage("UPDATE items SET value = CAST('one more byte' AS BLOB) WHERE note = " + note[0] +
           " AND position = 1;" + "UPDATE items SET flags = flags + 1 WHERE note = " + note[1] +
           " AND position = 0;" + "DELETE FROM items WHERE note = " + note[2] +
           " AND position = 1;" + // an item lost
           "UPDATE notes SET flags = flags + 1 WHERE id = " + note[3] + ";" +
           "UPDATE notes SET deleted = 1 WHERE id = " + note[4] + ";");
    Db db("stored.vdb", false);
    for (size_t i = 0; i < ids.size(); ++i) {
        Note opened;
        EXPECT_EQ(opened.Open(db, ids[i]), i < 5 ? ERR_FILE_CORRUPT : NOERROR) << i;
    }
    EXPECT_EQ(VDBDbGetNoteInfo(db, ids[3], nullptr, nullptr, nullptr), ERR_FILE_CORRUPT);
    EXPECT_EQ(VDBDbGetNoteInfo(db, ids[5], nullptr, nullptr, nullptr), NOERROR);
    EXPECT_EQ(DamagedNotes(db), std::vector<DWORD>(ids.begin(), ids.begin() + 5));

    // A search goes on past the damaged notes, then answers that it is not
    // whole.
    std::vector<NOTEID> found;
    auto collect = [](void *param, const SEARCH_MATCH *match, const ITEM_TABLE *) -> STATUS {
        static_cast<std::vector<NOTEID> *>(param)->push_back(match->NoteID);
        return NOERROR;
    };
    EXPECT_EQ(VDBSearch(db, NULLHANDLE, nullptr, SEARCH_SUMMARY, NOTE_CLASS_DOCUMENT, nullptr, collect,
                        &found, nullptr),
              ERR_FILE_CORRUPT);
    EXPECT_EQ(found, std::vector<NOTEID>{ids[5]});
}

// Pages overwritten with noise or with another page, and bits flipped: a
// copy either answers statuses or, for every note it opens, the content
// that was written.
TEST_F(DamageTest, DamagedCopiesNeverAnswerWrongContent) {
    std::map<NOTEID, Items> written;
    {
        Db db("pristine.vdb");
        for (int i = 0; i < 40; ++i) {
            Note note = Note::Create(db);
            const Items items = {
                {"Subject", TypeWord(DATATYPE_TEXT) + "subject " + std::to_string(i)},
                {"Tags", TypeWord(DATATYPE_TEXT_LIST) + Word(2) + Word(3) + Word(1) + "red" + "b"},
                {"Amounts", TypeWord(DATATYPE_NUMBER_RANGE) + Word(2) + Word(0) + std::string(16, char(i))},
                {"Body", TypeWord(DATATYPE_TEXT) + std::string(200 + 37 * i, char('a' + i % 26))},
            };
            for (const auto &[name, value] : items)
                ASSERT_EQ(AppendValue(note, name, value), NOERROR);
            ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
            // What was stored: the items above and the writer's "$UpdatedBy".
            Items stored = items;
            stored.emplace_back("$UpdatedBy", Value(note, "$UpdatedBy"));
            ASSERT_EQ(Contents(note), stored);
            written[note.ID()] = stored;
        }
    }
    const std::string pristine = ReadFile(Dir().File("pristine.vdb"));
    const size_t page_size = PageSizeOf(pristine);
    ASSERT_GT(page_size, 0u);
    const size_t pages = pristine.size() / page_size;
    std::mt19937 random(20261212);
    int wrong = 0, opened = 0, refused = 0;
    for (int copy = 0; copy < 60; ++copy) {
        std::string bytes = pristine;
        const size_t page = 1 + random() % (pages - 1);
        if (copy % 3 == 0) {
            for (size_t k = 0; k < page_size; ++k)
                bytes[page * page_size + k] = char(random());
        } else if (copy % 3 == 1) {
            // A whole page of the file written where another belongs.
            const size_t other = 1 + random() % (pages - 1);
            bytes.replace(page * page_size, page_size, pristine, other * page_size, page_size);
        } else {
            for (int flip = 0; flip < 16; ++flip) {
                const size_t bit = 8 * 100 + random() % (8 * (bytes.size() - 100));
                bytes[bit / 8] = char(bytes[bit / 8] ^ (1 << (bit % 8)));
            }
        }
        const std::string name = "copy" + std::to_string(copy) + ".vdb";
        WriteFile(Dir().File(name), bytes);
        DBHANDLE db = NULLHANDLE;
        if (VDBDbOpen(name.c_str(), &db) != NOERROR)
            continue;
        for (const auto &[id, items] : written) {
            Note note;
            if (note.Open(db, id) != NOERROR) {
                ++refused;
                continue;
            }
            ++opened;
            if (Contents(note) != items) {
                ++wrong;
                ADD_FAILURE() << name << ": note " << id << " answered with content that was never written";
            }
        }
        DHANDLE table = NULLHANDLE;
        if (VDBDbGetModifiedNoteTable(db, NOTE_CLASS_ALL, TIMEDATE{}, nullptr, &table) == NOERROR)
            IDDestroyTable(table);
        EXPECT_EQ(VDBDbClose(db), NOERROR);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(opened, 0) << "some notes survive the damage";
    EXPECT_GT(refused, 0) << "some notes are damaged";
}

// A file whose pages SQLite finds damaged takes no further writes.
TEST_F(DamageTest, FilesFoundDamagedTakeNoWrites) {
    std::vector<NOTEID> ids;
    {
        Db db("late.vdb");
        for (int i = 0; i < 200; ++i)
            ids.push_back(StoreDocument(db, {{"Body", std::string(3000, 'x')}}));
    }
    std::string bytes = ReadFile(Dir().File("late.vdb"));
    for (size_t i = bytes.size() / 2; i < bytes.size(); ++i)
        bytes[i] = char(i * 31);
    WriteFile(Dir().File("late.vdb"), bytes);
    Db db("late.vdb", false);
    STATUS status = NOERROR;
    for (auto it = ids.rbegin(); it != ids.rend() && status == NOERROR; ++it) {
        Note note;
        status = note.Open(db, *it);
    }
    ASSERT_EQ(status, ERR_FILE_CORRUPT);
    EXPECT_EQ(StoreDocumentStatus(db), ERR_FILE_CORRUPT);
    DWORD object = 0;
    EXPECT_EQ(VDBDbAllocObject(db, 10, 0, 0, &object), ERR_FILE_CORRUPT);
}

TEST_F(DamageTest, ALogLeftBesideADeletedFileIsNotReadIntoANewOne) {
    const std::string path = Dir().File("old.vdb");
    {
        Db db("old.vdb");
        for (int i = 0; i < 50; ++i)
            StoreDocument(db, {{"Subject", std::to_string(i)}}, NOTE_CLASS_DOCUMENT, UPDATE_NOCOMMIT);
        // The log still holds the notes; keep a copy of it as the file goes.
        fs::copy_file(path + "-wal", path + "-wal.kept");
    }
    fs::remove(path);
    fs::rename(path + "-wal.kept", path + "-wal");
    ASSERT_EQ(VDBDbCreateExtended("old.vdb", 0, FALSE, 0, 0, 0), NOERROR);
    Db db("old.vdb", false);
    DHANDLE table = NULLHANDLE;
    EXPECT_EQ(VDBDbGetModifiedNoteTable(db, NOTE_CLASS_ALL, TIMEDATE{}, nullptr, &table),
              ERR_NO_MODIFIED_NOTES);
    EXPECT_EQ(StoreDocument(db, {{"Subject", "new"}}), 4u);
}

TEST_F(DamageTest, StaleLogsGoOnlyWhereNoFileIs) {
    const std::string lone = Dir().File("lone.vdb"), kept = Dir().File("kept.vdb");
    for (const std::string &path : {lone, kept})
        for (const char *suffix : {"-wal", "-shm"})
            WriteFile(path + suffix, "log");
    WriteFile(kept, "a file");
    folio::storage::RemoveStaleLogs(lone);
    folio::storage::RemoveStaleLogs(kept);
    EXPECT_FALSE(fs::exists(lone + "-wal"));
    EXPECT_FALSE(fs::exists(lone + "-shm"));
    EXPECT_TRUE(fs::exists(kept + "-wal"));
    EXPECT_TRUE(fs::exists(kept + "-shm"));
    folio::storage::RemoveDatabaseFile(kept);
    for (const char *suffix : {"", "-wal", "-shm"})
        EXPECT_FALSE(fs::exists(kept + suffix)) << suffix;
}

// A file written before checksums opens as before and gains them as its
// notes are written again.
TEST_F(StoredDamageTest, EarlierFilesGainChecksumsAsNotesAreWritten) {
    fs::copy_file(std::string(KV_TEST_SOURCE_DIR) + "/platform/storage/version1.vdb",
                  Dir().File("stored.vdb"));
    {
        Db db("stored.vdb", false);
        Note note;
        ASSERT_EQ(note.Open(db, 4), NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    }
    // The same change to a rewritten note and to one never rewritten.
    Damage("UPDATE items SET value = CAST('changed' AS BLOB) WHERE note IN (4, 12) AND type = 1280");
    Db db("stored.vdb", false);
    Note rewritten, untouched;
    EXPECT_EQ(rewritten.Open(db, 4), ERR_FILE_CORRUPT);
    EXPECT_EQ(untouched.Open(db, 12), NOERROR) << "a row without a checksum is read as it stands";
}

// A copy checks the rows it copies against their checksums and gives the
// new file its own: damage in the source is a status, never copied content,
// and a copy of a file made before checksums is checked from then on.
TEST_F(StoredDamageTest, CopiesCheckWhatTheyCopyAndCarryChecksums) {
    fs::copy_file(std::string(KV_TEST_SOURCE_DIR) + "/platform/storage/version1.vdb",
                  Dir().File("stored.vdb"));
    for (DWORD flags : {DWORD(0), DWORD(DBCOPY_REPLICA)}) {
        SCOPED_TRACE(flags);
        const std::string target = flags ? "replica.vdb" : "copy.vdb";
        DBHANDLE copy = NULLHANDLE;
        ASSERT_EQ(VDBDbCreateAndCopy("stored.vdb", target.c_str(), 0x7FFF, 0, flags, &copy), NOERROR);
        {
            Note note;
            EXPECT_EQ(note.Open(copy, 12), NOERROR);
        }
        EXPECT_EQ(VDBDbClose(copy), NOERROR);
        sqlite3 *conn = nullptr;
        ASSERT_EQ(sqlite3_open(Dir().File(target.c_str()).c_str(), &conn), SQLITE_OK);
        EXPECT_EQ(
            sqlite3_exec(conn,
                         "UPDATE items SET value = CAST('changed' AS BLOB) WHERE note = 12 AND type = 1280",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(conn);
        Db db(target.c_str(), false);
        Note note;
        EXPECT_EQ(note.Open(db, 12), ERR_FILE_CORRUPT) << "the copy carries checksums";
    }

    // A note damaged in a checksummed source makes the copy fail whole.
    {
        Db db("stored.vdb", false);
        Note note;
        ASSERT_EQ(note.Open(db, 4), NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    }
    Damage("UPDATE items SET value = CAST('changed' AS BLOB) WHERE note = 4 AND type = 1280");
    DBHANDLE copy = NULLHANDLE;
    EXPECT_EQ(VDBDbCreateAndCopy("stored.vdb", "damaged.vdb", 0x7FFF, 0, 0, &copy), ERR_FILE_CORRUPT);
    EXPECT_FALSE(fs::exists(Dir().File("damaged.vdb")));
}

TEST_F(StoredDamageTest, NoteIDsRunningOutAreToldFromADamagedCounter) {
    { Db db("stored.vdb"); }
    const struct {
        const char *next;
        STATUS expected;
    } cases[] = {
        {"2147483648", ERR_NOTE_IDS_EXHAUSTED}, {"2147483652", ERR_FILE_CORRUPT}, {"6", ERR_FILE_CORRUPT}};
    for (const auto &c : cases) {
        Damage(std::string("UPDATE dbinfo SET next_note = ") + c.next);
        Db db("stored.vdb", false);
        EXPECT_EQ(StoreDocumentStatus(db), c.expected) << c.next;
    }
    Damage("UPDATE dbinfo SET next_note = 2147483644");
    Db db("stored.vdb", false);
    EXPECT_EQ(StoreDocumentStatus(db), NOERROR) << "the last note ID";
    EXPECT_EQ(StoreDocumentStatus(db), ERR_NOTE_IDS_EXHAUSTED);
}

// A note another connection changed after this one read its information
// opens as changed, and is not taken for a damaged one.
TEST_F(StoredDamageTest, ANoteChangedAfterItsInformationWasReadOpensAsChanged) {
    Db writer("stored.vdb");
    Db reader("stored.vdb", false);
    const NOTEID id = StoreDocument(writer, {{"Subject", "one"}});
    StoreDocument(writer, {{"Subject", "next"}});
    ASSERT_EQ(VDBDbGetNoteInfo(reader, id, nullptr, nullptr, nullptr), NOERROR);
    {
        Note note;
        ASSERT_EQ(note.Open(writer, id), NOERROR);
        ASSERT_EQ(AppendText(note, "Extra", "two"), NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    }
    Note note;
    ASSERT_EQ(note.Open(reader, id), NOERROR);
    EXPECT_EQ(ItemNames(note), (std::vector<std::string>{"Subject", "$UpdatedBy", "Extra"}));
    EXPECT_TRUE(DamagedNotes(reader).empty());
}

} // namespace
