// Copying a form's items into a document: the form's and its subforms'
// "$" items less their exclusion lists, subform script items renamed, the
// font table, and the removal of the copy's "Form".
#include <algorithm>

#include "doc_fixture.h"

namespace doctest {
namespace {

// Two databases take part: the forms and source documents are stored through the base fixture's
// helpers, while box_ receives the copies. An item found in a stored target was therefore carried
// across databases or put there by the test itself.
class FormCopyTest : public DocumentsTest {
protected:
    void SetUp() override {
        DocumentsTest::SetUp();
        // A fatal assertion inside the base SetUp only returns from that function, so without this
        // check the setup would go on with a half-built session.
        if (HasFatalFailure())
            return;
        kvtest::CreatePlatformDatabase("box.vdb");
        ASSERT_EQ(KVNOERROR, Session().GetDatabase("box.vdb", &box_, KVString()));
        ASSERT_EQ(KVNOERROR, box_.Open());
    }
    void TearDown() override {
        // Letting go of the body here releases the second database before the base class tears
        // down what it set up; the member's own destructor would run only after TearDown.
        box_ = static_cast<KVDatabaseBody *>(nullptr);
        DocumentsTest::TearDown();
    }

    // A form-class design note titled title with the items.
    NOTEID StoreForm(const std::string &title, std::vector<RawItem> items) {
        // The title goes in front, so tests that compare names in note order find "$TITLE" ahead
        // of the form's other items. The list is taken by value, so the caller's items stay as
        // they were.
        items.insert(items.begin(), {"$TITLE", DATATYPE_TEXT_LIST, TextList({title})});
        return StoreNote(KVNOTECLASS_FORM, items);
    }

    // A new document in the other database holding the items (unsaved),
    // as the copy of a mailed document is.
    KVDocument Target(const std::vector<RawItem> &items) {
        // The constructor can't return a status, so it reports through this variable, which is
        // checked before the body is used.
        KVSTATUS status = KVNOERROR;
        KVDocumentBody *body = new KVDocumentBody(box_.GetDatabaseBody(), &status, KVMAILMSGTYPE_DOCUMENT);
        Check(status, "target");
        KVDocument document;
        document = body;
        // These items go straight to the platform note, past the document object. The refresh has
        // to follow, or the object would still describe the note as it was before.
        AppendItems(body->GetNoteHandle(), items);
        Check(body->RefreshObjectFromNoteHandle(), "refresh");
        return document;
    }

    // Stores the form of source into target, saves target; answers the
    // status and target's stored items.
    KVSTATUS Store(KVDocument &source, KVDocument &target, std::vector<RawItem> *stored) {
        // The copy's status is kept while the save goes ahead, because the stored items are read
        // by the note ID of the saved target.
        KVSTATUS status = source.GetDocumentBody()->StoreForm(target.GetDocumentBody());
        Check(target.Save(), "Save");
        *stored = kvtest::ReadNote(box_.GetDatabaseBody()->GetDbHandle(), target.GetNoteID());
        return status;
    }

    // Names come in note order with duplicates kept, so comparing the whole list also shows an
    // item that was copied twice.
    static std::vector<std::string> Names(const std::vector<RawItem> &items) {
        std::vector<std::string> names;
        for (const RawItem &item : items)
            names.push_back(item.name);
        return names;
    }
    // Answers the first item of the name or nullptr. The pointer leads into the caller's vector
    // and lasts only as long as that vector is left unchanged.
    static const RawItem *Named(const std::vector<RawItem> &items, const std::string &name) {
        for (const RawItem &item : items)
            if (item.name == name)
                return &item;
        return nullptr;
    }

