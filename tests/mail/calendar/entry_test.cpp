// Calendar entries: the default items, kinds, alarm, busy and private
// settings, attendees, the span items, and saving with invitations.
#include <gtest/gtest.h>

#include <cstring>

#include "calendar_fixture.h"

namespace caltest {
namespace {

using kvtest::Number;
using kvtest::TextList;
using kvtest::ThrownBy;

// A new, unsaved entry of the calendar with only its form.
class EntryTest : public CalendarTest {
protected:
    // A failed ASSERT leaves only the function it stands in, so the base set-up can fail and still
    // return here; the check stops before calendar_ is used in a state it never reached.
    void SetUp() override {
        CalendarTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(KVNOERROR, calendar_.CreateDocument(&entry_, "Appointment"));
    }
    // The entry is closed and its handle emptied first, while the calendar it was created from is
    // still there; only then does the base fixture take that down.
    void TearDown() override {
        entry_.Close();
        entry_ = KVCalendarEntry();
        CalendarTest::TearDown();
    }
    // Gives the first entry of a text item. A status other than KVNOERROR gives "(none)", so the
    // tests can tell a missing item from one that is present but holds the empty text "".
    std::string FirstText(const char *name) {
        KVText list;
        if (entry_.GetItem(name, &list) != KVNOERROR)
            return "(none)";
        return Str(KVString(list[0]));
    }
    // As FirstText, for numbers: -999 stands for an item that could not be read and is far from
    // the durations the tests expect.
    double FirstNumber(const char *name) {
        KVNumbers list;
        if (entry_.GetItem(name, &list) != KVNOERROR)
            return -999;
        return double(list[0]);
    }

