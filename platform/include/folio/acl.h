/* Access control lists of databases.
 *
 * An access control list (ACL) is a memory block named by a handle, made by
 * VDBDbCreateACLFromTemplate or VDBDbReadACL and freed by the caller with
 * OSMemFree. Its layout is the platform's own: callers change a list only
 * through these functions. Every list has a default entry, which has no name
 * (ACLEnumEntries lists it under the text of string STR_ACL_DEFAULT_ENTRY),
 * followed by the named entries in the order they were added. An entry has
 * an access level (ACCLEVEL_NOACCESS to ACCLEVEL_MANAGER, folio/vdb.h), a
 * privilege mask of ACL_PRIVCOUNT bits and entry flags.
 *
 * VDBDbStoreACL writes a list into a database, where it is kept as the
 * database's ACL note (class NOTE_CLASS_DEFAULT | NOTE_CLASS_ACL, one
 * "$ACLInfo" item and one "$ACLEntry" item per entry, default entry first),
 * replaced whole in one transaction. A database that has never been given a
 * list reads back (VDBDbReadACL) as a list whose default entry is
 * ACCLEVEL_MANAGER, the access every opener has there.
 *
 * Stored lists are enforced on every call that reaches a database, for the
 * user a handle was opened for (a names list's user, else the process's
 * identity): the entry of that name applies, else the highest of the
 * entries of the groups that hold the user ("Group" documents of the data
 * directory's "names.vdb", "ListName" and "Members", nested groups
 * included) and of the wildcard entries that match ("*" alone, or "*"
 * followed by the user's organisation part such as "/O=Org"), else the
 * default entry. Levels: no access cannot open;
 * depositor creates documents but reads none; reader reads; author reads and,
 * without ACL_ENTRY_NO_CREATE, creates, and changes the documents whose
 * authors items (ITEM_READWRITERS) name the user, a group of the user or a
 * role the user holds; editor changes every document; designer changes design
 * notes too; manager changes the list. Deleting a document also needs
 * ACL_ENTRY_NO_DELETE clear. A document with readers items (ITEM_READERS)
 * is hidden from every user those items and its authors items do not name,
 * on every path: opening, searches, views, folders, full text, unread
 * marks, whole-database copies and replication. Objects are written as the
 * notes that name them are changed; a shared folder's contents change for
 * editors and above. A refused call answers ERR_NOACCESS and changes
 * nothing.
 *
 * Names are OMBCS, 1 to ACL_MAX_NAME bytes, and compare without regard to
 * the case of ASCII letters. Any thread may call these functions; one list
 * is used by one thread at a time.
 */
#ifndef FOLIO_ACL_H
#define FOLIO_ACL_H

#include "folio/global.h"

/* Statuses of this family (block 0x3700-0x370F); ERR_ACL_ENTRY_NOT_FOUND
 * (0x424) is in status.h. */
#define ERR_ACL_INVALID 0x3700           /* the handle names no access control list */
#define ERR_ACL_ENTRY_EXISTS 0x3701      /* the list has an entry of that name already */
#define ERR_NOACCESS 0x3702              /* the user's access does not allow the operation */
#define ERR_READERS_NAME_INVALID 0x3708  /* a readers item holds a value or entry that can name nobody */
#define ERR_PRIVATE_OWNER_INVALID 0x3709 /* a private design note names other than one owner */

/* Longest entry name in bytes, without its NUL. */
#define ACL_MAX_NAME 255
/* Privilege slots: bit n of an entry's mask is bit n % 8 of byte n / 8. */
#define ACL_PRIVCOUNT 80

/* Entry flags. */
#define ACL_ENTRY_NO_CREATE 0x0001        /* may not create documents */
#define ACL_ENTRY_SERVER 0x0002           /* the name is a server (or a group of servers) */
#define ACL_ENTRY_NO_DELETE 0x0004        /* may not delete documents */
#define ACL_ENTRY_PERSONAL_AGENTS 0x0008  /* may create personal agents */
#define ACL_ENTRY_PERSONAL_FOLDERS 0x0010 /* may create personal folders and views */
#define ACL_ENTRY_PERSON 0x0020           /* the name is a person */
#define ACL_ENTRY_GROUP 0x0040            /* the name is a group */
#define ACL_ENTRY_SHARED_FOLDERS 0x0080   /* may create shared folders and views */
#define ACL_ENTRY_SCRIPT 0x0100           /* may create scripts */
#define ACL_ENTRY_READ_PUBLIC 0x0200      /* may read public documents */
#define ACL_ENTRY_WRITE_PUBLIC 0x0400     /* may write public documents */
#define ACL_ENTRY_ADMIN_SERVER 0x8000     /* the list's administration server */

/* ACLUpdateEntry: what the call changes. */
#define ACL_UPDATE_NAME 0x0001
#define ACL_UPDATE_LEVEL 0x0002
#define ACL_UPDATE_PRIVILEGES 0x0004
#define ACL_UPDATE_FLAGS 0x0008

/* ACL flags (ACLGetFlags): every bit round-trips. */
#define ACL_UNIFORM_ACCESS 0x0001

/* Longest privilege (role) name in bytes: read back between brackets,
 * "[name]", it fits 18 bytes with its NUL. */
#define ACL_MAX_PRIVNAME 15
/* Privilege slots below this one hold no role name. */
#define ACL_FIRST_ROLE_SLOT 5

