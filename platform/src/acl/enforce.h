// Access control as the other families apply it: who a database handle's
// user is in the database's stored list, and what that user may do. Every
// check lives here; the storage, collection and full-text families only ask
// (one call per place), so the rules of folio/acl.h hold on every path.
//
// A user's access is worked out when a database is opened and again after
// any list is stored, from the list as stored then. Thread-safe.
#ifndef FOLIO_ACL_ENFORCE_H
#define FOLIO_ACL_ENFORCE_H

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "folio/acl.h"
#include "folio/global.h"
#include "folio/vdb.h"

namespace folio::storage {
class Database;
struct DbEntry;
class Note;
struct NoteRow;
class ObjectMaker;
struct StoreCondition;
struct StoredItem;
} // namespace folio::storage

namespace folio::collection {
class RowList;
}

namespace folio::acl {

// Whether notes of the class are judged as documents: a class that names
// design besides the document is judged as design, whose rules are the
// stricter.
bool IsDocument(WORD noteClass);
// Whether searches and design lookups show a stored note of the class with
// these items to the user (a canonical name): every note but another's
// private design note. A private note that names no owner shows to everyone,
// one that names more than one to no one.
bool ShowsPrivate(WORD noteClass, const std::vector<storage::StoredItem> &items, const std::string &user);

// ---- The stored list, read without the checks (they need it) -------------

struct ListEntry {
    WORD level = 0;
    WORD flags = 0;
    ACL_PRIVILEGES privileges{};
    std::string name; // empty for the default entry
};
struct StoredList {
    DWORD flags = 0;
    std::vector<ListEntry> entries; // the default entry first
    std::array<std::string, ACL_PRIVCOUNT> privNames;
};
// The database's stored list; *found false (and 0) when it has none. With
// entriesSuffice, a list whose "$ACLInfo" is damaged is read from its
// entries alone (no list flags, no roles); without, it is ERR_FILE_CORRUPT.
STATUS ReadStoredList(storage::Database &db, bool *found, StoredList *list, bool entriesSuffice = false);
// What a stored list that does not read as a whole still grants: its
// entries that read, a manager's at manager level and every other at no
// access, beside a default entry of no access; the process's identity
// manages a list of which no manager's entry reads.
STATUS SalvageStoredList(storage::Database &db, StoredList *list);

// ---- A user's access -------------------------------------------------------

// What the list grants one user.
struct Grant {
    WORD level = ACCLEVEL_NOACCESS;
    WORD flags = 0;
    // The user's canonical name in lower case ("" for none).
    std::string user;
    // The names a readers or authors item may name the user by, lower case:
    // the canonical name, its wildcard forms, the other names of the user's
    // names list, the groups holding any of them and the user's roles
    // ("[role]").
    std::vector<std::string> names;
    // The address book's stamp when its groups were read for the grant; -1
    // when the grant did not need them.
    int64_t groupsStamp = -1;
    // A joint grant (an agent's run, see Access::Joining) holds the grant of
    // each identity it acts for, the user's first; the rules of one note
    // (rules.h) hold for it only when they hold for each. Its own fields
    // above are what all of them hold: the lowest level, the permitting
    // entry flags all hold and the forbidding ones any holds, the user's
    // name when all are the same user ("" otherwise), and the names of the
    // first. Empty for the grant of one identity.
    std::vector<Grant> each;
    bool Names(const std::vector<std::string> &entries) const;
};

// The stored list's note as last seen: its ID, version and modification
// time (all zero for a database without a list).
struct ListStamp {
    NOTEID id = 0;
    ORIGINATORID oid{};
    TIMEDATE modified{};
    bool operator==(const ListStamp &other) const;
};

class Access {
public:
    // names: the names of the user's names list after the user's own.
    Access(std::shared_ptr<storage::Database> db, std::string user, std::vector<std::string> names = {});
    // An access that acts for both this one's identities and the one named
    // (an agent's writer): its grant is no more than what each of them is
    // granted, so that every check judges the act for all of them.
    std::shared_ptr<Access> Joining(std::shared_ptr<storage::Database> db, const std::string &writer) const;
    // The user's canonical name.
    const std::string &User() const { return user_; }
    const std::vector<std::string> &ListedNames() const { return listed_; }
    // The other identities a joint access acts for (canonical names).
    const std::vector<std::string> &Writers() const { return writers_; }
    // The grant as the database's list stands now: worked out again
    // whenever the stored list or the address book's groups changed, by
    // any process; *list (when given) gets the list's note it came from.
    STATUS Current(std::shared_ptr<const Grant> *grant, ListStamp *list = nullptr);
    // The live documents this user cannot read (null: none), as the file
    // stands now.
    STATUS Hidden(std::shared_ptr<const std::unordered_set<NOTEID>> *hidden);
    // The same, for the grant Current just answered (which a caller that
    // has one need not ask for again).
    STATUS Hidden(const std::shared_ptr<const Grant> &grant,
                  std::shared_ptr<const std::unordered_set<NOTEID>> *hidden);
    // Whether the set of documents hidden from the user is kept up to date
    // for note opens, so that a refused open reads nothing of the note;
    // Track starts keeping it (after a first refusal).
    bool Tracked() const { return tracked_.load(); }
    void Track() { tracked_ = true; }

private:
    // Brings hidden_ up to the file as it stands (mutex_ held).
    STATUS RefreshHidden(const Grant &grant, int64_t last);

