// Large item values stored apart, in the object file beside the database:
// which values go there, that they read back byte for byte through every
// path that moves notes (replace, delete, note and database copies,
// compaction, replication), that their disk space comes back, that a file
// holding large values in their rows (as every file written before did)
// still reads, and that a damaged reference or damaged bytes answer the
// damaged status. Values written ahead of a store: the store names the bytes
// already written, and a copy no store takes comes back to the disk. Values
// the note holds only while they are used: read back whole wherever they are
// needed, kept where they lie by a store that did not change them, held on
// the disk while an open note can still read them, let go on request.
#include <sqlite3.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>

#include "core/crc32c.h"
#include "storage_fixture.h"

using namespace storagetest;

namespace {

// The smallest value (without its type word) that is stored apart.
constexpr size_t kThreshold = 16384;

int64_t DiskBytes(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_blocks) * 512 : 0;
}

// The Value field of the item's record (0 while the note does not hold the
// value).
DHANDLE RecordValue(NOTEHANDLE note, const std::string &name) {
    BLOCKID item{};
    if (VDBItemInfo(note, name.data(), WORD(name.size()), &item, nullptr, nullptr, nullptr) != NOERROR)
        return NULLHANDLE;
    ITEM_RECORD record{};
    std::memcpy(&record, OSLockBlock(item), sizeof record);
    OSUnlockBlock(item);
    return record.Value.pool;
}

