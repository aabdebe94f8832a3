// The platform's access control lists: building a list in memory, and
// storing it into a database and reading it back.
#include <functional>
#include <string>
#include <vector>

#include "acl_rows.h"
#include "folio/status.h"
#include "kvtest.h"

namespace {

using lockertest::AclRow;
using lockertest::DefaultName;
using lockertest::Row;
using lockertest::Rows;

// Slot n becomes bit n % 8 of byte n / 8, so slot 17 sets 0x02 in byte 2 and slot 79 sets 0x80 in
// byte 9. The slot is not range-checked here, so callers must stay inside the mask.
ACL_PRIVILEGES Privileges(std::initializer_list<int> slots) {
    ACL_PRIVILEGES mask{};
    for (int slot : slots)
        mask.BitMask[slot / 8] |= BYTE(1u << (slot % 8));
    return mask;
}

class AclTest : public kvtest::SessionTest {
protected:
    // Handles are released here and not in the tests, so a test that stops at a failed ASSERT
    // still gives them back. A test must not free a handle that NewList or Read returned, since it
    // would then be freed twice.
    void TearDown() override {
        for (DHANDLE acl : lists_)
            OSMemFree(acl);
        for (DBHANDLE db : databases_)
            VDBDbClose(db);
        kvtest::SessionTest::TearDown();
    }

    // A new list (freed at the end of the test) holding the default entry.
    DHANDLE NewList(WORD defaultLevel) {
        DHANDLE acl = NULLHANDLE;
        // EXPECT and not ASSERT, because ASSERT returns without a value and so compiles only in
        // void functions. The same holds for the other helpers that return a handle.
        EXPECT_EQ(NOERROR, VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, nullptr, defaultLevel, &acl));
        lists_.push_back(acl);
        return acl;
    }
    // A new empty database, open (closed at the end of the test).
    DBHANDLE NewDatabase(const std::string &path) {
        EXPECT_EQ(NOERROR, VDBDbCreateExtended(path.c_str(), 0, FALSE, 0, 0, 0));
        return OpenDatabase(path);
    }
    DBHANDLE OpenDatabase(const std::string &path) {
        DBHANDLE db = NULLHANDLE;
        EXPECT_EQ(NOERROR, VDBDbOpen(path.c_str(), &db));
        databases_.push_back(db);
        return db;
    }
    // Each call reads the stored list into a new handle that the fixture owns, so tests can call
    // it inside an expression and compare the result through Rows.
    DHANDLE Read(DBHANDLE db) {
        DHANDLE acl = NULLHANDLE;
        EXPECT_EQ(NOERROR, VDBDbReadACL(db, &acl));
        lists_.push_back(acl);
        return acl;
    }

private:
    // Lists and databases that TearDown releases. Handles a test gets straight from the platform
    // are not in here and are the test's own to free.
    std::vector<DHANDLE> lists_;
    std::vector<DBHANDLE> databases_;
};

TEST_F(AclTest, ListsTheDefaultEntryFirstThenEntriesInTheOrderAdded) {
    DHANDLE acl = NewList(ACCLEVEL_DESIGNER);
    std::vector<AclRow> expected{Row(DefaultName(), ACCLEVEL_DESIGNER)};
    // More entries than a new list has room for, so the list grows.
    for (int i = 0; i < 12; ++i) {
        // The level runs through 0 to 6 and the flags through 0x20 to 0x2B, so neighbouring
        // entries differ in more than their names.
        AclRow row = Row("CN=User " + std::to_string(i) + "/O=Example", WORD(i % 7), WORD(0x0020 | i));
        // The two slots close in from both ends of the mask: i = 0 sets 0x01 in byte 0 and 0x80 in
        // byte 9, i = 11 sets 0x08 in byte 1 and 0x10 in byte 8.
        ACL_PRIVILEGES mask = Privileges({i, 79 - i});
        std::memcpy(row.privileges.data(), mask.BitMask, sizeof mask);
        ASSERT_EQ(NOERROR, ACLAddEntry(acl, row.name.c_str(), row.level, &mask, row.flags));
        expected.push_back(row);
    }
    EXPECT_EQ(expected, Rows(acl));
    EXPECT_EQ("-Default-", DefaultName());
}

