// The reader's dispatch: which object each record becomes, how begin and
// end records group what lies between them, and that whatever the reader
// builds is written back as it was read.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../../../notes/notes_fixture.h"
#include "folio/cdrec.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "kvtest.h"
#include "parsed_fixture.h"

namespace {

using DispatchTest = rtparsed::ParsedRichTextTest;

std::string ByteRec(uint8_t sig, uint8_t size) {
    std::string r(size, 'b');
    r[0] = static_cast<char>(sig);
    r[1] = static_cast<char>(size);
    if (size % 2)
        r += '\0';
    return r;
}
std::string WordRec(uint16_t sig, uint16_t size) {
    std::string r(size, 'w');
    r[0] = static_cast<char>(sig & 0xFF);
    r[1] = static_cast<char>(sig >> 8);
    r[2] = static_cast<char>(size & 0xFF);
    r[3] = static_cast<char>(size >> 8);
    if (size % 2)
        r += '\0';
    return r;
}
std::string Bracket(uint8_t which, uint16_t bracketed) {
    std::string r = {static_cast<char>(which), 6, 0, 0};
    r += static_cast<char>(bracketed & 0xFF);
    r += static_cast<char>(bracketed >> 8);
    return r;
}
std::string Begin(uint16_t bracketed) {
    return Bracket(SIG_CD_BEGIN, bracketed);
}
std::string End(uint16_t bracketed) {
    return Bracket(SIG_CD_END, bracketed);
}

TEST_F(DispatchTest, EachRecordBecomesTheObjectOfItsFamily) {
    struct Case {
        std::string record;
        KVRTTYPE type;
        KVCLASSID classID;
    } cases[] = {
        {ByteRec(0x81, 2), 34, KVCLASSID_RTObjectBody},    // new paragraph
        {ByteRec(0x83, 4), 62, KVCLASSID_RTObjectBody},    // paragraph reference
        {ByteRec(0xBC, 6), 63, KVCLASSID_RTObjectBody},    // formula reference
        {WordRec(0xFFBB, 8), 65, KVCLASSID_RTObjectBody},  // hide-when
        {WordRec(0xFFCB, 9), 43, KVCLASSID_RTElementBody}, // anchor location
        {WordRec(0xFFF6, 22), 83, KVCLASSID_RTObjectBody}, // resource record
        {ByteRec(0x94, 4), 3, KVCLASSID_RTElementBody},    // no family
        {WordRec(0xFFC9, 10), 3, KVCLASSID_RTElementBody}, // a family not built here
        {WordRec(0xFFC3, 8), 3, KVCLASSID_RTElementBody},  // no text runs to hold it for
        {End(0x81), 3, KVCLASSID_RTElementBody},           // an end record of no group
    };
    for (const Case &c : cases) {
        ASSERT_EQ(KVNOERROR, Read(c.record));
        ASSERT_EQ(1u, Top()->GetChildCount());
        const KVRTObjectBody *object = Top()->GetChild(0);
        EXPECT_EQ(c.type, object->GetType()) << std::hex << object->GetCDSignature();
        EXPECT_EQ(c.classID, object->GetClassID()) << std::hex << object->GetCDSignature();
        EXPECT_EQ(c.record, Written());
    }
}

TEST_F(DispatchTest, ClassesThatRewriteTheirRecordsTakeOnlyRecordsTheyKeep) {
    // An empty rich text: a paragraph definition, a reference, an empty run.
    const std::vector<uint8_t> &empty = KVEmptyRichTextRecords();
    const std::string records(empty.begin(), empty.end());
    ASSERT_EQ(KVNOERROR, Read(records));
    ASSERT_EQ(3u, Top()->GetChildCount());
    EXPECT_EQ(KVCLASSID_PABDefinitionBody, Top()->GetChild(0)->GetClassID());
    EXPECT_EQ(62u, Top()->GetChild(1)->GetType());
    EXPECT_EQ(KVCLASSID_StylizedTextBody, Top()->GetChild(2)->GetClassID());
    EXPECT_EQ(records, Written());
    // A definition its class would write otherwise (the older 70-byte form)
    // and a run whose font asks for an extended font record it lacks are
    // objects all the same, written back as read; a definition with more tab
    // stops than it may hold and a run too short for its fixed part stay raw.
    const std::string run = std::string("\x85\xFF\x0A\x00\x01\x00\x00\x0A", 8) + "ab"; // default font
    std::string extended = run;
    extended[5] = '\x80'; // attribute byte with the extension bit
    const struct {
        std::string record;
        KVRTTYPE type;
    } kept[] = {{std::string("\x82\xFF\x46\x00", 4) + std::string(66, '\0'), KVRTTYPE_PAB_DEFINITION},
                {WordRec(0xFF82, 82), KVRTTYPE_COMPOSITEDATA},
                {extended, KVRTTYPE_STYLIZEDTEXT},
                {WordRec(0xFF85, 6), KVRTTYPE_COMPOSITEDATA}};
    for (const auto &c : kept) {
        ASSERT_EQ(KVNOERROR, Read(c.record));
        EXPECT_EQ(c.type, Top()->GetChild(0)->GetType());
        EXPECT_EQ(c.record, Written());
    }
    // A run inside a group is the group's child: the records keep their order.
    const std::string group =
        Bracket(SIG_CD_BEGIN, 0xFF85) + run + ByteRec(0xD2, 8) + Bracket(SIG_CD_END, 0xFF85);
    ASSERT_EQ(KVNOERROR, Read(group));
    const auto *body = static_cast<const KVRTBaseContainerBody *>(Top()->GetChild(0));
    ASSERT_EQ(KVCLASSID_CompositeContainerBody, body->GetClassID());
    ASSERT_EQ(2u, body->GetChildCount());
    EXPECT_EQ(KVCLASSID_StylizedTextBody, body->GetChild(0)->GetClassID());
    EXPECT_EQ(group, Written());
}

TEST_F(DispatchTest, AGroupKeepsItsRecordsUntilItsEndRecord) {
    ASSERT_EQ(KVNOERROR,
              Read(Begin(0x94) + ByteRec(0x94, 4) + ByteRec(0x81, 2) + End(0x94) + ByteRec(0x83, 4)));
    ASSERT_EQ(2u, Top()->GetChildCount());
    const KVRTObjectBody *group = Top()->GetChild(0);
    ASSERT_EQ(KVCLASSID_CompositeContainerBody, group->GetClassID());
    const auto *body = static_cast<const KVRTBaseContainerBody *>(group);
    EXPECT_EQ(0x94, body->GetCDSignature()); // the record after the begin record is the group's own
    ASSERT_EQ(1u, body->GetChildCount());
    EXPECT_EQ(34u, body->GetChild(0)->GetType());
    ASSERT_NE(nullptr, body->GetBeginRecord());
    ASSERT_NE(nullptr, body->GetEndRecord());
    EXPECT_EQ(71u, body->GetBeginRecord()->GetType());
    EXPECT_EQ(72u, body->GetEndRecord()->GetType());
    EXPECT_EQ(62u, Top()->GetChild(1)->GetType()); // after the group: outside it
}

TEST_F(DispatchTest, EndRecordsCloseTheInnermostGroupFirst) {
    const std::string stream = Begin(0x81) + Begin(0x82) + ByteRec(0x94, 4) + End(0x82) + ByteRec(0x95, 4) +
                               End(0x81) + End(0x81) + ByteRec(0x96, 4);
    ASSERT_EQ(KVNOERROR, Read(stream));
    ASSERT_EQ(3u, Top()->GetChildCount()); // the outer group, a stray end record, 0x96
    const auto *outer = static_cast<const KVRTBaseContainerBody *>(Top()->GetChild(0));
    ASSERT_EQ(2u, outer->GetChildCount());
    const auto *inner = static_cast<const KVRTBaseContainerBody *>(outer->GetChild(0));
    EXPECT_NE(nullptr, inner->GetEndRecord());
    EXPECT_EQ(0x94, inner->GetCDSignature());
    EXPECT_EQ(0x95, outer->GetChild(1)->GetCDSignature());
    EXPECT_EQ(KVRTTYPE_COMPOSITEDATA, Top()->GetChild(1)->GetType());
    EXPECT_EQ(stream, Written());
}

TEST_F(DispatchTest, AGroupWaitsPastTheRecordsBeforeAField) {
    // The records that precede a field keep the group waiting; kept raw,
    // the first is the group's own record and the field its child.
    const std::string stream = Begin(0xFF84) + WordRec(0xFFB0, 8) + WordRec(0xFF84, 12) + End(0xFF84);
    ASSERT_EQ(KVNOERROR, Read(stream));
    ASSERT_EQ(1u, Top()->GetChildCount());
    const auto *group = static_cast<const KVRTBaseContainerBody *>(Top()->GetChild(0));
    EXPECT_EQ(0xFFB0, group->GetCDSignature());
    ASSERT_EQ(1u, group->GetChildCount());
    EXPECT_EQ(0xFF84, group->GetChild(0)->GetCDSignature());
    EXPECT_EQ(stream, Written());
}

TEST_F(DispatchTest, AnOpenGroupAtTheEndIsReportedTruncated) {
    EXPECT_EQ(KVERR_RT_ITEM_TRUNCATED, Read(Begin(0x94) + ByteRec(0x94, 4)));
}

TEST_F(DispatchTest, EverythingReadIsWrittenBackAsItWas) {
    const std::string stream = WordRec(0xFF82, 82) + ByteRec(0x83, 4) + Begin(0xFF85) + WordRec(0xFF85, 13) +
                               ByteRec(0xD2, 8) + End(0xFF85) + ByteRec(0x81, 2) + WordRec(0xFFCB, 9) +
                               WordRec(0xFFF6, 21) + ByteRec(0xBC, 6) + WordRec(0xFFBB, 12) + Begin(0xFFAC) +
                               WordRec(0xFFAC, 30) + End(0xFFAC) + End(0xFF85);
    ASSERT_EQ(KVNOERROR, Read(stream));
    EXPECT_EQ(stream, Written());
}

TEST_F(DispatchTest, StructuresAreReadAcrossTheRecordStream) {
    ASSERT_EQ(KVNOERROR, Read(ByteRec(0x81, 2) + Bracket(SIG_CD_BEGIN, 0xFF85) + WordRec(0xFF85, 8) +
                              Bracket(SIG_CD_END, 0xFF85)));
    CDBEGINRECORD begin = {};
    ASSERT_EQ(KVNOERROR, KVReadStreamODS(rt_.GetRichTextBody(), 2, ODS_CDBEGINRECORD, &begin));
    EXPECT_EQ(SIG_CD_BEGIN, begin.Header.Signature);
    EXPECT_EQ(0xFF85, begin.Signature);
    // Past the end: nothing is converted.
    WSIG header = {0x1234, 0x5678};
    EXPECT_EQ(KVWARN_END_OF_DATA, KVReadStreamODS(rt_.GetRichTextBody(), 20, ODS_WSIG, &header));
    EXPECT_EQ(0x1234, header.Signature);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, KVReadStreamODS(rt_.GetRichTextBody(), 0, 9999, &header));
    // The item body's structure read goes over the same stream.
    KVItemBody *item = rt_.GetRichTextBody();
    CDBEGINRECORD viaItem = {};
    ASSERT_EQ(KVNOERROR, item->ReadODS(2, ODS_CDBEGINRECORD, &viaItem));
    EXPECT_EQ(0xFF85, viaItem.Signature);
    EXPECT_EQ(KVWARN_END_OF_DATA, item->ReadODS(20, ODS_WSIG, &header));
}

