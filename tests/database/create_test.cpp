// New documents and notes of a database, copies of notes into a database,
// encrypted copies, and the handle classes a note may be handed to.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db_fixture.h"
#include "folio/security.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/notes/kvnotea.h"

namespace {

using dbtest::DatabaseTest;
using dbtest::ThrowAll;
using dbtest::ThrownBy;
using Entries = std::vector<std::string>;

// Named once because the tests store, look up and compare this item both in open notes and in the
// database.
const char kKeysItem[] = "SecretEncryptionKeys";

// Copies by byte count instead of stopping at a terminator, so the full length of the string is
// compared.
std::string Str(const KVString &s) {
    return std::string(s.GetTextPtr(), s.GetByteCount());
}

Entries EntriesOf(const KVText &text) {
    Entries entries;
    for (uint32_t i = 0; i < text.GetCount(); ++i)
        entries.push_back(Str(KVString(text[i])));
    return entries;
}

// The entries of a stored text item as the platform reads it; the status of
// the item lookup (ERR_ITEM_NOT_FOUND when the note lacks the item).
STATUS StoredText(DBHANDLE db, NOTEID id, const char *name, Entries *entries) {
    // Cleared first, so a note without the item yields an empty list together with its status; the
    // callers compare both.
    entries->clear();
    NOTEHANDLE note = 0;
    dbtest::Check(VDBNoteOpen(db, id, 0, &note), "VDBNoteOpen");
    BLOCKID item = {}, value = {};
    WORD type = 0;
    DWORD length = 0;
    STATUS status =
        VDBItemInfo(note, name, static_cast<WORD>(std::strlen(name)), &item, &type, &value, &length);
    if (status == NOERROR) {
        // The value begins with a two-byte type word, which is skipped here. The length includes
        // it: the single text "hello" has length 7, of which 5 bytes are copied.
        const char *p = static_cast<const char *>(OSLockBlock(value)) + 2;
        if (type == DATATYPE_TEXT) {
            entries->emplace_back(p, length - 2);
        } else {
            WORD count = 0;
            std::memcpy(&count, p, 2);
            // A text list holds a count, then one two-byte size per entry, then the texts without
            // separators. For {"old1", "old2"} the count is 2, the sizes stand at p + 2 and p + 4,
            // and the texts start at p + 6.
            const char *text = p + 2 + 2 * count;
            for (WORD i = 0; i < count; ++i) {
                WORD size = 0;
                // Copied with memcpy because the size words need not be aligned for direct access.
                std::memcpy(&size, p + 2 + 2 * i, 2);
                entries->emplace_back(text, size);
                text += size;
            }
        }
        OSUnlockBlock(value);
    }
    // The note is closed on both paths, found or not, and the value block was unlocked before
    // that, so nothing stays held after the lookup.
    VDBNoteClose(note);
    return ERR(status);
}

// The note IDs of every live note of the database (none: empty).
std::vector<NOTEID> NoteIDs(KVDatabase &db) {
    KVNoteArray notes;
    KVSTATUS status = db.GetNotes(&notes);
    // An empty database answers KVWARN_NOT_FOUND, which is a proper result here; any other status
    // fails the test but still returns the IDs collected.
    EXPECT_TRUE(status == KVNOERROR || status == KVWARN_NOT_FOUND) << kvtest::StatusText(status);
    std::vector<NOTEID> ids;
    for (uint32_t i = 0; i < notes.GetCount(); ++i)
        ids.push_back(notes.GetNoteID(i));
    return ids;
}

// Needs no open note: the tests call it on handles that are only bound as well as on unsaved
// copies.
bool SameUNID(const KVNote &a, const KVNote &b) {
    return std::memcmp(a.GetUniversalID(), b.GetUniversalID(), sizeof(UNIVERSALNOTEID)) == 0;
}

// Two open databases: db_ ("test.vdb"), where notes are made, and other_
// ("other.vdb"), from which notes are copied.
class CreateTest : public DatabaseTest {
protected:
    // Both databases are open when a test starts. Those that need a closed one close other_
    // themselves or create a third.
    void SetUp() override {
        DatabaseTest::SetUp();
        db_ = GetDatabase(CreateDatabase());
        other_ = GetDatabase(CreateDatabase("other.vdb"));
        ASSERT_EQ(KVNOERROR, db_.Open());
        ASSERT_EQ(KVNOERROR, other_.Open());
    }
    void TearDown() override {
        // The two handles would otherwise keep their databases until the fixture object is
        // destroyed, which is after the base TearDown().
        db_ = static_cast<KVDatabaseBody *>(nullptr);
        other_ = static_cast<KVDatabaseBody *>(nullptr);
        DatabaseTest::TearDown();
    }

