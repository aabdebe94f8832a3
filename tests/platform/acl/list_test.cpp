// The in-memory list's changes: entries updated, renamed and removed,
// privilege slots named and freed, the flags word and the administration
// server, and all of it kept by a store and read back, also past another
// process's long write.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>

#include "../storage/storage_fixture.h"
#include "folio/acl.h"

namespace {

using namespace storagetest;

// Checks each list call by its status and by enumerating the list afresh: Entries copies what the
// enumeration callback reports into a map of Seen values keyed by name. ListTest gives each test a
// list of three entries (the default one, Ann and Bob) and frees it afterwards. Tests that need a
// file store that list and read it back through a second handle, which they free themselves.
struct Seen {
    WORD level;
    WORD flags;
    ACL_PRIVILEGES privileges;
};

// The map travels through the untyped param because a lambda that captures nothing can serve as
// the callback. Privileges are copied by value during the call, so a snapshot stays valid after
// the list changes or is freed.
std::map<std::string, Seen> Entries(DHANDLE acl) {
    std::map<std::string, Seen> seen;
    EXPECT_EQ(
        NOERROR,
        ACLEnumEntries(
            acl,
            [](void *param, char *name, WORD level, ACL_PRIVILEGES *privileges, WORD flags) {
                (*static_cast<std::map<std::string, Seen> *>(param))[name] = {level, flags, *privileges};
            },
            &seen));
    return seen;
}

class ListTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        ASSERT_EQ(NOERROR,
                  VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, nullptr, ACCLEVEL_READER, &acl_));
        ASSERT_EQ(NOERROR, ACLAddEntry(acl_, "CN=Ann/O=Example", ACCLEVEL_AUTHOR, nullptr, 0x1800));
        ASSERT_EQ(NOERROR, ACLAddEntry(acl_, "CN=Bob/O=Example", ACCLEVEL_EDITOR, nullptr, 0));
    }
    void TearDown() override {
        OSMemFree(acl_);
        StorageTest::TearDown();
    }
    // Owned by the fixture: a test that needs a freed handle makes its own, since TearDown frees
    // this one.
    DHANDLE acl_ = NULLHANDLE;
};

