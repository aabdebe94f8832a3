// What a field holds in its variable parts: formulas, help, the HTML
// attributes, choices lists and formulas, view names; and its formats,
// font and scripts.
#include <gtest/gtest.h>

#include <string>

#include "fields_fixture.h"

namespace {

using namespace fieldtest;

// Sets variable-length and coded properties on fields and checks them twice: through the getters,
// and in the raw field, extended and extended-2 records. The parts of a record lie one behind
// another, so a change to one must move those after it and keep their bytes, and many tests read
// the neighbours again after a set. Refused calls are checked by comparing the held bytes before
// and after. Most fields are built in memory; the test of a damaged choices list stores its record
// in a note first.
class ContentTest : public FieldsTest {
protected:
    static KVFormula Compiled(const char *text) { return KVFormula(KVString(text)); }
};

TEST_F(ContentTest, FormulasGrowAndShrinkTheVariablePartInPlace) {
    KVFormField field(KVString("Amount"), 47);
    ASSERT_EQ(KVNOERROR, field.SetHelpDescription(KVString("How much")));
    EXPECT_TRUE(field.GetValueFormula().IsNull());
    const KVFormula value = Compiled("1 + 2");
    const uint32_t code = value.GetCodeLength();
    // Taken after the help text is set, so the difference to the later record is the formula
    // alone.
    const CDFIELD before = ReadField(field);
    ASSERT_EQ(KVNOERROR, field.SetValueFormula(value));
    const CDFIELD after = ReadField(field);
    EXPECT_EQ(code, after.DVLength);
    // The record grows by the code and is rounded up to an even length: from 50 with 7 bytes of
    // code, (50 + 7 + 1) & ~1 gives 58. DVLength keeps the unrounded count.
    EXPECT_EQ((before.Header.Length + code + 1) & ~1u, after.Header.Length);
    EXPECT_STREQ("Amount", field.GetName().GetTextPtr());
    EXPECT_STREQ("How much", field.GetHelpDescription().GetTextPtr());
    KVFormula back = field.GetValueFormula();
    ASSERT_FALSE(back.IsNull());
    EXPECT_EQ(code, back.GetCodeLength());
    EXPECT_EQ(0, std::memcmp(value.GetCode(), back.GetCode(), code));
    // The three formulas stay apart; removing the middle one moves the rest.
    ASSERT_EQ(KVNOERROR, field.SetInputTranslationFormula(Compiled("@Trim(Amount)")));
    ASSERT_EQ(KVNOERROR, field.SetInputValidationFormula(Compiled("@Success")));
    // A null formula removes the part; its length goes to 0 and the getter then gives a null
    // formula.
    ASSERT_EQ(KVNOERROR, field.SetInputTranslationFormula(KVFormula()));
    EXPECT_EQ(0, ReadField(field).ITLength);
    EXPECT_TRUE(field.GetInputTranslationFormula().IsNull());
    // Only the code length is compared here, which would differ if the getter still counted from
    // the old position of the removed part.
    EXPECT_EQ(Compiled("@Success").GetCodeLength(), field.GetInputValidationFormula().GetCodeLength());
    EXPECT_EQ(code, field.GetValueFormula().GetCodeLength());
    EXPECT_STREQ("Amount", field.GetName().GetTextPtr());
    EXPECT_STREQ("How much", field.GetHelpDescription().GetTextPtr());
    // Setting an empty formula where there is none changes nothing.
    const std::string held = Held(field.GetFormFieldBody());
    ASSERT_EQ(KVNOERROR, field.SetInputTranslationFormula(KVFormula()));
    EXPECT_EQ(held, Held(field.GetFormFieldBody()));
}

TEST_F(ContentTest, AHelpDescriptionHasFewerThan256Characters) {
    KVFormField field(KVString("H"), 45);
    // 255 bytes is the longest text accepted; 256 is refused and the held bytes stay the same.
    ASSERT_EQ(KVNOERROR, field.SetHelpDescription(KVString(std::string(255, 'h').c_str())));
    EXPECT_EQ(255u, field.GetHelpDescription().GetByteCount());
    const std::string held = Held(field.GetFormFieldBody());
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE,
              field.SetHelpDescription(KVString(std::string(256, 'h').c_str())));
    EXPECT_EQ(held, Held(field.GetFormFieldBody()));
    // An empty text is no error: it takes the description out.
    ASSERT_EQ(KVNOERROR, field.SetHelpDescription(KVString("")));
    EXPECT_EQ(0, ReadField(field).DescLength);
}

