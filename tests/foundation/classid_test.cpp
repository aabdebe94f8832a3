// Class identifiers, versions, the local-update flag and Composite Data
// record headers.
#include <gtest/gtest.h>

#include <cstring>

#include "kvapi/kvapi.h"

namespace {

TEST(ClassIdTest, ValidRange) {
    // The cases sit on both sides of each bound: 0 and 1 below, 338 and 339 above. Entry 338
    // counts as valid although its name is a repeat, so a name does not lead back to a single
    // identifier.
    const struct {
        int id;
        int valid;
        const char *name;
    } cases[] = {
        {-1, 0, nullptr},
        {0, 0, nullptr},
        {1, 1, "KVACL"},
        {77, 1, "KVDatetimes"},
        {144, 1, "KVOrielScript"},
        {170, 1, "KVFolioClass"},
        {171, 1, "KVFolioSession"},
        {337, 1, "KVWinMetafileSegmentBody"},
        {338, 1, "KVDatetimes"}, // repeats entry 77; no class answers it
        {339, 0, nullptr},
        {100000, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        // The cast lets the test pass numbers that have no enumerator, such as -1 and 100000.
        auto id = static_cast<KVCLASSID>(c.id);
        EXPECT_EQ(c.valid, KVIsClassID(id));
        // An identifier out of range gives a null pointer, not an empty string, so callers must
        // check before they use the name.
        if (c.name == nullptr)
            EXPECT_EQ(nullptr, KVGetClassName(id, 0));
        else
            EXPECT_STREQ(c.name, KVGetClassName(id, 0));
    }
}

TEST(ClassIdTest, EnumeratorsMatchNames) {
    // The enumerators carry the class name without its prefix.
    EXPECT_STREQ("KVObjectList", KVGetClassName(KVCLASSID_ObjectList));
    EXPECT_STREQ("KVSortedObjectList", KVGetClassName(KVCLASSID_SortedObjectList));
    EXPECT_STREQ("KVBody", KVGetClassName(KVCLASSID_Body));
    EXPECT_STREQ("KVSmartPtr", KVGetClassName(KVCLASSID_SmartPtr));
    EXPECT_STREQ("KVMutex", KVGetClassName(KVCLASSID_Mutex));
}

TEST(VersionTest, LibraryAndProgramAgree) {
    EXPECT_EQ(240u, KVGetAPILibraryVersion());
    EXPECT_EQ(KVGetAPIProgramVersion(), KVGetAPILibraryVersion());
    EXPECT_STREQ(KVGetAPIProgramVersionString(), KVGetAPILibraryVersionText(0));
}

// The flag outlives the test that sets it. This test expects it clear at the start and clears it
// again at the end.
TEST(LocalUpdateTest, FlagIsBoolean) {
    EXPECT_EQ(0, KVGetLocalUpdate());
    // Any nonzero argument is stored as 1, so 5 does not come back as 5.
    KVSetLocalUpdate(5);
    EXPECT_EQ(1, KVGetLocalUpdate());
    KVSetLocalUpdate(0);
    EXPECT_EQ(0, KVGetLocalUpdate());
}

TEST(CDHeaderTest, ThreeHeaderForms) {
    struct Case {
        unsigned char bytes[6];
        uint16_t signature;
        uint32_t length;
    };
    // The second byte picks the form: 0x00 is followed by a four-byte length, 0xFF by a two-byte
    // length, and other values are the length themselves. Lengths are stored low byte first, so 34
    // 12 01 00 is 0x00011234. The 0xAA bytes lie outside the header and would spoil the length if
    // they were read.
    const Case cases[] = {
        {{0x85, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x0085, 8},          // long form, empty length field
        {{0x85, 0x00, 0x34, 0x12, 0x01, 0x00}, 0x0085, 0x00011234}, // long form
        {{0x12, 0xFF, 0x00, 0x00, 0xAA, 0xAA}, 0xFF12, 4},          // word form, empty length field
        {{0x12, 0xFF, 0x20, 0x01, 0xAA, 0xAA}, 0xFF12, 0x0120},     // word form
        {{0x85, 0x12, 0xAA, 0xAA, 0xAA, 0xAA}, 0x0085, 0x12},       // byte form: the high byte is the length
        {{0x85, 0xFE, 0xAA, 0xAA, 0xAA, 0xAA}, 0x0085, 0xFE},
    };
    for (const Case &c : cases) {
        char record[6];
        std::memcpy(record, c.bytes, sizeof record);
        uint32_t length = 0xDEAD;
        SCOPED_TRACE(testing::Message() << std::hex << c.signature << " " << c.length);
        EXPECT_EQ(c.signature, KVGetCDSignatureAndLength(record, &length));
        EXPECT_EQ(c.length, length);
        // The length pointer is optional; the signature must be the same without it.
        EXPECT_EQ(c.signature, KVGetCDSignatureAndLength(record, nullptr));
    }
    uint32_t length = 0xDEAD;
    // A null record gives signature 0 and also sets the length to 0, replacing the 0xDEAD put
    // there before the call.
    EXPECT_EQ(0, KVGetCDSignatureAndLength(nullptr, &length));
    EXPECT_EQ(0u, length);
}

} // namespace
