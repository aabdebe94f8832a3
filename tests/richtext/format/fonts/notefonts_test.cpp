// The font table of a note: "$Fonts" opened as a font table, faces entered
// by font styles used in the note, the table written when the note is saved
// and read back after reopening; a rich-text item reaching its note's table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../../notes/notes_fixture.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/tables/kvrttabc.h"

namespace {

using notetest::NotesTest;
using notetest::RawItem;

// A stored "$Fonts" value (after the type word) holding the faces.
std::string FontsValue(const std::vector<CDFACE> &faces) {
    // The record length counts the six-byte header and 34 bytes for each face, so two faces give 6
    // + 68 = 74. Both the length and the count must agree with what is appended below, since a
    // reader checks the count against the bytes present.
    CDFONTTABLE header{SIG_CD_FONTTABLE, static_cast<WORD>(6 + 34 * faces.size()),
                       static_cast<WORD>(faces.size())};
    // The bytes are taken with an explicit size because the header and the faces hold zero bytes,
    // at which a plain C string would end.
    std::string data(reinterpret_cast<const char *>(&header), sizeof header);
    for (const CDFACE &face : faces)
        data.append(reinterpret_cast<const char *>(&face), sizeof face);
    return data;
}

// The face is zeroed first and at most 31 characters are copied, so the name keeps its terminator.
// The zeros after a short name matter too: the tests compare whole stored values byte for byte,
// and leftover stack bytes would make equal faces differ.
CDFACE Face(uint8_t id, uint8_t family, const char *name) {
    CDFACE face{};
    face.Face = id;
    face.Family = family;
    std::strncpy(face.Name, name, sizeof face.Name - 1);
    return face;
}

class NoteFontsTest : public NotesTest {};

TEST_F(NoteFontsTest, StoredTableIsReadAndRewritten) {
    NOTEID id =
        StoreNote(NOTE_CLASS_DOCUMENT,
                  {{"$Fonts", TYPE_COMPOSITE, FontsValue({Face(5, 0x20, "Arial"), Face(9, 0x10, "Times")})}});
    KVNote note = OpenNote(id);
    KVFontTable table;
    ASSERT_EQ(KVNOERROR, note.GetNoteBody()->GetFontTable(&table));
    ASSERT_EQ(2u, table.GetCount());
    EXPECT_STREQ("Times", table[1].Name);
    uint8_t face = 0;
    // The table holds ids 5 and 9, and the new face is expected to get 10, one past the highest
    // id, not 6 from the gap. Reusing a gap is not what callers may count on.
    ASSERT_EQ(KVNOERROR, table.AddFace(0x30, "Courier New", &face));
    EXPECT_EQ(10, face);
    // Saving the clean table item does nothing; after the change the note's
    // save replaces the item.
    ASSERT_EQ(KVNOERROR, note.Save());
    // The note's save has written the changed table and cleared its dirty mark, though the table
    // object was not saved directly.
    EXPECT_FALSE(table.IsDirty());
    // The note is closed before its items are read back, so the checks below see what was stored
    // and not the state of the open objects.
    note.Close();

    std::vector<RawItem> items = ReadNote(id);
    std::vector<RawItem> fonts = kvtest::ItemsNamed(items, "$Fonts");
    ASSERT_EQ(1u, fonts.size());
    // The stored faces are expected in order of entry, the two old ones untouched and the new one
    // last, with the header's length and count grown to match: 6 + 3 * 34 = 108 bytes.
    EXPECT_EQ(FontsValue({Face(5, 0x20, "Arial"), Face(9, 0x10, "Times"), Face(10, 0x30, "Courier New")}),
              fonts[0].data);

    KVNote again = OpenNote(id);
    KVFontTable reread;
    ASSERT_EQ(KVNOERROR, again.GetNoteBody()->GetFontTable(&reread));
    EXPECT_EQ(3u, reread.GetCount());
    // This table was read but not changed, so there is nothing to write and a save without a
    // target succeeds.
    EXPECT_EQ(KVNOERROR, reread.GetFontTableBody()->Save(nullptr));
}

TEST_F(NoteFontsTest, StoredTableOfTooManyFacesIsRefused) {
    // The value ends right after its header, so its 256 faces are missing as well. The expected
    // error shows that the limit on the count is tested before the count is compared with the size
    // of the value.
    CDFONTTABLE header{SIG_CD_FONTTABLE, 6, 256};
    NOTEID id =
        StoreNote(NOTE_CLASS_DOCUMENT,
                  {{"$Fonts", TYPE_COMPOSITE, std::string(reinterpret_cast<const char *>(&header), 6)}});
    KVNote note = OpenNote(id);
    KVFontTable table;
    // Opening the table succeeds even though its value is bad. The error comes out with the first
    // request for a face, so a caller has to check that status too.
    ASSERT_EQ(KVNOERROR, note.GetNoteBody()->GetFontTable(&table));
    CDFACE face{};
    EXPECT_EQ(KVERR_TOO_MANY_FONTS, table.GetCDFaceByPosition(0, &face));
    // A count the value cannot hold is corrupt.
    CDFONTTABLE lying{SIG_CD_FONTTABLE, 6, 3};
    NOTEID other =
        StoreNote(NOTE_CLASS_DOCUMENT,
                  {{"$Fonts", TYPE_COMPOSITE, std::string(reinterpret_cast<const char *>(&lying), 6)}});
    KVNote second = OpenNote(other);
    ASSERT_EQ(KVNOERROR, second.GetNoteBody()->GetFontTable(&table));
    // Three faces need 6 + 3 * 34 = 108 bytes and the value has 6. The count is within the limit,
    // so this time the size check answers.
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, table.GetCDFaceByPosition(0, &face));
}

