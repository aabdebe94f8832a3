// ID tables: the stored run layout (walked the way the library walks it),
// compactness, the scan, statuses, set operations and the lock rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "core/memory.h"
#include "folio/idtable.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/status.h"

namespace {

struct StoredRun {
    DWORD n;
    DWORD first;
};

struct Layout {
    IDTABLE_HEADER header;
    std::vector<StoredRun> runs;
    std::vector<DWORD> ids;
};

// Reads the table's memory byte by byte as the library does: the header
// through ODS type 31, then runs every ODSLength(32) bytes, each a count
// byte and a little-endian first ID.
Layout Walk(DHANDLE table) {
    Layout layout{};
    const BYTE *base = static_cast<const BYTE *>(OSLockObject(table));
    EXPECT_NE(base, nullptr);
    if (!base)
        return layout;
    void *p = const_cast<BYTE *>(base);
    ODSReadMemory(&p, ODS_IDTABLE_HEADER, &layout.header, 1);
    const BYTE *run = static_cast<const BYTE *>(p);
    for (WORD i = 0; i < layout.header.Runs; ++i, run += ODSLength(ODS_IDTABLE_RUN)) {
        StoredRun stored{run[0],
                         DWORD(run[1]) | DWORD(run[2]) << 8 | DWORD(run[3]) << 16 | DWORD(run[4]) << 24};
        layout.runs.push_back(stored);
        for (DWORD k = 0; k <= stored.n; ++k)
            layout.ids.push_back(stored.first + k * layout.header.Step);
    }
    OSUnlockObject(table);
    return layout;
}

std::vector<DWORD> Scan(DHANDLE table) {
    std::vector<DWORD> ids;
    DWORD id = 0;
    for (BOOL more = IDScan(table, TRUE, &id); more; more = IDScan(table, FALSE, &id))
        ids.push_back(id);
    return ids;
}

// The layout holds exactly `expected`, in rising order, and is compact: no
// run ends one step before the next one starts while both together would
// fit one run.
void ExpectTable(DHANDLE table, const std::set<DWORD> &expected) {
    std::vector<DWORD> want(expected.begin(), expected.end());
    Layout layout = Walk(table);
    EXPECT_EQ(layout.header.Flags & IDTABLE_SCAN_MODE, 0);
    EXPECT_EQ(layout.ids, want);
    EXPECT_EQ(Scan(table), want);
    EXPECT_EQ(IDEntries(table), want.size());
    for (size_t i = 0; i + 1 < layout.runs.size(); ++i) {
        const StoredRun &a = layout.runs[i], &b = layout.runs[i + 1];
        bool follows = uint64_t(a.first) + uint64_t(a.n + 1) * layout.header.Step == b.first;
        EXPECT_FALSE(follows && a.n + b.n + 2 <= 256) << "runs " << i << " and " << i + 1 << " not joined";
    }
}

class IdTableTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(IDCreateTable(4, &table), NOERROR); }
    void TearDown() override {
        if (table) {
            EXPECT_EQ(IDDestroyTable(table), NOERROR);
        }
    }
    void Insert(std::initializer_list<DWORD> ids) {
        for (DWORD id : ids)
            ASSERT_EQ(IDInsert(table, id, nullptr), NOERROR) << id;
    }
    DHANDLE table = 0;
};

TEST_F(IdTableTest, EmptyTableHasStepAndNoRuns) {
    Layout layout = Walk(table);
    EXPECT_EQ(layout.header.Step, 4u);
    EXPECT_EQ(layout.header.Runs, 0);
    EXPECT_EQ(IDEntries(table), 0u);
    DWORD id = 77;
    EXPECT_FALSE(IDScan(table, TRUE, &id));
    EXPECT_FALSE(IDScan(table, FALSE, &id));
    EXPECT_FALSE(IDIsPresent(table, 4));
}

TEST_F(IdTableTest, LayoutOfTheLibrarysExampleTable) {
    Insert({100, 12, 4, 8});
    Layout layout = Walk(table);
    ASSERT_EQ(layout.runs.size(), 2u);
    EXPECT_EQ(layout.runs[0].n, 2u);
    EXPECT_EQ(layout.runs[0].first, 4u);
    EXPECT_EQ(layout.runs[1].n, 0u);
    EXPECT_EQ(layout.runs[1].first, 100u);
}

