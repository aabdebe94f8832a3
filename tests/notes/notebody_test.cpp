// The note body and its item cache: building it when a note opens, lookups
// by name and by item block, saving (list forms, stable bodies), matching
// the cache to a note changed beneath it, the summary-flag append wrappers
// and bad names and values.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "folio/nls.h"
#include "notes_fixture.h"

namespace notetest {
namespace {

class NoteBodyTest : public NotesTest {
protected:
    // Makes the file's first object, which the object item of EveryType
    // names: a note may name only an object it may read.
    void SetUp() override {
        NotesTest::SetUp();
        DWORD object = 0;
        if (!HasFatalFailure())
            Check(VDBDbAllocObject(DbHandle(), 1, 0, 0, &object), "VDBDbAllocObject");
    }
    // The body cached for the first item of name.
    static KVItemBody *Cached(KVNote &note, const char *name) {
        KVItem item;
        if (note.GetItem(name, &item) != KVNOERROR)
            return nullptr;
        return item.GetItemBody();
    }
    static std::string TextOf(const KVText &text, uint32_t index = 0) { return Str(KVString(text[index])); }
};

// One item of every data type the library tells apart.
std::vector<RawItem> EveryType() {
    return {
        {"Text", DATATYPE_TEXT, "plain text"},
        {"Texts", DATATYPE_TEXT_LIST, TextList({"a", "bc", "def"})},
        {"Number", DATATYPE_NUMBER, Number(2.5)},
        {"Numbers", DATATYPE_NUMBER_RANGE, List({Number(1), Number(-2)})},
        {"Time", DATATYPE_TIME, Stamp(100, 2460000)},
        {"Times", DATATYPE_TIME_RANGE, List({Stamp(1, 2460001), Stamp(2, 2460002)})},
        {"Body", DATATYPE_COMPOSITE, std::string("\x81\x04\x00\x00", 4)},
        {"Object", DATATYPE_OBJECT, std::string("\x05\x00\x01\x00\x00\x00", 6)},
        {"$Links", DATATYPE_NOTELINK_LIST, std::string("\x00\x00", 2)},
        {"Formula", DATATYPE_FORMULA, // the compiled code of "1"
         std::string("\x7C\xF0\x0E\x00\x00\x00\x00\x00\x01\x00\x01\x00"
                     "1\x00",
                     14)},
        {"Unknown", 0x0017, "?"},
    };
}

TEST_F(NoteBodyTest, ItemsOfEveryTypeSurviveASaveAndAreReadThroughTheCache) {
    KVNote note = NewNote();
    DHANDLE handle = note.GetNoteBody()->GetNoteHandle();
    for (const RawItem &item : EveryType())
        ASSERT_EQ(NOERROR, KVNoteBody::VDBItemAppend(
                               handle, item.flags, item.name.data(), static_cast<uint16_t>(item.name.size()),
                               item.type, item.data.data(), static_cast<uint32_t>(item.data.size())));
    ASSERT_EQ(KVNOERROR, note.Save());
    EXPECT_EQ(EveryType().size() + 1, note.GetItemCount());
    NOTEID id = note.GetNoteID();
    ASSERT_EQ(KVNOERROR, note.Close());

    note = OpenNote(id);
    struct {
        const char *name;
        uint32_t type;
        KVCLASSID bodyClass;
    } expected[] = {
        {"Text", 0x501, KVCLASSID_TextBody},      {"Texts", 0x501, KVCLASSID_TextBody},
        {"Number", 0x301, KVCLASSID_NumbersBody}, {"Numbers", 0x301, KVCLASSID_NumbersBody},
        {"Time", 0x401, KVCLASSID_DatetimesBody}, {"Times", 0x401, KVCLASSID_DatetimesBody},
        {"Body", 1, KVCLASSID_RichTextBody},      {"Object", 3, KVCLASSID_ItemBody},
        {"$Links", 7, KVCLASSID_ItemBody},        {"Formula", 0x600, KVCLASSID_ItemBody},
        {"Unknown", 0, KVCLASSID_ItemBody},
    };
    EXPECT_EQ(sizeof expected / sizeof expected[0] + 1, note.GetItemCount());
    for (const auto &e : expected) {
        EXPECT_EQ(e.type, note.GetItemType(e.name)) << e.name;
        const KVNoteBody *reader = note.GetNoteBody();
        EXPECT_EQ(e.type, reader->GetItemType(KVString(e.name))) << e.name;
        KVItemBody *body = Cached(note, e.name);
        ASSERT_NE(nullptr, body) << e.name;
        EXPECT_EQ(e.bodyClass, body->GetClassID()) << e.name;
        EXPECT_EQ(e.name, Str(body->GetName()));
    }

    KVText text, texts;
    ASSERT_EQ(KVNOERROR, note.GetItem("Text", &text));
    ASSERT_EQ(KVNOERROR, note.GetItem("Texts", &texts));
    EXPECT_EQ("plain text", TextOf(text));
    ASSERT_EQ(3u, texts.GetCount());
    EXPECT_EQ("bc", TextOf(texts, 1));
    KVNumbers number, numbers;
    ASSERT_EQ(KVNOERROR, note.GetItem("Number", &number));
    ASSERT_EQ(KVNOERROR, note.GetItem("Numbers", &numbers));
    EXPECT_EQ(2.5, double(number[0]));
    ASSERT_EQ(2u, numbers.GetCount());
    EXPECT_EQ(-2.0, double(numbers[1]));
    KVDatetimes times;
    ASSERT_EQ(KVNOERROR, note.GetItem("Times", &times));
    ASSERT_EQ(2u, times.GetCount());
    EXPECT_EQ(2u, KVDatetime(times[1]).GetTIMEDATE()->Innards[0]);
    KVItem body;
    ASSERT_EQ(KVNOERROR, note.GetItem("Body", &body));
    // A rich text reads as its record stream: no type word.
    char composite[4] = {};
    ASSERT_EQ(KVNOERROR, body.Read(0, 4, composite));
    EXPECT_EQ(std::string("\x81\x04\x00\x00", 4), std::string(composite, 4));
}

TEST_F(NoteBodyTest, GetItemBindsOnlyHandlesThatFitTheItem) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, EveryType());
    KVNote note = OpenNote(id);
    KVNumbers numbers;
    KVText text;
    KVDatetimes times;
    KVItem any;
    EXPECT_EQ(KVERR_ITEM_MISMATCH, note.GetItem("Text", &numbers));
    EXPECT_EQ(KVERR_ITEM_MISMATCH, note.GetItem("Number", &text));
    EXPECT_EQ(KVERR_ITEM_MISMATCH, note.GetItem("Body", &times));
    EXPECT_TRUE(numbers.IsNull());
    for (const RawItem &item : EveryType())
        EXPECT_EQ(KVNOERROR, note.GetItem(item.name.c_str(), &any)) << item.name;

