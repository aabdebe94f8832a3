// New fields and their records: defaults by type, names, validation,
// record writing, copying, and the properties of the field record and the
// extended record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fields_fixture.h"
#include "folio/os.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {

using namespace fieldtest;

// Builds fields of each type number from 45 to 54 and follows their records through renaming,
// validating, copying, writing and deleting. A field body holds a field record plus companions
// that may be absent: extended, extended-2, embedded control and a begin and end pair. Setters
// create or drop these as needed, so the tests check their presence as well as the values.
// Signatures writes a body to a stream and lists what came out, and measuring the body first is
// part of its effect. Several tests write a raw record to reach states that the setters do not
// produce.
class FieldTest : public FieldsTest {};

// The records a free-standing field writes, in order.
std::vector<uint16_t> Signatures(KVFormFieldBody *body) {
    // GetSize is more than a measurement: it completes a missing begin and end pair, so a body can
    // be written here that Update alone refuses.
    KVRTOutputStream out(body->GetSize(), 1);
    EXPECT_EQ(KVNOERROR, out.UpdateCDRECORDS(body));
    EXPECT_EQ(KVNOERROR, out.Finish());
    std::vector<uint16_t> signatures;
    for (uint32_t i = 0; i < out.GetSegmentCount(); ++i) {
        // The pointer is used only until the matching unlock at the end of the loop body.
        const uint8_t *p = static_cast<const uint8_t *>(OSLockObject(out.GetSegment(i)));
        // Records start 2 bytes into a segment, and the condition asks for room for at least a
        // signature.
        for (uint32_t at = 2; at + 2 <= out.GetSegmentUsed(i);) {
            uint16_t signature = 0;
            uint32_t length = 0, header = 0;
            EXPECT_TRUE(KVReadCDHeader(p + at, out.GetSegmentUsed(i) - at, &signature, &length, &header));
            signatures.push_back(signature);
            // Records lie at even offsets while their length may be odd: a record of 21 bytes is
            // followed by the next one 22 bytes on.
            at += (length + 1) & ~1u;
        }
        OSUnlockObject(out.GetSegment(i));
    }
    return signatures;
}

TEST_F(FieldTest, ANewFieldCarriesTheDefaultsOfItsType) {
    struct Case {
        KVRTTYPE type;
        uint16_t flags, dataType, separators;
        uint32_t ext2Flags;
    };
    // Types 45, 48, 51, 52 and 54 share data type 0x0500, so only the flags tell them apart; 52
    // and 53 share flags 0x008E and differ in the data type.
    const Case cases[] = {
        {45, 0x008A, 0x0500, 0x3006, 0},      {46, 0x008A, 0x0400, 0x2002, 0},
        {47, 0x008A, 0x0300, 0x2002, 0},      {48, 0x028A, 0x0500, 0x2002, 0},
        {49, 0x0082, 0x0001, 0x2002, 0},      {50, 0x018A, 0x0600, 0x3000, 0x0100},
        {51, 0x2082, 0x0500, 0x0000, 0x0020}, {52, 0x008E, 0x0500, 0x2002, 0},
        {53, 0x008E, 0x0700, 0x2002, 0},      {54, 0x009E, 0x0500, 0x2002, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        KVFormField field(KVString("Field1"), c.type);
        EXPECT_EQ(c.type, field.GetType());
        const CDFIELD record = ReadField(field);
        EXPECT_EQ(c.flags, record.Flags);
        EXPECT_EQ(c.dataType, record.DataType);
        EXPECT_EQ(c.separators, record.ListDelim);
        EXPECT_EQ(0x0A000001u, uint32_t(record.FontID));
        EXPECT_EQ(2, record.NumberFormat[0]);
        EXPECT_EQ(2, record.TimeFormat[3]);
        // The fixed part of 36 bytes and the six letters of the name; a new field has no other
        // variable part.
        EXPECT_EQ(36 + 6, record.Header.Length);
        EXPECT_STREQ("Field1", field.GetName().GetTextPtr());
        KVFormFieldBody *body = field.GetFormFieldBody();
        CDEXTFIELD ext = {};
        ASSERT_EQ(KVNOERROR, body->ExtFieldReadODS(&ext));
        // Types 50 and 51 start with a flag in the extended record; for the others it is there but
        // zero.
        EXPECT_EQ(c.ext2Flags, uint32_t(ext.Flags2));
        // Only a time field's extended-2 record has a variable part.
        ASSERT_NE(nullptr, body->GetExtended2Field());
        EXPECT_EQ(c.type == 46 ? 84u : 80u, body->GetExtended2Field()->GetRecordSize());
        // There is no control record yet, but the read below still succeeds and fills in the
        // default size.
        EXPECT_EQ(nullptr, body->GetEmbeddedControl());
        CDEMBEDDEDCTL control = {};
        ASSERT_EQ(KVNOERROR, body->EmbeddedControlReadODS(&control));
        EXPECT_EQ(1440, control.Width);
        EXPECT_EQ(360, control.Height);
        EXPECT_EQ(100, control.Percentage);
        // The pair 0xDD and 0xDE encloses the rest. Inside it the extended-2 record (0xFFFE) comes
        // first, then the extended record (0xFFB0) and the field record (0xFF8A).
        EXPECT_EQ((std::vector<uint16_t>{0xDD, 0xFFFE, 0xFFB0, 0xFF8A, 0xDE}), Signatures(body));
    }
}

TEST_F(FieldTest, ConstructionRefusesWhatMakesNoField) {
    // Type 7 is not a field type, so the constructor refuses it; having no status to return, it
    // throws.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([] { KVFormField f(KVString("A"), 7); }));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, ThrownBy([] { KVFormField f(KVString(""), 45); }));
    EXPECT_EQ(KVERR_INVALID_FIELD_NAME, ThrownBy([] { KVFormField f(KVString("1st"), 45); }));
    // A typed handle checks the type number as well: KVNamesField refuses 45, but takes 53 below.
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([] { KVNamesField f(KVString("N"), 45); }));
    KVNamesField authors(KVString("Auth"), 53);
    EXPECT_EQ(53u, authors.GetType());
    // A text run is no field; a null object gives a null field.
    KVRTObject run(new KVStylizedTextBody(KVString("x")));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { KVFormField f(run); }));
    EXPECT_TRUE(KVFormField(KVRTObject()).IsNull());
    KVFormField text(KVString("T"), 45);
    // Converting an existing field is checked like construction, so a text field cannot be wrapped
    // as a keywords field.
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { KVKeywordsField k(text); }));
    KVFormField none;
    // On a null handle the getter throws, while the setter returns the same status.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { none.GetName(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetHelpDescription(KVString("x")));
}

