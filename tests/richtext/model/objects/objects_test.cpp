// Rich-text objects: copying by type and by depth, record shifts, tree
// questions (common ancestors, enclosing containers), handle positions and
// raw-record arrays that share, copy and read back their records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "folio/cdrec.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvtest.h"
#include "../../written.h"

namespace {

using kvtest::ThrownBy;

class ObjectsTest : public kvtest::SessionTest {};

// Builds a record with a two-byte header: signature, then the size of the whole record, header
// included. Rec(0x95, 4) gives 95 04 and two fill bytes. The size must be at least 2, or the
// header does not fit.
std::string Rec(uint8_t sig, uint8_t size, char fill = 'x') {
    std::string r(size, fill);
    r[0] = static_cast<char>(sig);
    r[1] = static_cast<char>(size);
    return r;
}

// A body of the class, given the type and one byte-form record.
template <class Body> KVRTObject Made(KVRTTYPE type, uint8_t sig = 0x94) {
    KVRTObjectBody *body = new Body(0);
    // The handle takes the body at once, before the checks, and is what the caller gets back.
    KVRTObject handle(body);
    // Sets the type independently of the class, so a test can pair a body class with any type
    // number, such as a container body of type 24.
    body->SetRTType(type);
    const std::string r = Rec(sig, 4);
    EXPECT_EQ(KVNOERROR, body->Write(4, r.data(), 0, 0));
    return handle;
}

// Copying into a null handle has to choose a body class, and the stored type of the source decides
// it, not the source's own class: a plain container body of type 106 comes out as a composite
// container. Some types change on the way, with 24 and the top container both becoming
// KVRTTYPE_CONTAINER, while others, such as 80, are kept.
TEST_F(ObjectsTest, AFreshHandleGetsTheBodyClassOfTheSourceType) {
    struct Case {
        KVRTObject source;
        KVCLASSID classID; // 0: no copy made
        KVRTTYPE type;
        KVSTATUS status;
    } cases[] = {
        // A plain hotspot and a top container are copied as containers.
        {Made<KVRTContainerBody>(24), KVCLASSID_RTContainerBody, KVRTTYPE_CONTAINER, KVNOERROR},
        {KVRTObject(new KVRTTopContainerBody(nullptr)), KVCLASSID_RTContainerBody, KVRTTYPE_CONTAINER,
         KVNOERROR},
        {Made<KVRTContainerBody>(80), KVCLASSID_RTContainerBody, 80, KVNOERROR},
        // A rule and a raw record stay elements.
        {Made<KVRTElementBody>(60), KVCLASSID_RTElementBody, 60, KVNOERROR},
        {Made<KVRTElementBody>(3), KVCLASSID_RTElementBody, 3, KVNOERROR},
        {Made<KVRTElementBody>(43), KVCLASSID_RTElementBody, 43, KVNOERROR},
        // Paragraph records are plain record bodies of their type.
        {Made<KVRTObjectBody>(63), KVCLASSID_RTObjectBody, 63, KVNOERROR},
        {Made<KVRTObjectBody>(62), KVCLASSID_RTObjectBody, 62, KVNOERROR},
        {Made<KVRTObjectBody>(83), KVCLASSID_RTObjectBody, 83, KVNOERROR},
        // A pre-table group is a composite container.
        {Made<KVRTContainerBody>(106), KVCLASSID_CompositeContainerBody, KVRTTYPE_COMPOSITECONTAINER,
         KVNOERROR},
        // Abstract types have no body class.
        {Made<KVRTElementBody>(22), KVCLASSID(0), 0, KVERR_UNANTICIPATED_FUNCTION_CALLED},
        {Made<KVRTObjectBody>(61), KVCLASSID(0), 0, KVERR_UNANTICIPATED_FUNCTION_CALLED},
        {Made<KVRTObjectBody>(102), KVCLASSID(0), 0, KVERR_UNANTICIPATED_FUNCTION_CALLED},
        {Made<KVRTObjectBody>(1), KVCLASSID(0), 0, KVERR_UNANTICIPATED_FUNCTION_CALLED},
    };
    for (Case &c : cases) {
        KVRTObject target;
        // Read before the copy and used only to name the row in a failure message.
        KVRTTYPE from = c.source.GetType();
        EXPECT_EQ(c.status, target.CopyRTObject(c.source, KVRTCOPY_DEEP)) << from;
        if (c.classID == 0) {
            // For a type without a body class the copy fails and the target handle stays null,
            // with no half-made body in it.
            EXPECT_TRUE(target.IsNull()) << from;
            continue;
        }
        ASSERT_FALSE(target.IsNull()) << from;
        EXPECT_EQ(c.classID, target.GetRTObjectBody()->GetClassID()) << from;
        EXPECT_EQ(c.type, target.GetType()) << from;
        EXPECT_NE(c.source.GetBody(), target.GetBody());
        EXPECT_EQ(c.source.GetRTObjectBody()->GetRecordSize(), target.GetRTObjectBody()->GetRecordSize());
    }
}

// When the target already has a body, that body decides what it accepts. The refusals here must
// leave the target as it was, so the pointer and the signature are checked after the first one.
TEST_F(ObjectsTest, ACopyIntoAnExistingBodyIsThatBodysCopy) {
    KVRTObject run = Made<KVRTContainerBody>(KVRTTYPE_STYLIZEDTEXT, 0x85);
    KVRTObject record = Made<KVRTObjectBody>(62, 0x83);
    // The target's body refuses a source of another type and stays.
    KVRTObject target = Made<KVRTObjectBody>(34, 0x81);
    KVRTObjectBody *kept = target.GetRTObjectBody();
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, target.CopyRTObject(record, KVRTCOPY_DEEP));
    EXPECT_EQ(kept, target.GetRTObjectBody());
    EXPECT_EQ(0x81, kept->GetCDSignature());
    // Onto itself.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, record.CopyRTObject(record, KVRTCOPY_DEEP));
    // A typed handle refuses before anything changes.
    KVCompositeData raw;
    // The refusal comes from the kind of handle, since this one is null and has no body that could
    // object. It must not end up holding a text run.
    EXPECT_EQ(KVERR_INVALID_CONVERSION, raw.CopyRTObject(run, KVRTCOPY_DEEP));
    EXPECT_TRUE(raw.IsNull());
    // A character of a run cannot be copied; a null source empties.
    KVRTObject character = run;
    // The handle shares the run's body, but with an offset it stands for one character and no
    // longer for the run.
    character.SetOffset(3);
    KVRTObject empty;
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, empty.CopyRTObject(character, KVRTCOPY_DEEP));
    EXPECT_TRUE(empty.IsNull());
    // A null source is no error: the target held a body until now and is emptied.
    EXPECT_EQ(KVNOERROR, target.CopyRTObject(KVRTObject(), KVRTCOPY_DEEP));
    EXPECT_TRUE(target.IsNull());
    // Copy refuses an object that sits in a container.
    KVRTContainer top(new KVRTContainerBody(0));
    KVRTObject child = Made<KVRTObjectBody>(62, 0x83);
    ASSERT_EQ(KVNOERROR, top.AppendChild(child));
    // Copy is stricter than CopyRTObject with KVRTCOPY_DEEP, which accepts a target that has a
    // parent and takes it out of its container.
    EXPECT_EQ(KVERR_RTOBJECT_ALREADY_IN_CONTAINER, child.Copy(record));
}

