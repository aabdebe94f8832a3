// Horizontal rules: a new rule's record, its lengths in the rule's units,
// its colours in the rule record and the colour record, and a rule read
// from an item and saved back.
#include <gtest/gtest.h>

#include <string>

#include "../../records/load/load_fixture.h"
#include "../../rtrecords.h"
#include "folio/ods.h"
#include "kvapi/richtext/objects/kvhrule.h"

namespace {

using namespace rttest;
using loadtest::RichTextLoadTest;

class HorizontalRuleTest : public RichTextLoadTest {
protected:
    static KVHorizontalRule FirstRule(KVRichText &rt) {
        KVRTObject found;
        EXPECT_EQ(KVNOERROR,
                  rt.GetRTContainer().GetRTBaseContainerBody()->FindFirst(KVRTTYPE_HORIZONTALRULE, found));
        return KVHorizontalRule(found);
    }
    static COLOR_VALUE Read(const KVRTObjectBody *record, COLOR_VALUE *gradient, KVSTATUS *status) {
        COLOR_VALUE color = {};
        EXPECT_EQ(KVNOERROR, KVReadColorRecord(record, &color, nullptr));
        *status = KVReadColorRecord(record, nullptr, gradient);
        return color;
    }
};

TEST_F(HorizontalRuleTest, ANewRuleHasAPercentWidthAndItsHeightInTwips) {
    KVHorizontalRule rule(50.7, 0.5);
    rule.SetUnits(KVUNITS_INCHES);
    EXPECT_EQ(1, rule.IsWidthPercent());
    EXPECT_DOUBLE_EQ(50.0, rule.GetWidth());
    EXPECT_DOUBLE_EQ(0.5, rule.GetHeight());
    EXPECT_EQ(1, rule.GetUse3DShading());
    EXPECT_EQ(0, rule.GetUseFillColor());
    EXPECT_EQ(nullptr, rule.GetHorizontalRuleBody()->GetCDColorRecord());
    ASSERT_EQ(KVNOERROR, rule.SetWidth(2.0));
    EXPECT_EQ(0, rule.IsWidthPercent());
    EXPECT_DOUBLE_EQ(2.0, rule.GetWidth());
    ASSERT_EQ(KVNOERROR, rule.SetWidthPercent(150)); // above 100 is taken
    EXPECT_DOUBLE_EQ(150.0, rule.GetWidth());
    ASSERT_EQ(KVNOERROR, rule.SetUse3DShading(0));
    EXPECT_EQ(0, rule.GetUse3DShading());
    // Lengths a word cannot hold are refused, not cut short.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, rule.SetHeight(100.0));
    EXPECT_DOUBLE_EQ(0.5, rule.GetHeight());
    KVHorizontalRule none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetWidth(1.0));
    // A rule handle made from a null object is refused, not made null.
    KVSTATUS status = KVNOERROR;
    try {
        KVHorizontalRule fromNull{KVRTObject()};
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, status);
    // One made from a rule shares it.
    EXPECT_EQ(rule.GetRTObjectBody(), KVHorizontalRule(KVRTObject(rule)).GetRTObjectBody());
}

