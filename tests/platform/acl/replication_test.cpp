// Replication under access control: a list-less replica of a database,
// made by a copy or by taking the real database's replica ID, is managed
// by whoever made it, but what its changes do to the real database on the
// next exchange is only what the real database's list lets the replicating
// identity (the process's) do there; a list note that does not parse is
// never stored; a list that asks to be the same on every replica keeps
// list-less replicas from being made or replicated with; and what travels
// from the real database is still only what the identity may read there.
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "../storage/storage_fixture.h"
#include "folio/acl.h"
#include "folio/time.h"

namespace {

using namespace storagetest;

const char kOwner[] = "CN=Test User/O=Example"; // the process's identity: it replicates
const char kAdmin[] = "CN=Admin/O=Example";     // manages the real database in every list
const char kReal[] = "real.vdb";
const char kReplica[] = "sub/replica.vdb";

// Stores a list in which the administrator manages the database and the
// process's identity has the level given.
STATUS StoreList(DBHANDLE db, WORD level, WORD defaultLevel = ACCLEVEL_NOACCESS, DWORD listFlags = 0) {
    DHANDLE acl = NULLHANDLE;
    STATUS status = VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, kAdmin, defaultLevel, &acl);
    if (status == NOERROR)
        status = ACLAddEntry(acl, kOwner, level, nullptr, 0);
    if (status == NOERROR)
        status = ACLSetFlags(acl, listFlags);
    if (status == NOERROR)
        status = VDBDbStoreACL(db, acl, 0, 0);
    if (acl != NULLHANDLE)
        OSMemFree(acl);
    return status;
}

// A handle opened as another user (0 when refused), closed at the end.
class OpenedAs {
public:
    OpenedAs(const std::string &path, const char *user) {
        DHANDLE names = NULLHANDLE;
        status_ = VDBBuildNamesList(user, 0, &names);
        if (status_ == NOERROR) {
            status_ = VDBDbOpenExtended(path.c_str(), 0, names, nullptr, &handle_, nullptr, nullptr);
            OSMemFree(names);
        }
    }
    ~OpenedAs() {
        if (handle_ != NULLHANDLE)
            VDBDbClose(handle_);
    }
    OpenedAs(const OpenedAs &) = delete;
    OpenedAs &operator=(const OpenedAs &) = delete;
    STATUS Status() const { return status_; }
    operator DBHANDLE() const { return handle_; }

private:
    STATUS status_ = NOERROR;
    DBHANDLE handle_ = NULLHANDLE;
};

// The stored list as text: its flags, then each entry's level and name.
std::string ListText(DBHANDLE db) {
    DHANDLE acl = NULLHANDLE;
    STATUS status = VDBDbReadACL(db, &acl);
    if (status != NOERROR)
        return "<status " + std::to_string(status) + ">";
    DWORD flags = 0;
    ACLGetFlags(acl, &flags);
    std::string text = std::to_string(flags);
    ACLEnumEntries(
        acl,
        [](void *param, char *name, WORD level, ACL_PRIVILEGES *, WORD) {
            *static_cast<std::string *>(param) += " " + std::to_string(level) + ":" + name;
        },
        &text);
    OSMemFree(acl);
    return text;
}

ORIGINATORID OidOf(DBHANDLE db, NOTEID id) {
    ORIGINATORID oid{};
    EXPECT_EQ(NOERROR, VDBDbGetNoteInfo(db, id, &oid, nullptr, nullptr));
    return oid;
}

// Stores a document of the body, with an authors or readers item (the flag)
// naming someone when one is given; answers its version.
ORIGINATORID StoreDoc(DBHANDLE db, const std::string &body, WORD namesFlag = 0, const char *name = "") {
    Note note = Note::Create(db);
    EXPECT_EQ(NOERROR, AppendText(note, "Body", body));
    if (namesFlag != 0) {
        EXPECT_EQ(NOERROR, AppendText(note, namesFlag == ITEM_READERS ? "DocReaders" : "DocAuthors", name,
                                      ITEM_SUMMARY | ITEM_NAMES | namesFlag));
    }
    EXPECT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    // Read from the handle: a document its storer may not read is absent
    // to the database's own lookups.
    ORIGINATORID oid{};
    EXPECT_EQ(NOERROR, VDBNoteGetInfo(note, NOTE_INFO_OID, &oid));
    return oid;
}

// The "Body" text of the note of the UNID, "<deleted>" for a stub and
// "<none>" when the database holds no note of it.
std::string BodyOf(DBHANDLE db, const ORIGINATORID &oid) {
    const UNIVERSALNOTEID unid{oid.File, oid.Note};
    NOTEID id = 0;
    const STATUS status = VDBDbGetNoteInfoByUNID(db, &unid, &id, nullptr, nullptr, nullptr);
    if (status != NOERROR)
        return status == ERR_NOTE_DELETED ? "<deleted>" : "<none>";
    Note note;
    if (const STATUS opened = note.Open(db, id))
        return "<status " + std::to_string(opened) + ">";
    const std::string value = Value(note, "Body");
    return value.size() >= 2 ? value.substr(2) : "";
}

// The live notes of the database with their versions and classes.
std::string Notes(DBHANDLE db) {
    TIMEDATE since{}, until{};
    TimeConstant(TIMEDATE_WILDCARD_STAMP, &since);
    DHANDLE table = NULLHANDLE;
    if (VDBDbGetModifiedNoteTable(db, NOTE_CLASS_ALL, since, &until, &table) != NOERROR)
        return "<unreadable>";
    std::string text;
    for (DWORD id : TableIDs(table)) {
        ORIGINATORID oid{};
        WORD noteClass = 0;
        VDBDbGetNoteInfo(db, id, &oid, nullptr, &noteClass);
        text +=
            std::to_string(id) + ":" + std::to_string(oid.Sequence) + ":" + std::to_string(noteClass) + " ";
    }
    OSMemFree(table);
    return text;
}

// Writes a newer version of the note of the UNID into db: through the note
// db holds, else as a new note given that UNID (as anyone may who knows it).
// Answers the version's note ID.
NOTEID WriteVersion(DBHANDLE db, const ORIGINATORID &oid, const std::string &body) {
    const UNIVERSALNOTEID unid{oid.File, oid.Note};
    NOTEID id = 0;
    NOTEHANDLE handle = NULLHANDLE;
    if (VDBDbGetNoteInfoByUNID(db, &unid, &id, nullptr, nullptr, nullptr) == NOERROR) {
        EXPECT_EQ(NOERROR, VDBNoteOpen(db, id, 0, &handle));
    } else {
        EXPECT_EQ(NOERROR, VDBNoteCreate(db, &handle));
        EXPECT_EQ(NOERROR, VDBNoteSetInfo(handle, NOTE_INFO_OID, &oid));
    }
    Note note(handle);
    VDBItemDelete(note, "Body", 4);
    EXPECT_EQ(NOERROR, AppendText(note, "Body", body));
    EXPECT_EQ(NOERROR, VDBNoteUpdate(note, 0));
    return note.ID();
}

