// The document body's forms, responses, categories and form computation.
#include <set>

#include "doc_fixture.h"
#include "kvapi/design/forms/kvform.h"

namespace doctest {
namespace {

// Checks how a document body writes and reads its form name, its link to a parent, its categories
// and the result of computing with a form. The tests store notes first, then look at them either
// as raw platform items, which shows what was really saved, or through a freshly opened handle.
// StoreResponse is the shared builder: the response tests chain the note IDs it returns into
// parents and children. The two tests of the response walk need no database, as they pass a count
// and a callback straight to the walk.
class DocBodyTest : public DocumentsTest {
protected:
    // A stored document, made a response to parent when one is given.
    NOTEID StoreResponse(const std::string &subject, NOTEID parent) {
        KVDocument document = NewDocument();
        KVText text;
        Check(document.CreateItem("Subject", &text, 0, KVITEMOPTION_REFUSE_SAME_NAME), "CreateItem");
        Check(text.SetValue(KVString(subject.c_str()), 0), "SetValue");
        // Zero means no parent. The parent is bound by note ID and never opened, which is enough
        // for MakeResponse, but it must already be stored to have an ID.
        if (parent != 0) {
            KVDocument of(Db(), parent, 0);
            Check(document.MakeResponse(of), "MakeResponse");
        }
        return SaveAndClose(document);
    }
};

// --- Form -------------------------------------------------------------------------------------------

TEST_F(DocBodyTest, FormIsWrittenAsASummaryTextAndReadAsItsFirstEntry) {
    KVDocument document = NewDocument();
    // The string starts non-empty so that the check for "" proves a missing form clears the output
    // instead of leaving the old value.
    KVString name("stale");
    EXPECT_EQ(KVWARN_NOT_FOUND, document.GetForm(&name));
    EXPECT_EQ("", Str(name));

    ASSERT_EQ(KVNOERROR, document.SetForm(KVString("Report")));
    ASSERT_EQ(KVNOERROR, document.GetFormNote(&name));
    EXPECT_EQ("Report", Str(name));

    // A two-entry text replaces the single name set before. Reading still answers one name, the
    // first entry, while the whole list is kept in the item.
    KVText names;
    ASSERT_EQ(KVNOERROR, names.Append(KVString("First")));
    ASSERT_EQ(KVNOERROR, names.Append(KVString("Second")));
    ASSERT_EQ(KVNOERROR, document.SetFormNote(names));
    ASSERT_EQ(KVNOERROR, document.GetForm(&name));
    EXPECT_EQ("First", Str(name));

    // An empty name and a text without entries are both refused before the item is touched: the
    // stored item read below still holds First and Second.
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, document.SetForm(KVString("")));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, document.SetForm(KVText()));
    // GetForm is overloaded for a string and for a form, so a bare nullptr would be ambiguous; the
    // cast picks the string version.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, document.GetForm(static_cast<KVString *>(nullptr)));

    NOTEID id = SaveAndClose(document);
    std::vector<RawItem> forms = ItemsNamed(id, "Form");
    // The form was written twice, yet one item exists, so the second write replaced the first
    // instead of adding another item of the same name.
    ASSERT_EQ(1u, forms.size());
    EXPECT_EQ(TYPE_TEXT_LIST, forms[0].type);
    EXPECT_EQ(TextList({"First", "Second"}), forms[0].data);
    EXPECT_EQ(ITEM_SUMMARY, forms[0].flags);
}

