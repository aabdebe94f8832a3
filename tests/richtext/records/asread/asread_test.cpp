// Paragraph definitions and text runs whose stored form their class would
// write otherwise (70-byte definitions, old hide bits, a font ID asking for
// an extended-font record that is not there) are read as objects all the
// same: saved unchanged they give back the bytes read, and changed they are
// written from what they hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../format/paragraphs/para_support.h"
#include "../load/load_fixture.h"
#include "folio/cdtext.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/format/kvpabdef.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/model/kvrttext.h"

namespace {

using loadtest::ExtendedFont;
using loadtest::RichTextLoadTest;
using loadtest::Word;
using loadtest::WordRun;

constexpr uint32_t kFont = 0x0A000001;    // face 1, 10 point
constexpr uint32_t kRawFont = 0x0A008001; // the same with bit 15: shadowed, needs an extended font
constexpr uint32_t kFourteenPoint = 14u << 24;

// A paragraph definition of the stored length (70 or 82) with PAB ID 1.
std::string Definition(uint16_t length, uint16_t alignment, uint16_t flags, uint16_t flags2) {
    CDPABDEFINITION pab = {};
    pab.PABID = 1;
    pab.Alignment = alignment;
    pab.Flags = flags;
    pab.Flags2 = flags2;
    pab.LeftMargin = 1440;
    pab.FirstLineMargin = 1440;
    const std::vector<uint8_t> bytes = paratest::PabRecord(pab, length);
    return std::string(bytes.begin(), bytes.end());
}

// The font ID a text record stores beside its extended-font record: the
// attribute byte masked.
uint32_t StoredFontIDOf(uint32_t fontID) {
    if ((fontID & CD_FONT_ID_EXTENDED) == 0)
        return fontID;
    return (fontID & ~0xFF00u) | ((((fontID >> 8) & CD_FONT_ATTRIB_STORED_MASK)) << 8);
}

std::string Reference() {
    return std::string("\x83\x04", 2) + Word(1);
}

// The top-level objects of a loaded rich text, by class.
std::vector<KVCLASSID> Classes(KVRichText &rt) {
    std::vector<KVCLASSID> classes;
    const KVRTBaseContainerBody *top = rt.GetRTContainer().GetRTBaseContainerBody();
    for (uint32_t i = 0; i < top->GetChildCount(); ++i)
        classes.push_back(top->GetChild(i)->GetClassID());
    return classes;
}

struct Case {
    const char *what;
    std::string definition; // empty: none
    uint32_t font;
    uint16_t alignment;
    int hideReading, hideEditing;
};

// Definitions the class writes in today's form, and a definition and a run
// it writes as stored (the control).
const Case kCases[] = {
    {"82-byte definition with the preview bits valid", Definition(82, 2, 0x0110, 0x0794), kFont, 2, 1, 0},
    {"70-byte definition", Definition(70, 2, 0x0100, 0x0000), kFont, 2, 0, 0},
    {"70-byte definition with a hide bit", Definition(70, 1, 0x0020, 0x0000), kFont, 1, 0, 1},
    {"82-byte definition with old hide bits", Definition(82, 2, 0x0030, 0x0794), kFont, 2, 1, 1},
    {"run whose font asks for a missing extended font", Definition(82, 2, 0x0100, 0x0794), kRawFont, 2, 0, 0},
};

class AsReadTest : public RichTextLoadTest {
protected:
    static std::vector<std::string> Records(const Case &c, const std::string &text) {
        return {c.definition, Reference(), WordRun(c.font, text)};
    }
    // Saves the rich text and its note.
    static void Save(KVNote &note, KVRichText &rt) {
        ASSERT_EQ(KVNOERROR, rt.Save("Body"));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    // Opens the stored rich text and hands it over with its start cursor.
    template <class Use> void AtStart(NOTEID id, Use use) {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVRTCursor start;
        ASSERT_EQ(KVNOERROR, rt.GetCursor(&start));
        use(note, rt, start);
    }
    // Stores the records, changes the loaded rich text at its start cursor
    // and saves it; the note's ID.
    template <class Change> NOTEID StoreAndChange(const std::vector<std::string> &records, Change change) {
        NOTEID id = StoreBody(records);
        AtStart(id, [&](KVNote &note, KVRichText &rt, KVRTCursor &start) {
            change(rt, start);
            Save(note, rt);
        });
        return id;
    }
    // The paragraph style at the start of the stored rich text, and its text.
    KVParagraphStyle StyleAtStart(NOTEID id, std::string *text) {
        KVParagraphStyle style;
        AtStart(id, [&](KVNote &, KVRichText &rt, KVRTCursor &start) {
            EXPECT_EQ(KVNOERROR, rt.GetParagraphStyle(start, &style));
            KVString all;
            EXPECT_EQ(KVNOERROR, rt.GetText(&all, nullptr));
            text->assign(all.GetTextPtr(), all.GetByteCount());
        });
        return style;
    }
};

TEST_F(AsReadTest, LoadedAndSavedUnchangedTheRecordsStayAsStored) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> records = Records(c, "Hello");
        NOTEID id = StoreAndChange(records, [](KVRichText &rt, KVRTCursor &) {
            EXPECT_EQ((std::vector<KVCLASSID>{KVCLASSID_PABDefinitionBody, KVCLASSID_RTObjectBody,
                                              KVCLASSID_StylizedTextBody}),
                      Classes(rt));
            EXPECT_FALSE(rt.IsDirty());
        });
        EXPECT_EQ(std::vector<std::string>{loadtest::Joined(records)}, StoredSegments(id));
    }
}

