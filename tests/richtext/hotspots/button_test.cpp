// Buttons: the records each kind of action writes, the label and layout of
// the button record, changes of kind and their companion records, and
// stored buttons loading as buttons that save back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../format/fonts/face_records.h"
#include "../rtrecords.h"
#include "../written.h"
#include "folio/cdrec.h"
#include "folio/ods.h"
#include "found.h"
#include "kvapi/agents/simpleactions/kvsactio.h"
#include "kvapi/design/scripts/kvjscrs.h"
#include "kvapi/design/scripts/kvoscript.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/hotspots/kvbutton.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "target_fixture.h"

namespace {

using kvtest::RawItem;
using kvtest::Str;
using kvtest::ThrownBy;
using rthotspot::EmptyRecords;
using rthotspot::Found;
using rthotspot::Record;
using rthotspot::Records;
using rttest::Bracket;
using rttest::Padded;
using rttest::TextRun;
using rttest::Word;
using rttest::Written;

// Lists the record signatures of a stream in stream order. Tests compare the whole list, so a
// missing, extra or misplaced record fails just as a wrong one does.
std::vector<uint16_t> Signatures(const std::string &value) {
    std::vector<uint16_t> out;
    for (const Record &r : Records(value))
        out.push_back(r.signature);
    return out;
}

// Decodes the fixed part of a hotspot begin record from its raw bytes. ODSReadMemory takes the
// address of a pointer and moves it on, so it works on the local p. The const_cast only meets its
// signature: the bytes are read, not changed. The caller must pass a begin record, as the
// signature is not checked here.
CDHOTSPOTBEGIN Fixed(const Record &r) {
    CDHOTSPOTBEGIN begin;
    void *p = const_cast<char *>(r.bytes.data());
    ODSReadMemory(&p, ODS_CDHOTSPOTBEGIN, &begin, 1);
    return begin;
}

// Reads the first CDBUTTON out of the button's live body, so a test sees the stored fields and not
// what the getters make of them. EXPECT is used because gtest's ASSERT macros work only in
// functions that return void.
CDBUTTON ButtonRecord(const KVButton &button) {
    CDBUTTON fixed;
    EXPECT_EQ(KVNOERROR, button.GetButtonBody()->GetButtonRecord().GetRTObjectBody()->ReadODS(ODS_CDBUTTON,
                                                                                              &fixed, 0, 1));
    return fixed;
}

// Adds nothing to its base; it gives the button tests a suite name of their own.
class ButtonTest : public rthotspot::LinkTargetTest {};

// Checks the same button twice, as written bytes and through its getters, so a fault shared by
// writer and reader cannot hide behind a clean round trip.
TEST_F(ButtonTest, AFormulaButtonWritesItsCodeInTheOlderBeginRecord) {
    KVFormula formula("@Command([FileSave])");
    KVButton button(KVString("Save"), formula);
    EXPECT_EQ(KVACTIONTYPE_FORMULA, button.GetActionType());
    const std::string bytes = Written(button);
    const std::vector<Record> records = Records(bytes);
    // The outer pair 0xDD and 0xDE brackets the button. Inside stand the begin record 0xFFA9, the
    // button record 0xFFAB and the end record 0xAA. Index 1 is therefore the begin record in the
    // checks that follow.
    EXPECT_EQ((std::vector<uint16_t>{0xDD, 0xFFA9, 0xFFAB, 0xAA, 0xDE}), Signatures(bytes));
    const CDHOTSPOTBEGIN begin = Fixed(records[1]);
    EXPECT_EQ(3, begin.Type);
    EXPECT_EQ(0x8u, uint32_t(begin.Flags));
    // The fixed part takes 12 bytes: signature 2, length 2, type 2, flags 4, data length 2. The
    // formula's compiled code follows directly.
    EXPECT_EQ(std::string(formula.GetCode(), formula.GetCodeLength()), records[1].bytes.substr(12));
    KVFormula back;
    ASSERT_EQ(KVNOERROR, button.GetFormula(&back));
    EXPECT_EQ(formula.GetCodeLength(), back.GetCodeLength());
    EXPECT_EQ("Save", Str(button.GetLabel()));
    KVSimpleActions actions;
    // Asking for another kind of action than the button holds is reported as a status and does not
    // throw.
    EXPECT_EQ(KVERR_OBJECT_MISMATCH, button.GetSimpleActions(&actions));

    // Without a formula: no code, and a formula of empty text back.
    KVButton empty(KVString("x"), KVFormula());
    EXPECT_EQ(0u, uint32_t(Fixed(Records(Written(empty))[1]).DataLength));
    ASSERT_EQ(KVNOERROR, empty.GetFormula(&back));
    EXPECT_EQ("", Str(back.GetText()));
}

// Pins the defaults a new button record gets, then the rules of the width, width type and wrap
// setters. The steps build on one button, so units and width types set earlier still hold further
// down.
TEST_F(ButtonTest, ANewButtonRecordAndItsLayout) {
    KVButton button(KVString("Go"), KVFormula("1"));
    const CDBUTTON fixed = ButtonRecord(button);
    EXPECT_EQ(0u, uint32_t(fixed.Flags));
    EXPECT_EQ(2880u, uint32_t(fixed.Width));
    EXPECT_EQ(0u, uint32_t(fixed.Height));
    EXPECT_EQ(5u, uint32_t(fixed.Lines));
    EXPECT_EQ(0x0A000001u, uint32_t(fixed.FontID));
    EXPECT_EQ(0u, button.GetWidthType());
    EXPECT_EQ(1, button.GetWrapText());
    // The minimum display width is 180 here although the stored width is 2880: width type 0 does
    // not take its minimum from the Width field.
    EXPECT_EQ(180u, button.GetButtonBody()->GetMinimumDisplayWidth());
    ASSERT_EQ(KVNOERROR, button.SetUnits(KVUNITS_INCHES));
    // Width is stored in twips, 1440 to the inch, so 2880 reads as 2 inches and, at 2.54 cm each,
    // as 5.08 cm. SetUnits changes how the number is reported, not the record.
    EXPECT_DOUBLE_EQ(2.0, button.GetWidth());
    ASSERT_EQ(KVNOERROR, button.SetUnits(KVUNITS_CENTIMETERS));
    EXPECT_NEAR(5.08, button.GetWidth(), 1e-9);

    // Widths in twips round half up; a negative one is refused.
    ASSERT_EQ(KVNOERROR, button.SetUnits(KVUNITS_TWIPS));
    // The pair around the half fixes the rule: 100.4 goes down to 100 and 100.5 up to 101, where
    // rounding half to even would give 100. Zero is a valid width.
    const struct {
        double width;
        uint32_t stored;
    } widths[] = {{100.4, 100}, {100.5, 101}, {0, 0}};
    for (const auto &w : widths) {
        ASSERT_EQ(KVNOERROR, button.SetWidth(w.width)) << w.width;
        // Reads the record rather than GetWidth, since the rounding is a matter of the stored
        // integer.
        EXPECT_EQ(w.stored, uint32_t(ButtonRecord(button).Width)) << w.width;
    }
    // Rounding would turn -0.1 into 0, which is allowed, so the refusal shows that the sign is
    // judged on the value as given.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, button.SetWidth(-0.1));
    // A width unlike 180 is set first, so the next checks can tell the two sources apart: type 1
    // answers with the stored 1000, type 3 with 180 again.
    ASSERT_EQ(KVNOERROR, button.SetWidth(1000));
    ASSERT_EQ(KVNOERROR, button.SetWidthType(1));
    EXPECT_EQ(1000u, button.GetButtonBody()->GetMinimumDisplayWidth());
    ASSERT_EQ(KVNOERROR, button.SetWidthType(3));
    EXPECT_EQ(180u, button.GetButtonBody()->GetMinimumDisplayWidth());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, button.SetWidthType(4));
    // The refused type 4 leaves the earlier type 3 in place.
    EXPECT_EQ(3u, button.GetWidthType());
    // Only 1 wraps.
    for (int wrap : {2, 0, -1}) {
        // The button still wraps when the loop begins, so the first value, 2, shows that a number
        // other than 1 clears wrapping and is not just ignored.
        ASSERT_EQ(KVNOERROR, button.SetWrapText(wrap));
        EXPECT_EQ(0, button.GetWrapText()) << wrap;
    }
    ASSERT_EQ(KVNOERROR, button.SetWrapText(1));
    EXPECT_EQ(1, button.GetWrapText());
}

