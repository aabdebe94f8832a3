// KVUniversalID: the text form, parsing of every accepted shape, and values
// left unchanged by texts that are refused.
#include <gtest/gtest.h>

#include <string>

#include "kvtest.h"
#include "thrown.h"
#include "kvapi/foundation/unid.h"

namespace {

// Strings need a started session.
class UniversalID : public kvtest::SessionTest {};

// The words go in as File 0, File 1, Note 0, Note 1. The text form swaps each pair, so w1 comes
// first in a text, then w0, w3 and w2. Keep the two orders apart when adding cases.
UNIVERSALNOTEID Unid(DWORD w0, DWORD w1, DWORD w2, DWORD w3) {
    UNIVERSALNOTEID unid;
    unid.File.Innards[0] = w0;
    unid.File.Innards[1] = w1;
    unid.Note.Innards[0] = w2;
    unid.Note.Innards[1] = w3;
    return unid;
}

// The output starts as 0xDEAD in every word, so a call that reports success without writing shows
// up as a mismatch. A failed ASSERT leaves this helper but not the test that called it.
void ExpectWords(const KVUniversalID &id, DWORD w0, DWORD w1, DWORD w2, DWORD w3) {
    UNIVERSALNOTEID out = Unid(0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD);
    ASSERT_EQ(id.GetUniversalID(&out), KVNOERROR);
    EXPECT_EQ(out.File.Innards[0], w0);
    EXPECT_EQ(out.File.Innards[1], w1);
    EXPECT_EQ(out.Note.Innards[0], w2);
    EXPECT_EQ(out.Note.Innards[1], w3);
}

} // namespace

TEST_F(UniversalID, TextShowsWordsOneZeroThreeTwo) {
    const UNIVERSALNOTEID unid = Unid(0x0A0B0C0D, 0x1, 0xFFFFFFFF, 0xabc);
    KVUniversalID id(&unid);
    const KVString text = id.GetText();
    EXPECT_EQ(text.GetLength(), 32u);
    // The groups are w1 = 00000001, w0 = 0A0B0C0D, w3 = 00000ABC and w2 = FFFFFFFF. Each word is
    // padded to eight digits, which is what lets the text be split again without separators.
    EXPECT_EQ(std::string(text.GetTextPtr()), "000000010A0B0C0D00000ABCFFFFFFFF");
    KVUniversalID back(text);
    ExpectWords(back, 0x0A0B0C0D, 0x1, 0xFFFFFFFF, 0xabc);
}

