// Attachment elements of rich text: the records a new element writes, the
// reader's elements (read back, written back unchanged, malformed hotspots
// kept raw), the item's and containers' look-ups, creation and deletion,
// the element's link to the note's "$FILE" item, and copies into another
// note.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../../notes/notes_fixture.h"
#include "../../../support/kvtest.h"
#include "../../item/attachrec.h"
#include "../../rtrecords.h"
#include "../../written.h"
#include "folio/cdrec.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/notes/kvattach.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/objects/kvbitmap.h"
#include "kvapi/richtext/objects/kvgrphic.h"
#include "kvapi/richtext/objects/kvrthots.h"
#include "kvapi/richtext/records/kvrtinit.h"

namespace {

using kvtest::RawItem;
using notetest::NotesTest;
using rttest::Written;

// One parsed rich text record. The bytes include the record's own header, so the tests index
// header fields at fixed offsets, but they leave out the pad byte that follows a record of odd
// length.
struct Record {
    uint16_t signature;
    std::string bytes; // the whole record
};

// The records of a stream (no type word).
std::vector<Record> Records(const std::string &d) {
    std::vector<Record> records;
    // A last single byte cannot hold a signature, so the walk stops when fewer than two bytes
    // remain instead of treating it as a malformed record.
    for (uint32_t offset = 0; offset + 2 <= d.size();) {
        uint16_t signature = 0;
        uint32_t length = 0, header = 0;
        // The signature keeps its 0xFF high byte when the length is stored as a separate word
        // (bytes A9 FF give 0xFFA9). When the high byte holds the length itself it is dropped, so
        // bytes DD 06 give 0xDD with length 6. The expected lists in the tests are written in this
        // form.
        if (!KVReadCDHeader(reinterpret_cast<const uint8_t *>(d.data()) + offset,
                            static_cast<uint32_t>(d.size()) - offset, &signature, &length, &header))
            throw std::runtime_error("malformed record");
        records.push_back({signature, d.substr(offset, length)});
        // Records start on even offsets. A text record of 8 + 13 = 21 bytes is followed by one pad
        // byte, so the next record starts 22 bytes on. The pad is not in the copied bytes, which
        // is why some comparisons cut or re-pad the expected run.
        offset += length + (length % 2);
    }
    return records;
}

// Reduces a record list to its order of signatures, so that a test can check which records are
// present and where, without comparing their contents.
std::vector<uint16_t> Signatures(const std::vector<Record> &records) {
    std::vector<uint16_t> out;
    for (const Record &r : records)
        out.push_back(r.signature);
    return out;
}

// Cuts a slice out of the built-in icon table by byte offset. The explicit size matters because
// the binary data may hold NUL bytes, which would end a string built from the pointer alone.
std::string Icon(uint32_t from, uint32_t size) {
    return std::string(reinterpret_cast<const char *>(KVRTAttachmentIconBuffer) + from, size);
}

// Copies by byte count and not up to the first NUL, so a stray NUL inside a name would show up as
// a difference in the comparison.
std::string Str(const KVString &s) {
    return std::string(s.GetBuf(), s.GetByteCount());
}

// The records that empty rich text consists of. Tests that store a Body item by hand put them in
// front of their own records.
std::string EmptyRecords() {
    const std::vector<uint8_t> &r = KVEmptyRichTextRecords();
    return std::string(r.begin(), r.end());
}

class AttachElementTest : public kvtest::SessionTest {};

// Checks the whole byte layout of a new element: an outer bracket pair, the hotspot begin, five
// icon records, the display text and the hotspot end. Later tests rely on the resulting indexes,
// such as 1 for the hotspot begin and 7 for the text.
TEST_F(AttachElementTest, ANewElementWritesItsTenRecordsInOrder) {
    KVRTAttachment element(KVString("/tmp/in/report.doc"), KVString("report.doc"));
    EXPECT_EQ(KVRTTYPE_ATTACHMENT, element.GetType());
    const std::vector<Record> records = Records(Written(element.GetRTObjectBody()));
    ASSERT_EQ((std::vector<uint16_t>{0xDD, 0xFFA9, 0x99, 0x95, 0x96, 0x97, 0x98, 0xFF85, 0xAA, 0xDE}),
              Signatures(records));
    // Brackets naming the newer hotspot form.
    EXPECT_EQ(std::string("\xDD\x06\x00\x00\xAD\xFF", 6), records[0].bytes);
    EXPECT_EQ(std::string("\xDE\x06\x00\x00\xAE\x00", 6), records[9].bytes);
    // Hotspot begin: type 4, flags 9, the two names.
    const std::string data("report.doc\0report.doc\0", 22);
    // The fixed part takes 12 bytes: signature (2), length (2), type (2), flags (4) and data
    // length (2). The data holds the attachment name and then the file name, each with a NUL: 10 +
    // 1 + 10 + 1 = 22, so the record length is 34.
    const std::string begin = records[1].bytes;
    EXPECT_EQ(std::string("\xA9\xFF", 2) + std::string(1, char(12 + 22)) +
                  std::string("\x00\x04\x00\x09\x00\x00\x00", 7) + std::string(1, 22) + std::string(1, 0) +
                  data,
              begin);
    // The icon, record by record as the table holds it.
    EXPECT_EQ(Icon(16, 28), records[2].bytes);
    EXPECT_EQ(Icon(44, 38), records[3].bytes);
    EXPECT_EQ(Icon(82, 18 + 508), records[4].bytes);
    EXPECT_EQ(Icon(608, 6 + 768), records[5].bytes);
    EXPECT_EQ(Icon(1382, 6 + 96), records[6].bytes);
    // The text record is 8 bytes of header and font ID followed by 13 characters. The expected run
    // is cut to 21 bytes because Records drops the pad byte.
    EXPECT_EQ(rttest::TextRun(0x0A000001, " - report.doc").substr(0, 8 + 13), records[7].bytes);
    EXPECT_EQ(std::string("\xAA\x02", 2), records[8].bytes);
    EXPECT_EQ(Str(element.GetAttachmentName()), "report.doc");
    EXPECT_EQ(Str(element.GetFilename()), "report.doc");
}

// The file name is what follows the last separator, here nothing. The attachment name is passed
// separately and stays "n".
TEST_F(AttachElementTest, APathEndingInASeparatorGivesAnEmptyFileName) {
    KVRTAttachment element(KVString("/tmp/in/"), KVString("n"));
    const std::vector<Record> records = Records(Written(element.GetRTObjectBody()));
    ASSERT_EQ(10u, records.size());
    // After the 12-byte fixed part come "n" with its NUL and then the NUL of the empty file name,
    // so both names keep their terminators even when one is empty.
    EXPECT_EQ(std::string("n\0\0", 3), records[1].bytes.substr(12));
    // The display text is " - " followed by the file name, not the attachment name, so "n" does
    // not appear in it.
    EXPECT_EQ(std::string(" - "), records[7].bytes.substr(8));
    EXPECT_EQ("", Str(element.GetFilename()));
}

// The string getters return their value directly and have no status to hand back, so a null handle
// reports its error by throwing.
TEST_F(AttachElementTest, ConstructionRefusesAnEmptyNameAndNullHandlesThrow) {
    EXPECT_THROW(KVRTAttachment(KVString("/tmp/a"), KVString("")), KVSTATUS);
    KVRTAttachment none;
    try {
        none.GetAttachmentName();
        // FAIL leaves the test at once, so the check in the handler runs just for a thrown status.
        FAIL();
    } catch (KVSTATUS status) {
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, status);
    }
    // 170 is 0xAA, the signature of the hotspot end record that the element writes; the
    // constructor takes that value and refuses its neighbour 171.
    EXPECT_THROW(KVHotspotEnd(171), KVSTATUS);
    KVHotspotEnd end(170);
    EXPECT_EQ(68u, end.GetType());
}

