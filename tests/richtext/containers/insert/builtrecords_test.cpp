// Records that appends build lie together in blocks shared by the records
// built one after another, and a write of a tree keeps its current segment
// locked while it fills it: neither may let one rich text see another's
// changes, outlive the bytes it reads, or leave a segment locked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folio/os.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "kvtest.h"

namespace {

class BuiltRecordsTest : public kvtest::SessionTest {
protected:
    static std::string AllText(const KVRichText &rt) {
        KVString text;
        EXPECT_EQ(KVNOERROR, rt.GetRTContainer().GetText(&text));
        return std::string(static_cast<const char *>(text), text.GetByteLength());
    }
    static KVStylizedTextBody *FirstRun(const KVRichText &rt) {
        const KVRTContainerBody *top = rt.GetRTContainer().GetRTContainerBody();
        for (uint32_t i = 0; i < top->GetChildCount(); ++i)
            if (auto *run = dynamic_cast<KVStylizedTextBody *>(top->GetChild(i)))
                return run;
        return nullptr;
    }
};

TEST_F(BuiltRecordsTest, RichTextsBuiltTogetherStayApart) {
    // Appends taking turns between two rich texts put their runs side by
    // side in the same blocks.
    KVRichText kept, dropped;
    {
        KVRichText other;
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(KVNOERROR, kept.Append(KVString(("kept " + std::to_string(i) + "\n").c_str()), 1));
            ASSERT_EQ(KVNOERROR, other.Append(KVString(("other " + std::to_string(i) + "\n").c_str()), 1));
        }
        const std::string before = AllText(kept);
        // A change to one rich text's run leaves the other's alone.
        KVStylizedTextBody *run = FirstRun(other);
        ASSERT_NE(nullptr, run);
        ASSERT_EQ(KVNOERROR, run->InsertText(1, KVString("changed ")));
        EXPECT_EQ(before, AllText(kept));
        dropped = other;
    }
    dropped = KVRichText(); // the other rich text's records go
    const std::string text = AllText(kept);
    EXPECT_EQ(0u, text.find("kept 0"));
    EXPECT_NE(std::string::npos, text.find("kept 299"));
    EXPECT_EQ(std::string::npos, text.find("other"));
    // Saved and read back, the records are the kept rich text's own.
    ASSERT_EQ(KVNOERROR, kept.Save());
    KVRichTextBody *body = kept.GetRichTextBody();
    std::string stream(body->GetValueSize(), '\0');
    ASSERT_EQ(KVNOERROR, body->Read(0, static_cast<uint32_t>(stream.size()), stream.data()));
    EXPECT_NE(std::string::npos, stream.find("kept 150"));
    EXPECT_EQ(std::string::npos, stream.find("other"));
}

TEST_F(BuiltRecordsTest, AWrittenTreeLeavesNoSegmentLocked) {
    // About 120 kB of text: several segments, each left locked while it
    // was filled.
    KVRichText rt;
    const std::string line(200, 'x');
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(KVNOERROR, rt.Append(KVString(("\n" + line).c_str()), 1));
    const struct {
        const char *what;
        bool finish;
    } cases[] = {{"tree written", false}, {"stream finished", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KVRTOutputStream out(KVRTOutputStream::kTotalUnknown, 1);
        ASSERT_EQ(KVNOERROR, out.UpdateCDRECORDS(rt.GetRTContainer().GetRTObjectBody()));
        if (c.finish) {
            ASSERT_EQ(KVNOERROR, out.Finish());
        }
        ASSERT_GT(out.GetSegmentCount(), 2u);
        // A locked block refuses to be resized.
        for (uint32_t i = 0; i < out.GetSegmentCount(); ++i)
            EXPECT_EQ(NOERROR, OSMemRealloc(out.GetSegment(i), out.GetSegmentUsed(i))) << i;
    }
    // A save hands its segments to the item, which frees them with the next.
    ASSERT_EQ(KVNOERROR, rt.Save());
    KVRichTextBody *body = rt.GetRichTextBody();
    EXPECT_EQ(NOERROR, OSMemRealloc(body->GetValueBlockID().pool, body->KVItemBody::GetValueSize()));
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("\nmore"), 1));
    body->SetDirty(1);
    EXPECT_EQ(KVNOERROR, rt.Save());
}

} // namespace
