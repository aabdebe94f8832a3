// A table's own border: its style, colour, the widths of the border and of
// the space inside and outside it, and its drop shadow, kept in the
// border-info record of the table's prefix group.
#include <gtest/gtest.h>

#include <string>

#include "../../records/load/load_fixture.h"
#include "../../rtrecords.h"
#include "folio/ods.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "thrown.h"

namespace {

using namespace rttest;
using loadtest::RichTextLoadTest;

using tablestest::Thrown;

// A stored border: style 2, border widths 3, inside widths 4, outside
// widths 5, a drop shadow 20 wide, colour red.
std::string StoredBorder() {
    // The record's length word says 60. Ten bytes lead up to and include the style, the widths
    // with the shadow fields take 34, and the colour and the ten closing zeros fill the remaining
    // 16. Adding a field here means changing that length as well.
    std::string widths;
    // Each pass writes four equal words, one for each side. The first pass also writes the fields
    // that stand between the border widths and the inside widths: six zero bytes, a word of 1 and
    // the shadow width 20. That gives 18 bytes for the first pass and 8 for each of the others.
    for (uint16_t w : {3, 4, 5})
        widths += w == 3 ? Word(w) + Word(w) + Word(w) + Word(w) + std::string(6, '\0') + Word(1) + Word(20)
                         : Word(w) + Word(w) + Word(w) + Word(w);
    return Word(0xFFFC) + Word(60) + Dword(0) + Word(2) + widths + ColorValue(1, 0xFF, 0, 0) +
           std::string(10, '\0');
}

class TableBorderTest : public RichTextLoadTest {
protected:
    // The handles are let go before the base class tears down, the rich text ahead of the note it
    // came from. Left to the member destructors, they would still hold their objects while the
    // base class cleans up.
    void TearDown() override {
        rt_ = KVRichText();
        note_ = KVNote();
        RichTextLoadTest::TearDown();
    }
    // The prefix goes between the run "x" and the table's begin record, which is where records
    // describing the table are stored. An empty prefix gives a table without a pre-table record.
    // Each call replaces the note and rich text opened before.
    KVTable Open(const std::string &prefix) {
        const std::string stored = Reference(1) + TextRun(0x0A000001, "x") + prefix + TableBegin() +
                                   Cell(0, 0, 1440, 11040) + CellText("a") + TableEnd();
        note_ = OpenNote(StoreBody({stored}));
        rt_ = Body(note_);
        return First();
    }
    KVTable First() {
        KVRTObject found;
        EXPECT_EQ(KVNOERROR, rt_.GetRTContainer().GetRTBaseContainerBody()->FindFirst(KVRTTYPE_TABLE, found));
        return KVTable(found);
    }
    KVTable SavedAndReloaded() {
        EXPECT_EQ(KVNOERROR, rt_.Save("Body"));
        EXPECT_EQ(KVNOERROR, note_.Save());
        // The id is read before note_ is given up, because it is all that remains to find the
        // saved note again. The old rich text is dropped first, so the table returned comes from
        // what was stored and not from objects still in memory.
        const NOTEID id = note_.GetNoteID();
        rt_ = KVRichText();
        note_ = OpenNote(id);
        rt_ = Body(note_);
        return First();
    }
    // The table must already have a pre-table record, since its pointer is used without a test.
    // The drop shadow test calls this only after switching the shadow on.
    static uint32_t PreTableFlags(const KVTable &table) {
        CDPRETABLEBEGIN pre = {};
        EXPECT_EQ(KVNOERROR,
                  table.GetTableBody()->GetPreTableBeginRecord()->ReadODS(ODS_CDPRETABLEBEGIN, &pre, 0, 1));
        return pre.Flags;
    }
    static uint32_t BorderRecords(const KVTable &table) {
        const KVCompositeContainerBody *group = table.GetTableBody()->GetPrefixGroup();
        uint32_t count = 0;
        // A table without a prefix group counts as having no border records: the null test in the
        // loop condition skips the loop and 0 is returned.
        for (uint32_t i = 0; group != nullptr && i < group->GetChildCount(); ++i)
            count += group->GetChild(i)->GetCDSignature() == SIG_CD_BORDERINFO;
        return count;
    }
    KVNote note_;
    KVRichText rt_;
};

// The width operations of the handle, by side and kind; the All setters
// give all four of their kind.
struct Widths {
    // Getters and setters are listed in the same order, top, bottom, left, right, so one index
    // names the same side in both arrays. The tests rely on that when they set a width with
    // set[side] and read it with get[side].
    const char *what;
    uint32_t (KVTable::*get[4])() const;
    KVSTATUS (KVTable::*set[4])(uint32_t);
    KVSTATUS (KVTable::*all)(uint32_t);
};
// The order of the entries matters too. The stored border test expects 3, 4 and 5 for border,
// inside and outside in turn, and the border style test takes entry 0 to be the border widths.
const Widths kWidths[] = {
    {"border",
     {&KVTable::GetTopBorderWidth, &KVTable::GetBottomBorderWidth, &KVTable::GetLeftBorderWidth,
      &KVTable::GetRightBorderWidth},
     {&KVTable::SetTopBorderWidth, &KVTable::SetBottomBorderWidth, &KVTable::SetLeftBorderWidth,
      &KVTable::SetRightBorderWidth},
     &KVTable::SetAllBorderWidths},
    {"inside",
     {&KVTable::GetTopInsideBorderWidth, &KVTable::GetBottomInsideBorderWidth,
      &KVTable::GetLeftInsideBorderWidth, &KVTable::GetRightInsideBorderWidth},
     {&KVTable::SetTopInsideBorderWidth, &KVTable::SetBottomInsideBorderWidth,
      &KVTable::SetLeftInsideBorderWidth, &KVTable::SetRightInsideBorderWidth},
     &KVTable::SetAllInsideBorderWidths},
    {"outside",
     {&KVTable::GetTopOutsideBorderWidth, &KVTable::GetBottomOutsideBorderWidth,
      &KVTable::GetLeftOutsideBorderWidth, &KVTable::GetRightOutsideBorderWidth},
     {&KVTable::SetTopOutsideBorderWidth, &KVTable::SetBottomOutsideBorderWidth,
      &KVTable::SetLeftOutsideBorderWidth, &KVTable::SetRightOutsideBorderWidth},
     &KVTable::SetAllOutsideBorderWidths},
};

TEST_F(TableBorderTest, AStoredBorderIsReadFromItsRecord) {
    KVTable table = Open(Begin(0xFFFB, 1) + PreTable(1, 1, 0x05) + StoredBorder() + End(0xFFFB, 1));
    EXPECT_EQ(2u, table.GetTableBorderStyle());
    EXPECT_TRUE(table.GetDropShadow());
    EXPECT_EQ(20u, table.GetDropShadowWidth());
    EXPECT_EQ(0xFF, table.GetTableBorderColor().GetRedValue());
    // The expected value goes up by one after each kind, matching the stored widths: 3 for the
    // border, 4 inside, 5 outside. Distinct values would show up a getter that reads another
    // kind's words.
    uint32_t expected = 3;
    for (const Widths &w : kWidths) {
        for (auto get : w.get)
            EXPECT_EQ(expected, (table.*get)()) << w.what;
        ++expected;
    }
    // Without a record the border is the default one.
    KVTable plain = Open(PreTable(1, 1));
    EXPECT_EQ(0u, plain.GetTableBorderStyle());
    EXPECT_FALSE(plain.GetDropShadow());
    EXPECT_EQ(0u, plain.GetTopOutsideBorderWidth());
}

TEST_F(TableBorderTest, RecordsAfterAPreTableRecordWithoutBracketsAreTheTablesToo) {
    // Stored without begin and end records, the records that describe the
    // table go into its pre-table group as well, in the order read.
    const std::string data = Word(0xFF5C) + Word(8) + Dword(0x11);
    const std::string flags = Byte(0x62) + Byte(6) + Dword(0x22);
    const std::string image = Word(0xFF5B) + Word(8) + Dword(0x33);
    const std::string prefix =
        PreTable(1, 1, 0x05) + data + StoredBorder() + flags + image + IDNameWith("t1");
    KVTable table = Open(prefix);
    EXPECT_EQ(2u, table.GetTableBorderStyle());
    EXPECT_TRUE(table.GetDropShadow());
    const KVCompositeContainerBody *group = table.GetTableBody()->GetPrefixGroup();
    ASSERT_NE(nullptr, group);
    const struct {
        uint16_t signature;
        KVRTTYPE type;
    } children[] = {{0xFF5C, 103}, {0xFFFC, 92}, {0x62, 104}, {0xFF5B, 105}, {0xFF7A, 81}};
    // The expected children follow the order of the prefix after the pre-table record itself,
    // which is not among the five. The border record stands in the middle, so records are taken
    // into the group both before and after it.
    ASSERT_EQ(5u, group->GetChildCount());
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(children[i].signature, group->GetChild(i)->GetCDSignature()) << i;
        EXPECT_EQ(children[i].type, group->GetChild(i)->GetType()) << i;
    }
    KVHTMLTags tags;
    ASSERT_EQ(KVNOERROR, table.GetHTMLTags(&tags));
    EXPECT_STREQ("t1", static_cast<const char *>(tags.GetIdTag()));
    // Nothing else of the item stands between the run and the table.
    const KVRTBaseContainerBody *top = rt_.GetRTContainer().GetRTBaseContainerBody();
    // The three children are the paragraph reference, the run "x" and the table. A record left
    // outside the group would raise the count.
    ASSERT_EQ(3u, top->GetChildCount());
    EXPECT_EQ(KVRTTYPE_TABLE, top->GetChild(2)->GetType());
    const std::string stored = Reference(1) + TextRun(0x0A000001, "x") + prefix + TableBegin() +
                               Cell(0, 0, 1440, 11040) + CellText("a") + TableEnd();
    // Grouping happens in memory only: the written bytes equal the stored ones, so no begin and
    // end records are added around a group that was read without them.
    EXPECT_EQ(stored, Stream(rt_.GetRichTextBody()));
}

