// The access control list of a database through the library: entries made,
// found, changed and removed under their canonical names, levels and flags,
// lookups that follow the changes made after them, roles and their members,
// the settings, Save and Close, one list per database, copies, entry arrays,
// and entries that outlive their list or the session.
#include <gtest/gtest.h>

#include <functional>

#include "../database/db_fixture.h"
#include "folio/acl.h"
#include "folio/names.h"
#include "kvapi/admin/kvacl.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/views/vdesign.h"

namespace {

using kvtest::ThrownBy;

std::string Str(const KVString &s) {
    return s.GetTextPtr();
}

class ACLTest : public dbtest::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        ASSERT_EQ(KVNOERROR, Session().CreateDatabase("acl.vdb", "", &db_));
        ASSERT_EQ(KVNOERROR, db_.GetACL(&acl_));
    }
    void TearDown() override {
        acl_.Close();
        db_.Close();
        db_ = KVDatabase(); // the session's stop finds nothing of the test's left
        DatabaseTest::TearDown();
    }
    // The stored list's level of a name, read back by a fresh object.
    KVACLLEVEL StoredLevel(const char *name) {
        KVACL fresh;
        acl_.Close();
        EXPECT_EQ(KVNOERROR, db_.GetACL(&fresh));
        const KVACLLEVEL level = fresh.GetAccessLevel(name);
        fresh.Close();
        EXPECT_EQ(KVNOERROR, db_.GetACL(&acl_));
        return level;
    }

    KVDatabase db_;
    KVACL acl_;
};

TEST_F(ACLTest, ANewDatabaseNamesItsCreatorAsManagerBesideTheDefaultEntry) {
    EXPECT_EQ(KVACLLEVEL_MANAGER, acl_.GetAccessLevel(kvtest::kTestUserName));
    EXPECT_EQ(KVACLLEVEL_DESIGNER, acl_.GetDefaultAccessLevel());
    KVACLEntry entry;
    ASSERT_EQ(KVNOERROR, acl_.GetDefaultEntry(&entry));
    EXPECT_TRUE(entry.IsDefault());
}

TEST_F(ACLTest, EntriesGoInUnderTheirCanonicalNameAndAreFoundByEitherForm) {
    KVACLEntry made;
    ASSERT_EQ(KVNOERROR, acl_.CreateEntry("Ann Lee/Sales/Example", KVACLLEVEL_AUTHOR, &made));
    EXPECT_EQ("CN=Ann Lee/OU=Sales/O=Example", Str(made.GetName()));
    KVACLEntry found;
    ASSERT_EQ(KVNOERROR, acl_.GetEntry("CN=Ann Lee/OU=Sales/O=Example", &found));
    EXPECT_EQ(KVACLLEVEL_AUTHOR, found.GetAccessLevel());
    EXPECT_EQ(KVNOERROR, acl_.SetAccessLevel("Ann Lee/Sales/Example", KVACLLEVEL_EDITOR));
    ASSERT_EQ(KVNOERROR, acl_.GetEntry("Ann Lee/Sales/Example", &found));
    EXPECT_EQ(KVACLLEVEL_EDITOR, found.GetAccessLevel());
    EXPECT_EQ(KVNOERROR, acl_.Save());
    EXPECT_EQ(KVACLLEVEL_EDITOR, StoredLevel("CN=Ann Lee/OU=Sales/O=Example"));
    EXPECT_EQ(KVNOERROR, acl_.DeleteEntry("ann lee/sales/example"));
    EXPECT_EQ(KVERR_NOT_FOUND, acl_.GetEntry("Ann Lee/Sales/Example", &found));
}

// The level GetAccessLevel (GetDefaultAccessLevel for no name) answers, or
// the status it throws.
KVSTATUS LevelOf(KVACL &acl, const char *name) {
    try {
        return KVSTATUS(name != nullptr ? acl.GetAccessLevel(name) : acl.GetDefaultAccessLevel());
    } catch (KVSTATUS status) {
        return status;
    }
}

