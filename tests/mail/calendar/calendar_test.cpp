// The calendar: what the session opens, creating entries (and refusing
// spans and kinds), the range tests, the searches through "$Calendar" and
// free-time answers, deleting, and failures that must not pass as success.
#include <gtest/gtest.h>

#include "calendar_fixture.h"
#include "folio/acl.h"

namespace caltest {
namespace {

using kvtest::ThrownBy;

// An empty path makes the session fall back to the MailFile setting the fixture writes, and an
// empty owner falls back to the user's name; both arguments can be overridden separately.
TEST_F(CalendarTest, SessionOpensTheMailFileWithTheUserAsOwner) {
    EXPECT_EQ(KVCLASSID(50), calendar_.GetClassID());
    EXPECT_TRUE(calendar_.IsOpen());
    EXPECT_EQ(kvtest::kTestUserName, Str(calendar_.GetOwnerName()));
    EXPECT_TRUE(calendar_.ViewFolderExists("$Calendar"));
    KVCalendar other;
    // Opens the same mail file a second time while the fixture's calendar still holds it; only the
    // owner name differs.
    ASSERT_EQ(KVNOERROR, Session().GetCalendar(&other, "", "mymail.vdb", "Ann Lee/Example"));
    EXPECT_EQ("Ann Lee/Example", Str(other.GetOwnerName()));
    other.Close();
    // The platform's own error code comes back wrapped in a KVSTATUS, so the expectation wraps it
    // the same way before comparing.
    EXPECT_EQ(KVSTATUS(ERR_DB_NOT_FOUND), Session().GetCalendar(&other, "", "missing.vdb", ""));
}

// Each case passes a null entry, which makes CreateEntry save the document itself, so a refusal
// has to show both in the status and in an unchanged document count.
TEST_F(CalendarTest, CreateEntryRefusesKindAnyAndSpansOverSeveralDaysExceptForEvents) {
    // The first range is a valid one-day span, so only the kind can cause its refusal. The second
    // lasts just two hours but crosses midnight. The third runs from 3 March to 3 April: the day
    // of the month is equal, so a check comparing that number alone would let it through.
    struct Case {
        KVDatetimeRange range;
        KVCALENTRYTYPE type;
        KVSTATUS expected;
    } cases[] = {
        {Hours(10, 0, 11, 0), KVCALENTRYTYPE_ANY, KVERR_INVALID_EVENT_TYPE},
        {Span(At(3, 3, 23, 0), At(3, 4, 1, 0)), KVCALENTRYTYPE_APPOINTMENT, KVERR_DATE_RANGE_INVALID_DAYS},
        {Span(At(3, 3, 10, 0), At(4, 3, 11, 0)), KVCALENTRYTYPE_MEETING, KVERR_DATE_RANGE_INVALID_DAYS},
        {Span(At(3, 3, 0, 0), At(3, 5, 23, 0)), KVCALENTRYTYPE_EVENT, KVNOERROR},
    };
    // Expected number of stored documents so far: it stays 0 through the three refusals and
    // becomes 1 after the event.
    size_t made = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(c.expected, calendar_.CreateEntry(c.range, "x", c.type, nullptr));
        made += c.expected == KVNOERROR;
        EXPECT_EQ(made, Documents().size());
    }
    // Invitations take a separate call with a list of names, so the one-day rule is checked there
    // too, with the same span across midnight.
    KVText nobody;
    nobody << KVString("Ann");
    EXPECT_EQ(KVERR_DATE_RANGE_INVALID_DAYS,
              calendar_.CreateInvitation(Span(At(3, 3, 23, 0), At(3, 4, 1, 0)), "x", nobody, nullptr));
}

// Covers both ways of creating: with an entry to fill in, the caller must save it; with a null
// pointer the document is stored at once. That is why the count goes from 0 to 2 with a single
// explicit Save.
TEST_F(CalendarTest, EntriesRoundTripThroughTheCalendarView) {
    KVCalendarEntry pending;
    ASSERT_EQ(KVNOERROR,
              calendar_.CreateEntry(Hours(10, 0, 11, 0), "Review", KVCALENTRYTYPE_APPOINTMENT, &pending));
    EXPECT_TRUE(Documents().empty()); // unsaved until the caller saves it
    ASSERT_EQ(KVNOERROR, pending.Save(0, 0));
    pending.Close();
    ASSERT_EQ(KVNOERROR,
              calendar_.CreateEntry(Hours(0, 0, 0, 0), "Birthday", KVCALENTRYTYPE_ANNIVERSARY, nullptr));
    ASSERT_EQ(2u, Documents().size());

    KVCalendarEntryArray found;
    // The review, created for 10:00 and saved first, is expected ahead of the birthday, created
    // for 0:00 and saved second, so do not rely on the array being sorted by begin time.
    ASSERT_EQ(KVNOERROR, calendar_.GetEntries(Hours(0, 0, 23, 59), &found, 1, KVString()));
    ASSERT_EQ(2u, found.GetCount());
    KVCalendarEntry review = found[0];
    // The array's elements identify notes; the entry is opened before its items are read.
    ASSERT_EQ(KVNOERROR, review.Open(0));
    EXPECT_EQ(KVCALENTRYTYPE_APPOINTMENT, review.GetEntryType());
    EXPECT_EQ("Review", Str(review.GetBriefDescription()));
    EXPECT_EQ(kvtest::kTestUserName, Str(review.GetOwner()));
    EXPECT_FALSE(review.GetIsPenciledIn());
    EXPECT_FALSE(review.GetIsPrivate());
    KVDatetimeRange span = review.GetDatetimeRange();
    EXPECT_EQ(0, span.GetBegin().Compare(At(3, 3, 10, 0)));
    EXPECT_EQ(0, span.GetEnd().Compare(At(3, 3, 11, 0)));
    review.Close();
    KVCalendarEntry birthday = found[1];
    ASSERT_EQ(KVNOERROR, birthday.Open(0));
    EXPECT_TRUE(birthday.GetIsPenciledIn()); // anniversaries are created penciled in
    birthday.Close();
}

// Compares three things row by row: the position in the view, the note ID returned by Saved, and
// the items read back from the opened note.
TEST_F(CalendarTest, EntriesOfEveryKindAndNoMailRoundTripThroughTheTemplatesCalendarView) {
    // A memo kept in the same mail file is no calendar entry.
    KVMailMessage memo;
    ASSERT_EQ(KVNOERROR, Session().CreateMailMessage(&memo));
    ASSERT_EQ(KVNOERROR, memo.SetSubject(KVString("Not an entry")));
    ASSERT_EQ(KVNOERROR, memo.Save(0));
    memo.Close();
    struct Row {
        KVDatetimeRange span;
        const char *description;
        KVCALENTRYTYPE type;
        NOTEID id;
    } rows[] = {
        // in the view's order: by begin
        {Span(At(3, 2, 12, 0), At(3, 2, 12, 0)), "Call", KVCALENTRYTYPE_REMINDER, 0},
        {Span(At(3, 2, 18, 0), At(3, 5, 9, 0)), "Trip", KVCALENTRYTYPE_EVENT, 0},
        {Hours(8, 0, 9, 0), "Standup", KVCALENTRYTYPE_MEETING, 0},
        {Hours(15, 0, 16, 0), "Review", KVCALENTRYTYPE_APPOINTMENT, 0},
    };
    // Iterates over pointers so that the new IDs land in the table itself. The save order is
    // Review, Trip, Call, Standup, which differs from the order by begin; a view listing notes in
    // the order they were saved would therefore fail the loop below.
    for (Row *row : {&rows[3], &rows[1], &rows[0], &rows[2]}) // saved out of order
        row->id = Saved(row->span, row->description, row->type);
    // Four entries plus the memo; the view must then show 4, which proves that the memo was stored
    // but not selected.
    ASSERT_EQ(5u, Documents().size());

    KVViewFolder view;
    ASSERT_EQ(KVNOERROR, calendar_.GetViewFolder(KVString("$Calendar"), &view));
    ASSERT_EQ(KVNOERROR, view.Open(0));
    // Has to be an ASSERT, because the loop indexes the view up to 3. The count also shows that
    // the trip, which runs from 2 to 5 March, takes one row and not one for each day.
    ASSERT_EQ(4u, view.GetEntryCount());
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(rows[i].description);
        EXPECT_EQ(rows[i].id, view[i].GetNoteID());
        KVCalendarEntry entry;
        // Assign points the entry at a note of this database by its ID; Open then has to succeed
        // before the getters are used.
        entry.Assign(calendar_.GetDatabaseBody(), view[i].GetNoteID());
        ASSERT_EQ(KVNOERROR, entry.Open(0));
        EXPECT_EQ(rows[i].type, entry.GetEntryType());
        EXPECT_EQ(rows[i].description, Str(entry.GetBriefDescription()));
        const KVDatetimeRange span = entry.GetDatetimeRange();
        EXPECT_EQ(0, span.GetBegin().Compare(rows[i].span.GetBegin()));
        EXPECT_EQ(0, span.GetEnd().Compare(rows[i].span.GetEnd()));
        entry.Close();
    }
    view.Close();
}

