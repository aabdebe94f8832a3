// Colours and fonts of view designs: the colour forms the view records keep,
// the web link colours of "$HTMLCode", fonts entered in the view's text
// "$Fonts", and the calendar fonts and colours.
#include <gtest/gtest.h>

#include "../views_fixture.h"
#include "folio/cdfont.h"

namespace {

using namespace viewtest;
using kvtest::ThrownBy;

class ViewStyleTest : public ViewTest {
protected:
    void TearDown() override {
        view_ = KVViewFolder();
        ViewTest::TearDown();
    }
    static RawItem Fonts(const std::vector<std::string> &values) {
        return {"$Fonts", kTypeTextList, kvtest::TextList(values), 0x0004};
    }
    KVViewFolder view_;
};

TEST_F(ViewStyleTest, TextFontTableGivesFaceNames) {
    ViewFormat format;
    format.record2.BorderFontID = 0x0A000006;
    // The stored face numbers are not kept; a trailing incomplete triple is
    // ignored.
    NOTEID id = StoreView("Fonts", format, {Fonts({"12", "32", "Arial", "13", "16", "Times", "7"})});
    KVViewFolderBody *body = Open(id, &view_);
    KVFontStyle border = body->GetBorderFontStyle();
    EXPECT_EQ(6, border.GetFaceID());
    EXPECT_STREQ("Times", border.GetFaceName().GetTextPtr());
    EXPECT_EQ(0x10, border.GetFamily());
    KVFontTable table;
    ASSERT_EQ(KVNOERROR, body->GetFontTable(&table));
    EXPECT_EQ(2u, table.GetCount());
}

TEST_F(ViewStyleTest, FontSettersEnterFacesAndSave) {
    NOTEID id = StoreView("Fonts", ViewFormat(), {Fonts({"5", "32", "Arial"})});
    KVViewFolderBody *body = Open(id, &view_);
    KVFontStyle unread(2, 0x10, KVString("Garamond"), 0, 0);
    unread.SetPointSize(11);
    ASSERT_EQ(KVNOERROR, body->SetUnreadFontStyle(unread));
    EXPECT_EQ(0x0B000006u, body->GetUnreadFontID());
    // Both colour values were zero: they stay so.
    COLOR_VALUE zero = {};
    EXPECT_EQ(0, std::memcmp(&zero, &body->GetViewRecord3().UnreadColorValue, sizeof zero));
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, body->SetBorderFontStyle(KVFontStyle()));
    ASSERT_EQ(KVNOERROR, view_.Save());
    view_ = KVViewFolder();

    std::string stored;
    ASSERT_TRUE(StoredItem(id, "$Fonts", &stored));
    EXPECT_EQ(kvtest::TextList({"5", "32", "Arial", "6", "16", "Garamond"}), stored);
    KVViewFolderBody *again = Open(id, &view_);
    KVFontStyle read = again->GetUnreadFontStyle();
    EXPECT_STREQ("Garamond", read.GetFaceName().GetTextPtr());
    EXPECT_EQ(11u, read.GetPointSize());
}

TEST_F(ViewStyleTest, ColourSettersWriteEveryForm) {
    ViewFormat format;
    format.record3.TotalsColorValue.Flags = COLOR_VALUE_FLAGS_ISRGB;
    KVViewFolderBody *body = Open(StoreView("Colours", format), &view_);
    ASSERT_EQ(KVNOERROR, body->SetBackgroundColor(KVColor(10, 200, 30)));
    EXPECT_TRUE(body->GetBackgroundColor() == KVColor(10, 200, 30));
    EXPECT_EQ(116, body->GetViewRecord2().BackgroundColor);
    EXPECT_EQ(3, body->GetViewRecord2().BackgroundColorV3); // nearest old colour: green

    KVColor none(static_cast<uint16_t>(7));
    none.SetHasNoColor(1);
    body->SetUseAlternateRowColor(1);
    ASSERT_EQ(KVNOERROR, body->SetAlternateRowColor(none));
    EXPECT_FALSE(body->GetUseAlternateRowColor());
    ASSERT_EQ(KVNOERROR, body->SetAlternateRowColor(KVColor(static_cast<uint16_t>(7))));
    EXPECT_TRUE(body->GetUseAlternateRowColor());

    // The view keeps colour values: the unread font's colour is written.
    KVFontStyle red(0x0A020001, static_cast<const KVFontTable *>(nullptr));
    ASSERT_EQ(KVNOERROR, body->SetUnreadFontStyle(red));
    EXPECT_EQ(0xFF, body->GetViewRecord3().UnreadColorValue.Component1);

    ASSERT_EQ(KVNOERROR, body->SetStyle(KVVFSTYLE_CALENDAR));
    EXPECT_EQ(KVERR_NOT_SUPPORTED_FOR_CALENDAR, body->SetAlternateRowColor(none));
    EXPECT_EQ(KVERR_NOT_SUPPORTED_FOR_CALENDAR, ThrownBy([&] { body->GetTotalsFontStyle(); }));
}

