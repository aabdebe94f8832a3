// The session's databases as files: directory and address-book listings,
// databases by replica ID, deletion and compaction, copies, replicas and
// databases made from templates, and the clean-up of a database whose access
// control list could not be set up.
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../db_fixture.h"
#include "folio/acl.h"
#include "folio/idtable.h"
#include "kvapi/admin/kvacl.h"
#include "kvapi/database/dbarray.h"
#include "kvapi/database/kvcrdbopt.h"
#include "kvapi/foundation/kvtext.h"

// The access control list store fails while this is set: the one platform
// step a test cannot make fail from outside. Every other call goes to the
// platform's own function.
static bool g_failStoreACL = false;

// Having the platform function's own name and C linkage, this definition is found first when the
// dynamic linker binds the name in the test program, so the library's calls to store a list come
// through here.
extern "C" STATUS VDBDbStoreACL(DBHANDLE db, DHANDLE acl, DWORD objectID, WORD method) {
    using Store = STATUS (*)(DBHANDLE, DHANDLE, DWORD, WORD);
    // RTLD_NEXT asks for the next definition after this one in the search order; calling the name
    // itself would end up here again without end. The static is looked up once, on the first call.
    static const auto platform = reinterpret_cast<Store>(dlsym(RTLD_NEXT, "VDBDbStoreACL"));
    // The flag is tested before the platform is called, so a forced failure stores nothing at all.
    if (g_failStoreACL)
        return ERR_FILE_IO;
    return platform(db, acl, objectID, method);
}

namespace {

namespace fs = std::filesystem;
using dbtest::DatabaseTest;
using dbtest::PlatformDb;
using dbtest::ThrowAll;
using dbtest::ThrownBy;
using kvtest::Str;
using Names = std::vector<std::string>;

// Binary mode keeps the bytes exact for the before-and-after comparisons. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The temporary stream is destroyed at the end of the statement,
// which flushes and closes the file before the caller goes on.
void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Adds helpers for titled databases and file checks to the fixture. Paths given to the library are
// relative to the data directory, while the file system calls need DataDir().File() to get the
// full one.
class FilesTest : public DatabaseTest {
protected:
    // A database made through the platform with a title (and template name).
    std::string MakeDatabase(const std::string &path, const std::string &title,
                             const std::string &templateName = "") {
        CreateDatabase(path);
        PlatformDb db(path);
        // Title and template name go into one buffer that is then stored as a whole; storing them
        // one at a time from fresh buffers would lose the first. With no templateName the class
        // part is set to an empty string.
        char info[DBINFO_SIZE] = {};
        VDBDbInfoModify(info, INFOPARSE_TITLE, title.c_str());
        VDBDbInfoModify(info, INFOPARSE_CLASS, templateName.c_str());
        dbtest::Check(VDBDbInfoSet(db.Get(), info), "VDBDbInfoSet");
        return path;
    }
    // Paths and titles of an array's entries, the titles as the bodies hold them.
    static Names Listed(KVDatabaseArray &array) {
        // The entries are read in array order and never opened, so a comparison with the result
        // checks the order as well, and the titles can only come from the listing.
        Names names;
        for (uint32_t i = 0; i < array.GetCount(); ++i) {
            KVDatabase db = array[i];
            names.push_back(Str(db.GetFilepath()) + "=" + Str(db.GetTitle()));
        }
        return names;
    }
    // Also true for a directory of that name, as it asks only whether the path exists.
    bool Exists(const std::string &path) const { return fs::exists(DataDir().File(path)); }
};

TEST_F(FilesTest, ListingKindsAreChecked) {
    KVDatabaseArray array;
    // 4 is refused on its own although 5, 6 and 7 pass below. 9 is 8 | 1: the 1 is accepted alone,
    // so it is the added 8 that makes the value invalid.
    for (uint16_t kinds : {0, 4, 8, 9, 0x10}) {
        SCOPED_TRACE(kinds);
        EXPECT_EQ(KVERR_INVALID_PARAMETER, Session().GetDatabases(&array, "", "", kinds));
    }
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Session().GetDatabases(nullptr, "", "", 1));
    // The data directory may hold nothing of the kind asked for, so the not-found warning counts
    // as accepted here too; only an error would show that the mask was refused.
    for (uint16_t kinds = 1; kinds <= 7; ++kinds) {
        if (kinds == 4)
            continue;
        KVSTATUS status = Session().GetDatabases(&array, "", "", kinds);
        EXPECT_TRUE(status == KVNOERROR || status == KVWARN_NOT_FOUND) << kinds;
    }
}

