// The administration process: the session hands one out only when its
// requests database opens, and each request files one document with the
// names in canonical form, or files nothing when it is refused.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "folio/admin.h"
#include "folio/console.h"
#include "folio/mq.h"
#include "folio/security.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "kvapi/admin/kvadminp.h"
#include "kvapi/kvapi.h"
#include "sectest.h"

namespace {

using kvtest::ThrownBy;

// This name is both the ServerName in the ini and the argument to CreateAdministrationProcess, so
// the process works on the local requests database. It is also the author that the filed requests
// are compared with.
constexpr const char *kServer = "CN=Hub/O=Example/C=GB";

// One filed request: its text items by name.
using Request = std::map<std::string, std::string>;

// Receives the address of the caller's vector through param and keeps just the note IDs, so the
// notes are opened after the search has ended.
STATUS Collect(void *param, const SEARCH_MATCH *match, const ITEM_TABLE *) {
    auto *ids = static_cast<std::vector<NOTEID> *>(param);
    ids->push_back(match->NoteID);
    return NOERROR;
}

// Every request document of the local requests database, in filing order.
std::vector<Request> FiledRequests() {
    // An empty list is also the answer when the database does not open.
    std::vector<Request> requests;
    DBHANDLE db = NULLHANDLE;
    if (VDBDbOpen("admin4.vdb", &db) != NOERROR)
        return requests;
    std::vector<NOTEID> ids;
    EXPECT_EQ(NOERROR,
              VDBSearch(db, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, Collect, &ids, nullptr));
    for (NOTEID id : ids) {
        NOTEHANDLE note = NULLHANDLE;
        EXPECT_EQ(NOERROR, VDBNoteOpen(db, id, 0, &note));
        Request request;
        // Only items with text enter the map, so a test can tell an item that was left out by its
        // missing key.
        for (const char *name : {"Form", "ProxyAction", "ProxyAuthor", "ProxyNameList", "ProxyDeleteType",
                                 "ProxyServer", "ProxyDestinationServer", "ProxyDatabasePath", "ProxyText1",
                                 "ProxyText2", "ProxyText3", "ProxyText4"}) {
            char buffer[512];
            WORD length = VDBItemGetText(note, name, buffer, sizeof buffer);
            if (length > 0)
                request[name] = std::string(buffer, length);
        }
        // The note handle belongs to the open database, so each note is closed before VDBDbClose.
        VDBNoteClose(note);
        requests.push_back(request);
    }
    VDBDbClose(db);
    return requests;
}

class AdministrationTest : public sectest::IdentityTest {
protected:
    // Makes kServer the name of this machine. Without it the name would stand for some other
    // server, and SetUp could not expect the process to be created.
    std::string ExtraIni() const override { return std::string("ServerName=") + kServer + "\n"; }

    void SetUp() override {
        IdentityTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so the failure has
        // to be asked for here before the session is used.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(KVNOERROR, Session().CreateAdministrationProcess(kServer, &process_));
    }
    void TearDown() override {
        // The process came from the session, so it is emptied before the base class takes down
        // what it set up.
        process_ = KVAdministrationProcess();
        IdentityTest::TearDown();
    }