// The label runs to the end of its record and so has no length field of its own; the record length
// must follow each change. Going long and then short would expose a leftover tail.
TEST_F(ButtonTest, TheLabelGrowsAndShrinksWithItsRecordLength) {
    KVButton button(KVString("first"), KVFormula("1"));
    // An empty label is refused and the old one stays.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, button.SetLabel(KVString("")));
    EXPECT_EQ("first", Str(button.GetLabel()));
    ASSERT_EQ(KVNOERROR, button.SetLabel(KVString("a much longer label")));
    ASSERT_EQ(KVNOERROR, button.SetLabel(KVString("ab")));
    EXPECT_EQ("ab", Str(button.GetLabel()));
    // The fixed part is 16 bytes, so "ab" gives a length of 18, the same as the stored "OK" record
    // built in a later test.
    EXPECT_EQ(ODSLength(ODS_CDBUTTON) + 2, uint32_t(ButtonRecord(button).Header.Length));
}

// These kinds put their action in a 0xFFAD begin record and add a second begin record, 0xFFA9,
// ahead of the button record. A script button also has a 0xFFB1 record between the two.
TEST_F(ButtonTest, SimpleActionAndScriptButtonsCarryTheirCompanionRecords) {
    KVButton marks(KVString("Mark"), KVSimpleAction(KVSIMPLEACTIONTYPE_MARK_READ));
    EXPECT_EQ(KVACTIONTYPE_SIMPLEACTIONS, marks.GetActionType());
    std::vector<Record> records = Records(Written(marks));
    EXPECT_EQ((std::vector<uint16_t>{0xDD, 0xFFAD, 0xFFA9, 0xFFAB, 0xAA, 0xDE}), Signatures(Written(marks)));
    // The flag 0x10000 is absent while the button stands outside a document; the test that saves a
    // button in a note finds it set there.
    EXPECT_EQ(0x88u, uint32_t(Fixed(records[1]).Flags));
    // Offset 12 is where the action data begins, right after the fixed part. The stored
    // simple-action button further down opens with the same word.
    EXPECT_EQ(Word(16), records[1].bytes.substr(12, 2));
    // Unlike the first begin record, the second carries 0x10000 even before the button is in a
    // document.
    EXPECT_EQ(0x10010018u, uint32_t(Fixed(records[2]).Flags));
    KVSimpleActions actions;
    ASSERT_EQ(KVNOERROR, marks.GetSimpleActions(&actions));
    ASSERT_EQ(1u, actions.GetCount());
    EXPECT_EQ(KVSIMPLEACTIONTYPE_MARK_READ, actions[0].GetSimpleActionType());

    // Five bytes make an odd length, so a pad byte taken for code would show in the length check
    // below.
    const char code[] = {1, 2, 3, 4, 5};
    KVButton script(KVString("Run"), KVOrielScript(KVString("Sub Click"), code, sizeof code));
    EXPECT_EQ(KVACTIONTYPE_ORIELSCRIPT, script.GetActionType());
    EXPECT_EQ((std::vector<uint16_t>{0xDD, 0xFFAD, 0xFFB1, 0xFFA9, 0xFFAB, 0xAA, 0xDE}),
              Signatures(Written(script)));
    KVOrielScript back;
    ASSERT_EQ(KVNOERROR, script.GetOrielScript(&back));
    EXPECT_EQ("Sub Click", Str(back.GetSource()));
    ASSERT_EQ(sizeof code, back.GetObjectCodeLength());
    EXPECT_EQ(0, std::memcmp(code, back.GetObjectCode(), sizeof code));

    // The constructors throw where the setters return a status. An empty label gets a different
    // code here than from SetLabel, and a script with no content counts as a null pointer.
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              ThrownBy([] { KVButton b(KVString(""), KVSimpleAction(KVSIMPLEACTIONTYPE_MARK_READ)); }));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, ThrownBy([] { KVButton b(KVString("x"), KVOrielScript()); }));
}

