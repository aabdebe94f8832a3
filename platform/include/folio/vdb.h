/* Databases, notes, items, database objects and formula searches of the
 * platform's function library (libfolio).
 *
 * A database is one file (SQLite, write-ahead log); each open handle has its
 * own connection, so several threads and several processes may open one
 * database. A handle names either a database or a directory (VDBDbModeGet).
 * Every change (VDBNoteUpdate, VDBNoteDelete, VDBDbDeleteNotes, objects) is
 * one transaction, forced to disk at commit unless the caller asks for delay
 * commit (UPDATE_NOCOMMIT), which still survives a crash of the process.
 * When another process holds the database, a call waits a while and then
 * answers ERR_DB_BUSY.
 *
 * An open note is an in-memory note: its items in note order. Each item has
 * an item record (ITEM_RECORD) in a memory block of its own and a value in a
 * block of its own (data-type word first); the item BLOCKID is {record, 0},
 * the value BLOCKID {value, 0}. Item BLOCKIDs stay the same across
 * VDBNoteUpdate and while other items come and go; a value that the platform
 * itself replaces gets a new block. The note owns every record and value
 * block and frees them when it is closed: callers read and write values in
 * place through OSLockObject but never free them.
 *
 * Handles (databases and notes) live in guarded tables, so any thread may
 * call any function; one handle is used by one thread at a time. Names and
 * text are OMBCS; item names match without regard to the case of ASCII
 * letters and are kept as given. Every function answers a STATUS (0 =
 * success), except the two summary-value readers, which answer a BOOL.
 */
#ifndef FOLIO_VDB_H
#define FOLIO_VDB_H

#include "folio/global.h"

/* ---- Statuses of this family (block 0x3600-0x36FF) --------------------- */

#define ERR_NOTE_NOT_FOUND 0x3601       /* no note of the database has that note ID */
#define ERR_DB_NOT_FOUND 0x3602         /* the database file or directory does not exist */
#define ERR_DB_BUSY 0x3603              /* another process kept the database busy too long */
#define ERR_DB_IS_DIRECTORY 0x3604      /* the handle names a directory, not a database */
#define ERR_ITEM_NAME_TOO_LONG 0x3605   /* item name empty or longer than 255 bytes */
#define ERR_ITEM_VALUE_TOO_SHORT 0x3606 /* item value shorter than its data-type word */
#define ERR_UNID_IN_USE 0x3607          /* another note of the database has that universal ID */
#define ERR_OBJECT_NOT_FOUND 0x3608     /* the database has no object with that ID */
#define ERR_OBJECT_RANGE 0x3609         /* offset and length reach beyond the object */
#define ERR_DB_FULL 0x360A              /* the database has reached its size limit */
#define ERR_NOT_AN_ITEM 0x360B          /* the BLOCKID names no item of the note */
#define ERR_NAMES_LIST_INVALID 0x360C   /* the block is not a names list */
#define ERR_INVALID_VALUE 0x360D        /* an item value's counts or sizes do not fit its bytes */
#define ERR_NOTE_IDS_EXHAUSTED 0x360E   /* the database has handed out its last note ID */
#define ERR_NOTE_CLASS_MIXED 0x360F   /* the note's class names a document and design at once */

/* ---- Data types: the first WORD of every item value -------------------- */

#define DATATYPE_COMPOSITE 0x0001 /* Composite Data records (rich text ...) */
#define DATATYPE_COLLATION 0x0002
#define DATATYPE_OBJECT 0x0003       /* OBJECT_DESCRIPTOR first (attachments ...) */
#define DATATYPE_NOTEREF_LIST 0x0004 /* WORD count, then UNIVERSALNOTEIDs ($REF) */
#define DATATYPE_VIEW_FORMAT 0x0005
#define DATATYPE_NOTELINK_LIST 0x0007
#define DATATYPE_NUMBER 0x0300       /* one 8-byte double */
#define DATATYPE_NUMBER_RANGE 0x0301 /* WORD list count, WORD range count, doubles, pairs */
#define DATATYPE_TIME 0x0400         /* one TIMEDATE */
#define DATATYPE_TIME_RANGE 0x0401   /* WORD list count, WORD range count, TIMEDATEs, pairs */
#define DATATYPE_TEXT 0x0500         /* text without terminator */
#define DATATYPE_TEXT_LIST 0x0501    /* WORD count, WORD lengths, texts */
#define DATATYPE_FORMULA 0x0600      /* compiled formula code */
#define DATATYPE_USERID 0x0700

/* Largest item value, data-type word included. */
#define MAXITEMVALUE 0xFFFF
/* Longest item name in bytes. */
#define MAXITEMNAME 255
/* Summary values of data types text, number and time (and their lists) may
 * hold at most this many bytes in one note (VDBItemAppend answers
 * ERR_SUMMARY_TOO_BIG beyond it). */
#define MAXSUMMARYVALUES 32000

/* ---- Item flags --------------------------------------------------------- */

#define ITEM_SIGN 0x0001        /* sign the item with the note */
#define ITEM_SEAL 0x0002        /* encrypt the item with the note */
#define ITEM_SUMMARY 0x0004     /* the item is delivered in search and view summaries */
#define ITEM_READWRITERS 0x0020 /* the item names the note's authors */
#define ITEM_NAMES 0x0040       /* the item holds names */
#define ITEM_READERS 0x0400     /* the item names the note's readers */

/* ---- Note classes (the class word; a note has exactly one class bit, plus
 * NOTE_CLASS_DEFAULT for a class's default note) --------------------------- */

#define NOTE_CLASS_DOCUMENT 0x0001
#define NOTE_CLASS_ABOUT 0x0002 /* about-database document */
#define NOTE_CLASS_FORM 0x0004  /* forms, subforms, pages, resources ... */
#define NOTE_CLASS_VIEW 0x0008  /* views, folders, navigators */
#define NOTE_CLASS_ICON 0x0010
#define NOTE_CLASS_DESIGN 0x0020
#define NOTE_CLASS_ACL 0x0040
#define NOTE_CLASS_HELP_INDEX 0x0080
#define NOTE_CLASS_USING 0x0100  /* using-database document */
#define NOTE_CLASS_FILTER 0x0200 /* agents, script libraries, outlines */
#define NOTE_CLASS_FIELD 0x0400  /* shared fields */
#define NOTE_CLASS_REPLFORMULA 0x0800
#define NOTE_CLASS_PRIVATE 0x1000 /* a user's private agent, view or folder */
#define NOTE_CLASS_DEFAULT 0x8000 /* the class's default (special) note */
#define NOTE_CLASS_ALL 0x7FFF

/* Note IDs are multiples of 4 from 4, below 0x80000000. NOTE_ID_SPECIAL |
 * class names the class's special note (the live note whose stored class is
 * NOTE_CLASS_DEFAULT | class, the lowest such note ID when there are
 * several); 0xFFFF0020 names the design collection, which is no note. */
#define NOTE_ID_SPECIAL 0xFFFF0000u
#define NOTE_ID_DESIGN_COLLECTION 0xFFFF0020u

/* ---- Open and update options -------------------------------------------- */

/* VDBNoteOpen/VDBNoteOpenExt flags. Every note opens whole (all items,
 * response information available), so these bits are accepted and change
 * nothing here; they are named because the library passes them. */
#define OPEN_SUMMARY 0x0001           /* the caller reads summary items only */
#define OPEN_EXPAND 0x0004            /* the caller keeps single-entry lists as lists */
#define OPEN_RESPONSE_ID_TABLE 0x1000 /* the caller reads members 10-12 */

/* VDBNoteUpdate and VDBNoteDelete flags. */
#define UPDATE_NOCOMMIT 0x0004 /* delay commit: durable across a process crash, not a power loss */

/* VDBDbOpenExtended options: the library passes bits of 0x03BF. None of them
 * changes how a database opens here; 0x0080 asks that VDBDbPathGet's
 * expanded path carry the server part, which it always does. */
#define DBOPEN_EXPANDED_PATH 0x0080

/* VDBDbCreateExtended create flags. */
#define DBCREATE_LOCALSECURITY 0x0001 /* local encryption (not supported here) */
#define DBCREATE_MAX_SIZE 0x0004      /* sizeLimit (bytes) bounds the file */

/* VDBDbModeGet answers. */
#define DB_MODE_DATABASE 1
#define DB_MODE_DIRECTORY 2

