// The database functions of folio/vdb.h: opening, creating, note
// information, modified-note tables, objects and names lists.
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "acl/enforce.h"
#include "core/nativetext.h"
#include "core/statustext.h"
#include "folio/idtable.h"
#include "folio/os.h"
#include "folio/time.h"
#include "folio/vdb.h"
#include "names/identity.h"
#include "storage/api.h"
#include "storage/mailbox.h"

using namespace folio::storage;

namespace {

// Opens the database or directory at a resolved path into a new handle.
STATUS OpenPath(const ResolvedPath &path, std::vector<std::string> names, DBHANDLE *retDb) {
    struct stat st {};
    // errno is read before any other call can change it. ENOTDIR means that a leading part of the
    // path is a file, which counts as not found just as a missing file does; every other failure
    // of stat answers ERR_FILE_IO.
    if (::stat(path.absolute.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR
                   ? folio::FailWithDetail(ERR_DB_NOT_FOUND, folio::QuotedPath(path.absolute))
                   : ERR_FILE_IO;
    // The entry is filled in completely before AddDb gives it a handle, so each early return below
    // simply drops it and no handle has to be taken back.
    auto entry = std::make_shared<DbEntry>();
    entry->path = path.absolute;
    entry->server = path.server;
    entry->canonical = path.canonical;
    if (!names.empty()) {
        entry->user = std::move(names.front());
        names.erase(names.begin());
        entry->names = std::move(names);
    }
    // stat follows symbolic links, so a link is judged by what it leads to. A directory's entry
    // keeps a null db, so code that accepts directories must test for that before it uses db.
    if (S_ISDIR(st.st_mode)) {
        entry->directory = true;
    } else if (S_ISREG(st.st_mode)) {
        STATUS status = Database::Open(path.absolute, &entry->db);
        if (status != NOERROR)
            return status;
    } else {
        return ERR_FILE_CORRUPT; // a device or pipe is no database
    }
    // The access check needs the user, the names and the open database in the entry, so it comes
    // after all of them; it also comes before AddDb, so a refused open leaves no handle behind.
    if (STATUS status = folio::acl::CheckOpen(*entry))
        return status;
    *retDb = AddDb(std::move(entry));
    return NOERROR;
}

// The names a names list holds, its user first, checked against the block:
// every name ends inside it, and the user is not empty.
STATUS NamesListNames(DHANDLE names, std::vector<std::string> *out) {
    // The size of the block bounds every read below; the count in the header is only believed as
    // far as names really end within that size.
    DWORD size = 0;
    STATUS status = OSMemGetSize(names, &size);
    if (status != NOERROR)
        return status;
    if (size < sizeof(NAMES_LIST))
        return ERR_NAMES_LIST_INVALID;
    const auto *p = static_cast<const char *>(OSLockObject(names));
    if (p == nullptr)
        return ERR_BAD_HANDLE;
    NAMES_LIST head;
    // Copied out of the block rather than read through a cast pointer, so the block's alignment
    // does not matter.
    std::memcpy(&head, p, sizeof head);
    size_t offset = sizeof head;
    // Each step looks for the terminating zero only in the bytes that are left. With the names "A"
    // and "*" the text is four bytes after the header: the first name moves offset on by 2, the
    // second by 2 more, to the end of the block. A count of 3 would then search zero bytes and
    // find nothing.
    for (WORD i = 0; i < head.NumNames; ++i) {
        const void *end = std::memchr(p + offset, '\0', size - offset);
        // Leaves the loop instead of returning, so that the block is still unlocked; the missing
        // name shows afterwards as a count that differs from the header's.
        if (end == nullptr)
            break;
        const size_t length = static_cast<const char *>(end) - (p + offset);
        out->emplace_back(p + offset, length);
        offset += length + 1;
    }
    // The names were copied into strings, so the block can be unlocked before they are judged.
    OSUnlockObject(names);
    // The comparison with NumNames works only if the caller passes an empty vector. A list of no
    // names is refused as well, since OpenPath takes the first name as the user. Bytes left over
    // after the last name are accepted.
    return out->size() == head.NumNames && !out->empty() && !out->front().empty() ? NOERROR
                                                                                  : ERR_NAMES_LIST_INVALID;
}

} // namespace

// Builds the layout that NamesListNames reads: the header, then each name with a terminating zero,
// the user first. The names must hold no zero bytes, since one would end its name early, and there
// may be at most 65,535 of them, as the count is a WORD.
STATUS folio::storage::NamesListBlock(const std::vector<std::string> &names, DHANDLE *block) {
    // Room for the header is made first and filled in at the end, so the names are appended
    // straight behind it.
    std::string bytes(sizeof(NAMES_LIST), '\0');
    for (const std::string &name : names)
        bytes.append(name).push_back('\0');
    NAMES_LIST head{};
    head.NumNames = static_cast<WORD>(names.size());
    std::memcpy(&bytes[0], &head, sizeof head);
    return NewBlock(bytes, block);
}

// Puts the list of an open handle together again, the user back in front of the names that
// OpenPath split off. An entry without a user answers NOERROR with NULLHANDLE, so callers must be
// ready for a success that brings no block.
STATUS folio::storage::NamesListOf(const DbEntry &entry, DHANDLE *block) {
    *block = NULLHANDLE;
    if (entry.user.empty())
        return NOERROR;
    std::vector<std::string> names{entry.user};
    names.insert(names.end(), entry.names.begin(), entry.names.end());
    return NamesListBlock(names, block);
}

namespace {

// One hold on the object through the handle's file, or one let go of.
STATUS HoldObject(DBHANDLE db, DWORD objectID, bool hold) {
    // Holds are counted against the database handle as well as the object: the same handle value
    // must be passed to hold, to ask and to let go.
    return Guarded([&]() -> STATUS {
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, true, &entry);
        if (status != NOERROR)
            return status;
        // Taking a hold asks for no access check here; only letting go is judged, below.
        if (hold) {
            entry->db->HoldObject(objectID, db);
            return NOERROR;
        }
        // HeldBy is asked before LetGoObject changes the answer: the check is told whether this
        // very handle has a hold on the object. When the check refuses, the hold stays as it was.
        status = folio::acl::CheckReleaseObject(*entry, objectID, entry->db->HeldBy(objectID, db));
        if (status == NOERROR)
            entry->db->LetGoObject(objectID, db);
        return status;
    });
}

} // namespace

extern "C" {

// A plain open passes no names list, so the entry has no user, and asks for no modified times.
FOLIO_API STATUS VDBDbOpen(const char *path, DBHANDLE *retDb) {
    return VDBDbOpenExtended(path, 0, NULLHANDLE, nullptr, retDb, nullptr, nullptr);
}

// The handle reaches the caller only after everything has succeeded. Until then *retDb is
// NULLHANDLE, and a failure after OpenPath has to remove the handle again.
FOLIO_API STATUS VDBDbOpenExtended(const char *path, WORD options, DHANDLE namesList,
                                   const TIMEDATE *modifiedTime, DBHANDLE *retDb, TIMEDATE *retDataModified,
                                   TIMEDATE *retNonDataModified) {
    (void)options;
    (void)modifiedTime;
    return Guarded([&]() -> STATUS {
        if (retDb == nullptr)
            return ERR_BAD_PARAMETER;
        *retDb = NULLHANDLE;
        ResolvedPath resolved;
        STATUS status = ResolvePath(path, &resolved);
        // Runs before OpenPath, whose stat then sees the path as this call has left it.
        if (status == NOERROR)
            status = EnsureMailBox(resolved);
        if (status != NOERROR)
            return status;
        std::vector<std::string> names;
        // A names list that is given but malformed fails the open; it is not treated as an open
        // without a user.
        if (namesList != NULLHANDLE) {
            status = NamesListNames(namesList, &names);
            if (status != NOERROR)
                return status;
        }
        DBHANDLE handle = NULLHANDLE;
        status = OpenPath(resolved, std::move(names), &handle);
        if (status != NOERROR)
            return status;
        // The times are read only when asked for, so that a plain open does not depend on their
        // being readable.
        if (retDataModified || retNonDataModified) {
            std::shared_ptr<DbEntry> entry = FindDb(handle);
            TIMEDATE data{}, design{};
            // A directory has no database to ask: its open succeeds and both times come back
            // zeroed.
            if (entry->db)
                status = entry->db->ModifiedTimes(&data, &design);
            if (status != NOERROR) {
                // The handle was already added by OpenPath and the caller will never learn it, so
                // it would stay open for good if it were not removed here.
                RemoveDb(handle);
                return status;
            }
            if (retDataModified)
                *retDataModified = data;
            if (retNonDataModified)
                *retNonDataModified = design;
        }
        *retDb = handle;
        return NOERROR;
    });
}

// RemoveDb says whether the handle was known; an unknown one answers ERR_BAD_HANDLE.
FOLIO_API STATUS VDBDbClose(DBHANDLE db) {
    return Guarded([&]() -> STATUS { return RemoveDb(db) ? NOERROR : ERR_BAD_HANDLE; });
}

FOLIO_API STATUS VDBDbModeGet(DBHANDLE db, WORD *retMode) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<DbEntry> entry;
        // The false lets a handle to a directory through. Functions that go on to use entry->db
        // without a test pass true instead and rely on LookupDb to turn directories away.
        STATUS status = LookupDb(db, false, &entry);
        if (status != NOERROR)
            return status;
        if (retMode == nullptr)
            return ERR_BAD_PARAMETER;
        *retMode = entry->directory ? DB_MODE_DIRECTORY : DB_MODE_DATABASE;
        return NOERROR;
    });
}