// One button goes through the steps in order, each starting from the kind the step before left.
// Records of the old kind must go as well as those of the new one come.
TEST_F(ButtonTest, AChangeOfKindBringsTheCompanionRecordsOfTheNewKind) {
    const char code[] = {9, 9};
    struct Step {
        const char *what;
        // Takes the button as an argument and returns the setter's status, so the loop can check
        // each change in the same way.
        std::function<KVSTATUS(KVButton &)> change;
        KVACTIONTYPE kind;
        std::vector<uint16_t> records;
    };
    // Reordering these steps would change which transitions are tested, since a step names its
    // starting kind but does not set it.
    const std::vector<Step> steps = {
        {"formula to simple actions",
         [](KVButton &b) { return b.SetSimpleAction(KVSimpleAction(KVSIMPLEACTIONTYPE_DELETE)); },
         KVACTIONTYPE_SIMPLEACTIONS,
         {0xDD, 0xFFAD, 0xFFA9, 0xFFAB, 0xAA, 0xDE}},
        {"simple actions to OrielScript",
         [&](KVButton &b) { return b.SetOrielScript(KVOrielScript(KVString("x"), code, sizeof code)); },
         KVACTIONTYPE_ORIELSCRIPT,
         {0xDD, 0xFFAD, 0xFFB1, 0xFFA9, 0xFFAB, 0xAA, 0xDE}},
        {"OrielScript to formula",
         [](KVButton &b) { return b.SetFormula(KVFormula("2")); },
         KVACTIONTYPE_FORMULA,
         {0xDD, 0xFFA9, 0xFFAB, 0xAA, 0xDE}},
        {"formula to OrielScript",
         [&](KVButton &b) { return b.SetOrielScript(KVOrielScript(KVString("y"), code, sizeof code)); },
         KVACTIONTYPE_ORIELSCRIPT,
         {0xDD, 0xFFAD, 0xFFB1, 0xFFA9, 0xFFAB, 0xAA, 0xDE}},
    };
    KVButton button(KVString("b"), KVFormula("1"));
    for (const Step &s : steps) {
        ASSERT_EQ(KVNOERROR, s.change(button)) << s.what;
        EXPECT_EQ(s.kind, button.GetActionType()) << s.what;
        // Compares the full list, so a 0xFFAD or 0xFFB1 record left behind on the way back to a
        // formula would fail the third step.
        EXPECT_EQ(s.records, Signatures(Written(button))) << s.what;
    }
    KVFormula formula;
    // The last step left a script button, so there is no formula to give.
    EXPECT_EQ(KVERR_OBJECT_MISMATCH, button.GetFormula(&formula));
    // A formula without code changes nothing (one without a body cannot
    // tell its code length).
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { button.SetFormula(KVFormula("")); }));
    EXPECT_EQ(KVACTIONTYPE_ORIELSCRIPT, button.GetActionType());
}

