// Action hotspots: the code of every kind goes into the begin record and
// the records after it and comes back equal, in memory and through a note;
// a change of kind leaves no stale code behind; stored hotspots load as
// action hotspots and save back byte for byte; the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../notes/notes_fixture.h"
#include "../../richtext/hotspots/found.h"
#include "../../richtext/rtrecords.h"
#include "folio/cdaction.h"
#include "folio/cdrec.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "kvapi/agents/hotspot/kvacthot.h"
#include "kvapi/agents/simpleactions/kvsact_1.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {

using kvtest::RawItem;
using kvtest::Str;
using kvtest::ThrownBy;
using notetest::NotesTest;
using rthotspot::Found;
using rttest::Bracket;
using rttest::Padded;
using rttest::TextRun;
using rttest::Word;

// Checks that action hotspots keep their code through setting, copying, writing and loading. The
// in-memory tests build a hotspot with Make, read its code back through ExpectCode and compare the
// written bytes through Written and Signatures. The note tests further down store hand-built
// records, open the note, change or dirty the tree, save the rich text and then the note, and
// compare the raw item with what was stored. Make, ExpectCode and the table kKinds share the same
// fixed code values, so a change to one has to be made in the others.
class ActionHotspotTest : public kvtest::SessionTest {};

// Reads the begin record out of the hotspot's own body, so the tests see the stored fields and not
// what the getters make of them.
CDHOTSPOTBEGIN BeginOf(const KVActionHotspot &hotspot) {
    CDHOTSPOTBEGIN begin;
    // EXPECT and not ASSERT, as a fatal gtest assertion returns without a value and so compiles
    // only in a function returning void.
    EXPECT_EQ(KVNOERROR, hotspot.GetRTObjectBody()->ReadODS(ODS_CDHOTSPOTBEGIN, &begin, 0, 1));
    return begin;
}

uint32_t FlagsOf(const KVActionHotspot &hotspot) {
    return BeginOf(hotspot).Flags;
}

// Everything the hotspot writes, as it writes it.
std::string Written(const KVActionHotspot &hotspot) {
    KVRTObjectBody *body = hotspot.GetRTObjectBody();
    // Taken before Update, so that the last check compares the size announced beforehand with the
    // bytes really written.
    const uint32_t size = body->GetSize();
    KVRTOutputStream out(size, 1);
    EXPECT_EQ(KVNOERROR, body->Update(out));
    std::string bytes;
    EXPECT_EQ(KVNOERROR, out.Finish());
    // The segments are joined without their type words: one with 100 bytes used adds 98. What is
    // left is the plain run of records, wherever the stream happened to split it.
    for (uint32_t i = 0; i < out.GetSegmentCount(); ++i) {
        // Each segment begins with the type word.
        const char *p = static_cast<const char *>(OSLockObject(out.GetSegment(i)));
        // The bytes are copied while the segment is locked; p must not be used after the unlock.
        bytes.append(p + 2, out.GetSegmentUsed(i) - 2);
        OSUnlockObject(out.GetSegment(i));
    }
    EXPECT_EQ(size, bytes.size()) << "GetSize must be the bytes Update writes";
    return bytes;
}

// The signatures of the word-header records in a byte stream, in order;
// byte-header records (begin/end brackets, hotspot end) as their byte.
std::vector<uint16_t> Signatures(const std::string &bytes) {
    // Walks the stream by the three record header forms, told apart by the high byte of the first
    // word: 0xFF means a word length follows, 0x00 a dword length, and any other value is itself
    // the length. The bytes AE 02 give the signature 0xAE and a step of 2.
    std::vector<uint16_t> out;
    size_t at = 0;
    while (at + 2 <= bytes.size()) {
        const uint8_t low = static_cast<uint8_t>(bytes[at]), high = static_cast<uint8_t>(bytes[at + 1]);
        uint32_t length;
        if (high == 0xFF) {
            uint16_t word;
            // Copied and not read through a cast pointer, as the position in the string need not
            // be aligned for the type.
            std::memcpy(&word, bytes.data() + at + 2, 2);
            length = word;
            // Word-length records keep the 0xFF in their signature: the bytes AD FF come out as
            // 0xFFAD, while the other two forms give the low byte alone.
            out.push_back(static_cast<uint16_t>(low | 0xFF00));
        } else if (high == 0x00) {
            uint32_t dword;
            std::memcpy(&dword, bytes.data() + at + 2, 4);
            length = dword;
            out.push_back(low);
        } else {
            length = high;
            out.push_back(low);
        }
        // A length below 2 would not even cover the signature, and a length of 0 would leave the
        // position where it is and loop without end.
        if (length < 2)
            break;
        // Records start on even offsets and the length does not count the filler byte: a record of
        // length 29 is followed by the next one 30 bytes on.
        at += length + (length & 1u);
    }
    return out;
}

