/* Collections (view and folder indexes), folders and the design collection.
 *
 * A collection is the ordered index of a view or folder: a forest of
 * entries in collection order (depth-first: a category, then its contents;
 * a document, then its responses). A view's collection holds the documents
 * of the entry database that its selection formula selects, sorted by its
 * sorted columns with the collation's case and accent rules, categorised by
 * its categorised columns and with responses under their parents; a
 * folder's collection holds the folder's member documents. The index is
 * kept in the database file of the view and maintained incrementally: the
 * first open builds it, later opens and VIXUpdateCollection apply only the
 * notes changed since, and a change of the view's design rebuilds it.
 *
 * A collection handle (1..65535) reads one snapshot of its collection until
 * VIXUpdateCollection; no database transaction stays open between calls.
 * The design collection (view note ID NOTE_ID_DESIGN_COLLECTION) lists the
 * design notes of a database in note-ID order.
 *
 * Handles live in a guarded table, so any thread may call any function; one
 * collection handle is used by one thread at a time. Text is OMBCS. Memory
 * blocks handed out (entry buffers) belong to the caller (OSMemFree); ID
 * tables handed in stay the caller's.
 */
#ifndef FOLIO_VIX_H
#define FOLIO_VIX_H

#include "folio/global.h"

/* ---- Statuses (block 0x3B00-0x3BFF; ERR_NO_COLLECTION 0x30B,
 * ERR_TOO_MANY_FIND_KEYS 0x330, ERR_UNID_NOT_FOUND 0x404 (no entry there,
 * no match) and ERR_MATCH_COUNT_UNAVAILABLE 0x44B are in folio/status.h) -- */

#define ERR_VIX_VIEW_FORMAT 0x3B01      /* the view's format or collation item is damaged */
#define ERR_VIX_BAD_POSITION 0x3B02     /* a collection position with a level above 31 */
#define ERR_VIX_NOT_VIEW 0x3B03         /* the note is not a view or folder */
#define ERR_VIX_TOO_MANY_HANDLES 0x3B04 /* every collection handle is in use */
#define ERR_VIX_BAD_KEY 0x3B05          /* a find key table is damaged */
#define ERR_VIX_NOT_FOLDER 0x3B06       /* the note is a view, not a folder */
#define ERR_VIX_OTHER_DATABASE 0x3B07   /* the folder and its documents lie in different databases */
#define ERR_VIX_FOLDER_NAME 0x3B08      /* folder name empty, too long or badly formed */
#define ERR_VIX_SPECIAL_TOO_BIG 0x3B09  /* a translated special value does not fit the buffer */
#define ERR_VIX_BAD_NAVIGATION 0x3B0A   /* unknown navigation code */
#define ERR_VIX_FOLDER_CYCLE 0x3B0B     /* a folder cannot move below itself */
#define ERR_VIX_INDEX_DAMAGED 0x3B0C    /* the stored index is damaged (it is rebuilt from the documents) */
#define ERR_VIX_FULLTEXT_MODE 0x3B0D    /* the collection holds a full-text result (find by key refused) */
#define ERR_VIX_TOO_MANY_ENTRIES 0x3B0E /* the view would hold more entries than a view may */

/* ---- Opening ------------------------------------------------------------ */

/* The design collection of a database. */
#define NOTE_ID_DESIGN_COLLECTION 0xFFFF0020u

/* VIXOpenCollection flags. */
#define OPEN_REBUILD_INDEX 0x0001 /* build the index from scratch */
#define OPEN_NOUPDATE 0x0002      /* read the stored index as it stands, apply no changes */
#define OPEN_DO_NOT_CREATE 0x0004 /* ERR_NO_COLLECTION when the index was never built */
#define OPEN_SHARED_VIEW 0x0020   /* accepted; every open shares the stored index */

/* ---- Positions ----------------------------------------------------------- */

#define MAXTUMBLERLEVELS 32 /* levels 0..31 */

