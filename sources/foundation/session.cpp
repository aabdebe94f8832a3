// The session's lifecycle: construction, Init and InitThread, Term and
// TermThread, destruction; its throw-all setting and parser error handler.
#include "kvapi/foundation/kvsession.h"

#include <cstdlib>

#include "folio/os.h"
#include "kvapi/foundation/kvsaddin.h"

// Brings a session up and takes it down again, with bits in stateFlags_ recording what has to be
// undone. Construction makes the session current on its thread; Init then starts the library and,
// when asked, the platform, while InitThread joins a platform that is already running. Term undoes
// Init and TermThread undoes InitThread, both deleting the session's objects before the layers
// below stop. The destructor picks between the two by the flag it finds set, so a session dropped
// without Term is still shut down.
void *KVFolioSession::operator new(size_t size) {
    void *p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr)
        throw KVSTATUS(KVERR_NO_MEMORY);
    return p;
}

void KVFolioSession::operator delete(void *p) {
    std::free(p);
}

KVFolioSession::KVFolioSession() {
    // Takes the global flag together with its sequence number, so that GetThrowAllErrors can later
    // tell whether the global setting has changed since.
    throwAll_ = static_cast<uint32_t>(KVGetThrowAllErrorsFlagAndSequence(&throwAllSequence_));
    // The port name has no text (and no heap block) until Initialize.
    portName_.DeleteBody();
    KVSetSession(this);
}

KVFolioSession::~KVFolioSession() {
    try {
        if (stateFlags_ & kInitialized)
            Term(0);
        else if (stateFlags_ & kThreadInitialized)
            TermThread();
    } catch (KVSTATUS) {
        // Results are dropped.
    }
    // An add-in left attached by a Term that failed must not keep pointing
    // at this session.
    if (serverAddin_ != nullptr)
        serverAddin_->attachedTo_ = nullptr;
    serverAddin_ = nullptr;
    ForgetCaches();
    parserErrorHandler_ = nullptr;
    // Nothing may reach this session through the thread's current session
    // once it is gone.
    StopBeingCurrent();
}

KVSTATUS KVFolioSession::Init(int initPlatform) {
    return Initialize(KVGetAPIProgramVersion(), 0, nullptr, initPlatform, nullptr);
}

KVSTATUS KVFolioSession::Init(int argc, char **argv) {
    return Initialize(KVGetAPIProgramVersion(), argc, argv, 1, nullptr);
}

// The library starts before the platform, and a failed platform start calls KVTerminateAPI to
// balance it. kInitialized is set last, so a session that failed part way does not carry the flag.
KVSTATUS KVFolioSession::Initialize(uint32_t version, int argc, char **argv, int initPlatform,
                                    const char *iniPath) {
    if (IsInitialized())
        return KVReturnError(KVERR_SESSION_ALREADY_INITIALIZED);
    KVSTATUS status = KVInitializeAPI(version);
    if (status != KVNOERROR)
        return KVReturnError(status);

    if (initPlatform) {
        STATUS platformStatus;
        if (iniPath != nullptr) {
            try {
                KVAssert(argc == 0 && argv == 0, "argc == 0 && argv == 0", "sources/session", 3760);
            } catch (KVSTATUS) {
                KVTerminateAPI();
                throw;
            }
            platformStatus = FolioInitIni(iniPath);
        } else {
            platformStatus = FolioInitExtended(argc, argv);
        }
        status = KVMakeKVSTATUS(platformStatus);
        if (status != KVNOERROR) {
            KVTerminateAPI();
            return KVReturnError(status);
        }
        // Remembered so that Term stops the platform just when this session started it; with
        // initPlatform 0, FolioTerm is not called.
        stateFlags_ |= kStartedPlatform;
    }

    if (portName_.GetBody() == nullptr)
        portName_ = "";
    stateFlags_ |= kInitialized;
    return KVNOERROR;
}

