// Hotspots and text pop-ups: stored hotspots of every kind load as objects
// and save back byte for byte; the records a new pop-up holds; the border
// flags; wrapping a range in a pop-up and unwrapping it again.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../notes/notes_fixture.h"
#include "../rtrecords.h"
#include "folio/cdrec.h"
#include "folio/ods.h"
#include "found.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcmptxt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "target_fixture.h"

namespace {

using kvtest::RawItem;
using kvtest::Str;
using kvtest::ThrownBy;
using notetest::NotesTest;
using rthotspot::EmptyRecords;
using rthotspot::Found;
using rttest::Bracket;
using rttest::Padded;
using rttest::TextRun;
using rttest::Word;

// Builds a begin record by hand: signature, length, type, flags and data length take 2 + 2 + 2 + 4
// + 2 = 12 bytes, then comes the data. The length word is worked out before Padded runs, so it
// leaves out the fill byte: 9 bytes of data give 21, an odd length.
std::string Begin(uint16_t signature, uint16_t type, uint32_t flags, const std::string &data) {
    return Padded(Word(signature) + Word(static_cast<uint16_t>(12 + data.size())) + Word(type) +
                  rttest::Bytes(&flags, 4) + Word(static_cast<uint16_t>(data.size())) + data);
}

// Two bytes in all: the signature's low byte, then 2, which is also the size of the whole record.
std::string End(uint8_t signature) {
    return std::string(1, static_cast<char>(signature)) + std::string(1, 2);
}

class HotspotNoteTest : public NotesTest {
protected:
    // Uses EXPECT rather than ASSERT because a fatal assertion needs a void function. After a
    // failed lookup the caller still gets a rich text, made from the empty item.
    static KVRichText Body(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
    // A stored document whose body reads "one two three", and cursors
    // around "two".
    NOTEID OneTwoThree(KVNote *note, KVRichText *rt, KVRTCursor *start, KVRTCursor *end) {
        // The note goes to the file with an empty body first. The words are appended to the opened
        // objects and nothing here saves them, so a test that needs them in the file has to save
        // the note itself.
        NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, EmptyRecords()}});
        *note = OpenNote(id);
        *rt = Body(*note);
        EXPECT_EQ(KVNOERROR, rt->Append(KVString("one two three"), 0));
        EXPECT_EQ(KVNOERROR, rt->GetCursor(start));
        // GotoFirst puts start before the "t" of "two"; adding the word's three characters then
        // puts end just behind the "o", so the range holds the word without the spaces around it.
        EXPECT_EQ(KVNOERROR, start->GotoFirst(KVString("two")));
        *end = *start + 3;
        return id;
    }
    // Gives the raw data of the first Body item, or an empty string when the note has none, so
    // that bodies can be compared byte for byte.
    std::string StoredBody(NOTEID id) {
        std::vector<RawItem> items = kvtest::ItemsNamed(ReadNote(id), "Body");
        return items.empty() ? std::string() : items[0].data;
    }
};

