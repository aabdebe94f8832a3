// Objects the insertion path refuses: nothing that must not nest in a
// hotspot goes into one, a table cell is no object to insert, and a
// refused call leaves the rich text as it was. Tables that go in take the
// signatures of where they stand, also without sibling records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../notes/notes_fixture.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/hotspots/kvbutton.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/hotspots/kvrsclnk.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/objects/kvrthots.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvapi/richtext/tables/kvrttabl.h"
#include "kvapi/richtext/tables/kvsectio.h"

namespace {

using notetest::NotesTest;

// The whole tree, one entry per object: its type, and a run's text.
void Walk(const KVRTObjectBody *body, std::string *out) {
    *out += std::to_string(body->GetType());
    if (KVRTIsTextRun(body))
        *out += "'" + KVRTGetRunString(body) + "'";
    *out += " ";
    if (!body->IsBaseContainer())
        return;
    const auto *container = static_cast<const KVRTBaseContainerBody *>(body);
    *out += "( ";
    for (uint32_t i = 0; i < container->GetChildCount(); ++i)
        Walk(container->GetChild(i), out);
    *out += ") ";
}

std::string Tree(KVRichText &rt) {
    std::string out;
    Walk(rt.GetRTContainer().GetRTObjectBody(), &out);
    return out;
}

class InsertRefusalTest : public NotesTest {
protected:
    void TearDown() override {
        note_ = KVNote();
        NotesTest::TearDown();
    }
    // A note's body "see docs here" with a hotspot of the kind around
    // "docs".
    KVRichText WithHotspot(const char *kind) {
        note_ = NewNote();
        KVRichText rt;
        EXPECT_EQ(KVNOERROR, note_.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
        EXPECT_EQ(KVNOERROR, rt.Append(KVString("see docs here"), 0));
        KVRTCursor start, end;
        EXPECT_EQ(KVNOERROR, rt.GetCursor(&start));
        EXPECT_EQ(KVNOERROR, start.GotoFirst(KVString("docs")));
        end = start + 4;
        if (std::string(kind) == "url")
            EXPECT_EQ(KVNOERROR, rt.CreateURLLink(KVString("http://site/"), &start, &end, nullptr));
        else
            EXPECT_EQ(KVNOERROR, rt.GetRTContainer().GetRTContainerBody()->CreateTextPopup(
                                     KVString("tip"), &start, &end, nullptr));
        return rt;
    }
    // A cursor on character 2 of the hotspot's text.
    static KVRTCursor InsideHotspot(KVRichText &rt) {
        KVRTObject hotspot;
        EXPECT_EQ(KVNOERROR,
                  rt.GetRTContainer().GetRTBaseContainerBody()->FindFirst(KVRTTYPE_HOTSPOT, hotspot));
        KVRTObject run;
        EXPECT_EQ(KVNOERROR, static_cast<KVRTBaseContainerBody *>(hotspot.GetRTObjectBody())
                                 ->FindFirst(KVRTTYPE_STYLIZED_TEXT, run));
        return KVRTCursor(static_cast<KVStylizedTextBody *>(run.GetRTObjectBody()), 2, 0);
    }
    KVNote note_;
};

// Inside a URL link or a text pop-up no table, hotspot, button or section
// goes in, whichever road it takes; the tree stays as it was.
TEST_F(InsertRefusalTest, NothingThatMayNotNestGoesIntoAHotspot) {
    for (const char *kind : {"url", "popup"}) {
        SCOPED_TRACE(kind);
        // Objects made in a scratch rich text, inserted as copies.
        KVRichText scratch;
        ASSERT_EQ(KVNOERROR, scratch.Append(KVString("a section text"), 0));
        KVRTCursor from, to;
        ASSERT_EQ(KVNOERROR, scratch.GetCursor(&from));
        ASSERT_EQ(KVNOERROR, scratch.GetEndCursor(&to));
        KVSection section;
        ASSERT_EQ(KVNOERROR, scratch.GetRTContainer().GetRTContainerBody()->CreateStringSection(
                                 KVString("title"), &from, &to, &section, 0));
        KVButton button;
        ASSERT_EQ(KVNOERROR, scratch.CreateButton(KVString("Press"), KVFormula("1"), nullptr, &button));
        KVTextPopup popup;
        KVRichText other;
        ASSERT_EQ(KVNOERROR, other.Append(KVString("pop"), 0));
        KVRTCursor a, b;
        ASSERT_EQ(KVNOERROR, other.GetCursor(&a));
        ASSERT_EQ(KVNOERROR, other.GetEndCursor(&b));
        ASSERT_EQ(KVNOERROR, other.GetRTContainer().GetRTContainerBody()->CreateTextPopup(KVString("t"), &a,
                                                                                          &b, &popup));
        struct Case {
            const char *what;
            const KVRTObject object;
        } cases[] = {{"table", KVTable(1, 2)}, {"section", section}, {"button", button}, {"hotspot", popup}};

        KVRichText rt = WithHotspot(kind);
        const std::string before = Tree(rt);
        KVRTContainer top = rt.GetRTContainer();
        KVRTCursor at = InsideHotspot(rt);
        EXPECT_EQ(KVERR_INVALID_HOT_REGION, rt.CreateTable(1, 1, &at, nullptr));
        EXPECT_EQ(before, Tree(rt));
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            KVRTCursor cursor = InsideHotspot(rt);
            EXPECT_EQ(KVERR_INVALID_HOT_REGION, top.Insert(c.object, &cursor, nullptr));
            EXPECT_EQ(before, Tree(rt));
        }
        // A rich text holding a table does not go in either.
        KVRichText holding;
        ASSERT_EQ(KVNOERROR, holding.Append(KVString("x"), 0));
        ASSERT_EQ(KVNOERROR, holding.CreateTable(1, 1, nullptr, nullptr));
        KVRTCursor cursor = InsideHotspot(rt);
        EXPECT_EQ(KVERR_INVALID_HOT_REGION, top.Insert(holding, &cursor));
        EXPECT_EQ(before, Tree(rt));
        // Plain text still may.
        cursor = InsideHotspot(rt);
        EXPECT_EQ(KVNOERROR,
                  top.Insert(KVRTObject(KVRTNewTextRun("zz", 2, KVRT_DEFAULT_FONTID)), &cursor, nullptr));
        KVString text;
        ASSERT_EQ(KVNOERROR, rt.GetText(&text, nullptr));
        EXPECT_EQ("see dzzocs here", std::string(text.GetTextPtr()));
        // So may a rich text holding only text.
        KVRichText plain;
        ASSERT_EQ(KVNOERROR, plain.Append(KVString("yy"), 0));
        cursor = InsideHotspot(rt);
        EXPECT_EQ(KVNOERROR, top.Insert(plain, &cursor));
        ASSERT_EQ(KVNOERROR, rt.GetText(&text, nullptr));
        EXPECT_NE(std::string::npos, std::string(text.GetTextPtr()).find("yy"));
    }
}

// A table cell is no object to insert: refused, and the item reads back
// with its text unchanged.
TEST_F(InsertRefusalTest, ATableCellIsRefusedAsAnObject) {
    note_ = NewNote();
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, note_.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("abc"), 0));
    KVTable table;
    ASSERT_EQ(KVNOERROR, rt.CreateTable(1, 1, nullptr, &table));
    KVTableCell cell = table(0, 0);
    KVRTCursor in;
    ASSERT_EQ(KVNOERROR, cell.GetEndCursor(&in));
    ASSERT_EQ(KVNOERROR, cell.Insert(KVString("cell text"), &in, 0));
    const std::string before = Tree(rt);
    KVRTCursor at;
    ASSERT_EQ(KVNOERROR, rt.GetCursor(&at));
    ASSERT_EQ(KVNOERROR, at.GotoFirst(KVString("bc")));
    KVRTContainer top = rt.GetRTContainer();
    EXPECT_EQ(KVERR_INVALID_SELECTION, top.Insert(cell, &at, nullptr));
    EXPECT_EQ(KVERR_INVALID_SELECTION, top.Append(cell, 1, nullptr));
    EXPECT_EQ(before, Tree(rt));
    ASSERT_EQ(KVNOERROR, rt.Save("Body"));
    ASSERT_EQ(KVNOERROR, note_.Save());
    const NOTEID id = note_.GetNoteID();
    rt = KVRichText();
    note_ = OpenNote(id);
    KVItem item;
    ASSERT_EQ(KVNOERROR, note_.GetItem(KVString("Body"), &item));
    KVRichText back(item);
    KVString text;
    ASSERT_EQ(KVNOERROR, back.GetText(&text, nullptr));
    EXPECT_EQ(0u, std::string(text.GetTextPtr()).find("abc"));
    EXPECT_NE(std::string::npos, std::string(text.GetTextPtr()).find("cell text"));
}