// Stores into db, in the place of the real database's list note (its UNID,
// a newer version), a copy of db's own list note; answers its ID in db.
void ForgeList(DBHANDLE db, const ORIGINATORID &realList, NOTEID *forgedID = nullptr) {
    NOTEID own = 0;
    ASSERT_EQ(NOERROR, VDBDbGetSpecialNoteID(db, NOTE_CLASS_ACL, &own));
    Note list;
    ASSERT_EQ(NOERROR, list.Open(db, own));
    NOTEHANDLE handle = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBNoteCopy(list, &handle));
    Note forged(handle);
    ASSERT_EQ(NOERROR, VDBNoteSetInfo(forged, NOTE_INFO_ID, nullptr));
    ASSERT_EQ(NOERROR, VDBNoteSetInfo(forged, NOTE_INFO_OID, &realList));
    ASSERT_EQ(NOERROR, VDBNoteUpdate(forged, 0));
    if (forgedID != nullptr)
        *forgedID = forged.ID();
}

// Receives into the real database from its replicas.
STATUS ReceiveIntoReal(REPLSERVSTATS *stats) {
    const std::string list = std::string(kReal) + '\0';
    return ReplicateWithServerExt(nullptr, "", REPL_OPTION_DEFAULT & ~REPL_OPTION_SEND, 1, list.data(),
                                  nullptr, stats);
}

enum class Made { kByCopy, kByReplicaID };

// What a level lets the replicating identity do in the real database:
// change any document, change one whose authors item names it, create a
// document, delete one, create design, change the list.
struct Level {
    const char *name;
    WORD level;
    bool editAny, editOwn, create, remove, design, list;
};

const Level kLevels[] = {
    {"Manager", ACCLEVEL_MANAGER, true, true, true, true, true, true},
    {"Designer", ACCLEVEL_DESIGNER, true, true, true, true, true, false},
    {"Editor", ACCLEVEL_EDITOR, true, true, true, true, false, false},
    {"Author", ACCLEVEL_AUTHOR, false, true, true, false, false, false},
    {"Reader", ACCLEVEL_READER, false, false, false, false, false, false},
    {"Depositor", ACCLEVEL_DEPOSITOR, false, false, true, false, false, false},
    {"NoAccess", ACCLEVEL_NOACCESS, false, false, false, false, false, false},
};

void PrintTo(Made made, std::ostream *out) {
    *out << (made == Made::kByCopy ? "by copy" : "by replica ID");
}
void PrintTo(const Level &level, std::ostream *out) {
    *out << level.name;
}

class ReplicationAccessTest : public StorageTest {
protected:
    // The real database: documents anyone, the identity and the
    // administrator alone may change, one to delete; a list in which the
    // identity manages it, as it does when it makes its replica.
    void MakeReal() {
        Db real(kReal);
        shared_ = StoreDoc(real, "shared");
        own_ = StoreDoc(real, "own", ITEM_READWRITERS, kOwner);
        hidden_ = StoreDoc(real, "hidden", ITEM_READERS, kAdmin);
        doomed_ = StoreDoc(real, "doomed");
        ASSERT_EQ(NOERROR, StoreList(real, ACCLEVEL_MANAGER));
    }

    // A replica without a list, by a copy that leaves the list out or as a
    // new database given the real database's replica ID.
    void MakeReplica(Made made) {
        fs::create_directory(Dir().File("sub"));
        if (made == Made::kByCopy) {
            DBHANDLE copy = NULLHANDLE;
            ASSERT_EQ(NOERROR,
                      VDBDbCreateAndCopy(kReal, kReplica, NOTE_CLASS_ALL, 0,
                                         DBCOPY_REPLICA | DBCOPY_NO_ACL | DBCOPY_NO_FULLTEXT, &copy));
            VDBDbClose(copy);
            return;
        }
        Db real(kReal, false), replica(kReplica);
        DBREPLICAINFO realInfo{}, info{};
        ASSERT_EQ(NOERROR, VDBDbReplicaInfoGet(real, &realInfo));
        ASSERT_EQ(NOERROR, VDBDbReplicaInfoGet(replica, &info));
        info.ID = realInfo.ID;
        ASSERT_EQ(NOERROR, VDBDbReplicaInfoSet(replica, &info));
    }

    // The identity's own list in its replica (it manages it, the
    // administrator too): a replica without a list is governed by nobody,
    // and takes and gives only what the real list grants a user it does not
    // name.
    void ListReplica() {
        Db replica(kReplica, false);
        ASSERT_EQ(NOERROR, StoreList(replica, ACCLEVEL_MANAGER));
    }

    // The real database's list, set by its administrator.
    void SetRealList(WORD level) {
        OpenedAs admin(Dir().File(kReal), kAdmin);
        ASSERT_EQ(NOERROR, admin.Status());
        ASSERT_EQ(NOERROR, StoreList(admin, level));
        NOTEID list = 0;
        ASSERT_EQ(NOERROR, VDBDbGetSpecialNoteID(admin, NOTE_CLASS_ACL, &list));
        list_ = OidOf(admin, list);
    }

    ORIGINATORID shared_{}, own_{}, hidden_{}, doomed_{}, list_{};
};

class ReceivedChangesTest : public ReplicationAccessTest,
                            public ::testing::WithParamInterface<std::tuple<Made, Level>> {};