struct InsertionCase {
    const char *name;
    std::vector<DWORD> ids;
    size_t runs; // runs of the resulting compact table
};

void PrintTo(const InsertionCase &c, std::ostream *os) {
    *os << c.name;
}

class InsertionOrderTest : public IdTableTest, public ::testing::WithParamInterface<InsertionCase> {};

TEST_P(InsertionOrderTest, BuildsCompactRuns) {
    std::set<DWORD> model;
    for (DWORD id : GetParam().ids) {
        BOOL inserted = FALSE;
        ASSERT_EQ(IDInsert(table, id, &inserted), NOERROR) << id;
        EXPECT_TRUE(inserted);
        model.insert(id);
    }
    ExpectTable(table, model);
    EXPECT_EQ(Walk(table).runs.size(), GetParam().runs);
}

std::vector<DWORD> Range(DWORD from, DWORD count, DWORD step = 4) {
    std::vector<DWORD> ids;
    for (DWORD i = 0; i < count; ++i)
        ids.push_back(from + i * step);
    return ids;
}

std::vector<DWORD> Reversed(std::vector<DWORD> ids) {
    std::reverse(ids.begin(), ids.end());
    return ids;
}

std::vector<DWORD> Concat(std::vector<DWORD> a, const std::vector<DWORD> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, InsertionOrderTest,
    ::testing::Values(InsertionCase{"Ascending", Range(4, 10), 1},
                      InsertionCase{"Descending", Reversed(Range(4, 10)), 1},
                      // 4 and 12 make two runs; 8 bridges them into one.
                      InsertionCase{"BridgeJoinsTwoRuns", {4, 12, 8}, 1},
                      InsertionCase{"EveryOtherThenGaps", Concat(Range(4, 50, 8), Range(8, 50, 8)), 1},
                      // A run holds at most 256 IDs: 300 in a row need two runs.
                      InsertionCase{"LongerThanOneRun", Range(4, 300), 2},
                      InsertionCase{"LongerThanOneRunDescending", Reversed(Range(4, 300)), 2},
                      // Bridging two runs whose sum exceeds 256 extends one of them.
                      InsertionCase{"BridgeTooLongToJoin",
                                    Concat(Concat(Range(4, 200), Range(808, 100)), {804}), 2},
                      // An ID between a run's steps splits the run around it.
                      InsertionCase{"OffStepSplitsRun", {4, 8, 12, 16, 10}, 3},
                      InsertionCase{"SparseAndHigh", {0xFFFFFFFC, 0, 0xFFFFFFF8, 0x80000000}, 3}),
    [](const ::testing::TestParamInfo<InsertionCase> &info) { return info.param.name; });

TEST_F(IdTableTest, RandomInsertsAndDeletesMatchASetAndStayCompact) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<DWORD> pick(0, 400);
    std::set<DWORD> model;
    for (int step = 0; step < 4000; ++step) {
        // Mostly multiples of 4, now and then an ID off the step.
        DWORD id = pick(random) * 4 + (step % 17 == 0 ? 2 : 0);
        BOOL changed = FALSE;
        if (random() % 3 == 0) {
            STATUS status = IDDelete(table, id, &changed);
            bool was = model.erase(id) == 1;
            ASSERT_EQ(status, was ? NOERROR : ERR_ID_ABSENT) << "delete " << id;
            ASSERT_EQ(changed != FALSE, was);
        } else {
            STATUS status = IDInsert(table, id, &changed);
            bool added = model.insert(id).second;
            ASSERT_EQ(status, added ? NOERROR : ERR_ID_PRESENT) << "insert " << id;
            ASSERT_EQ(changed != FALSE, added);
        }
        if (step % 200 == 0)
            ExpectTable(table, model);
    }
    ExpectTable(table, model);
    for (DWORD id = 0; id < 1700; ++id)
        ASSERT_EQ(IDIsPresent(table, id) != FALSE, model.count(id) == 1) << id;
}

