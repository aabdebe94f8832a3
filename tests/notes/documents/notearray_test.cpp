// Note arrays: filled by a search, walked by index, documents opened from
// them; adding, removing and testing with their refusals; copies.
#include "doc_fixture.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvidtab.h"

namespace doctest {
namespace {

// Adds one helper to the shared documents fixture: a search whose result comes back as a document
// array. The tests reach the same open database in two ways, as the handle db_ and as the body
// Db().
class NoteArrayTest : public DocumentsTest {
protected:
    // The documents the formula selects, as a document array.
    KVDocumentArray Search(const char *formula) {
        KVIDTable *table = nullptr;
        // Finding nothing is an accepted outcome here. KVWARN_NOT_FOUND passes the check below,
        // and the table pointer goes on to Assign as it is, so a formula that selects no document
        // gives an array of count 0 instead of a failed test.
        KVSTATUS status = Db()->Search(KVFormula(formula), nullptr, &table);
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            Check(status, "Search");
        KVDocumentArray array;
        // The third argument is what GetNoteType later returns, so arrays made here carry type 0.
        array.Assign(Db(), table, 0);
        return array;
    }
};

TEST_F(NoteArrayTest, TheEmptyArrayOfADatabase) {
    KVNoteArray array(db_);
    EXPECT_EQ(0u, array.GetCount());
    EXPECT_EQ(Db(), array.GetDatabaseBody());
    // With a count of 0 even index 0 is past the end. The same expression on a handle without a
    // database answers KVERR_OBJECT_NOT_INITIALIZED instead, as the next test shows.
    EXPECT_EQ(KVERR_SUBSCRIPT_OUT_OF_RANGE, Thrown([&] { array[0]; }));
    EXPECT_NE(DHANDLE(0), array.GetIDTable());
    // The braces matter: array(KVDatabase()) in round brackets would declare a function, and no
    // constructor would run to throw.
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, Thrown([] { KVNoteArray array{KVDatabase()}; }));
}

// Refusals come in two forms: methods that hand back a value throw the status, while methods whose
// result is a status return it. GetCount and IsFTSearch still answer, with 0 and false.
TEST_F(NoteArrayTest, AnEmptyHandleRefusesEverythingButItsCount) {
    KVDocumentArray empty;
    KVNoteArray target;
    EXPECT_EQ(0u, empty.GetCount());
    EXPECT_FALSE(empty.IsFTSearch());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([&] { empty[0]; }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([&] { empty.GetIDTable(); }));
    // A nonzero ID is used because 0 is refused for a reason of its own, KVERR_INVALID_PARAMETER,
    // which would blur what is tested here.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([&] { empty.Contains(4u); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([&] { empty.GetFTSearchScore(0); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.Add(4u));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.Remove(4u));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.RemoveAll());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, empty.Copy(&target));
    // This source array has a database, so the null target is the one thing left to refuse.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, KVNoteArray(db_).Copy(nullptr));
}

TEST_F(NoteArrayTest, SearchResultIsWalkedInNoteIDOrderAndItsNotesOpen) {
    NOTEID a = StoreDocument("alpha");
    StoreDocument("skip");
    NOTEID c = StoreDocument("gamma");
    KVDocumentArray found = Search("Subject != \"skip\"");
    // The walk goes in note ID order, so the expected vector counts on a, stored first, having a
    // lower ID than c.
    ASSERT_EQ((std::vector<NOTEID>{a, c}), IDs(found));
    EXPECT_FALSE(found.IsFTSearch());
    std::vector<std::string> subjects;
    // The cast in the loop picks the indexing of KVNoteArray, which gives a KVNote; found[i] on
    // the document array gives a KVDocument, as the next test uses it.
    for (uint32_t i = 0; i < found.GetCount(); ++i) {
        // Indexing assigns the note without opening it.
        KVNote note = static_cast<const KVNoteArray &>(found)[i];
        EXPECT_FALSE(note.IsOpen());
        EXPECT_EQ(found.GetNoteID(i), note.GetNoteID());
        ASSERT_EQ(KVNOERROR, note.Open());
        KVText subject;
        ASSERT_EQ(KVNOERROR, note.GetItem("Subject", &subject));
        subjects.push_back(Str(KVString(subject[0])));
        EXPECT_EQ(KVNOERROR, note.Close());
    }
    EXPECT_EQ((std::vector<std::string>{"alpha", "gamma"}), subjects);
    // A search that selects nothing gives an empty array.
    EXPECT_EQ(0u, Search("Subject = \"none\"").GetCount());
}

TEST_F(NoteArrayTest, DocumentsTakenFromASearchOpenAndClose) {
    SKIP_UNLESS_FACTORY_MAKES_DOCUMENTS();
    NOTEID a = StoreDocument("alpha");
    NOTEID b = StoreDocument("beta");
    KVDocumentArray found = Search("@All");
    ASSERT_EQ((std::vector<NOTEID>{a, b}), IDs(found));
    std::vector<std::string> subjects;
    for (uint32_t i = 0; i < found.GetCount(); ++i) {
        KVDocument document = found[i];
        // The array comes from a formula search and not from a full-text one, so its documents
        // report a score of 0.
        EXPECT_EQ(0u, document.GetFTSearchScore());
        ASSERT_EQ(KVNOERROR, document.Open());
        ASSERT_NE(nullptr, document.GetDocumentBody());
        KVText subject;
        ASSERT_EQ(KVNOERROR, document.GetItem("Subject", &subject));
        subjects.push_back(Str(KVString(subject[0])));
        EXPECT_EQ(KVNOERROR, document.Close());
        EXPECT_FALSE(document.IsOpen());
    }
    EXPECT_EQ((std::vector<std::string>{"alpha", "beta"}), subjects);
}

TEST_F(NoteArrayTest, IndexingGivesTheBodyOfANoteOpenedThroughTheArray) {
    NOTEID a = StoreDocument("alpha");
    NOTEID b = StoreDocument("beta");
    KVDocumentArray found = Search("@All");
    ASSERT_EQ(2u, found.GetCount());
    const KVNoteArray &notes = found;
    KVNote first = notes[0];
    ASSERT_EQ(KVNOERROR, first.Open());
    KVNote again = notes[0];
    // Indexing the same position again finds the body that first has already opened. Both handles
    // then share it, so a change made through one, such as closing, shows through the other.
    EXPECT_TRUE(again.IsOpen());
    EXPECT_EQ(first.GetNoteBody(), again.GetNoteBody());
    // Being open belongs to the single note, not to the array: position 1 was never opened and
    // comes back assigned only.
    KVNote other = notes[1];
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(b, other.GetNoteID());
    // Once closed, the note comes back assigned only.
    first.Close();
    KVNote closed = notes[0];
    EXPECT_FALSE(closed.IsOpen());
    EXPECT_EQ(a, closed.GetNoteID());
}

TEST_F(NoteArrayTest, AddRemoveAndContainsWithTheirRefusals) {
    NOTEID a = StoreDocument("alpha");
    NOTEID b = StoreDocument("beta");
    KVNoteArray array(db_);
    // A note that is assigned but not open is enough here: its ID serves Add and Contains, and its
    // database is what Add compares.
    KVNote noteA(Db(), a);
    ASSERT_EQ(KVNOERROR, array.Add(noteA));
    ASSERT_EQ(KVNOERROR, array.Add(b));
    EXPECT_EQ((std::vector<NOTEID>{a, b}), IDs(array));
    EXPECT_TRUE(array.Contains(noteA));
    EXPECT_TRUE(array.Contains(b));
    // The platform's status for an ID already present is passed on.
    EXPECT_TRUE(KVIsError(array.Add(b)));
    // ID 0 names no stored note, so all three calls refuse it. Contains returns a bool and has no
    // status to give, so it throws.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, array.Add(0u));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, array.Remove(0u));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Thrown([&] { array.Contains(0u); }));
    // A null handle has no note behind it and is refused as a parameter. The unsaved document
    // below has a body but no ID yet, and each call answers that case differently.
    KVNote null;
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, array.Add(null));
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, array.Remove(null));
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, Thrown([&] { array.Contains(null); }));

    // A note never saved: not added, not contained, removed as nothing.
    KVDocument unsaved = NewDocument();
    EXPECT_EQ(KVERR_CANNOT_ADD_NEW_NOTE, array.Add(unsaved));
    EXPECT_FALSE(array.Contains(unsaved));
    EXPECT_EQ(KVNOERROR, array.Remove(unsaved));

    // An empty array is refused.
    KVNoteArray none(db_);
    EXPECT_EQ(KVERR_EMPTY_ARRAY_PARAMETER, array.Add(none));
    EXPECT_EQ(KVERR_EMPTY_ARRAY_PARAMETER, array.Remove(none));
    // This array has a count of 0 as well, but the missing database decides the status, not the
    // missing entries.
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, array.Add(KVNoteArray()));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, array.AddTable(0));

    // After all the refusals the array must still hold just a and b, so removing a leaves b alone.
    // A refusal that had changed the table would show here.
    ASSERT_EQ(KVNOERROR, array.Remove(noteA));
    EXPECT_EQ((std::vector<NOTEID>{b}), IDs(array));
    ASSERT_EQ(KVNOERROR, array.RemoveAll());
    EXPECT_EQ(0u, array.GetCount());
}