/* VDBDbAccessGet levels (ascending): what the database's access control
 * list grants the handle's user (folio/acl.h); a database never given a
 * list grants ACCLEVEL_MANAGER. */
#define ACCLEVEL_NOACCESS 0
#define ACCLEVEL_DEPOSITOR 1
#define ACCLEVEL_READER 2
#define ACCLEVEL_AUTHOR 3
#define ACCLEVEL_EDITOR 4
#define ACCLEVEL_DESIGNER 5
#define ACCLEVEL_MANAGER 6

/* The platform's build number (VDBDbGetBuildVersion). */
#define FOLIO_BUILD_VERSION 420

/* ---- Note information members (VDBNoteGetInfo / VDBNoteSetInfo) -------- */

#define NOTE_INFO_DB 0              /* DBHANDLE: the database the note is stored into (get, set) */
#define NOTE_INFO_ID 1              /* NOTEID, 0 until first stored (get; set, null = new ID) */
#define NOTE_INFO_OID 2             /* ORIGINATORID (get, set) */
#define NOTE_INFO_CLASS 3           /* WORD (get, set) */
#define NOTE_INFO_MODIFIED 4        /* TIMEDATE, zero until first stored (get) */
#define NOTE_INFO_PRIVILEGES 5      /* WORD (get, set) */
#define NOTE_INFO_FIRST_ITEM 6      /* BLOCKID of the first item record, null for none (get) */
#define NOTE_INFO_FLAGS 7           /* WORD note flags (get) */
#define NOTE_INFO_ACCESSED 8        /* TIMEDATE (get) */
#define NOTE_INFO_PARENT_NOTEID 10  /* NOTEID of the parent named by $REF, 0 for none (get) */
#define NOTE_INFO_RESPONSE_COUNT 11 /* DWORD: live direct responses (get) */
#define NOTE_INFO_RESPONSES                                                                                  \
    12                             /* DHANDLE: ID table of the direct responses, 0 for none;                 \
                                      owned by the note, valid until the next get or close */
#define NOTE_INFO_ADDED_TO_FILE 13 /* TIMEDATE (get) */

/* Note flag (member 7). */
#define NOTE_FLAG_ABSTRACTED 0x0002

/* ---- Records ------------------------------------------------------------ */

#pragma pack(push, 1)

/* The memory block of one item of an open note. Fields marked "own" are the
 * platform's; the name (NameLength bytes, then a NUL) follows at byte 84.
 * Walk a note with NOTE_INFO_FIRST_ITEM and Next (null after the last). */
typedef struct ITEM_RECORD {
    BLOCKID Next;       /* 0: the next item's record */
    DWORD Note;         /* 8 (own): the note handle */
    DWORD Magic;        /* 12 (own) */
    WORD Flags;         /* 16: item flags */
    WORD Reserved1;     /* 18 */
    DWORD ValueLength;  /* 20: value bytes, data-type word included */
    BLOCKID Value;      /* 24 */
    WORD NameLength;    /* 32 */
    BYTE Reserved2[50]; /* 34 (own) */
} ITEM_RECORD;          /* 84 bytes, then the name */

/* A summary buffer: the table, then per item an ITEM entry, then item after
 * item its name followed by its value (data-type word and data). Length
 * counts the whole buffer, this header included. */
typedef struct ITEM_TABLE {
    WORD Length;
    WORD Items;
} ITEM_TABLE;

typedef struct ITEM {
    WORD NameLength;
    WORD ValueLength;
} ITEM;

/* What VDBSearch hands its callback for each note (or file) it delivers. */
typedef struct SEARCH_MATCH {
    TIMEDATE DbID;             /* 0: the database ID */
    TIMEDATE Modified;         /* 8: the note's modification time */
    NOTEID NoteID;             /* 16 */
    ORIGINATORID OriginatorID; /* 20 */
    WORD NoteClass;            /* 48: as stored (NOTE_CLASS_DEFAULT included) */
    BYTE MatchFlags;           /* 50: SE_FMATCH when the formula selects the note */
    BYTE Reserved;             /* 51 */
    DWORD SummaryLength;       /* 52: bytes of the summary buffer, 0 without one */
} SEARCH_MATCH;                /* 56 bytes */

/* The start of an object item's value, after its data-type word (ODS type
 * 27). ObjectType's low 14 bits are 0 for a file attachment. */
typedef struct OBJECT_DESCRIPTOR {
    WORD ObjectType;
    DWORD RRV; /* the object's ID in the database */
} OBJECT_DESCRIPTOR;

/* A names list (VDBBuildNamesList): this header, then NumNames
 * NUL-terminated names, the user's canonical name first. */
typedef struct NAMES_LIST {
    WORD NumNames;       /* 0 */
    WORD Reserved;       /* 2 */
    BYTE License[8];     /* 4 */
    DWORD Authenticated; /* 12: set by the caller (the library sets 2) */
} NAMES_LIST;            /* 16 bytes */

#pragma pack(pop)

#define ODS_OBJECT_DESCRIPTOR 27

/* SEARCH_MATCH.MatchFlags */
#define SE_FMATCH 0x01

/* VDBSearch flags. Only SEARCH_SUMMARY changes what is delivered; the
 * library passes 0x0001, 0x0003 and 0x0006. */
#define SEARCH_ALL_NOTES 0x0001
#define SEARCH_SUMMARY 0x0002
#define SEARCH_FILETYPE 0x0004

/* File-type words: the class mask of a directory search. Databases end in
 * ".vdb", templates in ".vtf". */
#define FILE_TYPE_ANY 0x0002
#define FILE_TYPE_DATABASE 0x0004
#define FILE_TYPE_TEMPLATE 0x0005
#define FILE_TYPE_MASK 0x00FF
#define FILE_TYPE_RECURSE 0x2000

/* Called once per delivered note (or file); summary is null unless
 * SEARCH_SUMMARY was asked for. A status other than 0 ends the search and
 * becomes VDBSearch's answer. */
typedef STATUS (*VDBSEARCHPROC)(void *param, const SEARCH_MATCH *match, const ITEM_TABLE *summary);

FOLIO_EXTERN_C_BEGIN

/* ---- Databases ---------------------------------------------------------- */

/* Opens a database or a directory. The path is a file path, relative ones
 * taken from the data directory, or "server!!path" with a server naming this
 * machine (any other server: ERR_SERVER_UNREACHABLE); an empty file part
 * names the data directory. ERR_DB_NOT_FOUND when nothing is there,
 * ERR_FILE_CORRUPT for a file that is not a database of this platform. */
FOLIO_API STATUS VDBDbOpen(const char *path, DBHANDLE *retDb);
/* The same, opened for the user of a names list (namesList, or 0 for the
 * process's own identity); ERR_NOACCESS when the database's list gives that
 * user no access (folio/acl.h). options, modifiedTime are accepted and not used.
 * retDataModified and retNonDataModified (each may be null) receive the
 * database's last data and design modification times. */
FOLIO_API STATUS VDBDbOpenExtended(const char *path, WORD options, DHANDLE namesList,
                                   const TIMEDATE *modifiedTime, DBHANDLE *retDb, TIMEDATE *retDataModified,
                                   TIMEDATE *retNonDataModified);
/* Closes the handle. Notes opened through it stay usable until closed. */
FOLIO_API STATUS VDBDbClose(DBHANDLE db);
/* DB_MODE_DATABASE or DB_MODE_DIRECTORY. */
FOLIO_API STATUS VDBDbModeGet(DBHANDLE db, WORD *retMode);
/* Access level and access flags of the opener (both may be null). */
FOLIO_API STATUS VDBDbAccessGet(DBHANDLE db, WORD *retLevel, WORD *retFlags);
/* The path the handle was opened with, each into MAXPATH bytes (either may
 * be null): relative to the data directory when the file lies inside it,
 * else absolute, and "server!!path" when it was opened through a server. */
FOLIO_API STATUS VDBDbPathGet(DBHANDLE db, char *retCanonical, char *retExpanded);
/* The database ID: the database's creation stamp, moved on by hundredths
 * where another database made here had it (a copy of the file keeps it). */