// Compares the three depths on one source: a deep copy brings new children, an object copy brings
// the begin record and the own record but no children, and a records copy changes only the
// target's records.
TEST_F(ObjectsTest, TheDepthOfACopyDecidesChildrenAndLinks) {
    // source: a group with a begin record, its own record and two children.
    KVRTContainer source(new KVCompositeContainerBody());
    KVRTBaseContainerBody *from = source.GetRTBaseContainerBody();
    const std::string own = Rec(0x94, 6);
    ASSERT_EQ(KVNOERROR, from->Write(6, own.data(), 0, 0));
    ASSERT_EQ(KVNOERROR, from->SetBeginRecord(0x94));
    for (uint8_t sig : {0x95, 0x96}) {
        KVCompositeData record;
        const std::string r = Rec(sig, 4);
        ASSERT_EQ(KVNOERROR, record.Write(4, r.data(), 0));
        ASSERT_EQ(KVNOERROR, source.AppendChild(record));
    }

    KVRTObject deep;
    ASSERT_EQ(KVNOERROR, deep.Copy(source));
    KVRTBaseContainerBody *d = deep.GetRTBaseContainerBody();
    ASSERT_EQ(2u, d->GetChildCount());
    // The children are new bodies, and their order is kept: the second one still has signature
    // 0x96.
    EXPECT_NE(from->GetChild(0), d->GetChild(0));
    EXPECT_EQ(0x96, d->GetChild(1)->GetCDSignature());
    ASSERT_NE(nullptr, d->GetBeginRecord());
    EXPECT_EQ(source.GetSize(), deep.GetSize());

    KVRTObject alone;
    // The begin record belongs to the object and not to its children, so it comes along even at
    // this depth.
    ASSERT_EQ(KVNOERROR, alone.CopyRTObject(source, KVRTCOPY_OBJECT));
    EXPECT_EQ(0u, alone.GetRTBaseContainerBody()->GetChildCount());
    EXPECT_NE(nullptr, alone.GetRTBaseContainerBody()->GetBeginRecord());
    EXPECT_EQ(0x94, alone.GetRTObjectBody()->GetCDSignature());

    // Records only: the target keeps its place and its own children.
    KVRTContainer top(new KVRTContainerBody(0));
    KVRTContainer target(new KVCompositeContainerBody());
    // The target gets a child of its own with signature 0x97, which occurs nowhere in the source,
    // so it can be told from a copied one.
    KVCompositeData mine;
    const std::string r = Rec(0x97, 4);
    ASSERT_EQ(KVNOERROR, mine.Write(4, r.data(), 0));
    ASSERT_EQ(KVNOERROR, target.AppendChild(mine));
    ASSERT_EQ(KVNOERROR, top.AppendChild(target));
    // Afterwards the target is still in its container and still has its one child, but its own
    // record now carries the source's signature 0x94.
    ASSERT_EQ(KVNOERROR, target.CopyRTObject(source, KVRTCOPY_RECORDS));
    EXPECT_EQ(top.GetRTObjectBody(), target.GetRTObjectBody()->GetParentBody());
    ASSERT_EQ(1u, target.GetChildCount());
    EXPECT_EQ(0x97, target.GetRTBaseContainerBody()->GetChild(0)->GetCDSignature());
    EXPECT_EQ(0x94, target.GetRTObjectBody()->GetCDSignature());
    EXPECT_TRUE(top.IsDirty());
    // A deep copy into a placed object takes it out of its container.
    ASSERT_EQ(KVNOERROR, target.CopyRTObject(source, KVRTCOPY_DEEP));
    EXPECT_EQ(nullptr, target.GetRTObjectBody()->GetParentBody());
    EXPECT_EQ(0u, top.GetChildCount());
    EXPECT_EQ(2u, target.GetChildCount());
}

