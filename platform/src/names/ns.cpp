// Servers and network paths: "server!!file" and "port!!server!!file".
#include "folio/ns.h"

#include <cstring>
#include <string>

#include "core/config.h"
#include "core/statustext.h"
#include "folio/list.h"
#include "folio/os.h"
#include "folio/status.h"
#include "names/guarded.h"
#include "names/identity.h"

namespace {

// Builds and splits network path strings, and answers server list and ping requests from this
// machine's configured server name alone, without contacting another machine. The two path
// functions share the separator and the bounded copy and keep no state. The two server functions
// need the platform started, because the name comes from its ini settings. Text and list work runs
// inside Guarded, so an exception comes back as ERR_MEMORY.
const folio::StatusText kTexts[] = {
    {ERR_NETPATH_INVALID,
     "A network path part is not valid: a port or server name may not contain '!', a file path may "
     "not contain \"!!\""},
    {ERR_NETPATH_TOO_LONG, "The network path, or one of its parts, is longer than the platform allows"},
};
// Initialised for its side effect: the texts are registered during static initialisation.
const bool kTextsRegistered = folio::RegisterStatusTexts(kTexts, sizeof(kTexts) / sizeof(kTexts[0]));

const char kSeparator[] = "!!";

// Copies `text` into an area of `room` bytes (NUL included) when there is an
// area; false when it does not fit.
bool CopyPart(const std::string &text, char *area, size_t room) {
    if (!area)
        return true;
    // The extra byte is the NUL, so a room of 10 takes at most 9 characters; a text that does not
    // fit leaves the area untouched.
    if (text.size() + 1 > room)
        return false;
    std::memcpy(area, text.c_str(), text.size() + 1);
    return true;
}

void Clear(char *area) {
    if (area)
        area[0] = '\0';
}

} // namespace

extern "C" {

FOLIO_API STATUS OSPathNetConstruct(const char *port, const char *server, const char *file, char *out) {
    if (!out)
        return ERR_BAD_PARAMETER;
    out[0] = '\0';
    return folio::Guarded([&]() -> STATUS {
        std::string portText = port ? port : "";
        std::string serverText = server ? server : "";
        std::string fileText = file ? file : "";
        // Parts that would read back differently are refused, so that
        // OSPathNetParse always gives back exactly what was put in.
        if (portText.find('!') != std::string::npos || serverText.find('!') != std::string::npos ||
            fileText.find(kSeparator) != std::string::npos)
            return ERR_NETPATH_INVALID;
        std::string path = fileText;
        if (!serverText.empty()) {
            path = serverText + kSeparator + fileText;
            if (!portText.empty()) {
                // The port is measured on its own because OSPathNetParse returns it in MAXPORTNAME
                // bytes; the server needs no such check, as the whole path must fit MAXPATH.
                if (portText.size() + 1 > MAXPORTNAME)
                    return ERR_NETPATH_TOO_LONG;
                path = portText + kSeparator + path;
            }
        }
        return CopyPart(path, out, MAXPATH) ? NOERROR : STATUS(ERR_NETPATH_TOO_LONG);
    });
}

FOLIO_API STATUS OSPathNetParse(const char *path, char *port, char *server, char *file) {
    Clear(port);
    Clear(server);
    Clear(file);
    if (!path)
        return ERR_BAD_PARAMETER;
    return folio::Guarded([&]() -> STATUS {
        std::string text = path;
        std::string portText, serverText, fileText = text;
        size_t first = text.find(kSeparator);
        if (first != std::string::npos) {
            serverText = text.substr(0, first);
            fileText = text.substr(first + 2);
            size_t second = fileText.find(kSeparator);
            // A second separator means the first part was the port: "TCP!!hub!!a/b" is first read
            // as server "TCP" and file "hub!!a/b", then shifted to port "TCP", server "hub", file
            // "a/b". Any further "!!" stays in the file.
            if (second != std::string::npos) {
                portText = serverText;
                serverText = fileText.substr(0, second);
                fileText = fileText.substr(second + 2);
            }
        }
        if (!CopyPart(portText, port, MAXPORTNAME) || !CopyPart(serverText, server, MAXPATH) ||
            !CopyPart(fileText, file, MAXPATH)) {
            // Earlier parts may already be copied when a later one does not fit, so all three are
            // emptied again.
            Clear(port);
            Clear(server);
            Clear(file);
            return ERR_NETPATH_TOO_LONG;
        }
        return NOERROR;
    });
}

FOLIO_API STATUS NSGetServerList(const char *port, DHANDLE *list) {
    if (!list)
        return ERR_BAD_PARAMETER;
    *list = NULLHANDLE;
    if (!folio::PlatformStarted())
        return ERR_NOT_STARTED;
    return folio::Guarded([&]() -> STATUS {
        // Read before the list is allocated: this can throw, and at this point there is no handle
        // to release.
        std::string server = folio::LocalServerName();
        DHANDLE handle = NULLHANDLE;
        WORD size = 0;
        STATUS status = ListAllocate(0, 0, FALSE, &handle, nullptr, &size);
        if (status == NOERROR && !server.empty())
            status = ListAddEntry(handle, FALSE, &size, 0, server.data(), WORD(server.size()));
        if (status != NOERROR) {
            if (handle)
                OSMemFree(handle);
            return status;
        }
        *list = handle;
        return NOERROR;
    });
}

FOLIO_API STATUS NSPingServer(const char *server, DWORD *reserved1, DHANDLE *reserved2) {
    if (!server || server[0] == '\0')
        return ERR_BAD_PARAMETER;
    if (!folio::PlatformStarted())
        return ERR_NOT_STARTED;
    return folio::Guarded([&]() -> STATUS {
        // Names compare in canonical form without regard to case, so "hub/sales" matches a
        // configured "CN=Hub/O=Sales"; with no ServerName set, every server is unreachable.
        return folio::IsOwnServer(server) ? STATUS(NOERROR) : STATUS(ERR_SERVER_UNREACHABLE);
    });
}

} // extern "C"