// Assigning to a typed handle checks the type of the object behind it: an attachment fits an
// embedded object handle, a hotspot end fits neither kind, and a null object is accepted and makes
// the handle null.
TEST_F(AttachElementTest, HandlesTestTypesAndTheObjectCopyMakesAnAttachment) {
    KVRTAttachment element(KVString("/x/a.txt"), KVString("a.txt"));
    KVRTEmbeddedObject embedded;
    embedded = element; // type 23 lies below 22
    EXPECT_EQ(4u, embedded.GetHotspotType());
    EXPECT_EQ(9u, embedded.GetHotspotFlags());
    KVHotspotEnd end(170);
    EXPECT_THROW(embedded = KVRTObject(end), KVSTATUS);
    KVRTAttachment attachment;
    EXPECT_THROW(attachment = KVRTObject(end), KVSTATUS);
    attachment = KVRTObject();
    EXPECT_TRUE(attachment.IsNull());

    KVRTObject copy;
    // The copy goes into an untyped handle, yet the new body must have the attachment class.
    // Otherwise the typed handle built from it below could not read its names.
    ASSERT_EQ(KVNOERROR, copy.CopyRTObject(element, KVRTCOPY_DEEP));
    EXPECT_EQ(KVCLASSID_RTAttachmentBody, copy.GetRTObjectBody()->GetClassID());
    KVRTAttachment copied(copy);
    EXPECT_EQ("a.txt", Str(copied.GetAttachmentName()));
    EXPECT_EQ(Written(element.GetRTObjectBody()), Written(copy.GetRTObjectBody()));
    // Another kind of object is no embedded object to copy.
    EXPECT_EQ(KVERR_OBJECT_MISMATCH,
              element.GetRTObjectBody()->CopyRTObject(end.GetRTObjectBody(), KVRTCOPY_DEEP));
}

// Replaces the variable data of the hotspot begin record with longer, shorter and empty contents,
// and reads the names back through the same parsing that a stored element goes through.
TEST_F(AttachElementTest, DataAndFlagsAreRewrittenInPlace) {
    KVRTAttachment element(KVString("/x/a.txt"), KVString("a.txt"));
    // The stored flags already hold the value: nothing is written.
    EXPECT_EQ(KVNOERROR, element.SetHotspotFlags(9));
    // Four bytes: "ab", a NUL and "c" with no closing NUL. The second name then ends where the
    // data ends, so the file name still reads as "c".
    ASSERT_EQ(KVNOERROR, element.SetData(4, 1, "ab\0c"));
    uint16_t size = 0;
    char *data = nullptr;
    ASSERT_EQ(KVNOERROR, element.GetData(&size, &data));
    // GetData hands back an array that the caller must free with delete[]. The holder keeps the
    // first one, because the same pointer variable receives the result of the second call.
    std::unique_ptr<char[]> hold(data);
    EXPECT_EQ(std::string("ab\0c", 4), std::string(data, size));
    EXPECT_EQ("ab", Str(element.GetAttachmentName()));
    EXPECT_EQ("c", Str(element.GetFilename()));
    ASSERT_EQ(KVNOERROR, element.SetData(0, 0, nullptr));
    ASSERT_EQ(KVNOERROR, element.GetData(&size, &data));
    delete[] data;
    EXPECT_EQ(0u, size);
}

// A stored hotspot record whose length is below its fixed part never reads
// past the record.
TEST_F(AttachElementTest, AStoredLengthBelowTheFixedPartIsInvalidRichText) {
    // The first 20 bytes cover the 12-byte fixed part and some of the names. The buffer is
    // therefore longer than the length the record claims, and a check against the buffer's end
    // alone would not notice the fault.
    std::string record = kvtest::AttachmentRecords("a.txt").substr(0, 20);
    record[2] = 8; // length 8: header and type and part of the flags
    record[3] = 0;
    auto value = std::make_shared<const std::vector<uint8_t>>(record.begin(), record.end());
    // The body is built directly over the value, with offset 0 and length 8. Loading the record
    // through rich text would not give an element, since the reader keeps malformed hotspots raw.
    KVRTAttachment element(KVRTObject(new KVRTAttachmentBody(0xFFA9, value, 0, 8)));
    uint16_t size = 0;
    char *data = nullptr;
    EXPECT_EQ(KVERR_INVALID_RICHTEXT, element.GetData(&size, &data));
    // On failure the output pointer stays null, so there is nothing for the caller to free.
    EXPECT_EQ(nullptr, data);
    EXPECT_THROW(element.GetAttachmentName(), KVSTATUS);
}

TEST_F(AttachElementTest, TheDisplayTextIsReadReplacedAndRemoved) {
    KVRTAttachment element(KVString("/tmp/in/report.doc"), KVString("report.doc"));
    EXPECT_EQ(" - report.doc", Str(element.GetDisplayText()));
    // The font of a free element's text needs the rich text it lies in.
    EXPECT_THROW(element.GetDisplayTextFontStyle(), KVSTATUS);
    // The next check compares a returned status, so errors have to come back as return values and
    // not as exceptions.
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, element.SetDisplayTextFontStyle(KVFontStyle(
                                          0x0C000004u, static_cast<const KVFontTable *>(nullptr))));

    // An empty text removes the text record itself instead of leaving an empty run. With no record
    // left to look up, the font style falls back to the default 0x0A000001, although the same call
    // threw while the text was there.
    ASSERT_EQ(KVNOERROR, element.SetDisplayText(KVString("")));
    EXPECT_EQ("", Str(element.GetDisplayText()));
    EXPECT_EQ(0x0A000001u, element.GetDisplayTextFontStyle().GetFontID());
    EXPECT_EQ((std::vector<uint16_t>{0xDD, 0xFFA9, 0x99, 0x95, 0x96, 0x97, 0x98, 0xAA, 0xDE}),
              Signatures(Records(Written(element.GetRTObjectBody()))));
    // A new text goes in before the hotspot end, in the default font.
    ASSERT_EQ(KVNOERROR, element.SetDisplayText(KVString("Plan")));
    std::vector<Record> records = Records(Written(element.GetRTObjectBody()));
    ASSERT_EQ(10u, records.size());
    // "Plan" makes a record of 8 + 4 = 12 bytes, which is even, so it compares directly with the
    // run that was built for it.
    EXPECT_EQ(rttest::TextRun(0x0A000001, "Plan"), records[7].bytes);
    // An existing record is rewritten in place and keeps its font.
    ASSERT_EQ(KVNOERROR, element.SetDisplayText(KVString("A longer text")));
    records = Records(Written(element.GetRTObjectBody()));
    // "A longer text" gives 8 + 13 = 21 bytes. Records cut off the pad byte, so it is put back
    // before comparing with the complete run.
    EXPECT_EQ(rttest::TextRun(0x0A000001, "A longer text"), rttest::Padded(records[7].bytes));
}