// Event 0 is kept for a button and event 12 is dropped. The warning reports the dropped event and
// does not mean that the change failed.
TEST_F(ButtonTest, AJavaScriptButtonKeepsOnlyTheEventsAButtonRuns) {
    KVJavaScript script;
    ASSERT_EQ(KVNOERROR, script.SetScript(KVString("alert(1)"), static_cast<KVJSEVENT>(0)));
    ASSERT_EQ(KVNOERROR, script.SetScript(KVString("alert(2)"), static_cast<KVJSEVENT>(12)));
    // A constructor has no status to return, so even this warning arrives as an exception and no
    // button results. SetJavaScript returns it and still makes the change.
    EXPECT_EQ(KVWARN_UNSUPPORTED_EVENT, ThrownBy([&] { KVButton b(KVString("js"), script); }));
    KVButton button(KVString("b"), KVFormula("1"));
    EXPECT_EQ(KVWARN_UNSUPPORTED_EVENT, button.SetJavaScript(script));
    EXPECT_EQ(KVACTIONTYPE_JAVASCRIPT, button.GetActionType());
    KVJavaScript back;
    ASSERT_EQ(KVNOERROR, button.GetJavaScript(&back));
    EXPECT_EQ("alert(1)", Str(back.GetScript(static_cast<KVJSEVENT>(0))));
    // A dropped event reads back as empty text, not as an error.
    EXPECT_EQ("", Str(back.GetScript(static_cast<KVJSEVENT>(12))));
    // No script: no JavaScript records.
    ASSERT_EQ(KVNOERROR, button.SetJavaScript(KVJavaScript()));
    // The same call that succeeded above now answers with a warning, so callers must check the
    // status before using the script.
    EXPECT_EQ(KVWARN_NOT_FOUND, button.GetJavaScript(&back));
}

