// Formula search of a database, its options, and the design-flag patterns
// that narrow a search by the letters of a note's "$Flags" item.
#include "kvapi/database/kvsrch.h"

#include <cstring>

#include "folio/idtable.h"
#include "folio/status.h"
#include "folio/time.h"
#include "folio/vdb.h"
#include "kvapi/foundation/formula.h"
#include "kvapi/database/kvdb.h"
#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvidtab.h"
#include "kvapi/notes/kvnote.h"
#include "kvapi/notes/kvnotea.h"

namespace {

KVString OmbcsText(const char *text, size_t length) {
    return KVString(reinterpret_cast<const int *>(text), static_cast<uint32_t>(length));
}

// Room for a "$Flags" value read from a summary: 32 bytes and the NUL.
constexpr WORD kFlagsRoom = 33;

// The state of one Search, handed to the platform as the callback parameter.
struct KVSearchContext {
    DHANDLE idTable;       // matches are inserted here
    const TIMEDATE *begin; // earliest modification time admitted
    const TIMEDATE *end;   // latest modification time admitted
    uint32_t maxNotes;     // 0 = no limit
    uint32_t count;        // notes inserted so far
    uint32_t noteType;     // the note type word searched for
    KVString any;
    KVString none;
    KVString all;
    KVSTATUS thrown; // a status thrown inside the callback; Search throws it again
};

bool IsDefaultDesignType(uint32_t noteType) {
    return noteType == KVNOTETYPE_DEFAULTFORM || noteType == KVNOTETYPE_DEFAULTVIEW;
}

// Whether one candidate passes the options; any failure is thrown.
bool Admit(KVSearchContext &ctx, const SEARCH_MATCH &match, const ITEM_TABLE *summary) {
    if (ctx.maxNotes != 0 && ctx.count >= ctx.maxNotes)
        return false;
    if (TimeDateCompare(&match.Modified, ctx.begin) == -1 || TimeDateCompare(&match.Modified, ctx.end) == 1)
        return false;
    if (summary == nullptr)
        return true;

    char buffer[kFlagsRoom];
    BOOL present = VDBGetSummaryValue(summary, "$Flags", buffer, kFlagsRoom);
    buffer[kFlagsRoom - 1] = '\0';
    KVString flags = present ? OmbcsText(buffer, std::strlen(buffer)) : KVString();
    if ((ctx.noteType >> 16) != 0 && !IsDefaultDesignType(ctx.noteType)) {
        // The default form or view is a form or view too: a type without the
        // default bit takes the note whatever its class says of it.
        WORD noteClass = match.NoteClass;
        if ((ctx.noteType & NOTE_CLASS_DEFAULT) == 0)
            noteClass &= static_cast<WORD>(~NOTE_CLASS_DEFAULT);
        KVNOTETYPEEXT design = _GetNoteTypeExt(present ? &flags : nullptr, noteClass);
        if ((noteClass | (static_cast<uint32_t>(design) << 16)) != ctx.noteType)
            return false;
    }
    return _CheckFlags(flags, ctx.any, ctx.none, ctx.all) != 0;
}

// Called by the platform once per candidate note. Nothing may be thrown back
// through the platform: a thrown status is kept in the context and ends the
// search.
STATUS ProcessNote(void *param, const SEARCH_MATCH *record, const ITEM_TABLE *summary) {
    auto &ctx = *static_cast<KVSearchContext *>(param);
    if (record == nullptr)
        return NOERROR;
    SEARCH_MATCH match;
    std::memcpy(&match, record, sizeof match);
    if ((match.MatchFlags & SE_FMATCH) == 0)
        return NOERROR;
    try {
        if (!Admit(ctx, match, summary))
            return NOERROR;
    } catch (KVSTATUS status) {
        ctx.thrown = status;
        return ERR_BAD_PARAMETER;
    } catch (...) {
        ctx.thrown = KVERR_NO_MEMORY;
        return ERR_MEMORY;
    }
    STATUS status = IDInsert(ctx.idTable, match.NoteID, nullptr);
    if (status != NOERROR)
        return status;
    ++ctx.count;
    return NOERROR;
}

void DestroyTables(DHANDLE a, DHANDLE b) {
    if (a != 0)
        IDDestroyTable(a);
    if (b != 0)
        IDDestroyTable(b);
}

} // namespace

// --- Search options --------------------------------------------------------------------------

KVSearchOptions::KVSearchOptions() {
    TimeConstant(TIMEDATE_WILDCARD_STAMP, &begin_);
    completed_ = begin_;
    end_ = begin_;
}

KVSearchOptions::KVSearchOptions(const KVSearchOptions &other) : KVFolioClass(other) {
    CopyFrom(other);
}

KVSearchOptions &KVSearchOptions::operator=(const KVSearchOptions &other) {
    if (this != &other) {
        KVFolioClass::operator=(other);
        CopyFrom(other);
    }
    return *this;
}

