// Subforms placed in rich text: the records a new element writes, stored
// elements read whole and written back unchanged, the paragraph an inserted
// element gets, the table form of its records, copies, and the "$SubForms"
// list of a form-class note when an element is deleted.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../../notes/notes_fixture.h"
#include "../../model/objects/parsed_fixture.h"
#include "../graphics/picrecords.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/objects/kvrtsbfm.h"
#include "kvapi/richtext/tables/kvrttabc.h"
#include "kvapi/richtext/tables/kvrttabl.h"
#include "kvdbtest.h"

namespace {

using namespace pictest;
using SubformReadTest = rtparsed::ParsedRichTextTest;

std::string Str(const KVString &s) {
    return s.IsNull() ? std::string() : std::string(s.GetTextPtr(), s.GetBufLength());
}

// A hotspot record of type 14: flags, data and whatever follows the data.
std::string Hotspot(uint32_t flags, const std::string &data, const std::string &tail = "",
                    uint16_t signature = 0xFFAD) {
    return Padded(Word(signature) + Word(static_cast<uint16_t>(12 + data.size() + tail.size())) + Word(14) +
                  DWord(flags) + Word(static_cast<uint16_t>(data.size())) + data + tail);
}
std::string Named(const std::string &name) {
    return Hotspot(9, name + std::string(1, '\0'));
}
std::string End(uint8_t signature = 0xAE) {
    return std::string(1, static_cast<char>(signature)) + std::string(1, '\x02');
}
std::string Group(const std::string &inner) {
    return rttest::Bracket(0xDD, 0xFFAD) + inner + rttest::Bracket(0xDE, 0xAE);
}
std::string Records(const KVRTObject &object) {
    KVCompositeDataArray records;
    EXPECT_EQ(KVNOERROR, object.GetCDRecords(&records));
    uint32_t length = 0;
    const uint8_t *bytes = records.GetCompositeBuffer(&length);
    return bytes == nullptr ? std::string() : std::string(reinterpret_cast<const char *>(bytes), length);
}
KVFormula Code(const std::string &bytes) {
    return KVFormula(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
}
// The compiled code of a formula; the element stores it as it is.
std::string Compiled(const char *text) {
    KVFormula formula{KVString(text)};
    return std::string(formula.GetCode(), formula.GetCodeLength());
}

TEST_F(SubformReadTest, StoredSubformsRoundTrip) {
    const struct {
        const char *what;
        std::string records;
        KVRTTYPE made; // 0: not read as a subform
    } cases[] = {
        {"named, bracketed", Text("a") + Group(Named("Header") + End()) + Text("b"), KVRTTYPE_SUBFORM},
        {"named, empty name", Group(Hotspot(9, std::string(1, '\0')) + End()), KVRTTYPE_SUBFORM},
        {"computed, no brackets", Text("") + Hotspot(0x19, Compiled("\"Head\"")) + End() + Text(""),
         KVRTTYPE_COMPUTEDSUBFORM},
        {"bytes kept after the data", Group(Hotspot(9, std::string("F\0", 2), "\x07\x08") + End()),
         KVRTTYPE_SUBFORM},
        {"data length past the record", Group(Hotspot(9, "abc") + End()).replace(16, 2, Word(40)), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(KVNOERROR, Read(c.records));
        EXPECT_EQ(c.records, Written());
        KVRTObject found;
        const KVSTATUS status = Top()->FindFirst(KVRTTYPE_ANYSUBFORM, found);
        if (c.made == 0) {
            EXPECT_EQ(KVWARN_NOT_FOUND, status);
            continue;
        }
        ASSERT_EQ(KVNOERROR, status);
        EXPECT_EQ(c.made, found.GetType());
        EXPECT_EQ(found.GetSize(), Records(found).size());
        KVRTObject copy;
        ASSERT_EQ(KVNOERROR, copy.Copy(found));
        EXPECT_EQ(KVCLASSID_RTSubformBody, copy.GetRTObjectBody()->GetClassID());
        EXPECT_EQ(Records(found), Records(copy));
    }
}

TEST_F(SubformReadTest, NamesAndFormulasOfStoredElements) {
    ASSERT_EQ(KVNOERROR, Read(Group(Named("Header") + End()) + Hotspot(0x19, Compiled("\"Foot\"")) + End()));
    KVRTObject found;
    ASSERT_EQ(KVNOERROR, Top()->FindFirst(KVRTTYPE_SUBFORM, found));
    KVRTSubform named;
    named = found;
    EXPECT_EQ("Header", Str(named.GetName()));
    EXPECT_FALSE(named.GetRTSubformBody()->IsComputed());
    EXPECT_THROW(KVRTComputedSubform{}.operator=(found), KVSTATUS);
    KVRTSubform byName;
    ASSERT_EQ(KVNOERROR, Top()->FindFirst(KVRTTYPE_COMPUTEDSUBFORM, found));
    EXPECT_THROW(byName = found, KVSTATUS);
    KVRTComputedSubform computed;
    computed = found;
    KVFormula formula;
    ASSERT_EQ(KVNOERROR, computed.GetFormula(&formula));
    EXPECT_EQ(std::string(Compiled("\"Foot\"")), std::string(formula.GetCode(), formula.GetCodeLength()));
    EXPECT_EQ("", Str(computed.GetRTSubformBody()->GetName()));
}

TEST_F(SubformReadTest, NewElementsWriteTheirRecords) {
    KVRTSubform named(KVString("abc"));
    const std::string hotspot = Named("abc");
    EXPECT_EQ(Hotspot(9, std::string("abc\0", 4)), hotspot);
    const std::string written = Records(named);
    EXPECT_NE(std::string::npos, written.find(Group(hotspot + End())));
    EXPECT_EQ(named.GetSize(), written.size());
    EXPECT_EQ("abc", Str(named.GetName()));
    KVFormula formula;
    EXPECT_EQ(KVWARN_NOT_FOUND, named.GetRTSubformBody()->GetFormula(&formula));
    EXPECT_TRUE(formula.IsNull());
    EXPECT_EQ(KVERR_OBJECT_MISMATCH, named.GetRTSubformBody()->SetFormula(Code(Compiled("1"))));

    KVRTSubform empty(KVString(""));
    EXPECT_NE(std::string::npos, Records(empty).find(Hotspot(9, std::string(1, '\0'))));
    EXPECT_EQ("", Str(empty.GetName()));

    KVRTComputedSubform computed(Code(Compiled("\"Head\"")));
    const std::string code = Records(computed);
    EXPECT_NE(std::string::npos, code.find(Hotspot(0x19, Compiled("\"Head\"")) + End()));
    EXPECT_EQ(std::string::npos, code.find('\xDD')); // no brackets
    EXPECT_EQ(computed.GetSize(), code.size());
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, computed.SetFormula(KVFormula()));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRTComputedSubform().SetFormula(Code(Compiled("1"))));
    EXPECT_THROW(KVRTSubform().GetName(), KVSTATUS);
}

TEST_F(SubformReadTest, RefusedConstructions) {
    const struct {
        const char *what;
        KVSTATUS expected;
        std::function<void()> make;
    } cases[] = {
        {"null formula", KVERR_NULL_POINTER_PARAMETER, [] { KVRTComputedSubform{KVFormula()}; }},
        {"formula without code", KVERR_INVALID_PARAMETER, [] { KVRTComputedSubform{Code("")}; }},
        // The record's length word could not hold it.
        {"name too long", KVERR_INVALID_PARAMETER,
         [] { KVRTSubform{KVString(std::string(65530, 'n').c_str())}; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.make();
            ADD_FAILURE() << "no throw";
        } catch (KVSTATUS status) {
            EXPECT_EQ(c.expected, status);
        }
    }
}

// Every byte after the data stays after the new data, a single one too (the
// record's length counts it).
TEST_F(SubformReadTest, SetFormulaKeepsTheBytesAfterTheData) {
    for (const std::string &tail : {std::string("\x07\x08", 2), std::string("\x09", 1)}) {
        SCOPED_TRACE(tail.size());
        ASSERT_EQ(KVNOERROR, Read(Hotspot(0x19, Compiled("\"Head\""), tail) + End()));
        KVRTObject found;
        ASSERT_EQ(KVNOERROR, Top()->FindFirst(KVRTTYPE_COMPUTEDSUBFORM, found));
        KVRTComputedSubform computed;
        computed = found;
        for (const std::string &code : {Compiled("\"A long name\" + \"x\""), Compiled("1")}) {
            ASSERT_EQ(KVNOERROR, computed.SetFormula(Code(code)));
            const KVRTSubformBody *body = computed.GetRTSubformBody();
            EXPECT_EQ(Hotspot(0x19, code, tail),
                      std::string(reinterpret_cast<const char *>(body->GetBytes()), body->GetRecordSize()));
            KVFormula back;
            ASSERT_EQ(KVNOERROR, computed.GetFormula(&back));
            EXPECT_EQ(code, std::string(back.GetCode(), back.GetCodeLength()));
        }
    }
}

// A handle of either kind takes an object of its own kind only, made from it
// as assigned it: no member ever reads another kind's body as a subform's.
TEST_F(SubformReadTest, HandlesTakeOnlyTheirOwnKind) {
    KVRTSubform named(KVString("Sub"));
    KVRTComputedSubform computed(Code(Compiled("2")));
    KVStylizedText run(KVString("x"));
    const KVRTObject &namedObject = named, &computedObject = computed, &runObject = run;
    EXPECT_THROW(KVRTSubform{runObject}, KVSTATUS);
    EXPECT_THROW(KVRTSubform{computedObject}, KVSTATUS);
    EXPECT_THROW(KVRTComputedSubform{runObject}, KVSTATUS);
    EXPECT_THROW(KVRTComputedSubform{namedObject}, KVSTATUS);
    EXPECT_EQ("Sub", Str(KVRTSubform(namedObject).GetName()));
    KVFormula code;
    EXPECT_EQ(KVNOERROR, KVRTComputedSubform(computedObject).GetFormula(&code));
    EXPECT_TRUE(KVRTSubform(KVRTObject()).IsNull());
    try {
        KVRTSubform wrong(runObject);
        ADD_FAILURE() << "a text run taken as a subform";
    } catch (KVSTATUS status) {
        EXPECT_EQ(KVERR_INVALID_CONVERSION, status);
    }
}

TEST_F(SubformReadTest, CopiesAcceptOnlySubforms) {
    KVRTComputedSubform computed(Code(Compiled("2")));
    KVRTObject copy;
    ASSERT_EQ(KVNOERROR, copy.Copy(computed));
    EXPECT_EQ(KVRTTYPE_COMPUTEDSUBFORM, copy.GetType());
    EXPECT_EQ(Records(computed), Records(copy));
    KVRTSubformBody *body = computed.GetRTSubformBody();
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->CopyRTObject(body, KVRTCOPY_DEEP));
    KVStylizedText run(KVString("x"));
    EXPECT_EQ(KVERR_ILLEGAL_OPERATION, body->CopyRTObject(run.GetRTObjectBody(), KVRTCOPY_DEEP));
}

// The kinds of the top container's children, as short names.
std::vector<std::string> Kinds(KVRTBaseContainerBody *top) {
    std::vector<std::string> kinds;
    for (uint32_t i = 0; i < top->GetChildCount(); ++i) {
        const KVRTObjectBody *child = top->GetChild(i);
        uint16_t id = 0, source = 0;
        if (child->IsType(KVRTTYPE_ANYSUBFORM))
            kinds.push_back("subform");
        else if (child->IsType(KVRTTYPE_NEWPARAGRAPH))
            kinds.push_back("paragraph");
        else if (KVRTGetPABIDs(child, &id, &source))
            kinds.push_back("ref " + std::to_string(id));
        else if (child->IsType(KVRTTYPE_STYLIZEDTEXT))
            kinds.push_back("run");
        else
            kinds.push_back("other");
    }
    return kinds;
}

TEST_F(SubformReadTest, AnInsertedElementStandsInAParagraphOfItsOwn) {
    // The sibling records of an element put alone into an empty container.
    ASSERT_EQ(KVNOERROR, Read(""));
    KVRTContainerBody *top = static_cast<KVRTContainerBody *>(Top());
    KVRTSubform placed(KVString("Head"));
    ASSERT_EQ(KVNOERROR, top->AppendChild(placed.GetRTObjectBody()));
    KVRTCursor cursor;
    ASSERT_EQ(KVNOERROR, top->GetCursor(&cursor));
    ASSERT_EQ(KVNOERROR, placed.GetRTSubformBody()->InsertSiblingRecords(1, 1, &cursor));
    const uint16_t id = top->GetOwnHighestPABID();
    const std::vector<std::string> expected = {
        "paragraph", "ref " + std::to_string(id), "subform", "paragraph", "ref 1", "run"};
    EXPECT_EQ(expected, Kinds(Top()));
    KVRTObject atCursor;
    ASSERT_EQ(KVNOERROR, cursor.GetRTObject(&atCursor));
    // The cursor stands in the paragraph after the element, on its run.
    EXPECT_EQ(Top()->GetChild(5), atCursor.GetRTObjectBody());
    KVRTSubform found;
    ASSERT_EQ(KVNOERROR, top->GetRTSubform(KVString("Head"), &found));
    EXPECT_EQ(placed.GetBody(), found.GetBody());
    EXPECT_EQ(KVWARN_NOT_FOUND, top->GetRTSubform(KVString("Other"), &found));
    EXPECT_TRUE(found.IsNull());
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, top->GetRTSubform(KVString(""), nullptr));
    // Written and read again, it is the same element.
    const std::string written = Written();
    ASSERT_EQ(KVNOERROR, Read(written));
    EXPECT_EQ(written, Written());
    ASSERT_EQ(KVNOERROR, Top()->FindFirst(KVRTTYPE_SUBFORM, found));
}

