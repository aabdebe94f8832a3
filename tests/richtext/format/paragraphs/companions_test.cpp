// Hide-when records, paragraph references, formula references, new
// paragraphs and when a paragraph break may be removed.
#include <gtest/gtest.h>

#include <string>

#include "kvtest.h"
#include "para_support.h"

namespace {

using kvtest::ThrownBy;
using paratest::Saved;
using paratest::Value;
using paratest::Word;

class HideWhenTest : public kvtest::SessionTest {
protected:
    static uint16_t Fixed() { return ODSLength(ODS_CDPABHIDE); }
};

TEST_F(HideWhenTest, NewRecordCarriesPABIDAndCode) {
    KVFormula formula("Status = \"Draft\"");
    const uint32_t code = formula.GetCodeLength();
    KVPABHide hide(5, formula);
    EXPECT_EQ(65u, hide.GetType());
    std::vector<uint8_t> saved = Saved(hide.GetRTObjectBody());
    EXPECT_EQ(SIG_CD_PABHIDE, Word(saved.data(), 0));
    EXPECT_EQ(Fixed() + code, Word(saved.data(), 2));
    EXPECT_EQ(5, Word(saved.data(), 4));
    EXPECT_EQ((Fixed() + code + 1) & ~1u, saved.size());
    EXPECT_EQ(0, std::memcmp(saved.data() + Fixed(), formula.GetCode(), code));
    EXPECT_EQ(5, hide.GetPABID());
    KVFormula back;
    ASSERT_EQ(KVNOERROR, hide.GetHideIfFormula(&back));
    EXPECT_EQ(0, KVStringCompare(formula.GetText(), back.GetText(), 0));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, hide.GetHideIfFormula(nullptr));
}

TEST_F(HideWhenTest, ShorterFormulaShrinksTheRecord) {
    KVPABHide hide(2, KVFormula("@Contains(Subject; \"a rather long piece of text\")"));
    KVFormula shorter("@True");
    ASSERT_EQ(KVNOERROR, hide.SetHideIfFormula(shorter));
    EXPECT_EQ((Fixed() + shorter.GetCodeLength() + 1) & ~1u, hide.GetSize());
    EXPECT_EQ(2, hide.GetPABID());
    KVFormula back;
    ASSERT_EQ(KVNOERROR, hide.GetHideIfFormula(&back));
    EXPECT_EQ(0, KVStringCompare(shorter.GetText(), back.GetText(), 0));
}

TEST_F(HideWhenTest, SamePABIDWritesNothing) {
    KVPABHide hide(4, KVFormula("@True"));
    hide.GetRTObjectBody()->SetDirty(0);
    ASSERT_EQ(KVNOERROR, hide.SetPABID(4));
    EXPECT_FALSE(hide.GetRTObjectBody()->IsDirty());
    ASSERT_EQ(KVNOERROR, hide.SetPABID(6));
    EXPECT_TRUE(hide.GetRTObjectBody()->IsDirty());
    EXPECT_EQ(6, hide.GetPABID());
}

TEST_F(HideWhenTest, EqualityByPABIDAndFormulaText) {
    KVPABHide a(1, KVFormula("Form = \"Memo\"")), b(1, KVFormula("Form = \"Memo\""));
    EXPECT_TRUE(a == b);
    KVPABHide other(2, KVFormula("Form = \"Memo\""));
    EXPECT_FALSE(a == other);
    KVPABHide different(1, KVFormula("Form = \"Note\""));
    EXPECT_FALSE(a == different);
    KVPABHide none;
    EXPECT_TRUE(none == KVRTObject());
    EXPECT_FALSE(none == a);
    EXPECT_FALSE(a == KVRTObject());
    KVRTObject raw(new KVRTElementBody(0x81));
    EXPECT_FALSE(a == raw);
}