// The records a run writes for a font and colour (font ID 0 keeps the
// default): extended font record, begin, text, colour, end.
std::string RunGroup(const std::string &text, uint32_t fontID, const KVColor *color) {
    KVStylizedText run{KVString(text.c_str())};
    KVStylizedTextBody *body = run.GetStylizedTextBody();
    if (fontID != 0) {
        EXPECT_EQ(KVNOERROR,
                  body->SetFontStyle(KVFontStyle(fontID, static_cast<const KVFontTable *>(nullptr))));
    }
    if (color != nullptr) {
        EXPECT_EQ(KVNOERROR, body->SetCDColorRecord(*color));
    }
    KVCompositeDataArray records;
    EXPECT_EQ(KVNOERROR, KVGetCDRecords(body, &records));
    uint32_t length = 0;
    const uint8_t *bytes = records.GetCompositeBuffer(&length);
    return bytes == nullptr ? std::string() : std::string(reinterpret_cast<const char *>(bytes), length);
}

TEST_F(DispatchTest, RunsTakeTheirExtendedFontAndColourRecords) {
    const KVColor teal(0u, 0x80u, 0x80u);
    struct Case {
        uint32_t fontID;
        const KVColor *color;
        uint32_t records; // records the run holds besides its text record
    } cases[] = {{0x0C028003, nullptr, 1}, {0x0C028003, &teal, 4}, {0, &teal, 3}};
    for (const Case &c : cases) {
        const std::string group = RunGroup("Hi", c.fontID, c.color);
        const std::string stream = ByteRec(0x81, 2) + group + ByteRec(0x81, 2);
        ASSERT_EQ(KVNOERROR, Read(stream)) << c.fontID;
        ASSERT_EQ(3u, Top()->GetChildCount()) << c.fontID;
        ASSERT_EQ(KVCLASSID_StylizedTextBody, Top()->GetChild(1)->GetClassID()) << c.fontID;
        auto *run = static_cast<KVStylizedTextBody *>(Top()->GetChild(1));
        EXPECT_EQ(c.records, run->GetChildCount() + (run->GetBeginRecord() ? 1 : 0) +
                                 (run->GetEndRecord() ? 1 : 0) + run->HasCDColorRecord())
            << c.fontID;
        if (c.fontID != 0) {
            KVFontStyle style;
            ASSERT_EQ(KVNOERROR, run->GetFontStyle(&style));
            EXPECT_EQ(c.fontID & 0xFF00FFFFu, style.GetFontID() & 0xFF00FFFFu);
        }
        if (c.color != nullptr) {
            KVRTObject record;
            EXPECT_EQ(KVNOERROR, run->GetCDColorRecord(&record));
            EXPECT_EQ(0x80, run->GetCDColorData().GetColorValue().Component2);
            EXPECT_TRUE(run->GetStyle().GetColor().GetIsRGB());
        }
        EXPECT_EQ(stream, Written()) << c.fontID;
    }
}

