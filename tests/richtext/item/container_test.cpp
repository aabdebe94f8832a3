// Container bodies: object search through nested containers, copying by
// option, the target-frame record, paragraph-definition IDs and paragraph
// record search.
#include <gtest/gtest.h>

#include <string>

#include "../../support/kvtest.h"
#include "../../support/testutil.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "rawrun.h"

namespace {

// A raw record with a recognisable text.
KVRTObject TextRun(const char *text) {
    return KVRTObject(
        KVRTNewTextRun(text, static_cast<uint32_t>(std::string(text).size()), KVRT_DEFAULT_FONTID));
}

std::string TextOf(const KVRTObject &object) {
    const char *text = nullptr;
    uint32_t n = KVRTGetRunText(object.GetRTObjectBody(), &text);
    return object.GetRTObjectBody() && object.GetRTObjectBody()->IsBaseContainer() && n == 0 &&
                   !KVRTIsTextRun(object.GetRTObjectBody())
               ? "container"
               : std::string(text ? text : "", n);
}

// outer: [a, inner: [b, c], d]
class ContainerTest : public kvtest::SessionTest {
protected:
    void SetUp() override {
        kvtest::SessionTest::SetUp();
        outer = KVRTContainer(new KVRTContainerBody(0));
        inner = KVRTContainer(new KVRTContainerBody(0));
        a = TextRun("a");
        b = TextRun("b");
        c = TextRun("c");
        d = TextRun("d");
        ASSERT_EQ(KVNOERROR, inner.AppendChild(b));
        ASSERT_EQ(KVNOERROR, inner.AppendChild(c));
        ASSERT_EQ(KVNOERROR, outer.AppendChild(a));
        ASSERT_EQ(KVNOERROR, outer.AppendChild(inner));
        ASSERT_EQ(KVNOERROR, outer.AppendChild(d));
    }
    void TearDown() override {
        // The session's stop looks for objects still alive.
        outer = inner = KVRTContainer();
        a = b = c = d = KVRTObject();
        kvtest::SessionTest::TearDown();
    }
    KVRTBaseContainerBody *Outer() const { return outer.GetRTBaseContainerBody(); }
    KVRTContainer outer, inner;
    KVRTObject a, b, c, d;
};

TEST_F(ContainerTest, FindWalksNestedContainersInDocumentOrder) {
    KVRTObject found;
    // Type 1 gives the first (last) child, never the container itself.
    ASSERT_EQ(KVNOERROR, Outer()->FindFirst(KVRTTYPE_OBJECT, found));
    EXPECT_TRUE(found == a);
    ASSERT_EQ(KVNOERROR, Outer()->FindLast(KVRTTYPE_OBJECT, found));
    EXPECT_TRUE(found == d);
    // The container's own type gives the container even when a child has it.
    ASSERT_EQ(KVNOERROR, Outer()->FindFirst(KVRTTYPE_CONTAINER, found));
    EXPECT_TRUE(found == outer);
    // Forward and backward over runs, entering the nested container: run
    // objects (what a new run is) found by their type, and the same tree of
    // raw text records found by the raw-record type.
    KVRTContainer rawOuter(new KVRTContainerBody(0)), rawInner(new KVRTContainerBody(0));
    KVRTObject ra = RawTextRun("a"), rb = RawTextRun("b"), rc = RawTextRun("c"), rd = RawTextRun("d");
    ASSERT_EQ(KVNOERROR, rawInner.AppendChild(rb));
    ASSERT_EQ(KVNOERROR, rawInner.AppendChild(rc));
    ASSERT_EQ(KVNOERROR, rawOuter.AppendChild(ra));
    ASSERT_EQ(KVNOERROR, rawOuter.AppendChild(rawInner));
    ASSERT_EQ(KVNOERROR, rawOuter.AppendChild(rd));
    EXPECT_EQ(KVRTTYPE_STYLIZEDTEXT, a.GetRTObjectBody()->GetType());
    EXPECT_EQ(KVRTTYPE_COMPOSITEDATA, ra.GetRTObjectBody()->GetType());
    struct Kind {
        KVRTBaseContainerBody *top;
        KVRTTYPE type;
        KVRTObject runs[4];
    } kinds[] = {{Outer(), KVRTTYPE_STYLIZEDTEXT, {a, b, c, d}},
                 {rawOuter.GetRTBaseContainerBody(), KVRTTYPE_COMPOSITEDATA, {ra, rb, rc, rd}}};
    for (const Kind &kind : kinds) {
        struct Step {
            const KVRTObject &from;
            std::string next, previous;
        } steps[] = {{kind.runs[0], "b", ""},
                     {kind.runs[1], "c", "a"},
                     {kind.runs[2], "d", "b"},
                     {kind.runs[3], "", "c"}};
        for (const Step &s : steps) {
            KVSTATUS status = kind.top->FindNext(s.from, kind.type, found);
            EXPECT_EQ(s.next.empty() ? KVWARN_NOT_FOUND : KVNOERROR, status) << TextOf(s.from) << kind.type;
            EXPECT_EQ(s.next, s.next.empty() ? "" : TextOf(found));
            status = kind.top->FindPrevious(s.from, kind.type, found);
            EXPECT_EQ(s.previous.empty() ? KVWARN_NOT_FOUND : KVNOERROR, status)
                << TextOf(s.from) << kind.type;
            EXPECT_EQ(s.previous, s.previous.empty() ? "" : TextOf(found));
        }
    }
    // A search never leaves the container it was asked of.
    EXPECT_EQ(KVWARN_NOT_FOUND, inner.GetRTBaseContainerBody()->FindNext(c, KVRTTYPE_OBJECT, found));
    EXPECT_TRUE(found.GetRTObjectBody() == nullptr);
    // An empty container finds nothing and nulls the result.
    KVRTContainer empty(new KVRTContainerBody(0));
    found = a;
    EXPECT_EQ(KVWARN_NOT_FOUND, empty.FindFirst(KVRTTYPE_OBJECT, &found));
    EXPECT_TRUE(found.GetRTObjectBody() == nullptr);
    EXPECT_EQ(1, Outer()->Contains(c));
    EXPECT_EQ(0, inner.GetRTBaseContainerBody()->Contains(a));
}

TEST_F(ContainerTest, CopyTakesTheRecordsTheChildrenOrEverythingByOption) {
    ASSERT_EQ(KVNOERROR, Outer()->SetTargetFrame(KVString("frame")));
    struct Case {
        KVRTCOPYOPTIONS option;
        uint32_t childrenAfter; // the target starts with one child
    } cases[] = {{KVRTCOPY_OBJECT, 0}, {KVRTCOPY_RECORDS, 1}, {KVRTCOPY_DEEP, 3}};
    for (const Case &k : cases) {
        KVRTContainer target(new KVRTContainerBody(0));
        ASSERT_EQ(KVNOERROR, target.AppendChild(TextRun("t")));
        ASSERT_EQ(KVNOERROR, target.GetRTBaseContainerBody()->CopyRTObject(Outer(), k.option));
        EXPECT_EQ(k.childrenAfter, target.GetChildCount()) << k.option;
        KVString frame;
        ASSERT_EQ(KVNOERROR, target.GetRTBaseContainerBody()->GetTargetFrame(&frame));
        EXPECT_STREQ("frame", frame.GetBuf());
    }
    // The copy of everything is deep: the nested container is a new one.
    KVRTContainer all(new KVRTContainerBody(0));
    ASSERT_EQ(KVNOERROR, all.GetRTBaseContainerBody()->CopyRTObject(Outer(), KVRTCOPY_DEEP));
    KVRTObject second;
    ASSERT_EQ(KVNOERROR, all.GetChild(1, &second));
    EXPECT_FALSE(second == inner);
    EXPECT_EQ(2u, KVRTContainer(second).GetChildCount());
    // A source without a target frame removes the target's.
    KVRTContainer plain(new KVRTContainerBody(0));
    ASSERT_EQ(KVNOERROR, all.GetRTBaseContainerBody()->CopyRTObject(plain.GetRTBaseContainerBody(), 0));
    EXPECT_EQ(nullptr, all.GetRTBaseContainerBody()->GetTargetRecord());
    // Refusals.
    KVSetThrowAllErrors(0);
    KVRTBaseContainerBody *body = all.GetRTBaseContainerBody();
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->CopyRTObject(nullptr, 0));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->CopyRTObject(body, 0));
    // (A run object descends from the container type: a raw record is the
    // source that is no container.)
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, body->CopyRTObject(RawTextRun("x").GetRTObjectBody(), 0));
    KVRTObject element(new KVRTElementBody(0));
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, body->CopyRTObject(element.GetRTObjectBody(), 0));
}