TEST_P(ReceivedChangesTest, TheRealDatabaseTakesOnlyWhatItsListGrants) {
    const auto [made, level] = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeReal());
    ASSERT_NO_FATAL_FAILURE(MakeReplica(made));
    ASSERT_NO_FATAL_FAILURE(SetRealList(level.level));

    // The identity manages its list-less replica and changes it freely,
    // down to a list of its own that it then puts in the real list's place.
    ORIGINATORID fresh{}, form{};
    {
        Db replica(kReplica, false);
        WriteVersion(replica, shared_, "shared, changed");
        WriteVersion(replica, own_, "own, changed");
        WriteVersion(replica, hidden_, "hidden, changed");
        ASSERT_EQ(NOERROR, VDBNoteDelete(replica, WriteVersion(replica, doomed_, "doomed"), 0));
        fresh = StoreDoc(replica, "fresh");
        form = OidOf(replica, StoreDocument(replica, {{"$TITLE", "Form"}}, NOTE_CLASS_FORM));
        ASSERT_EQ(NOERROR, StoreList(replica, ACCLEVEL_MANAGER, ACCLEVEL_EDITOR));
        ASSERT_NO_FATAL_FAILURE(ForgeList(replica, list_));
    }
    OpenedAs admin(Dir().File(kReal), kAdmin);
    ASSERT_EQ(NOERROR, admin.Status());
    const std::string listBefore = ListText(admin), notesBefore = Notes(admin);

    REPLSERVSTATS stats{};
    ASSERT_EQ(NOERROR, ReceiveIntoReal(&stats));

    // Six notes came: three changed documents (one of them hidden from the
    // identity in the real database, never taken), a deletion, a new
    // document and a form. The replica's own list is another note than the
    // real list, and the rewritten copy of the real list governs nothing in
    // the replica: both stay there.
    const int notes = level.editAny + level.editOwn + level.remove + level.create + level.design;
    const int allowed = notes;
    // A replica made by replica ID never held the real database's
    // documents: its versions of them were made apart, and each that is
    // taken leaves the real database's own version kept as a conflict
    // response (which the levels that take them may create).
    const int kept = made == Made::kByReplicaID ? level.editAny + level.editOwn + level.remove : 0;
    // A real database the identity may not open is no part of its run.
    const bool opens = level.level > ACCLEVEL_NOACCESS;
    EXPECT_EQ(stats.Received.TotalFiles, opens ? 1u : 0u);
    EXPECT_EQ(stats.Received.FilesCompleted, opens ? 1u : 0u);
    EXPECT_EQ(stats.Received.Successful, DWORD(allowed + kept));
    EXPECT_EQ(stats.Received.Failed, opens ? DWORD(6 - notes) : 0u);
    EXPECT_EQ(stats.LastError, opens ? ERR_NOACCESS : 0u);

    EXPECT_EQ(BodyOf(admin, shared_), level.editAny ? "shared, changed" : "shared");
    EXPECT_EQ(BodyOf(admin, own_), level.editOwn ? "own, changed" : "own");
    EXPECT_EQ(BodyOf(admin, hidden_), "hidden");
    EXPECT_EQ(BodyOf(admin, doomed_), level.remove ? "<deleted>" : "doomed");
    EXPECT_EQ(BodyOf(admin, fresh), level.create ? "fresh" : "<none>");
    EXPECT_EQ(BodyOf(admin, form) != "<none>", level.design);
    EXPECT_EQ(ListText(admin), listBefore);
    if (allowed == 0) {
        EXPECT_EQ(Notes(admin), notesBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ReceivedChangesTest,
                         ::testing::Combine(::testing::Values(Made::kByCopy, Made::kByReplicaID),
                                            ::testing::ValuesIn(kLevels)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param) == Made::kByCopy ? "Copy"
                                                                                         : "ReplicaID") +
                                    std::get<1>(info.param).name;
                         });

// A document that comes back as design is a design change: an editor's
// replica cannot turn the real database's documents into forms.
TEST_F(ReplicationAccessTest, ADocumentComesBackAsDesignOnlyForADesigner) {
    ASSERT_NO_FATAL_FAILURE(MakeReal());
    ASSERT_NO_FATAL_FAILURE(MakeReplica(Made::kByCopy));
    ASSERT_NO_FATAL_FAILURE(ListReplica());
    for (const WORD level : {ACCLEVEL_EDITOR, ACCLEVEL_DESIGNER}) {
        SCOPED_TRACE(level);
        ASSERT_NO_FATAL_FAILURE(SetRealList(level));
        {
            Db replica(kReplica, false);
            const NOTEID id = WriteVersion(replica, shared_, "shared, as a form");
            Note note;
            ASSERT_EQ(NOERROR, note.Open(replica, id));
            const WORD form = NOTE_CLASS_FORM;
            ASSERT_EQ(NOERROR, VDBNoteSetInfo(note, NOTE_INFO_CLASS, &form));
            ASSERT_EQ(NOERROR, VDBNoteUpdate(note, 0));
        }
        REPLSERVSTATS stats{};
        ASSERT_EQ(NOERROR, ReceiveIntoReal(&stats));
        EXPECT_EQ(stats.Received.Failed, level == ACCLEVEL_DESIGNER ? 0u : 1u);
        OpenedAs admin(Dir().File(kReal), kAdmin);
        const UNIVERSALNOTEID unid{shared_.File, shared_.Note};
        WORD noteClass = 0;
        ASSERT_EQ(NOERROR, VDBDbGetNoteInfoByUNID(admin, &unid, nullptr, nullptr, nullptr, &noteClass));
        EXPECT_EQ(noteClass, level == ACCLEVEL_DESIGNER ? NOTE_CLASS_FORM : NOTE_CLASS_DOCUMENT);
    }
}

// A stub of a note the real database does not hold, or holds as a stub
// only, deletes nothing: it is taken from an identity that may delete
// documents there, and from no other (which could fill the file with them).
class StubsTest : public ReplicationAccessTest, public ::testing::WithParamInterface<WORD> {};

