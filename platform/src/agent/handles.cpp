// The nine agent calls (folio/agent.h): the agent and run-context handles.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "agent/agent.h"
#include "core/ascii.h"
#include "core/statustext.h"
#include "folio/ods.h"
#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"
#include "storage/api.h"

namespace folio::agent {

namespace {

// Keeps opened agents and their run contexts in one table and hands out numbers for them.
// AgentOpen reads the stored note into memory through ReadAgentNote, AgentCreateRunContext ties a
// context to that agent, the setters fill the context, and AgentRun passes both to RunAgent;
// AgentQueryStdoutBuffer then copies out the printed text. One mutex guards the table. Entries are
// shared pointers, so a run can go on without the lock even if its handles are closed meanwhile.
const StatusText kAgentTexts[] = {
    {ERR_AGENT_NOT_AN_AGENT, "The note is not an agent"},
    {ERR_AGENT_SCRIPT_CANNOT_RUN, "The agent's script cannot run on this machine"},
    {ERR_AGENT_JAVA_CANNOT_RUN, "The agent's Java code cannot run on this machine"},
    {ERR_AGENT_DAMAGED, "A record of the agent is damaged"},
    {ERR_AGENT_ACTION_UNKNOWN, "The agent holds an action this machine does not know"},
    {ERR_AGENT_RECURSION, "Agents call one another too deeply"},
    {ERR_AGENT_NO_RUN_INFO, "The agent names no run-information object"},
    {ERR_AGENT_CONTEXT_NOT_SCRIPT, "A document context was given for an agent that is not a script"},
};
// Registration happens while static objects are initialised; the constant exists only to make that
// call.
[[maybe_unused]] const bool kAgentTextsRegistered =
    RegisterStatusTexts(kAgentTexts, sizeof kAgentTexts / sizeof kAgentTexts[0]);

// Agents and contexts share one numbering; a handle is never reused while
// the process runs, so a stale one answers ERR_BAD_HANDLE.
struct Table {
    // Guards next and both maps. It is not recursive, so code that holds it must not call another
    // function that takes it.
    std::mutex mutex;
    // Each open or create takes the current value and counts on. If the first agent gets
    // 0x7A000001, its context gets 0x7A000002, so an agent handle passed as a context is not
    // found.
    DHANDLE next = 0x7A000001;
    std::map<DHANDLE, std::shared_ptr<AgentNote>> agents;
    std::map<DHANDLE, std::shared_ptr<RunContext>> contexts;
};

Table &Handles() {
    static Table *table = new Table; // lives as long as the process
    return *table;
}

// The text of an item: a text, or a text list's first entry.
bool FirstText(NOTEHANDLE note, const char *name, std::string *text) {
    WORD type = 0;
    std::string value;
    if (!ItemValue(note, name, &type, &value))
        return false;
    if (type == DATATYPE_TEXT) {
        *text = value;
        return true;
    }
    WORD count = 0, length = 0;
    if (type != DATATYPE_TEXT_LIST || value.size() < 4)
        return false;
    // A list starts with a 2-byte count, followed by one 2-byte length for each entry and then the
    // texts. With two entries, at is 2 + 2 * 2 = 6, where the first text begins.
    std::memcpy(&count, value.data(), 2);
    std::memcpy(&length, value.data() + 2, 2);
    const size_t at = 2 + size_t{count} * 2;
    // The order matters: at is checked against the size before it is subtracted, because the
    // unsigned difference would otherwise wrap to a huge number.
    if (count == 0 || at > value.size() || length > value.size() - at)
        return false;
    *text = value.substr(at, length);
    return true;
}

// A design note of the filter class is an agent unless its "$Flags" name
// another kind (script library, outline and the rest). The letters are the
// value's bytes as the library reads them, a text list's words included.
bool IsAgent(NOTEHANDLE note, WORD noteClass) {
    if ((noteClass & NOTE_CLASS_FILTER) == 0)
        return false;
    WORD type = 0;
    std::string flags;
    // Missing flags, or flags of another type, count as an agent here. In the second case
    // LibraryRefuses then marks the note as damaged.
    if (!ItemValue(note, "$Flags", &type, &flags) || (type != DATATYPE_TEXT && type != DATATYPE_TEXT_LIST))
        return true;
    return flags.find_first_of("XtmOs") == std::string::npos;
}

} // namespace

// Copies the value out while the block is locked, so callers need not care about the lock or the
// life of the note.
bool ItemValue(NOTEHANDLE note, const char *name, WORD *type, std::string *value) {
    BLOCKID block{};
    DWORD length = 0;
    WORD dataType = 0;
    // An item shorter than its 2-byte data-type word is refused, which also keeps length - 2 from
    // wrapping below zero.
    if (VDBItemInfo(note, name, static_cast<WORD>(std::strlen(name)), nullptr, &dataType, &block, &length) !=
            NOERROR ||
        length < 2)
        return false;
    const char *p = static_cast<const char *>(OSLockObject(block.pool));
    if (p == nullptr)
        return false;
    value->assign(p + block.block + 2, length - 2);
    OSUnlockObject(block.pool);
    if (type)
        *type = dataType;
    return true;
}

// Fills the agent from the note and closes the note again, so the result holds no note handle.
// Nothing is written to the agent unless the note opened and proved to be an agent.
STATUS ReadAgentNote(DBHANDLE db, NOTEID id, AgentNote *agent) {
    if (id == 0)
        return ERR_NOTE_NOT_FOUND;
    NOTEHANDLE note = 0;
    STATUS status = VDBNoteOpen(db, id, 0, &note);
    if (status != NOERROR)
        return status;
    WORD noteClass = 0;
    status = VDBNoteGetInfo(note, NOTE_INFO_CLASS, &noteClass);
    if (status == NOERROR && !IsAgent(note, noteClass))
        status = ERR_AGENT_NOT_AN_AGENT;
    if (status == NOERROR) {
        agent->db = db;
        agent->id = id;
        // A damaged agent is still read and returned with NOERROR; the flag travels with it.
        agent->damaged = LibraryRefuses(note);
        agent->noteClass = noteClass;
        WORD type = 0;
        std::string value;
        // The items from here on are optional. If one is missing its field keeps the default: an
        // empty text, a type of -1 or a false flag.
        FirstText(note, "$TITLE", &agent->title);
        if (ItemValue(note, "$AssistInfo", &type, &value) && value.size() >= ODSLength(ODSTYPE_ASSISTINFO)) {
            // ODSReadMemory moves the pointer it is given, so it gets a local copy. The size test
            // above ensures that a full record is there to read.
            void *p = value.data();
            ODSReadMemory(&p, ODSTYPE_ASSISTINFO, &agent->info, 1);
            agent->hasInfo = true;
        }
        ItemValue(note, "$AssistQuery", &type, &agent->query);
        ItemValue(note, "$AssistAction", &type, &agent->action);
        agent->type = VDBItemGetLong(note, "$AssistType", -1);
        // The object number is taken only from an item of the object type that is long enough for
        // a whole descriptor.
        if (ItemValue(note, "$AssistRunInfo", &type, &value) && type == DATATYPE_OBJECT &&
            value.size() >= ODSLength(ODS_OBJECT_DESCRIPTOR)) {
            OBJECT_DESCRIPTOR descriptor{};
            void *p = value.data();
            ODSReadMemory(&p, ODS_OBJECT_DESCRIPTOR, &descriptor, 1);
            agent->runObject = descriptor.RRV;
            agent->hasRunObject = true;
        }
    }
    VDBNoteClose(note);
    return status;
}

} // namespace folio::agent

