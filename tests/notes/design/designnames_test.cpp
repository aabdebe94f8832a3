// Names and aliases of design notes from "$TITLE", the name limits of each
// note class, and the designer-version and design-language items.
#include <string>

#include "../notes_fixture.h"

namespace notetest {
namespace {

// The result has n times the bytes of s: 32 copies of a two-byte character make 64 bytes, the
// longest level allowed. Zero or less gives an empty string.
std::string Repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Names are tested by two routes: reading them from a stored "$TITLE", and checking a proposed
// name against the limits of a note class, which needs no stored note.
class DesignNamesTest : public NotesTest {
protected:
    // A stored form whose "$TITLE" holds the entries, opened.
    KVNote FormTitled(const std::vector<std::string> &title) {
        return OpenNote(StoreNote(KVNOTECLASS_FORM, {{"$TITLE", DATATYPE_TEXT_LIST, TextList(title)}}));
    }
    // The class passed in decides the limits; the note itself is a new form in all cases. The call
    // takes a writable buffer, so it gets a copy, and for an empty name &copy[0] is the
    // terminating 0.
    KVSTATUS Validate(const std::string &name, uint16_t noteClass) {
        KVNote note = NewNote(KVNOTETYPE_FORM);
        std::string copy = name;
        return note.GetNoteBody()->DesignValidateName(&copy[0], noteClass);
    }
};

// The text before the first '|' is the name, and all after it is the alias, further '|' included.
// More list entries are joined to the alias with '|'. So " Main | M " and "Mn" give "Main" and
// "M|Mn": blanks round a part are dropped, and an empty entry adds no separator.
TEST_F(DesignNamesTest, NameAndAliasComeFromEitherFormOfTitle) {
    struct {
        std::vector<std::string> title;
        const char *name;
        const char *alias;
    } cases[] = {
        {{"Main"}, "Main", ""},
        {{"Main|"}, "Main", ""},
        {{"|M"}, "", "M"},
        {{"Main|M"}, "Main", "M"},
        {{"Main|M1|M2"}, "Main", "M1|M2"},
        {{"Main", "M", "Mn"}, "Main", "M|Mn"},
        {{" Main | M ", "Mn"}, "Main", "M|Mn"},
        {{"Main", "", "Mn"}, "Main", "Mn"},
    };
    for (const auto &c : cases) {
        KVNote note = FormTitled(c.title);
        EXPECT_EQ(c.name, Str(note.GetName())) << c.title[0];
        EXPECT_EQ(c.alias, Str(note.GetAlias())) << c.title[0];
        KVString name, alias;
        EXPECT_EQ(KVNOERROR, note.GetNoteBody()->GetNameAndAlias(&name, &alias));
        EXPECT_EQ(c.alias, Str(alias));
    }
}

// Three ways to have no name: a document, whose title is ignored though it reads "Main|M"; a form
// whose title is a number; and a form with no title. They give an empty string, not an error.
TEST_F(DesignNamesTest, DocumentsAndNotesWithoutATextTitleHaveNoName) {
    KVNote document = OpenNote(StoreNote(KVNOTECLASS_DOCUMENT, {{"$TITLE", DATATYPE_TEXT, "Main|M"}}));
    EXPECT_EQ("", Str(document.GetName()));
    EXPECT_EQ("", Str(document.GetAlias()));
    KVNote numbered = OpenNote(StoreNote(KVNOTECLASS_FORM, {{"$TITLE", DATATYPE_NUMBER, Number(1)}}));
    EXPECT_EQ("", Str(numbered.GetName()));
    KVNote untitled = OpenNote(StoreNote(KVNOTECLASS_FORM, {}));
    EXPECT_EQ("", Str(untitled.GetAlias()));
}

TEST_F(DesignNamesTest, NameReadingErrors) {
    KVNote note = FormTitled({"Main"});
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, note.GetNoteBody()->GetNameAndAlias(nullptr, nullptr));
    KVNoteBody *body = note.GetNoteBody();
    // The extra reference keeps the body alive past Close, so that reading from a closed body can
    // be tested; DecRef below gives it back.
    body->IncRef();
    ASSERT_EQ(KVNOERROR, body->Close());
    // A form's body answers for its closed form.
    EXPECT_EQ(KVERR_FORM_CLOSED, ThrownBy([&] { body->GetName(); }));
    body->DecRef();
    KVNote null;
    // GetName returns a string and so has to throw, while GetDesignerVersion hands the same error
    // back as its status.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { null.GetName(); }));
    KVDESIGNERVERSION version = KVDESIGNERVERSION_NONE;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, null.GetDesignerVersion(&version));
    // A handle that names a note it has not opened.
    KVNote unopened(Db(), note.GetNoteID());
    EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { unopened.GetAlias(); }));
    EXPECT_EQ(KVERR_NOTE_CLOSED, unopened.SetDesignLanguage("en"));
    EXPECT_EQ(KVERR_NOTE_CLOSED, unopened.GetDesignerVersion(&version));
}

