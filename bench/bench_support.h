// What the benchmarks share: a started platform on a fresh temporary data
// directory, removed at the end, and a check that turns a failed platform
// call into an exception that ends the run with its status.
#ifndef KVBENCH_SUPPORT_H
#define KVBENCH_SUPPORT_H

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "folio/os.h"
#include "folio/status.h"

namespace kvbench {

inline void Check(STATUS status, const char *what) {
    if (status != NOERROR)
        throw std::runtime_error(std::string(what) + " failed with status " + std::to_string(status));
}

// The platform, started on its own data directory (named after the
// benchmark) for as long as the object lives.
class Platform {
public:
    explicit Platform(const char *name) {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        std::ofstream(dir_ + "/folio.ini") << "UserName=CN=Bench/O=Example\n";
        if (FolioInitIni((dir_ + "/folio.ini").c_str()) != NOERROR)
            throw std::runtime_error("the platform does not start");
    }
    ~Platform() {
        FolioTerm();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    Platform(const Platform &) = delete;
    Platform &operator=(const Platform &) = delete;

    const std::string &Directory() const { return dir_; }

private:
    std::string dir_;
};

} // namespace kvbench

#endif
