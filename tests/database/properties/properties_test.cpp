// Database properties: replica flags and settings, title, categories and
// template names in the information buffer, the icon note's copy of it,
// times, size, type, server and file name, and the special documents.
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../db_fixture.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvdoc.h"

namespace {

using dbtest::DatabaseTest;
using dbtest::PlatformDb;
using dbtest::ThrowAll;
using dbtest::ThrownBy;
using kvtest::Str;
using Entries = std::vector<std::string>;

// Turns the list into a vector, which the checks can compare as a whole, count and order included.
Entries EntriesOf(const KVText &text) {
    Entries entries;
    for (uint32_t i = 0; i < text.GetCount(); ++i)
        entries.push_back(Str(KVString(text[i])));
    return entries;
}

// The reverse of EntriesOf; an empty vector gives a list without entries.
KVText TextOf(const Entries &entries) {
    KVText text;
    for (const std::string &entry : entries)
        text.Append(KVString(entry.c_str()));
    return text;
}

// Compares the stored bytes, so two values are the same only if both halves are identical.
bool SameTime(const TIMEDATE &a, const TIMEDATE &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Opens props.vdb for each test and offers two ways to it: db_ for the library's view, and the
// helpers, which call the platform on the same handle. A setter can so be checked without trusting
// the getter that belongs to it.
class PropertiesTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before a database is created on top of it.
        if (HasFatalFailure())
            return;
        CreateDatabase("props.vdb");
        db_ = GetDatabase("props.vdb");
        ASSERT_EQ(KVNOERROR, db_.Open());
    }
    void TearDown() override {
        // db_ is destroyed with the fixture object, which is after TearDown. It is therefore set
        // to a null body here, before the base class takes down what it set up.
        db_ = static_cast<KVDatabaseBody *>(nullptr);
        DatabaseTest::TearDown();
    }

    // Asked for anew on each call, because tests close and reopen db_ and a stored handle could be
    // out of date.
    DHANDLE Handle() { return db_.GetDatabaseBody()->GetDbHandle(); }
    DBREPLICAINFO Replica() {
        DBREPLICAINFO info = {};
        EXPECT_EQ(NOERROR, VDBDbReplicaInfoGet(Handle(), &info));
        return info;
    }
    // The buffer as the platform holds it: title, categories, template name and the inherited
    // template's name, separated by newlines. An empty part in the middle keeps its line, so a
    // title followed directly by a template name shows two newlines in a row.
    std::string InfoText() {
        char info[DBINFO_SIZE] = {};
        EXPECT_EQ(NOERROR, VDBDbInfoGet(Handle(), info));
        return info;
    }
    // Writes the categories part directly, as another program would.
    void StoreCategories(const std::string &text) {
        // The whole buffer is read, changed in one part and written back; starting from an empty
        // one would wipe the title and the template names.
        char info[DBINFO_SIZE] = {};
        ASSERT_EQ(NOERROR, VDBDbInfoGet(Handle(), info));
        ASSERT_EQ(NOERROR, VDBDbInfoModify(info, INFOPARSE_CATEGORIES, text.c_str()));
        ASSERT_EQ(NOERROR, VDBDbInfoSet(Handle(), info));
    }

    KVDatabase db_;
};

// One yes/no property with the bit that stores it. Where inverted is true the set bit means no:
// listing in the catalog, for example, is on while 0x0040 is clear.
struct FlagCase {
    const char *name;
    WORD bit;
    bool inverted;
    std::function<int(KVDatabase &)> get;
    std::function<KVSTATUS(KVDatabase &, int)> set;
};

