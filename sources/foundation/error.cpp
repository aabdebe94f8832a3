// Statuses: the throw-all-errors rule (global, per session), assertions and
// the texts of statuses (the library's message table and the platform's own
// texts).
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "folio/nls.h"
#include "folio/os.h"
#include "folio/status.h"
#include "kvapi/foundation/internal/mutex.h"
#include "kvapi/foundation/internal/statusdetail.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvsession.h"

namespace {

// Texts indexed by the low 16 bits of a library status; entry 0 is empty.
const char *const kMessageTable[] = {
#include "kvapi/foundation/kvmsgtab.inc"
};
constexpr uint32_t kMessageCount = sizeof(kMessageTable) / sizeof(kMessageTable[0]);
static_assert(kMessageCount == 340, "the message table has 340 entries");

// The global throw-all setting. The flag and sequence are changed only under
// the throw-all mutex; single reads without it are allowed, hence atomics.
std::atomic<uint32_t> throwAllFlag{0};
std::atomic<uint32_t> throwAllSequence{0};
KVMutex *throwAllMutex = nullptr; // created by KVErrorInit, destroyed by KVErrorTerm
bool throwAllMutexExists = false;

// Text of the last failed assertion in the process; empty until one fails.
char assertionText[512];
std::mutex assertionTextGuard;

constexpr uint32_t kPlatformTextRoom = 2048;
const char kNoMessageText[] = "(no error message available)";

KVMutex &ThrowAllMutex() {
    if (!throwAllMutexExists) {
        KVSTATUS status = KVErrorInit();
        if (status != KVNOERROR)
            throw KVSTATUS(status);
    }
    return *throwAllMutex;
}

// The table text of a library status, the assertion text for a failed
// assertion, or null; the high 16 bits are not examined.
const char *LookupMessage(KVSTATUS s, char *assertionCopy, size_t copySize) {
    if (s == KVERR_ASSERT_FAILED) {
        std::lock_guard<std::mutex> guard(assertionTextGuard);
        if (assertionText[0] != '\0') {
            std::snprintf(assertionCopy, copySize, "%s", assertionText);
            return assertionCopy;
        }
    }
    uint32_t index = s & 0xFFFFu;
    return index < kMessageCount ? kMessageTable[index] : nullptr;
}

// Copies at most size - 1 bytes of text into buffer and terminates it.
void CopyCut(char *buffer, uint32_t size, const char *text) {
    size_t length = std::strlen(text);
    if (length > size - 1)
        length = size - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// Appends platform text, converted to native text, to the native text of
// buffer (size bytes in all), as much of it as fits whole characters, and
// terminates it; answers the new length.
uint32_t AppendPlatformText(char *buffer, uint32_t size, const char *text, size_t length) {
    uint32_t used = static_cast<uint32_t>(std::strlen(buffer));
    // Leave room for the terminator the conversion may not write.
    if (length != 0 && used + 1 < size)
        used += OSTranslate(OS_TRANSLATE_OMBCS_TO_NATIVE, text, static_cast<WORD>(length), buffer + used,
                            static_cast<WORD>(size - 1 - used));
    buffer[used] = '\0';
    return used;
}

// The detail this thread's library kept for a status (KVKeepPlatformDetail).
struct KeptDetail {
    STATUS status = 0;
    std::string text;
};
thread_local KeptDetail keptDetail;

// The platform's detail of this thread's latest failure with status s (the
// file or setting at fault), or the one the library kept for it, "" when it
// has none, after ": ".
std::string PlatformDetail(KVSTATUS s) {
    char detail[kPlatformTextRoom];
    WORD length = OSGetStatusDetail(static_cast<STATUS>(s & STS_MASK), detail, sizeof detail);
    if (length != 0)
        return ": " + std::string(detail, length);
    if (keptDetail.status != 0 && keptDetail.status == (s & STS_MASK))
        return ": " + keptDetail.text;
    return std::string();
}

} // namespace

void KVKeepPlatformDetail(KVSTATUS s) {
    keptDetail.status = 0;
    keptDetail.text.clear();
    if (s == KVNOERROR || !KVIsSTATUS(s))
        return;
    char detail[kPlatformTextRoom];
    WORD length = OSGetStatusDetail(static_cast<STATUS>(s & STS_MASK), detail, sizeof detail);
    if (length == 0)
        return;
    try {
        keptDetail.text.assign(detail, length);
        keptDetail.status = static_cast<STATUS>(s & STS_MASK);
    } catch (const std::bad_alloc &) {
        keptDetail.text.clear(); // the status then reads with its plain text
    }
}

KVSTATUS KVErrorInit() {
    if (throwAllMutexExists)
        return KVNOERROR;
    // The constructor's own failure (KVERR_CANNOT_CREATE_MUTEX) is thrown.
    KVMutex *mutex = new (std::nothrow) KVMutex();
    if (mutex == nullptr)
        return KVERR_NO_MEMORY;
    throwAllMutex = mutex;
    throwAllMutexExists = true;
    return KVNOERROR;
}

void KVErrorTerm() {
    if (!throwAllMutexExists)
        return;
    delete throwAllMutex;
    throwAllMutex = nullptr;
    throwAllMutexExists = false;
}

KVSTATUS KVReturnError(KVSTATUS s) {
    if (KVIsError(s) && KVGetThrowAllErrorsThread())
        throw KVSTATUS(s);
    return s;
}

void KVSetThrowAllErrorsGlobal(int on) {
    KVMutexLock lock(ThrowAllMutex());
    throwAllFlag.store(on != 0, std::memory_order_relaxed);
    throwAllSequence.fetch_add(1, std::memory_order_relaxed);
}

int KVGetThrowAllErrorsGlobal() {
    return static_cast<int>(throwAllFlag.load(std::memory_order_relaxed));
}

uint32_t KVGetThrowAllErrorsSequence() {
    return throwAllSequence.load(std::memory_order_relaxed);
}

int KVGetThrowAllErrorsFlagAndSequence(uint32_t *sequence) {
    KVAssert(sequence != nullptr, "sequence", "sources/error", 538);
    KVMutexLock lock(ThrowAllMutex());
    *sequence = throwAllSequence.load(std::memory_order_relaxed);
    return static_cast<int>(throwAllFlag.load(std::memory_order_relaxed));
}

void KVSetThrowAllErrorsThread(int on) {
    if (KVFolioSession *session = KVGetSession())
        session->SetThrowAllErrors(on);
    else
        KVSetThrowAllErrorsGlobal(on);
}

int KVGetThrowAllErrorsThread() {
    if (KVFolioSession *session = KVGetSession())
        return session->GetThrowAllErrors();
    return KVGetThrowAllErrorsGlobal();
}

void KVSetThrowAllErrors(int on) {
    KVSetThrowAllErrorsThread(on);
}

int KVGetThrowAllErrors() {
    return KVGetThrowAllErrorsThread();
}

void KVAssert(int condition, const char *expression, const char *file, int line) {
    if (condition)
        return;
    {
        std::lock_guard<std::mutex> guard(assertionTextGuard);
        std::snprintf(assertionText, sizeof assertionText,
                      "Assertion failed in file %s at line %u.\n\nExpression: %s\n\n", file ? file : "",
                      static_cast<unsigned>(line), expression ? expression : "");
    }
    throw KVSTATUS(KVERR_ASSERT_FAILED);
}

uint32_t KVGetErrorMessageText(KVSTATUS s, char *buffer, uint32_t size, int) {
    if (buffer == nullptr)
        throw KVSTATUS(KVERR_NULL_POINTER_PARAMETER);
    if (size == 0 || size > 65535)
        throw KVSTATUS(KVERR_PARAMETER_OUT_OF_RANGE);

    const KVSTATUS original = s;
    buffer[0] = '\0';
    if (s == KVNOERROR)
        return 0;

    // What the platform can add to its status: the file or setting at fault
    // (a start that failed, a database that is not there). Such a status
    // reads with its text even after the failed start stopped the library.
    std::string detail;
    if (KVIsSTATUS(s)) {
        detail = PlatformDetail(s);
        if ((s & STS_MASK) == ERR_NO_INI_FILE) {
            s = KVERR_NO_FOLIO_INI;
        } else {
            if (KVIsFolioInitialized() || !detail.empty()) {
                char platformText[kPlatformTextRoom];
                WORD length = OSLoadString(0, static_cast<STATUS>(s & STS_MASK), platformText,
                                           static_cast<WORD>(sizeof platformText));
                if (length != 0) {
                    std::string text = std::string(platformText, length) + detail;
                    uint32_t converted = AppendPlatformText(buffer, size, text.data(), text.size());
                    if (converted != 0)
                        return converted;
                }
            }
            s = KVERR_NO_ERROR_MESSAGE;
        }
    }

    char assertionCopy[sizeof assertionText];
    const char *text = LookupMessage(s, assertionCopy, sizeof assertionCopy);
    if (text == nullptr || text[0] == '\0')
        text = kMessageTable[KVERR_NO_ERROR_MESSAGE & 0xFFFFu];
    CopyCut(buffer, size, text);
    if (s == KVERR_NO_FOLIO_INI && !detail.empty())
        return AppendPlatformText(buffer, size, detail.data(), detail.size());

    if (std::strcmp(buffer, kNoMessageText) == 0) {
        char numbered[64];
        std::snprintf(numbered, sizeof numbered, "Error code 0x%X %s", static_cast<unsigned>(original),
                      kNoMessageText);
        CopyCut(buffer, size, numbered);
    }
    return static_cast<uint32_t>(std::strlen(buffer));
}