TEST_F(NoteArrayTest, NotesOfAnotherDatabaseAreRefusedByAddOnly) {
    NOTEID a = StoreDocument("alpha");
    Check(VDBDbCreateExtended("other.vdb", 0, FALSE, 0, 0, 0), "VDBDbCreateExtended");
    KVDatabase other;
    ASSERT_EQ(KVNOERROR, Session().GetDatabase("other.vdb", &other, KVString()));
    ASSERT_EQ(KVNOERROR, other.Open());
    // Note IDs are numbers of their own database: a of this one is also a
    // note ID in the other.
    KVNoteArray otherArray(other);
    // A bare ID says nothing about its database, so Add takes it, although the test stores no
    // document in other.vdb.
    ASSERT_EQ(KVNOERROR, otherArray.Add(a));

    KVNoteArray array(db_);
    ASSERT_EQ(KVNOERROR, array.Add(a));
    KVNote foreign(Db(), a);
    KVNoteArray foreignNotes(other);
    // A note and an array both know their database, which lets Add compare it with its own.
    EXPECT_EQ(KVERR_WRONG_DATABASE, foreignNotes.Add(foreign));
    EXPECT_EQ(KVERR_WRONG_DATABASE, array.Add(otherArray));
    // Removing and testing do not look at the database.
    EXPECT_FALSE(foreignNotes.Contains(foreign));
    // True by number alone: foreign belongs to the first database, but its ID equals the one held
    // in otherArray.
    EXPECT_TRUE(otherArray.Contains(foreign));
    // Both arrays hold just the number a, so removing the one from the other leaves nothing.
    EXPECT_EQ(KVNOERROR, array.Remove(otherArray));
    EXPECT_EQ(0u, array.GetCount());
}

