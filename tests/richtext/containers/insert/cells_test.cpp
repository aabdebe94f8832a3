// Material inserted into a table cell fits the cell: paragraphs hide by no
// formula there, and a reference that names no definition of its own
// material goes on in the cell's paragraph style.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../../notes/notes_fixture.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvapi/richtext/tables/kvrttabl.h"

namespace {

using notetest::NotesTest;

// The paragraph records of a subtree: "hide", "def N (hides)", "ref N".
void Records(const KVRTObjectBody *body, std::vector<std::string> *out) {
    uint16_t id = 0, source = 0;
    if (KVRTGetPABIDs(body, &id, &source)) {
        const KVRTTYPE kind = KVRTGetParagraphKind(body);
        if (kind == KVRTTYPE_PAB_HIDE) {
            out->push_back("hide");
        } else if (kind == KVRTTYPE_PAB_DEFINITION) {
            const auto *definition = dynamic_cast<const KVPABDefinitionBody *>(body);
            const bool hides = definition != nullptr && definition->GetHideIfFormulaFlag();
            out->push_back("def" + std::string(hides ? "-hides" : ""));
        } else {
            out->push_back("ref " + std::to_string(id));
        }
    }
    if (!body->IsBaseContainer())
        return;
    const auto *container = static_cast<const KVRTBaseContainerBody *>(body);
    for (uint32_t i = 0; i < container->GetChildCount(); ++i)
        Records(container->GetChild(i), out);
}

class CellInsertTest : public NotesTest {};

// The cell of a one-cell table made in rt (after the text "x").
KVTableCell OneCell(KVRichText *rt) {
    EXPECT_EQ(KVNOERROR, rt->Append(KVString("x"), 0));
    KVTable table;
    EXPECT_EQ(KVNOERROR, rt->CreateTable(1, 1, nullptr, &table));
    return table(0, 0);
}

// Inserts a copy of the rich text at the end of the cell.
void InsertAtEnd(KVTableCell &cell, const KVRichText &material) {
    KVRTCursor end;
    ASSERT_EQ(KVNOERROR, cell.GetEndCursor(&end));
    ASSERT_EQ(KVNOERROR, cell.Insert(material, &end));
}

TEST_F(CellInsertTest, ParagraphsEnteringACellLoseTheirHideWhenFormula) {
    // A rich text whose only paragraph hides by formula.
    KVRichText hidden;
    ASSERT_EQ(KVNOERROR, hidden.Append(KVString("secret"), 0));
    KVParagraphStyle style;
    ASSERT_EQ(KVNOERROR, style.SetDefaults());
    ASSERT_EQ(KVNOERROR, style.SetHideIfFormula(KVFormula("Form = \"Memo\"")));
    KVRTCursor at;
    ASSERT_EQ(KVNOERROR, hidden.GetCursor(&at));
    ASSERT_EQ(KVNOERROR, hidden.SetParagraphStyle(at, style));
    std::vector<std::string> source;
    Records(hidden.GetRTContainer().GetRTObjectBody(), &source);
    ASSERT_NE(source.end(), std::find(source.begin(), source.end(), "hide"));

    KVRichText rt;
    KVTableCell cell = OneCell(&rt);
    // Into the cell: no hide-when record, no definition that hides.
    ASSERT_NO_FATAL_FAILURE(InsertAtEnd(cell, hidden));
    std::vector<std::string> inCell;
    Records(cell.GetRTObjectBody(), &inCell);
    EXPECT_EQ(inCell.end(), std::find(inCell.begin(), inCell.end(), "hide"));
    EXPECT_EQ(inCell.end(), std::find(inCell.begin(), inCell.end(), "def-hides"));
    KVString text;
    ASSERT_EQ(KVNOERROR, cell.GetRTObjectBody()->GetText(&text));
    EXPECT_EQ("secret", std::string(text.GetTextPtr()));
    // Outside a cell the formula stays.
    KVRTCursor last;
    ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&last));
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer().Insert(hidden, &last));
    std::vector<std::string> all;
    Records(rt.GetRTContainer().GetRTObjectBody(), &all);
    EXPECT_NE(all.end(), std::find(all.begin(), all.end(), "hide"));
}

// A paragraph of inserted rich text keeps the definition that came with it:
// the definition and the reference are separate children of that rich
// text, and the reference still names the definition once both are in the
// cell.
TEST_F(CellInsertTest, AParagraphKeepsTheDefinitionThatCameWithIt) {
    KVRichText styled;
    ASSERT_EQ(KVNOERROR, styled.Append(KVString("first\ncentred"), 1));
    KVParagraphStyle style;
    ASSERT_EQ(KVNOERROR, style.SetDefaults());
    ASSERT_EQ(KVNOERROR, style.SetAlignment(2));
    KVRTCursor at;
    ASSERT_EQ(KVNOERROR, styled.GetEndCursor(&at));
    ASSERT_EQ(KVNOERROR, styled.SetParagraphStyle(at, style));

    KVRichText rt;
    KVTableCell cell = OneCell(&rt);
    ASSERT_NO_FATAL_FAILURE(InsertAtEnd(cell, styled));
    KVRTCursor last;
    ASSERT_EQ(KVNOERROR, cell.GetEndCursor(&last));
    KVParagraphStyle found;
    ASSERT_EQ(KVNOERROR, cell.GetParagraphStyle(last, &found));
    EXPECT_EQ(2u, found.GetAlignment());
}

// A paragraph reference copied alone into a cell names no definition of
// what comes in: it refers to the cell's first paragraph style.
TEST_F(CellInsertTest, AReferenceWithoutItsDefinitionTakesTheCellsStyle) {
    KVRichText rt;
    KVTableCell cell = OneCell(&rt);
    std::vector<std::string> before;
    Records(cell.GetRTObjectBody(), &before);
    ASSERT_FALSE(before.empty());
    const std::string cellReference = *std::find_if(
        before.begin(), before.end(), [](const std::string &s) { return s.compare(0, 4, "ref ") == 0; });
    KVRTCursor end;
    ASSERT_EQ(KVNOERROR, cell.GetEndCursor(&end));
    KVRTObject placed;
    ASSERT_EQ(KVNOERROR, cell.Insert(KVPABReference(250), &end, &placed));
    std::vector<std::string> mine;
    Records(placed.GetRTObjectBody(), &mine);
    EXPECT_EQ(std::vector<std::string>{cellReference}, mine);
}

} // namespace
