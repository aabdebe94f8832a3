// Joining a whole text or number list into one string: a join that would
// outgrow a string fails whole instead of dropping entries.
#include <gtest/gtest.h>

#include <string>

#include "items_util.h"
#include "kvapi/foundation/kvnum.h"
#include "kvapi/foundation/kvtext.h"
#include "kvdbtest.h"

using items::Native;
using items::ThrownBy;

namespace {

class JoinTextTest : public kvtest::SessionTest {};

KVText Texts(uint32_t count, size_t length) {
    KVText text;
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(text.Append(KVString(std::string(length, char('a' + i % 26)).c_str())), KVNOERROR);
    return text;
}

KVNumbers Numbers(uint32_t count) {
    KVNumbers numbers;
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(numbers.Append(1000001.0 + i), KVNOERROR);
    return numbers;
}

TEST_F(JoinTextTest, ATextListTooLongToJoinFailsWhole) {
    const KVString separator(std::string(100, '-').c_str());
    KVString joined("before");
    // 301 entries of 100 bytes and 300 separators: 60,100 bytes, which fit.
    ASSERT_EQ(Texts(301, 100).GetText(&joined, separator), KVNOERROR);
    EXPECT_EQ(joined.GetByteLength(), 60100u);

    // Of 120 bytes: 66,120 bytes, which do not.
    const KVText tooLong = Texts(301, 120);
    joined = KVString("before");
    EXPECT_EQ(tooLong.GetText(&joined, separator), KVERR_STRING_TOO_LONG);
    EXPECT_EQ(Native(joined), "before");
    kvtest::ThrowAll on(1);
    EXPECT_EQ(ThrownBy([&] { tooLong.GetText(&joined, separator); }), KVERR_STRING_TOO_LONG);
}

TEST_F(JoinTextTest, ANumberListTooLongToJoinFailsWhole) {
    KVString joined("before");
    ASSERT_EQ(Numbers(3).GetText(&joined, KVString(", ")), KVNOERROR);
    EXPECT_EQ(Native(joined), "1000001, 1000002, 1000003");

    // 8,000 numbers of seven digits with their separators: 71,998 bytes.
    const KVNumbers tooMany = Numbers(8000);
    joined = KVString("before");
    EXPECT_EQ(tooMany.GetText(&joined, KVString(", ")), KVERR_STRING_TOO_LONG);
    EXPECT_EQ(Native(joined), "before");
    kvtest::ThrowAll on(1);
    EXPECT_EQ(ThrownBy([&] { tooMany.GetText(&joined, KVString(", ")); }), KVERR_STRING_TOO_LONG);
}

} // namespace