// A lookup keeps the list's entries for the next ones; a change made after
// it, by the list object or through an entry handle, is in the next answer.
// Each case reads the stored list (Ann reader, Bob author, the default entry
// designer) into a fresh object, looks Ann up so that the entries are kept,
// then changes and asks again.
TEST_F(ACLTest, AnswersFollowChangesMadeAfterALookup) {
    ASSERT_EQ(KVNOERROR, acl_.CreateEntry("CN=Ann/O=Example", KVACLLEVEL_READER, nullptr));
    ASSERT_EQ(KVNOERROR, acl_.CreateEntry("CN=Bob/O=Example", KVACLLEVEL_AUTHOR, nullptr));
    ASSERT_EQ(KVNOERROR, acl_.Save());
    acl_.Close();
    // Only the default entry is left in a list whose other entries went.
    const auto onlyDefault = [](KVACL &acl) {
        KVACLEntryArray all;
        ASSERT_EQ(KVNOERROR, acl.GetEntries(&all, KVACLLEVEL_NOACCESS));
        ASSERT_EQ(1u, all.GetCount());
        EXPECT_TRUE(all[0].IsDefault());
    };
    const struct {
        const char *what;
        std::function<void(KVACL &, KVACLEntry &)> run; // ann: the entry the lookup found
    } cases[] = {
        {"an entry created after the lookup",
         [](KVACL &acl, KVACLEntry &) {
             ASSERT_EQ(KVNOERROR, acl.CreateEntry("CN=Cy/O=Example", KVACLLEVEL_EDITOR, nullptr));
             EXPECT_EQ(KVSTATUS(KVACLLEVEL_EDITOR), LevelOf(acl, "CN=Cy/O=Example"));
             KVACLEntry cy;
             EXPECT_EQ(KVNOERROR, acl.GetEntry("CN=Cy/O=Example", &cy));
         }},
        {"a level the list set",
         [](KVACL &acl, KVACLEntry &) {
             EXPECT_EQ(KVSTATUS(KVACLLEVEL_READER), LevelOf(acl, "CN=Ann/O=Example"));
             ASSERT_EQ(KVNOERROR, acl.SetAccessLevel("CN=Ann/O=Example", KVACLLEVEL_MANAGER));
             EXPECT_EQ(KVSTATUS(KVACLLEVEL_MANAGER), LevelOf(acl, "CN=Ann/O=Example"));
         }},
        {"a level set through the entry CreateEntry handed out",
         [](KVACL &acl, KVACLEntry &) {
             KVACLEntry cy, bob;
             ASSERT_EQ(KVNOERROR, acl.CreateEntry("CN=Cy/O=Example", KVACLLEVEL_READER, &cy));
             ASSERT_EQ(KVNOERROR, acl.GetEntry("CN=Bob/O=Example", &bob)); // the entries read again
             ASSERT_EQ(KVNOERROR, cy.SetAccessLevel(KVACLLEVEL_EDITOR));
             EXPECT_EQ(KVSTATUS(KVACLLEVEL_EDITOR), LevelOf(acl, "CN=Cy/O=Example"));
         }},
        {"a level set through an entry of entries read before",
         [](KVACL &acl, KVACLEntry &ann) {
             KVACLEntry bob;
             ASSERT_EQ(KVNOERROR, acl.CreateEntry("CN=Cy/O=Example", KVACLLEVEL_READER, nullptr));
             ASSERT_EQ(KVNOERROR, acl.GetEntry("CN=Bob/O=Example", &bob)); // the entries read again
             ASSERT_EQ(KVNOERROR, ann.SetAccessLevel(KVACLLEVEL_DESIGNER));
             EXPECT_EQ(KVSTATUS(KVACLLEVEL_DESIGNER), LevelOf(acl, "CN=Ann/O=Example"));
         }},
        {"DeleteAllEntries after an entry was created",
         [&](KVACL &acl, KVACLEntry &) {
             ASSERT_EQ(KVNOERROR, acl.CreateEntry("CN=Cy/O=Example", KVACLLEVEL_READER, nullptr));
             EXPECT_EQ(KVNOERROR, acl.DeleteAllEntries());
             onlyDefault(acl);
         }},
        {"DeleteAllEntries after an entry was deleted",
         [&](KVACL &acl, KVACLEntry &) {
             ASSERT_EQ(KVNOERROR, acl.DeleteEntry("CN=Ann/O=Example"));
             EXPECT_EQ(KVNOERROR, acl.DeleteAllEntries());
             onlyDefault(acl);
         }},
        {"GetEntries at a level around a lookup",
         [](KVACL &acl, KVACLEntry &) {
             unsigned long first = 0;
             for (int round = 0; round < 2; ++round) {
                 KVACLEntryArray authors;
                 ASSERT_EQ(KVNOERROR, acl.GetEntries(&authors, KVACLLEVEL_AUTHOR));
                 if (round == 0)
                     first = authors.GetCount();
                 EXPECT_EQ(first, authors.GetCount()) << "round " << round;
                 for (unsigned long i = 0; i < authors.GetCount(); ++i)
                     EXPECT_LE(KVACLLEVEL_AUTHOR, authors[i].GetAccessLevel()) << Str(authors[i].GetName());
                 KVACLEntry bob;
                 ASSERT_EQ(KVNOERROR, acl.GetEntry("CN=Bob/O=Example", &bob));
             }
         }},
        {"the default level set through the default entry",
         [](KVACL &acl, KVACLEntry &) {
             ASSERT_EQ(KVNOERROR, acl.SetDefaultAccessLevel(KVACLLEVEL_READER));
             EXPECT_EQ(KVSTATUS(KVACLLEVEL_READER), LevelOf(acl, nullptr));
             KVACLEntry defaultEntry;
             ASSERT_EQ(KVNOERROR, acl.GetDefaultEntry(&defaultEntry));
             ASSERT_EQ(KVNOERROR, defaultEntry.SetAccessLevel(KVACLLEVEL_EDITOR));
             EXPECT_EQ(KVSTATUS(KVACLLEVEL_EDITOR), LevelOf(acl, nullptr));
         }},
        {"an unsaved default level that Close dropped",
         [&](KVACL &acl, KVACLEntry &) {
             ASSERT_EQ(KVNOERROR, acl.SetDefaultAccessLevel(KVACLLEVEL_READER));
             acl.Close();
             ASSERT_EQ(KVNOERROR, db_.GetACL(&acl));
             EXPECT_EQ(KVSTATUS(KVACLLEVEL_DESIGNER), LevelOf(acl, nullptr));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KVACL acl;
        ASSERT_EQ(KVNOERROR, db_.GetACL(&acl));
        KVACLEntry ann;
        ASSERT_EQ(KVNOERROR, acl.GetEntry("CN=Ann/O=Example", &ann)); // the lookup
        c.run(acl, ann);
    }
    ASSERT_EQ(KVNOERROR, db_.GetACL(&acl_));
}

// An entry array takes a body made on the library's heap that no other array
// lists, and counts the bodies it holds.
TEST_F(ACLTest, AnEntryArrayTakesOnlyHeapBodiesThatNoOtherArrayLists) {
    KVACLEntryArray all, other;
    ASSERT_EQ(KVNOERROR, acl_.GetEntries(&all, KVACLLEVEL_NOACCESS));
    KVACLEntryBody onStack(acl_.GetACLHandle(), "CN=Stack/O=Example", KVACLLEVEL_READER);
    onStack.IncRef(); // were it taken, no array would free it
    const struct {
        const char *what;
        KVACLEntryBody *body;
        KVSTATUS expected;
    } cases[] = {
        {"no body", nullptr, KVERR_NULL_POINTER_PARAMETER},
        {"a body not made on the heap", &onStack, KVERR_OBJECT_NOT_ON_HEAP},
        {"a body another array lists", all[1].GetACLEntryBody(), KVERR_OBJECT_ALREADY_IN_LIST},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.expected, ThrownBy([&] { other.AddEntry(c.body); })) << c.what;
        EXPECT_EQ(0u, other.GetCount()) << c.what;
    }
    other.AddEntry(new KVACLEntryBody(acl_.GetACLHandle(), "CN=Fresh/O=Example", KVACLLEVEL_READER));
    ASSERT_EQ(1u, other.GetCount());
    EXPECT_EQ("CN=Fresh/O=Example", Str(other[0].GetName()));
    // A body its array let go of, which a handle still holds, may join another.
    KVACLEntry kept = all[1];
    all.CleanUpObjects();
    EXPECT_EQ(0u, all.GetCount());
    EXPECT_EQ(KVNOERROR, ThrownBy([&] { other.AddEntry(kept.GetACLEntryBody()); }));
    EXPECT_EQ(2u, other.GetCount());
    onStack.DecRef();
}

// Entries, entry arrays and role lists that a program still holds when the
// session stops answer as parts of a closed list, and each part is freed
// once when they go: an entry holding roles and a pending rename, the array
// of the list's entries, one entry's roles, and a copy of the list that no
// database holds, with its entries kept.
TEST_F(ACLTest, PartsOfAListHeldPastTermAnswerClosedAndAreFreedOnce) {
    ASSERT_EQ(KVNOERROR, acl_.CreateRole("Sales"));
    KVACLEntry made;
    ASSERT_EQ(KVNOERROR, acl_.CreateEntry("CN=Ivy/O=Example", KVACLLEVEL_READER, &made));
    ASSERT_EQ(KVNOERROR, made.EnableRole("Sales"));
    ASSERT_EQ(KVNOERROR, acl_.CreateEntry("CN=Jo/O=Example", KVACLLEVEL_READER, nullptr));
    KVACLEntryArray entries;
    ASSERT_EQ(KVNOERROR, acl_.GetEntries(&entries, KVACLLEVEL_NOACCESS));
    KVACLEntry ivy;
    ASSERT_EQ(KVNOERROR, acl_.GetEntry("CN=Ivy/O=Example", &ivy));
    EXPECT_EQ(KVMakeKVSTATUS(ERR_ACL_ENTRY_EXISTS), ivy.SetName("CN=Jo/O=Example")); // left pending
    KVACLRoleArray held;
    ASSERT_EQ(KVNOERROR, ivy.GetRoles(&held));
    ASSERT_EQ(1u, held.GetCount());
    KVACL copy(acl_);
    EXPECT_EQ(KVACLLEVEL_READER, copy.GetAccessLevel("CN=Jo/O=Example"));
    Session().Term(0);
    EXPECT_EQ(KVERR_ACL_CLOSED, ThrownBy([&] { (void)ivy.GetAccessLevel(); }));
    EXPECT_EQ(KVERR_ACL_CLOSED, ThrownBy([&] { (void)entries[1].GetAccessLevel(); }));
}

TEST_F(ACLTest, RefusalsChangeNothing) {
    KVACLEntry entry;
    const struct {
        const char *what;
        std::function<KVSTATUS()> call;
        KVSTATUS expected;
    } cases[] = {
        {"empty name", [&] { return acl_.CreateEntry("", KVACLLEVEL_READER, &entry); },
         KVERR_NULL_STRING_PARAMETER},
        {"level 7", [&] { return acl_.CreateEntry("CN=X/O=Y", KVACLLEVEL(7), &entry); },
         KVERR_INVALID_PARAMETER},
        {"level -1", [&] { return acl_.CreateEntry("CN=X/O=Y", KVACLLEVEL(-1), &entry); },
         KVERR_INVALID_PARAMETER},
        {"no such entry", [&] { return acl_.SetAccessLevel("CN=Nobody/O=Y", KVACLLEVEL_READER); },
         KVERR_NOT_FOUND},
        {"the default entry", [&] { return acl_.DeleteEntry("-Default-"); },
         KVWARN_CANNOT_DELETE_DEFAULT_ENTRY},
        {"an uninitialised entry", [&] { return acl_.DeleteEntry(KVACLEntry()); },
         KVERR_UNINITIALIZED_OBJECT_PARAMETER},
        {"a bracketed role", [&] { return acl_.CreateRole("[Sales]"); }, KVERR_INVALID_ROLE_NAME_CHARACTER},
        {"no such role", [&] { return acl_.DeleteRole("Nobody"); }, KVERR_NOT_FOUND},
        {"a role name longer than a slot holds", [&] { return acl_.CreateRole("Sixteen bytes!!!"); },
         KVMakeKVSTATUS(ERR_BAD_PARAMETER)},
        {"a name the platform cannot take",
         [&] { return acl_.CreateEntry("A//B", KVACLLEVEL_READER, &entry); },
         KVMakeKVSTATUS(ERR_NAME_INVALID)},
    };
    KVACLEntryArray before;
    ASSERT_EQ(KVNOERROR, acl_.GetEntries(&before, KVACLLEVEL_NOACCESS));
    for (const auto &c : cases) {
        EXPECT_EQ(c.expected, c.call()) << c.what;
        KVACLEntryArray after;
        ASSERT_EQ(KVNOERROR, acl_.GetEntries(&after, KVACLLEVEL_NOACCESS));
        EXPECT_EQ(before.GetCount(), after.GetCount()) << c.what;
    }
    EXPECT_TRUE(entry.IsNull());
}

TEST_F(ACLTest, EntryFlagsUserTypeAndRenameAreWrittenAtOnce) {
    KVACLEntry entry;
    ASSERT_EQ(KVNOERROR, acl_.CreateEntry("CN=Bob/O=Example", KVACLLEVEL_AUTHOR, &entry));
    entry.SetCanCreateDocuments(FALSE);
    entry.SetCanDeleteDocuments(FALSE);
    entry.SetCanCreatePersonalAgents(TRUE);
    EXPECT_EQ(KVNOERROR, entry.SetUserType(KVACLUSERTYPE_SERVER_GROUP));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, entry.SetUserType(KVACLUSERTYPE(6)));
    EXPECT_EQ(KVNOERROR, entry.SetName("Robert/Example"));
    EXPECT_EQ("CN=Robert/O=Example", Str(entry.GetName()));
    EXPECT_EQ(KVNOERROR, acl_.Save());

    KVACLEntry read;
    ASSERT_EQ(KVNOERROR, acl_.GetEntry("CN=Robert/O=Example", &read));
    EXPECT_EQ(0, read.GetCanCreateDocuments());
    EXPECT_EQ(0, read.GetCanDeleteDocuments());
    EXPECT_EQ(1, read.GetCanCreatePersonalAgents());
    EXPECT_EQ(KVACLUSERTYPE_SERVER_GROUP, read.GetUserType());
    EXPECT_EQ(KVACLLEVEL_AUTHOR, read.GetAccessLevel());
    EXPECT_EQ(KVERR_NOT_FOUND, acl_.GetEntry("CN=Bob/O=Example", &read));

    KVACLEntry defaultEntry;
    ASSERT_EQ(KVNOERROR, acl_.GetDefaultEntry(&defaultEntry));
    EXPECT_EQ(KVERR_INVALID_DEFAULT_ACL_NAME, defaultEntry.SetName("CN=Other/O=Example"));
    EXPECT_EQ(KVNOERROR, defaultEntry.SetAccessLevel(KVACLLEVEL_READER));
    EXPECT_EQ(KVNOERROR, acl_.Save());
    EXPECT_EQ(KVACLLEVEL_READER, StoredLevel("-Default-"));
}

