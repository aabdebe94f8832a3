// Formula pop-ups: the begin record a new one holds, the formula it keeps
// through changes of length, what it holds, the kinds it refuses, and
// stored pop-ups (and stored shared-field references) loading as their
// objects and saving back byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../notes/notes_fixture.h"
#include "../../richtext/hotspots/found.h"
#include "../../richtext/hotspots/target_fixture.h"
#include "../../richtext/rtrecords.h"
#include "../fields/fields_fixture.h"
#include "folio/cdrec.h"
#include "folio/ods.h"
#include "kvapi/design/fields/kvformf.h"
#include "kvapi/richtext/hotspots/kvfrmpop.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcmptxt.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/objects/kvgrphic.h"

namespace {

using kvtest::Str;
using kvtest::ThrownBy;
using rthotspot::EmptyRecords;
using rthotspot::Found;
using rttest::Padded;
using rttest::TextRun;
using rttest::Word;

// Compiles the text and gives the code bytes, which the tests compare with what a pop-up holds.
// The length is passed because code may contain zero bytes.
std::string Code(const char *text) {
    const KVFormula formula{KVString(text)};
    return std::string(formula.GetCode(), formula.GetCodeLength());
}

// Builds a stored begin record by hand: signature, length, type, flags and data length take 2 + 2
// + 2 + 4 + 2 = 12 bytes, then the data follows. The length is worked out before Padded runs, so
// it does not count what Padded may add.
std::string Begin(uint16_t signature, uint16_t type, uint32_t flags, const std::string &data) {
    return Padded(Word(signature) + Word(static_cast<uint16_t>(12 + data.size())) + Word(type) +
                  rttest::Bytes(&flags, 4) + Word(static_cast<uint16_t>(data.size())) + data);
}

// The two-byte end record. The caller must pass the signature that matches its begin record: 0xAE
// after 0xFFAD, 0xAA after 0xFFA9.
std::string End(uint8_t signature) {
    return std::string(1, static_cast<char>(signature)) + std::string(1, 2);
}

// The fixed part and the variable data of one begin record, kept apart so that each can be
// compared alone.
struct BeginRecord {
    CDHOTSPOTBEGIN fixed;
    std::string data;
};

// Reads the fixed part through ReadODS, then takes DataLength bytes from just behind it in the
// body's raw bytes. The data is copied, so the result stays valid when the pop-up changes
// afterwards. The check inside is an EXPECT because an ASSERT cannot be used in a function that
// returns a value.
BeginRecord ReadBeginRecord(const KVRTObject &hotspot) {
    BeginRecord r;
    const KVRTObjectBody *body = hotspot.GetRTObjectBody();
    EXPECT_EQ(KVNOERROR, body->ReadODS(ODS_CDHOTSPOTBEGIN, &r.fixed, 0, 1));
    r.data.assign(reinterpret_cast<const char *>(body->GetBytes()) + ODSLength(ODS_CDHOTSPOTBEGIN),
                  r.fixed.DataLength);
    return r;
}

class FormulaPopupTest : public kvtest::SessionTest {};

TEST_F(FormulaPopupTest, ANewPopupHoldsTheFormulaCodeAsItsBeginRecordsData) {
    KVFormulaPopup popup(KVFormula(KVString("\"Total: \" + @Text(1+2)")));
    const BeginRecord begin = ReadBeginRecord(popup);
    const std::string code = Code("\"Total: \" + @Text(1+2)");
    // The record is packed: its members are read by value.
    EXPECT_EQ(SIG_CD_HOTSPOTBEGIN, uint32_t(begin.fixed.Header.Signature));
    EXPECT_EQ(1u, uint32_t(begin.fixed.Type));
    // The same flags that the stored formula pop-ups in the later tests are built with.
    EXPECT_EQ(0x00010015u, uint32_t(begin.fixed.Flags));
    EXPECT_EQ(code.size(), size_t(begin.fixed.DataLength));
    // The header's length covers the fixed part and the formula code together, so it has to follow
    // each change of the formula.
    EXPECT_EQ(ODSLength(ODS_CDHOTSPOTBEGIN) + code.size(), size_t(begin.fixed.Header.Length));
    EXPECT_EQ(code, begin.data);
    EXPECT_EQ(KVRTTYPE_FORMULA_POPUP, popup.GetType());
    EXPECT_TRUE(popup.IsType(KVRTTYPE_HOTSPOT));

    // A longer formula, then a shorter one: each read gives the last.
    for (const char *text : {"@If(@IsNewDoc; \"new document here\"; \"stored document there\")", "1"}) {
        ASSERT_EQ(KVNOERROR, popup.SetFormula(KVFormula(KVString(text)))) << text;
        KVFormula back;
        ASSERT_EQ(KVNOERROR, popup.GetFormula(&back)) << text;
        EXPECT_EQ(Code(text), std::string(back.GetCode(), back.GetCodeLength())) << text;
        // The formula is checked twice, through GetFormula and in the record itself. After the
        // short formula no bytes of the long one may remain, and the header's length must have
        // shrunk with it.
        EXPECT_EQ(Code(text), ReadBeginRecord(popup).data) << text;
        EXPECT_EQ(ODSLength(ODS_CDHOTSPOTBEGIN) + Code(text).size(),
                  size_t(ReadBeginRecord(popup).fixed.Header.Length))
            << text;
    }
}

TEST_F(FormulaPopupTest, TheTextAndGraphicFormsHoldOneChild) {
    KVFormulaPopup withText(KVFormula(KVString("1")), KVString("Shown"));
    KVRTBaseContainerBody *body = withText.GetFormulaPopupBody();
    ASSERT_EQ(1u, body->GetChildCount());
    KVStylizedText run(KVRTObject(body->GetChild(0)));
    KVString shown;
    ASSERT_EQ(KVNOERROR, run.GetText(&shown));
    EXPECT_EQ("Shown", Str(shown));

    KVGraphic graphic(KVFormula(KVString("\"picture.gif\"")));
    KVFormulaPopup withGraphic(KVFormula(KVString("1")), graphic);
    body = withGraphic.GetFormulaPopupBody();
    ASSERT_EQ(1u, body->GetChildCount());
    EXPECT_TRUE(body->GetChild(0)->IsType(graphic.GetType()));
    // The pop-up holds a copy of the graphic: its child is another body, and the caller's graphic
    // still has no parent.
    EXPECT_NE(graphic.GetRTObjectBody(), body->GetChild(0));
    EXPECT_EQ(nullptr, graphic.GetRTObjectBody()->GetParentBody());
}

TEST_F(FormulaPopupTest, OtherKindsAreRefused) {
    KVTextPopup text(KVString("plain"));
    KVRTObject computed(new KVComputedTextBody(KVFormula(KVString("1"))));
    // Construction and assignment have no status to return, so the refusal is thrown, and ThrownBy
    // hands it back for comparison.
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { KVFormulaPopup popup(text); }));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] {
                  KVFormulaPopup popup;
                  popup = computed;
              }));
    KVFormulaPopup popup(KVFormula(KVString("1")));
    // From here on errors are returned as statuses. The setting is put back by hand at the end, so
    // the checks between are EXPECTs: a failing ASSERT would leave before that call.
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION,
              popup.GetFormulaPopupBody()->CopyRTObject(text.GetRTObjectBody(), KVRTCOPY_DEEP));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, popup.GetFormulaPopupBody()->CopyRTObject(nullptr, KVRTCOPY_DEEP));
    KVFormulaPopup empty;
    KVFormula formula;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.GetFormula(&formula));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.SetFormula(formula));
    // A pop-up without code yet has no formula to give.
    KVFormulaPopupBody bare(SIG_CD_HOTSPOTBEGIN);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, bare.GetFormula(&formula));
    // The extra parentheses keep this from being read as the declaration of a function. The null
    // formula is refused by a throw even with the setting off.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { KVFormulaPopup none((KVFormula())); }));
    KVSetThrowAllErrors(1);
}