TEST_F(ContainerTest, ChildrenLettingGoMarksTheContainerChangedAndCleaningReachesEveryChild) {
    // Cleaning a container cleans everything below it.
    ASSERT_EQ(KVNOERROR, Outer()->SetDirty(0));
    for (const KVRTObject *o : {static_cast<const KVRTObject *>(&outer),
                                static_cast<const KVRTObject *>(&inner), static_cast<const KVRTObject *>(&b)})
        EXPECT_EQ(0, o->GetRTObjectBody()->IsDirty());
    // Marking reaches the containers above, not the children.
    KVRTBaseContainerBody *in = inner.GetRTBaseContainerBody();
    ASSERT_EQ(KVNOERROR, in->SetDirty(1));
    EXPECT_EQ(1, Outer()->IsDirty());
    EXPECT_EQ(0, b.GetRTObjectBody()->IsDirty());
    ASSERT_EQ(KVNOERROR, Outer()->SetDirty(0));
    // Children let go of are a change of the container, and of those above
    // it; a child a handle still holds stays, standing free.
    ASSERT_EQ(KVNOERROR, in->RemoveAllChildren());
    EXPECT_EQ(0u, in->GetChildCount());
    EXPECT_EQ(1, in->IsDirty());
    EXPECT_EQ(1, Outer()->IsDirty());
    EXPECT_EQ(nullptr, b.GetRTObjectBody()->GetParentBody());
    EXPECT_EQ(0, b.GetRTObjectBody()->IsClosed());
    // An empty container has nothing to let go of: nothing changes.
    KVRTContainer empty(new KVRTContainerBody(0));
    ASSERT_EQ(KVNOERROR, empty.GetRTBaseContainerBody()->SetDirty(0));
    ASSERT_EQ(KVNOERROR, empty.GetRTBaseContainerBody()->RemoveAllChildren());
    EXPECT_EQ(0, empty.GetRTObjectBody()->IsDirty());
}