TEST_F(ACLTest, RolesAreCreatedRenamedHeldAndADeletedRoleIsHeldByNoOneAfterwards) {
    ASSERT_EQ(KVNOERROR, acl_.CreateRole("Sales"));
    ASSERT_EQ(KVNOERROR, acl_.CreateRole("Audit"));
    KVACLEntry entry;
    ASSERT_EQ(KVNOERROR, acl_.CreateEntry("CN=Cid/O=Example", KVACLLEVEL_READER, &entry));
    EXPECT_EQ(KVNOERROR, entry.EnableRole("Sales"));
    EXPECT_EQ(1, entry.IsRoleEnabled("Sales"));
    EXPECT_EQ(0, entry.IsRoleEnabled("Audit"));
    EXPECT_EQ(KVERR_NOT_FOUND, entry.EnableRole("Nobody"));

    KVACLRoleArray roles;
    ASSERT_EQ(KVNOERROR, acl_.GetRoles(&roles));
    ASSERT_EQ(2u, roles.GetCount());
    EXPECT_EQ("Sales", Str(roles[0]));
    EXPECT_EQ("Audit", Str(roles[1]));
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, ThrownBy([&] { (void)roles[2]; }));

    KVText members;
    EXPECT_EQ(KVNOERROR, acl_.GetRoleMembers("Sales", &members));
    ASSERT_EQ(1u, members.GetCount());
    EXPECT_EQ(KVWARN_NOT_FOUND, acl_.GetRoleMembers("Audit", &members));

    ASSERT_EQ(KVNOERROR, acl_.RenameRole("Sales", "Buyers"));
    EXPECT_EQ(1, entry.IsRoleEnabled("Buyers"));
    ASSERT_EQ(KVNOERROR, acl_.Save()); // entries read before keep the roles they were read with
    KVACLEntry read;
    ASSERT_EQ(KVNOERROR, acl_.GetEntry("CN=Cid/O=Example", &read));
    KVACLRoleArray held;
    ASSERT_EQ(KVNOERROR, read.GetRoles(&held));
    ASSERT_EQ(1u, held.GetCount());
    EXPECT_EQ("Buyers", Str(held[0]));

    // A role made in the freed slot is not the old role's holders'.
    ASSERT_EQ(KVNOERROR, acl_.DeleteRole("Buyers"));
    ASSERT_EQ(KVNOERROR, acl_.CreateRole("Admins"));
    EXPECT_EQ(0, entry.IsRoleEnabled("Admins"));
    EXPECT_EQ(KVWARN_NOT_FOUND, acl_.GetRoleMembers("Admins", &members));
}