TEST_F(ContentTest, TheHTMLAttributesFormulaLivesAtTheEndOfTheExtendedRecord) {
    KVFormField field(KVString("Web"), 45);
    KVFormFieldBody *body = field.GetFormFieldBody();
    // Starting without the extended record shows that setting the formula creates one.
    ASSERT_EQ(KVNOERROR, body->SetExtendedField(nullptr));
    const KVFormula formula = Compiled("\"class=x\"");
    const uint32_t code = formula.GetCodeLength();
    ASSERT_EQ(KVNOERROR, field.SetHTMLAttributesFormula(formula));
    CDEXTFIELD ext = {};
    ASSERT_EQ(KVNOERROR, body->ExtFieldReadODS(&ext));
    EXPECT_EQ(0x0002u, uint32_t(ext.Flags2));
    // 20 bytes of fixed part, 4 bytes ahead of the code, then the code itself. The 4 bytes start
    // with the code length, at offset 20.
    EXPECT_EQ(20 + 4 + code, ext.Header.Length);
    EXPECT_EQ(code, field.GetHTMLAttributesFormula().GetCodeLength());
    // Names of the choices view before it move it along.
    KVNamesField names(KVString("Who"), 52);
    ASSERT_EQ(KVNOERROR, names.SetHTMLAttributesFormula(formula));
    ASSERT_EQ(KVNOERROR, names.SetChoicesView(KVString("People")));
    ASSERT_EQ(KVNOERROR, names.SetChoicesViewDatabase(KVString("names.vdb")));
    // The second name is 10 bytes longer than the first (19 against 9), so the formula behind it
    // has to move again.
    ASSERT_EQ(KVNOERROR, names.SetChoicesViewDatabase(KVString("directory/names.vdb")));
    EXPECT_STREQ("People", names.GetChoicesView().GetTextPtr());
    EXPECT_STREQ("directory/names.vdb", names.GetChoicesViewDatabase().GetTextPtr());
    EXPECT_EQ(code, names.GetHTMLAttributesFormula().GetCodeLength());
    // Clearing the database name shrinks the part between the view name and the formula; both must
    // survive.
    ASSERT_EQ(KVNOERROR, names.SetChoicesViewDatabase(KVString("")));
    EXPECT_STREQ("People", names.GetChoicesView().GetTextPtr());
    EXPECT_EQ(code, names.GetHTMLAttributesFormula().GetCodeLength());
    // Removing the formula drops a record that then carries nothing.
    ASSERT_EQ(KVNOERROR, field.SetHTMLAttributesFormula(KVFormula()));
    EXPECT_EQ(nullptr, body->GetExtendedField());
    EXPECT_TRUE(field.GetHTMLAttributesFormula().IsNull());
}

TEST_F(ContentTest, AnHTMLAttributesPartLongerThanItsRecordIsNeverReadPastIt) {
    KVFormField field(KVString("Web"), 45);
    KVFormFieldBody *body = field.GetFormFieldBody();
    ASSERT_EQ(KVNOERROR, field.SetHTMLAttributesFormula(Compiled("\"a\"")));
    // The stored code length claims nearly 64K: a 16-bit sum of the record
    // length would wrap and let it through.
    const WORD claimed = 0xFFF0;
    ASSERT_EQ(KVNOERROR, body->ExtFieldWrite(sizeof claimed, &claimed, 20));
    EXPECT_EQ(KVERR_OBJECT_PRE_46, ThrownBy([&] { field.GetHTMLAttributesFormula(); }));
    // Replacing the formula needs the old part's length as well, so the setter refuses the record
    // just as the getter does.
    EXPECT_EQ(KVERR_OBJECT_PRE_46, field.SetHTMLAttributesFormula(Compiled("\"b\"")));
    KVNamesField names(KVString("N"), 52);
    ASSERT_EQ(KVNOERROR, names.SetHTMLAttributesFormula(Compiled("\"a\"")));
    ASSERT_EQ(KVNOERROR, names.GetFormFieldBody()->ExtFieldWrite(sizeof claimed, &claimed, 20));
    // Setting a view name would have to move the formula behind it, so a false code length stops
    // this call too.
    EXPECT_EQ(KVERR_OBJECT_PRE_46, names.SetChoicesView(KVString("V")));
}

