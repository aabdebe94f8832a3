// Nesting past what the walks over a tree take is refused, by the reader
// (KVERR_RTPARSER_STACK_OVERFLOW) and by insertion
// (KVERR_CANNOT_ADD_CHILD_TO_ELEMENT) alike, and what was built is freed
// without one destructor nesting in another.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "folio/cdtext.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "load_fixture.h"

namespace {

using loadtest::Begin;
using loadtest::DepthOfFirstPath;
using loadtest::Excuse;
using loadtest::ExtendedFont;
using loadtest::gCalls;
using loadtest::Joined;
using loadtest::Nested;
using loadtest::RichTextLoadTest;
using loadtest::WordRun;

TEST_F(RichTextLoadTest, NestingPastTheBoundIsRefusedAndWhatWasReadIsFreed) {
    // 100,000 groups one inside the other, a run at the bottom.
    const size_t groups = 100000;
    NOTEID id = StoreBody(Nested(groups, {WordRun(CD_DEFAULT_FONT_ID, "deep")}));
    KVSetThrowAllErrors(0);
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVRTContainer top;
        EXPECT_EQ(KVERR_RTPARSER_STACK_OVERFLOW, rt.GetRTContainer(&top));
        EXPECT_FALSE(rt.GetRichTextBody()->IsInitialized()); // nothing half-built is kept
    }
    // A handler that keeps what was read: the reader stops at the first
    // group it cannot open, the innermost open group leaves at the end, and
    // the rest is a tree within the bound, freed with its item.
    gCalls.clear();
    Session().SetRTParserErrorHandler(Excuse);
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    ASSERT_EQ(2u, gCalls.size());
    const uint32_t taken = KVRT_MAX_OPEN_OBJECTS; // begin records read before the refused one
    EXPECT_EQ(KVERR_RTPARSER_STACK_OVERFLOW, gCalls[0].Status);
    EXPECT_EQ(0xDD, gCalls[0].Signature);
    EXPECT_EQ(6u, gCalls[0].Length);
    EXPECT_EQ(taken * 6, gCalls[0].Offset);
    EXPECT_EQ(KVERR_RT_ITEM_TRUNCATED, gCalls[1].Status);
    EXPECT_EQ(taken * 6, gCalls[1].Offset);
    EXPECT_EQ(taken - 1, DepthOfFirstPath(top.GetRTBaseContainerBody()));
    top = KVRTContainer();
    rt = KVRichText();
    note = KVNote();
}

TEST_F(RichTextLoadTest, NestingUpToTheBoundLoadsAndIsWrittenBackAsRead) {
    // The extended-font record held back for its run is an open object too.
    const size_t groups = KVRT_MAX_OPEN_OBJECTS - 1;
    const std::vector<std::string> records =
        Nested(groups, {ExtendedFont(0x0C028102), WordRun(0x0C020102, "at the bottom")});
    NOTEID id = StoreBody(records);
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    // The groups, the run, and the run's extended-font record below it.
    EXPECT_EQ(groups + 2, DepthOfFirstPath(top.GetRTBaseContainerBody()));
    const std::string all = Joined(records);
    EXPECT_EQ(all, Stream(rt.GetRichTextBody()));
    KVString text;
    EXPECT_EQ(KVNOERROR, rt.GetText(&text));
    EXPECT_STREQ("at the bottom", text.GetTextPtr());
    ASSERT_EQ(KVNOERROR, rt.Save("Body"));
    ASSERT_EQ(KVNOERROR, note.Save());
    EXPECT_EQ(all, Joined(StoredSegments(id)));
}

// Appends a chain of containers levels deep below at; the innermost one.
KVRTBaseContainerBody *Chain(KVRTBaseContainerBody *at, uint32_t levels) {
    for (uint32_t i = 0; i < levels; ++i) {
        KVRTObject next(new KVRTContainerBody(0));
        EXPECT_EQ(KVNOERROR, at->AppendChild(next.GetRTObjectBody()));
        at = next.GetRTBaseContainerBody();
    }
    return at;
}

KVRTBaseContainerBody *Up(KVRTBaseContainerBody *at, int levels) {
    for (int i = 0; i < levels; ++i)
        at = at->GetParentBody();
    return at;
}