    // A missing item is the platform's error, not a warning.
    KVSTATUS missing = note.GetItem("Missing", &any);
    EXPECT_EQ(ERR_ITEM_NOT_FOUND, missing & 0x3FFF);
    EXPECT_TRUE(KVIsError(missing));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, note.GetItem(KVString(), &any));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, note.GetItem("Text", nullptr));

    // By item block: a typed handle must fit the cached body's item type.
    KVNoteBody *body = note.GetNoteBody();
    BLOCKID textItem = Cached(note, "Text")->GetItemBlockID();
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->GetItem(textItem, &numbers));
    EXPECT_EQ(KVNOERROR, body->GetItem(textItem, &text));
    EXPECT_EQ(KVNOERROR, body->GetItem(textItem, nullptr));
    // An uncached block is "not found", returned even when errors are thrown.
    KVSetThrowAllErrorsGlobal(1);
    EXPECT_EQ(KVERR_NOT_FOUND, body->GetItem(BLOCKID{0x7FFFFFF0, 0, 0}, &any));
    KVSetThrowAllErrorsGlobal(0);
}

// "$Fonts" is composite, so a rich-text handle passes the compatibility
// test, but its cached body is a font table, which a rich-text handle must
// never hold: the lookup by item block refuses it.
TEST_F(NoteBodyTest, TheFontTableIsBoundOnlyToFontTableAndPlainHandles) {
    const std::string table("\x8B\xFF\x06\x00\x00\x00", 6);
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT,
                          {{"$Fonts", DATATYPE_COMPOSITE, table}, {"Other", DATATYPE_COMPOSITE, table}});
    KVNote note = OpenNote(id);
    KVRichText rich;
    KVFontTable fonts;
    KVItem any;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, note.GetItem("$Fonts", &rich));
    EXPECT_TRUE(rich.IsNull());
    EXPECT_EQ(KVNOERROR, note.GetItem("$Fonts", &fonts));
    EXPECT_EQ(KVCLASSID_FontTableBody, fonts.GetItemBody()->GetClassID());
    EXPECT_EQ(KVNOERROR, note.GetItem("$Fonts", &any));
    EXPECT_EQ(KVERR_ITEM_MISMATCH, note.GetItem("Other", &fonts));
    EXPECT_EQ(KVNOERROR, note.GetItem("Other", &rich));
}

TEST_F(NoteBodyTest, TheCacheAndThePlatformNoteAnswerDifferentQuestions) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "x"}});
    KVNote note = OpenNote(id);
    // An item added to the platform note behind the cache's back.
    AppendItems(note.GetNoteBody()->GetNoteHandle(), {{"Late", DATATYPE_TEXT, "late"}});
    EXPECT_TRUE(note.HasItem("Late"));
    EXPECT_EQ(KVITEMTYPE_NOT_FOUND, note.GetItemType("Late"));
    EXPECT_EQ(1u + 1, note.GetItemCount());
    // Asking for it makes its body.
    KVText late;
    ASSERT_EQ(KVNOERROR, note.GetItem("Late", &late));
    EXPECT_EQ("late", TextOf(late));
    EXPECT_EQ(0x501u, note.GetItemType("Late"));
    EXPECT_EQ(2u + 1, note.GetItemCount());
    EXPECT_FALSE(note.HasItem("Missing"));
}

