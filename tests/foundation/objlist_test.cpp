// Object lists and sorted object lists.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "testobjects.h"

using namespace foundation;

namespace {

// The two logs are shared by all tests here, hence the clearing before each one. TearDown runs
// after the test's local lists and handles are gone and expects no block left, so every heap
// object must end up owned by a list or handle, or be deleted by the test.
class ObjectListTest : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyedLog().clear();
        ClosedLog().clear();
    }
    void TearDown() override { EXPECT_EQ(0u, KVDebugMemoryGetAllocatedBlockCount()); }
};

// The cast is unchecked: the list may hold nothing but TestObject instances.
std::vector<int> Ids(const KVObjectList &list) {
    std::vector<int> ids;
    for (KVFolioClass *o = list.GetFirst(); o != nullptr; o = list.GetNext(o))
        ids.push_back(static_cast<TestObject *>(o)->Id());
    return ids;
}

// Takes the keys in list order through GetKey, so a wrong position and a wrong key both show in
// the comparison.
std::vector<std::pair<uint32_t, int>> KeysAndIds(const KVSortedObjectList &list) {
    std::vector<std::pair<uint32_t, int>> out;
    for (KVFolioClass *o = list.GetFirst(); o != nullptr; o = list.GetNext(o)) {
        uint32_t key = 0;
        EXPECT_EQ(KVNOERROR, list.GetKey(o, &key));
        out.emplace_back(key, static_cast<TestObject *>(o)->Id());
    }
    return out;
}

TEST_F(ObjectListTest, RefusedObjects) {
    GlobalThrowAll off(0);
    KVObjectList list, other;
    TestObject onStack(1);
    // Once added, the object belongs to the list other, whose destructor deletes it.
    auto *listed = new TestObject(2);
    ASSERT_EQ(KVNOERROR, other.AddObject(listed));

    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, list.AddObject(nullptr));
    EXPECT_EQ(KVERR_OBJECT_NOT_ON_HEAP, list.AddObject(&onStack));
    // An object can be in one list at a time. Being in another list is refused with the same
    // status as being in this one.
    EXPECT_EQ(KVERR_OBJECT_ALREADY_IN_LIST, list.AddObject(listed));
    EXPECT_EQ(KVERR_OBJECT_ALREADY_IN_LIST, other.AddObject(listed));
    EXPECT_EQ(0u, list.GetCount());

    // The same refusals again, now as thrown statuses instead of return values.
    GlobalThrowAll on(1);
    EXPECT_EQ(KVERR_OBJECT_NOT_ON_HEAP, ThrownBy([&] { list.AddObject(&onStack); }));
    EXPECT_EQ(KVERR_OBJECT_ALREADY_IN_LIST, ThrownBy([&] { list.AddObject(listed); }));
}

TEST_F(ObjectListTest, OrderAndNeighbours) {
    KVObjectList list;
    auto *a = new TestObject(1);
    auto *b = new TestObject(2);
    auto *c = new TestObject(3);
    for (TestObject *o : {a, b, c})
        ASSERT_EQ(KVNOERROR, list.AddObject(o));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), Ids(list));
    EXPECT_EQ(a, list.GetFirst());
    EXPECT_EQ(c, list.GetLast());
    // Null means "start from the end", so a backward walk can begin with it.
    EXPECT_EQ(c, list.GetPrevious(nullptr));
    EXPECT_EQ(b, list.GetPrevious(c));
    EXPECT_EQ(nullptr, list.GetPrevious(a));
    EXPECT_EQ(nullptr, list.GetNext(c));

    TestObject stranger(9);
    // Null is also the answer at the end of the list; GetElement is the call that tells a stranger
    // from the last object.
    EXPECT_EQ(nullptr, list.GetNext(&stranger));
    KVElement *element = nullptr;
    EXPECT_EQ(KVERR_OBJECT_NOT_IN_LIST, list.GetElement(&stranger, &element));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, list.GetElement(a, nullptr));
    ASSERT_EQ(KVNOERROR, list.GetElement(b, &element));
    EXPECT_EQ(b, element->object);

    list.DeleteAllObjects();
    // Deletion runs from the last object to the first.
    EXPECT_EQ((std::vector<int>{3, 2, 1}), DestroyedLog());
    EXPECT_EQ(0u, list.GetCount());
    EXPECT_EQ(nullptr, list.GetFirst());
}

