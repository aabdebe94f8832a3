// Calendar views: "$CalendarFormat" loaded with its defaults and checks,
// the calendar settings, and their way back into the note.
#include <gtest/gtest.h>

#include "../views_fixture.h"

namespace {

using namespace viewtest;
using kvtest::ThrownBy;

// Checks the calendar settings of a view from the stored "$CalendarFormat" item through the
// getters and setters and back into the note. The helpers build raw records, which a test stores
// as they are or damages first, and opening the note then shows what the loader accepts, corrects
// or refuses. The setters are checked one by one and then together in a save and reopen. Time
// slots are stored in minutes but set and read in hours, and the start has to stay before the end.
class CalendarTest : public ViewTest {
protected:
    // gtest destroys the members of a fixture after TearDown, so the view is released here by
    // hand. Otherwise it would still be held while the base class takes down what it depends on.
    void TearDown() override {
        view_ = KVViewFolder();
        ViewTest::TearDown();
    }
    // Start and end are minutes since midnight: 420 is hour 7 and 1020 is hour 17. The memset
    // gives the remaining bytes a known value, since the record is stored byte for byte.
    static CALENDAR_RECORD Record() {
        CALENDAR_RECORD r;
        std::memset(&r, 0, sizeof r);
        r.CalendarVersion = 1;
        r.Formats = 0x0F;
        r.TimeSlotStart = 420;
        r.TimeSlotEnd = 1020;
        r.TimeSlotDuration = 45;
        r.CalendarFlags = 0x0004;
        return r;
    }
    static CALENDAR_RECORD2 Record2() {
        CALENDAR_RECORD2 r;
        std::memset(&r, 0, sizeof r);
        r.CalendarSignature = CALENDAR_RECORD2_SIGNATURE;
        return r;
    }
    // The value goes into the note unchecked, so a damaged one is first noticed when the view is
    // opened.
    NOTEID StoreCalendar(const std::string &value) {
        return StoreView("Calendar", ViewFormat(), {{"$CalendarFormat", 24, value, 0x0005}}, "c");
    }
    KVViewFolder view_;
};

// With no stored item a calendar view still opens, with slots of 60 minutes from 8 to 18.
TEST_F(CalendarTest, MissingFormatGivesTheDefaults) {
    KVViewFolderBody *body = Open(StoreView("Cal", ViewFormat(), {}, "c"), &view_);
    EXPECT_EQ(8u, body->GetTimeSlotStartHour());
    EXPECT_EQ(18u, body->GetTimeSlotEndHour());
    EXPECT_EQ(KVVFTIMESLOT_60, body->GetTimeSlotDuration());
    EXPECT_EQ(0xFF, body->GetCalendarFormats());
}

TEST_F(CalendarTest, StoredRecordsAreReadAndChecked) {
    CALENDAR_RECORD r = Record();
    CALENDAR_RECORD2 r2 = Record2();
    // Only the first record is stored here, which is valid: the second is then filled in with its
    // signature. The start of 420 minutes reads as hour 7.
    KVViewFolderBody *body = Open(StoreCalendar(Bytes(&r, sizeof r)), &view_);
    EXPECT_EQ(7u, body->GetTimeSlotStartHour());
    EXPECT_EQ(KVVFTIMESLOT_60, body->GetTimeSlotDuration());     // 45 is no duration
    EXPECT_EQ(KVVFTIMESLOTS_HIDDEN, body->GetTimeSlotDisplay()); // 0x0004 alone
    EXPECT_EQ(CALENDAR_RECORD2_SIGNATURE, +body->GetCalendarRecord2().CalendarSignature);

    CALENDAR_RECORD wrongVersion = r;
    wrongVersion.CalendarVersion = 2;
    CALENDAR_RECORD2 wrongSignature = r2;
    wrongSignature.CalendarSignature = 0x0324;
    // In order: one byte short of the first record, three stray bytes behind it, an unknown
    // version, and a second record with a wrong signature. Unlike the bad duration above, these
    // refuse the whole view.
    const std::string damaged[] = {
        Bytes(&r, sizeof r - 1),
        Bytes(&r, sizeof r) + "xyz",
        Bytes(&wrongVersion, sizeof r),
        Bytes(&r, sizeof r) + Bytes(&wrongSignature, sizeof r2),
    };
    for (const std::string &value : damaged) {
        KVViewFolder view;
        EXPECT_EQ(KVERR_INVALID_CALENDAR_VIEW_FOLDER, OpenView(StoreCalendar(value), &view));
        EXPECT_FALSE(view.IsOpen());
    }
}

// Outside a calendar the getter throws and the setter returns the same status. Switching the style
// makes the settings available at once with their defaults, without a save.
TEST_F(CalendarTest, SettingsNeedACalendar) {
    KVViewFolderBody *body = Open(StoreView("Plain", ViewFormat(), {}, ""), &view_);
    EXPECT_EQ(KVSTATUS(KVERR_NOT_CALENDAR), ThrownBy([&] { body->GetTimeSlotDuration(); }));
    EXPECT_EQ(KVERR_NOT_CALENDAR, body->SetCalendarFormats(1));
    ASSERT_EQ(KVNOERROR, body->SetStyle(KVVFSTYLE_CALENDAR));
    EXPECT_EQ(KVVFTIMESLOT_60, body->GetTimeSlotDuration());
}

TEST_F(CalendarTest, TimeSlotChecks) {
    KVViewFolderBody *body = Open(StoreView("Cal", ViewFormat(), {}, "c"), &view_);
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, body->SetTimeSlotStartHour(24));
    // The end moves from its default of 18 to 17. A start of 17 would leave no time between them
    // and is refused, while 16 passes. An end of 0 then lies before the start and fails too.
    ASSERT_EQ(KVNOERROR, body->SetTimeSlotEndHour(17));
    EXPECT_EQ(KVERR_TIME_SLOTS_OVERLAP, body->SetTimeSlotStartHour(17));
    EXPECT_EQ(KVNOERROR, body->SetTimeSlotStartHour(16));
    EXPECT_EQ(KVERR_TIME_SLOTS_OVERLAP, body->SetTimeSlotEndHour(0));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->SetTimeSlotDuration(static_cast<KVVFTIMESLOTDURATION>(45)));
    EXPECT_EQ(KVERR_INVALID_PARAMETER, body->SetTimeSlotDisplay(static_cast<KVVFTIMESLOTDISPLAY>(3)));
    // Setting one display after the other shows that the setter replaces the old choice. The mask
    // 0x0006 covers both bits, and a leftover 0x0004 would show in the result.
    ASSERT_EQ(KVNOERROR, body->SetTimeSlotDisplay(KVVFTIMESLOTS_SHOWN2));
    ASSERT_EQ(KVNOERROR, body->SetTimeSlotDisplay(KVVFTIMESLOTS_SHOWN));
    EXPECT_EQ(0x0002, body->GetCalendarRecord().CalendarFlags & 0x0006);
}