FOLIO_API STATUS VDBDbAccessGet(DBHANDLE db, WORD *retLevel, WORD *retFlags) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, false, &entry);
        if (status != NOERROR)
            return status;
        WORD level = ACCLEVEL_MANAGER, flags = 0; // a directory is the opener's
        // For a directory the condition stops before LevelOf, so the manager level and zero flags
        // set above are what the caller gets.
        if (!entry->directory && (status = folio::acl::LevelOf(entry->access, &level, &flags)) != NOERROR)
            return status;
        if (retLevel)
            *retLevel = level;
        if (retFlags)
            *retFlags = flags;
        return NOERROR;
    });
}

FOLIO_API STATUS VDBDbPathGet(DBHANDLE db, char *retCanonical, char *retExpanded) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, false, &entry);
        if (status != NOERROR)
            return status;
        // A path of MAXPATH characters is already too long, because the terminating zero needs a
        // byte too. The check comes before either copy, so a failure leaves both buffers
        // untouched, and the caller's buffers need MAXPATH bytes at most.
        if (entry->canonical.size() >= MAXPATH)
            return ERR_PATH_TOO_LONG;
        if (retCanonical)
            std::memcpy(retCanonical, entry->canonical.c_str(), entry->canonical.size() + 1);
        if (retExpanded)
            std::memcpy(retExpanded, entry->canonical.c_str(), entry->canonical.size() + 1);
        return NOERROR;
    });
}

