/* Start-up, configuration, memory handles and message strings of the
 * platform's function library (libfolio).
 *
 * Start-up: FolioInitExtended/FolioInitIni load the ini file and start the
 * platform; starts nest (a count) and each is matched by one FolioTerm. Each
 * thread may add a FolioInitThread/FolioTermThread pair.
 *
 * Memory: a block is named by a handle (DHANDLE, 0 = none) and lives in a
 * guarded table, so any thread may call these functions. A block is
 * zero-filled when allocated; OSLockObject answers its address and counts
 * locks (they nest); while a block is locked it never moves. Handles are
 * numbered from a counter and are not reused soon after they are freed. A
 * freed or unknown handle answers ERR_BAD_HANDLE (or a null address) and
 * never crashes. The memory functions and OSLoadString work whether or not
 * the platform has been started.
 *
 * Environment: the ini file's variables. Names are compared without regard
 * to the case of ASCII letters and may start with "$"; values are OMBCS
 * bytes of at most 255 bytes. Setting a variable rewrites the ini file
 * atomically. Without a started platform there are no variables.
 */
#ifndef FOLIO_OS_H
#define FOLIO_OS_H

#include "folio/global.h"

/* Longest path (data directory, ini file) including its NUL. */
#define MAXPATH 256
/* Longest ini value in bytes, without its NUL. */
#define MAXENVVALUE 255

/* String number of the name under which the default ACL entry is listed. */
#define STR_ACL_DEFAULT_ENTRY 1093

FOLIO_EXTERN_C_BEGIN

/* Starts the platform. The ini file is the argument of the form "=PATH" if
 * one is given, else the file named by the environment variable FOLIO_INI,
 * else "folio.ini" in the working directory; ERR_NO_INI_FILE when there is
 * none. Other arguments are ignored. A nested start only adds to the count
 * and keeps the configuration of the first one. The path is native text
 * (UTF-8) and the file is read as UTF-8 (a byte-order mark is skipped). A
 * data directory that does not exist answers ERR_NO_DATA_DIRECTORY. A failed
 * start leaves its detail for OSGetStatusDetail. */
FOLIO_API STATUS FolioInitExtended(int argc, char **argv);
/* Starts the platform with the given ini file (native text). */
FOLIO_API STATUS FolioInitIni(const char *iniPath);
/* Ends one start; the last one forgets the configuration. ERR_NOT_STARTED
 * when the platform is not started. */
FOLIO_API STATUS FolioTerm(void);
/* Per-thread start and stop; pairs nest per thread. FolioTermThread without
 * a matching FolioInitThread on the same thread answers
 * ERR_THREAD_NOT_STARTED. */
FOLIO_API STATUS FolioInitThread(void);
FOLIO_API STATUS FolioTermThread(void);

/* Allocates a zero-filled block of size bytes (0 is allowed) into
 * *retHandle. The type word is accepted and not interpreted. */
FOLIO_API STATUS OSMemAlloc(WORD type, DWORD size, DHANDLE *retHandle);
/* Locks the block and answers its address; null for a freed or unknown
 * handle (nothing is locked then). Locks nest. */
FOLIO_API void *OSLockObject(DHANDLE handle);
/* Undoes one lock. ERR_BAD_HANDLE for a freed or unknown handle,
 * ERR_BLOCK_NOT_LOCKED when the block holds no lock. */
FOLIO_API STATUS OSUnlockObject(DHANDLE handle);
/* Resizes an unlocked block; contents up to the smaller size are kept and
 * added bytes are zero. The block may move. ERR_BLOCK_LOCKED while it is
 * locked, ERR_MEMORY when no memory is left (the block is unchanged). */
FOLIO_API STATUS OSMemRealloc(DHANDLE handle, DWORD newSize);
/* The block's allocated size in bytes. */
FOLIO_API STATUS OSMemGetSize(DHANDLE handle, DWORD *retSize);
/* Frees the block, locked or not; its handle answers ERR_BAD_HANDLE from
 * then on. */
FOLIO_API STATUS OSMemFree(DHANDLE handle);

/* Address of a BLOCKID: locks the pool and answers its address plus the
 * block offset; null (nothing locked) for a bad pool or an offset outside
 * the pool. OSUnlockBlock undoes the lock on the pool. */
FOLIO_API void *OSLockBlock(BLOCKID blockId);
FOLIO_API STATUS OSUnlockBlock(BLOCKID blockId);

/* Copies the text of string or status number n (its top two flag bits are
 * ignored) into buf: at most len - 1 bytes, cut at a character boundary, and
 * a NUL. Answers the bytes copied, or 0 when there is no such text (or no
 * room). Module 0 is the platform's own strings; the stand-in has no other
 * module and answers 0 for any other. */