TEST_F(IdTableTest, DeletingJoinsRunsThatNowFit) {
    // 200 + 100 in a row make two runs; removing IDs from the first until
    // both fit in 256 must join them.
    std::vector<DWORD> ids = Range(4, 300);
    for (DWORD id : ids)
        ASSERT_EQ(IDInsert(table, id, nullptr), NOERROR);
    std::set<DWORD> model(ids.begin(), ids.end());
    for (int i = 0; i < 44; ++i) {
        ASSERT_EQ(IDDelete(table, ids[size_t(i)], nullptr), NOERROR);
        model.erase(ids[size_t(i)]);
    }
    ExpectTable(table, model);
    EXPECT_EQ(Walk(table).runs.size(), 1u);
}

TEST_F(IdTableTest, PresentAndAbsentAnswerStatuses) {
    Insert({4, 8});
    BOOL flag = TRUE;
    EXPECT_EQ(IDInsert(table, 8, &flag), ERR_ID_PRESENT);
    EXPECT_FALSE(flag);
    flag = TRUE;
    EXPECT_EQ(IDDelete(table, 12, &flag), ERR_ID_ABSENT);
    EXPECT_FALSE(flag);
    EXPECT_EQ(IDDelete(table, 6, nullptr), ERR_ID_ABSENT); // inside the run, off its steps
    EXPECT_EQ(IDDelete(table, 0, nullptr), ERR_ID_ABSENT);
    ExpectTable(table, {4, 8});
}

TEST_F(IdTableTest, ScanContinuesAfterTheTableChanges) {
    Insert({4, 8, 12, 100, 104});
    DWORD id = 0;
    ASSERT_TRUE(IDScan(table, TRUE, &id));
    ASSERT_TRUE(IDScan(table, FALSE, &id));
    EXPECT_EQ(id, 8u);
    // Remove the current ID and add one behind it: the scan goes on after 8.
    ASSERT_EQ(IDDelete(table, 8, nullptr), NOERROR);
    ASSERT_EQ(IDInsert(table, 50, nullptr), NOERROR);
    std::vector<DWORD> rest;
    while (IDScan(table, FALSE, &id))
        rest.push_back(id);
    EXPECT_EQ(rest, (std::vector<DWORD>{12, 50, 100, 104}));
}

TEST_F(IdTableTest, CopyIsIndependent) {
    Insert({4, 8, 40});
    DHANDLE copy = 0;
    ASSERT_EQ(IDTableCopy(table, &copy), NOERROR);
    ASSERT_EQ(IDInsert(copy, 12, nullptr), NOERROR);
    ASSERT_EQ(IDDelete(table, 40, nullptr), NOERROR);
    ExpectTable(copy, {4, 8, 12, 40});
    ExpectTable(table, {4, 8});
    EXPECT_EQ(Walk(copy).header.Step, 4u);
    EXPECT_EQ(IDDestroyTable(copy), NOERROR);
}

TEST_F(IdTableTest, UnionAndDifference) {
    Insert({4, 8, 12, 100});
    DHANDLE other = 0;
    ASSERT_EQ(IDCreateTable(4, &other), NOERROR);
    for (DWORD id : {8u, 16u, 20u, 200u})
        ASSERT_EQ(IDInsert(other, id, nullptr), NOERROR);

    ASSERT_EQ(IDInsertTable(table, other), NOERROR);
    ExpectTable(table, {4, 8, 12, 16, 20, 100, 200});
    ExpectTable(other, {8, 16, 20, 200});

    ASSERT_EQ(IDDeleteTable(table, other), NOERROR);
    ExpectTable(table, {4, 12, 100});

    // A table combined with itself.
    ASSERT_EQ(IDInsertTable(table, table), NOERROR);
    ExpectTable(table, {4, 12, 100});
    ASSERT_EQ(IDDeleteTable(table, table), NOERROR);
    ExpectTable(table, {});
    EXPECT_EQ(IDDestroyTable(other), NOERROR);
}

TEST_F(IdTableTest, DeleteAllEmptiesAndTheTableStaysUsable) {
    Insert({4, 8, 300});
    ASSERT_EQ(IDDeleteAll(table), NOERROR);
    ExpectTable(table, {});
    Insert({16});
    ExpectTable(table, {16});
}