// The order matters: ExpectCode reads the first entry as the modify-field action and the second as
// the delete action.
KVSimpleActions TwoActions() {
    KVSimpleActions list;
    // A default list is a null handle, which SetSimpleActions refuses in the Refusals test; it
    // gets its body here before anything is appended.
    list.CreateBody();
    KVSimpleModifyFieldAction modify(new KVSimpleModifyFieldActionBody());
    EXPECT_EQ(KVNOERROR, modify.SetFieldName(KVString("Status")));
    EXPECT_EQ(KVNOERROR, modify.SetValueString(KVString("Done")));
    EXPECT_EQ(KVNOERROR, list.Append(modify));
    EXPECT_EQ(KVNOERROR, list.Append(KVSimpleAction(KVSIMPLEACTIONTYPE_DELETE)));
    return list;
}

// Events 0 and 19 are both ones a hotspot keeps, so setting this value answers without a warning.
// Event 12, used further down, is not kept.
KVJavaScript Clicks() {
    KVJavaScript script;
    EXPECT_EQ(KVNOERROR, script.SetScript(KVString("alert('hi')"), static_cast<KVJSEVENT>(0)));
    EXPECT_EQ(KVNOERROR, script.SetScript(KVString("go()"), static_cast<KVJSEVENT>(19)));
    return script;
}

// What a hotspot of each kind must give back.
void ExpectCode(const KVActionHotspot &hotspot, KVACTIONTYPE kind) {
    // The kind is settled first, since the getter of another kind answers KVERR_OBJECT_MISMATCH
    // and would hide the real cause.
    ASSERT_EQ(kind, hotspot.GetActionType());
    switch (kind) {
    case KVACTIONTYPE_FORMULA: {
        KVFormula formula;
        ASSERT_EQ(KVNOERROR, hotspot.GetFormula(&formula));
        EXPECT_EQ("@Command([FileSave])", Str(formula.GetText()));
        break;
    }
    case KVACTIONTYPE_ORIELSCRIPT: {
        KVOrielScript script;
        ASSERT_EQ(KVNOERROR, hotspot.GetOrielScript(&script));
        EXPECT_EQ("Sub Click\nEnd Sub", Str(script.GetSource()));
        // Asserted before the bytes are read, because the next line takes five bytes from the
        // pointer whatever the length is.
        ASSERT_EQ(5u, script.GetObjectCodeLength());
        // Compared with explicit lengths: the third byte is zero, and a comparison as C strings
        // would stop after two bytes.
        EXPECT_EQ(std::string("\x01\x02\0\x03\x04", 5), std::string(script.GetObjectCode(), 5));
        break;
    }
    case KVACTIONTYPE_SIMPLEACTIONS: {
        KVSimpleActions list;
        ASSERT_EQ(KVNOERROR, hotspot.GetSimpleActions(&list));
        // Both entries are indexed below, so a shorter list has to end the check here.
        ASSERT_EQ(2u, list.GetCount());
        KVSimpleModifyFieldAction modify(list[0]);
        EXPECT_EQ("Status", Str(modify.GetFieldName()));
        EXPECT_EQ(KVSIMPLEACTIONTYPE_DELETE, list[1].GetSimpleActionType());
        break;
    }
    case KVACTIONTYPE_JAVASCRIPT: {
        KVJavaScript script;
        ASSERT_EQ(KVNOERROR, hotspot.GetJavaScript(&script));
        EXPECT_EQ("alert('hi')", Str(script.GetScript(static_cast<KVJSEVENT>(0))));
        EXPECT_EQ("go()", Str(script.GetScript(static_cast<KVJSEVENT>(19))));
        break;
    }
    // Reached for a kind that has no code to compare, such as KVACTIONTYPE_NONE.
    default:
        FAIL() << "no such kind";
    }
}

// The object code holds a zero byte on purpose and is passed with its length, so code that treats
// it as a C string loses its last three bytes and fails ExpectCode.
KVOrielScript Script() {
    return KVOrielScript(KVString("Sub Click\nEnd Sub"), "\x01\x02\0\x03\x04", 5);
}

// One kind of code with what its hotspot must show. The name labels failures and also serves as
// the hotspot's text in the save and reload test.
struct KindCase {
    const char *what;
    KVACTIONTYPE kind;
    // The begin record's flags for a hotspot made in memory. A document note adds 0x10000 to those
    // of every kind but JavaScript when it is saved.
    uint32_t flags;
};

// All four values share the bit 0x4 and differ in one other: 0x10, 0x100, 0x80 and 0x200000. The
// order matters too: the reload test matches the found hotspots to this table by index and expects
// the target frame on the first, the formula.
const KindCase kKinds[] = {
    {"formula", KVACTIONTYPE_FORMULA, 0x14},
    {"script", KVACTIONTYPE_ORIELSCRIPT, 0x104},
    {"simple actions", KVACTIONTYPE_SIMPLEACTIONS, 0x84},
    {"JavaScript", KVACTIONTYPE_JAVASCRIPT, 0x200004},
};

