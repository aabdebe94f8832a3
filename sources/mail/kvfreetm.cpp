// The session's free-time searches: the free stretches that the platform's
// scheduler finds in the calendars of the named people.
#include <cstring>

#include "folio/list.h"
#include "folio/mail.h"
#include "folio/os.h"
#include "folio/status.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvdts.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/foundation/kvtext.h"

namespace {

// The names as a platform text list (no data type word), unlocked; the
// caller frees it.
KVSTATUS NamesList(const KVText &names, DHANDLE *list) {
    void *address = nullptr;
    WORD size = 0;
    STATUS status = ListAllocate(0, 0, FALSE, list, &address, &size);
    if (status != NOERROR)
        return status;
    OSUnlockObject(*list);
    for (uint32_t i = 0; i < names.GetCount(); ++i) {
        KVString name = names[i];
        status =
            ListAddEntry(*list, FALSE, &size, 1, name.GetTextPtr(), static_cast<WORD>(name.GetByteCount()));
        if (status != NOERROR) {
            OSMemFree(*list);
            *list = 0;
            return status;
        }
    }
    return KVNOERROR;
}

// Appends the free stretches of one answer block to *result.
KVSTATUS AppendFree(DHANDLE block, KVDatetimes *result) {
    const auto *p = static_cast<const unsigned char *>(OSLockObject(block));
    if (p == nullptr)
        return ERR_BAD_HANDLE;
    WORD count = 0;
    memcpy(&count, p + 2, sizeof count);
    KVSTATUS status = KVNOERROR;
    for (WORD i = 0; i < count && status == KVNOERROR; ++i) {
        TIMEDATE_PAIR pair;
        memcpy(&pair, p + 4 + i * sizeof pair, sizeof pair);
        status = result->Append(KVDatetimeRange(pair));
    }
    OSUnlockObject(block);
    return status;
}

} // namespace

KVSTATUS KVFolioSession::FreeTimeSearch(const KVDatetimes &ranges, unsigned long duration,
                                        KVDatetimes *result, KVText &names) const {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (duration == 0 || duration > 0xFFFF)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (names.GetCount() == 0 || result == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    DHANDLE list = 0;
    if (KVSTATUS status = NamesList(names, &list))
        return KVReturnError(status);
    const void *locked = OSLockObject(list);
    KVSTATUS status = locked == nullptr ? KVSTATUS(ERR_BAD_HANDLE) : KVNOERROR;
    // Single date-times come before the ranges in a time list: the ranges
    // are the entries after them.
    const uint32_t first = ranges.GetDatetimeCount();
    for (uint32_t i = 0; i < ranges.GetDatetimeRangeCount() && status == KVNOERROR; ++i) {
        KVDatetimeRange range = ranges[first + i];
        DHANDLE answer = 0;
        status = SchFreeTimeSearch(nullptr, nullptr, 0, 0, range.GetTIMEDATEPAIR(),
                                   static_cast<WORD>(duration), locked, &answer);
        if (status == KVNOERROR) {
            status = AppendFree(answer, result);
            OSMemFree(answer);
        }
    }
    if (locked != nullptr)
        OSUnlockObject(list);
    OSMemFree(list);
    return status == KVNOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVFolioSession::FreeTimeSearch(const KVDatetimes &ranges, unsigned long duration,
                                        KVDatetimes *result, const KVString &name) const {
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    KVText names;
    names << name;
    return FreeTimeSearch(ranges, duration, result, names);
}

KVSTATUS KVFolioSession::FreeTimeSearch(const KVDatetimes &ranges, unsigned long duration,
                                        KVDatetimes *result) {
    return FreeTimeSearch(ranges, duration, result, GetUserName());
}

// The one range as a time list. Appending answers its failure (a range
// without a begin, a library not started) as a status, which the range
// forms return: the stream operator would throw it whatever the caller's
// throw-all setting.
KVSTATUS KVFolioSession::FreeTimeSearch(const KVDatetimeRange &range, unsigned long duration,
                                        KVDatetimes *result, KVText &names) const {
    KVDatetimes ranges;
    if (KVSTATUS status = ranges.Append(range))
        return status;
    return FreeTimeSearch(ranges, duration, result, names);
}

KVSTATUS KVFolioSession::FreeTimeSearch(const KVDatetimeRange &range, unsigned long duration,
                                        KVDatetimes *result, const KVString &name) const {
    KVDatetimes ranges;
    if (KVSTATUS status = ranges.Append(range))
        return status;
    return FreeTimeSearch(ranges, duration, result, name);
}

KVSTATUS KVFolioSession::FreeTimeSearch(const KVDatetimeRange &range, unsigned long duration,
                                        KVDatetimes *result) {
    KVDatetimes ranges;
    if (KVSTATUS status = ranges.Append(range))
        return status;
    return FreeTimeSearch(ranges, duration, result);
}
