// Cursors over a small tree: runs "abc" and "de", a graphic G, a
// new-paragraph record P, and the run "fg", all in one container.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvapi/richtext/item/kvrt.h"
#include "kvtest.h"
#include "text_util.h"

namespace {

using kvtest::ThrownBy;
using namespace rttext;

constexpr KVRTTYPE kNewParagraph = 34;
constexpr KVRTTYPE kAttachment = 23;

class CursorTest : public kvtest::SessionTest {
protected:
    void SetUp() override {
        kvtest::SessionTest::SetUp();
        top_ = KVRTObject(new KVRTContainerBody(0));
        abc_ = Add(new KVStylizedTextBody(KVString("abc")));
        de_ = Add(new KVStylizedTextBody(KVString("de")));
        graphic_ = Add(Typed(new KVRTElementBody(0xB3), KVRTTYPE_COMPOSITEDATA));
        paragraph_ = Add(Typed(new KVRTObjectBody(0x81), kNewParagraph));
        fg_ = Add(new KVStylizedTextBody(KVString("fg")));
    }
    void TearDown() override {
        top_ = KVRTContainer();
        kvtest::SessionTest::TearDown();
    }
    static KVRTObjectBody *Typed(KVRTObjectBody *body, KVRTTYPE type) {
        body->SetRTType(type);
        return body;
    }
    template <class Body> Body *Add(Body *body) {
        EXPECT_EQ(KVNOERROR, top_.AppendChild(KVRTObject(body)));
        return body;
    }
    KVRTCursor Start() {
        KVRTCursor c(abc_, 1, 0);
        return c;
    }

    KVRTContainer top_;
    KVStylizedTextBody *abc_ = nullptr, *de_ = nullptr, *fg_ = nullptr;
    KVRTObjectBody *graphic_ = nullptr, *paragraph_ = nullptr;
};

TEST_F(CursorTest, PositionsAfterAndBeforeMeetInNormalForm) {
    KVRTCursor afterB(abc_, 2, 1), beforeC(abc_, 3, 0);
    EXPECT_TRUE(afterB == beforeC);
    EXPECT_EQ(3u, afterB.GetOffset());
    EXPECT_EQ(3u, beforeC.GetOffset());
    // After the last character of a run followed by another run of the
    // same container: before that run's first character.
    KVRTCursor afterC(abc_, 3, 1), beforeD(de_, 1, 0);
    EXPECT_TRUE(afterC == beforeD);
    // After the graphic a new paragraph follows: a boundary stays.
    KVRTCursor afterG{KVRTElement(KVRTObject(graphic_)), 1};
    KVRTCursor beforeF(fg_, 1, 0);
    EXPECT_FALSE(afterG == beforeF);
    EXPECT_TRUE(afterG < beforeF);
    EXPECT_TRUE(beforeD < afterG);
    EXPECT_FALSE(afterG < beforeD);
}

TEST_F(CursorTest, SteppingWalksEveryPositionAndBack) {
    KVRTCursor c = Start();
    EXPECT_TRUE(c.IsAtStart());
    // a b c d e G, after G (a boundary), f g, after g.
    const KVRTElement g{KVRTObject(graphic_)};
    const std::vector<KVRTCursor> expected = {
        KVRTCursor(abc_, 1, 0), KVRTCursor(abc_, 2, 0), KVRTCursor(abc_, 3, 0),
        KVRTCursor(de_, 1, 0),  KVRTCursor(de_, 2, 0),  KVRTCursor(g, 0),
        KVRTCursor(g, 1),       KVRTCursor(fg_, 1, 0),  KVRTCursor(fg_, 2, 0)};
    std::vector<KVRTCursor> seen;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(c == expected[i]) << i;
        seen.push_back(c);
        ++c;
    }
    EXPECT_TRUE(c.IsAtEnd());
    EXPECT_TRUE(c.IsAfterElement());
    KVRTCursor end(c);
    ++c; // nothing further, no failure
    EXPECT_TRUE(c == end);
    EXPECT_EQ(9, end - seen[0]);
    EXPECT_EQ(-9, seen[0] - end);
    EXPECT_EQ(0, end - end);
    // Stepping back retraces the same positions.
    for (size_t i = expected.size(); i-- > 0;) {
        --c;
        EXPECT_TRUE(c == seen[i]) << i;
    }
    EXPECT_TRUE(c.IsAtStart());
    --c;
    EXPECT_TRUE(c == seen[0]);
}

