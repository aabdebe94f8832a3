// Script values: null against empty, copies that stay apart, and the
// object-code reads and writes with their ranges.
#include <string>

#include <gtest/gtest.h>

#include "kvapi/design/scripts/kvoscript.h"
#include "kvdbtest.h"

namespace {

using kvtest::Str;
using kvtest::ThrowAll;

class ScriptValueTest : public kvtest::SessionTest {};

// Null object code becomes an empty string, because a std::string cannot be built from a null
// pointer. The length is passed along, so zero bytes inside the code are kept and compared too.
std::string Code(const KVOrielScript &script) {
    return script.GetObjectCode() == nullptr
               ? std::string()
               : std::string(script.GetObjectCode(), script.GetObjectCodeLength());
}

// Runs one reader on a fresh null value and turns what it throws into a return value, with
// KVNOERROR meaning that nothing was thrown. A lambda passed here must capture nothing, or it
// would not convert to the function pointer.
KVSTATUS Thrown(void (*read)(const KVOrielScript &)) {
    try {
        read(KVOrielScript());
    } catch (KVSTATUS status) {
        return status;
    }
    return KVNOERROR;
}

TEST_F(ScriptValueTest, ANullValueThrowsFromItsReadersWhateverTheSetting) {
    ThrowAll off(0);
    KVOrielScript null;
    EXPECT_TRUE(null.IsNull());
    EXPECT_FALSE(null.HasSource());
    EXPECT_FALSE(null.HasObjectCode());
    // These getters return the value itself and have no status to give back, so they throw even
    // while the setting is off. ReadObjectCode below returns its status instead.
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([](const KVOrielScript &s) { s.GetSource(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([](const KVOrielScript &s) { s.GetSourceCodeLength(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([](const KVOrielScript &s) { s.GetObjectCode(); }));
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, Thrown([](const KVOrielScript &s) { s.GetObjectCodeLength(); }));
    char buffer[4];
    EXPECT_EQ(KVERR_OBJECT_NOT_INITIALIZED, null.ReadObjectCode(0, buffer, 1));
    // The same call as before: with the setting on, its error arrives as an exception.
    ThrowAll on(1);
    EXPECT_THROW(null.ReadObjectCode(0, buffer, 1), KVSTATUS);
}

TEST_F(ScriptValueTest, AChangeThatStoresNothingStillEndsTheNullValue) {
    // Each change stores zero bytes or an empty string, and each is applied to its own null value,
    // so no change can hide behind an earlier one.
    void (*changes[])(KVOrielScript *) = {
        [](KVOrielScript *s) { s->SetObjectCode("x", 0); },
        [](KVOrielScript *s) { s->SetSource(KVString()); },
        [](KVOrielScript *s) { s->WriteObjectCode(0, "x", 0); },
        [](KVOrielScript *s) { s->SetObjectCodeLength(0); },
    };
    for (auto change : changes) {
        KVOrielScript script;
        change(&script);
        EXPECT_FALSE(script.IsNull());
        // These readers would throw on a null value; here they answer with a null pointer and zero
        // lengths.
        EXPECT_EQ(nullptr, script.GetObjectCode());
        EXPECT_EQ(0u, script.GetObjectCodeLength());
        EXPECT_EQ(0u, script.GetSourceCodeLength());
        EXPECT_FALSE(script.HasSource());
        EXPECT_FALSE(script.HasObjectCode());
    }
}

TEST_F(ScriptValueTest, ConstructorsCopyWhatTheyAreGiven) {
    char code[] = "\x01\x02\x03";
    KVOrielScript both(KVString("Sub A"), code, 3);
    KVOrielScript fromBytes("Sub B", 5, code, 2);
    KVOrielScript onlyCode(code, 3);
    KVOrielScript onlySource(KVString("Sub C"));
    KVOrielScript none(nullptr, 0, nullptr, 0);
    // The caller's buffer is altered after the construction. A script that had kept the pointer
    // would now show Z as its first byte.
    code[0] = 'Z';
    EXPECT_EQ("Sub A", Str(both.GetSource()));
    EXPECT_EQ(std::string("\x01\x02\x03"), Code(both));
    EXPECT_EQ("Sub B", Str(fromBytes.GetSource()));
    EXPECT_EQ(std::string("\x01\x02"), Code(fromBytes));
    EXPECT_FALSE(onlyCode.HasSource());
    EXPECT_EQ(3u, onlyCode.GetObjectCodeLength());
    EXPECT_FALSE(onlySource.HasObjectCode());
    // No source and no code still make a value: it is empty, not null.
    EXPECT_FALSE(none.IsNull());
    EXPECT_FALSE(none.HasSource() || none.HasObjectCode());
    // Multi-byte characters: the length counts bytes.
    KVOrielScript accented(KVString("Ünïcødé"));
    EXPECT_GT(accented.GetSourceCodeLength(), 7u);
}

TEST_F(ScriptValueTest, ACopyChangedLeavesTheFirstValueAlone) {
    KVOrielScript first(KVString("Sub Main"), "abcd", 4);
    // One copy is made by the constructor and the other by assignment, so both ways are checked
    // for staying apart from the first value.
    KVOrielScript second(first);
    KVOrielScript third;
    third = first;
    ASSERT_EQ(KVNOERROR, second.SetSource(KVString("Sub Other")));
    ASSERT_EQ(KVNOERROR, third.WriteObjectCode(0, "ZZ", 2));
    EXPECT_EQ("Sub Main", Str(first.GetSource()));
    EXPECT_EQ("abcd", Code(first));
    EXPECT_EQ("Sub Other", Str(second.GetSource()));
    EXPECT_EQ("abcd", Code(second));
    EXPECT_EQ("ZZcd", Code(third));
    // A value that is not shared changes in place.
    const char *before = third.GetObjectCode();
    ASSERT_EQ(KVNOERROR, third.WriteObjectCode(2, "YY", 2));
    // The earlier write already gave this value its own bytes. Offset 2 plus 2 bytes ends at 4,
    // the present length, so the code need not grow and its address stays the same.
    EXPECT_EQ(before, third.GetObjectCode());
}

TEST_F(ScriptValueTest, ReadObjectCodeRanges) {
    ThrowAll on(1); // the warning is never thrown
    KVOrielScript script(KVString(), "01234567", 8);
    // In the last case 7 + 0xFFFFFFFF would wrap to 6 in 32 bits and pass for an end inside the 8
    // bytes; the read must still give one byte and the warning.
    struct {
        uint32_t offset, length;
        KVSTATUS expected;
        std::string copied;
    } cases[] = {
        {0, 8, KVNOERROR, "01234567"},
        {6, 10, KVWARN_END_OF_DATA, "67"},
        {3, 0, KVNOERROR, ""},
        {7, 0xFFFFFFFFu, KVWARN_END_OF_DATA, "7"},
    };
    for (const auto &c : cases) {
        char buffer[16] = "...............";
        EXPECT_EQ(c.expected, script.ReadObjectCode(c.offset, buffer, c.length)) << c.offset;
        // The dots show that nothing past the copied bytes was touched: for offset 6, the two
        // bytes 67 are followed by 13 dots.
        EXPECT_EQ(c.copied + std::string(15 - c.copied.size(), '.'), std::string(buffer, 15)) << c.offset;
    }
    ThrowAll off(0);
    char buffer[4];
    // Offset 8 equals the length, so no byte is left to read. That is an error, not the
    // end-of-data warning that a read starting inside the code gets.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, script.ReadObjectCode(8, buffer, 1));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, script.ReadObjectCode(9, nullptr, 1)); // that check comes first
    KVOrielScript empty(KVString("Sub"));
    // Without object code even offset 0 is out of range.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, empty.ReadObjectCode(0, buffer, 1));
}

TEST_F(ScriptValueTest, WritingAndResizingTheObjectCode) {
    KVOrielScript script(KVString(), "abcd", 4);
    ASSERT_EQ(KVNOERROR, script.WriteObjectCode(1, "XY", 2));
    EXPECT_EQ("aXYd", Code(script));
    // A write past the end lengthens the code to 10 + 2 = 12 bytes. The old four stay in front,
    // and the test claims nothing about bytes 4 to 9 between them.
    ASSERT_EQ(KVNOERROR, script.WriteObjectCode(10, "PQ", 2));
    ASSERT_EQ(12u, script.GetObjectCodeLength());
    EXPECT_EQ("aXYd", Code(script).substr(0, 4));
    EXPECT_EQ("PQ", Code(script).substr(10));
    ASSERT_EQ(KVNOERROR, script.SetObjectCodeLength(2));
    EXPECT_EQ("aX", Code(script));
    ASSERT_EQ(KVNOERROR, script.SetObjectCodeLength(0));
    // Length zero removes the code altogether, so the pointer is null again; the next call makes
    // code anew from that state.
    EXPECT_EQ(nullptr, script.GetObjectCode());
    ASSERT_EQ(KVNOERROR, script.SetObjectCodeLength(3));
    EXPECT_TRUE(script.HasObjectCode());
    // An end past 32 bits is refused rather than wrapped.
    ThrowAll off(0);
    // In 32 bits 0xFFFFFFFF + 2 would wrap to 1, which lies inside the 3 bytes held. The length
    // checked next shows that the refused write changed nothing.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, script.WriteObjectCode(0xFFFFFFFFu, "ab", 2));
    EXPECT_EQ(3u, script.GetObjectCodeLength());
}

} // namespace

namespace {

// The same rule for a body as for the handle above: null code reads as an empty string.
std::string Code(const KVOrielScriptBody &body) {
    return body.GetObjectCode() == nullptr ? std::string()
                                           : std::string(body.GetObjectCode(), body.GetObjectCodeLength());
}

} // namespace

TEST_F(ScriptValueTest, TheBodyAnswersWhatItsHandleForwards) {
    ThrowAll off(0);
    const KVOrielScriptBody code("\x01\x02\x03", 3);
    EXPECT_FALSE(code.HasSource());
    EXPECT_EQ("\x01\x02\x03", Code(code));
    const KVOrielScriptBody both(KVString("Sub Go"), "ab", 2);
    EXPECT_EQ("Sub Go", Str(both.GetSource()));
    EXPECT_EQ(6u, both.GetSourceCodeLength());
    EXPECT_EQ("ab", Code(both));
    // The length 6 ends the source just before the embedded zero, so the characters after it are
    // not taken.
    const KVOrielScriptBody native("Sub Go\0junk", 6, "abc", 3);
    EXPECT_EQ("Sub Go", Str(native.GetSource()));
    EXPECT_EQ("abc", Code(native));
    const KVOrielScriptBody none(nullptr, 0, nullptr, 0);
    EXPECT_FALSE(none.HasSource());
    EXPECT_FALSE(none.HasObjectCode());
    EXPECT_EQ(nullptr, none.GetObjectCode());
    // A null pointer is accepted only with length 0, as in the value above. A constructor has no
    // status to return, so it throws although the setting is off.
    EXPECT_THROW(KVOrielScriptBody(nullptr, 2), KVSTATUS);

    // The body's reads check their buffer, offset and length as the handle's.
    char buffer[8] = {};
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, native.ReadObjectCode(9, nullptr, 1));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, native.ReadObjectCode(3, buffer, 1));
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, none.ReadObjectCode(0, buffer, 1));
    // From offset 1 only two of the three bytes remain, so five asked for give bc and the warning.
    EXPECT_EQ(KVWARN_END_OF_DATA, native.ReadObjectCode(1, buffer, 5));
    EXPECT_EQ("bc", std::string(buffer, 2));

    // Changed in place, and a copy keeps the bytes it was given.
    KVOrielScriptBody body;
    EXPECT_EQ(KVNOERROR, body.SetSource(KVString("Dim x")));
    EXPECT_EQ(KVNOERROR, body.SetObjectCode("wxyz", 4));
    EXPECT_EQ(KVNOERROR, body.WriteObjectCode(6, "!!", 2));
    EXPECT_EQ(8u, body.GetObjectCodeLength());
    EXPECT_EQ("wxyz", Code(body).substr(0, 4));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, body.WriteObjectCode(0, nullptr, 1));
    // The literal holds two bytes with its terminator, so the only thing wrong with this call is
    // its end past 32 bits.
    EXPECT_EQ(KVERR_PARAMETER_OUT_OF_RANGE, body.WriteObjectCode(0xFFFFFFFFu, "a", 2));
    EXPECT_EQ(KVERR_NULL_POINTER_PARAMETER, body.SetObjectCode(nullptr, 1));
    KVOrielScriptBody copy;
    copy.CopyBody(body);
    // The body is shortened after the copy was taken; the copy still has all 8 bytes, so the two
    // do not share a buffer.
    EXPECT_EQ(KVNOERROR, body.SetObjectCodeLength(2));
    EXPECT_EQ("wx", Code(body));
    EXPECT_EQ(8u, copy.GetObjectCodeLength());
    EXPECT_EQ("Dim x", Str(copy.GetSource()));
    EXPECT_EQ(KVNOERROR, body.SetObjectCodeLength(0));
    EXPECT_EQ(nullptr, body.GetObjectCode());
    // Copying a body that has no code also drops the 8 bytes the copy held before.
    copy.CopyBody(body);
    EXPECT_FALSE(copy.HasObjectCode());
}
