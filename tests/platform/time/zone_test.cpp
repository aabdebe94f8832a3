// Zones: the machine's zone from TZ, zone codes and zone bytes, local
// fields in the machine's zone and in another zone, daylight-saving changes.
#include "time_helpers.h"

using namespace timetest;

namespace {

// One row for a machine zone: its TZ name with the zone code, zone bytes and clock reading
// expected for it. The two bytes differ only where the zone has summer time.
struct MachineZoneCase {
    const char *tz;
    // Positive codes lie west of UTC. The last two digits are hours and the hundreds digit counts
    // quarter hours, so -205 is 5 h 30 min east and -305 is 5 h 45 min east.
    int32_t code;
    // Bit 0x80 marks daylight time, 0x40 a zone east of UTC, 0x30 holds the quarter hours and the
    // low four bits the hours: 0x65 is 0x40 + 0x20 + 5.
    BYTE winterByte; // zone byte of a stamp made on 15 January 2026
    BYTE summerByte; // ... on 15 July 2026
    int winterHour;  // local hour of 12:00 UTC on 15 January 2026
    int winterMinute;
};

class MachineZones : public ::testing::TestWithParam<MachineZoneCase> {};

TEST_P(MachineZones, CodeByteAndLocalFieldsFollowTZ) {
    const MachineZoneCase &c = GetParam();
    ScopedTZ tz(c.tz);
    // 99 is neither an expected code nor a valid flag, so a call that leaves its outputs untouched
    // fails the checks below.
    int32_t zone = 99, dst = 99;
    OSCurrentTimeZone(&zone, &dst);
    EXPECT_EQ(zone, c.code);
    EXPECT_TRUE(dst == 0 || dst == 1);

    TIMEDATE winter = Local(2026, 1, 15, 12);
    // Local passes the zone's current daylight flag for both dates, so the differing bytes show
    // that the date, not the flag, decides here.
    TIMEDATE summer = Local(2026, 7, 15, 12);
    EXPECT_EQ(ZoneByte(winter), c.winterByte);
    EXPECT_EQ(ZoneByte(summer), c.summerByte);

    TIME t = ToLocal(Utc(2026, 1, 15, 12));
    EXPECT_EQ(t.zone, c.code);
    EXPECT_EQ(t.dst, 0);
    EXPECT_EQ(t.hour, c.winterHour);
    EXPECT_EQ(t.minute, c.winterMinute);
    // Noon UTC stays on the 15th in every zone of the table, as none is more than 5 h 45 min away.
    EXPECT_EQ(t.day, 15);
}

INSTANTIATE_TEST_SUITE_P(Zones, MachineZones,
                         ::testing::Values(MachineZoneCase{"UTC", 0, 0x00, 0x00, 12, 0},
                                           MachineZoneCase{"America/New_York", 5, 0x05, 0x85, 7, 0},
                                           MachineZoneCase{"Europe/Berlin", -1, 0x41, 0xC1, 13, 0},
                                           MachineZoneCase{"Asia/Kolkata", -205, 0x65, 0x65, 17, 30},
                                           MachineZoneCase{"America/St_Johns", 203, 0x23, 0xA3, 8, 30},
                                           MachineZoneCase{"Asia/Kathmandu", -305, 0x75, 0x75, 17, 45}));

TEST(Zones, LocalFieldsRoundTripInSummerAndWinter) {
    for (const char *zone : {"America/New_York", "Europe/Berlin", "Asia/Kolkata"}) {
        ScopedTZ tz(zone);
        // In New York and Berlin the 15th of April, July and October falls in daylight time, that
        // of January and December in standard time.
        for (int month : {1, 4, 7, 10, 12}) {
            TIMEDATE td = Local(2026, month, 15, 9, 41, 7, 33);
            TIME t = ToLocal(td);
            EXPECT_EQ(t.year, 2026);
            EXPECT_EQ(t.month, month);
            EXPECT_EQ(t.day, 15);
            EXPECT_EQ(t.hour, 9) << zone << " month " << month;
            EXPECT_EQ(t.minute, 41);
            EXPECT_EQ(t.second, 7);
            EXPECT_EQ(t.hundredth, 33);
            // The record still carries the zone and flag that ToLocal filled in, so converting it
            // back must restore both words, zone byte included.
            EXPECT_FALSE(TimeLocalToGM(&t));
            EXPECT_TRUE(Same(t.GM, td)) << zone << " month " << month;
        }
    }
}

TEST(Zones, NewYorkSummerIsFourHoursBehind) {
    ScopedTZ tz("America/New_York");
    TIME t = ToLocal(Utc(2026, 7, 1, 12));
    EXPECT_EQ(t.hour, 8);
    EXPECT_EQ(t.dst, 1);
    // The code stays that of standard time in summer; the extra hour shows only in the flag: 12 -
    // 5 + 1 = 8.
    EXPECT_EQ(t.zone, 5);
}

struct OtherZoneCase {
    int32_t zone;
    int32_t dst;
    int hour, minute; // local reading of 12:00 UTC
    int day;
    BYTE zoneByte;
};

class OtherZones : public ::testing::TestWithParam<OtherZoneCase> {};

// A zone other than the machine's has a fixed offset: its standard offset,
// plus an hour when dst is set.
TEST_P(OtherZones, FixedOffsetBothWays) {
    // New York's code 5 is not in the table, so no row takes the rules of the machine's own zone.
    ScopedTZ tz("America/New_York");
    const OtherZoneCase &c = GetParam();
    TIME t{};
    t.GM = Utc(2026, 1, 15, 12);
    t.zone = c.zone;
    t.dst = c.dst;
    ASSERT_FALSE(TimeGMToLocalZone(&t));
    EXPECT_EQ(t.hour, c.hour);
    EXPECT_EQ(t.minute, c.minute);
    EXPECT_EQ(t.day, c.day);
    EXPECT_EQ(t.zone, c.zone);
    EXPECT_EQ(t.dst, c.dst);

    // The day comes from the row because the local date can differ: 12:00 UTC plus 14 hours is
    // 2:00 on the 16th.
    TIME back = Fields(2026, 1, c.day, c.hour, c.minute);
    back.zone = c.zone;
    back.dst = c.dst;
    ASSERT_FALSE(TimeLocalToGM(&back));
    // The time word and day number are compared apart from the zone byte, which differs between
    // the two stamps in most rows.
    EXPECT_EQ(back.GM.Innards[0], Utc(2026, 1, 15, 12).Innards[0]);
    EXPECT_EQ(Jdn(back.GM), Jdn(Utc(2026, 1, 15, 12)));
    EXPECT_EQ(ZoneByte(back.GM), c.zoneByte);
}

// The third row sets daylight time in January and still gets its hour: 12 + 1 + 1 = 14, with byte
// 0x80 + 0x40 + 1 = 0xC1.
INSTANTIATE_TEST_SUITE_P(Zones, OtherZones,
                         ::testing::Values(OtherZoneCase{-205, 0, 17, 30, 15, 0x65}, // UTC+5:30
                                           OtherZoneCase{-1, 0, 13, 0, 15, 0x41},    // UTC+1
                                           OtherZoneCase{-1, 1, 14, 0, 15, 0xC1},    // UTC+1, summer time
                                           OtherZoneCase{0, 0, 12, 0, 15, 0x00},     // UTC
                                           OtherZoneCase{209, 0, 2, 30, 15, 0x29},   // UTC-9:30
                                           OtherZoneCase{-14, 0, 2, 0, 16, 0x4E},    // UTC+14, next day
                                           OtherZoneCase{12, 0, 0, 0, 15, 0x0C}));   // UTC-12

TEST(Zones, TimeGMToLocalZoneRefusesCodesThatAreNoZone) {
    // 15 is refused on either side of UTC, one hour past the 14 used above; 400 and -412 have four
    // quarter hours where at most three make sense.
    for (int32_t bad : {15, -15, 400, -412, 99, 2147483647}) {
        TIME t{};
        t.GM = Utc(2026, 1, 15, 12);
        t.zone = bad;
        EXPECT_TRUE(TimeGMToLocalZone(&t)) << bad;
    }
}

TEST(Zones, SpringForwardGapMovesForward) {
    ScopedTZ tz("America/New_York");
    // 2:30 does not exist on 8 March 2026; it is read with the offset before
    // the change, so it comes out as 3:30 daylight time.
    for (int32_t dst : {0, 1}) {
        TIME t = Fields(2026, 3, 8, 2, 30);
        t.zone = 5;
        t.dst = dst;
        ASSERT_FALSE(TimeLocalToGM(&t));
        // The time word counts hundredths of a second, 360000 to the hour: 2:30 plus 5 hours is
        // 7:30 UTC. Clocks change at 7:00 UTC, so the byte is already the daylight one, 0x85,
        // whichever flag was given.
        EXPECT_TRUE(Same(t.GM, Stamp(7 * 360000 + 30 * 6000, Jdn(Utc(2026, 3, 8)) | 0x85000000u)));
        TIME back = ToLocal(t.GM);
        EXPECT_EQ(back.hour, 3);
        EXPECT_EQ(back.minute, 30);
        EXPECT_EQ(back.dst, 1);
    }
}

TEST(Zones, FallBackHourIsChosenByTheDaylightFlag) {
    ScopedTZ tz("America/New_York");
    // 1:30 occurs twice on 1 November 2026: at 5:30 UTC (daylight time) and
    // at 6:30 UTC (standard time).
    TIME first = Fields(2026, 11, 1, 1, 30);
    first.zone = 5;
    first.dst = 1;
    ASSERT_FALSE(TimeLocalToGM(&first));
    EXPECT_EQ(first.GM.Innards[0], 5u * 360000 + 30 * 6000);
    EXPECT_EQ(ZoneByte(first.GM), 0x85);

    TIME second = Fields(2026, 11, 1, 1, 30);
    second.zone = 5;
    second.dst = 0;
    ASSERT_FALSE(TimeLocalToGM(&second));
    EXPECT_EQ(second.GM.Innards[0], 6u * 360000 + 30 * 6000);
    EXPECT_EQ(ZoneByte(second.GM), 0x05);
    // Later stamp first: the result is in seconds and positive, one hour between the two readings.
    EXPECT_EQ(TimeDateDifference(&second.GM, &first.GM), 3600);
}

TEST(Zones, TimeOnlyStampUsesTheMachinesStandardOffset) {
    ScopedTZ tz("America/New_York");
    TIMEDATE td;
    ASSERT_EQ(Parse("10:30", &td), NOERROR);
    EXPECT_EQ(td.Innards[1], TIMEDATE_WILDCARD);
    // 10:30 plus the standard 5 hours is 15:30, whatever the season in which the test runs.
    EXPECT_EQ(td.Innards[0], 15u * 360000 + 30 * 6000);
    TIME t = ToLocal(td);
    EXPECT_EQ(t.hour, 10);
    EXPECT_EQ(t.minute, 30);
    EXPECT_EQ(t.zone, 5);
    EXPECT_EQ(t.dst, 0);
    EXPECT_EQ(t.year, 0);

    // The record's own zone does not shift a time of day.
    TIME own{};
    own.GM = td;
    // Applying this zone to 15:30 UTC would give 21:00; the expected 10:30 shows that the
    // machine's offset is used instead.
    own.zone = -205;
    ASSERT_FALSE(TimeGMToLocalZone(&own));
    EXPECT_EQ(own.hour, 10);
    EXPECT_EQ(own.minute, 30);
}

TEST(Zones, DateOnlyStampIsItsDayNumberAsIs) {
    ScopedTZ tz("Asia/Kolkata");
    DWORD jdn = Jdn(Utc(2026, 2, 28));
    TIME t{};
    // A wildcard time word makes the stamp date-only. The zone byte is set to show that it does
    // not move the day.
    t.GM = Stamp(TIMEDATE_WILDCARD, jdn | 0x65000000u);
    t.zone = -205;
    ASSERT_FALSE(TimeGMToLocalZone(&t));
    EXPECT_EQ(t.year, 2026);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 28);
    // Weekdays count from Sunday as 1, so this Saturday is 7.
    EXPECT_EQ(t.weekday, 7);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.hundredth, 0);

    TIME wild{};
    TimeConstant(TIMEDATE_WILDCARD_STAMP, &wild.GM);
    EXPECT_TRUE(TimeGMToLocal(&wild)) << "the full wildcard has no local fields";
    TIME bad{};
    // The ticks of a whole day are the first value past the last valid time of day.
    bad.GM = Stamp(TIMEDATE_TICKS_PER_DAY, jdn);
    EXPECT_TRUE(TimeGMToLocal(&bad)) << "a time word past the day";
}

TEST(Zones, HistoricDatesConvertBothWays) {
    ScopedTZ tz("America/New_York");
    // Before standard time the database gives local mean time; the
    // conversions agree with each other.
    TIMEDATE td = Local(1700, 2, 29, 6, 15);
    TIME t = ToLocal(td);
    EXPECT_EQ(t.year, 1700);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 29);
    EXPECT_EQ(t.hour, 6);
    EXPECT_EQ(t.minute, 15);
}

} // namespace
