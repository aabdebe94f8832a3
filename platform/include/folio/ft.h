/* Full-text index and search of a database.
 *
 * A database has at most one full-text index, kept in its own file. FTIndex
 * builds it the first time and afterwards brings it up to date: only the
 * documents (notes of class NOTE_CLASS_DOCUMENT) changed since the last index
 * time are read again, and deleted documents leave the index. The text of a
 * document is the text of its text and text-list items. FTDeleteIndex removes
 * the index; FTGetLastIndexTime answers ERR_FT_NO_INDEX for a database
 * without one.
 *
 * A search runs a query over the index (FTSearch) and answers a result block
 * that the caller frees with OSMemFree: a DWORD hit count n, a WORD of flags
 * (FT_RESULTS_SCORES: a score byte per hit follows the note IDs), a WORD 0,
 * n note IDs (DWORD each) in result order, then n score bytes (0-100, the
 * best hit of the query 100). A query that matches nothing answers
 * ERR_FT_NO_MATCH and no block.
 *
 * Query language (OMBCS text; operators in any case):
 *   word            a word; * stands for any characters, ? for one
 *   "a phrase"      the words one after another
 *   a AND b         both (also two terms side by side)
 *   a OR b          either
 *   NOT a           not a (only beside a term that must be present)
 *   ( ... )         grouping
 *   [field] CONTAINS word or "phrase"   the word in the item named field
 * The query is parsed here and handed to the index as quoted terms; no text
 * of it is ever read as index syntax. A query the language does not allow
 * answers a status of this family.
 *
 * Any thread may call these functions; a search handle is used by one thread
 * at a time.
 */
#ifndef FOLIO_FT_H
#define FOLIO_FT_H

#include "folio/global.h"

/* Statuses of this family (block 0x3800-0x38FF); ERR_FT_NO_INDEX (0xF02) and
 * ERR_FT_NO_MATCH (0xF22) are in status.h. */
#define ERR_FT_QUERY_SYNTAX 0x3801       /* the query is not well formed */
#define ERR_FT_QUERY_TOO_COMPLEX 0x3802  /* too many terms, or nested too deeply */
#define ERR_FT_WILDCARD_TOO_BROAD 0x3803 /* a wildcard matches too many words */
#define ERR_FT_QUERY_NO_TERM 0x3804      /* nothing in the query must be present */
#define ERR_FT_STOP_FILE 0x3805          /* a stop-word file cannot be used */

/* Limits of a query. */
#define FT_MAX_QUERY_TERMS 256    /* words and phrases */
#define FT_MAX_QUERY_DEPTH 32     /* nested parentheses and NOTs */
#define FT_MAX_WILDCARD_WORDS 512 /* indexed words the wildcards of a query may stand for */

/* Statistics of one FTIndex run. */
typedef struct {
    DWORD DocsAdded;    /* documents indexed for the first time */
    DWORD DocsUpdated;  /* documents indexed again after a change */
    DWORD DocsDeleted;  /* documents removed from the index */
    DWORD BytesIndexed; /* bytes of text indexed (UTF-8) */
} FT_INDEX_STATS;

/* FTIndex options: kept with the index, not interpreted further. */
#define FT_INDEX_AUTOOPTIONS 0x0100

/* FTSearch options. */
#define FT_SEARCH_REFINE 0x00000004      /* only notes of the given ID table */
#define FT_SEARCH_SCORES 0x00000008      /* best score first */
#define FT_SEARCH_SORT_DATE 0x00000020   /* newest modification first */
#define FT_SEARCH_SORT_ASCEND 0x00000040 /* with FT_SEARCH_SORT_DATE: oldest first */
#define FT_SEARCH_TOP_SCORES 0x00000080  /* the maximum keeps the best scores (always so here) */
#define FT_SEARCH_STEM_WORDS 0x00000200  /* accepted, not applied: words match as written */
#define FT_SEARCH_THESAURUS 0x00000400   /* accepted, not applied */
#define FT_SEARCH_FUZZY 0x00004000       /* accepted, not applied */
#define FT_SEARCH_URL 0x00008000         /* accepted, not applied */
#define FT_SEARCH_DOMAIN 0x00040000      /* search of a domain index: ERR_NOT_SUPPORTED */
#define FT_SEARCH_FILE_INDEX 0x00100000  /* domain file index: ERR_NOT_SUPPORTED */
#define FT_SEARCH_DB_INDEX 0x00200000    /* domain database index: ERR_NOT_SUPPORTED */

/* Flags of the result block. */
#define FT_RESULTS_SCORES 0x0001

FOLIO_EXTERN_C_BEGIN

/* Builds or updates the index of the database. options is kept with the
 * index. A stop-word file (null or empty: none) is not supported here:
 * ERR_FT_STOP_FILE. stats (may be null) receives the counts of this run.
 * Building an index needs designer access (ERR_NOACCESS); a reader brings
 * one up to date, as a search of it may. */
FOLIO_API STATUS FTIndex(DBHANDLE hDb, WORD options, const char *stopFile, FT_INDEX_STATS *stats);
/* Removes the index (designer access); ERR_FT_NO_INDEX when there is none. */
FOLIO_API STATUS FTDeleteIndex(DBHANDLE hDb);
/* The time of the last FTIndex; ERR_FT_NO_INDEX when there is no index. */
FOLIO_API STATUS FTGetLastIndexTime(DBHANDLE hDb, TIMEDATE *last);

/* A search handle, closed with FTCloseSearch. */
FOLIO_API STATUS FTOpenSearch(DHANDLE *hSearch);
FOLIO_API STATUS FTCloseSearch(DHANDLE hSearch);
/* Runs query (OMBCS, NUL-terminated) over the index of hDb. hColl must be
 * 0 (searches within a collection are not supported here). maxDocs 0 means
 * no limit. With FT_SEARCH_REFINE only notes in hRefine count. *retNumDocs
 * receives the hit count and *hResults the result block (both may be null
 * when not wanted; the block is then freed here). reserved must be null. */
FOLIO_API STATUS FTSearch(DBHANDLE hDb, DHANDLE *hSearch, DHANDLE hColl, const char *query, DWORD options,
                          WORD maxDocs, DHANDLE hRefine, DWORD *retNumDocs, void *reserved,
                          DHANDLE *hResults);

FOLIO_EXTERN_C_END

#endif
