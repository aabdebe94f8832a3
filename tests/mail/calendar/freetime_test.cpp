// Free-time searches: the free stretches of the user's and other people's
// calendars, the busy rules they share with the calendar, whose busy time
// may be seen, and the refusals of the session's forms.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "calendar_fixture.h"
#include "folio/mail.h"

namespace caltest {
namespace {

// Ann's name in its full form, as her person document and her calendar profile carry it. The
// searches are given the short "Ann Lee/Example", so they must match the two forms to find her.
constexpr const char *kAnn = "CN=Ann Lee/O=Example";

using Stretches = std::vector<std::pair<std::string, std::string>>;

// Ann has a mail file of her own, named by her person document.
class FreeTimeTest : public CalendarTest {
protected:
    // Sets up what a search needs to find Ann: a person document that names her mail file, then a
    // mail database at that path, then a calendar opened on it in her name.
    void SetUp() override {
        CalendarTest::SetUp();
        if (HasFatalFailure())
            return;
        kvtest::CreatePlatformDatabase("names.vdb");
        DBHANDLE book = 0;
        ASSERT_EQ(NOERROR, VDBDbOpen("names.vdb", &book));
        // MailFile has to be the path of the database created below, since the name is turned into
        // a calendar through this document.
        kvtest::StoreNote(book, NOTE_CLASS_DOCUMENT,
                          {{"Form", DATATYPE_TEXT, "Person", 4},
                           {"FullName", DATATYPE_TEXT, kAnn, 0x44},
                           {"MailFile", DATATYPE_TEXT, "ann.vdb", 4}});
        VDBDbClose(book);
        KVDatabase mail;
        ASSERT_EQ(KVNOERROR, Session().CreateDatabaseFromTemplate("mail.vtf", "", "ann.vdb", "", &mail));
        mail.Close();
        ASSERT_EQ(KVNOERROR, Session().GetCalendar(&ann_, "", "ann.vdb", "Ann Lee/Example"));
    }
    // Ann's calendar is closed and its handle emptied before the base fixture takes down the
    // session's surroundings.
    void TearDown() override {
        ann_.Close();
        ann_ = KVCalendar();
        CalendarTest::TearDown();
    }

    // Ann's calendar profile lets the name see her busy time.
    void AllowBusyAccess(const std::string &name) {
        DBHANDLE db = ann_.GetDatabaseBody()->GetDbHandle();
        NOTEHANDLE profile = 0;
        // 15 is the length of "CalendarProfile", and of "AllowBusyAccess" below; it must change
        // with the name.
        ASSERT_EQ(NOERROR, VDBProfileOpen(db, "CalendarProfile", 15, kAnn, static_cast<WORD>(strlen(kAnn)),
                                          TRUE, &profile));
        // The name is put second, behind somebody else, so that access is granted only if the
        // whole list is looked through.
        std::string list = kvtest::TextList({"CN=Somebody Else/O=Example", name});
        ASSERT_EQ(NOERROR, VDBItemAppend(profile, 4, "AllowBusyAccess", 15, DATATYPE_TEXT_LIST, list.data(),
                                         static_cast<DWORD>(list.size())));
        // Until the update the item is only in this open note, where a search through the session
        // would not find it.
        ASSERT_EQ(NOERROR, VDBNoteUpdate(profile, 0));
        VDBNoteClose(profile);
    }
    // hour:minute texts of the ranges of a result.
    static Stretches Of(const KVDatetimes &result) {
        // Takes each element as a range and keeps the order of the result, so the comparisons also
        // check that order.
        Stretches stretches;
        for (uint32_t i = 0; i < result.GetCount(); ++i) {
            KVDatetimeRange range = result[i];
            stretches.push_back({Clock(range.GetBegin()), Clock(range.GetEnd())});
        }
        return stretches;
    }
    static std::string Clock(const KVDatetime &when) {
        char text[16];
        // The day is written without padding and the time with it, as in "3 09:00". Month and year
        // are left out, which is enough while a test stays within one month.
        snprintf(text, sizeof text, "%u %02u:%02u", when.GetDay(), when.GetHour(), when.GetMinute());
        return text;
    }
    void SavedIn(KVCalendar &calendar, const KVDatetimeRange &range, bool penciledIn = false) {
        KVCalendarEntry entry;
        ASSERT_EQ(KVNOERROR, calendar.CreateEntry(range, "busy", KVCALENTRYTYPE_APPOINTMENT, &entry));
        // Set before Save, as the search reads the stored entry.
        entry.SetIsPenciledIn(penciledIn);
        ASSERT_EQ(KVNOERROR, entry.Save(0, 0));
        entry.Close();
    }

