// Calendars: KVCalendarEntry (a document of a mail database that stands in
// its owner's calendar: appointment, anniversary, event, meeting or
// reminder), KVCalendarEntryArray (entries found by a calendar search) and
// KVCalendar (a mail database used as a calendar: creating entries and
// invitations, finding and deleting entries by date, telling whether a time
// is free).
//
// An entry keeps nothing of its own: every value lives in a named item of
// its note and reaches the database when the entry is saved. A calendar is a
// database handle; its searches walk the database's view "$Calendar" (mail
// files made from the platform's mail template hold one) and open each
// document once.
//
// Ownership: handles share their bodies as KVDocument, KVNoteArray and
// KVDatabase do.
// Thread rule: as every library object, one session's thread only.
#ifndef KVCALEND_H
#define KVCALEND_H

#include <cstdint>

#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvtext.h"
#include "kvapi/notes/kvdoc.h"
#include "kvapi/notes/kvnotea.h"

class KVDatetimes;
class KVRichText;

// The kind of an entry, as single bits so that a search may take several.
enum KVCALENTRYTYPE : uint32_t {
    KVCALENTRYTYPE_ANY = 0, // a search filter only
    KVCALENTRYTYPE_APPOINTMENT = 1,
    KVCALENTRYTYPE_ANNIVERSARY = 2,
    KVCALENTRYTYPE_EVENT = 4,
    KVCALENTRYTYPE_MEETING = 8,
    KVCALENTRYTYPE_REMINDER = 16,
};

class KVCalendarEntry : public KVDocument {
public:
    KVCalendarEntry() = default;
    KVCalendarEntry(const KVCalendarEntry &other) : KVDocument(other) {}
    KVCalendarEntry &operator=(const KVCalendarEntry &other) {
        KVDocument::operator=(other);
        return *this;
    }
    ~KVCalendarEntry() = default;

    KVCLASSID GetClassID() const override { return KVCLASSID_CalendarEntry; }

    // Every accessor needs the note open: the existence tests throw
    // KVERR_OBJECT_NOT_INITIALIZED or KVERR_NOTE_CLOSED, the writes return
    // them. Getters of a status answer KVWARN_NOT_FOUND for a missing item.

    // "AppointmentType"; KVCALENTRYTYPE_ANY when missing or not a kind.
    KVCALENTRYTYPE GetEntryType() const;
    // Stores the kind's digit ("" for KVCALENTRYTYPE_ANY); another value is
    // KVERR_INVALID_PARAMETER and changes nothing.
    KVSTATUS SetEntryType(KVCALENTRYTYPE type);
    // "Subject"; "" when missing (throws).
    KVString GetBriefDescription() const;
    KVSTATUS SetBriefDescription(const KVString &description);
    // "Body": a missing item is KVNOERROR and leaves *body as it was.
    KVSTATUS GetDetailedDescription(KVRichText *body) const;
    KVSTATUS SetDetailedDescription(const KVRichText &body);
    // "$BusyName"; "" when missing (throws).
    KVString GetOwner() const;

    // "$Alarm" holds exactly 1 while the alarm is on.
    int GetIsAlarmEnabled() const;
    // Exactly 1 turns the alarm on; any other value removes it. Throws.
    KVSTATUS SetIsAlarmEnabled(int enabled);
    KVSTATUS GetAlarmDatetime(KVDatetime *when) const;
    // Writes "$AlarmTime" and then drops "$AlarmOffset" (one form at a time).
    KVSTATUS SetAlarmDatetime(KVDatetime when);
    // "$AlarmOffset" in minutes, truncated toward zero.
    KVSTATUS GetAlarmOffsetMinutes(long *minutes) const;
    // Writes "$AlarmOffset" and then drops "$AlarmTime".
    KVSTATUS SetAlarmOffsetMinutes(long &minutes);
    KVSTATUS GetAlarmDescription(KVString *description) const;
    KVSTATUS SetAlarmDescription(const KVString &description);
    int IsAlarmRelative() const;

    // "$BusyPriority" "2": penciled in, so it does not make its time busy.
    int GetIsPenciledIn() const;
    // Non-zero also writes "BookFreeTime" "1". Throws.
    KVSTATUS SetIsPenciledIn(int penciledIn);
    int GetIsPrivate() const;
    // "OrgConfidential" and "$PublicAccess". Throws.
    KVSTATUS SetIsPrivate(int isPrivate);
    // Whether the entry carries "OrgRepeat".
    int IsRepeating() const;

    // Meetings only: another kind is KVERR_NOT_MEETING and writes nothing.
    KVSTATUS GetRequiredAttendees(KVText *attendees) const;
    KVSTATUS SetRequiredAttendees(const KVText &attendees);
    KVSTATUS GetOptionalAttendees(KVText *attendees) const;
    KVSTATUS SetOptionalAttendees(const KVText &attendees);

    // The default items of a new entry of the kind, owned by owner (stored
    // canonical); another kind is KVERR_INVALID_PARAMETER before anything
    // is written.
    KVSTATUS SetDefaults(KVCALENTRYTYPE type, const KVString &owner);

