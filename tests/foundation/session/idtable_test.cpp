// ID tables: indexed reads by the table's own run walk and by the platform
// scan, changes, and the note-body side table.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "folio/idtable.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/status.h"
#include "kvapi/foundation/kvidtab.h"
#include "session_support.h"

using namespace sessiontest;

namespace {

// A platform table holding ids.
DHANDLE NewTable(const std::vector<uint32_t> &ids) {
    // The caller owns the result. Most tests pass it to a KVIDTable, which destroys it on Close; a
    // table kept as a bare handle needs IDDestroyTable.
    DHANDLE table = 0;
    EXPECT_EQ(NOERROR, IDCreateTable(4, &table));
    for (uint32_t id : ids)
        EXPECT_EQ(NOERROR, IDInsert(table, id, nullptr));
    return table;
}

// The table's header as stored.
IDTABLE_HEADER Header(DHANDLE table) {
    IDTABLE_HEADER header{};
    void *p = OSLockObject(table);
    // The call gets the address of p and may move it. That does no harm, as the unlock goes by
    // handle, and the copied header outlives the lock.
    ODSReadMemory(&p, ODS_IDTABLE_HEADER, &header, 1);
    OSUnlockObject(table);
    return header;
}

// Note IDs in runs of many lengths (up to past the 256 IDs one run holds),
// with gaps between them.
std::vector<uint32_t> MixedIds() {
    std::vector<uint32_t> ids;
    uint32_t id = 4;
    for (uint32_t length : {1u, 3u, 256u, 300u, 2u, 1u, 1u, 40u, 513u, 7u}) {
        // IDs go up by 4, and neighbours 4 apart can share a run. The list starts 4, then 20, 24,
        // 28, then 52 and on. Lengths 300 and 513 need more than one run each, with no gap in
        // between.
        for (uint32_t k = 0; k < length; ++k, id += 4)
            ids.push_back(id);
        // After the length-3 run, id stands at 32 and grows by 4 * 3 + 8 = 20, so the next run
        // starts at 52.
        id += 4 * length + 8; // a gap
    }
    return ids;
}

// Note IDs no two of which can share a run, enough of them that the
// header's 16-bit run count overflows and the table must be scanned.
std::vector<uint32_t> ScanModeIds() {
    std::vector<uint32_t> ids;
    // A step of 8 leaves every ID in a run of its own. 70000 runs exceed 65535, the most a 16-bit
    // count can hold.
    for (uint32_t k = 1; k <= 70000; ++k)
        ids.push_back(8 * k);
    return ids;
}

class IDTableTest : public kvtest::SessionTest {
protected:
    // Reads every index forwards, then backwards, then in a shuffled order,
    // and compares each ID with the expected one.
    static void ExpectReads(KVIDTable &table, const std::vector<uint32_t> &ids) {
        // ASSERT leaves only this helper, not the test that called it. It also keeps the index
        // loops below from running with a wrong count.
        ASSERT_EQ(ids.size(), table.GetCount());
        for (uint32_t i = 0; i < ids.size(); ++i)
            ASSERT_EQ(ids[i], table[i]) << "forwards at " << i;
        // The index is unsigned, so it is tested before it is decremented: the loop visits size -
        // 1 down to 0 and does nothing for an empty table.
        for (uint32_t i = uint32_t(ids.size()); i-- > 0;)
            ASSERT_EQ(ids[i], table[i]) << "backwards at " << i;
        std::vector<uint32_t> order(ids.size());
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // The fixed seed makes a failing jump repeatable. At most 200 jumps are made, to keep big
        // tables quick.
        std::mt19937 random(1234);
        std::shuffle(order.begin(), order.end(), random);
        order.resize(std::min<size_t>(order.size(), 200));
        for (uint32_t i : order)
            ASSERT_EQ(ids[i], table[i]) << "jump to " << i;
        // The first index past the end must throw, also right after a series of valid reads.
        EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, ThrownBy([&] { table[uint32_t(ids.size())]; }));
    }
};

