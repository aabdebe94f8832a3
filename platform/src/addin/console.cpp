// The console of this machine's own server. It answers a few commands that
// only read state or pass a text to a running task; nothing it runs changes
// the machine.
#include "core/ascii.h"
#include "folio/console.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "addin/addin_internal.h"
#include "core/config.h"
#include "core/statustext.h"
#include "folio/mq.h"
#include "folio/os.h"
#include "folio/status.h"
#include "names/guarded.h"
#include "names/identity.h"

namespace {

// Runs one console command line and returns the reply as text in an allocated memory block.
// VDBRemoteConsole checks the arguments, the platform's state and the server name, then hands the
// command to Run, which cuts words off it with NextWord and either builds the reply itself or
// calls Tell. The reply stays a std::string until the command has succeeded and is only then
// copied into the block, so a failed command yields a status and no text.
const folio::StatusText kTexts[] = {
    {ERR_TASK_NOT_RUNNING, "No task of that name is running on the server"},
};
const bool kTextsRegistered = folio::RegisterStatusTexts(kTexts, sizeof(kTexts) / sizeof(kTexts[0]));

// Splits off the next blank-separated word of `text` from `at` on.
std::string NextWord(const std::string &text, size_t *at) {
    size_t begin = text.find_first_not_of(" \t", *at);
    if (begin == std::string::npos) {
        *at = text.size();
        return std::string();
    }
    size_t end = text.find_first_of(" \t", begin);
    if (end == std::string::npos)
        end = text.size();
    *at = end;
    return text.substr(begin, end - begin);
}

// Puts the text into the queue named after the task.
STATUS Tell(const std::string &task, const std::string &text, std::string *reply) {
    MQHANDLE queue = 0;
    // Whatever stops the queue from opening is reported as the task not running.
    if (MQOpen(task.c_str(), 0, &queue) != NOERROR)
        return ERR_TASK_NOT_RUNNING;
    STATUS status = MQPut(queue, 0, text.data(), DWORD(text.size()), 0);
    // The queue is closed whether or not the put worked, and the status of the put is the one
    // returned.
    MQClose(queue, 0);
    if (status == NOERROR)
        *reply = "Command passed to task " + task + "\n";
    return status;
}

STATUS Run(const std::string &command, std::string *reply) {
    size_t at = 0;
    std::string verb = folio::AsciiUpper(NextWord(command, &at));
    if (verb == "SHOW") {
        std::string what = folio::AsciiUpper(NextWord(command, &at));
        // A further word refuses the command, so "SHOW TASKS NOW" is not answered as "SHOW TASKS".
        if (!NextWord(command, &at).empty())
            return ERR_NOT_SUPPORTED;
        if (what == "SERVER") {
            *reply = "Server name: " + folio::LocalServerName() + "\n" +
                     "Data directory: " + folio::DataDirectory() + "\n";
            return NOERROR;
        }
        if (what == "TASKS") {
            std::ostringstream out;
            for (const auto &line : folio::AddInStatusLines())
                out << line.first << "  " << line.second << "\n";
            *reply = out.str();
            return NOERROR;
        }
        return ERR_NOT_SUPPORTED;
    }
    if (verb == "TELL") {
        // Unlike the verb, the task name keeps the case it was typed in. For "tell router quit
        // now", at is 11 after the task and rest is 12, so "quit now" is passed on whole.
        std::string task = NextWord(command, &at);
        size_t rest = command.find_first_not_of(" \t", at);
        if (task.empty() || rest == std::string::npos)
            return ERR_BAD_PARAMETER;
        return Tell(task, command.substr(rest), reply);
    }
    return ERR_NOT_SUPPORTED;
}

} // namespace

extern "C" {

FOLIO_API STATUS VDBRemoteConsole(const char *server, const char *command, DHANDLE *reply) {
    if (!reply)
        return ERR_BAD_PARAMETER;
    *reply = NULLHANDLE;
    if (!server || !command || server[0] == '\0' || command[0] == '\0')
        return ERR_BAD_PARAMETER;
    if (!folio::PlatformStarted())
        return ERR_NOT_STARTED;
    return folio::Guarded([&]() -> STATUS {
        if (!folio::IsOwnServer(server))
            return ERR_SERVER_UNREACHABLE;
        std::string text;
        STATUS status = Run(command, &text);
        if (status != NOERROR)
            return status;
        DHANDLE block = NULLHANDLE;
        // The extra byte holds the terminating zero, which the copy below takes along.
        status = OSMemAlloc(0, DWORD(text.size() + 1), &block);
        if (status != NOERROR)
            return status;
        char *to = static_cast<char *>(OSLockObject(block));
        if (!to) {
            // The handle has not been given to the caller yet, so the block must be freed here.
            OSMemFree(block);
            return ERR_MEMORY;
        }
        std::memcpy(to, text.c_str(), text.size() + 1);
        OSUnlockObject(block);
        *reply = block;
        return NOERROR;
    });
}

} // extern "C"