// A shift copies count bytes from offset to offset plus distance and leaves the source bytes where
// they are not overwritten. With "abcd" at 2 to 5, moving 2 bytes from 2 by 2 gives "abab". Moving
// 3 bytes from 3 by 3 puts "bcd" at 6 to 8, so the end of 9 is raised to 10 with a zero byte. The
// length byte in the header stays 6 even when the record grows.
TEST_F(ObjectsTest, ShiftsMoveBytesInsideAPrivateCopy) {
    // The refused rows are a distance of 0, a target before the record's start (4 - 5 is -1), and
    // a source reaching past the 6 bytes held (4 + 4 is 8). Their bytes must come out unchanged.
    struct Case {
        uint32_t count;
        int32_t distance;
        uint32_t offset;
        KVSTATUS status;
        std::string after; // record bytes after the shift
    } cases[] = {
        {2, 2, 2, KVNOERROR,
         std::string("\x94\x06"
                     "abab",
                     6)},
        {2, 2, 4, KVNOERROR,
         std::string("\x94\x06"
                     "abcdcd",
                     8)}, // grows
        {3, 3, 3, KVNOERROR,
         std::string("\x94\x06"
                     "abcdbcd\0",
                     10)}, // odd end raised to even
        {2, -2, 4, KVNOERROR,
         std::string("\x94\x06"
                     "cdcd",
                     6)},
        {2, 0, 2, KVERR_PARAMETER_OUT_OF_RANGE,
         std::string("\x94\x06"
                     "abcd",
                     6)},
        {2, -5, 4, KVERR_INVALID_PARAMETER,
         std::string("\x94\x06"
                     "abcd",
                     6)},
        {4, 1, 4, KVERR_INVALID_PARAMETER,
         std::string("\x94\x06"
                     "abcd",
                     6)}, // bytes not held
    };
    for (const Case &c : cases) {
        KVRTContainer top(new KVRTContainerBody(0));
        KVRTObject record(new KVRTElementBody(0));
        ASSERT_EQ(KVNOERROR, top.AppendChild(record));
        KVRTObjectBody *body = record.GetRTObjectBody();
        // The literal is split after \x06 because "a" would otherwise be read as another hex digit
        // of the escape.
        ASSERT_EQ(KVNOERROR, body->Write(6,
                                         "\x94\x06"
                                         "abcd",
                                         0, 0));
        // The write and the append may have set both flags. They are cleared so that the last
        // check sees only what the shift did.
        body->SetDirty(0);
        top.SetDirty(0);
        EXPECT_EQ(c.status, body->ShiftToRight(c.count, c.distance, c.offset)) << c.offset << c.distance;
        // Fatal, because the next line reads that many bytes from the body and must not run past
        // its end.
        ASSERT_EQ(c.after.size(), body->GetHeldSize()) << c.offset << c.distance;
        EXPECT_EQ(c.after, std::string(reinterpret_cast<const char *>(body->GetBytes()), c.after.size()));
        // A change in the child has to reach the container's dirty flag, and a refused shift must
        // not touch it.
        EXPECT_EQ(c.status == KVNOERROR, top.IsDirty() != 0);
    }
}

// The tree is top holding a and b, with a1 and a2 under a and b1 under b. The element named loose
// stands outside it.
TEST_F(ObjectsTest, CommonAncestorsAndEnclosingContainers) {
    KVRTContainer top(new KVRTContainerBody(0));
    KVRTContainer a(new KVRTContainerBody(0)), b(new KVCompositeContainerBody());
    KVRTObject a1(new KVRTElementBody(0)), a2(new KVRTElementBody(0)), b1(new KVRTElementBody(0));
    ASSERT_EQ(KVNOERROR, top.AppendChild(a));
    ASSERT_EQ(KVNOERROR, top.AppendChild(b));
    ASSERT_EQ(KVNOERROR, a.AppendChild(a1));
    ASSERT_EQ(KVNOERROR, a.AppendChild(a2));
    ASSERT_EQ(KVNOERROR, b.AppendChild(b1));
    KVRTObject loose(new KVRTElementBody(0));
    // Two siblings meet in their parent, while a1 and b1 meet only in top. The same object given
    // twice is its own answer, but an object that holds the other gives way to its parent: a with
    // a1 yields top.
    struct Case {
        KVRTObject from, other, expected;
        KVSTATUS status;
    } cases[] = {
        {a1, b1, top, KVNOERROR},
        {a1, a2, a, KVNOERROR},
        {a1, a1, a1, KVNOERROR},
        // Never the object itself, even when it holds the other.
        {a, a1, top, KVNOERROR},
        {a1, loose, KVRTObject(), KVWARN_NOT_FOUND},
        {a1, KVRTObject(), KVRTObject(), KVWARN_NOT_FOUND},
    };
    for (const Case &c : cases) {
        // Starts out holding an object, so that the rows without an ancestor show the out handle
        // being cleared.
        KVRTObject found(loose);
        EXPECT_EQ(c.status, c.from.GetClosestCommonAncestor(c.other, &found));
        EXPECT_EQ(c.expected.GetBody(), found.GetBody());
    }
    KVRTObject found;
    EXPECT_EQ(KVNOERROR, b1.FindContainer(KVRTTYPE_COMPOSITECONTAINER, &found));
    EXPECT_EQ(b.GetBody(), found.GetBody());
    // A composite container counts as a container too, so the search stops at b and does not go on
    // to top, whose type is exactly the one asked for.
    EXPECT_EQ(KVNOERROR, b1.FindContainer(KVRTTYPE_CONTAINER, &found));
    EXPECT_EQ(b.GetBody(), found.GetBody());
    // The root here is a plain container, and a plain container does not count as a top container.
    // The search runs out and clears the handle.
    EXPECT_EQ(KVWARN_NOT_FOUND, a1.FindContainer(KVRTTYPE_TOPCONTAINER, &found));
    EXPECT_TRUE(found.IsNull());
    EXPECT_EQ(KVNOERROR, a2.GetTopParentContainer(&found, 0));
    EXPECT_EQ(top.GetBody(), found.GetBody());
    // A root that is an element counts only when base containers do.
    KVRTObject element(new KVRTElementBody(0)), inner(new KVRTElementBody(0));
    // Makes a tree whose root is an element. With the flag at 0 such a root is not accepted, with
    // 1 it is.
    ASSERT_EQ(KVNOERROR, element.GetRTBaseContainerBody()->AppendChild(inner.GetRTObjectBody()));
    EXPECT_EQ(KVWARN_NOT_FOUND, inner.GetTopParentContainer(&found, 0));
    EXPECT_EQ(KVNOERROR, inner.GetTopParentContainer(&found, 1));
    EXPECT_EQ(element.GetBody(), found.GetBody());
    KVRTObject plain(new KVRTObjectBody(0));
    // A body with no parent that is not a base container itself gives no answer, even with the
    // wider flag.
    EXPECT_EQ(KVWARN_NOT_FOUND, plain.GetTopParentContainer(&found, 1));
}