    // The span: "StartDateTime" to "EndDateTime" (the end is the begin when
    // there is no end item; both undefined without a begin). Throws.
    KVDatetimeRange GetDatetimeRange() const;
    // Writes the begin items, the end items (not for reminders) and, for
    // appointments, "Duration" in days.
    KVSTATUS SetDatetimeRange(const KVDatetimeRange &range);

    // Saves the entry; with send exactly 1 a meeting also mails an
    // invitation to its attendees (into "mail.box"). The entry stays saved
    // whatever the invitation gives.
    KVSTATUS Save(unsigned short updateFlags, int send);

private:
    KVSTATUS WriteAttendees(const char *itemName, const KVText &attendees);
    KVSTATUS SendInvitation(const KVText *required, const KVText *optional);
};

class KVCalendarEntryArray : public KVNoteArray {
public:
    KVCalendarEntryArray() = default;
    explicit KVCalendarEntryArray(const KVDatabase &database) : KVNoteArray(database) {}
    KVCalendarEntryArray(const KVCalendarEntryArray &other) = default;
    KVCalendarEntryArray &operator=(const KVCalendarEntryArray &other) = default;

    KVCLASSID GetClassID() const override { return KVCLASSID_CalendarEntryArray; }
    // The entry at index, not opened (see KVNoteArray::GetNote).
    KVCalendarEntry operator[](uint32_t index) const;
};

class KVCalendar : public KVDatabase {
public:
    KVCalendar() = default;
    KVCalendar(const KVCalendar &other) : KVDatabase(other) {}
    KVCalendar &operator=(const KVCalendar &other) {
        KVDatabase::operator=(other);
        return *this;
    }
    ~KVCalendar() = default;

    KVCLASSID GetClassID() const override { return KVCLASSID_Calendar; }

    // A new entry of the kind (not KVCALENTRYTYPE_ANY) over the range (one
    // day unless it is an event), owned by the calendar's owner: handed
    // back unsaved through entry, or saved (and, for a meeting, its
    // invitation sent) when entry is null. A failure of any step is
    // returned.
    KVSTATUS CreateEntry(const KVDatetimeRange &range, const KVString &description, KVCALENTRYTYPE type,
                         KVCalendarEntry *entry);
    // A copy of source in this calendar's database.
    KVSTATUS CreateEntry(KVCalendarEntry &source, KVCalendarEntry *entry);
    // A meeting with the required attendees, as CreateEntry.
    KVSTATUS CreateInvitation(const KVDatetimeRange &range, const KVString &subject, const KVText &attendees,
                              KVCalendarEntry *entry);

    // Deleting: every entry found is tried; the first failure is returned.
    KVSTATUS DeleteEntry(const KVDatetimeRange &range);
    KVSTATUS DeleteEntry(KVCalendarEntry *entry);
    KVSTATUS DeleteEntries(const KVDatetimeRange &range, KVCALENTRYTYPE types, int inside);
    KVSTATUS DeleteEntries(const KVDatetimes &dates, KVCALENTRYTYPE types, int inside);

    // The first entry whose span lies wholly in the range (KVWARN_NOT_FOUND
    // leaves *entry as it was).
    KVSTATUS GetEntry(const KVDatetimeRange &range, KVCalendarEntry *entry);
    // Replaces *entries with the entries found (inside: wholly in a range;
    // else touching it at an end), keeping only those whose brief
    // description is description when it is not null.
    KVSTATUS GetEntries(const KVDatetimeRange &range, KVCalendarEntryArray *entries, int inside,
                        const KVString &description);
    KVSTATUS GetEntries(const KVDatetimes &dates, KVCalendarEntryArray *entries, int inside,
                        const KVString &description);
    // Whether no entry that is not penciled in makes the range busy; throws.
    int IsAvailable(const KVDatetimeRange &range, KVCALENTRYTYPE types);

    // The search under all the above: adds what it finds to *entries;
    // KVWARN_NOT_FOUND when *entries then holds nothing.
    KVSTATUS FindCSDocForDate(const KVDatetimeRange &range, KVCALENTRYTYPE types,
                              KVCalendarEntryArray *entries, int inside, int touch);
    // Both ends belong to the range.
    static int DoesDateFallInRange(const KVDatetimeRange &range, const KVDatetime &when);
    // Ranges that only meet do not overlap.
    static int DoDatesOverlap(const KVDatetimeRange &first, const KVDatetimeRange &second);

private:
    KVSTATUS CreateNew(const KVDatetimeRange &range, const KVString &description, KVCALENTRYTYPE type,
                       const KVText *attendees, KVCalendarEntry *entry);
    KVSTATUS DeleteFound(KVCalendarEntryArray &found);
    // GetEntries over count ranges.
    KVSTATUS CollectEntries(const KVDatetimeRange *ranges, uint32_t count, KVCalendarEntryArray *entries,
                            int inside, const KVString &description);
};

#endif
