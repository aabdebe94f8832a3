// Whether a container holds nothing but paragraph records and empty runs,
// and taking an object out of its container with or without its children.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../../notes/notes_fixture.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrttext.h"

namespace {

using notetest::NotesTest;

// The length is counted up to the terminating NUL, so "" gives a run of zero bytes and " " a run
// of one.
KVRTObjectBody *NewRun(const char *text) {
    return KVRTNewTextRun(text, static_cast<uint32_t>(std::string(text).size()), KVRT_DEFAULT_FONTID);
}

class EmptyContainerTest : public NotesTest {};

TEST_F(EmptyContainerTest, OnlyParagraphRecordsFollowedByEmptyRunsAreEmpty) {
    using Make = std::function<std::vector<KVRTObjectBody *>()>;
    struct Case {
        const char *what;
        // A function rather than a ready list: a case's bodies are created only when the loop
        // reaches it, so a failed assertion that ends the test leaves none made for later cases.
        Make children;
        int empty;
    } cases[] = {
        {"nothing", [] { return std::vector<KVRTObjectBody *>{}; }, 1},
        {"definition, reference, empty run",
         [] {
             return std::vector<KVRTObjectBody *>{KVRTNewPABDefinition(1), KVRTNewPABReference(1),
                                                  NewRun("")};
         },
         1},
        {"a new paragraph before the first run",
         [] {
             // The paragraph record comes before any run here, so the container still counts as
             // empty.
             return std::vector<KVRTObjectBody *>{KVRTNewParagraphRecord(), KVRTNewPABReference(1),
                                                  NewRun("")};
         },
         1},
        {"a second paragraph after a run",
         [] {
             // The same records with a run ahead of them: the paragraph record now follows a run,
             // and that makes the container non-empty although both runs hold zero bytes.
             return std::vector<KVRTObjectBody *>{KVRTNewPABReference(1), NewRun(""),
                                                  KVRTNewParagraphRecord(), KVRTNewPABReference(1),
                                                  NewRun("")};
         },
         0},
        {"a run holding a space",
         [] {
             // One byte of text is content, even if it is only a blank.
             return std::vector<KVRTObjectBody *>{KVRTNewPABReference(1), NewRun(" ")};
         },
         0},
        {"a container before any run",
         [] {
             // The nested container has no children itself, yet its presence alone makes the
             // holder non-empty.
             return std::vector<KVRTObjectBody *>{new KVRTContainerBody(0), NewRun("")};
         },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KVRTContainer holder(new KVRTContainerBody(0));
        KVRTContainerBody *body = holder.GetRTContainerBody();
        for (KVRTObjectBody *child : c.children())
            ASSERT_EQ(KVNOERROR, body->AppendChild(child));
        // Compared as a number, so IsEmpty must return exactly 1 or 0, not just some nonzero
        // value.
        EXPECT_EQ(c.empty, body->IsEmpty());
    }
}

// Taken out keeping its children, a container can go elsewhere whole;
// taken out with 0 it arrives empty.
TEST_F(EmptyContainerTest, RemovingAContainerKeepsOrDropsItsChildren) {
    for (int keep : {1, 0}) {
        SCOPED_TRACE(keep);
        KVRTContainer outer(new KVRTContainerBody(0));
        auto *inner = new KVRTContainerBody(0);
        ASSERT_EQ(KVNOERROR, inner->AppendChild(NewRun("ab")));
        ASSERT_EQ(KVNOERROR, outer.GetRTContainerBody()->AppendChild(inner));
        // Made while inner still sits in outer, and in scope until inner's children are counted
        // below.
        KVRTObject handle(inner);
        ASSERT_EQ(KVNOERROR, handle.RemoveThis(keep));
        EXPECT_EQ(0u, outer.GetRTContainerBody()->GetChildCount());
        // Inner starts with the one run "ab": keep 1 leaves a count of 1, keep 0 leaves 0, while
        // outer loses inner both times.
        EXPECT_EQ(keep ? 1u : 0u, inner->GetChildCount());
    }
    // A handle without a body reports an error instead of removing anything.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRTObject().RemoveThis(0));
}

} // namespace
