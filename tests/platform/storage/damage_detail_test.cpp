// A damaged note is named: the status detail of ERR_FILE_CORRUPT, and so the
// text a program of the library reads, carries the database file and the
// note ID.
#include <sqlite3.h>

#include <cstdio>

#include "kvtest.h"
#include "storage_fixture.h"

using namespace storagetest;

namespace {

// Changes rows of a database file the way only SQL can.
void DamageRows(const std::string &file, const std::string &sql) {
    sqlite3 *conn = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &conn), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(conn);
    sqlite3_close(conn);
}

std::string Hex(NOTEID id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(id));
    return text;
}

std::string Detail(STATUS status) {
    char detail[1024];
    WORD length = OSGetStatusDetail(status, detail, sizeof detail);
    return std::string(detail, length);
}

class DamageDetailTest : public StorageTest {};

// A damaged header row and a damaged item row each name their note.
TEST_F(DamageDetailTest, DamagedNoteIsNamedWithItsDatabase) {
    NOTEID header = 0, item = 0;
    {
        Db db("named.vdb");
        header = StoreDocument(db, {{"Subject", "header"}});
        item = StoreDocument(db, {{"Subject", "item"}});
    }
    DamageRows(Dir().File("named.vdb"),
               "UPDATE notes SET flags = flags + 1 WHERE id = " + std::to_string(header) +
                   "; UPDATE items SET flags = flags + 1 WHERE note = " + std::to_string(item) + ";");
    Db db("named.vdb", false);
    for (NOTEID id : {header, item}) {
        Note note;
        ASSERT_EQ(note.Open(db, id), ERR_FILE_CORRUPT);
        const std::string detail = Detail(ERR_FILE_CORRUPT);
        EXPECT_NE(detail.find("named.vdb\""), std::string::npos) << detail;
        EXPECT_NE(detail.find("note ID " + Hex(id)), std::string::npos) << detail;
    }
    // The next call forgets it.
    Note sound;
    EXPECT_EQ(sound.Open(db, NOTEID(0x7FF0)), ERR_NOTE_NOT_FOUND);
    EXPECT_EQ(Detail(ERR_FILE_CORRUPT), "");
}

class LibraryDamageDetailTest : public kvtest::SessionTest {};

// The library hands the platform's status on, and its text names the
// database and the note.
TEST_F(LibraryDamageDetailTest, MessageTextNamesDatabaseAndNote) {
    NOTEID id = 0;
    {
        Db db("library.vdb");
        id = StoreDocument(db, {{"Subject", "damaged"}});
    }
    DamageRows(DataDir().File("library.vdb"),
               "UPDATE notes SET flags = flags + 1 WHERE id = " + std::to_string(id));
    KVDatabase db;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase("library.vdb", &db));
    ASSERT_EQ(KVNOERROR, db.Open());
    KVSTATUS status = KVNOERROR;
    try {
        KVDocument doc;
        db.GetDocument(id, &doc);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    ASSERT_EQ(KVMakeKVSTATUS(ERR_FILE_CORRUPT), status);
    char text[512];
    KVGetErrorMessageText(status, text, sizeof text);
    EXPECT_NE(std::string(text).find("library.vdb\", note ID " + Hex(id)), std::string::npos) << text;
}

} // namespace
