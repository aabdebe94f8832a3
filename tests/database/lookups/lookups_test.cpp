// What the database's and the session's lookups answer when they find
// nothing: one element asked for by name is an error, a listing or search
// that finds nothing a warning with a valid, empty result, and a note bound
// by an ID that no note has throws the platform's status.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "folio/vdb.h"
#include "kvdbtest.h"
#include "lookuptable.h"

namespace {

using kvtest::Delivery;
using kvtest::MissingLookup;

class DatabaseLookupTest : public kvtest::OpenDatabaseTest {
protected:
    DatabaseLookupTest() : OpenDatabaseTest("lookups.vdb") {}
};

TEST_F(DatabaseLookupTest, MissingElementsAnswerAsTheirMembersSay) {
    KVViewFolder view;
    KVNote note;
    KVDocument doc;
    KVDocumentArray docs;
    KVNoteArray notes;
    KVViewFolderArray views;
    KVProfileDocumentArray profiles;
    KVDatabase byReplica;
    KVDatabaseArray databases;
    UNIVERSALNOTEID unid = {{0x1234, 0x5678}, {0x9ABC, 0xDEF0}};
    tagTIMEDATE replicaID = {{0x0BADF00D, 0x0BADF00D}};
    ASSERT_EQ(0, mkdir(DataDir().File("empty").c_str(), 0700));
    const KVSTATUS noNote = KVMakeKVSTATUS(ERR_NOTE_NOT_FOUND);

    kvtest::ExpectMissingLookups({
        {"KVDatabase::GetViewFolder", KVERR_NOT_FOUND, [&] { return db_.GetViewFolder("Nowhere", &view); }},
        {"KVDatabase::GetNote by note ID", noNote, [&] { return db_.GetNote(0x7FF0, &note); },
         Delivery::AlwaysThrown},
        {"KVDatabase::GetDocument by note ID", noNote, [&] { return db_.GetDocument(0x7FF0, &doc); },
         Delivery::AlwaysThrown},
        {"KVDatabase::GetDocument by universal ID", KVMakeKVSTATUS(ERR_UNID_NOT_FOUND),
         [&] { return db_.GetDocument(&unid, &doc); }, Delivery::AlwaysThrown},
        {"KVDatabase::GetDefaultViewFolder", KVWARN_NOT_FOUND,
         [&] { return db_.GetDefaultViewFolder(&view); }},
        {"KVDatabase::GetAboutDatabaseDocument", KVWARN_NOT_FOUND,
         [&] { return db_.GetAboutDatabaseDocument(&doc); }},
        {"KVDatabase::GetUsingDatabaseDocument", KVWARN_NOT_FOUND,
         [&] { return db_.GetUsingDatabaseDocument(&doc); }},
        {"KVDatabase::GetIcon", KVWARN_NOT_FOUND, [&] { return db_.GetIcon(&note); }},
        {"KVDatabase::GetDocuments", KVWARN_NOT_FOUND, [&] { return db_.GetDocuments(&docs); }},
        // The database holds no design note at all: its design collection
        // is empty.
        {"KVDatabase::GetViews", KVWARN_NOT_FOUND, [&] { return db_.GetViews(&views, 1); }},
        {"KVDatabase::GetFolders", KVWARN_NOT_FOUND, [&] { return db_.GetFolders(&views, 0); }},
        {"KVDatabase::Search", KVWARN_NOT_FOUND,
         [&] { return db_.Search(KVFormula("Form = \"Nowhere\""), &notes); }},
        {"KVDatabase::GetUnreadList", KVWARN_NOT_FOUND,
         [&] { return db_.GetUnreadList(&notes, KVString("CN=Nobody/O=Example"), 0); }},
        // The profile list is built whatever it finds.
        {"KVDatabase::GetProfileDocuments", KVNOERROR,
         [&] { return db_.GetProfileDocuments("Nowhere", &profiles); }},
        {"KVFolioSession::GetDatabase by replica ID", KVMakeKVSTATUS(ERR_REPLICA_NOT_FOUND),
         [&] { return Session().GetDatabase(replicaID, &byReplica, ""); }},
        {"KVFolioSession::GetDatabases", KVWARN_NOT_FOUND,
         [&] { return Session().GetDatabases(&databases, "", "empty", KVDBARRAY_DATABASES); }},
        {"KVFolioSession::GetLocationDocument", KVWARN_NOT_FOUND,
         [&] { return Session().GetLocationDocument(&doc); }},
    });

    // Results found empty are still valid.
    EXPECT_EQ(0u, docs.GetCount());
    EXPECT_EQ(0u, views.GetCount());
    EXPECT_EQ(0u, profiles.GetCount());
    EXPECT_EQ(0u, databases.GetCount());
    EXPECT_TRUE(byReplica.IsNull());
    for (int throwAll : {0, 1}) {
        kvtest::ThrowAll setting(throwAll);
        EXPECT_EQ(0, db_.ViewFolderExists("Nowhere"));
    }
}

// A program names a database of this machine by its path alone, as native
// text or as a string.
TEST_F(DatabaseLookupTest, GetDatabaseWithAPathAloneIsThisMachinesDatabase) {
    kvtest::CreatePlatformDatabase("names.vdb");
    KVDatabase byText, byString;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase("names.vdb", &byText));
    ASSERT_EQ(KVNOERROR, Session().GetDatabase(KVString("names.vdb"), &byString));
    for (KVDatabase *db : {&byText, &byString}) {
        EXPECT_FALSE(db->IsOpen());
        ASSERT_EQ(KVNOERROR, db->Open());
        EXPECT_EQ("names.vdb", kvtest::Str(db->GetFilename()));
        EXPECT_FALSE(db->IsRemote());
    }
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Session().GetDatabase("names.vdb", nullptr));
    KVDatabase idleDb;
    KVFolioSession idle;
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, idle.GetDatabase("names.vdb", &idleDb));
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, idle.GetDatabase(KVString("names.vdb"), &idleDb));
    EXPECT_TRUE(idleDb.IsNull());
}

} // namespace