FOLIO_API STATUS VDBDbIDGet(DBHANDLE db, TIMEDATE *retID) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, true, &entry);
        if (status != NOERROR)
            return status;
        if (retID == nullptr)
            return ERR_BAD_PARAMETER;
        *retID = entry->db->ID();
        return NOERROR;
    });
}

FOLIO_API STATUS VDBDbGetBuildVersion(DBHANDLE db, WORD *retVersion) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, false, &entry);
        if (status != NOERROR)
            return status;
        if (retVersion == nullptr)
            return ERR_BAD_PARAMETER;
        *retVersion = FOLIO_BUILD_VERSION;
        return NOERROR;
    });
}

// Settles whether an existing file may be replaced, then leaves the making of the file to
// Database::Create. Without overwrite none of the checks for replacement run, and Create is told
// not to overwrite.
FOLIO_API STATUS VDBDbCreateExtended(const char *path, WORD dbClass, BOOL overwrite, WORD createFlags,
                                     BYTE encryption, DWORD sizeLimit) {
    return Guarded([&]() -> STATUS {
        ResolvedPath resolved;
        STATUS status = ResolvePath(path, &resolved);
        if (status != NOERROR)
            return status;
        if ((createFlags & DBCREATE_LOCALSECURITY) && encryption != 0)
            return ERR_NOT_SUPPORTED;
        // Must come before the trial open below, which itself opens the same file.
        if (overwrite && IsDbOpen(resolved.absolute))
            return ERR_DB_BUSY; // replacing a file under its open handles would corrupt them
        if (overwrite) {
            // Replacing a database deletes it. A file that is no database
            // of ours has no list to be judged by.
            std::shared_ptr<Database> replaced;
            // A failed open is no error here: the file may be missing or no database, and Create
            // then goes ahead. The reference in replaced ends with this block, so it is gone
            // before Create touches the file.
            if (Database::Open(resolved.absolute, &replaced) == NOERROR &&
                (status = folio::acl::CheckDeleteFile(replaced)) != NOERROR)
                return status;
        }
        // sizeLimit counts only together with DBCREATE_MAX_SIZE; otherwise 0 is passed on,
        // whatever the caller gave.
        return Database::Create(resolved.absolute, dbClass, overwrite != FALSE,
                                (createFlags & DBCREATE_MAX_SIZE) ? sizeLimit : 0);
    });
}

