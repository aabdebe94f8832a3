// An extended field record that no field record follows: read as its own
// record object (type 75 or 76), not as an unknown raw record, and written
// back as read; one whose field record has no field kind stays raw with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

namespace {

// A field record (0xFF8A) of the data type and flags, with a name.
std::string FieldRecord(uint16_t flags, uint16_t dataType) {
    const std::string name = "F1";
    return loadtest::Padded(Word(0xFF8A) + Word(static_cast<uint16_t>(36 + name.size())) + Word(flags) +
                            Word(dataType) + std::string(14, '\0') + Word(0) + Word(0) + Word(0) + Word(0) +
                            Word(static_cast<uint16_t>(name.size())) + Word(0) + Word(0) + name);
}

TEST_F(RichTextLoadTest, ExtendedRecordsOfAFieldOfNoKindStayRawWithIt) {
    const std::string ext = Word(0xFFB0) + Word(20) + std::string(16, '\0');
    const std::string ext2 = Word(0xFFFE) + Word(80) + std::string(76, '\0');
    struct Case {
        const char *what;
        std::string records;
        std::vector<uint16_t> raw;
    } cases[] = {
        {"extended", ext + FieldRecord(0, 0x7777), {0xFFB0, 0xFF8A}},
        {"extended-2 and extended", ext2 + ext + FieldRecord(0, 0x7777), {0xFFFE, 0xFFB0, 0xFF8A}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string records = rttest::Reference(1) + rttest::TextRun(0x0A000001, "a") + c.records +
                                    rttest::TextRun(0x0A000001, "b");
        KVNote note = OpenNote(StoreBody({records}));
        KVRichText rt = Body(note);
        const KVRTBaseContainerBody *top = rt.GetRTContainer().GetRTBaseContainerBody();
        ASSERT_EQ(3 + c.raw.size(), top->GetChildCount());
        for (size_t i = 0; i < c.raw.size(); ++i) {
            EXPECT_EQ(KVRTTYPE_COMPOSITEDATA, top->GetChild(2 + i)->GetType()) << i;
            EXPECT_EQ(c.raw[i], top->GetChild(2 + i)->GetCDSignature()) << i;
        }
        EXPECT_EQ(records, Stream(rt.GetRichTextBody()));
    }
}

} // namespace