// Builds records by hand, loads them, forces a save and compares the raw item bytes. Loading may
// fill in defaults for the getters, but nothing of that may reach the stream.
TEST_F(ButtonTest, StoredButtonsLoadAsButtonsAndSaveBackUnchanged) {
    // The length counts the 12 fixed bytes and the data but not the filler Padded adds: "src"
    // gives 15.
    auto begin = [](uint16_t signature, uint32_t flags, const std::string &data) {
        return Padded(Word(signature) + Word(static_cast<uint16_t>(12 + data.size())) + Word(3) +
                      rttest::Bytes(&flags, 4) + Word(static_cast<uint16_t>(data.size())) + data);
    };
    // The length 18 is the 16 fixed bytes plus the two of "OK".
    const std::string record = Padded(Word(0xFFAB) + Word(18) + Word(0) + Word(2880) + Word(0) + Word(5) +
                                      rttest::Dword(0x0A000001) + "OK");
    // The end record is two bytes in all: the signature byte and a length that counts both.
    const std::string end = std::string(1, '\xAA') + std::string(1, 2);
    struct Case {
        const char *what;
        std::string records;
        KVACTIONTYPE kind;
        // Cases that leave the label out expect "OK"; the one without a button record expects an
        // empty label instead.
        const char *label = "OK";
    };
    // Three of the cases have no outer bracket records, which a newly made button does write, so
    // saving must not add them.
    const std::vector<Case> cases = {
        {"formula button", begin(0xFFA9, 0x8, "ab") + record + end, KVACTIONTYPE_FORMULA},
        // Answers from a default record, and writes none it did not read.
        {"button stored without its button record", begin(0xFFA9, 0x8, "ab") + end, KVACTIONTYPE_FORMULA, ""},
        {"bracketed simple-action button with its fallback record",
         Bracket(0xDD, 0xFFAD) + begin(0xFFAD, 0x10088, Word(16)) + begin(0xFFA9, 0x10010018, "cd") + record +
             end + Bracket(0xDE, 0xAE),
         KVACTIONTYPE_SIMPLEACTIONS},
        {"script button",
         begin(0xFFAD, 0x10108, "src") + Padded(Word(0xFFB1) + Word(10) + std::string(4, '\0') + "oc") +
             begin(0xFFA9, 0x10010018, "") + record + end,
         KVACTIONTYPE_ORIELSCRIPT},
    };
    for (const Case &c : cases) {
        // The text run after the button shows whether loading stops at the end record; a button
        // that swallowed the run or dropped it would be noticed in the comparison.
        NOTEID id =
            StoreNote(NOTE_CLASS_DOCUMENT,
                      {{"Body", TYPE_COMPOSITE, EmptyRecords() + c.records + TextRun(0x0A000001, "after")}});
        // The reference is read back from storage, not taken from the string above, so both sides
        // of the comparison have gone through the same path.
        const std::string before = kvtest::ItemsNamed(ReadNote(id), "Body")[0].data;
        {
            KVNote note = OpenNote(id);
            KVItem item;
            ASSERT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
            KVRichText rt(item);
            std::vector<KVRTObject> found = Found(rt, KVRTTYPE_BUTTON);
            ASSERT_EQ(1u, found.size()) << c.what;
            KVButton button(found[0]);
            EXPECT_EQ(c.kind, button.GetActionType()) << c.what;
            EXPECT_EQ(c.label, Str(button.GetLabel())) << c.what;
            // The fallback begin record, script object and button record belong to the button
            // itself and must not turn up as child objects.
            EXPECT_FALSE(button.GetButtonBody()->HasChildren()) << c.what;
            // Marks the button as changed so that the save has to write its records out again.
            // Without it the old bytes could simply stay, and the comparison would prove nothing.
            found[0].GetRTObjectBody()->SetDirty(1);
            // The rich text must be saved before the note: the first call puts the records into
            // the item, the second stores the note.
            ASSERT_EQ(KVNOERROR, rt.Save()) << c.what;
            ASSERT_EQ(KVNOERROR, note.Save()) << c.what;
        }
        EXPECT_EQ(before, kvtest::ItemsNamed(ReadNote(id), "Body")[0].data) << c.what;
    }
}