TEST_P(StubsTest, ThatDeleteNothingAreTakenFromWhoMayDelete) {
    const WORD level = GetParam();
    const bool deletes = level >= ACCLEVEL_AUTHOR;
    ASSERT_NO_FATAL_FAILURE(MakeReal());
    ASSERT_NO_FATAL_FAILURE(MakeReplica(Made::kByCopy));
    ASSERT_NO_FATAL_FAILURE(ListReplica());
    {
        Db real(kReal, false), replica(kReplica, false);
        const UNIVERSALNOTEID unid{doomed_.File, doomed_.Note};
        NOTEID id = 0;
        ASSERT_EQ(NOERROR, VDBDbGetNoteInfoByUNID(real, &unid, &id, nullptr, nullptr, nullptr));
        ASSERT_EQ(NOERROR, VDBNoteDelete(real, id, 0));
        ASSERT_EQ(NOERROR, VDBNoteDelete(replica, WriteVersion(replica, doomed_, "again"), 0));
        const ORIGINATORID gone = StoreDoc(replica, "made and deleted in the replica");
        const UNIVERSALNOTEID goneUnid{gone.File, gone.Note};
        ASSERT_EQ(NOERROR, VDBDbGetNoteInfoByUNID(replica, &goneUnid, &id, nullptr, nullptr, nullptr));
        ASSERT_EQ(NOERROR, VDBNoteDelete(replica, id, 0));
    }
    ASSERT_NO_FATAL_FAILURE(SetRealList(level));
    REPLSERVSTATS stats{};
    ASSERT_EQ(NOERROR, ReceiveIntoReal(&stats));
    EXPECT_EQ(stats.Received.Successful, deletes ? 2u : 0u);
    // A database the identity may not open shows nothing at all.
    EXPECT_EQ(stats.Received.Failed, deletes || level == ACCLEVEL_NOACCESS ? 0u : 2u);
    EXPECT_EQ(stats.StubsInitialized, deletes ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Levels, StubsTest,
                         ::testing::Values(ACCLEVEL_NOACCESS, ACCLEVEL_READER, ACCLEVEL_AUTHOR,
                                           ACCLEVEL_EDITOR));

// Sends from the real database to its replicas.
STATUS SendFromReal(REPLSERVSTATS *stats) {
    const std::string list = std::string(kReal) + '\0';
    return ReplicateWithServerExt(nullptr, "", REPL_OPTION_DEFAULT & ~REPL_OPTION_RECEIVE, 1, list.data(),
                                  nullptr, stats);
}

// Stores a list in which the administrator and the identity manage the
// database, the identity holding the "[Staff]" role when asked.
void StoreStaffRoleList(DBHANDLE db, bool staff) {
    DHANDLE acl = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, kAdmin, ACCLEVEL_NOACCESS, &acl));
    ACL_PRIVILEGES roles{};
    if (staff)
        roles.BitMask[ACL_FIRST_ROLE_SLOT / 8] |= BYTE(1u << (ACL_FIRST_ROLE_SLOT % 8));
    EXPECT_EQ(NOERROR, ACLSetPrivName(acl, ACL_FIRST_ROLE_SLOT, "Staff"));
    EXPECT_EQ(NOERROR, ACLAddEntry(acl, kOwner, ACCLEVEL_MANAGER, &roles, 0));
    EXPECT_EQ(NOERROR, VDBDbStoreACL(db, acl, 0, 0));
    OSMemFree(acl);
}

// A deletion writes a stub over the copy a replica holds only as that
// replica's list lets the identity delete the copy: a document whose readers
// name a role the identity holds in the real database alone is hidden from
// it in the replica, so the deletion is refused there (counted as failed,
// the copy kept) until the replica's list gives it the role.
TEST_F(ReplicationAccessTest, ADeletionReachesACopyOnlyWhereTheIdentityMayDeleteIt) {
    ORIGINATORID staff{};
    {
        Db real(kReal);
        staff = StoreDoc(real, "staff", ITEM_READERS, "[Staff]");
        ASSERT_NO_FATAL_FAILURE(StoreStaffRoleList(real, true));
    }
    ASSERT_NO_FATAL_FAILURE(MakeReplica(Made::kByReplicaID));
    {
        Db replica(kReplica, false);
        ASSERT_NO_FATAL_FAILURE(StoreStaffRoleList(replica, false));
    }
    REPLSERVSTATS stats{};
    ASSERT_EQ(NOERROR, SendFromReal(&stats));
    ASSERT_EQ(stats.Sent.NotesAdded, 1u); // a new document is a manager's to make there
    {
        Db real(kReal, false);
        const UNIVERSALNOTEID unid{staff.File, staff.Note};
        NOTEID id = 0;
        ASSERT_EQ(NOERROR, VDBDbGetNoteInfoByUNID(real, &unid, &id, nullptr, nullptr, nullptr));
        ASSERT_EQ(NOERROR, VDBNoteDelete(real, id, 0));
    }
    stats = REPLSERVSTATS{};
    EXPECT_EQ(NOERROR, SendFromReal(&stats)); // a refused note does not stop the others
    EXPECT_EQ(stats.Sent.Failed, 1u);
    EXPECT_EQ(stats.Sent.NotesDeleted, 0u);
    EXPECT_EQ(stats.LastError, ERR_NOACCESS);
    {
        Db replica(kReplica, false);
        ASSERT_NO_FATAL_FAILURE(StoreStaffRoleList(replica, true));
        EXPECT_EQ(BodyOf(replica, staff), "staff"); // the copy was kept
    }
    // The replica's list changed: the refused deletion is judged again.
    stats = REPLSERVSTATS{};
    EXPECT_EQ(NOERROR, SendFromReal(&stats));
    EXPECT_EQ(stats.Sent.NotesDeleted, 1u);
    EXPECT_EQ(stats.Sent.Failed, 0u);
    Db replica(kReplica, false);
    EXPECT_EQ(BodyOf(replica, staff), "<deleted>");
}

// The replication records a file keeps, as text: each row's partner, the
// place its sender was compared up to and what the other direction copied.
std::string Records(const std::string &path) {
    sqlite3 *conn = nullptr;
    sqlite3_stmt *rows = nullptr;
    std::string text;
    if (sqlite3_open(path.c_str(), &conn) == SQLITE_OK &&
        sqlite3_prepare_v2(conn, "SELECT partner, sent, hex(copied) FROM replication_history ORDER BY partner",
                           -1, &rows, nullptr) == SQLITE_OK)
        while (sqlite3_step(rows) == SQLITE_ROW)
            text += std::string(reinterpret_cast<const char *>(sqlite3_column_text(rows, 0))) + ":" +
                    std::to_string(sqlite3_column_int64(rows, 1)) + ":" +
                    reinterpret_cast<const char *>(sqlite3_column_text(rows, 2)) + " ";
    sqlite3_finalize(rows);
    sqlite3_close(conn);
    return text;
}

// An exchange records what it copied in the sending file too, for the
// other direction to pass over, but only as that file's list lets the
// identity keep her record there (a reader). A depositor there still sends
// the design; the sending file's record stays as it was (that direction
// compares the note again), the run reports no failure, and both files end
// with the same versions.
class SendingRecordTest : public ReplicationAccessTest, public ::testing::WithParamInterface<WORD> {};

