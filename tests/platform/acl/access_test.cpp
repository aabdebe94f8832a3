// Access control enforced: a user of every level (and with the create and
// delete flags taken away) opens, reads, creates, edits, deletes, changes
// design and the list, writes objects, keeps unread marks, files documents
// in a folder, copies the whole database, and looks for a document whose
// readers item does not name it through a note open, a search, a view and
// full text; every refused call answers ERR_NOACCESS and leaves the file's
// notes, objects, folders and marks as they were.
#include <functional>
#include <set>
#include <sstream>

#include "../collection/collection_fixture.h"
#include "acl_fixture.h"
#include "collection/index.h"
#include "folio/acl.h"
#include "folio/ft.h"
#include "folio/time.h"

namespace {

using namespace storagetest;
using namespace acltest;
using collectiontest::ReadAll;
using collectiontest::StoreView;
using collectiontest::ViewSpec;

std::string IDs(DHANDLE table) {
    std::ostringstream out;
    DWORD id = 0;
    for (BOOL more = IDScan(table, TRUE, &id); more; more = IDScan(table, FALSE, &id))
        out << id << ' ';
    return out.str();
}

DHANDLE TableOf(std::initializer_list<NOTEID> ids) {
    DHANDLE table = NULLHANDLE;
    EXPECT_EQ(NOERROR, IDCreateTable(sizeof(NOTEID), &table));
    for (NOTEID id : ids)
        EXPECT_EQ(NOERROR, IDInsert(table, id, nullptr));
    return table;
}

// The document IDs of a user's unread marks ("none" without a list).
std::string UnreadOf(DBHANDLE db, const char *user) {
    DHANDLE table = NULLHANDLE;
    const STATUS status = VDBDbGetUnreadNoteTable(db, user, WORD(std::strlen(user)), FALSE, &table);
    if (status != NOERROR)
        return "<status " + std::to_string(status) + ">";
    if (table == NULLHANDLE)
        return "none";
    const std::string ids = IDs(table);
    IDDestroyTable(table);
    return ids;
}

std::string ObjectBytes(DBHANDLE db, DWORD object) {
    DHANDLE block = NULLHANDLE;
    const STATUS status = VDBDbReadObject(db, object, 0, 4, &block);
    if (status != NOERROR)
        return "<status " + std::to_string(status) + ">";
    std::string bytes(static_cast<const char *>(OSLockObject(block)), 4);
    OSUnlockObject(block);
    OSMemFree(block);
    return bytes;
}

// What the file holds, read by its administrator: the notes, an object's
// bytes, how many documents a folder holds and Ann's unread marks.
std::string FileState(const std::string &path, DWORD object, NOTEID folder) {
    DBHANDLE db = NULLHANDLE;
    if (OpenAs(path, kAdmin, &db) != NOERROR)
        return "<unopened>";
    std::ostringstream out;
    DWORD members = 0;
    out << NotesOnDisk(db) << "| " << ObjectBytes(db, object) << " | "
        << FolderDocCount(db, db, folder, 0, &members) << ':' << members << " | " << UnreadOf(db, kAnn);
    VDBDbClose(db);
    return out.str();
}

STATUS SearchIDs(DBHANDLE db, std::set<NOTEID> *ids) {
    TIMEDATE until{};
    return VDBSearch(
        db, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
        [](void *param, const SEARCH_MATCH *match, const ITEM_TABLE *) -> STATUS {
            static_cast<std::set<NOTEID> *>(param)->insert(match->NoteID);
            return NOERROR;
        },
        ids, &until);
}

STATUS FullTextIDs(DBHANDLE db, const char *query, std::set<NOTEID> *ids) {
    DHANDLE search = NULLHANDLE, results = NULLHANDLE;
    STATUS status = FTOpenSearch(&search);
    DWORD count = 0;
    if (status == NOERROR)
        status = FTSearch(db, &search, NULLHANDLE, query, 0, 0, NULLHANDLE, &count, nullptr, &results);
    if (status == NOERROR) {
        const auto *p = static_cast<const char *>(OSLockObject(results));
        for (DWORD i = 0; i < count; ++i) {
            NOTEID id;
            std::memcpy(&id, p + 8 + 4 * i, 4);
            ids->insert(id);
        }
        OSUnlockObject(results);
        OSMemFree(results);
    }
    if (search != NULLHANDLE)
        FTCloseSearch(search);
    return status;
}

STATUS ViewIDs(DBHANDLE db, NOTEID view, std::set<NOTEID> *ids) {
    HCOLLECTION coll = NULLHANDLE;
    STATUS status = VIXOpenCollection(db, db, view, 0, NULLHANDLE, &coll, nullptr, nullptr, nullptr, nullptr);
    if (status != NOERROR)
        return status;
    for (const auto &row : ReadAll(coll))
        ids->insert(row.id);
    return VIXCloseCollection(coll);
}

// Bob's document that names an object of four bytes, as an attachment
// does: writing the object is changing the document.
void StoreOther(DBHANDLE db, NOTEID *doc, DWORD *object) {
    ASSERT_EQ(NOERROR, VDBDbAllocObject(db, 4, 0, 0, object));
    DHANDLE block = NULLHANDLE;
    ASSERT_EQ(NOERROR, OSMemAlloc(0, 4, &block));
    std::memcpy(OSLockObject(block), "abcd", 4);
    OSUnlockObject(block);
    EXPECT_EQ(NOERROR, VDBDbWriteObject(db, *object, block, 0, 4));
    OSMemFree(block);
    Note note = Note::Create(db);
    EXPECT_EQ(NOERROR, AppendText(note, "Subject", "other"));
    EXPECT_EQ(NOERROR, AppendText(note, "Body", "apple other"));
    EXPECT_EQ(NOERROR, AppendValue(note, "DocAuthors", TextListValue({kBob}),
                                   ITEM_SUMMARY | ITEM_NAMES | ITEM_READWRITERS));
    OBJECT_DESCRIPTOR descriptor{1, *object};
    EXPECT_EQ(NOERROR,
              AppendValue(note, "Picture",
                          TypeWord(DATATYPE_OBJECT) +
                              std::string(reinterpret_cast<const char *>(&descriptor), sizeof descriptor)));
    EXPECT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    *doc = note.ID();
}

class AccessTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        path_ = Dir().File("acl.vdb");
        Db db(path_);
        own_ = StoreDoc(db, "own", {kAnn}, {});
        StoreOther(db, &other_, &object_);
        secret_ = StoreDoc(db, "secret", {kBob}, {kBob});
        ViewSpec spec;
        spec.columns = {{"Subject", "", 0, 0, 0}};
        view_ = StoreView(db, spec);
        ASSERT_EQ(NOERROR, FolderCreate(db, db, 0, NULLHANDLE, "Filed", 5, 0, 0, &folder_));
        ASSERT_EQ(NOERROR, FTIndex(db, FT_INDEX_AUTOOPTIONS, nullptr, nullptr));
    }

    std::string State() const { return FileState(path_, object_, folder_); }
    // The list: the owner and Admin managers, Ann an editor, Bob a reader.
    void StoreAnnEditorBobReader() {
        Db db(path_, false);
        ASSERT_EQ(NOERROR, StoreList(db, ACCLEVEL_NOACCESS,
                                     {{kOwner, ACCLEVEL_MANAGER, 0, {}},
                                      {kAdmin, ACCLEVEL_MANAGER, 0, {}},
                                      {kAnn, ACCLEVEL_EDITOR, 0, {}},
                                      {kBob, ACCLEVEL_READER, 0, {}}}));
    }

    std::string path_;
    NOTEID own_ = 0, other_ = 0, secret_ = 0, view_ = 0, folder_ = 0;
    DWORD object_ = 0;
};