TEST_F(NoteBodyTest, CachedNamesMatchAsTextsOfTheSameByteLength) {
    // "Cafè" in OMBCS (è is 0x01 0xE8), and a name holding a NUL byte, which
    // a string holds as a line feed.
    NOTEID id =
        StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "x"},
                                        {"Caf\x01\xE8", DATATYPE_NUMBER, Number(1)},
                                        {std::string("Tab\0X", 5), DATATYPE_TIME, Stamp(1, 2460000)}});
    KVNote note = OpenNote(id);
    const struct {
        const char *name; // native text
        uint32_t type;
    } cases[] = {
        {"Subject", 0x501},
        {"SUBJECT", 0x501},                // case aside
        {"Caf\xC3\xA9", 0x301},            // "Café": accents aside, same byte length
        {"Cafe", KVITEMTYPE_NOT_FOUND},    // one byte shorter
        {"Tab\nX", 0x401},                 // the NUL byte read as a line feed
        {"Subjekt", KVITEMTYPE_NOT_FOUND}, // another text
        {"Subjec", KVITEMTYPE_NOT_FOUND},  // another length
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.type, note.GetItemType(KVString(c.name))) << c.name;
}

// The first of names (in cache order) that a lookup of name finds: the same
// byte length and the same bytes or the same text to the collation (case and
// accents aside; a NUL byte read as the line feed a string holds for it);
// -1 for none.
long FirstNamed(const std::vector<std::string> &names, std::string name) {
    std::replace(name.begin(), name.end(), '\0', '\n');
    for (size_t i = 0; i < names.size(); ++i) {
        std::string n = names[i];
        std::replace(n.begin(), n.end(), '\0', '\n');
        if (n.size() == name.size() &&
            (n == name || IntlTextCompare(n.data(), WORD(n.size()), name.data(), WORD(name.size()), 0) == 0))
            return long(i);
    }
    return -1;
}

// A note of thousands of items whose names differ only in case, by accents
// or by punctuation: every lookup finds the first body the collation finds
// equal, as one walk of the cache would, before and after items are
// deleted, renamed and added, saved, and read again.
TEST_F(NoteBodyTest, LookupsInANoteOfManyItemsFindTheFirstEqualName) {
    std::vector<std::string> names = {"Tr\x01\xE6t", // "Træt" in OMBCS: five bytes, as "TRAET"
                                      "TRAET",       // equal to it where the collation spells æ as "ae"
                                      "Caf\x01\xE8", // "Cafè"
                                      "Field-1",     // differs from "Field_1" by punctuation only
                                      std::string("Nul\0Name", 8)};
    for (int i = 0; i < 2000; ++i)
        names.push_back("Field" + std::to_string(i));
    for (int i = 0; i < 2000; i += 10)
        names.push_back("FIELD" + std::to_string(i)); // after "Field<i>"
    names.push_back("field_1");
    std::vector<RawItem> items;
    for (size_t i = 0; i < names.size(); ++i)
        items.push_back({names[i], DATATYPE_NUMBER, Number(double(i))});
    const NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, items);

    std::vector<std::string> queries = {
        "traet",   "Tr\x01\xE6t", "TR\x01\xC6T", "Caf\x01\xE9", "CAFE",
        "field_1", "FIELD-1",     "Field.1",     "Missing",     std::string("nul\0name", 8)};
    for (int i = 0; i < 2000; i += 7) {
        const std::string n = std::to_string(i);
        for (const char *stem : {"Field", "field", "FIELD", "fiELD"})
            queries.push_back(stem + n);
        queries.push_back("Fi\x01\xE9ld" + n); // an accent on the i: one byte longer
    }
    // The cases that need the collation: a name of plain letters found as
    // an earlier one with an accented letter.
    ASSERT_EQ(0, FirstNamed(names, "traet"));
    ASSERT_EQ(2, FirstNamed(names, "Caf\x01\xE9"));
    KVNote note = OpenNote(id);
    KVNoteBody *body = note.GetNoteBody();
    auto expectLookups = [&](const std::vector<std::string> &inOrder, const char *when) {
        for (const std::string &q : queries) {
            const long first = FirstNamed(inOrder, q);
            const KVItemBody *found = body->GetItemBody(q.data(), uint32_t(q.size()));
            if (first < 0) {
                EXPECT_EQ(nullptr, found) << when << ": " << q;
                continue;
            }
            ASSERT_NE(nullptr, found) << when << ": " << q;
            EXPECT_EQ(inOrder[size_t(first)], std::string(found->GetNamePtr(), found->GetNameLength()))
                << when << ": " << q;
        }
    };
    expectLookups(names, "opened");

    // A body deleted, one renamed in place and one added at the end of the
    // cache; then the save matches the note's items to the bodies again.
    KVItem item;
    ASSERT_EQ(KVNOERROR, note.GetItem("Field350", &item));
    ASSERT_EQ(KVNOERROR, note.DeleteItem(&item));
    names.erase(std::find(names.begin(), names.end(), "Field350"));
    KVItem renamed;
    ASSERT_EQ(KVNOERROR, note.GetItem("Field7", &renamed));
    ASSERT_EQ(KVNOERROR, note.RenameItem(renamed, "Renamed7"));
    *std::find(names.begin(), names.end(), "Field7") = "Renamed7";
    const double value = 1;
    ASSERT_EQ(KVNOERROR, note.CreateItem("field14", TYPE_NUMBER, &value, sizeof value, 0,
                                         KVITEMOPTION_ADD_SAME_NAME, nullptr));
    names.push_back("field14");
    queries.insert(queries.end(), {"renamed7", "RENAMED7", "Field350", "FIELD350"});
    expectLookups(names, "changed");
    ASSERT_EQ(KVNOERROR, note.Save());
    expectLookups(names, "saved");
    ASSERT_EQ(KVNOERROR, note.Close());

    // Opened again, the cache holds the note's items in the note's order.
    std::vector<std::string> stored;
    for (const RawItem &raw : ReadNote(id))
        stored.push_back(raw.name);
    note = OpenNote(id);
    body = note.GetNoteBody();
    expectLookups(stored, "reopened");
}

