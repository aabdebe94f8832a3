// Rich text taken from another note re-based on the tables of the note that
// receives it: faces entered in its "$Fonts" and the runs pointed at them,
// links given entries of its links table, form fields refused where they
// may not go; links leaving a note carry their whole note link.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "../../../notes/notes_fixture.h"
#include "../../rtrecords.h"
#include "face_records.h"
#include "kvapi/notes/kvattach.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/item/kvrt.h"

namespace {

using notetest::NotesTest;
using notetest::RawItem;
using rttest::AttachmentHotspot;
using rttest::LinkGroup;
using rttest::LinksValue;
using rttest::Padded;
using rttest::TextRun;

using rttest::Bytes;
using rttest::Word;

using facetest::FaceNames;
using facetest::FontsValue;

// A note link whose bytes all hold the mark.
std::string NoteLink(char mark) {
    // Forty bytes is the size of one note link. Filling it with a single letter lets a test tell
    // from the stored table which link landed in which entry.
    return std::string(40, mark);
}
// A resource record naming a note by a links-table index.
std::string NoteResource(uint16_t index) {
    CDRESOURCE fixed{};
    fixed.Header.Signature = SIG_CD_RESOURCE;
    // The length includes the two-byte index that follows the fixed part, so the tests can read
    // the index back at sizeof(CDRESOURCE).
    fixed.Header.Length = static_cast<WORD>(sizeof fixed + 2);
    fixed.Type = 2;
    fixed.ResourceClass = 1;
    return Bytes(&fixed, sizeof fixed) + Word(index);
}
// The given records follow those of an empty rich text. The vector is copied by its range because
// the records contain zero bytes.
std::string Body(const std::string &records) {
    const std::vector<uint8_t> &empty = KVEmptyRichTextRecords();
    return std::string(empty.begin(), empty.end()) + records;
}

struct Record {
    // For records with a word length this keeps the 0xFF high byte, as in 0xFF85. For the other
    // two kinds it is the low byte alone, as in 0xA6.
    uint16_t signature;
    std::string bytes; // the whole record
};
std::vector<Record> Records(const std::string &d) {
    std::vector<Record> records;
    // Walks the records one after the other. The high byte of the first word tells the kind: 0 has
    // a four-byte length after it, 0xFF a two-byte length, and any other value is the length
    // itself. So A6 30 is a record of 48 bytes, and 85 FF 0D 00 is one of 13.
    for (size_t offset = 0; offset + 2 <= d.size();) {
        uint8_t low = static_cast<uint8_t>(d[offset]), high = static_cast<uint8_t>(d[offset + 1]);
        size_t header = high == 0 ? 6 : high == 0xFF ? 4 : 2;
        // Just the low 16 bits of a four-byte length are read, so the walk serves records of up to
        // 65535 bytes.
        size_t length = header == 2 ? high
                                    : static_cast<uint8_t>(d[offset + 2]) |
                                          static_cast<size_t>(static_cast<uint8_t>(d[offset + 3])) << 8;
        // A length shorter than its own header could leave the offset where it is and loop for
        // ever, and one past the end would cut the last record short, so both stop the test.
        if (length < header || offset + length > d.size())
            throw std::runtime_error("malformed record");
        records.push_back(
            {static_cast<uint16_t>(header == 4 ? 0xFF00 | low : low), d.substr(offset, length)});
        // Records start at even offsets. A text run of 13 bytes is followed by a pad byte, which
        // the walk skips and which is not part of the record's bytes.
        offset += length + (length % 2);
    }
    return records;
}
// The bytes are copied out because a value inside a record need not be aligned for its type. The
// caller makes sure that the string reaches past the value, as nothing is checked here.
uint16_t WordAt(const std::string &s, size_t at) {
    uint16_t w = 0;
    memcpy(&w, s.data() + at, 2);
    return w;
}
uint32_t DwordAt(const std::string &s, size_t at) {
    uint32_t d = 0;
    memcpy(&d, s.data() + at, 4);
    return d;
}

class RebaseTest : public NotesTest {
protected:
    // Hands out the body belonging to the rich text it has just put into *text, so the caller
    // keeps that object while using the pointer. It throws when the item is missing, since gtest's
    // fatal assertions need a void function.
    KVRichTextBody *BodyOf(KVNote &note, KVRichText *text) {
        KVItem item;
        if (note.GetNoteBody()->GetItem(KVString("Body"), &item) != KVNOERROR)
            throw std::runtime_error("no Body");
        *text = KVRichText(item);
        return text->GetRichTextBody();
    }
    // Reads the note from the database and not through open objects, so changes show up once the
    // note is saved. The first item of the name is returned, or an empty string when there is
    // none.
    std::string Stored(NOTEID id, const char *name) {
        std::vector<RawItem> items = kvtest::ItemsNamed(ReadNote(id), name);
        return items.empty() ? std::string() : items[0].data;
    }
};

TEST_F(RebaseTest, RunsTakeTheFacesOfTheirNamesInTheReceivingTable) {
    NOTEID sourceID = StoreNote(NOTE_CLASS_DOCUMENT,
                                {{"$Fonts", TYPE_COMPOSITE, FontsValue({{5, "Arial"}, {7, "Times"}})}});
    // A named style whose font is in face 7.
    std::string style(48, '\0');
    // The record is laid out by hand: signature and length in the first two bytes, the name from
    // offset 8 and the font id in the last four bytes, at 44. The check at the end of the test
    // reads the same offset.
    style[0] = static_cast<char>(0xA6);
    style[1] = 48;
    style[2] = 1; // the font follows
    style[6] = 1; // PAB ID 1
    style.replace(8, 5, "Quote");
    const uint32_t styleFont = 0x0B000007;
    style.replace(44, 4, Bytes(&styleFont, 4));
    // The receiving note holds records that still carry the source's face ids, as they would just
    // after a paste. Face 7 is unknown to its table, 5 means Mono there and not Arial, and 1 is a
    // standard face that means the same in both notes.
    const std::string records =
        style + TextRun(0x0C020007, "times") + TextRun(0x0A000005, "arial") + TextRun(0x0A010001, "plain");
    NOTEID targetID = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, Body(records)},
                                                      {"$Fonts", TYPE_COMPOSITE, FontsValue({{5, "Mono"}})}});
    KVNote source = OpenNote(sourceID);
    KVFontTable sourceFonts;
    ASSERT_EQ(KVNOERROR, source.GetNoteBody()->GetFontTable(&sourceFonts));
    KVNote target = OpenNote(targetID);
    KVRichText text;
    ASSERT_EQ(KVNOERROR, KVRTFixupReferences(BodyOf(target, &text), sourceFonts.GetFontTableBody(), nullptr,
                                             nullptr, 1));
    // The rich text is not saved on its own. Saving the note has to write both the changed runs
    // and the enlarged table.
    ASSERT_EQ(KVNOERROR, target.Save());
    target.Close();

    std::map<int, std::string> faces = FaceNames(Stored(targetID, "$Fonts"));
    EXPECT_EQ("Mono", faces[5]);
    std::map<std::string, uint32_t> fonts;
    // The fonts are gathered by the text of each run, which starts at offset 8 after the header
    // and the font id. Runs without text are passed over, as they would have no key.
    for (const Record &r : Records(Stored(targetID, "Body"))) {
        if (r.signature == 0xFF85 && r.bytes.size() > 8)
            fonts[r.bytes.substr(8)] = DwordAt(r.bytes, 4);
        if (r.signature == 0xA6)
            fonts["style"] = DwordAt(r.bytes, 44);
    }
    // The face ids themselves are not laid down. What counts is that an id leads to the right
    // name, and an id absent from the table yields an empty name here, which fails the comparison.
    EXPECT_EQ("Times", faces[fonts["style"] & 0xFF]);
    // The style's entry is taken out so that the count that follows covers the three runs alone.
    fonts.erase("style");
    ASSERT_EQ(3u, fonts.size());
    EXPECT_EQ("Times", faces[fonts["times"] & 0xFF]);
    EXPECT_EQ("Arial", faces[fonts["arial"] & 0xFF]);
    // Attributes, colour and size stay; standard faces are not touched.
    EXPECT_EQ(0x0C020000u, fonts["times"] & 0xFFFFFF00u);
    // The whole font id is compared, because a run in a standard face must come through without
    // any change.
    EXPECT_EQ(0x0A010001u, fonts["plain"]);
}

