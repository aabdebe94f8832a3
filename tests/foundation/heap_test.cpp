// The private heap, its final sweep, the root class, bodies and handles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "folio/os.h"
#include "kvapi/foundation/internal/mutex.h"
#include "kvtest.h"
#include "testobjects.h"

using namespace foundation;

namespace {

// Every test must start and end with no block allocated, so a test has to free whatever it makes.
// The two logs are shared between tests and are emptied first, since many tests compare them
// whole.
class HeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyedLog().clear();
        ClosedLog().clear();
        ASSERT_EQ(0u, KVDebugMemoryGetAllocatedBlockCount());
    }
    void TearDown() override { EXPECT_EQ(0u, KVDebugMemoryGetAllocatedBlockCount()); }
};

TEST_F(HeapTest, NewAndDelete) {
    void *p = KVNew(40);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 16) << "objects stay aligned for any type";
    std::memset(p, 0xAB, 40);
    EXPECT_EQ(1u, KVDebugMemoryGetAllocatedBlockCount());
    EXPECT_NE(nullptr, KVDebugMemoryGetLastBlockPointer());
    KVDelete(p);
    EXPECT_EQ(nullptr, KVDebugMemoryGetLastBlockPointer());
    // Null is accepted and does nothing, unlike a pointer that the heap does not know.
    KVDelete(nullptr);
}

TEST_F(HeapTest, DeleteRefusesForeignAndFreedBlocks) {
    void *foreign = std::malloc(64);
    // The refusal leaves the block alone, so it still belongs to the C heap and is freed there.
    EXPECT_EQ(KVERR_NOT_KVNEW_BLOCK, ThrownBy([&] { KVDelete(foreign); }));
    std::free(foreign);

    void *p = KVNew(8);
    KVDelete(p);
    EXPECT_EQ(KVERR_NOT_KVNEW_BLOCK, ThrownBy([&] { KVDelete(p); })) << "a double delete is refused";
    EXPECT_EQ("KVDelete: memory block not allocated by KVNew", kvtest::StatusText(KVERR_NOT_KVNEW_BLOCK));
}

// An object whose preceding word happens to be the heap magic, as a member
// of a larger structure can be: it is still not a heap object.
struct LooksLikeHeapBlock {
    // Twelve bytes here and four of magic fill 16, so the object, if it needs no wider alignment,
    // starts right behind the magic. The test checks this layout before it relies on it.
    alignas(16) char header[12] = {};
    uint32_t magic = 9457;
    TestObject object{7};
};

TEST_F(HeapTest, OnlyKVNewObjectsAreOnHeap) {
    // With throwing off, AddObject returns its refusal as a status that can be compared.
    GlobalThrowAll off(0);
    auto *onHeap = new TestObject(1); // the heap is in use
    EXPECT_EQ(1, onHeap->IsOnHeap());

    LooksLikeHeapBlock fake;
    ASSERT_EQ(reinterpret_cast<char *>(&fake.magic) + 4, reinterpret_cast<char *>(&fake.object));
    EXPECT_EQ(0, fake.object.IsOnHeap());
    EXPECT_EQ(KVERR_NOT_KVNEW_BLOCK, ThrownBy([&] { KVDelete(&fake.object); }));
    // The refused delete has not written to the word in front of the object.
    EXPECT_EQ(9457u, fake.magic);
    KVObjectList list;
    EXPECT_EQ(KVERR_OBJECT_NOT_ON_HEAP, list.AddObject(&fake.object));

    TestObject onStack;
    EXPECT_EQ(0, onStack.IsOnHeap());
    EXPECT_EQ(0, KVIsObjectOnHeap(nullptr));
    delete onHeap;
    EXPECT_EQ(0, KVIsObjectOnHeap(onHeap)) << "a freed block is no longer on the heap";
}

// Many live blocks freed in a scattered order: the set of live objects grows
// and closes the gaps that removals leave, so every survivor is still found
// and every freed block is not.
TEST_F(HeapTest, ManyBlocksFreedOutOfOrder) {
    constexpr size_t kBlocks = 5000;
    std::vector<void *> blocks;
    for (size_t i = 0; i < kBlocks; ++i)
        blocks.push_back(KVNew(24));
    std::vector<bool> freed(kBlocks, false);
    for (size_t step = 0; step < kBlocks / 2; ++step) {
        // 7919 % 5000 is 2919, so the first indexes are 0, 2919 and 838. As 7919 shares no factor
        // with 5000, the 2500 steps hit 2500 different blocks.
        const size_t i = (step * 7919) % kBlocks; // 7919 is prime: visits distinct blocks
        KVDelete(blocks[i]);
        freed[i] = true;
    }
    // No object was ever constructed in these blocks. The cast only gives their addresses the type
    // that the call takes.
    for (size_t i = 0; i < kBlocks; ++i)
        ASSERT_EQ(freed[i] ? 0 : 1, KVIsObjectOnHeap(static_cast<KVFolioClass *>(blocks[i]))) << i;
    for (size_t i = 0; i < kBlocks; ++i)
        if (!freed[i])
            KVDelete(blocks[i]);
    EXPECT_EQ(KVERR_NOT_KVNEW_BLOCK, ThrownBy([&] { KVDelete(blocks[0]); }));
}