// A deleted note still fills in the results and then answers ERR_NOTE_DELETED, so a caller can
// read its stamp from that status. On any other failure the results are left unset. Each result
// may be null.
FOLIO_API STATUS VDBDbGetNoteInfo(DBHANDLE db, NOTEID noteID, ORIGINATORID *retOID, TIMEDATE *retModified,
                                  WORD *retClass) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, true, &entry);
        if (status != NOERROR)
            return status;
        NOTEID id = 0;
        NoteStamp stamp;
        // The given ID may be a special one; from here on the resolved id is used, for the stamp
        // as well as for the visibility check.
        status = ResolveNoteID(*entry->db, noteID, &id);
        if (status == NOERROR)
            status = entry->db->ReadNoteStamp(id, &stamp);
        // The check is handed the status of a note that does not exist, so that a hidden note need
        // not be told apart from a missing one. Deleted notes skip the check.
        if (status == NOERROR && !stamp.deleted)
            status = folio::acl::CheckVisible(entry->access, id, stamp.noteClass, ERR_NOTE_NOT_FOUND);
        if (status != NOERROR)
            return status;
        if (retOID)
            *retOID = stamp.oid;
        if (retModified)
            *retModified = stamp.modified;
        if (retClass)
            *retClass = stamp.noteClass;
        return stamp.deleted ? ERR_NOTE_DELETED : NOERROR;
    });
}

// The same answers as VDBDbGetNoteInfo, found by UNID: a deleted note gives its results along with
// ERR_NOTE_DELETED, and the check for hidden notes is handed ERR_UNID_NOT_FOUND, the status that
// fits this way of asking.
FOLIO_API STATUS VDBDbGetNoteInfoByUNID(DBHANDLE db, const UNIVERSALNOTEID *unid, NOTEID *retNoteID,
                                        ORIGINATORID *retOID, TIMEDATE *retModified, WORD *retClass) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, true, &entry);
        if (status != NOERROR)
            return status;
        if (unid == nullptr)
            return ERR_BAD_PARAMETER;
        NoteRow row;
        status = entry->db->ReadNoteByUNID(*unid, &row);
        if (status == NOERROR && !row.deleted)
            status = folio::acl::CheckVisible(entry->access, row.id, row.noteClass, ERR_UNID_NOT_FOUND);
        if (status != NOERROR)
            return status;
        if (retNoteID)
            *retNoteID = row.id;
        if (retOID)
            *retOID = row.oid;
        if (retModified)
            *retModified = row.modified;
        if (retClass)
            *retClass = row.noteClass;
        return row.deleted ? ERR_NOTE_DELETED : NOERROR;
    });
}