// A table inserted into a cell takes the nested signatures and one inserted
// outside any cell the top-level ones, with or without sibling records.
TEST_F(InsertRefusalTest, InsertedTablesTakeTheSignaturesOfWhereTheyStand) {
    struct Case {
        int inCell;
        int siblings;
        uint16_t begin, cell, end;
    } cases[] = {{1, 0, 0xCF, 0xD0, 0xD1},
                 {1, 1, 0xCF, 0xD0, 0xD1},
                 {0, 0, 0xA3, 0xA4, 0xA5},
                 {0, 1, 0xA3, 0xA4, 0xA5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.inCell) + " " + std::to_string(c.siblings));
        KVRichText rt;
        ASSERT_EQ(KVNOERROR, rt.Append(KVString("x"), 0));
        KVTable outer;
        ASSERT_EQ(KVNOERROR, rt.CreateTable(1, 1, nullptr, &outer));
        // The table to insert stood in a cell before: nested signatures.
        KVTable made;
        KVTableCell home = outer(0, 0);
        KVRTCursor end;
        ASSERT_EQ(KVNOERROR, home.GetEndCursor(&end));
        ASSERT_EQ(KVNOERROR, home.CreateTable(1, 2, &end, &made));
        KVRTObject copy;
        ASSERT_EQ(KVNOERROR, copy.Copy(made));
        if (!c.inCell) {
            // ... or top-level ones, for the table copied into a cell.
            CDTABLEBEGIN begin = {};
            ASSERT_EQ(KVNOERROR, made.GetCDTableBegin(&begin));
            ASSERT_EQ(0xCF, begin.Header.Signature);
        }
        KVRTContainerBody *into = c.inCell ? static_cast<KVRTContainerBody *>(outer(0, 0).GetTableCellBody())
                                           : rt.GetRTContainer().GetRTContainerBody();
        KVRTObject placed;
        ASSERT_EQ(KVNOERROR, into->InsertObject(copy, 1, 1, c.siblings, nullptr, &placed));
        KVTable table(placed);
        CDTABLEBEGIN begin = {};
        ASSERT_EQ(KVNOERROR, table.GetCDTableBegin(&begin));
        EXPECT_EQ(c.begin, begin.Header.Signature);
        CDTABLECELL record = {};
        ASSERT_EQ(KVNOERROR, table(0, 1).GetCDTableCell(&record));
        EXPECT_EQ(c.cell, record.Header.Signature);
        CDTABLEEND last = {};
        ASSERT_EQ(KVNOERROR, table.GetCDTableEnd(&last));
        EXPECT_EQ(c.end, last.Header.Signature);
    }
}