TEST_F(CursorTest, ArithmeticMakesIndependentCopies) {
    KVRTCursor c = Start();
    KVRTCursor three = c + 3;
    EXPECT_TRUE(three == KVRTCursor(de_, 1, 0));
    EXPECT_TRUE(c == Start()); // c itself did not move
    EXPECT_EQ(3, three - c);
    KVRTCursor far = c + 100; // past the end: the end, no failure
    EXPECT_TRUE(far.IsAtEnd());
    EXPECT_TRUE((far - 100).IsAtStart());
    EXPECT_TRUE(c + 0 == c);
    KVRTCursor copy(c), assigned;
    assigned = c;
    ++copy;
    EXPECT_TRUE(c == Start());
    EXPECT_TRUE(assigned == Start());
    KVRTCursor shared;
    shared = c.GetRTCursorBody(); // shares the body: moves together
    ++shared;
    EXPECT_TRUE(c == copy);
    KVRTCursor &post = c++;
    EXPECT_EQ(&c, &post); // the postfix form returns the cursor already moved
}

TEST_F(CursorTest, AttachmentsAreSteppedOverWhole) {
    graphic_->SetRTType(kAttachment);
    KVRTCursor before{KVRTElement(KVRTObject(graphic_)), 0};
    ++before;
    // Straight to the element after it, skipping the boundary after it.
    EXPECT_TRUE(before == KVRTCursor(fg_, 1, 0));
}

TEST_F(CursorTest, MovesByTypeAndPlacementOnRecords) {
    KVRTCursor c = Start();
    KVRTObject found;
    EXPECT_EQ(KVNOERROR, c.GotoNext(KVRTTYPE_COMPOSITEDATA, &found));
    EXPECT_EQ(graphic_, found.GetRTObjectBody());
    EXPECT_FALSE(c.IsAfterElement());
    EXPECT_EQ(KVWARN_NOT_FOUND, c.GotoNext(KVRTTYPE_COMPOSITEDATA, &found));
    EXPECT_TRUE(found.IsNull()); // nothing found: the object is emptied
    found = KVRTObject(graphic_);
    EXPECT_EQ(KVWARN_NOT_FOUND, c.GotoLast(KVRTTYPE_TABLE, &found));
    EXPECT_TRUE(found.IsNull());
    EXPECT_EQ(KVNOERROR, c.GotoPrevious(KVRTTYPE_STYLIZEDTEXT, &found));
    EXPECT_TRUE(c == KVRTCursor(de_, 1, 0));
    EXPECT_EQ(KVNOERROR, c.GotoLast(KVRTTYPE_CHAR, &found));
    EXPECT_TRUE(c == KVRTCursor(fg_, 2, 0));
    EXPECT_EQ(fg_, found.GetRTObjectBody()); // a character answers its run
    EXPECT_EQ(KVNOERROR, c.GotoFirst(kNewParagraph));
    EXPECT_TRUE(c == Start());
    // On a record: after the element before it; with none before, before
    // the element after it.
    EXPECT_EQ(KVNOERROR, c.GotoObject(KVRTObject(paragraph_)));
    EXPECT_TRUE(c == KVRTCursor(fg_, 1, 0));
    KVRTObjectBody *lead = new KVRTObjectBody(0x83);
    lead->SetRTType(KVRTTYPE_OBJECT);
    KVRTObject leadHandle(lead);
    ASSERT_EQ(KVNOERROR, top_.InsertChild(0, leadHandle));
    EXPECT_EQ(KVNOERROR, c.GotoObject(leadHandle));
    EXPECT_TRUE(c == Start());
    // An empty container has nothing to stand on.
    KVRTContainer empty(new KVRTContainerBody(0));
    ASSERT_EQ(KVNOERROR, top_.AppendChild(empty));
    EXPECT_EQ(KVWARN_NOT_FOUND, c.GotoObject(empty));
    EXPECT_FALSE(c.IsValid());
}

