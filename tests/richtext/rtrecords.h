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

// --- Tables, sections and horizontal rules ---------------------------------------------------------

inline std::string Byte(uint8_t value) {
    return std::string(1, static_cast<char>(value));
}
inline std::string Dword(uint32_t value) {
    return Word(static_cast<uint16_t>(value & 0xFFFF)) + Word(static_cast<uint16_t>(value >> 16));
}
// A colour value: flags, then red, green, blue and a zero byte.
inline std::string ColorValue(uint16_t flags, uint8_t red, uint8_t green, uint8_t blue) {
    return Word(flags) + Byte(red) + Byte(green) + Byte(blue) + Byte(0);
}
inline std::string NewParagraph() {
    return Byte(0x81) + Byte(2);
}
inline std::string Reference(uint16_t id) {
    return Byte(0x83) + Byte(4) + Word(id);
}
// A paragraph of a cell: its break, a reference and a run.
inline std::string CellText(const std::string &text, uint16_t id = 1) {
    return NewParagraph() + Reference(id) + TextRun(0x0A000001, text);
}
// The pre-table begin record of rows x columns, a name after its fixed
// part when one is given.
inline std::string PreTable(uint8_t rows, uint8_t columns, uint32_t flags = 1, const std::string &name = "") {
    const std::string tail = name.empty() ? "" : name + std::string(1, '\0');
    std::string fixed = Word(0xFFFB) + Word(static_cast<uint16_t>(48 + tail.size())) + Dword(flags) +
                        Byte(rows) + Byte(columns) + Word(0) + Dword(0) + Dword(0) + Byte(0) + Byte(0) +
                        Word(0) + Dword(0) + Dword(0) + Dword(0) + ColorValue(1, 0, 0, 0) +
                        Word(static_cast<uint16_t>(tail.size())) + Word(0) + Word(0);
    return Padded(fixed + tail);
}
inline std::string TableBegin(bool nested = false, uint16_t flags = 3) {
    return Byte(nested ? 0xCF : 0xA3) + Byte(14) + Word(1440) + Word(40) + Word(60) + Word(0) + Word(0) +
           Word(flags);
}
inline std::string TableEnd(bool nested = false) {
    return Byte(nested ? 0xD1 : 0xA5) + Byte(8) + Word(0) + Dword(0);
}
inline std::string Cell(uint8_t row, uint8_t column, uint16_t left, uint16_t right, bool nested = false,
                        uint8_t rowSpan = 1, uint8_t columnSpan = 1, uint8_t flags = 0x02) {
    return Byte(nested ? 0xD0 : 0xA4) + Byte(18) + Byte(row) + Byte(column) + Word(left) + Word(right) +
           Word(9600) + Byte(0x55) + Byte(flags) + Word(0x1111) + Byte(rowSpan) + Byte(columnSpan) + Word(0);
}
inline std::string RowHeight(uint16_t height) {
    return Byte(0xE2) + Byte(4) + Word(height);
}
inline std::string TimerInfo(uint32_t interval) {
    return Byte(0xE1) + Byte(14) + Dword(interval) + Dword(0) + Dword(0);
}
// A colour record (0xD3 cell, 0xD2 section or rule), with a gradient value
// after it when one is given.
inline std::string ColorRecord(uint8_t signature, const std::string &color,
                               const std::string &gradient = "") {
    return Byte(signature) + Byte(static_cast<uint8_t>(2 + color.size() + gradient.size())) + color +
           gradient;
}
inline std::string TableLabel(const std::string &text, uint16_t kind) {
    std::string label = text;
    label.resize(128, '\0');
    return Word(0xFFE3) + Word(140) + label + std::string(6, '\0') + Word(kind);
}
inline std::string Transition(uint16_t effect) {
    return Word(0xFFE8) + Word(12) + Word(effect) + std::string(6, '\0');
}
inline std::string BackgroundData(uint8_t code) {
    return Word(0xFFEE) + Word(10) + Byte(code) + Byte(0) + Dword(0);
}
// An ID-name record without strings, of the signature.
inline std::string IDName(uint16_t signature) {
    return Word(signature) + Word(26) + std::string(22, '\0');
}
// An ID-name record whose ID (its first string) is the text.
inline std::string IDNameWith(const std::string &id, uint16_t signature = 0xFF7A) {
    return Padded(Word(signature) + Word(static_cast<uint16_t>(26 + id.size())) +
                  Word(static_cast<uint16_t>(id.size())) + std::string(20, '\0') + id);
}
// The hotspot begin record of a section (type 12, or 13 controlled).
inline std::string SectionBegin(uint16_t type = 12) {
    return Word(0xFFAD) + Word(12) + Word(type) + Dword(0x10000009) + Word(0);
}
// The title bar record: flags, title font, bar colour word and the title
// with its NUL.
inline std::string SectionBar(uint32_t flags, const std::string &title, uint16_t colorWord = 13) {
    const std::string text = title + std::string(1, '\0');
    return Padded(Word(0xFFAC) + Word(static_cast<uint16_t>(14 + text.size())) + Dword(flags) +
                  Dword(0x0A000001) + Word(colorWord) + text);
}
inline std::string HotspotEnd() {
    return Byte(0xAE) + Byte(2);
}
inline std::string HorizontalRule(uint32_t flags, uint16_t width, uint16_t height) {
    return Word(0xFFC9) + Word(16) + Dword(flags) + Word(width) + Word(height) + Word(0) + Word(0);
}
// Begin and end records of a group, version 0 or 1.
inline std::string Begin(uint16_t bracketed, uint16_t version = 0) {
    return Byte(0xDD) + Byte(6) + Word(version) + Word(bracketed);
}
inline std::string End(uint16_t bracketed, uint16_t version = 0) {
    return Byte(0xDE) + Byte(6) + Word(version) + Word(bracketed);
}

} // namespace rttest

#endif