TEST_F(FieldTest, FieldNamesFollowTheirRules) {
    KVFormField field(KVString("Name"), 45);
    KVFormFieldBody *body = field.GetFormFieldBody();
    // A name has 1 to 32 bytes. Letters, "$", "_" and "." may come first, digits only later, and
    // spaces and hyphens nowhere. The empty name gets another status here than from SetName, which
    // answers KVERR_NULL_STRING_PARAMETER.
    const std::pair<std::string, KVSTATUS> cases[] = {
        {std::string(32, 'a'), KVNOERROR},
        {std::string(33, 'a'), KVERR_PARAMETER_OUT_OF_RANGE},
        {"9lives", KVERR_INVALID_FIELD_NAME},
        {"a9", KVNOERROR},
        {"$a.b_c", KVNOERROR},
        {"_x", KVNOERROR},
        {".x", KVNOERROR},
        {"a b", KVERR_INVALID_FIELD_NAME},
        {"a-b", KVERR_INVALID_FIELD_NAME},
        {"", KVERR_NULL_POINTER_PARAMETER},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.second, body->ValidateFieldName(KVString(c.first.c_str()))) << c.first;
}

TEST_F(FieldTest, ARenameMovesWhatFollowsTheNameAndKeepsItByteForByte) {
    // A name of one letter, with a help text and a choices list behind it, so that a longer name
    // has to move both.
    KVKeywordsField field(KVString("a"));
    ASSERT_EQ(KVNOERROR, field.SetHelpDescription(KVString("help")));
    KVText choices;
    ASSERT_EQ(KVNOERROR, choices.Append(KVString("one")));
    ASSERT_EQ(KVNOERROR, field.SetChoicesList(choices));
    const CDFIELD before = ReadField(field);
    ASSERT_EQ(KVNOERROR, field.SetName(KVString("sixsix")));
    const CDFIELD after = ReadField(field);
    // The name grows from 1 to 6 bytes, so 5 are added before rounding up to even: a length of 48
    // gives (48 + 5 + 1) & ~1 = 54.
    EXPECT_EQ((before.Header.Length + 5 + 1) & ~1, after.Header.Length);
    EXPECT_STREQ("sixsix", field.GetName().GetTextPtr());
    EXPECT_STREQ("help", field.GetHelpDescription().GetTextPtr());
    KVText back = field.GetChoicesList();
    ASSERT_EQ(1u, back.GetCount());
    EXPECT_STREQ("one", KVString(back[0]).GetTextPtr());
    // The same name writes nothing; an invalid one changes nothing.
    EXPECT_EQ(KVNOERROR, field.SetName(KVString("sixsix")));
    EXPECT_EQ(KVERR_INVALID_FIELD_NAME, field.SetName(KVString("no good")));
    // The three calls end with the old name still in place; the refusals happen before the record
    // is changed.
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, field.SetName(KVString("")));
    EXPECT_STREQ("sixsix", field.GetName().GetTextPtr());
}