// Needs a platform that is already started. It does not call KVInitializeAPI, which is why
// TermThread does not call KVTerminateAPI.
KVSTATUS KVFolioSession::InitThread() {
    if (IsInitialized())
        return KVReturnError(KVERR_SESSION_ALREADY_INITIALIZED);
    if (!KVIsFolioInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    STATUS platformStatus = FolioInitThread();
    if (platformStatus != 0)
        return KVReturnError(KVMakeKVSTATUS(platformStatus));
    stateFlags_ |= kThreadInitialized;
    return KVNOERROR;
}

KVSTATUS KVFolioSession::Term(int reportLeaks) {
    if (!(stateFlags_ & kInitialized))
        return KVERR_SESSION_NOT_INITIALIZED;

    KVSTATUS result;
    try {
        // Link targets and objects go while the library and platform still run. A status thrown
        // here leaves kInitialized set, so Term can be called again.
        ForgetLinkTargets();
        objects_.DeleteAllObjects();
        stateFlags_ &= static_cast<uint16_t>(~kInitialized);
        if (serverAddin_ != nullptr) {
            serverAddin_->Close();
            serverAddin_ = nullptr;
        }
        portName_.DeleteBody();
        result = KVTerminateAPI();
        if (stateFlags_ & kStartedPlatform) {
            FolioTerm();
            KVGlobalData[6] = 1;
        }
        ForgetCaches();
        dbOpenFlags_ = 0;
        mailProgram_ = kMailProgramUnknown;
        parserErrorHandler_ = nullptr;
        stateFlags_ &= static_cast<uint16_t>(~kStartedPlatform);
        StopBeingCurrent();
    } catch (KVSTATUS thrown) {
        return thrown;
    }
    // A leak warning counts as success unless the caller asked for it.
    if (result == KVWARN_MEMORY_LEAK && !reportLeaks)
        return KVNOERROR;
    return result;
}

KVSTATUS KVFolioSession::TermThread() {
    if (!(stateFlags_ & kThreadInitialized))
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    ForgetLinkTargets();
    objects_.DeleteAllObjects();
    stateFlags_ &= static_cast<uint16_t>(~kThreadInitialized);
    FolioTermThread();
    KVSetSession(nullptr);
    return KVNOERROR;
}

KVSTATUS KVFolioSession::AddObjectToList(KVFolioClass *obj) {
    return objects_.AddObject(obj);
}

void KVFolioSession::SetThrowAllErrors(int on) {
    throwAll_ = on != 0;
    throwAllSequence_ = KVGetThrowAllErrorsSequence();
}

// The newer setting wins. If SetThrowAllErrors(1) stored sequence 4, the answer stays 1 while the
// global sequence is 4; once that reads 5, the global flag replaces the session's own and 5 is
// stored.
int KVFolioSession::GetThrowAllErrors() {
    uint32_t sequence = 0;
    int global = KVGetThrowAllErrorsFlagAndSequence(&sequence);
    if (sequence != throwAllSequence_) {
        throwAll_ = static_cast<uint32_t>(global);
        throwAllSequence_ = sequence;
    }
    return static_cast<int>(throwAll_);
}

void KVFolioSession::ThrowUnlessInitialized() const {
    if (!IsInitialized())
        throw KVSTATUS(KVERR_SESSION_NOT_INITIALIZED);
}

KVRTPARSERERRORHANDLER KVFolioSession::GetRTParserErrorHandler() const {
    ThrowUnlessInitialized();
    return parserErrorHandler_;
}

KVRTPARSERERRORHANDLER KVFolioSession::SetRTParserErrorHandler(KVRTPARSERERRORHANDLER handler) {
    ThrowUnlessInitialized();
    KVRTPARSERERRORHANDLER previous = parserErrorHandler_;
    parserErrorHandler_ = handler;
    return previous;
}

// Run by both Term and the destructor; the null left behind makes a second delete[] harmless.
void KVFolioSession::ForgetCaches() {
    delete[] dataDirectory_;
    dataDirectory_ = nullptr;
}

// The current session is a per-thread value, so this clears it for the calling thread alone and
// leaves another session that has since become current in place.
void KVFolioSession::StopBeingCurrent() const {
    if (KVGetTLSValue() == this)
        KVSetSession(nullptr);
}
