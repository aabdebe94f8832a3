// Stored fields: every kind loads as its field object with its companion
// records and writes back byte for byte; records that make no field, or
// whose stored lengths reach past them, stay raw records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fields_fixture.h"
#include "kvapi/design/shared/kvshared.h"

namespace {

using namespace fieldtest;
using loadtest::WordRun;

// Builds a four-byte record: the two literal bytes, then the id as a word. The second byte, 4,
// equals the size of the whole record.
std::string Reference(uint16_t id) {
    return std::string("\x83\x04", 2) + Word(id);
}

// Sets only the flags, data type and name and leaves the other parts at their defaults, so the
// cases built with it differ only in what decides the kind of field.
std::string Field(uint16_t flags, uint16_t dataType, const std::string &name) {
    FieldParts parts;
    parts.flags = flags;
    parts.dataType = dataType;
    parts.name = name;
    return FieldRecord(parts);
}

// One row of the table below. The records are only the middle of the stored body: the loop puts a
// reference and a text run before them and another run after.
struct StoredCase {
    const char *what;
    std::string records;
    KVRTTYPE type;
};

class StoredFieldsTest : public FieldsTest {};

TEST_F(StoredFieldsTest, EveryKindOfStoredFieldLoadsAsItsTypeAndSavesBackByteForByte) {
    FieldParts full;
    full.name = "Full";
    full.value = "\x01\x02\x03";
    full.translation = "ab";
    full.validation = "xyz";
    full.help = "help";
    // A list of two texts: the count 2, then the lengths 1 and 2, then the characters run
    // together, so "abc" reads as "a" and "bc".
    full.choices = Word(2) + Word(1) + Word(2) + "abc";
    full.tabOrder = 7;
    // Neither the flags nor the data type decides the kind alone. Data type 0x0501 gives 52 with
    // flags 0x008E but 53 with 0x008F, and 0x0500 gives 45, 48, 51 or 54 depending on the flags
    // stored with it.
    const std::vector<StoredCase> cases = {
        {"text", Field(0x008A, 0x0500, "T"), 45},
        {"time", Begin(0xFF8A) + Ext2Record(7) + Field(0x008A, 0x0400, "Tm") + End(0xFF8A), 46},
        {"number list", Field(0x008A, 0x0301, "N"), 47},
        {"keywords", ExtRecord(0, 0, 0) + Field(0x028A, 0x0500, "K"), 48},
        {"rich text", Field(0x0082, 0x0001, "R"), 49},
        {"rich text as HTML", Field(0x0082, 0x0019, "H"), 49},
        {"formula", ExtRecord(0, 0x0100) + Field(0x018A, 0x0600, "F"), 50},
        {"text of the second kind", ExtRecord(0, 0x0020) + Field(0x2082, 0x0500, "S"), 51},
        {"names", Field(0x008E, 0x0501, "Nm"), 52},
        {"authors by data type", Field(0x008E, 0x0700, "A"), 53},
        {"authors by flag", Field(0x008F, 0x0501, "A2"), 53},
        {"readers", Field(0x009E, 0x0500, "Rd"), 54},
        {"every variable item", FieldRecord(full), 45},
        {"control with everything",
         Begin(0xFFF7) + EmbeddedRecord(2000, 400) + Ext2Record() + ExtRecord(1, 0x80, 0, "db", "view", 3) +
             Field(0x008A, 0x0500, "C") + ScriptRecords("alert(1)") + IDNameRecord() + End(0xFFF7),
         45},
    };
    for (const StoredCase &c : cases) {
        // A failed ASSERT leaves the whole test, so the cases after it do not run; the trace tells
        // which case stopped it.
        SCOPED_TRACE(c.what);
        // The runs on both sides give the field neighbours, so a loader that took in too much or
        // dropped a record would change the bytes compared below.
        const std::string stored =
            Reference(1) + WordRun(0x0A000001, "a") + c.records + WordRun(0x0A000001, "b");
        NOTEID id = StoreBody({stored});
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVFormField field = FirstField(rt);
        ASSERT_FALSE(field.IsNull());
        EXPECT_EQ(c.type, field.GetType());
        // Compared before the rename, because a changed field no longer has to match the bytes it
        // was read from.
        EXPECT_EQ(stored, Stream(rt.GetRichTextBody()));
        // Renamed and saved, it loads again as the same kind under its new name.
        ASSERT_EQ(KVNOERROR, field.SetName(KVString("Renamed")));
        // The rich text goes back into the note's item first and the note is saved after it; in
        // the other order the reopened note would lack the new name.
        ASSERT_EQ(KVNOERROR, rt.Save("Body"));
        ASSERT_EQ(KVNOERROR, note.Save());
        KVNote reopened = OpenNote(id);
        KVRichText back = Body(reopened);
        KVFormField loaded = FirstField(back);
        ASSERT_FALSE(loaded.IsNull());
        EXPECT_EQ(c.type, loaded.GetType());
        EXPECT_STREQ("Renamed", loaded.GetName().GetTextPtr());
    }
}

TEST_F(StoredFieldsTest, AFieldHoldsItsCompanionRecordsAndKeepsTheirOrderWhenSaved) {
    // Three companions stand before the field and the script and ID name records after it, so the
    // comparison at the end covers the order on both sides of the field record.
    const std::string group = Begin(0xFFF7) + EmbeddedRecord() + Ext2Record() + ExtRecord(0, 0x80) +
                              Field(0x008A, 0x0500, "Ctl") + ScriptRecords("x()") + IDNameRecord() +
                              End(0xFFF7);
    NOTEID id = StoreBody({Reference(1) + group});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVFormField field = FirstField(rt);
    ASSERT_FALSE(field.IsNull());
    KVFormFieldBody *body = field.GetFormFieldBody();
    EXPECT_NE(nullptr, body->GetEmbeddedControl());
    EXPECT_NE(nullptr, body->GetExtended2Field());
    EXPECT_NE(nullptr, body->GetExtendedField());
    EXPECT_NE(nullptr, body->GetIDNameRecord());
    EXPECT_EQ(0xFFF7, body->GetBeginRecord()->GetBeginEndCDSignature());
    KVJavaScript script;
    ASSERT_EQ(KVNOERROR, field.GetJavaScript(&script));
    EXPECT_STREQ("x()", script.GetScript(KVJSEVENT_FIRST).GetTextPtr());
    // Nothing of the group is left as a raw record beside the field.
    const KVRTBaseContainerBody *top = rt.GetRTContainer().GetRTBaseContainerBody();
    // The byte comparison below cannot show this by itself, since records left raw are written
    // back unchanged too. Only the direct children of the top container are looked at.
    for (uint32_t i = 0; i < top->GetChildCount(); ++i)
        EXPECT_FALSE(top->GetChild(i)->IsType(KVRTTYPE_COMPOSITEDATA)) << i;
    EXPECT_EQ(Reference(1) + group, Stream(rt.GetRichTextBody()));
}

TEST_F(StoredFieldsTest, RecordsThatMakeNoSoundFieldStayRawAndWriteBackAsRead) {
    FieldParts overlong;
    overlong.name = "Long";
    std::string damaged = FieldRecord(overlong);
    // Four header bytes plus 26 lead to the low byte of the name length. The fixed part takes 36
    // bytes and "Long" four more, so a length of 60 reaches well past the end.
    damaged[4 + 26] = 60; // the name length now reaches past the record
    // The damage differs in kind: some lengths claim too much, while the short record states its
    // true size, 4 + 6 = 10 bytes, which cannot hold a field's fixed part. Others are sound
    // records in a combination that makes no field.
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"data type of no field", ExtRecord(0, 0) + Field(0x0080, 0x0800, "X")},
        {"name length past the record", damaged},
        {"field record too short", Word(SIG_CD_FIELD) + Word(10) + std::string(6, '\0')},
        {"field record longer than its parts, holding the next field",
         [] {
             std::string swallowing = Field(0x008A, 0x0500, "Outer") + Field(0x008A, 0x0500, "Inner");
             // The length word follows the two signature bytes. Set to the joined size, it makes
             // the outer record claim the whole inner one, which its own part lengths do not
             // account for.
             swallowing.replace(2, 2, Word(static_cast<uint16_t>(swallowing.size())));
             return swallowing;
         }()},
        {"extended names past the record", Padded(Word(SIG_CD_EXTFIELD) + Word(20) + Dword(0) + Dword(0) +
                                                  Word(0) + Word(200) + Word(0) + Word(0)) +
                                               Field(0x008A, 0x0500, "Y")},
        {"companions without a field", Begin(0xFF8A) + Ext2Record() + ExtRecord(1, 0) + End(0xFF8A)},
        {"group with more than a field",
         Begin(0xFF8A) + Ext2Record() + Field(0x008A, 0x0500, "Z") + WordRun(0x0A000001, "in") + End(0xFF8A)},
        {"extended-2 record without a group", Ext2Record() + Field(0x008A, 0x0500, "W")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        // The run at the end shows that reading carries on behind the odd records and loses
        // nothing that follows.
        const std::string stored = Reference(1) + c.second + WordRun(0x0A000001, "b");
        NOTEID id = StoreBody({stored});
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        EXPECT_EQ(stored, Stream(rt.GetRichTextBody()));
    }
}

