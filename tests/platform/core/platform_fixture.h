// Helpers shared by the platform tests: temporary directories, environment
// and working-directory guards, small file helpers, and a fixture that
// leaves the platform stopped after each test.
#ifndef TESTS_PLATFORM_FIXTURE_H
#define TESTS_PLATFORM_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "folio/os.h"
#include "folio/status.h"

namespace platformtest {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary folder, removed with its
// contents at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "folio-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const fs::path &path() const { return path_; }
    std::string operator/(const std::string &name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// Sets or unsets an environment variable and restores it at the end.
class EnvGuard {
public:
    explicit EnvGuard(const char *name) : name_(name) {
        const char *old = std::getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
    }
    ~EnvGuard() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

    void Set(const std::string &value) { setenv(name_.c_str(), value.c_str(), 1); }
    void Unset() { unsetenv(name_.c_str()); }

private:
    std::string name_;
    bool had_;
    std::string old_;
};

// Changes the working directory and changes it back at the end.
class CwdGuard {
public:
    explicit CwdGuard(const fs::path &to) : old_(fs::current_path()) { fs::current_path(to); }
    ~CwdGuard() {
        std::error_code ignored;
        fs::current_path(old_, ignored);
    }
    CwdGuard(const CwdGuard &) = delete;
    CwdGuard &operator=(const CwdGuard &) = delete;

private:
    fs::path old_;
};

inline void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The value of an ini variable, or "<absent>".
inline std::string Env(const char *name) {
    char buf[MAXENVVALUE + 1];
    return OSGetEnvironmentString(name, buf, MAXENVVALUE) ? std::string(buf) : std::string("<absent>");
}

// The detail the platform keeps for this thread's latest failure with
// status, or "".
inline std::string Detail(STATUS status) {
    char buf[1024];
    WORD length = OSGetStatusDetail(status, buf, sizeof buf);
    EXPECT_EQ(length, std::string(buf).size());
    return buf;
}

inline std::string DataDir() {
    char buf[MAXPATH];
    WORD length = OSGetDataDirectory(buf);
    EXPECT_EQ(length, std::string(buf).size());
    return buf;
}

// Each test gets a temporary directory and starts with the platform stopped;
// whatever the test started is stopped again afterwards.
class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(FolioTerm(), ERR_NOT_STARTED) << "an earlier test left the platform started";
    }
    void TearDown() override {
        while (FolioTerm() == NOERROR) {
        }
    }

    // Writes an ini file into the temporary directory and answers its path.
    std::string Ini(const std::string &text, const std::string &name = "folio.ini") {
        std::string path = dir / name;
        WriteFile(path, text);
        return path;
    }

    TempDir dir;
};

} // namespace platformtest

#endif