TEST_F(NoteBodyTest, SeveralItemsOfOneNameKeepTheirOrderAndTheirBodies) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Dup", DATATYPE_TEXT, "a"},
                                                {"Other", DATATYPE_NUMBER, Number(1)},
                                                {"Dup", DATATYPE_TEXT, "b"},
                                                {"Dup", DATATYPE_TEXT, "c"}});
    KVNote note = OpenNote(id);
    KVNoteBody *body = note.GetNoteBody();
    KVItemArray dups;
    ASSERT_EQ(KVNOERROR, note.GetItems(&dups, 0x501));
    ASSERT_EQ(3u + 1, dups.GetCount());
    KVItemBody *bodies[3];
    for (uint32_t i = 0; i < 3; ++i) {
        KVText text(dups[i]);
        EXPECT_EQ(std::string(1, char('a' + i)), TextOf(text));
        bodies[i] = text.GetItemBody();
    }
    KVText first;
    ASSERT_EQ(KVNOERROR, note.GetItem("Dup", &first));
    EXPECT_EQ(bodies[0], first.GetItemBody());

    BLOCKID item = {}, value = {};
    uint16_t type = 0;
    uint32_t size = 0;
    ASSERT_EQ(KVNOERROR, body->FindLastItem("Dup", 3, &item, &type, &value, &size));
    EXPECT_TRUE(bodies[2]->IsBlockID(item));
    // Every item of the name has its body already.
    EXPECT_EQ(ERR_ITEM_NOT_FOUND, body->GetUpdatedItemInfo("Dup", 3, &item, &type, &value, &size) & 0x3FFF);

    // Changing the middle one and saving keeps all three bodies.
    KVText second(dups[1]);
    ASSERT_EQ(KVNOERROR, second.SetValue(KVString("B"), 0));
    ASSERT_EQ(KVNOERROR, note.Save());
    KVItemArray after;
    ASSERT_EQ(KVNOERROR, note.GetItems(&after, 0x501));
    ASSERT_EQ(3u + 1, after.GetCount()); // and "$UpdatedBy", last
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bodies[i], after[i].GetItemBody()) << i;
        EXPECT_TRUE(bodies[i]->IsOpen()) << i;
    }
    EXPECT_EQ("B", TextOf(second));

    // Stored, the three keep their values under the one name.
    std::vector<std::string> stored;
    for (const RawItem &raw : ReadNote(id))
        if (raw.name == "Dup")
            stored.push_back(raw.data);
    EXPECT_EQ((std::vector<std::string>{"a", "B", "c"}), stored);
}