    KVCalendarEntry entry_;
};

// Each pass gives the default items to one kind of entry and reads them back. The kinds differ in
// the icon number and in whether SequenceNum is written, which of the three only the meeting has.
TEST_F(EntryTest, DefaultsOfAMeetingAndOfAnAppointment) {
    struct Case {
        KVCALENTRYTYPE type;
        double icon;
        bool sequence;
    } cases[] = {{KVCALENTRYTYPE_MEETING, 158, true},
                 {KVCALENTRYTYPE_APPOINTMENT, 160, false},
                 {KVCALENTRYTYPE_REMINDER, 10, false}};
    for (const Case &c : cases) {
        // A new entry for each kind: on a shared one, the SequenceNum of the meeting could still
        // be there when the appointment is checked for not having it.
        KVCalendarEntry entry;
        ASSERT_EQ(KVNOERROR, calendar_.CreateDocument(&entry, "Appointment"));
        ASSERT_EQ(KVNOERROR, entry.SetDefaults(c.type, "Ann Lee/Sales/Example"));
        KVText list;
        // These three items name the session's user, not the name passed to SetDefaults. That name
        // becomes the owner, widened from its short form to the one with CN=, OU= and O=.
        for (const char *name : {"Chair", "From", "Principal"}) {
            ASSERT_EQ(KVNOERROR, entry.GetItem(name, &list));
            EXPECT_EQ(kvtest::kTestUserName, Str(KVString(list[0]))) << name;
        }
        EXPECT_EQ("CN=Ann Lee/OU=Sales/O=Example", Str(entry.GetOwner()));
        ASSERT_EQ(KVNOERROR, entry.GetItem("OrgTable", &list));
        EXPECT_EQ("CO", Str(KVString(list[0])));
        ASSERT_EQ(KVNOERROR, entry.GetItem("BookFreeTime", &list));
        // The count is checked as well as the text, so that BookFreeTime is known to hold one
        // empty entry and not a list without entries.
        EXPECT_EQ(1u, list.GetCount());
        EXPECT_EQ("", Str(KVString(list[0])));
        ASSERT_EQ(KVNOERROR, entry.GetItem("ExcludeFromView", &list));
        EXPECT_EQ("D", Str(KVString(list[0])));
        KVNumbers icon;
        ASSERT_EQ(KVNOERROR, entry.GetItem("_ViewIcon", &icon));
        EXPECT_EQ(c.icon, double(icon[0]));
        EXPECT_EQ(c.sequence, bool(entry.HasItem("SequenceNum")));
        entry.Close();
    }
    // KVCALENTRYTYPE_ANY serves for reading and searching kinds but has no defaults. The refusal
    // leaves the entry without a Chair item, so it comes before that item is written.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, entry_.SetDefaults(KVCALENTRYTYPE_ANY, "x"));
    EXPECT_FALSE(entry_.HasItem("Chair"));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVCalendarEntry().SetDefaults(KVCALENTRYTYPE_MEETING, "x"));
}

// Sets each kind and reads it back from the same entry, then tries the value for no particular
// kind and some values outside the enumeration.
TEST_F(EntryTest, KindsRoundTripAndUnknownOnesReadAsAny) {
    for (KVCALENTRYTYPE type : {KVCALENTRYTYPE_APPOINTMENT, KVCALENTRYTYPE_ANNIVERSARY, KVCALENTRYTYPE_EVENT,
                                KVCALENTRYTYPE_MEETING, KVCALENTRYTYPE_REMINDER}) {
        ASSERT_EQ(KVNOERROR, entry_.SetEntryType(type));
        EXPECT_EQ(type, entry_.GetEntryType());
    }
    // The loop ends with the reminder, so "4" is the text stored for that kind.
    EXPECT_EQ("4", FirstText("AppointmentType"));
    ASSERT_EQ(KVNOERROR, entry_.SetEntryType(KVCALENTRYTYPE_ANY));
    // The item is kept with an empty text rather than deleted; a deleted one would give "(none)"
    // here.
    EXPECT_EQ("", FirstText("AppointmentType"));
    EXPECT_EQ(KVCALENTRYTYPE_ANY, entry_.GetEntryType());
    // A value that is no kind is refused and leaves the kind as it was.
    ASSERT_EQ(KVNOERROR, entry_.SetEntryType(KVCALENTRYTYPE_MEETING));
    // 3 is refused as an enumeration value although "3" is the text stored for a meeting: the
    // enumeration and the stored texts are numbered differently, and one must not be cast to the
    // other.
    for (uint32_t notAKind : {3u, 32u, 0xFFFFFFFFu})
        EXPECT_EQ(KVERR_INVALID_PARAMETER, entry_.SetEntryType(KVCALENTRYTYPE(notAKind))) << notAKind;
    EXPECT_EQ("3", FirstText("AppointmentType"));
    EXPECT_EQ(KVCALENTRYTYPE_MEETING, KVCalendarEntry(entry_).GetEntryType());
}

// The alarm is kept either as an offset in $AlarmOffset or as a date in $AlarmTime. Each setter
// removes the item of the other form, and IsAlarmRelative tells which form is in force; the test
// switches to the date and back again.
TEST_F(EntryTest, OneFormOfTheAlarmTimeAtATime) {
    long fifteen = 15;
    ASSERT_EQ(KVNOERROR, entry_.SetAlarmOffsetMinutes(fifteen));
    ASSERT_EQ(KVNOERROR, entry_.SetAlarmDatetime(At(3, 3, 9, 45)));
    EXPECT_FALSE(entry_.HasItem("$AlarmOffset"));
    EXPECT_FALSE(entry_.IsAlarmRelative());
    KVDatetime when;
    ASSERT_EQ(KVNOERROR, entry_.GetAlarmDatetime(&when));
    EXPECT_EQ(0, when.Compare(At(3, 3, 9, 45)));
    ASSERT_EQ(KVNOERROR, entry_.SetAlarmOffsetMinutes(fifteen));
    EXPECT_FALSE(entry_.HasItem("$AlarmTime"));
    EXPECT_TRUE(entry_.IsAlarmRelative());
    // The setter takes whole minutes, so a fraction has to be written as a raw item. Reading cuts
    // it towards zero: -2.7 becomes -2, where rounding or taking the floor would give -3.
    KVNumbers stored;
    stored.Append(-2.7);
    ASSERT_EQ(KVNOERROR,
              entry_.CreateItem("$AlarmOffset", stored, 4, KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    long minutes = 0;
    ASSERT_EQ(KVNOERROR, entry_.GetAlarmOffsetMinutes(&minutes));
    EXPECT_EQ(-2, minutes);
    KVString description;
    // A missing description is answered with a warning, not with an error or a plain success.
    EXPECT_EQ(KVWARN_NOT_FOUND, entry_.GetAlarmDescription(&description));
    // Only exactly 1 turns the alarm on.
    ASSERT_EQ(KVNOERROR, entry_.SetIsAlarmEnabled(1));
    EXPECT_TRUE(entry_.GetIsAlarmEnabled());
    // Any number but 1 counts as off, and off means that the item is removed: after the 1 stored
    // above, setting 2 leaves no $Alarm at all.
    ASSERT_EQ(KVNOERROR, entry_.SetIsAlarmEnabled(2));
    EXPECT_FALSE(entry_.HasItem("$Alarm"));
    // The getter keeps the same rule for a value that did not come from the setter: a stored 2.0
    // also reads as off.
    KVNumbers two;
    two.Append(2.0);
    ASSERT_EQ(KVNOERROR, entry_.CreateItem("$Alarm", two, 4, KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    EXPECT_FALSE(entry_.GetIsAlarmEnabled());
}

// Each of the two settings is spread over a pair of items, so the raw items are checked beside the
// getters. The last part shows when an entry counts as repeating.
TEST_F(EntryTest, PenciledInAndPrivateWriteBothTheirItems) {
    ASSERT_EQ(KVNOERROR, entry_.SetIsPenciledIn(1));
    // Clearing after setting shows that the items are overwritten: an entry that is not penciled
    // in has "1" in both of them.
    ASSERT_EQ(KVNOERROR, entry_.SetIsPenciledIn(0));
    EXPECT_EQ("1", FirstText("$BusyPriority"));
    EXPECT_EQ("1", FirstText("BookFreeTime"));
    EXPECT_FALSE(entry_.GetIsPenciledIn());
    ASSERT_EQ(KVNOERROR, entry_.SetIsPrivate(1));
    EXPECT_EQ("1", FirstText("OrgConfidential"));
    // $PublicAccess of a private entry is present but empty; it gets its "1" back when the entry
    // is made public again below.
    EXPECT_EQ("", FirstText("$PublicAccess"));
    EXPECT_TRUE(entry_.GetIsPrivate());
    ASSERT_EQ(KVNOERROR, entry_.SetIsPrivate(0));
    EXPECT_EQ("1", FirstText("$PublicAccess"));
    EXPECT_FALSE(entry_.GetIsPrivate());
    EXPECT_FALSE(entry_.IsRepeating());
    // The number itself is of no interest: IsRepeating turns true once OrgRepeat is on the entry.
    KVNumbers any;
    any.Append(1.0);
    ASSERT_EQ(KVNOERROR, entry_.CreateItem("OrgRepeat", any, 4, KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    EXPECT_TRUE(entry_.IsRepeating());
}

// The attendee setters look at the kind the entry has at the time of the call. The same list is
// refused while it is an appointment, without writing the item, and accepted once the kind is
// changed to a meeting.
TEST_F(EntryTest, AttendeesOnlyForMeetings) {
    KVText people;
    people << KVString("Ann") << KVString("Bob");
    ASSERT_EQ(KVNOERROR, entry_.SetEntryType(KVCALENTRYTYPE_APPOINTMENT));
    EXPECT_EQ(KVERR_NOT_MEETING, entry_.SetRequiredAttendees(people));
    EXPECT_EQ(KVERR_NOT_MEETING, entry_.SetOptionalAttendees(people));
    EXPECT_FALSE(entry_.HasItem("RequiredAttendees"));
    ASSERT_EQ(KVNOERROR, entry_.SetEntryType(KVCALENTRYTYPE_MEETING));
    ASSERT_EQ(KVNOERROR, entry_.SetRequiredAttendees(people));
    KVText read;
    ASSERT_EQ(KVNOERROR, entry_.GetRequiredAttendees(&read));
    EXPECT_EQ(2u, read.GetCount());
    // Only the status counts here, since the list passed in was already filled by the call for the
    // required attendees.
    EXPECT_EQ(KVWARN_NOT_FOUND, entry_.GetOptionalAttendees(&read));
}

TEST_F(EntryTest, DescriptionsAndOwnerOfAnEmptyEntry) {
    EXPECT_EQ("", Str(entry_.GetBriefDescription()));
    EXPECT_EQ("", Str(entry_.GetOwner()));
    KVRichText body;
    // Unlike the alarm description, a missing body is a success, and the caller has to test the
    // rich text for null.
    EXPECT_EQ(KVNOERROR, entry_.GetDetailedDescription(&body));
    EXPECT_TRUE(body.IsNull());
    KVCalendarEntry unopened;
    // This getter returns its text directly and has no status to return, so an entry without a
    // document makes it throw.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([&] { unopened.GetBriefDescription(); }));
}

TEST_F(EntryTest, SpanItemsByKind) {
    // An appointment of 36 hours writes its duration in days.
    ASSERT_EQ(KVNOERROR, entry_.SetEntryType(KVCALENTRYTYPE_APPOINTMENT));
    ASSERT_EQ(KVNOERROR, entry_.SetDatetimeRange(Span(At(3, 3, 0, 0), At(3, 4, 12, 0))));
    // From midnight on the 3rd to noon on the 4th is 36 hours, and 36 / 24 = 1.5.
    EXPECT_EQ(1.5, FirstNumber("Duration"));
    for (const char *name : {"StartDateTime", "CalendarDateTime", "StartDate", "EndDateTime", "EndDate"})
        EXPECT_TRUE(entry_.HasItem(name)) << name;
    // A span that ends before it begins is accepted and gives a negative duration: from 10:00 back
    // to 9:00 is -1 hour, or -1/24 of a day.
    ASSERT_EQ(KVNOERROR, entry_.SetDatetimeRange(Span(At(3, 3, 10, 0), At(3, 3, 9, 0))));
    EXPECT_DOUBLE_EQ(-1.0 / 24, FirstNumber("Duration"));
    // A reminder writes only its begin: the old end stays and is read back.
    ASSERT_EQ(KVNOERROR, entry_.SetEntryType(KVCALENTRYTYPE_REMINDER));
    ASSERT_EQ(KVNOERROR, entry_.SetDatetimeRange(Span(At(3, 5, 8, 0), At(3, 5, 8, 30))));
    // The two ends come from different calls now: the begin from the reminder of the 5th, the end
    // from the appointment of the 3rd. The range read back therefore ends before it begins.
    KVDatetimeRange read = entry_.GetDatetimeRange();
    EXPECT_EQ(0, read.GetBegin().Compare(At(3, 5, 8, 0)));
    EXPECT_EQ(0, read.GetEnd().Compare(At(3, 3, 9, 0)));
    EXPECT_DOUBLE_EQ(-1.0 / 24, FirstNumber("Duration")); // left as it was
    // Without an end item the end is the begin; without a begin nothing is defined.
    ASSERT_EQ(KVNOERROR, entry_.DeleteItem("EndDateTime"));
    read = entry_.GetDatetimeRange();
    EXPECT_EQ(0, read.GetEnd().Compare(At(3, 5, 8, 0)));
    // The begin is what the range rests on: without StartDateTime both ends are undefined,
    // whatever other date items the entry still has.
    ASSERT_EQ(KVNOERROR, entry_.DeleteItem("StartDateTime"));
    read = entry_.GetDatetimeRange();
    EXPECT_FALSE(read.IsBeginDefined());
    EXPECT_FALSE(read.IsEndDefined());
}

// --- Saving and invitations ---

class InvitationTest : public CalendarTest {
protected:
    // The documents of the mail box.
    std::vector<std::vector<RawItem>> MailBox() {
        // The box is read through the platform and opened anew for each call, so a test sees what
        // is stored at that moment. The notes are copied out before the handle is closed.
        DBHANDLE box = 0;
        kvtest::Check(VDBDbOpen("mail.box", &box), "open mail.box");
        std::vector<std::vector<RawItem>> notes;
        for (NOTEID id : DocumentsOf(box))
            notes.push_back(kvtest::ReadNote(box, id));
        VDBDbClose(box);
        return notes;
    }
    // Gives the raw data of the first item of the name. That is readable only for plain text;
    // lists and numbers are compared with the bytes TextList and Number build.
    static std::string Text(const std::vector<RawItem> &note, const std::string &name) {
        std::vector<RawItem> items = kvtest::ItemsNamed(note, name);
        return items.empty() ? std::string("(none)") : items[0].data;
    }
};

TEST_F(InvitationTest, CreatingAnInvitationSavesTheMeetingAndMailsItsAttendees) {
    KVText people;
    people << KVString("Ann Lee/Example") << KVString("Bob Roe/Example");
    // With a null entry pointer CreateInvitation saves and mails the meeting itself. Given a
    // pointer, as in the tests below, it hands the meeting back and leaves both steps to the
    // caller.
    ASSERT_EQ(KVNOERROR, calendar_.CreateInvitation(Hours(10, 0, 11, 0), "Planning", people, nullptr));
    ASSERT_EQ(1u, Documents().size());
    std::vector<std::vector<RawItem>> box = MailBox();
    // Two attendees still make one notice, which names both of them in Recipients.
    ASSERT_EQ(1u, box.size());
    const std::vector<RawItem> &notice = box[0];
    EXPECT_EQ("Notice", Text(notice, "Form"));
    EXPECT_EQ("I", Text(notice, "NOTICETYPE"));
    EXPECT_EQ(TextList({"Ann Lee/Example", "Bob Roe/Example"}),
              kvtest::ItemsNamed(notice, "Recipients")[0].data);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the subject and leaves open what follows the bracket.
    EXPECT_EQ(0u, Text(notice, "Subject").rfind("Invitation - Planning (", 0)) << Text(notice, "Subject");
    EXPECT_EQ("Planning", Text(notice, "Topic"));
    std::string unid = Text(notice, "ApptUNID");
    EXPECT_EQ(32u, unid.size());
    EXPECT_EQ(std::string::npos, unid.find_first_not_of("0123456789abcdef"));
    EXPECT_EQ(Number(133), kvtest::ItemsNamed(notice, "_ViewIcon")[0].data);
    // The invitation lives only in the mail box.
    EXPECT_EQ(1u, Documents().size());
}

TEST_F(InvitationTest, OnlyAMeetingSavedWithSendOneMailsAnything) {
    KVText people;
    people << KVString("Ann");
    KVCalendarEntry meeting;
    ASSERT_EQ(KVNOERROR, calendar_.CreateInvitation(Hours(10, 0, 11, 0), "M", people, &meeting));
    EXPECT_TRUE(Documents().empty()); // handed back unsaved
    // Only exactly 1 sends. Three saves of the same meeting also leave one document, not three.
    for (int send : {0, 2, -1})
        EXPECT_EQ(KVNOERROR, meeting.Save(0, send)) << send;
    EXPECT_EQ(1u, Documents().size());
    EXPECT_TRUE(MailBox().empty());
    NOTEID appointment = Saved(Hours(12, 0, 13, 0), "Lunch", KVCALENTRYTYPE_APPOINTMENT);
    KVCalendarEntry entry;
    entry.Assign(calendar_.GetDatabaseBody(), appointment);
    ASSERT_EQ(KVNOERROR, entry.Open(0));
    // Asking to send an appointment is no error: it is saved and nothing is mailed.
    EXPECT_EQ(KVNOERROR, entry.Save(0, 1));
    entry.Close();
    EXPECT_TRUE(MailBox().empty());
    // The saves without sending have not used up the invitation; the same meeting still mails its
    // one notice.
    EXPECT_EQ(KVNOERROR, meeting.Save(0, 1));
    EXPECT_EQ(1u, MailBox().size());
    meeting.Close();
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, ThrownBy([] { KVCalendarEntry().Save(0, 1); }));
}

TEST_F(InvitationTest, AnAttendeeListThatCannotBeReadIsReportedNotTakenAsNone) {
    KVText people;
    people << KVString("Ann");
    KVCalendarEntry meeting;
    ASSERT_EQ(KVNOERROR, calendar_.CreateInvitation(Hours(10, 0, 11, 0), "M", people, &meeting));
    // A number in place of the names makes the item present but unreadable as text, which is not
    // the same as having no attendees.
    KVNumbers wrong;
    wrong.Append(1.0);
    ASSERT_EQ(KVNOERROR,
              meeting.CreateItem("RequiredAttendees", wrong, 4, KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    EXPECT_EQ(KVERR_ITEM_MISMATCH, meeting.Save(0, 1));
    // Save stores the document before it turns to the invitation, so an error status does not mean
    // that the meeting was not saved.
    EXPECT_EQ(1u, Documents().size()); // saved all the same
    EXPECT_TRUE(MailBox().empty());
    meeting.Close();
}

TEST_F(InvitationTest, AMeetingWithoutADatedBeginIsSavedAndItsInvitationRefused) {
    struct Case {
        const char *what;
        bool special; // a special begin, else none
        KVDATETIMESPECIAL begin;
        KVSTATUS status;
    };
    for (const Case &c :
         {Case{"no begin", false, KVDATETIMESPECIAL_NONE, KVERR_OBJECT_NOT_INITIALIZED},
          Case{"the minimum", true, KVDATETIMESPECIAL_MINIMUM, KVERR_SPECIAL_DATETIME},
          Case{"the maximum", true, KVDATETIMESPECIAL_MAXIMUM, KVERR_SPECIAL_DATETIME},
          Case{"a full wildcard", true, KVDATETIMESPECIAL_WILDCARD, KVERR_SPECIAL_DATETIME}}) {
        SCOPED_TRACE(c.what);
        KVText people;
        people << KVString("Ann");
        KVCalendarEntry meeting;
        ASSERT_EQ(KVNOERROR, calendar_.CreateInvitation(Hours(10, 0, 11, 0), "M", people, &meeting));
        // The begin is spoiled after the meeting was made with a proper range, so that only Save
        // meets it. CreateInvitation itself succeeds in each case.
        if (c.special) {
            KVDatetimes begin;
            begin << KVDatetime(c.begin);
            ASSERT_EQ(KVNOERROR,
                      meeting.CreateItem("StartDateTime", begin, 4, KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
        } else {
            ASSERT_EQ(KVNOERROR, meeting.DeleteItem("StartDateTime"));
        }
        EXPECT_EQ(c.status, meeting.Save(0, 1));
        // Earlier passes leave their meetings in the database, so a count of documents would
        // differ from pass to pass; the note ID speaks for this meeting alone.
        EXPECT_NE(0u, meeting.GetNoteID()); // saved all the same
        EXPECT_TRUE(MailBox().empty());
        meeting.Close();
    }
}

TEST_F(InvitationTest, AMailFileThatCannotBeOpenedIsReportedAsSuch) {
    KVText people;
    people << KVString("Ann");
    KVCalendarEntry meeting;
    ASSERT_EQ(KVNOERROR, calendar_.CreateInvitation(Hours(10, 0, 11, 0), "M", people, &meeting));
    // The name is changed only after the meeting is made, so the missing file is met when the
    // invitation is built. The calendar's own database is already open and still takes the save.
    ASSERT_EQ(KVNOERROR, Session().SetEnvironmentString("MailFile", "missing.vdb"));
    // The mail database's own status, not a knock-on one of the message
    // that could not be made.
    EXPECT_EQ(KVSTATUS(ERR_DB_NOT_FOUND), meeting.Save(0, 1));
    EXPECT_EQ(1u, Documents().size());
    EXPECT_TRUE(MailBox().empty());
    meeting.Close();
}

} // namespace
} // namespace caltest
