/* The formula engine: compiling, decompiling, merging and evaluating
 * formulas of the platform's formula language.
 *
 * Compiled code is a self-delimiting, relocatable block in a memory handle:
 * a header (magic word, total length, flags) and tagged chunks that hold
 * the checked, canonical source text of each formula and the names of
 * summary items. A byte copy of the code is valid code; bytes after the
 * header's total length are ignored. Code is at most 65,535 bytes and its
 * total length is always even.
 *
 * Merged code (a view's selection formula): the code chunks before the
 * first summary-name chunk decide the selection, each in turn (the last one
 * counts); a code chunk right after a name chunk computes that summary item;
 * a name chunk without code takes the note's item of that name.
 *
 * Text in and out is OMBCS. Every memory block handed out (code, text,
 * results) belongs to the caller, who frees it with OSMemFree. A compute
 * context (VDBComputeStart) belongs to one thread at a time; the other
 * functions keep no state and may be called from any thread.
 */
#ifndef FOLIO_FORMULA_H
#define FOLIO_FORMULA_H

#include "folio/global.h"

/* Longest compiled code, and longest formula text, in bytes. */
#define MAXFORMULALENGTH 0xFFFF

/* Statuses of the formula engine (block 0x3300-0x34FF). ERR_FORMULA_COMPILE
 * (0x501) and ERR_FORMULA_MERGE_SELECT (0x253) are in folio/status.h. */

/* Compile errors: VDBFormulaCompile answers ERR_FORMULA_COMPILE and one of
 * these in its compile-error out-parameter. */
#define ERR_FORMULA_UNEXPECTED 0x3301           /* character or word not expected here */
#define ERR_FORMULA_UNTERMINATED_TEXT 0x3302    /* "text" without its closing quote */
#define ERR_FORMULA_UNTERMINATED_BRACES 0x3303  /* {text} without its closing brace */
#define ERR_FORMULA_UNTERMINATED_BRACKET 0x3304 /* [date-time] or [keyword] without its ] */
#define ERR_FORMULA_BAD_DATETIME 0x3305         /* text in brackets is no date-time */
#define ERR_FORMULA_BAD_NUMBER 0x3306           /* malformed or out-of-range number */
#define ERR_FORMULA_MISSING_OPERAND 0x3307      /* a value is expected here */
#define ERR_FORMULA_MISSING_PAREN 0x3308        /* a ( without its ) */
#define ERR_FORMULA_EXTRA_PAREN 0x3309          /* a ) without its ( */
#define ERR_FORMULA_UNKNOWN_FUNCTION 0x330A     /* no @-function of that name */
#define ERR_FORMULA_ARG_COUNT 0x330B            /* wrong number of arguments */
#define ERR_FORMULA_BAD_KEYWORD 0x330C          /* unknown [keyword] */
#define ERR_FORMULA_KEYWORD_NOT_ALLOWED 0x330D  /* [keyword] where no function takes it */
#define ERR_FORMULA_BAD_ASSIGNMENT 0x330E       /* := not after a name */
#define ERR_FORMULA_FIELD_SYNTAX 0x330F         /* FIELD not followed by name := */
#define ERR_FORMULA_NEEDS_FIELD_NAME 0x3310     /* argument must be a bare field name */
#define ERR_FORMULA_TOO_DEEP 0x3311             /* nested too deeply */
#define ERR_FORMULA_TOO_LONG 0x3312             /* text or code over 65,535 bytes */
#define ERR_FORMULA_MISSING_SEMICOLON 0x3313    /* two statements without ; between */
#define ERR_FORMULA_MISPLACED_KEYWORD 0x3314    /* SELECT or FIELD inside an expression */

/* Evaluation errors: VDBComputeEvaluate answers one of these (or a status of
 * the note it reads or writes). */
