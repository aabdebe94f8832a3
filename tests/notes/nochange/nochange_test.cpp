// A note whose rich text was stored damaged is opened as its family opens
// it, read through every getter of its objects, and saved with no change:
// every item keeps the bytes it was stored with (a save the note refuses
// writes nothing either). One table of (family, damage, reading) cases: a
// form's, subform's, page's and document's table records given another
// record's signature, moved, or with a length that lies; an applet's
// alt-text record given a hotspot's signature; a section record's words
// changed; the body read through every getter, a form's fields listed and
// read (one of them in a table's cell), its tree only built, its handle only
// taken, or never asked for.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "../../design/forms/forms_fixture.h"
#include "folio/cdole.h"
#include "folio/cdtable.h"
#include "folio/cdtext.h"
#include "kvapi/kvapi.h"

namespace {

using kvtest::RawItem;
using notetest::DesignTest;

// ---- The stored records of a rich-text value ----------------------------------

struct Record {
    size_t at = 0;     // offset in the value (type word excluded)
    size_t length = 0; // padded
    uint16_t signature = 0;
};

std::vector<Record> RecordsOf(const std::string &data) {
    std::vector<Record> records;
    size_t at = 0;
    while (at + 2 <= data.size()) {
        char header[6] = {};
        data.copy(header, std::min<size_t>(6, data.size() - at), at);
        uint32_t length = 0;
        const uint16_t signature = KVGetCDSignatureAndLength(header, &length);
        if (length < 2 || at + length > data.size())
            break;
        records.push_back({at, length + (length & 1), signature});
        at += length + (length & 1);
    }
    return records;
}

// The nth record of the signature; fails the test when there is none.
Record Nth(const std::string &data, uint16_t signature, int nth) {
    for (const Record &record : RecordsOf(data))
        if (record.signature == signature && nth-- == 0)
            return record;
    ADD_FAILURE() << "no record " << std::hex << signature;
    return Record{};
}

uint16_t WordAt(const std::string &s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}
void PutWord(std::string *s, size_t at, uint16_t word) {
    (*s)[at] = static_cast<char>(word & 0xFF);
    (*s)[at + 1] = static_cast<char>(word >> 8);
}

// A record's signature replaced by another of the same form (byte or word).
std::function<void(std::string *)> Retyped(uint16_t signature, int nth, uint16_t other) {
    return [=](std::string *data) {
        const Record record = Nth(*data, signature, nth);
        if ((signature & 0xFF00) == 0xFF00)
            PutWord(data, record.at, other);
        else
            (*data)[record.at] = static_cast<char>(other);
    };
}

// A record swapped with the one after it.
std::function<void(std::string *)> Moved(uint16_t signature, int nth) {
    return [=](std::string *data) {
        const Record record = Nth(*data, signature, nth);
        const std::vector<Record> records = RecordsOf(*data);
        for (size_t i = 0; i + 1 < records.size(); ++i)
            if (records[i].at == record.at) {
                const Record &next = records[i + 1];
                const std::string first = data->substr(record.at, record.length),
                                  second = data->substr(next.at, next.length);
                data->replace(record.at, record.length + next.length, second + first);
                return;
            }
        ADD_FAILURE() << "no record after it";
    };
}

// A word of a record (at that offset from its start) raised by delta.
std::function<void(std::string *)> Raised(uint16_t signature, int nth, size_t offset, int delta) {
    return [=](std::string *data) {
        const Record record = Nth(*data, signature, nth);
        if ((signature & 0xFF00) != 0xFF00 && offset == 0) {
            // A byte-form record's length is its second byte.
            (*data)[record.at + 1] = static_cast<char>(static_cast<uint8_t>((*data)[record.at + 1]) + delta);
            return;
        }
        PutWord(data, record.at + offset, static_cast<uint16_t>(WordAt(*data, record.at + offset) + delta));
    };
}

// Two damages, one after the other.
std::function<void(std::string *)> Both(std::function<void(std::string *)> first,
                                        std::function<void(std::string *)> second) {
    return [=](std::string *data) {
        first(data);
        second(data);
    };
}

// ---- What a user reads -------------------------------------------------------------

// Every getter of each object of the tree, by the kinds of handle it takes;
// a getter that refuses the object answers a status, which is fine.
void ReadObject(const KVRTObjectBody *object, int depth) {
    if (object == nullptr || depth > 64)
        return;
    const KVRTObject handle(const_cast<KVRTObjectBody *>(object));
    const auto tryRead = [](const std::function<void()> &read) {
        try {
            read();
        } catch (KVSTATUS) {
        }
    };
    tryRead([&] {
        KVSection section(handle);
        section.GetTitleText();
        section.GetTitleFormula();
        section.GetIsExpanded();
        section.GetBorderStyle();
        section.GetBorderColor();
        section.GetTitleFontStyle();
        section.GetHideTitleWhenExpanded();
        section.GetShowInPreviewOnly();
        section.IsControlled();
        section.GetExpandRuleWhenReading(0);
        section.GetExpandRuleWhenEditing(0);
        KVColor color;
        section.GetGradientColor(&color);
        KVFormula formula;
        section.GetAccessFormula(&formula);
        KVString name;
        section.GetAccessFieldName(&name);
    });
    tryRead([&] {
        KVActiveObject active(handle);
        active.GetAlternateText();
        active.GetCodeBase();
        active.GetURL();
        active.GetWidth();
        active.GetHeight();
        active.GetActiveObjectType();
        KVActiveObjectParameters parameters;
        active.GetActiveObjectParameters(&parameters);
    });
    tryRead([&] {
        KVRTJavaApplet applet(handle);
        applet.GetBaseClassName();
        applet.GetObjectName();
        applet.GetFilenames();
    });
    tryRead([&] {
        KVTable table(handle);
        table.GetRowCount();
        table.GetColumnCount();
    });
    tryRead([&] {
        KVTableCell cell(handle);
        cell.GetRowIndex();
        cell.GetColumnIndex();
        cell.GetBackgroundColor();
        cell.GetVerticalAlignment();
        cell.GetLeftBorderType();
    });
    tryRead([&] { KVHotspot(handle).GetShowBorder(); });
    tryRead([&] { KVTextPopup(handle).GetPopupText(); });
    if (const auto *container = dynamic_cast<const KVRTBaseContainerBody *>(object))
        for (uint32_t i = 0; i < container->GetChildCount(); ++i)
            ReadObject(container->GetChild(i), depth + 1);
}

void ReadRichText(KVRichText &rt) {
    KVRTContainer top;
    if (rt.GetRTContainer(&top) == KVNOERROR)
        ReadObject(top.GetRTBaseContainerBody(), 0);
    KVString text;
    rt.GetText(&text);
}

// ---- What the item answers -------------------------------------------------------

// The value of a rich-text item as a program reads it through the item
// interface: its size, its bytes, and its last word read as a structure.
// The record stream carries no type word; neither does what was stored.
// Records the reader refuses fail the read (kRefused): nothing is answered.
const char *const kRefused = "(refused)";
std::string ApiValue(KVItem &item) {
    const uint32_t size = item.GetValueSize();
    std::string bytes(size, '\0');
    const KVSTATUS read = item.Read(0, size, bytes.data());
    if (KVIsError(read))
        return kRefused;
    if (read != KVNOERROR)
        return "(not read)";
    if (size >= 2) {
        WORD last = 0;
        if (item.ReadODS(size - 2, ODS_WORD, &last) != KVNOERROR || last != WordAt(bytes, size - 2))
            return "(last word read otherwise)";
    }
    return bytes;
}

// The stored bytes and what the item answered are the same, or the item
// refused to answer.
::testing::AssertionResult Same(const std::string &stored, const std::string &answered) {
    if (stored == answered || answered == kRefused)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < stored.size() && at < answered.size() && stored[at] == answered[at])
        ++at;
    return ::testing::AssertionFailure() << "stored " << stored.size() << " bytes, answered "
                                         << (answered.size() < 32 ? answered : std::to_string(answered.size()))
                                         << " bytes, first difference at " << at;
}

