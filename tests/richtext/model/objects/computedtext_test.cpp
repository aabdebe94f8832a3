// Computed text: the formula kept in its hotspot begin record, copies, and
// how the reader recognises it among hotspots and closes it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "folio/cdrec.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/model/kvcmptxt.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "kvtest.h"
#include "parsed_fixture.h"

namespace {

using kvtest::ThrownBy;

using ComputedTextTest = rtparsed::ParsedRichTextTest;

// Compiled formulas are compared as raw bytes. The length is passed along because the code may
// hold zero bytes, which would cut a plain C string short.
std::string Code(const KVFormula &formula) {
    return std::string(formula.GetCode(), formula.GetCodeLength());
}

// Reads the fixed part of the begin record out of the body. EXPECT does not stop the test, so
// after a failed read the caller goes on with the zeros set here and its own checks fail too.
CDHOTSPOTBEGIN BeginOf(const KVRTObjectBody *body) {
    CDHOTSPOTBEGIN begin = {};
    EXPECT_EQ(KVNOERROR, body->ReadODS(ODS_CDHOTSPOTBEGIN, &begin, 0, 1));
    return begin;
}

// Reads the begin record back after each change of formula, first growing and then shrinking it,
// and checks that the length fields and the padded size follow the code.
TEST_F(ComputedTextTest, TheFormulaLivesInTheBeginRecord) {
    KVFormula shortFormula("@UserName");
    KVFormula longFormula("@UserName + \" saved by \" + @UserName");
    // The steps below need a real difference in length: with equal lengths a record that never
    // changed size would pass.
    ASSERT_GT(longFormula.GetCodeLength(), shortFormula.GetCodeLength());
    KVComputedText text(shortFormula);
    KVComputedTextBody *body = text.GetComputedTextBody();
    CDHOTSPOTBEGIN begin = BeginOf(body);
    EXPECT_EQ(SIG_CD_HOTSPOTBEGIN, begin.Header.Signature);
    // Type 1 alone does not mark computed text, as a formula pop-up has it too; the flags on the
    // next line tell them apart.
    EXPECT_EQ(1, begin.Type);
    EXPECT_EQ(KVCOMPUTEDTEXT_FLAGS, uint32_t(begin.Flags));
    EXPECT_EQ(shortFormula.GetCodeLength(), begin.DataLength);
    // The fixed part is 12 bytes: signature 2, length 2, type 2, flags 4, data length 2. The code
    // follows it directly.
    EXPECT_EQ(12 + shortFormula.GetCodeLength(), begin.Header.Length);
    KVFormula back;
    ASSERT_EQ(KVNOERROR, text.GetFormula(&back));
    EXPECT_EQ(Code(shortFormula), Code(back));
    ASSERT_NE(nullptr, body->GetHotspotEnd());
    EXPECT_EQ(SIG_CD_HOTSPOTEND, body->GetHotspotEnd()->GetCDSignature());
    ASSERT_EQ(1u, text.GetChildCount()); // one empty text run
    KVRTObject run;
    ASSERT_EQ(KVNOERROR, text.GetChild(0, &run));
    EXPECT_EQ(KVRTTYPE_STYLIZEDTEXT, run.GetType());

    // Longer, then shorter again: the record follows the code.
    ASSERT_EQ(KVNOERROR, text.SetFormula(longFormula));
    // The body pointer taken at the start is still used here: SetFormula changes the record inside
    // the same body instead of replacing the body.
    EXPECT_EQ(12 + longFormula.GetCodeLength(), BeginOf(body).Header.Length);
    ASSERT_EQ(KVNOERROR, text.GetFormula(&back));
    EXPECT_EQ(Code(longFormula), Code(back));
    ASSERT_EQ(KVNOERROR, text.SetFormula(shortFormula));
    EXPECT_EQ(12 + shortFormula.GetCodeLength(), BeginOf(body).Header.Length);
    // The header length is the exact count, while the stored size is rounded up to even. With 15
    // bytes of code the header says 27 and the record takes 28.
    EXPECT_EQ((12 + shortFormula.GetCodeLength() + 1) & ~1u, body->GetRecordSize());

    // A null handle gets a new computed text.
    KVComputedText fresh;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, fresh.GetFormula(&back));
    // Setting creates the missing body, with its text run, where getting on the same null handle
    // was an error.
    ASSERT_EQ(KVNOERROR, fresh.SetFormula(longFormula));
    EXPECT_EQ(29u, fresh.GetType());
    EXPECT_EQ(1u, fresh.GetChildCount());
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, fresh.GetFormula(nullptr));
}

