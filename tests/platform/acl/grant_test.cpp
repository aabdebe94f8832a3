// What a user is granted and what a note's own items decide: a right taken
// away by another process reaches handles already open (through the list
// and through the address book's groups), every name of a names list
// counts, a note is never a document and design at once, a private design
// note belongs to the user who made it, and a readers item holds names.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "acl_fixture.h"
#include "storage/api.h"

namespace {

using namespace acltest;

const char kOwner[] = "CN=Test User/O=Example"; // the process's identity (the fixture's ini)
const char kAnn[] = "CN=Ann/O=Example";
const char kBob[] = "CN=Bob/O=Example";
const char kDan[] = "CN=Dan/O=Example";
const char kAdmin[] = "CN=Admin/O=Example";

// Opens a database with a names list of the names given, the user first.
STATUS OpenWithNames(const std::string &path, const std::vector<std::string> &names, DBHANDLE *db) {
    // The block is a NAMES_LIST header followed by the names, each ended by a NUL, so for {kAnn,
    // "Staff"} it holds NumNames 2, then "CN=Ann/O=Example" and "Staff". The header's bytes are
    // reserved as zeros first and filled in once the names stand behind them.
    std::string block(sizeof(NAMES_LIST), '\0');
    for (const std::string &name : names)
        block.append(name).push_back('\0');
    NAMES_LIST head{};
    head.NumNames = WORD(names.size());
    std::memcpy(&block[0], &head, sizeof head);
    const DHANDLE list = Block(block);
    const STATUS status = VDBDbOpenExtended(path.c_str(), 0, list, nullptr, db, nullptr, nullptr);
    // The list is freed whether or not the open succeeded, so the caller has only the database
    // handle to close.
    OSMemFree(list);
    return status;
}

// Gives each test a database at path_. The Db of SetUp goes out of scope before the test body
// runs, so a test opens its own handles, as whichever user it needs.
class GrantTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        path_ = Dir().File("grant.vdb");
        Db db(path_);
        doc_ = StoreDoc(db, "doc", {}, {});
    }
    std::string path_;
    NOTEID doc_ = 0;
};

TEST_F(GrantTest, ARightTakenAwayByAnotherProcessReachesAHandleAlreadyOpen) {
    {
        // This is the address book. Its one group, Editors, has kAnn as its member, and the second
        // case's list grants editor to the group instead of to her.
        Db names(Dir().File("names.vdb"));
        StoreDocument(names, {{"Form", "Group"}, {"ListName", "Editors"}, {"Members", kAnn}});
    }
    // Each case reaches the same end by another way: before makes kAnn an editor, and after
    // takeAway only the list's default level, reader, is left to her. takeAway reports by its
    // return value, which the test asserts on, because an expectation failing in another process
    // would not fail this one.
    struct Case {
        const char *what;
        std::vector<ListEntry> before;
        std::function<bool()> takeAway; // run by the other process
    } cases[] = {
        {"the list lowers the user's own entry",
         {{kAdmin, ACCLEVEL_MANAGER, 0, {}}, {kAnn, ACCLEVEL_EDITOR, 0, {}}},
         [&] {
             DBHANDLE db = NULLHANDLE;
             // The new list leaves kAnn out altogether, so she drops from editor to the default of
             // reader. It is stored only if the open as administrator succeeded.
             const bool done = OpenAs(path_, kAdmin, &db) == NOERROR &&
                               StoreList(db, ACCLEVEL_READER, {{kAdmin, ACCLEVEL_MANAGER, 0, {}}}) == NOERROR;
             VDBDbClose(db);
             return done;
         }},
        {"the address book takes the user out of the group",
         {{kAdmin, ACCLEVEL_MANAGER, 0, {}}, {"Editors", ACCLEVEL_EDITOR, 0, {}}},
         [&] {
             DBHANDLE names = NULLHANDLE;
             if (VDBDbOpen(Dir().File("names.vdb").c_str(), &names) != NOERROR)
                 return false;
             TIMEDATE since{}, until{};
             TimeConstant(TIMEDATE_WILDCARD_STAMP, &since);
             DHANDLE table = NULLHANDLE;
             // The group's note ID is not known here, so it is found by asking for the documents
             // of the address book, which holds only this one.
             bool done =
                 VDBDbGetModifiedNoteTable(names, NOTE_CLASS_DOCUMENT, since, &until, &table) == NOERROR;
             DWORD id = 0;
             // IDScan takes TRUE for the first ID and FALSE for each one after it. Starting from
             // done keeps the scan away from a table that was not made.
             for (BOOL more = done && IDScan(table, TRUE, &id); more; more = IDScan(table, FALSE, &id)) {
                 Note group;
                 done = done && group.Open(names, id) == NOERROR;
                 // The old item goes before the new one is appended, so that the note does not end
                 // up with two Members items, the old one still naming kAnn. The group itself
                 // stays, with kBob in her place.
                 done = done && VDBItemDelete(group, "Members", 7) == NOERROR &&
                        AppendText(group, "Members", kBob) == NOERROR && VDBNoteUpdate(group, 0) == NOERROR;
             }
             if (table != NULLHANDLE)
                 IDDestroyTable(table);
             VDBDbClose(names);
             return done;
         }},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            Db db(path_, false);
            ASSERT_EQ(NOERROR, StoreList(db, ACCLEVEL_READER, c.before));
        }
        DBHANDLE ann = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(path_, kAnn, &ann));
        // The edit must work before the right is taken away, or the refusal below would prove
        // nothing.
        EXPECT_EQ(NOERROR, Edit(ann, doc_));
        ASSERT_TRUE(InAnotherProcess(c.takeAway));
        // The same handle is used without reopening, so a level remembered from the time of the
        // open would show up here as a successful edit.
        EXPECT_EQ(ERR_NOACCESS, Edit(ann, doc_));
        WORD level = 0;
        EXPECT_EQ(NOERROR, VDBDbAccessGet(ann, &level, nullptr));
        EXPECT_EQ(level, ACCLEVEL_READER);
        VDBDbClose(ann);
        // The owner may store the next case's list (a database of a list
        // without the owner is the administrator's to reset).
        DBHANDLE admin = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(path_, kAdmin, &admin));
        EXPECT_EQ(NOERROR, StoreList(admin, ACCLEVEL_READER,
                                     {{kAdmin, ACCLEVEL_MANAGER, 0, {}}, {kOwner, ACCLEVEL_MANAGER, 0, {}}}));
        VDBDbClose(admin);
    }
}

