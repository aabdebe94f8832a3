// Formula searches, note tables and deletion of notes, on real databases.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "db_fixture.h"
#include "folio/time.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvidtab.h"
#include "kvapi/database/kvsrch.h"

namespace {

using dbtest::DatabaseTest;
using dbtest::PlatformDb;
using dbtest::ThrowAll;
using dbtest::ThrownBy;
using Ids = std::vector<NOTEID>;

// Copies the IDs in the order of the table. A null table, which is what a search without a match
// leaves, gives an empty list.
Ids IdsOf(KVIDTable *table) {
    Ids ids;
    if (table != nullptr)
        for (uint32_t i = 0; i < table->GetCount(); ++i)
            ids.push_back((*table)[i]);
    return ids;
}

// An open database made fresh for each test, and searches on it.
class SearchTest : public DatabaseTest {
protected:
    void SetUp() override {
        // The base class is set up first, since the database is created with its help; TearDown
        // undoes the steps in the opposite order.
        DatabaseTest::SetUp();
        db_ = GetDatabase(CreateDatabase());
        ASSERT_EQ(KVNOERROR, db_.Open());
    }
    void TearDown() override {
        // Assigning a null body lets go of the database before the base class cleans up. The
        // member itself lives until the fixture is destroyed, which is after TearDown. The cast
        // states which pointer type is being assigned.
        db_ = static_cast<KVDatabaseBody *>(nullptr);
        DatabaseTest::TearDown();
    }

    // Body and Handle look up their values at every call, so they stay right when a test closes
    // and reopens the database. Handle needs an open database: on a closed one GetDbHandle throws.
    KVDatabaseBody *Body() { return db_.GetDatabaseBody(); }
    DBHANDLE Handle() { return Body()->GetDbHandle(); }

    // Searches with the formula text (null: a null formula); the IDs found
    // go to *ids.
    KVSTATUS Find(const char *formula, KVSearchOptions *options, Ids *ids) {
        // Stays null when no text is given. Search accepts a null formula and then selects
        // everything, as the first test shows.
        KVFormula compiled;
        if (formula != nullptr)
            compiled = formula;
        KVIDTable *table = nullptr;
        KVSTATUS status = Body()->Search(compiled, options, &table);
        *ids = IdsOf(table);
        // This covers the warning for no match as well as real errors: unless the search succeeds,
        // the output pointer must still be null.
        if (status != KVNOERROR) {
            EXPECT_EQ(nullptr, table);
        }
        return status;
    }
    // For tests that care only about the IDs: no match counts as an empty list, while any other
    // status fails the test and prints its text. Tests that must tell the warning from success
    // call Find instead.
    Ids Found(const char *formula, KVSearchOptions *options = nullptr) {
        Ids ids;
        KVSTATUS status = Find(formula, options, &ids);
        EXPECT_TRUE(status == KVNOERROR || status == KVWARN_NOT_FOUND) << kvtest::StatusText(status);
        return ids;
    }

    // Makes a design note of the given class. Null flags leave the $Flags item out altogether,
    // which is not the same as storing an empty one.
    NOTEID AddForm(WORD noteClass, const char *flags) {
        if (flags == nullptr)
            return AddNote(Handle(), noteClass, {{"$TITLE", "design"}});
        return AddNote(Handle(), noteClass, {{"$TITLE", "design"}, {"$Flags", flags}});
    }