// An item copied from another note's rich text is re-based as it is made:
// its runs name the faces of their names in the receiving "$Fonts".
TEST_F(RebaseTest, AnItemCopiedFromAnotherNoteTakesTheReceivingFaces) {
    NOTEID sourceID = StoreNote(
        NOTE_CLASS_DOCUMENT,
        {{"$Fonts", TYPE_COMPOSITE, FontsValue({{5, "Arial"}, {7, "Times"}})},
         {"Body", TYPE_COMPOSITE, Body(TextRun(0x0C020007, "times") + TextRun(0x0A000005, "arial"))}});
    // The id 5 is in use in both tables under different names, so a run copied without re-basing
    // would turn from Arial into Mono.
    NOTEID targetID = StoreNote(NOTE_CLASS_DOCUMENT, {{"$Fonts", TYPE_COMPOSITE, FontsValue({{5, "Mono"}})}});
    KVNote source = OpenNote(sourceID);
    KVItem from;
    ASSERT_EQ(KVNOERROR, source.GetNoteBody()->GetItem(KVString("Body"), &from));
    KVNote target = OpenNote(targetID);
    // Creating the item from the other note's item is enough. No fix-up is called here, so the
    // faces must be entered and the runs changed within this call.
    ASSERT_EQ(KVNOERROR, target.GetNoteBody()->CreateItem(KVString("Copy"), from, 0,
                                                          KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    ASSERT_EQ(KVNOERROR, target.Save());
    target.Close();

    std::map<int, std::string> faces = FaceNames(Stored(targetID, "$Fonts"));
    EXPECT_EQ("Mono", faces[5]);
    std::map<std::string, uint32_t> fonts;
    for (const Record &r : Records(Stored(targetID, "Copy")))
        if (r.signature == 0xFF85 && r.bytes.size() > 8)
            fonts[r.bytes.substr(8)] = DwordAt(r.bytes, 4);
    // The count is checked first, because looking up a run that is missing from the map would
    // quietly give font 0.
    ASSERT_EQ(2u, fonts.size());
    EXPECT_EQ("Times", faces[fonts["times"] & 0xFF]);
    EXPECT_EQ("Arial", faces[fonts["arial"] & 0xFF]);
}

TEST_F(RebaseTest, LinksTakeNewEntriesOfTheReceivingTable) {
    NOTEID sourceID =
        StoreNote(NOTE_CLASS_DOCUMENT,
                  {{"$Links", DATATYPE_NOTELINK_LIST, LinksValue({NoteLink('a'), NoteLink('b')})}});
    // The source indexes 0, 1 and 1 are all valid in the receiving table too, but there they mean
    // x and y. Without re-basing, the links would still work and lead to the wrong notes.
    const std::string records = LinkGroup(0, "first") + LinkGroup(1, "second") + NoteResource(1);
    NOTEID targetID = StoreNote(
        NOTE_CLASS_DOCUMENT,
        {{"Body", TYPE_COMPOSITE, Body(records)},
         {"$Links", DATATYPE_NOTELINK_LIST, LinksValue({NoteLink('x'), NoteLink('y'), NoteLink('z')})}});
    KVNote source = OpenNote(sourceID);
    KVNote target = OpenNote(targetID);
    KVRichText text;
    // The table of the source's links and the source note are both passed. The links are looked up
    // in the former by the old index and appended to the table of the receiving note.
    ASSERT_EQ(KVNOERROR, KVRTFixupReferences(BodyOf(target, &text), nullptr,
                                             source.GetNoteBody()->GetLinksBody(), source.GetNoteBody(), 1));
    ASSERT_EQ(KVNOERROR, target.Save());
    target.Close();

    // The entry b appears twice because the link and the resource record each get an entry of
    // their own. References to the same link are not merged, and the old entries x, y and z keep
    // their indexes.
    EXPECT_EQ(LinksValue(
                  {NoteLink('x'), NoteLink('y'), NoteLink('z'), NoteLink('a'), NoteLink('b'), NoteLink('b')}),
              Stored(targetID, "$Links"));
    std::vector<uint16_t> ids, brackets;
    std::vector<std::string> texts;
    uint16_t resourceIndex = 0;
    for (const Record &r : Records(Stored(targetID, "Body"))) {
        // A link record has its table index at offset 4 and its text from offset 6. The begin and
        // end records around it name at offset 4 the signature of what they enclose.
        if (r.signature == 0xFF91) {
            ids.push_back(WordAt(r.bytes, 4));
            texts.push_back(r.bytes.substr(6));
        } else if (r.signature == 0xDD || r.signature == 0xDE) {
            brackets.push_back(WordAt(r.bytes, 4));
        } else if (r.signature == SIG_CD_RESOURCE) {
            resourceIndex = WordAt(r.bytes, sizeof(CDRESOURCE));
        }
    }
    // Three entries were there before, so the indexes 0 and 1 become 3 and 4, and the resource
    // record then gets 5.
    EXPECT_EQ((std::vector<uint16_t>{3, 4}), ids);
    // The lengths are given so that the closing zeros are compared as well: changing the index
    // must leave the rest of the record as it was.
    EXPECT_EQ((std::vector<std::string>{std::string("first\0\0\0", 8), std::string("second\0\0\0", 9)}),
              texts);
    // Two links with a begin and an end record each make four entries. All of them still name the
    // indexed form, because the links stay within notes.
    EXPECT_EQ((std::vector<uint16_t>{0xFF91, 0xFF91, 0xFF91, 0xFF91}), brackets);
    EXPECT_EQ(5, resourceIndex);
}

TEST_F(RebaseTest, LinksOutsideTheSourceTableOrWithoutOneAreNotRebased) {
    NOTEID sourceID =
        StoreNote(NOTE_CLASS_DOCUMENT, {{"$Links", DATATYPE_NOTELINK_LIST, LinksValue({NoteLink('a')})}});
    NOTEID plainID = StoreNote(NOTE_CLASS_DOCUMENT, {{"Note", DATATYPE_TEXT, "no tables"}});
    const std::string ownLinks = LinksValue({NoteLink('x')});
    // The source table has one entry, so index 4 points past its end. The index is checked against
    // the source's table, since that is where the link has to be found.
    NOTEID pastID = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, Body(LinkGroup(4, "far"))},
                                                    {"$Links", DATATYPE_NOTELINK_LIST, ownLinks}});
    NOTEID keptID = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, Body(LinkGroup(0, "own"))},
                                                    {"$Links", DATATYPE_NOTELINK_LIST, ownLinks}});
    KVNote source = OpenNote(sourceID);
    KVNote plain = OpenNote(plainID);
    KVRichText text;
    KVNote past = OpenNote(pastID);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, KVRTFixupReferences(BodyOf(past, &text), nullptr,
                                                           source.GetNoteBody()->GetLinksBody(), nullptr, 1));
    // A source without a links table leaves the link and the table alone.
    KVNote kept = OpenNote(keptID);
    // No links table is passed and the source note has none, so there is nothing the index could
    // be looked up in. This counts as success, unlike an index outside an existing table.
    ASSERT_EQ(KVNOERROR, KVRTFixupReferences(BodyOf(kept, &text), nullptr, nullptr, plain.GetNoteBody(), 1));
    ASSERT_EQ(KVNOERROR, kept.Save());
    kept.Close();
    EXPECT_EQ(ownLinks, Stored(keptID, "$Links"));
    // The whole group is searched for byte for byte, so its index is still 0 and its bracket
    // records are unchanged.
    EXPECT_NE(std::string::npos, Stored(keptID, "Body").find(LinkGroup(0, "own")));
}

