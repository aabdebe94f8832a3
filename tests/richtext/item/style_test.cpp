// The paragraph style in force at an object: assembled from the nearest
// paragraph reference, the definition before it and its hide-when record or
// style name.
#include <gtest/gtest.h>

#include <string>

#include "../../support/kvtest.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/format/kvparagr.h"
#include "kvapi/richtext/format/kvparstl.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"

namespace {

// Writes the bytes from offset 0 as the whole content of an element and only then gives it its
// type. The bytes are the record as stored, so the caller supplies its header too.
KVRTObject Raw(const std::string &bytes, KVRTTYPE type) {
    KVRTObjectBody *body = new KVRTElementBody(0);
    KVRTObject handle(body);
    EXPECT_EQ(KVNOERROR, body->Write(static_cast<uint32_t>(bytes.size()), bytes.data(), 0,
                                     static_cast<uint32_t>(bytes.size())));
    body->SetRTType(type);
    return handle;
}

// Low byte first: 0xFFBB becomes the bytes BB FF, and 14 becomes 0E 00.
std::string Word(uint16_t w) {
    return std::string{static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
}

// A hide-when record (no formula) and a formula reference.
KVRTObject Hide(uint16_t id) {
    // The second word is the length of the whole record: 2 + 2 + 2 bytes of words and 8 zero bytes
    // make 14.
    return Raw(Word(0xFFBB) + Word(14) + Word(id) + std::string(8, '\0'), KVRTTYPE_PAB_HIDE);
}
// Six bytes, which the second byte states. The source ID comes before the definition ID, so (6, 5)
// ends in 06 00 05 00.
KVRTObject FormulaReference(uint16_t source, uint16_t id) {
    return Raw(std::string("\xBC\x06", 2) + Word(source) + Word(id), KVRTTYPE_PAB_FORMULA_REFERENCE);
}
// The flag decides which companion record the style lookup takes: the hide record when set, the
// style name when clear.
KVRTObject Definition(uint16_t id, bool hides) {
    KVPABDefinition definition(id, 2, 0x0100);
    definition.GetPABDefinitionBody()->SetHideIfFormulaFlag(hides ? 1 : 0);
    return definition;
}

class ParagraphStyleTest : public kvtest::SessionTest {
protected:
    // Drops the tree before the base class teardown; left alone, the member would live until the
    // fixture is destroyed, which is later.
    void TearDown() override {
        top = KVRTContainer();
        kvtest::SessionTest::TearDown();
    }
    // A container holding the objects in order; returns the last one.
    KVRTObject Tree(std::initializer_list<KVRTObject> objects) {
        // Each call replaces the tree of the call before, so a test that builds a second one must
        // also take the new run.
        top = KVRTContainer(new KVRTContainerBody(0));
        KVRTObject last;
        for (const KVRTObject &o : objects) {
            // EXPECT, because ASSERT returns without a value and cannot be used in a function that
            // returns one.
            EXPECT_EQ(KVNOERROR, top.AppendChild(o));
            last = o;
        }
        return last;
    }
    static KVRTObject Run() { return KVRTObject(KVRTNewTextRun("x", 1, KVRT_DEFAULT_FONTID)); }
    // Follows the bodies unchecked, so call it only after a lookup has filled the style.
    static uint16_t DefinitionID(const KVParagraphStyle &style) {
        return style.GetParagraphStyleBody()->GetPABDefinitionBody()->GetPABID();
    }
    // Asked for anew at each use, since the pointer belongs to the current tree and Tree()
    // replaces that.
    const KVRTContainerBody *Body() const { return top.GetRTContainerBody(); }
    KVRTContainer top;
};

TEST_F(ParagraphStyleTest, TheDefinitionBeforeTheReferenceInForceGivesTheStyle) {
    KVRTObject run = Tree({Definition(1, false), KVRTObject(KVRTNewPABReference(1)), Definition(2, false),
                           KVRTObject(KVRTNewPABReference(2)), Run()});
    KVParagraphStyle style;
    ASSERT_EQ(KVNOERROR, Body()->FindParagraphStyle(run, style));
    EXPECT_EQ(2, DefinitionID(style));
    EXPECT_EQ(0, style.IsNamed());
    // A reference asked for itself gives its own definition.
    KVRTObject firstReference;
    // Child indexes start at 0: definition 1 is child 0 and its reference child 1.
    ASSERT_EQ(KVNOERROR, top.GetChild(1, &firstReference));
    ASSERT_EQ(KVNOERROR, Body()->FindParagraphStyle(firstReference, style));
    EXPECT_EQ(1, DefinitionID(style));
}

TEST_F(ParagraphStyleTest, WithoutReferenceOrDefinitionBeforeItTheDefaultStyleIsGiven) {
    struct Case {
        const char *name;
        bool definitionAfter; // the definition lies only after the reference
    } cases[] = {{"no reference", false}, {"definition after the reference", true}};
    for (const Case &c : cases) {
        // In the first tree reference 4 does apply to the run, but definition 4 follows it and
        // must not be picked up.
        KVRTObject run = c.definitionAfter
                             ? Tree({KVRTObject(KVRTNewPABReference(4)), Definition(4, false), Run()})
                             : Tree({Run()});
        KVParagraphStyle style;
        ASSERT_EQ(KVNOERROR, Body()->FindParagraphStyle(run, style)) << c.name;
        ASSERT_NE(nullptr, style.GetParagraphStyleBody()) << c.name;
        // The default style shows itself by definition ID 0, which no definition built here uses.
        EXPECT_EQ(0, DefinitionID(style)) << c.name;
        KVSetThrowAllErrors(0);
        KVNamedStyle named;
        // The same lookup that succeeds for a plain style is refused for a named one, as the
        // default style has no name.
        EXPECT_EQ(KVERR_INVALID_PARAMETER, Body()->FindParagraphStyle(run, named)) << c.name;
    }
}

// Both companion records are present with the same ID in the first two trees, so only the
// definition's flag can make the results differ.
TEST_F(ParagraphStyleTest, TheCompanionRecordIsTheHideRecordOrTheStyleName) {
    // The definition hides by formula: the hide record, no style name.
    KVRTObject run = Tree({Definition(3, true), Hide(3), KVPABStyleName(3, KVString("Heading")),
                           KVRTObject(KVRTNewPABReference(3)), Run()});
    KVParagraphStyle style;
    ASSERT_EQ(KVNOERROR, Body()->FindParagraphStyle(run, style));
    EXPECT_EQ(0, style.IsNamed());
    KVPABHide hide;
    EXPECT_EQ(KVNOERROR, style.GetParagraphStyleBody()->GetPABHide(&hide));
    EXPECT_TRUE(hide.GetRTObjectBody() != nullptr);
    // It does not: the style name makes a named style.
    run = Tree({Definition(3, false), Hide(3), KVPABStyleName(3, KVString("Heading")),
                KVRTObject(KVRTNewPABReference(3)), Run()});
    KVNamedStyle named;
    ASSERT_EQ(KVNOERROR, Body()->FindParagraphStyle(run, named));
    EXPECT_EQ(1, named.IsNamed());
    EXPECT_EQ(3, DefinitionID(named));
    // A formula reference: the definition by its ID, the style name by its
    // source ID.
    run = Tree({Definition(5, false), KVPABStyleName(6, KVString("Body")), Definition(6, false),
                FormulaReference(6, 5), Run()});
    ASSERT_EQ(KVNOERROR, Body()->FindParagraphStyle(run, style));
    EXPECT_EQ(5, DefinitionID(style));
    EXPECT_EQ(1, style.IsNamed());
}

TEST_F(ParagraphStyleTest, TheFirstElementFormAndAnAppendedRichText) {
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("one\ntwo"), 1));
    KVParagraphStyle style;
    const KVRTContainerBody *body = rt.GetRTContainer().GetRTContainerBody();
    KVRTObject last;
    // The search starts from the last object, so the style is found by going back through the
    // records that Append made.
    ASSERT_EQ(KVNOERROR, body->FindLast(KVRTTYPE_OBJECT, last));
    ASSERT_EQ(KVNOERROR, body->FindParagraphStyle(last, style));
    EXPECT_EQ(1, DefinitionID(style));
    // Without an object the lookup starts at the container's first element.
    ASSERT_EQ(KVNOERROR, body->FindParagraphStyle(style));
    KVSetThrowAllErrors(0);
    KVRTContainer empty(new KVRTContainerBody(0));
    // With no element to start from this is an error, unlike a lone run without a reference, which
    // gets the default style.
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, empty.GetRTContainerBody()->FindParagraphStyle(style));
}

} // namespace
