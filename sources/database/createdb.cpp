// Database creation by the session: a new empty database with a fresh access
// control list, copies and replicas of a database, databases made from a
// template; and the create-database options they take.
#include "folio/acl.h"
#include "folio/idtable.h"
#include "folio/names.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/time.h"
#include "folio/vdb.h"
#include "kvapi/admin/kvacl.h"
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

// A new list for a new database into *acl (the caller frees it), naming
// its creator (the process's identity, when it has one) as its manager, so
// that whoever makes a database can change its list;
// KVERR_CANNOT_CREATE_ACL, with nothing left to free, when the platform
// cannot make or fill it.
KVSTATUS MakeNewDatabaseACL(DHANDLE *acl) {
    char creator[MAXUSERNAME] = "";
    const STATUS named = SECKFMGetUserName(creator);
    if (named != NOERROR && named != ERR_NO_IDENTITY)
        return KVERR_CANNOT_CREATE_ACL;
    if (named != NOERROR)
        creator[0] = '\0';
    if (VDBDbCreateACLFromTemplate(NULLHANDLE, NULLHANDLE, creator, kDefaultAccess, acl) != NOERROR)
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
    // A database without the access control list it was meant to get must
    // not stay behind with whatever list the platform gave it.
    if (status == KVERR_CANNOT_CREATE_ACL)
        VDBDbDelete(netpath);
    return KVReturnError(status);
}

KVSTATUS KVFolioSession::CreateDatabase(const KVString &path, const KVString &server, KVDatabase *database) {
    return CreateDatabase(path, server, KVCreateDatabaseOptions(), database);
}

// --- Copies, replicas and databases from templates -------------------------------------------

namespace {

// The note-class masks of a copy: every class but private notes, or the
// design only (no documents). Private notes are copied one by one after.
constexpr WORD kCopyAllNotes = 0x6FFF;
constexpr WORD kCopyDesignOnly = 0x6FFE;
constexpr DWORD kCopyReplica = 0x0001;

// Whether a database opens at path on server, asked with the calling
// thread's throw-all setting off and put back as it was.
bool DatabaseOpens(KVFolioSession *session, const KVString &path, const KVString &server) {
    const int saved = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    bool opens = false;
    try {
        KVDatabase probe;
        if (session->GetDatabase(path, &probe, server) == KVNOERROR && probe.Open() == KVNOERROR) {
            opens = true;
            probe.Close();
        }
    } catch (KVSTATUS) {
        // A failure here only means that nothing usable is there.
    }
    KVSetThrowAllErrors(saved);
    return opens;
}

// Gives a new copy the source's access control list (KVACL::CopyACL, stored
// with the rights the platform checks), unless the platform gave the copy a
// list of its own: a mail file made from the mail template keeps that one.
// Asked with the calling thread's throw-all setting off and put back.
KVSTATUS CopySourceACL(DHANDLE source, DHANDLE copy) {
    NOTEID id = 0;
    const STATUS found = VDBDbGetSpecialNoteID(copy, NOTE_CLASS_DEFAULT | NOTE_CLASS_ACL, &id);
    if (ERR(found) != ERR_SPECIAL_NOTE_NOT_FOUND)
        return found == NOERROR ? KVNOERROR : KVMakeKVSTATUS(ERR(found));
    const int saved = KVGetThrowAllErrors();
    KVSetThrowAllErrors(0);
    KVSTATUS status;
    try {
        KVACL from, to;
        status = from.AssignHandle(source);
        if (status == KVNOERROR)
            status = to.AssignHandle(copy);
        if (status == KVNOERROR)
            status = to.CopyACL(from);
        if (status == KVNOERROR)
            status = to.Save();
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    KVSetThrowAllErrors(saved);
    return status;
}

// Copies the private notes of the source (those changed since since) into
// the new database, one by one; a note the target already holds is passed
// over.
STATUS CopyPrivateNotes(DHANDLE source, DHANDLE target, const TIMEDATE &since) {
    DBREPLICAINFO sourceInfo = {}, targetInfo = {};
    STATUS status = VDBDbReplicaInfoGet(source, &sourceInfo);
    if (status == NOERROR)
        status = VDBDbReplicaInfoGet(target, &targetInfo);
    if (status != NOERROR)
        return status;
    TIMEDATE until = {};
    DHANDLE table = 0;
    status = VDBDbGetModifiedNoteTable(source, NOTE_CLASS_PRIVATE, since, &until, &table);
    if (ERR(status) == ERR_NO_MODIFIED_NOTES)
        return NOERROR;
    if (status != NOERROR)
        return status;
    DWORD noteID = 0;
    for (BOOL more = IDScan(table, TRUE, &noteID); more; more = IDScan(table, FALSE, &noteID)) {
        status = VDBDbCopyNote(source, nullptr, &sourceInfo, noteID, target, nullptr, &targetInfo, nullptr,
                               nullptr);
        if (ERR(status) == ERR_NOTE_NOT_COPYABLE)
            status = NOERROR;
        if (status != NOERROR)
            break;
    }
    IDDestroyTable(table);
    return status;
}

} // namespace

KVSTATUS KVFolioSession::CreateDatabaseCopyOrReplica(const KVString &sourcePath, const KVString &sourceServer,
                                                     const KVString &path, const KVString &server,
                                                     const KVCreateDatabaseOptions &options,
                                                     KVDatabase *database, int replica) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    char sourceNetpath[KVMAXPATH];
    char netpath[KVMAXPATH];
    KVSTATUS status = ConstructNetPathname(sourcePath, sourceServer, sourceNetpath);
    if (status == KVNOERROR)
        status = ConstructNetPathname(path, server, netpath);
    if (status != KVNOERROR)
        return KVReturnError(status);
    if (!options.GetOverwriteExistingFile() && DatabaseOpens(this, path, server))
        return KVReturnError(KVERR_DATABASE_ALREADY_EXISTS);