TEST_F(ACLTest, SettingsRoundTripThroughSave) {
    EXPECT_EQ(FALSE, acl_.GetUniformAccess());
    EXPECT_EQ(KVNOERROR, acl_.SetUniformAccess(TRUE));
    EXPECT_TRUE(acl_.GetAdminServer().IsNull());
    EXPECT_EQ(KVNOERROR, acl_.SetAdminServer("Hub/Example"));
    EXPECT_EQ(KVNOERROR, acl_.Save());
    acl_.Close();
    ASSERT_EQ(KVNOERROR, db_.GetACL(&acl_));
    EXPECT_EQ(TRUE, acl_.GetUniformAccess());
    EXPECT_EQ("CN=Hub/O=Example", Str(acl_.GetAdminServer()));
    EXPECT_EQ(KVNOERROR, acl_.SetAdminServer());
    EXPECT_TRUE(acl_.GetAdminServer().IsNull());
}

TEST_F(ACLTest, CloseWithoutSaveKeepsTheStoredListAndTheDatabaseHandsOutOneListAtATime) {
    KVACL second;
    EXPECT_EQ(KVERR_ACL_OBJECT_ALREADY_EXISTS, db_.GetACL(&second));
    ASSERT_EQ(KVNOERROR, acl_.CreateEntry("CN=Dan/O=Example", KVACLLEVEL_READER, nullptr));
    acl_.Close();
    EXPECT_EQ(KVERR_ACL_CLOSED, acl_.CreateEntry("CN=Eve/O=Example", KVACLLEVEL_READER, nullptr));
    EXPECT_EQ(KVERR_ACL_CLOSED, ThrownBy([&] { acl_.GetAccessLevel("CN=Dan/O=Example"); }));
    ASSERT_EQ(KVNOERROR, db_.GetACL(&second));
    EXPECT_EQ(KVERR_NOT_FOUND, ThrownBy([&] { second.GetAccessLevel("CN=Dan/O=Example"); }));
    second.Close();
    ASSERT_EQ(KVNOERROR, db_.GetACL(&acl_));
}