// The button record, the script object and the second hotspot begin record
// are the button's wherever they stand among its contents; a later button
// record replaces an earlier one, as every reader of the stream takes the
// later. A new label then replaces the one the button showed, and the item
// holds one button record.
TEST_F(ButtonTest, ItsOwnRecordsAfterItsContentsAreTheButtons) {
    // Without data the record is exactly its 12 fixed bytes, an even length, so it needs no
    // padding.
    auto begin = [](uint16_t signature, uint32_t flags) {
        return Word(signature) + Word(12) + Word(3) + rttest::Bytes(&flags, 4) + Word(0);
    };
    // The length is 16 plus the label: "Old" gives 19, with the filler left uncounted.
    auto record = [](const std::string &label) {
        return Padded(Word(0xFFAB) + Word(static_cast<uint16_t>(16 + label.size())) + Word(0) + Word(2880) +
                      Word(0) + Word(5) + rttest::Dword(0x0A000001) + label);
    };
    // The length 10 is made of signature 2, length 2, four zero bytes and the two bytes "oc".
    const std::string script = Padded(Word(0xFFB1) + Word(10) + std::string(4, '\0') + "oc");
    const std::string end = std::string(1, '\xAE') + std::string(1, 2);
    const std::string run = TextRun(0x0A000001, "lbl");
    struct Case {
        const char *what;
        std::string records;
        const char *label;
        size_t begins; // hotspot begin records the saved button holds
    };
    // The four streams differ in which of the button's own records come after the text run and in
    // whether there is a second begin record or a second button record.
    const std::vector<Case> cases = {
        {"second begin and button record after the run",
         begin(0xFFAD, 0x8) + run + begin(0xFFA9, 0x8) + record("OK") + end, "OK", 2},
        {"button record after the run", begin(0xFFAD, 0x8) + run + record("OK") + end, "OK", 1},
        {"a later button record", begin(0xFFAD, 0x8) + record("Old") + run + record("OK") + end, "OK", 1},
        {"script object after the run", begin(0xFFAD, 0x108) + run + script + record("OK") + end, "OK", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NOTEID id =
            StoreNote(NOTE_CLASS_DOCUMENT,
                      {{"Body", TYPE_COMPOSITE, EmptyRecords() + c.records + TextRun(0x0A000001, "after")}});
        {
            KVNote note = OpenNote(id);
            KVItem item;
            ASSERT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
            KVRichText rt(item);
            std::vector<KVRTObject> found = Found(rt, KVRTTYPE_BUTTON);
            ASSERT_EQ(1u, found.size());
            KVButton button(found[0]);
            EXPECT_EQ(c.label, Str(button.GetLabel()));
            // Only the run is among its contents.
            ASSERT_EQ(1u, button.GetButtonBody()->GetChildCount());
            EXPECT_TRUE(button.GetButtonBody()->GetChild(0)->IsType(KVRTTYPE_STYLIZEDTEXT));
            // Relabelling before the save tests that the change goes into the record that counts:
            // for "Old" followed by "OK", neither old label may come back.
            ASSERT_EQ(KVNOERROR, button.SetLabel(KVString("New")));
            ASSERT_EQ(KVNOERROR, rt.Save());
            ASSERT_EQ(KVNOERROR, note.Save());
        }
        const std::string saved = kvtest::ItemsNamed(ReadNote(id), "Body")[0].data;
        std::vector<uint16_t> signatures = Signatures(saved);
        // Counts over the whole item, so a second button record left outside the button would be
        // caught too.
        EXPECT_EQ(1, std::count(signatures.begin(), signatures.end(), 0xFFAB));
        // Both begin signatures are added up and compared with the number loaded: saving must
        // neither lose the second begin record nor supply one where there was none.
        EXPECT_EQ(c.begins, static_cast<size_t>(std::count(signatures.begin(), signatures.end(), 0xFFAD) +
                                                std::count(signatures.begin(), signatures.end(), 0xFFA9)));
        // Opens the note afresh, so the label comes from storage and not from objects still in
        // memory.
        KVNote note = OpenNote(id);
        KVItem item;
        ASSERT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        KVRichText rt(item);
        std::vector<KVRTObject> found = Found(rt, KVRTTYPE_BUTTON);
        ASSERT_EQ(1u, found.size());
        EXPECT_EQ("New", Str(KVButton(found[0]).GetLabel()));
    }
}

TEST_F(ButtonTest, AButtonSavedInANoteComesBackWithItsLabelAndAction) {
    KVButton made(KVString("Mark"), KVSimpleAction(KVSIMPLEACTIONTYPE_MARK_UNREAD));
    // A bare nullptr would fit any pointer parameter; the cast says that it is the font table that
    // is absent.
    KVFontStyle bold(0x0A000001, static_cast<const KVFontTable *>(nullptr));
    ASSERT_EQ(KVNOERROR, bold.SetAttributes(1));
    ASSERT_EQ(KVNOERROR, made.SetLabelFontStyle(bold));
    NOTEID id = SaveNoteWith(made);
    KVNote note = OpenNote(id);
    KVItem item;
    ASSERT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
    KVRichText rt(item);
    std::vector<KVRTObject> found = Found(rt, KVRTTYPE_BUTTON);
    ASSERT_EQ(1u, found.size());
    KVButton button(found[0]);
    EXPECT_EQ("Mark", Str(button.GetLabel()));
    // Tests just the bit that was set, so other attribute bits do not matter here.
    EXPECT_EQ(1u, button.GetLabelFontStyle().GetAttributes() & 1u);
    KVSimpleActions actions;
    ASSERT_EQ(KVNOERROR, button.GetSimpleActions(&actions));
    ASSERT_EQ(1u, actions.GetCount());
    EXPECT_EQ(KVSIMPLEACTIONTYPE_MARK_UNREAD, actions[0].GetSimpleActionType());
    // Inside a document the note-class flag is set.
    CDHOTSPOTBEGIN begin;
    // Reads the first begin record, the one that holds the action. A simple-action button outside
    // a document has 0x88 in its flags, without this bit.
    ASSERT_EQ(KVNOERROR, button.GetRTObjectBody()->ReadODS(ODS_CDHOTSPOTBEGIN, &begin, 0, 1));
    EXPECT_EQ(0x10000u, uint32_t(begin.Flags & 0x10000));
}

// The label names a face of its note's font table; copied into a note
// whose table gives that face ID to another face, it keeps its own face.
TEST_F(ButtonTest, AButtonCopiedIntoAnotherNoteKeepsItsLabelFace) {
    using facetest::FaceNames;
    using facetest::FontsValue;
    // Makes a new rich text handle on the note's Body item at each call. The note must stay open
    // while the handle is in use.
    const auto bodyOf = [](KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    };
    const std::string empty = EmptyRecords();
    // The two notes clash on purpose: face ID 7 is Kestrel in this one and Mono in the target. A
    // label copied with its ID unchanged would silently turn into Mono.
    const NOTEID fromID =
        StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, empty},
                                        {"$Fonts", TYPE_COMPOSITE, FontsValue({{7, "Kestrel"}})}});
    {
        KVNote from = OpenNote(fromID);
        KVFontTable table;
        ASSERT_EQ(KVNOERROR, from.GetNoteBody()->GetFontTable(&table));
        KVButton made(KVString("Go"), KVFormula("1"));
        // The low byte of the font ID is the face ID, so 0x0A000007 means face 7, looked up in the
        // table passed along with it.
        ASSERT_EQ(KVNOERROR, made.SetLabelFontStyle(KVFontStyle(0x0A000007, &table)));
        ASSERT_EQ(KVNOERROR, bodyOf(from).Append(made, nullptr));
        ASSERT_EQ(KVNOERROR, from.Save());
    }
    // Way 0 appends the whole rich text; way 1 copies the button on its own and appends the copy.
    // Both must carry the face over.
    for (int way : {0, 1}) {
        SCOPED_TRACE(way);
        // Each pass gets a fresh target, or the second could find Kestrel already added by the
        // first.
        const NOTEID toID =
            StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, empty},
                                            {"$Fonts", TYPE_COMPOSITE, FontsValue({{7, "Mono"}})}});
        {
            KVNote from = OpenNote(fromID), to = OpenNote(toID);
            KVRichText source = bodyOf(from);
            if (way == 0) {
                ASSERT_EQ(KVNOERROR, bodyOf(to).Append(source));
            } else {
                std::vector<KVRTObject> found = Found(source, KVRTTYPE_BUTTON);
                ASSERT_EQ(1u, found.size());
                KVRTObject copy;
                ASSERT_EQ(KVNOERROR, copy.Copy(found[0]));
                ASSERT_EQ(KVNOERROR, bodyOf(to).Append(copy, nullptr));
            }
            ASSERT_EQ(KVNOERROR, to.Save());
        }
        KVNote to = OpenNote(toID);
        KVRichText copied = bodyOf(to);
        std::vector<KVRTObject> found = Found(copied, KVRTTYPE_BUTTON);
        ASSERT_EQ(1u, found.size());
        KVButton button(found[0]);
        EXPECT_EQ("Kestrel", Str(button.GetLabelFontStyle().GetFaceName()));
        // The stored record names the face the stored table gives it.
        const std::vector<RawItem> fonts = kvtest::ItemsNamed(ReadNote(toID), "$Fonts");
        // The target must still have a single font table item, not a second one beside the old.
        ASSERT_EQ(1u, fonts.size());
        // Goes round the library's own lookup: takes the face ID from the low byte of the stored
        // font ID and finds its name in the raw table.
        EXPECT_EQ("Kestrel", FaceNames(fonts[0].data)[ButtonRecord(button).FontID & 0xFF]);
    }
}