TEST_F(FilesTest, ListingsTakeTheKindsAskedForInPathOrder) {
    // Made in the order b, a, so that a listing in order of creation would not pass as one in path
    // order.
    MakeDatabase("b.vdb", "Beta");
    MakeDatabase("a.vdb", "Alpha");
    MakeDatabase("forms.vtf", "Forms", "FormsTpl");
    // The directory has to be there before a database can be made in it.
    fs::create_directories(DataDir().File("sub"));
    MakeDatabase("sub/c.vdb", "Gamma");
    struct Case {
        uint16_t kinds;
        Names listed;
    };
    // The first case also shows that sub/c.vdb stays out unless subdirectories are asked for, and
    // the last that its path then sorts as a whole, after b.vdb.
    const Case cases[] = {
        {KVDBARRAY_DATABASES, {"a.vdb=Alpha", "b.vdb=Beta"}},
        {KVDBARRAY_TEMPLATES, {"forms.vtf=Forms"}},
        {KVDBARRAY_DATABASES | KVDBARRAY_TEMPLATES, {"a.vdb=Alpha", "b.vdb=Beta", "forms.vtf=Forms"}},
        {KVDBARRAY_DATABASES | KVDBARRAY_SUBDIRECTORIES, {"a.vdb=Alpha", "b.vdb=Beta", "sub/c.vdb=Gamma"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kinds);
        KVDatabaseArray array;
        ASSERT_EQ(KVNOERROR, Session().GetDatabases(&array, "", "", c.kinds));
        EXPECT_EQ(Listed(array), c.listed);
    }
    // A subdirectory on its own.
    KVDatabaseArray sub;
    ASSERT_EQ(KVNOERROR, Session().GetDatabases(&sub, "", "sub", KVDBARRAY_DATABASES));
    // The path is still relative to the data directory, not to the directory listed, so it can be
    // handed back to the session unchanged.
    EXPECT_EQ(Listed(sub), Names{"sub/c.vdb=Gamma"});
}

TEST_F(FilesTest, DamagedFilesAreListedWithoutTitleAndReportedOnOpen) {
    MakeDatabase("good.vdb", "Good");
    // Four kinds of damage or disguise follow: foreign bytes, a real database cut to its first
    // third, a file of no bytes, and a directory named like a database.
    WriteFile(DataDir().File("garbage.vdb"), std::string(5000, '\x5A'));
    CreateDatabase("cut.vdb");
    const std::string whole = ReadFile(DataDir().File("cut.vdb"));
    WriteFile(DataDir().File("cut.vdb"), whole.substr(0, whole.size() / 3));
    WriteFile(DataDir().File("empty.vdb"), "");
    WriteFile(DataDir().File("readme.txt"), "not listed");
    fs::create_directories(DataDir().File("folder.vdb")); // a directory with a database's name

    KVDatabaseArray array;
    ASSERT_EQ(KVNOERROR, Session().GetDatabases(&array, "", "", KVDBARRAY_DATABASES));
    // The three damaged files keep their places in the order with an empty title. The text file
    // and the directory are left out without disturbing the rest.
    EXPECT_EQ(Listed(array), (Names{"cut.vdb=", "empty.vdb=", "garbage.vdb=", "good.vdb=Good"}));
    // Listing tolerates the damage, opening does not: each damaged entry answers the corrupt-file
    // error only when its own handle is opened.
    for (uint32_t i = 0; i < array.GetCount(); ++i) {
        KVDatabase db = array[i];
        const KVSTATUS opened = db.Open();
        if (Str(db.GetFilepath()) == "good.vdb")
            EXPECT_EQ(KVNOERROR, opened);
        else
            EXPECT_EQ(KVMakeKVSTATUS(ERR_FILE_CORRUPT), opened) << Str(db.GetFilepath());
    }
    // Nothing was repaired or replaced on the way.
    EXPECT_EQ(ReadFile(DataDir().File("garbage.vdb")), std::string(5000, '\x5A'));
}

TEST_F(FilesTest, ElementsShareTheirBodyAndTheArrayOutlivesNothing) {
    MakeDatabase("a.vdb", "Alpha");
    KVDatabaseArray array;
    ASSERT_EQ(KVNOERROR, Session().GetDatabases(&array, "", "", KVDBARRAY_DATABASES));
    KVDatabase first = array[0];
    KVDatabase second = array[0];
    // The two handles taken from index 0 point to one body, so opening the database through one of
    // them opens it for the other.
    EXPECT_EQ(first.GetDatabaseBody(), second.GetDatabaseBody());
    // With one entry, index 1 is the first one past the end. The operator returns an element and
    // has no status to give, so the error comes as an exception.
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, ThrownBy([&] { array[1]; }));
    ASSERT_EQ(KVNOERROR, first.Open());
    // Closed twice on purpose: the second call must find nothing left to release and do no harm.
    array.GetDatabaseArrayBody()->Close();
    array.GetDatabaseArrayBody()->Close();
    EXPECT_EQ(array.GetCount(), 0u);
    // The handle taken from the array stays usable.
    EXPECT_EQ(Str(first.GetTitle()), "Alpha");

    KVDatabaseArray none;
    EXPECT_EQ(none.GetCount(), 0u);
    // An array that was never filled answers a different error from a bad index, although both
    // have a count of 0.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { none[0]; }));
}