// JavaScript is handled by the default branch, so a kind added to kKinds without a case of its own
// here would be built with the JavaScript code.
KVActionHotspot Make(KVACTIONTYPE kind, const KVString &text) {
    switch (kind) {
    case KVACTIONTYPE_FORMULA:
        return KVActionHotspot(KVFormula(KVString("@Command([FileSave])")), text);
    case KVACTIONTYPE_ORIELSCRIPT:
        return KVActionHotspot(Script(), text);
    case KVACTIONTYPE_SIMPLEACTIONS:
        return KVActionHotspot(TwoActions(), text);
    default:
        return KVActionHotspot(Clicks(), text);
    }
}

TEST_F(ActionHotspotTest, EveryKindOfCodeGoesInAndComesBack) {
    for (const KindCase &c : kKinds) {
        SCOPED_TRACE(c.what);
        KVActionHotspot hotspot = Make(c.kind, KVString("click"));
        EXPECT_EQ(KVRTTYPE_ACTION_HOTSPOT, hotspot.GetType());
        EXPECT_EQ(2u, uint32_t(BeginOf(hotspot).Type));
        EXPECT_EQ(c.flags, FlagsOf(hotspot));
        // The one child is the text run. The script object and the JavaScript records are written
        // with the hotspot but must not show up among its contents.
        EXPECT_EQ(1u, hotspot.GetRTBaseContainerBody()->GetChildCount());
        ExpectCode(hotspot, c.kind);
        // The records in their order: the script object and the JavaScript
        // records straight after the begin record, the contents after them.
        std::vector<uint16_t> expected = {0xDD, 0xFFAD};
        // Only the script kind has a record of its own for object code; formulas and simple
        // actions travel inside the begin record and add nothing to the list.
        if (c.kind == KVACTIONTYPE_ORIELSCRIPT)
            expected.push_back(0xFFB1);
        // Two records for each of the two events set by Clicks. A formula hotspot, by contrast,
        // expects just 0xDD, 0xFFAD, 0xFF85, 0xAE, 0xDE.
        if (c.kind == KVACTIONTYPE_JAVASCRIPT)
            expected.insert(expected.end(), {0xFFF9, 0xFFDC, 0xFFF9, 0xFFDC});
        expected.insert(expected.end(), {0xFF85, 0xAE, 0xDE});
        EXPECT_EQ(expected, Signatures(Written(hotspot)));
        // A copy runs the same code.
        KVActionHotspot copy;
        ASSERT_EQ(KVNOERROR, copy.Copy(hotspot));
        // With a shared body the comparisons below would hold trivially, so the copy must first be
        // shown to have its own.
        ASSERT_NE(copy.GetRTObjectBody(), hotspot.GetRTObjectBody());
        ExpectCode(copy, c.kind);
        EXPECT_EQ(Written(hotspot), Written(copy));
    }
}

TEST_F(ActionHotspotTest, AChangeOfKindLeavesNoStaleCode) {
    // Every kind after every other: only the last one's records are written.
    for (const KindCase &first : kKinds)
        for (const KindCase &second : kKinds) {
            // The two loops give sixteen pairs, among them each kind replaced by itself, where the
            // old records must be replaced and not doubled.
            SCOPED_TRACE(std::string(first.what) + " then " + second.what);
            KVActionHotspot hotspot = Make(first.kind, KVString("x"));
            // Built with the second kind from the start and with the same text, so any byte that
            // differs from the changed hotspot is a leftover of the first kind.
            KVActionHotspot fresh = Make(second.kind, KVString("x"));
            KVSTATUS status = KVNOERROR;
            switch (second.kind) {
            case KVACTIONTYPE_FORMULA:
                status = hotspot.SetFormula(KVFormula(KVString("@Command([FileSave])")));
                break;
            case KVACTIONTYPE_ORIELSCRIPT:
                status = hotspot.SetOrielScript(Script());
                break;
            case KVACTIONTYPE_SIMPLEACTIONS:
                status = hotspot.SetSimpleActions(TwoActions());
                break;
            default:
                status = hotspot.SetJavaScript(Clicks());
            }
            ASSERT_EQ(KVNOERROR, status);
            ExpectCode(hotspot, second.kind);
            // ExpectCode alone would miss a stale record that no getter of the new kind looks at;
            // the byte comparison finds it.
            EXPECT_EQ(Written(fresh), Written(hotspot));
        }
}

