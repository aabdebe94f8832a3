// Script item pairs (source and object code) and the links table of a
// note.
#include <algorithm>
#include <string>

#include "../notes_fixture.h"
#include "kvapi/design/scripts/kvoscript.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/item/kvrt.h"

namespace notetest {
namespace {

class ScriptItemsTest : public NotesTest {
protected:
    static std::string Code(const KVOrielScript &script) {
        return script.GetObjectCode() == nullptr
                   ? std::string()
                   : std::string(script.GetObjectCode(), script.GetObjectCodeLength());
    }
    static KVOrielScript Script(const char *source, const std::string &code) {
        KVOrielScript script;
        script.SetSource(source);
        script.SetObjectCode(code.data(), static_cast<uint32_t>(code.size()));
        return script;
    }
    KVNote Library(const std::vector<RawItem> &items) {
        return OpenNote(StoreNote(KVNOTECLASS_FILTER, items));
    }
};

TEST_F(ScriptItemsTest, AScriptRoundTripsThroughItsTwoItems) {
    KVNote library = Library({});
    KVNoteBody *body = library.GetNoteBody();
    ASSERT_EQ(KVNOERROR, body->SetOrielScript(Script("Sub Main\nEnd Sub", std::string("\x01\x00\x02", 3)),
                                              "$ScriptLib", "$ScriptLib_O", 1));
    ASSERT_EQ(KVNOERROR, library.Save());
    std::vector<RawItem> stored = ReadNote(library.GetNoteID());
    // The store names who saved a note of this class; the script is the rest.
    stored.erase(std::remove_if(stored.begin(), stored.end(),
                                [](const RawItem &item) { return item.name == "$UpdatedBy"; }),
                 stored.end());
    ASSERT_EQ(2u, stored.size());
    EXPECT_EQ("$ScriptLib", stored[0].name);
    EXPECT_EQ(DATATYPE_TEXT, stored[0].type); // a single text, not a list
    EXPECT_EQ(0x0001, stored[0].flags & 0x0001);
    EXPECT_EQ("$ScriptLib_O", stored[1].name);
    EXPECT_EQ(20, stored[1].type);
    EXPECT_EQ(std::string("\x01\x00\x02", 3), stored[1].data);

    KVOrielScript read;
    ASSERT_EQ(KVNOERROR, body->GetOrielScript("$ScriptLib", "$ScriptLib_O", &read));
    EXPECT_EQ("Sub Main\nEnd Sub", Str(read.GetSource()));
    EXPECT_EQ(std::string("\x01\x00\x02", 3), Code(read));
}

TEST_F(ScriptItemsTest, ReadingFillsWhatItFindsAndReportsWhatIsMissing) {
    KVNote library = Library({{"$S", DATATYPE_TEXT, "src"}, {"$S_O", 20, ""}});
    KVNoteBody *body = library.GetNoteBody();
    // An object-code item of just its type word leaves the code as it was.
    KVOrielScript script = Script("old", "keep");
    EXPECT_EQ(KVNOERROR, body->GetOrielScript("$S", "$S_O", &script));
    EXPECT_EQ("src", Str(script.GetSource()));
    EXPECT_EQ("keep", Code(script));
    // An empty object name reads the source only.
    EXPECT_EQ(KVNOERROR, body->GetOrielScript("$S", KVString(), &script));
    EXPECT_EQ("keep", Code(script));
    // Missing items clear their part and answer the warning, thrown or not.
    kvtest::ThrowAll on(1);
    EXPECT_EQ(KVWARN_NOT_FOUND, body->GetOrielScript("$None", "$None_O", &script));
    EXPECT_EQ("", Str(script.GetSource()));
    EXPECT_EQ(0u, script.GetObjectCodeLength());
    EXPECT_EQ(1, KVGetThrowAllErrors());
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, body->GetOrielScript("$S", "$S_O", nullptr));
}

TEST_F(ScriptItemsTest, AnItemOfTheWrongKindIsUnableToRetrieve) {
    KVNote library = Library({{"$S", DATATYPE_NUMBER, Number(1)}});
    KVOrielScript script;
    EXPECT_EQ(KVERR_UNABLE_TO_RETRIEVE_ITEM,
              library.GetNoteBody()->GetOrielScript("$S", KVString(), &script));
    EXPECT_EQ(0, KVGetThrowAllErrors());
}

TEST_F(ScriptItemsTest, WritingWithoutSourceOrCodeRemovesItems) {
    KVNote library = Library({{"$S", DATATYPE_TEXT, "src"}, {"$S_O", 20, "code"}});
    KVNoteBody *body = library.GetNoteBody();
    // Flag 0: the source is written and the object code removed.
    ASSERT_EQ(KVNOERROR, body->SetOrielScript(Script("new", "code"), "$S", "$S_O", 0));
    EXPECT_TRUE(library.HasItem("$S"));
    EXPECT_FALSE(library.HasItem("$S_O"));
    // No source: both go, even with object code.
    ASSERT_EQ(KVNOERROR, body->SetOrielScript(Script("", "code"), "$S", "$S_O", 1));
    EXPECT_FALSE(library.HasItem("$S"));
    EXPECT_EQ(KVNOERROR, body->SetOrielScript(KVOrielScript(), "$S", "$S_O", 1));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, body->SetOrielScript(Script("s", ""), "$S", KVString(), 1));
}