#pragma pack(push, 1)

/* A position in a collection: the path of 1-based entry numbers from the top
 * level (EntryNumber[0]) down to Level. MinLevel and MaxLevel bound the
 * moves of a navigation with NAVIGATE_MINLEVEL / NAVIGATE_MAXLEVEL. Level 0
 * with EntryNumber[0] 0 is "before the first entry". In entry buffers only
 * (Level + 2) x 4 bytes are stored. */
typedef struct COLLECTIONPOSITION {
    WORD Level;
    BYTE MinLevel;
    BYTE MaxLevel; /* 31: no limit */
    DWORD EntryNumber[MAXTUMBLERLEVELS];
} COLLECTIONPOSITION; /* 132 bytes */

/* What VIXGetCollectionData answers. */
typedef struct COLLECTIONDATA {
    DWORD DocCount;          /* documents in the collection (each counted once) */
    DWORD EntryCount;        /* entries: categories, documents (once per category), responses */
    DWORD CategoryCount;     /* category entries */
    DWORD TopLevelCount;     /* entries at level 0 */
    WORD SortedColumns;      /* sorted columns of the view (find keys it takes) */
    WORD CategoryLevels;     /* categorised columns */
    int64_t AppliedSequence; /* number of the last change of the database the index reflects */
    TIMEDATE LastBuilt;      /* when the index was last built from scratch */
} COLLECTIONDATA;            /* 36 bytes */

#pragma pack(pop)

/* Position size stored in an entry buffer. */
#define COLLECTIONPOSITION_STORED_SIZE(level) ((DWORD)((level) + 2) * 4)

/* ---- Reading entries ---------------------------------------------------- */

/* Navigation codes (skip and return). */
#define NAVIGATE_CURRENT 0          /* the entry at the position */
#define NAVIGATE_NEXT 1             /* next entry in collection order */
#define NAVIGATE_PARENT 3           /* parent entry */
#define NAVIGATE_CHILD 4            /* first child */
#define NAVIGATE_NEXT_PEER 5        /* next sibling */
#define NAVIGATE_PREV_PEER 6        /* previous sibling */
#define NAVIGATE_FIRST_PEER 7       /* first sibling (may be the entry itself) */
#define NAVIGATE_LAST_PEER 8        /* last sibling (may be the entry itself) */
#define NAVIGATE_PREV 9             /* previous entry in collection order */
#define NAVIGATE_NEXT_UNREAD 10     /* next entry whose unread flag is set */
#define NAVIGATE_CURRENT_MAIN 11    /* the main topic of the entry (itself when one) */
#define NAVIGATE_NEXT_MAIN 12       /* next main topic */
#define NAVIGATE_PREV_MAIN 13       /* previous main topic */
#define NAVIGATE_ALL_DESCENDANTS 17 /* next entry while it descends from the start entry */
#define NAVIGATE_NEXT_UNREAD_MAIN 18
#define NAVIGATE_NEXT_PARENT 19 /* next entry shallower than the current */
#define NAVIGATE_PREV_PARENT 20 /* previous sibling of the parent */
#define NAVIGATE_PREV_UNREAD 21
#define NAVIGATE_NEXT_HIT 29 /* full-text result: next hit */
#define NAVIGATE_PREV_HIT 30
#define NAVIGATE_CURRENT_HIT 31
#define NAVIGATE_PREV_UNREAD_MAIN 34
#define NAVIGATE_NEXT_UNREAD_HIT 37
#define NAVIGATE_PREV_UNREAD_HIT 38
#define NAVIGATE_NEXT_CATEGORY 41
#define NAVIGATE_PREV_CATEGORY 42
#define NAVIGATE_NEXT_NONCATEGORY 43
#define NAVIGATE_PREV_NONCATEGORY 44
#define NAVIGATE_MASK 0x00FF

