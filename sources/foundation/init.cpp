// Library-wide start and stop. The init count and the flags of KVGlobalData
// are not locked: the program starts the library on one thread before it
// makes other threads' sessions, and stops it after they have ended.
#include <cstdlib>
#include <ctime>

#include "kvapi/foundation/kvcommon.h"

extern "C" {
uintptr_t KVGlobalData[7] = {};
}

namespace {
enum GlobalWord : int {
    kSweepRunning = 1,
    kInitCount = 2,
    kGlobalsId = 3,
    kErrorExit = 5,
};
} // namespace

int AreGlobalsInitialized() {
    return KVGlobalData[kGlobalsId] == KVGLOBALDATAID;
}

void InitializeGlobals() {
    if (!AreGlobalsInitialized())
        KVGlobalData[kGlobalsId] = KVGLOBALDATAID;
}

int KVIsFolioInitialized() {
    InitializeGlobals();
    return KVGlobalData[kInitCount] != 0;
}

KVSTATUS KVInitializeAPI(uint32_t version) {
    InitializeGlobals();
    if (KVGlobalData[kInitCount]++ != 0)
        return KVNOERROR;
    if (version != KVGetAPILibraryVersion()) {
        --KVGlobalData[kInitCount];
        return KVERR_WRONG_VERSION;
    }
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    KVSTATUS status;
    try {
        status = KVTLSInit();
        if (status == KVNOERROR)
            status = KVErrorInit();
        if (status == KVNOERROR)
            status = KVMemoryInit();
    } catch (KVSTATUS thrown) {
        status = thrown; // a mutex the system refused
    }
    if (status != KVNOERROR)
        --KVGlobalData[kInitCount];
    return status;
}

KVSTATUS KVTerminateAPI() {
    if (!AreGlobalsInitialized() || KVGlobalData[kInitCount] == 0)
        return KVERR_SESSION_NOT_INITIALIZED;
    if (KVGlobalData[kErrorExit] == 0 && --KVGlobalData[kInitCount] != 0)
        return KVNOERROR;

    KVErrorTerm();
    KVSTATUS result = KVDeleteAllObjects() != 0 ? KVWARN_MEMORY_LEAK : KVNOERROR;
    KVMemoryTerm();
    KVTLSTerm();
    return result;
}

void KVErrorExit(KVSTATUS status) {
    KVGlobalData[kErrorExit] = 1;
    try {
        KVTerminateAPI();
    } catch (...) {
        // The process ends anyway.
    }
    std::exit(static_cast<int>(status));
}
