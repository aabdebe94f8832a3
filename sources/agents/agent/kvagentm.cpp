// Old-style macros: agent notes of the oldest form, without "$AssistInfo",
// that keep their kind, documents, schedule and operation in one-digit text
// items and their formula in "$Formula". They are read into the same body
// as newer agents, and written back in their own form for as long as what
// the body holds fits it.
#include <cctype>
#include <cstring>

#include "folio/agent.h"
#include "folio/names.h"
#include "folio/os.h"
#include "folio/vdb.h"
#include "kvapi/agents/agent/kvagent.h"
#include "kvapi/design/internal/kvletters.h"

namespace {

constexpr uint16_t kMacroNoteClass = 0x0200;
constexpr uint16_t kDefaultBit = 0x8000;
constexpr uint16_t kDigitFlags = 0x0004;
// Times of day are held in hundredths of a second since midnight: 3600 seconds times 100 is 360000
// for one hour, so 23:00 is 23 * 360000 = 8280000.
constexpr uint32_t kHundredthsPerHour = 360000;
constexpr uint32_t kHourly[] = {60, 0, 8640000}; // interval, start, end (24:00)
constexpr uint32_t kDailyEnd = 8280000;          // 23:00
constexpr WORD kTypeNotFoundForClass = 0x404;    // "$Type" lookup answer that means "ask the class"

// The configured hour or day, or the stand-in for one out of range.
uint32_t Setting(const char *name, uint32_t low, uint32_t high, uint32_t otherwise) {
    const int32_t value = OSGetEnvironmentLong(name);
    return value >= static_cast<int32_t>(low) && value <= static_cast<int32_t>(high)
               ? static_cast<uint32_t>(value)
               : otherwise;
}
uint32_t DailyHour() {
    return Setting("DailyMacrosHour", 1, 23, 1);
}
uint32_t WeeklyHour() {
    return Setting("WeeklyMacrosHour", 1, 23, 2);
}
uint32_t WeeklyDay() {
    return Setting("WeeklyMacrosDay", 1, 7, 1);
}

// The length is passed explicitly, so the result does not depend on a terminating NUL.
std::string Bytes(const KVString &s) {
    return std::string(s.GetBuf(), s.GetByteCount());
}

// A saved search's own formula without the selection its reader appends.
std::string WithoutSelectAll(std::string text) {
    // With "x := 1;SELECT @All" the search phrase goes first, leaving "x := 1;", and the loop
    // below then trims the semicolon to give "x := 1". A formula that held nothing but the
    // selection comes back empty, which the caller has to check for.
    static const std::string kSelectAll = "SELECT @All";
    for (size_t at = text.find(kSelectAll); at != std::string::npos; at = text.find(kSelectAll, at))
        text.erase(at, kSelectAll.size());
    while (!text.empty() && (text.back() == ';' || std::isspace(static_cast<unsigned char>(text.back()))))
        text.pop_back();
    return text;
}

bool AllZero(const TIMEDATE &t) {
    static const TIMEDATE zero = {};
    return std::memcmp(&t, &zero, sizeof t) == 0;
}

} // namespace

// Returns the digit's value, or -1 when the item is missing, is not text or is not exactly one
// character long. A character below '0' also gives a negative number, and one above '9' a number
// over 9, so callers must check the range before using the result as an index.
int KVAgentBody::ReadDigit(const char *name, STATUS *lookup) const {
    WORD type = 0;
    BLOCKID value{};
    DWORD length = 0;
    const STATUS status = VDBItemInfo(GetNoteHandle(), name, static_cast<WORD>(std::strlen(name)), nullptr,
                                      &type, &value, &length);
    // The raw status is handed out before the shape checks, so that a caller can tell a failed
    // lookup from an item that exists but is ill-shaped; both return -1.
    if (lookup != nullptr)
        *lookup = status;
    // The length counts the two-byte type word in front of the text, so 3 means one character. The
    // same word is skipped by the + 2 below.
    if (status != NOERROR || type != DATATYPE_TEXT || length != 3)
        return -1;
    const char *p = static_cast<const char *>(OSLockObject(value.pool));
    if (p == nullptr)
        return -1;
    const int digit = static_cast<signed char>(p[value.block + 2]) - '0';
    OSUnlockObject(value.pool);
    return digit;
}