// The length comes from the header but is believed only if the bytes are there. A record that
// claims 10 bytes and holds 8 keeps its signature, reports length 0 and is not valid. An odd
// length of 5 in 6 bytes is valid, the last byte being padding, and no bytes at all count as valid
// too.
TEST_F(ObjectsTest, HeadersAreMeasuredWithinTheBytesHeld) {
    struct Case {
        std::string bytes;
        uint16_t signature;
        uint32_t length;
        int valid;
    } cases[] = {
        {"", 0, 0, 1},
        {std::string("\x81\x05xyz\0", 6), 0x81, 5, 1},
        {std::string("\x85\xFF\x08\x00xxxx", 8), 0xFF85, 8, 1},
        {std::string("\x85\xFF\x0A\x00xxxx", 8), 0xFF85, 0, 0}, // claims 10 in 8
    };
    for (const Case &c : cases) {
        std::shared_ptr<std::vector<uint8_t>> value(new std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        KVRTObject object(new KVRTObjectBody(0, value, 0, static_cast<uint32_t>(c.bytes.size())));
        // Starts at a value found in no row, so a length of 0 has to have been written.
        uint32_t length = 99;
        EXPECT_EQ(c.signature, object.GetRTObjectBody()->GetCDSignatureAndLength(&length));
        EXPECT_EQ(c.length, length);
        EXPECT_EQ(c.valid, object.GetRTObjectBody()->IsSizeValid()) << c.bytes.size();
    }
    KVRTObject group(new KVCompositeContainerBody());
    ASSERT_EQ(KVNOERROR, group.GetRTBaseContainerBody()->SetBeginRecord(0xFFAC));
    // A begin record carries its own signature and, inside it, the one it brackets. This call
    // reads the second.
    EXPECT_EQ(0xFFAC, group.GetRTBaseContainerBody()->GetBeginRecord()->GetBeginEndCDSignature());
    EXPECT_EQ(KVERR_INVALID_RICHTEXT, ThrownBy([] {
                  // The temporary handle lives to the end of the full expression, so the body is
                  // still there during the call. With no bytes there is no begin or end record to
                  // read, and the call throws.
                  KVRTObject(new KVRTObjectBody(0)).GetRTObjectBody()->GetBeginEndCDSignature();
              }));
}

// The first two arguments of InsertSiblingRecords ask for a run before and a run after the record.
// A run, seen here as type 7, is added only where the neighbour requires it, and the third
// argument can receive a cursor.
TEST_F(ObjectsTest, ParagraphRecordsAreKeptApartByEmptyRuns) {
    // reference, reference, definition, reference (the last child)
    KVRTContainer top(new KVRTContainerBody(0));
    KVRTObject r1 = Made<KVRTObjectBody>(62, 0x83), r2 = Made<KVRTObjectBody>(62, 0x83);
    KVRTObject def = Made<KVRTObjectBody>(64, 0x94), r3 = Made<KVRTObjectBody>(62, 0x83);
    for (KVRTObject *o : {&r1, &r2, &def, &r3})
        ASSERT_EQ(KVNOERROR, top.AppendChild(*o));
    // Reads the children afresh on each call, so every comparison sees the current order.
    auto types = [&] {
        std::vector<KVRTTYPE> out;
        for (uint32_t i = 0; i < top.GetChildCount(); ++i) {
            KVRTObject child;
            top.GetChild(i, &child);
            out.push_back(child.GetType());
        }
        return out;
    };
    // The record before r2 is another reference, so a run goes between the two.
    ASSERT_EQ(KVNOERROR, r2.GetRTObjectBody()->InsertSiblingRecords(1, 0, nullptr));
    // The extra parentheses are needed because the commas inside the braces would otherwise split
    // the macro's arguments.
    EXPECT_EQ((std::vector<KVRTTYPE>{62, 7, 62, 64, 62}), types());
    ASSERT_EQ(KVNOERROR, r2.GetRTObjectBody()->InsertSiblingRecords(0, 1, nullptr)); // a definition follows
    EXPECT_EQ((std::vector<KVRTTYPE>{62, 7, 62, 7, 64, 62}), types());
    // Both sides are asked for and neither gets a run: one already stands before the definition,
    // and the reference directly behind it calls for none. The count stays at 6.
    ASSERT_EQ(KVNOERROR, def.GetRTObjectBody()->InsertSiblingRecords(1, 1, nullptr)); // after a run: nothing
    EXPECT_EQ(6u, top.GetChildCount());
    KVRTCursor cursor;
    // Nothing follows r3, and that too calls for a run behind it. The caller gets back a cursor
    // that is not null.
    ASSERT_EQ(KVNOERROR, r3.GetRTObjectBody()->InsertSiblingRecords(0, 1, &cursor)); // the last child
    EXPECT_EQ((std::vector<KVRTTYPE>{62, 7, 62, 7, 64, 62, 7}), types());
    EXPECT_FALSE(cursor.IsNull());
}

// The string starts with old text and is reused, so each successful call is seen to replace it:
// first with a line break, then with nothing.
TEST_F(ObjectsTest, OnlyANewParagraphHasText) {
    KVString text("old");
    KVRTObject paragraph = Made<KVRTObjectBody>(34, 0x81);
    ASSERT_EQ(KVNOERROR, paragraph.GetText(&text));
    EXPECT_STREQ("\n", text.GetTextPtr());
    KVRTObject other = Made<KVRTObjectBody>(62, 0x83);
    ASSERT_EQ(KVNOERROR, other.GetText(&text));
    EXPECT_EQ(0u, text.GetBufLength());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, other.GetText(nullptr));
    other.SetOffset(1);
    // With an offset the handle stands for a character, and this body is not a text run, so asking
    // for its text is an error and not an empty string.
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, other.GetText(&text));
}

