// Listing the design elements of a database by kind: the scan of the design
// collection, the formula search that stands in when the collection cannot
// be had, private views and agents, and patterns.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>

#include "../../views/views_fixture.h"
#include "folio/status.h"
#include "folio/vix.h"

namespace {

// While non-zero, opening the design collection fails with this status (the
// real collection engine is called otherwise).
STATUS designCollectionFailure = 0;

} // namespace

extern "C" STATUS VIXOpenCollection(DBHANDLE hViewDb, DBHANDLE hDataDb, NOTEID viewNoteID, WORD openFlags,
                                    DHANDLE hUnreadTable, HCOLLECTION *rethCollection, void *reserved0,
                                    void *reserved1, void *reserved2, void *reserved3) {
    using Open =
        STATUS (*)(DBHANDLE, DBHANDLE, NOTEID, WORD, DHANDLE, HCOLLECTION *, void *, void *, void *, void *);
    static const auto platform = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "VIXOpenCollection"));
    if (viewNoteID == NOTE_ID_DESIGN_COLLECTION && designCollectionFailure != 0)
        return designCollectionFailure;
    return platform(hViewDb, hDataDb, viewNoteID, openFlags, hUnreadTable, rethCollection, reserved0,
                    reserved1, reserved2, reserved3);
}