// Each case is stored from hand-made bytes, loaded, marked as changed, saved and read back. The
// records vary in signature, type, flags and bracketing, so a writer that normalised any of these
// would change the bytes.
TEST_F(HotspotNoteTest, StoredHotspotsLoadAsObjectsAndSaveBackUnchanged) {
    const std::string run = TextRun(0x0A000001, "shown");
    struct Case {
        const char *what;
        std::string records;
        KVRTTYPE type;
    };
    // Data ending in a zero byte is given with an explicit length, since a std::string made from
    // the bare literal would stop before the zero. The action hotspot's "code" has no such zero
    // and must come back without one.
    const std::vector<Case> cases = {
        {"bracketed text pop-up",
         Bracket(0xDD, 0xFFAD) + Begin(0xFFAD, 1, 0x10005, std::string("pop\0", 4)) + run + End(0xAE) +
             Bracket(0xDE, 0xAE),
         KVRTTYPE_TEXT_POPUP},
        {"text pop-up of the older form",
         Begin(0xFFA9, 1, 0x10005, std::string("old\0", 4)) + run + End(0xAA), KVRTTYPE_TEXT_POPUP},
        {"action hotspot", Begin(0xFFAD, 2, 0x10004, "code") + run + End(0xAE), 31},
        {"URL link", Begin(0xFFAD, 11, 0x10011009, std::string("http://x\0", 9)) + run + End(0xAE), 27},
        {"link hotspot with its secondary begin record",
         Bracket(0xDD, 0xFFAD) + Begin(0xFF7E, 32, 0x5, "") + Begin(0xFFAD, 11, 0x5, std::string("d\0", 2)) +
             run + End(0xAE) + Bracket(0xDE, 0xAE),
         25},
    };
    for (const Case &c : cases) {
        // The hotspot stands between the opening records and a further text run, so the comparison
        // also covers what follows its end record.
        NOTEID id =
            StoreNote(NOTE_CLASS_DOCUMENT,
                      {{"Body", TYPE_COMPOSITE, EmptyRecords() + c.records + TextRun(0x0A000001, "after")}});
        // The reference is read back from the stored note rather than taken from the string built
        // above, so both sides of the final comparison come by the same route.
        const std::string before = StoredBody(id);
        {
            // The inner block ends the life of the note and its rich text before the body is read
            // again.
            KVNote note = OpenNote(id);
            KVRichText rt = Body(note);
            // The search asks for the general hotspot kind, yet the objects found report their
            // specific type, such as KVRTTYPE_TEXT_POPUP, which the next check relies on.
            std::vector<KVRTObject> hotspots = Found(rt, KVRTTYPE_HOTSPOT);
            ASSERT_FALSE(hotspots.empty()) << c.what;
            EXPECT_EQ(c.type, hotspots[0].GetType()) << c.what;
            EXPECT_TRUE(dynamic_cast<KVHotspotBody *>(hotspots[0].GetRTObjectBody()) != nullptr) << c.what;
            // Sets the dirty mark on all hotspots found, not just the first, so that the save
            // deals with objects counted as changed although their contents are the same.
            for (KVRTObject &h : hotspots)
                h.GetRTObjectBody()->SetDirty(1);
            ASSERT_EQ(KVNOERROR, rt.Save()) << c.what;
            ASSERT_EQ(KVNOERROR, note.Save()) << c.what;
        }
        EXPECT_EQ(before, StoredBody(id)) << c.what;
    }
}

class HotspotTest : public kvtest::SessionTest {};

// The begin record of a hotspot as stored: the fixed part then the data.
struct BeginRecord {
    CDHOTSPOTBEGIN fixed;
    std::string data;
};

// Splits the record of a hotspot into its fixed part, converted by ReadODS, and the bytes behind
// it. The data is located with ODSLength, the stored size, because sizeof the structure in memory
// need not equal it. DataLength decides how many bytes are taken, so a closing zero is part of the
// result.
BeginRecord ReadBeginRecord(const KVRTObject &hotspot) {
    BeginRecord r;
    const KVRTObjectBody *body = hotspot.GetRTObjectBody();
    EXPECT_EQ(KVNOERROR, body->ReadODS(ODS_CDHOTSPOTBEGIN, &r.fixed, 0, 1));
    r.data.assign(reinterpret_cast<const char *>(body->GetBytes()) + ODSLength(ODS_CDHOTSPOTBEGIN),
                  r.fixed.DataLength);
    return r;
}