TEST_F(FilesTest, NothingFoundIsAWarningWithAnEmptyArray) {
    fs::create_directories(DataDir().File("empty"));
    // With throwing switched on for the whole test, the calls that return show that a warning is
    // never thrown, while the missing directory, a real error, is.
    ThrowAll on(1);
    KVDatabaseArray array;
    EXPECT_EQ(KVWARN_NOT_FOUND, Session().GetDatabases(&array, "", "empty", KVDBARRAY_DATABASES));
    // An empty result still gives the array a body, so callers can count it without first testing
    // the handle.
    EXPECT_FALSE(array.IsNull());
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(KVMakeKVSTATUS(ERR_DB_NOT_FOUND),
              ThrownBy([&] { Session().GetDatabases(&array, "", "missing", KVDBARRAY_DATABASES); }));
    EXPECT_EQ(KVWARN_NOT_FOUND, Session().GetAddressBooks(&array, ""));
}

// A summary buffer as the directory search delivers it, with a "$Path" and
// an "$Info" of any bytes (no terminator of its own).
std::string Summary(const std::string &path, const std::string &info) {
    // Each value starts with its two-byte data type, so the length in its ITEM is two more than
    // the text: "long.vdb" has 8 characters and a value length of 10.
    const WORD text = DATATYPE_TEXT;
    const std::string type(reinterpret_cast<const char *>(&text), 2);
    const std::string values[2][2] = {{"$Path", type + path}, {"$Info", type + info}};
    // Length starts at 0 because the total is known only once both items are appended; the 2 is
    // the number of items and has to match the rows of values.
    ITEM_TABLE head{0, 2};
    std::string entries, bytes;
    // The ITEM lengths are gathered apart from the bytes because all of them come first, right
    // behind the head; names and values then follow back to back with no separators, and only the
    // lengths tell where one ends.
    for (const auto &value : values) {
        ITEM item{WORD(value[0].size()), WORD(value[1].size())};
        entries.append(reinterpret_cast<const char *>(&item), sizeof item);
        bytes += value[0] + value[1];
    }
    // The length counts the head itself, the ITEM entries and the bytes. For "long.vdb" with 300
    // characters of information the bytes are 5 + 10 + 5 + 302 = 322.
    head.Length = WORD(sizeof head + entries.size() + bytes.size());
    return std::string(reinterpret_cast<const char *>(&head), sizeof head) + entries + bytes;
}

TEST_F(FilesTest, AnInformationValueLongerThanTheTitleBufferIsCutNotOverrun) {
    fs::create_directories(DataDir().File("empty"));
    KVDatabaseArray array;
    // Listing an empty directory is the way to get an array that has a body but no entries, which
    // the enumeration function can then fill by hand.
    ASSERT_EQ(KVWARN_NOT_FOUND, Session().GetDatabases(&array, "", "empty", KVDBARRAY_DATABASES));
    KVDatabaseArrayBody *body = array.GetDatabaseArrayBody();
    const std::string summary = Summary("long.vdb", std::string(300, 'T'));
    EXPECT_EQ(NOERROR, KVDatabaseArrayBody::DatabaseArrayEnumFunc(
                           body, nullptr, reinterpret_cast<const ITEM_TABLE *>(summary.data())));
    // An entry without a path is passed over, yet the callback still answers NOERROR; the count of
    // 1 below shows that only the first entry went in.
    const std::string noPath = Summary("", "Title");
    EXPECT_EQ(NOERROR, KVDatabaseArrayBody::DatabaseArrayEnumFunc(
                           body, nullptr, reinterpret_cast<const ITEM_TABLE *>(noPath.data())));
    // The index is built after the last entry has been added and before the array is counted or
    // subscripted.
    body->CreateIndex();
    ASSERT_EQ(array.GetCount(), 1u);
    KVDatabase db = array[0];
    // One byte of the buffer is kept for the terminator, so of the 300 characters DBINFO_SIZE - 1
    // remain.
    EXPECT_EQ(Str(db.GetTitle()), std::string(DBINFO_SIZE - 1, 'T'));
    EXPECT_EQ(Str(db.GetFilepath()), "long.vdb");
}

