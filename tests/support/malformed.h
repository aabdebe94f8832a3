// Item values whose own counts or sizes claim more (or less) than their
// bytes hold, shared by the platform's and the library's tests.
#ifndef KVTEST_MALFORMED_H
#define KVTEST_MALFORMED_H

#include <cstdint>
#include <string>
#include <vector>

namespace kvtest {

// A little-endian 16-bit word.
inline std::string Word(unsigned value) {
    return std::string{char(value & 0xFF), char(value >> 8)};
}

struct MalformedValue {
    const char *what;
    uint16_t type;    // the data-type word
    std::string data; // the bytes after it
};

inline const std::vector<MalformedValue> &MalformedValues() {
    static const std::vector<MalformedValue> values = {
        {"number list counting 65,535 numbers holding one", 0x0301,
         Word(65535) + Word(0) + std::string(8, '\x01')},
        {"text list of one byte", 0x0501, "\x01"},
        {"text list of the type word alone, without its count", 0x0501, ""},
        {"time list counting 65,535 times holding none", 0x0401, Word(65535) + Word(0)},
        {"text list claiming 1,000 entries", 0x0501, Word(1000) + Word(3) + "abc"},
        {"text list whose length passes its end", 0x0501, Word(1) + Word(10) + "abc"},
        {"text list with bytes after its text", 0x0501, Word(1) + Word(1) + "abc"},
        {"number of four bytes", 0x0300, std::string(4, '\x01')},
        {"time of twelve bytes", 0x0400, std::string(12, '\x01')},
        {"number list whose ranges pass its end", 0x0301, Word(0) + Word(2) + std::string(16, '\x01')},
        {"time list of three bytes", 0x0401, std::string(3, '\x01')},
        {"note references counting two holding one", 0x0004, Word(2) + std::string(16, '\x11')},
        {"note links counting one holding half of one", 0x0007, Word(1) + std::string(20, '\x22')},
        {"object shorter than its descriptor", 0x0003, std::string(3, '\x03')},
    };
    return values;
}

} // namespace kvtest

#endif