// Fixture for elements that live in a stored note. It can place hand-made records in a Body item
// next to a real file attachment, and read back both the stored item bytes and the attached file's
// contents.
class AttachNoteTest : public NotesTest {
protected:
    std::string WriteFile(const std::string &name, const std::string &content) {
        const std::string path = DataDir().File(name);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to code that opens the file.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static KVRichText Body(KVNote &note) {
        KVItem item;
        // The helpers that return a value use EXPECT here, because a failing ASSERT returns
        // without a value and so compiles just in void functions.
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
    std::string Stored(NOTEID id, const char *name) {
        // Reads the note as stored, so a change shows up here after both the rich text and the
        // note have been saved. A missing item gives an empty string, the same as an empty one,
        // and of several items with the name the first is taken.
        std::vector<RawItem> items = kvtest::ItemsNamed(ReadNote(id), name);
        return items.empty() ? std::string() : items[0].data;
    }
    // A note holding the attachment a.txt (content "attached") and a Body of
    // the records.
    NOTEID NoteWith(const std::string &records) {
        // The note is made in two steps. The API attaches the file and saves, which creates a
        // genuine file item; then the raw items are read back, a hand-made Body is added, and the
        // whole is stored. This lets a test use record streams that the rich text classes would
        // not write themselves.
        KVNote note = NewNote();
        KVAttachment made;
        EXPECT_EQ(KVNOERROR, note.CreateAttachment(KVString(WriteFile("a.txt", "attached").c_str()), &made));
        EXPECT_EQ(KVNOERROR, note.Save());
        NOTEID id = note.GetNoteID();
        note.Close();
        std::vector<RawItem> items = ReadNote(id);
        // The caller's records go behind those of empty rich text, so passing an empty string
        // gives a valid empty Body beside the attached a.txt.
        items.push_back({"Body", TYPE_COMPOSITE, EmptyRecords() + records});
        return StoreNote(NOTE_CLASS_DOCUMENT, items);
    }
    std::string Content(KVNote &note, const char *name) {
        // Calls share one output file, and some tests call this twice, so the second Detach has to
        // replace what the first one left there.
        const std::string out = DataDir().File("detached.out");
        EXPECT_EQ(KVNOERROR, note.Detach(KVString(name), KVString(out.c_str())));
        std::ifstream in(out, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(AttachNoteTest, AStoredAttachmentIsReadAsAnElementAndWrittenBackUnchanged) {
    // The hotspot sits inside a bracket pair and is followed by ordinary text. This tests that the
    // reader includes the brackets in the element and ends it before "after".
    const std::string records = rttest::Bracket(0xDD, 0xFFAD) + kvtest::AttachmentRecords("a.txt") +
                                std::string("\xDE\x06\x00\x00\xAE\x00", 6) +
                                rttest::TextRun(0x0A000001, "after");
    NOTEID id = NoteWith(records);
    const std::string before = Stored(id, "Body");
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        EXPECT_EQ(1, rt.HasAttachments());
        KVRTAttachment found;
        ASSERT_EQ(KVNOERROR, rt.GetAttachment(KVString("a.txt"), &found));
        EXPECT_EQ(KVRTTYPE_ATTACHMENT, found.GetType());
        EXPECT_EQ("a.txt", Str(found.GetFilename()));
        KVAttachment shown;
        ASSERT_EQ(KVNOERROR, found.GetAttachment(&shown));
        EXPECT_EQ("a.txt", Str(shown.GetAttachmentName()));
        // Its text stays inside it: the text after it is the next run.
        found.GetRTObjectBody()->SetDirty(1);
        // Marking the element dirty makes this save write it again. The final comparison then
        // tests the writer, not merely bytes that nobody touched. The rich text is saved first, so
        // that the note has the new item to store.
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    EXPECT_EQ(before, Stored(id, "Body"));
}

// A stored element owns the records between its hotspot begin and end. If a search of the
// container stepped into it, callers could take its caption or end record for independent objects
// of the rich text.
TEST_F(AttachNoteTest, SearchesFindTheElementButNothingInsideIt) {
    NOTEID id = NoteWith(kvtest::AttachmentRecords("a.txt") + rttest::TextRun(0x0A000001, "after"));
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    KVRTObject found;
    // Searches from the container's body for the attachment type; the object found is turned into
    // a typed handle further down.
    ASSERT_EQ(KVNOERROR, top.GetRTBaseContainerBody()->FindFirst(KVRTTYPE_ATTACHMENT, found));
    // The icon records, the display text and the hotspot end are the
    // element's own: a search of the rich text passes them by.
    const KVRTTYPE inside[] = {KVRTTYPE_COMPOSITEDATA, KVRTTYPE_HOTSPOT_END};
    for (KVRTTYPE type : inside) {
        KVRTObject none;
        EXPECT_EQ(KVWARN_NOT_FOUND, top.GetRTBaseContainerBody()->FindFirst(type, none)) << type;
        EXPECT_TRUE(none.IsNull());
    }
    // The element's own searches still read its display text.
    KVRTAttachment element(found);
    EXPECT_EQ(" - a.txt", Str(element.GetDisplayText()));
}

TEST_F(AttachNoteTest, MalformedStoredHotspotsLoadAsRawRecords) {
    const std::string good = kvtest::AttachmentRecords("a.txt");
    // The variants below are cut from one good stream: bytes 0 to 23 are the hotspot begin (12
    // fixed and 12 of names), then comes the text record, and the last two bytes are the hotspot
    // end.
    std::string noNul = good;
    // Twelve bytes replace twelve, so all lengths stay correct and the missing NULs are the one
    // thing wrong.
    noNul.replace(12, 12, std::string("a.txtXa.txtX"));
    std::string shortLength = good;
    shortLength[2] = 10; // below the 12-byte fixed part
    std::string newerForm = good;
    newerForm[1] = '\xFF';
    newerForm[0] = '\xAD'; // attachments use the older hotspot form
    std::string dataPast = good;
    // Offset 10 is the data length. 12 + 60 = 72 goes far beyond the 24 bytes of the record.
    dataPast[10] = 60; // a data length past the record
    const struct {
        const char *what;
        std::string records;
    } cases[] = {
        {"no NUL in the data", noNul},
        {"the newer hotspot form", newerForm},
        {"length below the fixed part", shortLength.substr(0, 10) + good.substr(24)},
        {"data length past the record", dataPast},
        {"no hotspot end", good.substr(0, good.size() - 2)},
        {"a group inside", good.substr(0, 24) + rttest::Bracket(0xDD, 0xFF85) +
                               rttest::Bracket(0xDE, 0xFF85) + good.substr(24)},
    };
    // Each stream must load without giving an attachment element, and must come out again byte for
    // byte, so that damaged or unfamiliar content survives a save by this code.
    for (const auto &c : cases) {
        NOTEID id = NoteWith(c.records);
        const std::string before = Stored(id, "Body");
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        EXPECT_EQ(0, rt.HasAttachments()) << c.what;
        KVRTAttachment found;
        EXPECT_EQ(KVWARN_NOT_FOUND, rt.GetAttachment(KVString("a.txt"), &found)) << c.what;
        // There is no element to mark here, so the top container is marked dirty instead, to have
        // the raw records written again.
        rt.GetRTContainer().GetRTObjectBody()->SetDirty(1);
        ASSERT_EQ(KVNOERROR, rt.Save()) << c.what;
        ASSERT_EQ(KVNOERROR, note.Save()) << c.what;
        // The note is closed before its stored form is read again for the comparison.
        note.Close();
        EXPECT_EQ(before, Stored(id, "Body")) << c.what;
    }
}

// A stored caption may be split over several text records. Reading joins them, a font change
// applies to both, and setting a new text leaves a single record.
TEST_F(AttachNoteTest, TwoTextRecordsBecomeOneAndTakeAFontTogether) {
    const std::string records = kvtest::AttachmentRecords("a.txt");
    // A second caption run before the hotspot end record.
    const std::string two = records.substr(0, records.size() - 2) + rttest::TextRun(0x0A000001, "!") +
                            records.substr(records.size() - 2);
    NOTEID id = NoteWith(two);
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTAttachment element;
    ASSERT_EQ(KVNOERROR, rt.GetAttachment(KVString("a.txt"), &element));
    // The pieces are joined in stream order: " - a.txt" followed by "!".
    EXPECT_EQ(" - a.txt!", Str(element.GetDisplayText()));
    ASSERT_EQ(KVNOERROR, element.SetDisplayTextFontStyle(
                             KVFontStyle(0x0C000004u, static_cast<const KVFontTable *>(nullptr))));
    EXPECT_EQ(0x0C000004u, element.GetDisplayTextFontStyle().GetFontID());
    ASSERT_EQ(KVNOERROR, element.SetDisplayText(KVString("one")));
    EXPECT_EQ("one", Str(element.GetDisplayText()));
    const std::vector<Record> written = Records(Written(element.GetRTObjectBody()));
    // Neither brackets nor an icon appear, because the stored element had none and a text change
    // does not add them.
    ASSERT_EQ((std::vector<uint16_t>{0xFFA9, 0xFF85, 0xAA}), Signatures(written));
    // The merged record carries the font set before the text was replaced. "one" gives 8 + 3 = 11
    // bytes, so the pad byte has to be restored for the comparison.
    EXPECT_EQ(rttest::TextRun(0x0C000004, "one"), rttest::Padded(written[1].bytes));
}

// Deletion by name through the rich text item. The flag decides whether the note's own file goes
// with the element or stays behind without one.
TEST_F(AttachNoteTest, TheItemFindsAndDeletesByName) {
    const struct {
        const char *name;
        int fromNote;
        KVSTATUS expected;
        bool fileStays;
        int left; // attachment elements left
    } cases[] = {
        {"b.txt", 1, KVWARN_NOT_FOUND, true, 1},
        {"a.txt", 0, KVNOERROR, true, 0},
        {"a.txt", 1, KVNOERROR, false, 0},
    };
    // Each case starts from a newly stored note, since a deletion would otherwise change the
    // starting point of the next one. An unknown name must leave both the element and the file
    // alone.
    for (const auto &c : cases) {
        NOTEID id = NoteWith(kvtest::AttachmentRecords("a.txt"));
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        // A freshly opened item is built by the call itself.
        EXPECT_EQ(c.expected, rt.DeleteAttachment(KVString(c.name), c.fromNote)) << c.name << c.fromNote;
        EXPECT_EQ(c.fileStays, note.HasAttachment(KVString("a.txt")) != 0) << c.name << c.fromNote;
        EXPECT_EQ(c.left, rt.HasAttachments()) << c.name << c.fromNote;
    }
    // A note attachment the rich text names but the note lacks is reported.
    NOTEID id = NoteWith(kvtest::AttachmentRecords("gone.txt"));
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVSetThrowAllErrors(0);
    // The note holds a.txt, while the element names gone.txt. With the flag set, the failure to
    // find the note's file must reach the caller.
    const KVSTATUS status = rt.DeleteAttachment(KVString("gone.txt"), 1);
    EXPECT_TRUE(KVIsError(status));
    KVRTAttachment found;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, rt.GetAttachment(KVString(""), &found));
    // An empty handle holds no attachment: it answers "not found".
    KVRichText empty;
    EXPECT_EQ(KVWARN_NOT_FOUND, empty.GetAttachment(KVString("a.txt"), &found));
}

// Follows one file through the item: attached twice, saved, read back and written again. The end
// of the test covers rich text that has no note to keep a file in.
TEST_F(AttachNoteTest, CreatingOnAFreshItemAttachesAndNamesFreely) {
    const std::string path = WriteFile("report.doc", "the report");
    NOTEID id = NoteWith("");
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVRTCursor cursor;
        ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&cursor));
        KVRTAttachment made;
        ASSERT_EQ(KVNOERROR, rt.CreateAttachment(KVString(path.c_str()), &cursor, &made));
        EXPECT_EQ("report.doc", Str(made.GetAttachmentName()));
        ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&cursor));
        ASSERT_EQ(KVNOERROR, rt.CreateAttachment(KVString(path.c_str()), &cursor, &made));
        // The same file is attached again, so its name is taken. The counter replaces the last
        // character, turning "report.doc" into "report.do1", and the length stays the same.
        EXPECT_EQ("report.do1", Str(made.GetAttachmentName()));
        // The note attachment made from the file knows its path.
        EXPECT_EQ(path, Str(made.GetFilepath()));
        KVSetThrowAllErrors(0);
        // A name given explicitly is not altered to make it fit: if the note already has it, the
        // call fails. The automatic counting applies when the name comes from the path.
        EXPECT_EQ(KVERR_ITEM_ALREADY_EXISTS,
                  rt.CreateAttachment(KVString(path.c_str()), &cursor, KVString("report.doc"), 1, &made));
        // The path ends in a separator, so no file name can be taken from it and there is nothing
        // to name the attachment after.
        EXPECT_EQ(KVERR_INVALID_PARAMETER, rt.CreateAttachment(KVString("/tmp/dir/"), &cursor, &made));
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    KVNote note = OpenNote(id);
    EXPECT_EQ("the report", Content(note, "report.do1"));
    KVRichText rt = Body(note);
    KVRTAttachment found;
    ASSERT_EQ(KVNOERROR, rt.GetAttachment(KVString("report.do1"), &found));
    // The counter changes the attachment name alone. The file name, and with it the caption, still
    // shows the original "report.doc".
    EXPECT_EQ("report.doc", Str(found.GetFilename()));
    EXPECT_EQ(" - report.doc", Str(found.GetDisplayText()));
    // Read back with all its records, which it writes as it read them.
    EXPECT_EQ((std::vector<uint16_t>{0xDD, 0xFFA9, 0x99, 0x95, 0x96, 0x97, 0x98, 0xFF85, 0xAA, 0xDE}),
              Signatures(Records(Written(found.GetRTObjectBody()))));
    const std::string stored = Stored(id, "Body");
    // The reloaded content is marked dirty and saved once more; equal bytes show that reading and
    // writing are exact inverses for an element this code created.
    rt.GetRTContainer().GetRTObjectBody()->SetDirty(1);
    ASSERT_EQ(KVNOERROR, rt.Save());
    ASSERT_EQ(KVNOERROR, note.Save());
    EXPECT_EQ(stored, Stored(id, "Body"));