// A level between backslashes may have 64 bytes, and the class sets the number of levels: two for
// forms and filters, one for fields. "A\B|C\D" passes because name and alias are counted apart.
// Too many levels give the same status as too many bytes.
TEST_F(DesignNamesTest, NameLimitsOfEachNoteClass) {
    const std::string l64(64, 'a'), l65(65, 'a');
    struct {
        std::string name;
        uint16_t noteClass;
        KVSTATUS expected;
    } cases[] = {
        {"", KVNOTECLASS_FORM, KVNOERROR},
        {"A\\B", KVNOTECLASS_FORM, KVNOERROR},
        {"A\\B\\C", KVNOTECLASS_FORM, KVERR_NOTE_NAME_TOO_LONG},
        {"A\\B|C\\D", KVNOTECLASS_FORM, KVNOERROR},
        {"A\\B", KVNOTECLASS_FILTER, KVNOERROR},
        {"A\\B\\C", KVNOTECLASS_FILTER, KVERR_NOTE_NAME_TOO_LONG},
        {"AB", KVNOTECLASS_FIELD, KVNOERROR},
        {"A\\B", KVNOTECLASS_FIELD, KVERR_NOTE_NAME_TOO_LONG},
        {l64, KVNOTECLASS_FORM, KVNOERROR},
        {l65, KVNOTECLASS_FORM, KVERR_NOTE_NAME_TOO_LONG},
        {"x\\" + l64, KVNOTECLASS_FORM, KVNOERROR},
        {"x\\" + l65, KVNOTECLASS_FORM, KVERR_NOTE_NAME_TOO_LONG},
        {l65 + "|x", KVNOTECLASS_FORM, KVERR_NOTE_NAME_TOO_LONG},
        // Multi-byte characters: lengths are bytes, and the bytes of a
        // character are never separators.
        {Repeat("\xc3\xa9", 32), KVNOTECLASS_FIELD, KVNOERROR},
        {Repeat("\xc3\xa9", 33), KVNOTECLASS_FIELD, KVERR_NOTE_NAME_TOO_LONG},
        {"\xc3\xa9\\x", KVNOTECLASS_FIELD, KVERR_NOTE_NAME_TOO_LONG},
        {"Doc", KVNOTECLASS_DOCUMENT, KVERR_NOTE_MISMATCH},
        {"Form", 0x8004, KVERR_NOTE_MISMATCH},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, Validate(c.name, c.noteClass)) << c.name << " class " << c.noteClass;
}

