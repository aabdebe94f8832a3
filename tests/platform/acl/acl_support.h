// What the access tests and the access fuzz target share, without the test
// framework: text lists of names, an agent note that marks every document,
// and work run in another process.
#ifndef TESTS_ACL_SUPPORT_H
#define TESTS_ACL_SUPPORT_H

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../agent/agent_records.h"
#include "folio/agent.h"
#include "folio/os.h"
#include "folio/vdb.h"

namespace aclsupport {

// A text-list value (type word first) of the names.
inline std::string TextListValue(const std::vector<std::string> &names) {
    const WORD type = DATATYPE_TEXT_LIST, count = WORD(names.size());
    std::string value(reinterpret_cast<const char *>(&type), 2);
    value.append(reinterpret_cast<const char *>(&count), 2);
    for (const std::string &name : names) {
        const WORD length = WORD(name.size());
        value.append(reinterpret_cast<const char *>(&length), 2);
    }
    for (const std::string &name : names)
        value += name;
    return value;
}

// An agent of the database of the class given that runs its records over
// every document when asked (simple actions, or the action type given); the
// store's status, its note ID into *id.
inline STATUS StoreAgentNote(DBHANDLE db, const std::string &title, const std::string &records,
                             WORD noteClass, NOTEID *id, WORD actionType = SIG_ACTION_MODIFYFIELD) {
    using namespace agentrecords;
    NOTEHANDLE note = NULLHANDLE;
    STATUS status = VDBNoteCreate(db, &note);
    if (status != NOERROR)
        return status;
    const auto text = [&](const char *name, const std::string &value) {
        if (status == NOERROR)
            status = VDBItemAppend(note, ITEM_SUMMARY, name, WORD(std::strlen(name)), DATATYPE_TEXT,
                                   value.data(), DWORD(value.size()));
    };
    status = VDBNoteSetInfo(note, NOTE_INFO_CLASS, &noteClass);
    text("$TITLE", title);
    text("$Flags", "f3");
    text("$AssistFlags", "E");
    ODS_ASSISTINFO info{};
    info.Version = 1;
    info.TriggerType = 4;
    info.SearchType = ASSIST_SEARCH_ALL;
    if (status == NOERROR)
        status = VDBItemAppend(note, 0, "$AssistInfo", 11, 17, &info, sizeof info);
    const std::string action = Words({SIG_ACTION_HEADER | (2 << 8)}) + records;
    if (status == NOERROR)
        status = VDBItemAppend(note, 0, "$AssistAction", 13, 16, action.data(), DWORD(action.size()));
    const double type = actionType;
    if (status == NOERROR)
        status = VDBItemAppend(note, ITEM_SUMMARY, "$AssistType", 11, DATATYPE_NUMBER, &type, sizeof type);
    if (status == NOERROR)
        status = VDBNoteUpdate(note, 0);
    if (status == NOERROR)
        status = VDBNoteGetInfo(note, NOTE_INFO_ID, id);
    VDBNoteClose(note);
    return status;
}

// The paths of the databases a directory search through the handle names.
inline std::set<std::string> DirectoryListed(DBHANDLE dir) {
    std::set<std::string> paths;
    VDBSearch(
        dir, NULLHANDLE, nullptr, SEARCH_SUMMARY | SEARCH_FILETYPE, FILE_TYPE_DATABASE, nullptr,
        [](void *param, const SEARCH_MATCH *, const ITEM_TABLE *summary) -> STATUS {
            char path[MAXPATH];
            if (VDBGetSummaryValue(summary, "$Path", path, sizeof path))
                static_cast<std::set<std::string> *>(param)->insert(path);
            return NOERROR;
        },
        &paths, nullptr);
    return paths;
}

// Runs the agent once through the handle; the run's status.
inline STATUS RunAgent(DBHANDLE db, NOTEID agent) {
    DHANDLE hAgent = NULLHANDLE, hContext = NULLHANDLE;
    STATUS status = AgentOpen(db, agent, &hAgent);
    if (status == NOERROR)
        status = AgentCreateRunContext(hAgent, nullptr, 0, &hContext);
    if (status == NOERROR)
        status = AgentRun(hAgent, hContext, 0, 0);
    if (hContext != NULLHANDLE)
        AgentDestroyRunContext(hContext);
    if (hAgent != NULLHANDLE)
        AgentClose(hAgent);
    return status;
}

// Runs the work in a process of its own and waits for it; false when it did
// not end with status 0. The child opens its databases afresh, as any other
// program would.
inline bool InAnotherProcess(const std::function<bool()> &work) {
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
        _exit(work() ? 0 : 1);
    // A signal caught meanwhile (a fuzzer's timer, say) interrupts the wait,
    // not the child.
    int status = 0;
    pid_t waited;
    do
        waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    return waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace aclsupport

#endif