namespace {

using namespace viewtest;
using kvtest::ThrownBy;

constexpr uint32_t kViewFolder = 0xE0008;
constexpr uint32_t kAgent = 0x80200;
constexpr WORD kPrivateView = 0x1008;
constexpr WORD kPrivateAgent = 0x1200;

std::set<NOTEID> IDs(const KVNoteArray &notes) {
    std::set<NOTEID> ids;
    for (uint32_t i = 0; i < notes.GetCount(); ++i)
        ids.insert(notes.GetNoteID(i));
    return ids;
}

class DesignListingTest : public ViewTest {
protected:
    void TearDown() override {
        designCollectionFailure = 0;
        ViewTest::TearDown();
    }
    NOTEID StoreDesign(WORD noteClass, const std::string &title, const std::string &letters) {
        return StoreNote(noteClass, {Text("$TITLE", title), Text("$Flags", letters)});
    }
};

// Views, folders and navigators share one note class: the listing by kind
// tells them apart by pattern, through both the scan and the search.
TEST_F(DesignListingTest, ListsByKindThroughScanAndSearch) {
    NOTEID view1 = StoreDesign(0x0008, "Alpha", "");
    NOTEID view2 = StoreDesign(0x0008, "Beta", "P");
    NOTEID folder = StoreDesign(0x0008, "Box", "F");
    StoreDesign(0x0008, "Map", "G");           // a navigator
    StoreDesign(0x0004, "Memo", "");           // a form
    StoreNote(0x0001, {Text("Form", "Memo")}); // a document
    for (STATUS failure : {STATUS(0), STATUS(ERR_NO_COLLECTION)}) {
        SCOPED_TRACE(failure);
        designCollectionFailure = failure;
        KVViewFolderArray views, folders, both;
        ASSERT_EQ(KVNOERROR, db_.GetViews(&views, 0));
        ASSERT_EQ(KVNOERROR, db_.GetFolders(&folders, 0));
        ASSERT_EQ(KVNOERROR, db_.GetViewFolders(&both, 0));
        EXPECT_EQ((std::set<NOTEID>{view1, view2}), IDs(views));
        EXPECT_EQ((std::set<NOTEID>{folder}), IDs(folders));
        EXPECT_EQ((std::set<NOTEID>{view1, view2, folder}), IDs(both));
        EXPECT_EQ(kViewFolder, views.GetNoteType());
        EXPECT_EQ(Db(), views.GetDatabaseBody());
        KVViewFolder first = views[0];
        EXPECT_EQ(view1, first.GetNoteID());
        EXPECT_FALSE(first.IsOpen());
        // An explicit pattern replaces the kind's default.
        KVNoteArray marked;
        ASSERT_EQ(KVNOERROR, Db()->GetDesignNotes(kViewFolder, &marked, KVString("+P"), 0));
        EXPECT_EQ((std::set<NOTEID>{view2}), IDs(marked));
    }
}

// A shared field has no pattern: every shared field is listed.
TEST_F(DesignListingTest, SharedFieldsNeedNoPattern) {
    NOTEID a = StoreDesign(0x0400, "Subject", "");
    NOTEID b = StoreDesign(0x0400, "Body", "x");
    KVNoteArray fields;
    ASSERT_EQ(KVNOERROR, Db()->GetDesignNotes1(0x0400, &fields, KVString()));
    EXPECT_EQ((std::set<NOTEID>{a, b}), IDs(fields));
}

TEST_F(DesignListingTest, NothingFoundGivesEmptyBoundArray) {
    StoreDesign(0x0008, "Alpha", "");
    for (STATUS failure : {STATUS(0), STATUS(ERR_NO_COLLECTION)}) {
        SCOPED_TRACE(failure);
        designCollectionFailure = failure;
        KVViewFolderArray folders;
        ASSERT_EQ(KVWARN_NOT_FOUND, db_.GetFolders(&folders, 1));
        EXPECT_EQ(0u, folders.GetCount());
        EXPECT_EQ(Db(), folders.GetDatabaseBody());
        EXPECT_EQ(kViewFolder, folders.GetNoteType());
        // The empty array is a real one: notes can join it.
        EXPECT_EQ(KVNOERROR, folders.Add(StoreDesign(0x0008, "Later", "")));
        EXPECT_EQ(1u, folders.GetCount());
    }
}

// The private search adds private agents and views when asked; when only it
// finds something the listing succeeds.
TEST_F(DesignListingTest, PrivateElementsJoinWhenAsked) {
    designCollectionFailure = ERR_NO_COLLECTION; // the formula search lists shared ones only
    NOTEID mine = StoreDesign(kPrivateAgent, "Mine", "");
    KVNoteArray agents;
    EXPECT_EQ(KVWARN_NOT_FOUND, Db()->GetDesignNotes(kAgent, &agents, KVString(), 0));
    EXPECT_EQ(0u, agents.GetCount());
    ASSERT_EQ(KVNOERROR, Db()->GetDesignNotes(kAgent, &agents, KVString(), 1));
    EXPECT_EQ((std::set<NOTEID>{mine}), IDs(agents));

    NOTEID shared = StoreDesign(0x0200, "Shared", "");
    ASSERT_EQ(KVNOERROR, Db()->GetDesignNotes(kAgent, &agents, KVString(), 1));
    EXPECT_EQ((std::set<NOTEID>{mine, shared}), IDs(agents));

    // A private form is no private element: forms have no private listing.
    StoreDesign(0x1004, "Form", "");
    KVNoteArray forms;
    EXPECT_EQ(KVWARN_NOT_FOUND, Db()->GetDesignNotes(0x10004, &forms, KVString(), 1));
}

// The design collection shows private views with their private bit; the scan
// lists them as views of the kind.
TEST_F(DesignListingTest, ScanTakesPrivateViewsAsViews) {
    NOTEID shared = StoreDesign(0x0008, "Shared", "");
    NOTEID mine = StoreDesign(kPrivateView, "Mine", "");
    KVViewFolderArray views;
    ASSERT_EQ(KVNOERROR, db_.GetViews(&views, 0));
    EXPECT_EQ((std::set<NOTEID>{shared, mine}), IDs(views));
    ASSERT_EQ(KVNOERROR, db_.GetViews(&views, 1));
    EXPECT_EQ((std::set<NOTEID>{shared, mine}), IDs(views)); // each once
}

// The design collection shows the user's own private agents too; the
// listing of shared agents leaves them out, and the private search adds
// them, each once. An agent with the default bit (an enabled synchronous
// new-mail agent) is a shared agent.
TEST_F(DesignListingTest, ScanLeavesPrivateAgentsToThePrivateSearch) {
    NOTEID shared = StoreDesign(0x0200, "Shared", "");
    NOTEID mail = StoreDesign(0x8200, "Mail", "");
    NOTEID mine = StoreDesign(kPrivateAgent, "Mine", "");
    KVNoteArray agents;
    ASSERT_EQ(KVNOERROR, Db()->GetDesignNotes1(kAgent, &agents, KVString()));
    EXPECT_EQ((std::set<NOTEID>{shared, mail}), IDs(agents));
    ASSERT_EQ(KVNOERROR, Db()->GetDesignNotes(kAgent, &agents, KVString(), 0));
    EXPECT_EQ((std::set<NOTEID>{shared, mail}), IDs(agents));
    ASSERT_EQ(KVNOERROR, Db()->GetDesignNotes(kAgent, &agents, KVString(), 1));
    EXPECT_EQ((std::set<NOTEID>{shared, mail, mine}), IDs(agents));
    EXPECT_EQ(3u, agents.GetCount());
}

// The default form and the default view carry the default bit in their
// class and are listed with their kind, through the scan and the search;
// a listing of the default type itself takes them alone. The name check
// sees the default view like any other.
TEST_F(DesignListingTest, DefaultFormAndViewAreListedWithTheirKind) {
    NOTEID form = StoreDesign(0x0004, "Memo", "");
    NOTEID defaultForm = StoreDesign(0x8004, "Main", "");
    NOTEID view = StoreDesign(0x0008, "All", "");
    NOTEID defaultView = StoreDesign(0x8008, "First", "");
    for (STATUS failure : {STATUS(0), STATUS(ERR_NO_COLLECTION)}) {
        SCOPED_TRACE(failure);
        designCollectionFailure = failure;
        KVFormArray forms;
        ASSERT_EQ(KVNOERROR, db_.GetForms(&forms));
        EXPECT_EQ((std::set<NOTEID>{form, defaultForm}), IDs(forms));
        KVViewFolderArray views;
        ASSERT_EQ(KVNOERROR, db_.GetViews(&views, 1));
        EXPECT_EQ((std::set<NOTEID>{view, defaultView}), IDs(views));
        KVNoteArray defaults;
        ASSERT_EQ(KVNOERROR, Db()->GetDesignNotes(KVNOTETYPE_DEFAULTVIEW, &defaults, KVString(), 0));
        EXPECT_EQ((std::set<NOTEID>{defaultView}), IDs(defaults));
        EXPECT_FALSE(db_.IsValidViewFolderName(KVString("First"), KVVFTYPE_VIEW, KVVFSHARING_SHARED));
    }
}

// Only "no collection" leads to the formula search; any other failure of the
// scan is the answer, with the array left empty.
TEST_F(DesignListingTest, OtherScanFailuresAreReturned) {
    StoreDesign(0x0008, "Alpha", "");
    designCollectionFailure = ERR_VIX_INDEX_DAMAGED;
    KVViewFolderArray views;
    EXPECT_EQ(KVMakeKVSTATUS(ERR_VIX_INDEX_DAMAGED), db_.GetViews(&views, 1));
    EXPECT_EQ(0u, views.GetCount());
    // With throw-all-errors on the failure is thrown, and the setting stays.
    KVSetThrowAllErrors(1);
    EXPECT_EQ(KVMakeKVSTATUS(ERR_VIX_INDEX_DAMAGED), ThrownBy([&] { db_.GetViews(&views, 0); }));
    EXPECT_EQ(1, KVGetThrowAllErrors());
    // A warning is not thrown.
    designCollectionFailure = 0;
    EXPECT_EQ(KVWARN_NOT_FOUND, db_.GetFolders(&views, 0));
    KVSetThrowAllErrors(0);
}

TEST_F(DesignListingTest, RefusesClosedDatabaseAndNullArray) {
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Db()->GetDesignNotes1(kViewFolder, nullptr, KVString()));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Db()->GetDesignNotes2(kViewFolder, nullptr, KVString()));
    KVNoteArray notes;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Db()->GetDesignNotes1(kViewFolder, &notes, KVString("(+")));
    ASSERT_EQ(KVNOERROR, db_.Close());
    EXPECT_EQ(KVERR_DATABASE_CLOSED, Db()->GetDesignNotes(kViewFolder, &notes, KVString(), 0));
}

// The name check lists the elements of the kind through the listing, which
// shows private views: a private view of a name leaves it free for a shared
// view and takes it for a private one.
TEST_F(DesignListingTest, NameCheckSeesPrivateViewsInTheCollection) {
    NOTEID mine = StoreNote(kPrivateView, {Text("$TITLE", "Own"), Text("$Flags", "V")});
    ASSERT_NE(0u, mine);
    EXPECT_TRUE(db_.IsValidViewFolderName(KVString("Own"), KVVFTYPE_VIEW, KVVFSHARING_SHARED));
    EXPECT_FALSE(db_.IsValidViewFolderName(KVString("Own"), KVVFTYPE_VIEW, KVVFSHARING_PRIVATE));
    EXPECT_TRUE(db_.IsValidViewFolderName(KVString("Own"), KVVFTYPE_FOLDER, KVVFSHARING_PRIVATE));
}

} // namespace