    static DBHANDLE Handle(KVDatabase &db) { return db.GetDatabaseBody()->GetDbHandle(); }

    // A stored document of db with a "Subject" and, when given, a
    // "SecretEncryptionKeys" list; bound to a closed document handle.
    KVDocument StoredDocument(KVDatabase &db, const char *subject, const Entries &keys = {}) {
        KVDocument doc;
        EXPECT_EQ(KVNOERROR, db.CreateDocument(&doc));
        SetText(doc, "Subject", {subject});
        if (!keys.empty())
            SetText(doc, kKeysItem, keys);
        EXPECT_EQ(KVNOERROR, doc.Save());
        // The ID is read before the close and then used to bind a second handle, so the caller
        // receives a document that is stored, bound and not open.
        NOTEID id = doc.GetNoteID();
        doc.Close();
        KVDocument bound;
        EXPECT_EQ(KVNOERROR, db.GetDocument(id, &bound));
        return bound;
    }

    static void SetText(KVNote &note, const char *name, const Entries &entries) {
        KVText text;
        // The replace option makes a second call for the same name swap the item instead of adding
        // a twin. The test that changes "Subject" on an open source depends on it.
        ASSERT_EQ(KVNOERROR, note.CreateItem(name, &text, 4, KVITEMOPTION_REPLACE_SAME_NAME));
        for (const std::string &entry : entries)
            ASSERT_EQ(KVNOERROR, text.Append(KVString(entry.c_str())));
    }

    // Reads the item from the open note in memory, unsaved changes included. StoredText() is the
    // counterpart that opens the note again through the platform.
    static Entries TextOf(const KVNote &note, const char *name) {
        KVText text;
        EXPECT_EQ(KVNOERROR, note.GetItem(name, &text));
        return EntriesOf(text);
    }

