/* Compound text: building rich text into an item of an open note.
 *
 * A context collects Composite Data records for one item name of one open
 * note: paragraphs in named styles, runs of text in a font, and the
 * rendering of a whole note. Closing the context appends the records to the
 * note as composite items (data type 1) of that name, split at record
 * boundaries into values of at most COMPOUND_MAX_SEGMENT bytes, after any
 * items of the name the note already has; discarding drops them. Nothing is
 * written to the note before CompoundTextClose.
 *
 * Records written (all little-endian, each starting at an even offset with a
 * pad byte after a record of odd length):
 *   - a paragraph definition (CDPABDEFINITION, word form 0xFF82, 82 bytes:
 *     the 70-byte record and six zero extension words) for each style,
 *     before its first use;
 *   - per paragraph: a new-paragraph record (byte form 0x81, 2 bytes) and a
 *     paragraph reference (byte form 0x83, 4 bytes: the style's PAB ID);
 *   - text runs (CDTEXT, word form 0xFF85: header, font ID, then the text).
 *
 * Contexts live in a guarded table: any thread may use any context, one
 * call at a time per context.
 */
#ifndef FOLIO_COMPOUND_H
#define FOLIO_COMPOUND_H

#include "folio/global.h"

/* Statuses of this family (block 0x3C00-0x3CFF). */
#define ERR_COMPOUND_HANDLE 0x3C00 /* the handle names no compound-text context */
#define ERR_COMPOUND_STYLE 0x3C01  /* the context defines no style of that ID */
#define ERR_COMPOUND_RECORD 0x3C02 /* a composite value holds a malformed record */
#define ERR_COMPOUND_SIZE 0x3C03   /* a text run or record would pass the size limits */

/* Record signatures. */
#define SIG_CD_PARAGRAPH 0x0081
#define SIG_CD_PABDEFINITION 0xFF82
#define SIG_CD_PABREFERENCE 0x0083
#define SIG_CD_TEXT 0xFF85

/* Structure type numbers (folio/ods.h). */
#define ODS_CDPABDEFINITION 110
#define ODS_CDTEXT 113

/* Largest value (data-type word included) of one composite item written. */
#define COMPOUND_MAX_SEGMENT 40960

/* CompoundTextAddTextExt flags. Without them a line delimiter inside the
 * text is stored as a line break (NUL) within the paragraph. */
#define COMP_TEXT_LF_NEW_PARAGRAPH 0x0002    /* a lone line feed starts a new paragraph */
#define COMP_TEXT_DELIM_NEW_PARAGRAPH 0x0008 /* the line delimiter starts a new paragraph */

#pragma pack(push, 1)

typedef struct CDPABDEFINITION {
    WORD Signature;       /* 0 */
    WORD Length;          /* 2: the whole record, header included */
    WORD PABID;           /* 4 */
    WORD Alignment;       /* 6: 0 to 4 */
    WORD LineSpacing;     /* 8: 0 to 2 */
    WORD SpacingAbove;    /* 10 */
    WORD SpacingBelow;    /* 12 */
    WORD LeftMargin;      /* 14: twips */
    WORD RightMargin;     /* 16 */
    WORD FirstLineMargin; /* 18 */
    WORD TabCount;        /* 20: at most 20 */
    short Tab[20];        /* 22: signed twips */
    WORD Flags;           /* 62 */
    DWORD TabTypes;       /* 64: 2 bits per stop */
    WORD Flags2;          /* 68 */
} CDPABDEFINITION;        /* 70 bytes; new records add six WORDs (82) */

typedef struct CDPABREFERENCE {
    BYTE Signature; /* 0x83 */
    BYTE Length;    /* 4 */
    WORD PABID;
} CDPABREFERENCE;

typedef struct CDPARAGRAPH {
    BYTE Signature; /* 0x81 */
    BYTE Length;    /* 2 */
} CDPARAGRAPH;

typedef struct CDTEXT {
    WORD Signature; /* 0xFF85 */
    WORD Length;    /* 8 + text bytes */
    DWORD FontID;   /* then the text, OMBCS, a NUL for each line break */
} CDTEXT;

/* What a style says of its paragraphs. */
typedef struct COMPOUNDSTYLE {
    WORD JustifyMode;         /* CDPABDEFINITION.Alignment */
    WORD LineSpacing;         /* 0 to 2 */
    WORD SpacingBefore;       /* SpacingAbove */
    WORD SpacingAfter;        /* SpacingBelow */
    WORD LeftMargin;          /* twips */
    WORD RightMargin;         /* twips */
    WORD FirstLineLeftMargin; /* twips */
    WORD TabCount;            /* at most 20 */
    short Tabs[20];           /* twips */
    WORD Flags;               /* CDPABDEFINITION.Flags */
} COMPOUNDSTYLE;

#pragma pack(pop)

FOLIO_EXTERN_C_BEGIN

/* The platform's default style: left aligned, single spacing, left and
 * first-line margins 1440 twips, one tab stop at 720. */
FOLIO_API void CompoundTextInitStyle(COMPOUNDSTYLE *style);
/* A new context for the item itemName (NUL-terminated) of the open note. */
FOLIO_API STATUS CompoundTextCreate(NOTEHANDLE note, const char *itemName, DHANDLE *retContext);
/* Defines a style under a name (a name defined before is given its new
 * style and keeps its ID); *retStyleID receives the ID paragraphs use. */
FOLIO_API STATUS CompoundTextDefineStyle(DHANDLE context, const char *styleName, const COMPOUNDSTYLE *style,
                                         DWORD *retStyleID);
/* Starts a new paragraph in the style and adds the text (length bytes; a
 * lineDelimiter, NUL-terminated and may be null or empty, inside the text
 * becomes a line break) in the font. */
FOLIO_API STATUS CompoundTextAddParagraphExt(DHANDLE context, DWORD styleID, DWORD fontID, const char *text,
                                             DWORD length, const char *lineDelimiter);
/* Adds the text to the current paragraph (starting one in the style when
 * there is none); flags COMP_TEXT_*. */
FOLIO_API STATUS CompoundTextAddTextExt(DHANDLE context, DWORD styleID, DWORD fontID, const char *text,
                                        DWORD length, const char *lineDelimiter, DWORD flags);
/* Renders the open note through the open form (0: the form the note's
 * "Form" item names in its database, if any): the records of the form's
 * "$Body" in order, each field's records replaced by the note's value of
 * the field (composite records copied, other values as a text run in the
 * field's font). Without a form: in note order, one paragraph "name: value"
 * per text, text-list, number and date-time item whose name does not begin
 * with "$" (list entries separated by ", "), and the records of each
 * composite item copied unchanged. flags are accepted and not used here.
 * ERR_COMPOUND_RECORD for a composite value whose records do not fit it. */
FOLIO_API STATUS CompoundTextAddRenderedNote(DHANDLE context, NOTEHANDLE note, NOTEHANDLE form, DWORD flags);
/* Ends the context. With retBuffer null the records are appended to the
 * note (at least one item, also when there are no records); else
 * *retBuffer receives a memory block of the records (data-type word first)
 * and *retLength its size, and the note is left alone. retFile is not
 * supported (ERR_NOT_SUPPORTED; the context stays open). */
FOLIO_API STATUS CompoundTextClose(DHANDLE context, DHANDLE *retBuffer, DWORD *retLength, char *retFile,
                                   WORD fileSize);
/* Drops the context and its records. */
FOLIO_API STATUS CompoundTextDiscard(DHANDLE context);

FOLIO_EXTERN_C_END

#endif
