// A view kept in another file than its entry database, whose entry file is
// written over in place (same path and inode) by another: an older copy of
// itself, a copy that went its own way, a replica, an unrelated database of
// the same name. Whatever changed in the file since, the view reads it as
// it now stands: every entry as a fresh build of the same design gives it.
#include <filesystem>
#include <functional>

#include <sqlite3.h>

#include "collection_fixture.h"

namespace collectiontest {

// An entry as its position, note ID and summary texts, for the messages.
void PrintTo(const Row &row, std::ostream *out) {
    *out << row.position << " #" << row.id << " " << SummaryText(row.summary, "Cat") << "/"
         << SummaryText(row.summary, "Subject");
}

} // namespace collectiontest

using namespace collectiontest;

namespace {

struct RestoreCase {
    const char *name;
    // Made while the entry file is closed, before it changes again; gives
    // the name of the file laid over it at the end.
    std::function<std::string(const DataDir &)> prepare;
    // Run on that file after the view read the entry file's later state.
    std::function<void(DBHANDLE)> goOn;
    // A document of the entry file changed after it was laid over.
    bool changeAfter;
};

Items Doc(const char *cat, const char *subject) {
    return {{"Cat", TextValue(cat)}, {"Subject", TextValue(subject)}};
}

// The document of the lowest note ID.
NOTEID FirstDocument(DBHANDLE db) {
    NOTEID found = 0;
    TIMEDATE until{};
    EXPECT_EQ(VDBSearch(db, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
                        [](void *param, const SEARCH_MATCH *match, const ITEM_TABLE *) -> STATUS {
                            NOTEID &first = *static_cast<NOTEID *>(param);
                            if (first == 0 || match->NoteID < first)
                                first = match->NoteID;
                            return NOERROR;
                        },
                        &found, &until),
              NOERROR);
    return found;
}

std::string CopyOf(const DataDir &dir, const char *target) {
    std::filesystem::copy_file(dir.File("entries.vdb"), dir.File(target));
    return target;
}

void PrintTo(const RestoreCase &c, std::ostream *out) {
    *out << c.name;
}

// views.vdb holds the view followed over entries.vdb; fresh.vdb the same
// design, built afresh at each reading.
class KeptIndexTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        ViewSpec spec;
        spec.columns = {{"Cat", "", COLUMN_FLAG_SORT | COLUMN_FLAG_CATEGORY, 0},
                        {"Subject", "", COLUMN_FLAG_SORT, 0}};
        views_ = std::make_unique<Db>("views.vdb");
        view_ = StoreView(*views_, spec);
        freshViews_ = std::make_unique<Db>("fresh.vdb");
        freshView_ = StoreView(*freshViews_, spec);
    }
    void TearDown() override {
        views_.reset();
        freshViews_.reset();
        StorageTest::TearDown();
    }
    std::vector<Row> Read(DBHANDLE entries, WORD flags = 0) { return ReadView(*views_, view_, entries, flags); }
    std::vector<Row> Fresh(DBHANDLE entries) {
        return ReadView(*freshViews_, freshView_, entries, OPEN_REBUILD_INDEX);
    }

private:
    static std::vector<Row> ReadView(DBHANDLE views, NOTEID view, DBHANDLE entries, WORD flags) {
        Coll coll(views, view, flags, 0, entries);
        EXPECT_EQ(coll.Status(), NOERROR);
        return ReadAll(coll);
    }
    std::unique_ptr<Db> views_, freshViews_;
    NOTEID view_ = 0, freshView_ = 0;
};

