// Rich-text objects without a note: the type tree, record storage and its
// bounds, tree links, the reader's stack, raw records and their arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "folio/cdrec.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "kvtest.h"

namespace {

using kvtest::ThrownBy;

class RecordsTest : public kvtest::SessionTest {};

// Each row asks whether type a is b or descends from it. Rows {3, 2, 1} and {2, 3, 0} fix the
// direction, {73, 73, 1} shows that a type counts as its own descendant, and type 3 answers yes
// for 2, 73 and 1 alike.
TEST(RTTypes, TheTreeAnswersDescent) {
    struct Case {
        KVRTTYPE a, b;
        int is;
    } cases[] = {
        {3, 2, 1},   {3, 73, 1}, {3, 1, 1}, {3, 6, 0}, {7, 6, 1},   {4, 6, 1},
        {106, 4, 1}, {35, 6, 1}, {2, 3, 0}, {6, 2, 0}, {73, 73, 1}, {0, 1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.is, ISRTTYPE(c.a, c.b)) << c.a << " " << c.b;
    // The range check concerns the second argument: 0 as the first is answered with a plain no in
    // the table above, while 0 or 107 as the second throws.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, ThrownBy([] { ISRTTYPE(3, 0); }));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, ThrownBy([] { ISRTTYPE(3, 107); }));
}

TEST_F(RecordsTest, ReadsStayWithinTheRecordHeld) {
    // A record over 6 bytes of a loaded value whose header claims 40: the
    // body holds 6 and no read passes them.
    auto value = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{1, 0, 0x85, 0xFF, 40, 0, 7, 7});
    // The value has 8 bytes and the record starts at offset 2, so the claimed 40 is cut to the 6
    // bytes that are there.
    KVRTObject raw(new KVRTElementBody(0xFF85, value, 2, 40));
    KVRTObjectBody *body = raw.GetRTObjectBody();
    EXPECT_EQ(6u, body->GetHeldSize());
    EXPECT_EQ(6u, body->GetRecordSize());
    uint8_t buffer[8] = {};
    EXPECT_EQ(KVNOERROR, body->Read(6, buffer, 0));
    // The end of the read counts, not just its start: offset 4 lies inside the record, but 4 + 4 =
    // 8 passes the 6 held.
    EXPECT_EQ(KVERR_INVALID_RICHTEXT, body->Read(4, buffer, 4));
    CDBEGINRECORD begin = {};
    // A begin record takes 6 bytes, so from offset 2 it would end at 8. The 4-byte header read
    // from offset 0 on the next line fits.
    EXPECT_EQ(KVERR_INVALID_RICHTEXT, body->ReadODS(ODS_CDBEGINRECORD, &begin, 2, 1));
    EXPECT_EQ(KVNOERROR, body->ReadODS(ODS_WSIG, &begin, 0, 1));
    // A zero length or a null buffer is the caller's mistake and gets a status of its own, apart
    // from the one for a record that is too short.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->Read(0, buffer, 0));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->Read(2, nullptr, 0));
}

TEST_F(RecordsTest, WritesMakeAPrivateZeroFilledCopy) {
    auto value = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{1, 0, 0x81, 4, 9, 9});
    KVRTObject raw(new KVRTElementBody(0x81, value, 2, 4));
    KVRTObjectBody *body = raw.GetRTObjectBody();
    const uint16_t word = 0xABCD;
    // A structure written past the end: the gap is zero, the size even.
    EXPECT_EQ(KVNOERROR, body->WriteODS(ODS_WORD, &word, 7, 0, 1));
    // The word ends at 7 + 2 = 9, which is raised to 10. Bytes 4 to 6 are the gap and byte 9 is
    // the pad, all zero.
    EXPECT_EQ(10u, body->GetHeldSize());
    const uint8_t expected[10] = {0x81, 4, 9, 9, 0, 0, 0, 0xCD, 0xAB, 0};
    EXPECT_EQ(0, std::memcmp(expected, body->GetBytes(), sizeof expected));
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0x81, 4, 9, 9}), *value); // the loaded value is untouched
    // A minimum size beyond the data: zero bytes, never leftovers.
    EXPECT_EQ(KVNOERROR, body->Write(1, &word, 0, 15));
    // The minimum of 15 is raised to 16. The one byte written replaces byte 0, so bytes 10 to 15
    // are new and have to be zero.
    EXPECT_EQ(16u, body->GetHeldSize());
    for (uint32_t i = 10; i < 16; ++i)
        EXPECT_EQ(0, body->GetBytes()[i]);
    // Write refuses to start beyond the bytes held, 17 against 16, where the structure write above
    // was let past the end and filled the gap.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->Write(1, &word, 17, 0));
    EXPECT_TRUE(body->IsDirty());
}