// Only text runs go into a text run; a table, a cell and the container
// answer for every type, an attachment for none.
TEST_F(InsertRefusalTest, EachKindOfContainerAnswersWhatItTakes) {
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("ab"), 0));
    KVTable table;
    ASSERT_EQ(KVNOERROR, rt.CreateTable(1, 1, nullptr, &table));
    KVRTObject run;
    ASSERT_EQ(KVNOERROR,
              rt.GetRTContainer().GetRTBaseContainerBody()->FindFirst(KVRTTYPE_STYLIZED_TEXT, run));
    KVRTContainerBody *runBody = static_cast<KVRTContainerBody *>(run.GetRTObjectBody());
    const KVRTContainerBody *bodies[] = {rt.GetRTContainer().GetRTContainerBody(), table.GetRTContainerBody(),
                                         table(0, 0).GetTableCellBody()};
    auto *attachment = new KVRTAttachmentBody();
    KVRTObject held(attachment);
    for (KVRTTYPE type : {KVRTTYPE_STYLIZED_TEXT, KVRTTYPE_TABLE, KVRTTYPE_TABLECELL, KVRTTYPE_HOTSPOT}) {
        SCOPED_TRACE(type);
        for (const KVRTContainerBody *body : bodies)
            EXPECT_EQ(1, body->IsInsertableType(type));
        EXPECT_EQ(type == KVRTTYPE_STYLIZED_TEXT ? 1 : 0, runBody->IsInsertableType(type));
        EXPECT_EQ(0, attachment->IsInsertableType(type));
    }
    // The run's own refusal comes through the insertion path.
    EXPECT_EQ(KVERR_NOT_INSERTABLE_TYPE, runBody->InsertObject(KVTable(1, 1), 1, 1, 0, nullptr, nullptr));
}

} // namespace