// The form design note the document names, bound without opening it; a
// document naming no form gets a null form.
TEST_F(DocBodyTest, GetFormBindsTheNamedFormDesignNote) {
    // Two forms are stored so that the match has to come from the title and not from there being a
    // single form.
    const NOTEID report = StoreNote(NOTE_CLASS_FORM, {{"$TITLE", DATATYPE_TEXT, "Report"}});
    StoreNote(NOTE_CLASS_FORM, {{"$TITLE", DATATYPE_TEXT, "Other"}});
    KVDocument document = NewDocument();
    // Bound to a real note beforehand, so that the null check shows the failed call resets its
    // output.
    KVForm form(Db(), report);
    EXPECT_EQ(KVWARN_NOT_FOUND, document.GetForm(&form));
    EXPECT_TRUE(form.IsNull());

    ASSERT_EQ(KVNOERROR, document.SetForm(KVString("Report")));
    // The member pointer type selects the KVForm overload of each method, so both names run
    // through identical checks.
    struct Case {
        const char *name;
        KVSTATUS (KVDocument::*get)(KVForm *) const;
    } const cases[] = {{"GetForm", &KVDocument::GetForm}, {"GetFormNote", &KVDocument::GetFormNote}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVForm found;
        ASSERT_EQ(KVNOERROR, (document.*c.get)(&found));
        EXPECT_EQ(report, found.GetNoteID());
        EXPECT_FALSE(found.IsOpen());
        EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, (document.*c.get)(nullptr));
    }
    KVForm direct;
    ASSERT_EQ(KVNOERROR, document.GetDocumentBody()->GetForm(&direct));
    EXPECT_EQ(report, direct.GetNoteID());

    // A name no form carries: the lookup's answer, and no form.
    ASSERT_EQ(KVNOERROR, document.SetForm(KVString("Missing")));
    KVForm missing;
    EXPECT_NE(KVNOERROR, document.GetForm(&missing));
    EXPECT_TRUE(missing.IsNull());

    // The two failures differ by handle state: a handle bound to a note that is not open answers
    // that the note is closed, a handle bound to nothing that it is not initialized.
    KVDocument closed(Db(), SaveAndClose(document), 0);
    EXPECT_EQ(KVERR_NOTE_CLOSED, closed.GetForm(&missing));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVDocument().GetFormNote(&missing));
}

// --- Responses ----------------------------------------------------------------------------------------

TEST_F(DocBodyTest, MakeResponseWritesTheParentsUniversalID) {
    NOTEID parent = StoreResponse("parent", 0);
    NOTEID child = StoreResponse("child", parent);
    KVDocument parentDocument(Db(), parent, 0);
    const UNIVERSALNOTEID unid = *parentDocument.GetUniversalID();

    std::vector<RawItem> refs = ItemsNamed(child, "$REF");
    ASSERT_EQ(1u, refs.size());
    EXPECT_EQ(DATATYPE_NOTEREF_LIST, refs[0].type);
    EXPECT_EQ(ITEM_SUMMARY, refs[0].flags);
    // The item's data is a two-byte count followed by the universal IDs. With one parent that is
    // the count 1 and then the parent's ID.
    WORD count = 1;
    EXPECT_EQ(Bytes(&count, 2) + Bytes(&unid, sizeof unid), refs[0].data);

    KVDocument response = OpenDocument(child);
    EXPECT_TRUE(response.IsResponse());
    KVDocument found;
    ASSERT_EQ(KVNOERROR, response.GetParentDocument(&found));
    EXPECT_EQ(parent, found.GetNoteID());
    EXPECT_FALSE(found.IsOpen());

    KVDocument top = OpenDocument(parent);
    EXPECT_FALSE(top.IsResponse());
    EXPECT_EQ(1u, top.GetResponseCount());
    KVDocument none;
    EXPECT_EQ(KVWARN_NOT_FOUND, top.GetParentDocument(&none));
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(KVERR_INVALID_PARAMETER, top.GetParentDocument(nullptr));

    // Making it a response again replaces the reference.
    NOTEID other = StoreResponse("other", 0);
    ASSERT_EQ(KVNOERROR, response.MakeResponse(KVDocument(Db(), other, 0)));
    // Saved and reopened so that the new parent is read from the stored note and not from state
    // left in the old handle.
    SaveAndClose(response);
    ASSERT_EQ(1u, ItemsNamed(child, "$REF").size());
    KVDocument moved = OpenDocument(child);
    ASSERT_EQ(KVNOERROR, moved.GetParentDocument(&found));
    EXPECT_EQ(other, found.GetNoteID());
}