    DHANDLE source = 0;
    DHANDLE copy = 0;
    bool made = false;
    STATUS platformStatus = VDBDbOpenExtended(sourceNetpath, 0x0001, 0, nullptr, &source, nullptr, nullptr);
    // The overwrite option replaces a database that is there, under the
    // rules of its deletion: one open (the source itself included), one the
    // identity may not delete, or a file that is no database stays and its
    // status is the answer. The platform's copy never replaces a file.
    if (platformStatus == NOERROR && options.GetOverwriteExistingFile()) {
        const STATUS deleted = VDBDbDelete(netpath);
        if (ERR(deleted) != ERR_DB_NOT_FOUND)
            platformStatus = deleted;
    }
    if (platformStatus == NOERROR) {
        const WORD mask = options.GetCopyDesignOnly() ? kCopyDesignOnly : kCopyAllNotes;
        // A replica takes the source's list note itself (it replicates);
        // a copy is given the list by KVACL once it is made.
        const DWORD flags = options.GetCopyFlags() | (replica ? kCopyReplica : KVCOPYDB_NO_ACL);
        platformStatus = VDBDbCreateAndCopy(sourceNetpath, netpath, mask,
                                            static_cast<WORD>(options.GetSizeLimitInMB()), flags, &copy);
        if (ERR(platformStatus) == ERR_FILE_EXISTS) {
            VDBDbClose(source);
            return KVReturnError(KVERR_DATABASE_ALREADY_EXISTS);
        }
        made = platformStatus == NOERROR;
    }
    if (made) {
        // A replica takes every private note; a copy those changed at any time.
        TIMEDATE since = {};
        TimeConstant(replica ? TIMEDATE_WILDCARD_STAMP : TIMEDATE_MINIMUM, &since);
        platformStatus = CopyPrivateNotes(source, copy, since);
    }
    KVSTATUS listStatus = KVNOERROR;
    if (made && platformStatus == NOERROR && !replica && options.GetCopyACL())
        listStatus = CopySourceACL(source, copy);
    if (source != 0)
        VDBDbClose(source);
    if (platformStatus != NOERROR || listStatus != KVNOERROR) {
        if (copy != 0)
            VDBDbClose(copy);
        if (made)
            VDBDbDelete(netpath);
        return KVReturnError(listStatus != KVNOERROR ? listStatus : KVMakeKVSTATUS(ERR(platformStatus)));
    }
    if (database == nullptr) {
        VDBDbClose(copy);
        return KVNOERROR;
    }

    uint32_t bodyStatus = KVNOERROR;
    auto *body = new KVDatabaseBody(this, netpath, copy, &bodyStatus);
    if (bodyStatus == KVNOERROR) {
        try {
            bodyStatus = AddObjectToList(body);
        } catch (KVSTATUS thrown) {
            bodyStatus = thrown;
        }
        if (bodyStatus != KVNOERROR)
            body->Reset(); // the handle is closed below, with the file gone
    }
    if (bodyStatus != KVNOERROR) {
        delete body;
        VDBDbClose(copy);
        VDBDbDelete(netpath);
        return KVReturnError(bodyStatus);
    }
    *database = body;
    return KVNOERROR;
}

