// The database members that deliver note and document arrays and documents:
// searches into arrays, all documents and all notes, deleting by array and
// by document handle, documents by note ID and universal ID.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db_fixture.h"
#include "folio/formula.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/notes/kvnotea.h"
#include "kvapi/database/kvsrch.h"
#include "kvapi/foundation/kvtext.h"

namespace {

using dbtest::DatabaseTest;
using dbtest::PlatformDb;
using dbtest::ThrowAll;
using dbtest::ThrownBy;
using Ids = std::vector<NOTEID>;

// Reads the array through its count and index, so one comparison with a braced list checks
// membership, count and order together. An array whose count is 0 gives an empty vector.
Ids IdsOf(const KVNoteArray &array) {
    Ids ids;
    for (uint32_t i = 0; i < array.GetCount(); ++i)
        ids.push_back(array.GetNoteID(i));
    return ids;
}

// An error must be returned while throw-all is off and thrown while it is on.
void ExpectError(KVSTATUS expected, const std::function<KVSTATUS()> &call) {
    {
        // The block ends the "off" setting before the throwing half begins. The call is run twice
        // in all, once per setting, so it has to be one that still fails in the same way after its
        // first failure.
        ThrowAll off(0);
        // Starts as success on purpose: if the call throws, the assignment never happens, and the
        // comparison with the expected error fails as well as the check that nothing was thrown.
        KVSTATUS returned = KVNOERROR;
        EXPECT_EQ(KVNOERROR, ThrownBy([&] { returned = call(); }));
        EXPECT_EQ(expected, returned) << kvtest::StatusText(returned);
    }
    ThrowAll on(1);
    EXPECT_EQ(expected, ThrownBy(call));
}

// An open database made fresh for each test.
class ArraysTest : public DatabaseTest {
protected:
    // The base fixture is set up first because creating the database relies on it. A failed ASSERT
    // here keeps the test body from running, so tests may take db_ as open.
    void SetUp() override {
        DatabaseTest::SetUp();
        db_ = GetDatabase(CreateDatabase());
        ASSERT_EQ(KVNOERROR, db_.Open());
    }
    void TearDown() override {
        // db_ is a member of this class and would outlive the base TearDown(), being destroyed
        // only with the fixture object. Giving it a null body lets go of the database first; the
        // cast names the pointer type for the assignment.
        db_ = static_cast<KVDatabaseBody *>(nullptr);
        DatabaseTest::TearDown();
    }

    KVDatabaseBody *Body() { return db_.GetDatabaseBody(); }
    // Asked for at each use instead of being kept, because some tests close and reopen db_ in
    // between and then need the handle of the current opening.
    DBHANDLE Handle() { return Body()->GetDbHandle(); }
    // A design note is the counterexample in these tests: it must be missing wherever documents
    // are listed and present wherever notes of any class are.
    NOTEID AddForm() { return AddNote(Handle(), NOTE_CLASS_FORM, {{"$TITLE", "design"}}); }
    UNIVERSALNOTEID UnidOf(NOTEID id) {
        ORIGINATORID oid = {};
        dbtest::Check(VDBDbGetNoteInfo(Handle(), id, &oid, nullptr, nullptr), "VDBDbGetNoteInfo");
        UNIVERSALNOTEID unid;
        // An originator ID begins with the fields that make up the universal ID, so copying the
        // leading sizeof unid bytes extracts it; the sequence fields that follow are left behind.
        std::memcpy(&unid, &oid, sizeof unid);
        return unid;
    }
    // Reads only entry 0, which is enough for the single-valued subjects used here. Callers open
    // the document first, since a handle taken from an array or from GetDocument() is bound but
    // closed.
    static std::string Subject(KVDocument &doc) {
        KVText subject;
        EXPECT_EQ(KVNOERROR, doc.GetItem("Subject", &subject));
        return static_cast<const char *>(KVString(subject[0]));
    }