TEST_F(HideWhenTest, TypeTestOnAssignmentOnly) {
    KVRTObject raw(new KVRTElementBody(0x81));
    KVPABHide shared(raw); // construction does not test
    EXPECT_EQ(raw.GetBody(), shared.GetBody());
    KVPABHide hide;
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { hide = raw; }));
    EXPECT_TRUE(hide.IsNull());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, hide.SetPABID(1));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { hide.GetPABID(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { KVPABHide bad(1, KVFormula()); }));
}

TEST_F(HideWhenTest, StoredLengthShorterThanTheFixedPartIsCorrupt) {
    std::vector<uint8_t> record(Fixed(), 0);
    paratest::PutWord(&record, 0, SIG_CD_PABHIDE);
    paratest::PutWord(&record, 2, 4);
    KVRTObjectBody *body = new KVRTObjectBody(SIG_CD_PABHIDE, Value(record), 2, Fixed());
    body->SetRTType(65);
    KVPABHide hide(KVRTObject(static_cast<KVRTObjectBody *>(body)));
    KVFormula formula;
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, hide.GetHideIfFormula(&formula));
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, ThrownBy([&] { hide.GetPABID(); }));
}

TEST_F(HideWhenTest, CodeTooLongForTheLengthFieldIsRefused) {
    // A text literal sized so that the code passes 65535 - F bytes.
    KVFormula probe(("\"" + std::string(100, 'x') + "\"").c_str());
    size_t overhead = probe.GetCodeLength() - 100;
    size_t size = 65535 - Fixed() + 4 - overhead;
    KVFormula big(("\"" + std::string(size, 'x') + "\"").c_str());
    ASSERT_GT(big.GetCodeLength(), 65535u - Fixed());
    ASSERT_LE(big.GetCodeLength(), 65535u);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { KVPABHide hide(1, big); }));
    KVPABHide hide(1, KVFormula("@True"));
    const uint32_t before = hide.GetSize();
    EXPECT_EQ(KVERR_INVALID_PARAMETER, hide.SetHideIfFormula(big));
    EXPECT_EQ(before, hide.GetSize());
}

class ReferencesTest : public kvtest::SessionTest {};

TEST_F(ReferencesTest, PlainAndFormulaReferenceRecords) {
    KVPABReference ref(7);
    EXPECT_EQ(62u, ref.GetType());
    EXPECT_EQ((std::vector<uint8_t>{0x83, 4, 7, 0}), Saved(ref.GetRTObjectBody()));
    EXPECT_EQ(7, ref.GetPABID());

    // Different IDs make it a formula reference.
    ASSERT_EQ(KVNOERROR, ref.ResetPABIDs(5, 7));
    EXPECT_EQ(63u, ref.GetType());
    EXPECT_EQ((std::vector<uint8_t>{0xBC, 6, 7, 0, 5, 0}), Saved(ref.GetRTObjectBody()));
    KVPABFormulaReference formula(ref);
    EXPECT_EQ(5, formula.GetPABID());
    EXPECT_EQ(7, formula.GetSourcePABID());
    // Through the plain handle the word at offset 2 is the source PAB ID.
    EXPECT_EQ(7, ref.GetPABID());
    ASSERT_EQ(KVNOERROR, ref.SetPABID(8));
    EXPECT_EQ(8, formula.GetSourcePABID());
    EXPECT_EQ(5, formula.GetPABID());

    // Equal IDs make it a plain reference again.
    ASSERT_EQ(KVNOERROR, formula.ResetPABIDs(5, 5));
    EXPECT_EQ(62u, ref.GetType());
    EXPECT_EQ((std::vector<uint8_t>{0x83, 4, 5, 0}), Saved(ref.GetRTObjectBody()));
}