    std::shared_ptr<storage::Database> db_;
    std::string user_;                // canonical
    std::vector<std::string> listed_; // the names list's other names
    std::vector<std::string> writers_; // the other identities of a joint access
    std::mutex mutex_;
    std::shared_ptr<const Grant> grant_;
    // What grant_ was worked out from: the list's note, and the file's
    // commit stamp when it was last found unchanged (while the file's
    // stamp stays the same, the list cannot have changed).
    ListStamp listStamp_;
    bool commitKnown_ = false;
    std::array<unsigned char, 48> commitStamp_{};
    // The set below holds for the file up to change number hiddenAt_ (-1:
    // no set), and, while the file's commit stamp is still hiddenStamp_,
    // for the file as it stands without asking it.
    int64_t hiddenAt_ = -1;
    bool stamped_ = false;
    std::array<unsigned char, 48> hiddenStamp_{};
    std::shared_ptr<const std::unordered_set<NOTEID>> hidden_;
    std::atomic<bool> tracked_{false};
};
using AccessPtr = std::shared_ptr<Access>;

// ---- The checks (ERR_NOACCESS when refused) --------------------------------

// Works out the user's access for a newly opened handle into entry.access;
// refuses a user without access.
STATUS CheckOpen(storage::DbEntry &entry);
// The level and entry flags VDBDbAccessGet answers.
STATUS LevelOf(const AccessPtr &access, WORD *level, WORD *flags);
// Reading a stored note for an open: its header and items, once the user
// may read it. A document known to be hidden from the user is refused
// before anything of it is read.
STATUS LoadReadable(const AccessPtr &access, storage::Database &db, NOTEID id, storage::NoteRow *row,
                    std::vector<storage::StoredItem> *items);
// Reading a stored note.
STATUS CheckRead(const AccessPtr &access, WORD noteClass, const std::vector<storage::StoredItem> &items);
bool CanRead(const AccessPtr &access, WORD noteClass, const std::vector<storage::StoredItem> &items);
// Storing an in-memory note (new or changed), before anything is written;
// *judged gets what the verdict rests on (the stored version and the list),
// which the store is to hold to inside its write transaction.
STATUS CheckUpdate(const storage::Note &note, storage::StoreCondition *judged);
// Copying a stored note of db into toDb (to: the access there): read there,
// created here by the rules of what it carries, as a store here would be (a
// private note by the one owner it names). *freshUnid is set when a note
// here the user cannot read holds the universal ID the note carries: the
// copy then takes a new one, as if that note were not there.
STATUS CheckCopy(const AccessPtr &from, storage::Database &db, NOTEID id, const AccessPtr &to,
                 storage::Database &toDb, bool *freshUnid);
// Deleting stored notes: all of them may be deleted, or none is. *judged
// gets, note by note, what the verdict rests on (the stored version and the
// list), which the deletion is to hold to inside its write transaction.
STATUS CheckDelete(const AccessPtr &access, storage::Database &db, const std::vector<NOTEID> &ids,
                   std::vector<storage::StoreCondition> *judged);
// Storing a list, or changing the database's design-level settings.
STATUS CheckChangeList(const AccessPtr &access);
STATUS CheckDesign(const AccessPtr &access);
// The rows of a view the handle's user may read: the same list when none is
// hidden, else a list of its own that keeps the whole one alive with it.
std::shared_ptr<const collection::RowList> ReadableRows(const storage::DbEntry &entry,
                                                        std::shared_ptr<const collection::RowList> rows);
// What a walk over a database's notes leaves out for the user.
class Filter {
public:
    bool Hides(NOTEID id, WORD noteClass) const {
        return nothing_ || (IsDocument(noteClass) && (noDocuments_ || (hidden_ && hidden_->count(id))));
    }
    // Whether the filter leaves every row as it is.
    bool HidesNothing() const { return !nothing_ && !noDocuments_ && !hidden_; }
    // Whether the user reads documents at all.
    bool ReadsDocuments() const { return !noDocuments_; }
    // The documents hidden from a user who reads documents (null: none).
    const std::unordered_set<NOTEID> *HiddenDocuments() const { return hidden_.get(); }
    // The same set as the user's access keeps it. A set is never changed:
    // a change of the user's rights, or of a note the file holds, makes the
    // access keep another, so one set stands for one reading of both.
    const std::shared_ptr<const std::unordered_set<NOTEID>> &HiddenSet() const { return hidden_; }

private:
    friend STATUS FilterFor(const AccessPtr &access, Filter *filter);
    bool nothing_ = false; // a user the list shuts out since her handle was opened: nothing at all
    bool noDocuments_ = true;
    std::shared_ptr<const std::unordered_set<NOTEID>> hidden_;
};
STATUS FilterFor(const AccessPtr &access, Filter *filter);
STATUS FilterForHandle(DBHANDLE db, Filter *filter);
// Whether figures a view's stored index keeps over every document (counts,
// positions, matches) may be given to the user: only when the rights hide
// no document from her. *readable false otherwise; a status when her rights
// cannot be read.
STATUS MayReadStoredFigures(const AccessPtr &access, bool *readable);

// ---- Whole databases, objects, unread marks and folders ---------------------

// Copying a whole database as the user of a handle just opened on it: needs
// reader; *leaveOut gets the documents the user cannot read, which the copy
// does not carry.
STATUS CheckCopyDatabase(const AccessPtr &access, std::vector<NOTEID> *leaveOut);
// Making a new object (bytes still to be named by a note): as creating a
// document, or a private design note.
STATUS CheckNewObject(const AccessPtr &access);
// Writing or freeing an object through the handle: as changing every stored
// note that names it; one that no stored note names only by its maker or a
// manager. An object the user may not write and reads no note naming
// answers ERR_OBJECT_NOT_FOUND, as one that is not there.
STATUS CheckWriteObject(const storage::DbEntry &entry, DWORD objectID);
// Releasing a hold on the object through the handle: a hold the handle took
// is its own (heldHere); releasing one it does not hold lets go of another's
// hold, which may free the object, and is judged as freeing it.
STATUS CheckReleaseObject(const storage::DbEntry &entry, DWORD objectID, bool heldHere);
// Reading or changing unread marks: reader.
STATUS CheckUnreadMarks(const AccessPtr &access);
// Reading or changing the unread marks of the user named: the handle's own
// user's need reader, another's manager, so that no reader learns or
// rewrites what another has read.
STATUS CheckUnreadMarksOf(const AccessPtr &access, const std::string &user);
// Changing which documents a folder (a stored note of db) holds: a shared
// folder's as changing every document (editor), a private one's as
// changing the folder note (its owner's, or a designer's).
STATUS CheckFolderContents(const AccessPtr &access, storage::Database &db, NOTEID folder);
// Reading which documents a folder (a stored note of the class with these
// items) holds, by any call: a shared folder's every opener's, a private
// one's its owner's or a designer's alone.
STATUS CheckReadFolder(const AccessPtr &access, WORD folderClass,
                       const std::vector<storage::StoredItem> &items);

// ---- Objects: who reads them and who names them ----------------------------
// An object (an attachment's bytes) is read, through any call, by a user who
// may read a stored note of its database whose object items name it; one
// that no stored note names (yet, or any more), by the user who made it
// alone, in any process (its maker is recorded with it in the file). Anyone
// else is answered ERR_OBJECT_NOT_FOUND, as for an object that is not there,
// so that not even its size shows. A note is stored naming an object its
// stored version named, or one its writer may read.

// While one lives, the objects its thread makes are recorded as made by the
// user of the handle, or by the writer of the note.
class MakingObjects {
public:
    explicit MakingObjects(const storage::DbEntry &entry);
    explicit MakingObjects(const storage::Note &note);
    ~MakingObjects();
    MakingObjects(const MakingObjects &) = delete;
    MakingObjects &operator=(const MakingObjects &) = delete;

private:
    std::unique_ptr<storage::ObjectMaker> maker_;
};
// Reading the object through the handle (its bytes or its size).
STATUS CheckReadObject(const storage::DbEntry &entry, DWORD objectID);
// Making an object for the note, where its objects live.
STATUS CheckNewNoteObject(const storage::Note &note);
// Reading an object that the note's item names, where its objects live.
STATUS CheckReadNoteObject(const storage::Note &note, DWORD objectID);
// Storing the note: each object its items name is one the stored version
// (stored; null for a note not stored yet) named, or one the writer may read
// where the note's objects live. ERR_NOACCESS otherwise.
STATUS CheckNoteObjects(const storage::Note &note, const std::vector<storage::StoredItem> *stored);

// ---- Rows of a database's documents kept in another file -------------------

// What the stored rows of a view built over a database and kept in another
// file (the user's own) may hold: the documents the user of the handle on
// that database may read there, judged note by note as the rows are made.
class KeptRows {
public:
    bool Holds(WORD noteClass, const std::vector<storage::StoredItem> &items) const;
    // Differs whenever what the user may read can differ for the same
    // documents (the list, the user's groups, roles and names): rows kept
    // under another stamp are made again. It names nobody.
    const std::string &Stamp() const { return stamp_; }

private:
    friend STATUS KeptRowsFor(const AccessPtr &access, KeptRows *kept);
    // Whether the rows of a view over another file may be kept in the view's
    // file by the user of the handle there (viewAccess): only one who may change
    // the view note keeps them, so that no one else fills another's file; for
    // anyone else they are made for each reading and written nowhere.
    STATUS MayKeepRows(const AccessPtr &viewAccess, storage::Database &viewDb, NOTEID view, bool *keep);
    std::shared_ptr<const Grant> grant_;
    std::string stamp_;
};
STATUS KeptRowsFor(const AccessPtr &access, KeptRows *kept);
// Whether the rows of a view over another file may be kept in the view's
// file by the user of the handle there (viewAccess): only one who may change
// the view note keeps them, so that no one else fills another's file; for
// anyone else they are made for each reading and written nowhere.
STATUS MayKeepRows(const AccessPtr &viewAccess, storage::Database &viewDb, NOTEID view, bool *keep);

// ---- Agent runs (src/acl/agents.cpp) ----------------------------------------

// Where an agent's run may keep its record: *own is false when a live note
// other than the agent's names the object too (or none names it), whose
// bytes the record must then not overwrite; *may tells whether the user may
// change the agent note, which the record is part of (a run of a user who
// may not still runs, unrecorded).
STATUS CheckRunRecord(const AccessPtr &access, storage::Database &db, NOTEID agent, DWORD objectID, bool *own,
                      bool *may);
// An agent acts with no more than the rights of its last writer and of
// whoever runs it: a run works through a handle of its own that acts for
// both (every check judges each of its reads and writes for each of them).
// The last writer is the last name of the stored agent note's "$UpdatedBy",
// which every store of an agent stamps; an agent that names none is run
// for nobody (ERR_NOACCESS).
STATUS AgentWriter(DBHANDLE db, NOTEID agent, std::string *writer);
// The classes whose notes carry their last writer's rights: an agent's
// runs act with no more than them, and a list's note makes its writer
// govern the file (GovernorIn).
constexpr WORD kWriterClasses = NOTE_CLASS_FILTER | NOTE_CLASS_ACL;
// A copy is its copier's writing, in a file where the note's last writer
// may never have written: a copy of a note of these classes
// (VDBDbCopyNote, VDBDbCreateAndCopy, a replica copy included) names its
// copier as the note's last writer in each "$UpdatedBy" it carries, as a
// store does (a list's note names the copier alone). One that carries none
// still names nobody.
bool CopyNamesCopier(WORD noteClass);
// The identities a handle acts for besides its user (a run's writers).
STATUS WritersOf(DBHANDLE db, std::vector<std::string> *writers);
// Makes a handle just opened (nothing read through it yet) act for the
// writers too.
STATUS ActAlsoFor(DBHANDLE db, const std::vector<std::string> &writers);

// ---- The shared databases the stand-in makes (shared.cpp) -------------------

// The databases of the data directory that every user reaches, each made by
// the process's identity (its creator, then its manager) with a list of its
// kind beside the server groups' entries.
enum class Shared {
    AddressBook,  // "names.vdb": users read
    MailBox,      // "mail.box": users deposit, and read nothing
    Requests,     // "admin4.vdb": as the mail box
    MailTemplate, // "mail.vtf": users read
    Log,          // "log.vdb": users write entries, and read nothing
    MailFile,     // a mail file copied from the template: its maker manages it, nobody else opens it
};
// The shared database a path relative to the data directory names; false
// for any other path.
bool SharedNamed(const std::string &relative, Shared *kind);
// Gives the database file the list of its kind when it has none (a new
// file, or one made before such lists were given); a list already stored,
// or one too damaged to read (ERR_FILE_CORRUPT), stays as it is.
STATUS GiveSharedList(const std::string &absolute, Shared kind);
// Gives a new copy or replica (absolute: the file as built, not yet in
// place) the list of the kind its path names, as GiveSharedList gives it to
// a file made empty. The notes the copy carries are its maker's writing into
// a file that list rules, so a shared database is made so only by the
// process's identity managing it under that list (ERR_NOACCESS otherwise);
// a mail file is its maker's.
STATUS GiveCopyList(const std::string &absolute, Shared kind);

// The canonical name of a handle's user: its names list's user, else the
// process's identity (empty when there is none).
STATUS UserOf(DBHANDLE db, std::string *user);

} // namespace folio::acl