// The load fixture's notes: Body gives a note's "Body" rich text.
class StoredTest : public fieldtest::FieldsTest {
protected:
    // Gives the first stored segment, or an empty string when there is none. A longer body would
    // be compared only in part.
    std::string StoredBody(NOTEID id) {
        const std::vector<std::string> segments = StoredSegments(id);
        return segments.empty() ? std::string() : segments[0];
    }
};

TEST_F(StoredTest, StoredPopupsAndReferencesLoadAsObjectsAndSaveBackUnchanged) {
    const std::string run = TextRun(0x0A000001, "shown");
    fieldtest::FieldParts reference;
    // The bit 0x0800 marks the field record as a reference to a shared field.
    reference.flags = 0x008A | 0x0800;
    reference.name = "Street";
    struct Case {
        const char *what;
        std::string records;
        KVRTTYPE type;
    };
    // Computed text has the signature and type of a formula pop-up and differs only in its flags:
    // 0x00050015 against 0x00010015, the bit 0x00040000. The older form differs in its pair of
    // signatures instead.
    const std::vector<Case> cases = {
        {"formula pop-up", Begin(0xFFAD, 1, 0x00010015, Code("\"x\" + \"y\"")) + run + End(0xAE),
         KVRTTYPE_FORMULA_POPUP},
        {"formula pop-up of the older form", Begin(0xFFA9, 1, 0x00010015, Code("1")) + run + End(0xAA),
         KVRTTYPE_FORMULA_POPUP},
        {"computed text stays computed text", Begin(0xFFAD, 1, 0x00050015, Code("2")) + run + End(0xAE), 29},
        {"shared-field reference", fieldtest::FieldRecord(reference), KVRTTYPE_TEXTFIELD},
    };
    // The reference's shared field is in the database, so it stays a reference.
    Db()->SetSignDesignNotes(0);
    KVSharedField street;
    // The name must be the one in the reference's record, or the reference would find no shared
    // field.
    ASSERT_EQ(KVNOERROR, db_.CreateSharedField(KVString("Street"), KVRTTYPE_TEXTFIELD, &street));
    ASSERT_EQ(KVNOERROR, street.Save());
    street.Close();
    for (const Case &c : cases) {
        const NOTEID id =
            StoreNote(NOTE_CLASS_DOCUMENT,
                      {{"Body", TYPE_COMPOSITE, EmptyRecords() + c.records + TextRun(0x0A000001, "after")}});
        // Taken from the stored note and not from the case's records, so that both sides of the
        // comparison have been through storage.
        const std::string before = StoredBody(id);
        {
            // The inner block lets the note and rich text handles go before the stored body is
            // read again.
            KVNote note = OpenNote(id);
            KVRichText rt = Body(note);
            std::vector<KVRTObject> found = Found(rt, c.type);
            ASSERT_EQ(1u, found.size()) << c.what;
            EXPECT_EQ(c.type, found[0].GetType()) << c.what;
            // Marked as changed with nothing changed in it, so the comparison covers the saving of
            // an object that counts as dirty.
            found[0].GetRTObjectBody()->SetDirty(1);
            // The rich text is saved into its note first; the note's own save then stores it.
            ASSERT_EQ(KVNOERROR, rt.Save()) << c.what;
            ASSERT_EQ(KVNOERROR, note.Save()) << c.what;
        }
        EXPECT_EQ(before, StoredBody(id)) << c.what;
    }
}