    // Rich text outside a note has nowhere to keep the file.
    KVRichText free(KVString("text"));
    KVRTCursor cursor;
    ASSERT_EQ(KVNOERROR, free.GetEndCursor(&cursor));
    KVRTAttachment made;
    EXPECT_EQ(KVERR_ATTACHMENT_MUST_HAVE_NOTE, free.CreateAttachment(KVString(path.c_str()), &cursor, &made));
    EXPECT_EQ(KVWARN_NOT_FOUND, free.DeleteAttachment(KVString("report.doc"), 1));
    // Nor does it take an element, or rich text holding one, by insertion.
    KVSetThrowAllErrors(0);
    // Taken before the refused insertions and compared after them, so that a refusal which had
    // already inserted part of the content would be noticed.
    const std::string freeBefore = Written(free.GetRTContainer().GetRTObjectBody());
    KVRTObject inserted;
    EXPECT_EQ(KVERR_ATTACHMENT_MUST_HAVE_NOTE, free.Append(found, &inserted));
    EXPECT_EQ(KVERR_ATTACHMENT_MUST_HAVE_NOTE, free.Append(rt));
    EXPECT_EQ(KVERR_ATTACHMENT_MUST_HAVE_NOTE, free.Insert(rt, &cursor));
    EXPECT_EQ(freeBefore, Written(free.GetRTContainer().GetRTObjectBody()));
}