// An editor stores a document over and over in a process of her own while
// the administrator hides it from her with a readers item naming himself
// alone: no store of hers judged before his lands after it, so his item
// stays, trial after trial.
TEST_F(GrantTest, AStoreRacingAChangeOfRightsNeverUndoesIt) {
    {
        Db db(path_, false);
        // With no access by default, each user of this test has to be named. The owner stays a
        // manager so that every trial can store its new document.
        ASSERT_EQ(NOERROR, StoreList(db, ACCLEVEL_NOACCESS,
                                     {{kOwner, ACCLEVEL_MANAGER, 0, {}},
                                      {kAdmin, ACCLEVEL_MANAGER, 0, {}},
                                      {kAnn, ACCLEVEL_EDITOR, 0, {}}}));
    }
    // Parent and child share no variables after the fork, so the parent ends the child's loop by
    // creating this file.
    const std::string stop = Dir().File("stop");
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE(trial);
        NOTEID doc = 0;
        {
            Db db(path_, false);
            doc = StoreDoc(db, "raced", {}, {});
        }
        // The file left by the trial before must be gone before the fork, or the new child would
        // stop at its first check and no race would take place.
        std::remove(stop.c_str());
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child leaves by _exit, so it does not go on into the rest of the test or run the
        // parent's cleanup. It makes no test assertions and reports a failed open as exit status
        // 1, which the parent checks after waitpid.
        if (pid == 0) {
            DBHANDLE ann = NULLHANDLE;
            if (OpenAs(path_, kAnn, &ann) != NOERROR)
                _exit(1);
            // The limit of 5000 rounds ends the child even if the parent stops at a failed
            // assertion and never creates the stop file.
            for (int i = 0; i < 5000 && access(stop.c_str(), F_OK) != 0; ++i) {
                Note note;
                if (note.Open(ann, doc) != NOERROR)
                    break; // hidden from her now
                AppendText(note, "Round", std::to_string(i));
                // The status is ignored on purpose: a refusal is the right outcome when the
                // administrator's change came between her open and her update.
                VDBNoteUpdate(note, 0);
            }
            _exit(0);
        }
        // The wait grows from 2 ms in trial 0 to 13 ms in trial 11, so the administrator's change
        // falls at different points of her loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + trial));
        DBHANDLE admin = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(path_, kAdmin, &admin));
        {
            Note note;
            ASSERT_EQ(NOERROR, note.Open(admin, doc));
            ASSERT_EQ(NOERROR, AppendValue(note, "Hidden", TextListValue({kAdmin}),
                                           ITEM_SUMMARY | ITEM_NAMES | ITEM_READERS));
            // This must succeed even when one of her stores landed between his open and this
            // update.
            ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
        }
        // The stop comes only after his update, so that her stores are still running while his is
        // written.
        std::ofstream(stop) << "stop";
        int status = 0;
        // Once the child has ended, no store of hers can still be on its way, and what is read
        // below is the final state.
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        Note stored;
        // The note is opened as the administrator because the readers item names nobody else. A
        // store of hers made from a copy read before his change would have written the note back
        // without Hidden.
        ASSERT_EQ(NOERROR, stored.Open(admin, doc));
        EXPECT_FALSE(Value(stored, "Hidden").empty()) << "a store judged before the readers item undid it";
        stored.Close();
        VDBDbClose(admin);
    }
}