TEST_F(HotspotTest, ANewTextPopupHoldsItsTextAsTheBeginRecordsData) {
    KVTextPopup popup(KVString("abc"));
    BeginRecord r = ReadBeginRecord(popup);
    const uint32_t flags = r.fixed.Flags; // a packed field: copied before the comparison binds it
    EXPECT_EQ(1, r.fixed.Type);
    EXPECT_EQ(0x10005u, flags);
    // Three characters and the closing zero make four bytes of data; GetPopupText gives the text
    // back without the zero.
    EXPECT_EQ(std::string("abc\0", 4), r.data);
    EXPECT_EQ("abc", Str(popup.GetPopupText()));
    // Shorter, then empty: both lengths follow, the record written is as
    // long as its length says.
    ASSERT_EQ(KVNOERROR, popup.SetPopupText(KVString("")));
    r = ReadBeginRecord(popup);
    // An empty text set this way still stores its closing zero, hence a data length of 1 and not
    // 0.
    EXPECT_EQ(1, uint32_t(r.fixed.DataLength));
    // The record's own length is 12 + 1 = 13 and leaves out the fill byte. The total size below
    // counts that byte too, taking 14 for this record: 6 + 14 + 2 + 6 = 28.
    EXPECT_EQ(ODSLength(ODS_CDHOTSPOTBEGIN) + 1, uint32_t(r.fixed.Header.Length));
    EXPECT_EQ("", Str(popup.GetPopupText()));
    // Begin and end records, the hotspot begin record, the hotspot end.
    EXPECT_EQ(6u + (ODSLength(ODS_CDHOTSPOTBEGIN) + 2) + 2 + 6, popup.GetSize());

    // The second argument becomes the pop-up's one child, while the tip itself stays in the begin
    // record and is not counted as a child.
    KVTextPopup shown(KVString("tip"), KVString("hover me"));
    EXPECT_EQ(1u, shown.GetRTBaseContainerBody()->GetChildCount());
}

TEST_F(HotspotTest, TheBorderFlagsChangeAndTheDataStays) {
    KVTextPopup popup(KVString("tip"));
    EXPECT_EQ(1, popup.GetShowBorder());
    ASSERT_EQ(KVNOERROR, popup.SetShowBorder(0));
    EXPECT_EQ(0, popup.GetShowBorder());
    BeginRecord r = ReadBeginRecord(popup);
    // The border is held in two bits that exclude each other: 0x4 with a border, 0x8 without. A
    // new pop-up's 0x10005 has 0x4 set; switching the border off must clear that bit as well as
    // set 0x8.
    EXPECT_EQ(0x8u, uint32_t(r.fixed.Flags & 0xC));
    EXPECT_EQ(std::string("tip\0", 4), r.data);
    // Any nonzero value, here 5, means "show": the argument is not copied into the flags as it
    // stands.
    ASSERT_EQ(KVNOERROR, popup.SetShowBorder(5));
    r = ReadBeginRecord(popup);
    EXPECT_EQ(0x4u, uint32_t(r.fixed.Flags & 0xC));
    EXPECT_EQ(std::string("tip\0", 4), r.data);
    // A handle without a body throws instead of answering 0, which would read as "no border".
    KVHotspot none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { none.GetShowBorder(); }));
}

TEST_F(HotspotTest, HandlesAndBodiesRefuseOtherKinds) {
    KVTextPopup popup(KVString("tip"));
    KVHotspot any;
    // The general handle accepts the pop-up and still reports the specific type, so nothing about
    // the kind is lost.
    any = popup;
    EXPECT_EQ(KVRTTYPE_TEXT_POPUP, any.GetType());
    KVTextPopup asPopup;
    // The signature is one a pop-up may have, but the type is 2 and not 1, so the signature alone
    // does not make an object a pop-up.
    EXPECT_EQ(KVERR_INVALID_CONVERSION,
              ThrownBy([&] { asPopup = KVRTObject(new KVHotspotBody(0xFFAD, 2, 4)); }));
    // 171 is 0xAB, next to the valid end signature 0xAA (170) of the older form.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { KVHotspotEnd end(171); }));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { KVHotspotBody body(0xFF85, 1, 0); }));
    KVHotspotBody *body = popup.GetHotspotBody();
    // Copying a body onto itself is refused with a returned status; the constructors above throw
    // instead.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->CopyRTObject(body, KVRTCOPY_DEEP));
    KVRTObject run(new KVRTElementBody(0xFF85));
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, body->CopyRTObject(run.GetRTObjectBody(), KVRTCOPY_DEEP));
    // A pop-up of the older form has no text of its own to give.
    const std::string record = Begin(0xFFA9, 1, 0x10005, std::string("x\0", 2));
    // The body is given the bytes through a shared pointer, with the offset and length of its
    // record within them.
    auto value = std::make_shared<const std::vector<uint8_t>>(record.begin(), record.end());
    KVTextPopup older{
        KVRTObject(new KVTextPopupBody(0xFFA9, value, 0, static_cast<uint32_t>(record.size())))};
    // Both calls refuse the older form with the same code, but the getter throws it, having no
    // status to return, while the setter returns it.
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { older.GetPopupText(); }));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, older.SetPopupText(KVString("y")));
    // A stored data length past the record is a damaged record.
    const std::string damaged =
        Padded(Word(0xFFAD) + Word(14) + Word(1) + std::string(4, '\0') + Word(40) + "ab");
    // The record is 14 bytes long, 12 fixed and 2 of data, but its data length claims 40, which
    // would reach to byte 52.
    auto bad = std::make_shared<const std::vector<uint8_t>>(damaged.begin(), damaged.end());
    // Making the object from such a record succeeds; the error comes when the text is asked for.
    KVTextPopup broken{KVRTObject(new KVTextPopupBody(0xFFAD, bad, 0, 14))};
    EXPECT_EQ(KVERR_INVALID_RICHTEXT, ThrownBy([&] { broken.GetPopupText(); }));
}