TEST_F(ReferencesTest, FormulaReferenceRenumbering) {
    KVPABFormulaReference formula(3, 4);
    ASSERT_EQ(KVNOERROR, formula.ResetPABIDs(10, 11));
    EXPECT_EQ(10, formula.GetPABID());
    EXPECT_EQ(11, formula.GetSourcePABID());
    KVPABFormulaReference empty;
    ASSERT_EQ(KVNOERROR, empty.SetPABID(9));
    EXPECT_EQ(9, empty.GetPABID());
    EXPECT_EQ(9, empty.GetSourcePABID());
    KVPABFormulaReference other;
    ASSERT_EQ(KVNOERROR, other.SetSourcePABID(4));
    EXPECT_EQ(4, other.GetPABID());
    EXPECT_EQ(4, other.GetSourcePABID());

    // Equal IDs on an empty formula handle make a plain reference, as they
    // do on a handle that holds one.
    KVPABFormulaReference equal;
    ASSERT_EQ(KVNOERROR, equal.ResetPABIDs(2, 2));
    EXPECT_EQ(62u, equal.GetType());
    EXPECT_EQ((std::vector<uint8_t>{0x83, 4, 2, 0}), Saved(equal.GetRTObjectBody()));
    KVPABReference plain;
    ASSERT_EQ(KVNOERROR, plain.ResetPABIDs(2, 3));
    EXPECT_EQ((std::vector<uint8_t>{0xBC, 6, 3, 0, 2, 0}), Saved(plain.GetRTObjectBody()));
}

TEST_F(ReferencesTest, HandleTypeTests) {
    KVPABFormulaReference formula(1, 2);
    KVPABReference ref;
    ref = formula; // a formula reference is a paragraph reference
    EXPECT_EQ(formula.GetBody(), ref.GetBody());
    KVPABReference plain(3);
    KVPABFormulaReference narrow;
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { narrow = plain; }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { narrow.GetPABID(); }));
    KVNewParagraph paragraph;
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { paragraph = plain; }));
}

TEST_F(ReferencesTest, NewParagraphRecord) {
    KVNewParagraph paragraph;
    ASSERT_EQ(KVNOERROR, paragraph.SetDefaults());
    EXPECT_EQ(34u, paragraph.GetType());
    EXPECT_EQ((std::vector<uint8_t>{0x81, 2}), Saved(paragraph.GetRTObjectBody()));
    KVRTObjectBody *body = paragraph.GetRTObjectBody();
    ASSERT_EQ(KVNOERROR, paragraph.SetDefaults());
    EXPECT_EQ(body, paragraph.GetRTObjectBody());
    EXPECT_EQ((std::vector<uint8_t>{0x81, 2}), Saved(body));
}

// Trees for IsRemovable: containers of the given types holding references
// (R), new paragraphs (N) and tables.
class RemovableTest : public kvtest::SessionTest {
protected:
    KVRTContainer Container(KVRTTYPE type) {
        auto *body = new KVRTContainerBody(0);
        body->SetRTType(type);
        return KVRTContainer(body);
    }
    KVNewParagraph Paragraph() {
        KVNewParagraph paragraph;
        EXPECT_EQ(KVNOERROR, paragraph.SetDefaults());
        return paragraph;
    }
    void Add(KVRTContainer &to, const KVRTObject &child) { ASSERT_EQ(KVNOERROR, to.AppendChild(child)); }
    void TearDown() override {
        for (KVRTContainer &tree : trees_)
            Release(tree.GetRTBaseContainerBody());
        trees_.clear();
        kvtest::SessionTest::TearDown();
    }
    static void Release(KVRTBaseContainerBody *body) {
        for (uint32_t i = 0; i < body->GetChildCount(); ++i)
            if (body->GetChild(i)->IsBaseContainer())
                Release(static_cast<KVRTBaseContainerBody *>(body->GetChild(i)));
        body->RemoveAllChildren();
    }
    std::vector<KVRTContainer> trees_;
};