TEST_F(ListTest, UpdateChangesOnlyWhatItsFlagsNameAndChecksEverythingFirst) {
    // The level argument is 0 but only ACL_UPDATE_FLAGS is set, so Ann must stay an author. The
    // lower-case name finds her entry, which keeps its listed spelling.
    EXPECT_EQ(NOERROR,
              ACLUpdateEntry(acl_, "cn=ann/o=example", ACL_UPDATE_FLAGS, nullptr, 0, nullptr, 0x1808));
    EXPECT_EQ(Entries(acl_)["CN=Ann/O=Example"].flags, 0x1808);
    EXPECT_EQ(Entries(acl_)["CN=Ann/O=Example"].level, ACCLEVEL_AUTHOR);
    // A null name is the default entry, and so is its listed name.
    EXPECT_EQ(NOERROR,
              ACLUpdateEntry(acl_, nullptr, ACL_UPDATE_LEVEL, nullptr, ACCLEVEL_NOACCESS, nullptr, 0));
    EXPECT_EQ(NOERROR, ACLUpdateEntry(acl_, "-Default-", ACL_UPDATE_FLAGS, nullptr, 0, nullptr, 0x0200));
    EXPECT_EQ(Entries(acl_)["-Default-"].level, ACCLEVEL_NOACCESS);
    // The null name set the level and "-Default-" the flags; both showing here proves that the two
    // spellings reach one entry.
    EXPECT_EQ(Entries(acl_)["-Default-"].flags, 0x0200);

    // Rename, then level and flags written under the new name.
    EXPECT_EQ(NOERROR,
              ACLUpdateEntry(acl_, "CN=Ann/O=Example", ACL_UPDATE_NAME, "CN=Anna/O=Example", 0, nullptr, 0));
    EXPECT_EQ(NOERROR, ACLUpdateEntry(acl_, "CN=Anna/O=Example", ACL_UPDATE_LEVEL | ACL_UPDATE_FLAGS, nullptr,
                                      ACCLEVEL_DESIGNER, nullptr, 0));
    // Absence is tested with count, because [] on the map would add a zeroed Seen for a missing
    // name.
    EXPECT_EQ(Entries(acl_).count("CN=Ann/O=Example"), 0u);
    EXPECT_EQ(Entries(acl_)["CN=Anna/O=Example"].level, ACCLEVEL_DESIGNER);

    const std::map<std::string, Seen> before = Entries(acl_);
    // Each row must be refused whole. Two rows pair a rename with a level: one has no new name,
    // the other a good new name but level 7, so a half-applied change would show on Bob.
    // "cn=anna/o=example" clashes with Anna's entry by differing only in case.
    struct Case {
        const char *name;
        WORD what;
        const char *newName;
        WORD level;
        STATUS expected;
    } refused[] = {
        {"CN=Nobody/O=Example", ACL_UPDATE_LEVEL, nullptr, 2, ERR_ACL_ENTRY_NOT_FOUND},
        {"CN=Bob/O=Example", ACL_UPDATE_NAME | ACL_UPDATE_LEVEL, nullptr, 2, ERR_BAD_PARAMETER},
        {"CN=Bob/O=Example", ACL_UPDATE_NAME, "", 2, ERR_BAD_PARAMETER},
        {"CN=Bob/O=Example", ACL_UPDATE_NAME, "cn=anna/o=example", 2, ERR_ACL_ENTRY_EXISTS},
        {"CN=Bob/O=Example", ACL_UPDATE_NAME | ACL_UPDATE_LEVEL, "CN=Rob/O=Example", 7, ERR_BAD_PARAMETER},
        {nullptr, ACL_UPDATE_NAME, "CN=Someone/O=Example", 2, ERR_BAD_PARAMETER},
    };
    for (const Case &c : refused) {
        EXPECT_EQ(ACLUpdateEntry(acl_, c.name, c.what, c.newName, c.level, nullptr, 0), c.expected)
            << (c.name ? c.name : "(default)");
        EXPECT_EQ(Entries(acl_).size(), before.size());
        // Had the level 7 row renamed Bob before refusing, this lookup would find no entry under
        // his old name and read a zeroed one.
        EXPECT_EQ(Entries(acl_)["CN=Bob/O=Example"].level, ACCLEVEL_EDITOR);
    }
}

TEST_F(ListTest, DeleteRemovesANamedEntryButNeverTheDefaultOne) {
    EXPECT_EQ(NOERROR, ACLDeleteEntry(acl_, "cn=bob/o=example"));
    EXPECT_EQ(Entries(acl_).count("CN=Bob/O=Example"), 0u);
    EXPECT_EQ(ERR_ACL_ENTRY_NOT_FOUND, ACLDeleteEntry(acl_, "CN=Bob/O=Example"));
    EXPECT_EQ(ERR_BAD_PARAMETER, ACLDeleteEntry(acl_, "-Default-"));
    EXPECT_EQ(ERR_BAD_PARAMETER, ACLDeleteEntry(acl_, nullptr));
    // Three entries less Bob: the refused deletions took nothing more.
    EXPECT_EQ(Entries(acl_).size(), 2u);
    // The entry after the removed one keeps its place and its values.
    EXPECT_EQ(NOERROR, ACLAddEntry(acl_, "CN=Cid/O=Example", ACCLEVEL_READER, nullptr, 0));
    EXPECT_EQ(NOERROR, ACLDeleteEntry(acl_, "CN=Ann/O=Example"));
    EXPECT_EQ(Entries(acl_)["CN=Cid/O=Example"].level, ACCLEVEL_READER);
}