// A copy made through the general object handle must still be computed text, with an end record of
// its own and not the source's.
TEST_F(ComputedTextTest, CopiesAndAssignmentsKeepToComputedText) {
    KVComputedText text(KVFormula("@UserName"));
    KVRTObject copy;
    ASSERT_EQ(KVNOERROR, copy.Copy(text));
    ASSERT_EQ(KVCLASSID_ComputedTextBody, copy.GetRTObjectBody()->GetClassID());
    KVComputedText typed;
    typed = copy;
    KVFormula back;
    ASSERT_EQ(KVNOERROR, typed.GetFormula(&back));
    EXPECT_EQ(Code(KVFormula("@UserName")), Code(back));
    ASSERT_NE(nullptr, typed.GetComputedTextBody()->GetHotspotEnd());
    EXPECT_NE(text.GetComputedTextBody()->GetHotspotEnd(), typed.GetComputedTextBody()->GetHotspotEnd());
    EXPECT_EQ(text.GetSize(), typed.GetSize());

    // Another hotspot kind is neither assigned nor copied in.
    KVRTObject popup(new KVRTContainerBody(0));
    // Only the type number is changed here, to 28, one below computed text's 29; the body stays a
    // plain container.
    popup.GetRTObjectBody()->SetRTType(28);
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { typed = popup; }));
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, typed.GetRTObjectBody()->CopyRTObject(popup.GetRTObjectBody(), 2));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, typed.CopyRTObject(typed, KVRTCOPY_DEEP));
    typed = KVRTObject();
    EXPECT_TRUE(typed.IsNull());
}

// Builds the bytes of a begin record. The header length leaves out the pad byte: 9 bytes of data
// give a length of 21 and a string of 22 bytes, so the next record starts at an even offset.
std::string Hotspot(uint16_t signature, uint16_t type, uint32_t flags, const std::string &data) {
    CDHOTSPOTBEGIN begin = {};
    begin.Header.Signature = signature;
    begin.Header.Length = static_cast<WORD>(12 + data.size());
    begin.Type = type;
    begin.Flags = flags;
    begin.DataLength = static_cast<WORD>(data.size());
    std::string r(reinterpret_cast<const char *>(&begin), sizeof begin);
    r += data;
    if (r.size() % 2)
        r += '\0';
    return r;
}
// A record with a one-byte signature and a one-byte length, filled with 'b'. The size must be at
// least 2 for the header; callers pass even sizes, so no padding is needed.
std::string ByteRec(uint8_t sig, uint8_t size) {
    std::string r(size, 'b');
    r[0] = static_cast<char>(sig);
    r[1] = static_cast<char>(size);
    return r;
}
// A six-byte group record naming the signature it brackets, low byte first: 0xFFAD is stored as AD
// FF.
std::string Bracket(uint8_t which, uint16_t bracketed) {
    std::string r = {static_cast<char>(which), 6, 0, 0};
    r += static_cast<char>(bracketed & 0xFF);
    r += static_cast<char>(bracketed >> 8);
    return r;
}

