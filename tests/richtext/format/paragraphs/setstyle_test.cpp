// Paragraph styles applied between cursors: reused or new definitions, their
// companions before the first paragraph, references re-pointed, the search
// for an equal definition and the re-pointing of a range of references.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvtest.h"
#include "para_support.h"

namespace {

using kvtest::ThrownBy;
using Lines = std::vector<std::string>;

// The type the records tests stamp on a plain container with SetRTType, so that the search and the
// re-pointing treat it as a table without a real one being built.
constexpr KVRTTYPE kTable = 36;

// One line per child: "def 1", "hide 2", "name 3", "ref 1", "ref 2/3" (a
// formula reference), "par", "run text", or "[...]" for a nested container.
std::vector<std::string> Describe(const KVRTBaseContainerBody *container) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < container->GetChildCount(); ++i) {
        const KVRTObjectBody *child = container->GetChild(i);
        uint16_t id = 0, source = 0;
        // The kind is read before the checks because two branches need it: the paragraph break is
        // known by kind alone, and the PAB records use it to pick their word.
        const KVRTTYPE kind = KVRTGetParagraphKind(child);
        if (KVRTIsTextRun(child)) {
            out.push_back("run " + KVRTGetRunString(child));
        } else if (kind == KVRTTYPE_NEWPARAGRAPH) {
            out.push_back("par");
        } else if (KVRTGetPABIDs(child, &id, &source)) {
            static const char *names[] = {"ref ", "ref ", "def ", "hide ", "name "};
            // The index relies on the five kinds being numbered in a row from
            // KVRTTYPE_PAB_REFERENCE: reference, formula reference, definition, hide-when, style
            // name. Inserting a kind between them would shift the words, or read past the array.
            std::string line = names[kind - KVRTTYPE_PAB_REFERENCE] + std::to_string(id);
            // Both reference kinds print "ref", so the second ID is what tells them apart: a
            // formula reference with IDs 7 and 8 gives "ref 7/8".
            if (kind == KVRTTYPE_PAB_FORMULA_REFERENCE)
                line += "/" + std::to_string(source);
            out.push_back(line);
        } else if (child->IsBaseContainer()) {
            // The bracket alone makes the size 1, so the comma is left out before the first inner
            // line. A container without children gives "[]".
            std::string inner = "[";
            for (const std::string &line : Describe(static_cast<const KVRTBaseContainerBody *>(child)))
                inner += (inner.size() > 1 ? ", " : "") + line;
            out.push_back(inner + "]");
        } else {
            // A record of no expected kind still gets a line, so a stray one makes a layout
            // comparison fail instead of passing unseen.
            out.push_back("sig " + std::to_string(child->GetCDSignature()));
        }
    }
    return out;
}

// Works on a text of four paragraphs. Tests compare Layout for where the records stand and
// AlignmentAt for what a reader gets through them; a correct layout alone would not show that a
// definition holds the right values.
class SetStyleTest : public kvtest::SessionTest {
protected:
    void SetUp() override {
        kvtest::SessionTest::SetUp();
        // The newlines split the text into one run per paragraph. The text starts with one
        // definition, ID 1, so the first one a test adds is expected to be 2.
        ASSERT_EQ(KVNOERROR, rt_.Append(KVString("one\ntwo\nthree\nfour"), 1));
    }
    void TearDown() override {
        // The member outlives TearDown, so an empty handle is assigned here to let go of the text
        // while the session is still up.
        rt_ = KVRichText();
        kvtest::SessionTest::TearDown();
    }
    KVRTContainerBody *Top() { return rt_.GetRTContainer().GetRTContainerBody(); }
    Lines Layout() { return Describe(Top()); }
    // The text run of the text.
    KVStylizedTextBody *Run(const std::string &text) {
        // Looks at direct children only and compares the whole text. A run that had been split by
        // an operation would therefore not be found.
        for (uint32_t i = 0; i < Top()->GetChildCount(); ++i) {
            auto *run = dynamic_cast<KVStylizedTextBody *>(Top()->GetChild(i));
            if (run != nullptr && KVRTGetRunString(run) == text)
                return run;
        }
        // The function returns a value, so a fatal ASSERT cannot be used here. The failure is
        // recorded and the test goes on.
        ADD_FAILURE() << "no run " << text;
        return nullptr;
    }
    // Offsets count from 1, so the default stands on the first character of the run.
    KVRTCursor At(const std::string &text, uint32_t offset = 1) { return KVRTCursor(Run(text), offset, 0); }
    int AlignmentAt(const std::string &text) {
        // Goes through the lookup of the style in force at the cursor, so a wrong ID in a
        // reference shows up here as a wrong alignment.
        KVParagraphStyle style;
        EXPECT_EQ(KVNOERROR, At(text).GetParagraphStyle(&style));
        return style.GetAlignment();
    }
    // Two styles made with the same alignment are equal, as nothing else is moved from the
    // defaults. The reuse tests depend on that: applying Aligned(2) twice must lead to one
    // definition.
    static KVParagraphStyle Aligned(WORD alignment) {
        KVParagraphStyle style;
        EXPECT_EQ(KVNOERROR, style.SetDefaults());
        EXPECT_EQ(KVNOERROR, style.SetAlignment(alignment));
        return style;
    }

