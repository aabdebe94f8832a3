// Date-time ranges and display formats.
#include <cstring>

#include <gtest/gtest.h>

#include "dt_test.h"
#include "kvapi/foundation/kvdtime.h"

namespace {

using dttest::Native;
using dttest::ThrownBy;

// Stands in both words of a TIMEDATE: in Innards[0] it means no time is set, in Innards[1] no
// date.
constexpr DWORD kWild = TIMEDATE_WILDCARD;

// Both words have to be wild. A stamp that holds only a date or only a time is partly defined and
// does not pass.
bool IsFullWildcard(const TIMEDATE &td) {
    return td.Innards[0] == kWild && td.Innards[1] == kWild;
}

// Compares the raw words, so the bits stored beside the Julian day in Innards[1] have to match
// too, not just the moment shown.
bool SameStamp(const TIMEDATE &a, const TIMEDATE &b) {
    return a.Innards[0] == b.Innards[0] && a.Innards[1] == b.Innards[1];
}

class RangeTest : public dttest::SessionInZone {};

// An undefined range refuses to hand out its pair or its text, yet GetBegin still answers, with a
// date-time that is wild in both parts.
TEST_F(RangeTest, DefaultRangeIsUndefined) {
    KVDatetimeRange range;
    EXPECT_TRUE(range.IsNull());
    EXPECT_FALSE(range.IsEndDefined());
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { range.GetTIMEDATEPAIR(); }));
    KVString text;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, range.GetText(&text));
    KVDatetime begin = range.GetBegin();
    EXPECT_TRUE(begin.IsDateWildCard() && begin.IsTimeWildCard());
}

TEST_F(RangeTest, RangeFromADateTimeDependsOnItsState) {
    KVDatetime day = At("07/04/2026");
    // A defined date-time fills both sides with the same stamp, so the end counts as defined. The
    // constructor from a bare TIMEDATE, used in TextIsTheBeginAloneOrThePair, sets the begin only.
    KVDatetimeRange fromDay(day);
    EXPECT_TRUE(fromDay.IsBeginDefined());
    EXPECT_TRUE(fromDay.IsEndDefined());
    EXPECT_TRUE(SameStamp(*day.GetTIMEDATE(), fromDay.GetTIMEDATEPAIR()->Lower));
    EXPECT_TRUE(SameStamp(*day.GetTIMEDATE(), fromDay.GetTIMEDATEPAIR()->Upper));

    // Constructed from the maximum: undefined. Assigned the maximum: both
    // sides hold it without counting as defined.
    KVDatetime maximum(KVDATETIMESPECIAL_MAXIMUM);
    KVDatetimeRange constructed(maximum);
    EXPECT_TRUE(constructed.IsNull());
    EXPECT_TRUE(IsFullWildcard(constructed.GetBegin().GetTIMEDATE()[0]));

    KVDatetimeRange assigned = fromDay;
    assigned = maximum;
    EXPECT_FALSE(assigned.IsBeginDefined());
    EXPECT_FALSE(assigned.IsEndDefined());
    EXPECT_TRUE(assigned.GetBegin().IsMaximum());
    EXPECT_TRUE(assigned.GetEnd().IsMaximum());

    assigned = KVDatetime();
    EXPECT_TRUE(IsFullWildcard(assigned.GetBegin().GetTIMEDATE()[0]));
    // A side that held a special or wild stamp carries no lasting mark: assigning a defined
    // date-time makes both sides defined again.
    assigned = day;
    EXPECT_TRUE(assigned.IsBeginDefined() && assigned.IsEndDefined());
}

TEST_F(RangeTest, SidesAreSetIndependently) {
    KVDatetimeRange range;
    ASSERT_EQ(KVNOERROR, range.SetEnd(At("07/05/2026 05:00:00 PM")));
    // IsNull looks at the begin alone. With only the end set the range still counts as null and
    // GetText refuses it, although GetTIMEDATEPAIR already returns the pair.
    EXPECT_TRUE(range.IsNull());
    EXPECT_TRUE(range.IsEndDefined());
    EXPECT_NE(nullptr, range.GetTIMEDATEPAIR()); // one side is enough
    KVString text;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, range.GetText(&text));

    ASSERT_EQ(KVNOERROR, range.SetBegin(At("07/04/2026 09:00:00 AM")));
    EXPECT_EQ(0, range.GetBegin().Compare(At("07/04/2026 09:00:00 AM")));
    EXPECT_EQ(0, range.GetEnd().Compare(At("07/05/2026 05:00:00 PM")));

    // Setting a side to the minimum clears it to wildcards. That differs from assigning the
    // maximum to the whole range, where both sides keep the special stamp.
    ASSERT_EQ(KVNOERROR, range.SetEnd(KVDatetime(KVDATETIMESPECIAL_MINIMUM)));
    EXPECT_FALSE(range.IsEndDefined());
    EXPECT_TRUE(IsFullWildcard(range.GetTIMEDATEPAIR()->Upper));
}

