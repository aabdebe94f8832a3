// Texts of statuses and strings: every status of the status header has one,
// cutting, reserved numbers and registration by other families.
#include <cstring>
#include <regex>
#include <set>

#include "core/statustext.h"
#include "platform_fixture.h"

namespace platformtest {
namespace {

std::string Text(STATUS n, WORD len = 512, DHANDLE module = 0) {
    std::vector<char> buf(len + 1, 'X');
    WORD length = OSLoadString(module, n, buf.data(), len);
    EXPECT_EQ(length, std::strlen(buf.data())) << "status " << n;
    return buf.data();
}

// A family registering its texts from a static initializer, as the header
// describes; runs before main and before any other use of the registry here.
const folio::StatusText kStaticTexts[] = {{0x3F01, "Registered before main"}};
const bool kStaticRegistered = folio::RegisterStatusTexts(kStaticTexts, 1);

TEST(StatusTextTest, EveryStatusInTheHeaderHasAText) {
    // Read the header itself, so that a status added later without a text
    // fails here.
    std::string header = ReadFile(std::string(KV_TEST_SOURCE_DIR) + "/../platform/include/folio/status.h");
    ASSERT_FALSE(header.empty());
    std::regex define(R"(#define\s+(ERR_\w+)\s+(0x[0-9A-Fa-f]+|\d+)\b)");
    std::set<STATUS> numbers;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), define); it != std::sregex_iterator();
         ++it) {
        const std::string name = (*it)[1];
        STATUS n = static_cast<STATUS>(std::stoul((*it)[2], nullptr, 0));
        numbers.insert(n);
        EXPECT_LT(n, 0x4000) << name;
        EXPECT_FALSE(n == STR_ACL_DEFAULT_ENTRY || (n >= 2954 && n <= 2959))
            << name << " uses a string number";
        EXPECT_GT(Text(n).size(), 10u) << name << " has no text";
    }
    EXPECT_GE(numbers.size(), 40u) << "the header was not read";
}

TEST(StatusTextTest, KnownTextsAndStrings) {
    EXPECT_EQ(Text(ERR_NO_INI_FILE), "The configuration file (folio.ini) cannot be found");
    EXPECT_EQ(Text(ERR_BAD_HANDLE), "The handle is not valid: it was never given out or has been freed");
    EXPECT_EQ(Text(STR_ACL_DEFAULT_ENTRY), "-Default-");
    // The top two bits are flag bits and do not change the text.
    EXPECT_EQ(Text(0x4000 | ERR_NO_INI_FILE), Text(ERR_NO_INI_FILE));
    EXPECT_EQ(Text(0x8000 | ERR_ITEM_NOT_FOUND), Text(ERR_ITEM_NOT_FOUND));
}

TEST(StatusTextTest, NumbersWithoutTextAnswerZero) {
    for (STATUS n : {STATUS(0), STATUS(2954), STATUS(2957), STATUS(2959), STATUS(0x3FFE)})
        EXPECT_EQ(Text(n), "") << n;
    EXPECT_EQ(Text(ERR_NO_INI_FILE, 512, 1), "") << "the stand-in has no other modules";
    EXPECT_EQ(OSLoadString(0, ERR_NO_INI_FILE, nullptr, 10), 0);
}

TEST(StatusTextTest, CutsToTheBufferLength) {
    const std::string full = "The configuration file (folio.ini) cannot be found";
    struct {
        WORD len;
        size_t expected;
    } cases[] = {
        {1, 0}, {2, 1}, {10, 9}, {WORD(full.size()), full.size() - 1}, {WORD(full.size() + 1), full.size()}};
    for (const auto &c : cases)
        EXPECT_EQ(Text(ERR_NO_INI_FILE, c.len), full.substr(0, c.expected)) << "len " << c.len;

    char untouched[4] = "abc";
    EXPECT_EQ(OSLoadString(0, ERR_NO_INI_FILE, untouched, 0), 0);
    EXPECT_STREQ(untouched, "abc") << "no room means nothing is written";
}

TEST(StatusTextTest, RegistrationAddsTextsAndKeepsTheFirst) {
    EXPECT_TRUE(kStaticRegistered);
    EXPECT_EQ(Text(0x3F01), "Registered before main");

    const folio::StatusText texts[] = {
        {0x3F02, "Second family text"},
        {0x3F02, "A duplicate in the same call"},
        {ERR_NO_INI_FILE, "An attempt to replace a core text"},
        {0, "Zero is success"},
        {0x4005, "Carries a flag bit"},
        {2955, "A reserved string number"},
        {0x3F03, nullptr},
        {0x3F04, "ab\x01\xE9"
                 "cd"},
    };
    EXPECT_FALSE(folio::RegisterStatusTexts(texts, sizeof texts / sizeof texts[0]));
    EXPECT_EQ(Text(0x3F02), "Second family text");
    EXPECT_EQ(Text(ERR_NO_INI_FILE), "The configuration file (folio.ini) cannot be found");
    EXPECT_EQ(Text(0x0005), "") << "0x4005 must not register 5";
    EXPECT_EQ(Text(2955), "");
    EXPECT_EQ(Text(0x3F03), "");
    // A cut never splits the 2-byte character.
    EXPECT_EQ(Text(0x3F04, 4), "ab");
    EXPECT_EQ(Text(0x3F04, 5), "ab\x01\xE9");

    EXPECT_TRUE(folio::RegisterStatusTexts(nullptr, 0));
    EXPECT_FALSE(folio::RegisterStatusTexts(nullptr, 1));
}

} // namespace
} // namespace platformtest