/* Flags ORed into a navigation code. */
#define NAVIGATE_MINLEVEL 0x0100 /* reaching a level above MinLevel ends the move */
#define NAVIGATE_MAXLEVEL 0x0200 /* entries below MaxLevel are passed over */
#define NAVIGATE_CONTINUE 0x8000 /* go as far as possible (with a count of 0xFFFFFFFF) */

/* Read mask: the fields of each returned entry, packed in this bit order. */
#define READ_MASK_NOTEID 0x0001           /* DWORD note ID (NOTEID_CATEGORY, NOTEID_TOTAL) */
#define READ_MASK_NOTECLASS 0x0004        /* WORD note class */
#define READ_MASK_INDEXSIBLINGS 0x0008    /* DWORD siblings (the entry included) */
#define READ_MASK_INDEXCHILDREN 0x0010    /* DWORD direct children */
#define READ_MASK_INDEXDESCENDANTS 0x0020 /* DWORD all descendants */
#define READ_MASK_INDENTLEVELS 0x0080     /* WORD response depth */
#define READ_MASK_SCORE 0x0200            /* WORD full-text score */
#define READ_MASK_INDEXUNREAD 0x0400      /* WORD unread flag */
#define READ_MASK_INDEXPOSITION 0x4000    /* the entry's position, (Level + 2) x 4 bytes */
#define READ_MASK_SUMMARY 0x8000          /* ITEM_TABLE summary (first WORD: total length) */

/* Entry note ID bits. */
#define NOTEID_CATEGORY 0x80000000u
#define NOTEID_TOTAL 0xC0000000u

/* Signal flags. */
#define SIGNAL_MORE_TO_DO 0x0020

/* Largest buffer VIXReadEntries returns when the caller takes its length. */
#define VIX_MAX_BUFFER 65535u

/* ---- Finding by key ----------------------------------------------------- */

/* Find flags. */
#define FIND_PARTIAL 0x0001          /* a text key matches as a prefix */
#define FIND_CASE_INSENSITIVE 0x0002 /* text keys match without regard to case */
#define FIND_RETURN_DWORD 0x0008     /* accepted: counts are DWORDs */
#define FIND_COMPARE_MASK 0x08C0     /* 0: the first match; any bit: the last */
#define FIND_FIRST_EQUAL 0x0000
#define FIND_LAST_EQUAL 0x0080

FOLIO_EXTERN_C_BEGIN

/* Opens the collection of view or folder viewNoteID of hViewDb over the
 * documents of hDataDb (which may be hViewDb). hUnreadTable (0: none) is an
 * ID table of unread notes read for the unread flags; it stays the caller's
 * and must outlive the handle. The last four arguments are reserved (null).
 * ERR_NO_COLLECTION with OPEN_DO_NOT_CREATE when the index was never
 * built; ERR_VIX_NOT_VIEW for a note that is no view or folder;
 * ERR_VIX_VIEW_FORMAT for a damaged view format. */
FOLIO_API STATUS VIXOpenCollection(DBHANDLE hViewDb, DBHANDLE hDataDb, NOTEID viewNoteID, WORD openFlags,
                                   DHANDLE hUnreadTable, HCOLLECTION *rethCollection, void *reserved0,
                                   void *reserved1, void *reserved2, void *reserved3);
/* Brings the collection up to date with the database (a new snapshot). */
FOLIO_API STATUS VIXUpdateCollection(HCOLLECTION hCollection);
FOLIO_API STATUS VIXCloseCollection(HCOLLECTION hCollection);

/* Skips skipCount steps by skipNavigator from *position, then returns up to
 * returnCount entries (the one the skip reached first, then by
 * returnNavigator) with the fields of returnMask in a new memory block
 * (*rethBuffer; 0 when no entry is returned). *position is rewritten to the
 * last entry reached, keeping its MinLevel and MaxLevel. With retBufferLength
 * given the buffer stays within VIX_MAX_BUFFER bytes and SIGNAL_MORE_TO_DO
 * tells that the read stopped early; without it every entry comes in one
 * buffer. Every out-parameter may be null. ERR_UNID_NOT_FOUND when entries
 * are asked for and the position names no entry. */