TEST_F(RemovableTest, BreaksThatStartAParagraphOfTheirOwn) {
    EXPECT_TRUE(KVPABReference().IsRemovable());
    EXPECT_TRUE(KVPABReference(1).IsRemovable()); // in no tree

    KVRTContainer top = Container(6);
    trees_.push_back(top);
    KVPABReference first(1), second(1), afterTable(2), third(3);
    KVRTContainer table = Container(36), cell = Container(37);
    KVPABReference cellFirst(4), cellSecond(4);
    Add(top, first);
    Add(top, Paragraph());
    Add(top, second);
    Add(cell, cellFirst);
    Add(cell, Paragraph());
    Add(cell, cellSecond);
    Add(table, cell);
    Add(top, table);
    Add(top, afterTable);
    EXPECT_FALSE(first.IsRemovable());     // no earlier reference
    EXPECT_TRUE(second.IsRemovable());     // a new paragraph before it
    EXPECT_FALSE(cellFirst.IsRemovable()); // first of its cell
    EXPECT_TRUE(cellSecond.IsRemovable());
    // What lies inside a table before it does not count: its previous
    // reference is second, before the table, so the break stays.
    EXPECT_FALSE(afterTable.IsRemovable());
}

TEST_F(RemovableTest, TablesAndMissingBreaksKeepTheBreak) {
    // A table between the reference and the one before it.
    KVRTContainer top = Container(6);
    trees_.push_back(top);
    KVPABReference first(1), second(2);
    KVRTContainer table = Container(36), cell = Container(37);
    Add(top, first);
    Add(top, Paragraph());
    Add(cell, Paragraph());
    Add(table, cell);
    Add(top, table);
    Add(top, second);
    EXPECT_FALSE(second.IsRemovable());

    // The nearest new paragraph lies before the nearest table.
    KVRTContainer top2 = Container(6);
    trees_.push_back(top2);
    KVPABReference a(1), b(2), c(3);
    KVRTContainer table2 = Container(36), cell2 = Container(37);
    Add(top2, a);
    Add(top2, Paragraph());
    Add(cell2, b);
    Add(table2, cell2);
    Add(top2, table2);
    Add(top2, c);
    EXPECT_FALSE(c.IsRemovable());

    // No new paragraph anywhere before it.
    KVRTContainer top3 = Container(6);
    trees_.push_back(top3);
    KVPABReference x(1), y(2);
    Add(top3, x);
    Add(top3, y);
    EXPECT_FALSE(y.IsRemovable());
}

// A table made by the library holds a new paragraph and a reference in each
// cell: the paragraph right after it still cannot join the one before the
// table, and merging there leaves the break.
TEST_F(RemovableTest, TheParagraphAfterATableKeepsItsBreak) {
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("before"), 0));
    KVTable table;
    ASSERT_EQ(KVNOERROR, rt.CreateTable(1, 2, nullptr, &table));
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("after"), 1));
    KVRTContainerBody *top = rt.GetRTContainer().GetRTContainerBody();
    // The reference that starts the paragraph after the table.
    KVPABReference after;
    bool pastTable = false;
    for (uint32_t i = 0; i < top->GetChildCount() && after.IsNull(); ++i) {
        KVRTObjectBody *child = top->GetChild(i);
        if (child->IsType(36))
            pastTable = true;
        else if (pastTable && child->IsType(62))
            after = KVPABReference(KVRTObject(child));
    }
    ASSERT_FALSE(after.IsNull());
    EXPECT_FALSE(after.IsRemovable());
    const uint32_t children = top->GetChildCount();
    KVRTCursor end;
    ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&end));
    rt.MergePreviousParagraph(&end);
    EXPECT_EQ(children, top->GetChildCount());

    // Without the new paragraph after the table, the nearest one lies in a
    // cell: the break stays too.
    KVRTObject paragraph;
    ASSERT_EQ(KVNOERROR, after.GetPreviousSibling(&paragraph));
    ASSERT_TRUE(paragraph.IsType(KVRTTYPE_NEWPARAGRAPH));
    ASSERT_EQ(KVNOERROR, paragraph.RemoveThis());
    EXPECT_FALSE(after.IsRemovable());
}

} // namespace