class AddressBooksTest : public FilesTest {
    // gone.vdb is named here but no test makes it, which gives the listing a book that does not
    // exist.
    std::string ExtraIni() const override { return "names=names.vdb,gone.vdb,region.vdb\n"; }
};

TEST_F(AddressBooksTest, TheIniListsTheBooks) {
    MakeDatabase("names.vdb", "Main directory");
    MakeDatabase("region.vdb", "Regional directory");
    KVDatabaseArray books;
    ASSERT_EQ(KVNOERROR, Session().GetAddressBooks(&books, ""));
    // The missing book is skipped without an error or a warning; the two that exist are listed
    // with their titles.
    EXPECT_EQ(Listed(books), (Names{"names.vdb=Main directory", "region.vdb=Regional directory"}));
    EXPECT_EQ(KVMakeKVSTATUS(ERR_SERVER_UNREACHABLE), Session().GetAddressBooks(&books, "Far/O=Elsewhere"));
}

TEST_F(FilesTest, ADatabaseByItsReplicaID) {
    fs::create_directories(DataDir().File("deep/er"));
    MakeDatabase("one.vdb", "One");
    MakeDatabase("deep/er/two.vdb", "Two");
    TIMEDATE id = {};
    {
        // The ID is read through a handle of its own scope, so the platform has the file closed
        // again before the session searches for it.
        PlatformDb two("deep/er/two.vdb");
        DBREPLICAINFO info = {};
        VDBDbReplicaInfoGet(two.Get(), &info);
        id = info.ID;
    }
    KVDatabase db;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase(id, &db, ""));
    EXPECT_EQ(Str(db.GetFilepath()), "deep/er/two.vdb");
    // The search answers a closed handle with its path set; opening it is left to the caller.
    EXPECT_FALSE(db.IsOpen());
    // Through this machine's own name: the data directory as a net path
    // with an empty file part.
    KVDatabase named;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase(id, &named, kvtest::kTestUserName));
    EXPECT_EQ(Str(named.GetFilepath()), "deep/er/two.vdb");
    // Opening proves that the path found by way of the server name is usable and not merely equal
    // as text.
    EXPECT_EQ(KVNOERROR, named.Open());
    TIMEDATE unknown = {1, 1};
    EXPECT_EQ(KVMakeKVSTATUS(ERR_REPLICA_NOT_FOUND), Session().GetDatabase(unknown, &db, ""));
    // A failed search leaves the caller's handle on the database it had before.
    EXPECT_EQ(Str(db.GetFilepath()), "deep/er/two.vdb");
}

TEST_F(FilesTest, DeletionByPathAndByHandle) {
    MakeDatabase("a.vdb", "A");
    ASSERT_EQ(KVNOERROR, Session().DeleteDatabase("a.vdb", ""));
    EXPECT_FALSE(Exists("a.vdb"));
    EXPECT_EQ(KVMakeKVSTATUS(ERR_DB_NOT_FOUND), Session().DeleteDatabase("a.vdb", ""));
    // An empty path is refused as a name, not looked up and reported as not found.
    EXPECT_EQ(KVERR_INVALID_DATABASE_NAME, Session().DeleteDatabase("", ""));

    MakeDatabase("b.vdb", "B");
    KVDatabase db = GetDatabase("b.vdb");
    ASSERT_EQ(KVNOERROR, db.Open());
    // The caller's own open handle is no obstacle: it is closed as part of the deletion, and
    // becomes null once the file is gone.
    ASSERT_EQ(KVNOERROR, Session().DeleteDatabase(&db));
    EXPECT_TRUE(db.IsNull());
    EXPECT_FALSE(Exists("b.vdb"));

    // Open through another handle of this process: refused, the handle keeps
    // its closed body.
    MakeDatabase("c.vdb", "C");
    // Stays open until the end of the test, so it still blocks the file after c's own handle has
    // been closed.
    PlatformDb holder("c.vdb");
    KVDatabase c = GetDatabase("c.vdb");
    ASSERT_EQ(KVNOERROR, c.Open());
    EXPECT_EQ(KVMakeKVSTATUS(ERR_DB_IN_USE), Session().DeleteDatabase(&c));
    EXPECT_FALSE(c.IsNull());
    EXPECT_FALSE(c.IsOpen());
    EXPECT_TRUE(Exists("c.vdb"));

    KVDatabase empty;
    // A pointer to a null handle and a null pointer are told apart by their errors.
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, Session().DeleteDatabase(&empty));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Session().DeleteDatabase(nullptr));
}

