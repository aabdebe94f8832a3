// Link hotspots and URL links: the records each form writes, what loads back
// from stored records of either form (byte for byte on a plain load and
// save), the URL and link operations, the handles' type tests, and links
// held by hotspots moving between notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../../notes/notes_fixture.h"
#include "../rtrecords.h"
#include "folio/cdrec.h"
#include "folio/ods.h"
#include "found.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/richtext/hotspots/kvbutton.h"
#include "kvapi/richtext/hotspots/kvfrmpop.h"
#include "kvapi/richtext/hotspots/kvhotlnk.h"
#include "kvapi/richtext/hotspots/kvrtlink.h"
#include "kvapi/richtext/hotspots/kvurllnk.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/model/kvcmptxt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/objects/kvnamed.h"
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

// The records from the first hotspot's bracketing begin record (or its own
// begin record) to its bracketing end record (or hotspot end).
std::vector<uint16_t> HotspotSignatures(const std::string &value) {
    std::vector<uint16_t> out;
    bool in = false;
    // Counts open bracketing records. A link inside a hotspot has a pair of its own, so the first
    // 0xDE need not be the hotspot's.
    int depth = 0;
    for (const Record &r : Records(value)) {
        // Any 0xDD starts the collection, whatever it brackets, so the hotspot has to be the first
        // bracketed thing in the value.
        if (!in && (r.signature == 0xDD || r.signature == 0xFF7E || r.signature == 0xFFAD))
            in = true;
        if (!in)
            continue;
        out.push_back(r.signature);
        // In the sequence of a saved link hotspot the depth goes 1, 2 at the inner 0xDD, 1 at the
        // inner 0xDE and 0 at the last record.
        depth += r.signature == 0xDD ? 1 : r.signature == 0xDE ? -1 : 0;
        // A hotspot that began with a bracket ends at the matching 0xDE. One that began with its
        // own begin record has no bracket to wait for and ends at 0xAE or 0x7F.
        if (depth == 0 &&
            (r.signature == 0xDE || (out.front() != 0xDD && (r.signature == 0xAE || r.signature == 0x7F))))
            break;
    }
    return out;
}

// The fixed part and data of a stored hotspot begin record.
struct Begin {
    // The defaults are what a reader sees if nothing is copied in; data holds just the counted
    // bytes, without any padding.
    uint16_t type = 0;
    uint32_t flags = 0;
    std::string data;
};

// Reads the layout that BeginRecord writes: signature and length in the first 4 bytes, type at 4,
// flags at 6, data length at 10 and data from 12. The record must have at least those 12 bytes.
// memcpy is used because the fields lie in a character buffer and need not be aligned for their
// types.
Begin ReadBegin(const Record &r) {
    Begin b;
    std::memcpy(&b.type, r.bytes.data() + 4, 2);
    std::memcpy(&b.flags, r.bytes.data() + 6, 4);
    uint16_t length = 0;
    std::memcpy(&length, r.bytes.data() + 10, 2);
    b.data = r.bytes.substr(12, length);
    return b;
}

// Keeps the stored order, so element 0 is the first such record of the whole item, whether or not
// it belongs to the hotspot under test. The result is empty when there is none.
std::vector<Record> OfSignature(const std::string &value, uint16_t signature) {
    std::vector<Record> found;
    for (const Record &r : Records(value))
        if (r.signature == signature)
            found.push_back(r);
    return found;
}

std::string BeginRecord(uint16_t signature, uint16_t type, uint32_t flags, const std::string &data) {
    return Padded(Word(signature) + Word(static_cast<uint16_t>(12 + data.size())) + Word(type) +
                  rttest::Bytes(&flags, 4) + Word(static_cast<uint16_t>(data.size())) + data);
}

// A two-byte record: the signature, then its length. The second string is one character of value
// 2, not two characters.
std::string End(uint8_t signature) {
    return std::string(1, static_cast<char>(signature)) + std::string(1, 2);
}

// A resource record as stored.
std::string ResourceRecord(const KVResource &resource) {
    // GetSize fixes the buffer before Update fills it. Update takes the address of a pointer, so
    // it gets a separate one and the string's own storage is not affected.
    std::string bytes(resource.GetSize(), '\0');
    char *p = &bytes[0];
    EXPECT_EQ(KVNOERROR, resource.Update(&p));
    return bytes;
}