TEST_F(CursorTest, ContainerEdgesAndScope) {
    KVRTCursor c(de_, 2, 0);
    EXPECT_EQ(KVNOERROR, c.GotoEnd(top_));
    EXPECT_TRUE(c.IsAtEnd());
    EXPECT_EQ(KVNOERROR, c.GotoStart(top_));
    EXPECT_TRUE(c.IsAtStart());
    KVRTContainer other(new KVRTContainerBody(0));
    KVStylizedText elsewhere(KVString("zz"));
    ASSERT_EQ(KVNOERROR, other.AppendChild(elsewhere));
    EXPECT_EQ(KVERR_RTOBJECT_NOT_IN_CONTAINER, c.SetScope(other));
    EXPECT_EQ(KVERR_RTOBJECT_NOT_IN_CONTAINER, c.GotoStart(other));
    // A run as scope bounds the steps.
    KVStylizedText run{KVRTObject(abc_)};
    EXPECT_EQ(KVNOERROR, c.SetScope(run));
    c += 10;
    EXPECT_TRUE(c.IsAtEnd()); // after "c": the end of the run's bound
    EXPECT_TRUE(c.IsAfterElement());
    EXPECT_EQ(4u, c.GetOffset());
    // Carried out of its scope, the cursor is invalid.
    EXPECT_EQ(KVNOERROR, c.GotoObject(KVRTObject(graphic_)));
    EXPECT_FALSE(c.IsValid());
    EXPECT_EQ(KVERR_INVALID_CURSOR, ThrownBy([&] { c.IsAtEnd(); }));
}

TEST_F(CursorTest, TextSearchesCrossRunsByOptions) {
    KVRTCursor c = Start();
    // "CD" spans the first two runs: the cursor stands in the first.
    EXPECT_EQ(KVNOERROR, c.GotoFirst(KVString("CD")));
    EXPECT_TRUE(c == KVRTCursor(abc_, 3, 0));
    KVRTCursor d = Start();
    EXPECT_EQ(KVNOERROR, d.SetSearchOptions(KVRTSEARCH_CASE_SENSITIVE));
    EXPECT_EQ(KVWARN_NOT_FOUND, d.GotoFirst(KVString("CD")));
    EXPECT_TRUE(d == Start()); // unchanged
    EXPECT_EQ(KVNOERROR, d.GotoFirst(KVString("ef")));
    EXPECT_TRUE(d == KVRTCursor(de_, 2, 0)); // "e" + "f" across the graphic
    EXPECT_EQ(KVNOERROR, d.GotoFirst('g'));
    EXPECT_TRUE(d == KVRTCursor(fg_, 2, 0));
}

