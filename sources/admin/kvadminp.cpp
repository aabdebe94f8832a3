// The administration process: request documents posted through the
// platform's request calls, and the session's way of handing one out.
#include "kvapi/admin/kvadminp.h"

#include <string>

#include "folio/admin.h"
#include "folio/console.h"
#include "folio/ns.h"
#include "folio/os.h"
#include "folio/vdb.h"
#include "kvapi/admin/kvreg.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/notes/kvnotea.h"

namespace {

// Gathers what a platform request call needs and posts it on behalf of the session's user. The
// handle's methods check that a body is attached and forward to it; the body makes names
// canonical, looks up the note or replica details a request refers to, and calls the platform. The
// constructor opens admin_, and requests that use it take its handle without opening it, so it has
// to stay open between them. names_ is only located at construction and is opened and closed
// around the requests that take a certifier.
const char kAdminDatabase[] = "admin4.vdb";
const char kNamesDatabase[] = "names.vdb";
const char kProcessCommand[] = "TELL ADMINP PROCESS INTERVAL";
const char kUsersView[] = "$Users";
// "ProxyAction" of a pending move to another certifier.
const char kPendingMove[] = "6";

// The parameter block every request call ends with; the library sets
// nothing in it.
struct RequestBlock {
    unsigned char bytes[ADMIN_PARAMS_SIZE] = {};
};

// text as a quoted formula text: a quote or backslash in it is escaped, so
// a name can never change what the search selects.
std::string QuotedFormulaText(const KVString &text) {
    // The result carries its own delimiting quotes. For example, A"B\C comes out as "A\"B\\C", and
    // an empty text gives just the pair of quotes.
    std::string quoted = "\"";
    const char *p = text.GetTextPtr();
    for (uint32_t i = 0; i < text.GetByteCount(); ++i) {
        if (p[i] == '"' || p[i] == '\\')
            quoted.push_back('\\');
        quoted.push_back(p[i]);
    }
    quoted.push_back('"');
    return quoted;
}

} // namespace

// --- Handle ---

KVAdministrationProcess &KVAdministrationProcess::operator=(KVAdministrationProcessBody *body) {
    KVSmartPtr::operator=(body);
    return *this;
}

// The cast is unchecked, so body_ must hold null or a KVAdministrationProcessBody. Null stays
// null, which is why the methods here check the body before they use this result.
KVAdministrationProcessBody *KVAdministrationProcess::GetAdministrationProcessBody() const {
    return static_cast<KVAdministrationProcessBody *>(body_);
}

// The return value has no room for a status, so a missing body is reported by the exception that
// CheckBody throws.
KVDatabase KVAdministrationProcess::GetAdminDatabase() const {
    CheckBody();
    return GetAdministrationProcessBody()->GetAdminDatabase();
}

KVDatabase KVAdministrationProcess::GetNamesDatabase() const {
    CheckBody();
    return GetAdministrationProcessBody()->GetNamesDatabase();
}

// The request methods below follow this pattern: a nonzero status from CheckBodyStatus is returned
// before a null body pointer can be used.
KVSTATUS KVAdministrationProcess::ProcessRequests() {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetAdministrationProcessBody()->ProcessRequests();
}

KVSTATUS KVAdministrationProcess::RequestDeleteInACL(const KVString &user, const KVString &text1,
                                                     const KVString &text2, KVADMINDELETETYPE type) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetAdministrationProcessBody()->RequestDeleteInACL(user, text1, text2, type);
}

KVSTATUS KVAdministrationProcess::RequestDeleteInNAB(const KVString &user, const KVString &text1,
                                                     const KVString &text2, KVADMINDELETETYPE type) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetAdministrationProcessBody()->RequestDeleteInNAB(user, text1, text2, type);
}

KVSTATUS KVAdministrationProcess::RequestNewReplica(const KVString &path, const KVString &sourceServer,
                                                    const KVString &text1, const KVString &text2,
                                                    const KVString &destinationServer) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetAdministrationProcessBody()->RequestNewReplica(path, sourceServer, text1, text2,
                                                             destinationServer);
}

KVSTATUS KVAdministrationProcess::RequestMoveReplica(const KVString &path, const KVString &sourceServer,
                                                     const KVString &text1, const KVString &text2,
                                                     const KVString &destinationServer) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetAdministrationProcessBody()->RequestMoveReplica(path, sourceServer, text1, text2,
                                                              destinationServer);
}

KVSTATUS KVAdministrationProcess::RequestMoveComplete(const KVCertifier &certifier, const KVString &user,
                                                      const KVString &text1) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetAdministrationProcessBody()->RequestMoveComplete(certifier, user, text1);
}

