// Typed handles over deleted notes: a deleted document binds as a deletion
// stub, by note ID and through a document array, keeping its class.
#include "doc_fixture.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvidtab.h"

namespace doctest {
namespace {

class DeletedStubTest : public DocumentsTest {};

void ExpectStub(const KVDocument &document, NOTEID id) {
    EXPECT_FALSE(document.IsNull());
    EXPECT_TRUE(document.IsDeletionStub());
    EXPECT_EQ(id | 0x80000000u, document.GetNoteID());
    EXPECT_EQ(NOTE_CLASS_DOCUMENT, document.GetNoteClass());
}

TEST_F(DeletedStubTest, ADeletedDocumentBindsAsAStub) {
    NOTEID id = StoreDocument("gone");
    Check(VDBNoteDelete(DbHandle(), id, 0), "VDBNoteDelete");
    KVDocument byID(Db(), id, 0);
    ExpectStub(byID, id);
    EXPECT_TRUE(byID.IsDeleted());
    KVDocument assigned;
    EXPECT_EQ(KVNOERROR, Thrown([&] { assigned.Assign(Db(), id); }));
    ExpectStub(assigned, id);
    // Copies between document handles keep the stub.
    KVDocument copy;
    EXPECT_EQ(KVNOERROR, Thrown([&] { copy = assigned; }));
    ExpectStub(copy, id);
}

TEST_F(DeletedStubTest, AnArrayEntryDeletedSinceTheSearchIsAStub) {
    NOTEID kept = StoreDocument("kept");
    NOTEID gone = StoreDocument("gone");
    KVIDTable *table = nullptr;
    Check(Db()->Search(KVFormula("@All"), nullptr, &table), "Search");
    KVDocumentArray array;
    array.Assign(Db(), table, 0);
    ASSERT_EQ(2u, array.GetCount());
    Check(VDBNoteDelete(DbHandle(), gone, 0), "VDBNoteDelete");
    for (uint32_t i = 0; i < array.GetCount(); ++i) {
        KVDocument document;
        ASSERT_EQ(KVNOERROR, Thrown([&] { document = array[i]; })) << i;
        if ((document.GetNoteID() & 0x7FFFFFFFu) == gone)
            ExpectStub(document, gone);
        else
            EXPECT_EQ(kept, document.GetNoteID());
    }
}

TEST_F(DeletedStubTest, ADeletedNoteOfAnotherKindIsStillRefused) {
    NOTEID view = StoreNote(NOTE_CLASS_VIEW, {{"$TITLE", TYPE_TEXT, "A view", 0}});
    Check(VDBNoteDelete(DbHandle(), view, 0), "VDBNoteDelete");
    EXPECT_EQ(KVERR_NOTE_MISMATCH, Thrown([&] { KVDocument document(Db(), view, 0); }));
    // An untyped handle takes it as a stub of its own class.
    KVNote note(Db(), view);
    EXPECT_TRUE(note.IsDeletionStub());
    EXPECT_EQ(NOTE_CLASS_VIEW, note.GetNoteClass());
}

} // namespace
} // namespace doctest
