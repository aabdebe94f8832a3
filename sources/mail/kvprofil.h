// Profile documents: notes of a database that the platform finds by a
// profile name and an owner name (a user name, which may be empty) instead of
// a note ID; database designs keep settings in them. The calendar profile of
// a mail database is the profile "CalendarProfile" of its owner.
//
// KVProfileDocument is the handle, KVProfileDocumentBody its body: the
// database (a counted handle, so the database body lives as long as the
// profile), the two names and the open profile note. The note's body belongs
// to the database's dependent objects, so closing the database closes the
// note; the profile's field operations then answer KVERR_NOTE_CLOSED.
// Fields written with SetProfileField (and the "Owner" item SetOwnerName
// writes) stay in the open note until SaveProfile. A program gets profiles
// from KVDatabase::OpenProfileDocument, OpenCalendarProfileDocument and
// GetProfileDocuments (KVProfileDocumentArray, which lists them once, when
// it is made).
//
// KVCalendarProfileDocument reads and writes the calendar settings of a
// profile through typed accessors; nothing is saved before SaveProfile.
//
// Rules: a handle without a body answers KVERR_OBJECT_NOT_INITIALIZED (thrown
// by the members that answer a value, through KVReturnError by the others);
// the flag and autoprocessing getters throw every failure, as they answer a
// value. A missing item is the platform's item-not-found status.
//
// Thread rule: profiles and profile arrays belong to the session of one
// thread; nothing here locks.
#ifndef KVPROFIL_H
#define KVPROFIL_H

#include <cstdint>

#include "folio/global.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kvcommon.h"
#include "kvapi/foundation/kvstring.h"
#include "kvapi/notes/kvnote.h"

// The bodies behind the handles, declared at the end of this header.
class KVProfileDocumentBody;
class KVProfileDocumentArrayBody;

class KVDatetimes;
class KVItem;
class KVText;

// The profile name of the calendar profile.
constexpr char KVCALENDARPROFILE_NAME[] = "CalendarProfile";

class KVProfileDocument : public KVSmartPtr {
public:
    KVProfileDocument() = default;
    KVProfileDocument(const KVProfileDocument &other) : KVSmartPtr(other) {}
    KVProfileDocument &operator=(const KVProfileDocument &other) {
        KVSmartPtr::operator=(other);
        return *this;
    }
    // Shares body (counted); null empties the handle.
    KVProfileDocument &operator=(KVProfileDocumentBody *body);

    KVCLASSID GetClassID() const override { return KVCLASSID_ProfileDocument; }
    KVProfileDocumentBody *GetProfileDocumentBody() const;

    KVString GetProfileName() const;
    KVString GetOwnerName() const;
    KVSTATUS SetOwnerName(const KVString &name);
    KVSTATUS GetProfileField(const KVString &name, KVItem *item);
    KVSTATUS SetProfileField(const KVString &name, const KVItem &value);
    KVSTATUS SaveProfile();
};

// The value of the meeting autoprocessing setting, stored as the digit "0"
// to "3"; what each means is the mail database design's affair.
enum KVPROFAUTOTYPE : uint32_t {
    KVPROFAUTOTYPE_0 = 0,
    KVPROFAUTOTYPE_1 = 1,
    KVPROFAUTOTYPE_2 = 2,
    KVPROFAUTOTYPE_3 = 3,
};

// The calendar settings of a profile (normally "CalendarProfile"). Numbers
// are stored as one-entry number lists and read as their first entry,
// truncated toward zero (a value beyond 32 bits reads as the nearest 32-bit
// value); flags as the text "1" or the empty text; the autoprocessing
// setting as its digit; the other settings as whole text or time lists.
class KVCalendarProfileDocument : public KVProfileDocument {
public:
    KVCalendarProfileDocument() = default;
    KVCalendarProfileDocument(const KVCalendarProfileDocument &other) : KVProfileDocument(other) {}
    KVCalendarProfileDocument &operator=(const KVCalendarProfileDocument &other) {
        KVProfileDocument::operator=(other);
        return *this;
    }
    // Any profile document, whatever its name.
    KVCalendarProfileDocument &operator=(const KVProfileDocument &other) {
        KVProfileDocument::operator=(other);
        return *this;
    }

    KVCLASSID GetClassID() const override { return KVCLASSID_CalendarProfileDocument; }