    KVDatabase db_;
    KVDatabase other_;
};

// --- New documents -------------------------------------------------------------------------------

TEST_F(CreateTest, NewDocumentIsStoredOnlyWhenSavedAndIsFoundAgain) {
    // Follows a document from creation through saving to being found, checking at each stage what
    // the database knows of it.
    KVDocument doc;
    ASSERT_EQ(KVNOERROR, db_.CreateDocument(&doc));
    ASSERT_EQ(1, doc.IsOpen());
    EXPECT_EQ(KVCLASSID_DocumentBody, doc.GetNoteBody()->GetClassID());
    EXPECT_EQ(KVNOTETYPE_DOCUMENT, doc.GetNoteType());
    // The note ID is 0 until the save assigns one, so code that needs the ID has to save first.
    EXPECT_EQ(0u, doc.GetNoteID());
    EXPECT_EQ(0, doc.HasItem("Form"));
    EXPECT_TRUE(NoteIDs(db_).empty()) << "nothing is stored before the save";

    SetText(doc, "Subject", {"hello"});
    ASSERT_EQ(KVNOERROR, doc.Save());
    // Taken while the document is open; the search and the lookup below must both come back to
    // this ID.
    const NOTEID id = doc.GetNoteID();
    EXPECT_NE(0u, id);
    EXPECT_EQ(KVNOERROR, doc.Close());

    // By formula search.
    KVDocumentArray found;
    ASSERT_EQ(KVNOERROR, db_.Search(KVFormula("SELECT Subject = \"hello\""), &found));
    ASSERT_EQ(1u, found.GetCount());
    EXPECT_EQ(id, found.GetNoteID(0));

    // By note ID.
    KVDocument again;
    ASSERT_EQ(KVNOERROR, db_.GetDocument(id, &again));
    ASSERT_EQ(KVNOERROR, again.Open());
    EXPECT_EQ(Entries{"hello"}, TextOf(again, "Subject"));
}

TEST_F(CreateTest, NewDocumentNeverSavedLeavesNothingBehind) {
    // Counted before the document exists, as the baseline for seeing its body take a reference on
    // the database and give it back.
    const uint32_t dbCount = db_.GetDatabaseBody()->GetRefCount();
    KVDocument doc;
    ASSERT_EQ(KVNOERROR, db_.CreateDocument(&doc));
    SetText(doc, "Subject", {"draft"});
    EXPECT_LT(dbCount, db_.GetDatabaseBody()->GetRefCount()) << "the new body holds its database";
    EXPECT_EQ(KVNOERROR, doc.Close());
    // With no stored note to stay bound to, the handle becomes null on closing. This frees the
    // body, and with it the body's hold on the database.
    EXPECT_EQ(1, doc.IsNull());
    EXPECT_EQ(dbCount, db_.GetDatabaseBody()->GetRefCount()) << "the body is gone";
    EXPECT_TRUE(NoteIDs(db_).empty());
}

// The new body is in the database's dependent-object list: closing the
// database closes the document the program still holds.
TEST_F(CreateTest, ClosingTheDatabaseClosesANewDocument) {
    KVDocument doc;
    ASSERT_EQ(KVNOERROR, db_.CreateDocument(&doc));
    ASSERT_EQ(1, doc.IsOpen());
    ASSERT_EQ(KVNOERROR, db_.Close());
    EXPECT_EQ(0, doc.IsOpen());
}

TEST_F(CreateTest, NewDocumentWithFormCarriesTheFormItem) {
    KVDocument doc;
    // The form name given at creation is readable at once; the checks after the save show that it
    // also reaches the stored note and can be searched for.
    ASSERT_EQ(KVNOERROR, db_.CreateDocument(&doc, KVString("Invoice")));
    KVString form;
    ASSERT_EQ(KVNOERROR, doc.GetForm(&form));
    EXPECT_EQ("Invoice", Str(form));
    ASSERT_EQ(KVNOERROR, doc.Save());

    Entries stored;
    ASSERT_EQ(NOERROR, StoredText(Handle(db_), doc.GetNoteID(), "Form", &stored));
    EXPECT_EQ(Entries{"Invoice"}, stored);
    KVDocumentArray found;
    ASSERT_EQ(KVNOERROR, db_.Search(KVFormula("SELECT Form = \"Invoice\""), &found));
    EXPECT_EQ(1u, found.GetCount());
}

// --- Argument and state statuses --------------------------------------------------------------------

struct StatusCase {
    const char *what;
    KVSTATUS expected;
    std::function<KVSTATUS()> call;
    bool closeSourceDb = false; // other_ is closed around the call
};

// Each refusal is returned with throw-all off and thrown with it on, and the
// output handle is left as it was.
TEST_F(CreateTest, RefusalsAreReportedAndLeaveTheOutputAlone) {
    // Created but never opened, so calls on it meet the closed state and not a missing database.
    KVDatabase closed = GetDatabase(CreateDatabase("closed.vdb"));
    KVDatabase none;
    KVDocument doc;
    KVNote note;
    KVDocument source = StoredDocument(other_, "source");
    KVNote unbound;

    // The cases share doc and note as outputs. Both start null and are checked after every call,
    // so a refusal that still bound one of them would show at once.
    const std::vector<StatusCase> cases = {
        {"null database handle", KVERR_OBJECT_NOT_INITIALIZED, [&] { return none.CreateDocument(&doc); }},
        {"closed database, before the output is looked at", KVERR_DATABASE_CLOSED,
         [&] { return closed.CreateDocument(nullptr); }},
        {"closed database, form", KVERR_DATABASE_CLOSED, [&] { return closed.CreateDocument(&doc, "F"); }},
        {"closed database, special note", KVERR_DATABASE_CLOSED, [&] { return closed.CreateNote(2, &note); }},
        {"closed database, copy", KVERR_DATABASE_CLOSED, [&] { return closed.CreateNote(source, &note); }},
        {"closed source database", KVERR_DATABASE_CLOSED, [&] { return db_.CreateNote(source, nullptr); },
         true},
        {"null document", KVERR_NULL_POINTER_PARAMETER, [&] { return db_.CreateDocument(nullptr); }},
        {"null document with form", KVERR_NULL_POINTER_PARAMETER,
         [&] { return db_.CreateDocument(nullptr, "F"); }},
        {"empty form", KVERR_NULL_STRING_PARAMETER, [&] { return db_.CreateDocument(&doc, KVString()); }},
        {"null special note", KVERR_NULL_POINTER_PARAMETER, [&] { return db_.CreateNote(2, nullptr); }},
        {"unknown special class", KVERR_INVALID_PARAMETER, [&] { return db_.CreateNote(0x20, &note); }},
        {"two special classes at once", KVERR_INVALID_PARAMETER, [&] { return db_.CreateNote(0x82, &note); }},
        {"class 0", KVERR_INVALID_PARAMETER, [&] { return db_.CreateNote(0, &note); }},
        {"icon into a document handle", KVERR_NOTE_MISMATCH, [&] { return db_.CreateNote(0x10, &doc); }},
        {"help index into a document handle", KVERR_NOTE_MISMATCH,
         [&] { return db_.CreateNote(0x80, &doc); }},
        {"copy of a source without database", KVERR_UNINITIALIZED_OBJECT_PARAMETER,
         [&] { return db_.CreateNote(unbound, &note); }},
    };
    for (int throwAll : {0, 1}) {
        ThrowAll setting(throwAll);
        for (const StatusCase &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (throwAll ? ", throw-all on" : ", throw-all off"));
            // Only one case needs its source's database closed. It is opened again afterwards
            // because source belongs to other_ and the second round uses it too.
            if (c.closeSourceDb) {
                ASSERT_EQ(KVNOERROR, other_.Close());
            }
            if (throwAll)
                EXPECT_EQ(c.expected, ThrownBy(c.call));
            else
                EXPECT_EQ(c.expected, c.call());
            if (c.closeSourceDb) {
                ASSERT_EQ(KVNOERROR, other_.Open());
            }
            EXPECT_EQ(1, doc.IsNull());
            EXPECT_EQ(1, note.IsNull());
        }
    }
    // Copies with a null output are stored directly, so an empty database also shows that no
    // refused call wrote a note.
    EXPECT_TRUE(NoteIDs(db_).empty());
}