// Positions of the text from the start cursor to the end cursor.
int32_t Positions(KVRichText &rt) {
    KVRTCursor start, end;
    EXPECT_EQ(KVNOERROR, rt.GetCursor(&start));
    EXPECT_EQ(KVNOERROR, rt.GetEndCursor(&end));
    return end - start;
}

TEST_F(AsReadTest, TheStyleAtTheStartIsTheStoredDefinitionsAndTheTextCountsAsStored) {
    // The control's count: the definition it writes as stored is no
    // position of the text.
    NOTEID control = StoreBody(Records(kCases[0], "Hello"));
    KVNote controlNote = OpenNote(control);
    KVRichText controlText = Body(controlNote);
    const int32_t positions = Positions(controlText);

    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        NOTEID id = StoreBody(Records(c, "Hello"));
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        EXPECT_EQ(positions, Positions(rt));
        std::string text;
        KVParagraphStyle style = StyleAtStart(id, &text);
        EXPECT_EQ(c.alignment, style.GetAlignment());
        EXPECT_EQ(c.hideReading, style.GetHideWhenReading());
        EXPECT_EQ(c.hideEditing, style.GetHideWhenEditing());
        EXPECT_EQ("Hello", text);
    }
}

TEST_F(AsReadTest, TextInsertedAtTheStartGoesIntoTheFirstRunAndOnlyThatRunChanges) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        NOTEID id = StoreAndChange(Records(c, "Hello"), [](KVRichText &rt, KVRTCursor &start) {
            ASSERT_EQ(KVNOERROR, rt.Insert(KVString("Oh, "), &start, 0));
        });
        // The definition and reference as stored; the run, changed, written
        // from its font (with the extended-font record its font asks for).
        std::string run = WordRun(StoredFontIDOf(c.font), "Oh, Hello");
        if (c.font & CD_FONT_ID_EXTENDED)
            run = ExtendedFont(c.font) + run;
        EXPECT_EQ(std::vector<std::string>{c.definition + Reference() + run}, StoredSegments(id));
    }
}

TEST_F(AsReadTest, AParagraphStyleSetAtTheStartTakesEffect) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        NOTEID id = StoreAndChange(Records(c, "Hello"), [](KVRichText &rt, KVRTCursor &start) {
            KVParagraphStyle style;
            ASSERT_EQ(KVNOERROR, rt.GetParagraphStyle(start, &style));
            ASSERT_EQ(KVNOERROR, style.SetAlignment(3));
            ASSERT_EQ(KVNOERROR, rt.SetParagraphStyle(start, style));
        });
        std::string text;
        KVParagraphStyle style = StyleAtStart(id, &text);
        EXPECT_EQ(3, style.GetAlignment());
        EXPECT_EQ(c.hideReading, style.GetHideWhenReading());
        EXPECT_EQ("Hello", text);
    }
}