    KVDatabase box_;
};

TEST_F(FormCopyTest, FormAndSubformItemsAreStoredWithTheirExclusionsAndNewNames) {
    // The document asks for "m", so this form must be found by the part of its title after the
    // bar, without regard to case. Of the items here "$Flags", "$UpdatedBy" and "$ACTIONS" are on
    // the exclusion list, and "Plain" fails for want of a leading "$".
    StoreForm("Main|M", {{"$Body", DATATYPE_COMPOSITE, std::string("\x81\x02", 2)},
                         {"$Info", DATATYPE_TEXT, "info"},
                         {"$Fields", DATATYPE_TEXT_LIST, TextList({"Subject"})},
                         {"$Flags", DATATYPE_TEXT, ""},
                         {"$UpdatedBy", DATATYPE_TEXT, "someone"},
                         {"$ACTIONS", DATATYPE_COMPOSITE, std::string("\x81\x02", 2)},
                         {"Plain", DATATYPE_TEXT, "not a design item"},
                         {"$$FormScript", DATATYPE_TEXT, "main script", 0x0001},
                         {"$Fonts", DATATYPE_COMPOSITE, std::string("\x81\x02", 2)},
                         {"$SubForms", DATATYPE_TEXT_LIST, TextList({"Sub1", "Nowhere", "Sub2"})}});
    // From this subform only the two script items and "$SubField" may arrive. A second "$Body",
    // "$TITLE" or "$Flags" would show up in the sorted name list.
    StoreForm("Sub1", {{"$Flags", DATATYPE_TEXT, "U"},
                       {"$Body", DATATYPE_COMPOSITE, std::string("\x81\x02", 2)},
                       {"$$FormScript", DATATYPE_TEXT, "first"},
                       {"$$$FormScript_O", 20, "code1"},
                       {"$UpdatedBy", DATATYPE_TEXT, "someone"},
                       {"$SubField", DATATYPE_TEXT, "kept"}});
    StoreForm("Sub2", {{"$Flags", DATATYPE_TEXT, "U"}, {"$Script", DATATYPE_TEXT, "second"}});
    NOTEID sourceID = StoreNote(KVNOTECLASS_DOCUMENT, {{"Form", DATATYPE_TEXT, "m"}});

    KVDocument source = OpenDocument(sourceID);
    KVDocument target = Target({{"Form", DATATYPE_TEXT, "m"}, {"Subject", DATATYPE_TEXT, "hello"}});
    std::vector<RawItem> stored;
    ASSERT_EQ(KVNOERROR, Store(source, target, &stored));

    std::vector<std::string> names = Names(stored);
    // Sorting takes the order of copying out of this check; duplicates still count.
    std::sort(names.begin(), names.end());
    // A renamed item takes its subform's place in "$SubForms", counted from zero, plus 2. Sub1 is
    // at place 0 and gives "$$FormScript2"; "Nowhere" is not found but still uses up place 1; Sub2
    // at place 2 gives "$Script4". In a name ending in "_O" the number goes before that ending.
    std::vector<std::string> expected = {
        "$$$FormScript2_O", "$$FormScript", "$$FormScript2", "$Body",  "$Fields",    "$Fonts", "$Info",
        "$Script4",         "$SubField",    "$SubForms",     "$TITLE", "$UpdatedBy", "Subject"};
    EXPECT_EQ(expected, names);
    // The one "$UpdatedBy" names the writer of the document, never the
    // form's or a subform's.
    ASSERT_NE(nullptr, Named(stored, "$UpdatedBy"));
    EXPECT_EQ(TextList({kvtest::kTestUserName}), Named(stored, "$UpdatedBy")->data);
    // The main form's items keep their values and flags; renamed items keep
    // their values.
    ASSERT_NE(nullptr, Named(stored, "$$FormScript"));
    EXPECT_EQ("main script", Named(stored, "$$FormScript")->data);
    EXPECT_EQ(0x0001, Named(stored, "$$FormScript")->flags);
    EXPECT_EQ("first", Named(stored, "$$FormScript2")->data);
    EXPECT_EQ("code1", Named(stored, "$$$FormScript2_O")->data);
    EXPECT_EQ(20, Named(stored, "$$$FormScript2_O")->type);
    EXPECT_EQ("second", Named(stored, "$Script4")->data);
    EXPECT_FALSE(target.HasItem("Form"));
}

TEST_F(FormCopyTest, ADocumentsOwnFontTableIsKept) {
    StoreForm("F", {{"$Fonts", DATATYPE_COMPOSITE, std::string("\x81\x02", 2)}});
    KVDocument source = OpenDocument(StoreNote(KVNOTECLASS_DOCUMENT, {{"Form", DATATYPE_TEXT, "F"}}));
    // This value differs from the form's "$Fonts", so the stored bytes tell which of the two
    // tables was kept.
    KVDocument target = Target({{"$Fonts", DATATYPE_COMPOSITE, std::string("\x83\x04\x01\x00", 4)}});
    std::vector<RawItem> stored;
    ASSERT_EQ(KVNOERROR, Store(source, target, &stored));
    // The target's own items come first, then those of the form, then the writer's item added by
    // the save. That is why stored[0] below is the font table.
    EXPECT_EQ((std::vector<std::string>{"$Fonts", "$TITLE", "$UpdatedBy"}), Names(stored));
    EXPECT_EQ(std::string("\x83\x04\x01\x00", 4), stored[0].data);
}

TEST_F(FormCopyTest, ADocumentWithoutFormStoresNothing) {
    KVDocument source = OpenDocument(StoreNote(KVNOTECLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "s"}}));
    // Only the target has a "Form" here. The copy goes by the source, finds no form to store and
    // succeeds, yet it still removes the target's "Form".
    KVDocument target = Target({{"Form", DATATYPE_TEXT, "F"}, {"Subject", DATATYPE_TEXT, "s"}});
    std::vector<RawItem> stored;
    ASSERT_EQ(KVNOERROR, Store(source, target, &stored));
    EXPECT_EQ((std::vector<std::string>{"Subject", "$UpdatedBy"}), Names(stored));
}

