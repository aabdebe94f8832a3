// Administration requests: each request call files one document in an
// administration requests database. There is no administration process here,
// so nothing carries the requests out.
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "acl/enforce.h"
#include "folio/acl.h"
#include "folio/admin.h"
#include "folio/names.h"
#include "folio/os.h"
#include "folio/security.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "security/context.h"
#include "storage/mailbox.h"

namespace {

// Turns administration calls into request documents and looks up people in an address book. The
// exported request calls pass an action number and their arguments to DeleteRequest,
// ReplicaRequest or PersonRequest, which check them, fill a Request and give it to File;
// ADMINReqMoveComplete does the same by itself. The first two groups file through a database
// handle of the caller, while PersonRequest opens the requests database beside the address book
// and closes it again. REGFindAddressBookEntry files nothing: it searches the documents with
// FindPerson as the callback. Each of these paths runs inside Guard, which turns exceptions into
// statuses.
constexpr const char *kUsersView = "$Users";

// Runs the body of an exported call so that no C++ exception gets out to the caller. Running out
// of memory becomes ERR_MEMORY and any other exception ERR_BAD_PARAMETER.
template <typename Fn> STATUS Guard(Fn fn) {
    try {
        return fn();
    } catch (const std::bad_alloc &) {
        return ERR_MEMORY;
    } catch (...) {
        return ERR_BAD_PARAMETER;
    }
}

// Lets optional arguments be null: null becomes an empty string, which AppendText later leaves out
// of the document.
std::string Text(const char *text) {
    return text ? std::string(text) : std::string();
}

// A request document under construction: the items in the order filed.
struct Request {
    int action = 0;
    std::vector<std::pair<std::string, std::string>> texts; // name, value (empty values left out)
    // The position in the list gives the item its number, so a caller keeps an empty entry in
    // place instead of dropping it.
    std::vector<std::string> extra;                         // "ProxyText1", "ProxyText2", …
    // File reads replica only when this is set, and then takes just its ID.
    bool hasReplica = false;
    DBREPLICAINFO replica{};