// Fills the body from the old items. The defaults set first (enabled, trigger 4, search type 0)
// stand unless "$Type" says otherwise, and search type 0 serves as the mark that "$Scan" must
// still be consulted. kInitialized is set only at the very end, so a load that returns early is
// not taken for a complete one.
KVSTATUS KVAgentBody::LoadV3() {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    if (state_ & kInitialized)
        return KVReturnError(KVERR_AGENT_ALREADY_INITIALIZED);
    state_ &= ~kAgentFormat;
    flags_ |= kEnabled | kR3Macro;
    trigger_ = 4;
    searchType_ = 0;
    uint16_t type = 0;
    std::string value;
    if (!ReadItem("$Flags", &type, &value))
        return KVWARN_NOT_FOUND;
    const std::string design = Bytes(ReadText("$Flags"));
    const bool searchMacro = design.find('M') != std::string::npos;
    // The query and highlighting are read here, while the search's own formula waits until after
    // "$Formula" has been read, because the later formula replaces the earlier one.
    if (searchMacro)
        if (KVSTATUS status = LoadV3SearchMacro())
            return status;

    uint16_t noteClass = 0;
    VDBNoteGetInfo(GetNoteHandle(), NOTE_INFO_CLASS, &noteClass);
    STATUS lookup = NOERROR;
    const int kind = ReadDigit("$Type", &lookup);
    // The mask drops the top two bits of the status before comparing. Only this one answer lets
    // the note class decide; if "$Type" exists but holds 0 or something unreadable, trigger 4
    // stays.
    if (lookup != NOERROR && (lookup & 0x3FFF) == kTypeNotFoundForClass) {
        if (noteClass & kDefaultBit) {
            trigger_ = 2;
            flags_ |= kInfoFlag08;
        }
    } else if (kind == 1) {
        trigger_ = 1;
        searchType_ = 3;
    } else if (kind == 2) {
        trigger_ = 2;
        if (noteClass & kDefaultBit)
            flags_ |= kInfoFlag08;
    } else if (kind == 3) {
        searchType_ = 8;
    }
    // Reached only for a manual macro whose kind did not fix the documents already; kind 3 has set
    // search type 8 and skips this. The digit indexes the table, so "2" gives search type 5, and a
    // missing or out-of-range digit gives 1. SyncR3Macro holds the reverse mapping, and the two
    // must change together.
    if (trigger_ == 4 && searchType_ == 0) {
        static const uint32_t kScan[] = {1, 6, 5, 4, 1, 3};
        const int scan = ReadDigit("$Scan", nullptr);
        searchType_ = scan >= 0 && scan < 6 ? kScan[scan] : 1;
    }
    // The note stores just a period digit; the hours and the weekday come from the settings at the
    // time of reading. For digit 2 with no valid settings, time1_ becomes 2 * 360000 = 720000 and
    // time2_ becomes day 1.
    if (trigger_ == 1) {
        int period = ReadDigit("$Period", nullptr);
        if (period < 0)
            period = 3; // missing or ill-shaped: never
        if (period <= 3)
            flags_ &= ~kNoWeekends;
        switch (period) {
        case 0:
            intervalType_ = 1;
            interval_ = kHourly[0];
            time1_ = kHourly[1];
            time2_ = kHourly[2];
            break;
        case 1:
            intervalType_ = 2;
            interval_ = 1;
            time1_ = DailyHour() * kHundredthsPerHour;
            time2_ = kDailyEnd;
            break;
        case 2:
            intervalType_ = 3;
            interval_ = 1;
            time1_ = WeeklyHour() * kHundredthsPerHour;
            time2_ = WeeklyDay();
            break;
        case 3:
            intervalType_ = interval_ = time1_ = time2_ = 0;
            flags_ &= ~kEnabled;
            break;
        default:
            break;
        }
        GetMachineName(&machineName_);
    }
    flags_ &= ~kNewCopy;
    // Digit 1 means a selecting formula and 2 one that works on new copies. Any other result,
    // including -1 for a missing item, falls through to a modifying formula.
    const int operation = ReadDigit("$Operation", nullptr);
    if (operation == 2)
        flags_ |= kNewCopy;
    if (KVSTATUS status = AddV3Formula("$Formula", operation == 1, operation == 2, 0))
        return status;
    // A saved search's own formula, when it has one, takes the place of
    // "$Formula" as a formula that changes each document.
    if (searchMacro)
        if (KVSTATUS status = AddV3Formula("$Formula2", 0, 0, 1))
            return status;
    if (design.find('P') != std::string::npos)
        flags_ |= kPreserveDesign;
    state_ |= kInitialized;
    return KVNOERROR;
}