TEST_F(DocBodyTest, MakeResponseRefusesParentsOfAnotherDatabaseBody) {
    NOTEID parent = StoreResponse("parent", 0);
    KVDocument document = NewDocument();
    // The same file, opened through a second database body.
    KVDatabase second;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase(kDbName, &second, KVString()));
    ASSERT_EQ(KVNOERROR, second.Open());
    // This names the same note in the same file, so the refusal rests on the database body being a
    // different object, not on the file.
    KVDocument elsewhere(second.GetDatabaseBody(), parent, 0);
    EXPECT_EQ(KVERR_PARENTDB_DOESNT_MATCH, document.MakeResponse(elsewhere));
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, document.MakeResponse(KVDocument()));
    // Neither refused call may leave a partly made reference behind.
    EXPECT_FALSE(document.HasItem("$REF"));
}

TEST_F(DocBodyTest, ADocumentNeverSavedHasNoResponseInformation) {
    KVDocument document = NewDocument();
    KVDocumentArray responses;
    KVDocument parent;
    // The new document has an open note in memory, but the response queries answer as for a closed
    // one until it is saved. GetResponseCount returns a plain number, so it can report this only
    // by throwing.
    EXPECT_EQ(KVERR_NOTE_CLOSED, document.GetResponses(&responses));
    EXPECT_EQ(KVERR_NOTE_CLOSED, document.GetAllResponses(&responses));
    EXPECT_EQ(KVERR_NOTE_CLOSED, document.GetParentDocument(&parent));
    EXPECT_EQ(KVERR_NOTE_CLOSED, Thrown([&] { document.GetResponseCount(); }));
    // The null pointer is reported even here, so that check comes before the one for an unsaved
    // note.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, document.GetAllResponses(nullptr));
}

TEST_F(DocBodyTest, NullOutputsOfTheResponseQueries) {
    KVDocument document = OpenDocument(StoreResponse("document", 0));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, document.GetParentDocument(nullptr));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, document.GetAllResponses(nullptr));
    // GetResponses asserts its array, which throws whatever the setting.
    kvtest::ThrowAll off(0);
    EXPECT_EQ(KVERR_ASSERT_FAILED, Thrown([&] { document.GetResponses(nullptr); }));
}

// Stores five notes afresh for each test, two levels below the root, so that direct and deep
// queries give different answers: for P, two responses against four.
class ResponseTreeTest : public DocBodyTest {
protected:
    // P with responses A and B; A with A1, B with B1.
    void SetUp() override {
        DocBodyTest::SetUp();
        // A fatal failure in the base set-up returns only from that function, so without this
        // check the tree would be built on a fixture that is not ready.
        if (HasFatalFailure())
            return;
        // Parents come first, because each child needs the note ID its parent got when it was
        // saved.
        p_ = StoreResponse("P", 0);
        a_ = StoreResponse("A", p_);
        b_ = StoreResponse("B", p_);
        a1_ = StoreResponse("A1", a_);
        b1_ = StoreResponse("B1", b_);
    }

    // Results are compared as sets so that the tests do not depend on the order of the array.
    static std::set<NOTEID> Set(const KVNoteArray &array) {
        std::vector<NOTEID> ids = IDs(array);
        return std::set<NOTEID>(ids.begin(), ids.end());
    }

    NOTEID p_ = 0, a_ = 0, b_ = 0, a1_ = 0, b1_ = 0;
};