TEST_F(AclTest, RefusedEntriesLeaveTheListUnchanged) {
    DHANDLE acl = NewList(ACCLEVEL_READER);
    ASSERT_EQ(NOERROR, ACLAddEntry(acl, "LocalDomainServers", ACCLEVEL_MANAGER, nullptr, 0x0042));
    // Taken after the second entry was added, so the comparison in the loop covers an ordinary
    // entry as well as the default one.
    const std::vector<AclRow> before = Rows(acl);
    const std::string tooLong(ACL_MAX_NAME + 1, 'n');
    const std::string longest(ACL_MAX_NAME, 'n');
    // The last two cases differ from entries already in the list only in upper and lower case:
    // names are matched without regard to case, and the default entry counts as a name that is
    // taken.
    struct Case {
        const char *name;
        WORD level;
        STATUS expected;
    } cases[] = {
        {nullptr, ACCLEVEL_READER, ERR_BAD_PARAMETER},
        {"", ACCLEVEL_READER, ERR_BAD_PARAMETER},
        {tooLong.c_str(), ACCLEVEL_READER, ERR_BAD_PARAMETER},
        {"CN=Someone/O=Example", ACCLEVEL_MANAGER + 1, ERR_BAD_PARAMETER},
        {"localdomainSERVERS", ACCLEVEL_READER, ERR_ACL_ENTRY_EXISTS},
        {"-DEFAULT-", ACCLEVEL_READER, ERR_ACL_ENTRY_EXISTS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(c.expected, ACLAddEntry(acl, c.name, c.level, nullptr, 0));
        // Compared after every refusal and not once at the end, so the trace names the case that
        // changed the list.
        EXPECT_EQ(before, Rows(acl));
    }
    // The other side of the length limit: ACL_MAX_NAME characters are accepted and one more is
    // refused, as the table shows.
    EXPECT_EQ(NOERROR, ACLAddEntry(acl, longest.c_str(), ACCLEVEL_READER, nullptr, 0));
    EXPECT_EQ(longest, Rows(acl).back().name);
}

TEST_F(AclTest, HandlesThatNameNoListAreRefused) {
    // A valid memory block that holds no list, as opposed to the null handle and the freed one
    // tried below.
    DHANDLE other = NULLHANDLE;
    ASSERT_EQ(NOERROR, OSMemAlloc(0, 4096, &other));
    DHANDLE list = NewList(ACCLEVEL_READER);
    DHANDLE copy = NULLHANDLE;
    // Created directly and not through NewList, because it is freed at once to leave a stale
    // handle, which TearDown must not free again.
    ASSERT_EQ(NOERROR, VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, nullptr, ACCLEVEL_READER, &copy));
    ASSERT_EQ(NOERROR, OSMemFree(copy));
    DBHANDLE db = NewDatabase("refused.vdb");
    for (DHANDLE handle : {DHANDLE(NULLHANDLE), other, copy}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(ERR_ACL_INVALID, ACLAddEntry(handle, "CN=A/O=B", ACCLEVEL_READER, nullptr, 0));
        STATUS status = NOERROR;
        EXPECT_TRUE(Rows(handle, &status).empty());
        EXPECT_EQ(ERR_ACL_INVALID, status);
        EXPECT_EQ(ERR_ACL_INVALID, VDBDbStoreACL(db, handle, 0, 1));
    }
    // The list is valid here, so the refusal comes from the third argument, which is 0 in every
    // other store.
    EXPECT_EQ(ERR_BAD_PARAMETER, VDBDbStoreACL(db, list, 1, 1));
    // Level 7 is one above the highest level accepted.
    EXPECT_EQ(ERR_BAD_PARAMETER, VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, nullptr, 7, &copy));
    OSMemFree(other);
}

TEST_F(AclTest, AListHeldLockedByTheCallerDoesNotGrow) {
    DHANDLE acl = NewList(ACCLEVEL_READER);
    // While the block is locked its address must stay valid, so the list can use only the room it
    // already has.
    ASSERT_NE(nullptr, OSLockObject(acl));
    STATUS status = NOERROR;
    int added = 0;
    // The increment also runs after the call that fails, which makes up for the default entry. If
    // 5 entries fit, the sixth call fails and added ends at 6, and the list holds 5 entries plus
    // the default one. The bound of 64 ends the loop if no call is ever refused, and the status
    // check then fails.
    for (; added < 64 && status == NOERROR; ++added)
        status = ACLAddEntry(acl, ("CN=User " + std::to_string(added) + "/O=Example").c_str(), 2, nullptr, 0);
    EXPECT_EQ(ERR_BLOCK_LOCKED, status);
    EXPECT_EQ(size_t(added), Rows(acl).size()); // the default entry and every entry that fitted
    ASSERT_EQ(NOERROR, OSUnlockObject(acl));
    // Once unlocked, the same list takes an entry again, so the earlier refusal did not damage it.
    EXPECT_EQ(NOERROR, ACLAddEntry(acl, "CN=Late/O=Example", 2, nullptr, 0));
    EXPECT_EQ("CN=Late/O=Example", Rows(acl).back().name);
}

