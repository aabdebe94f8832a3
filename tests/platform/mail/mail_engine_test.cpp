// The stand-in's mail template, free-time search and administration
// requests at the C boundary: what is made on first use, and the arguments
// each call refuses before it reads or files anything.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../services/services_fixture.h"
#include "folio/admin.h"
#include "folio/list.h"
#include "folio/mail.h"
#include "folio/security.h"
#include "folio/time.h"
#include "folio/vdb.h"
#include "folio/vix.h"

namespace {

class MailEngineTest : public ::testing::Test {
protected:
    // The free-time tests rely on both settings: they create the mail file under this name and
    // search for this user.
    MailEngineTest() : platform_("UserName=CN=Tester/O=Example\nMailFile=mine.vdb\n") {}
    // The platform starts in the constructor, where ASSERT cannot be used; a failure noted here
    // skips the test body.
    void SetUp() override { ASSERT_EQ(NOERROR, platform_.status()); }

    servicestest::StartedPlatform platform_;
};

TEST_F(MailEngineTest, TheTemplateIsMadeOnFirstUseWithItsCalendarView) {
    DBHANDLE db = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBDbOpen(MAIL_TEMPLATE_PATH, &db));
    NOTEID view = 0;
    EXPECT_EQ(NOERROR, VIXFindDesignNote(db, "$Calendar", NOTE_CLASS_VIEW, &view));
    EXPECT_NE(0u, view);
    char info[DBINFO_SIZE + 1] = {0}, name[DBINFO_SIZE] = {0};
    ASSERT_EQ(NOERROR, VDBDbInfoGet(db, info));
    ASSERT_EQ(NOERROR, VDBDbInfoParse(info, INFOPARSE_CLASS, name, sizeof name));
    EXPECT_STREQ("Mail", name);
    VDBDbClose(db);
    // A copy made straight from the name finds the template too.
    EXPECT_EQ(NOERROR, VDBDbCreateAndCopy(MAIL_TEMPLATE_PATH, "mine.vdb", NOTE_CLASS_ALL, 0, 0, &db));
    EXPECT_EQ(NOERROR, VIXFindDesignNote(db, "$Calendar", NOTE_CLASS_VIEW, &view));
    VDBDbClose(db);
}

TEST_F(MailEngineTest, FreeTimeSearchRefusesBadArguments) {
    DBHANDLE db = NULLHANDLE;
    // The search is given names and no database, so the user's mail file has to exist under the
    // name in the settings; it is closed again before any search.
    ASSERT_EQ(NOERROR, VDBDbCreateAndCopy(MAIL_TEMPLATE_PATH, "mine.vdb", NOTE_CLASS_ALL, 0, 0, &db));
    VDBDbClose(db);
    DHANDLE list = NULLHANDLE, empty = NULLHANDLE;
    void *emptyAddress = nullptr, *address = nullptr;
    WORD size = 0;
    // This list stays locked and without entries, so its address can be passed below as a names
    // list of nobody.
    ASSERT_EQ(NOERROR, ListAllocate(0, 0, FALSE, &empty, &emptyAddress, &size));
    ASSERT_EQ(NOERROR, ListAllocate(0, 0, FALSE, &list, &address, &size));
    // Adding an entry works on the handle and may change the block, so the first lock is given up
    // and the address is taken anew afterwards.
    OSUnlockObject(list);
    ASSERT_EQ(NOERROR, ListAddEntry(list, FALSE, &size, 0, "CN=Tester/O=Example", 19));
    const void *names = OSLockObject(list);
    TIMEDATE_PAIR day{}, reversed{};
    // A day number and hundredths of a second since midnight: 360000 is one hour, so the window
    // runs from 9:00 to 17:00 of one day.
    TimeConstruct(2461100, 9 * 360000, &day.Lower);
    TimeConstruct(2461100, 17 * 360000, &day.Upper);
    reversed.Lower = day.Upper;
    reversed.Upper = day.Lower;
    // Starts as something other than NULLHANDLE, so that the check after the first refusal shows
    // the call cleared it.
    DHANDLE result = 1;
    // Each of the four refused calls has one thing wrong: a length of 0, a window that ends before
    // it starts, no names, and a list without entries. The accepted call further down differs from
    // each in that point alone.
    EXPECT_EQ(ERR_BAD_PARAMETER, SchFreeTimeSearch(nullptr, nullptr, 0, 0, &day, 0, names, &result));
    EXPECT_EQ(NULLHANDLE, result);
    EXPECT_EQ(ERR_BAD_PARAMETER, SchFreeTimeSearch(nullptr, nullptr, 0, 0, &reversed, 30, names, &result));
    EXPECT_EQ(ERR_BAD_PARAMETER, SchFreeTimeSearch(nullptr, nullptr, 0, 0, &day, 30, nullptr, &result));
    EXPECT_EQ(ERR_BAD_PARAMETER, SchFreeTimeSearch(nullptr, nullptr, 0, 0, &day, 30, emptyAddress, &result));
    // An empty calendar: the whole day is free, as one stretch.
    ASSERT_EQ(NOERROR, SchFreeTimeSearch(nullptr, nullptr, 0, 0, &day, 30, names, &result));
    const auto *p = static_cast<const unsigned char *>(OSLockObject(result));
    // The count is read at offset 2 and the free stretches, as pairs of times, from offset 4.
    // Copying them out avoids any demand on their alignment.
    WORD count = 0;
    std::memcpy(&count, p + 2, 2);
    EXPECT_EQ(1, count);
    TIMEDATE_PAIR free{};
    std::memcpy(&free, p + 4, sizeof free);
    EXPECT_EQ(0, TimeDateCompare(&free.Lower, &day.Lower));
    EXPECT_EQ(0, TimeDateCompare(&free.Upper, &day.Upper));
    OSUnlockObject(result);
    OSMemFree(result);
    OSUnlockObject(list);
    OSMemFree(list);
    OSMemFree(empty);
}