// A name among many whose bodies go from three to one, to none, and back
// to several: a lookup by name finds the first body of the name in the
// cache at every step, and none while there is none.
TEST_F(NoteBodyTest, ALookupFollowsANameAsItsBodiesComeAndGo) {
    std::vector<RawItem> items = {{"Dup", DATATYPE_TEXT, "a"}, {"Dup", DATATYPE_TEXT, "b"}};
    for (int i = 0; i < 300; ++i)
        items.push_back({"Field" + std::to_string(i), DATATYPE_NUMBER, Number(double(i))});
    items.push_back({"DUP", DATATYPE_TEXT, "c"});
    KVNote note = OpenNote(StoreNote(NOTE_CLASS_DOCUMENT, items));
    KVNoteBody *body = note.GetNoteBody();
    const auto found = [&](const char *name) -> std::string {
        const KVItemBody *first = body->GetItemBody(name, uint32_t(std::strlen(name)));
        if (first == nullptr)
            return "none";
        std::string named(first->GetNamePtr(), first->GetNameLength());
        if (first->GetVDBType() != TYPE_TEXT)
            return named;
        KVText text;
        text.KVItem::Assign(body, const_cast<KVItemBody *>(first));
        return named + "=" + TextOf(text);
    };
    const auto deleteFirst = [&] {
        KVItem item;
        ASSERT_EQ(KVNOERROR, note.GetItem("dup", &item));
        ASSERT_EQ(KVNOERROR, note.DeleteItem(&item));
    };
    const auto add = [&](const char *name, const char *value) {
        ASSERT_EQ(KVNOERROR, note.CreateItem(name, TYPE_TEXT, value, uint32_t(std::strlen(value)), 0,
                                             KVITEMOPTION_ADD_SAME_NAME, nullptr));
    };
    EXPECT_EQ("Dup=a", found("dUP"));
    deleteFirst();
    EXPECT_EQ("Dup=b", found("dUP"));
    deleteFirst();
    EXPECT_EQ("DUP=c", found("dup")); // the one body left of the name
    deleteFirst();
    EXPECT_EQ("none", found("Dup"));
    EXPECT_EQ("Field7", found("FIELD7"));
    add("dup", "d");
    EXPECT_EQ("dup=d", found("DUP"));
    add("Dup", "e");
    add("DUP", "f");
    EXPECT_EQ("dup=d", found("Dup"));
    ASSERT_EQ(KVNOERROR, note.Save());
    EXPECT_EQ("dup=d", found("Dup"));
    deleteFirst();
    EXPECT_EQ("Dup=e", found("dup"));
}

TEST_F(NoteBodyTest, AnItemHandleTakenBeforeASaveStillReadsAndWritesItsItem) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT,
                          {{"Subject", DATATYPE_TEXT, "one"}, {"Count", DATATYPE_NUMBER, Number(1)}});
    KVNote note = OpenNote(id);
    KVText subject;
    KVNumbers count;
    ASSERT_EQ(KVNOERROR, note.GetItem("Subject", &subject));
    ASSERT_EQ(KVNOERROR, note.GetItem("Count", &count));
    KVItemBody *subjectBody = subject.GetItemBody();
    ASSERT_EQ(KVNOERROR, subject.Append(KVString("two")));
    ASSERT_EQ(KVNOERROR, count.Append(2.0));
    EXPECT_TRUE(note.IsModified());
    ASSERT_EQ(KVNOERROR, note.Save());
    EXPECT_FALSE(note.IsModified());

    EXPECT_EQ(subjectBody, Cached(note, "Subject"));
    ASSERT_EQ(2u, subject.GetCount());
    EXPECT_EQ("two", TextOf(subject, 1));
    ASSERT_EQ(KVNOERROR, subject.Append(KVString("three")));
    ASSERT_EQ(KVNOERROR, count.Append(3.0));
    ASSERT_EQ(KVNOERROR, note.Save());
    ASSERT_EQ(KVNOERROR, note.Close());

    note = OpenNote(id);
    KVText reread;
    KVNumbers recount;
    ASSERT_EQ(KVNOERROR, note.GetItem("Subject", &reread));
    ASSERT_EQ(KVNOERROR, note.GetItem("Count", &recount));
    ASSERT_EQ(3u, reread.GetCount());
    EXPECT_EQ("three", TextOf(reread, 2));
    ASSERT_EQ(3u, recount.GetCount());
    EXPECT_EQ(3.0, double(recount[2]));
}

TEST_F(NoteBodyTest, RefreshMatchesTheCacheToANoteChangedBeneathIt) {
    NOTEID id = StoreNote(
        NOTE_CLASS_DOCUMENT,
        {{"Keep", DATATYPE_TEXT, "k"}, {"Drop", DATATYPE_TEXT, "d"}, {"Replace", DATATYPE_TEXT, "old"}});
    KVNote note = OpenNote(id);
    KVText keep, drop, replace;
    ASSERT_EQ(KVNOERROR, note.GetItem("Keep", &keep));
    ASSERT_EQ(KVNOERROR, note.GetItem("Drop", &drop));
    ASSERT_EQ(KVNOERROR, note.GetItem("Replace", &replace));
    KVItemBody *keepBody = keep.GetItemBody();
    KVItemBody *replaceBody = replace.GetItemBody();

    DHANDLE handle = note.GetNoteBody()->GetNoteHandle();
    Check(VDBItemDeleteByBLOCKID(handle, drop.GetItemBody()->GetItemBlockID()), "VDBItemDeleteByBLOCKID");
    Check(VDBItemSetText(handle, "Replace", "new", 3), "VDBItemSetText");
    AppendItems(handle, {{"Added", DATATYPE_NUMBER, Number(7)}});

    ASSERT_EQ(KVNOERROR, note.RefreshObjectFromNoteHandle());
    EXPECT_EQ(3u + 1, note.GetItemCount());
    EXPECT_EQ(keepBody, Cached(note, "Keep"));
    EXPECT_EQ("k", TextOf(keep));
    EXPECT_EQ(replaceBody, Cached(note, "Replace"));
    EXPECT_EQ("new", TextOf(replace));
    EXPECT_EQ(0x301u, note.GetItemType("Added"));
    // The vanished item's body is closed and marked deleted.
    EXPECT_TRUE(drop.IsDeleted());
    EXPECT_EQ(KVITEMTYPE_NOT_FOUND, note.GetItemType("Drop"));
}

