// Helpers of the character-set tests: byte strings, conversions through
// OSTranslate into exactly sized heap buffers (so that AddressSanitizer sees
// any write past the room), and a small deterministic random source.
#ifndef CHARSET_UTIL_H
#define CHARSET_UTIL_H

#include "folio/nls.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>

namespace charset {

// A byte string from byte values.
inline std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s.push_back(char(b));
    return s;
}

// UTF-16 units as the bytes OSTranslate takes and gives (host order).
inline std::string U16(std::initializer_list<uint16_t> units) {
    std::string s;
    for (uint16_t u : units)
        s.append(reinterpret_cast<const char *>(&u), 2);
    return s;
}

// Output of one OSTranslate call into a buffer of exactly `room` bytes.
struct Translated {
    std::string text;        // the bytes answered as written
    bool terminated = false; // a terminator (1 byte, 2 in mode 20) follows them
};

inline Translated TranslateInto(WORD mode, const std::string &in, size_t room) {
    std::unique_ptr<char[]> out(new char[room == 0 ? 1 : room]);
    std::memset(out.get(), 0x5A, room == 0 ? 1 : room);
    const WORD n = OSTranslate(mode, in.data(), WORD(in.size()), out.get(), WORD(room));
    Translated r;
    r.text.assign(out.get(), n);
    const size_t termBytes = mode == OS_TRANSLATE_OMBCS_TO_UNICODE ? 2 : 1;
    if (n + termBytes <= room) {
        r.terminated = true;
        for (size_t i = 0; i < termBytes; ++i)
            r.terminated = r.terminated && out[n + i] == 0;
    }
    return r;
}

// Full conversion with plenty of room.
inline std::string Translate(WORD mode, const std::string &in) {
    return TranslateInto(mode, in, 65535).text;
}
inline std::string ToOmbcs(const std::string &native) {
    return Translate(OS_TRANSLATE_NATIVE_TO_OMBCS, native);
}
inline std::string ToNative(const std::string &ombcs) {
    return Translate(OS_TRANSLATE_OMBCS_TO_NATIVE, ombcs);
}

inline std::string Hex(const std::string &s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : s) {
        if (!h.empty())
            h.push_back(' ');
        h.push_back(digits[c >> 4]);
        h.push_back(digits[c & 15]);
    }
    return h;
}

// UTF-8 of one code point (no checks: tests pass valid scalar values).
inline std::string Utf8(uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s.push_back(char(cp));
    } else if (cp < 0x800) {
        s.push_back(char(0xC0 | (cp >> 6)));
        s.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        s.push_back(char(0xE0 | (cp >> 12)));
        s.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        s.push_back(char(0xF0 | (cp >> 18)));
        s.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        s.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(char(0x80 | (cp & 0x3F)));
    }
    return s;
}

// Random bytes, biased towards the lead bytes and 0x80+ bytes where the
// interesting sequences live.
inline std::string RandomBytes(std::mt19937 &rng, size_t maxLength) {
    static const int kInteresting[] = {0x00, 0x01, 0x0A, 0x10, 0x11, 0x13, 0x14, 0x80, 0xBF,
                                       0xC3, 0xE2, 0xED, 0xF0, 0xF4, 0xFF, 'a',  ' ',  '.'};
    std::uniform_int_distribution<size_t> len(0, maxLength);
    std::uniform_int_distribution<int> byte(0, 255), pick(0, 2),
        which(0, int(sizeof kInteresting / sizeof kInteresting[0]) - 1);
    std::string s(len(rng), '\0');
    for (char &c : s)
        c = char(pick(rng) == 0 ? kInteresting[which(rng)] : byte(rng));
    return s;
}

} // namespace charset

#endif
