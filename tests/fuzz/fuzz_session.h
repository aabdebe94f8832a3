// What the fuzz targets over library code share: one library session for the
// whole run, over a data directory of its own that is removed when the
// process ends.
#ifndef KV_FUZZ_SESSION_H
#define KV_FUZZ_SESSION_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "kvapi/foundation/kverrors.h"
#include "kvapi/foundation/kvsession.h"

namespace fuzzsupport {

// Starts the session on the first call; target names the target in failure
// messages and the temporary directory.
inline std::unique_ptr<KVFolioSession> &SessionHolder() {
    static std::unique_ptr<KVFolioSession> session;
    return session;
}

inline void StartSessionOnce(const char *target) {
    std::unique_ptr<KVFolioSession> &session = SessionHolder();
    if (session)
        return;
    TargetName() = target;
    std::string dir = (std::filesystem::temp_directory_path() / (std::string(target) + "-XXXXXX")).string();
    Check(mkdtemp(dir.data()) != nullptr, "temporary directory made");
    Directory() = dir;
    std::atexit(RemoveDirectory);
    std::ofstream(dir + "/folio.ini") << "UserName=CN=Fuzz/O=Example\n";
    setenv("FOLIO_INI", (dir + "/folio.ini").c_str(), 1);
    session.reset(new KVFolioSession());
    KVSTATUS status;
    try {
        status = session->Init(0, nullptr);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    Check(status == KVNOERROR, "session started");
}

} // namespace fuzzsupport

#endif
