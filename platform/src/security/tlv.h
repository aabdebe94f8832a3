// Tag-length-value fields, the layout of the security family's own values
// (ID files, signatures, wrapped keys): tag (1 byte), length (4 bytes,
// little-endian), bytes.
#ifndef FOLIO_SECURITY_TLV_H
#define FOLIO_SECURITY_TLV_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace folio::security {

using Fields = std::vector<std::pair<uint8_t, std::string>>;

inline std::string Word32(uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

inline uint32_t ReadWord32(const std::string &bytes, size_t offset = 0) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && offset + i < bytes.size(); ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return value;
}

inline void PutField(std::string *out, uint8_t tag, const std::string &bytes) {
    out->push_back(static_cast<char>(tag));
    out->append(Word32(static_cast<uint32_t>(bytes.size())));
    out->append(bytes);
}

// False when a length runs past the end.
inline bool SplitFields(const std::string &bytes, size_t offset, Fields *fields) {
    while (offset < bytes.size()) {
        if (bytes.size() - offset < 5)
            return false;
        uint8_t tag = static_cast<uint8_t>(bytes[offset]);
        uint32_t length = ReadWord32(bytes, offset + 1);
        offset += 5;
        if (length > bytes.size() - offset)
            return false;
        fields->emplace_back(tag, bytes.substr(offset, length));
        offset += length;
    }
    return true;
}

} // namespace folio::security

#endif