// The tests share one pattern: store a note, either from handles or from raw records, open it,
// work on the hotspot found in its Body, save, and then look at the stored bytes or open the note
// again.
class ResourceLinkTest : public rthotspot::LinkTargetTest {
protected:
    static KVRichText Body(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
    // Reads the stored note and not an open handle, so it shows only what has been saved. It gives
    // the first item of the name, or an empty string if there is none.
    std::string StoredItem(NOTEID id, const char *name = "Body") {
        std::vector<RawItem> items = kvtest::ItemsNamed(ReadNote(id), name);
        return items.empty() ? std::string() : items[0].data;
    }
    // The run "after" follows the hotspot, so a reader that missed the hotspot's end would take in
    // text that isn't its own.
    NOTEID StoreBody(const std::string &records) {
        return StoreNote(NOTE_CLASS_DOCUMENT,
                         {{"Body", TYPE_COMPOSITE, EmptyRecords() + records + TextRun(0x0A000001, "after")}});
    }
    // Loads the note, marks every hotspot changed, saves: the Body must be
    // written back as it was stored.
    void ExpectWrittenBackUnchanged(NOTEID id, const char *what) {
        // Taken before the note is opened, so it is the reference for the bytes written below.
        const std::string before = StoredItem(id);
        {
            // The inner block lets the handles go before the item is read again for the
            // comparison.
            KVNote note = OpenNote(id);
            KVRichText rt = Body(note);
            // The mark stands in for an edit: the contents are the same, so a difference in the
            // bytes can only come from writing them again. Where the Body has no hotspot the loop
            // marks nothing.
            for (KVRTObject &h : Found(rt, KVRTTYPE_HOTSPOT))
                h.GetRTObjectBody()->SetDirty(1);
            // A failing ASSERT leaves this helper alone; the test that called it goes on.
            ASSERT_EQ(KVNOERROR, rt.Save()) << what;
            ASSERT_EQ(KVNOERROR, note.Save()) << what;
        }
        EXPECT_EQ(before, StoredItem(id)) << what;
    }
    // The first object of the type in the note's Body.
    KVRTObject First(KVNote &note, KVRTTYPE type) {
        // A general type also finds the more specific ones: asking for KVRTTYPE_LINK_HOTSPOT can
        // return a document-link hotspot or a URL link. Callers that need one kind must ask for
        // that kind.
        KVRichText rt = Body(note);
        std::vector<KVRTObject> found = Found(rt, type);
        EXPECT_FALSE(found.empty());
        // With nothing found the test is already marked as failed, and the null object keeps the
        // caller from indexing an empty vector.
        return found.empty() ? KVRTObject() : found[0];
    }
};

// --- URL links ---------------------------------------------------------------------------------

TEST_F(ResourceLinkTest, AURLLinkOfTextIsWrittenInTheResourceFormWithTheURLTwice) {
    // Built from plain text, the link must be written in the newer form: a bracketing pair around
    // the hotspot's own begin record, the resource record, a second begin record, the text and the
    // end.
    NOTEID id = SaveNoteWith(KVURLLink(KVString("http://example.com/a"), KVString("shown")));
    const std::string stored = StoredItem(id);
    EXPECT_EQ((std::vector<uint16_t>{0xDD, 0xFF7E, 0xFFF6, 0xFFAD, 0xFF85, 0xAE, 0xDE}),
              HotspotSignatures(stored));
    const Begin own = ReadBegin(OfSignature(stored, 0xFF7E)[0]);
    EXPECT_EQ(32, own.type);
    EXPECT_EQ(0x10010009u, own.flags);
    // The hotspot's own begin record carries no URL. The text stands in the resource record and,
    // as tested next, in the second begin record.
    EXPECT_EQ("", own.data);
    const Begin second = ReadBegin(OfSignature(stored, 0xFFAD)[0]);
    EXPECT_EQ(11, second.type);
    EXPECT_EQ(0x1008u, second.flags); // border hidden, the URL bit
    // The explicit length of 21 keeps the terminating zero: the URL has 20 characters, and a plain
    // literal would stop before the zero.
    EXPECT_EQ(std::string("http://example.com/a\0", 21), second.data);

    KVNote note = OpenNote(id);
    KVURLLink link(First(note, KVRTTYPE_URL_LINK));
    ASSERT_FALSE(link.IsNull());
    EXPECT_EQ(KVRTTYPE_URL_LINK, link.GetType());
    EXPECT_EQ("http://example.com/a", Str(link.GetURL()));
    EXPECT_EQ(0, link.IsURLFormula());
    KVString text;
    ASSERT_EQ(KVNOERROR, link.GetText(&text));
    EXPECT_EQ("shown", Str(text));
    // The run it shows is bold and underlined.
    KVFontStyle style;
    // Child 0 is the text run, because the resource record and the second begin record belong to
    // the link and are not among its contents.
    KVStylizedText run(KVRTObject(link.GetRTBaseContainerBody()->GetChild(0)));
    ASSERT_EQ(KVNOERROR, run.GetFontStyle(&style));
    // 5 is the two attribute bits 1 and 4 together; comparing with 5 requires both, while other
    // attributes are masked out.
    EXPECT_EQ(5u, style.GetAttributes() & 5u);
}

TEST_F(ResourceLinkTest, AURLLinkMovesBetweenTextAndFormula) {
    KVFormula formula;
    ASSERT_EQ(KVNOERROR, formula.SetText(KVString("\"http://\" + \"x\"")));
    KVURLLink link(formula);
    EXPECT_EQ(1, link.IsURLFormula());
    // A formula has no text to offer as a URL, so the result is empty and not an error.
    EXPECT_EQ("", Str(link.GetURL()));
    KVFormula back;
    ASSERT_EQ(KVNOERROR, link.GetURLFormula(&back));
    // The code of the two formulas is compared, length first, so that memcmp reads no more than
    // both have.
    EXPECT_EQ(formula.GetCodeLength(), back.GetCodeLength());
    EXPECT_EQ(0, std::memcmp(formula.GetCode(), back.GetCode(), formula.GetCodeLength()));
    NOTEID id = SaveNoteWith(link);
    // A formula link has no 0xFFAD record, since there is no URL text to repeat, and it ends with
    // 0x7F where a text link ends with 0xAE. No text was given, so no run stands between.
    EXPECT_EQ((std::vector<uint16_t>{0xDD, 0xFF7E, 0xFFF6, 0x7F, 0xDE}), HotspotSignatures(StoredItem(id)));

    ASSERT_EQ(KVNOERROR, link.SetURL(KVString("http://y/")));
    EXPECT_EQ(0, link.IsURLFormula());
    EXPECT_EQ("http://y/", Str(link.GetURL()));
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, link.GetURLFormula(&back));
    // The same handle is saved into a second note, where the change of form must show: the 0xFFAD
    // record has appeared and the end is 0xAE.
    id = SaveNoteWith(link);
    EXPECT_EQ((std::vector<uint16_t>{0xDD, 0xFF7E, 0xFFF6, 0xFFAD, 0xAE, 0xDE}),
              HotspotSignatures(StoredItem(id)));

    // The null formula is refused before anything changes, and the call after it sets a real one.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, link.SetURLFormula(KVFormula()));
    ASSERT_EQ(KVNOERROR, link.SetURLFormula(formula));
    // Going back to a formula has to drop the second begin record, or the old URL text would stay
    // with the link.
    EXPECT_TRUE(link.GetResourceLinkBody()->GetSecondaryRecord().IsNull());
}