// The forms apply to items the program changed: one left alone is stored as
// it was read (ItemsTest.ASaveWithNoChangeKeepsEveryItemAsRead).
TEST_F(NoteBodyTest, ListsWithFewerThanTwoEntriesStayListsUnlessOpenedToCompact) {
    std::vector<RawItem> items = {{"OneText", DATATYPE_TEXT_LIST, TextList({"only"})},
                                  {"OneNumber", DATATYPE_NUMBER_RANGE, List({Number(4)})},
                                  {"NoNumber", DATATYPE_NUMBER, ""}};
    NOTEID kept = StoreNote(NOTE_CLASS_DOCUMENT, items);
    NOTEID compacted = StoreNote(NOTE_CLASS_DOCUMENT, items);
    const auto changeAll = [&items](KVNote &note) {
        for (const RawItem &item : items)
            Cached(note, item.name.c_str())->SetDirty(1);
    };
    KVNote a = OpenNote(kept);
    EXPECT_TRUE(Cached(a, "OneText")->GetExpandOnSave());
    changeAll(a);
    ASSERT_EQ(KVNOERROR, a.Save());
    // Opened by the body with the flag that keeps the stored forms.
    KVNote b = OpenNote(compacted);
    ASSERT_EQ(KVNOERROR, b.GetNoteBody()->Close());
    ASSERT_EQ(KVNOERROR, b.Open(OPEN_EXPAND));
    EXPECT_FALSE(Cached(b, "OneText")->GetExpandOnSave());
    changeAll(b);
    ASSERT_EQ(KVNOERROR, b.Save());
    ASSERT_EQ(KVNOERROR, a.Close());
    ASSERT_EQ(KVNOERROR, b.Close());

    std::vector<RawItem> storedA = kvtest::WithoutWriters(ReadNote(kept)),
                         storedB = kvtest::WithoutWriters(ReadNote(compacted));
    ASSERT_EQ(3u, storedA.size());
    ASSERT_EQ(3u, storedB.size());
    EXPECT_EQ(DATATYPE_TEXT_LIST, storedA[0].type);
    EXPECT_EQ(DATATYPE_NUMBER_RANGE, storedA[1].type);
    EXPECT_EQ(DATATYPE_TEXT, storedB[0].type);
    EXPECT_EQ("only", storedB[0].data);
    EXPECT_EQ(DATATYPE_NUMBER, storedB[1].type);
    EXPECT_EQ(Number(4), storedB[1].data);
    // An empty single number is saved as an empty list either way.
    EXPECT_EQ(DATATYPE_NUMBER_RANGE, storedA[2].type);
    EXPECT_EQ(DATATYPE_NUMBER_RANGE, storedB[2].type);
    EXPECT_EQ(List({}), storedB[2].data);
}

