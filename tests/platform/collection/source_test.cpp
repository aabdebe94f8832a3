// A view's stored index belongs to the entry file it was built over: a copy
// of that file (which keeps its database ID) is another file, whose view
// never shows the other's documents; and the index kept in the view's file
// holds only what the user may read in the entry file.
#include <sqlite3.h>

#include <functional>
#include <set>

#include "collection/handles.h"
#include "collection/snapshot.h"
#include "collection_fixture.h"
#include "folio/acl.h"

using namespace collectiontest;

namespace {

class IndexSourceTest : public StorageTest {
protected:
    std::vector<std::string> Subjects(DBHANDLE viewDb, NOTEID view, DBHANDLE data) {
        Coll coll(viewDb, view, 0, 0, data);
        EXPECT_EQ(coll.Status(), NOERROR);
        std::vector<std::string> out;
        for (const Row &r : ReadAll(coll))
            out.push_back(SummaryText(r.summary, "Subject"));
        return out;
    }
    static ViewSpec BySubject() {
        ViewSpec spec;
        spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}};
        return spec;
    }
    static TIMEDATE IDOf(DBHANDLE db) {
        TIMEDATE id{};
        EXPECT_EQ(VDBDbIDGet(db, &id), NOERROR);
        return id;
    }
};

// The view lives in a third database; the entry file is copied while
// closed, and the two files then change each in its own way, so that their
// change sequences reach the same numbers.
TEST_F(IndexSourceTest, ACopyOfTheEntryFileShowsOnlyItsOwnDocuments) {
    Db views("views.vdb");
    const NOTEID view = StoreView(views, BySubject());
    {
        Db entries("entries.vdb");
        StoreDoc(entries, {{"Subject", TextValue("a shared")}});
        StoreDoc(entries, {{"Subject", TextValue("b shared")}});
        EXPECT_EQ(Subjects(views, view, entries), (std::vector<std::string>{"a shared", "b shared"}));
    }
    fs::copy_file(Dir().File("entries.vdb"), Dir().File("copy.vdb"));
    Db entries("entries.vdb", false);
    Db copy("copy.vdb", false);
    const TIMEDATE original = IDOf(entries), copied = IDOf(copy);
    ASSERT_EQ(std::memcmp(&original, &copied, sizeof original), 0) << "a copy keeps the ID";
    StoreDoc(entries, {{"Subject", TextValue("c only in the original")}});
    EXPECT_EQ(Subjects(views, view, entries),
              (std::vector<std::string>{"a shared", "b shared", "c only in the original"}));
    StoreDoc(copy, {{"Subject", TextValue("d only in the copy")}});
    EXPECT_EQ(Subjects(views, view, copy),
              (std::vector<std::string>{"a shared", "b shared", "d only in the copy"}));
    // Each again, after the other was read.
    EXPECT_EQ(Subjects(views, view, entries),
              (std::vector<std::string>{"a shared", "b shared", "c only in the original"}));
    EXPECT_EQ(Subjects(views, view, copy),
              (std::vector<std::string>{"a shared", "b shared", "d only in the copy"}));
}

// A copy of the view's own file, taken as the entry database of that view,
// does not read the file's own index; a copy read on its own reads its own.
TEST_F(IndexSourceTest, ACopyOfTheViewsOwnFileIsAnotherEntryFile) {
    NOTEID view = 0;
    {
        Db views("views.vdb");
        view = StoreView(views, BySubject());
        StoreDoc(views, {{"Subject", TextValue("kept")}});
        EXPECT_EQ(Subjects(views, view, views), (std::vector<std::string>{"kept"}));
    }
    fs::copy_file(Dir().File("views.vdb"), Dir().File("copy.vdb"));
    Db views("views.vdb", false);
    Db copy("copy.vdb", false);
    StoreDoc(views, {{"Subject", TextValue("in the views file")}});
    EXPECT_EQ(Subjects(views, view, views), (std::vector<std::string>{"in the views file", "kept"}));
    StoreDoc(copy, {{"Subject", TextValue("in the copy")}});
    EXPECT_EQ(Subjects(views, view, copy), (std::vector<std::string>{"in the copy", "kept"}));
    EXPECT_EQ(Subjects(copy, view, copy), (std::vector<std::string>{"in the copy", "kept"}));
    EXPECT_EQ(Subjects(views, view, views), (std::vector<std::string>{"in the views file", "kept"}));
}

