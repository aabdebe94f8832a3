// Compound-text contexts: records laid out at even offsets, paragraph and
// text-run rules, segments split at record boundaries, rendering a note
// and refusing malformed composite values, and the mail box made on first
// open.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "../storage/storage_fixture.h"
#include "folio/cdfield.h"
#include "folio/cdrec.h"
#include "folio/compound.h"
#include "folio/ods.h"

namespace storagetest {
namespace {

// The composite values of the items of the name, in note order (without
// their type word).
std::vector<std::string> Values(NOTEHANDLE note, const std::string &name) {
    std::vector<std::string> values;
    BLOCKID item = {}, value = {};
    WORD type = 0;
    DWORD length = 0;
    for (STATUS s = VDBItemInfo(note, name.data(), WORD(name.size()), &item, &type, &value, &length);
         s == NOERROR; s = VDBItemInfoNext(note, BLOCKID(item), name.data(), WORD(name.size()), &item, &type,
                                           &value, &length)) {
        EXPECT_EQ(DATATYPE_COMPOSITE, type);
        const char *p = static_cast<const char *>(OSLockBlock(value));
        values.emplace_back(p + 2, length - 2);
        OSUnlockBlock(value);
    }
    return values;
}

// Signatures of the records of a value.
std::vector<WORD> Signatures(const std::string &value) {
    std::vector<WORD> signatures;
    size_t offset = 0;
    while (offset < value.size()) {
        BYTE low = BYTE(value[offset]), high = BYTE(value[offset + 1]);
        size_t length =
            high == 0xFF ? size_t(BYTE(value[offset + 2])) | size_t(BYTE(value[offset + 3])) << 8 : high;
        signatures.push_back(high == 0xFF ? WORD(0xFF00 | low) : low);
        offset += length + length % 2;
    }
    return signatures;
}

// The text runs of a value: font ID and text of each.
std::vector<std::pair<DWORD, std::string>> Runs(const std::string &value) {
    std::vector<std::pair<DWORD, std::string>> runs;
    size_t offset = 0;
    while (offset + 2 <= value.size()) {
        BYTE low = BYTE(value[offset]), high = BYTE(value[offset + 1]);
        size_t length =
            high == 0xFF ? size_t(BYTE(value[offset + 2])) | size_t(BYTE(value[offset + 3])) << 8 : high;
        if (high == 0xFF && low == 0x85) {
            DWORD font = 0;
            std::memcpy(&font, value.data() + offset + 4, 4);
            runs.emplace_back(font, value.substr(offset + 8, length - 8));
        }
        offset += length + length % 2;
    }
    return runs;
}

// One record's bytes with the pad byte an odd length asks for.
std::string Padded(std::string record) {
    if (record.size() % 2 != 0)
        record.push_back('\0');
    return record;
}

std::string TextRecord(DWORD font, const std::string &text) {
    CDTEXT run = {SIG_CD_TEXT, WORD(sizeof(CDTEXT) + text.size()), font};
    return Padded(std::string(reinterpret_cast<const char *>(&run), sizeof run) + text);
}

// A field record naming the item, in the font; nameRoom is the name length
// the record claims.
std::string FieldRecord(const std::string &name, DWORD font, WORD nameRoom) {
    CDFIELD field = {};
    field.Header = {SIG_CD_FIELD, WORD(sizeof field + name.size())};
    field.FontID = font;
    field.NameLength = nameRoom;
    return Padded(std::string(reinterpret_cast<const char *>(&field), sizeof field) + name);
}

std::string Bracket(BYTE signature) {
    CDBEGINRECORD bracket = {{signature, BYTE(sizeof(CDBEGINRECORD))}, 0, SIG_CD_FIELD};
    return std::string(reinterpret_cast<const char *>(&bracket), sizeof bracket);
}

std::string WordRecord(WORD signature, WORD length) {
    std::string record(length, '\0');
    WSIG header = {signature, length};
    std::memcpy(&record[0], &header, sizeof header);
    return record;
}

const std::string kParagraph("\x81\x02", 2);

// A hotspot of the type: begin record and data (a name and its zero byte,
// or compiled code), then its end record; a named one, like other
// hotspots, between begin and end records.
std::string Hotspot(WORD type, DWORD flags, const std::string &data) {
    CDHOTSPOTBEGIN begin = {
        {SIG_CD_HOTSPOTBEGIN, WORD(sizeof begin + data.size())}, type, flags, WORD(data.size())};
    std::string hotspot = Padded(std::string(reinterpret_cast<const char *>(&begin), sizeof begin) + data) +
                          std::string("\xAE\x02", 2);
    if (flags & 0x10)
        return hotspot;
    CDBEGINRECORD bracket = {{SIG_CD_BEGIN, BYTE(sizeof(CDBEGINRECORD))}, 0, SIG_CD_HOTSPOTBEGIN};
    const std::string opening(reinterpret_cast<const char *>(&bracket), sizeof bracket);
    bracket.Header.Signature = SIG_CD_END;
    return opening + hotspot + std::string(reinterpret_cast<const char *>(&bracket), sizeof bracket);
}
std::string Subform(const std::string &name) {
    return Hotspot(14, 0x09, name + std::string(1, '\0'));
}
std::string ComputedSubform(const std::string &formula) {
    DHANDLE code = Compile(formula);
    WORD length = 0;
    VDBFormulaGetSize(code, &length);
    std::string bytes(static_cast<const char *>(OSLockObject(code)), length);
    OSUnlockObject(code);
    OSMemFree(code);
    return Hotspot(14, 0x19, bytes);
}

void Check(STATUS status, const char *what) {
    if (status != NOERROR)
        throw std::runtime_error(what);
}

class CompoundTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        db_ = std::make_unique<Db>("c.vdb");
        note_ = std::make_unique<Note>(Note::Create(*db_));
    }
    void TearDown() override {
        note_.reset();
        db_.reset();
        StorageTest::TearDown();
    }
    DHANDLE NewContext(DWORD *style) {
        DHANDLE context = 0;
        EXPECT_EQ(NOERROR, CompoundTextCreate(*note_, "Body", &context));
        COMPOUNDSTYLE s;
        CompoundTextInitStyle(&s);
        EXPECT_EQ(NOERROR, CompoundTextDefineStyle(context, "Normal", &s, style));
        return context;
    }