TEST_F(IDTableTest, StepsBackwardsAcrossARunBoundary) {
    KVIDTable table(NewTable({4, 8, 12, 100}));
    ASSERT_EQ(2, Header(table.GetIDTable()).Runs); // runs {4, 8, 12} and {100}
    EXPECT_EQ(4u, table[0]);
    // The order of reads matters: the end of the first run, then the second run, then back into
    // the middle of the first.
    EXPECT_EQ(12u, table[2]);
    EXPECT_EQ(100u, table[3]);
    EXPECT_EQ(8u, table[1]);
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, ThrownBy([&] { table[4]; }));
}

TEST_F(IDTableTest, RunWalkGivesTheIdsInOrder) {
    std::vector<uint32_t> ids = MixedIds();
    KVIDTable table(NewTable(ids));
    // Makes sure the table really is in run form; otherwise the reads would pass without testing
    // the run walk.
    ASSERT_EQ(0, Header(table.GetIDTable()).Flags & IDTABLE_SCAN_MODE);
    ExpectReads(table, ids);
}

TEST_F(IDTableTest, ScanModeGivesTheSameIds) {
    std::vector<uint32_t> ids = ScanModeIds();
    KVIDTable table(NewTable(ids));
    // The counterpart of the check in the run-walk test: without the flag this would not exercise
    // the scan.
    ASSERT_NE(0, Header(table.GetIDTable()).Flags & IDTABLE_SCAN_MODE);
    ASSERT_EQ(ids.size(), table.GetCount());
    // Scanning costs a step per ID, so a few reads of each kind do.
    const uint32_t reads[] = {0, 1, 2, 69999, 500, 499, 65536, 65535, 0, 3};
    for (uint32_t i : reads)
        EXPECT_EQ(ids[i], table[i]) << i;
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, ThrownBy([&] { table[70000]; }));
}

TEST_F(IDTableTest, EmptyAndMissingTables) {
    KVIDTable empty(NewTable({}));
    EXPECT_EQ(0u, empty.GetCount());
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, ThrownBy([&] { empty[0]; }));
    // No table at all counts as empty when read, but it cannot take an ID; the exact failure
    // status is left open.
    KVIDTable none;
    EXPECT_EQ(0u, none.GetCount());
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, ThrownBy([&] { none[0]; }));
    EXPECT_NE(KVNOERROR, none.Add(4));
    // A block that is no ID table, too small to hold a table's header: no
    // IDs, and nothing read beyond the block.
    DHANDLE small = 0;
    ASSERT_EQ(NOERROR, OSMemAlloc(0, 4, &small));
    KVIDTable foreign(small);
    EXPECT_EQ(0u, foreign.GetCount());
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, ThrownBy([&] { foreign[0]; }));
    // The platform destroys only ID tables, so the block stays the test's.
    EXPECT_EQ(KVNOERROR, foreign.Close());
    EXPECT_EQ(NOERROR, OSMemFree(small));
}

TEST_F(IDTableTest, AddAndRemoveSingleIds) {
    KVIDTable table(NewTable({4, 8, 100}));
    // This read comes before the changes on purpose. Index 2 is 100 now and 12 after the first
    // Add, so a position remembered from here would give a wrong ID.
    EXPECT_EQ(100u, table[2]);
    ASSERT_EQ(KVNOERROR, table.Add(12));
    ASSERT_EQ(KVNOERROR, table.Add(200));
    ExpectReads(table, {4, 8, 12, 100, 200});
    ASSERT_EQ(KVNOERROR, table.Remove(8));
    ExpectReads(table, {4, 12, 100, 200});
    EXPECT_EQ(1, table.Contains(12));
    EXPECT_EQ(0, table.Contains(8));
}