KVSTATUS KVAdministrationProcess::RequestMoveUserInHierarchy(const KVCertifier &certifier,
                                                             const KVString &user, const KVString &text1) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetAdministrationProcessBody()->RequestMoveUserInHierarchy(certifier, user, text1);
}

KVSTATUS KVAdministrationProcess::RequestRecertify(const KVCertifier &certifier, const KVString &user) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetAdministrationProcessBody()->RequestRecertify(certifier, user);
}

KVSTATUS KVAdministrationProcess::RequestRename(const KVCertifier &certifier, const KVString &user,
                                                const KVString &text1, const KVString &text2,
                                                const KVString &text3, const KVString &text4) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetAdministrationProcessBody()->RequestRename(certifier, user, text1, text2, text3, text4);
}

// --- Body ---

KVAdministrationProcessBody::KVAdministrationProcessBody(KVFolioSession *session, const KVString &server,
                                                         uint32_t *status)
    : server_(server), session_(session) {
    KVSTATUS first = session->GetDatabase(kAdminDatabase, &admin_, server);
    if (first == KVNOERROR)
        first = admin_.Open();
    // Runs even when the requests database failed, but opens nothing: RequestForPerson and
    // RequestMoveComplete open names_ when they need it.
    KVSTATUS names = session->GetDatabase(kNamesDatabase, &names_, server);
    // Keeps the earliest failure. If admin_ could not be opened, the outcome of the second lookup
    // is dropped; if only that lookup failed, its status is reported.
    if (first == KVNOERROR)
        first = names;
    if (status)
        *status = first;
}

// admin_ is still alive here, since members are destroyed after the destructor's own code. Close
// is virtual, but a call from a destructor resolves to this class's version.
KVAdministrationProcessBody::~KVAdministrationProcessBody() {
    Close();
}

// Also runs for a body whose constructor failed partway, so it tests for a missing database before
// asking whether it is open. It leaves names_ alone, because the request methods that open it also
// close it.
KVSTATUS KVAdministrationProcessBody::Close() {
    if (!admin_.IsNull() && admin_.IsOpen())
        admin_.Close();
    return KVNOERROR;
}