TEST_F(NoteBodyTest, TheSummaryFlagIsAskedForAndRetriedWithoutWhenRefused) {
    KVNote note = NewNote();
    DHANDLE handle = note.GetNoteBody()->GetNoteHandle();
    // Summary values close to the platform's limit.
    std::string big(31990, 'x');
    Check(VDBItemAppend(handle, ITEM_SUMMARY, "Big", 3, DATATYPE_TEXT, big.data(), DWORD(big.size())),
          "append");
    std::string text(100, 't');
    std::string composite("\x81\x04\x00\x00", 4);

    struct Case {
        const char *name;
        uint16_t flags;
        WORD type;
        const std::string *data;
        STATUS status;
        WORD storedFlags;
    } cases[] = {
        // Refused with the summary flag, appended again without it.
        {"Retried", KVITEMFLAG_SUMMARY_IF_ALLOWED | ITEM_SIGN, DATATYPE_TEXT, &text, NOERROR, ITEM_SIGN},
        // The summary flag asked for outright: one attempt, its refusal answered.
        {"Refused", KVITEMFLAG_SUMMARY_IF_ALLOWED | ITEM_SUMMARY, DATATYPE_TEXT, &text, ERR_SUMMARY_TOO_BIG,
         0},
        // Not a summary data type: no summary flag at all.
        {"Composite", KVITEMFLAG_SUMMARY_IF_ALLOWED, DATATYPE_COMPOSITE, &composite, NOERROR, 0},
    };
    for (int byBlock = 0; byBlock < 2; ++byBlock) {
        for (const Case &c : cases) {
            std::string name = std::string(c.name) + (byBlock ? "Block" : "");
            STATUS status;
            if (byBlock) {
                DHANDLE block = 0;
                Check(OSMemAlloc(0, DWORD(c.data->size() + 2), &block), "OSMemAlloc");
                char *p = static_cast<char *>(OSLockObject(block));
                memcpy(p, &c.type, 2);
                memcpy(p + 2, c.data->data(), c.data->size());
                OSUnlockObject(block);
                status = KVNoteBody::VDBItemAppendByBLOCKID(handle, c.flags, name.data(), WORD(name.size()),
                                                            BLOCKID{block, 0, 0},
                                                            uint32_t(c.data->size() + 2), nullptr);
                // The note took the block over only on success.
                if (status != NOERROR) {
                    EXPECT_EQ(NOERROR, OSMemFree(block)) << name;
                }
            } else {
                status = KVNoteBody::VDBItemAppend(handle, c.flags, name.data(), WORD(name.size()), c.type,
                                                   c.data->data(), uint32_t(c.data->size()));
            }
            EXPECT_EQ(c.status, status) << name;
            BLOCKID item = {};
            STATUS found =
                VDBItemInfo(handle, name.data(), WORD(name.size()), &item, nullptr, nullptr, nullptr);
            if (c.status != NOERROR) {
                EXPECT_EQ(ERR_ITEM_NOT_FOUND, found) << name;
                continue;
            }
            ASSERT_EQ(NOERROR, found) << name;
            WORD flags = 0xFFFF;
            VDBItemQuery(handle, item, nullptr, 0, nullptr, &flags, nullptr, nullptr, nullptr);
            EXPECT_EQ(c.storedFlags, flags) << name;
        }
    }
    // With room left the summary flag is granted; the library's own bit never
    // reaches the platform.
    Check(VDBItemDelete(handle, "Big", 3), "VDBItemDelete");
    ASSERT_EQ(NOERROR, KVNoteBody::VDBItemAppend(handle, KVITEMFLAG_SUMMARY_IF_ALLOWED, "Granted", 7,
                                                 DATATYPE_TEXT, text.data(), uint32_t(text.size())));
    BLOCKID item = {};
    WORD flags = 0;
    Check(VDBItemInfo(handle, "Granted", 7, &item, nullptr, nullptr, nullptr), "VDBItemInfo");
    VDBItemQuery(handle, item, nullptr, 0, nullptr, &flags, nullptr, nullptr, nullptr);
    EXPECT_EQ(ITEM_SUMMARY, flags);
}

TEST_F(NoteBodyTest, BadValuesAndLongNamesGiveStatuses) {
    KVNote note = NewNote();
    DHANDLE handle = note.GetNoteBody()->GetNoteHandle();
    // A value shorter than its type word.
    DHANDLE block = 0;
    Check(OSMemAlloc(0, 1, &block), "OSMemAlloc");
    STATUS status = KVNoteBody::VDBItemAppendByBLOCKID(handle, KVITEMFLAG_SUMMARY_IF_ALLOWED, "Short", 5,
                                                       BLOCKID{block, 0, 0}, 1, nullptr);
    EXPECT_NE(NOERROR, status);
    EXPECT_EQ(NOERROR, OSMemFree(block));
    // Names of 256 bytes and more.
    for (size_t length : {size_t(256), size_t(300), size_t(65534)}) {
        std::string name(length, 'n');
        EXPECT_NE(NOERROR,
                  KVNoteBody::VDBItemAppend(handle, 0, name.data(), WORD(length), DATATYPE_TEXT, "v", 1))
            << length;
        KVString kvName(name.c_str());
        KVText text;
        KVSTATUS got = note.GetItem(kvName, &text);
        EXPECT_TRUE(KVIsError(got)) << length;
        EXPECT_TRUE(text.IsNull()) << length;
        EXPECT_FALSE(note.HasItem(kvName)) << length;
        EXPECT_EQ(KVITEMTYPE_NOT_FOUND, note.GetItemType(kvName)) << length;
    }
    EXPECT_EQ(0u, note.GetItemCount());
}

TEST_F(NoteBodyTest, NewNotesAcceptOnlyKnownClasses) {
    for (uint32_t type : {0x0020u, 0x0040u, 0x8000u}) {
        KVSTATUS status = KVNOERROR;
        KVNoteBody *body = new KVNoteBody(Db(), type, &status);
        EXPECT_EQ(KVERR_INVALID_PARAMETER, status) << std::hex << type;
        EXPECT_FALSE(body->IsOpen());
        delete body;
    }
    KVNote privateView = NewNote(0x000E1008);
    EXPECT_EQ(0x000E1008u, privateView.GetNoteType());
    EXPECT_EQ(0u, privateView.GetNoteID());
    ASSERT_EQ(KVNOERROR, privateView.Save());
    EXPECT_NE(0u, privateView.GetNoteID());
    WORD stored = 0;
    Check(VDBDbGetNoteInfo(DbHandle(), privateView.GetNoteID(), nullptr, nullptr, &stored),
          "VDBDbGetNoteInfo");
    EXPECT_EQ(0x1008, stored);
}

