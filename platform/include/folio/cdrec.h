/* Record headers and begin/end records of rich text (composite data).
 *
 * A rich-text item value is a 16-bit data-type word (1, composite) followed by
 * records at even offsets. Every record starts with one of three headers,
 * told apart by the high byte of its first 16-bit word: 0x00 long form
 * (32-bit length), 0xFF word form (16-bit length), anything else byte form
 * (the high byte is the length, the low byte the signature). The length
 * counts the whole record, header included, pad byte excluded. Structures
 * are packed and little-endian like every stored structure (folio/ods.h).
 */
#ifndef FOLIO_CDREC_H
#define FOLIO_CDREC_H

#include "folio/global.h"

/* Structure type numbers. */
#define ODS_BSIG 590        /* byte-form record header */
#define ODS_WSIG 591        /* word-form record header */
#define ODS_LSIG 592        /* long-form record header */
#define ODS_CDVALUEHEAD 593 /* type word at the start of a composite value */
#define ODS_CDBEGINRECORD 577
#define ODS_CDENDRECORD 578

/* Signatures of the bracketing records (byte form). */
#define SIG_CD_BEGIN 0xDD
#define SIG_CD_END 0xDE

/* Data type of a composite (rich-text) item value. */
#define CD_VALUE_TYPE 1

/* Longest record the reader of an item accepts. */
#define CD_MAX_RECORD_LENGTH 0x10400u
/* Largest value written for one item of a rich text, type word included. */
#define CD_MAX_SEGMENT_SIZE 40960u

#pragma pack(push, 1)

typedef struct BSIG {
    BYTE Signature;
    BYTE Length;
} BSIG;

typedef struct WSIG {
    WORD Signature;
    WORD Length;
} WSIG;

typedef struct LSIG {
    WORD Signature;
    DWORD Length;
} LSIG;

typedef struct CDVALUEHEAD {
    WORD DataType; /* CD_VALUE_TYPE */
} CDVALUEHEAD;

/* Begin (0xDD) and end (0xDE) records around a group of records. */
typedef struct CDBEGINRECORD {
    BSIG Header;
    WORD Version;   /* 0 */
    WORD Signature; /* signature of the records bracketed */
} CDBEGINRECORD;

typedef struct CDENDRECORD {
    BSIG Header;
    WORD Version;
    WORD Signature;
} CDENDRECORD;

#pragma pack(pop)

#endif