// Event 12 is dropped with a warning while the events a hotspot runs are still set, so the caller
// must not take the warning to mean that nothing changed.
TEST_F(ActionHotspotTest, JavaScriptKeepsTheEventsAHotspotRuns) {
    KVJavaScript script = Clicks();
    ASSERT_EQ(KVNOERROR, script.SetScript(KVString("leave()"), static_cast<KVJSEVENT>(12)));
    KVActionHotspot hotspot(KVFormula(KVString("1")));
    EXPECT_EQ(KVWARN_UNSUPPORTED_EVENT, hotspot.SetJavaScript(script));
    KVJavaScript back;
    ASSERT_EQ(KVNOERROR, hotspot.GetJavaScript(&back));
    EXPECT_EQ("", Str(back.GetScript(static_cast<KVJSEVENT>(12))));
    EXPECT_EQ("go()", Str(back.GetScript(static_cast<KVJSEVENT>(19))));
    // The constructor gives up on such a value.
    EXPECT_EQ(KVWARN_UNSUPPORTED_EVENT, ThrownBy([&] { KVActionHotspot h(script); }));
    // Set to no value: JavaScript without records.
    ASSERT_EQ(KVNOERROR, hotspot.SetJavaScript(KVJavaScript()));
    // The kind and the records are separate matters: the hotspot stays a JavaScript one, and the
    // getter answers with a not-found warning instead of a mismatch.
    EXPECT_EQ(KVACTIONTYPE_JAVASCRIPT, hotspot.GetActionType());
    EXPECT_EQ(KVWARN_NOT_FOUND, hotspot.GetJavaScript(&back));
}

// Calls that return a status are compared directly; constructors, the assignment and GetActionType
// return none, so their errors are caught through ThrownBy.
TEST_F(ActionHotspotTest, Refusals) {
    KVActionHotspot formula(KVFormula(KVString("1")));
    KVOrielScript script;
    KVJavaScript js;
    KVSimpleActions list;
    KVFormula f;
    kvtest::ThrowAll quiet(0);
    // Getters of another kind, and null outputs.
    EXPECT_EQ(KVERR_OBJECT_MISMATCH, formula.GetOrielScript(&script));
    EXPECT_EQ(KVERR_OBJECT_MISMATCH, formula.GetJavaScript(&js));
    EXPECT_EQ(KVERR_OBJECT_MISMATCH, formula.GetSimpleActions(&list));
    // Asked of the matching kind, so that the answer is about the null output and not about the
    // kind.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, formula.GetFormula(nullptr));
    // Empty code values.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, formula.SetOrielScript(KVOrielScript()));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, formula.SetSimpleActions(KVSimpleActions()));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, formula.SetSimpleAction(KVSimpleAction()));
    // The constructors answer KVERR_INVALID_PARAMETER for an empty value where the setters answer
    // KVERR_NULL_POINTER_PARAMETER. The braces are needed: with parentheses the line would declare
    // a function.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([] { KVActionHotspot h{KVFormula()}; }));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([] { KVActionHotspot h{KVOrielScript()}; }));
    // A list out that already has a body would grow for whoever shares it.
    KVActionHotspot simple(TwoActions());
    // The refusal must leave the caller's list as it was, with its two actions and none added.
    KVSimpleActions held = TwoActions();
    EXPECT_EQ(KVERR_UNEXPECTED_RICHTEXT_TYPE, simple.GetSimpleActions(&held));
    EXPECT_EQ(2u, held.GetCount());
    // Code too long for the records' 16-bit lengths changes nothing.
    const std::string before = Written(formula);
    // The source alone would fit in 16 bits, but the begin record adds 12 bytes before it: 65530 +
    // 12 = 65542, above the limit of 65535.
    EXPECT_EQ(KVERR_SIZE_LIMIT_EXCEEDED,
              formula.SetOrielScript(KVOrielScript(KVString(std::string(65530, 'a').c_str()))));
    // Here the source is short and only the object code is too long. The setter must find that out
    // before it replaces the formula, or the hotspot would be left with half a script.
    std::vector<char> object(70000, 'o');
    EXPECT_EQ(KVERR_SIZE_LIMIT_EXCEEDED,
              formula.SetOrielScript(KVOrielScript(KVString("x"), object.data(), uint32_t(object.size()))));
    EXPECT_EQ(before, Written(formula));
    EXPECT_EQ(KVACTIONTYPE_FORMULA, formula.GetActionType());
    // Null handles and other kinds of object.
    KVActionHotspot none;
    // GetActionType returns the kind itself, which leaves it no way but a throw to report a null
    // handle.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { none.GetActionType(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.GetFormula(&f));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.SetTargetFrame(KVString("x")));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([] { KVActionHotspot h{KVRTObject()}; }));
    KVTextPopup popup(KVString("tip"));
    KVActionHotspot as;
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { as = popup; }));
    // Made from another kind of object, as when assigned.
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { KVActionHotspot from{KVRTObject(popup)}; }));
    KVStylizedText run(KVString("text"));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { KVActionHotspot from{KVRTObject(run)}; }));
}

