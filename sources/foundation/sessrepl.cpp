// Replication of the local databases with a server through the session.
#include <cstring>

#include "folio/vdb.h"
#include "kvapi/database/kvrepopt.h"
#include "kvapi/database/kvrepsta.h"
#include "kvapi/foundation/kvsession.h"

// Asks the platform to replicate with a server. The short form sends default options with no file
// list and drops the statistics; the long form packs the chosen file names into one buffer, adds
// port and options, and hands the statistics back on success.
KVSTATUS KVFolioSession::Replicate(const KVString &server) const {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    REPLSERVSTATS stats{};
    // The platform's answer comes back as it is, never thrown.
    return KVMakeKVSTATUS(ReplicateWithServerExt(nullptr, server.GetTextPtr(), KVREPLOPTION_DEFAULT, 0,
                                                 nullptr, nullptr, &stats));
}

KVSTATUS KVFolioSession::Replicate(const KVString &server, const KVReplicationOptions &options,
                                   KVReplicationStatistics *stats) const {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    // The names one after another, each with its NUL.
    char list[KVREPLFILELIST_SIZE];
    uint32_t used = 0;
    const KVText files = options.GetFileList();
    const uint32_t count = files.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        const KVString name = files[i];
        const char *text = name.GetTextPtr();
        const size_t length = std::strlen(text);
        // used stays at or below the buffer size, so the subtraction cannot wrap. Two names, a.vdb
        // and b.vdb, take 6 bytes each and leave used at 12.
        if (length + 1 > sizeof list - used)
            return KVReturnError(KVERR_FILELIST_TOO_LONG);
        std::memcpy(list + used, text, length + 1);
        used += uint32_t(length + 1);
    }
    const KVString port = options.GetPort();
    REPLSERVSTATS platformStats{};
    // With no names chosen, count is 0 and the list pointer is null, so the unfilled buffer is not
    // passed on.
    STATUS status =
        ReplicateWithServerExt(port.GetTextPtr(), server.GetTextPtr(), options.GetOptions(), uint16_t(count),
                               count > 0 ? list : nullptr, nullptr, &platformStats);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    if (stats != nullptr)
        *stats = KVReplicationStatistics(&platformStats);
    return KVNOERROR;
}