TEST_F(RebaseTest, FieldsGoOnlyWhereTheyMay) {
    // A field record of the smallest size used here: signature, length 8 and two empty words,
    // which adds up to exactly eight bytes.
    std::string field = Word(0xFF8A) + Word(8) + Word(0) + Word(0);
    // Each case gives a kind of note, the records put into it and the expected status. The first
    // two hold the same field and are refused for different reasons, so the class of the note and
    // its flags both count.
    struct Case {
        WORD noteClass;
        const char *flags; // design letters, or null
        std::string records;
        KVSTATUS expected;
    } cases[] = {
        {NOTE_CLASS_DOCUMENT, nullptr, field, KVERR_NOT_FORM_NOTE},
        {NOTE_CLASS_FORM, "W", field, KVERR_CANNOT_INSERT_INTO_PAGE},
        {NOTE_CLASS_FIELD, nullptr, field, KVNOERROR},
        // Rich text without fields goes anywhere.
        {NOTE_CLASS_DOCUMENT, nullptr, TextRun(0x0A000001, "text"), KVNOERROR},
        {NOTE_CLASS_FORM, "W", TextRun(0x0A000001, "text"), KVNOERROR},
    };
    NOTEID sourceID = StoreNote(NOTE_CLASS_DOCUMENT, {{"Note", DATATYPE_TEXT, "source"}});
    KVNote source = OpenNote(sourceID);
    for (const Case &c : cases) {
        std::vector<RawItem> items = {{"Body", TYPE_COMPOSITE, Body(c.records)}};
        // The flags item is added just for the cases that have letters, so the others test a note
        // without such an item.
        if (c.flags != nullptr)
            items.push_back({"$Flags", DATATYPE_TEXT, c.flags});
        // Each call works on a newly stored note. A fix-up builds the tree of its rich text, and a
        // second one on the same text would be refused for that reason and not for the field.
        KVNote target = OpenNote(StoreNote(c.noteClass, items));
        KVRichText text;
        EXPECT_EQ(c.expected,
                  KVRTFixupReferences(BodyOf(target, &text), nullptr, nullptr, source.GetNoteBody(), 1))
            << "class " << c.noteClass;
        // Without a source note nothing is registered, so nothing is refused.
        KVNote again = OpenNote(StoreNote(c.noteClass, items));
        EXPECT_EQ(KVNOERROR, KVRTFixupReferences(BodyOf(again, &text), nullptr, nullptr, nullptr, 1));
    }
}