    void Add(const char *name, const std::string &value) { texts.emplace_back(name, value); }
};

// Appends one text item. An empty value adds no item and still counts as success, so callers need
// not test their optional values first.
STATUS AppendText(NOTEHANDLE note, WORD flags, const std::string &name, const std::string &value) {
    if (value.empty())
        return NOERROR;
    return VDBItemAppend(note, flags, name.c_str(), static_cast<WORD>(name.size()), DATATYPE_TEXT,
                         value.data(), static_cast<DWORD>(value.size()));
}

// Files the request as asked by the user of the handle it is filed through,
// whatever name a caller passes for the requester.
STATUS File(DBHANDLE admin, const Request &request) {
    // The name comes from the database handle, so the requester argument of the exported calls has
    // no influence on ProxyAuthor.
    std::string requester;
    STATUS status = folio::acl::UserOf(admin, &requester);
    NOTEHANDLE note = NULLHANDLE;
    if (status == NOERROR)
        status = VDBNoteCreate(admin, &note);
    if (status != NOERROR)
        return status;
    // From here on each step runs only while status is NOERROR. The first failure skips the
    // remaining items and the update, but control still reaches the close below.
    status = AppendText(note, ITEM_SUMMARY, "Form", "AdminRequest");
    if (status == NOERROR)
        status = AppendText(note, ITEM_SUMMARY, "ProxyAction", std::to_string(request.action));
    if (status == NOERROR)
        status = AppendText(note, ITEM_SUMMARY, "ProxyAuthor", requester);
    // ProxyNameList alone also gets the ITEM_NAMES flag, because it holds user or server names;
    // the other texts are plain summary items.
    for (const auto &[name, value] : request.texts)
        if (status == NOERROR)
            status = AppendText(note, name == "ProxyNameList" ? ITEM_SUMMARY | ITEM_NAMES : ITEM_SUMMARY,
                                name, value);
    // Numbers follow the position, not the count of items written: the texts "a", "", "c" give
    // ProxyText1 and ProxyText3, and no ProxyText2.
    for (size_t i = 0; i < request.extra.size() && status == NOERROR; ++i)
        status = AppendText(note, ITEM_SUMMARY, "ProxyText" + std::to_string(i + 1), request.extra[i]);
    // The ID is stored as its raw bytes under a time data type. The 14 is the length of the name
    // "ProxyReplicaID" and must change with it.
    if (status == NOERROR && request.hasReplica)
        status = VDBItemAppend(note, ITEM_SUMMARY, "ProxyReplicaID", 14, DATATYPE_TIME, &request.replica.ID,
                               sizeof request.replica.ID);
    if (status == NOERROR)
        status = VDBNoteUpdate(note, 0);
    // The note is closed on success and on failure alike. An earlier error takes precedence over
    // the status of the close.
    STATUS closed = VDBNoteClose(note);
    return status != NOERROR ? status : closed;
}

// The administration requests database beside the address book the handle
// names (on the same server), opened for the address book handle's user, so
// that the request is filed as that user, with that user's rights.
STATUS OpenAdminBeside(DBHANDLE addressBook, DBHANDLE *admin) {
    char canonical[MAXPATH] = {0};
    std::string user;
    STATUS status = folio::acl::UserOf(addressBook, &user);
    if (status == NOERROR)
        status = VDBDbPathGet(addressBook, canonical, nullptr);
    if (status != NOERROR)
        return status;
    // The server part is kept up to and including the separator. With "SRV!!names", bang is 3 and
    // the first 5 characters, "SRV!!", go before the name of the requests database; a path without
    // "!!" gives that name alone.
    std::string path(canonical);
    size_t bang = path.find("!!");
    std::string adminPath = bang == std::string::npos
                                ? std::string(folio::storage::kAdminRequestsName)
                                : path.substr(0, bang + 2) + folio::storage::kAdminRequestsName;
    // An empty user name leaves this null, and the database is then opened without a names list.
    DHANDLE names = NULLHANDLE;
    if (!user.empty() && (status = VDBBuildNamesList(user.c_str(), 0, &names)) != NOERROR)
        return status;
    status = VDBDbOpenExtended(adminPath.c_str(), 0, names, nullptr, admin, nullptr, nullptr);
    // The list is needed only for the open, so it is freed here whether or not the open succeeded.
    if (names != NULLHANDLE)
        OSMemFree(names);
    return status;
}

// The text of the note's first item of the name (a text value).
bool ItemText(NOTEHANDLE note, const char *name, std::string *text) {
    char buffer[MAXPATH * 4];
    WORD length = VDBItemGetText(note, name, buffer, sizeof buffer);
    text->assign(buffer, length);
    return length > 0;
}

// Only the size of the parameter block is checked; its content is not read.
STATUS CheckCommon(void *params, WORD paramsSize) {
    (void)params;
    return paramsSize == ADMIN_PARAMS_SIZE ? NOERROR : ERR_BAD_PARAMETER;
}

// The checks of a request made with a certifier; the results are cleared
// first.
STATUS CheckCertifierRequest(DHANDLE certifier, DWORD *result1, DWORD *result2, void *params,
                             WORD paramsSize) {
    // Clearing comes before the checks, so a caller that gets an error finds zeros here and not
    // old values. Either pointer may be null.
    if (result1)
        *result1 = 0;
    if (result2)
        *result2 = 0;
    if (STATUS status = CheckCommon(params, paramsSize))
        return status;
    return folio::security::CheckCertifierContext(certifier);
}

// Whether a delete request may name the user: one name, never every user
// ("*") nor the default entry of a list, and nothing that splits into more
// names ("\n", "\r" or ";").
bool OneUser(const char *user) {
    std::string name = Text(user);
    if (name.find_first_of("\r\n;") != std::string::npos)
        return false;
    // The blanks around the name are cut before the comparisons, so " * " is refused like "*". A
    // null, empty or blank name has no first character and is refused here.
    const size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return false;
    name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    char defaultEntry[ACL_MAX_NAME + 1] = {0};
    // The name of the default entry is loaded from the string resources instead of being fixed
    // here, and it is compared without regard to case.
    OSLoadString(0, STR_ACL_DEFAULT_ENTRY, defaultEntry, sizeof defaultEntry);
    return name != "*" && strcasecmp(name.c_str(), defaultEntry) != 0;
}

// Shared body of the two delete calls, which differ only in the action number. Nothing is written
// before the size, the user and the delete type have passed.
STATUS DeleteRequest(int action, DBHANDLE admin, const char *user, const char *text1, const char *text2,
                     const char *deleteType, void *params, WORD paramsSize) {
    return Guard([&]() -> STATUS {
        if (STATUS status = CheckCommon(params, paramsSize))
            return status;
        // Only the first character of the delete type is looked at, and it must be '0', '1' or
        // '2'. OneUser also rejects null, so user can be turned into a string below.
        if (!OneUser(user) || !deleteType || *deleteType < '0' || *deleteType > '2')
            return ERR_BAD_PARAMETER;
        Request request;
        request.action = action;
        request.Add("ProxyNameList", user);
        request.Add("ProxyDeleteType", std::string(1, *deleteType));
        request.extra = {Text(text1), Text(text2)};
        return File(admin, request);
    });
}

// Shared body of the new-replica and move-replica calls. The path and the replica information are
// required; null servers and texts are accepted and leave their items out.
STATUS ReplicaRequest(int action, DBHANDLE admin, const char *sourceServer, const char *path,
                      const char *text1, const DBREPLICAINFO *info, const char *destinationServer,
                      const char *text2, void *params, WORD paramsSize) {
    return Guard([&]() -> STATUS {
        if (STATUS status = CheckCommon(params, paramsSize))
            return status;
        if (!path || !*path || !info)
            return ERR_BAD_PARAMETER;
        Request request;
        request.action = action;
        // The source server is filed twice, once as the name the request is about and once as the
        // server.
        request.Add("ProxyNameList", Text(sourceServer));
        request.Add("ProxyServer", Text(sourceServer));
        request.Add("ProxyDestinationServer", Text(destinationServer));
        request.Add("ProxyDatabasePath", path);
        request.extra = {Text(text1), Text(text2)};
        request.hasReplica = true;
        request.replica = *info;
        return File(admin, request);
    });
}

// Shared body of the move, recertify and rename calls. The certifier is checked first, then the
// name is read from the person note, and only then is the requests database opened, so a refused
// call opens nothing.
STATUS PersonRequest(int action, DHANDLE certifier, DBHANDLE addressBook, NOTEHANDLE person,
                     std::vector<std::string> extra, DWORD *result1, DWORD *result2, void *params,
                     WORD paramsSize) {
    return Guard([&]() -> STATUS {
        if (STATUS status = CheckCertifierRequest(certifier, result1, result2, params, paramsSize))
            return status;
        std::string fullName;
        if (!ItemText(person, "FullName", &fullName))
            return ERR_BAD_PARAMETER;
        DBHANDLE admin = NULLHANDLE;
        STATUS status = OpenAdminBeside(addressBook, &admin);
        if (status != NOERROR)
            return status;
        Request request;
        request.action = action;
        request.Add("ProxyNameList", fullName);
        request.extra = std::move(extra);
        status = File(admin, request);
        // The database was opened here, so it is closed here even if filing failed. The status of
        // the close is returned only when filing succeeded.
        STATUS closed = VDBDbClose(admin);
        return status != NOERROR ? status : closed;
    });
}

// Carries the wanted name and the database into the search callback and the result back out. A
// found of 0 means no match so far.
struct FindState {
    const char *name;
    DBHANDLE db;
    NOTEID found = 0;
};

// Called for each document the search reports. It returns NOERROR in every case, so one unreadable
// note does not end the search.
STATUS FindPerson(void *param, const SEARCH_MATCH *match, const ITEM_TABLE *) {
    auto *state = static_cast<FindState *>(param);
    // The first match is kept; later documents are passed over without being opened.
    if (state->found != 0)
        return NOERROR;
    NOTEHANDLE note = NULLHANDLE;
    if (VDBNoteOpen(state->db, match->NoteID, 0, &note) != NOERROR)
        return NOERROR;
    std::string form, fullName;
    // Both items must be present. The form has to be exactly "Person", while the name is compared
    // without regard to case, so "ann lee" finds "Ann Lee".
    if (ItemText(note, "Form", &form) && form == "Person" && ItemText(note, "FullName", &fullName) &&
        strcasecmp(fullName.c_str(), state->name) == 0)
        state->found = match->NoteID;
    VDBNoteClose(note);
    return NOERROR;
}

} // namespace