    KVRichText rt_;
};

TEST_F(SetStyleTest, ANewStyleGetsANewDefinitionBeforeTheFirstParagraph) {
    KVParagraphStyle style = Aligned(2);
    // Both cursors stand inside their runs, at offsets 2 and 3, yet the whole paragraphs take the
    // style.
    ASSERT_EQ(KVNOERROR, rt_.GetRTContainer().SetParagraphStyle(At("two", 2), At("three", 3), style));
    // Each paragraph of the range gets its own reference to 2. A reference stays in force until
    // the next one, so "ref 1" has to stand before "four", or that paragraph would take the new
    // style as well.
    EXPECT_EQ((Lines{"def 1", "ref 1", "run one", "par", "def 2", "ref 2", "run two", "par", "ref 2",
                     "run three", "par", "ref 1", "run four"}),
              Layout());
    EXPECT_EQ(0, AlignmentAt("one"));
    EXPECT_EQ(2, AlignmentAt("two"));
    EXPECT_EQ(2, AlignmentAt("three"));
    EXPECT_EQ(0, AlignmentAt("four"));
    // The caller's style is left as it was.
    EXPECT_EQ(0, style.GetParagraphStyleBody()->GetPABDefinitionBody()->GetPABID());
    EXPECT_EQ(2, Top()->GetHighestPABID());
}

TEST_F(SetStyleTest, ADefinitionMadeForACellCarriesTheCellMarkAtOnce) {
    KVTable table;
    ASSERT_EQ(KVNOERROR, rt_.CreateTable(1, 1, nullptr, &table));
    KVTableCell cell = table(0, 0);
    KVRTCursor at;
    ASSERT_EQ(KVNOERROR, cell.GetCursor(&at));
    // The style is applied through the cell, so the new definition lands among the cell's own
    // records, where FindLast looks for it below.
    ASSERT_EQ(KVNOERROR, cell.SetParagraphStyle(at, Aligned(3)));
    KVRTObject definition;
    ASSERT_EQ(KVNOERROR, cell.FindLast(KVRTTYPE_PAB_DEFINITION, &definition));
    // The mask drops the other flags, so the check holds whatever else is set. The mark has to be
    // there without the text being saved or read again first.
    EXPECT_EQ(PABFLAG_DISPLAY_RM, KVPABDefinition(definition).GetCDPABDefinitionFlags() & PABFLAG_DISPLAY_RM);
    EXPECT_EQ(3, KVPABDefinition(definition).GetAlignment());
}

