// Hierarchical names and the process's identity.
//
// A name is split at "/" into components; each is either typed ("OU=Sales")
// or untyped ("Sales"). Canonical names have every component typed,
// abbreviated ones none; a name without "/" or "=" is flat and stays as it is.
#include "folio/names.h"
#include "core/ascii.h"

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/statustext.h"
#include "folio/status.h"
#include "names/guarded.h"
#include "names/identity.h"
#include "security/idfile.h"

namespace {

const folio::StatusText kTexts[] = {
    {ERR_NAME_INVALID, "The name is not a valid hierarchical name"},
    {ERR_NO_IDENTITY, "No user or server name is set: put UserName (or ServerName) in the ini file"},
};
const bool kTextsRegistered = folio::RegisterStatusTexts(kTexts, sizeof(kTexts) / sizeof(kTexts[0]));

const char *const kKeys[] = {"CN", "OU", "O", "C"};

struct Component {
    std::string key; // upper case; empty when untyped
    std::string value;
};

using folio::AsciiUpper;

std::string Trim(const std::string &text) {
    size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return std::string();
    size_t end = text.find_last_not_of(' ');
    return text.substr(begin, end - begin + 1);
}

// Splits one component into its key (when it starts with a known key and
// "=") and its value.
Component ParseComponent(const std::string &text) {
    Component part;
    size_t eq = text.find('=');
    if (eq != std::string::npos) {
        std::string key = Trim(text.substr(0, eq));
        for (char &c : key)
            c = AsciiUpper(c);
        for (const char *known : kKeys) {
            if (key == known) {
                part.key = key;
                part.value = Trim(text.substr(eq + 1));
                return part;
            }
        }
    }
    part.value = Trim(text);
    return part;
}

// Splits a name into components; false for an empty component or a mix of
// typed and untyped ones. A flat name gives one untyped component.
bool ParseName(const std::string &name, std::vector<Component> *parts, bool *typed) {
    parts->clear();
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('/', start);
        parts->push_back(ParseComponent(name.substr(start, slash - start)));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    size_t typedCount = 0;
    for (const Component &part : *parts) {
        if (part.value.empty())
            return false;
        typedCount += part.key.empty() ? 0 : 1;
    }
    if (typedCount != 0 && typedCount != parts->size())
        return false;
    *typed = typedCount != 0;
    return true;
}

bool LooksLikeCountry(const std::string &value) {
    return value.size() == 2 && std::isalpha(static_cast<unsigned char>(value[0])) &&
           std::isalpha(static_cast<unsigned char>(value[1]));
}

std::string Join(const std::vector<Component> &parts, bool withKeys) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        if (withKeys && !parts[i].key.empty())
            out += parts[i].key + "=";
        out += parts[i].value;
    }
    return out;
}

// Checks the common arguments of DNCanonicalize and DNAbbreviate, converts
// the name and copies the result into the caller's room.
STATUS ConvertName(DWORD flags, const char *templateName, const char *name, char *out, WORD outSize,
                   WORD *outLength, STATUS (*convert)(const std::string &, std::string *)) {
    if (outLength)
        *outLength = 0;
    if (!name || !out || outSize == 0)
        return ERR_BAD_PARAMETER;
    out[0] = '\0';
    if (flags != 0 || (templateName && templateName[0] != '\0'))
        return ERR_NOT_SUPPORTED;
    return folio::Guarded([&]() -> STATUS {
        std::string result;
        STATUS status = convert(name, &result);
        if (status != NOERROR)
            return status;
        if (result.size() + 1 > outSize)
            return ERR_BUFFER_TOO_SMALL;
        std::memcpy(out, result.c_str(), result.size() + 1);
        if (outLength)
            *outLength = WORD(result.size());
        return NOERROR;
    });
}

// Reads an ini variable: false when it is absent.
using IniGetter = std::function<bool(const char *variable, std::string *value)>;

std::string ConfiguredName(
    const char *variable, const IniGetter &get = [](const char *name, std::string *value) {
        return folio::ConfigGet(name, value);
    }) {
    std::string value;
    if (!get(variable, &value))
        return std::string();
    value = Trim(value);
    std::string canonical;
    return folio::CanonicalName(value, &canonical) == NOERROR ? canonical : value;
}