FOLIO_API STATUS VDBDbIDGet(DBHANDLE db, TIMEDATE *retID);
/* FOLIO_BUILD_VERSION; a directory handle answers too. */
FOLIO_API STATUS VDBDbGetBuildVersion(DBHANDLE db, WORD *retVersion);
/* Creates an empty database file. ERR_FILE_EXISTS when the file exists and
 * overwrite is FALSE (with TRUE the old file is replaced, as VDBDbDelete
 * deletes it: the process's identity must manage it). Local encryption
 * (DBCREATE_LOCALSECURITY with an encryption level) answers
 * ERR_NOT_SUPPORTED; with DBCREATE_MAX_SIZE the file may not grow beyond
 * sizeLimit bytes (ERR_DB_FULL). */
FOLIO_API STATUS VDBDbCreateExtended(const char *path, WORD dbClass, BOOL overwrite, WORD createFlags,
                                     BYTE encryption, DWORD sizeLimit);
/* Identity of a note without opening it (each output may be null). A
 * deletion stub fills the originator ID and modification time and answers
 * ERR_NOTE_DELETED; an unknown ID, or a document the handle's user cannot
 * read, answers ERR_NOTE_NOT_FOUND. */
FOLIO_API STATUS VDBDbGetNoteInfo(DBHANDLE db, NOTEID noteID, ORIGINATORID *retOID, TIMEDATE *retModified,
                                  WORD *retClass);
/* The same by universal ID, with the note ID. ERR_UNID_NOT_FOUND when no
 * note (not even a stub) has the UNID, or only a document the handle's user
 * cannot read. */
FOLIO_API STATUS VDBDbGetNoteInfoByUNID(DBHANDLE db, const UNIVERSALNOTEID *unid, NOTEID *retNoteID,
                                        ORIGINATORID *retOID, TIMEDATE *retModified, WORD *retClass);
/* A fresh originator ID: a UNID no note of the database holds, sequence 0. */
FOLIO_API STATUS VDBDbGenerateOID(DBHANDLE db, ORIGINATORID *retOID);
/* Deletes every note of the ID table in one transaction (all or none): a
 * note that is missing or already deleted answers its status and nothing is
 * deleted. retUNIDs is reserved: pass null. */
FOLIO_API STATUS VDBDbDeleteNotes(DBHANDLE db, DHANDLE idTable, DHANDLE *retUNIDs);
/* A new ID table (caller frees it) of the live notes whose class has a bit
 * of classMask and that were modified after since (the minimum or the full
 * wildcard: no lower bound), without the documents the handle's user cannot
 * read. *retUntil receives the time up to which the table is complete: pass
 * it as the next since. ERR_NO_MODIFIED_NOTES (no table) when there is none. */
FOLIO_API STATUS VDBDbGetModifiedNoteTable(DBHANDLE db, WORD classMask, TIMEDATE since, TIMEDATE *retUntil,
                                           DHANDLE *retTable);
/* The notes of the database found damaged in this process (a header or
 * item row whose checksum or layout failed when it was read; each such read
 * answered ERR_FILE_CORRUPT) and not written or deleted since: their count
 * and, when retTable is not null, a new ID table of them (caller frees it,
 * empty when there are none). */
FOLIO_API STATUS VDBDbGetDamagedNoteTable(DBHANDLE db, DWORD *retCount, DHANDLE *retTable);
/* The note ID of the class's special note; selector is NOTE_CLASS_DEFAULT |
 * class (or the class alone). ERR_SPECIAL_NOTE_NOT_FOUND when there is none. */
FOLIO_API STATUS VDBDbGetSpecialNoteID(DBHANDLE db, WORD selector, NOTEID *retNoteID);

/* ---- Database objects (byte strings of any size inside the database) -- */

/* A new zero-filled object of size bytes. */
FOLIO_API STATUS VDBDbAllocObject(DBHANDLE db, DWORD size, WORD objectClass, WORD privileges,
                                  DWORD *retObjectID);
FOLIO_API STATUS VDBDbFreeObject(DBHANDLE db, DWORD objectID);
/* Size, class and privileges (each output but size may be null). The object
 * type is accepted and not checked. */
FOLIO_API STATUS VDBDbGetObjectSize(DBHANDLE db, DWORD objectID, WORD objectType, DWORD *retSize,
                                    WORD *retClass, WORD *retPrivileges);
/* Reads length bytes from offset. With *block 0 a new block of length bytes
 * is made (the caller frees it); with a block given its first length bytes
 * are filled (ERR_BUFFER_TOO_SMALL when it is smaller). */
FOLIO_API STATUS VDBDbReadObject(DBHANDLE db, DWORD objectID, DWORD offset, DWORD length, DHANDLE *block);
/* Writes the block's first length bytes at offset; the object keeps its
 * size (ERR_OBJECT_RANGE beyond it). The caller keeps the block. */
FOLIO_API STATUS VDBDbWriteObject(DBHANDLE db, DWORD objectID, DHANDLE block, DWORD offset, DWORD length);
/* A caller that names an object apart from any note (a storage element)
 * holds it while it does: an object is freed when no stored note and no
 * holder names it. A note that stops naming a held object (its attachment
 * deleted and stored) leaves it in place; the last VDBDbReleaseObject then
 * frees it unless a stored note names it. VDBDbFreeObject frees it at once,
 * held or not. A hold is the handle's that took it: each hold is matched by
 * one release through that handle. A release through a handle that holds
 * none lets go of another handle's hold and is judged as VDBDbFreeObject is
 * (ERR_OBJECT_NOT_FOUND or ERR_NOACCESS when refused). */
FOLIO_API STATUS VDBDbHoldObject(DBHANDLE db, DWORD objectID);
FOLIO_API STATUS VDBDbReleaseObject(DBHANDLE db, DWORD objectID);

/* ---- Names lists --------------------------------------------------------- */

/* A new NAMES_LIST block (caller frees it) for the user: the canonical name,
 * each of its "*"-wildcard organisation forms and "*". flags is reserved. */
FOLIO_API STATUS VDBBuildNamesList(const char *userName, DWORD flags, DHANDLE *retNames);

/* ---- Notes -------------------------------------------------------------- */

/* Opens a stored note (or a special note, NOTE_ID_SPECIAL | class) into
 * memory. ERR_NOTE_DELETED for a deletion stub (also when bit 31 marks the
 * ID as one), ERR_NOTE_NOT_FOUND for an unknown ID, ERR_FILE_CORRUPT when a
 * row of the note fails its checksum or a value its layout (the note is then
 * listed by VDBDbGetDamagedNoteTable). */
FOLIO_API STATUS VDBNoteOpen(DBHANDLE db, NOTEID noteID, WORD flags, NOTEHANDLE *retNote);
FOLIO_API STATUS VDBNoteOpenExt(DBHANDLE db, NOTEID noteID, DWORD flags, NOTEHANDLE *retNote);
/* A new note (class NOTE_CLASS_DOCUMENT) in memory: note ID 0 until first
 * stored, its originator ID already assigned (UNID bytes 8-15 its creation
 * time). */
FOLIO_API STATUS VDBNoteCreate(DBHANDLE db, NOTEHANDLE *retNote);
/* Stores the note as one transaction and stamps it; a new note gets its
 * note ID. Data-type-3 items whose objects live in another database (after
 * NOTE_INFO_DB was set) get copies of the objects in this one. Every value is
 * checked again first (values may have been written in place):
 * ERR_INVALID_VALUE for a malformed one (and for an access control list
 * note whose "$ACLInfo" and "$ACLEntry" items do not read as a list),
 * ERR_SUMMARY_TOO_BIG when the summary
 * text, number and time values pass MAXSUMMARYVALUES bytes; nothing is
 * stored then. ERR_NOTE_IDS_EXHAUSTED when a new note finds every note ID
 * handed out; ERR_FILE_CORRUPT once SQLite has found the file damaged. */
FOLIO_API STATUS VDBNoteUpdate(NOTEHANDLE note, WORD flags);
/* Deletes a stored note, leaving a deletion stub (ERR_NOTE_DELETED from then
 * on). */
FOLIO_API STATUS VDBNoteDelete(DBHANDLE db, NOTEID noteID, WORD flags);
/* Frees the in-memory note and every block it owns. */
FOLIO_API STATUS VDBNoteClose(NOTEHANDLE note);
FOLIO_API STATUS VDBNoteGetInfo(NOTEHANDLE note, WORD member, void *value);
FOLIO_API STATUS VDBNoteSetInfo(NOTEHANDLE note, WORD member, const void *value);
/* A new in-memory copy of the note (same note ID, originator ID and
 * database) with copies of every item. */
FOLIO_API STATUS VDBNoteCopy(NOTEHANDLE note, NOTEHANDLE *retCopy);