// Deletion starting from the note. The second argument decides whether the element in the rich
// text is removed as well, and both choices must still hold after saving and reopening.
TEST_F(AttachNoteTest, TheNoteDeletingItsFileTakesTheElementOutWhenAsked) {
    const std::string path = WriteFile("report.doc", "the report");
    NOTEID id = NoteWith("");
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVRTCursor cursor;
        KVRTAttachment made;
        // The same file attached twice gives report.doc and report.do1, one for each way of
        // deleting below.
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&cursor));
            ASSERT_EQ(KVNOERROR, rt.CreateAttachment(KVString(path.c_str()), &cursor, &made));
        }
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    {
        KVNote note = OpenNote(id);
        ASSERT_EQ(KVNOERROR, note.DeleteAttachment(KVString("report.doc"), 1));
        ASSERT_EQ(KVNOERROR, note.DeleteAttachment(KVString("report.do1"), 0));
        // The rich text is opened after the deletions, so it reads the item as the note left it:
        // the first element is gone, while the second remains although its file is no longer
        // there.
        KVRichText rt = Body(note);
        KVRTAttachment found;
        EXPECT_EQ(KVWARN_NOT_FOUND, rt.GetAttachment(KVString("report.doc"), &found));
        EXPECT_EQ(KVNOERROR, rt.GetAttachment(KVString("report.do1"), &found));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTAttachment found;
    EXPECT_EQ(KVWARN_NOT_FOUND, rt.GetAttachment(KVString("report.doc"), &found));
    EXPECT_EQ(KVNOERROR, rt.GetAttachment(KVString("report.do1"), &found));
    EXPECT_FALSE(note.HasAttachment(KVString("report.do1")));
}

// An attachment records whether it is shown in rich text. The mark is set when the element goes
// into the attachment's own note, it is kept by saving, and deleting with the element relies on it
// here.
TEST_F(AttachNoteTest, ShowingANoteAttachmentMarksItSoTheNoteDeletesTheElementWithIt) {
    NOTEID id = NoteWith(""); // a.txt, attached to the note alone
    NOTEID other = NoteWith("");
    {
        KVNote note = OpenNote(id);
        KVAttachment attachment;
        ASSERT_EQ(KVNOERROR, note.GetAttachment(KVString("a.txt"), &attachment));
        EXPECT_EQ(0, attachment.IsInRichText());
        // Shown in another note's rich text, it stays as it was.
        KVNote second = OpenNote(other);
        KVRichText elsewhere = Body(second);
        KVRTCursor cursor;
        ASSERT_EQ(KVNOERROR, elsewhere.GetEndCursor(&cursor));
        KVRTAttachment shown;
        // The element is placed in a different note, so the source attachment's mark must not
        // change: its own note still shows it nowhere.
        ASSERT_EQ(KVNOERROR, elsewhere.CreateAttachment(attachment, &cursor, &shown));
        EXPECT_EQ(0, attachment.IsInRichText());
        KVRichText rt = Body(note);
        ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&cursor));
        ASSERT_EQ(KVNOERROR, rt.CreateAttachment(attachment, &cursor, &shown));
        EXPECT_EQ(1, attachment.IsInRichText());
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    KVNote note = OpenNote(id);
    KVAttachment attachment;
    ASSERT_EQ(KVNOERROR, note.GetAttachment(KVString("a.txt"), &attachment));
    EXPECT_EQ(1, attachment.IsInRichText());
    ASSERT_EQ(KVNOERROR, note.DeleteAttachment(KVString("a.txt"), 1));
    KVRTAttachment found;
    // The element was inserted in an earlier session, so finding nothing here shows that the
    // deletion also works on content that was read from storage.
    EXPECT_EQ(KVWARN_NOT_FOUND, Body(note).GetAttachment(KVString("a.txt"), &found));
}