// A hotspot under the signature 0xFFA9 is still an action hotspot, but its code can be neither
// read nor replaced through this class.
TEST_F(ActionHotspotTest, TheOlderSignatureKeepsItsCodeOutOfReach) {
    // The length 16 is made up of three words, four flag bytes, the word for the code length and
    // the four bytes of "code". The flags are 0x14, the same as a formula's in kKinds, so it is
    // the signature that keeps the kind from being reported.
    const std::string record =
        Padded(Word(0xFFA9) + Word(16) + Word(2) + std::string("\x14\0\0\0", 4) + Word(4) + "code");
    auto value = std::make_shared<const std::vector<uint8_t>>(record.begin(), record.end());
    KVActionHotspot older{KVRTObject(KVNewActionHotspotBody(0xFFA9, value, 0, uint32_t(record.size())))};
    kvtest::ThrowAll quiet(0);
    KVFormula f;
    EXPECT_EQ(KVACTIONTYPE_NONE, older.GetActionType());
    EXPECT_EQ(KVERR_OBJECT_MISMATCH, older.GetFormula(&f));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, older.SetFormula(KVFormula(KVString("1"))));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, older.SetJavaScript(Clicks()));
    // Simple actions are refused with a different status from the two setters above; callers that
    // tell the errors apart see both.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, older.SetSimpleActions(TwoActions()));
    // Another hotspot type is no action hotspot.
    const std::string popup =
        Padded(Word(0xFFAD) + Word(14) + Word(1) + std::string(4, '\0') + Word(2) + "p");
    auto other = std::make_shared<const std::vector<uint8_t>>(popup.begin(), popup.end());
    // The signature is the one action hotspots use, but the type word is 1 where they have 2. The
    // function answers with null, so a caller must check the result before using it.
    EXPECT_EQ(nullptr, KVNewActionHotspotBody(0xFFAD, other, 0, uint32_t(popup.size())));
}