// Both bodies are given the same type number, so the different outcomes can come only from the
// class of the body. A check of the number alone would let the plain object through as a container
// it is not.
TEST_F(RecordsTest, OnlyContainerClassesAreTakenAsContainers) {
    KVRTObject plain(new KVRTObjectBody(0));
    plain.GetRTObjectBody()->SetRTType(KVRTTYPE_COMPOSITEDATA); // a type below the base container
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { plain.GetRTBaseContainerBody(); }));
    KVRTObject raw(new KVRTElementBody(0));
    raw.GetRTObjectBody()->SetRTType(KVRTTYPE_COMPOSITEDATA);
    EXPECT_NE(nullptr, raw.GetRTBaseContainerBody());
}

TEST_F(RecordsTest, AFailedAppendLeavesBothTreesAsTheyWere) {
    KVRTContainer a(new KVRTContainerBody(0)), b(new KVRTContainerBody(0));
    KVRTObject child(new KVRTElementBody(0));
    ASSERT_EQ(KVNOERROR, a.AppendChild(child));
    // The child has to leave its first container before another takes it. The refusal must come
    // before any link is changed, which the counts and the parent checked below confirm.
    EXPECT_EQ(KVERR_RTOBJECT_ALREADY_IN_CONTAINER, b.AppendChild(child));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, b.AppendChild(b));
    EXPECT_EQ(0u, b.GetChildCount());
    EXPECT_EQ(1u, a.GetChildCount());
    KVRTObject parent;
    EXPECT_EQ(KVNOERROR, child.GetParentContainer(&parent));
    EXPECT_TRUE(parent == a);
    // A container cannot go inside itself through a descendant.
    KVRTContainer inner(new KVRTContainerBody(0));
    ASSERT_EQ(KVNOERROR, a.AppendChild(inner));
    // The container inner already sits in a, so taking a in would close a loop in the tree.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, inner.AppendChild(a));
    // Removal frees the child for a new parent.
    EXPECT_EQ(KVNOERROR, child.RemoveThis());
    EXPECT_EQ(KVNOERROR, b.AppendChild(child));
    KVRTObject next;
    // In a, the child was followed by inner. A sibling link left over from there would show up
    // here as a next object, though the child is alone in b.
    EXPECT_EQ(KVWARN_NOT_FOUND, child.GetNextSibling(&next));
    EXPECT_TRUE(next.IsNull());
}