TEST_F(ScriptItemsTest, ScriptValuesAreCopiedOnChange) {
    KVOrielScript a = Script("one", "c1");
    KVOrielScript b = a;
    b.SetSource("two");
    b.SetObjectCodeLength(1);
    EXPECT_EQ("one", Str(a.GetSource()));
    EXPECT_EQ("c1", Code(a));
    EXPECT_EQ("c", Code(b));
    EXPECT_TRUE(KVOrielScript().IsNull());
    // A null value has nothing to read: its readers throw.
    EXPECT_THROW(KVOrielScript().GetObjectCode(), KVSTATUS);
}

TEST_F(ScriptItemsTest, TheLinksTableIsFoundByItsDataType) {
    KVNote with =
        OpenNote(StoreNote(KVNOTECLASS_DOCUMENT, {{"A", DATATYPE_TEXT, "a"},
                                                  {"$Links", DATATYPE_NOTELINK_LIST, std::string(2, '\0')}}));
    ASSERT_NE(nullptr, with.GetNoteBody()->GetLinksBody());
    EXPECT_EQ(DATATYPE_NOTELINK_LIST, with.GetNoteBody()->GetLinksBody()->GetVDBType());
    EXPECT_TRUE(with.HasLinks());
    KVNote without = OpenNote(StoreNote(KVNOTECLASS_DOCUMENT, {{"A", DATATYPE_TEXT, "a"}}));
    EXPECT_FALSE(without.HasLinks());
    KVNoteBody *body = without.GetNoteBody();
    body->IncRef();
    ASSERT_EQ(KVNOERROR, body->Close());
    EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { body->HasLinks(); }));
    body->DecRef();
}

TEST_F(ScriptItemsTest, ALinkInRichTextCountsWithoutALinksTable) {
    const uint32_t font = 0x0A000001;
    const std::string records = std::string("\x81\x02\x85\xFF\x0A\x00", 6) + Bytes(&font, 4) + "go";
    struct {
        const char *what;
        KVRTTYPE type; // of an object added to the rich text; 0: none
        bool links;
    } cases[] = {
        {"text alone", 0, false},      {"a database link", 38, true},
        {"a document link", 40, true}, {"a document-link hotspot", 26, true},
        {"a URL link", 27, false},
    };
    for (const auto &c : cases) {
        KVNote note = OpenNote(StoreNote(KVNOTECLASS_DOCUMENT, {{"Body", DATATYPE_COMPOSITE, records}}));
        if (c.type != 0) {
            KVItem item;
            ASSERT_EQ(KVNOERROR, note.GetItem(KVString("Body"), &item));
            KVRichText body(item);
            // Hotspots hold what they show; links are single elements.
            KVRTObjectBody *object = nullptr;
            if (c.type == 38 || c.type == 40)
                object = new KVRTElementBody(0xB3);
            else
                object = new KVRTContainerBody(0);
            object->SetRTType(c.type);
            ASSERT_EQ(KVNOERROR, body.GetRTContainer().AppendChild(KVRTObject(object))) << c.what;
        }
        EXPECT_EQ(c.links, note.HasLinks() != 0) << c.what;
    }
}

} // namespace
} // namespace notetest