// A place after character 3 and a place at character 4 are the same position, so comparison first
// turns offset and after flag into one number. All the handles here share one run.
TEST_F(ObjectsTest, PositionsCompareByNormalizedOffset) {
    KVRTObject run = Made<KVRTContainerBody>(KVRTTYPE_STYLIZEDTEXT, 0x85);
    KVRTObject x = run, y = run;
    x.SetOffset(3);
    x.SetAfterElement(1);
    y.SetOffset(4);
    EXPECT_TRUE(x == y);
    y.SetOffset(3);
    EXPECT_TRUE(x != y);
    y.SetAfterElement(1);
    // The top bit is cut off and 5 remains. The after flag stays set because it was set by its own
    // call just before.
    y.SetOffset(0x80000005u); // the top bit is not the after flag
    EXPECT_EQ(5u, y.GetRawOffset());
    EXPECT_TRUE(y.IsAfterElement());
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, y.InsertNextSibling(&x));
    // A character counts as one, whatever its run.
    EXPECT_EQ(KVRTTYPE_CHAR, x.GetType());
    EXPECT_TRUE(x.IsType(KVRTTYPE_ELEMENT));
    EXPECT_FALSE(x.IsType(KVRTTYPE_CONTAINER));
    // A character has no record of its own, so its size is 0, and it cannot be removed from the
    // tree on its own.
    EXPECT_EQ(0u, x.GetSize());
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, x.RemoveThis());
    EXPECT_TRUE(x.IsValid());
    // Characters of one run are ordered by their places; a null other lies
    // after everything, even for a null handle.
    KVRTObject third = run;
    // The plain offset 3 normalizes to 3 and x to 4, which is why the order holds one way and not
    // the other.
    third.SetOffset(3);
    EXPECT_TRUE(third.IsLeftOf(x)); // 3 before 3-after
    EXPECT_FALSE(x.IsLeftOf(third));
    EXPECT_TRUE(KVRTObject().IsLeftOf(KVRTObject()));
    KVRTObject onRecord = Made<KVRTObjectBody>(62, 0x83);
    onRecord.SetOffset(1);
    EXPECT_FALSE(onRecord.IsValid()); // a character needs a text run
    // Closing the run does not change what the handle says it is: the offset makes it a character,
    // whatever the state of the body.
    run.GetRTObjectBody()->Close();
    EXPECT_EQ(KVRTTYPE_CHAR, x.GetType());
}

// The same search as FindContainer, but the result goes into a container handle. The nearest
// container that fits is the group, since a composite container counts as a container.
TEST_F(ObjectsTest, TheEnclosingContainerComesAsAContainerHandle) {
    KVRTContainer top(new KVRTContainerBody(0));
    KVRTContainer group(new KVCompositeContainerBody());
    KVRTObject inner(new KVRTElementBody(0));
    ASSERT_EQ(KVNOERROR, top.AppendChild(group));
    ASSERT_EQ(KVNOERROR, group.AppendChild(inner));
    KVRTContainer found;
    EXPECT_EQ(KVNOERROR, inner.GetParentContainer(KVRTTYPE_CONTAINER, &found));
    EXPECT_EQ(group.GetBody(), found.GetBody());
    // The handle holds the group from the search before, so the null check shows that a failed
    // search empties it.
    EXPECT_EQ(KVWARN_NOT_FOUND, inner.GetParentContainer(KVRTTYPE_TOPCONTAINER, &found));
    EXPECT_TRUE(found.IsNull());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, inner.GetParentContainer(KVRTTYPE_CONTAINER, nullptr));
    // A null handle is reported as such, separately from a search that finds nothing.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRTObject().GetParentContainer(KVRTTYPE_CONTAINER, &found));
}

// The paragraph stands between the runs "ab" and "cd". It gives "\n" when the range reaches across
// it and an empty string otherwise, so its body has to work out where it lies relative to the two
// cursors.
TEST_F(ObjectsTest, ANewParagraphGivesItsLineBreakToRangesThatHoldIt) {
    KVRTContainer top(new KVRTContainerBody(0));
    KVStylizedText first(KVString("ab")), second(KVString("cd"));
    KVRTObject paragraph = Made<KVRTObjectBody>(34, 0x81);
    ASSERT_EQ(KVNOERROR, top.AppendChild(first));
    ASSERT_EQ(KVNOERROR, top.AppendChild(paragraph));
    ASSERT_EQ(KVNOERROR, top.AppendChild(second));
    KVRTCursor start, end;
    ASSERT_EQ(KVNOERROR, start.GotoStart(top));
    ASSERT_EQ(KVNOERROR, end.GotoEnd(top));
    KVString text("old");
    const KVRTObjectBody *body = paragraph.GetRTObjectBody();
    // The string holds old text and must be replaced by the line break alone: the body adds
    // nothing from the runs next to it.
    ASSERT_EQ(KVNOERROR, body->GetText(start, end, &text));
    EXPECT_STREQ("\n", text.GetTextPtr());
    // A range that ends in the first run does not reach it.
    KVRTCursor inFirst(static_cast<KVStylizedTextBody *>(first.GetRTObjectBody()), 1, 1);
    ASSERT_EQ(KVNOERROR, body->GetText(start, inFirst, &text));
    EXPECT_EQ(0u, text.GetBufLength());
    // An empty range holds nothing. The string is empty already from the call before, so here
    // mainly the status is at stake.
    ASSERT_EQ(KVNOERROR, body->GetText(start, start, &text));
    EXPECT_EQ(0u, text.GetBufLength());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->GetText(start, end, nullptr));
}