TEST_F(RecordsTest, TheStackGrowsByTenAndRefusesMisuse) {
    // Room for ten, so the eleventh push below has to grow the stack without losing or reordering
    // what it holds.
    KVRTObjectStack stack(10);
    std::vector<KVRTObject> objects;
    for (int i = 0; i < 11; ++i) {
        objects.emplace_back(new KVRTElementBody(0));
        ASSERT_EQ(KVNOERROR, stack.Push(objects.back()));
    }
    EXPECT_EQ(11u, stack.GetCount());
    // Indexes count from the top: 0 is the last object pushed, and 10 is the first of the eleven.
    EXPECT_TRUE(stack[10] == objects[0]);
    EXPECT_TRUE(stack.Top() == objects[10]);
    // Shrinking to 5 would drop six of the eleven objects held, so it is refused.
    EXPECT_EQ(KVERR_RTPARSER_INVALID_STACK, stack.Reallocate(5));
    EXPECT_EQ(KVERR_RTPARSER_STACK_EMPTY, ThrownBy([&] { (void)stack[11]; }));
    EXPECT_EQ(KVNOERROR, stack.Pop(nullptr));
    EXPECT_TRUE(stack.Top() == objects[9]);
    while (!stack.IsEmpty())
        stack.Pop(nullptr);
    // On an empty stack Pop reports by status, while Top, which has no status to return, throws
    // the same code.
    EXPECT_EQ(KVERR_RTPARSER_STACK_EMPTY, stack.Pop(nullptr));
    EXPECT_EQ(KVERR_RTPARSER_STACK_EMPTY, ThrownBy([&] { stack.Top(); }));
}

TEST_F(RecordsTest, RawRecordsAreBuiltWrittenAndRead) {
    KVCompositeData record;
    const uint8_t bytes[4] = {0x81, 4, 1, 2};
    // A record without bytes can be written only from offset 0. The failed write must not leave a
    // half-made body behind, hence the null check that follows.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, record.Write(4, bytes, 2));
    EXPECT_TRUE(record.IsNull());
    ASSERT_EQ(KVNOERROR, record.Write(4, bytes, 0));
    EXPECT_EQ(KVRTTYPE_COMPOSITEDATA, record.GetType());
    // The first two bytes are signature and length here, so the signature is 0x81 alone and not
    // the word 0x0481.
    EXPECT_EQ(0x81, record.GetCDSignature());
    EXPECT_EQ(4u, record.GetSize());
    KVCompositeData empty;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { empty.GetCDSignature(); }));
    EXPECT_EQ(0u, empty.GetSize());
    KVRTObject container(new KVRTContainerBody(0));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { empty = container; }));
    // A closed record refuses writes and reads with a status; only the
    // value getters throw.
    ASSERT_EQ(KVNOERROR, record.GetRTObjectBody()->Close());
    EXPECT_EQ(KVERR_OBJECT_CLOSED, record.Write(2, bytes, 0));
    EXPECT_EQ(KVERR_OBJECT_CLOSED, record.WriteODS(0, bytes, 0));
    uint8_t back[2];
    EXPECT_EQ(KVERR_OBJECT_CLOSED, record.Read(2, back, 0));
    EXPECT_EQ(KVERR_OBJECT_CLOSED, ThrownBy([&] { record.GetSize(); }));
}

// Makes a record with a one-byte signature and a one-byte length, filled up with 'x'. The size
// must be at least 2, since bytes 0 and 1 are overwritten.
std::string Rec(uint8_t sig, uint8_t size) {
    std::string r(size, 'x');
    r[0] = static_cast<char>(sig);
    r[1] = static_cast<char>(size);
    return r;
}