TEST_F(ResponseTreeTest, DirectResponses) {
    KVDocument p = OpenDocument(p_);
    KVDocumentArray responses;
    ASSERT_EQ(KVNOERROR, p.GetResponses(&responses));
    EXPECT_EQ((std::set<NOTEID>{a_, b_}), Set(responses));
    EXPECT_EQ(Db(), responses.GetDatabaseBody());
    EXPECT_EQ(1u, responses.GetNoteType());
    EXPECT_EQ(2u, p.GetResponseCount());

    // The array still holds the two responses of P, so the zero count shows that a query finding
    // nothing also empties its output.
    KVDocument a1 = OpenDocument(a1_);
    EXPECT_EQ(KVWARN_NOT_FOUND, a1.GetResponses(&responses));
    EXPECT_EQ(0u, responses.GetCount());
    EXPECT_EQ(0u, a1.GetResponseCount());
}

TEST_F(ResponseTreeTest, ResponsesAtEveryDepth) {
    SKIP_UNLESS_FACTORY_MAKES_DOCUMENTS();
    KVDocument p = OpenDocument(p_);
    KVDocumentArray all;
    ASSERT_EQ(KVNOERROR, p.GetAllResponses(&all));
    EXPECT_EQ((std::set<NOTEID>{a_, b_, a1_, b1_}), Set(all));
    // Every response the walk opened is closed again.
    for (uint32_t i = 0; i < all.GetCount(); ++i)
        EXPECT_FALSE(all[i].IsOpen());

    KVDocument a = OpenDocument(a_);
    // The same array is reused: its four earlier entries must be replaced by A1 alone, not added
    // to.
    ASSERT_EQ(KVNOERROR, a.GetAllResponses(&all));
    EXPECT_EQ((std::set<NOTEID>{a1_}), Set(all));
}

TEST_F(ResponseTreeTest, ALeafHasNoResponsesAtAnyDepth) {
    KVDocument a1 = OpenDocument(a1_);
    // An array that held something before is left empty.
    KVDocumentArray all;
    // Assigning without a table gives the array its database before an entry is added to it.
    all.Assign(Db(), nullptr, 0);
    ASSERT_EQ(KVNOERROR, all.Add(StoreResponse("unrelated", 0)));
    EXPECT_EQ(KVWARN_NOT_FOUND, a1.GetAllResponses(&all));
    EXPECT_EQ(0u, all.GetCount());
}

// The walk over a document's responses counts with an index as wide as the
// count: a count beyond 16 bits is walked once through and ends (a
// narrower index would wrap and never end).
class ResponseWalk : public KVDocumentBody {
public:
    using KVDocumentBody::VisitResponses;
};

TEST(ResponseWalkTest, VisitsEveryEntryOnceBeyondSixteenBits) {
    // The count is 65539. A 16-bit index would go from 65535 back to 0, an entry already seen, and
    // the callback would then fail the walk.
    const uint32_t count = 65536 + 3;
    // One flag per index. The post-increment in the callback reads 0 on a first visit and non-zero
    // on a repeat, and the range is tested before the flag is read.
    std::vector<uint8_t> seen(count, 0);
    uint32_t visits = 0;
    KVSTATUS status = ResponseWalk::VisitResponses(count, [&](uint32_t index) -> KVSTATUS {
        // Stops a wrapped walk instead of letting it run for ever.
        if (++visits > count || index >= count || seen[index]++)
            return KVERR_ASSERT_FAILED;
        // Odd entries answer "not found", as a response without responses of its own does. That
        // warning must neither end the walk nor become its result.
        return index % 2 ? KVWARN_NOT_FOUND : KVNOERROR;
    });
    EXPECT_EQ(KVNOERROR, status);
    EXPECT_EQ(count, visits);
}

TEST(ResponseWalkTest, AFailureEndsTheWalkAtOnce) {
    uint32_t visits = 0;
    KVSTATUS status = ResponseWalk::VisitResponses(10, [&](uint32_t index) -> KVSTATUS {
        ++visits;
        return index == 3 ? KVERR_NOTE_MISMATCH : KVNOERROR;
    });
    EXPECT_EQ(KVERR_NOTE_MISMATCH, status);
    // Entries 0, 1, 2 and 3 are visited and 4 to 9 are not; the failing status comes back
    // unchanged.
    EXPECT_EQ(4u, visits);
}