// A plain TEST, since the conversions are free functions used without a session. 1440 twips are
// 1.0 in unit 0 and 2.54 in unit 1, while unit 2 returns the number unchanged. The values 3 and 9
// are treated like unit 1.
TEST(RTUnits, ConversionsTakeOtherUnitsAsCentimetres) {
    struct Case {
        double value;
        KVUNITS units;
        double units_of_1440_twips;
    } cases[] = {{1440, 0, 1.0}, {1440, 1, 2.54}, {1440, 2, 1440}, {1440, 3, 2.54}, {1440, 9, 2.54}};
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(c.units_of_1440_twips, kvconvert_to_units(c.value, c.units)) << c.units;
        // The way back must treat the unit in the same manner, or a value would change by being
        // converted twice.
        EXPECT_DOUBLE_EQ(1440.0, kvconvert_to_twips(c.units_of_1440_twips, c.units)) << c.units;
    }
}

// --- Raw-record arrays ---

KVCompositeData Raw(uint8_t sig, uint8_t size) {
    // The record starts as a null handle, and the write gives it its body.
    KVCompositeData record;
    const std::string r = Rec(sig, size);
    EXPECT_EQ(KVNOERROR, record.Write(size, r.data(), 0));
    return record;
}

TEST_F(ObjectsTest, ArraysInsertArraysAndCopyThemApart) {
    KVCompositeDataArray one, two;
    one << Raw(0x81, 4);
    two << Raw(0x85, 6) << Raw(0xD2, 4);
    // Both records go in front of the existing one and keep their order, giving 0x85, 0xD2, 0x81.
    ASSERT_EQ(KVNOERROR, one.Insert(0, two));
    ASSERT_EQ(3u, one.GetCount());
    EXPECT_EQ(0x85, one.GetCDSignature(0));
    EXPECT_EQ(0xD2, one.GetCDSignature(1));
    EXPECT_EQ(0x81, one.GetCDSignature(2));
    EXPECT_EQ(two[0].GetBody(), one[0].GetBody()); // shared, not copied
    // Position 5 lies beyond the 3 records held. Index 3 on the next line is the first one that
    // does not exist.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, one.Insert(5, two));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, ThrownBy([&] { one.GetCDSignature(3); }));
    // The array is source and target at once, so the number of records to add has to be settled
    // before it grows: 3 become 6.
    one << one; // itself: every record once more
    EXPECT_EQ(6u, one.GetCount());

    KVCompositeDataArray copy;
    ASSERT_EQ(KVNOERROR, copy.Copy(two));
    ASSERT_EQ(2u, copy.GetCount());
    EXPECT_NE(two[0].GetBody(), copy[0].GetBody());
    // Offset 2 is the first byte behind the header. The original must still read 'x' there,
    // because Copy made separate records where Insert shares them.
    ASSERT_EQ(KVNOERROR, copy[0].Write(1, "y", 2));
    uint8_t byte = 0;
    ASSERT_EQ(KVNOERROR, two[0].Read(1, &byte, 2));
    EXPECT_EQ('x', byte);
}

TEST_F(ObjectsTest, AnArrayBecomesAContainerOfItsOwnRecords) {
    KVCompositeDataArray array;
    array << Raw(0x81, 4) << Raw(0x85, 6);
    // The conversion links the array's own records as children and makes no copies, so the array
    // and the container hold the same bodies.
    KVRTContainer container = array;
    ASSERT_EQ(2u, container.GetChildCount());
    KVRTObject child;
    ASSERT_EQ(KVNOERROR, container.GetChild(1, &child));
    EXPECT_EQ(array[1].GetBody(), child.GetBody());
    // While the first container holds them, no second one can.
    EXPECT_EQ(KVERR_RTOBJECT_ALREADY_IN_CONTAINER, ThrownBy([&] { KVRTContainer again = array; }));
    // The failed conversion must not have pulled any records out of the first container.
    EXPECT_EQ(2u, container.GetChildCount());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([] { KVRTContainer none = KVCompositeDataArray(); }));
}

// The group sits between two other records in a rich text, so the test can see whether reading it
// back keeps its place. One of its records is changed and one is added before the refresh.
TEST_F(ObjectsTest, RefreshingReadsTheOwnerBackFromItsRecords) {
    KVRichText rt;
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    KVRTObject before = Raw(0x81, 4);
    ASSERT_EQ(KVNOERROR, top.AppendChild(before));
    KVCompositeContainer group(KVRTObject(new KVCompositeContainerBody()));
    KVRTBaseContainerBody *body = group.GetRTBaseContainerBody();
    ASSERT_EQ(KVNOERROR, body->SetBeginRecord(0x94));
    ASSERT_EQ(KVNOERROR, body->SetEndRecord(0x94));
    ASSERT_EQ(KVNOERROR, group.AppendChild(Raw(0x94, 6)));
    ASSERT_EQ(KVNOERROR, group.AppendChild(Raw(0x95, 4)));
    ASSERT_EQ(KVNOERROR, top.AppendChild(group));
    ASSERT_EQ(KVNOERROR, top.AppendChild(Raw(0x81, 4)));

    KVCompositeDataArray records;
    ASSERT_EQ(KVNOERROR, KVGetCDRecords(body, &records));
    ASSERT_EQ(4u, records.GetCount()); // begin, 0x94, 0x95, end
    // Index 2 is the group's 0x95 child, after the begin record and the 0x94 record. Bytes 2 and 3
    // are all it has behind its header.
    ASSERT_EQ(KVNOERROR, records[2].Write(2, "zz", 2));
    records << Raw(0x96, 4); // lands after the end record: not the group's
    // Cleared so that the dirty check below is an effect of the refresh and not of building the
    // tree.
    top.SetDirty(0);
    ASSERT_EQ(KVNOERROR, records.RefreshObject());

    EXPECT_EQ(top.GetRTObjectBody(), body->GetParentBody());
    // Index 1 is the place it had before, and it is still the same body: the refresh changes the
    // object's content, not the object.
    EXPECT_EQ(1, top.GetRTBaseContainerBody()->FindChild(body));
    EXPECT_TRUE(top.IsDirty());
    // As read back, the record after the begin record is the group's own.
    EXPECT_EQ(0x94, body->GetCDSignature());
    // The group went in with two children and comes back with one, as the 0x94 record has become
    // its own. The added 0x96 record is not among its children either.
    ASSERT_EQ(1u, body->GetChildCount());
    uint8_t bytes[2] = {};
    // The child that is left carries the bytes written into the array, so the content does come
    // from the records.
    ASSERT_EQ(KVNOERROR, body->GetChild(0)->Read(2, bytes, 2));
    EXPECT_EQ('z', bytes[0]);
    EXPECT_EQ(0x94, group.GetBracketedSignature());
    ASSERT_NE(nullptr, body->GetEndRecord());

    // No owner, or an owner outside a rich text.
    KVCompositeDataArray plain;
    plain << Raw(0x81, 4);
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, plain.RefreshObject());
    KVCompositeContainer loose(KVRTObject(new KVCompositeContainerBody()));
    // The array is reused and now belongs to a group that is in no rich text, where there is
    // nothing for the records to be read back into.
    ASSERT_EQ(KVNOERROR, KVGetCDRecords(loose.GetRTObjectBody(), &records));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, records.RefreshObject());
}

} // namespace