    KVDatabase db_;
};

// Both searches use a formula that selects everything, so only the note class in the options
// decides whether the form is found: {a, b} by default, {a, b, form} with NOTE_CLASS_ALL.
TEST_F(ArraysTest, SearchFillsDocumentAndNoteArrays) {
    NOTEID a = AddDocument(Handle(), "a");
    NOTEID b = AddDocument(Handle(), "b");
    NOTEID form = AddForm();

    // Default options: documents, recorded as note type 1.
    KVDocumentArray docs;
    ASSERT_EQ(KVNOERROR, db_.Search(KVFormula("SELECT @All"), &docs));
    EXPECT_EQ((Ids{a, b}), IdsOf(docs));
    EXPECT_EQ(Body(), docs.GetDatabaseBody());
    EXPECT_EQ(KVNOTETYPE_DOCUMENT, docs.GetNoteType());

    // The options reach the search, and their note type the array.
    KVSearchOptions options;
    // Without this the second search would be limited to documents like the first, and the form
    // would be missing from its result.
    options.SetNoteType(NOTE_CLASS_ALL);
    KVNoteArray notes;
    ASSERT_EQ(KVNOERROR, db_.Search(KVFormula("SELECT @All"), &notes, &options));
    EXPECT_EQ((Ids{a, b, form}), IdsOf(notes));
    EXPECT_EQ(uint32_t(NOTE_CLASS_ALL), notes.GetNoteType());
    // Read after the search, as the completed date is something the search reports back through
    // the options object. The check asks only that the second TIMEDATE word is not all ones, not
    // for a particular time.
    EXPECT_NE(0xFFFFFFFFu, options.GetCompletedDate().GetTIMEDATE()->Innards[1]);
}

// The formula drops "beta", so the array has two entries, and indexing it must give handles that
// lead to "alpha" and "gamma" in the order they were stored.
TEST_F(ArraysTest, DocumentsOfASearchOpenFromTheArray) {
    for (const char *subject : {"alpha", "beta", "gamma"})
        AddDocument(Handle(), subject);
    KVDocumentArray found;
    ASSERT_EQ(KVNOERROR, db_.Search(KVFormula("SELECT Subject != \"beta\""), &found));
    std::vector<std::string> subjects;
    for (uint32_t i = 0; i < found.GetCount(); ++i) {
        // Indexing binds a handle to the note without opening it. Items can be read only between
        // the Open() and Close() below.
        KVDocument doc = found[i];
        EXPECT_EQ(0, doc.IsOpen());
        ASSERT_EQ(KVNOERROR, doc.Open());
        subjects.push_back(Subject(doc));
        EXPECT_EQ(KVNOERROR, doc.Close());
    }
    EXPECT_EQ((std::vector<std::string>{"alpha", "gamma"}), subjects);
}

// "No match" is a warning, never thrown; the array is then a real, empty
// array of the database, whatever it held before.
TEST_F(ArraysTest, NoMatchLeavesTheArrayAttachedAndEmpty) {
    NOTEID a = AddDocument(Handle(), "a");
    KVDocumentArray docs;
    ASSERT_EQ(KVNOERROR, db_.Search(KVFormula("SELECT @All"), &docs));
    // The array must hold something before the second search; otherwise a count of 0 afterwards
    // would not show that the search emptied it.
    ASSERT_EQ(1u, docs.GetCount());

    // With throw-all on, a warning treated as an error would leave Search() as an exception and
    // fail the test, so the plain comparisons below also prove that it is returned.
    ThrowAll on(1);
    EXPECT_EQ(KVWARN_NOT_FOUND, db_.Search(KVFormula("SELECT Subject = \"none\""), &docs));
    EXPECT_EQ(0u, docs.GetCount());
    EXPECT_EQ(Body(), docs.GetDatabaseBody());
    EXPECT_EQ(KVNOTETYPE_DOCUMENT, docs.GetNoteType());
    // Even with no entries the array owns an ID table, and that is what lets the Add() below work
    // without any further preparation.
    EXPECT_NE(DHANDLE(0), docs.GetIDTable());
    EXPECT_EQ(KVNOERROR, docs.Add(a));
    EXPECT_EQ((Ids{a}), IdsOf(docs));
}

// The compile failure is thrown under both settings, so ExpectError(), which wants a returned
// status while throw-all is off, does not fit here.
TEST_F(ArraysTest, FormulaThatDoesNotCompileIsTheCompileFailure) {
    NOTEID a = AddDocument(Handle(), "a");
    KVDocumentArray docs;
    ASSERT_EQ(KVNOERROR, db_.Search(KVFormula("SELECT @All"), &docs));
    for (int throwAll : {0, 1}) {
        ThrowAll setting(throwAll);
        // The formula stops after the equals sign, so its right operand is missing. KVMakeKVSTATUS
        // turns the platform's status into the library status to compare with.
        EXPECT_EQ(KVMakeKVSTATUS(ERR_FORMULA_MISSING_OPERAND),
                  ThrownBy([&] { db_.Search(KVFormula("SELECT Subject = "), &docs); }));
    }
    // The result of the earlier, valid search is still there: neither failed attempt cleared or
    // replaced it.
    EXPECT_EQ((Ids{a}), IdsOf(docs));
}

// A search or listing the platform could not run is its failure, not "no
// match", and the array keeps what it held.
TEST_F(ArraysTest, FailedSearchIsTheFailureAndLeavesTheArray) {
    // This test needs a platform handle that it can close itself, so it opens its own file instead
    // of using db_. PlatformDb holds the handle until Release() hands it over.
    PlatformDb platform(CreateDatabase("other.vdb"));
    NOTEID a = AddDocument(platform.Get(), "a");
    KVDatabase db;
    // Makes a library database on top of the handle already open, so closing that handle later
    // invalidates what the library is working with.
    ASSERT_EQ(KVNOERROR, Session().GetDatabase(platform.Get(), &db));
    KVDocumentArray docs;
    ASSERT_EQ(KVNOERROR, db.Search(KVFormula("SELECT @All"), &docs));
    // The platform handle goes away behind the body's back.
    ASSERT_EQ(NOERROR, VDBDbClose(platform.Release()));

    // Nothing is matched or listed in either call, so the answer must be ERR_BAD_HANDLE, not
    // KVWARN_NOT_FOUND, and each call is tried under both throw-all settings.
    ExpectError(KVMakeKVSTATUS(ERR_BAD_HANDLE), [&] { return db.Search(KVFormula("SELECT @All"), &docs); });
    ExpectError(KVMakeKVSTATUS(ERR_BAD_HANDLE), [&] { return db.GetDocuments(&docs); });
    EXPECT_EQ((Ids{a}), IdsOf(docs));
    // The status is left unchecked because the platform handle below this database is closed
    // already.
    db.Close();
}

// The road of the sample add-in: search, then delete each document found
// through its handle (an open one is closed first).
TEST_F(ArraysTest, DeletesTheDocumentsASearchFound) {
    // The same road is walked twice, once with plain opening and once with KVDBOPEN_DELAY_COMMIT,
    // since deletions must be visible at once either way.
    for (uint32_t flags : {0u, KVDBOPEN_DELAY_COMMIT}) {
        SCOPED_TRACE(flags);
        // SetUp() has already opened the database, so it has to be closed before it can be opened
        // with the flags of this pass.
        ASSERT_EQ(KVNOERROR, db_.Close());
        ASSERT_EQ(KVNOERROR, db_.Open(flags, KVString()));
        NOTEID keep = AddDocument(Handle(), "new");
        Ids old = {AddDocument(Handle(), "old"), AddDocument(Handle(), "old"), AddDocument(Handle(), "old")};

        KVDocumentArray found;
        ASSERT_EQ(KVNOERROR, db_.Search(KVFormula("SELECT Subject = \"old\""), &found));
        ASSERT_EQ(old, IdsOf(found));
        // The loop counts on the array keeping its length while its notes vanish from the
        // database. If deleting a note also removed its entry, the indexes would shift and some
        // old documents would be skipped.
        for (uint32_t i = 0; i < found.GetCount(); ++i) {
            KVDocument doc = found[i];
            // Only the first document is opened, so one pass covers deletion through an open
            // handle (i = 0) and through closed ones (i = 1 and 2).
            if (i == 0) {
                ASSERT_EQ(KVNOERROR, doc.Open());
            }
            EXPECT_EQ(KVNOERROR, db_.DeleteDocument(&doc));
            // A successful deletion also empties the caller's handle, so it cannot be used for a
            // note that is gone.
            EXPECT_TRUE(doc.IsNull());
        }
        for (NOTEID id : old)
            EXPECT_EQ(ERR_NOTE_DELETED, NoteState(Handle(), id));
        EXPECT_EQ(NOERROR, NoteState(Handle(), keep));
        EXPECT_EQ(KVWARN_NOT_FOUND, db_.Search(KVFormula("SELECT Subject = \"old\""), &found));
        // Removes the last live note, so the next pass starts from a database without documents
        // and its search finds just its own three.
        EXPECT_EQ(KVNOERROR, db_.DeleteNote(keep));
    }
}

TEST_F(ArraysTest, DeleteDocumentOfAnotherDatabaseIsRefused) {
    NOTEID mine = AddDocument(Handle(), "mine");
    KVDatabase other = GetDatabase(CreateDatabase("other.vdb"));
    ASSERT_EQ(KVNOERROR, other.Open());
    NOTEID theirs = AddDocument(other.GetDatabaseBody()->GetDbHandle(), "theirs");
    // Two fresh databases give their first document the same note ID, and the test depends on it:
    // a deletion that looked only at the ID would hit "mine" in db_, which the check on its state
    // would reveal.
    ASSERT_EQ(mine, theirs);
    KVDocument doc;
    ASSERT_EQ(KVNOERROR, other.GetDocument(theirs, &doc));
    EXPECT_EQ(KVERR_WRONG_DATABASE, db_.DeleteDocument(&doc));
    // A refused deletion leaves the handle bound to its note, in contrast to a successful one,
    // which empties it.
    EXPECT_EQ(theirs, doc.GetNoteID());
    EXPECT_EQ(NOERROR, NoteState(Handle(), mine));
    EXPECT_EQ(NOERROR, NoteState(other.GetDatabaseBody()->GetDbHandle(), theirs));
}

// The first half deletes two matching documents in one call; the second shows that one bad entry
// stops the call before it removes a good one.
TEST_F(ArraysTest, DeleteNotesDeletesTheWholeArrayOrNothing) {
    NOTEID keep = AddDocument(Handle(), "new");
    Ids old = {AddDocument(Handle(), "old"), AddDocument(Handle(), "old")};
    KVNoteArray found;
    ASSERT_EQ(KVNOERROR, db_.Search(KVFormula("SELECT Subject = \"old\""), &found));
    EXPECT_EQ(KVNOERROR, db_.DeleteNotes(found));
    for (NOTEID id : old)
        EXPECT_EQ(ERR_NOTE_DELETED, NoteState(Handle(), id));

    // One note of the array is gone already: the others stay.
    KVNoteArray mixed(db_);
    // "keep" was stored before the deleted note, so it has the lower place in the array. Deleting
    // entry by entry would remove it before meeting the missing one, and the final check would
    // fail.
    ASSERT_EQ(KVNOERROR, mixed.Add(keep));
    ASSERT_EQ(KVNOERROR, mixed.Add(old[0]));
    // The call runs once per throw-all setting. The same status both times also shows that the
    // first run changed nothing.
    ExpectError(KVMakeKVSTATUS(ERR_NOTE_DELETED), [&] { return db_.DeleteNotes(mixed); });
    EXPECT_EQ(NOERROR, NoteState(Handle(), keep));
}

// Each array or database below is unfit in exactly one way, so the status tells which check
// refused it.
TEST_F(ArraysTest, DeleteNotesRefusals) {
    NOTEID mine = AddDocument(Handle(), "mine");
    KVDatabase other = GetDatabase(CreateDatabase("other.vdb"));
    ASSERT_EQ(KVNOERROR, other.Open());
    NOTEID theirs = AddDocument(other.GetDatabaseBody()->GetDbHandle(), "theirs");
    // Equal note IDs make the "other database" case meaningful: the array's entries would also
    // name a live note in db_.
    ASSERT_EQ(mine, theirs);
    KVNoteArray theirArray;
    ASSERT_EQ(KVNOERROR, other.GetNotes(&theirArray));
    // An array whose table was closed with its database.
    KVNoteArray stale;
    ASSERT_EQ(KVNOERROR, db_.GetNotes(&stale));
    // Closing ends the life of the ID table in "stale", while reopening keeps the same database
    // object. That array thus passes as one of db_ and fails only for its table.
    ASSERT_EQ(KVNOERROR, db_.Close());
    ASSERT_EQ(KVNOERROR, db_.Open());
    // Filled after the reopening, so its table is alive. The closed and null databases that
    // receive it below therefore fail on their own account.
    KVNoteArray myArray;
    ASSERT_EQ(KVNOERROR, db_.GetNotes(&myArray));
    // A second database handle for the same file, never opened. It has its own open state, so it
    // counts as closed although db_ has the file open.
    KVDatabase closed = GetDatabase("test.vdb");

    const struct {
        const char *what;
        KVDatabase *db;
        KVNoteArray array;
        KVSTATUS expected;
    } cases[] = {
        {"no table", &db_, KVNoteArray(), KVERR_UNINITIALIZED_OBJECT_PARAMETER},
        {"empty", &db_, KVNoteArray(db_), KVERR_EMPTY_ARRAY_PARAMETER},
        {"other database", &db_, theirArray, KVERR_WRONG_DATABASE},
        {"closed table", &db_, stale, KVERR_OBJECT_NOT_INITIALIZED},
        {"closed database", &closed, myArray, KVERR_DATABASE_CLOSED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectError(c.expected, [&] { return c.db->DeleteNotes(c.array); });
    }
    // A default-made handle has no database object behind it, which is reported apart from a
    // database that exists but is closed.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVDatabase().DeleteNotes(myArray));
    // After every refusal both notes with the shared ID are still live.
    EXPECT_EQ(NOERROR, NoteState(Handle(), mine));
    EXPECT_EQ(NOERROR, NoteState(other.GetDatabaseBody()->GetDbHandle(), theirs));
}

// The database grows step by step: empty, one form, then documents with a gap between them.
// GetDocuments() and GetNotes() must differ only by the form.
TEST_F(ArraysTest, GetDocumentsAndGetNotes) {
    KVDocumentArray docs;
    KVNoteArray notes;
    // An empty database, then one holding only a design note.
    ThrowAll on(1);
    EXPECT_EQ(KVWARN_NOT_FOUND, db_.GetDocuments(&docs));
    EXPECT_EQ(KVWARN_NOT_FOUND, db_.GetNotes(&notes));
    NOTEID form = AddForm();
    // The form alone makes the database non-empty for GetNotes(), while for GetDocuments() there
    // is still no match and the array is attached but empty.
    EXPECT_EQ(KVWARN_NOT_FOUND, db_.GetDocuments(&docs));
    EXPECT_EQ(0u, docs.GetCount());
    EXPECT_EQ(Body(), docs.GetDatabaseBody());
    EXPECT_NE(DHANDLE(0), docs.GetIDTable());
    EXPECT_EQ(KVNOTETYPE_DOCUMENT, docs.GetNoteType());
    ASSERT_EQ(KVNOERROR, db_.GetNotes(&notes));
    EXPECT_EQ((Ids{form}), IdsOf(notes));

    NOTEID a = AddDocument(Handle(), "a");
    // Stored between a and b and then deleted, so that the gap falls inside the list and not at
    // its end.
    NOTEID gone = AddDocument(Handle(), "gone");
    NOTEID b = AddDocument(Handle(), "b");
    ASSERT_EQ(KVNOERROR, db_.DeleteNote(gone));
    ASSERT_EQ(KVNOERROR, db_.GetDocuments(&docs));
    EXPECT_EQ((Ids{a, b}), IdsOf(docs));
    EXPECT_EQ(KVNOTETYPE_DOCUMENT, docs.GetNoteType());
    EXPECT_EQ(Body(), docs.GetDatabaseBody());
    ASSERT_EQ(KVNOERROR, db_.GetNotes(&notes));
    EXPECT_EQ((Ids{form, a, b}), IdsOf(notes));
    // GetNotes() records note type 0, unlike GetDocuments(), which records the document type.
    EXPECT_EQ(0u, notes.GetNoteType());
    // Index 1 is b, because the deleted note takes up no entry: index 0 is a, and the list ends
    // after b.
    KVDocument doc = docs[1];
    ASSERT_EQ(KVNOERROR, doc.Open());
    EXPECT_EQ("b", Subject(doc));
}

// Both ways of naming a note must lead to the same note ID; the failures split into those met
// while binding, which are thrown, and bad pointers, which follow the throw-all setting.
TEST_F(ArraysTest, GetDocumentByIDAndUniversalID) {
    NOTEID id = AddDocument(Handle(), "a");
    NOTEID form = AddForm();
    UNIVERSALNOTEID unid = UnidOf(id);

    KVDocument byID, byUNID;
    // Binding checks the note but does not open it, so the ID and the database are known while
    // IsOpen() is still 0.
    ASSERT_EQ(KVNOERROR, db_.GetDocument(id, &byID));
    EXPECT_EQ(id, byID.GetNoteID());
    EXPECT_EQ(0, byID.IsOpen());
    EXPECT_EQ(Body(), byID.GetDatabaseBody());
    ASSERT_EQ(KVNOERROR, db_.GetDocument(&unid, &byUNID));
    EXPECT_EQ(id, byUNID.GetNoteID());
    ASSERT_EQ(KVNOERROR, byUNID.Open());
    EXPECT_EQ("a", Subject(byUNID));

    // Binding failures are thrown whatever the throw-all setting, and leave
    // the handle naming no note.
    UNIVERSALNOTEID formUnid = UnidOf(form);
    const struct {
        const char *what;
        std::function<void(KVDocument *)> bind;
        KVSTATUS expected;
    } thrown[] = {
        {"design note by ID", [&](KVDocument *d) { db_.GetDocument(form, d); }, KVERR_NOTE_MISMATCH},
        {"design note by UNID", [&](KVDocument *d) { db_.GetDocument(&formUnid, d); }, KVERR_NOTE_MISMATCH},
        {"no such note", [&](KVDocument *d) { db_.GetDocument(id + 400, d); },
         KVMakeKVSTATUS(ERR_NOTE_NOT_FOUND)},
    };
    for (const auto &c : thrown) {
        SCOPED_TRACE(c.what);
        // Starts as a copy of a bound handle, so a null handle afterwards proves that the failed
        // binding dropped the former note instead of leaving it in place.
        KVDocument doc = byID;
        EXPECT_EQ(c.expected, ThrownBy([&] { c.bind(&doc); }));
        EXPECT_TRUE(doc.IsNull());
    }

    // Null pointers are refused as arguments before anything is bound, hence the normal rule of
    // returned or thrown.
    ExpectError(KVERR_NULL_POINTER_PARAMETER, [&] { return db_.GetDocument(id, nullptr); });
    ExpectError(KVERR_NULL_POINTER_PARAMETER, [&] { return db_.GetDocument(&unid, nullptr); });
    ExpectError(KVERR_NULL_POINTER_PARAMETER,
                [&] { return db_.GetDocument(static_cast<const UNIVERSALNOTEID *>(nullptr), &byID); });
}

// Every member on a database that is not open, on a null database handle,
// and with a null output.
TEST_F(ArraysTest, ClosedDatabaseNullHandleAndNullOutput) {
    NOTEID id = AddDocument(Handle(), "a");
    KVNoteArray filled;
    ASSERT_EQ(KVNOERROR, db_.GetNotes(&filled));
    KVDocument doc;
    ASSERT_EQ(KVNOERROR, db_.GetDocument(id, &doc));
    KVDocumentArray docs;
    KVNoteArray notes;
    KVFormula all("SELECT @All");
    KVDatabase null;
    KVDatabase closed = GetDatabase("test.vdb");

    // Each entry wraps one member behind the same signature, so the loop can try every mix of
    // database state and output pointer.
    const struct {
        const char *what;
        std::function<KVSTATUS(KVDatabase &, bool)> call; // bool: pass a null output
    } members[] = {
        {"Search", [&](KVDatabase &db, bool n) { return db.Search(all, n ? nullptr : &docs); }},
        {"GetDocuments", [&](KVDatabase &db, bool n) { return db.GetDocuments(n ? nullptr : &docs); }},
        {"GetNotes", [&](KVDatabase &db, bool n) { return db.GetNotes(n ? nullptr : &notes); }},
        {"DeleteDocument", [&](KVDatabase &db, bool n) { return db.DeleteDocument(n ? nullptr : &doc); }},
    };
    for (const auto &m : members) {
        SCOPED_TRACE(m.what);
        ExpectError(KVERR_NULL_POINTER_PARAMETER, [&] { return m.call(db_, true); });
        // The same status is expected with a good and a null output, which fixes the order of the
        // checks: first the database handle, then whether it is open, and only then the output
        // pointer.
        for (bool nullOutput : {false, true}) {
            ExpectError(KVERR_DATABASE_CLOSED, [&] { return m.call(closed, nullOutput); });
            ExpectError(KVERR_OBJECT_NOT_INITIALIZED, [&] { return m.call(null, nullOutput); });
        }
    }
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, null.GetDocument(id, &doc));
    // Binding reads the closed database, and its failure is thrown.
    KVDocument unbound;
    EXPECT_EQ(KVERR_DATABASE_CLOSED, ThrownBy([&] { closed.GetDocument(id, &unbound); }));
    // DeleteDocument() was among the refused calls, so the note must still exist and doc must
    // still be bound to it.
    EXPECT_EQ(NOERROR, NoteState(Handle(), id));
    EXPECT_EQ((Ids{id}), IdsOf(filled));
    EXPECT_FALSE(doc.IsNull());
}

} // namespace
