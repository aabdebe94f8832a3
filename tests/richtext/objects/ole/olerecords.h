// Test helper: the records of OLE object elements, built byte by byte as a
// stored item holds them.
#ifndef TESTS_RICHTEXT_OLE_OLERECORDS_H
#define TESTS_RICHTEXT_OLE_OLERECORDS_H
#include <cstdint>
#include <string>

#include "../../rtrecords.h"

namespace oletest {

using kvtest::Word;
using rttest::Bytes;
using rttest::Padded;

inline std::string DWord(uint32_t value) {
    return Bytes(&value, 4);
}

// An OLE begin record; length 0 computes it, a stored length can be given.
inline std::string OleBegin(const std::string &attachment, const std::string &className,
                            const std::string &third = "", uint32_t flags = 1, uint16_t format = 3,
                            const std::string &tail = "", int storedLength = -1) {
    const size_t length = 18 + attachment.size() + className.size() + third.size() + tail.size();
    return Padded(Word(0xFFA7) + Word(static_cast<uint16_t>(storedLength < 0 ? length : storedLength)) +
                  Word(2) + DWord(flags) + Word(format) + Word(static_cast<uint16_t>(attachment.size())) +
                  Word(static_cast<uint16_t>(className.size())) + Word(static_cast<uint16_t>(third.size())) +
                  attachment + className + third + tail);
}
inline std::string OleEnd() {
    return Word(0xFFA8) + Word(8) + DWord(0);
}
inline std::string LongRecord(uint8_t signature, const std::string &body) {
    return Padded(std::string(1, static_cast<char>(signature)) + std::string(1, '\0') +
                  DWord(static_cast<uint32_t>(6 + body.size())) + body);
}
// A graphic record and a small bitmap under it (header, one segment).
inline std::string Picture() {
    return LongRecord(0x99, Word(300) + Word(200) + std::string(16, '\0') + "\x01" + std::string(3, '\0')) +
           LongRecord(0x95, std::string(32, '\x02')) + LongRecord(0x96, std::string(13, '\x03'));
}
inline std::string Text(const std::string &text) {
    return rttest::TextRun(0x0A000001, text);
}
inline std::string Bracketed(const std::string &inner) {
    return rttest::Bracket(0xDD, 0xFFA7) + inner + rttest::Bracket(0xDE, 0xFFA7);
}
// A whole element: brackets, begin record, text, picture, text, end record.
inline std::string Element(const std::string &attachment, const std::string &className = "Sheet",
                           uint32_t flags = 1, uint16_t format = 3) {
    return Bracketed(OleBegin(attachment, className, "", flags, format) + Text("before") + Picture() +
                     Text("after") + OleEnd());
}

} // namespace oletest

#endif
