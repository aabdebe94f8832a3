// The note handle: binding to a note, deletion stubs, opening and closing,
// what a closed handle still knows, handing the platform note out, and the
// statuses of forwarded operations.
#include "notes_fixture.h"

namespace notetest {
namespace {

class NoteHandleTest : public NotesTest {};

TEST_F(NoteHandleTest, AssignReadsTheNoteWithoutOpeningIt) {
    NOTEID id = StoreNote(NOTE_CLASS_FORM, {{"$Flags", DATATYPE_TEXT, "W"}, {"$TITLE", DATATYPE_TEXT, "P"}});
    KVNote note;
    note.Assign(Db(), id);
    EXPECT_FALSE(note.IsNull());
    EXPECT_FALSE(note.IsOpen());
    EXPECT_EQ(id, note.GetNoteID());
    EXPECT_EQ(NOTE_CLASS_FORM, note.GetNoteClass());
    EXPECT_EQ(0x00030004u, note.GetNoteType());
    ORIGINATORID oid = {};
    TIMEDATE modified = {};
    Check(VDBDbGetNoteInfo(DbHandle(), id, &oid, &modified, nullptr), "VDBDbGetNoteInfo");
    EXPECT_EQ(0, memcmp(&oid, note.GetOriginatorID(), sizeof oid));
    EXPECT_EQ(0, memcmp(&modified, note.GetLastModified().GetTIMEDATE(), sizeof modified));

    // By universal ID the same note.
    KVNote byUnid;
    byUnid.Assign(Db(), note.GetUniversalID());
    EXPECT_EQ(id, byUnid.GetNoteID());
    EXPECT_EQ(0x00030004u, byUnid.GetNoteType());

    // A closed database: the type word cannot be built.
    ASSERT_EQ(KVNOERROR, db_.Close());
    EXPECT_EQ(0u, note.GetNoteType());
}

TEST_F(NoteHandleTest, UnknownNotesThrowAndLeaveTheHandleNull) {
    KVNote note;
    EXPECT_EQ(ERR_NOTE_NOT_FOUND, ThrownBy([&] { note.Assign(Db(), 0x7FFFFFFCu); }));
    EXPECT_TRUE(note.IsNull());
    UNIVERSALNOTEID unid = {{{1, 2}}, {{3, 4}}};
    EXPECT_EQ(ERR_UNID_NOT_FOUND, ThrownBy([&] { note.Assign(Db(), &unid); }));
    EXPECT_TRUE(note.IsNull());
    EXPECT_EQ(ERR_NOTE_NOT_FOUND, ThrownBy([&] { KVNote other(Db(), 0x7FFFFFFCu); }));
    // No database: a null handle, nothing thrown.
    note.Assign(nullptr, 4);
    EXPECT_TRUE(note.IsNull());
}

TEST_F(NoteHandleTest, ADeletedNoteBecomesADeletionStub) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "gone"}});
    KVNote before(Db(), id);
    EXPECT_FALSE(before.IsDeleted());
    Check(VDBNoteDelete(DbHandle(), id, 0), "VDBNoteDelete");

    // A handle bound earlier finds out when it asks.
    EXPECT_TRUE(before.IsDeleted());
    EXPECT_TRUE(before.IsDeletionStub());

    KVNote stub;
    stub.Assign(Db(), id);
    EXPECT_FALSE(stub.IsNull());
    EXPECT_TRUE(stub.IsDeleted());
    EXPECT_EQ(id | 0x80000000u, stub.GetNoteID());
    // Opening hands the marked ID to the platform, which refuses it.
    EXPECT_EQ(ERR_NOTE_DELETED, stub.Open() & 0x3FFF);
    EXPECT_FALSE(stub.IsOpen());
    // The stub keeps the class the platform reports for it, so forwarders
    // find a note of a kind that is not open.
    EXPECT_EQ(NOTE_CLASS_DOCUMENT, stub.GetNoteClass());
    KVText text;
    EXPECT_EQ(KVERR_NOTE_CLOSED, stub.GetItem("Subject", &text));
    EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { stub.GetItemCount(); }));
}