KVSTATUS KVFolioSession::CreateDatabaseCopyOrReplica(const KVDatabase &source, const KVString &path,
                                                     const KVString &server,
                                                     const KVCreateDatabaseOptions &options,
                                                     KVDatabase *database, int replica) {
    if (source.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    KVString sourcePath, sourceServer;
    try {
        sourcePath = source.GetFilepath();
        sourceServer = source.GetServer();
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return CreateDatabaseCopyOrReplica(sourcePath, sourceServer, path, server, options, database, replica);
}

KVSTATUS KVFolioSession::CreateDatabaseCopy(const KVString &sourcePath, const KVString &sourceServer,
                                            const KVString &path, const KVString &server,
                                            const KVCreateDatabaseOptions &options, KVDatabase *database) {
    return CreateDatabaseCopyOrReplica(sourcePath, sourceServer, path, server, options, database, 0);
}

KVSTATUS KVFolioSession::CreateDatabaseCopy(const KVString &sourcePath, const KVString &sourceServer,
                                            const KVString &path, const KVString &server,
                                            KVDatabase *database) {
    return CreateDatabaseCopyOrReplica(sourcePath, sourceServer, path, server, KVCreateDatabaseOptions(),
                                       database, 0);
}

KVSTATUS KVFolioSession::CreateDatabaseCopy(const KVDatabase &source, const KVString &path,
                                            const KVString &server, const KVCreateDatabaseOptions &options,
                                            KVDatabase *database) {
    return CreateDatabaseCopyOrReplica(source, path, server, options, database, 0);
}

KVSTATUS KVFolioSession::CreateDatabaseCopy(const KVDatabase &source, const KVString &path,
                                            const KVString &server, KVDatabase *database) {
    return CreateDatabaseCopyOrReplica(source, path, server, KVCreateDatabaseOptions(), database, 0);
}

KVSTATUS KVFolioSession::CreateDatabaseReplica(const KVString &sourcePath, const KVString &sourceServer,
                                               const KVString &path, const KVString &server,
                                               const KVCreateDatabaseOptions &options, KVDatabase *database) {
    return CreateDatabaseCopyOrReplica(sourcePath, sourceServer, path, server, options, database, 1);
}

KVSTATUS KVFolioSession::CreateDatabaseReplica(const KVString &sourcePath, const KVString &sourceServer,
                                               const KVString &path, const KVString &server,
                                               KVDatabase *database) {
    return CreateDatabaseCopyOrReplica(sourcePath, sourceServer, path, server, KVCreateDatabaseOptions(),
                                       database, 1);
}

KVSTATUS KVFolioSession::CreateDatabaseReplica(const KVDatabase &source, const KVString &path,
                                               const KVString &server, const KVCreateDatabaseOptions &options,
                                               KVDatabase *database) {
    return CreateDatabaseCopyOrReplica(source, path, server, options, database, 1);
}

KVSTATUS KVFolioSession::CreateDatabaseReplica(const KVDatabase &source, const KVString &path,
                                               const KVString &server, KVDatabase *database) {
    return CreateDatabaseCopyOrReplica(source, path, server, KVCreateDatabaseOptions(), database, 1);
}

KVSTATUS KVFolioSession::CreateDatabaseFromTemplate(const KVString &templatePath,
                                                    const KVString &templateServer, const KVString &path,
                                                    const KVString &server,
                                                    const KVCreateDatabaseOptions &options,
                                                    KVDatabase *database) {
    KVDatabase local;
    KVDatabase *target = database != nullptr ? database : &local;
    KVString templateName;
    const int inherit = options.GetInheritDesign();
    if (inherit) {
        KVSTATUS status = GetDatabase(templatePath, &local, templateServer);
        if (status == KVNOERROR)
            status = local.Open();
        if (status != KVNOERROR)
            return KVReturnError(status);
        try {
            templateName = local.GetTemplateName();
        } catch (KVSTATUS thrown) {
            local.Close();
            return KVReturnError(thrown);
        }
        local.Close();
        if (templateName.IsNull())
            return KVReturnError(KVERR_NOT_TEMPLATE_DATABASE);
    }
    KVCreateDatabaseOptions copyOptions(options);
    copyOptions.SetCopyACL(1);
    copyOptions.SetCopyDesignOnly(0);
    KVSTATUS status =
        CreateDatabaseCopyOrReplica(templatePath, templateServer, path, server, copyOptions, target, 0);
    if (status != KVNOERROR)
        return status;
    status = target->SetInheritsFromTemplateName(inherit ? templateName : KVString());
    if (status != KVNOERROR) {
        target->Close();
        return status;
    }
    if (database == nullptr)
        local.Close();
    return KVNOERROR;
}

KVSTATUS KVFolioSession::CreateDatabaseFromTemplate(const KVString &templatePath,
                                                    const KVString &templateServer, const KVString &path,
                                                    const KVString &server, KVDatabase *database) {
    return CreateDatabaseFromTemplate(templatePath, templateServer, path, server, KVCreateDatabaseOptions(),
                                      database);
}

KVSTATUS KVFolioSession::CreateDatabaseFromTemplate(const KVDatabase &templateDb, const KVString &path,
                                                    const KVString &server,
                                                    const KVCreateDatabaseOptions &options,
                                                    KVDatabase *database) {
    if (templateDb.IsNull())
        return KVReturnError(KVERR_UNINITIALIZED_OBJECT_PARAMETER);
    KVString templatePath, templateServer;
    try {
        templatePath = templateDb.GetFilepath();
        templateServer = templateDb.GetServer();
    } catch (KVSTATUS status) {
        return KVReturnError(status);
    }
    return CreateDatabaseFromTemplate(templatePath, templateServer, path, server, options, database);
}

KVSTATUS KVFolioSession::CreateDatabaseFromTemplate(const KVDatabase &templateDb, const KVString &path,
                                                    const KVString &server, KVDatabase *database) {
    return CreateDatabaseFromTemplate(templateDb, path, server, KVCreateDatabaseOptions(), database);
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