// A deletion judged before the administrator hides a document from an
// editor, or lowers her to reader, is written after it: the hook makes the
// change between the two, for each call that deletes. The deletion is
// judged again on what is stored then, and refused.
struct DeletionRace {
    std::string path;
    std::function<void(DBHANDLE admin)> change;
    // Limits the hook to one change for each deletion call, and tells the test that the hook was
    // reached at all.
    bool fired = false;
};
// The hook is a plain function that receives only a note ID, so the path and the change to make
// reach it through this global.
DeletionRace deletionRace;

void ChangeRightsDuringDeletion(NOTEID) {
    if (deletionRace.fired)
        return;
    // Set before the change is made, because the change itself stores through the same library:
    // were the hook run again from inside it, it would otherwise start the change over.
    deletionRace.fired = true;
    DBHANDLE admin = NULLHANDLE;
    if (OpenAs(deletionRace.path, kAdmin, &admin) != NOERROR)
        return;
    deletionRace.change(admin);
    VDBDbClose(admin);
}

TEST_F(GrantTest, ADeletionJudgedBeforeAChangeOfRightsIsJudgedAgain) {
    const std::vector<ListEntry> list = {{kOwner, ACCLEVEL_MANAGER, 0, {}},
                                         {kAdmin, ACCLEVEL_MANAGER, 0, {}},
                                         {kAnn, ACCLEVEL_EDITOR, 0, {}}};
    struct Change {
        const char *what;
        // These run inside the hook, in the test's own process, so they may use ASSERT. The note
        // ID is that of the first document only.
        std::function<void(DBHANDLE admin, NOTEID doc)> run;
    } changes[] = {
        {"a readers item hides the document",
         [](DBHANDLE admin, NOTEID doc) {
             Note note;
             ASSERT_EQ(NOERROR, note.Open(admin, doc));
             ASSERT_EQ(NOERROR, AppendValue(note, "Hidden", TextListValue({kAdmin}),
                                            ITEM_SUMMARY | ITEM_NAMES | ITEM_READERS));
             ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
         }},
        {"the list lowers her to reader",
         [&](DBHANDLE admin, NOTEID) {
             // The first two entries are kept as they were and only kAnn's is replaced, so the
             // owner and the administrator can still work on the database afterwards.
             ASSERT_EQ(NOERROR, StoreList(admin, ACCLEVEL_NOACCESS,
                                          {list[0], list[1], {kAnn, ACCLEVEL_READER, 0, {}}}));
         }},
    };
    // VDBNoteDelete is given the first document alone, while VDBDbDeleteNotes gets all three in an
    // ID table. The status passes from step to step, so a table that could not be filled is not
    // used for deleting.
    struct Call {
        const char *what;
        std::function<STATUS(DBHANDLE db, const std::vector<NOTEID> &ids)> run;
    } calls[] = {
        {"VDBNoteDelete", [](DBHANDLE db, const std::vector<NOTEID> &ids) { return VDBNoteDelete(db, ids[0], 0); }},
        {"VDBDbDeleteNotes",
         [](DBHANDLE db, const std::vector<NOTEID> &ids) {
             DHANDLE table = NULLHANDLE;
             STATUS status = IDCreateTable(sizeof(NOTEID), &table);
             for (NOTEID id : ids)
                 if (status == NOERROR)
                     status = IDInsert(table, id, nullptr);
             if (status == NOERROR)
                 status = VDBDbDeleteNotes(db, table, nullptr);
             if (table != NULLHANDLE)
                 IDDestroyTable(table);
             return status;
         }},
    };
    // Two changes and two calls make four rounds. Each stores the full list again, since a round
    // before may have left kAnn a reader, and makes three new documents, since the first may have
    // been hidden.
    for (const Change &change : changes)
        for (const Call &call : calls) {
            SCOPED_TRACE(std::string(call.what) + ", " + change.what);
            std::vector<NOTEID> docs;
            {
                Db db(path_, false);
                ASSERT_EQ(NOERROR, StoreList(db, ACCLEVEL_NOACCESS, list));
                for (const char *subject : {"raced", "second", "third"})
                    docs.push_back(StoreDoc(db, subject, {}, {}));
            }
            deletionRace.path = path_;
            // Without this reset the hook would return at once from the second round on, and the
            // deletion would meet no change.
            deletionRace.fired = false;
            deletionRace.change = [&](DBHANDLE admin) { change.run(admin, docs[0]); };
            DBHANDLE ann = NULLHANDLE;
            ASSERT_EQ(NOERROR, OpenAs(path_, kAnn, &ann));
            // Set only now, after the list and documents are stored, and taken away right after
            // the call, so that the one store it interrupts is the deletion under test.
            folio::storage::SetStoreJudgedHook(ChangeRightsDuringDeletion);
            const STATUS deleted = call.run(ann, docs);
            folio::storage::SetStoreJudgedHook(nullptr);
            VDBDbClose(ann);
            EXPECT_TRUE(deletionRace.fired);
            // The whole table call is refused, even where the readers item hides only the first of
            // its three documents.
            EXPECT_EQ(ERR_NOACCESS, deleted);
            DBHANDLE admin = NULLHANDLE;
            ASSERT_EQ(NOERROR, OpenAs(path_, kAdmin, &admin));
            // All three documents must still be there, so a refused table call may not have
            // deleted the second and third on the way. The administrator looks, as he can read
            // them after either change.
            for (NOTEID id : docs) {
                Note stored;
                EXPECT_EQ(NOERROR, stored.Open(admin, id)) << "note " << id << " was deleted";
            }
            VDBDbClose(admin);
        }
}