TEST_F(NoteHandleTest, OpenTwiceAndCloseTwiceAnswerWarnings) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "x"}});
    KVNote note(Db(), id);
    EXPECT_EQ(KVWARN_NOT_OPEN, note.Close());
    EXPECT_FALSE(note.IsNull());
    ASSERT_EQ(KVNOERROR, note.Open());
    KVNoteBody *body = note.GetNoteBody();
    EXPECT_EQ(KVWARN_ALREADY_OPEN, note.Open());
    EXPECT_EQ(body, note.GetNoteBody());
    EXPECT_EQ(KVNOERROR, note.Close());
    EXPECT_EQ(nullptr, note.GetNoteBody());
    EXPECT_EQ(id, note.GetNoteID());
    EXPECT_EQ(KVWARN_NOT_OPEN, note.Close());
    // A closed handle opens again.
    ASSERT_EQ(KVNOERROR, note.Open());
    EXPECT_TRUE(note.HasItem("Subject"));
}

TEST_F(NoteHandleTest, ClosingANewNoteKeepsItsIDOnlyWhenItWasSaved) {
    KVNote saved = NewNote();
    EXPECT_EQ(0u, saved.GetNoteID());
    ASSERT_EQ(KVNOERROR, saved.Save());
    NOTEID id = saved.GetNoteID();
    EXPECT_NE(0u, id);
    ASSERT_EQ(KVNOERROR, saved.Close());
    EXPECT_EQ(id, saved.GetNoteID());
    EXPECT_EQ(NOERROR, VDBDbGetNoteInfo(DbHandle(), id, nullptr, nullptr, nullptr));

    KVNote unsaved = NewNote();
    ASSERT_EQ(KVNOERROR, unsaved.Close());
    EXPECT_TRUE(unsaved.IsNull());

    // Delete-on-close: the handle is emptied and the note deleted.
    KVNote doomed = OpenNote(id);
    doomed.GetNoteBody()->SetDeleteOnClose(1);
    ASSERT_EQ(KVNOERROR, doomed.Close());
    EXPECT_TRUE(doomed.IsNull());
    EXPECT_EQ(ERR_NOTE_DELETED, VDBDbGetNoteInfo(DbHandle(), id, nullptr, nullptr, nullptr) & 0x3FFF);
}

TEST_F(NoteHandleTest, SavingBeforeClosingCancelsDeleteOnClose) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "keep"}});
    KVNote note = OpenNote(id);
    note.GetNoteBody()->SetDeleteOnClose(1);
    ASSERT_EQ(KVNOERROR, note.Save());
    ASSERT_EQ(KVNOERROR, note.Close());
    EXPECT_EQ(id, note.GetNoteID());
    EXPECT_EQ(NOERROR, VDBDbGetNoteInfo(DbHandle(), id, nullptr, nullptr, nullptr));
}

TEST_F(NoteHandleTest, GetNoteHandleKeepsOrHandsOverThePlatformNote) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "x"}});
    KVNote note = OpenNote(id);
    KVText subject;
    ASSERT_EQ(KVNOERROR, note.GetItem("Subject", &subject));
    ASSERT_EQ(KVNOERROR, subject.SetValue(KVString("changed"), 0));

    DHANDLE kept = note.GetNoteHandle(1);
    EXPECT_TRUE(note.IsOpen());
    EXPECT_EQ(kept, note.GetNoteBody()->GetNoteHandle());

    DHANDLE handed = note.GetNoteHandle(0);
    EXPECT_EQ(kept, handed);
    EXPECT_TRUE(note.IsNull());
    // The platform note is still open, with the pending change written into it.
    BLOCKID item = {}, value = {};
    WORD type = 0;
    DWORD length = 0;
    ASSERT_EQ(NOERROR, VDBItemInfo(handed, "Subject", 7, &item, &type, &value, &length));
    const char *p = static_cast<const char *>(OSLockBlock(value));
    EXPECT_EQ("changed", std::string(p + 2, length - 2));
    OSUnlockBlock(value);
    EXPECT_EQ(NOERROR, VDBNoteClose(handed));

    KVNote closed(Db(), id);
    EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { closed.GetNoteHandle(1); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { KVNote().GetNoteHandle(1); }));
}

