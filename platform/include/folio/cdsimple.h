/* Records of simple actions: the no-code steps that agents, action-bar
 * actions, action hotspots and buttons carry as one record stream.
 *
 * A stream is the header record SACT_HEADER (byte header 0x81), padded to
 * even, then one record per action, each padded to even. Delete, mark read,
 * mark unread and send document are byte-header records with one 32-bit
 * word; every other kind is a word-header record whose fixed part is
 * followed by its variable parts (texts without terminator, compiled formula
 * code, field entries), then bytes the reader keeps as they are.
 *
 * Structures are packed and converted only through ODSReadMemory and
 * ODSWriteMemory; ODSLength gives their stored sizes. */
#ifndef FOLIO_CDSIMPLE_H
#define FOLIO_CDSIMPLE_H

#include "folio/global.h"

#define ODS_SACT_HEADER 316
#define ODS_SACT_MODIFY_FIELD 317
#define ODS_SACT_SEND_REPLY 327
#define ODS_SACT_RUN_FORMULA 332
#define ODS_SACT_SEND_MAIL 335
#define ODS_SACT_COPY_TO_DATABASE 336
#define ODS_SACT_DELETE 337
#define ODS_SACT_FIELDS_IN_FORM 338
#define ODS_SACT_FIELD_ENTRY 339
#define ODS_SACT_MARK 341
#define ODS_SACT_FOLDER 361
#define ODS_SACT_SEND_NEWSLETTER 362
#define ODS_SACT_RUN_AGENT 363
#define ODS_SACT_SEND_DOCUMENT 364

/* Signatures. Byte-header records use the low byte only. */
#define SIG_SACT_HEADER 0x81
#define SIG_SACT_MODIFY_FIELD 0xFF82
#define SIG_SACT_SEND_REPLY 0xFF83
#define SIG_SACT_RUN_FORMULA 0xFF84
#define SIG_SACT_RUN_SCRIPT 0xFF85 /* never read: no record layout */
#define SIG_SACT_SEND_MAIL 0xFF86
#define SIG_SACT_COPY_TO_DATABASE 0xFF87
#define SIG_SACT_DELETE 0x88
#define SIG_SACT_FIELDS_IN_FORM 0xFF89
#define SIG_SACT_MARK_READ 0x8A
#define SIG_SACT_MARK_UNREAD 0x8B
#define SIG_SACT_MOVE_TO_FOLDER 0xFF8C
#define SIG_SACT_COPY_TO_FOLDER 0xFF8D
#define SIG_SACT_REMOVE_FROM_FOLDER 0xFF8E
#define SIG_SACT_SEND_NEWSLETTER 0xFF8F
#define SIG_SACT_RUN_AGENT 0xFF90
#define SIG_SACT_SEND_DOCUMENT 0x91
#define SIG_SACT_RUN_FORMULA_OLD 0xFF92 /* read as run formula, kept */
#define SIG_SACT_RUN_JAVA 0xFF93        /* never read: no record layout */

#pragma pack(push, 1)

typedef struct SACT_HEADER {
    BYTE Signature; /* 0: SIG_SACT_HEADER */
    BYTE Length;    /* 1 */
} SACT_HEADER;      /* 2 bytes */

/* Delete (337), mark read and unread (341), send document (364). */
typedef struct SACT_BYTE_RECORD {
    BYTE Signature; /* 0 */
    BYTE Length;    /* 1 */
    DWORD Reserved; /* 2: never interpreted, kept */
} SACT_BYTE_RECORD; /* 6 bytes */
typedef SACT_BYTE_RECORD SACT_DELETE;
typedef SACT_BYTE_RECORD SACT_MARK;
typedef SACT_BYTE_RECORD SACT_SEND_DOCUMENT;