TEST_F(ListTest, PrivilegeSlotsReadBackInBracketsAndAFreedSlotIsHeldByNoOne) {
    // Room for the longest name, the two brackets added on reading and the terminating zero; slot
    // 79 below fills it exactly.
    char name[ACL_MAX_PRIVNAME + 3];
    EXPECT_EQ(NOERROR, ACLSetPrivName(acl_, 5, "Sales"));
    EXPECT_EQ(NOERROR, ACLGetPrivName(acl_, 5, name));
    EXPECT_STREQ(name, "[Sales]");
    // An unnamed slot is no error: it reads as an empty string, without brackets.
    EXPECT_EQ(NOERROR, ACLGetPrivName(acl_, 6, name));
    EXPECT_STREQ(name, "");
    // Reading past the last slot answers "not found", while naming that same slot, further down,
    // answers "bad parameter".
    EXPECT_EQ(ERR_ACL_ENTRY_NOT_FOUND, ACLGetPrivName(acl_, ACL_PRIVCOUNT, name));
    const std::string longest(ACL_MAX_PRIVNAME, 'r');
    EXPECT_EQ(NOERROR, ACLSetPrivName(acl_, 79, longest.c_str()));
    EXPECT_EQ(NOERROR, ACLGetPrivName(acl_, 79, name));
    EXPECT_EQ(std::string(name), "[" + longest + "]");
    // One name is too long at 16 bytes; the others hold a bracket or parenthesis, and a single one
    // is enough for refusal.
    for (const char *bad : {"Sixteen bytes!!!", "[Sales]", "Sa(les", "x)"})
        EXPECT_EQ(ERR_BAD_PARAMETER, ACLSetPrivName(acl_, 7, bad)) << bad;
    EXPECT_EQ(ERR_BAD_PARAMETER, ACLSetPrivName(acl_, 4, "Low"));
    EXPECT_EQ(ERR_BAD_PARAMETER, ACLSetPrivName(acl_, ACL_PRIVCOUNT, "High"));

    // Bob holds the role; freeing its slot takes it from him, so a role
    // named there later is not his.
    ACL_PRIVILEGES held{};
    // Slot n is bit n of the mask, so slot 5 is 1 << 5 = 32.
    held.BitMask[0] = 1u << 5;
    ASSERT_EQ(NOERROR, ACLUpdateEntry(acl_, "CN=Bob/O=Example", ACL_UPDATE_PRIVILEGES, nullptr, 0, &held, 0));
    EXPECT_EQ(Entries(acl_)["CN=Bob/O=Example"].privileges.BitMask[0], 1u << 5);
    // An empty name frees the slot and clears its bit in Bob's entry: his mask goes from 32 to 0
    // and stays 0 once the slot is named again.
    EXPECT_EQ(NOERROR, ACLSetPrivName(acl_, 5, ""));
    EXPECT_EQ(NOERROR, ACLSetPrivName(acl_, 5, "Auditors"));
    EXPECT_EQ(Entries(acl_)["CN=Bob/O=Example"].privileges.BitMask[0], 0u);
}