// The value of the first item of the name (type word first) through its
// value BLOCKID, and the status of asking for it.
STATUS ReadItem(NOTEHANDLE note, const std::string &name, std::string *bytes) {
    BLOCKID value{};
    DWORD length = 0;
    bytes->clear();
    const STATUS status =
        VDBItemInfo(note, name.data(), WORD(name.size()), nullptr, nullptr, &value, &length);
    if (status == NOERROR)
        *bytes = ValueBytes(value, length);
    return status;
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
    // What opening the stored note and reading the item's value answers
    // (a value left unread by the open is checked when it is read).
    STATUS StoredStatus(DBHANDLE db, NOTEID id, const std::string &item) {
        Note note;
        std::string bytes;
        const STATUS status = note.Open(db, id);
        return status != NOERROR ? status : ReadItem(note, item, &bytes);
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

// The bytes a hex text (as SQLite's hex() gives it) spells.
std::string Unhex(const std::string &hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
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
    const std::string stamp = Unhex(modified);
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
        EXPECT_EQ(StoredStatus(db, id, "Body"), ERR_FILE_CORRUPT);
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
    EXPECT_EQ(StoredStatus(db, id, "Body"), ERR_FILE_CORRUPT);
    EXPECT_EQ(DamagedNotes(db), std::vector<DWORD>{id});
}

// A reference's sum: a CRC-32C, marked by the top bit of its length field;
// a reference without the mark (as earlier builds wrote every one) holds a
// zlib CRC-32 and is checked as such. A sum of the other way under either
// form is damage.
TEST_F(ApartValueTest, AReferenceSaysHowItsBytesAreSummed) {
    constexpr uint32_t kMark = 0x80000000u;
    const std::string body = Composite(40000, 60);
    const std::string data = body.substr(2);
    const uint32_t crc32c =
        folio::Crc32cUpdateBy(folio::Crc32cWay::kTable, 0xFFFFFFFFu, data.data(), data.size()) ^ 0xFFFFFFFFu;
    const uint32_t zlibCrc = static_cast<uint32_t>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(data.data()), uInt(data.size())));
    struct Case {
        const char *what;
        bool marked;
        bool zlibSum;
        bool sound;
    };
    const std::vector<Case> cases = {
        {"as written now", true, false, true},
        {"as earlier builds wrote it", false, true, true},
        {"unmarked, with a CRC-32C", false, false, false},
        {"marked, with a zlib CRC-32", true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(VDBDbCreateExtended("sums.vdb", 0, TRUE, 0, 0, 0), NOERROR);
        NOTEID id = 0;
        {
            Db db("sums.vdb", false);
            id = Store(db, {{"Body", body, 0}});
        }
        ASSERT_TRUE(Apart("sums.vdb", id, "Body"));
        const std::string row = " WHERE note = " + std::to_string(id) + " AND CAST(name AS TEXT) = 'Body'";
        const std::string where = " FROM items" + row;
        const std::string hex = Sql("sums.vdb", "SELECT hex(value)" + where);
        ASSERT_EQ(hex.size(), 32u);
        std::string reference = Unhex(hex);
        uint32_t length = 0, crc = 0;
        std::memcpy(&length, &reference[8], 4);
        std::memcpy(&crc, &reference[12], 4);
        // A store writes the marked form.
        EXPECT_EQ(length, data.size() | kMark);
        EXPECT_EQ(crc, crc32c);
        length = c.marked ? length : length & ~kMark;
        crc = c.zlibSum ? zlibCrc : crc32c;
        std::memcpy(&reference[8], &length, 4);
        std::memcpy(&reference[12], &crc, 4);
        // The row rewritten with its checksum over the new reference.
        const std::string position = Sql("sums.vdb", "SELECT position" + where);
        const std::string count =
            Sql("sums.vdb", "SELECT item_count FROM notes WHERE id = " + std::to_string(id));
        const std::string modified = Sql("sums.vdb", "SELECT hex(modified)" + where);
        const std::string stamp = Unhex(modified);
        const int64_t rowCrc = RowChecksum(id, std::stoll(position), std::stoll(count), "Body", 0,
                                           DATATYPE_COMPOSITE, stamp, reference + "apart");
        Sql("sums.vdb",
            "UPDATE items SET value = x'" + Hex(reference) + "', crc = " + std::to_string(rowCrc) + row);
        Db db("sums.vdb", false);
        if (c.sound) {
            EXPECT_TRUE(Stored(db, id, "Body") == body);
            // Stored again unchanged, the note keeps the reference as it is.
            {
                Note note;
                ASSERT_EQ(note.Open(db, id), NOERROR);
                EXPECT_EQ(VDBNoteUpdate(note, 0), NOERROR);
            }
            EXPECT_EQ(Sql("sums.vdb", "SELECT hex(value)" + where), Hex(reference));
            EXPECT_TRUE(Stored(db, id, "Body") == body);
        } else {
            EXPECT_EQ(StoredStatus(db, id, "Body"), ERR_FILE_CORRUPT);
            EXPECT_EQ(DamagedNotes(db), std::vector<DWORD>{id});
        }
    }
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

// A value written ahead is let go at once and hashed only when it is read
// back: read back unchanged, the store still names the bytes written ahead
// (nothing more goes to the object file); written into after the reading,
// the store writes the new bytes.
TEST_F(ApartValueTest, AValueWrittenAheadAndReadBackIsAdoptedOnlyWhileUnchanged) {
    const std::string body = Composite(60000, 75);
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change ? "written into" : "unchanged");
        ASSERT_EQ(VDBDbCreateExtended("readback.vdb", 0, TRUE, 0, 0, 0), NOERROR);
        std::string expected = body;
        NOTEID id = 0;
        {
            Db db("readback.vdb", false);
            Note note = Note::Create(db);
            ASSERT_EQ(AppendAhead(note, "Body", body), NOERROR);
            BLOCKID value{};
            ASSERT_EQ(VDBItemInfo(note, "Body", 4, nullptr, nullptr, &value, nullptr), NOERROR);
            char *p = static_cast<char *>(OSLockBlock(value));
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(std::string(p, body.size()) == body);
            if (change)
                expected[40000] = p[40000] ^= 0x33;
            OSUnlockBlock(value);
            const int64_t written = FileSize(Objects("readback.vdb"));
            ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
            EXPECT_EQ(FileSize(Objects("readback.vdb")) > written, change);
            id = note.ID();
        }
        Db reopened("readback.vdb", false);
        EXPECT_TRUE(Stored(reopened, id, "Body") == expected);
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

// Values written ahead one after another lie side by side in the object
// file: giving one back (its item deleted, the note closed unstored) takes
// none of its neighbours' bytes, and each handle's values stay its own.
TEST_F(ApartValueTest, ValuesWrittenAheadSideBySideGoBackOneByOne) {
    const std::vector<std::string> values = {Composite(40000, 120), Composite(60000, 121),
                                             Composite(20000, 122), Composite(50000, 123)};
    Db first("side.vdb");
    Db second("side.vdb", false);
    Note note = Note::Create(first);
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(AppendAhead(note, "Item" + std::to_string(i), values[i]), NOERROR);
    NOTEID otherID = 0;
    {
        // Another handle's values between them, and a note of this handle
        // that is never stored.
        Note other = Note::Create(second);
        ASSERT_EQ(AppendAhead(other, "Body", values[1]), NOERROR);
        ASSERT_EQ(VDBNoteUpdate(other, 0), NOERROR);
        otherID = other.ID();
        Note dropped = Note::Create(first);
        ASSERT_EQ(AppendAhead(dropped, "Body", values[2]), NOERROR);
    }
    ASSERT_EQ(VDBItemDelete(note, "Item1", 5), NOERROR);
    ASSERT_EQ(VDBItemDelete(note, "Item2", 5), NOERROR);
    ASSERT_EQ(AppendAhead(note, "Item2", values[3]), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    // 40,000, 50,000 and 50,000 bytes here and 60,000 there, on whole blocks.
    const int64_t kept = 40960 + 2 * 53248 + 61440;
    EXPECT_GE(DiskBytes(Objects("side.vdb")), kept);
    EXPECT_LE(DiskBytes(Objects("side.vdb")), kept + 4096);
    Db reopened("side.vdb", false);
    EXPECT_TRUE(Stored(reopened, note.ID(), "Item0") == values[0]);
    EXPECT_TRUE(Stored(reopened, note.ID(), "Item2") == values[3]);
    EXPECT_TRUE(Stored(reopened, note.ID(), "Item3") == values[3]);
    EXPECT_TRUE(Stored(reopened, otherID, "Body") == values[1]);
}

// ---- Values the note holds only while they are used --------------------------

// A value written ahead, and a value stored apart once its note is opened,
// are held as their references: the record's Value reads 0, the type and
// length are answered without reading them, and the first query of the
// value BLOCKID reads the bytes back. Values below the threshold (or of
// kinds kept in their rows) stay held.
TEST_F(ApartValueTest, LargeValuesAreHeldOnlyOnceTheyAreAskedFor) {
    const std::vector<ValueCase> cases = {
        {"one byte below the threshold", Composite(kThreshold - 1, 200), 0, false},
        {"at the threshold", Composite(kThreshold, 201), 0, true},
        {"the largest value", Composite(MAXITEMVALUE - 2, 202), 0, true},
        {"summary rich text", Composite(30000, 203), ITEM_SUMMARY, false},
    };
    Db db("held.vdb");
    Note note = Note::Create(db);
    for (size_t i = 0; i < cases.size(); ++i)
        ASSERT_EQ(AppendAhead(note, "Item" + std::to_string(i), cases[i].value, cases[i].flags), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    Note opened;
    ASSERT_EQ(opened.Open(db, note.ID()), NOERROR);
    for (const NOTEHANDLE h : {NOTEHANDLE(note), NOTEHANDLE(opened)}) {
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].what);
            const std::string name = "Item" + std::to_string(i);
            EXPECT_EQ(RecordValue(h, name) == NULLHANDLE, cases[i].apart);
            WORD type = 0;
            DWORD length = 0;
            ASSERT_EQ(VDBItemInfo(h, name.data(), WORD(name.size()), nullptr, &type, nullptr, &length),
                      NOERROR);
            EXPECT_EQ(type, DATATYPE_COMPOSITE);
            EXPECT_EQ(length, cases[i].value.size());
            EXPECT_EQ(RecordValue(h, name) == NULLHANDLE, cases[i].apart);
            std::string bytes;
            ASSERT_EQ(ReadItem(h, name, &bytes), NOERROR);
            EXPECT_TRUE(bytes == cases[i].value);
            EXPECT_NE(RecordValue(h, name), NULLHANDLE);
        }
    }
}

// A note of many large values written ahead holds no block for any of them.
TEST_F(ApartValueTest, ANoteOfValuesWrittenAheadHoldsNoneOfTheirBytes) {
    Db db("many.vdb");
    Note note = Note::Create(db);
    const size_t before = folio::MemBlockCount();
    for (uint32_t i = 0; i < 32; ++i)
        ASSERT_EQ(AppendAhead(note, "Part" + std::to_string(i), Composite(60000, 210 + i)), NOERROR);
    // One record block for each item, no value block.
    EXPECT_EQ(folio::MemBlockCount(), before + 32);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    // Opened: a record for each item, a value block only for the items the
    // store added (the list of writers).
    const size_t stored = folio::MemBlockCount();
    Note opened;
    ASSERT_EQ(opened.Open(db, note.ID()), NOERROR);
    const size_t others = ItemNames(opened).size() - 32;
    EXPECT_EQ(folio::MemBlockCount(), stored + 32 + 2 * others);
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_TRUE(Value(opened, "Part" + std::to_string(i)) == Composite(60000, 210 + i)) << i;
}

// Every way a caller can reach a value the note does not hold reads it back
// whole: copies of the item and of the note, a resize, a rename, a store
// into another database; the object file then holds exactly the stored
// values (nothing leaked, nothing given back twice).
TEST_F(ApartValueTest, ValuesNotHeldReadBackWhereverTheyAreUsed) {
    const std::string body = Composite(60000, 220);
    const int64_t oneValue = 61440;
    // Handles a case opens, closed with the case.
    struct Extra {
        std::unique_ptr<Db> db;
        std::unique_ptr<Note> note;
    };
    struct Case {
        const char *what;
        bool reopen; // acts on the stored note opened again instead of the new one
        // Acts on the note; answers the note and item whose value is checked
        // and the value it should hold.
        std::function<void(Extra &extra, DBHANDLE db, Note &note, NOTEHANDLE *check, std::string *name,
                           std::string *expected)>
            act;
    };
    const std::vector<Case> cases = {
        {"item copied into another note", true,
         [&](Extra &extra, DBHANDLE db, Note &note, NOTEHANDLE *check, std::string *name,
             std::string *expected) {
             extra.note = std::make_unique<Note>(Note::Create(db));
             Note &other = *extra.note;
             BLOCKID item{};
             EXPECT_EQ(VDBItemInfo(note, "Body", 4, &item, nullptr, nullptr, nullptr), NOERROR);
             EXPECT_EQ(VDBItemCopy(other, item), NOERROR);
             EXPECT_EQ(VDBNoteUpdate(other, 0), NOERROR);
             *check = other, *name = "Body", *expected = body;
         }},
        {"note copied", false,
         [&](Extra &extra, DBHANDLE, Note &note, NOTEHANDLE *check, std::string *name,
             std::string *expected) {
             NOTEHANDLE h = NULLHANDLE;
             EXPECT_EQ(VDBNoteCopy(note, &h), NOERROR);
             extra.note = std::make_unique<Note>(h);
             *check = *extra.note, *name = "Body", *expected = body;
         }},
        {"resized", true,
         [&](Extra &, DBHANDLE, Note &note, NOTEHANDLE *check, std::string *name, std::string *expected) {
             BLOCKID item{}, value{};
             EXPECT_EQ(VDBItemInfo(note, "Body", 4, &item, nullptr, nullptr, nullptr), NOERROR);
             EXPECT_EQ(VDBItemRealloc(item, &value, 30000), NOERROR);
             EXPECT_EQ(VDBNoteUpdate(note, 0), NOERROR);
             *check = note, *name = "Body", *expected = body.substr(0, 30000);
         }},
        {"renamed", true,
         [&](Extra &, DBHANDLE, Note &note, NOTEHANDLE *check, std::string *name, std::string *expected) {
             BLOCKID item{};
             EXPECT_EQ(VDBItemInfo(note, "Body", 4, &item, nullptr, nullptr, nullptr), NOERROR);
             EXPECT_EQ(VDBItemRenameByBLOCKID(note, item, "Picture", 7, nullptr), NOERROR);
             EXPECT_EQ(RecordValue(note, "Picture"), NULLHANDLE);
             EXPECT_EQ(VDBNoteUpdate(note, 0), NOERROR);
             *check = note, *name = "Picture", *expected = body;
         }},
        {"renamed while its record is locked", false,
         [&](Extra &, DBHANDLE, Note &note, NOTEHANDLE *check, std::string *name, std::string *expected) {
             BLOCKID item{};
             EXPECT_EQ(VDBItemInfo(note, "Body", 4, &item, nullptr, nullptr, nullptr), NOERROR);
             OSLockBlock(item);
             EXPECT_EQ(VDBItemRenameByBLOCKID(note, item, "Picture", 7, nullptr), NOERROR);
             OSUnlockBlock(item);
             EXPECT_EQ(VDBNoteUpdate(note, 0), NOERROR);
             *check = note, *name = "Picture", *expected = body;
         }},
        {"stored into another database", true,
         [&](Extra &extra, DBHANDLE, Note &note, NOTEHANDLE *check, std::string *name,
             std::string *expected) {
             extra.db = std::make_unique<Db>("otherfile.vdb");
             DBHANDLE h = *extra.db;
             EXPECT_EQ(VDBNoteSetInfo(note, NOTE_INFO_DB, &h), NOERROR);
             NOTEID none = 0;
             EXPECT_EQ(VDBNoteSetInfo(note, NOTE_INFO_ID, &none), NOERROR);
             EXPECT_EQ(VDBNoteUpdate(note, 0), NOERROR);
             extra.note = std::make_unique<Note>();
             EXPECT_EQ(extra.note->Open(*extra.db, note.ID()), NOERROR);
             *check = *extra.note, *name = "Body", *expected = body;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(VDBDbCreateExtended("used.vdb", 0, TRUE, 0, 0, 0), NOERROR);
        {
            Db db("used.vdb", false);
            Extra extra;
            Note note = Note::Create(db);
            ASSERT_EQ(AppendText(note, "Subject", "used"), NOERROR);
            ASSERT_EQ(AppendAhead(note, "Body", body), NOERROR);
            if (c.reopen) {
                ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
                const NOTEID id = note.ID();
                ASSERT_EQ(note.Open(db, id), NOERROR);
            }
            ASSERT_EQ(RecordValue(note, "Body"), NULLHANDLE);
            NOTEHANDLE check = NULLHANDLE;
            std::string name, expected;
            c.act(extra, db, note, &check, &name, &expected);
            EXPECT_TRUE(Value(check, name) == expected);
            const int64_t disk = DiskBytes(Objects("used.vdb"));
            EXPECT_LE(disk, 2 * oneValue);
        }
        // With every note closed the file holds the stored values only.
        const int64_t disk = DiskBytes(Objects("used.vdb"));
        Db db("used.vdb", false);
        const int64_t named =
            std::stoll(Sql("used.vdb", "SELECT count(*) FROM items WHERE (flags & 65536) != 0"));
        EXPECT_GE(disk, named * 32768);
        EXPECT_LE(disk, named * oneValue);
    }
}

// Storing a note again keeps the bytes of each large value that did not
// change, held or not: nothing more is written to the object file and
// nothing is given back. A value written into in place is written anew and
// its old bytes given back.
TEST_F(ApartValueTest, StoringAgainKeepsTheBytesOfUnchangedValues) {
    const std::string body = Composite(60000, 230), other = Composite(50000, 231);
    const int64_t twoValues = 61440 + 53248;
    Db db("again.vdb");
    Note note = Note::Create(db);
    ASSERT_EQ(AppendText(note, "Subject", "again"), NOERROR);
    ASSERT_EQ(AppendAhead(note, "Body", body), NOERROR);
    ASSERT_EQ(AppendValue(note, "Other", other), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    const NOTEID id = note.ID();
    const int64_t size = FileSize(Objects("again.vdb"));
    // The steps, each followed by a store; the object file keeps its size
    // until a value changes.
    struct Step {
        const char *what;
        std::function<void()> act;
        bool grows;
    };
    Note opened;
    std::string changed;
    const std::vector<Step> steps = {
        {"stored again", [] {}, false},
        {"another item changed", [&] { ASSERT_EQ(AppendText(note, "More", "text"), NOERROR); }, false},
        {"both values read, unchanged",
         [&] { EXPECT_TRUE(Value(note, "Body") == body && Value(note, "Other") == other); }, false},
        {"written into in place",
         [&] {
             BLOCKID value{};
             DWORD length = 0;
             ASSERT_EQ(VDBItemInfo(note, "Body", 4, nullptr, nullptr, &value, &length), NOERROR);
             char *p = static_cast<char *>(OSLockBlock(value));
             p[100] ^= 1;
             changed.assign(p, length);
             OSUnlockBlock(value);
         },
         true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        const int64_t before = FileSize(Objects("again.vdb"));
        step.act();
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
        EXPECT_EQ(FileSize(Objects("again.vdb")) > before, step.grows);
        EXPECT_EQ(DiskBytes(Objects("again.vdb")), twoValues);
    }
    // One value written anew in all.
    EXPECT_GT(FileSize(Objects("again.vdb")), size + 60000);
    EXPECT_LT(FileSize(Objects("again.vdb")), size + 2 * 60000);
    // Opened again (values not held): stores keep the bytes too.
    const int64_t before = FileSize(Objects("again.vdb"));
    ASSERT_EQ(opened.Open(db, id), NOERROR);
    ASSERT_EQ(AppendText(opened, "Later", "text"), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(opened, 0), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(opened, UPDATE_NOCOMMIT), NOERROR);
    EXPECT_EQ(FileSize(Objects("again.vdb")), before);
    EXPECT_EQ(DiskBytes(Objects("again.vdb")), twoValues);
    note.Close();
    opened.Close();
    EXPECT_TRUE(Stored(db, id, "Body") == changed);
    EXPECT_TRUE(Stored(db, id, "Other") == other);
    ASSERT_EQ(VDBNoteDelete(db, id, 0), NOERROR);
    EXPECT_EQ(DiskBytes(Objects("again.vdb")), 0);
}

// A note opened through one handle reads its large values lazily; another
// handle storing the note again (or deleting it) meanwhile gives the old
// bytes back only once the first note lets go of them, so the first note
// still reads the values it was opened with and can store them again.
TEST_F(ApartValueTest, AValueReadLazilyAfterAnotherHandleStoredTheNoteIsTheOneOpened) {
    const std::string body = Composite(60000, 240), newer = Composite(60000, 241);
    const int64_t oneValue = 61440;
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "stored again");
        ASSERT_EQ(VDBDbCreateExtended("lazy.vdb", 0, TRUE, 0, 0, 0), NOERROR);
        Db first("lazy.vdb", false), second("lazy.vdb", false);
        NOTEID id = Store(first, {{"Body", body, 0}});
        Note reader;
        ASSERT_EQ(reader.Open(first, id), NOERROR);
        {
            Note writer;
            ASSERT_EQ(writer.Open(second, id), NOERROR);
            ASSERT_EQ(VDBItemDelete(writer, "Body", 4), NOERROR);
            ASSERT_EQ(AppendValue(writer, "Body", newer), NOERROR);
            ASSERT_EQ(VDBNoteUpdate(writer, 0), NOERROR);
            writer.Close();
            if (deleted)
                ASSERT_EQ(VDBNoteDelete(second, id, 0), NOERROR);
        }
        EXPECT_EQ(DiskBytes(Objects("lazy.vdb")), (deleted ? 1 : 2) * oneValue);
        std::string bytes;
        EXPECT_EQ(ReadItem(reader, "Body", &bytes), NOERROR);
        EXPECT_TRUE(bytes == body);
        EXPECT_TRUE(DamagedNotes(first).empty());
        if (!deleted) {
            // Stored again through the first handle: its version wins, the
            // other's bytes go.
            BLOCKID item{};
            ASSERT_EQ(VDBItemInfo(reader, "Body", 4, &item, nullptr, nullptr, nullptr), NOERROR);
            ASSERT_EQ(VDBItemDropValue(reader, item), NOERROR);
            EXPECT_EQ(RecordValue(reader, "Body"), NULLHANDLE);
            // The bytes it was opened with are no stored row's any more:
            // the store writes them anew (naming them again would let a
            // later give-back take them), the other version's go at once.
            ASSERT_EQ(VDBNoteUpdate(reader, 0), NOERROR);
            EXPECT_EQ(DiskBytes(Objects("lazy.vdb")), oneValue);
            EXPECT_TRUE(Value(reader, "Body") == body);
            reader.Close();
            EXPECT_EQ(DiskBytes(Objects("lazy.vdb")), oneValue);
            EXPECT_TRUE(Stored(second, id, "Body") == body);
        } else {
            reader.Close();
            EXPECT_EQ(DiskBytes(Objects("lazy.vdb")), 0);
        }
    }
}

// Dropping a value: one the note can read back and that is unchanged lets
// go of its block (the old BLOCKID names nothing any more, and the next
// query reads equal bytes); any other is kept. Always NOERROR.
TEST_F(ApartValueTest, DroppingAValueLetsGoOnlyOfOneThatCanBeReadBack) {
    const std::string large = Composite(60000, 250), small = Composite(1000, 251);
    struct Case {
        const char *what;
        std::string value;
        bool ahead; // appended written ahead (else plain)
        bool store; // the note stored before the drop
        int change; // 0 none, 1 a byte written in place, 2 the block held locked
        bool dropped;
    };
    const std::vector<Case> cases = {
        {"written ahead", large, true, false, 0, true},
        {"written ahead and stored", large, true, true, 0, true},
        {"stored apart", large, false, true, 0, true},
        {"not stored yet", large, false, false, 0, false},
        {"small, stored in its row", small, false, true, 0, false},
        {"written into in place", large, true, true, 1, false},
        {"locked", large, true, true, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(VDBDbCreateExtended("drop.vdb", 0, TRUE, 0, 0, 0), NOERROR);
        Db db("drop.vdb", false);
        Note note = Note::Create(db);
        ASSERT_EQ(c.ahead ? AppendAhead(note, "Body", c.value) : AppendValue(note, "Body", c.value), NOERROR);
        if (c.store)
            ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
        BLOCKID item{}, value{};
        DWORD length = 0;
        ASSERT_EQ(VDBItemInfo(note, "Body", 4, &item, nullptr, &value, &length), NOERROR);
        std::string expected = c.value;
        char *locked = static_cast<char *>(OSLockBlock(value));
        ASSERT_NE(locked, nullptr);
        if (c.change == 1)
            expected[100] = locked[100] ^= 1;
        if (c.change != 2)
            OSUnlockBlock(value);
        EXPECT_EQ(VDBItemDropValue(note, item), NOERROR);
        if (c.change == 2)
            OSUnlockBlock(value);
        void *old = OSLockBlock(value);
        EXPECT_EQ(old == nullptr, c.dropped);
        if (old != nullptr)
            OSUnlockBlock(value);
        EXPECT_EQ(RecordValue(note, "Body") == NULLHANDLE, c.dropped);
        std::string bytes;
        ASSERT_EQ(ReadItem(note, "Body", &bytes), NOERROR);
        EXPECT_TRUE(bytes == expected);
    }
}

// After a store the note can let go of exactly the values stored apart,
// wherever they stand among values kept in their rows (before, between
// and after them), and reads each back whole.
TEST_F(ApartValueTest, AfterAStoreOnlyTheValuesStoredApartCanBeLetGo) {
    const std::string large = Composite(60000, 260), small = Composite(1000, 261);
    const std::vector<std::pair<const char *, bool>> items = {
        {"First", false}, {"Large1", true}, {"Middle", false}, {"Large2", true}, {"Last", false}};
    ASSERT_EQ(VDBDbCreateExtended("mixed.vdb", 0, TRUE, 0, 0, 0), NOERROR);
    Db db("mixed.vdb", false);
    Note note = Note::Create(db);
    for (const auto &item : items)
        ASSERT_EQ(AppendValue(note, item.first, item.second ? large : small), NOERROR);
    ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    for (const auto &item : items) {
        SCOPED_TRACE(item.first);
        BLOCKID block{};
        ASSERT_EQ(VDBItemInfo(note, item.first, WORD(strlen(item.first)), &block, nullptr, nullptr, nullptr),
                  NOERROR);
        EXPECT_EQ(VDBItemDropValue(note, block), NOERROR);
        EXPECT_EQ(RecordValue(note, item.first) == NULLHANDLE, item.second);
        std::string bytes;
        ASSERT_EQ(ReadItem(note, item.first, &bytes), NOERROR);
        EXPECT_TRUE(bytes == (item.second ? large : small));
    }
}

// Bytes of a value left unread that were damaged since the note was opened:
// asking for the value answers the damaged status (the note listed as
// damaged), the rest of the note stays usable, nothing crashes.
TEST_F(ApartValueTest, DamagedBytesOfAValueLeftUnreadAnswerFileDamaged) {
    const std::string body = Composite(40000, 260);
    Db db("lazydamage.vdb");
    const NOTEID id =
        Store(db, {{"Subject", TypeWord(DATATYPE_TEXT) + "damaged", ITEM_SUMMARY}, {"Body", body, 0}});
    Note note;
    ASSERT_EQ(note.Open(db, id), NOERROR);
    {
        std::string objects = ReadFile(Objects("lazydamage.vdb"));
        ASSERT_GE(objects.size(), 40000u);
        objects[20000] ^= 0x10;
        WriteFile(Objects("lazydamage.vdb"), objects);
    }
    std::string bytes;
    EXPECT_EQ(ReadItem(note, "Body", &bytes), ERR_FILE_CORRUPT);
    BLOCKID item{};
    ASSERT_EQ(VDBItemInfo(note, "Body", 4, &item, nullptr, nullptr, nullptr), NOERROR);
    EXPECT_EQ(VDBItemQuery(note, item, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), NOERROR);
    BLOCKID value{};
    EXPECT_EQ(VDBItemQuery(note, item, nullptr, 0, nullptr, nullptr, nullptr, &value, nullptr),
              ERR_FILE_CORRUPT);
    EXPECT_EQ(value.pool, NULLHANDLE);
    EXPECT_EQ(VDBItemRealloc(item, &value, 100), ERR_FILE_CORRUPT);
    NOTEHANDLE copy = NULLHANDLE;
    EXPECT_EQ(VDBNoteCopy(note, &copy), ERR_FILE_CORRUPT);
    EXPECT_EQ(DamagedNotes(db), std::vector<DWORD>{id});
    EXPECT_EQ(Value(note, "Subject"), TypeWord(DATATYPE_TEXT) + "damaged");
}

// A note's values lying one after another in the object file are read a
// run at a time: each reads back as stored whatever order they are asked
// for in, whatever this process writes between two of them (another
// note's values, the same note stored again through another handle) and
// with another note's values read in between.
TEST_F(ApartValueTest, ValuesReadOneAfterAnotherReadBackAsStored) {
    constexpr size_t kCount = 12; // more than one run of 256 kB
    std::vector<std::string> values;
    for (size_t i = 0; i < kCount; ++i)
        values.push_back(Composite(30000 + 997 * i, uint32_t(300 + i)));
    auto name = [](size_t i) { return "Item" + std::to_string(i); };
    auto storeNote = [&](DBHANDLE db) {
        Note note = Note::Create(db);
        for (size_t i = 0; i < kCount; ++i)
            EXPECT_EQ(AppendAhead(note, name(i), values[i]), NOERROR);
        EXPECT_EQ(VDBNoteUpdate(note, 0), NOERROR);
        return note.ID();
    };
    // A copy of the value through VDBItemCopyValue (the note keeps none).
    auto copied = [&](NOTEHANDLE note, size_t i) {
        BLOCKID item{};
        if (VDBItemInfo(note, name(i).data(), WORD(name(i).size()), &item, nullptr, nullptr, nullptr) !=
            NOERROR)
            return std::string("<no item>");
        std::string copy(values[i].size() + 10, '\0');
        DWORD length = 0;
        const STATUS status = VDBItemCopyValue(note, item, &copy[0], DWORD(copy.size()), &length);
        if (status != NOERROR)
            return "<" + std::to_string(status) + ">";
        copy.resize(length);
        return copy;
    };
    struct Case {
        const char *what;
        std::vector<size_t> order;
        // Done before the reading of the value at that step (by index into order).
        // (the database, the note read, another note of the same values, the step)
        std::function<void(DBHANDLE, NOTEID, NOTEID, size_t)> between;
    };
    const std::vector<size_t> forward = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const std::vector<Case> cases = {
        {"in file order", forward, nullptr},
        {"backwards", {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, nullptr},
        {"every other, then the rest", {0, 2, 4, 6, 8, 10, 1, 3, 5, 7, 9, 11}, nullptr},
        {"another note's large value stored between",
         forward,
         [&](DBHANDLE db, NOTEID, NOTEID, size_t step) {
             if (step % 3 == 1) {
                 Note other = Note::Create(db);
                 EXPECT_EQ(AppendValue(other, "Body", Composite(50000, uint32_t(400 + step))), NOERROR);
                 EXPECT_EQ(VDBNoteUpdate(other, 0), NOERROR);
             }
         }},
        {"the note stored again with new values between",
         forward,
         [&](DBHANDLE db, NOTEID id, NOTEID, size_t step) {
             if (step != 2)
                 return;
             Note again;
             ASSERT_EQ(again.Open(db, id), NOERROR);
             for (size_t i = 0; i < kCount; ++i) {
                 ASSERT_EQ(VDBItemDelete(again, name(i).data(), WORD(name(i).size())), NOERROR);
                 ASSERT_EQ(AppendAhead(again, name(i), Composite(30000, uint32_t(500 + i))), NOERROR);
             }
             ASSERT_EQ(VDBNoteUpdate(again, 0), NOERROR);
         }},
        {"another note's values read between",
         forward,
         [&](DBHANDLE db, NOTEID, NOTEID twin, size_t step) {
             Note other;
             ASSERT_EQ(other.Open(db, twin), NOERROR);
             EXPECT_TRUE(copied(other, (step + 5) % kCount) == values[(step + 5) % kCount]);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(VDBDbCreateExtended("runs.vdb", 0, TRUE, 0, 0, 0), NOERROR);
        Db db("runs.vdb", false);
        const NOTEID id = storeNote(db);
        const NOTEID twin = storeNote(db);
        Note note;
        ASSERT_EQ(note.Open(db, id), NOERROR);
        for (size_t step = 0; step < c.order.size(); ++step) {
            if (c.between)
                c.between(db, id, twin, step);
            const size_t i = c.order[step];
            EXPECT_TRUE(copied(note, i) == values[i]) << name(i);
        }
        // Held by the note from here on: read once more through the value.
        for (size_t i = 0; i < kCount; ++i)
            EXPECT_TRUE(Value(note, name(i)) == values[i]) << name(i);
    }
}

// A damaged value among values read a run at a time is still found
// damaged (and the note listed as such); the values around it read back.
TEST_F(ApartValueTest, ADamagedValueAmongValuesReadTogetherIsFoundDamaged) {
    constexpr size_t kCount = 6;
    std::vector<std::string> values;
    for (size_t i = 0; i < kCount; ++i)
        values.push_back(Composite(30000, uint32_t(600 + i)));
    Db db("rundamage.vdb");
    NOTEID id = 0;
    {
        Note note = Note::Create(db);
        for (size_t i = 0; i < kCount; ++i)
            ASSERT_EQ(AppendAhead(note, "Item" + std::to_string(i), values[i]), NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
        id = note.ID();
    }
    Note note;
    ASSERT_EQ(note.Open(db, id), NOERROR);
    {
        // A byte inside the third value: each takes 32 kB of the file.
        std::string objects = ReadFile(Objects("rundamage.vdb"));
        ASSERT_EQ(objects.size(), size_t(5 * 32768 + 30000));
        objects[2 * 32768 + 1000] ^= 0x10;
        WriteFile(Objects("rundamage.vdb"), objects);
    }
    std::string bytes;
    for (size_t i = 0; i < kCount; ++i) {
        const STATUS status = ReadItem(note, "Item" + std::to_string(i), &bytes);
        if (i == 2) {
            EXPECT_EQ(status, ERR_FILE_CORRUPT);
        } else {
            EXPECT_EQ(status, NOERROR) << i;
            EXPECT_TRUE(bytes == values[i]) << i;
        }
    }
    EXPECT_EQ(DamagedNotes(db), std::vector<DWORD>{id});
}

// Copying a value out leaves the note holding what it held: a value left
// unread is read back, checked and not kept; a held one is copied from its
// block and stays held. A buffer too small, a null buffer and damaged bytes
// answer their statuses.
TEST_F(ApartValueTest, CopyingAValueOutLeavesTheNoteHoldingWhatItHeld) {
    const std::string large = Composite(60000, 270), small = Composite(1000, 271);
    struct Case {
        const char *what;
        std::string value;
        bool reopen;        // the note stored and opened again (its large values unread)
        bool held;          // the note holds the value before and after
        bool ahead = false; // appended written ahead (and so let go of) instead
    };
    const std::vector<Case> cases = {
        {"stored apart, unread", large, true, false},
        {"not stored yet", large, false, true},
        {"small, in its row", small, true, true},
        {"written ahead, not stored yet", large, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(VDBDbCreateExtended("copyout.vdb", 0, TRUE, 0, 0, 0), NOERROR);
        Db db("copyout.vdb", false);
        Note created = Note::Create(db);
        ASSERT_EQ(c.ahead ? AppendAhead(created, "Body", c.value) : AppendValue(created, "Body", c.value),
                  NOERROR);
        Note opened;
        if (c.reopen) {
            ASSERT_EQ(VDBNoteUpdate(created, 0), NOERROR);
            ASSERT_EQ(opened.Open(db, created.ID()), NOERROR);
        }
        const NOTEHANDLE note = c.reopen ? NOTEHANDLE(opened) : NOTEHANDLE(created);
        BLOCKID item{};
        ASSERT_EQ(VDBItemInfo(note, "Body", 4, &item, nullptr, nullptr, nullptr), NOERROR);
        EXPECT_EQ(RecordValue(note, "Body") != NULLHANDLE, c.held);
        const size_t blocks = folio::MemBlockCount();
        std::string copy(c.value.size(), '\0');
        DWORD length = 0;
        ASSERT_EQ(VDBItemCopyValue(note, item, &copy[0], DWORD(copy.size()), &length), NOERROR);
        EXPECT_EQ(length, c.value.size());
        EXPECT_TRUE(copy == c.value);
        EXPECT_EQ(folio::MemBlockCount(), blocks);
        EXPECT_EQ(RecordValue(note, "Body") != NULLHANDLE, c.held);
        EXPECT_EQ(VDBItemCopyValue(note, item, &copy[0], DWORD(copy.size() - 1), &length),
                  ERR_BUFFER_TOO_SMALL);
        EXPECT_EQ(length, c.value.size());
        EXPECT_EQ(VDBItemCopyValue(note, item, nullptr, DWORD(copy.size()), nullptr), ERR_BAD_PARAMETER);
    }
    // Damaged bytes of a value left unread.
    Db db("copydamage.vdb");
    const NOTEID id = Store(db, {{"Body", large, 0}});
    {
        std::string objects = ReadFile(Objects("copydamage.vdb"));
        ASSERT_GE(objects.size(), 40000u);
        objects[20000] ^= 0x10;
        WriteFile(Objects("copydamage.vdb"), objects);
    }
    Note note;
    ASSERT_EQ(note.Open(db, id), NOERROR);
    BLOCKID item{};
    ASSERT_EQ(VDBItemInfo(note, "Body", 4, &item, nullptr, nullptr, nullptr), NOERROR);
    std::string copy(large.size(), '\0');
    EXPECT_EQ(VDBItemCopyValue(note, item, &copy[0], DWORD(copy.size()), nullptr), ERR_FILE_CORRUPT);
}

} // namespace