TEST_P(SendingRecordTest, IsKeptOnlyAsTheSendingFilesListLets) {
    const WORD level = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeReal());
    ASSERT_NO_FATAL_FAILURE(MakeReplica(Made::kByCopy));
    ASSERT_NO_FATAL_FAILURE(ListReplica());
    const std::string list = std::string(kReal) + '\0';
    REPLSERVSTATS stats{};
    ASSERT_EQ(NOERROR, ReplicateWithServerExt(nullptr, "", REPL_OPTION_DEFAULT, 1, list.data(), nullptr, &stats));
    ASSERT_NO_FATAL_FAILURE(SetRealList(level));
    {
        OpenedAs admin(Dir().File(kReal), kAdmin);
        Note form = Note::Create(admin);
        const WORD formClass = NOTE_CLASS_FORM;
        ASSERT_EQ(NOERROR, VDBNoteSetInfo(form, NOTE_INFO_CLASS, &formClass));
        ASSERT_EQ(NOERROR, AppendText(form, "$TITLE", "Request"));
        ASSERT_EQ(NOERROR, VDBNoteUpdate(form, 0));
    }
    const std::string before = Records(Dir().File(kReal));
    ASSERT_NE(before, "");
    stats = REPLSERVSTATS{};
    EXPECT_EQ(NOERROR, SendFromReal(&stats));
    EXPECT_EQ(stats.Sent.FilesCompleted, 1u);
    EXPECT_GE(stats.Sent.NotesAdded, 1u); // the form
    EXPECT_EQ(stats.Sent.Failed, 0u);
    EXPECT_EQ(stats.NumberErrors, 0u);
    const std::string after = Records(Dir().File(kReal));
    EXPECT_EQ(after != before, level >= ACCLEVEL_READER) << before << "\n" << after;
    // The other direction: nothing to bring back, nothing refused.
    stats = REPLSERVSTATS{};
    EXPECT_EQ(NOERROR, ReceiveIntoReal(&stats));
    EXPECT_EQ(stats.Received.FilesCompleted, 1u);
    EXPECT_EQ(stats.Received.Successful, 0u);
    EXPECT_EQ(stats.Received.Failed, 0u);
    Db real(kReal, false), replica(kReplica, false);
    TIMEDATE since{}, until{};
    TimeConstant(TIMEDATE_WILDCARD_STAMP, &since);
    for (DBHANDLE db : {static_cast<DBHANDLE>(real), static_cast<DBHANDLE>(replica)}) {
        DHANDLE table = NULLHANDLE;
        ASSERT_EQ(NOERROR, VDBDbGetModifiedNoteTable(db, NOTE_CLASS_FORM, since, &until, &table));
        EXPECT_EQ(TableIDs(table).size(), 1u);
        OSMemFree(table);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, SendingRecordTest, ::testing::Values(ACCLEVEL_READER, ACCLEVEL_DEPOSITOR));

// A list note that does not read back as a list would lock the real
// database for everyone: it is never stored, whatever the identity's level.
class DamagedListTest : public ReplicationAccessTest, public ::testing::WithParamInterface<WORD> {};

TEST_P(DamagedListTest, IsNeverStored) {
    const WORD level = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeReal());
    ASSERT_NO_FATAL_FAILURE(MakeReplica(Made::kByCopy));
    ASSERT_NO_FATAL_FAILURE(SetRealList(level));
    NOTEID own = 0;
    {
        Db replica(kReplica, false);
        ASSERT_EQ(NOERROR, StoreList(replica, ACCLEVEL_MANAGER, ACCLEVEL_EDITOR));
        ASSERT_EQ(NOERROR, VDBDbGetSpecialNoteID(replica, NOTE_CLASS_ACL, &own));
    }
    // No store writes a list note that does not read back as a list: the
    // replica's own loses its "$ACLInfo" item in the file itself.
    ASSERT_EQ(1, DamageInFile(Dir().File(kReplica), own,
                              "DELETE FROM items WHERE note = NOTE AND name = CAST('$ACLInfo' AS BLOB);"));
    OpenedAs admin(Dir().File(kReal), kAdmin);
    const std::string listBefore = ListText(admin);
    REPLSERVSTATS stats{};
    ReceiveIntoReal(&stats);
    // The replica's list does not read: the exchange stops on it.
    EXPECT_EQ(stats.LastError, ERR_FILE_CORRUPT);
    EXPECT_EQ(stats.Received.Successful, 0u);
    EXPECT_EQ(ListText(admin), listBefore);
    Db real(kReal, false);
    WORD granted = 99;
    EXPECT_EQ(NOERROR, VDBDbAccessGet(real, &granted, nullptr));
    EXPECT_EQ(granted, level);
}

INSTANTIATE_TEST_SUITE_P(Levels, DamagedListTest, ::testing::Values(ACCLEVEL_MANAGER, ACCLEVEL_READER));

// The list a replica receives rules every note that follows it in the same
// exchange: a list-less replica that takes the real list, in which the
// identity reads only, takes no document after it. (Its governor is nobody,
// whom the real list's default entry lets read, so the document is sent.)
TEST_F(ReplicationAccessTest, AReceivedListRulesTheNotesAfterIt) {
    ORIGINATORID doc{};
    {
        Db real(kReal);
        ASSERT_EQ(NOERROR, StoreList(real, ACCLEVEL_MANAGER));
        doc = StoreDoc(real, "after the list");
    }
    {
        // The list note stays first.
        OpenedAs admin(Dir().File(kReal), kAdmin);
        ASSERT_EQ(NOERROR, StoreList(admin, ACCLEVEL_READER, ACCLEVEL_READER));
    }
    ASSERT_NO_FATAL_FAILURE(MakeReplica(Made::kByReplicaID));
    const std::string list = std::string(kReplica) + '\0';
    REPLSERVSTATS stats{};
    ASSERT_EQ(NOERROR, ReplicateWithServerExt(nullptr, "", REPL_OPTION_DEFAULT & ~REPL_OPTION_SEND, 1,
                                              list.data(), nullptr, &stats));
    EXPECT_EQ(stats.Received.NotesAdded, 1u);
    EXPECT_EQ(stats.Received.Failed, 1u);
    Db replica(kReplica, false);
    WORD granted = 99;
    EXPECT_EQ(NOERROR, VDBDbAccessGet(replica, &granted, nullptr));
    EXPECT_EQ(granted, ACCLEVEL_READER);
    OpenedAs admin(Dir().File(kReplica), kAdmin);
    EXPECT_EQ(BodyOf(admin, doc), "<none>");
}

// Files of the folder that belong to no database named (a database's own
// files start with its name).
std::vector<std::string> Strays(const std::string &folder, const std::vector<std::string> &databases) {
    std::vector<std::string> strays;
    for (const auto &file : fs::directory_iterator(folder)) {
        const std::string name = file.path().filename().string();
        if (std::none_of(databases.begin(), databases.end(),
                         [&](const std::string &db) { return name.rfind(db, 0) == 0; }))
            strays.push_back(name);
    }
    return strays;
}