    // A stored form named "Order|ord" whose "$Body" holds the records.
    NOTEID StoreForm(const std::string &records, const std::string &title = "Order|ord") {
        Note form = Note::Create(*db_);
        const WORD formClass = NOTE_CLASS_FORM;
        Check(VDBNoteSetInfo(form, NOTE_INFO_CLASS, &formClass), "class");
        Check(AppendText(form, "$TITLE", title), "title");
        if (!records.empty())
            Check(
                VDBItemAppend(form, 0, "$Body", 5, DATATYPE_COMPOSITE, records.data(), DWORD(records.size())),
                "body");
        Check(VDBNoteUpdate(form, 0), "update");
        return form.ID();
    }
    NOTEID StoreSubform(const std::string &title, const std::string &records) {
        Note subform = Note::Create(*db_);
        const WORD formClass = NOTE_CLASS_FORM;
        Check(VDBNoteSetInfo(subform, NOTE_INFO_CLASS, &formClass), "class");
        Check(AppendText(subform, "$TITLE", title), "title");
        Check(AppendText(subform, "$Flags", "U"), "flags");
        Check(
            VDBItemAppend(subform, 0, "$Body", 5, DATATYPE_COMPOSITE, records.data(), DWORD(records.size())),
            "body");
        Check(VDBNoteUpdate(subform, 0), "update");
        return subform.ID();
    }
    // A form laying out "Customer" (a field in begin and end records, with
    // an extended-2 record) and "Total" (a bare field followed by its
    // ID-name record) between static texts, and "Missing", which the
    // document lacks.
    static std::string OrderLayout() {
        return kParagraph + TextRecord(0x0A000001, "Name: ") + Bracket(SIG_CD_BEGIN) +
               WordRecord(SIG_CD_EXT2_FIELD, sizeof(CDEXT2FIELD)) + FieldRecord("Customer", 0x0C000005, 8) +
               Bracket(SIG_CD_END) + kParagraph + TextRecord(0x0A000001, "Total: ") +
               FieldRecord("Total", 0x0A000002, 5) + WordRecord(SIG_CD_IDNAME, 8) + kParagraph +
               FieldRecord("Missing", 0x0A000001, 7) + TextRecord(0x0A000001, "end");
    }
    // A document of the database with values for the form and one more.
    Note OrderDocument(const std::string &formName) {
        Note doc = Note::Create(*db_);
        Check(AppendText(doc, "Customer", "Acme"), "customer");
        Check(AppendNumber(doc, "Total", 12.5), "total");
        Check(AppendText(doc, "Other", "x"), "other");
        Check(AppendText(doc, "$Hidden", "no"), "hidden");
        if (!formName.empty())
            Check(AppendText(doc, "Form", formName), "form");
        return doc;
    }
    // The records rendering the document leaves in the context's item.
    std::string Rendered(NOTEHANDLE doc, NOTEHANDLE form, STATUS *status = nullptr) {
        DHANDLE context = 0;
        Check(CompoundTextCreate(*note_, "Out", &context), "create");
        STATUS rendered = CompoundTextAddRenderedNote(context, doc, form, 0);
        if (status != nullptr)
            *status = rendered;
        else
            EXPECT_EQ(NOERROR, rendered);
        DHANDLE buffer = 0;
        DWORD length = 0;
        Check(CompoundTextClose(context, &buffer, &length, nullptr, 0), "close");
        const char *p = static_cast<const char *>(OSLockObject(buffer));
        std::string value(p + 2, length - 2);
        OSUnlockObject(buffer);
        OSMemFree(buffer);
        return value;
    }

