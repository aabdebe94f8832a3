// Shared libraries a setting names (filter libraries) and the process-wide
// signal handlers. A library is loaded only when an EDITIMP or EDITEXP
// setting names it, by a plain name or an absolute path, so stored content
// or a working directory can never choose code to run.
#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "core/config.h"
#include "core/nativetext.h"
#include "core/statustext.h"
#include "folio/os.h"
#include "folio/status.h"

namespace {

std::mutex gLock;
std::map<DHANDLE, void *> gModules; // module handle -> dlopen handle
DHANDLE gNextModule = 0;
OS_SIGNAL_HANDLER gDialogHandler = nullptr;

// The third comma-separated field of a setting's value (empty when the
// value has fewer than three commas).
std::string LibraryField(const std::string &value) {
    size_t first = value.find(',');
    if (first == std::string::npos)
        return std::string();
    size_t second = value.find(',', first + 1);
    if (second == std::string::npos)
        return std::string();
    size_t third = value.find(',', second + 1);
    if (third == std::string::npos)
        return std::string();
    return value.substr(second + 1, third - second - 1);
}

bool NamedBySetting(const std::string &name) {
    for (const char *prefix : {"EDITIMP", "EDITEXP"}) {
        for (int n = 1; n <= 99; ++n) {
            std::string value;
            if (folio::ConfigGet(prefix + std::to_string(n), &value) && LibraryField(value) == name)
                return true;
        }
    }
    return false;
}

// A plain file name (no directory part) or an absolute path without "."
// or ".." components.
bool PlainOrAbsolute(const std::string &name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    if (name.find('/') == std::string::npos)
        return true;
    if (name[0] != '/')
        return false;
    for (size_t start = 1; start <= name.size();) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return name.back() != '/';
}

DHANDLE NextModuleHandle() {
    do
        ++gNextModule;
    while (gNextModule == 0 || gModules.count(gNextModule) != 0);
    return gNextModule;
}

const folio::StatusText kLibraryTexts[] = {
    {ERR_LIBRARY_NOT_ALLOWED, "The library may not be loaded: no EDITIMP or EDITEXP setting names it by a "
                              "plain name or an absolute path"},
    {ERR_LIBRARY_NOT_FOUND, "The library cannot be loaded: it is missing or not a shared library"},
    {ERR_LIBRARY_NO_ENTRY, "The library has no entry point (FilterEntry)"},
};

[[maybe_unused]] const bool kRegistered =
    folio::RegisterStatusTexts(kLibraryTexts, sizeof kLibraryTexts / sizeof kLibraryTexts[0]);

} // namespace

extern "C" {

FOLIO_API STATUS OSLoadLibrary(const char *name, DWORD flags, DHANDLE *retModule, LIBRARY_ENTRY *retEntry) {
    if (name == nullptr || retModule == nullptr || retEntry == nullptr || flags != 0)
        return ERR_BAD_PARAMETER;
    if (!folio::PlatformStarted())
        return ERR_NOT_STARTED;
    const std::string ombcs(name);
    if (!PlainOrAbsolute(ombcs) || !NamedBySetting(ombcs))
        return ERR_LIBRARY_NOT_ALLOWED;
    const std::string native = folio::NativeText(ombcs);
    void *library = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return ERR_LIBRARY_NOT_FOUND;
    void *entry = dlsym(library, LIBRARY_ENTRY_SYMBOL);
    if (entry == nullptr) {
        dlclose(library);
        return ERR_LIBRARY_NO_ENTRY;
    }
    std::lock_guard<std::mutex> guard(gLock);
    DHANDLE module = NextModuleHandle();
    gModules[module] = library;
    *retModule = module;
    *retEntry = reinterpret_cast<LIBRARY_ENTRY>(entry);
    return NOERROR;
}

FOLIO_API STATUS OSFreeLibrary(DHANDLE module) {
    void *library = nullptr;
    {
        std::lock_guard<std::mutex> guard(gLock);
        auto found = gModules.find(module);
        if (found == gModules.end())
            return ERR_BAD_HANDLE;
        library = found->second;
        gModules.erase(found);
    }
    dlclose(library);
    return NOERROR;
}

FOLIO_API OS_SIGNAL_HANDLER OSSetSignalHandler(WORD signal, OS_SIGNAL_HANDLER handler) {
    if (signal != OS_SIGNAL_DIALOG)
        return nullptr;
    std::lock_guard<std::mutex> guard(gLock);
    OS_SIGNAL_HANDLER previous = gDialogHandler;
    gDialogHandler = handler;
    return previous;
}

} // extern "C"