TEST_F(IDTableTest, PresentOrAbsentIdsAnswerThePlatformStatus) {
    KVIDTable table(NewTable({4, 8}));
    // With throwing off, the platform's status is passed back unchanged, although the table
    // already is in the wanted state.
    EXPECT_EQ(KVSTATUS(ERR_ID_PRESENT), table.Add(8));
    EXPECT_EQ(KVSTATUS(ERR_ID_ABSENT), table.Remove(12));
    ThrowAll on(1);
    EXPECT_EQ(KVSTATUS(ERR_ID_PRESENT), ThrownBy([&] { table.Add(4); }));
    EXPECT_EQ(KVSTATUS(ERR_ID_ABSENT), ThrownBy([&] { table.Remove(16); }));
    // None of the four refused changes touched the IDs.
    ExpectReads(table, {4, 8});
}

// After a failed change the table is read again, so it holds its memory
// locked once more: the block cannot move under its walk.
TEST_F(IDTableTest, FailedChangeLeavesTheWalkSound) {
    std::vector<uint32_t> ids = MixedIds();
    KVIDTable table(NewTable(ids));
    EXPECT_EQ(ids[1], table[1]);
    // Handing out the handle unlocks the table, which is why another read follows before the
    // failures are tried.
    DHANDLE handle = table.GetIDTable();
    EXPECT_EQ(ids[2], table[2]); // locked again by the read
    DWORD size = 0;
    ASSERT_EQ(NOERROR, OSMemGetSize(handle, &size));

    const std::pair<const char *, KVSTATUS> failures[] = {{"add", ERR_ID_PRESENT}, {"remove", ERR_ID_ABSENT}};
    for (const auto &failure : failures) {
        // The first letter of the label selects the call. ids[5] is 56 and present; the last ID
        // plus 4 is in no run and so absent.
        KVSTATUS status = failure.first[0] == 'a' ? table.Add(ids[5]) : table.Remove(ids.back() + 4);
        ASSERT_EQ(failure.second, status) << failure.first;
        // A refused resize shows that the block is locked. It is tried before any read, so the
        // lock must come from the failed change itself and not from the reads below.
        EXPECT_EQ(ERR_BLOCK_LOCKED, OSMemRealloc(handle, size * 4)) << failure.first;
        EXPECT_EQ(ids[3], table[3]) << failure.first;
        EXPECT_EQ(ids[ids.size() - 2], table[uint32_t(ids.size() - 2)]) << failure.first;
    }
}

TEST_F(IDTableTest, HandedOutTableIsUnlockedAndReadAgainByInit) {
    KVIDTable table(NewTable({4, 8, 12}));
    EXPECT_EQ(8u, table[1]);
    DHANDLE handle = table.GetIDTable();
    // Unlocked: the platform may change and move the table now.
    for (uint32_t id = 1000; id < 1400; id += 8)
        ASSERT_EQ(NOERROR, IDInsert(handle, id, nullptr));
    // The wrapper must be told that the table changed behind its back; Init makes it read the
    // table afresh.
    table.Init();
    // 3 old IDs plus (1400 - 1000) / 8 = 50 new ones. The last, at index 52, is 1000 + 49 * 8 =
    // 1392.
    ASSERT_EQ(53u, table.GetCount());
    EXPECT_EQ(4u, table[0]);
    EXPECT_EQ(1000u, table[3]);
    EXPECT_EQ(1392u, table[52]);
}

TEST_F(IDTableTest, AddAndRemoveTables) {
    KVIDTable table(NewTable({4, 8, 100}));
    DHANDLE other = NewTable({8, 12, 400});
    ASSERT_EQ(KVNOERROR, table.AddTable(other));
    ExpectReads(table, {4, 8, 12, 100, 400});
    // Removal takes out every ID in other, also 8, which table had before the two were joined.
    ASSERT_EQ(KVNOERROR, table.RemoveTable(other));
    ExpectReads(table, {4, 100});
    // Neither call takes the other table over, so it is still the test's to destroy.
    IDDestroyTable(other);
}