TEST_F(AclTest, PrivilegesChangedThroughTheEnumerationChangeTheList) {
    DHANDLE acl = NewList(ACCLEVEL_READER);
    ASSERT_EQ(NOERROR, ACLAddEntry(acl, "CN=Ada/O=Example", ACCLEVEL_EDITOR, nullptr, ACL_ENTRY_PERSON));
    // The callback gets a pointer into the list itself and not to a copy, so what it writes stays
    // after the enumeration. The name check limits the write to one entry, and the default entry
    // at index 0 shows that its neighbour is untouched.
    ASSERT_EQ(NOERROR, ACLEnumEntries(
                           acl,
                           [](void *, char *name, WORD, ACL_PRIVILEGES *privileges, WORD) {
                               if (std::string(name) == "CN=Ada/O=Example")
                                   privileges->BitMask[9] |= 0x80; // slot 79
                           },
                           nullptr));
    EXPECT_EQ(0x80, Rows(acl)[1].privileges[9]);
    EXPECT_EQ(0, Rows(acl)[0].privileges[9]);
}

TEST_F(AclTest, SomethingThrownByTheCallbackLeavesTheListUnlocked) {
    DHANDLE acl = NewList(ACCLEVEL_READER);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(NOERROR, ACLAddEntry(acl, ("CN=U" + std::to_string(i) + "/O=E").c_str(), 2, nullptr, 0));
    int calls = 0;
    try {
        // The list has four entries and the callback throws at the second, so the enumeration is
        // left midway. The counter travels through the parameter because a lambda used as a plain
        // function pointer cannot capture.
        ACLEnumEntries(
            acl,
            [](void *param, char *, WORD, ACL_PRIVILEGES *, WORD) {
                if (++*static_cast<int *>(param) == 2)
                    throw 42;
            },
            &calls);
        ADD_FAILURE() << "the callback's exception did not arrive";
    } catch (int thrown) {
        EXPECT_EQ(42, thrown);
    }
    // No entry was visited after the exception.
    EXPECT_EQ(2, calls);
    // Growing needs the list unlocked.
    EXPECT_EQ(NOERROR, ACLAddEntry(acl, "CN=U3/O=E", 2, nullptr, 0));
}

TEST_F(AclTest, AStoredListReadsBackAndAStoreReplacesTheOneBefore) {
    DBHANDLE db = NewDatabase("store.vdb");
    DHANDLE acl = NewList(ACCLEVEL_AUTHOR);
    ACL_PRIVILEGES mask = Privileges({5, 17});
    ASSERT_EQ(NOERROR, ACLAddEntry(acl, "CN=Ada/O=Example", ACCLEVEL_MANAGER, &mask, ACL_ENTRY_PERSON));
    ASSERT_EQ(NOERROR, ACLAddEntry(acl, "Admins", ACCLEVEL_EDITOR, nullptr, ACL_ENTRY_GROUP));
    // The storer keeps the right to store a list again.
    ASSERT_EQ(NOERROR, ACLAddEntry(acl, kvtest::kTestUserName, ACCLEVEL_MANAGER, nullptr, 0));
    ASSERT_EQ(NOERROR, VDBDbStoreACL(db, acl, 0, 1));
    // Read gives a separate handle, so this compares the stored content and not the memory that
    // was passed in.
    EXPECT_EQ(Rows(acl), Rows(Read(db)));
    // Another handle, even another process, finds the same list in the file.
    EXPECT_EQ(Rows(acl), lockertest::StoredRows("store.vdb"));

    // (The storer keeps reading it: a list that shuts it out stops its handle.)
    DHANDLE smaller = NewList(ACCLEVEL_NOACCESS);
    ASSERT_EQ(NOERROR, ACLAddEntry(smaller, "CN=Bob/O=Example", ACCLEVEL_MANAGER, nullptr, 0));
    ASSERT_EQ(NOERROR, ACLAddEntry(smaller, kvtest::kTestUserName, ACCLEVEL_READER, nullptr, 0));
    // The second list has fewer entries and a different default level, so anything left over from
    // the first would show in the comparison.
    ASSERT_EQ(NOERROR, VDBDbStoreACL(db, smaller, 0, 0));
    EXPECT_EQ(Rows(smaller), Rows(Read(db)));

    // The list is the database's ACL note, not one of its documents.
    NOTEID id = 0;
    EXPECT_EQ(NOERROR, VDBDbGetSpecialNoteID(db, NOTE_CLASS_ACL, &id));
    WORD noteClass = 0;
    EXPECT_EQ(NOERROR, VDBDbGetNoteInfo(db, id, nullptr, nullptr, &noteClass));
    // The note is looked up by NOTE_CLASS_ACL alone, but its class also carries the
    // NOTE_CLASS_DEFAULT bit.
    EXPECT_EQ(NOTE_CLASS_DEFAULT | NOTE_CLASS_ACL, noteClass);
}

