// Selection checks of containers: which ranges and objects may be taken as
// a selection, what the selection record then holds, and how the split
// option cuts the text runs at the ends of a range.
#include <gtest/gtest.h>

#include <string>

#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrtelem.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvtest.h"
#include "testutil.h"

namespace {

using kvtest::ThrownBy;

// Typed gives these numbers to plain bodies, so the selection checks treat a bare container as a
// section, table or cell.
constexpr KVRTTYPE kNewParagraph = 34;
constexpr KVRTTYPE kSection = 33;
constexpr KVRTTYPE kTable = 36;
constexpr KVRTTYPE kCell = 37;

// The cast is unchecked: body must be a text run, which holds for the pieces that a split
// produces.
std::string TextOf(const KVRTObjectBody *body) {
    KVString text;
    EXPECT_EQ(KVNOERROR, static_cast<const KVStylizedTextBody *>(body)->GetText(&text));
    return std::string(static_cast<const char *>(text), text.GetByteLength());
}

// The top container holds: run "abcdefghij", a raw record, run "xyz", a
// section (type 33) holding run "in", and run "end".
class SelectionTest : public kvtest::SessionTest {
protected:
    // The session is set up before any object is built. The raw pointers kept here own nothing;
    // they stay usable while the tree under top_ holds the bodies.
    void SetUp() override {
        kvtest::SessionTest::SetUp();
        top_ = KVRTContainer(new KVRTContainerBody(0));
        top_.GetRTObjectBody()->SetRTType(KVRTTYPE_TOPCONTAINER);
        long_ = Add(top_, new KVStylizedTextBody(KVString("abcdefghij")));
        raw_ = Add(top_, Typed(new KVRTElementBody(0xB3), KVRTTYPE_COMPOSITEDATA));
        xyz_ = Add(top_, new KVStylizedTextBody(KVString("xyz")));
        section_ = KVRTContainer(Add(top_, Typed(new KVRTContainerBody(0), kSection)));
        in_ = Add(section_, new KVStylizedTextBody(KVString("in")));
        end_ = Add(top_, new KVStylizedTextBody(KVString("end")));
    }
    // The handles are released before the base class ends the session, the reverse of the order in
    // SetUp.
    void TearDown() override {
        section_ = KVRTContainer();
        top_ = KVRTContainer();
        kvtest::SessionTest::TearDown();
    }
    // Returns the body it was given, so the type is already set when the result is passed on to
    // Add.
    template <class Body> static Body *Typed(Body *body, KVRTTYPE type) {
        body->SetRTType(type);
        return body;
    }
    // Hands the body to the container through a handle and returns the plain pointer in its own
    // type, for tests to compare with selection results.
    template <class Body> static Body *Add(KVRTContainer &to, Body *body) {
        EXPECT_EQ(KVNOERROR, to.AppendChild(KVRTObject(body)));
        return body;
    }
    // The local handle ends with the call; the returned pointer stays good because the sibling is
    // still held by the tree.
    static KVRTObjectBody *Next(const KVRTObjectBody *body) {
        KVRTObject next;
        body->GetNextSibling(&next);
        return next.GetRTObjectBody();
    }

