// Helpers shared by the services tests: a started platform on a temporary
// data directory with an ini file of the test's choosing, and memory-block
// helpers.
#ifndef TESTS_SERVICES_FIXTURE_H
#define TESTS_SERVICES_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "folio/os.h"
#include "folio/status.h"

namespace servicestest {

// Starts the platform on a fresh directory whose folio.ini holds `ini`
// ("Name=Value" lines); stops it and removes the directory at the end.
class StartedPlatform {
public:
    explicit StartedPlatform(const std::string &ini) {
        std::string pattern = (std::filesystem::temp_directory_path() / "services-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        std::string iniPath = dir_ + "/folio.ini";
        std::ofstream(iniPath) << ini;
        status_ = FolioInitIni(iniPath.c_str());
    }
    ~StartedPlatform() {
        if (status_ == NOERROR)
            FolioTerm();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    StartedPlatform(const StartedPlatform &) = delete;
    StartedPlatform &operator=(const StartedPlatform &) = delete;

    STATUS status() const { return status_; }
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
    STATUS status_;
};

// The bytes of a memory block (locked only for the copy).
inline std::string BlockBytes(DHANDLE handle, size_t size) {
    const char *p = static_cast<const char *>(OSLockObject(handle));
    if (!p)
        return std::string();
    std::string bytes(p, size);
    OSUnlockObject(handle);
    return bytes;
}

} // namespace servicestest

#endif