TEST_F(ContainerTest, IndexingSpreadsTheRangeOverTheChildrenAndAnswersAStatus) {
    KVSetThrowAllErrors(0);
    struct Case {
        uint32_t index, end, children;
        KVSTATUS status;
        std::string placed; // the children's index values after it
    } cases[] = {
        {10, 17, 3, KVNOERROR, "11 13 15 "},
        {10, 14, 3, KVERR_OBJECT_CORRUPTED, "u u u "},              // more objects than values
        {KVRTINDEX_UNPLACED, KVRTINDEX_UNPLACED, 0, KVNOERROR, ""}, // empty: left alone
    };
    for (const Case &k : cases) {
        KVRTObject container(new KVRTBaseContainerBody(0));
        KVRTBaseContainerBody *body = container.GetRTBaseContainerBody();
        for (uint32_t i = 0; i < k.children; ++i)
            ASSERT_EQ(KVNOERROR, body->AppendChild(new KVRTElementBody(0)));
        body->SetIndexValue(k.index);
        body->SetEndIndexValue(k.end);
        EXPECT_EQ(k.status, body->IndexAllChildren()) << k.index << ".." << k.end;
        std::string placed;
        for (uint32_t i = 0; i < body->GetChildCount(); ++i) {
            const uint32_t v = body->GetChild(i)->GetIndexValue();
            placed += (v == KVRTINDEX_UNPLACED ? std::string("u") : std::to_string(v)) + " ";
        }
        EXPECT_EQ(k.placed, placed) << k.index << ".." << k.end;
        EXPECT_EQ(k.index, body->GetIndexValue());
    }
}