// --- Special notes ------------------------------------------------------------------------------------

struct SpecialCase {
    uint32_t noteClass;
    bool document;       // into a KVDocument handle (else a KVNote handle)
    KVCLASSID bodyClass; // of the body made
    WORD storedClass;    // as saved, default bit included
};

TEST_F(CreateTest, SpecialNotesGetTheirClassAndDefaultBit) {
    // Classes 0x0002, 0x0100 and 0x0010 gain the default bit, so 0x0002 becomes 0x8002, while
    // 0x0080, 0x0800 and 0x1000 stay as they are. The first two make document bodies, the other
    // four plain note bodies.
    const SpecialCase cases[] = {
        {0x0002, true, KVCLASSID_DocumentBody, 0x8002}, {0x0002, false, KVCLASSID_DocumentBody, 0x8002},
        {0x0100, true, KVCLASSID_DocumentBody, 0x8100}, {0x0010, false, KVCLASSID_NoteBody, 0x8010},
        {0x0080, false, KVCLASSID_NoteBody, 0x0080},    {0x0800, false, KVCLASSID_NoteBody, 0x0800},
        {0x1000, false, KVCLASSID_NoteBody, 0x1000},
    };
    for (const SpecialCase &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "class " << std::hex << c.noteClass << (c.document ? " doc" : " note"));
        KVDocument doc;
        KVNote plain;
        // The type of the handle matters to CreateNote(), so a real KVDocument or KVNote is passed
        // through the common base reference.
        KVNote &note = c.document ? static_cast<KVNote &>(doc) : plain;
        ASSERT_EQ(KVNOERROR, db_.CreateNote(c.noteClass, &note));
        ASSERT_EQ(1, note.IsOpen());
        EXPECT_EQ(c.bodyClass, note.GetNoteBody()->GetClassID());
        // The class, with its default bit, is in place before the save; the platform is asked
        // afterwards whether the same value was stored.
        EXPECT_EQ(c.storedClass, note.GetNoteBody()->GetNoteClass());
        ASSERT_EQ(KVNOERROR, note.Save());
        const NOTEID id = note.GetNoteID();
        WORD stored = 0;
        ASSERT_EQ(NOERROR, VDBDbGetNoteInfo(Handle(db_), id, nullptr, nullptr, &stored));
        EXPECT_EQ(c.storedClass, stored);
        if (c.storedClass & KVNOTECLASS_DEFAULT) {
            NOTEID special = 0;
            // The default bit is what makes the note findable as the special note of its class, so
            // this lookup is done only for classes that carry it.
            ASSERT_EQ(NOERROR, VDBDbGetSpecialNoteID(Handle(db_), c.storedClass, &special));
            EXPECT_EQ(id, special);
        }
        note.Close();
        // Class 0x0002 comes up twice in the table. Deleting the note lets every case start
        // without a special note left by an earlier one.
        ASSERT_EQ(KVNOERROR, db_.DeleteNote(id));
    }
}

// --- Handle classes ---------------------------------------------------------------------------------

struct CompatibleCase {
    KVCLASSID handle;
    uint32_t noteType;
    int expected;
};