TEST_F(PropertiesTest, ReplicaFlagsReadAndWriteTheirBitOnly) {
    const FlagCase cases[] = {
        {"disable replication", 0x0004, false, [](KVDatabase &d) { return d.GetDisableReplication(); },
         [](KVDatabase &d, int on) { return d.SetDisableReplication(on); }},
        {"hide design", 0x0020, false, [](KVDatabase &d) { return d.GetHideDesign(); },
         [](KVDatabase &d, int on) { return d.SetHideDesign(on); }},
        {"list in catalog", 0x0040, true, [](KVDatabase &d) { return d.GetListInDatabaseCatalog(); },
         [](KVDatabase &d, int on) { return d.SetListInDatabaseCatalog(on); }},
        {"remove old documents", 0x0080, false, [](KVDatabase &d) { return d.GetRemoveOldDocuments(); },
         [](KVDatabase &d, int on) { return d.SetRemoveOldDocuments(on); }},
        {"never replicate", 0x0100, false, [](KVDatabase &d) { return d.GetNeverReplicate(); },
         [](KVDatabase &d, int on) { return d.SetNeverReplicate(on); }},
        {"receive summaries", 0x0200, false, [](KVDatabase &d) { return d.GetReplicateReceiveSummaries(); },
         [](KVDatabase &d, int on) { return d.SetReplicateReceiveSummaries(on); }},
        {"show in open dialog", 0x0400, true, [](KVDatabase &d) { return d.GetShowInOpenDatabaseDialog(); },
         [](KVDatabase &d, int on) { return d.SetShowInOpenDatabaseDialog(on); }},
        {"disable background agents", 0x0800, false,
         [](KVDatabase &d) { return d.GetDisableBackgroundAgents(); },
         [](KVDatabase &d, int on) { return d.SetDisableBackgroundAgents(on); }},
        {"send deletions", 0x1000, true, [](KVDatabase &d) { return d.GetReplicateSendDeletions(); },
         [](KVDatabase &d, int on) { return d.SetReplicateSendDeletions(on); }},
    };
    // Every other bit is set, so a setter that touches more than its own bit shows.
    DBREPLICAINFO info = Replica();
    for (const FlagCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts with only its own bit clear. For 0x0004 that is 0xFFFB, the getter
        // answers 0, setting 1 gives 0xFFFF and setting 0 gives 0xFFFB again. For the inverted
        // 0x0040 it is 0xFFBF, the getter answers 1, setting 1 leaves 0xFFBF and setting 0 gives
        // 0xFFFF.
        info.Flags = static_cast<WORD>(0xFFFF & ~c.bit);
        ASSERT_EQ(NOERROR, VDBDbReplicaInfoSet(Handle(), &info));
        EXPECT_EQ(c.get(db_), c.inverted ? 1 : 0);
        ASSERT_EQ(KVNOERROR, c.set(db_, 1));
        EXPECT_EQ(Replica().Flags, c.inverted ? 0xFFFF & ~c.bit : 0xFFFF);
        EXPECT_EQ(c.get(db_), 1);
        ASSERT_EQ(KVNOERROR, c.set(db_, 0));
        EXPECT_EQ(Replica().Flags, c.inverted ? 0xFFFF : 0xFFFF & ~c.bit);
        EXPECT_EQ(c.get(db_), 0);
    }
}

TEST_F(PropertiesTest, PriorityCutOffAndReplicaID) {
    // Sets a neighbouring bit first, so that a priority setter that overwrites the whole flag word
    // is noticed.
    ASSERT_EQ(KVNOERROR, db_.SetHideDesign(1));
    ASSERT_EQ(KVNOERROR, db_.SetReplicationPriority(KVREPLICATIONPRIORITY_LOW));
    EXPECT_EQ(db_.GetReplicationPriority(), KVREPLICATIONPRIORITY_LOW);
    ASSERT_EQ(KVNOERROR, db_.SetReplicationPriority(KVREPLICATIONPRIORITY_HIGH));
    // An exact comparison: whatever the low priority had set must be gone, and the hide-design bit
    // must still be there.
    EXPECT_EQ(Replica().Flags, 0x4000 | 0x0020);
    // The days are kept in 16 bits and a larger number is cut without an error: 70000 - 65536 =
    // 4464.
    ASSERT_EQ(KVNOERROR, db_.SetRemoveOldDocumentsDays(70000));
    EXPECT_EQ(db_.GetRemoveOldDocumentsDays(), 4464u);

    TIMEDATE cutoff = {123456, 2461000};
    ASSERT_EQ(KVNOERROR, db_.SetReplicationCutoffDatetime(KVDatetime(cutoff)));
    EXPECT_TRUE(SameTime(*db_.GetReplicationCutoffDatetime().GetTIMEDATE(), cutoff));
    EXPECT_TRUE(SameTime(Replica().Cutoff, cutoff));

    // Read once before the change as well, so a getter that held on to the first ID would fail the
    // check after SetReplicaID.
    EXPECT_TRUE(SameTime(db_.GetReplicaID(), Replica().ID));
    TIMEDATE id = {42, 2460001};
    ASSERT_EQ(KVNOERROR, db_.SetReplicaID(id));
    EXPECT_TRUE(SameTime(Replica().ID, id));
    EXPECT_TRUE(SameTime(db_.GetReplicaID(), id));
}

