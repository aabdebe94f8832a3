// What the storage family's C functions share: the exception boundary,
// handle lookups, path resolution and note-ID resolution.
#ifndef FOLIO_STORAGE_API_H
#define FOLIO_STORAGE_API_H

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/statustext.h"
#include "folio/global.h"
#include "folio/status.h"
#include "storage/database.h"
#include "storage/note.h"

namespace folio::storage {

// fn()'s status; nothing is thrown across the C boundary.
template <typename Fn> STATUS Guarded(Fn fn) {
    ClearStatusDetail(); // a detail tells of this call's failure only
    try {
        return fn();
    } catch (const std::bad_alloc &) {
        return ERR_MEMORY;
    } catch (...) {
        return ERR_FILE_IO;
    }
}

// A caller's path, resolved.
struct ResolvedPath {
    std::string server;    // the server part as given ("" for none)
    std::string absolute;  // the file or directory, native text as the system takes it
    std::string canonical; // as VDBDbPathGet answers it
};

// "server!!file" or a file path; relative paths (and the empty path) are
// taken from the data directory. A server that is not this machine answers
// ERR_SERVER_UNREACHABLE.
STATUS ResolvePath(const char *path, ResolvedPath *resolved);
// A path relative to the data directory when it lies inside it, else as is.
std::string RelativeToData(const std::string &absolute);

// The entry of a database handle. With needDatabase a directory handle
// answers ERR_DB_IS_DIRECTORY.
STATUS LookupDb(DBHANDLE handle, bool needDatabase, std::shared_ptr<DbEntry> *entry);
// A names list (see VDBBuildNamesList) of the names given, the user first.
STATUS NamesListBlock(const std::vector<std::string> &names, DHANDLE *block);
// The names list a handle was opened with (NULLHANDLE for one that works
// as the process's identity), to open another database as the same user.
STATUS NamesListOf(const DbEntry &entry, DHANDLE *block);
STATUS LookupNote(NOTEHANDLE handle, std::shared_ptr<Note> *note);
// The open note of the handle and the index of its item that the BLOCKID
// names (ERR_NOT_AN_ITEM for none).
STATUS LookupItem(NOTEHANDLE handle, BLOCKID item, std::shared_ptr<Note> *note, size_t *index);

// The stored note ID a caller's note ID names: special IDs resolved, and
// invalid or marked IDs answered as ReadNoteByID does.
STATUS ResolveNoteID(Database &db, NOTEID noteID, NOTEID *id);

// The stored note a caller's note ID names: special IDs (NOTE_ID_SPECIAL |
// class) are resolved; an ID with bit 31 set (a deletion stub as the
// library marks it) answers ERR_NOTE_DELETED when that note is a stub.
STATUS ReadNoteByID(Database &db, NOTEID noteID, NoteRow *row);

// A new ID table of note IDs read from a file; an ID twice means the file
// is damaged (ERR_FILE_CORRUPT).
STATUS NewIDTable(const std::vector<NOTEID> &ids, DHANDLE *retTable);

// Tests only: called by VDBNoteUpdate with the note's ID once its store was
// judged and before it is written, and by the deletions (DeleteJudged) with
// the first note's ID, so that a test can change the stored note or the list
// in between (null: none).
using StoreJudgedHook = void (*)(NOTEID id);
FOLIO_API void SetStoreJudgedHook(StoreJudgedHook hook);

// Deletes the notes (IDs of the file, none a stub) for the entry's user:
// VDBNoteDelete, VDBDbDeleteNotes and VDBProfileDelete.
STATUS DeleteJudged(DbEntry &entry, const std::vector<NOTEID> &ids, bool delayCommit);

// Private design notes (class bit NOTE_CLASS_PRIVATE) name their owner, the
// identity that made them, in this text item (read by acl::PrivateOwner).
constexpr char kPrivateOwnerItem[] = "$PrivateOwner";

// "$UpdatedBy": the names of those who wrote a document, an agent or a list's
// note, oldest first; the first is its author (VDBNoteGetAuthor), the last
// its last writer, whose rights an agent's run is held to and who governs a
// file through its list (src/acl). A store appends its writer unless it is
// the last name already; a list's note names its last writer alone.
constexpr char kUpdatedByItem[] = "$UpdatedBy";
// The name a store, or a copy, through a handle of the user ("" for the
// process's identity) is written by, canonical ("" without an identity).
std::string WriterName(const std::string &user);
// The "$UpdatedBy" value (type word first) once writer has written over the
// one given (type word first; "" for none): writer appended, or alone for a
// list's note, the oldest names after the first dropped past 4,096 bytes.
// False when the last name is the writer already (nothing to change).
bool StampedWriters(std::string_view value, const std::string &writer, bool alone, std::string *stamped);

// The readers and authors items (as stored, their checksums unchecked) of
// the live documents that hold a readers item, handed to visit one document
// at a time in note-ID order: one walk over the items table instead of one
// read of each note, holding one document's items at a time.
struct NamesItems {
    NOTEID note = 0;
    std::vector<StoredItem> items;
};
STATUS RestrictedDocuments(Database &db, const std::function<void(const NamesItems &)> &visit);

} // namespace folio::storage

#endif