// The source flags 0x00010009 are the usual 9 plus the bit 0x00010000. The copy must lose that bit
// and end up with 9, while the element it was copied from keeps it.
TEST_F(AttachNoteTest, ACopyIntoAnotherNoteTakesAFreeNameAndClearsTheCopyFlag) {
    NOTEID sourceID = NoteWith(rttest::AttachmentHotspot("a.txt", 0x00010009));
    // The receiving note holds an a.txt of its own.
    NOTEID targetID = NoteWith("");
    {
        KVNote source = OpenNote(sourceID), target = OpenNote(targetID);
        KVRichText from = Body(source), to = Body(target);
        KVRTAttachment element;
        ASSERT_EQ(KVNOERROR, from.GetAttachment(KVString("a.txt"), &element));
        KVRTCursor cursor;
        ASSERT_EQ(KVNOERROR, to.GetEndCursor(&cursor));
        KVRTAttachment copy;
        ASSERT_EQ(KVNOERROR, to.CreateAttachment(element, &cursor, &copy));
        // The target note already has an a.txt, so the copy's attachment name becomes a.tx1. The
        // file name remains a.txt, since file names need not differ within a note.
        EXPECT_EQ("a.tx1", Str(copy.GetAttachmentName()));
        EXPECT_EQ("a.txt", Str(copy.GetFilename()));
        EXPECT_EQ(9u, copy.GetHotspotFlags());
        EXPECT_EQ(0x00010009u, element.GetHotspotFlags());
        ASSERT_EQ(KVNOERROR, to.Save());
        ASSERT_EQ(KVNOERROR, target.Save());
        KVRTAttachment none;
        EXPECT_EQ(KVERR_ATTACHMENT_ARG_IS_NULL, to.CreateAttachment(none, &cursor, &copy));
    }
    KVNote target = OpenNote(targetID);
    EXPECT_EQ("attached", Content(target, "a.tx1"));
    // The note's own a.txt and the copied a.tx1 each have a file item, so the copy has not
    // overwritten or borrowed the existing one.
    EXPECT_EQ(2u, kvtest::ItemsNamed(ReadNote(targetID), "$FILE").size());
}

// Here the records already lie in the receiving note and their file is still in the source note.
// The fix-up has to fetch the file and clear the bit 0x00010000 in place, without creating a new
// element.
TEST_F(AttachNoteTest, RebasedRichTextKeepsAFreeNameOfItsOwn) {
    NOTEID sourceID = NoteWith(rttest::AttachmentHotspot("a.txt", 0x00010009));
    KVNote source = OpenNote(sourceID);
    // The receiving note has no a.txt: the element itself is no reason to
    // rename it.
    KVNote target = NewNote();
    const std::string records = EmptyRecords() + rttest::AttachmentHotspot("a.txt", 0x00010009);
    // The item is created from raw bytes, so that the element arrives with its flag set and
    // without its file, as no insertion call has dealt with it.
    ASSERT_EQ(KVNOERROR, target.GetNoteBody()->CreateItem(KVString("Body"), TYPE_COMPOSITE, records.data(),
                                                          static_cast<uint32_t>(records.size()), 0,
                                                          KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    KVRichText text = Body(target);
    ASSERT_EQ(KVNOERROR,
              KVRTFixupReferences(text.GetRichTextBody(), nullptr, nullptr, source.GetNoteBody(), 0));
    EXPECT_TRUE(target.HasAttachment(KVString("a.txt")));
    KVRTAttachment element;
    ASSERT_EQ(KVNOERROR, text.GetAttachment(KVString("a.txt"), &element));
    EXPECT_EQ(9u, element.GetHotspotFlags());
    EXPECT_EQ("attached", Content(target, "a.txt"));
}

// Two elements from a copy must not share one file, so copying inside a note duplicates the file
// under a free name. The test goes through the container's look-up and creation, not the item's.
TEST_F(AttachNoteTest, ACopyWithinOneNoteGetsAFileOfItsOwn) {
    NOTEID id = NoteWith(kvtest::AttachmentRecords("a.txt"));
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
    KVRTAttachment element;
    ASSERT_EQ(KVNOERROR, top.GetAttachment(KVString("a.txt"), &element));
    KVRTCursor cursor;
    ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&cursor));
    KVRTAttachment copy;
    ASSERT_EQ(KVNOERROR, top.CreateAttachment(element, &cursor, &copy));
    EXPECT_EQ("a.tx1", Str(copy.GetAttachmentName()));
    EXPECT_EQ("attached", Content(note, "a.tx1"));
    EXPECT_EQ("attached", Content(note, "a.txt"));
    KVRTContainer none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.GetAttachment(KVString("a.txt"), &copy));
}

// Two elements name the same file. Deleting the first must leave the file for the second; deleting
// the last one removes it from the note.
TEST_F(AttachNoteTest, DeletingAnElementKeepsAFileAnotherElementShows) {
    NOTEID id = NoteWith(kvtest::AttachmentRecords("a.txt") + kvtest::AttachmentRecords("a.txt"));
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTAttachment first;
    ASSERT_EQ(KVNOERROR, rt.GetAttachment(KVString("a.txt"), &first));
    ASSERT_EQ(KVNOERROR, first.GetRTObjectBody()->DeleteThis());
    EXPECT_TRUE(note.HasAttachment(KVString("a.txt")));
    KVRTAttachment second;
    ASSERT_EQ(KVNOERROR, rt.GetAttachment(KVString("a.txt"), &second));
    // The look-up uses the same name as before and now gives the other element, so the deleted one
    // is no longer found.
    EXPECT_NE(first.GetBody(), second.GetBody());
    ASSERT_EQ(KVNOERROR, second.GetRTObjectBody()->DeleteThis());
    EXPECT_FALSE(note.HasAttachment(KVString("a.txt")));
    EXPECT_EQ(0, rt.HasAttachments());
    // A free element shows nothing: it is only closed.
    KVRTAttachment loose(KVString("/x/a.txt"), KVString("a.txt"));
    EXPECT_EQ(KVNOERROR, loose.GetRTObjectBody()->DeleteThis());
    EXPECT_TRUE(loose.GetRTObjectBody()->IsClosed());
}

// Replaces the file behind an existing element. The element keeps its attachment name, so look-ups
// still work, and takes its file name from the new path.
TEST_F(AttachNoteTest, AttachReplacesTheFileOnlyOnceTheNewOneIsStored) {
    NOTEID id = NoteWith(kvtest::AttachmentRecords("a.txt"));
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTAttachment element;
    ASSERT_EQ(KVNOERROR, rt.GetAttachment(KVString("a.txt"), &element));
    KVSetThrowAllErrors(0);
    // A file that cannot be attached leaves the old one in place.
    EXPECT_TRUE(KVIsError(element.Attach(KVString(DataDir().File("missing").c_str()), 1)));
    EXPECT_EQ("attached", Content(note, "a.txt"));
    ASSERT_EQ(KVNOERROR, element.Attach(KVString(WriteFile("new.txt", "replaced").c_str()), 1));
    EXPECT_EQ("replaced", Content(note, "a.txt"));
    EXPECT_EQ("a.txt", Str(element.GetAttachmentName()));
    EXPECT_EQ("new.txt", Str(element.GetFilename()));
    KVAttachmentArray all;
    ASSERT_EQ(KVNOERROR, note.GetAttachments(&all));
    // One attachment remains, so neither the replaced file nor one under an intermediate name is
    // left behind in the note.
    EXPECT_EQ(1u, all.GetCount());
    // Outside a note there is nothing to attach to.
    KVRTAttachment loose(KVString("/x/a.txt"), KVString("a.txt"));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, loose.Attach(KVString("/x/a.txt"), 1));
}

