// JavaScript event scripts: the buffer form of their records (sizes, parts
// of 20,000 bytes, event order), reading it back equal, text beyond ASCII
// unchanged, and damaged or cut records; the same records as the children
// of a rich-text container.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvapi/design/scripts/kvjscrs.h"
#include "kvapi/richtext/model/kvrtelem.h"
#include "kvdbtest.h"

namespace {

using kvtest::Str;
using kvtest::ThrowAll;

// Lays a value's records out as 16-bit words so the tests can index and damage single fields.
// Write produces the buffer form, Records cuts that buffer into single records, and Holding turns
// such records back into container children, so the buffer and container paths are checked against
// the same bytes. Each test fills values through SetScript, then compares scripts read back by
// ParseJavaScript or Load.
class JavaScriptTest : public kvtest::SessionTest {
protected:
    // The buffer form of a value, exactly GetSize() bytes.
    static std::vector<uint16_t> Write(const KVJavaScript &value) {
        // The extra word keeps the vector non-empty even for a value of size 0, so data() has
        // storage behind it.
        std::vector<uint16_t> buffer(value.GetSize() / 2 + 1, 0xEEEE);
        void *end = nullptr;
        EXPECT_EQ(KVNOERROR, value.Update(buffer.data(), &end));
        // Update moves end past the last byte written, so the distance from the start must equal
        // GetSize().
        EXPECT_EQ(value.GetSize(),
                  static_cast<uint32_t>(static_cast<char *>(end) - reinterpret_cast<char *>(buffer.data())));
        return buffer;
    }
    static const char *Bytes(const std::vector<uint16_t> &buffer) {
        return reinterpret_cast<const char *>(buffer.data());
    }
    // The value's records one by one, as the buffer form holds them.
    static std::vector<std::string> Records(const KVJavaScript &value) {
        std::vector<uint16_t> buffer = Write(value);
        std::vector<std::string> records;
        for (uint32_t at = 0; at < value.GetSize();) {
            // The second word of a record is its length, without any padding byte.
            const uint16_t length = buffer[at / 2 + 1];
            records.emplace_back(Bytes(buffer) + at, length);
            // Records start on even offsets, so an odd length is stepped over with its padding: 25
            // advances by 26. The string stored above keeps the unpadded length.
            at += (length + 1u) & ~1u;
        }
        return records;
    }
    // A free container with one raw child per record.
    static KVRTContainer Holding(const std::vector<std::string> &records) {
        auto *holder = new KVRTContainerBody(0);
        // The handle takes over the body; the raw pointer stays usable below because container
        // lives until the return.
        KVRTContainer container(holder);
        for (const std::string &bytes : records) {
            // Every record must hold at least its two signature bytes. They are copied out because
            // the string's data need not be aligned for a 16-bit read.
            uint16_t signature = 0;
            std::memcpy(&signature, bytes.data(), 2);
            KVRTObject record(new KVRTElementBody(signature));
            EXPECT_EQ(KVNOERROR, record.GetRTObjectBody()->Write(static_cast<uint32_t>(bytes.size()),
                                                                 bytes.data(), 0, 0));
            EXPECT_EQ(KVNOERROR, holder->AppendChild(record.GetRTObjectBody()));
        }
        return container;
    }
};

TEST_F(JavaScriptTest, PartsOfTwentyThousandBytes) {
    // The data lengths cover the script plus one more byte, rounded up to even: 10 gives 11,
    // stored as 12; 19999 just fills one part; 20000 leaves one byte over, stored as a second part
    // of 2.
    struct {
        uint32_t n;
        std::vector<uint16_t> parts; // data lengths
    } cases[] = {
        {10, {12}},
        {19999, {20000}},
        {20000, {20000, 2}},
        {45000, {20000, 20000, 5002}},
    };
    for (const auto &c : cases) {
        KVJavaScript value;
        const std::string script(c.n, 'x');
        ASSERT_EQ(KVNOERROR, value.SetScript(KVString(script.c_str()), KVJSEVENT(3)));
        // One event record of 24 bytes, then 20 bytes of header before each part's data. For 45000
        // characters that is 24 + 3 * 20 + 45002 = 45086.
        uint32_t expected = 24;
        for (uint16_t part : c.parts)
            expected += 20 + part;
        EXPECT_EQ(expected, value.GetSize()) << c.n;
        std::vector<uint16_t> buffer = Write(value);
        const char *bytes = Bytes(buffer);
        EXPECT_EQ(0xFFF9, buffer[0]);
        EXPECT_EQ(4, buffer[4]) << "the HTML event is the event plus one";
        // The first part follows the event record. Its signature is word 0 and its data length
        // word 3; the even part lengths keep at on a word boundary.
        size_t at = 24;
        for (uint16_t part : c.parts) {
            EXPECT_EQ(0xFFDC, buffer[at / 2]) << c.n;
            EXPECT_EQ(part, buffer[at / 2 + 3]) << c.n;
            at += 20 + part;
        }
        KVJavaScript back;
        ASSERT_EQ(KVNOERROR, back.ParseJavaScript(bytes, value.GetSize()));
        EXPECT_EQ(script, Str(back.GetScript(KVJSEVENT(3)))) << c.n;
    }
}

TEST_F(JavaScriptTest, ScriptsComeBackEqualInEventOrder) {
    KVJavaScript value;
    // The events are set as 5, 2, 20, so the order checked below can't simply be the order of the
    // calls.
    ASSERT_EQ(KVNOERROR, value.SetScript(KVString("alert('five')"), KVJSEVENT(5)));
    ASSERT_EQ(KVNOERROR, value.SetScript(KVString("var s = 'Grüße, €';"), KVJSEVENT(2)));
    ASSERT_EQ(KVNOERROR, value.SetScript(KVString("last()"), KVJSEVENT(20)));
    std::vector<uint16_t> buffer = Write(value);
    EXPECT_EQ(3, buffer[4]) << "event 2 is written first";
    KVJavaScript back;
    ASSERT_EQ(KVNOERROR, back.SetScript(KVString("kept"), KVJSEVENT(0)));
    ASSERT_EQ(KVNOERROR, back.ParseJavaScript(Bytes(buffer), value.GetSize()));
    // Starts at 1 because event 0 differs on purpose: value has no script there, while back was
    // given one before parsing.
    for (uint32_t e = 1; e < KVJSEVENT_COUNT; ++e)
        EXPECT_EQ(Str(value.GetScript(KVJSEVENT(e))), Str(back.GetScript(KVJSEVENT(e)))) << e;
    EXPECT_EQ("kept", Str(back.GetScript(KVJSEVENT(0)))) << "events not stored keep their scripts";
    // A length that ends inside a record reads the records that fit.
    KVJavaScript cut;
    // Four bytes less cuts into the only part of event 20, the last one written. Its event record
    // still fits, but no script results and the call succeeds.
    ASSERT_EQ(KVNOERROR, cut.ParseJavaScript(Bytes(buffer), value.GetSize() - 4));
    EXPECT_EQ(Str(value.GetScript(KVJSEVENT(5))), Str(cut.GetScript(KVJSEVENT(5))));
    EXPECT_EQ("", Str(cut.GetScript(KVJSEVENT(20))));
}

TEST_F(JavaScriptTest, CopiesEmptyValuesAndBadInput) {
    ThrowAll off(0);
    KVJavaScript none;
    EXPECT_EQ(0u, none.GetSize());
    EXPECT_EQ("", Str(none.GetScript(KVJSEVENT(1))));
    char area[4];
    void *end = nullptr;
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, none.Update(area, &end));
    KVJavaScript first;
    ASSERT_EQ(KVNOERROR, first.SetScript(KVString("a()"), KVJSEVENT(1)));
    // The copy must behave as a separate value: changing and then clearing it leaves the script of
    // first alone.
    KVJavaScript second = first;
    ASSERT_EQ(KVNOERROR, second.SetScript(KVString("b()"), KVJSEVENT(1)));
    second.Clear();
    EXPECT_EQ("a()", Str(first.GetScript(KVJSEVENT(1))));
    EXPECT_EQ(0u, second.GetSize());
    // The value needs 48 bytes and area has 4, so the refusal has to come before anything is
    // written.
    EXPECT_EQ(KVERR_INVALID_PARAMETER, first.Update(area + 1, &end));