TEST_F(IDTableTest, AssertionsOnZeroIdsAndMissingTables) {
    KVIDTable table(NewTable({4}));
    DHANDLE empty = NewTable({});
    // The labels only name the failing case. Each call must throw although no throw-all guard is
    // set in this test.
    const std::pair<const char *, std::function<void()>> cases[] = {
        {"Add(0)", [&] { table.Add(0); }},
        {"Remove(0)", [&] { table.Remove(0); }},
        {"Contains(0)", [&] { table.Contains(0); }},
        {"AddTable(0)", [&] { table.AddTable(0); }},
        {"AddTable(empty)", [&] { table.AddTable(empty); }},
        {"RemoveTable(0)", [&] { table.RemoveTable(0); }},
        {"RemoveTable(empty)", [&] { table.RemoveTable(empty); }},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy(c.second)) << c.first;
    // The ID 4 is still the only one, so the refused calls changed nothing.
    EXPECT_EQ(1u, table.GetCount());
    IDDestroyTable(empty);
}

TEST_F(IDTableTest, RemoveAll) {
    KVIDTable table(NewTable(MixedIds()));
    // Reads once first, so that emptying the table also has to drop a walk position already in
    // use.
    EXPECT_EQ(4u, table[0]);
    ASSERT_EQ(KVNOERROR, table.RemoveAll());
    EXPECT_EQ(0u, table.GetCount());
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, ThrownBy([&] { table[0]; }));
    // Emptying is not closing: the same object takes new IDs afterwards.
    ASSERT_EQ(KVNOERROR, table.Add(40));
    ExpectReads(table, {40});
}

TEST_F(IDTableTest, ClosedTableRefusesEverything) {
    KVIDTable table(NewTable({4, 8}));
    // Fetched before Close, since GetIDTable throws afterwards.
    DHANDLE handle = table.GetIDTable();
    ASSERT_EQ(KVNOERROR, table.Close());
    EXPECT_EQ(nullptr, OSLockObject(handle)); // the platform table is gone
    EXPECT_EQ(KVWARN_NOT_OPEN, table.Close());

    // Calls that return a value have no way to return a status, so they throw it with the
    // throw-all switch off as well. Add, Remove and RemoveAll return it until the switch is on.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { table.GetCount(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { table[0]; }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { table.Contains(4); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { table.GetIDTable(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { table.GetNoteBody<KVBody>(4); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, table.Add(12));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, table.Remove(4));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, table.RemoveAll());
    ThrowAll on(1);
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { table.Add(12); }));
}

// A stand-in for the note body: counted, keyed by its note ID, and telling
// when it is destroyed.
class TestNoteBody : public KVBody {
public:
    TestNoteBody(uint32_t noteID, int *destroyed) : noteID_(noteID), destroyed_(destroyed) {}
    // Counts in a variable of the test, because the body itself cannot be asked once it is gone.
    ~TestNoteBody() override { ++*destroyed_; }
    KVCLASSID GetClassID() const override { return KVCLASSID_NoteBody; }
    // AddNoteBody is given only the body, so the ID that GetNoteBody looks up later comes from
    // here.
    uint32_t GetNoteID() const { return noteID_; }

private:
    uint32_t noteID_;
    int *destroyed_;
};

class TestNote : public KVSmartPtr {
public:
    explicit TestNote(TestNoteBody *body) : KVSmartPtr(body) {}
    KVCLASSID GetClassID() const override { return KVCLASSID_Note; }
};

TEST_F(IDTableTest, HeldNoteBodyOutlivesItsHandles) {
    KVIDTable table(NewTable({12}));
    int destroyed = 0;
    auto *body = new TestNoteBody(12, &destroyed);
    {
        TestNote note(body);
        // The table takes a reference of its own, so the body outlives the handle that goes out of
        // scope on the next line.
        ASSERT_EQ(KVNOERROR, table.AddNoteBody(body));
    }
    EXPECT_EQ(0, destroyed);
    EXPECT_EQ(body, table.GetNoteBody<TestNoteBody>(12));
    EXPECT_EQ(nullptr, table.GetNoteBody<TestNoteBody>(16));
    EXPECT_EQ(12u, table[0]); // the ID table itself is unchanged
    ASSERT_EQ(KVNOERROR, table.RemoveNoteBody(body));
    // The table's reference was the last one. The pointer body must not be used from here on.
    EXPECT_EQ(1, destroyed);
}

