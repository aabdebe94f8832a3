// The key-derivation count an ID file carries: a file whose count was edited
// beyond the documented maximum (its digest made anew) is a damaged file,
// answered at once, never minutes or hours of key derivation.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <chrono>
#include <string>

#include "folio/names.h"
#include "folio/security.h"
#include "sectest.h"
#include "security/idfile.h"
#include "security/tlv.h"

namespace {

using folio::security::kMaxPasswordIterations;
using folio::security::kPasswordIterations;

constexpr size_t kMagicSize = 8;
constexpr uint8_t kTagIterations = 9;
constexpr uint8_t kTagDigest = 15;

// The ID file's bytes with another iteration count and the digest that
// closes the file made anew, as someone editing the file would.
std::string WithIterations(const std::string &bytes, uint32_t count) {
    folio::security::Fields fields;
    EXPECT_TRUE(folio::security::SplitFields(bytes, kMagicSize, &fields));
    std::string out = bytes.substr(0, kMagicSize);
    bool found = false;
    for (auto &[tag, value] : fields) {
        if (tag == kTagDigest)
            continue;
        if (tag == kTagIterations) {
            EXPECT_EQ(kPasswordIterations, folio::security::ReadWord32(value));
            value = folio::security::Word32(count);
            found = true;
        }
        folio::security::PutField(&out, tag, value);
    }
    EXPECT_TRUE(found);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(out.data()), out.size(), digest);
    folio::security::PutField(&out, kTagDigest, std::string(reinterpret_cast<char *>(digest), sizeof digest));
    return out;
}

class IterationCountTest : public sectest::IdentityTest {
protected:
    STATUS OpenCertifier() {
        SECKFMPASSWORD password{};
        EXPECT_EQ(NOERROR, SECKFMCreatePassword(sectest::kCertifierPassword, &password));
        char name[MAXUSERNAME] = {};
        DHANDLE context = NULLHANDLE;
        const STATUS status = SECKFMGetCertifierCtx(DataDir().File("org.id").c_str(), &password, nullptr,
                                                    nullptr, name, &context, nullptr, nullptr);
        SECKFMWipePassword(&password);
        SECKFMFreeCertifierCtx(context);
        return status;
    }
    STATUS Facts() {
        DWORD certifier = 0;
        return REGGetIDInfo(DataDir().File("org.id").c_str(), REGIDGET_CERTIFIER, &certifier,
                            sizeof certifier, nullptr);
    }
};

TEST_F(IterationCountTest, ACountBeyondTheMaximumIsADamagedFileAnsweredAtOnce) {
    const std::string path = DataDir().File("org.id");
    const std::string original = sectest::ReadFileBytes(path);
    ASSERT_EQ(NOERROR, Facts());
    ASSERT_EQ(NOERROR, OpenCertifier());

    // Read without a password, so the maximum itself is checked cheaply:
    // accepted (its key then fails the password, not the file).
    sectest::WriteFileBytes(path, WithIterations(original, kMaxPasswordIterations));
    EXPECT_EQ(NOERROR, Facts());

    for (uint32_t count : {kMaxPasswordIterations + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        sectest::WriteFileBytes(path, WithIterations(original, count));
        ASSERT_EQ(ERR_ID_CORRUPT, Facts()); // before any key is derived for the opening below
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ERR_ID_CORRUPT, OpenCertifier());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    }

    // The count the stand-in writes still opens.
    sectest::WriteFileBytes(path, original);
    EXPECT_EQ(NOERROR, OpenCertifier());
}

} // namespace