TEST_F(SetStyleTest, AnEqualDefinitionIsReusedAndMovedAheadOnlyWhenItFollows) {
    // Creates definition 2 before "two". The calls that follow have an equal definition to find.
    ASSERT_EQ(KVNOERROR, Top()->SetParagraphStyle(At("two"), Aligned(2)));
    // The cursor form changes only the paragraph of its reference; the
    // definition already stands before it and no ID is taken.
    ASSERT_EQ(KVNOERROR, Top()->SetParagraphStyle(At("four", 2), Aligned(2)));
    // Still 2: a second definition for "four" would have raised it to 3.
    EXPECT_EQ(2, Top()->GetHighestPABID());
    EXPECT_EQ((Lines{"def 1", "ref 1", "run one", "par", "def 2", "ref 2", "run two", "par", "ref 1",
                     "run three", "par", "ref 2", "run four"}),
              Layout());
    // Before the first paragraph it has to move.
    ASSERT_EQ(KVNOERROR, Top()->SetParagraphStyle(At("one"), Aligned(2)));
    // The definition is moved, not copied: one "def 2" remains, now ahead of the reference of
    // "one" that needs it. The references of "two" and "four" are left as they were, since they
    // still come after it.
    EXPECT_EQ((Lines{"def 1", "def 2", "ref 2", "run one", "par", "ref 2", "run two", "par", "ref 1",
                     "run three", "par", "ref 2", "run four"}),
              Layout());
    EXPECT_EQ(2, AlignmentAt("one"));
    EXPECT_EQ(0, AlignmentAt("three"));
}

TEST_F(SetStyleTest, HideWhenAndStyleNameCompanionsFollowTheNewDefinition) {
    KVParagraphStyle hidden = Aligned(1);
    ASSERT_EQ(KVNOERROR, hidden.SetHideIfFormula(KVFormula("Form = \"Memo\"")));
    ASSERT_EQ(KVNOERROR, Top()->SetParagraphStyle(At("two"), hidden));
    KVNamedStyle quote(KVString("Quote"), Aligned(3));
    // Both cursors lie in the same run, so the range covers a single paragraph.
    ASSERT_EQ(KVNOERROR, Top()->SetParagraphStyle(At("three"), At("three", 4), quote));
    // A companion carries the ID of its definition and stands between it and the reference. The
    // hidden style has no name record and the named one no hide-when record, so each definition
    // has one companion.
    EXPECT_EQ((Lines{"def 1", "ref 1", "run one", "par", "def 2", "hide 2", "ref 2", "run two", "par",
                     "def 3", "name 3", "ref 3", "run three", "par", "ref 1", "run four"}),
              Layout());
    KVParagraphStyle back;
    // Reads the style back from the records in the text, so the formula must have been found
    // through ID 2.
    ASSERT_EQ(KVNOERROR, At("two").GetParagraphStyle(&back));
    KVFormula formula;
    ASSERT_EQ(KVNOERROR, back.GetHideIfFormula(&formula));
    EXPECT_EQ("Form = \"Memo\"", std::string(formula.GetText()));
    // A named handle can be filled here only because definition 3 has a style name.
    KVNamedStyle named;
    ASSERT_EQ(KVNOERROR, At("three").GetParagraphStyle(&named));
    EXPECT_EQ("Quote", std::string(named.GetName()));
    EXPECT_EQ(3, named.GetAlignment());
    // Applied again the hidden style is found with its hide-when record.
    ASSERT_EQ(KVNOERROR, Top()->SetParagraphStyle(At("one"), hidden));
    // No definition 4 was made: the search matched definition 2 together with its formula.
    EXPECT_EQ(3, Top()->GetHighestPABID());
    const Lines layout = Layout();
    // Only the first five lines are compared, the part where definition 2 arrives before "one".
    // Its hide-when record must move along with it, still directly behind.
    EXPECT_EQ((Lines{"def 1", "def 2", "hide 2", "ref 2", "run one"}),
              Lines(layout.begin(), layout.begin() + 5));
}

TEST_F(SetStyleTest, ANamedStyleWithAFontGivesItToTheWholeParagraphs) {
    const uint32_t mono12 = 0x0C000004;
    KVNamedStyle quote(KVString("Code"), Aligned(0),
                       KVFontStyle(mono12, static_cast<const KVFontTable *>(nullptr)));
    // The cursors begin and end in the middle of the words, so a font applied only between them
    // would leave letters of "two" and "three" unchanged.
    ASSERT_EQ(KVNOERROR, Top()->SetParagraphStyle(At("two", 2), At("three", 2), quote));
    // Run finds a run by its full text, so this also shows that the word was not split by the font
    // change.
    EXPECT_EQ(mono12, Run("two")->GetStyleFontID());
    EXPECT_EQ(mono12, Run("three")->GetStyleFontID());
    EXPECT_NE(mono12, Run("one")->GetStyleFontID());
    EXPECT_NE(mono12, Run("four")->GetStyleFontID());
}