TEST_F(IDTableTest, RemovingANoteBodyKeepsItForItsHandles) {
    KVIDTable table(NewTable({12}));
    int destroyed = 0;
    TestNote note(new TestNoteBody(12, &destroyed));
    auto *body = static_cast<TestNoteBody *>(note.GetBody());
    ASSERT_EQ(KVNOERROR, table.AddNoteBody(body));
    // One reference from the handle and one from the table; removal gives back only the table's.
    EXPECT_EQ(2u, body->GetRefCount());
    ASSERT_EQ(KVNOERROR, table.RemoveNoteBody(body));
    EXPECT_EQ(0, destroyed);
    EXPECT_EQ(1u, body->GetRefCount());
    // A body no longer listed is a warning, and no second reference is released.
    EXPECT_EQ(KVWARN_NOT_FOUND, table.RemoveNoteBody(body));
}

TEST_F(IDTableTest, BodiesSharingANoteIdAreToldApart) {
    KVIDTable table(NewTable({12}));
    int destroyed = 0;
    TestNote first(new TestNoteBody(12, &destroyed)), second(new TestNoteBody(12, &destroyed));
    auto *a = static_cast<TestNoteBody *>(first.GetBody());
    auto *b = static_cast<TestNoteBody *>(second.GetBody());
    ASSERT_EQ(KVNOERROR, table.AddNoteBody(a));
    ASSERT_EQ(KVNOERROR, table.AddNoteBody(b));
    // Both bodies have ID 12, so the removal has to go by the pointer. The counts below show that
    // b lost the table's reference and a kept it.
    ASSERT_EQ(KVNOERROR, table.RemoveNoteBody(b));
    EXPECT_EQ(2u, a->GetRefCount());
    EXPECT_EQ(1u, b->GetRefCount());
    EXPECT_EQ(a, table.GetNoteBody<TestNoteBody>(12));
}

TEST_F(IDTableTest, CloseDropsEveryHeldNoteBody) {
    int destroyed = 0;
    TestNote kept(new TestNoteBody(8, &destroyed));
    {
        KVIDTable table(NewTable({4, 8}));
        // No handle is ever made for this body, so the table's reference is the only one and Close
        // destroys it.
        ASSERT_EQ(KVNOERROR, table.AddNoteBody(new TestNoteBody(4, &destroyed)));
        ASSERT_EQ(KVNOERROR, table.AddNoteBody(static_cast<TestNoteBody *>(kept.GetBody())));
        ASSERT_EQ(KVNOERROR, table.Close());
        EXPECT_EQ(1, destroyed); // the body no handle holds
        EXPECT_EQ(1u, kept.GetBody()->GetRefCount());
    }
    // The table's destructor ran after Close and released nothing a second time.
    EXPECT_EQ(1, destroyed);
}

TEST_F(IDTableTest, NullNoteBodies) {
    KVIDTable table(NewTable({4}));
    // The type is spelled out because it cannot be deduced from nullptr.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, table.AddNoteBody<TestNoteBody>(nullptr));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, table.RemoveNoteBody<TestNoteBody>(nullptr));
}

TEST_F(IDTableTest, TableOnTheHeapIsReleasedByItsLastHandle) {
    int destroyed = 0;
    auto *table = new KVIDTable(NewTable({4}));
    ASSERT_EQ(KVNOERROR, table->AddNoteBody(new TestNoteBody(4, &destroyed)));
    // Kept for the last check, since the table object is gone by then.
    DHANDLE handle = table->GetIDTable();
    {
        // The table is itself a counted body here. When this handle, its only one, leaves the
        // scope, the table is destroyed, and with it the held note body and the platform table.
        struct TableHandle : KVSmartPtr {
            using KVSmartPtr::KVSmartPtr;
            KVCLASSID GetClassID() const override { return KVCLASSID_NoteArray; }
        } array(table);
    }
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(nullptr, OSLockObject(handle));
}

} // namespace