/* Signing and sealing (the security family, folio/security.h).
 * VDBNoteIsSignedOrSealed always sets its outputs (FALSE on failure). */
FOLIO_API STATUS VDBNoteIsSignedOrSealed(NOTEHANDLE note, BOOL *retSigned, BOOL *retSealed);
FOLIO_API STATUS VDBNoteSign(NOTEHANDLE note);
FOLIO_API STATUS VDBNoteUnsign(NOTEHANDLE note);
FOLIO_API STATUS VDBNoteCopyAndEncrypt(NOTEHANDLE note, WORD flags, NOTEHANDLE *retCopy);
FOLIO_API STATUS VDBNoteDecrypt(NOTEHANDLE note, WORD flags, void *retAttachmentKey);
FOLIO_API STATUS VDBNoteVerifySignature(NOTEHANDLE note, void *reserved1, void *reserved2, char *retSigner,
                                        char *retCertifier);

/* ---- Items -------------------------------------------------------------- */

/* The first item of the name (null name and length 0: the note's first
 * item). ERR_ITEM_NOT_FOUND when there is none. Each output may be null. */
FOLIO_API STATUS VDBItemInfo(NOTEHANDLE note, const char *name, WORD nameLength, BLOCKID *retItem,
                             WORD *retDataType, BLOCKID *retValue, DWORD *retValueLength);
/* The next item of the name after prev (null name: of any name). */
FOLIO_API STATUS VDBItemInfoNext(NOTEHANDLE note, BLOCKID prev, const char *name, WORD nameLength,
                                 BLOCKID *retItem, WORD *retDataType, BLOCKID *retValue,
                                 DWORD *retValueLength);
/* Name (into nameSize bytes, NUL-terminated when room is left; too little
 * room: ERR_BUFFER_TOO_SMALL with the other outputs filled), flags, data
 * type and value of an item. Each output may be null. */
FOLIO_API STATUS VDBItemQuery(NOTEHANDLE note, BLOCKID item, char *name, WORD nameSize, WORD *retNameLength,
                              WORD *retFlags, WORD *retDataType, BLOCKID *retValue, DWORD *retValueLength);
/* Appends an item (always the note's last) whose value is the data type and
 * valueLength bytes; a value malformed for its type (VDBValueCheck) answers
 * ERR_INVALID_VALUE here and in the other appends. Summary appends (ITEM_SUMMARY) of text, number and time
 * values answer ERR_SUMMARY_TOO_BIG when the note's summary values would
 * exceed MAXSUMMARYVALUES bytes. */
FOLIO_API STATUS VDBItemAppend(NOTEHANDLE note, WORD flags, const char *name, WORD nameLength, WORD dataType,
                               const void *value, DWORD valueLength);
/* Appends an item whose value (data-type word first, valueLength bytes) is
 * in a memory block. When the block is the value of an item of an open note,
 * or its offset is not 0, the value is copied; otherwise, when the call
 * answers 0, the note takes the block over (same BLOCKID) and the caller
 * must not free it. On any failure the block stays the caller's. A null
 * BLOCKID with a length below 2 appends an empty composite value.
 * retItem may be null. */
FOLIO_API STATUS VDBItemAppendByBLOCKID(NOTEHANDLE note, WORD flags, const char *name, WORD nameLength,
                                        BLOCKID value, DWORD valueLength, BLOCKID *retItem);
/* The same for object items, never refused for its summary flag: with own
 * TRUE the block is taken over on success (unless it belongs to an open
 * note), with own FALSE it is copied. */
FOLIO_API STATUS VDBItemAppendObject(NOTEHANDLE note, WORD flags, const char *name, WORD nameLength,
                                     BLOCKID value, DWORD valueLength, BOOL own);
/* As VDBItemAppendByBLOCKID, and a value that VDBNoteUpdate would store
 * apart (16 kB and more, not text, not an object item, not summary,
 * readers or authors) is written at once to the object file beside the
 * note's database, and the note keeps no bytes of it: a block it takes
 * over (as VDBItemAppendByBLOCKID would) is freed, its BLOCKID naming
 * nothing afterwards, and the value is read back, checked, when somebody
 * asks for it (VDBItemQuery, VDBItemInfo).
 * The next update of the note names those bytes instead of writing the
 * value then, so that a note of many large values (rich text saved segment
 * by segment) is written as it is built and never held whole. Bytes that
 * no update takes are given back when the item is deleted, its value
 * replaced or resized, the note closed, or an update stores the note
 * without them. When the value cannot be written ahead (no database, no
 * right to add to it, a failed write), the item is appended as
 * VDBItemAppendByBLOCKID appends it and the update writes the value. */
FOLIO_API STATUS VDBItemAppendWrittenAhead(NOTEHANDLE note, WORD flags, const char *name, WORD nameLength,
                                           BLOCKID value, DWORD valueLength, BLOCKID *retItem);
/* Lets the note drop the bytes of an item's value that it can read back
 * from storage (a value stored apart or written ahead, unchanged since):
 * the item keeps its name, flags, type and length, its value BLOCKID
 * handed out before no longer names a block (OSLockBlock answers null; the
 * record's Value reads 0), and the next query of the value (VDBItemQuery,
 * VDBItemInfo) reads it back. A value the note cannot read back, one
 * written into in place since, or one somebody holds locked, is kept;
 * either way NOERROR. For walking a note of many large values while
 * holding one at a time. */
FOLIO_API STATUS VDBItemDropValue(NOTEHANDLE note, BLOCKID item);
/* Copies the value of an item (data-type word first) into the caller's
 * buffer of bufferSize bytes without the note taking it up: a value the
 * note does not hold is read back from storage and checked as a query reads
 * it, and the note holds it no more after than before. *retLength (may be
 * null) gets the value's length. A buffer too small: ERR_BUFFER_TOO_SMALL,
 * nothing copied; a null buffer for a value of some bytes:
 * ERR_BAD_PARAMETER; bytes that fail their check: ERR_FILE_CORRUPT. For
 * reading a note of many large values without holding them. */
FOLIO_API STATUS VDBItemCopyValue(NOTEHANDLE note, BLOCKID item, void *buffer, DWORD bufferSize,
                                  DWORD *retLength);
/* Deletes one item; only that item's BLOCKIDs become invalid. */
FOLIO_API STATUS VDBItemDeleteByBLOCKID(NOTEHANDLE note, BLOCKID item);
/* Gives an item a new name (checked as an append's): the item leaves its
 * place and becomes the note's last, as deleting it and appending its value
 * would leave it, with its flags, data type and value block (same BLOCKID)
 * kept and the time of the change as its own. The item gets a new item
 * BLOCKID (*retItem; may be null); its old one no longer names an item. On
 * any failure the item stays as it was. */
FOLIO_API STATUS VDBItemRenameByBLOCKID(NOTEHANDLE note, BLOCKID item, const char *name, WORD nameLength,
                                        BLOCKID *retItem);
/* Deletes every item of the name; ERR_ITEM_NOT_FOUND when there is none. */
FOLIO_API STATUS VDBItemDelete(NOTEHANDLE note, const char *name, WORD nameLength);
/* Resizes an item's value (2 to MAXITEMVALUE bytes) keeping its contents up
 * to the smaller size; *value receives the value's BLOCKID. The value must
 * not be locked (ERR_BLOCK_LOCKED). */
FOLIO_API STATUS VDBItemRealloc(BLOCKID item, BLOCKID *value, DWORD newLength);
/* When the item last changed: the note's modification time of the update
 * that stored the change, or the time of the change for an item not stored
 * yet. flags is reserved. */
FOLIO_API STATUS VDBItemGetModifiedTimeByBLOCKID(NOTEHANDLE note, BLOCKID item, DWORD flags,
                                                 TIMEDATE *retTime);
/* Gives the first item of the NUL-terminated name the text (textLength
 * bytes, 0xFFFF: NUL-terminated) as a new value, keeping its flags, or
 * appends a summary text item when the note has none. */