TEST_F(GrantTest, EveryNameOfANamesListCounts) {
    NOTEID sales = 0, staff = 0;
    {
        Db db(path_, false);
        sales = StoreDoc(db, "sales", {}, {"[Sales]"});
        staff = StoreDoc(db, "staff", {}, {"Staff"});
        // kAnn has no entry of her own and the default is no access, so only the name Staff in her
        // names list can let her in.
        ASSERT_EQ(NOERROR, StoreList(db, ACCLEVEL_NOACCESS,
                                     {{kOwner, ACCLEVEL_MANAGER, 0, {}}, {"Staff", ACCLEVEL_EDITOR, 0, {}}}));
    }
    // The first names list holds nothing the access list grants, and its wildcard forms do not
    // help, so the open fails. The second gets in as an editor through Staff but cannot read the
    // sales document. The third has Staff and [Sales] in third and fourth place, behind a
    // wildcard, and both must still count.
    struct Case {
        std::vector<std::string> names;
        STATUS opened;
        bool readsStaff, readsSales;
    } cases[] = {
        {{kAnn, "*/O=Example", "*"}, ERR_NOACCESS, false, false},
        {{kAnn, "Staff"}, NOERROR, true, false},
        {{kAnn, "*", "Staff", "[Sales]"}, NOERROR, true, true},
    };
    for (const Case &c : cases) {
        // The number of names, 3, 2 or 4, tells the cases apart in a failure message.
        SCOPED_TRACE(c.names.size());
        DBHANDLE db = NULLHANDLE;
        ASSERT_EQ(c.opened, OpenWithNames(path_, c.names, &db));
        if (db == NULLHANDLE)
            continue;
        WORD level = 0;
        EXPECT_EQ(NOERROR, VDBDbAccessGet(db, &level, nullptr));
        EXPECT_EQ(level, ACCLEVEL_EDITOR);
        Note note;
        EXPECT_EQ(note.Open(db, staff), c.readsStaff ? NOERROR : ERR_NOACCESS);
        EXPECT_EQ(note.Open(db, sales), c.readsSales ? NOERROR : ERR_NOACCESS);
        note.Close();
        VDBDbClose(db);
    }
}