// The function is static and needs no database, so this is a plain test without the fixture.
TEST(IsNoteCompatibleTest, FollowsTheHandleClassTable) {
    // For the kinds of handle tried with several note types, the rows hold both accepted and
    // refused ones. The last two rows use class IDs that are no note handles, and these accept
    // nothing.
    const CompatibleCase cases[] = {
        {KVCLASSID_Note, 0, 1},
        {KVCLASSID_Note, KVNOTETYPE_AGENT, 1},
        {KVCLASSID_Document, KVNOTETYPE_DOCUMENT, 1},
        {KVCLASSID_Document, 0x8002, 1}, // the default bit is ignored
        {KVCLASSID_Document, 0x0100, 1},
        {KVCLASSID_Document, KVNOTETYPE_FORM, 0},
        {KVCLASSID_Document, 0x0010, 0},
        {KVCLASSID_MailMessage, 0x0002, 1},
        {KVCLASSID_MailMessage, 0x0080, 0},
        {KVCLASSID_CalendarEntry, 0x0001, 1},
        {KVCLASSID_CalendarEntry, 0x0002, 0},
        {KVCLASSID_Agent, KVNOTETYPE_AGENT, 1},
        {KVCLASSID_Agent, KVNOTETYPE_SCRIPTLIBRARY, 0},
        {KVCLASSID_AppletResource, KVNOTETYPE_APPLETRESOURCE, 1},
        {KVCLASSID_Form, KVNOTETYPE_FORM, 1},
        {KVCLASSID_Form, KVNOTETYPE_DEFAULTFORM, 1},
        {KVCLASSID_Form, KVNOTETYPE_SUBFORM, 0},
        {KVCLASSID_Frameset, KVNOTETYPE_FRAMESET, 1},
        {KVCLASSID_ImageResource, KVNOTETYPE_IMAGERESOURCE, 1},
        {KVCLASSID_Navigator, KVNOTETYPE_NAVIGATOR, 1},
        {KVCLASSID_Navigator, KVNOTETYPE_VIEWFOLDER, 0},
        {KVCLASSID_Outline, KVNOTETYPE_OUTLINE, 1},
        {KVCLASSID_Page, KVNOTETYPE_PAGE, 1},
        {KVCLASSID_ScriptLibrary, KVNOTETYPE_SCRIPTLIBRARY, 1},
        {KVCLASSID_SharedField, KVNOTETYPE_SHAREDFIELD, 1},
        {KVCLASSID_SharedField, KVNOTETYPE_FORM, 0},
        {KVCLASSID_Subform, KVNOTETYPE_SUBFORM, 1},
        {KVCLASSID_ViewFolder, KVNOTETYPE_VIEWFOLDER, 1},
        {KVCLASSID_ViewFolder, KVNOTETYPE_DEFAULTVIEW, 1},
        {KVCLASSID_ViewFolder, KVNOTETYPE_NAVIGATOR, 0},
        {KVCLASSID_Database, KVNOTETYPE_DOCUMENT, 0},
        {KVCLASSID_DocumentBody, KVNOTETYPE_DOCUMENT, 0},
    };
    for (const CompatibleCase &c : cases)
        EXPECT_EQ(c.expected, KVDatabaseBody::IsNoteCompatible(c.handle, c.noteType))
            << KVGetClassName(c.handle) << " with note type 0x" << std::hex << c.noteType;
}

// --- Copies ---------------------------------------------------------------------------------------------

TEST_F(CreateTest, CopyWithoutHandleIsStoredAtOnceAsANewNote) {
    // A null output handle means that nobody could save the copy later, so the call has to store
    // it itself.
    KVDocument source = StoredDocument(other_, "original");
    const NOTEID sourceID = source.GetNoteID();
    ASSERT_EQ(KVNOERROR, db_.CreateNote(source, nullptr));

    EXPECT_EQ(0, source.IsOpen()) << "a source the copy opened is closed again";
    const std::vector<NOTEID> ids = NoteIDs(db_);
    // Exactly one note must appear; its ID is learned from the listing, as the call hands back no
    // handle.
    ASSERT_EQ(1u, ids.size());
    KVDocument copy;
    ASSERT_EQ(KVNOERROR, db_.GetDocument(ids[0], &copy));
    // Same content but a different universal ID: the copy is a note in its own right and not a
    // replica of the source.
    EXPECT_FALSE(SameUNID(copy, source)) << "the copy has its own originator ID";
    ASSERT_EQ(KVNOERROR, copy.Open());
    EXPECT_EQ(Entries{"original"}, TextOf(copy, "Subject"));
    EXPECT_EQ(std::vector<NOTEID>{sourceID}, NoteIDs(other_)) << "the source stays where it was";
}