// A pop-up made from a begin-record signature alone: the hotspot of that
// form with no pop-up text, bracketed and closed as the form asks; only the
// 0xFFAD form holds a text of its own.
TEST_F(HotspotTest, APopupOfASignatureHasThatFormsRecordsAndNoText) {
    struct Case {
        uint16_t signature;
        uint16_t begins, ends; // what the begin and end records name
        uint16_t end;          // the hotspot end record
        bool ownText;
    };
    // In the first two rows the brackets name the hotspot's own signatures. The 0xFF7E form
    // differs: its brackets name 0xFFAD and 0xAE, although the hotspot itself closes with 0x7F.
    const Case cases[] = {
        {0xFFAD, 0xFFAD, 0xAE, 0xAE, true},
        {0xFFA9, 0xFFA9, 0xAA, 0xAA, false},
        {0xFF7E, 0xFFAD, 0xAE, 0x7F, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.signature);
        KVTextPopup popup{KVRTObject(new KVTextPopupBody(c.signature))};
        KVTextPopupBody *body = popup.GetTextPopupBody();
        EXPECT_EQ(KVRTTYPE_TEXT_POPUP, popup.GetType());
        EXPECT_EQ(KVCLASSID_TextPopupBody, body->GetClassID());
        EXPECT_EQ(c.signature, body->GetCDSignature());
        const BeginRecord r = ReadBeginRecord(popup);
        const uint32_t flags = r.fixed.Flags;
        EXPECT_EQ(1, r.fixed.Type);
        EXPECT_EQ(0x10005u, flags);
        // Without a text there is not even a closing zero, unlike a pop-up whose text was set to
        // "", which has a data length of 1.
        EXPECT_EQ(0u, uint32_t(r.fixed.DataLength));
        EXPECT_EQ(ODSLength(ODS_CDHOTSPOTBEGIN), uint32_t(r.fixed.Header.Length));
        EXPECT_EQ(0u, body->GetChildCount());
        EXPECT_EQ(1, popup.GetShowBorder());
        ASSERT_NE(nullptr, body->GetBeginRecord());
        ASSERT_NE(nullptr, body->GetEndRecord());
        ASSERT_NE(nullptr, body->GetHotspotEnd());
        EXPECT_EQ(c.begins, body->GetBeginRecord()->GetBeginEndCDSignature());
        EXPECT_EQ(c.ends, body->GetEndRecord()->GetBeginEndCDSignature());
        // The hotspot end is a record apart from the closing bracket, and both are present. With
        // no data and no fill byte the total below is 6 + 12 + 2 + 6 = 26.
        EXPECT_EQ(c.end, body->GetHotspotEnd()->GetCDSignature());
        // Begin and end records, the bare hotspot begin record, the end.
        EXPECT_EQ(6u + ODSLength(ODS_CDHOTSPOTBEGIN) + 2 + 6, popup.GetSize());
        if (c.ownText) {
            // A data length of 0 reads as an empty text rather than as an error, and the text can
            // then be set as usual.
            EXPECT_EQ("", Str(popup.GetPopupText()));
            ASSERT_EQ(KVNOERROR, popup.SetPopupText(KVString("tip")));
            EXPECT_EQ("tip", Str(popup.GetPopupText()));
        } else {
            EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { popup.GetPopupText(); }));
            EXPECT_EQ(KVERR_INVALID_CONVERSION, popup.SetPopupText(KVString("tip")));
        }
    }
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([] { KVTextPopupBody body(uint16_t(0xFF85)); }));
}