TEST_F(NoteFontsTest, StylesEnterTheirFacesInTheNote) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", TYPE_TEXT, "fonts", ITEM_SUMMARY}});
    KVNote note = OpenNote(id);
    KVNoteBody *body = note.GetNoteBody();
    KVFontTable table;
    // A note without "$Fonts" gives a warning and not an error, and asking does not create a
    // table: the same answer is expected again after the standard style below.
    EXPECT_EQ(KVWARN_NOT_FOUND, body->GetFontTable(&table));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->GetFontTable(nullptr));

    // The low byte of a font id is its face, here 4, which is one of the standard faces. Such a
    // style needs no entry, so updating with it must succeed and still leave the note without a
    // table.
    KVFontStyle standard(0x0A000004, body);
    EXPECT_EQ(KVNOERROR, body->UpdateFontTable(&standard));
    EXPECT_EQ(KVWARN_NOT_FOUND, body->GetFontTable(&table));

    KVFontStyle first(2, 0x20, KVString("Gill Sans"), 1, 0);
    // The size is set before the update to show that entering a face replaces the face id in the
    // style and leaves the rest of the font id as it was.
    first.SetPointSize(14);
    ASSERT_EQ(KVNOERROR, body->UpdateFontTable(&first));
    // The ids below 5 belong to the standard faces, so the first named face of a new table gets 5.
    // The id is written back into the style that was passed in.
    EXPECT_EQ(5, first.GetFaceID());
    EXPECT_EQ(14u, first.GetPointSize());
    ASSERT_EQ(KVNOERROR, body->GetFontTable(&table));
    EXPECT_EQ(1u, table.GetCount());

    KVFontStyle second(2, 0x10, KVString("Palatino"), 0, 0);
    ASSERT_EQ(KVNOERROR, body->UpdateFontTable(&second));
    EXPECT_EQ(6, second.GetFaceID());
    // A separate style with the name and family of the first one must find the existing entry: it
    // gets 5 again, where a new entry would have got 7.
    KVFontStyle again(2, 0x20, KVString("Gill Sans"), 1, 0);
    ASSERT_EQ(KVNOERROR, body->UpdateFontTable(&again));
    EXPECT_EQ(5, again.GetFaceID());
    EXPECT_STREQ("Gill Sans", again.GetFaceName().GetTextPtr());

    KVFontStyle empty;
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, body->UpdateFontTable(nullptr));
    // A style that was made without any font is told apart from a null pointer, and each has its
    // own error.
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, body->UpdateFontTable(&empty));

    ASSERT_EQ(KVNOERROR, note.Save());
    note.Close();
    KVNote reopened = OpenNote(id);
    // The style is built from a bare font id and the reopened note's body. Its face byte is 6, the
    // id given to Palatino above, so the name can come from nowhere but the saved table.
    KVFontStyle read(0x0A000006, reopened.GetNoteBody());
    EXPECT_STREQ("Palatino", read.GetFaceName().GetTextPtr());
}