TEST_F(ACLTest, ACopyOwnsItsOwnListAndEntriesOfAClosedListAnswerClosed) {
    KVACLEntry entry;
    ASSERT_EQ(KVNOERROR, acl_.CreateEntry("CN=Fay/O=Example", KVACLLEVEL_READER, &entry));
    ASSERT_EQ(KVNOERROR, acl_.SetDefaultAccessLevel(KVACLLEVEL_AUTHOR));
    {
        KVACL copy(acl_);
        EXPECT_NE(copy.GetACLHandle(), acl_.GetACLHandle());
        // A new object that has set no default level, reading the copied list.
        EXPECT_EQ(0, copy.IsDefaultSet());
        EXPECT_EQ(KVACLLEVEL_AUTHOR, copy.GetDefaultAccessLevel());
        KVACL assigned;
        assigned = copy;
        EXPECT_EQ(KVACLLEVEL_AUTHOR, assigned.GetDefaultAccessLevel());
        EXPECT_EQ(KVNOERROR, copy.SetAccessLevel("CN=Fay/O=Example", KVACLLEVEL_EDITOR));
    } // the copy frees its own block only
    EXPECT_EQ(KVACLLEVEL_READER, acl_.GetAccessLevel("CN=Fay/O=Example"));
    acl_.Close();
    EXPECT_EQ(KVERR_ACL_CLOSED, entry.SetAccessLevel(KVACLLEVEL_MANAGER));
    EXPECT_EQ(KVERR_ACL_CLOSED, ThrownBy([&] { (void)entry.GetName(); }));
    ASSERT_EQ(KVNOERROR, db_.GetACL(&acl_));
}