    KVDatabase db_;
};

TEST_F(SearchTest, DefaultOptionsFindTheDocumentsTheFormulaSelects) {
    NOTEID a = AddDocument(Handle(), "a");
    NOTEID b = AddDocument(Handle(), "b");
    NOTEID c = AddDocument(Handle(), "c");
    // The form is there to be left out: a search without a note type covers documents only, even
    // with a formula that selects everything.
    AddForm(NOTE_CLASS_FORM, nullptr);

    // The lists stand in parentheses because the macro would otherwise split its arguments at the
    // commas inside the braces. The order matters too: the IDs are expected in the order the notes
    // were made.
    EXPECT_EQ((Ids{a, b, c}), Found("SELECT @All"));
    EXPECT_EQ((Ids{b}), Found("SELECT Subject = \"b\""));
    EXPECT_EQ((Ids{a, b, c}), Found(nullptr));

    KVSearchOptions options;
    EXPECT_EQ((Ids{a, c}), Found("SELECT Subject != \"b\"", &options));
    // The search also writes to the options it is given: afterwards they hold the time it
    // completed, and its date part must not be the all-ones value of a wildcard.
    EXPECT_NE(0xFFFFFFFFu, options.GetCompletedDate().GetTIMEDATE()->Innards[1]);
}

TEST_F(SearchTest, NoteTypeChoosesTheClasses) {
    NOTEID doc = AddDocument(Handle(), "a");
    NOTEID form = AddForm(NOTE_CLASS_FORM, nullptr);
    NOTEID view = AddForm(NOTE_CLASS_VIEW, nullptr);
    // The note type is a mask of class bits, so types can be joined with OR, and the result lists
    // the matching notes of all those classes together in note-ID order.
    const struct {
        uint32_t noteType;
        Ids ids;
    } cases[] = {{NOTE_CLASS_DOCUMENT, {doc}},
                 {NOTE_CLASS_FORM, {form}},
                 {NOTE_CLASS_FORM | NOTE_CLASS_VIEW, {form, view}},
                 {NOTE_CLASS_ALL, {doc, form, view}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.noteType);
        KVSearchOptions options;
        options.SetNoteType(c.noteType);
        EXPECT_EQ(c.ids, Found("SELECT @All", &options));
    }
}

// The maximum keeps the first notes the platform delivers (in note-ID
// order); it never stops the search with an error.
TEST_F(SearchTest, MaxNotesKeepsTheFirstDelivered) {
    Ids all;
    for (const char *subject : {"a", "b", "c", "d", "e"})
        all.push_back(AddDocument(Handle(), subject));
    // Zero means no limit, and 7 is more than the five notes there are; neither may cause an error
    // or cut the result short.
    for (uint32_t max : {0u, 1u, 2u, 5u, 7u}) {
        SCOPED_TRACE(max);
        KVSearchOptions options;
        options.SetMaxNotes(max);
        // For a maximum of 2 the first two IDs are expected; for 7 the smaller number, 5, is used,
        // which also keeps the iterator below inside the list.
        size_t expected = max == 0 ? all.size() : std::min<size_t>(max, all.size());
        EXPECT_EQ(Ids(all.begin(), all.begin() + expected), Found("SELECT @All", &options));
    }
}

TEST_F(SearchTest, ModificationWindowIsInclusive) {
    Ids all;
    std::vector<TIMEDATE> stamps;
    for (const char *subject : {"a", "b", "c"}) {
        all.push_back(AddDocument(Handle(), subject));
        // The stamp is read back from the note, so the windows are built from the times the
        // platform compares and not from the clock of the test. The pause after it keeps the
        // stamps apart.
        stamps.push_back(Modified(Handle(), all.back()));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    TIMEDATE any, afterB = stamps[1];
    TimeConstant(TIMEDATE_WILDCARD_STAMP, &any);
    // One step past b's stamp is the earliest start that leaves b out, so together with the window
    // that begins exactly on the stamp it tests both sides of the boundary.
    ASSERT_EQ(NOERROR, TimeDateIncrement(&afterB, 1));
    // With three distinct stamps and a wildcard as an open end, the windows pick b alone, then c,
    // then a and b, and all three for the last two.
    const struct {
        TIMEDATE begin;
        TIMEDATE end;
    } windows[] = {
        {stamps[1], stamps[1]}, {afterB, any}, {any, stamps[1]}, {stamps[0], stamps[2]}, {any, any}};
    for (const auto &w : windows) {
        // The expected IDs are worked out with the platform's own comparison, inclusive at both
        // ends, instead of being written down. Should two notes share a stamp, the expectation
        // includes both and still holds.
        Ids expected;
        for (size_t i = 0; i < all.size(); ++i)
            if (TimeDateCompare(&stamps[i], &w.begin) >= 0 && TimeDateCompare(&stamps[i], &w.end) <= 0)
                expected.push_back(all[i]);
        KVSearchOptions options;
        options.SetBeginDate(KVDatetime(w.begin));
        options.SetEndDate(KVDatetime(w.end));
        EXPECT_EQ(expected, Found("SELECT @All", &options));
    }
    // The window of one note's own stamp admits that note.
    KVSearchOptions exact;
    exact.SetBeginDate(KVDatetime(stamps[1]));
    exact.SetEndDate(KVDatetime(stamps[1]));
    Ids found = Found("SELECT @All", &exact);
    // Looks for the note among the results instead of comparing the whole list, because another
    // note with the same stamp would rightly be found too.
    EXPECT_NE(found.end(), std::find(found.begin(), found.end(), all[1]));
}

TEST_F(SearchTest, DesignTypeAndPatternNarrowTheCandidates) {
    NOTEID form = AddForm(NOTE_CLASS_FORM, nullptr);
    NOTEID lettered = AddForm(NOTE_CLASS_FORM, "sj");
    NOTEID subform = AddForm(NOTE_CLASS_FORM, "U");
    NOTEID page = AddForm(NOTE_CLASS_FORM, "W");
    AddDocument(Handle(), "not a design note");
    // The upper half of the note type picks the design kind: 1 gives plain forms, 2 subforms (flag
    // U), 3 pages (flag W). In the patterns, + asks for one of the letters, * for all of them and
    // - for none. So "+UW" finds the subform and the page, and the long exclusion leaves the two
    // plain forms. "(+s-jh*" finds nothing, because the only form with an s also has the excluded
    // j.
    const struct {
        uint32_t noteType;
        const char *pattern;
        Ids ids;
    } cases[] = {
        {0x10004, "", {form, lettered}},
        {0x20004, "", {subform}},
        {0x30004, "", {page}},
        {0x10004, "+s", {lettered}},
        {0x0004, "*sj", {lettered}},
        {0x0004, "-FQMUGXWy#i@K", {form, lettered}},
        {0x0004, "+UW", {subform, page}},
        {0x0004, "(+s-jh*", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.noteType) + " " + c.pattern);
        KVSearchOptions options;
        options.SetNoteType(c.noteType);
        // An empty pattern is accepted as well and leaves the narrowing to the note type, as the
        // first three cases show.
        ASSERT_EQ(KVNOERROR, options.SetDesignFlagsPattern(c.pattern));
        Ids found;
        // Find is used here because the status is part of the result: an empty list must come with
        // the warning, a filled one with success.
        EXPECT_EQ(c.ids.empty() ? KVWARN_NOT_FOUND : KVNOERROR, Find("SELECT @All", &options, &found));
        EXPECT_EQ(c.ids, found);
    }
}

// A default-form or default-view search answers the one note whose class
// carries the default bit, even when the formula selects several.
TEST_F(SearchTest, DefaultFormAndViewSearchAnswerOneNote) {
    KVSearchOptions form;
    form.SetNoteType(KVNOTETYPE_DEFAULTFORM);
    KVSearchOptions view;
    view.SetNoteType(KVNOTETYPE_DEFAULTVIEW);
    // A plain form and a plain view exist during the first two searches, so the warning shows that
    // the search does not settle for a note without the default bit.
    AddForm(NOTE_CLASS_FORM, nullptr);
    AddForm(NOTE_CLASS_VIEW, nullptr);
    Ids found;
    EXPECT_EQ(KVWARN_NOT_FOUND, Find("SELECT @All", &form, &found));
    EXPECT_EQ(KVWARN_NOT_FOUND, Find("SELECT @All", &view, &found));

    NOTEID defaultForm = AddForm(NOTE_CLASS_DEFAULT | NOTE_CLASS_FORM, nullptr);
    // A further note of the form class, so the default-form search has to pass over two candidates
    // that lack the bit.
    AddForm(NOTE_CLASS_FORM, "U");
    NOTEID defaultView = AddForm(NOTE_CLASS_DEFAULT | NOTE_CLASS_VIEW, nullptr);
    // The same options objects served the searches above, so they can be used again after a search
    // without a match.
    EXPECT_EQ((Ids{defaultForm}), Found("SELECT @All", &form));
    EXPECT_EQ((Ids{defaultView}), Found("SELECT @All", &view));
}

// The default form and view are a form and a view: a search for the plain
// kind takes them with the others, and only the default type tells them
// apart.
TEST_F(SearchTest, PlainKindSearchTakesTheDefaultNoteToo) {
    NOTEID form = AddForm(NOTE_CLASS_FORM, nullptr);
    NOTEID defaultForm = AddForm(NOTE_CLASS_DEFAULT | NOTE_CLASS_FORM, nullptr);
    NOTEID view = AddForm(NOTE_CLASS_VIEW, nullptr);
    NOTEID defaultView = AddForm(NOTE_CLASS_DEFAULT | NOTE_CLASS_VIEW, nullptr);
    // The U flag outweighs the default bit: this note appears in none of the lists below, neither
    // among the forms nor as the default form.
    AddForm(NOTE_CLASS_DEFAULT | NOTE_CLASS_FORM, "U"); // a subform, whatever its class bit
    const struct {
        uint32_t noteType;
        Ids ids;
    } cases[] = {
        {KVNOTETYPE_FORM, {form, defaultForm}},
        {KVNOTETYPE_VIEWFOLDER, {view, defaultView}},
        {KVNOTETYPE_DEFAULTFORM, {defaultForm}},
        {KVNOTETYPE_DEFAULTVIEW, {defaultView}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.noteType);
        KVSearchOptions options;
        options.SetNoteType(c.noteType);
        EXPECT_EQ(c.ids, Found("SELECT @All", &options));
    }
}

TEST_F(SearchTest, NoMatchIsAWarningThatIsNeverThrown) {
    AddDocument(Handle(), "a");
    // With throw-all on, an error status would leave Search as an exception and end the test
    // before the comparison; the warning still comes back as a return value.
    ThrowAll on(1);
    Ids found;
    EXPECT_EQ(KVWARN_NOT_FOUND, Find("SELECT Subject = \"nothing\"", nullptr, &found));
    EXPECT_TRUE(found.empty());
}

// A search the platform could not run is reported as that failure, never
// as "no match": a caller acting on "no match" would go on as if the
// database held nothing to find.
TEST_F(SearchTest, FailedSearchIsReportedAsTheFailure) {
    PlatformDb platform(CreateDatabase("other.vdb"));
    AddDocument(platform.Get(), "a");
    KVDatabase db;
    // The session builds a database object around a handle that the platform opened, so the test
    // can close that handle without the object knowing.
    ASSERT_EQ(KVNOERROR, Session().GetDatabase(platform.Get(), &db));
    // The platform handle goes away behind the body's back.
    ASSERT_EQ(NOERROR, VDBDbClose(platform.Release()));
    KVIDTable *table = nullptr;
    KVFormula all("SELECT @All");
    // The database does hold a document that the formula selects, so "no match" would be a false
    // answer here and not merely a vague one.
    EXPECT_EQ(KVMakeKVSTATUS(ERR_BAD_HANDLE), db.GetDatabaseBody()->Search(all, nullptr, &table));
    EXPECT_EQ(nullptr, table);
    {
        ThrowAll on(1);
        EXPECT_EQ(KVMakeKVSTATUS(ERR_BAD_HANDLE),
                  ThrownBy([&] { db.GetDatabaseBody()->Search(all, nullptr, &table); }));
    }
    db.Close();
}

TEST_F(SearchTest, SearchChecksDatabaseAndOutput) {
    KVFormula all("SELECT @All");
    // The database is open and the formula valid, so the null output pointer alone is the reason
    // for the refusal.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Body()->Search(all, static_cast<KVSearchOptions *>(nullptr),
                                                           static_cast<KVIDTable **>(nullptr)));
    // Closing leaves the body in place, so calls on it can still be made. Each has to notice the
    // closed state itself and answer with a status.
    ASSERT_EQ(KVNOERROR, db_.Close());
    KVIDTable *table = nullptr;
    EXPECT_EQ(KVERR_DATABASE_CLOSED, Body()->Search(all, nullptr, &table));
    EXPECT_EQ(KVERR_DATABASE_CLOSED, Body()->GetNoteTable(NOTE_CLASS_ALL, &table));
}