TEST_F(RecordsTest, ArraysFindDeleteAndBufferTheirRecords) {
    KVCompositeDataArray array;
    EXPECT_EQ(0u, array.GetCount());
    for (const std::string &r : {Rec(0x81, 6), Rec(0x85, 10), Rec(0x85, 4), Rec(0xD2, 3)}) {
        KVCompositeData record;
        ASSERT_EQ(KVNOERROR, record.Write(static_cast<uint32_t>(r.size()), r.data(), 0));
        array << record;
    }
    KVCompositeData found;
    // Starts at a value that no search here returns, so that both the hit and the miss are seen to
    // set it.
    uint32_t index = 9;
    EXPECT_EQ(KVNOERROR, array.FindEntry(0x85, &found, &index));
    EXPECT_EQ(1u, index);
    EXPECT_EQ(KVWARN_NOT_FOUND, array.FindEntry(0x99, &found, &index));
    EXPECT_TRUE(found.IsNull());
    // A miss sets the index to 0, which is also a valid position, so a caller has to go by the
    // status and not by the index.
    EXPECT_EQ(0u, index);
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, array.FindEntry(0x85, nullptr, nullptr));
    uint32_t length = 0;
    const uint8_t *buffer = array.GetCompositeBuffer(&length);
    ASSERT_EQ(24u, length); // 6 + 10 + 4 + 4 (3 raised to even)
    EXPECT_EQ(0x85, buffer[6]);
    // The records start at the running sum of their even sizes: 0, 6, 6 + 10 = 16 and 16 + 4 = 20.
    // The last has 3 bytes, so byte 23 is its zero pad.
    EXPECT_EQ(0x85, buffer[16]);
    EXPECT_EQ(0xD2, buffer[20]);
    EXPECT_EQ(0, buffer[23]);
    // The two 0x85 records are neighbours, so a loop that stepped on after each removal would skip
    // the second one.
    EXPECT_EQ(KVNOERROR, array.DeleteAll(0x85));
    EXPECT_EQ(2u, array.GetCount());
    // The 0xD2 record moved from index 3 to 1 when the two before it went.
    EXPECT_EQ(0xD2, array[1].GetCDSignature());
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, array.Delete(2));
    // The entry passed is null since the failed search, yet the status reported is the one for the
    // index.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, array.Insert(3, found));
}

TEST_F(RecordsTest, AnArrayFromAContainerLeavesTheContainerAlone) {
    KVRTContainer container(new KVRTContainerBody(0));
    KVRTObject child(new KVRTContainerBody(0)); // a child that is itself a container
    const std::string r = Rec(0x81, 4);
    ASSERT_EQ(KVNOERROR, child.GetRTObjectBody()->Write(4, r.data(), 0, 0));
    ASSERT_EQ(KVNOERROR, container.AppendChild(child));
    KVCompositeDataArray array;
    // The assignment fills the array with one raw record for each child of the container, holding
    // the bytes of that child.
    array = container;
    ASSERT_EQ(1u, array.GetCount());
    EXPECT_EQ(0x81, array[0].GetCDSignature());
    EXPECT_EQ(KVRTTYPE_CONTAINER, child.GetType());
    // The array has a body of its own for the record. Sharing the child's body would have meant
    // turning a container in the tree into a raw record, which the type check above rules out.
    EXPECT_NE(array[0].GetBody(), child.GetBody());
}

TEST_F(RecordsTest, RecordsOfAnObjectKeepTheTreeMarks) {
    KVCompositeContainer group(KVRTObject(new KVCompositeContainerBody()));
    KVRTBaseContainerBody *body = group.GetRTBaseContainerBody();
    ASSERT_EQ(KVNOERROR, body->SetBeginRecord(0x81));
    ASSERT_EQ(KVNOERROR, body->SetEndRecord(0x81));
    KVCompositeData inner;
    const std::string r = Rec(0x81, 4);
    ASSERT_EQ(KVNOERROR, inner.Write(4, r.data(), 0));
    ASSERT_EQ(KVNOERROR, group.AppendChild(inner));
    EXPECT_TRUE(body->IsDirty());
    KVCompositeDataArray records;
    ASSERT_EQ(KVNOERROR, KVGetCDRecords(body, &records));
    // The group yields its begin record, the inner record and its end record, in stored order,
    // though the inner record is its only child.
    ASSERT_EQ(3u, records.GetCount());
    EXPECT_EQ(SIG_CD_BEGIN, records[0].GetCDSignature());
    EXPECT_EQ(0x81, records[1].GetCDSignature());
    EXPECT_EQ(SIG_CD_END, records[2].GetCDSignature());
    EXPECT_EQ(0x81, group.GetBracketedSignature());
    EXPECT_TRUE(body->IsDirty()); // a scratch write changes no mark
    // Writing through the array marks its owner.
    body->SetDirty(0);
    // Offset 2 lies past the signature and length bytes, so the record stays well formed. The
    // entry stands for the inner record in the tree, which is how the change reaches the group.
    ASSERT_EQ(KVNOERROR, records[1].Write(1, "y", 2));
    EXPECT_TRUE(body->IsDirty());
}

} // namespace