TEST_F(CalendarTest, SettingsSurviveSaveAndReopen) {
    NOTEID id = StoreView("Cal", ViewFormat(), {}, "c");
    {
        KVViewFolder view;
        KVViewFolderBody *body = Open(id, &view);
        ASSERT_EQ(KVNOERROR, body->SetCalendarFormats(0x21));
        ASSERT_EQ(KVNOERROR, body->SetCalendarInitialFormat(0x1FF));
        body->SetShowCalendarConflicts(1);
        body->SetEnableTimeGrouping(1);
        body->SetAllowToOverrideTimes(1);
        ASSERT_EQ(KVNOERROR, body->SetTimeSlotDisplay(KVVFTIMESLOTS_SHOWN2));
        ASSERT_EQ(KVNOERROR, body->SetTimeSlotDuration(KVVFTIMESLOT_15));
        // The end has to be set first: the default end is 18, so a start of 19 would be refused as
        // an overlap.
        ASSERT_EQ(KVNOERROR, body->SetTimeSlotEndHour(22));
        ASSERT_EQ(KVNOERROR, body->SetTimeSlotStartHour(19));
        ASSERT_EQ(KVNOERROR, view.Save());
    }
    std::string data;
    WORD type = 0;
    ASSERT_TRUE(StoredItem(id, "$CalendarFormat", &data, &type));
    EXPECT_EQ(24, type);
    // Both records are written, although the note had no calendar item before.
    EXPECT_EQ(size_t(ODSLength(ODS_CALENDAR_RECORD) + ODSLength(ODS_CALENDAR_RECORD2)), data.size());
    KVViewFolderBody *body = Open(id, &view_);
    EXPECT_EQ(0x21, body->GetCalendarFormats());
    EXPECT_EQ(0xFFu, body->GetCalendarInitialFormat()); // its low byte
    EXPECT_TRUE(body->GetShowCalendarConflicts());
    EXPECT_TRUE(body->GetEnableTimeGrouping());
    EXPECT_TRUE(body->GetAllowToOverrideTimes());
    EXPECT_EQ(KVVFTIMESLOTS_SHOWN2, body->GetTimeSlotDisplay());
    EXPECT_EQ(KVVFTIMESLOT_15, body->GetTimeSlotDuration());
    EXPECT_EQ(19u, body->GetTimeSlotStartHour());
    EXPECT_EQ(22u, body->GetTimeSlotEndHour());
    // No longer a calendar: the item goes.
    ASSERT_EQ(KVNOERROR, body->SetStyle(KVVFSTYLE_STANDARD));
    // Makes sure the save writes the design, which is when the item is removed.
    body->MarkModified();
    ASSERT_EQ(KVNOERROR, view_.Save());
    EXPECT_FALSE(StoredItem(id, "$CalendarFormat", &data));
}

} // namespace