TEST_F(HorizontalRuleTest, ColoursGoIntoTheRuleAndItsColourRecord) {
    KVHorizontalRule rule(100, 0.1);
    ASSERT_EQ(KVNOERROR, rule.SetFillColor(KVColor(10u, 20u, 30u)));
    ASSERT_EQ(KVNOERROR, rule.SetGradientColor(KVColor(40u, 50u, 60u)));
    EXPECT_EQ(1, rule.GetUseFillColor());
    EXPECT_EQ(1, rule.GetUseGradientColor());
    const KVRTObjectBody *record = rule.GetHorizontalRuleBody()->GetCDColorRecord();
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(ODSLength(ODS_CDCOLOR) + ODSLength(ODS_COLOR_VALUE), record->GetBytes()[1]);
    COLOR_VALUE gradient = {};
    KVSTATUS status;
    COLOR_VALUE fill = Read(record, &gradient, &status);
    EXPECT_EQ(10, fill.Component1);
    EXPECT_EQ(KVNOERROR, status);
    EXPECT_EQ(50, gradient.Component2);
    // No gradient in use: the record loses it; no colour in use: it goes.
    ASSERT_EQ(KVNOERROR, rule.SetUseGradientColor(0));
    record = rule.GetHorizontalRuleBody()->GetCDColorRecord();
    ASSERT_NE(nullptr, record);
    Read(record, &gradient, &status);
    EXPECT_EQ(KVWARN_NOT_FOUND, status);
    EXPECT_EQ(0u, rule.GetGradientColor().GetRelease4Color());
    ASSERT_EQ(KVNOERROR, rule.SetUseFillColor(0));
    EXPECT_EQ(nullptr, rule.GetHorizontalRuleBody()->GetCDColorRecord());
}

TEST_F(HorizontalRuleTest, AStoredRuleWithItsColourRecordChangesAndSavesInOrder) {
    const std::string group = Begin(0xFFC9) + HorizontalRule(0x05, 100, 60) +
                              ColorRecord(0xD2, ColorValue(0x11, 1, 2, 3), ColorValue(1, 4, 5, 6)) +
                              End(0xFFC9);
    NOTEID id = StoreBody({Reference(1) + TextRun(0x0A000001, "x") + group});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVHorizontalRule rule = FirstRule(rt);
    ASSERT_FALSE(rule.IsNull());
    EXPECT_EQ(1, rule.GetUseFillColor());
    EXPECT_DOUBLE_EQ(100.0, rule.GetWidth());
    ASSERT_EQ(KVNOERROR, rule.SetFillColor(KVColor(7u, 8u, 9u)));
    ASSERT_EQ(KVNOERROR, rt.Save("Body"));
    ASSERT_EQ(KVNOERROR, note.Save());
    KVNote reopened = OpenNote(id);
    KVRichText back = Body(reopened);
    KVHorizontalRule loaded = FirstRule(back);
    const KVRTObjectBody *record = loaded.GetHorizontalRuleBody()->GetCDColorRecord();
    ASSERT_NE(nullptr, record);
    COLOR_VALUE gradient = {};
    KVSTATUS status;
    EXPECT_EQ(8, Read(record, &gradient, &status).Component2);
    EXPECT_EQ(KVNOERROR, status); // the stored gradient stays
    EXPECT_EQ(5, gradient.Component2);
    // One colour record, still inside the group.
    const std::string stream = Stream(back.GetRichTextBody());
    EXPECT_EQ(stream.size(), (Reference(1) + TextRun(0x0A000001, "x") + group).size());
    EXPECT_EQ(End(0xFFC9), stream.substr(stream.size() - 6));
}

TEST_F(HorizontalRuleTest, ARuleIsCreatedAtACursorOfTheRichText) {
    NOTEID id = StoreBody({Reference(1) + TextRun(0x0A000001, "abcd")});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTCursor at;
    ASSERT_EQ(KVNOERROR, rt.GetCursor(&at));
    at += 2;
    KVHorizontalRule rule;
    ASSERT_EQ(KVNOERROR, rt.CreateHorizontalRule(25, 0.2, &at, &rule));
    EXPECT_FALSE(rule.IsNull());
    ASSERT_EQ(KVNOERROR, rt.Save("Body"));
    ASSERT_EQ(KVNOERROR, note.Save());
    KVNote reopened = OpenNote(id);
    KVRichText back = Body(reopened);
    EXPECT_DOUBLE_EQ(25.0, FirstRule(back).GetWidth());
    KVString text;
    ASSERT_EQ(KVNOERROR, back.GetText(&text, nullptr));
    EXPECT_EQ("abcd", std::string(text.GetTextPtr(), text.GetByteCount()));
}

} // namespace
