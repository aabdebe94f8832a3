// An agent's names, flags, schedule and action.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "folio/agent.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/time.h"
#include "folio/vdb.h"
#include "kvapi/agents/agent/kvagent.h"
#include "kvapi/agents/internal/kvactint.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kvitem.h"
#include "kvapi/foundation/kvsession.h"

namespace {

// Data types the setters give the two action items when writing them: this one goes with
// $AssistAction, the next with $AssistAction_Ex. The getters below receive the stored type from
// ReadItem but never test it.
constexpr uint16_t kDataTypeAssistAction = 16;
constexpr uint16_t kDataTypeObjectCode = 20;
// Clock times in a schedule count hundredths of a second: 360000 / 3600 is 100 per second. A whole
// day is 24 * 360000 = 8640000, the end time in the interval rows of kSchedules.
constexpr uint32_t kTicksPerHour = 360000;

// Builds the string from the byte count rather than up to a NUL, so its size is the stored byte
// count that the length checks and searches below work with.
std::string Bytes(const KVString &s) {
    return std::string(s.GetBuf(), s.GetByteCount());
}
KVString FromBytes(const std::string &s) {
    return KVString(reinterpret_cast<const int *>(s.data()), static_cast<uint32_t>(s.size()));
}

// Longest name given to SetName (separators and alias included), and
// longest name and alias together, in native bytes.
constexpr uint32_t kMaxNameBytes = 129;
constexpr uint32_t kMaxServerNameCharacters = 256;

// The title kept in memory: the name, then " | " and the alias.
KVString JoinTitle(const KVString &name, const KVString &alias) {
    // "Report" with alias "r1" becomes "Report | r1"; an empty alias adds no bar. GetNameAndAlias
    // splits such a title again at its first bar.
    std::string title = Bytes(name);
    if (alias.GetByteCount() != 0)
        title += " | " + Bytes(alias);
    return FromBytes(title);
}

// The values a schedule choice puts into the agent's fields. time2 has three uses: an end time
// when intervalType is 1 or 2, a weekday from 1 to 7 when it is 3, and a day of the month when it
// is 4. interval is in minutes when intervalType is 1.
struct ScheduleRow {
    uint32_t trigger, search, intervalType, interval, time1, time2;
    bool hidden, background, pasted;
};

// Indexed directly by KVAGENTSCHEDULE, so the row order must follow the enumeration and a new
// schedule needs its row at the matching place. GetAgentSchedule is the reverse mapping and has to
// change with it. Row 6, daily, runs from 360000 (1:00) to 8280000 (23:00). Rows 7 to 13 are the
// weekdays, each with time1 720000 (2:00) and its day number in time2.
const ScheduleRow kSchedules[] = {
    {1, 3, 1, 0, 0, 8640000, false, true, false},
    {1, 3, 1, 30, 0, 8640000, false, true, false},
    {1, 3, 1, 60, 0, 8640000, false, true, false},
    {1, 3, 1, 120, 0, 8640000, false, true, false},
    {1, 3, 1, 240, 0, 8640000, false, true, false},
    {1, 3, 1, 480, 0, 8640000, false, true, false},
    {1, 3, 2, 1, 360000, 8280000, false, true, false},
    {1, 3, 3, 1, 720000, 1, false, true, false},
    {1, 3, 3, 1, 720000, 2, false, true, false},
    {1, 3, 3, 1, 720000, 3, false, true, false},
    {1, 3, 3, 1, 720000, 4, false, true, false},
    {1, 3, 3, 1, 720000, 5, false, true, false},
    {1, 3, 3, 1, 720000, 6, false, true, false},
    {1, 3, 3, 1, 720000, 7, false, true, false},
    {1, 3, 4, 1, 720000, 1, false, true, false},
    {1, 3, 0, 0, 0, 0, false, true, false},
    {4, 4, 0, 0, 0, 0, false, false, false},
    {4, 4, 0, 0, 0, 0, true, false, false},
    {6, 0, 0, 0, 0, 0, false, true, false},
    {2, 0, 0, 0, 0, 0, false, true, false},
    {5, 0, 0, 0, 0, 0, false, true, false},
    {3, 0, 0, 0, 0, 0, false, false, true},
};

} // namespace

// Builds the header that every action item written here starts with, in its stored form. The
// buffer takes its size from ODSLength and not from sizeof, since the structure in memory may be
// padded differently from the stored record.
std::string kvaction::ActionHeader() {
    std::string out(ODSLength(ODS_ACTIONHEADER), '\0');
    ODS_ACTIONHEADER_REC header{};
    header.Header.Signature = SIG_ACTION_HEADER;
    header.Header.Length = static_cast<BYTE>(ODSLength(ODS_ACTIONHEADER));
    // ODSWriteMemory moves the pointer it is given past what it wrote, so it gets a local copy and
    // the string's own start is left alone.
    void *p = out.data();
    ODSWriteMemory(&p, ODS_ACTIONHEADER, &header, 1);
    return out;
}

// --- Names and flags ------------------------------------------------------------------------