// Views allow more levels and add limits on whole lengths. The part before '|' may have 129 bytes:
// 60 + 1 + 60 + 1 + 7 passes and one more fails. The whole may have 256: 129 + 1 + 126 passes, 257
// fails. A level left empty after a backslash is refused, at the end of a part or in the middle,
// but a leading backslash is accepted.
TEST_F(DesignNamesTest, ViewNameLimits) {
    struct {
        std::string name;
        KVSTATUS expected;
    } cases[] = {
        {std::string(129, 'v'), KVERR_NOTE_NAME_TOO_LONG}, // one level of 129 bytes
        {std::string(64, 'v') + "\\" + std::string(64, 'v'), KVNOERROR},
        {std::string(60, 'v') + "\\" + std::string(60, 'v') + "\\", KVERR_NOTE_NAME_ENDING_BACKSLASH},
        {std::string(60, 'v') + "\\" + std::string(60, 'v') + "\\" + std::string(8, 'v'),
         KVERR_NOTE_NAME_TOO_LONG}, // the first part is 130 bytes
        {std::string(60, 'v') + "\\" + std::string(60, 'v') + "\\" + std::string(7, 'v'), KVNOERROR},
        {std::string(60, 'v') + "\\" + std::string(60, 'v') + "\\" + std::string(7, 'v') + "|" +
             std::string(60, 'w') + "\\" + std::string(60, 'w') + "\\" + std::string(4, 'w'),
         KVNOERROR},
        {std::string(60, 'v') + "\\" + std::string(60, 'v') + "\\" + std::string(7, 'v') + "|" +
             std::string(60, 'w') + "\\" + std::string(60, 'w') + "\\" + std::string(5, 'w'),
         KVERR_NOTE_NAME_TOO_LONG}, // 257 bytes
        {"V\\", KVERR_NOTE_NAME_ENDING_BACKSLASH},
        {"V\\|A", KVERR_NOTE_NAME_ENDING_BACKSLASH},
        {"V\\\\W", KVERR_NOTE_NAME_ENDING_BACKSLASH},
        {"\\V", KVNOERROR},
        {"V|A\\B", KVNOERROR},
    };
    // The size goes into the message because the long names look alike and may differ by one byte.
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, Validate(c.name, KVNOTECLASS_VIEW)) << c.name.size() << ": " << c.name;
}

TEST_F(DesignNamesTest, DesignerVersionRoundTrips) {
    KVNote form = FormTitled({"F"});
    KVDESIGNERVERSION version = KVDESIGNERVERSION_5;
    ASSERT_EQ(KVNOERROR, form.GetDesignerVersion(&version));
    EXPECT_EQ(KVDESIGNERVERSION_NONE, version);
    EXPECT_EQ(KVNOERROR, form.SetDesignerVersion(KVDESIGNERVERSION_NONE));
    // Each round replaces the value of the last, so the save below must leave one item and not one
    // per round.
    for (uint32_t v = 0; v <= 5; ++v) {
        ASSERT_EQ(KVNOERROR, form.SetDesignerVersion(static_cast<KVDESIGNERVERSION>(v)));
        ASSERT_EQ(KVNOERROR, form.GetDesignerVersion(&version));
        EXPECT_EQ(v, version);
    }
    ASSERT_EQ(KVNOERROR, form.Save());
    NOTEID id = form.GetNoteID();
    // The form's own items are saved beside it; one version item is.
    std::vector<RawItem> stored = ReadNote(id);
    const RawItem *designer = nullptr;
    for (const RawItem &item : stored) {
        if (item.name == "$DesignerVersion") {
            EXPECT_EQ(nullptr, designer) << "a second version item";
            designer = &item;
        }
    }
    ASSERT_NE(nullptr, designer);
    EXPECT_EQ(KVITEMFLAG_SUMMARY, designer->flags & KVITEMFLAG_SUMMARY);

    // A value above the table writes an empty text, which reads as none.
    ASSERT_EQ(KVNOERROR, form.SetDesignerVersion(static_cast<KVDESIGNERVERSION>(9)));
    EXPECT_TRUE(form.HasItem("$DesignerVersion"));
    ASSERT_EQ(KVNOERROR, form.GetDesignerVersion(&version));
    EXPECT_EQ(KVDESIGNERVERSION_NONE, version);
    ASSERT_EQ(KVNOERROR, form.SetDesignerVersion(KVDESIGNERVERSION_NONE));
    EXPECT_FALSE(form.HasItem("$DesignerVersion"));
}