// Reads the parts that only a saved search has: its query, kept as a single plain-text search, and
// the highlight switch. An absent or empty query is no error and leaves searches_ as it was.
KVSTATUS KVAgentBody::LoadV3SearchMacro() {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    WORD type = 0;
    DWORD length = 0;
    if (VDBItemInfo(GetNoteHandle(), "$Query", 6, nullptr, &type, nullptr, &length) == NOERROR &&
        (type == DATATYPE_TEXT || type == DATATYPE_TEXT_LIST)) {
        // The size is a 16-bit number: longer queries are cut at 65405
        // bytes (the buffer's length counts the NUL the text ends with).
        const size_t size = length + 1 > 65406 ? 65406 : length + 1;
        std::string buffer(size, '\0');
        const WORD got = VDBItemGetText(GetNoteHandle(), "$Query", &buffer[0], static_cast<WORD>(size));
        if (got != 0) {
            KVSearches list;
            if (KVSTATUS status = list.Append(KVSearchByPlainText(KVString(buffer.substr(0, got).c_str()))))
                return KVReturnError(status);
            searches_ = list;
        }
    }
    char highlight[256] = "";
    VDBItemGetText(GetNoteHandle(), "$Highlight", highlight, sizeof highlight);
    if (highlight[0] == '1')
        flags_ |= kStoreHighlights;
    else
        flags_ &= ~kStoreHighlights;
    // Set even when no query was found. UsesR4Features and SyncR3Macro rely on this bit to tell a
    // search that came from the old form from one that was put into the body some other way.
    state_ |= kR3SearchLoaded;
    return KVNOERROR;
}

// Makes the named item the body's action. A missing item, one of another type or an empty one
// counts as success and leaves action_ alone, which is why a saved search without "$Formula2"
// keeps what "$Formula" gave. If both isSelect and isNewCopy are set, isSelect wins.
KVSTATUS KVAgentBody::AddV3Formula(const char *itemName, int isSelect, int isNewCopy, int appendSelectAll) {
    if (!IsOpen())
        return KVReturnError(KVERR_NOTE_CLOSED);
    uint16_t type = 0;
    std::string code;
    if (!ReadItem(itemName, &type, &code) || type != DATATYPE_FORMULA || code.empty())
        return KVNOERROR;
    KVFormula formula(code.data(), static_cast<uint32_t>(code.size()), 0);
    // The addition is made on the formula's text, which is then set again as a whole: "x := 1"
    // becomes "x := 1;SELECT @All". SyncR3Macro takes the phrase off again before it writes
    // "$Formula2".
    if (appendSelectAll) {
        const std::string text = Bytes(formula.GetText()) + ";SELECT @All";
        if (KVSTATUS status = formula.SetText(KVString(text.c_str())))
            return KVReturnError(status);
    }
    action_.Formula = formula;
    action_.ActionType = KVACTIONTYPE_FORMULA;
    action_.FormulaType = isSelect    ? KVAGENTFORMULATYPE_SELECT
                          : isNewCopy ? KVAGENTFORMULATYPE_NEW_COPY
                                      : KVAGENTFORMULATYPE_MODIFY;
    return KVNOERROR;
}