// Covers handles without a body, objects of the wrong type, and copies. Calls that return a value
// throw on failure, while setters and copies hand back a status.
TEST_F(ButtonTest, HandlesAndCopies) {
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([] { KVButton b{KVRTObject()}; }));
    KVButton none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { none.GetLabel(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetLabel(KVString("x")));
    KVButton asButton;
    KVTextPopup popup(KVString("tip"));
    // The popup is passed as a plain KVRTObject, so the compiler cannot refuse it and the type has
    // to be checked at run time.
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { asButton = KVRTObject(popup); }));
    KVButton button(KVString("b"), KVFormula("1"));
    // A button body accepts neither a body of another type nor itself as the source, and the two
    // refusals have different codes.
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION,
              button.GetButtonBody()->CopyRTObject(popup.GetRTObjectBody(), KVRTCOPY_DEEP));
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              button.GetButtonBody()->CopyRTObject(button.GetRTObjectBody(), KVRTCOPY_DEEP));
    EXPECT_EQ(1, button.GetRTObjectBody()->IsIsland());
    KVRTObject copy;
    ASSERT_EQ(KVNOERROR, copy.Copy(button));
    // Equal bytes show that the copy has the action and companion records too, not just the label
    // checked next.
    EXPECT_EQ(Written(button), Written(copy));
    EXPECT_EQ("b", Str(KVButton(copy).GetLabel()));
}