TEST_F(FormCopyTest, AFormTheDatabaseLacksFailsWithThePlatformStatus) {
    KVDocument source = OpenDocument(StoreNote(KVNOTECLASS_DOCUMENT, {{"Form", DATATYPE_TEXT, "Gone"}}));
    KVDocument target = Target({{"Form", DATATYPE_TEXT, "Gone"}});
    // Called directly, not through Store, since a failed copy leaves nothing worth saving. The
    // target must keep its "Form", because without the form's items that name is its only link to
    // a form.
    EXPECT_EQ(KVMakeKVSTATUS(ERR_UNID_NOT_FOUND),
              source.GetDocumentBody()->StoreForm(target.GetDocumentBody()));
    EXPECT_TRUE(target.HasItem("Form"));
}

TEST_F(FormCopyTest, SubformsAreNamedByATextListOrOneText) {
    // A form that includes one subform is saved with "$SubForms" as a single
    // text; any other data type names no subform.
    struct Case {
        const char *what;
        RawItem list;
        // Whether the script of "Sub1" is expected in the stored target.
        bool copied;
    };
    const Case cases[] = {
        {"a list", {"$SubForms", DATATYPE_TEXT_LIST, TextList({"Sub1"})}, true},
        {"one text", {"$SubForms", DATATYPE_TEXT, "Sub1"}, true},
        {"a number", {"$SubForms", DATATYPE_NUMBER, Number(1)}, false},
        {"an empty text", {"$SubForms", DATATYPE_TEXT, ""}, false},
    };
    // This subform has no "$Flags" item, and the copy finds it all the same.
    StoreForm("Sub1", {{"$$FormScript", DATATYPE_TEXT, "first"}});
    int form = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Forms of earlier rounds stay in the database, so each round needs its own title: "F1" to
        // "F4".
        const std::string title = "F" + std::to_string(++form);
        StoreForm(title, {c.list});
        KVDocument source = OpenDocument(StoreNote(KVNOTECLASS_DOCUMENT, {{"Form", DATATYPE_TEXT, title}}));
        KVDocument target = Target({});
        std::vector<RawItem> stored;
        ASSERT_EQ(KVNOERROR, Store(source, target, &stored));
        // The only listed subform is at place 0, hence the number 2.
        const RawItem *script = Named(stored, "$$FormScript2");
        EXPECT_EQ(c.copied, script != nullptr);
        if (script != nullptr) {
            EXPECT_EQ("first", script->data);
        }
    }
}

