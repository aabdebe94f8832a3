// The "$WebFlags" letters of a view: read with the design, the applet letter
// and the treat-as-HTML bit excluding each other, unknown bytes kept in
// order, and the item written only when there is something to write.
#include <gtest/gtest.h>

#include <string>

#include "../views_fixture.h"

namespace {

using namespace viewtest;
using kvtest::ThrownBy;

class WebFlagsTest : public ViewTest {};

TEST_F(WebFlagsTest, LettersRoundTripWithUnknownBytesKept) {
    // Known letters among unknown bytes (lower case, punctuation, and a long
    // run that a fixed-size buffer could not hold).
    const std::string unknown = "xb!" + std::string(100, 'z');
    NOTEID id = StoreView("Web", ViewFormat(),
                          {Text("$WebFlags", "Hx" + std::string("b!") + "J" + std::string(100, 'z') + "V")});
    {
        KVViewFolder view;
        KVViewFolderBody *body = Open(id, &view);
        EXPECT_FALSE(body->GetUseAppletInBrowser());
        EXPECT_FALSE(body->GetWebFlags().IsModified());
        body->SetUseAppletInBrowser(1);
        EXPECT_TRUE(body->GetWebFlags().IsModified());
        ASSERT_EQ(KVNOERROR, view.Save());
    }
    std::string stored;
    ASSERT_TRUE(StoredItem(id, "$WebFlags", &stored));
    // Letters first in their fixed order, then the other bytes as read.
    EXPECT_EQ("BHVJ" + unknown, stored);
    KVViewFolder view;
    KVViewFolderBody *body = Open(id, &view);
    EXPECT_TRUE(body->GetUseAppletInBrowser());
}

TEST_F(WebFlagsTest, AppletAndHTMLExcludeEachOther) {
    KVViewFolder view;
    KVViewFolderBody *body = Open(StoreView("Web", ViewFormat()), &view);
    body->SetTreatContentsAsHTML(1);
    body->SetUseAppletInBrowser(1);
    EXPECT_FALSE(body->GetTreatContentsAsHTML());
    body->SetTreatContentsAsHTML(1);
    EXPECT_FALSE(body->GetUseAppletInBrowser());
    body->SetUseAppletInBrowser(1);
    body->SetTreatContentsAsHTML(0); // clearing leaves the applet letter
    EXPECT_TRUE(body->GetUseAppletInBrowser());
}

TEST_F(WebFlagsTest, ClearedLettersRemoveTheItemAndCalendarsRefuse) {
    NOTEID id = StoreView("Web", ViewFormat(), {Text("$WebFlags", "B")});
    {
        KVViewFolder view;
        KVViewFolderBody *body = Open(id, &view);
        EXPECT_TRUE(body->GetUseAppletInBrowser());
        body->SetUseAppletInBrowser(0);
        ASSERT_EQ(KVNOERROR, view.Save());
    }
    std::string stored;
    EXPECT_FALSE(StoredItem(id, "$WebFlags", &stored));

    KVViewFolder calendar;
    KVViewFolderBody *body = Open(StoreView("Cal", ViewFormat(), {}, "c"), &calendar);
    EXPECT_EQ(KVSTATUS(KVERR_NOT_SUPPORTED_FOR_CALENDAR), ThrownBy([&] { body->SetUseAppletInBrowser(1); }));
    EXPECT_EQ(KVSTATUS(KVERR_NOT_SUPPORTED_FOR_CALENDAR), ThrownBy([&] { body->GetUseAppletInBrowser(); }));
}

} // namespace