TEST_F(PropertiesTest, TitleIsCachedTemplateNamesAreNot) {
    ASSERT_EQ(KVNOERROR, db_.SetTitle("Sales"));
    ASSERT_EQ(KVNOERROR, db_.SetTemplateName("SalesTpl"));
    ASSERT_EQ(KVNOERROR, db_.SetInheritsFromTemplateName("BaseTpl"));
    // The empty second line is the categories part, which nobody has set.
    EXPECT_EQ(InfoText(), "Sales\n\nSalesTpl\nBaseTpl");
    EXPECT_EQ(Str(db_.GetTitle()), "Sales");
    EXPECT_EQ(Str(db_.GetTemplateName()), "SalesTpl");
    EXPECT_EQ(Str(db_.GetInheritsFromTemplateName()), "BaseTpl");

    // Another writer's title is seen after the next open, not before.
    char info[DBINFO_SIZE] = {};
    // Writes through the platform, past db_, so the title db_ has cached is now out of date.
    VDBDbInfoGet(Handle(), info);
    ASSERT_EQ(NOERROR, VDBDbInfoModify(info, INFOPARSE_TITLE, "Renamed"));
    ASSERT_EQ(NOERROR, VDBDbInfoSet(Handle(), info));
    EXPECT_EQ(Str(db_.GetTitle()), "Sales");
    db_.Close();
    EXPECT_EQ(Str(db_.GetTitle()), "Sales"); // closed: the cached title, no error
    ASSERT_EQ(KVNOERROR, db_.Open());
    EXPECT_EQ(Str(db_.GetTitle()), "Renamed");

    // A closed database without a cached title answers an empty title.
    KVDatabase other = GetDatabase("props.vdb");
    // A second object for the same path that was never opened: the title cached in db_ does not
    // show here. Template names are not cached, so asking for one needs an open database and
    // throws.
    EXPECT_TRUE(other.GetTitle().IsNull());
    EXPECT_EQ(KVERR_DATABASE_CLOSED, ThrownBy([&] { other.GetTemplateName(); }));
    EXPECT_EQ(KVERR_DATABASE_CLOSED, other.SetTitle("x"));
}

