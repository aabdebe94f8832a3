// Runs between the same two replicas pass over what the exchanges between
// them wrote themselves (the notes a direction wrote, the versions the other
// direction copied back), and still find every change anyone else made: a
// user of either file, another process writing during the run, a third
// replica's exchange. Each sequence ends where a comparison of every note
// ends.
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "replication_fixture.h"
#include "storage/replicate.h"

namespace {

using namespace storagetest;

// A text SQL reads from a database file ("" when it reads none).
std::string SqlText(const std::string &path, const std::string &sql) {
    sqlite3 *conn = nullptr;
    sqlite3_stmt *statement = nullptr;
    std::string value;
    if (sqlite3_open(path.c_str(), &conn) == SQLITE_OK &&
        sqlite3_prepare_v2(conn, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr)
        value = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(conn);
    return value;
}

// What the test's writer does after each note a run writes: given the
// file's path, the note's ID there and how many writes came before, it may
// write the files and answer a status that stops the exchange.
std::function<STATUS(const std::string &, NOTEID, int)> g_alongside;
int g_writes = 0;

STATUS Alongside(const std::string &path, NOTEID id) {
    return g_alongside ? g_alongside(path, id, g_writes++) : STATUS(NOERROR);
}

bool IsB(const std::string &path) {
    return path.size() >= 5 && path.compare(path.size() - 5, 5, "b.vdb") == 0;
}

class ReplicationRunsTest : public ReplicateTest {
protected:
    void SetUp() override {
        ReplicateTest::SetUp();
        g_alongside = nullptr;
        g_writes = 0;
        folio::storage::SetReplicationWriteHook(Alongside);
    }
    void TearDown() override {
        folio::storage::SetReplicationWriteHook(nullptr);
        g_alongside = nullptr;
        ReplicateTest::TearDown();
    }

    // a.vdb, its replica sub/b.vdb and a third, c.vdb, kept out of the data
    // directory; `each` documents made in a and in b, then exchanged whole.
    void ExchangedPair(int each) {
        MakePair();
        DBHANDLE c = NULLHANDLE;
        ASSERT_EQ(VDBDbCreateAndCopy("a.vdb", "c.vdb", NOTE_CLASS_ALL, 0, DBCOPY_REPLICA, &c), NOERROR);
        VDBDbClose(c);
        Park("c.vdb", true);
        {
            Db a("a.vdb", false), b("sub/b.vdb", false);
            for (int i = 0; i < each; ++i) {
                StoreDocument(a, {{"Body", "a " + std::to_string(i)}});
                StoreDocument(b, {{"Body", "b " + std::to_string(i)}});
            }
        }
        REPLSERVSTATS stats{};
        ASSERT_EQ(Replicate(REPL_OPTION_DEFAULT, &stats), NOERROR);
        ASSERT_EQ(stats.Received.NotesAdded + stats.Sent.NotesAdded, 2u * unsigned(each));
    }

public:
    std::string File(const std::string &name) const { return Dir().File(name); }
    // Moves a database file of the data directory out of it, or back: a
    // rename, so the records still name the same file.
    void Park(const std::string &name, bool out) {
        for (const char *suffix : {"", "-objects", "-wal", "-shm"}) {
            const std::string inside = Dir().File(name + suffix), outside = parking_.File(name + suffix);
            fs::create_directories(fs::path(out ? outside : inside).parent_path());
            if (fs::exists(out ? inside : outside))
                fs::rename(out ? inside : outside, out ? outside : inside);
        }
    }

protected:
    // The documents the test changes: those whose body starts so, in the file.
    static std::vector<NOTEID> Made(DBHANDLE db, const std::string &prefix) {
        std::vector<NOTEID> ids;
        for (const NOTEID id : LiveDocuments(db))
            if (Body(db, id).rfind(prefix, 0) == 0)
                ids.push_back(id);
        return ids;
    }

    // A run of both directions, then both files hold the same documents and
    // conflicts, and a whole comparison (the records removed) moves nothing.
    void ExpectSettled() {
        g_alongside = nullptr;
        ASSERT_EQ(Replicate(), NOERROR);
        {
            Db a("a.vdb", false), b("sub/b.vdb", false);
            EXPECT_EQ(Everything(a), Everything(b));
            EXPECT_EQ(Conflicts(a), Conflicts(b));
        }
        for (const char *file : {"a.vdb", "sub/b.vdb"})
            ASSERT_GE(RunSql(Dir().File(file), "DELETE FROM replication_history"), 0);
        REPLSERVSTATS stats{};
        ASSERT_EQ(Replicate(REPL_OPTION_DEFAULT, &stats), NOERROR);
        EXPECT_EQ(stats.Received.Successful + stats.Sent.Successful + stats.StubsInitialized, 0u)
            << "a whole comparison found what the runs since the last one missed";
    }

    DataDir parking_;
};

const DWORD kSendOnly = REPL_OPTION_DEFAULT & ~DWORD(REPL_OPTION_RECEIVE);

// After a whole exchange, the next runs compare the notes changed since and
// nothing of what the exchange wrote: a run with nothing changed compares
// nothing, and one after changes in both files compares each of them once
// in each direction.
TEST_F(ReplicationRunsTest, AfterAWholeExchangeOnlyTheChangedNotesAreCompared) {
    ASSERT_NO_FATAL_FAILURE(ExchangedPair(300)); // more than a batch each way
    uint64_t before = folio::storage::ReplicationComparisons();
    ASSERT_EQ(Replicate(), NOERROR);
    EXPECT_EQ(folio::storage::ReplicationComparisons() - before, 0u);
    {
        Db a("a.vdb", false), b("sub/b.vdb", false);
        const std::vector<NOTEID> inA = Made(a, "a "), inB = Made(b, "b ");
        for (int i = 0; i < 4; ++i)
            Rewrite(a, inA[size_t(i) * 70], "changed in a " + std::to_string(i));
        for (int i = 0; i < 3; ++i)
            Rewrite(b, inB[size_t(i) * 90], "changed in b " + std::to_string(i));
    }
    before = folio::storage::ReplicationComparisons();
    REPLSERVSTATS stats{};
    ASSERT_EQ(Replicate(REPL_OPTION_DEFAULT, &stats), NOERROR);
    EXPECT_EQ(folio::storage::ReplicationComparisons() - before, 2u * 7u);
    EXPECT_EQ(stats.Sent.NotesUpdated, 4u);
    EXPECT_EQ(stats.Received.NotesUpdated, 3u);
    // And the run after it, nothing changed, compares nothing again.
    before = folio::storage::ReplicationComparisons();
    ASSERT_EQ(Replicate(), NOERROR);
    EXPECT_EQ(folio::storage::ReplicationComparisons() - before, 0u);
    ExpectSettled();
}

// Sequences of runs and changes, each ending where a whole comparison ends.
TEST_F(ReplicationRunsTest, RunsFindEveryChangeTheyDidNotMakeThemselves) {
    struct Case {
        const char *name;
        std::function<void(ReplicationRunsTest &)> steps;
    };
    const Case cases[] = {
        {"a few changes in the sending file",
         [](ReplicationRunsTest &) {
             Db a("a.vdb", false);
             for (const NOTEID id : Made(a, "b 1"))
                 Rewrite(a, id, "changed in a");
         }},
        {"a few changes in the receiving file",
         [](ReplicationRunsTest &) {
             Db b("sub/b.vdb", false);
             for (const NOTEID id : Made(b, "a 1"))
                 Rewrite(b, id, "changed in b");
             StoreDocument(b, {{"Body", "new in b"}});
         }},
        {"the same notes changed in both, then deleted in one",
         [](ReplicationRunsTest &) {
             {
                 Db a("a.vdb", false), b("sub/b.vdb", false);
                 for (const NOTEID id : Made(a, "a 2"))
                     Rewrite(a, id, "a's side");
                 NextHundredth();
                 for (const NOTEID id : Made(b, "a 2"))
                     Rewrite(b, id, "b's side");
             }
             ASSERT_EQ(Replicate(), NOERROR);
             Db b("sub/b.vdb", false);
             for (const NOTEID id : Made(b, "b's side"))
                 ASSERT_EQ(VDBNoteDelete(b, id, 0), NOERROR);
         }},
        // Another process writes while the run writes into b: the note the
        // run has just written (before the run reads it back), another note
        // of b, and a note of a. None of them is otherwise changed since
        // the last run, so only their own changes can bring them over.
        {"a writer alongside the run",
         [](ReplicationRunsTest &) {
             {
                 Db a("a.vdb", false);
                 for (const NOTEID id : Made(a, "b 1"))
                     Rewrite(a, id, "changed in a");
             }
             auto seen = std::make_shared<int>(0);
             g_alongside = [seen](const std::string &path, NOTEID id, int) -> STATUS {
                 if (!IsB(path))
                     return NOERROR;
                 const int k = (*seen)++;
                 Db b(path, false), a("a.vdb", false);
                 if (k == 0)
                     Rewrite(b, id, "rewritten alongside");
                 else if (k == 1)
                     Rewrite(b, Made(b, "b 0").at(0), "beside the run's writes");
                 else if (k == 2)
                     Rewrite(a, Made(a, "a 3").at(0), "in the sending file");
                 return NOERROR;
             };
             ASSERT_EQ(Replicate(), NOERROR);
             ASSERT_GE(*seen, 3);
         }},
        // A third replica exchanges with b, then with a, between runs of
        // the pair: what it brought is found by the pair's next run.
        {"a third replica in between",
         [](ReplicationRunsTest &test) {
             test.Park("c.vdb", false);
             test.Park("a.vdb", true);
             {
                 Db c("c.vdb", false);
                 StoreDocument(c, {{"Body", "new in c"}});
             }
             ASSERT_EQ(Replicate(), NOERROR); // c with b
             {
                 Db c("c.vdb", false);
                 for (const NOTEID id : Made(c, "a 3"))
                     Rewrite(c, id, "changed in c");
             }
             test.Park("a.vdb", false);
             test.Park("sub/b.vdb", true);
             ASSERT_EQ(Replicate(), NOERROR); // c with a
             test.Park("sub/b.vdb", false);
             test.Park("c.vdb", true);
         }},
        // A run stops after a few notes: it records nothing, in either file,
        // and the next run completes it.
        {"a run that fails part way",
         [](ReplicationRunsTest &test) {
             {
                 Db a("a.vdb", false);
                 for (const NOTEID id : Made(a, "b 1"))
                     Rewrite(a, id, "changed in a");
             }
             const std::string row = "SELECT quote(sent) || quote(held) || quote(behind) || quote(wrote) || "
                                     "quote(copied) FROM replication_history";
             const std::string a = test.File("a.vdb"), b = test.File("sub/b.vdb");
             const std::string rowA = SqlText(a, row), rowB = SqlText(b, row);
             ASSERT_NE(rowB, "");
             g_alongside = [](const std::string &, NOTEID, int before) -> STATUS {
                 return before == 3 ? STATUS(ERR_FILE_IO) : STATUS(NOERROR);
             };
             REPLSERVSTATS stats{};
             EXPECT_EQ(Replicate(kSendOnly, &stats), ERR_FILE_IO);
             EXPECT_EQ(stats.Sent.Successful, 4u);
             EXPECT_EQ(SqlText(a, row), rowA);
             EXPECT_EQ(SqlText(b, row), rowB);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *file : {"a.vdb", "c.vdb", "c.vdb-objects"}) {
            fs::remove(Dir().File(file));
            fs::remove(parking_.File(file));
        }
        fs::remove_all(Dir().File("sub"));
        fs::remove_all(parking_.File("sub"));
        g_alongside = nullptr;
        g_writes = 0;
        ASSERT_NO_FATAL_FAILURE(ExchangedPair(40));
        // A run of few changes first: the pair's records are those of runs
        // after a whole exchange.
        {
            Db a("a.vdb", false);
            Rewrite(a, Made(a, "a 5")[0], "first change");
        }
        ASSERT_EQ(Replicate(), NOERROR);
        ASSERT_NO_FATAL_FAILURE(c.steps(*this));
        ExpectSettled();
    }
}

} // namespace