// A freed block of an object size is kept and given to the next block of
// its size class, yet counts as freed: never on the heap, refused by a
// second delete, unaddressable under the sanitizers. Large blocks go back
// to the C heap at once.
TEST_F(HeapTest, FreedBlocksAreKeptForTheirSizeClass) {
    void *first = KVNew(100);
    // Read while the block is in use. The count rises when the block is freed and must fall back
    // to exactly this value once KVNew hands it out again.
    const size_t kept = KVDebugMemoryGetKeptBytes();
    KVDelete(first);
    EXPECT_GT(KVDebugMemoryGetKeptBytes(), kept);
    EXPECT_EQ(0, KVIsObjectOnHeap(static_cast<KVFolioClass *>(first)));
    EXPECT_EQ(KVERR_NOT_KVNEW_BLOCK, ThrownBy([&] { KVDelete(first); }));
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_TRUE(__asan_address_is_poisoned(first)) << "a use after delete is still reported";
#endif

    // 100 and 110 bytes both round up to 112, so the block just freed fits.
    void *second = KVNew(110); // the same class of 112 bytes
    EXPECT_EQ(first, second);
    EXPECT_EQ(kept, KVDebugMemoryGetKeptBytes());
    EXPECT_EQ(1, KVIsObjectOnHeap(static_cast<KVFolioClass *>(second)));
    std::memset(second, 0xCD, 110);
    void *other = KVNew(200); // another class: a fresh block
    EXPECT_NE(first, other);
    KVDelete(second);
    KVDelete(other);

    const size_t before = KVDebugMemoryGetKeptBytes();
    // A block of 64 KiB is not kept, so the count does not move.
    KVDelete(KVNew(64 * 1024));
    EXPECT_EQ(before, KVDebugMemoryGetKeptBytes());
}

// Stopping the library hands the kept blocks back, and blocks freed after
// that are not kept.
TEST_F(HeapTest, StopHandsKeptBlocksBack) {
    // Declared outside the library's scope because its body outlives the stop. That body is the
    // reason for the leak warning, and DeleteBody at the end brings the block count back to 0 for
    // TearDown.
    TestHandle handle;
    {
        StartedLibrary library;
        handle = new CountedBody(5);
        KVDelete(KVNew(64));
        EXPECT_GT(KVDebugMemoryGetKeptBytes(), 0u);
        EXPECT_EQ(KVWARN_MEMORY_LEAK, library.Stop());
        EXPECT_EQ(0u, KVDebugMemoryGetKeptBytes());
        KVDelete(KVNew(64));
        EXPECT_EQ(0u, KVDebugMemoryGetKeptBytes());
    }
    handle.DeleteBody();
}

TEST_F(HeapTest, SweepMeetsNewestFirst) {
    StartedLibrary library;
    new TestObject(1);
    new TestObject(2);
    new TestObject(3);
    EXPECT_EQ(3u, KVDeleteAllObjects());
    EXPECT_EQ((std::vector<int>{3, 2, 1}), DestroyedLog());
    // The sweep has already emptied the heap, so the stop finds no leak.
    EXPECT_EQ(KVNOERROR, library.Stop());
}

TEST_F(HeapTest, FinalStopReportsLeak) {
    StartedLibrary library;
    new TestObject(1);
    EXPECT_EQ(KVWARN_MEMORY_LEAK, library.Stop());
    EXPECT_EQ((std::vector<int>{1}), DestroyedLog());
}