// An entry file laid back over by an older copy of itself (same file, same
// ID, fewer changes) is read afresh, not through the rows of its later state.
TEST_F(IndexSourceTest, AnEntryFileThatWentBackIsReadAfresh) {
    Db views("views.vdb");
    const NOTEID view = StoreView(views, BySubject());
    {
        Db entries("entries.vdb");
        StoreDoc(entries, {{"Subject", TextValue("first")}});
    }
    const std::string older = ReadFile(Dir().File("entries.vdb"));
    {
        Db entries("entries.vdb", false);
        StoreDoc(entries, {{"Subject", TextValue("second")}});
        StoreDoc(entries, {{"Subject", TextValue("third")}});
        EXPECT_EQ(Subjects(views, view, entries), (std::vector<std::string>{"first", "second", "third"}));
    }
    // Written back into the same file (as cp over it does): the inode stays.
    std::ofstream(Dir().File("entries.vdb"), std::ios::binary | std::ios::trunc) << older;
    Db entries("entries.vdb", false);
    EXPECT_EQ(Subjects(views, view, entries), (std::vector<std::string>{"first"}));
}

// A view in a user's own file over a database of restricted documents.
class KeptElsewhereTest : public StorageTest {
protected:
    static constexpr char kOwner[] = "CN=Test User/O=Example"; // the process's identity: manages shared.vdb
    static constexpr char kAnn[] = "CN=Ann/O=Example";
    static constexpr char kSecret[] = "zebrafinchsecret";