    std::vector<uint16_t> good = Write(first);
    // Words 0 to 11 are the event record and the part starts at word 12, so its data length is
    // word 15. A length of 0 is corrupt, but one reaching past the buffer counts as a cut record
    // and ends the reading without an error.
    struct {
        const char *what;
        size_t word;
        uint16_t value;
        KVSTATUS expected;
    } damaged[] = {
        {"event signature", 0, 0x1234, KVERR_OBJECT_CORRUPTED},
        {"code kind", 5, 3, KVERR_OBJECT_CORRUPTED},
        {"part signature", 12, 0x1234, KVERR_OBJECT_CORRUPTED},
        {"owner signature", 14, 0x1234, KVERR_OBJECT_CORRUPTED},
        {"data length", 15, 0, KVERR_OBJECT_CORRUPTED},
        {"data length past the end", 15, 0x7000, KVNOERROR},
    };
    for (const auto &d : damaged) {
        std::vector<uint16_t> bytes = good;
        bytes[d.word] = d.value;
        KVJavaScript read;
        EXPECT_EQ(d.expected, read.ParseJavaScript(Bytes(bytes), first.GetSize())) << d.what;
    }
    // Stored numbers are the event plus one, so 1 to 21 are valid and these two lie just outside.
    // They throw even though the other failures here come back as statuses.
    for (uint16_t event : {uint16_t(0), uint16_t(22)}) {
        std::vector<uint16_t> bytes = good;
        bytes[4] = event;
        KVJavaScript read;
        EXPECT_THROW(read.ParseJavaScript(Bytes(bytes), first.GetSize()), KVSTATUS) << event;
    }
}