TEST_F(StoredTest, AStoredPopupGivesItsFormulaAndAnOlderOneRefuses) {
    const NOTEID id = StoreNote(
        NOTE_CLASS_DOCUMENT,
        {{"Body", TYPE_COMPOSITE,
          EmptyRecords() + Begin(0xFFAD, 1, 0x00010015, Code("3*4")) + TextRun(0x0A000001, "a") + End(0xAE) +
              Begin(0xFFA9, 1, 0x00010015, Code("5")) + TextRun(0x0A000001, "b") + End(0xAA)}});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    std::vector<KVRTObject> found = Found(rt, KVRTTYPE_FORMULA_POPUP);
    ASSERT_EQ(2u, found.size());
    // Both convert to the pop-up handle, in the order of their records. The older one refuses only
    // when its formula is read or set.
    KVFormulaPopup current(found[0]), older(found[1]);
    KVFormula formula;
    ASSERT_EQ(KVNOERROR, current.GetFormula(&formula));
    // The text is made from the formula code, with its own spacing, so 3*4 comes back as 3 * 4.
    EXPECT_EQ("3 * 4", Str(formula.GetText()));
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_INVALID_CONVERSION, older.GetFormula(&formula));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, older.SetFormula(formula));
    KVSetThrowAllErrors(1);
}

} // namespace