TEST_F(FilesTest, CompactionReportsTheSizesAndRefusesOpenDatabases) {
    CreateDatabase("big.vdb");
    std::vector<NOTEID> ids;
    {
        PlatformDb db("big.vdb");
        // The temporary string behind c_str() lives until the end of the whole push_back
        // statement, by which time AddNote has stored the note, so the pointer in the TextItem
        // stays valid long enough.
        for (int i = 0; i < 200; ++i)
            ids.push_back(AddNote(db.Get(), NOTE_CLASS_DOCUMENT, {{"Body", std::string(2000, 'x').c_str()}}));
        // Every second note goes, indexes 0 to 198, which frees room for 100 notes and leaves the
        // 100 documents counted at the end.
        for (size_t i = 0; i < ids.size(); i += 2)
            dbtest::Check(VDBNoteDelete(db.Get(), ids[i], 0), "VDBNoteDelete");
    }
    KVDatabase db = GetDatabase("big.vdb");
    ASSERT_EQ(KVNOERROR, db.Open());
    EXPECT_EQ(KVMakeKVSTATUS(ERR_COMPACT_OPEN), Session().CompactDatabase(db, nullptr, nullptr));
    db.Close();
    uint32_t after = 0, before = 0;
    // The size after compaction comes first in the argument list, the size before it second.
    ASSERT_EQ(KVNOERROR, Session().CompactDatabase(db, &after, &before));
    EXPECT_LT(after, before);
    EXPECT_EQ(after, fs::file_size(DataDir().File("big.vdb")));
    // Either form of the call takes null for sizes that are not wanted.
    ASSERT_EQ(KVNOERROR, Session().CompactDatabase("big.vdb", nullptr, nullptr));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, Session().CompactDatabase("", &after, &before));
    KVDatabase empty;
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, Session().CompactDatabase(empty, nullptr, nullptr));
    ASSERT_EQ(KVNOERROR, db.Open());
    KVDocumentArray docs;
    ASSERT_EQ(KVNOERROR, db.GetDocuments(&docs));
    // Compaction dropped the space of the deleted notes but none of the live ones.
    EXPECT_EQ(docs.GetCount(), 100u);
}

// A source with two documents, a form, a private view and a title.
class CopyTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // test the code below would run on a session that had not started.
        if (HasFatalFailure())
            return;
        MakeDatabase("src.vdb", "Source", "SourceTpl");
        PlatformDb db("src.vdb");
        AddDocument(db.Get(), "one");
        AddDocument(db.Get(), "two");
        AddNote(db.Get(), NOTE_CLASS_FORM, {{"$TITLE", "Main"}});
        // The private flag makes this view count under the private mask, where Contents looks for
        // it; the document and form masks do not pick it up.
        AddNote(db.Get(), NOTE_CLASS_VIEW | NOTE_CLASS_PRIVATE, {{"$TITLE", "Mine"}});
        DBREPLICAINFO info = {};
        VDBDbReplicaInfoGet(db.Get(), &info);
        sourceReplica_ = info.ID;
    }
    // Counts of documents, forms and private notes of the database.
    std::vector<size_t> Contents(const std::string &path) {
        PlatformDb db(path);
        std::vector<size_t> counts;
        // One table is fetched for each mask, so the result keeps the order documents, forms,
        // private notes: {2, 1, 1} for the source.
        for (WORD mask : {NOTE_CLASS_DOCUMENT, NOTE_CLASS_FORM, NOTE_CLASS_PRIVATE}) {
            TIMEDATE since = {}, until = {};
            DHANDLE table = 0;
            size_t n = 0;
            // When the call answers anything but NOERROR there is no table to scan or free, and
            // the count stays 0. Otherwise the table belongs to this function, which destroys it
            // after the scan.
            if (VDBDbGetModifiedNoteTable(db.Get(), mask, since, &until, &table) == NOERROR) {
                DWORD id = 0;
                // TRUE starts the scan at the first ID; FALSE goes on from the ID that the
                // previous step left in id.
                for (BOOL more = IDScan(table, TRUE, &id); more; more = IDScan(table, FALSE, &id))
                    ++n;
                IDDestroyTable(table);
            }
            counts.push_back(n);
        }
        return counts;
    }
    TIMEDATE sourceReplica_ = {};
};