TEST_F(TableBorderTest, APreTableGroupTakesNoRecordAfterItsEndOrAfterOtherRecords) {
    const std::string data = Word(0xFF5C) + Word(8) + Dword(0x11);
    struct Case {
        const char *what;
        std::string prefix;
    } cases[] = {
        {"after the group's end record", Begin(0xFFFB) + PreTable(1, 1) + End(0xFFFB) + data},
        {"after a run", PreTable(1, 1) + TextRun(0x0A000001, "y") + data},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KVTable table = Open(c.prefix);
        const KVRTBaseContainerBody *top = rt_.GetRTContainer().GetRTBaseContainerBody();
        ASSERT_LE(2u, top->GetChildCount());
        // The table is the last child, so the one before it is the record in question. It must
        // stand on its own in the container, because the group was already closed, by its end
        // record in one case and by a run in the other.
        const KVRTObjectBody *beforeTable = top->GetChild(top->GetChildCount() - 2);
        EXPECT_EQ(KVRTTYPE_COMPOSITEDATA, beforeTable->GetType());
        EXPECT_EQ(0xFF5C, beforeTable->GetCDSignature());
        const std::string stored = Reference(1) + TextRun(0x0A000001, "x") + c.prefix + TableBegin() +
                                   Cell(0, 0, 1440, 11040) + CellText("a") + TableEnd();
        EXPECT_EQ(stored, Stream(rt_.GetRichTextBody()));
    }
}