TEST_F(ListTest, FlagsAdminServerAndEntriesSurviveAStoreAndARead) {
    // The top bit is set beside a named flag to show that the whole 32-bit word is kept, not just
    // the flags with names.
    EXPECT_EQ(NOERROR, ACLSetFlags(acl_, ACL_UNIFORM_ACCESS | 0x80000000u));
    EXPECT_EQ(NOERROR, ACLSetAdminServer(acl_, "CN=Hub/O=Example"));
    EXPECT_EQ(NOERROR, ACLSetPrivName(acl_, 9, "Audit"));
    // One byte over the limit. The refusal must leave the earlier server in place, which the read
    // from the file confirms.
    EXPECT_EQ(ERR_BAD_PARAMETER, ACLSetAdminServer(acl_, std::string(ACL_MAX_NAME + 1, 's').c_str()));
    {
        Db db(Dir().File("kept.vdb"));
        ASSERT_EQ(NOERROR, VDBDbStoreACL(db, acl_, 0, 0));
    }
    Db db(Dir().File("kept.vdb"), false);
    DHANDLE read = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBDbReadACL(db, &read));
    DWORD flags = 0;
    char server[ACL_MAX_NAME + 1], role[ACL_MAX_PRIVNAME + 3];
    EXPECT_EQ(NOERROR, ACLGetFlags(read, &flags));
    EXPECT_EQ(flags, ACL_UNIFORM_ACCESS | 0x80000000u);
    EXPECT_EQ(NOERROR, ACLGetAdminServer(read, server));
    EXPECT_STREQ(server, "CN=Hub/O=Example");
    EXPECT_EQ(NOERROR, ACLGetPrivName(read, 9, role));
    EXPECT_STREQ(role, "[Audit]");
    EXPECT_EQ(Entries(read)["CN=Ann/O=Example"].flags, 0x1800);
    EXPECT_EQ(NOERROR, ACLSetAdminServer(read, ""));
    EXPECT_EQ(NOERROR, ACLGetAdminServer(read, server));
    EXPECT_STREQ(server, "");
    OSMemFree(read);
}

TEST_F(ListTest, AFreedHandleIsRefusedByEveryCall) {
    DHANDLE gone = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, nullptr, ACCLEVEL_READER, &gone));
    OSMemFree(gone);
    char text[ACL_MAX_NAME + 1];
    DWORD flags = 0;
    EXPECT_NE(NOERROR, ACLDeleteEntry(gone, "CN=Ann/O=Example"));
    EXPECT_NE(NOERROR, ACLUpdateEntry(gone, nullptr, ACL_UPDATE_LEVEL, nullptr, 2, nullptr, 0));
    EXPECT_NE(NOERROR, ACLGetPrivName(gone, 5, text));
    EXPECT_NE(NOERROR, ACLSetPrivName(gone, 5, "Sales"));
    EXPECT_NE(NOERROR, ACLGetFlags(gone, &flags));
    EXPECT_NE(NOERROR, ACLGetAdminServer(gone, text));
}