TEST_F(StoredFieldsTest, AnOlderFieldRecordIsReadInTheCurrentFormAndWrittenSoOnceChanged) {
    FieldParts parts;
    parts.name = "Seven77"; // a variable part of 7 bytes
    parts.tabOrder = 9;
    const std::string old = FieldRecord(parts, SIG_CD_FIELD_PRE_36);
    NOTEID id = StoreBody({Reference(1) + old});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVFormField field = FirstField(rt);
    ASSERT_FALSE(field.IsNull());
    // The record comes back in the current form although the stored one is two bytes shorter. The
    // zero text value length and the intact name below show that the variable part was found at
    // its old place.
    const CDFIELD record = ReadField(field);
    EXPECT_EQ(SIG_CD_FIELD, record.Header.Signature);
    EXPECT_EQ(34 + 7 + 2 + 1, record.Header.Length); // old length + 2, rounded up to even
    EXPECT_EQ(9, record.TabOrder);
    EXPECT_EQ(0, record.TextValueLength);
    EXPECT_STREQ("Seven77", field.GetName().GetTextPtr());
    // Loaded and saved alone it stays as stored; changed, it is written in
    // the current form.
    EXPECT_EQ(Reference(1) + old, Stream(rt.GetRichTextBody()));
    // The tab order is already 9, so no value differs; the call itself counts as the change and
    // makes the record be written in the current form.
    ASSERT_EQ(KVNOERROR, field.SetPositionInTabOrder(9));
    std::string current = FieldRecord(parts);
    // The helper writes the exact length, 36 + 7 = 43, while a written field carries 44. Both fit
    // the low byte, so one byte is enough to patch.
    current[2] = 44; // the record length word: rounded up to even
    EXPECT_EQ(Reference(1) + current, Stream(rt.GetRichTextBody()));
}