// The paragraph that an element appended to a container closes with names
// the PAB ID in force at the element: that of the nearest paragraph
// reference before it, also one inside an earlier container or in a
// container around the element; not one inside an element that hides its
// insides from searches.
TEST_F(SubformReadTest, TheParagraphAfterAnElementKeepsThePABIDInForce) {
    using rttest::Reference;
    auto section = [](const std::string &inner) {
        return rttest::SectionBegin() + rttest::Begin(0xFFAC) + rttest::SectionBar(0x14000000, "T") +
               rttest::End(0xFFAC) + inner + rttest::HotspotEnd();
    };
    const std::string twoCells = rttest::PreTable(1, 2) + rttest::TableBegin() +
                                 rttest::Cell(0, 0, 1440, 10000) + rttest::CellText("x", 9) +
                                 rttest::Cell(0, 1, 10000, 20640) + Text("y") + rttest::TableEnd();
    // The n-th object of the type in the rich text.
    auto nth = [](KVRTBaseContainerBody *top, KVRTTYPE type, int n) {
        KVRTObject at;
        EXPECT_EQ(KVNOERROR, top->FindFirst(type, at));
        for (; n > 0; --n)
            EXPECT_EQ(KVNOERROR, top->FindNext(at, type, at));
        return at.GetRTBaseContainerBody();
    };
    const struct {
        const char *what;
        std::string records;
        // The container the element is appended to.
        std::function<KVRTBaseContainerBody *(KVRTBaseContainerBody *top)> holder;
        uint16_t inForce;
    } cases[] = {
        {"no reference anywhere", Text("a"), [](KVRTBaseContainerBody *top) { return top; }, 1},
        {"a reference before it", Reference(3) + Text("a"), [](KVRTBaseContainerBody *top) { return top; },
         3},
        {"the last reference inside an earlier section",
         Reference(3) + Text("a") + section(Text("") + rttest::NewParagraph() + Reference(7) + Text("in")),
         [](KVRTBaseContainerBody *top) { return top; }, 7},
        {"a reference one container up, before the section holding it",
         Reference(4) + Text("a") + section(Text("in")),
         [&](KVRTBaseContainerBody *top) { return nth(top, KVRTTYPE_SECTION, 0); }, 4},
        {"the reference of the cell before its own", Reference(5) + Text("a") + twoCells,
         [&](KVRTBaseContainerBody *top) { return nth(top, KVRTTYPE_TABLECELL, 1); }, 9},
        {"not a reference held by an earlier subform element", Reference(2) + Text("a"),
         [](KVRTBaseContainerBody *top) {
             KVRTSubform earlier(KVString("Earlier"));
             KVRTObject hidden(KVRTNewPABReference(8));
             EXPECT_EQ(KVNOERROR, earlier.GetRTSubformBody()->AppendChild(hidden.GetRTObjectBody()));
             EXPECT_EQ(KVNOERROR, top->AppendChild(earlier.GetRTObjectBody()));
             return top;
         },
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(KVNOERROR, Read(c.records));
        KVRTBaseContainerBody *holder = c.holder(Top());
        ASSERT_NE(nullptr, holder);
        KVRTSubform placed(KVString("Head"));
        ASSERT_EQ(KVNOERROR, holder->AppendChild(placed.GetRTObjectBody()));
        ASSERT_EQ(KVNOERROR, placed.GetRTSubformBody()->InsertSiblingRecords(0, 1, nullptr));
        // Element, new paragraph, reference to the PAB ID in force, a run.
        KVRTObject paragraph, reference;
        ASSERT_EQ(KVNOERROR, placed.GetRTObjectBody()->GetNextSibling(&paragraph));
        EXPECT_TRUE(paragraph.IsType(KVRTTYPE_NEWPARAGRAPH));
        ASSERT_EQ(KVNOERROR, paragraph.GetRTObjectBody()->GetNextSibling(&reference));
        uint16_t id = 0, source = 0;
        ASSERT_TRUE(KVRTGetPABIDs(reference.GetRTObjectBody(), &id, &source));
        EXPECT_EQ(c.inForce, id);
    }
}

TEST_F(SubformReadTest, InsideATableTheHotspotTakesTheTableSignatures) {
    ASSERT_EQ(KVNOERROR, Read(""));
    KVRTContainerBody *top = static_cast<KVRTContainerBody *>(Top());
    KVTable table;
    ASSERT_EQ(KVNOERROR, top->CreateTable(1, 1, nullptr, &table));
    KVTableCell cell = table(0, 0);
    KVRTCursor at;
    ASSERT_EQ(KVNOERROR, cell.GetEndCursor(&at));
    KVRTSubform inCell;
    ASSERT_EQ(KVNOERROR, cell.CreateRTSubform(KVString("Cell"), &at, &inCell));
    KVRTSubform outside;
    ASSERT_EQ(KVNOERROR, top->CreateRTSubform(KVString("Out"), nullptr, &outside));
    const std::string written = Written();
    EXPECT_NE(std::string::npos,
              written.find(rttest::Bracket(0xDD, 0xFFAD) + Hotspot(9, std::string("Cell\0", 5), "", 0xFF7E) +
                           End(0x7F) + rttest::Bracket(0xDE, 0xAE)));
    EXPECT_NE(std::string::npos, written.find(Group(Named("Out") + End())));
    // Read back, both stay subforms and write the same records.
    ASSERT_EQ(KVNOERROR, Read(written));
    EXPECT_EQ(written, Written());
    KVRTObject found;
    ASSERT_EQ(KVNOERROR, Top()->FindFirst(KVRTTYPE_SUBFORM, found));
    EXPECT_EQ("Cell", Str(KVRTSubform(found).GetName()));
}

TEST_F(SubformReadTest, AnElementAppendedIntoACellTakesTheTableSignatures) {
    ASSERT_EQ(KVNOERROR, Read(""));
    KVRTContainerBody *top = static_cast<KVRTContainerBody *>(Top());
    KVTable table;
    ASSERT_EQ(KVNOERROR, top->CreateTable(1, 1, nullptr, &table));
    KVTableCell cell = table(0, 0);
    KVRTSubform element(KVString("Cell"));
    KVRTObject appended;
    ASSERT_EQ(KVNOERROR, cell.Append(element, &appended));
    const std::string written = Written();
    EXPECT_NE(std::string::npos, written.find(Hotspot(9, std::string("Cell\0", 5), "", 0xFF7E) + End(0x7F)));
    EXPECT_EQ(std::string::npos, written.find(Named("Cell")));
}

TEST_F(SubformReadTest, AStoredElementTakesTheSignaturesOfItsPlaceAtEveryWrite) {
    // Stored with the other place's signatures and never changed: the first
    // save fits each element to where it stands, and what it wrote loads
    // and saves to the same bytes.
    ASSERT_EQ(KVNOERROR, Read(""));
    KVTable table;
    ASSERT_EQ(KVNOERROR, static_cast<KVRTContainerBody *>(Top())->CreateTable(1, 1, nullptr, &table));
    KVTableCell cell = table(0, 0);
    KVRTCursor at;
    ASSERT_EQ(KVNOERROR, cell.GetEndCursor(&at));
    KVRTSubform made;
    ASSERT_EQ(KVNOERROR, cell.CreateRTSubform(KVString("Cell"), &at, &made));
    const std::string inCell = Hotspot(9, std::string("Cell\0", 5), "", 0xFF7E) + End(0x7F);
    const std::string topLevel = Named("Cell") + End();
    std::string cellStored = Written();
    const size_t place = cellStored.find(inCell);
    ASSERT_NE(std::string::npos, place);
    cellStored.replace(place, inCell.size(), topLevel);
    const struct {
        const char *what;
        std::string stored, expected, absent;
    } cases[] = {
        {"in a cell, top-level signatures", cellStored, inCell, topLevel},
        {"outside a table, the table's signatures", Hotspot(9, std::string("Odd\0", 4), "", 0xFF7E) + End(),
         Named("Odd") + End(), Hotspot(9, std::string("Odd\0", 4), "", 0xFF7E)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(KVNOERROR, Read(c.stored));
        const std::string first = Written();
        EXPECT_NE(std::string::npos, first.find(c.expected));
        EXPECT_EQ(std::string::npos, first.find(c.absent));
        ASSERT_EQ(KVNOERROR, Read(first));
        KVRTObject found;
        ASSERT_EQ(KVNOERROR, Top()->FindFirst(KVRTTYPE_SUBFORM, found));
        EXPECT_EQ(first, Written());
    }
}

TEST_F(SubformReadTest, AnElementLeftOpenInASectionIsReadAsTheSaveWritesIt) {
    // A section holding the hotspot record of a subform, neither closed: the
    // save gives the hotspot its end record right after it, which reads as
    // a subform element, so the first load reads one too.
    const std::string section = Padded(Word(0xFFAD) + Word(12) + Word(13) + DWord(0) + Word(0));
    for (uint16_t signature : {uint16_t(0xFFAD), uint16_t(0xFF7E)}) {
        SCOPED_TRACE(signature);
        ASSERT_EQ(KVNOERROR, Read(section + Hotspot(9, std::string("Odd\0", 4), "", signature)));
        KVRTObject found;
        ASSERT_EQ(KVNOERROR, Top()->FindFirst(KVRTTYPE_SECTION, found));
        ASSERT_EQ(KVNOERROR, Top()->FindFirst(KVRTTYPE_SUBFORM, found));
        EXPECT_EQ("Odd", Str(KVRTSubform(found).GetName()));
        const std::string first = Written();
        EXPECT_NE(std::string::npos, first.find(Named("Odd") + End()));
        ASSERT_EQ(KVNOERROR, Read(first));
        ASSERT_EQ(KVNOERROR, Top()->FindFirst(KVRTTYPE_SUBFORM, found));
        EXPECT_EQ(first, Written());
    }
}

// --- The "$SubForms" list of the note ----------------------------------------------------------

class SubformNoteTest : public notetest::NotesTest {
protected:
    NOTEID FormWith(const std::string &body, const std::vector<std::string> *listed) {
        std::string value = body;
        std::vector<kvtest::RawItem> items = {{"Body", TYPE_COMPOSITE, value}};
        if (listed != nullptr)
            items.push_back({"$SubForms", TYPE_TEXT_LIST, kvtest::TextList(*listed)});
        return StoreNote(NOTE_CLASS_FORM, items);
    }
    static KVRichText Body(KVNote &note) {
        KVItem item;
        EXPECT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
        return KVRichText(item);
    }
};

TEST_F(SubformNoteTest, DeletingANamedElementTakesItsNameOffTheList) {
    const std::string body = Group(Named("Head") + End()) + Text("x");
    const std::vector<std::string> only = {"Head"}, two = {"Other", "Head"}, without = {"Other"};
    const struct {
        const char *what;
        const std::vector<std::string> *listed;
        std::vector<std::string> left; // empty: no item
    } cases[] = {
        {"the only entry: the item goes", &only, {}},
        {"one of two", &two, {"Other"}},
        {"not listed", &without, {"Other"}},
        {"no list at all", nullptr, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const NOTEID id = FormWith(body, c.listed);
        KVNote note = OpenNote(id);
        KVRichText rt = Body(note);
        ASSERT_EQ(KVNOERROR, rt.DeleteRTSubform(KVString("Head")));
        KVRTSubform gone;
        EXPECT_EQ(KVWARN_NOT_FOUND, rt.GetRTSubform(KVString("Head"), &gone));
        if (c.left.empty()) {
            EXPECT_FALSE(note.HasItem(KVString("$SubForms")));
            continue;
        }
        KVText list;
        ASSERT_EQ(KVNOERROR, note.GetItem(KVString("$SubForms"), &list));
        ASSERT_EQ(c.left.size(), list.GetCount());
        EXPECT_EQ(c.left[0], Str(KVString(list[0])));
    }
}

// --- Elements and their subform notes ------------------------------------------------------------

class SubformLookupTest : public SubformNoteTest {
protected:
    // A stored subform "Sub1|S1" whose body opens with a paragraph and its
    // reference, then holds a run, a paragraph and another run.
    NOTEID StoredSubform() {
        const std::string body = rttest::NewParagraph() + rttest::Reference(1) + Text("hello") +
                                 rttest::NewParagraph() + Text("world");
        return StoreNote(
            NOTE_CLASS_FORM,
            {{"$TITLE", TYPE_TEXT, "Sub1|S1"}, {"$Flags", TYPE_TEXT, "U"}, {"$Body", TYPE_COMPOSITE, body}});
    }
    // A form whose rich text takes an element built from the stored subform
    // note, and the element.
    KVRTSubform ExpandedIn(KVNote *form, KVRichText *rt) {
        KVSubform subform(Db(), StoredSubform());
        *form = OpenNote(FormWith(Text("x"), nullptr));
        *rt = Body(*form);
        KVRTSubform placed;
        EXPECT_EQ(KVNOERROR, rt->CreateRTSubform(subform, nullptr, &placed));
        return placed;
    }
    // The form holding an element named name, and the element.
    KVRTSubform PlacedIn(KVNote *form, KVRichText *rt, const std::string &name) {
        *form = OpenNote(FormWith(Group(Named(name) + End()) + Text("x"), nullptr));
        *rt = Body(*form);
        KVRTSubform element;
        EXPECT_EQ(KVNOERROR, rt->GetRTSubform(KVString(name.c_str()), &element));
        return element;
    }
};

TEST_F(SubformLookupTest, AnElementBuiltFromTheNoteHoldsItsContentsButWritesOnlyItsRecords) {
    KVSubform subform(Db(), StoredSubform());
    ASSERT_FALSE(subform.IsOpen());
    KVRTSubform element(subform);
    // The note opened for the build is closed again.
    EXPECT_FALSE(subform.IsOpen());
    EXPECT_TRUE(element.GetRTSubformBody()->GetIsExpanded());
    EXPECT_EQ("Sub1", Str(element.GetName()));
    // Run, paragraph, run: the opening paragraph and reference are left out.
    KVRTBaseContainerBody *body = element.GetRTSubformBody();
    ASSERT_EQ(3u, body->GetChildCount());
    EXPECT_TRUE(body->GetChild(0)->IsType(KVRTTYPE_STYLIZEDTEXT));
    EXPECT_TRUE(body->GetChild(1)->IsType(KVRTTYPE_NEWPARAGRAPH));
    const std::string written = Records(element);
    EXPECT_EQ(element.GetSize(), written.size());
    EXPECT_NE(std::string::npos, written.find(Group(Named("Sub1") + End())));
    EXPECT_EQ(std::string::npos, written.find("hello"));
    KVSubform found;
    ASSERT_EQ(KVNOERROR, element.GetSubform(&found));
    EXPECT_EQ(subform.GetNoteID(), found.GetNoteID());
    EXPECT_EQ(KVNOERROR, element.Expand()); // already expanded
    EXPECT_THROW(KVRTSubform{KVSubform()}, KVSTATUS);
}

TEST_F(SubformLookupTest, ExpandAndLookupFindTheSubformByNameOrAlias) {
    const NOTEID id = StoredSubform();
    const struct {
        const char *what;
        std::string name;
        bool found;
    } cases[] = {
        {"by name", "Sub1", true},
        {"name and alias", "Sub1 | Other", true},
        {"by alias", "S1", true},
        // What an element built from a nameless subform stores.
        {"alias alone after the bar", " | S1", true},
        {"not there", "Nowhere", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KVNote form;
        KVRichText rt;
        KVRTSubform element = PlacedIn(&form, &rt, c.name);
        ASSERT_FALSE(element.IsNull());
        KVRTSubform inText = element;
        KVSubform subform;
        EXPECT_EQ(c.found ? KVNOERROR : KVWARN_NOT_FOUND, element.GetSubform(&subform));
        EXPECT_EQ(c.found, !subform.IsNull());
        if (c.found)
            EXPECT_EQ(id, subform.GetNoteID());
        const KVSTATUS expanded = element.Expand();
        EXPECT_EQ(c.found ? KVNOERROR : KVWARN_NOT_FOUND, expanded);
        // The element in the text stays as it was; the handle holds a free
        // expanded copy, or the same element when none could be built.
        EXPECT_EQ(!c.found, element.GetBody() == inText.GetBody());
        EXPECT_FALSE(inText.GetRTSubformBody()->GetIsExpanded());
        EXPECT_EQ(0u, inText.GetRTSubformBody()->GetChildCount());
        if (c.found)
            EXPECT_EQ(3u, element.GetRTSubformBody()->GetChildCount());
    }
    // Errors pass through the caller's setting; a null handle is no subform.
    KVSubform none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRTSubform().GetSubform(&none));
    EXPECT_EQ(KVWARN_NOT_FOUND, KVRTSubform().Expand());
    KVRTComputedSubform computed(Code(Compiled("\"Sub1\"")));
    EXPECT_EQ(KVERR_ARGUMENT_CANNOT_BE_NULL, computed.GetRTSubformBody()->GetSubform(nullptr));
    EXPECT_EQ(KVWARN_NOT_FOUND, computed.GetRTSubformBody()->GetSubform(Db(), &none));
    // A free element finds nothing without a database, and one given.
    KVRTSubform free(KVString("Sub1"));
    EXPECT_EQ(KVWARN_NOT_FOUND, free.GetSubform(&none));
    ASSERT_EQ(KVNOERROR, free.GetRTSubformBody()->GetSubform(Db(), &none));
    EXPECT_EQ(id, none.GetNoteID());
}

// An element placed by name in a form of a database is placed whatever the
// name; one that names no subform there (a misspelt name, a subform still
// to come) is answered with the warning, so that the caller sees it.
TEST_F(SubformLookupTest, AnElementPlacedByANameThatNamesNoSubformIsAnsweredNotFound) {
    StoredSubform();
    const struct {
        const char *name;
        KVSTATUS placed;
    } cases[] = {
        {"Sub1", KVNOERROR},        {"S1", KVNOERROR},           {"Sub1 | Other", KVNOERROR},
        {"Sbu1", KVWARN_NOT_FOUND}, {"Sub1x", KVWARN_NOT_FOUND},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KVNote form = OpenNote(FormWith(Text("x"), nullptr));
        KVRichText rt = Body(form);
        KVRTSubform placed;
        EXPECT_EQ(c.placed, rt.CreateRTSubform(KVString(c.name), nullptr, &placed));
        ASSERT_FALSE(placed.IsNull());
        EXPECT_EQ(c.name, Str(placed.GetName()));
        KVRTSubform found;
        EXPECT_EQ(KVNOERROR, rt.GetRTSubform(KVString(c.name), &found));
    }
}

TEST_F(SubformLookupTest, SetSubformTakesOnlyASubformOfTheElementsName) {
    KVSubform subform(Db(), StoredSubform());
    ASSERT_EQ(KVNOERROR, subform.Open());
    KVRTSubform other(KVString("Other"));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, other.SetSubform(&subform));
    KVSubform held;
    EXPECT_EQ(KVWARN_NOT_FOUND, other.GetSubform(&held));
    EXPECT_TRUE(held.IsNull());
    KVRTSubform same(KVString("Sub1"));
    ASSERT_EQ(KVNOERROR, same.SetSubform(&subform));
    ASSERT_EQ(KVNOERROR, same.GetSubform(&held));
    EXPECT_EQ(subform.GetNoteID(), held.GetNoteID());
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, same.SetSubform(nullptr));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRTSubform().SetSubform(&subform));
    // A copy carries the subform.
    KVRTObject copy;
    ASSERT_EQ(KVNOERROR, copy.Copy(same));
    ASSERT_EQ(KVNOERROR, KVRTSubform(copy).GetSubform(&held));
    EXPECT_EQ(subform.GetNoteID(), held.GetNoteID());
}