TEST_F(CopyTest, CopiesDesignCopiesAndReplicas) {
    KVDatabase copy;
    ASSERT_EQ(KVNOERROR, Session().CreateDatabaseCopy("src.vdb", "", "copy.vdb", "", &copy));
    EXPECT_TRUE(copy.IsOpen());
    EXPECT_EQ(Str(copy.GetTitle()), "Source");
    // The cast picks the platform structure out of the library's object so that its raw bytes can
    // be compared. A copy has to get an ID of its own, unlike the replica further down.
    EXPECT_NE(0, std::memcmp(&sourceReplica_, &static_cast<const TIMEDATE &>(copy.GetReplicaID()), 8));
    copy.Close();
    EXPECT_EQ(Contents("copy.vdb"), (std::vector<size_t>{2, 1, 1}));

    KVCreateDatabaseOptions designOnly;
    designOnly.SetCopyDesignOnly(1);
    ASSERT_EQ(KVNOERROR, Session().CreateDatabaseCopy("src.vdb", "", "design.vdb", "", designOnly, nullptr));
    // Only the documents are left behind; the form and the private view count as design.
    EXPECT_EQ(Contents("design.vdb"), (std::vector<size_t>{0, 1, 1}));

    KVDatabase source = GetDatabase("src.vdb");
    KVDatabase replica;
    // The source is passed as a handle that was never opened; a handle that knows its path is
    // enough.
    ASSERT_EQ(KVNOERROR, Session().CreateDatabaseReplica(source, "replica.vdb", "", &replica));
    const TIMEDATE replicaID = replica.GetReplicaID();
    EXPECT_EQ(0, std::memcmp(&sourceReplica_, &replicaID, sizeof replicaID));
    replica.Close();
    EXPECT_EQ(Contents("replica.vdb"), (std::vector<size_t>{2, 1, 1}));

    KVDatabase empty;
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER,
              Session().CreateDatabaseCopy(empty, "x.vdb", "", nullptr));
    EXPECT_EQ(KVERR_INVALID_DATABASE_NAME, Session().CreateDatabaseCopy("src.vdb", "", "", "", nullptr));
}

TEST_F(CopyTest, ACopyHasAFullTextIndexOnlyWhenAskedFor) {
    KVDatabase plain;
    ASSERT_EQ(KVNOERROR, Session().CreateDatabaseCopy("src.vdb", "", "plain.vdb", "", &plain));
    EXPECT_EQ(0, plain.IsFTIndexed());
    plain.Close();

    KVCreateDatabaseOptions withIndex;
    // The index is an option of the creation call and is already there when the call returns, with
    // no separate step.
    withIndex.SetCreateFTIndex(1);
    KVDatabase indexed;
    ASSERT_EQ(KVNOERROR, Session().CreateDatabaseCopy("src.vdb", "", "indexed.vdb", "", withIndex, &indexed));
    EXPECT_EQ(1, indexed.IsFTIndexed());
    indexed.Close();
}

TEST_F(CopyTest, AnExistingTargetIsLeftAsItIs) {
    MakeDatabase("taken.vdb", "Taken");
    WriteFile(DataDir().File("junk.vdb"), "junk");
    // The bytes are taken before any attempt, so the comparisons at the end would notice even a
    // change that leaves the database readable.
    const std::string source = ReadFile(DataDir().File("src.vdb"));
    const std::string taken = ReadFile(DataDir().File("taken.vdb"));
    // The same refusal must come back as a status with the setting at 0 and as an exception with
    // 1, carrying the same code.
    for (int throwAll : {0, 1}) {
        SCOPED_TRACE(throwAll);
        ThrowAll setting(throwAll);
        KVDatabase copy;
        const KVSTATUS status =
            throwAll ? ThrownBy([&] { Session().CreateDatabaseCopy("src.vdb", "", "taken.vdb", "", &copy); })
                     : Session().CreateDatabaseCopy("src.vdb", "", "taken.vdb", "", &copy);
        EXPECT_EQ(KVERR_DATABASE_ALREADY_EXISTS, status);
        // The call must leave the caller's throw setting as it found it, also when it is left by
        // an exception.
        EXPECT_EQ(KVGetThrowAllErrors(), throwAll);
        EXPECT_TRUE(copy.IsNull());
    }
    // A file that is no database is no more replaced than a database.
    EXPECT_EQ(KVERR_DATABASE_ALREADY_EXISTS,
              Session().CreateDatabaseCopy("src.vdb", "", "junk.vdb", "", nullptr));
    // A new empty database answers the platform's own "file exists".
    KVDatabase fresh;
    // The code differs from that of the copying calls above: here the platform's error is passed
    // on, there the library has one of its own.
    EXPECT_EQ(KVMakeKVSTATUS(ERR_FILE_EXISTS), Session().CreateDatabase("taken.vdb", "", &fresh));
    EXPECT_TRUE(fresh.IsNull());
    EXPECT_EQ(ReadFile(DataDir().File("src.vdb")), source);
    EXPECT_EQ(ReadFile(DataDir().File("taken.vdb")), taken);
    EXPECT_EQ(ReadFile(DataDir().File("junk.vdb")), "junk");
    // A missing source makes nothing.
    EXPECT_EQ(KVMakeKVSTATUS(ERR_DB_NOT_FOUND),
              Session().CreateDatabaseCopy("none.vdb", "", "n.vdb", "", nullptr));
    EXPECT_FALSE(Exists("n.vdb"));
}

