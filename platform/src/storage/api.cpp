// Paths, handle lookups and note-ID resolution for the storage functions.
#include "storage/api.h"

#include "core/config.h"
#include "core/nativetext.h"
#include "folio/idtable.h"
#include "folio/ns.h"
#include "folio/os.h"
#include "folio/vdb.h"
#include "names/identity.h"

namespace folio::storage {

// Turns what callers of the storage functions pass in, such as paths, handles and note IDs, into
// the objects and stored IDs the rest of the storage code works with, and answers a status where
// that fails. A path is split into server and file, placed under the data directory when relative,
// and put into canonical form before its absolute form is converted to native text. Handle lookups
// build on each other, from note to item, and reading a note by ID goes through ID resolution
// first. Results count only when the status is NOERROR.
STATUS ResolvePath(const char *path, ResolvedPath *resolved) {
    if (path == nullptr)
        return ERR_BAD_PARAMETER;
    char server[MAXPATH], file[MAXPATH];
    STATUS status = OSPathNetParse(path, nullptr, server, file);
    if (status != NOERROR)
        return status == ERR_NETPATH_TOO_LONG ? ERR_PATH_TOO_LONG : status;
    if (server[0] != '\0' && !IsThisMachine(server))
        return ERR_SERVER_UNREACHABLE;
    resolved->server = server;
    std::string name = file;
    if (name.empty() || name[0] != '/') {
        const std::string data = DataDirectory();
        if (data.empty())
            return ERR_NOT_STARTED;
        resolved->absolute = name.empty() ? data : data + "/" + name;
    } else {
        resolved->absolute = name;
    }
    char canonical[MAXPATH];
    status = OSPathNetConstruct(nullptr, server, RelativeToData(resolved->absolute).c_str(), canonical);
    if (status != NOERROR)
        return status == ERR_NETPATH_TOO_LONG ? ERR_PATH_TOO_LONG : status;
    resolved->canonical = canonical;
    resolved->absolute = NativeText(resolved->absolute); // from here on it is handed to the system
    return NOERROR;
}

std::string RelativeToData(const std::string &absolute) {
    const std::string data = DataDirectory();
    // The slash check keeps a sibling out: with data directory /srv/folio, /srv/folio/a becomes a,
    // but /srv/folio2/a stays whole. The data directory itself is also returned unchanged, so the
    // result is empty only for empty input.
    if (!data.empty() && absolute.size() > data.size() + 1 && absolute.compare(0, data.size(), data) == 0 &&
        absolute[data.size()] == '/')
        return absolute.substr(data.size() + 1);
    return absolute;
}

STATUS LookupDb(DBHANDLE handle, bool needDatabase, std::shared_ptr<DbEntry> *entry) {
    *entry = FindDb(handle);
    if (!*entry)
        return ERR_BAD_HANDLE;
    if (needDatabase && (*entry)->directory)
        return ERR_DB_IS_DIRECTORY;
    return NOERROR;
}

STATUS LookupNote(NOTEHANDLE handle, std::shared_ptr<Note> *note) {
    *note = FindNote(handle);
    return *note ? NOERROR : ERR_BAD_HANDLE;
}

STATUS LookupItem(NOTEHANDLE handle, BLOCKID item, std::shared_ptr<Note> *note, size_t *index) {
    STATUS status = LookupNote(handle, note);
    if (status != NOERROR)
        return status;
    const long found = (*note)->IndexOf(item);
    if (found < 0)
        return ERR_NOT_AN_ITEM;
    *index = static_cast<size_t>(found);
    return NOERROR;
}

STATUS ResolveNoteID(Database &db, NOTEID noteID, NOTEID *id) {
    // A special ID carries a note class in its low word, and the database looks up the note for
    // that class. Without a class there is nothing to look up.
    if ((noteID & 0xFFFF0000u) == NOTE_ID_SPECIAL) {
        const WORD noteClass = static_cast<WORD>(noteID & NOTE_CLASS_ALL);
        if (noteID == NOTE_ID_DESIGN_COLLECTION || noteClass == 0)
            return ERR_NOTE_NOT_FOUND;
        return db.SpecialNote(noteClass, id);
    }
    if (noteID & 0x80000000u) {
        // The library marks a deletion stub's ID with bit 31 and may pass it on.
        NoteRow row;
        // This branch never succeeds: 0x80000008 reads note 8 only to tell a deleted note from one
        // that is not, and a failed read passes its own status on.
        STATUS status = db.ReadNote(noteID & 0x7FFFFFFFu, &row);
        if (status == NOERROR)
            status = row.deleted ? ERR_NOTE_DELETED : ERR_NOTE_NOT_FOUND;
        return status;
    }
    // Stored IDs are nonzero multiples of 4, so 6 is refused here without a read. Whether 8 exists
    // is left to the caller's read.
    if (noteID == 0 || noteID % 4 != 0)
        return ERR_NOTE_NOT_FOUND;
    *id = noteID;
    return NOERROR;
}

STATUS ReadNoteByID(Database &db, NOTEID noteID, NoteRow *row) {
    NOTEID id = 0;
    const STATUS status = ResolveNoteID(db, noteID, &id);
    return status != NOERROR ? status : db.ReadNote(id, row);
}

// A new ID table of note IDs read from a file: an ID twice means the file
// is damaged.
STATUS NewIDTable(const std::vector<NOTEID> &ids, DHANDLE *retTable) {
    DHANDLE table = NULLHANDLE;
    STATUS status = IDCreateTable(4, &table);
    for (size_t i = 0; status == NOERROR && i < ids.size(); ++i)
        status = IDInsert(table, ids[i], nullptr);
    // A partly filled table is destroyed here, and the caller's handle is set only on success, so
    // a failure leaves nothing to free.
    if (status != NOERROR) {
        if (table != NULLHANDLE)
            IDDestroyTable(table);
        return status == ERR_ID_PRESENT ? ERR_FILE_CORRUPT : status;
    }
    *retTable = table;
    return NOERROR;
}

} // namespace folio::storage