FOLIO_API STATUS ADMINReqDeleteInACL(DBHANDLE admin, const char *requester, const char *user,
                                     const char *text1, const char *text2, const char *deleteType,
                                     void *params, WORD paramsSize) {
    (void)requester;
    return DeleteRequest(ADMIN_ACTION_DELETE_IN_ACL, admin, user, text1, text2, deleteType, params,
                         paramsSize);
}

FOLIO_API STATUS ADMINReqDeleteInNAB(DBHANDLE admin, const char *requester, const char *user,
                                     const char *text1, const char *text2, const char *deleteType,
                                     void *params, WORD paramsSize) {
    (void)requester;
    return DeleteRequest(ADMIN_ACTION_DELETE_IN_NAB, admin, user, text1, text2, deleteType, params,
                         paramsSize);
}

FOLIO_API STATUS ADMINReqChkAccessNewReplica(DBHANDLE admin, const char *requester, const char *sourceServer,
                                             const char *path, const char *text1, const DBREPLICAINFO *info,
                                             const char *destinationServer, const char *text2, void *params,
                                             WORD paramsSize) {
    (void)requester;
    return ReplicaRequest(ADMIN_ACTION_NEW_REPLICA, admin, sourceServer, path, text1, info, destinationServer,
                          text2, params, paramsSize);
}

