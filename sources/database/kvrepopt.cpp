// The options of a replication run: the option word's fields, the port and
// the file list.
#include "kvapi/database/kvrepopt.h"

#include "kvapi/database/dbarray.h"

namespace {

// Each mask covers every bit of one choice, so a setter can clear the old choice with it before
// setting the new bits, and the rest of the option word stays untouched.
constexpr uint32_t kDirectionBits = KVREPLOPTION_RECEIVE | KVREPLOPTION_SEND;
constexpr uint32_t kFileTypeBits = KVREPLOPTION_DATABASES | KVREPLOPTION_TEMPLATES;
constexpr uint32_t kPriorityBits = KVREPLOPTION_PRIORITY_MEDIUM | KVREPLOPTION_PRIORITY_HIGH;

} // namespace

KVReplicationOptions::KVReplicationOptions(const KVReplicationOptions &other) : KVFolioClass(other) {
    CopyOpts(other);
}

KVReplicationOptions &KVReplicationOptions::operator=(const KVReplicationOptions &other) {
    if (this != &other) {
        KVFolioClass::operator=(other);
        CopyOpts(other);
    }
    return *this;
}

KVReplicationOptions::~KVReplicationOptions() = default;

// The new list is built in a local and assigned only once it is complete, so a throw leaves both
// the list and the option word of this object as they were.
void KVReplicationOptions::CopyOpts(const KVReplicationOptions &other) {
    KVText copy;
    // A list that cannot be copied is thrown: a copy never holds another list.
    if (KVSTATUS status = CopyList(other.fileList_, &copy))
        throw status;
    fileList_ = copy;
    options_ = other.options_;
}

KVSTATUS KVReplicationOptions::SetDirection(KVREPLICATIONDIRECTION direction) {
    // The enumeration has a fixed 32-bit base, so values without a name can arrive: 3 is refused
    // here, while -1 passes on to the next test and counts as "leave it as it is".
    if (direction > KVREPLICATIONDIRECTION_SEND)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (direction < 0)
        return KVNOERROR;
    const uint32_t bits = direction == KVREPLICATIONDIRECTION_RECEIVE ? KVREPLOPTION_RECEIVE
                          : direction == KVREPLICATIONDIRECTION_SEND  ? KVREPLOPTION_SEND
                                                                      : kDirectionBits;
    // With the default word 0x4447, SEND clears 0x0003, giving 0x4444, and then sets 0x0002,
    // giving 0x4446.
    options_ = (options_ & ~kDirectionBits) | bits;
    return KVNOERROR;
}

KVREPLICATIONDIRECTION KVReplicationOptions::GetDirection() const {
    // The masked value has four forms; neither bit and both bits fall together in the default
    // case.
    switch (options_ & kDirectionBits) {
    case KVREPLOPTION_RECEIVE:
        return KVREPLICATIONDIRECTION_RECEIVE;
    case KVREPLOPTION_SEND:
        return KVREPLICATIONDIRECTION_SEND;
    default:
        return KVREPLICATIONDIRECTION_BOTH;
    }
}

KVSTATUS KVReplicationOptions::SetFileType(KVREPLICATIONFILETYPE type) {
    if (type > KVREPLICATIONFILETYPE_ALL)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (type < 0)
        return KVNOERROR;
    // The two bits of the type lie elsewhere in the option word, so they are translated one by
    // one: ALL (3) becomes 0x0404, and NONE (0) leaves both bits cleared.
    uint32_t bits = 0;
    if (type & KVREPLICATIONFILETYPE_DATABASES)
        bits |= KVREPLOPTION_DATABASES;
    if (type & KVREPLICATIONFILETYPE_TEMPLATES)
        bits |= KVREPLOPTION_TEMPLATES;
    options_ = (options_ & ~kFileTypeBits) | bits;
    return KVNOERROR;
}

