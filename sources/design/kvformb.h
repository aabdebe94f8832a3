// The document record of a form's "$Info" item and the auto-launch record
// of its "$AUTOLAUNCH" item, read from and written to a note: each item is
// a composite value holding the one record, then the name its length field
// counts. Subforms and shared fields write their "$Info" the same way.
//
// Thread rule: used on the thread of the note body's session.
#ifndef KVFORMB_H
#define KVFORMB_H

#include "folio/cddesign.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvstring.h"

class KVNoteBody;

// Reads "$Info" into the host record and the inherit field name (read only
// when Flags2 bit 0x0001 is set; else left empty). A colour value whose
// components are all 0 is filled in from BackgroundColorIndex, else from
// OldBackgroundColor. KVERR_NOT_FOUND without the item; KVERR_INVALID_RICHTEXT
// when its first record is not a document record or its lengths do not fit.
KVSTATUS KVReadDocumentRecord(KVNoteBody *note, CDDOCUMENT *record, KVString *inheritFieldName);
// Writes "$Info" (sign flag, replacing): the record with its lengths set
// from the name, then the name. A name that would pass the record's
// one-byte length answers KVERR_STRING_TOO_LONG and writes nothing.
KVSTATUS KVWriteDocumentRecord(KVNoteBody *note, const CDDOCUMENT &record, const KVString &inheritFieldName);
// The same for "$AUTOLAUNCH"; the field name is read only when
// CreateObjectInFieldOption has bit 0x4.
KVSTATUS KVReadAutoLaunchRecord(KVNoteBody *note, CDAUTOLAUNCH *record, KVString *fieldName);
KVSTATUS KVWriteAutoLaunchRecord(KVNoteBody *note, const CDAUTOLAUNCH &record, const KVString &fieldName);

#endif