TEST_F(FieldTest, ARenameToTheNameOfAnotherFieldOfTheRichTextIsRefused) {
    KVRTContainer container(new KVRTContainerBody(0));
    KVFormField one(KVString("One"), 45), two(KVString("Two"), 47);
    // The check for equal names needs both fields in one container; a free-standing field has no
    // neighbours to compare with.
    ASSERT_EQ(KVNOERROR, container.GetRTBaseContainerBody()->AppendChild(one.GetRTObjectBody()));
    ASSERT_EQ(KVNOERROR, container.GetRTBaseContainerBody()->AppendChild(two.GetRTObjectBody()));
    const CDFIELD before = ReadField(two);
    // "one" collides with "One": names are compared without regard to case.
    EXPECT_EQ(KVERR_FIELD_ALREADY_IN_FORM, two.SetName(KVString("one")));
    EXPECT_EQ(before.Header.Length, ReadField(two).Header.Length);
    EXPECT_STREQ("Two", two.GetName().GetTextPtr());
    // A free name is accepted by the same field, so the refusal left it usable.
    EXPECT_EQ(KVNOERROR, two.SetName(KVString("Three")));
}

// A field in no rich text is deleted without a word: it is no reference
// any more and answers 0, as does taking it out of the container it is not
// in (a field let go by its container included).
TEST_F(FieldTest, DeletingAFieldInNoRichTextAnswersZero) {
    for (bool wasPlaced : {false, true}) {
        SCOPED_TRACE(wasPlaced ? "taken out of a container" : "never placed");
        KVRTContainer container(new KVRTContainerBody(0));
        KVFormField field(KVString("Loose"), 45);
        if (wasPlaced) {
            ASSERT_EQ(KVNOERROR, container.GetRTBaseContainerBody()->AppendChild(field.GetRTObjectBody()));
            // This first call really takes the field out of its container.
            ASSERT_EQ(KVNOERROR, field.RemoveThis());
        }
        // Now the field is in no container in either case, and the call still answers 0.
        EXPECT_EQ(KVNOERROR, field.RemoveThis());
        // The mark is set by hand so that the check after DeleteThis can see it cleared.
        field.GetFormFieldBody()->SetSharedReference(1);
        EXPECT_EQ(KVNOERROR, field.GetFormFieldBody()->DeleteThis());
        EXPECT_EQ(0, field.GetFormFieldBody()->IsShared());
        EXPECT_EQ(0u, container.GetChildCount());
    }
}

