// Test helper: the stored records of an attachment shown in rich text, as
// the reader keeps them (raw hotspot records around a caption run).
#ifndef TESTS_RICHTEXT_ITEM_ATTACHREC_H
#define TESTS_RICHTEXT_ITEM_ATTACHREC_H
#include <cstdint>
#include <string>

namespace kvtest {

// The records of an attachment shown in rich text: hotspot begin (type 4,
// the attachment and file names), a caption run, hotspot end.
inline std::string AttachmentRecords(const std::string &name) {
    std::string data = name + '\0' + name + '\0';
    if (data.size() % 2)
        data += '\0';
    std::string begin = "\xA9\xFF";
    const uint16_t length = static_cast<uint16_t>(12 + data.size());
    begin += static_cast<char>(length & 0xFF);
    begin += static_cast<char>(length >> 8);
    begin += std::string("\x04\x00\x09\x00\x00\x00", 6);
    begin += static_cast<char>(data.size() & 0xFF);
    begin += static_cast<char>(data.size() >> 8);
    begin += data;
    std::string caption = " - " + name;
    std::string run = "\x85\xFF";
    const uint16_t runLength = static_cast<uint16_t>(8 + caption.size());
    run += static_cast<char>(runLength & 0xFF);
    run += static_cast<char>(runLength >> 8);
    run += std::string("\x01\x00\x00\x0A", 4) + caption;
    if (run.size() % 2)
        run += '\0';
    return begin + run + std::string("\xAA\x02", 2);
}

} // namespace kvtest

#endif
