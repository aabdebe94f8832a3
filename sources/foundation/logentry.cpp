// Log entries: the entry object's items and the session members that open,
// complete and discard an entry.
#include "kvapi/foundation/logentry.h"

#include "folio/log.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/foundation/kvstring.h"

namespace {

// A platform status as the library reports it.
KVSTATUS Reported(STATUS status) {
    // Success is returned directly; only failures are converted and passed through KVReturnError.
    return status == NOERROR ? KVNOERROR : KVReturnError(KVMakeKVSTATUS(status));
}

} // namespace

KVSTATUS KVLogEntry::Append(const KVDatetime &value, const KVString &itemName) {
    const TIMEDATE *stamp;
    // GetTIMEDATE can throw a KVSTATUS. It is caught here so that this Append, like the others,
    // reports by return value, and nothing is added to the entry in that case.
    try {
        stamp = value.GetTIMEDATE();
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    // The entry handle came from CreateLogEntry as a WORD, so casting it back loses nothing.
    // Append doesn't check that the entry is open, so CreateLogEntry must have succeeded first.
    return Reported(LogAddTimeItem(static_cast<WORD>(entry_), static_cast<WORD>(lockEntry_),
                                   itemName.GetTextPtr(), stamp));
}

KVSTATUS KVLogEntry::Append(const double &value, const KVString &itemName) {
    return Reported(LogAddNumberItem(static_cast<WORD>(entry_), static_cast<WORD>(lockEntry_),
                                     itemName.GetTextPtr(), &value));
}

KVSTATUS KVLogEntry::Append(const KVString &value, const KVString &itemName) {
    return Reported(LogAddTextlistItem(static_cast<WORD>(entry_), static_cast<WORD>(lockEntry_),
                                       itemName.GetTextPtr(), value.GetTextPtr()));
}

KVSTATUS KVFolioSession::CreateLogEntry(KVLogEntry *entry, const KVString &name) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (entry == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // An entry that is already open is refused, since a new handle would overwrite the one still
    // needed to complete or discard it.
    if (entry->IsEntryValid())
        return KVReturnError(KVERR_INVALID_LOGENTRY);
    // Received in a local, so a failed create leaves the entry object unchanged and ready for
    // another attempt.
    WORD handle = 0;
    const STATUS status = LogCreateEntry(name.GetTextPtr(), &handle);
    if (status != NOERROR)
        return Reported(status);
    entry->entry_ = handle;
    entry->SetSession(this);
    return KVNOERROR;
}

KVSTATUS KVFolioSession::CompleteLogEntry(KVLogEntry *entry) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (entry == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!entry->IsEntryValid())
        return KVReturnError(KVERR_INVALID_LOGENTRY);
    const STATUS status = LogCompleteEntry(static_cast<WORD>(entry->entry_));
    // On failure the entry keeps its handle, so the program can try again or discard it; it is
    // forgotten only once the platform has completed it.
    if (status != NOERROR)
        return Reported(status);
    entry->Forget();
    return KVNOERROR;
}

KVSTATUS KVFolioSession::DiscardLogEntry(KVLogEntry *entry) {
    // Unlike create and complete, an uninitialized session is reported here by an exception, so
    // callers can't rely on the returned status alone.
    ThrowUnlessInitialized();
    if (entry == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (!entry->IsEntryValid())
        return KVReturnError(KVERR_INVALID_LOGENTRY);
    // Whatever the platform answers, the entry is gone from the program's view.
    LogCloseEntry(static_cast<WORD>(entry->entry_));
    entry->Forget();
    return KVNOERROR;
}
