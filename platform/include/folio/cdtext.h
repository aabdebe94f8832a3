/* The records of a text run in rich text (composite data).
 *
 * A run is written as up to five records, in this order:
 *   - an extended-font record (CDEXTFONT, word form 0xFFC3) carrying the
 *     run's full font ID, present when bit 15 of that ID is set; the text
 *     record's own font ID then has its attribute byte masked with 0x4F;
 *   - a begin record (0xDD, folio/cdrec.h) naming SIG_CD_TEXT;
 *   - the text record (CDTEXT, word form 0xFF85, folio/compound.h): header,
 *     font ID, then the OMBCS text with a NUL for each line break;
 *   - a colour record (CDTEXTCOLOR, byte form 0xD2) giving the text an RGB
 *     colour;
 *   - an end record (0xDE) naming SIG_CD_TEXT.
 * Begin, colour and end records are present together or not at all.
 * Structures are packed and little-endian like every stored structure.
 */
#ifndef FOLIO_CDTEXT_H
#define FOLIO_CDTEXT_H

#include "folio/cdfont.h"   /* CDEXTFONT, SIG_CD_EXTFONT, ODS_CDEXTFONT, colour flags */
#include "folio/cdrec.h"    /* SIG_CD_BEGIN, SIG_CD_END */
#include "folio/compound.h" /* SIG_CD_TEXT, CDTEXT, ODS_CDTEXT */
#include "folio/global.h"
#include "folio/ods.h" /* COLOR_VALUE */

/* Record signature (byte form) and structure type number (folio/ods.h). */
#define SIG_CD_TEXTCOLOR 0xD2
#define ODS_CDTEXTCOLOR 0x285

/* Font ID of a new run: face 1, 10 point, no attributes, colour index 0.
 * Byte 0 is the face, byte 1 the attributes, byte 2 the colour index, byte
 * 3 the point size. */
#define CD_DEFAULT_FONT_ID 0x0A000001u
/* The font-ID bit that asks for an extended-font record, and the mask the
 * text record's attribute byte gets then. */
#define CD_FONT_ID_EXTENDED 0x00008000u
#define CD_FONT_ATTRIB_STORED_MASK 0x4F

/* Colour flag written cleared and cleared again on reading (the others are
 * in folio/cdfont.h). */
#define COLOR_VALUE_FLAGS_APPLICATION 0x0010

#pragma pack(push, 1)

typedef struct CDTEXTCOLOR {
    BYTE Signature; /* 0xD2 */
    BYTE Length;    /* 8 */
    COLOR_VALUE Color;
} CDTEXTCOLOR;

#pragma pack(pop)

#endif