FOLIO_API STATUS VDBItemSetText(NOTEHANDLE note, const char *name, const char *text, WORD textLength);
/* Appends a copy (name, flags, value) of an item of another open note. */
FOLIO_API STATUS VDBItemCopy(NOTEHANDLE note, BLOCKID item);
/* Whether the `length` bytes at `data` (the value after its data-type word)
 * are a well-formed value of the data type: 0, or ERR_INVALID_VALUE.
 * Empty data (a value of the type word alone) is always well-formed. Checked
 * are the fixed sizes of numbers and times (8 bytes), number and time lists
 * (list count, range count, 8-byte entries, 16-byte ranges, nothing after
 * them), text lists (count, lengths and texts account for every byte),
 * note-reference lists (count, 16-byte UNIDs), note-link lists (count,
 * 40-byte links), object descriptors (at least the descriptor) and
 * compiled formula code (its header and every chunk inside the value); other
 * types are opaque bytes. Every value a note takes in (the item calls, a
 * stored note being read) and every value VDBNoteUpdate stores passes this
 * check, so the values of an open note can be read by their own counts;
 * a value made elsewhere is checked with this before it is read. */
FOLIO_API STATUS VDBValueCheck(WORD dataType, const void *data, DWORD length);

/* ---- Searches and summary buffers --------------------------------------- */

/* On a database: evaluates the compiled formula (a memory block; 0 selects
 * every note) on each live note whose class has a bit of classMask and that
 * was modified after since (null: any time), in note-ID order, and calls
 * back for each selected note. @Now is one instant for the whole search.
 * *retUntil (may be null) receives the time up to which the search is
 * complete. viewTitle is not used. A note found damaged is passed over
 * (VDBDbGetDamagedNoteTable names it) and the search, having called back
 * for the others, answers ERR_FILE_CORRUPT: it is not whole.
 * On a directory: calls back once per database file (classMask is a
 * FILE_TYPE word), always with a summary holding "$Path" (the file's path
 * relative to the data directory) and "$Info" (its information buffer,
 * NUL-terminated), both text. */
FOLIO_API STATUS VDBSearch(DBHANDLE db, DHANDLE formula, const char *viewTitle, WORD searchFlags,
                           WORD classMask, const TIMEDATE *since, VDBSEARCHPROC callback, void *param,
                           TIMEDATE *retUntil);
/* Copies a summary value as text (text, text list entries joined by ";",
 * numbers, times) into buf: at most bufLength - 1 bytes and a NUL. FALSE
 * when the summary has no such item. */
FOLIO_API BOOL VDBGetSummaryValue(const void *summary, const char *name, char *buf, WORD bufLength);
/* Finds a summary value: *retValue points at the bytes after its data-type
 * word, *retLength counts them; FALSE when the summary has no such item. */
FOLIO_API BOOL VDBLocateSummaryValue(const void *summary, const char *name, void **retValue, WORD *retLength,
                                     WORD *retDataType);

FOLIO_EXTERN_C_END

/* ==== Database files as wholes: properties, directories, copies =
 * The replica information and information buffer of a database, its times,
 * space and class; finding databases by replica ID; deleting, compacting
 * and copying database files; the address books. (storage/dbinfo.cpp,
 * storage/directory.cpp, storage/copy.cpp) */

#define ERR_DB_IN_USE 0x3640         /* the database is open and cannot be deleted or replaced */
#define ERR_REPLICA_NOT_FOUND 0x3641 /* no database of the directory has that replica ID */
#define ERR_INFO_TOO_LONG 0x3642     /* the information buffer cannot hold the text */

#pragma pack(push, 1)

/* A database's replica information, read and written whole. */
typedef struct DBREPLICAINFO {
    TIMEDATE ID;         /* 0: shared by every replica of the database */
    WORD Flags;          /* 8: DBREPLICA_* bits */
    WORD CutoffInterval; /* 10: days after which old documents are removed */
    TIMEDATE Cutoff;     /* 12: documents older than this are removed */
} DBREPLICAINFO;         /* 20 bytes */

#pragma pack(pop)

/* DBREPLICAINFO.Flags. The stand-in stores them; replication (see
 * ReplicateWithServerExt) honours DISABLED, NEVER, NO_SEND_DELETIONS and the
 * priority. */
#define DBREPLICA_DISABLED 0x0004          /* replication disabled */
#define DBREPLICA_HIDE_DESIGN 0x0020       /* the design is hidden */
#define DBREPLICA_NOT_IN_CATALOG 0x0040    /* not listed in the database catalog */
#define DBREPLICA_REMOVE_OLD 0x0080        /* documents older than the cut-off are removed */
#define DBREPLICA_NEVER 0x0100             /* never replicated */
#define DBREPLICA_SUMMARIES_ONLY 0x0200    /* replicas receive summaries only */
#define DBREPLICA_NOT_IN_OPEN_LIST 0x0400  /* not shown when a user picks a database */
#define DBREPLICA_NO_BACKGROUND 0x0800     /* background agents disabled */
#define DBREPLICA_NO_SEND_DELETIONS 0x1000 /* deletions are not sent to replicas */
#define DBREPLICA_PRIORITY_MASK 0xC000     /* 0x4000 high, 0 medium, 0xC000 low */

/* The information buffer: DBINFO_SIZE bytes holding one NUL-terminated text
 * of at most DBINFO_SIZE - 1 bytes, the four parts joined by line feeds. */
#define DBINFO_SIZE 128
#define INFOPARSE_TITLE 0
#define INFOPARSE_CATEGORIES 1   /* categories joined by "," */
#define INFOPARSE_CLASS 2        /* the name under which the database serves as a template */
#define INFOPARSE_DESIGN_CLASS 3 /* the template the design is inherited from */

/* VDBDbCreateAndCopy copy flags. */
#define DBCOPY_REPLICA 0x0001             /* the copy keeps the source's replica ID */
#define DBCOPY_NO_ACL 0x0010              /* the access control list note is not copied */
#define DBCOPY_NO_FULLTEXT 0x0020         /* no full-text index is asked for */
#define DBCOPY_ENCRYPT_MASK 0x01C0        /* local encryption levels 1-3 (not supported here) */
#define DBCOPY_KEEP_MODIFIED 0x0200       /* notes keep their modification times */

FOLIO_EXTERN_C_BEGIN

FOLIO_API STATUS VDBDbReplicaInfoGet(DBHANDLE db, DBREPLICAINFO *retInfo);
/* Needs designer access, as VDBDbInfoSet does. */
FOLIO_API STATUS VDBDbReplicaInfoSet(DBHANDLE db, const DBREPLICAINFO *info);
/* The information buffer into DBINFO_SIZE bytes (NUL-padded). */
FOLIO_API STATUS VDBDbInfoGet(DBHANDLE db, char *retInfo);
/* Stores DBINFO_SIZE bytes read up to the first NUL; a buffer without a NUL
 * in its first DBINFO_SIZE bytes answers ERR_INFO_TOO_LONG. Needs designer
 * access. */
FOLIO_API STATUS VDBDbInfoSet(DBHANDLE db, const char *info);
/* One part of a buffer (read up to its NUL, at most DBINFO_SIZE bytes) into
 * retText: at most size - 1 bytes, cut at a character boundary, and a NUL
 * (nothing is written when size is 0). An absent part is empty. */
FOLIO_API STATUS VDBDbInfoParse(const char *info, WORD what, char *retText, WORD size);
/* Replaces one part of the buffer in place (DBINFO_SIZE bytes). A text
 * holding a line feed answers ERR_BAD_PARAMETER, a result longer than
 * DBINFO_SIZE - 1 bytes ERR_INFO_TOO_LONG; either leaves the buffer as it
 * was. */
FOLIO_API STATUS VDBDbInfoModify(char *info, WORD what, const char *text);
/* When a data note (document, about, using) and a design note last changed. */
FOLIO_API STATUS VDBDbModifiedTime(DBHANDLE db, TIMEDATE *retDataModified, TIMEDATE *retDesignModified);
/* Bytes of the file in use and free (both may be null), from its pages. */
FOLIO_API STATUS VDBDbSpaceUsage(DBHANDLE db, DWORD *retAllocated, DWORD *retFree);
/* The class given when the database was created. */
FOLIO_API STATUS VDBDbClassGet(DBHANDLE db, WORD *retClass);

/* Through a directory handle: the path (as VDBDbPathGet answers it, into
 * size bytes) of the first database in path order, the directory and its
 * subdirectories searched, whose replica ID is replicaID and that the
 * handle's user may open. ERR_REPLICA_NOT_FOUND when there is none. */
FOLIO_API STATUS VDBDbLocateByReplicaID(DBHANDLE directory, const TIMEDATE *replicaID, char *retPath,
                                        WORD size);