TEST_F(ViewStyleTest, LinkColoursLiveInHTMLCode) {
    NOTEID id = StoreView("Links", ViewFormat());
    KVViewFolderBody *body = Open(id, &view_);
    EXPECT_TRUE(body->GetActiveLinkColor() == KVColor(static_cast<uint16_t>(2)));
    EXPECT_TRUE(body->GetUnvisitedLinkColor() == KVColor(static_cast<uint16_t>(4)));
    // The same colour again changes nothing: no record is written.
    ASSERT_EQ(KVNOERROR, body->SetVisitedLinkColor(KVColor(static_cast<uint16_t>(5))));
    ASSERT_EQ(KVNOERROR, body->SetComment(KVString("touch")));
    ASSERT_EQ(KVNOERROR, view_.Save());
    std::string stored;
    EXPECT_FALSE(StoredItem(id, "$HTMLCode", &stored));

    ASSERT_EQ(KVNOERROR, body->SetActiveLinkColor(KVColor(1, 2, 3)));
    ASSERT_EQ(KVNOERROR, view_.Save());
    ASSERT_TRUE(StoredItem(id, "$HTMLCode", &stored));
    ASSERT_EQ(44u, stored.size());
    LINK_COLOR_RECORD record = {};
    std::memcpy(&record, stored.data(), sizeof record);
    EXPECT_EQ(SIG_LINK_COLOR, record.Signature);
    EXPECT_EQ(1, record.ActiveLinkColorValue.Component1);
    EXPECT_EQ(3, record.ActiveLinkColorValue.Component3);
    view_ = KVViewFolder();

    KVViewFolderBody *again = Open(id, &view_);
    EXPECT_TRUE(again->GetActiveLinkColor() == KVColor(1, 2, 3));
    EXPECT_TRUE(again->GetVisitedLinkColor() == KVColor(static_cast<uint16_t>(5)));
    // Back at the defaults the record goes.
    ASSERT_EQ(KVNOERROR, again->SetActiveLinkColor(KVColor(static_cast<uint16_t>(2))));
    ASSERT_EQ(KVNOERROR, view_.Save());
    EXPECT_FALSE(StoredItem(id, "$HTMLCode", &stored));
}

TEST_F(ViewStyleTest, CalendarFontsAndColours) {
    KVViewFolderBody *plain = Open(StoreView("Plain", ViewFormat()), &view_);
    EXPECT_EQ(KVERR_NOT_CALENDAR, plain->SetTodayColor(KVColor(static_cast<uint16_t>(3))));
    EXPECT_EQ(KVERR_NOT_CALENDAR, ThrownBy([&] { plain->GetDateFontStyle(); }));
    view_ = KVViewFolder();

    NOTEID id = StoreView("Cal", ViewFormat(), {}, "c");
    KVViewFolderBody *body = Open(id, &view_);
    EXPECT_EQ(0x09000001u, body->GetDateFontStyle().GetFontID());
    ASSERT_EQ(KVNOERROR, body->SetTodayColor(KVColor(250, 10, 10)));
    EXPECT_EQ(2, body->GetCalendarRecord().TodayColor);
    EXPECT_TRUE(body->GetTodayColor() == KVColor(static_cast<uint16_t>(2)));
    ASSERT_EQ(KVNOERROR, body->SetBusyRowColor(KVColor(10, 200, 30)));
    EXPECT_EQ(116, body->GetCalendarRecord().BusyColor);
    EXPECT_TRUE(body->GetBusyRowColor() == KVColor(10, 200, 30));
    ASSERT_EQ(KVNOERROR, body->SetDateBackgroundColor(KVColor(9, 8, 7)));
    EXPECT_EQ(9, body->GetCalendarRecord2().DateBackgroundColorValue.Component1);
    KVFontStyle header(2, 0x20, KVString("Optima"), 1, 0);
    ASSERT_EQ(KVNOERROR, body->SetCalendarHeaderFontStyle(header));
    EXPECT_STREQ("Optima", body->GetCalendarHeaderFontStyle().GetFaceName().GetTextPtr());
    // A view without faces gets its first one, kept in the text form.
    ASSERT_EQ(KVNOERROR, view_.Save());
    std::string stored;
    WORD type = 0;
    ASSERT_TRUE(StoredItem(id, "$Fonts", &stored, &type));
    EXPECT_EQ(kTypeTextList, type);
    EXPECT_EQ(kvtest::TextList({"5", "32", "Optima"}), stored);
}

TEST_F(ViewStyleTest, MissingRecordsGiveThePaletteColours) {
    ViewFormat format;
    format.withRecord3 = false;
    format.record2.BackgroundColor = 2;
    format.record2.AlternateRowColor = 4;
    KVViewFolderBody *body = Open(StoreView("Old", format, {}, "c"), &view_);
    EXPECT_EQ(0xFF0000u, body->GetBackgroundColor().GetRGBColor());
    EXPECT_NE(0, body->GetViewRecord3().AlternateRowColorValue.Flags & COLOR_VALUE_FLAGS_NOCOLOR);
    EXPECT_EQ(0x0000FFu, KVColor(body->GetViewRecord3().AlternateRowColorValue).GetRGBColor() & 0xFFFFFFu);
    EXPECT_EQ(0x808080u, body->GetDateBackgroundColor().GetRGBColor());
    EXPECT_EQ(0xFFFFFFu, body->GetBusyRowColor().GetRGBColor());
}

} // namespace