// Works on stored notes. Raw item data goes in through StoreNote and comes out through StoredBody,
// past the rich text classes, so a loader and a writer that share a mistake cannot hide it from
// the byte comparisons.
class ActionHotspotNoteTest : public NotesTest {
protected:
    static KVRichText Body(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
    // Gives the first Body item only, or an empty string when the note has none.
    std::string StoredBody(NOTEID id) {
        std::vector<RawItem> items = kvtest::ItemsNamed(ReadNote(id), "Body");
        return items.empty() ? std::string() : items[0].data;
    }
    // The records an empty rich text starts with. They go before every hand-built value, so the
    // hotspot records follow a normal beginning.
    static std::string EmptyRecords() {
        const std::vector<uint8_t> &r = KVEmptyRichTextRecords();
        return std::string(r.begin(), r.end());
    }
    // A stored script hotspot up to its contents: the begin bracket, the
    // begin record with the source, the script-object record holding "abc".
    static std::string ScriptHotspotHead(const std::string &source) {
        // The fixed part is 12 bytes, so the 17-byte source used by the tests gives a length word
        // of 29 and a filler byte after it. The flag bytes 04 01 01 00 are 0x10104 read low byte
        // first: the script flags 0x104 and the note-class mark 0x10000.
        const std::string begin =
            Padded(Word(0xFFAD) + Word(uint16_t(12 + source.size())) + Word(2) +
                   std::string("\x04\x01\x01\0", 4) + Word(uint16_t(source.size())) + source);
        // Eight fixed bytes and the three of "abc" give the length 11, again without the filler
        // byte.
        const std::string object = Padded(Word(0xFFB1) + Word(8 + 3) + std::string(4, '\0') + "abc");
        return Bracket(0xDD, 0xFFAD) + begin + object;
    }
};

TEST_F(ActionHotspotNoteTest, HotspotsOfEveryKindSaveAndReloadEqual) {
    struct ClassCase {
        WORD noteClass;
        uint32_t kept; // the note-class flag of every kind but JavaScript
    };
    // The same hotspots go into a document and a form, since the mark 0x10000 depends on the class
    // of note they are saved in.
    for (const ClassCase &k : {ClassCase{NOTE_CLASS_DOCUMENT, 0x10000}, ClassCase{NOTE_CLASS_FORM, 0}}) {
        SCOPED_TRACE(k.noteClass);
        NOTEID id = StoreNote(k.noteClass, {{"Body", TYPE_COMPOSITE, EmptyRecords()}});
        {
            KVNote note = OpenNote(id);
            KVRichText rt = Body(note);
            KVRTContainer top;
            ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
            for (const KindCase &c : kKinds) {
                KVActionHotspot hotspot = Make(c.kind, KVString(c.what));
                if (c.kind == KVACTIONTYPE_FORMULA) {
                    // Only the formula hotspot gets a frame, which adds a record of its own to the
                    // round trip; it is read back from the first hotspot found.
                    ASSERT_EQ(KVNOERROR, hotspot.SetTargetFrame(KVString("right")));
                }
                ASSERT_EQ(KVNOERROR, top.GetRTBaseContainerBody()->AppendChild(hotspot.GetRTObjectBody()));
            }
            // The rich text is saved into the note before the note itself is saved. In the other
            // order the new records would miss the store.
            ASSERT_EQ(KVNOERROR, rt.Save());
            ASSERT_EQ(KVNOERROR, note.Save());
        }
        const std::string stored = StoredBody(id);
        {
            KVNote note = OpenNote(id);
            KVRichText rt = Body(note);
            std::vector<KVRTObject> found = Found(rt, KVRTTYPE_ACTION_HOTSPOT);
            // The loop below uses the index for kKinds as well, so a wrong count must stop the
            // test here.
            ASSERT_EQ(4u, found.size());
            for (size_t i = 0; i < found.size(); ++i) {
                SCOPED_TRACE(kKinds[i].what);
                KVActionHotspot hotspot(found[i]);
                ExpectCode(hotspot, kKinds[i].kind);
                const uint32_t kept = kKinds[i].kind == KVACTIONTYPE_JAVASCRIPT ? 0 : k.kept;
                // In a document the formula comes back with 0x14 | 0x10000 = 0x10014, while
                // JavaScript stays at 0x200004. In the form all four keep the values of the table.
                EXPECT_EQ(kKinds[i].flags | kept, FlagsOf(hotspot));
                KVString text;
                ASSERT_EQ(KVNOERROR, hotspot.GetText(&text));
                EXPECT_EQ(kKinds[i].what, Str(text));
            }
            KVString frame;
            ASSERT_EQ(KVNOERROR, KVActionHotspot(found[0]).GetTargetFrame(&frame));
            EXPECT_EQ("right", Str(frame));
            // Loaded and saved again unchanged: the same bytes.
            for (KVRTObject &h : found)
                h.GetRTObjectBody()->SetDirty(1);
            // With the hotspots marked dirty they have to write themselves anew, so equal bytes
            // say something about the writer and not just about data passed through.
            ASSERT_EQ(KVNOERROR, rt.Save());
            ASSERT_EQ(KVNOERROR, note.Save());
        }
        EXPECT_EQ(stored, StoredBody(id));
    }
}

TEST_F(ActionHotspotNoteTest, AStoredScriptHotspotGivesItsCodeAndLosesItWhenTheKindChanges) {
    // Begin record with the source, the script-object record, the text, the
    // hotspot end record.
    const std::string source = "Sub Click\nEnd Sub";
    // The text stands between the script object and the two closing records: first the hotspot end
    // record AE 02, then the end bracket that matches the 0xDD of the head.
    const std::string records = ScriptHotspotHead(source) + TextRun(0x0A000001, "run it") +
                                std::string("\xAE\x02", 2) + Bracket(0xDE, 0xAE);
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, EmptyRecords() + records}});
    const std::string stored = StoredBody(id);
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        std::vector<KVRTObject> found = Found(rt, KVRTTYPE_ACTION_HOTSPOT);
        ASSERT_EQ(1u, found.size());
        KVActionHotspot hotspot(found[0]);
        KVOrielScript script;
        ASSERT_EQ(KVNOERROR, hotspot.GetOrielScript(&script));
        EXPECT_EQ(source, Str(script.GetSource()));
        ASSERT_EQ(3u, script.GetObjectCodeLength());
        EXPECT_EQ("abc", std::string(script.GetObjectCode(), 3));
        // Nothing was changed, only marked, so the script and its object record must be rebuilt
        // exactly as they were stored.
        hotspot.GetRTObjectBody()->SetDirty(1);
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    EXPECT_EQ(stored, StoredBody(id));
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVActionHotspot hotspot(Found(rt, KVRTTYPE_ACTION_HOTSPOT).at(0));
        ASSERT_EQ(KVNOERROR, hotspot.SetFormula(KVFormula(KVString("@Command([FileSave])"))));
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    const std::string changed = StoredBody(id);
    // The bytes "abc" were put only into the script-object record, so finding them after the
    // change to a formula would mean that record was still written.
    EXPECT_EQ(std::string::npos, changed.find("abc")) << "the script's object code stayed";
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVActionHotspot hotspot(Found(rt, KVRTTYPE_ACTION_HOTSPOT).at(0));
    ExpectCode(hotspot, KVACTIONTYPE_FORMULA);
    KVString text;
    ASSERT_EQ(KVNOERROR, hotspot.GetText(&text));
    // Changing the code must leave the contents alone: the text read before the change is still
    // there after the reload.
    EXPECT_EQ("run it", Str(text));
}

// A document's hotspot stored without the note-class mark keeps its bytes
// when the rich text around it is written; changed, it gets the mark.
TEST_F(ActionHotspotNoteTest, TheNoteClassMarkIsGivenOnlyToAChangedHotspot) {
    const std::string source = "Sub Click\nEnd Sub";
    std::string head = ScriptHotspotHead(source);
    // The search needs the explicit length 4, as the last flag byte is zero and would otherwise be
    // left out of the pattern.
    const size_t flags = head.find(std::string("\x04\x01\x01\0", 4));
    ASSERT_NE(std::string::npos, flags);
    // The flags are stored low byte first, so the third byte holds 0x10000; clearing it turns
    // 0x10104 into 0x104.
    head[flags + 2] = '\0'; // no 0x10000
    const std::string records =
        head + TextRun(0x0A000001, "run it") + std::string("\xAE\x02", 2) + Bracket(0xDE, 0xAE);
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, EmptyRecords() + records}});
    const std::string stored = StoredBody(id);
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVRTContainer top;
        ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
        ASSERT_EQ(1u, Found(rt, KVRTTYPE_ACTION_HOTSPOT).size());
        // Only the container around the hotspot is marked. The hotspot itself stays unchanged and
        // must be written with the flags it was read with.
        top.GetRTBaseContainerBody()->SetDirty(1);
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    EXPECT_EQ(stored, StoredBody(id));
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVActionHotspot hotspot(Found(rt, KVRTTYPE_ACTION_HOTSPOT).at(0));
        // A real change this time, which makes the hotspot build its begin record again and take
        // the mark from the class of the note.
        ASSERT_EQ(KVNOERROR, hotspot.SetFormula(KVFormula(KVString("1"))));
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    // Masked to the one bit, as the change to a formula alters the other flags as well.
    EXPECT_EQ(0x10000u, FlagsOf(KVActionHotspot(Found(rt, KVRTTYPE_ACTION_HOTSPOT).at(0))) & 0x10000u);
}

