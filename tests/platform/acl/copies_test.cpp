// A copy is its copier's writing: an agent or a list note copied into a
// file names whoever copied it as its last writer, so the agent runs there
// with no more than the copier's rights and the list makes the copier its
// file's governor. The names are sealed with the copy, and damage in the
// source still fails it.
#include <sqlite3.h>

#include "acl_fixture.h"
#include "acl_support.h"

namespace {

using namespace acltest;

// The entries of a note's "$UpdatedBy" ("<unread>" when the note does not
// open).
std::vector<std::string> Writers(DBHANDLE db, NOTEID id) {
    Note note;
    if (note.Open(db, id) != NOERROR)
        return {"<unread>"};
    std::vector<std::string> names;
    const WORD count = VDBItemGetTextListEntries(note, "$UpdatedBy");
    for (WORD i = 0; i < count; ++i) {
        char name[256] = {};
        VDBItemGetTextListEntry(note, "$UpdatedBy", i, name, sizeof name - 1);
        names.push_back(name);
    }
    return names;
}

int Exec(const std::string &path, const std::string &sql) {
    sqlite3 *conn = nullptr;
    int rc = sqlite3_open(path.c_str(), &conn);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(conn);
    return rc;
}

class CopiesTest : public StorageTest {
protected:
    // The administrator's database: an agent of his, and his list, in which
    // the process's identity and Ann design.
    void SetUp() override {
        StorageTest::SetUp();
        source_ = Dir().File("source.vdb");
        ASSERT_EQ(NOERROR, VDBDbCreateExtended(source_.c_str(), 0, FALSE, 0, 0, 0));
        DBHANDLE admin = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(source_, kAdmin, &admin));
        ASSERT_EQ(NOERROR, aclsupport::StoreAgentNote(admin, "His", "", NOTE_CLASS_FILTER, &agent_));
        ASSERT_EQ(NOERROR, StoreList(admin, ACCLEVEL_NOACCESS,
                                     {{kAdmin, ACCLEVEL_MANAGER, 0, {}},
                                      {kOwner, ACCLEVEL_DESIGNER, 0, {}},
                                      {kAnn, ACCLEVEL_DESIGNER, 0, {}}}));
        ASSERT_EQ(NOERROR, VDBDbGetSpecialNoteID(admin, NOTE_CLASS_ACL, &list_));
        VDBDbClose(admin);
    }

    std::string source_;
    NOTEID agent_ = 0, list_ = 0;
};

TEST_F(CopiesTest, AWholeCopyNamesTheIdentityInItsAgentsAndListAndSealsThem) {
    for (const DWORD flags : {DWORD(0), DWORD(DBCOPY_REPLICA)}) {
        SCOPED_TRACE(flags);
        const std::string target = Dir().File(flags ? "replica.vdb" : "copy.vdb");
        DBHANDLE copy = NULLHANDLE;
        ASSERT_EQ(NOERROR, VDBDbCreateAndCopy(source_.c_str(), target.c_str(), NOTE_CLASS_ALL, 0,
                                              flags | DBCOPY_NO_FULLTEXT, &copy));
        // The copy keeps note IDs.
        EXPECT_EQ(Writers(copy, agent_), (std::vector<std::string>{kAdmin, kOwner}));
        EXPECT_EQ(Writers(copy, list_), (std::vector<std::string>{kOwner}));
        VDBDbClose(copy);
        // The source stays his.
        DBHANDLE admin = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(source_, kAdmin, &admin));
        EXPECT_EQ(Writers(admin, agent_), (std::vector<std::string>{kAdmin}));
        EXPECT_EQ(Writers(admin, list_), (std::vector<std::string>{kAdmin}));
        VDBDbClose(admin);
        // The names written are sealed: changing them in the file is damage.
        ASSERT_EQ(SQLITE_OK,
                  Exec(target, "UPDATE items SET value = CAST('x' AS BLOB) WHERE note = " +
                                   std::to_string(agent_) + " AND name = CAST('$UpdatedBy' AS BLOB)"));
        Db db(target, false);
        Note note;
        EXPECT_EQ(note.Open(db, agent_), ERR_FILE_CORRUPT);
    }
}

TEST_F(CopiesTest, ACopiedNoteNamesTheTargetHandlesUser) {
    const std::string target = Dir().File("target.vdb");
    ASSERT_EQ(NOERROR, VDBDbCreateExtended(target.c_str(), 0, FALSE, 0, 0, 0));
    const struct {
        const char *name;
        NOTEID *id;
        std::vector<std::string> writers;
    } cases[] = {
        {"agent", &agent_, {kAdmin, kAnn}},
        {"list", &list_, {kAnn}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DBHANDLE from = NULLHANDLE, to = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(source_, kAnn, &from));
        ASSERT_EQ(NOERROR, OpenAs(target, kAnn, &to));
        NOTEID copied = 0;
        ASSERT_EQ(NOERROR,
                  VDBDbCopyNote(from, nullptr, nullptr, *c.id, to, nullptr, nullptr, &copied, nullptr));
        EXPECT_EQ(Writers(to, copied), c.writers);
        VDBDbClose(from);
        VDBDbClose(to);
    }
}

TEST_F(CopiesTest, ADamagedAgentStillFailsAWholeCopy) {
    ASSERT_EQ(SQLITE_OK,
              Exec(source_, "UPDATE items SET value = CAST('x' AS BLOB) WHERE note = " +
                                std::to_string(agent_) + " AND name = CAST('$UpdatedBy' AS BLOB)"));
    DBHANDLE copy = NULLHANDLE;
    EXPECT_EQ(ERR_FILE_CORRUPT, VDBDbCreateAndCopy(source_.c_str(), Dir().File("copy.vdb").c_str(),
                                                   NOTE_CLASS_ALL, 0, DBCOPY_NO_FULLTEXT, &copy));
    EXPECT_FALSE(fs::exists(Dir().File("copy.vdb")));
}

} // namespace