// A list that asks to be the same on every replica: no replica is made
// without it, and a list-less replica is replicated with in neither
// direction until it is given a list.
TEST_F(ReplicationAccessTest, AListKeptOnEveryReplicaRefusesReplicasWithoutOne) {
    ORIGINATORID real{};
    {
        Db db(kReal);
        real = StoreDoc(db, "real");
        ASSERT_EQ(NOERROR, StoreList(db, ACCLEVEL_MANAGER, ACCLEVEL_NOACCESS, ACL_UNIFORM_ACCESS));
    }
    fs::create_directory(Dir().File("copies"));
    struct Copy {
        const char *target;
        WORD classMask;
        DWORD flags;
        STATUS status;
    } copies[] = {
        {"copies/without.vdb", NOTE_CLASS_ALL, DBCOPY_REPLICA | DBCOPY_NO_ACL, ERR_REPL_LIST_REQUIRED},
        {"copies/masked.vdb", NOTE_CLASS_ALL & ~NOTE_CLASS_ACL, DBCOPY_REPLICA, ERR_REPL_LIST_REQUIRED},
        {"copies/plain.vdb", NOTE_CLASS_ALL, DBCOPY_NO_ACL, NOERROR}, // not a replica
        {"copies/whole.vdb", NOTE_CLASS_ALL, DBCOPY_REPLICA, NOERROR},
    };
    for (const Copy &c : copies) {
        SCOPED_TRACE(c.target);
        DBHANDLE copy = NULLHANDLE;
        EXPECT_EQ(VDBDbCreateAndCopy(kReal, c.target, c.classMask, 0, c.flags | DBCOPY_NO_FULLTEXT, &copy),
                  c.status);
        if (copy != NULLHANDLE)
            VDBDbClose(copy);
    }
    EXPECT_EQ(Strays(Dir().File("copies"), {"plain.vdb", "whole.vdb"}), std::vector<std::string>{});
    fs::remove_all(Dir().File("copies")); // the whole replica would pair with the one below

    ASSERT_NO_FATAL_FAILURE(MakeReplica(Made::kByReplicaID));
    ORIGINATORID made{};
    {
        Db replica(kReplica, false);
        made = StoreDoc(replica, "replica");
    }
    REPLSERVSTATS stats{};
    EXPECT_EQ(ReplicateWithServerExt(nullptr, "", REPL_OPTION_DEFAULT, 0, nullptr, nullptr, &stats),
              ERR_REPL_LIST_REQUIRED);
    EXPECT_EQ(stats.Received.TotalFiles, 1u);
    EXPECT_EQ(stats.Received.NumberErrors, 1u);
    EXPECT_EQ(stats.Sent.TotalFiles, 1u);
    EXPECT_EQ(stats.Sent.NumberErrors, 1u);
    EXPECT_EQ(stats.Received.Successful + stats.Sent.Successful, 0u);
    EXPECT_EQ(stats.LastError, ERR_REPL_LIST_REQUIRED);
    {
        Db db(kReal, false), replica(kReplica, false);
        EXPECT_EQ(BodyOf(db, made), "<none>");
        EXPECT_EQ(BodyOf(replica, real), "<none>");
        ASSERT_EQ(NOERROR, StoreList(replica, ACCLEVEL_MANAGER));
    }
    // Given a list of its own that is not the real one, it still exchanges
    // nothing but the lists, in either direction.
    EXPECT_EQ(ReplicateWithServerExt(nullptr, "", REPL_OPTION_DEFAULT, 0, nullptr, nullptr, &stats),
              ERR_REPL_LIST_REQUIRED);
    EXPECT_EQ(stats.Received.NumberErrors + stats.Sent.NumberErrors, 2u);
    {
        Db db(kReal, false), replica(kReplica, false);
        EXPECT_EQ(BodyOf(db, made), "<none>");
        EXPECT_EQ(BodyOf(replica, real), "<none>");
        // The same list as the real one.
        DHANDLE acl = NULLHANDLE;
        ASSERT_EQ(NOERROR, VDBDbReadACL(db, &acl));
        EXPECT_EQ(NOERROR, VDBDbStoreACL(replica, acl, 0, 0));
        OSMemFree(acl);
    }
    EXPECT_EQ(ReplicateWithServerExt(nullptr, "", REPL_OPTION_DEFAULT, 0, nullptr, nullptr, &stats), NOERROR);
    Db db(kReal, false), replica(kReplica, false);
    EXPECT_EQ(BodyOf(db, made), "replica");
    EXPECT_EQ(BodyOf(replica, real), "real");
}

// A list that asks to be the same on every replica, changed in the real
// database, reaches the replica first and the rest follows in the same
// exchange; the other direction waits for it without an error.
TEST_F(ReplicationAccessTest, AListKeptTheSameTravelsBeforeAnythingElse) {
    {
        Db db(kReal);
        StoreDoc(db, "real");
        ASSERT_EQ(NOERROR, StoreList(db, ACCLEVEL_MANAGER, ACCLEVEL_NOACCESS, ACL_UNIFORM_ACCESS));
        DBHANDLE copy = NULLHANDLE;
        fs::create_directory(Dir().File("sub"));
        ASSERT_EQ(NOERROR, VDBDbCreateAndCopy(kReal, kReplica, NOTE_CLASS_ALL, 0,
                                              DBCOPY_REPLICA | DBCOPY_NO_FULLTEXT, &copy));
        VDBDbClose(copy);
        // Changed after the copy: Bob is added.
        DHANDLE acl = NULLHANDLE;
        ASSERT_EQ(NOERROR, VDBDbReadACL(db, &acl));
        ASSERT_EQ(NOERROR, ACLAddEntry(acl, "CN=Bob/O=Example", ACCLEVEL_READER, nullptr, 0));
        ASSERT_EQ(NOERROR, VDBDbStoreACL(db, acl, 0, 0));
        OSMemFree(acl);
    }
    ORIGINATORID later{}, back{};
    {
        Db db(kReal, false), replica(kReplica, false);
        later = StoreDoc(db, "later");
        back = StoreDoc(replica, "back");
    }
    REPLSERVSTATS stats{};
    EXPECT_EQ(ReplicateWithServerExt(nullptr, "", REPL_OPTION_DEFAULT, 0, nullptr, nullptr, &stats), NOERROR);
    {
        Db db(kReal, false), replica(kReplica, false);
        EXPECT_EQ(ListText(replica), ListText(db));
        EXPECT_EQ(BodyOf(replica, later), "later");
        // The replica's own change waited for the list, and goes next time.
        EXPECT_EQ(BodyOf(db, back), "<none>");
    }
    EXPECT_EQ(ReplicateWithServerExt(nullptr, "", REPL_OPTION_DEFAULT, 0, nullptr, nullptr, &stats), NOERROR);
    Db db(kReal, false);
    EXPECT_EQ(BodyOf(db, back), "back");
}