// The note's item of the name, as a fresh handle, through the note.
std::string ApiValueOf(const KVNote &note, const char *name) {
    KVItem item;
    if (note.GetItem(KVString(name), &item) != KVNOERROR)
        return "(no item)";
    return ApiValue(item);
}

// ---- The notes -------------------------------------------------------------------

enum class Family { kDocument, kForm, kSubform, kPage };

// How much of the body is read before the save: every getter of every
// object; a form's fields listed and read, then every getter; its tree
// built (the top container asked for) and nothing read; the body's handle
// taken (no tree built); the note alone.
enum class Reading { kWalked, kFields, kBuilt, kFetched, kUntouched };

// The body read as the case says.
void Read(KVRichText &body, Reading reading) {
    if (reading == Reading::kWalked || reading == Reading::kFields) {
        ReadRichText(body);
    } else if (reading == Reading::kBuilt) {
        KVRTContainer top;
        body.GetRTContainer(&top);
    }
}

const char *BodyName(Family family) {
    return family == Family::kDocument ? "Body" : "$Body";
}

struct Case {
    const char *what;
    Family family;
    std::function<void(std::string *)> damage;
    Reading reading = Reading::kWalked;
};

// The body of each kind of design note.
KVSTATUS BodyOf(KVForm &form, KVRichText *body) {
    return form.GetFormBody(body);
}
KVSTATUS BodyOf(KVSubform &subform, KVRichText *body) {
    return subform.GetSubformBody(body);
}
KVSTATUS BodyOf(KVPage &page, KVRichText *body) {
    return page.GetPageBody(body);
}