namespace folio::storage {
struct NoteImage;
}

namespace folio::acl {

// ---- Replication and replica copies -----------------------------------------

// The list the items of a list note hold, in the stored list's format:
// ERR_FILE_CORRUPT when they hold none (entriesSuffice: as ReadStoredList).
STATUS ParseStoredList(const std::vector<storage::StoredItem> &items, StoredList *list,
                       bool entriesSuffice = false);
// An in-memory list note about to be stored: ERR_INVALID_VALUE unless its
// items read as a list (ParseStoredList).
STATUS CheckListNote(const storage::Note &note);

// Who governs a replica: the last writer of its list (the name its list
// note's "$UpdatedBy" records, stamped at every store and at every copy).
// Whoever writes a file's list decides who reads and writes there, so an
// exchange takes into a file only what its governor reads in the sending
// file, and writes from a file only what its governor may write in the
// receiving one. *governor gets that writer's access to `other` (null when
// the writer is `identity` itself). A file that names no governor (it has no
// list, which lets every opener manage it, or a list whose note names no
// writer or is damaged) is governed by nobody, and nobody gets no more than
// what `other`'s list gives a name it does not list: its default entry (and
// entries naming every user, "*"). So no such file takes in what that entry
// does not read, nor gives out what it may not write.
STATUS GovernorIn(storage::Database &governed, const std::shared_ptr<storage::Database> &other,
                  const std::string &identity, AccessPtr *governor);

// What one exchange of a replication may write into the receiving database:
// each version received is judged as a create, a change, a delete, a design
// or a list change by the replicating identity, and by the sending file's
// governor when it has another, with the receiving file's own list. A
// refused note answers ERR_NOACCESS; a list note that does not parse answers
// ERR_FILE_CORRUPT, whoever sends it.
class Receiving {
public:
    // Starts an exchange into db as the user of access; governor (may be
    // null) is the sending file's governor's access to db.
    STATUS Start(AccessPtr access, AccessPtr governor, const std::shared_ptr<storage::Database> &db);
    // A live version; held is the receiving file's header of the note of
    // the same UNID, as the exchange read it (null: none).
    STATUS CheckNote(const storage::NoteRow *held, const storage::NoteImage &received);
    // A deletion stub of a note of the class.
    STATUS CheckStub(const storage::NoteRow *held, WORD stubClass);
    // Tells that a version or stub of the class was written: after a list
    // note, the notes that follow are judged by the list as it now stands.
    STATUS Written(WORD noteClass);

private:
    // One user every note is judged for, with what that user reads in db.
    struct Judge {
        AccessPtr access;
        Filter readable;
    };
    STATUS CheckNoteFor(Judge &judge, const storage::NoteRow *held, const storage::NoteImage &received);
    STATUS MayChangeHeld(const Judge &judge, const Grant &grant, const storage::NoteRow &held,
                         WORD receivedClass);