class RestoredEntriesTest : public KeptIndexTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoredEntriesTest, TheViewReadsTheFileLaidOverItsEntryFile) {
    const RestoreCase &c = GetParam();
    NOTEID b = 0, gone = 0;
    {
        Db entries("entries.vdb");
        StoreDoc(entries, Doc("red", "a"));
        b = StoreDoc(entries, Doc("red", "b"));
        gone = StoreDoc(entries, Doc("blue", "c"));
        EXPECT_EQ(Read(entries).size(), 5u);
    }
    const std::string laid = c.prepare(Dir());
    std::vector<Row> later;
    {
        // The entry file goes on, and the view follows it.
        Db entries("entries.vdb", false);
        ChangeDoc(entries, b, "Subject", TextValue("b changed"));
        ChangeDoc(entries, b, "Cat", TextValue("green"));
        ASSERT_EQ(VDBNoteDelete(entries, gone, 0), NOERROR);
        StoreDoc(entries, Doc("red", "d"));
        later = Read(entries);
        EXPECT_EQ(later, Fresh(entries));
    }
    if (c.goOn) {
        Db other(laid, false);
        c.goOn(other);
    }
    // Laid over the entry file in place (its inode stays), as a restore
    // from a backup copy does.
    const std::string bytes = ReadFile(Dir().File(laid));
    ASSERT_FALSE(std::filesystem::exists(Dir().File("entries.vdb-wal")));
    WriteFile(Dir().File("entries.vdb"), bytes);
    Db entries("entries.vdb", false);
    if (c.changeAfter)
        ChangeDoc(entries, FirstDocument(entries), "Subject", TextValue("changed after"));
    // Without an update too: what the index holds then is of this file.
    const std::vector<Row> unchanged = Read(entries, OPEN_NOUPDATE);
    const std::vector<Row> read = Read(entries);
    const std::vector<Row> fresh = Fresh(entries);
    EXPECT_NE(fresh, later) << "the file laid over shows something else";
    EXPECT_EQ(read, fresh);
    if (!c.changeAfter) {
        EXPECT_EQ(unchanged, fresh);
    }
    // Followed from there on.
    ChangeDoc(entries, FirstDocument(entries), "Subject", TextValue("and once more"));
    const std::vector<Row> updated = Read(entries);
    EXPECT_EQ(updated, Fresh(entries));
}