TEST_F(NoteBodyTest, ClosedBodiesAnswerTheirStatuses) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "x"}});
    KVNote note = OpenNote(id);
    KVNoteBody *body = note.GetNoteBody();
    KVNote holder(note); // keeps the body alive after the handle closes
    EXPECT_EQ(KVWARN_ALREADY_OPEN, body->Open(0));
    ASSERT_EQ(KVNOERROR, body->Close());
    EXPECT_EQ(KVWARN_NOT_OPEN, body->Close());
    KVText text;
    KVItemArray items;
    EXPECT_EQ(KVERR_NOTE_CLOSED, body->Save(0));
    EXPECT_EQ(KVERR_NOTE_CLOSED, body->RefreshNoteHandleFromObject());
    EXPECT_EQ(KVERR_NOTE_CLOSED, body->RefreshObjectFromNoteHandle());
    EXPECT_EQ(KVERR_NOTE_CLOSED, body->GetItem("Subject", &text));
    EXPECT_EQ(KVERR_NOTE_CLOSED, body->GetItems(&items, KVITEMTYPE_ALL));
    EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { body->GetItemCount(); }));
    EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { body->HasItem("Subject"); }));
    EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { body->GetItemType("Subject"); }));
    EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { body->GetNoteHandle(); }));
    EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { body->GetOpenFlags(); }));
    EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { body->IsSigned(); }));
    // The closed body keeps its identity and opens again.
    EXPECT_EQ(id, body->GetNoteID());
    ASSERT_EQ(KVNOERROR, body->Open(OPEN_EXPAND));
    EXPECT_EQ(uint32_t(OPEN_EXPAND), body->GetOpenFlags());
    EXPECT_EQ(1u + 1, body->GetItemCount());
    // A database that is not open cannot open it.
    ASSERT_EQ(KVNOERROR, db_.Close());
    EXPECT_EQ(KVERR_DATABASE_CLOSED, body->Open(0));
}

TEST_F(NoteBodyTest, SavingAnAgentStampsItsAssistVersion) {
    TIMEDATE old = {{0, 2400000}};
    std::vector<RawItem> items = {{"$AssistVersion", DATATYPE_TIME, Bytes(&old, 8)}};
    NOTEID agent = StoreNote(NOTE_CLASS_FILTER, items);
    NOTEID view = StoreNote(NOTE_CLASS_VIEW, items);
    for (NOTEID id : {agent, view}) {
        KVNote note = OpenNote(id);
        ASSERT_EQ(KVNOERROR, note.Save());
        ASSERT_EQ(KVNOERROR, note.Close());
    }
    TIMEDATE stamped = {};
    std::string agentValue = ReadNote(agent)[0].data;
    ASSERT_EQ(sizeof stamped, agentValue.size());
    memcpy(&stamped, agentValue.data(), sizeof stamped);
    EXPECT_GT(stamped.Innards[1] & 0xFFFFFF, old.Innards[1]);
    EXPECT_EQ(Bytes(&old, 8), ReadNote(view)[0].data);
}

// A large value lies in the object file beside the database and is read
// back while the body is built: whole it reads byte for byte; with one bit
// of its bytes changed the note does not open, and nothing of it is
// answered.
TEST_F(NoteBodyTest, ALargeValueIsCheckedWhenTheBodyIsBuilt) {
    std::vector<std::string> numbers;
    for (int i = 0; i < 5000; ++i)
        numbers.push_back(Number(i));
    const std::string large = List(numbers); // above what a row holds in place
    const NOTEID id = StoreNote(
        NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "large"}, {"Large", DATATYPE_NUMBER_RANGE, large}});
    {
        KVNote note = OpenNote(id);
        KVItem item;
        ASSERT_EQ(KVNOERROR, note.GetItem("Large", &item));
        std::string read(item.GetValueSize(), '\0');
        ASSERT_EQ(KVNOERROR, item.Read(0, static_cast<uint32_t>(read.size()), read.data()));
        const WORD type = DATATYPE_NUMBER_RANGE; // the value follows its type word
        EXPECT_TRUE(Bytes(&type, sizeof type) + large == read);
        item = KVItem();
        ASSERT_EQ(KVNOERROR, note.Close());
    }
    const std::string objects = DataDir().File(std::string(kDbName) + "-objects");
    std::string bytes;
    {
        std::ifstream in(objects, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GE(bytes.size(), large.size());
    bytes[20000] ^= 0x10;
    std::ofstream(objects, std::ios::binary | std::ios::trunc) << bytes;

    KVNote note(Db(), id);
    KVSTATUS status = KVNOERROR;
    try {
        status = note.Open();
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    EXPECT_EQ(KVMakeKVSTATUS(ERR_FILE_CORRUPT), status);
    EXPECT_FALSE(note.IsOpen());
}

} // namespace
} // namespace notetest
