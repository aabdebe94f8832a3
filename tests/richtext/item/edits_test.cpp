// Sequences of edits a user makes, through the public calls, each followed
// by a save and a fresh open of the note: the text, the characters and
// objects in document order and the font of every character are what the
// edits made, before the save and after it, and the tree read back writes
// exactly the bytes that were stored.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../../fuzz/richtext_shape.h"
#include "../../notes/notes_fixture.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/richtext/format/font.h"
#include "kvapi/richtext/hotspots/kvbutton.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/hotspots/kvurllnk.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvapi/richtext/tables/kvrttabl.h"
#include "kvapi/richtext/tables/kvsectio.h"

namespace {

using notetest::NotesTest;

using rtshape::Str;

// The characters and objects of a container in document order: runs give
// their text, objects their shape (richtext_shape.h).
void Shape(const KVRTContainer &container, std::string *out) {
    for (uint32_t i = 0; i < container.GetChildCount(); ++i) {
        KVRTObject child;
        // A failed ASSERT returns from this call alone, not from the calls around it, so an outer
        // level still goes on and adds its closing parenthesis.
        ASSERT_EQ(KVNOERROR, container.GetChild(i, &child));
        if (child.GetType() == KVRTTYPE_STYLIZEDTEXT) {
            KVString text;
            ASSERT_EQ(KVNOERROR, child.GetText(&text));
            *out += Str(text);
            // A run leaves no mark of its own, so "p0ijp" and "5" in two fonts give the same shape
            // as one run "p0ijp5". How the text is split shows in Read::fonts instead.
            continue;
        }
        bool opens = false;
        *out += rtshape::Token(child, &opens);
        if (!opens)
            continue;
        Shape(KVRTContainer(child), out);
        *out += ")";
    }
}

// A snapshot of one rich text, taken before the save and again from the reopened note. Text and
// shape are also held against the expected strings of the case; fonts are compared only between
// the two snapshots, and the stream only with the stored bytes.
struct Read {
    std::string text, shape;
    std::vector<std::pair<std::string, uint32_t>> fonts; // each run's text and font ID
    std::string stream;                                  // the records the tree writes
};

// Goes down into every container and lists the runs flat, in document order. The text is kept run
// by run, so the same characters split at another place compare as different even when the fonts
// agree.
void Runs(const KVRTContainer &container, Read *read) {
    for (uint32_t i = 0; i < container.GetChildCount(); ++i) {
        KVRTObject child;
        ASSERT_EQ(KVNOERROR, container.GetChild(i, &child));
        if (child.GetType() == KVRTTYPE_STYLIZEDTEXT) {
            KVStylizedText run(child);
            KVString text;
            KVFontStyle style;
            ASSERT_EQ(KVNOERROR, run.GetText(&text));
            ASSERT_EQ(KVNOERROR, run.GetFontStyle(&style));
            // Empty runs show no character, so one that appears or goes away in the save makes no
            // difference.
            if (!Str(text).empty())
                read->fonts.emplace_back(Str(text), style.GetFontID());
        } else if (child.IsType(KVRTTYPE_CONTAINER)) {
            Runs(KVRTContainer(child), read);
        }
    }
}

// Returns a value, so the checks are EXPECT: an ASSERT compiles only in a function returning void.
// After a failure the snapshot is still returned, perhaps incomplete.
Read ReadOf(KVRichText &rt) {
    Read read;
    KVString text;
    EXPECT_EQ(KVNOERROR, rt.GetText(&text));
    read.text = Str(text);
    Shape(rt.GetRTContainer(), &read.shape);
    Runs(rt.GetRTContainer(), &read);
    // One byte more than the value holds, so that a single read reaches the end and answers
    // KVWARN_END_OF_DATA.
    std::string all(rt.GetRichTextBody()->GetValueSize() + 1, '\0');
    uint32_t copied = 0;
    EXPECT_EQ(KVWARN_END_OF_DATA,
              rt.GetRichTextBody()->ReadStream(0, static_cast<uint32_t>(all.size()), &all[0], &copied));
    // Drops the spare byte, which would otherwise make the stream differ from the stored bytes.
    all.resize(copied);
    read.stream = all;
    return read;
}

// A cursor before the first occurrence of the text (case and accents
// counting), moved on by steps.
KVRTCursor At(KVRichText &rt, const char *text, uint32_t steps = 0) {
    KVRTCursor cursor;
    EXPECT_EQ(KVNOERROR, rt.GetCursor(&cursor));
    EXPECT_EQ(KVNOERROR, cursor.SetSearchOptions(KVRTSEARCH_ACCENT_SENSITIVE | KVRTSEARCH_CASE_SENSITIVE));
    EXPECT_EQ(KVNOERROR, cursor.GotoFirst(KVString(text))) << text;
    // With "link", no steps stand before "l", 1 step stands between "l" and "i", and 4 steps stand
    // after "k".
    for (uint32_t i = 0; i < steps; ++i)
        ++cursor;
    return cursor;
}

KVFontStyle Bold() {
    KVFontStyle bold;
    EXPECT_EQ(KVNOERROR, bold.SetAttributes(KVSETFONTSTYLEFLAGS_BOLD));
    return bold;
}

// "p0ijp5", its first five characters bold: cursors after "j" and after
// the bold "p", the end of the first run.
void ToRunEnd(KVRichText &rt, KVRTCursor *start, KVRTCursor *end) {
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("p0ijp5"), 0));
    KVRTCursor from = At(rt, "p0"), to = At(rt, "5");
    // The mask limits the change to bold. The text now lies in two runs, "p0ijp" and "5", so the
    // cursors handed back are looked up after this call and not before it.
    ASSERT_EQ(KVNOERROR, rt.SetFontStyle(from, to, Bold(), KVSETFONTSTYLEFLAGS_BOLD));
    *start = At(rt, "j", 1);
    *end = At(rt, "p5", 1);
}