TEST_F(AclTest, ADatabaseWithoutAStoredListGrantsManagerAccess) {
    DBHANDLE db = NewDatabase("plain.vdb");
    // Nothing was stored, yet the read succeeds and answers a list with just the default entry.
    EXPECT_EQ(std::vector<AclRow>{Row(DefaultName(), ACCLEVEL_MANAGER)}, Rows(Read(db)));
}

// A list note that would not read back as a list is never stored, so that
// the list stays as it was (one damaged in the file answers
// ERR_FILE_CORRUPT to the list calls).
TEST_F(AclTest, AListThatCouldNotBeReadBackIsNeverStored) {
    DBHANDLE db = NewDatabase("corrupt.vdb");
    // Everyone manages it, so the test may write the list's note itself.
    ASSERT_EQ(NOERROR, VDBDbStoreACL(db, NewList(ACCLEVEL_MANAGER), 0, 1));
    const std::vector<AclRow> stored = Rows(Read(db));
    NOTEID id = 0;
    ASSERT_EQ(NOERROR, VDBDbGetSpecialNoteID(db, NOTE_CLASS_ACL, &id));
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBNoteOpen(db, id, 0, &note));
    // An entry record too short to hold its level, flags and privileges.
    const char shortRecord[] = {1, 0, 0};
    WORD dataType = 0;
    BLOCKID item{}, value{};
    // Only the data type is needed: the appended record gets the same type as the real entries, so
    // its length is what makes it wrong.
    ASSERT_EQ(NOERROR, VDBItemInfo(note, "$ACLEntry", 9, &item, &dataType, &value, nullptr));
    ASSERT_EQ(NOERROR, VDBItemAppend(note, 0, "$ACLEntry", 9, dataType, shortRecord, sizeof shortRecord));
    // The short record is accepted into the open note above. The check comes when the note is
    // written, and the refused note is closed without reaching the database.
    EXPECT_EQ(ERR_INVALID_VALUE, VDBNoteUpdate(note, 0));
    VDBNoteClose(note);

    EXPECT_EQ(stored, Rows(Read(db)));
}

TEST_F(AclTest, AListFromATemplateCopiesItsEntriesAndAddsTheManager) {
    DBHANDLE templateDb = NewDatabase("template.vdb");
    DHANDLE stored = NewList(ACCLEVEL_EDITOR);
    ASSERT_EQ(NOERROR, ACLAddEntry(stored, "CN=Ada/O=Example", ACCLEVEL_MANAGER, nullptr, ACL_ENTRY_PERSON));
    ASSERT_EQ(NOERROR, VDBDbStoreACL(templateDb, stored, 0, 1));

    // The default entry comes first with the level passed to the call, not the template's, then
    // the template's entries, then the manager. A manager already listed is found whatever its
    // case and is not added twice: "cn=ada/o=example" leaves the entry with its own spelling and
    // flags.
    struct Case {
        const char *manager;
        std::vector<AclRow> expected;
    } cases[] = {
        {"CN=Bob/O=Example",
         {Row(DefaultName(), ACCLEVEL_READER), Row("CN=Ada/O=Example", ACCLEVEL_MANAGER, ACL_ENTRY_PERSON),
          Row("CN=Bob/O=Example", ACCLEVEL_MANAGER)}},
        {"cn=ada/o=example",
         {Row(DefaultName(), ACCLEVEL_READER), Row("CN=Ada/O=Example", ACCLEVEL_MANAGER, ACL_ENTRY_PERSON)}},
        {nullptr,
         {Row(DefaultName(), ACCLEVEL_READER), Row("CN=Ada/O=Example", ACCLEVEL_MANAGER, ACL_ENTRY_PERSON)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.manager ? c.manager : "(no manager)");
        DHANDLE acl = NULLHANDLE;
        // The template's default level is editor and the call asks for reader, so the expected
        // rows show which of the two wins.
        ASSERT_EQ(NOERROR,
                  VDBDbCreateACLFromTemplate(templateDb, NULLHANDLE, c.manager, ACCLEVEL_READER, &acl));
        EXPECT_EQ(c.expected, Rows(acl));
        // Each case makes its own list and frees it here, since it was not handed to the fixture.
        OSMemFree(acl);
    }
}

} // namespace