// The build instant of the one index of views.vdb, read as another program
// would: an update keeps it, a build gives a new one.
std::string BuildInstant(const DataDir &dir) {
    sqlite3 *raw = nullptr;
    std::string built;
    EXPECT_EQ(sqlite3_open_v2(dir.File("views.vdb").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(raw, "SELECT built FROM vix_index", -1, &st, nullptr), SQLITE_OK);
    if (sqlite3_step(st) == SQLITE_ROW)
        built.assign(static_cast<const char *>(sqlite3_column_blob(st, 0)), size_t(sqlite3_column_bytes(st, 0)));
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << "one index";
    sqlite3_finalize(st);
    sqlite3_close(raw);
    return built;
}

// The file the view follows changes, and is laid over by a copy of a later
// state of itself than the view read: the index is brought up to date, not
// built again, and reads as a fresh build does.
TEST_F(KeptIndexTest, AnEntryFileThatWentOnIsUpdatedNotBuiltAgain) {
    std::vector<NOTEID> docs;
    std::string built;
    {
        Db entries("entries.vdb");
        // More documents than the mark holds changes of.
        for (int i = 0; i < 300; ++i)
            docs.push_back(StoreDoc(entries, Doc(i % 3 ? "red" : "blue", std::to_string(i).c_str())));
        Read(entries);
        built = BuildInstant(Dir());
        const struct {
            const char *name;
            std::function<void()> change;
        } rounds[] = {
            {"one changed", [&] { ChangeDoc(entries, docs[7], "Subject", TextValue("seven")); }},
            {"the same again", [&] { ChangeDoc(entries, docs[7], "Cat", TextValue("green")); }},
            {"some of the last changed",
             [&] {
                 for (int i = 299; i > 250; --i)
                     ChangeDoc(entries, docs[size_t(i)], "Subject", TextValue("late " + std::to_string(i)));
             }},
            {"deleted and added",
             [&] {
                 ASSERT_EQ(VDBNoteDelete(entries, docs[3], 0), NOERROR);
                 docs.push_back(StoreDoc(entries, Doc("white", "new")));
             }},
            {"nothing", [] {}},
        };
        for (const auto &round : rounds) {
            round.change();
            EXPECT_EQ(Read(entries), Fresh(entries)) << round.name;
            EXPECT_EQ(BuildInstant(Dir()), built) << round.name;
        }
    }
    // A copy of the file's present state; the file goes on past it, unread
    // by the view; then the copy is laid back.
    const std::string copy = ReadFile(Dir().File("entries.vdb"));
    {
        Db entries("entries.vdb", false);
        ChangeDoc(entries, docs[11], "Subject", TextValue("not in the copy"));
    }
    WriteFile(Dir().File("entries.vdb"), copy);
    Db entries("entries.vdb", false);
    ChangeDoc(entries, docs[12], "Subject", TextValue("after the copy came back"));
    EXPECT_EQ(Read(entries), Fresh(entries));
    EXPECT_EQ(BuildInstant(Dir()), built);
}

// An index over another file stored by a version that kept no mark of
// that file is built again at its first open, and kept from then on.
TEST_F(KeptIndexTest, AnIndexStoredWithoutTheMarkIsBuiltAgain) {
    Db entries("entries.vdb");
    StoreDoc(entries, Doc("red", "a"));
    Read(entries);
    const std::string built = BuildInstant(Dir());
    RawSql(Dir().File("views.vdb"), "ALTER TABLE vix_index DROP COLUMN mark");
    StoreDoc(entries, Doc("blue", "b"));
    EXPECT_EQ(Read(entries), Fresh(entries));
    const std::string again = BuildInstant(Dir());
    EXPECT_NE(again, built);
    StoreDoc(entries, Doc("blue", "c"));
    EXPECT_EQ(Read(entries), Fresh(entries));
    EXPECT_EQ(BuildInstant(Dir()), again);
}

const RestoreCase kCases[] = {
    {"CopyLaidBack", [](const DataDir &dir) { return CopyOf(dir, "copy.vdb"); }, nullptr, false},
    {"CopyLaidBackThenChanged", [](const DataDir &dir) { return CopyOf(dir, "copy.vdb"); }, nullptr, true},
    // A copy that changed on its own after the entry file did: its numbers
    // are above every one the view applied.
    {"CopyNewerThanTheIndex", [](const DataDir &dir) { return CopyOf(dir, "copy.vdb"); },
     [](DBHANDLE copy) {
         StoreDoc(copy, Doc("blue", "e only in the copy"));
         ChangeDoc(copy, FirstDocument(copy), "Cat", TextValue("yellow"));
     },
     false},
    {"CopyNewerThanTheIndexThenChanged", [](const DataDir &dir) { return CopyOf(dir, "copy.vdb"); },
     [](DBHANDLE copy) { StoreDoc(copy, Doc("blue", "e only in the copy")); }, true},
    {"AnotherReplica",
     [](const DataDir &) {
         DBHANDLE replica = NULLHANDLE;
         EXPECT_EQ(VDBDbCreateAndCopy("entries.vdb", "replica.vdb", NOTE_CLASS_ALL, 0, DBCOPY_REPLICA, &replica),
                   NOERROR);
         VDBDbClose(replica);
         return std::string("replica.vdb");
     },
     [](DBHANDLE replica) { StoreDoc(replica, Doc("red", "f only in the replica")); }, true},
    {"AnUnrelatedDatabase",
     [](const DataDir &) {
         Db other("other.vdb");
         StoreDoc(other, Doc("red", "g elsewhere"));
         StoreDoc(other, Doc("white", "h elsewhere"));
         return std::string("other.vdb");
     },
     nullptr, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, RestoredEntriesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RestoreCase> &info) { return info.param.name; });

} // namespace