/* Deletes a database file (and its log files); the process's identity must
 * manage it. ERR_DB_IN_USE while a handle of this process has it open;
 * ERR_FILE_CORRUPT, the file kept, for a file that is not a database of this
 * platform. */
FOLIO_API STATUS VDBDbDelete(const char *path);
/* Rewrites a database file without its free pages, for a process's identity
 * that reads it. retSizes (may be null) receives the file's size in bytes
 * before [0] and after [1]. A database open in this process answers
 * ERR_COMPACT_OPEN, one on another server ERR_COMPACT_REMOTE. options is
 * reserved. */
FOLIO_API STATUS VDBDbCompact(const char *path, DWORD options, DWORD *retSizes);
/* Makes a new database at target holding the source's notes whose class
 * has a bit of classMask (stubs of deleted ones too for a replica), the
 * objects those notes use, their folder entries, the information buffer
 * and the replica settings; the replica ID is the source's with
 * DBCOPY_REPLICA, else a new one. ERR_FILE_EXISTS when target exists:
 * nothing is replaced. A replica that would leave out the list of a source
 * whose list asks to be the same on every replica (DBCOPY_NO_ACL, or a mask
 * without NOTE_CLASS_ACL) answers ERR_REPL_LIST_REQUIRED and makes no file.
 * sizeLimitMB (0: none) bounds the new file. The new database appears whole
 * or not at all, and is answered open in *retDb. */
FOLIO_API STATUS VDBDbCreateAndCopy(const char *source, const char *target, WORD classMask,
                                    WORD sizeLimitMB, DWORD copyFlags, DBHANDLE *retDb);
/* Copies one note (with its objects) from source into target, where it gets
 * a new note ID and keeps its universal ID. ERR_NOTE_NOT_COPYABLE when a
 * note of the target already holds that universal ID. The database IDs and
 * replica records are accepted and not used. retNoteID, retClass may be
 * null. */
FOLIO_API STATUS VDBDbCopyNote(DBHANDLE source, const TIMEDATE *sourceDbID, const DBREPLICAINFO *sourceReplica,
                               NOTEID noteID, DBHANDLE target, const TIMEDATE *targetDbID,
                               const DBREPLICAINFO *targetReplica, NOTEID *retNoteID, WORD *retClass);
/* The address books: the databases that the ini variable "names" lists
 * (comma-separated; "names.vdb" when unset) and that open, as *retCount
 * pairs of NUL-terminated path and title in a new block (the caller frees
 * it) of *retLength bytes; no block and a count of 0 when none opens.
 * server names this machine or is null/empty. option is reserved. */
FOLIO_API STATUS NAMEGetAddressBooks(const char *server, WORD option, WORD *retCount, WORD *retLength,
                                     DHANDLE *retBlock);

FOLIO_EXTERN_C_END
/* ==== end of database files as wholes ==================================== */
/* ==== Unread marks, profile documents and item text ===================== */

FOLIO_EXTERN_C_BEGIN

#define ERR_PROFILE_NOT_FOUND 0x3643 /* no profile document of that name and owner */

/* Unread marks. A user who has an unread list has it kept in the database
 * file, under the user's canonical name (ASCII case ignored). A live
 * document is unread for the user until the user's list marks it read, and
 * it becomes unread again whenever it changes: VDBNoteUpdate keeps it read
 * only for the user who stores it (the user the database handle was opened
 * for), when that user has a list. Only documents (NOTE_CLASS_DOCUMENT)
 * carry unread marks. User names are canonicalized (DNCanonicalize);
 * ERR_BAD_PARAMETER for an empty name, ERR_NAME_INVALID for an invalid one. */

/* A new ID table (the caller frees it) of the documents unread for the
 * user. A user without a list: *retTable 0 and status 0, or, with create
 * TRUE, a new list (stored at once) in which every document is unread. */
FOLIO_API STATUS VDBDbGetUnreadNoteTable(DBHANDLE db, const char *userName, WORD userNameLength, BOOL create,
                                         DHANDLE *retTable);
/* Stores the user's marks in one transaction (a user without a list gets
 * one). With previous 0, table is the whole list: the live documents in it
 * become unread, every other one read. With previous, the table of the
 * user's list as it was read, only the differences are stored: documents in
 * previous and not in table become read, those in table and not in
 * previous unread, and every other document keeps its mark, so that changes
 * made meanwhile are kept. IDs of notes that are no live documents are
 * ignored. flush FALSE allows the write to reach the disk later, as with
 * UPDATE_NOCOMMIT. Neither table is changed. */
FOLIO_API STATUS VDBDbSetUnreadNoteTable(DBHANDLE db, const char *userName, WORD userNameLength, BOOL flush,
                                         DHANDLE previous, DHANDLE table);
/* Brings table up to date for the user it belongs to: the user it was last
 * read for (VDBDbGetUnreadNoteTable) or stored for (VDBDbSetUnreadNoteTable)
 * on this database, else the user db was opened for. IDs of notes that are
 * no longer live documents are removed; the documents unread for the user
 * that changed since the table was read, stored or last brought up to date
 * (for a table of another origin: every unread document) are added. Marks
 * the program changed in the table and has not stored stay as they are,
 * except on documents that changed since. */
FOLIO_API STATUS VDBDbUpdateUnread(DBHANDLE db, DHANDLE table);

/* Profile documents: documents of the database that are found by a profile
 * name and an owner name (a user name, which may be empty) instead of a
 * note ID. A profile note carries the summary text item "$Name":
 * "$profile_", the profile name's length in characters as three digits, the
 * profile name, "_", the owner name. Profile names (1 to 999 characters,
 * no NUL byte) match without regard to ASCII case, owner names as names do
 * (canonically, ASCII case ignored). Where several notes name one profile
 * and owner, the one with the lowest note ID is the profile. */

/* Called once per profile document; a status other than 0 ends the
 * enumeration and becomes its answer. The callback must not throw. */
typedef STATUS (*VDBPROFILEPROC)(DBHANDLE db, void *context, const char *profileName, WORD profileNameLength,
                                 const char *ownerName, WORD ownerNameLength, NOTEID noteID);

/* Opens the profile document of the name and owner (ownerNameLength 0: no
 * owner), first creating and storing it when there is none. copy is
 * accepted and changes nothing: the note is always an in-memory copy that
 * the caller closes (VDBNoteClose). */
FOLIO_API STATUS VDBProfileOpen(DBHANDLE db, const char *profileName, WORD profileNameLength,
                                const char *ownerName, WORD ownerNameLength, BOOL copy, NOTEHANDLE *retNote);
/* Deletes the profile document of the name and owner (every note that names
 * them), as VDBNoteDelete deletes a note; ERR_PROFILE_NOT_FOUND when there
 * is none the handle's user can read. */
FOLIO_API STATUS VDBProfileDelete(DBHANDLE db, const char *profileName, WORD profileNameLength,
                                  const char *ownerName, WORD ownerNameLength);
/* Calls back once per profile document the handle's user can read, in
 * note-ID order, with the names its "$Name" holds: every one (profileName
 * null or length 0), or those of the profile name. flags must be 0. The
 * profiles are listed before the first call, so the callback may open,
 * change or delete notes. */
FOLIO_API STATUS VDBProfileEnum(DBHANDLE db, const char *profileName, WORD profileNameLength,
                                VDBPROFILEPROC callback, void *context, DWORD flags);

/* The value of the note's first item of the NUL-terminated name as text
 * into buf: at most bufLength - 1 bytes (cut at a character boundary) and a
 * NUL. Text as it is, text list entries joined by ";", numbers and times as
 * VDBGetSummaryValue writes them. Answers the bytes written, 0 when the note
 * has no such item or its value has no text form. */
FOLIO_API WORD VDBItemGetText(NOTEHANDLE note, const char *itemName, char *buf, WORD bufLength);

FOLIO_EXTERN_C_END

/* ==== End of unread marks, profile documents and item text ============== */