using namespace folio::agent;

namespace folio::agent {
namespace {

// Looks up a context and runs fn on it with the table locked, so fn must be short and must not
// call back into this table. An unknown handle gives ERR_BAD_HANDLE and fn does not run.
template <typename Fn> STATUS WithContext(DHANDLE hContext, Fn fn) {
    Table &table = Handles();
    std::lock_guard<std::mutex> hold(table.mutex);
    auto found = table.contexts.find(hContext);
    if (found == table.contexts.end())
        return ERR_BAD_HANDLE;
    return fn(*found->second);
}

} // namespace
} // namespace folio::agent

extern "C" {

FOLIO_API STATUS AgentOpen(DBHANDLE hDb, NOTEID noteID, DHANDLE *retAgent) {
    if (retAgent == nullptr)
        return ERR_BAD_PARAMETER;
    *retAgent = 0;
    return folio::storage::Guarded([&]() -> STATUS {
        auto agent = std::make_shared<AgentNote>();
        // The note is read before the lock is taken, so slow database work does not hold up other
        // handle calls.
        const STATUS status = ReadAgentNote(hDb, noteID, agent.get());
        if (status != NOERROR)
            return status;
        Table &table = Handles();
        std::lock_guard<std::mutex> hold(table.mutex);
        const DHANDLE handle = table.next++;
        table.agents[handle] = std::move(agent);
        *retAgent = handle;
        return NOERROR;
    });
}

FOLIO_API STATUS AgentClose(DHANDLE hAgent) {
    Table &table = Handles();
    std::lock_guard<std::mutex> hold(table.mutex);
    // Only the table's reference is dropped. Contexts made for the agent stay in the table and
    // still have to be destroyed, but AgentRun refuses them from now on.
    return table.agents.erase(hAgent) ? NOERROR : ERR_BAD_HANDLE;
}

FOLIO_API STATUS AgentCreateRunContext(DHANDLE hAgent, void *reserved, DWORD, DHANDLE *retContext) {
    if (retContext == nullptr || reserved != nullptr)
        return ERR_BAD_PARAMETER;
    *retContext = 0;
    Table &table = Handles();
    std::lock_guard<std::mutex> hold(table.mutex);
    if (table.agents.count(hAgent) == 0)
        return ERR_BAD_HANDLE;
    try {
        auto context = std::make_shared<RunContext>();
        // The context stores the agent's number and not a pointer, so it does not keep the agent
        // open.
        context->agent = hAgent;
        const DHANDLE handle = table.next++;
        table.contexts[handle] = std::move(context);
        *retContext = handle;
    } catch (...) {
        return ERR_MEMORY;
    }
    return NOERROR;
}

FOLIO_API STATUS AgentDestroyRunContext(DHANDLE hContext) {
    std::shared_ptr<RunContext> context;
    {
        Table &table = Handles();
        std::lock_guard<std::mutex> hold(table.mutex);
        auto found = table.contexts.find(hContext);
        if (found == table.contexts.end())
            return ERR_BAD_HANDLE;
        // The local reference keeps the context alive after the erase, so its block can be freed
        // below without holding the lock.
        context = found->second;
        table.contexts.erase(found);
    }
    if (context->printedBlock)
        OSMemFree(context->printedBlock);
    return NOERROR;
}

FOLIO_API STATUS AgentRedirectStdout(DHANDLE hContext, WORD redirection) {
    // The value is unsigned, so this one comparison covers the whole range from 0 to
    // AGENT_REDIR_MEMAPPEND.
    if (redirection > AGENT_REDIR_MEMAPPEND)
        return ERR_BAD_PARAMETER;
    return WithContext(hContext, [&](RunContext &c) {
        c.redirection = redirection;
        return STATUS(NOERROR);
    });
}

FOLIO_API STATUS AgentSetDocumentContext(DHANDLE hContext, NOTEHANDLE hNote) {
    return WithContext(hContext, [&](RunContext &c) {
        // Just the handle is stored. Destroying the context does not close the note, so that stays
        // with the caller.
        c.document = hNote;
        return STATUS(NOERROR);
    });
}

FOLIO_API STATUS AgentSetTimeExecutionLimit(DHANDLE hContext, DWORD seconds) {
    return WithContext(hContext, [&](RunContext &c) {
        c.limitSeconds = seconds;
        return STATUS(NOERROR);
    });
}

FOLIO_API STATUS AgentRun(DHANDLE hAgent, DHANDLE hContext, DHANDLE reserved, DWORD) {
    if (reserved != 0)
        return ERR_BAD_PARAMETER;
    std::shared_ptr<AgentNote> agent;
    std::shared_ptr<RunContext> context;
    {
        Table &table = Handles();
        std::lock_guard<std::mutex> hold(table.mutex);
        auto a = table.agents.find(hAgent);
        auto c = table.contexts.find(hContext);
        // Both handles must be open, and the context must have been created for this very agent.
        if (a == table.agents.end() || c == table.contexts.end() || c->second->agent != hAgent)
            return ERR_BAD_HANDLE;
        agent = a->second;
        context = c->second;
    }
    // The lock has been released by now, so the run may take long or use these calls itself. The
    // two local references keep the agent and the context alive until it ends.
    return folio::storage::Guarded([&]() -> STATUS { return RunAgent(*agent, *context); });
}

FOLIO_API STATUS AgentQueryStdoutBuffer(DHANDLE hContext, DHANDLE *retBuffer, DWORD *retLength) {
    if (retBuffer == nullptr || retLength == nullptr)
        return ERR_BAD_PARAMETER;
    *retBuffer = 0;
    *retLength = 0;
    return WithContext(hContext, [&](RunContext &c) -> STATUS {
        // A new block each time; the context frees the last one it handed out.
        if (c.printedBlock)
            OSMemFree(c.printedBlock);
        // Cleared before the allocation, so that a failure leaves no freed handle behind to be
        // freed a second time.
        c.printedBlock = 0;
        // The block has room for a closing zero that the returned length leaves out: for a printed
        // "ok" it is 3 bytes long and the length is 2.
        const STATUS status = OSMemAlloc(0, static_cast<DWORD>(c.printed.size() + 1), &c.printedBlock);
        if (status != NOERROR)
            return status;
        char *p = static_cast<char *>(OSLockObject(c.printedBlock));
        std::memcpy(p, c.printed.data(), c.printed.size());
        p[c.printed.size()] = '\0';
        OSUnlockObject(c.printedBlock);
        *retBuffer = c.printedBlock;
        *retLength = static_cast<DWORD>(c.printed.size());
        return NOERROR;
    });
}

} // extern "C"
