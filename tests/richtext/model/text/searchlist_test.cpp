// The text search list: entries of runs, their concatenation, and offsets
// mapped back to runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvapi/richtext/model/kvrttlst.h"
#include "kvtest.h"
#include "text_util.h"

namespace {

using kvtest::ThrownBy;
using namespace rttext;

class SearchListTest : public kvtest::SessionTest {
protected:
    // Appends one entry per text, each with its own run.
    void Fill(KVRTTextObjectList &list, const std::vector<std::string> &texts) {
        for (const std::string &t : texts) {
            KVStylizedText run(KVString(t.c_str()));
            runs_.push_back(run);
            list.AppendObject(run, KVString(t.c_str()));
        }
    }
    void TearDown() override {
        runs_.clear(); // the runs go before the session ends
        kvtest::SessionTest::TearDown();
    }
    std::vector<KVStylizedText> runs_;
};

TEST_F(SearchListTest, OffsetsMapBackToTheEntryThatHoldsThem) {
    KVRTTextObjectList list;
    Fill(list, {"ab", "", "cd"});
    EXPECT_EQ("abcd", Native(list.GetText()));
    uint32_t offset = 0;
    EXPECT_EQ(KVNOERROR, list.FindString(KVString("bc"), offset));
    EXPECT_EQ(1u, offset);
    EXPECT_EQ(list.GetFirst(), list.GetCurrent(1));
    EXPECT_EQ(1u, list.GetCurrentObjectOffset());
    EXPECT_EQ(list.GetLast(),
              list.GetCurrent(2)); // the boundary belongs to the later entry, never the empty one
    EXPECT_EQ(0u, list.GetCurrentObjectOffset());
    EXPECT_EQ(list.GetLast(), list.GetCurrent(9)); // past the end: unchanged
    list.Decrement();
    EXPECT_EQ("", Native(list.GetCurrent()->GetText()));
}

TEST_F(SearchListTest, BackwardTestsStayInsideTheText) {
    KVRTTextObjectList list;
    Fill(list, {"ab", "cd"});
    uint32_t offset = 2;
    EXPECT_EQ(KVWARN_NOT_FOUND, list.FindStringPrevious(KVString("cde"), offset));
    EXPECT_EQ(KVNOERROR, list.FindStringPrevious(KVString("cd"), offset));
    EXPECT_EQ(2u, offset);
    offset = 3;
    EXPECT_EQ(KVWARN_NOT_FOUND, list.FindCharacterPrevious(KVString("x"), offset));
    EXPECT_EQ(0u, offset);
    offset = 3;
    EXPECT_EQ(KVNOERROR, list.FindCharacterPrevious(KVString("b"), offset));
    EXPECT_EQ(1u, offset);
    offset = 4;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { list.FindCharacterPrevious(KVString("a"), offset); }));
}

TEST_F(SearchListTest, PrependingAndTrimmingKeepTheTextInStep) {
    KVRTTextObjectList list;
    Fill(list, {"cd"});
    KVStylizedText run(KVString("ab"));
    list.PrependObject(run, KVString("ab"));
    EXPECT_EQ("abcd", Native(list.GetText()));
    EXPECT_EQ("ab", Native(list.GetFirst()->GetText()));

    KVRTTextObjectList three;
    Fill(three, {"ab", "cd", "ef"});
    uint32_t offset = 0;
    three.UpdateNext(3, offset);
    EXPECT_EQ("cdef", Native(three.GetText()));
    EXPECT_EQ(1u, offset);
    three.UpdatePrevious(1, offset);
    EXPECT_EQ("cd", Native(three.GetText()));
    EXPECT_EQ(three.GetFirst(), three.GetLast());

    // Deleting entries leaves the text until it is rebuilt.
    KVRTTextObjectList two;
    Fill(two, {"ab", "cd"});
    two.DeleteFirst();
    EXPECT_EQ(two.GetFirst(), two.GetLast());
    EXPECT_EQ("abcd", Native(two.GetText()));
    two.CreateBaseString();
    EXPECT_EQ("cd", Native(two.GetText()));
    two.DeleteAll();
    EXPECT_EQ(nullptr, two.GetFirst());
    EXPECT_EQ(0u, two.GetLength());

    // A list made with an entry has no text until it is built.
    KVRTTextObjectList given(new KVRTTextObject(run, KVString("xy")));
    EXPECT_EQ(0u, given.GetLength());
    given.CreateBaseString();
    EXPECT_EQ("xy", Native(given.GetText()));
}

} // namespace

namespace {

// The character forms take a character: forward the platform's character
// search, backward the characters' comparison (which ignores case).
TEST_F(SearchListTest, CharactersAreFoundInBothDirections) {
    KVRTTextObjectList list;
    Fill(list, {"ab", "cB"});
    uint32_t offset = 1;
    EXPECT_EQ(KVNOERROR, list.FindCharacter(KVChar('B'), offset));
    EXPECT_EQ(3u, offset);
    offset = 0;
    EXPECT_EQ(KVNOERROR, list.FindCharacter(KVChar('c'), offset));
    EXPECT_EQ(2u, offset);
    offset = 3;
    EXPECT_EQ(KVWARN_NOT_FOUND, list.FindCharacter(KVChar('a'), offset));
    offset = 2;
    EXPECT_EQ(KVNOERROR, list.FindCharacterPrevious(KVChar('B'), offset));
    EXPECT_EQ(1u, offset);
    offset = 3;
    EXPECT_EQ(KVWARN_NOT_FOUND, list.FindCharacterPrevious(KVChar('x'), offset));
    EXPECT_EQ(0u, offset);
}

} // namespace