// Another process writing the database (a long bulk deletion, say) holds its
// write lock: a store of the list waits for it. One released within the wait
// is followed by the store; one held past it answers ERR_DB_BUSY after the
// whole wait, and the stored list stays the one before, whole, for a later
// store to replace.
TEST_F(ListTest, AStoreWaitsForAnotherProcesssWriteAndPastTheWaitAnswersBusyKeepingTheList) {
    const std::string path = Dir().File("held.vdb");
    // This is the process's own identity, so its later stores are made as a manager. It is also
    // the fourth entry that storedLevel counts.
    ASSERT_EQ(NOERROR, ACLAddEntry(acl_, "CN=Test User/O=Example", ACCLEVEL_MANAGER, nullptr, 0));
    {
        Db db(path);
        ASSERT_EQ(NOERROR, VDBDbStoreACL(db, acl_, 0, 0));
    }
    // Changed in memory only: the file still says author and acl_ says reader, so Ann's stored
    // level tells which list the file holds.
    ASSERT_EQ(NOERROR, ACLUpdateEntry(acl_, "CN=Ann/O=Example", ACL_UPDATE_LEVEL, nullptr, ACCLEVEL_READER,
                                      nullptr, 0));
    // Opens the file anew each time and checks that the list is whole (four entries, Bob still
    // editor) before giving Ann's level; 0xFFFF stands for a missing Ann.
    const auto storedLevel = [&] {
        Db db(path, false);
        DHANDLE read = NULLHANDLE;
        EXPECT_EQ(NOERROR, VDBDbReadACL(db, &read));
        const std::map<std::string, Seen> seen = read != NULLHANDLE ? Entries(read) : std::map<std::string, Seen>{};
        if (read != NULLHANDLE)
            OSMemFree(read);
        EXPECT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen.count("CN=Bob/O=Example") ? seen.at("CN=Bob/O=Example").level : 0, ACCLEVEL_EDITOR);
        return seen.count("CN=Ann/O=Example") ? seen.at("CN=Ann/O=Example").level : WORD(0xFFFF);
    };
    struct Case {
        const char *what;
        int heldMillis; // -1: until the store has answered
        STATUS answer;
        WORD level; // Ann's, as stored after the call
    };
    const Case cases[] = {
        {"a write released within the wait", 1500, NOERROR, ACCLEVEL_READER},
        {"a write held past the wait", -1, ERR_DB_BUSY, ACCLEVEL_AUTHOR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Ann back to Author on the file, from a copy of the list.
            DHANDLE before = NULLHANDLE;
            // Without this reset the first round would leave reader in the file, and the second
            // could not tell a refused store from a successful one.
            Db db(path, false);
            ASSERT_EQ(NOERROR, VDBDbReadACL(db, &before));
            ASSERT_EQ(NOERROR, ACLUpdateEntry(before, "CN=Ann/O=Example", ACL_UPDATE_LEVEL, nullptr,
                                              ACCLEVEL_AUTHOR, nullptr, 0));
            EXPECT_EQ(NOERROR, VDBDbStoreACL(db, before, 0, 0));
            OSMemFree(before);
        }
        // The child reports on ready that it holds the lock; the parent writes to release once its
        // store has answered.
        int ready[2], release[2];
        ASSERT_EQ(0, pipe(ready));
        ASSERT_EQ(0, pipe(release));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            sqlite3 *conn = nullptr;
            // BEGIN IMMEDIATE takes the write lock at once without changing anything, and the
            // rollback gives it up. The connection is opened after the fork because SQLite
            // connections must not be carried across one.
            const bool held = sqlite3_open(path.c_str(), &conn) == SQLITE_OK &&
                              sqlite3_exec(conn, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
            (void)!write(ready[1], held ? "1" : "0", 1);
            pollfd wait{release[0], POLLIN, 0};
            // With 1500 the poll times out and the lock goes while the parent's store is waiting;
            // with -1 it lasts until the parent writes.
            poll(&wait, 1, c.heldMillis);
            sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(conn);
            // _exit keeps the child from running the parent's exit handlers and flushing its
            // copied buffers.
            _exit(held ? 0 : 1);
        }
        char held = 0;
        // Blocks until the child has reported, so the store cannot start before the lock is held.
        ASSERT_EQ(1, read(ready[0], &held, 1));
        ASSERT_EQ('1', held);
        STATUS status = NOERROR;
        std::chrono::steady_clock::duration waited{};
        {
            Db db(path, false);
            const auto start = std::chrono::steady_clock::now();
            status = VDBDbStoreACL(db, acl_, 0, 0);
            waited = std::chrono::steady_clock::now() - start;
        }
        (void)!write(release[1], "r", 1);
        int code = 0;
        // Once the child has ended its lock is gone, so neither the check below nor the next round
        // competes with it.
        ASSERT_EQ(pid, waitpid(pid, &code, 0));
        // Closed only now: the parent's own read end of release keeps its write from raising
        // SIGPIPE when the child has already timed out and gone.
        for (int fd : {ready[0], ready[1], release[0], release[1]})
            close(fd);
        EXPECT_EQ(status, c.answer);
        if (c.answer == ERR_DB_BUSY) {
            // Nine seconds is a floor, not the exact wait, and lies well above the 1500 ms after
            // which the other case is released.
            EXPECT_GE(waited, std::chrono::seconds(9)) << "answered busy without a long wait";
        }
        EXPECT_EQ(storedLevel(), c.level);
    }
    // The list refused for the busy file is stored by the next call.
    {
        Db db(path, false);
        EXPECT_EQ(NOERROR, VDBDbStoreACL(db, acl_, 0, 0));
    }
    // The busy round left author in the file, so reader can only come from this last store, made
    // from the same unchanged handle.
    EXPECT_EQ(storedLevel(), ACCLEVEL_READER);
}

} // namespace
