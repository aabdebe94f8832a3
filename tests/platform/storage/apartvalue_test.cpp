// Large item values stored apart, in the object file beside the database:
// which values go there, that they read back byte for byte through every
// path that moves notes (replace, delete, note and database copies,
// compaction, replication), that their disk space comes back, that a file
// holding large values in their rows (as every file written before did)
// still reads, and that a damaged reference or damaged bytes answer the
// damaged status. Values written ahead of a store: the store names the bytes
// already written, and a copy no store takes comes back to the disk.
#include <sqlite3.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>

#include "storage_fixture.h"

using namespace storagetest;

namespace {

// The smallest value (without its type word) that is stored apart.
constexpr size_t kThreshold = 16384;

std::string Content(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    std::mt19937 random(seed);
    for (char &c : out)
        c = static_cast<char>(random());
    return out;
}

int64_t DiskBytes(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_blocks) * 512 : 0;
}

// A value, the flags of its item, and whether a store puts it apart.
struct ValueCase {
    const char *what;
    std::string value;
    WORD flags;
    bool apart;
};

class ApartValueTest : public StorageTest {
protected:
    std::string Path(const std::string &name) const { return Dir().File(name); }
    std::string Objects(const std::string &name) const { return Path(name) + "-objects"; }

    // Runs SQL on the file with SQLite itself; the first column of the
    // first row of the last statement, "" when none.
    std::string Sql(const std::string &name, const std::string &sql) {
        sqlite3 *conn = nullptr;
        EXPECT_EQ(sqlite3_open(Path(name).c_str(), &conn), SQLITE_OK);
        std::string first;
        auto take = [](void *out, int n, char **values, char **) {
            auto *text = static_cast<std::string *>(out);
            if (text->empty() && n > 0 && values[0] != nullptr)
                *text = values[0];
            return 0;
        };
        EXPECT_EQ(sqlite3_exec(conn, sql.c_str(), take, &first, nullptr), SQLITE_OK) << sqlite3_errmsg(conn);
        sqlite3_close(conn);
        return first;
    }
    // Whether the note's item of the name is stored apart.
    bool Apart(const std::string &db, NOTEID id, const std::string &item) {
        return Sql(db, "SELECT flags & 65536 FROM items WHERE note = " + std::to_string(id) +
                           " AND CAST(name AS TEXT) = '" + item + "'") != "0";
    }
    // A stored document with the items (name, value with its type word, flags).
    NOTEID Store(DBHANDLE db, const std::vector<std::tuple<std::string, std::string, WORD>> &items) {
        Note note = Note::Create(db);
        for (const auto &[name, value, flags] : items)
            EXPECT_EQ(AppendValue(note, name, value, flags), NOERROR) << name;
        EXPECT_EQ(VDBNoteUpdate(note, 0), NOERROR);
        return note.ID();
    }
    // The value (type word first) of the item in the stored note, "<status>"
    // when the note does not open.
    std::string Stored(DBHANDLE db, NOTEID id, const std::string &item) {
        Note note;
        const STATUS status = note.Open(db, id);
        return status == NOERROR ? Value(note, item) : "<" + std::to_string(status) + ">";
    }
    // Each case, stored as item "Item<index>" of the note, reads back whole
    // after a reopen, apart or in its row as the case says.
    void ExpectReadBack(const std::string &file, NOTEID id, const std::vector<ValueCase> &cases) {
        Db db(file, false);
        Note note;
        ASSERT_EQ(note.Open(db, id), NOERROR);
        for (size_t i = 0; i < cases.size(); ++i) {
            const std::string name = "Item" + std::to_string(i);
            EXPECT_EQ(Apart(file, id, name), cases[i].apart) << cases[i].what;
            EXPECT_TRUE(Value(note, name) == cases[i].value) << cases[i].what;
        }
    }
    std::vector<DWORD> DamagedNotes(DBHANDLE db) {
        DWORD count = 0;
        DHANDLE table = NULLHANDLE;
        EXPECT_EQ(VDBDbGetDamagedNoteTable(db, &count, &table), NOERROR);
        std::vector<DWORD> ids = TableIDs(table);
        IDDestroyTable(table);
        return ids;
    }
};

