// Stored tables, sections and rules load into typed objects and save back
// byte for byte: nested tables, merged cells, a cell's own records, the
// table's row-height and timer records, prefix groups with and without
// brackets, sections holding tables, colour records with and without a
// gradient, access-controlled sections whose access field the section
// names; hotspots of the older form, and links, computed text and rules
// holding their HTML attributes. Damaged items write back what loads again
// unchanged (a picture counting fewer segments than it holds included), and
// an applet copied into another note stores the records of its source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../objects/graphics/picrecords.h"
#include "../../objects/ole/olerecords.h"
#include "../../records/load/load_fixture.h"
#include "../../rtrecords.h"
#include "../sections/sections_fixture.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/objects/kvhrule.h"
#include "kvapi/richtext/objects/kvrtjava.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvapi/richtext/tables/kvrttabl.h"
#include "kvapi/richtext/tables/kvsectio.h"

namespace {

using namespace rttest;
using loadtest::Joined;
using loadtest::RichTextLoadTest;

const std::string kOpening = Reference(1) + TextRun(0x0A000001, "before");

// A table of rows x columns whose cells hold "r,c"; extra(row, column)
// gives the records after a cell's content.
template <class Extra>
std::string Table(uint8_t rows, uint8_t columns, bool nested, const std::string &prefix, Extra extra) {
    std::string all = prefix + TableBegin(nested);
    for (uint8_t r = 0; r < rows; ++r)
        for (uint8_t c = 0; c < columns; ++c)
            all += Cell(r, c, static_cast<uint16_t>(1440 + c * 9600), static_cast<uint16_t>(11040 + c * 9600),
                        nested) +
                   CellText(std::to_string(r) + "," + std::to_string(c)) + extra(r, c);
    return all + TableEnd(nested);
}
std::string Plain(uint8_t rows, uint8_t columns, bool nested = false) {
    return Table(rows, columns, nested, PreTable(rows, columns), [](int, int) { return std::string(); });
}

const std::string kGradient = ColorRecord(0xD3, ColorValue(0x0011, 255, 255, 255), ColorValue(1, 0, 0, 0));

// A cell holding a nested table after its text.
std::string Nesting() {
    std::string inner = Table(1, 2, true, PreTable(1, 2), [](int, int) { return std::string(); });
    return Table(1, 2, false, PreTable(1, 2), [&](int, int c) {
        return c == 1 ? NewParagraph() + Reference(1) + inner + NewParagraph() + Reference(1) +
                            TextRun(0x0A000001, "")
                      : std::string();
    });
}

std::string Section(const std::string &content, bool brackets, const std::string &color, uint16_t type = 12,
                    uint32_t flags = 0x14000000) {
    std::string bar = Begin(0xFFAC) + SectionBar(flags, "Title") + color + End(0xFFAC);
    std::string body = SectionBegin(type) + bar + TextRun(0x0A000001, "") + content + HotspotEnd();
    return brackets ? Begin(0xFFAD) + body + End(0xAE) : body;
}

// The field record holding an access-controlled section's access formula:
// flag 0x0020 marks it, its values are a text list; the rest of the record
// is carried as read.
std::string AccessField(const std::string &rest) {
    return Padded(Word(0xFFB0) + Word(static_cast<uint16_t>(8 + rest.size())) + Word(0x0020) + Word(0x0501) +
                  rest);
}

struct Case {
    const char *what;
    std::string records;
    KVCLASSID first; // class of the first object after the opening run
    uint32_t tables, cells, sections;
    uint32_t controlled = 0; // sections that name an access field
    bool ownsIDName = false; // the first object holds an ID-name record of its own
};

// A hotspot begin record of the signature, type and flags with its data.
std::string HotspotBegin(uint16_t signature, uint16_t type, uint32_t flags, const std::string &data) {
    return Padded(Word(signature) + Word(static_cast<uint16_t>(12 + data.size())) + Word(type) +
                  Dword(flags) + Word(static_cast<uint16_t>(data.size())) + data);
}

std::vector<Case> Cases() {
    const std::string teal = ColorRecord(0xD2, ColorValue(1, 0, 0x80, 0x80));
    const std::string tealGradient =
        ColorRecord(0xD2, ColorValue(0x0011, 0, 0x80, 0x80), ColorValue(1, 0xFF, 0, 0));
    return {
        {"plain 2 x 2 table", Plain(2, 2), KVCLASSID_TableBody, 1, 4, 0},
        {"table without a pre-table record", Table(1, 1, false, "", [](int, int) { return std::string(); }),
         KVCLASSID_TableBody, 1, 1, 0},
        {"bracketed prefix group with carried records",
         Table(1, 2, false,
               Begin(0xFFFB, 1) + PreTable(1, 2, 0x21, "T1") + Word(0xFF5C) + Word(8) + Dword(7) +
                   Byte(0x62) + Byte(4) + Word(3) + IDName(0xFF7A) + End(0xFFFB, 1),
               [](int, int) { return std::string(); }),
         KVCLASSID_TableBody, 1, 2, 0},
        {"bracketed prefix group with the table's border record",
         Table(1, 1, false,
               Begin(0xFFFB, 1) + PreTable(1, 1, 0x05) + Word(0xFFFC) + Word(60) + std::string(56, '\x02') +
                   End(0xFFFB, 1),
               [](int, int) { return std::string(); }),
         KVCLASSID_TableBody, 1, 1, 0},
        {"merged cells with every own record, row height and timer",
         [] {
             std::string all = PreTable(2, 2) + TableBegin();
             all += Cell(0, 0, 1440, 20640, false, 2, 2, 0x0E) + CellText("merged") + RowHeight(720) +
                    TableLabel("Tab", 2) + Transition(3) + kGradient + BackgroundData(4) + IDName(0xFF7B);
             all += Cell(0, 1, 11040, 20640, false, 1, 1, 0x06) + CellText("") + TableLabel("Row", 1) +
                    ColorRecord(0xD3, ColorValue(1, 1, 2, 3));
             all += Cell(1, 0, 1440, 11040, false, 1, 1, 0x0A) + CellText("");
             all += Cell(1, 1, 11040, 20640) + CellText("") + TimerInfo(2000);
             return all + TableEnd();
         }(),
         KVCLASSID_TableBody, 1, 4, 0},
        {"nested table in a cell", Nesting(), KVCLASSID_TableBody, 2, 4, 0},
        {"section holding a table",
         Section(NewParagraph() + Reference(1) + Plain(1, 2) + NewParagraph() + Reference(1) +
                     TextRun(0x0A000001, "after"),
                 true, teal),
         KVCLASSID_SectionBody, 1, 2, 1},
        {"section without its own brackets, gradient colour",
         Section(NewParagraph() + Reference(1) + TextRun(0x0A000001, "inside"), false, tealGradient),
         KVCLASSID_SectionBody, 0, 0, 1},
        {"access-controlled section: its field and empty run lead the content",
         Section(AccessField(std::string(14, '\x01') + "Editors") + TextRun(0x0A000001, "") + NewParagraph() +
                     Reference(1) + TextRun(0x0A000001, "guarded"),
                 true, teal, 13, 0x14440000),
         KVCLASSID_SectionBody, 0, 0, 1},
        {"access-controlled section holding a table, without brackets",
         Section(AccessField("x") + TextRun(0x0A000001, "") + NewParagraph() + Reference(1) + Plain(1, 1) +
                     NewParagraph() + Reference(1) + TextRun(0x0A000001, ""),
                 false, tealGradient, 13),
         KVCLASSID_SectionBody, 1, 1, 1},
        {"access-controlled section: its access field with its formula leads the content",
         Section(sectiontest::AccessField("Editors", sectiontest::Code("\"[Editors]\"")) +
                     TextRun(0x0A000001, "") + NewParagraph() + Reference(1) + TextRun(0x0A000001, "guarded"),
                 true, teal, 13, 0x14440000),
         KVCLASSID_SectionBody, 0, 0, 1, 1},
        {"access field in a table cell of the section",
         Section(NewParagraph() + Reference(1) +
                     Table(1, 2, false, PreTable(1, 2),
                           [](int, int c) {
                               return c == 1 ? sectiontest::AccessField("InCell") + TextRun(0x0A000001, "")
                                             : std::string();
                           }) +
                     NewParagraph() + Reference(1) + TextRun(0x0A000001, ""),
                 false, teal, 13),
         KVCLASSID_SectionBody, 1, 2, 1, 1},
        {"nested sections, the inner one access-controlled",
         Section(NewParagraph() + Reference(1) + TextRun(0x0A000001, "outer") +
                     Section(sectiontest::AccessField("Inner") + TextRun(0x0A000001, "") + NewParagraph() +
                                 Reference(1) + TextRun(0x0A000001, "inner"),
                             true, tealGradient, 13),
                 true, teal),
         KVCLASSID_SectionBody, 0, 0, 2, 1},
        {"horizontal rule with its colour record",
         Begin(0xFFC9) + HorizontalRule(0x05, 100, 60) +
             ColorRecord(0xD2, ColorValue(0x11, 1, 2, 3), ColorValue(1, 4, 5, 6)) + End(0xFFC9),
         KVCLASSID_HorizontalRuleBody, 0, 0, 0},
        {"pre-table record too short for its counts",
         Table(1, 1, false, Word(0xFFFB) + Word(8) + Dword(1), [](int, int) { return std::string(); }),
         KVCLASSID_TableBody, 1, 1, 0},
        {"horizontal rule alone", HorizontalRule(0x04, 50, 30), KVCLASSID_HorizontalRuleBody, 0, 0, 0},
        {"horizontal rule in its group with its ID name",
         Begin(0xFFC9) + HorizontalRule(0x05, 100, 60) + IDNameWith("rule") +
             ColorRecord(0xD2, ColorValue(0x11, 1, 2, 3)) + End(0xFFC9),
         KVCLASSID_HorizontalRuleBody, 0, 0, 0, 0, true},
        {"text pop-up of the older form",
         HotspotBegin(0xFFA9, 1, 0x10005, std::string("old\0", 4)) + TextRun(0x0A000001, "shown") +
             Byte(0xAA) + Byte(2),
         KVCLASSID_TextPopupBody, 0, 0, 0},
        {"URL link with its HTML attributes",
         Begin(0xFFAD) + HotspotBegin(0xFFAD, 11, 0x10011009, std::string("http://a/\0", 10)) +
             TextRun(0x0A000001, "a") + IDNameWith("link") + HotspotEnd() + End(0xAE),
         KVCLASSID_ResourceLinkBody, 0, 0, 0, 0, true},
        {"computed text with its HTML attributes",
         Begin(0xFFAD) + HotspotBegin(0xFFAD, 1, 0x50018, "") + IDNameWith("computed") + HotspotEnd() +
             End(0xAE),
         KVCLASSID_ComputedTextBody, 0, 0, 0, 0, true},
    };
}

class TablesRoundTripTest : public RichTextLoadTest {};

// Counts the sections of the tree whose access field is a field among
// their descendants.
uint32_t ControlledSections(const KVRTObjectBody *body) {
    uint32_t count = 0;
    if (body->GetClassID() == KVCLASSID_SectionBody) {
        const auto *section = static_cast<const KVSectionBody *>(body);
        const KVRTObjectBody *field = section->GetAccessFieldBody();
        count += field != nullptr && section->Contains(KVRTObject(const_cast<KVRTObjectBody *>(field)));
    }
    if (body->IsBaseContainer()) {
        const auto *container = static_cast<const KVRTBaseContainerBody *>(body);
        for (uint32_t i = 0; i < container->GetChildCount(); ++i)
            count += ControlledSections(container->GetChild(i));
    }
    return count;
}

// Counts the objects of a class in the tree.
uint32_t CountOf(const KVRTObjectBody *body, KVCLASSID id) {
    uint32_t count = body->GetClassID() == id;
    if (body->IsBaseContainer()) {
        const auto *container = static_cast<const KVRTBaseContainerBody *>(body);
        for (uint32_t i = 0; i < container->GetChildCount(); ++i)
            count += CountOf(container->GetChild(i), id);
    }
    if (auto *table = dynamic_cast<const KVTableBody *>(body))
        if (table->GetPrefixGroup() != nullptr)
            count += CountOf(table->GetPrefixGroup(), id);
    return count;
}

TEST_F(TablesRoundTripTest, StoredItemsLoadIntoTypedObjectsAndSaveBackUnchanged) {
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.what);
        const std::string stored = kOpening + c.records;
        NOTEID id = StoreBody({stored});
        {
            KVNote note = OpenNote(id);
            KVRichText rt = Body(note);
            const KVRTBaseContainerBody *top = rt.GetRTContainer().GetRTBaseContainerBody();
            ASSERT_GE(top->GetChildCount(), 3u);
            EXPECT_EQ(c.first, top->GetChild(2)->GetClassID());
            EXPECT_EQ(c.tables, CountOf(top, KVCLASSID_TableBody));
            EXPECT_EQ(c.cells, CountOf(top, KVCLASSID_TableCellBody));
            EXPECT_EQ(c.sections, CountOf(top, KVCLASSID_SectionBody));
            EXPECT_EQ(c.controlled, ControlledSections(top));
            if (top->GetChild(2)->IsBaseContainer())
                EXPECT_EQ(c.ownsIDName,
                          static_cast<const KVRTBaseContainerBody *>(top->GetChild(2))->GetIDNameRecord() !=
                              nullptr);
            EXPECT_FALSE(rt.IsDirty());
            EXPECT_EQ(stored, Stream(rt.GetRichTextBody()));
            ASSERT_EQ(KVNOERROR, rt.Save("Body"));
            ASSERT_EQ(KVNOERROR, note.Save());
        }
        EXPECT_EQ(std::vector<std::string>{stored}, StoredSegments(id));
    }
}

} // namespace