// --- Categories, abstraction, computing with the form ----------------------------------------------------

TEST_F(DocBodyTest, CategoriesAreTheItemsTextOrAnEmptyText) {
    KVDocument without = OpenDocument(StoreResponse("s", 0));
    KVText none;
    // GetCategories returns its text by value and reports errors by throwing, so this shows that a
    // missing item is no error. The empty text it gives is not tied to the note.
    ASSERT_EQ(KVNOERROR, Thrown([&] { none = without.GetCategories(); }));
    EXPECT_EQ(0u, none.GetCount());
    EXPECT_FALSE(none.IsNoteItem());

    NOTEID id =
        StoreNote(NOTE_CLASS_DOCUMENT, {{"Categories", TYPE_TEXT_LIST, TextList({"Red", "Blue"}), 0}});
    KVDocument with = OpenDocument(id);
    KVText categories = with.GetCategories();
    EXPECT_EQ((std::vector<std::string>{"Red", "Blue"}), Entries(categories));
    // The text is the note's item.
    EXPECT_TRUE(categories.IsNoteItem());
    ASSERT_EQ(KVNOERROR, categories.Append(KVString("Green")));
    KVText again;
    // Fetched through a separate handle: the third entry is visible because the append went into
    // the note's item and not into a copy.
    ASSERT_EQ(KVNOERROR, with.GetItem("Categories", &again));
    EXPECT_EQ(3u, again.GetCount());

    // Categories of another type cannot be read as text.
    KVDocument numbers =
        OpenDocument(StoreNote(NOTE_CLASS_DOCUMENT, {{"Categories", TYPE_NUMBER, Number(1), 0}}));
    EXPECT_EQ(KVERR_ITEM_MISMATCH, Thrown([&] { numbers.GetCategories(); }));
}

TEST_F(DocBodyTest, AnOrdinaryDocumentIsNotAbstracted) {
    KVDocument document = OpenDocument(StoreResponse("s", 0));
    EXPECT_FALSE(document.IsAbstracted());
}

// A document whose form the database lacks (and no default form): the call
// answers the platform's status, after writing pending changes and matching
// the item cache to the note again.
TEST_F(DocBodyTest, ComputeWithFormWithoutAFormAnswersAfterMatchingTheCache) {
    KVDocument document = OpenDocument(StoreResponse("s", 0));
    // Left unsaved, so the computation starts with a pending change that names a form the database
    // does not hold.
    ASSERT_EQ(KVNOERROR, document.SetForm(KVString("Report")));
    // An item added to the platform note behind the cache's back.
    DHANDLE note = document.GetNoteHandle(1);
    // The 5 and the 1 are the byte lengths of the name and of the value.
    Check(VDBItemAppend(note, 0, "Extra", 5, TYPE_TEXT, "e", 1), "VDBItemAppend");
    EXPECT_EQ(KVSTATUS(ERR_CWF_NO_FORM), document.ComputeWithForm(0));
    EXPECT_EQ(KVSTATUS(ERR_CWF_NO_FORM), document.ComputeWithForm(1));
    EXPECT_NE(KVITEMTYPE_NOT_FOUND, document.GetItemType("Extra"));
    KVText extra;
    ASSERT_EQ(KVNOERROR, document.GetItem("Extra", &extra));
    EXPECT_EQ("e", Str(KVString(extra[0])));
    // With this setting on, the same status arrives as an exception. The setting is global, so it
    // is turned off again below to keep it from reaching later tests.
    KVSetThrowAllErrorsGlobal(1);
    EXPECT_EQ(KVSTATUS(ERR_CWF_NO_FORM), Thrown([&] { document.ComputeWithForm(0); }));
    KVSetThrowAllErrorsGlobal(0);
}

} // namespace
} // namespace doctest