    std::unique_ptr<Db> db_;
    std::unique_ptr<Note> note_;
};

TEST_F(CompoundTest, RecordLayoutsHaveTheirStoredSizes) {
    EXPECT_EQ(70, ODSLength(ODS_CDPABDEFINITION));
    EXPECT_EQ(8, ODSLength(ODS_CDTEXT));
}

TEST_F(CompoundTest, ParagraphsAndRunsAreWrittenAtEvenOffsets) {
    DWORD style = 0;
    DHANDLE context = NewContext(&style);
    ASSERT_EQ(NOERROR, CompoundTextAddParagraphExt(context, style, 0x0A000001, "odd", 3, "\r\n"));
    ASSERT_EQ(NOERROR, CompoundTextAddTextExt(context, style, 0x0A000001, "a\r\nb\nc", 6, "\r\n",
                                              COMP_TEXT_DELIM_NEW_PARAGRAPH));
    ASSERT_EQ(NOERROR, CompoundTextClose(context, nullptr, nullptr, nullptr, 0));
    std::vector<std::string> values = Values(*note_, "Body");
    ASSERT_EQ(1u, values.size());
    EXPECT_EQ((std::vector<WORD>{SIG_CD_PABDEFINITION, SIG_CD_PARAGRAPH, SIG_CD_PABREFERENCE, SIG_CD_TEXT,
                                 SIG_CD_TEXT, SIG_CD_PARAGRAPH, SIG_CD_PABREFERENCE, SIG_CD_TEXT}),
              Signatures(values[0]));
    // "odd" (11 bytes) is followed by a pad byte; the lone line feed stays a
    // line break inside "b\0c".
    EXPECT_NE(std::string::npos, values[0].find(std::string("odd\0", 4)));
    EXPECT_NE(std::string::npos, values[0].find(std::string("b\0c", 3)));
    EXPECT_EQ(ERR_COMPOUND_HANDLE, CompoundTextDiscard(context));
}

TEST_F(CompoundTest, LargeTextIsSplitIntoSegmentsAtRecordBoundaries) {
    DWORD style = 0;
    DHANDLE context = NewContext(&style);
    std::string line(30000, 'x');
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(NOERROR,
                  CompoundTextAddParagraphExt(context, style, 1, line.data(), DWORD(line.size()), nullptr));
    ASSERT_EQ(NOERROR, CompoundTextClose(context, nullptr, nullptr, nullptr, 0));
    std::vector<std::string> values = Values(*note_, "Body");
    ASSERT_EQ(3u, values.size());
    for (const std::string &value : values) {
        EXPECT_LE(value.size() + 2, size_t(COMPOUND_MAX_SEGMENT));
        Signatures(value); // every segment starts with a whole record
    }
    EXPECT_EQ(ERR_COMPOUND_SIZE, CompoundTextAddTextExt(NewContext(&style), style, 1,
                                                        std::string(70000, 'y').data(), 70000, nullptr, 0));
}