TEST_F(CursorTest, RepeatedSearchesMoveFromMatchToMatch) {
    KVRTContainer top(new KVRTContainerBody(0));
    KVStylizedText one(KVString("Caf\u00e9 and cafe")), two(KVString(" and CAF\u00c9"));
    ASSERT_EQ(KVNOERROR, top.AppendChild(one));
    ASSERT_EQ(KVNOERROR, top.AppendChild(two));
    KVStylizedTextBody *a = one.GetStylizedTextBody(), *b = two.GetStylizedTextBody();
    KVRTCursor c(a, 1, 0);
    const KVString cafe("cafe");
    EXPECT_EQ(KVNOERROR, c.GotoFirst(cafe));
    EXPECT_TRUE(c == KVRTCursor(a, 1, 0));
    EXPECT_EQ(KVNOERROR, c.GotoNext(cafe)); // the match at the cursor is not found again
    EXPECT_TRUE(c == KVRTCursor(a, 10, 0));
    EXPECT_EQ(KVNOERROR, c.GotoNext(cafe));
    EXPECT_TRUE(c == KVRTCursor(b, 6, 0));
    EXPECT_EQ(KVWARN_NOT_FOUND, c.GotoNext(cafe));
    EXPECT_EQ(KVNOERROR, c.GotoPrevious(cafe));
    EXPECT_TRUE(c == KVRTCursor(a, 10, 0));
    EXPECT_EQ(KVNOERROR, c.GotoLast(cafe));
    EXPECT_TRUE(c == KVRTCursor(b, 6, 0));
    // Accents count: only the unaccented one.
    EXPECT_EQ(KVNOERROR, c.SetSearchOptions(KVRTSEARCH_ACCENT_SENSITIVE));
    EXPECT_EQ(KVNOERROR, c.GotoFirst(cafe));
    EXPECT_TRUE(c == KVRTCursor(a, 10, 0));
    EXPECT_EQ(KVWARN_NOT_FOUND, c.GotoNext(cafe));
}

TEST_F(CursorTest, EmptyHandlesAndObjectsAround) {
    KVRTCursor empty;
    EXPECT_EQ(0, empty.IsValid());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.GotoFirst(KVRTTYPE_ELEMENT));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { ++empty; }));
    KVRTCursor target = Start();
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, target.Copy(empty));
    EXPECT_TRUE(target == Start());
    EXPECT_EQ(KVNOERROR, empty.GotoObject(KVRTObject(de_)));
    EXPECT_TRUE(empty == KVRTCursor(de_, 1, 0));
    KVRTObject object;
    EXPECT_EQ(KVNOERROR, empty.GetObject(&object));
    EXPECT_EQ(de_, object.GetRTObjectBody());
    EXPECT_EQ(KVNOERROR, empty.GetPreviousObject(&object));
    EXPECT_EQ(abc_, object.GetRTObjectBody());
    EXPECT_EQ(KVWARN_NOT_FOUND, Start().GetPreviousObject(&object)); // nothing before
    EXPECT_TRUE(object.IsNull());
    KVRTCursor afterG{KVRTElement(KVRTObject(graphic_)), 1};
    EXPECT_EQ(KVNOERROR, afterG.GetNextObject(&object));
    EXPECT_EQ(paragraph_, object.GetRTObjectBody()); // records included
    EXPECT_EQ(KVNOERROR, afterG.GetObject(&object));
    EXPECT_EQ(fg_, object.GetRTObjectBody()); // elements only
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { KVRTCursor(de_, 0, 0); }));
}

} // namespace

