// Fixture of the form-field tests: field records built byte by byte as a
// stored rich text holds them, and notes whose "Body" items hold them.
#ifndef TESTS_DESIGN_FIELDS_FIELDS_FIXTURE_H
#define TESTS_DESIGN_FIELDS_FIELDS_FIXTURE_H

#include <cstdint>
#include <cstring>
#include <string>

#include "../../richtext/records/load/load_fixture.h"
#include "folio/cdfield.h"
#include "kvapi/design/fields/kvformf.h"

namespace fieldtest {

using kvtest::ThrownBy;
using loadtest::Begin;
using loadtest::Dword;
using loadtest::End;
using loadtest::Padded;
using loadtest::Word;

// The parts of a stored field record.
struct FieldParts {
    uint16_t flags = 0x008A;
    uint16_t dataType = 0x0500;
    uint16_t separators = 0x3006;
    uint32_t fontID = 0x0A000001;
    uint16_t tabOrder = 0;
    std::string value, translation, validation, name = "Subject", help, choices;
};

inline std::string FieldRecord(const FieldParts &p, uint16_t signature = SIG_CD_FIELD) {
    const bool old = signature == SIG_CD_FIELD_PRE_36;
    // The texts follow one another in the order of their length words below, with nothing between
    // them, so both orders must change together. The older signature has no choices: neither the
    // text here nor its length word is written.
    const std::string variable =
        p.value + p.translation + p.validation + p.name + p.help + (old ? "" : p.choices);
    std::string fixed =
        Word(p.flags) + Word(p.dataType) + Word(p.separators) + std::string("\x02\x00\x00\x00", 4) +
        std::string("\x00\x00\x00\x02", 4) + Dword(p.fontID) + Word(static_cast<uint16_t>(p.value.size())) +
        Word(static_cast<uint16_t>(p.translation.size())) + Word(p.tabOrder) +
        Word(static_cast<uint16_t>(p.validation.size())) + Word(static_cast<uint16_t>(p.name.size())) +
        Word(static_cast<uint16_t>(p.help.size()));
    if (!old)
        fixed += Word(static_cast<uint16_t>(p.choices.size()));
    // The length counts the 4 header bytes, the fixed part and the texts, and is taken before
    // Padded gets the record. With the default parts it is 4 + 32 + 7 = 43, or 41 under the older
    // signature, whose fixed part has 30 bytes.
    const uint16_t length = static_cast<uint16_t>(4 + fixed.size() + variable.size());
    return Padded(Word(signature) + Word(length) + fixed + variable);
}

inline std::string ExtRecord(uint32_t flags1, uint32_t flags2, uint16_t source = 0,
                             const std::string &db = "", const std::string &view = "", uint16_t column = 0,
                             const std::string &tail = "") {
    // The tail is counted in the record length but has no length word of its own, so it forms
    // extra bytes behind db and view. The 20 is the header of 4, two values of 4 bytes and four of
    // 2.
    const std::string variable = db + view + tail;
    return Padded(Word(SIG_CD_EXTFIELD) + Word(static_cast<uint16_t>(20 + variable.size())) + Dword(flags1) +
                  Dword(flags2) + Word(source) + Word(static_cast<uint16_t>(db.size())) +
                  Word(static_cast<uint16_t>(view.size())) + Word(column) + variable);
}

inline std::string Ext2Record(uint8_t dateDisplay = 0) {
    std::string record = Word(SIG_CD_EXT2_FIELD) + Word(80) + std::string(76, '\0');
    // The index counts from the start of the record, header included: byte 72 is byte 68 of the 76
    // zero bytes.
    record[72] = static_cast<char>(dateDisplay);
    return record;
}

inline std::string EmbeddedRecord(uint16_t width = 1440, uint16_t height = 360) {
    // The pieces add up to the 36 bytes the header states: 4 + 4 + 6 + 8 + 2 + 12.
    return Word(SIG_CD_EMBEDDEDCTL) + Word(36) + Dword(0x80000001) + Word(0) + Word(width) + Word(height) +
           std::string(8, '\0') + Word(100) + std::string(12, '\0');
}

// The script event records of a script for the first event, as the
// script classes write them.
inline std::string ScriptRecords(const std::string &text) {
    KVJavaScript script;
    script.SetScript(KVString(text.c_str()), KVJSEVENT_FIRST);
    std::string buffer(script.GetSize() + 2, '\0');
    void *end = nullptr;
    script.Update(&buffer[0], &end);
    // Update sets end just behind the last byte it wrote, so this cut drops the unused rest of the
    // buffer.
    buffer.resize(static_cast<char *>(end) - &buffer[0]);
    return buffer;
}

inline std::string IDNameRecord() {
    return Word(0xFF7A) + Word(26) + std::string(22, '\0');
}

inline CDFIELD ReadField(const KVFormField &field) {
    return field.GetFormFieldBody()->ReadField();
}

// The record bytes a body holds.
inline std::string Held(const KVRTObjectBody *body) {
    return std::string(reinterpret_cast<const char *>(body->GetBytes()), body->GetRecordSize());
}

class FieldsTest : public loadtest::RichTextLoadTest {
protected:
    // The first field of a rich text.
    static KVFormField FirstField(KVRichText &rt) {
        // The search status is not looked at: without a field the object stays empty, and callers
        // test the returned handle with IsNull.
        KVRTObject found;
        rt.GetRTContainer().GetRTBaseContainerBody()->FindFirst(44, found);
        return KVFormField(found);
    }
};

} // namespace fieldtest

#endif