std::string Composite(size_t length, uint32_t seed) {
    return TypeWord(DATATYPE_COMPOSITE) + Content(length, seed);
}

// Which values go apart, by size around the threshold, type and flags; each
// reads back as it was stored.
TEST_F(ApartValueTest, LargeValuesAreStoredApartAndReadBackWhole) {
    std::string textList = TypeWord(DATATYPE_TEXT_LIST);
    const WORD count = 1, length = 20000;
    textList.append(reinterpret_cast<const char *>(&count), 2)
        .append(reinterpret_cast<const char *>(&length), 2);
    textList += std::string(length, 'n');
    const std::vector<ValueCase> cases = {
        {"small rich text", Composite(100, 1), 0, false},
        {"one byte below the threshold", Composite(kThreshold - 1, 2), 0, false},
        {"at the threshold", Composite(kThreshold, 3), 0, true},
        {"one byte above", Composite(kThreshold + 1, 4), ITEM_SIGN, true},
        {"the largest value", Composite(MAXITEMVALUE - 2, 5), 0, true},
        {"an opaque type", TypeWord(0x0700) + Content(30000, 6), 0, true},
        {"text", TypeWord(DATATYPE_TEXT) + std::string(30000, 't'), 0, false},
        {"a text list", textList, 0, false},
        {"summary rich text", Composite(30000, 7), ITEM_SUMMARY, false},
    };
    NOTEID id = 0;
    {
        Db db("apart.vdb");
        std::vector<std::tuple<std::string, std::string, WORD>> items;
        for (size_t i = 0; i < cases.size(); ++i)
            items.emplace_back("Item" + std::to_string(i), cases[i].value, cases[i].flags);
        id = Store(db, items);
    }
    ExpectReadBack("apart.vdb", id, cases);
}

// A store with delay commit keeps a few large values in their rows (a
// sync of the object file would cost more than it saves) and stores them
// apart once they come to a megabyte; both read back whole.
TEST_F(ApartValueTest, DelayedStoresPutValuesApartOnlyWhenTheyAreMany) {
    Db db("delayed.vdb");
    for (const size_t count : {1u, 16u, 18u}) {
        Note note = Note::Create(db);
        std::vector<std::string> values;
        for (uint32_t i = 0; i < count; ++i) {
            values.push_back(Composite(60000, 60 + i));
            ASSERT_EQ(AppendValue(note, "Part" + std::to_string(i), values.back()), NOERROR);
        }
        ASSERT_EQ(VDBNoteUpdate(note, UPDATE_NOCOMMIT), NOERROR);
        const bool apart = count * 60000 >= (1u << 20);
        Note again;
        ASSERT_EQ(again.Open(db, note.ID()), NOERROR);
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(Apart("delayed.vdb", note.ID(), "Part" + std::to_string(i)), apart) << count;
            EXPECT_TRUE(Value(again, "Part" + std::to_string(i)) == values[i]) << count;
        }
    }
}

