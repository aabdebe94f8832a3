// Helpers shared by the session and add-in tests: catching a thrown status,
// setting throw-all for a scope, and a session on a machine that runs a
// server of its own.
#ifndef TESTS_SESSION_SUPPORT_H
#define TESTS_SESSION_SUPPORT_H

#include <fstream>
#include <sstream>
#include <string>

#include "kvdbtest.h"

namespace sessiontest {

using kvtest::ThrowAll;
using kvtest::ThrownBy;

// The name under which this machine runs its server in ServerSessionTest.
constexpr char kServerName[] = "CN=Tessel One/O=Example";
constexpr char kServerShortName[] = "Tessel One/Example";

// A started session on a machine whose ini names its own server.
class ServerSessionTest : public kvtest::SessionTest {
protected:
    std::string ExtraIni() const override { return std::string("ServerName=") + kServerName + "\n"; }
};

// Native text of a string.
inline std::string Native(const KVString &s) {
    return s.GetPlatformTextPtr();
}

// The whole content of a file.
inline std::string FileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace sessiontest

#endif