TEST_F(SetStyleTest, RefusedRangesChangeNothing) {
    // The refusals are to come back as status codes that can be compared.
    KVSetThrowAllErrors(0);
    const Lines before = Layout();
    KVRTContainer top = rt_.GetRTContainer();
    // An empty start cursor, then a null style, then a range whose end lies before its start.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, top.SetParagraphStyle(KVRTCursor(), At("two"), Aligned(1)));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, top.SetParagraphStyle(At("one"), KVParagraphStyle()));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, top.SetParagraphStyle(At("three"), At("one"), Aligned(1)));
    // One end in a nested container.
    KVRTContainer nested(new KVRTContainerBody(0));
    KVRTObject inner(new KVStylizedTextBody(KVString("inner")));
    ASSERT_EQ(KVNOERROR, nested.AppendChild(inner));
    ASSERT_EQ(KVNOERROR, top.AppendChild(nested));
    KVRTCursor inside(static_cast<KVStylizedTextBody *>(inner.GetRTObjectBody()), 1, 0);
    // The two ends must share one container; from "one" to a run inside the nested container is no
    // range of paragraphs.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, top.SetParagraphStyle(At("one"), inside, Aligned(1)));
    // No reference in force inside the nested container.
    EXPECT_EQ(KVERR_RTOBJECT_NOT_IN_CONTAINER, top.SetParagraphStyle(inside, Aligned(1)));
    Lines now = Layout();
    // The layout in before was taken without the nested container. Its line is the last one, so
    // dropping it makes the two comparable.
    now.pop_back();
    EXPECT_EQ(before, now);
    EXPECT_EQ(1, Top()->GetHighestPABID());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRTContainer().SetParagraphStyle(At("one"), Aligned(1)));
    // GetNewPABID returns the ID itself and has no status to give back, so it throws even though
    // throwing was turned off above.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([] { KVRTContainer().GetNewPABID(); }));
}

TEST_F(SetStyleTest, TheContainerHandleForwardsTheStyleOperations) {
    KVRTContainer top = rt_.GetRTContainer();
    // One above the highest ID of the text, which is 1.
    EXPECT_EQ(2, top.GetNewPABID());
    KVParagraphStyle style, adjusted;
    ASSERT_EQ(KVNOERROR, top.FindParagraphStyle(KVRTObject(Run("two")), style));
    ASSERT_EQ(KVNOERROR, top.AdjustParagraphStyle(style, &adjusted));
    EXPECT_TRUE(adjusted == style);
    EXPECT_NE(adjusted.GetParagraphStyleBody(), style.GetParagraphStyleBody()); // a copy
    KVPABDefinition found;
    // The style-name and hide-when results may be null when the caller has no use for them; the
    // definition result may not.
    ASSERT_EQ(KVNOERROR, top.FindSameParagraphStyle(adjusted, &found, nullptr, nullptr));
    // The style read at "two" came from definition 1, so searching for it leads back there.
    EXPECT_EQ(1, found.GetPABID());
}

// A container built record by record for the search and the re-pointing.
class ParagraphRecordsTest : public kvtest::SessionTest {
protected:
    // Bodies need the library started: the container is made once the
    // session is.
    void SetUp() override {
        kvtest::SessionTest::SetUp();
        // Starts empty, so every record and its ID is chosen by the test, including arrangements
        // that applying a style would not easily produce.
        top_ = KVRTContainer(new KVRTContainerBody(0));
    }
    void TearDown() override {
        // The body is null if SetUp failed before making the container. The children are detached
        // first, then the handle is dropped, and the session ends last.
        if (top_.GetRTBaseContainerBody() != nullptr)
            top_.GetRTBaseContainerBody()->RemoveAllChildren();
        top_ = KVRTContainer();
        kvtest::SessionTest::TearDown();
    }
    KVRTContainerBody *Top() { return top_.GetRTContainerBody(); }
    // Definitions from here differ in ID and alignment alone, so alignment decides whether two of
    // them are equal.
    static KVPABDefinition Definition(uint16_t id, WORD alignment) {
        KVPABDefinition definition(id, KVUNITS(2), 0x0100);
        EXPECT_EQ(KVNOERROR, definition.SetAlignment(alignment));
        return definition;
    }
    // A style body built over a definition shares it and sets or clears its hide-when flag. The
    // copy keeps the test's record, which may already be in the tree, from being changed.
    static KVParagraphStyle StyleOf(const KVPABDefinition &definition) {
        KVPABDefinition copy;
        EXPECT_EQ(KVNOERROR, copy.Copy(definition));
        return KVParagraphStyle(new KVParagraphStyleBody(&copy, nullptr));
    }
    KVRTContainer top_;
};