// A stored font ID that the font table reads as another font stays as
// stored while the field is unchanged, in either record form.
TEST_F(StoredFieldsTest, AnUnchangedFieldKeepsItsStoredFontID) {
    // The casts give both signatures one type, which the braced list needs.
    for (uint16_t signature : {uint16_t(SIG_CD_FIELD), uint16_t(SIG_CD_FIELD_PRE_36)}) {
        SCOPED_TRACE(signature);
        FieldParts parts;
        parts.name = "Seven57";
        parts.fontID = 0x0000000A;
        const std::string stored = Reference(1) + FieldRecord(parts, signature);
        NOTEID id = StoreBody({stored});
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        // Asking for the field first makes sure that the bytes compared next come from a body
        // whose field was loaded as an object.
        EXPECT_FALSE(FirstField(rt).IsNull());
        EXPECT_EQ(stored, Stream(rt.GetRichTextBody()));
    }
}

TEST_F(StoredFieldsTest, AnAccessFieldFlagAndASharedReferenceLoadKeepingTheirRecords) {
    // The reference's shared field is in the database, so it stays one.
    Db()->SetSignDesignNotes(0);
    KVSharedField shared;
    ASSERT_EQ(KVNOERROR, db_.CreateSharedField(KVString("Shared"), KVRTTYPE_NAMESFIELD, &shared));
    // Must be stored before the note is opened, since the reference looks for its shared field
    // when the rich text loads.
    ASSERT_EQ(KVNOERROR, shared.Save());
    shared.Close();
    // 0x08AA is the plain 0x008A with 0x0800, which marks a reference, and 0x0020, the access
    // flag. The stored data type is text although the shared field is a names field.
    const std::string stored = Reference(1) + Field(0x08AA, 0x0500, "Shared");
    NOTEID id = StoreBody({stored});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVFormField field = FirstField(rt);
    ASSERT_FALSE(field.IsNull());
    // The handle reads a reference's definition; the record is the field's own.
    EXPECT_EQ(1, field.GetFormFieldBody()->IsControlledSectionField());
    // The shared field was created without the access flag, so the handle answers 0 where the
    // field's own record answers 1.
    EXPECT_EQ(0, field.IsControlledSectionField());
    EXPECT_EQ(1, field.IsShared());
    // What the reference took from its shared field stays out of the stored record, which keeps
    // its own flags and data type.
    EXPECT_EQ(stored, Stream(rt.GetRichTextBody()));
}

} // namespace
