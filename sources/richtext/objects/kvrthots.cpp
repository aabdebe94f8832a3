// Embedded objects and attachments in rich text: the hotspot begin record,
// the attachment element's records (icon, display text, hotspot end), its
// link to the note's "$FILE" item, copies between notes, the reader's
// factory, and the containers' attachment operations.
#include "kvapi/richtext/objects/kvrthots.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "folio/cdrec.h"
#include "folio/cdtext.h"
#include "folio/ods.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvfile.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/notes/kvattach.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"
#include "kvapi/richtext/hotspots/kvhotspt.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/model/kvrtcrsr.h"
#include "kvapi/richtext/objects/kvgrphic.h"
#include "kvapi/richtext/records/kvrtinit.h"

// Builds, reads, edits, copies and removes the elements that show a note's attached files in rich
// text. Containers and items create an element from a path, an attachment or another element,
// insert it and link it to the note's attachment; the factory makes one from stored records. A
// body ties the names in its hotspot record to a cached attachment handle, found by name on first
// need and replaced by SetAttachment. Handle classes forward to the bodies. The table here holds
// eight sizes and then the icon's records, which CreateIcon checks and parses.
const uint8_t KVRTAttachmentIconBuffer[KVRTATTACHMENT_ICON_SIZE] = {
    0x1C, 0x00, 0x26, 0x00, 0x12, 0x00, 0xFC, 0x01, 0x06, 0x00, 0x00, 0x03, 0x06, 0x00, 0x60, 0x00, 0x99,
    0x00, 0x1C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x95, 0x00, 0x26, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00,
    0x20, 0x00, 0x08, 0x00, 0x01, 0x00, 0x08, 0x00, 0x01, 0x00, 0x00, 0x01, 0x04, 0x00, 0x96, 0x00, 0x0E,
    0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0xFC, 0x01, 0xFD, 0x00,
    0xFD, 0x00, 0xF9, 0x00, 0xF9, 0x00, 0xF9, 0x00, 0xFD, 0x00, 0xFD, 0x00, 0xF9, 0x00, 0xF9, 0x00, 0xF9,
    0x00, 0xFB, 0x00, 0xFE, 0x08, 0xFD, 0x08, 0xFE, 0x08, 0xFD, 0x08, 0xFB, 0x00, 0xFB, 0x00, 0xFE, 0x00,
    0xFE, 0x00, 0x00, 0x08, 0xFE, 0x0F, 0xFE, 0x0F, 0xFB, 0x0F, 0x00, 0x07, 0x00, 0x08, 0xFC, 0x00, 0xFB,
    0x00, 0xFE, 0x00, 0xFE, 0x00, 0x00, 0x08, 0xFB, 0x0F, 0xFB, 0x0F, 0xFF, 0x07, 0x00, 0x08, 0xFC, 0x00,
    0xFC, 0x00, 0xFE, 0x00, 0xFE, 0x00, 0x00, 0x08, 0xFB, 0x0F, 0xFB, 0x0F, 0xFE, 0x07, 0x00, 0x08, 0xFD,
    0x00, 0xFC, 0x00, 0xFE, 0x00, 0xFE, 0x00, 0x00, 0x08, 0xFB, 0x0F, 0xFB, 0x0F, 0xFD, 0x07, 0x00, 0x08,
    0xFD, 0x00, 0xFD, 0x00, 0xFE, 0x00, 0xFE, 0x00, 0x00, 0x08, 0xFB, 0x0F, 0xFB, 0x0F, 0xFC, 0x07, 0x00,
    0x08, 0xFE, 0x00, 0xFD, 0x00, 0xFE, 0x00, 0xFE, 0x00, 0x00, 0x08, 0xFE, 0x0F, 0xFE, 0x0F, 0xFB, 0x0F,
    0xFB, 0x07, 0x00, 0x08, 0xFB, 0x00, 0xFB, 0x00, 0x00, 0x08, 0xFD, 0x0F, 0xFC, 0x0F, 0xFD, 0x0F, 0xFC,
    0x0F, 0x00, 0x08, 0xFB, 0x00, 0xFB, 0x00, 0x00, 0x08, 0xFD, 0x0F, 0xFC, 0x0F, 0xFD, 0x0F, 0xFC, 0x0F,
    0x00, 0x08, 0xFB, 0x00, 0xFB, 0x00, 0x00, 0x08, 0xFD, 0x0F, 0xFC, 0x0F, 0xFD, 0x0F, 0xFC, 0x0F, 0x00,
    0x08, 0xFB, 0x00, 0xFB, 0x00, 0x00, 0x08, 0xFF, 0x0F, 0xFE, 0x01, 0xFD, 0x01, 0xFE, 0x01, 0xFD, 0x01,
    0xFF, 0x0F, 0x00, 0x08, 0xFB, 0x00, 0xFB, 0x00, 0x00, 0x08, 0xFD, 0x0F, 0xFC, 0x0F, 0xFD, 0x0F, 0xFC,
    0x0F, 0x00, 0x08, 0xFB, 0x00, 0xFB, 0x00, 0x00, 0x08, 0xFD, 0x0F, 0xFC, 0x0F, 0xFD, 0x0F, 0xFC, 0x0F,
    0x00, 0x08, 0xFB, 0x00, 0xFB, 0x00, 0x00, 0x08, 0xFD, 0x0F, 0xFC, 0x0F, 0xFD, 0x0F, 0xFC, 0x0F, 0x00,
    0x08, 0xFB, 0x00, 0xFB, 0x00, 0x00, 0x08, 0xFF, 0x0F, 0xFE, 0x01, 0xFD, 0x01, 0xFE, 0x01, 0xFD, 0x01,
    0xFF, 0x0F, 0x00, 0x08, 0xFB, 0x00, 0xFB, 0x00, 0x00, 0x08, 0xFD, 0x0F, 0xFC, 0x0F, 0xFD, 0x0F, 0xFC,
    0x0F, 0x00, 0x08, 0xFB, 0x00, 0xFB, 0x00, 0x00, 0x08, 0xFD, 0x0F, 0xFC, 0x0F, 0xFD, 0x0F, 0xFC, 0x0F,
    0x00, 0x08, 0xFB, 0x00, 0xFB, 0x00, 0x00, 0x08, 0xFD, 0x0F, 0xFC, 0x0F, 0xFD, 0x0F, 0xFC, 0x0F, 0x00,
    0x08, 0xFB, 0x00, 0xFB, 0x00, 0x00, 0x08, 0xFF, 0x0F, 0xFE, 0x01, 0xFD, 0x01, 0xFE, 0x01, 0xFD, 0x01,
    0xFF, 0x0F, 0x00, 0x08, 0xFB, 0x00, 0xFB, 0x00, 0x00, 0x08, 0xFD, 0x0F, 0xFC, 0x0F, 0xFD, 0x0F, 0xFC,
    0x0F, 0x00, 0x08, 0xFB, 0x00, 0xFB, 0x00, 0x00, 0x08, 0xFD, 0x0F, 0xFC, 0x0F, 0xFD, 0x0F, 0xFC, 0x0F,
    0x00, 0x08, 0xFB, 0x00, 0xFB, 0x00, 0x00, 0x08, 0xFD, 0x0F, 0xFC, 0x0F, 0xFD, 0x0F, 0xFC, 0x0F, 0x00,
    0x08, 0xFB, 0x00, 0xFE, 0x00, 0xFE, 0x00, 0x00, 0x08, 0xFF, 0x0F, 0xFD, 0x01, 0xFD, 0x01, 0xFD, 0x0F,
    0xFD, 0x0F, 0x00, 0x08, 0xFB, 0x00, 0xFB, 0x00, 0x00, 0x08, 0xFD, 0x0F, 0xFC, 0x0F, 0xFD, 0x0F, 0xFC,
    0x0F, 0x00, 0x08, 0xFB, 0x00, 0xFB, 0x00, 0x00, 0x08, 0xFD, 0x0F, 0xFC, 0x0F, 0xFD, 0x0F, 0xFC, 0x0F,
    0x00, 0x08, 0xFB, 0x00, 0xFB, 0x00, 0x00, 0x08, 0xFD, 0x0F, 0xFC, 0x0F, 0xFD, 0x0F, 0xFC, 0x0F, 0x00,
    0x08, 0xFB, 0x00, 0xFB, 0x00, 0x00, 0x08, 0xFD, 0x0F, 0xFC, 0x0F, 0xFD, 0x0F, 0xFC, 0x0F, 0x00, 0x08,
    0xFB, 0x00, 0xFB, 0x00, 0xFC, 0x08, 0xFC, 0x08, 0xFC, 0x08, 0xFC, 0x08, 0xFB, 0x00, 0xF9, 0x00, 0xF9,
    0x00, 0xF9, 0x00, 0xF9, 0x00, 0xF9, 0x00, 0xF9, 0x00, 0xF9, 0x00, 0xF9, 0x00, 0x97, 0x00, 0x06, 0x03,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x80, 0x00, 0x00, 0x80, 0x80, 0x80, 0x00, 0x00,
    0x80, 0x00, 0x80, 0x80, 0x80, 0x00, 0xC0, 0xC0, 0xC0, 0x80, 0x80, 0x80, 0x00, 0x00, 0xFF, 0x00, 0xFF,
    0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x98, 0x00, 0x66, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xC0, 0xC0, 0xC0,
    0xFF, 0xFF, 0xFF, 0xC0, 0xC0, 0xC0, 0xFF, 0xFF, 0xFF, 0xC0, 0xC0, 0xC0, 0xFF, 0xFF, 0xFF, 0xC0, 0xC0,
    0xC0, 0xC0, 0xC0, 0xC0, 0xFF, 0xFF, 0xFF, 0xC0, 0xC0, 0xC0, 0xFF, 0xFF, 0xFF, 0xC0, 0xC0, 0xC0, 0xFF,
    0xFF, 0xFF, 0xC0, 0xC0, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0xC0, 0xC0, 0xFF, 0xFF, 0xFF,
    0xC0, 0xC0, 0xC0, 0xFF, 0xFF, 0xFF, 0xC0, 0xC0, 0xC0, 0xFF, 0xFF, 0xFF, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0,
    0xC0, 0xFF, 0xFF, 0xFF, 0xC0, 0xC0, 0xC0, 0xFF, 0xFF, 0xFF, 0xC0, 0xC0, 0xC0, 0xFF, 0xFF, 0xFF, 0xC0,
    0xC0, 0xC0, 0xFF, 0xFF, 0xFF,
};