// From the real database to a replica whose own list lets the identity
// write anything: only what the identity reads in the real database travels.
TEST_F(ReplicationAccessTest, WhatTravelsFromTheRealDatabaseIsWhatTheIdentityReadsThere) {
    struct Case {
        WORD level;
        std::set<std::string> arrive;
    } cases[] = {
        {ACCLEVEL_EDITOR, {"public", "named"}},
        {ACCLEVEL_READER, {"public", "named"}},
        {ACCLEVEL_DEPOSITOR, {}},
        {ACCLEVEL_NOACCESS, {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        // Each case its own pair.
        const std::string real = "real" + std::to_string(++n) + ".vdb",
                          replica = "replica" + std::to_string(n) + ".vdb";
        std::vector<std::pair<std::string, ORIGINATORID>> docs; // body, version
        {
            Db db(real);
            docs = {{"public", StoreDoc(db, "public")},
                    {"named", StoreDoc(db, "named", ITEM_READERS, kOwner)},
                    {"hidden", StoreDoc(db, "hidden", ITEM_READERS, kAdmin)}};
            DBHANDLE copy = NULLHANDLE;
            ASSERT_EQ(NOERROR, VDBDbCreateAndCopy(real.c_str(), replica.c_str(), NOTE_CLASS_ACL, 0,
                                                  DBCOPY_REPLICA | DBCOPY_NO_FULLTEXT, &copy));
            ASSERT_EQ(NOERROR, StoreList(copy, ACCLEVEL_MANAGER));
            VDBDbClose(copy);
            ASSERT_EQ(NOERROR, StoreList(db, c.level));
        }
        const std::string list = replica + '\0';
        REPLSERVSTATS stats{};
        ASSERT_EQ(NOERROR, ReplicateWithServerExt(nullptr, "", REPL_OPTION_DEFAULT & ~REPL_OPTION_SEND, 1,
                                                  list.data(), nullptr, &stats));
        EXPECT_EQ(stats.Received.Failed, 0u);
        // Each document is looked for by a user its readers item names.
        OpenedAs admin(Dir().File(replica), kAdmin);
        Db mine(replica, false);
        std::set<std::string> arrived;
        for (size_t i = 0; i < docs.size(); ++i)
            if (BodyOf(admin, docs[i].second) != "<none>" || BodyOf(mine, docs[i].second) != "<none>")
                arrived.insert(docs[i].first);
        EXPECT_EQ(arrived, c.arrive);
    }
}

// A user with no access to a database makes a file of her own, gives it the
// database's replica ID and a list of her own (naming the administrator, who
// runs the whole-directory replication, its manager) and waits for his run.
// Her file's list is hers, so nothing of the database reaches it, nothing of
// hers reaches the database, and no copy of the database's list note she
// rewrote there replaces its list.
const char kEve[] = "CN=Eve/O=Example";
const char kTheirs[] = "theirs.vdb";

enum class Forged { kNone, kBeside, kInPlace };

struct Takeover {
    const char *name;
    bool uniform;  // the database's list is to be the same on every replica
    Forged forged; // a copy of its list note in her file, rewritten by her
};

void PrintTo(const Takeover &c, std::ostream *out) {
    *out << c.name;
}

class TakeoverTest : public ReplicationAccessTest, public ::testing::WithParamInterface<Takeover> {
protected:
    // The database: a document only its "[Staff]" role reads, one every
    // user of it reads; the identity (the administrator) manages it and
    // holds the role, she has no access.
    void MakeDatabase(bool uniform) {
        Db real(kReal);
        guarded_ = StoreDoc(real, "guarded", ITEM_READERS, "[Staff]");
        plain_ = StoreDoc(real, "plain");
        ASSERT_NO_FATAL_FAILURE(StoreStaffList(real, kOwner, uniform ? ACL_UNIFORM_ACCESS : 0));
        NOTEID list = 0;
        ASSERT_EQ(NOERROR, VDBDbGetSpecialNoteID(real, NOTE_CLASS_ACL, &list));
        list_ = OidOf(real, list);
        ASSERT_EQ(NOERROR, VDBDbReplicaInfoGet(real, &info_));
    }

    // Her file, made by her: her list (she manages it and holds "[Staff]",
    // the administrator manages it too), the database's replica ID.
    void MakeHers(Forged forged) {
        { Db mine(kTheirs); }
        OpenedAs eve(Dir().File(kTheirs), kEve);
        ASSERT_EQ(NOERROR, eve.Status());
        ASSERT_NO_FATAL_FAILURE(StoreStaffList(eve, kEve, 0, kOwner));
        DBREPLICAINFO info{};
        ASSERT_EQ(NOERROR, VDBDbReplicaInfoGet(eve, &info));
        info.ID = info_.ID;
        ASSERT_EQ(NOERROR, VDBDbReplicaInfoSet(eve, &info));
        if (forged == Forged::kNone)
            return;
        NOTEID own = 0;
        ASSERT_EQ(NOERROR, VDBDbGetSpecialNoteID(eve, NOTE_CLASS_ACL, &own));
        ASSERT_NO_FATAL_FAILURE(ForgeList(eve, list_));
        if (forged == Forged::kInPlace)
            ASSERT_EQ(NOERROR, VDBNoteDelete(eve, own, 0));
    }

    // A list in which `manager` manages the database and holds "[Staff]";
    // `other` (when given) manages it too; everyone else has no access.
    static void StoreStaffList(DBHANDLE db, const char *manager, DWORD flags, const char *other = nullptr) {
        DHANDLE acl = NULLHANDLE;
        ASSERT_EQ(NOERROR,
                  VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, nullptr, ACCLEVEL_NOACCESS, &acl));
        ACL_PRIVILEGES staff{};
        staff.BitMask[ACL_FIRST_ROLE_SLOT / 8] |= BYTE(1u << (ACL_FIRST_ROLE_SLOT % 8));
        EXPECT_EQ(NOERROR, ACLSetPrivName(acl, ACL_FIRST_ROLE_SLOT, "Staff"));
        EXPECT_EQ(NOERROR, ACLAddEntry(acl, manager, ACCLEVEL_MANAGER, &staff, 0));
        if (other != nullptr)
            EXPECT_EQ(NOERROR, ACLAddEntry(acl, other, ACCLEVEL_MANAGER, nullptr, 0));
        EXPECT_EQ(NOERROR, ACLSetFlags(acl, flags));
        EXPECT_EQ(NOERROR, VDBDbStoreACL(db, acl, 0, 0));
        OSMemFree(acl);
    }

    DBREPLICAINFO info_{};
    ORIGINATORID guarded_{}, plain_{};
};

STATUS ReplicateEverything(REPLSERVSTATS *stats) {
    return ReplicateWithServerExt(nullptr, "", REPL_OPTION_DEFAULT, 0, nullptr, nullptr, stats);
}

TEST_P(TakeoverTest, HerOwnFileWithTheDatabasesReplicaIDGainsHerNothing) {
    const Takeover &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeDatabase(c.uniform));
    ASSERT_NO_FATAL_FAILURE(MakeHers(c.forged));
    std::string listBefore;
    {
        Db real(kReal, false);
        listBefore = ListText(real);
    }
    REPLSERVSTATS stats{};
    ReplicateEverything(&stats);
    {
        // Nothing of the database reached her file.
        OpenedAs eve(Dir().File(kTheirs), kEve);
        ASSERT_EQ(NOERROR, eve.Status());
        EXPECT_EQ(BodyOf(eve, guarded_), "<none>");
        EXPECT_EQ(BodyOf(eve, plain_), "<none>");
        // Her edit, given the document's universal ID, waits there.
        WriteVersion(eve, plain_, "hers");
    }
    ReplicateEverything(&stats);
    Db real(kReal, false);
    EXPECT_EQ(BodyOf(real, plain_), "plain");
    EXPECT_EQ(BodyOf(real, guarded_), "guarded");
    EXPECT_EQ(ListText(real), listBefore);
    OpenedAs eve(Dir().File(kReal), kEve);
    EXPECT_EQ(eve.Status(), ERR_NOACCESS);
}