TEST_F(SubformLookupTest, AFormTakesASubformElementFromTheNoteAndStoresOnlyItsRecords) {
    KVSubform subform(Db(), StoredSubform());
    KVNote form = OpenNote(FormWith(Text("x"), nullptr));
    KVRichText rt = Body(form);
    KVRTSubform placed;
    ASSERT_EQ(KVNOERROR, rt.CreateRTSubform(subform, nullptr, &placed));
    EXPECT_TRUE(placed.GetRTSubformBody()->GetIsExpanded());
    ASSERT_EQ(KVNOERROR, rt.Save());
    ASSERT_EQ(KVNOERROR, form.Save());
    const std::string stored = kvtest::ItemsNamed(ReadNote(form.GetNoteID()), "Body").at(0).data;
    EXPECT_NE(std::string::npos, stored.find(Group(Named("Sub1") + End())));
    EXPECT_EQ(std::string::npos, stored.find("hello"));
    // The subform note, saved with the form, is left closed.
    EXPECT_FALSE(subform.IsOpen());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVRichText().CreateRTSubform(subform, nullptr, nullptr));
}

TEST_F(SubformLookupTest, SearchesFindNothingInOrAtAnElement) {
    KVNote form;
    KVRichText rt;
    KVRTSubform placed = ExpandedIn(&form, &rt);
    // Reached through the base container, as every search reaches it.
    const KVRTBaseContainerBody *element = placed.GetRTSubformBody();
    ASSERT_GT(element->GetChildCount(), 0u);
    for (KVRTTYPE type : {KVRTTYPE_STYLIZEDTEXT, KVRTTYPE_SUBFORM, KVRTTYPE_ELEMENT}) {
        SCOPED_TRACE(type);
        KVRTObject found(placed);
        EXPECT_EQ(KVWARN_NOT_FOUND, element->FindFirst(type, found));
        EXPECT_TRUE(found.IsNull());
        found = placed;
        EXPECT_EQ(KVWARN_NOT_FOUND, element->FindLast(type, found));
        EXPECT_TRUE(found.IsNull());
    }
    // The element's content is still there for the base container's own
    // walk, and the rich text still finds the element by its name.
    KVRTObject run;
    EXPECT_EQ(KVNOERROR, element->KVRTBaseContainerBody::FindFirst(KVRTTYPE_STYLIZEDTEXT, run));
    KVRTSubform again;
    ASSERT_EQ(KVNOERROR, rt.GetRTSubform(KVString("Sub1"), &again));
    EXPECT_EQ(placed.GetRTObjectBody(), again.GetRTObjectBody());
}

} // namespace
