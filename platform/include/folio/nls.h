/* Character set: OMBCS, the platform's multi-byte text, and the functions
 * that convert, step through, search, classify and compare it.
 *
 * Native text is UTF-8. OMBCS encodes each character as 1-4 bytes:
 *   0x00, 0x09, 0x0A, 0x0D, 0x20-0x7F   one byte, itself
 *   U+0080-U+00FF                       0x01, then the code point's byte
 *   other BMP characters and the other
 *   ASCII controls                      0x10 + (cp >> 14), 0x80 | 7 bits, 0x80 | 7 bits
 *   U+10000 and above                   0x14, then three bytes of 0x80 | 7 bits
 * A byte that starts no valid sequence is a one-byte character standing for
 * the Latin-1 character of that value.
 *
 * A byte limit of NLS_NULLTERM means "up to the first NUL byte"; any other
 * limit is exact and a NUL inside it is an ordinary character. All lengths,
 * rooms and results count bytes (UTF-16 modes count 2 bytes per unit).
 */
#ifndef FOLIO_NLS_H
#define FOLIO_NLS_H

#include "folio/global.h"
#include "folio/status.h" /* ERR_NLS_NOT_FOUND */

FOLIO_EXTERN_C_BEGIN

/* OSTranslate modes */
#define OS_TRANSLATE_NATIVE_TO_OMBCS 0
#define OS_TRANSLATE_OMBCS_TO_NATIVE 1
#define OS_TRANSLATE_UPPERCASE 3
#define OS_TRANSLATE_LOWERCASE 4
#define OS_TRANSLATE_REMOVE_ACCENTS 5
#define OS_TRANSLATE_OMBCS_TO_UNICODE 20
#define OS_TRANSLATE_OMBCS_TO_EXTERNAL 22
#define OS_TRANSLATE_UNICODE_TO_OMBCS 23
#define OS_TRANSLATE_EXTERNAL_TO_OMBCS 24

#define NLS_NULLTERM 0xFFFF /* byte limit meaning "up to the first NUL" */

typedef struct NLS_INFO NLS_INFO; /* opaque character-set descriptor */

/* Converts inLength bytes of in (mode 23: 2 x units) into out, which has room
 * for outLength bytes. Never writes beyond the room, cuts only at a character
 * boundary, NUL-terminates when room allows, and answers the bytes written
 * (without the terminator). */
FOLIO_API WORD OSTranslate(WORD mode, const char *in, WORD inLength, char *out, WORD outLength);

/* The one OMBCS character-set descriptor. */
FOLIO_API NLS_INFO *OSGetOMBCSCLS(void);

/* Counts the characters within byteLimit bytes. */
FOLIO_API STATUS NLS_string_chars(const char *text, WORD byteLimit, WORD *chars, NLS_INFO *info);
/* Counts the bytes of the first charCount characters. */
FOLIO_API STATUS NLS_string_bytes(const char *text, WORD charCount, WORD *bytes, NLS_INFO *info);
/* Steps *p over one character: answers the bytes stepped over; 0 at the terminator. */
FOLIO_API WORD NLS_goto_next(const char **p, WORD byteLimit, NLS_INFO *info);
/* Steps *p back one character: answers the bytes stepped back; 0 at the start. */
FOLIO_API WORD NLS_goto_prev(const char **p, const char *textStart, NLS_INFO *info);
/* Copies the character at *p into buf (room for 4 bytes), NUL-terminated
 * when it is shorter, and steps *p over it. */
FOLIO_API STATUS NLS_get(const char **p, WORD limit, char *buf, NLS_INFO *info);
/* Moves *p to the first occurrence of pattern (patternChars characters)
 * starting within the next charsToSearch characters; ERR_NLS_NOT_FOUND else. */
FOLIO_API STATUS NLS_find_substr(const char **p, WORD charsToSearch, const char *pattern, WORD patternChars,
                                 NLS_INFO *info);
/* Moves *p to the first character within bytesToSearch bytes that is one of
 * the characters of the NUL-terminated charSet (or, with
 * NLS_FIND_CHARNOTINSET, is not); ERR_NLS_NOT_FOUND else. */