/* ==== Replication with this machine's own server ========================
 * (storage/replicate.cpp)
 *
 * The server of a replication must be this machine's own (an empty name, or
 * one that names this machine); any other answers ERR_SERVER_UNREACHABLE. Its
 * replicas are the databases of the data directory and its subdirectories:
 * each database taking part is replicated with every other database there
 * that has the same replica ID. Notes are matched by universal ID; of two
 * versions of a note the one with the higher originator-ID sequence number
 * wins, at equal numbers the later sequence time. The winning version
 * travels with its originator ID, times and items (objects copied), and
 * deletion stubs travel like notes. A database whose replica flags hold
 * DBREPLICA_DISABLED or DBREPLICA_NEVER takes no part; one with
 * DBREPLICA_NO_SEND_DELETIONS sends no stubs; a receiving database with a
 * cut-off date receives no version last modified before it. A version is
 * written only as the receiving database's own list lets the replicating
 * identity (the process's) create, change or delete that note there; a
 * refused one is counted as failed (ERR_NOACCESS) and the others still
 * travel. Received notes are written with delay commit and made durable
 * when their database is done. Unread marks stay with each replica (none
 * are exchanged). */

#define ERR_REPL_NOT_NEWER 0x3660 /* the replica holds this version of the note or a newer one */
/* A replica left without the database's list, whose list asks to be the same
 * on every replica (ACL_UNIFORM_ACCESS, folio/acl.h): replication between
 * the two, and a replica copy that leaves the list out, are refused. */
#define ERR_REPL_LIST_REQUIRED 0x3661

/* Option word. Receive: the other replica's changes come into the database
 * taking part; send: its changes go out. At least one direction. */
#define REPL_OPTION_RECEIVE 0x0001
#define REPL_OPTION_SEND 0x0002
#define REPL_OPTION_DATABASES 0x0004 /* without a file list: the ".vdb" files take part */
#define REPL_OPTION_CLOSE_SESSION 0x0040 /* accepted; there is no connection to close */
#define REPL_OPTION_TEMPLATES 0x0400 /* without a file list: the ".vtf" files take part */
/* Priority: databases of at least this replica priority take part (both
 * bits clear: every priority). */
#define REPL_OPTION_PRIORITY_MEDIUM 0x4000
#define REPL_OPTION_PRIORITY_HIGH 0x8000
#define REPL_OPTION_DEFAULT 0x4447

/* The most bytes of a file list: fileCount names, each followed by a NUL. */
#define REPL_FILELIST_SIZE 128

#pragma pack(push, 1)

/* What one direction of a run did. */
typedef struct REPLFILESTATS {
    DWORD TotalFiles;     /* 0: databases replicated in this direction */
    DWORD FilesCompleted; /* 4: of those, the ones whose exchange finished */
    DWORD NotesAdded;     /* 8 */
    DWORD NotesDeleted;   /* 12: live notes that became stubs */
    DWORD NotesUpdated;   /* 16: newer versions of notes held (and notes back from a stub) */
    DWORD Successful;     /* 20: notes and stubs written */
    DWORD Failed;         /* 24: notes that could not be read or written */
    DWORD NumberErrors;   /* 28: databases whose exchange stopped on an error */
} REPLFILESTATS;          /* 32 bytes */

/* What a run did: received into the databases taking part, sent from them. */
typedef struct REPLSERVSTATS {
    REPLFILESTATS Received; /* 0 */
    REPLFILESTATS Sent;     /* 32 */
    DWORD StubsInitialized; /* 64: stubs made for deletions of notes a replica never held */
    DWORD UnreadExchanges;  /* 68: always 0 (unread marks are not exchanged) */
    DWORD NumberErrors;     /* 72: every error of the run */
    WORD LastError;         /* 76: the status of the last one, 0 for none */
    WORD Reserved;          /* 78 */
} REPLSERVSTATS;            /* 80 bytes */

#pragma pack(pop)

FOLIO_EXTERN_C_BEGIN

/* Replicates the databases taking part with their other replicas: the
 * fileCount files named in fileList (paths as VDBDbOpen takes them,
 * REPL_FILELIST_SIZE bytes at most, else ERR_BAD_PARAMETER), or without a
 * list every file of the kinds the options ask for. A pair whose two files
 * both take part is replicated once, the file first in path order taking
 * the part of the local one. port is accepted and not used (may be null),
 * extendedOptions must be null. *retStats (may be null) is filled whatever
 * the answer: ERR_SERVER_UNREACHABLE, ERR_BAD_PARAMETER, or, when a
 * database's exchange failed (the others still run), the last such error. */
FOLIO_API STATUS ReplicateWithServerExt(const char *port, const char *server, DWORD options, WORD fileCount,
                                        const char *fileList, const void *extendedOptions,
                                        REPLSERVSTATS *retStats);

FOLIO_EXTERN_C_END

/* ==== End of replication ================================================= */

/* ==== File attachments ==================================================== */

FOLIO_EXTERN_C_BEGIN

/* Statuses of attachments (block 0x3A00-0x3AFF). */
#define ERR_ATTACH_TOO_LARGE 0x3A01   /* the file (or its compressed form) exceeds 4 GB */
#define ERR_ATTACH_BAD_NAME 0x3A02    /* attachment name empty, a directory part, or with control characters */
#define ERR_ATTACH_NOT_FILE 0x3A03    /* the item is not a file attachment */
#define ERR_ATTACH_NEED_KEY 0x3A04    /* the attachment is encrypted and no key was given */
#define ERR_ATTACH_NO_CIPHER 0x3A05   /* no decryption is available for encrypted attachments */
#define ERR_ATTACH_DAMAGED 0x3A06     /* the stored bytes do not decompress to the recorded size */
#define ERR_ATTACH_SOURCE 0x3A07      /* the file to attach cannot be opened or read */
#define ERR_ATTACH_TARGET 0x3A08      /* the extracted file cannot be written at that path */

/* The file-object record (ODS type 58) that follows the data-type word of a
 * "$FILE" item, then NameLength bytes of name. */
#define OBJECT_TYPE_MASK 0x3FFF
#define OBJECT_FILE 0x0000
#define OBJECT_ENCRYPTED 0x4000          /* Header.ObjectType: the object's bytes are encrypted */
#define FILEOBJECT_COMPRESS_MASK 0x000F  /* Compression: 0 none, 1 zlib stream */
#define FILEOBJECT_COMPRESS_ZLIB 0x0001
#define ATTACH_ENCODING_COMPRESS 0x000F  /* encoding word: compression code */
#define ATTACH_ENCODING_TYPE 0x0F00      /* encoding word: attachment type */
#define ATTACH_ENCODING_RICHTEXT 0x1000  /* encoding word: shown in rich text */
#define FILEFLAG_READONLY 0x0001
#define FILEFLAG_PRIVATE 0x0002
#define ATTACHFLAG_SIGNED 0x0001
#define ATTACHFLAG_RICHTEXT 0x0002

#pragma pack(push, 1)

#define ODS_FILEOBJECT 58

typedef struct FILEOBJECT {
    OBJECT_DESCRIPTOR Header; /* 0 */
    WORD NameLength;          /* 6 */
    WORD AttachmentType;      /* 8: bits 8-11 */
    WORD Compression;         /* 10: low 4 bits */
    WORD FileFlags;           /* 12 */
    WORD AttachmentFlags;     /* 14 */
    DWORD FileSize;           /* 16 */
    TIMEDATE Created;         /* 20 */
    TIMEDATE LastModified;    /* 28 */
} FILEOBJECT;                 /* 36 bytes */

/* Composite records that the library recognises at the start of a value:
 * the font table (ODS type 119, signature 0xFF8B), an action bar (ODS type
 * 360, one-byte signature 0xBD with the record length in the high byte) and
 * the OLE object information ("$OLEOBJINFO", ODS type 379, signature
 * 0xFFC1), whose four names follow it. */
#define ODS_CDFONTTABLE 119
#define ODS_CDACTIONBAR 360
#define ODS_OLEOBJINFO 379
#define SIG_CD_FONTTABLE 0xFF8B
#define SIG_CD_ACTIONBAR 0x00BD
#define SIG_OLEOBJINFO 0xFFC1

typedef struct CDFONTTABLE {
    WORD Signature; /* 0: SIG_CD_FONTTABLE */
    WORD Length;    /* 2: the record with its font entries */
    WORD Fonts;     /* 4: entries that follow */
} CDFONTTABLE;      /* 6 bytes */

typedef struct CDACTIONBAR {
    BYTE Signature;   /* 0: SIG_CD_ACTIONBAR */
    BYTE Length;      /* 1 */
    WORD BackColor;   /* 2 */
    WORD LineColor;   /* 4 */
    WORD LineStyle;   /* 6 */
    WORD BorderStyle; /* 8 */
    WORD BorderWidth; /* 10 */
    DWORD Flags;      /* 12 */
    DWORD ShareID;    /* 16 */
    DWORD FontID;     /* 20 */
    WORD BtnHeight;   /* 24 */
    WORD HeightSpc;   /* 26 */
} CDACTIONBAR;        /* 28 bytes */

