// Profile documents, the calendar profile and profile document arrays.
#include "kvapi/mail/kvprofil.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "folio/status.h"
#include "folio/vdb.h"
#include "kvapi/foundation/kvdts.h"
#include "kvapi/foundation/kvnum.h"
#include "kvapi/foundation/kvtext.h"

namespace {

const char kSourceName[] = "sources/kvprofil";
const char kNameItem[] = "$Name";
const char kOwnerItem[] = "Owner";
// Each name read from "$Name" keeps at most this many bytes, NUL included.
constexpr WORD kNameRoom = 128;
// Both the first capacity of a profile array and the amount by which it grows.
constexpr uint32_t kArrayStep = 10;

// A number read from a profile as a 32-bit value, truncated toward zero; a
// value beyond the range reads as its nearest end, a value that is no
// number as 0.
int32_t TruncatedNumber(double value) {
    // NaN compares false with everything, so it would slip past both range tests and reach the
    // cast, whose result is then undefined.
    if (std::isnan(value))
        return 0;
    // Both ends must be handled before the cast, because converting a double outside the int32_t
    // range is undefined. In between, the fraction is dropped: 7.9 gives 7 and -7.9 gives -7.
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(std::trunc(value));
}

// The decimal digit the character at index is (raw OMBCS byte), or -1.
int DigitAt(const KVString &text, uint32_t index) {
    // The digits are compared as single bytes, so the answer is 0 to 9 for '0' to '9' and -1 for
    // other characters.
    const char c = text[index].GetChar(1);
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

// The platform's callback for each profile a listing reports: reads the
// profile's "$Name" and appends an entry for it, with empty names when the
// note or its "$Name" cannot be read. Nothing is thrown back through the
// platform: a library failure leaves the profile without an entry, a
// failure of another kind ends the listing with ERR_MEMORY.
STATUS ProcessProfile(DBHANDLE db, void *context, const char *, WORD, const char *, WORD, NOTEID noteID) {
    // The context is the array body that Refresh passed as this; the two types must stay the same,
    // as the void pointer carries no check.
    auto *array = static_cast<KVProfileDocumentArrayBody *>(context);
    KVString profile, owner;
    NOTEHANDLE note = NULLHANDLE;
    try {
        // The item is looked up before it is read, so a note without "$Name" keeps both names
        // empty. The length passed leaves out the terminating NUL.
        if (VDBNoteOpen(db, noteID, 0, &note) == NOERROR &&
            VDBItemInfo(note, kNameItem, sizeof kNameItem - 1, nullptr, nullptr, nullptr, nullptr) ==
                NOERROR) {
            char text[kNameRoom] = {};
            const WORD length = VDBItemGetText(note, kNameItem, text, sizeof text);
            // Text of four bytes or fewer cannot hold an underscore, three digits and a name. When
            // parsing fails, both names are cleared together, so no half-read pair reaches the
            // entry.
            if (length > 4 &&
                !KVParseProfileName(KVString(reinterpret_cast<const int *>(text), length), &profile, &owner))
                profile = owner = KVString();
        }
    } catch (KVSTATUS) {
        profile = owner = KVString();
    } catch (...) {
        // The note handle is a plain platform handle that no destructor releases, so each way out
        // of the function has to close it.
        if (note != NULLHANDLE)
            VDBNoteClose(note);
        return ERR_MEMORY;
    }
    // This note served only for reading the name. It is closed before the entry is made, and the
    // entry's body assigns and opens the note again by its ID.
    if (note != NULLHANDLE)
        VDBNoteClose(note);
    try {
        // Kept in its own try block because the handling differs: a KVSTATUS here loses this one
        // entry, while above it only empties the names.
        array->AppendProfile(profile.GetTextPtr(), owner.GetTextPtr(), noteID);
    } catch (KVSTATUS) {
        // No entry for this profile; the listing goes on.
    } catch (...) {
        return ERR_MEMORY;
    }
    return NOERROR;
}

} // namespace

// Finds the first underscore followed by three digits, which give the length of the profile name;
// one separating character and the owner follow. "_003abc_xy" has length 3, so the profile is
// "abc" from index 4 and the owner is "xy" from index 8. Returns 1 on success and 0 otherwise.
int KVParseProfileName(const KVString &text, KVString *profile, KVString *owner) {
    const uint32_t n = text.GetLength();
    // Written as i + 5 < n because n is unsigned: n - 5 would wrap round for a short text. It also
    // keeps the digit positions i + 1 to i + 3 inside the text.
    for (uint32_t i = 0; i + 5 < n; ++i) {
        if (text[i].GetChar(1) != '_' || DigitAt(text, i + 1) < 0 || DigitAt(text, i + 2) < 0 ||
            DigitAt(text, i + 3) < 0)
            continue;
        // The three digits are read as a decimal number: '0', '1', '5' gives 0 * 100 + 1 * 10 + 5
        // = 15.
        const uint32_t length = static_cast<uint32_t>(DigitAt(text, i + 1) * 100 + DigitAt(text, i + 2) * 10 +
                                                      DigitAt(text, i + 3));
        // The first match decides. A length of zero, or one that runs past the end of the text,
        // fails the parse instead of moving on to a later underscore.
        if (length == 0 || i + 4 + length > n || text.GetSubString(i + 4, length, profile) != KVNOERROR)
            return 0;
        // The character between profile and owner is skipped without being examined. When nothing
        // follows it, *owner is left untouched and the parse still succeeds, so callers pass in an
        // empty owner.
        if (i + 5 + length < n &&
            text.GetSubString(i + 5 + length, n - (i + 5 + length), owner) != KVNOERROR) {
            *profile = KVString();
            return 0;
        }
        return 1;
    }
    return 0;
}

// --- The profile document body ------------------------------------------------------------

KVProfileDocumentBody::KVProfileDocumentBody(KVDatabaseBody *database, DHANDLE *hNote,
                                             const KVString &profile, const KVString &owner, KVSTATUS *status)
    : KVBody(database != nullptr ? database->GetSession() : nullptr) {
    // The base class is initialised before this line runs, which is why the initialiser tests
    // database for null itself.
    KVAssert(database != nullptr && hNote != nullptr && *hNote != 0, "dbody && hnote", kSourceName, __LINE__);
    database_ = database;
    KVSTATUS result = KVNOERROR;
    KVNoteBody *body = nullptr;
    try {
        // Takes over the note handle. Failure can come back in two ways, through result or as a
        // thrown status; both end up in result below.
        body = new KVNoteBody(*hNote, database, &result);
    } catch (KVSTATUS thrown) {
        // No body took the note: it is closed here.
        VDBNoteClose(*hNote);
        result = thrown;
    }
    if (result == KVNOERROR) {
        note_ = body;
    } else {
        // A body that failed closes its note as it goes.
        delete body;
    }
    // The names are stored even when the note was refused, so a caller must go by the status and
    // not by the names.
    ownerName_ = owner;
    profileName_ = profile;
    if (status != nullptr)
        *status = result;
}

// Builds the body of an array entry from a note ID. It has no status parameter, so an entry can
// exist although its note could not be opened.
KVProfileDocumentBody::KVProfileDocumentBody(KVDatabaseBody *database, uint32_t noteID,
                                             const KVString &profile, const KVString &owner)
    : KVBody(database != nullptr ? database->GetSession() : nullptr) {
    KVAssert(database != nullptr, "dbody", kSourceName, __LINE__);
    database_ = database;
    // A note that cannot be assigned or opened is answered later by the
    // field operations, with the note's own status.
    try {
        note_.Assign(database, noteID);
        // Opens the note only when Assign has not left it open already.
        if (!note_.IsOpen())
            note_.Open(0);
    } catch (KVSTATUS) {
    }
    ownerName_ = owner;
    profileName_ = profile;
}

KVProfileDocumentBody::~KVProfileDocumentBody() = default;

// Writes the "Owner" item first and updates the remembered name only after that succeeded, so
// GetOwnerName keeps the old name on failure. The change stays in the open note until SaveProfile.
KVSTATUS KVProfileDocumentBody::SetOwnerName(const KVString &name) {
    KVText text;
    KVSTATUS status = text.Append(name);
    if (status == KVNOERROR)
        status = SetProfileField(KVString(kOwnerItem), text);
    if (status != KVNOERROR)
        return KVReturnError(status);
    ownerName_ = name;
    return KVNOERROR;
}

KVSTATUS KVProfileDocumentBody::GetProfileField(const KVString &name, KVItem *item) {
    KVSTATUS status = note_.GetItem(name, item);
    return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
}

// Replaces an existing item of the same name, so a field does not pile up duplicates. The database
// gets the value only with SaveProfile.
KVSTATUS KVProfileDocumentBody::SetProfileField(const KVString &name, const KVItem &value) {
    KVSTATUS status = note_.CreateItem(name, value, 0, KVITEMOPTION_REPLACE_SAME_NAME, nullptr);
    return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
}

KVSTATUS KVProfileDocumentBody::SaveProfile() {
    KVSTATUS status = note_.Save(0);
    return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
}

// --- The profile document handle ----------------------------------------------------------

KVString KVProfileDocument::GetProfileName() const {
    // A method returning a string has no status to answer with, so it relies on CheckBody; the
    // methods returning a status use CheckBodyStatus and pass its answer on.
    CheckBody();
    return GetProfileDocumentBody()->GetProfileName();
}

KVString KVProfileDocument::GetOwnerName() const {
    CheckBody();
    return GetProfileDocumentBody()->GetOwnerName();
}

KVSTATUS KVProfileDocument::SetOwnerName(const KVString &name) {
    // Must come before the body is used, as the handle may not have one.
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetProfileDocumentBody()->SetOwnerName(name);
}

KVSTATUS KVProfileDocument::GetProfileField(const KVString &name, KVItem *item) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetProfileDocumentBody()->GetProfileField(name, item);
}