TEST_F(ActionHotspotNoteTest, RecordsAfterTheHotspotEndRecordKeepTheirPlace) {
    // A group holding a record between the hotspot end record and its own
    // end record: every record is written back where it was read.
    const std::string source = "Sub Click\nEnd Sub";
    // The run "kept" lies after AE 02 but before the end bracket, so it belongs to the group
    // without being part of the hotspot's text.
    const std::string records = ScriptHotspotHead(source) + TextRun(0x0A000001, "in") +
                                std::string("\xAE\x02", 2) + TextRun(0x0A000001, "kept") +
                                Bracket(0xDE, 0xAE);
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, EmptyRecords() + records}});
    const std::string stored = StoredBody(id);
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        std::vector<KVRTObject> found = Found(rt, KVRTTYPE_ACTION_HOTSPOT);
        ASSERT_EQ(1u, found.size());
        KVActionHotspot hotspot(found[0]);
        KVOrielScript script;
        ASSERT_EQ(KVNOERROR, hotspot.GetOrielScript(&script));
        EXPECT_EQ(source, Str(script.GetSource()));
        // The hotspot itself is marked, so it must put the late record back between the two end
        // records and not move it in with the contents.
        hotspot.GetRTObjectBody()->SetDirty(1);
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    EXPECT_EQ(stored, StoredBody(id));
}

TEST_F(ActionHotspotNoteTest, ItsOwnRecordsLeaveTheContentsAtTheLoad) {
    // The script object, the target frame and the HTML attributes read
    // among the contents go to their places at the load, not at the first
    // use or save: the tree a program walks at once is the one a save
    // writes and the load of that save builds.
    const std::string target = Padded(Word(0xFFF2) + Word(8) + std::string(4, '\0'));
    // Twenty bytes in all: two words and sixteen zero bytes. It is placed after the text and the
    // target frame before it, so records on both sides of the contents are covered.
    const std::string attributes = Padded(Word(SIG_CD_IDNAME) + Word(20) + std::string(16, '\0'));
    const std::string records = ScriptHotspotHead("Sub Click\nEnd Sub") + target + TextRun(0x0A000001, "run it") +
                                attributes + std::string("\xAE\x02", 2) + Bracket(0xDE, 0xAE);
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, EmptyRecords() + records}});
    // The second round loads what the first one saved, which shows that the tree is the same from
    // stored records and from the library's own output.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVRTContainer top;
        ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
        // The hotspot is looked at without a search, which would use it.
        auto *hotspot = dynamic_cast<KVRTBaseContainerBody *>(top.GetRTBaseContainerBody()->GetChild(
            top.GetRTBaseContainerBody()->GetChildCount() - 1));
        ASSERT_NE(nullptr, hotspot);
        ASSERT_TRUE(hotspot->IsType(KVRTTYPE_ACTION_HOTSPOT));
        // Left among the contents, the script object, the target frame and the attributes would
        // make four children with the text; only the text may remain.
        ASSERT_EQ(1u, hotspot->GetChildCount());
        EXPECT_TRUE(hotspot->GetChild(0)->IsType(KVRTTYPE_STYLIZEDTEXT));
        top.GetRTBaseContainerBody()->SetDirty(1);
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
}

