// ASCII letter case for the names the platform compares without regard to
// case (item names, ini variables, user names, queue names, commands):
// only A-Z and a-z change; every other byte, OMBCS lead and trail bytes
// included, stays as it is.
#ifndef FOLIO_CORE_ASCII_H
#define FOLIO_CORE_ASCII_H

#include <string>
#include <string_view>

namespace folio {

inline char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiUpper(std::string text) {
    for (char &c : text)
        c = AsciiUpper(c);
    return text;
}

inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return false;
    return true;
}

} // namespace folio

#endif