TEST_F(FormCopyTest, AFormWithOneSubformCarriesItWhenSaved) {
    // The form's own writer keeps one subform name as a single text.
    StoreForm("Sub1", {{"$$FormScript", DATATYPE_TEXT, "first"}});
    NOTEID formID = StoreForm("F", {});
    {
        KVNote form;
        ASSERT_EQ(KVNOERROR, db_.GetNote(formID, &form));
        ASSERT_EQ(KVNOERROR, form.Open());
        KVText names;
        // The item starts as an empty text list, and one Append makes it a list of one entry. The
        // save then reduces it to a single text, which the type check below confirms before the
        // copy is tried.
        ASSERT_EQ(KVNOERROR, form.CreateItem("$SubForms", &names, 0, KVITEMOPTION_REPLACE_SAME_NAME));
        ASSERT_EQ(KVNOERROR, names.Append("Sub1"));
        ASSERT_EQ(KVNOERROR, form.Save());
    }
    ASSERT_EQ(1u, ItemsNamed(formID, "$SubForms").size());
    EXPECT_EQ(DATATYPE_TEXT, ItemsNamed(formID, "$SubForms")[0].type);
    KVDocument source = OpenDocument(StoreNote(KVNOTECLASS_DOCUMENT, {{"Form", DATATYPE_TEXT, "F"}}));
    KVDocument target = Target({});
    std::vector<RawItem> stored;
    ASSERT_EQ(KVNOERROR, Store(source, target, &stored));
    EXPECT_NE(nullptr, Named(stored, "$$FormScript2"));
}

TEST_F(FormCopyTest, LongItemNamesAreComparedAndCopiedWhole) {
    // Names up to the platform's longest are read into bounded buffers; a
    // long name that only begins like a renamed item keeps its name.
    const std::string longName = "$$FormScript" + std::string(243, 'x');
    StoreForm("F", {{"$SubForms", DATATYPE_TEXT_LIST, TextList({"S"})}});
    StoreForm("S", {{longName, DATATYPE_TEXT, "long"}});
    KVDocument source = OpenDocument(StoreNote(KVNOTECLASS_DOCUMENT, {{"Form", DATATYPE_TEXT, "F"}}));
    KVDocument target = Target({});
    std::vector<RawItem> stored;
    ASSERT_EQ(KVNOERROR, Store(source, target, &stored));
    // Looking for the full name covers both dangers at once: a shortened name and one with a
    // number put into it would each fail to match.
    ASSERT_NE(nullptr, Named(stored, longName));
    EXPECT_EQ("long", Named(stored, longName)->data);
}

TEST_F(FormCopyTest, CopyFormItemsExcludesOnlyTheFirstEntriesItIsGiven) {
    NOTEID formID = StoreForm("F", {{"$A", DATATYPE_TEXT, "a"}, {"$B", DATATYPE_TEXT, "b"}});
    NOTEHANDLE form = 0;
    ASSERT_EQ(NOERROR, VDBNoteOpen(DbHandle(), formID, 0, &form));
    // Each entry pairs a name with its length. The call passes a count of 1, so "$B" lies beyond
    // the part of the array that may be read as exclusions.
    const KVFormItemName exclusions[] = {{"$A", 2}, {"$B", 2}};
    KVDocument target = Target({});
    EXPECT_EQ(KVNOERROR, target.GetDocumentBody()->CopyFormItems(form, 1, exclusions, 0));
    // The form is closed before the target is saved, so the copied items must stand on their own
    // by then.
    VDBNoteClose(form);
    std::vector<RawItem> stored;
    Check(target.Save(), "Save");
    stored = kvtest::ReadNote(box_.GetDatabaseBody()->GetDbHandle(), target.GetNoteID());
    // "$TITLE" is copied too: this method leaves out just what its caller lists.
    EXPECT_EQ((std::vector<std::string>{"$TITLE", "$B", "$UpdatedBy"}), Names(stored));
}

} // namespace
} // namespace doctest