TEST_F(UniversalID, ParsesEveryAcceptedShape) {
    struct Case {
        const char *text;
        DWORD w0, w1, w2, w3;
    };
    // A text shorter than 32 characters lacks digits in its first group only. With 25 characters
    // the last 24 fill three groups and the single 7 in front becomes w1.
    const Case cases[] = {
        {"7"
         "00000000"
         "00000000"
         "00000000",
         0, 7, 0, 0}, // 25 characters
        {"1234567"
         "89ABCDEF"
         "00000001"
         "00000002",
         0x89ABCDEF, 0x1234567, 2, 1},
        {"fedcba98"
         "76543210"
         "deadbeef"
         "0badf00d",
         0x76543210, 0xFEDCBA98, 0x0BADF00D, 0xDEADBEEF},
        {"FeDcBa98"
         "00000000"
         "00000000"
         "00000000",
         0, 0xFEDCBA98, 0, 0},
        {"00000000"
         "00000000"
         "00000000"
         "00000000",
         0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        KVUniversalID id(c.text);
        ExpectWords(id, c.w0, c.w1, c.w2, c.w3);
        // One word other than zero is enough to make the value not null, so the expectation tests
        // all four.
        EXPECT_EQ(id.IsNull(), c.w0 == 0 && c.w1 == 0 && c.w2 == 0 && c.w3 == 0) << c.text;
    }
    // The text form is always upper case and full length.
    EXPECT_EQ(std::string(KVUniversalID("fedcba98765432100000000000000000").GetText().GetTextPtr()),
              "FEDCBA98765432100000000000000000");
    // The short form does not survive a round trip: the single 7 comes back padded to 00000007.
    EXPECT_EQ(std::string(KVUniversalID("7000000000000000000000000").GetText().GetTextPtr()),
              "00000007000000000000000000000000");
}

TEST_F(UniversalID, RefusedTextsLeaveTheValueUnchanged) {
    const char *const bad[] = {
        "",
        "000000000000000000000000",          // 24 characters
        "000000000000000000000000000000000", // 33 characters
        "0000000000000000000000000000000g",  // bad digit in the last group
        "00000000 00000000000000000000000",  // a blank, 32 characters
        "00000000-0000-0000-0000-0000000000",
        "0000000000000000-000000000000000",
        "x0000000000000000000000000000000",
        "0000000000000000000000000000000\xC3\xA9", // 32 characters, one of two bytes
        "0x000000000000000000000000000000",
    };
    // Four different words, none of them zero, so that a cleared, swapped or partly written value
    // would be noticed.
    const UNIVERSALNOTEID unid = Unid(1, 2, 3, 4);
    for (const char *text : bad) {
        KVUniversalID id(&unid);
        // Assignment must read the whole text before it stores anything. The text with a bad digit
        // in its last group would otherwise have replaced three of the words already.
        EXPECT_EQ(ThrownBy([&] { id = KVString(text); }), KVERR_INVALID_UNID_STRING) << text;
        ExpectWords(id, 1, 2, 3, 4);
        EXPECT_EQ(ThrownBy([&] { KVUniversalID parsed{KVString(text)}; }), KVERR_INVALID_UNID_STRING) << text;
    }
}

TEST_F(UniversalID, NullValuesAndPointers) {
    KVUniversalID id;
    EXPECT_TRUE(id.IsNull());
    EXPECT_EQ(std::string(id.GetText().GetTextPtr()), std::string(32, '0'));
    EXPECT_EQ(ThrownBy([] { KVUniversalID fromNull(static_cast<const UNIVERSALNOTEID *>(nullptr)); }),
              KVERR_NULL_POINTER_PARAMETER);
    // Only the last word is set, so a null check that stopped at the earlier words would fail
    // here.
    const UNIVERSALNOTEID unid = Unid(0, 0, 0, 1);
    id = &unid;
    EXPECT_FALSE(id.IsNull());
    EXPECT_EQ(ThrownBy([&] { id = static_cast<const UNIVERSALNOTEID *>(nullptr); }),
              KVERR_NULL_POINTER_PARAMETER);
    EXPECT_FALSE(id.IsNull());
    EXPECT_EQ(id.GetUniversalID(nullptr), KVERR_NULL_POINTER_PARAMETER);
    KVUniversalID copy(id);
    // Assigning a value to itself must keep its words.
    copy = copy;
    ExpectWords(copy, 0, 0, 0, 1);
}

TEST_F(UniversalID, ConvertHexString) {
    // The limit is on significant digits, not on length: 24 characters pass because 22 of them are
    // leading zeros, while nine digits starting with 1 exceed a 32-bit result and are refused.
    EXPECT_EQ(KVUniversalID::ConvertHexString("0000000000000000000000ff", 24),
              0xFFu); // leading zeros skipped
    EXPECT_EQ(KVUniversalID::ConvertHexString("0000", 4), 0u);
    EXPECT_EQ(KVUniversalID::ConvertHexString("aB9", 3), 0xAB9u);
    EXPECT_EQ(KVUniversalID::ConvertHexString("123456789", 2), 0x12u); // only length digits are read
    EXPECT_EQ(ThrownBy([] { KVUniversalID::ConvertHexString("123456789", 9); }), KVERR_INVALID_UNID_STRING);
    EXPECT_EQ(ThrownBy([] { KVUniversalID::ConvertHexString("12 4", 4); }), KVERR_INVALID_UNID_STRING);
    // A null pointer or a zero length is reported as a failed assertion, unlike bad digits, which
    // give the invalid text status.
    EXPECT_EQ(ThrownBy([] { KVUniversalID::ConvertHexString(nullptr, 4); }), KVERR_ASSERT_FAILED);
    EXPECT_EQ(ThrownBy([] { KVUniversalID::ConvertHexString("1", 0); }), KVERR_ASSERT_FAILED);
}
