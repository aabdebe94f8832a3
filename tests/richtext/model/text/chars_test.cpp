// Character handles and the character list of a run.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kvtest.h"
#include "text_util.h"

namespace {

using kvtest::ThrownBy;
using namespace rttext;

class CharsTest : public kvtest::SessionTest {};

TEST_F(CharsTest, TheListGrowsByDoublingAndNeverShrinksWhileInUse) {
    std::vector<KVRTChar> handles(130);
    KVRTCharArray list;
    const struct {
        uint32_t adds;
        uint32_t capacity;
        bool small;
    } steps[] = {{30, 30, true}, {1, 60, false}, {29, 60, false}, {1, 120, false}, {60, 240, false}};
    uint32_t added = 0;
    for (const auto &s : steps) {
        for (uint32_t i = 0; i < s.adds; ++i)
            list.Add(&handles[added++]);
        EXPECT_EQ(added, list.GetCount());
        EXPECT_EQ(s.capacity, list.GetCapacity()) << added;
        EXPECT_EQ(s.small, list.UseSmallArray() != 0) << added;
    }
    for (uint32_t i = 0; i < added; ++i)
        EXPECT_EQ(&handles[i], list.Get(i)); // order kept across the moves
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, ThrownBy([&] { list.Get(added); }));
    while (list.GetCount() > 3)
        list.Remove(list.GetCount() - 1);
    EXPECT_FALSE(list.UseSmallArray()); // the heap slots stay
    list.Remove(&handles[1]);
    EXPECT_EQ(&handles[0], list.Get(0));
    EXPECT_EQ(&handles[2], list.Get(1));
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { list.Remove(&handles[1]); }));
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { list.Add(nullptr); }));
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { list.Remove(uint32_t(5)); }));
    // The plain handles are released by Close like any listed handle.
    EXPECT_EQ(KVNOERROR, list.Close());
    EXPECT_EQ(0u, list.GetCount());
    EXPECT_TRUE(list.UseSmallArray());
    // A list closed takes handles again, in its first 30 slots.
    list.Add(&handles[0]);
    EXPECT_EQ(&handles[0], list.Get(0));
    EXPECT_EQ(30u, list.GetCapacity());
}

TEST_F(CharsTest, ClosingARunsListReleasesEveryHandle) {
    KVStylizedText run(KVString("hello"));
    KVStylizedTextBody *body = run.GetStylizedTextBody();
    std::vector<KVRTChar> handles;
    handles.reserve(40);
    for (uint32_t i = 0; i < 40; ++i)
        handles.emplace_back(body, i % 5 + 1);
    EXPECT_EQ(40u, body->GetCharArray().GetCount());
    EXPECT_EQ(KVNOERROR, body->Close());
    for (const KVRTChar &h : handles) {
        EXPECT_TRUE(h.IsNull());
        EXPECT_EQ(0u, h.GetRawOffset());
    }
    EXPECT_EQ(0u, body->GetCharArray().GetCount());
}

TEST_F(CharsTest, CloseLeavesAListOfMoreThanFourHundredThousandHandlesAlone) {
    KVStylizedText run(KVString("hello"));
    std::vector<KVRTChar> handles(KVRTCharArray::kMaxReleased + 1);
    KVRTChar character(run.GetStylizedTextBody(), 2);
    handles.back() = character;
    KVRTCharArray list;
    for (KVRTChar &handle : handles)
        list.Add(&handle);
    EXPECT_EQ(KVNOERROR, list.Close());
    EXPECT_EQ(KVRTCharArray::kMaxReleased + 1, list.GetCount());
    EXPECT_EQ(2u, handles.back().GetRawOffset()); // not released
    // At the limit every handle is released again.
    list.Remove(uint32_t(0));
    EXPECT_EQ(KVNOERROR, list.Close());
    EXPECT_EQ(0u, list.GetCount());
    EXPECT_TRUE(list.UseSmallArray());
    EXPECT_TRUE(handles.back().IsNull());
    EXPECT_EQ(0u, handles.back().GetRawOffset());
}