TEST_F(ContentTest, ChoicesListsAndFormulasOfAKeywordsField) {
    KVKeywordsField field(KVString("Colour"));
    EXPECT_EQ(KVKWCHOICES_LIST, field.GetChoicesOption());
    EXPECT_EQ(0u, field.GetChoicesList().GetCount());
    EXPECT_TRUE(field.GetChoicesFormula().IsNull());
    KVText choices;
    for (const char *entry : {"a", "bc", ""})
        ASSERT_EQ(KVNOERROR, choices.Append(KVString(entry)));
    ASSERT_EQ(KVNOERROR, field.SetChoicesList(choices));
    const CDFIELD record = ReadField(field);
    // Two bytes of count, three lengths of two bytes and three bytes of text: 2 + 6 + 3 = 11. The
    // empty entry still takes a length.
    EXPECT_EQ(11, record.TextValueLength);
    // 36 + 6 + 11 is 53, an odd sum, so the record carries a pad byte that TextValueLength leaves
    // out.
    EXPECT_EQ(0, record.Header.Length % 2);
    std::string list(11, '\0');
    // With no formulas or help set, the list starts right after the 36-byte fixed part and the
    // 6-byte name.
    ASSERT_EQ(KVNOERROR, field.GetFormFieldBody()->Read(11, &list[0], 36 + 6));
    EXPECT_EQ(Word(3) + Word(1) + Word(2) + Word(0) + "abc", list);
    KVText back = field.GetChoicesList();
    ASSERT_EQ(3u, back.GetCount());
    EXPECT_STREQ("bc", KVString(back[1]).GetTextPtr());
    // A formula replaces the list.
    ASSERT_EQ(KVNOERROR, field.SetChoicesFormula(Compiled("\"x\":\"y\"")));
    EXPECT_EQ(KVERR_NOT_A_CHOICES_LIST, ThrownBy([&] { field.GetChoicesList(); }));
    EXPECT_EQ(KVKWCHOICES_FORMULA, field.GetChoicesOption());
    EXPECT_FALSE(field.GetChoicesFormula().IsNull());
    // The replacement works the other way too: the list takes the place of the formula, whose
    // getter then throws.
    ASSERT_EQ(KVNOERROR, field.SetChoicesList(choices));
    EXPECT_EQ(KVERR_NOT_A_CHOICES_FORMULA, ThrownBy([&] { field.GetChoicesFormula(); }));
    // The option follows what the list holds, unless a source is set.
    ASSERT_EQ(KVNOERROR, field.SetChoicesOption(KVKWCHOICES_FORMULA));
    // The call succeeds, yet the answer is still LIST because a list is what the field holds.
    EXPECT_EQ(KVKWCHOICES_LIST, field.GetChoicesOption());
    ASSERT_EQ(KVNOERROR, field.SetChoicesOption(KVKWCHOICES_SOURCE3));
    EXPECT_EQ(KVKWCHOICES_SOURCE3, field.GetChoicesOption());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, field.SetChoicesOption(static_cast<KVKWCHOICES>(5)));
    // A list the record's 16-bit lengths could not count is refused before
    // anything is written.
    KVText huge;
    // Four entries of 16000 bytes, packed with their count and lengths, take 2 + 8 + 64000 = 64010
    // bytes.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(KVNOERROR, huge.Append(KVString(std::string(16000, 'a' + i).c_str())));
    const std::string held = Held(field.GetFormFieldBody());
    EXPECT_EQ(KVERR_FIELD_TOO_LARGE, field.SetChoicesList(huge));
    EXPECT_EQ(held, Held(field.GetFormFieldBody()));
    // Validate lets the list go once a source gives the choices.
    ASSERT_EQ(KVNOERROR, field.Validate());
    // SOURCE3, set further up, is still the option here; the refused list did not disturb it.
    EXPECT_EQ(0, ReadField(field).TextValueLength);
}