TEST_F(PropertiesTest, CategoriesAreCutAtEveryComma) {
    // Entries are neither trimmed nor dropped: the blank after a comma stays in " Europe", and a
    // comma at the end adds an empty entry. Only an empty part gives no entry at all, rather than
    // one empty entry.
    const struct {
        const char *stored;
        Entries entries;
    } cases[] = {
        {"", {}},
        {"Sales", {"Sales"}},
        {"Sales,Europe", {"Sales", "Europe"}},
        {"Sales, Europe", {"Sales", " Europe"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        StoreCategories(c.stored);
        EXPECT_EQ(EntriesOf(db_.GetDatabaseCatalogCategories()), c.entries);
    }
    ASSERT_EQ(KVNOERROR, db_.SetDatabaseCatalogCategories(TextOf({"x", "y z"})));
    // The newline at the front ends the empty title; the entries are joined with a comma and no
    // blank.
    EXPECT_EQ(InfoText(), "\nx,y z");
    ASSERT_EQ(KVNOERROR, db_.SetDatabaseCatalogCategories(KVText()));
    // Emptying the last filled part leaves no separator behind.
    EXPECT_EQ(InfoText(), "");
}

TEST_F(PropertiesTest, TextsTheBufferCannotHoldAreRefusedWhole) {
    ASSERT_EQ(KVNOERROR, db_.SetTitle("Kept"));
    ASSERT_EQ(KVNOERROR, db_.SetDatabaseCatalogCategories(TextOf({"a", "b"})));
    // 64 + 1 + 63 = 128 bytes joined: beyond the 127 the buffer holds.
    const Entries tooLong = {std::string(64, 'p'), std::string(63, 'q')};
    // The library itself finds the joined text too long and returns its own status, which differs
    // from the platform's below.
    EXPECT_EQ(KVERR_STRING_TOO_LONG, db_.SetDatabaseCatalogCategories(TextOf(tooLong)));
    {
        ThrowAll on(1);
        EXPECT_EQ(KVERR_STRING_TOO_LONG,
                  ThrownBy([&] { db_.SetDatabaseCatalogCategories(TextOf(tooLong)); }));
    }
    // Fitting alone but not with the title: the platform's refusal.
    EXPECT_EQ(KVMakeKVSTATUS(ERR_INFO_TOO_LONG),
              db_.SetDatabaseCatalogCategories(TextOf({std::string(125, 'c')})));
    // Here the title alone is over the limit. In the call before it, 125 bytes would fit, but
    // "Kept", a newline and the categories come to 4 + 1 + 125 = 130, more than 127.
    EXPECT_EQ(KVMakeKVSTATUS(ERR_INFO_TOO_LONG), db_.SetTitle(std::string(200, 't').c_str()));
    EXPECT_EQ(InfoText(), "Kept\na,b");
    // The refused title must not reach the cache either, or db_ would show a title that was never
    // stored.
    EXPECT_EQ(Str(db_.GetTitle()), "Kept");
    // A bad selector is a programming error.
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { db_.GetDatabaseBody()->SetDbInfo(4, "x"); }));
}

TEST_F(PropertiesTest, IconCarriesTheBufferWhenAskedTo) {
    // The copy is kept in the icon note, so without an icon there is nowhere to put it.
    EXPECT_EQ(KVMakeKVSTATUS(ERR_SPECIAL_NOTE_NOT_FOUND), db_.SetReplicateSendTitleAndCatalogInfo(1));
    KVNote icon;
    ASSERT_EQ(KVNOERROR, db_.CreateIcon(&icon));
    // The icon is saved before the next call, which has to find one in the database to refuse a
    // second.
    ASSERT_EQ(KVNOERROR, icon.Save());
    EXPECT_EQ(KVERR_NOTE_ALREADY_EXISTS, db_.CreateIcon(&icon));
    ASSERT_EQ(KVNOERROR, db_.SetTitle("First"));
    // An icon alone does not switch sending on, and setting the title did not do so either.
    EXPECT_EQ(0, db_.GetReplicateSendTitleAndCatalogInfo());

    // Switching on copies the buffer as it is now, so the title set earlier arrives without being
    // set again.
    ASSERT_EQ(KVNOERROR, db_.SetReplicateSendTitleAndCatalogInfo(1));
    EXPECT_EQ(1, db_.GetReplicateSendTitleAndCatalogInfo());
    auto iconTitle = [&] {
        for (const kvtest::RawItem &item : kvtest::ReadNote(Handle(), NOTE_ID_SPECIAL | NOTE_CLASS_ICON))
            if (item.name == "$TITLE")
                return item.data;
        return std::string("<none>");
    };
    EXPECT_EQ(iconTitle(), "First");
    // Later changes of the buffer reach the icon's copy.
    ASSERT_EQ(KVNOERROR, db_.SetDatabaseCatalogCategories(TextOf({"c"})));
    // The copy is the whole buffer, title and categories, not just the part that changed.
    EXPECT_EQ(iconTitle(), "First\nc");
    ASSERT_EQ(KVNOERROR, db_.SetReplicateSendTitleAndCatalogInfo(0));
    // Switching off removes the item instead of emptying it.
    EXPECT_EQ(iconTitle(), "<none>");
    ASSERT_EQ(KVNOERROR, db_.SetReplicateSendTitleAndCatalogInfo(0)); // nothing to delete: no error

    KVNote found;
    ASSERT_EQ(KVNOERROR, db_.GetIcon(&found));
    // The highest bit of the class is masked out, so the check holds whether or not it is set.
    EXPECT_EQ(found.GetNoteClass() & 0x7FFF, NOTE_CLASS_ICON);
    KVDocument doc;
    // The parameter accepts a document by its type, but an icon is no document, so the call
    // refuses it at run time.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, db_.GetIcon(&doc));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, db_.CreateIcon(&doc));
    // A copy needs a note of another database.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, db_.CreateIcon(found, nullptr));
}