// Assign, which GetACL calls, links the list to the database it reads, so
// the database closes it and hands out no other one meanwhile, whoever
// called Assign; a list read from another database leaves the first free.
// Both refuse a closed database.
TEST_F(ACLTest, AssignLinksTheListToTheDatabaseItReads) {
    KVDatabase other;
    ASSERT_EQ(KVNOERROR, Session().CreateDatabase("other.vdb", "", &other));
    KVACL second;
    EXPECT_EQ(KVERR_ACL_OBJECT_ALREADY_EXISTS, second.Assign(db_.GetDatabaseBody()));
    EXPECT_EQ(NULLHANDLE, second.GetACLHandle());
    ASSERT_EQ(KVNOERROR, acl_.Assign(other.GetDatabaseBody()));
    EXPECT_EQ(KVERR_ACL_OBJECT_ALREADY_EXISTS, other.GetACL(&second));
    ASSERT_EQ(KVNOERROR, db_.GetACL(&second));
    second.Close();
    other.Close();
    EXPECT_EQ(NULLHANDLE, acl_.GetACLHandle());
    // A closed database is answered, not thrown, with throw-all-errors off.
    EXPECT_EQ(KVERR_DATABASE_CLOSED, other.GetACL(&second));
    EXPECT_EQ(KVERR_DATABASE_CLOSED, second.Assign(other.GetDatabaseBody()));
    other = KVDatabase(); // the body goes; the list no longer names it
    ASSERT_EQ(KVNOERROR, db_.GetACL(&acl_));
}

