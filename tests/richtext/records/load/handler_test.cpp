// A record header the loader refuses reaches the session's parser error
// handler with what the header holds: the record's running offset, its
// signature and its length as far as the bytes give them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folio/cdtext.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "load_fixture.h"

namespace {

using loadtest::Dword;
using loadtest::Excuse;
using loadtest::gCalls;
using loadtest::RichTextLoadTest;
using loadtest::Word;
using loadtest::WordRun;

TEST_F(RichTextLoadTest, ARefusedHeaderIsReportedWithWhatItHolds) {
    struct Case {
        const char *what;
        std::string damaged; // the last bytes of the value
        uint16_t signature;
        uint32_t length;
    } cases[] = {
        {"long form past the longest record", Word(0x0095) + Dword(0x10401), 0x0095, 0x10401},
        {"word form running past its value", Word(0xFF85) + Word(64) + Dword(0), 0xFF85, 64},
        {"long form running past its value", Word(0x0095) + Dword(40) + Word(0), 0x0095, 40},
        {"byte form shorter than its header", std::string("\x81\x01", 2), 0x81, 1},
        {"word form shorter than its header", Word(0xFF85) + Word(2), 0xFF85, 2},
        {"long form shorter than its header", Word(0x0095) + Dword(5), 0x0095, 5},
        {"long form header cut after its signature", Word(0x0095) + Word(32), 0x0095, 0},
        {"word form header cut after its signature", Word(0xFF85), 0xFF85, 0},
        {"a single byte: no signature to tell", std::string("\x81", 1), 0, 0},
    };
    // An odd-length run before the damage: the running offset counts its
    // length without the pad byte.
    const std::string run = WordRun(CD_DEFAULT_FONT_ID, "abc");
    const uint32_t runLength = 8 + 3;
    Session().SetRTParserErrorHandler(Excuse);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gCalls.clear();
        KVNote note = OpenNote(StoreSegments({run + c.damaged}));
        KVRichText rt = Body(note);
        KVRTContainer top;
        ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top)); // excused: the tree read so far stays
        ASSERT_EQ(1u, gCalls.size());
        EXPECT_EQ(KVERR_OBJECT_CORRUPTED, gCalls[0].Status);
        EXPECT_EQ(runLength, gCalls[0].Offset);
        EXPECT_EQ(c.signature, gCalls[0].Signature);
        EXPECT_EQ(c.length, gCalls[0].Length);
        EXPECT_EQ(1u, top.GetChildCount());
    }
    // Without a handler the load fails with the same status.
    Session().SetRTParserErrorHandler(nullptr);
    KVSetThrowAllErrors(0);
    KVNote note = OpenNote(StoreSegments({run + cases[0].damaged}));
    KVRichText rt = Body(note);
    KVRTContainer top;
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, rt.GetRTContainer(&top));
}

TEST(RecordHeader, APeekReadsWhatARefusedHeaderHolds) {
    struct Case {
        std::string bytes;
        uint16_t signature;
        uint32_t length;
    } cases[] = {
        {std::string("\x81\x06", 2), 0x81, 6},
        {Word(0xFF85) + Word(0), 0xFF85, 4}, // a length of 0 reads as the header size
        {Word(0x0095) + Dword(0), 0x0095, 6},
        {Word(0x0095) + Dword(0x20000), 0x0095, 0x20000},
        {Word(0x0095) + Word(1), 0x0095, 0},
        {std::string("\x85", 1), 0, 0},
        {std::string(), 0, 0},
    };
    for (const Case &c : cases) {
        uint16_t signature = 0xAAAA;
        uint32_t length = 0xAAAA;
        KVPeekCDHeader(reinterpret_cast<const uint8_t *>(c.bytes.data()),
                       static_cast<uint32_t>(c.bytes.size()), &signature, &length);
        EXPECT_EQ(c.signature, signature) << c.bytes.size();
        EXPECT_EQ(c.length, length) << c.bytes.size();
    }
}

} // namespace
