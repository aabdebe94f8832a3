// Support of the date-time, number, international-settings and time-list
// tests: a scoped TZ setting, a fixture that runs each test in a started
// session with the machine's zone fixed, and short helpers.
#ifndef DATETIME_DT_TEST_H
#define DATETIME_DT_TEST_H

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "kvapi/foundation/kvdtime.h"
#include "kvapi/foundation/kvinter.h"
#include "kvtest.h"

namespace dttest {

using kvtest::ScopedTZ;
using kvtest::ThrownBy;



// Native (UTF-8) text of a string.
inline std::string Native(const KVString &s) {
    return std::string(static_cast<const char *>(s));
}

// A started session in a machine zone with daylight saving
// (America/New_York, UTC-5, UTC-4 in summer), unless Zone() says otherwise.
class SessionInZone : public kvtest::SessionTest {
protected:
    void SetUp() override {
        tz_ = std::make_unique<ScopedTZ>(Zone());
        kvtest::SessionTest::SetUp();
    }
    void TearDown() override {
        kvtest::SessionTest::TearDown();
        tz_.reset();
    }
    virtual const char *Zone() const { return "America/New_York"; }

    // A date-time parsed from text; the test fails when the text is refused.
    static KVDatetime At(const char *text) {
        uint32_t status = 0;
        KVDatetime value{KVString(text), &status};
        EXPECT_EQ(KVNOERROR, status) << text;
        return value;
    }

    // The platform's default settings, as the session would hand them out.
    static KVInternational DefaultSettings() {
        INTLFORMAT record;
        EXPECT_EQ(0, OSGetIntlSettings(&record, sizeof record));
        return KVInternational(record);
    }

private:
    std::unique_ptr<ScopedTZ> tz_;
};

} // namespace dttest

#endif