// A window of 74 years holds more seconds than 32 bits count: the search
// still sees an entry 64 years on and ends where the window ends.
TEST_F(MailEngineTest, FreeTimeSearchCoversAWindowOfMoreThan68Years) {
    DBHANDLE db = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBDbCreateAndCopy(MAIL_TEMPLATE_PATH, "mine.vdb", NOTE_CLASS_ALL, 0, 0, &db));
    // The window spans 2488070 - 2461042 = 27028 days, or 2,335,219,200 seconds, past the
    // 2,147,483,647 a signed 32-bit number holds. The appointment starts 23527 days and 10 hours
    // in, at 2,032,768,800 seconds, still below that limit, so the end of the window is what
    // crosses it.
    TIMEDATE_PAIR busy{}, window{};
    TimeConstruct(2484569, 10 * 360000, &busy.Lower); // 1 June 2090, 10:00 to 11:00
    TimeConstruct(2484569, 11 * 360000, &busy.Upper);
    TimeConstruct(2461042, 0, &window.Lower); // 1 January 2026 to 1 January 2100
    TimeConstruct(2488070, 0, &window.Upper);
    NOTEHANDLE entry = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBNoteCreate(db, &entry));
    // The appointment is written item by item: its form and its two times, all as summary items.
    // The lengths count the characters without a terminator.
    ASSERT_EQ(NOERROR, VDBItemAppend(entry, ITEM_SUMMARY, "Form", 4, DATATYPE_TEXT, "Appointment", 11));
    ASSERT_EQ(NOERROR, VDBItemAppend(entry, ITEM_SUMMARY, "StartDateTime", 13, DATATYPE_TIME, &busy.Lower,
                                     sizeof busy.Lower));
    ASSERT_EQ(NOERROR, VDBItemAppend(entry, ITEM_SUMMARY, "EndDateTime", 11, DATATYPE_TIME, &busy.Upper,
                                     sizeof busy.Upper));
    ASSERT_EQ(NOERROR, VDBNoteUpdate(entry, 0));
    VDBNoteClose(entry);
    VDBDbClose(db);
    DHANDLE list = NULLHANDLE;
    void *address = nullptr;
    WORD size = 0;
    ASSERT_EQ(NOERROR, ListAllocate(0, 0, FALSE, &list, &address, &size));
    OSUnlockObject(list);
    ASSERT_EQ(NOERROR, ListAddEntry(list, FALSE, &size, 0, "CN=Tester/O=Example", 19));
    DHANDLE result = NULLHANDLE;
    ASSERT_EQ(NOERROR, SchFreeTimeSearch(nullptr, nullptr, 0, 0, &window, 30, OSLockObject(list), &result));
    OSUnlockObject(list);
    OSMemFree(list);
    const auto *p = static_cast<const unsigned char *>(OSLockObject(result));
    WORD count = 0;
    std::memcpy(&count, p + 2, 2);
    // One appointment inside the window leaves two free stretches, before and after it. The test
    // has to stop on any other count, as the copy below reads two pairs from the block.
    ASSERT_EQ(2, count);
    TIMEDATE_PAIR free[2]{};
    // The pairs are copied out whole, so the comparisons can run after the block is freed.
    std::memcpy(free, p + 4, sizeof free);
    OSUnlockObject(result);
    OSMemFree(result);
    EXPECT_EQ(0, TimeDateCompare(&free[0].Lower, &window.Lower));
    EXPECT_EQ(0, TimeDateCompare(&free[0].Upper, &busy.Lower));
    EXPECT_EQ(0, TimeDateCompare(&free[1].Lower, &busy.Upper));
    EXPECT_EQ(0, TimeDateCompare(&free[1].Upper, &window.Upper));
}