FOLIO_API STATUS VDBDbGenerateOID(DBHANDLE db, ORIGINATORID *retOID) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, true, &entry);
        if (status != NOERROR)
            return status;
        if (retOID == nullptr)
            return ERR_BAD_PARAMETER;
        UNIVERSALNOTEID unid;
        status = entry->db->NewUNID(&unid);
        if (status != NOERROR)
            return status;
        *retOID = ORIGINATORID{};
        // The new UNID supplies both halves, and its Note part serves as the sequence time too.
        // Fields not set here keep the zeros of the fresh structure.
        retOID->File = unid.File;
        retOID->Note = unid.Note;
        retOID->SequenceTime = unid.Note;
        return NOERROR;
    });
}

FOLIO_API STATUS VDBDbDeleteNotes(DBHANDLE db, DHANDLE idTable, DHANDLE *retUNIDs) {
    return Guarded([&]() -> STATUS {
        if (retUNIDs)
            *retUNIDs = NULLHANDLE;
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, true, &entry);
        if (status != NOERROR)
            return status;
        DWORD size = 0;
        // The size itself is not used: the call is there to report a bad table handle, since
        // IDScan only says whether there is another ID and a bad handle would pass for an empty
        // table.
        status = OSMemGetSize(idTable, &size);
        if (status != NOERROR)
            return status;
        std::vector<NOTEID> ids;
        DWORD id = 0;
        // The IDs are copied out first, so the deletion works on a list of its own and not on the
        // caller's table. TRUE starts the scan, FALSE goes on from the last id.
        for (BOOL more = IDScan(idTable, TRUE, &id); more; more = IDScan(idTable, FALSE, &id))
            ids.push_back(id);
        // Special IDs name real notes too.
        for (NOTEID &noteID : ids) {
            // The upper 16 bits mark a special ID; it is replaced in place by the real ID of its
            // note. One that cannot be read ends the call before any note has been deleted.
            if ((noteID & 0xFFFF0000u) == NOTE_ID_SPECIAL) {
                NoteRow row;
                status = ReadNoteByID(*entry->db, noteID, &row);
                if (status != NOERROR)
                    return status;
                noteID = row.id;
            }
        }
        return DeleteJudged(*entry, ids, false);
    });
}

FOLIO_API STATUS VDBDbGetModifiedNoteTable(DBHANDLE db, WORD classMask, TIMEDATE since, TIMEDATE *retUntil,
                                           DHANDLE *retTable) {
    return Guarded([&]() -> STATUS {
        if (retTable == nullptr)
            return ERR_BAD_PARAMETER;
        *retTable = NULLHANDLE;
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, true, &entry);
        if (status != NOERROR)
            return status;
        // A stamp taken in the same hundredth as the listing may still be
        // written after it: the table is complete up to the hundredth before.
        TIMEDATE until = Now();
        // The time was taken before the listing starts and must stay so: a note stored during the
        // listing could otherwise be missing from the table although its stamp lies before the
        // time handed back.
        TimeDateIncrement(&until, -1);
        // Only the IDs the table hands back are kept, not the notes' headers.
        folio::acl::Filter readable;
        std::vector<NOTEID> ids;
        status = folio::acl::FilterFor(entry->access, &readable);
        // A wildcard time becomes -1, a bound below the instants of real stamps, so that it leaves
        // no note out by its time.
        if (status == NOERROR)
            status = entry->db->EachLiveNote(classMask, IsWildcard(since) ? -1 : Instant(since),
                                             [&](NoteRow &row) {
                                                 // Notes hidden from the user are left out silently;
                                                 // if all of them are hidden, the answer is the same
                                                 // as if nothing had changed.
                                                 if (!readable.Hides(row.id, row.noteClass))
                                                     ids.push_back(row.id);
                                                 return STATUS(NOERROR);
                                             });
        if (status != NOERROR)
            return status;
        // Set before the test for an empty list, so a caller told ERR_NO_MODIFIED_NOTES still gets
        // the time to ask from next.
        if (retUntil)
            *retUntil = until;
        if (ids.empty())
            return ERR_NO_MODIFIED_NOTES;
        return NewIDTable(ids, retTable);
    });
}

