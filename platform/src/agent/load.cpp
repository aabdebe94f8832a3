// What the library checks when it opens a stored agent (its loading of the
// agent items: title, comment, schedule, flags, criteria and action), so
// that the runner refuses every agent the library refuses to open instead
// of running what the library would call damaged.
#include <cstring>

#include "agent/agent.h"
#include "folio/formula.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"

namespace folio::agent {

namespace {

constexpr WORD kDataTypeAssistAction = 16;
constexpr WORD kDataTypeAssistInfo = 17;

// A text list whose entries overrun it, where the library reads every
// entry ("$Comment", "$Class", "$PublicAccess").
bool BrokenList(NOTEHANDLE note, const char *name) {
    WORD type = 0;
    std::string value;
    if (!ItemValue(note, name, &type, &value) || type != DATATYPE_TEXT_LIST)
        return false;
    WORD count = 0;
    if (value.size() < 2)
        return true;
    std::memcpy(&count, value.data(), 2);
    size_t text = 2 + size_t{count} * 2;
    if (text > value.size())
        return true;
    for (WORD i = 0; i < count; ++i) {
        WORD length = 0;
        std::memcpy(&length, value.data() + 2 + size_t{i} * 2, 2);
        if (length > value.size() - text)
            return true;
        text += length;
    }
    return false;
}

// Formula code the library cannot take (its formula decompiles it first).
bool BadCode(const char *code, size_t length) {
    if (length == 0)
        return true;
    DHANDLE block = 0, text = 0;
    WORD textLength = 0;
    if (OSMemAlloc(0, static_cast<DWORD>(length), &block) != NOERROR)
        return true;
    char *copy = static_cast<char *>(OSLockObject(block));
    std::memcpy(copy, code, length);
    STATUS status = VDBFormulaDecompile(copy, FALSE, &text, &textLength);
    OSUnlockObject(block);
    OSMemFree(block);
    if (text != 0)
        OSMemFree(text);
    return status != NOERROR && (status & 0x3FFF) != ERR_FORMULA_NO_TEXT;
}

// The signature of the record at the start of bytes: a byte header (below
// 0xFF00, its length in the second byte) or a word header.
WORD SignatureAt(const std::string &bytes, size_t at) {
    const BYTE low = static_cast<BYTE>(bytes[at]);
    const BYTE high = at + 1 < bytes.size() ? static_cast<BYTE>(bytes[at + 1]) : 0;
    return high == 0xFF ? static_cast<WORD>(0xFF00 | low) : low;
}

bool SimpleActionSignature(WORD signature) {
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
}

// The action as the library reads it for the kind "$AssistType" names.
bool BadAction(NOTEHANDLE note) {
    WORD type = 0;
    std::string action;
    const bool typed = ItemValue(note, "$AssistType", &type, &action);
    const WORD kind = typed ? static_cast<WORD>(VDBItemGetLong(note, "$AssistType", 0) & 0xFFFF) : 0;
    if (!ItemValue(note, "$AssistAction", &type, &action))
        return false;
    const size_t header = ODSLength(ODS_ACTIONHEADER);
    const bool fits = action.size() >= header;
    switch (kind) {
    case SIG_ACTION_FORMULA:
    case SIG_ACTION_FORMULAONLY: {
        // A record of another kind after the header is none the library
        // could read or write back, nor is one cut short.
        if (!fits || (action.size() > header && SignatureAt(action, header) != SIG_ACTION_FORMULA &&
                      SignatureAt(action, header) != SIG_ACTION_FORMULAONLY))
            return true;
        ODS_ACTIONFORMULA_REC rec{};
        if (action.size() - header < ODSLength(ODS_ACTIONFORMULA))
            return true;
        void *p = action.data() + header;
        ODSReadMemory(&p, ODS_ACTIONFORMULA, &rec, 1);
        const size_t code = header + ODSLength(ODS_ACTIONFORMULA);
        if (rec.FormulaLength == 0)
            return false;
        return rec.FormulaLength > action.size() - code || BadCode(action.data() + code, rec.FormulaLength);
    }
    case SIG_ACTION_SCRIPT: {
        if (!fits)
            return true;
        if (action.size() == header)
            return false;
        ODS_ACTIONSCRIPT_REC rec{};
        if (action.size() - header < ODSLength(ODS_ACTIONSCRIPT))
            return true;
        void *p = action.data() + header;
        ODSReadMemory(&p, ODS_ACTIONSCRIPT, &rec, 1);
        return rec.Header.Signature != SIG_ACTION_SCRIPT ||
               rec.DataLength > action.size() - header - ODSLength(ODS_ACTIONSCRIPT);
    }
    case SIG_ACTION_JAVA: {
        // The description of the agent's code set: the record and its four
        // texts (class, code path, files, libraries).
        if (type != kDataTypeAssistAction || !fits || action.size() - header < ODSLength(ODS_ACTIONJAVA))
            return true;
        ODS_ACTIONJAVA_REC rec{};
        void *p = action.data() + header;
        ODSReadMemory(&p, ODS_ACTIONJAVA, &rec, 1);
        const size_t texts =
            size_t{rec.ClassNameLength} + rec.CodePathLength + rec.FileListLength + rec.LibraryListLength;
        return rec.Header.Signature != SIG_ACTION_JAVA ||
               texts > action.size() - header - ODSLength(ODS_ACTIONJAVA);
    }
    default:
        return !fits || (action.size() > header && !SimpleActionSignature(SignatureAt(action, header)));
    }
}

// The checks of an agent in the newer form ("$AssistInfo"), in the
// library's order; true when one fails.
bool BadAgentItems(NOTEHANDLE note) {
    WORD type = 0;
    std::string value;
    if (!ItemValue(note, "$AssistInfo", &type, &value) || type != kDataTypeAssistInfo ||
        value.size() < ODSLength(ODSTYPE_ASSISTINFO))
        return true;
    ODS_ASSISTINFO read{};
    void *p = value.data();
    ODSReadMemory(&p, ODSTYPE_ASSISTINFO, &read, 1);
    if (read.Version > 1 || !ItemValue(note, "$AssistFlags", &type, &value) ||
        BrokenList(note, "$PublicAccess"))
        return true;
    std::string query;
    std::vector<Criterion> criteria;
    if (ItemValue(note, "$AssistQuery", &type, &query) && ParseQuery(query, &criteria) != NOERROR)
        return true;
    return BadAction(note);
}

} // namespace

bool LibraryRefuses(NOTEHANDLE note) {
    WORD type = 0;
    std::string value;
    // The library's own refusals of a note it cannot take for an agent, as
    // statuses: these it overlooks in a note without "$AssistInfo" (an old
    // macro, opened as the note it is).
    const bool agentItems = ItemValue(note, "$AssistInfo", &type, &value);
    std::string design;
    if (ItemValue(note, "$Flags", &type, &design) && type != DATATYPE_TEXT && type != DATATYPE_TEXT_LIST)
        return true; // the design type cannot be read at all
    if (!ItemValue(note, "$TITLE", &type, &value) || (type != DATATYPE_TEXT && type != DATATYPE_TEXT_LIST))
        return agentItems;
    // A comment or template name that cannot be read stops any note.
    if (BrokenList(note, "$Comment") || BrokenList(note, "$Class"))
        return true;
    if (agentItems)
        return BadAgentItems(note);
    // An old macro: its formulas are taken as they are, and code that
    // cannot be read stops it.
    if (design.empty())
        return false;
    for (const char *name : {"$Formula", "$Formula2"}) {
        if (std::strcmp(name, "$Formula2") == 0 && design.find('M') == std::string::npos)
            break; // only a saved search has a second formula
        if (ItemValue(note, name, &type, &value) && type == DATATYPE_FORMULA &&
            BadCode(value.data(), value.size()))
            return true;
    }
    return false;
}

} // namespace folio::agent