TEST_F(GrantTest, ANoteIsNeverADocumentAndDesignAtOnce) {
    {
        Db db(path_, false);
        // The three users stand at depositor, editor and manager, so the refusal is tried at low,
        // middle and full rights.
        ASSERT_EQ(NOERROR, StoreList(db, ACCLEVEL_NOACCESS,
                                     {{kOwner, ACCLEVEL_MANAGER, 0, {}},
                                      {kAnn, ACCLEVEL_DEPOSITOR, 0, {}},
                                      {kBob, ACCLEVEL_EDITOR, 0, {}}}));
    }
    for (const char *user : {kAnn, kBob, kOwner}) {
        SCOPED_TRACE(user);
        DBHANDLE db = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(path_, user, &db));
        for (WORD design : {NOTE_CLASS_VIEW, NOTE_CLASS_FORM, NOTE_CLASS_FILTER, NOTE_CLASS_ACL}) {
            Db admin(path_, false);
            const std::string before = NotesOnDisk(admin);
            // The same error is expected for every user, the manager included, which shows that
            // the class is refused for itself and not for want of rights.
            EXPECT_EQ(ERR_NOTE_CLASS_MIXED, Create(db, WORD(NOTE_CLASS_DOCUMENT | design))) << design;
            // The notes on disk are compared through a second handle, opened under the process's
            // own identity, so a refused create may leave nothing behind.
            EXPECT_EQ(NotesOnDisk(admin), before);
        }
        VDBDbClose(db);
    }
}

TEST_F(GrantTest, APrivateDesignNoteBelongsToTheUserWhoMadeIt) {
    constexpr WORD kPersonal = ACL_ENTRY_PERSONAL_AGENTS | ACL_ENTRY_PERSONAL_FOLDERS;
    {
        Db db(path_, false);
        // The two readers carry the flags for personal agents and folders, which the designer and
        // the managers go without.
        ASSERT_EQ(NOERROR, StoreList(db, ACCLEVEL_NOACCESS,
                                     {{kOwner, ACCLEVEL_MANAGER, 0, {}},
                                      {kAdmin, ACCLEVEL_MANAGER, 0, {}},
                                      {kAnn, ACCLEVEL_READER, kPersonal, {}},
                                      {kBob, ACCLEVEL_READER, kPersonal, {}},
                                      {kDan, ACCLEVEL_DESIGNER, 0, {}}}));
    }
    const WORD agentClass = NOTE_CLASS_FILTER | NOTE_CLASS_PRIVATE;
    // Made through each user's names list: the note names its maker.
    auto make = [&](const char *user, const char *owner, NOTEID *id) {
        DBHANDLE db = NULLHANDLE;
        STATUS status = OpenAs(path_, user, &db);
        if (status != NOERROR)
            return status;
        NOTEHANDLE h = NULLHANDLE;
        status = VDBNoteCreate(db, &h);
        if (status == NOERROR) {
            // The note has a scope of its own so that it is gone before the database is closed.
            Note note(h);
            VDBNoteSetInfo(note, NOTE_INFO_CLASS, &agentClass);
            status = AppendText(note, "$TITLE", "mine");
            if (status == NOERROR && owner != nullptr)
                status = AppendText(note, folio::storage::kPrivateOwnerItem, owner);
            if (status == NOERROR)
                status = VDBNoteUpdate(note, 0);
            if (status == NOERROR)
                *id = note.ID();
        }
        VDBDbClose(db);
        return status;
    };
    NOTEID anns = 0, admins = 0, unused = 0;
    ASSERT_EQ(NOERROR, make(kAnn, nullptr, &anns));
    ASSERT_EQ(NOERROR, make(kAdmin, nullptr, &admins));
    {
        Db db(path_, false);
        Note note;
        ASSERT_EQ(NOERROR, note.Open(db, anns));
        // The value starts with its two-byte type word, which substr(2) skips to leave the name
        // alone.
        EXPECT_EQ(Value(note, folio::storage::kPrivateOwnerItem).substr(2), kAnn);
    }
    // Nobody makes a private note in another's name but a designer.
    EXPECT_EQ(ERR_NOACCESS, make(kBob, kAnn, &unused));
    EXPECT_EQ(NOERROR, make(kDan, kAnn, &unused));

    // Being a reader with the same flags gives kBob no hold on her note, while a designer may
    // change it. The administrator's note is closed to both readers.
    struct Case {
        const char *user;
        NOTEID note;
        bool changes;
    } cases[] = {
        {kAnn, anns, true},    {kBob, anns, false},   {kDan, anns, true},
        {kAnn, admins, false}, {kBob, admins, false}, {kAdmin, admins, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + std::to_string(c.note));
        DBHANDLE db = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(path_, c.user, &db));
        EXPECT_EQ(Edit(db, c.note), c.changes ? NOERROR : ERR_NOACCESS);
        // Deletion is tried only where it must be refused, because a successful one would remove a
        // note that later cases still use.
        if (!c.changes)
            EXPECT_EQ(ERR_NOACCESS, VDBNoteDelete(db, c.note, 0));
        VDBDbClose(db);
    }
}