TEST_F(RebaseTest, ALinkLeavingItsNoteCarriesItsNoteLinkAndArrivesAsAnEntry) {
    // The link has index 1, so the note link that travels with it must be b. With index 0, a
    // conversion that took the first entry regardless would pass.
    NOTEID fromID =
        StoreNote(NOTE_CLASS_DOCUMENT,
                  {{"Body", TYPE_COMPOSITE, Body(LinkGroup(1, "go"))},
                   {"$Links", DATATYPE_NOTELINK_LIST, LinksValue({NoteLink('a'), NoteLink('b')})}});
    NOTEID toID = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, Body("")}});
    KVNote from = OpenNote(fromID);
    KVRichText text;
    KVRichTextBody *body = BodyOf(from, &text);
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, text.GetRTContainer(&top));
    // The bracketed link record is read as a link (type 38 and below).
    KVRTObject group;
    ASSERT_EQ(KVNOERROR, top.FindLast(38, &group));
    // The same link object is looked at after each conversion below, so the checks also show that
    // it is changed in place and not replaced by another object.
    KVRTBaseContainerBody *link = group.GetRTBaseContainerBody();
    ASSERT_EQ(0xFF91, link->GetCDSignature());

    // A copy belongs to no item: its link carries the note link itself,
    // and the original stays as it was.
    KVRTObject copy;
    ASSERT_EQ(KVNOERROR, copy.Copy(group));
    EXPECT_EQ(0xFF92, copy.GetRTObjectBody()->GetCDSignature());
    EXPECT_EQ(0xFF91, link->GetCDSignature());

    // Out of the note: the export form with the whole note link.
    ASSERT_EQ(KVNOERROR, top.GetRTObjectBody()->ConvertLinks(KVRichText(body), KVRichText()));
    ASSERT_EQ(0xFF92, link->GetCDSignature());
    // The record is taken with its full size because it contains zero bytes. In the exported form
    // the 40 bytes of the note link start at offset 4 and the text follows at 44.
    std::string record(reinterpret_cast<const char *>(link->GetBytes()), link->GetRecordSize());
    EXPECT_EQ(NoteLink('b'), record.substr(4, 40));
    EXPECT_EQ(std::string("go\0\0\0", 5), record.substr(44, 5));
    // The bracket records name the signature of the link they enclose, so they have to change
    // together with it. Otherwise a reader would look for a link form that is no longer there.
    EXPECT_EQ(0xFF92, link->GetBeginRecord()->GetBeginEndCDSignature());
    EXPECT_EQ(0xFF92, link->GetEndRecord()->GetBeginEndCDSignature());
    // Left alone by a move between two rich texts outside notes.
    ASSERT_EQ(KVNOERROR, link->ConvertLinks(KVRichText(), KVRichText()));
    EXPECT_EQ(0xFF92, link->GetCDSignature());

    // Into another note: a new entry of its (new) links table.
    KVNote to = OpenNote(toID);
    KVRichText target;
    BodyOf(to, &target);
    ASSERT_EQ(KVNOERROR, link->ConvertLinks(KVRichText(), target));
    ASSERT_EQ(0xFF91, link->GetCDSignature());
    // The receiving note had no links table, so the link becomes the first entry of a new one and
    // its index is 0, not the 1 it had in its old note.
    EXPECT_EQ(0, WordAt(std::string(reinterpret_cast<const char *>(link->GetBytes()), 6), 4));
    ASSERT_NE(nullptr, to.GetNoteBody()->GetLinksBody());
    EXPECT_EQ(0xFF91, link->GetBeginRecord()->GetBeginEndCDSignature());
    ASSERT_EQ(KVNOERROR, to.Save());
    to.Close();
    // Just the link that was moved is stored. The source's other entry, a, does not come along.
    EXPECT_EQ(LinksValue({NoteLink('b')}), Stored(toID, "$Links"));
}