TEST_F(CreateTest, CopyIntoHandleIsOpenAndUnsavedUntilSaved) {
    // With an output handle the copy exists only in memory. It belongs to db_ and has no note ID,
    // and the source's database plays no further part in it.
    KVDocument source = StoredDocument(other_, "original");
    KVDocument copy;
    ASSERT_EQ(KVNOERROR, db_.CreateDocument(source, &copy));
    ASSERT_EQ(1, copy.IsOpen());
    EXPECT_EQ(0u, copy.GetNoteID());
    EXPECT_EQ(db_.GetDatabaseBody(), copy.GetDatabaseBody());
    EXPECT_EQ(KVCLASSID_DocumentBody, copy.GetNoteBody()->GetClassID());
    EXPECT_FALSE(SameUNID(copy, source));
    EXPECT_TRUE(NoteIDs(db_).empty());

    ASSERT_EQ(KVNOERROR, copy.Save());
    // The save adds one note, and the handle's new ID is the one listed.
    EXPECT_EQ(std::vector<NOTEID>{copy.GetNoteID()}, NoteIDs(db_));
    Entries stored;
    ASSERT_EQ(NOERROR, StoredText(Handle(db_), copy.GetNoteID(), "Subject", &stored));
    EXPECT_EQ(Entries{"original"}, stored);
}

// An open source is copied with its unsaved changes and stays open.
TEST_F(CreateTest, CopyOfAnOpenSourceTakesItsUnsavedChanges) {
    // Source and copy live in the same database here, so the test also shows that copying does not
    // write over the source.
    KVDocument source = StoredDocument(db_, "before");
    const NOTEID sourceID = source.GetNoteID();
    ASSERT_EQ(KVNOERROR, source.Open());
    KVText subject;
    ASSERT_EQ(KVNOERROR, source.GetItem("Subject", &subject));
    // Changes the open note in memory only. From here on "after" is the value in the handle and
    // "before" the one in storage.
    ASSERT_EQ(KVNOERROR, subject.SetValue(KVString("after"), 0));

    KVNote copy;
    ASSERT_EQ(KVNOERROR, db_.CreateNote(source, &copy));
    EXPECT_EQ(1, source.IsOpen());
    ASSERT_EQ(KVNOERROR, copy.Save());
    EXPECT_NE(sourceID, copy.GetNoteID()) << "a copy within the database is a new note";

    Entries stored;
    ASSERT_EQ(NOERROR, StoredText(Handle(db_), copy.GetNoteID(), "Subject", &stored));
    EXPECT_EQ(Entries{"after"}, stored);
    // The lookup opens the stored note afresh, so it sees what was saved last and not the change
    // still pending in the open source.
    ASSERT_EQ(NOERROR, StoredText(Handle(db_), sourceID, "Subject", &stored));
    EXPECT_EQ(Entries{"before"}, stored) << "the source itself is not saved";
}

TEST_F(CreateTest, CopyOfADesignNoteKeepsItsNoteType) {
    NOTEID formID = AddNote(Handle(other_), NOTE_CLASS_FORM, {{"$TITLE", "Invoice"}});
    KVNote form;
    // Bound but not opened, so CreateNote() has to open the form itself in order to copy it.
    ASSERT_EQ(KVNOERROR, other_.GetNote(formID, &form));
    KVNote copy;
    ASSERT_EQ(KVNOERROR, db_.CreateNote(form, &copy));
    // The type is known on the unsaved copy already, and the stored class is checked after the
    // save; a form copied this way does not gain the default bit.
    EXPECT_EQ(KVNOTETYPE_FORM, copy.GetNoteType());
    ASSERT_EQ(KVNOERROR, copy.Save());
    WORD stored = 0;
    ASSERT_EQ(NOERROR, VDBDbGetNoteInfo(Handle(db_), copy.GetNoteID(), nullptr, nullptr, &stored));
    EXPECT_EQ(NOTE_CLASS_FORM, stored);
}

// A handle that cannot hold the note is refused before anything is copied,
// and the source is left open or closed as it was.
TEST_F(CreateTest, CopyIntoAHandleOfTheWrongClassIsRefused) {
    NOTEID formID = AddNote(Handle(other_), NOTE_CLASS_FORM, {{"$TITLE", "Invoice"}});
    // Runs with the source closed and then open, because a refusal must neither open the one nor
    // close the other.
    for (int open : {0, 1}) {
        SCOPED_TRACE(open ? "open source" : "closed source");
        KVNote form;
        ASSERT_EQ(KVNOERROR, other_.GetNote(formID, &form));
        if (open) {
            ASSERT_EQ(KVNOERROR, form.Open());
        }
        KVDocument doc;
        EXPECT_EQ(KVERR_NOTE_MISMATCH, db_.CreateNote(form, &doc));
        // IsOpen() gives 0 or 1, so it can be compared directly with the state chosen for this
        // pass.
        EXPECT_EQ(open, form.IsOpen());
        EXPECT_EQ(1, doc.IsNull());
    }
    EXPECT_TRUE(NoteIDs(db_).empty());
}

