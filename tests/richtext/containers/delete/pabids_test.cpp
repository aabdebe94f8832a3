// The paragraph IDs a rich text read from a note keeps taken: a deletion
// that empties the item starts its new paragraph under an ID above every
// one the item used, never one handed out again.
#include <gtest/gtest.h>

#include <string>

#include "../../item/describe.h"
#include "../../records/load/load_fixture.h"
#include "../../rtrecords.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"

namespace {

using kvtest::Describe;
using kvtest::Lines;

class DeletePABIDTest : public loadtest::RichTextLoadTest {};

TEST_F(DeletePABIDTest, EmptyingAnItemAsReadStartsAParagraphUnderANewID) {
    struct Case {
        const char *what;
        std::string records;
        uint16_t highest;
    } cases[] = {
        {"one reference", rttest::Reference(3) + rttest::TextRun(0x0A000001, "abc"), 3},
        {"two paragraphs",
         rttest::Reference(1) + rttest::TextRun(0x0A000001, "ab") + rttest::NewParagraph() +
             rttest::Reference(5) + rttest::TextRun(0x0A000001, "cd"),
         5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KVNote note = OpenNote(StoreBody({c.records}));
        KVRichText rt = Body(note);
        KVRTCursor start, end;
        ASSERT_EQ(KVNOERROR, rt.GetCursor(&start));
        ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&end));
        ASSERT_EQ(KVNOERROR, rt.GetRTContainer().Delete(&start, &end));
        const std::string fresh = "ref " + std::to_string(c.highest + 1);
        EXPECT_EQ((Lines{fresh, "run "}), Describe(rt));
        EXPECT_EQ(c.highest + 1, rt.GetRTContainer().GetRTContainerBody()->GetHighestPABID());
    }
}

} // namespace
