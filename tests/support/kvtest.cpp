// Shared test support: temporary data directories and the session fixture.
#include "kvtest.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace kvtest {

const char kTestUserName[] = "CN=Test User/O=Example";

TempDataDir::TempDataDir(const std::string &extraIni) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvtest-XXXXXX";
    // mkdtemp writes the final name over the X's in place, so it needs a writable, null-terminated
    // copy; path_ is then read from it.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary data directory");
    path_ = buffer.data();
    iniPath_ = File("folio.ini");
    {
        // The block closes the stream, so the file is complete on disk before FOLIO_INI names it.
        std::ofstream ini(iniPath_);
        ini << "UserName=" << kTestUserName << "\n" << extraIni;
        if (!ini)
            throw std::runtime_error("cannot write " + iniPath_);
    }
    // Copied, since the setenv below may invalidate the pointer; hadIni_ tells an unset variable
    // from an empty one.
    if (const char *old = std::getenv("FOLIO_INI")) {
        hadIni_ = true;
        savedIni_ = old;
    }
    setenv("FOLIO_INI", iniPath_.c_str(), 1);
}

TempDataDir::~TempDataDir() {
    if (hadIni_)
        setenv("FOLIO_INI", savedIni_.c_str(), 1);
    else
        unsetenv("FOLIO_INI");
    // The error_code overload reports failure without throwing, which would end the process in a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string StatusText(KVSTATUS s) {
    char text[512];
    KVGetErrorMessageText(s, text, sizeof text);
    return text;
}

void SessionTest::SetUp() {
    savedThrowAll_ = KVGetThrowAllErrorsGlobal();
    dataDir_ = std::make_unique<TempDataDir>(ExtraIni());
    session_.reset(new KVFolioSession());
    KVSTATUS status;
    // Init may return its error or throw it, depending on the throw-all setting; both end in
    // status.
    try {
        status = session_->Init(0, nullptr);
    } catch (KVSTATUS thrown) {
        status = thrown;
    }
    ASSERT_EQ(KVNOERROR, status) << "session start failed: " << StatusText(status);
}

void SessionTest::TearDown() {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so session_ may be null or not
    // initialized here.
    if (session_ && session_->IsInitialized() && !session_->IsThreadInitialized()) {
        KVSTATUS status = session_->Term(1);
        EXPECT_EQ(KVNOERROR, status) << "session stop: " << StatusText(status);
    }
    // Reverse of SetUp: the session goes while its directory and FOLIO_INI still exist.
    session_.reset();
    dataDir_.reset();
    if (KVGetThrowAllErrorsGlobal() != savedThrowAll_)
        KVSetThrowAllErrorsGlobal(savedThrowAll_);
}

} // namespace kvtest