TEST_F(CompoundTest, AnEmptyContextStillWritesOneItemAndDiscardWritesNone) {
    DWORD style = 0;
    DHANDLE kept = NewContext(&style);
    DHANDLE dropped = NewContext(&style);
    ASSERT_EQ(NOERROR, CompoundTextAddParagraphExt(dropped, style, 1, "gone", 4, nullptr));
    ASSERT_EQ(NOERROR, CompoundTextDiscard(dropped));
    ASSERT_EQ(NOERROR, CompoundTextClose(kept, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ((std::vector<std::string>{""}), Values(*note_, "Body"));
}

TEST_F(CompoundTest, BadHandlesStylesAndFilesAreRefused) {
    DWORD style = 0;
    EXPECT_EQ(ERR_COMPOUND_HANDLE, CompoundTextAddParagraphExt(0x12345, 1, 1, "", 0, nullptr));
    DHANDLE context = NewContext(&style);
    EXPECT_EQ(ERR_COMPOUND_STYLE, CompoundTextAddTextExt(context, style + 1, 1, "t", 1, nullptr, 0));
    char file[64] = {};
    EXPECT_EQ(ERR_NOT_SUPPORTED, CompoundTextClose(context, nullptr, nullptr, file, sizeof file));
    DHANDLE buffer = 0;
    DWORD length = 0;
    ASSERT_EQ(NOERROR, CompoundTextClose(context, &buffer, &length, nullptr, 0));
    EXPECT_EQ(2u, length);
    OSMemFree(buffer);
    EXPECT_TRUE(Values(*note_, "Body").empty());
}

TEST_F(CompoundTest, RenderingCopiesValuesAndRefusesMalformedRecords) {
    Note source = Note::Create(*db_);
    ASSERT_EQ(NOERROR, AppendText(source, "Subject", "hi"));
    ASSERT_EQ(NOERROR, AppendText(source, "$Hidden", "no"));
    ASSERT_EQ(NOERROR, AppendNumber(source, "Count", 2.5));
    const char good[] = {'\x81', '\x02'};
    ASSERT_EQ(NOERROR, VDBItemAppend(source, 0, "Rich", 4, DATATYPE_COMPOSITE, good, 2));
    DWORD style = 0;
    DHANDLE context = NewContext(&style);
    ASSERT_EQ(NOERROR, CompoundTextAddRenderedNote(context, source, 0, 0));
    ASSERT_EQ(NOERROR, CompoundTextClose(context, nullptr, nullptr, nullptr, 0));
    std::string value = Values(*note_, "Body").at(0);
    EXPECT_NE(std::string::npos, value.find("hi"));
    EXPECT_NE(std::string::npos, value.find("2.5"));
    EXPECT_EQ(std::string::npos, value.find("no"));

    // A record whose length runs past its value, or is shorter than its
    // header, is refused and leaves the context as it was.
    for (const std::string &bad : {std::string("\x85\xFF\x40\x00", 4), std::string("\x85\xFF\x01\x00", 4)}) {
        Note broken = Note::Create(*db_);
        ASSERT_EQ(NOERROR,
                  VDBItemAppend(broken, 0, "Rich", 4, DATATYPE_COMPOSITE, bad.data(), DWORD(bad.size())));
        DHANDLE c = 0;
        ASSERT_EQ(NOERROR, CompoundTextCreate(broken, "Out", &c));
        EXPECT_EQ(ERR_COMPOUND_RECORD, CompoundTextAddRenderedNote(c, broken, 0, 0));
        ASSERT_EQ(NOERROR, CompoundTextClose(c, nullptr, nullptr, nullptr, 0));
        EXPECT_EQ((std::vector<std::string>{""}), Values(broken, "Out"));
    }
}

TEST_F(CompoundTest, AFormLaysTheDocumentOutWithItsStaticTextAndFieldValues) {
    Note form;
    ASSERT_EQ(NOERROR, form.Open(*db_, StoreForm(OrderLayout())));
    const std::vector<std::pair<DWORD, std::string>> expected = {{0x0A000001, "Name: "},
                                                                 {0x0C000005, "Acme"},
                                                                 {0x0A000001, "Total: "},
                                                                 {0x0A000002, "12.5"},
                                                                 {0x0A000001, "end"}};
    // The form passed, or (none passed) the one the "Form" item names by
    // its alias: the same layout.
    for (const char *named : {"", "ord"}) {
        SCOPED_TRACE(named);
        Note doc = OrderDocument(named);
        const std::string value = Rendered(doc, *named != '\0' ? NOTEHANDLE(0) : NOTEHANDLE(form));
        EXPECT_EQ(expected, Runs(value));
        // The field's own records are gone; the form's layout stays.
        const std::vector<WORD> signatures = Signatures(value);
        for (WORD gone : {WORD(SIG_CD_FIELD), WORD(SIG_CD_BEGIN), WORD(SIG_CD_END), WORD(SIG_CD_EXT2_FIELD),
                          WORD(SIG_CD_IDNAME)})
            EXPECT_EQ(0, std::count(signatures.begin(), signatures.end(), gone)) << gone;
        EXPECT_EQ(3, std::count(signatures.begin(), signatures.end(), WORD(SIG_CD_PARAGRAPH)));
    }
}

// A rendered document holds what the form shows: each subform it places
// laid out at its place (by name or alias, or by the name its formula gives
// for the document), none of the subform's design records, and nothing for
// a subform the database lacks or one placed within itself; other hotspots
// stay as they are.
TEST_F(CompoundTest, SubformsAFormPlacesAreLaidOutInPlace) {
    StoreSubform("Greeting|hello", kParagraph + TextRecord(0x0A000001, "Dear ") +
                                       FieldRecord("Customer", 0x0A000003, 8) + Subform("Greeting"));
    StoreSubform("Closing", kParagraph + TextRecord(0x0A000001, "Regards"));
    const std::string link = Hotspot(4, 0, "http://x");
    Note form;
    ASSERT_EQ(NOERROR, form.Open(*db_, StoreForm(Subform(" hello | other") + TextRecord(0x0A000001, "mid") +
                                                 ComputedSubform("@If(Customer = \"Acme\"; \"Closing\"; "
                                                                 "Customer = \"Boom\"; 1 / 0; \"\")") +
                                                 Subform("Gone") + link + TextRecord(0x0A000001, "end"))));
    struct Case {
        const char *customer;
        STATUS status;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"Acme", NOERROR, {"Dear ", "Acme", "mid", "Regards", "end"}},
        {"Zed", NOERROR, {"Dear ", "Zed", "mid", "end"}},
        // A formula that fails names what failed; nothing is rendered.
        {"Boom", ERR_FORMULA_DIVIDE_BY_ZERO, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.customer);
        Note doc = Note::Create(*db_);
        ASSERT_EQ(NOERROR, AppendText(doc, "Customer", c.customer));
        STATUS status = NOERROR;
        const std::string value = Rendered(doc, form, &status);
        EXPECT_EQ(c.status, status);
        std::vector<std::string> texts;
        for (const auto &run : Runs(value))
            texts.push_back(run.second);
        EXPECT_EQ(c.texts, texts);
        if (status != NOERROR)
            continue;
        // Only the link's hotspot and begin and end records are left.
        const std::vector<WORD> signatures = Signatures(value);
        for (WORD kept :
             {WORD(SIG_CD_HOTSPOTBEGIN), WORD(SIG_CD_BEGIN), WORD(SIG_CD_END), WORD(SIG_CD_HOTSPOTEND)})
            EXPECT_EQ(1, std::count(signatures.begin(), signatures.end(), kept)) << kept;
        EXPECT_NE(std::string::npos, value.find(link));
    }
}

TEST_F(CompoundTest, ASubformHotspotWhoseDataRunsPastItIsRefused) {
    std::string hotspot = ComputedSubform("\"Closing\"");
    const WORD claimed = 200;
    std::memcpy(&hotspot[10], &claimed, sizeof claimed);
    Note form;
    ASSERT_EQ(NOERROR, form.Open(*db_, StoreForm(TextRecord(0x0A000001, "before") + hotspot)));
    Note doc = OrderDocument("");
    STATUS status = NOERROR;
    EXPECT_EQ("", Rendered(doc, form, &status));
    EXPECT_EQ(ERR_COMPOUND_RECORD, status);
}

TEST_F(CompoundTest, WithoutAFormEachItemIsANameAndValueLine) {
    // No "Form" item, one naming no form of the database, and one naming a
    // form that lays nothing out.
    StoreForm("", "Blank");
    for (const char *named : {"", "Nowhere", "Blank"}) {
        SCOPED_TRACE(named);
        Note doc = OrderDocument(named);
        std::vector<std::string> texts;
        for (const auto &run : Runs(Rendered(doc, 0)))
            texts.push_back(run.second);
        std::vector<std::string> expected = {"Customer: Acme", "Total: 12.5", "Other: x"};
        if (*named != '\0')
            expected.push_back(std::string("Form: ") + named);
        EXPECT_EQ(expected, texts);
    }
}

TEST_F(CompoundTest, AFieldRecordWhoseNameRunsPastItIsRefused) {
    Note form;
    ASSERT_EQ(NOERROR, form.Open(*db_, StoreForm(kParagraph + FieldRecord("Customer", 1, 40))));
    Note doc = OrderDocument("");
    STATUS status = NOERROR;
    EXPECT_EQ("", Rendered(doc, form, &status));
    EXPECT_EQ(ERR_COMPOUND_RECORD, status);
}

TEST_F(CompoundTest, TheMailBoxIsMadeWhenFirstOpened) {
    EXPECT_FALSE(std::filesystem::exists(Dir().Path() + "/mail.box"));
    { Db box("mail.box", false); }
    EXPECT_TRUE(std::filesystem::exists(Dir().Path() + "/mail.box"));
    DBHANDLE other = 0;
    EXPECT_NE(NOERROR, VDBDbOpen("other.box", &other));
}

} // namespace
} // namespace storagetest