    void SetUp() override {
        StorageTest::SetUp();
        shared_ = std::make_unique<Db>("shared.vdb");
        own_ = std::make_unique<Db>("own.vdb");
        ASSERT_EQ(StoreList(ACCLEVEL_READER), NOERROR);
        open_ = StoreDoc(*shared_, {{"Subject", TextValue("open to all")}});
        secret_ = StoreRestricted(kSecret, {kOwner});
        ViewSpec spec;
        spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}};
        view_ = StoreView(*own_, spec);
        annOwn_ = std::make_unique<DbAs>(Dir().File("own.vdb"), kAnn);
        annShared_ = std::make_unique<DbAs>(Dir().File("shared.vdb"), kAnn);
        ASSERT_EQ(annOwn_->Status(), NOERROR);
        ASSERT_EQ(annShared_->Status(), NOERROR);
    }
    void TearDown() override {
        annOwn_.reset();
        annShared_.reset();
        own_.reset();
        shared_.reset();
        StorageTest::TearDown();
    }

    // Gives Ann the level in shared.vdb's list, beside its manager.
    STATUS StoreList(WORD annLevel) {
        DHANDLE acl = NULLHANDLE;
        STATUS status = VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, nullptr, ACCLEVEL_NOACCESS, &acl);
        const ACL_PRIVILEGES none{};
        if (status == NOERROR)
            status = ACLAddEntry(acl, kOwner, ACCLEVEL_MANAGER, &none, 0);
        if (status == NOERROR)
            status = ACLAddEntry(acl, kAnn, annLevel, &none, 0);
        if (status == NOERROR)
            status = VDBDbStoreACL(*shared_, acl, 0, 0);
        if (acl != NULLHANDLE)
            OSMemFree(acl);
        return status;
    }
    NOTEID StoreRestricted(const std::string &subject, const std::vector<std::string> &readers) {
        Note note = Note::Create(*shared_);
        EXPECT_EQ(AppendValue(note, "Subject", TextValue(subject), ITEM_SUMMARY), NOERROR);
        EXPECT_EQ(
            AppendValue(note, "DocReaders", TextList(readers), ITEM_SUMMARY | ITEM_NAMES | ITEM_READERS),
            NOERROR);
        EXPECT_EQ(VDBNoteUpdate(note, 0), NOERROR);
        return note.ID();
    }
    void SetReaders(const std::vector<std::string> &readers) {
        Note note;
        ASSERT_EQ(note.Open(*shared_, secret_), NOERROR);
        VDBItemDelete(note, "DocReaders", 10);
        ASSERT_EQ(
            AppendValue(note, "DocReaders", TextList(readers), ITEM_SUMMARY | ITEM_NAMES | ITEM_READERS),
            NOERROR);
        ASSERT_EQ(VDBNoteUpdate(note, 0), NOERROR);
    }

    // The note IDs of every stored index row of own.vdb, and whether any
    // row or the file itself holds the secret subject.
    struct Stored {
        std::multiset<NOTEID> notes;
        bool secretInRows = false;
        bool secretInFile = false;
    };
    Stored StoredInOwnFile() {
        Stored out;
        const std::string path = Dir().File("own.vdb");
        sqlite3 *raw = nullptr;
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        std::vector<std::string> tables;
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(raw,
                           "SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB 'vix_rows_*'",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            tables.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        for (const std::string &table : tables) {
            sqlite3_prepare_v2(raw, ("SELECT note, key || meta || summary FROM " + table).c_str(), -1, &st,
                               nullptr);
            while (sqlite3_step(st) == SQLITE_ROW) {
                out.notes.insert(NOTEID(sqlite3_column_int64(st, 0)));
                const std::string bytes(static_cast<const char *>(sqlite3_column_blob(st, 1)),
                                        size_t(sqlite3_column_bytes(st, 1)));
                out.secretInRows = out.secretInRows || bytes.find(kSecret) != std::string::npos;
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(raw);
        for (const std::string &file : {path, path + "-wal"})
            out.secretInFile = out.secretInFile || ReadFile(file).find(kSecret) != std::string::npos;
        return out;
    }
    std::vector<NOTEID> Entries(WORD flags = 0) {
        Coll coll(*annOwn_, view_, flags, 0, *annShared_);
        EXPECT_EQ(coll.Status(), NOERROR);
        std::vector<NOTEID> ids;
        for (const Row &r : ReadAll(coll))
            ids.push_back(r.id);
        return ids;
    }

    std::unique_ptr<Db> shared_, own_;
    std::unique_ptr<DbAs> annOwn_, annShared_;
    NOTEID open_ = 0, secret_ = 0, view_ = 0;
};

TEST_F(KeptElsewhereTest, TheUsersFileKeepsNothingOfADocumentHiddenFromIt) {
    EXPECT_EQ(Entries(), std::vector<NOTEID>{open_});
    Stored stored = StoredInOwnFile();
    EXPECT_EQ(stored.notes, std::multiset<NOTEID>{open_});
    EXPECT_FALSE(stored.secretInRows);
    EXPECT_FALSE(stored.secretInFile);
    // A reopen reads the stored rows as they are.
    EXPECT_EQ(Entries(OPEN_NOUPDATE), std::vector<NOTEID>{open_});
    // The manager's own view over its own file still shows the document.
    Coll managers(*shared_, StoreView(*shared_, ViewSpec()));
    ASSERT_EQ(managers.Status(), NOERROR);
    EXPECT_EQ(ReadAll(managers).size(), 2u);
}

TEST_F(KeptElsewhereTest, TheKeptRowsFollowTheReadersItemsAndTheList) {
    struct Step {
        const char *what;
        std::function<void()> change;
        std::multiset<NOTEID> kept; // given open_ and secret_ as 1 and 2
    };
    ASSERT_EQ(Entries(), std::vector<NOTEID>{open_});
    const std::vector<Step> steps = {
        {"the readers name the user",
         [&] {
             SetReaders({kOwner, kAnn});
         },
         {1, 2}},
        {"the readers no longer name it", [&] { SetReaders({kOwner}); }, {1}},
        {"the readers name it again", [&] { SetReaders({kAnn}); }, {1, 2}},
        {"the list takes reading away", [&] { ASSERT_EQ(StoreList(ACCLEVEL_DEPOSITOR), NOERROR); }, {}},
        {"the list gives it back", [&] { ASSERT_EQ(StoreList(ACCLEVEL_READER), NOERROR); }, {1, 2}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        std::multiset<NOTEID> want;
        for (NOTEID n : step.kept)
            want.insert(n == 1 ? open_ : secret_);
        const std::vector<NOTEID> entries = Entries();
        EXPECT_EQ(std::multiset<NOTEID>(entries.begin(), entries.end()), want);
        const Stored stored = StoredInOwnFile();
        EXPECT_EQ(stored.notes, want);
        EXPECT_EQ(stored.secretInRows, want.count(secret_) != 0);
    }
}

// A page read from the stored index of a view in the documents' own file
// (where every row is kept, the secret one too) leaves out what the handle's
// user may not read.
TEST_F(KeptElsewhereTest, AStoredPageLeavesOutWhatTheUserMayNotRead) {
    ViewSpec spec;
    spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}};
    const NOTEID view = StoreView(*shared_, spec);
    const auto page = [&](DBHANDLE db) {
        Coll coll(db, view);
        EXPECT_EQ(coll.Status(), NOERROR);
        std::vector<folio::collection::IndexRow> rows;
        EXPECT_EQ(folio::collection::ReadStoredPage(coll, "", true, 10, &rows), NOERROR);
        std::multiset<NOTEID> notes;
        for (const folio::collection::IndexRow &row : rows)
            notes.insert(row.note);
        return notes;
    };
    EXPECT_EQ(page(*shared_), (std::multiset<NOTEID>{open_, secret_}));
    EXPECT_EQ(page(*annShared_), std::multiset<NOTEID>{open_});
}

// A view read from the stored index's tables (the threshold lowered to
// read this small one so) gives a user the rights hide a document from
// only what the handle's tree gives: the tables, which count every
// document, answer only a user they hide nothing from.
TEST_F(KeptElsewhereTest, ReadsFromTheTablesLeaveOutWhatTheUserMayNotRead) {
    ViewSpec spec;
    spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}};
    const NOTEID view = StoreView(*shared_, spec);
    const size_t threshold = folio::collection::SetTableReadThreshold(0);
    const auto read = [&](DBHANDLE db, bool *served) {
        Coll coll(db, view);
        EXPECT_EQ(coll.Status(), NOERROR);
        const size_t before = folio::collection::TableReads();
        std::vector<NOTEID> notes;
        for (const Row &row : ReadAll(coll))
            notes.push_back(row.id);
        *served = folio::collection::TableReads() != before;
        return notes;
    };
    bool served = false;
    EXPECT_EQ(read(*shared_, &served).size(), 2u);
    EXPECT_TRUE(served);
    EXPECT_EQ(read(*annShared_, &served), std::vector<NOTEID>{open_});
    EXPECT_FALSE(served);
    folio::collection::SetTableReadThreshold(threshold);
}