// Either result may be null, so a caller can ask for the count alone. Unlike the modified-note
// table, no damaged notes is a success, with an empty table and a count of 0.
FOLIO_API STATUS VDBDbGetDamagedNoteTable(DBHANDLE db, DWORD *retCount, DHANDLE *retTable) {
    return Guarded([&]() -> STATUS {
        if (retTable)
            *retTable = NULLHANDLE;
        if (retCount)
            *retCount = 0;
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, true, &entry);
        if (status != NOERROR)
            return status;
        std::vector<NOTEID> ids;
        entry->db->DamagedNotes(&ids);
        if (retTable) {
            status = NewIDTable(ids, retTable);
            if (status != NOERROR)
                return status;
        }
        if (retCount)
            *retCount = static_cast<DWORD>(ids.size());
        return NOERROR;
    });
}

FOLIO_API STATUS VDBDbGetSpecialNoteID(DBHANDLE db, WORD selector, NOTEID *retNoteID) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, true, &entry);
        if (status != NOERROR)
            return status;
        // Bits of the selector outside NOTE_CLASS_ALL are dropped; a selector with nothing else in
        // it names no class and is refused.
        const WORD noteClass = selector & NOTE_CLASS_ALL;
        if (retNoteID == nullptr || noteClass == 0)
            return ERR_BAD_PARAMETER;
        return entry->db->SpecialNote(noteClass, retNoteID);
    });
}

FOLIO_API STATUS VDBDbAllocObject(DBHANDLE db, DWORD size, WORD objectClass, WORD privileges,
                                  DWORD *retObjectID) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, true, &entry);
        if (status != NOERROR)
            return status;
        if (retObjectID == nullptr)
            return ERR_BAD_PARAMETER;
        *retObjectID = 0;
        if ((status = folio::acl::CheckNewObject(entry->access)) != NOERROR)
            return status;
        // Lives until the function returns and so spans AllocObject. It must stay a named
        // variable: a temporary would end before the object is allocated.
        folio::acl::MakingObjects making(*entry);
        return entry->db->AllocObject(size, objectClass, privileges, retObjectID);
    });
}

FOLIO_API STATUS VDBDbFreeObject(DBHANDLE db, DWORD objectID) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, true, &entry);
        // The right to write the object is what freeing it takes; FreeObject is reached only when
        // both the lookup and this check succeed.
        if (status == NOERROR)
            status = folio::acl::CheckWriteObject(*entry, objectID);
        return status != NOERROR ? status : entry->db->FreeObject(objectID);
    });
}

FOLIO_API STATUS VDBDbHoldObject(DBHANDLE db, DWORD objectID) {
    return HoldObject(db, objectID, true);
}

FOLIO_API STATUS VDBDbReleaseObject(DBHANDLE db, DWORD objectID) {
    return HoldObject(db, objectID, false);
}

FOLIO_API STATUS VDBDbGetObjectSize(DBHANDLE db, DWORD objectID, WORD objectType, DWORD *retSize,
                                    WORD *retClass, WORD *retPrivileges) {
    (void)objectType;
    return Guarded([&]() -> STATUS {
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, true, &entry);
        if (status != NOERROR)
            return status;
        if (retSize == nullptr)
            return ERR_BAD_PARAMETER;
        // Even the size and class of an object are given only to a user who may read it.
        if ((status = folio::acl::CheckReadObject(*entry, objectID)) != NOERROR)
            return status;
        return entry->db->ObjectInfo(objectID, retSize, retClass, retPrivileges);
    });
}