TEST_F(HeapTest, SweepClosesBodiesHeldByHandles) {
    TestHandle handle;
    {
        StartedLibrary library;
        handle = new CountedBody(5);
        new CountedBody(6); // held by nobody: deleted
        EXPECT_EQ(KVWARN_MEMORY_LEAK, library.Stop());
    }
    // Body 6 has no holder and is deleted. Body 5 is only closed: it keeps its reference count of
    // 1 and stays allocated until its handle lets go.
    EXPECT_EQ((std::vector<int>{6}), DestroyedLog());
    ASSERT_NE(nullptr, handle.Body());
    EXPECT_EQ(1, handle.Body()->closed);
    EXPECT_EQ(1u, handle.Body()->GetRefCount());
    EXPECT_EQ(1u, KVDebugMemoryGetAllocatedBlockCount());
    EXPECT_EQ(nullptr, KVDebugMemoryGetLastBlockPointer()) << "the body is out of the heap list";
    handle.DeleteBody();
    EXPECT_EQ((std::vector<int>{6, 5}), DestroyedLog());
}

TEST_F(HeapTest, SweepRestartsAfterDestructorsFreeOthers) {
    StartedLibrary library;
    auto *owned = new TestObject(1);
    auto *owner = new TestObject(2);
    // Object 2 is newer, so the sweep meets it first, and its destructor frees object 1, the next
    // in line. The sweep must not go on from a position it remembered before the destructor ran.
    owner->onDestroy = [owned] { delete owned; };
    // Counts only what the sweep deleted itself, which is the owner. Both still appear in the log,
    // object 1 first because it goes while the owner is being destroyed.
    EXPECT_EQ(1u, KVDeleteAllObjects());
    EXPECT_EQ((std::vector<int>{1, 2}), DestroyedLog());
    EXPECT_EQ(KVNOERROR, library.Stop());
}

TEST_F(HeapTest, NoAllocationDuringSweep) {
    StartedLibrary library;
    KVSTATUS during = KVNOERROR;
    auto *object = new TestObject(1);
    // ThrownBy catches the exception inside the callback. Left uncaught, it would leave a
    // destructor and end the program.
    object->onDestroy = [&during] { during = ThrownBy([] { new TestObject(2); }); };
    EXPECT_EQ(KVWARN_MEMORY_LEAK, library.Stop());
    EXPECT_EQ(KVERR_CANNOT_ALLOC_WHILE_DELETING, during);
    EXPECT_EQ((std::vector<int>{1}), DestroyedLog());
}

// Logs nothing, so that threads can make and free many of them at once.
class Quiet : public KVFolioClass {
public:
    KVCLASSID GetClassID() const override { return KVCLASSID_Element; }
};

// As in a program, the library is started on one thread before others use it.
TEST_F(HeapTest, ConcurrentAllocation) {
    // Started before the first thread is made and stopped after the last is joined. Four threads
    // with 50 rounds of 40 objects make and free 8000 in all, and the clean stop shows that none
    // was lost.
    StartedLibrary library;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            std::vector<Quiet *> objects;
            for (int round = 0; round < 50; ++round) {
                for (int i = 0; i < 40; ++i)
                    objects.push_back(new Quiet);
                for (Quiet *o : objects) {
                    // A failed lookup ends the whole process at once instead of being recorded as
                    // a test failure from a worker thread.
                    if (!o->IsOnHeap())
                        std::abort();
                    delete o;
                }
                objects.clear();
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(nullptr, KVDebugMemoryGetLastBlockPointer());
    EXPECT_EQ(KVNOERROR, library.Stop());
}

TEST_F(HeapTest, RootClassCopiesSessionOnly) {
    // A made-up address that is only stored and compared here.
    auto *session = reinterpret_cast<const KVFolioSession *>(0x1000);
    KVObjectList list;
    auto *a = new TestObject(1);
    a->SetSession(session);
    // The test never deletes a. The list takes it over, and the zero block count in TearDown
    // depends on that.
    ASSERT_EQ(KVNOERROR, list.AddObject(a));
    TestObject b(*a);
    EXPECT_EQ(session, b.GetSession());
    EXPECT_EQ(nullptr, b.GetElement()) << "a copy is in no list";
    TestObject c(3);
    KVElement *element = a->GetElement();
    *a = c;
    EXPECT_EQ(nullptr, a->GetSession());
    EXPECT_EQ(element, a->GetElement()) << "assignment keeps the target's element";
    EXPECT_STREQ("KVElement", a->GetClassName());
}

TEST_F(HeapTest, HandlesCountBodies) {
    auto *body = new CountedBody(1);
    {
        TestHandle first(body);
        EXPECT_EQ(1u, body->GetRefCount());
        TestHandle second(first);
        EXPECT_EQ(2u, body->GetRefCount());
        TestHandle &alias = first;
        // Self-assignment through an alias. Neither this nor assigning a handle or pointer with
        // the same body may change the count, which stays at 2 for the two handles.
        first = alias;
        second = first;
        EXPECT_EQ(2u, body->GetRefCount());
        second = body; // its own body
        EXPECT_EQ(2u, body->GetRefCount());
        EXPECT_TRUE(DestroyedLog().empty());
    }
    EXPECT_EQ((std::vector<int>{1}), DestroyedLog());
}

TEST_F(HeapTest, AssigningAnotherBodyReleasesTheOld) {
    TestHandle handle(new CountedBody(1));
    handle = new CountedBody(2);
    EXPECT_EQ((std::vector<int>{1}), DestroyedLog());
    EXPECT_EQ(2, handle.Body()->Id());
    // The cast selects assignment from a body pointer. A null body releases the old one and leaves
    // the handle null.
    handle = static_cast<CountedBody *>(nullptr);
    EXPECT_TRUE(handle.IsNull());
    EXPECT_EQ((std::vector<int>{1, 2}), DestroyedLog());
    handle.DeleteBody(); // no body: nothing happens
}

TEST_F(HeapTest, CopyOnWrite) {
    TestHandle a(new CountedBody(1));
    a.Body()->value = 10;
    EXPECT_EQ(a.Body(), a.Modify()) << "an unshared body is changed in place";

    TestHandle b(a);
    // The body has two holders, so b gets its own copy: id 1001 marks the copy of body 1, and the
    // value 10 comes with it. Each body then has one holder, and the 20 written to the copy does
    // not reach a.
    CountedBody *copy = b.Modify();
    ASSERT_NE(a.Body(), copy);
    EXPECT_EQ(1001, copy->Id());
    EXPECT_EQ(10, copy->value);
    copy->value = 20;
    EXPECT_EQ(10, a.Body()->value);
    EXPECT_EQ(1u, a.Body()->GetRefCount());
    EXPECT_EQ(1u, copy->GetRefCount());
}

TEST_F(HeapTest, HandleWithoutBody) {
    GlobalThrowAll off(0);
    TestHandle empty;
    EXPECT_EQ(1, empty.IsNull());
    EXPECT_EQ(nullptr, empty.GetSession());
    EXPECT_STREQ("KVSmartPtr", empty.GetClassName());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { empty.Check(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.CheckStatus());
    // Check throws even with the switch off. CheckStatus returned its status until now and throws
    // only from here on.
    GlobalThrowAll on(1);
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { empty.CheckStatus(); }));
}

