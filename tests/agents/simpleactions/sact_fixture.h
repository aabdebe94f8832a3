// Helpers of the simple-action tests: record images built from the packed
// structures, streams of them, and writing an action or a list into bytes.
#ifndef SACT_FIXTURE_H
#define SACT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "folio/cdsimple.h"
#include "kvapi/agents/simpleactions/kvsact_2.h"
#include "kvapi/agents/simpleactions/kvsfield.h"
#include "kvapi/foundation/kvitem.h"
#include "kvtest.h"

namespace sacttest {

using kvtest::ThrownBy;

inline std::string Bytes(const void *p, size_t n) {
    return std::string(static_cast<const char *>(p), n);
}
template <class T> std::string Bytes(const T &record) {
    return Bytes(&record, sizeof record);
}
inline std::string Even(std::string s) {
    if (s.size() & 1u)
        s.push_back('\0');
    return s;
}
// A stream: the list header, then each record padded to even.
inline std::string Stream(std::initializer_list<std::string> records) {
    SACT_HEADER header = {SIG_SACT_HEADER, sizeof header};
    std::string out = Bytes(header);
    for (const std::string &r : records)
        out += Even(r);
    return out;
}
// The bytes in a heap block of exactly their size, so that a read past them
// is caught.
inline std::unique_ptr<char[]> Exact(const std::string &bytes) {
    std::unique_ptr<char[]> block(new char[bytes.size() ? bytes.size() : 1]);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    return block;
}

// What Update writes for an action or a list; the size it was asked for is
// checked against what was written.
template <class T> std::string Written(const T &object) {
    uint32_t size = object.GetSize();
    std::unique_ptr<uint16_t[]> buffer(new uint16_t[size / 2 + 1]);
    void *end = nullptr;
    KVSTATUS status = const_cast<T &>(object).Update(buffer.get(), &end);
    EXPECT_EQ(status, KVNOERROR);
    size_t n = static_cast<char *>(end) - reinterpret_cast<char *>(buffer.get());
    EXPECT_EQ(n, size) << "GetSize must be the bytes Update writes";
    return Bytes(buffer.get(), n);
}

inline KVSimpleActions Parse(const std::string &stream, KVSTATUS expect = KVNOERROR) {
    KVSimpleActions list;
    auto block = Exact(stream);
    EXPECT_EQ(list.ParseSimpleActions(block.get(), static_cast<uint32_t>(stream.size())), expect);
    return list;
}

inline std::string Text(const KVString &s) {
    return std::string(s.GetTextPtr(), s.GetByteCount());
}

// A field value with a name and a short text value.
inline KVSimpleFieldValue Valued(const char *name) {
    static const char text[] = "\x00\x05v";
    KVItem item;
    item.Assign(nullptr, new KVItemBody(const_cast<char *>(text), uint16_t(1280), uint16_t(3)));
    KVSimpleFieldValue value;
    value.SetFieldName(name);
    value.SetValueItem(item);
    return value;
}

// Each test runs in a session with throw-all-errors off.
class SimpleActionsTest : public kvtest::SessionTest {
protected:
    // Compiled code of a formula.
    std::string Code(const char *text) {
        KVFormula formula(text);
        return Bytes(formula.GetCode(), formula.GetCodeLength());
    }
};

} // namespace sacttest

#endif