    // Minutes and days as the names say; nothing is converted.
    KVSTATUS GetAppointmentOffsetMinutes(int32_t *minutes);
    KVSTATUS SetAppointmentOffsetMinutes(int32_t minutes);
    KVSTATUS GetAnniversaryOffsetDays(int32_t *days);
    KVSTATUS SetAnniversaryOffsetDays(int32_t days);
    KVSTATUS GetDefaultDuration(int32_t *duration);
    KVSTATUS SetDefaultDuration(int32_t duration);
    KVSTATUS GetEventOffsetDays(int32_t *days);
    KVSTATUS SetEventOffsetDays(int32_t days);
    KVSTATUS GetReminderOffsetMinutes(int32_t *minutes);
    KVSTATUS SetReminderOffsetMinutes(int32_t minutes);
    KVSTATUS GetTaskOffsetMinutes(int32_t *minutes);
    KVSTATUS SetTaskOffsetMinutes(int32_t minutes);

    // A stored text other than "0" to "3" reads as 0; a value above 3 is
    // KVERR_INVALID_PARAMETER and writes nothing.
    KVPROFAUTOTYPE GetAutoProcessForMeetings();
    KVSTATUS SetAutoProcessForMeetings(KVPROFAUTOTYPE value);
    KVSTATUS GetAutoProcessForMeetingsList(KVText *list);
    KVSTATUS SetAutoProcessForMeetingsList(const KVText &list);
    int GetAutoRemoveFromInbox();
    KVSTATUS SetAutoRemoveFromInbox(int on);
    KVSTATUS GetAvailableDays(KVText *days);
    KVSTATUS SetAvailableDays(const KVText &days);
    int GetCheckForConflicts();
    KVSTATUS SetCheckForConflicts(int on);
    int GetEnableAlarmNotification();
    KVSTATUS SetEnableAlarmNotification(int on);
    KVSTATUS GetFreeTimeReadersList(KVText *readers);
    KVSTATUS SetFreeTimeReadersList(const KVText &readers);

    // The free times of each weekday: "$Times1" (Sunday) to "$Times7".
    KVSTATUS GetSundayFreeTimes(KVDatetimes *times);
    KVSTATUS SetSundayFreeTimes(const KVDatetimes &times);
    KVSTATUS GetMondayFreeTimes(KVDatetimes *times);
    KVSTATUS SetMondayFreeTimes(const KVDatetimes &times);
    KVSTATUS GetTuesdayFreeTimes(KVDatetimes *times);
    KVSTATUS SetTuesdayFreeTimes(const KVDatetimes &times);
    KVSTATUS GetWednesdayFreeTimes(KVDatetimes *times);
    KVSTATUS SetWednesdayFreeTimes(const KVDatetimes &times);
    KVSTATUS GetThursdayFreeTimes(KVDatetimes *times);
    KVSTATUS SetThursdayFreeTimes(const KVDatetimes &times);
    KVSTATUS GetFridayFreeTimes(KVDatetimes *times);
    KVSTATUS SetFridayFreeTimes(const KVDatetimes &times);
    KVSTATUS GetSaturdayFreeTimes(KVDatetimes *times);
    KVSTATUS SetSaturdayFreeTimes(const KVDatetimes &times);

private:
    KVSTATUS GetNumber(const char *item, int32_t *value);
    KVSTATUS SetNumber(const char *item, int32_t value);
    // Entry 0 of a text item; every failure is thrown.
    KVString GetFirstText(const char *item);
    int GetFlag(const char *item);
    // One-entry text item.
    KVSTATUS SetText(const char *item, const KVString &text);
};

class KVProfileDocumentArray : public KVSmartPtr {
public:
    KVProfileDocumentArray() = default;
    KVProfileDocumentArray(const KVProfileDocumentArray &other) : KVSmartPtr(other) {}
    KVProfileDocumentArray &operator=(const KVProfileDocumentArray &other) {
        KVSmartPtr::operator=(other);
        return *this;
    }
    KVProfileDocumentArray &operator=(KVProfileDocumentArrayBody *body);

    KVCLASSID GetClassID() const override { return KVCLASSID_ProfileDocumentArray; }
    KVProfileDocumentArrayBody *GetArrayBody() const;

    // Points the handle at body (asserted); the database is not consulted.
    void Assign(KVDatabaseBody *database, KVProfileDocumentArrayBody *body);
    // Value members; a handle without a body throws
    // KVERR_OBJECT_NOT_INITIALIZED.
    KVProfileDocument operator[](uint32_t index) const;
    uint32_t GetCount() const;
    KVDatabase GetDatabase() const;
};

// ==== Library internal (not for programs) ====
// The bodies behind the handles above. They stay in this header only
// because the handles' inline members need them; programs never name
// them.

// Library internal (the reading of a profile listing, open to tests): the
// profile and owner names of a "$Name" text. After the first "_" followed by
// three digits L come L characters of profile name, one separator and the
// owner name. 0 when the text holds no such names (L is 0, or more
// characters are announced than follow); the names are then not set, so a
// caller passes them empty. A text without an owner name leaves *owner
// as given too.
int KVParseProfileName(const KVString &text, KVString *profile, KVString *owner);