// --- Encrypted copies ----------------------------------------------------------------------------------

// The process here has no ID file (KeyFileName is not set), so nothing can
// be encrypted: every encrypted copy reports the platform's status, after the
// checks and the preparation have run.
const KVSTATUS kNoIdentity = KVMakeKVSTATUS(ERR_NO_KEY_FILE);

TEST_F(CreateTest, EncryptedCopyChecksItsOptionAndReportsThePlatformStatus) {
    struct Case {
        uint32_t option;
        bool sameDatabase;
        KVSTATUS expected;
    };
    // Options 0 and 1 pass the checks and fail only at the platform for lack of an ID file. Option
    // 2 gets a different status, which shows that it is refused before the platform is asked.
    const Case cases[] = {
        {0, true, kNoIdentity},
        {1, true, kNoIdentity},
        {0, false, kNoIdentity},
        {1, false, kNoIdentity},
        {2, true, KVERR_INVALID_PARAMETER},
    };
    KVDocument here = StoredDocument(db_, "here");
    KVDocument there = StoredDocument(other_, "there");
    // Taken after both sources exist, so the references held by their bodies are part of the
    // baseline and only a leftover copy could raise the count.
    const uint32_t dbCount = db_.GetDatabaseBody()->GetRefCount();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.option << (c.sameDatabase ? " here" : " there"));
        KVDocument &source = c.sameDatabase ? here : there;
        KVNote out;
        EXPECT_EQ(c.expected, db_.CreateEncryptedNote(source, static_cast<KVENCRYPTOPTION>(c.option), &out));
        EXPECT_EQ(1, out.IsNull());
        EXPECT_EQ(0, source.IsOpen());
        // No temporary copy is left: nothing stored, no body holding the
        // database.
        EXPECT_EQ(std::vector<NOTEID>{here.GetNoteID()}, NoteIDs(db_));
        EXPECT_EQ(dbCount, db_.GetDatabaseBody()->GetRefCount());
    }
    // Throw-all has not been turned on at this point, so this status is returned, while the last
    // check of the test covers the thrown form.
    KVNote unbound;
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER,
              db_.CreateEncryptedNote(unbound, KVENCRYPTOPTION_SECRET_KEYS, nullptr));
    // Stays on to the end of the test, so the checks that rely on returned statuses have to come
    // before it.
    ThrowAll on(1);
    EXPECT_EQ(kNoIdentity,
              ThrownBy([&] { db_.CreateEncryptedNote(there, KVENCRYPTOPTION_SECRET_KEYS, nullptr); }));
}

TEST_F(CreateTest, EncryptedCopyWithKeysChecksTheKeys) {
    KVDocument source = StoredDocument(db_, "source");
    // Never attached to any text, which is refused as an uninitialized object and not as an empty
    // key.
    KVText none;
    KVText firstEmpty;
    ASSERT_EQ(KVNOERROR, firstEmpty.Append(KVString("k")));
    // Inserting at position 0 puts the empty string in front of "k". The check below confirms the
    // list {"", "k"}, since the case is worthless if the empty entry is not first.
    ASSERT_EQ(KVNOERROR, firstEmpty.Insert(0, KVString()));
    ASSERT_EQ((Entries{"", "k"}), EntriesOf(firstEmpty));
    KVText keys;
    ASSERT_EQ(KVNOERROR, keys.Append(KVString("k")));
    KVNote unbound;
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, db_.CreateEncryptedNote(source, none, nullptr));
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, db_.CreateEncryptedNote(unbound, keys, nullptr));
    // An empty first key in a list and an empty single key go through different overloads but must
    // get the same status.
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, db_.CreateEncryptedNote(source, firstEmpty, nullptr));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER, db_.CreateEncryptedNote(source, KVString(), nullptr));
    KVDocument elsewhere = StoredDocument(other_, "elsewhere");
    // Closed only after elsewhere has been stored, leaving a handle that is bound to a note whose
    // database is no longer open.
    ASSERT_EQ(KVNOERROR, other_.Close());
    EXPECT_EQ(KVERR_DATABASE_CLOSED, db_.CreateEncryptedNote(elsewhere, keys, nullptr));
    EXPECT_EQ(0, source.IsOpen());
}