// The cases vary little on purpose: the third has the first one's signature, type and data and
// differs only in flags, the fifth differs only in type.
TEST_F(ComputedTextTest, TheReaderTellsComputedTextFromOtherHotspots) {
    const std::string code = Code(KVFormula("@UserName"));
    struct Case {
        std::string begin;
        bool computed;
    } cases[] = {
        {Hotspot(0xFFAD, 1, 0x50018, code), true},  {Hotspot(0xFFA9, 22, 0x40010, code), true},
        {Hotspot(0xFFAD, 1, 0x10, code), false},    // a formula pop-up
        {Hotspot(0xFFAD, 1, 0, "text"), false},     // a text pop-up
        {Hotspot(0xFFAD, 5, 0x50018, code), false}, // no such hotspot: raw records
    };
    for (const Case &c : cases) {
        // The end signature must pair with the begin: 0xFFA9 closes with 0xAA, 0xFFAD with 0xAE.
        // The first byte is enough to choose, since signatures are stored low byte first.
        const std::string end = ByteRec(c.begin[0] == '\xA9' ? 0xAA : 0xAE, 2);
        // Four records: begin, one inside, end, one after. A hotspot that closes properly leaves
        // two children at the top, itself and the 0x81 record.
        const std::string stream = c.begin + ByteRec(0x94, 4) + end + ByteRec(0x81, 2);
        ASSERT_EQ(KVNOERROR, Read(stream));
        EXPECT_EQ(stream, Written());
        // Offset 4 is the low byte of the type, just past the four-byte header.
        if (c.begin[4] == 5) {
            // A hotspot type that makes no object: every record stays raw.
            ASSERT_EQ(4u, Top()->GetChildCount());
            for (uint32_t i = 0; i < 3; ++i)
                EXPECT_TRUE(Top()->GetChild(i)->IsType(KVRTTYPE_COMPOSITEDATA));
            continue;
        }
        if (!c.computed) {
            // Another hotspot, closed by its end record: not computed text.
            ASSERT_EQ(2u, Top()->GetChildCount());
            EXPECT_NE(KVCLASSID_ComputedTextBody, Top()->GetChild(0)->GetClassID());
            EXPECT_TRUE(Top()->GetChild(0)->IsType(24));
            continue;
        }
        ASSERT_EQ(2u, Top()->GetChildCount()); // closed by its end record
        KVComputedText text;
        text = KVRTObject(Top()->GetChild(0));
        // The one child is the 0x94 record; the end record is held apart and not counted.
        EXPECT_EQ(1u, text.GetChildCount());
        ASSERT_NE(nullptr, text.GetComputedTextBody()->GetHotspotEnd());
        EXPECT_EQ(68u, text.GetComputedTextBody()->GetHotspotEnd()->GetType());
        KVFormula formula;
        ASSERT_EQ(KVNOERROR, text.GetFormula(&formula));
        EXPECT_EQ(code, Code(formula));
    }
    // A record too short for its fixed part stays raw.
    ASSERT_EQ(KVNOERROR, Read(std::string("\xAD\xFF\x08\x00\x01\x00\x18\x00", 8)));
    // The eight bytes stop halfway through the flags, although the type and the low flag bits are
    // those of computed text.
    EXPECT_EQ(KVRTTYPE_COMPOSITEDATA, Top()->GetChild(0)->GetType());
}

// Inside a begin/end group the closing bracket ends the object, not the hotspot end record, so
// 0x95 belongs to the computed text and only 0x81 stays outside.
TEST_F(ComputedTextTest, AGroupKeepsItsComputedTextOpenPastTheHotspotEnd) {
    const std::string code = Code(KVFormula("@UserName"));
    const std::string stream = Bracket(SIG_CD_BEGIN, 0xFFAD) + Hotspot(0xFFAD, 1, 0x50018, code) +
                               ByteRec(0x94, 4) + ByteRec(0xAE, 2) + ByteRec(0x95, 4) +
                               Bracket(SIG_CD_END, 0xFFAD) + ByteRec(0x81, 2);
    ASSERT_EQ(KVNOERROR, Read(stream));
    ASSERT_EQ(2u, Top()->GetChildCount());
    // The cast is unchecked; the class ID assertion below stops the test before any computed text
    // member is used on a wrong body.
    const auto *text = static_cast<const KVComputedTextBody *>(Top()->GetChild(0));
    ASSERT_EQ(KVCLASSID_ComputedTextBody, text->GetClassID());
    EXPECT_NE(nullptr, text->GetBeginRecord());
    EXPECT_NE(nullptr, text->GetEndRecord());
    EXPECT_EQ(2u, text->GetChildCount()); // the record after the hotspot end is still inside
    EXPECT_NE(nullptr, text->GetHotspotEnd());
    // ... and keeps its place after the hotspot end record, in copies too.
    KVRTObject copy;
    ASSERT_EQ(KVNOERROR, copy.Copy(KVRTObject(const_cast<KVComputedTextBody *>(text))));
    KVCompositeDataArray records;
    ASSERT_EQ(KVNOERROR, KVGetCDRecords(copy.GetRTObjectBody(), &records));
    // Six of the seven records: group begin, hotspot begin, 0x94, 0xAE, 0x95, group end. The 0x81
    // record is not part of the copied object.
    ASSERT_EQ(6u, records.GetCount());
    EXPECT_EQ(0xAE, records.GetCDSignature(3));
    EXPECT_EQ(0x95, records.GetCDSignature(4));
    EXPECT_EQ(stream, Written());
}