TEST_F(NoteArrayTest, CopiesShareNothingWhileHandleCopiesShareTheTable) {
    NOTEID a = StoreDocument("alpha");
    NOTEID b = StoreDocument("beta");
    NOTEID c = StoreDocument("gamma");
    KVNoteArray array(db_);
    ASSERT_EQ(KVNOERROR, array.Add(a));
    ASSERT_EQ(KVNOERROR, array.Add(b));

    KVNoteArray target(db_);
    // The target starts with c so that the copy has something to replace: afterwards it holds a
    // and b, not a, b and c.
    ASSERT_EQ(KVNOERROR, target.Add(c));
    ASSERT_EQ(KVNOERROR, array.Copy(&target));
    EXPECT_EQ((std::vector<NOTEID>{a, b}), IDs(target));
    EXPECT_EQ(Db(), target.GetDatabaseBody());
    // Each side is now changed on its own: target gains c and array loses a, and neither change
    // may appear in the other.
    ASSERT_EQ(KVNOERROR, target.Add(c));
    ASSERT_EQ(KVNOERROR, array.Remove(a));
    EXPECT_EQ((std::vector<NOTEID>{b}), IDs(array));
    EXPECT_EQ((std::vector<NOTEID>{a, b, c}), IDs(target));

    KVNoteArray shared;
    // Assigning the handle shares the table, unlike Copy. Adding c through shared therefore turns
    // the contents of array from {b} into {b, c}.
    shared = array;
    ASSERT_EQ(KVNOERROR, shared.Add(c));
    EXPECT_EQ((std::vector<NOTEID>{b, c}), IDs(array));

    // Adding the whole of another array.
    KVNoteArray merged(db_);
    ASSERT_EQ(KVNOERROR, merged.Add(target));
    EXPECT_EQ((std::vector<NOTEID>{a, b, c}), IDs(merged));
}

TEST_F(NoteArrayTest, AssignWithADatabaseAndNoTableMakesAnEmptyOne) {
    KVDocumentArray array;
    // A null table given with a database still leaves a usable array: Add works on it below, which
    // it would not on a default-made handle.
    array.Assign(Db(), nullptr, 7);
    EXPECT_EQ(0u, array.GetCount());
    EXPECT_EQ(7u, array.GetNoteType());
    ASSERT_EQ(KVNOERROR, array.Add(StoreDocument("x")));
    EXPECT_EQ(1u, array.GetCount());
    // Without a database the array falls back to the state of a default-made handle, and the entry
    // added above is gone from it.
    array.Assign(nullptr, nullptr, 0);
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([&] { array.GetIDTable(); }));
}

TEST_F(NoteArrayTest, ClosingTheDatabaseClosesTheArraysTable) {
    KVNoteArray array(db_);
    ASSERT_EQ(KVNOERROR, array.Add(StoreDocument("x")));
    ASSERT_EQ(KVNOERROR, db_.Close());
    // A default-made handle answers 0 here, but an array whose database was closed throws, so its
    // lost entries cannot be mistaken for an empty result.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([&] { array.GetCount(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, array.Add(8u));
}

} // namespace
} // namespace doctest
