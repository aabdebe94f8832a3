// Shared test support: a temporary data directory with its own folio.ini,
// and a GoogleTest fixture that runs each test inside a started session.
//
//   class MyTest : public kvtest::SessionTest {};
//   TEST_F(MyTest, Something) { KVFolioSession &s = Session(); ... }
//
// SessionTest::SetUp makes a fresh data directory (folio.ini with
// UserName=CN=Test User/O=Example plus ExtraIni()), points the environment
// variable FOLIO_INI at it and starts a session with Init(0, nullptr).
// TearDown stops it with Term(1) and fails the test when objects were left on
// the library heap (KVWARN_MEMORY_LEAK) or Term failed; a test that ends the
// session itself may call Term first. The global throw-all setting is put
// back as it was at SetUp, and the directory is removed.
#ifndef KVTEST_H
#define KVTEST_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kvapi/kvapi.h"
#include "testutil.h"

namespace kvtest {

// The user name written into every test ini file.
extern const char kTestUserName[];

// A fresh directory under $TMPDIR (or /tmp) holding folio.ini. While the
// object lives, FOLIO_INI names that file; the previous value is restored and
// the directory removed with everything in it when the object goes.
class TempDataDir {
public:
    // extraIni: further "Name=Value" lines, each ended by "\n".
    explicit TempDataDir(const std::string &extraIni = "");
    ~TempDataDir();
    TempDataDir(const TempDataDir &) = delete;
    TempDataDir &operator=(const TempDataDir &) = delete;

    const std::string &Path() const { return path_; }
    const std::string &IniPath() const { return iniPath_; }
    // The path of name inside the directory.
    std::string File(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::string iniPath_;
    std::string savedIni_; // previous FOLIO_INI
    bool hadIni_ = false;
};

// The text KVGetErrorMessageText gives for s; handy in failure messages.
std::string StatusText(KVSTATUS s);

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Ini lines added to the test's folio.ini.
    virtual std::string ExtraIni() const { return ""; }

    KVFolioSession &Session() { return *session_; }
    const TempDataDir &DataDir() const { return *dataDir_; }

private:
    std::unique_ptr<TempDataDir> dataDir_;
    std::unique_ptr<KVFolioSession> session_;
    int savedThrowAll_ = 0;
};

} // namespace kvtest

#endif
