// Documents: the handle's type checks and settings, the body's construction
// paths, and opening and closing (with the database when the document
// closes it).
#include "doc_fixture.h"

namespace doctest {
namespace {

class DocumentTest : public DocumentsTest {
protected:
    // A stored view-class note (no data note).
    NOTEID StoreView() { return StoreNote(NOTE_CLASS_VIEW, {{"$TITLE", TYPE_TEXT, "A view", 0}}); }
};

TEST_F(DocumentTest, ConstructionFromANoteIDAcceptsDataNotesOnly) {
    NOTEID view = StoreView();
    NOTEID id = StoreDocument("s");
    EXPECT_EQ(KVERR_NOTE_MISMATCH, Thrown([&] { KVDocument document(Db(), view, 0); }));
    // Without a database nothing is looked at: the handle stays null.
    KVDocument none(nullptr, view, 5);
    EXPECT_TRUE(none.IsNull());
    KVDocument document(Db(), id, 9);
    EXPECT_FALSE(document.IsOpen());
    EXPECT_EQ(id, document.GetNoteID());
    EXPECT_EQ(9u, document.GetFTSearchScore());
    // The other data classes are documents too.
    for (WORD noteClass : {WORD(NOTE_CLASS_ABOUT), WORD(NOTE_CLASS_USING)}) {
        NOTEID other = StoreNote(noteClass, {});
        EXPECT_EQ(KVNOERROR, Thrown([&] { KVDocument data(Db(), other, 0); })) << noteClass;
    }
}

TEST_F(DocumentTest, NoteHandlesAreAcceptedUnlessTheirBodyIsNoDocumentBody) {
    NOTEID view = StoreView();
    KVNote openView(Db(), view);
    ASSERT_EQ(KVNOERROR, openView.Open());
    KVDocument document;
    EXPECT_EQ(KVERR_NOTE_MISMATCH, Thrown([&] { document = openView; }));
    EXPECT_TRUE(document.IsNull());
    EXPECT_EQ(KVERR_NOTE_MISMATCH, Thrown([&] { KVDocument copy(openView, 0); }));
    // A note handle without a body passes whatever its class.
    KVNote closedView(Db(), view);
    EXPECT_EQ(KVNOERROR, Thrown([&] { document = closedView; }));
    EXPECT_EQ(view, document.GetNoteID());
    // A note handle over a document body passes.
    KVDocument open = OpenDocument(StoreDocument("s"));
    KVNote plain;
    plain = open.GetNoteBody();
    KVDocument fromPlain(plain, 4);
    EXPECT_EQ(open.GetDocumentBody(), fromPlain.GetDocumentBody());
    EXPECT_EQ(4u, fromPlain.GetFTSearchScore());
}

TEST_F(DocumentTest, AssignmentFromABodyTakesItsSettings) {
    KVDocument open = OpenDocument(StoreDocument("s"));
    KVDocumentBody *body = open.GetDocumentBody();
    ASSERT_NE(nullptr, body);
    body->SetFTSearchScore(42);
    body->SetCloseDatabase(1);
    KVDocument other;
    other = body;
    EXPECT_EQ(42u, other.GetFTSearchScore());
    EXPECT_EQ(body, other.GetDocumentBody());
    other = static_cast<KVDocumentBody *>(nullptr);
    EXPECT_TRUE(other.IsNull());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([&] { other.GetFTSearchScore(); }));
    body->SetCloseDatabase(0);
}

TEST_F(DocumentTest, TheHandlesScoreIsItsOwn) {
    KVDocument document = OpenDocument(StoreDocument("s"));
    document.SetFTSearchScore(5);
    EXPECT_EQ(5u, document.GetFTSearchScore());
    EXPECT_EQ(0u, document.GetDocumentBody()->GetFTSearchScore());
}

TEST_F(DocumentTest, OpeningThroughTheNoteFactoryGivesTheBodyTheHandlesSettings) {
    SKIP_UNLESS_FACTORY_MAKES_DOCUMENTS();
    NOTEID id = StoreDocument("s");
    KVDocument document(Db(), id, 17);
    ASSERT_EQ(KVNOERROR, document.Open());
    KVDocumentBody *body = document.GetDocumentBody();
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(17u, body->GetFTSearchScore());
    EXPECT_EQ(KVMAILMSGTYPE_DOCUMENT, body->GetMailMessageType());
    EXPECT_EQ(KVWARN_ALREADY_OPEN, document.Open());
    EXPECT_EQ(KVNOERROR, document.Close());
    // A plain document body is dropped on close.
    EXPECT_EQ(nullptr, document.GetNoteBody());
}

TEST_F(DocumentTest, NewDocumentsAndMemos) {
    KVDocument plain = NewDocument();
    EXPECT_EQ(0u, plain.GetItemCount());
    EXPECT_EQ(KVMAILMSGTYPE_DOCUMENT, plain.GetDocumentBody()->GetMailMessageType());
    EXPECT_FALSE(plain.GetDocumentBody()->GetKeepBodyOnClose());

    KVDocument memo = NewDocument(KVMAILMSGTYPE_MEMO);
    KVDocumentBody *body = memo.GetDocumentBody();
    EXPECT_EQ(KVMAILMSGTYPE_MEMO, body->GetMailMessageType());
    EXPECT_TRUE(body->GetKeepBodyOnClose());
    KVString form;
    ASSERT_EQ(KVNOERROR, memo.GetForm(&form));
    EXPECT_EQ("Memo", Str(form));
    NOTEID id = SaveAndClose(memo);
    std::vector<RawItem> bodies = ItemsNamed(id, "Body");
    ASSERT_EQ(1u, bodies.size());
    EXPECT_EQ(TYPE_COMPOSITE, bodies[0].type);
    EXPECT_EQ(0x0003, bodies[0].flags);
    std::vector<RawItem> forms = ItemsNamed(id, "Form");
    ASSERT_EQ(1u, forms.size());
    EXPECT_EQ("Memo", forms[0].data);
    // Any other kind cannot be made this way.
    KVSTATUS status = KVNOERROR;
    EXPECT_EQ(KVERR_ASSERT_FAILED, Thrown([&] { KVDocumentBody reply(Db(), &status, KVMAILMSGTYPE_REPLY); }));
}

TEST_F(DocumentTest, OpenAndCloseTwiceAnswerWarningsEvenWithThrowAllOn) {
    KVDocument document = OpenDocument(StoreDocument("s"));
    KVDocumentBody *body = document.GetDocumentBody();
    KVSetThrowAllErrorsGlobal(1);
    EXPECT_EQ(KVWARN_ALREADY_OPEN, body->Open(0));
    EXPECT_EQ(KVWARN_ALREADY_OPEN, document.Open());
    EXPECT_EQ(KVNOERROR, body->Close());
    EXPECT_EQ(KVWARN_NOT_OPEN, body->Close());
    // The handle keeps a body that is not open: closing answers the same.
    EXPECT_EQ(KVWARN_NOT_OPEN, document.Close());
    KVDocument other = OpenDocument(StoreDocument("t"));
    EXPECT_EQ(KVNOERROR, other.Close());
    EXPECT_EQ(KVWARN_NOT_OPEN, other.Close());
    KVSetThrowAllErrorsGlobal(0);
}

TEST_F(DocumentTest, ForwardersOnHandlesWithoutAnOpenNote) {
    KVDocument null;
    KVDocument closed(Db(), StoreDocument("s"), 0);
    KVString form;
    // Status-returning operations answer, value-returning ones throw, with
    // throw-all-errors off.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, null.GetForm(&form));
    EXPECT_EQ(KVERR_NOTE_CLOSED, closed.GetForm(&form));
    EXPECT_EQ(KVERR_NOTE_CLOSED, closed.SetForm(KVString("F")));
    EXPECT_EQ(KVERR_NOTE_CLOSED, closed.ComputeWithForm(0));
    EXPECT_EQ(KVERR_NOTE_CLOSED, closed.MakeResponse(closed));
    KVDocumentArray responses;
    EXPECT_EQ(KVERR_NOTE_CLOSED, closed.GetResponses(&responses));
    EXPECT_EQ(KVERR_NOTE_CLOSED, closed.GetAllResponses(&responses));
    KVDocument parent;
    EXPECT_EQ(KVERR_NOTE_CLOSED, closed.GetParentDocument(&parent));
    EXPECT_EQ(KVERR_NOTE_CLOSED, Thrown([&] { closed.GetCategories(); }));
    EXPECT_EQ(KVERR_NOTE_CLOSED, Thrown([&] { closed.GetResponseCount(); }));
    EXPECT_EQ(KVERR_NOTE_CLOSED, Thrown([&] { closed.IsResponse(); }));
    EXPECT_EQ(KVERR_NOTE_CLOSED, Thrown([&] { closed.IsAbstracted(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([&] { null.GetCategories(); }));
}

// A document that closes its database: closing it closes the database when
// nothing else holds it, and the handle keeps the body, whose next Open
// opens the database again.
TEST_F(DocumentTest, CloseDatabaseClosesAndReopensAnUnsharedDatabase) {
    Check(VDBDbCreateExtended("own.vdb", 0, FALSE, 0, 0, 0), "VDBDbCreateExtended");
    KVDatabase own;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase("own.vdb", &own, KVString()));
    ASSERT_EQ(KVNOERROR, own.Open());
    KVDatabaseBody *ownBody = own.GetDatabaseBody();
    NOTEHANDLE note = 0;
    Check(VDBNoteCreate(ownBody->GetDbHandle(), &note), "VDBNoteCreate");
    AppendItems(note, {{"Subject", TYPE_TEXT, "kept", 0}});
    Check(VDBNoteUpdate(note, 0), "VDBNoteUpdate");
    NOTEID id = 0;
    Check(VDBNoteGetInfo(note, NOTE_INFO_ID, &id), "VDBNoteGetInfo");
    VDBNoteClose(note);

    KVDocument document = OpenDocument(id, ownBody);
    document.SetCloseDatabase(1);
    EXPECT_EQ(1, document.GetDocumentBody()->GetCloseDatabase());

    // Held by another handle: the database stays open.
    ASSERT_EQ(KVNOERROR, document.Close());
    EXPECT_TRUE(ownBody->IsOpen());
    KVDocumentBody *kept = document.GetDocumentBody();
    ASSERT_NE(nullptr, kept);

    // Held by nothing else: it closes with the document.
    ASSERT_EQ(KVNOERROR, document.Open());
    own = static_cast<KVDatabaseBody *>(nullptr);
    ASSERT_EQ(KVNOERROR, document.Close());
    EXPECT_FALSE(ownBody->IsOpen());
    EXPECT_EQ(kept, document.GetDocumentBody());
    EXPECT_FALSE(document.IsOpen());

    // Opening the document opens the database again, through the same body.
    ASSERT_EQ(KVNOERROR, document.Open());
    EXPECT_TRUE(ownBody->IsOpen());
    EXPECT_EQ(kept, document.GetDocumentBody());
    KVText subject;
    ASSERT_EQ(KVNOERROR, document.GetItem("Subject", &subject));
    EXPECT_EQ("kept", Str(KVString(subject[0])));
    ASSERT_EQ(KVNOERROR, document.Close());
    EXPECT_FALSE(ownBody->IsOpen());
}

} // namespace
} // namespace doctest
