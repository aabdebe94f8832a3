// An extended field record that no field record follows: read as its own
// record object (type 75 or 76), not as an unknown raw record, and written
// back as read.
#include <gtest/gtest.h>

#include <string>

#include "../../rtrecords.h"
#include "load_fixture.h"

namespace {

using loadtest::RichTextLoadTest;
using loadtest::Word;

TEST_F(RichTextLoadTest, AStrayExtendedFieldRecordStandsOnItsOwn) {
    struct Case {
        uint16_t signature;
        KVRTTYPE type;
    } cases[] = {{0xFFB0, 75}, {0xFFFE, 76}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const std::string stray = Word(c.signature) + Word(8) + Word(0) + Word(0);
        const std::string records = rttest::Reference(1) + rttest::TextRun(0x0A000001, "a") + stray +
                                    rttest::TextRun(0x0A000001, "b");
        KVNote note = OpenNote(StoreBody({records}));
        KVRichText rt = Body(note);
        const KVRTBaseContainerBody *top = rt.GetRTContainer().GetRTBaseContainerBody();
        ASSERT_EQ(4u, top->GetChildCount());
        EXPECT_EQ(c.type, top->GetChild(2)->GetType());
        EXPECT_EQ(records, Stream(rt.GetRichTextBody()));
    }
}

} // namespace