TEST_F(HeapTest, DecRefBelowZeroFailsAssertion) {
    // A body on the stack with no handle has a count of 0. DecRef refuses before it subtracts, so
    // the count stays 0 instead of wrapping round to a huge unsigned number.
    CountedBody body;
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { body.DecRef(); }));
    EXPECT_EQ("Assertion failed in file sources/kvcommon at line 509.\n\nExpression: RefCount > 0\n\n",
              kvtest::StatusText(KVERR_ASSERT_FAILED));
    EXPECT_EQ(0u, body.GetRefCount());
    EXPECT_EQ(1, body.IsBody());
}

TEST_F(HeapTest, DelObjLeavesHeldBodies) {
    DelObj(nullptr);
    TestHandle handle(new CountedBody(1));
    // The handle still holds this body, so the call leaves it alone. Below, a body without a
    // holder and a plain object are both deleted.
    DelObj(handle.Body());
    EXPECT_TRUE(DestroyedLog().empty());
    DelObj(new CountedBody(2));
    DelObj(new TestObject(3));
    EXPECT_EQ((std::vector<int>{2, 3}), DestroyedLog());
}

TEST_F(HeapTest, OSMemAllocThroughLibrary) {
    for (uint16_t type : {uint16_t(0), uint16_t(0x0001), uint16_t(0x4000)}) {
        uint32_t handle = 0;
        ASSERT_EQ(KVNOERROR, KVOSMemAlloc(type, 32, &handle)) << type;
        EXPECT_NE(0u, handle);
        // The library's allocation gives an ordinary platform handle, so the platform's own call
        // frees it.
        EXPECT_EQ(0, OSMemFree(handle));
    }
}

TEST(MutexTest, LockCountAndMisuse) {
    KVMutex mutex;
    mutex.Lock();
    EXPECT_EQ(1u, mutex.GetLockCount());
    mutex.Unlock();
    EXPECT_EQ(0u, mutex.GetLockCount());
    // Unlocking at a count of 0 fails an assertion. Only the expression is looked for in the
    // message, so the rest of its wording does not matter to this test.
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { mutex.Unlock(); }));
    EXPECT_NE(std::string::npos, kvtest::StatusText(KVERR_ASSERT_FAILED).find("MutexValid && LockCount"));
}

} // namespace