// A copy fills such a pop-up from another: it takes the other's begin record
// with its text and its hotspot end, and keeps its own begin and end records
// when the other has none.
TEST_F(HotspotTest, APopupOfASignatureTakesAnotherPopupsRecordsByCopy) {
    // The source is built from a begin record alone, so it has no brackets, and its hotspot end
    // has to be attached by hand below.
    const std::string record = Begin(0xFFA9, 1, 0x10005, std::string("old\0", 4));
    auto value = std::make_shared<const std::vector<uint8_t>>(record.begin(), record.end());
    KVTextPopup older{
        KVRTObject(new KVTextPopupBody(0xFFA9, value, 0, static_cast<uint32_t>(record.size())))};
    KVHotspotEnd olderEnd(170);
    ASSERT_EQ(KVNOERROR, older.GetHotspotBody()->SetHotspotEnd(&olderEnd));
    ASSERT_EQ(nullptr, older.GetRTBaseContainerBody()->GetBeginRecord());

    // The target starts in the 0xFFAD form, different from the source's, so that what the copy
    // replaces can be told from what it keeps.
    KVTextPopup copy{KVRTObject(new KVTextPopupBody(uint16_t(0xFFAD)))};
    KVTextPopupBody *body = copy.GetTextPopupBody();
    ASSERT_EQ(KVNOERROR, body->CopyRTObject(older.GetRTObjectBody(), KVRTCOPY_DEEP));
    EXPECT_EQ(0xFFA9, body->GetCDSignature());
    EXPECT_EQ(std::string("old\0", 4), ReadBeginRecord(copy).data);
    ASSERT_NE(nullptr, body->GetHotspotEnd());
    // The copy must have a hotspot end object of its own, not share the one made above.
    EXPECT_NE(olderEnd.GetRTObjectBody(), body->GetHotspotEnd());
    EXPECT_EQ(170, body->GetHotspotEnd()->GetCDSignature());
    ASSERT_NE(nullptr, body->GetBeginRecord());
    ASSERT_NE(nullptr, body->GetEndRecord());
    // The result mixes both forms: begin record and hotspot end are now 0xFFA9 and 170 (0xAA),
    // while the brackets still name 0xFFAD and 0xAE.
    EXPECT_EQ(0xFFAD, body->GetBeginRecord()->GetBeginEndCDSignature());
    EXPECT_EQ(0xAE, body->GetEndRecord()->GetBeginEndCDSignature());
    // The library's deep copy does the same.
    KVRTObject deep;
    // The destination handle is empty here, so the library makes the new body itself; it ends up
    // with the same 0xFFAD brackets around a 0xFFA9 record.
    ASSERT_EQ(KVNOERROR, deep.CopyRTObject(older, KVRTCOPY_DEEP));
    const auto *made = deep.GetRTBaseContainerBody();
    EXPECT_EQ(0xFFA9, made->GetCDSignature());
    ASSERT_NE(nullptr, made->GetBeginRecord());
    ASSERT_NE(nullptr, made->GetEndRecord());
    EXPECT_EQ(0xFFAD, made->GetBeginRecord()->GetBeginEndCDSignature());
    EXPECT_EQ(0xAE, made->GetEndRecord()->GetBeginEndCDSignature());
    // Only another pop-up is taken.
    KVRTObject other(new KVHotspotBody(0xFFAD, 2, 4));
    // A refused copy is reported by status. The source is a hotspot too, but of type 2.
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, body->CopyRTObject(other.GetRTObjectBody(), KVRTCOPY_DEEP));
}

