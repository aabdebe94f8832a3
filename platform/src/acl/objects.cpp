// Objects under access control: who may make, write, read and name the
// objects that hold attachments' bytes. An object carries no list of its
// own; it is as readable as the stored notes whose object items name it.
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <tuple>

#include "acl/enforce.h"
#include "acl/rules.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "names/identity.h"
#include "storage/database.h"
#include "storage/note.h"
#include "storage/sql.h"

namespace folio::acl {
namespace {

// ---- Who made the objects no stored note names ------------------------------

// An object of one database file, for the cache of the last object read
// below. The file's creation stamp keeps a new file that takes over a
// deleted one's inode (and so its object IDs) apart.
using ObjectKey = std::tuple<uint64_t, uint64_t, DWORD, DWORD, DWORD>;

ObjectKey KeyOf(storage::Database &db, DWORD objectID) {
    uint64_t device = 0, inode = 0;
    db.FileIdentity(&device, &inode);
    const TIMEDATE id = db.ID();
    return ObjectKey(device, inode, id.Innards[0], id.Innards[1], objectID);
}

// Whether the user made the object: its maker is recorded with it in the
// file (storage::ObjectMaker), so every process knows it.
STATUS MadeBy(storage::Database &db, DWORD objectID, const std::string &user, bool *made) {
    std::string maker;
    const STATUS status = db.ObjectMakerOf(objectID, &maker);
    *made = status == NOERROR && !user.empty() && !maker.empty() && maker == Key(user);
    return status;
}

// ---- Users -----------------------------------------------------------------

// The user a handle works as, as CheckOpen takes it.
std::string UserOf(const storage::DbEntry &entry) {
    return entry.user.empty() ? ProcessIdentity() : entry.user;
}

// The user a note is written as: its handle's ("" once that is closed, which
// no object was made by).
std::string WriterOf(const storage::Note &note) {
    const std::shared_ptr<storage::DbEntry> entry = storage::FindDb(note.dbHandle);
    return entry ? UserOf(*entry) : std::string();
}

// The writer's access where the note's objects live: the note's own, or,
// for a note moved to another database (VDBNoteSetInfo), the writer's (with
// every name of its names list) as the list of the objects' database grants
// it.
STATUS ObjectsAccess(const storage::Note &note, AccessPtr *access) {
    if (!note.objectsDb || note.objectsDb == note.db) {
        *access = note.access;
        return note.objectsDb ? STATUS(NOERROR) : STATUS(ERR_BAD_HANDLE);
    }
    const std::shared_ptr<storage::DbEntry> entry = storage::FindDb(note.dbHandle);
    if (!entry)
        return Refuse();
    *access = std::make_shared<Access>(note.objectsDb, UserOf(*entry), entry->names);
    return NOERROR;
}

// ---- Notes naming objects ----------------------------------------------------

bool ObjectIn(WORD type, std::string_view value, DWORD *objectID) {
    if (type != DATATYPE_OBJECT || value.size() < sizeof(OBJECT_DESCRIPTOR))
        return false;
    std::memcpy(objectID, value.data() + offsetof(OBJECT_DESCRIPTOR, RRV), sizeof *objectID);
    return true;
}

bool Names(const std::vector<storage::StoredItem> &items, DWORD objectID) {
    for (const storage::StoredItem &item : items) {
        DWORD named = 0;
        if (ObjectIn(item.type, item.data, &named) && named == objectID)
            return true;
    }
    return false;
}

// Looks at stored note id for the object: *named when it is live and its
// items name it (listed: the notes were found naming it, so a note whose
// items are damaged counts as naming it, and grants nothing); *reads when
// the grant reads it as well.
STATUS LookAt(const Grant &grant, storage::Database &db, NOTEID id, DWORD objectID, bool listed, bool *named,
              bool *reads) {
    storage::NoteRow row;
    std::vector<storage::StoredItem> items;
    STATUS status;
    {
        // Readers and authors items are never stored apart.
        storage::Database::LeaveApartUnread unread(id);
        status = db.LoadNote(id, &row, &items);
    }
    if (status == ERR_FILE_CORRUPT) {
        *named = *named || listed;
        return NOERROR;
    }
    if (status == ERR_NOTE_NOT_FOUND || status == ERR_NOTE_DELETED)
        return NOERROR;
    if (status != NOERROR || row.deleted || !Names(items, objectID))
        return status;
    *named = true;
    *reads = Readable(grant, row.noteClass, items);
    return NOERROR;
}

// Whether the file has no object of the ID, nor ever will: IDs are handed
// out in rising order and never twice, so one at or below the last handed
// out that is not there was freed (or never made). Naming it gives nothing
// away; naming one above could name another user's object to come.
STATUS Gone(storage::Database &db, DWORD objectID, bool *gone) {
    return db.ReadTables([&](storage::Database::Tables &tables) -> STATUS {
        storage::Database::Cached query(tables, "SELECT EXISTS (SELECT 1 FROM objects WHERE id = ?), "
                                                "(SELECT seq FROM sqlite_sequence WHERE name = 'objects')");
        query->Bind(1, int64_t(objectID));
        const int rc = query->Step();
        if (rc != SQLITE_ROW)
            return storage::SqlStatus(rc);
        *gone = query->Int(0) == 0 && int64_t(objectID) <= query->Int(1);
        return STATUS(NOERROR);
    });
}

// The last object a thread was let read, while nothing was committed to its
// file: a file read a piece at a time is checked once.
struct LastAllowed {
    std::shared_ptr<const Grant> grant; // held, so that no other grant takes its address
    ObjectKey object;
    std::string user;
    storage::Database::CommitStamp stamp{};
};
thread_local LastAllowed lastAllowed;

// Whether the user, whose access grants what grant says, may read the object
// and so name it in a note: a stored note naming it is one the grant reads
// (the note hint, when not 0, is looked at first), or none names it and the
// user made it. Refused: ERR_NOACCESS.
STATUS MayUse(const std::shared_ptr<const Grant> &grant, const std::string &user, storage::Database &db,
              DWORD objectID, NOTEID hint) {
    if (grant->level == ACCLEVEL_NOACCESS)
        return Refuse();
    storage::Database::CommitStamp stamp{};
    const bool stamped = db.ReadCommitStamp(&stamp);
    const ObjectKey object = KeyOf(db, objectID);
    if (stamped && lastAllowed.grant == grant && lastAllowed.object == object && lastAllowed.user == user &&
        lastAllowed.stamp == stamp)
        return NOERROR;
    bool named = false, reads = false;
    STATUS status = hint != 0 ? LookAt(*grant, db, hint, objectID, false, &named, &reads) : STATUS(NOERROR);
    std::vector<NOTEID> notes;
    if (status == NOERROR && !reads)
        status = NotesNaming(db, objectID, &notes);
    for (size_t i = 0; status == NOERROR && !reads && i < notes.size(); ++i)
        status = LookAt(*grant, db, notes[i], objectID, true, &named, &reads);
    if (status == NOERROR && !named) {
        status = MadeBy(db, objectID, user, &reads);
        if (status == NOERROR && !reads)
            status = Gone(db, objectID, &reads);
    }
    if (status != NOERROR)
        return status;
    if (!reads)
        return Refuse();
    if (stamped)
        lastAllowed = LastAllowed{grant, object, user, stamp};
    return NOERROR;
}

// A refusal to read answered as the object's absence.
STATUS Hidden(STATUS status) {
    return status == ERR_NOACCESS ? STATUS(ERR_OBJECT_NOT_FOUND) : status;
}

// May the writer of the note read the object where the note's objects live
// (hint: a stored note to look at first)? ERR_NOACCESS when not.
STATUS WriterMayUse(const storage::Note &note, DWORD objectID, NOTEID hint) {
    const std::string writer = WriterOf(note);
    AccessPtr access;
    std::shared_ptr<const Grant> grant;
    STATUS status = ObjectsAccess(note, &access);
    if (status == NOERROR)
        status = GrantOf(access, &grant);
    return status != NOERROR ? status : MayUse(grant, writer, *note.objectsDb, objectID, hint);
}

} // namespace

STATUS NotesNaming(storage::Database &db, DWORD objectID, std::vector<NOTEID> *notes) {
    static_assert(DATATYPE_OBJECT == 3 && offsetof(OBJECT_DESCRIPTOR, RRV) == 2,
                  "the index below keys object items by the object ID at byte 3 of their value");
    db.EnsureIndex("items_objects",
                   "CREATE INDEX IF NOT EXISTS items_objects ON items (substr(value, 3, 4)) WHERE type = 3");
    return db.ReadTables([&](storage::Database::Tables &tables) -> STATUS {
        storage::Database::Cached named(
            tables, "SELECT DISTINCT note FROM items WHERE type = 3 AND substr(value, 3, 4) = ?");
        named->BindBlob(1, &objectID, sizeof objectID);
        for (int rc = named->Step(); rc != SQLITE_DONE; rc = named->Step()) {
            if (rc != SQLITE_ROW)
                return storage::SqlStatus(rc);
            notes->push_back(NOTEID(named->Int(0)));
        }
        return STATUS(NOERROR);
    });
}

STATUS CheckNewObject(const AccessPtr &access) {
    std::shared_ptr<const Grant> grant;
    if (STATUS status = GrantOf(access, &grant))
        return status;
    if (MayCreate(*grant, NOTE_CLASS_DOCUMENT) == NOERROR)
        return NOERROR;
    return MayWriteClass(*grant, NOTE_CLASS_VIEW | NOTE_CLASS_PRIVATE);
}

STATUS CheckWriteObject(const storage::DbEntry &entry, DWORD objectID) {
    std::shared_ptr<const Grant> grant;
    if (STATUS status = entry.db ? GrantOf(entry.access, &grant) : STATUS(ERR_BAD_HANDLE))
        return status;
    if (grant->level == ACCLEVEL_NOACCESS)
        return ERR_OBJECT_NOT_FOUND; // shut out since the handle was opened
    storage::Database &db = *entry.db;
    std::vector<NOTEID> notes;
    if (STATUS status = NotesNaming(db, objectID, &notes))
        return status;
    // Named: as changing every stored note that names it. One the user may
    // not touch answers as an object that is not there, unless she reads a
    // note naming it (and so knows it is).
    bool named = false, reads = false, changes = true;
    for (NOTEID id : notes) {
        storage::NoteRow row;
        std::vector<storage::StoredItem> stored;
        const STATUS status = LoadStored(db, id, &row, &stored);
        if (status == ERR_NOTE_NOT_FOUND || status == ERR_NOTE_DELETED)
            continue;
        if (status != NOERROR)
            return status;
        if (row.deleted)
            continue;
        named = true;
        reads = reads || Readable(*grant, row.noteClass, stored);
        changes = changes && MayChangeStored(*grant, row, stored) == NOERROR;
    }
    if (named)
        return changes ? STATUS(NOERROR) : reads ? Refuse() : STATUS(ERR_OBJECT_NOT_FOUND);
    // Named by no stored note: its maker's, or a manager's to free.
    bool made = false;
    if (STATUS status = MadeBy(db, objectID, UserOf(entry), &made))
        return status;
    return made || grant->level >= ACCLEVEL_MANAGER ? STATUS(NOERROR) : STATUS(ERR_OBJECT_NOT_FOUND);
}

STATUS CheckReleaseObject(const storage::DbEntry &entry, DWORD objectID, bool heldHere) {
    return heldHere ? STATUS(NOERROR) : CheckWriteObject(entry, objectID);
}

MakingObjects::MakingObjects(const storage::DbEntry &entry)
    : maker_(std::make_unique<storage::ObjectMaker>(Key(UserOf(entry)))) {}

MakingObjects::MakingObjects(const storage::Note &note)
    : maker_(std::make_unique<storage::ObjectMaker>(Key(WriterOf(note)))) {}

MakingObjects::~MakingObjects() = default;

STATUS CheckReadObject(const storage::DbEntry &entry, DWORD objectID) {
    std::shared_ptr<const Grant> grant;
    STATUS status = entry.db ? GrantOf(entry.access, &grant) : STATUS(ERR_BAD_HANDLE);
    return status != NOERROR ? status : Hidden(MayUse(grant, UserOf(entry), *entry.db, objectID, 0));
}

STATUS CheckNewNoteObject(const storage::Note &note) {
    AccessPtr access;
    STATUS status = ObjectsAccess(note, &access);
    return status != NOERROR ? status : CheckNewObject(access);
}

STATUS CheckReadNoteObject(const storage::Note &note, DWORD objectID) {
    // A stored note opened is likely to name the object still.
    const NOTEID hint = note.objectsDb == note.db ? note.id : 0;
    return Hidden(WriterMayUse(note, objectID, hint));
}

STATUS CheckNoteObjects(const storage::Note &note, const std::vector<storage::StoredItem> *stored) {
    if (!note.objectsDb)
        return NOERROR;
    const bool here = note.objectsDb == note.db;
    std::string value;
    for (size_t i = 0; i < note.Count(); ++i) {
        const storage::Item &item = note.At(i);
        if (note.DataType(item) != DATATYPE_OBJECT)
            continue;
        if (STATUS status = note.ReadValue(item, &value))
            return status;
        DWORD objectID = 0;
        if (value.size() < sizeof(WORD) ||
            !ObjectIn(DATATYPE_OBJECT, std::string_view(value).substr(sizeof(WORD)), &objectID))
            continue;
        // What the stored version named stays its to name, and costs nothing
        // to check: the store read that version already.
        if (here && stored && Names(*stored, objectID))
            continue;
        if (STATUS status = WriterMayUse(note, objectID, 0))
            return status;
    }
    return NOERROR;
}

} // namespace folio::acl
