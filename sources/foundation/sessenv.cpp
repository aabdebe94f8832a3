// The session's services: environment variables, the data directory and the
// current time, the user's name and name conversions, servers, network paths
// and the server console, the session's open flags and view cache size, and
// the server add-in and message queues it hands out.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "folio/console.h"
#include "folio/names.h"
#include "folio/ns.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/time.h"
#include "folio/vdb.h"
#include "kvapi/foundation/internal/names.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvmq.h"
#include "kvapi/foundation/kvsaddin.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/foundation/number.h"

// Wraps the platform's environment, name, server and console calls for the session, turning
// platform statuses into KVSTATUS values and platform text into strings. A method with a status
// result reports an unstarted session through KVReturnError; one that returns a value throws
// instead. Text goes to the platform as NUL-terminated strings, so the environment setters and the
// path builder first refuse text with an embedded NUL. The data directory and the local build
// version are kept after the first successful read. Message queue bodies are listed in objects_,
// whereas the server add-in is just pointed at.
bool KVNameHoldsBadByte(const KVString &text, bool lineBreaks) {
    const char *bytes = text.GetBuf();
    // strlen stops at the first NUL: four bytes holding "ab", NUL and "c" measure 2 against a
    // length of 4. The platform would see "ab" alone, a different name from the one given.
    if (std::strlen(bytes) != text.GetBufLength())
        return true;
    return lineBreaks && std::strpbrk(bytes, "\r\n") != nullptr;
}

namespace {

const char kSourceName[] = "sources/session";
const char kViewCacheVariable[] = "$KVOBJAPI_MAX_CACHE_ENTRIES";

// Room for a platform name or ini value, NUL included.
constexpr WORD kNameRoom = 256;

// An OMBCS text of the platform as a string.
KVString FromPlatform(const char *text) {
    return KVString(reinterpret_cast<const int *>(text));
}

// A NUL-terminated copy (new[]) of text; KVERR_NO_MEMORY is thrown.
char *CopyText(const char *text, size_t length) {
    // The nothrow form lets a shortage of memory surface as a KVSTATUS, which callers catch,
    // instead of std::bad_alloc.
    char *copy = new (std::nothrow) char[length + 1];
    if (copy == nullptr)
        throw KVSTATUS(KVERR_NO_MEMORY);
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// A memory block the platform handed over: locked while this object lives,
// then freed.
class HandedBlock {
public:
    // A zero handle is not locked and gives null data, so users of the block need to test Data()
    // alone.
    explicit HandedBlock(DHANDLE handle)
        : handle_(handle), data_(handle != 0 ? static_cast<const uint8_t *>(OSLockObject(handle)) : nullptr) {
    }
    // Unlocking has to precede the free. A block whose lock gave null is still freed, since the
    // handle was handed over all the same.
    ~HandedBlock() {
        if (data_ != nullptr)
            OSUnlockObject(handle_);
        if (handle_ != 0)
            OSMemFree(handle_);
    }
    HandedBlock(const HandedBlock &) = delete;
    HandedBlock &operator=(const HandedBlock &) = delete;

    // The block's bytes; null when there are none.
    const uint8_t *Data() const { return data_; }

private:
    DHANDLE handle_;
    const uint8_t *data_;
};

// The canonical form of a server name into area (kNameRoom bytes, left
// empty when the platform cannot convert it); the platform's status.
STATUS CanonicalServerName(const KVString &server, char *area) {
    area[0] = '\0';
    return DNCanonicalize(0, nullptr, server.GetTextPtr(), area, kNameRoom, nullptr);
}

// The platform build version read from the database (or directory) at
// path; the first failing call's status.
STATUS ReadBuildVersion(const char *path, uint16_t *version) {
    DBHANDLE database = 0;
    STATUS status = VDBDbOpen(path, &database);
    if (status != NOERROR)
        return status;
    WORD build = 0;
    status = VDBDbGetBuildVersion(database, &build);
    // Closed even when the version could not be read, so the handle is not lost. The close status
    // counts only when the read succeeded, which keeps the first failure.
    STATUS closed = VDBDbClose(database);
    if (status == NOERROR)
        status = closed;
    *version = build;
    return status;
}

// The low 32 bits of value truncated towards zero (0 for values that are no
// number at all).
uint32_t LowWordOfInteger(double value) {
    // Infinities and NaN must be gone before the arithmetic: fmod would give NaN for them, and
    // converting that to an integer is undefined.
    if (!std::isfinite(value))
        return 0;
    const double kWord = 4294967296.0;
    // Reducing first keeps the final cast in range. 4294967301.7 truncates to 4294967301 and
    // leaves 5; -1.5 truncates to -1, which fmod leaves at -1 because the result takes the
    // dividend's sign, and adding the word gives 4294967295.
    double low = std::fmod(std::trunc(value), kWord);
    if (low < 0)
        low += kWord;
    return static_cast<uint32_t>(low);
}

} // namespace

// --- Environment ---------------------------------------------------------------

KVString KVFolioSession::GetEnvironmentString(const KVString &name) {
    ThrowUnlessInitialized();
    // One byte more than the length passed below, for the terminating NUL.
    char value[MAXENVVALUE + 1];
    // An unanswered name gives a null string rather than an error; GetViewFolderCacheSize relies
    // on that to fall back to its default.
    if (!OSGetEnvironmentString(name.GetTextPtr(), value, MAXENVVALUE))
        return KVString();
    return FromPlatform(value);
}

int32_t KVFolioSession::GetEnvironmentValue(const KVString &name) {
    ThrowUnlessInitialized();
    return OSGetEnvironmentLong(name.GetTextPtr());
}

KVSTATUS KVFolioSession::SetEnvironmentString(const KVString &name, const KVString &value) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    // value is checked for an embedded NUL but, unlike name, may be null.
    if (KVNameHoldsBadByte(name, false) || KVNameHoldsBadByte(value, false))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Success passes through KVReturnError as well, so there is no separate branch for it.
    return KVReturnError(KVMakeKVSTATUS(OSSetEnvironmentVariable(name.GetTextPtr(), value.GetTextPtr())));
}