KVREPLICATIONFILETYPE KVReplicationOptions::GetFileType() const {
    switch (options_ & kFileTypeBits) {
    case kFileTypeBits:
        return KVREPLICATIONFILETYPE_ALL;
    case KVREPLOPTION_TEMPLATES:
        return KVREPLICATIONFILETYPE_TEMPLATES;
    case KVREPLOPTION_DATABASES:
        return KVREPLICATIONFILETYPE_DATABASES;
    default:
        return KVREPLICATIONFILETYPE_NONE;
    }
}

KVSTATUS KVReplicationOptions::SetPriority(KVREPLICATIONPRIORITY priority) {
    KVAssert((priority == KVREPLICATIONPRIORITY_HIGH) || (priority == KVREPLICATIONPRIORITY_LOW) ||
                 (priority == KVREPLICATIONPRIORITY_MEDIUM),
             "(priority == KVREPLICATIONPRIORITY_HIGH) || (priority == KVREPLICATIONPRIORITY_LOW) || "
             "(priority == KVREPLICATIONPRIORITY_MEDIUM)",
             "sources/kvrepopt", 469);
    // Low priority has no bit of its own; it is the absence of the other two. HIGH turns the
    // default 0x4447 into 0x0447 by the mask and then into 0x8447.
    const uint32_t bits = priority == KVREPLICATIONPRIORITY_HIGH     ? KVREPLOPTION_PRIORITY_HIGH
                          : priority == KVREPLICATIONPRIORITY_MEDIUM ? KVREPLOPTION_PRIORITY_MEDIUM
                                                                     : 0;
    options_ = (options_ & ~kPriorityBits) | bits;
    return KVNOERROR;
}

KVREPLICATIONPRIORITY KVReplicationOptions::GetPriority() const {
    // High is tested first, so a word that carries both priority bits reads as high.
    if (options_ & KVREPLOPTION_PRIORITY_HIGH)
        return KVREPLICATIONPRIORITY_HIGH;
    return (options_ & KVREPLOPTION_PRIORITY_MEDIUM) ? KVREPLICATIONPRIORITY_MEDIUM
                                                     : KVREPLICATIONPRIORITY_LOW;
}

void KVReplicationOptions::SetCloseSession(int close) {
    options_ = close ? options_ | KVREPLOPTION_CLOSE_SESSION : options_ & ~KVREPLOPTION_CLOSE_SESSION;
}

KVSTATUS KVReplicationOptions::SetPort(const KVString &port) {
    port_ = port;
    return KVNOERROR;
}

// Entries are appended without clearing *copy, and those added before a failure stay in it. The
// callers therefore pass an empty local list and use it only on success.
KVSTATUS KVReplicationOptions::CopyList(const KVText &files, KVText *copy) {
    const uint32_t count = files.GetCount();
    for (uint32_t i = 0; i < count; ++i)
        if (KVSTATUS status = copy->Append(KVString(files[i])))
            return status;
    return KVNOERROR;
}

KVSTATUS KVReplicationOptions::SetFileList(const KVText &files) {
    KVText copy;
    if (KVSTATUS status = CopyList(files, &copy))
        return KVReturnError(status);
    fileList_ = copy;
    return KVNOERROR;
}

// The names are gathered in a local list, so a failure halfway through the array does not disturb
// the list in force.
KVSTATUS KVReplicationOptions::SetFileList(KVDatabaseArray &databases) {
    KVText names;
    const uint32_t count = databases.GetCount();
    for (uint32_t i = 0; i < count; ++i)
        if (KVSTATUS status = names.Append(databases[i].GetFilename()))
            return KVReturnError(status);
    fileList_ = names;
    return KVNOERROR;
}

// The return value is the list itself, which leaves no room for a status: a failed copy is thrown.
KVText KVReplicationOptions::GetFileList() const {
    KVText copy;
    if (KVSTATUS status = CopyList(fileList_, &copy))
        throw status;
    return copy;
}
