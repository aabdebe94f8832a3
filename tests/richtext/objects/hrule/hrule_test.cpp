// Horizontal rules: a new rule's record, its lengths in the rule's units,
// its colours in the rule record and the colour record, and a rule read
// from an item and saved back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../records/load/load_fixture.h"
#include "../../rtrecords.h"
#include "folio/ods.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/objects/kvgrphic.h"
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

// A copy of a rule is a rule: its own class, the source's colour record and
// units; a rule body takes a copy of another rule only.
TEST_F(HorizontalRuleTest, ACopyIsARuleWithTheSourcesColourAndUnits) {
    KVHorizontalRule rule(60, 0.25);
    rule.SetUnits(KVUNITS_CENTIMETERS);
    ASSERT_EQ(KVNOERROR, rule.SetFillColor(KVColor(10u, 20u, 30u)));
    KVRTObject copy;
    ASSERT_EQ(KVNOERROR, copy.Copy(rule));
    ASSERT_EQ(KVCLASSID_HorizontalRuleBody, copy.GetRTObjectBody()->GetClassID());
    KVHorizontalRule copied(copy);
    EXPECT_EQ(KVUNITS_CENTIMETERS, copied.GetUnits());
    EXPECT_DOUBLE_EQ(rule.GetHeight(), copied.GetHeight());
    EXPECT_EQ(1, copied.GetUseFillColor());
    const KVRTObjectBody *record = copied.GetHorizontalRuleBody()->GetCDColorRecord();
    ASSERT_NE(nullptr, record);
    EXPECT_NE(rule.GetHorizontalRuleBody()->GetCDColorRecord(), record);
    KVSTATUS status;
    COLOR_VALUE gradient = {};
    EXPECT_EQ(20, Read(record, &gradient, &status).Component2);

    // A copy into a rule that has colours of its own takes the source's.
    KVHorizontalRule target(10, 0.1);
    target.SetUnits(KVUNITS_INCHES);
    ASSERT_EQ(KVNOERROR, target.SetGradientColor(KVColor(1u, 2u, 3u)));
    KVHorizontalRule plain(20, 0.1);
    plain.SetUnits(KVUNITS_TWIPS);
    ASSERT_EQ(KVNOERROR,
              target.GetHorizontalRuleBody()->CopyRTObject(plain.GetRTObjectBody(), KVRTCOPY_DEEP));
    EXPECT_EQ(nullptr, target.GetHorizontalRuleBody()->GetCDColorRecord());
    EXPECT_EQ(KVUNITS_TWIPS, target.GetUnits());
    EXPECT_DOUBLE_EQ(20.0, target.GetWidth());

    KVStylizedText run(KVString("r"));
    KVGraphic graphic(new KVGraphicBody());
    const struct {
        const char *what;
        const KVRTObjectBody *source;
        KVSTATUS status;
    } refused[] = {
        {"a text run", run.GetRTObjectBody(), KVERR_ILLEGAL_OPERATION},
        {"a graphic", graphic.GetRTObjectBody(), KVERR_ILLEGAL_OPERATION},
        {"itself", target.GetRTObjectBody(), KVERR_INVALID_PARAMETER},
        {"nothing", nullptr, KVERR_INVALID_PARAMETER},
    };
    for (const auto &c : refused)
        EXPECT_EQ(c.status, target.GetHorizontalRuleBody()->CopyRTObject(c.source, KVRTCOPY_DEEP)) << c.what;
    EXPECT_DOUBLE_EQ(20.0, target.GetWidth());
}

// A null handle's value getters answer KVERR_OBJECT_NOT_INITIALIZED through
// KVReturnError: as their value, or thrown with throw-all-errors on. Its
// colour getters and units always throw.
TEST_F(HorizontalRuleTest, ANullHandlesGettersAnswerTheStatus) {
    KVHorizontalRule none;
    const double status = double(KVERR_OBJECT_NOT_INITIALIZED);
    EXPECT_EQ(status, none.GetWidth());
    EXPECT_EQ(status, none.GetHeight());
    for (int answer :
         {none.IsWidthPercent(), none.GetUseFillColor(), none.GetUseGradientColor(), none.GetUse3DShading()})
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, static_cast<KVSTATUS>(answer));
    EXPECT_THROW(none.GetFillColor(), KVSTATUS);
    EXPECT_THROW(none.GetUnits(), KVSTATUS);
    const int before = KVGetThrowAllErrors();
    KVSetThrowAllErrors(1);
    EXPECT_THROW(none.GetWidth(), KVSTATUS);
    EXPECT_THROW(none.GetUse3DShading(), KVSTATUS);
    KVSetThrowAllErrors(before);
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