FOLIO_API STATUS VIXReadEntries(HCOLLECTION hCollection, COLLECTIONPOSITION *position, WORD skipNavigator,
                                DWORD skipCount, WORD returnNavigator, DWORD returnCount, DWORD returnMask,
                                DHANDLE *rethBuffer, WORD *retBufferLength, DWORD *retNumEntriesSkipped,
                                DWORD *retNumEntriesReturned, WORD *retSignalFlags);

/* Finds the entries whose sorted columns match the keys of keyTable (an
 * ITEM_TABLE of unnamed values: text, number or date-time), in the order of
 * the sorted columns, by binary search on the sorted keys. A document
 * matches on the value it sorts by; a FIND_PARTIAL text key in a column
 * compared without case and accents matches the values that start with it
 * in the column's collation. *position receives the first match (or the
 * last, see FIND_COMPARE_MASK); *retNumMatches (may be null) the number of
 * matches, which are consecutive siblings. ERR_UNID_NOT_FOUND: no match;
 * ERR_TOO_MANY_FIND_KEYS: more keys than sorted columns. */
FOLIO_API STATUS VIXFindByKey(HCOLLECTION hCollection, const void *keyTable, WORD findFlags,
                              COLLECTIONPOSITION *position, DWORD *retNumMatches);

/* Figures of the collection's snapshot. */
FOLIO_API STATUS VIXGetCollectionData(HCOLLECTION hCollection, COLLECTIONDATA *data);

/* Finds a shared design note of the class by its name or one of its aliases
 * ("$TITLE": "name|alias..."), without regard to case; ERR_UNID_NOT_FOUND
 * when none. The Ext form also requires the note's "$Flags" to pass the
 * pattern (letters: "+abc" any of, "-abc" none of, "*abc" all of; several
 * groups may follow each other; empty: anything); matchAliases FALSE
 * compares the name only. The private form finds a private design note
 * (class bit NOTE_CLASS_PRIVATE) of the current user. */
FOLIO_API STATUS VIXFindDesignNote(DBHANDLE hDb, const char *name, WORD noteClass, NOTEID *retNoteID);
FOLIO_API STATUS VIXFindDesignNoteExt(DBHANDLE hDb, const char *name, WORD noteClass, const char *pattern,
                                      NOTEID *retNoteID, BOOL matchAliases);
FOLIO_API STATUS VIXFindPrivateDesignNote(DBHANDLE hDb, const char *name, WORD noteClass, NOTEID *retNoteID);

/* Full-text search of a collection: runs the query over the full-text index
 * of hDb (built or brought up to date first) and turns the collection into
 * the result: level-0 entries, hit after hit (best score first with
 * FT_SEARCH_SCORES), read with NAVIGATE_*_HIT and READ_MASK_SCORE. Only
 * documents of the collection count. *rethResults (may be null) receives an
 * ID table of the hits, the caller's. ERR_FT_NO_MATCH when nothing matched
 * (the collection is then unchanged). The last five arguments are reserved. */
FOLIO_API STATUS FTSearchExt(DBHANDLE hDb, DHANDLE *hSearch, HCOLLECTION hCollection, const char *query,
                             DWORD options, WORD limit, DHANDLE hRefineTable, DWORD *retNumDocs,
                             void *reserved, DHANDLE *rethResults, void *reserved1, void *reserved2,
                             void *reserved3, void *reserved4, void *reserved5);

/* ---- Folders ------------------------------------------------------------
 * A folder is a view note (class NOTE_CLASS_VIEW, "$Flags" containing 'F')
 * whose collection is its member documents. hFolderDb must be 0 (the folder
 * lies in hDb) and flags 0. */