TEST_F(MailEngineTest, RequestsRefuseBadArgumentsAndFileNothing) {
    DBHANDLE admin = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBDbOpen("admin4.vdb", &admin)); // made on first use
    unsigned char block[ADMIN_PARAMS_SIZE] = {};
    const char three = '3', one = '1';
    // Again one wrong argument a call: the action '3', a block size of 40 instead of 44, and an
    // empty user name. The next test files a request of the first kind with '1' and 44, and it is
    // accepted.
    EXPECT_EQ(ERR_BAD_PARAMETER, ADMINReqDeleteInACL(admin, "me", "CN=A/O=B", "", "", &three, block, 44));
    EXPECT_EQ(ERR_BAD_PARAMETER, ADMINReqDeleteInACL(admin, "me", "CN=A/O=B", "", "", &one, block, 40));
    EXPECT_EQ(ERR_BAD_PARAMETER, ADMINReqDeleteInNAB(admin, "me", "", "", "", &one, block, 44));
    // The user to delete is one name: never every user, nor the default
    // entry of a list, nor text that splits into more names.
    for (const char *user : {"*", " * ", "-Default-", "-DEFAULT-", " ", "CN=A/O=B\nCN=C/O=B", "CN=A/O=B\r",
                             "CN=A/O=B;CN=C/O=B"}) {
        EXPECT_EQ(ERR_BAD_PARAMETER, ADMINReqDeleteInACL(admin, "me", user, "", "", &one, block, 44)) << user;
        EXPECT_EQ(ERR_BAD_PARAMETER, ADMINReqDeleteInNAB(admin, "me", user, "", "", &one, block, 44)) << user;
    }
    // A note that is no pending move cannot be completed, and only an open
    // certifier context is taken: none, a made-up one or a freed one is not.
    ASSERT_EQ(NOERROR, REGNewCertifier(NULLHANDLE, REG_CERTIFIER_ROOT, nullptr, nullptr, "Example", nullptr,
                                       "", "org.id", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0,
                                       nullptr, nullptr));
    DHANDLE certifier = NULLHANDLE, freed = NULLHANDLE;
    // Both contexts come from the ID file the certifier was just registered with. One is freed at
    // once to give a handle that was valid and no longer is; the other stays open for the call
    // that must get past the context check.
    ASSERT_EQ(NOERROR, SECKFMGetCertifierCtx("org.id", nullptr, nullptr, nullptr, nullptr, &certifier,
                                             nullptr, nullptr));
    ASSERT_EQ(NOERROR,
              SECKFMGetCertifierCtx("org.id", nullptr, nullptr, nullptr, nullptr, &freed, nullptr, nullptr));
    ASSERT_EQ(NOERROR, SECKFMFreeCertifierCtx(freed));
    NOTEHANDLE note = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBNoteCreate(admin, &note));
    DWORD r1 = 7, r2 = 7;
    for (DHANDLE context : {DHANDLE(NULLHANDLE), DHANDLE(certifier + 1000), freed}) {
        // Set again for each context, since the call before left 0 here; otherwise the check could
        // not tell whether this call cleared it.
        r1 = 7;
        EXPECT_EQ(ERR_BAD_CONTEXT, ADMINReqMoveComplete(context, admin, note, "", &r1, &r2, block, 44))
            << context;
        EXPECT_EQ(0u, r1);
    }
    // The context is good this time, so the refusal is for the note: it is newly created, without
    // items, and describes no move.
    EXPECT_EQ(ERR_BAD_PARAMETER, ADMINReqMoveComplete(certifier, admin, note, "", &r1, &r2, block, 44));
    VDBNoteClose(note);
    EXPECT_EQ(NOERROR, SECKFMFreeCertifierCtx(certifier));
    // Not 0 beforehand, so the check below shows that a refused lookup clears the id.
    NOTEID id = 5;
    EXPECT_EQ(ERR_BAD_PARAMETER, REGFindAddressBookEntry(admin, "($People)", "CN=A/O=B", &id));
    EXPECT_EQ(0u, id);
    int documents = 0;
    // Counts the documents in the request database after all the refusals. The note created above
    // does not add to them, because it was closed without an update.
    VDBSearch(
        admin, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
        [](void *p, const SEARCH_MATCH *, const ITEM_TABLE *) -> STATUS {
            ++*static_cast<int *>(p);
            return NOERROR;
        },
        &documents, nullptr);
    EXPECT_EQ(0, documents);
    VDBDbClose(admin);
}