KVSTATUS KVFolioSession::SetEnvironmentValue(const KVString &name, int32_t value) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (KVNameHoldsBadByte(name, false))
        return KVReturnError(KVERR_INVALID_PARAMETER);
    return KVReturnError(KVMakeKVSTATUS(OSSetEnvironmentInt(name.GetTextPtr(), value)));
}

KVString KVFolioSession::GetDataDirectory() {
    ThrowUnlessInitialized();
    // Only an answer with a length is kept, so an empty one is asked for again on the next call.
    // Once a copy exists, later calls do not consult the platform.
    if (dataDirectory_ == nullptr) {
        char directory[MAXPATH];
        WORD length = OSGetDataDirectory(directory);
        if (length != 0)
            dataDirectory_ = CopyText(directory, length);
    }
    return dataDirectory_ ? FromPlatform(dataDirectory_) : KVString();
}

KVDatetime KVFolioSession::GetCurrentDatetime() {
    ThrowUnlessInitialized();
    TIMEDATE now;
    OSCurrentTIMEDATE(&now);
    return KVDatetime(now);
}

// --- Identity and names ---------------------------------------------------------

// Asked of the platform on every call: the identity is the ini's, and a
// program that names another ID file (KeyFileName) or user name signs, seals
// and writes "$UpdatedBy" as that one from then on, so a name kept from an
// earlier call would be somebody else's. The platform keeps the ID file's
// name itself, so the question is cheap.
KVString KVFolioSession::GetUserNameText() {
    ThrowUnlessInitialized();
    char name[MAXUSERNAME];
    name[0] = '\0';
    if (SECKFMGetUserName(name) != NOERROR)
        return KVString();
    return FromPlatform(name);
}

KVString KVFolioSession::GetUserName() {
    return GetUserNameText();
}

// Common path of AbbreviateName and CanonicalizeName: the two platform functions share a
// signature, so the caller passes the one to run as convert. out is written on success only.
KVSTATUS KVFolioSession::ConvertName(NameConverter convert, const KVString &name, KVString *out) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (name.IsNull())
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (out == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    char result[kNameRoom];
    result[0] = '\0';
    STATUS status = convert(0, nullptr, name.GetTextPtr(), result, kNameRoom, nullptr);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    *out = FromPlatform(result);
    return KVNOERROR;
}

KVSTATUS KVFolioSession::AbbreviateName(const KVString &name, KVString *out) {
    return ConvertName(DNAbbreviate, name, out);
}

KVSTATUS KVFolioSession::CanonicalizeName(const KVString &name, KVString *out) {
    return ConvertName(DNCanonicalize, name, out);
}

// --- Servers ----------------------------------------------------------------------