// The identity an ini file names: its server, else the name its ID file
// carries, else its user.
std::string IdentityIn(const IniGetter &get) {
    std::string server = ConfiguredName("ServerName", get);
    if (!server.empty())
        return server;
    // A user with an ID file is the name the ID file carries.
    std::string keyFile;
    if (get("KeyFileName", &keyFile) && !Trim(keyFile).empty())
        return folio::security::IdentityName(Trim(keyFile));
    return ConfiguredName("UserName", get);
}

// Copies the identity into a MAXUSERNAME area.
STATUS CopyIdentity(char *name) {
    if (!name)
        return ERR_BAD_PARAMETER;
    name[0] = '\0';
    if (!folio::PlatformStarted())
        return ERR_NOT_STARTED;
    return folio::Guarded([&]() -> STATUS {
        std::string identity = folio::ProcessIdentity();
        if (identity.empty())
            return ERR_NO_IDENTITY;
        if (identity.size() + 1 > MAXUSERNAME)
            return ERR_BUFFER_TOO_SMALL;
        std::memcpy(name, identity.c_str(), identity.size() + 1);
        return NOERROR;
    });
}

} // namespace

namespace folio {

STATUS CanonicalName(const std::string &name, std::string *canonical) {
    std::vector<Component> parts;
    bool typed = false;
    if (!ParseName(name, &parts, &typed))
        return ERR_NAME_INVALID;
    if (!typed && parts.size() > 1) {
        size_t last = parts.size() - 1;
        size_t org = last;
        if (parts.size() >= 3 && LooksLikeCountry(parts[last].value)) {
            parts[last].key = "C";
            org = last - 1;
        }
        parts[0].key = "CN";
        for (size_t i = 1; i < org; ++i)
            parts[i].key = "OU";
        parts[org].key = "O";
    }
    *canonical = Join(parts, true);
    return NOERROR;
}

STATUS AbbreviatedName(const std::string &name, std::string *abbreviated) {
    std::vector<Component> parts;
    bool typed = false;
    if (!ParseName(name, &parts, &typed))
        return ERR_NAME_INVALID;
    *abbreviated = Join(parts, false);
    return NOERROR;
}

bool SameName(const std::string &a, const std::string &b) {
    std::string ca, cb;
    if (CanonicalName(a, &ca) != NOERROR)
        ca = a;
    if (CanonicalName(b, &cb) != NOERROR)
        cb = b;
    return EqualsIgnoringAsciiCase(ca, cb);
}

std::string LocalServerName() {
    return ConfiguredName("ServerName");
}

std::string ProcessIdentity() {
    return IdentityIn([](const char *name, std::string *value) { return ConfigGet(name, value); });
}

std::string DirectoryIdentity() {
    if (ConfigInDataDirectory())
        return ProcessIdentity();
    const std::string ini = DataDirectory() + "/folio.ini";
    return IdentityIn(
        [&](const char *name, std::string *value) { return ConfigGetFromFile(ini, name, value); });
}

bool IsThisMachine(const std::string &server) {
    if (Trim(server).empty())
        return true;
    std::string identity = ProcessIdentity();
    return !identity.empty() && SameName(server, identity);
}

bool IsOwnServer(const std::string &server) {
    std::string own = LocalServerName();
    return !own.empty() && !Trim(server).empty() && SameName(server, own);
}

} // namespace folio

extern "C" {

FOLIO_API STATUS SECKFMGetUserName(char *name) {
    return CopyIdentity(name);
}

FOLIO_API STATUS SECKFMUserInfo(WORD what, char *name, void *reserved) {
    if (what != SECKFM_USERINFO_NAME || reserved) {
        if (name)
            name[0] = '\0';
        return ERR_BAD_PARAMETER;
    }
    return CopyIdentity(name);
}

FOLIO_API STATUS DNCanonicalize(DWORD flags, const char *templateName, const char *name, char *out,
                                WORD outSize, WORD *outLength) {
    return ConvertName(flags, templateName, name, out, outSize, outLength, folio::CanonicalName);
}

FOLIO_API STATUS DNAbbreviate(DWORD flags, const char *templateName, const char *name, char *out,
                              WORD outSize, WORD *outLength) {
    return ConvertName(flags, templateName, name, out, outSize, outLength, folio::AbbreviatedName);
}

} // extern "C"