// A form's (or page's) fields, listed and read as a program does.
void ReadFields(KVForm &form) {
    KVFormFieldArray fields;
    if (form.GetFormFields(&fields, KVRTTYPE_FORMFIELD) != KVNOERROR)
        return;
    for (uint32_t i = 0; i < fields.GetCount(); ++i) {
        try {
            KVFormField field = fields[i];
            field.GetName();
            field.GetType();
            field.GetValueFormula();
            field.GetFontStyle();
            field.GetComputeOption();
        } catch (KVSTATUS) {
        }
    }
    KVFormField one;
    form.GetFormField(KVString("Price"), &one);
}
template <class Design> void ReadFields(Design &) {}

class NoChangeSaveTest : public DesignTest, public ::testing::WithParamInterface<Case> {
protected:
    // With fields, one before the table and one in its second cell (text
    // in its last).
    void Fill(KVRichText &rt, bool fields) {
        const std::string dir = DataDir().Path();
        std::ofstream(dir + "/Clock.class") << "not really a class file";
        ASSERT_EQ(KVNOERROR, rt.Append(KVString("First paragraph"), 1));
        KVRTCursor end;
        KVFormField field;
        if (fields) {
            rt.GetEndCursor(&end);
            ASSERT_EQ(KVNOERROR, rt.CreateFormField(KVString("Customer"), KVRTTYPE_TEXTFIELD, &end, &field));
        }
        rt.GetEndCursor(&end);
        KVTable table;
        ASSERT_EQ(KVNOERROR, rt.CreateTable(2, 3, &end, &table));
        if (fields) {
            KVTableCell cell = table(0, 1);
            KVRTCursor inCell;
            ASSERT_EQ(KVNOERROR, cell.GetCursor(&inCell));
            ASSERT_EQ(KVNOERROR,
                      rt.CreateFormField(KVString("Price"), KVRTTYPE_NUMBERFIELD, &inCell, &field));
            cell = table(1, 2);
            ASSERT_EQ(KVNOERROR, cell.GetCursor(&inCell));
            ASSERT_EQ(KVNOERROR, cell.Insert(KVString("Total"), &inCell, 0));
        }
        rt.GetEndCursor(&end);
        KVRTJavaApplet applet;
        ASSERT_EQ(KVNOERROR,
                  rt.CreateJavaApplet(KVString("Clock.class"), KVString("A clock"), KVString("Clock.class"),
                                      KVString(dir.c_str()), &end, &applet));
        ASSERT_EQ(KVNOERROR, rt.Append(KVString("Last paragraph."), 1));
        KVRTCursor start;
        rt.GetCursor(&start);
        ASSERT_EQ(KVNOERROR, start.GotoFirst("Last"));
        rt.GetEndCursor(&end);
        KVSection section;
        ASSERT_EQ(KVNOERROR, rt.CreateStringSection(KVString("Folded"), &start, &end, &section));
    }