/* Makes a folder named name (nameLength bytes; "\" separates the levels of
 * a cascaded name) as a copy of the design of templateNoteID in hTemplateDb
 * (0/0: a folder with one column showing the documents' "Subject").
 * sharing 1 makes a private folder of the current user. ERR_FOLDER_NAME_EXISTS
 * when a view or folder of that name exists. */
FOLIO_API STATUS FolderCreate(DBHANDLE hDb, DBHANDLE hFolderDb, NOTEID templateNoteID, DBHANDLE hTemplateDb,
                              const char *name, WORD nameLength, WORD sharing, DWORD flags,
                              NOTEID *retNoteID);
/* Copies the folder (design and members) under a new name. */
FOLIO_API STATUS FolderCopy(DBHANDLE hDb, DBHANDLE hFolderDb, NOTEID folderNoteID, const char *name,
                            WORD nameLength, DWORD flags, NOTEID *retNoteID);
/* Moves the folder (and the folders below it) under another folder
 * (parentNoteID 0: to the top): its cascaded name becomes the parent's name,
 * "\" and its own last level. hParentDb must be 0. */
FOLIO_API STATUS FolderMove(DBHANDLE hDb, DBHANDLE hFolderDb, NOTEID folderNoteID, DBHANDLE hParentDb,
                            NOTEID parentNoteID, DWORD flags);
/* Renames the folder: name is "name" or "name|alias" (nameLength bytes);
 * "$TITLE" is rewritten. */
FOLIO_API STATUS FolderRename(DBHANDLE hDb, DBHANDLE hFolderDb, NOTEID folderNoteID, const char *name,
                              WORD nameLength, DWORD flags);
/* Deletes the folder note and its membership (the documents stay). */
FOLIO_API STATUS FolderDelete(DBHANDLE hDb, DBHANDLE hFolderDb, NOTEID folderNoteID, DWORD flags);
/* Adds (removes) the documents of the ID table; IDs with NOTEID_CATEGORY set
 * and notes that are no live documents of hDb are passed over. */
FOLIO_API STATUS FolderDocAdd(DBHANDLE hDb, DBHANDLE hFolderDb, NOTEID folderNoteID, DHANDLE hTable,
                              DWORD flags);
FOLIO_API STATUS FolderDocRemove(DBHANDLE hDb, DBHANDLE hFolderDb, NOTEID folderNoteID, DHANDLE hTable,
                                 DWORD flags);
FOLIO_API STATUS FolderDocRemoveAll(DBHANDLE hDb, DBHANDLE hFolderDb, NOTEID folderNoteID, DWORD flags);
/* Number of live member documents. */
FOLIO_API STATUS FolderDocCount(DBHANDLE hDb, DBHANDLE hFolderDb, NOTEID folderNoteID, DWORD flags,
                                DWORD *retCount);

/* ---- Special values of column text --------------------------------------
 * Expands the special codes of a constant column text: byte 0x7F followed by
 * a code letter. Codes: 'D' the database title, 'V' the view title, 'N' the
 * entry's note ID (hex), 'P' the entry's position ("1.2.3"), 'S' sibling,
 * 'C' child and 'A' descendant count, 'U' "1" when unread else "0", 'E'
 * "1" when the entry is collapsed (its note ID in hCollapsed) else "0", and
 * 0x7F itself. counts is DWORD siblings, DWORD children, DWORD descendants,
 * WORD unread (may be null: zeros). An unknown code or a 0x7F at the end
 * is kept as it stands. ERR_VIX_SPECIAL_TOO_BIG when the result would not
 * fit outSize bytes. */
FOLIO_API STATUS VDBTranslateSpecial(const char *text, WORD textLength, char *out, WORD outSize,
                                     NOTEID noteID, const COLLECTIONPOSITION *position, const void *counts,
                                     DHANDLE hUnread, DHANDLE hCollapsed, const char *dbTitle,
                                     const char *viewTitle, WORD *retLength);

FOLIO_EXTERN_C_END

#endif
