// Helpers of the storage tests: a started platform on a fresh data
// directory, handles that close themselves, and small item helpers.
//
// StorageTest fails a test that leaves memory blocks behind (an open note, a
// value block, an ID table), so every test proves it frees what it takes.
#ifndef TESTS_STORAGE_FIXTURE_H
#define TESTS_STORAGE_FIXTURE_H

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/memory.h"
#include "folio/formula.h"
#include "folio/idtable.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"

namespace storagetest {

namespace fs = std::filesystem;

// A fresh directory with a folio.ini; removed with its contents at the end.
class DataDir {
public:
    explicit DataDir(const std::string &extraIni = "") {
        std::string pattern = (fs::temp_directory_path() / "storage-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        std::ofstream(Ini()) << "UserName=CN=Test User/O=Example\n" << extraIni;
    }
    ~DataDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    DataDir(const DataDir &) = delete;
    DataDir &operator=(const DataDir &) = delete;

    const std::string &Path() const { return path_; }
    std::string Ini() const { return path_ + "/folio.ini"; }
    std::string File(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::make_unique<DataDir>(ExtraIni());
        ASSERT_EQ(FolioInitIni(dir_->Ini().c_str()), NOERROR);
        blocks_ = folio::MemBlockCount();
    }
    void TearDown() override {
        EXPECT_EQ(folio::MemBlockCount(), blocks_) << "memory blocks were left behind";
        EXPECT_EQ(FolioTerm(), NOERROR);
        dir_.reset();
    }
    virtual std::string ExtraIni() const { return ""; }

    const DataDir &Dir() const { return *dir_; }

private:
    std::unique_ptr<DataDir> dir_;
    size_t blocks_ = 0;
};

// Runs SQL on a database file as only a tool outside the engine can: the
// rows changed by its last statement, or -1 when it does not run.
inline int RunSql(const std::string &path, const std::string &sql) {
    sqlite3 *conn = nullptr;
    int changed = -1;
    if (sqlite3_open(path.c_str(), &conn) == SQLITE_OK &&
        sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
        changed = sqlite3_changes(conn);
    else
        ADD_FAILURE() << sqlite3_errmsg(conn);
    sqlite3_close(conn);
    return changed;
}

// A number SQL reads from a database file (-1 when it reads none).
inline int64_t SqlNumber(const std::string &path, const std::string &sql) {
    sqlite3 *conn = nullptr;
    sqlite3_stmt *statement = nullptr;
    int64_t value = -1;
    if (sqlite3_open(path.c_str(), &conn) == SQLITE_OK &&
        sqlite3_prepare_v2(conn, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(conn);
    return value;
}

// Damages the stored note of the file at path as only SQL can: marks the
// file one of an earlier version (whose rows go unchecked), drops the note's
// checksums, then runs damage, in which "NOTE" stands for the note's ID.
// Answers the rows the damage changed, or -1 when it does not run.
inline int DamageInFile(const std::string &path, NOTEID note, std::string damage) {
    const std::string id = std::to_string(note);
    for (size_t at = damage.find("NOTE"); at != std::string::npos; at = damage.find("NOTE", at + id.size()))
        damage.replace(at, 4, id);
    const std::string sql = "PRAGMA user_version = 2;"
                            "UPDATE notes SET crc = NULL, item_count = NULL WHERE id = " +
                            id + ";UPDATE items SET crc = NULL WHERE note = " + id + ";" + damage;
    return RunSql(path, sql);
}

// A database handle, created (when asked) and opened, closed at the end.
class Db {
public:
    explicit Db(const std::string &path, bool create = true) {
        if (create && VDBDbCreateExtended(path.c_str(), 0, FALSE, 0, 0, 0) != NOERROR)
            throw std::runtime_error("cannot create " + path);
        if (VDBDbOpen(path.c_str(), &handle_) != NOERROR)
            throw std::runtime_error("cannot open " + path);
    }
    ~Db() { VDBDbClose(handle_); }
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;
    operator DBHANDLE() const { return handle_; }

private:
    DBHANDLE handle_ = NULLHANDLE;
};

// A new database "a.vdb" in the directory and its replica "sub/b.vdb".
inline void MakeReplicaPair(const DataDir &dir) {
    Db a("a.vdb");
    fs::create_directory(dir.File("sub"));
    DBHANDLE b = NULLHANDLE;
    ASSERT_EQ(VDBDbCreateAndCopy("a.vdb", "sub/b.vdb", NOTE_CLASS_ALL, 0, DBCOPY_REPLICA, &b), NOERROR);
    VDBDbClose(b);
}

// A note handle closed at the end (0 when the open failed).
class Note {
public:
    Note() = default;
    explicit Note(NOTEHANDLE handle) : handle_(handle) {}
    ~Note() { Close(); }
    Note(const Note &) = delete;
    Note &operator=(const Note &) = delete;
    static Note Create(DBHANDLE db) {
        NOTEHANDLE h = NULLHANDLE;
        if (VDBNoteCreate(db, &h) != NOERROR)
            throw std::runtime_error("VDBNoteCreate failed");
        return Note(h);
    }
    Note(Note &&other) noexcept : handle_(other.handle_) { other.handle_ = NULLHANDLE; }
    STATUS Open(DBHANDLE db, NOTEID id, WORD flags = 0) {
        Close();
        return VDBNoteOpen(db, id, flags, &handle_);
    }
    void Close() {
        if (handle_ != NULLHANDLE)
            VDBNoteClose(handle_);
        handle_ = NULLHANDLE;
    }
    operator NOTEHANDLE() const { return handle_; }
    NOTEID ID() const {
        NOTEID id = 0;
        VDBNoteGetInfo(handle_, NOTE_INFO_ID, &id);
        return id;
    }

private:
    NOTEHANDLE handle_ = NULLHANDLE;
};

inline STATUS AppendText(NOTEHANDLE note, const std::string &name, const std::string &text,
                         WORD flags = ITEM_SUMMARY) {
    return VDBItemAppend(note, flags, name.data(), WORD(name.size()), DATATYPE_TEXT, text.data(),
                         DWORD(text.size()));
}

inline STATUS AppendNumber(NOTEHANDLE note, const std::string &name, double value,
                           WORD flags = ITEM_SUMMARY) {
    return VDBItemAppend(note, flags, name.data(), WORD(name.size()), DATATYPE_NUMBER, &value, sizeof value);
}

// A value block holding the bytes (type word first).
inline DHANDLE Block(const std::string &bytes) {
    DHANDLE h = NULLHANDLE;
    if (OSMemAlloc(0, DWORD(bytes.size()), &h) != NOERROR)
        throw std::runtime_error("OSMemAlloc failed");
    std::memcpy(OSLockObject(h), bytes.data(), bytes.size());
    OSUnlockObject(h);
    return h;
}

inline std::string TypeWord(WORD type) {
    return std::string(reinterpret_cast<const char *>(&type), 2);
}

inline BLOCKID Bid(DHANDLE pool, WORD block = 0) {
    BLOCKID id{};
    id.pool = pool;
    id.block = block;
    return id;
}

// The bytes of a value (type word first), read through its BLOCKID.
inline std::string ValueBytes(BLOCKID value, DWORD length) {
    const char *p = static_cast<const char *>(OSLockBlock(value));
    if (p == nullptr)
        return "<unreadable>";
    std::string bytes(p, length);
    OSUnlockBlock(value);
    return bytes;
}

// The value of the first item of the name, type word first ("" when absent).
inline std::string Value(NOTEHANDLE note, const std::string &name) {
    BLOCKID item, value;
    WORD type = 0;
    DWORD length = 0;
    if (VDBItemInfo(note, name.data(), WORD(name.size()), &item, &type, &value, &length) != NOERROR)
        return "";
    return ValueBytes(value, length);
}

using Items = std::vector<std::pair<std::string, std::string>>; // name, value with its type word

// Every item of an open note, in order.
inline Items Contents(NOTEHANDLE note) {
    Items items;
    BLOCKID item, value;
    DWORD length = 0;
    for (STATUS s = VDBItemInfo(note, nullptr, 0, &item, nullptr, &value, &length); s == NOERROR;
         s = VDBItemInfoNext(note, item, nullptr, 0, &item, nullptr, &value, &length)) {
        char name[256];
        WORD nameLength = 0;
        VDBItemQuery(note, item, name, sizeof name, &nameLength, nullptr, nullptr, nullptr, nullptr);
        items.emplace_back(std::string(name, nameLength), ValueBytes(value, length));
    }
    return items;
}

// The items other than "$UpdatedBy", the list of writers that every store
// of a document keeps up to date.
inline Items WithoutWriters(Items items) {
    items.erase(std::remove_if(items.begin(), items.end(),
                               [](const auto &item) { return item.first == "$UpdatedBy"; }),
                items.end());
    return items;
}

// The value (type word first) of a "$UpdatedBy" naming one writer.
inline std::string OneWriter(const std::string &name) {
    const WORD words[] = {DATATYPE_TEXT_LIST, 1, WORD(name.size())};
    return std::string(reinterpret_cast<const char *>(words), sizeof words) + name;
}

// Appends an item whose value (type word first) is given whole.
inline STATUS AppendValue(NOTEHANDLE note, const std::string &name, const std::string &value,
                          WORD flags = 0) {
    WORD type = 0;
    std::memcpy(&type, value.data(), sizeof type);
    return VDBItemAppend(note, flags, name.data(), WORD(name.size()), type, value.data() + 2,
                         DWORD(value.size() - 2));
}

// The note's item names in order.
inline std::vector<std::string> ItemNames(NOTEHANDLE note) {
    std::vector<std::string> names;
    BLOCKID item;
    STATUS status = VDBItemInfo(note, nullptr, 0, &item, nullptr, nullptr, nullptr);
    while (status == NOERROR) {
        char name[256];
        WORD length = 0;
        VDBItemQuery(note, item, name, sizeof name, &length, nullptr, nullptr, nullptr, nullptr);
        names.emplace_back(name, length);
        status = VDBItemInfoNext(note, item, nullptr, 0, &item, nullptr, nullptr, nullptr);
    }
    return names;
}

// A stored document with text items, its note ID returned.
inline NOTEID StoreDocument(DBHANDLE db, const std::vector<std::pair<std::string, std::string>> &items,
                            WORD noteClass = NOTE_CLASS_DOCUMENT, WORD updateFlags = 0) {
    Note note = Note::Create(db);
    VDBNoteSetInfo(note, NOTE_INFO_CLASS, &noteClass);
    for (const auto &[name, text] : items)
        if (AppendText(note, name, text) != NOERROR)
            throw std::runtime_error("append failed");
    if (VDBNoteUpdate(note, updateFlags) != NOERROR)
        throw std::runtime_error("update failed");
    return note.ID();
}

// Compiled formula code in a block (freed by the caller with OSMemFree).
inline DHANDLE Compile(const std::string &text) {
    DHANDLE code = NULLHANDLE;
    WORD length = 0;
    if (VDBFormulaCompile(nullptr, 0, text.data(), WORD(text.size()), &code, &length, nullptr, nullptr,
                          nullptr, nullptr, nullptr) != NOERROR)
        throw std::runtime_error("cannot compile " + text);
    return code;
}

// The bytes of a formula's compiled code.
inline std::string Code(const std::string &text) {
    DHANDLE code = NULLHANDLE;
    WORD length = 0;
    if (VDBFormulaCompile(nullptr, 0, text.data(), WORD(text.size()), &code, &length, nullptr, nullptr,
                          nullptr, nullptr, nullptr) != NOERROR)
        throw std::runtime_error("cannot compile " + text);
    std::string bytes(static_cast<const char *>(OSLockObject(code)), length);
    OSUnlockObject(code);
    OSMemFree(code);
    return bytes;
}

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The page size a database file's header gives (bytes 16-17, big-endian; 1
// stands for 65,536), or 0 for bytes too short to hold a header.
inline size_t PageSizeOf(const std::string &file) {
    if (file.size() < 100)
        return 0;
    const size_t size =
        size_t(static_cast<unsigned char>(file[16])) << 8 | static_cast<unsigned char>(file[17]);
    return size == 1 ? 65536 : size;
}

// Bytes in which a chunk read from the wrong place shows: no two offsets of
// which repeat within a file.
inline std::string Content(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    std::mt19937 random(seed);
    for (size_t i = 0; i < size; i += 4) {
        const uint32_t word = random();
        std::memcpy(&out[i], &word, std::min<size_t>(4, size - i));
    }
    return out;
}

// The object of the note's last "$FILE" and its item; 0 when it has none.
inline DWORD FileObject(NOTEHANDLE note, BLOCKID *item) {
    BLOCKID value{};
    DWORD length = 0;
    if (VDBItemInfo(note, "$FILE", 5, item, nullptr, &value, &length) != NOERROR ||
        length < 2 + sizeof(FILEOBJECT))
        return 0;
    FILEOBJECT object;
    std::memcpy(&object, static_cast<const char *>(OSLockBlock(value)) + 2, sizeof object);
    OSUnlockBlock(value);
    return object.Header.RRV;
}

// Starts a child process that runs body with the writing end of a pipe and
// never returns; *readEnd is the reading end. Answers the child's process
// ID, or -1. No database connection may be open across the fork.
inline pid_t ForkWithPipe(const std::function<void(int writeEnd)> &body, int *readEnd) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        body(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    if (child < 0)
        close(fds[0]);
    *readEnd = fds[0];
    return child;
}

// The IDs of an ID table, ascending.
inline std::vector<DWORD> TableIDs(DHANDLE table) {
    std::vector<DWORD> ids;
    DWORD id = 0;
    for (BOOL more = IDScan(table, TRUE, &id); more; more = IDScan(table, FALSE, &id))
        ids.push_back(id);
    return ids;
}

} // namespace storagetest

#endif