INSTANTIATE_TEST_SUITE_P(Cases, TakeoverTest,
                         ::testing::Values(Takeover{"OwnList", false, Forged::kNone},
                                           Takeover{"OwnListUniform", true, Forged::kNone},
                                           Takeover{"CopyBesideHerList", false, Forged::kBeside},
                                           Takeover{"CopyBesideHerListUniform", true, Forged::kBeside},
                                           Takeover{"CopyInPlaceOfHerList", false, Forged::kInPlace},
                                           Takeover{"CopyInPlaceOfHerListUniform", true, Forged::kInPlace}),
                         [](const auto &info) { return std::string(info.param.name); });

// A file the administrator made a replica of the database still exchanges
// with it in a whole-directory run, both ways, roles and all.
TEST_F(TakeoverTest, AReplicaItsManagerMadeStillExchanges) {
    ASSERT_NO_FATAL_FAILURE(MakeDatabase(false));
    DBHANDLE copy = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBDbCreateAndCopy(kReal, kTheirs, NOTE_CLASS_ACL, 0,
                                          DBCOPY_REPLICA | DBCOPY_NO_FULLTEXT, &copy));
    const ORIGINATORID back = StoreDoc(copy, "back");
    VDBDbClose(copy);
    REPLSERVSTATS stats{};
    ASSERT_EQ(NOERROR, ReplicateEverything(&stats));
    Db real(kReal, false), replica(kTheirs, false);
    EXPECT_EQ(BodyOf(replica, guarded_), "guarded");
    EXPECT_EQ(BodyOf(replica, plain_), "plain");
    EXPECT_EQ(BodyOf(real, back), "back");
}

// Another database's list note, brought into her file by an exchange with
// it, could be made her file's list later and carry that database's writer
// with it: a list note lands only in a file that has no list or holds that
// same list.
TEST_F(TakeoverTest, NoOtherDatabasesListNoteLandsInHerFile) {
    ASSERT_NO_FATAL_FAILURE(MakeDatabase(false));
    {
        // She reads the database: its documents reach her file, its list
        // does not.
        Db real(kReal, false);
        DHANDLE acl = NULLHANDLE;
        ASSERT_EQ(NOERROR, VDBDbReadACL(real, &acl));
        ASSERT_EQ(NOERROR, ACLAddEntry(acl, kEve, ACCLEVEL_READER, nullptr, 0));
        ASSERT_EQ(NOERROR, VDBDbStoreACL(real, acl, 0, 0));
        OSMemFree(acl);
    }
    ASSERT_NO_FATAL_FAILURE(MakeHers(Forged::kNone));
    REPLSERVSTATS stats{};
    ASSERT_EQ(NOERROR, ReplicateEverything(&stats));
    OpenedAs eve(Dir().File(kTheirs), kEve);
    EXPECT_EQ(BodyOf(eve, plain_), "plain");
    const UNIVERSALNOTEID unid{list_.File, list_.Note};
    NOTEID id = 0;
    EXPECT_EQ(VDBDbGetNoteInfoByUNID(eve, &unid, &id, nullptr, nullptr, nullptr), ERR_UNID_NOT_FOUND);
}

// Her own run tells her nothing of a database she may not open: pairing
// her file with it counts nothing, as pairing with nothing does.
TEST_F(TakeoverTest, HerOwnRunShowsNothingOfADatabaseSheMayNotOpen) {
    for (const bool uniform : {false, true}) {
        SCOPED_TRACE(uniform);
        ASSERT_NO_FATAL_FAILURE(MakeDatabase(uniform));
        ASSERT_NO_FATAL_FAILURE(MakeHers(Forged::kNone));
        ASSERT_EQ(NOERROR, OSSetEnvironmentVariable("UserName", kEve));
        REPLSERVSTATS stats{};
        const STATUS status = ReplicateEverything(&stats);
        ASSERT_EQ(NOERROR, OSSetEnvironmentVariable("UserName", kOwner));
        EXPECT_EQ(status, NOERROR);
        const REPLSERVSTATS none{};
        EXPECT_EQ(std::memcmp(&stats, &none, sizeof stats), 0)
            << stats.Received.TotalFiles << " " << stats.Sent.TotalFiles << " " << stats.LastError;
        fs::remove(Dir().File(kReal));
        fs::remove(Dir().File(kTheirs));
    }
}

} // namespace
