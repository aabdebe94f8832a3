// Nesting past what the walks over a tree take is refused by insertion
// (KVERR_CANNOT_ADD_CHILD_TO_ELEMENT), and what was built is freed without
// one destructor nesting in another.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "folio/cdtext.h"
#include "kvapi/richtext/kvrtbcnt.h"
#include "kvapi/richtext/kvrtinit.h"
#include "load_fixture.h"

namespace {

using loadtest::DepthOfFirstPath;
using loadtest::RichTextLoadTest;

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