TEST_F(CopyTest, EveryCreationCallReplacesADatabaseWhenAskedTo) {
    KVCreateDatabaseOptions overwrite;
    overwrite.SetOverwriteExistingFile(1);
    // The three calls share one signature, so the loop can hold them all to the same rules. The
    // lambdas refer to overwrite by reference and run while it is still in scope.
    const std::vector<std::pair<const char *, std::function<KVSTATUS(const char *, KVDatabase *)>>> calls = {
        {"copy",
         [&](const char *path, KVDatabase *db) {
             return Session().CreateDatabaseCopy("src.vdb", "", path, "", overwrite, db);
         }},
        {"replica",
         [&](const char *path, KVDatabase *db) {
             return Session().CreateDatabaseReplica("src.vdb", "", path, "", overwrite, db);
         }},
        {"template",
         [&](const char *path, KVDatabase *db) {
             return Session().CreateDatabaseFromTemplate("src.vdb", "", path, "", overwrite, db);
         }},
    };
    MakeDatabase("open.vdb", "Open");
    WriteFile(DataDir().File("junk.vdb"), "junk");
    const std::string source = ReadFile(DataDir().File("src.vdb"));
    KVDatabase held = GetDatabase("open.vdb");
    // Held open through all rounds of the loop, as this is what makes replacing open.vdb fail.
    ASSERT_EQ(KVNOERROR, held.Open());
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        // Made anew in each round because the round deletes it at its end; the title "Taken" lets
        // the check for "Source" show that it was really replaced.
        MakeDatabase("taken.vdb", "Taken");
        KVDatabase made;
        ASSERT_EQ(KVNOERROR, call("taken.vdb", &made));
        EXPECT_EQ(Str(made.GetTitle()), "Source");
        // The handle must be closed here, or the deletion two steps on would find the database in
        // use.
        made.Close();
        EXPECT_EQ(Contents("taken.vdb"), (std::vector<size_t>{2, 1, 1}));
        ASSERT_EQ(NOERROR, VDBDbDelete("taken.vdb"));

        // What its deletion would refuse stays: a database open here (the
        // source itself too) and a file that is no database.
        EXPECT_EQ(KVMakeKVSTATUS(ERR_DB_IN_USE), call("open.vdb", nullptr));
        EXPECT_EQ(KVMakeKVSTATUS(ERR_DB_IN_USE), call("src.vdb", nullptr));
        EXPECT_NE(KVNOERROR, call("junk.vdb", nullptr));
    }
    // The handle still answers after three refused replacements, so none of them closed or emptied
    // the database beneath it.
    EXPECT_EQ(Str(held.GetTitle()), "Open");
    EXPECT_EQ(ReadFile(DataDir().File("src.vdb")), source);
    EXPECT_EQ(ReadFile(DataDir().File("junk.vdb")), "junk");
}

TEST_F(CopyTest, DatabasesFromTemplates) {
    KVDatabase made;
    ASSERT_EQ(KVNOERROR, Session().CreateDatabaseFromTemplate("src.vdb", "", "fromtpl.vdb", "", &made));
    // The name comes from the template name that SetUp gave the source, and inheriting is what
    // happens when no options are passed.
    EXPECT_EQ(Str(made.GetInheritsFromTemplateName()), "SourceTpl");
    made.Close();
    EXPECT_EQ(Contents("fromtpl.vdb"), (std::vector<size_t>{2, 1, 1}));

    KVCreateDatabaseOptions noInherit;
    noInherit.SetInheritDesign(0);
    ASSERT_EQ(KVNOERROR,
              Session().CreateDatabaseFromTemplate("src.vdb", "", "plain.vdb", "", noInherit, nullptr));
    KVDatabase plain = GetDatabase("plain.vdb");
    ASSERT_EQ(KVNOERROR, plain.Open());
    EXPECT_TRUE(plain.GetInheritsFromTemplateName().IsNull());

    // Made without a template name, which is what the call checks for; the refusal comes before
    // any target file is left behind.
    MakeDatabase("notpl.vdb", "No template name");
    EXPECT_EQ(KVERR_NOT_TEMPLATE_DATABASE,
              Session().CreateDatabaseFromTemplate("notpl.vdb", "", "never.vdb", "", nullptr));
    EXPECT_FALSE(Exists("never.vdb"));
}