KVSTATUS KVAgentBody::SetName(const KVString &name) {
    Touch();
    const uint32_t bytes = name.IsNull() ? 0 : name.GetByteLength();
    if (bytes == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    if (bytes > kMaxNameBytes)
        return KVReturnError(KVERR_FORM_NAME_TOO_LONG);
    KVText parts;
    const KVSTATUS split = name.Parse(KVString("|;"), &parts, 1);
    // KVWARN_NOT_FOUND is let through as the plain case of a name without an alias; any other
    // status ends the call.
    if (split != KVNOERROR && split != KVWARN_NOT_FOUND)
        return KVReturnError(split);
    const std::vector<KVString> pieces = KVTextEntries(parts);
    const KVString newName = pieces.empty() ? KVString("") : pieces[0];
    KVString newAlias;
    // Without an alias in the given text, alias_ is not assigned: renaming "Report | r1" to
    // "Summary" gives the title "Summary | r1". Use SetAlias to drop an alias.
    const bool hasAlias = split == KVNOERROR && pieces.size() >= 2;
    if (hasAlias) {
        std::string alias = Bytes(pieces[1]);
        for (size_t i = 2; i < pieces.size(); ++i)
            alias += " | " + Bytes(pieces[i]);
        newAlias = FromBytes(alias);
    }
    if (newName.GetByteCount() == 0)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // Renaming onto another agent's name or alias is refused now, not at
    // the save; the agent's own name is not looked up.
    if (name_.GetByteCount() != 0 && KVStringCompare(name_, newName, 1) != 0) {
        KVDatabaseBody *db = GetDatabaseBody();
        if (db == nullptr || !db->IsOpen())
            return KVReturnError(KVERR_DATABASE_CLOSED);
        if (db->DesignNoteExists(newName, KVNOTETYPE_AGENT, KVString("")))
            return KVReturnError(KVERR_AGENT_DUPLICATE_NAME);
    }
    name_ = newName;
    if (hasAlias)
        alias_ = newAlias;
    title_ = JoinTitle(name_, alias_);
    return KVNOERROR;
}

// Name and alias share the limit of 129 bytes, without counting the " | " between them: beside a
// name of 100 bytes an alias may have 29. An empty or null alias skips the check, clears the alias
// and leaves the name alone as title.
KVSTATUS KVAgentBody::SetAlias(const KVString &alias) {
    Touch();
    const uint32_t bytes = alias.IsNull() ? 0 : alias.GetByteLength();
    if (bytes > 0 && bytes + name_.GetByteLength() > kMaxNameBytes)
        return KVReturnError(KVERR_FORM_NAME_TOO_LONG);
    alias_ = bytes == 0 ? KVString("") : alias;
    title_ = JoinTitle(name_, alias_);
    return KVNOERROR;
}

// Splits a title at its first bar only, so "Report | r1 | r2" gives the name "Report" and the
// alias "r1 | r2". Either output may be null if the caller wants just the other, but not both.
// Unlike SetName, it does not treat a semicolon as a separator.
KVSTATUS KVAgentBody::GetNameAndAlias(const KVString &title, KVString *name, KVString *alias) {
    if (name == nullptr && alias == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    const std::string t = Bytes(title);
    const size_t bar = t.find('|');
    // Strips blanks at both ends. A part of blanks alone must return early, as there is no first
    // position to cut from. For "  ab " the first kept index is 2 and the last 3, so 3 - 2 + 1 = 2
    // characters remain.
    const auto trimmed = [](std::string part) {
        const size_t first = part.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            return std::string();
        return part.substr(first, part.find_last_not_of(" \t\r\n") - first + 1);
    };
    // With no bar in the title, bar is npos: substr(0, npos) is then the whole text and the alias
    // comes out empty.
    if (name != nullptr)
        *name = FromBytes(trimmed(t.substr(0, bar)));
    if (alias != nullptr)
        *alias = FromBytes(bar == std::string::npos ? std::string() : trimmed(t.substr(bar + 1)));
    return KVNOERROR;
}

KVSTATUS KVAgentBody::EncloseNameInParens(const KVString &name, KVString *result, int enclose) {
    if (result == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (name.IsNull() || name.GetByteCount() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    std::string n = Bytes(name);
    const bool opens = n.front() == '(', closes = n.back() == ')';
    // Parentheses are added or removed only when both ends agree. With enclose set, "Run" becomes
    // "(Run)" and "(Run)" stays; without it, "(Run)" becomes "Run". A name with just one of the
    // two, such as "(Run", passes through unchanged either way.
    if (opens == closes) {
        if (enclose && !opens)
            n = "(" + n + ")";
        else if (!enclose && opens)
            n = n.size() < 2 ? std::string() : n.substr(1, n.size() - 2);
    }
    *result = FromBytes(Bytes(*result) + n);
    return KVNOERROR;
}

KVSTATUS KVAgentBody::GetMachineName(KVString *out) const {
    if (out == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *out = ReadText("$MachineName");
    return KVNOERROR;
}

// The enumerator's value is the flag's letter itself, so a flag is set when that character occurs
// anywhere in the string. A null string has no flags.
int KVAgentBody::AgentFlagIsSet(const KVString &letters, KVAGENTFLAGS flag) {
    return !letters.IsNull() && Bytes(letters).find(static_cast<char>(flag)) != std::string::npos;
}

// Works on a copy of the letters and hands the new string back in result. Switching on a letter
// that is already there adds no second one; switching off removes every occurrence. The other
// letters keep their order.
KVSTATUS KVAgentBody::SetAgentFlag(const KVString &letters, KVAGENTFLAGS flag, int on, KVString *result) {
    if (result == nullptr)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    std::string b = letters.IsNull() ? std::string() : Bytes(letters);
    const char letter = static_cast<char>(flag);
    if (on && b.find(letter) == std::string::npos)
        b.push_back(letter);
    else if (!on)
        b.erase(std::remove(b.begin(), b.end(), letter), b.end());
    *result = FromBytes(b);
    return KVNOERROR;
}

// The transfer argument has the same meaning in the accessors below: 0 works on the value held in
// memory, any other value goes directly to the item on the note. The two can differ until the
// agent is read or saved.
KVString KVAgentBody::GetComment(int transfer) {
    return transfer == 0 ? comment_ : ReadJoined("$Comment");
}

// The comment is written as one entry, line feeds and all, so that it
// reads back as it was given (entries would come back joined with ";").
KVSTATUS KVAgentBody::SetComment(const KVString &comment, int transfer) {
    Touch();
    if (transfer == 0) {
        comment_ = comment;
        return KVNOERROR;
    }
    // An empty comment is stored as no item at all, so setting one on the note deletes $Comment.
    if (comment.IsNull() || comment.GetByteCount() == 0)
        return KVReturnError(DeleteNamed("$Comment"));
    return KVReturnError(WriteText("$Comment", comment, KVITEMFLAG_SUMMARY | KVITEMFLAG_SIGN));
}

// Only 1 enables the agent; any other value disables it.
KVSTATUS KVAgentBody::SetIsEnabled(int on) {
    if (on == 1)
        flags_ |= kEnabled;
    else
        flags_ &= ~kEnabled;
    // The enabled state has its own change bit in state_, set even if the value stays the same;
    // this setter does not call Touch.
    state_ |= kEnabledChanged;
    return KVNOERROR;
}

KVString KVAgentBody::GetServerName(int transfer) {
    return transfer == 0 ? machineName_ : ReadJoined("$MachineName");
}

// The limit counts characters, not bytes as for agent names. A null name is treated as an empty
// one, and an empty one is written to the note like any other instead of deleting the item. The
// change bit is set for both targets, before the write and whatever its outcome.
KVSTATUS KVAgentBody::SetServerName(const KVString &name, int transfer) {
    const KVString given = name.IsNull() ? KVString("") : name;
    if (given.GetLength() > kMaxServerNameCharacters)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    state_ |= kMachineChanged;
    if (transfer == 0) {
        machineName_ = given;
        return KVNOERROR;
    }
    return KVReturnError(WriteText("$MachineName", given, KVITEMFLAG_SUMMARY | KVITEMFLAG_SIGN));
}

KVString KVAgentBody::GetInheritsFromTemplateName(int transfer) {
    return transfer == 0 ? inheritsFrom_ : ReadJoined("$Class");
}

KVSTATUS KVAgentBody::SetInheritsFromTemplateName(const KVString &name, int transfer) {
    Touch();
    if (transfer == 0) {
        inheritsFrom_ = name;
        return KVNOERROR;
    }
    if (name.IsNull() || name.GetByteCount() == 0)
        return KVNOERROR;
    return KVReturnError(WriteText("$Class", name, KVITEMFLAG_SUMMARY));
}

// On the note, public access is on only when $PublicAccess holds the text "1"; the setter deletes
// the item to turn it off.
int KVAgentBody::GetAllowPublicAccessUsers(int transfer) {
    if (transfer == 0)
        return (flags_ & kPublicAccess) != 0;
    return KVStringCompare(ReadJoined("$PublicAccess"), KVString("1"), 3) == 0;
}

KVSTATUS KVAgentBody::SetAllowPublicAccessUsers(int allow, int transfer) {
    Touch();
    if (transfer == 0) {
        flags_ = (allow & 1) ? flags_ | kPublicAccess : flags_ & ~kPublicAccess;
        return KVNOERROR;
    }
    if (allow)
        return KVReturnError(WriteText("$PublicAccess", KVString("1"), KVITEMFLAG_SUMMARY));
    return KVReturnError(DeleteNamed("$PublicAccess"));
}

// Given a mask of several bits, this answers 1 as soon as one of them is set.
int KVAgentBody::GetFlag(uint32_t bit) const {
    return (flags_ & bit) != 0;
}

KVSTATUS KVAgentBody::SetFlag(uint32_t bit, int on) {
    if (on)
        flags_ |= bit;
    else
        flags_ &= ~bit;
    Touch();
    return KVNOERROR;
}

// --- Schedule -------------------------------------------------------------------------------

KVAGENTSCHEDULE KVAgentBody::GetAgentSchedule() const {
    switch (trigger_) {
    case 2:
        return KVAGENTSCHEDULE_NEW_MAIL;
    case 3:
        return KVAGENTSCHEDULE_PASTED;
    case 4:
        return (flags_ & kHidden) ? KVAGENTSCHEDULE_MANUAL_HIDDEN : KVAGENTSCHEDULE_MANUAL_MENU;
    case 5:
        return KVAGENTSCHEDULE_BACKGROUND;
    case 6:
        return KVAGENTSCHEDULE_SYNCH_NEW_MAIL;
    case 1:
        switch (intervalType_) {
        case 0:
            return KVAGENTSCHEDULE_NEVER;
        case 2:
            return KVAGENTSCHEDULE_DAILY;
        case 4:
            return KVAGENTSCHEDULE_MONTHLY;
        case 3:
            // Weekdays are consecutive in the enumeration: day 1 gives 6 + 1 = 7 and day 7 gives
            // 13, the rows kSchedules has for them. The range check keeps an end time or day of
            // the month left in time2_ from turning into some other schedule.
            if (time2_ >= 1 && time2_ <= 7)
                return static_cast<KVAGENTSCHEDULE>(6 + time2_);
            throw KVERR_INVALID_PARAMETER;
        case 1:
            switch (interval_) {
            case 30:
                return KVAGENTSCHEDULE_EVERY_30_MINUTES;
            case 60:
                return KVAGENTSCHEDULE_EVERY_HOUR;
            case 120:
                return KVAGENTSCHEDULE_EVERY_2_HOURS;
            case 240:
                return KVAGENTSCHEDULE_EVERY_4_HOURS;
            case 480:
                return KVAGENTSCHEDULE_EVERY_8_HOURS;
            // An interval other than the five fixed ones is still a valid schedule, just one
            // without a value of its own: 90 minutes reads as several times a day.
            default:
                return KVAGENTSCHEDULE_SEVERAL_TIMES_A_DAY;
            }
        default:
            throw KVERR_PARAMETER_OUT_OF_RANGE;
        }
    default:
        throw KVERR_INVALID_PARAMETER;
    }
}

// Replaces the whole schedule: trigger, documents option, times, dates and three flags all come
// from the row. Details set through SetAgentDocumentsOption, SetStartHour, SetDayOfMonth or
// SetStartDate are lost when the schedule changes, so call those afterwards.
KVSTATUS KVAgentBody::SetAgentSchedule(KVAGENTSCHEDULE schedule) {
    // kSchedules is indexed with this value below, so anything past the last schedule has to be
    // turned away first.
    if (schedule > KVAGENTSCHEDULE_PASTED)
        return KVERR_INVALID_PARAMETER;
    Touch();
    // Choosing the schedule already in force changes nothing, which keeps hours, days and dates
    // that were adjusted after it was first chosen. GetAgentSchedule can throw here if the present
    // fields match no schedule.
    if (GetAgentSchedule() == schedule)
        return KVNOERROR;
    const ScheduleRow &row = kSchedules[schedule];
    trigger_ = row.trigger;
    searchType_ = row.search;
    intervalType_ = row.intervalType;
    // For several times a day the row's 0 is no real interval, so interval_ keeps its value.
    // SetHoursAndMinutes relies on this call for the other fields and then stores the interval
    // itself.
    if (schedule != KVAGENTSCHEDULE_SEVERAL_TIMES_A_DAY)
        interval_ = row.interval;
    time1_ = row.time1;
    time2_ = row.time2;
    TimeConstant(0, &startDate_);
    TimeConstant(0, &endDate_);
    flags_ = row.hidden ? flags_ | kHidden : flags_ & ~kHidden;
    flags_ = row.background ? flags_ | kBackground : flags_ & ~kBackground;
    flags_ = row.pasted ? flags_ | kPasteTriggered : flags_ & ~kPasteTriggered;
    return KVNOERROR;
}

KVAGENTDOCUMENTSOPTION KVAgentBody::GetAgentDocumentsOption() const {
    // searchType_ holds the enumerator's own number, so no mapping is needed in either direction;
    // SetAgentSchedule puts the number from its row there too.
    return static_cast<KVAGENTDOCUMENTSOPTION>(searchType_);
}

KVSTATUS KVAgentBody::SetAgentDocumentsOption(KVAGENTDOCUMENTSOPTION option) {
    switch (option) {
    case KVAGENTDOCUMENTSOPTION_NONE:
    case KVAGENTDOCUMENTSOPTION_ALL:
    case KVAGENTDOCUMENTSOPTION_NEW_OR_MODIFIED:
    case KVAGENTDOCUMENTSOPTION_SELECTED:
    case KVAGENTDOCUMENTSOPTION_UNREAD:
    case KVAGENTDOCUMENTSOPTION_IN_VIEW:
    case KVAGENTDOCUMENTSOPTION_RUN_ONCE:
        searchType_ = option;
        Touch();
        return KVNOERROR;
    default:
        return KVReturnError(KVERR_INVALID_PARAMETER);
    }
}

// Applies only to schedules 0 to 5, the ones repeated by minutes; for the rest interval_ has
// another meaning. An interval of 90 is returned as 1 hour and 30 minutes. The outputs are
// untouched on an error.
KVSTATUS KVAgentBody::GetHoursAndMinutes(unsigned long *hours, unsigned long *minutes) const {
    if (hours == nullptr || minutes == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (GetAgentSchedule() > KVAGENTSCHEDULE_EVERY_8_HOURS)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    *hours = interval_ / 60;
    *minutes = interval_ % 60;
    return KVNOERROR;
}

KVSTATUS KVAgentBody::SetHoursAndMinutes(unsigned long hours, unsigned long minutes) {
    // The interval is stored in 16 bits: a longer one would be saved as
    // another schedule, so it is refused here.
    if (hours > 0xFFFF || minutes > 0xFFFF || hours * 60 + minutes > 0xFFFF)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    const unsigned long total = hours * 60 + minutes;
    Touch();
    // Totals that have a fixed schedule must be given it, since GetAgentSchedule derives the
    // schedule from the same numbers. Only the sum counts: 7 hours and 60 minutes is 480 and
    // becomes every 8 hours.
    KVAGENTSCHEDULE schedule = KVAGENTSCHEDULE_SEVERAL_TIMES_A_DAY;
    switch (total) {
    case 30:
        schedule = KVAGENTSCHEDULE_EVERY_30_MINUTES;
        break;
    case 60:
        schedule = KVAGENTSCHEDULE_EVERY_HOUR;
        break;
    case 120:
        schedule = KVAGENTSCHEDULE_EVERY_2_HOURS;
        break;
    case 240:
        schedule = KVAGENTSCHEDULE_EVERY_4_HOURS;
        break;
    case 480:
        schedule = KVAGENTSCHEDULE_EVERY_8_HOURS;
        break;
    default:
        break;
    }
    KVSTATUS status = KVNOERROR;
    try {
        status = SetAgentSchedule(schedule);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    // Has to follow SetAgentSchedule, which leaves interval_ alone for this schedule. For the
    // fixed schedules the row has supplied the interval already, unless the schedule was in force
    // before and so holds it.
    if (schedule == KVAGENTSCHEDULE_SEVERAL_TIMES_A_DAY)
        interval_ = static_cast<uint32_t>(total);
    return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
}

// Rounds down to the full hour: 8280000 / 360000 is 23. Hour 24 is accepted because 8640000, the
// end of the day, is a normal end time.
unsigned long KVAgentBody::GetHourOf(uint32_t time) const {
    const unsigned long hours = time / kTicksPerHour;
    if (hours > 24)
        throw KVERR_PARAMETER_OUT_OF_RANGE;
    return hours;
}

KVSTATUS KVAgentBody::SetStartHour(unsigned long hour) {
    if (hour > 24)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    time1_ = static_cast<uint32_t>(hour * kTicksPerHour);
    Touch();
    return KVNOERROR;
}

// Writes time2_, which is also where weekly and monthly schedules keep their day. Use it only
// while a schedule with an end time is in force: hour 5 would store 1800000, which is no weekday
// or day of the month.
KVSTATUS KVAgentBody::SetEndHour(unsigned long hour) {
    if (hour > 24)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    time2_ = static_cast<uint32_t>(hour * kTicksPerHour);
    Touch();
    return KVNOERROR;
}

// Returns time2_ as it is, so the result means a day of the month only under the monthly schedule;
// under a weekly one it is the weekday. An end time such as 8280000 is over 31 and makes it throw.
unsigned long KVAgentBody::GetDayOfMonth() const {
    if (time2_ > 31)
        throw KVERR_PARAMETER_OUT_OF_RANGE;
    return time2_;
}

KVSTATUS KVAgentBody::SetDayOfMonth(unsigned long day) {
    if (day > 31)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    time2_ = static_cast<uint32_t>(day);
    Touch();
    return KVNOERROR;
}

// The date is copied into the agent, and one without a TIMEDATE is stored as a zeroed structure.
// SetAgentSchedule overwrites both dates when it changes the schedule, so set them after it.
KVSTATUS KVAgentBody::SetStartDate(const KVDatetime &date) {
    const TIMEDATE *t = date.GetTIMEDATE();
    startDate_ = t ? *t : TIMEDATE{};
    Touch();
    return KVNOERROR;
}

KVSTATUS KVAgentBody::SetEndDate(const KVDatetime &date) {
    const TIMEDATE *t = date.GetTIMEDATE();
    endDate_ = t ? *t : TIMEDATE{};
    Touch();
    return KVNOERROR;
}

// --- Action ---------------------------------------------------------------------------------

namespace {

// "$AssistType" of each kind: the signature of the record that follows the
// header, as a number; simple actions store their first action's.
constexpr double kNoActionSignature = -1.0;

// The stored length of the header that leads every action item.
size_t HeaderLength() {
    return ODSLength(ODS_ACTIONHEADER);
}

// Whether a record with that signature may follow the header for the kind.
bool SignatureFits(uint16_t signature, KVACTIONTYPE type) {
    switch (type) {
    case KVACTIONTYPE_FORMULA:
        return signature == SIG_ACTION_FORMULA || signature == SIG_ACTION_FORMULAONLY;
    case KVACTIONTYPE_ORIELSCRIPT:
        return signature == SIG_ACTION_SCRIPT;
    case KVACTIONTYPE_JAVA:
        return signature == SIG_ACTION_JAVA;
    case KVACTIONTYPE_SIMPLEACTIONS:
        switch (signature) {
        case SIG_ACTION_MODIFYFIELD:
        case SIG_ACTION_REPLY:
        case SIG_ACTION_SENDMAIL:
        case SIG_ACTION_DBCOPY:
        case SIG_ACTION_DELETE:
        case SIG_ACTION_BYFORM:
        case SIG_ACTION_READ:
        case SIG_ACTION_UNREAD:
        case SIG_ACTION_MOVETOFOLDER:
        case SIG_ACTION_COPYTOFOLDER:
        case SIG_ACTION_REMOVEFROMFOLDER:
        case SIG_ACTION_NEWSLETTER:
        case SIG_ACTION_RUNAGENT:
        case SIG_ACTION_SENDDOCUMENT:
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

// The signature of the record at the start of bytes (available of them,
// at least one), its header form decided by its first bytes.
uint16_t SignatureAt(const char *bytes, size_t available) {
    // At most six bytes are copied and the rest stay zero, so a record cut short can be examined
    // without reading past its end.
    char record[6] = {};
    std::memcpy(record, bytes, std::min(available, sizeof record));
    uint32_t length = 0;
    return KVGetCDSignatureAndLength(record, &length);
}

// An action value (without its type word) of the kind: the header alone,
// or the header and a record the kind takes.
bool ActionValueFits(const std::string &value, KVACTIONTYPE type) {
    if (value.size() < HeaderLength())
        return false;
    // A header with nothing behind it counts as a valid, empty action for every kind. The test
    // also guarantees SignatureAt at least one byte in the line below.
    if (value.size() == HeaderLength())
        return true;
    return SignatureFits(SignatureAt(value.data() + HeaderLength(), value.size() - HeaderLength()), type);
}

// Appends a record in its stored form.
template <class Rec> void PutRecord(std::string *out, WORD odsType, const Rec &rec) {
    const size_t at = out->size();
    out->resize(at + ODSLength(odsType));
    void *p = &(*out)[at];
    ODSWriteMemory(&p, odsType, &rec, 1);
}

// Reads a record stored at offset of value; false when it does not fit.
template <class Rec> bool GetRecord(const std::string &value, size_t offset, WORD odsType, Rec *rec) {
    // The offset is compared with the size first: the sizes are unsigned, and subtracting a larger
    // offset would wrap to a huge remainder. The caller's record is left as it was when false is
    // returned.
    if (offset > value.size() || value.size() - offset < ODSLength(odsType))
        return false;
    void *p = const_cast<char *>(value.data() + offset);
    ODSReadMemory(&p, odsType, rec, 1);
    return true;
}

// The records of a list as stored after the list header.
KVSTATUS ListRecords(const KVSimpleActions &actions, std::string *records) {
    records->clear();
    if (actions.IsNull())
        return KVNOERROR;
    try {
        const uint32_t size = actions.GetSize();
        // Words rather than bytes, to have the buffer aligned for records; the extra word covers
        // an odd size, so 7 bytes get 7 / 2 + 1 = 4 words, or 8 bytes.
        std::vector<uint16_t> words(size / 2 + 1);
        void *end = nullptr;
        if (KVSTATUS status = actions.Update(words.data(), &end))
            return status;
        const char *start = reinterpret_cast<const char *>(words.data());
        const size_t written = static_cast<const char *>(end) - start;
        // The list's own header may be longer than the agent's; only the
        // records after it are kept, behind the agent's header.
        ODS_ACTIONHEADER_REC header{};
        void *p = words.data();
        if (written < HeaderLength())
            return KVERR_OBJECT_CORRUPTED;
        ODSReadMemory(&p, ODS_ACTIONHEADER, &header, 1);
        // Records start at even offsets, so an odd header length is rounded up: 7 gives 8, while 8
        // stays 8. The check below keeps written - skip from going under zero.
        const size_t skip = (header.Header.Length + 1u) & ~size_t(1);
        if (written > size || skip > written)
            return KVERR_OBJECT_CORRUPTED;
        records->assign(start + skip, written - skip);
    } catch (KVSTATUS thrown) {
        return thrown;
    }
    return KVNOERROR;
}

// A new list read from records stored after the list header; list is
// replaced only when they read (a warning keeps what was read before it).
KVSTATUS ParseRecords(const std::string &records, KVSimpleActions *list) {
    std::string stream = kvaction::ActionHeader() + records;
    KVSimpleActions fresh;
    KVSTATUS status;
    try {
        status = fresh.ParseSimpleActions(stream.data(), static_cast<uint32_t>(stream.size()));
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    if (!KVIsError(status))
        static_cast<KVSmartPtr &>(*list) = fresh;
    return status;
}

} // namespace

// With transfer 0 this reports the kind held in memory. Otherwise it reads $AssistType and throws
// if the note is closed, even though most of the class returns its errors. A missing item counts
// as simple actions.
KVACTIONTYPE KVAgentBody::GetActionType(int transfer) const {
    if (transfer == 0)
        return action_.ActionType;
    if (!IsOpen())
        throw KVSTATUS(KVERR_NOTE_CLOSED);
    uint16_t type = 0;
    std::string value;
    if (!ReadItem("$AssistType", &type, &value))
        return KVACTIONTYPE_SIMPLEACTIONS;
    // The number is a record signature, cut to its low 16 bits. For simple actions it is that of
    // the first action, or -1 for an empty list, which masks to 0xFFFF; both end in the default
    // branch, so the kind needs no list of action signatures here.
    switch (static_cast<uint16_t>(VDBItemGetLong(GetNoteHandle(), "$AssistType", 0) & 0xFFFF)) {
    case SIG_ACTION_FORMULA:
    case SIG_ACTION_FORMULAONLY:
        return KVACTIONTYPE_FORMULA;
    case SIG_ACTION_SCRIPT:
        return KVACTIONTYPE_ORIELSCRIPT;
    case SIG_ACTION_JAVA:
        return KVACTIONTYPE_JAVA;
    default:
        return KVACTIONTYPE_SIMPLEACTIONS;
    }
}

// Writes $AssistType on the note at once and leaves action_ unchanged, so a caller that also wants
// the kind in memory must set it. The actions argument is used only for simple actions, where it
// points to a KVSimpleActions; a null pointer or null list stores -1.
KVSTATUS KVAgentBody::SetActionType(KVACTIONTYPE type, void *actions) {
    double number = kNoActionSignature;
    switch (type) {
    case KVACTIONTYPE_FORMULA:
        number = SIG_ACTION_FORMULA;
        break;
    case KVACTIONTYPE_ORIELSCRIPT:
        number = SIG_ACTION_SCRIPT;
        break;
    case KVACTIONTYPE_JAVA:
        number = SIG_ACTION_JAVA;
        break;
    case KVACTIONTYPE_SIMPLEACTIONS: {
        const KVSimpleActions *list = static_cast<const KVSimpleActions *>(actions);
        if (list != nullptr && !list->IsNull())
            number = list->GetSimpleActionsBody()->GetFirstActionSignature();
        break;
    }
    default:
        return KVERR_INVALID_PARAMETER;
    }
    return WriteItem("$AssistType", DATATYPE_NUMBER_RANGE, NumberList(number),
                     KVITEMFLAG_SUMMARY | KVITEMFLAG_SIGN);
}

int KVAgentBody::IsValidActionItem(KVItem &item, KVACTIONTYPE type) const {
    const uint32_t size = item.GetValueSize();
    // An item's value begins with its data type word, which the strings from ReadItem do not
    // include. That is why ODSLength(0) is added here and not in ActionValueFits, whose rule is
    // otherwise the same.
    const uint32_t start = static_cast<uint32_t>(ODSLength(0) + HeaderLength());
    if (size < start)
        return 0;
    if (size == start)
        return 1;
    char record[6] = {};
    // Six bytes are all SignatureAt looks at, so a large action is not read whole just to learn
    // its kind.
    const uint32_t available = std::min<uint32_t>(size - start, sizeof record);
    if (item.Read(start, available, record) != KVNOERROR)
        return 0;
    return SignatureFits(SignatureAt(record, available), type);
}

// A fresh action: the list of a simple-action agent is let go, not emptied,
// since a program may still hold it.
KVSTATUS KVAgentBody::ClearAgentAction() {
    action_ = tagKVAGENTACTIONSTRUCT();
    actionChanged_ = true;
    storedActions_.clear();
    storedActionsKept_ = false;
    storedActionsRefused_ = KVNOERROR;
    return KVNOERROR;
}

// Called before another action is written to the note, so that the files of the former Java code
// do not stay behind. The kind in memory decides: for an agent that is not a Java agent there it
// does nothing and succeeds.
KVSTATUS KVAgentBody::ClearJavaAttachments() {
    if (action_.ActionType != KVACTIONTYPE_JAVA)
        return KVNOERROR;
    KVAgentJava present;
    KVSTATUS status = KVNOERROR;
    {
        kvaction::ThrowAll quiet(0);
        status = GetJavaCode(&present, 0);
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    return present.DeleteFiles();
}

KVSTATUS KVAgentBody::GetFormula(KVFormula *formula, KVAGENTFORMULATYPE *type, int transfer) const {
    if (formula == nullptr || type == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // With transfer set the kind is read from the note too, so the answer does not depend on the
    // action in memory. That read can throw when the note is closed.
    if (GetActionType(transfer) != KVACTIONTYPE_FORMULA)
        return KVReturnError(KVERR_INVALID_AGENT_TYPE);
    if (transfer == 0) {
        *formula = action_.Formula;
        *type = action_.FormulaType;
        return KVNOERROR;
    }
    uint16_t dataType = 0;
    std::string value;
    if (!ReadItem("$AssistAction", &dataType, &value)) {
        *formula = KVFormula();
        *type = KVAGENTFORMULATYPE_MODIFY;
        return KVNOERROR;
    }
    // A record that is not a formula's (its signature or a length word
    // damaged) holds no formula this agent could read, nor write back.
    if (!ActionValueFits(value, KVACTIONTYPE_FORMULA))
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    ODS_ACTIONFORMULA_REC rec{};
    if (!GetRecord(value, HeaderLength(), ODS_ACTIONFORMULA, &rec))
        return KVReturnError(KVERR_OFFSET_OUT_OF_RANGE);
    *type = rec.Flags == ACTION_FORMULA_SELECT    ? KVAGENTFORMULATYPE_SELECT
            : rec.Flags == ACTION_FORMULA_NEWCOPY ? KVAGENTFORMULATYPE_NEW_COPY
                                                  : KVAGENTFORMULATYPE_MODIFY;
    if (rec.FormulaLength == 0)
        return KVNOERROR;
    const size_t code = HeaderLength() + ODSLength(ODS_ACTIONFORMULA);
    // GetRecord succeeded, so value holds at least code bytes and the subtraction cannot wrap. The
    // stored length is tested before the code is handed on, as it comes from the note and may
    // exceed what is there.
    if (rec.FormulaLength > value.size() - code)
        return KVReturnError(KVERR_OFFSET_OUT_OF_RANGE);
    // Code that does not decompile is no formula either: read as none, it
    // was written back empty at the next save.
    KVFormula read;
    KVSTATUS set;
    try {
        set = read.SetCode(value.data() + code, rec.FormulaLength, 0);
    } catch (KVSTATUS thrown) {
        set = thrown;
    }
    if (set != KVNOERROR)
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    *formula = read;
    return KVNOERROR;
}

// With transfer 0 it replaces the action in memory, which WriteAction later saves by calling this
// again with transfer 1. That second form writes items on the note and does not change the formula
// or kind in action_.
KVSTATUS KVAgentBody::SetFormula(const KVFormula &formula, KVAGENTFORMULATYPE type, int transfer) {
    Touch();
    actionChanged_ = true;
    if (transfer == 0) {
        ClearAgentAction();
        action_.Formula = formula;
        action_.FormulaType = type;
        action_.ActionType = KVACTIONTYPE_FORMULA;
        return KVNOERROR;
    }
    const uint32_t length = formula.IsNull() ? 0 : formula.GetCodeLength();
    // The record's length word holds the record and the code together.
    if (length > 0xFFFFu - ODSLength(ODS_ACTIONFORMULA))
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    // Comes after the length check, so a formula that is too long is refused while the former Java
    // files are still there.
    KVSTATUS status = ClearJavaAttachments();
    if (status != KVNOERROR)
        return status;
    ODS_ACTIONFORMULA_REC rec{};
    rec.Header.Signature = SIG_ACTION_FORMULA;
    rec.Header.Length = static_cast<WORD>(ODSLength(ODS_ACTIONFORMULA) + length);
    rec.Flags = type == KVAGENTFORMULATYPE_SELECT     ? ACTION_FORMULA_SELECT
                : type == KVAGENTFORMULATYPE_NEW_COPY ? ACTION_FORMULA_NEWCOPY
                                                      : 0;
    rec.FormulaLength = static_cast<WORD>(length);
    std::string action = kvaction::ActionHeader();
    PutRecord(&action, ODS_ACTIONFORMULA, rec);
    if (length)
        action.append(formula.GetCode(), length);
    // A stored action of these very bytes is left as it is (with every
    // other item of its name, and its data type, which neither the reader
    // nor the runner asks).
    // The header and bytes past the formula, which the reader passes over,
    // are kept as stored too.
    uint16_t storedType = 0;
    std::string stored;
    const size_t header = HeaderLength();
    // The size test has to stand before the compare: it ensures that the header offset lies within
    // stored, where compare would otherwise throw. The comparison starts behind the header and
    // stops at the length of the new action, so differences in the header or after the formula do
    // not cause a write.
    if (!ReadItem("$AssistAction", &storedType, &stored) || stored.size() < action.size() ||
        stored.compare(header, action.size() - header, action, header, std::string::npos) != 0)
        status = WriteItem("$AssistAction", kDataTypeAssistAction, action, KVITEMFLAG_SIGN);
    // The kind is written last, and only if the action is in place, so $AssistType does not
    // announce a formula that failed to be written.
    if (status == KVNOERROR)
        status = SetActionType(KVACTIONTYPE_FORMULA, nullptr);
    return KVReturnError(status);
}

// Puts a script together from two items: the source from $AssistAction and the object code from
// $AssistAction_Ex. If the first is missing the source is empty; if the second is missing or holds
// no more than its header and record, the script is made from the source alone.
KVSTATUS KVAgentBody::GetOrielScript(KVOrielScript *script, int transfer) const {
    if (script == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    // The kind in memory decides, whichever side is read.
    if (action_.ActionType != KVACTIONTYPE_ORIELSCRIPT)
        return KVReturnError(KVERR_INVALID_AGENT_TYPE);
    if (transfer == 0) {
        *script = action_.OrielScript;
        return KVNOERROR;
    }
    KVString source("");
    uint16_t dataType = 0;
    std::string value;
    if (ReadItem("$AssistAction", &dataType, &value)) {
        if (value.size() < HeaderLength())
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        if (value.size() == HeaderLength()) {
            // The header alone: an empty script; the object code is not read.
            *script = KVOrielScript(KVString(""));
            return KVNOERROR;
        }
        ODS_ACTIONSCRIPT_REC rec{};
        if (!GetRecord(value, HeaderLength(), ODS_ACTIONSCRIPT, &rec))
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        if (rec.Header.Signature != SIG_ACTION_SCRIPT)
            return KVReturnError(KVERR_INVALID_AGENT_TYPE);
        const size_t start = HeaderLength() + ODSLength(ODS_ACTIONSCRIPT);
        // Tested against what is left before anything is added to the
        // stored length, so that a length near 4 GB cannot wrap.
        if (rec.DataLength > value.size() - start)
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        std::string text(value.data() + start, rec.DataLength);
        // The stored length includes the closing NUL that SetOrielScript adds: "abc" is stored
        // with length 4 and cut back here to 3. Text without a NUL is taken at its full length.
        const size_t nul = text.find('\0');
        if (nul != std::string::npos)
            text.resize(nul);
        source = FromBytes(text);
    }
    std::string code;
    if (ReadItem("$AssistAction_Ex", &dataType, &value)) {
        const size_t start = HeaderLength() + ODSLength(ODS_ACTIONSCRIPT);
        // The code is whatever follows the header and the record, to the end of the item; the
        // length in the record is not consulted.
        if (value.size() > start)
            code = value.substr(start);
    }
    *script = code.empty() ? KVOrielScript(source)
                           : KVOrielScript(source, code.data(), static_cast<uint32_t>(code.size()));
    return KVNOERROR;
}

// With transfer 0 the script is only kept in memory. Otherwise three items are written in turn,
// source, object code and kind, each only if the one before succeeded. A null script can be held
// in memory but not written.
KVSTATUS KVAgentBody::SetOrielScript(const KVOrielScript &script, int transfer) {
    Touch();
    actionChanged_ = true;
    if (transfer == 0) {
        ClearAgentAction();
        action_.OrielScript = script;
        action_.ActionType = KVACTIONTYPE_ORIELSCRIPT;
        return KVNOERROR;
    }
    if (script.IsNull())
        return KVReturnError(KVERR_OBJECT_NOT_INITIALIZED);
    const std::string source = Bytes(script.GetSource());
    const uint32_t codeLength = script.GetObjectCodeLength();
    // Both records' length words hold their data too.
    const uint32_t room = 0xFFFFu - ODSLength(ODS_ACTIONSCRIPT);
    // The two tests differ by one because the source gets a closing NUL and the code does not:
    // source.size() + 1 must fit into room, while codeLength may equal it.
    if (source.size() >= room || codeLength > room)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    KVSTATUS status = ClearJavaAttachments();
    if (status != KVNOERROR)
        return status;
    ODS_ACTIONSCRIPT_REC rec{};
    rec.Header.Signature = SIG_ACTION_SCRIPT;
    // An empty source is stored with length 0 and without a NUL; any other counts its NUL, so
    // "abc" gives 4. The same record is used again below for the object code, with only its two
    // lengths changed.
    rec.DataLength = source.empty() ? 0 : static_cast<DWORD>(source.size() + 1);
    rec.Header.Length = static_cast<WORD>(ODSLength(ODS_ACTIONSCRIPT) + rec.DataLength);
    std::string action = kvaction::ActionHeader();
    PutRecord(&action, ODS_ACTIONSCRIPT, rec);
    if (!source.empty())
        action.append(source).push_back('\0');
    rec.DataLength = codeLength;
    rec.Header.Length = static_cast<WORD>(ODSLength(ODS_ACTIONSCRIPT) + codeLength);
    std::string extra = kvaction::ActionHeader();
    PutRecord(&extra, ODS_ACTIONSCRIPT, rec);
    if (codeLength)
        extra.append(script.GetObjectCode(), codeLength);
    status = WriteItem("$AssistAction", kDataTypeAssistAction, action, KVITEMFLAG_SIGN);
    if (status == KVNOERROR)
        status = WriteItem("$AssistAction_Ex", kDataTypeObjectCode, extra, KVITEMFLAG_SIGN);
    if (status == KVNOERROR)
        status = SetActionType(KVACTIONTYPE_ORIELSCRIPT, nullptr);
    return KVReturnError(status);
}

// Every entry point for Java code asks this first. Builds up to 146 are refused, and a failure to
// get the version is returned as it is. An agent without a session passes.
KVSTATUS KVAgentBody::CheckJavaSupported() const {
    if (KVFolioSession *session = const_cast<KVFolioSession *>(GetSession())) {
        uint16_t build = 0;
        if (KVSTATUS status = session->GetFolioVersion(&build, KVString("")))
            return status;
        if (build <= 146)
            return KVReturnError(KVERR_NOT_SUPPORTED_PRIOR_46);
    }
    return KVNOERROR;
}

KVSTATUS KVAgentBody::GetJavaCode(KVAgentJava *java, int transfer) const {
    if (KVSTATUS status = CheckJavaSupported())
        return status;
    if (java == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (action_.ActionType != KVACTIONTYPE_JAVA)
        return KVReturnError(KVERR_INVALID_AGENT_TYPE);
    KVAgentBody *self = const_cast<KVAgentBody *>(this);
    if (transfer == 0) {
        *java = action_.JavaCode;
        // Bound to this agent, whose note holds the code files.
        java->SetNoteBody(self);
        return KVNOERROR;
    }
    KVAgentJava read(self);
    const KVSTATUS status = read.LoadJavaCodeInfo();
    if (KVIsError(status))
        return status;
    *java = read;
    return status;
}

// Takes over Java code from another set, copying its files from the note they lie on. The order
// matters: the checks come first, then the old files are deleted, then kind, description and files
// are written, and only a complete set is kept in memory. Each step runs only if those before gave
// no error.
KVSTATUS KVAgentBody::CreateJavaCode(const KVAgentJava &java, KVAgentJava *result) {
    if (KVSTATUS status = CheckJavaSupported())
        return status;
    Touch();
    // Taken before anything changes: the source may be this agent's own set.
    const KVAgentJava source = java;
    // The constructor can throw, and the object is needed after the try block; the optional lets
    // it be declared outside and built inside.
    std::optional<KVAgentJava> code;
    try {
        code.emplace(source.GetBaseClassName(), source.GetCodePath(), source.GetFilenames(), this, nullptr);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown); // a file name that would leave the code path
    }
    // This agent's own set: its description and files are on the note
    // already, kept current by the set itself.
    if (source.GetNoteBody() == this)
        return KVNOERROR;
    // A set whose description cannot be written, or whose files lie on no
    // note, is refused before the files of the agent's present Java code go.
    KVSTATUS status = code->CheckDescription();
    if (status == KVNOERROR && source.GetNoteBody() == nullptr)
        status = KVERR_OBJECT_NOT_INITIALIZED;
    if (status == KVNOERROR)
        status = ClearJavaAttachments();
    if (!KVIsError(status))
        status = SetActionType(KVACTIONTYPE_JAVA, nullptr);
    if (!KVIsError(status))
        status = code->SaveJavaCodeInfo();
    // The files listed before a missing or failing one stay on the note.
    if (!KVIsError(status))
        status = code->CopyFilesFrom(source);
    if (!KVIsError(status))
        status = KeepJavaCode(*code);
    if (KVIsError(status))
        return KVReturnError(status);
    if (result)
        *result = *code;
    return KVNOERROR;
}

// Creates Java code from a list of files below the code path. The null passed to InstallJavaCode
// as source archive tells it that there is none to check.
KVSTATUS KVAgentBody::CreateJavaCode(const KVString &baseClass, const KVString &codePath,
                                     const KVText &filenames, KVAgentJava *result) {
    if (KVSTATUS status = CheckJavaSupported())
        return status;
    Touch();
    std::optional<KVAgentJava> code;
    try {
        code.emplace(baseClass, codePath, filenames, this, nullptr);
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown); // a file name that would leave the code path
    }
    return InstallJavaCode(*code, nullptr, result);
}

KVSTATUS KVAgentBody::CreateJavaCode(const KVString &baseClass, const KVString &codePath,
                                     const KVString &sourceJar, KVAgentJava *result,
                                     const KVString *objectJar, const KVString *resourceJar,
                                     const KVText *libraries) {
    if (KVSTATUS status = CheckJavaSupported())
        return status;
    Touch();
    KVAgentJava code(baseClass, codePath, sourceJar, this, objectJar, resourceJar, libraries);
    return InstallJavaCode(code, &sourceJar, result);
}

// Common end of the two overloads that create code from a path. The strings are checked before
// ClearJavaAttachments, so a call with an empty class name, path or archive leaves the agent's
// present files alone. The kind is written once the new files are attached, and the set in memory
// changes last.
KVSTATUS KVAgentBody::InstallJavaCode(KVAgentJava &code, const KVString *sourceJar, KVAgentJava *result) {
    const auto empty = [](const KVString &s) { return s.IsNull() || s.GetByteCount() == 0; };
    if (empty(code.GetBaseClassName()) || empty(code.GetCodePath()) || (sourceJar && empty(*sourceJar)))
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    // The files of the Java code the agent had go first; the new ones are
    // attached from the code path (or the archives) and the description
    // written with them.
    KVSTATUS status = ClearJavaAttachments();
    if (!KVIsError(status))
        status = code.ReimportAllFiles(KVString(""));
    if (!KVIsError(status))
        status = SetActionType(KVACTIONTYPE_JAVA, nullptr);
    if (!KVIsError(status))
        status = KeepJavaCode(code);
    if (KVIsError(status))
        return KVReturnError(status);
    if (result)
        *result = code;
    return KVNOERROR;
}

KVSTATUS KVAgentBody::KeepJavaCode(const KVAgentJava &java) {
    // Saving writes nothing for a set bound to this agent: the note must
    // say Java already.
    if (action_.ActionType != KVACTIONTYPE_JAVA)
        if (KVSTATUS status = SetActionType(KVACTIONTYPE_JAVA, nullptr))
            return status;
    // The copy must be taken before ClearAgentAction, which resets action_: if java refers to
    // action_.JavaCode, it would be emptied before it could be stored.
    const KVAgentJava kept = java; // may be the agent's own set
    ClearAgentAction();
    action_.JavaCode = kept;
    // Bound to this agent, whose note holds its description and files:
    // saving the agent leaves them as they are.
    action_.JavaCode.SetNoteBody(this);
    // Clearing the action has reset the kind as well, so it is set again here; without it
    // GetJavaCode would refuse the set just stored.
    action_.ActionType = KVACTIONTYPE_JAVA;
    Touch();
    return KVNOERROR;
}

// Gives the records in their stored form. Records kept from the note are returned even when they
// could not be parsed as a list, a case in which GetSimpleActions returns the error instead.
// Without kept records they are produced from the list in memory.
KVSTATUS KVAgentBody::GetSimpleActionRecords(std::string *records) const {
    if (records == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (action_.ActionType != KVACTIONTYPE_SIMPLEACTIONS)
        return KVReturnError(KVERR_INVALID_AGENT_TYPE);
    if (storedActionsKept_) {
        *records = storedActions_;
        return KVNOERROR;
    }
    return KVReturnError(ListRecords(action_.SimpleActions, records));
}

// Keeps both forms of the same action: the exact bytes, which are what gets saved, and a list
// parsed from them. If parsing fails the list is null and the status is remembered for
// GetSimpleActions. Call it after ClearAgentAction, which resets these fields; the kind is left to
// the caller.
void KVAgentBody::KeepStoredActions(const std::string &records) {
    storedActions_ = records;
    storedActionsKept_ = true;
    storedActionsRefused_ = ParseRecords(records, &action_.SimpleActions);
    if (KVIsError(storedActionsRefused_))
        action_.SimpleActions = KVSimpleActions();
}

KVSTATUS KVAgentBody::SetSimpleActionRecords(const std::string &records) {
    // The limit is 65520 bytes and is tested before the present action is cleared.
    // WriteSimpleActionRecords has the same limit, so what is accepted here is not refused for its
    // size at the save.
    if (records.size() > 0xFFF0)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    ClearAgentAction();
    KeepStoredActions(records);
    action_.ActionType = KVACTIONTYPE_SIMPLEACTIONS;
    Touch();
    return KVNOERROR;
}

// Reads the records without parsing them. KVWARN_NOT_FOUND means there is no action item, which
// both callers treat as an agent without actions. An item holding just the header gives KVNOERROR
// and empty records.
KVSTATUS KVAgentBody::ReadSimpleActionRecords(std::string *records) const {
    records->clear();
    uint16_t dataType = 0;
    std::string value;
    if (!ReadItem("$AssistAction", &dataType, &value))
        return KVWARN_NOT_FOUND;
    if (!ActionValueFits(value, KVACTIONTYPE_SIMPLEACTIONS))
        return KVERR_INVALID_AGENT_TYPE;
    *records = value.substr(HeaderLength());
    return KVNOERROR;
}

KVSTATUS KVAgentBody::WriteSimpleActionRecords(const std::string &records) {
    if (records.size() > 0xFFF0)
        return KVERR_PARAMETER_OUT_OF_RANGE;
    KVSTATUS status = ClearJavaAttachments();
    if (status != KVNOERROR)
        return status;
    const std::string header = kvaction::ActionHeader();
    // $AssistType takes the signature of the first record, or -1 if there are none. It is computed
    // from the bytes, so it also works for records that cannot be parsed as a list.
    double first = kNoActionSignature;
    if (!records.empty())
        first = SignatureAt(records.data(), records.size());
    // Stored records that are the ones to write stay as stored, their
    // header and data type with them (neither the reader nor the runner asks
    // the type): an edit of something else rewrites nothing here.
    uint16_t storedType = 0;
    std::string stored;
    // The order of the three tests is needed: ActionValueFits ensures that stored is at least as
    // long as the header, without which compare could throw for its start position. Unlike the
    // test in SetFormula, the rest must match to the end, as bytes left over would be further
    // records.
    const bool asStored = ReadItem("$AssistAction", &storedType, &stored) &&
                          ActionValueFits(stored, KVACTIONTYPE_SIMPLEACTIONS) &&
                          stored.compare(HeaderLength(), std::string::npos, records) == 0;
    if (!asStored)
        status = WriteItem("$AssistAction", kDataTypeAssistAction, header + records, KVITEMFLAG_SIGN);
    // Written as a bare header even when $AssistAction was left as stored, so object code from an
    // earlier script does not remain beside simple actions.
    if (status == KVNOERROR)
        status = WriteItem("$AssistAction_Ex", kDataTypeObjectCode, header, KVITEMFLAG_SIGN);
    if (status == KVNOERROR)
        status = WriteItem("$AssistType", DATATYPE_NUMBER_RANGE, NumberList(first),
                           KVITEMFLAG_SUMMARY | KVITEMFLAG_SIGN);
    return status;
}

// Whatever the source, the list is rebuilt from record bytes: from the note, from the kept records
// or from the list in memory. A null list is a valid result and means no actions. A warning from
// the final parse is returned together with the list.
KVSTATUS KVAgentBody::GetSimpleActions(KVSimpleActions *actions, int transfer) const {
    if (actions == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (GetActionType(transfer) != KVACTIONTYPE_SIMPLEACTIONS)
        return KVReturnError(KVERR_INVALID_AGENT_TYPE);
    std::string records;
    KVSTATUS status = KVNOERROR;
    if (transfer != 0) {
        status = ReadSimpleActionRecords(&records);
        if (status == KVWARN_NOT_FOUND) {
            // No action item: a null list.
            *actions = KVSimpleActions();
            return KVNOERROR;
        }
    } else if (storedActionsKept_) {
        // Stored records the library cannot read stay the agent's action
        // (the platform runs them), but give no list.
        if (KVIsError(storedActionsRefused_))
            return KVReturnError(storedActionsRefused_);
        records = storedActions_;
    } else if (action_.SimpleActions.IsNull()) {
        *actions = KVSimpleActions();
        return KVNOERROR;
    } else {
        status = ListRecords(action_.SimpleActions, &records);
    }
    if (status != KVNOERROR)
        return KVReturnError(status);
    // A list of the caller's own, sharing no action with the agent.
    KVSimpleActions fresh;
    status = ParseRecords(records, &fresh);
    if (KVIsError(status))
        return KVReturnError(status);
    static_cast<KVSmartPtr &>(*actions) = fresh;
    return status;
}

KVSTATUS KVAgentBody::SetSimpleActions(const KVSimpleActions &actions, int transfer) {
    Touch();
    actionChanged_ = true;
    std::string records;
    // The records are produced before anything else is decided, so a list that cannot be written
    // out is refused for both targets and the present action stays.
    if (KVSTATUS status = ListRecords(actions, &records))
        return KVReturnError(status);
    if (transfer != 0)
        return KVReturnError(WriteSimpleActionRecords(records));
    if (records.size() > 0xFFF0)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    // The agent's list is a copy of its own: a program changing the list it
    // gave changes nothing here.
    KVSimpleActions copy;
    // A null list stays null and is not turned into an empty one. Parsing happens before
    // ClearAgentAction, so a list that does not read back leaves the agent's action as it was.
    if (!actions.IsNull()) {
        const KVSTATUS status = ParseRecords(records, &copy);
        if (KVIsError(status))
            return KVReturnError(status);
    }
    ClearAgentAction();
    action_.SimpleActions = copy;
    action_.ActionType = KVACTIONTYPE_SIMPLEACTIONS;
    return KVNOERROR;
}

// Saves the action in memory to the note if it has changed. The setters called on the way set
// actionChanged_ again, so it can be cleared only after they return. Any status but KVNOERROR,
// warnings included, leaves it set and the next save writes again.
KVSTATUS KVAgentBody::WriteAction() {
    if (!actionChanged_)
        return KVNOERROR;
    const KVSTATUS status = WriteActionItems();
    if (status == KVNOERROR)
        actionChanged_ = false;
    return status;
}

// Passes each kind to its setter with transfer 1, so memory is the source and the note the target.
// A kind outside the four is reported as corrupted and nothing is written.
KVSTATUS KVAgentBody::WriteActionItems() {
    switch (action_.ActionType) {
    case KVACTIONTYPE_FORMULA:
        return SetFormula(action_.Formula, action_.FormulaType, 1);
    case KVACTIONTYPE_ORIELSCRIPT:
        return SetOrielScript(action_.OrielScript, 1);
    case KVACTIONTYPE_SIMPLEACTIONS: {
        // Records kept as stored go back as they were.
        if (storedActionsKept_)
            return WriteSimpleActionRecords(storedActions_);
        std::string records;
        const KVSTATUS status = ListRecords(action_.SimpleActions, &records);
        return status != KVNOERROR ? status : WriteSimpleActionRecords(records);
    }
    case KVACTIONTYPE_JAVA:
        // The set in memory is bound to this agent: nothing to write.
        return CreateJavaCode(action_.JavaCode, nullptr);
    default:
        return KVERR_OBJECT_CORRUPTED;
    }
}

// Loads the action from the note. ClearAgentAction marks it as changed, so the mark is removed
// once the read has succeeded, and opening an agent does not by itself cause its action to be
// rewritten. After a failed read the mark stays set.
KVSTATUS KVAgentBody::ReadAction() {
    ClearAgentAction();
    const KVSTATUS status = ReadActionItems();
    if (status == KVNOERROR)
        actionChanged_ = false;
    return status;
}

KVSTATUS KVAgentBody::ReadActionItems() {
    // Must come first: GetOrielScript and GetJavaCode check the kind in memory even when they read
    // from the note, and would refuse with KVERR_INVALID_AGENT_TYPE after the reset in ReadAction.
    action_.ActionType = GetActionType(1);
    switch (action_.ActionType) {
    case KVACTIONTYPE_FORMULA:
        return GetFormula(&action_.Formula, &action_.FormulaType, 1);
    case KVACTIONTYPE_ORIELSCRIPT:
        return GetOrielScript(&action_.OrielScript, 1);
    case KVACTIONTYPE_SIMPLEACTIONS: {
        // Records the library cannot read as a list do not stop the agent
        // from opening: they are kept as stored.
        std::string records;
        const KVSTATUS status = ReadSimpleActionRecords(&records);
        if (status == KVNOERROR)
            KeepStoredActions(records);
        // A missing action item is an agent with no actions yet, not a failure; the list then
        // stays null and no records are kept. An item of another kind is still returned as an
        // error.
        return status == KVWARN_NOT_FOUND ? KVNOERROR : status;
    }
    case KVACTIONTYPE_JAVA: {
        KVAgentJava read;
        const KVSTATUS status = GetJavaCode(&read, 1);
        // Only errors stop the read. A warning from loading the description is dropped and the set
        // is kept, so ReadAction counts it as success.
        if (KVIsError(status))
            return status;
        action_.JavaCode = read; // bound to this agent
        return KVNOERROR;
    }
    default:
        return KVERR_PARAMETER_OUT_OF_RANGE;
    }
}