namespace {

TEST_F(RecordsTest, DocumentOrderFollowsTheTreeThroughChanges) {
    KVRTContainer top(new KVRTContainerBody(0));
    KVRTObject a(new KVRTElementBody(0)), c(new KVRTElementBody(0));
    KVRTContainer group(new KVRTContainerBody(0));
    KVRTObject inside(new KVRTElementBody(0));
    ASSERT_EQ(KVNOERROR, top.AppendChild(a));
    ASSERT_EQ(KVNOERROR, top.AppendChild(group));
    ASSERT_EQ(KVNOERROR, group.AppendChild(inside));
    ASSERT_EQ(KVNOERROR, top.AppendChild(c));
    // The two are at different depths: a is compared with an object inside its sibling group, so
    // the order is that of the whole tree and not of one row of siblings.
    EXPECT_TRUE(a.IsLeftOf(inside));
    EXPECT_TRUE(inside.IsLeftOf(c));
    EXPECT_FALSE(group.IsLeftOf(inside)); // a container spans what it holds
    EXPECT_FALSE(c.IsLeftOf(a));
    // A null object counts as the end of the document, so whatever is compared with it lies to its
    // left.
    EXPECT_TRUE(c.IsLeftOf(KVRTObject()));
    // Many objects placed between two neighbours keep their order.
    KVRTObject at = a;
    std::vector<KVRTObject> added;
    for (int i = 0; i < 2000; ++i) {
        KVRTObject b(new KVRTElementBody(0));
        // The insertion point stays at a, so each new object lands directly after it and the gap
        // narrows 2000 times. The result is a, added[1999] down to added[0], then the group.
        ASSERT_EQ(KVNOERROR, at.GetRTObjectBody()->InsertNextSibling(&b));
        added.push_back(b);
    }
    EXPECT_TRUE(a.IsLeftOf(added.back()));
    EXPECT_TRUE(added.back().IsLeftOf(added.front()));
    EXPECT_TRUE(added.front().IsLeftOf(inside));
    KVRTObject before(new KVRTElementBody(0));
    ASSERT_EQ(KVNOERROR, a.GetRTObjectBody()->InsertPreviousSibling(&before));
    EXPECT_TRUE(before.IsLeftOf(a));
    // The object is already a child of top, and it is refused even though the move would stay
    // within the same container.
    EXPECT_EQ(KVERR_RTOBJECT_ALREADY_IN_CONTAINER, a.GetRTObjectBody()->InsertNextSibling(&before));
    KVRTObject loose(new KVRTElementBody(0)), other(new KVRTElementBody(0));
    ASSERT_EQ(KVNOERROR, loose.GetRTObjectBody()->InsertNextSibling(&other)); // a free row
    EXPECT_TRUE(loose.IsLeftOf(other));
    // An object never placed in a tree has no place in any order; placed
    // objects of two trees have no common one.
    KVRTObject unplaced(new KVRTObjectBody(0));
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { a.IsLeftOf(loose); }));
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { a.IsLeftOf(unplaced); }));
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { unplaced.IsLeftOf(a); }));
    // The null argument is answered before the object's own place is looked at, so even an
    // unplaced object gets a result here and not an exception.
    EXPECT_TRUE(unplaced.IsLeftOf(KVRTObject()));
    KVRTContainer elsewhere(new KVRTContainerBody(0));
    KVRTObject there(new KVRTElementBody(0));
    ASSERT_EQ(KVNOERROR, elsewhere.AppendChild(there));
    ASSERT_FALSE(there.IsLeftOf(there)); // its tree's values are given
    // Two objects in different container trees give this status, unlike the failed assertion for
    // an object that stands in no container.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { a.IsLeftOf(there); }));
    // Deleting closes the object and takes it out of the order.
    ASSERT_EQ(KVNOERROR, c.GetRTObjectBody()->DeleteThis());
    EXPECT_TRUE(c.GetRTObjectBody()->IsClosed());
    // A second delete is harmless and reports a warning, not an error.
    EXPECT_EQ(KVWARN_NOT_FOUND, c.GetRTObjectBody()->DeleteThis());
    EXPECT_EQ(2003u, top.GetChildCount()); // a, before, 2000 added, the group
}

} // namespace

