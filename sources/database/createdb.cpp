// Database creation by the session (a new empty database with a fresh access
// control list), and the create-database options it takes.
#include "folio/acl.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "kvapi/database/kvcrdbopt.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/database/kvft.h"
#include "kvapi/foundation/kvsession.h"

namespace {

// The access control list of a new database: the default entry may change
// the design, and the servers of the domain manage the database.
constexpr WORD kDefaultAccess = ACCLEVEL_DESIGNER;
constexpr WORD kServerGroupAccess = ACCLEVEL_MANAGER;
constexpr WORD kServerGroupFlags = ACL_ENTRY_SERVER | ACL_ENTRY_GROUP;
const char *const kServerGroups[] = {"LocalDomainServers", "OtherDomainServers"};

// A new list for a new database into *acl (the caller frees it);
// KVERR_CANNOT_CREATE_ACL, with nothing left to free, when the platform
// cannot make or fill it.
KVSTATUS MakeNewDatabaseACL(DHANDLE *acl) {
    if (VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, nullptr, kDefaultAccess, acl) != NOERROR)
        return KVERR_CANNOT_CREATE_ACL;
    for (const char *group : kServerGroups) {
        if (ACLAddEntry(*acl, group, kServerGroupAccess, nullptr, kServerGroupFlags) != NOERROR) {
            OSMemFree(*acl);
            *acl = NULLHANDLE;
            return KVERR_CANNOT_CREATE_ACL;
        }
    }
    return KVNOERROR;
}

// Opens the new database in body and stores acl into it. Every failure,
// whatever its status (thrown ones included), is KVERR_CANNOT_CREATE_ACL.
KVSTATUS StoreNewDatabaseACL(KVDatabaseBody *body, DHANDLE acl) {
    try {
        if (body->Open(KVDBOPEN_SESSION_DEFAULT, KVString()) != KVNOERROR ||
            VDBDbStoreACL(body->GetDbHandle(), acl, 0, 1) != NOERROR)
            return KVERR_CANNOT_CREATE_ACL;
    } catch (KVSTATUS) {
        return KVERR_CANNOT_CREATE_ACL;
    }
    return KVNOERROR;
}

} // namespace

// --- KVFolioSession -------------------------------------------------------------------

KVSTATUS KVFolioSession::CreateDatabase(const KVString &path, const KVString &server,
                                        const KVCreateDatabaseOptions &options, KVDatabase *database) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    char netpath[KVMAXPATH];
    KVSTATUS status = ConstructNetPathname(path, server, netpath);
    if (status != KVNOERROR)
        return KVReturnError(status);
    STATUS platformStatus =
        VDBDbCreateExtended(netpath, 0, options.GetOverwriteExistingFile(), WORD(options.GetCreateFlags()),
                            options.GetEncryptionByte(), options.GetSizeLimitInBytes());
    if (platformStatus != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(platformStatus));

    DHANDLE acl = NULLHANDLE;
    status = MakeNewDatabaseACL(&acl);
    KVDatabaseBody *body = nullptr;
    if (status == KVNOERROR) {
        uint32_t made = KVNOERROR;
        try {
            body = new KVDatabaseBody(this, path, server, &made, nullptr);
        } catch (KVSTATUS thrown) {
            made = thrown;
        }
        status = made == KVNOERROR ? StoreNewDatabaseACL(body, acl) : KVERR_CANNOT_CREATE_ACL;
        OSMemFree(acl);
    }

    if (status == KVNOERROR && options.GetCreateFTIndex() && server.IsNull()) {
        try {
            status = body->CreateFTIndex(KVFTINDEX_DEFAULT_OPTIONS, KVString(), nullptr);
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
    }

    if (status == KVNOERROR && database != nullptr) {
        try {
            status = AddObjectToList(body);
        } catch (KVSTATUS thrown) {
            status = thrown;
        }
        if (status == KVNOERROR) {
            *database = body;
            return KVNOERROR;
        }
    }
    if (body != nullptr) {
        try {
            body->Close();
        } catch (KVSTATUS) {
            // The close's own failure does not replace the result.
        }
        delete body;
    }
    return KVReturnError(status);
}