#pragma pack(push, 1)
typedef struct ACL_PRIVILEGES {
    BYTE BitMask[(ACL_PRIVCOUNT + 7) / 8];
} ACL_PRIVILEGES; /* 10 bytes */
#pragma pack(pop)

/* Called by ACLEnumEntries once per entry. privileges points at the entry's
 * own mask inside the list: bits changed there change the list. */
typedef void (*ACLENTRYPROC)(void *param, char *name, WORD level, ACL_PRIVILEGES *privileges, WORD flags);

FOLIO_EXTERN_C_BEGIN

/* A new list into *retACL. Without a template (hTemplate 0) it holds only
 * the default entry, at defaultLevel; with one it is a copy of the
 * template's list (as VDBDbReadACL reads it) whose default entry gets
 * defaultLevel. A manager name (null or empty: none) is then added at
 * ACCLEVEL_MANAGER when the list has no entry of that name. hDb, the
 * database the list is meant for, is accepted and not used. A level above
 * ACCLEVEL_MANAGER is ERR_BAD_PARAMETER. */
FOLIO_API STATUS VDBDbCreateACLFromTemplate(DBHANDLE hTemplate, DBHANDLE hDb, const char *manager,
                                            WORD defaultLevel, DHANDLE *retACL);
/* Appends a named entry; privileges may be null (no privileges). A null or
 * empty name, a name over ACL_MAX_NAME bytes or a level above
 * ACCLEVEL_MANAGER is ERR_BAD_PARAMETER; a name the list has already (the
 * default entry's listed name included) is ERR_ACL_ENTRY_EXISTS. A list the
 * caller holds locked cannot grow (ERR_BLOCK_LOCKED). Nothing changes on
 * failure. */
FOLIO_API STATUS ACLAddEntry(DHANDLE hACL, const char *name, WORD level, const ACL_PRIVILEGES *privileges,
                             WORD flags);
/* Calls back once per entry, the default entry first, then the named
 * entries in order. The list stays locked (so it does not move) while the
 * callback runs; the callback may read the list. Something the callback
 * throws reaches the caller, with the list unlocked. */
FOLIO_API STATUS ACLEnumEntries(DHANDLE hACL, ACLENTRYPROC callback, void *param);

/* A new list (the caller frees it) holding the database's stored list. A
 * stored list that cannot be read back is ERR_FILE_CORRUPT. */
FOLIO_API STATUS VDBDbReadACL(DBHANDLE hDb, DHANDLE *retACL);
/* Stores the list as the database's ACL, replacing the one stored before;
 * the caller keeps the handle. objectID must be 0 (ERR_BAD_PARAMETER
 * otherwise); method 0 and 1 both store the whole list. */
FOLIO_API STATUS VDBDbStoreACL(DBHANDLE hDb, DHANDLE hACL, DWORD objectID, WORD method);

/* Removes the named entry (compared without case); the default entry is
 * never removed (ERR_BAD_PARAMETER for its listed name or a null name).
 * ERR_ACL_ENTRY_NOT_FOUND when the list has no entry of that name. */
FOLIO_API STATUS ACLDeleteEntry(DHANDLE hACL, const char *name);
/* Changes the parts of an entry that updateFlags name (ACL_UPDATE_*); a
 * null name, or the default entry's listed name, is the default entry.
 * ERR_ACL_ENTRY_NOT_FOUND when no entry has the name. A rename needs a
 * valid newName (ERR_BAD_PARAMETER otherwise, and for the default entry),
 * one no other entry has (ERR_ACL_ENTRY_EXISTS); a level above
 * ACCLEVEL_MANAGER is ERR_BAD_PARAMETER; privileges may be null with
 * ACL_UPDATE_PRIVILEGES (clears them). Everything is checked before
 * anything changes. */
FOLIO_API STATUS ACLUpdateEntry(DHANDLE hACL, const char *name, WORD updateFlags, const char *newName,
                                WORD level, const ACL_PRIVILEGES *privileges, WORD flags);
/* The name of privilege slot `slot` between brackets ("[Role]"), or "" for
 * a free slot, into name (room for ACL_MAX_PRIVNAME + 3 bytes). A slot of
 * ACL_PRIVCOUNT or more is ERR_ACL_ENTRY_NOT_FOUND. */
FOLIO_API STATUS ACLGetPrivName(DHANDLE hACL, WORD slot, char *name);
/* Names a privilege slot (the bare name, without brackets); "" frees it and
 * clears its bit in every entry, so a role made later in the slot is held
 * by no one. A name over ACL_MAX_PRIVNAME bytes or with a bracket or
 * parenthesis, a slot below ACL_FIRST_ROLE_SLOT given a name, or a slot of
 * ACL_PRIVCOUNT or more is ERR_BAD_PARAMETER. */
FOLIO_API STATUS ACLSetPrivName(DHANDLE hACL, WORD slot, const char *name);
/* The list's flags word (ACL_UNIFORM_ACCESS ...). */
FOLIO_API STATUS ACLGetFlags(DHANDLE hACL, DWORD *flags);
FOLIO_API STATUS ACLSetFlags(DHANDLE hACL, DWORD flags);
/* The administration server's name into name (ACL_MAX_NAME + 1 bytes), ""
 * when there is none; setting "" (or null) clears it. */
FOLIO_API STATUS ACLGetAdminServer(DHANDLE hACL, char *name);
FOLIO_API STATUS ACLSetAdminServer(DHANDLE hACL, const char *name);

FOLIO_EXTERN_C_END

#endif