TEST_F(DispatchTest, GroupsARunWouldWriteOtherwiseStayAsRead) {
    const KVColor teal(0u, 0x80u, 0x80u);
    const std::string run = std::string("\x85\xFF\x0A\x00\x01\x00\x00\x0A", 8) + "ab";
    const std::string color = RunGroup("Hi", 0, &teal).substr(16, 8); // the colour record alone
    ASSERT_EQ(char(SIG_CD_TEXTCOLOR), color[0]);
    std::string odd = color;
    odd[2] |= 0x10; // a flag the run clears when it writes the colour
    const std::string extended = RunGroup("Hi", 0x0C028003, nullptr);
    const std::string extFont = extended.substr(0, uint8_t(extended[2]) | uint8_t(extended[3]) << 8);
    const std::string streams[] = {
        // A colour record the run would rewrite.
        Begin(0xFF85) + run + odd + End(0xFF85),
        // The extended font record inside the group: the run writes it first.
        Begin(0xFF85) + extended + color + End(0xFF85),
        // A group holding two runs, or a run without colour.
        Begin(0xFF85) + run + color + run + End(0xFF85),
        Begin(0xFF85) + run + End(0xFF85),
        // Extended font and colour records without their run.
        extFont + ByteRec(0x94, 4) + color,
        color + run,
    };
    for (const std::string &stream : streams) {
        ASSERT_EQ(KVNOERROR, Read(stream));
        EXPECT_EQ(stream, Written());
    }
    // The colour record stays raw beside a run that did not take the group.
    ASSERT_EQ(KVNOERROR, Read(streams[0]));
    const auto *group = static_cast<const KVRTBaseContainerBody *>(Top()->GetChild(0));
    ASSERT_EQ(KVCLASSID_CompositeContainerBody, group->GetClassID());
    EXPECT_EQ(KVRTTYPE_COMPOSITEDATA, group->GetChild(1)->GetType());
}

