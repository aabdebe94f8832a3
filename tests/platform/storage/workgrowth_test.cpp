// Whole-database operations do work in proportion to the database, not to
// its square: the steps of SQLite's virtual machine that an operation makes
// on every connection of the process, counted per document of a database of
// 100 and of one of 800. Each document's share must stay about the same;
// a lookup that scans a table once per row makes it grow eightfold. Step
// counts do not depend on the machine's load, so the check is exact where
// a timing would be noisy.
#include <sqlite3.h>

#include <atomic>
#include <functional>

#include "storage_fixture.h"

namespace {

using namespace storagetest;

std::atomic<uint64_t> gSteps{0};
constexpr int kStepsPerCall = 16;

int CountSteps(void *) {
    gSteps += kStepsPerCall;
    return 0;
}

// Run for every connection the process opens while it is registered.
int CountOnEveryConnection(sqlite3 *conn, const char **, const sqlite3_api_routines *) {
    sqlite3_progress_handler(conn, kStepsPerCall, CountSteps, nullptr);
    return SQLITE_OK;
}

using EntryPoint = void (*)();

class WorkGrowthTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        sqlite3_auto_extension(reinterpret_cast<EntryPoint>(CountOnEveryConnection));
    }
    void TearDown() override {
        sqlite3_cancel_auto_extension(reinterpret_cast<EntryPoint>(CountOnEveryConnection));
        StorageTest::TearDown();
    }

    // A database of count documents of a few items each.
    static void Fill(const std::string &path, int count) {
        Db db(path);
        for (int i = 0; i < count; ++i) {
            Note note = Note::Create(db);
            ASSERT_EQ(AppendText(note, "Subject", "Document " + std::to_string(i)), NOERROR);
            ASSERT_EQ(AppendNumber(note, "Number", i), NOERROR);
            ASSERT_EQ(AppendText(note, "Body", std::string(200, char('a' + i % 26)), 0), NOERROR);
            ASSERT_EQ(VDBNoteUpdate(note, UPDATE_NOCOMMIT), NOERROR);
        }
    }

    // The steps per document that work makes on a database of count
    // documents named source.
    static double StepsPerDocument(int count, const std::function<void(const std::string &)> &work) {
        const std::string source = "source-" + std::to_string(count) + ".vdb";
        Fill(source, count);
        gSteps = 0;
        work(source);
        return double(gSteps.load()) / count;
    }
};

struct Case {
    const char *what;
    DWORD copyFlags;
};

TEST_F(WorkGrowthTest, ACopysWorkPerNoteStaysTheSameAsTheDatabaseGrows) {
    const Case cases[] = {
        {"copy", DBCOPY_NO_FULLTEXT},
        {"replica", DBCOPY_REPLICA | DBCOPY_NO_FULLTEXT},
        {"copy keeping modification times", DBCOPY_KEEP_MODIFIED | DBCOPY_NO_FULLTEXT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        double perDocument[2] = {0, 0};
        int round = 0;
        for (int count : {100, 800}) {
            perDocument[round++] = StepsPerDocument(count, [&](const std::string &source) {
                const std::string target = "copy-" + source;
                DBHANDLE copy = NULLHANDLE;
                ASSERT_EQ(VDBDbCreateAndCopy(source.c_str(), target.c_str(), NOTE_CLASS_ALL, 0, c.copyFlags, &copy),
                          NOERROR);
                VDBDbClose(copy);
                ASSERT_EQ(VDBDbDelete(target.c_str()), NOERROR);
            });
            ASSERT_EQ(VDBDbDelete(("source-" + std::to_string(count) + ".vdb").c_str()), NOERROR);
        }
        EXPECT_GT(perDocument[0], 0) << "no step was counted";
        EXPECT_LT(perDocument[1], 1.5 * perDocument[0])
            << "steps per document: " << perDocument[0] << " at 100, " << perDocument[1] << " at 800";
    }
}

// A search that its caller stops at the first note it is handed reads no
// more of a large database than of a small one: the notes are read a batch
// at a time as they are handed on, not listed whole before the first. Both
// sizes are past the first batch.
TEST_F(WorkGrowthTest, ASearchStoppedAtItsFirstNoteReadsAsMuchWhateverTheDatabasesSize) {
    constexpr STATUS kStopped = ERR_BAD_PARAMETER; // the callback's own status, handed back
    double perSearch[2] = {0, 0};
    int round = 0;
    for (int count : {600, 2400}) {
        StepsPerDocument(count, [&](const std::string &source) {
            Db db(source, false);
            int handed = 0;
            gSteps = 0;
            EXPECT_EQ(VDBSearch(
                          db, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
                          [](void *param, const SEARCH_MATCH *, const ITEM_TABLE *) -> STATUS {
                              ++*static_cast<int *>(param);
                              return kStopped;
                          },
                          &handed, nullptr),
                      kStopped);
            perSearch[round] = double(gSteps.load());
            EXPECT_EQ(handed, 1);
        });
        ASSERT_EQ(VDBDbDelete(("source-" + std::to_string(count) + ".vdb").c_str()), NOERROR);
        ++round;
    }
    EXPECT_GT(perSearch[0], 0) << "no step was counted";
    EXPECT_LT(perSearch[1], 1.5 * perSearch[0]) << "steps to the first note: " << perSearch[0]
                                                << " at 600 documents, " << perSearch[1] << " at 2,400";
}

} // namespace