TEST_F(ActionHotspotNoteTest, AHotspotWithoutItsBracketKeepsItsRecordsAmongItsContents) {
    // The HTML attributes, target frame and JavaScript records are written
    // only between the begin and end records; a hotspot stored without them
    // keeps those records where they were read, and the item still saves
    // (they used to be taken at the load, and every save of the item then
    // answered KVERR_OBJECT_CORRUPTED).
    const std::string begin = Padded(Word(0xFFA9) + Word(12) + Word(2) + std::string(4, '\0') + Word(0));
    const std::string attributes =
        Padded(Word(SIG_CD_IDNAME) + Word(26 + 1) + Word(1) + std::string(20, '\0') + "x");
    const std::string target = Padded(Word(0xFFF2) + Word(8) + std::string(4, '\0'));
    // An outer hotspot of type 12 with a bracketed 0xFFAC record and a title, but no end record,
    // so the action hotspot that follows is read while this one is still open.
    const std::string section =
        Padded(Word(0xFFAD) + Word(12) + Word(12) + std::string(4, '\0') + Word(0)) + Bracket(0xDD, 0xFFAC) +
        Padded(Word(0xFFAC) + Word(16) + std::string(10, '\0') + "T" + std::string(1, '\0')) +
        Bracket(0xDE, 0xFFAC) + TextRun(0x0A000001, "Title");
    const std::string end("\xAA\x02", 2);
    struct Case {
        const char *name;
        std::string records;
        bool asRead; // else the value's end leaves something open, ended at the first save
    } cases[] = {
        {"attributes last before the hotspot end", begin + TextRun(0x0A000001, "h") + attributes + end, true},
        {"target frame first", begin + target + TextRun(0x0A000001, "h") + end, true},
        {"attributes last, open at the value's end", begin + TextRun(0x0A000001, "h") + attributes, false},
        {"in a section the value's end leaves open", section + begin + TextRun(0x0A000001, "h") + attributes,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, EmptyRecords() + c.records}});
        const std::string stored = StoredBody(id);
        // Saved twice, since the first save may close what the value left open and the second must
        // then cope with the closed form.
        for (int load = 0; load < 2; ++load) {
            SCOPED_TRACE(load);
            KVNote note = OpenNote(id);
            KVRichText rt = Body(note);
            std::vector<KVRTObject> found = Found(rt, KVRTTYPE_ACTION_HOTSPOT);
            ASSERT_EQ(1u, found.size());
            KVRTContainer top;
            ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
            top.GetRTBaseContainerBody()->SetDirty(1);
            // Lets a failing save come back as a status, so that the assertion names the case and
            // the round instead of an exception ending the test.
            kvtest::ThrowAll quiet(0);
            ASSERT_EQ(KVNOERROR, rt.Save());
            ASSERT_EQ(KVNOERROR, note.Save());
        }
        // The last two cases end without their closing records, so their first save adds some and
        // the stored bytes cannot be expected to match.
        if (c.asRead) {
            EXPECT_EQ(stored, StoredBody(id));
        }
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVActionHotspot hotspot(Found(rt, KVRTTYPE_ACTION_HOTSPOT).at(0));
        KVString text;
        EXPECT_EQ(KVNOERROR, hotspot.GetText(&text));
        // The attributes and the target frame stay among the contents but must add nothing to the
        // text.
        EXPECT_EQ("h", Str(text));
    }
}

TEST_F(ActionHotspotNoteTest, ACutSimpleActionStreamIsRefusedNotReadPast) {
    // The stream's header, then a modify-field record that its length word
    // says runs on past the data.
    const std::string cut = Word(16) + Word(0x0481) + Word(SIG_SACT_MODIFY_FIELD) + Word(40) + "ab";
    const std::string records = Padded(Word(0xFFAD) + Word(uint16_t(12 + cut.size())) + Word(2) +
                                       std::string("\x84\0\x01\0", 4) + Word(uint16_t(cut.size())) + cut) +
                                std::string("\xAE\x02", 2);
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, EmptyRecords() + records}});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    std::vector<KVRTObject> found = Found(rt, KVRTTYPE_ACTION_HOTSPOT);
    ASSERT_EQ(1u, found.size());
    KVActionHotspot hotspot(found[0]);
    // The kind is still answered although the stream cannot be read; it is the getter for the
    // actions that has to notice the cut.
    EXPECT_EQ(KVACTIONTYPE_SIMPLEACTIONS, hotspot.GetActionType());
    kvtest::ThrowAll quiet(0);
    KVSimpleActions list;
    EXPECT_TRUE(KVIsError(hotspot.GetSimpleActions(&list)));
    // No half-read list may reach the caller: on failure the output stays null.
    EXPECT_TRUE(list.IsNull());
}

TEST_F(ActionHotspotTest, AScriptObjectRecordShorterThanItsLengthIsRefused) {
    KVActionHotspot hotspot(Script());
    KVRTObject record(new KVRTObjectBody(0xFFB1));
    // Length 200, six bytes held.
    ASSERT_EQ(KVNOERROR, record.GetRTObjectBody()->Write(6, "\xB1\xFF\xC8\0\0\0", 0, 0));
    // Puts the short record in the place of the one that came with Script, so the getter meets it
    // as it would a damaged stored record.
    ASSERT_EQ(KVNOERROR, hotspot.GetActionHotspotBody()->SetQSObject(&record));
    kvtest::ThrowAll quiet(0);
    KVOrielScript script;
    // The source in the begin record is still whole, but the getter refuses the script altogether
    // instead of returning it without its object code.
    EXPECT_EQ(KVERR_INVALID_RICHTEXT, hotspot.GetOrielScript(&script));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, hotspot.GetActionHotspotBody()->SetQSObject(nullptr));
}

} // namespace
