// What the fuzz targets over a database share: a failed expectation aborts
// with its reason (so libFuzzer keeps the input), and the platform started
// once on a fresh temporary data directory, removed when the process ends.
#ifndef KV_FUZZ_SUPPORT_H
#define KV_FUZZ_SUPPORT_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "folio/os.h"
#include "folio/status.h"
#include "folio/vdb.h"

namespace fuzzsupport {

// Name of the target, printed with a failed expectation.
inline const char *&TargetName() {
    static const char *name = "fuzz";
    return name;
}

inline void Check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "%s failed: %s\n", TargetName(), what);
        std::abort();
    }
}

inline std::string &Directory() {
    static std::string dir;
    return dir;
}

inline void RemoveDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(Directory(), ignored);
}

// Starts the platform on a new data directory named after prefix and
// answers an open, new database of the given file name.
inline DBHANDLE OpenFreshDatabase(const char *prefix, const char *file) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    Check(mkdtemp(pattern.data()) != nullptr, "temporary directory made");
    Directory() = pattern;
    std::atexit(RemoveDirectory);
    std::ofstream(pattern + "/folio.ini") << "UserName=CN=Fuzz/O=Example\n";
    Check(FolioInitIni((pattern + "/folio.ini").c_str()) == NOERROR, "platform started");
    Check(VDBDbCreateExtended(file, 0, FALSE, 0, 0, 0) == NOERROR, "database created");
    DBHANDLE db = NULLHANDLE;
    Check(VDBDbOpen(file, &db) == NOERROR, "database opened");
    return db;
}

} // namespace fuzzsupport

#endif