FOLIO_API WORD OSLoadString(DHANDLE module, STATUS n, char *buf, WORD len);
/* What the status alone cannot say about the calling thread's latest failure
 * that came with a detail: the file or directory at fault and, for a start
 * without an ini file, where it was looked for and how to name one. When that
 * failure's status is status (its top two flag bits ignored), copies the
 * detail (OMBCS, written to follow "text of the status: ") into buf like
 * OSLoadString and answers its length; otherwise answers 0 and the empty
 * text. The thread's next start, environment or storage call forgets it.
 * Works whether or not the platform is started. */
FOLIO_API WORD OSGetStatusDetail(STATUS status, char *buf, WORD len);

/* Copies the value of the ini variable into buf: at most maxLen bytes (cut at
 * a character boundary) and a NUL, so buf holds maxLen + 1 bytes. TRUE when
 * the variable is set (even to the empty text), FALSE when it is absent
 * (buf then holds the empty text). */
FOLIO_API BOOL OSGetEnvironmentString(const char *name, char *buf, WORD maxLen);
/* The variable's value read as a decimal integer (leading blanks and sign
 * allowed, reading stops at the first other character, clamped to 32 bits);
 * 0 when absent or not a number. */
FOLIO_API int32_t OSGetEnvironmentLong(const char *name);
/* Sets the variable (adding it when absent) and rewrites the ini file. A
 * name must be non-empty, without "=", line breaks or surrounding blanks,
 * and a value without line breaks (ERR_BAD_PARAMETER); a value over 255
 * bytes answers ERR_INI_VALUE_TOO_LONG; ERR_NOT_STARTED without a started
 * platform; ERR_INI_READ_ONLY when the file may not be written (it is left
 * as it is); ERR_FILE_IO when the file cannot be written (nothing changes
 * then). Name and value are OMBCS; the file receives them as UTF-8. */
FOLIO_API STATUS OSSetEnvironmentVariable(const char *name, const char *value);
/* The same with the value written as a decimal integer. */
FOLIO_API STATUS OSSetEnvironmentInt(const char *name, int32_t value);
/* Copies the data directory (absolute, no trailing "/", OMBCS) into buf, which
 * holds MAXPATH bytes, and answers its length; 0 (and the empty text) when
 * the platform is not started. */
FOLIO_API WORD OSGetDataDirectory(char *buf);

FOLIO_EXTERN_C_END

/* ==== Shared libraries and signal handlers ================================ */

/* The entry point a loaded library gives (cast it to the function type its
 * users agree on; a filter library's is FILTER_ENTRY). */
typedef void (*LIBRARY_ENTRY)(void);
/* A filter library's entry point: parameter block, two numbers, argument
 * and file name (OMBCS); answers a platform status. */
typedef STATUS (*FILTER_ENTRY)(void *block, WORD operation, WORD flags, const char *argument,
                               const char *fileName);
/* The symbol OSLoadLibrary looks up as the entry point. */
#define LIBRARY_ENTRY_SYMBOL "FilterEntry"

/* The dialog signal and the handler type of OSSetSignalHandler. */
#define OS_SIGNAL_DIALOG 8
typedef STATUS (*OS_SIGNAL_HANDLER)(DWORD, WORD, void (*)(void));

/* Statuses of the shared-library functions. */
#define ERR_LIBRARY_NOT_ALLOWED 0x3D10  /* no EDITIMP/EDITEXP setting names the library, or the name is not plain or absolute */
#define ERR_LIBRARY_NOT_FOUND 0x3D11    /* the library cannot be loaded */
#define ERR_LIBRARY_NO_ENTRY 0x3D12     /* the library has no entry point */

FOLIO_EXTERN_C_BEGIN
/* Loads a shared library (name as OMBCS text) and answers its module handle
 * and entry point (the symbol LIBRARY_ENTRY_SYMBOL). Only a library that
 * some setting EDITIMP1-EDITIMP99 or EDITEXP1-EDITEXP99 names in its third
 * comma-separated field may be loaded, and only by a plain file name (the
 * system's library search, never the current directory) or an absolute
 * path: ERR_LIBRARY_NOT_ALLOWED otherwise. flags must be 0
 * (ERR_BAD_PARAMETER). ERR_LIBRARY_NOT_FOUND when it cannot be loaded,
 * ERR_LIBRARY_NO_ENTRY when it lacks the entry point (it is unloaded again).
 * The outputs are set on success only. */
FOLIO_API STATUS OSLoadLibrary(const char *name, DWORD flags, DHANDLE *retModule, LIBRARY_ENTRY *retEntry);
/* Unloads a library OSLoadLibrary loaded; ERR_BAD_HANDLE for any other
 * handle or a second free. */
FOLIO_API STATUS OSFreeLibrary(DHANDLE module);
/* Installs the process-wide handler of a signal and answers the one in
 * force before (null when none). Only OS_SIGNAL_DIALOG has a handler; any
 * other signal number installs nothing and answers null. */
FOLIO_API OS_SIGNAL_HANDLER OSSetSignalHandler(WORD signal, OS_SIGNAL_HANDLER handler);
FOLIO_EXTERN_C_END

/* ==== End of shared libraries and signal handlers ========================= */


#endif