// Changes state bits only and touches no item in the note. LoadV3 clears kAgentFormat, and this
// sets it again.
KVSTATUS KVAgentBody::ConvertR3MacroToAgent() {
    state_ |= kModified | kAgentFormat;
    return KVNOERROR;
}

// Returns 1 as soon as the body holds something the old items cannot express, and 0 when
// SyncR3Macro can store it all. The accepted values mirror what LoadV3 can produce, so a new value
// there needs a matching case here and in the writer.
int KVAgentBody::UsesR4Features() const {
    if (flags_ & (kPrivate | kShowSearch | kPublicAccess | kNoWeekends | kChooseServer))
        return 1;
    if (!(flags_ & kEnabled))
        return 1;
    bool plainText = false;
    // One plain-text query fits, provided it was loaded from an old saved search. Several queries,
    // another kind of search or a query from elsewhere do not.
    if (!searches_.IsNull() && searches_.GetCount() != 0) {
        if (searches_.GetCount() > 1 || !(state_ & kR3SearchLoaded) ||
            searches_[0].GetSearchType() != KVSEARCHTYPE_BY_PLAIN_TEXT)
            return 1;
        plainText = true;
    }
    if (action_.ActionType != KVACTIONTYPE_FORMULA)
        return 1;
    if (!AllZero(startDate_) || !AllZero(endDate_))
        return 1;
    switch (trigger_) {
    case 1:
        // LoadV3 gives every scheduled macro search type 3, so any other choice would be lost on
        // the next read.
        if (searchType_ != 3)
            return 1;
        switch (intervalType_) {
        case 0:
            return 0;
        case 1:
            // Schedules must match exactly what the period digit would be read as, since the digit
            // is all that is stored. The daily and weekly cases compare with the current settings:
            // a daily start of 360000 fits while the hour is 1, but no longer once DailyMacrosHour
            // is 3 and the expected start is 1080000.
            return !(interval_ == kHourly[0] && time1_ == kHourly[1] && time2_ == kHourly[2]);
        case 2:
            return !(interval_ == 1 && time1_ == DailyHour() * kHundredthsPerHour && time2_ == kDailyEnd);
        case 3:
            return !(interval_ == 1 && time1_ == WeeklyHour() * kHundredthsPerHour && time2_ == WeeklyDay());
        default:
            return 1;
        }
    case 2:
        // A query cannot be kept with trigger 2, because SyncR3Macro does not write such a macro
        // as a saved search.
        return plainText ? 1 : 0;
    case 4:
        return searchType_ == 1 || searchType_ == 3 || searchType_ == 4 || searchType_ == 5 ||
                       searchType_ == 6 || searchType_ == 8
                   ? 0
                   : 1;
    default:
        return 1;
    }
}

// Writes exactly one character, the only length ReadDigit accepts.
KVSTATUS KVAgentBody::WriteDigit(const char *name, char digit) {
    return WriteItem(name, DATATYPE_TEXT, std::string(1, digit), kDigitFlags);
}