TEST_F(ParagraphRecordsTest, TheFirstEqualDefinitionOutsideTablesIsFound) {
    KVRTContainer table(new KVRTContainerBody(0));
    table.GetRTObjectBody()->SetRTType(kTable);
    // Three definitions have alignment 2. The one in the table comes first, so 4 would be found if
    // tables were searched; 7 stands before 8 and must win.
    KVPABDefinition inTable = Definition(4, 2), plain = Definition(7, 2), later = Definition(8, 2),
                    hidden = Definition(9, 3);
    // The flag is set by hand because the records are joined here without a style body, which
    // would otherwise set it.
    hidden.SetHideIfFormulaFlag(1);
    KVPABHide hide(9, KVFormula("1"));
    ASSERT_EQ(KVNOERROR, table.AppendChild(inTable));
    for (const KVRTObject *child :
         std::initializer_list<const KVRTObject *>{&table, &hidden, &hide, &plain, &later})
        ASSERT_EQ(KVNOERROR, top_.AppendChild(*child));
    KVPABDefinition found;
    KVPABHide foundHide;
    // PAB IDs do not count; the table's definition is passed over.
    ASSERT_EQ(KVNOERROR,
              Top()->FindSameParagraphStyle(StyleOf(Definition(3, 2)), &found, nullptr, &foundHide));
    EXPECT_EQ(7, found.GetPABID());
    // Definition 7 has no hide-when record, so the result stays empty although another definition
    // in the container has one.
    EXPECT_TRUE(foundHide.IsNull());
    // A style with a hide-when formula matches only a definition with an
    // equal hide-when record, which comes back with it.
    KVParagraphStyle withHide = StyleOf(Definition(1, 3));
    ASSERT_EQ(KVNOERROR, withHide.SetHideIfFormula(KVFormula("1")));
    ASSERT_EQ(KVNOERROR, Top()->FindSameParagraphStyle(withHide, &found, nullptr, &foundHide));
    EXPECT_EQ(9, found.GetPABID());
    EXPECT_TRUE(foundHide == hide);
    // Only the formula differs now, "0" against the stored "1", and that is enough to lose the
    // match.
    ASSERT_EQ(KVNOERROR, withHide.SetHideIfFormula(KVFormula("0")));
    EXPECT_EQ(KVWARN_NOT_FOUND, Top()->FindSameParagraphStyle(withHide, &found, nullptr, &foundHide));
    // The handle still held definition 9 from the call before; a failed search must empty it, or
    // the caller would use an old result.
    EXPECT_TRUE(found.IsNull());
    // Only the table holds an equal one.
    EXPECT_EQ(KVWARN_NOT_FOUND,
              Top()->FindSameParagraphStyle(StyleOf(Definition(1, 4)), &found, nullptr, nullptr));
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Top()->FindSameParagraphStyle(withHide, nullptr, nullptr, nullptr));
}