// A handle of a large view holds no reading of it (the threshold lowered
// for this small one) only for a user the rights hide no document from:
// another user's handle reads the view whole, less what it may not read.
TEST_F(KeptElsewhereTest, OnlyAUserWhoReadsEveryDocumentGoesWithoutAReading) {
    ViewSpec spec;
    spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}};
    const NOTEID view = StoreView(*shared_, spec);
    const size_t threshold = folio::collection::SetWholeReadingThreshold(0);
    const auto read = [&](DBHANDLE db, size_t *readings) {
        const size_t before = folio::collection::LiveSnapshots();
        Coll coll(db, view);
        EXPECT_EQ(coll.Status(), NOERROR);
        *readings = folio::collection::LiveSnapshots() - before;
        std::vector<NOTEID> notes;
        for (const Row &row : ReadAll(coll))
            notes.push_back(row.id);
        COLLECTIONDATA data{};
        EXPECT_EQ(VIXGetCollectionData(coll, &data), NOERROR);
        EXPECT_EQ(data.DocCount, notes.size());
        return notes;
    };
    size_t readings = 0;
    EXPECT_EQ(read(*shared_, &readings).size(), 2u);
    EXPECT_EQ(readings, 0u);
    EXPECT_EQ(read(*annShared_, &readings), std::vector<NOTEID>{open_});
    EXPECT_EQ(readings, 1u);
    folio::collection::SetWholeReadingThreshold(threshold);
}

// The counted figures of the stored index count every document: a user
// the rights hide one from is not given them.
TEST_F(KeptElsewhereTest, StoredPositionsAreNotGivenToAUserWithHiddenDocuments) {
    ViewSpec spec;
    spec.columns = {{"Subject", "", COLUMN_FLAG_SORT}};
    const NOTEID view = StoreView(*shared_, spec);
    const auto siblings = [&](DBHANDLE db, folio::collection::Siblings *out) {
        Coll coll(db, view);
        EXPECT_EQ(coll.Status(), NOERROR);
        return folio::collection::ReadStoredSiblings(coll, 0, {}, {}, 0, out);
    };
    folio::collection::Siblings all;
    ASSERT_EQ(siblings(*shared_, &all), NOERROR);
    EXPECT_EQ(all.count, 2u);
    EXPECT_EQ(siblings(*annShared_, &all), ERR_NO_COLLECTION);
    EXPECT_FALSE(all.found);
}

} // namespace
