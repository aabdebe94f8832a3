// KVFolioSession: a program's session with the library, one per thread. The
// first thread's session starts the library (and usually the platform) with
// Init and stops it with Term; each further thread makes its own session and
// calls InitThread and TermThread on it. The session lists the objects it
// hands out (database and message-queue bodies, objects given to
// AddObjectToList) and deletes or closes them at Term or TermThread.
//
// A session is made with its own operator new from ordinary process memory,
// never from the library heap, so it is never in an object list and the final
// heap sweep never meets it. Constructing a session makes it the current
// session of the constructing thread (KVGetSession); destroying it, or Term,
// clears that when it still names this session.
//
// Thread rule: a session is used only by the thread that created it.
#ifndef KVSESSION_H
#define KVSESSION_H

#include <cstddef>
#include <cstdint>

#include "kvcommon.h"
#include "kvstring.h"
#include "objlist.h"

struct KVRTPARSERERRORDATA;

// Called by the rich-text parser when a record cannot be read: 0 keeps the
// tree read so far, any other value is the status the load ends with.
typedef uint32_t (*KVRTPARSERERRORHANDLER)(const KVRTPARSERERRORDATA &data);

class KVFolioSession : public KVFolioClass {
public:
    // Takes the global throw-all setting, then becomes the current session of
    // this thread (throws KVERR_CANNOT_GET_TLS when no thread key can be had).
    KVFolioSession();
    // Term(0) when started by Init, else TermThread when started by
    // InitThread; results are dropped.
    ~KVFolioSession() override;
    KVFolioSession(const KVFolioSession &) = delete;
    KVFolioSession &operator=(const KVFolioSession &) = delete;

    // Ordinary process memory; KVERR_NO_MEMORY is thrown when none is left.
    static void *operator new(size_t size);
    static void operator delete(void *p);

    KVCLASSID GetClassID() const override { return KVCLASSID_FolioSession; }

    // Starts the library; with initPlatform 0 the platform (already running
    // this program) is left alone.
    KVSTATUS Init(int initPlatform);
    // Starts the library and the platform with the program's arguments.
    KVSTATUS Init(int argc, char **argv);
    // Per-thread start, once some session has started the library.
    KVSTATUS InitThread();
    // Deletes every listed object, stops the library and, when this session
    // started it, the platform. With reportLeaks 0 the leak warning
    // KVWARN_MEMORY_LEAK is answered as 0. KVERR_SESSION_NOT_INITIALIZED is
    // returned (never thrown) for a session not started by Init.
    KVSTATUS Term(int reportLeaks);
    KVSTATUS TermThread();
    int IsInitialized() const { return (stateFlags_ & (kInitialized | kThreadInitialized)) != 0; }
    int IsThreadInitialized() const { return (stateFlags_ & kThreadInitialized) != 0; }

    // Lists obj so that Term or TermThread deletes it at the latest.
    KVSTATUS AddObjectToList(KVFolioClass *obj);

    // The session's own throw-all setting; it holds until the next change of
    // the global setting, which the session then follows.
    void SetThrowAllErrors(int on);
    int GetThrowAllErrors();

    // Both throw KVERR_SESSION_NOT_INITIALIZED before Init or InitThread.
    KVRTPARSERERRORHANDLER GetRTParserErrorHandler() const;
    // Installs handler (null removes it) and returns the one it replaces.
    KVRTPARSERERRORHANDLER SetRTParserErrorHandler(KVRTPARSERERRORHANDLER handler);

private:
    friend struct KVFolioSessionTestAccess;

    enum : uint16_t {
        kInitialized = 0x0001,       // by Init
        kThreadInitialized = 0x0002, // by InitThread
        kStartedPlatform = 0x0004,   // this session started the platform and stops it in Term
    };
    static constexpr uint32_t kMailProgramUnknown = 9999;

    KVSTATUS Initialize(uint32_t version, int argc, char **argv, int initPlatform, const char *iniPath);
    void ThrowUnlessInitialized() const;
    void ForgetCaches();
    void StopBeingCurrent() const;

    uint32_t dbOpenFlags_ = 0;
    char *dataDirectory_ = nullptr; // cached data directory, OMBCS (new[]), or null
    uint16_t stateFlags_ = 0;
    uint32_t apiVersion_ = KVAPIVERSION;
    uint32_t mailProgram_ = kMailProgramUnknown;
    uint16_t platformVersion_ = 0; // 0 = not yet read
    KVString portName_;            // no body until Initialize makes it the empty string
    KVObjectList objects_;
    KVRTPARSERERRORHANDLER parserErrorHandler_ = nullptr;
    KVFolioClass *serverAddin_ = nullptr; // the attached KVServerAddin; not owned
    uint32_t throwAll_ = 0;
    uint32_t throwAllSequence_ = 0; // global sequence number when throwAll_ was last taken
    char *userName_ = nullptr;      // cached user name, OMBCS (new[]), or null
};

#endif