    NOTEID Make(Family family) {
        NOTEID id = 0;
        if (family == Family::kDocument) {
            KVSTATUS status = KVNOERROR;
            auto *made = new KVDocumentBody(Db(), &status, KVMAILMSGTYPE_DOCUMENT);
            if (status != KVNOERROR) {
                delete made;
                ADD_FAILURE() << "new document";
                return 0;
            }
            KVDocument doc;
            doc = made;
            KVRichText body;
            EXPECT_EQ(KVNOERROR, doc.CreateItem("Body", &body, 0, KVITEMOPTION_REPLACE_SAME_NAME));
            Fill(body, false);
            EXPECT_EQ(KVNOERROR, body.Save());
            EXPECT_EQ(KVNOERROR, static_cast<KVNote &>(doc).Save(0));
            id = doc.GetNoteID();
            doc.Close();
        } else if (family == Family::kForm) {
            id = MakeDesign<KVForm, KVFormBody>();
        } else if (family == Family::kSubform) {
            id = MakeDesign<KVSubform, KVSubformBody>();
        } else {
            id = MakeDesign<KVPage, KVPageBody>();
        }
        return id;
    }

    template <class Design, class Body> NOTEID MakeDesign() {
        KVSTATUS status = KVNOERROR;
        auto *made = new Body(Db(), KVString("Order"), &status);
        if (status != KVNOERROR) {
            delete made;
            ADD_FAILURE() << "new design note";
            return 0;
        }
        Design design;
        design = made;
        KVRichText body;
        EXPECT_EQ(KVNOERROR, BodyOf(design, &body));
        Fill(body, !std::is_same_v<Design, KVPage>); // a page holds no fields
        EXPECT_EQ(KVNOERROR, design.Save());
        const NOTEID id = design.GetNoteID();
        design.Close();
        return id;
    }

    template <class Design> KVSTATUS ReadAndSaveDesign(NOTEID id, Reading reading, const std::string &stored) {
        Design design(Db(), id);
        KVSTATUS status = design.Open();
        if (status != KVNOERROR)
            return status;
        const char *name = BodyName(Family::kForm);
        const bool answers = Answers(reading);
        if (answers)
            EXPECT_TRUE(Same(stored, ApiValueOf(design, name))) << "before reading";
        if (reading == Reading::kFields)
            ReadFields(design);
        KVRichText body;
        if (reading != Reading::kUntouched && BodyOf(design, &body) == KVNOERROR) {
            Read(body, reading);
            if (answers) {
                EXPECT_TRUE(Same(stored, ApiValue(body))) << "the body read";
                KVItem copy(body);
                EXPECT_TRUE(Same(stored, ApiValue(copy))) << "a copy of its handle";
                EXPECT_TRUE(Same(stored, ApiValueOf(design, name))) << "the note's item";
            }
        }
        body = KVRichText();
        status = design.Save();
        if (answers && status == KVNOERROR)
            EXPECT_TRUE(Same(stored, ApiValueOf(design, name))) << "after the save";
        design.Close();
        return status;
    }

    // Whether the case reads the body's value through the item as well (a
    // body only fetched or never asked for stays so).
    static bool Answers(Reading reading) {
        return reading != Reading::kFetched && reading != Reading::kUntouched;
    }