TEST_F(RichTextLoadTest, InsertionKeepsEveryTreeWithinTheBound) {
    KVRTContainer root(new KVRTContainerBody(0));
    KVRTBaseContainerBody *bottom = Chain(root.GetRTBaseContainerBody(), KVRT_MAX_NESTING - 1);
    EXPECT_EQ(KVRT_MAX_NESTING - 1, bottom->GetNestingLevel());
    KVSetThrowAllErrors(0);
    // A record fits on the last level; a container holding one does not.
    KVRTContainer holder(new KVRTContainerBody(0));
    KVRTObject inside(KVRTNewTextRun("y", 1, CD_DEFAULT_FONT_ID));
    ASSERT_EQ(KVNOERROR, holder.AppendChild(inside));
    EXPECT_EQ(KVERR_CANNOT_ADD_CHILD_TO_ELEMENT, bottom->AppendChild(holder.GetRTObjectBody()));
    EXPECT_EQ(nullptr, holder.GetRTObjectBody()->GetParentBody());
    EXPECT_FALSE(bottom->HasChildren());
    KVRTObject record(KVRTNewTextRun("x", 1, CD_DEFAULT_FONT_ID));
    EXPECT_EQ(KVNOERROR, bottom->AppendChild(record.GetRTObjectBody()));
    EXPECT_EQ(KVRT_MAX_NESTING, record.GetRTObjectBody()->GetNestingLevel());
    // A whole tree is measured: ten levels fit below level 990, not below 991.
    KVRTContainer ten(new KVRTContainerBody(0));
    Chain(ten.GetRTBaseContainerBody(), 9);
    EXPECT_EQ(KVERR_CANNOT_ADD_CHILD_TO_ELEMENT, Up(bottom, 8)->AppendChild(ten.GetRTObjectBody()));
    EXPECT_EQ(nullptr, ten.GetRTObjectBody()->GetParentBody());
    EXPECT_EQ(KVNOERROR, Up(bottom, 9)->AppendChild(ten.GetRTObjectBody()));
    // A tree still cannot be put inside itself.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ten.GetRTBaseContainerBody()->AppendChild(root.GetRTObjectBody()));
    // A copy of a tree at the bound is one too, and it is written out.
    std::unique_ptr<KVRTObjectBody> copy(root.GetRTObjectBody()->Clone());
    KVRTOutputStream out(KVRTOutputStream::kTotalUnknown, 1);
    EXPECT_EQ(KVNOERROR, out.UpdateCDRECORDS(copy.get()));
}

TEST_F(RichTextLoadTest, AnObjectHeldWhenItsTreeGoesKeepsItsOwnTreeAsARoot) {
    KVRTContainer root(new KVRTContainerBody(0));
    KVRTBaseContainerBody *middle = Chain(root.GetRTBaseContainerBody(), 500);
    KVRTObject held(middle);
    KVRTObject leaf(KVRTNewTextRun("leaf", 4, CD_DEFAULT_FONT_ID));
    ASSERT_EQ(KVNOERROR, Chain(middle, 400)->AppendChild(leaf.GetRTObjectBody()));
    root = KVRTContainer(); // the 500 containers above it go
    EXPECT_EQ(nullptr, middle->GetParentBody());
    EXPECT_EQ(0u, middle->GetNestingLevel());
    EXPECT_EQ(401u, leaf.GetRTObjectBody()->GetNestingLevel());
    EXPECT_EQ(401u, DepthOfFirstPath(middle));
    // It counts its levels from itself now: it fits below level 598, not 599.
    KVRTContainer other(new KVRTContainerBody(0));
    KVRTBaseContainerBody *deep = Chain(other.GetRTBaseContainerBody(), 599);
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_CANNOT_ADD_CHILD_TO_ELEMENT, deep->AppendChild(middle));
    EXPECT_EQ(KVNOERROR, deep->GetParentBody()->AppendChild(middle));
    EXPECT_EQ(KVRT_MAX_NESTING, leaf.GetRTObjectBody()->GetNestingLevel());
    // Document order across the moved tree: deep, then the moved tree.
    EXPECT_TRUE(KVRTObject(deep).IsLeftOf(leaf));
    EXPECT_FALSE(leaf.IsLeftOf(KVRTObject(deep)));
}

} // namespace