KVSTATUS KVProfileDocument::SetProfileField(const KVString &name, const KVItem &value) {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetProfileDocumentBody()->SetProfileField(name, value);
}

KVSTATUS KVProfileDocument::SaveProfile() {
    if (KVSTATUS status = CheckBodyStatus())
        return status;
    return GetProfileDocumentBody()->SaveProfile();
}

// --- The calendar profile -----------------------------------------------------------------

KVSTATUS KVCalendarProfileDocument::GetNumber(const char *item, int32_t *value) {
    // Reads the first number of the item and brings it into 32 bits with TruncatedNumber. *value
    // is written only on success, so a caller's default survives a failed read.
    if (value == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    KVNumbers numbers;
    KVSTATUS status = GetProfileField(KVString(item), &numbers);
    if (status != KVNOERROR)
        return KVReturnError(status);
    *value = TruncatedNumber(numbers[0]);
    return KVNOERROR;
}

KVSTATUS KVCalendarProfileDocument::SetNumber(const char *item, int32_t value) {
    KVNumbers numbers;
    // Profile numbers are stored as doubles. A double holds each int32_t exactly, so GetNumber
    // returns the value that was set.
    KVSTATUS status = numbers.Append(static_cast<double>(value));
    if (status == KVNOERROR)
        status = SetProfileField(KVString(item), numbers);
    return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
}

// Throws when the field cannot be read, since it has no status to return. GetFlag and
// GetAutoProcessForMeetings pass that exception on to their callers.
KVString KVCalendarProfileDocument::GetFirstText(const char *item) {
    KVText text;
    KVSTATUS status = GetProfileField(KVString(item), &text);
    if (status != KVNOERROR)
        throw status;
    return KVString(text[0]);
}

int KVCalendarProfileDocument::GetFlag(const char *item) {
    const KVString text = GetFirstText(item);
    // Just the one-byte entry "1" means on; a text such as "10" reads as off.
    return text.GetByteCount() == 1 && text.GetTextPtr()[0] == '1';
}

KVSTATUS KVCalendarProfileDocument::SetText(const char *item, const KVString &value) {
    KVText text;
    KVSTATUS status = text.Append(value);
    if (status == KVNOERROR)
        status = SetProfileField(KVString(item), text);
    return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
}

// The lead methods from here on store the number as given. No unit is converted: minutes or days
// follow from the item, so the getter and setter of a pair must name the same one.
KVSTATUS KVCalendarProfileDocument::GetAppointmentOffsetMinutes(int32_t *minutes) {
    return GetNumber("AppointmentLead", minutes);
}
KVSTATUS KVCalendarProfileDocument::SetAppointmentOffsetMinutes(int32_t minutes) {
    return SetNumber("AppointmentLead", minutes);
}
KVSTATUS KVCalendarProfileDocument::GetAnniversaryOffsetDays(int32_t *days) {
    return GetNumber("AnniversaryLead", days);
}
KVSTATUS KVCalendarProfileDocument::SetAnniversaryOffsetDays(int32_t days) {
    return SetNumber("AnniversaryLead", days);
}
KVSTATUS KVCalendarProfileDocument::GetDefaultDuration(int32_t *duration) {
    return GetNumber("DefaultDuration", duration);
}
KVSTATUS KVCalendarProfileDocument::SetDefaultDuration(int32_t duration) {
    return SetNumber("DefaultDuration", duration);
}
KVSTATUS KVCalendarProfileDocument::GetEventOffsetDays(int32_t *days) {
    return GetNumber("EventLead", days);
}
KVSTATUS KVCalendarProfileDocument::SetEventOffsetDays(int32_t days) {
    return SetNumber("EventLead", days);
}
KVSTATUS KVCalendarProfileDocument::GetReminderOffsetMinutes(int32_t *minutes) {
    return GetNumber("ReminderLead", minutes);
}
KVSTATUS KVCalendarProfileDocument::SetReminderOffsetMinutes(int32_t minutes) {
    return SetNumber("ReminderLead", minutes);
}
KVSTATUS KVCalendarProfileDocument::GetTaskOffsetMinutes(int32_t *minutes) {
    return GetNumber("TaskLead", minutes);
}
KVSTATUS KVCalendarProfileDocument::SetTaskOffsetMinutes(int32_t minutes) {
    return SetNumber("TaskLead", minutes);
}

KVPROFAUTOTYPE KVCalendarProfileDocument::GetAutoProcessForMeetings() {
    const KVString text = GetFirstText("AutoprocessMeetings");
    // An entry that is not exactly one byte becomes NUL, which fails the range test below. So "2"
    // gives 2, while "12" and "7" both give KVPROFAUTOTYPE_0.
    const char c = text.GetByteCount() == 1 ? text.GetTextPtr()[0] : '\0';
    return c >= '0' && c <= '3' ? static_cast<KVPROFAUTOTYPE>(c - '0') : KVPROFAUTOTYPE_0;
}

KVSTATUS KVCalendarProfileDocument::SetAutoProcessForMeetings(KVPROFAUTOTYPE value) {
    // The cast to unsigned turns a negative value into a large one, so a single comparison rejects
    // both ends before the digit is formed.
    if (static_cast<uint32_t>(value) > KVPROFAUTOTYPE_3)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Values 0 to 3 give the characters '0' to '3', the form that GetAutoProcessForMeetings reads
    // back. The NUL ends the string.
    const char digit[2] = {static_cast<char>('0' + value), '\0'};
    return SetText("AutoprocessMeetings", KVString(digit));
}

KVSTATUS KVCalendarProfileDocument::GetAutoProcessForMeetingsList(KVText *list) {
    return GetProfileField(KVString("AutoprocessUserList"), list);
}
KVSTATUS KVCalendarProfileDocument::SetAutoProcessForMeetingsList(const KVText &list) {
    return SetProfileField(KVString("AutoprocessUserList"), list);
}
int KVCalendarProfileDocument::GetAutoRemoveFromInbox() {
    return GetFlag("AutoRemoveFromInbox");
}
// Both states write the item instead of deleting it for "off", so a later GetFlag finds a field to
// read. The other on/off settings below work the same way.
KVSTATUS KVCalendarProfileDocument::SetAutoRemoveFromInbox(int on) {
    return SetText("AutoRemoveFromInbox", KVString(on ? "1" : ""));
}
KVSTATUS KVCalendarProfileDocument::GetAvailableDays(KVText *days) {
    return GetProfileField(KVString("$AvailableDays"), days);
}
KVSTATUS KVCalendarProfileDocument::SetAvailableDays(const KVText &days) {
    return SetProfileField(KVString("$AvailableDays"), days);
}
int KVCalendarProfileDocument::GetCheckForConflicts() {
    return GetFlag("ConflictMeeting");
}
KVSTATUS KVCalendarProfileDocument::SetCheckForConflicts(int on) {
    return SetText("ConflictMeeting", KVString(on ? "1" : ""));
}
int KVCalendarProfileDocument::GetEnableAlarmNotification() {
    return GetFlag("EnableAlarms");
}
KVSTATUS KVCalendarProfileDocument::SetEnableAlarmNotification(int on) {
    return SetText("EnableAlarms", KVString(on ? "1" : ""));
}
KVSTATUS KVCalendarProfileDocument::GetFreeTimeReadersList(KVText *readers) {
    return GetProfileField(KVString("AllowBusyAccess"), readers);
}
KVSTATUS KVCalendarProfileDocument::SetFreeTimeReadersList(const KVText &readers) {
    return SetProfileField(KVString("AllowBusyAccess"), readers);
}

// The free times of the weekdays lie in "$Times1" to "$Times7", counted from Sunday as 1 to
// Saturday as 7. Each getter and setter pair must keep the same number.
KVSTATUS KVCalendarProfileDocument::GetSundayFreeTimes(KVDatetimes *times) {
    return GetProfileField(KVString("$Times1"), times);
}
KVSTATUS KVCalendarProfileDocument::SetSundayFreeTimes(const KVDatetimes &times) {
    return SetProfileField(KVString("$Times1"), times);
}
KVSTATUS KVCalendarProfileDocument::GetMondayFreeTimes(KVDatetimes *times) {
    return GetProfileField(KVString("$Times2"), times);
}
KVSTATUS KVCalendarProfileDocument::SetMondayFreeTimes(const KVDatetimes &times) {
    return SetProfileField(KVString("$Times2"), times);
}
KVSTATUS KVCalendarProfileDocument::GetTuesdayFreeTimes(KVDatetimes *times) {
    return GetProfileField(KVString("$Times3"), times);
}
KVSTATUS KVCalendarProfileDocument::SetTuesdayFreeTimes(const KVDatetimes &times) {
    return SetProfileField(KVString("$Times3"), times);
}
KVSTATUS KVCalendarProfileDocument::GetWednesdayFreeTimes(KVDatetimes *times) {
    return GetProfileField(KVString("$Times4"), times);
}
KVSTATUS KVCalendarProfileDocument::SetWednesdayFreeTimes(const KVDatetimes &times) {
    return SetProfileField(KVString("$Times4"), times);
}
KVSTATUS KVCalendarProfileDocument::GetThursdayFreeTimes(KVDatetimes *times) {
    return GetProfileField(KVString("$Times5"), times);
}
KVSTATUS KVCalendarProfileDocument::SetThursdayFreeTimes(const KVDatetimes &times) {
    return SetProfileField(KVString("$Times5"), times);
}
KVSTATUS KVCalendarProfileDocument::GetFridayFreeTimes(KVDatetimes *times) {
    return GetProfileField(KVString("$Times6"), times);
}
KVSTATUS KVCalendarProfileDocument::SetFridayFreeTimes(const KVDatetimes &times) {
    return SetProfileField(KVString("$Times6"), times);
}
KVSTATUS KVCalendarProfileDocument::GetSaturdayFreeTimes(KVDatetimes *times) {
    return GetProfileField(KVString("$Times7"), times);
}
KVSTATUS KVCalendarProfileDocument::SetSaturdayFreeTimes(const KVDatetimes &times) {
    return SetProfileField(KVString("$Times7"), times);
}

// --- The profile document array -----------------------------------------------------------

KVProfileDocumentArrayBody::KVProfileDocumentArrayBody(KVDatabaseBody *database, const KVString &profile,
                                                       KVSTATUS *status)
    : KVBody(database != nullptr ? database->GetSession() : nullptr) {
    KVAssert(database != nullptr, "dbody", kSourceName, 1307);
    database_ = database;
    profileName_ = profile;
    // The array is filled while it is being constructed. When the listing fails, the object still
    // exists and may hold the entries gathered so far; only the status tells.
    const KVSTATUS result = Refresh();
    if (status != nullptr)
        *status = result;
}

KVProfileDocumentArrayBody::~KVProfileDocumentArrayBody() {
    Close();
}

KVSTATUS KVProfileDocumentArrayBody::Close() {
    // Must run before the block is released, because it reaches the bodies through entries_.
    Purge();
    KVDelete(entries_);
    // With the pointer null and the count 0, operator[] refuses each index after a Close.
    entries_ = nullptr;
    return KVNOERROR;
}

// Gives up the array's reference to each entry but keeps the pointer block. As capacity_ becomes
// 0, an AppendProfile after this would get a new block of 10 from ReallocateArray, which also
// frees the old one.
void KVProfileDocumentArrayBody::Purge() {
    for (uint32_t i = 0; i < count_; ++i) {
        KVProfileDocumentBody *body = entries_[i];
        entries_[i] = nullptr;
        // The array holds one reference per entry, taken in AppendProfile. The body is deleted
        // only when that was the last one.
        if (body->DecRef() == 0)
            delete body;
    }
    count_ = 0;
    capacity_ = 0;
}

KVSTATUS KVProfileDocumentArrayBody::Refresh() {
    // The handle first: a closed database throws before anything changes.
    const DHANDLE db = database_.GetDatabaseHandle(1);
    // Drops the entries of an earlier listing, so that refreshing does not list profiles twice.
    Close();
    // The new slots are not initialised; only those below count_ may be read.
    entries_ = static_cast<KVProfileDocumentBody **>(KVNew(kArrayStep * sizeof *entries_));
    capacity_ = kArrayStep;
    // An empty filter lists every profile.
    const WORD length = static_cast<WORD>(profileName_.GetByteCount());
    // Calls ProcessProfile for the profiles found, and that fills this array through
    // AppendProfile. If the listing ends early, the entries added until then stay.
    STATUS status = VDBProfileEnum(db, length != 0 ? profileName_.GetTextPtr() : nullptr, length,
                                   ProcessProfile, this, 0);
    return KVMakeKVSTATUS(status);
}

void KVProfileDocumentArrayBody::AppendProfile(const char *profile, const char *owner, uint32_t noteID) {
    const KVString profileName(reinterpret_cast<const int *>(profile));
    const KVString ownerName(reinterpret_cast<const int *>(owner));
    // One slot is kept spare: with a capacity of 10 the first nine entries fit, and the tenth (9 +
    // 1 >= 10) makes the array grow to 20. Growing comes before the body is created, so an
    // exception there leaves no body without an owner.
    if (count_ + 1 >= capacity_)
        ReallocateArray();
    auto *body = new KVProfileDocumentBody(database_.GetDatabaseBody(), noteID, profileName, ownerName);
    // This is the array's own reference, which Purge gives back.
    body->IncRef();
    entries_[count_++] = body;
}

void KVProfileDocumentArrayBody::ReallocateArray() {
    // The new block is obtained before anything is changed, so an exception here leaves the array
    // as it was.
    auto *grown = static_cast<KVProfileDocumentBody **>(KVNew((capacity_ + kArrayStep) * sizeof *entries_));
    // Only the pointers move to the new block; the bodies and their reference counts stay as they
    // are.
    for (uint32_t i = 0; i < count_; ++i)
        grown[i] = entries_[i];
    KVDelete(entries_);
    entries_ = grown;
    capacity_ += kArrayStep;
}

KVProfileDocument KVProfileDocumentArrayBody::operator[](uint32_t index) const {
    // The cast fixes the type of the exception: a handler for KVSTATUS matches by type, without
    // numeric conversion.
    if (entries_ == nullptr || index >= count_)
        throw KVSTATUS(KVERR_SUBSCRIPT_OUT_OF_RANGE);
    KVProfileDocument doc;
    // Returns a handle bound to the entry's body, not a copy of the profile, so changes made
    // through it reach the same open note.
    doc = entries_[index];
    return doc;
}

// --- The profile document array handle ----------------------------------------------------

void KVProfileDocumentArray::Assign(KVDatabaseBody *, KVProfileDocumentArrayBody *body) {
    KVAssert(body != nullptr, "pbody", kSourceName, 1250);
    *this = body;
}

KVProfileDocument KVProfileDocumentArray::operator[](uint32_t index) const {
    // Checks that the handle has a body at all; the range of the index is checked by the body's
    // own operator.
    CheckBody();
    return (*GetArrayBody())[index];
}

uint32_t KVProfileDocumentArray::GetCount() const {
    CheckBody();
    return GetArrayBody()->GetCount();
}

KVDatabase KVProfileDocumentArray::GetDatabase() const {
    CheckBody();
    return GetArrayBody()->GetDatabase();
}