TEST_F(ContainerTest, BracketRecordsMadeForASignatureAreBeginAndEndRecords) {
    KVRTBaseContainerBody *body = Outer();
    ASSERT_EQ(KVNOERROR, body->SetBeginRecord(uint16_t(0xFFAD)));
    ASSERT_EQ(KVNOERROR, body->SetEndRecord(uint16_t(0xFFAD)));
    struct Case {
        const KVRTObjectBody *record;
        KVRTTYPE type;
        std::string bytes;
    } cases[] = {{body->GetBeginRecord(), KVRTTYPE_BEGINRECORD, std::string("\xDD\x06\x00\x00\xAD\xFF", 6)},
                 {body->GetEndRecord(), KVRTTYPE_ENDRECORD, std::string("\xDE\x06\x00\x00\xAD\xFF", 6)}};
    for (const Case &k : cases) {
        ASSERT_NE(nullptr, k.record);
        EXPECT_EQ(k.type, k.record->GetType());
        EXPECT_EQ(k.bytes,
                  std::string(reinterpret_cast<const char *>(k.record->GetBytes()), k.record->GetHeldSize()));
        EXPECT_EQ(0xFFAD, k.record->GetBeginEndCDSignature());
    }
}

TEST_F(ContainerTest, TheTargetFrameRecordIsWrittenRewrittenAndDropped) {
    KVRTBaseContainerBody *body = Outer();
    KVString name;
    ASSERT_EQ(KVNOERROR, body->GetTargetFrame(&name));
    EXPECT_STREQ("", name.GetBuf());
    uint32_t bare = body->GetSize();
    ASSERT_EQ(KVNOERROR, body->SetTargetFrame(KVString("_blank")));
    const KVRTObjectBody *record = body->GetTargetRecord();
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(KVRTSIG_TARGET_FRAME, record->GetCDSignature());
    EXPECT_EQ(18u, record->GetRecordSize()); // 12-byte fixed part and the name
    EXPECT_EQ(bare + 18, body->GetSize());
    // A shorter name leaves no bytes of the longer one behind.
    ASSERT_EQ(KVNOERROR, body->SetTargetFrame(KVString("top")));
    ASSERT_EQ(KVNOERROR, body->GetTargetFrame(&name));
    EXPECT_STREQ("top", name.GetBuf());
    EXPECT_EQ(16u, body->GetTargetRecord()->GetRecordSize());
    ASSERT_EQ(KVNOERROR, body->SetTargetFrame(KVString("")));
    EXPECT_EQ(nullptr, body->GetTargetRecord());
    ASSERT_EQ(KVNOERROR, body->GetTargetFrame(&name));
    EXPECT_STREQ("", name.GetBuf());
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, body->GetTargetFrame(nullptr));
}