class DispatchNoteTest : public notetest::NotesTest {};

TEST_F(DispatchNoteTest, AnItemWithColouredRunsIsSavedAsItWasRead) {
    const KVColor teal(0u, 0x80u, 0x80u);
    const std::string records = ByteRec(0x81, 2) + RunGroup("Hi", 0x0C028003, &teal) + ByteRec(0x81, 2) +
                                RunGroup("there", 0, &teal) + RunGroup("wide", 0x0C028003, nullptr);
    const NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, records}});
    KVNote note = OpenNote(id);
    KVItem item;
    ASSERT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
    KVRichText rt(item);
    const KVRTBaseContainerBody *top = rt.GetRTContainer().GetRTBaseContainerBody();
    ASSERT_EQ(5u, top->GetChildCount());
    EXPECT_TRUE(static_cast<const KVStylizedTextBody *>(top->GetChild(3))->HasCDColorRecord());
    EXPECT_FALSE(rt.IsDirty());
    ASSERT_EQ(KVNOERROR, rt.Save("Body"));
    ASSERT_EQ(KVNOERROR, note.Save());
    std::string stored;
    for (const kvtest::RawItem &raw : ReadNote(id))
        if (raw.name == "Body")
            stored += raw.data;
    EXPECT_EQ(records, stored);
}

} // namespace
