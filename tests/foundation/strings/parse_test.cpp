// Splitting a string into a text list at a set of separator characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvapi/foundation/kvtext.h"
#include "kvapi/kvapi.h"
#include "kvtest.h"

namespace {

// Adds nothing to the shared fixture but a suite name of its own.
class ParseTest : public kvtest::SessionTest {};

// Copies the entries out so that a whole list can be compared at once. Each text is copied within
// the statement that makes its temporary KVString, before that string goes away.
std::vector<std::string> Entries(const KVText &list) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        out.emplace_back(static_cast<const char *>(KVString(list[i])));
    return out;
}

struct ParseCase {
    const char *text;
    // A set of single characters, not one longer separator: "/\:" splits at each of the three.
    const char *separators;
    // 1 trims white space from the pieces; 3 also stops at the first separator and keeps the rest
    // whole.
    uint16_t options;
    // Tells whether a separator was found, not whether there are pieces: ",,," succeeds with one
    // empty entry.
    KVSTATUS status;
    std::vector<std::string> pieces;
};

TEST_F(ParseTest, SplitsTrimsAndReportsWhetherASeparatorWasFound) {
    const ParseCase cases[] = {
        {"a,b,c", ",", 0, KVNOERROR, {"a", "b", "c"}},
        {",a,,b,", ",", 0, KVNOERROR, {"a", "b"}}, // no empty pieces
        {" a , b ", ",", 1, KVNOERROR, {"a", "b"}},
        {" a , b ", ",", 0, KVNOERROR, {" a ", " b "}},
        {"a, b, c", ",", 3, KVNOERROR, {"a", "b, c"}}, // first separator only
        {"x/y\\z:w", "/\\:", 0, KVNOERROR, {"x", "y", "z", "w"}},
        {"whole", ",", 0, KVWARN_NOT_FOUND, {"whole"}},
        {"  whole  ", ",", 1, KVWARN_NOT_FOUND, {"whole"}},
        {"a,   ,b", ",", 1, KVNOERROR, {"a", "", "b"}}, // white space only becomes empty
        // Without a piece the list holds one empty entry.
        {"", ",", 0, KVWARN_NOT_FOUND, {""}},
        {",,,", ",", 0, KVNOERROR, {""}},
        {"Grüße·東京·🌍", "·", 0, KVNOERROR, {"Grüße", "東京", "🌍"}},
        {"Köln | Bonn", "|", 1, KVNOERROR, {"Köln", "Bonn"}},
    };
    for (const ParseCase &c : cases) {
        // A new list for each row, so that entries of an earlier one cannot mix in.
        KVText list;
        EXPECT_EQ(c.status, KVString(c.text).Parse(KVString(c.separators), &list, c.options)) << c.text;
        EXPECT_EQ(c.pieces, Entries(list)) << c.text;
    }
}

TEST_F(ParseTest, RefusesBadArgumentsAndLeavesTheListAlone) {
    KVText list;
    // Gives the list something to lose if a refused call cleared it before checking its arguments.
    list.Append(KVString("kept"));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, KVString("a,b").Parse(KVString(), &list, 0));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, KVString("a,b").Parse(KVString(","), nullptr, 0));
    // One past the highest option value used above.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, KVString("a,b").Parse(KVString(","), &list, 4));
    EXPECT_EQ(std::vector<std::string>{"kept"}, Entries(list));
}

} // namespace