TEST_F(PropertiesTest, AboutAndUsingDocuments) {
    KVDocument about;
    // A special document that is missing is a warning, while a null result pointer is an error.
    EXPECT_EQ(KVWARN_NOT_FOUND, db_.GetAboutDatabaseDocument(&about));
    EXPECT_EQ(KVWARN_NOT_FOUND, db_.GetUsingDatabaseDocument(&about));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, db_.GetAboutDatabaseDocument(nullptr));
    ASSERT_EQ(KVNOERROR, db_.CreateAboutDatabaseDocument(&about));
    ASSERT_EQ(KVNOERROR, about.Save());
    EXPECT_EQ(KVERR_NOTE_ALREADY_EXISTS, db_.CreateAboutDatabaseDocument(&about));
    KVDocument found;
    ASSERT_EQ(KVNOERROR, db_.GetAboutDatabaseDocument(&found));
    EXPECT_EQ(found.GetNoteID(), about.GetNoteID());

    // Using documents are made whether or not one exists.
    for (int i = 0; i < 2; ++i) {
        // Named with an underscore because using is a keyword.
        KVDocument using_;
        ASSERT_EQ(KVNOERROR, db_.CreateUsingDatabaseDocument(&using_));
        ASSERT_EQ(KVNOERROR, using_.Save());
    }
    EXPECT_EQ(KVNOERROR, db_.GetUsingDatabaseDocument(&found));

    // The about document of this database copied into another.
    CreateDatabase("other.vdb");
    KVDatabase other = GetDatabase("other.vdb");
    ASSERT_EQ(KVNOERROR, other.Open());
    // The source note belongs to db_, so the copy goes from one open database to another.
    ASSERT_EQ(KVNOERROR, other.CreateAboutDatabaseDocument(about, nullptr));
    EXPECT_EQ(KVERR_NOTE_ALREADY_EXISTS, other.CreateAboutDatabaseDocument(about, nullptr));
    // db_ has an about document already, yet the answer is the invalid parameter: a source from
    // the same database is refused before that matters.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, db_.CreateAboutDatabaseDocument(about, nullptr));
    KVDocument copied;
    EXPECT_EQ(KVNOERROR, other.GetAboutDatabaseDocument(&copied));
}

TEST_F(PropertiesTest, TimesSizeAndType) {
    // The database ID is a TIMEDATE and doubles as the creation time, so both getters must agree
    // with the platform's ID.
    const TIMEDATE id = db_.GetDatabaseID();
    TIMEDATE platformID = {};
    VDBDbIDGet(Handle(), &platformID);
    EXPECT_TRUE(SameTime(id, platformID));
    EXPECT_TRUE(SameTime(*db_.GetCreated().GetTIMEDATE(), id));

    // Adds a note through the platform, so the times read next come from a database changed since
    // it was created.
    dbtest::DatabaseTest::AddDocument(Handle(), "later");
    TIMEDATE data = {}, design = {};
    ASSERT_EQ(NOERROR, VDBDbModifiedTime(Handle(), &data, &design));
    EXPECT_TRUE(SameTime(*db_.GetDataLastModified().GetTIMEDATE(), data));
    EXPECT_TRUE(SameTime(*db_.GetDesignLastModified().GetTIMEDATE(), design));
    // The last change is the later of the data and design times; on a tie the data time is taken,
    // which is the same moment.
    const TIMEDATE later = TimeDateCompare(&design, &data) > 0 ? design : data;
    EXPECT_TRUE(SameTime(*db_.GetLastModified().GetTIMEDATE(), later));

    DWORD allocated = 0, free = 0;
    ASSERT_EQ(NOERROR, VDBDbSpaceUsage(Handle(), &allocated, &free));
    // Size counts free space too, and the percentage is the allocated share of it: 300 allocated
    // and 100 free would give 400 and 75.0.
    EXPECT_EQ(db_.GetSize(), allocated + free);
    EXPECT_DOUBLE_EQ(db_.GetPercentageUsed(), 100.0 * allocated / (allocated + free));
    EXPECT_EQ(db_.GetType(), 0u);
    EXPECT_TRUE(db_.GetServer().IsNull());
    EXPECT_EQ(Str(db_.GetFilename()), "props.vdb");
}