// *block is read as well as written: NULLHANDLE asks for a new block of length bytes, which is
// then the caller's to free, while any other handle is a block of the caller's to be filled from
// its start.
FOLIO_API STATUS VDBDbReadObject(DBHANDLE db, DWORD objectID, DWORD offset, DWORD length, DHANDLE *block) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, true, &entry);
        if (status != NOERROR)
            return status;
        if (block == nullptr)
            return ERR_BAD_PARAMETER;
        if ((status = folio::acl::CheckReadObject(*entry, objectID)) != NOERROR)
            return status;
        // Remembered before anything else happens to the handle, because the clean-up below must
        // tell the caller's block from one allocated here.
        const bool given = *block != NULLHANDLE;
        DHANDLE target = *block;
        if (given) {
            DWORD room = 0;
            status = OSMemGetSize(target, &room);
            if (status != NOERROR)
                return status;
            if (room < length)
                return ERR_BUFFER_TOO_SMALL;
        } else {
            status = OSMemAlloc(0, length, &target);
            if (status != NOERROR)
                return status;
        }
        void *p = OSLockObject(target);
        status = p ? entry->db->ReadObject(objectID, offset, length, p) : ERR_BAD_HANDLE;
        // Unlocked before the status is looked at, so that a failed read neither leaves the
        // caller's block locked nor frees a locked one.
        if (p)
            OSUnlockObject(target);
        if (status != NOERROR) {
            // Only a block allocated here is freed. A block of the caller's stays valid after a
            // failure, and *block has not been changed.
            if (!given)
                OSMemFree(target);
            return status;
        }
        *block = target;
        return NOERROR;
    });
}

// offset counts in the object only; the bytes always come from the start of the block. With offset
// 100 and length 50, bytes 0 to 49 of the block go to bytes 100 to 149 of the object, and the
// block needs room for 50 bytes, not 150.
FOLIO_API STATUS VDBDbWriteObject(DBHANDLE db, DWORD objectID, DHANDLE block, DWORD offset, DWORD length) {
    return Guarded([&]() -> STATUS {
        std::shared_ptr<DbEntry> entry;
        STATUS status = LookupDb(db, true, &entry);
        if (status != NOERROR)
            return status;
        DWORD room = 0;
        status = OSMemGetSize(block, &room);
        if (status != NOERROR)
            return status;
        if (room < length)
            return ERR_BUFFER_TOO_SMALL;
        if ((status = folio::acl::CheckWriteObject(*entry, objectID)) != NOERROR)
            return status;
        const void *p = OSLockObject(block);
        if (p == nullptr)
            return ERR_BAD_HANDLE;
        // The status is kept so that the block is unlocked whether or not the write succeeded.
        status = entry->db->WriteObject(objectID, offset, length, p);
        OSUnlockObject(block);
        return status;
    });
}

// Makes the list that VDBDbOpenExtended accepts. The caller owns the block in *retNames, which
// stays NULLHANDLE on the failures before NamesListBlock.
FOLIO_API STATUS VDBBuildNamesList(const char *userName, DWORD flags, DHANDLE *retNames) {
    (void)flags;
    return Guarded([&]() -> STATUS {
        if (retNames == nullptr)
            return ERR_BAD_PARAMETER;
        *retNames = NULLHANDLE;
        if (userName == nullptr || userName[0] == '\0')
            return ERR_BAD_PARAMETER;
        std::string canonical;
        STATUS status = folio::CanonicalName(userName, &canonical);
        if (status != NOERROR)
            return status;
        // The name, then "*/" and each tail of its organisation, then "*".
        std::vector<std::string> names{canonical};
        for (size_t slash = canonical.find('/'); slash != std::string::npos;
             slash = canonical.find('/', slash + 1))
            names.push_back("*" + canonical.substr(slash));
        names.push_back("*");
        return NamesListBlock(names, retNames);
    });
}

} // extern "C"