KVSTATUS KVFolioSession::GetServerNames(KVText *out) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (out == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    DHANDLE list = 0;
    STATUS status = NSGetServerList(portName_.IsNull() ? nullptr : portName_.GetTextPtr(), &list);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));

    // Takes over the list, so it is unlocked and freed on each way out below, a throw included.
    HandedBlock block(list);
    const uint8_t *text = block.Data();
    // A text list without type word: count N, N lengths, then the texts.
    uint32_t size = 0;
    if (text != nullptr) {
        uint16_t count, length;
        std::memcpy(&count, text, sizeof count);
        // The count word and N length words come first. Two names of 3 and 5 bytes give 2 * 3 = 6,
        // and the loop adds 8 for a size of 14. The sum is held in 32 bits because the lengths
        // together can exceed 16.
        size = 2u * (count + 1u);
        for (uint16_t i = 0; i < count; ++i) {
            std::memcpy(&length, text + 2u * (i + 1u), sizeof length);
            size += length;
        }
    }
    // A size past what the body takes is refused by it, never cut.
    KVTextBody *body = new KVTextBody(const_cast<uint8_t *>(text), TYPE_TEXT_LIST,
                                      static_cast<uint16_t>(std::min<uint32_t>(size, 0xFFFF)));
    out->Assign(nullptr, body);
    return KVNOERROR;
}

// A null name throws. A name that cannot be made canonical and a server that does not answer both
// give 0, so 0 does not tell a bad name from a silent server.
int KVFolioSession::IsServerAvailable(const KVString &server) {
    ThrowUnlessInitialized();
    if (server.IsNull())
        throw KVSTATUS(KVERR_INVALID_PARAMETER);
    char canonical[kNameRoom];
    if (CanonicalServerName(server, canonical) != NOERROR)
        return 0;
    return NSPingServer(canonical, nullptr, nullptr) == NOERROR ? 1 : 0;
}

KVSTATUS KVFolioSession::GetFolioVersion(uint16_t *version, const KVString &server) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (version == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    int local = server.IsNull();
    // Zero in platformVersion_ means not read yet. Only this machine's version is kept; a server's
    // is read anew on each call, since it may differ from server to server.
    if (local && platformVersion_ != 0) {
        *version = platformVersion_;
        return KVNOERROR;
    }
    char path[MAXPATH];
    path[0] = '\0';
    STATUS status;
    if (local) {
        // Held in a named string so that its text pointer stays valid during the call below.
        KVString directory = GetDataDirectory();
        status = OSPathNetConstruct(nullptr, "", directory.GetTextPtr(), path);
    } else {
        status = OSPathNetConstruct(portName_.GetTextPtr(), server.GetTextPtr(), "", path);
    }
    uint16_t build = 0;
    if (status == NOERROR)
        status = ReadBuildVersion(path, &build);
    // version and the kept value are both written after this test, so a failure changes neither
    // and the next call tries again.
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));
    *version = build;
    if (local)
        platformVersion_ = build;
    return KVNOERROR;
}

// out must have room for a full platform path; DeleteDatabase passes KVMAXPATH bytes. A null path
// is refused, while a null server means this machine, and then no port is named.
KVSTATUS KVFolioSession::ConstructNetPathname(const KVString &path, const KVString &server, char *out) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    KVAssert(out != nullptr, "buffer", kSourceName, 550);
    if (path.IsNull() || KVNameHoldsBadByte(path, false) || KVNameHoldsBadByte(server, false))
        return KVReturnError(KVERR_INVALID_DATABASE_NAME);
    const char *port = server.IsNull() ? nullptr : portName_.GetTextPtr();
    // The platform's status is returned without KVReturnError, which leaves raising it to the
    // caller, as DeleteDatabase does.
    return KVMakeKVSTATUS(OSPathNetConstruct(port, server.GetTextPtr(), path.GetTextPtr(), out));
}