typedef struct SACT_MODIFY_FIELD {
    WORD Signature;    /* 0 */
    WORD Length;       /* 2 */
    DWORD Flags;       /* 4: 1 replace, 2 append */
    WORD FieldNameLen; /* 8 */
    WORD ValueLen;     /* 10 */
} SACT_MODIFY_FIELD;   /* 12 bytes; then name, value */

typedef struct SACT_SEND_REPLY {
    WORD Signature; /* 0 */
    WORD Length;    /* 2 */
    DWORD Flags;    /* 4: 1 all, 2 include doc, 4 save, 8 no reply to agents, 0x10 once */
    WORD BodyLen;   /* 8 */
} SACT_SEND_REPLY;  /* 10 bytes; then body text */

typedef struct SACT_RUN_FORMULA {
    WORD Signature;  /* 0 */
    WORD Length;     /* 2 */
    DWORD Flags;     /* 4: 1 select documents, 2 copy to new document */
    WORD FormulaLen; /* 8 */
} SACT_RUN_FORMULA;  /* 10 bytes; then compiled code */

typedef struct SACT_SEND_MAIL {
    WORD Signature;   /* 0 */
    WORD Length;      /* 2 */
    DWORD Flags;      /* 4: 1 document, 2 doclink, 4 save; 8/0x10/0x20/0x40 formulas */
    WORD FieldLen[5]; /* 8: To, CC, BCC, Subject, Body */
} SACT_SEND_MAIL;     /* 18 bytes; then the parts present */

typedef struct SACT_COPY_TO_DATABASE {
    WORD Signature;      /* 0 */
    WORD Length;         /* 2 */
    DWORD Flags;         /* 4: 1 delete from source */
    WORD ServerNameLen;  /* 8 */
    WORD DatabaseLen;    /* 10 */
} SACT_COPY_TO_DATABASE; /* 12 bytes; then server, path */

typedef struct SACT_FIELDS_IN_FORM {
    WORD Signature;    /* 0 */
    WORD Length;       /* 2 */
    DWORD Flags;       /* 4: kept */
    WORD FieldCount;   /* 8 */
    WORD FormNameLen;  /* 10 */
} SACT_FIELDS_IN_FORM; /* 12 bytes; then entries, form name */

typedef struct SACT_FIELD_ENTRY {
    WORD TotalLen;     /* 0: the whole entry, fill byte included */
    WORD OperatorCode; /* 2: 1 to 12 */
    WORD NameLen;      /* 4 */
    WORD ValueLen;     /* 6: the value with its data type word */
    WORD Reserved1;    /* 8: kept */
    WORD Reserved2;    /* 10: kept */
} SACT_FIELD_ENTRY;    /* 12 bytes; then name, value */

typedef struct SACT_FOLDER {
    WORD Signature; /* 0: move, copy or remove */
    WORD Length;    /* 2 */
    DWORD Flags;    /* 4: 1 create, 2 private */
    WORD NameLen;   /* 8 */
    WORD Spare;     /* 10: kept */
} SACT_FOLDER;      /* 12 bytes; then folder name */

typedef struct SACT_SEND_NEWSLETTER {
    WORD Signature;     /* 0 */
    WORD Length;        /* 2 */
    DWORD Flags;        /* 4: 1 summary, 2 gather; 8/0x10/0x20/0x40 formulas */
    DWORD GatherCount;  /* 8 */
    WORD ViewNameLen;   /* 12 */
    WORD Reserved;      /* 14: kept */
    WORD FieldLen[5];   /* 16: To, CC, BCC, Subject, Body */
} SACT_SEND_NEWSLETTER; /* 26 bytes; then view name and the parts present */

typedef struct SACT_RUN_AGENT {
    WORD Signature; /* 0 */
    WORD Length;    /* 2 */
    DWORD Reserved; /* 4: kept */
    WORD NameLen;   /* 8 */
    WORD Spare;     /* 10: kept */
} SACT_RUN_AGENT;   /* 12 bytes; then agent name */

#pragma pack(pop)

#endif