TEST_F(SearchTest, FormulaThatDoesNotCompileIsRefusedBeforeAnySearch) {
    // The constructor compiles the text and has no return value, so a formula that does not
    // compile is thrown without any throw-all setting. No formula object comes into being that
    // could be passed to a search.
    KVSTATUS status = ThrownBy([] { KVFormula bad("SELECT Subject = "); });
    EXPECT_TRUE(KVIsError(status)) << kvtest::StatusText(status);
}

TEST_F(SearchTest, DeletesWhatTheSearchFound) {
    // The same steps run twice, once with plain open flags and once with delayed commit: deleted
    // notes must be gone at once in both modes.
    for (uint32_t flags : {0u, KVDBOPEN_DELAY_COMMIT}) {
        SCOPED_TRACE(flags);
        // SetUp has already opened the database, so it is closed first and reopened with the flags
        // of this pass.
        ASSERT_EQ(KVNOERROR, db_.Close());
        ASSERT_EQ(KVNOERROR, db_.Open(flags, KVString()));
        NOTEID keep = AddDocument(Handle(), "new");
        Ids old = {AddDocument(Handle(), "old"), AddDocument(Handle(), "old"), AddDocument(Handle(), "old")};
        Ids found = Found("SELECT Subject = \"old\"");
        ASSERT_EQ(old, found);

        // Through note handles, then by note ID.
        for (size_t i = 0; i + 1 < found.size(); ++i) {
            // Of the three IDs the loop handles the first two, one note open and one merely bound;
            // the last is left for the deletion by ID below.
            KVNote note;
            ASSERT_EQ(KVNOERROR, db_.GetNote(found[i], &note));
            if (i == 0) { // an open note is closed first
                ASSERT_EQ(KVNOERROR, note.Open());
            }
            EXPECT_EQ(KVNOERROR, db_.DeleteNote(&note));
            // A successful deletion also empties the caller's note object, so it can no longer
            // refer to the deleted note.
            EXPECT_TRUE(note.IsNull());
        }
        EXPECT_EQ(KVNOERROR, db_.DeleteNote(found.back()));
        // Asks the platform about each ID, which does not depend on the search that follows.
        for (NOTEID id : old)
            EXPECT_EQ(ERR_NOTE_DELETED, NoteState(Handle(), id));
        EXPECT_EQ(NOERROR, NoteState(Handle(), keep));
        Ids none;
        EXPECT_EQ(KVWARN_NOT_FOUND, Find("SELECT Subject = \"old\"", nullptr, &none));
        // Removes the last live note, so the second pass begins with none left over from the
        // first.
        EXPECT_EQ(KVNOERROR, db_.DeleteNote(keep));
    }
}