TEST_F(NoteFontsTest, RichTextReachesItsNotesTable) {
    const std::vector<uint8_t> &empty = KVEmptyRichTextRecords();
    NOTEID id =
        StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, std::string(empty.begin(), empty.end())}});
    KVNote note = OpenNote(id);
    KVItem item;
    ASSERT_EQ(KVNOERROR, note.GetNoteBody()->GetItem(KVString("Body"), &item));
    // The rich text is made from an item of the note, which is its way to the note's font table.
    // The free-standing one at the end of the test has no such way.
    KVRichText text(item);
    KVFontTable table;
    EXPECT_EQ(KVWARN_NOT_FOUND, KVRTGetFontTable(text.GetRichTextBody(), &table));

    KVFontStyle source(2, 0x20, KVString("Futura"), 0, 0);
    KVFontStyle output;
    // Without the face bit only the copy is made.
    ASSERT_EQ(KVNOERROR,
              KVRTAddCDFaceToFontTable(text.GetRichTextBody(), source, &output, KVSETFONTSTYLEFLAGS_SIZE));
    EXPECT_EQ(KVWARN_NOT_FOUND, KVRTGetFontTable(text.GetRichTextBody(), &table));
    ASSERT_EQ(KVNOERROR,
              KVRTAddCDFaceToFontTable(text.GetRichTextBody(), source, &output, KVSETFONTSTYLEFLAGS_ALL));
    EXPECT_EQ(5, output.GetFaceID());
    ASSERT_EQ(KVNOERROR, KVRTGetFontTable(text.GetRichTextBody(), &table));
    EXPECT_STREQ("Futura", table[0].Name);
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              KVRTAddCDFaceToFontTable(text.GetRichTextBody(), source, nullptr, KVSETFONTSTYLEFLAGS_ALL));

    // A style owned by an object of the rich text enters its face when set.
    KVRTContainer top;
    ASSERT_EQ(KVNOERROR, text.GetRTContainer(&top));
    // The run is placed in the rich text before the style is made for it, so that the style's
    // owner already belongs to the note's text when the face is set.
    KVRTObject run(new KVRTElementBody(0xFF85));
    ASSERT_EQ(KVNOERROR, top.AppendChild(run));
    KVFontStyle owned(new KVFontStyleBody(KVDEFAULTFONTID, nullptr, run.GetRTObjectBody(), nullptr));
    ASSERT_EQ(KVNOERROR,
              owned.SetFontStyle(KVFontStyle(2, 0x10, KVString("Bodoni"), 0, 0), KVSETFONTSTYLEFLAGS_ALL));
    // Futura took 5 above, so Bodoni gets the next id. The table handle fetched before this call
    // shows the new face without being fetched again.
    EXPECT_EQ(6, owned.GetFaceID());
    EXPECT_STREQ("Bodoni", table[1].Name);
    // The id inside the given face is 6, which Bodoni already has. It is not taken over: the name
    // is new to the table, so the face is entered under 7 and the style points there.
    CDFACE face = {6, 0x20, "Didot"};
    ASSERT_EQ(KVNOERROR, owned.SetCDFace(face));
    EXPECT_EQ(7, owned.GetFaceID());
    EXPECT_EQ(3u, table.GetCount());
    owned.GetFontStyleBody()->Close();

    // A free-standing rich text has no table and registers nothing.
    KVRichText free(new KVRichTextBody());
    EXPECT_EQ(KVWARN_NOT_FOUND, KVRTGetFontTable(free.GetRichTextBody(), &table));
    EXPECT_EQ(KVNOERROR,
              KVRTAddCDFaceToFontTable(free.GetRichTextBody(), source, &output, KVSETFONTSTYLEFLAGS_ALL));
    EXPECT_EQ(5, output.GetFaceID());
}

// Where a run's new named face is set: the run's own style, a run in a
// table cell, or a range of a cell through the cell's container handle.
enum class StyledBy { Run, RunInCell, CellRange };

// Runs the same edit once for each way of setting a face. The note and the rich text are members
// so that a failed assertion, which leaves the test body early, still has them released in
// TearDown.
class RunFaceTest : public NoteFontsTest, public ::testing::WithParamInterface<StyledBy> {
protected:
    // The rich text is released before its note, and both before the base class tears down.
    // Members are destroyed only after TearDown has run, so without these assignments they would
    // outlive what the base class takes away.
    void TearDown() override {
        rt_ = KVRichText();
        note_ = KVNote();
        NoteFontsTest::TearDown();
    }
    // The run of the item's text that holds text, found in document order.
    static KVStylizedText RunOf(KVRichText &rt, const char *text) {
        // The search starts at the top container and also reaches runs inside table cells, which
        // the RunInCell case depends on. The loop passes FindNext a copy of the current run
        // because the same variable receives the result.
        const KVRTBaseContainerBody *top = rt.GetRTContainer().GetRTBaseContainerBody();
        KVRTObject run;
        for (KVSTATUS s = top->FindFirst(KVRTTYPE_STYLIZEDTEXT, run); s == KVNOERROR;
             s = top->FindNext(KVRTObject(run), KVRTTYPE_STYLIZEDTEXT, run))
            if (KVRTGetRunString(run.GetRTObjectBody()) == text)
                return KVStylizedText(run);
        // ADD_FAILURE records the failure and goes on, since the fatal gtest macros cannot be used
        // in a function that returns a value.
        ADD_FAILURE() << "no run holds " << text;
        return KVStylizedText();
    }
    KVNote note_;
    KVRichText rt_;
};

