/* Text lists: the platform's list of texts, as stored in text-list item
 * values (data type 0x0501) and handed to platform calls.
 *
 * Layout, little-endian and packed:
 *   [WORD data type 0x0501]  only when `prefix` is TRUE
 *   WORD count
 *   WORD lengths[count]      byte length of each entry
 *   the texts, one after the other, unterminated
 * Texts are OMBCS; a NUL byte inside an entry separates lines. The whole list
 * (prefix included) never exceeds 65,535 bytes: a change that would make it
 * larger answers ERR_VALUE_TOO_BIG and leaves the list as it was.
 *
 * Functions taking a list pointer read memory the caller has locked; those
 * taking a handle lock it themselves, may grow the block (its allocated size
 * can exceed the list's size, so that appending stays cheap) and answer
 * ERR_BLOCK_LOCKED when the block must grow while the caller holds it locked.
 * A list is used by one thread at a time.
 */
#ifndef FOLIO_LIST_H
#define FOLIO_LIST_H

#include "folio/global.h"

FOLIO_EXTERN_C_BEGIN

/* Statuses of this family. */
#define ERR_LIST_INVALID 0x3510       /* the list's counts or lengths do not fit its block */
#define ERR_LIST_NO_ENTRY 0x3511      /* the list has no entry with that number */
#define ERR_LIST_NOT_ALLOCATED 0x3512 /* the list was not made by ListAllocate */
#define ERR_LIST_NO_ROOM 0x3513       /* the text does not fit the room ListAllocate made */

/* Number of entries of a list. */
FOLIO_API WORD ListGetNumEntries(const void *list, BOOL prefix);
/* Points `text` at entry `index` inside the list and gives its length;
 * ERR_LIST_NO_ENTRY for an index at or beyond the count. Either output may
 * be null. */
FOLIO_API STATUS ListGetText(const void *list, BOOL prefix, DWORD index, char **text, WORD *length);
/* Whether `length` bytes at `list` hold exactly one list (prefix included):
 * its count and lengths fit those bytes and account for all of them.
 * ERR_LIST_INVALID otherwise. The functions above that take only a pointer
 * trust the list; a list read from a file or handed in from outside is
 * checked with this first. */
FOLIO_API STATUS ListCheck(const void *list, BOOL prefix, DWORD length);
/* Byte size of the list, prefix included. */
FOLIO_API WORD ListGetSize(const void *list, BOOL prefix);
/* Copies the whole list into a new, unlocked block owned by the caller. */
FOLIO_API STATUS ListDuplicate(const void *list, BOOL prefix, DHANDLE *handle);

/* Makes a new block, returned locked, holding `count` empty entries and room
 * for `textSize` bytes of text, which ListAddText fills entry by entry.
 * `size` receives the list's size once every entry is filled:
 * prefix + 2 + 2 * count + textSize. With `prefix` the data type word 0x0501
 * is written. */
FOLIO_API STATUS ListAllocate(WORD count, WORD textSize, BOOL prefix, DHANDLE *handle, void **list,
                              WORD *size);
/* Fills entry `index` of a list made by ListAllocate (still at the address
 * ListAllocate gave). Entries are filled in order: the entry and those after
 * it must still be empty. ERR_LIST_NO_ROOM when the text would not fit the
 * room that was allocated. */
FOLIO_API STATUS ListAddText(void *list, BOOL prefix, DWORD index, const char *text, WORD length);

/* Inserts a new entry before entry `index`; an index at or beyond the count
 * appends. `size` receives the new size of the list (its value on entry is
 * not needed: the list's own counts give its size). */
FOLIO_API STATUS ListAddEntry(DHANDLE handle, BOOL prefix, WORD *size, DWORD index, const char *text,
                              WORD length);
/* Removes entry `index`; ERR_LIST_NO_ENTRY when there is none. */
FOLIO_API STATUS ListRemoveEntry(DHANDLE handle, BOOL prefix, WORD *size, DWORD index);
/* Removes every entry. */
FOLIO_API STATUS ListRemoveAllEntries(DHANDLE handle, BOOL prefix, WORD *size);

FOLIO_EXTERN_C_END

#endif