// A note ID means something only in its own database: the same ID names an
// unrelated note in another one, which must not be deleted.
TEST_F(SearchTest, DeleteNoteOfAnotherDatabaseIsRefused) {
    NOTEID mine = AddDocument(Handle(), "mine");
    KVDatabase other = GetDatabase(CreateDatabase("other.vdb"));
    ASSERT_EQ(KVNOERROR, other.Open());
    NOTEID theirs = AddDocument(other.GetDatabaseBody()->GetDbHandle(), "theirs");
    // The test rests on this: both files are fresh, so their first documents get the same ID. With
    // different IDs, a deletion in the wrong database would hit nothing and go unnoticed.
    ASSERT_EQ(mine, theirs);

    KVNote note;
    ASSERT_EQ(KVNOERROR, other.GetNote(theirs, &note));
    EXPECT_EQ(KVERR_WRONG_DATABASE, db_.DeleteNote(&note));
    // A refused deletion leaves the note object bound, unlike a successful one, and neither of the
    // two documents has been touched.
    EXPECT_EQ(theirs, note.GetNoteID());
    EXPECT_EQ(NOERROR, NoteState(Handle(), mine));
    EXPECT_EQ(NOERROR, NoteState(other.GetDatabaseBody()->GetDbHandle(), theirs));
}