namespace {

TEST_F(RecordsTest, AFreeRichTextKeepsWhatItSaved) {
    KVRichText rt;
    KVRTContainer top;
    // Hands out the live top container, so records appended through it are the ones that Save
    // writes.
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    EXPECT_TRUE(rt.IsEmpty());
    const std::string big(30000, 'x');
    for (int i = 0; i < 3; ++i) {
        KVCompositeData record;
        // The length bytes 0x30 0x75 read as 0x7530 = 30,000, low byte first. With these 4 header
        // bytes in front, the filler is cut to 29,996.
        std::string r = "\x99\xFF" + std::string("\x30\x75", 2) + big.substr(4); // 30,000 bytes
        ASSERT_EQ(KVNOERROR, record.Write(static_cast<uint32_t>(r.size()), r.data(), 0));
        ASSERT_EQ(KVNOERROR, top.AppendChild(record));
    }
    ASSERT_EQ(KVNOERROR, rt.Save());
    // The qualified call asks the base class for the size of the item's own value: one record of
    // 30,000 bytes after 2 leading bytes. Two such records do not fit in one segment, so the other
    // two become the two continuation values counted next.
    EXPECT_EQ(30002u, rt.GetRichTextBody()->KVItemBody::GetValueSize());
    EXPECT_EQ(2u, rt.GetRichTextBody()->GetBlockIDCount());
    // Saved again in one segment: the continuation values go.
    KVRTObject last;
    top.GetChild(2, &last);
    // The children are taken from the end, so index 1 still names the second record afterwards.
    ASSERT_EQ(KVNOERROR, last.RemoveThis());
    top.GetChild(1, &last);
    ASSERT_EQ(KVNOERROR, last.RemoveThis());
    ASSERT_EQ(KVNOERROR, rt.Save());
    EXPECT_EQ(0u, rt.GetRichTextBody()->GetBlockIDCount());
}

} // namespace

