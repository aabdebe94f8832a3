// An agent's names, flags, schedule and action.
#include <algorithm>
#include <cstring>
#include <vector>

#include "folio/agent.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/time.h"
#include "folio/vdb.h"
#include "kvapi/agents/internal/kvactint.h"
#include "kvapi/agents/kvagent.h"
#include "kvapi/database/kvdb.h"

namespace {

constexpr uint16_t kDataTypeAssistAction = 16;
constexpr uint16_t kDataTypeObjectCode = 20;
// Times of day are held in hundredths of a second, so 8640000 in the table below is 24 hours and
// 720000 is 2:00.
constexpr uint32_t kTicksPerHour = 360000;
// Counts bytes, not characters, for the whole "name|alias" title; SetName and SetAlias also test
// the joined length against it.
constexpr size_t kMaxTitle = 128;

// Copies by byte count, so the lengths tested in this file are byte lengths and a zero inside the
// string does not end it.
std::string Bytes(const KVString &s) {
    return std::string(s.GetBuf(), s.GetByteCount());
}
KVString FromBytes(const std::string &s) {
    return KVString(reinterpret_cast<const int *>(s.data()), static_cast<uint32_t>(s.size()));
}

// A name or alias: not empty (names only), no "|", and a title that fits.
KVSTATUS CheckNamePart(const KVString &part, bool name) {
    // The bar is refused because GetNameAndAlias splits a title at its first bar: a name holding
    // one would come back cut, with its rest as the alias. The status is returned bare; the
    // callers pass it through KVReturnError.
    const std::string b = Bytes(part);
    if (name && b.empty())
        return KVERR_INVALID_PARAMETER;
    if (b.find('|') != std::string::npos)
        return KVERR_INVALID_PARAMETER;
    return b.size() > kMaxTitle ? KVERR_FORM_NAME_TOO_LONG : KVNOERROR;
}

// What the fields hold depends on intervalType: with 1, interval is minutes and the times bound
// the hours of the day; with 3, time2 is the weekday from 1 to 7; with 4, time2 is the day of the
// month.
struct ScheduleRow {
    uint32_t trigger, search, intervalType, interval, time1, time2;
    bool hidden, background, pasted;
};

// Indexed directly by the KVAGENTSCHEDULE value, so the rows must stay in the order of the
// enumeration. Rows 7 to 13 are the weekdays, which GetAgentSchedule answers as 6 + time2_: time2
// 4 gives 10, and row 10 is the one that stores 4. A row moved or inserted here breaks that round
// trip.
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

std::string kvaction::ActionHeader() {
    std::string out(ODSLength(ODS_ACTIONHEADER), '\0');
    ODS_ACTIONHEADER_REC header{};
    header.Header.Signature = SIG_ACTION_HEADER;
    header.Header.Length = static_cast<BYTE>(ODSLength(ODS_ACTIONHEADER));
    // ODSWriteMemory advances the pointer it is given, so it gets a copy. The buffer is sized by
    // ODSLength, the stored length, which need not equal the size of the structure in memory.
    void *p = out.data();
    ODSWriteMemory(&p, ODS_ACTIONHEADER, &header, 1);
    return out;
}

// --- Names and flags ------------------------------------------------------------------------

KVSTATUS KVAgentBody::SetName(const KVString &name) {
    KVSTATUS status = CheckNamePart(name, true);
    // The 1 stands for the bar and counts even while the alias is empty. A name of 100 bytes
    // leaves room for an alias of 27 (100 + 1 + 27 = 128), and a name without alias may have 127.
    if (status == KVNOERROR && name.GetByteCount() + 1 + alias_.GetByteCount() > kMaxTitle)
        status = KVERR_FORM_NAME_TOO_LONG;
    if (status != KVNOERROR)
        return KVReturnError(status);
    // Renaming onto another agent's name is refused now, not at the save.
    KVDatabaseBody *db = GetDatabaseBody();
    // The name is compared with the current one first, because the agent's own saved note would
    // otherwise be found and setting an unchanged name would be refused as a duplicate. Without a
    // database there is nothing to search and the name is taken as it is.
    if (db != nullptr && Bytes(name) != Bytes(name_) && db->DesignNoteExists(name, 0x00080200u, KVString("")))
        return KVReturnError(KVERR_AGENT_DUPLICATE_NAME);
    name_ = name;
    Touch();
    return KVNOERROR;
}

// An empty alias is accepted and removes the present one. Unlike SetName, this makes no search for
// another agent with the same alias.
KVSTATUS KVAgentBody::SetAlias(const KVString &alias) {
    KVSTATUS status = CheckNamePart(alias, false);
    if (status == KVNOERROR && name_.GetByteCount() + 1 + alias.GetByteCount() > kMaxTitle)
        status = KVERR_FORM_NAME_TOO_LONG;
    if (status != KVNOERROR)
        return KVReturnError(status);
    alias_ = alias;
    Touch();
    return KVNOERROR;
}

// Splits at the first bar and trims blanks, tabs and line ends from both parts; later bars stay in
// the alias. "Weekly | wk | w2" gives "Weekly" and "wk | w2". Either output may be null, but not
// both.
KVSTATUS KVAgentBody::GetNameAndAlias(const KVString &title, KVString *name, KVString *alias) {
    if (name == nullptr && alias == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    const std::string t = Bytes(title);
    const size_t bar = t.find('|');
    // Once a first character that is not blank is found, a last one exists too, so the length
    // computed for substr is at least 1.
    const auto trimmed = [](std::string part) {
        const size_t first = part.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            return std::string();
        return part.substr(first, part.find_last_not_of(" \t\r\n") - first + 1);
    };
    if (name != nullptr)
        *name = FromBytes(trimmed(t.substr(0, bar)));
    // A title without a bar must be caught here: npos + 1 wraps to 0, and the whole name would be
    // returned as the alias too.
    if (alias != nullptr)
        *alias = FromBytes(bar == std::string::npos ? std::string() : trimmed(t.substr(bar + 1)));
    return KVNOERROR;
}

// Appends the converted name to what *result already holds, so a caller that wants only the name
// passes an empty string.
KVSTATUS KVAgentBody::EncloseNameInParens(const KVString &name, KVString *result, int enclose) {
    if (result == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (name.IsNull() || name.GetByteCount() == 0)
        return KVReturnError(KVERR_NULL_STRING_PARAMETER);
    std::string n = Bytes(name);
    const bool opens = n.front() == '(', closes = n.back() == ')';
    // Only a name with both parentheses or with neither is changed. "Daily" becomes "(Daily)", and
    // "(Daily)" is not wrapped a second time; a name with just one, such as "(Daily", is passed on
    // as it is.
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

// The flag's value is itself the letter looked for, and case counts. A null string has no flags
// set.
int KVAgentBody::AgentFlagIsSet(const KVString &letters, KVAGENTFLAGS flag) {
    return !letters.IsNull() && Bytes(letters).find(static_cast<char>(flag)) != std::string::npos;
}

// Setting adds the letter only when it is absent, clearing removes every occurrence. The work is
// done on a copy of the letters, so result may point to the same string as the input.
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

KVSTATUS KVAgentBody::SetComment(const KVString &comment) {
    comment_ = comment;
    Touch();
    return KVNOERROR;
}

KVSTATUS KVAgentBody::SetIsEnabled(int on) {
    if (on)
        flags_ |= kEnabled;
    else
        flags_ &= ~kEnabled;
    // Marked with its own bit in state_ instead of through Touch(), as SetServerName does with
    // kMachineChanged. Code that asks whether the agent changed has to consider these bits as
    // well.
    state_ |= kEnabledChanged;
    return KVNOERROR;
}

KVSTATUS KVAgentBody::SetServerName(const KVString &name) {
    if (name.GetByteCount() > 255)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    machineName_ = name;
    state_ |= kMachineChanged;
    return KVNOERROR;
}

KVSTATUS KVAgentBody::SetInheritsFromTemplateName(const KVString &name) {
    inheritsFrom_ = name;
    Touch();
    return KVNOERROR;
}

// With a mask of several bits this is true as soon as one of them is set, while SetFlag sets or
// clears them all.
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
    // Works the schedule out from the stored trigger, interval type, interval and day instead of
    // keeping it as a field. Values that match no schedule are thrown as a KVSTATUS, not returned,
    // so a caller that answers a status has to catch, as SetHoursAndMinutes does.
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
            if (time2_ >= 1 && time2_ <= 7)
                return static_cast<KVAGENTSCHEDULE>(6 + time2_);
            throw KVERR_INVALID_PARAMETER;
        case 1:
            // Only the five listed intervals have a schedule of their own; another one, such as 45
            // minutes, is SEVERAL_TIMES_A_DAY and is told apart by interval_ alone.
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

KVSTATUS KVAgentBody::SetAgentSchedule(KVAGENTSCHEDULE schedule) {
    // PASTED is the last row of kSchedules, so this test also keeps the index below within the
    // table.
    if (schedule > KVAGENTSCHEDULE_PASTED)
        return KVERR_INVALID_PARAMETER;
    Touch();
    // Choosing the schedule the agent already has leaves its hours and dates alone: a daily agent
    // moved to start at 5:00 keeps that hour. A different schedule overwrites them from the table,
    // so hours, day, dates and documents option have to be set after the schedule, not before.
    if (GetAgentSchedule() == schedule)
        return KVNOERROR;
    const ScheduleRow &row = kSchedules[schedule];
    trigger_ = row.trigger;
    searchType_ = row.search;
    intervalType_ = row.intervalType;
    // The table has no interval for this schedule. The present one stays until SetHoursAndMinutes
    // stores its own after this call.
    if (schedule != KVAGENTSCHEDULE_SEVERAL_TIMES_A_DAY)
        interval_ = row.interval;
    time1_ = row.time1;
    time2_ = row.time2;
    TimeConstant(0, &startDate_);
    TimeConstant(0, &endDate_);
    // Only these three bits are replaced, the agent's other flags stay. kHidden must follow the
    // row, since GetAgentSchedule tells the two manual schedules, both trigger 4, apart by it.
    flags_ = row.hidden ? flags_ | kHidden : flags_ & ~kHidden;
    flags_ = row.background ? flags_ | kBackground : flags_ & ~kBackground;
    flags_ = row.pasted ? flags_ | kPasteTriggered : flags_ & ~kPasteTriggered;
    return KVNOERROR;
}

KVAGENTDOCUMENTSOPTION KVAgentBody::GetAgentDocumentsOption() const {
    return static_cast<KVAGENTDOCUMENTSOPTION>(searchType_);
}

KVSTATUS KVAgentBody::SetAgentDocumentsOption(KVAGENTDOCUMENTSOPTION option) {
    // SetAgentSchedule overwrites this choice with the row's search value when the schedule
    // changes, so the option is to be set after the schedule.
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

KVSTATUS KVAgentBody::GetHoursAndMinutes(unsigned long *hours, unsigned long *minutes) const {
    if (hours == nullptr || minutes == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // Relies on the schedules that run at an interval being the first ones of the enumeration, up
    // to EVERY_8_HOURS. Only for those is interval_ a number of minutes; 90 gives 1 hour and 30
    // minutes.
    if (GetAgentSchedule() > KVAGENTSCHEDULE_EVERY_8_HOURS)
        return KVReturnError(KVERR_UNANTICIPATED_FUNCTION_CALLED);
    *hours = interval_ / 60;
    *minutes = interval_ % 60;
    return KVNOERROR;
}

// Hours and minutes are tested singly before they are multiplied, so the sum cannot wrap even
// where unsigned long has 32 bits. The longest interval is 65535 minutes, or 1092 hours and 15
// minutes.
KVSTATUS KVAgentBody::SetHoursAndMinutes(unsigned long hours, unsigned long minutes) {
    // The interval is stored in 16 bits: a longer one would be saved as
    // another schedule, so it is refused here.
    if (hours > 0xFFFF || minutes > 0xFFFF || hours * 60 + minutes > 0xFFFF)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    const unsigned long total = hours * 60 + minutes;
    Touch();
    KVAGENTSCHEDULE schedule = KVAGENTSCHEDULE_SEVERAL_TIMES_A_DAY;
    // A total that has a schedule of its own takes it, so that GetAgentSchedule gives the same
    // answer afterwards. Only the sum matters: 2 hours and 0 minutes or 1 hour and 60 minutes both
    // give EVERY_2_HOURS.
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
    // SetAgentSchedule asks for the present schedule, which throws when the stored fields match
    // none; the throw is turned into this method's status.
    try {
        status = SetAgentSchedule(schedule);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    // Has to come after SetAgentSchedule, which leaves interval_ untouched for this schedule. For
    // the named intervals the table row has already stored the value.
    if (schedule == KVAGENTSCHEDULE_SEVERAL_TIMES_A_DAY)
        interval_ = static_cast<uint32_t>(total);
    return status != KVNOERROR ? KVReturnError(status) : KVNOERROR;
}

// Rounds down to the full hour: 8280000 gives 23. An hour of 24 is accepted because 8640000, the
// end of the day, is a stored value of the interval schedules.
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

// time2_ is the end hour only for schedules that run within hours of the day. A weekly or monthly
// agent keeps its weekday or day of the month in the same field, so calling this on one replaces
// the day with a tick count.
KVSTATUS KVAgentBody::SetEndHour(unsigned long hour) {
    if (hour > 24)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    time2_ = static_cast<uint32_t>(hour * kTicksPerHour);
    Touch();
    return KVNOERROR;
}

// Reads the field that SetEndHour writes, so the answer is a day only for a monthly agent. An end
// hour of 1 or later is a tick count far above 31 and is thrown as out of range; 0 passes.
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

KVSTATUS KVAgentBody::SetStartDate(const KVDatetime &date) {
    const TIMEDATE *t = date.GetTIMEDATE();
    // A date without a TIMEDATE behind it stores zeros, so a null date clears the earlier one.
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

KVSTATUS KVAgentBody::GetFormula(KVFormula *formula, KVAGENTFORMULATYPE *type) const {
    if (formula == nullptr || type == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    // The agent holds one action of one kind. Each getter answers only for its own kind and leaves
    // the output as it was otherwise.
    if (action_.ActionType != KVACTIONTYPE_FORMULA)
        return KVReturnError(KVERR_INVALID_AGENT_TYPE);
    *formula = action_.Formula;
    *type = action_.FormulaType;
    return KVNOERROR;
}

KVSTATUS KVAgentBody::SetFormula(const KVFormula &formula, KVAGENTFORMULATYPE type) {
    // The old action goes first, so that no code of another kind stays beside the new formula. The
    // kind is set after the clearing; the other setters keep the same order.
    ClearAgentAction();
    action_.Formula = formula;
    action_.FormulaType = type;
    action_.ActionType = KVACTIONTYPE_FORMULA;
    Touch();
    return KVNOERROR;
}

KVSTATUS KVAgentBody::GetOrielScript(KVOrielScript *script) const {
    if (script == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (action_.ActionType != KVACTIONTYPE_ORIELSCRIPT)
        return KVReturnError(KVERR_INVALID_AGENT_TYPE);
    *script = action_.OrielScript;
    return KVNOERROR;
}

KVSTATUS KVAgentBody::SetOrielScript(const KVOrielScript &script) {
    ClearAgentAction();
    action_.OrielScript = script;
    action_.ActionType = KVACTIONTYPE_ORIELSCRIPT;
    Touch();
    return KVNOERROR;
}

KVSTATUS KVAgentBody::GetJavaCode(KVAgentJava *java) const {
    if (java == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (action_.ActionType != KVACTIONTYPE_JAVA)
        return KVReturnError(KVERR_INVALID_AGENT_TYPE);
    *java = action_.JavaCode;
    // Bound to this agent, whose note holds the code files.
    java->SetNoteBody(const_cast<KVAgentBody *>(this));
    return KVNOERROR;
}

// Checks the set, brings its files into this agent's note when they are in another, then keeps it
// as the action. A failure returns before KeepJavaCode, so action_ is not replaced by a set that
// could not be taken over.
KVSTATUS KVAgentBody::CreateJavaCode(const KVAgentJava &java, KVAgentJava *result) {
    if (java.GetBaseClassName().GetByteCount() == 0)
        return KVReturnError(KVERR_JAVA_CODE_IS_MISSING);
    std::string check;
    // A trial run whose output is dropped: a set that cannot be written is refused here, before
    // files are deleted or copied.
    const KVSTATUS status = java.Write(&check);
    if (status != KVNOERROR)
        return KVReturnError(status);
    KVAgentJava bound = java;
    bound.SetNoteBody(this);
    // A set bound to no note, or to this agent already, has no files to bring over.
    if (java.GetNoteBody() != nullptr && java.GetNoteBody() != this) {
        // The code files come along from the note the set is bound to; the
        // files of the Java code the agent had go first.
        if (!IsOpen())
            return KVReturnError(KVERR_NOTE_CLOSED);
        KVSTATUS status = KVNOERROR;
        if (action_.ActionType == KVACTIONTYPE_JAVA) {
            // The agent's set is kept without a note, so a copy is bound to this agent before its
            // files can be deleted.
            KVAgentJava old = action_.JavaCode;
            old.SetNoteBody(this);
            status = old.DeleteFiles();
        }
        if (status == KVNOERROR)
            status = bound.CopyFilesFrom(java);
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    // The agent keeps the set unbound: it is the note of the set.
    KeepJavaCode(java);
    if (result)
        *result = bound;
    return KVNOERROR;
}

// Also drops the note of the stored copy. GetJavaCode binds each set it hands out to this agent
// again.
void KVAgentBody::KeepJavaCode(const KVAgentJava &java) {
    ClearAgentAction();
    action_.JavaCode = java;
    action_.JavaCode.SetNoteBody(nullptr);
    action_.ActionType = KVACTIONTYPE_JAVA;
    Touch();
}

KVSTATUS KVAgentBody::GetSimpleActionRecords(std::string *records) const {
    if (records == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    if (action_.ActionType != KVACTIONTYPE_SIMPLEACTIONS)
        return KVReturnError(KVERR_INVALID_AGENT_TYPE);
    *records = action_.SimpleActions;
    return KVNOERROR;
}

// The records are kept without an action header; WriteAction and GetSimpleActions put one in
// front. An empty string is accepted and makes an agent of simple actions that has none yet.
KVSTATUS KVAgentBody::SetSimpleActionRecords(const std::string &records) {
    if (records.size() > 0xFFF0)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    ClearAgentAction();
    action_.SimpleActions = records;
    action_.ActionType = KVACTIONTYPE_SIMPLEACTIONS;
    Touch();
    return KVNOERROR;
}

KVSTATUS KVAgentBody::GetSimpleActions(KVSimpleActions *actions) const {
    if (actions == nullptr)
        return KVReturnError(KVERR_INVALID_PARAMETER);
    if (action_.ActionType != KVACTIONTYPE_SIMPLEACTIONS)
        return KVReturnError(KVERR_INVALID_AGENT_TYPE);
    // The agent's records are stored bare, so the header is put back to give the parser a stream
    // in stored form.
    std::string stream = kvaction::ActionHeader() + action_.SimpleActions;
    KVSimpleActions fresh;
    KVSTATUS status;
    try {
        status = fresh.ParseSimpleActions(stream.data(), static_cast<uint32_t>(stream.size()));
    } catch (KVSTATUS thrown) {
        return KVReturnError(thrown);
    }
    // Only errors end the call; after a warning the list is still handed out and KVNOERROR
    // returned.
    if (KVIsError(status))
        return status;
    // Shared, not copied: the list was made for the caller alone.
    static_cast<KVSmartPtr &>(*actions) = fresh;
    return KVNOERROR;
}

// A null list is no error: it leaves records empty, and the agent becomes one of simple actions
// without an action.
KVSTATUS KVAgentBody::SetSimpleActions(const KVSimpleActions &actions) {
    std::string records;
    if (!actions.IsNull()) {
        try {
            const uint32_t size = actions.GetSize();
            // Words give the buffer the even alignment of the records, and the added one covers an
            // odd size: 7 bytes need 4 words, where 7 / 2 alone gives 3.
            std::vector<uint16_t> words(size / 2 + 1);
            void *end = nullptr;
            if (KVSTATUS status = actions.Update(words.data(), &end))
                return KVReturnError(status);
            const char *start = reinterpret_cast<const char *>(words.data());
            const size_t written = static_cast<const char *>(end) - start;
            // The list's own header may be longer than the agent's; only the
            // records after it are kept, behind the agent's header.
            ODS_ACTIONHEADER_REC header{};
            void *p = words.data();
            if (written < ODSLength(ODS_ACTIONHEADER))
                return KVReturnError(KVERR_OBJECT_CORRUPTED);
            ODSReadMemory(&p, ODS_ACTIONHEADER, &header, 1);
            // The records start at an even offset, so an odd header length is rounded up, 5 to 6
            // for example.
            const size_t skip = (header.Header.Length + 1u) & ~size_t(1);
            // skip must not exceed written, or the unsigned difference below would wrap to a huge
            // length.
            if (written > size || skip > written)
                return KVReturnError(KVERR_OBJECT_CORRUPTED);
            records.assign(start + skip, written - skip);
        } catch (KVSTATUS thrown) {
            return KVReturnError(thrown);
        }
    }
    return SetSimpleActionRecords(records);
}

// Builds all contents first and writes the items only at the end, so an action that is too long or
// has no kind is refused before any item is touched. The action goes to $AssistAction, script
// object code to $AssistAction_Ex, and the kind to $AssistType, from which ReadAction tells how to
// read the rest.
KVSTATUS KVAgentBody::WriteAction() {
    std::string action = kvaction::ActionHeader();
    std::string extra;
    bool writeExtra = true;
    // Stays -1 for an empty list of simple actions. ReadAction sees its low word, 0xFFFF, which is
    // none of the code kinds, and takes the action as simple actions again.
    double type = -1;
    switch (action_.ActionType) {
    case KVACTIONTYPE_FORMULA: {
        ODS_ACTIONFORMULA_REC rec{};
        rec.Header.Signature = SIG_ACTION_FORMULA;
        rec.Flags = action_.FormulaType == KVAGENTFORMULATYPE_NEW_COPY ? ACTION_FORMULA_NEWCOPY
                    : action_.FormulaType == KVAGENTFORMULATYPE_SELECT ? ACTION_FORMULA_SELECT
                                                                       : 0;
        const uint32_t length = action_.Formula.IsNull() ? 0 : action_.Formula.GetCodeLength();
        // The record's 16-bit length covers the fixed part and the code together, so the test
        // leaves room for the fixed part before both are narrowed to WORD.
        if (length > 0xFFFFu - ODSLength(ODS_ACTIONFORMULA))
            return KVERR_PARAMETER_OUT_OF_RANGE;
        rec.FormulaLength = static_cast<WORD>(length);
        rec.Header.Length = static_cast<WORD>(ODSLength(ODS_ACTIONFORMULA) + length);
        const size_t at = action.size();
        action.resize(at + ODSLength(ODS_ACTIONFORMULA));
        // The address is taken after the resize, which may move the string's memory. The script
        // records below do the same.
        void *p = &action[at];
        ODSWriteMemory(&p, ODS_ACTIONFORMULA, &rec, 1);
        if (length)
            action.append(action_.Formula.GetCode(), length);
        writeExtra = false; // an older object-code item stays as it is
        type = SIG_ACTION_FORMULA;
        break;
    }
    case KVACTIONTYPE_ORIELSCRIPT: {
        const std::string source =
            action_.OrielScript.IsNull() ? std::string() : Bytes(action_.OrielScript.GetSource());
        const uint32_t codeLength =
            action_.OrielScript.IsNull() ? 0 : action_.OrielScript.GetObjectCodeLength();
        if (source.size() + 1 > 0xFFF0 || codeLength > 0xFFF0)
            return KVERR_PARAMETER_OUT_OF_RANGE;
        ODS_ACTIONSCRIPT_REC rec{};
        rec.Header.Signature = SIG_ACTION_SCRIPT;
        // The length counts the terminating zero: "abc" is stored as 4 bytes. An empty source is
        // stored as length 0 without a zero.
        rec.DataLength = source.empty() ? 0 : static_cast<DWORD>(source.size() + 1);
        rec.Header.Length = static_cast<WORD>(ODSLength(ODS_ACTIONSCRIPT) + rec.DataLength);
        size_t at = action.size();
        action.resize(at + ODSLength(ODS_ACTIONSCRIPT));
        void *p = &action[at];
        ODSWriteMemory(&p, ODS_ACTIONSCRIPT, &rec, 1);
        if (!source.empty())
            action.append(source).push_back('\0');
        // The same record is used again, now with the length of the object code. It is written
        // even when there is none, so that object code of an earlier script does not stay beside
        // the new source.
        extra = kvaction::ActionHeader();
        rec.DataLength = codeLength;
        rec.Header.Length = static_cast<WORD>(ODSLength(ODS_ACTIONSCRIPT) + codeLength);
        at = extra.size();
        extra.resize(at + ODSLength(ODS_ACTIONSCRIPT));
        p = &extra[at];
        ODSWriteMemory(&p, ODS_ACTIONSCRIPT, &rec, 1);
        if (codeLength)
            extra.append(action_.OrielScript.GetObjectCode(), codeLength);
        type = SIG_ACTION_SCRIPT;
        break;
    }
    case KVACTIONTYPE_SIMPLEACTIONS: {
        action += action_.SimpleActions;
        extra = kvaction::ActionHeader();
        // The kind of a list is the signature of its first record, low byte first. A high byte of
        // 0xFF belongs to the signature; any other is the length of a short record and is left
        // out. Bytes 81 FF (hex) give 0xFF81, bytes 81 0C give 0x81.
        if (action_.SimpleActions.size() >= 2) {
            const BYTE low = static_cast<BYTE>(action_.SimpleActions[0]);
            const BYTE high = static_cast<BYTE>(action_.SimpleActions[1]);
            type = high == 0xFF ? static_cast<double>(0xFF00 | low) : static_cast<double>(low);
        }
        break;
    }
    case KVACTIONTYPE_JAVA: {
        std::string java;
        const KVSTATUS status = action_.JavaCode.Write(&java);
        if (status != KVNOERROR)
            return status;
        action += java;
        type = SIG_ACTION_JAVA;
        break;
    }
    default:
        return KVERR_OBJECT_CORRUPTED;
    }
    KVSTATUS status = WriteItem("$AssistAction", kDataTypeAssistAction, action, KVITEMFLAG_SIGN);
    if (status == KVNOERROR && writeExtra)
        status = WriteItem("$AssistAction_Ex", kDataTypeObjectCode, extra, KVITEMFLAG_SIGN);
    // The value is a number list: a count of 1, a range count of 0, then the number itself. The
    // explicit 4 is needed because the literal contains zeros, and a string made without it would
    // end after the first byte.
    if (status == KVNOERROR)
        status = WriteItem("$AssistType", DATATYPE_NUMBER_RANGE,
                           std::string("\1\0\0\0", 4) +
                               std::string(reinterpret_cast<const char *>(&type), sizeof type),
                           KVITEMFLAG_SUMMARY | KVITEMFLAG_SIGN);
    return status;
}

// The order of checks matters: each length is tested before the part it covers is read, and each
// subtraction follows a test that its result is not negative. The kind is set before the contents
// are read, so it is already in place when damage is reported.
KVSTATUS KVAgentBody::ReadAction() {
    ClearAgentAction();
    const int32_t stored = VDBItemGetLong(GetNoteHandle(), "$AssistType", 0);
    const uint16_t kind = static_cast<uint16_t>(stored & 0xFFFF);
    uint16_t type = 0;
    std::string action;
    // The result is not tested: a note without the item leaves action empty, which counts as
    // header only. The agent then has its kind but no code.
    ReadItem("$AssistAction", &type, &action);
    const size_t header = ODSLength(ODS_ACTIONHEADER);
    const bool headerOnly = action.size() <= header;
    if (!action.empty() && action.size() < header)
        return KVERR_OBJECT_CORRUPTED;
    if (kind == SIG_ACTION_FORMULA || kind == SIG_ACTION_FORMULAONLY) {
        action_.ActionType = KVACTIONTYPE_FORMULA;
        if (headerOnly)
            return KVNOERROR;
        ODS_ACTIONFORMULA_REC rec{};
        if (action.size() - header < ODSLength(ODS_ACTIONFORMULA))
            return KVERR_OBJECT_CORRUPTED;
        void *p = &action[header];
        ODSReadMemory(&p, ODS_ACTIONFORMULA, &rec, 1);
        const size_t code = header + ODSLength(ODS_ACTIONFORMULA);
        if (rec.FormulaLength > action.size() - code)
            return KVERR_OBJECT_CORRUPTED;
        // The reverse of WriteAction: a record with neither flag is MODIFY, and NEWCOPY wins if
        // both are set.
        action_.FormulaType = (rec.Flags & ACTION_FORMULA_NEWCOPY)  ? KVAGENTFORMULATYPE_NEW_COPY
                              : (rec.Flags & ACTION_FORMULA_SELECT) ? KVAGENTFORMULATYPE_SELECT
                                                                    : KVAGENTFORMULATYPE_MODIFY;
        if (rec.FormulaLength)
            action_.Formula = KVFormula(action.data() + code, rec.FormulaLength, 0);
        return KVNOERROR;
    }
    if (kind == SIG_ACTION_SCRIPT) {
        action_.ActionType = KVACTIONTYPE_ORIELSCRIPT;
        if (headerOnly)
            return KVNOERROR;
        ODS_ACTIONSCRIPT_REC rec{};
        if (action.size() - header < ODSLength(ODS_ACTIONSCRIPT))
            return KVERR_OBJECT_CORRUPTED;
        void *p = &action[header];
        ODSReadMemory(&p, ODS_ACTIONSCRIPT, &rec, 1);
        const size_t start = header + ODSLength(ODS_ACTIONSCRIPT);
        // The length is tested against what is left before anything is
        // added to it, so a stored length near 4 GB cannot wrap.
        if (rec.DataLength > action.size() - start)
            return KVERR_OBJECT_CORRUPTED;
        std::string source(action.data() + start, rec.DataLength);
        // Cuts the source at the terminating zero that WriteAction stores with it.
        const size_t nul = source.find('\0');
        if (nul != std::string::npos)
            source.resize(nul);
        KVOrielScript script;
        script.SetSource(
            KVString(reinterpret_cast<const int *>(source.data()), static_cast<uint32_t>(source.size())));
        std::string extra;
        // Object code is optional: without the item, or with one too short for a script record,
        // the script has its source only. A record that claims more code than the item holds is
        // damage.
        if (ReadItem("$AssistAction_Ex", &type, &extra) &&
            extra.size() >= header + ODSLength(ODS_ACTIONSCRIPT)) {
            p = &extra[header];
            ODSReadMemory(&p, ODS_ACTIONSCRIPT, &rec, 1);
            const size_t codeStart = header + ODSLength(ODS_ACTIONSCRIPT);
            if (rec.DataLength > extra.size() - codeStart)
                return KVERR_OBJECT_CORRUPTED;
            if (rec.DataLength)
                script.SetObjectCode(extra.data() + codeStart, rec.DataLength);
        }
        action_.OrielScript = script;
        return KVNOERROR;
    }
    if (kind == SIG_ACTION_JAVA) {
        action_.ActionType = KVACTIONTYPE_JAVA;
        if (headerOnly)
            return KVNOERROR;
        return action_.JavaCode.Read(action.data() + header, static_cast<uint32_t>(action.size() - header));
    }
    // Everything that is not one of the code kinds ends here, including a note without
    // $AssistType, whose kind reads as 0.
    action_.ActionType = KVACTIONTYPE_SIMPLEACTIONS;
    if (!headerOnly)
        action_.SimpleActions = action.substr(header);
    return KVNOERROR;
}