// Damaged items that load: what they write loads again into the same
// tree (and tables), and a second load and save writes the same bytes.
struct DamagedCase {
    const char *what;
    std::string records;
    std::string tables;   // each table's size and the places of its cells, in tree order
    bool excused = false; // the damage reaches the parser error handler, which excuses it
};

// A pop-up hotspot begin record with its text.
std::string Popup(const std::string &text) {
    return Padded(Word(0xFFA9) + Word(static_cast<uint16_t>(12 + text.size())) + Word(1) + Dword(0) +
                  Word(static_cast<uint16_t>(text.size())) + text);
}

// An attachment's hotspot begin record (type 4, both names), nothing after it.
const std::string kAttachmentBegin =
    HotspotBegin(0xFFA9, 4, 0, std::string("report.doc") + '\0' + "report.doc" + '\0');

// An active object's hotspot record (an object of type 2, no texts) and an
// alternate-text record.
std::string ActiveObject() {
    std::string object(52, '\0');
    object[2] = 2;
    return HotspotBegin(0xFFAD, 15, 9, object);
}
std::string AltText(const std::string &text) {
    return Padded(Word(0xFFCA) + Word(static_cast<uint16_t>(12 + text.size())) +
                  Word(static_cast<uint16_t>(text.size())) + Word(0) + Dword(0) + text);
}
const std::string kLinkBegin = HotspotBegin(0xFFAD, 11, 0x10011009, std::string("http://a/\0", 10));