struct EditCase {
    const char *what;
    // Returns nothing, so an ASSERT inside can end the edits early; the caller learns of it only
    // from the test's result.
    std::function<void(KVRichText &)> edits; // each call checked inside
    std::string text;                        // GetText, before the save and after it
    std::string shape;                       // characters and objects
};

std::vector<EditCase> Cases() {
    return {
        {"a button deleted with the range around it",
         [](KVRichText &rt) {
             ASSERT_EQ(KVNOERROR, rt.Append(KVString("ab"), 1));
             KVRTCursor at = At(rt, "b");
             KVButton button;
             ASSERT_EQ(KVNOERROR, rt.CreateButton(KVString("Press"), KVFormula(KVString("1")), &at, &button));
             // Looked up afresh, since the button now stands between the letters. Its label
             // "Press" holds neither "a" nor "b", so neither search can stop in it.
             KVRTCursor start = At(rt, "a", 1), end = At(rt, "b");
             ASSERT_EQ(KVNOERROR, rt.Delete(&start, &end));
         },
         "ab", "ab"},
        {"two paragraphs of a table cell copied after the table",
         [](KVRichText &rt) {
             ASSERT_EQ(KVNOERROR, rt.Append(KVString("ab"), 1));
             KVRTCursor end;
             ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&end));
             KVTable table;
             ASSERT_EQ(KVNOERROR, rt.CreateTable(1, 1, &end, &table));
             ASSERT_EQ(KVNOERROR, table(0, 0).Append(KVString("x\ny"), 1));
             // Both ends lie inside the cell, so the copy brings "x" and "y" without the table:
             // the shape ends in "xy" after T(C(xy)).
             KVRTCursor start = At(rt, "x"), stop = At(rt, "y", 1);
             KVRichText copy;
             ASSERT_EQ(KVNOERROR, rt.GetRichText(start, stop, &copy));
             ASSERT_EQ(KVNOERROR, rt.Append(copy));
         },
         "ab\nx\ny\nx\ny", "abT(C(xy))xy"},
        {"a section from the middle of a run to the end of it, a run of another font after it",
         [](KVRichText &rt) {
             KVRTCursor start, end;
             ToRunEnd(rt, &start, &end);
             KVSection section;
             // The end cursor stands where the bold run meets the plain one. The section must take
             // "p" alone and leave "5" behind it; its title appears in the shape but not in the
             // text.
             ASSERT_EQ(KVNOERROR, rt.CreateStringSection(KVString("Title"), &start, &end, &section));
         },
         "p0ij\n\np5", "p0ijS'Title'(p)5"},
        {"a URL link from the middle of a run to the end of it, a run of another font after it",
         [](KVRichText &rt) {
             KVRTCursor start, end;
             ToRunEnd(rt, &start, &end);
             KVURLLink link;
             // The same range as for the section, but a link adds no line breaks to the text.
             ASSERT_EQ(KVNOERROR, rt.CreateURLLink(KVString("http://a/"), &start, &end, &link));
         },
         "p0ijp5", "p0ijU'http://a/'(p)5"},
        {"a section around a URL link and nothing else",
         [](KVRichText &rt) {
             ASSERT_EQ(KVNOERROR, rt.Append(KVString("fv5zrnnpu1"), 0));
             KVRTCursor from = At(rt, "z"), to = At(rt, "u1");
             KVURLLink link;
             ASSERT_EQ(KVNOERROR, rt.CreateURLLink(KVString("http://a/"), &from, &to, &link));
             // Reached from the "5" before the link, not by searching for "z", which is the link's
             // own first character; a section starting within a link's text is refused.
             KVRTCursor start = At(rt, "5", 1), end = At(rt, "u1");
             KVSection section;
             ASSERT_EQ(KVNOERROR, rt.CreateStringSection(KVString("Title"), &start, &end, &section));
         },
         "fv5\n\nzrnnpu1", "fv5S'Title'(U'http://a/'(zrnnp))u1"},
    };
}