#define ERR_FORMULA_WRONG_TYPE 0x3340     /* value of the wrong data type */
#define ERR_FORMULA_DIVIDE_BY_ZERO 0x3341 /* division by zero */
#define ERR_FORMULA_ERROR_VALUE 0x3342    /* the result is @Error */
#define ERR_FORMULA_NEEDS_UI 0x3343       /* @-function needs a user interface */
#define ERR_FORMULA_VALUE_TOO_BIG 0x3344  /* a value over 65,535 bytes */
#define ERR_FORMULA_TOO_COMPLEX 0x3345    /* too many steps to evaluate */
#define ERR_FORMULA_BAD_ARGUMENT 0x3346   /* argument out of range */
#define ERR_FORMULA_NOT_A_NUMBER 0x3347   /* text is not a number */
#define ERR_FORMULA_NOT_A_TIME 0x3348     /* text is not a date-time */
#define ERR_FORMULA_NO_NOTE 0x3349        /* needs a note, evaluated without one */
#define ERR_FORMULA_OVERFLOW 0x334A       /* number too large */
#define ERR_FORMULA_TIME_LIMIT 0x334B     /* an agent run's time limit ended it */

/* Code errors. */
#define ERR_FORMULA_CORRUPT 0x3380 /* damaged code or not compiled code */

FOLIO_EXTERN_C_BEGIN

/* Checks and compiles textLength bytes of formula text into a new code
 * block (*retCode, *retCodeLength bytes). The optional name (nameLength
 * bytes, at most 255) is accepted for the caller's bookkeeping and does not
 * change the code. On a syntax error the answer is ERR_FORMULA_COMPILE and
 * the out-parameters receive the real error status, its line and column
 * (1-based; line and column may share one place) and its offset and length
 * in bytes within the text; no code is made. Every out-parameter except
 * retCode may be null. */
FOLIO_API STATUS VDBFormulaCompile(const char *name, WORD nameLength, const char *text, WORD textLength,
                                   DHANDLE *retCode, WORD *retCodeLength, STATUS *retCompileError,
                                   WORD *retErrorLine, WORD *retErrorColumn, WORD *retErrorOffset,
                                   WORD *retErrorLength);

/* Turns code back into text, in a new block (*retText, *retTextLength bytes,
 * not NUL-terminated). With selectionFormula 0 the text is that of the
 * code's first formula; with 1 (a view's merged selection formula) it is
 * the text of the formulas after the first one (the select-all prefix) and
 * before the first summary name, or the first formula's when there is no
 * other. ERR_FORMULA_NO_TEXT (success, no block) when that text is empty;
 * ERR_FORMULA_CORRUPT when the code fails its checks. Code inside a memory
 * block (locked, as callers hand it over) is read no further than the
 * block's end, whatever its header claims. */
FOLIO_API STATUS VDBFormulaDecompile(const void *code, BOOL selectionFormula, DHANDLE *retText,
                                     WORD *retTextLength);

/* Appends the chunks of the code in hAppend to the code in hCode (which must
 * not be locked: it grows). ERR_FORMULA_MERGE_SELECT when the appended code
 * is itself a merged selection formula (the select-all formula followed by
 * more); ERR_FORMULA_TOO_LONG when the result would exceed 65,535 bytes. */
FOLIO_API STATUS VDBFormulaMerge(DHANDLE hAppend, DHANDLE hCode);

/* The code's total length from its header. */
FOLIO_API STATUS VDBFormulaGetSize(DHANDLE hCode, WORD *retLength);

/* Appends a summary item name (1 to 255 bytes) to the code in hCode (which
 * must not be locked). */
FOLIO_API STATUS VDBFormulaSummaryItem(DHANDLE hCode, const char *name, WORD nameLength);

/* Checks and parses the code once into a new compute context. The code is
 * copied, so the caller may free it afterwards. flags is reserved: pass 0.
 * Code inside a memory block is read no further than the block's end;
 * ERR_FORMULA_CORRUPT when its header, or any chunk, claims more. */
FOLIO_API STATUS VDBComputeStart(WORD flags, const void *code, DHANDLE *retCompute);

/* Evaluates the context's formula on an open note (hNote 0: without a note)
 * and answers its value in a new block (*retResult: data-type word and data,
 * *retResultLength bytes). The formula reads the note as it stands in memory
 * and may write items (FIELD, @SetField). The first two flag words are
 * always 0; the third is 1 when the formula changed the note. @Now is read
 * once per evaluation. Every flag pointer may be null. */
FOLIO_API STATUS VDBComputeEvaluate(DHANDLE hCompute, NOTEHANDLE hNote, DHANDLE *retResult,
                                    WORD *retResultLength, DWORD *retFlag1, DWORD *retFlag2,
                                    DWORD *retNoteModified);

/* Ends a compute context. */
FOLIO_API STATUS VDBComputeStop(DHANDLE hCompute);

FOLIO_EXTERN_C_END

#endif