TEST_F(JavaScriptTest, ContainerChildrenComeBackEqual) {
    ThrowAll off(0);
    KVJavaScript value;
    const std::string longScript(45000, 'y');
    ASSERT_EQ(KVNOERROR, value.SetScript(KVString(longScript.c_str()), KVJSEVENT(7)));
    ASSERT_EQ(KVNOERROR, value.SetScript(KVString("var s = 'Grüße';"), KVJSEVENT(2)));
    KVRTContainer container;
    ASSERT_EQ(KVNOERROR, value.Update(&container));
    const std::vector<std::string> records = Records(value);
    // Event 2 comes first with an event record and one part, then event 7 with an event record and
    // three parts for its 45000 characters. The event records are therefore children 0 and 2.
    ASSERT_EQ(6u, records.size());
    ASSERT_EQ(6u, container.GetRTContainerBody()->GetChildCount());
    for (uint32_t i = 0; i < records.size(); ++i) {
        const KVRTObjectBody *child = container.GetRTContainerBody()->GetChild(i);
        EXPECT_EQ(records[i],
                  std::string(reinterpret_cast<const char *>(child->GetBytes()), child->GetRecordSize()))
            << i;
        EXPECT_TRUE(child->IsType(i == 0 || i == 2 ? 78 : 79)) << i;
    }
    KVJavaScript back;
    ASSERT_EQ(KVNOERROR, back.Load(container));
    for (uint32_t e = 0; e < KVJSEVENT_COUNT; ++e)
        EXPECT_EQ(Str(value.GetScript(KVJSEVENT(e))), Str(back.GetScript(KVJSEVENT(e)))) << e;
    // Writing replaces what the container held; an empty value leaves it
    // without children.
    KVJavaScript cleared = value;
    cleared.Clear();
    ASSERT_EQ(KVNOERROR, cleared.Update(&container));
    EXPECT_EQ(0u, container.GetRTContainerBody()->GetChildCount());
    // The cast selects the container overload of Update, which a bare nullptr would not name
    // clearly.
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, value.Update(static_cast<KVRTContainer *>(nullptr)));
    // A value never given a script is refused, unlike the cleared one above, which succeeds and
    // empties the container.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, KVJavaScript().Update(&container));
}