    // Opens the note as its family does, reads as much as the case says,
    // saves it unchanged.
    // The value the item answers is the stored one (record stream) all
    // along, when the case reads it.
    KVSTATUS ReadAndSave(Family family, NOTEID id, Reading reading, const std::string &stored) {
        Quiet quiet;
        switch (family) {
        case Family::kForm:
            return ReadAndSaveDesign<KVForm>(id, reading, stored);
        case Family::kSubform:
            return ReadAndSaveDesign<KVSubform>(id, reading, stored);
        case Family::kPage:
            return ReadAndSaveDesign<KVPage>(id, reading, stored);
        case Family::kDocument:
            break;
        }
        KVDocument doc;
        KVSTATUS status = db_.GetDocument(id, &doc);
        if (status == KVNOERROR)
            status = doc.Open();
        if (status != KVNOERROR)
            return status;
        const bool answers = Answers(reading);
        KVItem item;
        if (reading != Reading::kUntouched && doc.GetItem(KVString("Body"), &item) == KVNOERROR &&
            item.GetItemBody()->GetClassID() == KVCLASSID_RichTextBody) {
            if (answers)
                EXPECT_TRUE(Same(stored, ApiValue(item))) << "before reading";
            KVRichText rt(item);
            Read(rt, reading);
            if (answers) {
                EXPECT_TRUE(Same(stored, ApiValue(rt))) << "the body read";
                EXPECT_TRUE(Same(stored, ApiValue(item))) << "the item handle it came from";
                EXPECT_TRUE(Same(stored, ApiValueOf(doc, "Body"))) << "the note's item";
            }
        }
        status = static_cast<KVNote &>(doc).Save(0);
        if (answers && status == KVNOERROR)
            EXPECT_TRUE(Same(stored, ApiValueOf(doc, "Body"))) << "after the save";
        doc.Close();
        return status;
    }
};

// The items a save kept, as stored (the writers' list left out).
std::string Stored(const std::vector<RawItem> &items, const std::vector<RawItem> &before) {
    std::vector<RawItem> kept;
    for (const RawItem &item : items)
        for (const RawItem &old : before)
            if (old.name == item.name) {
                kept.push_back(item);
                break;
            }
    return kvtest::ItemsText(kept, {"$AssistVersion"});
}

TEST_P(NoChangeSaveTest, ItemsKeepTheirBytes) {
    const Case &c = GetParam();
    const NOTEID id = Make(c.family);
    ASSERT_NE(0u, id);
    std::vector<RawItem> body = kvtest::ItemsNamed(ReadNote(id), BodyName(c.family));
    ASSERT_EQ(1u, body.size());
    c.damage(&body[0].data);
    ASSERT_EQ(NOERROR, ReplaceItems(id, BodyName(c.family), body));
    const std::vector<RawItem> before = ReadNote(id);
    ReadAndSave(c.family, id, c.reading, body[0].data);
    const std::vector<RawItem> after = ReadNote(id);
    EXPECT_EQ(Stored(before, before), Stored(after, before));
    const std::vector<RawItem> bodyAfter = kvtest::ItemsNamed(after, BodyName(c.family));
    ASSERT_EQ(1u, bodyAfter.size());
    EXPECT_EQ(body[0].data.size(), bodyAfter[0].data.size());
}