TEST_F(IdTableTest, LockedTableNeverMovesAndRefusesToGrow) {
    const void *address = OSLockObject(table);
    ASSERT_NE(address, nullptr);
    // Queries work while the caller holds the table locked.
    Insert({4});
    EXPECT_TRUE(IDIsPresent(table, 4));
    EXPECT_EQ(IDEntries(table), 1u);
    // Separate runs until the block is full: then the table stays as it was.
    std::set<DWORD> model{4};
    STATUS status = NOERROR;
    for (DWORD id = 100; status == NOERROR && id < 100000; id += 100) {
        status = IDInsert(table, id, nullptr);
        if (status == NOERROR)
            model.insert(id);
    }
    EXPECT_EQ(status, ERR_BLOCK_LOCKED);
    EXPECT_EQ(OSLockObject(table), address);
    OSUnlockObject(table);
    OSUnlockObject(table);
    ExpectTable(table, model);
    // Unlocked, it grows.
    EXPECT_EQ(IDInsert(table, 100000, nullptr), NOERROR);
}

TEST(IdTableScanMode, MoreRunsThanTheHeaderCountsSwitchToScanMode) {
    DHANDLE table = 0;
    ASSERT_EQ(IDCreateTable(4, &table), NOERROR);
    const DWORD runs = 70000; // every ID a run of its own
    for (DWORD i = 0; i < runs; ++i)
        ASSERT_EQ(IDInsert(table, 4 + 8 * i, nullptr), NOERROR);
    Layout layout = Walk(table);
    EXPECT_EQ(layout.header.Flags & IDTABLE_SCAN_MODE, IDTABLE_SCAN_MODE);
    EXPECT_EQ(layout.header.Runs, 0xFFFF);
    EXPECT_EQ(IDEntries(table), runs);
    std::vector<DWORD> scanned = Scan(table);
    ASSERT_EQ(scanned.size(), runs);
    EXPECT_EQ(scanned.back(), 4 + 8 * (runs - 1));
    // Filling the gaps joins runs until the header can count them again
    // (from the top down, so that each join moves few runs).
    for (DWORD i = runs - 1; i-- > 0;)
        ASSERT_EQ(IDInsert(table, 8 + 8 * i, nullptr), NOERROR);
    EXPECT_EQ(Walk(table).header.Flags & IDTABLE_SCAN_MODE, 0);
    EXPECT_EQ(IDEntries(table), 2 * runs - 1);
    EXPECT_EQ(IDDestroyTable(table), NOERROR);
}

TEST(IdTableHandles, BadHandlesAndForeignBlocksAnswerStatuses) {
    size_t blocks = folio::MemBlockCount();
    DHANDLE table = 0;
    ASSERT_EQ(IDCreateTable(4, &table), NOERROR);
    ASSERT_EQ(IDInsert(table, 4, nullptr), NOERROR);
    EXPECT_EQ(OSMemFree(table), NOERROR); // an ID table is an ordinary block
    EXPECT_EQ(folio::MemBlockCount(), blocks);
    EXPECT_EQ(IDInsert(table, 8, nullptr), ERR_BAD_HANDLE);
    EXPECT_EQ(IDDestroyTable(table), ERR_BAD_HANDLE);
    EXPECT_EQ(IDEntries(table), 0u);

    DHANDLE plain = 0;
    ASSERT_EQ(OSMemAlloc(0, 64, &plain), NOERROR);
    EXPECT_EQ(IDInsert(plain, 4, nullptr), ERR_IDTABLE_INVALID);
    EXPECT_EQ(IDDestroyTable(plain), ERR_IDTABLE_INVALID);
    DHANDLE copy = 0;
    EXPECT_EQ(IDTableCopy(plain, &copy), ERR_IDTABLE_INVALID);
    EXPECT_EQ(copy, 0u);
    EXPECT_EQ(OSMemFree(plain), NOERROR);

    EXPECT_EQ(IDCreateTable(0, &table), ERR_BAD_PARAMETER);
}

} // namespace
