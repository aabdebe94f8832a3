// KVJoinEntryTexts: joins the texts of a list's entries with a separator.
// Library internal (not installed). The caller gives the entry count and a
// callable `KVSTATUS text(uint32_t index, KVString *out)`; the first failure
// (of an entry's text or of a join that outgrows a string) is answered through
// KVReturnError and the result is left unchanged, so no entry is ever dropped
// silently. No lock: the caller holds whatever its list needs.
#ifndef KVLISTJOIN_H
#define KVLISTJOIN_H

#include <cstdint>

#include "kvapi/foundation/kvstring.h"

template <typename EntryText>
KVSTATUS KVJoinEntryTexts(uint32_t count, const KVString &separator, KVString *result, EntryText entryText) {
    KVString joined;
    for (uint32_t i = 0; i < count; ++i) {
        KVString text;
        KVSTATUS status = entryText(i, &text);
        if (status == KVNOERROR && i != 0)
            status = joined.Append(separator);
        if (status == KVNOERROR)
            status = joined.Append(text);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    *result = joined;
    return KVNOERROR;
}

#endif