std::vector<DamagedCase> DamagedCases() {
    const std::string teal = ColorRecord(0xD2, ColorValue(1, 0, 0x80, 0x80));
    const std::string bar = Begin(0xFFAC) + SectionBar(0x14000000, "Title") + teal + End(0xFFAC);
    return {
        {"section whose hotspot end and group end are missing",
         Begin(0xFFAD) + SectionBegin() + bar + TextRun(0x0A000001, "") + NewParagraph() + Reference(1) +
             TextRun(0x0A000001, "inside"),
         ""},
        {"unclosed section holding an unclosed hotspot",
         SectionBegin() + bar + TextRun(0x0A000001, "") + Popup("open") + TextRun(0x0A000001, "x"), ""},
        {"section whose group end is missing",
         Begin(0xFFAD) + SectionBegin() + bar + TextRun(0x0A000001, "") + NewParagraph() + Reference(1) +
             TextRun(0x0A000001, "inside") + HotspotEnd(),
         ""},
        {"unclosed nested table among hotspot records",
         TableBegin() + Cell(0, 0, 1440, 11040) + CellText("a") + TableBegin(true) +
             Cell(0, 0, 1440, 11040, true) + CellText("b") + Popup("open") + TextRun(0x0A000001, "x") +
             TableEnd(),
         "#1x1@0,0#1x1@0,0"},
        {"unclosed nested table holding an unclosed hotspot before any cell",
         TableBegin(true) + Popup("open") + TextRun(0x0A000001, "x"), "#0x0"},
        {"unclosed table with an unclosed hotspot in its cell",
         TableBegin() + Cell(0, 0, 1440, 11040) + CellText("a") + Popup("open") + TextRun(0x0A000001, "x"),
         "#1x1@0,0"},
        {"a row height before more content of the first cell, and a second one after it",
         TableBegin() + Cell(0, 0, 1440, 11040) + CellText("a") + RowHeight(720) + CellText("b") +
             RowHeight(360) + TableEnd(),
         "#1x1@0,0"},
        {"a cell's transition before more of its content, and a second one after it",
         TableBegin() + Cell(0, 0, 1440, 11040) + CellText("a") + Transition(1) + CellText("b") +
             Transition(2) + TableEnd(),
         "#1x1@0,0"},
        {"a cell's ID name before its colour",
         TableBegin() + Cell(0, 0, 1440, 11040) + CellText("a") + IDName(0xFF7B) +
             ColorRecord(0xD3, ColorValue(1, 0, 0x80, 0x80)) + TableEnd(),
         "#1x1@0,0"},
        {"unclosed section whose first record is a begin record too short to name what it brackets",
         SectionBegin() + Byte(0xDD) + Byte(2) + End(0xFF85), ""},
        {"cells stored out of order",
         PreTable(2, 2) + TableBegin() + Cell(0, 1, 11040, 20640) + CellText("0,1") +
             Cell(0, 0, 1440, 11040) + CellText("0,0") + Cell(1, 0, 1440, 11040) + CellText("1,0") +
             Cell(1, 1, 11040, 20640) + CellText("1,1") + TableEnd(),
         "#2x2@0,1@0,0@1,0@1,1"},
        {"cells stored in reverse",
         PreTable(2, 2) + TableBegin() + Cell(1, 1, 11040, 20640) + CellText("1,1") +
             Cell(1, 0, 1440, 11040) + CellText("1,0") + Cell(0, 1, 11040, 20640) + CellText("0,1") +
             Cell(0, 0, 1440, 11040) + CellText("0,0") + TableEnd(),
         "#2x2@1,1@1,0@0,1@0,0"},
        {"unclosed section holding an attachment whose end record never comes",
         SectionBegin() + bar + TextRun(0x0A000001, "") + kAttachmentBegin, ""},
        {"unclosed section holding an attachment and its caption, no end record",
         SectionBegin() + bar + TextRun(0x0A000001, "") + kAttachmentBegin +
             TextRun(0x0A000001, " - report.doc"),
         ""},
        {"attachment whose end record never comes, outside any section", kAttachmentBegin, ""},
        {"unclosed section ending in an attachment's record that lacks its pad byte",
         SectionBegin() + bar + TextRun(0x0A000001, "") +
             HotspotBegin(0xFFA9, 4, 0, std::string("report.doc") + '\0' + "report.do" + '\0').substr(0, 33),
         ""},
        {"unclosed section ending in a URL link whose last record is an ID name",
         SectionBegin() + bar + TextRun(0x0A000001, "") +
             HotspotBegin(0xFFA9, 11, 0x10011009, std::string("http://a/\0", 10)) + TextRun(0x0A000001, "a") +
             IDNameWith("link"),
         ""},
        {"group ending inside a table with a link open in its second cell",
         Begin(0x006F) + TableBegin() + Cell(0, 0, 1440, 11040) +
             HotspotBegin(0xFFAD, 11, 0x10011009, std::string("http://a/\0", 10)) + TextRun(0x0A000001, "a") +
             IDNameWith("link") + Cell(0, 1, 11040, 20640) + TextRun(0x0A000001, "b") + End(0x006F),
         "#0x0@0,0@0,1"},
        // The link's copy in the second cell, holding a nested table the
        // group's end closes: the save writes the link's ID name after that
        // table, so the table gets its end record.
        {"group ending inside a nested table in a link's copy in the next cell",
         Begin(0x006F) + TableBegin() + Cell(0, 0, 1440, 11040) + kLinkBegin + TextRun(0x0A000001, "a") +
             IDNameWith("link") + Cell(0, 1, 11040, 20640) + TableBegin(true) + End(0x006F),
         "#0x0@0,0@0,1#0x0"},
        {"group ending inside a table nested in another in a link's copy in the next cell",
         Begin(0x006F) + TableBegin() + Cell(0, 0, 1440, 11040) + kLinkBegin + TextRun(0x0A000001, "a") +
             IDNameWith("link") + Cell(0, 1, 11040, 20640) + TableBegin(true) + TableBegin(true) + End(0x006F),
         "#0x0@0,0@0,1#0x0#0x0"},
        {"picture last in a link's copy in the next cell, the link's ID name from the cell before",
         TableBegin() + Cell(0, 0, 1440, 11040) +
             HotspotBegin(0xFFAD, 11, 0x10011009, std::string("http://a/\0", 10)) + IDNameWith("link") +
             Cell(0, 1, 11040, 20640) + pictest::Graphic(),
         "#1x2@0,0@0,1"},
        // An active object whose end record never comes is given one with
        // the link or section around it, and is read as what a save writes
        // for it loads: an active object.
        {"active object open in a link in a table without cells, the value ending",
         TableBegin() + kLinkBegin + ActiveObject(), "#0x0"},
        {"active object with its alternate text and caption open in a link in a cell, the value ending",
         TableBegin() + Cell(0, 0, 1440, 11040) + CellText("a") + kLinkBegin + ActiveObject() +
             AltText("alt") + TextRun(0x0A000001, "caption"),
         "#1x1@0,0"},
        {"active object open in a link when its table's end record comes",
         TableBegin() + Cell(0, 0, 1440, 11040) + kLinkBegin + ActiveObject() + AltText("alt") + TableEnd(),
         "#1x1@0,0"},
        {"unclosed section holding an active object whose end record never comes",
         SectionBegin() + bar + TextRun(0x0A000001, "") + ActiveObject() + AltText("alt"), ""},
        // So is an attachment: what a save writes for it, its end record
        // after what it holds, loads as an attachment.
        {"attachment open in a link in a table without cells, the value ending",
         TableBegin() + kLinkBegin + kAttachmentBegin, "#0x0"},
        {"attachment and its caption open in a link in a cell, the value ending",
         TableBegin() + Cell(0, 0, 1440, 11040) + CellText("a") + kLinkBegin + kAttachmentBegin +
             TextRun(0x0A000001, " - report.doc"),
         "#1x1@0,0"},
        {"attachment open in a link in a table, its record last in the value without its pad byte",
         TableBegin() + kLinkBegin +
             HotspotBegin(0xFFA9, 4, 0, std::string("report.doc") + '\0' + "report.do" + '\0').substr(0, 33),
         "#0x0"},
        {"attachment open in a link when its table's end record comes",
         TableBegin() + Cell(0, 0, 1440, 11040) + kLinkBegin + kAttachmentBegin + TableEnd(), "#1x1@0,0"},
        // And a subform's hotspot record, which reads as a subform element
        // with the end record right after it.
        {"subform open in a link in a table without cells, the value ending",
         TableBegin() + kLinkBegin + HotspotBegin(0xFFAD, 14, 9, std::string("Odd\0", 4)), "#0x0"},
        {"subform open in a link in a cell when its table's end record comes",
         TableBegin() + Cell(0, 0, 1440, 11040) + CellText("a") + kLinkBegin +
             HotspotBegin(0xFFAD, 14, 9, std::string("Odd\0", 4)) + TableEnd(),
         "#1x1@0,0"},
        // A hotspot open inside such a link, an ID-name record last in it:
        // the reader gives the hotspot its end record right after that
        // record, where the next load takes it as the hotspot's own ID name.
        {"hotspot ending in an ID name, open in a link in a table without cells, the value ending",
         TableBegin() + kLinkBegin + Popup("open") + TextRun(0x0A000001, "x") + IDNameWith("spot"), "#0x0"},
        {"hotspot ending in an ID name, open in a link in a cell when its table's end record comes",
         TableBegin() + Cell(0, 0, 1440, 11040) + CellText("a") + kLinkBegin + Popup("open") +
             TextRun(0x0A000001, "x") + IDNameWith("spot") + TableEnd(),
         "#1x1@0,0"},
        {"hotspot ending in an ID name, open in a link in a cell when a group's end record comes",
         Begin(0x006F) + TableBegin() + Cell(0, 0, 1440, 11040) + kLinkBegin + Popup("open") +
             TextRun(0x0A000001, "x") + IDNameWith("spot") + End(0x006F),
         "#0x0@0,0"},
        // An OLE element whose text after its picture is a long-form record:
        // the save writes that run in the word form, where the next load
        // reads the element, so the first load reads it too.
        {"OLE element whose text after its picture is a long-form record",
         oletest::OleBegin("EXT00042", "Sheet") + oletest::Text("before") + oletest::Picture() +
             loadtest::LongRun(0x0A000001, "after") + oletest::OleEnd(),
         ""},
        {"bracketed OLE element whose text before its picture is a long-form record",
         oletest::Bracketed(oletest::OleBegin("EXT00042", "Sheet") + loadtest::LongRun(0x0A000001, "before") +
                            oletest::Picture() + oletest::Text("after") + oletest::OleEnd()),
         ""},
        {"text group: an extended-font record of another font before a long-form run",
         Begin(0xFF85) + loadtest::ExtendedFont(0x0C028102) + loadtest::LongRun(0x0A000001, "K") +
             End(0xFF85),
         ""},
        {"table cut short after its cell, an unknown odd-length record last in the value",
         std::string("\xA3\x0E\xA0\x05\x28\x00\x3C\x00\x00\x00\x00\x00\x03\x00"
                     "\xA4\x12\x00\x00\xA0\x05\x11\x11\x01\x01\x00\x00\x00\x05\x80\x01\x00\x00"
                     "\xE1\x05\x00\x00\x3E",
                     37),
         "#1x1@0,0"},
        // A section the value's end leaves open inside a link: closed with the
        // link around it, in a paragraph and in a table's cell.
        {"section open inside a link at the value's end",
         kLinkBegin + TextRun(0x0A000001, "link") + SectionBegin() + bar + TextRun(0x0A000001, "") +
             TextRun(0x0A000001, "inside"),
         ""},
        {"section open inside a link in a table's cell at the value's end",
         TableBegin() + Cell(0, 0, 1440, 11040) + HotspotBegin(0xFFAD, 11, 0, "") +
             TextRun(0x0A000001, "link") + SectionBegin() + bar + TextRun(0x0A000001, "") +
             TextRun(0x0A000001, "inside"),
         "#1x1@0,0"},
        // A button left open in a cell holds what follows; excused, it leaves
        // the tree and the table it stood in is completed.
        {"button open in a table's cell, the next cell and the table's end after it",
         TableBegin() + Cell(0, 0, 1440, 11040) + HotspotBegin(0xFFA9, 3, 0, "") + TextRun(0x0A000001, "in") +
             Cell(0, 1, 1440, 11040) + CellText("b") + TableEnd() + TextRun(0x0A000001, "after"),
         "#1x1@0,0", true},
        {"button open in a section's table cell at the value's end",
         SectionBegin() + bar + TextRun(0x0A000001, "") + TableBegin() + Cell(0, 0, 1440, 11040) +
             HotspotBegin(0xFFA9, 3, 0, "") + TextRun(0x0A000001, "in"),
         "#1x1@0,0", true},
        {"bitmap announcing 2 segments, holding 3",
         pictest::Graphic() + pictest::BitmapHeader(2, 0, 0) + pictest::BitmapSegment(1, "aaaa") +
             pictest::BitmapSegment(1, "bbbb") + pictest::BitmapSegment(1, "cc"),
         "", true},
    };
}