TEST_F(TableBorderTest, EachWidthIsSetOnItsOwnSideAndKindAndSavedInOneRecord) {
    for (const Widths &w : kWidths)
        for (int side = 0; side < 4; ++side) {
            SCOPED_TRACE(std::string(w.what) + " side " + std::to_string(side));
            KVTable table = Open(PreTable(1, 1));
            ASSERT_EQ(KVNOERROR, (table.*w.set[side])(7));
            // All twelve widths are read after one has been set. Only the one with the same kind
            // and side may be 7 and the other eleven stay 0, which would catch a setter wired to a
            // neighbouring field.
            for (const Widths &other : kWidths)
                for (int at = 0; at < 4; ++at)
                    EXPECT_EQ(&other == &w && at == side ? 7u : 0u, (table.*other.get[at])());
            // The widths are stored as 16-bit words, so 65536 is the first value that does not
            // fit; cut down to 16 bits it would become 0. The 7 found after reloading shows that
            // the refused call changed nothing.
            EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, (table.*w.set[side])(65536));
            table = SavedAndReloaded();
            EXPECT_EQ(1u, BorderRecords(table));
            EXPECT_EQ(7u, (table.*w.get[side])());
        }
    for (const Widths &w : kWidths) {
        KVTable table = Open(PreTable(1, 1));
        ASSERT_EQ(KVNOERROR, (table.*w.all)(9));
        for (auto get : w.get)
            EXPECT_EQ(9u, (table.*get)()) << w.what;
    }
}