TEST_F(ResourceLinkTest, AURLLinkOfTheOlderFormReadsItsBeginRecordUntilItsURLChanges) {
    // The older form has neither brackets nor a resource record; the URL is the data of the single
    // begin record.
    const std::string classic = BeginRecord(0xFFAD, 11, 0x10011009, std::string("http://old/\0", 12)) +
                                TextRun(0x0A000001, "x") + End(0xAE);
    NOTEID id = StoreBody(classic);
    {
        KVNote note = OpenNote(id);
        KVURLLink link(First(note, KVRTTYPE_URL_LINK));
        ASSERT_FALSE(link.IsNull());
        EXPECT_EQ("http://old/", Str(link.GetURL()));
        EXPECT_EQ(0, link.IsURLFormula());
        KVFormula formula;
        // The code differs from the one a link with a resource record gives for the same question,
        // which is KVERR_UNANTICIPATED_FUNCTION_CALLED.
        EXPECT_EQ(KVERR_NO_URL_FORMULA, link.GetURLFormula(&formula));
        // Setting a URL turns the link into the resource form: the save below writes brackets, a
        // resource record and a second begin record that weren't there before.
        ASSERT_EQ(KVNOERROR, link.SetURL(KVString("http://new/")));
        EXPECT_EQ("http://new/", Str(link.GetURL()));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    const std::string stored = StoredItem(id);
    EXPECT_EQ((std::vector<uint16_t>{0xDD, 0xFF7E, 0xFFF6, 0xFFAD, 0xFF85, 0xAE, 0xDE}),
              HotspotSignatures(stored));
    // The old URL has to leave the first begin record, since the URL is now read from elsewhere
    // and a leftover copy would contradict it.
    EXPECT_EQ("", ReadBegin(OfSignature(stored, 0xFF7E)[0]).data);
    KVNote note = OpenNote(id);
    EXPECT_EQ("http://new/", Str(KVURLLink(First(note, KVRTTYPE_URL_LINK)).GetURL()));
}

// A second type-11 begin record is the link's wherever it stands among the
// link's contents: a new URL goes into it, and no stale copy stays behind.
TEST_F(ResourceLinkTest, ASecondBeginRecordAfterTheTextIsTheLinksOwn) {
    const std::string url = std::string("http://old/\0", 12);
    // The second begin record stands after the text and not before it, where the link itself would
    // write it.
    const std::string stored = BeginRecord(0xFFA9, 11, 0x10011009, url) + TextRun(0x0A000001, "x") +
                               BeginRecord(0xFFA9, 11, 0x10011009, url) + End(0xAA);
    NOTEID id = StoreBody(stored);
    {
        KVNote note = OpenNote(id);
        KVURLLink link(First(note, KVRTTYPE_URL_LINK));
        ASSERT_FALSE(link.IsNull());
        EXPECT_FALSE(link.GetResourceLinkBody()->GetSecondaryRecord().IsNull());
        // The text run is the one child; the second begin record was taken out of the contents
        // although it stood among them.
        ASSERT_EQ(1u, link.GetResourceLinkBody()->GetChildCount());
        ASSERT_EQ(KVNOERROR, link.SetURL(KVString("http://new/")));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    // On saving, the second record moves ahead of the text, and the oldest signatures are
    // replaced: 0xFFA9 by 0xFF7E and 0xFFAD, 0xAA by 0xAE.
    EXPECT_EQ((std::vector<uint16_t>{0xDD, 0xFF7E, 0xFFF6, 0xFFAD, 0xFF85, 0xAE, 0xDE}),
              HotspotSignatures(StoredItem(id)));
    KVNote note = OpenNote(id);
    EXPECT_EQ("http://new/", Str(KVURLLink(First(note, KVRTTYPE_URL_LINK)).GetURL()));
}

// A hotspot begin record of a type that makes no hotspot, among a link's
// contents, is not the link's second begin record: it stays a raw record
// where it stands, and a save from the tree writes its bytes as read (taken,
// it was moved before the contents and given the link's flags).
TEST_F(ResourceLinkTest, ABeginRecordOfAnotherTypeInALinkStaysWhereItStandsAsRead) {
    const std::string url = std::string("http://old/\0", 12);
    for (const uint16_t type : {uint16_t(5), uint16_t(16), uint16_t(23)}) {
        SCOPED_TRACE(type);
        // The foreign record stands between the runs "x" and "y", so both losing it and moving it
        // would change the stored bytes.
        const std::string stored = BeginRecord(0xFFA9, 11, 0x10011009, url) + TextRun(0x0A000001, "x") +
                                   BeginRecord(0xFFA9, type, 0, "") + TextRun(0x0A000001, "y") + End(0xAA);
        NOTEID id = StoreBody(stored);
        {
            KVNote note = OpenNote(id);
            KVURLLink link(First(note, KVRTTYPE_URL_LINK));
            ASSERT_FALSE(link.IsNull());
            EXPECT_TRUE(link.GetResourceLinkBody()->GetSecondaryRecord().IsNull());
            // The run "x", the raw record and the run "y".
            EXPECT_EQ(3u, link.GetResourceLinkBody()->GetChildCount());
        }
        ExpectWrittenBackUnchanged(id, "a begin record of another type in a link");
    }
}

// Hotspots of the oldest begin-record form (0xFFA9): type 11 makes a URL
// link or a link hotspot as the newer form does, a second type-11 begin
// record inside one is its own, and the types that make no hotspot stay
// raw records. Each loads, saves and reloads as stored.
TEST_F(ResourceLinkTest, OldestFormHotspotBeginRecordsMakeTheObjectsOfTheirTypes) {
    const std::string url = std::string("http://old/\0", 12);
    // The two values differ in 0x1000 alone, the URL bit. Both belong to type 11, so this bit
    // decides between a URL link and a link hotspot.
    const uint32_t urlFlags = 0x10011009, docFlags = 0x10010009;
    // Each case gives the stored records, the type they must load as, whether a second begin
    // record belongs to the hotspot, and the answer expected from HasLinks.
    const struct {
        const char *what;
        std::string records;
        KVRTTYPE type; // of the hotspot made; 0: none, all raw
        bool secondary;
        int links; // HasLinks
    } cases[] = {
        {"URL link", BeginRecord(0xFFA9, 11, urlFlags, url) + TextRun(0x0A000001, "x") + End(0xAA),
         KVRTTYPE_URL_LINK, false, 0},
        {"URL link with its second begin record",
         BeginRecord(0xFFA9, 11, urlFlags, url) + BeginRecord(0xFFA9, 11, urlFlags, url) +
             TextRun(0x0A000001, "x") + End(0xAA),
         KVRTTYPE_URL_LINK, true, 0},
        {"link hotspot",
         BeginRecord(0xFFA9, 11, docFlags, "") + rttest::LinkGroup(0, "doc") + TextRun(0x0A000001, "x") +
             End(0xAA),
         KVRTTYPE_DOCUMENT_LINK_HOTSPOT, false, 1},
        {"type 0", BeginRecord(0xFFA9, 0, 0, "") + TextRun(0x0A000001, "x") + End(0xAA), 0, false, 0},
        {"type 5", BeginRecord(0xFFA9, 5, 0, "abcd") + TextRun(0x0A000001, "x") + End(0xAA), 0, false, 0},
        {"type 10", BeginRecord(0xFFA9, 10, 0, "") + TextRun(0x0A000001, "x") + End(0xAA), 0, false, 0},
        {"type 16", BeginRecord(0xFFA9, 16, 0, "") + TextRun(0x0A000001, "x") + End(0xAA), 0, false, 0},
        {"type 21 in the newer form", BeginRecord(0xFFAD, 21, 0, "") + TextRun(0x0A000001, "x") + End(0xAE),
         0, false, 0},
        {"type 23", BeginRecord(0xFFA9, 23, 0, "") + TextRun(0x0A000001, "x") + End(0xAA), 0, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a links table with one 40-byte entry, which the link group of the link
        // hotspot names as entry 0. The other cases expect HasLinks to be 0 all the same, so its
        // answer can't come from the table being there.
        NOTEID id =
            StoreNote(NOTE_CLASS_DOCUMENT,
                      {{"Body", TYPE_COMPOSITE, EmptyRecords() + c.records + TextRun(0x0A000001, "after")},
                       {"$Links", DATATYPE_NOTELINK_LIST, rttest::LinksValue({std::string(40, 'a')})}});
        // The first pass reads the records as composed here and writes them back; the second reads
        // what that save wrote and must find the same objects.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "loaded" : "reloaded");
            KVNote note = OpenNote(id);
            KVRichText rt = Body(note);
            std::vector<KVRTObject> hotspots = Found(rt, KVRTTYPE_HOTSPOT);
            if (c.type == 0) {
                EXPECT_TRUE(hotspots.empty());
            } else {
                ASSERT_EQ(1u, hotspots.size()) << "a second begin record is no hotspot of its own";
                EXPECT_EQ(c.type, hotspots[0].GetType());
                // URL links and link hotspots share this body class, so one cast serves both
                // kinds.
                auto *link = dynamic_cast<KVResourceLinkBody *>(hotspots[0].GetRTObjectBody());
                ASSERT_NE(nullptr, link);
                EXPECT_EQ(c.secondary, !link->GetSecondaryRecord().IsNull());
                if (c.type == KVRTTYPE_URL_LINK)
                    EXPECT_EQ("http://old/", Str(KVURLLink(hotspots[0]).GetURL()));
            }
            // A URL link leads somewhere too but holds no link record, and HasLinks answers 0 for
            // it.
            EXPECT_EQ(c.links, rt.HasLinks());
            if (pass == 0)
                ExpectWrittenBackUnchanged(id, c.what);
        }
        if (c.links == 0)
            continue;
        // The link hotspot is one of the links deleting them all removes.
        KVNote note = OpenNote(id);
        // Looked at in the open text, without a save: the hotspot must be gone from the tree as
        // soon as the call returns.
        KVRichText rt = Body(note);
        ASSERT_EQ(KVNOERROR, rt.GetRichTextBody()->DeleteAllLinks());
        EXPECT_EQ(0, rt.HasLinks());
        EXPECT_TRUE(Found(rt, KVRTTYPE_LINK_HOTSPOT).empty());
    }
}

// Hotspot type 22 is the other form of a pop-up: with the formula flag a
// formula pop-up, with the computed flag too computed text, without it a
// text pop-up, as type 1.
TEST_F(ResourceLinkTest, PopupsOfHotspotType22AreThoseOfType1) {
    KVFormula formula("1+1");
    const std::string code(formula.GetCode(), formula.GetCodeLength());
    // The flags are 0x10 for a formula, 0x40010 for the formula and computed bits together, and 0
    // for neither. Types 1 and 22 come in pairs that expect the same object.
    const struct {
        uint16_t type;
        uint32_t flags;
        KVRTTYPE made;
    } cases[] = {
        {1, 0x10, KVRTTYPE_FORMULA_POPUP},
        {22, 0x10, KVRTTYPE_FORMULA_POPUP},
        {1, 0x40010, 29},
        {22, 0x40010, 29},
        {1, 0, KVRTTYPE_TEXT_POPUP},
        {22, 0, KVRTTYPE_TEXT_POPUP},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " flags " << std::hex << c.flags);
        // The formula's code is stored as data in every case, even with flags 0, so the flags and
        // not the data must decide what is made.
        NOTEID id =
            StoreBody(BeginRecord(0xFFAD, c.type, c.flags, code) + TextRun(0x0A000001, "x") + End(0xAE));
        {
            KVNote note = OpenNote(id);
            KVRichText rt = Body(note);
            std::vector<KVRTObject> hotspots = Found(rt, KVRTTYPE_HOTSPOT);
            ASSERT_EQ(1u, hotspots.size());
            EXPECT_EQ(c.made, hotspots[0].GetType());
            if (c.made == KVRTTYPE_FORMULA_POPUP) {
                KVFormula back;
                // The code is compared as bytes, because that is what the record stores.
                ASSERT_EQ(KVNOERROR, KVFormulaPopup(hotspots[0]).GetFormula(&back));
                EXPECT_EQ(code, std::string(back.GetCode(), back.GetCodeLength()));
            }
        }
        ExpectWrittenBackUnchanged(id, "pop-up");
    }
}

// --- Link hotspots -----------------------------------------------------------------------------

TEST_F(ResourceLinkTest, ALinkHotspotSavedInOneNoteLeadsToItsDocumentAfterReload) {
    // Follows a link through its whole life: made from a document, saved within a hotspot, loaded,
    // handed out and followed to the document.
    KVDocumentLink made(KVViewFolder(), doc_);
    NOTEID id = SaveNoteWith(KVLinkHotspot(made, KVString("go there")));
    const std::string stored = StoredItem(id);
    // The link record took an entry of the note's links table.
    EXPECT_EQ(
        (std::vector<uint16_t>{0xDD, 0xFF7E, 0xFFF6, 0xFFAD, 0xFF85, 0xDD, 0xFF91, 0xDE, 0xFF85, 0xAE, 0xDE}),
        HotspotSignatures(stored));
    // Creating the hotspot outside a note gave no table to refer to; the single item shows that
    // saving it into the note made one.
    EXPECT_EQ(1u, kvtest::ItemsNamed(ReadNote(id), "$Links").size());
    const Begin second = ReadBegin(OfSignature(stored, 0xFFAD)[0]);
    // The second begin record repeats the link's description with its terminating zero, where a
    // URL link has its URL. The URL bit is clear, as the next line tests.
    EXPECT_EQ(Str(made.GetDescription()) + std::string(1, '\0'), second.data);
    EXPECT_EQ(0u, second.flags & 0x1000);

    KVNote note = OpenNote(id);
    KVLinkHotspot hotspot(First(note, KVRTTYPE_LINK_HOTSPOT));
    ASSERT_FALSE(hotspot.IsNull());
    EXPECT_EQ(KVRTTYPE_DOCUMENT_LINK_HOTSPOT, hotspot.GetType());
    EXPECT_EQ(0, hotspot.IsNamedElement());
    KVString text;
    ASSERT_EQ(KVNOERROR, hotspot.GetText(&text));
    EXPECT_EQ("go there", Str(text));
    KVDatabaseLink link;
    ASSERT_EQ(KVNOERROR, hotspot.GetLink(&link));
    // The description survives the reload, so it is a quick test that the right link came back
    // before it is followed.
    EXPECT_EQ(Str(made.GetDescription()), Str(link.GetDescription()));
    KVDocumentLink document(link);
    KVDatabase linked;
    ASSERT_EQ(KVNOERROR, document.GetLinkedDatabase(&linked));
    // The linked database is opened before the document is asked for, here and in the later tests
    // that follow a link.
    ASSERT_EQ(KVNOERROR, linked.Open());
    KVDocument followed;
    ASSERT_EQ(KVNOERROR, document.GetLinkedDocument(&followed));
    EXPECT_EQ(doc_.GetNoteID(), followed.GetNoteID());
    // The copy handed out is the hotspot's no more.
    EXPECT_NE(link.GetRTObjectBody(), hotspot.GetResourceLinkBody()->GetLinkRecord().GetRTObjectBody());
}

TEST_F(ResourceLinkTest, ALinkHotspotOfANamedElementHoldsNoLink) {
    KVNamedElement element(KVString("Main"), 1, static_cast<const TIMEDATE *>(nullptr));
    KVLinkHotspot hotspot(element, KVString("form"));
    EXPECT_EQ(1, hotspot.IsNamedElement());
    KVNamedElement back;
    ASSERT_EQ(KVNOERROR, hotspot.GetNamedElement(&back));
    KVString name;
    ASSERT_EQ(KVNOERROR, back.GetName(&name));
    EXPECT_EQ("Main", Str(name));
    // The handle starts with a real link, so that finding it null afterwards proves GetLink
    // cleared it. Braces again, because parentheses would declare a function.
    KVDatabaseLink link{KVDatabaseLink(target_)};
    // Having no link is a normal state for such a hotspot, so the answer is a warning that names
    // it and not a conversion or null-handle error.
    EXPECT_EQ(KVWARN_NOT_FOUND, hotspot.GetLink(&link));
    EXPECT_TRUE(link.IsNull());
    // Its resource names an element: no link can be stored into it.
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED,
              ThrownBy([&] { KVThrowOnError(hotspot.SetLink(KVDatabaseLink(target_))); }));
    // Saved after the refused SetLink, so the records also show that the attempt left nothing
    // behind.
    NOTEID id = SaveNoteWith(hotspot);
    // No 0xFFAD record and no link record appear, and the end is 0x7F. The resource record 0xFFF6
    // alone says where the hotspot leads.
    EXPECT_EQ((std::vector<uint16_t>{0xDD, 0xFF7E, 0xFFF6, 0xFF85, 0xFF85, 0x7F, 0xDE}),
              HotspotSignatures(StoredItem(id)));
    ExpectWrittenBackUnchanged(id, "named element");
}

