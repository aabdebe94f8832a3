// What every part of the library shares: the status type and its tests, the
// throw-all-errors rule, assertions, the private object heap, and the root
// classes every library object derives from (KVFolioClass), the
// reference-counted body (KVBody) and the handle over a body (KVSmartPtr).
//
// Thread rule: one KVFolioSession per thread; objects, bodies and handles
// belong to the thread of their session and are never shared. Only the heap
// list and the global throw-all setting are locked.
//
// The library throws nothing but a bare KVSTATUS (uint32_t): catch it as
// `catch (KVSTATUS s)`.
#ifndef KVCOMMON_H
#define KVCOMMON_H

#include <cstddef>
#include <cstdint>

#include "kvapi/foundation/kvclassid.h"
#include "kvapi/foundation/kverrors.h"

class KVFolioSession;
class KVFolioClass;
class KVBody;
class KVElement;
class KVObjectList;

// Version of the library interface; compiled into every calling program.
constexpr uint32_t KVAPIVERSION = 240;
constexpr uint32_t KVGLOBALDATAID = 91283;
#define KVAPIVERSIONTEXT "libkvapi 2.4.0"

// Library internal (not for programs): the library's state record. Word 4 holds a pointer (the newest heap block), so
// every word is pointer-sized.
//   0 last add-in status-line ID, 1 heap sweep running, 2 init count,
//   3 KVGLOBALDATAID once initialized, 4 newest heap block,
//   5 error-exit flag, 6 platform terminated by Term.
extern "C" uintptr_t KVGlobalData[7];

// --- Status tests -----------------------------------------------------------

inline KVSTATUS KVMakeKVSTATUS(uint16_t s) {
    return s;
}
inline int KVIsSTATUS(KVSTATUS s) {
    return (s & 0xFFFF0000u) == 0 && (s & 0xFFFFu) != 0;
}
inline uint16_t KVGetKVSTATUSFlags(KVSTATUS s) {
    return static_cast<uint16_t>((s >> 16) & 0xF000u);
}
inline int KVIsError(KVSTATUS s) {
    return KVGetKVSTATUSFlags(s) == 0xC000u || KVIsSTATUS(s);
}

// Returns s, or throws it when it is an error and throw-all-errors is in
// force for the calling thread.
KVSTATUS KVReturnError(KVSTATUS s);

void KVSetThrowAllErrorsGlobal(int on);
int KVGetThrowAllErrorsGlobal();
uint32_t KVGetThrowAllErrorsSequence();
int KVGetThrowAllErrorsFlagAndSequence(uint32_t *sequence);
void KVSetThrowAllErrorsThread(int on);
int KVGetThrowAllErrorsThread();
void KVSetThrowAllErrors(int on);
int KVGetThrowAllErrors();

// Throws KVERR_ASSERT_FAILED (always) when condition is 0, after recording
// the file, line and expression for KVGetErrorMessageText.
void KVAssert(int condition, const char *expression, const char *file, int line);

// Writes the text of status s into buffer (at most size - 1 characters and a
// NUL) and returns its length.
uint32_t KVGetErrorMessageText(KVSTATUS s, char *buffer, uint32_t size, int ignored = 0);

KVSTATUS KVErrorInit();
void KVErrorTerm();
[[noreturn]] void KVErrorExit(KVSTATUS status);

// --- Library start and stop ----------------------------------------------------

KVSTATUS KVInitializeAPI(uint32_t version);
KVSTATUS KVTerminateAPI();
int KVIsFolioInitialized();
int AreGlobalsInitialized();
void InitializeGlobals();

KVSTATUS KVTLSInit();
void KVTLSTerm();
void *KVGetTLSValue();
int KVSetTLSValue(const void *value);
KVFolioSession *KVGetSession();
int KVSetSession(const KVFolioSession *session);

uint32_t KVGetAPILibraryVersion();
inline uint32_t KVGetAPIProgramVersion() {
    return KVAPIVERSION;
}
inline const char *KVGetAPIProgramVersionString() {
    return KVAPIVERSIONTEXT;
}
const char *KVGetAPILibraryVersionText(int ignored = 0);

// --- Private heap ----------------------------------------------------------------

// Allocates a block of the library heap; behind KVFolioClass's operator new.
// Every block must come to hold a library object: the final sweep deletes
// what is left as KVFolioClass objects. Throws KVERR_NO_MEMORY, or
// KVERR_CANNOT_ALLOC_WHILE_DELETING during the sweep.
void *KVNew(size_t size);
// Frees a block made by KVNew (null does nothing); anything else, including
// a block already freed, throws KVERR_NOT_KVNEW_BLOCK without being touched.
void KVDelete(void *p);
// The final sweep (run by KVTerminateAPI): deletes every object left on the
// heap, newest first, and answers how many it met.
uint32_t KVDeleteAllObjects();
// 1 exactly for the objects of live KVNew blocks.
int KVIsObjectOnHeap(const KVFolioClass *object);
KVSTATUS KVMemoryInit();
KVSTATUS KVMemoryTerm();
KVSTATUS KVOSMemAlloc(uint16_t type, uint32_t size, uint32_t *handle);
uint32_t KVDebugMemoryGetAllocatedBlockCount();
// Bytes of freed blocks the heap keeps for reuse (held from the C heap).
size_t KVDebugMemoryGetKeptBytes();
void *KVDebugMemoryGetLastBlockPointer();
// Deletes the object unless it is a body still held by handles.
void DelObj(KVFolioClass *object);
// How owners let go of an object at a sweep or when they empty their list: a
// body still held by handles is closed (IncRef, Close, DecRef) and left to
// them, unless that took its last count; anything else is deleted. Returns
// 1 when the object stays alive. A status thrown by Close passes on, with
// the body's count restored.
int KVCloseOrDeleteObject(KVFolioClass *object);