TEST_F(RebaseTest, AttachmentsShownGoAlongUnderAFreeName) {
    const std::string path = DataDir().File("report.doc");
    std::ofstream(path) << "the report";
    KVNote source = NewNote();
    KVAttachment attachment;
    ASSERT_EQ(KVNOERROR,
              source.GetNoteBody()->CreateAttachment(KVString(path.c_str()), 1, KVString(), 0, &attachment));
    // The source gets an empty body so that a rich text can be made from it. The fix-up is given
    // that rich text and has to find the attachment through its note.
    ASSERT_EQ(KVNOERROR,
              source.GetNoteBody()->CreateItem(KVString("Body"), TYPE_COMPOSITE, Body("").data(),
                                               Body("").size(), 0, KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    KVRichText sourceText;
    BodyOf(source, &sourceText);

    // The receiving note has an attachment of that name already.
    KVNote target = NewNote();
    // Both notes attach a file under the same name, which forces the copy to be renamed.
    ASSERT_EQ(KVNOERROR,
              target.GetNoteBody()->CreateAttachment(KVString(path.c_str()), 1, KVString(), 0, &attachment));
    const std::string records = AttachmentHotspot("report.doc", 0x00010009);
    ASSERT_EQ(KVNOERROR, target.GetNoteBody()->CreateItem(KVString("Body"), TYPE_COMPOSITE,
                                                          Body(records).data(), Body(records).size(), 0,
                                                          KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    KVRichText text;
    ASSERT_EQ(KVNOERROR, KVRTFixupReferences(BodyOf(target, &text), sourceText.GetRichTextBody()));
    // The name report.doc is taken, so the copy gets a digit in place of the last character of its
    // name.
    EXPECT_NE(nullptr, target.GetNoteBody()->FindAttachment(KVString("report.do1")));
    ASSERT_EQ(KVNOERROR, target.Save());
    // The id is read between saving and closing: a new note gets its id when it is stored, and the
    // handle is needed to ask for it.
    NOTEID id = target.GetNoteID();
    target.Close();
    bool seen = false;
    for (const Record &r : Records(Stored(id, "Body")))
        if (r.signature == SIG_CD_V4HOTSPOTBEGIN) {
            seen = true;
            // The hotspot was made with 0x00010009, and the value expected here is that one
            // without the bit 0x00010000.
            EXPECT_EQ(9u, DwordAt(r.bytes, 6));
            // Two names follow the fixed part, each with its closing zero, 11 + 11 = 22 bytes. The
            // first must be the new name, to match the attachment, while the second keeps the name
            // that was there before.
            EXPECT_EQ(std::string("report.do1\0report.doc\0", 22), r.bytes.substr(12));
        }
    // The checks above sit inside a loop and a condition, so without this one a body that lost its
    // hotspot would pass.
    EXPECT_TRUE(seen);
    // One item is the receiving note's own attachment and the other is the copy.
    EXPECT_EQ(2u, kvtest::ItemsNamed(ReadNote(id), "$FILE").size());

    // With the skip flag nothing is copied; into a free rich text nothing
    // can be.
    KVNote skipped = NewNote();
    ASSERT_EQ(KVNOERROR, skipped.GetNoteBody()->CreateItem(KVString("Body"), TYPE_COMPOSITE,
                                                           Body(records).data(), Body(records).size(), 0,
                                                           KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    ASSERT_EQ(KVNOERROR,
              KVRTFixupReferences(BodyOf(skipped, &text), nullptr, nullptr, source.GetNoteBody(), 1));
    // This note has no attachment yet, so a copy would have kept its name and would be found under
    // it.
    EXPECT_EQ(nullptr, skipped.GetNoteBody()->FindAttachment(KVString("report.doc")));
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, text.GetRTContainer(&top));
    EXPECT_EQ(KVERR_ATTACHMENT_MUST_HAVE_NOTE,
              top.GetRTObjectBody()->CopyEmbeddedObjects(source.GetNoteBody(), KVRichText()));
}

TEST_F(RebaseTest, ATextRecordKeptRawTakesItsFaceFromTheTableItWasReadWith) {
    NOTEID fromID = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, Body("")},
                                                    {"$Fonts", TYPE_COMPOSITE, FontsValue({{7, "Times"}})}});
    NOTEID toID = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, Body("")},
                                                  {"$Fonts", TYPE_COMPOSITE, FontsValue({{5, "Mono"}})}});
    // Both notes stay open together, since the reset looks up names in one table and enters them
    // in the other.
    KVNote from = OpenNote(fromID), to = OpenNote(toID);
    KVRichText fromText, toText;
    BodyOf(from, &fromText);
    BodyOf(to, &toText);
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, fromText.GetRTContainer(&top));
    const std::string record = TextRun(0x0A010007, "raw!");
    KVRTObject raw(new KVRTElementBody(0xFF85));
    // The record is written as it stands, header included, into a plain element and not a run
    // object. The reset therefore has to change the font id within the bytes.
    ASSERT_EQ(KVNOERROR,
              raw.GetRTObjectBody()->Write(static_cast<uint32_t>(record.size()), record.data(), 0, 0));
    // Placing the element in the first text ties its face id 7 to that note's table, where it
    // means Times. The reset goes from the container down to its children and so reaches it.
    ASSERT_EQ(KVNOERROR, top.AppendChild(raw));

    // The method is called on the content to be changed and is given the text that will receive
    // it, whereas KVRTResetFonts is given the receiving text and the source.
    ASSERT_EQ(KVNOERROR, top.GetRTObjectBody()->ResetFonts(toText));
    // The font id is in bytes 4 to 7, right after the header, so the first eight bytes of the
    // record are enough.
    const uint32_t font =
        DwordAt(std::string(reinterpret_cast<const char *>(raw.GetRTObjectBody()->GetBytes()), 8), 4);
    EXPECT_EQ(0x0A010000u, font & 0xFFFFFF00u);
    KVFontTable table;
    ASSERT_EQ(KVNOERROR, to.GetNoteBody()->GetFontTable(&table));
    bool named = false;
    // The id and the name must match in the same entry. Finding Times somewhere in the table would
    // not show that the record points at it.
    for (uint32_t i = 0; i < table.GetCount(); ++i)
        named = named || (table[i].Face == (font & 0xFF) && std::string(table[i].Name) == "Times");
    EXPECT_TRUE(named);
    // Into rich text outside a note nothing changes.
    EXPECT_EQ(KVNOERROR, top.GetRTObjectBody()->ResetFonts(KVRichText()));
}

} // namespace