TEST_F(CharsTest, APositionObjectCarriesOffsetAndAfterFlag) {
    KVStylizedText run(KVString("hello"));
    KVRTChar third(run.GetStylizedTextBody(), 3);
    third.SetAfterElement(1);
    KVRTObject object = third.GetPositionObject();
    EXPECT_EQ(run.GetStylizedTextBody(), object.GetRTObjectBody());
    EXPECT_EQ(3u, object.GetRawOffset());
    EXPECT_EQ(4u, object.GetNormalizedOffset());
    EXPECT_EQ(KVRTTYPE_CHAR, object.GetType());
    EXPECT_EQ(1u, run.GetStylizedTextBody()->GetCharArray().GetCount()); // only the handle is listed
    EXPECT_EQ(0u, KVRTChar().GetPositionObject().GetRawOffset());
}

TEST_F(CharsTest, RegistrationFollowsTheHandle) {
    KVStylizedText first(KVString("abc")), second(KVString("xyz"));
    KVStylizedTextBody *a = first.GetStylizedTextBody(), *b = second.GetStylizedTextBody();
    KVRTChar onA(a, 2), onB(b, 3);
    onB.SetAfterElement(1);
    {
        KVRTChar copy(onA); // a copy registers too
        EXPECT_EQ(2u, a->GetCharArray().GetCount());
    }
    EXPECT_EQ(1u, a->GetCharArray().GetCount());
    onA = onB; // moves to the other run, with offset and flag
    EXPECT_EQ(0u, a->GetCharArray().GetCount());
    EXPECT_EQ(2u, b->GetCharArray().GetCount());
    EXPECT_EQ(3u, onA.GetRawOffset());
    EXPECT_TRUE(onA.IsAfterElement());
    EXPECT_EQ(4u, onA.GetNormalizedOffset());
    onA = static_cast<KVRTElementBody *>(nullptr);
    EXPECT_EQ(1u, b->GetCharArray().GetCount());
    KVRTElement element(new KVRTElementBody(0x81));
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED,
              ThrownBy([&] { onA = static_cast<KVRTElementBody *>(element.GetRTObjectBody()); }));
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, ThrownBy([&] { onA.SetRTChar(a, 0); }));
}

TEST_F(CharsTest, TypeTestsAcceptCharactersAndElements) {
    KVStylizedText run(KVString("abc"));
    KVRTChar character(run.GetStylizedTextBody(), 1), target;
    EXPECT_EQ(KVRTTYPE_CHAR, character.GetType());
    EXPECT_NO_THROW(target.ValidateRTType(character));
    EXPECT_NO_THROW(target.ValidateRTType(KVRTObject()));
    KVRTContainer container(new KVRTContainerBody(0));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { target.ValidateRTType(container); }));
    KVRTObject element(new KVRTElementBody(0x81));
    EXPECT_NO_THROW(target.ValidateRTType(element.GetRTObjectBody()));
    EXPECT_EQ(KVERR_INVALID_CONVERSION,
              ThrownBy([&] { target.ValidateRTType(container.GetRTObjectBody()); }));
    EXPECT_EQ(KVERR_NOT_IMPLEMENTED, character.CopyRTObject(element, 0));
}

// An object handle on a character of a run: the run and the offset, the
// after flag clear; offset 0 on a run fails the assertion.
TEST_F(CharsTest, AnObjectOnACharacterHoldsTheRunAndTheOffset) {
    KVStylizedText run(KVString("abc"));
    KVStylizedTextBody *body = run.GetStylizedTextBody();
    KVRTObject at(body, 2);
    EXPECT_EQ(static_cast<KVRTObjectBody *>(body), at.GetRTObjectBody());
    EXPECT_EQ(2u, at.GetRawOffset());
    EXPECT_FALSE(at.IsAfterElement());
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { KVRTObject none(body, 0); }));
    KVRTObject empty(static_cast<KVStylizedTextBody *>(nullptr), 0);
    EXPECT_TRUE(empty.IsNull());
    EXPECT_EQ(0u, empty.GetRawOffset());
}