typedef struct OLEOBJINFO {
    WORD Signature;                     /* 0: SIG_OLEOBJINFO */
    WORD Length;                        /* 2: record and names, even */
    WORD AttachmentNameLength;          /* 4 */
    WORD UserTypeLength;                /* 6 */
    WORD FieldNameLength;               /* 8 */
    WORD FullTextIndexObjectNameLength; /* 10 */
    BYTE ClassID[16];                   /* 12 */
    WORD AuxWord1;                      /* 28 */
    WORD ClipboardFormat;               /* 30 */
    DWORD Flags;                        /* 32 */
    WORD AuxWord2;                      /* 36 */
    WORD Reserved1[3];                  /* 38 */
    DWORD Reserved2;                    /* 44 */
} OLEOBJINFO;                           /* 48 bytes */

#pragma pack(pop)

/* Reads the file at path (native text) into a new object of the note's
 * database, streamed (zlib when the encoding's compression code is 1), and
 * appends an item of the name (data type 3: FILEOBJECT + attachment name)
 * as the note's last item, flags ITEM_SUMMARY | ITEM_SIGN. The attachment
 * name is taken as it stands and must not be empty, hold a slash,
 * backslash, colon or control character, or be "." or ".."
 * (ERR_ATTACH_BAD_NAME). FileSize is the file's size; Created and
 * LastModified are the time of attaching. On a sealed note the file is
 * stored sealed with the note's attachment key (OBJECT_ENCRYPTED), which
 * the process's identity must be able to unwrap (else ERR_NO_KEY). */
FOLIO_API STATUS VDBNoteAttachFile(NOTEHANDLE note, const char *itemName, WORD itemNameLength, const char *path,
                                   const char *attachmentName, WORD encoding);
/* Writes the bytes of the attachment the item names to path (native text),
 * decompressing them, through a new file beside path that replaces path
 * only once complete (a symbolic link at path is replaced, never followed).
 * An encrypted object needs the note's attachment key (ERR_ATTACH_NEED_KEY
 * without one; ERR_SEAL_CORRUPT for a wrong key or altered sealed bytes,
 * and no file is left). */
FOLIO_API STATUS VDBNoteExtractFile(NOTEHANDLE note, BLOCKID item, const char *path, const void *key);
/* Deletes the attachment item; its object is freed at once when this note
 * made it and was not stored since, else once the note is next stored. */
FOLIO_API STATUS VDBNoteDetachFile(NOTEHANDLE note, BLOCKID item);

FOLIO_EXTERN_C_END

/* ==== End of file attachments ============================================= */
/* ==== Scripts ============================================================== */

FOLIO_EXTERN_C_BEGIN
/* Compiles the script source items of the note into object-code items. No
 * script engine exists here: the object code of a script is its source, in
 * the form below, so notes holding scripts save and reload whole. Each
 * source item whose first text is not empty replaces every item of its
 * object name with one item of data type DATATYPE_SCRIPT_OBJECT:
 *   $ScriptLib -> $ScriptLib_O, $$FormScript -> $$FormScript_O,
 *   $Script -> $$Script_O, $ViewScript -> $ViewScript_O,
 *   $ViewGlobalScript -> $ViewGlobalScript_O, any other $$name -> $name_O.
 * Other items are left as they are. Bad handles answer their statuses. */
FOLIO_API STATUS VDBNoteQSCompile(DBHANDLE db, NOTEHANDLE note, DWORD flags);
FOLIO_EXTERN_C_END

/* Object code as this platform writes it (after the data-type word):
 * the 4 bytes SCRIPT_OBJECT_TAG, the format version WORD
 * SCRIPT_OBJECT_VERSION, the source byte count DWORD, then the source
 * bytes (OMBCS, as the source item holds them). */
#define DATATYPE_SCRIPT_OBJECT 0x0014
#define SCRIPT_OBJECT_TAG "OSRC"
#define SCRIPT_OBJECT_VERSION 1
#define SCRIPT_OBJECT_HEADER_SIZE 10

/* Whatever would run a script answers ERR_SCRIPT_CANNOT_RUN (folio/status.h). */

FOLIO_EXTERN_C_BEGIN
FOLIO_EXTERN_C_END

/* ==== End of scripts ====================================================== */
/* ==== Computing a document with its form =================================== */

FOLIO_EXTERN_C_BEGIN
/* Statuses of VDBNoteComputeWithForm. */
#define ERR_CWF_NO_FORM 0x3D01    /* the document's form is not in the database, nor is a default form */
#define ERR_CWF_VALIDATION 0x3D02 /* a field's input validation refused the document's value */
#define ERR_CWF_BAD_FIELD 0x3D03  /* a field record of the form is damaged */

/* VDBNoteComputeWithForm flags. */
#define CWF_CONTINUE_ON_ERROR 0x0001 /* run every field after a failure; the first failure is still answered */

/* Phases named to the error callback. */
#define CWF_DV_FORMULA 1 /* default value of a field the document lacks */
#define CWF_IT_FORMULA 2 /* input translation */
#define CWF_IV_FORMULA 3 /* input validation */
#define CWF_COMPUTED_FORMULA 4

/* Told each failure (field name, OMBCS, NUL-terminated; its phase; the
 * status); an answer other than 0 stops at once. */
typedef WORD (*CWF_ERROR_PROC)(const char *fieldName, WORD phase, STATUS error, void *context);

/* Runs a form's field formulas over the open note: hForm, or when it is 0
 * the form the note's "Form" item names (by name or alias) in the note's
 * database, else that database's default form. Field by field in the
 * order of the form's "$Body": an editable field the note lacks gets its
 * default value, then its input translation runs; a computed field gets
 * its value (a field computed for display only is left alone; one computed
 * when composed only when the note lacks it). Then the input validations
 * run in the same order: a formula answering text (@Failure) refuses the
 * value with ERR_CWF_VALIDATION, whose status detail is that text; an
 * error value refuses it with its own status. Without
 * CWF_CONTINUE_ON_ERROR the first failure ends the run; with it every
 * field runs and the first failure is answered at the end. The items
 * written replace the note's items of the field's name in memory;
 * nothing is stored. */
FOLIO_API STATUS VDBNoteComputeWithForm(NOTEHANDLE hNote, NOTEHANDLE hForm, WORD flags, CWF_ERROR_PROC callback,
                                        void *context);
FOLIO_EXTERN_C_END

/* ==== End of computing with a form ========================================= */

/* ==== Item helpers of agents (storage/itemhelp.cpp) ===================== */

FOLIO_EXTERN_C_BEGIN

/* The first number of the note's first item of the name, truncated toward
 * zero (clamped to the range of a 32-bit integer), or defaultValue when the
 * note has no such item, its value is no number or number list, or it holds
 * no number. */
FOLIO_API int32_t VDBItemGetLong(NOTEHANDLE note, const char *itemName, int32_t defaultValue);
/* The entries of the note's first item of the name: a text list's count, 1
 * for a text, 0 when the item is missing or holds no text. */
FOLIO_API WORD VDBItemGetTextListEntries(NOTEHANDLE note, const char *itemName);
/* Entry `index` (from 0) of that item into buf: at most bufLength bytes (cut
 * at a character boundary) and a NUL, so buf needs bufLength + 1 bytes.
 * Answers the bytes written; 0 (and an empty buf) when there is no entry. */
FOLIO_API WORD VDBItemGetTextListEntry(NOTEHANDLE note, const char *itemName, WORD index, char *buf,
                                       WORD bufLength);
/* The plain text of an item value (data-type word first, valueLength bytes
 * at the block): a text or text list (entries joined by lineDelimiter), or
 * the text records of Composite Data (other records are left out; records
 * that overrun the value answer ERR_INVALID_VALUE). charsPerLine and
 * stripTabs are accepted and change nothing. The text goes into a new block
 * (*retText, the caller frees it) of *retLength bytes, no NUL. */
FOLIO_API STATUS ConvertItemToText(BLOCKID value, DWORD valueLength, const char *lineDelimiter,
                                   WORD charsPerLine, DHANDLE *retText, DWORD *retLength, BOOL stripTabs);

FOLIO_EXTERN_C_END

/* ==== End of item helpers of agents ====================================== */

#endif