namespace {

// A type answers yes for itself and for each type above it. In the first row 42 is reached through
// 41, 40, 39, 38, 2 and 73 up to 1, but 43 is no ancestor of it. Type 1 is at the top of each row
// with a real type, and 0 stands for no type and is nothing.
TEST_F(ObjectsTest, TypesAnswerForTheirWholeAncestry) {
    struct Case {
        KVRTTYPE stored;
        std::vector<KVRTTYPE> is, isNot;
    } cases[] = {
        {42, {42, 41, 40, 39, 38, 2, 73, 1}, {6, 43}},
        {54, {54, 52, 44, 2, 1}, {53, 6}},
        {7, {7, 6, 73, 1}, {2, 5}},
        {106, {4, 6, 73, 1}, {2, 91}},
        {0, {}, {1, 73}},
        {1, {1}, {73, 2}},
    };
    for (const Case &c : cases) {
        // A stored type of 0 is allowed, although asking whether something is of type 0 throws, as
        // the check further down shows.
        KVRichTextType type(c.stored);
        for (KVRTTYPE t : c.is)
            EXPECT_TRUE(type.IsType(t)) << c.stored << " is " << t;
        for (KVRTTYPE t : c.isNot)
            EXPECT_FALSE(type.IsType(t)) << c.stored << " is not " << t;
    }
    KVRichTextType type(3);
    // 107 is refused while 106 is accepted in the table above. The failed call must leave the old
    // type 3 in place.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, ThrownBy([&] { type.SetRTType(107); }));
    EXPECT_EQ(3u, type.GetRTType());
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, ThrownBy([&] { type.IsType(0); }));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, ThrownBy([&] { ISRTTYPE(107, 1); }));
    KVRTObject body(new KVRTObjectBody(0));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, ThrownBy([&] { body.GetRTObjectBody()->SetRTType(200); }));
}

// These are plain TESTs without the session fixture, so the library has not been started when they
// run. They rely on no other test in the program leaving a session open.
TEST(RTTypesUnstarted, TypesBodiesAndHandleCopiesNeedTheLibraryStarted) {
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([] { KVRichTextType type(1); }));
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([] { KVRTObject body(new KVRTObjectBody(0)); }));
    // Making an empty handle is allowed without a session; copying one is not.
    const KVRTObject none;
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([&] { KVRTObject copy(none); }));
}

TEST_F(ObjectsTest, AWriteOfNoBytesStillMakesTheRecordPrivateAndItsMinimumSize) {
    KVRTObject record(new KVRTObjectBody(0));
    KVRTObjectBody *body = record.GetRTObjectBody();
    // The last argument is the least size the record must have. A minimum of 9 is raised to the
    // even 10, and the record is made even though no bytes are passed.
    ASSERT_EQ(KVNOERROR, body->Write(0, "", 0, 9));
    EXPECT_EQ(10u, body->GetHeldSize());
    EXPECT_TRUE(body->UseValueBlock());
    EXPECT_TRUE(body->IsDirty());
    // The source pointer is checked even when no bytes are to be read from it.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->Write(0, nullptr, 0, 0));
    // With 10 bytes held, offset 11 lies past the end. The size does not excuse it, although
    // nothing would be written there.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->Write(0, "", 11, 0));
}

// Once its records have been handed out, the group consists of three: begin, child and end. A copy
// needs records of its own, or a change made through the source's array would reach it.
TEST_F(ObjectsTest, ACopyOfAContainerInRawRecordModeTakesCopiesOfItsRecords) {
    KVCompositeContainer group(KVRTObject(new KVCompositeContainerBody()));
    ASSERT_EQ(KVNOERROR, group.GetRTBaseContainerBody()->SetBeginRecord(0x94));
    ASSERT_EQ(KVNOERROR, group.GetRTBaseContainerBody()->SetEndRecord(0x94));
    ASSERT_EQ(KVNOERROR, group.AppendChild(Made<KVRTElementBody>(3, 0x95)));
    KVCompositeDataArray records;
    ASSERT_EQ(KVNOERROR, KVGetCDRecords(group.GetRTObjectBody(), &records));
    ASSERT_EQ(3u, records.GetCount());
    // An object copy leaves out children in the normal mode, but here all three records come along
    // at both depths.
    for (KVRTCOPYOPTIONS option : {KVRTCOPY_OBJECT, KVRTCOPY_DEEP}) {
        KVRTObject copy;
        ASSERT_EQ(KVNOERROR, copy.CopyRTObject(group, option)) << option;
        const KVRTObjectBody *made = copy.GetRTObjectBody();
        // The copy has raw records but is not itself in the mode that uses them.
        EXPECT_FALSE(made->GetUseCDRecords()) << option;
        ASSERT_NE(nullptr, made->GetRawRecords()) << option;
        ASSERT_EQ(3u, made->GetRawRecords()->records.size()) << option;
        EXPECT_NE(records[1].GetBody(), made->GetRawRecords()->records[1].GetBody()) << option;
    }
}