TEST_F(HotspotNoteTest, APopupWrapsARangeAndUnwrapsAgain) {
    NOTEID id = 0;
    {
        KVNote note;
        KVRichText rt;
        KVRTCursor start, end;
        id = OneTwoThree(&note, &rt, &start, &end);
        KVRTContainer top;
        ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
        auto *container = static_cast<KVRTContainerBody *>(top.GetRTObjectBody());
        KVTextPopup popup;
        // The range between the two cursors becomes the pop-up's content, and the tip goes into
        // its begin record; GetText therefore gives "two" and not the tip.
        ASSERT_EQ(KVNOERROR, container->CreateTextPopup(KVString("the tip"), &start, &end, &popup));
        KVString inside;
        ASSERT_EQ(KVNOERROR, popup.GetText(&inside));
        EXPECT_EQ("two", Str(inside));
        // A range holding the pop-up may not become another hotspot.
        KVRTCursor all, last;
        // These cursors span the whole text, so the new range would enclose the existing pop-up
        // instead of lying beside it.
        ASSERT_EQ(KVNOERROR, rt.GetCursor(&all));
        ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&last));
        EXPECT_EQ(KVERR_INVALID_HOT_REGION, container->CreateTextPopup(KVString("x"), &all, &last, nullptr));
        // Saving the note is enough here: the pop-up is found again after reopening although the
        // rich text was not saved separately.
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    std::vector<KVRTObject> found = Found(rt, KVRTTYPE_TEXT_POPUP);
    ASSERT_EQ(1u, found.size());
    KVTextPopup popup(found[0]);
    EXPECT_EQ("the tip", Str(popup.GetPopupText()));
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    auto *container = static_cast<KVRTContainerBody *>(top.GetRTObjectBody());
    // Unwrapping is asked of the container and given the pop-up's body. It removes the hotspot but
    // leaves its words in place, as the two checks after it show.
    ASSERT_EQ(KVNOERROR, container->ClearHotspotContainer(popup.GetRTBaseContainerBody()));
    EXPECT_TRUE(Found(rt, KVRTTYPE_HOTSPOT).empty());
    KVString text;
    ASSERT_EQ(KVNOERROR, rt.GetText(&text));
    EXPECT_EQ("one two three", Str(text));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, container->ClearHotspotContainer(nullptr));
}

// An object asked for its raw records is written as them until the mode is
// left: a pop-up's new contents reach the file only then.
TEST_F(HotspotNoteTest, ARawRecordPopupSavesItsNewContentsOnlyOutOfThatMode) {
    enum Then { kStay, kLeaveMode };
    const struct {
        Then then;
        const char *saved;
    } cases[] = {{kStay, "one two three"}, {kLeaveMode, "one TWO three"}};
    for (const auto &c : cases) {
        NOTEID id = 0;
        {
            KVNote note;
            KVRichText rt;
            KVRTCursor start, end;
            id = OneTwoThree(&note, &rt, &start, &end);
            KVTextPopup popup;
            ASSERT_EQ(KVNOERROR, rt.CreateTextPopup(KVString("tip"), &start, &end, &popup));
            // This save puts "one two three" with its pop-up in the file, which is the state the
            // kStay case must still find at the end.
            ASSERT_EQ(KVNOERROR, note.Save());
            {
                // The array is dropped at once, but the raw mode belongs to the pop-up and
                // outlasts it; otherwise the kStay case would save the new word.
                KVCompositeDataArray records;
                ASSERT_EQ(KVNOERROR, popup.GetCDRecords(&records));
            }
            // The call succeeds in raw mode too, so its status does not tell whether the new
            // contents will be saved.
            ASSERT_EQ(KVNOERROR, popup.SetValue(KVString("TWO"), 0));
            // Leaving the mode has to come before the saves below, because they choose between the
            // raw records and the changed contents.
            if (c.then == kLeaveMode) {
                ASSERT_EQ(KVNOERROR, popup.GetRTObjectBody()->SetUseCDRecords(0));
            }
            ASSERT_EQ(KVNOERROR, rt.Save());
            ASSERT_EQ(KVNOERROR, note.Save());
        }
        KVNote note = OpenNote(id);
        KVString text;
        ASSERT_EQ(KVNOERROR, Body(note).GetText(&text));
        EXPECT_EQ(c.saved, Str(text)) << c.then;
    }
}

} // namespace