TEST_F(ContentTest, AStoredChoicesListWhoseLengthsReachPastItIsRefused) {
    FieldParts parts;
    parts.flags = 0x028A;
    parts.name = "K";
    // The first entry takes the "a", which leaves one byte of text for a claimed 200.
    parts.choices = Word(2) + Word(1) + Word(200) + "ab"; // the second entry claims 200 bytes
    NOTEID id = StoreBody({FieldRecord(parts)});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVKeywordsField field(FirstField(rt));
    ASSERT_FALSE(field.IsNull());
    // The record opens and converts to a keywords field without complaint; the bad length comes
    // out only when the list is unpacked.
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, ThrownBy([&] { field.GetChoicesList(); }));
}

TEST_F(ContentTest, InterfaceOptionsFramesAndColumns) {
    KVKeywordsField field(KVString("K"));
    KVFormFieldBody *body = field.GetFormFieldBody();
    // Without an extended record the getters below must answer defaults: one column, the standard
    // frame, the default option.
    ASSERT_EQ(KVNOERROR, body->SetExtendedField(nullptr));
    EXPECT_EQ(1u, field.GetInterfaceColumnCount());
    EXPECT_EQ(KVKWFRAMEOPTION_STANDARD, field.GetInterfaceFrameOption());
    EXPECT_EQ(KVKWINTERFACEOPTION_DEFAULT, field.GetInterfaceOption());
    ASSERT_EQ(KVNOERROR, field.SetLookUpNames(0));
    // Clearing a flag that is not set must not create the record just to hold a zero.
    EXPECT_EQ(nullptr, body->GetExtendedField());
    ASSERT_EQ(KVNOERROR, field.SetInterfaceOption(KVKWINTERFACEOPTION_CONTROL_MANY));
    EXPECT_EQ(KVKWINTERFACEOPTION_CONTROL_MANY, field.GetInterfaceOption());
    ASSERT_NE(nullptr, body->GetEmbeddedControl());
    EXPECT_EQ(0xFFF7, body->GetBeginRecord()->GetBeginEndCDSignature());
    // Going back to the default option keeps the embedded control that CONTROL_MANY created, so a
    // control alone does not mean a control option.
    ASSERT_EQ(KVNOERROR, field.SetInterfaceOption(KVKWINTERFACEOPTION_DEFAULT));
    EXPECT_EQ(KVKWINTERFACEOPTION_DEFAULT, field.GetInterfaceOption());
    EXPECT_NE(nullptr, body->GetEmbeddedControl());
    ASSERT_EQ(KVNOERROR, field.SetInterfaceOption(KVKWINTERFACEOPTION_ONE));
    ASSERT_EQ(KVNOERROR, field.SetAllowValuesNotInList(1));
    // Both bits are set now. Validate in field_test.cpp treats 0x4000 alone as several values and
    // 0x8000 alone as one.
    EXPECT_EQ(0xC000, ReadField(field).Flags & 0xC000);
    EXPECT_EQ(1, field.GetAllowValuesNotInList());
    ASSERT_EQ(KVNOERROR, field.SetInterfaceColumnCount(8));
    EXPECT_EQ(8u, field.GetInterfaceColumnCount());
    // The count runs from 1 to 8, and either neighbour of that range is refused.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, field.SetInterfaceColumnCount(0));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, field.SetInterfaceColumnCount(9));
    ASSERT_EQ(KVNOERROR, field.SetInterfaceFrameOption(KVKWFRAMEOPTION_NONE));
    EXPECT_EQ(KVKWFRAMEOPTION_NONE, field.GetInterfaceFrameOption());
    const std::string held = Held(body->GetExtendedField());
    // The value is checked before the extended record is touched, as the equal bytes show.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, field.SetInterfaceFrameOption(static_cast<KVKWFRAMEOPTION>(3)));
    EXPECT_EQ(held, Held(body->GetExtendedField()));
    ASSERT_EQ(KVNOERROR, field.SetInterfaceFrameOption(KVKWFRAMEOPTION_STANDARD));
    EXPECT_EQ(KVKWFRAMEOPTION_STANDARD, field.GetInterfaceFrameOption());
}