namespace notetest {
namespace {

class CompositeRecordsTest : public NotesTest {
protected:
    static std::vector<std::string> Bytes(const KVCompositeDataArray &records) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < records.GetCount(); ++i) {
            KVCompositeData record = records[i];
            std::string bytes(record.GetSize(), '\0');
            EXPECT_EQ(KVNOERROR, record.Read(record.GetSize(), &bytes[0], 0));
            out.push_back(bytes);
        }
        return out;
    }
};

TEST_F(CompositeRecordsTest, RecordsOfEverySegmentAreListedAtTheirStoredSize) {
    // A byte-form record of odd length 3 and its pad byte (a raw record keeps
    // its stored, even size), a word-form record
    // of 6 bytes; a second segment with one record; a text item of the same
    // name between them is not a segment.
    KVNote note = OpenNote(
        StoreNote(KVNOTECLASS_FORM,
                  {{"$Body", DATATYPE_COMPOSITE, std::string("\x81\x03z\x00\x85\xFF\x06\x00\x01\x02", 10)},
                   {"$Body", DATATYPE_TEXT, "not a segment"},
                   {"$Body", DATATYPE_COMPOSITE, std::string("\x83\x04\x07\x00", 4)}}));
    KVCompositeDataArray records;
    ASSERT_TRUE(note.GetNoteBody()->GetCompositeItemRecords("$Body", &records));
    EXPECT_EQ(
        (std::vector<std::string>{std::string("\x81\x03z\x00", 4), std::string("\x85\xFF\x06\x00\x01\x02", 6),
                                  std::string("\x83\x04\x07\x00", 4)}),
        Bytes(records));
    EXPECT_EQ(0xFF85, records[1].GetCDSignature());
    KVCompositeData found;
    uint32_t index = 0;
    EXPECT_EQ(KVNOERROR, records.FindEntry(0x83, &found, &index));
    EXPECT_EQ(2u, index);
}

TEST_F(CompositeRecordsTest, MissingEmptyAndForeignItems) {
    KVNote note = OpenNote(StoreNote(KVNOTECLASS_FORM, {{"Text", DATATYPE_TEXT, "t"}}));
    KVNoteBody *body = note.GetNoteBody();
    KVCompositeDataArray records;
    records << KVCompositeData();
    EXPECT_FALSE(body->GetCompositeItemRecords(KVString(), &records));
    EXPECT_EQ(1u, records.GetCount());
    EXPECT_FALSE(body->GetCompositeItemRecords("Text", &records));
    EXPECT_EQ(1u, records.GetCount());
    EXPECT_TRUE(body->GetCompositeItemRecords("None", &records));
    EXPECT_EQ(0u, records.GetCount());
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER,
              ThrownBy([&] { body->GetCompositeItemRecords("None", nullptr); }));
}

TEST_F(CompositeRecordsTest, RecordsThatDoNotFitTheirValueAreRefused) {
    // A length past the value's end, a length shorter than the header, and a
    // header cut short: each answers false and leaves the array alone, and
    // none loops or reads outside the value.
    for (const std::string &bad : {std::string("\x85\xFF\x40\x00", 4), std::string("\x85\xFF\x01\x00", 4),
                                   std::string("\x81\x02\x85", 3), std::string("\x81\x01", 2)}) {
        KVNote note = OpenNote(StoreNote(KVNOTECLASS_FORM, {{"$Body", DATATYPE_COMPOSITE, bad}}));
        KVCompositeDataArray records;
        records << KVCompositeData();
        EXPECT_FALSE(note.GetNoteBody()->GetCompositeItemRecords("$Body", &records)) << bad.size();
        EXPECT_EQ(1u, records.GetCount());
    }
}

} // namespace
} // namespace notetest