TEST_F(SearchTest, DeleteNoteChecksItsNote) {
    NOTEID id = AddDocument(Handle(), "a");
    KVNote unbound;
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, db_.DeleteNote(nullptr));
    // A note object without a body is a different error from a null pointer: the parameter is
    // there but names no note.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, db_.DeleteNote(&unbound));
    // A new note has no note ID until it is saved; the handle is kept.
    KVSTATUS status = KVNOERROR;
    KVNote unsaved;
    // The body is built directly on the database body. A constructor cannot return a status, so it
    // reports through the pointer, which must be checked before the note is used.
    unsaved = new KVNoteBody(Body(), NOTE_CLASS_DOCUMENT, &status);
    ASSERT_EQ(KVNOERROR, status);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, db_.DeleteNote(&unsaved));
    EXPECT_EQ(1, unsaved.IsOpen());
    // No note has an ID this far past the only one, so the platform's own status comes back.
    // GetNote with such an ID throws instead.
    EXPECT_EQ(KVMakeKVSTATUS(ERR_NOTE_NOT_FOUND), db_.DeleteNote(id + 400));
    EXPECT_EQ(NOERROR, NoteState(Handle(), id));
}

TEST_F(SearchTest, NoteTablesListTheLiveNotesOfTheClasses) {
    KVIDTable *table = nullptr;
    // An empty database gives the warning and no table, the same answer as a search without a
    // match.
    EXPECT_EQ(KVWARN_NOT_FOUND, Body()->GetNoteTable(NOTE_CLASS_ALL, &table));
    EXPECT_EQ(nullptr, table);

    NOTEID a = AddDocument(Handle(), "a");
    NOTEID form = AddForm(NOTE_CLASS_FORM, nullptr);
    // Deleted before the tables are read, so its ID must be missing from both the document table
    // and the table of all classes.
    NOTEID gone = AddDocument(Handle(), "gone");
    ASSERT_EQ(KVNOERROR, db_.DeleteNote(gone));
    ASSERT_EQ(KVNOERROR, Body()->GetNoteTable(NOTE_CLASS_DOCUMENT, &table));
    EXPECT_EQ((Ids{a}), IdsOf(table));
    ASSERT_EQ(KVNOERROR, Body()->GetNoteTable(NOTE_CLASS_ALL, &table));
    EXPECT_EQ((Ids{a, form}), IdsOf(table));
}