// A definition changed through its own handle is written from its fields:
// the stored form the class writes, not the bytes read.
TEST_F(AsReadTest, AChangedDefinitionIsWrittenFromItsFields) {
    const std::string stored = Definition(70, 2, 0x0020, 0x0000);
    NOTEID id =
        StoreAndChange({stored, Reference(), WordRun(kFont, "Hello")}, [](KVRichText &rt, KVRTCursor &) {
            KVRTObjectBody *first = rt.GetRTContainer().GetRTBaseContainerBody()->GetChild(0);
            ASSERT_EQ(KVCLASSID_PABDefinitionBody, first->GetClassID());
            KVPABDefinition def{KVRTObject(first)};
            ASSERT_EQ(KVNOERROR, def.SetAlignment(1));
        });
    const std::string saved = StoredSegments(id).at(0);
    ASSERT_GE(saved.size(), 70u);
    EXPECT_NE(stored, saved.substr(0, 70));
    std::string text;
    KVParagraphStyle style = StyleAtStart(id, &text);
    EXPECT_EQ(1, style.GetAlignment());
    EXPECT_EQ(1, style.GetHideWhenEditing());
}

TEST_F(AsReadTest, SearchFindsTheTextOfARunWhoseExtendedFontIsMissing) {
    NOTEID id =
        StoreBody({WordRun(kFont, "plain "), WordRun(kRawFont, "Shadowed words"), WordRun(kFont, " end")});
    KVNote note = OpenNote(id);
    KVRichText rt = Body(note);
    KVRTCursor cursor;
    ASSERT_EQ(KVNOERROR, rt.GetCursor(&cursor));
    EXPECT_EQ(KVNOERROR, cursor.GotoFirst(KVString("shadowed")));
    // A match across the run's edges.
    ASSERT_EQ(KVNOERROR, rt.GetCursor(&cursor));
    EXPECT_EQ(KVNOERROR, cursor.GotoFirst(KVString("plain shadowed words end")));
}

TEST_F(AsReadTest, StylingARunWhoseExtendedFontIsMissingChangesIt) {
    NOTEID id = StoreAndChange({WordRun(kRawFont, "Shadowed")}, [](KVRichText &rt, KVRTCursor &start) {
        KVRTCursor end;
        ASSERT_EQ(KVNOERROR, rt.GetEndCursor(&end));
        KVFontStyle style(kFont | kFourteenPoint, static_cast<const KVFontTable *>(nullptr));
        ASSERT_EQ(KVNOERROR, rt.SetFontStyle(start, end, style, KVSETFONTSTYLEFLAGS_SIZE));
    });
    // Written from its style: 14 point, still shadowed, with the
    // extended-font record that says so.
    const uint32_t font = (kRawFont & 0x00FFFFFFu) | kFourteenPoint;
    EXPECT_EQ(std::vector<std::string>{ExtendedFont(font) + WordRun(StoredFontIDOf(font), "Shadowed")},
              StoredSegments(id));
    AtStart(id, [&](KVNote &, KVRichText &rt, KVRTCursor &start) {
        KVFontStyle read;
        ASSERT_EQ(KVNOERROR, rt.GetFontStyle(start, &read));
        EXPECT_EQ(font, read.GetFontID());
    });
}

// A run whose extended-font record is kept raw just before it (a pair no
// run writes back as read) stays raw beside it.
// The long form of the text record likewise (written back in the word
// form, it would read raw beside the record at the next load); so is an
// extended-font record of only its header.
TEST_F(AsReadTest, ARunBesideItsRawExtendedFontStaysRaw) {
    const std::string extended = Word(0xFFC3) + Word(10) + loadtest::Dword(kRawFont) + Word(0x1234);
    const std::string headerOnly = Word(0xFFC3) + Word(4);
    const struct {
        const char *name;
        std::vector<std::string> records;
    } cases[] = {{"word form", {extended, WordRun(kRawFont, "odd")}},
                 {"long form", {extended, loadtest::LongRun(kRawFont, "odd")}},
                 {"long form after a header alone", {headerOnly, loadtest::LongRun(kRawFont, "")}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NOTEID id = StoreAndChange(c.records, [](KVRichText &rt, KVRTCursor &) {
            const std::vector<KVCLASSID> classes = Classes(rt);
            ASSERT_EQ(2u, classes.size());
            EXPECT_NE(KVCLASSID_StylizedTextBody, classes[1]);
        });
        EXPECT_EQ(std::vector<std::string>{loadtest::Joined(c.records)}, StoredSegments(id));
    }
}

} // namespace