TEST_F(ObjectListTest, RemoveAndDelete) {
    GlobalThrowAll off(0);
    KVObjectList list, other;
    auto *a = new TestObject(1);
    auto *b = new TestObject(2);
    auto *c = new TestObject(3);
    for (TestObject *o : {a, b, c})
        ASSERT_EQ(KVNOERROR, list.AddObject(o));

    // Removing only unlinks: the object stays alive and is the caller's again, until the list
    // other takes it below.
    EXPECT_EQ(KVNOERROR, list.RemoveObject(b)); // middle
    EXPECT_EQ(nullptr, b->GetElement());
    EXPECT_EQ(KVERR_OBJECT_NOT_IN_LIST, list.RemoveObject(b));
    EXPECT_EQ(KVNOERROR, other.AddObject(b)) << "an unlisted object can join another list";
    // Asking the wrong list must not destroy an object that another list owns.
    EXPECT_EQ(KVERR_OBJECT_NOT_IN_LIST, list.DeleteObject(b));
    EXPECT_TRUE(DestroyedLog().empty());

    EXPECT_EQ(KVNOERROR, list.DeleteObject(a)); // first
    EXPECT_EQ((std::vector<int>{1}), DestroyedLog());
    EXPECT_EQ((std::vector<int>{3}), Ids(list));
    delete c; // destroying a listed object unlists it
    EXPECT_EQ(0u, list.GetCount());
    // The list's end has to be reset too when its last object is destroyed from outside.
    EXPECT_EQ(nullptr, list.GetLast());
    EXPECT_EQ(1u, other.GetCount());
}

TEST_F(ObjectListTest, HeldBodiesSurviveClosedAndUnlisted) {
    // The handle holds one reference to this body throughout; body 2 below has no handle.
    TestHandle held(new CountedBody(1));
    {
        KVObjectList list;
        ASSERT_EQ(KVNOERROR, list.AddObject(held.Body()));
        ASSERT_EQ(KVNOERROR, list.AddObject(new CountedBody(2)));
        ASSERT_EQ(KVNOERROR, list.AddObject(new TestObject(3)));
        EXPECT_EQ(KVNOERROR, list.DeleteObject(held.Body())) << "DelObj leaves a held body";
        // It can be listed again because the deletion unlisted it. The list is now 2, 3, 1.
        ASSERT_EQ(KVNOERROR, list.AddObject(held.Body()));
    } // the list's destructor empties it
    // Working from the end, the destructor passes the held body 1 and then destroys 3 and 2.
    EXPECT_EQ((std::vector<int>{3, 2}), DestroyedLog());
    EXPECT_EQ((std::vector<int>{1}), ClosedLog()) << "unheld bodies are deleted without Close";
    EXPECT_EQ(1, held.Body()->closed);
    EXPECT_EQ(1u, held.Body()->GetRefCount());
    EXPECT_EQ(nullptr, held.Body()->GetElement());
    held.DeleteBody();
    EXPECT_EQ((std::vector<int>{3, 2, 1}), DestroyedLog());
}

TEST_F(ObjectListTest, CloseFailurePassesOnWithCountRestored) {
    KVObjectList list;
    TestHandle held(new CountedBody(1));
    held.Body()->throwOnClose = KVERR_OBJECT_CORRUPTED;
    // Added first, so that the failing body is last and is reached before this one. The exception
    // then stops the deletion while object 2 is still listed.
    ASSERT_EQ(KVNOERROR, list.AddObject(new TestObject(2)));
    ASSERT_EQ(KVNOERROR, list.AddObject(held.Body()));
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, ThrownBy([&] { list.DeleteAllObjects(); }));
    EXPECT_EQ(1u, held.Body()->GetRefCount());
    EXPECT_EQ(1u, list.GetCount()) << "the failing body is unlisted, the rest stays";
    // Calling again finishes the job, since the body that threw is no longer in the list.
    list.DeleteAllObjects();
    EXPECT_EQ((std::vector<int>{2}), DestroyedLog());
}

TEST_F(ObjectListTest, SortedInsertionOrder) {
    GlobalThrowAll off(0);
    KVSortedObjectList list;
    // Covers equal keys at both ends. Each 5 arrives while 5 is the largest key and goes behind
    // the others, giving 1, 2, 4. The second 3 arrives when 5 is the largest and goes in front of
    // the first, giving 6, 3.
    const std::pair<uint32_t, int> adds[] = {{5, 1}, {5, 2}, {3, 3}, {5, 4}, {4, 5}, {3, 6}};
    for (auto [key, id] : adds)
        ASSERT_EQ(KVNOERROR, list.AddObject(new TestObject(id), key));
    const std::vector<std::pair<uint32_t, int>> expected = {{3, 6}, {3, 3}, {4, 5}, {5, 1}, {5, 2}, {5, 4}};
    EXPECT_EQ(expected, KeysAndIds(list));
    EXPECT_EQ(5u, list.GetMaxKey());

    EXPECT_EQ(6, static_cast<TestObject *>(list.FindObject(3))->Id()) << "the first of equal keys";
    EXPECT_EQ(nullptr, list.FindObject(6));
    EXPECT_EQ(nullptr, list.FindObject(0));
    // Absent keys above, at zero and just below the smallest key 3 all give null.
    EXPECT_EQ(nullptr, list.FindObject(2));

    auto *unkeyed = new TestObject(7);
    EXPECT_EQ(KVERR_NO_SORT_KEY, list.AddObject(unkeyed));
    // A refused object was never taken over by the list, so the test deletes it.
    delete unkeyed;
    // An empty list answers 0, which is also a valid key; GetCount tells the two cases apart.
    EXPECT_EQ(0u, KVSortedObjectList().GetMaxKey());
}