TEST_F(NoteHandleTest, AssignNoteHandleTakesTheOpenNoteOver) {
    NOTEID id = StoreNote(NOTE_CLASS_FORM, {{"$Flags", DATATYPE_TEXT, "U"}});
    NOTEHANDLE handle = 0;
    Check(VDBNoteOpen(DbHandle(), id, 0, &handle), "VDBNoteOpen");
    KVNote note;
    note.AssignNoteHandle(Db(), handle);
    EXPECT_TRUE(note.IsOpen());
    EXPECT_EQ(id, note.GetNoteID());
    EXPECT_EQ(0x00020004u, note.GetNoteType());
    ASSERT_EQ(KVNOERROR, note.Close());
    // The body closed the platform note.
    EXPECT_EQ(ERR_BAD_HANDLE, VDBNoteClose(handle));
}

// An open platform note handed to Assign, which takes note IDs (both are
// 32-bit words), is refused rather than looked up as a note ID; the note
// stays the caller's to close.
TEST_F(NoteHandleTest, AssignRefusesAnOpenNoteHandleThatNamesNoNote) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "s"}});
    NOTEHANDLE handle = 0;
    Check(VDBNoteOpen(DbHandle(), id, 0, &handle), "VDBNoteOpen");
    ASSERT_EQ(ERR_NOTE_NOT_FOUND, VDBDbGetNoteInfo(DbHandle(), handle, nullptr, nullptr, nullptr));
    KVNote note(Db(), id);
    EXPECT_EQ(KVERR_INVALID_PARAMETER, ThrownBy([&] { note.Assign(Db(), handle); }));
    EXPECT_TRUE(note.IsNull());
    EXPECT_EQ(NOERROR, VDBNoteClose(handle));
    // Once closed the word is an unknown note ID like any other.
    EXPECT_EQ(ERR_NOTE_NOT_FOUND, ThrownBy([&] { note.Assign(Db(), handle); }));
}

TEST_F(NoteHandleTest, AFailedBodyLeavesNoPlatformNoteOpen) {
    // An unreadable "$Flags" fails the factory before any body exists.
    NOTEID id = StoreNote(NOTE_CLASS_FORM, {{"$Flags", DATATYPE_NUMBER, Number(1)}});
    NOTEHANDLE handle = 0;
    Check(VDBNoteOpen(DbHandle(), id, 0, &handle), "VDBNoteOpen");
    KVNote note;
    EXPECT_EQ(KVERR_OBJECT_CORRUPTED, ThrownBy([&] { note.AssignNoteHandle(Db(), handle); }));
    EXPECT_TRUE(note.IsNull());
    EXPECT_EQ(ERR_BAD_HANDLE, VDBNoteClose(handle));
}

