// KVReplicationOptions: what a replication run (KVFolioSession::Replicate)
// is given: the option word in the platform's form (direction, kinds of
// file, closing the session, priority), the port to use and the list of the
// files to replicate. The object owns its port and list and may live
// anywhere (stack, member, library heap).
//
// Thread rule: as every library object, one session's thread only.
#ifndef KVREPOPT_H
#define KVREPOPT_H

#include <cstdint>

#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/foundation/kvtext.h"

class KVDatabaseArray;

// Which way notes travel: both ways, into the local databases only
// (receive), or out of them only (send).
enum KVREPLICATIONDIRECTION : int32_t {
    KVREPLICATIONDIRECTION_BOTH = 0,
    KVREPLICATIONDIRECTION_RECEIVE = 1,
    KVREPLICATIONDIRECTION_SEND = 2,
};

// Which files take part when no file list names them.
enum KVREPLICATIONFILETYPE : int32_t {
    KVREPLICATIONFILETYPE_NONE = 0,
    KVREPLICATIONFILETYPE_DATABASES = 1,
    KVREPLICATIONFILETYPE_TEMPLATES = 2,
    KVREPLICATIONFILETYPE_ALL = 3,
};

// Bits of the option word.
constexpr uint32_t KVREPLOPTION_RECEIVE = 0x0001;
constexpr uint32_t KVREPLOPTION_SEND = 0x0002;
constexpr uint32_t KVREPLOPTION_DATABASES = 0x0004;
constexpr uint32_t KVREPLOPTION_CLOSE_SESSION = 0x0040;
constexpr uint32_t KVREPLOPTION_TEMPLATES = 0x0400;
constexpr uint32_t KVREPLOPTION_PRIORITY_MEDIUM = 0x4000;
constexpr uint32_t KVREPLOPTION_PRIORITY_HIGH = 0x8000;
// Both directions, both kinds of file, close the session, medium priority.
constexpr uint32_t KVREPLOPTION_DEFAULT = 0x4447;

class KVReplicationOptions : public KVFolioClass {
public:
    KVReplicationOptions() = default;
    // Copies the file list and the option word; the port of the copy stays
    // as it was (empty for a new copy).
    KVReplicationOptions(const KVReplicationOptions &other);
    KVReplicationOptions &operator=(const KVReplicationOptions &other);
    ~KVReplicationOptions() override;

    KVCLASSID GetClassID() const override { return KVCLASSID_ReplicationOptions; }

    // Copies the file list and the option word of other.
    void CopyOpts(const KVReplicationOptions &other);

    // A direction above 2 answers KVERR_INVALID_PARAMETER (through
    // KVReturnError); a negative one changes nothing; both answer with the
    // bits unchanged.
    KVSTATUS SetDirection(KVREPLICATIONDIRECTION direction);
    // 0 for both bits (or neither), 1 for receive alone, 2 for send alone.
    KVREPLICATIONDIRECTION GetDirection() const;
    // Likewise for 0 to 3.
    KVSTATUS SetFileType(KVREPLICATIONFILETYPE type);
    KVREPLICATIONFILETYPE GetFileType() const;
    // High, medium or low; any other value fails the assertion.
    KVSTATUS SetPriority(KVREPLICATIONPRIORITY priority);
    KVREPLICATIONPRIORITY GetPriority() const;
    void SetCloseSession(int close);
    int GetCloseSession() const { return (options_ & KVREPLOPTION_CLOSE_SESSION) != 0; }

    KVSTATUS SetPort(const KVString &port);
    KVString GetPort() const { return port_; }

    // Replaces the list by a copy of files; a failure to copy is answered
    // and the old list kept.
    KVSTATUS SetFileList(const KVText &files);
    // Replaces the list by the file names (the path after its last
    // separator) of the array's databases, in array order; a failure is
    // answered through KVReturnError and the old list kept.
    KVSTATUS SetFileList(KVDatabaseArray &databases);
    // A copy of the list.
    KVText GetFileList() const;

    // The option word as the platform takes it.
    uint32_t GetOptions() const { return options_; }

private:
    // A copy of files, entry by entry, into *copy.
    static KVSTATUS CopyList(const KVText &files, KVText *copy);

    KVText fileList_;
    KVString port_;
    uint32_t options_ = KVREPLOPTION_DEFAULT;
};

#endif