TEST_F(SearchTest, GetsNotesByIDUniversalIDAndHandle) {
    NOTEID id = AddDocument(Handle(), "a");
    ORIGINATORID oid = {};
    ASSERT_EQ(NOERROR, VDBDbGetNoteInfo(Handle(), id, &oid, nullptr, nullptr));
    UNIVERSALNOTEID unid;
    // The originator ID begins with the universal ID, so copying only the size of the smaller
    // structure takes just that part.
    std::memcpy(&unid, &oid, sizeof unid);

    KVNote byID, byUNID, byHandle;
    ASSERT_EQ(KVNOERROR, db_.GetNote(id, &byID));
    EXPECT_EQ(id, byID.GetNoteID());
    // Getting a note only binds the object to its ID; the note is not opened until Open is called.
    EXPECT_EQ(0, byID.IsOpen());
    ASSERT_EQ(KVNOERROR, db_.GetNote(&unid, &byUNID));
    EXPECT_EQ(id, byUNID.GetNoteID());

    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, db_.GetNote(id, nullptr));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER,
              db_.GetNote(static_cast<const UNIVERSALNOTEID *>(nullptr), &byID));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, db_.GetNoteFromHandle(0, nullptr));
    // A note that is not there is thrown, whatever the throw-all setting.
    EXPECT_EQ(KVMakeKVSTATUS(ERR_NOTE_NOT_FOUND), ThrownBy([&] { db_.GetNote(id + 400, &byID); }));

    NOTEHANDLE h = 0;
    // Opened through the platform this time, so the object made from the handle counts as open
    // from the start, unlike the one fetched by ID.
    ASSERT_EQ(NOERROR, VDBNoteOpen(Handle(), id, 0, &h));
    ASSERT_EQ(KVNOERROR, db_.GetNoteFromHandle(h, &byHandle));
    EXPECT_EQ(1, byHandle.IsOpen());
    EXPECT_EQ(id, byHandle.GetNoteID());
}