// Writes the body back as old items, the reverse of LoadV3. Items are changed one after another
// and an error returns at once, without undoing the earlier writes. Values with no old equivalent
// are refused as corrupted, so UsesR4Features should have returned 0 beforehand.
KVSTATUS KVAgentBody::SyncR3Macro() {
    uint16_t noteClass = kMacroNoteClass;
    // Puts back the class bit from which LoadV3 derives kInfoFlag08: 0x0200 becomes 0x8200.
    if (trigger_ == 2 && (flags_ & kInfoFlag08))
        noteClass |= kDefaultBit;
    STATUS platform = VDBNoteSetInfo(GetNoteHandle(), NOTE_INFO_CLASS, &noteClass);
    if (platform != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(platform));
    char user[MAXUSERNAME + 1] = "";
    platform = SECKFMUserInfo(SECKFM_USERINFO_NAME, user, nullptr);
    if ((platform & 0x3FFF) != 0)
        return KVReturnError(KVMakeKVSTATUS(static_cast<STATUS>(platform & 0x3FFF)));
    KVSTATUS status = WriteText("$UpdatedBy", KVString(user), kDigitFlags);
    if (status != KVNOERROR)
        return KVReturnError(status);
    // The old form has no alias; a hidden manual macro is named in
    // parentheses.
    if (name_.GetByteCount() == 0)
        return KVReturnError(KVERR_AGENT_MUST_HAVE_NAME);
    KVString title("");
    if ((status = EncloseNameInParens(name_, &title, trigger_ == 4 && (flags_ & kHidden))))
        return KVReturnError(status);
    // The limit is on the finished title in bytes, so a 127-byte name that gains two parentheses
    // is refused.
    if (title.GetByteCount() > 128)
        return KVReturnError(KVERR_PARAMETER_OUT_OF_RANGE);
    // The chained assignments stop at the first failure and keep its status. An empty comment
    // deletes the item, so that an earlier comment does not linger in the note.
    if ((status = WriteText("$TITLE", title, KVITEMFLAG_SUMMARY | KVITEMFLAG_SIGN)) ||
        (status = comment_.GetByteCount()
                      ? WriteText("$Comment", comment_, KVITEMFLAG_SUMMARY | KVITEMFLAG_SIGN)
                      : DeleteNamed("$Comment")))
        return KVReturnError(status);
    // A saved search read as one is written back as one, so that its query
    // and highlighting are read again: the reader takes "$Query" only from
    // a note with letter M.
    bool searchMacro = false;
    if (!searches_.IsNull() && searches_.GetCount() != 0) {
        if (searches_.GetCount() != 1 || searches_[0].GetSearchType() != KVSEARCHTYPE_BY_PLAIN_TEXT)
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        searchMacro = (state_ & kR3SearchLoaded) != 0 && trigger_ != 2;
        const KVString text = KVSearchByPlainText(searches_[0]).GetSearchString();
        if ((status = WriteText("$SimpleQuery", text, KVITEMFLAG_SUMMARY | KVITEMFLAG_SIGN)) ||
            (status = WriteText("$Query", text, KVITEMFLAG_SUMMARY | KVITEMFLAG_SIGN)))
            return KVReturnError(status);
    }
    // Both are removed first because at most one is written below. A leftover "$Formula2" would
    // replace "$Formula" when a note with letter M is next read.
    if ((status = DeleteNamed("$Formula2")) || (status = DeleteNamed("$Formula")))
        return KVReturnError(status);
    if (action_.ActionType != KVACTIONTYPE_FORMULA)
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    // '0' stands for a modifying formula and also for having no formula at all; in the latter case
    // no formula item is written.
    char operation = '0';
    if (!action_.Formula.IsNull()) {
        switch (action_.FormulaType) {
        case KVAGENTFORMULATYPE_MODIFY:
            break;
        case KVAGENTFORMULATYPE_NEW_COPY:
            operation = '2';
            break;
        case KVAGENTFORMULATYPE_SELECT:
            operation = '1';
            break;
        default:
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        }
        const std::string code(action_.Formula.GetCode(), action_.Formula.GetCodeLength());
        if ((status = WriteItem("$FormulaAction", DATATYPE_FORMULA, code, KVITEMFLAG_SIGN)) ||
            (status = DeleteNamed("$FieldAction")))
            return KVReturnError(status);
        if (searchMacro) {
            // The reader appends the selection again.
            KVFormula own = action_.Formula;
            const std::string text = WithoutSelectAll(Bytes(own.GetText()));
            // An empty text is not set, so the formula then keeps the code it already had.
            if (!text.empty() && (status = own.SetText(KVString(text.c_str()))))
                return KVReturnError(status);
            status = WriteItem("$Formula2", DATATYPE_FORMULA, std::string(own.GetCode(), own.GetCodeLength()),
                               KVITEMFLAG_SIGN);
        } else {
            status = WriteItem("$Formula", DATATYPE_FORMULA, code, KVITEMFLAG_SIGN);
        }
        if (status != KVNOERROR)
            return KVReturnError(status);
    }
    if (searchMacro &&
        (status = (flags_ & kStoreHighlights) ? WriteDigit("$Highlight", '1') : DeleteNamed("$Highlight")))
        return KVReturnError(status);
    char kind;
    switch (trigger_) {
    case 1:
        kind = '1';
        break;
    case 2:
        kind = '2';
        break;
    case 4:
        // Search type 8 is told apart by its kind, not by its scan digit: it shares '3' with type
        // 4 below, and LoadV3 looks at "$Scan" only when the kind has not settled the search type.
        kind = searchType_ == 8 ? '3' : '0';
        break;
    default:
        return KVReturnError(KVERR_OBJECT_CORRUPTED);
    }
    // These are the digits for macros that do not run manually; LoadV3 does not read "$Scan" for
    // them. Manual ones get theirs from the switch, the reverse of kScan. Both 0 and 4 are read as
    // search type 1, so a note that held 4 is written back with 0.
    char scan = trigger_ == 1 ? '5' : '4';
    if (trigger_ == 4) {
        switch (searchType_) {
        case 1:
            scan = '0';
            break;
        case 3:
            scan = '5';
            break;
        case 6:
            scan = '1';
            break;
        case 5:
            scan = '2';
            break;
        case 4:
        case 8:
            scan = '3';
            break;
        default:
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        }
    }
    if ((status = WriteDigit("$Type", kind)) || (status = WriteDigit("$Operation", operation)) ||
        (status = WriteDigit("$Scan", scan)))
        return KVReturnError(status);
    if (trigger_ == 1) {
        if (intervalType_ > 3)
            return KVReturnError(KVERR_OBJECT_CORRUPTED);
        // Indexed by interval type, this undoes the switch in LoadV3: no schedule gives '3',
        // hourly '0', daily '1' and weekly '2'. The check above keeps larger values out of the
        // table.
        static const char kPeriod[] = {'3', '0', '1', '2'};
        if ((status = WriteDigit("$Period", kPeriod[intervalType_])))
            return KVReturnError(status);
    }
    uint16_t type = 0;
    std::string value;
    if (!ReadItem("$Flags", &type, &value))
        return KVWARN_NOT_FOUND;
    // The existing letters are edited, not rebuilt, so letters named in neither list below
    // survive. Those in the first list are added or removed to match the body, and those in the
    // second are removed in any case.
    std::string letters = Bytes(ReadText("$Flags"));
    const struct {
        char letter;
        bool on;
    } kept[] = {{'B', trigger_ == 1},
                {'E', trigger_ == 2},
                {'P', (flags_ & kPreserveDesign) != 0},
                {'M', searchMacro}};
    for (const auto &k : kept) {
        const size_t at = letters.find(k.letter);
        if (k.on && at == std::string::npos)
            letters.push_back(k.letter);
        else if (!k.on && at != std::string::npos)
            letters.erase(at, 1);
    }
    for (char gone : std::string("SfV34IqLJrwu")) {
        const size_t at = letters.find(gone);
        if (at != std::string::npos)
            letters.erase(at, 1);
    }
    if ((status = KVSaveDesignLetters(this, letters, nullptr)))
        return KVReturnError(status);
    // "$AssistInfo" in particular must go, since its absence is what marks a note as the old form.
    for (const char *name :
         {"$AssistInfo", "$AssistType", "$AssistQuery", "$AssistAction", "$AssistLastRun", "$AssistDocCount",
          "$AssistRunInfo", "$AssistAction_Ex", "$AssistFlags", "$AssistTrigger"})
        if ((status = DeleteNamed(name)))
            return KVReturnError(status);
    // Only a new body drops this item; for one that already existed it is left in the note.
    if ((state_ & kIsNew) && (status = DeleteNamed("$LeftToDo")))
        return KVReturnError(status);
    flags_ |= kR3Macro;
    return KVNOERROR;
}