// Whatever the outcome, the source's "SecretEncryptionKeys" is as it was
// (restored, or gone again), an open source does not count as changed by
// it, a closed source is closed again, and the throw-all setting is back.
TEST_F(CreateTest, EncryptedCopyWithKeysLeavesTheSourceAsItWas) {
    struct Case {
        const char *what;
        // Serves both as the value stored before the call and as the one expected after it.
        Entries formerKeys; // empty: the source has no keys item
        bool open;
        bool modified; // an unsaved change before the call
        bool sameDatabase;
        int throwAll;
    };
    const Case cases[] = {
        {"closed, no keys", {}, false, false, true, 0},
        {"closed, keys", {"old1", "old2"}, false, false, true, 0},
        {"open, no keys", {}, true, false, true, 0},
        {"open, keys", {"old1", "old2"}, true, false, true, 1},
        {"open and changed, keys", {"old1"}, true, true, true, 0},
        {"other database, open, keys", {"old1"}, true, false, false, 0},
        {"other database, closed, no keys", {}, false, false, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Picks the database the source lives in; the encrypted copy is always asked of db_.
        KVDatabase &home = c.sameDatabase ? db_ : other_;
        KVDocument source = StoredDocument(home, "secret", c.formerKeys);
        const NOTEID id = source.GetNoteID();
        // The sources of earlier cases stay in db_, so the listing grows from case to case and has
        // to be compared with a fresh snapshot, not with a fixed list.
        const std::vector<NOTEID> before = NoteIDs(db_);
        if (c.open) {
            ASSERT_EQ(KVNOERROR, source.Open());
            if (c.modified)
                SetText(source, "Subject", {"changed"});
            // Confirms the starting state, without which the same check after the call would prove
            // nothing.
            ASSERT_EQ(c.modified ? 1 : 0, source.IsModified());
        }
        KVText keys;
        // Differs from every former key in the table, so a source left holding the new key cannot
        // pass for a restored one.
        ASSERT_EQ(KVNOERROR, keys.Append(KVString("new")));
        KVNote out;
        {
            ThrowAll setting(c.throwAll);
            if (c.throwAll)
                EXPECT_EQ(kNoIdentity, ThrownBy([&] { db_.CreateEncryptedNote(source, keys, &out); }));
            else
                EXPECT_EQ(kNoIdentity, db_.CreateEncryptedNote(source, keys, &out));
            // Read while the test's own setting is still in force, so a call that changed
            // throw-all for its work and did not put it back would be noticed.
            EXPECT_EQ(c.throwAll, KVGetThrowAllErrors());
        }
        EXPECT_EQ(1, out.IsNull());
        EXPECT_EQ(before, NoteIDs(db_));
        ASSERT_EQ(c.open ? 1 : 0, source.IsOpen());
        if (c.open) {
            EXPECT_EQ(c.modified ? 1 : 0, source.IsModified());
            // For an open source the item is checked in memory first; its stored form is checked
            // below, after the close.
            EXPECT_EQ(c.formerKeys.empty() ? 0 : 1, source.HasItem(kKeysItem));
            if (!c.formerKeys.empty()) {
                EXPECT_EQ(c.formerKeys, TextOf(source, kKeysItem));
            }
            // Closes without saving, so the lookup below sees only what the call itself may have
            // written to storage.
            source.Close();
        }
        Entries stored;
        // The expected status and the expected list both follow from formerKeys: no former keys
        // means no such item and an empty list.
        EXPECT_EQ(c.formerKeys.empty() ? ERR_ITEM_NOT_FOUND : NOERROR,
                  StoredText(Handle(home), id, kKeysItem, &stored));
        EXPECT_EQ(c.formerKeys, stored);
    }
}

// A form cannot go into a document handle, and this must come out as a mismatch even though no key
// file is present: the handle class is checked before the platform's encryption is reached.
TEST_F(CreateTest, EncryptedCopyWithOneKeyRefusesAWrongHandleClass) {
    NOTEID formID = AddNote(Handle(db_), NOTE_CLASS_FORM, {{"$TITLE", "Invoice"}});
    KVNote form;
    ASSERT_EQ(KVNOERROR, db_.GetNote(formID, &form));
    KVDocument doc;
    EXPECT_EQ(KVERR_NOTE_MISMATCH, db_.CreateEncryptedNote(form, KVString("key"), &doc));
    EXPECT_EQ(1, doc.IsNull());
    EXPECT_EQ(0, form.IsOpen());
    Entries stored;
    // The stored form must not have gained the key item from the refused call.
    EXPECT_EQ(ERR_ITEM_NOT_FOUND, StoredText(Handle(db_), formID, kKeysItem, &stored));
}

} // namespace