TEST_F(ResourceLinkTest, TheLinksIDNameMovesToTheHotspotAndComesBackWithTheLink) {
    // Traces one ID name: set on the link, moved to the hotspot when that is made, and put back on
    // the copy that GetLink returns.
    KVDatabaseLink made(target_);
    KVHTMLTags tags;
    tags.SetIdTag(KVString("anchor-1"));
    ASSERT_EQ(KVNOERROR, made.SetHTMLTags(tags));
    KVLinkHotspot hotspot(made);
    KVHTMLTags onHotspot;
    ASSERT_EQ(KVNOERROR, hotspot.GetHTMLTags(&onHotspot));
    EXPECT_EQ("anchor-1", Str(onHotspot.GetIdTag()));
    // The link record inside the hotspot must have lost its name, or the same ID would be held
    // twice in one hotspot.
    EXPECT_EQ(
        nullptr,
        KVDatabaseLink(hotspot.GetResourceLinkBody()->GetLinkRecord()).GetRTLinkBody()->GetIDNameRecord());
    KVDatabaseLink back;
    ASSERT_EQ(KVNOERROR, hotspot.GetLink(&back));
    KVHTMLTags onLink;
    ASSERT_EQ(KVNOERROR, back.GetHTMLTags(&onLink));
    EXPECT_EQ("anchor-1", Str(onLink.GetIdTag()));
    // The caller's link keeps its own.
    KVHTMLTags kept;
    ASSERT_EQ(KVNOERROR, made.GetHTMLTags(&kept));
    EXPECT_EQ("anchor-1", Str(kept.GetIdTag()));
}

