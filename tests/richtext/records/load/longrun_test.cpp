// Text records longer than a saved segment, or in the long form, are read
// whole as runs that each fit a segment, and a run's records are saved in
// one segment, where the reader finds them together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folio/cdtext.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/model/kvrttext.h"
#include "load_fixture.h"

namespace {

using loadtest::Begin;
using loadtest::End;
using loadtest::ExtendedFont;
using loadtest::LongRun;
using loadtest::RichTextLoadTest;
using loadtest::Text;
using loadtest::Word;
using loadtest::WordRun;

// The runs of a tree in document order.
void CollectRuns(const KVRTObjectBody *body, std::vector<const KVStylizedTextBody *> *runs) {
    if (const auto *run = dynamic_cast<const KVStylizedTextBody *>(body)) {
        runs->push_back(run);
        return;
    }
    if (!body->IsBaseContainer())
        return;
    const auto *container = static_cast<const KVRTBaseContainerBody *>(body);
    for (uint32_t i = 0; i < container->GetChildCount(); ++i)
        CollectRuns(container->GetChild(i), runs);
}

// The text of the rich text and the full font ID of each of its runs.
struct Read {
    std::string text;
    std::vector<uint32_t> fonts;
};

Read ReadBack(KVRichText &rt) {
    Read read;
    KVString text;
    EXPECT_EQ(KVNOERROR, rt.GetText(&text));
    read.text.assign(text.GetTextPtr(), text.GetByteCount());
    std::vector<const KVStylizedTextBody *> runs;
    CollectRuns(rt.GetRTContainer().GetRTObjectBody(), &runs);
    for (const KVStylizedTextBody *run : runs) {
        EXPECT_LE(run->GetByteCount(), KVRT_MAX_RUN_TEXT);
        read.fonts.push_back(run->GetStyleFontID());
    }
    return read;
}

TEST_F(RichTextLoadTest, LongRunsAreReadWholeAndSavedAsRunsThatFit) {
    const uint32_t font = 0x0C020102;     // face 2, bold, colour 2, 12 point
    const uint32_t extended = 0x0C028102; // the same with an extended attribute
    const std::string color =
        std::string("\xD2\x08", 2) + Word(0x0001) + "\x10\x20\x30" + std::string(1, '\0');
    struct Case {
        const char *what;
        std::vector<std::string> records;
        std::string text;
        std::vector<uint32_t> fonts; // each run's full font ID once read
    } cases[] = {
        {"a long-form run of 65,000 bytes", {LongRun(font, Text(65000))}, Text(65000), {font, font}},
        {"a word-form run above a segment", {WordRun(font, Text(50001))}, Text(50001), {font, font}},
        {"a short long-form run", {LongRun(font, Text(100))}, Text(100), {font}},
        {"an empty long-form run", {LongRun(font, "")}, "", {font}},
        {"with its extended-font record",
         {ExtendedFont(extended), LongRun(font, Text(45000))},
         Text(45000),
         {extended, extended}},
        // A record of another font is not the run's: it stays raw before it.
        {"after an extended-font record of another font",
         {ExtendedFont(extended), LongRun(0x0A000001, Text(100))},
         Text(100),
         {0x0A000001}},
        {"in a text group with its extended-font record",
         {Begin(), ExtendedFont(extended), LongRun(font, Text(100)), End()},
         Text(100),
         {extended}},
        {"in a group with its colour",
         {Begin(), WordRun(font, Text(41000)), color, End()},
         Text(41000),
         {font, font}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NOTEID id = StoreBody(c.records);
        {
            KVNote note = OpenNote(id);
            KVRichText rt = Body(note);
            const Read read = ReadBack(rt);
            EXPECT_EQ(c.text, read.text);
            EXPECT_EQ(c.fonts, read.fonts);
            EXPECT_FALSE(rt.IsDirty()); // read, not changed: the item stays as stored until saved
            ASSERT_EQ(KVNOERROR, rt.Save("Body"));
            ASSERT_EQ(KVNOERROR, note.Save());
        }
        for (const std::string &segment : StoredSegments(id))
            EXPECT_LE(segment.size(), CD_MAX_SEGMENT_SIZE - 2);
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        const Read again = ReadBack(rt);
        EXPECT_EQ(c.text, again.text);
        EXPECT_EQ(c.fonts, again.fonts);
    }
}

// A long-form run is read into a record of its own, but nothing else about
// it changed: saved, it keeps the font ID it was stored with, also one that
// names an extended-font record the run was stored without, and gains no
// such record.
TEST_F(RichTextLoadTest, ALongFormRunSavedKeepsItsFontIDAsStored) {
    const uint32_t extended = 0x0C02FF02; // the extended bit, every attribute bit, no record
    NOTEID id = StoreBody({LongRun(extended, Text(100))});
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        rt.GetRTContainer();
        ASSERT_EQ(KVNOERROR, rt.Save("Body"));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    const std::vector<std::string> segments = StoredSegments(id);
    ASSERT_EQ(1u, segments.size());
    const std::string run = WordRun(extended, Text(100));
    EXPECT_NE(std::string::npos, segments[0].find(run)) << "the run in the word form, its font ID as stored";
    EXPECT_LE(segments[0].size(), run.size() + 2) << "nothing added beside it";
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    EXPECT_EQ(std::vector<uint32_t>{extended}, ReadBack(rt).fonts);
}

TEST_F(RichTextLoadTest, ARunsRecordsAreSavedInOneSegment) {
    // The run and its extended-font record fill the end of a segment
    // together: saved, they move to the next one together, so that the
    // reader still finds the run's full font.
    const uint32_t font = 0x0C020102, extended = 0x0C028102;
    const std::string filler = Word(0xFF99) + Word(40950) + std::string(40946, 'f');
    NOTEID id = StoreSegments({filler, ExtendedFont(extended) + WordRun(font, "styled")});
    {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        EXPECT_EQ((std::vector<uint32_t>{extended}), ReadBack(rt).fonts);
        ASSERT_EQ(KVNOERROR, rt.Save("Body"));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    EXPECT_EQ((std::vector<std::string>{filler, ExtendedFont(extended) + WordRun(font, "styled")}),
              StoredSegments(id));
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    EXPECT_EQ((std::vector<uint32_t>{extended}), ReadBack(rt).fonts);
}

// A value of odd length ends with a run's text record, which lacks its pad
// byte there: the run is read with its extended-font record at the first
// load, as the load of what a save wrote (the pad added) reads it.
TEST_F(RichTextLoadTest, ARunLastInAValueOfOddLengthKeepsItsExtendedFont) {
    const uint32_t font = 0x0C020102, extended = 0x0C028102;
    std::string run = WordRun(font, "odd");
    run.pop_back();
    NOTEID id = StoreSegments({ExtendedFont(extended) + run});
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        const Read read = ReadBack(rt);
        EXPECT_EQ("odd", read.text);
        EXPECT_EQ((std::vector<uint32_t>{extended}), read.fonts);
        rt.GetRTContainer().GetRTBaseContainerBody()->SetDirty(1);
        ASSERT_EQ(KVNOERROR, rt.Save("Body"));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
}

// The size of a loaded tree is that of the stream it writes: the last
// record of a value of odd length, stored without its pad byte, is written
// with one, also when text is added after it; reading the item by its size
// gives the whole stream.
TEST_F(RichTextLoadTest, ALoadedTreeCountsThePadByteItsLastRecordWasStoredWithout) {
    std::string run = WordRun(0x0A000001, "odd");
    run.pop_back();
    NOTEID id = StoreSegments({run});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    for (const bool added : {false, true}) {
        SCOPED_TRACE(added);
        if (added)
            ASSERT_EQ(KVNOERROR, rt.Append(KVString("more"), 1));
        // Unchanged, the item answers its stored bytes; changed, the
        // records a save writes, the pad byte counted.
        const std::string written = added ? Stream(rt.GetRichTextBody()) : run;
        ASSERT_EQ(written.size(), rt.GetValueSize());
        std::string read(written.size(), '\0');
        ASSERT_EQ(KVNOERROR, rt.Read(0, static_cast<uint32_t>(read.size()), &read[0]));
        EXPECT_EQ(written, read);
    }
}

} // namespace
