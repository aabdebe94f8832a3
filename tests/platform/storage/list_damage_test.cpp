// A database's access list whose stored items do not read as a list: the
// store refuses to write one, and one already damaged in the file is
// answered by the list calls alone, so that its documents stay readable to
// those its entries name and a manager can store a new list.
#include <string>

#include "folio/acl.h"
#include "storage_fixture.h"

using namespace storagetest;

namespace {

class ListDamageTest : public StorageTest {
protected:
    // The file's list: the process's user manages it, nobody else has access.
    static void StoreList(DBHANDLE db) {
        DHANDLE acl = NULLHANDLE;
        ASSERT_EQ(NOERROR, VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, "CN=Test User/O=Example",
                                                      ACCLEVEL_NOACCESS, &acl));
        ASSERT_EQ(NOERROR, ACLSetPrivName(acl, ACL_FIRST_ROLE_SLOT, "Auditor"));
        ASSERT_EQ(NOERROR, VDBDbStoreACL(db, acl, 0, 0));
        OSMemFree(acl);
    }
    static NOTEID ListNote(DBHANDLE db) {
        NOTEID id = 0;
        EXPECT_EQ(NOERROR, VDBDbGetSpecialNoteID(db, NOTE_CLASS_DEFAULT | NOTE_CLASS_ACL, &id));
        return id;
    }
    // The value (after its type word) of the list note's first item of the name.
    static std::string Stored(DBHANDLE db, const char *name) {
        Note note;
        EXPECT_EQ(NOERROR, note.Open(db, ListNote(db)));
        const std::string value = Value(note, name);
        return value.size() >= 2 ? value.substr(2) : std::string();
    }
};

// Each value is one the list note cannot hold: VDBNoteUpdate refuses the
// note, and the stored list stays as it was.
TEST_F(ListDamageTest, TheStoreRefusesAListItCannotRead) {
    Db db("refused.vdb");
    StoreList(db);
    const std::string info = Stored(db, "$ACLInfo");
    const std::string entry = Stored(db, "$ACLEntry");
    ASSERT_FALSE(info.empty());
    std::string unterminated = info;
    unterminated[4 + 4 + ACL_MAX_NAME] = 'x'; // the administration server's last byte
    const struct {
        const char *what;
        const char *name;
        std::string value;
    } cases[] = {
        {"information cut to 13 bytes", "$ACLInfo", info.substr(0, 13)},
        {"information one byte long", "$ACLInfo", info + "x"},
        {"information of another version", "$ACLInfo", std::string("\x07\0\0\0", 4) + info.substr(4)},
        {"information whose name does not end in its field", "$ACLInfo", unterminated},
        {"default entry cut in its header", "$ACLEntry", entry.substr(0, 3)},
        {"no entry at all", "$ACLEntry", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Note note;
        ASSERT_EQ(NOERROR, note.Open(db, ListNote(db)));
        ASSERT_EQ(NOERROR, VDBItemDelete(note, c.name, WORD(strlen(c.name))));
        if (!c.value.empty() || std::string(c.name) == "$ACLInfo")
            ASSERT_EQ(NOERROR, VDBItemAppend(note, 0, c.name, WORD(strlen(c.name)), 0x0A40, c.value.data(),
                                             DWORD(c.value.size())));
        EXPECT_EQ(ERR_INVALID_VALUE, VDBNoteUpdate(note, 0));
        EXPECT_EQ(info, Stored(db, "$ACLInfo"));
        DHANDLE acl = NULLHANDLE;
        EXPECT_EQ(NOERROR, VDBDbReadACL(db, &acl));
        OSMemFree(acl);
    }
}

// "$ACLInfo" cut to 13 bytes in the file itself: the list calls answer the
// damage, the documents still open for the manager, and the manager stores
// a new list that reads again.
TEST_F(ListDamageTest, ADamagedListInTheFileIsAnsweredByTheListCallsOnly) {
    NOTEID doc = 0, list = 0;
    {
        Db db("damaged.vdb");
        StoreList(db);
        doc = StoreDocument(db, {{"Subject", "still readable"}});
        list = ListNote(db);
    }
    // A row of a file written before checksums: only the list's own reading
    // stops it.
    EXPECT_EQ(1, DamageInFile(Dir().File("damaged.vdb"), list,
                              "UPDATE items SET value = substr(value, 1, 13) WHERE note = NOTE AND "
                              "name = CAST('$ACLInfo' AS BLOB);"));
    Db db("damaged.vdb", false);
    Note note;
    EXPECT_EQ(NOERROR, note.Open(db, doc));
    EXPECT_EQ("still readable", Value(note, "Subject").substr(2));
    note.Close();
    EXPECT_NE(0u, StoreDocument(db, {{"Subject", "written after the damage"}}));
    DHANDLE acl = NULLHANDLE;
    EXPECT_EQ(ERR_FILE_CORRUPT, VDBDbReadACL(db, &acl));
    // The manager replaces it.
    StoreList(db);
    EXPECT_EQ(NOERROR, VDBDbReadACL(db, &acl));
    OSMemFree(acl);
}

} // namespace