TEST_F(FieldTest, ValidateNormalisesTheFieldRecord) {
    struct Case {
        const char *what;
        KVRTTYPE type;
        uint16_t flags, dataType, separators;
        KVSTATUS status;
        uint16_t wantFlags, wantType, wantSeparators;
    };
    // The top four bits of the separators hold the display code and the low bits the input
    // separators; code 3 goes with bit 0x04 and code 2 with 0x02. A single text value thus loses
    // its low bits (0x3006 to 0x3000), and a number list of 0x3002 gains 0x04 to give 0x3006. The
    // computed text row fails and keeps its record; computed authors pass without a formula, lose
    // flag 0x0001 and get data type 0x0700.
    const Case cases[] = {
        {"text keeps only its display separator", 45, 0x008A, 0x0500, 0x3006, KVNOERROR, 0x008A, 0x0500,
         0x3000},
        {"number list gains the bit of its display code", 47, 0x008A, 0x0301, 0x3002, KVNOERROR, 0x008A,
         0x0301, 0x3006},
        {"list without separators is completed", 45, 0x008A, 0x0501, 0x0000, KVNOERROR, 0x008A, 0x0501,
         0x2002},
        {"keywords taking several values", 48, 0x428A, 0x0500, 0x0000, KVNOERROR, 0x428A, 0x0501, 0x2002},
        {"keywords taking one value", 48, 0x828A, 0x0501, 0x2002, KVNOERROR, 0x828A, 0x0500, 0x2002},
        {"computed without a formula", 45, 0x0188, 0x0500, 0x3000, KVERR_NO_CFFORMULA, 0x0188, 0x0500,
         0x3000},
        {"computed authors", 45, 0x0189, 0x0500, 0x3000, KVNOERROR, 0x0188, 0x0700, 0x3000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KVFormField field(KVString("V"), c.type);
        KVFormFieldBody *body = field.GetFormFieldBody();
        // The rest of the record is kept as read, so the name length and the header still fit what
        // the field holds.
        CDFIELD record = body->ReadField();
        record.Flags = c.flags;
        record.DataType = c.dataType;
        record.ListDelim = c.separators;
        ASSERT_EQ(KVNOERROR, body->WriteField(record));
        EXPECT_EQ(c.status, field.Validate());
        // Read after failure too, since the refused row expects its record unchanged.
        const CDFIELD after = body->ReadField();
        EXPECT_EQ(c.wantFlags, after.Flags);
        EXPECT_EQ(c.wantType, after.DataType);
        EXPECT_EQ(c.wantSeparators, after.ListDelim);
    }
}

TEST_F(FieldTest, ValidateRefusesAVariablePartAbove60000Bytes) {
    KVFormField field(KVString("Big"), 45); // a name of 3 bytes
    KVFormFieldBody *body = field.GetFormFieldBody();
    // The limit covers the name as well: 59997 + 3 is exactly 60000 and passes, 59998 + 3 is one
    // too many.
    for (const std::pair<uint32_t, KVSTATUS> c :
         {std::make_pair(59997u, KVNOERROR), std::make_pair(59996u, KVNOERROR),
          std::make_pair(59998u, KVERR_FIELD_TOO_LARGE)}) {
        CDFIELD record = body->ReadField();
        // The record is first cut back to the bare name, so a case does not build on the
        // description length the last one left.
        record.DescLength = 0;
        record.Header.Length = 36 + 3;
        ASSERT_EQ(KVNOERROR, body->WriteField(record));
        record.DescLength = static_cast<WORD>(c.first);
        // Rounded to even, this gives 60036 for both 59997 and 59996, and 60038 for 59998; all of
        // them fit in 16 bits.
        record.Header.Length = static_cast<WORD>((36 + 3 + c.first + 1) & ~1u);
        ASSERT_EQ(KVNOERROR, body->WriteField(record));
        EXPECT_EQ(c.second, field.Validate()) << c.first;
    }
}

TEST_F(FieldTest, ValidateDropsAnExtendedRecordThatCarriesNoFlags) {
    KVNamesField field(KVString("Who"), 52);
    // A view name is set but no choices option, so the extended record has content and yet no
    // flags.
    ASSERT_EQ(KVNOERROR, field.SetChoicesView(KVString("People")));
    ASSERT_NE(nullptr, field.GetFormFieldBody()->GetExtendedField());
    ASSERT_EQ(KVNOERROR, field.Validate());
    // The view name does not save the record: without flags Validate drops it, name included.
    EXPECT_EQ(nullptr, field.GetFormFieldBody()->GetExtendedField());
    // A field with only its field and extended records writes those two.
    KVFormField bare(KVString("Bare"), 50);
    KVFormFieldBody *body = bare.GetFormFieldBody();
    body->SetBeginRecord(static_cast<KVRTObjectBody *>(nullptr));
    body->SetEndRecord(static_cast<KVRTObjectBody *>(nullptr));
    body->SetExtended2Field(nullptr);
    // With the pair and the extended-2 record gone, the extended record still comes before the
    // field record.
    EXPECT_EQ((std::vector<uint16_t>{0xFFB0, 0xFF8A}), Signatures(body));
}

TEST_F(FieldTest, CompanionRecordsNeedABeginAndEndPair) {
    KVFormField field(KVString("Pair"), 45);
    KVFormFieldBody *body = field.GetFormFieldBody();
    // The embedded control is a companion that must stand inside a pair, which is taken away next.
    ASSERT_EQ(KVNOERROR, body->SetEmbeddedControlDefaults());
    body->SetBeginRecord(static_cast<KVRTObjectBody *>(nullptr));
    body->SetEndRecord(static_cast<KVRTObjectBody *>(nullptr));
    // A fixed size is used on purpose: asking the body for its size would complete the pair and
    // hide the error.
    KVRTOutputStream out(4096, 1);
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, body->Update(out));
    // Measuring completes the pair, bracketing the embedded control.
    EXPECT_EQ((std::vector<uint16_t>{0xDD, 0xFFF7, 0xFFFE, 0xFFB0, 0xFF8A, 0xDE}), Signatures(body));
    // The new begin record names the embedded control rather than the field record, since it
    // encloses a control.
    EXPECT_EQ(0xFFF7, body->GetBeginRecord()->GetBeginEndCDSignature());
}

TEST_F(FieldTest, UpdateBringsTheFontIDInLineWithTheFont) {
    KVFormField field(KVString("Font"), 45);
    KVFormFieldBody *body = field.GetFormFieldBody();
    CDFIELD record = body->ReadField();
    // Written behind the back of the font object, so record and font now disagree.
    record.FontID = 0x0B000002;
    ASSERT_EQ(KVNOERROR, body->WriteField(record));
    // Called for its effect, not its result: writing the field puts the font's own ID back into
    // the record.
    Signatures(body);
    EXPECT_EQ(0x0A000001u, uint32_t(body->ReadField().FontID));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, field.SetFontStyle(KVFontStyle()));
}