TEST_F(ContentTest, NamesFieldsAndTheTypesThatRefuseChoices) {
    KVNamesField readers(KVString("R"), 54);
    EXPECT_EQ(KVNAMESCHOICES_NONE, readers.GetChoicesOption());
    ASSERT_EQ(KVNOERROR, readers.SetChoicesOption(KVNAMESCHOICES_SOURCE2));
    EXPECT_EQ(KVNAMESCHOICES_SOURCE2, readers.GetChoicesOption());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, readers.SetChoicesOption(static_cast<KVNAMESCHOICES>(4)));
    ASSERT_EQ(KVNOERROR, readers.SetChoicesViewColumnNumber(4));
    EXPECT_EQ(4u, readers.GetChoicesViewColumnNumber());
    // The column number is held in 16 bits, so 65536 is the first value that cannot be stored.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, readers.SetChoicesViewColumnNumber(65536));
    ASSERT_EQ(KVNOERROR, readers.SetChoicesView(KVString(std::string(130, 'v').c_str())));
    // The limits differ: 130 bytes for the view name, 256 for the database name.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, readers.SetChoicesView(KVString(std::string(131, 'v').c_str())));
    ASSERT_EQ(KVNOERROR, readers.SetChoicesViewDatabase(KVString(std::string(256, 'd').c_str())));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE,
              readers.SetChoicesViewDatabase(KVString(std::string(257, 'd').c_str())));
    // The view name still has its full length after the longest database name was stored and a
    // longer one refused.
    EXPECT_EQ(130u, readers.GetChoicesView().GetByteCount());
    // A text field's body takes none of these.
    KVFormField text(KVString("T"), 45);
    KVFormFieldBody *body = text.GetFormFieldBody();
    // Called on the body, past the typed handles. Getters report the wrong type by throwing,
    // setters by their status.
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, ThrownBy([&] { body->GetKeywordsChoicesOption(); }));
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, body->SetChoicesViewName(1, KVString("V")));
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, body->SetChoicesList(KVText()));
    KVKeywordsField none;
    // On a null handle this setter throws, unlike SetHelpDescription, which returns the same
    // status.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { none.SetLookUpNames(1); }));
}