TEST_F(ContainerTest, ParagraphIDsAreKeptPerItemByTheOutermostContainer) {
    KVRTContainerBody *out = outer.GetRTContainerBody();
    KVRTContainerBody *in = inner.GetRTContainerBody();
    EXPECT_EQ(KVRTTYPE_CONTAINER, in->GetType());
    EXPECT_EQ(0, in->GetHighestPABID());
    in->SetHighestPABID(7);
    EXPECT_EQ(7, in->GetOwnHighestPABID());
    EXPECT_EQ(0, out->GetOwnHighestPABID());
    out->SetHighestPABID(3);
    EXPECT_EQ(7, in->GetHighestPABID());
    EXPECT_EQ(3, out->GetHighestPABID());
    // New IDs come from the outermost container.
    EXPECT_EQ(4, in->GetNewPABID());
    EXPECT_EQ(4, out->GetOwnHighestPABID());
    // Raising climbs to every enclosing container.
    in->SetRTContainerPABID(9);
    EXPECT_EQ(9, out->GetOwnHighestPABID());
    // A copy raises the target to the source's highest ID first.
    KVRTContainer source(new KVRTContainerBody(0));
    source.GetRTContainerBody()->SetHighestPABID(12);
    ASSERT_EQ(KVNOERROR, in->CopyRTObject(source.GetRTObjectBody(), KVRTCOPY_RECORDS));
    EXPECT_EQ(12, in->GetOwnHighestPABID());
    EXPECT_EQ(12, out->GetOwnHighestPABID());
    // Paragraph records register their IDs; anything else is refused.
    KVRTObject definition(KVRTNewPABDefinition(30));
    ASSERT_EQ(KVNOERROR, out->AddParagraphsToList(&definition));
    EXPECT_EQ(30, out->GetOwnHighestPABID());
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_UNEXPECTED_RICHTEXT_TYPE, out->AddParagraphsToList(&a));
    // The last ID is refused rather than wrapping to 0.
    out->SetHighestPABID(0xFFFF);
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, kvtest::ThrownBy([&] { out->GetNewPABID(); }));
}

TEST_F(ContainerTest, FindContainerClimbsToTheFirstContainerOfTheType) {
    KVRTObject found;
    ASSERT_EQ(KVNOERROR, inner.GetRTContainerBody()->FindContainer(KVRTTYPE_CONTAINER, &found));
    EXPECT_TRUE(found == inner);
    KVRichText rt;
    rt << KVString("x");
    KVRTContainer top = rt.GetRTContainer();
    KVRTContainer nested(new KVRTContainerBody(0));
    ASSERT_EQ(KVNOERROR, top.AppendChild(nested));
    ASSERT_EQ(KVNOERROR, nested.GetRTContainerBody()->FindContainer(KVRTTYPE_TOPCONTAINER, &found));
    EXPECT_TRUE(found == top);
    EXPECT_EQ(KVWARN_NOT_FOUND, inner.GetRTContainerBody()->FindContainer(KVRTTYPE_TOPCONTAINER, &found));
    EXPECT_TRUE(found.GetRTObjectBody() == nullptr);
}

TEST_F(ContainerTest, ParagraphRecordsAreFoundByTheirIDs) {
    // top: [def 1, ref 1, run, [def 2, ref 2], ref 1, run]
    KVRTContainer top(new KVRTContainerBody(0));
    KVRTContainer cell(new KVRTContainerBody(0));
    KVRTObject def1(KVRTNewPABDefinition(1)), ref1(KVRTNewPABReference(1)), def2(KVRTNewPABDefinition(2)),
        ref2(KVRTNewPABReference(2)), again(KVRTNewPABReference(1)), run1 = TextRun("x"), run2 = TextRun("y");
    for (KVRTObject *o : {&def1, &ref1, &run1})
        ASSERT_EQ(KVNOERROR, top.AppendChild(*o));
    ASSERT_EQ(KVNOERROR, cell.AppendChild(def2));
    ASSERT_EQ(KVNOERROR, cell.AppendChild(ref2));
    ASSERT_EQ(KVNOERROR, top.AppendChild(cell));
    ASSERT_EQ(KVNOERROR, top.AppendChild(again));
    ASSERT_EQ(KVNOERROR, top.AppendChild(run2));
    const KVRTContainerBody *body = top.GetRTContainerBody();
    KVRTObject found;
    struct Case {
        bool forward;
        KVRTObject from;
        KVRTTYPE type;
        uint16_t id1, id2;
        KVRTObject *expected; // null: none
    } cases[] = {
        {false, run2, KVRTTYPE_PAB_DEFINITION, 1, 0, &def1},
        {false, run2, KVRTTYPE_PAB_DEFINITION, 2, 0, &def2}, // inside the nested container
        {false, run2, KVRTTYPE_PAB_REFERENCE, 7, 1, &again}, // references match id2 too
        {true, def1, KVRTTYPE_PAB_REFERENCE, 2, 0, &ref2},
        {true, run1, KVRTTYPE_PAB, 1, 0, &again},             // any paragraph record
        {true, ref2, KVRTTYPE_PAB_DEFINITION, 1, 0, nullptr}, // definitions lie before
        {false, def1, KVRTTYPE_PAB_DEFINITION, 1, 0, nullptr},
    };
    for (const Case &k : cases) {
        KVSTATUS status = k.forward ? body->FindNextPAB(k.from, k.type, k.id1, found, k.id2)
                                    : body->FindPreviousPAB(k.from, k.type, k.id1, found, k.id2);
        if (k.expected == nullptr) {
            EXPECT_EQ(KVWARN_NOT_FOUND, status) << k.type << " " << k.id1;
        } else {
            EXPECT_EQ(KVNOERROR, status) << k.type << " " << k.id1;
            EXPECT_TRUE(found == *k.expected) << k.type << " " << k.id1;
        }
    }
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->FindNextPAB(def1, KVRTTYPE_STYLIZEDTEXT, 1, found, 0));
}

} // namespace