TEST_F(ACLTest, CopyACLGivesItsOwnListToBeStoredWhereTheCopyIsOpen) {
    ASSERT_EQ(KVNOERROR, acl_.CreateEntry("CN=Hal/O=Example", KVACLLEVEL_AUTHOR, nullptr));
    ASSERT_EQ(KVNOERROR, acl_.CreateRole("Auditors"));
    KVDatabase other;
    ASSERT_EQ(KVNOERROR, Session().CreateDatabase("other.vdb", "", &other));
    // Each case copies acl_ into a target and changes Hal's level there.
    const struct {
        const char *what;
        bool targetOpen;    // on other.vdb before the copy
        KVACLLEVEL inAcl;   // Hal's stored level in acl.vdb afterwards
        KVACLLEVEL inOther; // and in other.vdb (NOACCESS: not listed)
    } cases[] = {
        {"a closed copy stores into the source's database", false, KVACLLEVEL_EDITOR, KVACLLEVEL_NOACCESS},
        {"an open copy stores into its own database", true, KVACLLEVEL_AUTHOR, KVACLLEVEL_EDITOR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(KVNOERROR, acl_.SetAccessLevel("CN=Hal/O=Example", KVACLLEVEL_AUTHOR));
        ASSERT_EQ(KVNOERROR, acl_.Save());
        {
            KVACL target;
            if (c.targetOpen)
                ASSERT_EQ(KVNOERROR, other.GetACL(&target));
            ASSERT_EQ(KVNOERROR, target.CopyACL(acl_));
            EXPECT_NE(target.GetACLHandle(), acl_.GetACLHandle());
            EXPECT_EQ(1, target.IsRoleInList("Auditors"));
            ASSERT_EQ(KVNOERROR, target.SetAccessLevel("CN=Hal/O=Example", KVACLLEVEL_EDITOR));
            ASSERT_EQ(KVNOERROR, target.Save());
        } // each frees its own block only
        EXPECT_EQ(KVACLLEVEL_AUTHOR, acl_.GetAccessLevel("CN=Hal/O=Example"));
        EXPECT_EQ(c.inAcl, StoredLevel("CN=Hal/O=Example"));
        KVACL stored;
        ASSERT_EQ(KVNOERROR, other.GetACL(&stored));
        KVACLLEVEL level = KVACLLEVEL_NOACCESS;
        try {
            level = stored.GetAccessLevel("CN=Hal/O=Example");
        } catch (KVSTATUS status) {
            EXPECT_EQ(KVERR_NOT_FOUND, status);
        }
        EXPECT_EQ(c.inOther, level);
    }
    // A closed source closes the target; a copy onto itself changes nothing.
    KVACL closed, target;
    ASSERT_EQ(KVNOERROR, other.GetACL(&target));
    EXPECT_EQ(KVNOERROR, target.CopyACL(closed));
    EXPECT_EQ(NULLHANDLE, target.GetACLHandle());
    const DHANDLE before = acl_.GetACLHandle();
    EXPECT_EQ(KVNOERROR, acl_.CopyACL(acl_));
    EXPECT_EQ(before, acl_.GetACLHandle());
    other.Close();
}

TEST_F(ACLTest, AnotherUserOfTheDatabaseCannotStoreItsList) {
    acl_.Close();
    db_.Close();
    KVDatabase other;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase("acl.vdb", &other, ""));
    ASSERT_EQ(KVNOERROR, other.Open(KVDBOPEN_SESSION_DEFAULT, "CN=Gus/O=Example"));
    KVACL list;
    ASSERT_EQ(KVNOERROR, other.GetACL(&list));
    EXPECT_EQ(KVNOERROR, list.SetDefaultAccessLevel(KVACLLEVEL_MANAGER));
    EXPECT_EQ(KVMakeKVSTATUS(ERR_NOACCESS), list.Save());
    list.Close();
    other.Close();
    ASSERT_EQ(KVNOERROR, db_.Open());
    ASSERT_EQ(KVNOERROR, db_.GetACL(&acl_));
    EXPECT_EQ(KVACLLEVEL_DESIGNER, acl_.GetDefaultAccessLevel());
}