KVSearchOptions::~KVSearchOptions() = default;

void KVSearchOptions::CopyFrom(const KVSearchOptions &other) {
    begin_ = other.begin_;
    completed_ = other.completed_;
    end_ = other.end_;
    maxNotes_ = other.maxNotes_;
    noteType_ = other.noteType_;
    pattern_ = other.pattern_;
    // A malformed pattern leaves the sets empty; a copy does not report it.
    try {
        _ParsePattern(pattern_, &any_, &none_, &all_);
    } catch (KVSTATUS) {
    }
}

KVDatetime KVSearchOptions::GetBeginDate() const {
    return KVDatetime(begin_);
}

KVDatetime KVSearchOptions::GetEndDate() const {
    return KVDatetime(end_);
}

KVDatetime KVSearchOptions::GetCompletedDate() const {
    return KVDatetime(completed_);
}

KVSTATUS KVSearchOptions::SetBeginDate(const KVDatetime &date) {
    begin_ = *date.GetTIMEDATE();
    return KVNOERROR;
}

KVSTATUS KVSearchOptions::SetEndDate(const KVDatetime &date) {
    end_ = *date.GetTIMEDATE();
    return KVNOERROR;
}

namespace {

KVSTATUS SetDateFromText(const KVString &text, TIMEDATE *date) {
    KVSTATUS status = KVNOERROR;
    KVDatetime value(text, &status);
    if (status != KVNOERROR)
        return KVReturnError(status);
    *date = *value.GetTIMEDATE();
    return KVNOERROR;
}

} // namespace

KVSTATUS KVSearchOptions::SetBeginDate(const KVString &text) {
    return SetDateFromText(text, &begin_);
}

KVSTATUS KVSearchOptions::SetEndDate(const KVString &text) {
    return SetDateFromText(text, &end_);
}

