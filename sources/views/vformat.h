// Access to the records a view or folder design keeps in its items (the
// view and column records of "$ViewFormat", the collation records; their
// host forms are the platform's, folio/ods.h). Library internal.
//
// The library never builds a stored record by hand: every record goes
// through ODSReadMemory/ODSWriteMemory, and ODSLength gives its stored size.
//
// Thread rule: plain data, no state.
#ifndef KVVFORMAT_H
#define KVVFORMAT_H

#include <cstdint>

#include "folio/global.h"
#include "folio/ods.h"

// The stored size of a record type, and the conversion of one record at a
// moving pointer (each a call of the platform's ODS functions).
inline WORD KVVFLength(WORD type) {
    return ODSLength(type);
}
void KVVFRead(char **source, WORD type, void *record);
void KVVFWrite(char **dest, WORD type, const void *record);

#endif