// What a user at a level, with entry flags, may do; 1 allowed, 0 refused.
struct Row {
    WORD level;
    WORD flags;
    bool open, read, create, editOwn, editOther, design, list, deleteOther, deleteOwn;
};

const Row kRows[] = {
    // level                      flags                      open rd cr own oth des acl delO delOwn
    {ACCLEVEL_NOACCESS, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {ACCLEVEL_DEPOSITOR, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0},
    {ACCLEVEL_READER, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {ACCLEVEL_AUTHOR, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1},
    {ACCLEVEL_AUTHOR, ACL_ENTRY_NO_CREATE, 1, 1, 0, 1, 0, 0, 0, 0, 1},
    {ACCLEVEL_AUTHOR, ACL_ENTRY_NO_DELETE, 1, 1, 1, 1, 0, 0, 0, 0, 0},
    {ACCLEVEL_EDITOR, 0, 1, 1, 1, 1, 1, 0, 0, 1, 1},
    {ACCLEVEL_EDITOR, ACL_ENTRY_NO_DELETE, 1, 1, 1, 1, 1, 0, 0, 0, 0},
    {ACCLEVEL_DESIGNER, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1},
    {ACCLEVEL_DESIGNER, ACL_ENTRY_NO_DELETE | ACL_ENTRY_NO_CREATE, 1, 1, 1, 1, 1, 1, 0, 0, 0},
    {ACCLEVEL_MANAGER, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {ACCLEVEL_MANAGER, ACL_ENTRY_NO_DELETE, 1, 1, 1, 1, 1, 1, 1, 0, 0},
};

STATUS ChangeList(DBHANDLE db) {
    DHANDLE acl = NULLHANDLE;
    STATUS status = VDBDbReadACL(db, &acl);
    if (status != NOERROR)
        return status;
    status = ACLAddEntry(acl, "CN=Carl/O=Example", ACCLEVEL_READER, nullptr, 0);
    if (status == NOERROR)
        status = VDBDbStoreACL(db, acl, 0, 0);
    OSMemFree(acl);
    return status;
}

TEST_F(AccessTest, EachLevelAndFlagGetsWhatTheListGrantsAndARefusalChangesNothing) {
    for (const Row &row : kRows) {
        SCOPED_TRACE("level " + std::to_string(row.level) + " flags " + std::to_string(row.flags));
        // The list is the owner's to set: it manages the database.
        {
            Db db(path_, false);
            ASSERT_EQ(NOERROR, StoreList(db, ACCLEVEL_NOACCESS,
                                         {{kOwner, ACCLEVEL_MANAGER, 0, {}},
                                          {kAdmin, ACCLEVEL_MANAGER, 0, {}},
                                          {kAnn, row.level, row.flags, {}}}));
        }
        DBHANDLE db = NULLHANDLE;
        const STATUS opened = OpenAs(path_, kAnn, &db);
        EXPECT_EQ(opened, row.open ? NOERROR : ERR_NOACCESS);
        if (opened != NOERROR)
            continue;
        WORD level = 99, flags = 0;
        EXPECT_EQ(NOERROR, VDBDbAccessGet(db, &level, &flags));
        EXPECT_EQ(level, row.level);
        EXPECT_EQ(flags, row.flags);

        // Each operation: allowed ones succeed, refused ones answer the
        // access status and leave every note as it was.
        auto expect = [&](const char *what, bool allowed, const std::function<STATUS()> &op,
                          STATUS refused = ERR_NOACCESS) {
            const std::string before = State();
            ASSERT_NE(before.find(':'), std::string::npos) << "the file's notes cannot be listed";
            const STATUS status = op();
            EXPECT_EQ(status, allowed ? NOERROR : refused) << what;
            if (!allowed) {
                EXPECT_EQ(State(), before) << what;
            }
        };
        expect("read own", row.read, [&] {
            Note note;
            return note.Open(db, own_);
        });
        expect("create", row.create, [&] { return Create(db, NOTE_CLASS_DOCUMENT); });
        expect("edit own", row.editOwn, [&] { return Edit(db, own_); });
        expect("edit other", row.editOther, [&] { return Edit(db, other_); });
        expect("change design", row.design, [&] { return Create(db, NOTE_CLASS_FORM); });
        expect("change the list", row.list, [&] { return ChangeList(db); });
        expect("read a document for another reader", false, [&] {
            Note note;
            return note.Open(db, secret_);
        });

        // Lookups leave out what the user cannot read.
        std::set<NOTEID> found;
        EXPECT_EQ(NOERROR, SearchIDs(db, &found));
        EXPECT_EQ(found.count(own_), row.read ? 1u : 0u);
        EXPECT_EQ(found.count(secret_), 0u);
        found.clear();
        EXPECT_EQ(NOERROR, ViewIDs(db, view_, &found));
        EXPECT_EQ(found.count(own_), row.read ? 1u : 0u);
        EXPECT_EQ(found.count(secret_), 0u);
        found.clear();
        const STATUS ft = FullTextIDs(db, "apple", &found);
        EXPECT_EQ(ft, row.read ? NOERROR : ERR_FT_NO_MATCH);
        EXPECT_EQ(found.count(secret_), 0u);

        // Objects are written as the documents that name them are changed;
        // a new one is made as a document is. To one who reads no document
        // naming it, an object is not there.
        const STATUS untouched = row.read ? ERR_NOACCESS : ERR_OBJECT_NOT_FOUND;
        expect(
            "write another's object", row.editOther,
            [&] {
                DHANDLE block = NULLHANDLE;
                STATUS status = OSMemAlloc(0, 4, &block);
                if (status != NOERROR)
                    return status;
                std::memcpy(OSLockObject(block), "wxyz", 4);
                OSUnlockObject(block);
                status = VDBDbWriteObject(db, object_, block, 0, 4);
                OSMemFree(block);
                return status;
            },
            untouched);
        expect(
            "free another's object", row.editOther, [&] { return VDBDbFreeObject(db, object_); }, untouched);
        expect("make an object", row.create, [&] {
            DWORD made = 0;
            return VDBDbAllocObject(db, 4, 0, 0, &made);
        });
        // Unread marks are a reader's; they never tell of a hidden document.
        expect("keep unread marks", row.read, [&] {
            DHANDLE marks = NULLHANDLE;
            STATUS status = VDBDbGetUnreadNoteTable(db, kAnn, WORD(std::strlen(kAnn)), TRUE, &marks);
            if (status != NOERROR)
                return status;
            EXPECT_EQ(IDs(marks).find(std::to_string(secret_) + ' '), std::string::npos);
            DHANDLE none = TableOf({});
            status = VDBDbSetUnreadNoteTable(db, kAnn, WORD(std::strlen(kAnn)), TRUE, marks, none);
            IDDestroyTable(none);
            IDDestroyTable(marks);
            return status;
        });
        // A shared folder's documents are filed as every document is
        // changed; a hidden one is not there to file.
        expect("file into a shared folder", row.editOther, [&] {
            DHANDLE docs = TableOf({own_, secret_});
            const STATUS status = FolderDocAdd(db, db, folder_, docs, 0);
            IDDestroyTable(docs);
            DWORD members = 0;
            if (status == NOERROR && FolderDocCount(db, db, folder_, 0, &members) == NOERROR) {
                EXPECT_EQ(members, 1u);
            }
            return status;
        });
        expect("take out of a shared folder", row.editOther, [&] {
            DHANDLE docs = TableOf({own_});
            const STATUS status = FolderDocRemove(db, db, folder_, docs, 0);
            IDDestroyTable(docs);
            return status;
        });
        expect("empty a shared folder", row.editOther,
               [&] { return FolderDocRemoveAll(db, db, folder_, 0); });

        expect("delete other", row.deleteOther, [&] { return VDBNoteDelete(db, other_, 0); });
        expect("delete own", row.deleteOwn, [&] { return VDBNoteDelete(db, own_, 0); });
        VDBDbClose(db);
        // Put back what an allowed deletion or freeing removed, for the
        // next row.
        Db owner(path_, false);
        if (row.editOther)
            StoreOther(owner, &other_, &object_);
        if (row.deleteOwn)
            own_ = StoreDoc(owner, "own", {kAnn}, {});
        // A deleted document is no hit: the index reads the new one.
        ASSERT_EQ(NOERROR, FTIndex(owner, FT_INDEX_AUTOOPTIONS, nullptr, nullptr));
    }
}

TEST_F(AccessTest, AWholeCopyNeedsAReaderCarriesOnlyWhatItReadsAndKeepsTheList) {
    // Copies by path are made as the process's identity: the rows set its
    // level, the administrator keeps managing the file.
    int n = 0;
    for (const Row &row : kRows) {
        SCOPED_TRACE("level " + std::to_string(row.level) + " flags " + std::to_string(row.flags));
        {
            DBHANDLE admin = NULLHANDLE;
            ASSERT_EQ(NOERROR, OpenAs(path_, kAdmin, &admin));
            EXPECT_EQ(NOERROR,
                      StoreList(admin, ACCLEVEL_NOACCESS,
                                {{kAdmin, ACCLEVEL_MANAGER, 0, {}}, {kOwner, row.level, row.flags, {}}}));
            VDBDbClose(admin);
        }
        const std::string target = "copy" + std::to_string(++n) + ".vdb";
        const std::string before = State();
        DBHANDLE copy = NULLHANDLE;
        const STATUS status =
            VDBDbCreateAndCopy("acl.vdb", target.c_str(), NOTE_CLASS_ALL, 0, DBCOPY_NO_FULLTEXT, &copy);
        EXPECT_EQ(State(), before);
        if (!row.read) {
            EXPECT_EQ(status, ERR_NOACCESS);
            EXPECT_FALSE(fs::exists(Dir().File(target)));
            continue;
        }
        ASSERT_EQ(status, NOERROR);
        WORD level = 0, flags = 0;
        EXPECT_EQ(NOERROR, VDBDbAccessGet(copy, &level, &flags));
        EXPECT_EQ(level, row.level);
        EXPECT_EQ(flags, row.flags);
        VDBDbClose(copy);
        // The document hidden from the copying identity stays behind.
        DBHANDLE admin = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(Dir().File(target), kAdmin, &admin));
        WORD noteClass = 0;
        EXPECT_EQ(NOERROR, VDBDbGetNoteInfo(admin, own_, nullptr, nullptr, &noteClass));
        EXPECT_EQ(ERR_NOTE_NOT_FOUND, VDBDbGetNoteInfo(admin, secret_, nullptr, nullptr, &noteClass));
        VDBDbClose(admin);
    }
}

TEST_F(AccessTest, ReadersItemsHideADocumentFromEveryoneTheyDoNotNameManagersIncluded) {
    Db db(path_, false);
    // The secret document names Bob only: its author's own store made it,
    // and now even the manager who made it cannot see it.
    Note note;
    EXPECT_EQ(ERR_NOACCESS, note.Open(db, secret_));
    DBHANDLE bob = NULLHANDLE;
    ASSERT_EQ(NOERROR, OpenAs(path_, kBob, &bob));
    EXPECT_EQ(NOERROR, note.Open(bob, secret_));
    note.Close();
    std::set<NOTEID> found;
    EXPECT_EQ(NOERROR, ViewIDs(bob, view_, &found));
    EXPECT_EQ(found.count(secret_), 1u);
    VDBDbClose(bob);
}

// A user whom a readers item hides a document from gets a list of rows of
// their own per handle, but every handle of the index shares one reading
// of its rows, as a manager's handles do, instead of reading and holding
// every row again.
TEST_F(AccessTest, HandlesOfAUserReadersItemsHideFromShareOneReadingOfTheRows) {
    Db db(path_, false);
    std::set<NOTEID> seen;
    ASSERT_EQ(NOERROR, ViewIDs(db, view_, &seen)); // the index built
    EXPECT_EQ(seen, (std::set<NOTEID>{own_, other_}));
    const size_t before = folio::collection::LiveRowStores();
    std::vector<HCOLLECTION> handles(20);
    for (HCOLLECTION &h : handles)
        ASSERT_EQ(NOERROR,
                  VIXOpenCollection(db, db, view_, 0, NULLHANDLE, &h, nullptr, nullptr, nullptr, nullptr));
    EXPECT_LE(folio::collection::LiveRowStores(), before + 1);
    for (HCOLLECTION h : handles) {
        std::set<NOTEID> ids;
        for (const auto &row : ReadAll(h))
            ids.insert(row.id);
        EXPECT_EQ(ids, seen);
        ASSERT_EQ(NOERROR, VIXCloseCollection(h));
    }
    EXPECT_EQ(folio::collection::LiveRowStores(), before);
}

// Sets the document's readers item, through the handle given.
STATUS SetReaders(DBHANDLE db, NOTEID id, const std::vector<std::string> &readers) {
    Note note;
    STATUS status = note.Open(db, id);
    if (status == NOERROR)
        status = VDBItemDelete(note, "DocReaders", 10);
    if (status == NOERROR)
        status =
            AppendValue(note, "DocReaders", TextListValue(readers), ITEM_SUMMARY | ITEM_NAMES | ITEM_READERS);
    return status == NOERROR ? VDBNoteUpdate(note, 0) : status;
}

STATUS OpenStatus(DBHANDLE db, NOTEID id) {
    Note note;
    return note.Open(db, id);
}

// A user refused a document is answered from what the handle remembers of
// the refusal; every later change of the document's readers, made through
// any handle, decides the next open as the stored document stands then.
TEST_F(AccessTest, ARefusedOpenFollowsEveryLaterChangeOfTheReaders) {
    DBHANDLE ann = NULLHANDLE, bob = NULLHANDLE;
    ASSERT_EQ(NOERROR, OpenAs(path_, kAnn, &ann));
    ASSERT_EQ(NOERROR, OpenAs(path_, kBob, &bob));
    EXPECT_EQ(ERR_NOACCESS, OpenStatus(ann, secret_));
    EXPECT_EQ(ERR_NOACCESS, OpenStatus(ann, secret_));
    EXPECT_EQ(NOERROR, OpenStatus(ann, own_));

    // Through another handle, then through the user's own.
    ASSERT_EQ(NOERROR, SetReaders(bob, secret_, {kBob, kAnn}));
    EXPECT_EQ(NOERROR, OpenStatus(ann, secret_));
    ASSERT_EQ(NOERROR, SetReaders(ann, secret_, {kBob}));
    EXPECT_EQ(ERR_NOACCESS, OpenStatus(ann, secret_));

    // A new document, and one the user may not read made readable again
    // after many other changes (the remembered set is made anew).
    const NOTEID fresh = StoreDoc(bob, "fresh", {}, {kBob});
    EXPECT_EQ(ERR_NOACCESS, OpenStatus(ann, fresh));
    for (int i = 0; i < 300; ++i)
        StoreDoc(bob, "more " + std::to_string(i), {},
                 i % 2 ? std::vector<std::string>{kBob} : std::vector<std::string>{});
    ASSERT_EQ(NOERROR, SetReaders(bob, fresh, {"*/O=Example"}));
    EXPECT_EQ(NOERROR, OpenStatus(ann, fresh));
    EXPECT_EQ(ERR_NOACCESS, OpenStatus(ann, secret_));

    // A deleted document answers as deleted, whoever it hid from.
    ASSERT_EQ(NOERROR, VDBNoteDelete(bob, secret_, 0));
    EXPECT_EQ(OpenStatus(bob, secret_), OpenStatus(ann, secret_));
    VDBDbClose(ann);
    VDBDbClose(bob);
}

// A folder holding a document hidden from the user counts and empties as
// the user sees it; the hidden document stays filed for those it names.
TEST_F(AccessTest, AFolderCountsAndEmptiesOnlyTheDocumentsTheUserMayRead) {
    {
        Db db(path_, false);
        ASSERT_EQ(NOERROR, StoreList(db, ACCLEVEL_NOACCESS,
                                     {{kOwner, ACCLEVEL_MANAGER, 0, {}},
                                      {kAnn, ACCLEVEL_EDITOR, 0, {}},
                                      {kBob, ACCLEVEL_EDITOR, 0, {}}}));
    }
    DBHANDLE ann = NULLHANDLE, bob = NULLHANDLE;
    ASSERT_EQ(NOERROR, OpenAs(path_, kAnn, &ann));
    ASSERT_EQ(NOERROR, OpenAs(path_, kBob, &bob));
    DHANDLE docs = TableOf({own_, secret_});
    ASSERT_EQ(NOERROR, FolderDocAdd(bob, bob, folder_, docs, 0));
    IDDestroyTable(docs);
    auto count = [&](DBHANDLE db) {
        DWORD members = 99;
        EXPECT_EQ(NOERROR, FolderDocCount(db, db, folder_, 0, &members));
        return members;
    };
    EXPECT_EQ(count(bob), 2u);
    EXPECT_EQ(count(ann), 1u);

    EXPECT_EQ(NOERROR, FolderDocRemoveAll(ann, ann, folder_, 0));
    EXPECT_EQ(count(ann), 0u);
    EXPECT_EQ(count(bob), 1u);
    std::set<NOTEID> filed;
    EXPECT_EQ(NOERROR, ViewIDs(bob, folder_, &filed));
    EXPECT_EQ(filed, std::set<NOTEID>{secret_});

    // One who sees everything empties it all.
    EXPECT_EQ(NOERROR, FolderDocRemoveAll(bob, bob, folder_, 0));
    EXPECT_EQ(count(bob), 0u);
    VDBDbClose(ann);
    VDBDbClose(bob);
}

// Unread marks are their user's: another user's are read, changed or
// started only by a manager.
TEST_F(AccessTest, OnlyItsUserOrAManagerChangesAUsersUnreadMarks) {
    ASSERT_NO_FATAL_FAILURE(StoreAnnEditorBobReader());
    DBHANDLE ann = NULLHANDLE, bob = NULLHANDLE, admin = NULLHANDLE;
    ASSERT_EQ(NOERROR, OpenAs(path_, kAnn, &ann));
    ASSERT_EQ(NOERROR, OpenAs(path_, kBob, &bob));
    ASSERT_EQ(NOERROR, OpenAs(path_, kAdmin, &admin));
    const WORD bobLength = WORD(std::strlen(kBob));

    // Nobody but Bob or a manager starts Bob's list.
    DHANDLE marks = NULLHANDLE;
    EXPECT_EQ(ERR_NOACCESS, VDBDbGetUnreadNoteTable(ann, kBob, bobLength, TRUE, &marks));
    EXPECT_EQ(marks, NULLHANDLE);
    EXPECT_EQ(UnreadOf(admin, kBob), "none");
    ASSERT_EQ(NOERROR, VDBDbGetUnreadNoteTable(bob, kBob, bobLength, TRUE, &marks));
    ASSERT_NE(marks, NULLHANDLE);
    IDDestroyTable(marks);
    const std::string bobs = UnreadOf(admin, kBob);
    ASSERT_NE(bobs.find(std::to_string(own_) + ' '), std::string::npos);

    // Reading them is no other reader's, nor changing them.
    EXPECT_EQ(UnreadOf(ann, kBob), "<status " + std::to_string(ERR_NOACCESS) + ">");
    marks = NULLHANDLE;
    EXPECT_EQ(ERR_NOACCESS, VDBDbGetUnreadNoteTable(ann, kBob, bobLength, FALSE, &marks));
    EXPECT_EQ(marks, NULLHANDLE);
    EXPECT_EQ(NOERROR, VDBDbGetUnreadNoteTable(admin, kBob, bobLength, FALSE, &marks));
    DHANDLE none = TableOf({});
    EXPECT_EQ(ERR_NOACCESS, VDBDbSetUnreadNoteTable(ann, kBob, bobLength, TRUE, marks, none));
    EXPECT_EQ(UnreadOf(admin, kBob), bobs);

    // Ann's own, and Bob's by a manager.
    DHANDLE annMarks = NULLHANDLE;
    EXPECT_EQ(NOERROR, VDBDbGetUnreadNoteTable(ann, kAnn, WORD(std::strlen(kAnn)), TRUE, &annMarks));
    EXPECT_EQ(NOERROR, VDBDbSetUnreadNoteTable(ann, kAnn, WORD(std::strlen(kAnn)), TRUE, annMarks, none));
    EXPECT_EQ(UnreadOf(admin, kAnn), "");
    // (What the previous table did not hold, the secret the manager cannot
    // see, stays as it was.)
    EXPECT_EQ(NOERROR, VDBDbSetUnreadNoteTable(admin, kBob, bobLength, TRUE, marks, none));
    EXPECT_EQ(UnreadOf(bob, kBob), std::to_string(secret_) + ' ');
    IDDestroyTable(none);
    IDDestroyTable(annMarks);
    IDDestroyTable(marks);
    VDBDbClose(ann);
    VDBDbClose(bob);
    VDBDbClose(admin);
}

TEST_F(AccessTest, GroupsWildcardsAndRolesGiveAccessAndNameReaders) {
    // "names.vdb" holds "Staff" (Ann) inside "Everyone": Ann reaches the
    // outer group's entry.
    {
        Db names(Dir().File("names.vdb"));
        StoreDocument(names, {{"Form", "Group"}, {"ListName", "Staff"}, {"Members", kAnn}});
        StoreDocument(names, {{"Form", "Group"}, {"ListName", "Everyone"}, {"Members", "Staff"}});
    }
    Db db(path_, false);
    const NOTEID sales = StoreDoc(db, "sales", {}, {"[Sales]"});
    const NOTEID staff = StoreDoc(db, "staff", {}, {"Staff"});
    ASSERT_EQ(NOERROR, StoreList(db, ACCLEVEL_NOACCESS,
                                 {{kOwner, ACCLEVEL_MANAGER, 0, {}},
                                  {"Everyone", ACCLEVEL_EDITOR, 0, {5}},
                                  {"*/O=Example", ACCLEVEL_READER, 0, {}}},
                                 {{5, "Sales"}}));
    struct Case {
        const char *user;
        WORD level;
        bool readsSales, readsStaff;
    } cases[] = {
        {kAnn, ACCLEVEL_EDITOR, true, true},
        {kBob, ACCLEVEL_READER, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        DBHANDLE as = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(path_, c.user, &as));
        WORD level = 0;
        EXPECT_EQ(NOERROR, VDBDbAccessGet(as, &level, nullptr));
        EXPECT_EQ(level, c.level);
        Note note;
        EXPECT_EQ(note.Open(as, sales), c.readsSales ? NOERROR : ERR_NOACCESS);
        EXPECT_EQ(note.Open(as, staff), c.readsStaff ? NOERROR : ERR_NOACCESS);
        note.Close();
        VDBDbClose(as);
    }
    // Someone of another organisation matches no entry: the default one.
    DBHANDLE stranger = NULLHANDLE;
    EXPECT_EQ(ERR_NOACCESS, OpenAs(path_, "CN=Eve/O=Elsewhere", &stranger));
}

TEST_F(AccessTest, ReplicationCarriesNothingTheReplicatingIdentityCannotRead) {
    fs::create_directory(Dir().File("sub"));
    DBHANDLE copy = NULLHANDLE;
    {
        Db a(Dir().File("a.vdb"));
        ASSERT_EQ(VDBDbCreateAndCopy("a.vdb", "sub/b.vdb", NOTE_CLASS_ALL, 0, DBCOPY_REPLICA, &copy),
                  NOERROR);
        VDBDbClose(copy);
        StoreDoc(a, "public", {}, {});
        StoreDoc(a, "hidden", {}, {kBob});
        StoreDoc(a, "named", {}, {kOwner});
    }
    REPLSERVSTATS stats{};
    ASSERT_EQ(NOERROR, ReplicateWithServerExt(nullptr, "", REPL_OPTION_DEFAULT, 0, nullptr, nullptr, &stats));
    Db b(Dir().File("sub/b.vdb"), false);
    std::set<std::string> subjects;
    TIMEDATE since{}, until{};
    TimeConstant(TIMEDATE_WILDCARD_STAMP, &since);
    DHANDLE table = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBDbGetModifiedNoteTable(b, NOTE_CLASS_DOCUMENT, since, &until, &table));
    DWORD id = 0;
    for (BOOL more = IDScan(table, TRUE, &id); more; more = IDScan(table, FALSE, &id)) {
        Note note;
        if (note.Open(b, id) == NOERROR)
            subjects.insert(Value(note, "Subject").substr(2));
    }
    IDDestroyTable(table);
    // b has no list, so nobody governs it: it takes in only what a user
    // no list names reads in a, not the document named for the identity.
    EXPECT_EQ(subjects, (std::set<std::string>{"public"}));
}

TEST_F(AccessTest, ANewListTakesEffectOnHandlesAlreadyOpen) {
    DBHANDLE ann = NULLHANDLE;
    ASSERT_EQ(NOERROR, OpenAs(path_, kAnn, &ann)); // no list yet: every opener manages
    {
        Db db(path_, false);
        ASSERT_EQ(NOERROR, StoreList(db, ACCLEVEL_READER, {{kOwner, ACCLEVEL_MANAGER, 0, {}}}));
    }
    EXPECT_EQ(ERR_NOACCESS, Edit(ann, own_));
    WORD level = 0;
    EXPECT_EQ(NOERROR, VDBDbAccessGet(ann, &level, nullptr));
    EXPECT_EQ(level, ACCLEVEL_READER);
    VDBDbClose(ann);
}

// An object its maker made before the list shut her out is hers no more: a
// handle whose user now has no access writes and frees nothing, and is
// answered as for an object that is not there.
TEST_F(AccessTest, AMakerShutOutSinceTheHandleOpenedTouchesNoObject) {
    DBHANDLE ann = NULLHANDLE;
    ASSERT_EQ(NOERROR, OpenAs(path_, kAnn, &ann)); // no list yet: every opener manages
    DWORD made = 0;
    ASSERT_EQ(NOERROR, VDBDbAllocObject(ann, 4, 0, 0, &made));
    {
        Db db(path_, false);
        ASSERT_EQ(NOERROR, StoreList(db, ACCLEVEL_NOACCESS, {{kOwner, ACCLEVEL_MANAGER, 0, {}}}));
    }
    DHANDLE block = NULLHANDLE;
    ASSERT_EQ(NOERROR, OSMemAlloc(0, 4, &block));
    std::memcpy(OSLockObject(block), "abcd", 4);
    OSUnlockObject(block);
    EXPECT_EQ(ERR_OBJECT_NOT_FOUND, VDBDbWriteObject(ann, made, block, 0, 4));
    EXPECT_EQ(ERR_OBJECT_NOT_FOUND, VDBDbFreeObject(ann, made));
    OSMemFree(block);
    VDBDbClose(ann);
}

// A large value appended to be written ahead reaches the database's
// object file only for a user who may add to the file: a reader's stays in
// memory, and its store is refused as any other.
TEST_F(AccessTest, OnlyAUserWhoMayAddToTheFileWritesAValueAhead) {
    ASSERT_NO_FATAL_FAILURE(StoreAnnEditorBobReader());
    std::string value = TypeWord(DATATYPE_COMPOSITE) + std::string(40000, 'v');
    auto objectBytes = [&] {
        std::error_code error;
        const auto size = fs::file_size(path_ + "-objects", error);
        return error ? uintmax_t(0) : size;
    };
    for (const auto &[user, writes] : {std::pair<const char *, bool>{kAnn, true}, {kBob, false}}) {
        SCOPED_TRACE(user);
        DBHANDLE db = NULLHANDLE;
        ASSERT_EQ(NOERROR, OpenAs(path_, user, &db));
        NOTEHANDLE note = NULLHANDLE;
        ASSERT_EQ(NOERROR, VDBNoteCreate(db, &note));
        const uintmax_t before = objectBytes();
        const DHANDLE block = Block(value);
        ASSERT_EQ(NOERROR,
                  VDBItemAppendWrittenAhead(note, 0, "Body", 4, Bid(block), DWORD(value.size()), nullptr));
        EXPECT_EQ(objectBytes() > before, writes);
        EXPECT_EQ(VDBNoteUpdate(note, 0), writes ? NOERROR : ERR_NOACCESS);
        VDBNoteClose(note);
        VDBDbClose(db);
    }
}

} // namespace