    KVAdministrationProcess process_;
};

TEST_F(AdministrationTest, SessionRefusesMissingArgumentsAndReportsAServerItCannotReach) {
    KVAdministrationProcess other;
    // An empty server name and a null result pointer are refused with different statuses, so a
    // caller can tell which argument was wrong.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Session().CreateAdministrationProcess("", &other));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Session().CreateAdministrationProcess(kServer, nullptr));
    // A server that is not this machine: the failure to open its requests
    // database is reported, not handed out as a process that cannot work.
    EXPECT_EQ(KVSTATUS(ERR_SERVER_UNREACHABLE),
              Session().CreateAdministrationProcess("CN=Elsewhere/O=Example/C=GB", &other));
    // The failed calls above left the result object null.
    EXPECT_TRUE(other.IsNull());
    EXPECT_EQ(KVCLASSID(21), process_.GetClassID());
    EXPECT_TRUE(process_.GetAdminDatabase().IsOpen());
    // The process comes with its requests database open and its address book closed. The person
    // requests rely on the closed book, because they refuse to work with one that is already open.
    EXPECT_FALSE(process_.GetNamesDatabase().IsOpen());
}

// The getters return objects and have no room for a status, so they throw it. The requests return
// the same status as their result.
TEST_F(AdministrationTest, NullHandleThrowsFromGettersAndReturnsFromRequests) {
    KVAdministrationProcess none;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { none.GetAdminDatabase(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { none.GetNamesDatabase(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.ProcessRequests());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED,
              none.RequestDeleteInACL("Alice Lovelace/Example/GB", "", "", KVADMINDELETETYPE_0));
}

TEST_F(AdministrationTest, DeleteRequestsFileTheCanonicalNameAndTheTypeCharacter) {
    // Each row pairs a call with the texts it must file: the ACL requests are action 1, the
    // address book request is action 2, and the numeric type becomes one character, so type 2 is
    // stored as "2".
    struct Case {
        bool inACL;
        uint32_t type;
        const char *action;
        const char *typeChar;
    } cases[] = {{true, 0, "1", "0"}, {true, 1, "1", "1"}, {false, 2, "2", "2"}};
    for (const Case &c : cases) {
        KVSTATUS status = c.inACL ? process_.RequestDeleteInACL("Alice Lovelace/Example/GB", "db.vdb", "note",
                                                                KVADMINDELETETYPE(c.type))
                                  : process_.RequestDeleteInNAB("Alice Lovelace/Example/GB", "db.vdb", "note",
                                                                KVADMINDELETETYPE(c.type));
        EXPECT_EQ(KVNOERROR, status) << c.type;
    }
    std::vector<Request> filed = FiledRequests();
    ASSERT_EQ(3u, filed.size());
    // Requests come back in filing order, so filed[i] belongs to cases[i]. Indexing the map with a
    // missing name yields an empty string, which then fails the comparison.
    for (size_t i = 0; i < filed.size(); ++i) {
        EXPECT_EQ("AdminRequest", filed[i]["Form"]);
        EXPECT_EQ(cases[i].action, filed[i]["ProxyAction"]);
        EXPECT_EQ(cases[i].typeChar, filed[i]["ProxyDeleteType"]);
        // The caller passed the abbreviated name, while the document holds the canonical one.
        EXPECT_EQ(sectest::kAliceName, filed[i]["ProxyNameList"]);
        EXPECT_EQ(kServer, filed[i]["ProxyAuthor"]);
        EXPECT_EQ("db.vdb", filed[i]["ProxyText1"]);
        EXPECT_EQ("note", filed[i]["ProxyText2"]);
    }
    // Type 3 is one past the highest type used above. The count staying at three shows that the
    // refusal filed nothing.
    EXPECT_EQ(KVERR_INVALID_PARAMETER,
              process_.RequestDeleteInACL("Alice Lovelace/Example/GB", "", "", KVADMINDELETETYPE(3)));
    EXPECT_EQ(3u, FiledRequests().size());
}

TEST_F(AdministrationTest, PersonRequestsFindThePersonAndCloseTheAddressBookAfterAMiss) {
    // The request opens the address book itself to look up the person. It must close it again on a
    // miss, or the next person request would stop with KVWARN_ALREADY_OPEN.
    EXPECT_EQ(KVERR_NOT_FOUND, process_.RequestRecertify(*certifier_, "Nobody Here/Example/GB"));
    EXPECT_FALSE(process_.GetNamesDatabase().IsOpen());
    EXPECT_EQ(KVNOERROR, process_.RequestRecertify(*certifier_, "Alice Lovelace/Example/GB"));
    EXPECT_EQ(KVNOERROR,
              process_.RequestRename(*certifier_, "Alice Lovelace/Example/GB", "Ada", "", "King", ""));
    std::vector<Request> filed = FiledRequests();
    ASSERT_EQ(2u, filed.size());
    EXPECT_EQ("5", filed[0]["ProxyAction"]);
    EXPECT_EQ(sectest::kAliceName, filed[0]["ProxyNameList"]);
    // The four name arguments map by position to ProxyText1 to ProxyText4. An empty one does not
    // shift the rest, so "King" stays in the third.
    EXPECT_EQ("8", filed[1]["ProxyAction"]);
    EXPECT_EQ("Ada", filed[1]["ProxyText1"]);
    EXPECT_EQ(0u, filed[1].count("ProxyText2")); // empty texts are left out
    EXPECT_EQ("King", filed[1]["ProxyText3"]);
    // A certifier without a context: the platform refuses, nothing is filed.
    KVCertifier empty;
    EXPECT_NE(KVNOERROR, process_.RequestRecertify(empty, "Alice Lovelace/Example/GB"));
    EXPECT_EQ(2u, FiledRequests().size());
    // The address book is closed after a refusal by the platform too, not just after a miss.
    EXPECT_FALSE(process_.GetNamesDatabase().IsOpen());
}

TEST_F(AdministrationTest, AddressBookHeldOpenByTheProgramRefusesEveryPersonRequest) {
    // The returned object shares its state with the process: opening it here is what makes the
    // requests below see the book as open.
    KVDatabase names = process_.GetNamesDatabase();
    ASSERT_EQ(KVNOERROR, names.Open());
    EXPECT_EQ(KVWARN_ALREADY_OPEN, process_.RequestRecertify(*certifier_, "Alice Lovelace/Example/GB"));
    EXPECT_EQ(KVWARN_ALREADY_OPEN,
              process_.RequestMoveUserInHierarchy(*certifier_, "Alice Lovelace/Example/GB", "OU=New"));
    EXPECT_EQ(KVWARN_ALREADY_OPEN,
              process_.RequestMoveComplete(*certifier_, "Alice Lovelace/Example/GB", ""));
    // The refusal comes before anything is filed, although the person and the certifier are both
    // good.
    EXPECT_TRUE(FiledRequests().empty());
    names.Close();
}

TEST_F(AdministrationTest, MoveCompleteNeedsAPendingMoveAndANameCannotWidenItsSearch) {
    // The person exists but no move has been filed yet, so the answer is a warning and the book is
    // closed again.
    EXPECT_EQ(KVWARN_NOT_FOUND, process_.RequestMoveComplete(*certifier_, "Alice Lovelace/Example/GB", ""));
    EXPECT_FALSE(process_.GetNamesDatabase().IsOpen());
    ASSERT_EQ(KVNOERROR,
              process_.RequestMoveUserInHierarchy(*certifier_, "Alice Lovelace/Example/GB", "OU=New"));
    // Quotes in the name stay inside the text it is compared with, so the
    // pending move of somebody else is not picked up.
    EXPECT_EQ(KVWARN_NOT_FOUND, process_.RequestMoveComplete(*certifier_, "x\" | @True | \"y", ""));
    // A trailing backslash could swallow the closing quote if the name were put unescaped into a
    // quoted text.
    EXPECT_EQ(KVWARN_NOT_FOUND, process_.RequestMoveComplete(*certifier_, "x\\", ""));
    ASSERT_EQ(KVNOERROR, process_.RequestMoveComplete(*certifier_, "Alice Lovelace/Example/GB", "done"));
    std::vector<Request> filed = FiledRequests();
    // Only the move and its completion were filed; the three completions that found no pending
    // move left no document.
    ASSERT_EQ(2u, filed.size());
    EXPECT_EQ("6", filed[0]["ProxyAction"]);
    EXPECT_EQ("7", filed[1]["ProxyAction"]);
    EXPECT_EQ(sectest::kAliceName, filed[1]["ProxyNameList"]);
    EXPECT_EQ("done", filed[1]["ProxyText1"]);
}

// Calls the platform's request functions directly, with a good database and person note, so that
// the certifier context is the one thing that can be refused.
TEST_F(AdministrationTest, CertifierContextsThatAreNotOpenFileNothing) {
    SECKFMPASSWORD password{};
    ASSERT_EQ(NOERROR, SECKFMCreatePassword(sectest::kCertifierPassword, &password));
    DHANDLE freed = NULLHANDLE;
    // Opens a real context so that, once freed below, its value is a handle that used to be good
    // rather than an invented number.
    ASSERT_EQ(NOERROR, SECKFMGetCertifierCtx("org.id", &password, nullptr, nullptr, nullptr, &freed, nullptr,
                                             nullptr));
    ASSERT_EQ(NOERROR, SECKFMFreeCertifierCtx(freed));
    DBHANDLE book = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBDbOpen("names.vdb", &book));
    NOTEID id = 0;
    ASSERT_EQ(NOERROR, REGFindAddressBookEntry(book, "$Users", sectest::kAliceName, &id));
    // A NOERROR status alone is not taken as a hit; the ID must be nonzero before the note is
    // opened.
    ASSERT_NE(0u, id);
    NOTEHANDLE person = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBNoteOpen(book, id, 0, &person));
    unsigned char params[ADMIN_PARAMS_SIZE] = {};
    // None, one never handed out, one freed: each is refused before anything
    // is filed.
    for (DHANDLE context : {DHANDLE(NULLHANDLE), DHANDLE(0x77), freed}) {
        EXPECT_EQ(ERR_BAD_CONTEXT,
                  ADMINReqRecertify(context, book, person, nullptr, nullptr, params, ADMIN_PARAMS_SIZE))
            << context;
        EXPECT_EQ(ERR_BAD_CONTEXT, ADMINReqMoveUserInHier(context, book, person, "OU=New", nullptr, nullptr,
                                                          params, ADMIN_PARAMS_SIZE))
            << context;
        EXPECT_EQ(ERR_BAD_CONTEXT, ADMINReqMoveComplete(context, book, person, "", nullptr, nullptr, params,
                                                        ADMIN_PARAMS_SIZE))
            << context;
    }
    // Three bad contexts went through three kinds of request, and none of the nine calls filed a
    // document.
    EXPECT_TRUE(FiledRequests().empty());
    // The same book, person and parameters succeed with a live context, which shows that the
    // context caused the refusals above.
    EXPECT_EQ(NOERROR, ADMINReqRecertify(certifier_->GetCertifierContext(), book, person, nullptr, nullptr,
                                         params, ADMIN_PARAMS_SIZE));
    EXPECT_EQ(1u, FiledRequests().size());
    VDBNoteClose(person);
    VDBDbClose(book);
}

TEST_F(AdministrationTest, ReplicaRequestsReadTheSourceOrReportWhyItDoesNotOpen) {
    // The source database has to open before a replica request can be filed, and its own open
    // status is passed back.
    EXPECT_EQ(KVSTATUS(ERR_DB_NOT_FOUND),
              process_.RequestNewReplica("missing.vdb", kServer, "", "", "CN=Spoke/O=Example/C=GB"));
    EXPECT_TRUE(FiledRequests().empty());
    ASSERT_EQ(KVNOERROR,
              process_.RequestMoveReplica("secure.vdb", "Hub/Example/GB", "t1", "t2", "Spoke/Example/GB"));
    std::vector<Request> filed = FiledRequests();
    ASSERT_EQ(1u, filed.size());
    EXPECT_EQ("4", filed[0]["ProxyAction"]);
    // Both server names were given in abbreviated form and are filed in canonical form, so
    // "Hub/Example/GB" becomes the value of kServer.
    EXPECT_EQ(kServer, filed[0]["ProxyServer"]);
    EXPECT_EQ("CN=Spoke/O=Example/C=GB", filed[0]["ProxyDestinationServer"]);
    EXPECT_EQ("secure.vdb", filed[0]["ProxyDatabasePath"]);
}

TEST_F(AdministrationTest, ProcessRequestsTellsTheServersAdministrationTask) {
    // No task listens: the console's status comes back.
    EXPECT_EQ(KVSTATUS(ERR_TASK_NOT_RUNNING), process_.ProcessRequests());
    // Creating the queue under this name stands in for the running task, so the same call that
    // failed above now succeeds.
    ASSERT_EQ(NOERROR, MQCreate("ADMINP", 0, 0));
    MQHANDLE queue = 0;
    ASSERT_EQ(NOERROR, MQOpen("ADMINP", 0, &queue));
    EXPECT_EQ(KVNOERROR, process_.ProcessRequests());
    char text[64] = {0};
    WORD length = 0;
    // One byte is held back from the size so that the zeroed buffer stays terminated.
    ASSERT_EQ(NOERROR, MQGet(queue, text, sizeof text - 1, 0, 0, &length));
    EXPECT_EQ("PROCESS INTERVAL", std::string(text, length));
    MQPutQuitMsg(queue);
    MQClose(queue, 0);
}

} // namespace