TEST_F(FieldTest, ACopyTakesEveryRecordAndSharesNone) {
    // A time field, because its extended-2 record has a variable part that the copy must take
    // along.
    KVFormField source(KVString("Src"), 46);
    ASSERT_EQ(KVNOERROR, source.SetHelpDescription(KVString("about")));
    // Leaving the Folio style gives the source an embedded control, one more record for the copy
    // to duplicate.
    ASSERT_EQ(KVNOERROR, source.SetIsFolioStyle(0));
    ASSERT_EQ(KVNOERROR, source.SetOrielScript(KVOrielScript(KVString("Sub Click"))));
    KVRTObject copy;
    ASSERT_EQ(KVNOERROR, copy.CopyRTObject(source, KVRTCOPY_DEEP));
    KVFormField field(copy);
    EXPECT_EQ(46u, field.GetType());
    EXPECT_STREQ("about", field.GetHelpDescription().GetTextPtr());
    KVFormFieldBody *from = source.GetFormFieldBody(), *to = field.GetFormFieldBody();
    ASSERT_NE(nullptr, to->GetEmbeddedControl());
    EXPECT_NE(from->GetEmbeddedControl(), to->GetEmbeddedControl());
    EXPECT_NE(from->GetExtended2Field(), to->GetExtended2Field());
    // The addresses above differ while the bytes agree, so the record was copied and not shared.
    EXPECT_EQ(Held(from->GetExtended2Field()), Held(to->GetExtended2Field()));
    KVOrielScript script;
    EXPECT_EQ(KVNOERROR, field.GetOrielScript(&script));
    EXPECT_STREQ("Sub Click", script.GetSource().GetTextPtr());
    // The copied script has its source text but no object code.
    EXPECT_FALSE(script.HasObjectCode());
    // Misuse of the body copy.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, to->CopyRTObject(to, KVRTCOPY_RECORDS));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, to->CopyRTObject(nullptr, KVRTCOPY_RECORDS));
    KVRTObject run(new KVStylizedTextBody(KVString("x")));
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, to->CopyRTObject(run.GetRTObjectBody(), KVRTCOPY_RECORDS));
}

TEST_F(FieldTest, ComputeOptionsAndMultipleValues) {
    KVFormField text(KVString("T"), 45);
    // One field runs through the options in turn, so each set must also undo the bits of the one
    // before.
    const KVCOMPUTEOPTION options[] = {KVCOMPUTEOPTION_COMPUTED, KVCOMPUTEOPTION_COMPUTED_NOT_STORED,
                                       KVCOMPUTEOPTION_NONE, KVCOMPUTEOPTION_EDITABLE};
    for (KVCOMPUTEOPTION option : options) {
        ASSERT_EQ(KVNOERROR, text.SetComputeOption(option));
        EXPECT_EQ(option, text.GetComputeOption());
    }
    EXPECT_EQ(KVERR_INVALID_PARAMETER, text.SetComputeOption(static_cast<KVCOMPUTEOPTION>(4)));
    KVFormField rich(KVString("R"), 49);
    // Type 49 refuses only the option that does not store the value; plain COMPUTED is accepted.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, rich.SetComputeOption(KVCOMPUTEOPTION_COMPUTED_NOT_STORED));
    ASSERT_EQ(KVNOERROR, rich.SetComputeOption(KVCOMPUTEOPTION_COMPUTED));
    EXPECT_EQ(KVCOMPUTEOPTION_COMPUTED, rich.GetComputeOption());
    // Multiple values: list forms of the data type, separators 0x3006 once.
    KVFormField plain(KVString("P"), 51); // data type 0x0500, separators 0
    ASSERT_EQ(KVNOERROR, plain.SetAllowMultiValues(1));
    EXPECT_EQ(0x0501, ReadField(plain).DataType);
    // The separators were 0, so they are filled with the default 0x3006 along with the list form
    // of the data type.
    EXPECT_EQ(0x3006, ReadField(plain).ListDelim);
    ASSERT_EQ(KVNOERROR, plain.SetInputValueSeparators(0x01));
    ASSERT_EQ(KVNOERROR, plain.SetAllowMultiValues(1));
    // Allowing several values again does not bring the default back: the input part was set to
    // 0x01 and stays so, beside display code 3.
    EXPECT_EQ(0x3001, ReadField(plain).ListDelim);
    KVFormField authors(KVString("A"), 53);
    ASSERT_EQ(KVNOERROR, authors.SetAllowMultiValues(1));
    EXPECT_EQ(0x0501, ReadField(authors).DataType);
    // For this type several values are marked twice, in the data type and in flag 0x0001.
    EXPECT_EQ(0x0001, ReadField(authors).Flags & 0x0001);
    ASSERT_EQ(KVNOERROR, authors.SetAllowMultiValues(0));
    EXPECT_EQ(0x0500, ReadField(authors).DataType);
    ASSERT_EQ(KVNOERROR, authors.Validate());
    // Turning several values off leaves the plain text type 0x0500; only Validate gives the
    // authors field its own 0x0700 again.
    EXPECT_EQ(0x0700, ReadField(authors).DataType);
    KVFormField formula(KVString("F"), 50);
    ASSERT_EQ(KVNOERROR, formula.SetAllowMultiValues(1));
    // Type 50 answers success but keeps its data type, so the status alone does not show that
    // anything changed.
    EXPECT_EQ(0x0600, ReadField(formula).DataType);
}

