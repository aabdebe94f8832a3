// The session's location document, mail server, mail database and ports,
// from the ini file and a "($Locations)" view of the address book.
#include <gtest/gtest.h>

#include "../../views/views_fixture.h"
#include "folio/os.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/views/viewnav.h"

namespace {

using namespace viewtest;
using kvtest::ThrownBy;

// The settings live in the process environment rather than in the fixture, so they are blanked
// before and after each test to keep one test's location or ports from steering the next.
class LocationTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        for (const char *name :
             {"Location", "MailFile", "MailServer", "Ports", "Ports1", "Ports2", "MailSystem"})
            OSSetEnvironmentVariable(name, "");
        // Set after the base fixture is up; it names the address books in which the locations view
        // is looked for.
        OSSetEnvironmentVariable("names", "views.vdb, other.vdb");
    }
    void TearDown() override {
        for (const char *name : {"Location", "MailFile", "MailServer", "Ports", "Ports1", "Ports2", "names"})
            OSSetEnvironmentVariable(name, "");
        ViewTest::TearDown();
    }
    // The locations view: sorted by owner, then location name.
    void MakeLocationsView() { StoreSortedView("($Locations)", {"Owner", "Name"}); }
    // The items are taken by value because Owner and Name are added to them. These are the two
    // columns the view is sorted by, so a note without them would not be found by its key.
    NOTEID Location(const std::string &owner, const std::string &name, std::vector<RawItem> items) {
        items.push_back(Text("Owner", owner));
        items.push_back(Text("Name", name));
        return StoreNote(0x0001, items);
    }
    // Used as the Owner of a location that belongs to the current user.
    std::string User() { return Str(Session().GetUserName()); }
};

TEST_F(LocationTest, WithoutLocationTheIniDecides) {
    KVDocument document;
    EXPECT_EQ(KVWARN_NOT_FOUND, Session().GetLocationDocument(&document));
    EXPECT_TRUE(document.IsNull());
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Session().GetLocationDocument(nullptr));
    OSSetEnvironmentVariable("MailServer", "ini-server");
    EXPECT_EQ("ini-server", Str(Session().GetMailServer()));
    KVDatabase mail;
    // A server alone is not enough: without a mail file there is no mail database to name.
    EXPECT_EQ(KVERR_NO_MAIL_DATABASE, Session().GetMailDatabase(&mail));
    OSSetEnvironmentVariable("MailFile", "mail/ini.vdb");
    OSSetEnvironmentVariable("MailServer", "");
    ASSERT_EQ(KVNOERROR, Session().GetMailDatabase(&mail));
    // The handle carries the path only; opening the database is left to the caller.
    EXPECT_FALSE(mail.IsOpen());
    EXPECT_EQ("mail/ini.vdb", Str(mail.GetFilepath()));
}

TEST_F(LocationTest, TheUsersLocationComesBeforeEveryones) {
    // The view has to exist for a lookup to succeed, whatever notes are stored.
    MakeLocationsView();
    // An owner of "*" stands for everyone. Its name is the same as that of the user's location
    // below, so the owner decides which of the two is taken.
    Location("*", "Office",
             {Text("MailType", "0"), Text("MailFile", "mail/all.vdb"), Text("MailServer", "S1")});
    NOTEID mine = Location(User(), "Office",
                           {Text("MailType", "0"), Text("MailFile", "mail/me.vdb"), Text("MailServer", "")});
    NOTEID home = Location("*", "Home", {Text("MailType", "1"), Text("MailFile", "local.vdb")});
    // The location name ends at the first comma, so this looks for "Office".
    OSSetEnvironmentVariable("Location", "Office,CN=Somewhere,1");
    OSSetEnvironmentVariable("MailServer", "ini-server");
    KVDocument document;
    ASSERT_EQ(KVNOERROR, Session().GetLocationDocument(&document));
    EXPECT_EQ(mine, document.GetNoteID());
    document = KVDocument();
    // The user's document names no server: the ini value stands in.
    EXPECT_EQ("ini-server", Str(Session().GetMailServer()));
    KVDatabase mail;
    ASSERT_EQ(KVNOERROR, Session().GetMailDatabase(&mail));
    EXPECT_EQ("mail/me.vdb", Str(mail.GetFilepath()));
    EXPECT_FALSE(mail.IsOpen());

    // Local mail: no server at all.
    OSSetEnvironmentVariable("Location", "Home");
    // This location exists for everyone only, so the lookup falls back to the "*" owner when the
    // user has none of that name.
    ASSERT_EQ(KVNOERROR, Session().GetLocationDocument(&document));
    EXPECT_EQ(home, document.GetNoteID());
    document = KVDocument();
    // MailServer is still set to "ini-server", but a location with local mail overrides it with no
    // server.
    EXPECT_EQ("", Str(Session().GetMailServer()));
    ASSERT_EQ(KVNOERROR, Session().GetMailDatabase(&mail));
    EXPECT_EQ("local.vdb", Str(mail.GetFilepath()));
    EXPECT_EQ("", Str(mail.GetServer()));

    OSSetEnvironmentVariable("Location", "Nowhere");
    EXPECT_EQ(KVWARN_NOT_FOUND, Session().GetLocationDocument(&document));
}

TEST_F(LocationTest, PortsAcrossLinesLessTheDisabledOnes) {
    // Blanks around names are dropped. The marker at the end is no port; it says that the list
    // goes on in Ports1. Ports1 has no marker, so Ports2 is not read.
    OSSetEnvironmentVariable("Ports", " TCP , X25,*NEXTPORTSLINE*");
    OSSetEnvironmentVariable("Ports1", "LAN0 ");
    OSSetEnvironmentVariable("Ports2", "never");
    // The ports are asked for anew on each call, so the second check sees the location set in
    // between.
    auto list = [&] {
        KVText ports = Session().GetPorts();
        std::vector<std::string> out;
        for (uint32_t i = 0; i < ports.GetCount(); ++i)
            out.push_back(Str(KVString(ports[i])));
        return out;
    };
    EXPECT_EQ((std::vector<std::string>{"TCP", "X25", "LAN0"}), list());

    MakeLocationsView();
    Location("*", "Office",
             {Text("MailType", "0"), {"DisabledPorts", kTypeTextList, TextList({"X25", "SPX"}), 4}});
    OSSetEnvironmentVariable("Location", "Office");
    // TCP, X25 and LAN0 less X25 and SPX leaves two. SPX is not among the ports, and disabling it
    // changes nothing.
    EXPECT_EQ((std::vector<std::string>{"TCP", "LAN0"}), list());

    EXPECT_EQ(KVNOERROR, Session().SetPortName(KVString("TCP")));
    // A port disabled by the location is refused by name, and the port chosen before stays in
    // force.
    EXPECT_EQ(KVSTATUS(2597), Session().SetPortName(KVString("X25")));
    EXPECT_EQ("TCP", Str(Session().GetPort()));
    // An empty name is accepted and clears the choice.
    EXPECT_EQ(KVNOERROR, Session().SetPort(KVString("")));
    EXPECT_EQ("", Str(Session().GetPort()));
}

TEST_F(LocationTest, MailProgramIsReadOnce) {
    OSSetEnvironmentVariable("MailSystem", "3");
    // The first call fixes the answer for the session, so the later change to 5 has no effect. The
    // variable has to be set before anything asks for the mail program.
    EXPECT_EQ(3u, Session().GetMailProgram());
    OSSetEnvironmentVariable("MailSystem", "5");
    EXPECT_EQ(3u, Session().GetMailProgram());
}

} // namespace
