// Test helper: the records of graphics and their pictures, built byte by
// byte as a stored item holds them.
#ifndef TESTS_RICHTEXT_GRAPHICS_PICRECORDS_H
#define TESTS_RICHTEXT_GRAPHICS_PICRECORDS_H
#include <cstdint>
#include <string>

#include "../ole/olerecords.h"

namespace pictest {

using kvtest::Word;
using oletest::DWord;
using oletest::LongRecord;
using rttest::Bytes;
using rttest::Padded;

// The defaults give a graphic of 300 by 200 whose flags byte is 1. The body is 22 bytes: two size
// words, twelve zero bytes, a word, two single bytes and a word.
inline std::string Graphic(uint16_t width = 300, uint16_t height = 200, uint8_t flags = 1) {
    return LongRecord(0x99, Word(width) + Word(height) + std::string(12, '\0') + Word(0) + "\x01" +
                                std::string(1, static_cast<char>(flags)) + Word(0));
}
// The three counts are written as given and are not compared with the records that follow, so the
// caller has to keep them in step with the segments and tables it appends.
inline std::string BitmapHeader(uint16_t segments, uint16_t colors, uint16_t patterns) {
    return LongRecord(0x95, Word(40) + Word(30) + std::string(12, '\0') + Word(32) + Word(24) + Word(8) +
                                Word(1) + Word(8) + Word(segments) + Word(colors) + Word(patterns));
}
// The data length goes into a word, so data of 65536 bytes or more would wrap: 65536 bytes would
// be stored as 0.
inline std::string BitmapSegment(uint16_t lines, const std::string &data) {
    return LongRecord(0x96,
                      std::string(8, '\x07') + Word(lines) + Word(static_cast<uint16_t>(data.size())) + data);
}
inline std::string ColorTable(size_t entries, size_t extra = 0) {
    std::string body;
    // Entry i holds i, i + 1 and i + 2, cut to a byte, so a misplaced read shows: entry 10 is 0A
    // 0B 0C and entry 255 is FF 00 01.
    for (size_t i = 0; i < entries; ++i)
        body += std::string{static_cast<char>(i), static_cast<char>(i + 1), static_cast<char>(i + 2)};
    // One or two extra bytes give a table whose length is no multiple of three.
    return LongRecord(0x97, body + std::string(extra, '\x55'));
}
inline std::string PatternTable(size_t patterns) {
    std::string body;
    // A pattern takes 24 bytes, and the values run on from one to the next: pattern 1 starts at
    // 24, and pattern 10 starts at 240 and wraps to 0 after 16 bytes.
    for (size_t i = 0; i < patterns * 24; ++i)
        body += static_cast<char>(i);
    return LongRecord(0x98, body);
}
inline std::string TransparencyTable(uint16_t count) {
    return LongRecord(0xC5, Word(0) + Word(count) + std::string(3 * count, '\x11'));
}
// The extent is stored twice, once before each of the fixed sizes 1640 and 930. The size is
// independent of the segments, so pass the real total where a reader compares them.
inline std::string WinHeader(uint8_t signature, uint16_t extent, uint16_t segments, uint32_t size = 20) {
    return LongRecord(signature, Word(8) + Word(extent) + Word(1640) + Word(extent) + Word(930) +
                                     DWord(size) + Word(segments));
}
inline std::string MacHeader(uint16_t segments) {
    return LongRecord(0xA0, Word(640) + Word(480) + DWord(9) + Word(segments));
}
inline std::string CGM() {
    return LongRecord(0x9D, Word(1) + Word(0xFFF6) + Word(5) + Word(7) + Word(9));
}
inline std::string MetaSegment(uint8_t signature, const std::string &data) {
    // The second word is the size rounded up to even: 5 bytes give 5 and 6, 6 bytes give 6 and 6.
    // At 65535 the rounded value would wrap to 0.
    const uint16_t size = static_cast<uint16_t>(data.size());
    return LongRecord(signature, Word(size) + Word(static_cast<uint16_t>((size + 1) & ~1)) + data);
}
inline std::string ImageHeader(uint16_t type, uint16_t width, uint16_t height, uint32_t size,
                               uint32_t count) {
    return LongRecord(0x7D, Word(type) + Word(width) + Word(height) + DWord(size) + DWord(count) + DWord(0) +
                                DWord(0));
}
inline std::string ImageSegment(const std::string &data) {
    const uint16_t size = static_cast<uint16_t>(data.size());
    return LongRecord(0x7C, Word(size) + Word(static_cast<uint16_t>((size + 1) & ~1)) + data);
}
// A named-element resource record naming an image resource.
inline std::string ImageResource(const std::string &name, uint32_t flags = 0) {
    // The fixed part is 30 bytes, so the name "logo" gives a stored length of 4 + 34 = 38. That
    // length is taken before Padded runs and does not count what padding adds.
    const std::string rest = DWord(flags) + Word(3) + Word(flags ? 14 : 19) +
                             Word(static_cast<uint16_t>(name.size())) + Word(0) + Word(0) +
                             std::string(8, '\0') + std::string(8, '\0') + name;
    return Padded(Word(0xFFF6) + Word(static_cast<uint16_t>(4 + rest.size())) + rest);
}
// A short word-form record of a signature (layout records, ID names).
inline std::string WordRecord(uint16_t signature, const std::string &body) {
    return Padded(Word(signature) + Word(static_cast<uint16_t>(4 + body.size())) + body);
}
inline std::string ByteRecord(uint8_t signature, const std::string &body) {
    // The length byte counts the signature and itself, so a body may have at most 253 bytes before
    // it wraps.
    return Padded(std::string(1, static_cast<char>(signature)) +
                  std::string(1, static_cast<char>(2 + body.size())) + body);
}
inline std::string Bracketed(const std::string &inner) {
    return rttest::Bracket(0xDD, 0x99) + inner + rttest::Bracket(0xDE, 0x99);
}
inline std::string Text(const std::string &text) {
    return rttest::TextRun(0x0A000001, text);
}

} // namespace pictest

#endif