TEST_F(TableBorderTest, ABorderStyleOnADefaultBorderGivesItWidthsOfOne) {
    KVTable table = Open(PreTable(1, 1));
    // The style is checked before anything is created, so a refused value leaves the table without
    // a border record.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, table.SetTableBorderStyle(9));
    EXPECT_EQ(0u, BorderRecords(table));
    // Setting a style on a table with no border record makes the record and gives all four border
    // sides a width of 1. The inside width stays 0, so only the first kind gets this default.
    ASSERT_EQ(KVNOERROR, table.SetTableBorderStyle(1));
    for (auto get : kWidths[0].get)
        EXPECT_EQ(1u, (table.*get)());
    EXPECT_EQ(0u, table.GetTopInsideBorderWidth());
    ASSERT_EQ(KVNOERROR, table.SetTableBorderColor(KVColor(0x12, 0x34, 0x56)));
    table = SavedAndReloaded();
    EXPECT_EQ(1u, table.GetTableBorderStyle());
    EXPECT_EQ(0x34, table.GetTableBorderColor().GetGreenValue());
    // The record was made once and is rewritten in place.
    ASSERT_EQ(KVNOERROR, table.SetTableBorderStyle(8));
    // The count is still one after a colour change, a save and a second style, so later setters
    // find the record read from the note and do not put another beside it.
    EXPECT_EQ(1u, BorderRecords(table));
    EXPECT_EQ(8u, table.GetTableBorderStyle());
}

TEST_F(TableBorderTest, TheDropShadowTakesItsDefaultWidthAndThePreTableFlag) {
    KVTable table = Open("");
    EXPECT_EQ(nullptr, table.GetTableBody()->GetPreTableBeginRecord());
    // Off on a table without the record creates nothing.
    table.SetDropShadow(0);
    EXPECT_EQ(nullptr, table.GetTableBody()->GetPreTableBeginRecord());
    // Switching the shadow on has to create the pre-table record, as this table was stored without
    // one. Two things then change together: the width becomes 12 and bit 0x04 is set in the
    // pre-table flags.
    table.SetDropShadow(1);
    EXPECT_TRUE(table.GetDropShadow());
    EXPECT_EQ(12u, table.GetDropShadowWidth());
    EXPECT_EQ(0x04u, PreTableFlags(table) & 0x04);
    EXPECT_EQ(KVNOERROR, table.SetDropShadowWidth(96));
    // 96 is the largest width accepted, and the refused 97 leaves it in place. After saving, the
    // width and the flag must both come back, since a shadow needs the two to agree.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, table.SetDropShadowWidth(97));
    EXPECT_EQ(96u, table.GetDropShadowWidth());
    table = SavedAndReloaded();
    EXPECT_TRUE(table.GetDropShadow());
    EXPECT_EQ(96u, table.GetDropShadowWidth());
    EXPECT_EQ(0x04u, PreTableFlags(table) & 0x04);
    table.SetDropShadow(0);
    EXPECT_FALSE(table.GetDropShadow());
    EXPECT_EQ(0u, PreTableFlags(table) & 0x04);
}

TEST_F(TableBorderTest, AnEmptyHandleRefusesEveryBorderOperation) {
    KVTable empty;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([&] { empty.GetDropShadow(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([&] { empty.SetDropShadow(1); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([&] { empty.GetTableBorderColor(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.SetTableBorderStyle(1));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.SetTableBorderColor(KVColor(1, 2, 3)));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.SetDropShadowWidth(1));
    // Members that return a status give it back, while the getters have only a width to return and
    // therefore throw. One getter and the All setter stand for each of the three kinds.
    for (const Widths &w : kWidths) {
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, (empty.*w.all)(1)) << w.what;
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([&] { (empty.*w.get[0])(); })) << w.what;
    }
}

} // namespace
