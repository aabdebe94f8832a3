// The paragraph style in force at a cursor: the records its paragraph
// reference selects, for a character as for an element.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvtest.h"
#include "para_support.h"

namespace {

// top: [def 1 (alignment 2), ref 1, "abc", graphic, par, def 2 (alignment 3),
// style name 2 "Quote", ref 2, "de"]
class CursorStyleTest : public kvtest::SessionTest {
protected:
    void SetUp() override {
        kvtest::SessionTest::SetUp();
        top_ = KVRTContainer(new KVRTContainerBody(0));
        KVPABDefinition plain(1, 2, 0x0100), named(2, 2, 0x0100);
        ASSERT_EQ(KVNOERROR, plain.SetAlignment(2));
        ASSERT_EQ(KVNOERROR, named.SetAlignment(3));
        KVPABStyleName name(2, KVString("Quote"));
        KVPABReference first(1), second(2);
        KVNewParagraph paragraph;
        ASSERT_EQ(KVNOERROR, paragraph.SetDefaults());
        abc_ = new KVStylizedTextBody(KVString("abc"));
        de_ = new KVStylizedTextBody(KVString("de"));
        graphic_ = KVRTObject(new KVRTElementBody(0xB3));
        graphic_.GetRTObjectBody()->SetRTType(KVRTTYPE_COMPOSITEDATA);
        KVRTObject abc(abc_), de(de_);
        for (const KVRTObject *child : std::initializer_list<const KVRTObject *>{
                 &plain, &first, &abc, &graphic_, &paragraph, &named, &name, &second, &de})
            ASSERT_EQ(KVNOERROR, top_.AppendChild(*child));
    }
    void TearDown() override {
        top_.GetRTBaseContainerBody()->RemoveAllChildren();
        top_ = KVRTContainer();
        graphic_ = KVRTObject();
        kvtest::SessionTest::TearDown();
    }
    KVRTContainer top_;
    KVStylizedTextBody *abc_ = nullptr, *de_ = nullptr;
    KVRTObject graphic_;
};

TEST_F(CursorStyleTest, TheStyleOfTheParagraphAtTheCursor) {
    const struct {
        const char *name;
        KVRTCursor cursor;
        int alignment;
        bool named;
    } cases[] = {
        {"first character", KVRTCursor(abc_, 1, 0), 2, false},
        {"after the last character", KVRTCursor(abc_, 3, 1), 2, false},
        {"on the graphic", KVRTCursor(KVRTElement(graphic_), 0), 2, false},
        {"second paragraph", KVRTCursor(de_, 2, 0), 3, true},
    };
    for (const auto &c : cases) {
        KVParagraphStyle style;
        ASSERT_EQ(KVNOERROR, c.cursor.GetParagraphStyle(&style)) << c.name;
        EXPECT_EQ(c.alignment, style.GetAlignment()) << c.name;
        EXPECT_EQ(c.named, style.IsNamed() != 0) << c.name;
    }
    // A named style handle takes the style name with the style.
    KVNamedStyle named;
    ASSERT_EQ(KVNOERROR, KVRTCursor(de_, 1, 0).GetParagraphStyle(&named));
    EXPECT_EQ("Quote", std::string(named.GetName()));
    // The style is a copy: changing it leaves the records alone.
    KVParagraphStyle style;
    ASSERT_EQ(KVNOERROR, KVRTCursor(abc_, 2, 0).GetParagraphStyle(&style));
    ASSERT_EQ(KVNOERROR, style.SetAlignment(1));
    ASSERT_EQ(KVNOERROR, KVRTCursor(abc_, 2, 0).GetParagraphStyle(&style));
    EXPECT_EQ(2, style.GetAlignment());
}

TEST_F(CursorStyleTest, ScopeNullStyleAndNoRecords) {
    KVSetThrowAllErrors(0);
    KVRTCursor cursor(abc_, 2, 0);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, cursor.GetParagraphStyle(nullptr));
    // With a scope set the style is left as it was.
    ASSERT_EQ(KVNOERROR, cursor.SetScope(top_));
    KVParagraphStyle style;
    ASSERT_EQ(KVNOERROR, style.SetAlignment(4));
    EXPECT_EQ(KVWARN_NOT_FOUND, cursor.GetParagraphStyle(&style));
    EXPECT_EQ(4, style.GetAlignment());
    // An empty cursor; a run outside any tree has no records in force.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRTCursor().GetParagraphStyle(&style));
    KVStylizedText alone(KVString("xyz"));
    ASSERT_EQ(KVNOERROR, KVRTCursor(alone.GetStylizedTextBody(), 2, 0).GetParagraphStyle(&style));
    EXPECT_EQ(0, style.GetAlignment());
}

} // namespace