TEST_F(PropertiesTest, AFailedIDReadIsThrownNotReported) {
    // The platform handle closed behind the body's back: every read fails.
    const DHANDLE hDb = db_.GetDatabaseHandle(1);
    ASSERT_EQ(NOERROR, VDBDbClose(hDb));
    EXPECT_EQ(KVMakeKVSTATUS(ERR_BAD_HANDLE), ThrownBy([&] { db_.GetDatabaseID(); }));
    EXPECT_EQ(KVMakeKVSTATUS(ERR_BAD_HANDLE), ThrownBy([&] { db_.GetCreated(); }));
    EXPECT_EQ(KVMakeKVSTATUS(ERR_BAD_HANDLE), ThrownBy([&] { db_.GetPercentageUsed(); }));
    // A setter has a status to return and uses it; the getters above return values, so throwing is
    // their only way to report.
    EXPECT_EQ(KVMakeKVSTATUS(ERR_BAD_HANDLE), db_.SetHideDesign(1));
    // Makes db_ give up the dead handle before the fixture is taken down; its result is not looked
    // at.
    db_.Close();
}

TEST_F(PropertiesTest, ClosedAndEmptyHandles) {
    db_.Close();
    // The same split as with a bad handle: getters throw the closed status, while setters and
    // lookups return it.
    EXPECT_EQ(KVERR_DATABASE_CLOSED, ThrownBy([&] { db_.GetHideDesign(); }));
    EXPECT_EQ(KVERR_DATABASE_CLOSED, ThrownBy([&] { db_.GetDatabaseID(); }));
    EXPECT_EQ(KVERR_DATABASE_CLOSED, ThrownBy([&] { db_.GetSize(); }));
    EXPECT_EQ(KVERR_DATABASE_CLOSED, db_.SetHideDesign(1));
    EXPECT_EQ(KVERR_DATABASE_CLOSED, db_.SetDatabaseCatalogCategories(KVText()));
    KVDocument doc;
    EXPECT_EQ(KVERR_DATABASE_CLOSED, db_.GetAboutDatabaseDocument(&doc));
    // No open check: names come from the path.
    EXPECT_EQ(Str(db_.GetFilename()), "props.vdb");

    // A handle without a body is a different case from a closed database and has its own status.
    // Even GetTitle throws here, though on a closed database it answers with an empty title.
    KVDatabase empty;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { empty.GetTitle(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.SetTitle("x"));
    // This setter throws the status that SetTitle returns, so a caller has to be ready for both.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] {
                  empty.SetReplicationCutoffDatetime(KVDatetime(TIMEDATE{0, 0}));
              }));
}

// Runs on the base fixture, since it needs no props.vdb.
TEST_F(DatabaseTest, FileNameIsTheTextAfterTheLastSeparator) {
    std::filesystem::create_directories(DataDir().File("mail/archive"));
    kvtest::CreatePlatformDatabase("mail/archive/old.vdb");
    // Never opened: both names are worked out from the path alone, and the file path keeps its
    // folders.
    KVDatabase db = GetDatabase("mail/archive/old.vdb");
    EXPECT_EQ(Str(db.GetFilename()), "old.vdb");
    EXPECT_EQ(Str(db.GetFilepath()), "mail/archive/old.vdb");
}

} // namespace