TEST_F(NoteHandleTest, ForwardersOfAClosedOrNullHandle) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "x"}});
    KVNote closed(Db(), id);
    KVNote null;
    KVText text;
    KVItemArray items;
    {
        // Status-returning forwarders go through the throw-all rule.
        EXPECT_EQ(KVERR_NOTE_CLOSED, closed.GetItem("Subject", &text));
        EXPECT_EQ(KVERR_NOTE_CLOSED, closed.GetItems(&items));
        EXPECT_EQ(KVERR_NOTE_CLOSED, closed.Save());
        EXPECT_EQ(KVERR_NOTE_CLOSED, closed.RefreshObjectFromNoteHandle());
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, null.GetItem("Subject", &text));
        EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, null.Save());
        KVSetThrowAllErrorsGlobal(1);
        EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { closed.Save(); }));
        KVSetThrowAllErrorsGlobal(0);
    }
    // Value-returning forwarders throw whatever the setting.
    EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { closed.HasItem("Subject"); }));
    EXPECT_EQ(KVERR_NOTE_CLOSED, ThrownBy([&] { closed.IsModified(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { null.GetItemType("Subject"); }));
    // Information of a null handle throws too.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { null.GetNoteID(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { null.GetNoteType(); }));
    EXPECT_EQ(KVWARN_NOT_OPEN, null.Close());
}

TEST_F(NoteHandleTest, CreatedComesFromTheItemOrTheUniversalID) {
    TIMEDATE created = {{12345, 2460000}};
    NOTEID withItem = StoreNote(NOTE_CLASS_DOCUMENT, {{"$Created", DATATYPE_TIME, Bytes(&created, 8)}});
    NOTEID without = StoreNote(NOTE_CLASS_DOCUMENT, {});
    KVNote a(Db(), withItem);
    KVNote b(Db(), without);
    EXPECT_EQ(0, memcmp(&created, a.GetCreated().GetTIMEDATE(), 8));
    EXPECT_EQ(0, memcmp(&b.GetOriginatorID()->Note, b.GetCreated().GetTIMEDATE(), 8));
    // Open, the item is read through the cache.
    ASSERT_EQ(KVNOERROR, a.Open());
    EXPECT_EQ(0, memcmp(&created, a.GetCreated().GetTIMEDATE(), 8));
    ASSERT_EQ(KVNOERROR, a.Close());
    // With the database closed, the universal ID answers.
    ASSERT_EQ(KVNOERROR, db_.Close());
    EXPECT_EQ(0, memcmp(&a.GetOriginatorID()->Note, a.GetCreated().GetTIMEDATE(), 8));
    EXPECT_EQ(KVERR_DATABASE_CLOSED, ThrownBy([&] { b.IsDeleted(); }));
}

TEST_F(NoteHandleTest, CopiesShareTheBodyAndAssignmentCopiesTheInformation) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "x"}});
    KVNote note = OpenNote(id);
    KVNote copy(note);
    EXPECT_EQ(note.GetNoteBody(), copy.GetNoteBody());
    KVNote assigned;
    assigned = note;
    EXPECT_EQ(note.GetNoteBody(), assigned.GetNoteBody());
    EXPECT_EQ(id, assigned.GetNoteID());
    // Closing one handle closes the shared body for all of them.
    ASSERT_EQ(KVNOERROR, note.Close());
    EXPECT_FALSE(copy.IsOpen());
    EXPECT_EQ(KVERR_NOTE_CLOSED, copy.GetItem("Subject", nullptr));
    // A handle from a body takes the body's information.
    KVNote fromBody;
    fromBody = copy.GetNoteBody();
    EXPECT_EQ(id, fromBody.GetNoteID());
    EXPECT_EQ(NOTE_CLASS_DOCUMENT, fromBody.GetNoteClass());
}

TEST_F(NoteHandleTest, ClosingTheDatabaseClosesTheNotesStillHeld) {
    NOTEID id = StoreNote(NOTE_CLASS_DOCUMENT, {{"Subject", DATATYPE_TEXT, "x"}});
    KVNote note = OpenNote(id);
    KVText subject;
    ASSERT_EQ(KVNOERROR, note.GetItem("Subject", &subject));
    ASSERT_EQ(KVNOERROR, db_.Close());
    EXPECT_FALSE(note.IsOpen());
    // The item body closed with its note: no value, no note any more.
    char bytes[2];
    EXPECT_EQ(KVERR_UNDEFINED_ITEM, subject.Read(0, 2, bytes));
    EXPECT_FALSE(subject.IsNoteItem());
    // Reopening the database lets the kept body open its note again.
    ASSERT_EQ(KVNOERROR, db_.Open());
    ASSERT_EQ(KVNOERROR, note.Open());
    EXPECT_EQ(1u + 1, note.GetItemCount());
}

} // namespace
} // namespace notetest