TEST_F(RangeTest, TextIsTheBeginAloneOrThePair) {
    // Only the begin is set here, so the text has no dash. Once SetEnd supplies the other side,
    // the same range prints as a pair.
    KVDatetimeRange range(*At("07/04/2026 09:00:00 AM").GetTIMEDATE());
    EXPECT_FALSE(range.IsEndDefined());
    EXPECT_EQ("07/04/2026 09:00:00 AM", Native(KVString(range)));

    ASSERT_EQ(KVNOERROR, range.SetEnd(At("07/05/2026")));
    EXPECT_EQ("07/04/2026 09:00:00 AM - 07/05/2026", Native(KVString(range)));

    KVInternational intl = DefaultSettings();
    intl.Set24HourFormat(1);
    ASSERT_EQ(KVNOERROR, intl.SetDateOrder(KVDATEORDER_DMY));
    KVDatetimeFormat format;
    // Drops the seconds, while the settings choose day order and clock: 12/24/2026 06:00:00 PM
    // comes out as 24/12/26 18:00. Both sides of the range go through the same format.
    format.SetTimeFormat(KVTIMEFORMAT_HOUR_MINUTE);
    TIMEDATE_PAIR pair{*At("12/24/2026 06:00:00 PM").GetTIMEDATE(),
                       *At("12/26/2026 08:30:00 AM").GetTIMEDATE()};
    KVString text;
    ASSERT_EQ(KVNOERROR, KVDatetimeRange(pair).GetText(&text, &format, &intl));
    EXPECT_EQ("24/12/26 18:00 - 26/12/26 08:30", Native(text));

    EXPECT_EQ(KVERR_INVALID_PARAMETER, range.GetText(nullptr));
    // A default KVInternational holds no settings. A pointer to one is refused, whereas a null
    // settings pointer is accepted and a text is still made.
    KVInternational empty;
    EXPECT_EQ(KVERR_UNINITIALIZED_OBJECT_PARAMETER, range.GetText(&text, nullptr, &empty));
}

TEST_F(RangeTest, CopiesHoldTheirOwnPair) {
    KVDatetimeRange original(KVDatetime(At("07/04/2026")));
    KVDatetimeRange copy(original);
    // Changing the copy must not reach the original, which still begins on the 4th. The later
    // assignment carries the 1st across.
    ASSERT_EQ(KVNOERROR, copy.SetBegin(At("07/01/2026")));
    EXPECT_EQ(4u, original.GetBegin().GetDay());
    EXPECT_EQ(1u, copy.GetBegin().GetDay());
    original = copy;
    EXPECT_EQ(1u, original.GetBegin().GetDay());
}

TEST(DatetimeFormat, DefaultShowsDateAndTime) {
    KVDatetimeFormat format;
    EXPECT_EQ(KVDATEFORMAT_FULL, format.GetDateFormat());
    EXPECT_EQ(KVTIMEFORMAT_FULL, format.GetTimeFormat());
    EXPECT_EQ(KVTIMEZONEDISPLAY_NEVER, format.GetTimeZoneDisplay());
    EXPECT_EQ(KVDATETIMEDISPLAY_DATETIME, format.GetDatetimeDisplay());
    EXPECT_EQ(2u, format.GetTFMT()->Structure);
}

TEST(DatetimeFormat, RecordBytesPassThroughUnchanged) {
    // The last byte, 0xEE, is no named display value. It has to survive construction, copying and
    // assignment, which the memcmp over the whole record confirms.
    TFMT record{TFMT_DATE_MONTH_YEAR4, TFMT_TIME_HUNDREDTHS, TFMT_ZONE_ALWAYS, 0xEE};
    KVDatetimeFormat format(record);
    EXPECT_EQ(KVDATEFORMAT_MONTH_YEAR4, format.GetDateFormat());
    EXPECT_EQ(KVTIMEFORMAT_HUNDREDTHS, format.GetTimeFormat());
    EXPECT_EQ(KVTIMEZONEDISPLAY_ALWAYS, format.GetTimeZoneDisplay());
    EXPECT_EQ(0xEEu, format.GetDatetimeDisplay());
    KVDatetimeFormat copy(format), assigned;
    assigned = copy;
    EXPECT_EQ(0, std::memcmp(&record, assigned.GetTFMT(), sizeof record));

    // Setters keep the low byte and test nothing.
    EXPECT_EQ(KVNOERROR, assigned.SetDateFormat(KVDATEFORMAT(0x105)));
    EXPECT_EQ(KVNOERROR, assigned.SetTimeFormat(KVTIMEFORMAT(0x201)));
    EXPECT_EQ(KVNOERROR, assigned.SetTimeZoneDisplay(KVTIMEZONEDISPLAY(0x302)));
    EXPECT_EQ(KVNOERROR, assigned.SetDatetimeDisplay(KVDATETIMEDISPLAY(0x4FF)));
    // Each setter cuts its argument to one byte: 0x105 becomes 5, 0x201 becomes 1, 0x302 becomes 2
    // and 0x4FF becomes 0xFF.
    EXPECT_EQ(5u, assigned.GetDateFormat());
    EXPECT_EQ(1u, assigned.GetTimeFormat());
    EXPECT_EQ(2u, assigned.GetTimeZoneDisplay());
    EXPECT_EQ(0xFFu, assigned.GetDatetimeDisplay());
    EXPECT_EQ(TFMT_DATE_MONTH_YEAR4, copy.GetTFMT()->Date);
}

class FormatTextTest : public dttest::SessionInZone {};

TEST_F(FormatTextTest, FormatCodeThePlatformDoesNotKnowIsItsStatus) {
    KVDatetimeFormat format;
    // The setter accepts 9 without a check, so the bad code shows up only when GetText asks the
    // platform to convert. The output string must then keep its old content.
    format.SetDatetimeDisplay(KVDATETIMEDISPLAY(9));
    KVString text("unchanged");
    EXPECT_EQ(KVMakeKVSTATUS(ERR_TIME_FORMAT), At("07/04/2026").GetText(&text, &format, nullptr));
    EXPECT_EQ("unchanged", Native(text));
}

} // namespace