// Two spans that merely share an end do not overlap (9-10 and 10-11), but a zero-length range does
// overlap a span whose begin or end it equals. Two equal zero-length ranges do not overlap, so a
// range is not guaranteed to overlap itself.
TEST_F(CalendarTest, RangeTests) {
    const KVDatetimeRange atTen = Hours(10, 0, 10, 0);
    struct Case {
        KVDatetimeRange first, second;
        int overlap;
    } cases[] = {{Hours(9, 0, 10, 0), Hours(10, 0, 11, 0), 0},
                 {Hours(9, 0, 10, 0), Hours(9, 30, 9, 45), 1},
                 {atTen, Hours(9, 0, 10, 0), 1},
                 {atTen, Hours(10, 0, 11, 0), 1},
                 {atTen, atTen, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(c.overlap, KVCalendar::DoDatesOverlap(c.first, c.second))
            << Str(KVString(c.first)) << " / " << Str(KVString(c.second));
    // Both ends belong to the range: 9:00 and 10:00 are inside 9-10, and 10:01 is the first minute
    // outside.
    EXPECT_TRUE(KVCalendar::DoesDateFallInRange(Hours(9, 0, 10, 0), At(3, 3, 9, 0)));
    EXPECT_TRUE(KVCalendar::DoesDateFallInRange(Hours(9, 0, 10, 0), At(3, 3, 10, 0)));
    EXPECT_FALSE(KVCalendar::DoesDateFallInRange(Hours(9, 0, 10, 0), At(3, 3, 10, 1)));
}

// The appointment ends at 10:00, exactly where the requested range begins. That contact blocks a
// request for any kind but not one for a meeting, and it stops blocking once the appointment is
// penciled in.
TEST_F(CalendarTest, AvailabilityFollowsThePenciledInAndKindRules) {
    const NOTEID nine = Saved(Hours(9, 0, 10, 0), "Standup", KVCALENTRYTYPE_APPOINTMENT);
    EXPECT_FALSE(calendar_.IsAvailable(Hours(10, 0, 11, 0), KVCALENTRYTYPE_ANY)); // it meets the range
    EXPECT_TRUE(calendar_.IsAvailable(Hours(10, 0, 11, 0), KVCALENTRYTYPE_MEETING));
    EXPECT_TRUE(calendar_.IsAvailable(Hours(11, 0, 12, 0), KVCALENTRYTYPE_ANY));
    KVCalendarEntry entry;
    entry.Assign(calendar_.GetDatabaseBody(), nine);
    ASSERT_EQ(KVNOERROR, entry.Open(0));
    // This flag is the only thing changed between the two identical questions about 10-11, so it
    // alone accounts for the answer turning from false to true.
    entry.SetIsPenciledIn(1);
    ASSERT_EQ(KVNOERROR, entry.Save(0, 0));
    entry.Close();
    EXPECT_TRUE(calendar_.IsAvailable(Hours(10, 0, 11, 0), KVCALENTRYTYPE_ANY));
    // An overlapping entry makes the range busy whatever kind is asked for.
    Saved(Hours(10, 30, 10, 30), "Call", KVCALENTRYTYPE_REMINDER);
    // The reminder has zero length at 10:30, inside 10-11, and is not penciled in. The appointment
    // is penciled in by now, so the reminder is what makes the range busy.
    EXPECT_FALSE(calendar_.IsAvailable(Hours(10, 0, 11, 0), KVCALENTRYTYPE_APPOINTMENT));
}

TEST_F(CalendarTest, SearchesFindByDescriptionReplaceTheArrayAndMissWithAWarning) {
    Saved(Hours(9, 0, 10, 0), "Standup", KVCALENTRYTYPE_APPOINTMENT);
    Saved(Hours(14, 0, 15, 0), "Standup", KVCALENTRYTYPE_APPOINTMENT);
    Saved(Hours(11, 0, 12, 0), "Review", KVCALENTRYTYPE_APPOINTMENT);
    KVCalendarEntryArray found(calendar_);
    // Mode 1 searches by overlap: of the three entries only the review at 11-12 shares time with
    // the range.
    ASSERT_EQ(KVNOERROR, calendar_.GetEntries(Hours(11, 0, 12, 0), &found, 1, KVString()));
    EXPECT_EQ(1u, found.GetCount());
    // All three entries lie within 0-23, so it is the description that narrows the result to two.
    ASSERT_EQ(KVNOERROR, calendar_.GetEntries(Hours(0, 0, 23, 0), &found, 1, "Standup"));
    EXPECT_EQ(2u, found.GetCount()); // the review found before is gone
    // Touch mode takes an entry whose end lies in the range.
    EXPECT_EQ(KVWARN_NOT_FOUND, calendar_.GetEntries(Hours(9, 30, 9, 45), &found, 0, KVString()));
    // The range 9:30-9:45 lies inside the 9-10 entry yet misses it in mode 0, because neither 9:00
    // nor 10:00 falls in it. Extending the range to 10:00 takes in the entry's end.
    ASSERT_EQ(KVNOERROR, calendar_.GetEntries(Hours(9, 30, 10, 0), &found, 0, KVString()));
    EXPECT_EQ(1u, found.GetCount());

    KVCalendarEntry kept;
    // The entry is first pointed at a known note so that the next check can tell whether a failed
    // search overwrites the caller's object; it must still hold that note ID afterwards.
    kept.Assign(calendar_.GetDatabaseBody(), Documents()[0]);
    EXPECT_EQ(KVWARN_NOT_FOUND, calendar_.GetEntry(Hours(20, 0, 21, 0), &kept));
    EXPECT_EQ(Documents()[0], kept.GetNoteID());
    ASSERT_EQ(KVNOERROR, calendar_.GetEntry(Hours(10, 30, 12, 0), &kept));
    ASSERT_EQ(KVNOERROR, kept.Open(0));
    EXPECT_EQ("Review", Str(kept.GetBriefDescription()));
    kept.Close();
}

// A default-constructed range has neither begin nor end and so sets no limit in time. Both search
// modes are tried with it, the second one narrowed by description.
TEST_F(CalendarTest, ARangeWithoutEndsFindsEveryEntryWithASpan) {
    NOTEID early = Saved(Hours(9, 0, 10, 0), "A", KVCALENTRYTYPE_APPOINTMENT);
    NOTEID late = Saved(Span(At(3, 5, 8, 0), At(3, 7, 18, 0)), "B", KVCALENTRYTYPE_EVENT);
    KVCalendarEntry open;
    ASSERT_EQ(KVNOERROR, calendar_.CreateEntry(Hours(11, 0, 12, 0), "C", KVCALENTRYTYPE_APPOINTMENT, &open));
    // The entry is created with a valid span and loses its begin before its first save, since the
    // aim is a stored entry without a usable span. Three documents then exist, but two are found.
    ASSERT_EQ(KVNOERROR, open.DeleteItem("StartDateTime"));
    ASSERT_EQ(KVNOERROR, open.Save(0, 0)); // no begin: no span, passed over
    open.Close();
    KVCalendarEntryArray found(calendar_);
    ASSERT_EQ(KVNOERROR, calendar_.GetEntries(KVDatetimeRange(), &found, 1, KVString()));
    ASSERT_EQ(2u, found.GetCount());
    EXPECT_EQ(early, found[0].GetNoteID());
    EXPECT_EQ(late, found[1].GetNoteID());
    ASSERT_EQ(KVNOERROR, calendar_.GetEntries(KVDatetimeRange(), &found, 0, "B"));
    ASSERT_EQ(1u, found.GetCount());
    EXPECT_EQ(late, found[0].GetNoteID());
}

TEST_F(CalendarTest, DeletingByDatesStopsAtAFirstValueThatFindsNothing) {
    Saved(Hours(9, 0, 10, 0), "A", KVCALENTRYTYPE_APPOINTMENT);
    Saved(Hours(11, 0, 12, 0), "B", KVCALENTRYTYPE_MEETING);
    KVDatetimes dates;
    // The second range would match both entries, so the two documents still present show that the
    // call gave up at 20-21 and never tried it.
    dates << Hours(20, 0, 21, 0) << Hours(8, 0, 13, 0);
    EXPECT_EQ(KVWARN_NOT_FOUND, calendar_.DeleteEntries(dates, KVCALENTRYTYPE_ANY, 1));
    EXPECT_EQ(2u, Documents().size());
    // The range covers both entries; the kind restricts the deletion to the meeting "B" and leaves
    // "A" for the next call.
    EXPECT_EQ(KVNOERROR, calendar_.DeleteEntries(Hours(8, 0, 13, 0), KVCALENTRYTYPE_MEETING, 1));
    EXPECT_EQ(1u, Documents().size());
    EXPECT_EQ(KVNOERROR, calendar_.DeleteEntry(Hours(8, 0, 13, 0)));
    EXPECT_TRUE(Documents().empty());
    EXPECT_EQ(KVWARN_NOT_FOUND, calendar_.DeleteEntry(Hours(8, 0, 13, 0)));
}

// Opening such a database as a calendar succeeds, and the lack of the view shows up at the first
// search. It is an error there, distinct from the warning for a search that merely finds nothing.
TEST_F(CalendarTest, ADatabaseWithoutTheCalendarViewCannotBeSearched) {
    KVDatabase plain;
    ASSERT_EQ(KVNOERROR, Session().CreateDatabase("plain.vdb", "", &plain));
    plain.Close();
    KVCalendar calendar;
    ASSERT_EQ(KVNOERROR, Session().GetCalendar(&calendar, "", "plain.vdb", ""));
    KVCalendarEntryArray found;
    EXPECT_EQ(KVERR_NOT_FOUND, calendar.GetEntries(Hours(0, 0, 23, 0), &found, 1, KVString()));
    // IsAvailable returns its answer directly and has no status to return, so the failure arrives
    // as an exception, which ThrownBy turns back into a status.
    EXPECT_EQ(KVERR_NOT_FOUND,
              ThrownBy([&] { calendar.IsAvailable(Hours(9, 0, 10, 0), KVCALENTRYTYPE_ANY); }));
    // An empty view: nothing found, everything free.
    EXPECT_EQ(KVWARN_NOT_FOUND, calendar_.GetEntries(Hours(0, 0, 23, 0), &found, 1, KVString()));
    EXPECT_TRUE(calendar_.IsAvailable(Hours(9, 0, 10, 0), KVCALENTRYTYPE_ANY));
    calendar.Close();
}

// The null entry matters: CreateEntry then does the saving itself and must pass on the refusal.
// With an entry supplied, the document would stay unsaved until the caller's own Save.
TEST_F(CalendarTest, AnEntryThatCannotBeSavedIsNotReportedAsCreated) {
    // The user may only read this calendar.
    KVDatabase shared;
    ASSERT_EQ(KVNOERROR, Session().CreateDatabaseFromTemplate("mail.vtf", "", "shared.vdb", "", &shared));
    KVACL acl;
    ASSERT_EQ(KVNOERROR, shared.GetACL(&acl));
    // Lowering the default is not enough, because the user has an entry of their own in the list;
    // both levels are set before the one Save.
    ASSERT_EQ(KVNOERROR, acl.SetDefaultAccessLevel(KVACLLEVEL_READER));
    KVACLEntry user; // the manager of a mail file made from the template
    ASSERT_EQ(KVNOERROR, acl.GetEntry(kvtest::kTestUserName, &user));
    ASSERT_EQ(KVNOERROR, user.SetAccessLevel(KVACLLEVEL_READER));
    ASSERT_EQ(KVNOERROR, acl.Save());
    acl.Close();
    shared.Close();
    KVCalendar calendar;
    // Opened after the list is saved and the database closed, so that the calendar is used with
    // the lowered rights.
    ASSERT_EQ(KVNOERROR, Session().GetCalendar(&calendar, "", "shared.vdb", ""));
    EXPECT_EQ(KVSTATUS(ERR_NOACCESS),
              calendar.CreateEntry(Hours(9, 0, 10, 0), "x", KVCALENTRYTYPE_APPOINTMENT, nullptr));
    EXPECT_TRUE(DocumentsOf(calendar.GetDatabaseBody()->GetDbHandle()).empty());
    calendar.Close();
}

// One call meets a refusal and then a success, so the status and the remaining documents together
// show that the loop goes on after a failure.
TEST_F(CalendarTest, DeletingTriesEveryEntryAndReportsTheFirstRefusal) {
    // The first entry (lower note ID) names nobody as its author, the second
    // names the user: an author may delete only the second.
    const NOTEID other = Saved(Hours(9, 0, 10, 0), "Theirs", KVCALENTRYTYPE_APPOINTMENT);
    const NOTEID own = Saved(Hours(11, 0, 12, 0), "Mine", KVCALENTRYTYPE_APPOINTMENT);
    KVCalendarEntry mine;
    mine.Assign(calendar_.GetDatabaseBody(), own);
    ASSERT_EQ(KVNOERROR, mine.Open(0));
    KVText authors;
    authors << KVString(kvtest::kTestUserName);
    ASSERT_EQ(KVNOERROR, mine.CreateItem("DocAuthors", authors, ITEM_SUMMARY | ITEM_NAMES | ITEM_READWRITERS,
                                         KVITEMOPTION_REPLACE_SAME_NAME, nullptr));
    // This save has to come before the access list is changed, while the user still has full
    // rights to the entry.
    ASSERT_EQ(KVNOERROR, mine.Save(0, 0));
    mine.Close();
    KVACL acl;
    ASSERT_EQ(KVNOERROR, calendar_.GetACL(&acl));
    ASSERT_EQ(KVNOERROR, acl.SetDefaultAccessLevel(KVACLLEVEL_AUTHOR));
    KVACLEntry user; // the manager of a mail file made from the template
    ASSERT_EQ(KVNOERROR, acl.GetEntry(kvtest::kTestUserName, &user));
    ASSERT_EQ(KVNOERROR, user.SetAccessLevel(KVACLLEVEL_AUTHOR));
    // Deleting is a flag apart from the level. With it set, the refusal for the first entry comes
    // from its lack of an author item and not from a general ban on deleting.
    user.SetCanDeleteDocuments(1);
    ASSERT_EQ(KVNOERROR, acl.Save());
    acl.Close();
    // Both entries lie within 8-13. The later success with "Mine" must not replace the error from
    // "Theirs", and the last check confirms that only "Theirs" is left.
    EXPECT_EQ(KVSTATUS(ERR_NOACCESS), calendar_.DeleteEntries(Hours(8, 0, 13, 0), KVCALENTRYTYPE_ANY, 1));
    EXPECT_EQ(std::vector<NOTEID>{other}, Documents());
}

} // namespace
} // namespace caltest
