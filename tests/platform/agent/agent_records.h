// Stored agent records built by hand for the runner's tests: words, a
// record with its header and length, a modify-field action.
#ifndef TESTS_PLATFORM_AGENT_AGENT_RECORDS_H
#define TESTS_PLATFORM_AGENT_AGENT_RECORDS_H

#include <cstring>
#include <initializer_list>
#include <string>

#include "folio/agent.h"
#include "folio/global.h"

namespace agentrecords {

inline std::string Raw(const void *p, size_t n) {
    return std::string(static_cast<const char *>(p), n);
}

// A simple-action or formula record after its fixed words.
inline std::string Record(WORD sig, const std::string &fixed, const std::string &tail) {
    std::string r = Raw(&sig, 2) + std::string(2, '\0') + fixed + tail;
    const WORD length = static_cast<WORD>(r.size());
    std::memcpy(&r[2], &length, 2);
    if (r.size() & 1)
        r.push_back('\0');
    return r;
}
inline std::string Words(std::initializer_list<WORD> words) {
    std::string out;
    for (WORD w : words)
        out += Raw(&w, 2);
    return out;
}
inline std::string Dword(DWORD d) {
    return Raw(&d, 4);
}
inline std::string ModifyField(const std::string &name, const std::string &value) {
    return Record(SIG_ACTION_MODIFYFIELD, Dword(1) + Words({WORD(name.size()), WORD(value.size())}),
                  name + value);
}

} // namespace agentrecords

#endif