#define NLS_FIND_CHARINSET 0x0001
#define NLS_FIND_CHARNOTINSET 0x0002
FOLIO_API STATUS NLS_find(const char **p, WORD bytesToSearch, const char *charSet, WORD flags,
                          NLS_INFO *info);

/* Word moves by word boundaries; non-zero = moved. */
FOLIO_API BOOL NLS_goto_next_word_start(const char **p, WORD byteLimit, NLS_INFO *info);
FOLIO_API BOOL NLS_goto_next_word_end(const char **p, WORD byteLimit, NLS_INFO *info);
FOLIO_API BOOL NLS_goto_prev_word_start(const char **p, const char *textStart, NLS_INFO *info);
FOLIO_API BOOL NLS_goto_prev_word_end(const char **p, const char *textStart, NLS_INFO *info);

/* Classification of the character at p: 0 when the character HAS the
 * property, ERR_NLS_NOT_FOUND when it has not. */
FOLIO_API STATUS NLS_isalpha(const char *p, NLS_INFO *info);
FOLIO_API STATUS NLS_isalnum(const char *p, NLS_INFO *info);
FOLIO_API STATUS NLS_isarith(const char *p, NLS_INFO *info);
FOLIO_API STATUS NLS_iscntrl(const char *p, NLS_INFO *info);
FOLIO_API STATUS NLS_isdigit(const char *p, NLS_INFO *info);
FOLIO_API STATUS NLS_islower(const char *p, NLS_INFO *info);
FOLIO_API STATUS NLS_ispunct(const char *p, NLS_INFO *info);
FOLIO_API STATUS NLS_isspace(const char *p, NLS_INFO *info);
FOLIO_API STATUS NLS_isupper(const char *p, NLS_INFO *info);

/* IntlTextCompare flags; 0 ignores both case and accents. */
#define INTL_ACCENT_SENSITIVE 0x0001
#define INTL_CASE_SENSITIVE 0x0002
/* Compares two OMBCS texts by root collation: < 0, 0 or > 0. Byte-equal
 * texts compare 0. */
FOLIO_API int IntlTextCompare(const void *a, WORD aLength, const void *b, WORD bLength, DWORD flags);

/* Substring search by collation. Looks in the text of textBytes bytes at
 * textStart for pattern (patternBytes bytes), comparing by the root
 * collation with the IntlTextCompare flags (INTL_ACCENT_SENSITIVE,
 * INTL_CASE_SENSITIVE; with neither, case and accents are ignored). Forward
 * (the default) it finds the first match that begins at or after *p; with
 * NLS_FIND_BACKWARD the last match that begins before *p. A match never
 * splits a character or a character from its combining marks. On a match *p
 * is moved to its first byte, *matchBytes (when given) receives its length,
 * and 0 is answered; else ERR_NLS_NOT_FOUND and *p stays. An empty pattern
 * matches nowhere. *p must lie within the text (its end included). */
#define NLS_FIND_BACKWARD 0x0100
FOLIO_API STATUS NLS_find_substr_collated(const char **p, const char *textStart, WORD textBytes,
                                          const char *pattern, WORD patternBytes, DWORD flags,
                                          WORD *matchBytes, NLS_INFO *info);

/* Folds OMBCS text for a search: lower case unless INTL_CASE_SENSITIVE, accents
 * removed unless INTL_ACCENT_SENSITIVE, each character exactly as the
 * OSTranslate lower-case and accent modes, one after the other, convert it.
 * Writes at most room bytes to out (no terminator), never splitting a
 * character, and answers the bytes written; *consumed (when given) receives
 * the input bytes folded, less than inLength when the room ran out. Lengths
 * are exact (a NUL is an ordinary character) and not limited to 64K. */
FOLIO_API DWORD NLS_fold_text(const char *in, DWORD inLength, char *out, DWORD room, DWORD flags,
                              DWORD *consumed);

FOLIO_EXTERN_C_END

#endif