FOLIO_API STATUS ADMINReqChkAccessMoveReplica(DBHANDLE admin, const char *requester, const char *sourceServer,
                                              const char *path, const char *text1, const DBREPLICAINFO *info,
                                              const char *destinationServer, const char *text2, void *params,
                                              WORD paramsSize) {
    (void)requester;
    return ReplicaRequest(ADMIN_ACTION_MOVE_REPLICA, admin, sourceServer, path, text1, info,
                          destinationServer, text2, params, paramsSize);
}

FOLIO_API STATUS ADMINReqMoveComplete(DHANDLE certifier, DBHANDLE admin, NOTEHANDLE request,
                                      const char *text1, DWORD *result1, DWORD *result2, void *params,
                                      WORD paramsSize) {
    return Guard([&]() -> STATUS {
        if (STATUS status = CheckCertifierRequest(certifier, result1, result2, params, paramsSize))
            return status;
        std::string action, name;
        // Only a move-user request can be completed. Its action was stored as decimal text by
        // File, so it is compared as text. The name is taken from that request and not from the
        // caller.
        if (!ItemText(request, "ProxyAction", &action) || action != std::to_string(ADMIN_ACTION_MOVE_USER) ||
            !ItemText(request, "ProxyNameList", &name))
            return ERR_BAD_PARAMETER;
        Request complete;
        complete.action = ADMIN_ACTION_MOVE_COMPLETE;
        complete.Add("ProxyNameList", name);
        complete.extra = {Text(text1)};
        return File(admin, complete);
    });
}

FOLIO_API STATUS ADMINReqMoveUserInHier(DHANDLE certifier, DBHANDLE addressBook, NOTEHANDLE person,
                                        const char *text1, DWORD *result1, DWORD *result2, void *params,
                                        WORD paramsSize) {
    return PersonRequest(ADMIN_ACTION_MOVE_USER, certifier, addressBook, person, {Text(text1)}, result1,
                         result2, params, paramsSize);
}

FOLIO_API STATUS ADMINReqRecertify(DHANDLE certifier, DBHANDLE addressBook, NOTEHANDLE person, DWORD *result1,
                                   DWORD *result2, void *params, WORD paramsSize) {
    // No extra texts are passed, so a recertify request has no ProxyText items.
    return PersonRequest(ADMIN_ACTION_RECERTIFY, certifier, addressBook, person, {}, result1, result2, params,
                         paramsSize);
}

FOLIO_API STATUS ADMINReqRename(DHANDLE certifier, DBHANDLE addressBook, NOTEHANDLE person, const char *text1,
                                const char *text2, const char *text3, const char *text4, DWORD *result1,
                                DWORD *result2, void *params, WORD paramsSize) {
    return PersonRequest(ADMIN_ACTION_RENAME, certifier, addressBook, person,
                         {Text(text1), Text(text2), Text(text3), Text(text4)}, result1, result2, params,
                         paramsSize);
}

// Finds a person by full name. When nobody matches, the call still returns NOERROR with an ID of
// 0, so callers must test the ID as well as the status.
FOLIO_API STATUS REGFindAddressBookEntry(DBHANDLE addressBook, const char *view, const char *name,
                                         NOTEID *retNoteID) {
    return Guard([&]() -> STATUS {
        if (!retNoteID)
            return ERR_BAD_PARAMETER;
        *retNoteID = 0;
        // The view is only compared with the one accepted name; the lookup goes through the
        // documents and does not open a view.
        if (!view || strcmp(view, kUsersView) != 0 || !name || !*name)
            return ERR_BAD_PARAMETER;
        FindState state{name, addressBook};
        STATUS status = VDBSearch(addressBook, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
                                  FindPerson, &state, nullptr);
        if (status != NOERROR)
            return status;
        *retNoteID = state.found;
        return NOERROR;
    });
}