TEST_P(RunFaceTest, ANamedFaceSetOnARunEntersTheNotesTableAndIsSaved) {
    const std::vector<uint8_t> &empty = KVEmptyRichTextRecords();
    NOTEID id =
        StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, std::string(empty.begin(), empty.end())}});
    note_ = OpenNote(id);
    KVItem item;
    ASSERT_EQ(KVNOERROR, note_.GetNoteBody()->GetItem(KVString("Body"), &item));
    rt_ = KVRichText(item);
    ASSERT_EQ(KVNOERROR, rt_.Append(KVString("top"), 0));
    KVTable table;
    ASSERT_EQ(KVNOERROR, rt_.CreateTable(1, 1, nullptr, &table));
    KVTableCell cell = table(0, 0);
    KVRTCursor at;
    ASSERT_EQ(KVNOERROR, cell.GetEndCursor(&at));
    ASSERT_EQ(KVNOERROR, cell.Insert(KVString("cell"), &at, 0));

    const KVFontStyle face(2, 0x20, KVString("Edit Face Two"), 0, 0);
    // The text names the run to be styled and later to be read back. The two cell cases share the
    // run "cell" and differ in how the face is set on it.
    const char *styled = GetParam() == StyledBy::Run ? "top" : "cell";
    if (GetParam() == StyledBy::CellRange) {
        // The two cursors span the whole content of the cell, so the range covers its one run
        // entirely and "cell" can still be found as a single run after reopening.
        KVRTCursor start, end;
        ASSERT_EQ(KVNOERROR, cell.GetCursor(&start));
        ASSERT_EQ(KVNOERROR, cell.GetEndCursor(&end));
        ASSERT_EQ(KVNOERROR, cell.SetFontStyle(start, end, face, KVSETFONTSTYLEFLAGS_ALL));
    } else {
        ASSERT_EQ(KVNOERROR, RunOf(rt_, styled).SetFontStyle(face));
    }
    KVFontTable fonts;
    ASSERT_EQ(KVNOERROR, KVRTGetFontTable(rt_.GetRichTextBody(), &fonts));
    // The note had no "$Fonts" before, so exactly one face shows that the edit entered the new
    // name and did so once.
    ASSERT_EQ(1u, fonts.GetCount());
    EXPECT_STREQ("Edit Face Two", fonts[0].Name);

    // The rich text first goes into its item, and then the note is written. In the other order the
    // note would be stored without the edit.
    ASSERT_EQ(KVNOERROR, rt_.Save("Body"));
    ASSERT_EQ(KVNOERROR, note_.Save());
    // Both handles are replaced before reading, so the name checked below comes from the stored
    // records and the stored table.
    rt_ = KVRichText();
    note_ = OpenNote(id);
    ASSERT_EQ(KVNOERROR, note_.GetNoteBody()->GetItem(KVString("Body"), &item));
    rt_ = KVRichText(item);
    KVFontStyle read;
    ASSERT_EQ(KVNOERROR, RunOf(rt_, styled).GetFontStyle(&read));
    EXPECT_STREQ("Edit Face Two", static_cast<const char *>(read.GetFaceName()));
}

INSTANTIATE_TEST_SUITE_P(Ways, RunFaceTest,
                         ::testing::Values(StyledBy::Run, StyledBy::RunInCell, StyledBy::CellRange));