// Sends the command under the server's canonical name and waits for the reply text. A refused
// argument leaves response alone, while a platform failure overwrites it, so no earlier reply is
// mistaken for this one.
KVSTATUS KVFolioSession::ExecuteServer(const KVString &server, const KVString &command, KVString *response) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (response == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (server.IsNull() || command.IsNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    char canonical[kNameRoom];
    DHANDLE reply = 0;
    STATUS status = CanonicalServerName(server, canonical);
    // When the name could not be made canonical nothing is sent, and that status is the one
    // reported.
    if (status == NOERROR)
        status = VDBRemoteConsole(canonical, command.GetTextPtr(), &reply);
    if (status != NOERROR) {
        *response = "";
        return KVReturnError(KVMakeKVSTATUS(status));
    }
    // text points into this locked block, so the block must outlive the conversion to a string.
    HandedBlock block(reply);
    const char *text = reinterpret_cast<const char *>(block.Data());
    *response = text != nullptr ? FromPlatform(text) : KVString();
    return KVNOERROR;
}

// --- Session settings ---------------------------------------------------------------

uint32_t KVFolioSession::GetDatabaseOpenFlags() const {
    ThrowUnlessInitialized();
    return dbOpenFlags_;
}

KVSTATUS KVFolioSession::SetDatabaseOpenFlags(uint32_t flags) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    // Zero clears the flags and skips the mask test. A nonzero value needs at least one bit of
    // KVDBOPEN_ACCEPTED_FLAGS and is then stored unmasked.
    if (flags != 0 && (flags & KVDBOPEN_ACCEPTED_FLAGS) == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    dbOpenFlags_ = flags;
    return KVNOERROR;
}

// Throws in an unstarted session through GetEnvironmentString. An unset variable gives
// KVVIEWCACHE_DEFAULT_SIZE.
uint32_t KVFolioSession::GetViewFolderCacheSize() {
    KVString value = GetEnvironmentString(kViewCacheVariable);
    if (value.IsNull())
        return KVVIEWCACHE_DEFAULT_SIZE;
    // Undoes the signed storage of SetViewFolderCacheSize: a size of 4294967295 is stored as -1,
    // and reducing -1 gives 4294967295 again.
    return LowWordOfInteger(KVNumber(value));
}

KVSTATUS KVFolioSession::SetViewFolderCacheSize(uint32_t size) {
    // Zero is replaced by the default before it is stored, so it asks for the default and not for
    // an empty cache.
    KVSTATUS status = SetEnvironmentValue(kViewCacheVariable,
                                          static_cast<int32_t>(size != 0 ? size : KVVIEWCACHE_DEFAULT_SIZE));
    // Throws even when SetEnvironmentValue merely returned its failure, so a caller who gets a
    // result at all gets KVNOERROR.
    if (status != KVNOERROR)
        throw KVSTATUS(status);
    return KVNOERROR;
}

// --- Server add-in and message queues ---------------------------------------------

KVSTATUS KVFolioSession::GetServerAddin(const KVString &taskName, const KVString &text,
                                        KVServerAddin *addin) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    // A session has one add-in at a time. This is tested before the null pointer, so a second call
    // reports the existing add-in first.
    if (serverAddin_ != nullptr)
        return KVReturnError(KVERR_ADDIN_ALREADY_INITIALIZED);
    if (addin == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // The add-in is recorded after its initialisation: if that throws, serverAddin_ stays null and
    // the call can be repeated.
    addin->ServerAddinInit(taskName, text, this);
    serverAddin_ = addin;
    return KVNOERROR;
}

// An add-in other than the recorded one is ignored, so detaching it does not cut off the one in
// use.
void KVFolioSession::DetachServerAddin(const KVServerAddin *addin) {
    if (serverAddin_ == addin)
        serverAddin_ = nullptr;
}

// Creates the queue, opens it and lists its body. A null queue is accepted: creation and opening
// still run and their status is returned, but the body is deleted instead of listed.
KVSTATUS KVFolioSession::CreateMessageQueue(const KVString &name, uint32_t quota, KVMessageQueue *queue) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    KVMessageQueueBody *body = new KVMessageQueueBody(this, name);
    KVSTATUS status;
    try {
        status = body->CreateQueue(quota);
        if (status == KVNOERROR)
            status = body->Open();
        // Listing comes last, so a body whose queue could not be created or opened does not enter
        // the session's list.
        if (status == KVNOERROR && queue != nullptr)
            status = objects_.AddObject(body);
    } catch (KVSTATUS) {
        delete body; // closes the queue when it was opened
        throw;
    }
    // Covers both a returned failure and a success with no handle to fill; in either case nobody
    // else would own the body.
    if (status != KVNOERROR || queue == nullptr) {
        delete body;
        return KVReturnError(status);
    }
    *queue = body;
    return KVNOERROR;
}

KVSTATUS KVFolioSession::CreateMessageQueue(const KVString &name, KVMessageQueue *queue) {
    return CreateMessageQueue(name, 0, queue);
}

// Unlike CreateMessageQueue, this makes and lists a body for the name without calling CreateQueue
// or Open on it, so success does not show that such a queue exists.
KVSTATUS KVFolioSession::GetMessageQueue(const KVString &name, KVMessageQueue *queue) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (queue == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVMessageQueueBody *body = new KVMessageQueueBody(this, name);
    KVSTATUS status;
    try {
        status = objects_.AddObject(body);
    } catch (KVSTATUS) {
        // Until it is listed and assigned the body belongs to this method, so it has to go before
        // the status travels on.
        delete body;
        throw;
    }
    if (status != KVNOERROR)
        delete body;
    KVAssert(status == KVNOERROR, "kvstat == 0", kSourceName, 3197);
    *queue = body;
    return KVNOERROR;
}