TEST_F(ParagraphRecordsTest, ANamedStyleUpdatesTheDefinitionOfItsNameInPlace) {
    // Definition, name and reference all carry ID 5, as one named style in use. The style searched
    // for below has another alignment, 3 instead of 1.
    KVPABDefinition definition = Definition(5, 1);
    KVPABStyleName name(5, KVString("Quote"));
    KVPABReference reference(5);
    for (const KVRTObject *child : std::initializer_list<const KVRTObject *>{&definition, &name, &reference})
        ASSERT_EQ(KVNOERROR, top_.AppendChild(*child));
    KVPABDefinition found;
    KVPABStyleName foundName;
    // A plain style never matches a definition that has a style name.
    EXPECT_EQ(KVWARN_NOT_FOUND,
              Top()->FindSameParagraphStyle(StyleOf(Definition(1, 1)), &found, &foundName, nullptr));
    KVNamedStyle quote(KVString("Quote"), StyleOf(Definition(1, 3)));
    // For a named style the search is not read-only: the name alone makes the match, and the
    // stored definition then takes over the style's values.
    ASSERT_EQ(KVNOERROR, Top()->FindSameParagraphStyle(quote, &found, &foundName, nullptr));
    EXPECT_TRUE(found == definition);
    // The local handle shares the record in the tree, so the change from 1 to 3 is visible through
    // it.
    EXPECT_EQ(3, definition.GetAlignment());
    // The ID has to stay 5, or the reference in the container would lose its definition.
    EXPECT_EQ(5, definition.GetPABID());
    EXPECT_EQ(5, name.GetPABID());
    EXPECT_EQ(3u, Top()->GetChildCount());
}

TEST_F(ParagraphRecordsTest, ReferencesInsideTablesStayButTheLastIsReset) {
    // [ref 1, table [ref 1], ref 1 formula 1/4, table [ref 1]]
    KVRTContainer table(new KVRTContainerBody(0)), second(new KVRTContainerBody(0));
    table.GetRTObjectBody()->SetRTType(kTable);
    second.GetRTObjectBody()->SetRTType(kTable);
    KVPABReference first(1), inTable(1), last(1);
    KVPABFormulaReference formula(1, 4);
    ASSERT_EQ(KVNOERROR, table.AppendChild(inTable));
    ASSERT_EQ(KVNOERROR, second.AppendChild(last));
    for (const KVRTObject *child :
         std::initializer_list<const KVRTObject *>{&first, &table, &formula, &second})
        ASSERT_EQ(KVNOERROR, top_.AppendChild(*child));
    // The range ends at a reference inside the second table. The first table lies wholly within
    // the range and keeps its 1, while the last reference is changed because it was named as the
    // end.
    ASSERT_EQ(KVNOERROR, Top()->ResetPABReferences(&first, &last, 6, 6));
    // A formula reference given two equal IDs becomes a plain reference.
    EXPECT_EQ((Lines{"ref 6", "[ref 1]", "ref 6", "[ref 6]"}), Describe(Top()));
    // With one reference as both ends, only that one changes. Two different IDs turn the plain
    // reference into a formula reference, the reverse of the step above.
    ASSERT_EQ(KVNOERROR, Top()->ResetPABReferences(&first, &first, 7, 8));
    EXPECT_EQ((Lines{"ref 7/8", "[ref 1]", "ref 6", "[ref 6]"}), Describe(Top()));
    // A null end is a caller's error and raises an assertion instead of a returned status.
    EXPECT_EQ(KVERR_ASSERT_FAILED, ThrownBy([&] { Top()->ResetPABReferences(nullptr, &last, 1, 1); }));
}

// A reference of another tree at either end is refused before anything
// changes: the range would otherwise reach into that tree.
TEST_F(ParagraphRecordsTest, AReferenceOfAnotherTreeIsRefused) {
    KVPABReference first(1), last(1), foreign(2);
    ASSERT_EQ(KVNOERROR, top_.AppendChild(first));
    ASSERT_EQ(KVNOERROR, top_.AppendChild(last));
    KVRTContainer other(new KVRTContainerBody(0));
    ASSERT_EQ(KVNOERROR, other.AppendChild(foreign));
    KVSetThrowAllErrors(0);
    // The foreign reference is tried as the end and then as the start, since a walk from either
    // side could leave the container.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Top()->ResetPABReferences(&first, &foreign, 3, 3));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Top()->ResetPABReferences(&foreign, &last, 3, 3));
    // Both trees are compared: the first reference still reads 1, so the check came before the
    // first change and not in the middle of the walk.
    EXPECT_EQ((Lines{"ref 1", "ref 1"}), Describe(Top()));
    EXPECT_EQ((Lines{"ref 2"}), Describe(other.GetRTBaseContainerBody()));
    // TearDown empties only top_, so the second container is emptied here.
    other.GetRTBaseContainerBody()->RemoveAllChildren();
}

} // namespace