KVSTATUS KVFolioSession::CreateDatabase(const KVString &path, const KVString &server, KVDatabase *database) {
    return CreateDatabase(path, server, KVCreateDatabaseOptions(), database);
}

// --- KVCreateDatabaseOptions ---------------------------------------------------------------

KVCreateDatabaseOptions::KVCreateDatabaseOptions(const KVCreateDatabaseOptions &other) : KVFolioClass(other) {
    Copy(other);
}

KVCreateDatabaseOptions &KVCreateDatabaseOptions::operator=(const KVCreateDatabaseOptions &other) {
    if (this != &other) {
        KVFolioClass::operator=(other);
        Copy(other);
    }
    return *this;
}

KVCreateDatabaseOptions::~KVCreateDatabaseOptions() = default;

void KVCreateDatabaseOptions::Copy(const KVCreateDatabaseOptions &other) {
    copyFlags_ = other.copyFlags_;
    createFlags_ = other.createFlags_;
    options_ = other.options_;
    encryption_ = other.encryption_;
    sizeLimit_ = other.sizeLimit_;
}

void KVCreateDatabaseOptions::SetCopyACL(int copy) {
    copyFlags_ = copy ? copyFlags_ & ~KVCOPYDB_NO_ACL : copyFlags_ | KVCOPYDB_NO_ACL;
}

void KVCreateDatabaseOptions::SetCreateFTIndex(int create) {
    copyFlags_ = create ? copyFlags_ & ~KVCOPYDB_NO_FTINDEX : copyFlags_ | KVCOPYDB_NO_FTINDEX;
}

void KVCreateDatabaseOptions::SetPreserveNoteModifiedTime(int preserve) {
    copyFlags_ = preserve ? copyFlags_ | KVCOPYDB_PRESERVE_MODIFIED_TIME
                          : copyFlags_ & ~KVCOPYDB_PRESERVE_MODIFIED_TIME;
}

void KVCreateDatabaseOptions::SetOption(uint16_t bit, int on) {
    options_ = static_cast<uint16_t>(on ? options_ | bit : options_ & ~bit);
}

KVSTATUS KVCreateDatabaseOptions::SetLocalEncryption(KVLOCALENCRYPTION level) {
    static const uint32_t kLevelCopyFlags[] = {0, KVCOPYDB_ENCRYPT_SIMPLE, KVCOPYDB_ENCRYPT_MEDIUM,
                                               KVCOPYDB_ENCRYPT_STRONG};
    if (level > KVLOCALENCRYPTION_STRONG)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    copyFlags_ &= ~(KVCOPYDB_ENCRYPT_SIMPLE | KVCOPYDB_ENCRYPT_MEDIUM | KVCOPYDB_ENCRYPT_STRONG);
    copyFlags_ |= kLevelCopyFlags[level];
    createFlags_ =
        static_cast<uint16_t>(level == KVLOCALENCRYPTION_NONE ? createFlags_ & ~KVCREATEDB_LOCAL_ENCRYPTION
                                                              : createFlags_ | KVCREATEDB_LOCAL_ENCRYPTION);
    encryption_ = static_cast<uint8_t>(level);
    return KVNOERROR;
}

KVSTATUS KVCreateDatabaseOptions::SetSizeLimitInMB(uint32_t megabytes) {
    if (megabytes > KVCREATEDB_MAX_SIZE_MB)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    createFlags_ = static_cast<uint16_t>(megabytes == 0 ? createFlags_ & ~KVCREATEDB_SIZE_LIMIT
                                                        : createFlags_ | KVCREATEDB_SIZE_LIMIT);
    sizeLimit_ = megabytes;
    return KVNOERROR;
}

uint32_t KVCreateDatabaseOptions::GetSizeLimitInBytes() const {
    // 4096 MB shifted into 32 bits would wrap to a limit of 0 bytes; the
    // largest byte count stands in for it.
    if (sizeLimit_ >= KVCREATEDB_MAX_SIZE_MB)
        return 0xFFFFFFFFu;
    return sizeLimit_ << 20;
}