TEST_F(ContentTest, NumberAndDateTimeFormats) {
    KVFormField field(KVString("When"), 46);
    KVNumberFormat number;
    ASSERT_EQ(KVNOERROR, number.SetDigits(15));
    ASSERT_EQ(KVNOERROR, number.SetFormat(static_cast<KVNUMBERFORMAT>(3)));
    ASSERT_EQ(KVNOERROR, field.SetNumberFormat(number));
    EXPECT_EQ(15u, field.GetNumberFormat().GetDigits());
    EXPECT_EQ(3u, field.GetNumberFormat().GetFormat());
    // The format object itself accepts 16 digits; the limit of 15 is applied when the field takes
    // the format.
    ASSERT_EQ(KVNOERROR, number.SetDigits(16));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, field.SetNumberFormat(number));
    KVDatetimeFormat format;
    ASSERT_EQ(KVNOERROR, format.SetDateFormat(static_cast<KVDATEFORMAT>(5)));
    ASSERT_EQ(KVNOERROR, format.SetTimeFormat(static_cast<KVTIMEFORMAT>(0)));
    ASSERT_EQ(KVNOERROR, format.SetDatetimeDisplay(static_cast<KVDATETIMEDISPLAY>(3)));
    ASSERT_EQ(KVNOERROR, format.SetTimeZoneDisplay(static_cast<KVTIMEZONEDISPLAY>(1)));
    ASSERT_EQ(KVNOERROR, field.SetDatetimeFormat(format));
    const CDFIELD record = ReadField(field);
    // The bytes hold date 5, time 0, zone 1 and display 3, in that order, which is not the order
    // of the calls above.
    EXPECT_EQ(std::string("\x05\x00\x01\x03", 4),
              std::string(reinterpret_cast<const char *>(record.TimeFormat), 4));
    CDEXT2FIELD ext2 = {};
    ASSERT_EQ(KVNOERROR, field.GetFormFieldBody()->Ext2FieldReadODS(&ext2));
    // The extended-2 record has codes of its own: date format 5 becomes 7 and time format 0
    // becomes 3, while zone 1 stays 1.
    EXPECT_EQ(7, ext2.DateDisplay);
    EXPECT_EQ(0x0B, ext2.DateFlags & 0x0B);
    EXPECT_EQ(3, ext2.TimeDisplay);
    EXPECT_EQ(1, ext2.ZoneDisplay);
    EXPECT_EQ(0x0Cu, uint32_t(ext2.DateTimeFlags) & 0x0Cu);
    const KVDatetimeFormat back = field.GetDatetimeFormat();
    EXPECT_EQ(5u, uint32_t(back.GetDateFormat()));
    EXPECT_EQ(3u, uint32_t(back.GetDatetimeDisplay()));
    // Refused parts leave both records as they were.
    const std::string held = Held(field.GetFormFieldBody());
    // Time format 3 is valid for the format object but not for the field.
    ASSERT_EQ(KVNOERROR, format.SetTimeFormat(static_cast<KVTIMEFORMAT>(3)));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, field.SetDatetimeFormat(format));
    EXPECT_EQ(held, Held(field.GetFormFieldBody()));
    // Date format 0 after 1 keeps bit 0x08; 4 clears it.
    KVFormField other(KVString("Other"), 45);
    // The order of the cases matters: they run on one field, so each starts from the flags the
    // last one left. 1 sets the bit, 0 finds it set, 4 removes it.
    for (const std::pair<int, int> c :
         {std::make_pair(1, 0x08), std::make_pair(0, 0x08), std::make_pair(4, 0)}) {
        KVDatetimeFormat f;
        ASSERT_EQ(KVNOERROR, f.SetDateFormat(static_cast<KVDATEFORMAT>(c.first)));
        ASSERT_EQ(KVNOERROR, other.SetDatetimeFormat(f));
        CDEXT2FIELD read = {};
        ASSERT_EQ(KVNOERROR, other.GetFormFieldBody()->Ext2FieldReadODS(&read));
        EXPECT_EQ(c.second, read.DateFlags & 0x08) << c.first;
    }
}

TEST_F(ContentTest, ScriptsOfAFreeStandingField) {
    KVFormField field(KVString("S"), 45);
    KVOrielScript script;
    // A missing script is a warning, so a caller can tell an absent script from a failed read.
    EXPECT_EQ(KVWARN_NOT_FOUND, field.GetOrielScript(&script));
    ASSERT_EQ(KVNOERROR, field.SetOrielScript(KVOrielScript(KVString("Sub Initialize"))));
    ASSERT_EQ(KVNOERROR, field.GetOrielScript(&script));
    EXPECT_STREQ("Sub Initialize", script.GetSource().GetTextPtr());
    KVJavaScript js;
    EXPECT_EQ(KVWARN_NOT_FOUND, field.GetJavaScript(&js));
    ASSERT_EQ(KVNOERROR, js.SetScript(KVString("go()"), KVJSEVENT_FIRST));
    ASSERT_EQ(KVNOERROR, field.SetJavaScript(js));
    KVJavaScript back;
    ASSERT_EQ(KVNOERROR, field.GetJavaScript(&back));
    EXPECT_STREQ("go()", back.GetScript(KVJSEVENT_FIRST).GetTextPtr());
    ASSERT_EQ(KVNOERROR, field.SetJavaScript(KVJavaScript()));
    // An empty set removes the script records altogether, although the Oriel script set earlier
    // was never cleared.
    EXPECT_EQ(nullptr, field.GetFormFieldBody()->GetScriptRecords());
    KVFormField formula(KVString("F"), 50);
    // Type 50 takes no JavaScript, even though the same object was accepted by the type 45 field.
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, formula.SetJavaScript(js));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, field.GetJavaScript(nullptr));
}

} // namespace