    KVCalendar ann_;
};

// Between 9:00 and 17:00 the busy hours leave stretches of 60, 120 and 210 minutes, all long
// enough for a duration of 30.
TEST_F(FreeTimeTest, TheUsersOwnFreeStretchesOfAtLeastTheDuration) {
    SavedIn(calendar_, Hours(10, 0, 11, 0));
    SavedIn(calendar_, Hours(13, 0, 13, 30));
    SavedIn(calendar_, Hours(15, 0, 16, 0), true);              // penciled in: still free
    SavedIn(calendar_, Span(At(3, 4, 10, 0), At(3, 4, 11, 0))); // another day
    KVDatetimes result;
    ASSERT_EQ(KVNOERROR, Session().FreeTimeSearch(Hours(9, 0, 17, 0), 30, &result));
    EXPECT_EQ((Stretches{{"3 09:00", "3 10:00"}, {"3 11:00", "3 13:00"}, {"3 13:30", "3 17:00"}}),
              Of(result));
    // The list is appended to, not replaced.
    ASSERT_EQ(KVNOERROR, Session().FreeTimeSearch(Hours(9, 0, 17, 0), 120, &result, kvtest::kTestUserName));
    EXPECT_EQ(5u, result.GetCount());
    EXPECT_EQ((std::pair<std::string, std::string>{"3 13:30", "3 17:00"}), Of(result)[4]);
}

TEST_F(FreeTimeTest, RangesAreSearchedInOrderAndSingleDatesAreNotTakenForRanges) {
    SavedIn(calendar_, Hours(10, 0, 11, 0));
    KVDatetimes ranges;
    // The single date stands between two ranges and gives nothing. The first range is split by the
    // busy hour into two stretches of exactly 60 minutes, the second is free throughout.
    ranges << Hours(9, 0, 12, 0) << At(3, 3, 8, 0) << Span(At(3, 4, 9, 0), At(3, 4, 10, 0));
    KVDatetimes result;
    ASSERT_EQ(KVNOERROR, Session().FreeTimeSearch(ranges, 60, &result));
    EXPECT_EQ((Stretches{{"3 09:00", "3 10:00"}, {"3 11:00", "3 12:00"}, {"4 09:00", "4 10:00"}}),
              Of(result));
}

TEST_F(FreeTimeTest, AnotherUsersBusyTimeOnlyWhenTheyAllowIt) {
    SavedIn(calendar_, Hours(10, 0, 11, 0));
    SavedIn(ann_, Hours(10, 30, 12, 0));
    KVText both;
    both << KVString(kvtest::kTestUserName) << KVString("Ann Lee/Example");
    KVDatetimes result;
    // One person without access fails the whole search: not even the user's own free time is put
    // in the result.
    EXPECT_EQ(KVSTATUS(ERR_SCHED_NO_ACCESS), Session().FreeTimeSearch(Hours(9, 0, 13, 0), 30, &result, both));
    EXPECT_EQ(0u, result.GetCount());
    AllowBusyAccess(kvtest::kTestUserName);
    ASSERT_EQ(KVNOERROR, Session().FreeTimeSearch(Hours(9, 0, 13, 0), 30, &result, both));
    // Free means free for both: 10:00 to 11:00 and 10:30 to 12:00 together block 10:00 to 12:00.
    EXPECT_EQ((Stretches{{"3 09:00", "3 10:00"}, {"3 12:00", "3 13:00"}}), Of(result));
}

// hour1:minute1 to hour2:minute2 of any day, as working hours are kept.
KVDatetimeRange Daily(uint32_t hour1, uint32_t minute1, uint32_t hour2, uint32_t minute2) {
    KVDatetime begin, end;
    kvtest::Check(begin.SetTime(hour1, minute1, 0, 0), "SetTime");
    kvtest::Check(end.SetTime(hour2, minute2, 0, 0), "SetTime");
    // Only the time of day is fixed. The day of the week comes from the profile setter the range
    // is passed to.
    begin.SetDateToWildCard();
    end.SetDateToWildCard();
    return Span(begin, end);
}

TEST_F(FreeTimeTest, OutsideTheWorkingHoursOfTheCalendarProfileTheUserIsBusy) {
    SavedIn(calendar_, Hours(10, 0, 11, 0));
    KVCalendarProfileDocument profile;
    ASSERT_EQ(KVNOERROR, calendar_.OpenCalendarProfileDocument(KVString(kvtest::kTestUserName), &profile));
    KVDatetimes tuesday; // the test day, 3 March 2026, is a Tuesday
    // The afternoon is given before the morning, yet the free stretches come out in order of time.
    tuesday << Daily(13, 0, 16, 30) << Daily(9, 30, 12, 0);
    ASSERT_EQ(KVNOERROR, profile.SetTuesdayFreeTimes(tuesday));
    ASSERT_EQ(KVNOERROR, profile.SaveProfile());
    KVDatetimes result;
    ASSERT_EQ(KVNOERROR, Session().FreeTimeSearch(Hours(9, 0, 17, 0), 30, &result));
    // The morning from 9:30 to 12:00 loses the busy hour from 10:00, which leaves exactly 30
    // minutes before it and 60 after it.
    EXPECT_EQ((Stretches{{"3 09:30", "3 10:00"}, {"3 11:00", "3 12:00"}, {"3 13:00", "3 16:30"}}),
              Of(result));
    // Wednesday has no hours: not worked at all.
    KVDatetimes twoDays;
    // The range runs into Wednesday noon, but only the half hour up to the end of Tuesday's hours
    // is found.
    ASSERT_EQ(KVNOERROR, Session().FreeTimeSearch(Span(At(3, 3, 16, 0), At(3, 4, 12, 0)), 15, &twoDays));
    EXPECT_EQ((Stretches{{"3 16:00", "3 16:30"}}), Of(twoDays));

    // The available days keep only the days they list: Monday and
    // Wednesday leave Tuesday without working hours.
    KVText days;
    // The days count from Sunday as 1, so Tuesday would be "3". Its hours are still in the profile
    // but no longer apply.
    days << KVString("2") << KVString("4");
    ASSERT_EQ(KVNOERROR, profile.SetAvailableDays(days));
    ASSERT_EQ(KVNOERROR, profile.SaveProfile());
    KVDatetimes none;
    // Finding no free time is a success with an empty list, not an error.
    ASSERT_EQ(KVNOERROR, Session().FreeTimeSearch(Hours(9, 0, 17, 0), 30, &none));
    EXPECT_EQ(0u, none.GetCount());
}

TEST_F(FreeTimeTest, AnotherUsersWorkingHoursLimitTheCommonFreeTime) {
    // Ann works mornings; the searching user has no hours and is free all
    // day but where Ann is busy.
    AllowBusyAccess(kvtest::kTestUserName);
    KVCalendarProfileDocument profile;
    ASSERT_EQ(KVNOERROR, ann_.OpenCalendarProfileDocument(KVString(kAnn), &profile));
    KVDatetimes mornings;
    mornings << Daily(8, 0, 12, 0);
    ASSERT_EQ(KVNOERROR, profile.SetTuesdayFreeTimes(mornings));
    ASSERT_EQ(KVNOERROR, profile.SaveProfile());
    KVDatetimes mine, both;
    // A profile without hours on any day sets no limit, whereas one with hours on some days makes
    // the other days unworked, as the test above shows.
    ASSERT_EQ(KVNOERROR, Session().FreeTimeSearch(Hours(9, 0, 17, 0), 30, &mine));
    EXPECT_EQ((Stretches{{"3 09:00", "3 17:00"}}), Of(mine));
    KVText names;
    names << KVString(kvtest::kTestUserName) << KVString("Ann Lee/Example");
    ASSERT_EQ(KVNOERROR, Session().FreeTimeSearch(Hours(9, 0, 17, 0), 30, &both, names));
    // Ann's hours begin at 8:00, but the stretch is cut to the searched range and so starts at
    // 9:00.
    EXPECT_EQ((Stretches{{"3 09:00", "3 12:00"}}), Of(both));
}

TEST_F(FreeTimeTest, RefusalsOfTheSessionForms) {
    KVDatetimes result;
    KVText none;
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Session().FreeTimeSearch(Hours(9, 0, 10, 0), 0, &result));
    // 0x10000 is 65536 minutes, the first number that does not fit in 16 bits; it is refused and
    // not cut down to 0.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, Session().FreeTimeSearch(Hours(9, 0, 10, 0), 0x10000, &result));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, Session().FreeTimeSearch(Hours(9, 0, 10, 0), 30, &result, none));
    EXPECT_EQ(KVERR_NULL_STRING_PARAMETER,
              Session().FreeTimeSearch(Hours(9, 0, 10, 0), 30, &result, KVString("")));
    // The name is well formed but has no person document, so no mail file can be found for it.
    EXPECT_EQ(KVSTATUS(ERR_SCHED_NO_MAIL_FILE),
              Session().FreeTimeSearch(Hours(9, 0, 10, 0), 30, &result, KVString("Nobody/Example")));
    // A range without a begin is a status like the others, not thrown while
    // throw-all errors are off.
    KVText me;
    me << KVString(kvtest::kTestUserName);
    const KVDatetimeRange noBegin;
    // The same range goes through all three forms: without names, with a list and with a single
    // name. Each has to report it in the same way.
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, Session().FreeTimeSearch(noBegin, 30, &result));
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, Session().FreeTimeSearch(noBegin, 30, &result, me));
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER,
              Session().FreeTimeSearch(noBegin, 30, &result, KVString(kvtest::kTestUserName)));
    // All the calls share this one list, so its being empty shows that none of the refusals left
    // anything in it.
    EXPECT_EQ(0u, result.GetCount());
}

} // namespace
} // namespace caltest