TEST_F(FieldTest, SeparatorsSecurityAndTabOrder) {
    KVFormField field(KVString("S"), 45);
    ASSERT_EQ(KVNOERROR, field.SetDisplayValueSeparator(0x04));
    // The setter takes a bit and stores a code in the top four bits: bit 0x04 is code 3, giving
    // 0x3000. The input bits 0x0006 are left alone.
    EXPECT_EQ(0x3006, ReadField(field).ListDelim);
    EXPECT_EQ(0x04, field.GetDisplayValueSeparator());
    ASSERT_EQ(KVNOERROR, field.SetDisplayValueSeparator(0x03));
    // 0x03 is two bits at once and has no code, so the display part becomes 0 without an error.
    EXPECT_EQ(0x0006, ReadField(field).ListDelim);
    ASSERT_EQ(KVNOERROR, field.SetInputValueSeparators(0xFF));
    // Only five input separators exist, so 0xFF is cut to 0x1F.
    EXPECT_EQ(0x1F, field.GetInputValueSeparators());
    CDFIELD record = ReadField(field);
    // Code 6 lies past the five separators, and the getter answers 0 instead of a bit that means
    // nothing.
    record.ListDelim = 0x6000;
    ASSERT_EQ(KVNOERROR, field.GetFormFieldBody()->WriteField(record));
    EXPECT_EQ(0, field.GetDisplayValueSeparator());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, field.SetSecurityFlags(0x0001));
    // 0x0001 alone was refused, but beside the valid 0x1000 it is accepted and quietly left out.
    ASSERT_EQ(KVNOERROR, field.SetSecurityFlags(0x1001));
    EXPECT_EQ(0x1000, field.GetSecurityFlags());
    ASSERT_EQ(KVNOERROR, field.SetSecurityFlags(0));
    EXPECT_EQ(0, field.GetSecurityFlags());
    ASSERT_EQ(KVNOERROR, field.SetPositionInTabOrder(0x10005));
    // Only the low 16 bits of the position are kept: 0x10005 becomes 5.
    EXPECT_EQ(5u, field.GetPositionInTabOrder());
    KVFormField formula(KVString("F"), 50);
    ASSERT_EQ(KVNOERROR, formula.SetPositionInTabOrder(3));
    // Type 50 has no place in the tab order; the set succeeds and the position stays 0.
    EXPECT_EQ(0u, formula.GetPositionInTabOrder());
}

TEST_F(FieldTest, ExtendedFlagsComeAndGoWithTheExtendedRecord) {
    KVFormField field(KVString("E"), 45);
    KVFormFieldBody *body = field.GetFormFieldBody();
    ASSERT_EQ(KVNOERROR, body->SetExtendedField(nullptr));
    // Delimiters count as shown without a record, because the stored flag 0x0004 means that they
    // are hidden.
    EXPECT_EQ(1, field.GetShowDelimiters());
    ASSERT_EQ(KVNOERROR, field.SetGiveDefaultFocus(1));
    EXPECT_NE(nullptr, body->GetExtendedField());
    EXPECT_EQ(1, field.GetGiveDefaultFocus());
    ASSERT_EQ(KVNOERROR, field.SetGiveDefaultFocus(0));
    // With the last flag cleared the record has nothing left to say and is dropped.
    EXPECT_EQ(nullptr, body->GetExtendedField());
    ASSERT_EQ(KVNOERROR, field.SetShowDelimiters(0));
    EXPECT_EQ(1, body->GetExtFlag(2, 0x0004));
    EXPECT_EQ(0, field.GetShowDelimiters());
    // The four setters share a signature, so they can be called through member pointers.
    for (auto set : {&KVFormField::SetComputeAfterValidation, &KVFormField::SetFormulaLiteralize,
                     &KVFormField::SetRTLReadingOrder, &KVFormField::SetTabExitsField})
        ASSERT_EQ(KVNOERROR, (field.*set)(1));
    CDEXTFIELD ext = {};
    ASSERT_EQ(KVNOERROR, body->ExtFieldReadODS(&ext));
    EXPECT_EQ(0x00080000u, uint32_t(ext.Flags1));
    // Bit 0x0004 is still set from SetShowDelimiters(0). Of the four flags just set, three are in
    // Flags2 and one in Flags1.
    EXPECT_EQ(0x0004u | 0x0100u | 0x0008u | 0x0010u, uint32_t(ext.Flags2));
    // An empty record written drops the record.
    CDEXTFIELD empty = {};
    empty.Header.Signature = SIG_CD_EXTFIELD;
    // Just the fixed part, with no flags and no variable part, which counts as empty.
    empty.Header.Length = 20;
    ASSERT_EQ(KVNOERROR, body->ExtFieldWriteODS(empty));
    EXPECT_EQ(nullptr, body->GetExtendedField());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, body->ExtFieldRead(2, &ext, 0));
}