namespace {

TEST_F(RecordsTest, AChangedRecordGoesBackWhereItWasRead) {
    // Two leading bytes, then the record of 4 bytes at offset 2, then a neighbour at offset 6 that
    // a write-back must not touch.
    auto value = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{1, 0, 0x81, 4, 9, 9, 0x81, 2});
    KVRTObject raw(new KVRTElementBody(0x81, value, 2, 4));
    KVRTObjectBody *body = raw.GetRTObjectBody();
    // Without a private copy there is nothing to write back.
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { body->UpdateCDRecord(); }));
    const uint8_t two[] = {5, 6};
    // The write goes to a private copy, which UseValueBlock reports. The loaded value keeps 9, 9
    // until the copy is written back.
    ASSERT_EQ(KVNOERROR, body->Write(2, two, 2, 0));
    ASSERT_TRUE(body->UseValueBlock());
    EXPECT_EQ(KVNOERROR, body->UpdateCDRecord());
    // The write-back drops the private copy, so the 5 read below comes from the loaded value
    // again.
    EXPECT_FALSE(body->UseValueBlock());
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 0x81, 4, 5, 6, 0x81, 2}), *value);
    EXPECT_EQ(5, body->GetBytes()[2]);

    // A copy grown past its room would overwrite the next record.
    const uint8_t more[] = {7, 7, 7, 7};
    ASSERT_EQ(KVNOERROR, body->Write(4, more, 2, 0));
    const uint8_t header[] = {0x81, 6};
    ASSERT_EQ(KVNOERROR, body->Write(2, header, 0, 0));
    // The copy now has 2 + 4 = 6 bytes and its header says so, but the place it was read from has
    // room for 4. Bytes 6 and 7 of the value belong to the next record.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->UpdateCDRecord());
    EXPECT_EQ(0x81, (*value)[6]);
    // The refused copy is kept, so the change is not lost with the failure.
    EXPECT_TRUE(body->UseValueBlock());

    // A record made in memory was never read in place.
    KVRTObject made(new KVRTObjectBody(0x81));
    ASSERT_EQ(KVNOERROR, made.GetRTObjectBody()->Write(2, header, 0, 0));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, made.GetRTObjectBody()->UpdateCDRecord());
    made.GetRTObjectBody()->Close();
    // On a closed object this method throws a failed assertion, where the read and write methods
    // return a closed status.
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { made.GetRTObjectBody()->UpdateCDRecord(); }));
}

TEST_F(RecordsTest, TheRecordIsLockedAndAddressedOnThePlatform) {
    auto value = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{1, 0, 0x81, 4, 9, 8});
    KVRTObject raw(new KVRTElementBody(0x81, value, 2, 4));
    KVRTObjectBody *body = raw.GetRTObjectBody();
    // The argument is an offset into the record, not into the loaded value: record byte 2 is value
    // byte 4, the 9.
    const uint8_t *p = static_cast<const uint8_t *>(body->Lock(2));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(9, p[0]);
    EXPECT_TRUE(body->IsLocked());
    // Locks do not nest: a second one before Unlock throws.
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { body->Lock(0); }));
    body->Unlock();
    EXPECT_FALSE(body->IsLocked());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { body->Lock(5); }));

    BLOCKID id = {};
    // The ID names a memory block and an offset in it. Locking the pool and adding the offset must
    // lead to the record's own bytes, without the 2 that precede it in the value.
    ASSERT_EQ(KVNOERROR, body->GetBlockID(&id));
    ASSERT_NE(0u, id.pool);
    const uint8_t *block = static_cast<const uint8_t *>(OSLockObject(id.pool)) + id.block;
    EXPECT_EQ(0, std::memcmp(block, value->data() + 2, 4));
    OSUnlockObject(id.pool);
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { body->GetBlockID(nullptr); }));

    KVRTObject empty(new KVRTObjectBody(0x81));
    // Filled with nonzero values to show that a record without bytes succeeds and clears the ID,
    // so a caller must test the pool before locking it.
    BLOCKID none = {7, 7, 0};
    EXPECT_EQ(KVNOERROR, empty.GetRTObjectBody()->GetBlockID(&none));
    EXPECT_EQ(0u, none.pool);
    body->Close();
    EXPECT_EQ(KVERR_OBJECT_CLOSED, body->GetBlockID(&id));
    // Lock returns a pointer and so can report the closed object only by throwing, while
    // GetBlockID has a status for it.
    EXPECT_EQ(KVERR_OBJECT_CLOSED, ThrownBy([&] { body->Lock(0); }));
}