// Replacing a large value, deleting its item and deleting its note give
// its bytes back to the disk; the values left read as stored.
TEST_F(ApartValueTest, ReplacedAndDeletedValuesGiveTheirSpaceBack) {
    Db db("space.vdb");
    const std::string kept = Composite(60000, 10);
    Note note = Note::Create(db);
    ASSERT_EQ(AppendValue(note, "Kept", kept), NOERROR);
    ASSERT_EQ(AppendValue(note, "Body", Composite(60000, 11)), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    const NOTEID id = note.ID();
    const int64_t stored = DiskBytes(Objects("space.vdb"));
    EXPECT_GE(stored, 120000);
    // Twenty replacements: the disk holds the last version only.
    std::string body;
    for (uint32_t round = 0; round < 20; ++round) {
        body = Composite(60000, 100 + round);
        ASSERT_EQ(VDBItemDelete(note, "Body", 4), NOERROR);
        ASSERT_EQ(AppendValue(note, "Body", body), NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    }
    EXPECT_LE(DiskBytes(Objects("space.vdb")), stored + 2 * 4096);
    EXPECT_TRUE(Stored(db, id, "Body") == body);
    EXPECT_TRUE(Stored(db, id, "Kept") == kept);
    // The item deleted: its bytes go; the other value stays.
    ASSERT_EQ(VDBItemDelete(note, "Body", 4), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    EXPECT_LE(DiskBytes(Objects("space.vdb")), stored - 50000);
    EXPECT_EQ(Stored(db, id, "Body"), "");
    EXPECT_TRUE(Stored(db, id, "Kept") == kept);
    // The note deleted: nothing is left.
    note.Close();
    ASSERT_EQ(VDBNoteDelete(db, id, 0), NOERROR);
    EXPECT_LE(DiskBytes(Objects("space.vdb")), 2 * 4096);
}

// Copies of a note, of the database and of a replica, and a compaction,
// carry large values byte for byte; the copies read them from their own
// object files.
TEST_F(ApartValueTest, CopiesCompactionAndReplicationCarryTheValues) {
    const std::string body = Composite(50000, 20), second = Composite(40000, 21);
    NOTEID id = 0;
    {
        Db db("source.vdb");
        id = Store(db, {{"Subject", TypeWord(DATATYPE_TEXT) + "picture", ITEM_SUMMARY},
                        {"Body", body, 0},
                        {"Second", second, 0}});
    }
    // A copy of the database (and a replica), then the source removed.
    DBHANDLE copy = NULLHANDLE;
    ASSERT_EQ(VDBDbCreateAndCopy("source.vdb", "copy.vdb", NOTE_CLASS_ALL, 0, 0, &copy), NOERROR);
    VDBDbClose(copy);
    ASSERT_EQ(VDBDbCreateAndCopy("source.vdb", "replica.vdb", NOTE_CLASS_ALL, 0, DBCOPY_REPLICA, &copy),
              NOERROR);
    VDBDbClose(copy);
    NOTEID copied = 0;
    {
        Db source("source.vdb", false);
        Db other("other.vdb");
        ASSERT_EQ(VDBDbCopyNote(source, nullptr, nullptr, id, other, nullptr, nullptr, &copied, nullptr),
                  NOERROR);
        // A new version, replicated into the replica below.
        Note note;
        ASSERT_EQ(note.Open(source, id), NOERROR);
        ASSERT_EQ(VDBItemDelete(note, "Second", 6), NOERROR);
        ASSERT_EQ(AppendValue(note, "Second", Composite(40000, 22)), NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    }
    REPLSERVSTATS stats{};
    ASSERT_EQ(ReplicateWithServerExt(nullptr, "", REPL_OPTION_DEFAULT, 0, nullptr, nullptr, &stats), NOERROR);
    ASSERT_EQ(VDBDbCompact("copy.vdb", 0, nullptr), NOERROR);
    const std::string source = ReadFile(Objects("source.vdb"));
    fs::remove(Path("source.vdb"));
    fs::remove(Objects("source.vdb"));
    {
        Db db("copy.vdb", false);
        EXPECT_TRUE(Stored(db, id, "Body") == body);
        EXPECT_TRUE(Stored(db, id, "Second") == second);
        EXPECT_TRUE(Apart("copy.vdb", id, "Body"));
    }
    {
        Db db("other.vdb", false);
        EXPECT_TRUE(Stored(db, copied, "Body") == body);
        EXPECT_TRUE(Apart("other.vdb", copied, "Body"));
    }
    {
        Db db("replica.vdb", false);
        EXPECT_TRUE(Stored(db, id, "Body") == body);
        EXPECT_TRUE(Stored(db, id, "Second") == Composite(40000, 22));
    }
    EXPECT_FALSE(source.empty());
}

// The row's checksum as every build writes it (a CRC-32 seeded with the
// note, position, item count and name length, over the name, flags, type,
// modification time and value), so that a row can be written in the form
// earlier builds gave a large value: in the row itself.
int64_t RowChecksum(NOTEID note, int64_t position, int64_t count, const std::string &name, WORD flags,
                    WORD type, const std::string &modified, const std::string &value) {
    uLong crc =
        static_cast<uint32_t>(note ^ static_cast<uint32_t>(position) << 16 ^
                              static_cast<uint32_t>(count) << 8 ^ static_cast<uint32_t>(name.size()) << 24);
    std::string bytes = name;
    bytes.append(reinterpret_cast<const char *>(&flags), 2).append(reinterpret_cast<const char *>(&type), 2);
    bytes += modified + value;
    return static_cast<int64_t>(
        crc32(crc, reinterpret_cast<const Bytef *>(bytes.data()), uInt(bytes.size())));
}

std::string Hex(const std::string &bytes) {
    std::string hex;
    char two[3];
    for (unsigned char c : bytes) {
        snprintf(two, sizeof two, "%02X", c);
        hex += two;
    }
    return hex;
}

// A file whose large values are in their rows (written before values went
// apart) reads, updates and copies as before, and its values move apart
// when their note is stored again.
TEST_F(ApartValueTest, FilesWithLargeValuesInTheirRowsStillRead) {
    const std::string body = Composite(50000, 30);
    NOTEID id = 0;
    {
        Db db("old.vdb");
        id = Store(db, {{"Body", body, 0}});
    }
    // The row rewritten in the earlier form, with its checksum.
    const std::string position =
        Sql("old.vdb", "SELECT position FROM items WHERE CAST(name AS TEXT) = 'Body'");
    const std::string count = Sql("old.vdb", "SELECT item_count FROM notes WHERE id = " + std::to_string(id));
    const std::string modified =
        Sql("old.vdb", "SELECT hex(modified) FROM items WHERE CAST(name AS TEXT) = 'Body'");
    std::string stamp;
    for (size_t i = 0; i + 1 < modified.size(); i += 2)
        stamp += static_cast<char>(std::stoi(modified.substr(i, 2), nullptr, 16));
    const int64_t crc = RowChecksum(id, std::stoll(position), std::stoll(count), "Body", 0,
                                    DATATYPE_COMPOSITE, stamp, body.substr(2));
    Sql("old.vdb", "UPDATE items SET flags = 0, value = x'" + Hex(body.substr(2)) +
                       "', crc = " + std::to_string(crc) + " WHERE CAST(name AS TEXT) = 'Body'");
    fs::remove(Objects("old.vdb"));
    ASSERT_FALSE(Apart("old.vdb", id, "Body"));
    {
        Db db("old.vdb", false);
        EXPECT_TRUE(Stored(db, id, "Body") == body);
        EXPECT_TRUE(DamagedNotes(db).empty());
        DBHANDLE copy = NULLHANDLE;
        ASSERT_EQ(VDBDbCreateAndCopy("old.vdb", "copy.vdb", NOTE_CLASS_ALL, 0, 0, &copy), NOERROR);
        VDBDbClose(copy);
        // Stored again: the value goes apart.
        Note note;
        ASSERT_EQ(note.Open(db, id), NOERROR);
        ASSERT_EQ(AppendText(note, "Touched", "yes"), NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    }
    EXPECT_TRUE(Apart("old.vdb", id, "Body"));
    Db db("old.vdb", false);
    EXPECT_TRUE(Stored(db, id, "Body") == body);
    Db copy("copy.vdb", false);
    EXPECT_TRUE(Stored(copy, id, "Body") == body);
}

// A damaged reference, damaged bytes or a lost object file answer the
// damaged status for that note only (listed among the damaged notes); the
// note can still be deleted, and a copy of the file refuses it.
TEST_F(ApartValueTest, DamagedReferencesAndBytesAnswerFileDamaged) {
    struct Case {
        const char *what;
        std::string sql;      // run on the file (@ stands for the note ID)
        bool truncateObjects; // the object file cut short
    };
    const std::vector<Case> cases = {
        {"reference pointing elsewhere",
         "UPDATE items SET value = x'00000001000000000000010000000000' "
         "WHERE note = @ AND CAST(name AS TEXT) = 'Body'",
         false},
        {"reference cut short",
         "UPDATE items SET value = substr(value, 1, 8) WHERE note = @ AND CAST(name AS TEXT) = 'Body'",
         false},
        {"mark taken away",
         "UPDATE items SET flags = flags & 65535 WHERE note = @ AND CAST(name AS TEXT) = 'Body'", false},
        {"mark given to a value in its row",
         "UPDATE items SET flags = flags | 65536 WHERE note = @ AND "
         "CAST(name AS TEXT) = 'Subject'",
         false},
        {"object file cut short", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NOTEID id = 0, other = 0;
        ASSERT_EQ(VDBDbCreateExtended("damaged.vdb", 0, TRUE, 0, 0, 0), NOERROR);
        const std::string body = Composite(40000, 40);
        {
            Db db("damaged.vdb", false);
            id = Store(db,
                       {{"Subject", TypeWord(DATATYPE_TEXT) + "damaged", ITEM_SUMMARY}, {"Body", body, 0}});
            other = Store(db, {{"Body", Composite(40000, 41), 0}});
        }
        std::string sql = c.sql;
        for (size_t at; (at = sql.find('@')) != std::string::npos;)
            sql.replace(at, 1, std::to_string(id));
        if (!sql.empty())
            Sql("damaged.vdb", sql);
        if (c.truncateObjects)
            fs::resize_file(Objects("damaged.vdb"), 20000); // the first value's bytes cut
        Db db("damaged.vdb", false);
        Note note;
        EXPECT_EQ(note.Open(db, id), ERR_FILE_CORRUPT);
        EXPECT_EQ(DamagedNotes(db), std::vector<DWORD>{id});
        if (!c.truncateObjects) {
            EXPECT_TRUE(Stored(db, other, "Body") == Composite(40000, 41));
        }
        DBHANDLE copy = NULLHANDLE;
        EXPECT_EQ(VDBDbCreateAndCopy("damaged.vdb", "copy.vdb", NOTE_CLASS_ALL, 0, 0, &copy),
                  ERR_FILE_CORRUPT);
        EXPECT_FALSE(fs::exists(Path("copy.vdb")));
        EXPECT_EQ(VDBNoteDelete(db, id, 0), NOERROR);
        if (!c.truncateObjects) {
            EXPECT_TRUE(Stored(db, other, "Body") == Composite(40000, 41));
        }
    }
}

// Bytes in the object file changed under a value: the value's own checksum
// finds it.
TEST_F(ApartValueTest, ChangedBytesOfAValueAnswerFileDamaged) {
    NOTEID id = 0;
    {
        Db db("bytes.vdb");
        id = Store(db, {{"Body", Composite(40000, 50), 0}});
    }
    {
        std::string objects = ReadFile(Objects("bytes.vdb"));
        ASSERT_GE(objects.size(), 40000u);
        objects[12345] ^= 0x10;
        WriteFile(Objects("bytes.vdb"), objects);
    }
    Db db("bytes.vdb", false);
    EXPECT_EQ(Stored(db, id, "Body"), "<" + std::to_string(ERR_FILE_CORRUPT) + ">");
    EXPECT_EQ(DamagedNotes(db), std::vector<DWORD>{id});
}

// ---- Values written ahead of the store --------------------------------------

// Appends an item whose value (type word first) is written ahead when it is
// large enough.
STATUS AppendAhead(NOTEHANDLE note, const std::string &name, const std::string &value, WORD flags = 0) {
    const DHANDLE block = Block(value);
    const STATUS status = VDBItemAppendWrittenAhead(note, flags, name.data(), WORD(name.size()), Bid(block),
                                                    DWORD(value.size()), nullptr);
    if (status != NOERROR)
        OSMemFree(block);
    return status;
}

int64_t FileSize(const std::string &path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : int64_t(size);
}

// Around the threshold and by type and flags: a value that a store puts
// apart is written at its append, and the store then writes nothing more
// to the object file, synced or delayed; every value reads back as it was.
TEST_F(ApartValueTest, ValuesWrittenAheadAreStoredWhereTheyWereWritten) {
    // (apart: written ahead, and so stored apart)
    const std::vector<ValueCase> cases = {
        {"one byte below the threshold", Composite(kThreshold - 1, 60), 0, false},
        {"at the threshold", Composite(kThreshold, 61), 0, true},
        {"the largest value", Composite(MAXITEMVALUE - 2, 62), 0, true},
        {"text", TypeWord(DATATYPE_TEXT) + std::string(30000, 't'), 0, false},
        {"summary rich text", Composite(30000, 63), ITEM_SUMMARY, false},
    };
    for (const WORD updateFlags : {WORD(0), WORD(UPDATE_NOCOMMIT)}) {
        SCOPED_TRACE(updateFlags);
        ASSERT_EQ(VDBDbCreateExtended("ahead.vdb", 0, TRUE, 0, 0, 0), NOERROR);
        NOTEID id = 0;
        {
            Db db("ahead.vdb", false);
            Note note = Note::Create(db);
            for (size_t i = 0; i < cases.size(); ++i) {
                const int64_t before = FileSize(Objects("ahead.vdb"));
                ASSERT_EQ(AppendAhead(note, "Item" + std::to_string(i), cases[i].value, cases[i].flags),
                          NOERROR);
                EXPECT_EQ(FileSize(Objects("ahead.vdb")) > before, cases[i].apart) << cases[i].what;
            }
            const int64_t written = FileSize(Objects("ahead.vdb"));
            ASSERT_EQ(VDBNoteUpdate(note, updateFlags), NOERROR);
            EXPECT_EQ(FileSize(Objects("ahead.vdb")), written);
            id = note.ID();
        }
        ExpectReadBack("ahead.vdb", id, cases);
    }
}

// Whatever becomes of a note after a value was written ahead, the store
// names the copy or the copy comes back to the disk, once: the stored value
// reads back and the object file holds exactly the stored values.
TEST_F(ApartValueTest, AValueWrittenAheadIsAdoptedOrGivenBackNeverLeaked) {
    const std::string body = Composite(60000, 70), other = Composite(60000, 71);
    const int64_t oneValue = 61440; // 60,002 bytes on whole 4 kB blocks
    struct Outcome {
        std::string body;  // the value the file should hold ("": none)
        NOTEID stored = 0; // the note holding it (0: the note's own ID)
        bool dbClosed = false;
    };
    struct Case {
        const char *what;
        // What happens to the note (Body written ahead, not yet stored)
        // before it is closed.
        std::function<Outcome(DBHANDLE db, Note &note)> act;
    };
    auto update = [](NOTEHANDLE note) { EXPECT_EQ(VDBNoteUpdate(note, 0), NOERROR); };
    const std::vector<Case> cases = {
        {"stored",
         [&](DBHANDLE, Note &note) {
             update(note);
             return Outcome{body};
         }},
        {"stored twice",
         [&](DBHANDLE, Note &note) {
             update(note);
             update(note);
             return Outcome{body};
         }},
        {"closed unstored", [&](DBHANDLE, Note &) { return Outcome{}; }},
        {"its database closed first",
         [&](DBHANDLE db, Note &) {
             VDBDbClose(db);
             return Outcome{"", 0, true};
         }},
        {"the item deleted, then stored",
         [&](DBHANDLE, Note &note) {
             EXPECT_EQ(VDBItemDelete(note, "Body", 4), NOERROR);
             update(note);
             return Outcome{};
         }},
        {"its value replaced, then stored",
         [&](DBHANDLE, Note &note) {
             EXPECT_EQ(VDBItemDelete(note, "Body", 4), NOERROR);
             EXPECT_EQ(AppendValue(note, "Body", other), NOERROR);
             update(note);
             return Outcome{other};
         }},
        {"written into in place, then stored",
         [&](DBHANDLE, Note &note) {
             BLOCKID value{};
             EXPECT_EQ(VDBItemInfo(note, "Body", 4, nullptr, nullptr, &value, nullptr), NOERROR);
             char *p = static_cast<char *>(OSLockBlock(value));
             p[30000] ^= 0x55;
             std::string changed(p, body.size());
             OSUnlockBlock(value);
             update(note);
             return Outcome{changed};
         }},
        {"renamed while its record is locked, then stored",
         [&](DBHANDLE, Note &note) {
             BLOCKID item{};
             EXPECT_EQ(VDBItemInfo(note, "Body", 4, &item, nullptr, nullptr, nullptr), NOERROR);
             OSLockBlock(item);
             BLOCKID renamed{};
             EXPECT_EQ(VDBItemRenameByBLOCKID(note, item, "Text", 4, &renamed), NOERROR);
             EXPECT_EQ(VDBItemRenameByBLOCKID(note, renamed, "Body", 4, &renamed), NOERROR);
             OSUnlockBlock(item);
             update(note);
             return Outcome{body};
         }},
        {"moved to another handle on the file, then stored",
         [&](DBHANDLE, Note &note) {
             DBHANDLE other = NULLHANDLE;
             EXPECT_EQ(VDBDbOpen("lifecycle.vdb", &other), NOERROR);
             EXPECT_EQ(VDBNoteSetInfo(note, NOTE_INFO_DB, &other), NOERROR);
             update(note);
             VDBDbClose(other);
             return Outcome{body};
         }},
        {"copied, the copy stored",
         [&](DBHANDLE, Note &note) {
             NOTEHANDLE copy = NULLHANDLE;
             EXPECT_EQ(VDBNoteCopy(note, &copy), NOERROR);
             update(copy);
             Outcome outcome{body};
             VDBNoteGetInfo(copy, NOTE_INFO_ID, &outcome.stored);
             VDBNoteClose(copy);
             return outcome;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(VDBDbCreateExtended("lifecycle.vdb", 0, TRUE, 0, 0, 0), NOERROR);
        DBHANDLE db = NULLHANDLE;
        ASSERT_EQ(VDBDbOpen("lifecycle.vdb", &db), NOERROR);
        Outcome outcome;
        {
            Note note = Note::Create(db);
            ASSERT_EQ(AppendText(note, "Subject", "ahead"), NOERROR);
            ASSERT_EQ(AppendAhead(note, "Body", body), NOERROR);
            EXPECT_GE(DiskBytes(Objects("lifecycle.vdb")), oneValue);
            outcome = c.act(db, note);
            if (outcome.stored == 0)
                outcome.stored = note.ID();
        }
        // Measured while the database is still open: its connection gives
        // back on closing whatever is left, which must not be needed.
        const int64_t disk = DiskBytes(Objects("lifecycle.vdb"));
        if (!outcome.dbClosed)
            VDBDbClose(db);
        if (outcome.body.empty()) {
            EXPECT_LE(disk, 4096);
            continue;
        }
        EXPECT_GE(disk, oneValue);
        EXPECT_LE(disk, oneValue + 4096);
        Db reopened("lifecycle.vdb", false);
        EXPECT_TRUE(Stored(reopened, outcome.stored, "Body") == outcome.body);
    }
}

// A store that fails after naming a value written ahead (the file's size
// limit reached by the values it writes itself) leaves the copy to the
// note: a later store adopts it, closing the note gives it back.
TEST_F(ApartValueTest, AFailedStoreLeavesTheValueWrittenAheadToTheNote) {
    const std::string body = Composite(60000, 80);
    for (const bool storeAgain : {true, false}) {
        SCOPED_TRACE(storeAgain ? "stored again" : "closed");
        ASSERT_EQ(VDBDbCreateExtended("full.vdb", 0, TRUE, DBCREATE_MAX_SIZE, 0, DWORD(1) << 20), NOERROR);
        Db db("full.vdb", false);
        NOTEID id = 0;
        {
            Note note = Note::Create(db);
            ASSERT_EQ(AppendAhead(note, "Body", body), NOERROR);
            for (int i = 0; i < 20; ++i)
                ASSERT_EQ(AppendValue(note, "More", Composite(60000, 81 + i)), NOERROR);
            ASSERT_EQ(VDBNoteUpdate(note, 0), ERR_DB_FULL);
            if (storeAgain) {
                ASSERT_EQ(VDBItemDelete(note, "More", 4), NOERROR);
                ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
                id = note.ID();
            }
        }
        const int64_t disk = DiskBytes(Objects("full.vdb"));
        if (!storeAgain) {
            EXPECT_LE(disk, 4096);
            continue;
        }
        EXPECT_GE(disk, 61440);
        EXPECT_LE(disk, 61440 + 4096);
        EXPECT_TRUE(Stored(db, id, "Body") == body);
    }
}

// Giving a value's blocks back never reaches into bytes handed out after
// it: an attachment stored next keeps every byte when the value goes.
TEST_F(ApartValueTest, AnAttachmentAfterAValueKeepsItsBytesWhenTheValueGoes) {
    const std::string file = Content((1u << 20) + 50000, 90);
    WriteFile(Path("in.bin"), file);
    Db db("neighbour.vdb");
    Note note = Note::Create(db);
    ASSERT_EQ(AppendValue(note, "Body", Composite(40000, 91)), NOERROR); // ends inside a block
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    ASSERT_EQ(VDBNoteAttachFile(note, "$FILE", 5, Path("in.bin").c_str(), "in.bin", 0), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    ASSERT_EQ(VDBItemDelete(note, "Body", 4), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    BLOCKID item{};
    ASSERT_EQ(VDBItemInfo(note, "$FILE", 5, &item, nullptr, nullptr, nullptr), NOERROR);
    ASSERT_EQ(VDBNoteExtractFile(note, item, Path("out.bin").c_str(), nullptr), NOERROR);
    EXPECT_TRUE(ReadFile(Path("out.bin")) == file);
}

// Bytes written ahead through one handle are never handed to another:
// values stored through a second handle on the file between the write and
// the store leave both notes whole.
TEST_F(ApartValueTest, OtherWritersBetweenTheWriteAheadAndTheStoreTakeOtherBytes) {
    const std::string ahead = Composite(50000, 110), other = Composite(50000, 111);
    Db first("shared.vdb");
    Db second("shared.vdb", false);
    Note note = Note::Create(first);
    ASSERT_EQ(AppendAhead(note, "Body", ahead), NOERROR);
    const NOTEID otherID = Store(second, {{"Body", other, 0}});
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    EXPECT_TRUE(Stored(second, note.ID(), "Body") == ahead);
    EXPECT_TRUE(Stored(first, otherID, "Body") == other);
    EXPECT_GE(DiskBytes(Objects("shared.vdb")), 2 * 50000);
}

} // namespace