namespace {

// Each child as its text, a nested container as its children in brackets.
std::string Shape(const KVRTBaseContainerBody *container) {
    std::string out;
    for (uint32_t i = 0; i < container->GetChildCount(); ++i) {
        const KVRTObjectBody *child = container->GetChild(i);
        if (KVRTIsTextRun(child))
            out += KVRTGetRunString(child);
        else if (child->IsBaseContainer())
            out += "[" + Shape(static_cast<const KVRTBaseContainerBody *>(child)) + "]";
        else
            out += "?";
    }
    return out;
}

TEST_F(ContainerTest, ASelectionIsCopiedWithTheContainersThatHoldIt) {
    // The tree of a rich text: a, [b, c], d.
    KVRichText rt;
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    ASSERT_EQ(KVNOERROR, outer.GetRTBaseContainerBody()->RemoveChild(a.GetRTObjectBody()));
    ASSERT_EQ(KVNOERROR, outer.GetRTBaseContainerBody()->RemoveChild(inner.GetRTObjectBody()));
    ASSERT_EQ(KVNOERROR, outer.GetRTBaseContainerBody()->RemoveChild(d.GetRTObjectBody()));
    for (KVRTObject *o : {&a, static_cast<KVRTObject *>(&inner), &d})
        ASSERT_EQ(KVNOERROR, top.AppendChild(*o));
    struct Case {
        KVRTObject first, last, ancestor;
        std::string copied;
    } cases[] = {
        {c, d, top, "[c]d"},   // from inside the nested container to the top
        {a, b, top, "a[b]"},   // the other way round
        {a, d, top, "a[bc]d"}, // everything
        {b, b, inner, "[b]"},  // inside the nested container: wrapped in a copy of it
    };
    for (const Case &k : cases) {
        KVRTSelection selection{k.first, k.last, k.ancestor, KVRTObject()};
        KVRTContainer target(new KVRTContainerBody(0));
        ASSERT_EQ(KVNOERROR, target.GetRTContainerBody()->AppendSelection(&selection));
        EXPECT_EQ(k.copied, Shape(target.GetRTBaseContainerBody())) << k.copied;
    }
    // The source is unchanged.
    EXPECT_EQ("a[bc]d", Shape(top.GetRTBaseContainerBody()));
    // Pasting before an object the container does not hold is refused.
    KVSetThrowAllErrors(0);
    KVRTSelection selection{a, d, top, KVRTObject()};
    KVRTContainer target(new KVRTContainerBody(0));
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              target.GetRTBaseContainerBody()->CopyAndPasteSelection(selection, top, &a));
}

} // namespace