// Closing a database first closes the notes opened from it that the
// program still holds.
TEST_F(SearchTest, ClosingTheDatabaseClosesTheNotesStillHeld) {
    NOTEID id = AddDocument(Handle(), "a");
    KVNote note;
    ASSERT_EQ(KVNOERROR, db_.GetNote(id, &note));
    ASSERT_EQ(KVNOERROR, note.Open());
    ASSERT_EQ(1, note.IsOpen());
    KVIDTable *table = nullptr;
    // Leaves a result table outstanding as well, so the close has to cope with both an open note
    // and a search result.
    ASSERT_EQ(KVNOERROR, Body()->Search(KVFormula("SELECT @All"), nullptr, &table));
    EXPECT_EQ(KVNOERROR, db_.Close());
    EXPECT_EQ(0, note.IsOpen());
    // The handle is the return value, so a closed database cannot be reported as a status and is
    // thrown.
    EXPECT_EQ(KVERR_DATABASE_CLOSED, ThrownBy([&] { Body()->GetDbHandle(); }));
}

TEST_F(SearchTest, CreateNoteBodyMakesAListedBodyAroundTheNote) {
    NOTEID id = AddDocument(Handle(), "a");
    NOTEHANDLE h = 0;
    ASSERT_EQ(NOERROR, VDBNoteOpen(Handle(), id, 0, &h));
    // Starts at a value other than KVNOERROR, so the check below proves that the call wrote the
    // status.
    uint32_t status = 1;
    // The result is a plain pointer that no note object holds. It belongs to the database body and
    // must not be used after the close at the end.
    KVNoteBody *body = Body()->CreateNoteBody(NOTE_CLASS_DOCUMENT, h, &status);
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(KVNOERROR, status);
    EXPECT_EQ(id, body->GetNoteID());
    EXPECT_EQ(1, body->IsOpen());

    // A body that cannot be made around its note is not handed out.
    EXPECT_EQ(nullptr, Body()->CreateNoteBody(NOTE_CLASS_DOCUMENT, 0x7FFF0000u, &status));
    EXPECT_TRUE(KVIsError(status)) << kvtest::StatusText(status);
    // A zero handle counts as a programming error and is thrown as a failed assertion, whereas the
    // unknown handle above gives null and an error status.
    EXPECT_EQ(KVERR_ASSERT_FAILED,
              ThrownBy([&] { Body()->CreateNoteBody(NOTE_CLASS_DOCUMENT, 0, &status); }));
    // Closing the database deletes the body nobody holds.
    EXPECT_EQ(KVNOERROR, db_.Close());
}

} // namespace
