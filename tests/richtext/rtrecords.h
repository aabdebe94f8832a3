// Test helper: rich-text records built byte by byte, as a stored item holds
// them: text runs, in-item links, links-table values, attachment hotspots.
#ifndef TESTS_RICHTEXT_RTRECORDS_H
#define TESTS_RICHTEXT_RTRECORDS_H
#include <cstdint>
#include <string>
#include <vector>

#include "../support/malformed.h"
#include "folio/cdrec.h"

namespace rttest {

using kvtest::Word;

inline std::string Bytes(const void *p, size_t n) {
    return std::string(static_cast<const char *>(p), n);
}
// A record followed by its pad byte when its length is odd.
inline std::string Padded(std::string record) {
    return record.size() % 2 ? record + '\0' : record;
}
inline std::string TextRun(uint32_t fontID, const std::string &text) {
    return Padded(Word(0xFF85) + Word(static_cast<uint16_t>(8 + text.size())) + Bytes(&fontID, 4) + text);
}
// A links-table value: the count, then the 40-byte note links.
inline std::string LinksValue(const std::vector<std::string> &entries) {
    std::string value = Word(static_cast<uint16_t>(entries.size()));
    for (const std::string &e : entries)
        value += e;
    return value;
}
inline std::string Bracket(uint8_t signature, uint16_t bracketed) {
    return std::string(1, static_cast<char>(signature)) + std::string(1, 6) + Word(0) + Word(bracketed);
}
// An in-item link record, naming links-table entry id, between its begin
// and end records.
inline std::string LinkGroup(uint16_t id, const std::string &description) {
    std::string text = description + std::string(3, '\0');
    return Bracket(0xDD, 0xFF91) +
           Padded(Word(0xFF91) + Word(static_cast<uint16_t>(6 + text.size())) + Word(id) + text) +
           Bracket(0xDE, 0xFF91);
}
// An attachment's hotspot: type 4, flags, the attachment and file names,
// then a caption run and the end record.
inline std::string AttachmentHotspot(const std::string &name, uint32_t flags) {
    std::string data = name + std::string(1, '\0') + name + std::string(1, '\0');
    return Padded(Word(SIG_CD_V4HOTSPOTBEGIN) + Word(static_cast<uint16_t>(12 + data.size())) + Word(4) +
                  Bytes(&flags, 4) + Word(static_cast<uint16_t>(data.size())) + data) +
           TextRun(0x0A000001, " - " + name) + std::string(1, static_cast<char>(SIG_CD_V4HOTSPOTEND)) +
           std::string(1, 2);
}

} // namespace rttest

#endif