    storage::Database *db_ = nullptr;
    std::shared_ptr<storage::Database> shared_;
    std::vector<Judge> judges_; // the identity first, then the sender's governor
    // The last writers of the agents received, each judged as a store of
    // its agent here would be (by canonical key).
    std::map<std::string, Judge> writers_;
};

// What one exchange of a replication may take out of the sending file for
// the replicating identity: nothing from a file it may not open (stubs
// included), a document only when it reads it there (a document's stub only
// when it reads documents), a private design note only when it is its owner
// (the stub of one only to a file that holds the note). The receiving file's
// governor, when it has another, takes no more than that either. Of the
// list notes only the sending file's own list travels (no stub of one), only
// to a file that has no list or holds that same list note, and only when its
// writer may change the receiving file's list, as that list stands before
// anything of the exchange is written. When either file's
// list asks to be the same on every replica, the list notes are to be sent
// first: what follows travels only once both lists are the same
// (ERR_REPL_LIST_REQUIRED otherwise), or nothing more travels this way when
// the receiving file holds a newer version of the sender's list (the other
// direction brings it back).
class Sending {
public:
    // governor (may be null): the receiving file's governor's access to from.
    STATUS Start(AccessPtr access, AccessPtr governor, storage::Database &from,
                 const std::shared_ptr<storage::Database> &to);
    // Whether the note (its header as the exchange read it; held: the
    // receiving file's header of the note, null for none) travels.
    STATUS Sends(const storage::NoteRow &row, const storage::NoteRow *held, bool *sends);
    // Whether the lists must be the same: their notes are then sent first.
    bool ListsFirst() const { return sameLists_; }

private:
    // What one user (the identity, the receiving file's governor) may take.
    struct Taker {
        AccessPtr access;
        bool opens = false;
        std::string user;
        Filter readable;
    };
    STATUS StartTaker(AccessPtr access, Taker *taker);
    STATUS TakesPrivate(const storage::NoteRow &row, const storage::NoteRow *held, bool *takes);
    STATUS CheckListsAgree();

