// A table of lookups that find nothing and what each answers, run once with
// throw-all-errors off and once with it on. A warning is returned both
// times; an error is returned with the setting off and thrown with it on;
// a member that binds a note whose failures are thrown throws both times.
#ifndef KVTEST_LOOKUPTABLE_H
#define KVTEST_LOOKUPTABLE_H

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kvdbtest.h"

namespace kvtest {

enum class Delivery {
    ByThrowSetting, // through KVReturnError: a warning returned, an error thrown only with throw-all on
    AlwaysThrown,   // thrown whatever the setting
};

struct MissingLookup {
    const char *member;
    KVSTATUS expected;
    std::function<KVSTATUS()> call;
    Delivery delivery = Delivery::ByThrowSetting;
};

inline void ExpectMissingLookups(const std::vector<MissingLookup> &table) {
    for (int throwAll : {0, 1}) {
        ThrowAll setting(throwAll);
        for (const MissingLookup &lookup : table) {
            SCOPED_TRACE(std::string(lookup.member) + (throwAll ? ", throw-all on" : ", throw-all off"));
            KVSTATUS answer = KVNOERROR;
            bool thrown = false;
            try {
                answer = lookup.call();
            } catch (KVSTATUS status) {
                answer = status;
                thrown = true;
            }
            EXPECT_EQ(lookup.expected, answer) << StatusText(answer);
            bool throws =
                lookup.delivery == Delivery::AlwaysThrown || (throwAll && KVIsError(lookup.expected));
            EXPECT_EQ(throws, thrown);
        }
    }
}

} // namespace kvtest

#endif