// The extended record read and written one structure at a time: a
// structure that would end past the record's length answers a status and
// nothing is read; a field without the record has nothing to reach.
TEST_F(FieldTest, TheExtendedRecordIsReachedAtAnOffsetOnlyWithinItsLength) {
    FieldParts parts;
    parts.name = "Picked";
    // Stored length 21 (one byte of view-database name), held with its pad
    // byte.
    const std::string stored =
        std::string("\x83\x04", 2) + Word(1) + ExtRecord(0, 0x80, 0, "d") + FieldRecord(parts);
    NOTEID id = StoreBody({stored});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVFormField field = FirstField(rt);
    ASSERT_FALSE(field.IsNull());
    KVFormFieldBody *body = field.GetFormFieldBody();
    ASSERT_NE(nullptr, body->GetExtendedField());
    struct Case {
        const char *what;
        uint16_t type;
        uint32_t offset;
        KVSTATUS status;
        uint32_t value; // the word read, where one is
    };
    // The length of 21 is the limit, not the 22 bytes held. The word at 19 ends at 21 and is read:
    // the zero high byte of the column number, then "d" (0x64), gives 0x6400. The word at 20 and
    // the double word at 18 would both end at 22. The last offset plus 2 wraps to 1 in 32 bits, so
    // a plain sum would let it through.
    const Case cases[] = {
        {"the fixed part", ODS_CDEXTFIELD, 0, KVNOERROR, 0},
        {"the column number", ODS_WORD, 18, KVNOERROR, 0},
        {"the last word of the record", ODS_WORD, 19, KVNOERROR, 0x6400},
        {"a word over the pad byte", ODS_WORD, 20, KVERR_INVALID_RICHTEXT, 0xBEEF},
        {"a double word past the length", ODS_DWORD, 18, KVERR_INVALID_RICHTEXT, 0xBEEF},
        {"past the end", ODS_WORD, 0xFFFFFFFF, KVERR_INVALID_RICHTEXT, 0xBEEF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        union {
            CDEXTFIELD record;
            WORD word;
            DWORD dword;
        } out;
        // A marker that must still be there after a refused read, as proof that nothing was
        // written to the output.
        out.dword = 0xBEEF;
        EXPECT_EQ(c.status, body->ExtFieldReadODS(c.type, &out, c.offset));
        if (c.type == ODS_CDEXTFIELD)
            EXPECT_EQ(0x80u, uint32_t(out.record.Flags2));
        else
            EXPECT_EQ(c.value, c.type == ODS_WORD ? uint32_t(out.word) : uint32_t(out.dword));
    }
    // A word written at an offset lands in the record, which is then the
    // field's to write.
    const WORD column = 5;
    ASSERT_EQ(KVNOERROR, body->ExtFieldWriteODS(ODS_WORD, &column, 18));
    EXPECT_TRUE(body->IsDirty());
    CDEXTFIELD record;
    ASSERT_EQ(KVNOERROR, body->ExtFieldReadODS(&record));
    EXPECT_EQ(5u, uint32_t(record.EntryColumnNumber));
    // The write replaced two bytes in place, so the odd stored length is still 21.
    EXPECT_EQ(21u, uint32_t(record.Header.Length));

    // Without the record there is nothing to reach either way.
    KVFormField loose(KVString("Loose"), 45);
    KVFormFieldBody *bare = loose.GetFormFieldBody();
    ASSERT_EQ(KVNOERROR, bare->SetExtendedField(nullptr));
    WORD word = 0;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, bare->ExtFieldReadODS(ODS_WORD, &word, 0));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, bare->ExtFieldWriteODS(ODS_WORD, &word, 0));
}

TEST_F(FieldTest, WebDisplayAndHTMLStorageAreRichTextProperties) {
    KVFormField text(KVString("T"), 45);
    // The getter throws and the setter returns the same status when the field is not a rich text
    // field.
    EXPECT_EQ(KVERR_UNANTICIPATED_FIELD_PROPERTY, ThrownBy([&] { text.GetWebDisplayOption(); }));
    EXPECT_EQ(KVERR_UNANTICIPATED_FIELD_PROPERTY, text.SetWebDisplayOption(KVWEBDISPLAYOPTION_USE_APPLET));
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, ThrownBy([&] { text.GetStoreAsHTMLAndMIME(); }));
    KVFormField rich(KVString("R"), 49);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, rich.SetWebDisplayOption(static_cast<KVWEBDISPLAYOPTION>(2)));
    ASSERT_EQ(KVNOERROR, rich.SetWebDisplayOption(KVWEBDISPLAYOPTION_USE_APPLET));
    EXPECT_EQ(KVWEBDISPLAYOPTION_USE_APPLET, rich.GetWebDisplayOption());
    ASSERT_EQ(KVNOERROR, rich.SetStoreAsHTMLAndMIME(1));
    // The data type changes from 0x0001 to 0x0019, yet the field still counts as type 49.
    EXPECT_EQ(0x0019, ReadField(rich).DataType);
    EXPECT_EQ(1, rich.GetStoreAsHTMLAndMIME());
    EXPECT_EQ(49u, rich.GetType());
}