const Case kCases[] = {
    {"form, a cell with the table's begin signature", Family::kForm,
     Retyped(SIG_CD_TABLECELL, 1, SIG_CD_TABLEBEGIN)},
    {"form, the first cell with the table's begin signature", Family::kForm,
     Retyped(SIG_CD_TABLECELL, 0, SIG_CD_TABLEBEGIN)},
    {"form, the table end moved past the next record", Family::kForm, Moved(SIG_CD_TABLEEND, 0)},
    {"form, the table end with a paragraph signature", Family::kForm,
     Retyped(SIG_CD_TABLEEND, 0, SIG_CD_PARAGRAPH)},
    {"form, the table end with a cell signature", Family::kForm,
     Retyped(SIG_CD_TABLEEND, 0, SIG_CD_TABLECELL)},
    {"form, the table begin's length raised", Family::kForm, Raised(SIG_CD_TABLEBEGIN, 0, 0, 8)},
    {"form, a cell's length raised", Family::kForm, Raised(SIG_CD_TABLECELL, 1, 0, 8)},
    {"form, the table end's length raised", Family::kForm, Raised(SIG_CD_TABLEEND, 0, 0, 8)},
    {"form, the pre-table record's length raised", Family::kForm, Raised(SIG_CD_PRETABLEBEGIN, 0, 2, 8)},
    {"document, a cell with the table's begin signature", Family::kDocument,
     Retyped(SIG_CD_TABLECELL, 1, SIG_CD_TABLEBEGIN)},
    {"document, the table end moved past the next record", Family::kDocument, Moved(SIG_CD_TABLEEND, 0)},
    {"document, the applet's alt text with a hotspot signature", Family::kDocument,
     Retyped(SIG_CD_ALTTEXT, 0, SIG_CD_HOTSPOTBEGIN)},
    {"document, the applet's alt text with an older hotspot signature", Family::kDocument,
     Retyped(SIG_CD_ALTTEXT, 0, SIG_CD_V4HOTSPOTBEGIN)},
    {"form, the applet's alt text with a hotspot signature", Family::kForm,
     Retyped(SIG_CD_ALTTEXT, 0, SIG_CD_HOTSPOTBEGIN)},
    {"document, the section's flags word changed", Family::kDocument, Raised(SIG_CD_SECTION, 0, 4, 1)},
    {"document, the section's flags word with every bit", Family::kDocument,
     Raised(SIG_CD_SECTION, 0, 4, -1)},
    {"document, the section's title font word changed", Family::kDocument, Raised(SIG_CD_SECTION, 0, 8, 1)},
    {"document, the section's bar colour word changed", Family::kDocument, Raised(SIG_CD_SECTION, 0, 12, 1)},
    {"document, the section's length raised", Family::kDocument, Raised(SIG_CD_SECTION, 0, 2, 8)},
    {"form, the section's flags word changed", Family::kForm, Raised(SIG_CD_SECTION, 0, 4, 1)},
    {"form, a cell given the begin signature and the table end moved", Family::kForm,
     Both(Retyped(SIG_CD_TABLECELL, 2, SIG_CD_TABLEBEGIN), Moved(SIG_CD_TABLEEND, 0))},
    {"form, the table end retyped and a cell's length raised", Family::kForm,
     Both(Retyped(SIG_CD_TABLEEND, 0, SIG_CD_PARAGRAPH), Raised(SIG_CD_TABLECELL, 3, 0, 8))},
    {"form, the table end moved and the begin's length raised", Family::kForm,
     Both(Moved(SIG_CD_TABLEEND, 0), Raised(SIG_CD_TABLEBEGIN, 0, 0, 8))},
    {"document, the alt text given a hotspot signature and the section's flags changed", Family::kDocument,
     Both(Retyped(SIG_CD_ALTTEXT, 0, SIG_CD_HOTSPOTBEGIN), Raised(SIG_CD_SECTION, 0, 4, 1))},
    // Subforms and pages, opened and saved through their own classes.
    {"subform, a cell with the table's begin signature", Family::kSubform,
     Retyped(SIG_CD_TABLECELL, 1, SIG_CD_TABLEBEGIN)},
    {"subform, the table end moved past the next record", Family::kSubform, Moved(SIG_CD_TABLEEND, 0)},
    {"subform, the table end with a paragraph signature", Family::kSubform,
     Retyped(SIG_CD_TABLEEND, 0, SIG_CD_PARAGRAPH)},
    {"subform, a cell's length raised", Family::kSubform, Raised(SIG_CD_TABLECELL, 1, 0, 8)},
    {"subform, the applet's alt text with a hotspot signature", Family::kSubform,
     Retyped(SIG_CD_ALTTEXT, 0, SIG_CD_HOTSPOTBEGIN)},
    {"page, a cell with the table's begin signature", Family::kPage,
     Retyped(SIG_CD_TABLECELL, 1, SIG_CD_TABLEBEGIN)},
    {"page, the table end moved past the next record", Family::kPage, Moved(SIG_CD_TABLEEND, 0)},
    {"page, the table end with a cell signature", Family::kPage,
     Retyped(SIG_CD_TABLEEND, 0, SIG_CD_TABLECELL)},
    {"page, the table begin's length raised", Family::kPage, Raised(SIG_CD_TABLEBEGIN, 0, 0, 8)},
    {"page, the section's flags word changed", Family::kPage, Raised(SIG_CD_SECTION, 0, 4, 1)},
    // A form's fields listed and read first (the second cell holds one).
    {"form, fields read, the field's cell with the table's begin signature", Family::kForm,
     Retyped(SIG_CD_TABLECELL, 1, SIG_CD_TABLEBEGIN), Reading::kFields},
    {"form, fields read, the field's cell with its length raised", Family::kForm,
     Raised(SIG_CD_TABLECELL, 1, 0, 8), Reading::kFields},
    {"form, fields read, the table end moved past the next record", Family::kForm, Moved(SIG_CD_TABLEEND, 0),
     Reading::kFields},
    {"form, fields read, the table end with a paragraph signature", Family::kForm,
     Retyped(SIG_CD_TABLEEND, 0, SIG_CD_PARAGRAPH), Reading::kFields},
    {"form, fields read, a cell retyped, the end moved and the begin's length raised", Family::kForm,
     Both(Both(Retyped(SIG_CD_TABLECELL, 2, SIG_CD_TABLEBEGIN), Moved(SIG_CD_TABLEEND, 0)),
          Raised(SIG_CD_TABLEBEGIN, 0, 0, 8)),
     Reading::kFields},
    // The body's tree built and nothing read, its handle taken and no tree
    // built, or the body never asked for.
    {"form, tree built, a cell with the table's begin signature", Family::kForm,
     Retyped(SIG_CD_TABLECELL, 1, SIG_CD_TABLEBEGIN), Reading::kBuilt},
    {"form, tree built, the table end with a paragraph signature", Family::kForm,
     Retyped(SIG_CD_TABLEEND, 0, SIG_CD_PARAGRAPH), Reading::kBuilt},
    {"form, tree built, a cell's length raised", Family::kForm, Raised(SIG_CD_TABLECELL, 1, 0, 8),
     Reading::kBuilt},
    {"subform, tree built, a cell with the table's begin signature", Family::kSubform,
     Retyped(SIG_CD_TABLECELL, 1, SIG_CD_TABLEBEGIN), Reading::kBuilt},
    {"document, tree built, the applet's alt text with a hotspot signature", Family::kDocument,
     Retyped(SIG_CD_ALTTEXT, 0, SIG_CD_HOTSPOTBEGIN), Reading::kBuilt},
    {"document, tree built, the section's flags word changed", Family::kDocument,
     Raised(SIG_CD_SECTION, 0, 4, 1), Reading::kBuilt},
    {"form, body not read, a cell with the table's begin signature", Family::kForm,
     Retyped(SIG_CD_TABLECELL, 1, SIG_CD_TABLEBEGIN), Reading::kFetched},
    {"form, body not read, the table end moved and the begin's length raised", Family::kForm,
     Both(Moved(SIG_CD_TABLEEND, 0), Raised(SIG_CD_TABLEBEGIN, 0, 0, 8)), Reading::kFetched},
    {"form, body never asked for, a cell with the table's begin signature", Family::kForm,
     Retyped(SIG_CD_TABLECELL, 1, SIG_CD_TABLEBEGIN), Reading::kUntouched},
    {"form, body never asked for, the table end's length raised", Family::kForm,
     Raised(SIG_CD_TABLEEND, 0, 0, 8), Reading::kUntouched},
    {"subform, body not read, the table end moved past the next record", Family::kSubform,
     Moved(SIG_CD_TABLEEND, 0), Reading::kFetched},
    {"page, body never asked for, a cell's length raised", Family::kPage, Raised(SIG_CD_TABLECELL, 1, 0, 8),
     Reading::kUntouched},
    {"document, body not read, the applet's alt text with a hotspot signature", Family::kDocument,
     Retyped(SIG_CD_ALTTEXT, 0, SIG_CD_HOTSPOTBEGIN), Reading::kFetched},
    {"document, body not read, the section's flags word changed", Family::kDocument,
     Raised(SIG_CD_SECTION, 0, 4, 1), Reading::kFetched},
    {"document, body never asked for, the applet's alt text with a hotspot signature", Family::kDocument,
     Retyped(SIG_CD_ALTTEXT, 0, SIG_CD_HOTSPOTBEGIN), Reading::kUntouched},
    {"document, body never asked for, a cell with the table's begin signature", Family::kDocument,
     Retyped(SIG_CD_TABLECELL, 1, SIG_CD_TABLEBEGIN), Reading::kUntouched},
};

std::string CaseName(const ::testing::TestParamInfo<Case> &info) {
    std::string name = std::to_string(info.index) + "_";
    for (const char *p = info.param.what; *p != '\0'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Damaged, NoChangeSaveTest, ::testing::ValuesIn(kCases), CaseName);

} // namespace