// The output stream hands every full segment to its sink as it leaves it,
// and the rest once asked: the same segments, byte for byte, as a stream
// without a sink keeps. A segment the sink refuses stays the stream's (freed
// with it) and ends the write with the sink's status.
TEST_F(RecordsTest, TheOutputStreamHandsFullSegmentsToItsSink) {
    // Records of 10,000 bytes: four fill a segment, the fifth opens the next.
    auto record = [](int n) {
        // Each record is filled with its own letter, 'a' to 'k', so a segment that is lost,
        // repeated or out of order differs in its bytes.
        std::vector<uint8_t> r(10000, static_cast<uint8_t>('a' + n));
        r[0] = 0x85;
        r[1] = 0xFF;
        r[2] = static_cast<uint8_t>(10000 & 0xFF);
        r[3] = static_cast<uint8_t>(10000 >> 8);
        return r;
    };
    // Copies the bytes out while the block is locked, so the string stays valid after the handle
    // is freed.
    auto bytesOf = [](DHANDLE handle, uint32_t used) {
        const char *p = static_cast<const char *>(OSLockObject(handle));
        std::string bytes(p, used);
        OSUnlockObject(handle);
        return bytes;
    };
    // At four records to a segment, 11 make segments of 4, 4 and 3, so the last is never full and
    // leaves only when asked for.
    const int records = 11;
    std::vector<std::string> kept;
    {
        // This stream lives in a block of its own, and its segments are copied before it ends
        // because it frees them.
        KVRTOutputStream plain(KVRTOutputStream::kTotalUnknown, 1);
        for (int n = 0; n < records; ++n)
            ASSERT_EQ(KVNOERROR, plain.WriteRecord(record(n).data(), 10000));
        ASSERT_EQ(KVNOERROR, plain.Finish());
        for (uint32_t i = 0; i < plain.GetSegmentCount(); ++i)
            kept.push_back(bytesOf(plain.GetSegment(i), plain.GetSegmentUsed(i)));
    }
    // Three segments mean that the refusals 1 to 3 below cover every handover.
    ASSERT_EQ(3u, kept.size());
    // refuse: the handover (1 on) the sink refuses; 0 takes them all.
    for (size_t refuse : {size_t(0), size_t(1), size_t(2), size_t(3)}) {
        SCOPED_TRACE(refuse);
        // Declared before the stream, so it outlives the sink that refers to it.
        std::vector<std::string> handed;
        KVRTOutputStream out(KVRTOutputStream::kTotalUnknown, 1);
        out.SetSink([&](DHANDLE handle, uint32_t used) -> KVSTATUS {
            // The size of handed plus one is the number of the current handover. Refusing returns
            // before the handle is freed, as it still belongs to the stream and would otherwise be
            // freed twice.
            if (handed.size() + 1 == refuse)
                return KVERR_NO_MEMORY;
            handed.push_back(bytesOf(handle, used));
            OSMemFree(handle); // taken over
            return KVNOERROR;
        });
        KVSTATUS status = KVNOERROR;
        for (int n = 0; n < records && status == KVNOERROR; ++n) {
            // The first segment is handed over at the fifth record and the second at the ninth, so
            // refusals 1 and 2 end this loop early. The refused segment remains the single one in
            // the stream.
            status = out.WriteRecord(record(n).data(), 10000);
            // One segment at a time in the stream.
            EXPECT_EQ(1u, out.GetSegmentCount());
        }
        if (status == KVNOERROR)
            status = out.Finish();
        // The third segment is handed over here, so refusal 3 shows up in this status and not in
        // that of a record write.
        if (status == KVNOERROR)
            status = out.HandOverAll();
        EXPECT_EQ(refuse == 0 ? KVNOERROR : KVERR_NO_MEMORY, status);
        // A refusal at handover n leaves n - 1 segments taken: refusing the third gives 2.
        const size_t expected = refuse == 0 ? kept.size() : refuse - 1;
        ASSERT_EQ(expected, handed.size());
        for (size_t i = 0; i < handed.size(); ++i)
            EXPECT_TRUE(kept[i] == handed[i]) << "segment " << i;
        // After a full handover the stream is empty; after a refusal it still holds the refused
        // segment, which it frees itself.
        EXPECT_EQ(refuse == 0 ? 0u : 1u, out.GetSegmentCount());
    }
}

} // namespace