TEST_F(MailEngineTest, ARequestNamesTheUserOfItsHandleWhateverRequesterIsPassed) {
    // A handle opened with this list acts for Ann, while the process itself runs as Tester; the
    // test needs the two to differ.
    DHANDLE names = NULLHANDLE;
    ASSERT_EQ(NOERROR, VDBBuildNamesList("CN=Ann/O=Example", 0, &names));
    DBHANDLE admin = NULLHANDLE;
    const STATUS opened = VDBDbOpenExtended("admin4.vdb", 0, names, nullptr, &admin, nullptr, nullptr);
    // The list is freed before the status is checked, so a failed open does not leave it behind.
    OSMemFree(names);
    ASSERT_EQ(NOERROR, opened);
    unsigned char block[ADMIN_PARAMS_SIZE] = {};
    const char one = '1';
    const DBREPLICAINFO info{};
    // Both requests pass Tester as the requester, which is the process's user but not the
    // handle's. If the argument were believed, Tester would show up in the list at the end.
    EXPECT_EQ(NOERROR, ADMINReqDeleteInACL(admin, "CN=Tester/O=Example", "CN=Carl/O=Example", "", "", &one,
                                           block, 44));
    EXPECT_EQ(NOERROR, ADMINReqChkAccessNewReplica(admin, "CN=Tester/O=Example", "CN=Hub/O=Example", "db.vdb",
                                                   "", &info, "CN=Spoke/O=Example", "", block, 44));
    VDBDbClose(admin);
    // Read back as the process's identity.
    ASSERT_EQ(NOERROR, VDBDbOpen("admin4.vdb", &admin));
    std::vector<std::string> requesters;
    // The callback is a plain function pointer and cannot capture, so the database and the list of
    // names reach it through this struct and its void pointer.
    struct Walk {
        DBHANDLE db;
        std::vector<std::string> *requesters;
    } walk{admin, &requesters};
    EXPECT_EQ(NOERROR, VDBSearch(
                           admin, NULLHANDLE, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr,
                           [](void *p, const SEARCH_MATCH *match, const ITEM_TABLE *) -> STATUS {
                               auto *walk = static_cast<Walk *>(p);
                               NOTEHANDLE note = NULLHANDLE;
                               STATUS status = VDBNoteOpen(walk->db, match->NoteID, 0, &note);
                               if (status != NOERROR)
                                   return status;
                               char text[128];
                               // The string is built from the buffer and the length the call
                               // answers; arguments are evaluated before the constructor runs, so
                               // the buffer is filled by then.
                               walk->requesters->emplace_back(
                                   text, VDBItemGetText(note, "ProxyAuthor", text, sizeof text));
                               return VDBNoteClose(note);
                           },
                           &walk, nullptr));
    VDBDbClose(admin);
    // One name for each request filed. A vector keeps duplicates, so a request that was not stored
    // fails the test too, and as both names are equal the order of the search does not matter.
    EXPECT_EQ(requesters, (std::vector<std::string>{"CN=Ann/O=Example", "CN=Ann/O=Example"}));
}

} // namespace
