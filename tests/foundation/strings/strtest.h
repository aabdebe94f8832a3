// Helpers of the string tests: the session fixture, OMBCS strings made from
// raw bytes, and a few sample characters in native (UTF-8) and OMBCS form.
#ifndef STRTEST_H
#define STRTEST_H

#include <gtest/gtest.h>

#include <string>

#include "kvapi/foundation/kvstring.h"
#include "kvtest.h"

namespace strtest {

using kvtest::ThrownBy;

// Sample characters, native and OMBCS. OMBCS keeps ASCII, writes U+0080 to
// U+00FF as 0x01 + byte, other BMP characters in three bytes and astral ones
// in four, so a text that skipped a conversion shows different bytes.
constexpr const char *kNativeEAcute = "\xC3\xA9"; // U+00E9
constexpr const char *kOmbcsEAcute = "\x01\xE9";
constexpr const char *kNativeEuro = "\xE2\x82\xAC"; // U+20AC
constexpr const char *kOmbcsEuro = "\x10\xC1\xAC";
constexpr const char *kNativeGrin = "\xF0\x9F\x98\x80"; // U+1F600
constexpr const char *kOmbcsGrin = "\x14\x87\xEC\x80";

// A string of raw OMBCS bytes.
inline KVString Ombcs(const std::string &bytes) {
    return KVString(reinterpret_cast<const int *>(bytes.data()), uint32_t(bytes.size()));
}

// The OMBCS bytes of s.
inline std::string Bytes(const KVString &s) {
    return std::string(s.GetBuf(), s.GetByteCount());
}

// The native text of s.
inline std::string Native(const KVString &s) {
    return std::string(s.GetPlatformTextPtr());
}

// n copies of text.
inline std::string Repeat(const std::string &text, size_t n) {
    std::string out;
    out.reserve(text.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += text;
    return out;
}

// Runs a call and answers the status it returned or threw.
template <class F> KVSTATUS StatusOf(F f) {
    try {
        return f();
    } catch (KVSTATUS s) {
        return s;
    }
}


class StringTest : public kvtest::SessionTest {};

} // namespace strtest

#endif