TEST_F(CopyTest, ACopyTakesTheSourcesListOnlyWhenAskedFor) {
    {
        // The list is prepared and saved in a scope of its own, so that the copies below start
        // from what is stored and not from an open handle.
        KVDatabase source = GetDatabase("src.vdb");
        ASSERT_EQ(KVNOERROR, source.Open());
        KVACL acl;
        ASSERT_EQ(KVNOERROR, source.GetACL(&acl));
        // An entry, a role and the administration server are set so that the copy can be checked
        // for each part of the list.
        ASSERT_EQ(KVNOERROR, acl.CreateEntry(KVString("CN=Ann/O=Test"), KVACLLEVEL_EDITOR, nullptr));
        ASSERT_EQ(KVNOERROR, acl.CreateRole(KVString("Auditors")));
        ASSERT_EQ(KVNOERROR, acl.SetAdminServer(KVString("CN=Hub/O=Test")));
        ASSERT_EQ(KVNOERROR, acl.Save());
    }
    const struct {
        const char *path;
        int copyACL;
        bool failStore;
        KVSTATUS status;
    } cases[] = {
        {"listed.vdb", 1, false, KVNOERROR},
        {"unlisted.vdb", 0, false, KVNOERROR},
        {"unstored.vdb", 1, true, KVMakeKVSTATUS(ERR_FILE_IO)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        KVCreateDatabaseOptions options;
        options.SetCopyACL(c.copyACL);
        KVDatabase copy;
        // The flag is global and would also fail every later store, so it is set for this one call
        // and cleared before any check can leave the loop body.
        g_failStoreACL = c.failStore;
        const KVSTATUS status = Session().CreateDatabaseCopy("src.vdb", "", c.path, "", options, &copy);
        g_failStoreACL = false;
        EXPECT_EQ(c.status, status);
        if (c.status != KVNOERROR) {
            EXPECT_TRUE(copy.IsNull());
            EXPECT_FALSE(Exists(c.path)); // nothing half made is left
            continue;
        }
        {
            PlatformDb db(c.path);
            NOTEID id = 0;
            // The default note of the ACL class is looked up through the platform, which shows
            // whether a list was stored at all; the library's answer is not relied on. Without the
            // option the copy has none.
            const STATUS found = VDBDbGetSpecialNoteID(db.Get(), NOTE_CLASS_DEFAULT | NOTE_CLASS_ACL, &id);
            EXPECT_EQ(c.copyACL == 1, found == NOERROR);
        }
        if (c.copyACL == 0)
            continue;
        KVACL acl;
        // Reading works without opening again because the handle is still open from the creation.
        ASSERT_EQ(KVNOERROR, copy.GetACL(&acl));
        EXPECT_EQ(KVACLLEVEL_EDITOR, acl.GetAccessLevel(KVString("CN=Ann/O=Test")));
        EXPECT_EQ(1, acl.IsRoleInList(KVString("Auditors")));
        EXPECT_EQ("CN=Hub/O=Test", Str(acl.GetAdminServer()));
    }
}

TEST_F(FilesTest, ADatabaseWhoseListCannotBeStoredIsRemoved) {
    g_failStoreACL = true;
    KVDatabase db;
    // A new empty database has a list stored too. Its failure is reported under the library's own
    // code, whereas the copy above passed on ERR_FILE_IO.
    const KVSTATUS status = Session().CreateDatabase("acl.vdb", "", &db);
    g_failStoreACL = false;
    EXPECT_EQ(KVERR_CANNOT_CREATE_ACL, status);
    EXPECT_TRUE(db.IsNull());
    EXPECT_FALSE(Exists("acl.vdb"));
    // The same name works at once, so the failed attempt left neither a file nor an open handle in
    // the way.
    ASSERT_EQ(KVNOERROR, Session().CreateDatabase("acl.vdb", "", &db));
    EXPECT_TRUE(db.IsOpen());
}

TEST(CreateOptionsTest, TheLargestSizeLimitDoesNotWrapToNone) {
    KVCreateDatabaseOptions options;
    // 4096 MB is 4096 << 20 = 2^32 bytes, one more than 32 bits can hold, and would wrap to 0. The
    // limit is held at the largest value instead.
    ASSERT_EQ(KVNOERROR, options.SetSizeLimitInMB(4096));
    EXPECT_EQ(options.GetSizeLimitInBytes(), 0xFFFFFFFFu);
    EXPECT_EQ(options.GetCreateFlags() & KVCREATEDB_SIZE_LIMIT, KVCREATEDB_SIZE_LIMIT);
    ASSERT_EQ(KVNOERROR, options.SetSizeLimitInMB(4095));
    // 4095 << 20 is 4293918720 and still fits, so this value is exact.
    EXPECT_EQ(options.GetSizeLimitInBytes(), 4095u << 20);
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, options.SetSizeLimitInMB(4097));
    // A refused value changes nothing: the limit set before it stays.
    EXPECT_EQ(options.GetSizeLimitInMB(), 4095u);
}

} // namespace