// The counter overwrites the end of the attachment name, so the length of the name limits how many
// variants there are: a one-character name has room for 1 to 9.
TEST_F(AttachNoteTest, NewNamesCountAtTheEndOfTheName) {
    KVNote note = NewNote();
    KVRTAttachment element(KVString("/x/q"), KVString("q"));
    KVString name;
    // The note has no attachment "q", yet the result is "1" and not "q". The method does not test
    // whether the current name is free, so a caller that wants to keep a free name must check that
    // first.
    ASSERT_EQ(KVNOERROR, element.GetAttachmentBody()->GetNewAttachmentName(note, name));
    EXPECT_EQ("1", Str(name));
    const std::string path = WriteFile("q", "q");
    // Occupies the names "1" to "9", so the next free counter is 10.
    for (int k = 1; k <= 9; ++k) {
        KVAttachment made;
        ASSERT_EQ(KVNOERROR, note.CreateAttachment(KVString(path.c_str()),
                                                   KVString(std::to_string(k).c_str()), 1, &made));
    }
    // Counter 10 needs two characters of a one-character name.
    KVSetThrowAllErrors(0);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, element.GetAttachmentBody()->GetNewAttachmentName(note, name));
    // The output string still holds the earlier result, so a failed call leaves it untouched.
    EXPECT_EQ("1", Str(name));
    KVString digits;
    KVRTAttachmentBody::ConvertToString(0, digits);
    // Zero gives no digits at all, unlike an ordinary number conversion; a caller cannot count on
    // receiving "0".
    EXPECT_EQ("", Str(digits));
    KVRTAttachmentBody::ConvertToString(120, digits);
    EXPECT_EQ("120", Str(digits));
}

} // namespace

namespace {
// The graphic is an object inside the element, made of the five icon records. The test goes
// through keeping, copying, removing and inserting it, and checks its position among the element's
// other records each time.
TEST_F(AttachElementTest, TheIconIsReadReplacedAndRemoved) {
    KVRTAttachment element(KVString("/tmp/in/report.doc"), KVString("report.doc"));
    const std::string made = Written(element.GetRTObjectBody());
    KVGraphic icon;
    ASSERT_EQ(KVNOERROR, element.GetGraphic(&icon));
    EXPECT_EQ(KVRTTYPE_GRAPHIC, icon.GetType());
    // The records from offset 16 to the end of the table: 28 + 38 + 526 + 774 + 102 = 1468 bytes.
    // Their lengths are all even, so no pad bytes come between them.
    EXPECT_EQ(Icon(16, KVRTATTACHMENT_ICON_SIZE - 16), Written(icon.GetRTObjectBody()));
    // Its own icon: nothing changes.
    ASSERT_EQ(KVNOERROR, element.SetGraphic(icon));
    EXPECT_EQ(made, Written(element.GetRTObjectBody()));

    // Another element's picture is copied in; that element keeps its own.
    KVRTAttachment other(KVString("/tmp/in/b.txt"), KVString("b.txt"));
    KVGraphic otherIcon;
    ASSERT_EQ(KVNOERROR, other.GetGraphic(&otherIcon));
    ASSERT_EQ(KVNOERROR, element.SetGraphic(otherIcon));
    KVGraphic now;
    ASSERT_EQ(KVNOERROR, element.GetGraphic(&now));
    // Different bodies show that a copy was inserted. If the graphic itself were moved over, the
    // other element would lose its icon.
    EXPECT_NE(now.GetRTObjectBody(), otherIcon.GetRTObjectBody());
    EXPECT_EQ(other.GetRTObjectBody(), otherIcon.GetRTObjectBody()->GetParentBody());
    // Both elements were made with the same built-in icon, so the bytes equal the original even
    // though the graphic was exchanged.
    EXPECT_EQ(made, Written(element.GetRTObjectBody()));

    // A null graphic removes the icon; removing it again changes nothing.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(KVNOERROR, element.SetGraphic(KVGraphic()));
        EXPECT_EQ((std::vector<uint16_t>{0xDD, 0xFFA9, 0xFF85, 0xAA, 0xDE}),
                  Signatures(Records(Written(element.GetRTObjectBody()))));
        // The handle starts out with a graphic in it, so the check for null below shows that a
        // failed look-up clears it.
        KVGraphic none(icon);
        EXPECT_EQ(KVWARN_NOT_FOUND, element.GetGraphic(&none));
        EXPECT_TRUE(none.IsNull());
    }
    // Without an icon a new picture goes before the display text, or before
    // the hotspot end record once the text is gone too.
    ASSERT_EQ(KVNOERROR, element.SetGraphic(otherIcon));
    // The element had its text but no icon; getting the original bytes back shows that the picture
    // went in front of the text record, where a new element has it.
    EXPECT_EQ(made, Written(element.GetRTObjectBody()));
    ASSERT_EQ(KVNOERROR, element.SetGraphic(KVGraphic()));
    ASSERT_EQ(KVNOERROR, element.SetDisplayText(KVString("")));
    ASSERT_EQ(KVNOERROR, element.SetGraphic(otherIcon));
    EXPECT_EQ((std::vector<uint16_t>{0xDD, 0xFFA9, 0x99, 0x95, 0x96, 0x97, 0x98, 0xAA, 0xDE}),
              Signatures(Records(Written(element.GetRTObjectBody()))));
}

// A new element's icon is the graphic the reader makes of it once saved:
// a bitmap of 32 by 32 at 8 bits, one segment, 256 colours, 4 patterns.
TEST_F(AttachNoteTest, ANewIconIsTheBitmapItReadsBackAs) {
    const NOTEID id = NoteWith(rttest::TextRun(0x0A000001, "x"));
    const std::string path = WriteFile("report.doc", "report");
    // Sums up an element's icon as width x height x bits, segment count/data size of the first
    // segment, colour count and pattern count. One string lets the new element and the reloaded
    // one be compared with the same expected value.
    auto bitmapOf = [](const KVRTAttachment &element) {
        KVGraphic icon;
        EXPECT_EQ(KVNOERROR, element.GetGraphic(&icon));
        EXPECT_EQ(KVGRAPHICTYPE_BITMAP, icon.GetGraphicType());
        KVBitmap bitmap;
        EXPECT_EQ(KVNOERROR, icon.GetBitmap(&bitmap));
        // Returning early avoids indexing a segment of a null bitmap. The result is spelled out as
        // std::string because both return statements of the lambda must have the same type.
        if (bitmap.IsNull())
            return std::string("no bitmap");
        KVBitmapColorTable colours;
        KVBitmapPatternTable patterns;
        EXPECT_EQ(KVNOERROR, bitmap.GetColorTable(&colours));
        EXPECT_EQ(KVNOERROR, bitmap.GetPatternTable(&patterns));
        return std::to_string(bitmap.GetWidth()) + "x" + std::to_string(bitmap.GetHeight()) + "x" +
               std::to_string(bitmap.GetBitsPerPixel()) + " " + std::to_string(bitmap.GetSegmentCount()) +
               "/" + std::to_string(bitmap[0].GetDataSize()) + " " + std::to_string(colours.GetCount()) +
               " " + std::to_string(patterns.GetCount());
    };
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVRTCursor end;
        ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&end));
        KVRTAttachment made;
        ASSERT_EQ(KVNOERROR, rt.CreateAttachment(KVString(path.c_str()), &end, &made));
        // The numbers match the icon records of a new element: 508 bytes follow the segment's
        // 18-byte fixed part, 768 bytes of colours are 256 entries of 3 bytes, and 96 bytes of
        // patterns are 4 entries of 24 bytes.
        EXPECT_EQ("32x32x8 1/508 256 4", bitmapOf(made));
        ASSERT_EQ(KVNOERROR, rt.Save());
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    KVNote note = OpenNote(id);
    KVRTAttachment read;
    // The icon is now built from stored records by the reader; the summary must be the same as
    // before saving, so code that uses the icon need not care where the element came from.
    ASSERT_EQ(KVNOERROR, Body(note).GetAttachment(KVString("report.doc"), &read));
    EXPECT_EQ("32x32x8 1/508 256 4", bitmapOf(read));
}