    storage::Database *from_ = nullptr;
    storage::Database *to_ = nullptr;
    std::vector<Taker> takers_; // the identity first
    NOTEID list_ = 0;           // the sending file's own list note (0: none)
    bool listTravels_ = false;  // its writer may change the receiving file's list
    bool sameLists_ = false;
    bool listsChecked_ = false;
    bool pending_ = false;
};

// What one direction of a replication judged its notes by, as the two files
// stand now: both files' lists (their notes' IDs, versions and modification
// times; the governors and roles are in them) and a hash of the address
// book's groups. A note an exchange refused for rights, and that has not
// changed since, is refused again while the stamp stays the same.
STATUS ReplicationRightsStamp(storage::Database &from, storage::Database &to, std::string *stamp);
// A replica of source made with or without its list: refused
// (ERR_REPL_LIST_REQUIRED) without it when source's list asks to be the same
// on every replica.
STATUS CheckNewReplica(storage::Database &source, bool keepsList);
// Replication between two replicas, in either direction: refused
// (ERR_REPL_LIST_REQUIRED) when the list of one asks to be the same on every
// replica and the other has no list.
STATUS CheckReplicaPair(storage::Database &a, storage::Database &b);
// Writing the replicating identity's own record of its exchanges into one of
// the two files (what they compared, left behind and copied), in the
// receiving file and in the sending one alike: reader, as her unread marks.
STATUS CheckReplicationRecord(const AccessPtr &access);

// ---- Database files by path, the full-text index, what hidden documents tell -

// The calls that name a database file by its path are judged for the
// process's identity by the file's own list (src/acl/database.cpp).
// Deleting the file, or making a new database in its place: manager.
STATUS CheckDeleteFile(const std::shared_ptr<storage::Database> &db);
// Compacting it: reader.
STATUS CheckCompactFile(const std::shared_ptr<storage::Database> &db);
// Whether a directory search or a replica ID may name the file to the user
// of a directory handle (its names list's user and other names): as the
// user could open it.
bool MayFind(const std::shared_ptr<storage::Database> &db, const std::string &user,
             const std::vector<std::string> &names);
// Running the full-text indexer: making an index (exists false) needs
// designer; bringing one up to date is a reader's, who could search it.
// Removing the index is a design change (CheckDesign).
STATUS CheckFullTextIndex(const AccessPtr &access, bool exists);
// A live note as the user may learn of it: absent (the status the caller
// gives for a missing note) when it is a document the user cannot read.
STATUS CheckVisible(const AccessPtr &access, NOTEID id, WORD noteClass, STATUS absent);
// Leaves out of ids, every one a document's, those the user cannot read.
STATUS KeepReadable(const AccessPtr &access, std::vector<NOTEID> *ids);

} // namespace folio::acl

#endif