// The check has to hold for handles of derived classes as well, each of which is copied here from
// an empty handle.
TEST(RTContainerUnstarted, ACopyNeedsTheLibraryStarted) {
    const KVRTContainer none;
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([&] { KVRTContainer copy(none); }));
    const KVStylizedText run;
    EXPECT_EQ(KVERR_SESSION_NOT_INITIALIZED, ThrownBy([&] { KVStylizedText copy(run); }));
}

TEST_F(ObjectsTest, AnObjectInRawRecordModeIsWrittenAsItsRecords) {
    KVRTContainer top(new KVRTContainerBody(0));
    KVRTObject paragraph = Made<KVRTObjectBody>(34, 0x81);
    ASSERT_EQ(KVNOERROR, top.AppendChild(paragraph));
    KVRTObjectBody *body = paragraph.GetRTObjectBody();
    KVCompositeDataArray records;
    // This call has a lasting effect: it turns the mode on for the body and makes the array name
    // the body as its owner.
    ASSERT_EQ(KVNOERROR, KVGetCDRecords(body, &records));
    EXPECT_TRUE(body->GetUseCDRecords());
    EXPECT_EQ(body, records.GetOwner());
    // The object is what its records say: a change and an added record.
    ASSERT_EQ(KVNOERROR, records[0].Write(1, "z", 2));
    records << Raw(0x94, 6);
    // The first record still has 4 bytes and the added one 6. The size is the sum over the array,
    // no longer that of the body's own record.
    EXPECT_EQ(10u, paragraph.GetSize());
    // Written from the container, so the parent too must take the child's records. The first one
    // now reads 81 04 z x.
    EXPECT_EQ(std::string("\x81\x04z", 3) + "x" + Rec(0x94, 6), rttest::Written(top.GetRTObjectBody()));

    // A copy takes copies of the records and keeps its own mode.
    KVRTObject copy;
    ASSERT_EQ(KVNOERROR, copy.Copy(paragraph));
    EXPECT_FALSE(copy.GetRTObjectBody()->GetUseCDRecords());
    ASSERT_NE(nullptr, copy.GetRTObjectBody()->GetRawRecords());
    EXPECT_EQ(2u, copy.GetRTObjectBody()->GetRawRecords()->records.size());
    // The record at index 1 exists only because it was added to the array, and the copy has its
    // own version of it.
    EXPECT_NE(records[1].GetBody(), copy.GetRTObjectBody()->GetRawRecords()->records[1].GetBody());

    // Closing lets the array go: it names no owner any more.
    ASSERT_EQ(KVNOERROR, body->DeleteThis());
    EXPECT_EQ(nullptr, records.GetOwner());
    EXPECT_EQ(nullptr, records[0].GetOwner());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, records.RefreshObject());
}

// Repeats the check for three body classes that write themselves in different ways: each has to
// turn to its records once it is in raw-record mode.
TEST_F(ObjectsTest, ContainersRunsAndDefinitionsInRawRecordModeAreWrittenAsTheirRecords) {
    KVCompositeContainer group(KVRTObject(new KVCompositeContainerBody()));
    ASSERT_EQ(KVNOERROR, group.GetRTBaseContainerBody()->SetBeginRecord(0x94));
    ASSERT_EQ(KVNOERROR, group.GetRTBaseContainerBody()->SetEndRecord(0x94));
    ASSERT_EQ(KVNOERROR, group.AppendChild(Made<KVRTElementBody>(3, 0x95)));
    struct Case {
        KVRTObject object;
        KVCLASSID classID;
    } cases[] = {
        {group, KVCLASSID_CompositeContainerBody},
        {KVRTObject(KVRTNewTextRun("abc", 3, KVRT_DEFAULT_FONTID)), KVCLASSID_StylizedTextBody},
        {KVRTObject(KVRTNewPABDefinition(1)), KVCLASSID_PABDefinitionBody},
    };
    for (Case &c : cases) {
        KVRTObjectBody *body = c.object.GetRTObjectBody();
        // Makes sure the row really tests the class it is meant for.
        ASSERT_EQ(c.classID, body->GetClassID());
        KVRTContainer top(new KVRTContainerBody(0));
        ASSERT_EQ(KVNOERROR, top.AppendChild(c.object));
        // Taken before the mode is switched on, so it holds what the object writes from its own
        // parts. The unchanged records must still give the same bytes, with the new one behind
        // them.
        const std::string before = rttest::Written(top.GetRTObjectBody());
        KVCompositeDataArray records;
        ASSERT_EQ(KVNOERROR, KVGetCDRecords(body, &records));
        ASSERT_TRUE(body->GetUseCDRecords());
        // A record added to the array is part of the object: its size and
        // what it writes come from the records, not from its own parts.
        records << Raw(0x96, 6);
        // The new container has no record or other children of its own, so the bytes written
        // before are those of the object alone, and its size must grow by exactly the 6 bytes
        // added.
        EXPECT_EQ(before.size() + 6, body->GetSize()) << c.classID;
        EXPECT_EQ(before + Rec(0x96, 6), rttest::Written(top.GetRTObjectBody())) << c.classID;
    }
}

} // namespace
