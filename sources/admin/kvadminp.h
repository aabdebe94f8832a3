// KVAdministrationProcess: requests posted to a server's administration
// process (delete a name from access lists or the address book, make or move
// a replica, recertify, rename or move a user, complete a move) and the
// console command that has the server process them now.
//
// Ownership: the handle shares a body that the session makes
// (KVFolioSession::CreateAdministrationProcess) and that is in no object
// list; it goes with its last handle. The body keeps the server's
// administration requests database open for its whole life and opens the
// address book only for the length of a request that needs it.
// Thread rule: as every library object, one session's thread only.
#ifndef KVADMINP_H
#define KVADMINP_H

#include <cstdint>

#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvstring.h"

class KVAdministrationProcessBody;
class KVCertifier;

// Kind of a delete request, passed to the platform as one character.
enum KVADMINDELETETYPE : uint32_t {
    KVADMINDELETETYPE_0 = 0, // '0'
    KVADMINDELETETYPE_1 = 1, // '1'
    KVADMINDELETETYPE_2 = 2, // '2'
};

class KVAdministrationProcess : public KVSmartPtr {
public:
    KVAdministrationProcess() = default;
    KVAdministrationProcess(const KVAdministrationProcess &other) : KVSmartPtr(other) {}
    ~KVAdministrationProcess() = default;
    KVAdministrationProcess &operator=(const KVAdministrationProcess &other) {
        if (this != &other)
            KVSmartPtr::operator=(other);
        return *this;
    }
    KVAdministrationProcess &operator=(KVAdministrationProcessBody *body);

    KVCLASSID GetClassID() const override { return KVCLASSID_AdministrationProcess; }
    KVAdministrationProcessBody *GetAdministrationProcessBody() const;

    // Handles sharing the body's databases; throw KVERR_OBJECT_NOT_INITIALIZED
    // on a null handle.
    KVDatabase GetAdminDatabase() const;
    KVDatabase GetNamesDatabase() const;

    // Each returns KVERR_OBJECT_NOT_INITIALIZED (through KVReturnError) on a
    // null handle, else the body's result.
    KVSTATUS ProcessRequests();
    KVSTATUS RequestDeleteInACL(const KVString &user, const KVString &text1, const KVString &text2,
                                KVADMINDELETETYPE type);
    KVSTATUS RequestDeleteInNAB(const KVString &user, const KVString &text1, const KVString &text2,
                                KVADMINDELETETYPE type);
    KVSTATUS RequestNewReplica(const KVString &path, const KVString &sourceServer, const KVString &text1,
                               const KVString &text2, const KVString &destinationServer);
    KVSTATUS RequestMoveReplica(const KVString &path, const KVString &sourceServer, const KVString &text1,
                                const KVString &text2, const KVString &destinationServer);
    KVSTATUS RequestMoveComplete(const KVCertifier &certifier, const KVString &user, const KVString &text1);
    KVSTATUS RequestMoveUserInHierarchy(const KVCertifier &certifier, const KVString &user,
                                        const KVString &text1);
    KVSTATUS RequestRecertify(const KVCertifier &certifier, const KVString &user);
    KVSTATUS RequestRename(const KVCertifier &certifier, const KVString &user, const KVString &text1,
                           const KVString &text2, const KVString &text3, const KVString &text4);
};

// ==== Library internal (not for programs) ====

// Library internal: programs reach this body only through
// KVAdministrationProcess.
class KVAdministrationProcessBody : public KVBody {
public:
    KVAdministrationProcessBody() = default;
    // Finds and opens "admin4.vdb" on server and finds "names.vdb" there;
    // *status receives the first failure, or 0.
    KVAdministrationProcessBody(KVFolioSession *session, const KVString &server, uint32_t *status);
    ~KVAdministrationProcessBody() override;
    KVAdministrationProcessBody(const KVAdministrationProcessBody &) = delete;
    KVAdministrationProcessBody &operator=(const KVAdministrationProcessBody &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_AdministrationProcessBody; }
    // Closes the administration requests database; always 0.
    KVSTATUS Close() override;

    KVDatabase GetAdminDatabase() const { return admin_; }
    KVDatabase GetNamesDatabase() const { return names_; }

    KVSTATUS ProcessRequests();
    KVSTATUS RequestDeleteInACL(const KVString &user, const KVString &text1, const KVString &text2,
                                KVADMINDELETETYPE type);
    KVSTATUS RequestDeleteInNAB(const KVString &user, const KVString &text1, const KVString &text2,
                                KVADMINDELETETYPE type);
    KVSTATUS RequestNewReplica(const KVString &path, const KVString &sourceServer, const KVString &text1,
                               const KVString &text2, const KVString &destinationServer);
    KVSTATUS RequestMoveReplica(const KVString &path, const KVString &sourceServer, const KVString &text1,
                                const KVString &text2, const KVString &destinationServer);
    KVSTATUS RequestMoveComplete(const KVCertifier &certifier, const KVString &user, const KVString &text1);
    KVSTATUS RequestMoveUserInHierarchy(const KVCertifier &certifier, const KVString &user,
                                        const KVString &text1);
    KVSTATUS RequestRecertify(const KVCertifier &certifier, const KVString &user);
    KVSTATUS RequestRename(const KVCertifier &certifier, const KVString &user, const KVString &text1,
                           const KVString &text2, const KVString &text3, const KVString &text4);

private:
    enum class DeleteKind { InACL, InNAB };
    enum class ReplicaKind { New, Move };
    enum class PersonKind { Recertify, MoveUser, Rename };
    KVSTATUS RequestDelete(DeleteKind kind, const KVString &user, const KVString &text1,
                           const KVString &text2, KVADMINDELETETYPE type);
    KVSTATUS RequestReplica(ReplicaKind kind, const KVString &path, const KVString &sourceServer,
                            const KVString &text1, const KVString &text2, const KVString &destinationServer);
    KVSTATUS RequestForPerson(PersonKind kind, const KVCertifier &certifier, const KVString &user,
                              const KVString *texts);
    // The request itself, with the address book open; the caller closes it.
    KVSTATUS PostForPerson(PersonKind kind, const KVCertifier &certifier, const KVString &user,
                           const KVString *texts);
    KVSTATUS PostMoveComplete(const KVCertifier &certifier, const KVString &user, const KVString &text1);

    KVDatabase admin_;
    KVDatabase names_;
    KVString server_;
    KVFolioSession *session_ = nullptr;
};

#endif