class KVProfileDocumentBody : public KVBody {
public:
    // Around the open platform note *hNote (read, never written), whose note
    // body owns it from then on. status (may be null) receives the note
    // body's status; after a failure the note is closed again and the
    // profile's field operations answer KVERR_OBJECT_NOT_INITIALIZED.
    KVProfileDocumentBody(KVDatabaseBody *database, DHANDLE *hNote, const KVString &profile,
                          const KVString &owner, KVSTATUS *status = nullptr);
    // For the profile note noteID, which is assigned and opened; a failure
    // of either is answered later by the profile's field operations.
    KVProfileDocumentBody(KVDatabaseBody *database, uint32_t noteID, const KVString &profile,
                          const KVString &owner);
    ~KVProfileDocumentBody() override;
    KVProfileDocumentBody(const KVProfileDocumentBody &) = delete;
    KVProfileDocumentBody &operator=(const KVProfileDocumentBody &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_ProfileDocumentBody; }

    KVString GetProfileName() const { return profileName_; }
    KVString GetOwnerName() const { return ownerName_; }
    // Writes the one-entry text item "Owner" into the note and, when that
    // succeeded, keeps name as the owner name. The profile keeps the name
    // the platform knows it by.
    KVSTATUS SetOwnerName(const KVString &name);
    // The item of that name of the profile note, into item.
    KVSTATUS GetProfileField(const KVString &name, KVItem *item);
    // value as the item of that name (every item of the name replaced), with
    // no item flags.
    KVSTATUS SetProfileField(const KVString &name, const KVItem &value);
    // Stores the profile note.
    KVSTATUS SaveProfile();

private:
    KVDatabase database_; // the profile's database; one counted reference
    KVString ownerName_;  // as opened or listed, or as last set
    KVString profileName_;
    KVNote note_; // the profile note, open from construction
};

// Library internal: programs reach this body only through its handle class.
class KVProfileDocumentArrayBody : public KVBody {
public:
    // Lists the profile documents of database of the profile name (empty:
    // all) in the platform's order. status (may be null) receives the
    // listing's failure; the array then holds what was listed before it.
    // A closed database throws KVERR_DATABASE_CLOSED.
    KVProfileDocumentArrayBody(KVDatabaseBody *database, const KVString &profile, KVSTATUS *status = nullptr);
    ~KVProfileDocumentArrayBody() override;
    KVProfileDocumentArrayBody(const KVProfileDocumentArrayBody &) = delete;
    KVProfileDocumentArrayBody &operator=(const KVProfileDocumentArrayBody &) = delete;

    KVCLASSID GetClassID() const override { return KVCLASSID_ProfileDocumentArrayBody; }
    // Purge, and the table goes; KVNOERROR.
    KVSTATUS Close() override;
    // Lets go of every entry (a profile nothing else holds is deleted).
    void Purge();
    // Lists the profiles again; the platform's status of the listing.
    KVSTATUS Refresh();
    // Appends a profile body for the note (names: NUL-terminated OMBCS).
    void AppendProfile(const char *profile, const char *owner, uint32_t noteID);
    // Room for 10 more entries.
    void ReallocateArray();

    // The profile at index; KVERR_SUBSCRIPT_OUT_OF_RANGE is thrown past the end.
    KVProfileDocument operator[](uint32_t index) const;
    uint32_t GetCount() const { return count_; }
    KVDatabase GetDatabase() const { return database_; }

private:
    KVProfileDocumentBody **entries_ = nullptr; // each entry holds one reference
    uint32_t count_ = 0;
    uint32_t capacity_ = 0; // slots of entries_; always more than count_
    KVString profileName_;  // the filter; empty: every profile
    KVDatabase database_;   // one counted reference
};

// ---- Inline members of the handles above that need the bodies ----
inline KVProfileDocumentBody *KVProfileDocument::GetProfileDocumentBody() const {
    return static_cast<KVProfileDocumentBody *>(body_);
}

inline KVProfileDocumentArrayBody *KVProfileDocumentArray::GetArrayBody() const {
    return static_cast<KVProfileDocumentArrayBody *>(body_);
}

inline KVProfileDocument &KVProfileDocument::operator=(KVProfileDocumentBody *body) {
    KVSmartPtr::operator=(body);
    return *this;
}

inline KVProfileDocumentArray &KVProfileDocumentArray::operator=(KVProfileDocumentArrayBody *body) {
    KVSmartPtr::operator=(body);
    return *this;
}

#endif