// An empty button body holds no record until a copy fills it: then it writes
// what the source writes.
TEST_F(ButtonTest, AnEmptyButtonBodyIsFilledByACopy) {
    KVButton empty;
    // Assigning the raw body hands it to the handle; nothing here deletes it.
    empty = new KVButtonBody(uint16_t(SIG_CD_HOTSPOTBEGIN));
    EXPECT_EQ(KVRTTYPE_BUTTON, empty.GetType());
    // The type and a default font ID are available before there is any record, but the label has
    // nothing to be read from, so GetLabel throws.
    EXPECT_EQ(0x0A000001u, empty.GetLabelFontStyle().GetFontID());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { empty.GetLabel(); }));
    // This script has source text but no object code, unlike the scripts used in the tests above.
    KVOrielScript script(KVString("Sub Click\nEnd Sub"));
    KVButton source(KVString("Run"), script);
    ASSERT_EQ(KVNOERROR, empty.GetButtonBody()->CopyRTObject(source.GetRTObjectBody(), KVRTCOPY_DEEP));
    EXPECT_EQ("Run", Str(empty.GetLabel()));
    // The kind arrives with the copied records; nothing has set it on this button.
    EXPECT_EQ(KVACTIONTYPE_ORIELSCRIPT, empty.GetActionType());
    EXPECT_EQ(Written(source), Written(empty));
}

} // namespace