class RichTextEditsTest : public NotesTest {};

// A section is never made inside a hotspot: a range within a link's text
// is refused, and the rich text stays as it was.
TEST_F(RichTextEditsTest, ASectionInsideAHotspotIsRefused) {
    KVDocument doc;
    ASSERT_EQ(KVNOERROR, db_.CreateDocument(&doc));
    KVRichText rt;
    ASSERT_EQ(KVNOERROR, doc.CreateItem("Body", &rt, 0, KVITEMOPTION_REPLACE_SAME_NAME));
    ASSERT_EQ(KVNOERROR, rt.Append(KVString("ab link cd"), 0));
    KVRTCursor from = At(rt, "link"), to = At(rt, "link", 4);
    KVURLLink link;
    ASSERT_EQ(KVNOERROR, rt.CreateURLLink(KVString("http://a/"), &from, &to, &link));
    const Read before = ReadOf(rt);
    // The range is "in", strictly within the link's text.
    KVRTCursor start = At(rt, "link", 1), end = At(rt, "link", 3);
    KVSection section;
    EXPECT_EQ(KVERR_INVALID_HOT_REGION, rt.CreateStringSection(KVString("Title"), &start, &end, &section));
    EXPECT_TRUE(section.IsNull());
    const Read after = ReadOf(rt);
    EXPECT_EQ(before.shape, after.shape);
    EXPECT_EQ(before.text, after.text);
    // The comparisons above would also pass if both snapshots were wrong in the same way; the
    // written-out shape rules that out.
    EXPECT_EQ("ab U'http://a/'(link) cd", after.shape);
}

TEST_F(RichTextEditsTest, EditsSaveAndReadBackAsMade) {
    // A failed step ends its case only.
    for (const EditCase &c : Cases())
        [&] {
            SCOPED_TRACE(c.what);
            // Declared outside the block below, because the document and its rich text end with
            // that block and the note is then opened anew.
            Read made;
            NOTEID id = 0;
            {
                KVDocument doc;
                ASSERT_EQ(KVNOERROR, db_.CreateDocument(&doc));
                KVRichText rt;
                ASSERT_EQ(KVNOERROR, doc.CreateItem("Body", &rt, 0, KVITEMOPTION_REPLACE_SAME_NAME));
                const auto *result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
                // An ASSERT that fails in the edits returns from them only, so the count of
                // recorded results is compared around the call. Counting from here keeps a failure
                // in an earlier case from stopping this one.
                const int failures = result->total_part_count();
                c.edits(rt);
                if (result->total_part_count() != failures)
                    return; // an edit failed
                made = ReadOf(rt);
                EXPECT_EQ(c.text, made.text);
                EXPECT_EQ(c.shape, made.shape);
                // The rich text is saved before the document that holds it, and the ID is taken
                // once both have succeeded.
                ASSERT_EQ(KVNOERROR, rt.Save());
                ASSERT_EQ(KVNOERROR, doc.Save());
                id = doc.GetNoteID();
            }
            KVNote note = OpenNote(id);
            KVItem item;
            ASSERT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
            KVRichText again(item);
            const Read read = ReadOf(again);
            // Compared with what was read before the save, not with the case's strings, so a wrong
            // edit and a lossy save fail separately.
            EXPECT_EQ(made.text, read.text);
            EXPECT_EQ(made.shape, read.shape);
            EXPECT_EQ(made.fonts, read.fonts);
            // More than one raw item may carry the name "Body"; their data is joined in the order
            // ReadNote gives it.
            std::string stored;
            for (const kvtest::RawItem &raw : ReadNote(id))
                if (raw.name == "Body")
                    stored += raw.data;
            EXPECT_EQ(stored, read.stream) << "the tree read back writes the stored bytes";
        }();
}

} // namespace
