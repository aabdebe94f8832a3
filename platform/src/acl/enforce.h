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
struct StoredItem;
} // namespace folio::storage

namespace folio::collection {
class RowList;
}

namespace folio::acl {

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
// The database's stored list; *found false (and 0) when it has none.
STATUS ReadStoredList(storage::Database &db, bool *found, StoredList *list);

// ---- A user's access -------------------------------------------------------

// What the list grants one user.
struct Grant {
    WORD level = ACCLEVEL_NOACCESS;
    WORD flags = 0;
    // The names a readers or authors item may name the user by, lower case:
    // the canonical name, its wildcard forms, the groups holding it and its
    // roles ("[role]").
    std::vector<std::string> names;
    bool Names(const std::vector<std::string> &entries) const;
};

class Access {
public:
    Access(std::shared_ptr<storage::Database> db, std::string user);
    // The grant as the database's list stands now.
    STATUS Current(std::shared_ptr<const Grant> *grant);
    // The live documents this user cannot read (null: none), as the file
    // stands now.
    STATUS Hidden(std::shared_ptr<const std::unordered_set<NOTEID>> *hidden);
    // Whether the set of documents hidden from the user is kept up to date
    // for note opens, so that a refused open reads nothing of the note;
    // Track starts keeping it (after a first refusal).
    bool Tracked() const { return tracked_.load(); }
    void Track() { tracked_ = true; }

private:
    // Brings hidden_ up to the file as it stands (mutex_ held).
    STATUS RefreshHidden(const Grant &grant, int64_t last);

    std::shared_ptr<storage::Database> db_;
    std::string user_; // canonical
    std::mutex mutex_;
    uint64_t generation_ = ~uint64_t(0);
    std::shared_ptr<const Grant> grant_;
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
// Storing an in-memory note (new or changed), before anything is written.
STATUS CheckUpdate(const storage::Note &note);
// Copying a stored note into another database (read there, created here).
STATUS CheckCopy(const AccessPtr &from, storage::Database &db, NOTEID id, const AccessPtr &to);
// Deleting stored notes: all of them may be deleted, or none is.
STATUS CheckDelete(const AccessPtr &access, storage::Database &db, const std::vector<NOTEID> &ids);
// Storing a list, or changing the database's design-level settings.
STATUS CheckChangeList(const AccessPtr &access);
STATUS CheckDesign(const AccessPtr &access);
// Reading raw objects (attachments' bytes) of a database.
STATUS CheckReadObjects(const AccessPtr &access);
// Tells that a list was stored, so every user's access is worked out again.
void ListChanged();
// The rows of a view the handle's user may read: the same list when none is
// hidden.
std::shared_ptr<const collection::RowList> ReadableRows(const storage::DbEntry &entry,
                                                        std::shared_ptr<const collection::RowList> rows);
// What a walk over a database's notes leaves out for the user.
class Filter {
public:
    bool Hides(NOTEID id, WORD noteClass) const {
        return (noteClass & NOTE_CLASS_DOCUMENT) && (noDocuments_ || (hidden_ && hidden_->count(id)));
    }
    // Whether the filter leaves every row as it is.
    bool HidesNothing() const { return !noDocuments_ && !hidden_; }

private:
    friend STATUS FilterFor(const AccessPtr &access, Filter *filter);
    bool noDocuments_ = true;
    std::shared_ptr<const std::unordered_set<NOTEID>> hidden_;
};
STATUS FilterFor(const AccessPtr &access, Filter *filter);
STATUS FilterForHandle(DBHANDLE db, Filter *filter);

// ---- Whole databases, objects, unread marks and folders ---------------------

// Copying a whole database as the user of a handle just opened on it: needs
// reader; *leaveOut gets the documents the user cannot read, which the copy
// does not carry.
STATUS CheckCopyDatabase(const AccessPtr &access, std::vector<NOTEID> *leaveOut);
// Making a new object (bytes still to be named by a note): as creating a
// document, or a private design note.
STATUS CheckNewObject(const AccessPtr &access);
// Writing or freeing a stored object: as changing every stored note that
// names it; one that no note names yet as making a new one.
STATUS CheckWriteObject(const AccessPtr &access, storage::Database &db, DWORD objectID);
// Reading or changing unread marks: reader.
STATUS CheckUnreadMarks(const AccessPtr &access);
// Changing the unread marks of a user other than the handle's own (own
// false): manager, so that no reader rewrites what another has read.
STATUS CheckUnreadMarksOf(const AccessPtr &access, bool own);
// Changing which documents a folder holds: a shared folder's as changing
// every document (editor), a private one's as changing the folder note.
STATUS CheckFolderContents(const AccessPtr &access, WORD folderClass);

// ---- Database files by path, the full-text index, what hidden documents tell -

// The calls that name a database file by its path are judged for the
// process's identity by the file's own list (src/acl/database.cpp).
// Deleting the file, or making a new database in its place: manager.
STATUS CheckDeleteFile(const std::shared_ptr<storage::Database> &db);
// Compacting it: reader.
STATUS CheckCompactFile(const std::shared_ptr<storage::Database> &db);
// Whether a directory search may name the file to the user (as the user
// could open it).
bool MayFind(const std::shared_ptr<storage::Database> &db, const std::string &user);
// Running the full-text indexer: making an index (exists false) needs
// designer; bringing one up to date is every opener's, as a search does it.
// Removing the index is a design change (CheckDesign).
STATUS CheckFullTextIndex(const AccessPtr &access, bool exists);
// A live note as the user may learn of it: absent (the status the caller
// gives for a missing note) when it is a document the user cannot read.
STATUS CheckVisible(const AccessPtr &access, NOTEID id, WORD noteClass, STATUS absent);
// Leaves out of ids, every one a document's, those the user cannot read.
STATUS KeepReadable(const AccessPtr &access, std::vector<NOTEID> *ids);

} // namespace folio::acl

#endif