namespace {

// The number of ID-name records in a record stream.
size_t IDNameRecords(const std::string &stream) {
    size_t count = 0;
    for (size_t at = 0; at < stream.size();) {
        uint16_t signature = 0;
        uint32_t length = 0;
        KVPeekCDHeader(reinterpret_cast<const uint8_t *>(stream.data()) + at,
                       static_cast<uint32_t>(stream.size() - at), &signature, &length);
        if (length < 2)
            break;
        count += signature == 0xFF7A;
        at += (length + 1) & ~1u;
    }
    return count;
}

// A rule's HTML attributes are set, saved, reloaded and set again: the
// rule answers the latest ones from its one ID-name record, whether it was
// made new, read without its group or read in its group with an ID name.
TEST_F(HorizontalRuleTest, HTMLAttributesStayTheRulesOwnAcrossReloads) {
    struct Case {
        const char *what;
        std::string stored; // empty: a new rule is inserted
        const char *before; // the ID the rule answers at first
    };
    const Case cases[] = {
        {"new rule", "", ""},
        {"stored rule without its group", HorizontalRule(0x04, 50, 30), ""},
        {"stored rule in its group with its ID name",
         Begin(0xFFC9) + HorizontalRule(0x05, 100, 60) + IDNameWith("old") +
             ColorRecord(0xD2, ColorValue(0x11, 1, 2, 3)) + End(0xFFC9),
         "old"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NOTEID id = StoreBody({Reference(1) + TextRun(0x0A000001, "x") + c.stored});
        if (c.stored.empty()) {
            KVNote note = OpenNote(id);
            KVRichText rt = Body(note);
            KVHorizontalRule rule;
            ASSERT_EQ(KVNOERROR, rt.CreateHorizontalRule(25, 0.2, nullptr, &rule));
            ASSERT_EQ(KVNOERROR, rt.Save("Body"));
            ASSERT_EQ(KVNOERROR, note.Save());
        }
        std::string expected = c.before;
        for (const char *name : {"first", "second"}) {
            SCOPED_TRACE(name);
            KVNote note = OpenNote(id);
            KVRichText rt = Body(note);
            KVHorizontalRule rule = FirstRule(rt);
            KVHTMLTags tags;
            ASSERT_EQ(KVNOERROR, rule.GetHTMLTags(&tags));
            EXPECT_EQ(expected, std::string(tags.GetIdTag().GetTextPtr(), tags.GetIdTag().GetByteCount()));
            tags.SetIdTag(KVString(name));
            ASSERT_EQ(KVNOERROR, rule.SetHTMLTags(tags));
            ASSERT_EQ(KVNOERROR, rt.Save("Body"));
            ASSERT_EQ(KVNOERROR, note.Save());
            expected = name;
        }
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        EXPECT_EQ(1u, IDNameRecords(Stream(rt.GetRichTextBody())));
        KVHTMLTags tags;
        ASSERT_EQ(KVNOERROR, FirstRule(rt).GetHTMLTags(&tags));
        EXPECT_EQ("second", std::string(tags.GetIdTag().GetTextPtr(), tags.GetIdTag().GetByteCount()));
    }
}

TEST_F(HorizontalRuleTest, TheHandleTakesRuleBodiesOnlyAndANullHandleAnswers) {
    KVHTMLTags tags;
    KVHorizontalRule none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.GetHTMLTags(&tags));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetHTMLTags(tags));
    // Bodies a program makes: empty rules of the rule's type.
    KVHorizontalRuleBody *plain = new KVHorizontalRuleBody();
    KVHorizontalRule rule;
    rule = plain;
    EXPECT_EQ(plain, rule.GetHorizontalRuleBody());
    EXPECT_EQ(KVRTTYPE_HORIZONTALRULE, rule.GetType());
    rule = plain; // the same body again changes nothing
    EXPECT_EQ(plain, rule.GetHorizontalRuleBody());
    KVHorizontalRule other;
    other = new KVHorizontalRuleBody(uint16_t(0xFFC9));
    EXPECT_EQ(KVRTTYPE_HORIZONTALRULE, other.GetType());
    // A body of another rich-text type is refused and the handle stays as
    // it was.
    KVRTObject retyped(new KVHorizontalRuleBody());
    retyped.GetRTObjectBody()->SetRTType(KVRTTYPE_GRAPHIC);
    KVSTATUS thrown = KVNOERROR;
    try {
        rule = static_cast<KVHorizontalRuleBody *>(retyped.GetRTObjectBody());
    } catch (KVSTATUS status) {
        thrown = status;
    }
    EXPECT_EQ(KVERR_INVALID_CONVERSION, thrown);
    EXPECT_EQ(plain, rule.GetHorizontalRuleBody());
}

} // namespace