// A private view has one owner: a user who may keep private views, naming
// the manager first and herself last in two "$PrivateOwner" items through
// the library, is refused at the save, so her view never passes for his (nor
// would an agent of hers run with his rights).
TEST_F(ACLTest, APrivateViewTakesNoSecondOwner) {
    KVACLEntry gus;
    ASSERT_EQ(KVNOERROR, acl_.CreateEntry("CN=Gus/O=Example", KVACLLEVEL_READER, &gus));
    gus.SetCanCreatePersonalFolders(1);
    ASSERT_EQ(KVNOERROR, acl_.Save());
    acl_.Close();
    db_.Close();
    KVDatabase other;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase("acl.vdb", &other, ""));
    ASSERT_EQ(KVNOERROR, other.Open(KVDBOPEN_SESSION_DEFAULT, "CN=Gus/O=Example"));
    {
        KVViewFolder view;
        ASSERT_EQ(KVNOERROR, other.CreateView("Mine", KVVFSHARING_PRIVATE, &view));
        KVText manager, herself;
        ASSERT_EQ(KVNOERROR, view.CreateItem("$PrivateOwner", &manager, 0, KVITEMOPTION_REPLACE_SAME_NAME));
        manager.Append(kvtest::kTestUserName);
        ASSERT_EQ(KVNOERROR, view.CreateItem("$PrivateOwner", &herself, 0, KVITEMOPTION_ADD_SAME_NAME));
        herself.Append("CN=Gus/O=Example");
        EXPECT_EQ(KVMakeKVSTATUS(ERR_PRIVATE_OWNER_INVALID), view.Save());
    }
    other.Close();
    ASSERT_EQ(KVNOERROR, db_.Open());
    ASSERT_EQ(KVNOERROR, db_.GetACL(&acl_));
}

// A list whose "$ACLInfo" has one word changed, stored through the
// platform: the store refuses the change and keeps the list as it was, or
// the list read through the library and saved with no change keeps the
// item as stored (before, the last byte of each name field was cleared).
TEST_F(ACLTest, AnInformationItemWithAWordChangedIsStoredBackAsItWasStored) {
    ASSERT_EQ(KVNOERROR, acl_.CreateEntry("CN=Hal/O=Example", KVACLLEVEL_EDITOR, nullptr));
    ASSERT_EQ(KVNOERROR, acl_.CreateRole("Auditor"));
    ASSERT_EQ(KVNOERROR, acl_.Save());
    acl_.Close();
    const DBHANDLE handle = db_.GetDatabaseBody()->GetDbHandle();
    NOTEID id = 0;
    ASSERT_EQ(NOERROR, VDBDbGetSpecialNoteID(handle, NOTE_CLASS_DEFAULT | NOTE_CLASS_ACL, &id));
    const auto info = [&] {
        const std::vector<kvtest::RawItem> items = kvtest::ItemsNamed(kvtest::ReadNote(handle, id), "$ACLInfo");
        return items.size() == 1 ? items[0] : kvtest::RawItem{};
    };
    const kvtest::RawItem original = info();
    // Version and flags, the administration server's name, then the role
    // names, each field ending in a NUL byte.
    constexpr size_t kServer = 8, kRoles = kServer + ACL_MAX_NAME + 1, kRole = ACL_MAX_PRIVNAME + 1;
    ASSERT_EQ(kRoles + ACL_PRIVCOUNT * kRole, original.data.size());
    const struct {
        const char *what;
        size_t at;
        bool refused; // the field's last byte is no longer its NUL
    } cases[] = {
        {"the flags' high word", 6, false},
        {"the server's name past its end", kServer + 100, false},
        {"the server's field's last word", kRoles - 2, true},
        {"the role's name past its end", kRoles + ACL_FIRST_ROLE_SLOT * kRole + 8, false},
        {"the role's field's last word", kRoles + (ACL_FIRST_ROLE_SLOT + 1) * kRole - 2, true},
        {"a free role slot's last word", kRoles + 40 * kRole - 2, true},
    };
    const int previous = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::RawItem changed = original;
        changed.data[c.at] = '\x01';
        changed.data[c.at + 1] = '\x01';
        const STATUS stored = kvtest::ReplaceItems(handle, id, "$ACLInfo", {changed});
        EXPECT_EQ(c.refused, stored != NOERROR);
        if (stored != NOERROR) {
            EXPECT_EQ(original.data, info().data);
            continue;
        }
        ASSERT_EQ(KVNOERROR, db_.GetACL(&acl_));
        KVACLEntryArray entries;
        EXPECT_EQ(KVNOERROR, acl_.GetEntries(&entries, KVACLLEVEL_NOACCESS));
        EXPECT_EQ(KVNOERROR, acl_.Save());
        acl_.Close();
        EXPECT_EQ(changed.data, info().data);
        ASSERT_EQ(NOERROR, kvtest::ReplaceItems(handle, id, "$ACLInfo", {original}));
    }
    KVSetThrowAllErrors(previous);
    ASSERT_EQ(KVNOERROR, db_.GetACL(&acl_));
}

} // namespace