    KVRTContainer top_, section_;
    KVStylizedTextBody *long_ = nullptr, *xyz_ = nullptr, *in_ = nullptr, *end_ = nullptr;
    KVRTObjectBody *raw_ = nullptr;
};

TEST_F(SelectionTest, ANullHandleThrowsWhateverTheSetting) {
    // With throwing switched off for the thread, an exception here shows that a null handle does
    // not depend on that setting. The calls below go through the four overloads in turn.
    KVSetThrowAllErrorsThread(0);
    KVRTContainer none;
    KVRTSelection selection;
    KVRTCursor c(long_, 1, 0), d(long_, 3, 0);
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { none.IsSelectionValid(c, d, 0, &selection); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { none.IsSelectionValid(c, 2u, 0, &selection); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED,
              ThrownBy([&] { none.IsSelectionValid(c, KVRTTYPE_CONTAINER, &selection); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { none.IsSelectionValid(top_, &selection); }));
}

TEST_F(SelectionTest, AnEmptyOrReversedRangeIsNoSelection) {
    KVRTSelection selection;
    KVRTCursor c(long_, 3, 0), d(long_, 6, 0);
    // The split option is on in both calls, so the unchanged child count at the end shows that the
    // range is judged before any run is cut.
    EXPECT_EQ(0, top_.IsSelectionValid(c, c, 1, &selection));
    EXPECT_EQ(0, top_.IsSelectionValid(d, c, 1, &selection));
    EXPECT_TRUE(selection.First.IsNull() && selection.CommonAncestor.IsNull());
    // A bad range is answered with 0, but a missing selection record is an error by the caller and
    // throws, even for the good range from 3 to 6.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { top_.IsSelectionValid(c, d, 0, nullptr); }));
    EXPECT_EQ(5u, top_.GetChildCount()); // nothing was split
}

TEST_F(SelectionTest, WithoutSplitTheEndsStandOnCharactersOfOneRun) {
    KVRTSelection selection;
    // Offsets count from 1 and the end cursor stands on the first character not taken. Last is
    // therefore 6, and Following is the end position 7 itself.
    KVRTCursor c(long_, 3, 0), d(long_, 7, 0); // characters 3 to 6
    ASSERT_EQ(1, top_.IsSelectionValid(c, d, 0, &selection));
    EXPECT_EQ(long_, selection.First.GetRTObjectBody());
    EXPECT_EQ(3u, selection.First.GetNormalizedOffset());
    EXPECT_EQ(6u, selection.Last.GetNormalizedOffset());
    EXPECT_EQ(7u, selection.Following.GetNormalizedOffset());
    EXPECT_EQ(long_, selection.CommonAncestor.GetRTObjectBody());
    // The common ancestor is the run as a whole, so it carries no character offset.
    EXPECT_FALSE(selection.CommonAncestor.HasOffset());
    EXPECT_EQ(5u, top_.GetChildCount());
}

TEST_F(SelectionTest, SplittingCutsTheRunIntoThreeAtTheEnds) {
    KVRTSelection selection;
    KVRTCursor c(long_, 3, 0), d(long_, 7, 0);
    ASSERT_EQ(1, top_.IsSelectionValid(c, d, 1, &selection));
    // long_ keeps the head of the text and the two new runs follow it as siblings, which is why
    // the pieces are reached with Next.
    KVRTObjectBody *middle = Next(long_), *rest = Next(middle);
    EXPECT_EQ("ab", TextOf(long_));
    EXPECT_EQ("cdef", TextOf(middle));
    EXPECT_EQ("ghij", TextOf(rest));
    EXPECT_EQ(middle, selection.First.GetRTObjectBody());
    // Offsets are now relative to the new run: old characters 3 to 6 are 1 to 4 of "cdef", and
    // Following is the first character of "ghij".
    EXPECT_EQ(1u, selection.First.GetNormalizedOffset());
    EXPECT_EQ(middle, selection.Last.GetRTObjectBody());
    EXPECT_EQ(4u, selection.Last.GetNormalizedOffset());
    EXPECT_EQ(rest, selection.Following.GetRTObjectBody());
    EXPECT_EQ(1u, selection.Following.GetNormalizedOffset());
    EXPECT_EQ(middle, selection.CommonAncestor.GetRTObjectBody());
    // The cursors moved with their characters.
    EXPECT_EQ(middle, c.GetRTCursorBody()->GetElement().GetRTObjectBody());
}

TEST_F(SelectionTest, RawRecordsGoOnlyWithTheWholeItemOrAlone) {
    KVRTSelection selection;
    // The last argument 1 places the cursor behind character 3 of "end", which makes it the end of
    // the whole container.
    KVRTCursor start(long_, 1, 0), end(end_, 3, 1);
    ASSERT_TRUE(start.IsAtStart() && end.IsAtEnd());
    ASSERT_EQ(1, top_.IsSelectionValid(start, end, 0, &selection));
    EXPECT_EQ(long_, selection.First.GetRTObjectBody());
    EXPECT_EQ(end_, selection.Last.GetRTObjectBody());
    // Nothing comes after the last run, so Following stays null.
    EXPECT_TRUE(selection.Following.IsNull());
    EXPECT_EQ(top_.GetRTObjectBody(), selection.CommonAncestor.GetRTObjectBody());

    KVRTSelection later;
    // Leaving out just the "a" makes the range partial, and the raw record between the runs then
    // rules it out.
    EXPECT_EQ(0, top_.IsSelectionValid(start + 1, end, 0, &later));
    EXPECT_TRUE(later.First.IsNull());

    // The raw record alone: from before it to after it.
    KVRTElement raw{KVRTObject(raw_)};
    KVRTSelection alone;
    ASSERT_EQ(1, top_.IsSelectionValid(KVRTCursor(raw, 0), KVRTCursor(raw, 1), 0, &alone));
    EXPECT_EQ(raw_, alone.First.GetRTObjectBody());
    EXPECT_EQ(raw_, alone.Last.GetRTObjectBody());
}

TEST_F(SelectionTest, ACountedRangeEndsThatManyPositionsOn) {
    KVRTSelection counted, explicitEnd;
    KVRTCursor c(long_, 2, 0);
    // Three positions from offset 2 cover "bcd", so Last is 4. The explicit end c + 3 stands on 5,
    // the first position not taken.
    ASSERT_EQ(1, top_.IsSelectionValid(c, 3u, 0, &counted));
    ASSERT_EQ(1, top_.IsSelectionValid(c, c + 3, 0, &explicitEnd));
    EXPECT_EQ(2u, counted.First.GetNormalizedOffset());
    EXPECT_EQ(4u, counted.Last.GetNormalizedOffset());
    EXPECT_TRUE(counted.Last == explicitEnd.Last);
}

TEST_F(SelectionTest, ARangeAcrossASectionHasTheTopAsAncestor) {
    KVRTSelection selection;
    // The range takes "yz", passes into the section and ends before the "n", so its last character
    // is number 1 of "in".
    KVRTCursor c(xyz_, 2, 0), d(in_, 2, 0);
    ASSERT_EQ(1, top_.IsSelectionValid(c, d, 0, &selection));
    EXPECT_EQ(xyz_, selection.First.GetRTObjectBody());
    EXPECT_EQ(in_, selection.Last.GetRTObjectBody());
    EXPECT_EQ(1u, selection.Last.GetNormalizedOffset());
    EXPECT_EQ(top_.GetRTObjectBody(), selection.CommonAncestor.GetRTObjectBody());
    // Asked of the section, the range starts outside it.
    KVRTSelection inner;
    // The end lies inside the section but the start does not, and one end outside is enough for a
    // refusal.
    EXPECT_EQ(0, section_.IsSelectionValid(c, d, 0, &inner));
}

TEST_F(SelectionTest, WholeObjectsAndTheContainerOfAType) {
    KVRTSelection run;
    ASSERT_EQ(1, top_.IsSelectionValid(KVRTObject(long_), &run));
    EXPECT_EQ(1u, run.First.GetNormalizedOffset());
    EXPECT_EQ(10u, run.Last.GetNormalizedOffset());
    EXPECT_EQ(long_, run.CommonAncestor.GetRTObjectBody());
    EXPECT_EQ(raw_, run.Following.GetRTObjectBody());

    KVRTSelection empty;
    // Appended behind "in", the empty run is also the section's last descendant, which the section
    // check below relies on.
    KVStylizedTextBody *none = Add(section_, new KVStylizedTextBody(KVString()));
    ASSERT_EQ(1, top_.IsSelectionValid(KVRTObject(none), &empty));
    EXPECT_EQ(none, empty.First.GetRTObjectBody());
    // An empty run has no character to stand on, so First names the run without an offset.
    EXPECT_FALSE(empty.First.HasOffset());

    // The section around a cursor: its first and last descendants.
    KVRTSelection section;
    ASSERT_EQ(1, top_.IsSelectionValid(KVRTCursor(in_, 2, 0), kSection, &section));
    EXPECT_EQ(in_, section.First.GetRTObjectBody());
    EXPECT_EQ(none, section.Last.GetRTObjectBody());
    EXPECT_EQ(section_.GetRTObjectBody(), section.CommonAncestor.GetRTObjectBody());
    EXPECT_EQ(end_, section.Following.GetRTObjectBody());
    KVRTSelection nothing;
    // The run hangs directly under the top container, so there is no section around the cursor to
    // select.
    EXPECT_EQ(0, top_.IsSelectionValid(KVRTCursor(long_, 2, 0), kSection, &nothing));

    // A plain record answers for itself and leaves Following alone.
    KVRTObject record(new KVRTObjectBody(0x81));
    KVRTSelection plain;
    // Filled in beforehand so that the check can tell a value left alone from one that was reset
    // to null.
    plain.Following = KVRTObject(end_);
    ASSERT_EQ(1, record.GetRTObjectBody()->IsSelectionValid(record, &plain));
    EXPECT_TRUE(plain.First == record && plain.Last == record && plain.CommonAncestor == record);
    EXPECT_EQ(end_, plain.Following.GetRTObjectBody());
}

TEST_F(SelectionTest, AClosedContainerRefusesEveryCheck) {
    KVRTContainer closed(new KVRTContainerBody(0));
    closed.GetRTObjectBody()->Close();
    KVRTSelection selection;
    // The cursors stand in another, open tree. The exception shows that the closed state is
    // checked before the range is, which would otherwise just be answered with 0.
    KVRTCursor c(long_, 1, 0), d(long_, 3, 0);
    EXPECT_EQ(KVERR_OBJECT_CLOSED, ThrownBy([&] { closed.IsSelectionValid(c, d, 0, &selection); }));
    EXPECT_EQ(KVERR_OBJECT_CLOSED, ThrownBy([&] { closed.IsSelectionValid(KVRTObject(long_), &selection); }));
}

// A table after a new-paragraph record, its cell holding "cell", then the
// run "tail".
class TableSelectionTest : public SelectionTest {
protected:
    // The new-paragraph record goes in directly before the table and the run "tail" directly after
    // it; the whole-table checks depend on both neighbours.
    void SetUp() override {
        SelectionTest::SetUp();
        paragraph_ = Add(top_, Typed(new KVRTObjectBody(0x81), kNewParagraph));
        table_ = KVRTContainer(Add(top_, Typed(new KVRTContainerBody(0), kTable)));
        cell_ = KVRTContainer(Add(table_, Typed(new KVRTContainerBody(0), kCell)));
        cellText_ = Add(cell_, new KVStylizedTextBody(KVString("cell")));
        tail_ = Add(top_, new KVStylizedTextBody(KVString("tail")));
    }
    // Cell and table handles go first, then the base class releases the top container and ends the
    // session.
    void TearDown() override {
        cell_ = KVRTContainer();
        table_ = KVRTContainer();
        SelectionTest::TearDown();
    }
    KVRTContainer table_, cell_;
    KVRTObjectBody *paragraph_ = nullptr;
    KVStylizedTextBody *cellText_ = nullptr, *tail_ = nullptr;
};

TEST_F(TableSelectionTest, ATableIsEnteredOrLeftOnlyWhole) {
    KVRTSelection inside, partial, whole;
    EXPECT_EQ(1, top_.IsSelectionValid(KVRTCursor(cellText_, 2, 0), KVRTCursor(cellText_, 4, 0), 0, &inside));
    EXPECT_EQ(cellText_, inside.CommonAncestor.GetRTObjectBody());
    // Starts at the "e" of "cell" and ends beyond the table, which would take only part of the
    // cell, so it is refused.
    EXPECT_EQ(0, top_.IsSelectionValid(KVRTCursor(cellText_, 2, 0), KVRTCursor(tail_, 2, 0), 0, &partial));
    // Offset 1 is the very start of the table's content, so the table is covered whole. First then
    // moves back out of the cell to the new-paragraph record.
    ASSERT_EQ(1, top_.IsSelectionValid(KVRTCursor(cellText_, 1, 0), KVRTCursor(tail_, 2, 0), 0, &whole));
    EXPECT_EQ(paragraph_, whole.First.GetRTObjectBody());
    EXPECT_EQ(tail_, whole.Last.GetRTObjectBody());
}

TEST_F(TableSelectionTest, AWholeTableRunsFromItsParagraphToTheRunAfterIt) {
    KVRTSelection table, cell;
    ASSERT_EQ(1, top_.IsSelectionValid(static_cast<const KVRTObject &>(table_), &table));
    EXPECT_EQ(paragraph_, table.First.GetRTObjectBody());
    // The run after the table belongs to the selection as Last; for a plain run, the next sibling
    // was reported as Following instead.
    EXPECT_EQ(tail_, table.Last.GetRTObjectBody());
    EXPECT_EQ(top_.GetRTObjectBody(), table.CommonAncestor.GetRTObjectBody());
    // A cell by itself cannot be selected as an object; the answer is 0, not an exception.
    EXPECT_EQ(0, top_.IsSelectionValid(static_cast<const KVRTObject &>(cell_), &cell));

    // Without the new paragraph before it the tree is damaged.
    KVRTObject(paragraph_).RemoveThis();
    // With the record removed, the run "end" stands before the table. That is reported as a
    // damaged tree by an exception, not as an ordinary refusal.
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED,
              ThrownBy([&] { top_.IsSelectionValid(static_cast<const KVRTObject &>(table_), &table); }));
}

} // namespace