KVSTATUS KVSearchOptions::SetCompletedDate(const TIMEDATE *date) {
    if (date == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    std::memcpy(&completed_, date, sizeof completed_);
    return KVNOERROR;
}

KVSTATUS KVSearchOptions::SetDesignFlagsPattern(const KVString &pattern) {
    pattern_ = pattern;
    return _ParsePattern(pattern_, &any_, &none_, &all_);
}

// --- Design-flag patterns ----------------------------------------------------------------------

// The markers and the bracket are ASCII, and no byte after the first of an
// OMBCS character is below 0x80, so the pattern is scanned byte by byte.
KVSTATUS _ParsePattern(const KVString &pattern, KVString *any, KVString *none, KVString *all) {
    *any = KVString();
    *none = KVString();
    *all = KVString();
    const char *text = pattern.GetTextPtr();
    size_t length = pattern.GetByteCount();
    if (length == 0)
        return KVNOERROR;

    switch (text[0]) {
    case '+':
    case '-':
    case '*': {
        if (length < 2)
            return KVNOERROR;
        KVString *set = text[0] == '+' ? any : text[0] == '-' ? none : all;
        *set = OmbcsText(text + 1, length - 1);
        return KVNOERROR;
    }
    case '(': {
        size_t plus = 0, minus = 0, star = 0;
        for (size_t i = 1; i < length; ++i) {
            if (text[i] == '+')
                plus = i;
            else if (text[i] == '-')
                minus = i;
            else if (text[i] == '*')
                star = i;
        }
        if (plus == 0 || plus >= minus || minus >= star)
            return KVReturnError(KVERR_INVALID_PARAMETER);
        if (minus - plus > 1)
            *any = OmbcsText(text + plus + 1, minus - plus - 1);
        if (star - minus > 1)
            *none = OmbcsText(text + minus + 1, star - minus - 1);
        if (length - star > 1)
            *all = OmbcsText(text + star + 1, length - star - 1);
        return KVNOERROR;
    }
    default:
        return KVReturnError(KVERR_INVALID_PARAMETER);
    }
}

int _CheckFlags(const KVString &flags, const KVString &any, const KVString &none, const KVString &all) {
    if (flags.IsNull())
        return any.IsNull() && all.IsNull();
    uint32_t position = 0;
    uint32_t letters = all.GetLength();
    for (uint32_t i = 0; i < letters; ++i) {
        KVString letter;
        all.GetSubString(i, 1, &letter);
        if (flags.FindChar(letter, 0, &position) == KVWARN_NOT_FOUND)
            return 0;
    }
    if (!any.IsNull() && flags.FindChar(any, 0, &position) != KVNOERROR)
        return 0;
    if (!none.IsNull() && flags.FindChar(none, 0, &position) != KVWARN_NOT_FOUND)
        return 0;
    return 1;
}

// --- Search ----------------------------------------------------------------------------------------

KVSTATUS KVDatabaseBody::Search(const KVFormula &formula, KVSearchOptions *options, KVIDTable **result) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (result == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    *result = nullptr;
    KVSearchOptions defaults;
    const KVSearchOptions &opts = options ? *options : defaults;

    DHANDLE table = 0;
    STATUS status = IDCreateTable(sizeof(NOTEID), &table);
    if (status != NOERROR)
        return KVReturnError(KVMakeKVSTATUS(status));

    TIMEDATE begin = opts.GetBeginTIMEDATE();
    TIMEDATE end = opts.GetEndTIMEDATE();
    uint32_t noteType = opts.GetNoteType();
    KVSearchContext ctx{table,
                        &begin,
                        &end,
                        opts.GetMaxNotes(),
                        0,
                        noteType,
                        opts.GetDesignFlagsAny(),
                        opts.GetDesignFlagsNone(),
                        opts.GetDesignFlagsAll(),
                        KVNOERROR};

    // The summary (and with it the design-type and pattern tests) is asked
    // for only when there is something to test.
    bool noPattern = ctx.any.IsNull() && ctx.none.IsNull() && ctx.all.IsNull();
    WORD searchFlags = noPattern && ((noteType >> 16) == 0 || IsDefaultDesignType(noteType))
                           ? SEARCH_ALL_NOTES
                           : SEARCH_ALL_NOTES | SEARCH_SUMMARY;
    TIMEDATE until = {};
    status = VDBSearch(hDb_, formula.GetCodeHandle(), nullptr, searchFlags,
                       static_cast<WORD>(noteType & 0xFFFF), nullptr, ProcessNote, &ctx, &until);
    if (options != nullptr)
        options->SetCompletedDate(&until);

    if (ctx.thrown != KVNOERROR) {
        IDDestroyTable(table);
        throw ctx.thrown;
    }
    // A failed search is its failure, whatever it collected before it
    // stopped; "no match" is only the answer of a search that ran through.
    status = ERR(status);
    if (status != NOERROR) {
        IDDestroyTable(table);
        return KVReturnError(KVMakeKVSTATUS(status));
    }
    if (ctx.count == 0) {
        IDDestroyTable(table);
        return KVWARN_NOT_FOUND;
    }
    if (IsDefaultDesignType(noteType))
        return FindDefaultNote(table, noteType, result);
    return ListIDTable(table, result);
}

KVSTATUS KVDatabaseBody::Search(const KVFormula &formula, KVNoteArray *notes, KVSearchOptions *options) {
    if (!IsOpen())
        return KVReturnError(KVERR_DATABASE_CLOSED);
    if (notes == nullptr)
        return KVReturnError(KVERR_NULL_POINTER_PARAMETER);
    uint32_t noteType = options != nullptr ? options->GetNoteType() : KVSearchOptions().GetNoteType();
    KVIDTable *table = nullptr;
    KVSTATUS status = Search(formula, options, &table);
    return DeliverNotes(status, table, noteType, notes);
}

// The candidates of a default-form or default-view search, in table order,
// are opened one by one until one has the exact note type (the default bit
// included); the result holds that one note.
KVSTATUS KVDatabaseBody::FindDefaultNote(DHANDLE table, uint32_t noteType, KVIDTable **result) {
    DHANDLE found = 0;
    STATUS status = IDCreateTable(sizeof(NOTEID), &found);
    if (status != NOERROR) {
        IDDestroyTable(table);
        return KVReturnError(KVMakeKVSTATUS(status));
    }

    KVSTATUS failure = KVNOERROR;
    bool matched = false;
    NOTEID noteID = 0;
    for (BOOL more = IDScan(table, TRUE, &noteID); more && !matched && failure == KVNOERROR;
         more = IDScan(table, FALSE, &noteID)) {
        NOTEHANDLE note = 0;
        status = VDBNoteOpen(hDb_, noteID, OPEN_SUMMARY | OPEN_EXPAND, &note);
        if (status != NOERROR) {
            failure = KVMakeKVSTATUS(status);
            break;
        }
        try {
            WORD noteClass = 0;
            status = VDBNoteGetInfo(note, NOTE_INFO_CLASS, &noteClass);
            if (status != NOERROR) {
                failure = KVMakeKVSTATUS(status);
            } else {
                KVNOTETYPEEXT design = KVGetNoteTypeExt(note, noteClass, &failure);
                if (failure == KVNOERROR && (noteClass | (static_cast<uint32_t>(design) << 16)) == noteType) {
                    matched = true;
                    failure = KVMakeKVSTATUS(IDInsert(found, noteID, nullptr));
                }
            }
        } catch (...) {
            VDBNoteClose(note);
            DestroyTables(table, found);
            throw;
        }
        VDBNoteClose(note);
    }
    IDDestroyTable(table);

    if (failure != KVNOERROR) {
        IDDestroyTable(found);
        return KVReturnError(failure);
    }
    if (!matched) {
        IDDestroyTable(found);
        return KVWARN_NOT_FOUND;
    }
    return ListIDTable(found, result);
}