TEST_F(ResourceLinkTest, SetLinkOnANullHandleMakesAHotspotShowingItsWords) {
    KVLinkHotspot hotspot;
    // SetLink is the one call tested here that works on a null handle: it makes the hotspot and
    // gives it default text.
    ASSERT_EQ(KVNOERROR, hotspot.SetLink(KVDatabaseLink(target_)));
    KVString text;
    ASSERT_EQ(KVNOERROR, hotspot.GetText(&text));
    EXPECT_EQ("link hotspot", Str(text));
    // A second link replaces the first; the shown text stays.
    KVDocumentLink other(KVViewFolder(), doc_);
    ASSERT_EQ(KVNOERROR, hotspot.SetLink(other));
    KVDatabaseLink back;
    ASSERT_EQ(KVNOERROR, hotspot.GetLink(&back));
    // The first link was a database link, so the document type shows that the second one really
    // took its place.
    EXPECT_EQ(KVRTTYPE_DOCUMENT_LINK, back.GetType());
    ASSERT_EQ(KVNOERROR, hotspot.GetText(&text));
    EXPECT_EQ("link hotspot", Str(text));
}

TEST_F(ResourceLinkTest, HandlesTestTheKindAndNullHandlesAnswerNotInitialized) {
    KVURLLink url(KVString("http://x/"));
    // Braces keep this a definition; with parentheses it would declare a function taking a
    // KVDatabaseLink.
    KVLinkHotspot link{KVDatabaseLink(target_)};
    KVLinkHotspot asLink;
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { asLink = KVRTObject(url); }));
    // The failed assignment leaves the handle as it was, here null.
    EXPECT_TRUE(asLink.IsNull());
    KVURLLink asURL;
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { asURL = KVRTObject(link); }));
    // A body pointer is tested as an object is: a URL link's is refused.
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { asLink = url.GetResourceLinkBody(); }));
    EXPECT_TRUE(asLink.IsNull());
    asLink = link.GetResourceLinkBody();
    // The same pointer on both sides: assigning a body shares it and makes no copy, so a change
    // through one handle shows in the other.
    EXPECT_EQ(link.GetRTObjectBody(), asLink.GetRTObjectBody());
    // A null object passes the kind test and simply empties the handle.
    asLink = KVRTObject();
    EXPECT_TRUE(asLink.IsNull());
    // Construction from an object tests it as assignment does.
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { KVLinkHotspot shared{KVRTObject(url)}; }));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { KVURLLink shared{KVRTObject(link)}; }));
    EXPECT_EQ("http://x/", Str(KVURLLink(KVRTObject(url)).GetURL()));

    KVLinkHotspot none;
    KVURLLink noURL;
    KVDatabaseLink out;
    KVNamedElement element;
    KVHTMLTags tags;
    KVString frame;
    KVFormula formula;
    // The calls run while the list is built, each paired with its name, and the loop afterwards
    // tests the statuses. The arguments are valid but empty objects, so the null handle is what
    // gets reported.
    const std::vector<std::pair<const char *, KVSTATUS>> answers = {
        {"GetLink", none.GetLink(&out)},
        {"GetNamedElement", none.GetNamedElement(&element)},
        {"GetHTMLTags", none.GetHTMLTags(&tags)},
        {"SetHTMLTags", none.SetHTMLTags(tags)},
        {"GetTargetFrame", none.GetTargetFrame(&frame)},
        {"SetTargetFrame", none.SetTargetFrame(frame)},
        {"URL GetURLFormula", noURL.GetURLFormula(&formula)},
        {"URL SetURL", noURL.SetURL(KVString("x"))},
        {"URL SetURLFormula", noURL.SetURLFormula(formula)},
        {"URL SetHTMLTags", noURL.SetHTMLTags(tags)},
    };
    for (const auto &a : answers)
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, a.second) << a.first;
    // These three return values and not statuses, so the same error has to be thrown.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { none.IsNamedElement(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { noURL.GetURL(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { noURL.IsURLFormula(); }));
    // URL operations on a link hotspot's body, link operations on a URL's.
    EXPECT_EQ(KVERR_INVALID_CONVERSION, link.GetResourceLinkBody()->SetURL(KVString("x")));
    EXPECT_EQ(KVERR_INVALID_CONVERSION, ThrownBy([&] { link.GetResourceLinkBody()->GetURL(); }));
}

// --- Stored forms ------------------------------------------------------------------------------