TEST_F(DesignNamesTest, DesignerVersionOfSeveralValuesOrOtherTextIsNone) {
    for (const auto &values : {std::vector<std::string>{"5", "6"}, std::vector<std::string>{"B"}}) {
        KVNote form = OpenNote(
            StoreNote(KVNOTECLASS_FORM, {{"$DesignerVersion", DATATYPE_TEXT_LIST, TextList(values)}}));
        // Set to 5 beforehand, so that an output left untouched would show; for "5" and "6" it
        // also shows that the first entry is not taken alone.
        KVDESIGNERVERSION version = KVDESIGNERVERSION_5;
        ASSERT_EQ(KVNOERROR, form.GetDesignerVersion(&version));
        EXPECT_EQ(KVDESIGNERVERSION_NONE, version);
    }
    KVNote form = OpenNote(StoreNote(KVNOTECLASS_FORM, {{"$DesignerVersion", DATATYPE_TEXT, "A"}}));
    KVDESIGNERVERSION version = KVDESIGNERVERSION_NONE;
    ASSERT_EQ(KVNOERROR, form.GetDesignerVersion(&version));
    EXPECT_EQ(KVDESIGNERVERSION_A, version);
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, form.GetDesignerVersion(nullptr));
}

TEST_F(DesignNamesTest, DesignLanguageIsWrittenReadAndRemoved) {
    KVNote agent =
        OpenNote(StoreNote(KVNOTECLASS_FILTER, {{"$LANGUAGE", DATATYPE_TEXT_LIST, TextList({"en", "de"})}}));
    KVString language;
    ASSERT_EQ(KVNOERROR, agent.GetDesignLanguage(&language));
    EXPECT_EQ("en;de", Str(language));
    ASSERT_EQ(KVNOERROR, agent.SetDesignLanguage("fr"));
    ASSERT_EQ(KVNOERROR, agent.GetDesignLanguage(&language));
    EXPECT_EQ("fr", Str(language));
    // A null string asks for the item to be removed. The read after it succeeds with an empty
    // string, which must replace the "fr" still held in language.
    ASSERT_EQ(KVNOERROR, agent.SetDesignLanguage(KVString()));
    EXPECT_FALSE(agent.HasItem("$LANGUAGE"));
    ASSERT_EQ(KVNOERROR, agent.GetDesignLanguage(&language));
    EXPECT_EQ("", Str(language));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, agent.GetDesignLanguage(nullptr));
}

TEST_F(DesignNamesTest, DocumentsRefuseDesignProperties) {
    KVNote document = OpenNote(StoreNote(KVNOTECLASS_DOCUMENT, {{"$LANGUAGE", DATATYPE_TEXT, "en"}}));
    // On a design note a null string would remove the item, so its still being there shows that
    // the refusal comes before any change.
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, document.SetDesignLanguage(KVString()));
    EXPECT_EQ(KVERR_UNANTICIPATED_FUNCTION_CALLED, document.SetDesignerVersion(KVDESIGNERVERSION_7));
    EXPECT_TRUE(document.HasItem("$LANGUAGE"));
}

TEST_F(DesignNamesTest, PropertyItemsThatAreNotTextAreRefused) {
    KVNote form = OpenNote(StoreNote(KVNOTECLASS_FORM, {{"$LANGUAGE", DATATYPE_NUMBER, Number(3)}}));
    KVString language;
    // A number is not turned into text; the exact status is left open.
    EXPECT_NE(KVNOERROR, form.GetDesignLanguage(&language));
}

} // namespace
} // namespace notetest