TEST_F(GrantTest, AReadersItemHoldsNamesAndOneOfEmptyEntriesHidesNothing) {
    {
        Db db(path_, false);
        // kBob is an editor by the list, so when he cannot read a document, its readers item is
        // the reason.
        ASSERT_EQ(NOERROR, StoreList(db, ACCLEVEL_NOACCESS,
                                     {{kOwner, ACCLEVEL_MANAGER, 0, {}}, {kBob, ACCLEVEL_EDITOR, 0, {}}}));
    }
    // A type word and eight bytes make a number of the full size, so it is the type that gets
    // refused and not a value cut short.
    const std::string number = TypeWord(DATATYPE_NUMBER) + std::string(8, '\0');
    // bobReads matters only where the store succeeds. An empty entry is passed over: beside a name
    // the name still hides the document, and with nothing but empty entries nobody is kept out. A
    // space around the name or a line break inside it is refused, not trimmed.
    struct Case {
        const char *what;
        std::string value;
        STATUS stored;
        bool bobReads;
    } cases[] = {
        {"a name", TextListValue({kOwner}), NOERROR, false},
        {"an empty entry beside a name", TextListValue({"", kOwner}), NOERROR, false},
        {"empty entries only", TextListValue({"", ""}), NOERROR, true},
        {"no entries", TextListValue({}), NOERROR, true},
        {"the wildcard", TextListValue({"*"}), NOERROR, true},
        {"a leading space", TextListValue({std::string(" ") + kOwner}), ERR_READERS_NAME_INVALID, false},
        {"a trailing space", TextListValue({std::string(kOwner) + " "}), ERR_READERS_NAME_INVALID, false},
        {"a line break", TextListValue({std::string(kOwner) + "\nX"}), ERR_READERS_NAME_INVALID, false},
        {"a number", number, ERR_READERS_NAME_INVALID, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NOTEID id = 0;
        {
            Db db(path_, false);
            const std::string before = NotesOnDisk(db);
            Note note = Note::Create(db);
            ASSERT_EQ(NOERROR, AppendText(note, "Subject", c.what));
            ASSERT_EQ(NOERROR,
                      AppendValue(note, "DocReaders", c.value, ITEM_SUMMARY | ITEM_NAMES | ITEM_READERS));
            EXPECT_EQ(c.stored, VDBNoteUpdate(note, 0));
            if (c.stored != NOERROR) {
                // A refused store must leave the notes on disk as they were, and as there is then
                // no document to read, the case ends here.
                EXPECT_EQ(NotesOnDisk(db), before);
                continue;
            }
            id = note.ID();
            Note again;
            EXPECT_EQ(NOERROR, again.Open(db, id)) << "the manager named reads it back";
        }
        DBHANDLE bob = NULLHANDLE;
        // The open must succeed in every case, since the readers item limits the document and not
        // the database.
        ASSERT_EQ(NOERROR, OpenAs(path_, kBob, &bob));
        Note note;
        EXPECT_EQ(note.Open(bob, id), c.bobReads ? NOERROR : ERR_NOACCESS);
        note.Close();
        VDBDbClose(bob);
    }
}

} // namespace