TEST_F(ResourceLinkTest, StoredLinkHotspotsLoadAsObjectsAndSaveBackUnchanged) {
    const std::string run = TextRun(0x0A000001, "shown");
    KVResource url;
    ASSERT_EQ(KVNOERROR, url.SetURL(KVString("http://r/")));
    KVResource element;
    ASSERT_EQ(KVNOERROR, element.SetNamedElement(KVString("View"), 2, nullptr));
    KVResource note;
    note.SetResourceType(2);
    NOTELINK target = {};
    target.File.Innards[0] = 0x1234;
    target.Note.File.Innards[0] = 0x55;
    note.SetLink(target);
    // This link record carries the 40-byte link itself and not an entry number, so the stored note
    // needs no links table. Its length is 4 for the header, 40 for the link and 4 for the text
    // with its padding: 48.
    const std::string exported = Padded(Word(0xFF92) + Word(44 + 4) + rttest::Bytes(&target, sizeof target) +
                                        std::string("d\0\0\0", 4));
    // 12 bytes: a header of 4 and 8 zero bytes after it.
    const std::string frame = Padded(Word(0xFFF2) + Word(12) + std::string(8, '\0'));
    struct Case {
        const char *what;
        std::string records;
        KVRTTYPE type;
        bool link; // holds a link record
    };
    // The last case has nothing that says what the hotspot leads to, so it keeps the general type
    // KVRTTYPE_LINK_HOTSPOT. The others get a specific one from the URL bit, the resource record
    // or the link record.
    const std::vector<Case> cases = {
        {"URL link of the older form",
         BeginRecord(0xFFAD, 11, 0x10011009, std::string("http://x\0", 9)) + run + End(0xAE),
         KVRTTYPE_URL_LINK, false},
        {"link hotspot of the older form",
         BeginRecord(0xFFAD, 11, 0x5, std::string("desc\0", 5)) + TextRun(0x0A000001, "") + exported + run +
             End(0xAE),
         KVRTTYPE_DOCUMENT_LINK_HOTSPOT, true},
        {"URL link of the resource form",
         Bracket(0xDD, 0xFFAD) + BeginRecord(0xFF7E, 32, 0x10010009, "") + ResourceRecord(url) +
             BeginRecord(0xFFAD, 11, 0x1008, std::string("http://r/\0", 10)) + run + End(0xAE) +
             Bracket(0xDE, 0xAE),
         KVRTTYPE_URL_LINK, false},
        {"document-link hotspot with a target frame",
         Bracket(0xDD, 0xFFAD) + BeginRecord(0xFF7E, 32, 0x5, "") + ResourceRecord(note) + frame +
             BeginRecord(0xFFAD, 11, 0x5, std::string("d\0", 2)) + TextRun(0x0A000001, "") + exported + run +
             End(0xAE) + Bracket(0xDE, 0xAE),
         KVRTTYPE_DOCUMENT_LINK_HOTSPOT, true},
        {"named element",
         Bracket(0xDD, 0xFFAD) + BeginRecord(0xFF7E, 32, 0x5, "") + ResourceRecord(element) +
             TextRun(0x0A000001, "") + run + End(0x7F) + Bracket(0xDE, 0xAE),
         KVRTTYPE_DOCUMENT_LINK_HOTSPOT, false},
        {"resource form without resource record",
         BeginRecord(0xFF7E, 32, 0x5, "") + BeginRecord(0xFFAD, 11, 0x5, std::string("d\0", 2)) + run +
             End(0xAE),
         KVRTTYPE_LINK_HOTSPOT, false},
    };
    for (const Case &c : cases) {
        NOTEID id = StoreBody(c.records);
        {
            KVNote held = OpenNote(id);
            KVRichText rt = Body(held);
            std::vector<KVRTObject> found = Found(rt, KVRTTYPE_LINK_HOTSPOT);
            // Exactly one hotspot, although some cases store two begin records: the second must be
            // absorbed by the first.
            ASSERT_EQ(1u, found.size()) << c.what;
            EXPECT_EQ(c.type, found[0].GetType()) << c.what;
            auto *body = dynamic_cast<KVResourceLinkBody *>(found[0].GetRTObjectBody());
            ASSERT_NE(nullptr, body) << c.what;
            EXPECT_EQ(c.link, !body->GetLinkRecord().IsNull()) << c.what;
            // What it shows is its children: the run "shown" alone.
            KVString text;
            // The empty run and the link record stored ahead of the text belong to the hotspot, so
            // they must add nothing to what it shows.
            ASSERT_EQ(KVNOERROR, KVRTContainer(found[0]).GetText(&text)) << c.what;
            EXPECT_EQ("shown", Str(text)) << c.what;
        }
        ExpectWrittenBackUnchanged(id, c.what);
    }
}

// --- Links held by hotspots and the links table --------------------------------------------------

TEST_F(ResourceLinkTest, CopyingAHotspotsLinkIntoAnotherNoteGivesItAnEntryThere) {
    // In this note the hotspot's link is the only one and has entry 0, so the number must change
    // on the way into a note whose entry 0 is taken.
    NOTEID from = SaveNoteWith(KVLinkHotspot(KVDocumentLink(KVViewFolder(), doc_), KVString("a")));
    NOTEID to;
    {
        KVNote other = NewNote();
        KVRichText rt;
        ASSERT_EQ(KVNOERROR, other.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
        // An entry of its own first: the copy's link takes entry 1.
        ASSERT_EQ(KVNOERROR, rt.CreateDatabaseLink(target_, nullptr, nullptr));
        ASSERT_EQ(KVNOERROR, other.Save());
        to = other.GetNoteID();
    }
    {
        // Both notes are open at once, since appending has to carry the link from the table of one
        // note into that of the other.
        KVNote source = OpenNote(from);
        KVNote target = OpenNote(to);
        KVRichText sourceText = Body(source), targetText = Body(target);
        ASSERT_EQ(KVNOERROR, targetText.Append(sourceText));
        ASSERT_EQ(KVNOERROR, target.Save());
    }
    std::vector<RawItem> table = kvtest::ItemsNamed(ReadNote(to), "$Links");
    ASSERT_EQ(1u, table.size());
    // The raw data begins with the 2-byte count, so two entries make 82 bytes. A size of 42 would
    // mean the copy's link had been given no entry of its own.
    EXPECT_EQ(2u + 2 * 40, table[0].data.size());
    KVNote target = OpenNote(to);
    KVLinkHotspot hotspot(First(target, KVRTTYPE_LINK_HOTSPOT));
    ASSERT_FALSE(hotspot.IsNull());
    KVDatabaseLink link;
    ASSERT_EQ(KVNOERROR, hotspot.GetLink(&link));
    EXPECT_EQ(1u, link.GetLinkID());
    // The resource record names the same entry.
    KVResource resource;
    // The entry number is stored twice, in the link record and in the resource record, and both
    // have to be changed together.
    ASSERT_EQ(KVNOERROR, hotspot.GetResourceLinkBody()->GetResourceData(&resource));
    EXPECT_EQ(1u, resource.GetLinkIndex());
    KVDatabase linked;
    ASSERT_EQ(KVNOERROR, KVDocumentLink(link).GetLinkedDatabase(&linked));
    ASSERT_EQ(KVNOERROR, linked.Open());
    KVDocument followed;
    ASSERT_EQ(KVNOERROR, KVDocumentLink(link).GetLinkedDocument(&followed));
    // Entry 0 of this note leads to a database, so reaching the document proves that the copy
    // points to its own entry.
    EXPECT_EQ(doc_.GetNoteID(), followed.GetNoteID());
}

TEST_F(ResourceLinkTest, DeletingAnEntryBeforeAHotspotsLinkRenumbersItAndItsResource) {
    NOTEID id;
    {
        KVNote note = NewNote();
        KVRichText rt;
        ASSERT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
        ASSERT_EQ(KVNOERROR, rt.CreateDatabaseLink(target_, nullptr, nullptr)); // entry 0
        // The hotspot's link takes entry 1, the one that has to move when entry 0 goes.
        ASSERT_EQ(KVNOERROR, rt.Append(KVLinkHotspot(KVDocumentLink(KVViewFolder(), doc_)), nullptr));
        ASSERT_EQ(KVNOERROR, note.Save());
        id = note.GetNoteID();
    }
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        std::vector<KVRTObject> links = Found(rt, KVRTTYPE_LINK);
        // Just the free-standing link is found: the one held by the hotspot is not listed as a
        // link of the text, so links[0] is surely entry 0.
        ASSERT_EQ(1u, links.size());
        ASSERT_EQ(KVNOERROR, rt.Delete(&links[0]));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    std::vector<RawItem> table = kvtest::ItemsNamed(ReadNote(id), "$Links");
    ASSERT_EQ(1u, table.size());
    // One entry left: 2 + 40 = 42 bytes.
    EXPECT_EQ(2u + 40, table[0].data.size());
    KVNote note = OpenNote(id);
    KVLinkHotspot hotspot(First(note, KVRTTYPE_LINK_HOTSPOT));
    KVDatabaseLink link;
    ASSERT_EQ(KVNOERROR, hotspot.GetLink(&link));
    // The number went from 1 to 0 with the deletion, and the resource record below must agree with
    // it.
    EXPECT_EQ(0u, link.GetLinkID());
    KVResource resource;
    ASSERT_EQ(KVNOERROR, hotspot.GetResourceLinkBody()->GetResourceData(&resource));
    EXPECT_EQ(0u, resource.GetLinkIndex());
    KVDocument followed;
    KVDatabase linked;
    ASSERT_EQ(KVNOERROR, KVDocumentLink(link).GetLinkedDatabase(&linked));
    ASSERT_EQ(KVNOERROR, linked.Open());
    ASSERT_EQ(KVNOERROR, KVDocumentLink(link).GetLinkedDocument(&followed));
    // The number 0 alone would also fit if the wrong entry had been removed; following the link to
    // its document rules that out.
    EXPECT_EQ(doc_.GetNoteID(), followed.GetNoteID());
}

} // namespace