TEST_F(NoteFontsTest, FixupCopiesTheSourceTableIntoANoteWithout) {
    const std::vector<uint8_t> &empty = KVEmptyRichTextRecords();
    const std::string body(empty.begin(), empty.end());
    // The ids 5 and 7 leave a gap on purpose. A receiving note without a table must get the value
    // unchanged, and renumbering Times to 6 would show in the byte comparison.
    const std::string fonts = FontsValue({Face(5, 0x20, "Arial"), Face(7, 0x10, "Times")});
    NOTEID sourceID = StoreNote(NOTE_CLASS_DOCUMENT, {{"$Fonts", TYPE_COMPOSITE, fonts}});
    NOTEID targetID = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, body}});
    // This note's id 5 is Mono while the source's 5 is Arial, so a plain copy of the table is not
    // possible here.
    NOTEID otherID =
        StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, body},
                                        {"$Fonts", TYPE_COMPOSITE, FontsValue({Face(5, 0x30, "Mono")})}});
    KVNote source = OpenNote(sourceID);
    KVFontTable sourceFonts;
    ASSERT_EQ(KVNOERROR, source.GetNoteBody()->GetFontTable(&sourceFonts));

    KVNote target = OpenNote(targetID);
    KVItem item;
    ASSERT_EQ(KVNOERROR, target.GetNoteBody()->GetItem(KVString("Body"), &item));
    KVRichText text(item);
    // Nothing given: nothing to do.
    EXPECT_EQ(KVNOERROR, KVRTFixupReferences(text.GetRichTextBody(), nullptr, nullptr, nullptr, 1));
    ASSERT_EQ(KVNOERROR, KVRTFixupReferences(text.GetRichTextBody(), sourceFonts.GetFontTableBody(), nullptr,
                                             nullptr, 1));
    ASSERT_EQ(KVNOERROR, target.Save());
    target.Close();
    std::vector<RawItem> copied = kvtest::ItemsNamed(ReadNote(targetID), "$Fonts");
    ASSERT_EQ(1u, copied.size());
    EXPECT_EQ(fonts, copied[0].data);

    // A note with a table of its own has its tree re-based, which builds it.
    KVNote other = OpenNote(otherID);
    ASSERT_EQ(KVNOERROR, other.GetNoteBody()->GetItem(KVString("Body"), &item));
    KVRichText otherText(item);
    EXPECT_EQ(KVNOERROR, KVRTFixupReferences(otherText.GetRichTextBody(), sourceFonts.GetFontTableBody(),
                                             nullptr, nullptr, 1));
    // Once the tree is built the fix-up is refused.
    EXPECT_TRUE(otherText.GetRichTextBody()->IsInitialized());
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED,
              KVRTFixupReferences(otherText.GetRichTextBody(), sourceFonts.GetFontTableBody(), nullptr,
                                  nullptr, 1));

    KVRichText free(new KVRichTextBody());
    EXPECT_EQ(
        KVERR_UNANTICIPATED_FUNCTION_CALLED,
        KVRTFixupReferences(free.GetRichTextBody(), sourceFonts.GetFontTableBody(), nullptr, nullptr, 1));
    // This form takes the source rich text in place of separate tables and refuses a null one,
    // whereas the longer form accepts nulls for the tables and the note.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, KVRTFixupReferences(free.GetRichTextBody(), nullptr));
}

// The rich text's own ResetFonts (KVRTResetFonts) is the same fix-up, with
// the font table and note of the source rich text.
TEST_F(NoteFontsTest, ResetFontsTakesTheSourceRichTextsTable) {
    const std::vector<uint8_t> &empty = KVEmptyRichTextRecords();
    const std::string body(empty.begin(), empty.end());
    const std::string fonts = FontsValue({Face(5, 0x20, "Arial"), Face(7, 0x10, "Times")});
    NOTEID sourceID =
        StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, body}, {"$Fonts", TYPE_COMPOSITE, fonts}});
    NOTEID targetID = StoreNote(NOTE_CLASS_DOCUMENT, {{"Body", TYPE_COMPOSITE, body}});
    KVNote source = OpenNote(sourceID);
    KVItem item;
    ASSERT_EQ(KVNOERROR, source.GetNoteBody()->GetItem(KVString("Body"), &item));
    KVRichText sourceText(item);
    KVNote target = OpenNote(targetID);
    ASSERT_EQ(KVNOERROR, target.GetNoteBody()->GetItem(KVString("Body"), &item));
    KVRichText text(item);
    // The call comes before anything reads the tree of the receiving text, because a fix-up is
    // refused once that tree has been built.
    ASSERT_EQ(KVNOERROR, KVRTResetFonts(text.GetRichTextBody(), sourceText.GetRichTextBody()));
    ASSERT_EQ(KVNOERROR, target.Save());
    target.Close();
    std::vector<RawItem> copied = kvtest::ItemsNamed(ReadNote(targetID), "$Fonts");
    ASSERT_EQ(1u, copied.size());
    // Equal bytes mean that the ids 5 and 7 were kept, so runs copied from the source would still
    // name the right faces without being changed.
    EXPECT_EQ(fonts, copied[0].data);
}

} // namespace