TEST_F(FieldTest, StyleAndSizeOfAFieldDrawnAsAControl) {
    KVFormField field(KVString("C"), 45);
    KVFormFieldBody *body = field.GetFormFieldBody();
    unsigned long width = 0, height = 0;
    int fixed = 0;
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, field.GetFieldSize(&width, &height, &fixed));
    // The null pointer is reported even though the field has no size to give, so the pointers are
    // checked first.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, field.GetFieldSize(nullptr, &height, &fixed));
    ASSERT_EQ(KVNOERROR, field.SetIsFolioStyle(0));
    EXPECT_EQ(0, field.GetIsFolioStyle());
    ASSERT_NE(nullptr, body->GetEmbeddedControl());
    // Both ends of the pair now name the embedded control instead of the field record.
    EXPECT_EQ(0xFFF7, body->GetBeginRecord()->GetBeginEndCDSignature());
    EXPECT_EQ(0xFFF7, body->GetEndRecord()->GetBeginEndCDSignature());
    ASSERT_EQ(KVNOERROR, field.SetFieldSize(200, 300, 0));
    EXPECT_EQ(1, field.GetIsFitToWindow());
    ASSERT_EQ(KVNOERROR, field.GetFieldSize(&width, &height, &fixed));
    // With the last argument 0 the width is a percentage: the given 200 is not kept, the width
    // stays at the default 1440 with 100 percent, and only the height is taken.
    EXPECT_EQ(1440u, width);
    EXPECT_EQ(300u, height);
    EXPECT_EQ(0, fixed);
    CDEMBEDDEDCTL control = {};
    ASSERT_EQ(KVNOERROR, body->EmbeddedControlReadODS(&control));
    EXPECT_EQ(100, control.Percentage);
    ASSERT_EQ(KVNOERROR, field.SetIsFolioStyle(1));
    EXPECT_EQ(nullptr, body->GetEmbeddedControl());
    // Going back to the Folio style drops the control, and the pair encloses the field record
    // again.
    EXPECT_EQ(0xFF8A, body->GetBeginRecord()->GetBeginEndCDSignature());
    EXPECT_EQ(0, field.GetIsFitToWindow());
    // Too large a size leaves the field in the control style, default size.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, field.SetFieldSize(70000, 10, 1));
    EXPECT_EQ(0, field.GetIsFolioStyle());
    ASSERT_EQ(KVNOERROR, field.GetFieldSize(&width, &height, &fixed));
    EXPECT_EQ(1440u, width);
    // The height is the default 360, not the earlier 300: the old control was dropped with its
    // style and a new one made.
    EXPECT_EQ(360u, height);
    // Types that refuse.
    KVKeywordsField keywords(KVString("K"));
    EXPECT_EQ(KVERR_CANNOT_CHANGE_FIELD_STYLE, keywords.SetIsFolioStyle(0));
    EXPECT_EQ(KVNOERROR, keywords.SetIsFolioStyle(1)); // already so
    // Keywords fields refuse the change of style, and with it a size, which would need that style.
    EXPECT_EQ(KVERR_CANNOT_RESIZE_FIELD, keywords.SetFieldSize(10, 10, 1));
    KVFormField time(KVString("Tm"), 46);
    // A time field refuses only the percentage width here; the same call with a fixed width is not
    // tried.
    EXPECT_EQ(KVERR_CANNOT_SET_WIDTH_IN_PERCENTAGE, time.SetFieldSize(10, 10, 0));
    EXPECT_EQ(KVERR_CANNOT_SET_DYNAMIC_HEIGHT, time.SetIsDynamicHeight(1));
    KVFormField dynamic(KVString("D"), 45);
    ASSERT_EQ(KVNOERROR, dynamic.SetIsDynamicHeight(1));
    EXPECT_EQ(1, dynamic.GetIsDynamicHeight());
    ASSERT_EQ(KVNOERROR, dynamic.SetIsDynamicHeight(0));
    EXPECT_EQ(0, dynamic.GetIsDynamicHeight());
    // Turning the dynamic height off does not undo the switch to the control style that turning it
    // on caused.
    EXPECT_EQ(0, dynamic.GetIsFolioStyle());
}

} // namespace