// --- Hotspots made around a range, buttons at a cursor -------------------------------------------

namespace {

// A cursor at the start of the word in the rich text, and one after it.
void Around(KVRichText &rt, const char *word, KVRTCursor *start, KVRTCursor *end) {
    // Both cursors are set from the current text, so callers ask again after each change. The end
    // is the start moved on by the length of the word, which counts bytes and so suits the plain
    // ASCII words used here.
    ASSERT_EQ(KVNOERROR, rt.GetCursor(start));
    ASSERT_EQ(KVNOERROR, start->GotoFirst(KVString(word)));
    *end = *start + static_cast<uint32_t>(std::strlen(word));
}

// Makes each kind of hotspot in one text, reloads it and then unwraps the links again by both
// routes, through the rich text and through its container.
TEST_F(ResourceLinkTest, TheItemWrapsRangesInLinksAndPutsButtonsAtACursor) {
    NOTEID id;
    {
        KVNote note = NewNote();
        KVRichText rt;
        ASSERT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
        ASSERT_EQ(KVNOERROR, rt.Append(KVString("see docs and site here"), 0));
        KVRTCursor start, end;
        // For "docs" the cursors enclose exactly four characters, and the hotspot made from them
        // must show those and no more.
        Around(rt, "docs", &start, &end);
        KVLinkHotspot made;
        ASSERT_EQ(KVNOERROR, rt.CreateLinkHotspot(KVDocumentLink(KVViewFolder(), doc_), &start, &end, &made));
        KVString shown;
        ASSERT_EQ(KVNOERROR, made.GetText(&shown));
        EXPECT_EQ("docs", Str(shown));
        // Asked for anew, because "docs" now lies inside a hotspot and the text is no longer laid
        // out as before.
        Around(rt, "site", &start, &end);
        KVURLLink url;
        ASSERT_EQ(KVNOERROR, rt.CreateURLLink(KVString("http://site/"), &start, &end, &url));
        // The URL link's text is bold and underlined.
        KVFontStyle style;
        // One character past the start lies within "site", which avoids the question of which run
        // a cursor on the border belongs to.
        ASSERT_EQ(KVNOERROR, rt.GetFontStyle(start + 1, &style));
        EXPECT_EQ(5u, style.GetAttributes() & 5u);
        // A hotspot may not hold another.
        KVRTCursor all, last;
        ASSERT_EQ(KVNOERROR, rt.GetCursor(&all));
        ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&last));
        // The range runs from the first to the last position and so takes in both hotspots made
        // above; the call must refuse it.
        EXPECT_EQ(KVERR_INVALID_HOT_REGION, rt.CreateURLLink(KVString("x"), &all, &last, nullptr));
        KVButton button;
        // No cursor is given for the button, so the position is left to the call.
        ASSERT_EQ(KVNOERROR, rt.CreateButton(KVString("Press"), KVFormula("1"), nullptr, &button));
        EXPECT_EQ("Press", Str(button.GetLabel()));
        ASSERT_EQ(KVNOERROR, note.Save());
        id = note.GetNoteID();
    }
    EXPECT_EQ(1u, kvtest::ItemsNamed(ReadNote(id), "$Links").size());
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    // Asks for the document kind by name, since the general link-hotspot type would match the URL
    // link as well.
    KVLinkHotspot hotspot(First(note, KVRTTYPE_DOCUMENT_LINK_HOTSPOT));
    KVDatabaseLink link;
    ASSERT_EQ(KVNOERROR, hotspot.GetLink(&link));
    // The hotspot was the first to need an entry, and the URL link and the button took none, so it
    // has number 0.
    EXPECT_EQ(0u, link.GetLinkID());
    EXPECT_EQ("http://site/", Str(KVURLLink(First(note, KVRTTYPE_URL_LINK)).GetURL()));
    EXPECT_EQ(1u, Found(rt, KVRTTYPE_BUTTON).size());

    // Unwrapping leaves the text where it stood.
    ASSERT_EQ(KVNOERROR, rt.ClearHotspot(&hotspot));
    KVURLLink url(First(note, KVRTTYPE_URL_LINK));
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    ASSERT_EQ(KVNOERROR, top.ClearHotspot(&url));
    EXPECT_TRUE(Found(rt, KVRTTYPE_LINK_HOTSPOT).empty());
    KVString text;
    ASSERT_EQ(KVNOERROR, rt.GetText(&text));
    // A search and not a comparison, because the item still holds the button besides this text.
    // Finding the sentence in one piece shows that neither word was lost or moved.
    EXPECT_NE(std::string::npos, Str(text).find("see docs and site here"));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, rt.ClearHotspot(nullptr));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, top.ClearHotspot(nullptr));
    KVRTContainer none;
    // The argument is a handle that was valid, so the error must come from the null container.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.ClearHotspot(&url));
}

} // namespace

namespace {

// The number of entries of the note's links table.
uint32_t TableCount(const std::vector<RawItem> &items) {
    // The stored data is a 2-byte count followed by entries of 40 bytes, so 82 bytes give (82 - 2)
    // / 40 = 2. The number comes from the size and not from the stored count; without the item it
    // is 0.
    std::vector<RawItem> links;
    for (const RawItem &item : items)
        if (item.name == "$Links")
            links.push_back(item);
    return links.empty() ? 0 : static_cast<uint32_t>((links[0].data.size() - 2) / 40);
}

// A link hotspot's entry goes with it, deleted or unwrapped; a link after it
// moves down and still leads to its target.
TEST_F(ResourceLinkTest, AHotspotsEntryLeavesTheTableWithItsHotspot) {
    // Both ways of removing the hotspot must have the same effect on the table, so the whole test
    // runs once for each.
    const struct {
        const char *what;
        bool unwrap;
    } ways[] = {{"deleted", false}, {"unwrapped", true}};
    for (const auto &way : ways) {
        NOTEID id;
        {
            KVNote note = NewNote();
            KVRichText rt;
            ASSERT_EQ(KVNOERROR, note.CreateItem(KVString("Body"), &rt, 0, KVITEMOPTION_REFUSE_SAME_NAME));
            ASSERT_EQ(KVNOERROR, rt.Append(KVLinkHotspot(KVDatabaseLink(target_), KVString("first")),
                                           nullptr));                                            // entry 0
            ASSERT_EQ(KVNOERROR, rt.CreateDocumentLink(KVViewFolder(), doc_, nullptr, nullptr)); // entry 1
            ASSERT_EQ(KVNOERROR, note.Save());
            id = note.GetNoteID();
        }
        // Confirms the starting point: without two entries here, the 1 expected later would prove
        // nothing.
        ASSERT_EQ(2u, TableCount(ReadNote(id))) << way.what;
        {
            KVNote note = OpenNote(id);
            KVRichText rt = Body(note);
            KVLinkHotspot hotspot(First(note, KVRTTYPE_LINK_HOTSPOT));
            // Delete works on a general object and ClearHotspot on the hotspot's own handle, so
            // both handles are made for the same hotspot.
            KVRTObject object(hotspot);
            ASSERT_EQ(KVNOERROR, way.unwrap ? rt.ClearHotspot(&hotspot) : rt.Delete(&object)) << way.what;
            ASSERT_EQ(KVNOERROR, note.Save()) << way.what;
        }
        EXPECT_EQ(1u, TableCount(ReadNote(id))) << way.what;
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        EXPECT_TRUE(Found(rt, KVRTTYPE_LINK_HOTSPOT).empty()) << way.what;
        KVDocumentLink left(First(note, KVRTTYPE_DOCUMENT_LINK));
        // The free-standing link had entry 1 and must now name entry 0, which the lookup of its
        // document below confirms.
        EXPECT_EQ(0u, left.GetLinkID()) << way.what;
        KVDatabase linked;
        ASSERT_EQ(KVNOERROR, left.GetLinkedDatabase(&linked));
        ASSERT_EQ(KVNOERROR, linked.Open());
        KVDocument followed;
        ASSERT_EQ(KVNOERROR, left.GetLinkedDocument(&followed)) << way.what;
        EXPECT_EQ(doc_.GetNoteID(), followed.GetNoteID()) << way.what;
    }
}

} // namespace