namespace {

TEST_F(CursorTest, StartAndEndOfEnclosingObjects) {
    KVRTCursor c(de_, 2, 0);
    EXPECT_EQ(KVNOERROR, c.GotoStart(KVRTTYPE_STYLIZEDTEXT));
    EXPECT_TRUE(c == KVRTCursor(de_, 1, 0));
    EXPECT_EQ(KVNOERROR, c.GotoEnd(KVRTTYPE_STYLIZEDTEXT));
    EXPECT_EQ(3u, c.GetOffset()); // after "e"
    EXPECT_EQ(KVNOERROR, c.GotoEnd(KVRTTYPE_CONTAINER));
    EXPECT_TRUE(c.IsAtEnd());
    EXPECT_EQ(KVWARN_NOT_FOUND, c.GotoStart(KVRTTYPE_TOPCONTAINER));
    // An empty run: before and after its character 1.
    KVStylizedText empty(new KVStylizedTextBody(uint16_t(SIG_CD_TEXT)));
    KVRTCursor e(empty.GetStylizedTextBody(), 1, 0);
    EXPECT_EQ(KVNOERROR, e.GotoEnd(KVRTTYPE_STYLIZEDTEXT));
    EXPECT_EQ(2u, e.GetOffset());
    EXPECT_EQ(KVNOERROR, e.GotoStart(KVRTTYPE_STYLIZEDTEXT));
    EXPECT_EQ(1u, e.GetOffset());

    KVRTContainer parent;
    KVRTCursor onGraphic{KVRTElement(KVRTObject(graphic_)), 0};
    EXPECT_EQ(KVNOERROR, onGraphic.GetParentContainer(KVRTTYPE_CONTAINER, &parent));
    EXPECT_EQ(top_.GetRTObjectBody(), parent.GetRTObjectBody());
    EXPECT_EQ(KVNOERROR, c.GetParentContainer(KVRTTYPE_CONTAINER, &parent)); // a character: its run
    EXPECT_EQ(fg_, parent.GetRTObjectBody());
    KVRTCursor onChar(de_, 1, 0);
    EXPECT_EQ(KVNOERROR, onChar.GetParentContainer(KVRTTYPE_STYLIZEDTEXT, &parent));
    EXPECT_EQ(de_, parent.GetRTObjectBody());
}

TEST_F(CursorTest, NothingGoesRightAfterASubform) {
    constexpr KVRTTYPE kSubform = 55;
    graphic_->SetRTType(kSubform);
    KVRTCursor afterSubform{KVRTElement(KVRTObject(graphic_)), 1};
    KVRTCursor middle(de_, 2, 0);
    for (KVRTTYPE type : {KVRTTYPE_ELEMENT, KVRTTYPE_STYLIZEDTEXT}) {
        EXPECT_EQ(0, afterSubform.IsInsertablePosition(type));
        EXPECT_EQ(1, middle.IsInsertablePosition(type));
        EXPECT_EQ(1, Start().IsInsertablePosition(type));
    }
    KVRTCursor empty;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { empty.IsInsertablePosition(1); }));
}

} // namespace

namespace {

// A run keeps its character count between steps; every change of its text,
// through the run or by writing its record bytes, must be seen by the next
// step.
TEST_F(CursorTest, SteppingFollowsChangesOfTheRunText) {
    EXPECT_EQ(3u, abc_->GetCharacterCount());
    ASSERT_EQ(KVNOERROR, abc_->SetValue(KVString("abcdef"), 0));
    EXPECT_EQ(6u, abc_->GetCharacterCount());
    KVRTCursor c(abc_, 3, 1);
    ++c;
    EXPECT_TRUE(c == KVRTCursor(abc_, 5, 0));
    // "ab" becomes one two-byte character: the record keeps its size.
    const uint8_t accented[] = {0x01, 0xE9};
    const uint32_t before = abc_->GetHeldSize();
    ASSERT_EQ(KVNOERROR, abc_->Write(2, accented, 8, 0));
    ASSERT_EQ(before, abc_->GetHeldSize());
    EXPECT_EQ(5u, abc_->GetCharacterCount());
    KVRTCursor last(abc_, 5, 1);
    ++last;
    EXPECT_TRUE(last == KVRTCursor(de_, 2, 0));
}

// Children are found from the last position found outwards: any order of
// questions, and removals and insertions between them, give the true
// positions.
TEST_F(CursorTest, ChildrenAreFoundWhereverTheyMove) {
    const KVRTBaseContainerBody *body = static_cast<const KVRTBaseContainerBody *>(top_.GetRTObjectBody());
    const KVRTObjectBody *children[] = {abc_, de_, graphic_, paragraph_, fg_};
    for (int i : {4, 0, 3, 3, 1, 2, 4, 0})
        EXPECT_EQ(i, body->FindChild(children[i]));
    KVRTObject keep(graphic_);
    ASSERT_EQ(KVNOERROR, top_.GetRTContainerBody()->RemoveChild(graphic_));
    EXPECT_EQ(-1, body->FindChild(graphic_));
    EXPECT_EQ(3, body->FindChild(fg_));
    EXPECT_EQ(0, body->FindChild(abc_));
    ASSERT_EQ(KVNOERROR, top_.GetRTContainerBody()->InsertChild(0, graphic_));
    for (int i : {3, 4, 0, 1, 2})
        EXPECT_EQ(
            i, body->FindChild(std::vector<const KVRTObjectBody *>{graphic_, abc_, de_, paragraph_, fg_}[i]));
}

} // namespace