namespace {
constexpr uint32_t kMaxNameCounter = 999;

// The size of the hotspot record as stored, which need not equal sizeof the struct in memory. Data
// offsets and length checks below are all built on it.
uint32_t FixedSize() {
    return ODSLength(ODS_CDHOTSPOTBEGIN);
}

// The byte count is passed along, so bytes with a NUL among them go in whole instead of ending at
// the first one. The cast only matches the constructor's parameter type; the length stays in
// bytes.
KVString BytesToString(const std::string &bytes) {
    return KVString(reinterpret_cast<const int *>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

std::string StringToBytes(const KVString &text) {
    return std::string(text.GetBuf(), text.GetByteCount());
}

// The hotspot data of an attachment: the name and the file name, each
// ending in a NUL. Names too long for the record's 16-bit length:
// KVERR_INVALID_PARAMETER.
KVSTATUS HotspotData(const KVString &name, const KVString &file, std::string *data) {
    *data = StringToBytes(name);
    // Both NULs are part of the data: ReadNames splits the names at them, and the factory refuses
    // a record whose data has none. The names report.doc and report.doc make 11 + 11 = 22 bytes.
    data->push_back('\0');
    *data += StringToBytes(file);
    data->push_back('\0');
    // The record length counts the fixed part too, so the sum is what must fit in 16 bits. Callers
    // rely on this test when they cast the data size to uint16_t.
    if (data->size() + FixedSize() > 0xFFFF)
        return KVERR_INVALID_PARAMETER;
    return KVNOERROR;
}

// The note body of a rich text; null outside a note.
KVNoteBody *NoteBodyOf(const KVRichText &richText) {
    return richText.GetRichTextBody() != nullptr ? richText.GetRichTextBody()->GetNoteBody() : nullptr;
}

// The note body of the rich text the object lies in; null when none.
KVNoteBody *NoteBodyOf(const KVRTObjectBody *object) {
    // The handle is local and the result is a plain pointer: no reference to the note is passed to
    // the caller.
    KVRichText item;
    if (object->GetRichTextItem(&item) != KVNOERROR)
        return nullptr;
    return NoteBodyOf(item);
}

// The element's attachment name; a record that cannot be read answers its
// status instead of throwing.
KVSTATUS NameOf(const KVRTAttachmentBody *element, KVString *name) {
    // The status comes back as it was thrown, without KVReturnError, because one caller only skips
    // such an element while the others report the failure themselves.
    try {
        *name = element->GetAttachmentName();
    } catch (KVSTATUS status) {
        return status;
    }
    return KVNOERROR;
}

// The first attachment element of the name in the tree the object lies in,
// in document order, other than except; null with the search's status
// (KVWARN_NOT_FOUND when it ran out) when there is none.
KVRTAttachmentBody *FindNamed(const KVRTObjectBody *inTree, const KVString &name,
                              const KVRTAttachmentBody *except, KVSTATUS *status) {
    *status = KVWARN_NOT_FOUND;
    // The search starts from the root, not from the object passed in, so an element anywhere in
    // the same tree is found, also one outside the container that asks.
    const KVRTObjectBody *root = inTree->GetRoot();
    if (!root->IsBaseContainer())
        return nullptr;
    const KVRTBaseContainerBody *top = static_cast<const KVRTBaseContainerBody *>(root);
    KVRTObject at;
    *status = top->FindFirst(KVRTTYPE_ATTACHMENT, at);
    while (*status == KVNOERROR) {
        KVRTObjectBody *body = at.GetRTObjectBody();
        KVString found;
        // The exact class is tested before the cast, since the type alone does not prove that the
        // body is a KVRTAttachmentBody. An element whose name cannot be read counts as no match
        // and the search goes on.
        if (body != except && body->GetClassID() == KVCLASSID_RTAttachmentBody &&
            NameOf(static_cast<KVRTAttachmentBody *>(body), &found) == KVNOERROR &&
            KVStringCompare(found, name, 0) == 0)
            return static_cast<KVRTAttachmentBody *>(body);
        // A fresh handle receives the next element, because at is still the starting point of that
        // same search.
        KVRTObject next;
        *status = top->FindNext(at, KVRTTYPE_ATTACHMENT, next);
        at = next;
    }
    return nullptr;
}

// A name for an attachment of the note: the end of name replaced by a
// counter from 1 to 999 (report.doc: report.do1 ... report.d10 ...), each
// round keeping the replacements of the rounds before. The name is handled
// as bytes.
KVSTATUS NewNameIn(KVNoteBody *note, const KVString &name, KVString *result) {
    if (note == nullptr)
        return KVReturnError(KVERR_NOTE_CLOSED);
    // Digits overwrite the tail and are never added, so the byte length stays the same and a
    // renamed element still fits its record. From report.doc, counter 100 gives report.100.
    std::string candidate = StringToBytes(name);
    const size_t length = candidate.size();
    for (uint32_t k = 1; k <= kMaxNameCounter; ++k) {
        KVString digits;
        KVRTAttachmentBody::ConvertToString(k, digits);
        const std::string d = StringToBytes(digits);
        // A name shorter than the counter has no room for it: the two-byte name ab lasts up to 99
        // and fails at 100, and an empty name fails in the first round.
        if (d.size() > length)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        candidate.replace(length - d.size(), d.size(), d);
        const KVString next = BytesToString(candidate);
        // The result is written only here. A caller may therefore pass the same string as name and
        // result, as CopyEmbeddedObjects does, and keeps its old value on failure.
        if (note->FindAttachment(next) == nullptr) {
            *result = next;
            return KVNOERROR;
        }
    }
    // All 999 candidates are taken. This is a warning and not an error, so callers have to test
    // for anything other than KVNOERROR.
    return KVWARN_NOT_FOUND;
}
} // namespace

// --- Embedded object body ------------------------------------------------------------------------

KVRTEmbeddedObjectBody::KVRTEmbeddedObjectBody() : KVRTElementBody(SIG_CD_V4HOTSPOTBEGIN) {
    // A body made this way has no record content yet; CreateHotspotBegin or a copy has to supply
    // it before the getters can read anything.
    SetRTType(KVRTTYPE_EMBEDDED_OBJECT);
}

KVRTEmbeddedObjectBody::KVRTEmbeddedObjectBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                               uint32_t length)
    : KVRTElementBody(signature, value, offset, length) {
    SetRTType(KVRTTYPE_EMBEDDED_OBJECT);
}

void KVRTEmbeddedObjectBody::CreateHotspotBegin(uint16_t type, uint32_t flags, const void *data,
                                                uint16_t length) {
    // Widened to 32 bits before adding, as the sum of two values that each fit in 16 bits need not
    // fit. Passing this test makes the cast of the header length below lossless.
    if (uint32_t(length) + FixedSize() > 0xFFFF)
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    CDHOTSPOTBEGIN begin = {};
    begin.Header.Signature = SIG_CD_V4HOTSPOTBEGIN;
    begin.Header.Length = static_cast<WORD>(length + FixedSize());
    begin.Type = type;
    begin.Flags = flags;
    begin.DataLength = length;
    // The full record length is given as the size because data follows the fixed part; SetData
    // does the same. The setters that change one fixed field pass 0 there and leave the data
    // alone.
    KVSTATUS status = WriteODS(ODS_CDHOTSPOTBEGIN, &begin, 0, begin.Header.Length, 1);
    // The data starts right behind the fixed part. With no data the second write is skipped and
    // the record is the fixed part alone.
    if (status == KVNOERROR && length != 0)
        status = Write(length, data, FixedSize(), 0);
    // Building functions throw the status, unlike the setters, which return it. The constructors
    // of the handle classes depend on this, as they have no status to return.
    if (status != KVNOERROR)
        throw status;
}

void KVRTEmbeddedObjectBody::CreateHotspotEnd() {
    KVHotspotEnd end(SIG_CD_V4HOTSPOTEND);
    // Appended last, after the icon and the caption. SetDisplayText and SetGraphic look for a
    // hotspot end record when they have no other child to insert in front of.
    AppendChild(end.GetRTObjectBody());
}

// The getters and setters of this record all read it through here, so these checks guard each of
// them. The output is zeroed first, so a failure leaves an empty record and not stale fields.
KVSTATUS KVRTEmbeddedObjectBody::ReadFixed(CDHOTSPOTBEGIN *begin) const {
    *begin = CDHOTSPOTBEGIN();
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // A stored length below the fixed part, or past the bytes held, is a
    // damaged record: never read past it.
    if (GetHeldSize() < FixedSize())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    KVSTATUS status = ReadODS(ODS_CDHOTSPOTBEGIN, begin, 0, 1);
    if (status != KVNOERROR)
        return status;
    // The header's own length is checked on both sides. The lower bound keeps the subtraction in
    // GetData from going below zero, the upper bound keeps its read within the bytes held.
    if (begin->Header.Length < FixedSize() || begin->Header.Length > GetHeldSize())
        return KVReturnError(KVERR_INVALID_RICHTEXT);
    return KVNOERROR;
}

// Both outputs are cleared before the record is read, so a caller can free the pointer whatever
// the status. The buffer comes from new[] and belongs to the caller, who releases it with
// delete[], as ReadNames does through its unique_ptr.
KVSTATUS KVRTEmbeddedObjectBody::GetData(uint16_t *size, char **data) const {
    if (size == nullptr || data == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *size = 0;
    *data = nullptr;
    CDHOTSPOTBEGIN begin;
    KVSTATUS status = ReadFixed(&begin);
    if (status != KVNOERROR)
        return status;
    // The size comes from the record's length, not from its DataLength field, which SetData lets
    // differ. A header length 20 above the fixed part gives 20 bytes whatever DataLength says.
    const uint16_t n = static_cast<uint16_t>(begin.Header.Length - FixedSize());
    *data = new (std::nothrow) char[n == 0 ? 1 : n];
    // One byte is allocated even for empty data, so a success always hands out a pointer that is
    // not null.
    if (*data == nullptr)
        return KVReturnError(KVERR_NO_MEMORY);
    *size = n;
    // No read is made for 0 bytes, since the body's read refuses a count of 0. If the read itself
    // fails, the buffer is already in the caller's hands and still has to be freed.
    return n == 0 ? KVNOERROR : Read(n, *data, FixedSize());
}

// Replaces the data and keeps the type and flags, which is why the old fixed part is read first.
// The size sets how many bytes are stored, while dataLength is only recorded in its field;
// SetAttachment passes the same number for both.
KVSTATUS KVRTEmbeddedObjectBody::SetData(uint16_t size, uint16_t dataLength, const char *data) {
    if (size != 0 && data == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    CDHOTSPOTBEGIN begin;
    KVSTATUS status = ReadFixed(&begin);
    if (status != KVNOERROR)
        return status;
    if (uint32_t(size) + FixedSize() > 0xFFFF)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    begin.Header.Length = static_cast<WORD>(size + FixedSize());
    begin.DataLength = dataLength;
    // The fixed part goes first because it carries the new record length; the data is then written
    // into the room behind it.
    status = WriteODS(ODS_CDHOTSPOTBEGIN, &begin, 0, begin.Header.Length, 1);
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (size != 0)
        status = Write(size, data, FixedSize(), 0);
    // The object is marked as changed only once both writes have worked.
    if (status == KVNOERROR)
        SetDirty(1);
    return status;
}

uint16_t KVRTEmbeddedObjectBody::GetHotspotType() const {
    CDHOTSPOTBEGIN begin;
    KVSTATUS status = ReadFixed(&begin);
    // The return value has no room for a status, so a closed body or a damaged record is thrown.
    // GetHotspotFlags does the same, and CopyEmbeddedObjects catches it there.
    if (status != KVNOERROR)
        throw status;
    return begin.Type;
}

uint32_t KVRTEmbeddedObjectBody::GetHotspotFlags() const {
    CDHOTSPOTBEGIN begin;
    KVSTATUS status = ReadFixed(&begin);
    if (status != KVNOERROR)
        throw status;
    return begin.Flags;
}

KVSTATUS KVRTEmbeddedObjectBody::SetHotspotType(uint16_t type) {
    CDHOTSPOTBEGIN begin;
    KVSTATUS status = ReadFixed(&begin);
    if (status != KVNOERROR)
        return status;
    begin.Type = type;
    // A size of 0 with only the fixed part given: the names behind it are not rewritten. The whole
    // fixed part goes back, so flags and lengths keep the values just read.
    status = WriteODS(ODS_CDHOTSPOTBEGIN, &begin, 0, 0, 1);
    if (status == KVNOERROR)
        SetDirty(1);
    return status;
}

KVSTATUS KVRTEmbeddedObjectBody::SetHotspotFlags(uint32_t flags) {
    CDHOTSPOTBEGIN begin;
    KVSTATUS status = ReadFixed(&begin);
    if (status != KVNOERROR)
        return status;
    // Equal flags return before the write, so asking for the state already stored does not mark
    // the object as changed.
    if (begin.Flags == flags)
        return KVNOERROR;
    begin.Flags = flags;
    status = WriteODS(ODS_CDHOTSPOTBEGIN, &begin, 0, 0, 1);
    if (status == KVNOERROR)
        SetDirty(1);
    return status;
}

KVSTATUS KVRTEmbeddedObjectBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    // A copy onto itself is refused up front, because the bracket records are dropped below before
    // the source's content is read.
    if (source == nullptr || source == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (!source->IsType(KVRTTYPE_EMBEDDED_OBJECT))
        return KVReturnError(KVERR_OBJECT_MISMATCH);
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // The copy is faithful: bracket records only when the source has them.
    SetBeginRecord(static_cast<KVRTObjectBody *>(nullptr));
    // The cast picks the overload that takes a body, here meaning none. The attachment constructor
    // uses the other overload, which takes a signature.
    SetEndRecord(static_cast<KVRTObjectBody *>(nullptr));
    return KVRTBaseContainerBody::CopyRTObject(source, options);
}

// --- Attachment body ---------------------------------------------------------------------------

KVRTAttachmentBody::KVRTAttachmentBody(Empty) {
    // No bracket records are set here, unlike in the default constructor. Clone uses this form and
    // lets the copied content decide what the new body has.
    SetRTType(KVRTTYPE_ATTACHMENT);
}

KVRTAttachmentBody::KVRTAttachmentBody() {
    SetRTType(KVRTTYPE_ATTACHMENT);
    // A new element gets the older pair of hotspot signatures as brackets around its own V4
    // records. If either cannot be set the constructor throws, so no half-bracketed element comes
    // into being.
    KVSTATUS status = SetBeginRecord(SIG_CD_HOTSPOTBEGIN);
    if (status == KVNOERROR)
        status = SetEndRecord(SIG_CD_HOTSPOTEND);
    if (status != KVNOERROR)
        throw status;
}

KVRTAttachmentBody::KVRTAttachmentBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                       uint32_t length)
    : KVRTEmbeddedObjectBody(signature, value, offset, length) {
    // The base constructor has just set the embedded-object type, so the attachment type has to be
    // set after it. No icon, caption or brackets are made here, as the content is already in the
    // stored value.
    SetRTType(KVRTTYPE_ATTACHMENT);
}

KVRTAttachmentBody::~KVRTAttachmentBody() = default;

KVSTATUS KVRTAttachmentBody::Close() {
    // The cached handle is let go before the base closes, so a closed element keeps no hold on the
    // note's attachment.
    attachment_ = KVAttachment();
    return KVRTEmbeddedObjectBody::Close();
}

KVRTObjectBody *KVRTAttachmentBody::Clone() const {
    if (IsClosed())
        throw KVSTATUS(KVERR_OBJECT_CLOSED);
    // The unique_ptr owns the copy until release, so a status thrown while the content is copied
    // does not leak it.
    std::unique_ptr<KVRTAttachmentBody> copy(new KVRTAttachmentBody(Empty()));
    CopyContentInto(copy.get());
    // The content copy covers records and children only; the cached attachment handle is a member
    // of this class and has to be carried over by hand.
    copy->attachment_ = attachment_;
    return copy.release();
}

void KVRTAttachmentBody::CreateAttachmentBody(const KVString &name, const KVString &path) {
    // Mind the order: the public call takes name and then path, CreateBody takes path and then
    // name. Both are strings, so a swap would still compile.
    CreateBody(path, name);
}

void KVRTAttachmentBody::CreateAttachmentBody(const KVAttachment &attachment) {
    CreateBody(attachment.GetFilepath(), attachment.GetAttachmentName());
}

// Writes the parts in their document order: begin record, icon, caption, end record.
// SetDisplayText and SetGraphic assume the same order when they choose where a new caption or icon
// goes.
void KVRTAttachmentBody::CreateBody(const KVString &path, const KVString &name) {
    std::string data;
    // Only the file name part of the path is stored in the record; the full path is not kept
    // there.
    KVSTATUS status = HotspotData(name, KVExtractFilename(path), &data);
    if (status != KVNOERROR)
        throw status;
    // The cast cannot lose bits, because HotspotData has already held the size plus the fixed part
    // to 0xFFFF.
    CreateHotspotBegin(KVHOTSPOT_TYPE_FILE, KVHOTSPOT_FLAGS_FILE, data.data(),
                       static_cast<uint16_t>(data.size()));
    CreateIcon();
    CreateAttachText(path);
    CreateHotspotEnd();
}

void KVRTAttachmentBody::CreateIcon() {
    // The read function takes a void pointer and moves it forward, hence the cast from const; the
    // table is only read. The loop leaves the eight leading sizes in the array in the order they
    // are stored.
    void *at = const_cast<uint8_t *>(KVRTAttachmentIconBuffer);
    uint16_t sizes[8];
    for (uint16_t &size : sizes)
        ODSReadMemory(&at, ODS_WORD, &size, 1);
    // The graphic record, the bitmap header, the segment with its scan
    // lines, the colour table and the pattern table: each part's sizes must
    // add up to the length its header gives.
    const uint32_t parts[5] = {sizes[0], sizes[1], uint32_t(sizes[2]) + sizes[3],
                               uint32_t(sizes[4]) + sizes[5], uint32_t(sizes[6]) + sizes[7]};
    // The records begin straight after those eight sizes. The position moves from here to the end
    // of the fifth record.
    const uint8_t *records = KVRTAttachmentIconBuffer + 8 * ODSLength(ODS_WORD);
    const uint8_t *end = KVRTAttachmentIconBuffer + KVRTATTACHMENT_ICON_SIZE;
    const uint8_t *p = records;
    for (uint32_t part : parts) {
        uint16_t signature = 0;
        uint32_t length = 0, header = 0;
        // The remaining byte count bounds each header read, and the length found there must equal
        // the expected part. A table edited without its sizes being updated is refused here and
        // does not yield a broken icon.
        if (!KVReadCDHeader(p, static_cast<uint32_t>(end - p), &signature, &length, &header) ||
            length != part)
            throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
        p += length;
    }
    // The icon is a graphic holding a bitmap (its segment, colour table and
    // pattern table), the same objects the reader makes of it once saved.
    KVRTObject graphic;
    // After the loop p stands just behind the last record, so the range from records to p is
    // exactly the five checked records, without the leading sizes and without bytes behind them.
    KVSTATUS status = KVNewGraphicFromStored(std::vector<uint8_t>(records, p), &graphic);
    if (status == KVNOERROR)
        status = AppendChild(graphic.GetRTObjectBody());
    if (status != KVNOERROR)
        throw status;
}

// Makes a text record that lies in no tree yet; the caller inserts it. The result is assigned only
// after both writes have worked, so a failure leaves the caller's handle unchanged.
KVSTATUS KVRTAttachmentBody::CreateDisplayText(const KVString &text, KVCompositeData *result) const {
    if (result == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    const uint32_t bytes = text.GetByteCount();
    const uint32_t fixed = ODSLength(ODS_CDTEXT);
    // The text shares the 16-bit record length with the fixed part, so the longest caption is
    // 0xFFFF bytes less that part.
    if (bytes + fixed > 0xFFFF)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTObject raw;
    try {
        raw = KVRTObject(new KVRTElementBody(0));
        // Captions are kept as composite data, the type that TextRecords and TextRecordAfter
        // search for. With another type set here the new caption would not be found again.
        raw.GetRTObjectBody()->SetRTType(KVRTTYPE_COMPOSITEDATA);
    } catch (const std::bad_alloc &) {
        return KVReturnError(KVERR_NO_MEMORY);
    }
    CDTEXT record = {};
    record.Signature = SIG_CD_TEXT;
    record.Length = static_cast<WORD>(bytes + fixed);
    record.FontID = KVATTACHMENT_TEXT_FONTID;
    KVRTObjectBody *body = raw.GetRTObjectBody();
    KVSTATUS status = body->WriteODS(ODS_CDTEXT, &record, 0, record.Length, 1);
    // An empty text leaves a record with the fixed part only, which GetDisplayText passes over
    // when it joins the captions.
    if (status == KVNOERROR && bytes != 0)
        status = body->Write(bytes, text.GetBuf(), fixed, 0);
    if (status != KVNOERROR)
        return KVReturnError(status);
    *result = KVCompositeData(raw);
    return KVNOERROR;
}

KVSTATUS KVRTAttachmentBody::CreateAttachText(const KVString &path) {
    KVCompositeData text;
    // The caption is made from the path's file name and not from the attachment name: for
    // report.doc it reads " - report.doc", also when the attachment had to be stored as
    // report.do1.
    KVSTATUS status = CreateDisplayText(BytesToString(" - " + StringToBytes(KVExtractFilename(path))), &text);
    if (status != KVNOERROR)
        return KVReturnError(status);
    return AppendChild(text.GetRTObjectBody());
}

void KVRTAttachmentBody::ReadNames(std::string *name, std::string *file) const {
    uint16_t size = 0;
    char *raw = nullptr;
    KVSTATUS status = GetData(&size, &raw);
    // Ownership is taken before the status is looked at, because GetData can hand out a buffer and
    // then fail in its read.
    std::unique_ptr<char[]> data(raw);
    if (status != KVNOERROR)
        throw status;
    // Built from pointer and size, as the data contains NULs that would otherwise cut it short
    // after the first name.
    const std::string bytes(raw != nullptr ? raw : "", size);
    const size_t first = bytes.find('\0');
    *name = bytes.substr(0, first);
    // A null file means that only the name is wanted, as in GetAttachmentName.
    if (file == nullptr)
        return;
    // Without any NUL the whole data counts as the name and the file name is empty.
    if (first == std::string::npos) {
        file->clear();
        return;
    }
    // For a.doc NUL b.doc NUL, first is 5 and second is 11, so the file name is the 11 - 5 - 1 = 5
    // bytes from offset 6. Where the second NUL is missing, it runs to the end of the data.
    const size_t second = bytes.find('\0', first + 1);
    *file = bytes.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

KVString KVRTAttachmentBody::GetAttachmentName() const {
    std::string name;
    ReadNames(&name, nullptr);
    return BytesToString(name);
}

KVString KVRTAttachmentBody::GetFilename() const {
    std::string name, file;
    // ReadNames throws on a damaged record, so this getter and GetAttachmentName do as well;
    // SetAttachment catches that when it falls back on this name.
    ReadNames(&name, &file);
    return BytesToString(file);
}

KVSTATUS KVRTAttachmentBody::GetAttachment(KVAttachment *result) {
    return GetAttachment(nullptr, result);
}

KVSTATUS KVRTAttachmentBody::GetAttachment(KVNoteBody *note, KVAttachment *result) {
    if (result == nullptr)
        return KVReturnError(KVERR_ARGUMENT_CANNOT_BE_NULL);
    // The cached handle wins over the note passed in, so that argument matters only for the first
    // lookup. Code that makes the link stale has to reset or replace the cache, as Attach does
    // after it deletes the old attachment.
    if (!attachment_.IsNull()) {
        *result = attachment_;
        return KVNOERROR;
    }
    if (note == nullptr) {
        KVRichText item;
        KVSTATUS status = GetRichTextItem(&item);
        // An element that lies in no item is no failure yet: the note stays null and the lookup
        // below answers KVWARN_NOT_FOUND.
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return KVReturnError(status);
        note = NoteBodyOf(item);
    }
    KVString name;
    // Any status other than zero enters the branch, KVNOERROR being the zero value; the variable
    // lives only inside this test.
    if (KVSTATUS status = NameOf(this, &name))
        return KVReturnError(status);
    KVSTATUS status = KVRTNoteAttachment(note, name, &attachment_);
    // Returned plainly, because a missing attachment is an ordinary answer that DeleteThis and
    // CopyEmbeddedObjects expect, and KVRTNoteAttachment has already reported real failures.
    if (status != KVNOERROR)
        return status;
    *result = attachment_;
    return KVNOERROR;
}

KVSTATUS KVRTNoteAttachment(KVNoteBody *note, const KVString &name, KVAttachment *result) {
    // The note is asked whether it has the name before the attachment is fetched, so a missing one
    // ends as a plain warning and is not reported as an error.
    if (note == nullptr || name.IsNull() || !note->HasAttachment(name))
        return KVWARN_NOT_FOUND;
    KVSTATUS status = note->GetAttachment(name, result);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVRTReceivingNote(const KVRichText &to, KVNoteBody **note) {
    *note = NoteBodyOf(to);
    // The output is written in either case and is null when this error is returned.
    return *note != nullptr ? KVNOERROR : KVReturnError(KVERR_ATTACHMENT_MUST_HAVE_NOTE);
}

KVString KVRTAttachmentBody::GetFilepath() {
    KVAttachment attachment;
    KVSTATUS status = GetAttachment(&attachment);
    // Every status but success is thrown, the not-found warning included, so a caller must be
    // ready for an element without an attachment in the note.
    if (status != KVNOERROR)
        throw status;
    return attachment.GetFilepath();
}

// Links the element to the attachment and then rewrites the names in its record to match, since
// later lookups and FindNamed go by the stored name. The icon and the caption are left alone.
KVSTATUS KVRTAttachmentBody::SetAttachment(const KVAttachment &attachment) {
    attachment_ = attachment;
    // An empty attachment only clears the link. The names in the record stay, so GetAttachment can
    // look the attachment up again by name.
    if (attachment.IsNull())
        return KVNOERROR;
    KVString file = KVExtractFilename(attachment.GetFilepath());
    if (file.IsNull()) {
        // The attachment keeps no path: the element's own file name stays.
        try {
            // A damaged record throws here; the catch leaves the file name empty and the
            // attachment's name is still used.
            file = GetFilename();
        } catch (KVSTATUS) {
        }
    }
    std::string data;
    KVSTATUS status = HotspotData(attachment.GetAttachmentName(), file, &data);
    if (status != KVNOERROR)
        return KVReturnError(status);
    const uint16_t size = static_cast<uint16_t>(data.size());
    SetData(size, size, data.data());
    return KVNOERROR;
}

KVSTATUS KVRTAttachmentBody::Attach(const KVString &path, int compress) {
    // The note is found through the item around the element, so an element that lies in no note
    // cannot attach a file.
    KVNoteBody *note = NoteBodyOf(this);
    if (note == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    KVString name;
    if (KVSTATUS status = NameOf(this, &name))
        return KVReturnError(status);
    KVAttachment created;
    // The simple case: the name is free in the note, so the file is stored under the element's own
    // name and linked at once.
    if (!note->HasAttachment(name)) {
        KVSTATUS status = note->CreateAttachment(path, 1, name, compress, &created);
        if (status != KVNOERROR)
            return KVReturnError(status);
        return SetAttachment(created);
    }
    // The note has an attachment of the name: the new file is stored under
    // a free name first, so that a file that cannot be attached leaves the
    // old attachment in place; only then does the old one go and the new one
    // take its name.
    KVString spare;
    // With report.doc taken, the file is first stored as report.do1. Then the old report.doc is
    // deleted, a new report.doc is made from the stored copy, and report.do1 is removed.
    KVSTATUS status = NewNameIn(note, name, &spare);
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVAttachment staged;
    if ((status = note->CreateAttachment(path, 1, spare, compress, &staged)) != KVNOERROR)
        return KVReturnError(status);
    if ((status = note->DeleteAttachment(name, 0)) != KVNOERROR) {
        // The old attachment is still there and still linked, so the staged copy is taken out
        // again and the note ends as it began.
        note->DeleteAttachment(&staged, 0);
        return KVReturnError(status);
    }
    // The cache may still refer to the attachment just deleted. It is cleared before the next
    // step, so that no later lookup is answered from it.
    attachment_ = KVAttachment();
    if ((status = note->CreateAttachment(staged, &name, &created)) != KVNOERROR) {
        // The file is kept under the spare name, which the element now shows.
        SetAttachment(staged);
        // The failure is still reported, although the element now shows a usable attachment under
        // the spare name.
        return KVReturnError(status);
    }
    note->DeleteAttachment(&staged, 0);
    if (created.GetFilepath().IsNull())
        created.GetAttachmentBody()->SetFilepath(path); // made from that file, as the staged one was
    // Relinks the element to the final attachment and writes its names into the record, as in the
    // simple case above.
    return SetAttachment(created);
}

KVSTATUS KVRTAttachmentBody::Detach(const KVString &path) {
    KVAttachment attachment;
    KVSTATUS status = GetAttachment(&attachment);
    // An element whose attachment the note does not have ends here with the not-found status;
    // otherwise the work is done by the attachment itself.
    if (status != KVNOERROR)
        return KVReturnError(status);
    return attachment.Detach(path);
}

KVSTATUS KVRTAttachmentBody::DeleteThis() {
    KVRTObject hold(this); // the container may hold the last reference
    KVAttachment attachment;
    KVSTATUS status = GetAttachment(&attachment);
    // Not found is accepted: an element without a file in the note can still be taken out of the
    // text.
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return KVReturnError(status);
    if (status == KVNOERROR) {
        // The "$FILE" item goes only when no other element of the rich text
        // still shows it.
        const KVString name = attachment.GetAttachmentName();
        // The search leaves out this element and covers the whole tree. It has to come before
        // RemoveThis, because both this search and the way to the note start from the element's
        // place in the tree.
        const bool shared = FindNamed(this, name, this, &status) != nullptr;
        KVNoteBody *note = NoteBodyOf(this);
        if (!shared && note != nullptr && (status = note->DeleteAttachment(&attachment, 0)) != KVNOERROR)
            return KVReturnError(status);
    }
    status = RemoveThis();
    // An element that lies in no container answers with the warning; it is closed all the same.
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return KVReturnError(status);
    return Close();
}

void KVRTAttachmentBody::ConvertToString(uint32_t number, KVString &result) {
    // Zero gives an empty string and 12 gives "12". The counter in NewNameIn starts at 1, so its
    // digits are never empty.
    result = number == 0 ? KVString("") : KVString(std::to_string(number).c_str());
}

KVSTATUS KVRTAttachmentBody::GetNewAttachmentName(const KVNote &note, KVString &result) {
    KVString name;
    if (KVSTATUS status = NameOf(this, &name))
        return KVReturnError(status);
    // An empty note handle passes a null body on, which NewNameIn answers with KVERR_NOTE_CLOSED.
    return NewNameIn(note.GetNoteBody(), name, &result);
}

KVSTATUS KVRTAttachmentBody::CopyEmbeddedObjects(KVNoteBody *source, const KVRichText &to) {
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    KVAttachment attachment;
    // The source note is passed in because the element may already lie in the receiving rich text,
    // where a lookup through its own item would ask the wrong note.
    KVSTATUS status = GetAttachment(source, &attachment);
    if (status == KVWARN_NOT_FOUND)
        return KVNOERROR; // nothing to copy
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVNoteBody *note = nullptr;
    // Asked only after the source attachment is found, so an element with no file can be copied
    // into a rich text outside any note.
    if ((status = KVRTReceivingNote(to, &note)) != KVNOERROR)
        return status;
    KVString name;
    if (KVSTATUS status = NameOf(this, &name))
        return KVReturnError(status);
    bool taken = note->FindAttachment(name) != nullptr;
    if (!taken) {
        // Another element of the receiving rich text showing the name (this
        // element may lie in it already, when the rich text is re-based).
        KVRTContainer top;
        // A copy of the handle is used since the parameter is const; it refers to the same rich
        // text.
        KVRichText receiving(to);
        status = receiving.GetRTContainer(&top);
        if (status != KVNOERROR)
            return KVReturnError(status);
        // This element is left out of the search, or it would find its own name and be renamed for
        // no reason.
        taken = FindNamed(top.GetRTObjectBody(), name, this, &status) != nullptr;
    }
    // Only a taken name is changed. The string serves as both input and output, which works
    // because NewNameIn copies it first and writes it only on success.
    if (taken && (status = NewNameIn(note, name, &name)) != KVNOERROR)
        return KVReturnError(status);
    KVAttachment copy;
    if ((status = note->CreateAttachment(attachment, &name, &copy)) != KVNOERROR)
        return KVReturnError(status);
    // Moves the link from the source note's attachment to the new copy and stores the possibly
    // changed name in the record.
    SetAttachment(copy);
    uint32_t flags = 0;
    try {
        flags = GetHotspotFlags();
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    // Clears this one flag and keeps the others. When it was not set the flags are equal and
    // SetHotspotFlags writes nothing.
    status = SetHotspotFlags(flags & ~KVHOTSPOT_FLAG_NOTE_COPY);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVRTAttachmentBody::CopyRTObject(const KVRTObjectBody *source, KVRTCOPYOPTIONS options) {
    if (source == nullptr || source == this)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The class is tested as well as the type, since the cast below needs a true attachment body.
    // The base class would accept any embedded object.
    if (!source->IsType(KVRTTYPE_ATTACHMENT) || source->GetClassID() != KVCLASSID_RTAttachmentBody)
        return KVReturnError(KVERR_OBJECT_MISMATCH);
    if (IsClosed())
        return KVReturnError(KVERR_OBJECT_CLOSED);
    // The copy shows the same note attachment as the source.
    KVAttachment shown;
    // The lookup is not const because it may fill the source's cache. If the source has no
    // attachment the local handle stays empty, and the copy starts without a link.
    const_cast<KVRTAttachmentBody *>(static_cast<const KVRTAttachmentBody *>(source))->GetAttachment(&shown);
    attachment_ = shown;
    // The base copy clears the bracket records first and then brings over records and children;
    // the link set above is not part of that content.
    return KVRTEmbeddedObjectBody::CopyRTObject(source, options);
}

// --- Search ------------------------------------------------------------------------------------
// Searches of the rich text around the element never reach its icon, its
// display text or its hotspot end record. Every member below searches the
// children with the base container's search, called explicitly.

KVSTATUS KVRTAttachmentBody::FindFirst(KVRTTYPE, KVRTObject &result) const {
    // Members that need a child call KVRTBaseContainerBody::FindFirst by its full name, because a
    // plain FindFirst on this class ends here and finds nothing.
    return KVRTFindNothing(result);
}

KVSTATUS KVRTAttachmentBody::FindLast(KVRTTYPE, KVRTObject &result) const {
    return KVRTFindNothing(result);
}

// --- Display text ------------------------------------------------------------------------------

KVRTObjectBody *KVRTAttachmentBody::TextRecordAfter(const KVRTObject &from) const {
    // Walks forward through the composite data children and skips those that are not text records.
    // Running out gives null, while a real search failure is thrown.
    KVRTObject at = from;
    for (;;) {
        KVRTObject next;
        KVSTATUS status = FindNext(at, KVRTTYPE_COMPOSITEDATA, next);
        if (status == KVWARN_NOT_FOUND)
            return nullptr;
        if (status != KVNOERROR)
            throw status;
        if (next.GetRTObjectBody()->GetCDSignature() == SIG_CD_TEXT)
            return next.GetRTObjectBody();
        at = next;
    }
}

// Collects the text records in the order the search gives them, as plain pointers without
// references. The tree keeps the bodies alive, so code that removes one must hold a handle of its
// own, as SetDisplayText does.
std::vector<KVRTObjectBody *> KVRTAttachmentBody::TextRecords() const {
    std::vector<KVRTObjectBody *> records;
    KVRTObject at;
    KVSTATUS status = KVRTBaseContainerBody::FindFirst(KVRTTYPE_COMPOSITEDATA, at);
    while (status == KVNOERROR) {
        if (at.GetRTObjectBody()->GetCDSignature() == SIG_CD_TEXT)
            records.push_back(at.GetRTObjectBody());
        KVRTObject next;
        status = FindNext(at, KVRTTYPE_COMPOSITEDATA, next);
        at = next;
    }
    // The not-found warning is the normal end of the walk. Any other status is thrown, so a broken
    // search is not taken for a short list.
    if (status != KVWARN_NOT_FOUND)
        throw status;
    return records;
}

namespace {
// The fixed part of a text record; KVERR_INVALID_RICHTEXT when the stored
// length is below it.
CDTEXT ReadText(const KVRTObjectBody *record) {
    CDTEXT text = {};
    // Checked before the read, so that a record cut off in its fixed part is refused and not read
    // past its end.
    if (record->GetHeldSize() < ODSLength(ODS_CDTEXT))
        throw KVSTATUS(KVERR_INVALID_RICHTEXT);
    KVSTATUS status = record->ReadODS(ODS_CDTEXT, &text, 0, 1);
    if (status != KVNOERROR)
        throw status;
    // The lower bound matters to GetDisplayText, which subtracts the fixed part from this length
    // in unsigned arithmetic; a smaller length would wrap to a huge count.
    if (text.Length < ODSLength(ODS_CDTEXT) || text.Length > record->GetHeldSize())
        throw KVSTATUS(KVERR_INVALID_RICHTEXT);
    return text;
}

// The item the element lies in; KVERR_OBJECT_CORRUPTED when none.
KVRichTextBody *ItemOf(const KVRTObjectBody *element) {
    KVRichText item;
    // This throws where NoteBodyOf answers null, because a font ID has no meaning without the item
    // whose font table explains it.
    if (element->GetRichTextItem(&item) != KVNOERROR || item.GetRichTextBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_CORRUPTED);
    return item.GetRichTextBody();
}
} // namespace

KVString KVRTAttachmentBody::GetDisplayText() const {
    std::string all;
    for (const KVRTObjectBody *record : TextRecords()) {
        const CDTEXT text = ReadText(record);
        const uint32_t n = text.Length - ODSLength(ODS_CDTEXT);
        // A record without text is passed over, because a read of 0 bytes would be refused.
        if (n == 0)
            continue;
        std::string bytes(n, '\0');
        KVSTATUS status = record->Read(n, &bytes[0], ODSLength(ODS_CDTEXT));
        if (status != KVNOERROR)
            throw status;
        // The raw bytes of all the records are joined first and converted once, so a caption
        // spread over several records comes back as one string.
        all += bytes;
    }
    // Through the string class: a NUL inside the text is a line break.
    return BytesToString(all);
}

KVFontStyle KVRTAttachmentBody::GetDisplayTextFontStyle() const {
    const std::vector<KVRTObjectBody *> records = TextRecords();
    if (records.empty()) // the defaults: face 1, 10 point
        return KVFontStyle(KVATTACHMENT_TEXT_FONTID, static_cast<const KVFontTable *>(nullptr));
    // The first text record stands for the whole caption, also when later records carry other
    // fonts.
    const CDTEXT text = ReadText(records[0]);
    KVFontTable table;
    KVSTATUS status = KVRTGetFontTable(ItemOf(this), &table);
    // An item without a font table is allowed: the style is then made from the font ID alone, with
    // a null table.
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        throw status;
    return KVFontStyle(text.FontID, status == KVNOERROR ? &table : nullptr);
}

KVSTATUS KVRTAttachmentBody::SetDisplayTextValue(const KVString &text, KVCompositeData *record) const {
    if (record == nullptr || record->GetRTObjectBody() == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVRTObjectBody *body = record->GetRTObjectBody();
    const uint32_t bytes = text.GetByteCount(), fixed = ODSLength(ODS_CDTEXT);
    // The same limit as in CreateDisplayText, so a caption that could be created can also be set,
    // and the other way round.
    if (bytes + fixed > 0xFFFF)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    CDTEXT fixedPart;
    try {
        // The old fixed part is read so that only the length changes: the font ID stays and the
        // new text appears in the old font.
        fixedPart = ReadText(body);
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    fixedPart.Length = static_cast<WORD>(bytes + fixed);
    // The same two steps as in CreateDisplayText: the fixed part with the new full length, then
    // the text behind it.
    KVSTATUS status = body->WriteODS(ODS_CDTEXT, &fixedPart, 0, fixedPart.Length, 1);
    if (status == KVNOERROR && bytes != 0)
        status = body->Write(bytes, text.GetBuf(), fixed, 0);
    if (status != KVNOERROR)
        return KVReturnError(status);
    body->SetDirty(1);
    return KVNOERROR;
}

KVSTATUS KVRTAttachmentBody::SetDisplayText(const KVString &text) {
    try {
        // The list is taken before anything changes, so it holds the old records only. It serves
        // both to choose the kept one and to clear away the rest.
        std::vector<KVRTObjectBody *> records = TextRecords();
        KVRTObjectBody *kept = nullptr;
        // A null text skips this whole block, so nothing is kept and the loop below removes every
        // caption record.
        if (!text.IsNull()) {
            KVRTObject icon;
            KVSTATUS status = KVRTBaseContainerBody::FindFirst(KVRTTYPE_GRAPHIC, icon);
            if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
                return KVReturnError(status);
            const bool hasIcon = status == KVNOERROR;
            // The caption belongs after the icon: the first text record
            // there is kept, else the first of all.
            if (hasIcon)
                kept = TextRecordAfter(icon);
            // With records A before the icon and B and C after it, B gets the new text, and A and
            // C are removed below. When all of them lie before the icon, the first one is reused.
            if (kept == nullptr && !records.empty())
                kept = records[0];
            if (kept != nullptr) {
                // The braces make this a variable; in parentheses the same words would declare a
                // function taking a KVRTObject. The handle refers to the record in the tree, so
                // the change is made in place.
                KVCompositeData record{KVRTObject(kept)};
                status = SetDisplayTextValue(text, &record);
            } else {
                // A new record goes right after the icon, else before the
                // hotspot end record.
                KVRTObject end;
                // The end record is needed only when there is no icon to insert after. An element
                // with neither gives no place for a caption and is reported as corrupted.
                if (!hasIcon && KVRTBaseContainerBody::FindFirst(KVRTTYPE_HOTSPOT_END, end) != KVNOERROR)
                    return KVReturnError(KVERR_OBJECT_CORRUPTED);
                KVCompositeData record;
                status = CreateDisplayText(text, &record);
                if (status == KVNOERROR)
                    status = hasIcon ? icon.InsertNextSibling(&record) : end.InsertPreviousSibling(&record);
                kept = record.GetRTObjectBody();
            }
            // Leaving here on failure comes before the removal loop, so the other captions are
            // still in place when the new text could not be set.
            if (status != KVNOERROR)
                return KVReturnError(status);
        }
        for (KVRTObjectBody *record : records) {
            if (record == kept)
                continue;
            // RemoveThis may drop the tree's reference, and this handle keeps the body alive until
            // the call has returned.
            KVRTObject hold(record);
            KVSTATUS status = record->RemoveThis();
            if (status != KVNOERROR)
                return KVReturnError(status);
        }
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return KVNOERROR;
}

KVSTATUS KVRTAttachmentBody::SetDisplayTextFontStyle(const KVFontStyle &style) {
    try {
        const std::vector<KVRTObjectBody *> records = TextRecords();
        KVFontStyle local;
        // A style belongs to the font table it came from, so its face is first brought into this
        // item's table. The local style then carries the font ID that is valid there.
        KVSTATUS status = KVRTAddCDFaceToFontTable(ItemOf(this), style, &local, 0xFFFFFFFFu);
        if (status != KVNOERROR)
            return KVReturnError(status);
        for (KVRTObjectBody *record : records) {
            CDTEXT text = ReadText(record);
            // Every caption record gets the same font, so the style that GetDisplayTextFontStyle
            // reads from the first one holds for all.
            text.FontID = local.GetFontID();
            status = record->WriteODS(ODS_CDTEXT, &text, 0, 0, 1);
            if (status != KVNOERROR)
                return KVReturnError(status);
            record->SetDirty(1);
        }
    } catch (KVSTATUS status) {
        // ItemOf, TextRecords and ReadText report by throwing; here that becomes a status, like
        // the failures returned above.
        return KVReturnError(status);
    }
    return KVNOERROR;
}

// --- Icon ---------------------------------------------------------------------------------------

KVSTATUS KVRTAttachmentBody::GetGraphic(KVGraphic *result) const {
    if (result == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVRTObject found;
    // The result is assigned whatever the status, so with no icon the caller gets an empty handle
    // together with the not-found warning.
    KVSTATUS status = KVRTBaseContainerBody::FindFirst(KVRTTYPE_GRAPHIC, found);
    *result = found;
    return status;
}

namespace {
// A free deep copy of the graphic inserted before the object.
KVSTATUS InsertCopyBefore(const KVGraphic &graphic, KVRTObject &at) {
    KVRTObject copy;
    // A copy is inserted and not the caller's graphic itself, so one that already lies in another
    // place keeps it.
    KVSTATUS status = copy.Copy(graphic);
    if (status == KVNOERROR)
        status = at.InsertPreviousSibling(&copy);
    return status;
}
} // namespace

// Leaves the element with one icon, or with none for an empty graphic. The cases are an element
// without an icon, which gets one if a graphic is given, and one with icons, where the first is
// replaced and the later ones are removed.
KVSTATUS KVRTAttachmentBody::SetGraphic(const KVGraphic &graphic) {
    try {
        KVRTObject icon;
        KVSTATUS status = KVRTBaseContainerBody::FindFirst(KVRTTYPE_GRAPHIC, icon);
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return KVReturnError(status);
        if (status == KVWARN_NOT_FOUND) {
            if (graphic.GetRTObjectBody() == nullptr)
                return KVNOERROR;
            // Before the display text, else before the hotspot end record.
            const std::vector<KVRTObjectBody *> records = TextRecords();
            // The first caption record marks the place, which keeps the order of icon, caption and
            // end record that CreateBody sets up.
            KVRTObject at;
            if (!records.empty())
                at = KVRTObject(records[0]);
            else if (KVRTBaseContainerBody::FindFirst(KVRTTYPE_HOTSPOT_END, at) != KVNOERROR)
                return KVReturnError(KVERR_OBJECT_CORRUPTED);
            status = InsertCopyBefore(graphic, at);
            return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
        }
        // Looked up first: the icon may go before the search goes on.
        KVRTObject next;
        KVSTATUS more = FindNext(icon, KVRTTYPE_GRAPHIC, next);
        if (more != KVNOERROR && more != KVWARN_NOT_FOUND)
            return KVReturnError(more);
        status = KVNOERROR;
        if (graphic.GetRTObjectBody() == nullptr)
            status = icon.RemoveThis();
        else if (graphic.GetRTObjectBody() != icon.GetRTObjectBody()) {
            // The old icon marks the place, so the copy goes in front of it before it is removed.
            // If copying or inserting fails, the old icon is still there. When the caller passes
            // that same icon, neither step runs.
            status = InsertCopyBefore(graphic, icon);
            if (status == KVNOERROR)
                status = icon.RemoveThis();
        }
        // Removes the graphics behind the first. Each round looks up the following one before it
        // takes the current one out, because a removed object is no longer a starting point for
        // the search.
        while (status == KVNOERROR && more == KVNOERROR) {
            KVRTObject take = next;
            more = FindNext(take, KVRTTYPE_GRAPHIC, next);
            if (more != KVNOERROR && more != KVWARN_NOT_FOUND)
                status = more;
            else
                status = take.RemoveThis();
        }
        return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
}

KVSTATUS KVRTAttachment::GetGraphic(KVGraphic *result) const {
    KVRTObjectBody *body = GetRTObjectBody();
    // An empty handle is answered with a status here, whereas SetGraphic and the forwarders below
    // go through GetAttachmentBody, which throws for it.
    if (body == nullptr)
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    return GetAttachmentBody()->GetGraphic(result);
}

KVSTATUS KVRTAttachment::SetGraphic(const KVGraphic &graphic) {
    return GetAttachmentBody()->SetGraphic(graphic);
}

// --- The reader's factory ----------------------------------------------------------------------

KVRTObjectBody *KVNewAttachmentBody(uint16_t signature, const KVRTValueRef &value, uint32_t offset,
                                    uint32_t length, bool endedByValue) {
    // Null means that the record is not an attachment element, not that something failed. The end
    // is computed in 64 bits, so a large offset plus length cannot wrap and pass the test.
    if (signature != SIG_CD_V4HOTSPOTBEGIN || value == nullptr || length < FixedSize() ||
        uint64_t(offset) + length > value->size())
        return nullptr;
    const std::vector<uint8_t> &bytes = *value;
    CDHOTSPOTBEGIN begin;
    void *p = const_cast<uint8_t *>(bytes.data() + offset);
    // Read from the shared value directly, because no body exists yet. The tests above have made
    // sure that the fixed part lies within the value.
    ODSReadMemory(&p, ODS_CDHOTSPOTBEGIN, &begin, 1);
    // Only file hotspots become attachments. The data length must fit behind the fixed part: a
    // record 20 bytes longer than that part may claim 20 bytes of data but not 21.
    if (begin.Type != KVHOTSPOT_TYPE_FILE || begin.DataLength > length - FixedSize())
        return nullptr;
    // The data must hold the attachment name with its NUL.
    const uint8_t *data = bytes.data() + offset + FixedSize();
    if (memchr(data, 0, length - FixedSize()) == nullptr)
        return nullptr;
    // Its hotspot end record must follow in this value, before any other
    // hotspot or group begins or ends: else the element would swallow what
    // follows. Where the caller gives the end record at the value's end,
    // that end may come first.
    uint32_t at = offset + ((length + 1) & ~1u);
    // The walk starts at the record behind this one, with odd lengths padded to even: offset 100
    // and length 25 give 126.
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    for (;;) {
        uint16_t next = 0;
        uint32_t nextLength = 0, header = 0;
        if (at >= size) {
            // The pad of an odd last record can put the position one past the size, which is why
            // the test is not for equality.
            if (endedByValue)
                break;
            return nullptr;
        }
        // A header that does not fit in the remaining bytes ends the walk with no element.
        if (!KVReadCDHeader(bytes.data() + at, size - at, &next, &nextLength, &header))
            return nullptr;
        if (next == SIG_CD_V4HOTSPOTEND)
            break;
        if (next == SIG_CD_V4HOTSPOTBEGIN || next == SIG_CD_HOTSPOTBEGIN || next == SIG_CD_HOTSPOTEND ||
            next == 0x7F || next == SIG_CD_BEGIN || next == SIG_CD_END)
            return nullptr;
        // Steps over a record inside the element, such as icon or caption, with the same padding
        // to an even offset.
        at += (nextLength + 1) & ~1u;
    }
    // The body is made over the begin record only. The records just walked were looked at and are
    // not added here. The caller receives the new body without any handle holding it.
    return new KVRTAttachmentBody(signature, value, offset, length);
}

// --- Handles -----------------------------------------------------------------------------------

void KVRTEmbeddedObject::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVRTEmbeddedObject::ValidateRTType(const KVRTObjectBody *body) const {
    // By class as well as type: the handle's members use the body's own.
    if (body != nullptr &&
        (!body->IsType(KVRTTYPE_EMBEDDED_OBJECT) || (body->GetClassID() != KVCLASSID_RTEmbeddedObjectBody &&
                                                     body->GetClassID() != KVCLASSID_RTAttachmentBody)))
        throw KVSTATUS(KVERR_INVALID_CONVERSION);
}

KVRTEmbeddedObjectBody *KVRTEmbeddedObject::GetEmbeddedObjectBody() const {
    // Tested before the cast, so the forwarders below need no null check of their own; on an empty
    // handle they throw instead of returning a status.
    if (GetBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return static_cast<KVRTEmbeddedObjectBody *>(GetRTObjectBody());
}

KVSTATUS KVRTEmbeddedObject::GetData(uint16_t *size, char **data) const {
    return GetEmbeddedObjectBody()->GetData(size, data);
}

KVSTATUS KVRTEmbeddedObject::SetData(uint16_t size, uint16_t dataLength, const char *data) {
    return GetEmbeddedObjectBody()->SetData(size, dataLength, data);
}

uint16_t KVRTEmbeddedObject::GetHotspotType() const {
    return GetEmbeddedObjectBody()->GetHotspotType();
}

KVSTATUS KVRTEmbeddedObject::SetHotspotType(uint16_t type) {
    return GetEmbeddedObjectBody()->SetHotspotType(type);
}

uint32_t KVRTEmbeddedObject::GetHotspotFlags() const {
    return GetEmbeddedObjectBody()->GetHotspotFlags();
}

KVSTATUS KVRTEmbeddedObject::SetHotspotFlags(uint32_t flags) {
    return GetEmbeddedObjectBody()->SetHotspotFlags(flags);
}

namespace {
// A new element body built by make; the caller's handle takes it.
template <class Make> KVRTAttachmentBody *NewAttachment(Make make) {
    // Checked before any body is made, so no element is built while the library is not
    // initialized.
    if (!KVIsFolioInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
    // The handle owns the body while make fills it, so an exception thrown halfway frees it.
    KVRTObject hold(new KVRTAttachmentBody());
    KVRTAttachmentBody *body = static_cast<KVRTAttachmentBody *>(hold.GetRTObjectBody());
    make(body);
    // The extra reference keeps the body alive when hold lets go. The last DecRef then gives it
    // back with no reference held, so the caller has to put it into a handle at once, as the
    // constructors below do.
    body->IncRef(); // handed to the caller's handle
    hold = static_cast<KVRTObjectBody *>(nullptr);
    body->DecRef();
    return body;
}
} // namespace

KVRTAttachment::KVRTAttachment(const KVString &path, const KVString &name) {
    // The base class assignment is named outright, so the fresh body is put straight into this
    // handle.
    KVRTObject::operator=(NewAttachment([&](KVRTAttachmentBody *body) {
        // The name is checked inside the callback, so the test for an initialized library comes
        // first and the body is freed if this throws.
        if (name.IsNull())
            throw KVSTATUS(KVERR_INVALID_PARAMETER);
        body->CreateAttachmentBody(name, path);
    }));
}

KVRTAttachment::KVRTAttachment(const KVAttachment &attachment) {
    KVRTObject::operator=(
        NewAttachment([&](KVRTAttachmentBody *body) { body->CreateAttachmentBody(attachment); }));
}

void KVRTAttachment::ValidateRTType(const KVRTObject &object) const {
    ValidateRTType(object.GetRTObjectBody());
}

void KVRTAttachment::ValidateRTType(const KVRTObjectBody *body) const {
    // The class must match as well as the type, which is what lets GetAttachmentBody cast without
    // a test of its own.
    KVRTRefuseOtherKind(body, KVRTTYPE_ATTACHMENT, KVCLASSID_RTAttachmentBody);
}

KVRTAttachmentBody *KVRTAttachment::GetAttachmentBody() const {
    if (GetBody() == nullptr)
        throw KVSTATUS(KVERR_OBJECT_NOT_INITIALIZED);
    return static_cast<KVRTAttachmentBody *>(GetRTObjectBody());
}

KVSTATUS KVRTAttachment::Attach(const KVString &path, int compress) {
    return GetAttachmentBody()->Attach(path, compress);
}

KVSTATUS KVRTAttachment::Detach(const KVString &path) {
    return GetAttachmentBody()->Detach(path);
}

KVSTATUS KVRTAttachment::SetAttachment(const KVAttachment &attachment) {
    return GetAttachmentBody()->SetAttachment(attachment);
}

KVSTATUS KVRTAttachment::GetAttachment(KVAttachment *result) const {
    // The copied handle holds the body for the length of the lookup, which can change the body's
    // cache although this method is const.
    KVRTAttachment hold(*this);
    return hold.GetAttachmentBody()->GetAttachment(result);
}

KVString KVRTAttachment::GetAttachmentName() const {
    return GetAttachmentBody()->GetAttachmentName();
}

KVString KVRTAttachment::GetFilename() const {
    return GetAttachmentBody()->GetFilename();
}

KVString KVRTAttachment::GetFilepath() const {
    // This may look the attachment up in the note, and it throws when there is none. GetFilename
    // above reads only the element's record.
    return GetAttachmentBody()->GetFilepath();
}

KVString KVRTAttachment::GetDisplayText() const {
    return GetAttachmentBody()->GetDisplayText();
}

KVFontStyle KVRTAttachment::GetDisplayTextFontStyle() const {
    return GetAttachmentBody()->GetDisplayTextFontStyle();
}

KVSTATUS KVRTAttachment::SetDisplayText(const KVString &text) {
    return GetAttachmentBody()->SetDisplayText(text);
}

KVSTATUS KVRTAttachment::SetDisplayTextFontStyle(const KVFontStyle &style) {
    return GetAttachmentBody()->SetDisplayTextFontStyle(style);
}

// --- Containers --------------------------------------------------------------------------------

KVSTATUS KVRTContainerBody::GetAttachment(const KVString &name, KVRTAttachment *result) const {
    if (name.IsNull() || result == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVRTCursor cursor;
    // The cursor is used only to learn whether the container has anything to search; its position
    // plays no part. The status is passed on as it is.
    KVSTATUS status = GetCursor(&cursor);
    if (status != KVNOERROR)
        return status; // a container without elements, or its failure
    // Starts from the root of the tree, so the answer can be an element outside this container.
    // Nothing is left out, hence the null.
    KVRTAttachmentBody *found = FindNamed(this, name, nullptr, &status);
    if (found != nullptr) {
        *result = KVRTObject(found);
        return KVNOERROR;
    }
    // Running out of elements is a plain warning. Only a search that broke off is reported as an
    // error.
    return status == KVNOERROR || status == KVWARN_NOT_FOUND ? KVWARN_NOT_FOUND : KVReturnError(status);
}

namespace {
// Inserts (a copy of) the element at the cursor; the result takes the
// element that now stands in the tree.
KVSTATUS InsertElement(KVRTContainerBody *container, const KVRTAttachment &element, KVRTCursor *cursor,
                       const KVAttachment *shown, KVRTAttachment *result) {
    KVRTObject inserted;
    // From here on the inserted object is the one to work with, since the element passed in may
    // have been copied and changes to it would not reach the tree.
    KVSTATUS status = container->Insert(element, cursor, &inserted);
    if (status != KVNOERROR)
        return status;
    try {
        KVRTAttachment placed;
        // The assignment tests the type of the object and throws on a mismatch; the catch below
        // makes a status of that.
        placed = inserted;
        // A null pointer leaves the link that the insertion gave. A pointer to an empty attachment
        // is different: it clears the link.
        if (shown != nullptr)
            placed.SetAttachment(*shown);
        if (result != nullptr)
            *result = placed;
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    return KVNOERROR;
}

// Whether the file opens for reading; a failure throws nothing.
bool Readable(const KVString &path) {
    try {
        KVFile file(path);
        // The file is opened only to see that it can be read and is closed again at once; its
        // content is not looked at.
        if (file.Open(KVFILEOPENMODE_READ_BINARY) != KVNOERROR)
            return false;
        file.Close();
        return true;
    } catch (KVSTATUS) {
        return false;
    }
}
} // namespace

KVSTATUS KVRTContainerBody::CreateAttachment(const KVString &path, KVRTCursor *cursor,
                                             KVRTAttachment *result) {
    // The short form fixes the compress value at 1 and leaves the rest to the overload with a
    // name.
    return CreateAttachment(path, cursor, KVString(""), 1, result);
}

KVSTATUS KVRTContainerBody::CreateAttachment(const KVString &path, KVRTCursor *cursor, const KVString &name,
                                             int compress, KVRTAttachment *result) {
    KVRichText item;
    KVSTATUS status = GetRichTextItem(&item);
    if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
        return KVReturnError(status);
    // The note is needed before anything is built, because the file is stored there and not in the
    // rich text.
    KVNoteBody *note = NoteBodyOf(item);
    if (note == nullptr)
        return KVReturnError(KVERR_ATTACHMENT_MUST_HAVE_NOTE);
    KVString use = name.IsNull() ? KVExtractFilename(path) : name;
    // A name counts as taken if the note has an attachment of it or if an element in the tree
    // shows it, even one without a file behind it. Otherwise the new file would also become the
    // content of that older element.
    bool taken = note->FindAttachment(use) != nullptr;
    if (!taken) {
        KVRTAttachment shown;
        status = GetAttachment(use, &shown);
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return status;
        taken = status == KVNOERROR;
    }
    // A name the caller asked for is refused when taken. One derived from the path is changed
    // below instead.
    if (taken && !name.IsNull())
        return KVReturnError(KVERR_ITEM_ALREADY_EXISTS);
    KVRTAttachment element(path, use);
    if (taken) {
        status = NewNameIn(note, use, &use);
        if (status != KVNOERROR)
            return status;
        // The name is written when the element is built, so a new name needs a new element. For
        // report.doc this stores report.do1, while the file name and the caption still come from
        // the path and read report.doc.
        element = KVRTAttachment(path, use);
    }
    KVAttachment created;
    // A path that does not open for reading still gives an element, only without an attachment in
    // the note. The created handle is then empty, and the link is left clear.
    if (Readable(path) && (status = note->CreateAttachment(path, 1, use, compress, &created)) != KVNOERROR)
        return status;
    return InsertElement(this, element, cursor, &created, result);
}

KVSTATUS KVRTContainerBody::CreateAttachment(const KVRTAttachment &element, KVRTCursor *cursor,
                                             KVRTAttachment *result) {
    if (element.GetBody() == nullptr)
        return KVReturnError(KVERR_ATTACHMENT_ARG_IS_NULL);
    KVRTAttachment placed;
    // No attachment is given, so the placed element keeps the link and the names that the
    // insertion gave it.
    KVSTATUS status = InsertElement(this, element, cursor, nullptr, &placed);
    if (status != KVNOERROR)
        return status;
    if (result != nullptr)
        *result = placed;
    // Insertion copies files between notes only; a copy within one note
    // gets a file of its own too, under a free name.
    // (Unless the insertion gave it one already: then its name changed.)
    KVNoteBody *note = NoteBodyOf(this);
    KVString placedName, sourceName;
    // Nothing more is done when there is no note, when the element came from another note, when a
    // name cannot be read, or when the placed name already differs from the source's.
    if (note == nullptr || note != NoteBodyOf(element.GetRTObjectBody()) ||
        NameOf(placed.GetAttachmentBody(), &placedName) != KVNOERROR ||
        NameOf(element.GetAttachmentBody(), &sourceName) != KVNOERROR ||
        KVStringCompare(placedName, sourceName, 0) != 0)
        return KVNOERROR;
    KVRichText item;
    GetRichTextItem(&item);
    // The name is taken by the source's own file, so the copy is stored under the next free one:
    // report.doc becomes report.do1 if that is free. The result handle refers to the same body and
    // shows the new name as well.
    return placed.GetAttachmentBody()->CopyEmbeddedObjects(note, item);
}

KVSTATUS KVRTContainerBody::CreateAttachment(const KVAttachment &attachment, KVRTCursor *cursor,
                                             KVRTAttachment *result) {
    if (attachment.IsNull())
        return KVReturnError(KVERR_ATTACHMENT_ARG_IS_NULL);
    KVString path = attachment.GetFilepath();
    const KVString name = attachment.GetAttachmentName();
    // The attachment knows no path but is shown somewhere already, so the file name may be found
    // in the element that shows it.
    if (path.IsNull() && attachment.IsInRichText()) {
        KVRichText item;
        KVSTATUS status = GetRichTextItem(&item);
        if (status == KVWARN_NOT_FOUND)
            return KVReturnError(KVERR_ATTACHMENT_MUST_HAVE_NOTE);
        if (status != KVNOERROR)
            return KVReturnError(status);
        // Only the same note counts: an element here with an equal name would otherwise belong to
        // an unrelated attachment.
        if (NoteBodyOf(item) != nullptr && NoteBodyOf(item) == attachment.GetItemBody()->GetNoteBody()) {
            KVRTAttachment shown;
            status = GetAttachment(name, &shown);
            if (status == KVNOERROR)
                path = shown.GetFilename();
            else if (status != KVWARN_NOT_FOUND)
                return status;
        }
    }
    // As the last choice the attachment's name stands in for the path, so the file name and the
    // caption are made from it.
    if (path.IsNull())
        path = name;
    KVRTAttachment element(path, name);
    // The attachment is passed along so that the placed element is linked to it directly; no new
    // file is created in the note here.
    KVSTATUS status = InsertElement(this, element, cursor, &attachment, result);
    if (status != KVNOERROR)
        return status;
    // The note's attachment is now shown in its rich text, so that the
    // note's deletion of it with its rich text takes this element too.
    KVAttachmentBody *shown = attachment.GetAttachmentBody();
    // Set only for an attachment of this very note that is not yet marked. One from another note
    // keeps its mark, since its own rich text is not changed here.
    if (shown->GetNoteBody() != nullptr && shown->GetNoteBody() == NoteBodyOf(this) && !shown->IsInRichText())
        return shown->SetInRichText(1);
    return KVNOERROR;
}

KVSTATUS KVRTContainer::GetAttachment(const KVString &name, KVRTAttachment *result) const {
    KVRTContainerBody *body = GetRTContainerBody();
    // The container handle answers an empty handle with a status and does not throw; the four
    // overloads of CreateAttachment below do the same.
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : body->GetAttachment(name, result);
}

KVSTATUS KVRTContainer::CreateAttachment(const KVString &path, KVRTCursor *cursor, KVRTAttachment *result) {
    KVRTContainerBody *body = GetRTContainerBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->CreateAttachment(path, cursor, result);
}

KVSTATUS KVRTContainer::CreateAttachment(const KVString &path, KVRTCursor *cursor, const KVString &name,
                                         int compress, KVRTAttachment *result) {
    KVRTContainerBody *body = GetRTContainerBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->CreateAttachment(path, cursor, name, compress, result);
}

KVSTATUS KVRTContainer::CreateAttachment(const KVRTAttachment &element, KVRTCursor *cursor,
                                         KVRTAttachment *result) {
    KVRTContainerBody *body = GetRTContainerBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->CreateAttachment(element, cursor, result);
}

KVSTATUS KVRTContainer::CreateAttachment(const KVAttachment &attachment, KVRTCursor *cursor,
                                         KVRTAttachment *result) {
    KVRTContainerBody *body = GetRTContainerBody();
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED)
                           : body->CreateAttachment(attachment, cursor, result);
}

// --- The rich-text item ------------------------------------------------------------------------

KVSTATUS KVRichTextBody::GetAttachment(const KVString &name, KVRTAttachment *result) {
    // The item has no search of its own. This call and the CreateAttachment overloads below pass a
    // callback to OnTop, which runs it on the top container, so the rules for names and notes stay
    // in KVRTContainerBody.
    return OnTop(true, [&](KVRTContainerBody *top) { return top->GetAttachment(name, result); });
}

KVSTATUS KVRichTextBody::CreateAttachment(const KVString &path, KVRTCursor *cursor, KVRTAttachment *result) {
    return OnTop(true, [&](KVRTContainerBody *top) { return top->CreateAttachment(path, cursor, result); });
}

KVSTATUS KVRichTextBody::CreateAttachment(const KVString &path, KVRTCursor *cursor, const KVString &name,
                                          int compress, KVRTAttachment *result) {
    return OnTop(true, [&](KVRTContainerBody *top) {
        return top->CreateAttachment(path, cursor, name, compress, result);
    });
}

KVSTATUS KVRichTextBody::CreateAttachment(const KVRTAttachment &element, KVRTCursor *cursor,
                                          KVRTAttachment *result) {
    return OnTop(true,
                 [&](KVRTContainerBody *top) { return top->CreateAttachment(element, cursor, result); });
}

KVSTATUS KVRichTextBody::CreateAttachment(const KVAttachment &attachment, KVRTCursor *cursor,
                                          KVRTAttachment *result) {
    return OnTop(true,
                 [&](KVRTContainerBody *top) { return top->CreateAttachment(attachment, cursor, result); });
}

namespace {
// The call on the handle's body; an empty handle answers
// KVERR_OBJECT_NOT_INITIALIZED.
template <class Call> KVSTATUS OnBody(const KVRichText &handle, Call call) {
    KVRichTextBody *body = handle.GetRichTextBody();
    // The callback runs only with a body that is not null, so the lambdas below can use it without
    // a test.
    return body == nullptr ? KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) : call(body);
}
} // namespace

KVSTATUS KVRichText::GetAttachment(const KVString &name, KVRTAttachment *result) const {
    // An empty handle holds no attachment: a plain "not found", as the
    // body answers for a name it does not hold.
    if (GetRichTextBody() == nullptr) {
        // The result is emptied so that the caller does not go on using an element from an earlier
        // call.
        if (result != nullptr)
            *result = KVRTAttachment();
        return KVWARN_NOT_FOUND;
    }
    return GetRichTextBody()->GetAttachment(name, result);
}

KVSTATUS KVRichText::CreateAttachment(const KVString &path, KVRTCursor *cursor,
                                      KVRTAttachment *result) const {
    // The method is const because the handle itself does not change; the element is added to the
    // body it refers to.
    return OnBody(*this, [&](KVRichTextBody *body) { return body->CreateAttachment(path, cursor, result); });
}

KVSTATUS KVRichText::CreateAttachment(const KVString &path, KVRTCursor *cursor, const KVString &name,
                                      int compress, KVRTAttachment *result) const {
    return OnBody(*this, [&](KVRichTextBody *body) {
        return body->CreateAttachment(path, cursor, name, compress, result);
    });
}

KVSTATUS KVRichText::CreateAttachment(const KVRTAttachment &element, KVRTCursor *cursor,
                                      KVRTAttachment *result) const {
    return OnBody(*this,
                  [&](KVRichTextBody *body) { return body->CreateAttachment(element, cursor, result); });
}

KVSTATUS KVRichText::CreateAttachment(const KVAttachment &attachment, KVRTCursor *cursor,
                                      KVRTAttachment *result) const {
    return OnBody(*this,
                  [&](KVRichTextBody *body) { return body->CreateAttachment(attachment, cursor, result); });
}