// A plain object handle standing for a character (a selection's position)
// is a character to the type test of a character handle, which takes it
// over and is listed by the run from then on.
TEST_F(CharsTest, ACharacterHandleTakesAnObjectStandingForACharacter) {
    KVStylizedText run(KVString("abc"));
    KVStylizedTextBody *body = run.GetStylizedTextBody();
    KVRTObject second(body, 2);
    second.SetAfterElement(1);
    KVRTChar target;
    EXPECT_NO_THROW(target.ValidateRTType(second));
    target = second;
    EXPECT_EQ(KVRTTYPE_CHAR, target.GetType());
    EXPECT_EQ(2u, target.GetRawOffset());
    EXPECT_TRUE(target.IsAfterElement());
    EXPECT_EQ(1u, body->GetCharArray().GetCount());
    // A plain handle on a run without an offset stands for the run.
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { target = KVRTObject(body); }));
    EXPECT_EQ(2u, target.GetRawOffset());
}

// A character handle is a character to every class it derives from: seen
// as a plain object it answers type 5, copies of it stand for the same
// character, whole-object operations refuse it (they would take the run
// out of its container), and the type tests of the handles of containers
// and runs refuse it while an element handle takes it.
TEST_F(CharsTest, ACharacterHandleIsACharacterThroughItsBaseClasses) {
    KVRTContainer container;
    ASSERT_EQ(KVNOERROR, container.Append(KVString("abcde"), 0));
    KVRTObject last;
    ASSERT_EQ(KVNOERROR, container.GetLastChild(&last));
    KVStylizedText run(last);
    KVStylizedTextBody *body = run.GetStylizedTextBody();
    KVRTChar third(body, 3);
    const KVRTObject &asObject = third;
    EXPECT_EQ(KVRTTYPE_CHAR, asObject.GetType());
    EXPECT_TRUE(asObject.IsType(KVRTTYPE_ELEMENT));
    EXPECT_FALSE(asObject.IsType(KVRTTYPE_CONTAINER));
    EXPECT_EQ(3u, asObject.GetRawOffset());
    EXPECT_EQ(0u, asObject.GetSize());
    const uint32_t children = container.GetChildCount();
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, const_cast<KVRTObject &>(asObject).RemoveThis(0));
    EXPECT_EQ(children, container.GetChildCount()); // the run stays
    KVRTElement element(third);
    EXPECT_EQ(KVRTTYPE_CHAR, element.GetType());
    EXPECT_EQ(3u, element.GetNormalizedOffset());
    const KVRTElement *froms[] = {&third, &element};
    for (const KVRTElement *from : froms) {
        KVRTCursor cursor;
        ASSERT_EQ(KVNOERROR, from->GetCursor(&cursor));
        EXPECT_TRUE(cursor == KVRTCursor(body, 3, 0));
    }
    KVRTContainer asContainer;
    KVStylizedText asRun;
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { asContainer = third; }));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { asRun = third; }));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { KVRTContainer made{KVRTObject(body, 2)}; }));
    EXPECT_TRUE(asContainer.IsNull());
    EXPECT_TRUE(asRun.IsNull());
    KVRTElement fromPosition;
    EXPECT_NO_THROW(fromPosition = KVRTObject(body, 2));
    EXPECT_EQ(KVRTTYPE_CHAR, fromPosition.GetType());
}

// The list's failed checks name what was wrong in the assertion text.
TEST_F(CharsTest, TheListsAssertionsSayWhatFailed) {
    KVRTChar handle;
    KVRTCharArray list;
    const struct {
        const char *expression;
        std::function<void()> call;
    } cases[] = {{"rtchar", [&] { list.Add(nullptr); }},
                 {"rtchar", [&] { list.Remove(static_cast<KVRTChar *>(nullptr)); }},
                 {"i < Count", [&] { list.Remove(&handle); }},
                 {"Count > i", [&] { list.Remove(uint32_t(0)); }}};
    for (const auto &c : cases) {
        EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy(c.call)) << c.expression;
        char text[512] = {};
        KVGetErrorMessageText(KVERR_ASSERT_FAILED, text, sizeof text);
        EXPECT_NE(nullptr, std::strstr(text, (std::string("Expression: ") + c.expression + "\n").c_str()))
            << text;
        EXPECT_NE(nullptr, std::strstr(text, "sources/kvrtchar")) << text;
    }
}

} // namespace