// The tree in tree order: each object's type, the children of a container
// in parentheses.
void ShapeOf(const KVRTObjectBody *body, std::string *into) {
    *into += std::to_string(body->GetType());
    if (body->IsBaseContainer()) {
        const auto *container = static_cast<const KVRTBaseContainerBody *>(body);
        *into += "(";
        for (uint32_t i = 0; i < container->GetChildCount(); ++i)
            ShapeOf(container->GetChild(i), into);
        *into += ")";
    }
    *into += " ";
}

// Each table's size and the places of its cells, in tree order.
void TablesOf(const KVRTObjectBody *body, std::string *into) {
    if (const auto *table = dynamic_cast<const KVTableBody *>(body))
        *into += "#" + std::to_string(table->GetRowCount()) + "x" + std::to_string(table->GetColumnCount());
    if (const auto *cell = dynamic_cast<const KVTableCellBody *>(body))
        *into += "@" + std::to_string(cell->GetRowIndex()) + "," + std::to_string(cell->GetColumnIndex());
    if (body->IsBaseContainer()) {
        const auto *container = static_cast<const KVRTBaseContainerBody *>(body);
        for (uint32_t i = 0; i < container->GetChildCount(); ++i)
            TablesOf(container->GetChild(i), into);
    }
}

TEST_F(TablesRoundTripTest, DamagedItemsThatLoadWriteBackWhatLoadsAgainUnchanged) {
    // A failed step ends its case only.
    for (const DamagedCase &c : DamagedCases())
        [&] {
            SCOPED_TRACE(c.what);
            Session().SetRTParserErrorHandler(c.excused ? loadtest::Excuse : nullptr);
            loadtest::gCalls.clear();
            NOTEID id = StoreBody({kOpening + c.records});
            std::string written, shape;
            {
                KVNote note = OpenNote(id);
                KVRichText rt = Body(note);
                KVRTContainer top;
                ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
                std::string tables;
                TablesOf(top.GetRTBaseContainerBody(), &tables);
                EXPECT_EQ(c.tables, tables);
                ShapeOf(top.GetRTBaseContainerBody(), &shape);
                EXPECT_EQ(c.excused ? 1u : 0u, loadtest::gCalls.size());
                written = Stream(rt.GetRichTextBody());
                ASSERT_EQ(KVNOERROR, rt.Save("Body"));
                ASSERT_EQ(KVNOERROR, note.Save());
            }
            // Loaded again from the save: the same tree, the same bytes, and
            // the same once more after a second save.
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(round);
                KVNote note = OpenNote(id);
                KVRichText rt = Body(note);
                KVRTContainer top;
                ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
                std::string tables;
                TablesOf(top.GetRTBaseContainerBody(), &tables);
                EXPECT_EQ(c.tables, tables);
                std::string shapeAgain;
                ShapeOf(top.GetRTBaseContainerBody(), &shapeAgain);
                EXPECT_EQ(shape, shapeAgain);
                EXPECT_EQ(c.excused ? 1u : 0u, loadtest::gCalls.size()) << "what was saved is sound";
                EXPECT_EQ(written, Stream(rt.GetRichTextBody()));
                ASSERT_EQ(KVNOERROR, rt.Save("Body"));
                ASSERT_EQ(KVNOERROR, note.Save());
            }
            EXPECT_EQ(written, Joined(StoredSegments(id)));
        }();
}