// Reading accepts the record and still makes computed text of it; the bad length is reported only
// when the formula is asked for. Just 4 bytes follow the 12-byte fixed part.
TEST_F(ComputedTextTest, ADataLengthPastTheRecordIsRefused) {
    std::string begin = Hotspot(0xFFAD, 1, 0x50018, "abcd");
    begin[10] = 40; // data length 40 in a 16-byte record
    ASSERT_EQ(KVNOERROR, Read(begin + ByteRec(0xAE, 2)));
    KVComputedText text;
    text = KVRTObject(Top()->GetChild(0));
    KVFormula formula;
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, text.GetFormula(&formula));
}

TEST_F(ComputedTextTest, EveryRecordCountedIsWritten) {
    // An ID-name record (the HTML tags) and a target-frame record beside
    // the hotspot records: the bytes written are the size counted.
    KVComputedText text(KVFormula("@UserName"));
    KVComputedTextBody *body = text.GetComputedTextBody();
    KVHTMLTags tags;
    tags.SetIdTag(KVString("clock"));
    ASSERT_EQ(KVNOERROR, body->SetHTMLTags(tags, 0xFF7A));
    KVRTObject target(new KVRTObjectBody(0xFFF9));
    // The target record is a bare header, signature 0xFFF9 and length 4. The size is given because
    // the bytes include a zero.
    ASSERT_EQ(KVNOERROR, target.GetRTObjectBody()->Write(4, "\xF9\xFF\x04\x00", 0, 0));
    body->SetTargetRecord(target.GetRTObjectBody());
    KVRTOutputStream out(body->GetSize(), 1);
    ASSERT_EQ(KVNOERROR, body->Update(out));
    ASSERT_EQ(KVNOERROR, out.Finish());
    uint32_t written = 0;
    for (uint32_t i = 0; i < out.GetSegmentCount(); ++i)
        written += out.GetSegmentUsed(i) - 2; // each segment begins with the type word
    // A record counted but not written, or written but not counted, makes the two sums differ.
    EXPECT_EQ(body->GetSize(), written);
}

} // namespace

// This test stands outside the unnamed namespace but can still use its fixture alias and Code,
// which are visible through the rest of the source file.
TEST_F(ComputedTextTest, AComputedTextIsAHotspot) {
    // Found as a hotspot, it answers as one; a hotspot handle takes it.
    KVRTContainer top(KVRTObject(new KVRTContainerBody(0)));
    KVComputedText text(KVFormula("@UserName"));
    ASSERT_EQ(KVNOERROR, top.Append(text, nullptr));
    KVRTObject found;
    // The search asks for the general hotspot type and must match an object whose own type is 29.
    ASSERT_EQ(KVNOERROR, top.FindFirst(KVRTTYPE_HOTSPOT, &found));
    EXPECT_EQ(29u, found.GetType());
    // The type number alone would not prove this: hotspot members can be used only if the body's
    // class really derives from the hotspot body.
    EXPECT_NE(nullptr, dynamic_cast<KVHotspotBody *>(found.GetRTObjectBody()));
    KVHotspot hotspot(found);
    EXPECT_EQ(0, hotspot.GetShowBorder());
    ASSERT_EQ(KVNOERROR, hotspot.SetShowBorder(1));
    EXPECT_EQ(1, hotspot.GetShowBorder());
    KVHotspot assigned;
    assigned = found;
    EXPECT_FALSE(assigned.IsNull());
    // The formula is untouched by the border flags.
    KVComputedText back(found);
    KVFormula formula;
    ASSERT_EQ(KVNOERROR, back.GetFormula(&formula));
    EXPECT_EQ(Code(KVFormula("@UserName")), Code(formula));
}