namespace {

// A text search of a cursor reaches matches anywhere in a long text (the
// runs hold far more than one string can).
TEST_F(CursorTest, TextSearchesReachTheEndOfALongText) {
    KVRichText rt;
    const std::string paragraph(1000, 'a');
    ASSERT_EQ(KVNOERROR, rt.Append(KVString(paragraph.c_str()), 1));
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(KVNOERROR, rt.Append(KVString(("\n" + paragraph).c_str()), 1));
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("\nNeedle"), 1));
    KVRTCursor c;
    ASSERT_EQ(KVNOERROR, c.GotoStart(rt.GetRTContainer()));
    ASSERT_EQ(KVNOERROR, c.GotoFirst(KVString("needle")));
    KVRTChar at;
    ASSERT_EQ(KVNOERROR, c.GetRTElement(&at));
    KVString text;
    ASSERT_EQ(KVNOERROR, at.GetStylizedTextBody()->GetText(&text));
    EXPECT_EQ("Needle", Native(text));
    EXPECT_EQ(1u, c.GetOffset());
    ASSERT_EQ(KVNOERROR, c.GotoStart(rt.GetRTContainer()));
    EXPECT_EQ(KVNOERROR, c.GotoNext(KVString("NEEDLE")));
    EXPECT_EQ(KVNOERROR, c.GotoLast(KVString("aan")));
}

} // namespace

namespace {

// The searches compare converted texts, in which a combining mark may be
// gone; the cursor still lands on the run's own character, and searches
// from it start after (before) that character.
TEST_F(CursorTest, TextSearchesLandOnTheRunsOwnCharacters) {
    KVRTContainer top(new KVRTContainerBody(0));
    KVStylizedText run(KVString("e\u0301xe\u0301X \U00010400y"));
    ASSERT_EQ(KVNOERROR, top.AppendChild(run));
    KVStylizedTextBody *body = run.GetStylizedTextBody();
    // Characters: e, mark, x, e, mark, X, blank, U+10400, y.
    struct Map {
        uint32_t options, original, converted;
    } maps[] = {{0, 1, 1},
                {0, 3, 2},
                {0, 6, 4},
                {0, 9, 7},
                {KVRTSEARCH_ACCENT_SENSITIVE, 3, 3},
                {KVRTSEARCH_ACCENT_SENSITIVE, 9, 9}};
    for (const Map &m : maps) {
        EXPECT_EQ(m.converted, KVRTMapSearchOffset(body, m.options, m.original, 1)) << m.original;
        EXPECT_EQ(m.original, KVRTMapSearchOffset(body, m.options, m.converted, 0)) << m.converted;
    }
    KVRTCursor c(body, 1, 0);
    ASSERT_EQ(KVNOERROR, c.GotoFirst(KVString("x")));
    EXPECT_TRUE(c == KVRTCursor(body, 3, 0));
    ASSERT_EQ(KVNOERROR, c.GotoNext(KVString("x")));
    EXPECT_TRUE(c == KVRTCursor(body, 6, 0));
    ASSERT_EQ(KVNOERROR, c.GotoNext(KVString("\U00010428Y")));
    EXPECT_TRUE(c == KVRTCursor(body, 8, 0));
    ASSERT_EQ(KVNOERROR, c.GotoPrevious(KVString("ex")));
    EXPECT_TRUE(c == KVRTCursor(body, 4, 0));
    ASSERT_EQ(KVNOERROR, c.GotoPrevious(KVString("ex")));
    EXPECT_TRUE(c == KVRTCursor(body, 1, 0));
    EXPECT_EQ(KVWARN_NOT_FOUND, c.GotoPrevious(KVString("ex")));
}

} // namespace