TEST_F(JavaScriptTest, ContainerReadingStartsAtTheFirstEventAndChecksItsChildren) {
    ThrowAll off(0);
    KVJavaScript one, two;
    ASSERT_EQ(KVNOERROR, one.SetScript(KVString("one()"), KVJSEVENT(1)));
    ASSERT_EQ(KVNOERROR, two.SetScript(KVString("two()"), KVJSEVENT(4)));
    const std::vector<std::string> a = Records(one), b = Records(two);
    // The explicit length is needed because the bytes include zeros, which would otherwise end the
    // string early.
    const std::string other("\x85\xFF\x08\x00\x00\x00\x00\x0A", 8);
    std::string longPart = a[1];
    // The part really holds 6 bytes, "one()" and one more.
    longPart[6] = 0x40; // data length past the record
    // Reading skips children ahead of the first event and stops at a foreign record after it, so
    // event 4 is not reached in the first case. An event followed directly by another keeps its
    // earlier script, while one at the very end is corrupt. Scripts completed before an error stay
    // set. Data running past its part is corrupt here, although the buffer form treats it as a
    // cut.
    struct {
        const char *what;
        std::vector<std::string> children;
        KVSTATUS expected;
        const char *eventOne;
        const char *eventFour;
    } cases[] = {
        {"other records first", {other, a[0], a[1], other, b[0], b[1]}, KVNOERROR, "one()", "kept"},
        {"an event last", {a[0], a[1], b[0]}, KVERR_OBJECT_CORRUPTED, "one()", "kept"},
        {"an event without parts", {a[0], b[0], b[1]}, KVNOERROR, "kept", "two()"},
        {"data past the part", {a[0], longPart}, KVERR_OBJECT_CORRUPTED, "kept", "kept"},
    };
    for (const auto &c : cases) {
        KVJavaScript read;
        // Both events start with a script, so one left untouched can be told from one that was
        // emptied.
        ASSERT_EQ(KVNOERROR, read.SetScript(KVString("kept"), KVJSEVENT(1)));
        ASSERT_EQ(KVNOERROR, read.SetScript(KVString("kept"), KVJSEVENT(4)));
        EXPECT_EQ(c.expected, read.Load(Holding(c.children))) << c.what;
        EXPECT_EQ(c.eventOne, Str(read.GetScript(KVJSEVENT(1)))) << c.what;
        EXPECT_EQ(c.eventFour, Str(read.GetScript(KVJSEVENT(4)))) << c.what;
    }
    // A stored event number out of range is thrown, as from the buffer.
    std::string wrong = a[0];
    // Byte 8 is the stored event number; 22 would mean event 21, one past the last.
    wrong[8] = 22;
    KVJavaScript read;
    EXPECT_THROW(read.Load(Holding({wrong, a[1]})), KVSTATUS);
    // A handle without a container has nothing to read, which counts as success.
    EXPECT_EQ(KVNOERROR, read.Load(KVRTContainer()));
}

} // namespace

namespace {

TEST_F(JavaScriptTest, TheBodyKeepsOneScriptPerEvent) {
    ThrowAll off(0);
    KVJavaScriptBody body;
    EXPECT_EQ(KVNOERROR, body.SetScript(KVString("go()"), KVJSEVENT(20)));
    EXPECT_EQ("go()", Str(body.GetScript(KVJSEVENT(20))));
    EXPECT_EQ("", Str(body.GetScript(KVJSEVENT(0))));
    EXPECT_FALSE(body.IsEmpty());
    // An event outside 0 to 20 has no slot: nothing is stored or read.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, body.SetScript(KVString("x"), KVJSEVENT(21)));
    EXPECT_EQ("", Str(body.GetScript(KVJSEVENT(21))));
    // The handle forwards to the body it owns.
    KVJavaScript value;
    ASSERT_EQ(KVNOERROR, value.SetScript(KVString("a()"), KVJSEVENT(3)));
    EXPECT_EQ("a()", Str(value.GetJavaScriptBody()->GetScript(KVJSEVENT(3))));
    // 99 is refused through the handle just as 21 is by the body, and reading it gives empty text.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, value.SetScript(KVString("x"), KVJSEVENT(99)));
    EXPECT_EQ("", Str(value.GetScript(KVJSEVENT(99))));
    // Event 20 held the only script, so storing an empty string there makes the whole body empty
    // again.
    EXPECT_EQ(KVNOERROR, body.SetScript(KVString(), KVJSEVENT(20)));
    EXPECT_TRUE(body.IsEmpty());
}

} // namespace