TEST_F(AttachElementTest, IconStatusesForNullPointersHandlesAndClosedGraphics) {
    KVSetThrowAllErrors(0);
    KVRTAttachment element(KVString("/tmp/in/report.doc"), KVString("report.doc"));
    const std::string made = Written(element.GetRTObjectBody());
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, element.GetGraphic(nullptr));
    KVGraphic icon;
    // The two methods differ on a null handle: GetGraphic returns a status, while SetGraphic
    // throws even though throwing on all errors is switched off.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRTAttachment().GetGraphic(&icon));
    EXPECT_THROW(KVRTAttachment().SetGraphic(icon), KVSTATUS);
    // A closed graphic cannot be copied: the element keeps its icon.
    KVRTAttachment other(KVString("/tmp/in/b.txt"), KVString("b.txt"));
    ASSERT_EQ(KVNOERROR, other.GetGraphic(&icon));
    ASSERT_EQ(KVNOERROR, icon.GetRTObjectBody()->Close());
    // The failure must come before the old icon is removed, otherwise the element would be left
    // without a picture; the comparison below checks this.
    EXPECT_EQ(KVERR_OBJECT_CLOSED, element.SetGraphic(icon));
    EXPECT_EQ(made, Written(element.GetRTObjectBody()));
}

TEST_F(AttachNoteTest, AnIconSetOnAStoredElementSavesAndReloadsEqual) {
    // A stored element without an icon, and one with two graphics.
    const std::string plain = kvtest::AttachmentRecords("a.txt");
    const std::string picture = Icon(16, KVRTATTACHMENT_ICON_SIZE - 16);
    // Offset 24 lies between the hotspot begin record and the text record, so the two pictures
    // stand one after the other in front of the caption.
    const std::string twice = plain.substr(0, 24) + picture + picture + plain.substr(24);
    for (const std::string &records : {plain, twice}) {
        NOTEID id = NoteWith(records);
        KVRTAttachment made(KVString("/tmp/in/x.bin"), KVString("x.bin"));
        KVGraphic icon;
        ASSERT_EQ(KVNOERROR, made.GetGraphic(&icon));
        {
            KVNote note = OpenNote(id);
            KVRichText rt = Body(note);
            KVRTAttachment element;
            ASSERT_EQ(KVNOERROR, rt.GetAttachment(KVString("a.txt"), &element));
            // One call has to cover both cases: it inserts a picture where there was none, and
            // where there were two it leaves a single one.
            ASSERT_EQ(KVNOERROR, element.SetGraphic(icon));
            ASSERT_EQ(KVNOERROR, rt.Save());
            ASSERT_EQ(KVNOERROR, note.Save());
        }
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVRTAttachment element;
        ASSERT_EQ(KVNOERROR, rt.GetAttachment(KVString("a.txt"), &element));
        KVGraphic read;
        ASSERT_EQ(KVNOERROR, element.GetGraphic(&read));
        // The icon handle belongs to a free element outside the note and is still readable here,
        // because the stored element received a copy of it.
        EXPECT_EQ(Written(icon.GetRTObjectBody()), Written(read.GetRTObjectBody()));
        const std::vector<Record> written = Records(Written(element.GetRTObjectBody()));
        // The same list holds for both inputs: one set of icon records, then the caption. A
        // leftover second graphic would show as extra records.
        EXPECT_EQ((std::vector<uint16_t>{0xFFA9, 0x99, 0x95, 0x96, 0x97, 0x98, 0xFF85, 0xAA}),
                  Signatures(written));
        EXPECT_EQ(" - a.txt", Str(element.GetDisplayText()));
    }
}
} // namespace

namespace {
// With text on both sides of the icon, replacing the caption must keep the record behind the icon
// and drop the one in front. Keeping simply the first text record would move the caption before
// the picture.
TEST_F(AttachNoteTest, TheCaptionKeptIsTheFirstTextAfterTheIcon) {
    // A text record before the icon and the caption after it.
    const std::string plain = kvtest::AttachmentRecords("a.txt");
    const std::string stored = plain.substr(0, 24) + rttest::TextRun(0x0A000001, "before") +
                               Icon(16, KVRTATTACHMENT_ICON_SIZE - 16) + plain.substr(24);
    NOTEID id = NoteWith(stored);
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTAttachment element;
    ASSERT_EQ(KVNOERROR, rt.GetAttachment(KVString("a.txt"), &element));
    // Reading joins text from both sides of the icon in stream order, even though just one of the
    // two records survives a replacement.
    EXPECT_EQ("before - a.txt", Str(element.GetDisplayText()));
    ASSERT_EQ(KVNOERROR, element.SetDisplayText(KVString("kept")));
    const std::vector<uint16_t> iconThenText = {0xFFA9, 0x99, 0x95, 0x96, 0x97, 0x98, 0xFF85, 0xAA};
    EXPECT_EQ(iconThenText, Signatures(Records(Written(element.GetRTObjectBody()))));
    EXPECT_EQ("kept", Str(element.GetDisplayText()));
    // A new caption goes right after the icon.
    ASSERT_EQ(KVNOERROR, element.SetDisplayText(KVString("")));
    ASSERT_EQ(KVNOERROR, element.SetDisplayText(KVString("new")));
    const std::vector<Record> written = Records(Written(element.GetRTObjectBody()));
    EXPECT_EQ(iconThenText, Signatures(written));
    // The element has no outer brackets, so the text record has index 6: hotspot begin at 0, icon
    // records at 1 to 5. "new" gives 8 + 3 = 11 bytes, hence the padding before comparing.
    EXPECT_EQ(rttest::TextRun(0x0A000001, "new"), rttest::Padded(written[6].bytes));
}
} // namespace