namespace {

// A link read without bracketing records that gets an ID name is written
// with the pair of them around it.
TEST_F(ResourceLinkTest, AnIDNameGivenAfterReadingBringsTheBracketingRecords) {
    // Stored in the older form without brackets, so the pair found after the save must have been
    // added by it.
    NOTEID id = StoreBody(BeginRecord(0xFFAD, 11, 0x10011009, std::string("http://a/\0", 10)) +
                          TextRun(0x0A000001, "x") + End(0xAE));
    {
        KVNote note = OpenNote(id);
        KVURLLink link(First(note, KVRTTYPE_URL_LINK));
        KVHTMLTags tags;
        tags.SetIdTag(KVString("here"));
        ASSERT_EQ(KVNOERROR, link.SetHTMLTags(tags));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    // The name record 0xFF7A stands after the text, just before the end. No 0xFF7E or 0xFFF6
    // appears, so giving a name, unlike setting a URL, keeps the link in its older form.
    EXPECT_EQ((std::vector<uint16_t>{0xDD, 0xFFAD, 0xFF85, 0xFF7A, 0xAE, 0xDE}),
              HotspotSignatures(StoredItem(id)));
    KVNote note = OpenNote(id);
    EXPECT_EQ("http://a/", Str(KVURLLink(First(note, KVRTTYPE_URL_LINK)).GetURL()));
}

} // namespace

namespace {

// HTML attributes of link hotspots, URL links and computed text survive a
// save and a reload, and setting them again replaces the one ID-name record
// (after the contents, right before the hotspot end) instead of adding one.
TEST_F(ResourceLinkTest, HTMLAttributesSurviveReloadInOneRecordBeforeTheHotspotEnd) {
    // Each case brings its own functions to make, set and get, because the handle class differs
    // from kind to kind; set and get turn the general object into the right handle.
    struct Case {
        const char *what;
        std::function<KVRTObject()> make;
        KVRTTYPE type;
        std::function<KVSTATUS(const KVRTObject &, const KVHTMLTags &)> set;
        std::function<KVSTATUS(const KVRTObject &, KVHTMLTags *)> get;
    };
    const std::vector<Case> cases = {
        {"URL link", [] { return KVURLLink(KVString("http://a/"), KVString("shown")); }, KVRTTYPE_URL_LINK,
         [](const KVRTObject &o, const KVHTMLTags &t) { return KVURLLink(o).SetHTMLTags(t); },
         [](const KVRTObject &o, KVHTMLTags *t) { return KVURLLink(o).GetHTMLTags(t); }},
        {"link hotspot", [&] { return KVLinkHotspot(KVDocumentLink(KVViewFolder(), doc_), KVString("go")); },
         KVRTTYPE_LINK_HOTSPOT,
         [](const KVRTObject &o, const KVHTMLTags &t) { return KVLinkHotspot(o).SetHTMLTags(t); },
         [](const KVRTObject &o, KVHTMLTags *t) { return KVLinkHotspot(o).GetHTMLTags(t); }},
        {"computed text", [] { return KVComputedText(KVFormula("@UserName")); }, 29,
         [](const KVRTObject &o, const KVHTMLTags &t) { return KVComputedText(o).SetHTMLTags(t); },
         [](const KVRTObject &o, KVHTMLTags *t) { return KVComputedText(o).GetHTMLTags(t); }},
    };
    // Makes tags with an ID and one more string at position 3, so that the test covers an
    // attribute beside the ID.
    auto tags = [](const char *id, const char *title) {
        KVHTMLTags made;
        made.SetIdTag(KVString(id));
        made.SetString(3, KVString(title));
        return made;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NOTEID id = SaveNoteWith(c.make());
        // Set on a loaded object, then set again on the reloaded one.
        for (const char *name : {"first", "second"}) {
            SCOPED_TRACE(name);
            {
                KVNote note = OpenNote(id);
                // The handle made within set is gone when it returns, but it works on the body of
                // the note's own object, so the save writes the change.
                ASSERT_EQ(KVNOERROR, c.set(First(note, c.type), tags(name, "t")));
                ASSERT_EQ(KVNOERROR, note.Save());
            }
            KVNote note = OpenNote(id);
            KVRTObject loaded = First(note, c.type);
            KVHTMLTags back;
            ASSERT_EQ(KVNOERROR, c.get(loaded, &back));
            EXPECT_EQ(name, Str(back.GetIdTag()));
            EXPECT_EQ("t", Str(back.GetString(3)));
            // The record is the hotspot's own, not one of its contents.
            const KVRTBaseContainerBody *body = loaded.GetRTBaseContainerBody();
            // Were the record kept among the contents, it could end up apart from the hotspot's
            // end or be treated as something the hotspot shows.
            for (uint32_t i = 0; i < body->GetChildCount(); ++i)
                EXPECT_NE(0xFF7A, body->GetChild(i)->GetCDSignature());
            const std::string stored = StoredItem(id);
            // Counted over the whole item, so a second copy outside the hotspot would be found
            // too.
            ASSERT_EQ(1u, OfSignature(stored, 0xFF7A).size());
            const std::vector<uint16_t> order = HotspotSignatures(stored);
            auto at = std::find(order.begin(), order.end(), 0xFF7A);
            // Tested with ASSERT because the next lines read the neighbours of this position,
            // which exist only if it was found and is not last.
            ASSERT_TRUE(at != order.end() && at + 1 != order.end());
            // Which end record follows depends on the form of the hotspot, so each of the three is
            // accepted.
            EXPECT_TRUE(at[1] == 0xAE || at[1] == 0x7F || at[1] == 0xAA) << at[1];
            // The start is ruled out before at[-1] is read. A text run directly before the record
            // shows that it comes after the contents.
            EXPECT_TRUE(at != order.begin() && at[-1] == 0xFF85) << at[-1];
        }
        // Loaded and saved untouched, the bytes stay.
        ExpectWrittenBackUnchanged(id, c.what);
    }
}

} // namespace
