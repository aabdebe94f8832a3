// A fixture holding a free rich text read from raw records, and what its
// tree writes back.
#ifndef KVTEST_RICHTEXT_PARSED_FIXTURE_H
#define KVTEST_RICHTEXT_PARSED_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "folio/cdrec.h"
#include "kvapi/richtext/model/kvcdrec.h"
#include "kvapi/richtext/item/kvrt.h"
#include "kvapi/richtext/records/kvrtinit.h"
#include "kvtest.h"

namespace rtparsed {

class ParsedRichTextTest : public kvtest::SessionTest {
protected:
    void TearDown() override {
        rt_ = KVRichText(); // before the session stops
        SessionTest::TearDown();
    }
    // Reads the records (no type word) into a free rich text.
    KVSTATUS Read(const std::string &records) {
        auto value = std::make_shared<std::vector<uint8_t>>(size_t(2), uint8_t(0));
        (*value)[0] = CD_VALUE_TYPE;
        value->insert(value->end(), records.begin(), records.end());
        rt_ = KVRichText(new KVRichTextBody());
        return KVParseRecords(rt_.GetRichTextBody(), value);
    }
    KVRTBaseContainerBody *Top() { return rt_.GetRichTextBody()->GetRTContainer().GetRTBaseContainerBody(); }
    // What the tree writes, records only.
    std::string Written() {
        KVCompositeDataArray records;
        EXPECT_EQ(KVNOERROR, KVGetCDRecords(Top(), &records));
        uint32_t length = 0;
        const uint8_t *bytes = records.GetCompositeBuffer(&length);
        return bytes == nullptr ? std::string() : std::string(reinterpret_cast<const char *>(bytes), length);
    }
    KVRichText rt_;
};

} // namespace rtparsed

#endif
