// Class identifiers and their names, the version functions, the local-update
// flag and the reader of Composite Data record headers.
#include "folio/ods.h"
#include "kvapi/foundation/kvcommon.h"

namespace {

// Names indexed by KVCLASSID; entries 0 and 339 are empty.
const char *const kClassNames[] = {
#include "kvapi/foundation/kvclassnames.inc"
};
static_assert(sizeof(kClassNames) / sizeof(kClassNames[0]) == 340, "the class-name table has 340 entries");

uint32_t localUpdate = 0;

} // namespace

int KVIsClassID(KVCLASSID id) {
    return id > 0 && id < 339;
}

const char *KVGetClassName(KVCLASSID id, int) {
    return KVIsClassID(id) ? kClassNames[id] : nullptr;
}

void KVSetLocalUpdate(int on) {
    localUpdate = on != 0;
}

int KVGetLocalUpdate() {
    return static_cast<int>(localUpdate);
}

uint32_t KVGetAPILibraryVersion() {
    return KVAPIVERSION;
}

const char *KVGetAPILibraryVersionText(int) {
    return KVAPIVERSIONTEXT;
}

uint16_t KVGetCDSignatureAndLength(char *record, uint32_t *length) {
    if (length != nullptr)
        *length = 0;
    if (record == nullptr)
        return 0;
    void *p = record;
    WORD first = 0;
    ODSReadMemory(&p, ODS_WORD, &first, 1);
    uint32_t field;
    uint32_t whenZero;
    uint16_t signature = first;
    switch (first >> 8) {
    case 0x00: { // long header: signature word, 32-bit length
        DWORD longLength = 0;
        ODSReadMemory(&p, ODS_DWORD, &longLength, 1);
        field = longLength;
        whenZero = 8;
        break;
    }
    case 0xFF: { // word header: signature word, 16-bit length
        WORD wordLength = 0;
        ODSReadMemory(&p, ODS_WORD, &wordLength, 1);
        field = wordLength;
        whenZero = 4;
        break;
    }
    default: // byte header: the high byte is the length, the low byte the signature
        field = first >> 8;
        whenZero = 2;
        signature = first & 0xFFu;
        break;
    }
    if (length != nullptr)
        *length = field != 0 ? field : whenZero;
    return signature;
}