// --- Class identifiers ------------------------------------------------------------

int KVIsClassID(KVCLASSID id);
const char *KVGetClassName(KVCLASSID id, int ignored = 0);
void KVSetLocalUpdate(int on);
int KVGetLocalUpdate();

// The signature of the Composite Data record at record (long, word or byte
// header form) and, in *length when given, the record's total length.
uint16_t KVGetCDSignatureAndLength(char *record, uint32_t *length);

// --- Root classes ---------------------------------------------------------------------

// Root of every library object. Objects made with `new` live on the private
// heap; an object list that holds the object points back at it through
// element.
class KVFolioClass {
public:
    KVFolioClass() = default;
    explicit KVFolioClass(const KVFolioSession *session) : session_(session) {}
    KVFolioClass(const KVFolioClass &other) : session_(other.session_) {}
    KVFolioClass &operator=(const KVFolioClass &other) {
        session_ = other.session_;
        return *this;
    }
    virtual ~KVFolioClass();

    virtual KVSTATUS Close() { return KVNOERROR; }
    virtual KVCLASSID GetClassID() const = 0;
    virtual const char *GetClassName() const { return KVGetClassName(GetClassID(), 0); }
    virtual const KVFolioSession *GetSession() const { return session_; }
    virtual int IsBody() const { return 0; }
    virtual int IsOnHeap() const { return KVIsObjectOnHeap(this); }

    void SetSession(const KVFolioSession *session) { session_ = session; }
    KVElement *GetElement() const { return element_; }
    void SetElement(KVElement *element) { element_ = element; }

    static void *operator new(size_t size) { return KVNew(size); }
    static void operator delete(void *p) { KVDelete(p); }

private:
    KVElement *element_ = nullptr;            // list element holding this object, or null
    const KVFolioSession *session_ = nullptr; // session the object belongs to
};

// A body shared by the handles that point at it; the last handle to let go
// deletes it.
class KVBody : public KVFolioClass {
public:
    KVBody() = default;
    explicit KVBody(const KVFolioSession *session) : KVFolioClass(session) {}
    KVBody(const KVBody &other) : KVFolioClass(other) {}
    KVBody &operator=(const KVBody &other) {
        KVFolioClass::operator=(other);
        return *this;
    }

    int IsBody() const override { return 1; }
    uint32_t IncRef() { return ++refCount_; }
    uint32_t DecRef();
    uint32_t GetRefCount() const { return refCount_; }

private:
    uint32_t refCount_ = 0; // number of handles sharing this body
};

// Handle over one body. Copying shares the body; a handle without a body
// answers KVERR_OBJECT_NOT_INITIALIZED from every operation (see
// KVSmartPtr::CheckBody).
class KVSmartPtr {
public:
    KVSmartPtr() = default;
    explicit KVSmartPtr(KVBody *body);
    KVSmartPtr(const KVSmartPtr &other);
    ~KVSmartPtr() { DeleteBody(); }

    KVSmartPtr &operator=(const KVSmartPtr &other);
    KVSmartPtr &operator=(KVBody *body);

    virtual void DeleteBody();
    virtual KVCLASSID GetClassID() const = 0;
    virtual const char *GetClassName() const { return KVGetClassName(GetClassID(), 0); }
    virtual const KVFolioSession *GetSession() const { return body_ ? body_->GetSession() : nullptr; }
    virtual int IsNull() const { return body_ == nullptr; }

    KVBody *GetBody() const { return body_; }

protected:
    // Throws KVERR_OBJECT_NOT_INITIALIZED when the handle has no body; used
    // by value-returning operations.
    void CheckBody() const;
    // KVReturnError(KVERR_OBJECT_NOT_INITIALIZED) when the handle has no
    // body, else 0; used by status-returning operations.
    KVSTATUS CheckBodyStatus() const;
    // Copy on write: when the body is shared, replace it with a private copy
    // made by clone (which copy-constructs the body on the heap).
    template <class Body> Body *PrepareToModify() {
        Body *body = static_cast<Body *>(body_);
        if (body && body->GetRefCount() > 1) {
            Body *copy = new Body(*body);
            *this = copy;
            body = copy;
        }
        return body;
    }

    KVBody *body_ = nullptr;
};

#endif
