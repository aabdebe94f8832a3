// A text record kept raw (type 3), as the reader keeps a record it builds no
// object for; the tests hold it beside run objects to check that both kinds
// of run are handled alike.
#ifndef TESTS_RICHTEXT_ITEM_RAWRUN_H
#define TESTS_RICHTEXT_ITEM_RAWRUN_H
#include <gtest/gtest.h>

#include <string>

#include "kvapi/foundation/kverrors.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/containers/kvrtbcnt.h"

inline KVRTObject RawTextRun(const char *text) {
    KVRTObject run(
        KVRTNewTextRun(text, static_cast<uint32_t>(std::string(text).size()), KVRT_DEFAULT_FONTID));
    const KVRTObjectBody *body = run.GetRTObjectBody();
    auto *raw = new KVRTElementBody(KVRTSIG_TEXT);
    KVRTObject record(raw);
    EXPECT_EQ(KVNOERROR, raw->Write(body->GetHeldSize(), body->GetBytes(), 0, body->GetHeldSize()));
    raw->SetRTType(KVRTTYPE_COMPOSITEDATA);
    return record;
}

#endif