TEST_F(ObjectListTest, SortedRemoveAndDeleteByKey) {
    GlobalThrowAll on(1);
    KVSortedObjectList list;
    // Each ID equals its key, so the log of destroyed objects shows which key was hit.
    for (uint32_t key : {10u, 20u, 30u})
        ASSERT_EQ(KVNOERROR, list.AddObject(new TestObject(static_cast<int>(key)), key));
    EXPECT_EQ(KVWARN_NOT_FOUND, list.RemoveObject(25u)) << "returned, never thrown";
    EXPECT_EQ(KVWARN_NOT_FOUND, list.DeleteObject(40u));
    EXPECT_EQ(KVNOERROR, list.DeleteObject(30u));
    EXPECT_EQ((std::vector<int>{30}), DestroyedLog());
    // The largest key falls back from 30 to 20 when the last object goes.
    EXPECT_EQ(20u, list.GetMaxKey());

    // Fetched first, because removal by key returns only a status and the object must still be
    // deleted by the test.
    KVFolioClass *ten = list.FindObject(10);
    EXPECT_EQ(KVNOERROR, list.RemoveObject(10u));
    EXPECT_EQ(nullptr, list.FindObject(10));
    delete ten;
    EXPECT_EQ(1u, list.GetCount());
}

TEST_F(ObjectListTest, SetKeyKeepsOrder) {
    GlobalThrowAll off(0);
    KVSortedObjectList list;
    auto *a = new TestObject(1);
    auto *b = new TestObject(2);
    auto *c = new TestObject(3);
    ASSERT_EQ(KVNOERROR, list.AddObject(a, 10));
    ASSERT_EQ(KVNOERROR, list.AddObject(b, 20));
    ASSERT_EQ(KVNOERROR, list.AddObject(c, 30));

    struct Case {
        TestObject *object;
        uint32_t key;
        KVSTATUS status;
    };
    // The cases build on each other, starting from keys 10, 20, 30. A key may equal a neighbour's
    // but not pass it: b may go from 10 to 30, so 31 and 9 fail. With b left at 30, a may not
    // become 31. The outer objects have a neighbour on one side only, so a can drop to 0 and c can
    // rise to the maximum.
    const Case cases[] = {
        {b, 15, KVNOERROR},
        {b, 10, KVNOERROR},
        {b, 30, KVNOERROR},
        {b, 31, KVERR_PARAMETER_OUT_OF_RANGE},
        {b, 9, KVERR_PARAMETER_OUT_OF_RANGE},
        {a, 0, KVNOERROR},
        {c, 0xFFFFFFFFu, KVNOERROR},
        {a, 31, KVERR_PARAMETER_OUT_OF_RANGE},
    };
    for (const Case &k : cases) {
        uint32_t before = 0;
        ASSERT_EQ(KVNOERROR, list.GetKey(k.object, &before));
        EXPECT_EQ(k.status, list.SetKey(k.object, k.key)) << k.object->Id() << " -> " << k.key;
        uint32_t after = 0;
        ASSERT_EQ(KVNOERROR, list.GetKey(k.object, &after));
        // After a refusal the old key must still be there: b stays at 30 when 31 is refused.
        EXPECT_EQ(k.status == KVNOERROR ? k.key : before, after);
    }
    // SetKey changes keys in place and does not move an object to fit its new key.
    EXPECT_EQ((std::vector<int>{1, 2, 3}), Ids(list));

    TestObject stranger;
    uint32_t key = 0;
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, list.GetKey(a, nullptr));
    EXPECT_EQ(KVERR_OBJECT_NOT_IN_LIST, list.GetKey(&stranger, &key));
    EXPECT_EQ(KVERR_OBJECT_NOT_IN_LIST, list.SetKey(&stranger, 1));
}

TEST_F(ObjectListTest, ClassIds) {
    KVObjectList list;
    KVSortedObjectList sorted;
    EXPECT_EQ(KVCLASSID_ObjectList, list.GetClassID());
    EXPECT_STREQ("KVSortedObjectList", sorted.GetClassName());
}

} // namespace
