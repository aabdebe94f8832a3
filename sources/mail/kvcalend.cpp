// Calendar entries, their arrays and the calendar: the items of an entry,
// its span, saving with invitations, and the searches over "$Calendar".
#include "kvapi/mail/kvcalend.h"

#include <cstdio>
#include <vector>

#include "kvapi/foundation/kvdts.h"
#include "kvapi/foundation/kvinter.h"
#include "kvapi/foundation/kvnum.h"
#include "kvapi/foundation/kvsession.h"
#include "kvapi/mail/kvmailmsg.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/views/vdesign.h"
#include "kvapi/views/ventry.h"

namespace {

// FindCSDocForDate opens this view by name, so a database without it fails every search and
// deletion by date, as well as IsAvailable.
const char kCalendarView[] = "$Calendar";
// Used twice for a new entry: CreateNew passes it to CreateDocument and SetDefaults writes it into
// the "Form" item, so both must stay the same name.
const char kEntryForm[] = "Appointment";

// Item flags of every item written here: summary.
constexpr uint16_t kSummary = 0x0004;

// One row ties together the three faces of a kind: the bit used in search filters, the text digit
// stored in the note and the icon number that SetDefaults writes.
struct Kind {
    KVCALENTRYTYPE type;
    const char *digit; // "AppointmentType"
    double viewIcon;   // "_ViewIcon" of SetDefaults
};

// The digit is the position of the bit, not its value: a meeting is bit 8 but is stored as "3",
// since 1 shifted left by 3 is 8. KVCALENTRYTYPE_ANY has no row, which is how FindKind tells it
// from a real kind. A new kind needs a row here as well as a new bit in the enum.
constexpr Kind kKinds[] = {{KVCALENTRYTYPE_APPOINTMENT, "0", 160},
                           {KVCALENTRYTYPE_ANNIVERSARY, "1", 63},
                           {KVCALENTRYTYPE_EVENT, "2", 9},
                           {KVCALENTRYTYPE_MEETING, "3", 158},
                           {KVCALENTRYTYPE_REMINDER, "4", 10}};

// Matches the whole value, so a combination of bits such as 3 (appointment and anniversary) gives
// null just as KVCALENTRYTYPE_ANY does. The pointer is into the static table, so the caller has
// nothing to free.
const Kind *FindKind(KVCALENTRYTYPE type) {
    for (const Kind &kind : kKinds)
        if (kind.type == type)
            return &kind;
    return nullptr;
}

// Wraps the value in a list of one entry, the form in which FirstText reads it back. The replace
// option makes a second write take the place of the first, so a note does not gather several items
// of one name. The status is returned, and the callers choose between passing it on and throwing
// it.
KVSTATUS WriteText(KVNote &note, const char *name, const KVString &value) {
    KVText list;
    if (KVSTATUS status = list.Append(value))
        return status;
    return note.CreateItem(KVString(name), list, kSummary, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

// Same scheme as WriteText, with a number list of one value; flags such as "$Alarm" and measures
// such as "Duration" both go through here.
KVSTATUS WriteNumber(KVNote &note, const char *name, double value) {
    KVNumbers list;
    if (KVSTATUS status = list.Append(value))
        return status;
    return note.CreateItem(KVString(name), list, kSummary, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

// Same scheme as WriteText, with a time list of one value, which FirstTime can read back
// unchanged.
KVSTATUS WriteTime(KVNote &note, const char *name, const KVDatetime &value) {
    KVDatetimes list;
    if (KVSTATUS status = list.Append(value))
        return status;
    return note.CreateItem(KVString(name), list, kSummary, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

// Deletes the item when the note has one; a failure is thrown.
void DropItem(KVNote &note, const char *name) {
    KVString itemName(name);
    // The existence test comes first so that dropping an item the note does not have counts as
    // success instead of as a failed deletion.
    if (note.HasItem(itemName))
        if (KVSTATUS status = note.DeleteItem(itemName))
            throw status;
}

// The first text of the item, or "" when it is missing; failures thrown.
KVString FirstText(const KVNote &note, const char *name) {
    KVString itemName(name);
    if (!note.HasItem(itemName))
        return KVString("");
    KVText list;
    if (KVSTATUS status = note.GetItem(itemName, &list))
        throw status;
    // An item of no entries holds no text.
    return list.GetCount() != 0 ? KVString(list[0]) : KVString("");
}

// The first value of the time item (an empty list throws as its index
// does), or an undefined date-time when the note has none; failures thrown.
// A special value stays special: a range would keep it only as an
// undefined side.
KVDatetime FirstTime(const KVNote &note, const char *name) {
    KVString itemName(name);
    if (!note.HasItem(itemName))
        return KVDatetime();
    KVDatetimes list;
    if (KVSTATUS status = note.GetItem(itemName, &list))
        throw status;
    return list[0];
}

// The item into *list: KVWARN_NOT_FOUND when the note has none, and
// KVERR_NULL_POINTER_PARAMETER when the caller's output is null.
KVSTATUS ReadOptional(const KVNote &note, const char *name, const void *output, KVItem *list) {
    KVString itemName(name);
    // The missing item is tested before the null output, so a null pointer together with a missing
    // item gives KVWARN_NOT_FOUND and not the pointer error. Callers pass their own output
    // separately from the list because most of them read into a local list and copy its first
    // value out afterwards.
    if (!note.HasItem(itemName))
        return KVWARN_NOT_FOUND;
    if (output == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return note.GetItem(itemName, list);
}

// Writes one form of the alarm time, then drops the other: a left-over
// form would only be stale, so failing to drop it is of no account.
KVSTATUS WriteAlarm(KVNote &note, const char *name, const KVItem &value, const char *other) {
    // The new form is written before the old one is dropped, so a failed write returns here with
    // the previous alarm time still in the note.
    if (KVSTATUS status =
            note.CreateItem(KVString(name), value, kSummary, KVITEMOPTION_REPLACE_SAME_NAME, nullptr))
        return KVReturnError(status);
    KVString otherName(other);
    if (note.HasItem(otherName))
        note.DeleteItem(otherName);
    return KVNOERROR;
}

// Bridges the two error styles of this code: the write helpers return a status, while setters such
// as SetIsPrivate report failure by throwing it.
void ThrowIf(KVSTATUS status) {
    if (status != KVNOERROR)
        throw status;
}

// Whether begin and end fall on the same calendar day.
bool OnOneDay(const KVDatetimeRange &range) {
    // Day, month and year are all compared, so 5 March and 5 April differ. An end at midnight
    // belongs to the next day: 23:00 to 00:00 is not one day, and CreateEntry refuses it for every
    // kind but an event.
    KVDatetime begin = range.GetBegin(), end = range.GetEnd();
    return begin.GetDay() == end.GetDay() && begin.GetMonth() == end.GetMonth() &&
           begin.GetYear() == end.GetYear();
}

// The first failure of a sequence of steps.
struct FirstFailure {
    KVSTATUS status = KVNOERROR;
    void operator+=(KVSTATUS next) {
        if (status == KVNOERROR)
            status = next;
    }
};

} // namespace

// --- Entry: kind, descriptions, owner ---

KVCALENTRYTYPE KVCalendarEntry::GetEntryType() const {
    // A missing item reads as "", which matches no digit and so ends as KVCALENTRYTYPE_ANY, the
    // same answer as for the "" that SetEntryType stores for that value.
    KVString digit = FirstText(*this, "AppointmentType");
    for (const Kind &kind : kKinds)
        if (digit == KVString(kind.digit))
            return kind.type;
    return KVCALENTRYTYPE_ANY;
}

KVSTATUS KVCalendarEntry::SetEntryType(KVCALENTRYTYPE type) {
    const Kind *kind = FindKind(type);
    // FindKind gives null both for KVCALENTRYTYPE_ANY and for values that are no single kind; the
    // second test lets the former through to be stored as "". The check stands before the
    // deletion, so a refused value leaves the old kind in place.
    if (kind == nullptr && type != KVCALENTRYTYPE_ANY)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    KVString name("AppointmentType");
    if (HasItem(name))
        DeleteItem(name); // its failure is of no account: the write replaces the item anyway
    return KVReturnError(WriteText(*this, "AppointmentType", KVString(kind ? kind->digit : "")));
}

// This text is what CollectEntries compares with the wanted description and what SendInvitation
// puts into the subject and "Topic" of the mail.
KVString KVCalendarEntry::GetBriefDescription() const {
    return FirstText(*this, "Subject");
}

KVSTATUS KVCalendarEntry::SetBriefDescription(const KVString &description) {
    return KVReturnError(WriteText(*this, "Subject", description));
}

KVSTATUS KVCalendarEntry::GetDetailedDescription(KVRichText *body) const {
    KVString name("Body");
    // Because a missing body is reported as KVNOERROR, success does not prove that *body was
    // filled. SendInvitation therefore tests its rich text with IsNull afterwards.
    if (!HasItem(name))
        return KVNOERROR;
    if (body == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    return GetItem(name, body);
}

KVSTATUS KVCalendarEntry::SetDetailedDescription(const KVRichText &body) {
    return CreateItem(KVString("Body"), body, kSummary, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

// Gives back the canonical form that SetDefaults stored, which may differ in spelling from the
// owner name passed to it.
KVString KVCalendarEntry::GetOwner() const {
    return FirstText(*this, "$BusyName");
}

// --- Entry: alarm ---

int KVCalendarEntry::GetIsAlarmEnabled() const {
    KVString name("$Alarm");
    if (!HasItem(name))
        return 0;
    KVNumbers alarm;
    ThrowIf(GetItem(name, &alarm));
    // The stored number must equal 1; a value of 2 or 0 reads as off, matching the setter, which
    // writes 1 or removes the item.
    return double(alarm[0]) == 1.0 ? 1 : 0;
}

KVSTATUS KVCalendarEntry::SetIsAlarmEnabled(int enabled) {
    if (enabled == 1)
        ThrowIf(WriteNumber(*this, "$Alarm", 1.0));
    else
        DropItem(*this, "$Alarm");
    return KVNOERROR;
}

// ReadOptional has already refused a null pointer by the time *when is assigned. On a missing item
// or a failed read *when keeps its old value.
KVSTATUS KVCalendarEntry::GetAlarmDatetime(KVDatetime *when) const {
    KVDatetimes times;
    if (KVSTATUS status = ReadOptional(*this, "$AlarmTime", when, &times))
        return status;
    *when = times[0];
    return KVNOERROR;
}

// An absolute alarm takes the place of a relative one: once the time is written, IsAlarmRelative
// turns to 0 if the old offset could be dropped.
KVSTATUS KVCalendarEntry::SetAlarmDatetime(KVDatetime when) {
    KVDatetimes times;
    if (KVSTATUS status = times.Append(when))
        return KVReturnError(status);
    return WriteAlarm(*this, "$AlarmTime", times, "$AlarmOffset");
}

// The conversion to a 32-bit integer cuts off the fraction: 15.9 gives 15 and -15.9 gives -15.
KVSTATUS KVCalendarEntry::GetAlarmOffsetMinutes(long *minutes) const {
    KVNumbers offset;
    if (KVSTATUS status = ReadOptional(*this, "$AlarmOffset", minutes, &offset))
        return status;
    *minutes = static_cast<int32_t>(double(offset[0]));
    return KVNOERROR;
}

KVSTATUS KVCalendarEntry::SetAlarmOffsetMinutes(long &minutes) {
    KVNumbers offset;
    if (KVSTATUS status = offset.Append(static_cast<double>(minutes)))
        return KVReturnError(status);
    return WriteAlarm(*this, "$AlarmOffset", offset, "$AlarmTime");
}

KVSTATUS KVCalendarEntry::GetAlarmDescription(KVString *description) const {
    KVText text;
    if (KVSTATUS status = ReadOptional(*this, "$AlarmDescription", description, &text))
        return status;
    *description = KVString(text[0]);
    return KVNOERROR;
}

KVSTATUS KVCalendarEntry::SetAlarmDescription(const KVString &description) {
    return KVReturnError(WriteText(*this, "$AlarmDescription", description));
}

// The presence of the offset item is enough of a test, because WriteAlarm drops the other form
// each time it stores one.
int KVCalendarEntry::IsAlarmRelative() const {
    return HasItem(KVString("$AlarmOffset")) ? 1 : 0;
}

// --- Entry: busy, private, repeating ---

int KVCalendarEntry::GetIsPenciledIn() const {
    return FirstText(*this, "$BusyPriority") == KVString("2") ? 1 : 0;
}

// The priority is "2" for a penciled-in entry and "1" otherwise. Only the non-zero case touches
// "BookFreeTime"; with zero that item keeps what it held, such as the "" from SetDefaults. A
// failure of the second write is thrown after the priority has already changed in the note.
KVSTATUS KVCalendarEntry::SetIsPenciledIn(int penciledIn) {
    ThrowIf(WriteText(*this, "$BusyPriority", KVString(penciledIn ? "2" : "1")));
    if (penciledIn) {
        DropItem(*this, "BookFreeTime");
        ThrowIf(WriteText(*this, "BookFreeTime", KVString("1")));
    }
    return KVNOERROR;
}

int KVCalendarEntry::GetIsPrivate() const {
    return FirstText(*this, "OrgConfidential") == KVString("1") ? 1 : 0;
}

// The two items mirror each other: private gives "1" and "", not private gives "" and "1". They
// must be changed together, and a throw at the second write leaves the first already changed.
KVSTATUS KVCalendarEntry::SetIsPrivate(int isPrivate) {
    ThrowIf(WriteText(*this, "OrgConfidential", KVString(isPrivate ? "1" : "")));
    ThrowIf(WriteText(*this, "$PublicAccess", KVString(isPrivate ? "" : "1")));
    return KVNOERROR;
}

// Tests for the item alone; its value is not read, so even an empty "OrgRepeat" makes the entry
// count as repeating.
int KVCalendarEntry::IsRepeating() const {
    return HasItem(KVString("OrgRepeat")) ? 1 : 0;
}

// --- Entry: attendees ---

KVSTATUS KVCalendarEntry::GetRequiredAttendees(KVText *attendees) const {
    // The caller's list is both the output to check and the item to fill, so the pointer is passed
    // twice and is tested for null before GetItem sees it.
    return ReadOptional(*this, "RequiredAttendees", attendees, attendees);
}

KVSTATUS KVCalendarEntry::GetOptionalAttendees(KVText *attendees) const {
    return ReadOptional(*this, "OptionalAttendees", attendees, attendees);
}

KVSTATUS KVCalendarEntry::WriteAttendees(const char *itemName, const KVText &attendees) {
    // The kind is read from the note itself, so SetEntryType has to run before any attendees are
    // written; CreateNew keeps that order.
    if (GetEntryType() != KVCALENTRYTYPE_MEETING)
        return KVReturnError(KVERR_NOT_MEETING);
    return CreateItem(KVString(itemName), attendees, kSummary, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
}

KVSTATUS KVCalendarEntry::SetRequiredAttendees(const KVText &attendees) {
    return WriteAttendees("RequiredAttendees", attendees);
}

KVSTATUS KVCalendarEntry::SetOptionalAttendees(const KVText &attendees) {
    return WriteAttendees("OptionalAttendees", attendees);
}

// --- Entry: defaults ---

KVSTATUS KVCalendarEntry::SetDefaults(KVCALENTRYTYPE type, const KVString &owner) {
    if (KVSTATUS status = CheckForward())
        return KVReturnError(status);
    // The lookup precedes the first write so that a bad kind leaves the note untouched.
    // KVCALENTRYTYPE_ANY is refused here, although SetEntryType accepts it.
    const Kind *kind = FindKind(type);
    if (kind == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    auto *session = const_cast<KVFolioSession *>(GetSession());
    // Two names are at work: the session's user becomes chair, sender and principal, while the
    // owner passed in goes to "$BusyName". They differ when a user creates entries in a calendar
    // set to another owner.
    KVString user = session->GetUserName();
    for (const char *name : {"Chair", "From", "Principal"})
        if (KVSTATUS status = WriteText(*this, name, user))
            return KVReturnError(status);
    if (KVSTATUS status = WriteText(*this, "Form", KVString(kEntryForm)))
        return KVReturnError(status);
    if (KVSTATUS status = WriteText(*this, "OrgTable", KVString("CO")))
        return KVReturnError(status);
    KVString canonical;
    if (KVSTATUS status = session->CanonicalizeName(owner, &canonical))
        return KVReturnError(status);
    if (KVSTATUS status = WriteText(*this, "$BusyName", canonical))
        return KVReturnError(status);
    // Starts empty; SetIsPenciledIn replaces it with "1" for a penciled-in entry, so that call has
    // to come after this one, as it does in CreateNew.
    if (KVSTATUS status = WriteText(*this, "BookFreeTime", KVString("")))
        return KVReturnError(status);
    // Meetings alone carry a sequence number here; it starts at 1, the number SendInvitation also
    // puts into the mail.
    if (type == KVCALENTRYTYPE_MEETING)
        if (KVSTATUS status = WriteNumber(*this, "SequenceNum", 1.0))
            return KVReturnError(status);
    if (KVSTATUS status = WriteText(*this, "ExcludeFromView", KVString("D")))
        return KVReturnError(status);
    return KVReturnError(WriteNumber(*this, "_ViewIcon", kind->viewIcon));
}

// --- Entry: span ---

KVDatetimeRange KVCalendarEntry::GetDatetimeRange() const {
    KVDatetimeRange range;
    // Without a begin the untouched range is returned, even if an end item exists.
    // FindCSDocForDate tests both sides for being defined and passes over such entries.
    if (!HasItem(KVString("StartDateTime")))
        return range;
    KVDatetime begin = FirstTime(*this, "StartDateTime");
    range.SetBegin(begin);
    // Reminders get no end item from SetDatetimeRange, so one set for 10:00 reads back here as
    // 10:00 to 10:00, a span of no length.
    range.SetEnd(HasItem(KVString("EndDateTime")) ? FirstTime(*this, "EndDateTime") : begin);
    return range;
}

KVSTATUS KVCalendarEntry::SetDatetimeRange(const KVDatetimeRange &range) {
    for (const char *name : {"StartDateTime", "CalendarDateTime", "StartDate"})
        if (KVSTATUS status = WriteTime(*this, name, range.GetBegin()))
            return KVReturnError(status);
    // The kind decides which items are written, so it must already be stored: on a note without
    // one, the end items are written but "Duration" is not.
    if (GetEntryType() != KVCALENTRYTYPE_REMINDER)
        for (const char *name : {"EndDateTime", "EndDate"})
            if (KVSTATUS status = WriteTime(*this, name, range.GetEnd()))
                return KVReturnError(status);
    if (GetEntryType() == KVCALENTRYTYPE_APPOINTMENT) {
        // The length is worked out from the span as read back from the items just written. The
        // difference is in seconds: 09:00 to 12:00 is 10800, and 10800 / 86400 stores 0.125 days.
        KVDatetimeRange written = GetDatetimeRange();
        double days = static_cast<double>(written.GetEnd() - written.GetBegin()) / 86400.0;
        if (KVSTATUS status = WriteNumber(*this, "Duration", days))
            return KVReturnError(status);
    }
    return KVNOERROR;
}

// --- Entry: saving and invitations ---

KVSTATUS KVCalendarEntry::Save(unsigned short updateFlags, int send) {
    // Reading the kind first means that a closed note throws here, before anything is saved.
    const KVCALENTRYTYPE type = GetEntryType();
    if (KVSTATUS status = KVNote::Save(updateFlags))
        return status;
    // The send flag must be exactly 1; any other value saves the meeting without mailing, and
    // other kinds are not mailed whatever the flag.
    if (type != KVCALENTRYTYPE_MEETING || send != 1)
        return KVNOERROR;
    // Only a missing list means no attendees of that kind; a list that
    // cannot be read is a failure, not a meeting without guests.
    KVText required, optional;
    KVSTATUS requiredStatus = GetRequiredAttendees(&required);
    KVSTATUS optionalStatus = GetOptionalAttendees(&optional);
    for (KVSTATUS status : {requiredStatus, optionalStatus})
        if (status != KVNOERROR && status != KVWARN_NOT_FOUND)
            return KVReturnError(status);
    // After the loop each status is either KVNOERROR or KVWARN_NOT_FOUND, so this case means that
    // both lists are missing and there is nobody to invite. With one list present the other is
    // passed on as null.
    if (requiredStatus != KVNOERROR && optionalStatus != KVNOERROR)
        return KVNOERROR;
    return SendInvitation(requiredStatus == KVNOERROR ? &required : nullptr,
                          optionalStatus == KVNOERROR ? &optional : nullptr);
}

KVSTATUS KVCalendarEntry::SendInvitation(const KVText *required, const KVText *optional) {
    auto *session = const_cast<KVFolioSession *>(GetSession());
    KVInternational intl = session->GetInternational();
    KVMailMessage message;
    if (KVSTATUS status = CreateInvitationMessage(&message))
        return KVReturnError(status);
    // Required attendees become the recipients and optional ones the copy list; a null list leaves
    // that part of the message unset.
    if (required != nullptr)
        if (KVSTATUS status = message.SetRecipients(*required))
            return status;
    if (optional != nullptr)
        if (KVSTATUS status = message.SetCC(*optional))
            return status;
    KVDatetimeRange range = GetDatetimeRange();
    // The begin as stored: an entry without one has no date to word the
    // invitation with (KVERR_OBJECT_NOT_INITIALIZED), and a special one no
    // date either (KVERR_SPECIAL_DATETIME), which the range cannot tell.
    KVDatetime begin = FirstTime(*this, "StartDateTime");
    KVDatetimeFormat format;
    format.SetTimeZoneDisplay(KVTIMEZONEDISPLAY(2));
    format.SetDateFormat(KVDATEFORMAT(1));
    format.SetTimeFormat(KVTIMEFORMAT(1));
    format.SetDatetimeDisplay(KVDATETIMEDISPLAY(2));
    KVString dateText;
    if (KVSTATUS status = begin.GetText(format, intl, &dateText))
        return KVReturnError(status);
    // The subject is put together from the pieces below: a brief description "Budget" gives
    // "Invitation - Budget (" followed by the formatted begin and ")".
    KVString brief = GetBriefDescription();
    KVString subject("Invitation - ");
    subject += brief;
    subject += KVString(" (");
    subject += dateText;
    subject += KVString(")");
    if (KVSTATUS status = message.SetSubject(subject))
        return status;
    KVRichText description;
    // A body that cannot be read does not stop the invitation, which then goes out without one. A
    // missing body also arrives here as KVNOERROR with description untouched, so the IsNull test
    // picks the CreateItem overload that takes a pointer instead of the one that takes a value.
    if (GetDetailedDescription(&description) == KVNOERROR) {
        KVSTATUS status = description.IsNull() ? message.CreateItem(KVString("Body"), &description, kSummary,
                                                                    KVITEMOPTION_REPLACE_SAME_NAME)
                                               : message.CreateItem(KVString("Body"), description, kSummary,
                                                                    KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    const UNIVERSALNOTEID *unid = GetUniversalID();
    // Four 32-bit words of eight hex digits each make 32 characters, plus the closing zero.
    char unidText[33];
    // In each pair the word at index 1 is printed before the one at index 0. Zero padding keeps
    // the width fixed: a word of 0x1a2b appears as 00001a2b.
    snprintf(unidText, sizeof unidText, "%08x%08x%08x%08x", static_cast<unsigned>(unid->File.Innards[1]),
             static_cast<unsigned>(unid->File.Innards[0]), static_cast<unsigned>(unid->Note.Innards[1]),
             static_cast<unsigned>(unid->Note.Innards[0]));
    KVString user = session->GetUserName();
    // The test before each step below keeps it from running after a failure. The last one matters
    // most: without it, Send would mail a message whose items were not all written.
    FirstFailure failure;
    failure += WriteText(message, "ApptUNID", KVString(unidText));
    if (failure.status == KVNOERROR)
        failure += WriteText(message, "Chair", user);
    if (failure.status == KVNOERROR)
        failure += WriteTime(message, "EndDateTime", range.GetEnd());
    if (failure.status == KVNOERROR)
        failure += WriteText(message, "From", user);
    if (failure.status == KVNOERROR)
        failure += WriteText(message, "NOTICETYPE", KVString("I"));
    if (failure.status == KVNOERROR)
        failure += WriteText(message, "Principal", user);
    if (failure.status == KVNOERROR)
        failure += WriteNumber(message, "SequenceNum", 1.0);
    // Writes the begin as stored in the entry, not the one taken from range, so that the mail
    // carries the same value its subject was worded from.
    if (failure.status == KVNOERROR)
        failure += WriteTime(message, "StartDateTime", begin);
    if (failure.status == KVNOERROR)
        failure += WriteText(message, "Topic", brief);
    if (failure.status == KVNOERROR)
        failure += WriteNumber(message, "_ViewIcon", 133.0);
    if (failure.status == KVNOERROR)
        failure += message.Send(0);
    return failure.status == KVNOERROR ? KVNOERROR : KVReturnError(failure.status);
}

// --- Entry array ---

KVCalendarEntry KVCalendarEntryArray::operator[](uint32_t index) const {
    if (KVSTATUS status = CheckArray())
        throw status;
    KVCalendarEntry entry;
    GetNote(index, &entry);
    return entry;
}

// --- Calendar: range tests ---

int KVCalendar::DoesDateFallInRange(const KVDatetimeRange &range, const KVDatetime &when) {
    return range.GetBegin() <= when && when <= range.GetEnd();
}

// True when an end of one range falls within the other, with a shared boundary left out.
// 09:00-11:00 and 10:00-12:00 overlap by the second test, and 09:00-12:00 holds 10:00-11:00 by the
// third. For 09:00-10:00 and 10:00-11:00 all four fail. A span of no length at 10:00 still
// overlaps 09:00-11:00.
int KVCalendar::DoDatesOverlap(const KVDatetimeRange &first, const KVDatetimeRange &second) {
    const KVDatetime b1 = first.GetBegin(), e1 = first.GetEnd(), b2 = second.GetBegin(), e2 = second.GetEnd();
    return (b2 <= b1 && b1 < e2) || (b2 < e1 && e1 <= e2) || (b1 <= b2 && b2 < e1) || (b1 < e2 && e2 <= e1);
}

// --- Calendar: the search ---

KVSTATUS KVCalendar::FindCSDocForDate(const KVDatetimeRange &range, KVCALENTRYTYPE types,
                                      KVCalendarEntryArray *entries, int inside, int touch) {
    KVViewFolder view;
    if (KVSTATUS status = GetViewFolder(KVString(kCalendarView), &view))
        return KVReturnError(status);
    if (KVSTATUS status = view.Open(0))
        return KVReturnError(status);
    const uint32_t count = view.GetEntryCount();
    // One handle serves all rows, so each path that follows an attempt to open it closes it before
    // the next row or the return.
    KVCalendarEntry entry;
    for (uint32_t i = 0; i < count; ++i) {
        if (view[i].GetDocument(&entry) != KVNOERROR)
            continue; // a category or total has no document
        if (entry.Open(0) != KVNOERROR) {
            entry.Close();
            continue;
        }
        KVDatetimeRange span = entry.GetDatetimeRange();
        // An entry lacking a defined begin or end cannot be placed in time and is passed over in
        // all three modes.
        bool goOn = span.IsBeginDefined() && span.IsEndDefined();
        if (goOn && inside) {
            goOn = DoesDateFallInRange(range, span.GetBegin()) && DoesDateFallInRange(range, span.GetEnd());
        } else if (goOn && touch) {
            // Against 09:00-17:00, an entry of 16:00-18:00 is taken because its begin lies within.
            // One of 08:00-18:00 is not, since neither of its ends does.
            goOn = DoesDateFallInRange(range, span.GetBegin()) || DoesDateFallInRange(range, span.GetEnd());
        } else if (goOn) {
            // Penciled-in entries do not make time busy, so they drop out before any overlap is
            // tested. This applies to the availability mode; the other two modes find them like
            // any entry.
            if (entry.GetIsPenciledIn()) {
                goOn = false;
            } else if (DoDatesOverlap(range, span)) {
                entry.Close();
                view.Close();
                return KVNOERROR;
            } else {
                goOn =
                    DoesDateFallInRange(span, range.GetBegin()) || DoesDateFallInRange(span, range.GetEnd());
            }
        }
        // The filter works on bits: appointment and meeting together are 9, so a meeting (8)
        // passes and an event (4) does not. An entry without a known kind reads as 0 and is found
        // only with KVCALENTRYTYPE_ANY.
        if (goOn && (types == KVCALENTRYTYPE_ANY || (entry.GetEntryType() & types) != 0))
            entries->Add(entry); // an entry under several view rows is held once
        entry.Close();
    }
    view.Close();
    return entries->GetCount() == 0 ? KVWARN_NOT_FOUND : KVNOERROR;
}

// --- Calendar: creating ---

KVSTATUS KVCalendar::CreateNew(const KVDatetimeRange &range, const KVString &description, KVCALENTRYTYPE type,
                               const KVText *attendees, KVCalendarEntry *entry) {
    KVCalendarEntry created;
    if (KVSTATUS status = CreateDocument(&created, KVString(kEntryForm)))
        return KVReturnError(status);
    // Every step counts: an entry that could not be filled in or saved is
    // not reported as made.
    FirstFailure failure;
    // The order of these steps matters. The kind goes first because SetDatetimeRange and
    // SetRequiredAttendees read it back from the note. SetDefaults precedes SetIsPenciledIn
    // because it resets "BookFreeTime", which an anniversary then gets as "1". Steps after a
    // failed one still run, but the first failure is returned before anything is saved.
    failure += created.SetEntryType(type);
    failure += created.SetDatetimeRange(range);
    failure += created.SetBriefDescription(description);
    failure += created.SetDefaults(type, GetOwnerName());
    if (attendees != nullptr)
        failure += created.SetRequiredAttendees(*attendees);
    failure += created.SetIsPenciledIn(type == KVCALENTRYTYPE_ANNIVERSARY);
    failure += created.SetIsPrivate(0);
    if (failure.status != KVNOERROR)
        return KVReturnError(failure.status);
    // Handed back this way, the entry is not yet in the database and no invitation has gone out;
    // the caller does both with Save, passing 1 as send for a meeting.
    if (entry != nullptr) {
        *entry = created;
        return KVNOERROR;
    }
    // The 1 asks for an invitation, which Save ignores unless the entry is a meeting. A failure
    // returned from here can therefore come from the mailing, with the entry itself already saved.
    return created.Save(0, 1);
}

KVSTATUS KVCalendar::CreateEntry(const KVDatetimeRange &range, const KVString &description,
                                 KVCALENTRYTYPE type, KVCalendarEntry *entry) {
    // Catches the plain KVCALENTRYTYPE_ANY early with its own error; a combination of kinds gets
    // past this test and is refused by SetEntryType inside CreateNew.
    if (type == KVCALENTRYTYPE_ANY)
        return KVReturnError(KVERR_INVALID_EVENT_TYPE);
    if (type != KVCALENTRYTYPE_EVENT && !OnOneDay(range))
        return KVReturnError(KVERR_DATE_RANGE_INVALID_DAYS);
    return CreateNew(range, description, type, nullptr, entry);
}

KVSTATUS KVCalendar::CreateEntry(KVCalendarEntry &source, KVCalendarEntry *entry) {
    return CreateDocument(source, entry);
}

KVSTATUS KVCalendar::CreateInvitation(const KVDatetimeRange &range, const KVString &subject,
                                      const KVText &attendees, KVCalendarEntry *entry) {
    if (!OnOneDay(range))
        return KVReturnError(KVERR_DATE_RANGE_INVALID_DAYS);
    return CreateNew(range, subject, KVCALENTRYTYPE_MEETING, &attendees, entry);
}

// --- Calendar: deleting ---

KVSTATUS KVCalendar::DeleteFound(KVCalendarEntryArray &found) {
    // Every entry is tried; the first failure is the one reported.
    FirstFailure failure;
    for (uint32_t i = 0; i < found.GetCount(); ++i) {
        // A separate handle is taken for each entry, because DeleteDocument works on the entry it
        // is given by pointer.
        KVCalendarEntry entry = found[i];
        failure += DeleteDocument(&entry);
    }
    return failure.status;
}

// Deletes every entry of any kind that lies wholly within the range, not just the first one found.
KVSTATUS KVCalendar::DeleteEntry(const KVDatetimeRange &range) {
    return DeleteEntries(range, KVCALENTRYTYPE_ANY, 1);
}

KVSTATUS KVCalendar::DeleteEntry(KVCalendarEntry *entry) {
    return DeleteDocument(entry);
}

KVSTATUS KVCalendar::DeleteEntries(const KVDatetimeRange &range, KVCALENTRYTYPE types, int inside) {
    // The search finishes and closes the view before the first deletion, so removing documents
    // cannot shift the rows that the search walks by index. If nothing is found, its
    // KVWARN_NOT_FOUND is returned.
    KVCalendarEntryArray found(*this);
    if (KVSTATUS status = FindCSDocForDate(range, types, &found, inside, 1))
        return status;
    return DeleteFound(found);
}

KVSTATUS KVCalendar::DeleteEntries(const KVDatetimes &dates, KVCALENTRYTYPE types, int inside) {
    // One array is shared by all dates, and deletion starts after the last search; a search that
    // does not return KVNOERROR ends the call with nothing deleted.
    KVCalendarEntryArray found(*this);
    for (uint32_t i = 0; i < dates.GetCount(); ++i) {
        KVDatetimeRange range = dates[i];
        if (KVSTATUS status = FindCSDocForDate(range, types, &found, inside, 1))
            return status;
    }
    return DeleteFound(found);
}

// --- Calendar: finding ---

KVSTATUS KVCalendar::GetEntry(const KVDatetimeRange &range, KVCalendarEntry *entry) {
    if (entry == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVCalendarEntryArray found(*this);
    // With inside set, KVNOERROR means that the array holds at least one entry, so index 0 below
    // is valid. "First" is by the order of rows in the view.
    if (KVSTATUS status = FindCSDocForDate(range, KVCALENTRYTYPE_ANY, &found, 1, 1))
        return status;
    *entry = found[0];
    return KVNOERROR;
}

KVSTATUS KVCalendar::GetEntries(const KVDatetimeRange &range, KVCalendarEntryArray *entries, int inside,
                                const KVString &description) {
    // Searched as it is: a time list would refuse a range without ends,
    // which searches every entry.
    return CollectEntries(&range, 1, entries, inside, description);
}

KVSTATUS KVCalendar::GetEntries(const KVDatetimes &dates, KVCalendarEntryArray *entries, int inside,
                                const KVString &description) {
    // Copies the list into plain ranges so that both forms of GetEntries share CollectEntries; an
    // empty list leads to no search and an emptied result.
    std::vector<KVDatetimeRange> ranges;
    for (uint32_t i = 0; i < dates.GetCount(); ++i)
        ranges.push_back(dates[i]);
    return CollectEntries(ranges.data(), static_cast<uint32_t>(ranges.size()), entries, inside, description);
}

KVSTATUS KVCalendar::CollectEntries(const KVDatetimeRange *ranges, uint32_t count,
                                    KVCalendarEntryArray *entries, int inside, const KVString &description) {
    if (entries == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // The searches fill local arrays, so the caller's array keeps its contents if one of them
    // fails. Without a description the finds go straight into results; with one they go into
    // candidates, and results stays empty, so that assigning it below clears the caller's array
    // before the matches are added.
    KVCalendarEntryArray candidates(*this), results(*this);
    KVCalendarEntryArray &target = description.IsNull() ? results : candidates;
    for (uint32_t i = 0; i < count; ++i)
        if (KVSTATUS status = FindCSDocForDate(ranges[i], KVCALENTRYTYPE_ANY, &target, inside, 1))
            return status;
    *entries = results;
    if (description.IsNull())
        return KVNOERROR;
    for (uint32_t i = 0; i < candidates.GetCount(); ++i) {
        KVCalendarEntry candidate = candidates[i];
        // The search closed each entry after adding it, so it is opened again here to read its
        // description. One that cannot be opened is left out without failing the call.
        if (candidate.Open(0) != KVNOERROR)
            continue;
        if (candidate.GetBriefDescription() == description)
            entries->Add(candidate);
        candidate.Close();
    }
    // A search that found entries, none of them with the wanted description, still ends in
    // KVNOERROR, with an empty array.
    return KVNOERROR;
}

int KVCalendar::IsAvailable(const KVDatetimeRange &range, KVCALENTRYTYPE types) {
    KVCalendarEntryArray found(*this);
    // Both mode flags are zero, which selects the busy test of the search. Finding nothing is the
    // good outcome here: KVWARN_NOT_FOUND means free, KVNOERROR means busy, and any other status
    // is thrown because the int result has no room for it.
    KVSTATUS status = FindCSDocForDate(range, types, &found, 0, 0);
    if (status == KVWARN_NOT_FOUND)
        return 1;
    if (status != KVNOERROR)
        throw status;
    return 0;
}

// --- Session ---

KVSTATUS KVFolioSession::GetCalendar(KVCalendar *calendar, const KVString &server, const KVString &path,
                                     const KVString &owner) {
    if (!IsInitialized())
        return KVReturnError(KVERR_SESSION_NOT_INITIALIZED);
    if (calendar == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // A null owner stands for the session's user. A null path selects the user's mail database,
    // and the server argument then plays no part.
    KVString ownerName = owner.IsNull() ? GetUserName() : owner;
    KVSTATUS status = path.IsNull() ? GetMailDatabase(calendar) : GetDatabase(path, calendar, server);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // A calendar that does not open would fail every later call: the
    // reason is reported here.
    status = calendar->Open();
    // A database that is already open is as good as one opened now, so that warning is let
    // through.
    if (status != KVNOERROR && status != KVWARN_ALREADY_OPEN)
        return KVReturnError(status);
    // Set last, after the database has opened. CreateNew later hands this name to SetDefaults,
    // which stores its canonical form as the owner of each new entry.
    calendar->SetOwnerName(ownerName);
    return KVNOERROR;
}