// Sends the command to the console of the server given at construction. The reply is freed unread,
// so KVNOERROR means that the console call succeeded and says nothing of how the requests went.
KVSTATUS KVAdministrationProcessBody::ProcessRequests() {
    DHANDLE reply = 0;
    STATUS status = VDBRemoteConsole(server_.GetTextPtr(), kProcessCommand, &reply);
    if (status == NOERROR && reply != 0)
        OSMemFree(reply);
    return status == NOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVAdministrationProcessBody::RequestDeleteInACL(const KVString &user, const KVString &text1,
                                                         const KVString &text2, KVADMINDELETETYPE type) {
    return RequestDelete(DeleteKind::InACL, user, text1, text2, type);
}

KVSTATUS KVAdministrationProcessBody::RequestDeleteInNAB(const KVString &user, const KVString &text1,
                                                         const KVString &text2, KVADMINDELETETYPE type) {
    return RequestDelete(DeleteKind::InNAB, user, text1, text2, type);
}

// Shared path of both delete requests, which differ only in the platform function called. The
// requester is the session's user name as it stands, while user is made canonical first.
KVSTATUS KVAdministrationProcessBody::RequestDelete(DeleteKind kind, const KVString &user,
                                                    const KVString &text1, const KVString &text2,
                                                    KVADMINDELETETYPE type) {
    KVString requester = session_->GetUserName();
    // An enum with a fixed underlying type can hold any uint32_t, so a cast value can arrive here.
    // Without this test, 10 would become the character ':' instead of a digit.
    if (type != KVADMINDELETETYPE_0 && type != KVADMINDELETETYPE_1 && type != KVADMINDELETETYPE_2)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // KVADMINDELETETYPE_2 becomes '2'. The platform gets the address of this one character, with
    // no terminator after it.
    const char typeChar = static_cast<char>('0' + type);
    KVString canonical;
    if (KVSTATUS status = session_->CanonicalizeName(user, &canonical))
        return KVReturnError(status);
    RequestBlock block;
    auto call = kind == DeleteKind::InACL ? ADMINReqDeleteInACL : ADMINReqDeleteInNAB;
    STATUS status = call(admin_.GetDatabaseHandle(1), requester.GetTextPtr(), canonical.GetTextPtr(),
                         text1.GetTextPtr(), text2.GetTextPtr(), &typeChar, &block, ADMIN_PARAMS_SIZE);
    return status == NOERROR ? KVNOERROR : KVReturnError(status);
}

KVSTATUS KVAdministrationProcessBody::RequestNewReplica(const KVString &path, const KVString &sourceServer,
                                                        const KVString &text1, const KVString &text2,
                                                        const KVString &destinationServer) {
    return RequestReplica(ReplicaKind::New, path, sourceServer, text1, text2, destinationServer);
}

KVSTATUS KVAdministrationProcessBody::RequestMoveReplica(const KVString &path, const KVString &sourceServer,
                                                         const KVString &text1, const KVString &text2,
                                                         const KVString &destinationServer) {
    return RequestReplica(ReplicaKind::Move, path, sourceServer, text1, text2, destinationServer);
}

// Reads the replica information from the source database itself, then posts it with the canonical
// server names. A source that cannot be opened or read stops the request before anything is
// posted.
KVSTATUS KVAdministrationProcessBody::RequestReplica(ReplicaKind kind, const KVString &path,
                                                     const KVString &sourceServer, const KVString &text1,
                                                     const KVString &text2,
                                                     const KVString &destinationServer) {
    KVString requester = session_->GetUserName();
    char netPath[MAXPATH] = {0};
    // Joins server and path into the single network path that VDBDbOpen takes. It serves only this
    // open; the request further down gets path as the caller gave it.
    STATUS status = OSPathNetConstruct(nullptr, sourceServer.GetTextPtr(), path.GetTextPtr(), netPath);
    if (status != NOERROR)
        return KVReturnError(status);
    DBHANDLE source = NULLHANDLE;
    status = VDBDbOpen(netPath, &source);
    if (status != NOERROR)
        return KVReturnError(status);
    DBREPLICAINFO info{};
    // The status is tested after the close, so the handle is released on failure too, and no later
    // return has anything to release. info is a copy and stays usable without the database.
    status = VDBDbReplicaInfoGet(source, &info);
    VDBDbClose(source);
    if (status != NOERROR)
        return KVReturnError(status);
    KVString canonicalSource, canonicalDestination;
    if (KVSTATUS failed = session_->CanonicalizeName(sourceServer, &canonicalSource))
        return KVReturnError(failed);
    if (KVSTATUS failed = session_->CanonicalizeName(destinationServer, &canonicalDestination))
        return KVReturnError(failed);
    RequestBlock block;
    auto call = kind == ReplicaKind::New ? ADMINReqChkAccessNewReplica : ADMINReqChkAccessMoveReplica;
    status = call(admin_.GetDatabaseHandle(1), requester.GetTextPtr(), canonicalSource.GetTextPtr(),
                  path.GetTextPtr(), text1.GetTextPtr(), &info, canonicalDestination.GetTextPtr(),
                  text2.GetTextPtr(), &block, ADMIN_PARAMS_SIZE);
    return status == NOERROR ? KVNOERROR : KVReturnError(status);
}

// Brackets PostMoveComplete with the open and close of names_, so that method can return early at
// several points without closing the database itself.
KVSTATUS KVAdministrationProcessBody::RequestMoveComplete(const KVCertifier &certifier, const KVString &user,
                                                          const KVString &text1) {
    KVSTATUS status = names_.Open();
    if (status != KVNOERROR)
        return status;
    status = PostMoveComplete(certifier, user, text1);
    names_.Close();
    return status;
}

// Finds the pending request in admin_ and passes its note to the platform with the certifier's
// context. The name must be canonical before the search, because the formula compares it with
// ProxyNameList.
KVSTATUS KVAdministrationProcessBody::PostMoveComplete(const KVCertifier &certifier, const KVString &user,
                                                       const KVString &text1) {
    KVString canonical;
    if (KVSTATUS status = session_->CanonicalizeName(user, &canonical))
        return KVReturnError(status);
    // With CN=A/O=B as the canonical name, the formula reads ProxyAction = "6" & ProxyNameList =
    // "CN=A/O=B".
    std::string text = std::string("ProxyAction = \"") + kPendingMove +
                       "\" & ProxyNameList = " + QuotedFormulaText(canonical);
    KVFormula formula(KVString(text.c_str()));
    KVNoteArray found;
    KVSTATUS status = admin_.Search(formula, &found);
    if (status != KVNOERROR)
        return status;
    KVNote request;
    found.GetNote(0, &request);
    if (KVSTATUS opened = request.Open(0))
        return opened;
    // The request note stays the library's: the platform call neither keeps
    // nor closes it, and closing the handle below releases it.
    RequestBlock block;
    DWORD result1 = 0, result2 = 0;
    STATUS posted = ADMINReqMoveComplete(certifier.GetCertifierContext(), admin_.GetDatabaseHandle(1),
                                         request.GetNoteHandle(1), text1.GetTextPtr(), &result1, &result2,
                                         &block, ADMIN_PARAMS_SIZE);
    // Closed before the posted status is examined, so success and failure both release the note.
    request.Close();
    return posted == NOERROR ? KVNOERROR : KVReturnError(posted);
}

KVSTATUS KVAdministrationProcessBody::RequestMoveUserInHierarchy(const KVCertifier &certifier,
                                                                 const KVString &user,
                                                                 const KVString &text1) {
    return RequestForPerson(PersonKind::MoveUser, certifier, user, &text1);
}

KVSTATUS KVAdministrationProcessBody::RequestRecertify(const KVCertifier &certifier, const KVString &user) {
    return RequestForPerson(PersonKind::Recertify, certifier, user, nullptr);
}

KVSTATUS KVAdministrationProcessBody::RequestRename(const KVCertifier &certifier, const KVString &user,
                                                    const KVString &text1, const KVString &text2,
                                                    const KVString &text3, const KVString &text4) {
    // The order matters: the Rename case in PostForPerson passes index 0 to 3 to the platform as
    // they stand here.
    const KVString texts[4] = {text1, text2, text3, text4};
    return RequestForPerson(PersonKind::Rename, certifier, user, texts);
}

// Closes names_ whatever status PostForPerson returns; a failed open returns at once with nothing
// to close.
KVSTATUS KVAdministrationProcessBody::RequestForPerson(PersonKind kind, const KVCertifier &certifier,
                                                       const KVString &user, const KVString *texts) {
    KVSTATUS status = names_.Open();
    if (status != KVNOERROR)
        return status;
    status = PostForPerson(kind, certifier, user, texts);
    names_.Close();
    return status;
}

// Goes from name to note ID to open note, then makes the call chosen by kind. The length texts
// must have depends on kind: Recertify reads none and may get null, MoveUser reads one, Rename
// reads four.
KVSTATUS KVAdministrationProcessBody::PostForPerson(PersonKind kind, const KVCertifier &certifier,
                                                    const KVString &user, const KVString *texts) {
    KVString canonical;
    if (KVSTATUS status = session_->CanonicalizeName(user, &canonical))
        return KVReturnError(status);
    // A plain platform handle that counts on RequestForPerson keeping names_ open, so it must not
    // be kept beyond this method.
    DBHANDLE book = names_.GetDatabaseHandle(1);
    NOTEID personID = 0;
    STATUS status = REGFindAddressBookEntry(book, kUsersView, canonical.GetTextPtr(), &personID);
    if (status != NOERROR)
        return KVReturnError(status);
    // The lookup can return NOERROR and still leave personID at its initial 0. That is reported as
    // not found, and VDBNoteOpen is not tried.
    if (personID == 0)
        return KVReturnError(KVERR_NOT_FOUND);
    NOTEHANDLE person = NULLHANDLE;
    status = VDBNoteOpen(book, personID, 0, &person);
    if (status != NOERROR)
        return KVReturnError(status);
    RequestBlock block;
    DWORD result1 = 0, result2 = 0;
    DHANDLE context = certifier.GetCertifierContext();
    // There is no default case, and status still holds NOERROR from opening the note. A new
    // PersonKind without its own case would be reported as posted although no call was made.
    switch (kind) {
    case PersonKind::Recertify:
        status = ADMINReqRecertify(context, book, person, &result1, &result2, &block, ADMIN_PARAMS_SIZE);
        break;
    case PersonKind::MoveUser:
        status = ADMINReqMoveUserInHier(context, book, person, texts[0].GetTextPtr(), &result1, &result2,
                                        &block, ADMIN_PARAMS_SIZE);
        break;
    case PersonKind::Rename:
        status = ADMINReqRename(context, book, person, texts[0].GetTextPtr(), texts[1].GetTextPtr(),
                                texts[2].GetTextPtr(), texts[3].GetTextPtr(), &result1, &result2, &block,
                                ADMIN_PARAMS_SIZE);
        break;
    }
    // The person note stays the library's: the platform call neither keeps
    // nor closes it.
    VDBNoteClose(person);
    return status == NOERROR ? KVNOERROR : KVReturnError(status);
}

// --- Session ---

KVSTATUS KVFolioSession::CreateAdministrationProcess(const KVString &server,
                                                     KVAdministrationProcess *process) {
    // Both arguments are checked before the body is built, so a refused call opens no database.
    if (server.IsNull())
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (process == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    uint32_t status = KVNOERROR;
    // The bare pointer belongs to this method until it is assigned to *process, so a return before
    // that has to delete it.
    auto *body = new KVAdministrationProcessBody(this, server, &status);
    // A process whose requests database could not be opened would only fail
    // later, request by request: the failure is reported here instead.
    if (status != KVNOERROR) {
        // Deleting also closes the requests database if it did open, as when admin4.vdb opened but
        // the lookup of names.vdb failed. *process is untouched and keeps what it held.
        delete body;
        return KVReturnError(status);
    }
    *process = body;
    return KVNOERROR;
}