namespace {

// An applet copied from one note's rich text into another's: the receiving
// note stores the records of the source applet, and they load and save back
// unchanged there.
TEST_F(TablesRoundTripTest, ACopiedAppletStoresItsSourcesRecordsAndSavesBackUnchanged) {
    const NOTEID from = StoreBody({kOpening});
    std::string source;
    {
        KVNote note = OpenNote(from);
        KVRichText rt = Body(note);
        KVRTJavaApplet applet;
        ASSERT_EQ(KVNOERROR, rt.GetRTContainer().CreateJavaApplet(KVString("Main"), nullptr, &applet));
        ASSERT_EQ(KVNOERROR, applet.SetAlternateText(KVString("alt")));
        ASSERT_EQ(KVNOERROR, applet.SetObjectName(KVString("demo")));
        ASSERT_EQ(KVNOERROR, rt.Save("Body"));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    auto appletRecords = [&](NOTEID id) {
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        KVRTObject found;
        EXPECT_EQ(KVNOERROR,
                  rt.GetRTContainer().GetRTBaseContainerBody()->FindFirst(KVRTTYPE_JAVAAPPLET, found));
        KVCompositeDataArray records;
        EXPECT_EQ(KVNOERROR, KVGetCDRecords(found.GetRTObjectBody(), &records));
        uint32_t length = 0;
        const uint8_t *bytes = records.GetCompositeBuffer(&length);
        return bytes == nullptr ? std::string() : std::string(reinterpret_cast<const char *>(bytes), length);
    };
    source = appletRecords(from);
    ASSERT_FALSE(source.empty());
    const NOTEID to = StoreBody({kOpening});
    {
        KVNote fromNote = OpenNote(from), toNote = OpenNote(to);
        KVRichText s = Body(fromNote), t = Body(toNote);
        KVRTObject found;
        ASSERT_EQ(KVNOERROR,
                  s.GetRTContainer().GetRTBaseContainerBody()->FindFirst(KVRTTYPE_JAVAAPPLET, found));
        ASSERT_EQ(KVNOERROR, t.Append(found, nullptr));
        ASSERT_EQ(KVNOERROR, t.Save("Body"));
        ASSERT_EQ(KVNOERROR, toNote.Save());
    }
    EXPECT_EQ(source, appletRecords(to));
    const std::string stored = Joined(StoredSegments(to));
    {
        KVNote note = OpenNote(to);
        KVRichText rt = Body(note);
        KVRTContainer top;
        ASSERT_EQ(KVNOERROR, rt.GetRTContainer(&top));
        EXPECT_FALSE(rt.IsDirty());
        ASSERT_EQ(KVNOERROR, rt.Save("Body"));
        ASSERT_EQ(KVNOERROR, note.Save());
    }
    EXPECT_EQ(stored, Joined(StoredSegments(to)));
}

} // namespace
